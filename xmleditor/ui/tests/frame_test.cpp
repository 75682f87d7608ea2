// The frame and its document windows on the offscreen platform: documents
// are opened, edited, saved and closed as a user would, with the questions
// answered by a scripted responder.
#include "xmleditor/core/definedtypes.h"
#include "xmleditor/ui/edhighlight.h"
#include "xmleditor/ui/edtext.h"
#include "xmleditor/ui/ui_childedit.h"
#include "xmleditor/ui/ui_dialogs.h"
#include "xmleditor/ui/ui_highlighter.h"
#include "xmleditor/ui/ui_mainframe.h"
#include "xmleditor/ui/ui_messagebox.h"
#include "xmleditor/ui/ui_searchresults.h"
#include "xmleditor/xml/dtdmodel.h"
#include "testsupport/test_util.h"
#include "testsupport/xvfb_display.h"

#include <Qsci/qscicommandset.h>
#include <Qsci/qscilexerxml.h>
#include <Qsci/qsciprinter.h>
#include <Qsci/qsciscintilla.h>

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDeadlineTimer>
#include <QFile>
#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QPointer>
#include <QPushButton>
#include <QLineEdit>
#include <QLabel>
#include <QStringDecoder>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QProcess>
#include <QProcessEnvironment>
#include <QDropEvent>
#include <QTreeWidget>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTextCharFormat>

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <optional>
#include <memory>

namespace vz::qxed {
namespace {

class FrameTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        settings = dir.filePath(QStringLiteral("qxEd_1.2.ini"));
        SetMessageResponder([this](const XMessageRequest& r) {
            asked.append(r.text);
            return answers.isEmpty() ? mrCancel : answers.takeFirst();
        });
        frame = std::make_unique<TMainXmlEditForm>(settings);
        frame->PickSaveAsName = [this](const QString&, int) -> std::optional<std::pair<QString, int>> {
            if (saveAs.isEmpty())
                return std::nullopt;
            return std::make_pair(saveAs.takeFirst(), 0);
        };
    }

    void TearDown() override
    {
        frame.reset();
        SetMessageResponder(nullptr);
    }

    QString Write(const QString& name, const QByteArray& bytes)
    {
        const QString path = dir.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return path;
    }

    static QByteArray Read(const QString& path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    // Lets closed windows finish their deletion.
    static void Settle()
    {
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            QCoreApplication::processEvents();
        }
    }

    // The status bar's place and state fields as the active document gives them.
    QString Status()
    {
        frame->RefreshActiveDocument();
        return frame->StatusText(1) + u' ' + frame->StatusText(2);
    }

    // The edit that made `after` of `before` was one step: Undo gives the
    // text back unmodified, Redo the edit again.
    static void ExpectOneStep(TChildEditForm* doc, const QString& before, const QString& after)
    {
        doc->Undo();
        EXPECT_EQ(doc->EditorText(), before);
        EXPECT_FALSE(doc->IsModified());
        doc->Redo();
        EXPECT_EQ(doc->EditorText(), after);
    }

    // Closes a document without a question about its changes.
    void CloseUnsaved(TChildEditForm* doc)
    {
        doc->SetModified(false);
        frame->Action(QStringLiteral("actFileClose"))->trigger();
        Settle();
    }

    bool Enabled(const char* action) { return frame->Action(QString::fromLatin1(action))->isEnabled(); }
    bool Checked(const char* action) { return frame->Action(QString::fromLatin1(action))->isChecked(); }

    // Runs a find in files over the test folder and waits for it to end;
    // false when it did not end in time.
    bool FindInFilesToEnd(const QString& findText, const QString& pattern)
    {
        FindRequest files;
        files.mode = 2;
        files.findText = findText;
        files.folder = dir.path();
        files.pattern = pattern;
        bool finished = false;
        const QMetaObject::Connection found =
            QObject::connect(frame.get(), &TMainXmlEditForm::FilesFound, [&] { finished = true; });
        frame->RunSearch(files);
        QDeadlineTimer limit(20000);
        while (!finished && !limit.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QObject::disconnect(found);
        return finished;
    }

    QTemporaryDir dir;
    QString settings;
    std::unique_ptr<TMainXmlEditForm> frame;
    QList<int> answers;
    QStringList asked;
    QStringList saveAs;
};

TEST_F(FrameTest, OpenEditSaveAndClose)
{
    const QString path = Write(QStringLiteral("a.xml"), "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<a>x</a>");
    ASSERT_TRUE(frame->OpenFile(path, false));
    TChildEditForm* doc = frame->ActiveDocument();
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(doc->FileName(), path);
    // ASCII bytes of an xml file whose declaration names utf-8.
    EXPECT_EQ(doc->Encoding(), encUtf8);
    EXPECT_FALSE(doc->IsModified());
    EXPECT_EQ(frame->windowTitle(), QStringLiteral("Velmora Editor - [") + path + u']');

    doc->Editor()->append(QString::fromUtf16(u"\u00E9"));
    EXPECT_TRUE(doc->CanSave());
    EXPECT_EQ(frame->StatusText(1), QStringLiteral("Modified"));
    EXPECT_TRUE(Enabled("actEditUndo"));
    frame->RouteCommand(dcSave);
    EXPECT_TRUE(asked.isEmpty());
    EXPECT_FALSE(doc->IsModified());
    EXPECT_EQ(Read(path), QByteArray("<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<a>x</a>\xC3\xA9"));

    // Saving with a byte-order mark does not match the name utf-8: asked,
    // and Yes saves without the mark.
    doc->Editor()->append(QStringLiteral("!"));
    answers = {mrYes};
    ASSERT_TRUE(doc->SaveToFile(path, encUtf8Bom));
    ASSERT_EQ(asked.size(), 1);
    EXPECT_TRUE(asked[0].startsWith(QLatin1String("Typed or defined default encoding does not match")));
    EXPECT_EQ(doc->Encoding(), encUtf8);
    EXPECT_TRUE(Read(path).startsWith("<?xml"));

    frame->RouteCommand(dcClose);
    Settle();
    EXPECT_EQ(frame->DocumentCount(), 0);
    EXPECT_EQ(frame->Reopen().Items().value(0), path);
    EXPECT_FALSE(Enabled("actFileSave"));
    EXPECT_EQ(frame->windowTitle(), QStringLiteral("Velmora Editor"));

    // Opening it again takes it out of the reopen list.
    ASSERT_TRUE(frame->OpenFile(path, false));
    EXPECT_FALSE(frame->Reopen().Items().contains(path));
    EXPECT_EQ(frame->ActiveDocument()->Encoding(), encUtf8);
}

// A notice longer than the window is wide (the single instance is off where
// no folder serves, with the way out) shows whole: the status text wraps.
TEST_F(FrameTest, ALongStatusNoticeShowsWhole)
{
    const QString notice = QStringLiteral(
        "single instance off, no private folder for window claims: the user has no home folder; all the first "
        "16384 places of this user's folder in /tmp are held by entries of nobody (uid 65534) (set "
        "XDG_RUNTIME_DIR to a folder of this user's that no other user may enter, mode 0700, or give the user a "
        "home folder no other user may change)");
    frame->resize(640, 480);
    frame->show();
    frame->ShowStatusText(notice);
    auto* panel = frame->findChild<QLabel*>(QStringLiteral("StatusPanel0"));
    ASSERT_NE(panel, nullptr);
    ASSERT_TRUE(vz::testsupport::WaitUntil([&] {
        return panel->width() > 0 && panel->height() >= panel->heightForWidth(panel->width());
    }));
    const bool fits = QFontMetrics(panel->font()).horizontalAdvance(notice) <= panel->width();
    EXPECT_TRUE(fits || panel->wordWrap()) << "the notice is cut at the window's width";
    EXPECT_GE(panel->height(), panel->heightForWidth(panel->width())) << "the wrapped notice is cut";
    EXPECT_EQ(panel->text(), notice);
    EXPECT_EQ(panel->toolTip(), notice);
}

TEST_F(FrameTest, UntitledPagesReuseSlots)
{
    TChildEditForm* first = frame->NewDocument();
    TChildEditForm* second = frame->NewDocument();
    EXPECT_EQ(first->GetDocumentName(), QStringLiteral("New page 1.xml"));
    EXPECT_EQ(second->GetDocumentName(), QStringLiteral("New page 2.xml"));
    EXPECT_TRUE(frame->TabSet()->isVisibleTo(frame.get()));
    EXPECT_EQ(frame->TabSet()->count(), 2);
    frame->ActivateDocument(first);
    frame->RouteCommand(dcClose);
    Settle();
    EXPECT_FALSE(frame->TabSet()->isVisibleTo(frame.get()));
    TChildEditForm* third = frame->NewDocument();
    EXPECT_EQ(third->GetDocumentName(), QStringLiteral("New page 1.xml"));
    EXPECT_EQ(frame->DocumentCount(), 2);
}

TEST_F(FrameTest, OpeningAnOpenFileShowsItsWindow)
{
    const QString path = Write(QStringLiteral("b.txt"), "hello");
    ASSERT_TRUE(frame->OpenFile(path, false));
    frame->NewDocument();
    ASSERT_TRUE(frame->OpenFile(path, false));
    EXPECT_EQ(frame->DocumentCount(), 2);
    EXPECT_EQ(frame->ActiveDocument()->FileName(), path);
    EXPECT_FALSE(frame->OpenFile(dir.filePath(QStringLiteral("missing.xml")), false));
    EXPECT_EQ(frame->DocumentCount(), 2);
    EXPECT_TRUE(asked.isEmpty());
}

TEST_F(FrameTest, OpenFileAtPlacesTheCaret)
{
    const QString path = Write(QStringLiteral("c.txt"), "one\ntwo\nthree\n");
    struct Case {
        QStringList args;
        int line;     // from 0
        int column;
    };
    const Case cases[] = {
        {{path, "2:2"}, 1, 2},
        {{path, "3"}, 2, 0},
        {{path, "abc"}, 0, 0},
        {{path, "2:99"}, 1, 3},
        {{path, "99:1"}, 3, 0},
    };
    for (const Case& c : cases) {
        frame->OpenCommandLineFile(c.args);
        TChildEditForm* doc = frame->ActiveDocument();
        ASSERT_NE(doc, nullptr);
        int line = -1, column = -1;
        doc->CaretPosition(line, column);
        EXPECT_EQ(line, c.line) << c.args.join(u' ').toStdString();
        EXPECT_EQ(column, c.column) << c.args.join(u' ').toStdString();
    }
    EXPECT_EQ(frame->DocumentCount(), 1);
}

TEST_F(FrameTest, HandedOverFileOpens)
{
    const QString path = Write(QStringLiteral("my file.xml"), "<a/>");
    frame->OpenHandedOverFile(JoinCommandLine({QStringLiteral("/usr/bin/qxEd"), path, QStringLiteral("nw")}));
    ASSERT_EQ(frame->DocumentCount(), 1);
    EXPECT_EQ(frame->ActiveDocument()->FileName(), path);
    frame->OpenHandedOverFile(QStringLiteral("qxEd"));   // nothing to open
    EXPECT_EQ(frame->DocumentCount(), 1);
}

TEST_F(FrameTest, DroppedFilesOpenEachOnItsOwn)
{
    const QString a = Write(QStringLiteral("d1.txt"), "1");
    const QString b = Write(QStringLiteral("d2.txt"), "2");
    frame->OpenDroppedFiles({a, dir.filePath(QStringLiteral("gone.txt")), b});
    EXPECT_EQ(frame->DocumentCount(), 2);
}

TEST_F(FrameTest, ActionsFollowTheDocument)
{
    EXPECT_TRUE(Enabled("actFileNew"));
    EXPECT_TRUE(Enabled("actSearchFindInFiles"));
    for (const char* a : {"actFileSave", "actFileClose", "actEditPaste", "actSearchFind", "actEditUndo",
                          "actXMLCheckWellForm", "actWindowNext"})
        EXPECT_FALSE(Enabled(a)) << a;
    EXPECT_TRUE(Checked("actXMLTextView"));

    TChildEditForm* doc = frame->NewDocument();
    EXPECT_TRUE(Enabled("actFileSave"));
    // An empty document: nothing to find or check.
    for (const char* a : {"actSearchFind", "actSearchGotoLine", "actEditSelectAll", "actXMLCheckWellForm",
                          "actXMLSelectCurrentTag"})
        EXPECT_FALSE(Enabled(a)) << a;
    // Read Only of an untitled document changes nothing.
    frame->RouteCommand(dcToggleReadOnly);
    EXPECT_FALSE(doc->IsReadOnly());

    const QString path = Write(QStringLiteral("ro.xml"), "<a>\n<b/></a>");
    ASSERT_TRUE(frame->OpenFile(path, false));
    doc = frame->ActiveDocument();
    doc->Editor()->selectAll(true);
    EXPECT_TRUE(Enabled("actEditCut"));
    EXPECT_TRUE(Enabled("actFormatIncreaseIndent"));
    EXPECT_TRUE(Enabled("actXMLCheckWellForm"));

    frame->RouteCommand(dcToggleReadOnly);   // the file becomes read-only on disk
    EXPECT_TRUE(IsFileReadOnly(path));
    EXPECT_TRUE(doc->IsReadOnly());
    EXPECT_TRUE(Checked("actEditReadOnly"));
    EXPECT_EQ(frame->StatusText(1), QStringLiteral("Readonly"));
    EXPECT_TRUE(doc->windowTitle().endsWith(QLatin1String(" - (Readonly)")));
    for (const char* a : {"actEditCut", "actEditDelete", "actEditPaste", "actSearchReplace", "actXMLCloseTag",
                          "actFormatIncreaseIndent", "actFormatTabsToSpaces", "actXMLPretyFormat",
                          "actXMLNormalizeData", "actFormatWordWrap"})
        EXPECT_FALSE(Enabled(a)) << a;
    for (const char* a : {"actEditCopy", "actSearchFind", "actXMLCheckWellForm"})
        EXPECT_TRUE(Enabled(a)) << a;

    // A shortcut of a disabled action does nothing.
    frame->Action(QStringLiteral("actEditCut"))->trigger();
    EXPECT_EQ(doc->Editor()->text(), QStringLiteral("<a>\n<b/></a>"));

    frame->RouteCommand(dcToggleReadOnly);
    EXPECT_FALSE(IsFileReadOnly(path));
    EXPECT_FALSE(doc->IsReadOnly());
    EXPECT_TRUE(asked.isEmpty());
}

TEST_F(FrameTest, ClipboardChangeEnablesPaste)
{
    TChildEditForm* doc = frame->NewDocument();
    QApplication::clipboard()->clear();
    frame->UpdateActions(doc);
    QApplication::clipboard()->setText(QStringLiteral("pasted"));
    QCoreApplication::processEvents();
    EXPECT_TRUE(Enabled("actEditPaste"));
    frame->RouteCommand(dcPaste);
    EXPECT_EQ(doc->Editor()->text(), QStringLiteral("pasted"));
}

TEST_F(FrameTest, CheckWellFormedReportsThePlace)
{
    TChildEditForm* doc = frame->NewDocument();
    doc->Editor()->setText(QStringLiteral("<a>\n  <b></c>\n</a>"));
    frame->RouteCommand(dcCheckWellFormed);
    EXPECT_TRUE(doc->MessageShown());
    EXPECT_FALSE(doc->MessageText().isEmpty());
    int line = -1, column = -1;
    doc->CaretPosition(line, column);
    EXPECT_EQ(line, 1);
    doc->Editor()->setText(QStringLiteral("<a><b/></a>"));
    EXPECT_TRUE(doc->CheckWellFormed());
    EXPECT_EQ(doc->MessageText(), QStringLiteral("Document is well formed."));
}

TEST_F(FrameTest, TreeViewShowsTheDocumentOrStaysOnText)
{
    TChildEditForm* doc = frame->NewDocument();
    doc->Editor()->setText(QStringLiteral("<a x=\"1\">t<!--c--><b/></a>"));
    frame->RouteCommand(dcTreeView);
    ASSERT_TRUE(doc->TreePageShown());
    EXPECT_TRUE(Checked("actXMLDOMView"));
    QTreeWidgetItem* root = doc->Tree()->topLevelItem(0);
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->text(0), QStringLiteral("DOM"));
    ASSERT_EQ(root->childCount(), 1);
    QTreeWidgetItem* a = root->child(0);
    EXPECT_EQ(a->text(0), QStringLiteral("a"));
    ASSERT_EQ(a->childCount(), 4);
    EXPECT_EQ(a->child(0)->text(0), QStringLiteral("x"));   // the attribute comes first
    EXPECT_EQ(a->child(0)->text(1), QStringLiteral("1"));
    EXPECT_EQ(a->child(0)->data(0, Qt::UserRole + 1).toInt(), -1003);
    EXPECT_EQ(a->child(1)->text(1), QStringLiteral("t"));
    EXPECT_EQ(a->child(2)->data(0, Qt::UserRole + 1).toInt(), -1005);
    frame->RouteCommand(dcTextView);
    EXPECT_FALSE(doc->TreePageShown());
    EXPECT_EQ(doc->Tree()->topLevelItemCount(), 0);

    doc->Editor()->setText(QStringLiteral("<a><b></a>"));
    frame->RouteCommand(dcTreeView);
    EXPECT_FALSE(doc->TreePageShown());
    EXPECT_TRUE(doc->MessageShown());
    EXPECT_FALSE(Checked("actXMLDOMView"));
}

// The structure view and the reformatting parse with validation: a reference
// to an undeclared entity is an error there.
TEST_F(FrameTest, StructureViewAndReformattingValidate)
{
    TChildEditForm* doc = frame->NewDocument();
    const QString text = QStringLiteral("<a>&undeclared;</a>");
    for (const int command : {int(dcTreeView), int(dcPrettyFormat)}) {
        doc->Editor()->setText(text);
        frame->RouteCommand(command);
        EXPECT_FALSE(doc->TreePageShown()) << command;
        EXPECT_TRUE(doc->MessageShown()) << command;
        EXPECT_EQ(doc->Editor()->text(), text) << command;
    }
}

// A document nested as deep as the tree view can show gets its tree; a
// deeper one (the XML library reads it) is refused with a message instead of
// overflowing the stack, and its text stays.
TEST_F(FrameTest, DeepDocumentShowsItsTreeOrARefusal)
{
    struct Case {
        int depth;
        bool shown;
    };
    for (const Case c : {Case{10000, true}, Case{100000, false}}) {
        QString text;
        for (int i = 0; i < c.depth; ++i)
            text += QStringLiteral("<e>");
        for (int i = 0; i < c.depth; ++i)
            text += QStringLiteral("</e>");
        TChildEditForm* doc = frame->NewDocument();
        doc->Editor()->setText(text);
        frame->RouteCommand(dcTreeView);
        ASSERT_EQ(doc->TreePageShown(), c.shown) << c.depth;
        if (c.shown) {
            int depth = 0;
            for (QTreeWidgetItem* item = doc->Tree()->topLevelItem(0); item->childCount() > 0; item = item->child(0))
                ++depth;
            EXPECT_EQ(depth, c.depth);
            EXPECT_TRUE(doc->Tree()->topLevelItem(0)->child(0)->isExpanded());
            frame->RouteCommand(dcTextView);
        } else {
            EXPECT_TRUE(doc->MessageShown());
            EXPECT_TRUE(doc->MessageText().contains(QString::number(c.depth))) << doc->MessageText().toStdString();
            EXPECT_EQ(doc->Tree()->topLevelItemCount(), 0);
            EXPECT_FALSE(Checked("actXMLDOMView"));
            EXPECT_EQ(doc->Editor()->text(), text);
        }
    }
}

// Prety Format indents every line by its depth, so its text grows with the
// square of the depth: a document nested deeper than the tree view shows is
// refused with a message, and so is one whose indented text would be more
// than Prety Format writes; the text stays. Below that it is indented level
// by level.
TEST_F(FrameTest, PrettyFormatRefusesWhatItCannotIndent)
{
    const auto chain = [](int depth, const QString& bottom) {
        return QStringLiteral("<e>").repeated(depth) + bottom + QStringLiteral("</e>").repeated(depth);
    };
    struct Case {
        QString text;
        const char* named;   // in the message; empty when formatted
    };
    const Case cases[] = {
        {chain(500, QString()), ""},
        {chain(10001, QString()), "10001 levels deep"},
        // 9,000 levels and 30,000 leaves at the bottom: a small file whose
        // indented text would pass four thousand million characters.
        {chain(9000, QStringLiteral("<f/>").repeated(30000)), "more than Prety Format writes"},
        // 10,000 levels: 800 million characters of indentation.
        {chain(10000, QString()), "more than Prety Format writes"},
    };
    for (const Case& c : cases) {
        TChildEditForm* doc = frame->NewDocument();
        doc->Editor()->setText(c.text);
        frame->RouteCommand(dcPrettyFormat);
        const QString named = QString::fromLatin1(c.named);
        if (named.isEmpty()) {
            EXPECT_FALSE(doc->MessageShown());
            const QStringList lines = doc->EditorText().split(QStringLiteral("\r\n"));
            ASSERT_EQ(lines.size(), 999);
            EXPECT_EQ(lines[499], QString(8 * 499, u' ') + QStringLiteral("<e/>"));
            EXPECT_EQ(lines[998], QStringLiteral("</e>"));
        } else {
            EXPECT_TRUE(doc->MessageShown());
            EXPECT_TRUE(doc->MessageText().contains(named)) << doc->MessageText().toStdString();
            EXPECT_EQ(doc->EditorText(), c.text);
        }
        QMdiSubWindow* sub = nullptr;
        for (QMdiSubWindow* w : frame->findChildren<QMdiSubWindow*>())
            if (w->widget() == doc)
                sub = w;
        doc->SetModified(false);
        if (sub)
            sub->close();
        Settle();
    }
}

TEST_F(FrameTest, SelectCurrentTagAndPrettyFormat)
{
    TChildEditForm* doc = frame->NewDocument();
    doc->Editor()->setText(QStringLiteral("<r>\r\n<item a=\"1\"\r\n b=\"2\">x\r\n</item></r>"));
    doc->GotoPosition(2, 10);   // inside the value of a
    frame->RouteCommand(dcSelectCurrentTag);
    EXPECT_EQ(doc->Editor()->selectedText(),
              QStringLiteral("<item a=\"1\"\r\n b=\"2\">x\r\n</item>"));

    doc->Editor()->setText(QStringLiteral("<r><a>x</a><b/></r>"));
    frame->RouteCommand(dcPrettyFormat);
    const QString pretty = doc->Editor()->text();
    EXPECT_TRUE(pretty.contains(QLatin1String("\r\n")));
    EXPECT_TRUE(pretty.contains(QLatin1String("<a>x</a>")));
    doc->Editor()->setText(QStringLiteral("<r><a></r>"));
    frame->RouteCommand(dcPrettyFormat);
    EXPECT_EQ(doc->Editor()->text(), QStringLiteral("<r><a></r>"));
    EXPECT_TRUE(doc->MessageShown());
}

TEST_F(FrameTest, CloseTagAndTypedGreaterThan)
{
    TChildEditForm* doc = frame->NewDocument();
    doc->Editor()->setText(QStringLiteral("<root><item>"));
    doc->GotoPosition(1, 12);
    frame->RouteCommand(dcCloseTag);
    EXPECT_EQ(doc->Editor()->text(), QStringLiteral("<root><item></item>"));
    int line = 0, column = 0;
    doc->CaretPosition(line, column);
    EXPECT_EQ(column, 12);

    doc->Editor()->setText(QStringLiteral("<a><b"));
    doc->GotoPosition(1, 5);
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Greater, Qt::ShiftModifier, QStringLiteral(">"));
    QApplication::sendEvent(doc->Editor(), &press);
    EXPECT_EQ(doc->Editor()->text(), QStringLiteral("<a><b></b>"));
    doc->Editor()->setText(QStringLiteral("<a><b/"));
    doc->GotoPosition(1, 6);
    QApplication::sendEvent(doc->Editor(), &press);
    EXPECT_EQ(doc->Editor()->text(), QStringLiteral("<a><b/>"));
}

TEST_F(FrameTest, BlockIndentKeepsTheSelectedLines)
{
    TChildEditForm* doc = frame->NewDocument();
    doc->Editor()->setText(QStringLiteral("a\nb\nc\nd"));
    doc->Editor()->setSelection(0, 0, 3, 0);
    frame->RouteCommand(dcIndent);   // by block indent 2
    EXPECT_EQ(doc->Editor()->text(), QStringLiteral("  a\n  b\n  c\nd"));
    EXPECT_EQ(doc->Editor()->selectedText(), QStringLiteral("a\n  b\n  c\n"));
    doc->Editor()->setText(QStringLiteral(" a\nb"));
    doc->Editor()->setSelection(0, 0, 1, 1);
    frame->RouteCommand(dcUnindent);
    EXPECT_EQ(doc->Editor()->text(), QStringLiteral("a\nb"));
    // A selection made upwards keeps its caret at the start.
    for (const int command : {int(dcIndent), int(dcUnindent)}) {
        doc->Editor()->setText(QStringLiteral("  one\n  two\nthree"));
        doc->Editor()->setSelection(1, 4, 0, 3);   // anchor in line 2, caret in line 1
        frame->RouteCommand(command);
        int line = -1, index = -1, lineFrom, indexFrom, lineTo, indexTo;
        doc->Editor()->getCursorPosition(&line, &index);
        doc->Editor()->getSelection(&lineFrom, &indexFrom, &lineTo, &indexTo);
        EXPECT_EQ(line, lineFrom) << command;
        EXPECT_EQ(index, indexFrom) << command;
        EXPECT_EQ(lineTo, 1) << command;
        EXPECT_EQ(doc->Editor()->selectedText(), command == dcIndent ? QStringLiteral("ne\n    tw")
                                                                     : QStringLiteral("ne\ntw"))
            << command;
    }
}

TEST_F(FrameTest, WordWrapAsksForXmlFiles)
{
    TChildEditForm* untitled = frame->NewDocument();
    untitled->SetWordWrap(true);
    EXPECT_TRUE(untitled->WordWrap());
    EXPECT_TRUE(asked.isEmpty());
    ASSERT_TRUE(frame->OpenFile(Write(QStringLiteral("w.xml"), "<a/>"), false));
    answers = {mrNo};
    frame->ActiveDocument()->SetWordWrap(true);
    EXPECT_EQ(asked.size(), 1);
    EXPECT_FALSE(frame->ActiveDocument()->WordWrap());
}

TEST_F(FrameTest, OutsideChangeOffersReloadOnce)
{
    const QString path = Write(QStringLiteral("watched.txt"), "first");
    ASSERT_TRUE(frame->OpenFile(path, false));
    TChildEditForm* doc = frame->ActiveDocument();
    answers = {mrNo};
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write("second, longer");
    }
    doc->CheckFileChanged();
    EXPECT_EQ(asked.size(), 1);
    EXPECT_EQ(doc->Editor()->text(), QStringLiteral("first"));
    doc->CheckFileChanged();   // the same change asks no more
    EXPECT_EQ(asked.size(), 1);

    // Yes reloads.
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write("third");
    }
    answers = {mrYes};
    doc->CheckFileChanged();
    EXPECT_EQ(doc->Editor()->text(), QStringLiteral("third"));

    // Its own save asks nothing.
    doc->Editor()->setText(QStringLiteral("mine"));
    ASSERT_TRUE(doc->SaveDocument());
    doc->CheckFileChanged();
    EXPECT_EQ(asked.size(), 2);
}

TEST_F(FrameTest, UnsavedCloseAsksAndCancelKeepsTheDocument)
{
    TChildEditForm* doc = frame->NewDocument();
    doc->Editor()->setText(QStringLiteral("text"));
    answers = {mrCancel};
    frame->RouteCommand(dcClose);
    Settle();
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(asked[0], QStringLiteral("File: \"New page 1.xml\" has been modified.\rDo you want to save the changes?"));
    EXPECT_EQ(frame->DocumentCount(), 1);
    EXPECT_EQ(doc->Editor()->text(), QStringLiteral("text"));

    // Yes with an untitled document goes through Save As.
    answers = {mrYes};
    saveAs = {dir.filePath(QStringLiteral("saved.txt"))};
    frame->RouteCommand(dcClose);
    Settle();
    EXPECT_EQ(frame->DocumentCount(), 0);
    EXPECT_EQ(Read(dir.filePath(QStringLiteral("saved.txt"))), QByteArray("text"));
}

TEST_F(FrameTest, AnsiSaveOfForeignCharactersOffersUnicode)
{
    const QString path = Write(QStringLiteral("e.txt"), "abc");
    ASSERT_TRUE(frame->OpenFile(path, false));
    TChildEditForm* doc = frame->ActiveDocument();
    ASSERT_EQ(doc->Encoding(), encAnsi);
    doc->Editor()->setText(QString::fromUtf16(u"\u4E2D"));
    answers = {mrYes};
    ASSERT_TRUE(doc->SaveDocument());
    EXPECT_EQ(Read(path), QByteArray("\xFF\xFE\x2D\x4E", 4));
    EXPECT_EQ(doc->Encoding(), encUtf16LE);
}

// The question before a code-page save that would lose characters is the
// real box, with No as its default: Return keeps the file in the code page.
TEST_F(FrameTest, ReturnAtTheCodePageQuestionKeepsTheCodePage)
{
    const QString path = Write(QStringLiteral("ret.txt"), "abc");
    ASSERT_TRUE(frame->OpenFile(path, false));
    TChildEditForm* doc = frame->ActiveDocument();
    doc->Editor()->setText(QString::fromUtf16(u"a\u4E2D"));
    SetMessageResponder(nullptr);
    QString caption, defaultButton;
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<TXFiles_MessageForm*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        caption = box->windowTitle();
        defaultButton = box->DefaultButton() ? box->DefaultButton()->objectName() : QString();
        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QCoreApplication::sendEvent(box, &enter);
    });
    frame->Action(QStringLiteral("actFileSave"))->trigger();
    EXPECT_EQ(caption, QStringLiteral("Velmora Editor"));
    EXPECT_EQ(defaultButton, QStringLiteral("No"));
    EXPECT_EQ(doc->Encoding(), encAnsi);
    EXPECT_EQ(Read(path), QByteArray("a?"));
}

TEST_F(FrameTest, EncodingsSurviveLoadAndSave)
{
    struct Case {
        const char* name;
        QByteArray bytes;
        int encoding;
    };
    const Case cases[] = {
        {"empty.txt", QByteArray(), encAnsi},
        {"bom.txt", QByteArray("\xFF\xFE", 2), encUtf16LE},
        {"le.txt", QByteArray("\xFF\xFEh\0i\0", 6), encUtf16LE},
        {"be.txt", QByteArray("\xFE\xFF\0h\0i", 6), encUtf16BE},
        {"u8bom.txt", QByteArray("\xEF\xBB\xBFh\xC3\xA9"), encUtf8Bom},
        {"u8.txt", QByteArray("h\xC3\xA9"), encUtf8},
        {"cp.txt", QByteArray("\xCF\xF0\xE8"), encAnsi},
    };
    for (const Case& c : cases) {
        const QString path = Write(QString::fromLatin1(c.name), c.bytes);
        ASSERT_TRUE(frame->OpenFile(path, false)) << c.name;
        TChildEditForm* doc = frame->ActiveDocument();
        EXPECT_EQ(doc->Encoding(), c.encoding) << c.name;
        EXPECT_FALSE(doc->IsModified()) << c.name;
        // Saving unchanged text writes the same bytes back.
        ASSERT_TRUE(doc->SaveToFile(path, encUnknown)) << c.name;
        EXPECT_EQ(Read(path), c.bytes) << c.name;
    }
}

