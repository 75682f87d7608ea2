#include "vizirad/main/top_message.h"

#include "vizirad/core/context.h"
#include "vizirad/core/controls.h"
#include "vizirad/core/message_table.h"
#include "vizirad/core/view_base.h"

#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace vz {

namespace {
constexpr int kMsgCancelled = 534; // "отменено"

void PaintBackground(QWidget* w, int32_t bgr)
{
    QPalette pal = w->palette();
    pal.setColor(QPalette::Window, ColorFromBgr(bgr));
    w->setPalette(pal);
    w->setAutoFillBackground(true);
}
} // namespace

TTopMesForm::TTopMesForm(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowStaysOnTopHint), messageColor_(kMoneyGreen)
{
    setObjectName(QStringLiteral("TopMesForm"));
    setModal(false);
    PaintBackground(this, kMoneyGreen);

    MesL = new QLabel(QStringLiteral("."), this);
    MesL->setObjectName(QStringLiteral("MesL"));
    MesL->setAlignment(Qt::AlignCenter);
    MesL->setWordWrap(true);
    vLabel = new QLabel(QStringLiteral("Start"), this);
    vLabel->setObjectName(QStringLiteral("vLabel"));
    vLabel->setAlignment(Qt::AlignCenter);
    BitBtn1 = new QPushButton(QStringLiteral("Отменить"), this);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    BitBtn1->setAutoDefault(false);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(MesL, 1);
    layout->addWidget(vLabel);
    layout->addWidget(BitBtn1, 0, Qt::AlignHCenter);
    connect(BitBtn1, &QPushButton::clicked, this, &TTopMesForm::BitBtn1Click);
    resize(320, 140);
}

void TTopMesForm::ShowMes(const QString& text, int32_t color)
{
    Cancelled = false;
    BitBtn1->show();
    setWindowTitle(Ctx().ViziradName);
    MesL->setText(text);
    if (color != kKeepColor) {
        messageColor_ = color;
        PaintBackground(MesL, color);
    }
    show();
}

void TTopMesForm::HideMes()
{
    if (!Cancelled)
        hide();
}

void TTopMesForm::BitBtn1Click()
{
    Cancelled = true;
    MesL->setText(MesL->text() + QLatin1Char(' ') + Msg(kMsgCancelled));
}

bool TTopMesForm::Step()
{
    if (isVisible()) {
        repaint();
        ++stepping_;
        QCoreApplication::processEvents();
        --stepping_;
    }
    return Cancelled;
}

TTopMesForm& TopMesForm()
{
    static QPointer<TTopMesForm> form;
    if (!form)
        form = new TTopMesForm;
    return *form;
}

} // namespace vz
