#include "xmleditor/ui/ui_possaver.h"

#include "platform/ini/ini_file.h"

#include <QFile>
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

} // namespace
} // namespace vz::qxed
