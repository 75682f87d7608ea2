// The program in another language: every window of the start is translated
// from the language file, and so are the dialogs made later; the "Язык"
// menu offers the native language beside the file's languages.
#include "vizirad/app/tests/program_harness.h"

#include "vizirad/main/archive_chart.h"
#include "vizirad/chartcolours/chart_colours.h"
#include "vizirad/main/speech.h"
#include "vizirad/main/wind_sensor.h"

#include <QFileInfo>
#include <QMenu>

namespace vz {
namespace {

class ProgramLanguage : public testsupport::ProgramRun {
protected:
    void WriteEnglish()
    {
        {
            IniFile ini(home.filePath("Vizirad.ini"));
            ini.WriteInteger("Servis", "Language", 1);
            ASSERT_TRUE(ini.Save());
        }
        // The language file is named after the program.
        const QString lng = home.filePath(
            QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName() + ".lng");
        IniFile ini(lng);
        ini.WriteString("Translate", "Languages", "English");
        ini.WriteString("Messages", QString::fromUtf8("Параметры голоса"), "Voice settings");
        ini.WriteString("Messages", QString::fromUtf8("Графики архивов"), "Archive charts");
        ini.WriteString("Messages", QString::fromUtf8("Датчик ветра WindSonic"), "Wind sensor");
        ini.WriteString("Messages", QString::fromUtf8("Цвета графика"), "Chart colours");
        ASSERT_TRUE(ini.Save());
    }
};

TEST_F(ProgramLanguage, ServiceWindowsAndLaterDialogsAreTranslated)
{
    WriteEnglish();
    ASSERT_TRUE(AddController('E', 1, "Sim"));
    Start();
    EXPECT_EQ(program->Voice().windowTitle(), "Voice settings");
    ASSERT_TRUE(program->ArchiveCharts());
    EXPECT_EQ(program->ArchiveCharts()->windowTitle(), "Archive charts");
    EXPECT_EQ(program->Wind().windowTitle(), "Wind sensor");
    TSetChartF colours;
    EXPECT_EQ(colours.windowTitle(), "Chart colours");
}

TEST_F(ProgramLanguage, LanguageMenuOffersTheNativeLanguage)
{
    WriteEnglish();
    ASSERT_TRUE(AddController('E', 1, "Sim"));
    Start();
    const QList<QAction*> items = Main().mnLanguage->actions();
    ASSERT_GE(items.size(), 2);
    EXPECT_EQ(items[0]->objectName(), "mnRusLng");
    EXPECT_EQ(items[0]->property("tag").toInt(), 0);
    EXPECT_FALSE(items[0]->isChecked());
    EXPECT_EQ(items[1]->text(), "English");
    EXPECT_TRUE(items[1]->isChecked());
}

} // namespace
} // namespace vz
