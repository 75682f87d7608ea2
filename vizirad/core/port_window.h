#pragma once
// TFPort: the link status window. A small always-on-top window that shows the
// controller, the block and the result of an exchange that needs the
// operator's attention (green while exchanging, red after a failure). It
// owns the link engine: the request ring, its lock and the link thread.
#include "vizirad/core/link.h"

#include <QWidget>

#include <functional>
#include <memory>

class QFrame;
class QLabel;
class QTimer;

namespace vz {

class TFPort : public QWidget, public LinkDisplay {
    Q_OBJECT
public:
    // `invoker` defaults to a queued call into this window's (main) thread.
    explicit TFPort(QWidget* parent = nullptr, std::unique_ptr<LinkInvoker> invoker = nullptr,
                    SerialLineFactory serial = MakePlatformSerialLine, LinkTimings timings = {});
    ~TFPort() override;

    // Starts the link thread.
    void FormCreate();

    PortLink& Link() { return *link_; }
    bool Request(TBlock& block, uint8_t cmd, int32_t offset, TBlockCallback callback)
    {
        return link_->Request(block, cmd, offset, std::move(callback));
    }
    void DropRequests(TFController& view) { link_->DropRequests(view); }

    // The view's state journal (the view base installs it); without one the
    // line goes straight to the event journal.
    void SetLogState(std::function<void(TFController&, const QString&, int32_t)> fn) { logState_ = std::move(fn); }
    // The view's state text while its poll waits (the view base installs it).
    void SetShowWaiting(std::function<void(TFController&, const QString&)> fn) { showWaiting_ = std::move(fn); }

    // LinkDisplay
    void ShowLinkError(const QString& controller, const QString& block, const QString& text, bool ok) override;
    void HideStatus() override;
    void LogState(TFController& view, const QString& text, int32_t color) override;
    void Beep() override;
    void ShowWaiting(TFController& view, const QString& text) override;

    // Components, by their names.
    QLabel* PL5 = nullptr;
    QLabel* NameContr = nullptr;
    QLabel* PL2 = nullptr;
    QLabel* NameBlock = nullptr;
    QFrame* TxtPortResultPan = nullptr;
    QLabel* TxtPortResult = nullptr;
    QTimer* TimerSend = nullptr;

private:
    std::unique_ptr<PortLink> link_;
    std::function<void(TFController&, const QString&, int32_t)> logState_;
    std::function<void(TFController&, const QString&)> showWaiting_;
};

} // namespace vz
