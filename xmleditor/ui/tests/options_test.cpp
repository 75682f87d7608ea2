/*
 * Drives the options form, alone or through the main frame's Options command, and checks what it
 * shows, returns and stores. The usual path is to edit the widgets, end the form with accept() or
 * reject(), and then read the returned settings, the shared type list, the settings file or the
 * desktop's file associations. Modal dialogs are answered by a zero timer queued before the call
 * that opens them, as that call returns only when the dialog closes. The fixture keeps the
 * settings file and the registry folders in a temporary directory and answers message boxes
 * itself.
 */
#include "xmleditor/core/definedtypes.h"
#include "xmleditor/ui/ui_childedit.h"
#include "xmleditor/ui/ui_dialogs.h"
#include "xmleditor/ui/ui_messagebox.h"

#include "xmleditor/ui/ui_mainframe.h"
#include "xmleditor/xml/saxparser.h"

#include "platform/ini/ini_file.h"
#include "testsupport/test_util.h"
#include "xmleditor/ui/edassoc.h"

#include <Qsci/qsciscintilla.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <functional>
#include <utility>
#include <vector>

namespace vz::qxed {
namespace {

// Gives a test its own settings file and a freshly loaded type list, and keeps the message texts
// in asked in the order they came.
class OptionsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        settings = dir.filePath(QStringLiteral("qxEd_1.2.ini"));
        // The type list is shared by the whole process and an accepted form changes it. Loading
        // from a settings file that does not exist yet brings back the starting types, so the
        // tests do not depend on their order.
        LoadDefinedExtensions(DefinedExtensions(), settings);
        SetMessageResponder([this](const XMessageRequest& r) {
            asked.append(r.text);
            return int(mrOk);
        });
    }
    // The responder holds a pointer to this fixture, so it has to go before the fixture does.
    void TearDown() override { SetMessageResponder(nullptr); }

    // Declared before the two guards, whose initialisers call dir.filePath(). Members are built in
    // this order and destroyed in reverse, so the folder is also the last of the three to go.
    QTemporaryDir dir;
    // The desktop's registry of file types: the test's own folders.
    testsupport::EnvGuard dataHome{"XDG_DATA_HOME", QFile::encodeName(dir.filePath(QStringLiteral("data")))};
    testsupport::EnvGuard configHome{"XDG_CONFIG_HOME", QFile::encodeName(dir.filePath(QStringLiteral("config")))};
    QString settings;
    QStringList asked;
};

TEST_F(OptionsTest, TypesPageChecksAndSaves)
{
    TOptionsForm form(EditorSettings{}, settings);
    QTreeWidget* list = form.TypesList();
    EXPECT_EQ(list->topLevelItemCount(), 5);
    EXPECT_FALSE(form.AddType(QStringLiteral("a b"), QString(), QStringLiteral("None")));
    EXPECT_EQ(asked.value(0), QStringLiteral("'a b' is not a valid file extension."));
    // Spaces around the text are cut and case is ignored in the comparison, but the message keeps
    // the case as typed: 'XML', not 'xml'.
    EXPECT_FALSE(form.AddType(QStringLiteral(" XML "), QString(), QStringLiteral("None")));
    EXPECT_EQ(asked.value(1), QStringLiteral("Extension 'XML' already exists."));
    EXPECT_FALSE(form.TypesChanged());
    EXPECT_TRUE(form.AddType(QStringLiteral("xsd"), QStringLiteral("Schema"), QStringLiteral("utf-8")));
    EXPECT_TRUE(form.TypesChanged());

    // A locked type keeps its extension; "xml" cannot go.
    list->setCurrentItem(list->topLevelItem(0));
    // The call succeeds although the extension differs: just the description and the encoding are
    // taken. "None" is what makes the encoding of "xml" empty after accept().
    EXPECT_TRUE(form.OverwriteType(QStringLiteral("xmlx"), QStringLiteral("Mine"), QStringLiteral("None")));
    EXPECT_EQ(list->topLevelItem(0)->text(0), QStringLiteral("xml"));
    EXPECT_EQ(list->topLevelItem(0)->text(1), QStringLiteral("Mine"));
    EXPECT_FALSE(form.DeleteType());
    // The starting types fill rows 0 to 4, so the added one is row 5.
    list->setCurrentItem(list->topLevelItem(5));
    EXPECT_TRUE(form.DeleteType());
    EXPECT_TRUE(form.AddType(QStringLiteral("xsd"), QStringLiteral("Schema"), QStringLiteral("utf-8")));

    form.accept();
    const TDefinedExtensionList& types = DefinedExtensions();
    // An assertion and not an expectation, because a negative index would go into GetItem() next.
    ASSERT_GE(types.IndexOf(QStringLiteral("xsd")), 0);
    EXPECT_EQ(types.GetItem(types.IndexOf(QStringLiteral("xsd")))->Encoding(), QStringLiteral("utf-8"));
    EXPECT_EQ(types.GetItem(types.IndexOf(QStringLiteral("xml")))->Encoding(), QString());
    IniFile ini(settings);
    // A type is stored in two places: a key with its name under DefinedExtension, and a section of
    // its own with the details.
    EXPECT_EQ(ini.ReadString(QStringLiteral("DefinedExtension"), QStringLiteral("xsd")), QStringLiteral("1"));
    EXPECT_EQ(ini.ReadString(QStringLiteral("xsd"), QStringLiteral("Description")), QStringLiteral("Schema"));
}

