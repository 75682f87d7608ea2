// The start and the close of the program as the operator meets them: the
// about box as the splash, the about form of the further languages, the
// voice switches and the wind sensor port of "Vizirad.ini" shown by their
// forms and written back from them, the yellow pending hint followed by
// ordinary hints.
#include "vizirad/app/tests/program_harness.h"

#include "platform/chart/chart_model.h"
#include "platform/serial/pty.h"
#include "platform/speech/speech.h"
#include "platform/text/cp1251.h"
#include "vizirad/chartcolours/chart_colours.h"
#include "vizirad/main/about_box.h"
#include "vizirad/main/main_window.h"
#include "vizirad/main/new_controller.h"
#include "vizirad/main/speech.h"
#include "vizirad/main/wind_sensor.h"

#include <QApplication>
#include <QDir>
#include <QHeaderView>
#include <QInputDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QCheckBox>
#include <QComboBox>
#include <QHelpEvent>
#include <QLabel>
#include <QToolTip>
#include <QtTest/QTest>

#include <cerrno>
#include <optional>

#include <sys/resource.h>
#include <unistd.h>

namespace vz {
namespace {

QWidget* ShownWindow(const char* name)
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == QLatin1String(name) && w->isVisible())
            return w;
    return nullptr;
}

class ProgramStartup : public testsupport::ProgramRun {};

TEST_F(ProgramStartup, AboutBoxIsTheSplashUntilTheStartEnds)
{
    MakeProgram();
    EXPECT_TRUE(ShownWindow("FAbout")) << "no splash while the windows are made";
    EXPECT_EQ(AboutBox().SiteLab().text(), kSiteAddress);
    ASSERT_TRUE(AddController('E', 1, "Sim"));
    Start();
    EXPECT_FALSE(ShownWindow("FAbout")) << "the splash stayed after the start";
}

// At a first start the start-up asks for a controller: the splash is gone
// by then and covers nothing of the dialog.
TEST_F(ProgramStartup, TheSplashCoversNothingOfTheFirstStartsDialog)
{
    MakeProgram();
    bool asked = false;
    bool splashShown = true;
    QTimer watcher;
    QObject::connect(&watcher, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<TFNewCtr*>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        asked = true;
        splashShown = ShownWindow("FAbout") != nullptr;
        dialog->reject();
    });
    watcher.start(20);
    Start(); // nothing listed
    watcher.stop();
    ASSERT_TRUE(asked) << "no new-controller dialog at the first start";
    EXPECT_FALSE(splashShown) << "the splash lay over the new-controller dialog";
}

TEST_F(ProgramStartup, ListedControllersStandInTheComboInTheOrderOfTheirShownNames)
{
    AddController('f', 1, "Alpha");
    AddController('f', 2, "Beta");
    Start([](IniFile& ini) { ini.WriteString("Controllers", "Ctr1Alias", "Aardvark"); });
    QComboBox* combo = program->Main().CtrCB;
    ASSERT_EQ(combo->count(), 2);
    EXPECT_EQ(combo->itemText(0), "Aardvark");
    EXPECT_EQ(combo->itemText(1), "Alpha");
}

TEST_F(ProgramStartup, AboutMenuShowsTheFormOfTheLanguage)
{
    struct Case {
        int language;
        const char* form;
        const char* other;
    };
    for (const Case& c : {Case{0, "FAbout", "FEAbout"}, Case{2, "FEAbout", "FAbout"}}) {
        SCOPED_TRACE(c.language);
        program.reset();
        listed.clear();
        ResetLanguage();
        {
            IniFile ini(home.filePath("Vizirad.ini"));
            ini.WriteInteger("Servis", "Language", c.language);
            ASSERT_TRUE(ini.Save());
        }
        ASSERT_TRUE(AddController('E', 1, "Sim"));
        Start();
        Main().mAbout->trigger();
        EXPECT_TRUE(ShownWindow(c.form));
        EXPECT_FALSE(ShownWindow(c.other));
        if (QWidget* w = ShownWindow(c.form))
            w->hide();
    }
}

TEST_F(ProgramStartup, VoiceSwitchesAndWindPortComeFromTheIniAndGoBackFromTheForms)
{
    ASSERT_TRUE(AddController('E', 1, "Sim"));
    Start([](IniFile& ini) {
        ini.WriteBool("Servis", "OnSAPIVoice", false);
        ini.WriteBool("Servis", "OnAVIVoice", false);
        ini.WriteString("Meteo", "WindSensor", "/nonexistent/ttyWind0");
    });
    TFVoice& voice = program->Voice();
    EXPECT_FALSE(voice.OnSAPIVoice->isChecked()) << "synthesised speech on against the ini";
    EXPECT_FALSE(voice.OnAVIVoice->isChecked());
    TFWindSonic& wind = program->Wind();
    EXPECT_EQ(wind.CBPortName->currentText(), "/nonexistent/ttyWind0");

    // The operator opens both forms from the menu and changes them.
    Main().aShowVoice->trigger();
    ASSERT_TRUE(voice.isVisible());
    QTest::mouseClick(voice.OnAVIVoice, Qt::LeftButton);
    EXPECT_TRUE(voice.OnAVIVoice->isChecked());
    Main().aShowWind->trigger();
    ASSERT_TRUE(wind.isVisible());
    wind.CBPortName->setCurrentText("/nonexistent/ttyWind1");

    ASSERT_TRUE(Main().close());
    IniFile ini(home.filePath("Vizirad.ini"));
    EXPECT_FALSE(ini.ReadBool("Servis", "OnSAPIVoice", true));
    EXPECT_TRUE(ini.ReadBool("Servis", "OnAVIVoice", false));
    EXPECT_EQ(ini.ReadString("Meteo", "WindSensor"), "/nonexistent/ttyWind1");
}

