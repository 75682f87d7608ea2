#include "platform/stacking/stacking.h"

#include <QAbstractNativeEventFilter>
#include <QByteArray>
#include <QGuiApplication>

#include <xcb/xcb.h>
#include <xcb/xinput.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace vz::SystemStacking {
namespace {

xcb_connection_t* Connection()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return nullptr;
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

xcb_window_t Root(xcb_connection_t* c)
{
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    return screen ? screen->root : XCB_NONE;
}

xcb_atom_t Intern(xcb_connection_t* c, const char* name)
{
    auto* reply = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t atom = reply ? reply->atom : XCB_NONE;
    std::free(reply);
    return atom;
}

xcb_atom_t StackingAtom(xcb_connection_t* c)
{
    static xcb_atom_t atom = XCB_NONE;
    if (atom == XCB_NONE)
        atom = Intern(c, "_NET_CLIENT_LIST_STACKING");
    return atom;
}

// Hands a change of one property of the root window (the window manager's
// stacking, its active window) to the watcher.
class RootWatch : public QAbstractNativeEventFilter {
public:
    RootWatch(xcb_window_t root, xcb_atom_t atom, std::function<void()> changed)
        : root_(root), atom_(atom), changed_(std::move(changed))
    {
    }
    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override
    {
        if (type != "xcb_generic_event_t")
            return false;
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        if ((event->response_type & 0x7f) == XCB_PROPERTY_NOTIFY) {
            const auto* property = static_cast<const xcb_property_notify_event_t*>(message);
            if (property->window == root_ && property->atom == atom_)
                changed_();
        }
        return false;
    }

private:
    xcb_window_t root_;
    xcb_atom_t atom_;
    std::function<void()> changed_;
};

// Hands a change of the desktop the operator is on (a property of the root
// window) or of the desktop a window is on (a property of that window; the
// program's own windows report their property changes) to the watcher.
class DesktopWatch : public QAbstractNativeEventFilter {
public:
    DesktopWatch(xcb_window_t root, xcb_atom_t current, xcb_atom_t desktop, std::function<void()> changed)
        : root_(root), current_(current), desktop_(desktop), changed_(std::move(changed))
    {
    }
    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override
    {
        if (type != "xcb_generic_event_t")
            return false;
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        if ((event->response_type & 0x7f) == XCB_PROPERTY_NOTIFY) {
            const auto* property = static_cast<const xcb_property_notify_event_t*>(message);
            if ((property->window == root_ && property->atom == current_) || property->atom == desktop_)
                changed_();
        }
        return false;
    }

private:
    xcb_window_t root_;
    xcb_atom_t current_;
    xcb_atom_t desktop_;
    std::function<void()> changed_;
};

// Adds property changes of the root window to what the program already
// takes from it (each client has its own event mask there).
bool WatchRootProperties(xcb_connection_t* c, xcb_window_t root)
{
    auto* attributes = xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, root), nullptr);
    if (!attributes)
        return false;
    const uint32_t mask = attributes->your_event_mask | XCB_EVENT_MASK_PROPERTY_CHANGE;
    std::free(attributes);
    xcb_change_window_attributes(c, root, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(c);
    return true;
}

// Sends a key pressed or released in one window to the window the router
// names: the program reads the event as if it had come there.
class KeyRoute : public QAbstractNativeEventFilter {
public:
    explicit KeyRoute(std::function<WId(WId)> target) : target_(std::move(target)) {}
    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override
    {
        if (type != "xcb_generic_event_t")
            return false;
        auto* event = static_cast<xcb_generic_event_t*>(message);
        const uint8_t kind = event->response_type & 0x7f;
        if (kind != XCB_KEY_PRESS && kind != XCB_KEY_RELEASE)
            return false;
        // A release has the layout of a press.
        auto* key = static_cast<xcb_key_press_event_t*>(message);
        if (const WId to = target_(key->event); to && to != key->event) {
            key->event = xcb_window_t(to);
            key->child = XCB_NONE;
        }
        return false;
    }

private:
    std::function<WId(WId)> target_;
};

