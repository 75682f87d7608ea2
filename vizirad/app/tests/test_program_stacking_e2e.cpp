// The program's boxes on a real desktop: an X server (Xvfb) with a window
// manager (openbox). Every kind of box the operator must answer (a question,
// a warning, the table editor's own box, a view's own box, the progress form
// of a long read) must be on screen whole and over each window of the
// program that stays on top, when it opens and after the operator clicks
// that window; and it must take the operator's click on its button.
//
// The order is read from the X server (the window manager's
// "_NET_CLIENT_LIST_STACKING", and the frames on the screen for the share
// of a box's pixels no other window hides), the clicks are the server's own
// input events (XTest): nothing here asks the program where its windows are
// stacked.
//
// Each case starts its own X server and window manager and runs itself
// again as a child on that display with the xcb platform; the child makes
// the program and judges it.
#include "vizirad/app/tests/program_harness.h"

#include "testsupport/marked_processes.h"
#include "testsupport/started_programs.h"
#include "testsupport/xvfb_display.h"
#include "vizirad/core/context.h"
#include "vizirad/core/core_services.h"
#include "vizirad/core/port_window.h"
#include "vizirad/core/window_stack.h"
#include "vizirad/main/about_box.h"
#include "platform/grid/grid_model.h"
#include "platform/presence/presence.h"
#include "vizirad/main/archive_chart.h"
#include "vizirad/main/cloud_export.h"
#include "vizirad/main/journal.h"
#include "vizirad/main/main_window.h"
#include "vizirad/main/mail_exchange.h"
#include "vizirad/main/new_controller.h"
#include "vizirad/main/set_grid.h"
#include "vizirad/main/top_message.h"
#include "vizirad/main/startup.h"
#include "vizirad/pcctl/pcctl_port_status.h"
#include "vizirad/views/climate/climview_forms.h"

#include <QComboBox>
#include <QDockWidget>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QRegion>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>
#include <QTest>
#include <QWindow>
#include <QTimer>

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <optional>

namespace vz {
namespace {

constexpr char kChildMark[] = "VZ_STACKING_CHILD";

bool InChild() { return qEnvironmentVariableIsSet(kChildMark); }

// ---- The X server as the operator's screen ----

class XScreen {
public:
    XScreen()
    {
        c_ = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(c_))
            return;
        root_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
        stacking_ = Atom("_NET_CLIENT_LIST_STACKING");
    }
    ~XScreen() { xcb_disconnect(c_); }
    XScreen(const XScreen&) = delete;
    XScreen& operator=(const XScreen&) = delete;

    bool Ok() const { return !xcb_connection_has_error(c_) && root_ != XCB_NONE; }

    // The window manager's clients, bottom first.
    std::vector<xcb_window_t> Clients()
    {
        std::vector<xcb_window_t> out;
        auto* r = xcb_get_property_reply(c_, xcb_get_property(c_, 0, root_, stacking_, XCB_ATOM_WINDOW, 0, 4096),
                                         nullptr);
        if (r && r->type == XCB_ATOM_WINDOW && r->format == 32) {
            const auto* ids = static_cast<const xcb_window_t*>(xcb_get_property_value(r));
            out.assign(ids, ids + xcb_get_property_value_length(r) / 4);
        }
        std::free(r);
        return out;
    }

    // The window's place in the clients' stacking order (-1: not there).
    int Place(xcb_window_t w)
    {
        const auto clients = Clients();
        const auto at = std::find(clients.begin(), clients.end(), w);
        return at == clients.end() ? -1 : int(at - clients.begin());
    }

    // The window's area on the screen (root coordinates).
    QRect Rect(xcb_window_t w)
    {
        auto* g = xcb_get_geometry_reply(c_, xcb_get_geometry(c_, w), nullptr);
        auto* t = xcb_translate_coordinates_reply(c_, xcb_translate_coordinates(c_, w, root_, 0, 0), nullptr);
        QRect r;
        if (g && t)
            r = QRect(t->dst_x, t->dst_y, g->width, g->height);
        std::free(g);
        std::free(t);
        return r;
    }

    // The share of the window's pixels that are on the screen: inside it
    // and hidden by no mapped frame the server keeps above the window's own.
    double Shown(xcb_window_t w)
    {
        const QRect area = Rect(w);
        if (area.isEmpty() || !Viewable(w))
            return 0;
        const xcb_window_t frame = TopAncestor(w);
        QRegion shown = QRegion(area) & QRegion(ScreenRect());
        auto* tree = xcb_query_tree_reply(c_, xcb_query_tree(c_, root_), nullptr);
        if (!tree)
            return 0;
        const xcb_window_t* children = xcb_query_tree_children(tree);
        const int n = xcb_query_tree_children_length(tree);
        bool above = false;
        for (int i = 0; i < n; ++i) {
            if (children[i] == frame) {
                above = true;
                continue;
            }
            if (above && Viewable(children[i]))
                shown -= Rect(children[i]);
        }
        std::free(tree);
        qint64 pixels = 0;
        for (const QRect& r : shown)
            pixels += qint64(r.width()) * r.height();
        return double(pixels) / (double(area.width()) * area.height());
    }

    // The share of the window's pixels inside the screen (a window larger
    // than the screen shows at most that much).
    double OnScreen(xcb_window_t w)
    {
        const QRect area = Rect(w);
        if (area.isEmpty())
            return 0;
        const QRect inside = area & ScreenRect();
        return double(qint64(inside.width()) * inside.height()) / (double(area.width()) * area.height());
    }

    // The frame the window manager put the window in (the window itself
    // when it has none).
    QRect FrameRect(xcb_window_t w) { return Rect(TopAncestor(w)); }

    // Whether the window is the one on the screen at (x, y): no mapped
    // frame over its own holds that point.
    bool OnTopAt(xcb_window_t w, QPoint at)
    {
        auto* tree = xcb_query_tree_reply(c_, xcb_query_tree(c_, root_), nullptr);
        if (!tree)
            return false;
        const xcb_window_t* children = xcb_query_tree_children(tree);
        xcb_window_t top = XCB_NONE;
        for (int i = xcb_query_tree_children_length(tree) - 1; i >= 0 && top == XCB_NONE; --i)
            if (Viewable(children[i]) && Rect(children[i]).contains(at))
                top = children[i];
        std::free(tree);
        return top != XCB_NONE && top == TopAncestor(w);
    }

    // The pointer moved to (x, y) of the screen.
    void Move(QPoint at)
    {
        xcb_test_fake_input(c_, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root_, int16_t(at.x()), int16_t(at.y()), 0);
        std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr)); // the server has it
    }

    // A click of the first button at (x, y) of the screen.
    void Click(QPoint at)
    {
        xcb_test_fake_input(c_, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root_, int16_t(at.x()), int16_t(at.y()), 0);
        xcb_test_fake_input(c_, XCB_BUTTON_PRESS, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_test_fake_input(c_, XCB_BUTTON_RELEASE, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr)); // the server has them
    }

    // The windows on the screen, top first: frame, title and area (for the
    // failures).
    QString Describe()
    {
        QStringList lines;
        auto* tree = xcb_query_tree_reply(c_, xcb_query_tree(c_, root_), nullptr);
        if (!tree)
            return {};
        const xcb_window_t* children = xcb_query_tree_children(tree);
        for (int i = xcb_query_tree_children_length(tree) - 1; i >= 0; --i) {
            if (!Viewable(children[i]))
                continue;
            const QRect r = Rect(children[i]);
            lines << QStringLiteral("  %1 \"%2\" %3,%4 %5x%6")
                         .arg(children[i], 0, 16)
                         .arg(TitleUnder(children[i]))
                         .arg(r.x())
                         .arg(r.y())
                         .arg(r.width())
                         .arg(r.height());
        }
        std::free(tree);
        return lines.join(QLatin1Char('\n'));
    }

    QString Info(xcb_window_t w)
    {
        const QRect r = Rect(w);
        return QStringLiteral("%1,%2 %3x%4 viewable %5 frame %6")
            .arg(r.x())
            .arg(r.y())
            .arg(r.width())
            .arg(r.height())
            .arg(Viewable(w))
            .arg(TopAncestor(w), 0, 16);
    }

    // What a task bar or pager asks of the window manager, as the operator
    // does through them: a client message to the root window.
    void Ask(xcb_window_t w, const char* type, std::array<uint32_t, 5> data)
    {
        xcb_client_message_event_t e{};
        e.response_type = XCB_CLIENT_MESSAGE;
        e.format = 32;
        e.window = w;
        e.type = Atom(type);
        std::copy(data.begin(), data.end(), e.data.data32);
        xcb_send_event(c_, 0, root_, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char*>(&e));
        std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr)); // the server has it
    }
    static constexpr uint32_t kPager = 2; // the request's source: a pager or task bar
    void Minimise(xcb_window_t w) { Ask(w, "WM_CHANGE_STATE", {3 /* IconicState */, 0, 0, 0, 0}); }
    void Activate(xcb_window_t w) { Ask(w, "_NET_ACTIVE_WINDOW", {kPager, XCB_CURRENT_TIME, 0, 0, 0}); }
    void Unmaximise(xcb_window_t w)
    {
        Ask(w, "_NET_WM_STATE",
            {0 /* remove */, Atom("_NET_WM_STATE_MAXIMIZED_VERT"), Atom("_NET_WM_STATE_MAXIMIZED_HORZ"), kPager, 0});
    }
    void Close(xcb_window_t w) { Ask(w, "_NET_CLOSE_WINDOW", {XCB_CURRENT_TIME, kPager, 0, 0, 0}); }
    // Stay on top, as the operator asks through the window's menu.
    void KeepAbove(xcb_window_t w) { Ask(w, "_NET_WM_STATE", {1 /* add */, Atom("_NET_WM_STATE_ABOVE"), 0, kPager, 0}); }
    // The frame's top left to `at`, the window's own size `size` (as a
    // pager asks; the window manager holds it to the window's steps).
    void MoveResize(xcb_window_t w, QPoint at, QSize size)
    {
        constexpr uint32_t kNorthWest = 1, kAll = (1u << 8) | (1u << 9) | (1u << 10) | (1u << 11), kSource = 2u << 12;
        Ask(w, "_NET_MOVERESIZE_WINDOW",
            {kNorthWest | kAll | kSource, uint32_t(at.x()), uint32_t(at.y()), uint32_t(size.width()), uint32_t(size.height())});
    }

    // The least size of its steps (a terminal's whole characters) at which
    // the window is at least `size`, as its WM_NORMAL_HINTS give them.
    QSize SizeCovering(xcb_window_t w, QSize size)
    {
        QSize base(0, 0), step(1, 1);
        auto* r = xcb_get_property_reply(
            c_, xcb_get_property(c_, 0, w, XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS, 0, 18), nullptr);
        if (r && r->format == 32 && xcb_get_property_value_length(r) >= 18 * 4) {
            const auto* hints = static_cast<const uint32_t*>(xcb_get_property_value(r));
            constexpr uint32_t kMinSize = 16, kResizeInc = 64, kBaseSize = 256;
            if (hints[0] & kBaseSize)
                base = QSize(int(hints[15]), int(hints[16]));
            else if (hints[0] & kMinSize)
                base = QSize(int(hints[5]), int(hints[6]));
            if (hints[0] & kResizeInc)
                step = QSize(std::max(1, int(hints[9])), std::max(1, int(hints[10])));
        }
        std::free(r);
        const auto cover = [](int want, int from, int by) {
            return want <= from ? from : from + (want - from + by - 1) / by * by;
        };
        return QSize(cover(size.width(), base.width(), step.width()), cover(size.height(), base.height(), step.height()));
    }
    void ToDesktop(xcb_window_t w, uint32_t desktop) { Ask(w, "_NET_WM_DESKTOP", {desktop, kPager, 0, 0, 0}); }
    void GoToDesktop(uint32_t desktop) { Ask(root_, "_NET_CURRENT_DESKTOP", {desktop, XCB_CURRENT_TIME, 0, 0, 0}); }

    // The desktop the operator is on, and the one a window is on
    // (kEveryDesktop: all; -1: none said).
    static constexpr qint64 kEveryDesktop = 0xFFFFFFFF;
    qint64 CurrentDesktop() { return Cardinal(root_, "_NET_CURRENT_DESKTOP"); }
    qint64 DesktopOf(xcb_window_t w) { return Cardinal(w, "_NET_WM_DESKTOP"); }

    // The window the window manager is told this one belongs to (XCB_NONE:
    // none).
    xcb_window_t TransientFor(xcb_window_t w)
    {
        auto* r = xcb_get_property_reply(c_, xcb_get_property(c_, 0, w, XCB_ATOM_WM_TRANSIENT_FOR, XCB_ATOM_WINDOW, 0, 1),
                                         nullptr);
        xcb_window_t owner = XCB_NONE;
        if (r && r->type == XCB_ATOM_WINDOW && xcb_get_property_value_length(r) >= 4)
            owner = *static_cast<const xcb_window_t*>(xcb_get_property_value(r));
        std::free(r);
        return owner;
    }

    // A press and release of a key (an X key code) where the keyboard's
    // input goes, with a modifier key (its code; 0: none) held.
    void Key(uint8_t code, uint8_t modifier = 0)
    {
        if (modifier)
            xcb_test_fake_input(c_, XCB_KEY_PRESS, modifier, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_test_fake_input(c_, XCB_KEY_PRESS, code, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_test_fake_input(c_, XCB_KEY_RELEASE, code, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        if (modifier)
            xcb_test_fake_input(c_, XCB_KEY_RELEASE, modifier, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr)); // the server has them
    }
    static constexpr uint8_t kEscape = 9; // the server's key code of Esc
    static constexpr uint8_t kAlt = 64;   // of the left Alt
    static constexpr uint8_t kF4 = 70;    // of F4 (with Alt the window manager's close)
    static constexpr uint8_t kDigit1 = 10; // of "1"; "2" to "9" follow

    // Whether the window is on the screen at all (not minimised, not on
    // another desktop).
    bool Mapped(xcb_window_t w) { return Viewable(w) && Viewable(TopAncestor(w)); }

    // Whether the keyboard's input goes to the window (or a window inside
    // the frame the window manager put it in).
    bool HasFocus(xcb_window_t w)
    {
        auto* r = xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr);
        const xcb_window_t focus = r ? r->focus : XCB_NONE;
        std::free(r);
        return focus != XCB_NONE && focus > XCB_INPUT_FOCUS_POINTER_ROOT && TopAncestor(focus) == TopAncestor(w);
    }

    // The caption the server shows for the window.
    QString Title(xcb_window_t w) { return TitleUnder(w); }

    // The window manager's client of that title (XCB_NONE: none).
    xcb_window_t ClientTitled(const QString& title)
    {
        for (const xcb_window_t w : Clients())
            if (TitleUnder(w) == title)
                return w;
        return XCB_NONE;
    }

    // A window of another program (a client of the server apart from the
    // program's), titled and mapped where `area` says; with `onTop`, one
    // that stays on top.
    xcb_window_t OpenOtherProgram(const QRect& area, const QString& title, bool onTop = false)
    {
        const xcb_window_t w = xcb_generate_id(c_);
        const xcb_screen_t* s = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
        const uint32_t values[] = {s->white_pixel};
        xcb_create_window(c_, XCB_COPY_FROM_PARENT, w, root_, int16_t(area.x()), int16_t(area.y()),
                          uint16_t(area.width()), uint16_t(area.height()), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                          s->root_visual, XCB_CW_BACK_PIXEL, values);
        const QByteArray name = title.toUtf8();
        xcb_change_property(c_, XCB_PROP_MODE_REPLACE, w, Atom("_NET_WM_NAME"), Atom("UTF8_STRING"), 8,
                            uint32_t(name.size()), name.constData());
        // WM_NORMAL_HINTS: the place and size the user gave.
        std::array<uint32_t, 18> hints{};
        hints[0] = 1 | 2; // USPosition | USSize
        hints[1] = uint32_t(area.x());
        hints[2] = uint32_t(area.y());
        hints[3] = uint32_t(area.width());
        hints[4] = uint32_t(area.height());
        xcb_change_property(c_, XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS, 32,
                            uint32_t(hints.size()), hints.data());
        if (onTop) {
            const xcb_atom_t above = Atom("_NET_WM_STATE_ABOVE");
            xcb_change_property(c_, XCB_PROP_MODE_REPLACE, w, Atom("_NET_WM_STATE"), XCB_ATOM_ATOM, 32, 1, &above);
        }
        xcb_map_window(c_, w);
        std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr)); // the server has it
        return w;
    }

    // The window manager's states of the window ("_NET_WM_STATE_ABOVE"...).
    QStringList States(xcb_window_t w)
    {
        QStringList names;
        auto* r = xcb_get_property_reply(c_, xcb_get_property(c_, 0, w, Atom("_NET_WM_STATE"), XCB_ATOM_ATOM, 0, 64),
                                         nullptr);
        if (r && r->type == XCB_ATOM_ATOM && r->format == 32) {
            const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(r));
            for (int i = 0; i < xcb_get_property_value_length(r) / 4; ++i) {
                auto* n = xcb_get_atom_name_reply(c_, xcb_get_atom_name(c_, atoms[i]), nullptr);
                if (n)
                    names << QString::fromLatin1(xcb_get_atom_name_name(n), xcb_get_atom_name_name_length(n));
                std::free(n);
            }
        }
        std::free(r);
        return names;
    }

    // Whether a window manager runs (it names itself on the root window).
    bool Managed() { return !Clients().empty() || PropertyOf(root_, "_NET_SUPPORTING_WM_CHECK"); }

private:
    xcb_atom_t Atom(const char* name)
    {
        auto* r = xcb_intern_atom_reply(c_, xcb_intern_atom(c_, 0, uint16_t(std::strlen(name)), name), nullptr);
        const xcb_atom_t a = r ? r->atom : XCB_NONE;
        std::free(r);
        return a;
    }
    qint64 Cardinal(xcb_window_t w, const char* name)
    {
        auto* r = xcb_get_property_reply(c_, xcb_get_property(c_, 0, w, Atom(name), XCB_ATOM_CARDINAL, 0, 1), nullptr);
        qint64 value = -1;
        if (r && r->type == XCB_ATOM_CARDINAL && r->format == 32 && xcb_get_property_value_length(r) >= 4)
            value = *static_cast<const uint32_t*>(xcb_get_property_value(r));
        std::free(r);
        return value;
    }
    bool PropertyOf(xcb_window_t w, const char* name)
    {
        auto* r = xcb_get_property_reply(c_, xcb_get_property(c_, 0, w, Atom(name), XCB_GET_PROPERTY_TYPE_ANY, 0, 1),
                                         nullptr);
        const bool has = r && r->type != XCB_NONE;
        std::free(r);
        return has;
    }
    // The title of the window or of the first child that has one.
    QString TitleUnder(xcb_window_t w, int depth = 0)
    {
        auto* r = xcb_get_property_reply(c_, xcb_get_property(c_, 0, w, Atom("_NET_WM_NAME"), XCB_GET_PROPERTY_TYPE_ANY, 0, 256),
                                         nullptr);
        QString title;
        if (r && r->type != XCB_NONE)
            title = QString::fromUtf8(static_cast<const char*>(xcb_get_property_value(r)), xcb_get_property_value_length(r));
        std::free(r);
        if (!title.isEmpty() || depth > 2)
            return title;
        auto* tree = xcb_query_tree_reply(c_, xcb_query_tree(c_, w), nullptr);
        if (!tree)
            return title;
        const xcb_window_t* children = xcb_query_tree_children(tree);
        for (int i = 0; i < xcb_query_tree_children_length(tree) && title.isEmpty(); ++i)
            title = TitleUnder(children[i], depth + 1);
        std::free(tree);
        return title;
    }
    bool Viewable(xcb_window_t w)
    {
        auto* a = xcb_get_window_attributes_reply(c_, xcb_get_window_attributes(c_, w), nullptr);
        const bool v = a && a->map_state == XCB_MAP_STATE_VIEWABLE && a->_class == XCB_WINDOW_CLASS_INPUT_OUTPUT;
        std::free(a);
        return v;
    }
    xcb_window_t TopAncestor(xcb_window_t w)
    {
        for (;;) {
            auto* tree = xcb_query_tree_reply(c_, xcb_query_tree(c_, w), nullptr);
            if (!tree)
                return w;
            const xcb_window_t parent = tree->parent;
            std::free(tree);
            if (parent == root_ || parent == XCB_NONE)
                return w;
            w = parent;
        }
    }
    QRect ScreenRect()
    {
        const xcb_screen_t* s = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
        return QRect(0, 0, s->width_in_pixels, s->height_in_pixels);
    }

    xcb_connection_t* c_ = nullptr;
    xcb_window_t root_ = XCB_NONE;
    xcb_atom_t stacking_ = XCB_NONE;
};

// ---- The run on a display of the case's own ----

// Starts an X server (its screen `screenSize`) and openbox and runs the
// current case again on them; the child's result is the case's.
void RunOnOwnDisplay(QSize screenSize = QSize(800, 600))
{
    const QString openbox = QStandardPaths::findExecutable(QStringLiteral("openbox"));
    testsupport::XvfbDisplay display;
    if (!display.Installed() || openbox.isEmpty())
        GTEST_SKIP() << "no Xvfb or openbox";
    ASSERT_TRUE(display.Start(screenSize.width(), screenSize.height()));
    ASSERT_FALSE(display.Name().isEmpty()) << "Xvfb gave no display";
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(display.Name()));
    testsupport::StartedPrograms programs;
    QProcess& manager = programs.Add(QStringLiteral("openbox"));
    manager.setProcessEnvironment(env);
    manager.start(openbox, {QStringLiteral("--sm-disable")});
    ASSERT_TRUE(manager.waitForStarted());
    {
        const testsupport::EnvGuard displayName("DISPLAY", display.Name());
        XScreen screen;
        ASSERT_TRUE(screen.Ok());
        ASSERT_TRUE(testsupport::WaitUntil([&] { return screen.Managed(); })) << "openbox did not start";
    }

    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    const QString name = QString::fromLatin1(info->test_suite_name()) + QLatin1Char('.') + QString::fromLatin1(info->name());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QLatin1String(kChildMark), QStringLiteral("1"));
    testsupport::StartedPrograms::GiveTheCaseTo(env);
    QProcess& child = programs.Add(QStringLiteral("the case on the display"));
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=") + name});
    ASSERT_TRUE(child.waitForStarted());
    const bool ended = programs.WaitForChildCase(child);
    const std::string out = programs.Output(child).toStdString();
    EXPECT_TRUE(ended) << "the run on the display did not end";
    programs.End();
    display.Stop();
    ASSERT_TRUE(ended);
    EXPECT_EQ(child.exitCode(), 0);
    EXPECT_NE(out.find("[  PASSED  ] 1 test"), std::string::npos);
}

