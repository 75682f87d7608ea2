// The built programs where another local user holds every place of this
// user's folder in the temporary folder (and no session folder or home
// serves): each keeps its claims in itself, and this user's programs still
// find each other as a second copy needs.
#include "platform/presence/presence.h"
#include "testsupport/foreign_claims.h"
#include "testsupport/foreign_places.h"
#include "testsupport/held_claims.h"
#include "testsupport/marked_processes.h"
#include "testsupport/started_programs.h"
#include "testsupport/test_util.h"

#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <csignal>
#include <optional>
#include <iostream>

#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString kVizirad = QStringLiteral(VZ_BINARY_DIR "/bin/Vizirad");
const QString kFan = QStringLiteral(VZ_BINARY_DIR "/bin/Fan");
const QString kWardel = QStringLiteral(VZ_BINARY_DIR "/bin/Wardel");

// A file below dir that holds text.
bool SomeFileHolds(const QString& dir, const QByteArray& text)
{
    for (QDirIterator it(dir, QDir::Files, QDirIterator::Subdirectories); it.hasNext();) {
        QFile file(it.next());
        if (file.open(QIODevice::ReadOnly) && file.readAll().contains(text))
            return true;
    }
    return false;
}

// The programs of a given name among the marked ones.
int Running(const QByteArray& mark, const QString& program)
{
    int n = 0;
    for (const auto& [pid, name] : vz::testsupport::MarkedProcesses(mark))
        n += name == program;
    return n;
}

// Whether the first claim of the class and caption is kept in process pid.
bool ClaimedBy(const QString& cls, const QString& caption, qint64 pid)
{
    return vz::FindWindow(cls, caption).serverName.startsWith(QStringLiteral("/proc/%1/fd/").arg(pid));
}

