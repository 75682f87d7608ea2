// The files Vizirad replaces whole without the operator's command (while it
// polls, on its timers, as it closes) and those his commands save, once the
// program ends for the end of the session: each is written whole and waits
// for no disk. Each row runs in a child of this test program with the disk-
// hold library preloaded; the disk is held while it writes, and a wait for
// it would be said on the child's error output.
#include "vizirad/core/tests/test_archive_support.h"

#include "platform/paths/file_replace.h"
#include "platform/text/cp1251.h"
#include "testsupport/file_mode.h"
#include "testsupport/held_disk.h"
#include "testsupport/started_programs.h"
#include "testsupport/test_util.h"
#include "vizirad/core/context.h"
#include "vizirad/core/helpers.h"
#include "vizirad/core/xml_description.h"
#include "vizirad/main/cloud_export.h"
#include "vizirad/main/mail_exchange.h"
#include "vizirad/main/rule_editor.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QPlainTextEdit>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>


namespace vz {
namespace {

using testing::ArchiveBlock;
using testing::ArchiveTest;

// The row a child runs, and the program folder the parent shares with it.
constexpr char kRowVariable[] = "VZ_SESSION_END_ROW";
constexpr char kHomeVariable[] = "VZ_SESSION_END_HOME";

const TDateTime kMay4 = EncodeDateTime(2023, 5, 4, 10, 30, 0);

struct WrittenFile {
    QString path;
    QByteArray bytes;
    bool ownerOnly = false; // 0600
};

// What a row writes, and how it is written.
struct Writing {
    std::vector<WrittenFile> files;
    std::function<bool()> write;
};

class SessionEndWrites;

struct Row {
    const char* name;
    bool ending; // false: the control, which waits for the disk
    // Sets the fixture up for the writer; writes nothing that waits.
    Writing (*prepare)(SessionEndWrites&);
};

void PrintTo(const Row& r, std::ostream* os) { *os << r.name; }

class SessionEndWrites : public ArchiveTest {
protected:
    void SetUp() override
    {
        ArchiveTest::SetUp();
        // The parent makes the folder; its child writes there.
        const QByteArray given = qgetenv(kHomeVariable);
        if (given.isEmpty()) {
            ASSERT_TRUE(shared_.isValid());
            folder = shared_.path();
        } else {
            folder = QString::fromUtf8(given);
        }
        qputenv("VIZIRAD_HOME", folder.toUtf8());
        for (int entry : {0, 3, 6})
            ASSERT_TRUE(QDir().mkpath(ExeDir() + MessageFolderName(entry)));
        ASSERT_TRUE(QDir().mkpath(ExeDir() + "web"));
    }
    void TearDown() override
    {
        SetEndingForSession(false);
        mail.reset();
        formul.reset();
        SetNimbraLauncher({});
        ResetNimbraState();
        ArchiveTest::TearDown();
    }

public:
    using ArchiveTest::AddBlock;
    using ArchiveTest::files;
    using ArchiveTest::MakeArchive;
    using ArchiveTest::Put;
    using ArchiveTest::StandardBlocks;
    using ArchiveTest::settings;
    using ArchiveTest::view;