TEST_F(OptionsTest, CancelLeavesTheTypes)
{
    {
        TOptionsForm form(EditorSettings{}, settings);
        form.AddType(QStringLiteral("dtd"), QString(), QStringLiteral("None"));
        form.reject();
    }
    // AddType() worked on the form's own rows, so after reject() neither the shared list nor the
    // file knows the type.
    EXPECT_LT(DefinedExtensions().IndexOf(QStringLiteral("dtd")), 0);
    EXPECT_FALSE(IniFile(settings).SectionExists(QStringLiteral("DefinedExtension")));
}

TEST(FileTypeLabels, PickerRows)
{
    struct Case {
        const char* ext;
        const char* desc;
        const char* label;
    };
    // A description without an extension gets "(*.ext)" added, one that already has it in brackets
    // stays as it is, and a blank one, spaces included, is made from the extension: "XSD" gives
    // "Xsd File (*.xsd)".
    const Case cases[] = {
        {"xml", "Xml File", "Xml File (*.xml)"},
        {"qxpr", "Velmora Project File (.qxpr)", "Velmora Project File (.qxpr)"},
        {"XSD", "", "Xsd File (*.xsd)"},
        {"dtd", "  ", "Dtd File (*.dtd)"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FileTypeLabel(QString::fromLatin1(c.ext), QString::fromLatin1(c.desc)), QString::fromLatin1(c.label))
            << c.ext;
}

TEST_F(OptionsTest, GeneralPageGivesTheSettingsBack)
{
    EditorSettings in;
    in.Options = uint16_t(eoWordWrap | eoAutoIndent);
    in.TabStops = 5;
    in.InformUnmatchingEncoding = false;
    TOptionsForm form(in, settings);
    // No widget is touched in between, so the values go into the form and come straight back.
    // Comparing the whole option mask also catches a bit that the form adds by itself.
    const EditorSettings out = form.Result();
    EXPECT_EQ(out.Options, in.Options);
    EXPECT_EQ(out.TabStops, 5);
    EXPECT_FALSE(out.InformUnmatchingEncoding);
}

// Answers the colour dialog that "More ..." opens with a colour.
void AnswerColorDialog(const QColor& color)
{
    // The timer fires in the event loop that the dialog starts, so this has to be called before
    // the click that opens it. One call answers one dialog.
    QTimer::singleShot(0, [color] {
        auto* dlg = qobject_cast<QColorDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dlg, nullptr);
        dlg->setCurrentColor(color);
        dlg->accept();
    });
}

// The result refers into s, so s has to outlive its use; do not keep it from a temporary.
const HighlightElement& ElementOf(const EditorSettings& s, const char* section)
{
    for (const HighlightElement& e : s.Elements)
        if (e.section == QLatin1String(section))
            return e;
    // Static, so the reference stays valid after a failed lookup. The failure is recorded without
    // leaving the function, since the ASSERT macros need one that returns void.
    static const HighlightElement none;
    ADD_FAILURE() << section;
    return none;
}