// Hands a window manager's close request (a WM_PROTOCOLS message asking
// for WM_DELETE_WINDOW) to the router, which may take it.
class CloseRoute : public QAbstractNativeEventFilter {
public:
    CloseRoute(xcb_atom_t protocols, xcb_atom_t deleteWindow, std::function<bool(WId)> closed)
        : protocols_(protocols), delete_(deleteWindow), closed_(std::move(closed))
    {
    }
    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override
    {
        if (type != "xcb_generic_event_t")
            return false;
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        if ((event->response_type & 0x7f) != XCB_CLIENT_MESSAGE)
            return false;
        const auto* client = static_cast<const xcb_client_message_event_t*>(message);
        if (client->type != protocols_ || client->format != 32 || client->data.data32[0] != delete_)
            return false;
        return closed_(WId(client->window));
    }

private:
    xcb_atom_t protocols_;
    xcb_atom_t delete_;
    std::function<bool(WId)> closed_;
};


// The window of the root's children (a frame, or a window no window
// manager framed) that holds `w`.
xcb_window_t TopAncestor(xcb_connection_t* c, xcb_window_t root, xcb_window_t w)
{
    for (int depth = 0; depth < 16; ++depth) {
        auto* tree = xcb_query_tree_reply(c, xcb_query_tree(c, w), nullptr);
        if (!tree)
            return w;
        const xcb_window_t parent = tree->parent;
        std::free(tree);
        if (parent == root || parent == XCB_NONE)
            return w;
        w = parent;
    }
    return w;
}

// Hands a button pressed anywhere on the display (the input extension's
// raw press, which every client that asks for it gets, whoever grabs the
// button) to the watcher, with the client under the pointer.
class PressWatch : public QAbstractNativeEventFilter {
public:
    PressWatch(uint8_t opcode, std::function<void()> pressed) : opcode_(opcode), pressed_(std::move(pressed)) {}
    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override
    {
        if (type != "xcb_generic_event_t")
            return false;
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        if ((event->response_type & 0x7f) != XCB_GE_GENERIC)
            return false;
        const auto* generic = static_cast<const xcb_ge_generic_event_t*>(message);
        if (generic->extension != opcode_ || generic->event_type != XCB_INPUT_RAW_BUTTON_PRESS)
            return false;
        pressed_();
        return true; // asked for here alone
    }

private:
    uint8_t opcode_;
    std::function<void()> pressed_;
};

} // namespace

bool Tells() { return Connection() != nullptr; }

std::optional<std::vector<WId>> Order()
{
    xcb_connection_t* c = Connection();
    if (!c)
        return std::nullopt;
    const xcb_window_t root = Root(c);
    std::vector<WId> order;
    // A window manager lists its clients (the program's own windows, not
    // the frames it puts them in) bottom first.
    if (const xcb_atom_t atom = StackingAtom(c); atom != XCB_NONE) {
        auto* reply = xcb_get_property_reply(
            c, xcb_get_property(c, 0, root, atom, XCB_ATOM_WINDOW, 0, 1 << 16), nullptr);
        if (reply && reply->type == XCB_ATOM_WINDOW && reply->format == 32) {
            const auto* ids = static_cast<const xcb_window_t*>(xcb_get_property_value(reply));
            order.assign(ids, ids + xcb_get_property_value_length(reply) / 4);
        }
        std::free(reply);
        if (!order.empty())
            return order;
    }
    // With no window manager the program's windows are the root's own
    // children, which the server keeps bottom first.
    auto* tree = xcb_query_tree_reply(c, xcb_query_tree(c, root), nullptr);
    if (!tree)
        return std::nullopt;
    const xcb_window_t* children = xcb_query_tree_children(tree);
    order.assign(children, children + xcb_query_tree_children_length(tree));
    std::free(tree);
    return order;
}

bool KeepAbove(WId window)
{
    xcb_connection_t* c = Connection();
    if (!c || !window)
        return false;
    const xcb_atom_t state = Intern(c, "_NET_WM_STATE");
    const xcb_atom_t above = Intern(c, "_NET_WM_STATE_ABOVE");
    if (state == XCB_NONE || above == XCB_NONE)
        return false;
    // Added to what the window asks already (a window manager reads the
    // property when the window is mapped).
    bool has = false;
    auto* reply = xcb_get_property_reply(c, xcb_get_property(c, 0, xcb_window_t(window), state, XCB_ATOM_ATOM, 0, 64),
                                         nullptr);
    if (reply && reply->type == XCB_ATOM_ATOM && reply->format == 32) {
        const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply));
        const int n = xcb_get_property_value_length(reply) / 4;
        has = std::find(atoms, atoms + n, above) != atoms + n;
    }
    std::free(reply);
    if (!has)
        xcb_change_property(c, XCB_PROP_MODE_APPEND, xcb_window_t(window), state, XCB_ATOM_ATOM, 32, 1, &above);
    xcb_flush(c);
    return true;
}

