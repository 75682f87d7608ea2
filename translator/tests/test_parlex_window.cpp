// The editor's windows under the offscreen platform: start-up choices, the
// close handling, dialogs answered by the test, presence, the source tool.
#include "translator/ui/tdirvane.h"

#include "parlex_test_util.h"
#include "platform/grid/grid_view.h"
#include "platform/ini/ini_file.h"
#include "platform/presence/presence.h"
#include "testsupport/test_util.h"
#include "translator/parlex_paths.h"
#include "translator/ui/about_box.h"
#include "translator/ui/parlex_dialogs.h"
#include "translator/ui/trans_vzr_ctr.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStatusBar>
#include <QTextEdit>

namespace vz {
namespace {

using test::ReadBytes;
using test::TempFolder;
using test::WriteBytes;
using test::WriteLines;

// Answers the editor's dialogs from queues and records what it said.
class FakeDialogs : public ParlexDialogs {
public:
    // Each call takes the front answer. An empty queue acts like a cancelled file dialog or the
    // answer No, so a test only queues what it wants accepted.
    QStringList openAnswers;
    QStringList saveAnswers;
    QList<bool> yesNoAnswers;
    // Presets hold the file name each dialog was offered, recorded before the answer is looked up,
    // so a cancelled dialog leaves its trace too.
    QStringList openPresets, savePresets, questions, informed, errors;
    // Takes the place of exec(): it gets the dialog, may fill in fields and press buttons, and
    // returns the result code. While it is unset, RunModal answers Rejected.
    std::function<int(QDialog*)> modal;

    QString OpenFile(QWidget*, const QString&, const QString& preset) override
    {
        openPresets << preset;
        return openAnswers.isEmpty() ? QString() : openAnswers.takeFirst();
    }
    QString SaveFile(QWidget*, const QString&, const QString& preset) override
    {
        savePresets << preset;
        return saveAnswers.isEmpty() ? QString() : saveAnswers.takeFirst();
    }
    bool AskYesNo(QWidget*, const QString& text) override
    {
        questions << text;
        // The test for an empty queue has to come first, as takeFirst needs a list with at least
        // one entry.
        return !yesNoAnswers.isEmpty() && yesNoAnswers.takeFirst();
    }
    void Inform(QWidget*, const QString& text) override { informed << text; }
    void ShowError(QWidget*, const QString& text) override { errors << text; }
    int RunModal(QDialog* dialog) override { return modal ? modal(dialog) : QDialog::Rejected; }
};

// Seven keys in four sections give seven table rows: Languages, Font and CharSet are rows 1 to 3,
// Alarm, Open and Close of Messages rows 4 to 6, and Alarm of Controller row 7. Column 2 holds the
// section, 3 the key, 4 English and 5 German. The tests below use these numbers directly, so a
// line added here moves them.
const QStringList kLng = {
    "[Translate]", "Languages=English#German", "[Fonts]", "Font=#", "CharSet=RUSSIAN_CHARSET#",
    "[Messages]", "Alarm=", "Open=Open#Auf", "Close=Close#Zu", "[Controller]", "Alarm=#Alarm2",
};

class ParlexWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Must be set before a window is made, since the constructor already looks for settings,
        // snapshot and language files.
        qputenv("VIZIRAD_HOME", dir_.Root().toUtf8());
        file_ = dir_.Path("work.lng");
        WriteLines(file_, kLng);
    }
    void TearDown() override { qunsetenv("VIZIRAD_HOME"); }

    std::unique_ptr<TTDirvane> Make(const QStringList& args)
    {
        // The window keeps only the pointer to dialogs_. The windows are locals of the test
        // bodies, so they are gone before the fixture's members are.
        auto w = std::make_unique<TTDirvane>(args, &dialogs_);
        // Records the arguments of a restart instead of starting a second program.
        w->SetRestarter([this](const QStringList& a) { restarted_ << a; });
        return w;
    }

    TempFolder dir_;
    QString file_;
    FakeDialogs dialogs_;
    QList<QStringList> restarted_;
};

