// Spoken announcements: the phrase table, the voice form over a recording
// engine, and the journal speaking through it.
#include "vizirad/main/speech.h"

#include "platform/grid/grid_file.h"
#include "platform/paths/paths.h"
#include "vizirad/core/context.h"
#include "vizirad/core/core_services.h"
#include "vizirad/core/message_table.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QPushButton>
#include <QTableView>
#include <QSlider>
#include <QTemporaryDir>

#include <functional>

#include <gtest/gtest.h>

#include "testsupport/test_util.h"

namespace vz {
namespace {

QString U(const char* utf8) { return QString::fromUtf8(utf8); }

// ---- Phrase table ----

int AddPhrase(PhraseTable& t, const QString& phrase, const char* on, const QString& wording = {})
{
    // Rows count from 1 and a fresh table already has one, so the first phrase added lands in row
    // 2. The count is raised before the texts are set, because the new row must exist to take
    // them.
    GridModel& g = t.Grid();
    const int row = g.RowCount() + 1;
    g.SetRowCount(row);
    g.SetText(kSpeakColOn, row, QString::fromLatin1(on));
    g.SetText(kSpeakColPhrase, row, phrase);
    g.SetText(kSpeakColWording, row, wording);
    return row;
}

TEST(PhraseTable, PreparePhrase)
{
    // In the text, \r parts the phrases; the result joins them with spaces. The added list holds
    // the phrases that must appear as new rows, in order. Numbers such as 25.5 stay in the result
    // but are not learnt.
    struct Case {
        const char* text;
        const char* result;
        QStringList added;
    };
    const Case cases[] = {
        {"Температура\r25.5\rградусов\r", "Температура 25.5 градусов", {U("Температура"), U("градусов")}},
        {"Ветер\r3\rм", "Ветер 3 м", {U("Ветер"), U("м")}},
        {"12", "12", {}},
        {"Авария насоса", "Беда с насосом", {}},   // reworded
        {"Теплица\rТишина", "", {U("Теплица")}},    // a silenced phrase silences the whole line
        {"", "", {}},
    };
    for (const Case& c : cases) {
        PhraseTable t;
        AddPhrase(t, U("Авария насоса"), "1", U("Беда с насосом"));
        AddPhrase(t, U("Тишина"), "0");
        // The two seeded phrases take rows 2 and 3, so rows is 3 here and whatever PreparePhrase
        // learns starts at row 4.
        const int rows = t.Grid().RowCount();
        // Cleared after the seeding, so that the flag tells what PreparePhrase alone did.
        t.Changed = false;
        EXPECT_EQ(t.PreparePhrase(U(c.text)), U(c.result)) << c.text;
        QStringList added;
        for (int row = rows + 1; row <= t.Grid().RowCount(); ++row) {
            added << t.Grid().Text(kSpeakColPhrase, row);
            // Learnt phrases carry the mark "2", apart from the "1" and "0" used for seeded rows.
            // A phrase is learnt even when another one silences its line, as "Теплица" shows.
            EXPECT_EQ(t.Grid().Text(kSpeakColOn, row), "2");
        }
        EXPECT_EQ(added, c.added) << c.text;
        EXPECT_EQ(t.Changed, !c.added.isEmpty()) << c.text;
    }
}

TEST(PhraseTable, KnownPhrasesAreNotAddedTwice)
{
    PhraseTable t;
    t.PreparePhrase(U("Насос"));
    t.PreparePhrase(U("Насос"));
    EXPECT_EQ(t.Grid().RowCount(), 2);
    // 0 means no row has this wording; it cannot be mistaken for a row, since rows count from 1.
    EXPECT_EQ(t.FindWording(U("x")), 0);
    t.Grid().SetText(kSpeakColWording, 2, U("Помпа"));
    EXPECT_EQ(t.FindWording(U("Помпа")), 2);
}

TEST(PhraseTable, FileRoundTripAndDamagedFile)
{
    QTemporaryDir dir;
    const QString path = dir.path() + "/Speak.grd";
    PhraseTable t;
    EXPECT_EQ(t.VoiceName(), "RHVoice Elena (Russian)");
    t.SetVoiceName("Voice B");
    AddPhrase(t, U("Насос"), "0", U("Помпа"));
    ASSERT_TRUE(t.Save(path));
    // Save must leave the flag down, or an unchanged table would be written again.
    EXPECT_FALSE(t.Changed);

    PhraseTable back;
    ASSERT_TRUE(back.Load(path));
    EXPECT_EQ(back.VoiceName(), "Voice B");
    // The row has the wording "Помпа" but is marked "0": silence wins over the wording, and both
    // came through the file.
    EXPECT_EQ(back.PreparePhrase(U("Насос")), QString());

    // WriteOnly truncates, so nothing of the saved table is left under the new text.
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("not a grid file");
    f.close();
    // Installed after the good load, so the events counted below come from the damaged and the
    // missing table.
    RecordingServices journal;
    ScopedServices installed(journal);
    PhraseTable damaged;
    EXPECT_FALSE(damaged.Load(path));
    EXPECT_EQ(damaged.VoiceName(), "RHVoice Elena (Russian)");
    EXPECT_EQ(damaged.Grid().RowCount(), 1);
    EXPECT_FALSE(damaged.Changed);
    // Set aside whole, with a red line naming the file.
    EXPECT_FALSE(QFile::exists(path));
    QFile aside(path + ".bad");
    ASSERT_TRUE(aside.open(QIODevice::ReadOnly));
    EXPECT_EQ(aside.readAll(), "not a grid file");
    ASSERT_EQ(journal.events.size(), 1u);
    EXPECT_TRUE(journal.events[0].text.contains(path)) << journal.events[0].text.toStdString();
    EXPECT_EQ(journal.events[0].reserved, 255);

    // A missing table is the first start: the defaults, no line.
    PhraseTable fresh;
    // Load has moved the damaged file away, so this call meets no file at all. It returns false as
    // for damage; the unchanged event count is what tells the two cases apart.
    EXPECT_FALSE(fresh.Load(path));
    EXPECT_EQ(journal.events.size(), 1u);
    EXPECT_FALSE(QFile::exists(path));
}

// A table cut inside (its "End" line gone) keeps the operator's rows in the
// ".bad" copy after a start and a save of the defaults.
TEST(PhraseTable, ACutTableIsKeptAsideThroughTheNextSave)
{
    QTemporaryDir dir;
    const QString path = dir.path() + "/Speak.grd";
    PhraseTable mine;
    AddPhrase(mine, U("Насос"), "1", U("Моя помпа"));
    ASSERT_TRUE(mine.Save(path));
    QFile f(path);
    // ReadWrite keeps the content, unlike WriteOnly: the whole table is read first for the
    // comparison at the end, then its last 6 bytes are cut off.
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    const QByteArray whole = f.readAll();
    ASSERT_TRUE(f.resize(whole.size() - 6));
    f.close();

    RecordingServices journal;
    ScopedServices installed(journal);
    PhraseTable loaded;
    EXPECT_FALSE(loaded.Load(path));
    // A learnt phrase raises Changed, as in a normal run, and the save then writes a new table
    // under the old name. The operator's row survives because Load moved the cut file aside first.
    loaded.PreparePhrase(U("Авария"));
    ASSERT_TRUE(loaded.Changed);
    ASSERT_TRUE(loaded.Save(path));
    QFile kept(path + ".bad");
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), whole.left(whole.size() - 6));
    EXPECT_EQ(journal.events.size(), 1u);
}