bool OnEveryDesktop(WId window)
{
    xcb_connection_t* c = Connection();
    if (!c || !window)
        return false;
    const xcb_atom_t desktop = Intern(c, "_NET_WM_DESKTOP");
    if (desktop == XCB_NONE)
        return false;
    constexpr uint32_t kEveryDesktop = 0xFFFFFFFF;
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, xcb_window_t(window), desktop, XCB_ATOM_CARDINAL, 32, 1,
                        &kEveryDesktop);
    xcb_flush(c);
    return true;
}

namespace {

// A 32-bit number property of a window (std::nullopt: none).
std::optional<uint32_t> Cardinal(xcb_connection_t* c, xcb_window_t window, const char* name)
{
    const xcb_atom_t atom = Intern(c, name);
    if (atom == XCB_NONE)
        return std::nullopt;
    std::optional<uint32_t> value;
    auto* reply =
        xcb_get_property_reply(c, xcb_get_property(c, 0, window, atom, XCB_ATOM_CARDINAL, 0, 1), nullptr);
    if (reply && reply->type == XCB_ATOM_CARDINAL && reply->format == 32 && xcb_get_property_value_length(reply) >= 4)
        value = *static_cast<const uint32_t*>(xcb_get_property_value(reply));
    std::free(reply);
    return value;
}

// Puts `filter` in the place of the program's filter of its kind that `slot`
// holds: one of each kind at a time, kept for the program's life.
template <typename Filter>
void Install(Filter*& slot, Filter* filter)
{
    if (slot)
        QCoreApplication::instance()->removeNativeEventFilter(slot);
    delete slot;
    slot = filter;
    QCoreApplication::instance()->installNativeEventFilter(slot);
}

} // namespace

bool ToCurrentDesktop(WId window)
{
    xcb_connection_t* c = Connection();
    if (!c || !window)
        return false;
    const xcb_window_t root = Root(c);
    const auto current = Cardinal(c, root, "_NET_CURRENT_DESKTOP");
    const auto on = Cardinal(c, xcb_window_t(window), "_NET_WM_DESKTOP");
    constexpr uint32_t kEveryDesktop = 0xFFFFFFFF;
    if (!current || !on || *on == kEveryDesktop || *on == *current)
        return false;
    // A managed window's desktop is the window manager's: it is asked, as
    // a pager asks, on the program's connection, so that the show and
    // raise that follow reach it after the move.
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = xcb_window_t(window);
    event.type = Intern(c, "_NET_WM_DESKTOP");
    event.data.data32[0] = *current;
    event.data.data32[1] = 2; // the operator's own request, as from a pager
    xcb_send_event(c, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&event));
    xcb_flush(c);
    return true;
}

bool OnCurrentDesktop(WId window)
{
    xcb_connection_t* c = Connection();
    if (!c || !window)
        return true;
    const auto current = Cardinal(c, Root(c), "_NET_CURRENT_DESKTOP");
    const auto on = Cardinal(c, xcb_window_t(window), "_NET_WM_DESKTOP");
    constexpr uint32_t kEveryDesktop = 0xFFFFFFFF;
    return !current || !on || *on == kEveryDesktop || *on == *current;
}

bool RouteKeys(std::function<WId(WId window)> target)
{
    if (!Connection())
        return false;
    static KeyRoute* route = nullptr; // lives as long as the program
    Install(route, new KeyRoute(std::move(target)));
    return true;
}

bool RouteCloses(std::function<bool(WId window)> closed)
{
    xcb_connection_t* c = Connection();
    if (!c)
        return false;
    const xcb_atom_t protocols = Intern(c, "WM_PROTOCOLS");
    const xcb_atom_t deleteWindow = Intern(c, "WM_DELETE_WINDOW");
    if (protocols == XCB_NONE || deleteWindow == XCB_NONE)
        return false;
    static CloseRoute* route = nullptr; // lives as long as the program
    Install(route, new CloseRoute(protocols, deleteWindow, std::move(closed)));
    return true;
}