// Files that used to change on an unchanged save: a UTF-16 file of odd
// size, a U+FEFF at the start of the text, surrogates without their
// partner, NUL characters in any encoding, and UTF-8 with bad bytes (which
// opens byte for byte with a notice naming the first and asks nothing on
// the way back, even under a utf-8 declaration).
TEST_F(FrameTest, OddAndBrokenFilesSaveUnchanged)
{
    const QByteArray utf8Head = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<a>\xD0\x9F\xD1\x80\xD0\xB8 ";
    // Declared utf-8, and as many bad bytes (code page letters) as real
    // UTF-8 sequences (em dashes): the head fails the UTF-8 test.
    const QByteArray mixedHead = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<a>";
    QByteArray mixed = mixedHead;
    for (int i = 0; i < 300; ++i)
        mixed += "\xE2\x80\x94\xCF";
    mixed += "</a>";
    // A UTF-16 text that starts with U+FEFF and declares utf-16.
    QByteArray bomXml("\xFF\xFE\xFF\xFE", 4);
    for (const char c : QByteArray("<?xml version=\"1.0\" encoding=\"utf-16\"?><a/>"))
        bomXml += QByteArray(1, c) + QByteArray(1, '\0');
    struct Case {
        const char* name;
        QByteArray bytes;
        int encoding;
        int nuls;
        qsizetype badAt;   // offset named by the notice; -1 for none
    };
    const Case cases[] = {
        {"odd-le.txt", QByteArray("\xFF\xFEh\0i\0Z", 7), encUtf16LE, 0, -1},
        {"odd-be.txt", QByteArray("\xFE\xFF\0h\0\0Z", 7), encUtf16BE, 1, -1},
        {"nul.txt", QByteArray("a\0b\0\0c\xCF", 7), encAnsi, 3, -1},
        {"nul8.txt", QByteArray("\0h\xC3\xA9\0x", 6), encUtf8, 2, -1},
        {"nul16.txt", QByteArray("\xFF\xFE" "a\0\0\0b\0", 8), encUtf16LE, 1, -1},
        {"bad.xml", utf8Head + "\xFF\xD0\xB8</a>", encAnsi, 0, utf8Head.size()},
        {"bad.txt", QByteArray("\xD0\x9F\xD1\x80\xD0\xB8\xD0", 7), encAnsi, 0, 6},
        {"mixed.xml", mixed, encAnsi, 0, mixedHead.size() + 3},
        {"bom2.txt", QByteArray("\xFF\xFE\xFF\xFE" "A\0", 6), encUtf16LE, 0, -1},
        {"bom2be.txt", QByteArray("\xFE\xFF\xFE\xFF\0A", 6), encUtf16BE, 0, -1},
        {"bom2.xml", bomXml, encUtf16LE, 0, -1},
        {"lone.txt", QByteArray("\xFF\xFE\x00\xD8" "A\0\x00\xDC\xFF\xFE", 10), encUtf16LE, 0, -1},
        {"lone-be.txt", QByteArray("\xFE\xFF\xDB\xFF\0A\xDC\x00", 8), encUtf16BE, 0, -1},
    };
    for (const Case& c : cases) {
        const QString path = Write(QString::fromLatin1(c.name), c.bytes);
        ASSERT_TRUE(frame->OpenFile(path, false)) << c.name;
        TChildEditForm* doc = frame->ActiveDocument();
        EXPECT_EQ(doc->Encoding(), c.encoding) << c.name;
        EXPECT_EQ(doc->EditorText().count(QChar(0)), c.nuls) << c.name;
        EXPECT_EQ(doc->MessageShown(), c.badAt >= 0) << c.name;
        if (c.badAt >= 0) {
            const QString named = QStringLiteral("0x%1 at offset %2 ")
                                      .arg(QString::fromLatin1(c.bytes.mid(c.badAt, 1).toHex()))
                                      .arg(c.badAt);
            EXPECT_TRUE(doc->MessageText().contains(named)) << c.name << ": " << doc->MessageText().toStdString();
        }
        asked.clear();
        answers = {mrYes, mrYes};   // a question would convert
        ASSERT_TRUE(doc->SaveDocument()) << c.name;
        EXPECT_TRUE(asked.isEmpty()) << c.name << ": " << asked.join(u'|').toStdString();
        EXPECT_EQ(Read(path), c.bytes) << c.name;
        EXPECT_EQ(doc->Encoding(), c.encoding) << c.name;
    }
}

// A U+FEFF at the start and surrogates without their partner stay through
// drawing, typing elsewhere in the text and saving.
TEST_F(FrameTest, OddUnitsSurviveAnEdit)
{
    const QByteArray bytes("\xFF\xFE\xFF\xFE\x00\xD8" "A\0\x00\xDC", 10);
    const QString path = Write(QStringLiteral("units.txt"), bytes);
    ASSERT_TRUE(frame->OpenFile(path, false));
    TChildEditForm* doc = frame->ActiveDocument();
    EXPECT_EQ(doc->EditorText(), QString(QChar(0xFEFF)) + QChar(0xD800) + u'A' + QChar(0xDC00));
    frame->show();
    EXPECT_FALSE(doc->grab().isNull());
    doc->Editor()->SendScintilla(QsciScintilla::SCI_DOCUMENTEND);
    doc->Editor()->insert(QStringLiteral("z"));
    asked.clear();
    ASSERT_TRUE(doc->SaveDocument());
    EXPECT_TRUE(asked.isEmpty()) << asked.join(u'|').toStdString();
    EXPECT_EQ(Read(path), bytes + QByteArray("z\0", 2));
}

