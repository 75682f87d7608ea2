// Two windows of the program on an X display, one over the other, while
// somebody else (a second connection: another program, a window manager)
// restacks them. After each step prints which window rests:
//   <step> a=<rest|awake> b=<rest|awake>
#include "vizirad/core/window_stack.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <QWidget>

#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

void Wait(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

const char* State(const QWidget& w) { return vz::WindowStack::Instance().Resting(&w) ? "rest" : "awake"; }

void Report(const char* step, const QWidget& a, const QWidget& b)
{
    std::printf("%s a=%s b=%s\n", step, State(a), State(b));
    std::fflush(stdout);
}

xcb_atom_t Atom(xcb_connection_t* c, const char* name)
{
    auto* reply = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t atom = reply ? reply->atom : XCB_NONE;
    std::free(reply);
    return atom;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QWidget a, b;
    a.setWindowTitle("a");
    b.setWindowTitle("b");
    for (QWidget* w : {&a, &b}) {
        w->setGeometry(100, 100, 400, 300);
        vz::WindowStack::Instance().Track(w);
    }
    a.show();
    Wait(300);
    b.show();
    Wait(1000);
    Report("shown", a, b);

    // Somebody else raises a: the server shows it and says so.
    xcb_connection_t* other = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(other))
        return 2;
    const uint32_t above = XCB_STACK_MODE_ABOVE;
    xcb_configure_window(other, xcb_window_t(a.winId()), XCB_CONFIG_WINDOW_STACK_MODE, &above);
    xcb_flush(other);
    Wait(1000);
    Report("raised-unseen", a, b);

    // The program thinks b on top, the server knows better.
    vz::WindowStack::Instance().Raised(&b);
    Wait(1000);
    Report("model-wrong", a, b);

    // A window manager lists b on top.
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(other)).data->root;
    const xcb_window_t stacking[] = {xcb_window_t(a.winId()), xcb_window_t(b.winId())};
    xcb_change_property(other, XCB_PROP_MODE_REPLACE, root, Atom(other, "_NET_CLIENT_LIST_STACKING"),
                        XCB_ATOM_WINDOW, 32, 2, stacking);
    xcb_flush(other);
    Wait(1000);
    Report("manager-restacked", a, b);

    xcb_disconnect(other);
    return 0;
}
