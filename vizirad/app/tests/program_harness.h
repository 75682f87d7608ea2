#pragma once
// Whole-program test harness: the Vizirad program made through the same
// ViziradProgram that main() makes, in a program folder of its own, with its
// controllers served by the simulator in this process over TCP loopback.
//
//   ProgramRun fixture:
//     MakeProgram();                       // windows, wiring, services
//     auto* c = AddController('E', 1, "Sim"); // listed in Vizirad.ini
//     Start();                             // the main window's start-up
//     TFPicCtr* view = View(0); WaitEveryViewRead();
//     int rc = RunLoop([&] { ... });       // the message loop, as main() runs it
//     Restart();                           // a new program from the files left
#include "platform/ini/ini_file.h"
#include "platform/paths/paths.h"
#include "platform/text/cp1251.h"
#include "platform/text/datetime.h"
#include "testsupport/program_home.h"
#include "testsupport/test_util.h"
#include "tools/ctlsim/ctlsim.h"
#include "vizirad/app/demo_site.h"
#include "vizirad/app/program.h"
#include "vizirad/core/context.h"
#include "vizirad/core/factory.h"
#include "vizirad/core/helpers.h"
#include "vizirad/core/language.h"
#include "vizirad/core/block.h"
#include "vizirad/core/controller.h"
#include "vizirad/core/link.h"
#include "vizirad/core/link_framing.h"
#include "vizirad/core/port_window.h"
#include "vizirad/core/message_table.h"
#include "vizirad/core/view_base.h"
#include "vizirad/core/view_settings.h"
#include "vizirad/main/main_window.h"
#include "vizirad/main/set_grid.h"
#include "vizirad/views/climate/climview_forms.h"

#include <QApplication>
#include <QDialog>
#include <QAction>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QMessageBox>
#include <QPushButton>
#include <QSlider>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <tuple>
#include <vector>

namespace vz::testsupport {

// An irrigation mixer 714 (type 22) with two valves, eight sensors, a
// four-day archive and model 5: a setup for AddController.
inline void SetUpIrrigation714(TFPicCtr& v)
{
    TControllerId id = v.Id;
    id.Id1 = 2;
    id.Id2 = 8;
    id.Id3 = 4;
    id.Model = 5;
    v.Setup(id);
}

// The manual-control panel's first position slider of the view that can
// take a value of 37 (a row of the hand block), and its row; none when the
// panel shows no such slider.
inline QSlider* HandPositionSlider(TFHandClim& panel, const TFController* view, const TBlock* hand, int32_t* row)
{
    for (QSlider* s : panel.findChildren<QSlider*>()) {
        const int32_t r = HandRowForView(TagOf(s), view);
        if (r > 0 && r <= hand->ParamCount && s->maximum() >= 37) {
            *row = r;
            return s;
        }
    }
    return nullptr;
}

// The manual-control panel shown for the view, its questions answered yes:
// whether it shows an entry, the entry's zone, and its position slider
// (HandPositionSlider) with the slider's row; none without an entry.
struct HandPanelShown {
    TFHandClim& panel;
    bool entry = false;
    int zone = 0;
    QSlider* slider = nullptr;
    int32_t row = 0;
};

inline HandPanelShown ShowHandPanel(TFController* view, const TBlock* hand)
{
    TFHandClim& panel = HandClimForm();
    panel.AskYesNo = [](const QString&) { return true; };
    panel.ShowForController(view);
    HandPanelShown shown{panel};
    if (const HandClimEntry* e = panel.CurrentEntry()) {
        shown.entry = true;
        shown.zone = e->Zone;
        shown.slider = HandPositionSlider(panel, view, hand, &shown.row);
    }
    return shown;
}

// Asks a read of `block` and waits until the link has delivered one: a
// request the link refuses (a read of the block already waits in its ring,
// as the reads of every block after the day's first poll do for long on a
// loaded machine, or the ring is full) calls nothing back, so it is asked
// again, a little later, until the link takes it. `delivered` runs in the
// delivery of the read taken. False when no read ended within `limitMs`.
inline bool ReadDelivered(TBlock& block, int limitMs = CaseLeftMs(), std::function<void()> delivered = {})
{
    QElapsedTimer time;
    time.start();
    auto ended = std::make_shared<bool>(false);
    const auto callback = [ended, delivered] {
        if (delivered)
            delivered();
        *ended = true;
    };
    while (!block.ReadFromController(callback) && !*ended) {
        if (time.elapsed() >= limitMs)
            return false;
        WaitUntil([] { return false; }, 100);
    }
    return WaitUntil([&] { return *ended; }, std::max(0, int(limitMs - time.elapsed())));
}

class ProgramRun : public ::testing::Test {
protected:
    QTemporaryDir home;
    ctlsim::Simulator sim;
    std::unique_ptr<ViziradProgram> program;