// Prety Format, Indent block and Unindent block hand the text to the
// editor by its length: a NUL and a lone surrogate stay where they are, and
// a save after them writes them.
// Indent and Unindent join the block with the file's own line breaks, read
// from the text itself: a NUL in the first line hides none of them.
TEST_F(FrameTest, BlockCommandsKeepTheFilesBreaksBesideANul)
{
    const struct {
        const char* what;
        QByteArray bytes;
        const char* action;
        QString expected;
    } cases[] = {
        {"CR, indent", QByteArray("a\0b\rc\rd", 7), "actFormatIncreaseIndent",
         QStringLiteral("  a") + QChar(0) + QStringLiteral("b\r  c\r  d")},
        {"CR, unindent", QByteArray("  a\0b\r c\rd", 10), "actFormatDecreaseIndent",
         QStringLiteral("a") + QChar(0) + QStringLiteral("b\rc\rd")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString path = Write(QStringLiteral("breaks.txt"), c.bytes);
        ASSERT_TRUE(frame->OpenFile(path, false));
        TChildEditForm* doc = frame->ActiveDocument();
        frame->Action(QStringLiteral("actEditSelectAll"))->trigger();
        frame->Action(QString::fromLatin1(c.action))->trigger();
        EXPECT_EQ(doc->EditorText(), c.expected);
        doc->SetModified(false);
        frame->Action(QStringLiteral("actFileClose"))->trigger();
        Settle();
    }
}

TEST_F(FrameTest, BlockCommandsKeepNulAndLoneSurrogates)
{
    // UTF-16: <a>x NUL y<b/>z (lone U+D800)</a>
    const QString text = QStringLiteral("<a>x") + QChar(0) + QStringLiteral("y<b/>z") + QChar(0xD800)
                         + QStringLiteral("</a>");
    QByteArray bytes("\xFF\xFE", 2);
    for (const QChar ch : text)
        bytes += QByteArray(1, char(ch.unicode() & 0xFF)) + QByteArray(1, char(ch.unicode() >> 8));
    struct Case {
        const char* name;
        int command;
        bool select;   // the whole text selected first
    };
    const Case cases[] = {
        {"Prety Format", dcPrettyFormat, false},
        {"Indent block", dcIndent, true},
        {"Unindent block", dcUnindent, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = Write(QStringLiteral("nul-%1.txt").arg(c.command), bytes);
        ASSERT_TRUE(frame->OpenFile(path, false));
        TChildEditForm* doc = frame->ActiveDocument();
        ASSERT_EQ(doc->EditorText(), text);
        if (c.command == dcUnindent) {
            doc->Editor()->selectAll(true);
            frame->RouteCommand(dcIndent);
        }
        if (c.select)
            doc->Editor()->selectAll(true);
        frame->RouteCommand(c.command);
        const QString after = doc->EditorText();
        EXPECT_EQ(after.count(QChar(0)), 1) << after.toStdString();
        EXPECT_EQ(after.count(QChar(0xD800)), 1);
        EXPECT_TRUE(after.contains(QStringLiteral("z") + QChar(0xD800)));
        EXPECT_TRUE(after.contains(QStringLiteral("x") + QChar(0) + QStringLiteral("y")));
        if (c.command == dcUnindent) {
            EXPECT_EQ(after, text);
        }
        asked.clear();
        ASSERT_TRUE(doc->SaveDocument());
        EXPECT_TRUE(asked.isEmpty()) << asked.join(u'|').toStdString();
        QByteArray written = Read(path);
        EXPECT_TRUE(written.contains(QByteArray("x\0\0\0y\0", 6)));
        EXPECT_TRUE(written.contains(QByteArray("z\0\x00\xD8", 4)));
        frame->RouteCommand(dcClose);
        Settle();
    }
}

// A character the code page lacks typed into a plain code-page document,
// one of Latin-1 ("é") included: the save asks before it writes "?"; Yes
// saves in Unicode, No writes the code page.
TEST_F(FrameTest, CodePageSaveAsksForEveryCharacterItLacks)
{
    struct Case {
        const char* name;
        const char16_t* typed;
        bool asks;
    };
    const Case cases[] = {
        {"a Latin-1 letter", u"\u00E9", true},
        {"a Latin-1 letter, another", u"\u00C4", true},
        {"a Chinese letter", u"\u4E2D", true},
        {"Cyrillic and signs the code page has", u"\u0416\u00AB\u00A9\u00BB", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = Write(QStringLiteral("cp.txt"), "\xC6 a\r\n");
        ASSERT_TRUE(frame->OpenFile(path, false));
        TChildEditForm* doc = frame->ActiveDocument();
        ASSERT_EQ(doc->Encoding(), encAnsi);
        doc->Editor()->SendScintilla(QsciScintilla::SCI_DOCUMENTEND);
        doc->Editor()->insert(QString::fromUtf16(c.typed));
        asked.clear();
        answers = {mrYes};
        ASSERT_TRUE(doc->SaveDocument());
        EXPECT_EQ(asked.size(), c.asks ? 1 : 0) << asked.join(u'|').toStdString();
        if (c.asks) {
            EXPECT_TRUE(asked[0].startsWith(QStringLiteral("Text contains characters in unicode format")));
            EXPECT_EQ(doc->Encoding(), encUtf16LE);
            EXPECT_TRUE(Read(path).startsWith("\xFF\xFE"));
            EXPECT_FALSE(Read(path).contains('?'));
        } else {
            EXPECT_EQ(doc->Encoding(), encAnsi);
            EXPECT_EQ(Read(path), QByteArray("\xC6 a\r\n") + EncodeWideText(QString::fromUtf16(c.typed), encAnsi));
        }
        frame->RouteCommand(dcClose);
        Settle();
    }
}

// The frame's title names the active document once, whatever the MDI area
// does with a maximized window's caption: started with a file, after
// opening a read-only one, and after a Save As.
TEST_F(FrameTest, TitleNamesTheActiveDocumentOnce)
{
    const QString a = Write(QStringLiteral("a.xml"), "<a/>");
    frame->SetStartArguments({a});
    frame->show();
    QDeadlineTimer limit(10000);
    while (!frame->ActiveDocument() && !limit.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    ASSERT_NE(frame->ActiveDocument(), nullptr);
    QCoreApplication::processEvents();
    EXPECT_EQ(frame->windowTitle(), QStringLiteral("Velmora Editor - [") + a + u']');

    const QString b = Write(QStringLiteral("b.xml"), "<b/>");
    ASSERT_TRUE(QFile::setPermissions(b, QFileDevice::ReadOwner | QFileDevice::ReadUser));
    if (IsFileReadOnly(b)) {
        ASSERT_TRUE(frame->OpenFile(b, false));
        QCoreApplication::processEvents();
        EXPECT_EQ(frame->windowTitle(), QStringLiteral("Velmora Editor - [") + b + QStringLiteral(" - (Readonly)]"));
    }
    TChildEditForm* doc = frame->NewDocument();
    doc->Editor()->setText(QStringLiteral("<c/>"));
    const QString c = dir.filePath(QStringLiteral("c.xml"));
    saveAs = {c};
    answers = {mrNo, mrNo};
    ASSERT_TRUE(doc->SaveDocumentAs());
    QCoreApplication::processEvents();
    EXPECT_EQ(frame->windowTitle(), QStringLiteral("Velmora Editor - [") + c + u']');
}

// While no assistive technology listens the editor has a plain accessible
// interface (the control's own counts the characters before the caret at
// every key and every drawing); once one listens, the control's own gives
// it the text.
TEST_F(FrameTest, EditorGivesItsTextToAssistiveTechnologyOnceOneListens)
{
    if (QAccessible::isActive())
        GTEST_SKIP() << "an assistive technology listens already; run without one";
    TChildEditForm* doc = frame->NewDocument();
    ASSERT_NE(doc, nullptr);
    const QString text = QString::fromUtf16(u"<t>Температура 23,5 °C</t>");
    doc->SetEditorText(text);
    QAccessibleInterface* plain = QAccessible::queryAccessibleInterface(doc->Editor());
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->role(), QAccessible::EditableText);
    EXPECT_EQ(plain->textInterface(), nullptr);

    QAccessible::setActive(true);
    struct Quiet {
        ~Quiet() { QAccessible::setActive(false); }
    } quiet;
    QAccessibleInterface* own = QAccessible::queryAccessibleInterface(doc->Editor());
    ASSERT_NE(own, nullptr);
    QAccessibleTextInterface* textOf = own->textInterface();
    ASSERT_NE(textOf, nullptr);
    EXPECT_EQ(textOf->text(0, textOf->characterCount()), text);
}

// A file with a line too long for the editor control to lay out at every
// key opens in pieces, read-only, with a notice; the text stays whole for
// the parser and the save; Prety Format makes it an editable document.
// Which lines are shown in pieces: those longer than the control lays out
// at every key within a key's time, however they come into the text.
TEST_F(FrameTest, LinesLongerThanTheLimitAreShownInPieces)
{
    const struct {
        const char* name;
        qsizetype chars;
        bool inPieces;
    } rows[] = {
        {"at the limit", kLongLineChars, false},
        {"one over the limit", kLongLineChars + 1, true},
        {"fifteen thousand", 15000, true},
        {"twenty thousand", 20000, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const QByteArray line = "<r>" + QByteArray(row.chars - 7, 'v') + "</r>\r\n";
        ASSERT_EQ(LongestLine(QString::fromLatin1(line)).length, row.chars);
        ASSERT_TRUE(frame->OpenFile(Write(QStringLiteral("limit.xml"), line), false));
        TChildEditForm* doc = frame->ActiveDocument();
        EXPECT_EQ(doc->ShownInPieces(), row.inPieces);
        EXPECT_EQ(doc->EditorText(), QString::fromLatin1(line));
        frame->RouteCommand(dcClose);
        Settle();
        // Typed to that length from one character less.
        TChildEditForm* typed = frame->NewDocument();
        typed->SetEditorText(QString::fromLatin1(line).left(row.chars - 1) + QStringLiteral("\r\n"));
        ASSERT_EQ(typed->ShownInPieces(), row.chars - 1 > kLongLineChars);
        frame->show();
        typed->Editor()->setFocus();
        typed->GotoPosition(1, 1);
        QKeyEvent key(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
        QCoreApplication::sendEvent(typed->Editor(), &key);
        Settle();
        EXPECT_EQ(typed->ShownInPieces(), row.inPieces);
        EXPECT_EQ(LongestLine(typed->EditorText()).length, row.chars);
        typed->SetModified(false);
        frame->RouteCommand(dcClose);
        Settle();
    }
}

TEST_F(FrameTest, ALongLineIsShownInPiecesAndKeptWhole)
{
    QByteArray line = "<r>";
    for (int i = 0; i < 30000; ++i)
        line += "<e/>";
    line += "</r>";
    const QString path = Write(QStringLiteral("long.xml"), line + "\r\n");
    ASSERT_TRUE(frame->OpenFile(path, false));
    TChildEditForm* doc = frame->ActiveDocument();
    ASSERT_TRUE(doc->ShownInPieces());
    // The file is writable: Read Only says so; keys edit the whole text
    // (the control itself takes none).
    EXPECT_FALSE(doc->IsReadOnly());
    EXPECT_FALSE(Checked("actEditReadOnly"));
    EXPECT_TRUE(doc->Editor()->isReadOnly());
    EXPECT_FALSE(doc->IsModified());
    EXPECT_TRUE(doc->MessageShown());
    EXPECT_TRUE(doc->MessageText().startsWith(QStringLiteral("Line 1 holds 120007 characters"))) << doc->MessageText().toStdString();
    EXPECT_EQ(doc->EditorText(), QString::fromLatin1(line + "\r\n"));
    for (int l = 0; l < doc->Editor()->lines(); ++l)
        ASSERT_LE(doc->Editor()->lineLength(l), kLinePieceChars + 2) << l;
    EXPECT_EQ(doc->Editor()->lines(), 122);   // 121 pieces and the empty last line
    EXPECT_TRUE(doc->CheckWellFormed());

    // A key types into the text; Undo takes it back to the saved state.
    frame->show();
    doc->Editor()->setFocus();
    QKeyEvent type(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier, QStringLiteral("x"));
    QCoreApplication::sendEvent(doc->Editor(), &type);
    EXPECT_TRUE(doc->IsModified());
    EXPECT_EQ(doc->EditorText(), QString::fromLatin1("x" + line + "\r\n"));
    frame->Action(QStringLiteral("actEditUndo"))->trigger();
    EXPECT_FALSE(doc->IsModified());
    EXPECT_EQ(doc->EditorText(), QString::fromLatin1(line + "\r\n"));
    asked.clear();
    answers = {mrYes};
    ASSERT_TRUE(doc->SaveToFile(path, encUnknown));
    EXPECT_EQ(Read(path), line + "\r\n");

    // An error far along the line: the caret goes to its piece.
    const QString bad = dir.filePath(QStringLiteral("bad.xml"));
    Write(QStringLiteral("bad.xml"), "<r>" + QByteArray(150000, 'a') + "</x>");
    ASSERT_TRUE(frame->OpenFile(bad, false));
    TChildEditForm* badDoc = frame->ActiveDocument();
    ASSERT_TRUE(badDoc->ShownInPieces());
    EXPECT_FALSE(badDoc->CheckWellFormed());
    // The place in the document's own text, shown in its piece.
    int caretLine = 0, caretColumn = 0;
    badDoc->CaretPosition(caretLine, caretColumn);
    EXPECT_EQ(caretLine, 0) << badDoc->MessageText().toStdString();
    EXPECT_GE(caretColumn, 150000);
    badDoc->Editor()->getCursorPosition(&caretLine, &caretColumn);
    EXPECT_EQ(caretLine, 150) << badDoc->MessageText().toStdString();
    frame->RouteCommand(dcClose);
    Settle();

    // Prety Format: short lines, editable, modified, saved as formatted.
    ASSERT_EQ(frame->ActiveDocument(), doc);
    frame->RefreshActiveDocument();
    ASSERT_TRUE(Enabled("actXMLPretyFormat"));
    frame->Action(QStringLiteral("actXMLPretyFormat"))->trigger();
    EXPECT_FALSE(doc->ShownInPieces());
    EXPECT_FALSE(doc->IsReadOnly());
    EXPECT_TRUE(doc->IsModified());
    EXPECT_LT(LongestLine(doc->EditorText()).length, 100);
    asked.clear();
    ASSERT_TRUE(doc->SaveDocument());
    EXPECT_FALSE(doc->IsModified());
    EXPECT_EQ(QString::fromLatin1(Read(path)), doc->EditorText());
    EXPECT_EQ(Read(path).count("<e/>"), 30000);
}

// What a command leaves behind in a document and the frame.
struct Outcome {
    QString text;
    TextPlace anchor;
    TextPlace caret;
    QString clipboard;
    bool modified = false;
    bool canUndo = false;
    bool canRedo = false;
    bool readOnlyOnDisk = false;
    bool treeShown = false;
    QString message;
    QStringList asked;
    QString status;
    QString enabledBefore;   // the enabled and checked actions, by name
    QString enabled;         // and after the command
    QString undone;       // the text after an Undo, when the case asks for one
    QString redone;       // and after a Redo then
    QByteArray saved;     // the file after a save, when the case saves
    QString dialog;       // what the case's dialog was filled with
};

// One command of the frame, as the operator gives it: the selection set
// first (places of the document's own text), then the action triggered.
struct CommandCase {
    const char* what;
    TextPlace anchor;
    TextPlace caret;
    const char* action;
    QList<int> answers;
    FindRequest find;          // mode -1: no find window
    TextPlace gotoPlace{-1, 0};
    bool undo = false;
    bool save = false;
    bool message = false;
    QString clipboard = QStringLiteral("clip\nboard");
};

// The first line of the long-line table's text: its UTF-8 makes the file
// read as UTF-8.
QString LongLineHead()
{
    return QString::fromUtf16(u"<root><!-- \u00e9 -->\r\n");
}

// The text of the long-line table: a line longer than the length shown in
// pieces, with the word "border" across the border of its first two pieces,
// tabs, an astral character, and elements to select, format and close.
QString LongLineDocument(qsizetype limit)
{
    QString line = QStringLiteral("\t<long a=\"1\">");
    while (line.size() < kLinePieceChars - 4)
        line += QStringLiteral("y ");
    line.truncate(kLinePieceChars - 4);
    if (!line.endsWith(u' '))
        line[line.size() - 1] = u' ';
    line += QStringLiteral("border ");
    for (int i = 0; line.size() <= limit + 3000; ++i)
        line += QStringLiteral("<i n=\"%1\">item\tIt</i> ").arg(i);
    line += QStringLiteral("</long>");
    return LongLineHead() + line + QString::fromUtf16(u"\r\n\t<tail>\U0001F600 x</tail>\r\n</root>\r\n");
}

// Every command of the frame on a text shown in pieces and on the same text
// shown whole: the same text, selection, clipboard, questions, file and
// state of the frame's actions afterwards, and after an Undo and a Redo.
TEST_F(FrameTest, EveryCommandAlikeInPiecesAndShownWhole)
{
    LoadDefinedExtensions(DefinedExtensions(), settings);
    const qsizetype limit = TChildEditForm(nullptr).LongLineLimit();
    const QString text = LongLineDocument(limit);
    ASSERT_GT(LongestLine(text).length, limit);
    ASSERT_EQ(text.mid(LongLineHead().size() + kLinePieceChars - 4, 6), QStringLiteral("border"));
    const int border = int(kLinePieceChars - 4);   // column of "border" on line 1
    FindRequest none;
    none.mode = -1;
    const auto find = [](int mode, const char* what, bool wholeText, bool forward, bool caseSensitive,
                         bool wholeWords, const char* replace = "", bool prompt = false) {
        FindRequest r;
        r.mode = mode;
        r.findText = QString::fromLatin1(what);
        r.replaceText = QString::fromLatin1(replace);
        r.wholeText = wholeText;
        r.forward = forward;
        r.caseSensitive = caseSensitive;
        r.wholeWords = wholeWords;
        r.prompt = prompt;
        return r;
    };
    const CommandCase cases[] = {
        {"copy across the border", {1, border - 3}, {1, border + 9}, "actEditCopy", {}, none},
        {"cut across the border, saved", {1, border + 9}, {1, border - 3}, "actEditCut", {}, none, {-1, 0}, true, true},
        {"delete over two lines", {0, 3}, {1, border + 2}, "actEditDelete", {}, none, {-1, 0}, true},
        {"paste at the border", {1, border + 4}, {1, border + 4}, "actEditPaste", {}, none, {-1, 0}, true, true},
        {"paste over a selection", {1, 20}, {1, 2000}, "actEditPaste", {}, none, {-1, 0}, true},
        {"select all", {1, 5}, {1, 5}, "actEditSelectAll", {}, none},
        {"close the open tag", {1, 13}, {1, 13}, "actXMLCloseTag", {}, none, {-1, 0}, true},
        {"select the current tag", {1, border + 40}, {1, border + 40}, "actXMLSelectCurrentTag", {}, none},
        {"select the tag after the astral character", {2, 10}, {2, 10}, "actXMLSelectCurrentTag", {}, none},
        {"check well-form", {0, 0}, {0, 0}, "actXMLCheckWellForm", {}, none, {-1, 0}, false, false, true},
        {"prety format", {1, 5}, {1, 5}, "actXMLPretyFormat", {}, none, {-1, 0}, true, true},
        {"normalize data", {1, 5}, {1, 5}, "actXMLNormalizeData", {}, none, {-1, 0}, true},
        {"increase indent", {0, 2}, {2, 3}, "actFormatIncreaseIndent", {}, none, {-1, 0}, true},
        {"increase indent by tab, caret at the start", {2, 0}, {1, border}, "actFormatIncreaseIndentByTab", {},
         none, {-1, 0}, true},
        {"decrease indent", {1, 0}, {3, 0}, "actFormatDecreaseIndent", {}, none, {-1, 0}, true, true},
        {"decrease indent by tab", {1, 2}, {2, 4}, "actFormatDecreaseIndentByTab", {}, none, {-1, 0}, true},
        {"tabs to spaces", {1, border}, {1, border}, "actFormatTabsToSpaces", {}, none, {-1, 0}, true},
        {"find across the border", {0, 0}, {0, 0}, "actSearchFind", {}, find(0, "border", true, true, false, true)},
        {"find backwards, case ignored", {1, 5000}, {1, 5000}, "actSearchFind", {},
         find(0, "IT", false, false, false, true)},
        {"find downwards from the caret", {1, border + 2}, {1, border + 2}, "actSearchFind", {},
         find(0, "der", false, true, true, false)},
        {"find what is not there", {0, 0}, {0, 0}, "actSearchFind", {}, find(0, "absent", true, true, false, false)},
        {"replace all", {0, 0}, {0, 0}, "actSearchReplace", {}, find(1, "n=\"1", true, true, false, false, "n=\"one"),
         {-1, 0}, true, true},
        {"replace across the border", {1, 900}, {1, 900}, "actSearchReplace", {},
         find(1, "order <i", false, true, true, false, "ORDER <I"), {-1, 0}, true},
        {"replace with questions: no, yes, all", {1, 990}, {1, 990}, "actSearchReplace", {mrNo, mrYes, mrAll},
         find(1, "=\"2", false, true, true, false, "=\"two", true), {-1, 0}, true},
        {"replace upwards with questions: yes, cancel", {1, 3000}, {1, 3000}, "actSearchReplace", {mrYes, mrCancel},
         find(1, "item", false, false, false, true, "x", true), {-1, 0}, true},
        {"go to a column far along the line", {1, border + 7}, {1, border + 7}, "actSearchGotoLine", {}, none,
         {1, 1500}},
        {"go to the line after the long one", {2, 9}, {2, 9}, "actSearchGotoLine", {}, none, {2, 9}},
        {"tree view", {0, 0}, {0, 0}, "actXMLDOMView", {}, none},
        {"read only", {0, 0}, {0, 0}, "actEditReadOnly", {}, none},
    };
    const QStringList actionNames = {
        "actEditUndo", "actEditRedo", "actEditUndoAll", "actEditClearUndo", "actEditCut", "actEditCopy",
        "actEditPaste", "actEditDelete", "actEditSelectAll", "actEditReadOnly", "actSearchFind", "actSearchReplace",
        "actSearchGotoLine", "actXMLCloseTag", "actXMLSelectCurrentTag", "actXMLCheckWellForm", "actXMLPretyFormat",
        "actXMLNormalizeData", "actFormatIncreaseIndent", "actFormatDecreaseIndent", "actFormatTabsToSpaces",
        "actFormatWordWrap", "actXMLTextView", "actXMLDOMView"};
    for (const CommandCase& c : cases) {
        SCOPED_TRACE(c.what);
        Outcome out[2];
        for (int whole = 0; whole < 2; ++whole) {
            SCOPED_TRACE(whole ? "shown whole" : "shown in pieces");
            const QString path = Write(whole ? QStringLiteral("whole.xml") : QStringLiteral("pieces.xml"),
                                       text.toUtf8());
            ASSERT_TRUE(frame->OpenFile(path, false));
            TChildEditForm* doc = frame->ActiveDocument();
            if (whole)
                doc->SetLongLineLimit(std::numeric_limits<qsizetype>::max());
            ASSERT_EQ(doc->ShownInPieces(), whole == 0);
            ASSERT_EQ(doc->EditorText(), text);
            doc->SelectPlaces(c.anchor, c.caret);
            frame->RunSearch(FindRequest{});   // no search of an earlier case goes on
            frame->RefreshActiveDocument();
            QApplication::clipboard()->setText(c.clipboard);
            asked.clear();
            answers = c.answers;
            Outcome& o = out[whole];
            for (const QString& name : actionNames) {
                QAction* a = frame->Action(name);
                o.enabledBefore += name + (a->isEnabled() ? u'+' : u'-') + (a->isChecked() ? u'x' : u' ');
            }
            if (c.find.mode >= 0) {
                QTimer::singleShot(0, [&o, r = c.find] {
                    auto* dlg = qobject_cast<TFindReplaceForm*>(QApplication::activeModalWidget());
                    ASSERT_NE(dlg, nullptr);
                    o.dialog = dlg->Request().findText;
                    dlg->SetRequest(r);
                    dlg->SetMode(r.mode);
                    dlg->accept();
                });
            }
            if (c.gotoPlace.line >= 0) {
                QTimer::singleShot(0, [&o, to = c.gotoPlace] {
                    auto* dlg = qobject_cast<TGotoForm*>(QApplication::activeModalWidget());
                    ASSERT_NE(dlg, nullptr);
                    o.dialog = QStringLiteral("%1:%2").arg(dlg->Line()).arg(dlg->Column());
                    dlg->SetPosition(to.line + 1, int(to.column));
                    dlg->accept();
                });
            }
            frame->Action(QString::fromLatin1(c.action))->trigger();
            o.text = doc->EditorText();
            o.anchor = doc->AnchorPlace();
            o.caret = doc->CaretPlace();
            o.clipboard = QApplication::clipboard()->text();
            o.modified = doc->IsModified();
            o.canUndo = doc->CanUndo();
            o.canRedo = doc->CanRedo();
            o.readOnlyOnDisk = doc->IsReadOnlyOnDisk();
            o.treeShown = doc->TreePageShown();
            o.message = c.message ? doc->MessageText() : QString();
            o.asked = asked;
            o.status = frame->StatusText(1) + u' ' + frame->StatusText(2);
            for (const QString& name : actionNames) {
                QAction* a = frame->Action(name);
                o.enabled += name + (a->isEnabled() ? u'+' : u'-') + (a->isChecked() ? u'x' : u' ');
            }
            if (c.save) {
                frame->Action(QStringLiteral("actFileSave"))->trigger();
                o.saved = Read(path);
                EXPECT_FALSE(doc->IsModified());
            }
            if (c.undo) {
                ASSERT_TRUE(Enabled("actEditUndo"));
                frame->Action(QStringLiteral("actEditUndo"))->trigger();
                o.undone = doc->EditorText();
                EXPECT_TRUE(Enabled("actEditRedo"));
                frame->Action(QStringLiteral("actEditRedo"))->trigger();
                o.redone = doc->EditorText();
            }
            if (doc->IsReadOnlyOnDisk())
                frame->Action(QStringLiteral("actEditReadOnly"))->trigger();
            EXPECT_FALSE(doc->IsReadOnlyOnDisk());
            doc->SetModified(false);
            frame->Action(QStringLiteral("actFileClose"))->trigger();
            Settle();
            ASSERT_EQ(frame->DocumentCount(), 0);
        }
        EXPECT_EQ(out[0].text, out[1].text);
        EXPECT_EQ(out[0].anchor.line, out[1].anchor.line);
        EXPECT_EQ(out[0].anchor.column, out[1].anchor.column);
        EXPECT_EQ(out[0].caret.line, out[1].caret.line);
        EXPECT_EQ(out[0].caret.column, out[1].caret.column);
        EXPECT_EQ(out[0].clipboard, out[1].clipboard);
        EXPECT_EQ(out[0].modified, out[1].modified);
        EXPECT_EQ(out[0].canUndo, out[1].canUndo);
        EXPECT_EQ(out[0].canRedo, out[1].canRedo);
        EXPECT_EQ(out[0].readOnlyOnDisk, out[1].readOnlyOnDisk);
        EXPECT_EQ(out[0].treeShown, out[1].treeShown);
        EXPECT_EQ(out[0].message, out[1].message);
        EXPECT_EQ(out[0].asked, out[1].asked);
        EXPECT_EQ(out[0].status, out[1].status);
        EXPECT_EQ(out[0].enabledBefore, out[1].enabledBefore);
        EXPECT_EQ(out[0].enabled, out[1].enabled);
        EXPECT_EQ(out[0].undone, out[1].undone);
        EXPECT_EQ(out[0].redone, out[1].redone);
        EXPECT_EQ(out[0].saved, out[1].saved);
        EXPECT_EQ(out[0].dialog, out[1].dialog);
        if (c.undo) {
            EXPECT_EQ(out[0].undone, text);
            EXPECT_EQ(out[0].redone, out[0].text);
        }
    }
}

// A document of the frame with the text, shown in pieces (every line
// longer than a few characters) or whole.
TChildEditForm* DocumentShowing(TMainXmlEditForm& frame, const QString& text, bool inPieces)
{
    TChildEditForm* doc = frame.NewDocument();
    doc->SetLongLineLimit(inPieces ? 3 : std::numeric_limits<qsizetype>::max());
    doc->SetEditorText(text);
    frame.RefreshActiveDocument();
    return doc;
}

void Type(TChildEditForm* doc, int key, const QString& text = QString())
{
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QCoreApplication::sendEvent(doc->Editor(), &press);
}

// A key with modifiers, as the control gets it.
void Press(TChildEditForm* doc, int key, Qt::KeyboardModifiers modifiers)
{
    QKeyEvent press(QEvent::KeyPress, key, modifiers, QString());
    QCoreApplication::sendEvent(doc->Editor(), &press);
}

// Text an input method commits, as characters beyond U+FFFF are typed.
void Commit(TChildEditForm* doc, const QString& text)
{
    QInputMethodEvent commit;
    commit.setCommitString(text);
    QCoreApplication::sendEvent(doc->Editor(), &commit);
}

// What an input method sends while it composes: the text being composed
// (empty when the composition ends) and the text it commits.
void Compose(TChildEditForm* doc, const QString& preedit, const QString& commit = QString())
{
    QInputMethodEvent event(preedit, {});
    if (!commit.isEmpty())
        event.setCommitString(commit);
    QCoreApplication::sendEvent(doc->Editor(), &event);
}

// What an input method sends, posted one event at a time and delivered by
// the event loop, as a real input method's events come: whatever the
// document queued meanwhile runs between them.
void ComposeByLoop(TChildEditForm* doc, const QString& preedit, const QString& commit = QString())
{
    // The text being composed underlined, its cursor at its end.
    QList<QInputMethodEvent::Attribute> attributes;
    if (!preedit.isEmpty()) {
        QTextCharFormat underlined;
        underlined.setFontUnderline(true);
        attributes.append({QInputMethodEvent::TextFormat, 0, int(preedit.size()), underlined});
        attributes.append({QInputMethodEvent::Cursor, int(preedit.size()), 1, QVariant()});
    }
    auto* event = new QInputMethodEvent(preedit, attributes);
    if (!commit.isEmpty())
        event->setCommitString(commit);
    QCoreApplication::postEvent(doc->Editor(), event);
    // The event, and what it queued in turn.
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}

// Text dropped by the mouse where the caret stands, from outside the
// control.
void DropAtCaret(TChildEditForm* doc, const QString& text)
{
    QsciScintilla* ed = doc->Editor();
    const long pos = ed->SendScintilla(QsciScintilla::SCI_GETCURRENTPOS);
    const QPoint at(int(ed->SendScintilla(QsciScintilla::SCI_POINTXFROMPOSITION, 0UL, pos)),
                    int(ed->SendScintilla(QsciScintilla::SCI_POINTYFROMPOSITION, 0UL, pos)) + 2);
    QMimeData data;
    data.setText(text);
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(ed->viewport(), &enter);
    QDragMoveEvent move(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(ed->viewport(), &move);
    QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(ed->viewport(), &drop);
}

// What keys and commands the control carries out on a text shown whole
// give: the notices of each change to whoever listens to the control, the
// texts the document had, and the texts and carets Undo to the end and Redo
// to the end give. Typed as the operator types (the document holds the
// control's notices back while the control makes the change) or while an
// assistive technology listens (the control gives them as it goes).
struct TypedNotice {
    int position, type, length, linesAdded;
    QByteArray text;
};
struct UndoneText {
    QString text;
    int line, index;
    bool operator==(const UndoneText&) const = default;
    friend void PrintTo(const UndoneText& u, std::ostream* os)
    {
        *os << u.line << ':' << u.index << ' ' << ::testing::PrintToString(u.text.toStdString());
    }
};
struct TypedShownWhole {
    std::vector<TypedNotice> notices;
    int changes = 0;
    QString text;
    std::vector<QString> had;
    std::vector<UndoneText> undone, redone;
};

TypedShownWhole TypeKeysShownWhole(TMainXmlEditForm& frame, bool listening)
{
    TChildEditForm* doc = frame.NewDocument();
    frame.show();
    doc->SetEditorText(QString::fromUtf16(u"<r>\r\n  <t>Температура 23,5 °C</t>\r\n</r>\r\n"));
    doc->Editor()->setFocus();
    TypedShownWhole typed;
    typed.had.push_back(doc->EditorText());
    const int kinds = QsciScintilla::SC_MOD_INSERTTEXT | QsciScintilla::SC_MOD_DELETETEXT
                      | QsciScintilla::SC_PERFORMED_USER | QsciScintilla::SC_PERFORMED_UNDO
                      | QsciScintilla::SC_PERFORMED_REDO;
    const QMetaObject::Connection modified = QObject::connect(doc->Editor(), &QsciScintilla::SCN_MODIFIED, doc,
                     [&](int position, int type, const char* text, int length, int linesAdded, int, int, int, int,
                         int) {
                         if (type & (QsciScintilla::SC_MOD_INSERTTEXT | QsciScintilla::SC_MOD_DELETETEXT))
                             typed.notices.push_back({position, type & kinds, length, linesAdded,
                                                      text ? QByteArray(text, length) : QByteArray()});
                     });
    const QMetaObject::Connection changed =
        QObject::connect(doc->Editor(), &QsciScintilla::textChanged, doc, [&] { ++typed.changes; });
    if (listening)
        QAccessible::setActive(true);
    const auto had = [&] {
        if (doc->EditorText() != typed.had.back())
            typed.had.push_back(doc->EditorText());
    };
    const auto type = [&](int key, const QString& text = QString()) {
        Type(doc, key, text);
        had();
    };
    doc->GotoPosition(2, 13);
    type(Qt::Key_X, QStringLiteral("x"));
    type(0x0416, QString::fromUtf16(u"Ж"));
    type(Qt::Key_Backspace);
    type(Qt::Key_Delete);
    doc->SelectPlaces({1, 6}, {1, 17});
    type(Qt::Key_Y, QStringLiteral("y"));
    type(Qt::Key_Return);
    type(Qt::Key_Backspace);
    doc->GotoPosition(3, 1);
    type(Qt::Key_Backspace);
    type(Qt::Key_Backspace);
    doc->GotoPosition(1, 0);
    Press(doc, Qt::Key_Delete, Qt::ControlModifier);
    had();
    // A run of keys typed in a row, one taken back, and the control's
    // command that duplicates the line.
    doc->GotoPosition(3, 0);
    type(Qt::Key_A, QStringLiteral("a"));
    type(Qt::Key_B, QStringLiteral("b"));
    type(0x0446, QString::fromUtf16(u"ц"));
    type(Qt::Key_Backspace);
    Press(doc, Qt::Key_D, Qt::ControlModifier);
    had();
    // A paste over a selection of two lines, the menu's Undo and Redo and
    // the control's keys for them; a step of two edits (lines transposed)
    // undone and done again.
    const auto command = [&](const char* action) {
        frame.Action(QString::fromLatin1(action))->trigger();
        had();
    };
    doc->GotoPosition(3, 1);
    Press(doc, Qt::Key_T, Qt::ControlModifier);
    had();
    command("actEditUndo");
    command("actEditRedo");
    QApplication::clipboard()->setText(QString::fromUtf16(u"<п>Влажность 81 %</п>\r\n"));
    doc->SelectPlaces({1, 4}, {2, 2});
    command("actEditPaste");
    command("actEditUndo");
    command("actEditRedo");
    // The control's own paste and cut keys.
    doc->SelectPlaces({1, 2}, {1, 2});
    Press(doc, Qt::Key_V, Qt::ControlModifier);
    had();
    doc->SelectPlaces({1, 2}, {1, 6});
    Press(doc, Qt::Key_X, Qt::ControlModifier);
    had();
    // A composition: what it shows meanwhile is no text the document had.
    doc->SelectPlaces({2, 1}, {2, 3});
    Compose(doc, QStringLiteral("a"));
    Compose(doc, QStringLiteral("ab"));
    Compose(doc, QString(), QString::fromUtf16(u"жук"));
    had();
    Press(doc, Qt::Key_Z, Qt::ControlModifier);
    had();
    Press(doc, Qt::Key_Y, Qt::ControlModifier);
    had();
    // A start tag closed by ">", and one over a selection.
    doc->GotoPosition(1, 0);
    type(Qt::Key_Less, QStringLiteral("<"));
    type(0x0431, QString::fromUtf16(u"б"));
    type(Qt::Key_Greater, QStringLiteral(">"));
    doc->SelectPlaces({1, 6}, {1, 9});
    type(Qt::Key_Greater, QStringLiteral(">"));
    // Text an input method commits, beyond U+FFFF too, at the caret and in
    // place of a selection, and text dropped where the caret stands.
    Commit(doc, QString::fromUtf16(u"ё\U0001F600"));
    had();
    doc->SelectPlaces({0, 1}, {0, 2});
    Commit(doc, QString::fromUtf16(u"щ"));
    had();
    Press(doc, Qt::Key_Z, Qt::ControlModifier);
    had();
    doc->GotoPosition(3, 2);
    DropAtCaret(doc, QString::fromUtf16(u"<к>15 °C</к>\r\n"));
    had();
    command("actEditUndo");
    command("actEditRedo");
    if (listening)
        QAccessible::setActive(false);
    typed.text = doc->EditorText();
    QObject::disconnect(modified);
    QObject::disconnect(changed);
    const auto shown = [&] {
        int line = 0, index = 0;
        doc->Editor()->getCursorPosition(&line, &index);
        return UndoneText{doc->EditorText(), line, index};
    };
    while (doc->CanUndo()) {
        doc->Undo();
        typed.undone.push_back(shown());
    }
    while (doc->CanRedo()) {
        doc->Redo();
        typed.redone.push_back(shown());
    }
    doc->SetModified(false);
    doc->close();
    return typed;
}

// Held back, then given at once.
std::pair<TypedShownWhole, TypedShownWhole> TypeKeysShownWholeBothWays(TMainXmlEditForm& frame)
{
    TypedShownWhole held = TypeKeysShownWhole(frame, false);
    return {std::move(held), TypeKeysShownWhole(frame, true)};
}

// Keys the control types into a text shown whole give whoever listens to
// the control the same notices of each change (where, what, how many
// lines, and that the text changed) whether the document holds them back
// while the control types or the control gives them as it types (as it
// does while an assistive technology listens).
TEST_F(FrameTest, TypedKeysGiveTheSameNoticesHeldBackOrNot)
{
    if (QAccessible::isActive())
        GTEST_SKIP() << "an assistive technology listens already; run without one";
    const auto [held, given] = TypeKeysShownWholeBothWays(*frame);
    EXPECT_EQ(held.text, given.text);
    EXPECT_EQ(held.text, QString::fromUtf16(u"<б></б>r>\r\nabлажн>ё\U0001F600ь 81 %</п>\r\n<ж<к>15 °C</к>\r\n"
                                            u"укп>Влажность 81 %</п>\r\n<t>Тy3,5 °C</t>\r\nab</r>\r\n"))
        << held.text.toStdString();
    EXPECT_FALSE(held.notices.empty());
    EXPECT_EQ(held.changes, given.changes);
    ASSERT_EQ(held.notices.size(), given.notices.size());
    for (std::size_t i = 0; i < held.notices.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(held.notices[i].position, given.notices[i].position);
        EXPECT_EQ(held.notices[i].type, given.notices[i].type);
        EXPECT_EQ(held.notices[i].length, given.notices[i].length);
        EXPECT_EQ(held.notices[i].linesAdded, given.notices[i].linesAdded);
        EXPECT_EQ(held.notices[i].text, given.notices[i].text);
    }
}

// The document's history gets the same edits from keys whose notices it
// held back as from notices given at once: Undo to the end and Redo to the
// end give the same texts and carets, each a text the document had, back
// to the one loaded and forth to the one typed.
TEST_F(FrameTest, TypedKeysHeldBackUndoToTheTextsTheDocumentHad)
{
    if (QAccessible::isActive())
        GTEST_SKIP() << "an assistive technology listens already; run without one";
    const auto [held, given] = TypeKeysShownWholeBothWays(*frame);
    ASSERT_EQ(held.had, given.had);
    ASSERT_FALSE(held.undone.empty());
    EXPECT_EQ(held.undone, given.undone);
    EXPECT_EQ(held.redone, given.redone);
    // Each Undo goes back to an earlier text the document had.
    std::size_t at = held.had.size() - 1;
    for (const UndoneText& u : held.undone) {
        SCOPED_TRACE(u.text.toStdString());
        std::size_t back = at;
        while (back > 0 && held.had[back - 1] != u.text)
            --back;
        ASSERT_GT(back, 0u) << "a text the document never had before";
        at = back - 1;
    }
    EXPECT_EQ(at, 0u);
    EXPECT_EQ(held.undone.back().text, held.had.front());
    ASSERT_FALSE(held.redone.empty());
    EXPECT_EQ(held.redone.back().text, held.had.back());
}

// Find and Replace give one answer in both views: case ignored in every
// script, words bordered by punctuation of any script, and upwards a hit
// that ends where the one just replaced began.
TEST_F(FrameTest, FindAndReplaceAnswerAlikeInEveryScript)
{
    const auto request = [](int mode, const QString& what, const QString& with, bool forward, bool wholeWords) {
        FindRequest r;
        r.mode = mode;
        r.findText = what;
        r.replaceText = with;
        r.wholeText = false;
        r.forward = forward;
        r.caseSensitive = false;
        r.wholeWords = wholeWords;
        r.prompt = false;
        return r;
    };
    const struct {
        const char* what;
        QString text;
        TextPlace caret;
        FindRequest find;
        QString result;     // the text afterwards
        QString selected;   // and what is selected
    } cases[] = {
        {"Cyrillic in the other case", QString::fromUtf16(u"Привет мир"), {0, 0},
         request(0, QString::fromUtf16(u"ПРИВЕТ"), {}, true, false), QString::fromUtf16(u"Привет мир"),
         QString::fromUtf16(u"Привет")},
        {"Latin beyond ASCII in the other case", QString::fromUtf16(u"un café noir"), {0, 0},
         request(0, QStringLiteral("CAF\u00C9"), {}, true, false), QString::fromUtf16(u"un café noir"),
         QString::fromUtf16(u"café")},
        {"a word in guillemets", QString::fromUtf16(u"wordy «word»"), {0, 0}, request(0, QStringLiteral("word"), {}, true, true),
         QString::fromUtf16(u"wordy «word»"), QStringLiteral("word")},
        {"Cyrillic replaced, case ignored", QString::fromUtf16(u"Привет ПРИВЕТ привет"), {0, 0},
         request(1, QString::fromUtf16(u"привет"), QString::fromUtf16(u"мир"), true, false),
         QString::fromUtf16(u"мир мир мир"), QString::fromUtf16(u"мир")},
        {"upwards, hits that touch", QStringLiteral("<e/><e/><e/>"), {0, 12},
         request(1, QStringLiteral("<e/>"), QStringLiteral("<f/>"), false, false), QStringLiteral("<f/><f/><f/>"),
         QStringLiteral("<f/>")},
        {"upwards, one character", QStringLiteral("xssy"), {0, 4}, request(1, QStringLiteral("s"), QStringLiteral("t"), false, false),
         QStringLiteral("xtty"), QStringLiteral("t")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (const bool inPieces : {false, true}) {
            SCOPED_TRACE(inPieces ? "shown in pieces" : "shown whole");
            TChildEditForm* doc = DocumentShowing(*frame, c.text, inPieces);
            ASSERT_EQ(doc->ShownInPieces(), inPieces);
            doc->SelectPlaces(c.caret, c.caret);
            asked.clear();
            frame->RunSearch(c.find);
            EXPECT_TRUE(asked.isEmpty()) << asked.join(u'|').toStdString();
            EXPECT_EQ(doc->EditorText(), c.result);
            EXPECT_EQ(doc->SelectedText(), c.selected);
            if (c.find.mode == 1) {   // one step
                doc->Undo();
                EXPECT_EQ(doc->EditorText(), c.text);
            }
            doc->SetModified(false);
            frame->Action(QStringLiteral("actFileClose"))->trigger();
            Settle();
        }
    }
}

// Close XML Tag and the ">" typed after a start tag find the tag wherever
// the caret stands after characters beyond U+FFFF or a NUL; over a
// selection made left to right the caret stands before what was put in, and
// one Undo takes it away.
TEST_F(FrameTest, CloseTagFindsTheTagAfterAnyCharacter)
{
    const struct {
        const char* what;
        QString text;
        TextPlace anchor, caret;
        bool typed;         // ">" typed, else Close XML Tag
        QString result;
        TextPlace after;    // the caret afterwards
    } cases[] = {
        {"after a character beyond U+FFFF", QString::fromUtf16(u"<r>\U0001F600<b>"), {0, 8}, {0, 8}, false,
         QString::fromUtf16(u"<r>\U0001F600<b></b>"), {0, 8}},
        {"after three of them", QString::fromUtf16(u"<r>\U0001F600\U0001F600\U0001F600<b>"), {0, 12}, {0, 12}, false,
         QString::fromUtf16(u"<r>\U0001F600\U0001F600\U0001F600<b></b>"), {0, 12}},
        {"after a NUL", QString::fromUtf16(u"<r>x\0y<b>", 9), {0, 9}, {0, 9}, false,
         QString::fromUtf16(u"<r>x\0y<b></b>", 13), {0, 9}},
        {"over a selection made left to right", QString::fromUtf16(u"<a>\u0436\U0001F600z"), {0, 3}, {0, 7}, false,
         QStringLiteral("<a></a>"), {0, 3}},
        {"typed after a character beyond U+FFFF", QString::fromUtf16(u"<r>\U0001F600<b"), {0, 7}, {0, 7}, true,
         QString::fromUtf16(u"<r>\U0001F600<b></b>"), {0, 8}},
        {"typed after a NUL", QString::fromUtf16(u"<r>\0<b", 6), {0, 6}, {0, 6}, true,
         QString::fromUtf16(u"<r>\0<b></b>", 11), {0, 7}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (const bool inPieces : {false, true}) {
            SCOPED_TRACE(inPieces ? "shown in pieces" : "shown whole");
            TChildEditForm* doc = DocumentShowing(*frame, c.text, inPieces);
            doc->SelectPlaces(c.anchor, c.caret);
            frame->RefreshActiveDocument();
            if (c.typed)
                Type(doc, Qt::Key_Greater, QStringLiteral(">"));
            else
                frame->Action(QStringLiteral("actXMLCloseTag"))->trigger();
            EXPECT_EQ(doc->EditorText(), c.result);
            EXPECT_EQ(doc->CaretPlace(), c.after);
            EXPECT_EQ(doc->AnchorPlace(), c.after);
            frame->Action(QStringLiteral("actEditUndo"))->trigger();
            EXPECT_EQ(doc->EditorText(), c.text);
            EXPECT_FALSE(doc->IsModified());
            doc->SetModified(false);
            frame->Action(QStringLiteral("actFileClose"))->trigger();
            Settle();
        }
    }
}

// Read Only stops Undo and Redo in both views, and undoing every step back
// to the saved text leaves the document unmodified, whichever history the
// steps were kept in.
TEST_F(FrameTest, UndoKeepsReadOnlyAndTheSavedState)
{
    const QByteArray bytes = "<r>\r\n" + QByteArray(3000, 'a') + "\r\n</r>\r\n";
    for (const bool inPieces : {false, true}) {
        SCOPED_TRACE(inPieces ? "shown in pieces" : "shown whole");
        const QString path = Write(inPieces ? QStringLiteral("ro-pieces.xml") : QStringLiteral("ro-whole.xml"), bytes);
        ASSERT_TRUE(frame->OpenFile(path, false));
        TChildEditForm* doc = frame->ActiveDocument();
        doc->SetLongLineLimit(inPieces ? 1000 : std::numeric_limits<qsizetype>::max());
        ASSERT_EQ(doc->ShownInPieces(), inPieces);
        frame->show();
        doc->GotoPosition(2, 10);
        Type(doc, Qt::Key_Z, QStringLiteral("z"));
        ASSERT_TRUE(doc->IsModified());
        frame->RefreshActiveDocument();
        ASSERT_TRUE(Enabled("actEditUndo"));
        frame->Action(QStringLiteral("actEditReadOnly"))->trigger();
        ASSERT_TRUE(doc->IsReadOnly());
        frame->RefreshActiveDocument();
        EXPECT_FALSE(Enabled("actEditUndo"));
        doc->Undo();
        doc->UndoAll();
        EXPECT_TRUE(doc->EditorText().contains(u'z'));
        frame->Action(QStringLiteral("actEditReadOnly"))->trigger();
        ASSERT_FALSE(doc->IsReadOnly());

        // Saved, undone, done again: modified only away from the save.
        answers = {mrNo};
        ASSERT_TRUE(doc->SaveDocument());
        EXPECT_FALSE(doc->IsModified());
        doc->Undo();
        EXPECT_TRUE(doc->IsModified());
        doc->Redo();
        EXPECT_FALSE(doc->IsModified());
        doc->SetModified(false);
        frame->Action(QStringLiteral("actFileClose"))->trigger();
        Settle();
    }

    // A paste that makes a line too long shows the text in pieces, as a
    // step of the whole text; undone, the document is as saved.
    const QString path = Write(QStringLiteral("short.xml"), "<r>\r\n</r>\r\n");
    ASSERT_TRUE(frame->OpenFile(path, false));
    TChildEditForm* doc = frame->ActiveDocument();
    ASSERT_FALSE(doc->ShownInPieces());
    const QString longLine = QString::fromUtf16(u"\u0436").repeated(doc->LongLineLimit() + 5);
    QApplication::clipboard()->setText(longLine);
    doc->GotoPosition(1, 3);
    frame->RefreshActiveDocument();
    frame->Action(QStringLiteral("actEditPaste"))->trigger();
    EXPECT_TRUE(doc->ShownInPieces());
    EXPECT_EQ(doc->EditorText(), QStringLiteral("<r>") + longLine + QStringLiteral("\r\n</r>\r\n"));
    EXPECT_TRUE(doc->IsModified());
    frame->Action(QStringLiteral("actEditUndo"))->trigger();
    EXPECT_FALSE(doc->ShownInPieces());
    EXPECT_EQ(doc->EditorText(), QStringLiteral("<r>\r\n</r>\r\n"));
    EXPECT_FALSE(doc->IsModified());

    // A key that makes a line too long does the same.
    doc->SetEditorText(QStringLiteral("x").repeated(doc->LongLineLimit()) + QStringLiteral("\r\n"));
    doc->GotoPosition(1, 5);
    Commit(doc, QString::fromUtf16(u"\U0001F600"));
    EXPECT_TRUE(doc->ShownInPieces());
    EXPECT_EQ(doc->EditorText().mid(4, 4), QString::fromUtf16(u"x\U0001F600x"));
    EXPECT_EQ(doc->CaretPlace(), (TextPlace{0, 7}));
    frame->Action(QStringLiteral("actEditUndo"))->trigger();
    EXPECT_FALSE(doc->ShownInPieces());
    EXPECT_FALSE(doc->IsModified());

    // Text the control puts in by itself (a drop, the primary selection)
    // is shown in pieces once it is done, the caret where it was.
    doc->GotoPosition(1, 2);
    doc->Editor()->insert(longLine);
    QCoreApplication::processEvents();
    EXPECT_TRUE(doc->ShownInPieces());
    EXPECT_EQ(doc->EditorText(), QStringLiteral("xx") + longLine + QStringLiteral("x").repeated(doc->LongLineLimit() - 2)
                                     + QStringLiteral("\r\n"));
    EXPECT_EQ(doc->CaretPlace(), (TextPlace{0, 2}));
    EXPECT_TRUE(doc->IsModified());
    EXPECT_TRUE(doc->MessageShown());
    doc->SetModified(false);
}

// While the lines are not wrapped the control keeps the layouts of the
// lines in sight, whatever set the wrap mode last: the frame's settings on
// a new document and applied again, and Word Wrap turned on and off. With
// the control's own choice, only the caret line's layout, every drawing
// lays out every other line in sight again.
TEST_F(FrameTest, UnwrappedLinesKeepTheLayoutsInSight)
{
    TChildEditForm* doc = frame->NewDocument();
    const auto kept = [doc] { return doc->Editor()->SendScintilla(QsciScintilla::SCI_GETLAYOUTCACHE); };
    EXPECT_EQ(kept(), QsciScintilla::SC_CACHE_PAGE);
    frame->ApplySettingsToAll(false);
    EXPECT_EQ(kept(), QsciScintilla::SC_CACHE_PAGE);
    doc->SetWordWrap(true);
    ASSERT_TRUE(doc->WordWrap());
    doc->SetWordWrap(false);
    ASSERT_FALSE(doc->WordWrap());
    EXPECT_EQ(kept(), QsciScintilla::SC_CACHE_PAGE);
}

// A key typed far into a line shown in pieces repaints the caret's line of
// the view, not every line from the top of the view down to it: the
// caret's line is the tenth in sight, the caret near its start so that the
// view does not scroll.
TEST_F(FrameTest, AKeyInPiecesRepaintsOnlyItsLine)
{
    frame->show();
    const QString text = QString::fromUtf16(u"<t>") + QString::fromUtf16(u"Температура 23,5 °C; ").repeated(3000)
                         + QStringLiteral("</t>\r\n");
    struct PaintedRect : QObject {
        QRect painted;
        bool eventFilter(QObject*, QEvent* event) override
        {
            if (event->type() == QEvent::Paint)
                painted |= static_cast<QPaintEvent*>(event)->rect();
            return false;
        }
    };
    const struct {
        const char* what;
        int key;
        QString text;
    } keys[] = {{"a letter", Qt::Key_X, QStringLiteral("x")},
                {"Backspace", Qt::Key_Backspace, {}},
                {"Delete", Qt::Key_Delete, {}}};
    for (const auto& k : keys) {
        SCOPED_TRACE(k.what);
        TChildEditForm* doc = DocumentShowing(*frame, text, true);
        QsciScintilla* ed = doc->Editor();
        ed->setFocus();
        doc->GotoPosition(1, int(text.size() / 2));
        const long line = ed->SendScintilla(QsciScintilla::SCI_LINEFROMPOSITION,
                                            static_cast<unsigned long>(ed->SendScintilla(QsciScintilla::SCI_GETCURRENTPOS)));
        ASSERT_TRUE(doc->ShownInPieces());
        ASSERT_GT(line, 20);
        const long at = ed->SendScintilla(QsciScintilla::SCI_POSITIONRELATIVE,
                                          static_cast<unsigned long>(ed->SendScintilla(QsciScintilla::SCI_POSITIONFROMLINE,
                                                                                       static_cast<unsigned long>(line))),
                                          5L);
        ed->SendScintilla(QsciScintilla::SCI_SETEMPTYSELECTION, static_cast<unsigned long>(at));
        ed->SendScintilla(QsciScintilla::SCI_SETXOFFSET, 0UL);
        ed->SendScintilla(QsciScintilla::SCI_SETFIRSTVISIBLELINE, static_cast<unsigned long>(line - 9));
        QCoreApplication::processEvents();
        PaintedRect paints;
        ed->viewport()->installEventFilter(&paints);
        const QString before = doc->EditorText();
        Type(doc, k.key, k.text);
        QCoreApplication::processEvents();
        ed->viewport()->removeEventFilter(&paints);
        ASSERT_NE(doc->EditorText(), before);
        const int height = int(ed->SendScintilla(QsciScintilla::SCI_TEXTHEIGHT, static_cast<unsigned long>(line)));
        const int caretY = int(ed->SendScintilla(QsciScintilla::SCI_POINTYFROMPOSITION, 0UL,
                                                 ed->SendScintilla(QsciScintilla::SCI_GETCURRENTPOS)));
        ASSERT_EQ(ed->SendScintilla(QsciScintilla::SCI_GETFIRSTVISIBLELINE), line - 9);
        EXPECT_FALSE(paints.painted.isEmpty());
        EXPECT_GE(paints.painted.top(), caretY - 1) << "repainted from y " << paints.painted.top();
        EXPECT_LE(paints.painted.bottom(), caretY + height + 1) << "repainted down to y " << paints.painted.bottom();
        CloseUnsaved(doc);
    }
}

// Return typed into a line shown in pieces, and taken back by Ctrl+Z,
// keeps the number of the control's lines: the pieces further down stay on
// their lines with their text, so the control keeps their layouts (a line
// added above them would lay out again every piece in sight). The
// document's text is the text with the break, then the text as it was.
TEST_F(FrameTest, ReturnInPiecesKeepsThePiecesBelowOnTheirLines)
{
    frame->show();
    const QString line = QStringLiteral("<t>") + QString::fromUtf16(u"Температура 23,5 °C; ").repeated(3000)
                         + QStringLiteral("</t>");
    const QString text = QStringLiteral("<r>\r\n") + line + QStringLiteral("\r\n</r>\r\n");
    const struct {
        const char* what;
        qsizetype at;
    } places[] = {
        {"at the start of the long line", 5},
        {"inside a piece", 5 + 2 * kLinePieceChars + 300},
        {"at the end of the line before", 3},
    };
    for (const auto& p : places) {
        SCOPED_TRACE(p.what);
        TChildEditForm* doc = DocumentShowing(*frame, text, true);
        ASSERT_TRUE(doc->ShownInPieces());
        QsciScintilla* ed = doc->Editor();
        ed->setFocus();
        const TextPlace place = PlaceOfOffset(LineStarts(text), text, p.at);
        doc->GotoPosition(place.line + 1, int(place.column));
        QCoreApplication::processEvents();
        const int lines = ed->lines();
        // The caret's line and the two after it change; the rest stay.
        const int from = int(ed->SendScintilla(QsciScintilla::SCI_LINEFROMPOSITION,
                                               static_cast<unsigned long>(ed->SendScintilla(QsciScintilla::SCI_GETCURRENTPOS))))
                         + 3;
        QStringList below;
        for (int l = from; l < from + 20; ++l)
            below << ed->text(l);
        const auto belowNow = [&] {
            QStringList now;
            for (int l = from; l < from + 20; ++l)
                now << ed->text(l);
            return now;
        };
        Type(doc, Qt::Key_Return, QStringLiteral("\r"));
        EXPECT_EQ(doc->EditorText(), text.left(p.at) + QStringLiteral("\r\n") + text.mid(p.at));
        EXPECT_EQ(ed->lines(), lines);
        EXPECT_TRUE(belowNow() == below) << "the lines below moved";
        Press(doc, Qt::Key_Z, Qt::ControlModifier);
        EXPECT_EQ(doc->EditorText(), text);
        EXPECT_EQ(ed->lines(), lines);
        EXPECT_TRUE(belowNow() == below) << "the lines below moved after Ctrl+Z";
        EXPECT_FALSE(doc->IsModified());
        CloseUnsaved(doc);
    }
}

// A drop that makes a line too long shows the text in pieces with the
// history it had: each earlier key is undone in turn, the saved state among
// them unmodified, and done again up to the drop.
TEST_F(FrameTest, DropIntoALongLineKeepsTheHistory)
{
    TChildEditForm* doc = frame->NewDocument();
    frame->show();
    const QString start = QString::fromUtf16(u"<r>\r\n<a>6 сек</a>\r\n</r>\r\n");
    doc->SetEditorText(start);
    doc->Editor()->setFocus();
    doc->GotoPosition(2, 3);
    Type(doc, Qt::Key_A, QStringLiteral("q"));
    const QString saved = doc->EditorText();
    doc->SetModified(false);
    Commit(doc, QString::fromUtf16(u"\U0001F600"));
    const QString beforeDrop = doc->EditorText();
    ASSERT_EQ(beforeDrop, QString::fromUtf16(u"<r>\r\n<a>q\U0001F6006 сек</a>\r\n</r>\r\n"));

    // Dropped by the mouse where the caret stands: one step of the control.
    const QString dropped = QString::fromUtf16(u"ж").repeated(doc->LongLineLimit());
    DropAtCaret(doc, dropped);
    QCoreApplication::processEvents();
    const QString afterDrop = doc->EditorText();
    ASSERT_EQ(afterDrop.size(), beforeDrop.size() + dropped.size());
    ASSERT_TRUE(doc->ShownInPieces());
    EXPECT_TRUE(doc->IsModified());

    const QString states[] = {afterDrop, beforeDrop, saved, start};
    const bool modified[] = {true, true, false, true};
    for (std::size_t i = 1; i < std::size(states); ++i) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(doc->CanUndo());
        frame->Action(QStringLiteral("actEditUndo"))->trigger();
        EXPECT_EQ(doc->EditorText(), states[i]);
        EXPECT_EQ(doc->IsModified(), modified[i]);
    }
    EXPECT_FALSE(doc->CanUndo());
    for (std::size_t i = std::size(states) - 1; i-- > 0;) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(doc->CanRedo());
        frame->Action(QStringLiteral("actEditRedo"))->trigger();
        EXPECT_EQ(doc->EditorText(), states[i]);
        EXPECT_EQ(doc->IsModified(), modified[i]);
    }
    EXPECT_TRUE(doc->ShownInPieces());
    doc->SetModified(false);
}

// A second end of the session while the save question of the first is up
// does nothing: the answer decides, and Cancel keeps the edit.
TEST_F(FrameTest, ASecondSignalWaitsForTheAnswer)
{
    TChildEditForm* doc = frame->NewDocument();
    doc->Editor()->setText(QStringLiteral("edit"));
    ASSERT_TRUE(doc->IsModified());
    frame->show();
    std::optional<bool> second;
    SetMessageResponder([&](const XMessageRequest& r) {
        asked.append(r.text);
        if (!second)
            second = frame->CloseForSignal();
        return mrCancel;
    });
    EXPECT_FALSE(frame->CloseForSignal());
    ASSERT_TRUE(second.has_value());
    EXPECT_FALSE(*second);
    EXPECT_EQ(asked.size(), 1);
    EXPECT_TRUE(frame->isVisible());
    ASSERT_EQ(frame->DocumentCount(), 1);
    EXPECT_EQ(frame->ActiveDocument()->EditorText(), QStringLiteral("edit"));
    // Once the question is gone, a signal closes as before.
    SetMessageResponder([&](const XMessageRequest&) { return mrNo; });
    EXPECT_TRUE(frame->CloseForSignal());
}

// The control's own keys for lines, Tab and Shift+Tab over several lines
// and Insert Declaration edit the document's own lines in pieces as the
// control edits them shown whole: the same text, selection, clipboard and
// state, one step that Undo takes back; the line keys come before the
// frame's shortcuts (Ctrl+T and Ctrl+D are menu commands too) in both views.
TEST_F(FrameTest, LineKeysTabAndDeclarationAlikeInPieces)
{
    QString longLine = QStringLiteral("  <l>");
    while (longLine.size() < 2500)
        longLine += QString::fromUtf16(u"ж <i v=\"6 %\"/>\U0001F600 ");
    const QString lines[] = {QStringLiteral("<r>"), QStringLiteral("\t<a>x</a>"), longLine, QString(),
                             QString::fromUtf16(u"<b>6 сек</b>"), QStringLiteral("</r>")};
    const QString text = QStringList(std::begin(lines), std::end(lines)).join(QStringLiteral("\r\n"));
    const auto join = [](std::initializer_list<QString> parts) {
        return QStringList(parts).join(QStringLiteral("\r\n"));
    };
    const QString decl = QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n");
    enum Do { kKey, kDeclaration };
    struct Case {
        const char* name;
        TextPlace anchor, caret;
        Do what;
        int key;
        Qt::KeyboardModifiers modifiers;
        QString expected;
        QString clipboard;
    };
    const Qt::KeyboardModifiers ctrl = Qt::ControlModifier, shift = Qt::ShiftModifier;
    const Case cases[] = {
        {"Ctrl+D duplicates the caret's line", {1, 3}, {1, 3}, kKey, Qt::Key_D, ctrl,
         join({lines[0], lines[1], lines[1], lines[2], lines[3], lines[4], lines[5]}), QStringLiteral("clip")},
        {"Ctrl+D duplicates the selection", {4, 0}, {4, 3}, kKey, Qt::Key_D, ctrl,
         join({lines[0], lines[1], lines[2], lines[3], QStringLiteral("<b>") + lines[4], lines[5]}),
         QStringLiteral("clip")},
        {"Ctrl+L cuts the lines of the selection", {2, 2000}, {1, 2}, kKey, Qt::Key_L, ctrl,
         join({lines[0], lines[3], lines[4], lines[5]}), join({lines[1], lines[2], QString()})},
        {"Ctrl+T transposes the caret's line and the one above", {2, 1500}, {2, 1500}, kKey, Qt::Key_T, ctrl,
         join({lines[0], lines[2], lines[1], lines[3], lines[4], lines[5]}), QStringLiteral("clip")},
        {"Tab indents each line of the selection", {1, 1}, {4, 2}, kKey, Qt::Key_Tab, Qt::NoModifier,
         join({lines[0], QStringLiteral("\t\t<a>x</a>"), QStringLiteral("\t\t") + longLine.mid(2), lines[3],
               QStringLiteral("\t") + lines[4], lines[5]}),
         QStringLiteral("clip")},
        {"Shift+Tab unindents each line of the selection", {2, 5}, {1, 0}, kKey, Qt::Key_Backtab, shift,
         join({lines[0], QStringLiteral("<a>x</a>"), longLine.mid(2), lines[3], lines[4], lines[5]}),
         QStringLiteral("clip")},
        {"Insert Declaration", {2, 7}, {2, 9}, kDeclaration, 0, {}, decl + text, QStringLiteral("clip")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        struct Out {
            QString text, clipboard, status;
            TextPlace anchor, caret;
            bool modified = false, accepted = false;
        } out[2];
        for (const bool inPieces : {true, false}) {
            SCOPED_TRACE(inPieces ? "shown in pieces" : "shown whole");
            TChildEditForm* doc = DocumentShowing(*frame, text, inPieces);
            doc->Editor()->setIndentationsUseTabs(true);
            doc->Editor()->setIndentationWidth(0);
            doc->Editor()->setTabWidth(2);
            ASSERT_EQ(doc->ShownInPieces(), inPieces);
            doc->SelectPlaces(c.anchor, c.caret);
            QApplication::clipboard()->setText(QStringLiteral("clip"));
            Out& o = out[inPieces ? 0 : 1];
            if (c.what == kKey) {
                // The shortcut map asks the control first.
                QKeyEvent override(QEvent::ShortcutOverride, c.key, c.modifiers, QString());
                override.ignore();
                QCoreApplication::sendEvent(doc->Editor(), &override);
                o.accepted = override.isAccepted();
                Press(doc, c.key, c.modifiers);
            } else {
                doc->InsertDeclarationRequest(QStringLiteral("utf-8"));
            }
            o.text = doc->EditorText();
            o.clipboard = QApplication::clipboard()->text();
            o.anchor = doc->AnchorPlace();
            o.caret = doc->CaretPlace();
            o.modified = doc->IsModified();
            o.status = Status();
            EXPECT_EQ(o.text, c.expected);
            EXPECT_EQ(o.clipboard, c.clipboard);
            EXPECT_TRUE(o.modified);
            ExpectOneStep(doc, text, c.expected);
            doc->SetModified(false);
            frame->Action(QStringLiteral("actFileClose"))->trigger();
            Settle();
        }
        EXPECT_EQ(out[0].anchor, out[1].anchor);
        EXPECT_EQ(out[0].caret, out[1].caret);
        EXPECT_EQ(out[0].status, out[1].status);
        EXPECT_EQ(out[0].accepted, out[1].accepted);
    }
}

// Tab at a caret in a text shown in pieces puts in what the control puts in
// shown whole: within the line's blanks (at their end too) the line is
// indented; after them a tab, or with spaces as many as reach the next tab
// stop (counted over a tab and a pair of surrogates before the caret).
TEST_F(FrameTest, TabAtACaretAlikeInPieces)
{
    const QString line = QString::fromUtf16(u"  \t <a>\U0001F600b\tcd</a>");
    const QString text = QStringLiteral("<r>\r\n") + line + QStringLiteral("\r\n</r>");
    struct Case {
        const char* name;
        int column;
    };
    const Case cases[] = {
        {"at the start of the line", 0},
        {"within its blanks", 2},
        {"at the end of its blanks", 4},
        {"after the blanks", 5},
        {"after a pair of surrogates", 9},
        {"after a tab after the text", 11},
        {"two after that tab", 13},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const bool useTabs : {false, true}) {
            SCOPED_TRACE(useTabs ? "tabs" : "spaces");
            struct Out {
                QString text;
                TextPlace caret;
            } out[2];
            for (const bool inPieces : {true, false}) {
                SCOPED_TRACE(inPieces ? "shown in pieces" : "shown whole");
                TChildEditForm* doc = DocumentShowing(*frame, text, inPieces);
                doc->Editor()->setIndentationsUseTabs(useTabs);
                doc->Editor()->setIndentationWidth(0);
                doc->Editor()->setTabWidth(4);
                ASSERT_EQ(doc->ShownInPieces(), inPieces);
                doc->SelectPlaces({1, c.column}, {1, c.column});
                Type(doc, Qt::Key_Tab, QStringLiteral("\t"));
                Out& o = out[inPieces ? 0 : 1];
                o.text = doc->EditorText();
                o.caret = doc->CaretPlace();
                EXPECT_NE(o.text, text);
                ExpectOneStep(doc, text, o.text);
                CloseUnsaved(doc);
            }
            EXPECT_EQ(out[0].text, out[1].text);
            EXPECT_EQ(out[0].caret, out[1].caret);
        }
    }
}

// The control's keys that delete a word or the rest of a line, change the
// case of the selection, and typing over the text with overtype on (Insert)
// edit a text shown in pieces as the control edits it shown whole: the same
// text, selection and state, one step Undo takes back (none when nothing
// changes), found by the control's key map (a key bound anew follows) and
// before the frame's shortcuts (Shift+Ctrl+U is Decrease Indent too).
TEST_F(FrameTest, WordCaseAndOvertypeKeysAlikeInPieces)
{
    QString longLine = QStringLiteral("  <l>");
    while (longLine.size() < 2500)
        longLine += QString::fromUtf16(u"ж <i v=\"6 %\"/>\U0001F600 ");
    // Word classes: a letter with its combining mark, NUL a blank,
    // characters beyond U+FFFF and guillemets punctuation.
    const QString mixed = QString::fromUtf16(u"x\U0001F600\U0001F600же\u0301") + QChar(0) + QChar(0)
                          + QString::fromUtf16(u"y«»z");
    const QString lines[] = {QStringLiteral("<r>"), QString::fromUtf16(u"<B>6 сек Ёж</B>"), mixed, longLine,
                             QStringLiteral("</r>")};
    const QString text = QStringList(std::begin(lines), std::end(lines)).join(QStringLiteral("\r\n"));
    // The text with line l made into what.
    const auto with = [&lines](int l, const QString& what) {
        QStringList all(std::begin(lines), std::end(lines));
        all[l] = what;
        return all.join(QStringLiteral("\r\n"));
    };
    const Qt::KeyboardModifiers ctrl = Qt::ControlModifier, shiftCtrl = Qt::ControlModifier | Qt::ShiftModifier,
                                ctrlAlt = Qt::ControlModifier | Qt::AltModifier;
    struct Case {
        const char* name;
        TextPlace anchor, caret;
        int key;
        Qt::KeyboardModifiers modifiers;
        QString expected;
        TextPlace anchorAfter, caretAfter;
        bool overtype = false;
        QString typed = {};
        int boundTo = 0;   // a command of the control bound to the key first
    };
    const Case cases[] = {
        {"Ctrl+Backspace deletes the Cyrillic word before the caret", {1, 8}, {1, 8}, Qt::Key_Backspace, ctrl,
         with(1, QString::fromUtf16(u"<B>6  Ёж</B>")), {1, 5}, {1, 5}},
        {"Ctrl+Backspace keeps the anchor", {1, 1}, {1, 8}, Qt::Key_Backspace, ctrl,
         with(1, QString::fromUtf16(u"<B>6  Ёж</B>")), {1, 1}, {1, 5}},
        {"Ctrl+Backspace takes characters beyond U+FFFF as one class", {2, 5}, {2, 5}, Qt::Key_Backspace, ctrl,
         with(2, u'x' + mixed.mid(5)), {2, 1}, {2, 1}},
        {"Ctrl+Backspace at a line's start takes its line break", {2, 0}, {2, 0}, Qt::Key_Backspace, ctrl,
         QStringList({lines[0], lines[1] + lines[2], lines[3], lines[4]}).join(QStringLiteral("\r\n")), {1, 15},
         {1, 15}},
        {"Ctrl+Delete deletes the word and the blank after it", {1, 3}, {1, 3}, Qt::Key_Delete, ctrl,
         with(1, QString::fromUtf16(u"<B>сек Ёж</B>")), {1, 3}, {1, 3}},
        {"Ctrl+Delete gives up the selection", {1, 0}, {1, 3}, Qt::Key_Delete, ctrl,
         with(1, QString::fromUtf16(u"<B>сек Ёж</B>")), {1, 3}, {1, 3}},
        {"Ctrl+Delete takes a combining mark with its word and NUL as a blank", {2, 5}, {2, 5}, Qt::Key_Delete, ctrl,
         with(2, mixed.left(5) + mixed.mid(10)), {2, 5}, {2, 5}},
        {"Shift+Ctrl+Backspace deletes back to the line's start", {3, 5}, {3, 5}, Qt::Key_Backspace, shiftCtrl,
         with(3, longLine.mid(5)), {3, 0}, {3, 0}},
        {"Shift+Ctrl+Backspace keeps the anchor", {4, 2}, {3, 5}, Qt::Key_Backspace, shiftCtrl,
         with(3, longLine.mid(5)), {4, 2}, {3, 0}},
        {"Shift+Ctrl+Delete deletes to the line's end and gives up the selection", {4, 2}, {3, 5}, Qt::Key_Delete,
         shiftCtrl, with(3, longLine.left(5)), {3, 5}, {3, 5}},
        {"Ctrl+U lowercases Latin letters only", {1, 15}, {1, 0}, Qt::Key_U, ctrl,
         with(1, QString::fromUtf16(u"<b>6 сек Ёж</b>")), {1, 15}, {1, 0}},
        {"Shift+Ctrl+U uppercases Latin letters only", {2, 0}, {2, 14}, Qt::Key_U, shiftCtrl,
         with(2, QString::fromUtf16(u"X\U0001F600\U0001F600же\u0301") + QChar(0) + QChar(0) + QString::fromUtf16(u"Y«»Z")),
         {2, 0}, {2, 14}},
        {"Shift+Ctrl+U changing nothing is no step", {1, 0}, {1, 3}, Qt::Key_U, shiftCtrl, text, {1, 0}, {1, 3}},
        {"a key bound anew to lowercase", {1, 4}, {1, 0}, Qt::Key_W, ctrlAlt,
         with(1, QString::fromUtf16(u"<b>6 сек Ёж</B>")), {1, 4}, {1, 0}, false, {}, QsciCommand::SelectionLowerCase},
        {"a key bound anew to delete a word", {1, 8}, {1, 8}, Qt::Key_W, ctrlAlt,
         with(1, QString::fromUtf16(u"<B>6  Ёж</B>")), {1, 5}, {1, 5}, false, {}, QsciCommand::DeleteWordLeft},
        {"overtype replaces a character beyond U+FFFF", {2, 1}, {2, 1}, Qt::Key_Q, Qt::NoModifier,
         with(2, u'x' + QString(u'q') + mixed.mid(3)), {2, 2}, {2, 2}, true, QStringLiteral("q")},
        {"overtype replaces a combining mark alone", {2, 7}, {2, 7}, Qt::Key_Q, Qt::NoModifier,
         with(2, mixed.left(7) + u'q' + mixed.mid(8)), {2, 8}, {2, 8}, true, QStringLiteral("q")},
        {"overtype replaces a NUL", {2, 8}, {2, 8}, Qt::Key_Q, Qt::NoModifier,
         with(2, mixed.left(8) + u'q' + mixed.mid(9)), {2, 9}, {2, 9}, true, QStringLiteral("q")},
        {"overtype at a line's end adds", {1, 15}, {1, 15}, Qt::Key_Q, Qt::NoModifier, with(1, lines[1] + u'q'),
         {1, 16}, {1, 16}, true, QStringLiteral("q")},
        {"overtype with a selection replaces the selection only", {2, 0}, {2, 1}, Qt::Key_Q, Qt::NoModifier,
         with(2, u'q' + mixed.mid(1)), {2, 1}, {2, 1}, true, QStringLiteral("q")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        struct Out {
            QString status;
            bool accepted = false;
        } out[2];
        for (const bool inPieces : {true, false}) {
            SCOPED_TRACE(inPieces ? "shown in pieces" : "shown whole");
            TChildEditForm* doc = DocumentShowing(*frame, text, inPieces);
            ASSERT_EQ(doc->ShownInPieces(), inPieces);
            if (c.boundTo != 0)
                doc->Editor()->standardCommands()->find(QsciCommand::Command(c.boundTo))->setKey(c.key | int(c.modifiers));
            if (c.overtype)
                Press(doc, Qt::Key_Insert, Qt::NoModifier);
            doc->SelectPlaces(c.anchor, c.caret);
            Out& o = out[inPieces ? 0 : 1];
            if (c.typed.isEmpty()) {
                // The shortcut map asks the control first.
                QKeyEvent override(QEvent::ShortcutOverride, c.key, c.modifiers, QString());
                override.ignore();
                QCoreApplication::sendEvent(doc->Editor(), &override);
                o.accepted = override.isAccepted();
                EXPECT_TRUE(o.accepted);
                Press(doc, c.key, c.modifiers);
            } else {
                Type(doc, c.key, c.typed);
            }
            EXPECT_EQ(doc->EditorText(), c.expected);
            EXPECT_EQ(doc->AnchorPlace(), c.anchorAfter);
            EXPECT_EQ(doc->CaretPlace(), c.caretAfter);
            o.status = Status();
            const bool changed = c.expected != text;
            EXPECT_EQ(doc->IsModified(), changed);
            EXPECT_EQ(doc->CanUndo(), changed);
            if (changed)
                ExpectOneStep(doc, text, c.expected);
            doc->SetModified(false);
            frame->Action(QStringLiteral("actFileClose"))->trigger();
            Settle();
        }
        EXPECT_EQ(out[0].status, out[1].status);
    }
}

// Random documents with Cyrillic, characters beyond U+FFFF, NUL, tabs and
// every kind of line break, one line of them long enough for several
// pieces: each key and command, run on the text shown in pieces, on the
// same text shown whole and on one whose long line crosses the length
// shown in pieces back and forth (long pastes, deletions and replacements),
// leaves the same text, selection, state, status bar and saved file, and
// the same after Undo and Redo; keys typed in a row, Undo and Redo chains
// of any length and Undo All give the same steps in every view, and each
// text Undo or Redo gives is one the document had; what keys type is what
// the text gets. A document of its own for each round. The last rounds put
// surrogates without their partner into the documents and the pasted texts
// and save in UTF-16 and UTF-8: shown whole the control takes such a unit
// byte by byte, leaving bytes of no unit, so the views are not compared
// there; in each view every Undo gives a text the document had, the one
// just before an edit included, no step is lost, and a save writes the
// text.
class RandomDocumentsTest : public FrameTest, public ::testing::WithParamInterface<int> {};
constexpr int kPlainRounds = 20;

TEST_P(RandomDocumentsTest, EveryKeyAndCommandAlikeOnRandomDocuments)
{
    const int round = GetParam();
    const bool lone = round >= kPlainRounds;
    quint32 seed = 6901u + 104729u * quint32(round);
    const auto next = [&seed](quint32 n) {
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) % n;
    };
    QStringList atoms = {QStringLiteral("ab"), QString::fromUtf16(u"Жж"), QString::fromUtf16(u"\U0001F600"),
                         QString(QChar(0)), QStringLiteral("\t"), QStringLiteral("<i n=\"1\">"),
                         QStringLiteral("</i>"), QStringLiteral(" "), QString::fromUtf16(u"слово")};
    if (lone)
        atoms << QString(QChar(0xD800)) << QString(QChar(0xDFFF)) + u'z' << QString(QChar(0xDBFF)) + QChar(0xFFFD);
    const QString pasted = lone ? QString::fromUtf16(u"п") + QChar(0xDC01) + QStringLiteral("\tq\r\nz") + QChar(0xD801)
                                : QString::fromUtf16(u"п\tq\r\nz");
    const int encoding = lone && round % 2 ? encUtf16LE : encUtf8;
    const QStringList breaks = {QStringLiteral("\r\n"), QStringLiteral("\n"), QStringLiteral("\r")};
    const auto line = [&](int chars) {
        QString t;
        while (t.size() < chars)
            t += atoms[next(quint32(atoms.size()))];
        return t;
    };
    enum Op { kType, kBack, kDelete, kReturn, kTab, kCloseTag, kPaste, kCut, kFind, kReplaceUp, kLineKey, kBackTab,
              kDeclaration, kOvertype, kTypeRun, kDeleteRun, kPasteLong, kDeleteLong, kReplaceLong, kCompose, kDrop,
              kSave, kUndo, kRedo, kUndoAll, kOps };
    // The control's own keys for lines: duplicate, cut, transpose, delete
    // and copy; for deleting a word or the rest of a line either way; for
    // the case of the selection.
    const Qt::KeyboardModifiers ctrl = Qt::ControlModifier, shiftCtrl = Qt::ControlModifier | Qt::ShiftModifier;
    const std::pair<int, Qt::KeyboardModifiers> lineKeys[] = {
        {Qt::Key_D, ctrl},         {Qt::Key_L, ctrl},         {Qt::Key_T, ctrl},
        {Qt::Key_L, shiftCtrl},    {Qt::Key_T, shiftCtrl},    {Qt::Key_Backspace, ctrl},
        {Qt::Key_Delete, ctrl},    {Qt::Key_Backspace, shiftCtrl}, {Qt::Key_Delete, shiftCtrl},
        {Qt::Key_U, ctrl},         {Qt::Key_U, shiftCtrl}};
    const QString typedTexts[] = {QStringLiteral("q"), QString::fromUtf16(u"ж"), QString::fromUtf16(u"\U0001F600"),
                                  QStringLiteral(">")};
    struct Step {
        QString text, undone, redone, status, clipboard;
        TextPlace anchor, caret;
        bool modified = false, canUndo = false, canRedo = false;
        QStringList asked;
        QByteArray saved;
        // The selection after an Undo and a Redo of the step.
        TextPlace undoAnchor, undoCaret, redoAnchor, redoCaret;
    };
    // A long value with Cyrillic, pasted or put in by Replace.
    const QString longValue = QString::fromUtf16(u"ёж<v n=\"1 %\"/>").repeated(110);
    {
        const QString text = QStringLiteral("<r>") + breaks[next(3)] + line(int(next(60))) + breaks[next(3)]
                             + line(2500 + int(next(1500))) + breaks[next(3)] + line(int(next(40)))
                             + breaks[next(3)] + QStringLiteral("</r>");
        // The operations and their random numbers, the same for every view.
        struct Planned {
            int op;
            quint32 at, length, pick;
        };
        std::vector<Planned> plan;
        for (int i = 0; i < 40; ++i)
            plan.push_back({int(next(kOps)), next(1u << 20), next(4) == 0 ? next(40) : 0, next(1000)});
        std::vector<Step> steps[3];
        // Shown in pieces, shown whole, and crossing: the long line a long
        // value away from the length shown in pieces.
        for (const int view : {0, 1, 2}) {
            SCOPED_TRACE(view == 0 ? "shown in pieces" : view == 1 ? "shown whole" : "crossing");
            const bool inPieces = view == 0;
            TChildEditForm* doc = frame->NewDocument();
            doc->SetLongLineLimit(view == 0   ? 100
                                  : view == 1 ? std::numeric_limits<qsizetype>::max()
                                              : LongestLine(text).length + longValue.size() / 2);
            doc->SetEditorText(text);
            ASSERT_EQ(doc->ShownInPieces(), inPieces);
            frame->show();
            doc->Editor()->setFocus();
            // The texts the document had, from the one loaded on, up to
            // the one it has (at) and those Redo may give back after it.
            std::vector<QString> had{text};
            std::size_t at = 0;
            bool saved = false;
            const auto undone = [&](const QString& now) {
                std::size_t back = at + 1;
                while (back > 0 && had[back - 1] != now)
                    --back;
                if (back == 0)
                    return false;
                at = back - 1;
                return true;
            };
            // A text an edit gave: the document had it; what Redo could
            // give is gone.
            const auto edited = [&](const QString& now) {
                if (now != had[at]) {
                    had.resize(at + 1);
                    had.push_back(now);
                    ++at;
                }
            };
            const auto redone = [&](const QString& now) {
                for (std::size_t forth = at; forth < had.size(); ++forth) {
                    if (had[forth] == now) {
                        at = forth;
                        return true;
                    }
                }
                return false;
            };
            for (const Planned& p : plan) {
                const QString before = doc->EditorText();
                const std::vector<qsizetype> starts = LineStarts(before);
                // A place on a character's border (not inside a pair or CR
                // LF); one in three at the border of two pieces.
                const auto snap = [&](qsizetype o) {
                    o = std::clamp<qsizetype>(o, 0, before.size());
                    while (o > 0 && o < before.size()
                           && (before[o].isLowSurrogate() || (before[o] == u'\n' && before[o - 1] == u'\r')))
                        --o;
                    return o;
                };
                qsizetype a = snap(qsizetype(p.at % quint32(before.size() + 1)));
                if (p.pick % 3 == 0 && starts.size() > 2)
                    a = snap(starts[2] + kLinePieceChars * qsizetype(1 + p.pick % 2));
                // The long values go into the long line, or out of it.
                const bool isLong = p.op == kPasteLong || p.op == kDeleteLong || p.op == kReplaceLong;
                const qsizetype longLength = starts.size() > 3 ? LineTextEnd(starts, before, 2) - starts[2] : 0;
                if (isLong) {
                    // A deletion leaves the line long enough to be shown in
                    // pieces at the least length.
                    const qsizetype room = p.op == kDeleteLong ? longLength - longValue.size() - 1000 : longLength;
                    if (room < 0)
                        continue;
                    a = snap(starts[2] + qsizetype(p.at % quint32(room + 1)));
                }
                const qsizetype c = snap(a + (p.op == kDeleteLong ? longValue.size() : qsizetype(p.length)));
                Step st;
                QString expected;   // what a key makes of the text
                const auto [lo, hi] = std::minmax(a, c);
                doc->SelectPlaces(PlaceOfOffset(starts, before, a), PlaceOfOffset(starts, before, c));
                frame->RefreshActiveDocument();
                QApplication::clipboard()->setText(pasted);
                asked.clear();
                answers.clear();
                switch (p.op) {
                case kType: {
                    const QString typed = typedTexts[p.pick % 4];
                    if (typed.size() > 1)
                        Commit(doc, typed);
                    else
                        Type(doc, typed == QLatin1String(">") ? Qt::Key_Greater : Qt::Key_A, typed);
                    if (typed != QLatin1String(">") && !doc->Editor()->overwriteMode())
                        expected = before.left(lo) + typed + before.mid(hi);
                    break;
                }
                case kBack:
                case kDelete: {
                    Type(doc, p.op == kBack ? Qt::Key_Backspace : Qt::Key_Delete);
                    qsizetype from = lo, to = hi;
                    const auto pairAt = [&](qsizetype i) {
                        return i >= 0 && i + 1 < before.size()
                               && ((before[i] == u'\r' && before[i + 1] == u'\n')
                                   || (before[i].isHighSurrogate() && before[i + 1].isLowSurrogate()));
                    };
                    if (lo == hi && p.op == kBack && lo > 0)
                        from = lo - (pairAt(lo - 2) ? 2 : 1);
                    if (lo == hi && p.op == kDelete && hi < before.size())
                        to = hi + (pairAt(hi) ? 2 : 1);
                    // Within a line's indentation Backspace unindents it.
                    const TextPlace place = PlaceOfOffset(starts, before, lo);
                    const QString head = before.mid(starts[std::size_t(place.line)], place.column);
                    if (p.op == kDelete || lo != hi || head.isEmpty() || !head.trimmed().isEmpty())
                        expected = before.left(from) + before.mid(to);
                    break;
                }
                case kReturn:
                    Type(doc, Qt::Key_Return);
                    break;
                case kTab: {
                    // Within a line's indentation the line is indented.
                    // Over several lines it indents each of them.
                    const TextPlace place = PlaceOfOffset(starts, before, lo);
                    const QString head = before.mid(starts[std::size_t(place.line)], place.column);
                    Type(doc, Qt::Key_Tab, QStringLiteral("\t"));
                    if (!head.trimmed().isEmpty() && PlaceOfOffset(starts, before, hi).line == place.line)
                        expected = before.left(lo) + u'\t' + before.mid(hi);
                    break;
                }
                case kBackTab:
                    Press(doc, Qt::Key_Backtab, Qt::ShiftModifier);
                    break;
                case kOvertype:
                    // Insert turns overtype on or off for the keys after it.
                    Press(doc, Qt::Key_Insert, Qt::NoModifier);
                    break;
                case kLineKey: {
                    const auto& [key, modifiers] = lineKeys[p.pick % std::size(lineKeys)];
                    if (key == Qt::Key_L) {
                        // The text keeps a line long enough to be shown in pieces.
                        const int first = PlaceOfOffset(starts, before, lo).line;
                        const std::size_t last = std::size_t(PlaceOfOffset(starts, before, hi).line) + 1;
                        const qsizetype to = last < starts.size() ? starts[last] : before.size();
                        if (LongestLine(before.mid(starts[std::size_t(first)], to - starts[std::size_t(first)])).length
                            > 100)
                            continue;
                    }
                    if ((key == Qt::Key_Backspace || key == Qt::Key_Delete) && modifiers == shiftCtrl) {
                        // Also when what is left of the caret's line is long.
                        const TextPlace place = PlaceOfOffset(starts, before, c);
                        const qsizetype length =
                            LineTextEnd(starts, before, place.line) - starts[std::size_t(place.line)];
                        if (length > 100 && (key == Qt::Key_Delete ? place.column : length - place.column) <= 100)
                            continue;
                    }
                    Press(doc, key, modifiers);
                    break;
                }
                case kDeclaration:
                    doc->InsertDeclarationRequest(QStringLiteral("utf-8"));
                    expected = QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n") + before;
                    break;
                case kCloseTag:
                    frame->Action(QStringLiteral("actXMLCloseTag"))->trigger();
                    break;
                case kPaste:
                    frame->Action(QStringLiteral("actEditPaste"))->trigger();
                    expected = before.left(lo) + pasted + before.mid(hi);
                    break;
                case kCut:
                    if (lo == hi)
                        continue;
                    frame->Action(QStringLiteral("actEditCut"))->trigger();
                    expected = before.left(lo) + before.mid(hi);
                    break;
                case kFind:
                case kReplaceUp:
                case kReplaceLong: {
                    // Two characters anywhere, case ignored, replaced
                    // upwards; or a long value in place of text of the long
                    // line found once (a long value taken for many hits
                    // would grow the text past any size).
                    FindRequest r;
                    r.mode = p.op == kFind ? 0 : 1;
                    const qsizetype length = isLong ? 12 : 2;
                    r.findText = isLong ? before.mid(lo, length)
                                        : before.mid(snap(qsizetype(p.pick) * before.size() / 1000), length).toUpper();
                    if (r.findText.size() < length || r.findText.contains(u'\r') || r.findText.contains(u'\n')
                        || r.findText[0].isLowSurrogate() || r.findText[length - 1].isHighSurrogate()
                        || (isLong && before.count(r.findText) > 1))
                        continue;
                    r.replaceText = isLong ? longValue : QString::fromUtf16(u"Ё\U0001F600");
                    r.wholeText = false;
                    r.forward = p.op != kReplaceUp;
                    r.caseSensitive = isLong;
                    r.prompt = false;
                    frame->RunSearch(r);
                    break;
                }
                case kTypeRun:
                case kDeleteRun: {
                    // Keys in a row, nothing between them: Cyrillic and
                    // Latin letters, or Backspace or Delete.
                    const int keys = 2 + int(p.pick % 5);
                    for (int k = 0; k < keys; ++k) {
                        if (p.op == kDeleteRun)
                            Type(doc, p.pick % 2 ? Qt::Key_Backspace : Qt::Key_Delete);
                        else
                            Type(doc, Qt::Key_A, k % 2 ? QStringLiteral("q") : QString::fromUtf16(u"ё"));
                        edited(doc->EditorText());
                    }
                    break;
                }
                case kCompose: {
                    // An input method composing, its events delivered by the
                    // event loop: committed, cancelled, or left open for a
                    // key or a command to end. Shown in pieces the control
                    // shows nothing of a composition; what stays is alike.
                    const QString typed = typedTexts[p.pick / 4 % 4];
                    ComposeByLoop(doc, QStringLiteral("a"));
                    // A long one carries the long line past the length shown
                    // in pieces where it crosses.
                    ComposeByLoop(doc, p.pick % 4 == 3 ? QString(longValue.size(), u'w') : QStringLiteral("ab"));
                    switch (p.pick % 4) {
                    case 0:
                        ComposeByLoop(doc, QString(), typed);
                        if (typed != QLatin1String(">") && !doc->Editor()->overwriteMode())
                            expected = before.left(lo) + typed + before.mid(hi);
                        break;
                    case 1:
                    case 3:
                        ComposeByLoop(doc, QString());
                        expected = before;
                        break;
                    default: {
                        const char* const enders[] = {"actXMLCloseTag", "actEditPaste", "actFormatTabsToSpaces",
                                                      "actFileSave", nullptr};
                        const char* ender = enders[p.pick / 16 % 5];
                        if (!ender) {
                            Type(doc, Qt::Key_A, QStringLiteral("q"));
                        } else if (ender == enders[3]) {
                            // Saved to its file (named by Save As the first
                            // time), the text without the composition.
                            saveAs = {dir.filePath(QStringLiteral("c%1-v%2.xml").arg(round).arg(view))};
                            frame->Action(QString::fromLatin1(ender))->trigger();
                            EXPECT_EQ(Read(doc->FileName()),
                                      EncodingSignature(doc->Encoding()) + EncodeWideText(before, doc->Encoding()))
                                << "a save while composing";
                            saved = true;
                            expected = before;
                        } else {
                            frame->Action(QString::fromLatin1(ender))->trigger();
                        }
                        break;
                    }
                    }
                    break;
                }
                case kDrop: {
                    // Dropped where the caret stands, as the control takes a
                    // drop: up to a NUL, its breaks the editor's own.
                    doc->SelectPlaces(PlaceOfOffset(starts, before, c), PlaceOfOffset(starts, before, c));
                    const QString dropped = p.pick % 2 ? QString::fromUtf16(u"д\tq\nz\r") + QChar(0) + QStringLiteral("t")
                                                       : QString::fromUtf16(u"<b>\U0001F600</b>");
                    DropAtCaret(doc, dropped);
                    const QString taken = p.pick % 2 ? QString::fromUtf16(u"д\tq\r\nz\r\n") : dropped;
                    expected = before.left(c) + taken + before.mid(c);
                    break;
                }
                case kPasteLong:
                    QApplication::clipboard()->setText(longValue);
                    frame->Action(QStringLiteral("actEditPaste"))->trigger();
                    expected = before.left(lo) + longValue + before.mid(hi);
                    break;
                case kDeleteLong:
                    Type(doc, Qt::Key_Delete);
                    expected = before.left(lo) + before.mid(hi);
                    break;
                case kSave: {
                    // The file holds the text shown, byte for byte, in
                    // every view.
                    const QString path = dir.filePath(QStringLiteral("r%1-v%2.xml").arg(round).arg(view));
                    ASSERT_TRUE(doc->SaveToFile(path, encoding));
                    saved = true;
                    break;
                }
                case kUndo:
                case kRedo:
                    // A chain of any length: each text one the document had.
                    for (quint32 n = 1 + p.pick % 9; n > 0; --n) {
                        if (p.op == kUndo ? !doc->CanUndo() : !doc->CanRedo())
                            break;
                        p.op == kUndo ? doc->Undo() : doc->Redo();
                        const QString now = doc->EditorText();
                        if (!(p.op == kUndo ? undone(now) : redone(now))) {
                            ADD_FAILURE() << (p.op == kUndo ? "Undo" : "Redo")
                                          << " gave a text the document never had there, after " << at
                                          << " texts";
                            return;
                        }
                    }
                    break;
                case kUndoAll:
                    doc->UndoAll();
                    EXPECT_EQ(doc->EditorText(), text);
                    EXPECT_FALSE(doc->CanUndo());
                    if (!undone(doc->EditorText()) || at != 0) {
                        ADD_FAILURE() << "Undo All did not reach the text loaded";
                        return;
                    }
                    break;
                }
                st.text = doc->EditorText();
                if (p.op < kSave)
                    edited(st.text);
                if (p.op == kSave) {
                    st.saved = Read(dir.filePath(QStringLiteral("r%1-v%2.xml").arg(round).arg(view)));
                    EXPECT_EQ(st.saved, EncodingSignature(encoding) + EncodeWideText(st.text, encoding));
                }
                // Shown whole, the control takes a lone surrogate byte by
                // byte and pastes one as the code it gives it.
                if (lone && view > 0)
                    expected = QString();
                if (!expected.isNull() && st.text != expected) {
                    qsizetype d = 0;
                    while (d < st.text.size() && d < expected.size() && st.text[d] == expected[d])
                        ++d;
                    ADD_FAILURE() << "operation " << p.op << " at " << lo << ".." << hi << ": the text differs at " << d
                                  << ": " << QStringView(st.text).mid(std::max<qsizetype>(0, d - 5), 12).toString().toUtf8().toHex(' ').constData()
                                  << " against " << QStringView(expected).mid(std::max<qsizetype>(0, d - 5), 12).toString().toUtf8().toHex(' ').constData();
                }
                st.anchor = doc->AnchorPlace();
                st.caret = doc->CaretPlace();
                st.modified = doc->IsModified();
                st.canUndo = doc->CanUndo();
                st.canRedo = doc->CanRedo();
                st.clipboard = QApplication::clipboard()->text();
                st.asked = asked;
                st.status = Status();
                // An Undo and a Redo at once after one in three edits, so
                // that keys typed apart run on between the others.
                if (st.text != before && p.op < kSave && p.pick % 3 == 1) {
                    doc->Undo();
                    st.undone = doc->EditorText();
                    if (!undone(st.undone))
                        ADD_FAILURE() << "Undo of operation " << p.op << " gave a text the document never had";
                    st.undoAnchor = doc->AnchorPlace();
                    st.undoCaret = doc->CaretPlace();
                    // Keys in a row may be more than one step (the first
                    // over a selection, a character of four bytes).
                    if (st.undone != before && p.op != kTypeRun && p.op != kDeleteRun) {
                        qsizetype d = 0;
                        while (d < st.undone.size() && d < before.size() && st.undone[d] == before[d])
                            ++d;
                        ADD_FAILURE() << "undo of operation " << p.op << " at " << lo << ".." << hi << " differs at " << d
                                      << ": " << QStringView(st.undone).mid(std::max<qsizetype>(0, d - 8), 16).toString().toUtf8().toHex(' ').constData()
                                      << " against " << QStringView(before).mid(std::max<qsizetype>(0, d - 8), 16).toString().toUtf8().toHex(' ').constData()
                                      << " done: " << QStringView(st.text).mid(std::max<qsizetype>(0, d - 8), 16).toString().toUtf8().toHex(' ').constData();
                    }
                    doc->Redo();
                    st.redone = doc->EditorText();
                    EXPECT_EQ(st.redone, st.text) << "operation " << p.op;
                    redone(st.redone);
                    st.redoAnchor = doc->AnchorPlace();
                    st.redoCaret = doc->CaretPlace();
                }
                if (view < 2) {
                    ASSERT_EQ(doc->ShownInPieces(), inPieces) << "operation " << p.op;
                } else if (!doc->ShownInPieces()) {
                    ASSERT_LE(LongestLine(st.text).length, doc->LongLineLimit()) << "operation " << p.op;
                }
                // Each line of the view shows the part of the text its
                // places map to.
                if (doc->ShownInPieces()) {
                    QsciScintilla* ed = doc->Editor();
                    const std::vector<qsizetype> now = LineStarts(st.text);
                    for (int l = 0; l < ed->lines(); ++l) {
                        const long from = ed->SendScintilla(QsciScintilla::SCI_POSITIONFROMLINE, static_cast<unsigned long>(l));
                        const long to = ed->SendScintilla(QsciScintilla::SCI_GETLINEENDPOSITION, static_cast<unsigned long>(l));
                        const QString shown = EditorBytesToText(QByteArrayView(
                            reinterpret_cast<const char*>(ed->SendScintilla(QsciScintilla::SCI_GETRANGEPOINTER,
                                                                            static_cast<unsigned long>(from), to - from)),
                            to - from));
                        ed->SendScintilla(QsciScintilla::SCI_SETSEL, static_cast<unsigned long>(from), to);
                        const qsizetype a0 = OffsetOfPlace(now, st.text, doc->AnchorPlace());
                        const qsizetype c0 = OffsetOfPlace(now, st.text, doc->CaretPlace());
                        ASSERT_EQ(shown, st.text.mid(a0, c0 - a0)) << "view line " << l << " after operation " << p.op;
                    }
                    doc->SelectPlaces(st.anchor, st.caret);
                }
                steps[view].push_back(st);
                if (view > 0 && !lone) {
                    const Step& q = steps[0][steps[view].size() - 1];
                    if (st.text != q.text) {
                        qsizetype d = 0;
                        while (d < st.text.size() && d < q.text.size() && st.text[d] == q.text[d])
                            ++d;
                        ADD_FAILURE() << "operation " << p.op << " pick " << p.pick << " at " << lo << ".." << hi
                                      << " whole: " << QStringView(st.text).mid(std::max<qsizetype>(0, d - 8), 16).toString().toUtf8().toHex(' ').constData()
                                      << " pieces: " << QStringView(q.text).mid(std::max<qsizetype>(0, d - 8), 16).toString().toUtf8().toHex(' ').constData()
                                      << " before: " << QStringView(before).mid(std::max<qsizetype>(0, d - 8), 16).toString().toUtf8().toHex(' ').constData();
                        return;
                    }
                    EXPECT_EQ(st.anchor, q.anchor) << "operation " << p.op;
                    EXPECT_EQ(st.caret, q.caret) << "operation " << p.op;
                    EXPECT_EQ(st.modified, q.modified) << "operation " << p.op;
                    EXPECT_EQ(st.canUndo, q.canUndo) << "operation " << p.op;
                    EXPECT_EQ(st.canRedo, q.canRedo) << "operation " << p.op;
                    EXPECT_EQ(st.clipboard, q.clipboard) << "operation " << p.op;
                    EXPECT_EQ(st.asked, q.asked) << "operation " << p.op;
                    EXPECT_EQ(st.status, q.status) << "operation " << p.op;
                    EXPECT_EQ(st.undone, q.undone) << "operation " << p.op;
                    EXPECT_EQ(st.redone, q.redone) << "operation " << p.op;
                    EXPECT_EQ(st.saved, q.saved) << "operation " << p.op;
                    EXPECT_EQ(st.undoAnchor, q.undoAnchor) << "operation " << p.op;
                    EXPECT_EQ(st.undoCaret, q.undoCaret) << "operation " << p.op;
                    EXPECT_EQ(st.redoAnchor, q.redoAnchor) << "operation " << p.op;
                    EXPECT_EQ(st.redoCaret, q.redoCaret) << "operation " << p.op;
                }
            }
            // Every step taken back leaves the text as it came.
            while (doc->CanUndo()) {
                doc->Undo();
                if (!undone(doc->EditorText())) {
                    ADD_FAILURE() << "Undo at the end gave a text the document never had, after " << at << " texts";
                    return;
                }
            }
            doc->UndoAll();
            EXPECT_EQ(doc->EditorText(), text);
            if (!saved) {
                EXPECT_FALSE(doc->IsModified());
            }
            doc->SetModified(false);
            frame->Action(QStringLiteral("actFileClose"))->trigger();
            Settle();
            ASSERT_EQ(frame->DocumentCount(), 0);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Rounds, RandomDocumentsTest, ::testing::Range(0, kPlainRounds + 8));

// The document keeps one history whichever way its text is shown: Undo
// gives back each text it had, in turn, to the one it was loaded with, and
// Redo the same forward, across pastes that show it in pieces and
// deletions that show it whole; the control's keys for Undo and Redo take
// that history too.
TEST_F(FrameTest, OneHistoryWhicheverWayTheTextIsShown)
{
    frame->show();
    {
        SCOPED_TRACE("a paste in pieces, a deletion whole, typing, a second paste, Undo three times");
        const QString text = QStringLiteral("<r>\r\n<a>hello</a>\r\n</r>\r\n");
        TChildEditForm* doc = frame->NewDocument();
        doc->SetEditorText(text);
        doc->Editor()->setFocus();
        const QString ls(25000, u'L'), ms(25000, u'M');
        QApplication::clipboard()->setText(ls);
        doc->SelectPlaces({1, 3}, {1, 3});
        frame->Action(QStringLiteral("actEditPaste"))->trigger();
        ASSERT_TRUE(doc->ShownInPieces());
        doc->SelectPlaces({1, 3}, {1, 25003});
        Type(doc, Qt::Key_Delete);
        ASSERT_FALSE(doc->ShownInPieces());
        EXPECT_EQ(doc->EditorText(), text);
        doc->SelectPlaces({2, 0}, {2, 0});
        Type(doc, Qt::Key_X, QStringLiteral("x"));
        frame->Action(QStringLiteral("actEditUndo"))->trigger();
        doc->SelectPlaces({0, 0}, {0, 0});
        Type(doc, Qt::Key_Y, QStringLiteral("y"));
        const QString typed = u'y' + text;
        EXPECT_EQ(doc->EditorText(), typed);
        QApplication::clipboard()->setText(ms);
        doc->SelectPlaces({2, 4}, {2, 4});
        frame->Action(QStringLiteral("actEditPaste"))->trigger();
        ASSERT_TRUE(doc->ShownInPieces());
        const QString expected[] = {typed, text, QStringLiteral("<r>\r\n<a>") + ls + QStringLiteral("hello</a>\r\n</r>\r\n"),
                                    text};
        for (const QString& e : expected) {
            ASSERT_TRUE(doc->CanUndo());
            doc->Undo();
            EXPECT_EQ(doc->EditorText(), e);
        }
        EXPECT_FALSE(doc->CanUndo());
        EXPECT_FALSE(doc->IsModified());
        EXPECT_FALSE(doc->ShownInPieces());
        CloseUnsaved(doc);
    }
    {
        SCOPED_TRACE("keys that carry a line over the limit are one step with those before");
        // The first line ten characters short of the limit.
        const QString text = QStringLiteral("<r>") + QString(kLongLineChars - 13, u'a') + QStringLiteral("\r\n</r>");
        TChildEditForm* doc = frame->NewDocument();
        doc->SetEditorText(text);
        doc->Editor()->setFocus();
        const int end = int(kLongLineChars - 10);
        doc->SelectPlaces({0, end}, {0, end});
        for (int i = 0; i < 15; ++i)
            Type(doc, Qt::Key_B, QStringLiteral("b"));
        ASSERT_TRUE(doc->ShownInPieces());
        EXPECT_EQ(doc->EditorText(),
                  QStringLiteral("<r>") + QString(kLongLineChars - 13, u'a') + QString(15, u'b') + QStringLiteral("\r\n</r>"));
        doc->Undo();
        EXPECT_EQ(doc->EditorText(), text);
        EXPECT_FALSE(doc->ShownInPieces());
        EXPECT_FALSE(doc->IsModified());
        CloseUnsaved(doc);
    }
    {
        SCOPED_TRACE("the control's Undo key after a deletion that shows the text whole");
        const QByteArray line(30000, 'w');
        const QString path = Write(QStringLiteral("wide.txt"), line);
        ASSERT_TRUE(frame->OpenFile(path, false));
        TChildEditForm* doc = frame->ActiveDocument();
        ASSERT_TRUE(doc->ShownInPieces());
        doc->Editor()->setFocus();
        Press(doc, Qt::Key_A, Qt::ControlModifier);
        Type(doc, Qt::Key_Delete);
        ASSERT_TRUE(doc->EditorText().isEmpty());
        ASSERT_FALSE(doc->ShownInPieces());
        Press(doc, Qt::Key_Z, Qt::ControlModifier);
        EXPECT_EQ(doc->EditorText(), QString::fromLatin1(line));
        EXPECT_FALSE(doc->IsModified());
        Press(doc, Qt::Key_Y, Qt::ControlModifier);
        EXPECT_TRUE(doc->EditorText().isEmpty());
        Press(doc, Qt::Key_Z, Qt::ControlModifier);
        asked.clear();
        answers = {mrNo};
        ASSERT_TRUE(doc->SaveToFile(path, encUnknown));
        EXPECT_EQ(Read(path), line);
        frame->Action(QStringLiteral("actFileClose"))->trigger();
        Settle();
    }
    {
        SCOPED_TRACE("Redo keeps keys typed while the text was shown whole");
        const QString text = QStringLiteral("<r>\r\n") + QString(25000, u'v') + QStringLiteral("\r\n</r>");
        TChildEditForm* doc = frame->NewDocument();
        doc->SetEditorText(text);
        ASSERT_TRUE(doc->ShownInPieces());
        doc->Editor()->setFocus();
        doc->SelectPlaces({1, 5}, {1, 5});
        Press(doc, Qt::Key_L, Qt::ControlModifier);
        ASSERT_FALSE(doc->ShownInPieces());
        const QString cut = QStringLiteral("<r>\r\n</r>");
        ASSERT_EQ(doc->EditorText(), cut);
        Type(doc, Qt::Key_Q, QStringLiteral("q"));
        doc->Undo();
        Type(doc, Qt::Key_W, QStringLiteral("w"));
        Type(doc, Qt::Key_E, QStringLiteral("e"));
        const QString typed = doc->EditorText();
        EXPECT_EQ(typed, QStringLiteral("<r>\r\nwe</r>"));
        doc->UndoAll();
        EXPECT_EQ(doc->EditorText(), text);
        EXPECT_TRUE(doc->ShownInPieces());
        while (doc->CanRedo())
            doc->Redo();
        EXPECT_EQ(doc->EditorText(), typed);
        CloseUnsaved(doc);
    }
}

// Keys typed in a row are one step in both views, as the control makes
// them; Undo and Redo leave the caret after the text they put back or in,
// nothing selected; a character typed over itself is a step in both.
TEST_F(FrameTest, TypingIsOneStepAndUndoLeavesTheCaretAlike)
{
    const QString text = QStringLiteral("<r>\r\n<a>x</a>\r\n") + QString(300, u'z') + QStringLiteral("\r\n</r>");
    struct Out {
        QString typed, undone, redone;
        TextPlace anchor, caret, redoAnchor, redoCaret;
        bool modified = false;
    } out[2];
    for (const bool inPieces : {true, false}) {
        SCOPED_TRACE(inPieces ? "shown in pieces" : "shown whole");
        TChildEditForm* doc = DocumentShowing(*frame, text, inPieces);
        frame->show();
        doc->Editor()->setFocus();
        Out& o = out[inPieces ? 0 : 1];
        // Typed over a selection, then on without a break.
        doc->SelectPlaces({1, 3}, {1, 4});
        for (const char* c : {"h", "e", "l", "l", "o"})
            Type(doc, Qt::Key_A, QString::fromLatin1(c));
        o.typed = doc->EditorText();
        EXPECT_EQ(o.typed, QStringLiteral("<r>\r\n<a>hello</a>\r\n") + QString(300, u'z') + QStringLiteral("\r\n</r>"));
        doc->Undo();
        o.undone = doc->EditorText();
        EXPECT_EQ(o.undone, QStringLiteral("<r>\r\n<a>h</a>\r\n") + QString(300, u'z') + QStringLiteral("\r\n</r>"));
        o.anchor = doc->AnchorPlace();
        o.caret = doc->CaretPlace();
        EXPECT_EQ(o.anchor, (TextPlace{1, 4}));
        EXPECT_EQ(o.caret, (TextPlace{1, 4}));
        doc->Redo();
        o.redone = doc->EditorText();
        EXPECT_EQ(o.redone, o.typed);
        o.redoAnchor = doc->AnchorPlace();
        o.redoCaret = doc->CaretPlace();
        EXPECT_EQ(o.redoCaret, (TextPlace{1, 8}));
        doc->UndoAll();
        EXPECT_EQ(doc->EditorText(), text);
        EXPECT_FALSE(doc->IsModified());
        // Overtype: a character typed over the same one changes nothing,
        // yet is a step that leaves the document modified.
        Press(doc, Qt::Key_Insert, Qt::NoModifier);
        doc->SelectPlaces({2, 7}, {2, 7});
        Type(doc, Qt::Key_Z, QStringLiteral("z"));
        EXPECT_EQ(doc->EditorText(), text);
        o.modified = doc->IsModified();
        EXPECT_TRUE(o.modified);
        EXPECT_TRUE(doc->CanUndo());
        doc->Undo();
        EXPECT_FALSE(doc->IsModified());
        Press(doc, Qt::Key_Insert, Qt::NoModifier);
        CloseUnsaved(doc);
    }
    EXPECT_EQ(out[0].redoAnchor, out[1].redoAnchor);
    EXPECT_EQ(out[0].redoCaret, out[1].redoCaret);
}

// A key pressed in a document: its key, the text it types, its modifiers.
struct Key {
    int key;
    QString typed = {};
    Qt::KeyboardModifiers modifiers = Qt::NoModifier;
};

// A key that types the character `c`.
Key Letter(const char16_t* c) { return Key{Qt::Key_A, QString::fromUtf16(c)}; }

// Undoes every step the document keeps (20 at most) and redoes them all,
// calling `note` at the start and after each; undone, the document shows
// `text` again.
void UndoAllAndRedo(TChildEditForm* doc, const QString& text, const std::function<void()>& note)
{
    note();
    int undone = 0;
    for (; doc->CanUndo() && undone < 20; ++undone) {
        doc->Undo();
        note();
    }
    EXPECT_EQ(doc->EditorText(), text);
    for (int i = 0; i < undone; ++i) {
        doc->Redo();
        note();
    }
}

// Keys typed in a row, shown whole and in pieces, make the same steps:
// each Undo and each Redo after them gives the same text and caret in both
// views, the grouping the control makes shown whole.
TEST_F(FrameTest, KeysInARowMakeTheSameStepsInBothViews)
{
    // Its fifth line holds a NUL and surrogates without their partners (a
    // key beside them, not over them: shown whole the control takes such a
    // unit byte by byte).
    const QString text = QString::fromUtf16(u"<r>\r\n   <a>hello жук 日本 \U0001F600\U0001F600 end</a>\r\n\tx\r\n<b>q</b>\r\n")
                         + QStringLiteral("ab") + QChar(0xD800) + QStringLiteral("cd") + QChar(0) + QStringLiteral("ef")
                         + QChar(0xDC00) + QStringLiteral("gh\r\n</r>");
    const Key back{Qt::Key_Backspace}, del{Qt::Key_Delete}, ret{Qt::Key_Return, QStringLiteral("\r")},
        tab{Qt::Key_Tab, QStringLiteral("\t")}, left{Qt::Key_Left}, ins{Qt::Key_Insert};
    const Key q = Letter(u"q"), zh = Letter(u"ж"), ri = Letter(u"日"), smile = Letter(u"\U0001F600"),
              gt{Qt::Key_Greater, QStringLiteral(">")};
    const Qt::KeyboardModifiers ctrl = Qt::ControlModifier, shiftCtrl = Qt::ControlModifier | Qt::ShiftModifier;
    const Key wordBack{Qt::Key_Backspace, {}, ctrl}, wordDel{Qt::Key_Delete, {}, ctrl};
    const Key duplicate{Qt::Key_D, {}, ctrl}, transpose{Qt::Key_T, {}, ctrl}, lineCut{Qt::Key_L, {}, ctrl},
        lineDelete{Qt::Key_L, {}, shiftCtrl}, lower{Qt::Key_U, {}, ctrl}, upper{Qt::Key_U, {}, shiftCtrl},
        backTab{Qt::Key_Backtab, {}, Qt::ShiftModifier}, undo{Qt::Key_Z, {}, ctrl}, redo{Qt::Key_Y, {}, ctrl};
    struct Case {
        const char* name;
        TextPlace anchor, caret;
        std::vector<Key> keys;
    };
    const std::vector<Case> cases = {
        {"letters", {1, 8}, {1, 8}, {q, zh, ri, smile, q}},
        {"Backspace over Latin letters", {1, 11}, {1, 11}, {back, back, back}},
        {"Backspace over Cyrillic", {1, 15}, {1, 15}, {back, back, back}},
        {"Backspace over CJK", {1, 18}, {1, 18}, {back, back}},
        {"Backspace over characters beyond U+FFFF", {1, 23}, {1, 23}, {back, back}},
        {"Delete over Latin and Cyrillic", {1, 9}, {1, 9}, {del, del, del, del, del}},
        {"Delete over CJK and beyond U+FFFF", {1, 16}, {1, 16}, {del, del, del, del, del}},
        {"Backspace and Delete mixed", {1, 10}, {1, 10}, {back, del, back, del}},
        {"letters then Backspace", {1, 8}, {1, 8}, {q, q, back, back, q}},
        {"Backspace over a line break then letters", {2, 0}, {2, 0}, {back, back, q, q}},
        {"Delete over a line break", {1, 31}, {1, 31}, {del, del, del}},
        {"Backspace in the indentation", {1, 3}, {1, 3}, {back, back, back}},
        {"Backspace after a tab", {2, 1}, {2, 1}, {back, back, q}},
        {"Return and letters", {1, 8}, {1, 8}, {ret, q, ret, ret, q}},
        {"Tab and letters", {1, 8}, {1, 8}, {tab, q, tab, tab}},
        {"typed over a selection then on", {1, 3}, {1, 8}, {q, q, back, q}},
        {"Backspace over a selection then on", {1, 9}, {1, 11}, {back, back, del}},
        {"overtype", {1, 4}, {1, 4}, {ins, q, q, zh, smile, back, q, ins}},
        {"\">\" after a start tag and letters", {3, 2}, {3, 2}, {gt, q, q}},
        {"word deletions and letters", {1, 14}, {1, 14}, {wordBack, wordBack, q, wordDel}},
        {"a caret moved between", {1, 9}, {1, 9}, {q, left, q, back, left, del}},
        {"line commands and letters", {1, 8}, {1, 8}, {duplicate, q, duplicate, transpose, q, lineCut, q, lineDelete}},
        {"case keys and letters", {1, 3}, {1, 10}, {upper, lower, upper, q, q}},
        {"Shift+Tab and Tab in the indentation", {1, 3}, {1, 3}, {backTab, tab, q, backTab, backTab}},
        {"Return in the indentation", {1, 2}, {1, 2}, {ret, ret, q, back, back}},
        {"Return over a selection ending in a line break", {1, 31}, {2, 0}, {ret, q}},
        {"Tab and Shift+Tab over lines", {1, 0}, {3, 2}, {tab, tab, backTab, backTab, backTab}},
        {"transposed lines, the same text twice", {2, 0}, {2, 0}, {duplicate, Key{Qt::Key_Down}, transpose, q}},
        {"letters after an Undo and a Redo", {1, 8}, {1, 8}, {q, q, undo, q, q, undo, redo, q}},
        {"Backspace and Delete after an Undo", {1, 11}, {1, 11}, {back, back, undo, back, del, del}},
        {"letters after a lone high surrogate", {4, 3}, {4, 3}, {q, q, zh}},
        {"letters before a lone high surrogate", {4, 2}, {4, 2}, {q, q, back}},
        {"Delete over a NUL", {4, 4}, {4, 4}, {del, del, del}},
        {"Backspace over a NUL", {4, 7}, {4, 7}, {back, back}},
    };
    frame->show();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        struct Out {
            std::vector<std::string> texts;
            std::vector<TextPlace> carets;
        } out[2];
        for (const bool inPieces : {true, false}) {
            SCOPED_TRACE(inPieces ? "shown in pieces" : "shown whole");
            TChildEditForm* doc = DocumentShowing(*frame, text, inPieces);
            ASSERT_EQ(doc->ShownInPieces(), inPieces);
            doc->Editor()->setFocus();
            doc->SelectPlaces(c.anchor, c.caret);
            for (const Key& k : c.keys) {
                QKeyEvent press(QEvent::KeyPress, k.key, k.modifiers, k.typed);
                QCoreApplication::sendEvent(doc->Editor(), &press);
            }
            Out& o = out[inPieces ? 0 : 1];
            const auto note = [&] {
                o.texts.push_back(doc->EditorText().toStdString());
                o.carets.push_back(doc->CaretPlace());
            };
            UndoAllAndRedo(doc, text, note);
            CloseUnsaved(doc);
        }
        EXPECT_EQ(out[0].texts, out[1].texts);
        EXPECT_EQ(out[0].carets, out[1].carets);
    }
}

// A key as it reaches the program: the frame's enabled shortcut bound to it
// unless the control takes the key before the shortcuts, else the control.
void KeyAsTheProgramGetsIt(TMainXmlEditForm& frame, TChildEditForm* doc, int key, Qt::KeyboardModifiers modifiers,
                           const QString& text)
{
    QKeyEvent override(QEvent::ShortcutOverride, key, modifiers, text);
    override.ignore();
    QCoreApplication::sendEvent(doc->Editor(), &override);
    if (!override.isAccepted()) {
        const QKeySequence sequence(QKeyCombination(modifiers, Qt::Key(key)));
        for (QAction* action : frame.findChildren<QAction*>()) {
            if (action->shortcuts().contains(sequence) && action->isEnabled()) {
                action->trigger();
                return;
            }
        }
    }
    QKeyEvent press(QEvent::KeyPress, key, modifiers, text);
    QCoreApplication::sendEvent(doc->Editor(), &press);
}

// Keys typed over a column and over several selections on the short lines
// of a document whose long line is shown in pieces act on every range, as
// they do shown whole: the text, the selection they leave and the steps of
// Undo and Redo are the same in both views.
TEST_F(FrameTest, KeysOverColumnsAndSeveralSelectionsAlikeInPieces)
{
    // The long line first: the short lines lie below its pieces in the view.
    const QString longLine = QStringLiteral("<v>") + QString(2 * kLinePieceChars + 500, u'v') + QStringLiteral("</v>");
    const QString text = longLine + QString::fromUtf16(u"\r\n<a>жук\U0001F600 end</a>\r\n  <b>ёлка</b>\r\n<c>x</c>\r\n</r>");
    // The lines the view shows more than the text, before any key: the
    // pieces of the long line less one (the keys leave that line alone).
    int shift = 0;
    const auto byteOf = [&shift](TChildEditForm* doc, TextPlace place) {
        QsciScintilla* ed = doc->Editor();
        const unsigned long line = static_cast<unsigned long>(place.line + shift);
        const QString lineText = doc->EditorText().split(QStringLiteral("\r\n")).at(place.line);
        return static_cast<unsigned long>(ed->SendScintilla(QsciScintilla::SCI_POSITIONFROMLINE, line)
                                          + TextToEditorBytes(lineText.left(place.column)).size());
    };
    // A byte of the control as a place of the text (on the short lines).
    const auto placeOf = [&shift](TChildEditForm* doc, long pos) {
        QsciScintilla* ed = doc->Editor();
        const long line = ed->SendScintilla(QsciScintilla::SCI_LINEFROMPOSITION, static_cast<unsigned long>(pos));
        const long start = ed->SendScintilla(QsciScintilla::SCI_POSITIONFROMLINE, static_cast<unsigned long>(line));
        const auto* data = reinterpret_cast<const char*>(
            ed->SendScintilla(QsciScintilla::SCI_GETRANGEPOINTER, static_cast<unsigned long>(start), pos - start));
        return TextPlace{int(line) - shift,
                         pos > start && data ? EditorBytesToText(QByteArrayView(data, pos - start)).size() : 0};
    };
    using Select = std::function<void(TChildEditForm*)>;
    const auto rectangle = [&byteOf](TextPlace anchor, TextPlace caret) {
        return [=](TChildEditForm* doc) {
            QsciScintilla* ed = doc->Editor();
            ed->SendScintilla(QsciScintilla::SCI_SETRECTANGULARSELECTIONANCHOR, byteOf(doc, anchor));
            ed->SendScintilla(QsciScintilla::SCI_SETRECTANGULARSELECTIONCARET, byteOf(doc, caret));
        };
    };
    const std::vector<std::pair<const char*, Select>> selections = {
        // "жук" down to "ёл" and "x<": the column of three characters.
        {"a column", rectangle({1, 3}, {3, 6})},
        // Made by the control's keys, as the operator makes it: the caret
        // moved to "<a>ж|", then the column drawn down and right.
        {"a column made by keys",
         [](TChildEditForm* doc) {
             doc->SelectPlaces({1, 3}, {1, 3});
             Press(doc, Qt::Key_Right, Qt::NoModifier);
             for (int i = 0; i < 2; ++i)
                 Press(doc, Qt::Key_Down, Qt::AltModifier | Qt::ShiftModifier);
             Press(doc, Qt::Key_Right, Qt::AltModifier | Qt::ShiftModifier);
         }},
        // No width: a caret on each line, after "<a>ж", "  <b" and "<c>x".
        {"a column typed into", rectangle({1, 4}, {3, 4})},
        // "жук", a caret in the indentation and "x" (the main one).
        {"several selections",
         [&byteOf](TChildEditForm* doc) {
             QsciScintilla* ed = doc->Editor();
             ed->SendScintilla(QsciScintilla::SCI_SETSELECTION, byteOf(doc, {1, 6}), long(byteOf(doc, {1, 3})));
             ed->SendScintilla(QsciScintilla::SCI_ADDSELECTION, byteOf(doc, {2, 1}), long(byteOf(doc, {2, 1})));
             ed->SendScintilla(QsciScintilla::SCI_ADDSELECTION, byteOf(doc, {3, 4}), long(byteOf(doc, {3, 3})));
         }},
    };
    const Key q = Letter(u"q"), zh = Letter(u"ж"), smile = Letter(u"\U0001F600"), back{Qt::Key_Backspace},
              del{Qt::Key_Delete}, ret{Qt::Key_Return, QStringLiteral("\r")}, tab{Qt::Key_Tab, QStringLiteral("\t")},
              paste{Qt::Key_V, {}, Qt::ControlModifier};
    const std::vector<std::pair<const char*, std::vector<Key>>> keyRows = {
        {"letters", {q, zh, smile, q}},
        {"Backspace", {back, back}},
        {"Delete", {del, del}},
        {"Return and a letter", {ret, q}},
        {"Tab and a letter", {tab, q}},
        {"Ctrl+V", {paste}},
        {"letters, Backspace and Delete", {zh, q, back, del, smile}},
    };
    frame->show();
    for (const auto& [selectionName, select] : selections) {
        for (const auto& [keysName, keys] : keyRows) {
            SCOPED_TRACE(std::string(keysName) + " over " + selectionName);
            struct Out {
                std::vector<std::string> texts;
                std::vector<TextPlace> ranges;
            } out[2];
            for (const bool inPieces : {true, false}) {
                SCOPED_TRACE(inPieces ? "shown in pieces" : "shown whole");
                TChildEditForm* doc = DocumentShowing(*frame, text, inPieces);
                ASSERT_EQ(doc->ShownInPieces(), inPieces);
                shift = int(doc->Editor()->SendScintilla(QsciScintilla::SCI_GETLINECOUNT)) - 5;
                ASSERT_EQ(shift, inPieces ? 2 : 0);
                doc->Editor()->setFocus();
                frame->RefreshActiveDocument();
                QApplication::clipboard()->setText(QString::fromUtf16(u"пq\U0001F600"));
                select(doc);
                ASSERT_GT(doc->Editor()->SendScintilla(QsciScintilla::SCI_GETSELECTIONS), 1);
                for (const Key& k : keys) {
                    KeyAsTheProgramGetsIt(*frame, doc, k.key, k.modifiers, k.typed);
                }
                Out& o = out[inPieces ? 0 : 1];
                QsciScintilla* ed = doc->Editor();
                const long count = ed->SendScintilla(QsciScintilla::SCI_GETSELECTIONS);
                for (unsigned long i = 0; i < static_cast<unsigned long>(count); ++i) {
                    o.ranges.push_back(placeOf(doc, ed->SendScintilla(QsciScintilla::SCI_GETSELECTIONNANCHOR, i)));
                    o.ranges.push_back(placeOf(doc, ed->SendScintilla(QsciScintilla::SCI_GETSELECTIONNCARET, i)));
                }
                o.ranges.push_back(doc->CaretPlace());
                const auto note = [&] { o.texts.push_back(doc->EditorText().mid(longLine.size()).toStdString()); };
                UndoAllAndRedo(doc, text, note);
                CloseUnsaved(doc);
            }
            EXPECT_EQ(out[0].texts, out[1].texts);
            EXPECT_EQ(out[0].ranges, out[1].ranges);
            EXPECT_NE(out[1].texts.front(), text.mid(longLine.size()).toStdString());
        }
    }
}

// A composing keyboard far into a large document, shown whole and in
// pieces: what a composition commits is typed once, as keys typing it give
// (the text, Undo and Redo); a cancelled one leaves nothing; text being
// composed is never part of the history.
TEST_F(FrameTest, ComposedTextIsTypedOnceItCommits)
{
    const QString head = QStringLiteral("<r>\r\n") + QStringLiteral("<b>line</b>\r\n").repeated(3000);
    const QString text = head + QStringLiteral("<a>hello</a>\r\n</r>\r\n");
    const int line = 3001;
    struct Event {
        QString preedit, commit;
    };
    struct Case {
        const char* name;
        TextPlace anchor, caret;
        std::vector<Event> events;
        QString typed;   // the keys that type what the composition commits
    };
    const QString zh = QString::fromUtf16(u"жук");
    const QString emoji = QString::fromUtf16(u"\U0001F600");
    const std::vector<Case> cases = {
        {"a growing composition, then committed", {line, 3}, {line, 3},
         {{QStringLiteral("a"), {}}, {QStringLiteral("ab"), {}}, {QStringLiteral("abc"), {}}, {{}, zh}}, zh},
        {"a cancelled composition", {line, 3}, {line, 3}, {{QStringLiteral("a"), {}}, {QStringLiteral("ab"), {}}, {}},
         {}},
        {"committed over a selection", {line, 3}, {line, 8}, {{QStringLiteral("x"), {}}, {{}, QString::fromUtf16(u"ё")}},
         QString::fromUtf16(u"ё")},
        {"a character beyond U+FFFF", {line, 8}, {line, 8}, {{emoji, {}}, {{}, emoji}}, emoji},
        {"a commit that comes with a new composition", {line, 3}, {line, 3},
         {{QStringLiteral("p"), {}}, {QStringLiteral("q"), QStringLiteral("Z")}}, QStringLiteral("Z")},
        {"a commit alone", {line, 0}, {line, 0}, {{{}, QString::fromUtf16(u"щ")}}, QString::fromUtf16(u"щ")},
    };
    frame->show();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const bool inPieces : {true, false}) {
            SCOPED_TRACE(inPieces ? "shown in pieces" : "shown whole");
            struct Out {
                QString text, undone, redone;
                TextPlace caret;
                bool modified = false, canUndo = false;
            } out[2];
            for (const bool composed : {false, true}) {
                SCOPED_TRACE(composed ? "composed" : "typed");
                TChildEditForm* doc = DocumentShowing(*frame, text, inPieces);
                ASSERT_EQ(doc->ShownInPieces(), inPieces);
                doc->Editor()->setFocus();
                doc->SelectPlaces(c.anchor, c.caret);
                if (composed) {
                    for (const Event& e : c.events) {
                        Compose(doc, e.preedit, e.commit);
                        // The history holds nothing of a composition
                        // (neither the text being composed nor the
                        // selection the control takes out for it).
                        if (e.commit.isEmpty() && !e.preedit.isEmpty()) {
                            EXPECT_FALSE(doc->CanUndo());
                        }
                    }
                } else if (c.typed.isEmpty() && c.anchor != c.caret) {
                    Type(doc, Qt::Key_Delete);
                } else {
                    // A character beyond U+FFFF comes committed alone.
                    for (qsizetype i = 0; i < c.typed.size(); i += c.typed[i].isHighSurrogate() ? 2 : 1) {
                        if (c.typed[i].isHighSurrogate())
                            Commit(doc, c.typed.mid(i, 2));
                        else
                            Type(doc, Qt::Key_A, c.typed.mid(i, 1));
                    }
                }
                Out& o = out[composed ? 1 : 0];
                o.text = doc->EditorText();
                o.caret = doc->CaretPlace();
                o.modified = doc->IsModified();
                o.canUndo = doc->CanUndo();
                if (o.canUndo) {
                    frame->Action(QStringLiteral("actEditUndo"))->trigger();
                    o.undone = doc->EditorText();
                    EXPECT_FALSE(doc->CanUndo());
                    frame->Action(QStringLiteral("actEditRedo"))->trigger();
                    o.redone = doc->EditorText();
                }
                // Typing goes on as keys after it.
                Type(doc, Qt::Key_A, QStringLiteral("q"));
                EXPECT_EQ(doc->EditorText().size(), o.text.size() + 1);
                CloseUnsaved(doc);
            }
            const auto tail = [&](const QString& t) { return t.mid(head.size()).toStdString(); };
            EXPECT_EQ(tail(out[1].text), tail(out[0].text));
            EXPECT_EQ(out[1].caret, out[0].caret);
            EXPECT_EQ(out[1].modified, out[0].modified);
            EXPECT_EQ(out[1].canUndo, out[0].canUndo);
            EXPECT_EQ(tail(out[1].undone), tail(out[0].undone));
            EXPECT_EQ(tail(out[1].redone), tail(out[0].redone));
            if (out[0].canUndo) {
                EXPECT_EQ(out[0].undone, text);
                EXPECT_EQ(out[0].redone, out[0].text);
            }
        }
    }
    // Undo while a composition is open takes it back first; so does a key.
    for (const bool undoFirst : {true, false}) {
        SCOPED_TRACE(undoFirst ? "Undo during a composition" : "a key during a composition");
        TChildEditForm* doc = DocumentShowing(*frame, text, false);
        doc->Editor()->setFocus();
        doc->SelectPlaces({line, 3}, {line, 3});
        Type(doc, Qt::Key_A, QStringLiteral("q"));
        Press(doc, Qt::Key_Right, Qt::NoModifier);
        Compose(doc, QStringLiteral("ab"));
        if (undoFirst) {
            frame->Action(QStringLiteral("actEditUndo"))->trigger();
            EXPECT_EQ(doc->EditorText(), text);
            frame->Action(QStringLiteral("actEditRedo"))->trigger();
            EXPECT_EQ(doc->EditorText(), head + QStringLiteral("<a>qhello</a>\r\n</r>\r\n"));
        } else {
            Type(doc, Qt::Key_A, QStringLiteral("z"));
            EXPECT_EQ(doc->EditorText(), head + QStringLiteral("<a>qhzello</a>\r\n</r>\r\n"));
            frame->Action(QStringLiteral("actEditUndo"))->trigger();
            EXPECT_EQ(doc->EditorText(), head + QStringLiteral("<a>qhello</a>\r\n</r>\r\n"));
        }
        CloseUnsaved(doc);
    }
}

// An input method composing against the same text typed by keys (or the
// command alone), shown whole and in pieces, the input method's events
// delivered by the event loop one at a time: the composition never becomes
// text of the document (not when it takes its line past the length shown
// in pieces, not through overtype, not for a command, a save or a change of
// view run while it is open), what it commits is typed as keys type it (an
// end tag after ">", typing grouped as keys group it), and Undo gives only
// texts the document had.
TEST_F(FrameTest, ComposedAgainstTypedThroughTheEventLoop)
{
    const QString hello = QStringLiteral("<a>hello</a>");
    // A line one character short of the length shown in pieces.
    const QString nearLimit = QStringLiteral("<a>h") + QString(kLongLineChars - 1 - 12, u'v') + QStringLiteral("ello</a>");
    ASSERT_EQ(nearLimit.size(), kLongLineChars - 1);
    const QString zhe = QString::fromUtf16(u"ж");
    const QString smile = QString::fromUtf16(u"\U0001F600");
    using Run = std::function<void(TChildEditForm*)>;
    const auto keys = [](const QString& text) {
        return [text](TChildEditForm* doc) {
            for (qsizetype i = 0; i < text.size(); i += text[i].isHighSurrogate() ? 2 : 1)
                Type(doc, text[i] == u'>' ? Qt::Key_Greater : Qt::Key_A, text.mid(i, text[i].isHighSurrogate() ? 2 : 1));
        };
    };
    const auto compose = [](std::vector<std::pair<QString, QString>> events) {
        return [events](TChildEditForm* doc) {
            for (const auto& [preedit, commit] : events)
                ComposeByLoop(doc, preedit, commit);
        };
    };
    const auto nothing = [](TChildEditForm*) {};
    const auto action = [this](const char* name) {
        return [this, name](TChildEditForm*) { frame->Action(QString::fromLatin1(name))->trigger(); };
    };
    // Replace All through the Find and Replace window.
    const auto replaceAll = [this](TChildEditForm*) {
        QTimer::singleShot(0, [] {
            auto* dlg = qobject_cast<TFindReplaceForm*>(QApplication::activeModalWidget());
            ASSERT_NE(dlg, nullptr);
            FindRequest r;
            r.mode = 1;
            r.findText = QStringLiteral("hello");
            r.replaceText = QStringLiteral("HI");
            r.wholeText = true;
            r.prompt = false;
            dlg->SetRequest(r);
            dlg->accept();
        });
        frame->Action(QStringLiteral("actSearchReplace"))->trigger();
    };
    const auto then = [](Run first, Run second) {
        return [first, second](TChildEditForm* doc) {
            first(doc);
            second(doc);
        };
    };
    const Run openComposition = compose({{QStringLiteral("a"), {}}, {QStringLiteral("ab"), {}}});
    const auto press = [](int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        return [key, modifiers](TChildEditForm* doc) { Press(doc, key, modifiers); };
    };
    // Two lines; a column one character wide over both (after "<").
    const QString twoLines = QStringLiteral("<b>line</b>\r\n<a>hello</a>");
    const Run column = [](TChildEditForm* doc) {
        QsciScintilla* ed = doc->Editor();
        ed->SendScintilla(QsciScintilla::SCI_SETRECTANGULARSELECTIONANCHOR, 1UL);
        ed->SendScintilla(QsciScintilla::SCI_SETRECTANGULARSELECTIONCARET, 15UL);
    };
    // A column of zero width made by the control's key, Alt+Shift+Down, as
    // the operator makes it.
    const Run keyColumn = press(Qt::Key_Down, Qt::AltModifier | Qt::ShiftModifier);
    // Two columns past both lines' ends (the first line one character
    // shorter), in the space the control lets a column take there.
    const Run columnPastTheEnds = [](TChildEditForm* doc) {
        QsciScintilla* ed = doc->Editor();
        ed->SendScintilla(QsciScintilla::SCI_SETVIRTUALSPACEOPTIONS,
                          static_cast<unsigned long>(QsciScintilla::SCVS_RECTANGULARSELECTION));
        ed->SendScintilla(QsciScintilla::SCI_SETRECTANGULARSELECTIONANCHOR, 11UL);
        ed->SendScintilla(QsciScintilla::SCI_SETRECTANGULARSELECTIONANCHORVIRTUALSPACE, 2UL);
        ed->SendScintilla(QsciScintilla::SCI_SETRECTANGULARSELECTIONCARET, 25UL);
        ed->SendScintilla(QsciScintilla::SCI_SETRECTANGULARSELECTIONCARETVIRTUALSPACE, 1UL);
    };
    // A column typed into: a caret on each line, after "<".
    const Run thinColumn = [](TChildEditForm* doc) {
        QsciScintilla* ed = doc->Editor();
        ed->SendScintilla(QsciScintilla::SCI_SETRECTANGULARSELECTIONANCHOR, 1UL);
        ed->SendScintilla(QsciScintilla::SCI_SETRECTANGULARSELECTIONCARET, 14UL);
        ed->SendScintilla(QsciScintilla::SCI_SETSELECTIONMODE, static_cast<unsigned long>(QsciScintilla::SC_SEL_THIN));
    };
    // Several selections: "line", "hello" (the main one) and a caret after
    // the last ">".
    const Run several = [](TChildEditForm* doc) {
        QsciScintilla* ed = doc->Editor();
        ed->SendScintilla(QsciScintilla::SCI_SETSELECTION, 7UL, 3L);
        ed->SendScintilla(QsciScintilla::SCI_ADDSELECTION, 25UL, 25L);
        ed->SendScintilla(QsciScintilla::SCI_ADDSELECTION, 21UL, 16L);
    };
    // Whole lines, the caret's moves extending them (as the control's
    // command for the mode leaves it).
    const Run wholeLines = [](TChildEditForm* doc) {
        doc->Editor()->SendScintilla(QsciScintilla::SCI_SETSELECTIONMODE,
                                     static_cast<unsigned long>(QsciScintilla::SC_SEL_LINES));
    };
    struct Case {
        const char* name;
        QString text;
        TextPlace anchor, caret;
        bool overtype;
        Run composed, typed;
        // Selects after anchor and caret are set, before either run.
        Run select = {};
        // The keys make several steps (typing over the text, into a
        // column); else one Undo gives the text loaded back.
        bool steps = false;
    };
    const std::vector<Case> cases = {
        {"a composition past the length shown in pieces, cancelled", nearLimit, {0, 4}, {0, 4}, false,
         compose({{QStringLiteral("a"), {}}, {QStringLiteral("ab"), {}}, {QStringLiteral("abc"), {}}, {}}), nothing},
        {"a composition past the length shown in pieces, committed", nearLimit, {0, 4}, {0, 4}, false,
         compose({{QStringLiteral("a"), {}}, {QStringLiteral("abc"), {}}, {{}, QString::fromUtf16(u"жук")}}),
         keys(QString::fromUtf16(u"жук"))},
        {"overtype, cancelled", hello, {0, 3}, {0, 3}, true,
         compose({{QStringLiteral("a"), {}}, {QStringLiteral("ab"), {}}, {QStringLiteral("abc"), {}}, {}}), nothing},
        {"overtype, committed", hello, {0, 3}, {0, 3}, true,
         compose({{QStringLiteral("a"), {}}, {QStringLiteral("ab"), {}}, {{}, zhe}}), keys(zhe)},
        {"overtype, a word committed over a selection", hello, {0, 4}, {0, 6}, true,
         compose({{QStringLiteral("a"), {}}, {{}, QString::fromUtf16(u"жук")}}), keys(QString::fromUtf16(u"жук")), {}, true},
        {"overtype, a word committed over a selection on a line near the length shown in pieces", nearLimit, {0, 4},
         {0, 6}, true, compose({{QStringLiteral("a"), {}}, {{}, QString::fromUtf16(u"ж\U0001F600к")}}),
         keys(QString::fromUtf16(u"ж\U0001F600к")), {}, true},
        {"cancelled over a selection", hello, {0, 4}, {0, 6}, false,
         compose({{QStringLiteral("a"), {}}, {QStringLiteral("ab"), {}}, {}}), nothing},
        {"Close XML Tag while composing", hello, {0, 3}, {0, 3}, false, then(openComposition, action("actXMLCloseTag")),
         action("actXMLCloseTag")},
        {"Replace All while composing", hello, {0, 3}, {0, 3}, false, then(openComposition, replaceAll), replaceAll},
        {"Convert Tabs to Spaces while composing", QStringLiteral("<a>\thello</a>"), {0, 3}, {0, 3}, false,
         then(openComposition, action("actFormatTabsToSpaces")), action("actFormatTabsToSpaces")},
        {"Prety Format while composing", hello, {0, 3}, {0, 3}, false, then(openComposition, action("actXMLPretyFormat")),
         action("actXMLPretyFormat")},
        {"Tree View and back while composing", hello, {0, 3}, {0, 3}, false,
         then(openComposition, then(action("actXMLDOMView"), action("actXMLTextView"))),
         then(action("actXMLDOMView"), action("actXMLTextView"))},
        {"word wrap while composing", hello, {0, 3}, {0, 3}, false, then(openComposition, action("actFormatWordWrap")),
         action("actFormatWordWrap")},
        {"two compositions committed in a row", hello, {0, 3}, {0, 3}, false,
         compose({{QStringLiteral("ri"), {}}, {{}, QString::fromUtf16(u"日")}, {QStringLiteral("ben"), {}},
                  {{}, QString::fromUtf16(u"本")}}),
         keys(QString::fromUtf16(u"日本"))},
        {"a committed \">\" after a start tag", QStringLiteral("<r><x</r>"), {0, 5}, {0, 5}, false,
         compose({{QStringLiteral(">"), {}}, {{}, QStringLiteral(">")}}), keys(QStringLiteral(">"))},
        {"a character beyond U+FFFF", QString::fromUtf16(u"Z é Y"), {0, 2}, {0, 2}, false, compose({{{}, smile}}),
         [smile](TChildEditForm* doc) { Type(doc, 0, smile); }},
        // Over a column and over several selections the composition takes
        // them as keys take them: every range, the mode kept.
        {"committed over a column", twoLines, {0, 1}, {0, 1}, false,
         compose({{QStringLiteral("a"), {}}, {QStringLiteral("ab"), {}}, {{}, zhe}}), keys(zhe), column},
        {"committed over a column made by a key", twoLines, {0, 1}, {0, 1}, false,
         compose({{QStringLiteral("a"), {}}, {QStringLiteral("ab"), {}}, {{}, zhe}}), keys(zhe), keyColumn},
        {"cancelled over a column made by a key, then Delete", twoLines, {0, 1}, {0, 1}, false,
         then(compose({{QStringLiteral("a"), {}}, {}}), press(Qt::Key_Delete)), press(Qt::Key_Delete), keyColumn},
        {"a word committed over a column", twoLines, {0, 1}, {0, 1}, false,
         compose({{QStringLiteral("a"), {}}, {{}, QString::fromUtf16(u"жук")}}), keys(QString::fromUtf16(u"жук")),
         column, true},
        {"cancelled over a column, then a key", twoLines, {0, 1}, {0, 1}, false,
         then(compose({{QStringLiteral("a"), {}}, {QStringLiteral("ab"), {}}, {}}), keys(QStringLiteral("q"))),
         keys(QStringLiteral("q")), column},
        {"Delete while composing over a column", twoLines, {0, 1}, {0, 1}, false,
         then(openComposition, press(Qt::Key_Delete)), press(Qt::Key_Delete), column},
        {"Backspace while composing over a column", twoLines, {0, 1}, {0, 1}, false,
         then(openComposition, press(Qt::Key_Backspace)), press(Qt::Key_Backspace), column},
        {"Undo while composing over a column", twoLines, {0, 1}, {0, 1}, false,
         then(openComposition, then(action("actEditUndo"), keys(QStringLiteral("q")))), keys(QStringLiteral("q")),
         column},
        {"committed over a column past the lines' ends", twoLines, {0, 11}, {0, 11}, false,
         compose({{QStringLiteral("a"), {}}, {{}, zhe}}), keys(zhe), columnPastTheEnds},
        {"cancelled over a column past the lines' ends, then a key", twoLines, {0, 11}, {0, 11}, false,
         then(compose({{QStringLiteral("a"), {}}, {}}), keys(QStringLiteral("q"))), keys(QStringLiteral("q")),
         columnPastTheEnds},
        {"committed into a column typed into", twoLines, {0, 0}, {0, 0}, false,
         compose({{QStringLiteral("a"), {}}, {{}, zhe}}), keys(zhe), thinColumn},
        {"overtype, committed into a column typed into", twoLines, {0, 0}, {0, 0}, true,
         compose({{QStringLiteral("a"), {}}, {QStringLiteral("ab"), {}}, {{}, zhe}}), keys(zhe), thinColumn},
        {"cancelled over whole lines, then a move and a key", twoLines, {0, 2}, {1, 3}, false,
         then(compose({{QStringLiteral("a"), {}}, {}}), then(press(Qt::Key_Up), keys(QStringLiteral("q")))),
         then(press(Qt::Key_Up), keys(QStringLiteral("q"))), wholeLines},
        {"committed over whole lines", twoLines, {0, 2}, {1, 3}, false, compose({{QStringLiteral("a"), {}}, {{}, zhe}}),
         keys(zhe), wholeLines},
        {"committed over several selections", twoLines, {0, 0}, {0, 0}, false,
         compose({{QStringLiteral("a"), {}}, {QStringLiteral("ab"), {}}, {{}, zhe}}), keys(zhe), several},
        {"cancelled over several selections, then a key", twoLines, {0, 0}, {0, 0}, false,
         then(compose({{QStringLiteral("a"), {}}, {}}), keys(QStringLiteral("q"))), keys(QStringLiteral("q")),
         several},
        {"Delete while composing over several selections", twoLines, {0, 0}, {0, 0}, false,
         then(openComposition, press(Qt::Key_Delete)), press(Qt::Key_Delete), several},
    };
    // The control's selection: its mode and every range, virtual space
    // included.
    const auto selectionOf = [](TChildEditForm* doc) {
        QsciScintilla* ed = doc->Editor();
        const auto get = [ed](unsigned int message, unsigned long i = 0) {
            return QString::number(ed->SendScintilla(message, i));
        };
        QString s = get(QsciScintilla::SCI_GETSELECTIONMODE) + u'/' + get(QsciScintilla::SCI_GETMAINSELECTION);
        for (unsigned long i = 0; i < static_cast<unsigned long>(ed->SendScintilla(QsciScintilla::SCI_GETSELECTIONS)); ++i)
            s += u' ' + get(QsciScintilla::SCI_GETSELECTIONNANCHOR, i) + u'+'
                 + get(QsciScintilla::SCI_GETSELECTIONNANCHORVIRTUALSPACE, i) + u'-'
                 + get(QsciScintilla::SCI_GETSELECTIONNCARET, i) + u'+'
                 + get(QsciScintilla::SCI_GETSELECTIONNCARETVIRTUALSPACE, i);
        return s.toStdString();
    };
    frame->show();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const bool inPieces : {false, true}) {
            SCOPED_TRACE(inPieces ? "shown in pieces" : "shown whole");
            struct Out {
                QString text, undone, redone;
                bool modified = false, canUndo = false, pieces = false;
                QByteArray saved;
                std::string selection;
            } out[2];
            for (const bool composed : {false, true}) {
                SCOPED_TRACE(composed ? "composed" : "typed");
                TChildEditForm* doc = frame->NewDocument();
                doc->SetLongLineLimit(inPieces ? 3 : kLongLineChars);
                doc->SetEditorText(c.text);
                frame->RefreshActiveDocument();
                ASSERT_EQ(doc->ShownInPieces(), inPieces);
                doc->Editor()->setFocus();
                doc->SelectPlaces(c.anchor, c.caret);
                if (c.overtype)
                    Press(doc, Qt::Key_Insert, Qt::NoModifier);
                if (c.select)
                    c.select(doc);
                (composed ? c.composed : c.typed)(doc);
                Out& o = out[composed ? 1 : 0];
                o.selection = selectionOf(doc);
                o.text = doc->EditorText();
                o.modified = doc->IsModified();
                o.canUndo = doc->CanUndo();
                o.pieces = doc->ShownInPieces();
                // A save writes the text the document has.
                const QString path = dir.filePath(QStringLiteral("composed-%1.txt").arg(composed));
                saveAs = {path};
                frame->Action(QStringLiteral("actFileSave"))->trigger();
                o.saved = Read(path);
                if (o.canUndo) {
                    frame->Action(QStringLiteral("actEditUndo"))->trigger();
                    o.undone = doc->EditorText();
                    frame->Action(QStringLiteral("actEditRedo"))->trigger();
                    o.redone = doc->EditorText();
                }
                if (c.overtype)
                    Press(doc, Qt::Key_Insert, Qt::NoModifier);
                CloseUnsaved(doc);
            }
            const auto shown = [](const QString& t) { return t.left(60).toStdString(); };
            EXPECT_EQ(out[1].text, out[0].text) << shown(out[1].text) << " against " << shown(out[0].text);
            EXPECT_EQ(out[1].modified, out[0].modified);
            EXPECT_EQ(out[1].canUndo, out[0].canUndo);
            EXPECT_EQ(out[1].pieces, out[0].pieces);
            EXPECT_EQ(out[1].selection, out[0].selection);
            EXPECT_EQ(out[1].saved, out[0].saved);
            EXPECT_EQ(out[1].undone, out[0].undone) << shown(out[1].undone) << " against " << shown(out[0].undone);
            EXPECT_EQ(out[1].redone, out[0].redone);
            // One Undo gives the text loaded back: the document never had
            // another between.
            if (out[0].canUndo && !c.steps) {
                EXPECT_EQ(out[0].undone, c.text);
            }
        }
    }
}

// Text dropped on the document shown in pieces goes in as the control takes
// a drop shown whole: up to a NUL, its line breaks the document's own.
TEST_F(FrameTest, ADropInPiecesIsTakenAsTheControlTakesIt)
{
    const QString text = QStringLiteral("<r>\r\n<a>hello</a>\r\n</r>\r\n");
    const QString dropped = QStringLiteral("x\ny\rz\r\nw") + QChar(0) + QStringLiteral("tail");
    frame->show();
    QString out[2];
    for (const bool inPieces : {false, true}) {
        SCOPED_TRACE(inPieces ? "shown in pieces" : "shown whole");
        TChildEditForm* doc = DocumentShowing(*frame, text, inPieces);
        ASSERT_EQ(doc->ShownInPieces(), inPieces);
        doc->Editor()->setFocus();
        doc->GotoPosition(2, 3);
        DropAtCaret(doc, dropped);
        out[inPieces ? 1 : 0] = doc->EditorText();
        EXPECT_TRUE(doc->IsModified());
        doc->Undo();
        EXPECT_EQ(doc->EditorText(), text);
        CloseUnsaved(doc);
    }
    EXPECT_EQ(out[0], QStringLiteral("<r>\r\n<a>x\r\ny\r\nz\r\nwhello</a>\r\n</r>\r\n"));
    EXPECT_EQ(out[1], out[0]);
}

// After a drop the view follows the caret again, not the place of the
// drop: a place gone to far below is shown, as is a key's caret there.
TEST_F(FrameTest, AfterADropTheViewFollowsTheCaret)
{
    QString text;
    for (int i = 0; i < 400; ++i)
        text += QStringLiteral("<a>line %1</a>\r\n").arg(i);
    frame->show();
    for (const bool inPieces : {false, true}) {
        SCOPED_TRACE(inPieces ? "shown in pieces" : "shown whole");
        TChildEditForm* doc = DocumentShowing(*frame, text, inPieces);
        ASSERT_EQ(doc->ShownInPieces(), inPieces);
        QsciScintilla* ed = doc->Editor();
        ed->setFocus();
        doc->GotoPosition(2, 3);
        DropAtCaret(doc, QStringLiteral("<t>dropped</t>"));
        ASSERT_TRUE(doc->IsModified());
        const auto caretShown = [ed] {
            const long caretLine = ed->SendScintilla(QsciScintilla::SCI_LINEFROMPOSITION,
                                                     static_cast<unsigned long>(ed->SendScintilla(QsciScintilla::SCI_GETCURRENTPOS)));
            const long top = ed->SendScintilla(QsciScintilla::SCI_GETFIRSTVISIBLELINE);
            return caretLine >= top && caretLine < top + ed->SendScintilla(QsciScintilla::SCI_LINESONSCREEN);
        };
        doc->GotoPosition(390, 2);
        EXPECT_GT(ed->SendScintilla(QsciScintilla::SCI_GETFIRSTVISIBLELINE), 100);
        EXPECT_TRUE(caretShown());
        Press(doc, Qt::Key_Home, Qt::ControlModifier);
        EXPECT_EQ(ed->SendScintilla(QsciScintilla::SCI_GETFIRSTVISIBLELINE), 0);
        Press(doc, Qt::Key_End, Qt::ControlModifier);
        EXPECT_TRUE(caretShown());
        EXPECT_GT(ed->SendScintilla(QsciScintilla::SCI_GETFIRSTVISIBLELINE), 100);
        CloseUnsaved(doc);
    }
}

// The primary selection (X11) of a text shown in pieces holds the
// document's own text, no break between two pieces. The clipboard of the
// offscreen platform has no primary selection: there the test runs itself
// on an X server of its own.
TEST_F(FrameTest, PrimarySelectionInPiecesIsTheDocumentsText)
{
    if (!QApplication::clipboard()->supportsSelection()) {
        vz::testsupport::XvfbDisplay x;
        if (!x.Installed())
            GTEST_SKIP() << "Xvfb is not installed";
        ASSERT_TRUE(x.Start());
        ASSERT_FALSE(x.Name().isEmpty());
        QProcess self;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(x.Name()));
        vz::testsupport::StartedPrograms::GiveTheCaseTo(env);
        self.setProcessEnvironment(env);
        self.setProcessChannelMode(QProcess::MergedChannels);
        self.start(QCoreApplication::applicationFilePath(),
                   {QStringLiteral("--gtest_filter=FrameTest.PrimarySelectionInPiecesIsTheDocumentsText")});
        ASSERT_TRUE(self.waitForStarted());
        // Up to the case's limit: a loaded machine may take long to start it.
        const bool ended = self.waitForFinished(vz::testsupport::CaseLeftMs());
        const QByteArray said = self.readAll();
        ASSERT_TRUE(ended) << said.toStdString();
        EXPECT_EQ(self.exitStatus(), QProcess::NormalExit) << said.toStdString();
        EXPECT_EQ(self.exitCode(), 0) << said.toStdString();
        EXPECT_TRUE(said.contains("[  PASSED  ] 1 test")) << said.toStdString();
        return;
    }
    const QString line = QStringLiteral("<a>") + QString(1500, u'x') + QChar(0) + QString::fromUtf16(u"ж</a>");
    TChildEditForm* doc = DocumentShowing(*frame, line + QStringLiteral("\r\n"), true);
    ASSERT_TRUE(doc->ShownInPieces());
    frame->show();
    // Across the border of the first two pieces, and up to the NUL.
    doc->SelectPlaces({0, 990}, {0, 1010});
    QCoreApplication::processEvents();
    EXPECT_EQ(QApplication::clipboard()->text(QClipboard::Selection), line.mid(990, 20));
    doc->SelectPlaces({0, 1500}, {0, 1505});
    QCoreApplication::processEvents();
    EXPECT_EQ(QApplication::clipboard()->text(QClipboard::Selection), QString::fromUtf16(u"xxx ж"));
    CloseUnsaved(doc);
}

// Keys beside a surrogate without its partner, in a UTF-16 file, shown
// whole (where the control takes such a unit byte by byte) and in pieces:
// each is recorded where it was made, Ctrl+Z to the end gives the text back
// and a save the file's own bytes, Redo to the end the text the keys gave;
// no step is lost on the way.
TEST_F(FrameTest, KeysBesideALoneSurrogateUndoToTheFile)
{
    const auto utf16 = [](const QString& text) { return EncodingSignature(encUtf16LE) + EncodeWideText(text, encUtf16LE); };
    struct Key {
        int key;
        Qt::KeyboardModifiers modifiers;
        QString text;
    };
    const Key back{Qt::Key_Backspace, Qt::NoModifier, {}}, del{Qt::Key_Delete, Qt::NoModifier, {}},
        left{Qt::Key_Left, Qt::NoModifier, {}}, end{Qt::Key_End, Qt::NoModifier, {}},
        q{Qt::Key_Q, Qt::NoModifier, QStringLiteral("q")};
    struct Case {
        const char* name;
        QString text;
        TextPlace caret;
        std::vector<Key> keys;
    };
    const QString high = QStringLiteral("<r>") + QChar(0xD800) + QStringLiteral("x</r>");
    const QString low = QStringLiteral("<r>") + QChar(0xDC00) + QStringLiteral("x</r>\r\n<s>") + QChar(0xDBFF) + QStringLiteral("</s>");
    const std::vector<Case> cases = {
        {"Backspace after U+D800, Ctrl+Z, Ctrl+S", high, {0, 4}, {back}},
        {"Backspace after U+D800, a key elsewhere, two Ctrl+Z", high, {0, 4}, {back, end, q}},
        {"Delete before U+DC00 twice", low, {0, 3}, {del, del}},
        {"a key typed after Left from a lone surrogate", low, {1, 4}, {left, q, end, q}},
        {"Backspace twice after U+D800, then a key", high, {0, 4}, {back, back, q}},
    };
    frame->show();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const bool inPieces : {false, true}) {
            SCOPED_TRACE(inPieces ? "shown in pieces" : "shown whole");
            const QByteArray file = utf16(c.text);
            const QString path = Write(QStringLiteral("lone.txt"), file);
            ASSERT_TRUE(frame->OpenFile(path, false));
            TChildEditForm* doc = frame->ActiveDocument();
            doc->SetLongLineLimit(inPieces ? 3 : std::numeric_limits<qsizetype>::max());
            ASSERT_EQ(doc->ShownInPieces(), inPieces);
            ASSERT_EQ(doc->EditorText(), c.text);
            doc->Editor()->setFocus();
            doc->SelectPlaces(c.caret, c.caret);
            std::vector<QString> had{c.text};
            for (const Key& k : c.keys) {
                QKeyEvent press(QEvent::KeyPress, k.key, k.modifiers, k.text);
                QCoreApplication::sendEvent(doc->Editor(), &press);
                if (doc->EditorText() != had.back())
                    had.push_back(doc->EditorText());
            }
            const QString typed = doc->EditorText();
            // Ctrl+Z, the control's own key, to the end: each text one the
            // document had, in turn back.
            std::size_t at = had.size() - 1;
            while (doc->CanUndo()) {
                Press(doc, Qt::Key_Z, Qt::ControlModifier);
                const QString now = doc->EditorText();
                while (at > 0 && had[at] != now)
                    --at;
                ASSERT_EQ(had[at], now) << "Undo gave a text the document never had";
            }
            EXPECT_EQ(doc->EditorText(), c.text);
            EXPECT_FALSE(doc->IsModified());
            EXPECT_TRUE(doc->CanRedo());
            doc->SetModified(true);
            frame->Action(QStringLiteral("actFileSave"))->trigger();
            EXPECT_EQ(Read(path), file);
            while (doc->CanRedo())
                frame->Action(QStringLiteral("actEditRedo"))->trigger();
            EXPECT_EQ(doc->EditorText(), typed);
            CloseUnsaved(doc);
        }
    }
}