bool Watch(std::function<void()> changed)
{
    xcb_connection_t* c = Connection();
    if (!c)
        return false;
    const xcb_window_t root = Root(c);
    const xcb_atom_t atom = StackingAtom(c);
    if (root == XCB_NONE || atom == XCB_NONE)
        return false;
    if (!WatchRootProperties(c, root))
        return false;
    static RootWatch* watch = nullptr; // lives as long as the program
    Install(watch, new RootWatch(root, atom, std::move(changed)));
    return true;
}

bool WatchDesktops(std::function<void()> changed)
{
    xcb_connection_t* c = Connection();
    if (!c)
        return false;
    const xcb_window_t root = Root(c);
    const xcb_atom_t current = Intern(c, "_NET_CURRENT_DESKTOP");
    const xcb_atom_t desktop = Intern(c, "_NET_WM_DESKTOP");
    if (root == XCB_NONE || current == XCB_NONE || desktop == XCB_NONE || !WatchRootProperties(c, root))
        return false;
    static DesktopWatch* watch = nullptr; // lives as long as the program
    Install(watch, new DesktopWatch(root, current, desktop, std::move(changed)));
    return true;
}

WId ActiveWindow()
{
    xcb_connection_t* c = Connection();
    if (!c)
        return 0;
    const xcb_atom_t atom = Intern(c, "_NET_ACTIVE_WINDOW");
    if (atom == XCB_NONE)
        return 0;
    WId active = 0;
    auto* reply = xcb_get_property_reply(c, xcb_get_property(c, 0, Root(c), atom, XCB_ATOM_WINDOW, 0, 1), nullptr);
    if (reply && reply->type == XCB_ATOM_WINDOW && reply->format == 32 && xcb_get_property_value_length(reply) >= 4)
        active = *static_cast<const xcb_window_t*>(xcb_get_property_value(reply));
    std::free(reply);
    return active;
}

bool WatchActive(std::function<void()> changed)
{
    xcb_connection_t* c = Connection();
    if (!c)
        return false;
    const xcb_window_t root = Root(c);
    const xcb_atom_t atom = Intern(c, "_NET_ACTIVE_WINDOW");
    if (root == XCB_NONE || atom == XCB_NONE || !WatchRootProperties(c, root))
        return false;
    static RootWatch* watch = nullptr; // lives as long as the program
    Install(watch, new RootWatch(root, atom, std::move(changed)));
    return true;
}

bool WatchPresses(std::function<void()> pressed)
{
    xcb_connection_t* c = Connection();
    if (!c)
        return false;
    const xcb_query_extension_reply_t* input = xcb_get_extension_data(c, &xcb_input_id);
    const xcb_window_t root = Root(c);
    if (!input || !input->present || root == XCB_NONE)
        return false;
    // The platform announced its version of the extension (2.2 and up)
    // already; raw events come to every client that asks from 2.1 on.
    struct {
        xcb_input_event_mask_t head;
        uint32_t bits;
    } mask{{XCB_INPUT_DEVICE_ALL_MASTER, 1}, XCB_INPUT_XI_EVENT_MASK_RAW_BUTTON_PRESS};
    xcb_generic_error_t* error =
        xcb_request_check(c, xcb_input_xi_select_events_checked(c, root, 1, &mask.head));
    if (error) {
        std::free(error);
        return false;
    }
    static PressWatch* watch = nullptr; // lives as long as the program
    Install(watch, new PressWatch(input->major_opcode, std::move(pressed)));
    return true;
}

WId ClientUnderPointer()
{
    xcb_connection_t* c = Connection();
    if (!c)
        return 0;
    const xcb_window_t root = Root(c);
    auto* pointer = xcb_query_pointer_reply(c, xcb_query_pointer(c, root), nullptr);
    const xcb_window_t under = pointer ? pointer->child : XCB_NONE;
    std::free(pointer);
    if (under == XCB_NONE)
        return 0;
    const auto order = Order();
    if (!order)
        return 0;
    // The top of the list first: the windows the operator sees.
    for (auto w = order->rbegin(); w != order->rend(); ++w)
        if (TopAncestor(c, root, xcb_window_t(*w)) == under)
            return Ordinary(*w) ? *w : 0;
    return 0;
}

namespace {

// Whether a window is on the screen: mapped, in a frame that is mapped.
bool Viewable(xcb_connection_t* c, xcb_window_t window)
{
    auto* attributes = xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window), nullptr);
    const bool viewable = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
    std::free(attributes);
    return viewable;
}