// The nice value of a thread of this process, from its line in /proc;
// nullopt when there is no thread named `name`.
std::optional<int> ThreadNice(const QString& name)
{
    for (const QString& tid : QDir("/proc/self/task").entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm("/proc/self/task/" + tid + "/comm");
        if (!comm.open(QIODevice::ReadOnly) || comm.readAll().trimmed() != name.toUtf8())
            continue;
        QFile stat("/proc/self/task/" + tid + "/stat");
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        // The fields after the name in parentheses start with the third;
        // the nice value is the nineteenth.
        const QByteArray line = stat.readAll();
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 16)
            return fields[16].toInt();
    }
    return std::nullopt;
}

TEST_F(ProgramStartup, TheWindReaderRunsBelowTheProgramsPriority)
{
    std::string error;
    PtyMaster sensor = OpenRawPtyMaster(&error);
    ASSERT_GE(sensor.fd, 0) << error;
    ASSERT_TRUE(AddController('E', 1, "Sim"));
    Start([&](IniFile& ini) {
        ini.WriteString("Meteo", "WindSensor", QString::fromStdString(sensor.slavePath));
    });
    ASSERT_TRUE(WindThread().Running()) << "the start-up opened no wind port";
    std::optional<int> nice;
    ASSERT_TRUE(testsupport::WaitUntil([&] { return (nice = ThreadNice(kWindReaderName)).has_value(); }));
    errno = 0;
    const int own = ::getpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()));
    ASSERT_EQ(errno, 0);
    EXPECT_GT(*nice, own);
    WindThread().ClosePort();
    ::close(sensor.fd);
}

// The operator's texts on the voice form and the help of a journal line
// wait until the line being said is over; the phrase table is headed by
// its own column headings.
// An error that no handler catches is journalled every time, the first one
// after a quiet hour too (there is no error box to tell it otherwise), and
// reaches the day's log while the program runs.
TEST_F(ProgramStartup, EveryUnhandledErrorIsJournalledAndLogged)
{
    ASSERT_TRUE(AddController('E', 1, "Sim"));
    Start();
    ASSERT_TRUE(Main().mnWidth);
    // The operator answers the latitude's box with words, twice.
    QTimer typist;
    QObject::connect(&typist, &QTimer::timeout, [] {
        if (auto* box = qobject_cast<QInputDialog*>(QApplication::activeModalWidget())) {
            box->setTextValue(QStringLiteral("север"));
            box->accept();
        }
    });
    typist.start(20);
    const int before = Main().EventJournal().rowCount();
    Main().mnWidth->trigger();
    const int afterFirst = Main().EventJournal().rowCount();
    Main().mnWidth->trigger();
    typist.stop();
    const Journal& journal = Main().EventJournal();
    EXPECT_EQ(afterFirst, before + 2) << "the first error left no line";
    ASSERT_EQ(journal.rowCount(), before + 4);
    const QString error = journal.Row(journal.rowCount()).text;
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(journal.Row(before + 2).text, error);
    EXPECT_EQ(journal.Row(before + 1).fontColor, kJournalOwnColor);
    // Both lines are in the day's log without waiting for a close.
    EXPECT_TRUE(testsupport::WaitUntil([&] { return DayLog().count(error) == 2; }, 20000))
        << DayLog().toStdString();
}

class ProgramVoice : public ProgramStartup {
protected:
    RecordingSpeechEngine engine; // outlives the program
};