// A step that no longer fits the text (changed behind the document's back)
// leaves the text as it is, keeps the steps the other way and says so in
// the log.
QStringList gLogged;
void KeepLog(QtMsgType, const QMessageLogContext&, const QString& text) { gLogged << text; }

TEST_F(FrameTest, AStepThatDoesNotFitIsLoggedShownAndTheOthersStay)
{
    frame->show();
    TChildEditForm* doc = DocumentShowing(*frame, QStringLiteral("<a>hello</a>"), false);
    doc->Editor()->setFocus();
    doc->SelectPlaces({0, 3}, {0, 3});
    Type(doc, Qt::Key_X, QStringLiteral("x"));
    doc->SelectPlaces({0, 13}, {0, 13});
    Type(doc, Qt::Key_Y, QStringLiteral("y"));
    ASSERT_EQ(doc->EditorText(), QStringLiteral("<a>xhello</a>y"));
    // The "x" becomes a "z" with no notice to anyone.
    QsciScintilla* ed = doc->Editor();
    const long events = ed->SendScintilla(QsciScintilla::SCI_GETMODEVENTMASK);
    ed->SendScintilla(QsciScintilla::SCI_SETMODEVENTMASK, 0UL);
    ed->SendScintilla(QsciScintilla::SCI_SETTARGETRANGE, 3UL, 4L);
    ed->SendScintilla(QsciScintilla::SCI_REPLACETARGET, 1UL, "z");
    ed->SendScintilla(QsciScintilla::SCI_SETMODEVENTMASK, static_cast<unsigned long>(events));
    const QString changed = QStringLiteral("<a>zhello</a>y");
    ASSERT_EQ(doc->EditorText(), changed);
    gLogged.clear();
    const QtMessageHandler previous = qInstallMessageHandler(KeepLog);
    doc->Undo();
    EXPECT_EQ(doc->EditorText(), QStringLiteral("<a>zhello</a>"));
    doc->Undo();
    qInstallMessageHandler(previous);
    EXPECT_EQ(doc->EditorText(), QStringLiteral("<a>zhello</a>"));
    const QStringList said = gLogged.filter(QStringLiteral("could not be applied"));
    EXPECT_EQ(said.size(), 1) << gLogged.join(u'|').toStdString();
    // The user is told in the window too.
    EXPECT_TRUE(doc->MessageShown());
    EXPECT_TRUE(doc->MessageText().contains(QStringLiteral("could not be applied"))) << doc->MessageText().toStdString();
    EXPECT_FALSE(doc->CanUndo());
    ASSERT_TRUE(doc->CanRedo());
    doc->Redo();
    EXPECT_EQ(doc->EditorText(), changed);
    CloseUnsaved(doc);
}

