// The real program started beside a running editor: a start with a file and
// "nw" hands the file over and ends, and the running editor opens it.
#include "xmleditor/ui/ui_childedit.h"
#include "xmleditor/ui/ui_instance.h"
#include "xmleditor/ui/ui_mainframe.h"
#include "xmleditor/ui/ui_messagebox.h"

#include <Qsci/qsciscintilla.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace vz::qxed {
namespace {

TEST(HandOver, RelativeNameFromAnotherFolderOpensTheSendersFile)
{
    // The program's runtime folder is ours alone for this test.
    QTemporaryDir runtime;
    ASSERT_TRUE(runtime.isValid());
    ::chmod(QFile::encodeName(runtime.path()).constData(), 0700);
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));

    QTemporaryDir work;
    ASSERT_TRUE(work.isValid());
    ASSERT_TRUE(QDir(work.path()).mkpath(QStringLiteral("elsewhere")));
    const QString senderDir = work.filePath(QStringLiteral("elsewhere"));
    const QString file = QDir(senderDir).filePath(QStringLiteral("a.xml"));
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("<handed/>");
    }
    ASSERT_NE(QDir::currentPath(), senderDir);

    QStringList asked;
    SetMessageResponder([&](const XMessageRequest& r) {
        asked.append(r.text);
        return mrCancel;
    });
    TMainXmlEditForm frame(work.filePath(QStringLiteral("qxEd_1.2.ini")));
    // Wired as the program wires its frame.
    EditorInstance running;
    ASSERT_TRUE(running.AcquireInstanceMutex());
    ASSERT_TRUE(running.ClaimInstanceAtom(false));
    QObject::connect(&running, &EditorInstance::OpenRequested, &frame,
                     [&frame](const QString& commandLine) { frame.OpenHandedOverFile(commandLine); });

    QProcess starter;
    starter.setWorkingDirectory(senderDir);
    starter.start(QStringLiteral(QXED_PROGRAM), {QStringLiteral("a.xml"), QStringLiteral("nw")});
    ASSERT_TRUE(starter.waitForStarted(20000));
    QDeadlineTimer limit(60000);
    while (starter.state() != QProcess::NotRunning && !limit.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    ASSERT_EQ(starter.state(), QProcess::NotRunning) << "the starting process did not end";
    EXPECT_EQ(starter.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(starter.exitCode(), 0) << starter.readAllStandardError().toStdString();

    ASSERT_EQ(frame.DocumentCount(), 1);
    EXPECT_EQ(frame.ActiveDocument()->FileName(), file);
    EXPECT_EQ(frame.ActiveDocument()->Editor()->text(), QStringLiteral("<handed/>"));
    EXPECT_TRUE(asked.isEmpty());
    SetMessageResponder(nullptr);
}

} // namespace
} // namespace vz::qxed