TEST_F(ProgramVoice, TheOperatorsTextsWaitForTheLineBeingSaid)
{
    engine.voices = {QStringLiteral("Test voice")};
    program = std::make_unique<ViziradProgram>(nullptr, &engine);
    ASSERT_TRUE(AddController('E', 1, "Sim"));
    Start([](IniFile& ini) { ini.WriteBool("Servis", "OnSAPIVoice", true); });
    TFVoice& voice = program->Voice();
    ASSERT_TRUE(voice.SpeechReady());

    // The phrase table's columns carry their headings; no label stands in.
    auto* grid = voice.findChild<QTableView*>(QStringLiteral("SpeakGrid"));
    ASSERT_TRUE(grid);
    EXPECT_FALSE(grid->horizontalHeader()->isHidden());
    const QStringList headings = {Msg(507), Msg(508), Msg(18)};
    for (int c = 0; c < headings.size(); ++c)
        EXPECT_EQ(grid->model()->headerData(c + 1, Qt::Horizontal).toString(), headings[c]);
    for (QLabel* label : voice.findChildren<QLabel*>())
        EXPECT_FALSE(label->text().contains(Msg(507))) << label->text().toStdString();

    // The help of the start line: its phrase row with a help file.
    const QString start = Msg(489);
    int row = 0;
    for (int r = kSpeakFirstPhraseRow; r <= voice.Phrases.Grid().RowCount(); ++r)
        if (voice.Phrases.Grid().Text(kSpeakColPhrase, r) == start)
            row = r;
    ASSERT_GT(row, 0) << "the start line was not spoken through the phrase table";
    const QString help = home.filePath("start-help.txt");
    {
        QFile f(help);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(ToCp1251(QStringLiteral("Программа запущена")));
    }
    voice.Phrases.Grid().SetText(kSpeakColWording, row, start);
    voice.Phrases.Grid().SetText(kSpeakColHelp, row, help);
    int textRow = 0;
    const Journal& journal = Main().EventJournal();
    for (int r = 1; r <= journal.rowCount(); ++r)
        if (journal.Row(r).mark == kJournalTextRow && journal.Row(r).text == start)
            textRow = r;
    ASSERT_GT(textRow, 0);

    Main().aShowVoice->trigger();
    struct Case {
        const char* name;
        std::function<void()> act;
        QString said;
    };
    const Case cases[] = {
        {"test text", [&] { voice.TestV->click(); }, voice.TextEdit->text()},
        {"journal help",
         [&] { Main().EventJournal().CellDoubleClicked(textRow, 2); }, QStringLiteral("Программа запущена")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A journal line is being said.
        while (engine.speaking)
            engine.Finish();
        Main().AddEvent("Sim", QStringLiteral("Авария насоса"), kJournalAlarmColor, kKeepColor);
        ASSERT_TRUE(engine.speaking);
        const qsizetype before = engine.said.size();
        c.act();
        EXPECT_EQ(engine.said.size(), before) << "the text cut the line being said off";
        engine.Finish();
        ASSERT_EQ(engine.said.size(), before + 1);
        EXPECT_EQ(engine.said.last(), c.said);
    }
}

TEST_F(ProgramStartup, AViewerCopyLeavesTheWindPortOfItsFileAlone)
{
    ASSERT_TRUE(AddController('E', 1, "Sim"));
    WriteSettings();
    // The viewer copy's own file lists the same controller and names no port.
    ASSERT_TRUE(QFile::copy(home.filePath("Vizirad.ini"), SettingsFilePath(1)));
    program->Start(1, {});
    program->Main().show();
    ASSERT_EQ(Ctx().ViewerCopy.load(), 1);
    ASSERT_TRUE(Main().close());
    IniFile ini(SettingsFilePath(1));
    EXPECT_EQ(ini.ReadString("Meteo", "WindSensor"), QString()) << "no port of the wind form";
}

TEST_F(ProgramStartup, AViewerCopysEditorChartTakesTheColoursOfItsCopy)
{
    ASSERT_TRUE(AddController('E', 1, "Sim"));
    WriteSettings();
    ASSERT_TRUE(QFile::copy(home.filePath("Vizirad.ini"), SettingsFilePath(1)));
    {
        IniFile ini(ScreenIniPath());
        ini.WriteInteger(QStringLiteral("0-ChartTime"), QStringLiteral("StartColor"), 128);
        ini.WriteInteger(QStringLiteral("1-ChartTime"), QStringLiteral("StartColor"), 255);
        ASSERT_TRUE(ini.Save());
    }
    program->Start(1, {});
    ASSERT_EQ(Ctx().ViewerCopy.load(), 1);
    const ChartModel& chart = program->Editor().ChartTime();
    EXPECT_EQ(chart.Tag(), 1);
    EXPECT_EQ(chart.Look().gradient.startColor, 255);
    EXPECT_EQ(ChartColourSection(chart), QStringLiteral("1-ChartTime"));
}

TEST_F(ProgramStartup, PendingHintIsYellowOnceAndTheNextHintIsOrdinary)
{
    ASSERT_TRUE(AddController('E', 1, "Sim"));
    Start();
    const QColor ordinary = QToolTip::palette().color(QPalette::ToolTipBase);
    ASSERT_NE(ordinary, QColor(0xFF, 0xFF, 0x00));
    auto hint = [&] {
        QHelpEvent event(QEvent::ToolTip, QPoint(5, 5), Main().mapToGlobal(QPoint(5, 5)));
        QApplication::sendEvent(&Main(), &event);
    };
    Main().PendingHint = QStringLiteral("Мало точек");
    hint();
    EXPECT_TRUE(Main().PendingHint.isEmpty()) << "the pending hint was not shown";
    EXPECT_EQ(QToolTip::palette().color(QPalette::ToolTipBase), QColor(0xFF, 0xFF, 0x00));
    hint();
    EXPECT_EQ(QToolTip::palette().color(QPalette::ToolTipBase), ordinary);
}

} // namespace
} // namespace vz