// ---- The cases ----

// A row's name, kept for the whole run: gtest holds the rows' names by
// pointer.
const char* KeptName(std::string name)
{
    static std::deque<std::string> names; // grows without moving the names
    names.push_back(std::move(name));
    return names.back().c_str();
}

// The gtest name of a row: its own name.
struct RowName {
    template <class Row>
    std::string operator()(const ::testing::TestParamInfo<Row>& info) const
    {
        return info.param.name;
    }
};

// A window of the program that stays on top.
struct OnTop {
    const char* name;
    std::function<QWidget*(ViziradProgram&, ctlsim::Controller&)> show;
};
void PrintTo(const OnTop& top, std::ostream* os) { *os << top.name; }

// Another program the operator has beside this one: a clock that takes no
// keyboard, or a terminal that takes it.
enum class Other {
    Clock,    // xclock
    Terminal, // xterm
};

// The rows' names of the other programs.
constexpr std::pair<Other, const char*> kOthers[] = {{Other::Clock, "Clock"}, {Other::Terminal, "Terminal"}};
std::string OtherName(Other o)
{
    for (const auto& [other, name] : kOthers)
        if (other == o)
            return name;
    return {};
}
void PrintTo(Other o, std::ostream* os) { *os << OtherName(o); }

class StackingRun : public testsupport::ProgramRun {
protected:
    QString topName; // the window on top, in the faults
    ctlsim::Controller* ctl = nullptr;
    TFPicCtr* view = nullptr;
    std::unique_ptr<XScreen> screen;
    QStringList faults;
    uint8_t climateType = 0; // the controller a start lists: this climate type, else a plain one
    testsupport::StartedPrograms others; // the other programs the case started
    xcb_window_t other = XCB_NONE;       // the other program's window

    static bool OwnWindow(xcb_window_t w)
    {
        for (QWindow* handle : QGuiApplication::topLevelWindows())
            if (handle->handle() && handle->winId() == w)
                return true;
        return false;
    }

    // Starts the other program and waits for its window (`other`): its
    // frame over the whole of `area`, from `area`'s top left (a terminal's
    // size in whole characters); with `onTop`, staying on top as the window
    // manager keeps it. Skips the case where the program is not installed.
    void StartOther(Other kind, const QRect& area, bool onTop = false)
    {
        const QString name = kind == Other::Clock ? QStringLiteral("xclock") : QStringLiteral("xterm");
        const QString program = QStandardPaths::findExecutable(name);
        if (program.isEmpty())
            GTEST_SKIP() << "no " << name.toStdString() << " (scripts/install-deps.sh installs it)";
        const std::vector<xcb_window_t> before = screen->Clients();
        // A clock's size is in pixels, a terminal's in characters: made as
        // large as `area` once it is there.
        const QString size = kind == Other::Clock ? QStringLiteral("%1x%2").arg(area.width()).arg(area.height())
                                                  : QStringLiteral("30x10");
        others.Start(name, program,
                     {QStringLiteral("-geometry"), size + QStringLiteral("+%1+%2").arg(area.x()).arg(area.y())});
        ASSERT_TRUE(testsupport::WaitLong([&] {
            for (const xcb_window_t w : screen->Clients())
                if (std::find(before.begin(), before.end(), w) == before.end() && !OwnWindow(w) && screen->Mapped(w)) {
                    other = w;
                    return true;
                }
            return false;
        })) << "the other program's window did not come\n" << screen->Describe().toStdString();
        // A terminal takes the keyboard as it comes: the operator works in
        // it before he turns back to the program.
        if (kind == Other::Terminal) {
            ASSERT_TRUE(testsupport::WaitUntil([&] { return screen->HasFocus(other); }, testsupport::CaseShareMs(8)))
                << "the terminal did not take the keyboard\n" << screen->Describe().toStdString();
        }
        if (onTop) {
            screen->KeepAbove(other);
            ASSERT_TRUE(testsupport::WaitUntil(
                [&] { return screen->States(other).contains(QStringLiteral("_NET_WM_STATE_ABOVE")); },
                testsupport::CaseShareMs(8)))
                << "the window manager does not keep the other program on top: "
                << screen->States(other).join(QLatin1Char(' ')).toStdString();
        }
        const QSize covering = screen->SizeCovering(other, area.size());
        screen->MoveResize(other, area.topLeft(), covering);
        ASSERT_TRUE(testsupport::WaitUntil([&] { return screen->FrameRect(other).contains(area); },
                                           testsupport::CaseShareMs(8)))
            << "the other program's window is not where it was asked: " << screen->Info(other).toStdString() << "\n"
            << screen->Describe().toStdString();
    }

    // `top` names the window on top in the faults.
    void StartProgram(const QString& top = {})
    {
        if (!top.isEmpty())
            topName = top;
        screen = std::make_unique<XScreen>();
        ASSERT_TRUE(screen->Ok());
        ctl = climateType ? AddClimate(climateType, 1, QStringLiteral("Климат"), ClimateState::ClockRight)
                          : AddController('E', 1, "Sim");
        ASSERT_TRUE(ctl);
        Start();
        view = View(0);
        ASSERT_TRUE(view);
        ASSERT_TRUE(testsupport::WaitLong([&] { return view->Blocks[0]->IsValid(); })) << "never polled";
        // The main window and the window on top over most of the screen,
        // where every box opens.
        Main().setGeometry(10, 30, 760, 540);
        ASSERT_TRUE(testsupport::WaitUntil([&] { return screen->Shown(Main().winId()) > 0.5; }))
            << "the main window is not on screen:\n" << screen->Describe().toStdString();
    }

    // The message boxes on screen, those with `icon` when it is given.
    static std::vector<QMessageBox*> ShownBoxes(std::optional<QMessageBox::Icon> icon = std::nullopt)
    {
        std::vector<QMessageBox*> shown;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible() && (!icon || box->icon() == *icon))
                shown.push_back(box);
        return shown;
    }

    // The box is on screen whole and over `top` (when `top` is on screen).
    bool Over(const QPointer<QWidget>& box, QWidget* top)
    {
        if (!box || !box->isVisible() || screen->Shown(box->winId()) < 0.99)
            return false;
        const int topPlace = top->isVisible() ? screen->Place(top->winId()) : -1;
        return screen->Place(box->winId()) > topPlace;
    }

    // Waits until `now` holds and goes on holding a while (the window
    // manager may still be restacking); as long as a share of the case's
    // limit, which the machine's load sets.
    static bool Holds(const std::function<bool()>& now)
    {
        QElapsedTimer since;
        bool held = false;
        return testsupport::WaitUntil(
            [&] {
                if (!now()) {
                    held = false;
                    return false;
                }
                if (!held) {
                    held = true;
                    since.start();
                }
                return since.elapsed() > 300;
            },
            testsupport::CaseShareMs(8));
    }

    // Waits until the box stands over `top` and stays there a while.
    bool StaysOver(const QPointer<QWidget>& box, QWidget* top)
    {
        return Holds([&] { return Over(box, top); });
    }

    // Raises `text` as a warning the program gives by itself while `under`
    // is up: the one warning on screen, which must stay over `under` (a
    // fault said otherwise). Null when it is not the one warning shown.
    QPointer<QMessageBox> WarnOver(QWidget* under, const QString& text, const QString& what)
    {
        Services().Warning(text);
        const auto shown = ShownBoxes(QMessageBox::Warning);
        if (shown.size() != 1) {
            faults << QStringLiteral("%1 warning boxes").arg(shown.size());
            return nullptr;
        }
        const QPointer<QMessageBox> warning(shown.front());
        if (!StaysOver(QPointer<QWidget>(warning.data()), under))
            faults << QStringLiteral("the warning is not over the %1\n").arg(what) + screen->Describe();
        return warning;
    }

    // A point of `top` on screen that `box` does not cover: on its title
    // bar where it has one (a click there raises the window and presses no
    // control), else inside it.
    std::optional<QPoint> FreePoint(QWidget* top, QWidget* box)
    {
        // One view of the window and its frame: the window manager may move
        // or resize one between the two reads (a point taken from the
        // window's old size may land on the new frame's buttons).
        QRect client, frame;
        testsupport::WaitUntil(
            [&] {
                client = screen->Rect(top->winId());
                frame = screen->FrameRect(top->winId());
                return frame.contains(client) && screen->Rect(top->winId()) == client;
            },
            3000);
        const QRect b = box ? box->frameGeometry().adjusted(-4, -4, 4, 4) : QRect();
        const QRect screenRect(0, 0, 800, 600);
        // Where the operator sees the window first (another window of the
        // program may lie over part of it); else where it is.
        for (const bool seen : {true, false}) {
            const auto free = [&](int x, int y) {
                return !b.contains(x, y) && screenRect.contains(x, y)
                       && (!seen || screen->OnTopAt(top->winId(), QPoint(x, y)));
            };
            if (client.top() - frame.top() >= 8) {
                // On the title, clear of the buttons at its ends.
                const int y = (frame.top() + client.top()) / 2;
                for (int x = std::min(client.center().x(), frame.right() - 90); x > client.left() + 30; x -= 10)
                    if (free(x, y))
                        return QPoint(x, y);
            }
            for (int y = client.top() + 8; y < client.bottom() - 8; y += 10)
                for (int x = client.left() + 8; x < client.right() - 8; x += 10)
                    if (free(x, y))
                        return QPoint(x, y);
        }
        return std::nullopt;
    }

    void ClickOn(QWidget* top, QWidget* box)
    {
        if (!top->isVisible())
            return;
        if (const auto at = FreePoint(top, box))
            screen->Click(*at);
    }

    // Judges a shown box over `top`: on screen when shown, and after a
    // click on `top`; then the operator presses `answer` on it (the box
    // goes).
    void Judge(const QString& kind, QWidget* shown, QWidget* top, QAbstractButton* answer)
    {
        const QPointer<QWidget> box(shown);
        QString where = kind + QStringLiteral(" over ") + topName;
        if (box)
            where += QStringLiteral(" (window %1, \"%2\", %3)")
                         .arg(box->winId(), 0, 16)
                         .arg(box->windowTitle())
                         .arg(screen->Info(box->winId()));
        const auto share = [&] { return box ? qRound(100 * screen->Shown(box->winId())) : 0; };
        if (!StaysOver(box, top))
            faults << where + QStringLiteral(": not on screen over it when shown (%1 % of its pixels)\n").arg(share())
                          + screen->Describe();
        ClickOn(top, box);
        if (!StaysOver(box, top))
            faults << where + QStringLiteral(": not on screen over it after a click on it (%1 % of its pixels)\n")
                                  .arg(share())
                          + screen->Describe();
        if (!answer || !box)
            return;
        const QPointer<QAbstractButton> button(answer);
        screen->Click(answer->mapToGlobal(answer->rect().center()));
        if (!testsupport::WaitUntil([&] { return !box || !box->isVisible(); }, 8000)) {
            faults << where + QStringLiteral(": its button took no click");
            if (button)
                button->click();
        }
    }

    // A box opened by `open` (which may wait in the box's own loop): judged
    // from inside its loop, found as the newest visible message box.
    void JudgeBox(const QString& kind, QWidget* top, const std::function<void()>& open,
                  QMessageBox::ButtonRole role)
    {
        // The window on top is the active one when the box comes.
        ClickOn(top, nullptr);
        bool judged = false;
        QTimer find;
        QObject::connect(&find, &QTimer::timeout, [&] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                auto* box = qobject_cast<QMessageBox*>(w);
                if (!box || !box->isVisible() || judged)
                    continue;
                judged = true;
                find.stop();
                QAbstractButton* answer = nullptr;
                for (QAbstractButton* b : box->buttons())
                    if (box->buttonRole(b) == role)
                        answer = b;
                Judge(kind, box, top, answer);
                return;
            }
        });
        find.start(10);
        open();
        if (!testsupport::WaitUntil([&] { return judged; }, 10000))
            faults << kind + QStringLiteral(": no box came");
        find.stop();
    }

    // "Закрыть контроллер ...?" asked: `judge` runs inside the question's
    // loop once it is up. False when no question came.
    bool WhileClosingAsks(const std::function<void(QMessageBox& question)>& judge)
    {
        bool asked = false;
        QTimer find;
        QObject::connect(&find, &QTimer::timeout, [&] {
            auto* question = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (asked || !question)
                return;
            asked = true;
            find.stop();
            judge(*question);
        });
        find.start(10);
        Main().aCloseCtr->trigger();
        find.stop();
        return asked;
    }
};

class ProgramStacking : public StackingRun, public ::testing::WithParamInterface<OnTop> {};

TEST_P(ProgramStacking, EveryBoxStandsOverTheWindowOnTopAndTakesItsClick)
{
    if (!InChild())
        return RunOnOwnDisplay();
    StartProgram(QLatin1String(GetParam().name));
    QWidget* top = GetParam().show(*program, *ctl);
    ASSERT_TRUE(top);
    // Over the middle of the screen, where the boxes open.
    top->resize(700, 460);
    top->move(QPoint(400, 300) - QPoint(top->width() / 2, top->height() / 2));
    ASSERT_TRUE(testsupport::WaitUntil([&] { return screen->Place(top->winId()) >= 0; }))
        << "the window on top is not on screen";

    // "Действия → Закрыть контроллер": the program's question.
    const int views = Main().ViewCount();
    JudgeBox(QStringLiteral("the question"), top, [&] { Main().aCloseCtr->trigger(); }, QMessageBox::NoRole);
    EXPECT_EQ(Main().ViewCount(), views) << "the question's No closed the controller";
    // A warning that waits for nobody.
    JudgeBox(QStringLiteral("a warning"), top, [] { Services().Warning(QStringLiteral("Предупреждение")); },
             QMessageBox::AcceptRole);
    // The table editor's error, and its Yes/No question.
    JudgeBox(QStringLiteral("the table editor's box"), top,
             [] { SetGridPrompts().Error(QStringLiteral("Неверный формат данных. Следует исправить")); },
             QMessageBox::AcceptRole);
    static const char questionKey = 0;
    JudgeBox(QStringLiteral("the table editor's question"), top,
             [] { SetGridPrompts().AskYesNo(&questionKey, QStringLiteral("Записать в контроллер?"), {}); },
             QMessageBox::NoRole);
    // The archive charts' own box.
    JudgeBox(QStringLiteral("the archive charts' box"), top,
             [&] { program->ArchiveCharts()->Hooks.warning(QStringLiteral("Эта таблица на графике не строится")); },
             QMessageBox::AcceptRole);

    // The progress form of a long read of the archive charts, and its
    // "Отменить".
    TFGridGraf* charts = program->ArchiveCharts();
    charts->SetDaySum(3000);
    TTopMesForm& form = TopMesForm();
    bool judged = false;
    QTimer during;
    QObject::connect(&during, &QTimer::timeout, [&] {
        if (judged || !form.Stepping() || !form.isVisible())
            return;
        judged = true;
        during.stop();
        Judge(QStringLiteral("the progress form"), &form, top, nullptr);
        QPushButton* cancel = form.BitBtn1;
        screen->Click(cancel->mapToGlobal(cancel->rect().center()));
        if (!testsupport::WaitUntil([&] { return form.Cancelled; }, 8000)) {
            faults << QStringLiteral("the progress form's \"Отменить\" took no click");
            form.Cancelled = true;
        }
    });
    ClickOn(top, nullptr);
    during.start(10);
    charts->AddSignal(*view->Blocks[0], 1, 1);
    during.stop();
    EXPECT_TRUE(judged) << "the read showed no progress form";
    EXPECT_TRUE(faults.isEmpty()) << faults.join(QLatin1Char('\n')).toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Windows, ProgramStacking,
    ::testing::Values(OnTop{"ArchiveCharts",
                            [](ViziradProgram& p, ctlsim::Controller&) -> QWidget* {
                                p.ArchiveCharts()->show();
                                return p.ArchiveCharts();
                            }},
                      OnTop{"LinkWindow",
                            [](ViziradProgram& p, ctlsim::Controller& c) -> QWidget* {
                                // A controller that stops answering: the link window shows.
                                c.setFault(ctlsim::Fault::Silence);
                                testsupport::WaitLong([&] { return p.Port().isVisible(); });
                                return &p.Port();
                            }},
                      OnTop{"AboutBox", [](ViziradProgram&, ctlsim::Controller&) -> QWidget* { return &ShowAboutBox(); }},
                      OnTop{"MailExchange",
                            [](ViziradProgram& p, ctlsim::Controller&) -> QWidget* {
                                p.Internet().show();
                                return &p.Internet();
                            }}),
    RowName());

// Warnings given while a modal dialog is open (each failed "Соединить" of
// the new-controller dialog) come as one box over that dialog, which the
// operator's click closes; the dialog stays.
using ProgramStackingDialog = StackingRun;

TEST_F(ProgramStackingDialog, WarningsOverTheNewControllerDialogAreOneBoxThatCloses)
{
    if (!InChild())
        return RunOnOwnDisplay();
    StartProgram(QStringLiteral("the new-controller dialog"));
    program->ArchiveCharts()->show();
    bool done = false;
    QTimer::singleShot(0, &Main(), [&] {
        QWidget* dialog = nullptr;
        if (!testsupport::WaitUntil([&] { return (dialog = QApplication::activeModalWidget()) != nullptr; }))
            return;
        const auto warnings = [] { return ShownBoxes(); };
        const QString failed = QStringLiteral("Нет связи с контроллером");
        for (int i = 0; i < 3; ++i) {
            Services().Warning(failed);
            testsupport::WaitUntil([] { return false; }, 50);
        }
        Services().Warning(QStringLiteral("Другое предупреждение"));
        const auto shown = warnings();
        EXPECT_EQ(shown.size(), 1u) << "the warnings pile up";
        if (!shown.empty()) {
            QMessageBox* box = shown.back();
            EXPECT_TRUE(box->text().contains(failed) && box->text().contains(QStringLiteral("Другое")))
                << box->text().toStdString();
            QAbstractButton* ok = box->buttons().isEmpty() ? nullptr : box->buttons().front();
            Judge(QStringLiteral("a warning"), box, dialog, ok);
        }
        EXPECT_TRUE(warnings().empty()) << "a warning is left over the dialog";
        EXPECT_TRUE(dialog->isVisible()) << "the dialog went with the warning";
        static_cast<QDialog*>(dialog)->reject();
        done = true;
    });
    Main().aNewCtr->trigger();
    EXPECT_TRUE(done) << "the new-controller dialog did not open";
    EXPECT_TRUE(faults.isEmpty()) << faults.join(QLatin1Char('\n')).toStdString();
}

// ---- The operator's next step on the windows around a box ----

// A box the operator must answer, opened over the archive charts.
enum class BoxKind { Question, Dialog, Progress };

// What the operator does to the windows around the box while it waits, as
// a task bar, a pager or a click does it.
struct Step {
    const char* name;
    BoxKind box;
    std::function<void(XScreen&, QWidget& charts, QWidget& main)> take;
};
void PrintTo(const Step& step, std::ostream* os) { *os << step.name; }

class ProgramStackingStep : public StackingRun, public ::testing::WithParamInterface<Step> {
protected:
    // The box on the screen whole, and over the archive charts where they
    // are on the screen; for a while (the window manager may still be
    // restacking).
    bool StaysInReach(const QPointer<QWidget>& box, QWidget* charts)
    {
        QElapsedTimer since;
        bool ok = false;
        return testsupport::WaitUntil(
            [&] {
                const bool now = box && box->isVisible() && screen->Shown(box->winId()) >= 0.99
                                 && (!screen->Mapped(charts->winId())
                                     || screen->Place(box->winId()) > screen->Place(charts->winId()));
                if (!now) {
                    ok = false;
                    return false;
                }
                if (!ok) {
                    ok = true;
                    since.start();
                }
                return since.elapsed() > 300;
            },
            8000);
    }
};

