// The data and journal editor windows and the FTP login dialog.
#include "cloudviewer/ui/nimbra_editors.h"

#include "../../core/tests/local_ftp_server.h"
#include "cloudviewer/core/cloud_log.h"
#include "cloudviewer/core/ftp_ring.h"
#include "cloudviewer/core/ftp_transfer.h"
#include "cloudviewer/ui/nimbra_dialogs.h"
#include "platform/paths/paths.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace vz;
using namespace vz::nimbra;

namespace {

// Each test gets its own temporary directory, log and upload ring, so counts such as
// ring.ActiveCount() start afresh. The editors report through sinks and share one picker. The
// order of the members matters, as later ones refer to earlier ones.
class Editors : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The tests compare dates and times as text, such as 15.06.2015, so the format is fixed
        // before an editor reads or writes one.
        SetFormatSettingsForLanguage(0);
        ASSERT_TRUE(dir.isValid());
    }
    // Takes the same backslash names that Load takes, so one spelling serves both the file on disk
    // and the editor.
    QString Path(const QString& rel) const { return NativePath(dir.path() + "\\" + rel); }

    QTemporaryDir dir;
    CloudLog log;
    FtpRing ring;
    // Points at log and ring, which are built before it and destroyed after it.
    CloudSinks sinks{&log, &ring};
    TFmDateTime picker{log};
    // A day other than the 15.06.2015 in the test files, so a date in the grid shows whether it
    // came from the file or from the clock.
    FixedClock clock{EncodeDateTime(2015, 6, 20, 9, 5, 0)};
    ScopedClock useClock{clock};
};

} // namespace

TEST_F(Editors, DataEditorOpensEditsAndSaves)
{
    ASSERT_TRUE(ForceDirectories(Path("Obj")));
    // The record holds only a time and a value; its date comes from BaseDate. The last line is no
    // record and must end up in the memo, not in the grid.
    ASSERT_TRUE(WriteTextLines(Path("Obj\\15.day"),
                               {"Type=Nimbra cloud data", "Revision=x", "Local=Obj", "Unit=C",
                                "BaseDate=15.06.2015", "12:30:00;21,5", "note that stays aside"}));
    TFData ed(sinks, &picker, nullptr);
    ed.show();
    ed.Load(dir.path(), "Obj\\15.day");
    EXPECT_EQ(ed.edUnit->text(), QStringLiteral("C"));
    EXPECT_EQ(ed.edDate->text(), QStringLiteral("15.06.2015"));
    EXPECT_TRUE(ed.Memo1->toPlainText().contains(QStringLiteral("note that stays aside")));
    // Row 1 is the heading, so the single record is row 2, with date, time and value in columns 1
    // to 3.
    ASSERT_EQ(ed.Grid().RowCount(), 2);
    EXPECT_EQ(ed.Grid().Text(1, 2), QStringLiteral("15.06.2015"));
    EXPECT_EQ(ed.Grid().Text(3, 2), QStringLiteral("21,5"));
    EXPECT_TRUE(ed.Grid().EffectiveReadOnly(1, 2));   // the base date fixes the Date column

    // A click on the read-only Date cell hides the picker; the Time cell opens it.
    ed.DataGridClickCell(1, 2);
    EXPECT_FALSE(picker.isVisible());
    ed.DataGridClickCell(2, 2);
    EXPECT_TRUE(picker.isVisible());
    picker.hide();

    ed.NewRecord1Click();
    ASSERT_EQ(ed.Grid().RowCount(), 3);
    // With a base date set, a new row takes that date and not the clock's 20.06.2015.
    EXPECT_EQ(ed.Grid().Text(1, 3), QStringLiteral("15.06.2015"));
    ed.Grid().SetText(2, 3, QStringLiteral("13:00:00"));
    ed.Grid().SetText(3, 3, QStringLiteral("22"));
    ed.edUnit->setText(QStringLiteral("K"));
    ASSERT_TRUE(ed.Save1Click());
    QStringList lines;
    ASSERT_TRUE(ReadTextLines(Path("Obj\\15.day"), lines));
    EXPECT_TRUE(lines.contains(QStringLiteral("Unit=K")));
    // contains() compares whole lines, so this also proves that the date is not written in front
    // of the time.
    EXPECT_TRUE(lines.contains(QStringLiteral("12:30:00;21,5")));
    EXPECT_TRUE(lines.contains(QStringLiteral("13:00:00;22")));
    EXPECT_EQ(ring.ActiveCount(), 1);   // queued for upload

    // A save whose folder has gone is logged; nothing is written.
    ASSERT_TRUE(QDir().rename(Path("Obj"), Path("Moved")));
    EXPECT_FALSE(ed.Save1Click());
    EXPECT_TRUE(log.Lines().last().contains(QStringLiteral(":ApplEvents:")));
    // The failed save must not create the folder again either.
    EXPECT_FALSE(DirectoryExists(Path("Obj")));
    QStringList after;
    ASSERT_TRUE(ReadTextLines(Path("Moved\\15.day"), after));
    // The moved file still equals what the first save wrote.
    EXPECT_EQ(after, lines);
}

