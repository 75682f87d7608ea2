// Ending the program while the PC-hosted controller's view is open and its
// RS485 lines are busy: every way the program ends (the operator's exit, a
// stop signal, an error that ends it before the message loop, the end of a
// test that left a view of its own) stops the lines before anything they
// use goes, and waits for nothing that cannot answer. What is judged is the
// end of a process: each way runs in a process of its own (this test
// program run again, or the built Vizirad), which must end in time, with
// its own exit code and without a sanitizer's report. And a sensor bound
// while the lines run shows no value until its module answers.
#include "testsupport/started_programs.h"
#include "vizirad/app/tests/program_harness.h"

#include "vizirad/pcctl/pcctl_port_link.h"
#include "vizirad/pcctl/pcctl_view.h"

#include <QLabel>
#include <QProcess>

#include <csignal>
#include <cstdio>
#include <cstdlib>

namespace vz {
namespace {

constexpr const char* kWayVariable = "VZ_PC_LINES_END_WAY";
constexpr int kExitBeforeLoop = 3;

QString U(const char* utf8) { return QString::fromUtf8(utf8); }

class PcLinesEnd : public testsupport::ProgramRun {
protected:
    std::unique_ptr<TFPicCtr> apart; // a view made apart from the program

    void TearDown() override
    {
        apart.reset();
        ProgramRun::TearDown();
    }

    pcctl::TFClimat857* PcView()
    {
        for (int i = 0; i < Main().ViewCount(); ++i)
            if (auto* v = dynamic_cast<pcctl::TFClimat857*>(View(i)))
                return v;
        return nullptr;
    }

    // Output 1 of the view on line 0, module 0, channel 1. Line 0 has no
    // COM port: each cycle ends at once with "Не открыт порт" and the next
    // follows after the shortest pause, so the line is nearly always in a
    // call to the main thread.
    static void BindAnOutput(pcctl::TFClimat857& view)
    {
        QString code = QStringLiteral("0.0.1");
        view.OutputsBlock->Value(kModeParse, 1, 1, code);
    }

    // Waits until line 0 has gone through a few cycles.
    static bool LineBusy()
    {
        const int from = pcctl::PortLines()[0].ExchangeCount;
        return testsupport::WaitUntil([&] { return pcctl::PortLines()[0].ExchangeCount >= from + 3; },
                                      testsupport::CaseLeftMs());
    }
};

// The child: the program, or a view of its own, ends the way it is told.
TEST_F(PcLinesEnd, EndsInAChild)
{
    const QByteArray way = qgetenv(kWayVariable);
    if (way.isEmpty())
        GTEST_SKIP() << "run by PcLinesEndWay.EachWayEndsTheProcessCleanly";
    if (way == "test_end" || way == "error_before_loop") {
        // As the demonstration's site makes it: a view apart from any
        // program, its lines left running.
        RegisterViewFamilies();
        TControllerId id;
        id.Type = 70;
        apart = CreateView(id, U("Теплица"), false);
        auto* view = dynamic_cast<pcctl::TFClimat857*>(apart.get());
        ASSERT_TRUE(view);
        ASSERT_TRUE(pcctl::PortThreadsStarted());
        BindAnOutput(*view);
        ASSERT_TRUE(LineBusy()) << "the line never cycled";
        if (way == "error_before_loop") {
            // An error ends the process before any message loop (as the
            // demonstration ends when its site cannot be made): no
            // destructor of the stack runs, the static ones do.
            std::fflush(nullptr);
            std::exit(kExitBeforeLoop);
        }
        // The test ends with the view open: the process ends with it and
        // with its lines running.
        [[maybe_unused]] static TFPicCtr* const leftOpen = apart.release();
        return;
    }
    ASSERT_TRUE(AddController(70, 1, U("Теплица")));
    Start();
    pcctl::TFClimat857* view = PcView();
    ASSERT_TRUE(view);
    ASSERT_TRUE(pcctl::PortThreadsStarted());
    BindAnOutput(*view);
    ASSERT_TRUE(LineBusy()) << "the line never cycled";
    if (way == "quit") {
        EXPECT_EQ(RunLoop([&] { Main().aExit->trigger(); }), 0);
    } else if (way == "signal") {
        EXPECT_EQ(RunLoop([] { std::raise(SIGTERM); }), 0);
    } else {
        FAIL() << "no such way: " << way.constData();
    }
    EXPECT_TRUE(program->Closed());
    // What main() does once the loop has ended.
    program->Finish();
    EXPECT_FALSE(pcctl::PortThreadsStarted());
}

// A sensor bound while the program runs has no value until its module
// answers: the view shows it as not received, never the bottom of its
// calibration range, and a tick with no other sensor archives nothing.
// The line threads write a raw value only through a call the main thread
// serves, so until the test lets events run, no module has been read.
TEST_F(PcLinesEnd, ASensorShowsNoValueBeforeItsModuleAnswers)
{
    if (!qgetenv(kWayVariable).isEmpty())
        GTEST_SKIP() << "a child runs one way only";
    ASSERT_TRUE(AddController(70, 1, U("Теплица")));
    Start();
    pcctl::TFClimat857* view = PcView();
    ASSERT_TRUE(view);
    pcctl::TCalSensIrrig857& inputs = *view->InputsBlock;
    int row = 0;
    for (int r = 1; r <= inputs.ParamCount && row == 0; ++r)
        if (inputs.SourceParam(r) == 4)
            row = r;
    ASSERT_GT(row, 0);
    ASSERT_EQ(view->Blocks[0]->ParamDef(4)->Name, U("Температура наружная"));
    // Outside air on line 0 (no COM port), module 1, channel 1: 0 mV is
    // -40 °C, 5000 mV is 50 °C.
    const std::pair<int, const char*> cells[] = {{1, "0.1.1"}, {7, "0"}, {8, "-40"}, {9, "5000"}, {10, "50"}};
    for (const auto& [col, text] : cells) {
        QString t = QString::fromLatin1(text);
        inputs.Value(kModeParse, col, row, t);
    }
    auto* label = view->findChild<QLabel*>(QStringLiteral("LValue4"));
    ASSERT_TRUE(label);
    const auto shown = [&] {
        view->RefreshView();
        view->RefreshControls();
        return label->text().trimmed();
    };
    const QString before = shown();
    EXPECT_EQ(before, U("/не принят")) << "before the first read";
    EXPECT_EQ(Ctx().LinkState.load(), kLinkStateNoData);
    // The line's cycles then find no module there: still no value.
    ASSERT_TRUE(LineBusy()) << "the line never cycled";
    EXPECT_EQ(shown(), U("/не принят")) << "after the line's cycles";
    EXPECT_EQ(inputs.Raw(row), pcctl::kRawNotReceived);
}

// Waits for the process to end (a test run as a child to the end of its
// verdict's exit) and gives what it wrote; false when it did not end within
// the case's limit.
bool EndedInTime(testsupport::StartedPrograms& programs, QProcess& process, std::string* out)
{
    const bool ended = programs.WaitForChildCase(process);
    *out = programs.Output(process).toStdString();
    return ended;
}

// An end of its own: the exit code, and no sanitizer's report.
void ExpectEndedCleanly(const QProcess& process, int exitCode, const std::string& out)
{
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit) << out;
    EXPECT_EQ(process.exitCode(), exitCode) << out;
    EXPECT_EQ(out.find("runtime error"), std::string::npos) << out;
    EXPECT_EQ(out.find("Sanitizer"), std::string::npos) << out;
}

struct Way {
    const char* name;
    int exitCode;
    bool leavesWhatItHolds; // the process ends with the view not freed
};

void PrintTo(const Way& w, std::ostream* os) { *os << w.name; }

class PcLinesEndWay : public ::testing::TestWithParam<Way> {};

// Each way in a process of its own: it ends in time, with its own code, and
// no sanitizer reports anything at its end.
TEST_P(PcLinesEndWay, EachWayEndsTheProcessCleanly)
{
    if (!qgetenv(kWayVariable).isEmpty())
        GTEST_SKIP() << "a child runs one way only";
    const Way& way = GetParam();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QLatin1String(kWayVariable), QLatin1String(way.name));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    if (way.leavesWhatItHolds) {
        // What the process leaves allocated on purpose is no leak to report.
        QString asan = env.value(QStringLiteral("ASAN_OPTIONS"));
        env.insert(QStringLiteral("ASAN_OPTIONS"), asan + (asan.isEmpty() ? "" : ":") + "detect_leaks=0");
    }
    testsupport::StartedPrograms::GiveTheCaseTo(env);
    testsupport::StartedPrograms programs;
    QProcess& child = programs.Add(QStringLiteral("the test in a child"));
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=PcLinesEnd.EndsInAChild")});
    ASSERT_TRUE(child.waitForStarted(testsupport::CaseLeftMs()));
    std::string out;
    ASSERT_TRUE(EndedInTime(programs, child, &out)) << "the process did not end";
    ExpectEndedCleanly(child, way.exitCode, out);
    if (way.exitCode == 0) {
        EXPECT_NE(out.find("[  PASSED  ] 1 test"), std::string::npos) << out;
    }
}