// Started together after another user took all 16,384 places: Wardel, two
// Fans and Vizirad, then a second Vizirad and a second Wardel. Vizirad runs as the main copy
// and the second as its viewer copy; a Fan is found where Vizirad looks for
// one (Fan has no single instance of its own: both run); Wardel finds
// Vizirad and restarts it once it is gone, and a second Wardel ends; the reason, with whose entries
// hold the places and the way out, is in Vizirad's journal and Fan's output.
TEST(ProgramStartupClaims, AnotherUserHoldingEveryPlaceSplitsNoProgramOfTheUser)
{
    if (const QString why = vz::testsupport::WhyNoOtherUser(); !why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    for (const QString& program : {kVizirad, kFan, kWardel}) {
        if (!QFile::exists(program))
            GTEST_SKIP() << "needs " << program.toStdString() << " built";
    }
    QTemporaryDir base;
    ASSERT_TRUE(base.isValid());
    const QByteArray temp = QFile::encodeName(base.filePath(QStringLiteral("temp")));
    ASSERT_TRUE(vz::testsupport::MakeSharedTemp(QFile::encodeName(base.path()), temp));
    ASSERT_EQ(vz::testsupport::TakeEveryPlaceAsAnotherUser(temp), 0) << "the other user took no places";
    // A home others may change serves no claims.
    const QByteArray home = QFile::encodeName(base.filePath(QStringLiteral("home")));
    ASSERT_EQ(::mkdir(home.constData(), 0777), 0);
    ASSERT_EQ(::chmod(home.constData(), 0777), 0);
    QTemporaryDir programHome;
    ASSERT_TRUE(programHome.isValid());
    // This test looks for the claims in the programs' surroundings.
    vz::testsupport::EnvGuard runtime("XDG_RUNTIME_DIR", QByteArray());
    vz::testsupport::EnvGuard homeEnv("HOME", home);
    vz::testsupport::EnvGuard tempEnv("TMPDIR", temp);
    QString why;
    ASSERT_TRUE(vz::UserRuntimeDir(&why).isEmpty()) << "a folder serves after all";

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("VIZIRAD_HOME"), programHome.path());
    env.insert(QStringLiteral("VIZIRAD_SYSDIR"), programHome.path());
    const QByteArray mark = "VIZIRAD_HOME=" + QFile::encodeName(programHome.path());
    QProcess watch, fan1, fan2, main, viewer;
    const std::pair<const char*, QProcess*> programs[] = {
        {"Wardel", &watch}, {"first Fan", &fan1}, {"second Fan", &fan2}, {"Vizirad", &main}, {"second Vizirad", &viewer}};
    const auto start = [&](QProcess& p, const QString& program, const QStringList& arguments) {
        p.setProcessEnvironment(env);
        p.start(program, arguments);
    };
    const auto end = qScopeGuard([&] {
        for (const auto& [name, p] : programs) {
            if (p->state() != QProcess::NotRunning) {
                p->kill();
                p->waitForFinished(vz::testsupport::CaseLeftMs());
            }
        }
        // A Vizirad the watch started goes with them.
        vz::testsupport::KillMarkedProcesses(mark);
        vz::testsupport::TakeBackPlaces(temp);
        if (::testing::Test::HasFailure()) {
            QFile load(QStringLiteral("/proc/loadavg"));
            std::cerr << "load average: " << (load.open(QIODevice::ReadOnly) ? load.readAll().trimmed().toStdString() : "?")
                      << "\n";
            for (const auto& [name, p] : programs)
                std::cerr << "--- " << name << " (exit status " << p->exitStatus() << ", code " << p->exitCode()
                          << "):\n" << p->readAll().toStdString() << p->readAllStandardError().toStdString();
        }
    });
    start(watch, kWardel, {kVizirad});
    start(fan1, kFan, {});
    start(fan2, kFan, {});
    start(main, kVizirad, {});
    for (const auto& [name, p] : programs) {
        if (p != &viewer) {
            ASSERT_TRUE(p->waitForStarted(vz::testsupport::CaseLeftMs())) << name;
        }
    }
    // The main copy's link window, the watch and a Fan, each found by the
    // look the programs make.
    ASSERT_TRUE(vz::testsupport::WaitLong([&] {
        return ClaimedBy(QStringLiteral("TFPort"), QStringLiteral("RS485 - Ethernet"), main.processId());
    })) << "Vizirad's main copy is not found";
    EXPECT_TRUE(vz::testsupport::WaitLong([] { return vz::WindowExists(QStringLiteral("TFMain")); }))
        << "Wardel's watch would find no Vizirad";
    EXPECT_TRUE(vz::testsupport::WaitLong([] { return vz::WindowExists(QStringLiteral("TFWardel")); }))
        << "Vizirad would start another Wardel";
    EXPECT_TRUE(vz::testsupport::WaitLong([] { return vz::WindowExists(QStringLiteral("TFanForm")); }))
        << "Vizirad would start another Fan";

    // The second Vizirad is a viewer copy.
    start(viewer, kVizirad, {});
    ASSERT_TRUE(viewer.waitForStarted(vz::testsupport::CaseLeftMs()));
    ASSERT_TRUE(vz::testsupport::WaitLong([&] {
        return ClaimedBy(QStringLiteral("TFPort"), QStringLiteral("RS485 - Ethernet-2"), viewer.processId());
    })) << "the second Vizirad is no viewer copy";
    EXPECT_TRUE(ClaimedBy(QStringLiteral("TFPort"), QStringLiteral("RS485 - Ethernet"), main.processId()));
    EXPECT_EQ(Running(mark, QStringLiteral("Vizirad")), 2);
    EXPECT_EQ(Running(mark, QStringLiteral("Wardel")), 1);
    EXPECT_EQ(Running(mark, QStringLiteral("Fan")), 2);

    // A second Wardel finds the first, shows its window and ends.
    QProcess secondWatch;
    secondWatch.setProcessEnvironment(env);
    secondWatch.start(kWardel, {kVizirad});
    ASSERT_TRUE(secondWatch.waitForStarted(vz::testsupport::CaseLeftMs()));
    const bool secondEnded = vz::testsupport::WaitLong([&] { return secondWatch.state() == QProcess::NotRunning; });
    if (!secondEnded) {
        secondWatch.kill();
        secondWatch.waitForFinished();
    }
    EXPECT_TRUE(secondEnded) << "a second Wardel kept running";
    EXPECT_EQ(secondWatch.exitCode(), 0) << secondWatch.readAllStandardError().toStdString();
    EXPECT_EQ(watch.state(), QProcess::Running);

    // The reason and the way out, in Vizirad's journal.
    EXPECT_TRUE(vz::testsupport::WaitLong([&] { return SomeFileHolds(programHome.path(), "(uid 65534)"); }))
        << "Vizirad's journal does not say why";

    // Vizirad gone, the watch starts it again.
    for (QProcess* p : {&viewer, &main}) {
        p->kill();
        ASSERT_TRUE(p->waitForFinished(vz::testsupport::CaseLeftMs()));
    }
    EXPECT_TRUE(vz::testsupport::WaitUntil(
        [&] { return Running(mark, QStringLiteral("Vizirad")) == 1 && vz::WindowExists(QStringLiteral("TFMain")); },
        vz::testsupport::CaseLeftMs()))
        << "Wardel did not start Vizirad again";

    // Fan's output says why, with the way out.
    for (QProcess* p : {&fan1, &fan2}) {
        ::kill(pid_t(p->processId()), SIGTERM);
        ASSERT_TRUE(p->waitForFinished(vz::testsupport::CaseLeftMs()));
        const QByteArray said = p->readAllStandardError();
        for (const char* part : {"(uid 65534)", "XDG_RUNTIME_DIR"})
            EXPECT_TRUE(said.contains(part)) << part << " not in: " << said.toStdString();
    }
}