TEST_F(OptionsTest, PagesAndCaptions)
{
    TOptionsForm form(EditorSettings{}, settings);
    QTreeWidget* tree = form.PageTree();
    ASSERT_EQ(tree->topLevelItemCount(), 4);
    EXPECT_EQ(form.CurrentPage(), 0);
    EXPECT_EQ(form.CaptionText(), QStringLiteral("General"));
    tree->setCurrentItem(tree->topLevelItem(1));
    EXPECT_EQ(form.CurrentPage(), 1);
    EXPECT_EQ(form.CaptionText(), QStringLiteral("Colors and Fonts"));
    tree->setCurrentItem(tree->topLevelItem(2));
    EXPECT_EQ(form.CurrentPage(), 2);
    EXPECT_EQ(form.CaptionText(), QStringLiteral("File associations"));
    tree->setCurrentItem(tree->topLevelItem(3));
    EXPECT_EQ(form.CurrentPage(), 3);
    EXPECT_EQ(form.CaptionText(), QStringLiteral("XML Types"));

    EXPECT_EQ(form.OptionBox(0)->text(), QStringLiteral("&Auto indent mode"));
    EXPECT_EQ(form.OptionBox(12)->text(), QStringLiteral("Conve&rt Tabs to Spaces on load"));
    EXPECT_EQ(form.OptionBox(14)->text(), QStringLiteral("Show gutter"));
    ASSERT_EQ(form.ElementList()->count(), kColorEntryCount);
    EXPECT_EQ(form.ElementList()->item(14)->text(), QStringLiteral("Other URLS"));
    EXPECT_EQ(form.SelectedElement(), 0);   // "Bracket"
}

TEST_F(OptionsTest, ColorsAndStylesAreEdited)
{
    EditorSettings in;
    TOptionsForm form(in, settings);
    form.ElementList()->setCurrentRow(1);   // "Keywords"
    AnswerColorDialog(QColor(0x12, 0x34, 0x56));
    form.ForegroundMore()->click();
    form.StyleBox(2)->click();   // Underline
    AnswerColorDialog(QColor(0xAB, 0xCD, 0xEF));
    form.BackgroundMore()->click();

    // The gutter: only the background picker for its background colour,
    // only the foreground picker for its text.
    form.ClickSample(8, 50);   // below the text of the last line: the line's end
    form.SelectElement(kGutterBackgroundEntry);
    EXPECT_FALSE(form.ForegroundMore()->isEnabled());
    EXPECT_FALSE(form.StyleBox(0)->isEnabled());
    EXPECT_TRUE(form.BackgroundMore()->isEnabled());
    AnswerColorDialog(QColor(0x01, 0x02, 0x03));
    form.BackgroundMore()->click();
    form.SelectElement(kGutterTextEntry);
    EXPECT_FALSE(form.BackgroundMore()->isEnabled());
    EXPECT_TRUE(form.ForegroundMore()->isEnabled());
    AnswerColorDialog(QColor(0x04, 0x05, 0x06));
    form.ForegroundMore()->click();

    // A click in the sample selects the element under it.
    form.ClickSample(1, 0);
    EXPECT_EQ(QString::fromLatin1(kColorEntries[form.SelectedElement()].caption), QStringLiteral("Comment"));

    const EditorSettings out = form.Result();
    const HighlightElement& keyword = ElementOf(out, "HtmlKeyword");
    // Red 0x12, green 0x34 and blue 0x56 come back as 0x563412, as blue takes the high byte.
    EXPECT_EQ(keyword.foreground, 0x563412);   // BGR
    EXPECT_EQ(keyword.background, 0xEFCDAB);
    EXPECT_TRUE(keyword.underline);
    EXPECT_EQ(keyword.bold, ElementOf(in, "HtmlKeyword").bold);
    EXPECT_EQ(out.GutterColor, 0x030201);
    EXPECT_EQ(out.GutterFontColor, 0x060504);
    EXPECT_EQ(ElementOf(out, "HtmlTag").foreground, ElementOf(in, "HtmlTag").foreground);
}