// Return keeps blanks after the caret that are as wide as the indentation
// the new line gets, and replaces others, in both views.
TEST_F(FrameTest, ReturnKeepsBlanksAsWideAsTheIndentation)
{
    struct Case {
        const char* name;
        QString text;
        TextPlace caret;
        QString expected;
        TextPlace after;
    };
    const QString head = QStringLiteral("        <a>\r\n        <b>");
    const Case cases[] = {
        {"as wide", head + QStringLiteral("        x</b>"), {1, 11}, head + QStringLiteral("\r\n        x</b>"), {2, 0}},
        {"narrower", head + QStringLiteral("  x</b>"), {1, 11}, head + QStringLiteral("\r\n\tx</b>"), {2, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const bool inPieces : {true, false}) {
            SCOPED_TRACE(inPieces ? "shown in pieces" : "shown whole");
            TChildEditForm* doc = DocumentShowing(*frame, c.text + QStringLiteral("\r\n") + QString(200, u'p'), inPieces);
            doc->Editor()->setAutoIndent(true);
            doc->Editor()->setIndentationsUseTabs(true);
            doc->Editor()->setTabWidth(8);
            doc->SelectPlaces(c.caret, c.caret);
            Type(doc, Qt::Key_Return);
            EXPECT_EQ(doc->EditorText(), c.expected + QStringLiteral("\r\n") + QString(200, u'p'));
            EXPECT_EQ(doc->CaretPlace(), c.after);
            CloseUnsaved(doc);
        }
    }
}

// The menu's Cut, Copy and Paste are the control's own commands on a text
// shown whole, a column selection included, and leave the clipboard alone
// with nothing selected; in pieces they give the same text and clipboard.
TEST_F(FrameTest, MenuCutCopyPasteActAsTheControlsKeys)
{
    const QString text = QStringLiteral("abcdef\r\nghijkl\r\nmnopqr\r\n");
    struct Case {
        const char* name;
        const char* action;
        int key;
        bool column;
    };
    const Case cases[] = {
        {"Copy of a column", "actEditCopy", Qt::Key_C, true},
        {"Cut of a column", "actEditCut", Qt::Key_X, true},
        {"Paste over a column", "actEditPaste", Qt::Key_V, true},
        {"Copy with nothing selected", "actEditCopy", Qt::Key_C, false},
        {"Cut with nothing selected", "actEditCut", Qt::Key_X, false},
    };
    frame->show();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QString results[2][2];   // by menu and by key: text, clipboard
        for (const bool byMenu : {true, false}) {
            TChildEditForm* doc = DocumentShowing(*frame, text, false);
            doc->Editor()->setFocus();
            QApplication::clipboard()->setText(QStringLiteral("pq"));
            if (c.column) {
                // Columns 1 to 3 of the first two lines.
                QsciScintilla* ed = doc->Editor();
                ed->SendScintilla(QsciScintilla::SCI_SETRECTANGULARSELECTIONANCHOR, 1UL);
                ed->SendScintilla(QsciScintilla::SCI_SETRECTANGULARSELECTIONCARET, 11UL);
            } else {
                // Typed over a selection: nothing is selected then.
                doc->SelectPlaces({0, 0}, {0, 2});
                Type(doc, Qt::Key_Z, QStringLiteral("z"));
            }
            frame->RefreshActiveDocument();
            if (byMenu)
                frame->Action(QString::fromLatin1(c.action))->trigger();
            else
                Press(doc, c.key, Qt::ControlModifier);
            results[byMenu ? 0 : 1][0] = doc->EditorText();
            results[byMenu ? 0 : 1][1] = QApplication::clipboard()->text();
            CloseUnsaved(doc);
        }
        EXPECT_EQ(results[0][0], results[1][0]);
        EXPECT_EQ(results[0][1], results[1][1]);
    }
}