// The surroundings of the programs a row starts: a private session folder
// of the test's own, or none that serves (no session folder, a home and a
// temporary folder other users may change), so that claims are kept in the
// programs; the programs' own folder; the environment they start in.
struct Surroundings {
    explicit Surroundings(bool folder)
    {
        runtimeValue = folder ? QFile::encodeName(session.path()) : QByteArray();
        const QByteArray open = QFile::encodeName(base.path());
        const QByteArray home = open + "/home";
        const QByteArray temp = open + "/temp";
        ::chmod(QFile::encodeName(session.path()).constData(), 0700);
        ::chmod(open.constData(), 0755);
        for (const QByteArray& dir : {home, temp}) {
            ::mkdir(dir.constData(), 0777);
            ::chmod(dir.constData(), 0777);
        }
        runtime.emplace("XDG_RUNTIME_DIR", runtimeValue);
        homeEnv.emplace("HOME", home);
        tempEnv.emplace("TMPDIR", temp);
        env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("VIZIRAD_HOME"), programHome.path());
        env.insert(QStringLiteral("VIZIRAD_SYSDIR"), programHome.path());
        mark = "VIZIRAD_HOME=" + QFile::encodeName(programHome.path());
    }
    ~Surroundings() { vz::testsupport::KillMarkedProcesses(mark); }

    QTemporaryDir session, base, programHome;
    QByteArray runtimeValue;
    std::optional<vz::testsupport::EnvGuard> runtime, homeEnv, tempEnv;
    QProcessEnvironment env;
    QByteArray mark;
};

// A wait of a round of `rounds`: its share of the case's limit.
int RoundWaitMs(int rounds)
{
    return vz::testsupport::CaseShareMs(rounds);
}

// "TFPort RS485_20... ; ..." for a failure's message.
std::string Told(const QList<vz::testsupport::HeldClaim>& claims)
{
    std::string told;
    for (const auto& c : claims)
        told += c.classPart.toStdString() + " " + c.captionPart.toStdString() + "; ";
    return told;
}

const QString kPort = QStringLiteral("TFPort");
const QString kMainCaption = QStringLiteral("RS485 - Ethernet");
const QString kViewerCaption = QStringLiteral("RS485 - Ethernet-2");

class ProgramsStartedTogether : public ::testing::TestWithParam<bool> {};

