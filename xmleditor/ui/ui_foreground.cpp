#include "xmleditor/ui/ui_foreground.h"

#include "platform/stacking/to_operator.h"

#include <QGuiApplication>
#include <QWidget>
#include <QtGlobal>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace vz::qxed {

namespace {

xcb_connection_t* X11Connection()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return nullptr;
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

xcb_atom_t Atom(xcb_connection_t* c, const char* name)
{
    auto* reply = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t atom = reply ? reply->atom : XCB_NONE;
    std::free(reply);
    return atom;
}

xcb_window_t Root(xcb_connection_t* c)
{
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    return screen ? screen->root : XCB_NONE;
}

// The window manager is asked, as the window's application with the time of
// the user's launch, to make the window active.
void AskToActivate(xcb_connection_t* c, xcb_window_t root, xcb_window_t window, quint32 time)
{
    xcb_client_message_event_t event {};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = Atom(c, "_NET_ACTIVE_WINDOW");
    event.data.data32[0] = 1;   // source: an application
    event.data.data32[1] = time;
    event.data.data32[2] = XCB_NONE;
    xcb_send_event(c, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&event));
}

// The launch the id names is over: "remove: ID=<id>" in the startup
// notification messages, 20 bytes at a time, the terminating zero included.
void ReportLaunchDone(xcb_connection_t* c, xcb_window_t root, xcb_window_t window, const QByteArray& startupId)
{
    QByteArray id;
    for (char ch : startupId) {
        if (ch == '"' || ch == '\\')
            id += '\\';
        id += ch;
    }
    QByteArray message = "remove: ID=\"" + id + "\"";
    message.append('\0');
    const xcb_atom_t begin = Atom(c, "_NET_STARTUP_INFO_BEGIN");
    const xcb_atom_t more = Atom(c, "_NET_STARTUP_INFO");
    for (qsizetype at = 0; at < message.size(); at += 20) {
        xcb_client_message_event_t event {};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 8;
        event.window = window;
        event.type = at == 0 ? begin : more;
        std::memcpy(event.data.data8, message.constData() + at, size_t(std::min<qsizetype>(20, message.size() - at)));
        xcb_send_event(c, 0, root, XCB_EVENT_MASK_PROPERTY_CHANGE, reinterpret_cast<const char*>(&event));
    }
}

} // namespace

QByteArray TakeStartupId()
{
    const QByteArray id = qgetenv("DESKTOP_STARTUP_ID");
    qunsetenv("DESKTOP_STARTUP_ID");
    return id;
}

void ReportOwnLaunchDone(QWidget* window, const QByteArray& startupId)
{
    xcb_connection_t* c = X11Connection();
    if (!window || !c || startupId.isEmpty())
        return;
    const auto id = static_cast<xcb_window_t>(window->winId());
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, Atom(c, "_NET_STARTUP_ID"), Atom(c, "UTF8_STRING"), 8,
                        uint32_t(startupId.size()), startupId.constData());
    ReportLaunchDone(c, Root(c), id, startupId);
    xcb_flush(c);
}

quint32 StartupIdTime(const QByteArray& startupId)
{
    const qsizetype at = startupId.lastIndexOf("_TIME");
    if (at < 0)
        return 0;
    bool ok = false;
    const quint32 time = startupId.mid(at + 5).toUInt(&ok);
    return ok ? time : 0;
}

bool ForceForegroundWindow(QWidget* window, const QByteArray& startupId)
{
    if (!window)
        return false;
    // Left on another desktop, it comes to the one the user is on: asked
    // to activate it there, the window manager would only mark it.
    ToOperatorsDesktop(*window);
    // Clear of other programs' windows that stay on top (before it is
    // restored, which puts it back where it was); the keyboard goes only
    // where the user sees it go.
    const bool seen = ClearOfOtherProgramsOnTop(*window);
    if (window->isMinimized())
        window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
    window->show();
    if (window->isActiveWindow())
        return true;
    window->raise();
    xcb_connection_t* c = X11Connection();
    const quint32 time = StartupIdTime(startupId);
    if (c && !startupId.isEmpty()) {
        const xcb_window_t root = Root(c);
        const auto id = static_cast<xcb_window_t>(window->winId());
        if (seen && time != 0)
            AskToActivate(c, root, id, time);
        else if (seen)
            window->activateWindow();
        ReportLaunchDone(c, root, id, startupId);
        xcb_flush(c);
    } else if (seen) {
        window->activateWindow();
    }
    return window->isActiveWindow();
}

} // namespace vz::qxed
