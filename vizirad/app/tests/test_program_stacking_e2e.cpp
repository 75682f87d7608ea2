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

#include "testsupport/xvfb_display.h"
#include "vizirad/core/core_services.h"
#include "vizirad/core/port_window.h"
#include "vizirad/main/about_box.h"
#include "vizirad/main/archive_chart.h"
#include "vizirad/main/mail_exchange.h"
#include "vizirad/main/set_grid.h"
#include "vizirad/main/top_message.h"

#include <QGuiApplication>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QRegion>
#include <QTimer>

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <cstdlib>
#include <cstring>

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

    // The frame the window manager put the window in (the window itself
    // when it has none).
    QRect FrameRect(xcb_window_t w) { return Rect(TopAncestor(w)); }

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

// Starts an X server and openbox and runs the current case again on them;
// the child's result is the case's.
void RunOnOwnDisplay()
{
    const QString openbox = QStandardPaths::findExecutable(QStringLiteral("openbox"));
    testsupport::XvfbDisplay display;
    if (!display.Installed() || openbox.isEmpty())
        GTEST_SKIP() << "no Xvfb or openbox";
    ASSERT_TRUE(display.Start());
    ASSERT_FALSE(display.Name().isEmpty()) << "Xvfb gave no display";
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(display.Name()));
    QProcess manager;
    manager.setProcessEnvironment(env);
    manager.setProcessChannelMode(QProcess::ForwardedErrorChannel);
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
    QProcess child;
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=") + name});
    ASSERT_TRUE(child.waitForStarted());
    const bool ended = child.waitForFinished(100000);
    if (!ended)
        child.kill(), child.waitForFinished();
    const std::string out = child.readAll().toStdString();
    manager.terminate();
    manager.waitForFinished(5000);
    display.Stop();
    ASSERT_TRUE(ended) << "the run on the display did not end\n" << out;
    EXPECT_EQ(child.exitCode(), 0) << out;
    EXPECT_NE(out.find("[  PASSED  ] 1 test"), std::string::npos) << out;
}

// ---- The cases ----

// A window of the program that stays on top.
struct OnTop {
    const char* name;
    std::function<QWidget*(ViziradProgram&, ctlsim::Controller&)> show;
};
void PrintTo(const OnTop& top, std::ostream* os) { *os << top.name; }

class StackingRun : public testsupport::ProgramRun {
protected:
    QString topName; // the window on top, in the faults
    ctlsim::Controller* ctl = nullptr;
    TFPicCtr* view = nullptr;
    std::unique_ptr<XScreen> screen;
    QStringList faults;

    void StartProgram()
    {
        screen = std::make_unique<XScreen>();
        ASSERT_TRUE(screen->Ok());
        ctl = AddController('E', 1, "Sim");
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

    // The box is on screen whole and over `top` (when `top` is on screen).
    bool Over(const QPointer<QWidget>& box, QWidget* top)
    {
        if (!box || !box->isVisible() || screen->Shown(box->winId()) < 0.99)
            return false;
        const int topPlace = top->isVisible() ? screen->Place(top->winId()) : -1;
        return screen->Place(box->winId()) > topPlace;
    }

    // Waits until the box stands over `top` and stays there a while (the
    // window manager may still be restacking).
    bool StaysOver(const QPointer<QWidget>& box, QWidget* top)
    {
        QElapsedTimer since;
        bool over = false;
        return testsupport::WaitUntil(
            [&] {
                if (!Over(box, top)) {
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
    }

    // A point of `top` on screen that `box` does not cover: on its title
    // bar where it has one (a click there raises the window and presses no
    // control), else inside it.
    std::optional<QPoint> FreePoint(QWidget* top, QWidget* box)
    {
        const QRect client = screen->Rect(top->winId());
        const QRect frame = screen->FrameRect(top->winId());
        const QRect b = box ? box->frameGeometry().adjusted(-4, -4, 4, 4) : QRect();
        const QRect screenRect(0, 0, 800, 600);
        if (client.top() - frame.top() >= 8) {
            const int y = (frame.top() + client.top()) / 2;
            for (int x = client.center().x(); x > client.left() + 30; x -= 10)
                if (!b.contains(x, y) && screenRect.contains(x, y))
                    return QPoint(x, y);
        }
        for (int y = client.top() + 8; y < client.bottom() - 8; y += 10)
            for (int x = client.left() + 8; x < client.right() - 8; x += 10)
                if (!b.contains(x, y) && screenRect.contains(x, y))
                    return QPoint(x, y);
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
};

class ProgramStacking : public StackingRun, public ::testing::WithParamInterface<OnTop> {};

TEST_P(ProgramStacking, EveryBoxStandsOverTheWindowOnTopAndTakesItsClick)
{
    if (!InChild())
        return RunOnOwnDisplay();
    topName = QLatin1String(GetParam().name);
    StartProgram();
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
    // The table editor's own box, a parentless one.
    JudgeBox(QStringLiteral("the table editor's box"), top,
             [] { SetGridPrompts().Error(QStringLiteral("Неверный формат данных. Следует исправить")); },
             QMessageBox::AcceptRole);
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
    [](const ::testing::TestParamInfo<OnTop>& info) { return std::string(info.param.name); });

// Warnings given while a modal dialog is open (each failed "Соединить" of
// the new-controller dialog) come as one box over that dialog, which the
// operator's click closes; the dialog stays.
using ProgramStackingDialog = StackingRun;

TEST_F(ProgramStackingDialog, WarningsOverTheNewControllerDialogAreOneBoxThatCloses)
{
    if (!InChild())
        return RunOnOwnDisplay();
    topName = QStringLiteral("the new-controller dialog");
    StartProgram();
    program->ArchiveCharts()->show();
    bool done = false;
    QTimer::singleShot(0, &Main(), [&] {
        QWidget* dialog = nullptr;
        if (!testsupport::WaitUntil([&] { return (dialog = QApplication::activeModalWidget()) != nullptr; }))
            return;
        const auto warnings = [] {
            std::vector<QMessageBox*> shown;
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible())
                    shown.push_back(box);
            return shown;
        };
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

} // namespace
} // namespace vz