TEST_F(Editors, DataEditorOfANewFileStartsWithARow)
{
    ASSERT_TRUE(ForceDirectories(Path("Obj")));
    TFData ed(sinks, &picker, nullptr);
    ed.Load(dir.path(), "Obj\\New data.mon");
    // This text stands for no base date: the Date column stays editable and the first row takes
    // the clock's day, 20.06.2015.
    EXPECT_EQ(ed.edDate->text(), QStringLiteral("00.00.00"));
    ASSERT_EQ(ed.Grid().RowCount(), 2);
    EXPECT_EQ(ed.Grid().Text(1, 2), QStringLiteral("20.06.2015"));
    EXPECT_FALSE(ed.Grid().EffectiveReadOnly(1, 2));
    // No save was asked for; Load alone creates the file, in the folder made above.
    EXPECT_TRUE(FileExists(Path("Obj\\New data.mon")));
}

TEST_F(Editors, JournalEditorJoinsTextsAndDropsEmptyRows)
{
    ASSERT_TRUE(ForceDirectories(Path("H")));
    ASSERT_TRUE(WriteTextLines(Path("H\\j.jur"),
                               {"Type=Nimbra cloud journal", "Revision=x", "Autor=a", "Local=H\\j.jur",
                                "$$ 15.06.2015 10:00:00;1:30:00;2;", "a", "b"}));
    TFJurnal ed(sinks, [] { return QStringLiteral("me"); }, &picker, nullptr);
    EXPECT_FALSE(ed.Load(dir.path(), "H\\notes.txt"));
    ASSERT_TRUE(ed.Load(dir.path(), "H\\j.jur"));
    EXPECT_EQ(ed.edName->text(), QStringLiteral("H\\j.jur"));
    ASSERT_EQ(ed.Grid().RowCount(), 3);   // the entry and a new row
    // The two text lines below the "$$" line become one cell, joined by a space.
    EXPECT_EQ(ed.Grid().Text(5, 2), QStringLiteral("a b"));
    EXPECT_EQ(ed.Grid().Text(4, 2), QStringLiteral("2"));
    EXPECT_TRUE(ed.Grid().Text(3, 3).isEmpty());

    ASSERT_TRUE(ed.Save1Click());
    QStringList lines;
    ASSERT_TRUE(ReadTextLines(Path("H\\j.jur"), lines));
    // The name comes from the function given to the editor and replaces the "a" read from the
    // file.
    EXPECT_TRUE(lines.contains(QStringLiteral("Autor=me")));
    EXPECT_TRUE(lines.contains(QStringLiteral("a b")));
    int entries = 0;
    for (const QString& l : lines)
        entries += l.startsWith(QStringLiteral("$$ ")) ? 1 : 0;
    EXPECT_EQ(entries, 1);   // the new row without a duration is dropped
    EXPECT_EQ(ring.ActiveCount(), 1);
}

TEST_F(Editors, LoginDialogStoresAndConnects)
{
    test::LocalFtpServer server;
    ASSERT_TRUE(server.Ok()) << server.Error().toStdString();
    CloudSettings settings;
    // Names under .invalid never resolve, so the upload below can succeed only with the host
    // entered in the form.
    settings.SetLogin("old", "pw", "nowhere.invalid");
    FtpTransfer transfer(std::make_shared<InlineInvoker>(), {}, {});
    TFTPForm form(settings, &transfer);
    form.Prepare();
    EXPECT_EQ(form.edLogin->text(), QStringLiteral("old"));
    EXPECT_EQ(form.edPass->echoMode(), QLineEdit::Password);

    form.edLogin->setText(server.Opts().user);
    form.edPass->setText(server.Opts().password);
    form.edHost->setText(server.Host());
    form.Accept();
    EXPECT_EQ(settings.ftpUser, server.Opts().user);
    EXPECT_EQ(settings.ftpHost, server.Host());

    // The transfer works with the new login.
    ASSERT_TRUE(ForceDirectories(Path("Obj")));
    ASSERT_TRUE(WriteTextLines(Path("Obj\\a.day"), {"x"}));
    transfer.QueueFTPRound(nullptr, dir.path(), "Obj\\a.day", true);
    // The result is checked right after this call, with no wait, so Sweep has to finish the queued
    // upload before it returns.
    transfer.Sweep();
    EXPECT_TRUE(FileExists(JoinPath(server.Root(), "Obj/a.day")));

    // A name of 70 characters is cut to 60.
    form.edLogin->setText(QString(70, u'x'));
    form.Accept();
    EXPECT_EQ(settings.ftpUser, QString(60, u'x'));
}