// Two Vizirads started in the same instant, ten rounds, with a folder of
// claims and where none serves: each time exactly one is the main copy (it
// holds the main copy's link window) and the other a viewer copy.
TEST_P(ProgramsStartedTogether, TwoViziradsMakeOneMainCopy)
{
    if (!QFile::exists(kVizirad))
        GTEST_SKIP() << "needs " << kVizirad.toStdString() << " built";
    constexpr int kRounds = 10;
    Surroundings around(GetParam());
    ASSERT_EQ(vz::UserRuntimeDir().isEmpty(), !GetParam());
    const auto main = vz::testsupport::ClaimOf(kPort, kMainCaption);
    const auto viewer = vz::testsupport::ClaimOf(kPort, kViewerCaption);
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE(round);
        vz::testsupport::StartedPrograms programs;
        QProcess& first = programs.Add(QStringLiteral("Vizirad 1"));
        QProcess& second = programs.Add(QStringLiteral("Vizirad 2"));
        first.setProcessEnvironment(around.env);
        second.setProcessEnvironment(around.env);
        first.start(kVizirad, {});
        second.start(kVizirad, {});
        ASSERT_TRUE(first.waitForStarted(RoundWaitMs(kRounds)));
        ASSERT_TRUE(second.waitForStarted(RoundWaitMs(kRounds)));
        // Settled: one holds the main copy's link window alone, the other a
        // viewer copy's (and no longer the main copy's, which it claimed
        // first to learn that it came second).
        const auto holds = [](const QProcess& p, const vz::testsupport::HeldClaim& claim) {
            return vz::testsupport::ClaimsHeldBy(p.processId()).contains(claim);
        };
        const auto settled = [&] {
            return (holds(first, main) && !holds(first, viewer) && holds(second, viewer) && !holds(second, main))
                   || (holds(second, main) && !holds(second, viewer) && holds(first, viewer) && !holds(first, main));
        };
        EXPECT_TRUE(vz::testsupport::WaitUntil(settled, RoundWaitMs(kRounds)))
            << "first: " << Told(vz::testsupport::ClaimsHeldBy(first.processId()))
            << "second: " << Told(vz::testsupport::ClaimsHeldBy(second.processId()));
        if (HasFailure())
            break;
        EXPECT_EQ(first.state(), QProcess::Running);
        EXPECT_EQ(second.state(), QProcess::Running);
    }
}

// Two Wardels started in the same instant, ten rounds, with a folder of
// claims and where none serves: each time exactly one stays and watches,
// and the other ends.
TEST_P(ProgramsStartedTogether, TwoWardelsLeaveOneWatching)
{
    if (!QFile::exists(kWardel))
        GTEST_SKIP() << "needs " << kWardel.toStdString() << " built";
    constexpr int kRounds = 10;
    Surroundings around(GetParam());
    const auto claim = vz::testsupport::ClaimOf(QStringLiteral("TFWardel"), QStringLiteral("Wardel observer"));
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE(round);
        vz::testsupport::StartedPrograms programs;
        QProcess& first = programs.Add(QStringLiteral("Wardel 1"));
        QProcess& second = programs.Add(QStringLiteral("Wardel 2"));
        for (QProcess* p : {&first, &second})
            p->setProcessEnvironment(around.env);
        first.start(kWardel, {QStringLiteral("/nonexistent/Vizirad")});
        second.start(kWardel, {QStringLiteral("/nonexistent/Vizirad")});
        ASSERT_TRUE(first.waitForStarted(RoundWaitMs(kRounds)));
        ASSERT_TRUE(second.waitForStarted(RoundWaitMs(kRounds)));
        const auto ended = [](const QProcess& p) { return p.state() == QProcess::NotRunning; };
        EXPECT_TRUE(vz::testsupport::WaitUntil([&] { return ended(first) || ended(second); }, RoundWaitMs(kRounds)))
            << "both Wardels kept running";
        if (HasFailure())
            break;
        QProcess& stays = ended(first) ? second : first;
        QProcess& went = ended(first) ? first : second;
        EXPECT_EQ(went.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(went.exitCode(), 0);
        EXPECT_EQ(stays.state(), QProcess::Running) << "no Wardel stayed";
        EXPECT_TRUE(vz::testsupport::WaitUntil([&] { return vz::testsupport::ClaimsHeldBy(stays.processId()).contains(claim); },
                                               RoundWaitMs(kRounds)))
            << "the Wardel that stayed holds no claim";
        if (HasFailure())
            break;
    }
}