    struct Listed {
        QString file;  // settings file name in the data folder
        QString address; // "127.0.0.1:port"
    };
    std::vector<Listed> listed;

    void SetUp() override
    {
        ASSERT_TRUE(home.isValid());
        oldTmp_ = qgetenv("XDG_RUNTIME_DIR");
        testsupport::UseProgramHome(home);
        ResetContext();
        ResetMessageTable();
        ResetLanguage();
    }

    void TearDown() override
    {
        program.reset();
        sim.stop();
        if (!oldCurrent_.isEmpty())
            QDir::setCurrent(oldCurrent_);
        qunsetenv("VIZIRAD_HOME");
        qunsetenv("VIZIRAD_SYSDIR");
        qputenv("XDG_RUNTIME_DIR", oldTmp_);
        ResetContext();
    }

    // The program with its windows wired, before its start-up.
    void MakeProgram() { program = std::make_unique<ViziradProgram>(); }

    // The demonstration's site started as the demonstration starts it: its
    // controllers served by the simulator and listed in Vizirad.ini, the
    // program made and started with the program folder as its current
    // folder (put back when the test ends).
    void StartDemoSite(DemoSite& site)
    {
        QString why;
        ASSERT_TRUE(site.Build(&why)) << why.toStdString();
        ASSERT_TRUE(site.List(home.filePath("Vizirad.ini"), &why)) << why.toStdString();
        if (oldCurrent_.isEmpty())
            oldCurrent_ = QDir::currentPath();
        QDir::setCurrent(home.path());
        MakeProgram();
        program->Start(0, {});
    }

    // A controller of type character `type` at network number `net`, served
    // by the simulator on a TCP port of its own: its settings file is written
    // as the program writes it and listed for the start-up. `setup` may
    // change the view before its settings are saved.
    ctlsim::Controller* AddController(uint8_t type, uint8_t net, const QString& name,
                                      const std::function<void(TFPicCtr&)>& setup = {})
    {
        TControllerId id;
        id.Type = type;
        return AddController(id, net, name, setup);
    }

    // The same for the identity `id` (type, Id1, model), the simulated
    // controller's blocks `blockSize` bytes long (0: the simulator's own).
    ctlsim::Controller* AddController(const TControllerId& id, uint8_t net, const QString& name,
                                      const std::function<void(TFPicCtr&)>& setup = {},
                                      int blockSize = 0)
    {
        if (!program)
            MakeProgram();
        ctlsim::Controller& c = blockSize > 0 ? sim.controller(net, blockSize) : sim.controller(net);
        const uint16_t port = sim.serveTcp(net);
        EXPECT_GT(port, 0);
        ForceDirectories(DataFolderPathNoSlash());
        std::unique_ptr<TFPicCtr> view = CreateView(id, name, false);
        EXPECT_TRUE(view) << "no view for type " << int(id.Type);
        if (!view || port == 0)
            return nullptr;
        view->NetNumber = net;
        view->IPAddress = QStringLiteral("127.0.0.1:%1").arg(port);
        if (setup)
            setup(*view);
        QString file;
        QString error;
        EXPECT_TRUE(SaveControllerSettings(*view, nullptr, file, &error)) << error.toStdString();
        if (file.isEmpty())
            return nullptr;
        listed.push_back({ExtractFileName(file), view->IPAddress});
        return &c;
    }

    // How a climate controller's state block starts: the simulator's own,
    // or as a running controller keeps it, its zones' bytes set and its
    // clock at the PC's minute (or two hours off it).
    enum class ClimateState { Simulator, ClockRight, ClockOff };
    static constexpr int kClimateBlockSize = 15000;
    static constexpr int kClimateZonesFrom = 72;

