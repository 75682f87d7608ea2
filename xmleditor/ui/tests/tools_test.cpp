/*
 * Checks external tools: how a parameter line becomes an argument list, how the program and its
 * working folder are found, and how the windows run and edit the tools. The placeholder functions
 * are called directly. The window tests work on the global CommandList() and a settings file in a
 * temporary folder, with message boxes answered by the fixture. The list dialog edits its own rows
 * and writes them to the list and the file on accept().
 */
#include "xmleditor/core/toolslist.h"
#include "xmleditor/ui/edtools.h"
#include "xmleditor/ui/ui_childedit.h"
#include "xmleditor/ui/ui_mainframe.h"
#include "xmleditor/ui/ui_messagebox.h"
#include "xmleditor/ui/ui_tools.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QApplication>
#include <QFileInfo>
#include <QKeyEvent>
#include <QTimer>
#include <QMenu>
#include <QTemporaryDir>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <climits>

namespace vz::qxed {
namespace {

// The search goes on behind the inserted text, so a value containing the placeholder is neither
// expanded again nor looped over. An empty placeholder leaves the text as it is.
TEST(ToolPlaceholders, ReplaceNeverExpandsInsertedValues)
{
    EXPECT_EQ(ReplacePlaceholder(QStringLiteral("a%xb%x"), QStringLiteral("%x"), QStringLiteral("%x%x")),
              QStringLiteral("a%x%xb%x%x"));
    EXPECT_EQ(ReplacePlaceholder(QStringLiteral("abc"), QString(), QStringLiteral("z")), QStringLiteral("abc"));
}

TEST(ToolPlaceholders, ArgumentsFromTheFile)
{
    const QString file = QStringLiteral("/x/a.xml");
    struct Case {
        const char* params;
        QString file;
        QStringList args;
    };
    // Without parameters the file itself is the only argument. Only the first %1 is replaced, and
    // %10 is not read as %1 followed by 0. %(dn) ends with a slash and %(fe) starts with a dot, so
    // "%(dn)%(fn).html" for /x/a.xml gives /x/a.html. With no file open the placeholders become
    // empty but still count as arguments.
    const Case cases[] = {
        {"", file, {file}},
        {"  ", QString(), {}},
        {"-f %1 -o %(dn)%(fn).html", file, {"-f", file, "-o", "/x/a.html"}},
        {"%10", file, {"%10"}},
        {"%1 %1", file, {file, "%1"}},
        {"%(ffnwe)|%(fe)|%(ffn)", file, {"/x/a|.xml|/x/a.xml"}},
        {"-f %1 %(dn)", QString(), {"-f", "", ""}},
        // A value that holds a placeholder is not expanded again, and a file
        // name with blanks stays one argument.
        {"%(fn)", QStringLiteral("/x/%(dn) b.xml"), {"%(dn) b"}},
        {"\"%1\" next", QStringLiteral("/x/my file.xml"), {"/x/my file.xml", "next"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ToolArguments(QString::fromLatin1(c.params), c.file), c.args) << c.params;
}

TEST(ToolPlaceholders, PrepareFindsTheProgramAndFolder)
{
    QTemporaryDir dir;
    TCommandItem tool;
    tool.Application = QStringLiteral("  sh ");
    tool.WorkingDir = dir.filePath(QStringLiteral("missing"));
    // The blanks around "sh" are dropped and the program is found on the search path. The working
    // folder does not exist, so the program's own folder is used instead.
    const ToolStart s = PrepareTool(tool, QString());
    ASSERT_TRUE(s.ok);
    EXPECT_TRUE(QFileInfo(s.program).isExecutable());
    EXPECT_EQ(s.workingDir, QFileInfo(s.program).absolutePath());
    tool.WorkingDir = dir.path();
    EXPECT_EQ(PrepareTool(tool, QString()).workingDir, dir.path());
    tool.Application = QStringLiteral("no-such-program-here");
    // Both ways of naming a program can fail: a bare name that is not on the search path, and a
    // full path to a file that does not exist.
    EXPECT_FALSE(PrepareTool(tool, QString()).ok);
    tool.Application = dir.filePath(QStringLiteral("nothing"));
    EXPECT_FALSE(PrepareTool(tool, QString()).ok);
}

// Gives each test an empty global tool list and a path for a settings file that does not exist
// yet. Message texts are collected in asked; replies are taken from the front of answers, and an
// empty queue means No.
class ToolsWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        settings = dir.filePath(QStringLiteral("qxEd_1.2.ini"));
        CommandList().Clear();
        SetMessageResponder([this](const XMessageRequest& r) {
            asked.append(r.text);
            return answers.isEmpty() ? mrNo : answers.takeFirst();
        });
    }
    void TearDown() override
    {
        // The responder uses members of this fixture, so it must be gone before the fixture is
        // destroyed.
        SetMessageResponder(nullptr);
        CommandList().Clear();
    }

    QTemporaryDir dir;
    QString settings;
    QStringList asked;
    QList<int> answers;
};

TEST_F(ToolsWindowTest, RunToolStartsTheProgramWithTheFile)
{
    TCommandItem* t = CommandList().Add();
    t->Caption = QStringLiteral("Mark");
    t->Application = QStringLiteral("touch");
    t->Parameters = QStringLiteral("%(dn)%(fn).done");
    // Saved before the frame is built, so that the tool is there when the frame fills its menu.
    ASSERT_TRUE(CommandList().SaveToFile(settings));
    TMainXmlEditForm frame(settings);
    ASSERT_EQ(frame.ToolItemsMenu()->actions().size(), 1);
    EXPECT_EQ(frame.ToolItemsMenu()->actions()[0]->text(), QStringLiteral("Mark"));

    const QString path = dir.filePath(QStringLiteral("doc.xml"));
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("<a/>");
    }
    // The placeholders are filled from the open document: for doc.xml the tool is told to touch
    // doc.done in the same folder.
    ASSERT_TRUE(frame.OpenFile(path, false));
    ASSERT_TRUE(frame.RunTool(0));
    const QString mark = dir.filePath(QStringLiteral("doc.done"));
    // The tool runs as a process of its own, so its file may appear some time after RunTool has
    // returned.
    QDeadlineTimer limit(20000);
    while (!QFileInfo::exists(mark) && !limit.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_TRUE(QFileInfo::exists(mark));
    // The list holds one tool, so index 1 is past its end and is refused.
    EXPECT_FALSE(frame.RunTool(1));
}

TEST_F(ToolsWindowTest, PropertyChecks)
{
    TCommandEditForm form;
    // The checks stop at the first failure, so each bad set of values adds one message: empty
    // caption, blank application, then missing folder. asked grows through the whole test, hence
    // the rising index.
    form.SetValues(QString(), QStringLiteral("sh"), QString(), QString());
    EXPECT_FALSE(form.CheckValues());
    EXPECT_EQ(asked.value(0), QStringLiteral("Command caption can not be empty."));
    form.SetValues(QStringLiteral("c"), QStringLiteral(" "), QString(), QString());
    EXPECT_FALSE(form.CheckValues());
    EXPECT_EQ(asked.value(1), QStringLiteral("Application can not be empty."));
    form.SetValues(QStringLiteral("c"), QStringLiteral("sh"), dir.filePath(QStringLiteral("gone")), QString());
    EXPECT_FALSE(form.CheckValues());
    EXPECT_EQ(asked.value(2), QStringLiteral("Working path does not exist."));
    form.SetValues(QStringLiteral("c"), QStringLiteral("sh"), dir.path(), QStringLiteral(" -x "));
    EXPECT_TRUE(form.CheckValues());   // found on the search path: no question
    EXPECT_EQ(asked.size(), 3);
    EXPECT_EQ(form.Parameters(), QStringLiteral("-x"));
    // An unknown program is a question, not an error: No keeps the values from passing, Yes lets
    // them through.
    form.SetValues(QStringLiteral("c"), QStringLiteral("no-such-tool"), QString(), QString());
    answers = {mrNo};
    EXPECT_FALSE(form.CheckValues());
    answers = {mrYes};
    EXPECT_TRUE(form.CheckValues());
    EXPECT_EQ(asked.last(), QStringLiteral("Application does not exist. Do you want to continue?"));
    // Only the quoted part counts as the program, without its inner blanks; the argument -a is
    // dropped.
    EXPECT_EQ(TCommandEditForm::BrowseStartName(QStringLiteral(" \" /opt/x/tool \" -a")), QStringLiteral("/opt/x/tool"));
}

TEST_F(ToolsWindowTest, ListDialogWritesOnlyOnOk)
{
    TCommandItem* kept = CommandList().Add();
    kept->Caption = QStringLiteral("kept");
    kept->OnExplorer = true;
    TCommandItem* edited = CommandList().Add();
    edited->Caption = QStringLiteral("edited");
    edited->OnExplorer = true;
    {
        TShellCommandsForm dlg(settings);
        dlg.AddTool(QStringLiteral("new"), QStringLiteral("sh"), QString(), QString());
        // Rejecting must leave no trace: the added row does not reach the list, and no settings
        // file is created.
        dlg.reject();
    }
    EXPECT_EQ(CommandList().Count(), 2);
    EXPECT_FALSE(QFileInfo::exists(settings));

    TShellCommandsForm dlg(settings);
    dlg.Grid()->setCurrentItem(dlg.Grid()->topLevelItem(1));
    dlg.EditSelected(QStringLiteral("edited2"), QStringLiteral("sh"), QString(), QString());
    // The smallest int moves the row as far up as it goes, so "edited2" ends up before "kept".
    dlg.MoveSelected(INT_MIN);
    dlg.AddTool(QStringLiteral("third"), QStringLiteral("sh"), QString(), QString());
    dlg.accept();
    ASSERT_EQ(CommandList().Count(), 3);
    EXPECT_EQ(CommandList().GetItem(0)->Caption, QStringLiteral("edited2"));
    // Editing a tool clears OnExplorer, while moving past another row does not affect that row's
    // flag.
    EXPECT_FALSE(CommandList().GetItem(0)->OnExplorer);
    EXPECT_TRUE(CommandList().GetItem(1)->OnExplorer);   // untouched keeps its flag
    // A separate list shows what is in the file, independent of the global list.
    TCommandList reread;
    reread.LoadFromFile(settings);
    EXPECT_EQ(reread.Count(), 3);
}

TEST_F(ToolsWindowTest, GridKeys)
{
    TShellCommandsForm dlg(settings);
    for (const char* caption : {"a", "b", "c"})
        dlg.AddTool(QString::fromLatin1(caption), QStringLiteral("sh"), QString(), QString());
    QTreeWidget* grid = dlg.Grid();
    auto captions = [grid] {
        QString s;
        for (int i = 0; i < grid->topLevelItemCount(); ++i)
            s += grid->topLevelItem(i)->text(0);
        return s;
    };
    auto press = [grid](int key, Qt::KeyboardModifiers mods) {
        QKeyEvent e(QEvent::KeyPress, key, mods);
        QApplication::sendEvent(grid, &e);
    };
    // The selection follows the moved row: "a" goes to the end, up one, to the top and down one,
    // and is the row deleted last.
    grid->setCurrentItem(grid->topLevelItem(0));
    press(Qt::Key_End, Qt::ControlModifier);
    EXPECT_EQ(captions(), QStringLiteral("bca"));
    press(Qt::Key_Up, Qt::ControlModifier);
    EXPECT_EQ(captions(), QStringLiteral("bac"));
    press(Qt::Key_Home, Qt::ControlModifier);
    EXPECT_EQ(captions(), QStringLiteral("abc"));
    press(Qt::Key_Down, Qt::ControlModifier);
    EXPECT_EQ(captions(), QStringLiteral("bac"));
    press(Qt::Key_Delete, Qt::ControlModifier);
    EXPECT_EQ(captions(), QStringLiteral("bc"));

    // Space edits the selected tool, Insert adds one: the properties dialog opens.
    QStringList opened;
    // Must be called before each key press, as the press returns only after the properties dialog
    // has closed. The timer fires once inside that dialog, notes its caption and rejects it.
    auto answer = [&] {
        QTimer::singleShot(0, [&] {
            auto* form = qobject_cast<TCommandEditForm*>(QApplication::activeModalWidget());
            ASSERT_NE(form, nullptr);
            opened.append(form->Caption());
            form->reject();
        });
    };
    grid->setCurrentItem(grid->topLevelItem(1));
    answer();
    press(Qt::Key_Space, Qt::ShiftModifier);
    answer();
    press(Qt::Key_Insert, Qt::NoModifier);
    // Space opened the dialog with the values of the selected "c", Insert with an empty caption.
    // Both were rejected, so the rows stay as they were.
    EXPECT_EQ(opened, (QStringList{"c", ""}));
    EXPECT_EQ(captions(), QStringLiteral("bc"));
}

} // namespace
} // namespace vz::qxed