// The selected text of a column is what the control's Copy gives of it;
// a pasted text with a NUL and a dropped text go in alike in pieces and
// shown whole.
TEST_F(FrameTest, ColumnTextAndNulPasteAsTheControlGivesThem)
{
    const QString text = QStringLiteral("abcdef\r\nghijkl\r\nmnopqr\r\n");
    frame->show();
    {
        TChildEditForm* doc = DocumentShowing(*frame, text, false);
        QsciScintilla* ed = doc->Editor();
        ed->SendScintilla(QsciScintilla::SCI_SETRECTANGULARSELECTIONANCHOR, 1UL);
        ed->SendScintilla(QsciScintilla::SCI_SETRECTANGULARSELECTIONCARET, 19UL);
        frame->RefreshActiveDocument();
        frame->Action(QStringLiteral("actEditCopy"))->trigger();
        EXPECT_EQ(doc->SelectedText().toStdString(), QApplication::clipboard()->text().toStdString());
        EXPECT_TRUE(doc->SelectedText().startsWith(QStringLiteral("bc")));
        CloseUnsaved(doc);
    }
    QString pasted[2];
    for (const bool inPieces : {true, false}) {
        SCOPED_TRACE(inPieces ? "shown in pieces" : "shown whole");
        TChildEditForm* doc = DocumentShowing(*frame, text, inPieces);
        doc->SelectPlaces({1, 2}, {1, 2});
        QApplication::clipboard()->setText(QStringLiteral("xy") + QChar(0) + QStringLiteral("z"));
        frame->Action(QStringLiteral("actEditPaste"))->trigger();
        pasted[inPieces ? 0 : 1] = doc->EditorText();
        CloseUnsaved(doc);
    }
    EXPECT_EQ(pasted[0].toStdString(), pasted[1].toStdString());
    struct Dropped {
        std::string text, undone, redone;
        TextPlace anchor, caret;
    } dropped[2];
    for (const bool inPieces : {true, false}) {
        SCOPED_TRACE(inPieces ? "shown in pieces" : "shown whole");
        TChildEditForm* doc = DocumentShowing(*frame, text, inPieces);
        doc->Editor()->setFocus();
        doc->SelectPlaces({1, 3}, {1, 3});
        QCoreApplication::processEvents();
        DropAtCaret(doc, QString::fromUtf16(u"ж\U0001F600q"));
        Dropped& d = dropped[inPieces ? 0 : 1];
        d.text = doc->EditorText().toStdString();
        d.anchor = doc->AnchorPlace();
        d.caret = doc->CaretPlace();
        doc->Undo();
        d.undone = doc->EditorText().toStdString();
        doc->Redo();
        d.redone = doc->EditorText().toStdString();
        CloseUnsaved(doc);
    }
    EXPECT_EQ(dropped[0].text, dropped[1].text);
    EXPECT_NE(dropped[1].text, text.toStdString());
    EXPECT_EQ(dropped[0].anchor, dropped[1].anchor);
    EXPECT_EQ(dropped[0].caret, dropped[1].caret);
    EXPECT_EQ(dropped[0].undone, text.toStdString());
    EXPECT_EQ(dropped[1].undone, text.toStdString());
    EXPECT_EQ(dropped[0].redone, dropped[0].text);
    EXPECT_EQ(dropped[1].redone, dropped[1].text);
}