    // A climate controller of `type` (model 2) at `net`, polled every
    // second, its blocks kClimateBlockSize bytes long.
    ctlsim::Controller* AddClimate(uint8_t type, uint8_t net, const QString& name,
                                   ClimateState state = ClimateState::Simulator)
    {
        TControllerId id;
        id.Type = type;
        id.Model = 2;
        bool swap = false;
        ctlsim::Controller* c = AddController(
            id, net, name,
            [&](TFPicCtr& view) {
                view.PollPeriod = 1;
                swap = view.SwapBytes != 0;
            },
            kClimateBlockSize);
        if (c && state != ClimateState::Simulator) {
            std::vector<uint8_t> image(kClimateBlockSize, 0);
            std::fill(image.begin() + kClimateZonesFrom, image.end(), uint8_t(2));
            const int minute = (MinuteOfTheDay(Clock::Now()) + (state == ClimateState::ClockOff ? 120 : 0)) % 1440;
            image[66] = uint8_t(swap ? minute & 0xFF : minute >> 8);
            image[67] = uint8_t(swap ? minute >> 8 : minute & 0xFF);
            c->setBlock(0, image);
        }
        return c;
    }

    // Writes "Vizirad.ini" with the listed controllers and runs the start-up.
    // With none listed the start-up asks for a new controller in a modal
    // dialog: list at least one.
    void Start(const std::function<void(IniFile&)>& settings = {})
    {
        if (!program)
            MakeProgram();
        WriteSettings(settings);
        program->Start(0, {});
        program->Main().show();
    }

    // Writes "Vizirad.ini" with the listed controllers (and `settings`).
    void WriteSettings(const std::function<void(IniFile&)>& settings = {})
    {
        {
            IniFile ini(home.filePath("Vizirad.ini"));
            ini.WriteString("Servis", "ViziradName", "E2E");
            ini.WriteInteger("Controllers", "CountCtr", int(listed.size()));
            for (size_t i = 0; i < listed.size(); ++i) {
                ini.WriteString("Controllers", QStringLiteral("Ctr%1").arg(i), listed[i].file);
                ini.WriteString("Controllers", QStringLiteral("Ctr%1IP").arg(i), listed[i].address);
            }
            if (settings)
                settings(ini);
            ASSERT_TRUE(ini.Save());
        }
    }

    // The program ends as after main() returns, and a new one starts from
    // the files the last one left ("Vizirad.ini" as it was saved).
    void Restart()
    {
        program.reset();
        ResetContext();
        ResetMessageTable();
        MakeProgram();
        program->Start(0, {});
        program->Main().show();
    }

    // What RunLoop answers when the program did not end the loop in time.
    static constexpr int kStillRunning = -77;

    // Runs the message loop as main() does, `during` first inside it, until
    // the program ends it: the loop's exit code, or kStillRunning when the
    // loop had to be ended from here (also when `during` hung in a box).
    int RunLoop(const std::function<void()>& during, int limitMs = testsupport::CaseLeftMs())
    {
        QTimer::singleShot(0, qApp, during);
        bool ended = false;
        QTimer guard;
        guard.setSingleShot(true);
        QObject::connect(&guard, &QTimer::timeout, qApp, [&ended] {
            ended = true;
            QCoreApplication::exit(kStillRunning);
        });
        guard.start(limitMs);
        const int rc = QApplication::exec();
        return ended ? kStillRunning : rc;
    }

    // While it lives, answers each modal box or dialog that opens: `yes`
    // presses Yes or OK (a dialog is accepted), otherwise No or Cancel (a
    // dialog is rejected). `seen` collects the texts of the boxes.
    class BoxAnswerer {
    public:
        explicit BoxAnswerer(bool yes) : yes_(yes)
        {
            QObject::connect(&timer_, &QTimer::timeout, &timer_, [this] { Answer(); });
            timer_.start(20);
        }
        QStringList seen;