// A question, the new-controller dialog and the progress form of a long
// read stay on the screen, over the archive charts, and take the
// operator's click whatever he does to the windows around them; when a
// box has gone, the keyboard is back in the window he was in.
TEST_P(ProgramStackingStep, TheBoxStaysInReachAndTheKeyboardComesBack)
{
    if (!InChild())
        return RunOnOwnDisplay();
    const Step& step = GetParam();
    StartProgram(QStringLiteral("the archive charts"));
    TFGridGraf* charts = program->ArchiveCharts();
    charts->show();
    charts->resize(700, 460);
    charts->move(QPoint(400, 300) - QPoint(350, 230));
    ASSERT_TRUE(testsupport::WaitUntil([&] { return screen->Mapped(charts->winId()); }))
        << "the archive charts are not on screen";
    // The operator works in the main window when the box comes; under load
    // the window manager may still be placing the charts when he clicks, so
    // he clicks again, as an operator would.
    bool working = false;
    for (int click = 0; click < 5 && !working; ++click) {
        ClickOn(&Main(), charts);
        working = testsupport::WaitUntil([&] { return QApplication::activeWindow() == &Main(); }, 4000);
    }
    ASSERT_TRUE(working) << "the main window did not take the click";

    QPointer<QWidget> box;
    QPointer<QAbstractButton> answer;
    bool judged = false;
    const auto judge = [&] {
        judged = true;
        const QString where = QStringLiteral("after \"%1\"").arg(QString::fromLatin1(step.name));
        if (!StaysInReach(box, charts)) {
            faults << QStringLiteral("the box is not on screen over the archive charts when shown\n") + screen->Describe();
            return;
        }
        step.take(*screen, *charts, Main());
        if (!StaysInReach(box, charts))
            faults << where + QStringLiteral(": the box is not on screen over the archive charts (%1 % of its pixels)\n")
                                  .arg(box ? qRound(100 * screen->Shown(box->winId())) : 0)
                          + screen->Describe();
        if (!answer || !box)
            return;
        screen->Click(answer->mapToGlobal(answer->rect().center()));
        if (!testsupport::WaitUntil([&] { return !box || !box->isVisible() || TopMesForm().Cancelled; }, 8000)) {
            faults << where + QStringLiteral(": the box's button took no click");
            answer->click();
        }
    };
    QTimer find;
    QObject::connect(&find, &QTimer::timeout, [&] {
        if (judged)
            return;
        switch (step.box) {
        case BoxKind::Question:
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* q = qobject_cast<QMessageBox*>(w); q && q->isVisible()) {
                    box = q;
                    for (QAbstractButton* b : q->buttons())
                        if (q->buttonRole(b) == QMessageBox::NoRole)
                            answer = b;
                }
            break;
        case BoxKind::Dialog:
            if (auto* d = qobject_cast<TFNewCtr*>(QApplication::activeModalWidget())) {
                box = d;
                answer = d->BCancel;
            }
            break;
        case BoxKind::Progress:
            if (TopMesForm().Stepping() && TopMesForm().isVisible()) {
                box = &TopMesForm();
                answer = TopMesForm().BitBtn1;
            }
            break;
        }
        if (box) {
            find.stop();
            judge();
        }
    });
    find.start(10);
    switch (step.box) {
    case BoxKind::Question: {
        const int views = Main().ViewCount();
        Main().aCloseCtr->trigger();
        EXPECT_EQ(Main().ViewCount(), views) << "the question's No closed the controller";
        break;
    }
    case BoxKind::Dialog:
        Main().aNewCtr->trigger();
        break;
    case BoxKind::Progress:
        charts->SetDaySum(3000);
        charts->AddSignal(*view->Blocks[0], 1, 1);
        break;
    }
    find.stop();
    ASSERT_TRUE(judged) << "no box came";
    // The keyboard is back in the main window, where it is on the screen.
    if (step.box != BoxKind::Progress && screen->Mapped(Main().winId())
        && !testsupport::WaitUntil([&] { return screen->HasFocus(Main().winId()) && QApplication::activeWindow() == &Main(); }, 8000))
        faults << QStringLiteral("the keyboard is not back in the main window but in \"%1\"")
                      .arg(QApplication::activeWindow() ? QApplication::activeWindow()->windowTitle() : QStringLiteral("none"));
    EXPECT_TRUE(faults.isEmpty()) << faults.join(QLatin1Char('\n')).toStdString();
}

std::vector<Step> Steps()
{
    const auto minimiseCharts = [](XScreen& x, QWidget& charts, QWidget&) {
        x.Minimise(charts.winId());
        testsupport::WaitUntil([&] { return !x.Mapped(charts.winId()); });
    };
    const auto restoreCharts = [](XScreen& x, QWidget& charts, QWidget&) {
        x.Minimise(charts.winId());
        testsupport::WaitUntil([&] { return !x.Mapped(charts.winId()); });
        x.Activate(charts.winId());
        testsupport::WaitUntil([&] { return x.Mapped(charts.winId()); });
    };
    const auto closeCharts = [](XScreen& x, QWidget& charts, QWidget&) { x.Close(charts.winId()); };
    const auto raiseCharts = [](XScreen& x, QWidget& charts, QWidget&) { x.Activate(charts.winId()); };
    const auto minimiseMain = [](XScreen& x, QWidget&, QWidget& main) {
        x.Minimise(main.winId());
        testsupport::WaitUntil([&] { return !x.Mapped(main.winId()); });
    };
    const auto chartsAway = [](XScreen& x, QWidget& charts, QWidget&) {
        x.ToDesktop(charts.winId(), 1);
        testsupport::WaitUntil([&] { return !x.Mapped(charts.winId()); });
    };
    const auto followMain = [](XScreen& x, QWidget&, QWidget& main) {
        x.ToDesktop(main.winId(), 1);
        x.GoToDesktop(1);
        testsupport::WaitUntil([&] { return x.Mapped(main.winId()); });
    };
    std::vector<Step> steps;
    const std::pair<BoxKind, const char*> boxes[] = {
        {BoxKind::Question, "Question"}, {BoxKind::Dialog, "Dialog"}, {BoxKind::Progress, "Progress"}};
    const std::pair<const char*, std::function<void(XScreen&, QWidget&, QWidget&)>> takes[] = {
        {"MinimiseCharts", minimiseCharts}, {"RestoreCharts", restoreCharts}, {"CloseCharts", closeCharts},
        {"RaiseCharts", raiseCharts},       {"MinimiseMain", minimiseMain},   {"ChartsToDesktop2", chartsAway},
        {"MainToDesktop2AndFollow", followMain}};
    for (const auto& [kind, boxName] : boxes)
        for (const auto& [takeName, take] : takes) {
            // The charts closed during their own read end the read.
            if (kind == BoxKind::Progress && std::string(takeName) == "CloseCharts")
                continue;
            steps.push_back({KeptName(std::string(boxName) + "_" + takeName), kind, take});
        }
    return steps;
}

INSTANTIATE_TEST_SUITE_P(Steps, ProgramStackingStep, ::testing::ValuesIn(Steps()), RowName());

// Warnings given while the question is open come as one box, over it and
// taking clicks; it stays on the screen when the question goes, until the
// operator closes it, and every warning is in the journal. A text with a
// blank line is one of the five texts the box keeps.
using ProgramStackingWarnings = StackingRun;

TEST_F(ProgramStackingWarnings, WarningsDuringAQuestionOutliveItAndReachTheJournal)
{
    if (!InChild())
        return RunOnOwnDisplay();
    StartProgram(QStringLiteral("the question"));
    TFGridGraf* charts = program->ArchiveCharts();
    charts->show();
    const QStringList texts = {QStringLiteral("Первое предупреждение\n\nв двух абзацах"), QStringLiteral("Второе"),
                               QStringLiteral("Третье"), QStringLiteral("Четвёртое"), QStringLiteral("Пятое")};
    const QString sixth = QStringLiteral("Шестое");
    const auto warnings = [] { return ShownBoxes(QMessageBox::Warning); };
    QPointer<QMessageBox> warning;
    bool asked = false;
    QTimer::singleShot(0, &Main(), [&] {
        QMessageBox* question = nullptr;
        if (!testsupport::WaitUntil(
                [&] { return (question = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) != nullptr; }))
            return;
        asked = true;
        for (const QString& text : texts)
            Services().Warning(text);
        const auto shown = warnings();
        ASSERT_EQ(shown.size(), 1u) << "the warnings pile up";
        warning = shown.front();
        EXPECT_EQ(warning->text(), texts.join(QStringLiteral("\n\n"))) << "five texts, one with a blank line";
        Services().Warning(sixth);
        EXPECT_EQ(warning->text(), (texts.mid(1) << sixth).join(QStringLiteral("\n\n"))) << "the oldest goes";
        Judge(QStringLiteral("a warning"), warning, question, nullptr);
        // The operator answers the question; the warning stays.
        QAbstractButton* no = nullptr;
        for (QAbstractButton* b : question->buttons())
            if (question->buttonRole(b) == QMessageBox::NoRole)
                no = b;
        ASSERT_TRUE(no);
        screen->Click(no->mapToGlobal(no->rect().center()));
        if (!testsupport::WaitUntil([&] { return QApplication::activeModalWidget() != question; }, 8000)) {
            faults << QStringLiteral("the question's No took no click over the warning");
            no->click();
        }
    });
    Main().aCloseCtr->trigger();
    ASSERT_TRUE(asked) << "no question came";
    ASSERT_TRUE(warning) << "the warning went with the question";
    topName = QStringLiteral("the archive charts");
    Judge(QStringLiteral("the warning left after the question"), warning, charts,
          warning->buttons().isEmpty() ? nullptr : warning->buttons().front());
    EXPECT_TRUE(warnings().empty()) << "the warning did not close";

    const Journal& journal = Main().EventJournal();
    QStringList logged;
    for (int row = 1; row <= journal.rowCount(); ++row)
        logged << journal.Row(row).text;
    for (const QString& text : texts + QStringList{sixth})
        EXPECT_TRUE(logged.contains(text)) << "not in the journal: " << text.toStdString();
    EXPECT_TRUE(faults.isEmpty()) << faults.join(QLatin1Char('\n')).toStdString();
}

// "Показать Состояние" (its tool button, clicked) shows the current view's
// form over the main window, for every view.
using ProgramStackingShowState = StackingRun;

TEST_F(ProgramStackingShowState, EachViewsFormComesOverTheMainWindow)
{
    if (!InChild())
        return RunOnOwnDisplay();
    screen = std::make_unique<XScreen>();
    ASSERT_TRUE(screen->Ok());
    ASSERT_TRUE(AddController('E', 1, "Sim1"));
    ASSERT_TRUE(AddController('E', 2, "Sim2"));
    Start();
    ASSERT_EQ(Main().ViewCount(), 2);
    Main().setGeometry(10, 30, 760, 540);
    Main().showNormal();
    WindowStack::Instance().Raise(&Main());
    QWidget* button = Main().ToolBar1->widgetForAction(Main().aShowSost);
    ASSERT_TRUE(button);
    for (int i = 0; i < Main().ViewCount(); ++i) {
        auto* form = dynamic_cast<QWidget*>(Main().View(i));
        ASSERT_TRUE(form);
        SCOPED_TRACE(form->windowTitle().toStdString());
        Main().SelectController(Main().View(i));
        // Under the main window, as the views of a start lie.
        Main().activateWindow();
        WindowStack::Instance().Raise(&Main());
        ASSERT_TRUE(testsupport::WaitUntil([&] {
            for (int v = 0; v < Main().ViewCount(); ++v)
                if (auto* w = dynamic_cast<QWidget*>(Main().View(v));
                    w && screen->Place(Main().winId()) < screen->Place(w->winId()))
                    return false;
            return true;
        })) << "the views are not under the main window\n" << screen->Describe().toStdString();
        screen->Click(button->mapToGlobal(button->rect().center()));
        // Over the main window; a view larger than the screen shows as much
        // as the screen holds.
        EXPECT_TRUE(testsupport::WaitUntil([&] {
            return screen->Mapped(form->winId()) && screen->Place(form->winId()) > screen->Place(Main().winId());
        })) << "the view's form is not over the main window\n" << screen->Describe().toStdString();
    }
}

// "Показать Состояние" for a view the operator left on another desktop,
// shown or minimised there: the view comes to the desktop he is on, over
// the main window, restored.
TEST_F(ProgramStackingShowState, AViewLeftOnAnotherDesktopComesToTheOperatorsDesktop)
{
    if (!InChild())
        return RunOnOwnDisplay();
    StartProgram();
    auto* form = dynamic_cast<QWidget*>(view);
    ASSERT_TRUE(form);
    QWidget* button = Main().ToolBar1->widgetForAction(Main().aShowSost);
    ASSERT_TRUE(button);
    ASSERT_EQ(screen->CurrentDesktop(), 0);
    for (const bool minimised : {false, true}) {
        SCOPED_TRACE(minimised ? "minimised there" : "shown there");
        form->showNormal();
        form->setGeometry(200, 150, 500, 350);
        ASSERT_TRUE(testsupport::WaitUntil([&] { return screen->Mapped(form->winId()); }));
        screen->ToDesktop(form->winId(), 1);
        ASSERT_TRUE(testsupport::WaitUntil(
            [&] { return screen->DesktopOf(form->winId()) == 1 && !screen->Mapped(form->winId()); }));
        if (minimised) {
            screen->GoToDesktop(1);
            ASSERT_TRUE(testsupport::WaitUntil([&] { return screen->Mapped(form->winId()); }));
            // Asked again while it is on screen: the window manager may
            // pass over a request that comes during the desktop switch.
            ASSERT_TRUE(testsupport::WaitUntil([&] {
                if (screen->Mapped(form->winId()))
                    screen->Minimise(form->winId());
                return !screen->Mapped(form->winId()) && form->isMinimized();
            }))
                << "mapped " << screen->Mapped(form->winId()) << " minimised " << form->isMinimized() << " desktop "
                << screen->DesktopOf(form->winId()) << " of " << screen->CurrentDesktop() << " transient for "
                << screen->TransientFor(form->winId()) << " main " << Main().winId() << "\n"
                << screen->Describe().toStdString();
            screen->GoToDesktop(0);
            ASSERT_TRUE(testsupport::WaitUntil(
                [&] { return screen->CurrentDesktop() == 0 && screen->Mapped(Main().winId()); }));
        }
        screen->Click(button->mapToGlobal(button->rect().center()));
        EXPECT_TRUE(testsupport::WaitUntil([&] {
            return screen->Mapped(form->winId()) && screen->Place(form->winId()) > screen->Place(Main().winId());
        })) << "the view is not on the operator's desktop over the main window: on desktop "
            << screen->DesktopOf(form->winId()) << " of " << screen->CurrentDesktop() << "\n"
            << screen->Describe().toStdString();
        EXPECT_EQ(screen->CurrentDesktop(), 0) << "the operator was taken to the view's desktop";
        EXPECT_EQ(screen->DesktopOf(form->winId()), 0);
        EXPECT_FALSE(form->isMinimized());
    }
}

// A box opened from inside a modal dialog (the dialog's own question, made
// by any code): on every desktop and tied to no window, as every other box;
// the operator who goes to another desktop finds it there over the dialog.
using ProgramStackingDialogBox = StackingRun;

TEST_F(ProgramStackingDialogBox, ABoxOpenedInsideADialogIsOnEveryDesktop)
{
    if (!InChild())
        return RunOnOwnDisplay();
    StartProgram();
    bool asked = false;
    QTimer find;
    QObject::connect(&find, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<TFNewCtr*>(QApplication::activeModalWidget());
        if (asked || !dialog || !screen->Mapped(dialog->winId()))
            return;
        asked = true;
        find.stop();
        QTimer::singleShot(0, dialog, [&] {
            QMessageBox* box = nullptr;
            if (!testsupport::WaitUntil([&] {
                    box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
                    return box && screen->Mapped(box->winId());
                })) {
                faults << QStringLiteral("the dialog's box is not on screen");
                return;
            }
            const QPointer<QMessageBox> guard(box);
            EXPECT_EQ(screen->DesktopOf(box->winId()), XScreen::kEveryDesktop) << "the box is on one desktop";
            const xcb_window_t owner = screen->TransientFor(box->winId());
            for (QWidget* w : QApplication::topLevelWidgets()) {
                if (w != box && w->testAttribute(Qt::WA_WState_Created) && w->internalWinId()) {
                    EXPECT_NE(owner, xcb_window_t(w->internalWinId()))
                        << "the box is tied to \"" << w->windowTitle().toStdString() << "\"";
                }
            }
            screen->GoToDesktop(1);
            EXPECT_TRUE(testsupport::WaitUntil([&] {
                return screen->CurrentDesktop() == 1 && guard && screen->Mapped(guard->winId())
                       && screen->Place(guard->winId()) > screen->Place(dialog->winId());
            })) << "on another desktop the box is not over the dialog\n" << screen->Describe().toStdString();
            screen->GoToDesktop(0);
            ASSERT_TRUE(testsupport::WaitUntil([&] { return screen->CurrentDesktop() == 0; }));
            if (guard)
                guard->reject();
        });
        QMessageBox::question(dialog, dialog->windowTitle(), QStringLiteral("Прервать чтение?"));
        dialog->reject();
    });
    find.start(10);
    Main().aNewCtr->trigger();
    find.stop();
    EXPECT_TRUE(asked) << "no dialog came";
    EXPECT_TRUE(faults.isEmpty()) << faults.join(QLatin1Char('\n')).toStdString();
}

// Under the program's question the operator goes to another desktop and
// back, minimises the main window and restores it: the keyboard is the
// question's again, and his first Esc answers it.
using ProgramStackingQuestionKeys = StackingRun;

TEST_F(ProgramStackingQuestionKeys, TheFirstEscAfterTheMainWindowIsBackAnswersTheQuestion)
{
    if (!InChild())
        return RunOnOwnDisplay();
    StartProgram();
    const int views = Main().ViewCount();
    const bool asked = WhileClosingAsks([&](QMessageBox& question) {
        const QPointer<QMessageBox> box(&question);
        const auto focus = [&] {
            QWidget* active = QApplication::activeWindow();
            return QStringLiteral("the keyboard is in \"%1\" to the program; to the server in the question %2, "
                                  "in the main window %3")
                .arg(active ? QString::fromLatin1(active->metaObject()->className()) : QStringLiteral("none"))
                .arg(box && screen->HasFocus(box->winId()))
                .arg(screen->HasFocus(Main().winId()));
        };
        if (!testsupport::WaitUntil([&] { return box && screen->Mapped(box->winId()) && screen->HasFocus(box->winId()); })) {
            faults << QStringLiteral("the question has not the keyboard when it comes: ") + focus();
            return;
        }
        screen->GoToDesktop(1);
        EXPECT_TRUE(testsupport::WaitUntil([&] { return screen->CurrentDesktop() == 1 && !screen->Mapped(Main().winId()); }));
        screen->GoToDesktop(0);
        EXPECT_TRUE(testsupport::WaitUntil([&] { return screen->CurrentDesktop() == 0 && screen->Mapped(Main().winId()); }));
        screen->Minimise(Main().winId());
        EXPECT_TRUE(testsupport::WaitUntil([&] { return !screen->Mapped(Main().winId()) && Main().isMinimized(); }));
        // The operator presses Esc as soon as the main window is back: the
        // window manager gives the keyboard to it first, and the program
        // has not yet heard of the restore (no event runs meanwhile).
        screen->Activate(Main().winId());
        EXPECT_TRUE(testsupport::WaitOffLoop([&] { return screen->Mapped(Main().winId()); }));
        testsupport::WaitOffLoop([&] { return screen->HasFocus(Main().winId()) || screen->HasFocus(box->winId()); }, 3000);
        screen->Key(XScreen::kEscape);
        if (!testsupport::WaitUntil([&] { return !box || !box->isVisible(); }, 8000)) {
            faults << QStringLiteral("the first Esc did not answer the question: ") + focus();
            if (box)
                box->reject();
        }
    });
    EXPECT_TRUE(asked) << "no question came";
    EXPECT_EQ(Main().ViewCount(), views) << "Esc closed the controller";
    EXPECT_TRUE(faults.isEmpty()) << faults.join(QLatin1Char('\n')).toStdString();
}

// The server shows each window's own caption: the monitor's name is the
// application's title, which boxes with no caption of their own take, and
// never a tail added to every window's caption.
using ProgramStackingTitles = StackingRun;

TEST_F(ProgramStackingTitles, EachWindowShowsItsOwnCaption)
{
    if (!InChild())
        return RunOnOwnDisplay();
    StartProgram();
    EXPECT_EQ(ApplicationTitle(), QStringLiteral("E2E"));
    auto* form = dynamic_cast<QWidget*>(view);
    ASSERT_TRUE(form);
    form->show();
    program->Port().show();
    for (QWidget* w : {static_cast<QWidget*>(&Main()), form, static_cast<QWidget*>(&program->Port())}) {
        SCOPED_TRACE(w->windowTitle().toStdString());
        ASSERT_FALSE(w->windowTitle().isEmpty());
        EXPECT_TRUE(testsupport::WaitUntil([&] { return screen->Title(w->winId()) == w->windowTitle(); }))
            << "the server shows \"" << screen->Title(w->winId()).toStdString() << "\"";
    }
}

// "Новый контроллер..." opens the dialog with the keyboard in its first
// field, the model, each time, wherever the operator left it the time
// before: a letter he types there chooses a model it begins.
TEST_F(ProgramStackingDialog, TheNewControllerDialogOpensWithTheKeyboardInItsFirstField)
{
    if (!InChild())
        return RunOnOwnDisplay();
    StartProgram();
    for (int opening = 1; opening <= 2; ++opening) {
        SCOPED_TRACE(opening);
        QString focused;
        QString letter;
        QString chosen;
        bool typed = false;
        QTimer::singleShot(0, &Main(), [&] {
            TFNewCtr* dialog = nullptr;
            if (!testsupport::WaitUntil([&] {
                    dialog = qobject_cast<TFNewCtr*>(QApplication::activeModalWidget());
                    return dialog && dialog->windowHandle() && QGuiApplication::focusWindow() == dialog->windowHandle()
                           && QApplication::focusWidget();
                }))
                return;
            focused = QApplication::focusWidget()->objectName();
            letter = dialog->CBWriterCtr->itemText(3).left(1);
            // Typed at the dialog's window, wherever the keyboard is in it.
            QTest::sendKeyEvent(QTest::Click, dialog->windowHandle(), Qt::Key_unknown, letter, Qt::NoModifier);
            chosen = dialog->CBWriterCtr->currentText();
            typed = true;
            // The operator goes on to the converter's address, then cancels.
            dialog->eIPAddress->setFocus(Qt::MouseFocusReason);
            dialog->reject();
        });
        Main().aNewCtr->trigger();
        ASSERT_TRUE(typed) << "the dialog never had the keyboard";
        EXPECT_EQ(focused, QStringLiteral("CBWriterCtr")) << "the keyboard is not in the model field";
        ASSERT_FALSE(letter.isEmpty()) << "the dialog lists too few models";
        EXPECT_TRUE(chosen.startsWith(letter, Qt::CaseInsensitive))
            << "the letter " << letter.toStdString() << " chose \"" << chosen.toStdString() << "\"";
    }
}