TEST_F(ParlexWindow, ArgumentOpensTheFileAndTheWindowClassIsClaimed)
{
    auto w = Make({file_});
    EXPECT_EQ(w->windowTitle(), "Traslator - " + file_);
    EXPECT_EQ(w->Table().CurrentFile(), file_);
    EXPECT_FALSE(w->Table().Modified());
    ASSERT_EQ(w->ListBox1->count(), 4);
    EXPECT_EQ(w->ListBox1->item(3)->text(), "Controller");
    EXPECT_EQ(w->Table().RowCount(), 7);
    EXPECT_TRUE(WindowExists("TTDirvane"));
    EXPECT_TRUE(WindowExists("TTDirvane", "Traslator - " + file_));
    EXPECT_TRUE(dialogs_.errors.isEmpty());

    // Vizirad can close it through its window class; the close handling runs.
    w->show();
    ASSERT_TRUE(PostWindowMessage("TTDirvane", "Traslator - " + file_, WindowMessage::Close));
    // The posted message arrives through the event loop, so events are handled in turns of at most
    // 20 ms until the window hides, or until five seconds have passed.
    const QDeadlineTimer deadline(5000);
    while (w->isVisible() && !deadline.hasExpired())
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_FALSE(w->isVisible());
    // A hidden window alone would not prove much; the stored file name shows that closeEvent ran
    // its saving steps.
    EXPECT_EQ(IniFile(ParlexSettingsPath()).ReadString("View", "LastFile"), file_);
}

// Where no folder serves for the window's claim, the status bar says so.
TEST_F(ParlexWindow, AClaimThatCannotBeMadeIsSaidInTheStatusBar)
{
    // Has to exist before Make, because the window makes its claim in the constructor.
    testsupport::NoPrivateFolder none;
    auto w = Make({file_});
    EXPECT_TRUE(w->statusBar()->currentMessage().contains("no private folder for window claims"))
        << w->statusBar()->currentMessage().toStdString();
}

TEST_F(ParlexWindow, WithoutArgumentTheLastFileOpens)
{
    // Both settings are written before the window exists, as they are read once at start.
    ASSERT_TRUE(IniFile::WriteValue(ParlexSettingsPath(), "View", "LastFile", file_));
    ASSERT_TRUE(IniFile::WriteValue(ParlexSettingsPath(), "View", "WidthCol5", "123"));
    auto w = Make({});
    EXPECT_EQ(w->Table().CurrentFile(), file_);
    EXPECT_EQ(w->Table().Grid().ColWidth(5), 123);
    // No width is stored for column 1, so it keeps the one the table gave it.
    EXPECT_EQ(w->Table().Grid().ColWidth(1), 26);
}

TEST_F(ParlexWindow, WithoutFileTheSnapshotShowsUnderTheDesignCaption)
{
    {
        // A separate table writes the snapshot, with a text in the empty English cell of Alarm.
        // That text is in no language file, so finding it later proves where the table came from.
        LngTable t;
        ASSERT_EQ(t.OpenLngFile(file_).status, LngTable::OpenStatus::Opened);
        t.SetText(4, 4, "from snapshot");
        ASSERT_TRUE(t.SaveSnapshot(ParlexSnapshotPath()).ok());
    }
    WriteLines(ViziradLngPath(), kLng);   // not used: the snapshot comes first
    auto w = Make({});
    EXPECT_EQ(w->windowTitle(), "Result Editor");
    EXPECT_TRUE(w->Table().CurrentFile().isEmpty());
    EXPECT_EQ(w->Table().Text(4, 4), "from snapshot");

    // "Save" asks for a name first.
    const QString target = dir_.Path("saved.lng");
    dialogs_.saveAnswers << target;
    // With no current file, saving turns to "Save As...", which sets the chosen name and then
    // calls the save again.
    w->FileSave1Execute();
    EXPECT_EQ(w->windowTitle(), "Traslator - " + target);
    EXPECT_EQ(IniFile(target).ReadString("Messages", "Alarm"), "from snapshot");
    EXPECT_FALSE(w->Table().Modified());
}

TEST_F(ParlexWindow, StartFallsBackToViziradThenToItsOwnLanguageFile)
{
    WriteLines(ParlexDefaultLngPath(), kLng);
    {
        // This window is destroyed without being closed, so it stores neither LastFile nor a
        // snapshot. The second start therefore differs only by the added Vizirad file, which is
        // tried before the editor's own.
        auto w = Make({});
        EXPECT_EQ(w->Table().CurrentFile(), ParlexDefaultLngPath());
    }
    WriteLines(ViziradLngPath(), kLng);
    auto w = Make({});
    EXPECT_EQ(w->Table().CurrentFile(), ViziradLngPath());
    EXPECT_TRUE(dialogs_.errors.isEmpty());
}