    QString folder;
    std::unique_ptr<TFSetInternet> mail;
    std::unique_ptr<TFormulForm> formul;

private:
    QTemporaryDir shared_;
};

// A block that keeps only its latest record begins its file at every save.
Writing LatestOnlyArchive(SessionEndWrites& t)
{
    t.StandardBlocks();
    ArchiveBlock& latest = t.AddBlock({.shortName = "Посл", .flags = kBlockLatestOnly});
    t.Put(latest, {9, 8, 7, 6}, kMay4);
    return {{{ArchiveFileName(latest, 0), t.MakeArchive(4, {{kMay4, QByteArray("\x09\x08\x07\x06", 4)}})}},
            [&t, &latest] {
                latest.SaveToArchive();
                return t.files.RedLines().isEmpty();
            }};
}

// The web client's queue gets the view's close.
Writing WebQueue(SessionEndWrites& t)
{
    t.view.Alias = QStringLiteral("Климат");
    Ctx().ViziradName = QStringLiteral("Пост1");
    Ctx().UploaderHandle = 1;
    t.view.LastWebEvent = 1;
    return {{{WebQueueFileName(t.view),
              ToCp1251(QStringLiteral("Пост1;Климат;Date;04.05.2023 10:30:00;Выключение;82;82;\r\n"))}},
            [&t] { return QueueWebEvent(t.view, QStringLiteral("Выключение;82;82;"), kMay4); }};
}

// The hand-over file of the cloud viewer, after an archive write.
Writing CloudHandOver(SessionEndWrites& t)
{
    t.StandardBlocks();
    t.Put(*t.settings, {21, 0, 60, 0}, kMay4);
    SetNimbraLauncher({[] { return true; }, [] { return true; }, [] { return true; }});
    CloudAlias alias = NewCloudAlias(*t.settings, 1, 1);
    alias.Alias = QStringLiteral("Теплица/Первый");
    if (!SaveCloudAliases(CloudAliasFileName(*t.settings), {alias}))
        return {};
    return {{{CloudDataFileName(), ToCp1251(CloudRecordLines(*t.settings, alias).join("\r\n") + "\r\n")}},
            [&t] {
                ExportCloudData(*t.settings);
                return true;
            }};
}

// The controller's description, as a view's close writes it.
Writing Description(SessionEndWrites& t)
{
    t.StandardBlocks();
    const QString file = ExeDir() + QStringLiteral("Теплица.xml");
    return {{{file, DescriptionBytes(t.view, nullptr)}}, [&t, file] {
                QString error;
                return WriteDescription(t.view, nullptr, file, &error) && error.isEmpty();
            }};
}

// A command for the mail program, kept from other users.
Writing MailCommand(SessionEndWrites&)
{
    const QString file = ExeDir() + QStringLiteral("MonStart.oml");
    return {{{file, ToCp1251(QStringLiteral("Autor=Пост1\r\nCmd=Start\r\n")), true}}, [file] {
                TFCDP list;
                list.AddValue(kCdpAutor, QStringLiteral("Пост1"));
                list.AddValue(kCdpCmd, QStringLiteral("Start"));
                return list.SaveToFile(file, nullptr, true);
            }};
}

// A block sent through the mail program: its data file and its command.
Writing MailBlock(SessionEndWrites& t)
{
    t.StandardBlocks();
    t.view.CtrName = QStringLiteral("[Юг]Котельная");
    t.view.DataDir = QStringLiteral("[Юг]mail@host");
    t.Put(*t.settings, {0x42, 1, 2, 3}, kMay4);
    if (!QDir().mkpath(ExchangeFolder()))
        return {};
    t.mail = std::make_unique<TFSetInternet>();
    const QString data = ExchangeFolder() + QStringLiteral("[Юг]Котельная.B1");
    return {{{data, QByteArray("\x42\x01\x02\x03", 4)},
             {data + ".oml", ToCp1251(QStringLiteral("NameAddrTo=[Юг]mail@host\r\nSetFileFrom=fml\\[Юг]Котельная.B1\r\n"
                                                     "SetFileTo=Change\\Котельная.B1\r\nCmd=SetFile\r\n"))}},
            [&t] { return t.mail->SendBlock(*t.settings); }};
}

// A view opened (by the mail program's list too) begins its rule archive
// from the type's rule file.
Writing RuleFileCopy(SessionEndWrites&)
{
    const QString rules = ExeDir() + QStringLiteral("70.aud");
    const QByteArray bytes("rules of the type\r\n");
    QFile f(rules);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
        return {};
    f.close();
    const QString archive = ExeDir() + QStringLiteral("Теплица.aud");
    return {{{archive, bytes}}, [rules, archive] { return CopyFileStream(rules, archive); }};
}

// The operator's save of a condition to a text file.
Writing Condition(SessionEndWrites& t)
{
    t.formul = std::make_unique<TFormulForm>();
    t.formul->FormulMemo->setPlainText(QStringLiteral("Температура > 30"));
    const QString file = ExeDir() + QStringLiteral("Условие.txt");
    return {{{file, ToCp1251(QStringLiteral("Температура > 30"))}},
            [&t, file] { return t.formul->SaveCondition(file); }};
}

const Row kRows[] = {
    {"latest_only_archive", true, LatestOnlyArchive},
    {"web_queue", true, WebQueue},
    {"cloud_hand_over", true, CloudHandOver},
    {"description", true, Description},
    {"mail_command", true, MailCommand},
    {"mail_block", true, MailBlock},
    {"rule_file_copy", true, RuleFileCopy},
    {"condition", true, Condition},
    // As ever, the same write waits for the disk.
    {"latest_only_archive_as_ever", false, LatestOnlyArchive},
};

class SessionEndWrite : public SessionEndWrites, public ::testing::WithParamInterface<Row> {};

// The child writes while the disk is held: it ends meanwhile, the files are
// whole, and no wait was held; the control's child waits, and says for what.
TEST_P(SessionEndWrite, WritesWholeAndWaitsForNoDisk)
{
    if (!qEnvironmentVariableIsEmpty(kRowVariable))
        GTEST_SKIP() << "a child runs its row only";
    if (!testsupport::HeldDisk::Built())
        GTEST_SKIP() << "the disk-hold library is not built";
    const Row& row = GetParam();
    const Writing writing = row.prepare(*this);
    ASSERT_FALSE(writing.files.empty());

    testsupport::HeldDisk disk;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QLatin1String(kRowVariable), QLatin1String(row.name));
    env.insert(QLatin1String(kHomeVariable), folder);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    disk.PreloadInto(env);
    testsupport::StartedPrograms::GiveTheCaseTo(env);
    ASSERT_TRUE(disk.Hold());
    testsupport::StartedPrograms programs;
    QProcess& child = programs.Start(QStringLiteral("the writer"), QCoreApplication::applicationFilePath(),
                                     {QStringLiteral("--gtest_filter=SessionEndChild.WritesItsRow")}, env);
    const auto over = [&] { return child.state() == QProcess::NotRunning; };
    const auto held = [&] { return !testsupport::HeldDisk::FilesWaitedFor(programs.Errors(child)).isEmpty(); };
    bool endedWhileHeld = false;
    bool heldWhileRunning = false;
    if (row.ending) {
        endedWhileHeld = testsupport::WaitUntil(over, testsupport::CaseShareMs(3));
    } else {
        heldWhileRunning = testsupport::WaitUntil(held, testsupport::CaseShareMs(3)) && !over();
    }
    disk.Release();
    ASSERT_TRUE(programs.WaitForChildCase(child)) << "the child did not end once the disk answered";
    const std::string out = (programs.Output(child) + programs.Errors(child)).toStdString();
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << out;
    EXPECT_EQ(child.exitCode(), 0) << out;
    EXPECT_NE(out.find("[  PASSED  ] 1 test"), std::string::npos) << out;

