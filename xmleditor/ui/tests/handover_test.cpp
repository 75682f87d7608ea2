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
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace vz::qxed {
namespace {

// The program's runtime folder is the test's alone.
void UseOwnRuntimeFolder(const QTemporaryDir& runtime)
{
    ASSERT_TRUE(runtime.isValid());
    ::chmod(QFile::encodeName(runtime.path()).constData(), 0700);
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
}

TEST(HandOver, RelativeNameFromAnotherFolderOpensTheSendersFile)
{
    QTemporaryDir runtime;
    UseOwnRuntimeFolder(runtime);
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

// An editor started while another one is starting (that one owns the lock
// but has no claim yet) becomes the holder itself: the next start with a
// file and "nw" hands over to it, gets its answer and ends, instead of
// waiting for a server that nobody serves.
TEST(HandOver, EditorStartedDuringAnothersStartAnswers)
{
    QTemporaryDir runtime;
    UseOwnRuntimeFolder(runtime);
    QTemporaryDir work;
    ASSERT_TRUE(work.isValid());
    for (const char* name : {"a.xml", "b.xml"}) {
        QFile f(work.filePath(QString::fromLatin1(name)));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("<x/>");
    }
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    env.insert(QStringLiteral("HOME"), work.path());
    env.insert(QStringLiteral("XDG_DATA_HOME"), work.filePath(QStringLiteral("data")));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), work.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));

    EditorInstance starting;   // the other editor, in its start: the lock, no claim
    ASSERT_TRUE(starting.AcquireInstanceMutex());

    QProcess editor;   // started with a file and "nw" while nobody holds the claim
    editor.setProcessEnvironment(env);
    editor.setWorkingDirectory(work.path());
    editor.start(QStringLiteral(QXED_PROGRAM), {QStringLiteral("a.xml"), QStringLiteral("nw")});
    ASSERT_TRUE(editor.waitForStarted(20000));
    QDeadlineTimer limit(60000);
    while (editor.state() == QProcess::Running && !QFileInfo::exists(starting.ServerPath()) && !limit.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    ASSERT_EQ(editor.state(), QProcess::Running) << editor.readAllStandardError().toStdString();
    ASSERT_TRUE(QFileInfo::exists(starting.ServerPath())) << "the editor made no hand-over server";

    QProcess next;
    next.setProcessEnvironment(env);
    next.setWorkingDirectory(work.path());
    next.start(QStringLiteral(QXED_PROGRAM), {QStringLiteral("b.xml"), QStringLiteral("nw")});
    ASSERT_TRUE(next.waitForStarted(20000));
    QDeadlineTimer nextLimit(60000);
    while (next.state() != QProcess::NotRunning && !nextLimit.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    const bool handedOver = next.state() == QProcess::NotRunning;
    if (!handedOver) {   // it became an editor of its own: nobody answered
        next.kill();
        next.waitForFinished(10000);
    }
    EXPECT_TRUE(handedOver) << "the running editor did not answer the hand-over";
    EXPECT_EQ(next.exitCode(), 0);

    editor.kill();
    editor.waitForFinished(10000);
}

} // namespace
} // namespace vz::qxed