// ---- The form ----

class VoiceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(home.isValid());
        // qgetenv returns an empty array both for an unset and for an empty variable, so whether
        // it was set is kept apart for TearDown.
        hadHome = qEnvironmentVariableIsSet("VIZIRAD_HOME");
        savedHome = qgetenv("VIZIRAD_HOME");
        qputenv("VIZIRAD_HOME", home.path().toUtf8());
        ResetContext();
        ResetMessageTable();
        // The tests name voices by their index here: 0 Anna, 1 Irina, 2 Pavel, 3 Zira.
        engine.voices = {"Anna", "Microsoft Irina Russian", "Pavel Russian", "Zira"};
    }
    void TearDown() override
    {
        if (hadHome)
            qputenv("VIZIRAD_HOME", savedHome);
        else
            qunsetenv("VIZIRAD_HOME");
        ResetContext();
    }
    void StoreVoice(const QString& name)
    {
        // Call this before the test builds its TFVoice, which takes its table from this file. A
        // failed ASSERT leaves this helper but does not stop the test.
        PhraseTable t;
        t.SetVoiceName(name);
        ASSERT_TRUE(t.Save(TFVoice::TableFile()));
    }

    QTemporaryDir home;
    QByteArray savedHome;
    bool hadHome = false;
    // The forms hold a pointer to this engine; being locals of the test bodies, they are gone
    // before it is.
    RecordingSpeechEngine engine;
};