// A warning over the new-controller dialog: the operator clicks the
// dialog's address field clear of it and types; the keys go to the field.
TEST_F(ProgramStackingDialog, KeysTypedIntoAFieldClickedBesideAWarningGoToTheField)
{
    if (!InChild())
        return RunOnOwnDisplay();
    StartProgram();
    QString typed;
    QString left; // what the warning took, if anything
    bool done = false;
    QTimer::singleShot(0, &Main(), [&] {
        TFNewCtr* dialog = nullptr;
        if (!testsupport::WaitUntil([&] {
                dialog = qobject_cast<TFNewCtr*>(QApplication::activeModalWidget());
                return dialog && screen->Mapped(dialog->winId());
            }))
            return;
        const QPointer<QMessageBox> warning =
            WarnOver(dialog, QStringLiteral("Нет связи с контроллером"), QStringLiteral("dialog"));
        if (!warning) {
            dialog->reject();
            return;
        }
        QLineEdit* field = dialog->eIPAddress;
        field->clear();
        // The field's middle in sight: the warning moved off it if it lies there.
        QPoint at = field->mapToGlobal(field->rect().center());
        if (warning->frameGeometry().adjusted(-4, -4, 4, 4).contains(at))
            warning->move(at.x() - warning->frameGeometry().width() / 2, at.y() + 40);
        if (!testsupport::WaitUntil([&] { return screen->OnTopAt(dialog->winId(), at); }))
            faults << QStringLiteral("the field is not in sight\n") + screen->Describe();
        screen->Click(at);
        testsupport::WaitUntil([&] { return field->hasFocus() && screen->HasFocus(dialog->winId()); });
        for (uint8_t k = 0; k < 9; ++k)
            screen->Key(uint8_t(XScreen::kDigit1 + k));
        testsupport::WaitUntil([&] { return field->text().size() >= 9; }, 8000);
        typed = field->text();
        if (warning && warning->isVisible())
            warning->close();
        else
            left = QStringLiteral("the keys closed the warning");
        dialog->reject();
        done = true;
    });
    Main().aNewCtr->trigger();
    ASSERT_TRUE(done) << "the dialog did not open";
    EXPECT_TRUE(typed.contains(QStringLiteral("123456789"))) << "the field holds \"" << typed.toStdString() << "\"";
    EXPECT_TRUE(left.isEmpty()) << left.toStdString();
    EXPECT_TRUE(faults.isEmpty()) << faults.join(QLatin1Char('\n')).toStdString();
}

// "Параметры управления" opens the table editor over the archive charts,
// and again after the operator raised the charts over it.
using ProgramStackingEditor = StackingRun;

TEST_F(ProgramStackingEditor, TheTableEditorOpensOverTheArchiveCharts)
{
    if (!InChild())
        return RunOnOwnDisplay();
    StartProgram();
    TFGridGraf* charts = program->ArchiveCharts();
    charts->show();
    charts->resize(500, 360);
    charts->move(150, 120);
    ASSERT_TRUE(testsupport::WaitUntil([&] { return screen->Mapped(charts->winId()); }));
    TFSetGrid& editor = program->Editor();
    const auto over = [&] {
        QElapsedTimer since;
        bool ok = false;
        return testsupport::WaitUntil(
            [&] {
                const bool now = editor.isVisible() && screen->Mapped(editor.winId())
                                 && screen->Place(editor.winId()) > screen->Place(charts->winId());
                if (!now) {
                    ok = false;
                    return false;
                }
                if (!ok) {
                    ok = true;
                    since.start();
                }
                return since.elapsed() > 300;
            },
            8000);
    };
    const auto places = [&] {
        QStringList clients;
        for (const xcb_window_t c : screen->Clients())
            clients << QString::number(c, 16);
        return QStringLiteral("editor %1 (window %2, mapped %3, is window %5, handle %6, clients %7), charts %4\n")
                   .arg(screen->Place(editor.winId()))
                   .arg(editor.winId(), 0, 16)
                   .arg(screen->Mapped(editor.winId()))
                   .arg(screen->Place(charts->winId()))
                   .arg(editor.isWindow())
                   .arg(editor.windowHandle() ? editor.windowHandle()->winId() : 0, 0, 16)
                   .arg(clients.join(QLatin1Char(' ')))
                   .toStdString()
               + screen->Describe().toStdString();
    };
    Main().aBlControl->trigger();
    EXPECT_TRUE(over()) << "the editor opens under the archive charts: " << places();
    screen->Activate(charts->winId());
    ASSERT_TRUE(testsupport::WaitUntil([&] { return screen->Place(charts->winId()) > screen->Place(editor.winId()); }))
        << screen->Describe().toStdString();
    Main().aBlControl->trigger();
    EXPECT_TRUE(over()) << "the editor opened again stays under the archive charts: " << places();
}

// The editor that came over the archive charts stays on top only while
// they overlap it: once the operator has closed them, another program's
// window he picks in the task bar comes over the editor.
TEST_F(ProgramStackingEditor, AnotherProgramComesOverTheEditorOnceTheChartsAreClosed)
{
    if (!InChild())
        return RunOnOwnDisplay();
    StartProgram();
    TFGridGraf* charts = program->ArchiveCharts();
    charts->show();
    charts->resize(500, 360);
    charts->move(150, 120);
    ASSERT_TRUE(testsupport::WaitUntil([&] { return screen->Mapped(charts->winId()); }));
    TFSetGrid& editor = program->Editor();
    Main().aBlControl->trigger();
    ASSERT_TRUE(testsupport::WaitUntil([&] {
        return editor.isVisible() && screen->Mapped(editor.winId())
               && screen->Place(editor.winId()) > screen->Place(charts->winId());
    })) << "the editor did not open over the archive charts\n" << screen->Describe().toStdString();

    // The operator closes the charts through the window manager.
    screen->Close(charts->winId());
    ASSERT_TRUE(testsupport::WaitUntil([&] { return !charts->isVisible() && !screen->Mapped(charts->winId()); }))
        << "the charts did not close\n" << screen->Describe().toStdString();

    // Another program's window over a part of the editor, which the
    // operator brings forward from the task bar.
    const QRect editorFrame = screen->FrameRect(editor.winId());
    const QRect area(editorFrame.center(), editorFrame.size());
    const xcb_window_t other = screen->OpenOtherProgram(area, QStringLiteral("Другая программа \U0001F331"));
    ASSERT_TRUE(testsupport::WaitUntil([&] { return screen->Mapped(other) && screen->Place(other) >= 0; }))
        << "the other program's window was not managed\n" << screen->Describe().toStdString();
    screen->Activate(other);
    QElapsedTimer since;
    bool over = false;
    const bool stays = testsupport::WaitUntil(
        [&] {
            if (screen->Place(other) <= screen->Place(editor.winId())) {
                over = false;
                return false;
            }
            if (!over) {
                over = true;
                since.start();
            }
            return since.elapsed() > 300;
        },
        8000);
    EXPECT_TRUE(stays) << "the editor stands over the program the operator picked: editor "
                       << screen->Place(editor.winId()) << ", other " << screen->Place(other) << ", stays on top "
                       << bool(editor.windowFlags() & Qt::WindowStaysOnTopHint) << ", states "
                       << screen->States(editor.winId()).join(' ').toStdString() << "\n"
                       << screen->Describe().toStdString();
}

// "Добавить к облаку" on a desktop without a tray (openbox has none): the
// form's OK starts Nimbra, which shows its window; minimised, it comes
// forward at the next OK.
using ProgramStackingNimbra = StackingRun;

TEST_F(ProgramStackingNimbra, TheCloudViewerAskedForShowsItsWindow)
{
    if (!InChild())
        return RunOnOwnDisplay();
    const QString built = QStringLiteral(VZ_BINARY_DIR "/bin");
    if (!QFileInfo::exists(built + QStringLiteral("/Nimbra")))
        GTEST_SKIP() << "build the Nimbra target";
    qputenv("PATH", (built + QLatin1Char(':')).toLocal8Bit() + qgetenv("PATH"));
    StartProgram();
    TBlock& block = *view->Blocks[0];
    TFSetGrid& editor = program->Editor();
    ASSERT_TRUE(editor.ShowBlock(&block));
    editor.Grid().SetCurrent(2, 2);
    QAction* cloud = EditorAction(QStringLiteral("Добавить к облаку"));
    ASSERT_TRUE(cloud);
    const auto addToCloud = [&] {
        bool ok = false;
        QTimer answer;
        QObject::connect(&answer, &QTimer::timeout, [&] {
            if (auto* form = qobject_cast<TFSetCloud*>(QApplication::activeModalWidget())) {
                GridModel& g = form->AliasGrid();
                g.EditText(2, g.RowCount(), QStringLiteral("farm/t1"));
                ok = true;
                form->bOk->click();
            }
        });
        answer.start(50);
        cloud->trigger();
        return ok;
    };
    const QString title = QStringLiteral("Nimbra Cloud Viewer");
    xcb_window_t nimbra = XCB_NONE;
    const auto shown = [&] {
        return testsupport::WaitUntil(
            [&] {
                nimbra = screen->ClientTitled(title);
                return nimbra != XCB_NONE && screen->Mapped(nimbra) && screen->Place(nimbra) > screen->Place(Main().winId());
            },
            testsupport::CaseLeftMs());
    };
    ASSERT_TRUE(addToCloud()) << "the alias form did not open";
    EXPECT_TRUE(shown()) << "Nimbra's window is not on screen\n" << screen->Describe().toStdString();
    if (nimbra != XCB_NONE) {
        screen->Minimise(nimbra);
        EXPECT_TRUE(testsupport::WaitUntil([&] { return !screen->Mapped(nimbra); }));
        ASSERT_TRUE(addToCloud());
        EXPECT_TRUE(shown()) << "a second OK leaves Nimbra minimised\n" << screen->Describe().toStdString();
    }
    PostWindowMessage(QStringLiteral("TmFNimbra"), QString(), WindowMessage::Close);
    EXPECT_TRUE(
        testsupport::WaitUntil([] { return !WindowExists(QStringLiteral("TmFNimbra")); }, testsupport::CaseLeftMs()));
}

// The window the X server has now for a window of the program (a change
// of its flags may have made it anew, under another id than the widget's
// own).
xcb_window_t ServerId(QWidget& w) { return xcb_window_t(w.windowHandle() ? w.windowHandle()->winId() : 0); }

// What the operator finds once the start has ended: every listed
// controller's view in the order the list opened them, the main window over
// them and with the keyboard, as the window manager has it and as the
// program does; and the keyboard in the same control of the main window.
using ProgramStackingStart = StackingRun;

TEST_F(ProgramStackingStart, TheMainWindowEndsOverTheViewsInTheirOrderWithTheKeyboard)
{
    if (!InChild())
        return RunOnOwnDisplay();
    screen = std::make_unique<XScreen>();
    ASSERT_TRUE(screen->Ok());
    constexpr int kViews = 4;
    for (int net = 1; net <= kViews; ++net)
        ASSERT_TRUE(AddController('E', uint8_t(net), QStringLiteral("Sim%1").arg(net)));
    Start();
    ASSERT_EQ(Main().ViewCount(), kViews);
    // Bottom first: the views as opened, then the main window.
    std::vector<QWidget*> expected;
    for (int i = 0; i < kViews; ++i) {
        auto* form = dynamic_cast<QWidget*>(Main().View(i));
        ASSERT_TRUE(form);
        expected.push_back(form);
    }
    expected.push_back(&Main());
    // The program's windows in the server's stacking order, bottom first.
    const auto stacked = [&] {
        std::vector<QWidget*> order;
        for (const xcb_window_t w : screen->Clients())
            for (QWidget* own : expected)
                if (ServerId(*own) == w)
                    order.push_back(own);
        return order;
    };
    const auto state = [&] {
        QStringList order;
        for (QWidget* w : stacked()) {
            const auto at = std::find(expected.begin(), expected.end(), w) - expected.begin();
            order << (w == &Main() ? QStringLiteral("the main window") : QStringLiteral("view %1").arg(at));
        }
        QWidget* active = QApplication::activeWindow();
        QWidget* focus = QApplication::focusWidget();
        return QStringLiteral("stacked (bottom first): %1; the keyboard's window on the server: %2; active in the "
                              "program: %3; its control: %4\n")
                   .arg(order.join(QStringLiteral(", ")))
                   .arg(screen->HasFocus(ServerId(Main())) ? QStringLiteral("the main window") : QStringLiteral("another"))
                   .arg(active ? active->windowTitle() : QStringLiteral("none"))
                   .arg(focus ? focus->objectName() + QLatin1Char(' ') + focus->metaObject()->className() : QStringLiteral("none"))
               + screen->Describe();
    };
    EXPECT_TRUE(Holds([&] {
        return stacked() == expected && screen->HasFocus(ServerId(Main())) && QApplication::activeWindow() == &Main();
    })) << state().toStdString();
    QWidget* focus = QApplication::focusWidget();
    ASSERT_TRUE(focus) << state().toStdString();
    EXPECT_EQ(focus->window(), &Main()) << state().toStdString();
    EXPECT_EQ(focus->objectName(), QStringLiteral("CtrCB")) << state().toStdString();

    // A view the start showed, shown again, takes the keyboard as any
    // window of the program does.
    QWidget* again = expected.front();
    again->hide();
    ASSERT_TRUE(testsupport::WaitUntil([&] { return !screen->Mapped(ServerId(*again)); }))
        << "the view stayed on screen\n" << screen->Describe().toStdString();
    again->show();
    EXPECT_TRUE(Holds([&] { return screen->HasFocus(ServerId(*again)) && QApplication::activeWindow() == again; }))
        << "the view shown again has not the keyboard: " << state().toStdString();
}

// A companion the operator calls comes to him at its command: left on
// another desktop, shown or minimised there, it comes to the desktop he is
// on, restored, in front of the window he works in and with the keyboard;
// the operator stays where he is. Each companion is the built program,
// started and called as the operator starts and calls it: "Переводчик.."
// from the menu, the cloud form's OK, Wardel (which Vizirad starts) and
// qxEd started a second time (qxEd with a file and "nw"), Fan asked to
// come forward over its window claim as its tray would.
enum class Companion { Translator, CloudViewer, Watchdog, Fan, Editor };
struct CompanionRow {
    const char* name;
    Companion companion;
    bool minimised; // on the other desktop
};
void PrintTo(const CompanionRow& row, std::ostream* os) { *os << row.name; }

class CompanionRun : public StackingRun {
protected:
    const QString built = QStringLiteral(VZ_BINARY_DIR "/bin");
    QTemporaryDir work; // the editor's files and its user's folders
    std::vector<std::unique_ptr<QProcess>> started; // the companions the case started itself
    QByteArray mark; // in the environment of every companion of the case

    void TearDown() override
    {
        // Every companion of the case, Vizirad's and its own, ends by a
        // stop signal, which closes it as its close would; one that does
        // not is killed.
        if (!mark.isEmpty()) {
            for (const auto& [pid, name] : testsupport::MarkedProcesses(mark))
                ::kill(pid_t(pid), SIGTERM);
            testsupport::WaitUntil([&] { return testsupport::MarkedProcesses(mark).empty(); },
                                   testsupport::CaseLeftMs());
            testsupport::KillMarkedProcesses(mark);
        }
        for (const auto& p : started)
            p->waitForFinished(10000);
        StackingRun::TearDown();
    }

    static QString Program(Companion c)
    {
        switch (c) {
        case Companion::Translator: return QStringLiteral("Parlex857");
        case Companion::CloudViewer: return QStringLiteral("Nimbra");
        case Companion::Watchdog: return QStringLiteral("Wardel");
        case Companion::Fan: return QStringLiteral("Fan");
        case Companion::Editor: return QStringLiteral("qxEd");
        }
        return {};
    }

    // The start of the caption of the companion's main window.
    static QString Caption(Companion c)
    {
        switch (c) {
        case Companion::Translator: return QStringLiteral("Traslator");
        case Companion::CloudViewer: return QStringLiteral("Nimbra Cloud Viewer");
        case Companion::Watchdog: return QStringLiteral("Wardel observer");
        case Companion::Fan: return QStringLiteral("Koldane");
        case Companion::Editor: return QStringLiteral("Velmora Editor");
        }
        return {};
    }

    // The window manager's client whose caption starts so (XCB_NONE: none).
    xcb_window_t ClientCaptioned(const QString& start)
    {
        for (const xcb_window_t w : screen->Clients())
            if (screen->Title(w).startsWith(start))
                return w;
        return XCB_NONE;
    }

    // A companion started here, with the test's own folders.
    QProcess& StartHere(Companion c, const QStringList& arguments)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"})
            env.insert(QString::fromLatin1(name), work.path());
        started.push_back(std::make_unique<QProcess>());
        QProcess& p = *started.back();
        p.setProcessEnvironment(env);
        p.setWorkingDirectory(work.path());
        p.setProcessChannelMode(QProcess::ForwardedChannels);
        p.start(built + QLatin1Char('/') + Program(c), arguments);
        return p;
    }

    // A second start of a companion, which hands over and ends (code 0).
    void StartAgainAndWaitForItsEnd(Companion c, const QStringList& arguments)
    {
        QProcess& again = StartHere(c, arguments);
        ASSERT_TRUE(again.waitForStarted(testsupport::CaseLeftMs())) << "the second start did not start";
        ASSERT_TRUE(testsupport::WaitLong([&] { return again.state() == QProcess::NotRunning; }))
            << "the second start did not end";
        EXPECT_EQ(again.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(again.exitCode(), 0);
    }

    // An item of the main window's menus chosen with the mouse.
    void ChooseFromMenu(QAction* item)
    {
        QMenu* menu = nullptr;
        for (QObject* o : item->associatedObjects())
            if (auto* m = qobject_cast<QMenu*>(o))
                menu = m;
        ASSERT_TRUE(menu);
        QMenuBar* bar = Main().menuBar();
        const QPoint title = bar->mapToGlobal(bar->actionGeometry(menu->menuAction()).center());
        ASSERT_TRUE(testsupport::WaitUntil([&] { return screen->OnTopAt(Main().winId(), title); }))
            << "the menu bar is not on the screen\n" << screen->Describe().toStdString();
        screen->Click(title);
        ASSERT_TRUE(testsupport::WaitUntil([&] { return menu->isVisible() && screen->Mapped(menu->winId()); }))
            << "the menu did not open";
        screen->Click(menu->mapToGlobal(menu->actionGeometry(item).center()));
        ASSERT_TRUE(testsupport::WaitUntil([&] { return !menu->isVisible(); })) << "the menu took no click";
    }

    // "Добавить к облаку" in the table editor and the form's OK clicked.
    void AddToCloud()
    {
        TFSetGrid& editor = program->Editor();
        if (!editor.ShownBlock()) {
            ASSERT_TRUE(editor.ShowBlock(view->Blocks[0]));
        }
        editor.Grid().SetCurrent(2, 2);
        QAction* cloud = EditorAction(QStringLiteral("Добавить к облаку"));
        ASSERT_TRUE(cloud);
        bool clicked = false;
        QTimer answer;
        QObject::connect(&answer, &QTimer::timeout, [&] {
            auto* form = qobject_cast<TFSetCloud*>(QApplication::activeModalWidget());
            if (clicked || !form)
                return;
            const QPoint ok = form->bOk->mapToGlobal(form->bOk->rect().center());
            if (!screen->OnTopAt(form->winId(), ok))
                return; // not on the screen yet
            GridModel& g = form->AliasGrid();
            g.EditText(2, g.RowCount(), QStringLiteral("farm/t1"));
            clicked = true;
            screen->Click(ok);
        });
        answer.start(50);
        cloud->trigger();
        EXPECT_TRUE(clicked) << "the cloud form was not on the screen";
    }

    // The companion's command: the first starts it, the second calls it.
    void Command(Companion c, bool again)
    {
        switch (c) {
        case Companion::Translator:
            ChooseFromMenu(Main().mTranslator);
            break;
        case Companion::CloudViewer:
            AddToCloud();
            break;
        case Companion::Watchdog:
            // The first: Vizirad's start-up starts it.
            if (again) {
                StartAgainAndWaitForItsEnd(c, {});
            }
            break;
        case Companion::Fan:
            if (again) {
                ASSERT_TRUE(PostWindowMessage(QStringLiteral("TFanForm"), QString(), WindowMessage::BringToFront));
            } else {
                ASSERT_TRUE(StartHere(c, {}).waitForStarted(testsupport::CaseLeftMs()));
            }
            break;
        case Companion::Editor:
            if (again) {
                StartAgainAndWaitForItsEnd(c, {QStringLiteral("b.xml"), QStringLiteral("nw")});
            } else {
                ASSERT_TRUE(StartHere(c, {QStringLiteral("a.xml")}).waitForStarted(testsupport::CaseLeftMs()));
            }
            break;
        }
    }

    // Vizirad started with the companion of the row beside it, and the
    // companion called from it, shown on the screen in its normal state
    // (w: its window).
    void StartWithCompanionShown(Companion c, xcb_window_t& w)
    {
        ASSERT_TRUE(work.isValid());
        for (const char* name : {"a.xml", "b.xml"}) {
            QFile f(work.filePath(QString::fromLatin1(name)));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write("<x/>\n");
        }
        // Vizirad starts its companions by name from its folder: the built
        // one of the row (Wardel at its start-up).
        if (c == Companion::Translator || c == Companion::CloudViewer || c == Companion::Watchdog) {
            ASSERT_TRUE(QFile::link(built + QLatin1Char('/') + Program(c), home.filePath(Program(c))));
        }
        mark = "VZ_COMPANIONS_OF=" + QFile::encodeName(home.path());
        qputenv("VZ_COMPANIONS_OF", QFile::encodeName(home.path()));
        ASSERT_NO_FATAL_FAILURE(StartProgram());
        ASSERT_NO_FATAL_FAILURE(Command(c, false));
        ASSERT_TRUE(testsupport::WaitLong([&] { return (w = ClientCaptioned(Caption(c))) != XCB_NONE; }))
            << Program(c).toStdString() << " shows no window\n"
            << Running(c).toStdString() << screen->Describe().toStdString();
        if (!screen->Mapped(w))
            screen->Activate(w); // Wardel starts minimised where no tray holds it
        ASSERT_TRUE(testsupport::WaitLong([&] { return screen->Mapped(w); })) << State(w).toStdString();
    }

    // The companion's processes (for a failure): what the kernel has each
    // wait in; for the cloud viewer, how the program's start of it went.
    QString Running(Companion c)
    {
        QString out;
        for (const auto& [pid, name] : testsupport::MarkedProcesses(mark)) {
            if (name != Program(c))
                continue;
            QFile wchan(QStringLiteral("/proc/%1/wchan").arg(pid));
            out += QStringLiteral("  %1 runs (process %2), waits in %3\n")
                       .arg(name)
                       .arg(pid)
                       .arg(QString::fromLatin1(wchan.open(QIODevice::ReadOnly) ? wchan.readAll() : "?"));
        }
        if (out.isEmpty())
            out = QStringLiteral("  no %1 runs\n").arg(Program(c));
        if (c == Companion::CloudViewer)
            out += QStringLiteral("  the program's start of it: %1 (33: started or found, 1: its start failed)\n")
                       .arg(NimbraState());
        return out;
    }

    // The window on the screen, on the operator's desktop, with all of its
    // part inside the screen in sight (nearly) and the keyboard.
    bool InFront(xcb_window_t w)
    {
        if (!screen->Mapped(w) || screen->DesktopOf(w) != screen->CurrentDesktop() || !screen->HasFocus(w))
            return false;
        const QRect area = screen->Rect(w);
        const QRect inside = area & QGuiApplication::primaryScreen()->geometry();
        return !inside.isEmpty()
               && screen->Shown(w) * area.width() * area.height() >= 0.9 * inside.width() * inside.height();
    }

    QString State(xcb_window_t w)
    {
        return QStringLiteral("\"%1\": %2 % in sight, on desktop %3 of %4, keyboard %5, states %6\n")
                   .arg(screen->Title(w))
                   .arg(qRound(100 * screen->Shown(w)))
                   .arg(screen->DesktopOf(w))
                   .arg(screen->CurrentDesktop())
                   .arg(screen->HasFocus(w))
                   .arg(screen->States(w).join(QLatin1Char(' ')))
               + screen->Describe();
    }
};

