#include "xmleditor/ui/ui_possaver.h"

#include "platform/ini/ini_file.h"

#include <QEvent>
#include <QFileInfo>
#include <QWidget>

namespace vz::qxed {

namespace {

QString& PositionsFileRef()
{
    static QString name;
    return name;
}

} // namespace

void SetPositionsFile(const QString& fileName) { PositionsFileRef() = fileName; }
QString PositionsFile() { return PositionsFileRef(); }

TEPosSaver::TEPosSaver(QWidget* form, const QString& section, bool loadNow)
    : QObject(form), IniName(PositionsFile()), IniSection(section), mForm(form)
{
    form->installEventFilter(this);
    if (loadNow)
        LoadPosition();
}

void TEPosSaver::LoadPosition()
{
    if (!Active)
        return;
    QRect r(-1, -1, -1, -1);
    int state = 0;
    bool found = false;
    if (QFileInfo(IniName).isFile() && !IniSection.trimmed().isEmpty()) {
        const IniFile ini(IniName);
        found = ini.SectionExists(IniSection);
        r = QRect(ini.ReadInteger(IniSection, QStringLiteral("Left"), -1),
                  ini.ReadInteger(IniSection, QStringLiteral("Top"), -1),
                  ini.ReadInteger(IniSection, QStringLiteral("Width"), -1),
                  ini.ReadInteger(IniSection, QStringLiteral("Height"), -1));
        state = ini.ReadInteger(IniSection, QStringLiteral("State"), 0);
    }
    if (!found && OnSectionNotFound) {
        OnSectionNotFound();
        return;
    }
    // A left of -1 leaves the form where it is.
    if (r.left() >= 0) {
        mForm->move(r.left(), r.top());
        if (r.width() > 0 && r.height() > 0)
            mForm->resize(r.width(), r.height());
    }
    if (state == 2)
        mPendingMaximize = true;
    else if (state == 1)
        mForm->setWindowState(mForm->windowState() | Qt::WindowMinimized);
}

void TEPosSaver::SavePosition()
{
    if (!Active || IniName.trimmed().isEmpty() || IniSection.trimmed().isEmpty())
        return;
    const QRect r = mForm->isMaximized() || mForm->isMinimized() ? mForm->normalGeometry() : mForm->geometry();
    IniFile ini(IniName);
    ini.WriteInteger(IniSection, QStringLiteral("Left"), r.left());
    ini.WriteInteger(IniSection, QStringLiteral("Top"), r.top());
    ini.WriteInteger(IniSection, QStringLiteral("Width"), r.width());
    ini.WriteInteger(IniSection, QStringLiteral("Height"), r.height());
    ini.WriteInteger(IniSection, QStringLiteral("UndockedWidth"), r.width());
    ini.WriteInteger(IniSection, QStringLiteral("UndockedHeight"), r.height());
    ini.WriteBool(IniSection, QStringLiteral("Docked"), false);
    ini.WriteInteger(IniSection, QStringLiteral("State"),
                     mForm->isMinimized() ? 1 : mForm->isMaximized() ? 2 : 0);
    ini.Save();   // positions are a convenience: a failed write is not reported
}

bool TEPosSaver::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == mForm) {
        if (event->type() == QEvent::Show && mPendingMaximize) {
            mPendingMaximize = false;
            mForm->setWindowState(mForm->windowState() | Qt::WindowMaximized);
        } else if (event->type() == QEvent::Hide && mForm->isWindow()) {
            SavePosition();
        }
    }
    return QObject::eventFilter(watched, event);
}

} // namespace vz::qxed