// A window's area in the root window's coordinates (empty: not known).
QRect AreaOnRoot(xcb_connection_t* c, xcb_window_t root, xcb_window_t window)
{
    auto* geometry = xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr);
    auto* at = xcb_translate_coordinates_reply(c, xcb_translate_coordinates(c, window, root, 0, 0), nullptr);
    QRect area;
    if (geometry && at)
        area = QRect(at->dst_x, at->dst_y, geometry->width, geometry->height);
    std::free(geometry);
    std::free(at);
    return area;
}

} // namespace

QRect FrameOf(WId window)
{
    xcb_connection_t* c = Connection();
    if (!c || !window || !Viewable(c, xcb_window_t(window)))
        return {};
    const xcb_window_t root = Root(c);
    return AreaOnRoot(c, root, TopAncestor(c, root, xcb_window_t(window)));
}

QRect ClientOf(WId window)
{
    xcb_connection_t* c = Connection();
    if (!c || !window || !Viewable(c, xcb_window_t(window)))
        return {};
    return AreaOnRoot(c, Root(c), xcb_window_t(window));
}

std::vector<QRect> OtherProgramsOnTop()
{
    std::vector<QRect> frames;
    xcb_connection_t* c = Connection();
    const auto order = Order();
    if (!c || !order)
        return frames;
    const xcb_atom_t state = Intern(c, "_NET_WM_STATE");
    const xcb_atom_t above = Intern(c, "_NET_WM_STATE_ABOVE");
    if (state == XCB_NONE || above == XCB_NONE)
        return frames;
    std::vector<WId> own;
    for (QWindow* handle : QGuiApplication::topLevelWindows())
        if (handle->handle())
            own.push_back(handle->winId());
    for (const WId w : *order) {
        if (std::find(own.begin(), own.end(), w) != own.end())
            continue;
        bool onTop = false;
        auto* reply =
            xcb_get_property_reply(c, xcb_get_property(c, 0, xcb_window_t(w), state, XCB_ATOM_ATOM, 0, 64), nullptr);
        if (reply && reply->type == XCB_ATOM_ATOM && reply->format == 32) {
            const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply));
            const int n = xcb_get_property_value_length(reply) / 4;
            onTop = std::find(atoms, atoms + n, above) != atoms + n;
        }
        std::free(reply);
        if (!onTop || !Ordinary(w))
            continue;
        if (const QRect frame = FrameOf(w); !frame.isEmpty())
            frames.push_back(frame);
    }
    return frames;
}

bool PutUnder(WId window, WId sibling)
{
    xcb_connection_t* c = Connection();
    if (!c || !window || !sibling)
        return false;
    // As a pager asks, on the program's connection: after what the program
    // asked of the window before (its stay-on-top taken off).
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = xcb_window_t(window);
    event.type = Intern(c, "_NET_RESTACK_WINDOW");
    event.data.data32[0] = 2; // the operator's own request, as from a pager
    event.data.data32[1] = uint32_t(sibling);
    event.data.data32[2] = XCB_STACK_MODE_BELOW;
    xcb_send_event(c, 0, Root(c), XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&event));
    xcb_flush(c);
    return true;
}

bool Ordinary(WId window)
{
    xcb_connection_t* c = Connection();
    if (!c || !window)
        return true;
    const xcb_atom_t type = Intern(c, "_NET_WM_WINDOW_TYPE");
    const xcb_atom_t dock = Intern(c, "_NET_WM_WINDOW_TYPE_DOCK");
    const xcb_atom_t desktop = Intern(c, "_NET_WM_WINDOW_TYPE_DESKTOP");
    if (type == XCB_NONE)
        return true;
    bool ordinary = true;
    auto* reply =
        xcb_get_property_reply(c, xcb_get_property(c, 0, xcb_window_t(window), type, XCB_ATOM_ATOM, 0, 16), nullptr);
    if (reply && reply->type == XCB_ATOM_ATOM && reply->format == 32) {
        const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply));
        const int n = xcb_get_property_value_length(reply) / 4;
        ordinary = std::none_of(atoms, atoms + n, [&](xcb_atom_t a) { return a == dock || a == desktop; });
    }
    std::free(reply);
    return ordinary;
}

} // namespace vz::SystemStacking