class ProgramStackingCompanions : public CompanionRun, public ::testing::WithParamInterface<CompanionRow> {};

TEST_P(ProgramStackingCompanions, TheCompanionComesFromAnotherDesktopAtItsCommand)
{
    if (!InChild())
        return RunOnOwnDisplay();
    const CompanionRow& row = GetParam();
    if (!QFileInfo::exists(built + QLatin1Char('/') + Program(row.companion)))
        GTEST_SKIP() << "build the " << Program(row.companion).toStdString() << " target";
    // The companion on the screen, in its normal state.
    xcb_window_t w = XCB_NONE;
    ASSERT_NO_FATAL_FAILURE(StartWithCompanionShown(row.companion, w));

    // Left on desktop 2, shown or minimised; the operator works on desktop
    // 1 in the window he gives the command from (the table editor for the
    // cloud, else the main window).
    if (row.minimised) {
        screen->Minimise(w);
        ASSERT_TRUE(testsupport::WaitUntil([&] { return !screen->Mapped(w); })) << State(w).toStdString();
    }
    screen->ToDesktop(w, 1);
    ASSERT_TRUE(testsupport::WaitUntil([&] { return screen->DesktopOf(w) == 1 && !screen->Mapped(w); }))
        << "did not go to desktop 2: " << State(w).toStdString();
    QWidget& works = row.companion == Companion::CloudViewer ? static_cast<QWidget&>(program->Editor()) : Main();
    ClickOn(&works, nullptr);
    ASSERT_TRUE(Holds([&] { return screen->HasFocus(ServerId(works)); }))
        << "the operator is not in the window he works in: " << State(ServerId(works)).toStdString();

    ASSERT_NO_FATAL_FAILURE(Command(row.companion, true));
    EXPECT_TRUE(Holds([&] { return InFront(w); })) << "not in front of the operator: " << State(w).toStdString();
    EXPECT_EQ(screen->CurrentDesktop(), 0) << "the operator was taken to another desktop";
    if (row.companion == Companion::Editor) {
        EXPECT_TRUE(screen->Title(w).contains(QStringLiteral("b.xml")))
            << "the file was not handed over: " << State(w).toStdString();
    }
}

std::vector<CompanionRow> CompanionRows()
{
    return {CompanionRow{"Translator", Companion::Translator, false},
            CompanionRow{"TranslatorMinimised", Companion::Translator, true},
            CompanionRow{"CloudViewer", Companion::CloudViewer, false},
            CompanionRow{"CloudViewerMinimised", Companion::CloudViewer, true},
            CompanionRow{"Watchdog", Companion::Watchdog, false},
            CompanionRow{"WatchdogMinimised", Companion::Watchdog, true},
            CompanionRow{"Fan", Companion::Fan, false},
            CompanionRow{"FanMinimised", Companion::Fan, true},
            CompanionRow{"Editor", Companion::Editor, false},
            CompanionRow{"EditorMinimised", Companion::Editor, true}};
}

INSTANTIATE_TEST_SUITE_P(Companions, ProgramStackingCompanions, ::testing::ValuesIn(CompanionRows()), RowName());

// A companion row with the other program whose window stays on top over
// the companion.
struct CoveredRow {
    const char* name;
    Companion companion;
    bool minimised; // before it is called
    Other other;
};
void PrintTo(const CoveredRow& row, std::ostream* os) { *os << row.name; }

std::vector<CoveredRow> CoveredRows()
{
    std::vector<CoveredRow> rows;
    for (const CompanionRow& companion : CompanionRows())
        for (const auto& [other, otherName] : kOthers)
            rows.push_back({KeptName(std::string(companion.name) + "_" + otherName), companion.companion,
                            companion.minimised, other});
    return rows;
}

class ProgramStackingCompanionsCovered : public CompanionRun, public ::testing::WithParamInterface<CoveredRow> {};

// Brought while another program's window that stays on top covers it (a
// clock or a terminal the window manager keeps on top), the companion comes
// clear of that window where the screen has room, else it leaves the
// keyboard where it was: the keyboard never goes where the operator cannot
// see it.
TEST_P(ProgramStackingCompanionsCovered, TheCompanionTakesTheKeyboardOnlyWhereItIsSeen)
{
    const CoveredRow& row = GetParam();
    // The cloud viewer is asked for from the table editor's form, which
    // needs room clear of the window over the viewer.
    if (!InChild())
        return RunOnOwnDisplay(row.companion == Companion::CloudViewer ? QSize(1280, 1024) : QSize(800, 600));
    if (!QFileInfo::exists(built + QLatin1Char('/') + Program(row.companion)))
        GTEST_SKIP() << "build the " << Program(row.companion).toStdString() << " target";
    xcb_window_t w = XCB_NONE;
    ASSERT_NO_FATAL_FAILURE(StartWithCompanionShown(row.companion, w));
    // The cloud viewer opens maximised where no tray holds it.
    screen->Unmaximise(w);
    ASSERT_TRUE(testsupport::WaitUntil([&] {
        return !screen->States(w).contains(QStringLiteral("_NET_WM_STATE_MAXIMIZED_VERT"))
               && !screen->States(w).contains(QStringLiteral("_NET_WM_STATE_MAXIMIZED_HORZ"));
    })) << State(w).toStdString();

    // The companion small at the bottom right (as small as it lets), and
    // another program's window that stays on top over it whole.
    constexpr uint32_t kNorthWest = 1, kAll = (1u << 8) | (1u << 9) | (1u << 10) | (1u << 11), kPager = 2u << 12;
    screen->Ask(w, "_NET_MOVERESIZE_WINDOW", {kNorthWest | kAll | kPager, 460, 300, 300, 240});
    testsupport::WaitUntil([&] { return screen->FrameRect(w).topLeft() == QPoint(460, 300); }, 3000);
    QRect frame = screen->FrameRect(w);
    const QRect whole = QGuiApplication::primaryScreen()->geometry();
    const QPoint corner(whole.width() - frame.width() - 12, whole.height() - frame.height() - 12);
    screen->Ask(w, "_NET_MOVERESIZE_WINDOW", {kNorthWest | kAll | kPager, uint32_t(std::max(corner.x(), 0)),
                                              uint32_t(std::max(corner.y(), 0)), 0, 0});
    testsupport::WaitUntil([&] { return screen->FrameRect(w).topLeft() == corner; }, 3000);
    frame = screen->FrameRect(w);
    const QRect cover = frame.adjusted(-10, -10, 10, 10) & whole;
    ASSERT_NO_FATAL_FAILURE(StartOther(row.other, cover, true));
    if (IsSkipped())
        return;
    ASSERT_TRUE(testsupport::WaitUntil([&] { return screen->Mapped(other) && screen->Shown(w) < 0.01; }))
        << "the other program's window does not cover it: " << State(w).toStdString();
    const bool room = cover.left() >= frame.width() || cover.top() >= frame.height();
    if (row.minimised) {
        screen->Minimise(w);
        ASSERT_TRUE(testsupport::WaitUntil([&] { return !screen->Mapped(w); })) << State(w).toStdString();
    }
    // The operator works in the window he gives the command from (the
    // table editor for the cloud, at the top left, clear of the window on
    // top; else the main window).
    QWidget& works = row.companion == Companion::CloudViewer ? static_cast<QWidget&>(program->Editor()) : Main();
    if (row.companion == Companion::CloudViewer) {
        QWidget& editor = program->Editor();
        Main().aBlControl->trigger();
        ASSERT_TRUE(testsupport::WaitUntil([&] { return screen->Mapped(ServerId(editor)); }))
            << "the editor did not open\n" << screen->Describe().toStdString();
        editor.setGeometry(10, 30, 420, 320);
        // Where the server has it as the program asked (at least as large
        // as its contents need) before the operator clicks it.
        ASSERT_TRUE(testsupport::WaitUntil([&] {
            return screen->Mapped(ServerId(editor)) && screen->Rect(ServerId(editor)) == editor.geometry()
                   && !screen->FrameRect(ServerId(editor)).intersects(cover);
        })) << "the editor is not clear of the window on top\n" << screen->Describe().toStdString();
    }
    ClickOn(&works, nullptr);
    ASSERT_TRUE(Holds([&] { return screen->HasFocus(ServerId(works)); }))
        << "the operator is not in the window he works in: " << State(ServerId(works)).toStdString();

    ASSERT_NO_FATAL_FAILURE(Command(row.companion, true));
    if (room) {
        EXPECT_TRUE(Holds([&] { return InFront(w); })) << "not in front of the operator: " << State(w).toStdString();
    } else {
        // It comes where most of it is in sight; the keyboard goes to it
        // only where half of it is.
        EXPECT_TRUE(Holds([&] { return screen->Mapped(w) && (!screen->HasFocus(w) || screen->Shown(w) >= 0.5); }))
            << "the keyboard went where it is not seen: " << State(w).toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(Companions, ProgramStackingCompanionsCovered, ::testing::ValuesIn(CoveredRows()), RowName());

// A warning over the program's question ("Закрыть контроллер ...?", Yes
// by default): whatever window the operator brings back or clicks, or the
// window manager gives the keyboard to, his key answers the warning he
// sees on top, never the question under it; the question then has the
// keyboard, and Esc answers it: the views stay.
struct KeyOverQuestion {
    const char* name;
    enum class Way { RestoreMain, RestoreView, ClickMain, ViewGetsTheKeyboard } way;
    uint8_t key;
    uint8_t modifier = 0; // a modifier key held with it
};
void PrintTo(const KeyOverQuestion& row, std::ostream* os) { *os << row.name; }

class ProgramStackingWarningKeys : public StackingRun, public ::testing::WithParamInterface<KeyOverQuestion> {};

TEST_P(ProgramStackingWarningKeys, TheKeyAnswersTheWarningOnTopAndTheQuestionStays)
{
    if (!InChild())
        return RunOnOwnDisplay();
    const KeyOverQuestion& row = GetParam();
    StartProgram(QStringLiteral("the question"));
    auto* form = dynamic_cast<QWidget*>(view);
    ASSERT_TRUE(form);
    // The view beside the main window's title bar, partly over it.
    form->showNormal();
    form->setGeometry(430, 220, 340, 300);
    ASSERT_TRUE(testsupport::WaitUntil([&] { return screen->Mapped(form->winId()); }));
    const QPointer<QWidget> formAlive(form);
    const int views = Main().ViewCount();
    const bool asked = WhileClosingAsks([&](QMessageBox& question) {
        const QPointer<QMessageBox> box(&question);
        const auto focus = [&](const QPointer<QMessageBox>& warning) {
            QWidget* active = QApplication::activeWindow();
            return QStringLiteral("the keyboard is in \"%1\" to the program; to the server in the warning %2, the "
                                  "question %3, the main window %4, the view %5\n")
                       .arg(active ? active->windowTitle() : QStringLiteral("none"))
                       .arg(warning && screen->HasFocus(warning->winId()))
                       .arg(box && screen->HasFocus(box->winId()))
                       .arg(screen->HasFocus(Main().winId()))
                       .arg(formAlive && screen->HasFocus(form->winId()))
                   + screen->Describe();
        };
        if (!testsupport::WaitUntil([&] { return box && screen->Mapped(box->winId()); })) {
            faults << QStringLiteral("the question is not on screen");
            return;
        }
        const QPointer<QMessageBox> warning =
            WarnOver(box, QStringLiteral("Нет ответа от «Sim»: 3 попытки за 15 с"), QStringLiteral("question"));
        if (!warning) {
            box->reject();
            return;
        }

        switch (row.way) {
        case KeyOverQuestion::Way::RestoreMain:
        case KeyOverQuestion::Way::RestoreView: {
            QWidget* w = row.way == KeyOverQuestion::Way::RestoreMain ? static_cast<QWidget*>(&Main()) : form;
            screen->Minimise(w->winId());
            if (!testsupport::WaitUntil([&] { return !screen->Mapped(w->winId()) && w->isMinimized(); }))
                faults << QStringLiteral("the window did not minimise");
            screen->Activate(w->winId());
            if (!testsupport::WaitUntil([&] { return screen->Mapped(w->winId()) && !w->isMinimized(); }))
                faults << QStringLiteral("the task bar did not restore the window");
            break;
        }
        case KeyOverQuestion::Way::ClickMain:
            ClickOn(&Main(), warning);
            break;
        case KeyOverQuestion::Way::ViewGetsTheKeyboard:
            screen->Activate(form->winId());
            break;
        }
        // The window manager has given the keyboard to a window of the
        // program.
        if (!testsupport::WaitUntil([&] {
                return (warning && screen->HasFocus(warning->winId())) || screen->HasFocus(box->winId())
                       || screen->HasFocus(Main().winId()) || screen->HasFocus(form->winId());
            }))
            faults << QStringLiteral("no window of the program has the keyboard: ") + focus(warning);
        screen->Key(row.key, row.modifier);
        testsupport::WaitUntil([&] { return !warning || !warning->isVisible() || !box || !box->isVisible(); }, 8000);
        if (!box || !box->isVisible()) {
            faults << QStringLiteral("the key answered the question under the warning");
            if (warning)
                warning->close();
            return;
        }
        if (warning && warning->isVisible()) {
            faults << QStringLiteral("the warning took no key: ") + focus(warning);
            warning->close();
        }
        // Answered, the warning hands the keyboard to the question.
        if (!testsupport::WaitUntil([&] { return box && screen->HasFocus(box->winId()); }, 8000))
            faults << QStringLiteral("the question has not the keyboard once the warning is answered: ")
                          + focus(warning);
        screen->Key(XScreen::kEscape);
        if (!testsupport::WaitUntil([&] { return !box || !box->isVisible(); }, 8000)) {
            faults << QStringLiteral("Esc did not answer the question: ") + focus(warning);
            if (box)
                box->reject();
        }
    });
    EXPECT_TRUE(asked) << "no question came";
    EXPECT_EQ(Main().ViewCount(), views) << "the controller closed";
    EXPECT_TRUE(formAlive) << "the view closed";
    EXPECT_TRUE(faults.isEmpty()) << faults.join(QLatin1Char('\n')).toStdString();
}

constexpr uint8_t kReturn = 36; // the server's key code of Enter

INSTANTIATE_TEST_SUITE_P(
    Ways, ProgramStackingWarningKeys,
    ::testing::Values(KeyOverQuestion{"RestoreMain_Enter", KeyOverQuestion::Way::RestoreMain, kReturn},
                      KeyOverQuestion{"RestoreMain_Esc", KeyOverQuestion::Way::RestoreMain, XScreen::kEscape},
                      KeyOverQuestion{"RestoreView_Enter", KeyOverQuestion::Way::RestoreView, kReturn},
                      KeyOverQuestion{"RestoreView_Esc", KeyOverQuestion::Way::RestoreView, XScreen::kEscape},
                      KeyOverQuestion{"ClickMain_Enter", KeyOverQuestion::Way::ClickMain, kReturn},
                      KeyOverQuestion{"ClickMain_Esc", KeyOverQuestion::Way::ClickMain, XScreen::kEscape},
                      KeyOverQuestion{"ViewGetsTheKeyboard_Enter", KeyOverQuestion::Way::ViewGetsTheKeyboard, kReturn},
                      KeyOverQuestion{"ViewGetsTheKeyboard_Esc", KeyOverQuestion::Way::ViewGetsTheKeyboard,
                                      XScreen::kEscape},
                      // Alt+F4: the window manager's close of the window with the keyboard.
                      KeyOverQuestion{"RestoreMain_AltF4", KeyOverQuestion::Way::RestoreMain, XScreen::kF4, XScreen::kAlt},
                      KeyOverQuestion{"RestoreView_AltF4", KeyOverQuestion::Way::RestoreView, XScreen::kF4, XScreen::kAlt},
                      KeyOverQuestion{"ClickMain_AltF4", KeyOverQuestion::Way::ClickMain, XScreen::kF4, XScreen::kAlt},
                      KeyOverQuestion{"ViewGetsTheKeyboard_AltF4", KeyOverQuestion::Way::ViewGetsTheKeyboard,
                                      XScreen::kF4, XScreen::kAlt}),
    RowName());

// The table editor opened by its command over the archive charts, which
// lie over most of the screen: there is no room beside them.
class ProgramStackingEditorOverCharts : public StackingRun {
protected:
    TFGridGraf* charts = nullptr;
    TFSetGrid* editor = nullptr;

    // The editor on the operator's desktop over the charts, for a while.
    bool EditorOverCharts()
    {
        return Holds([&] {
            const xcb_window_t id = ServerId(*editor);
            return editor->isVisible() && screen->Mapped(id) && screen->Place(id) > screen->Place(charts->winId());
        });
    }

    // `first` runs once the program is up, before the charts show.
    void OpenOverCharts(const std::function<void()>& first = {})
    {
        ASSERT_NO_FATAL_FAILURE(StartProgram());
        if (first) {
            ASSERT_NO_FATAL_FAILURE(first());
            if (IsSkipped())
                return;
        }
        charts = program->ArchiveCharts();
        charts->show();
        charts->resize(700, 460);
        charts->move(50, 60);
        ASSERT_TRUE(testsupport::WaitUntil([&] { return screen->Mapped(charts->winId()); }));
        editor = &program->Editor();
        Main().aBlControl->trigger();
        ASSERT_TRUE(EditorOverCharts()) << "the editor did not open over the charts\n"
                                        << screen->Describe().toStdString();
    }
};

// The editor, once closed over the archive charts and opened again, left
// on another desktop: its command brings it to the operator's.
TEST_F(ProgramStackingEditorOverCharts, TheEditorReopenedComesFromAnotherDesktopAtItsCommand)
{
    if (!InChild())
        return RunOnOwnDisplay();
    ASSERT_NO_FATAL_FAILURE(OpenOverCharts());
    screen->Close(ServerId(*editor));
    ASSERT_TRUE(testsupport::WaitUntil([&] { return !editor->isVisible(); })) << "the editor did not close";
    Main().aBlControl->trigger();
    ASSERT_TRUE(testsupport::WaitUntil([&] { return editor->isVisible() && screen->Mapped(ServerId(*editor)); }))
        << "the editor did not open again\n" << screen->Describe().toStdString();
    const xcb_window_t id = ServerId(*editor);
    screen->ToDesktop(id, 1);
    ASSERT_TRUE(testsupport::WaitUntil([&] { return screen->DesktopOf(id) == 1 && !screen->Mapped(id); }))
        << "the editor did not go to desktop 2";
    Main().aBlControl->trigger();
    EXPECT_TRUE(testsupport::WaitUntil([&] { return screen->Mapped(ServerId(*editor)); }))
        << "the editor stays on desktop " << screen->DesktopOf(ServerId(*editor)) + 1 << " (window "
        << ServerId(*editor) << ", the widget's " << editor->internalWinId() << ")\n"
        << screen->Describe().toStdString();
    EXPECT_EQ(screen->CurrentDesktop(), 0) << "the operator was taken to the editor's desktop";
}

// The editor minimised over the archive charts and restored from the task
// bar comes back over them, with the keyboard.
TEST_F(ProgramStackingEditorOverCharts, TheEditorRestoredFromTheTaskBarComesBackOverTheCharts)
{
    if (!InChild())
        return RunOnOwnDisplay();
    ASSERT_NO_FATAL_FAILURE(OpenOverCharts());
    screen->Minimise(ServerId(*editor));
    ASSERT_TRUE(testsupport::WaitUntil([&] { return !screen->Mapped(ServerId(*editor)) && editor->isMinimized(); }))
        << "the editor did not minimise";
    screen->Activate(ServerId(*editor));
    EXPECT_TRUE(EditorOverCharts()) << "the editor came back under the charts: editor "
                                    << screen->Place(ServerId(*editor)) << ", charts " << screen->Place(charts->winId())
                                    << "\n" << screen->Describe().toStdString();
    EXPECT_TRUE(testsupport::WaitUntil([&] { return screen->HasFocus(ServerId(*editor)); }))
        << "the editor has not the keyboard";
}

// The editor's own "Показать состояние" shows the view of its block over
// the main window and the editor, minimised or covered as it was.
class ProgramStackingEditorShowsView : public StackingRun, public ::testing::WithParamInterface<bool> {};

TEST_P(ProgramStackingEditorShowsView, TheEditorsShowStateShowsTheView)
{
    if (!InChild())
        return RunOnOwnDisplay();
    const bool minimised = GetParam();
    StartProgram();
    auto* form = dynamic_cast<QWidget*>(view);
    ASSERT_TRUE(form);
    form->showNormal();
    form->setGeometry(200, 150, 400, 300);
    ASSERT_TRUE(testsupport::WaitUntil([&] { return screen->Mapped(form->winId()); }));
    if (minimised) {
        screen->Minimise(form->winId());
        ASSERT_TRUE(testsupport::WaitUntil([&] { return !screen->Mapped(form->winId()) && form->isMinimized(); }))
            << "the view did not minimise";
    } else {
        screen->Activate(Main().winId());
        ASSERT_TRUE(testsupport::WaitUntil(
            [&] { return screen->Place(Main().winId()) > screen->Place(form->winId()) && screen->Shown(form->winId()) == 0; }))
            << "the main window does not cover the view\n" << screen->Describe().toStdString();
    }
    TFSetGrid& editor = program->Editor();
    // The operator picks the command in the editor he sees, which has the
    // keyboard (the window manager has done with its opening).
    Main().aBlControl->trigger();
    ASSERT_TRUE(Holds([&] { return editor.isVisible() && screen->HasFocus(ServerId(editor)); }))
        << "the editor did not open with the keyboard\n" << screen->Describe().toStdString();
    QAction* showState = EditorAction(QStringLiteral("Показать состояние"));
    ASSERT_TRUE(showState);
    showState->trigger();
    EXPECT_TRUE(testsupport::WaitUntil([&] {
        return screen->Mapped(form->winId()) && !form->isMinimized()
               && screen->Place(form->winId()) > screen->Place(Main().winId())
               && screen->Place(form->winId()) > screen->Place(ServerId(editor));
    })) << "the view is not in front: view " << screen->Place(form->winId()) << ", main window "
        << screen->Place(Main().winId()) << ", editor " << screen->Place(ServerId(editor)) << "\n"
        << screen->Describe().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Views, ProgramStackingEditorShowsView, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "Minimised" : "Covered");
                         });