TEST_F(VoiceTest, StartsOnFirstNeedWithTheStoredVoice)
{
    StoreVoice("Zira");
    TFVoice voice(&engine);
    EXPECT_TRUE(voice.OnSAPIVoice->isChecked());
    EXPECT_TRUE(voice.OnAVIVoice->isChecked());
    EXPECT_FALSE(voice.TestV->isEnabled());
    EXPECT_EQ(engine.starts, 0);
    // Set before the first Speak: starting the engine must bring its own volume and rate to the
    // sliders, not push the sliders' values into it.
    engine.volume = 70;
    engine.rate = -2;
    voice.Speak(U("Привет"), 1);
    EXPECT_TRUE(voice.SpeechReady());
    EXPECT_TRUE(voice.TestV->isEnabled());
    EXPECT_EQ(engine.voice, 3);
    EXPECT_EQ(voice.VoicesCB->count(), 4);
    EXPECT_EQ(voice.VolumeTB->value(), 70);
    // The slider runs 5 above the engine's rate: -2 shows as 3, and the slider's 10 below gives
    // rate 5.
    EXPECT_EQ(voice.RateTB->value(), 3);
    EXPECT_EQ(engine.said, QStringList({U("Привет")}));
    // Finding the stored voice is no edit, so there is nothing to save.
    EXPECT_FALSE(voice.Phrases.Changed);

    voice.RateTB->setValue(10);
    EXPECT_EQ(engine.rate, 5);
    voice.VolumeTB->setValue(20);
    EXPECT_EQ(engine.volume, 20);
}

TEST_F(VoiceTest, MissingVoiceFallsBack)
{
    struct Case {
        QStringList voices;
        int chosen;
    };
    const Case cases[] = {
        {{"Anna", "Microsoft Irina Russian", "Pavel Russian", "Zira"}, 2}, // the last with "uss"
        {{"Anna", "Zira"}, 0},                                           // else the first
    };
    for (const Case& c : cases) {
        // "Gone" is in neither list, so InitVoice has to choose. The choice replaces the stored
        // name and raises Changed, which lets SaveIfChanged write it for the next start.
        StoreVoice("Gone");
        RecordingSpeechEngine e;
        e.voices = c.voices;
        TFVoice voice(&e);
        ASSERT_TRUE(voice.InitVoice());
        EXPECT_EQ(e.voice, c.chosen);
        EXPECT_EQ(voice.Phrases.VoiceName(), c.voices[c.chosen]);
        EXPECT_TRUE(voice.Phrases.Changed);
        voice.SaveIfChanged();
        PhraseTable back;
        ASSERT_TRUE(back.Load(TFVoice::TableFile()));
        EXPECT_EQ(back.VoiceName(), c.voices[c.chosen]);
    }
}

