// Companion programs started from the running program's menus.
#include "vizirad/app/tests/program_harness.h"

#include "platform/presence/presence.h"
#include "testsupport/test_util.h"
#include "vizirad/core/block.h"
#include "vizirad/main/cloud_export.h"
#include "vizirad/main/set_grid.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

namespace vz {
namespace {

class ProgramCompanions : public testsupport::ProgramRun {
protected:
    // A stand-in companion at `path` that notes the argument it was started
    // with in `marker`.
    static bool PlaceStandIn(const QString& path, const QString& marker)
    {
        QFile script(path);
        if (!script.open(QIODevice::WriteOnly))
            return false;
        script.write(QStringLiteral("#!/bin/sh\nprintf '%s' \"$1\" > '%1'\n").arg(marker).toUtf8());
        script.close();
        return script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
};

// No session folder serves while it lives: no runtime folder, and a home and
// a temporary folder others may change.
struct NoSessionFolder {
    QTemporaryDir open;
    testsupport::EnvGuard runtime{"XDG_RUNTIME_DIR", QByteArray()};
    testsupport::EnvGuard homeEnv{"HOME", QFile::encodeName(open.path())};
    testsupport::EnvGuard tempEnv{"TMPDIR", QFile::encodeName(open.path())};

    bool Made() const
    {
        return open.isValid() && QFile::setPermissions(open.path(), QFileDevice::Permissions(0x7777));
    }
};

// The translation editor is found where the other companions are: beside
// the program (its folder) or, installed apart from the program folder, on
// the PATH.
TEST_F(ProgramCompanions, TranslatorStartsOnTheLanguageFile)
{
    for (const bool onPath : {false, true}) {
        SCOPED_TRACE(onPath ? "on the PATH" : "in the program folder");
        QTemporaryDir bin;
        ASSERT_TRUE(bin.isValid());
        const QString folder = onPath ? bin.path() : home.path();
        testsupport::EnvGuard path("PATH", (bin.path() + ":" + qEnvironmentVariable("PATH")).toUtf8());
        // A stand-in translation editor notes its argument in the program folder.
        const QString marker = home.filePath("translator-started");
        QFile::remove(marker);
        QFile::remove(home.filePath("Parlex857"));
        ASSERT_TRUE(PlaceStandIn(folder + "/Parlex857", marker));
        if (!program) {
            ASSERT_TRUE(AddController('E', 1, "Sim"));
            Start();
        }
        ASSERT_TRUE(Main().mTranslator);
        {
            // A failed start is told in a box.
            BoxAnswerer ok(true);
            Main().mTranslator->trigger();
            EXPECT_TRUE(ok.seen.isEmpty()) << ok.seen.join(" / ").toStdString();
        }
        ASSERT_TRUE(testsupport::WaitUntil([&] { return QFile::exists(marker); }, 10000))
            << "\"Переводчик..\" started nothing";
        QFile f(marker);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_TRUE(QString::fromUtf8(f.readAll()).endsWith(".lng"));
    }
}

// A translation editor that runs already comes forward at "Переводчик..",
// also where no folder serves and its claim is kept in it: no second one
// starts. (The running one is this test's own claim.)
TEST_F(ProgramCompanions, TheRunningTranslatorComesForwardWhereNoFolderServes)
{
    const QString marker = home.filePath("translator-started");
    ASSERT_TRUE(PlaceStandIn(home.filePath("Parlex857"), marker));
    ASSERT_TRUE(AddController('E', 1, "Sim"));
    Start();
    ASSERT_TRUE(Main().mTranslator);
    NoSessionFolder none;
    ASSERT_TRUE(none.Made());
    ASSERT_TRUE(UserRuntimeDir().isEmpty()) << "a folder serves after all";
    WindowPresence running(QStringLiteral("TTDirvane"), QStringLiteral("Parlex857"));
    ASSERT_TRUE(running.Claim()) << running.ErrorText().toStdString();
    ASSERT_FALSE(running.Notice().isEmpty()) << "the claim is not kept in the program";
    std::vector<WindowMessage> heard;
    QObject::connect(&running, &WindowPresence::MessageReceived, [&heard](WindowMessage m) { heard.push_back(m); });
    {
        BoxAnswerer ok(true);
        Main().mTranslator->trigger();
        EXPECT_TRUE(ok.seen.isEmpty()) << ok.seen.join(" / ").toStdString();
    }
    EXPECT_TRUE(testsupport::WaitUntil([&] { return !heard.empty(); }, testsupport::CaseShareMs(2)))
        << "the running one was not asked";
    EXPECT_EQ(heard, std::vector<WindowMessage>{WindowMessage::BringToFront});
    EXPECT_FALSE(QFile::exists(marker)) << "a second translation editor started";
}

// The cloud viewer that runs already comes forward when the operator's
// cloud form is closed with OK, also where no folder serves and its claim is
// kept in it: no second viewer starts. (The running one is this test's own
// claim.)
TEST_F(ProgramCompanions, TheRunningCloudViewerComesForwardWhereNoFolderServes)
{
    const QString marker = home.filePath("cloud-viewer-started");
    ASSERT_TRUE(PlaceStandIn(home.filePath("Nimbra"), marker));
    ASSERT_TRUE(AddController('E', 1, "Sim"));
    Start();
    TFPicCtr* view = View(0);
    ASSERT_TRUE(view);
    sim.stop();
    TBlock& block = *view->Blocks[0];
    NoSessionFolder none;
    ASSERT_TRUE(none.Made());
    ASSERT_TRUE(UserRuntimeDir().isEmpty()) << "a folder serves after all";
    WindowPresence running(QStringLiteral("TmFNimbra"), QStringLiteral("Nimbra"));
    ASSERT_TRUE(running.Claim()) << running.ErrorText().toStdString();
    ASSERT_FALSE(running.Notice().isEmpty()) << "the claim is not kept in the program";
    std::vector<WindowMessage> heard;
    QObject::connect(&running, &WindowPresence::MessageReceived, [&heard](WindowMessage m) { heard.push_back(m); });
    ResetNimbraState();

    // "Добавить к облаку" on a cell of the block, then OK in its form.
    TFSetGrid& editor = program->Editor();
    ASSERT_TRUE(editor.ShowBlock(&block));
    editor.Grid().SetCurrent(2, 2);
    QAction* cloud = EditorAction(QStringLiteral("Добавить к облаку"));
    ASSERT_TRUE(cloud);
    bool confirmed = false;
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [&] {
        if (auto* form = qobject_cast<TFSetCloud*>(QApplication::activeModalWidget()); form && !confirmed) {
            confirmed = true;
            form->bOk->click();
        }
    });
    closer.start(50);
    cloud->trigger();
    ASSERT_TRUE(confirmed) << "the cloud form never showed";
    EXPECT_TRUE(testsupport::WaitUntil([&] { return !heard.empty(); }, testsupport::CaseShareMs(2)))
        << "the running viewer was not asked";
    EXPECT_EQ(heard, std::vector<WindowMessage>{WindowMessage::BringToFront});
    EXPECT_EQ(NimbraState(), 33) << "the program does not take the viewer as running";
    EXPECT_FALSE(QFile::exists(marker)) << "a second cloud viewer started";
}

// A program that drops block files in the drop folder posts message 306 to
// the main window: the files are applied at once, not at the next tick of
// the folder's timer.
TEST_F(ProgramCompanions, Message306AppliesDroppedBlockFilesAtOnce)
{
    ASSERT_TRUE(AddController('E', 1, "Sim"));
    Start([](IniFile& ini) { ini.WriteBool("Servis", "NetManagement", true); });
    TFPicCtr* view = View(0);
    ASSERT_TRUE(view);
    ASSERT_TRUE(Main().mnNetManagement->isChecked());
    // The timer stays still: only the message can apply the file.
    Main().TimerNet->stop();
    TBlock* block = nullptr;
    int index = 0;
    for (int k = 1; k < view->BlockCount && !block; ++k)
        if (view->Blocks[size_t(k)] && view->Blocks[size_t(k)]->WriteLen > 0)
            block = view->Blocks[size_t(k)], index = k;
    ASSERT_TRUE(block);
    QByteArray image(int(block->DataSize), '\0');
    for (int i = 0; i < image.size(); ++i)
        image[i] = char(i * 7 + 3);
    const QString drop = DropFile(view, index);
    {
        QFile f(drop);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_EQ(f.write(image), image.size());
    }
    ASSERT_TRUE(PostWindowMessage("TFMain", QString(), WindowMessage::Message306));
    ASSERT_TRUE(testsupport::WaitUntil([&] { return !QFile::exists(drop); }, 15000))
        << "the drop file waits for the timer";
    // The image takes the bytes the file's write carries with its delivery.
    const int at = std::max(0, int(block->WriteOffset));
    const int count = std::min(int(block->WriteLen), int(image.size()) - at);
    ASSERT_GT(count, 0);
    const auto written = [&] {
        const std::span<uint8_t> now = block->Image();
        return QByteArray(reinterpret_cast<const char*>(now.data()) + at, count);
    };
    EXPECT_TRUE(testsupport::WaitUntil([&] { return written() == image.mid(at, count); }, testsupport::CaseLeftMs()))
        << "the file's bytes never reached the block";
}

} // namespace
} // namespace vz