// Opened where the archive charts lie, the editor goes beside them when the
// screen holds both: their title bar and close button stay in reach.
TEST_F(ProgramStackingEditor, TheEditorOpensBesideTheCharts)
{
    if (!InChild())
        return RunOnOwnDisplay();
    StartProgram();
    TFSetGrid& editor = program->Editor();
    editor.resize(editor.minimumSizeHint().expandedTo(QSize(380, 300)));
    TFGridGraf* charts = program->ArchiveCharts();
    charts->show();
    charts->resize(300, 260);
    charts->move(790 - charts->frameGeometry().width(), 40);
    ASSERT_TRUE(testsupport::WaitUntil([&] { return screen->Mapped(charts->winId()); }));
    const QRect chartsFrame = screen->FrameRect(charts->winId());
    ASSERT_LT(editor.width() + chartsFrame.width() + 40, 800) << "the screen holds not both";
    // The editor's last place is over the charts.
    editor.move(chartsFrame.left() - editor.width() / 2, chartsFrame.top() + 20);
    Main().aBlControl->trigger();
    ASSERT_TRUE(testsupport::WaitUntil([&] { return editor.isVisible() && screen->Mapped(ServerId(editor)); }))
        << "the editor did not open";
    EXPECT_TRUE(testsupport::WaitUntil([&] {
        return !screen->FrameRect(ServerId(editor)).intersects(screen->FrameRect(charts->winId()))
               && screen->Shown(charts->winId()) > 0.99;
    })) << "the editor opens over the charts\n" << screen->Describe().toStdString();
}

// The editor and the archive charts at the sizes they open at, on the
// operator's screen: opened while the charts are up, the editor hides none
// of their tool bar and shows its own menus; where the screen holds both
// side by side, the charts come over it (picked in the task bar) and its
// menus stay in sight. The editor opens where the charts are on the
// screen, also when the program has not yet heard where the window manager
// put them (a loaded machine).
struct EditorScreenRow {
    const char* name;
    QSize screen;
    bool sideBySide; // room for both, the editor made smaller
    bool unheard;    // opened before the program reads the window manager's placing of the charts
};
void PrintTo(const EditorScreenRow& row, std::ostream* os) { *os << row.name; }

class ProgramStackingEditorScreens : public StackingRun, public ::testing::WithParamInterface<EditorScreenRow> {};

TEST_P(ProgramStackingEditorScreens, NeitherTheEditorNorTheChartsHidesTheOthersCommands)
{
    const EditorScreenRow& row = GetParam();
    if (!InChild())
        return RunOnOwnDisplay(row.screen);
    StartProgram();
    TFSetGrid& editor = program->Editor();
    TFGridGraf* charts = program->ArchiveCharts();
    Main().aShowArchGraf->trigger();
    if (row.unheard) {
        // The window manager frames, places and maps the charts while no
        // event of the program runs: the program still has them where it
        // made them when the editor opens.
        xcb_flush(qGuiApp->nativeInterface<QNativeInterface::QX11Application>()->connection());
        ASSERT_TRUE(testsupport::WaitOffLoop([&] { return screen->Mapped(charts->winId()); }))
            << "the charts did not open\n" << screen->Describe().toStdString();
        ASSERT_NE(screen->FrameRect(charts->winId()).topLeft(), charts->frameGeometry().topLeft())
            << "the program knows where the charts are already";
    } else {
        ASSERT_TRUE(testsupport::WaitUntil([&] { return screen->Mapped(charts->winId()) && screen->HasFocus(charts->winId()); }))
            << "the charts did not open\n" << screen->Describe().toStdString();
    }
    // The commands: the editor's first menus, the charts' tool bar.
    const auto menus = [&] {
        std::vector<QPoint> at;
        for (QAction* a : editor.menuBar()->actions())
            if (a->text() == QStringLiteral("Файл") || a->text() == QStringLiteral("Действия"))
                at.push_back(editor.menuBar()->mapToGlobal(editor.menuBar()->actionGeometry(a).center()));
        return at;
    };
    const auto tools = [&] {
        std::vector<QPoint> at;
        for (QToolBar* bar : charts->findChildren<QToolBar*>())
            for (QAction* a : bar->actions())
                if (QWidget* w = bar->widgetForAction(a))
                    at.push_back(w->mapToGlobal(w->rect().center()));
        return at;
    };
    const auto inSight = [&](xcb_window_t w, const std::vector<QPoint>& points) {
        return !points.empty()
               && std::all_of(points.begin(), points.end(), [&](QPoint p) { return screen->OnTopAt(w, p); });
    };
    const auto state = [&] {
        return QStringLiteral("editor %1, charts %2\n")
                   .arg(screen->Info(ServerId(editor)), screen->Info(charts->winId()))
               + screen->Describe();
    };
    Main().aBlControl->trigger();
    ASSERT_TRUE(testsupport::WaitUntil([&] { return editor.isVisible() && screen->HasFocus(ServerId(editor)); }))
        << "the editor did not open\n" << state().toStdString();
    EXPECT_TRUE(testsupport::WaitUntil([&] { return inSight(ServerId(editor), menus()); }))
        << "the editor's menus are hidden\n" << state().toStdString();
    EXPECT_TRUE(testsupport::WaitUntil([&] { return inSight(charts->winId(), tools()); }))
        << "the editor hides the charts' tool bar\n" << state().toStdString();
    if (!row.sideBySide)
        return;
    EXPECT_FALSE(screen->FrameRect(ServerId(editor)).intersects(screen->FrameRect(charts->winId())))
        << "the editor lies over the charts\n" << state().toStdString();
    screen->Activate(charts->winId());
    ASSERT_TRUE(testsupport::WaitUntil([&] { return screen->Place(charts->winId()) > screen->Place(ServerId(editor)); }))
        << "the charts did not come over the editor\n" << state().toStdString();
    EXPECT_TRUE(inSight(ServerId(editor), menus())) << "the charts hide the editor's menus\n" << state().toStdString();
    EXPECT_TRUE(inSight(charts->winId(), tools())) << state().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Screens, ProgramStackingEditorScreens,
                         ::testing::Values(EditorScreenRow{"Xga", QSize(1024, 768), false, false},
                                           EditorScreenRow{"FullHd", QSize(1920, 1080), true, false},
                                           EditorScreenRow{"XgaUnheard", QSize(1024, 768), false, true},
                                           EditorScreenRow{"FullHdUnheard", QSize(1920, 1080), true, true}),
                         RowName());

// ---- Every command that shows a window brings it in front ----

// A command that shows a window, and where that window lies when the
// operator gives it: the window ends on his screen (at least 90 % of it in
// sight) with the keyboard.
enum class Command {
    BlocksPanel,     // a block clicked in the main window's "Блоки" panel: the editor
    MainCharts,      // the main window's "Графики архивов": the charts
    EditorCharts,    // the editor's "Построить график": the charts
    MainShowState,   // the main window's "Показать Состояние" tool button: the view
    EditorShowState, // the editor's "Показать состояние": the view
    HandPanelView,   // the manual-control panel's "Показать контроллер": the view
    StrategyView,    // the strategy form's "Показать контроллер": the view
    PortStatus,      // the main window's "Состояние обмена": the RS485 status window
    OpenController,  // the main window's "Открыть контроллер...": the new view
};
enum class Lies { Minimised, OnAnotherDesktop, UnderTheMainWindow, UnderTheCharts, UnderTheEditorOverTheCharts };

struct ShowRow {
    const char* name;
    Command command;
    Lies lies;
};
void PrintTo(const ShowRow& row, std::ostream* os) { *os << row.name; }

class ShowsRun : public StackingRun {
protected:
    TFGridGraf* charts = nullptr;
    TFSetGrid* editor = nullptr;
    QWidget* form = nullptr; // the view's

    static bool ShowsTheEditor(Command c) { return c == Command::BlocksPanel; }
    static bool ShowsTheCharts(Command c) { return c == Command::MainCharts || c == Command::EditorCharts; }

    QWidget* Target(Command c)
    {
        if (ShowsTheEditor(c))
            return editor;
        if (ShowsTheCharts(c))
            return charts;
        if (c == Command::PortStatus)
            return pcctl::FPortStatus();
        if (c == Command::OpenController)
            return Main().ViewCount() > 1 ? dynamic_cast<QWidget*>(Main().View(Main().ViewCount() - 1)) : nullptr;
        return form;
    }

    // Most of the window's part inside the screen in sight.
    bool MostInSight(QWidget& w)
    {
        const xcb_window_t id = ServerId(w);
        return screen->Shown(id) >= 0.9 * screen->OnScreen(id);
    }

    // The window on the screen, most of it in sight, with the keyboard to
    // the server and the program.
    bool InFront(QWidget& w)
    {
        const xcb_window_t id = ServerId(w);
        return w.isVisible() && !w.isMinimized() && screen->Mapped(id) && MostInSight(w)
               && screen->HasFocus(id) && QApplication::activeWindow() == &w;
    }

    // The window on the screen with the keyboard (a command that showed
    // it has done).
    bool Focused(QWidget& w)
    {
        const xcb_window_t id = ServerId(w);
        return w.isVisible() && screen->Mapped(id) && screen->HasFocus(id) && QApplication::activeWindow() == &w;
    }

    QString State(QWidget& w)
    {
        const xcb_window_t id = ServerId(w);
        return QStringLiteral("\"%1\": %2 % in sight, on desktop %3 of %4, minimised %5, keyboard to the server %6, "
                              "to the program in \"%7\", states %8\n")
                   .arg(w.windowTitle())
                   .arg(qRound(100 * screen->Shown(id)))
                   .arg(screen->DesktopOf(id))
                   .arg(screen->CurrentDesktop())
                   .arg(w.isMinimized())
                   .arg(screen->HasFocus(id))
                   .arg(QApplication::activeWindow() ? QApplication::activeWindow()->windowTitle() : QString())
                   .arg(screen->States(id).join(QLatin1Char(' ')))
               + screen->Describe();
    }

    // The charts over the right part of the screen, clear of the main
    // window's panels on its left.
    void ShowCharts() { ShowInPlace(*charts); }

    // The editor from its command (over the charts where they are).
    void OpenEditor()
    {
        Main().aBlControl->trigger();
        ASSERT_TRUE(Holds([&] { return Focused(*editor); })) << "the editor did not open: " << State(*editor).toStdString();
    }

    // The window shown where the charts lie, inside the main window.
    void ShowInPlace(QWidget& w)
    {
        if (w.isMinimized())
            w.showNormal();
        else
            w.show();
        if (&w == charts)
            w.setGeometry(300, 60, 480, 460);
        else
            w.setGeometry(340, 130, 400, 340);
        // Whole on the screen, however wide the window must be.
        if (const int over = w.frameGeometry().right() - 795; over > 0)
            w.move(w.frameGeometry().topLeft() - QPoint(over, 0));
        // Where the server has it as the program asked, before the operator
        // does anything with it (a minimise asked while the window manager
        // still places it may be lost).
        ASSERT_TRUE(Holds([&] { return screen->Mapped(ServerId(w)) && screen->Rect(ServerId(w)) == w.geometry(); }))
            << "not on screen where it was put: " << State(w).toStdString();
    }

    // Puts `w` where the row says it lies.
    void Lay(QWidget& w, Lies lies)
    {
        switch (lies) {
        case Lies::Minimised:
            ASSERT_NO_FATAL_FAILURE(ShowInPlace(w));
            screen->Minimise(ServerId(w));
            ASSERT_TRUE(testsupport::WaitUntil([&] { return !screen->Mapped(ServerId(w)) && w.isMinimized(); }))
                << "did not minimise: " << State(w).toStdString();
            break;
        case Lies::OnAnotherDesktop:
            ASSERT_NO_FATAL_FAILURE(ShowInPlace(w));
            screen->ToDesktop(ServerId(w), 1);
            ASSERT_TRUE(testsupport::WaitUntil(
                [&] { return screen->DesktopOf(ServerId(w)) == 1 && !screen->Mapped(ServerId(w)); }))
                << "did not go to desktop 2: " << State(w).toStdString();
            break;
        case Lies::UnderTheMainWindow:
            ASSERT_NO_FATAL_FAILURE(ShowInPlace(w));
            screen->Activate(Main().winId());
            // The operator works in the main window.
            ASSERT_TRUE(Holds([&] {
                return screen->Place(Main().winId()) > screen->Place(ServerId(w)) && screen->Shown(ServerId(w)) < 0.9
                       && screen->HasFocus(Main().winId()) && QApplication::activeWindow() == &Main();
            })) << "the main window does not cover it: " << State(w).toStdString();
            break;
        case Lies::UnderTheCharts:
            ASSERT_NO_FATAL_FAILURE(ShowCharts());
            ASSERT_NO_FATAL_FAILURE(ShowInPlace(w));
            // A window that stays on top too: the operator clicks the charts.
            if (w.windowFlags() & Qt::WindowStaysOnTopHint)
                screen->Activate(charts->winId());
            ASSERT_TRUE(testsupport::WaitUntil([&] { return screen->Shown(ServerId(w)) < 0.9; }))
                << "the charts do not cover it: " << State(w).toStdString();
            break;
        case Lies::UnderTheEditorOverTheCharts:
            ASSERT_NO_FATAL_FAILURE(ShowCharts());
            if (&w != charts) {
                ASSERT_NO_FATAL_FAILURE(ShowInPlace(w));
            }
            ASSERT_NO_FATAL_FAILURE(OpenEditor());
            // It opens beside the charts where the screen has room: the
            // operator moves it over them.
            ASSERT_NO_FATAL_FAILURE(ShowInPlace(*editor));
            ASSERT_TRUE(Holds([&] {
                return screen->Place(ServerId(*editor)) > screen->Place(charts->winId())
                       && screen->Shown(ServerId(w)) < 0.9;
            })) << "the editor over the charts does not cover it: " << State(w).toStdString();
            break;
        }
    }

    // A block of the view that the editor does not show, by its leaf in
    // the main window's "Блоки" panel.
    QModelIndex OtherBlockNode()
    {
        QTreeView* tree = Main().BlocksTreeView;
        if (!tree || !tree->model())
            return {};
        tree->expandAll();
        std::vector<QModelIndex> todo{tree->model()->index(0, 0)};
        while (!todo.empty()) {
            const QModelIndex at = todo.back();
            todo.pop_back();
            const int rows = tree->model()->rowCount(at);
            for (int r = 0; r < rows; ++r)
                todo.push_back(tree->model()->index(r, 0, at));
            if (rows > 0 || !at.parent().isValid())
                continue;
            const TBlock* block = nullptr;
            for (int b = 0; b < view->BlockCount; ++b)
                if (view->Blocks[size_t(b)] && at.data().toString() == view->Blocks[size_t(b)]->Caption)
                    block = view->Blocks[size_t(b)];
            if (block && block != editor->ShownBlock())
                return at;
        }
        return {};
    }

    // The operator clicks a block the editor does not show in the main
    // window's "Блоки" panel; `caption` is its caption.
    void ClickOtherBlock(QString& caption)
    {
        Main().BlocksTreePanel->show();
        const QModelIndex node = OtherBlockNode();
        ASSERT_TRUE(node.isValid()) << "no other block in the panel";
        caption = node.data().toString();
        QTreeView* tree = Main().BlocksTreeView;
        tree->scrollTo(node);
        QPoint at;
        ASSERT_TRUE(testsupport::WaitUntil([&] {
            at = tree->viewport()->mapToGlobal(tree->visualRect(node).center());
            return screen->OnTopAt(Main().winId(), at);
        })) << "the panel's block is not on the screen at " << at.x() << "," << at.y() << "\n"
            << screen->Describe().toStdString();
        screen->Click(at);
    }

    void Give(Command command)
    {
        switch (command) {
        case Command::BlocksPanel: {
            QString caption;
            ASSERT_NO_FATAL_FAILURE(ClickOtherBlock(caption));
            EXPECT_TRUE(testsupport::WaitUntil(
                [&] { return editor->ShownBlock() && editor->ShownBlock()->Caption == caption; }))
                << "the editor does not show the block chosen";
            break;
        }
        case Command::MainCharts:
            Main().aShowArchGraf->trigger();
            break;
        case Command::EditorCharts: {
            // From the grid's caption row: the charts come, nothing is added.
            editor->Grid().SetCurrent(1, 1);
            QAction* chart = EditorAction(QStringLiteral("Построить график"));
            ASSERT_TRUE(chart);
            chart->trigger();
            break;
        }
        case Command::MainShowState: {
            QWidget* button = Main().ToolBar1->widgetForAction(Main().aShowSost);
            ASSERT_TRUE(button);
            if (screen->OnTopAt(Main().winId(), button->mapToGlobal(button->rect().center())))
                screen->Click(button->mapToGlobal(button->rect().center()));
            else
                Main().aShowSost->trigger(); // from the menu, the button under a window
            break;
        }
        case Command::EditorShowState: {
            QAction* showState = EditorAction(QStringLiteral("Показать состояние"));
            ASSERT_TRUE(showState);
            showState->trigger();
            break;
        }
        case Command::HandPanelView:
            HandClimForm().TBShowCtr->click();
            break;
        case Command::StrategyView:
            StrategyForm().TBShowCtr->click();
            break;
        case Command::PortStatus:
            Main().aPortStatus->trigger();
            break;
        case Command::OpenController: {
            // The open-file dialog gives a copy of the listed controller's
            // settings file.
            const QString file = JoinPath(DataFolderPath(), QStringLiteral("Второй.ctr"));
            ASSERT_TRUE(QFile::exists(file) || QFile::copy(ListedFile(0), file));
            Main().openFileDialog = [file](const QString&) { return std::optional<QString>(file); };
            const int views = Main().ViewCount();
            Main().aOpenCtr->trigger();
            ASSERT_EQ(Main().ViewCount(), views + 1) << "the controller did not open";
            break;
        }
        }
    }
};

class ProgramStackingShows : public ShowsRun, public ::testing::WithParamInterface<ShowRow> {};

TEST_P(ProgramStackingShows, TheWindowComesInFrontOfTheOperator)
{
    if (!InChild())
        return RunOnOwnDisplay();
    const ShowRow& row = GetParam();
    if (row.command == Command::HandPanelView || row.command == Command::StrategyView)
        climateType = 71; // the 852U: manual control and strategies
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    charts = program->ArchiveCharts();
    editor = &program->Editor();
    form = dynamic_cast<QWidget*>(view);
    ASSERT_TRUE(form);
    editor->resize(editor->minimumSizeHint().expandedTo(QSize(400, 340)));

    // The window the command is given from, first.
    switch (row.command) {
    case Command::EditorCharts:
    case Command::EditorShowState:
        if (row.lies != Lies::UnderTheEditorOverTheCharts) {
            ASSERT_NO_FATAL_FAILURE(OpenEditor());
        }
        break;
    case Command::HandPanelView:
        HandClimForm().AskYesNo = [](const QString&) { return true; };
        HandClimForm().ShowForController(view);
        ASSERT_TRUE(HandClimForm().CurrentEntry()) << "the panel lists no view";
        ASSERT_TRUE(Holds([&] { return Focused(HandClimForm()); })) << State(HandClimForm()).toStdString();
        break;
    case Command::StrategyView:
        StrategyForm().AskYesNo = [](const QString&) { return true; };
        StrategyForm().ShowForController(view);
        ASSERT_FALSE(StrategyForm().StrategyZones.empty()) << "the form lists no zone";
        ASSERT_TRUE(Holds([&] { return Focused(StrategyForm()); })) << State(StrategyForm()).toStdString();
        break;
    default:
        break;
    }
    if (row.command == Command::PortStatus) {
        // The PC-hosted controller's status window, shown as a failing
        // line shows it.
        ASSERT_TRUE(pcctl::CreatePortStatusForm());
    }
    if (row.command == Command::OpenController) {
        // The new view opens where the charts lie over the whole screen.
        ASSERT_NO_FATAL_FAILURE(ShowCharts());
        charts->setGeometry(20, 40, 760, 520);
        if (row.lies == Lies::UnderTheEditorOverTheCharts) {
            ASSERT_NO_FATAL_FAILURE(OpenEditor());
        }
        ASSERT_NO_FATAL_FAILURE(Give(row.command));
    }
    QWidget* target = Target(row.command);
    ASSERT_TRUE(target);
    if (row.command == Command::BlocksPanel && !editor->ShownBlock()) {
        ASSERT_TRUE(editor->ShowBlock(view->Blocks[0]));
    }
    if (row.command != Command::OpenController) {
        ASSERT_NO_FATAL_FAILURE(Lay(*target, row.lies));
        ASSERT_NO_FATAL_FAILURE(Give(row.command));
    }
    EXPECT_TRUE(Holds([&] { return InFront(*target); }))
        << "not in front of the operator: " << State(*target).toStdString();
    EXPECT_EQ(screen->CurrentDesktop(), 0) << "the operator was taken to another desktop";
}