TEST_F(VoiceTest, EngineFailureTurnsToRecordedMessages)
{
    engine.startResult = false;
    TFVoice voice(&engine);
    // Switched off first, so that finding it on afterwards proves the failure did it.
    voice.OnAVIVoice->setChecked(false);
    voice.Speak(U("Текст"), 1);
    EXPECT_FALSE(voice.OnSAPIVoice->isChecked());
    EXPECT_TRUE(voice.OnAVIVoice->isChecked());
    EXPECT_TRUE(voice.RecordedMessagesOn());
    EXPECT_TRUE(engine.said.isEmpty());
    voice.Speak(U("Снова"), 1);
    // The failed start unchecked OnSAPIVoice, so the second Speak does not try the engine again.
    EXPECT_EQ(engine.starts, 1) << "speech stays off";

    // A voice that fails while speaking does the same.
    RecordingSpeechEngine later;
    later.voices = {"A"};
    TFVoice second(&later);
    second.Speak("one", 1);
    second.OnAVIVoice->setChecked(false);
    // "one" is already being said, so "two" waits in the queue. Its failure comes up inside
    // Finish, when the engine is asked to say it, and not in Speak.
    later.sayResult = false;
    second.Speak("two", 1);
    later.Finish();
    EXPECT_FALSE(second.OnSAPIVoice->isChecked());
    EXPECT_TRUE(second.OnAVIVoice->isChecked());
}

TEST_F(VoiceTest, PrioritiesWhileSpeaking)
{
    TFVoice voice(&engine);
    voice.Speak("high", 2);
    // While "high" is said at priority 2, "low" at 1 is dropped and "again" at 2 waits. The first
    // Finish starts "again"; the second ends it and finds nothing more.
    voice.Speak("low", 1);
    voice.Speak("again", 2);
    EXPECT_EQ(voice.LastPriority(), 2);
    engine.Finish();
    engine.Finish();
    EXPECT_EQ(engine.said, QStringList({"high", "again"}));
    voice.OnSAPIVoice->setChecked(false);
    // With speech off even a higher priority says nothing.
    voice.Speak("off", 5);
    EXPECT_EQ(engine.said.size(), 2);
}

TEST_F(VoiceTest, HelpAndRows)
{
    TFVoice voice(&engine);
    ASSERT_TRUE(voice.InitVoice());
    const QString help = home.path() + "/help.txt";
    QFile f(help);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("\xcf\xee\xec\xee\xf9\xfc"); // "Помощь" in code page 1251
    f.close();
    const int row = AddPhrase(voice.Phrases, U("Насос"), "1", U("Помпа"));
    voice.Phrases.Grid().SetText(kSpeakColHelp, row, help);
    const int plain = AddPhrase(voice.Phrases, U("Вентиль"), "1");

    // SpeakHelp finds the row by its wording, not by the phrase "Насос", and reads out the help
    // file. A wording that no row has, as in the next call, says nothing.
    voice.SpeakHelp(U("Помпа"));
    voice.SpeakHelp(U("Нет такой"));
    // Ends the running text, so that the next one starts at once instead of waiting.
    engine.Finish();
    voice.SpeakRow(kSpeakColWording, row);
    engine.Finish();
    voice.SpeakRow(kSpeakColHelp, plain); // no help file: the phrase itself
    EXPECT_EQ(engine.said, QStringList({U("Помощь"), U("Помпа"), U("Вентиль")}));
}