INSTANTIATE_TEST_SUITE_P(Ways, PcLinesEndWay,
                         ::testing::Values(Way{"quit", 0, false}, Way{"signal", 0, false},
                                           Way{"error_before_loop", kExitBeforeLoop, true},
                                           Way{"test_end", 0, true}),
                         [](const ::testing::TestParamInfo<Way>& info) { return std::string(info.param.name); });

// The built Vizirad with the PC-hosted controller's view open: the system's
// stop signal closes it as the operator's close does, and it ends cleanly.
class PcLinesEndBuilt : public testsupport::ProgramRun {};

TEST_F(PcLinesEndBuilt, TheBuiltProgramEndsOnAStopSignal)
{
    if (!qgetenv(kWayVariable).isEmpty())
        GTEST_SKIP() << "a child runs one way only";
    const QString binary = QStringLiteral(VZ_BINARY_DIR "/bin/Vizirad");
    ASSERT_TRUE(QFile::exists(binary));
    ASSERT_TRUE(AddController(70, 1, U("Теплица")));
    WriteSettings();
    testsupport::StartedPrograms programs;
    QProcess& vizirad = programs.Add(QStringLiteral("Vizirad"));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    vizirad.setProcessEnvironment(env);
    vizirad.setProcessChannelMode(QProcess::MergedChannels);
    vizirad.setWorkingDirectory(home.path());
    vizirad.start(binary, {});
    ASSERT_TRUE(vizirad.waitForStarted(testsupport::CaseLeftMs()));
    ASSERT_TRUE(
        testsupport::WaitUntil([&] { return DayLog().contains(U("E2E | Стартовал")); }, testsupport::CaseLeftMs()))
        << "the start never reached the day's log: " << testsupport::HowEnded(vizirad);
    ::kill(pid_t(vizirad.processId()), SIGTERM);
    std::string out;
    ASSERT_TRUE(EndedInTime(programs, vizirad, &out)) << "Vizirad did not end on SIGTERM";
    ExpectEndedCleanly(vizirad, 0, out);
    EXPECT_TRUE(DayLog().contains(U("E2E | Закрыт"))) << DayLog().toStdString();
}

} // namespace
} // namespace vz