INSTANTIATE_TEST_SUITE_P(Claims, ProgramsStartedTogether, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "InAFolder" : "KeptInThePrograms"; });

// Where no folder serves and the user is root, a process of another user
// that may not be dumped (root reads its descriptors) and holds memory
// files named as root's claims of Vizirad's link window and of Wardel's
// window, older than any, makes neither a viewer copy of root's Vizirad nor
// ends root's Wardel.
TEST(ProgramStartupClaims, AnotherUsersProcessNamedAsTheUsersClaimsTurnsNoProgramAway)
{
    if (const QString why = vz::testsupport::WhyNoOtherUser(); !why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    for (const QString& program : {kVizirad, kWardel}) {
        if (!QFile::exists(program))
            GTEST_SKIP() << "needs " << program.toStdString() << " built";
    }
    Surroundings around(false);
    ASSERT_TRUE(vz::UserRuntimeDir().isEmpty()) << "a folder serves after all";
    // The names the programs' claims get in these surroundings, made old.
    QByteArrayList names;
    for (const auto& [cls, caption] : {std::pair{kPort, kMainCaption},
                                       std::pair{QStringLiteral("TFWardel"), QStringLiteral("Wardel observer")}}) {
        vz::WindowPresence own(cls, caption);
        ASSERT_TRUE(own.Claim()) << own.ErrorText().toStdString();
        const QByteArray name = vz::testsupport::MemoryFileNameAt(QFile::encodeName(own.Ref().serverName));
        ASSERT_TRUE(name.startsWith("vzp-claim-")) << name.toStdString();
        names << vz::testsupport::WithStamp(name, "1");
    }
    const vz::testsupport::ForeignClaimHolder holder(names, vz::testsupport::kOtherUser);
    ASSERT_TRUE(holder.Held());

    vz::testsupport::StartedPrograms programs;
    QProcess& vizirad = programs.Start(QStringLiteral("Vizirad"), kVizirad, {}, around.env);
    QProcess& wardel = programs.Start(QStringLiteral("Wardel"), kWardel, {QStringLiteral("/nonexistent/Vizirad")}, around.env);
    ASSERT_TRUE(vizirad.waitForStarted(RoundWaitMs(3)));
    ASSERT_TRUE(wardel.waitForStarted(RoundWaitMs(3)));
    const auto main = vz::testsupport::ClaimOf(kPort, kMainCaption);
    const auto viewer = vz::testsupport::ClaimOf(kPort, kViewerCaption);
    const auto watch = vz::testsupport::ClaimOf(QStringLiteral("TFWardel"), QStringLiteral("Wardel observer"));
    EXPECT_TRUE(vz::testsupport::WaitUntil(
        [&] {
            const auto held = vz::testsupport::ClaimsHeldBy(vizirad.processId());
            return (held.contains(main) || held.contains(viewer)) && held.contains(vz::testsupport::ClaimOf(QStringLiteral("TFMain"), QString()));
        },
        RoundWaitMs(3)))
        << "Vizirad made no claims: " << Told(vz::testsupport::ClaimsHeldBy(vizirad.processId()));
    const auto held = vz::testsupport::ClaimsHeldBy(vizirad.processId());
    EXPECT_FALSE(held.contains(viewer)) << "Vizirad started as a viewer copy: " << Told(held);
    EXPECT_TRUE(vz::testsupport::WaitUntil(
        [&] { return wardel.state() != QProcess::Running || vz::testsupport::ClaimsHeldBy(wardel.processId()).contains(watch); },
        RoundWaitMs(3)));
    EXPECT_EQ(wardel.state(), QProcess::Running) << "Wardel ended as if another Wardel ran";
    EXPECT_TRUE(vz::FindWindow(kPort, kMainCaption).serverName.startsWith(QStringLiteral("/proc/%1/").arg(vizirad.processId())));
}

} // namespace
