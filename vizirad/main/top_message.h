#pragma once
// The small stay-on-top window of long operations: a message, a progress
// line the operation writes itself, and a cancel button the operation
// polls between its steps.
//
// Operations nest: one started from a step of another (a daily build a
// poll starts while an archive is read) is inner to it. Only the outermost
// shows and hides the form; an inner one shows its message meanwhile,
// never clears the outer's cancel, and gives the outer's message back when
// it ends. Esc and the close button act as "Отменить" while an operation
// runs; with none running they close the form.
#include <QDialog>

#include <cstdint>
#include <functional>
#include <vector>

class QLabel;
class QPushButton;

namespace vz {

class TTopMesForm : public QDialog {
    Q_OBJECT
public:
    explicit TTopMesForm(QWidget* parent = nullptr);

    // Set by the cancel button, cleared by ShowMes; the operation reads it
    // after each step.
    bool Cancelled = false;

    QLabel* MesL = nullptr;      // the message
    QLabel* vLabel = nullptr;    // the progress line, written by the callers
    QPushButton* BitBtn1 = nullptr; // "Отменить"

    // Shows the form (not modal) with the message, above every window of
    // the program; color 0x1FFFFFFF keeps the message's current
    // background. Called from a step of a running operation it begins an
    // inner one (see above); called again by the running one, it changes
    // the message.
    void ShowMes(const QString& text, int32_t color);
    // Ends the operation that showed the form at this level (and inner
    // ones left open). The outermost hides the form unless the operator
    // cancelled: the cancelled message then stays on screen.
    void HideMes();
    // The cancel button: cancels the running operation; with none running
    // it closes the form.
    void BitBtn1Click();
    // One step of the operation: the form repaints and the pending events
    // are handled, so that the progress line is seen and the cancel button
    // answers, whether or not the form is on screen. Link deliveries,
    // timers and repaints go on; the operator's clicks and keys reach only
    // this form (and a box opened meanwhile). A window of the program that
    // came over the form is put under it again. Returns Cancelled.
    bool Step();
    // Operations running (nested ones counted).
    int Operations() const { return int(operations_.size()); }
    // True while an operation begun at this step level runs: a further
    // ShowMes here changes its message and begins no new one.
    bool InOperation() const { return !operations_.empty() && operations_.back().level == stepping_; }
    // Esc and the close button: "Отменить" while an operation runs.
    void reject() override;
    // True while a step hands out events: what they start (a close) must
    // not free what the operation under way is using.
    bool Stepping() const { return stepping_ > 0; }
    // What was asked for during a step and would free what the operation
    // uses (closing the program or a controller, another language): the
    // operation is cancelled, and `action` runs from the message loop once
    // it has returned.
    void AfterOperation(std::function<void()> action);
    // Requests waiting for the operation to end.
    int PendingRequests() const { return int(pending_.size()); }
    // The message's background (BGR), as last set.
    int32_t MessageColor() const { return messageColor_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Operation {
        int level;    // steps under way when it began
        QString text; // its message
    };
    std::vector<Operation> operations_;
    bool operatorCancelled_ = false; // Cancelled by the operator, not by a request
    int32_t messageColor_;
    int stepping_ = 0;
    std::vector<std::function<void()>> pending_;
    bool flushQueued_ = false;

    void QueueFlush();
    void RunPending();
};

// The program's one top message window, made on first use.
TTopMesForm& TopMesForm();
// True while an operation shows the top message (the window is not made).
bool LongOperationRunning();

} // namespace vz
