#pragma once
// The small stay-on-top window of long operations: a message, a progress
// line the operation writes itself, and a cancel button the operation
// polls between its steps.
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

    // Shows the form (not modal) with the message; color 0x1FFFFFFF keeps
    // the message's current background.
    void ShowMes(const QString& text, int32_t color);
    // Hides the form unless the operator cancelled: the cancelled message
    // then stays on screen.
    void HideMes();
    // The cancel button.
    void BitBtn1Click();
    // One step of the operation: while the form shows, it repaints and the
    // pending events are handled, so that the progress line is seen and
    // the cancel button answers. Link deliveries, timers and repaints go
    // on; the operator's clicks and keys reach only this form. Returns
    // Cancelled.
    bool Step();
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
    int32_t messageColor_;
    int stepping_ = 0;
    std::vector<std::function<void()>> pending_;
    bool flushQueued_ = false;

    void QueueFlush();
    void RunPending();
};

// The program's one top message window, made on first use.
TTopMesForm& TopMesForm();

} // namespace vz