// Typing over the text on a line shown whole that is long in bytes but not
// in characters (Cyrillic) replaces as it does elsewhere; a surrogate
// without its partner is punctuation to the word keys in both views.
TEST_F(FrameTest, OvertypeAndWordKeysOnEveryLineAndCodeUnit)
{
    {
        // Twice as many bytes as characters, fewer characters than the limit.
        const QString line = QString::fromUtf16(u"ж").repeated(kLongLineChars - 500);
        TChildEditForm* doc = frame->NewDocument();
        doc->SetEditorText(line);
        ASSERT_FALSE(doc->ShownInPieces());
        Press(doc, Qt::Key_Insert, Qt::NoModifier);
        doc->SelectPlaces({0, 100}, {0, 100});
        Type(doc, Qt::Key_Q, QStringLiteral("q"));
        EXPECT_EQ(doc->EditorText(), line.left(100) + u'q' + line.mid(101));
        EXPECT_EQ(doc->CaretPlace(), (TextPlace{0, 101}));
        CloseUnsaved(doc);
    }
    const QString text = QStringLiteral("ab") + QChar(0xD800) + QStringLiteral("cd\r\n") + QString(300, u'e');
    QString results[2];
    for (const bool inPieces : {true, false}) {
        SCOPED_TRACE(inPieces ? "shown in pieces" : "shown whole");
        TChildEditForm* doc = DocumentShowing(*frame, text, inPieces);
        doc->SelectPlaces({0, 0}, {0, 0});
        Press(doc, Qt::Key_Delete, Qt::ControlModifier);
        results[inPieces ? 0 : 1] = doc->EditorText();
        CloseUnsaved(doc);
    }
    EXPECT_EQ(results[0], results[1]);
    EXPECT_EQ(results[0], QChar(0xD800) + QStringLiteral("cd\r\n") + QString(300, u'e'));
}

// Prety Format whose result has a line longer than the length shown in
// pieces (an element with many attributes written on one line) leaves a
// document that can be undone to the editable one it was.
TEST_F(FrameTest, PrettyFormatIntoALongLineCanBeUndone)
{
    TChildEditForm* doc = frame->NewDocument();
    QString text = QStringLiteral("<r\r\n");
    for (qsizetype i = 0; text.size() < 2 * doc->LongLineLimit(); ++i)
        text += QStringLiteral(" a%1=\"v\"\r\n").arg(i);
    text += QStringLiteral("/>\r\n");
    doc->Editor()->setText(text);
    ASSERT_FALSE(doc->ShownInPieces());
    frame->RefreshActiveDocument();
    ASSERT_TRUE(Enabled("actXMLPretyFormat"));
    frame->Action(QStringLiteral("actXMLPretyFormat"))->trigger();
    ASSERT_TRUE(doc->ShownInPieces());
    EXPECT_TRUE(doc->IsModified());
    EXPECT_FALSE(doc->IsReadOnly());
    EXPECT_TRUE(Enabled("actXMLPretyFormat"));
    ASSERT_TRUE(Enabled("actEditUndo"));
    frame->Action(QStringLiteral("actEditUndo"))->trigger();
    EXPECT_FALSE(doc->ShownInPieces());
    EXPECT_FALSE(doc->Editor()->isReadOnly());
    EXPECT_EQ(doc->EditorText(), text);
    // And it goes on being edited as before.
    doc->GotoPosition(1, 2);
    QKeyEvent type(QEvent::KeyPress, Qt::Key_Z, Qt::NoModifier, QStringLiteral("z"));
    QCoreApplication::sendEvent(doc->Editor(), &type);
    EXPECT_TRUE(doc->EditorText().startsWith(QStringLiteral("<rz\r\n")));
    doc->SetModified(false);
}

// The caret of a parser's error stands where the parser stopped, counted in
// UTF-16 units as the parser counts them, characters beyond U+FFFF before it
// included, in a text shown whole and in pieces.
TEST_F(FrameTest, ErrorCaretStandsWhereTheParserStopped)
{
    const struct {
        const char* what;
        QString before;
    } cases[] = {
        {"ASCII", QStringLiteral("xxxx")},
        {"beyond U+FFFF", QString::fromUtf16(u"\U0001F600\U0001F600")},
        {"long line in pieces", QStringLiteral("y").repeated(TChildEditForm(nullptr).LongLineLimit() + 10)
                                    + QString::fromUtf16(u"\U0001F600\U0001F600")},
    };
    std::optional<long> first;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TChildEditForm* doc = frame->NewDocument();
        const QString text = QStringLiteral("<a>") + c.before + QStringLiteral("</b>");
        doc->SetEditorText(text);
        frame->RefreshActiveDocument();
        frame->Action(QStringLiteral("actXMLCheckWellForm"))->trigger();
        ASSERT_TRUE(doc->MessageShown());
        // Where the caret stands against the end tag, in the control's bytes.
        const long at = doc->Editor()->SendScintilla(QsciScintilla::SCI_GETCURRENTPOS);
        const long length = doc->Editor()->SendScintilla(QsciScintilla::SCI_GETLENGTH);
        const QByteArray bytes(reinterpret_cast<const char*>(doc->Editor()->SendScintilla(
                                   QsciScintilla::SCI_GETRANGEPOINTER, 0UL, length)),
                               length);
        const long endTag = long(bytes.lastIndexOf("</b>"));
        if (!first)
            first = at - endTag;
        EXPECT_EQ(at - endTag, *first);
        EXPECT_GE(*first, 0);
        EXPECT_LE(*first, 3);
        doc->SetModified(false);
        frame->Action(QStringLiteral("actFileClose"))->trigger();
        Settle();
    }
}

// A file kept byte for byte gets characters typed into it that the code
// page lacks: the save says it writes them as "?" before it does, and No
// writes nothing.
TEST_F(FrameTest, KeptBytesSayWhatTypedCharactersBecome)
{
    const QByteArray bytes = "<a>\xD0\x9F\xD1\x80\xD0\xB8 \xFF</a>\r\n";
    const QString path = Write(QStringLiteral("kept.txt"), bytes);
    ASSERT_TRUE(frame->OpenFile(path, false));
    TChildEditForm* doc = frame->ActiveDocument();
    ASSERT_TRUE(doc->MessageShown());
    // Characters the code page has ask nothing.
    doc->Editor()->setCursorPosition(1, 0);
    doc->Editor()->insert(QString::fromUtf16(u"\u0416"));
    asked.clear();
    EXPECT_TRUE(doc->SaveDocument());
    EXPECT_TRUE(asked.isEmpty()) << asked.join(u'|').toStdString();
    EXPECT_EQ(Read(path), bytes + "\xC6");

    doc->Editor()->setCursorPosition(1, 1);
    doc->Editor()->insert(QString::fromUtf16(u"\u4E2D\u00E9\U0001F600"));
    ASSERT_TRUE(doc->IsModified());

    asked.clear();
    answers = {mrNo};
    EXPECT_FALSE(doc->SaveDocument());
    ASSERT_EQ(asked.size(), 1);
    EXPECT_TRUE(asked[0].contains(QString::fromUtf16(u"lacks 3 of the characters in the text (the first is \"\u4E2D\" in line 2)")))
        << asked[0].toStdString();
    EXPECT_TRUE(asked[0].contains(QStringLiteral("as \"?\"")));
    EXPECT_EQ(Read(path), bytes + "\xC6");
    EXPECT_TRUE(doc->IsModified());

    asked.clear();
    answers = {mrYes};
    EXPECT_TRUE(doc->SaveDocument());
    EXPECT_EQ(asked.size(), 1);
    EXPECT_EQ(Read(path), bytes + "\xC6???");
    EXPECT_EQ(doc->Encoding(), encAnsi);
    EXPECT_FALSE(doc->IsModified());
}

TEST_F(FrameTest, GotoAndNewWithTypeDialogs)
{
    TChildEditForm* doc = frame->NewDocument();
    doc->Editor()->setText(QStringLiteral("one\ntwo\nthree"));
    frame->UpdateActions(doc);
    QTimer::singleShot(0, [] {
        auto* dlg = qobject_cast<TGotoForm*>(QApplication::activeModalWidget());
        ASSERT_NE(dlg, nullptr);
        dlg->SetPosition(3, 2);
        dlg->accept();
    });
    frame->Action(QStringLiteral("actSearchGotoLine"))->trigger();
    int line = -1, column = -1;
    doc->CaretPosition(line, column);
    EXPECT_EQ(line, 2);
    EXPECT_EQ(column, 2);

    LoadDefinedExtensions(DefinedExtensions(), settings);
    QTimer::singleShot(0, [] {
        auto* dlg = qobject_cast<TNewAsForm*>(QApplication::activeModalWidget());
        ASSERT_NE(dlg, nullptr);
        EXPECT_EQ(dlg->List()->topLevelItem(0)->text(0), QStringLiteral("Xml File (*.xml)"));
        dlg->accept();   // no row chosen: the first type
    });
    frame->Action(QStringLiteral("actFileNewWithType"))->trigger();
    EXPECT_EQ(frame->ActiveDocument()->GetDocumentName(), QStringLiteral("New page 2.xml"));
    EXPECT_TRUE(frame->ActiveDocument()->Editor()->text().startsWith(QLatin1String("<?xml")));
}

TEST_F(FrameTest, WatchNoticesAnOutsideWrite)
{
    const QString path = Write(QStringLiteral("w2.txt"), "first");
    ASSERT_TRUE(frame->OpenFile(path, false));
    answers = {mrNo};
    // Another program rewrites the file, with a new size so the stamp differs.
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write("rewritten by someone else");
    }
    QDeadlineTimer limit(20000);
    while (asked.isEmpty() && !limit.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(asked[0], QStringLiteral("File: \"%1\" changed. Do you want to reload?").arg(path));
    EXPECT_EQ(frame->ActiveDocument()->Editor()->text(), QStringLiteral("first"));
}