    private:
        void Answer()
        {
            QWidget* modal = QApplication::activeModalWidget();
            if (!modal)
                return;
            if (auto* box = qobject_cast<QMessageBox*>(modal)) {
                seen << box->text();
                for (QAbstractButton* b : box->buttons()) {
                    const QMessageBox::ButtonRole role = box->buttonRole(b);
                    if (yes_ ? (role == QMessageBox::YesRole || role == QMessageBox::AcceptRole)
                             : (role == QMessageBox::NoRole || role == QMessageBox::RejectRole)) {
                        b->click();
                        return;
                    }
                }
                box->reject();
            } else if (auto* dialog = qobject_cast<QDialog*>(modal)) {
                yes_ ? dialog->accept() : dialog->reject();
            }
        }
        bool yes_;
        QTimer timer_;
    };

    // The Yes/No questions on screen that block nothing: visible message
    // boxes with a Yes button, in no particular order.
    static std::vector<QMessageBox*> YesNoQuestions()
    {
        std::vector<QMessageBox*> shown;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible() && box->button(QMessageBox::Yes))
                shown.push_back(box);
        return shown;
    }

    TFMain& Main() { return program->Main(); }

    // A restart of the program (in another language) starts a stand-in
    // script instead of a copy; the script leaves "Vizirad.ran" in the
    // program's folder.
    bool StandInForRestart()
    {
        const QString self = home.filePath("Vizirad");
        {
            QFile script(self);
            if (!script.open(QIODevice::WriteOnly))
                return false;
            script.write("#!/bin/sh\necho \"$@\" > \"$0.ran\"\n");
        }
        QFile::setPermissions(self, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        Main().SetCompanions(nullptr, self);
        return true;
    }

    // An action of the block table editor (its menus) with this caption.
    QAction* EditorAction(const QString& caption)
    {
        for (QAction* a : program->Editor().findChildren<QAction*>())
            if (a->text() == caption)
                return a;
        return nullptr;
    }

    TFPicCtr* View(int i)
    {
        return i < Main().ViewCount() ? dynamic_cast<TFPicCtr*>(Main().View(i)) : nullptr;
    }

    // Every view of the program, in the main window's order.
    std::vector<TFPicCtr*> Views()
    {
        std::vector<TFPicCtr*> views;
        for (int i = 0; i < Main().ViewCount(); ++i)
            views.push_back(View(i));
        return views;
    }

    // Waits until the state block of every controller view has been read.
    bool WaitEveryViewRead(int limitMs = testsupport::CaseLeftMs())
    {
        return WaitUntil(
            [&] {
                for (TFPicCtr* v : Views())
                    if (v && (!v->Blocks[0] || !v->Blocks[0]->IsValid()))
                        return false;
                return true;
            },
            limitMs);
    }

    // Reads `block` from its controller until a read delivers it: the block
    // is set aside as not read, and a read the link gave up (on a loaded
    // machine the controller's answer may come after the link's wait) is
    // asked again once it has ended. False when none delivered it within
    // `limitMs`.
    static bool ReadAnew(TBlock& block, int limitMs = testsupport::CaseLeftMs())
    {
        QElapsedTimer time;
        time.start();
        block.SetValid(false);
        do {
            const int left = int(limitMs - time.elapsed());
            if (left <= 0 || !ReadDelivered(block, left))
                return false;
        } while (!block.IsValid());
        return true;
    }

    // Waits until the simulator has served `count` more exchanges.
    bool WaitServed(ctlsim::Controller& c, int count = 1, int limitMs = testsupport::CaseLeftMs())
    {
        const int from = c.served();
        return WaitUntil([&] { return c.served() >= from + count; }, limitMs);
    }

    // Holds the link still: a short read of block 0 of controller `c` (at
    // `net` behind `address`) is queued at the front, and once `c` has its
    // header while its delivery has not run, the link thread is in that
    // exchange or waits for this thread to deliver it. Until the caller lets
    // events run again, nothing more leaves the ring.
    bool HoldTheLink(const ctlsim::Controller& c, uint8_t net, const QString& address)
    {
        PortLink& link = program->Port().Link();
        for (int k = 0; k < 10; ++k) {
            const int offset = 5000 + k; // a read no one else makes
            auto delivered = std::make_shared<bool>(false);
            if (!link.RawRequest(false, net, 0, offset, QStringLiteral("COM1"), address, 96, nullptr, 16,
                                 [delivered] { *delivered = true; }))
                return false;
            const auto taken = [&] {
                for (const ctlsim::HeaderSeen& h : c.headers())
                    if (h.cmd == ctlsim::kRead && h.offset == offset)
                        return true;
                return false;
            };
            if (!WaitUntil(taken, testsupport::CaseLeftMs()))
                return false;
            if (!*delivered)
                return true;
        }
        return false;
    }

    // Fills the link's request ring to its last slot with short reads of
    // block 0 of the controller at `net` behind `address`, each at an offset
    // of its own, put at the front as reads of every block are. Runs no
    // events, so the link takes out nothing more until the caller lets
    // events run.
    bool FillTheRing(uint8_t net, const QString& address)
    {
        PortLink& link = program->Port().Link();
        for (int offset = 0; link.QueuedCount() < kRingSize - 1; ++offset)
            if (!link.RawRequest(false, net, 0, offset, QStringLiteral("COM1"), address, 96, nullptr, 16, nullptr))
                return false;
        return true;
    }

    // The last header any of `controllers` received (its order), and how
    // many exchanges they had after order `after` and before `before`: a
    // request tried again (its header again) counts once.
    static uint64_t LastHeader(const std::vector<ctlsim::Controller*>& controllers)
    {
        uint64_t last = 0;
        for (const ctlsim::Controller* c : controllers)
            for (const ctlsim::HeaderSeen& h : c->headers())
                last = std::max(last, h.order);
        return last;
    }
    // The first write of `length` bytes at `offset` of `block` that `c`
    // stored from its write number `from` on, if one came.
    static std::optional<ctlsim::Controller::Written> WriteOf(const ctlsim::Controller& c, size_t from,
                                                              uint8_t block, int offset, int length)
    {
        const std::vector<ctlsim::Controller::Written> writes = c.writes();
        for (size_t i = from; i < writes.size(); ++i)
            if (writes[i].block == block && writes[i].offset == offset && int(writes[i].data.size()) == length)
                return writes[i];
        return std::nullopt;
    }
    // The order of the first header of that write after order `after`; 0
    // when none came.
    static uint64_t WriteHeader(const ctlsim::Controller& c, uint64_t after, uint8_t block, int offset, int length)
    {
        for (const ctlsim::HeaderSeen& h : c.headers())
            if (h.order > after && h.cmd == ctlsim::kWrite && h.block == block && h.offset == offset &&
                h.length == length)
                return h.order;
        return 0;
    }
    static int ExchangesBetween(const std::vector<ctlsim::Controller*>& controllers, uint64_t after,
                                uint64_t before)
    {
        std::set<std::tuple<const ctlsim::Controller*, uint8_t, uint8_t, int, int>> seen;
        for (const ctlsim::Controller* c : controllers)
            for (const ctlsim::HeaderSeen& h : c->headers())
                if (h.order > after && h.order < before)
                    seen.emplace(c, h.cmd, h.block, h.offset, h.length);
        return int(seen.size());
    }

    // The first block of `view` after its state that a drop-folder file can
    // change: one the controller takes writes of, addressed by its index.
    static TBlock* FirstDroppableBlock(const TFController* view)
    {
        for (int k = 1; k < view->BlockCount; ++k) {
            TBlock* b = view->Blocks[size_t(k)];
            if (b && b->WriteLen > 0 && b->DataSize > 0 && !(b->Flags & kLinkNoBlockIndex))
                return b;
        }
        return nullptr;
    }
    // The drop-folder file that changes block `index` of `view` (its folder made).
    QString DropFile(const TFController* view, int index) const
    {
        QDir().mkpath(DataFolderPath() + "Change");
        return DataFolderPath() + "Change/" + view->DisplayName() + ".B" + QString::number(index);
    }

    // The settings file of a listed controller, in the common data folder.
    QString ListedFile(size_t i) const { return JoinPath(DataFolderPath(), listed.at(i).file); }

    // The day's journal file as text.
    QString DayLog() const
    {
        QString text;
        QDirIterator it(home.path() + "/" + MessageFolderName(4), {"Vizirad-*.log"}, QDir::Files);
        while (it.hasNext()) {
            QFile f(it.next());
            if (f.open(QIODevice::ReadOnly))
                text += FromCp1251(f.readAll());
        }
        return text;
    }

private:
    QByteArray oldTmp_;
    QString oldCurrent_; // the current folder before StartDemoSite
};

} // namespace vz::testsupport