TEST_F(VoiceTest, HelpAndTestTextsLeaveJournalLinesTheirTurn)
{
    TFVoice voice(&engine);
    ASSERT_TRUE(voice.InitVoice());
    const int row = AddPhrase(voice.Phrases, U("Насос"), "1");
    voice.Speak("alarm", 1);
    engine.Finish();
    struct Case {
        const char* name;
        std::function<void()> act;
    };
    const Case cases[] = {
        {"help", [&] { voice.SpeakHelp(U("Насос")); }},
        {"row", [&] { voice.N1Click(); }},
        {"test", [&] { voice.TestV->click(); }},
    };
    // Table rows count from 1 and model rows from 0, hence row - 1. N1Click takes no argument and
    // works on the current cell.
    voice.SpeakGrid->setCurrentIndex(voice.SpeakGrid->model()->index(row - 1, 1));
    // SpeakHelp searches the wordings, so the row needs one to be found.
    voice.Phrases.Grid().SetText(kSpeakColWording, row, U("Насос"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A journal line is being said: the operator's text waits for it.
        voice.Speak("alarm", 1);
        const qsizetype before = engine.said.size();
        c.act();
        EXPECT_EQ(engine.said.size(), before) << "the text cut the journal line off";
        engine.Finish();
        ASSERT_EQ(engine.said.size(), before + 1);
        // The operator's text runs at the priority of the last journal line. A higher one would
        // make the next "line" at priority 1 drop out instead of waiting.
        EXPECT_EQ(voice.LastPriority(), 1);
        // A journal line while it is read is queued, not dropped.
        voice.Speak("line", 1);
        engine.Finish();
        EXPECT_EQ(engine.said.last(), "line");
        // Ends "line", so that the next case starts with a silent engine.
        engine.Finish();
    }
}

TEST_F(VoiceTest, JournalSpeaksThroughThePhraseTable)
{
    TFVoice voice(&engine);
    AddPhrase(voice.Phrases, U("Тихо"), "0");
    Journal journal(&voice);
    // The priority reaches the journal through the context, not as an argument, so it is set
    // before each AddEvent.
    Ctx().SpeakPriority = 1;
    journal.AddEvent(U("Теплица"), U("Холодно"), 0xA0A0FF, 0, kKeepColor);
    ASSERT_EQ(engine.said.size(), 1);
    EXPECT_EQ(engine.said[0], U("Теплица Холодно"));
    engine.Finish();
    Ctx().SpeakPriority = 1;
    journal.AddEvent(U("Теплица"), U("Тихо"), 0xA0A0FF, 0, kKeepColor);
    // "Тихо" silences the whole line, the controller's name "Теплица" included, so the count stays
    // at 1.
    EXPECT_EQ(engine.said.size(), 1) << "the silenced phrase is not spoken";
    EXPECT_EQ(journal.Rows().back().text, U("Тихо")) << "but it is journalled";
}

TEST_F(VoiceTest, TableIsSavedWhenChanged)
{
    {
        TFVoice voice(&engine);
        voice.PreparePhrase(U("Новая"));
        voice.SaveIfChanged();
    }
    PhraseTable back;
    ASSERT_TRUE(back.Load(TFVoice::TableFile()));
    // Row 1 belongs to the fresh table, so the first learnt phrase is in row 2.
    EXPECT_EQ(back.Grid().Text(kSpeakColPhrase, 2), U("Новая"));
    TFVoice again(&engine);
    EXPECT_FALSE(again.Phrases.Changed) << "loading is not an edit";
    EXPECT_EQ(again.PreparePhrase(U("Новая")), U("Новая"));
    EXPECT_EQ(again.Phrases.Grid().RowCount(), 2);
}

TEST_F(VoiceTest, ChoosingAVoiceAndLosingFocusSaveTheTable)
{
    TFVoice voice(&engine);
    ASSERT_TRUE(voice.InitVoice());
    // The default voice name is not among the engine's voices, so InitVoice has fallen back to
    // another and raised Changed. Saving here lowers the flag, so the later check sees the choice
    // alone.
    voice.SaveIfChanged();
    ASSERT_FALSE(voice.Phrases.Changed);
    voice.VoicesCB->setCurrentIndex(1);
    voice.VoicesCBChange();
    EXPECT_EQ(engine.voice, 1);
    EXPECT_EQ(voice.Phrases.VoiceName(), "Microsoft Irina Russian");
    EXPECT_TRUE(voice.Phrases.Changed);
    QEvent deactivated(QEvent::ActivationChange);
    // sendEvent delivers the event before it returns, so the save is done by the next line. No
    // real window has to gain or lose the focus.
    QApplication::sendEvent(&voice, &deactivated);
    EXPECT_FALSE(voice.Phrases.Changed);
    PhraseTable back;
    ASSERT_TRUE(back.Load(TFVoice::TableFile()));
    EXPECT_EQ(back.VoiceName(), "Microsoft Irina Russian");
}

} // namespace
} // namespace vz