// The foreground colour (BGR) the text component paints a character with.
int ForegroundAt(QsciScintilla* ed, int line, int index)
{
    // Scintilla styles text when it has to be drawn, which may not have happened yet; this styles
    // it from position 0 to the end (-1) now.
    ed->SendScintilla(QsciScintilla::SCI_COLOURISE, 0UL, -1L);
    const long pos = ed->positionFromLineIndex(line, index);
    const long style = ed->SendScintilla(QsciScintilla::SCI_GETSTYLEAT, static_cast<unsigned long>(pos));
    return int(ed->SendScintilla(QsciScintilla::SCI_STYLEGETFORE, static_cast<unsigned long>(style)));
}

// Red goes into the low byte: QColor(0x01, 0x99, 0x02) gives 0x029901.
int Bgr(const QColor& c) { return (c.blue() << 16) | (c.green() << 8) | c.red(); }

// Each entry of the colour page, picked by a click on the sample element
// that selects it, recolours that element: in the sample and, after OK, in
// a document. "Other URLS" has no sample element; a document shows it.
TEST_F(OptionsTest, EveryColorEntryRecoloursWhatItNames)
{
    struct Case {
        const char* entry;
        int line;
        const char* at;   // the element in the sample line
        int offset;       // the clicked character in it
    };
    // The offset moves the click inside the found text: 0 in "<tag" is the bracket itself, while 1
    // in "tag" is the letter "a" of the name.
    const Case cases[] = {
        {"Bracket", 2, "<tag", 0},
        {"Keywords", 2, "tag", 1},
        {"Comment", 1, "comment", 2},
        {"Attribute", 2, "attribute", 3},
        {"Value", 2, "\"value\"", 2},
        {"Instruction", 0, "xml-instruction", 4},
        {"Special characters", 3, "special_character", 2},
        {"Default text", 3, "default", 1},
        {"Web URL", 4, "www_domain", 1},
        {"e-mail URL", 5, "email@domain", 1},
        {"FTP URL", 6, "ftp_domain", 1},
        {"NNTP URL", 7, "news_domain", 1},
    };
    TOptionsForm form(EditorSettings{}, settings);
    const QStringList lines = ColorSampleLines();
    std::vector<std::pair<int, int>> places;   // line, index of each case
    std::vector<int> colors;
    for (const Case& c : cases) {
        const int index = int(lines[c.line].indexOf(QLatin1String(c.at))) + c.offset;
        form.ClickSample(c.line, index);
        ASSERT_EQ(QString::fromLatin1(kColorEntries[form.SelectedElement()].caption), QLatin1String(c.entry));
        // A different colour for each case: the first is 0x10, 0x80, 0xF0, and the twelfth has red
        // 0x73 and blue 0xA3. Equal colours would hide an entry that paints over another one's
        // element.
        const QColor color(0x10 + 9 * int(colors.size()), 0x80, 0xF0 - 7 * int(colors.size()));
        AnswerColorDialog(color);
        form.ForegroundMore()->click();
        places.emplace_back(c.line, index);
        colors.push_back(Bgr(color));
        EXPECT_EQ(ForegroundAt(form.Sample(), c.line, index), colors.back()) << c.entry;
    }
    // No entry took another one's element.
    for (size_t i = 0; i < places.size(); ++i)
        EXPECT_EQ(ForegroundAt(form.Sample(), places[i].first, places[i].second), colors[i]) << cases[i].entry;
    form.ElementList()->setCurrentRow(14);   // "Other URLS"
    ASSERT_EQ(QString::fromLatin1(kColorEntries[form.SelectedElement()].caption), QStringLiteral("Other URLS"));
    AnswerColorDialog(QColor(0x01, 0x99, 0x02));
    form.ForegroundMore()->click();

    // The same colours in a document of the frame.
    TMainXmlEditForm frame(settings);
    // Settings() gives access to the frame's own settings; they are set before NewDocument(), so
    // that the document is created with them.
    frame.Settings() = form.Result();
    TChildEditForm* doc = frame.NewDocument();
    doc->Editor()->setText(lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n<a>gopher://other_host</a>"));
    for (size_t i = 0; i < places.size(); ++i)
        EXPECT_EQ(ForegroundAt(doc->Editor(), places[i].first, places[i].second), colors[i]) << cases[i].entry;
    // The sample lines are 0 to 8, so the added line is 9; "<a>" takes the indexes 0 to 2, which
    // makes 5 the "p" of "gopher".
    EXPECT_EQ(ForegroundAt(doc->Editor(), 9, 5), Bgr(QColor(0x01, 0x99, 0x02)));
}

// Through the frame's Options command: OK takes the colours, and they are
// written to the settings file when the program ends.
TEST_F(OptionsTest, FrameTakesAndKeepsTheColors)
{
    {
        // The frame lives in a block of its own, so it is closed and destroyed before the file is
        // read below.
        TMainXmlEditForm frame(settings);
        QTimer::singleShot(0, [] {
            auto* form = qobject_cast<TOptionsForm*>(QApplication::activeModalWidget());
            ASSERT_NE(form, nullptr);
            form->ElementList()->setCurrentRow(2);   // "Comment"
            form->StyleBox(0)->click();              // Bold
            form->OptionBox(13)->setChecked(true);   // Word wrap
            form->accept();
        });
        frame.Action(QStringLiteral("actViewOptions"))->trigger();
        EXPECT_TRUE(ElementOf(frame.Settings(), "HtmlComment").bold);
        EXPECT_TRUE(frame.close());
    }
    IniFile ini(settings);
    EXPECT_TRUE(ini.ReadBool(QStringLiteral("HtmlComment"), QStringLiteral("Bold"), false));
    EXPECT_TRUE(ini.ReadBool(QStringLiteral("EditorOptions"), QStringLiteral("WordWrap"), false));
}

TEST_F(OptionsTest, TypeButtonsMovesAndEncodings)
{
    TOptionsForm form(EditorSettings{}, settings);
    QTreeWidget* list = form.TypesList();
    auto enabled = [&](int b) { return form.TypeButtonAt(b)->isEnabled(); };

    // Encodings show their description; the box holds "None" and the table.
    QString utf8Description;
    // The expected text is looked up in the encoding table itself, so a reworded description does
    // not break the test.
    for (const auto& e : xml::OJsxEncodings)
        if (QString::fromUtf16(e.Name) == QLatin1String("utf-8"))
            utf8Description = QString::fromUtf16(e.Description);
    EXPECT_EQ(list->topLevelItem(0)->text(2), utf8Description);
    // One more than the table for the "None" entry, which stands first, at index 0.
    EXPECT_EQ(form.EncodingBox()->count(), 1 + xml::kEncodingCount);
    EXPECT_EQ(form.EncodingBox()->itemText(0), QStringLiteral("None"));

    list->setCurrentItem(list->topLevelItem(0));
    EXPECT_EQ(form.EncodingBox()->currentText(), utf8Description);
    // The box shows the description, but the name is what AddType() takes and the type list
    // stores.
    EXPECT_EQ(form.EncodingFromBox(), QStringLiteral("utf-8"));
    EXPECT_FALSE(enabled(TOptionsForm::tbDelete));   // locked
    EXPECT_TRUE(enabled(TOptionsForm::tbAdd));
    EXPECT_TRUE(enabled(TOptionsForm::tbOverwrite));
    EXPECT_FALSE(enabled(TOptionsForm::tbUp));
    EXPECT_TRUE(enabled(TOptionsForm::tbDown));
    form.ExtensionEdit()->setText(QStringLiteral("  "));
    EXPECT_FALSE(enabled(TOptionsForm::tbAdd));
    EXPECT_FALSE(enabled(TOptionsForm::tbOverwrite));

    // Index 0 is "None"; it ends up as an empty encoding in the list after accept().
    form.EncodingBox()->setCurrentIndex(0);
    ASSERT_TRUE(form.AddType(QStringLiteral("xsd"), QStringLiteral("Schema"), form.EncodingFromBox()));
    list->setCurrentItem(list->topLevelItem(5));
    EXPECT_TRUE(enabled(TOptionsForm::tbDelete));
    EXPECT_FALSE(enabled(TOptionsForm::tbDown));

    // Ctrl+Home, Ctrl+Down, Ctrl+End in the grid, and the up button.
    QKeyEvent home(QEvent::KeyPress, Qt::Key_Home, Qt::ControlModifier);
    // sendEvent() delivers before it returns, so the move can be checked on the next line. The row
    // "xsd" starts at 5, goes to 0 with Home, to 1 with Down, back to 5 with End and to 4 with the
    // button. It has to stay the current row throughout, or the next step would move another one.
    QApplication::sendEvent(list, &home);
    EXPECT_EQ(list->topLevelItem(0)->text(0), QStringLiteral("xsd"));
    QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::ControlModifier);
    QApplication::sendEvent(list, &down);
    EXPECT_EQ(list->topLevelItem(1)->text(0), QStringLiteral("xsd"));
    QKeyEvent end(QEvent::KeyPress, Qt::Key_End, Qt::ControlModifier);
    QApplication::sendEvent(list, &end);
    EXPECT_EQ(list->topLevelItem(5)->text(0), QStringLiteral("xsd"));
    form.TypeButtonAt(TOptionsForm::tbUp)->click();
    EXPECT_EQ(list->topLevelItem(4)->text(0), QStringLiteral("xsd"));

    form.accept();
    const TDefinedExtensionList& types = DefinedExtensions();
    EXPECT_EQ(types.IndexOf(QStringLiteral("xsd")), 4);
    EXPECT_EQ(types.GetItem(4)->Encoding(), QString());   // "None"
}