TEST_F(ParlexWindow, DamagedSnapshotIsReportedAndSetAside)
{
    WriteBytes(ParlexSnapshotPath(), "VZGRID\t1\nSize\t3\n");
    WriteLines(ViziradLngPath(), kLng);
    auto w = Make({});
    ASSERT_EQ(dialogs_.errors.size(), 1);
    EXPECT_TRUE(dialogs_.errors[0].contains(ParlexSnapshotPath())) << dialogs_.errors[0].toStdString();
    // The damaged bytes must survive unchanged under the new name, while the start goes on to the
    // next choice.
    EXPECT_EQ(ReadBytes(ParlexSnapshotPath() + ".bad"), "VZGRID\t1\nSize\t3\n");
    EXPECT_EQ(w->Table().CurrentFile(), ViziradLngPath());
}

TEST_F(ParlexWindow, CloseOffersSaveAsThenWritesSettingsAndSnapshot)
{
    const QByteArray before = ReadBytes(file_);
    auto w = Make({file_});
    // EditText counts in grid rows, so table row 4 is converted first; SetText and Text of the
    // table take table rows directly.
    w->Table().Grid().EditText(4, LngTable::ModelRow(4), "changed");
    EXPECT_TRUE(w->Table().Modified());
    w->show();
    // No save answer is queued, so the dialog returns an empty name.
    w->close();  // "Save As..." cancelled: the change is dropped
    EXPECT_EQ(dialogs_.savePresets, QStringList{file_});
    EXPECT_EQ(ReadBytes(file_), before);
    const IniFile settings(ParlexSettingsPath());
    EXPECT_EQ(settings.ReadString("View", "LastFile"), file_);
    EXPECT_EQ(settings.ReadInteger("View", "WidthCol1", 0), 26);
    EXPECT_EQ(settings.ReadInteger("View", "WidthCol4", 0), 180);
    LngTable snap;
    ASSERT_TRUE(snap.LoadSnapshot(ParlexSnapshotPath()).ok());
    // The snapshot is written from the table as it stands, so it holds the text that the language
    // file never received.
    EXPECT_EQ(snap.Text(4, 4), "changed");
}

TEST_F(ParlexWindow, OpeningOverChangesAsksFirstAndDamagedFilesAreReported)
{
    auto w = Make({file_});
    const QString other = dir_.Path("other.lng");
    WriteLines(other, {"[Messages]", "X=Y"});
    w->Table().SetText(4, 4, "unsaved");

    // Answering No must leave the open file alone; the same call is then repeated with Yes.
    dialogs_.yesNoAnswers << false;
    w->OpenLngFile(other);
    EXPECT_EQ(dialogs_.questions, QStringList{"File < " + file_ + " > was edited. Continue?"});
    EXPECT_EQ(w->Table().CurrentFile(), file_);

    dialogs_.yesNoAnswers << true;
    w->OpenLngFile(other);
    EXPECT_EQ(w->Table().CurrentFile(), other);
    EXPECT_EQ(w->windowTitle(), "Traslator - " + other);

    const QString bad = dir_.Path("bad.lng");
    WriteBytes(bad, "[Messages]\r\n[Broken\r\n");
    dialogs_.openAnswers << bad;
    // The last successful open left the table unmodified. Otherwise a question would come first,
    // the empty queue would answer No, and no error would be recorded.
    w->FileOpen1Execute();
    ASSERT_EQ(dialogs_.errors.size(), 1);
    EXPECT_TRUE(dialogs_.errors[0].contains("line 2"));
    EXPECT_EQ(w->Table().CurrentFile(), other);
    EXPECT_EQ(ReadBytes(bad), "[Messages]\r\n[Broken\r\n");
}

