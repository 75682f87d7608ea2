// The speaker's queue and priorities, against the recording engine.
#include "platform/speech/speech.h"

#include <gtest/gtest.h>

namespace vz {
namespace {

TEST(Speaker, QueuesBehindWhatIsBeingSaid)
{
    RecordingSpeechEngine engine;
    Speaker speaker(engine);
    EXPECT_TRUE(speaker.Speak("one", 1));
    EXPECT_TRUE(speaker.Speak("two", 1));
    EXPECT_TRUE(speaker.Speak("three", 2));
    EXPECT_EQ(engine.said, QStringList({"one"}));
    EXPECT_EQ(speaker.Queued(), 2);
    engine.Finish();
    EXPECT_EQ(engine.said, QStringList({"one", "two"}));
    engine.Finish();
    engine.Finish();
    EXPECT_EQ(engine.said, QStringList({"one", "two", "three"}));
    EXPECT_FALSE(speaker.Busy());
}

TEST(Speaker, LowerPriorityIsDroppedOnlyWhileBusy)
{
    struct Case {
        int first, second;
        bool finishBetween;
        bool secondTaken;
    };
    const Case cases[] = {
        {2, 1, false, false}, // lower while speaking: dropped
        {2, 2, false, true},  // equal: queued
        {1, 2, false, true},  // higher: queued
        {2, 1, true, true},   // lower once silent: spoken
    };
    for (const Case& c : cases) {
        RecordingSpeechEngine engine;
        Speaker speaker(engine);
        ASSERT_TRUE(speaker.Speak("a", c.first));
        if (c.finishBetween)
            engine.Finish();
        EXPECT_EQ(speaker.Speak("b", c.second), c.secondTaken) << c.first << " " << c.second;
        EXPECT_EQ(speaker.LastPriority(), c.secondTaken ? c.second : c.first);
    }
}

TEST(Speaker, TextsInTurnWaitBehindWhatIsSaidAndKeepThePriority)
{
    RecordingSpeechEngine engine;
    Speaker speaker(engine);
    QStringList failures;
    speaker.onFailure = [&](const QString& why) { failures << why; };
    ASSERT_TRUE(speaker.Speak("alarm", 3));
    ASSERT_TRUE(speaker.Speak("waits", 3));
    // The help text neither cuts the alarm off nor jumps the queue, and
    // no priority drops it.
    EXPECT_TRUE(speaker.SpeakInTurn("help text"));
    EXPECT_EQ(engine.said, QStringList({"alarm"}));
    engine.Finish();
    engine.Finish();
    EXPECT_EQ(engine.said, QStringList({"alarm", "waits", "help text"}));
    EXPECT_EQ(speaker.LastPriority(), 3);
    // While the help text is read, a line of the same priority waits its
    // turn instead of being dropped.
    EXPECT_TRUE(speaker.Speak("next alarm", 3));
    engine.Finish();
    EXPECT_EQ(engine.said.last(), "next alarm");
    EXPECT_FALSE(speaker.SpeakInTurn(""));
    // In silence it is said at once.
    engine.Finish();
    EXPECT_TRUE(speaker.SpeakInTurn("test"));
    EXPECT_EQ(engine.said.last(), "test");
    engine.Finish();

    // A failing engine is reported as for queued texts.
    engine.sayResult = false;
    EXPECT_FALSE(speaker.SpeakInTurn("fails"));
    EXPECT_EQ(failures.size(), 1);
    EXPECT_EQ(speaker.Queued(), 0);
}

TEST(Speaker, EngineFailureEmptiesTheQueueAndIsReported)
{
    RecordingSpeechEngine engine;
    Speaker speaker(engine);
    QStringList failures;
    speaker.onFailure = [&](const QString& why) { failures << why; };
    ASSERT_TRUE(speaker.Speak("a", 0));
    speaker.Speak("b", 0);
    engine.sayResult = false;
    engine.Finish();
    EXPECT_EQ(failures.size(), 1);
    EXPECT_EQ(speaker.Queued(), 0);
}

TEST(Speaker, EmptyTextAndFullQueue)
{
    RecordingSpeechEngine engine;
    Speaker speaker(engine);
    EXPECT_FALSE(speaker.Speak(QString(), 5));
    EXPECT_TRUE(engine.said.isEmpty());
    for (int i = 0; i <= Speaker::kMaxQueued; ++i)
        EXPECT_TRUE(speaker.Speak(QString::number(i), 0)) << i;
    EXPECT_FALSE(speaker.Speak("overflow", 0));
    speaker.Clear();
    EXPECT_EQ(speaker.Queued(), 0);
    EXPECT_EQ(engine.stops, 1);
}

} // namespace
} // namespace vz
