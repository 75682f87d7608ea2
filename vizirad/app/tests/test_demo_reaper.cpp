// The demonstration's own processes: programs started detached stay its
// children and end at its close, also one that does not end when asked.
#include "testsupport/test_util.h"
#include "vizirad/app/demo_reaper.h"

#include <QProcess>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>

namespace vz {
namespace {

bool IsChild(qint64 pid)
{
    const std::vector<pid_t> children = demo::Children();
    return std::find(children.begin(), children.end(), pid_t(pid)) != children.end();
}

TEST(DemoReaper, ProgramsStartedDetachedEndAtTheClose)
{
    ASSERT_TRUE(demo::AdoptDescendants());
    // One that ends when asked, one that will not.
    qint64 polite = 0;
    qint64 stubborn = 0;
    ASSERT_TRUE(QProcess::startDetached(QStringLiteral("sleep"), {QStringLiteral("60")}, QString(), &polite));
    ASSERT_TRUE(QProcess::startDetached(QStringLiteral("sh"),
                                        {QStringLiteral("-c"), QStringLiteral("trap '' TERM; exec sleep 60")},
                                        QString(), &stubborn));
    // Their starter ended at once: they are this process's now.
    ASSERT_TRUE(testsupport::WaitUntil([&] { return IsChild(polite) && IsChild(stubborn); }, 10000));

    EXPECT_EQ(demo::EndChildren(500), 2);
    EXPECT_TRUE(demo::Children().empty());
    for (const qint64 pid : {polite, stubborn})
        EXPECT_NE(::kill(pid_t(pid), 0), 0) << pid << " still runs";
    // Nothing left: nothing to end.
    EXPECT_EQ(demo::EndChildren(500), 0);
}

} // namespace
} // namespace vz