// A reload asked for by the watch whose save question fails reports the
// error and keeps the program and the document.
TEST_F(FrameTest, FailingReloadFromTheWatchIsReported)
{
    const QString path = Write(QStringLiteral("w3.txt"), "mine");
    ASSERT_TRUE(frame->OpenFile(path, false));
    TChildEditForm* doc = frame->ActiveDocument();
    doc->Editor()->setText(QStringLiteral("edited"));
    // Reload: Yes; save the changes first: Yes; the save goes to a folder
    // that does not exist; the error: OK.
    answers = {mrYes, mrYes, mrOk};
    saveAs = {dir.filePath(QStringLiteral("no/such/folder/w3.txt"))};
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write("rewritten by someone else");
    }
    QFile::setPermissions(path, QFileDevice::ReadOwner);
    QDeadlineTimer limit(20000);
    while (asked.size() < 3 && !limit.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    ASSERT_EQ(asked.size(), 3) << asked.join(u'|').toStdString();
    EXPECT_EQ(asked[0], QStringLiteral("File: \"%1\" changed. Do you want to reload?").arg(path));
    EXPECT_EQ(frame->DocumentCount(), 1);
    EXPECT_EQ(doc->Editor()->text(), QStringLiteral("edited"));
    EXPECT_TRUE(doc->IsModified());
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

TEST_F(FrameTest, NewLinesFollowTheFile)
{
    ASSERT_TRUE(frame->OpenFile(Write(QStringLiteral("lf.txt"), "a\nb"), false));
    EXPECT_EQ(frame->ActiveDocument()->Editor()->eolMode(), QsciScintilla::EolUnix);
    ASSERT_TRUE(frame->OpenFile(Write(QStringLiteral("crlf.txt"), "a\r\nb"), false));
    EXPECT_EQ(frame->ActiveDocument()->Editor()->eolMode(), QsciScintilla::EolWindows);
}

// "Arrange icons" lines the minimised windows up along the bottom of the
// area, in the order they were made; other windows stay where they are.
TEST_F(FrameTest, ArrangeIconsLinesUpMinimisedWindows)
{
    frame->resize(900, 700);
    frame->show();
    Settle();
    QList<QMdiSubWindow*> subs;
    for (int i = 0; i < 4; ++i) {
        TChildEditForm* doc = frame->NewDocument();
        subs.append(qobject_cast<QMdiSubWindow*>(doc->parentWidget()));
        ASSERT_NE(subs.last(), nullptr);
    }
    subs[3]->showNormal();
    subs[3]->move(40, 30);
    const QRect normal = subs[3]->geometry();
    for (int i = 0; i < 3; ++i) {
        subs[i]->showMinimized();
        subs[i]->move(17 * i + 5, 11 * i + 3);
    }
    Settle();
    frame->Action(QStringLiteral("actWindowArrange"))->trigger();
    auto* area = frame->findChild<QMdiArea*>(QStringLiteral("MDIArea"));
    ASSERT_NE(area, nullptr);
    int x = 0;
    for (int i = 0; i < 3; ++i) {
        const QRect g = subs[i]->geometry();
        EXPECT_EQ(g.left(), x) << i;
        EXPECT_EQ(g.bottom() + 1, area->viewport()->height()) << i;
        x += g.width();
    }
    EXPECT_EQ(subs[3]->geometry(), normal);
}

// The XML library's DTD check is silent until the program's frame gives it
// the system beep.
TEST_F(FrameTest, DtdCheckBeepsThroughTheFrame)
{
    xml::SetDTDBeepHandler(nullptr);
    TMainXmlEditForm another(dir.filePath(QStringLiteral("other.ini")));
    EXPECT_NE(xml::DTDBeepHandler(), nullptr);
}

TEST_F(FrameTest, LoadFailureLeavesNoWindow)
{
    QString path = Write(QStringLiteral("locked.txt"), "secret");
    QFile::setPermissions(path, QFileDevice::WriteOwner);
    if (QFile(path).open(QIODevice::ReadOnly)) {
        // Rights that read any file: a file that opens but cannot be read.
        path = QStringLiteral("/proc/self/mem");
        if (!QFileInfo(path).isFile())
            GTEST_SKIP() << "no unreadable file to try";
    }
    answers = {mrOk};
    EXPECT_FALSE(frame->OpenFile(path, false));
    Settle();
    EXPECT_EQ(frame->DocumentCount(), 0);
    EXPECT_EQ(asked.value(0), QStringLiteral("An error occured while loading file \"%1\".").arg(path));
}

TEST_F(FrameTest, SaveFailureKeepsNameAndReports)
{
    TChildEditForm* doc = frame->NewDocument();
    doc->Editor()->setText(QStringLiteral("x"));
    saveAs = {dir.filePath(QStringLiteral("no/such/folder/f.txt"))};
    EXPECT_THROW(doc->SaveDocument(), SaveError);
    EXPECT_TRUE(doc->FileName().isEmpty());
    EXPECT_TRUE(doc->IsModified());
    // Through the action the error ends in the error box.
    saveAs = {dir.filePath(QStringLiteral("no/such/folder/f.txt"))};
    answers = {mrOk};
    frame->Action(QStringLiteral("actFileSave"))->trigger();
    EXPECT_EQ(asked.size(), 1);
}

TEST_F(FrameTest, NewDocumentOfTypeStartsWithDeclaration)
{
    LoadDefinedExtensions(DefinedExtensions(), settings);
    TChildEditForm* doc = frame->NewDocumentOfType(0);   // xml, utf-8
    EXPECT_EQ(doc->Editor()->text(), QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n"));
    EXPECT_FALSE(doc->IsModified());
    EXPECT_EQ(doc->Encoding(), encUtf8);
    TChildEditForm* project = frame->NewDocumentOfType(1);
    EXPECT_EQ(project->GetDocumentName(), QStringLiteral("New page 2.qxpr"));
    EXPECT_EQ(project->Encoding(), encUtf16LE);
    // An untitled xml document saves without byte-order mark.
    answers = {mrNo};
    saveAs = {dir.filePath(QStringLiteral("n.xml"))};
    ASSERT_TRUE(doc->SaveDocument());
    EXPECT_TRUE(Read(dir.filePath(QStringLiteral("n.xml"))).startsWith("<?xml"));
}

TEST_F(FrameTest, ExitWithSeveralModifiedDocuments)
{
    const QString existing = Write(QStringLiteral("m1.txt"), "one");
    ASSERT_TRUE(frame->OpenFile(existing, false));
    frame->ActiveDocument()->Editor()->setText(QStringLiteral("one changed"));
    TChildEditForm* untitled = frame->NewDocument();
    untitled->Editor()->setText(QStringLiteral("fresh"));
    TChildEditForm* dropped = frame->NewDocument();
    dropped->Editor()->setText(QStringLiteral("discard me"));

    QStringList offered;
    frame->PickModifiedFiles = [&](const QStringList& names) -> std::optional<QStringList> {
        offered = names;
        return QStringList{existing, QStringLiteral("New page 2.xml")};
    };
    // Cancelling the Save As of the untitled one keeps the program running.
    EXPECT_FALSE(frame->close());
    Settle();
    EXPECT_EQ(offered.size(), 3);
    EXPECT_GE(frame->DocumentCount(), 1);

    frame->PickModifiedFiles = [&](const QStringList&) -> std::optional<QStringList> {
        return QStringList{existing, QStringLiteral("New page 2.xml")};
    };
    saveAs = {dir.filePath(QStringLiteral("fresh.txt"))};
    // The unchecked third document was closed unsaved in the first round.
    EXPECT_EQ(frame->DocumentCount(), 2);
    EXPECT_TRUE(frame->close());
    Settle();
    EXPECT_EQ(Read(existing), QByteArray("one changed"));
    EXPECT_EQ(Read(dir.filePath(QStringLiteral("fresh.txt"))), QByteArray("fresh"));
}

TEST_F(FrameTest, NamesDifferingInCaseAreDifferentFiles)
{
    const QString lower = Write(QStringLiteral("a.xml"), "<lower/>");
    const QString upper = Write(QStringLiteral("A.xml"), "<upper/>");
    ASSERT_TRUE(frame->OpenFile(lower, false));
    ASSERT_TRUE(frame->OpenFile(upper, false));
    ASSERT_EQ(frame->DocumentCount(), 2);
    EXPECT_EQ(frame->ActiveDocument()->FileName(), upper);
    EXPECT_EQ(frame->ActiveDocument()->Editor()->text(), QStringLiteral("<upper/>"));

    // Both closed: both are in the reopen list; reopening one leaves the other.
    while (frame->ActiveDocument()) {
        frame->RouteCommand(dcClose);
        Settle();
    }
    EXPECT_EQ(frame->Reopen().Items(), (QStringList{lower, upper}));   // the last closed first
    ASSERT_TRUE(frame->OpenFile(lower, false));
    EXPECT_EQ(frame->Reopen().Items(), QStringList{upper});
    EXPECT_EQ(frame->ActiveDocument()->Editor()->text(), QStringLiteral("<lower/>"));
}

TEST_F(FrameTest, CharacterAboveTheBmpSavesAsUtf8)
{
    const QString path = Write(QStringLiteral("smile.txt"), "h\xC3\xA9");
    ASSERT_TRUE(frame->OpenFile(path, false));
    TChildEditForm* doc = frame->ActiveDocument();
    ASSERT_EQ(doc->Encoding(), encUtf8);
    const QString smile = QString::fromUtf16(u"\U0001F600");
    doc->Editor()->append(smile);
    frame->RouteCommand(dcSave);
    EXPECT_TRUE(asked.isEmpty()) << asked.join(u'|').toStdString();

    const QByteArray bytes = Read(path);
    EXPECT_EQ(bytes, QByteArray("h\xC3\xA9\xF0\x9F\x98\x80"));
    // A strict decoder of another make reads it back.
    QStringDecoder strict(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString back = strict.decode(bytes);
    EXPECT_FALSE(strict.hasError());
    EXPECT_EQ(back, QString::fromUtf16(u"h\u00E9") + smile);

    // And the editor reads it as it was.
    frame->RouteCommand(dcClose);
    Settle();
    ASSERT_TRUE(frame->OpenFile(path, false));
    EXPECT_EQ(frame->ActiveDocument()->Editor()->text(), back);
    EXPECT_EQ(frame->ActiveDocument()->Encoding(), encUtf8);
}

TEST_F(FrameTest, FileDeclaredUtf8WithOtherBytesKeepsThem)
{
    // Code page 1251 bytes under a utf-8 declaration; a lead byte before
    // markup and a cut sequence at the end.
    const QByteArray original = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n"
                                "<a>\xCF\xF0\xE8\xE2\xE5\xF2 \xE0<b/></a>\xD0";
    const QString path = Write(QStringLiteral("cp.xml"), original);
    ASSERT_TRUE(frame->OpenFile(path, false));
    TChildEditForm* doc = frame->ActiveDocument();
    EXPECT_EQ(doc->Encoding(), encAnsi);

    // Saved as it is: the same bytes, whatever is answered to the
    // declaration question.
    answers = {mrNo, mrNo};
    ASSERT_TRUE(doc->SaveToFile(path, encUnknown));
    EXPECT_EQ(Read(path), original);

    // An edit changes only what was edited.
    doc->Editor()->append(QStringLiteral("!"));
    answers = {mrNo, mrNo};
    frame->RouteCommand(dcSave);
    EXPECT_EQ(Read(path), original + "!");

    // Converting happens only when the user agrees, and then writes the
    // characters as real UTF-8.
    doc->Editor()->append(QStringLiteral("?"));
    asked.clear();
    answers = {mrYes};
    frame->RouteCommand(dcSave);
    ASSERT_EQ(asked.size(), 1);
    EXPECT_TRUE(asked[0].startsWith(QLatin1String("Typed or defined default encoding does not match")));
    EXPECT_EQ(doc->Encoding(), encUtf8);
    QStringDecoder strict(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString back = strict.decode(Read(path));
    EXPECT_FALSE(strict.hasError());
    EXPECT_TRUE(back.contains(QString::fromUtf16(u"\u041F\u0440\u0438\u0432\u0435\u0442")));
}

TEST_F(FrameTest, FailingSaveAtExitKeepsTheProgramOpen)
{
    const QString existing = Write(QStringLiteral("keep.txt"), "one");
    ASSERT_TRUE(frame->OpenFile(existing, false));
    frame->ActiveDocument()->Editor()->setText(QStringLiteral("one changed"));
    TChildEditForm* untitled = frame->NewDocument();
    untitled->Editor()->setText(QStringLiteral("fresh"));

    frame->PickModifiedFiles = [&](const QStringList& names) -> std::optional<QStringList> { return names; };
    // The untitled one is saved first, into a folder that does not exist.
    saveAs = {dir.filePath(QStringLiteral("no/such/folder/fresh.txt"))};
    answers = {mrOk};
    EXPECT_FALSE(frame->close());
    Settle();
    EXPECT_EQ(asked.size(), 1);   // the error was shown
    ASSERT_EQ(frame->DocumentCount(), 2);
    for (TChildEditForm* doc : frame->Documents())
        EXPECT_TRUE(doc->IsModified()) << doc->GetDocumentName().toStdString();
    EXPECT_EQ(Read(existing), QByteArray("one"));
    EXPECT_FALSE(frame->Closing());

    // A second try with a good name saves both and ends.
    saveAs = {dir.filePath(QStringLiteral("fresh.txt"))};
    EXPECT_TRUE(frame->close());
    EXPECT_EQ(Read(existing), QByteArray("one changed"));
    EXPECT_EQ(Read(dir.filePath(QStringLiteral("fresh.txt"))), QByteArray("fresh"));
}

// A failure at exit that is no standard error, while one modified document
// is asked about or while several are: the program and every document stay.
TEST_F(FrameTest, AnyFailureAtExitKeepsTheDocuments)
{
    for (const int count : {1, 2}) {
        for (int i = 0; i < count; ++i)
            frame->NewDocument()->Editor()->setText(QStringLiteral("text %1").arg(i));
        bool thrown = false;
        SetMessageResponder([&](const XMessageRequest& r) {
            asked.append(r.text);
            if (!thrown) {
                thrown = true;
                throw 42;   // the save question of the single document fails
            }
            return int(mrOk);
        });
        frame->PickModifiedFiles = [&](const QStringList&) -> std::optional<QStringList> {
            thrown = true;
            throw 42;
        };
        asked.clear();
        EXPECT_FALSE(frame->close()) << count;
        Settle();
        EXPECT_TRUE(thrown) << count;
        EXPECT_FALSE(frame->Closing()) << count;
        ASSERT_EQ(frame->DocumentCount(), count);
        for (TChildEditForm* doc : frame->Documents())
            EXPECT_TRUE(doc->IsModified()) << count;
        EXPECT_TRUE(asked.contains(QStringLiteral("Unknown error"))) << asked.join(u'|').toStdString();
        for (TChildEditForm* doc : frame->Documents()) {
            doc->SetModified(false);
            EXPECT_TRUE(doc->parentWidget()->close());
        }
        Settle();
        ASSERT_EQ(frame->DocumentCount(), 0);
    }
}

TEST_F(FrameTest, ExitNeverOverwritesAReadOnlyFile)
{
    const QString locked = Write(QStringLiteral("locked.txt"), "original");
    ASSERT_TRUE(frame->OpenFile(locked, false));
    frame->ActiveDocument()->Editor()->setText(QStringLiteral("changed"));
    // Made read-only by someone else while the document is being edited.
    QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther);
    TChildEditForm* other = frame->NewDocument();
    other->Editor()->setText(QStringLiteral("other"));

    frame->PickModifiedFiles = [&](const QStringList& names) -> std::optional<QStringList> { return names; };
    QStringList offeredNames;
    frame->PickSaveAsName = [&](const QString& name, int) -> std::optional<std::pair<QString, int>> {
        offeredNames.append(name);
        return std::make_pair(dir.filePath(QStringLiteral("copy%1.txt").arg(offeredNames.size())), 0);
    };
    EXPECT_TRUE(frame->close());
    EXPECT_EQ(Read(locked), QByteArray("original"));
    ASSERT_EQ(offeredNames.size(), 2);   // the untitled one and the read-only one
    EXPECT_EQ(QFileInfo(offeredNames[1]).fileName(), QStringLiteral("locked.txt"));
    EXPECT_EQ(Read(dir.filePath(QStringLiteral("copy2.txt"))), QByteArray("changed"));
}

TEST_F(FrameTest, ExitSavesReopenListAndOptions)
{
    const QString path = Write(QStringLiteral("r.txt"), "r");
    ASSERT_TRUE(frame->OpenFile(path, false));
    frame->Settings().TabStops = 4;
    frame->SetOptionsChanged();
    EXPECT_TRUE(frame->close());
    frame.reset();
    TMainXmlEditForm again(settings);
    EXPECT_EQ(again.Reopen().Items(), QStringList{path});
    EXPECT_EQ(again.Settings().TabStops, 4);
}

TEST_F(FrameTest, BarLayoutIsKeptWhenChanged)
{
    const QString bar = SettingsSibling(settings, QStringLiteral(".bar"));
    EXPECT_TRUE(frame->close());
    EXPECT_FALSE(QFileInfo::exists(bar));   // nothing was moved
    frame = std::make_unique<TMainXmlEditForm>(settings);
    frame->show();
    frame->findChild<QToolBar*>(QStringLiteral("Toolbar"))->toggleViewAction()->trigger();
    EXPECT_FALSE(frame->findChild<QToolBar*>(QStringLiteral("Toolbar"))->isVisible());
    EXPECT_TRUE(frame->close());
    ASSERT_TRUE(QFileInfo::exists(bar));
    frame = std::make_unique<TMainXmlEditForm>(settings);
    frame->show();
    EXPECT_FALSE(frame->findChild<QToolBar*>(QStringLiteral("Toolbar"))->isVisible());

    // A damaged layout file is ignored.
    {
        QFile f(bar);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write("[Layout]\r\nState=zz12\r\n");
    }
    frame = std::make_unique<TMainXmlEditForm>(settings);
    frame->show();
    EXPECT_TRUE(frame->findChild<QToolBar*>(QStringLiteral("Toolbar"))->isVisible());
}

TEST_F(FrameTest, FindReplaceAndFindInFiles)
{
    TChildEditForm* doc = frame->NewDocument();
    doc->Editor()->setText(QStringLiteral("alpha beta alpha"));
    FindRequest find;
    find.findText = QStringLiteral("alpha");
    frame->RunSearch(find);
    EXPECT_EQ(doc->Editor()->selectedText(), QStringLiteral("alpha"));
    FindRequest replace = find;
    replace.mode = 1;
    replace.replaceText = QStringLiteral("omega");
    replace.prompt = false;
    frame->RunSearch(replace);
    EXPECT_EQ(doc->Editor()->text(), QStringLiteral("omega beta omega"));

    Write(QStringLiteral("f1.xml"), "<a>needle</a>");
    Write(QStringLiteral("f2.xml"), "<a>hay</a>");
    Write(QStringLiteral("f3.txt"), "needle");
    ASSERT_TRUE(FindInFilesToEnd(QStringLiteral("NEEDLE"), QStringLiteral("*.xml; *.xsl; *.qx*")));
    EXPECT_EQ(frame->FoundFiles(), QStringList{dir.filePath(QStringLiteral("f1.xml"))});
    ASSERT_NE(frame->SearchResults(), nullptr);
    EXPECT_EQ(frame->SearchResults()->ResultList()->topLevelItemCount(), 1);
    EXPECT_EQ(frame->DocumentCount(), 1);   // the results window is no document
    frame->SearchResults()->ResultList()->setCurrentItem(frame->SearchResults()->ResultList()->topLevelItem(0));
    frame->SearchResults()->OpenSelected();
    EXPECT_EQ(frame->ActiveDocument()->FileName(), dir.filePath(QStringLiteral("f1.xml")));
}

TEST_F(FrameTest, FindWindowTakesTheWordOrFirstLineAndSwitchesTabs)
{
    TChildEditForm* doc = frame->NewDocument();
    doc->Editor()->setText(QStringLiteral("alpha beta\r\ngamma"));
    doc->Editor()->setCursorPosition(0, 7);
    struct Case {
        int fromLine, fromIndex, toLine, toIndex;   // the selection; -1: none
        const char* expected;
    };
    const Case cases[] = {
        {-1, 0, 0, 0, "beta"},                 // the word at the caret
        {0, 6, 1, 3, "beta"},                  // the first line of the selection
        {1, 0, 1, 5, "gamma"},
    };
    for (const Case& c : cases) {
        if (c.fromLine >= 0)
            doc->Editor()->setSelection(c.fromLine, c.fromIndex, c.toLine, c.toIndex);
        QString shown;
        int tabAfterCtrlTab = -1, tabAfterBack = -1;
        QTimer::singleShot(0, [&] {
            auto* dlg = qobject_cast<TFindReplaceForm*>(QApplication::activeModalWidget());
            ASSERT_NE(dlg, nullptr);
            shown = dlg->Request().findText;
            QKeyEvent next(QEvent::KeyPress, Qt::Key_Tab, Qt::ControlModifier);
            QApplication::sendEvent(dlg, &next);
            tabAfterCtrlTab = dlg->Tabs()->currentIndex();
            QKeyEvent back(QEvent::KeyPress, Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
            QApplication::sendEvent(dlg, &back);
            QApplication::sendEvent(dlg, &back);
            tabAfterBack = dlg->Tabs()->currentIndex();
            dlg->reject();
        });
        frame->Action(QStringLiteral("actSearchFind"))->trigger();
        EXPECT_EQ(shown, QLatin1String(c.expected));
        EXPECT_EQ(tabAfterCtrlTab, 1);   // Replace
        EXPECT_EQ(tabAfterBack, 1);      // back over Find to the last shown tab
    }
}

TEST_F(FrameTest, FindInFilesThroughTheWindow)
{
    Write(QStringLiteral("n1.xml"), "<a>needle</a>");
    Write(QStringLiteral("n2.xml"), "<a>hay</a>");
    // A results window of an earlier search goes when a new one is asked for.
    FindRequest earlier;
    earlier.mode = 2;
    earlier.folder = dir.path();
    earlier.pattern = QStringLiteral("*.none");
    frame->RunSearch(earlier);
    QPointer<TSearchResultsForm> old = frame->SearchResults();
    ASSERT_FALSE(old.isNull());
    // Ended, so that no stop serves events before the window shows.
    QDeadlineTimer ended(20000);
    while (frame->FileSearchRunning() && !ended.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    ASSERT_FALSE(frame->FileSearchRunning());

    bool oldGone = false;
    QTimer::singleShot(0, [&] {
        auto* dlg = qobject_cast<TFindReplaceForm*>(QApplication::activeModalWidget());
        ASSERT_NE(dlg, nullptr);
        oldGone = frame->SearchResults() == nullptr;
        dlg->PickFolder = [&](const QString&) { return dir.path(); };
        dlg->BrowseButton()->click();
        dlg->SetFindText(QStringLiteral("needle\r\nsecond line"));
        dlg->findChild<QLineEdit*>(QStringLiteral("PatternEdit"))->setText(QStringLiteral(" *.xml "));
        dlg->accept();
    });
    frame->Action(QStringLiteral("actSearchFindInFiles"))->trigger();
    bool finished = !frame->FileSearchRunning();
    QObject::connect(frame.get(), &TMainXmlEditForm::FilesFound, [&] { finished = true; });
    EXPECT_TRUE(oldGone);
    QDeadlineTimer limit(20000);
    while (!finished && !limit.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    ASSERT_TRUE(finished);
    Settle();
    EXPECT_TRUE(old.isNull());

    TSearchResultsForm* results = frame->SearchResults();
    ASSERT_NE(results, nullptr);
    EXPECT_EQ(results->SearchField()->text(), QStringLiteral("needle"));
    EXPECT_EQ(results->PatternField()->text(), QStringLiteral("*.xml"));
    EXPECT_EQ(results->FolderField()->text(), QDir::toNativeSeparators(dir.path()));
    EXPECT_FALSE(results->SubfoldersLabel()->isVisibleTo(results));
    EXPECT_FALSE(results->StopEnabled());
    QTreeWidget* list = results->ResultList();
    ASSERT_EQ(list->topLevelItemCount(), 1);
    const QString n1 = dir.filePath(QStringLiteral("n1.xml"));
    EXPECT_EQ(list->topLevelItem(0)->text(0), n1);
    EXPECT_EQ(list->topLevelItem(0)->text(2),
              QLocale::system().toString(QFileInfo(n1).lastModified().date(), QLocale::ShortFormat));
    QStringList menu;
    for (QAction* a : results->ContextMenu()->actions())
        menu.append(a->text());
    EXPECT_EQ(menu, (QStringList{"Open File", "Go to Folder"}));
    QString openedFolder;
    results->OpenFolder = [&](const QString& folder) {
        openedFolder = folder;
        return true;
    };
    list->setCurrentItem(list->topLevelItem(0));
    results->ContextMenu()->actions().at(1)->trigger();
    EXPECT_EQ(openedFolder, QFileInfo(n1).absolutePath());
    // Enter in the list opens the file.
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(list, &enter);
    ASSERT_NE(frame->ActiveDocument(), nullptr);
    EXPECT_EQ(frame->ActiveDocument()->FileName(), n1);
}

// The folder being searched shows in the results window's status bar, or
// in the frame's first panel while that window is maximized.
TEST_F(FrameTest, FindInFilesShowsTheFolderBeingSearched)
{
    frame->show();
    ASSERT_TRUE(FindInFilesToEnd(QString(), QStringLiteral("*.none")));
    TSearchResultsForm* results = frame->SearchResults();
    ASSERT_NE(results, nullptr);
    EXPECT_TRUE(results->StatusText().isEmpty());   // cleared at the end

    frame->ShowSearchProgress(QStringLiteral("/some/folder"));
    EXPECT_EQ(results->StatusText(), QStringLiteral("/some/folder"));
    EXPECT_TRUE(results->StatusBarShown());
    results->parentWidget()->showMaximized();
    EXPECT_FALSE(results->StatusBarShown());
    EXPECT_TRUE(results->StatusText().isEmpty());
    frame->ShowSearchProgress(QStringLiteral("/other"));
    EXPECT_EQ(frame->StatusText(0), QStringLiteral("/other"));
    EXPECT_TRUE(results->StatusText().isEmpty());
    results->parentWidget()->showNormal();
    EXPECT_TRUE(results->StatusBarShown());
    EXPECT_TRUE(frame->StatusText(0).isEmpty());
}

TEST_F(FrameTest, ReplaceWithPromptAndReadOnly)
{
    TChildEditForm* doc = frame->NewDocument();
    doc->Editor()->setText(QStringLiteral("x x x x"));
    FindRequest r;
    r.mode = 1;
    r.findText = QStringLiteral("x");
    r.replaceText = QStringLiteral("y");
    r.prompt = true;
    answers = {mrNo, mrAll};   // skip the first, then all the rest without questions
    frame->RunSearch(r);
    EXPECT_EQ(doc->Editor()->text(), QStringLiteral("x y y y"));
    EXPECT_EQ(asked.size(), 2);
    EXPECT_EQ(asked[0], QStringLiteral("Replace this occurence of 'x'"));

    const QString path = Write(QStringLiteral("rr.txt"), "x");
    ASSERT_TRUE(frame->OpenFile(path, false));
    frame->RouteCommand(dcToggleReadOnly);
    r.prompt = false;
    frame->RunSearch(r);
    EXPECT_EQ(frame->ActiveDocument()->Editor()->text(), QStringLiteral("x"));
    frame->RouteCommand(dcToggleReadOnly);
}

TEST_F(FrameTest, SettingsReachTheEditor)
{
    for (HighlightElement& e : frame->Settings().Elements) {
        if (e.section == QLatin1String("HtmlKeyword")) {
            e.foreground = 0x0000FF;   // BGR: red
            e.bold = true;
        }
    }
    frame->Settings().Options = uint16_t(kDefaultEditorOptions | eoWordWrap);
    frame->Settings().Options &= uint16_t(~eoShowGutter);
    frame->Settings().TabStops = 3;
    TChildEditForm* doc = frame->NewDocument();
    EXPECT_EQ(doc->Highlighter()->color(xsKeyword), QColor(255, 0, 0));
    EXPECT_TRUE(doc->Highlighter()->font(xsKeyword).bold());
    EXPECT_TRUE(doc->WordWrap());
    EXPECT_FALSE(doc->GutterVisible());
    EXPECT_EQ(doc->TabStops(), 3);
    EXPECT_EQ(doc->Editor()->tabWidth(), 3);
    EXPECT_TRUE(Checked("actFormatWordWrap"));
    EXPECT_FALSE(Checked("actViewShowGutter"));
}

TEST_F(FrameTest, RightClickPopsUpTheEditMenu)
{
    TChildEditForm* doc = frame->NewDocument();
    QWidget* view = doc->Editor()->viewport();
    QMouseEvent shifted(QEvent::MouseButtonPress, QPointF(5, 5), view->mapToGlobal(QPointF(5, 5)), Qt::RightButton,
                        Qt::RightButton, Qt::ShiftModifier);
    QApplication::sendEvent(view, &shifted);
    EXPECT_FALSE(frame->EditPopup()->isVisible());
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5), view->mapToGlobal(QPointF(5, 5)), Qt::RightButton,
                      Qt::RightButton, Qt::NoModifier);
    QApplication::sendEvent(view, &press);
    EXPECT_TRUE(frame->EditPopup()->isVisible());
    frame->EditPopup()->hide();
}

TEST_F(FrameTest, NextAndPreviousWrapAround)
{
    TChildEditForm* a = frame->NewDocument();
    TChildEditForm* b = frame->NewDocument();
    TChildEditForm* c = frame->NewDocument();
    frame->ActivateDocument(c);
    frame->ActivateNextDocument();
    EXPECT_EQ(frame->ActiveDocument(), a);
    frame->ActivatePreviousDocument();
    EXPECT_EQ(frame->ActiveDocument(), c);
    frame->ActivatePreviousDocument();
    EXPECT_EQ(frame->ActiveDocument(), b);
}

// The search results window's own "Next" and "Previous" (its system menu),
// and the frame's keys while it is the active window, go to the documents
// after and before it in window order.
TEST_F(FrameTest, ResultsWindowMovesToTheDocumentsAroundIt)
{
    frame->show();
    TChildEditForm* a = frame->NewDocument();
    ASSERT_TRUE(FindInFilesToEnd(QString(), QStringLiteral("*.none")));
    TSearchResultsForm* results = frame->SearchResults();
    ASSERT_NE(results, nullptr);
    auto* sub = qobject_cast<QMdiSubWindow*>(results->parentWidget());
    ASSERT_NE(sub, nullptr);
    const auto command = [&](const char* text) -> QAction* {
        for (QAction* action : sub->systemMenu()->actions())
            if (action->text() == QLatin1String(text))
                return action;
        return nullptr;
    };
    ASSERT_NE(command("Next"), nullptr);
    ASSERT_NE(command("Previous"), nullptr);
    const auto fromResults = [&](QAction* action) {
        sub->mdiArea()->setActiveSubWindow(sub);
        EXPECT_EQ(frame->ActiveDocument(), nullptr);
        action->trigger();
        return frame->ActiveDocument();
    };
    // One document: both reach it.
    EXPECT_EQ(fromResults(command("Next")), a);
    EXPECT_EQ(fromResults(command("Previous")), a);

    TChildEditForm* b = frame->NewDocument();   // a, results, b
    EXPECT_EQ(fromResults(command("Next")), b);
    EXPECT_EQ(fromResults(command("Previous")), a);
    EXPECT_EQ(fromResults(frame->Action(QStringLiteral("actWindowNext"))), b);
    EXPECT_EQ(fromResults(frame->Action(QStringLiteral("actWindowPrevious"))), a);
    // From a maximised results window the document comes up maximised.
    sub->showMaximized();
    EXPECT_EQ(fromResults(command("Next")), b);
    EXPECT_TRUE(b->parentWidget()->isMaximized());
    EXPECT_FALSE(sub->isMaximized());
    b->parentWidget()->showNormal();
    // Between documents the results window is passed over.
    frame->ActivateDocument(a);
    frame->ActivateNextDocument();
    EXPECT_EQ(frame->ActiveDocument(), b);
    frame->ActivateNextDocument();
    EXPECT_EQ(frame->ActiveDocument(), a);
}

} // namespace
} // namespace vz::qxed

namespace vz::qxed {
namespace {

// Printing: the document goes to a PDF printer whole; without an installed
// printer the print actions end in the printer error.
TEST_F(FrameTest, PrintsTheDocumentAndReportsAMissingPrinter)
{
    const QString path = Write(QStringLiteral("p.xml"), "<a>\r\n  <b>printed text</b>\r\n</a>");
    ASSERT_TRUE(frame->OpenFile(path, false));
    TChildEditForm* doc = frame->ActiveDocument();
    ASSERT_NE(doc, nullptr);

    TDocumentPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    const QString pdf = dir.filePath(QStringLiteral("p.pdf"));
    printer.setOutputFileName(pdf);
    EXPECT_TRUE(TMainXmlEditForm::PrintTo(*doc, printer));
    EXPECT_TRUE(Read(pdf).startsWith("%PDF"));
    // Every page has the document's name above and its number below.
    EXPECT_EQ(printer.HeaderText(), path);
    EXPECT_EQ(printer.PagesDrawn(), QList<int>{1});
    EXPECT_EQ(TDocumentPrinter::FooterText(2), QStringLiteral("Page 2"));

    QString many;
    for (int i = 0; i < 400; ++i)
        many += QStringLiteral("line %1\r\n").arg(i);
    doc->Editor()->setText(many);
    TDocumentPrinter pages(QPrinter::HighResolution);
    pages.setOutputFormat(QPrinter::PdfFormat);
    pages.setOutputFileName(dir.filePath(QStringLiteral("many.pdf")));
    TMainXmlEditForm::SetPrinterMargins(pages);
    EXPECT_TRUE(TMainXmlEditForm::PrintTo(*doc, pages));
    ASSERT_GT(pages.PagesDrawn().size(), 2);
    for (int i = 0; i < pages.PagesDrawn().size(); ++i)
        EXPECT_EQ(pages.PagesDrawn()[i], i + 1);

    if (!frame->PrinterAvailable(false)) {
        frame->Action(QStringLiteral("actFileDirectPrint"))->setEnabled(true);
        frame->Action(QStringLiteral("actFileDirectPrint"))->trigger();
        EXPECT_TRUE(asked.contains(QStringLiteral("Printer index out of range")));
    }
}

} // namespace
} // namespace vz::qxed