TEST_F(OptionsTest, ExtraExtensionsAreRewrittenEvenOnCancel)
{
    {
        IniFile ini(settings);
        ini.WriteString(QStringLiteral("Extensions"), QStringLiteral("Ext1"), QStringLiteral("xsd"));
        ini.WriteString(QStringLiteral("Extensions"), QStringLiteral("Ext5"), QStringLiteral("TXT"));
        ini.WriteString(QStringLiteral("Extensions"), QStringLiteral("Ext9"), QStringLiteral("dtd"));
        ASSERT_TRUE(ini.Save());
    }
    {
        TOptionsForm form(EditorSettings{}, settings);
        // The gaps in the numbers do not end the reading, and "TXT" is dropped because the page
        // already has a row for txt, whatever the case.
        EXPECT_EQ(form.ExtraExtensions(), (QStringList{"xsd", "dtd"}));
        form.reject();
    }
    IniFile ini(settings);
    // Written back without gaps: "dtd" moves from Ext9 to Ext2, and no old key stays behind.
    EXPECT_EQ(ini.Keys(QStringLiteral("Extensions")), (QStringList{"Ext1", "Ext2"}));
    EXPECT_EQ(ini.ReadString(QStringLiteral("Extensions"), QStringLiteral("Ext2")), QStringLiteral("dtd"));
}