TEST_F(ParlexWindow, FindAndSectionJump)
{
    auto w = Make({file_});
    w->FindEdit->setText("Alarm");
    // The search runs from the cursor's column to the last one, so starting in column 3 includes
    // the keys.
    w->Table().Grid().SetCurrent(3, LngTable::ModelRow(1));
    w->FindDialog1Find();
    EXPECT_EQ(w->CurrentCol(), 3);
    EXPECT_EQ(w->CurrentRow(), 4);
    w->FindDialog1Find();   // from the row after the cursor
    EXPECT_EQ(w->CurrentRow(), 7);
    // No row follows row 7 and the search does not start again at the top, so the message appears.
    w->FindDialog1Find();
    EXPECT_EQ(dialogs_.informed, QStringList{"Search string < Alarm > not found"});

    // A click on a section looks through the section column alone, which puts the cursor in column
    // 2 whatever column it was in before.
    w->ListBox1Click(w->ListBox1->item(3)); // Controller
    EXPECT_EQ(w->CurrentCol(), 2);
    EXPECT_EQ(w->CurrentRow(), 7);
}

TEST_F(ParlexWindow, FontBoxesFollowTheColumnAndSetItsFont)
{
    auto w = Make({file_});
    EXPECT_EQ(w->ComboBox2->count(), LngTable::CharsetNames().size());
    w->Table().Grid().SetCurrent(4, LngTable::ModelRow(5));
    EXPECT_EQ(w->ComboBox2->currentText(), "RUSSIAN_CHARSET");
    EXPECT_EQ(w->ComboBox1->currentIndex(), -1); // no font named in row 2
    // German has neither a font nor a character set in the file, so both boxes must go blank.
    // Filling them from the table is no edit, as the next check on Modified shows.
    w->Table().Grid().SetCurrent(5, LngTable::ModelRow(5));
    EXPECT_EQ(w->ComboBox2->currentIndex(), -1);
    EXPECT_FALSE(w->Table().Modified());

    // Choosing an index from code does not send the activated signal the window listens to, so the
    // handler is called by hand.
    w->ComboBox2->setCurrentIndex(w->ComboBox2->findText("GREEK_CHARSET"));
    w->ComboBox2Change();
    EXPECT_TRUE(w->Table().Modified());
    EXPECT_EQ(w->Table().Text(5, LngTable::kCharsetRow), "GREEK_CHARSET");
    // The font families depend on the platform and there may be none, in which case the font part
    // is left out.
    if (w->ComboBox1->count() > 0) {
        w->ComboBox1->setCurrentIndex(0);
        w->ComboBox1Change();
        EXPECT_EQ(w->Table().Text(5, LngTable::kFontRow), w->ComboBox1->itemText(0));
        // Back in column 5 later, the box shows that font again.
        w->Table().Grid().SetCurrent(3, LngTable::ModelRow(5));
        w->Table().Grid().SetCurrent(5, LngTable::ModelRow(5));
        EXPECT_EQ(w->ComboBox1->currentIndex(), 0);
    }
}

TEST_F(ParlexWindow, BlockCopyAndPasteGoThroughTheBuffer)
{
    auto w = Make({file_});
    // Takes table rows and a column counted from 1. The view's model counts from 0, hence the
    // steps of one down. The current cell is set as well as the selection, because operations on
    // one cell use the former and blocks the latter.
    auto select = [&](int col, int top, int bottom) {
        auto* model = w->Grid->model();
        w->Table().Grid().SetCurrent(col, LngTable::ModelRow(top));
        w->Grid->selectionModel()->select(
            QItemSelection(model->index(LngTable::ModelRow(top) - 1, col - 1),
                           model->index(LngTable::ModelRow(bottom) - 1, col - 1)),
            QItemSelectionModel::ClearAndSelect);
    };
    select(3, 4, 6);
    w->EditCopy1Execute();
    EXPECT_EQ(QApplication::clipboard()->text(), "Alarm\nOpen\nClose");
    EXPECT_EQ(w->RichEdit1->toPlainText(), "Alarm\nOpen\nClose");
    EXPECT_FALSE(w->Table().Modified());

    // Three lines go into three rows from the top of the selection: Alarm into row 5, Open into 6
    // and Close into 7.
    select(5, 5, 7);
    w->EditPaste1Execute();
    EXPECT_TRUE(w->Table().Modified());
    EXPECT_EQ(w->Table().Text(5, 5), "Alarm");
    EXPECT_EQ(w->Table().Text(5, 6), "Open");
    EXPECT_EQ(w->Table().Text(5, 7), "Close"); // the last row; nothing beyond it

    // Cutting gives the clipboard the same text a copy would, and empties the cells.
    select(5, 6, 7);
    w->EditCut1Execute();
    EXPECT_EQ(QApplication::clipboard()->text(), "Open\nClose");
    EXPECT_EQ(w->Table().Text(5, 6), "");

    // A single cell without an open editor: its whole text; pasted only
    // where typing is allowed.
    select(4, 5, 5);
    w->EditCopy1Execute();
    EXPECT_EQ(QApplication::clipboard()->text(), "Open");
    // Column 2 holds section names and cannot be typed into, so the paste must leave "Messages"
    // there.
    select(2, 6, 6);
    w->EditPaste1Execute();
    EXPECT_EQ(w->Table().Text(2, 6), "Messages");
    select(4, 6, 6);
    w->EditPaste1Execute();
    EXPECT_EQ(w->Table().Text(4, 6), "Open");
}

