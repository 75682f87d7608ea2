#pragma once
// The program's link as views reach it in tests that poll the controller
// simulator: services and view host that route requests to a PortLink, and
// a link display that shows nothing but logs state lines as the program does.
#include "vizirad/core/core_services.h"
#include "vizirad/core/link.h"
#include "vizirad/core/view_base.h"

#include <QObject>

#include <memory>

namespace vz {

class LinkServices : public RecordingServices {
public:
    PortLink* link = nullptr;
    bool Request(TBlock& block, uint8_t cmd, int32_t offset, TBlockCallback callback) override
    {
        RecordingServices::Request(block, cmd, offset, callback);
        return link->Request(block, cmd, offset, std::move(callback));
    }
};

class LinkHost : public RecordingViewHost {
public:
    PortLink* link = nullptr;
    int LinkResult() override { return link->LinkResult(); }
};

class QuietDisplay : public LinkDisplay {
public:
    void ShowLinkError(const QString&, const QString&, const QString&, bool) override {}
    void HideStatus() override {}
    void LogState(TFController& view, const QString& text, int32_t color) override
    {
        LogViewState(view, text, color);
    }
    void Beep() override {}
};

// The program's link over loopback for a test: deliveries through the event
// loop, installed as the services' and the view host's link, and started.
class EventLoopLink {
public:
    EventLoopLink()
    {
        LinkTimings timings;
        timings.Tcp = TcpTimings{2000, 400};
        timings.IdleMs = 5;
        port = std::make_unique<PortLink>(display, std::make_unique<QueuedInvoker>(&context),
                                          MakePlatformSerialLine, timings);
        services.link = port.get();
        host.link = port.get();
        port->Start();
    }

    QObject context;
    QuietDisplay display;
    LinkServices services;
    ScopedServices servicesInstalled{services};
    LinkHost host;
    ScopedViewHost hostInstalled{host};
    std::unique_ptr<PortLink> port;
};

} // namespace vz
