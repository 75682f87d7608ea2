#include "platform/stacking/stacking.h"

#include <QAbstractNativeEventFilter>
#include <QByteArray>
#include <QGuiApplication>

#include <xcb/xcb.h>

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

// Hands the window manager's restacking (a change of the stacking property
// on the root window) to the watcher.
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

bool Watch(std::function<void()> changed)
{
    xcb_connection_t* c = Connection();
    if (!c)
        return false;
    const xcb_window_t root = Root(c);
    const xcb_atom_t atom = StackingAtom(c);
    if (root == XCB_NONE || atom == XCB_NONE)
        return false;
    // Property changes of the root window, besides what the program
    // already takes from it (each client has its own event mask there).
    auto* attributes = xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, root), nullptr);
    if (!attributes)
        return false;
    const uint32_t mask = attributes->your_event_mask | XCB_EVENT_MASK_PROPERTY_CHANGE;
    std::free(attributes);
    xcb_change_window_attributes(c, root, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(c);
    static RootWatch* watch = nullptr; // lives as long as the program
    if (watch)
        QCoreApplication::instance()->removeNativeEventFilter(watch);
    delete watch;
    watch = new RootWatch(root, atom, std::move(changed));
    QCoreApplication::instance()->installNativeEventFilter(watch);
    return true;
}

} // namespace vz::SystemStacking
