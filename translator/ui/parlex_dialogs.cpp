/*
 * Puts the editor's questions, messages and file choices on the screen with Qt's standard dialogs.
 * Each call blocks until the operator has answered. Both file dialogs pass their filter through
 * QtFileFilter first.
 */
#include "translator/ui/parlex_dialogs.h"

#include <QDialog>
#include <QFileDialog>
#include <QMessageBox>
#include <QStringList>

namespace vz {

QString QtFileFilter(const QString& pairs)
{
    const QStringList parts = pairs.split(u'|');
    QStringList filters;
    // Goes in steps of two, description then patterns; a last part without a partner is left out.
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QString name = parts[i];
        // Qt takes the patterns from the parentheses, so those in the description are cut off and
        // rebuilt: "C51 files(*.c;*.h)" with "*.c;*.h" becomes "C51 files (*.c *.h)".
        if (const qsizetype paren = name.indexOf(u'('); paren >= 0)
            name = name.first(paren);
        filters << name.trimmed() + QStringLiteral(" (") +
                       parts[i + 1].split(u';', Qt::SkipEmptyParts).join(u' ') + u')';
    }
    return filters.join(QStringLiteral(";;"));
}

ParlexDialogs::~ParlexDialogs() = default;

QString ParlexDialogs::OpenFile(QWidget* parent, const QString& filter, const QString& preset)
{
    return QFileDialog::getOpenFileName(parent, QString(), preset, QtFileFilter(filter));
}

QString ParlexDialogs::SaveFile(QWidget* parent, const QString& filter, const QString& preset)
{
    return QFileDialog::getSaveFileName(parent, QString(), preset, QtFileFilter(filter));
}

bool ParlexDialogs::AskYesNo(QWidget* parent, const QString& text)
{
    // Only the Yes button gives true; dismissing the box in another way counts as No.
    return QMessageBox::question(parent, QString(), text, QMessageBox::Yes | QMessageBox::No) ==
           QMessageBox::Yes;
}

void ParlexDialogs::Inform(QWidget* parent, const QString& text)
{
    QMessageBox::information(parent, QString(), text);
}

void ParlexDialogs::ShowError(QWidget* parent, const QString& text)
{
    QMessageBox::critical(parent, QString(), text);
}

int ParlexDialogs::RunModal(QDialog* dialog)
{
    return dialog->exec();
}

} // namespace vz