TEST_F(ParlexWindow, MenuOperationsReachTheTable)
{
    auto w = Make({file_});
    w->Table().Grid().SetCurrent(4, LngTable::ModelRow(5));
    const QString col = dir_.Path("col.txt");
    dialogs_.saveAnswers << col;
    w->SaveColExecute();
    // The proposed name comes from the column's heading in row 1.
    EXPECT_EQ(dialogs_.savePresets.back(), "English.txt");
    // One line for each of the seven rows, headings included.
    EXPECT_EQ(test::ReadLines(col).size(), 7);

    w->NewColExecute();
    EXPECT_EQ(w->Table().ColCount(), 7);
    // Removes Open from row 5, so Close moves up from row 6 to row 5.
    w->mnDelRowClick();
    EXPECT_EQ(w->Table().RowCount(), 6);
    EXPECT_EQ(w->Table().Text(3, 5), "Close");
    // Clearing takes the heading in row 1 with it but must not touch the column beside it.
    w->Table().Grid().SetCurrent(5, LngTable::ModelRow(5));
    w->ClearColExecute();
    EXPECT_EQ(w->Table().Text(5, 1), "");
    EXPECT_EQ(w->Table().Text(4, 1), "English");

    const QString exported = dir_.Path("work857.lng");
    dialogs_.saveAnswers << exported;
    w->SaveAs857Click();
    // The ending is added to the whole path, so work.lng is offered as work.lng857.
    EXPECT_EQ(dialogs_.savePresets.back(), file_ + "857");
    // After the export the new file is the current one, and the caption has to name it.
    EXPECT_EQ(w->windowTitle(), "Traslator - " + exported);
    EXPECT_TRUE(IniFile(exported).SectionExists("Messages"));

    // "Add..." cancelled still marks the table changed.
    w->Table().SetModified(false);
    w->FileNew1Execute();
    EXPECT_TRUE(w->Table().Modified());
}

TEST_F(ParlexWindow, AboutBoxAndLanguageMenu)
{
    auto w = Make({file_});
    QDialog* shown = nullptr;
    // The dialog is only noted, not shown, so its contents can be checked after the call.
    dialogs_.modal = [&](QDialog* d) {
        shown = d;
        return int(QDialog::Accepted);
    };
    w->HelpAbout1Execute();
    ASSERT_EQ(shown, w->AboutBox);
    EXPECT_EQ(shown->windowTitle(), "VZR");
    EXPECT_EQ(shown->size(), QSize(241, 160));
    EXPECT_EQ(shown->findChild<QLabel*>("ProductName")->text(), "Translation editor");
    EXPECT_EQ(shown->findChild<QLabel*>("Version")->text(), "Version 3.2");

    w->show();
    auto* none = w->findChild<QAction*>("mnNoTranslation");
    auto* english = w->findChild<QAction*>("mnEnglish");
    ASSERT_TRUE(none && english);
    // "No translation" is the language already in use: it neither closes nor restarts anything.
    none->trigger();
    EXPECT_TRUE(restarted_.isEmpty());
    EXPECT_TRUE(w->isVisible());
    english->trigger();
    EXPECT_FALSE(w->isVisible());
    // The restart gets the open file as its only argument, so the new program shows the same
    // table.
    EXPECT_EQ(restarted_, QList<QStringList>{QStringList{file_}});
}