    const QStringList waited = testsupport::HeldDisk::FilesWaitedFor(programs.Errors(child));
    if (row.ending) {
        EXPECT_TRUE(endedWhileHeld) << "the child waited for the held disk";
        EXPECT_TRUE(waited.isEmpty()) << waited.join(", ").toStdString();
    } else {
        EXPECT_TRUE(heldWhileRunning) << "the control wrote without waiting for the disk";
        const QString where = QFileInfo(writing.files.front().path).absolutePath() + "/";
        EXPECT_TRUE(std::any_of(waited.begin(), waited.end(), [&](const QString& w) { return w.startsWith(where); }))
            << "no held wait in " << where.toStdString() << ": " << waited.join(", ").toStdString();
    }
    for (const WrittenFile& f : writing.files) {
        SCOPED_TRACE(f.path.toStdString());
        EXPECT_EQ(ReadAll(f.path), f.bytes);
        if (f.ownerOnly) {
            EXPECT_EQ(testsupport::FileMode(f.path), 0600u) << std::oct << testsupport::FileMode(f.path);
        }
        const QStringList left = QDir(QFileInfo(f.path).absolutePath()).entryList({"*.new"}, QDir::Files);
        EXPECT_TRUE(left.isEmpty()) << "temporary files left: " << left.join(", ").toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(Writers, SessionEndWrite, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<Row>& info) { return std::string(info.param.name); });

// The child: its row's writer, with the program ending for the end of the
// session (or not, for the control).
class SessionEndChild : public SessionEndWrites {};

TEST_F(SessionEndChild, WritesItsRow)
{
    const QByteArray name = qgetenv(kRowVariable);
    if (name.isEmpty())
        GTEST_SKIP() << "run by its parent case";
    const Row* row = std::find_if(std::begin(kRows), std::end(kRows), [&](const Row& r) { return name == r.name; });
    ASSERT_NE(row, std::end(kRows)) << name.toStdString();
    SetEndingForSession(row->ending);
    const Writing writing = row->prepare(*this);
    ASSERT_TRUE(writing.write);
    EXPECT_TRUE(writing.write());
}

} // namespace
} // namespace vz
