#include "xmleditor/core/definedtypes.h"
#include "xmleditor/ui/ui_dialogs.h"
#include "xmleditor/ui/ui_messagebox.h"

#include "platform/ini/ini_file.h"

#include <QTemporaryDir>
#include <QTreeWidget>

#include <gtest/gtest.h>

namespace vz::qxed {
namespace {

class OptionsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        settings = dir.filePath(QStringLiteral("qxEd_1.2.ini"));
        LoadDefinedExtensions(DefinedExtensions(), settings);
        SetMessageResponder([this](const XMessageRequest& r) {
            asked.append(r.text);
            return int(mrOk);
        });
    }
    void TearDown() override { SetMessageResponder(nullptr); }

    QTemporaryDir dir;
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
    EXPECT_FALSE(form.AddType(QStringLiteral(" XML "), QString(), QStringLiteral("None")));
    EXPECT_EQ(asked.value(1), QStringLiteral("Extension 'XML' already exists."));
    EXPECT_FALSE(form.TypesChanged());
    EXPECT_TRUE(form.AddType(QStringLiteral("xsd"), QStringLiteral("Schema"), QStringLiteral("utf-8")));
    EXPECT_TRUE(form.TypesChanged());

    // A locked type keeps its extension; "xml" cannot go.
    list->setCurrentItem(list->topLevelItem(0));
    EXPECT_TRUE(form.OverwriteType(QStringLiteral("xmlx"), QStringLiteral("Mine"), QStringLiteral("None")));
    EXPECT_EQ(list->topLevelItem(0)->text(0), QStringLiteral("xml"));
    EXPECT_EQ(list->topLevelItem(0)->text(1), QStringLiteral("Mine"));
    EXPECT_FALSE(form.DeleteType());
    list->setCurrentItem(list->topLevelItem(5));
    EXPECT_TRUE(form.DeleteType());
    EXPECT_TRUE(form.AddType(QStringLiteral("xsd"), QStringLiteral("Schema"), QStringLiteral("utf-8")));

    form.accept();
    const TDefinedExtensionList& types = DefinedExtensions();
    ASSERT_GE(types.IndexOf(QStringLiteral("xsd")), 0);
    EXPECT_EQ(types.GetItem(types.IndexOf(QStringLiteral("xsd")))->Encoding(), QStringLiteral("utf-8"));
    EXPECT_EQ(types.GetItem(types.IndexOf(QStringLiteral("xml")))->Encoding(), QString());
    IniFile ini(settings);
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
    const EditorSettings out = form.Result();
    EXPECT_EQ(out.Options, in.Options);
    EXPECT_EQ(out.TabStops, 5);
    EXPECT_FALSE(out.InformUnmatchingEncoding);
}

} // namespace
} // namespace vz::qxed
