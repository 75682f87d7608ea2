#include "xmleditor/ui/ui_possaver.h"

#include "platform/ini/ini_file.h"

#include <QDockWidget>
#include <QFile>
#include <QMainWindow>
#include <QTemporaryDir>
#include <QWidget>

#include <gtest/gtest.h>

namespace vz::qxed {
namespace {

TEST(PosSaver, SavesOnHideAndRestoresNextTime)
{
    QTemporaryDir dir;
    const QString pos = dir.filePath(QStringLiteral("qxEd_1.2.pos"));
    SetPositionsFile(pos);
    {
        QWidget form;
        TEPosSaver saver(&form, QStringLiteral("GotoDialog"));
        form.setGeometry(40, 50, 300, 200);
        form.show();
        form.hide();
    }
    IniFile ini(pos);
    EXPECT_EQ(ini.ReadInteger(QStringLiteral("GotoDialog"), QStringLiteral("Width"), -1), 300);
    EXPECT_EQ(ini.ReadInteger(QStringLiteral("GotoDialog"), QStringLiteral("State"), -1), 0);
    EXPECT_EQ(ini.ReadString(QStringLiteral("GotoDialog"), QStringLiteral("Docked")), QStringLiteral("0"));

    QWidget again;
    TEPosSaver saver(&again, QStringLiteral("gotodialog"));   // sections match in any case
    EXPECT_EQ(again.size(), QSize(300, 200));
    EXPECT_EQ(again.x(), ini.ReadInteger(QStringLiteral("GotoDialog"), QStringLiteral("Left"), -1));
}

TEST(PosSaver, MissingSectionOrFile)
{
    QTemporaryDir dir;
    SetPositionsFile(dir.filePath(QStringLiteral("none.pos")));
    QWidget form;
    form.setGeometry(10, 20, 120, 80);
    bool notFound = false;
    TEPosSaver saver(&form, QStringLiteral("Mainform"), false);
    saver.OnSectionNotFound = [&] { notFound = true; };
    saver.LoadPosition();
    EXPECT_TRUE(notFound);
    EXPECT_EQ(form.size(), QSize(120, 80));

    // A damaged file: the form stays where it was.
    const QString bad = dir.filePath(QStringLiteral("bad.pos"));
    QFile f(bad);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("[Mainform]\r\nLeft=abc\r\nWidth=\r\n[broken");
    f.close();
    QWidget other;
    other.setGeometry(10, 20, 120, 80);
    TEPosSaver s2(&other, QStringLiteral("Mainform"), false);
    s2.IniName = bad;
    s2.LoadPosition();
    EXPECT_EQ(other.size(), QSize(120, 80));
}

// A form held by a dock widget: saved docked, "Docked" is 1 and the size it
// had floating is kept; the next run reads both back at the first showing,
// so that the form floats again at that size.
TEST(PosSaver, DockedFormFloatsAgainAtItsUndockedSize)
{
    QTemporaryDir dir;
    const QString pos = dir.filePath(QStringLiteral("qxEd_1.2.pos"));
    SetPositionsFile(pos);
    struct Frame {
        QMainWindow window;
        QDockWidget* dock = new QDockWidget(QStringLiteral("Panel"), &window);
        QWidget* form = new QWidget;
        Frame()
        {
            dock->setWidget(form);
            window.addDockWidget(Qt::RightDockWidgetArea, dock);
            new TEPosSaver(form, QStringLiteral("ToolPanel"));
            window.resize(800, 600);
        }
    };
    {
        Frame f;
        f.window.show();
        f.dock->setFloating(true);
        f.dock->resize(333, 222);
        f.dock->setFloating(false);
        f.window.hide();
    }
    IniFile ini(pos);
    EXPECT_EQ(ini.ReadString(QStringLiteral("ToolPanel"), QStringLiteral("Docked")), QStringLiteral("1"));
    EXPECT_EQ(ini.ReadInteger(QStringLiteral("ToolPanel"), QStringLiteral("UndockedWidth"), -1), 333);
    EXPECT_EQ(ini.ReadInteger(QStringLiteral("ToolPanel"), QStringLiteral("UndockedHeight"), -1), 222);

    Frame again;
    again.window.show();
    again.dock->setFloating(true);
    EXPECT_EQ(again.dock->size(), QSize(333, 222));
    again.dock->resize(300, 200);   // the user's own size wins from now on
    again.dock->setFloating(false);
    again.dock->setFloating(true);
    EXPECT_EQ(again.dock->size(), QSize(300, 200));

    // A form saved floating, or a window of its own, applies no docked size.
    IniFile top(pos);
    top.WriteInteger(QStringLiteral("Other"), QStringLiteral("UndockedWidth"), 50);
    top.WriteInteger(QStringLiteral("Other"), QStringLiteral("UndockedHeight"), 40);
    top.WriteBool(QStringLiteral("Other"), QStringLiteral("Docked"), false);
    ASSERT_TRUE(top.Save());
    QWidget form;
    form.resize(200, 150);
    TEPosSaver saver(&form, QStringLiteral("Other"), false);
    form.show();
    EXPECT_FALSE(saver.Docked);
    EXPECT_EQ(form.size(), QSize(200, 150));
    form.hide();
}

} // namespace
} // namespace vz::qxed