// The "File associations" page through the frame's Options command, on the
// desktop's registry in the test's own folders: OK registers the checked
// rows to the program and takes back the unchecked ones it held; a row of
// another program is left to it; Cancel changes nothing.
TEST_F(OptionsTest, FileAssociationsThroughTheOptionsCommand)
{
    const auto write = [&](const QString& rel, const QByteArray& bytes) {
        const QString path = dir.filePath(rel);
        ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    };
    // Another program for the desktop to know: the first file gives its command, the second makes
    // it the default for plain text, so txt starts out as taken.
    write(QStringLiteral("data/applications/other.desktop"),
          "[Desktop Entry]\nType=Application\nName=Other\nExec=other-editor %U\n");
    write(QStringLiteral("config/mimeapps.list"), "[Default Applications]\ntext/plain=other.desktop;\n");
    // The command that marks a type as held by the program, which here is the test's own
    // executable.
    const QString own = ProgramOpenCommand(QCoreApplication::applicationFilePath());
    TMainXmlEditForm frame(settings);
    // Opens the form through the frame, turns to page 2 and hands the form to act, which has to
    // finish with accept() or reject(): trigger() returns only then. That is also why the timer
    // may use the locals by reference. The ran flag catches the case where the form never came up.
    const auto runOptions = [&](const std::function<void(TOptionsForm*)>& act) {
        bool ran = false;
        QTimer::singleShot(0, [&] {
            auto* form = qobject_cast<TOptionsForm*>(QApplication::activeModalWidget());
            ASSERT_NE(form, nullptr);
            form->PageTree()->setCurrentItem(form->PageTree()->topLevelItem(2));
            act(form);
            ran = true;
        });
        frame.Action(QStringLiteral("actViewOptions"))->trigger();
        EXPECT_TRUE(ran);
    };
    // Null when there is no such row. Row pointers belong to the form of one run and must be
    // looked up again in the next.
    const auto rowOf = [](TOptionsForm* form, const char* ext) -> QTreeWidgetItem* {
        for (int i = 0; i < form->AssociationList()->topLevelItemCount(); ++i)
            if (form->AssociationList()->topLevelItem(i)->text(0) == QLatin1String(ext))
                return form->AssociationList()->topLevelItem(i);
        return nullptr;
    };
    const auto typeNew = [](TOptionsForm* form, const char* text) {
        form->NewExtensionEdit()->setText(QString::fromLatin1(text));
        form->AssociationButtonAt(TOptionsForm::abRegisterNew)->click();
    };

    runOptions([&](TOptionsForm* form) {
        EXPECT_EQ(form->CaptionText(), QStringLiteral("File associations"));
        ASSERT_EQ(form->AssociationList()->topLevelItemCount(), 3);
        for (const char* ext : {"xml", "xsl", "txt"}) {
            QTreeWidgetItem* row = rowOf(form, ext);
            ASSERT_NE(row, nullptr) << ext;
            EXPECT_EQ(row->checkState(0), Qt::Unchecked) << ext;
            EXPECT_FALSE(row->text(1).isEmpty()) << ext;   // the desktop's description
            EXPECT_EQ(row->text(3), QStringLiteral("0")) << ext;
        }
        EXPECT_EQ(rowOf(form, "txt")->text(2), QStringLiteral("other-editor %U"));
        EXPECT_FALSE(form->AssociationButtonAt(TOptionsForm::abRegisterNew)->isEnabled());
        EXPECT_FALSE(form->AssociationsChanged());

        // A click on the row's check box, pressed and released there.
        QTreeWidget* list = form->AssociationList();
        // The place of the check box depends on the style, so the style is asked, with an option
        // like the one an item view would pass: the row's rectangle and the flags for an indicator
        // and a text.
        QStyleOptionViewItem option;
        option.initFrom(list->viewport());
        option.rect = list->visualItemRect(rowOf(form, "xml"));
        option.features = QStyleOptionViewItem::HasCheckIndicator | QStyleOptionViewItem::HasDisplay;
        const QPoint box =
            list->style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, list).center();
        // Qt toggles the box on the release, so both events are sent, and to the viewport, which
        // gets a view's mouse input. The release still names the left button but no longer counts
        // it as held.
        for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
            QMouseEvent click(type, box, list->viewport()->mapToGlobal(box), Qt::LeftButton,
                              type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
            QApplication::sendEvent(list->viewport(), &click);
        }
        EXPECT_EQ(rowOf(form, "xml")->checkState(0), Qt::Checked);
        EXPECT_TRUE(form->AssociationsChanged());
        typeNew(form, "a b");
        EXPECT_EQ(asked.value(0), QStringLiteral("'a b' is not a valid file extension."));
        typeNew(form, " XML ");   // already listed: nothing, silently
        typeNew(form, ".qxopt1");
        EXPECT_EQ(asked.size(), 1);
        ASSERT_EQ(form->AssociationList()->topLevelItemCount(), 4);
        QTreeWidgetItem* added = rowOf(form, ".qxopt1");
        ASSERT_NE(added, nullptr);
        EXPECT_EQ(added->checkState(0), Qt::Checked);
        EXPECT_EQ(added->text(1), QStringLiteral("qxEd File"));
        EXPECT_EQ(added->text(2), own);
        // The dot stays in the row and in the settings file, while the registry is asked for the
        // type as "qxopt1".
        EXPECT_EQ(form->ExtraExtensions(), QStringList{QStringLiteral(".qxopt1")});
        form->accept();
    });
    EXPECT_EQ(GetFileAssociation(QStringLiteral("xml")).command, own);
    EXPECT_EQ(GetFileAssociation(QStringLiteral("qxopt1")).command, own);
    EXPECT_EQ(GetFileAssociation(QStringLiteral("qxopt1")).description, QStringLiteral("qxEd File"));
    EXPECT_EQ(GetFileAssociation(QStringLiteral("txt")).command, QStringLiteral("other-editor %U"));
    // Its row was left unchecked. The test only requires that the command is not the program's,
    // whatever the desktop reports for the type.
    EXPECT_NE(GetFileAssociation(QStringLiteral("xsl")).command, own);
    EXPECT_EQ(IniFile(settings).ReadString(QStringLiteral("Extensions"), QStringLiteral("Ext1")),
              QStringLiteral(".qxopt1"));

    // Cancel: the registry stays as it is.
    runOptions([&](TOptionsForm* form) {
        // This checks the rows but registers nothing by itself; that would take an accept().
        form->AssociationButtonAt(TOptionsForm::abRegisterAll)->click();
        EXPECT_EQ(rowOf(form, "xsl")->checkState(0), Qt::Checked);
        form->reject();
    });
    EXPECT_NE(GetFileAssociation(QStringLiteral("xsl")).command, own);

    runOptions([&](TOptionsForm* form) {
        QTreeWidgetItem* xml = rowOf(form, "xml");
        QTreeWidgetItem* added = rowOf(form, ".qxopt1");
        ASSERT_NE(added, nullptr);
        EXPECT_EQ(xml->checkState(0), Qt::Checked);
        EXPECT_EQ(added->checkState(0), Qt::Checked);
        EXPECT_EQ(rowOf(form, "txt")->checkState(0), Qt::Unchecked);
        // Only a row of the user's that the program holds can go.
        form->AssociationList()->setCurrentItem(xml);
        EXPECT_FALSE(form->AssociationButtonAt(TOptionsForm::abRemove)->isEnabled());
        form->AssociationList()->setCurrentItem(rowOf(form, "txt"));
        EXPECT_FALSE(form->AssociationButtonAt(TOptionsForm::abRemove)->isEnabled());
        form->AssociationList()->setCurrentItem(added);
        EXPECT_TRUE(form->AssociationButtonAt(TOptionsForm::abRemove)->isEnabled());
        // The row goes at once, the registration with accept(). The pointer in added must not be
        // used after this click.
        form->AssociationButtonAt(TOptionsForm::abRemove)->click();
        EXPECT_EQ(rowOf(form, ".qxopt1"), nullptr);
        EXPECT_EQ(form->RemovedExtensions(), QStringList{QStringLiteral(".qxopt1")});
        form->AssociationButtonAt(TOptionsForm::abUnregisterAll)->click();
        EXPECT_EQ(xml->checkState(0), Qt::Unchecked);
        form->accept();
    });
    EXPECT_NE(GetFileAssociation(QStringLiteral("xml")).command, own);
    // Released too, although its row was gone before accept(); the form keeps such extensions in
    // RemovedExtensions().
    EXPECT_NE(GetFileAssociation(QStringLiteral("qxopt1")).command, own);
    // The button for all rows does not take a type from another program.
    EXPECT_EQ(GetFileAssociation(QStringLiteral("txt")).command, QStringLiteral("other-editor %U"));
    EXPECT_TRUE(IniFile(settings).Keys(QStringLiteral("Extensions")).isEmpty());
    // The lambda is called on the spot, so the file is closed again before the check. A file that
    // cannot be opened gives an empty array, which fails the check below.
    const QByteArray list = [&] {
        QFile f(dir.filePath(QStringLiteral("config/mimeapps.list")));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    EXPECT_TRUE(list.contains("text/plain=other.desktop;")) << list.constData();
}

} // namespace
} // namespace vz::qxed