std::vector<ShowRow> ShowRows()
{
    const std::pair<Command, const char*> commands[] = {
        {Command::BlocksPanel, "BlocksPanel"},         {Command::MainCharts, "MainCharts"},
        {Command::EditorCharts, "EditorCharts"},       {Command::MainShowState, "MainShowState"},
        {Command::EditorShowState, "EditorShowState"}, {Command::HandPanelView, "HandPanelView"},
        {Command::StrategyView, "StrategyView"},       {Command::PortStatus, "PortStatus"},
        {Command::OpenController, "OpenController"}};
    const std::pair<Lies, const char*> places[] = {{Lies::Minimised, "Minimised"},
                                                   {Lies::OnAnotherDesktop, "OnAnotherDesktop"},
                                                   {Lies::UnderTheMainWindow, "UnderTheMainWindow"},
                                                   {Lies::UnderTheCharts, "UnderTheCharts"},
                                                   {Lies::UnderTheEditorOverTheCharts, "UnderTheEditorOverTheCharts"}};
    std::vector<ShowRow> rows;
    for (const auto& [command, commandName] : commands)
        for (const auto& [lies, placeName] : places) {
            // The charts stay on top: no window of the program but the
            // editor brought over them lies over them; the editor is the
            // window the editor over the charts is.
            const bool charts = command == Command::MainCharts || command == Command::EditorCharts;
            if (charts && (lies == Lies::UnderTheMainWindow || lies == Lies::UnderTheCharts))
                continue;
            if (command == Command::BlocksPanel && lies == Lies::UnderTheEditorOverTheCharts)
                continue;
            // "Показать Состояние" for a view minimised, on another desktop or
            // under the main window: the tests of the command above.
            const bool showState = command == Command::MainShowState || command == Command::EditorShowState;
            if (showState && lies != Lies::UnderTheCharts && lies != Lies::UnderTheEditorOverTheCharts)
                continue;
            // The status window stays on top: no window of the program but
            // one brought over it lies over it.
            if (command == Command::PortStatus && lies == Lies::UnderTheMainWindow)
                continue;
            // A view opened is new: it can only open under windows.
            if (command == Command::OpenController && lies != Lies::UnderTheCharts
                && lies != Lies::UnderTheEditorOverTheCharts)
                continue;
            rows.push_back({KeptName(std::string(commandName) + "_" + placeName), command, lies});
        }
    return rows;
}

INSTANTIATE_TEST_SUITE_P(Commands, ProgramStackingShows, ::testing::ValuesIn(ShowRows()), RowName());

// Stay-on-top is decided by the windows on the operator's desktop: with
// the charts left on another desktop, the editor opens as any window, and
// another program's window the operator picks comes over it.
TEST_F(ProgramStackingEditor, ChartsOnAnotherDesktopLeaveTheEditorAWindowLikeAnyOther)
{
    if (!InChild())
        return RunOnOwnDisplay();
    StartProgram();
    TFGridGraf* charts = program->ArchiveCharts();
    charts->show();
    charts->setGeometry(150, 120, 500, 360);
    ASSERT_TRUE(testsupport::WaitUntil([&] { return screen->Mapped(charts->winId()); }));
    screen->ToDesktop(charts->winId(), 1);
    ASSERT_TRUE(testsupport::WaitUntil(
        [&] { return screen->DesktopOf(charts->winId()) == 1 && !screen->Mapped(charts->winId()); }))
        << "the charts did not go to desktop 2";
    TFSetGrid& editor = program->Editor();
    editor.move(160, 130);
    Main().aBlControl->trigger();
    ASSERT_TRUE(testsupport::WaitUntil([&] { return editor.isVisible() && screen->Mapped(ServerId(editor)); }))
        << "the editor did not open\n" << screen->Describe().toStdString();
    const QRect editorFrame = screen->FrameRect(ServerId(editor));
    const xcb_window_t other =
        screen->OpenOtherProgram(QRect(editorFrame.center(), editorFrame.size() / 2), QStringLiteral("Другая программа"));
    ASSERT_TRUE(testsupport::WaitUntil([&] { return screen->Mapped(other) && screen->Place(other) >= 0; }))
        << "the other program's window was not managed\n" << screen->Describe().toStdString();
    screen->Activate(other);
    EXPECT_TRUE(Holds([&] { return screen->Place(other) > screen->Place(ServerId(editor)); }))
        << "the editor stands over the program the operator picked: states "
        << screen->States(ServerId(editor)).join(' ').toStdString() << "\n" << screen->Describe().toStdString();
}

// ---- Stay-on-top lent to come over a window that stays on top ----

// A window brought over one that stays on top of its own (the archive
// charts, the RS485 status window) stands over it only while the operator
// works in the program: another program he picks comes over it, and so
// does a window of the program once the lender has left his desktop; a
// window brought over such a borrower borrows nothing from it.
enum class Lending {
    GoHome,              // the editor's "На главную форму" with the charts over the main window
    GoHomeMaximised,     // the same with the main window maximised
    ViewsMainButton,     // a view's "На главное окно" with the charts over the main window
    BringToFrontMessage, // the bring-to-front message with the charts over the main window
    OverStatusWindow,    // the manual panel over the RS485 window, the view over the panel
    ChartsToDesktop2,    // the editor over the charts, the charts sent to desktop 2
    EditorToDesktop2,    // the editor over the charts, the editor sent to desktop 2, the operator follows
};
enum class Then {
    OtherProgramPicked, // the operator picks another program's window over them
    MainClicked,        // the operator clicks the main window's title bar
    ToolkitSaysLeft,    // the toolkit says the program was left while the window manager still names one of its
                        // windows the operator's (the keyboard slow to pass between two of them on a loaded machine)
};

struct LendRow {
    const char* name;
    Lending lending;
    Then then;
};
void PrintTo(const LendRow& row, std::ostream* os) { *os << row.name; }

class ProgramStackingLent : public ShowsRun, public ::testing::WithParamInterface<LendRow> {
protected:
    // The windows of the program that stay on top of their own.
    std::vector<QWidget*> ownOnTop;

    bool On(QWidget& w) { return w.isVisible() && screen->Mapped(ServerId(w)); }

    // Places in the stacking list, for the failures.
    QString Places(const std::vector<QWidget*>& windows)
    {
        QStringList out;
        for (QWidget* w : windows)
            out << QStringLiteral("\"%1\" %2 (%3)")
                       .arg(w->windowTitle())
                       .arg(screen->Place(ServerId(*w)))
                       .arg(screen->States(ServerId(*w)).join(QLatin1Char(' ')));
        return out.join(QStringLiteral(", "));
    }

    // Another program's window over `area`, picked by the operator: it
    // comes over each of `windows` and is hidden only by the windows that
    // stay on top of their own.
    void OtherProgramComesOver(const QRect& area, const std::vector<QWidget*>& windows)
    {
        const xcb_window_t other = screen->OpenOtherProgram(area, QStringLiteral("Другая программа"));
        ASSERT_TRUE(testsupport::WaitUntil([&] { return screen->Mapped(other) && screen->Place(other) >= 0; }))
            << "the other program's window was not managed\n" << screen->Describe().toStdString();
        screen->Activate(other);
        const auto expected = [&] {
            const QRect r = screen->Rect(other);
            QRegion open = QRegion(r) & QRegion(0, 0, 800, 600);
            for (QWidget* w : ownOnTop)
                if (On(*w))
                    open -= screen->FrameRect(ServerId(*w));
            qint64 pixels = 0;
            for (const QRect& part : open)
                pixels += qint64(part.width()) * part.height();
            return double(pixels) / (double(r.width()) * r.height());
        };
        const bool over = Holds([&] {
            for (QWidget* w : windows)
                if (On(*w) && screen->Place(other) < screen->Place(ServerId(*w)))
                    return false;
            return screen->Shown(other) >= expected() - 0.01;
        });
        EXPECT_TRUE(over) << "the program the operator picked is not over the program's windows: "
                          << qRound(100 * screen->Shown(other)) << " % of it in sight, "
                          << qRound(100 * expected()) << " % expected; other " << screen->Place(other) << ", "
                          << Places(windows).toStdString() << "\n" << screen->Describe().toStdString();
    }

    // The toolkit says the application went inactive while the window
    // manager names a window of the program the one the operator works
    // in: each window that borrowed stay-on-top keeps it and its place
    // over the windows that stay on top of their own.
    void ToolkitSaysLeft(const std::vector<QWidget*>& windows)
    {
        std::vector<QWidget*> lent;
        for (QWidget* w : windows)
            if (On(*w) && (w->windowFlags() & Qt::WindowStaysOnTopHint))
                lent.push_back(w);
        ASSERT_FALSE(lent.empty()) << "no window borrows stay-on-top: " << Places(windows).toStdString();
        QWidget* active = QApplication::activeWindow();
        ASSERT_TRUE(active && screen->HasFocus(ServerId(*active)))
            << "the window manager does not name the program's window the operator's\n"
            << screen->Describe().toStdString();
        Q_EMIT qGuiApp->applicationStateChanged(Qt::ApplicationInactive);
        const auto keeps = [&] {
            for (QWidget* w : lent) {
                if (!(w->windowFlags() & Qt::WindowStaysOnTopHint)
                    || !screen->States(ServerId(*w)).contains(QStringLiteral("_NET_WM_STATE_ABOVE")))
                    return false;
                for (QWidget* top : ownOnTop)
                    if (On(*top) && w->frameGeometry().intersects(top->frameGeometry())
                        && screen->Place(ServerId(*w)) < screen->Place(ServerId(*top)))
                        return false;
            }
            return true;
        };
        EXPECT_TRUE(Holds(keeps)) << "a lent stay-on-top was given back: " << Places(lent).toStdString() << "\n"
                                  << screen->Describe().toStdString();
    }

    // The operator clicks the main window's title bar: it comes over each
    // of `windows`.
    void MainComesOver(const std::vector<QWidget*>& windows)
    {
        std::optional<QPoint> at;
        const QRect client = screen->Rect(Main().winId());
        const QRect frame = screen->FrameRect(Main().winId());
        const int y = (frame.top() + client.top()) / 2;
        for (int x = client.left() + 40; x < client.right() - 40 && !at; x += 10)
            if (screen->OnTopAt(Main().winId(), QPoint(x, y)))
                at = QPoint(x, y);
        ASSERT_TRUE(at) << "no part of the main window's title bar in sight\n" << screen->Describe().toStdString();
        screen->Click(*at);
        const bool over = Holds([&] {
            for (QWidget* w : windows)
                if (On(*w) && screen->Place(Main().winId()) < screen->Place(ServerId(*w)))
                    return false;
            return QApplication::activeWindow() == &Main();
        });
        EXPECT_TRUE(over) << "the main window clicked stays under: main " << screen->Place(Main().winId()) << ", "
                          << Places(windows).toStdString() << "\n" << screen->Describe().toStdString();
    }
};