TEST_F(ParlexWindow, ControllerSourcesThroughTheDialog)
{
    const QString src = dir_.Path("menu.c");
    WriteLines(src, {"char* a = \"Start#Старт\";", "char* b = \"Stop#Стоп\";"});
    // The list of sources and the coding file are read while the window is built, so all of this
    // must be in place before Make.
    WriteLines(TranslatableListPath(), {src});
    const QString coding = dir_.Path("coding.ini");
    WriteLines(coding, {"[Conversion]", "300=X"});
    ASSERT_TRUE(IniFile::WriteValue(ParlexSettingsPath(), "VZRCtr", "CodingFile", coding));
    const QString ctr = dir_.Path("ctr.lng");

    auto w = Make({file_});
    EXPECT_EQ(w->TransVZRCtr->ComboBox1->count(), 1);
    EXPECT_EQ(w->TransVZRCtr->ComboBox1->currentText(), src);
    // Runs where exec() would. The buttons are pressed for real and the dialog's own result is
    // returned, so the code after RunModal sees what an operator would cause.
    dialogs_.modal = [&](QDialog* d) {
        auto* dlg = static_cast<TTransVZRCtr*>(d);
        EXPECT_EQ(dlg->windowTitle(), "Extracting");
        EXPECT_FALSE(dlg->BInsert->isEnabled());
        EXPECT_EQ(dlg->ETranslateFile->text(), file_); // the editor's file by default
        EXPECT_EQ(dlg->CodingList->currentText(), "300=X");
        // Another target than the open file shows that the editor then switches to the extracted
        // one.
        dlg->ETranslateFile->setText(ctr);
        dlg->BExtract->click();
        return dlg->result();
    };
    w->ExtractClick();
    EXPECT_EQ(w->Table().CurrentFile(), ctr);
    EXPECT_TRUE(w->Table().Modified());
    // The part before "#" becomes the key in column 3, the part after it the text in column 5.
    EXPECT_EQ(w->Table().Text(3, 4), "Start");
    EXPECT_EQ(w->Table().Text(5, 4), QStringLiteral("Старт"));
    EXPECT_EQ(IniFile(ParlexSettingsPath()).ReadString("VZRCtr", "Translate"), ctr);

    // Translate in the table, then insert: the editor saves first.
    w->Table().SetText(5, 4, QStringLiteral("Пуск"));
    dialogs_.modal = [&](QDialog* d) {
        auto* dlg = static_cast<TTransVZRCtr*>(d);
        EXPECT_EQ(dlg->windowTitle(), "Inserting");
        EXPECT_FALSE(dlg->GroupBox2->isEnabled());
        dlg->BInsert->click();
        return dlg->result();
    };
    w->InsertClick();
    // An unmodified table shows that the save took place before the insertion.
    EXPECT_FALSE(w->Table().Modified());
    // Only the first line was translated anew, so the second must come back as it was.
    EXPECT_EQ(test::ReadLines(src),
              (QStringList{QStringLiteral("char* a = \"Start#Пуск\";"),
                           QStringLiteral("char* b = \"Stop#Стоп\";")}));
    EXPECT_TRUE(QFileInfo::exists(dir_.Path("menu.BAK")));
    EXPECT_TRUE(w->TransVZRCtr->LProgress->text().endsWith(" Line: 2"));
    EXPECT_TRUE(dialogs_.errors.isEmpty()) << dialogs_.errors.join('\n').toStdString();

    // Cancel extracts nothing and opens nothing.
    dialogs_.modal = [](QDialog* d) {
        static_cast<TTransVZRCtr*>(d)->BitBtn1->click();
        return d->result();
    };
    w->ExtractClick();
    EXPECT_EQ(w->Table().CurrentFile(), ctr);
}

TEST(ParlexDialogsFilter, PairsBecomeQtFilters)
{
    EXPECT_EQ(QtFileFilter("Language files (*.lng)|*.lng|All files (*.*)|*.*"),
              "Language files (*.lng);;All files (*.*)");
    // This description has no blank before its parentheses, yet the result has one, because the
    // pattern part is built afresh from the second half of the pair.
    EXPECT_EQ(QtFileFilter("C51 files(*.c;*.h)|*.c;*.h|All files (*.*)|*.*"),
              "C51 files (*.c *.h);;All files (*.*)");
}

} // namespace
} // namespace vz
