// The link status window: components, colours and visibility.
#include "vizirad/core/context.h"
#include "vizirad/core/controller.h"
#include "vizirad/core/core_services.h"
#include "vizirad/core/port_window.h"

#include <QFrame>
#include <QLabel>
#include <QTimer>

#include <gtest/gtest.h>

using namespace vz;

// Builds the window without showing it, calls its display methods directly, and reads the outcome
// back from the child widgets and from the events that the installed recording services collect.
TEST(LinkWindow, ShowsGreenOrRedAndHides)
{
    RecordingServices services;
    ScopedServices installed{services};
    TFPort port(nullptr, std::make_unique<InlineInvoker>(), nullptr);
    EXPECT_EQ(port.windowTitle(), "ComPort");
    EXPECT_EQ(port.size(), QSize(216, 120));
    // findChild matches the Qt object name, not the C++ member, so renaming an object breaks this
    // lookup even where the code still compiles.
    for (const char* name : {"PL5", "NameContr", "PL2", "NameBlock", "TxtPortResultPan", "TxtPortResult", "TimerSend"})
        EXPECT_NE(port.findChild<QObject*>(name), nullptr) << name;
    EXPECT_EQ(port.PL5->property("tag").toInt(), 10000000);
    EXPECT_EQ(port.TimerSend->interval(), 100);

    port.ShowLinkError("Ctl", "Block", "COM1:Номер5 - Нет ответа", false);
    EXPECT_TRUE(port.isVisible());
    EXPECT_EQ(port.NameContr->text(), "Ctl");
    EXPECT_EQ(port.NameBlock->text(), "Block");
    EXPECT_EQ(port.TxtPortResult->text(), "COM1:Номер5 - Нет ответа");
    // The last argument picks the panel colour, false for red and true for green. The match is
    // case-sensitive, so the style sheet must spell the colour in lower case.
    EXPECT_TRUE(port.TxtPortResultPan->styleSheet().contains("#ff0000"));
    port.ShowLinkError("Ctl", "Block", "ok", true);
    EXPECT_TRUE(port.TxtPortResultPan->styleSheet().contains("#00ff00"));
    port.HideStatus();
    EXPECT_FALSE(port.isVisible());

    // Without a state journal installed, LogState writes the event journal.
    TFController view;
    view.CtrName = "Ctl";
    port.LogState(view, "B1 - reason", kKeepColor);
    // ASSERT ends the test here on a wrong count, so events[0] is not read from an empty list.
    ASSERT_EQ(services.events.size(), 1u);
    EXPECT_EQ(services.events[0].ctrName, "Ctl");
    EXPECT_EQ(services.events[0].text, "B1 - reason");
}
