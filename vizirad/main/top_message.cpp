#include "vizirad/main/top_message.h"

#include "vizirad/core/context.h"
#include "vizirad/core/controls.h"
#include "vizirad/core/message_table.h"
#include "vizirad/core/view_base.h"
#include "vizirad/core/window_stack.h"

#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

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
    WindowStack::Instance().Track(this);
    // Over every window of the program, the ones that stay on top too.
    StayAbove(*this);
}

void TTopMesForm::ShowMes(const QString& text, int32_t color)
{
    // Inner operations whose step has returned without their HideMes are over.
    while (!operations_.empty() && operations_.back().level > stepping_)
        operations_.pop_back();
    const bool inner = !operations_.empty() && stepping_ > operations_.back().level;
    if (operations_.empty() || inner) {
        operations_.push_back({stepping_, text});
    } else {
        operations_.back().text = text;
    }
    if (operations_.size() == 1) {
        // A request waiting for the operation keeps it cancelled; an inner
        // operation never clears the outer's cancel.
        if (pending_.empty()) {
            Cancelled = false;
            operatorCancelled_ = false;
        }
        BitBtn1->show();
        setWindowTitle(Ctx().ViziradName);
    }
    MesL->setText(text);
    if (color != kKeepColor) {
        messageColor_ = color;
        PaintBackground(MesL, color);
    }
    if (!isVisible())
        show();
    if (operations_.size() == 1 || WindowStack::Instance().Overlapped(this))
        WindowStack::Instance().Raise(this);
}

void TTopMesForm::HideMes()
{
    // The operation of this level ends, and inner ones that did not say so.
    while (!operations_.empty() && operations_.back().level >= stepping_)
        operations_.pop_back();
    if (!operations_.empty()) {
        // Back to the outer operation's message.
        QString text = operations_.back().text;
        if (operatorCancelled_)
            text += QLatin1Char(' ') + Msg(kMsgCancelled);
        MesL->setText(text);
        return;
    }
    if (!operatorCancelled_)
        hide();
}

void TTopMesForm::BitBtn1Click()
{
    if (operations_.empty()) {
        // Nothing runs: the form only shows how the last operation ended.
        hide();
        return;
    }
    if (!operatorCancelled_)
        MesL->setText(MesL->text() + QLatin1Char(' ') + Msg(kMsgCancelled));
    Cancelled = true;
    operatorCancelled_ = true;
}

void TTopMesForm::reject()
{
    BitBtn1Click();
}

bool TTopMesForm::Step()
{
    if (isVisible()) {
        if (WindowStack::Instance().Overlapped(this))
            WindowStack::Instance().Raise(this);
        repaint();
    }
    // The filter lets the operator's input reach this form only, so
    // nothing the operation holds can be changed or freed from a click.
    if (stepping_++ == 0)
        qApp->installEventFilter(this);
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    if (--stepping_ == 0)
        qApp->removeEventFilter(this);
    if (stepping_ == 0 && !pending_.empty())
        QueueFlush();
    return Cancelled;
}

bool TTopMesForm::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::NonClientAreaMouseButtonPress:
    case QEvent::NonClientAreaMouseButtonDblClick:
    case QEvent::InputMethod:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::Shortcut:
    case QEvent::ShortcutOverride:
    case QEvent::ContextMenu:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TabletPress:
    case QEvent::TabletRelease:
    case QEvent::DragEnter:
    case QEvent::Drop: {
        // This form, and a box opened meanwhile (it must be answerable).
        QWidget* modal = QApplication::activeModalWidget();
        if (auto* w = qobject_cast<QWidget*>(watched))
            return !(w->window() == this || (modal && w->window() == modal));
        if (auto* win = qobject_cast<QWindow*>(watched))
            return !(win == windowHandle() || (modal && win == modal->windowHandle()));
        return true;
    }
    default:
        return false;
    }
}

void TTopMesForm::AfterOperation(std::function<void()> action)
{
    Cancelled = true;
    pending_.push_back(std::move(action));
    if (stepping_ == 0)
        QueueFlush();
}

void TTopMesForm::QueueFlush()
{
    if (flushQueued_)
        return;
    flushQueued_ = true;
    QTimer::singleShot(0, this, [this] {
        flushQueued_ = false;
        RunPending();
    });
}

void TTopMesForm::RunPending()
{
    // Still inside a step (a nested loop of the operation): the step that
    // ends last queues the run again.
    if (stepping_ > 0)
        return;
    std::vector<std::function<void()>> actions;
    actions.swap(pending_);
    Cancelled = false;
    for (auto& action : actions)
        action();
    // The operation and what waited for it are over: the form goes, unless
    // a request began another operation that still runs.
    if (operations_.empty() && pending_.empty()) {
        operatorCancelled_ = false;
        hide();
    }
}

namespace {

QPointer<TTopMesForm>& FormSlot()
{
    static QPointer<TTopMesForm> form;
    return form;
}

} // namespace

TTopMesForm& TopMesForm()
{
    QPointer<TTopMesForm>& form = FormSlot();
    if (!form)
        form = new TTopMesForm;
    return *form;
}

bool LongOperationRunning()
{
    const QPointer<TTopMesForm>& form = FormSlot();
    return form && form->Operations() > 0;
}

} // namespace vz