TEST_P(ProgramStackingLent, StayOnTopIsLentOnlyWhileTheOperatorWorksInTheProgram)
{
    if (!InChild())
        return RunOnOwnDisplay();
    const LendRow& row = GetParam();
    if (row.lending == Lending::OverStatusWindow)
        climateType = 71; // the 852U: the manual-control panel
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    charts = program->ArchiveCharts();
    editor = &program->Editor();
    form = dynamic_cast<QWidget*>(view);
    ASSERT_TRUE(form);
    editor->resize(editor->minimumSizeHint().expandedTo(QSize(400, 340)));
    ownOnTop = {charts};
    std::vector<QWidget*> judged; // the windows that must not stay over

    const auto mainBroughtOverCharts = [&](const std::function<void()>& bring) {
        ASSERT_NO_FATAL_FAILURE(ShowCharts());
        // The operator works in the charts, over the main window.
        screen->Activate(charts->winId());
        ASSERT_TRUE(Holds([&] { return Focused(*charts) && screen->Place(charts->winId()) > screen->Place(Main().winId()); }))
            << State(*charts).toStdString();
        bring();
        ASSERT_TRUE(Holds([&] { return Focused(Main()) && MostInSight(Main()); }))
            << "the main window did not come over the charts: " << State(Main()).toStdString();
        judged = {&Main(), editor, form};
    };

    switch (row.lending) {
    case Lending::GoHome:
    case Lending::GoHomeMaximised: {
        if (row.lending == Lending::GoHomeMaximised) {
            Main().showMaximized();
            ASSERT_TRUE(testsupport::WaitUntil([&] { return Main().isMaximized() && screen->Rect(Main().winId()).width() > 760; }));
        }
        QAction* home = EditorAction(QStringLiteral("На главную форму"));
        ASSERT_TRUE(home);
        ASSERT_NO_FATAL_FAILURE(mainBroughtOverCharts([&] {
            ASSERT_NO_FATAL_FAILURE(OpenEditor());
            home->trigger();
        }));
        break;
    }
    case Lending::ViewsMainButton: {
        auto* v = dynamic_cast<TFPicCtr*>(form);
        ASSERT_TRUE(v && v->TBHoum);
        ASSERT_NO_FATAL_FAILURE(mainBroughtOverCharts([&] {
            // The view beside the charts, where the operator reaches it.
            ASSERT_NO_FATAL_FAILURE(ShowInPlace(*form));
            form->setGeometry(30, 120, 250, 300);
            screen->Activate(ServerId(*form));
            ASSERT_TRUE(Holds([&] { return Focused(*form); })) << State(*form).toStdString();
            const QPoint at = v->TBHoum->mapToGlobal(v->TBHoum->rect().center());
            if (screen->OnTopAt(ServerId(*form), at))
                screen->Click(at);
            else
                v->TBHoum->click();
        }));
        break;
    }
    case Lending::BringToFrontMessage:
        ASSERT_NO_FATAL_FAILURE(mainBroughtOverCharts([] {
            // As a second start of the program asks the running one.
            ASSERT_TRUE(PostWindowMessage(QString::fromLatin1(kMainWindowClass), QString(), WindowMessage::BringToFront));
        }));
        break;
    case Lending::OverStatusWindow: {
        // The status window shown by a failing line, at the bottom left;
        // the manual panel over its right part, the view over the panel
        // above it.
        pcctl::TFPortStatus* status = pcctl::CreatePortStatusForm();
        ASSERT_TRUE(status);
        ownOnTop.push_back(status);
        status->show();
        status->move(10, 380);
        ASSERT_TRUE(testsupport::WaitUntil([&] { return On(*status); })) << State(*status).toStdString();
        TFHandClim& panel = HandClimForm();
        panel.AskYesNo = [](const QString&) { return true; };
        panel.setGeometry(420, 260, 360, 200);
        form->setGeometry(440, 110, 330, 170);
        panel.ShowForController(view);
        ASSERT_TRUE(Holds([&] { return Focused(panel) && MostInSight(panel); }))
            << "the panel did not come over the status window: " << State(panel).toStdString();
        ASSERT_TRUE(screen->FrameRect(ServerId(panel)).intersects(screen->FrameRect(status->winId())))
            << "the panel does not overlap the status window\n" << screen->Describe().toStdString();
        panel.TBShowCtr->click();
        ASSERT_TRUE(Holds([&] { return Focused(*form); })) << State(*form).toStdString();
        ASSERT_TRUE(screen->FrameRect(ServerId(*form)).intersects(screen->FrameRect(ServerId(panel)))
                    && !screen->FrameRect(ServerId(*form)).intersects(screen->FrameRect(status->winId())))
            << "the view does not lie over the panel alone\n" << screen->Describe().toStdString();
        EXPECT_GT(screen->Place(ServerId(*form)), screen->Place(ServerId(panel))) << "the view is not over the panel";
        judged = {&Main(), &panel, form};
        break;
    }
    case Lending::ChartsToDesktop2:
    case Lending::EditorToDesktop2:
        ASSERT_NO_FATAL_FAILURE(ShowCharts());
        ASSERT_NO_FATAL_FAILURE(OpenEditor());
        ASSERT_TRUE(Holds([&] { return screen->Place(ServerId(*editor)) > screen->Place(charts->winId()); }))
            << "the editor did not come over the charts: " << State(*editor).toStdString();
        if (row.lending == Lending::ChartsToDesktop2) {
            screen->ToDesktop(charts->winId(), 1);
            ASSERT_TRUE(testsupport::WaitUntil(
                [&] { return screen->DesktopOf(charts->winId()) == 1 && !screen->Mapped(charts->winId()); }))
                << "the charts did not go to desktop 2";
            // The operator turns to the main window once the lending has
            // ended with its lender's leaving.
            ASSERT_TRUE(testsupport::WaitUntil([&] {
                return !screen->States(ServerId(*editor)).contains(QStringLiteral("_NET_WM_STATE_ABOVE"));
            })) << "the editor kept the charts' stay-on-top: " << State(*editor).toStdString();
        } else {
            // The editor to desktop 2, and the operator with the main
            // window after it.
            screen->ToDesktop(ServerId(*editor), 1);
            ASSERT_TRUE(testsupport::WaitUntil(
                [&] { return screen->DesktopOf(ServerId(*editor)) == 1 && !screen->Mapped(ServerId(*editor)); }))
                << "the editor did not go to desktop 2";
            screen->ToDesktop(Main().winId(), 1);
            screen->GoToDesktop(1);
            ASSERT_TRUE(testsupport::WaitUntil([&] {
                return screen->CurrentDesktop() == 1 && screen->Mapped(Main().winId()) && screen->Mapped(ServerId(*editor));
            })) << "the operator is not on desktop 2 with the main window\n" << screen->Describe().toStdString();
            // He turns to the main window once the lending has ended with
            // his leaving its lender's desktop.
            ASSERT_TRUE(testsupport::WaitUntil([&] {
                return !screen->States(ServerId(*editor)).contains(QStringLiteral("_NET_WM_STATE_ABOVE"));
            })) << "the editor kept the charts' stay-on-top: " << State(*editor).toStdString();
        }
        judged = {editor};
        break;
    }

    switch (row.then) {
    case Then::OtherProgramPicked:
        OtherProgramComesOver(QRect(40, 140, 420, 300), judged);
        break;
    case Then::MainClicked:
        MainComesOver(judged);
        break;
    case Then::ToolkitSaysLeft:
        ToolkitSaysLeft(judged);
        break;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Lendings, ProgramStackingLent,
    ::testing::Values(LendRow{"GoHome_OtherProgramPicked", Lending::GoHome, Then::OtherProgramPicked},
                      LendRow{"GoHomeMaximised_OtherProgramPicked", Lending::GoHomeMaximised, Then::OtherProgramPicked},
                      LendRow{"ViewsMainButton_OtherProgramPicked", Lending::ViewsMainButton, Then::OtherProgramPicked},
                      LendRow{"BringToFrontMessage_OtherProgramPicked", Lending::BringToFrontMessage,
                              Then::OtherProgramPicked},
                      LendRow{"OverStatusWindow_OtherProgramPicked", Lending::OverStatusWindow, Then::OtherProgramPicked},
                      LendRow{"OverStatusWindow_MainClicked", Lending::OverStatusWindow, Then::MainClicked},
                      LendRow{"ChartsToDesktop2_MainClicked", Lending::ChartsToDesktop2, Then::MainClicked},
                      LendRow{"ChartsToDesktop2_OtherProgramPicked", Lending::ChartsToDesktop2, Then::OtherProgramPicked},
                      LendRow{"EditorToDesktop2_MainClicked", Lending::EditorToDesktop2, Then::MainClicked},
                      LendRow{"EditorToDesktop2_OtherProgramPicked", Lending::EditorToDesktop2,
                              Then::OtherProgramPicked},
                      LendRow{"GoHome_ToolkitSaysLeft", Lending::GoHome, Then::ToolkitSaysLeft},
                      LendRow{"BringToFrontMessage_ToolkitSaysLeft", Lending::BringToFrontMessage,
                              Then::ToolkitSaysLeft}),
    RowName());

// ---- The editor after the question its command asks ----

// The editor holds a value typed and not sent; the operator's command
// asks about it, and after his answer the editor comes in front of him
// wherever it lay.
enum class AskedBy {
    BlocksPanel, // another block picked in the main window's "Блоки" panel
    BlControl,   // the main window's "Параметры управления"
    Exit,        // the main window's "Выход"
};
struct AskedRow {
    const char* name;
    AskedBy command;
    Lies lies;
    bool yes; // the answer
};
void PrintTo(const AskedRow& row, std::ostream* os) { *os << row.name; }

class ProgramStackingAsked : public ShowsRun, public ::testing::WithParamInterface<AskedRow> {};

TEST_P(ProgramStackingAsked, TheEditorComesInFrontAfterTheAnswer)
{
    if (!InChild())
        return RunOnOwnDisplay();
    const AskedRow& row = GetParam();
    climateType = 71; // the 852U: a block the operator writes
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    charts = program->ArchiveCharts();
    editor = &program->Editor();
    form = dynamic_cast<QWidget*>(view);
    ASSERT_TRUE(form);
    editor->resize(editor->minimumSizeHint().expandedTo(QSize(400, 340)));
    constexpr int kEdited = 4;
    TBlock* block = view->Blocks[kEdited];
    ASSERT_TRUE(block && block->WriteLen > 0);
    ASSERT_TRUE(testsupport::WaitLong([&] { return block->IsValid(); })) << "the block was never read";
    ASSERT_NO_FATAL_FAILURE(OpenEditor());
    ASSERT_TRUE(editor->ShowBlock(block));
    // A value typed, as the grid's in-place editor hands it over.
    editor->Grid().SetText(2, 2, QStringLiteral("3"));
    editor->CellEditPending = true;
    editor->CellEdited(2, 2);
    ASSERT_EQ(block->Modified, 1) << "the typed value is not unsent";
    ASSERT_NO_FATAL_FAILURE(Lay(*editor, row.lies));

    QString asked; // the block the panel's click asks for
    switch (row.command) {
    case AskedBy::BlocksPanel:
        ASSERT_NO_FATAL_FAILURE(ClickOtherBlock(asked));
        break;
    case AskedBy::BlControl:
        Main().aBlControl->trigger();
        break;
    case AskedBy::Exit:
        Main().aExit->trigger();
        break;
    }
    QMessageBox* question = nullptr;
    ASSERT_TRUE(Holds([&] {
        const auto asked = YesNoQuestions();
        question = asked.size() == 1 ? asked.front() : nullptr;
        return question && screen->Shown(question->winId()) >= 0.99;
    })) << "the question is not in front\n" << screen->Describe().toStdString();
    QAbstractButton* answer = question->button(row.yes ? QMessageBox::Yes : QMessageBox::No);
    ASSERT_TRUE(answer);
    const QPointer<QMessageBox> box(question);
    screen->Click(answer->mapToGlobal(answer->rect().center()));
    ASSERT_TRUE(testsupport::WaitUntil([&] { return !box || !box->isVisible(); }, 8000)) << "the answer took no click";
    EXPECT_TRUE(Holds([&] { return InFront(*editor); }))
        << "the editor is not in front after the answer: " << State(*editor).toStdString();
    EXPECT_EQ(screen->CurrentDesktop(), 0) << "the operator was taken to another desktop";
    EXPECT_TRUE(Main().isVisible()) << "the program closed";
    // The block the answer leaves shown: the one asked for after Yes, the
    // edited one after No.
    if (row.command != AskedBy::Exit) {
        EXPECT_EQ(editor->ShownBlock() == block, !row.yes);
    }
    if (row.command == AskedBy::BlocksPanel && row.yes) {
        EXPECT_TRUE(editor->ShownBlock() && editor->ShownBlock()->Caption == asked)
            << "the editor does not show the block asked for";
    }
}

std::vector<AskedRow> AskedRows()
{
    const std::pair<AskedBy, const char*> commands[] = {
        {AskedBy::BlocksPanel, "BlocksPanel"}, {AskedBy::BlControl, "BlControl"}, {AskedBy::Exit, "Exit"}};
    const std::pair<Lies, const char*> places[] = {{Lies::Minimised, "Minimised"},
                                                   {Lies::OnAnotherDesktop, "OnAnotherDesktop"},
                                                   {Lies::UnderTheMainWindow, "UnderTheMainWindow"},
                                                   {Lies::UnderTheCharts, "UnderTheCharts"}};
    std::vector<AskedRow> rows;
    for (const auto& [command, commandName] : commands)
        for (const auto& [lies, placeName] : places)
            for (const bool yes : {true, false}) {
                // Yes to "Выход" closes the program.
                if (command == AskedBy::Exit && yes)
                    continue;
                rows.push_back({KeptName(std::string(commandName) + "_" + placeName + (yes ? "_Yes" : "_No")),
                                command, lies, yes});
            }
    return rows;
}

INSTANTIATE_TEST_SUITE_P(Answers, ProgramStackingAsked, ::testing::ValuesIn(AskedRows()), RowName());

// ---- Another program's window over a window that borrows stay-on-top ----

// A window brought over one that stays on top of its own borrows its
// stay-on-top only while no other program's window stands over it: another
// program's window the operator clicks where it sticks out from under the
// borrower comes over it, whether it takes the keyboard (a terminal) or
// not (a clock).
enum class Borrower {
    GoHome,            // the main window after the editor's "На главную форму", over the charts
    PanelOverStatus,   // the manual panel over the RS485 status window
    EditorOverCharts,  // the editor of "Параметры управления" over the charts
    ViewOverCharts,    // the view of "Показать Состояние" over the charts
    ExitNo,            // the editor after "Выход" answered "Нет", over the status window
    WarningOverEditor, // the editor over the charts with a warning over it
    BringToFront,      // the main window of the bring-to-front message, over the charts
};
struct ClickedRow {
    const char* name;
    Borrower borrower;
    Other other;
};
void PrintTo(const ClickedRow& row, std::ostream* os) { *os << row.name; }

class OtherProgramRun : public ShowsRun {
protected:
    std::vector<QWidget*> ownOnTop;   // the program's windows that stay on top of their own

    bool On(QWidget& w) { return w.isVisible() && screen->Mapped(ServerId(w)); }

    // A point of the other program's window on top of the screen.
    std::optional<QPoint> OtherInSight()
    {
        for (const QRect& area : {screen->Rect(other), screen->FrameRect(other)})
            for (int y = area.top() + 4; y < area.bottom() - 4; y += 6)
                for (int x = area.left() + 4; x < area.right() - 4; x += 6)
                    if (QRect(0, 0, 800, 600).contains(x, y) && screen->OnTopAt(other, QPoint(x, y)))
                        return QPoint(x, y);
        return std::nullopt;
    }

    // Moves the other program's window (as a pager asks) over a corner of
    // `borrower`'s frame, under it, with a part of it in sight: where the
    // operator clicks it. Nothing when no corner gives one.
    std::optional<QPoint> OtherUnderACornerOf(QWidget& borrower)
    {
        const QRect b = screen->FrameRect(ServerId(borrower));
        const QSize size = screen->FrameRect(other).size();
        for (const QPoint corner : {b.bottomLeft(), b.topLeft(), b.bottomRight(), b.topRight()}) {
            QPoint at = corner - QPoint(size.width() / 2, size.height() / 2);
            at = QPoint(std::clamp(at.x(), 0, 800 - size.width()), std::clamp(at.y(), 0, 600 - size.height()));
            constexpr uint32_t kNorthWest = 1, kXY = (1u << 8) | (1u << 9), kPagerSource = 2u << 12;
            screen->Ask(other, "_NET_MOVERESIZE_WINDOW",
                        {kNorthWest | kXY | kPagerSource, uint32_t(at.x()), uint32_t(at.y()), 0, 0});
            testsupport::WaitUntil([&] { return screen->FrameRect(other).topLeft() == at; }, 3000);
            if (!screen->FrameRect(other).intersects(b) || screen->Place(other) > screen->Place(ServerId(borrower)))
                continue;
            if (const auto seen = OtherInSight())
                return seen;
        }
        return std::nullopt;
    }

    // The share of the other program's window the windows that stay on
    // top of their own leave in sight.
    double OpenShare()
    {
        const QRect r = screen->Rect(other);
        QRegion open = QRegion(r) & QRegion(0, 0, 800, 600);
        for (QWidget* w : ownOnTop)
            if (w && On(*w))
                open -= screen->FrameRect(ServerId(*w));
        qint64 pixels = 0;
        for (const QRect& part : open)
            pixels += qint64(part.width()) * part.height();
        return double(pixels) / (double(r.width()) * r.height());
    }

    QString Places(const std::vector<QWidget*>& windows)
    {
        QStringList out;
        for (QWidget* w : windows)
            out << QStringLiteral("\"%1\" %2 (%3)")
                       .arg(w->windowTitle())
                       .arg(screen->Place(ServerId(*w)))
                       .arg(screen->States(ServerId(*w)).join(QLatin1Char(' ')));
        return out.join(QStringLiteral(", "));
    }

    // The operator clicks the other program's window at `at`: it comes over
    // each of `windows` it overlaps, hidden only by the windows that stay
    // on top of their own.
    void ClickedOtherComesOver(QPoint at, const std::vector<QWidget*>& windows)
    {
        screen->Click(at);
        const bool over = Holds([&] {
            const QRect frame = screen->FrameRect(other);
            for (QWidget* w : windows)
                if (On(*w) && screen->FrameRect(ServerId(*w)).intersects(frame)
                    && screen->Place(other) < screen->Place(ServerId(*w)))
                    return false;
            return screen->Shown(other) >= OpenShare() - 0.01;
        });
        EXPECT_TRUE(over) << "the other program clicked is not over the program's windows: "
                          << qRound(100 * screen->Shown(other)) << " % of it in sight, " << qRound(100 * OpenShare())
                          << " % expected; other " << screen->Place(other) << ", " << Places(windows).toStdString()
                          << "\n" << screen->Describe().toStdString();
    }

    bool Borrows(QWidget& w) { return screen->States(ServerId(w)).contains(QStringLiteral("_NET_WM_STATE_ABOVE")); }
};

class ProgramStackingClicked : public OtherProgramRun, public ::testing::WithParamInterface<ClickedRow> {};

TEST_P(ProgramStackingClicked, AnotherProgramClickedComesOverTheBorrower)
{
    if (!InChild())
        return RunOnOwnDisplay();
    const ClickedRow& row = GetParam();
    if (row.borrower == Borrower::PanelOverStatus || row.borrower == Borrower::ExitNo)
        climateType = 71; // the 852U: the manual panel, a block the operator writes
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    charts = program->ArchiveCharts();
    editor = &program->Editor();
    form = dynamic_cast<QWidget*>(view);
    ASSERT_TRUE(form);
    editor->resize(editor->minimumSizeHint().expandedTo(QSize(400, 340)));
    // The main window leaves room around it for the other program.
    Main().setGeometry(10, 30, 560, 400);
    ownOnTop = {charts};
    // Under the windows the program brings next.
    ASSERT_NO_FATAL_FAILURE(StartOther(row.other, QRect(600, 420, 180, 150)));
    if (IsSkipped())
        return;

    QWidget* borrower = nullptr;
    std::vector<QWidget*> judged; // the windows that must not stay over it
    const auto mainBroughtOverCharts = [&](const std::function<void()>& bring) {
        ASSERT_NO_FATAL_FAILURE(ShowCharts());
        screen->Activate(charts->winId());
        ASSERT_TRUE(Holds([&] { return Focused(*charts) && screen->Place(charts->winId()) > screen->Place(Main().winId()); }))
            << State(*charts).toStdString();
        bring();
        ASSERT_TRUE(Holds([&] { return Focused(Main()) && MostInSight(Main()); }))
            << "the main window did not come over the charts: " << State(Main()).toStdString();
        borrower = &Main();
        judged = {&Main(), editor, form};
    };
    const auto statusWindow = [&]() -> QWidget* {
        pcctl::TFPortStatus* status = pcctl::CreatePortStatusForm();
        if (!status)
            return nullptr;
        ownOnTop.push_back(status);
        return status;
    };

    switch (row.borrower) {
    case Borrower::GoHome: {
        QAction* home = EditorAction(QStringLiteral("На главную форму"));
        ASSERT_TRUE(home);
        ASSERT_NO_FATAL_FAILURE(mainBroughtOverCharts([&] {
            ASSERT_NO_FATAL_FAILURE(OpenEditor());
            home->trigger();
        }));
        break;
    }
    case Borrower::BringToFront:
        ASSERT_NO_FATAL_FAILURE(mainBroughtOverCharts([] {
            ASSERT_TRUE(PostWindowMessage(QString::fromLatin1(kMainWindowClass), QString(), WindowMessage::BringToFront));
        }));
        break;
    case Borrower::PanelOverStatus: {
        QWidget* status = statusWindow();
        ASSERT_TRUE(status);
        status->show();
        status->move(10, 380);
        ASSERT_TRUE(testsupport::WaitUntil([&] { return On(*status); })) << State(*status).toStdString();
        TFHandClim& panel = HandClimForm();
        panel.AskYesNo = [](const QString&) { return true; };
        panel.setGeometry(420, 260, 360, 200);
        panel.ShowForController(view);
        ASSERT_TRUE(Holds([&] { return Focused(panel) && MostInSight(panel); }))
            << "the panel did not come over the status window: " << State(panel).toStdString();
        borrower = &panel;
        judged = {&Main(), &panel, form};
        break;
    }
    case Borrower::EditorOverCharts:
    case Borrower::WarningOverEditor:
        ASSERT_NO_FATAL_FAILURE(ShowCharts());
        ASSERT_NO_FATAL_FAILURE(OpenEditor());
        borrower = editor;
        judged = {&Main(), editor, form};
        if (row.borrower == Borrower::WarningOverEditor) {
            Services().Warning(QStringLiteral("Предупреждение поверх редактора"));
            const auto shown = ShownBoxes(QMessageBox::Warning);
            ASSERT_EQ(shown.size(), 1u);
            ASSERT_TRUE(StaysOver(QPointer<QWidget>(shown.front()), editor)) << screen->Describe().toStdString();
            ownOnTop.push_back(shown.front());
        }
        break;
    case Borrower::ViewOverCharts:
        ASSERT_NO_FATAL_FAILURE(Lay(*form, Lies::UnderTheCharts));
        ASSERT_NO_FATAL_FAILURE(Give(Command::MainShowState));
        ASSERT_TRUE(Holds([&] { return InFront(*form); })) << State(*form).toStdString();
        borrower = form;
        judged = {&Main(), editor, form};
        break;
    case Borrower::ExitNo: {
        TBlock* block = view->Blocks[4];
        ASSERT_TRUE(block && block->WriteLen > 0);
        ASSERT_TRUE(testsupport::WaitLong([&] { return block->IsValid(); })) << "the block was never read";
        ASSERT_NO_FATAL_FAILURE(OpenEditor());
        ASSERT_TRUE(editor->ShowBlock(block));
        editor->Grid().SetText(2, 2, QStringLiteral("3"));
        editor->CellEditPending = true;
        editor->CellEdited(2, 2);
        ASSERT_EQ(block->Modified, 1) << "the typed value is not unsent";
        // The status window, shown as a failing line shows it, over the
        // editor's lower part.
        QWidget* status = statusWindow();
        ASSERT_TRUE(status);
        status->show();
        const QRect e = editor->frameGeometry();
        status->move(e.left() + 40, e.center().y());
        ASSERT_TRUE(testsupport::WaitUntil([&] {
            return On(*status) && screen->Place(status->winId()) > screen->Place(ServerId(*editor));
        })) << State(*status).toStdString();
        Main().aExit->trigger();
        QMessageBox* question = nullptr;
        ASSERT_TRUE(Holds([&] {
            const auto asked = YesNoQuestions();
            question = asked.size() == 1 ? asked.front() : nullptr;
            return question && screen->Shown(question->winId()) >= 0.99;
        })) << "the question is not in front\n" << screen->Describe().toStdString();
        QAbstractButton* no = question->button(QMessageBox::No);
        ASSERT_TRUE(no);
        const QPointer<QMessageBox> box(question);
        screen->Click(no->mapToGlobal(no->rect().center()));
        ASSERT_TRUE(testsupport::WaitUntil([&] { return !box || !box->isVisible(); }, 8000)) << "the answer took no click";
        ASSERT_TRUE(Holds([&] { return InFront(*editor); })) << State(*editor).toStdString();
        borrower = editor;
        judged = {&Main(), editor};
        break;
    }
    }
    ASSERT_TRUE(borrower);
    ASSERT_TRUE(Borrows(*borrower)) << "the window brought does not stay on top: " << State(*borrower).toStdString();
    const auto at = OtherUnderACornerOf(*borrower);
    ASSERT_TRUE(at) << "the other program's window lies nowhere under the borrower in sight\n"
                    << screen->Describe().toStdString();
    ClickedOtherComesOver(*at, judged);
}

std::vector<ClickedRow> ClickedRows()
{
    const std::pair<Borrower, const char*> borrowers[] = {
        {Borrower::GoHome, "GoHome"},
        {Borrower::PanelOverStatus, "PanelOverStatus"},
        {Borrower::EditorOverCharts, "EditorOverCharts"},
        {Borrower::ViewOverCharts, "ViewOverCharts"},
        {Borrower::ExitNo, "ExitNo"},
        {Borrower::WarningOverEditor, "WarningOverEditor"},
        {Borrower::BringToFront, "BringToFront"}};
    std::vector<ClickedRow> rows;
    for (const auto& [borrower, borrowerName] : borrowers)
        for (const auto& [other, otherName] : kOthers) {
            rows.push_back({KeptName(std::string(borrowerName) + "_" + otherName), borrower, other});
        }
    return rows;
}

INSTANTIATE_TEST_SUITE_P(Borrowers, ProgramStackingClicked, ::testing::ValuesIn(ClickedRows()), RowName());

// The editor over the charts, minimised, another program picked from the
// task bar meanwhile, restored from the task bar: it comes back over the
// charts. Picked, a terminal takes the keyboard (the program is left); a
// clock takes none and only rises over the program's windows where it lies.
class ProgramStackingEditorOverChartsPicked : public ProgramStackingEditorOverCharts,
                                              public ::testing::WithParamInterface<Other> {};

TEST_P(ProgramStackingEditorOverChartsPicked, TheEditorRestoredAfterAnotherProgramWasPickedComesBackOverTheCharts)
{
    if (!InChild())
        return RunOnOwnDisplay();
    const Other kind = GetParam();
    // The other program where the editor comes, under the view and the
    // main window: picked, it rises over both (over one alone, the window
    // manager's list cannot tell its rise from the other's fall).
    ASSERT_NO_FATAL_FAILURE(OpenOverCharts([&] {
        ASSERT_NO_FATAL_FAILURE(StartOther(kind, QRect(100, 100, 300, 200)));
        if (IsSkipped())
            return;
        auto* form = dynamic_cast<QWidget*>(view);
        ASSERT_TRUE(form);
        for (QWidget* w : {form, static_cast<QWidget*>(&Main())}) {
            screen->Activate(ServerId(*w));
            ASSERT_TRUE(Holds([&] { return screen->Place(ServerId(*w)) > screen->Place(other); }))
                << "\"" << w->windowTitle().toStdString() << "\" is not over the other program\n"
                << screen->Describe().toStdString();
        }
    }));
    if (IsSkipped())
        return;
    ASSERT_TRUE(screen->FrameRect(other).intersects(screen->FrameRect(ServerId(*editor))))
        << "the other program lies clear of the editor\n" << screen->Describe().toStdString();
    screen->Minimise(ServerId(*editor));
    ASSERT_TRUE(testsupport::WaitUntil([&] { return !screen->Mapped(ServerId(*editor)) && editor->isMinimized(); }))
        << "the editor did not minimise";
    screen->Activate(other);
    ASSERT_TRUE(Holds([&] {
        return screen->Place(other) > screen->Place(Main().winId())
               && (kind == Other::Clock || (screen->HasFocus(other) && QApplication::activeWindow() == nullptr));
    })) << "the other program was not picked: other " << screen->Place(other) << ", main window "
        << screen->Place(Main().winId()) << ", keyboard to it " << screen->HasFocus(other) << "\n"
        << screen->Describe().toStdString();
    screen->Activate(ServerId(*editor));
    EXPECT_TRUE(EditorOverCharts()) << "the editor came back under the charts: editor "
                                    << screen->Place(ServerId(*editor)) << ", charts " << screen->Place(charts->winId())
                                    << "\n" << screen->Describe().toStdString();
    EXPECT_TRUE(testsupport::WaitUntil([&] { return screen->HasFocus(ServerId(*editor)); }))
        << "the editor has not the keyboard";
}

INSTANTIATE_TEST_SUITE_P(Others, ProgramStackingEditorOverChartsPicked, ::testing::Values(Other::Clock, Other::Terminal),
                         [](const ::testing::TestParamInfo<Other>& info) { return OtherName(info.param); });

// ---- A view the controller tree pops up ----

// With "Активное дерево" on, the mouse resting on a controller's node pops
// its view up at the main window's chart area, where the operator sees it:
// over the archive charts that lie there too.
using ProgramStackingActiveTree = StackingRun;

TEST_F(ProgramStackingActiveTree, TheViewPoppedUpComesOverTheCharts)
{
    if (!InChild())
        return RunOnOwnDisplay();
    screen = std::make_unique<XScreen>();
    ASSERT_TRUE(screen->Ok());
    ASSERT_TRUE(AddController('E', 1, "Sim1"));
    ASSERT_TRUE(AddController('E', 2, "Sim2"));
    ASSERT_TRUE(AddController('E', 3, "Sim3"));
    Start();
    ASSERT_EQ(Main().ViewCount(), 3);
    // The views smaller than the screen, under the main window.
    for (int i = 0; i < Main().ViewCount(); ++i)
        if (auto* w = dynamic_cast<QWidget*>(Main().View(i)))
            w->setGeometry(40 + 20 * i, 60 + 20 * i, 420, 300);
    Main().setGeometry(10, 30, 760, 540);
    Main().showNormal();
    Main().TreePanel->show();
    Main().mnActiveTree->setChecked(true);
    WindowStack::Instance().Raise(&Main());
    ASSERT_TRUE(testsupport::WaitUntil([&] { return screen->Shown(Main().winId()) > 0.5; }))
        << screen->Describe().toStdString();
    // The archive charts over the main window's chart area, clear of the
    // tree.
    TFGridGraf* charts = program->ArchiveCharts();
    charts->show();
    const QPoint chartArea = Main().P1->mapToGlobal(QPoint(0, 0));
    charts->setGeometry(QRect(chartArea, QSize(770 - chartArea.x(), 400)));
    ASSERT_TRUE(testsupport::WaitUntil([&] {
        return screen->Mapped(charts->winId()) && screen->Place(charts->winId()) > screen->Place(Main().winId());
    })) << screen->Describe().toStdString();
    // A controller's node (the tree's second level) in sight.
    QTreeView* tree = Main().TreeViewGraf;
    const QModelIndex root = tree->model()->index(0, 0);
    ASSERT_GT(tree->model()->rowCount(root), 0) << "the tree lists no controller";
    tree->collapseAll();
    tree->expand(root);
    const QModelIndex node = tree->model()->index(0, 0, root);
    tree->scrollTo(node);
    QPoint at;
    ASSERT_TRUE(testsupport::WaitUntil([&] {
        const QRect rect = tree->visualRect(node);
        at = tree->viewport()->mapToGlobal(QPoint(rect.left() + std::min(20, rect.width() / 2), rect.center().y()));
        return !rect.isEmpty() && screen->OnTopAt(Main().winId(), at);
    })) << "the node is not on the screen at " << at.x() << "," << at.y() << "\n" << screen->Describe().toStdString();
    // The mouse comes to rest on the node.
    screen->Move(at - QPoint(3, 0));
    screen->Move(at);
    QWidget* popped = nullptr;
    const bool inSight = Holds([&] {
        popped = nullptr;
        for (int i = 0; i < Main().ViewCount(); ++i)
            if (auto* w = dynamic_cast<QWidget*>(Main().View(i)); w && w->isVisible() && (w->pos() - chartArea).manhattanLength() < 3)
                popped = w;
        return popped && screen->Mapped(popped->winId()) && screen->Place(popped->winId()) > screen->Place(charts->winId())
               && screen->Shown(popped->winId()) >= 0.9 * screen->OnScreen(popped->winId());
    });
    EXPECT_TRUE(inSight) << "no view popped up over the charts: "
                         << (popped ? qRound(100 * screen->Shown(popped->winId())) : -1) << " % in sight, view "
                         << (popped ? screen->Place(popped->winId()) : -1) << ", charts " << screen->Place(charts->winId())
                         << "\n" << screen->Describe().toStdString();
}

} // namespace
} // namespace vz
