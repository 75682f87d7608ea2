/*
 * Builds a byte image of numbered programs, reads it through ProgramTable and checks the setpoints
 * worked out for a given minute of the day. A start and a temperature make a program active; the
 * pick then names a previous and a next program, and the blend mixes their values by the fraction
 * between them. Starts may be plain times or offsets from sunrise or sunset, wrapped into one day.
 */
#include "vizirad/pcctl/pcctl_setpoints.h"

#include "platform/text/datetime.h"

#include <gtest/gtest.h>

#include <array>

namespace vz::pcctl {
namespace {

// Writes the image at the same offsets the table reads, so the tests pin down the layout as well
// as the results. The zeroed image holds no active program.
class Programs {
public:
    Programs() { image.fill(0); }

    void Word(int program, int offset, uint16_t v)
    {
        // Low byte first. Programs count from 1, so program 2 begins at kProgramStride, and 0 is
        // not a valid number here.
        image[size_t((program - 1) * kProgramStride + offset)] = uint8_t(v);
        image[size_t((program - 1) * kProgramStride + offset + 1)] = uint8_t(v >> 8);
    }
    void Set(int program, int startMinute, double temp, double rh = 0, int co2 = 0,
             uint8_t kind = 0)
    {
        Word(program, kProgNominalStart, uint16_t(startMinute));
        image[size_t((program - 1) * kProgramStride + kProgStartKind)] = kind;
        // Temperature and humidity are stored in hundredths, so 21 becomes 2100, while CO2 is
        // stored whole. The step through int16_t is needed for temperatures below zero, as
        // converting a negative double straight to an unsigned type is undefined.
        Word(program, kProgTemperature, uint16_t(int16_t(temp * 100)));
        Word(program, kProgHumidity, uint16_t(rh * 100));
        Word(program, kProgCO2, uint16_t(co2));
    }
    ProgramTable Table() const { return ProgramTable(image); }

    std::array<uint8_t, kProgramImageSize> image{};
};

TEST(PcctlEffectiveStart, SunOffsetsAndWrap)
{
    // Kinds 1 and 2 count the nominal time back and forward from sunrise, 3 and 4 from sunset.
    // Sunrise is minute 380, so seven hours before it is -40, which wraps to 1400, or 23:20. Six
    // hours after sunset is 1120 + 360 = 1480, which wraps to 40.
    const int sunrise = 6 * 60 + 20;
    const int sunset = 18 * 60 + 40;
    struct Case {
        int nominal;
        uint8_t kind;
        int expected;
    } cases[] = {
        {60, 0, 60},
        {60, 1, 5 * 60 + 20},
        {60, 2, 7 * 60 + 20}, // 01:00 after a 06:20 sunrise is 07:20
        {60, 3, 17 * 60 + 40},
        {60, 4, 19 * 60 + 40},
        {7 * 60, 1, 23 * 60 + 20},  // before midnight wraps to the evening
        {6 * 60, 4, 40},            // past midnight wraps to the morning
        {90, 9, 90},                // an unknown kind counts as time of day
    };
    for (const Case& c : cases)
        EXPECT_EQ(EffectiveStartMinute(c.nominal, c.kind, sunrise, sunset), c.expected)
            << c.nominal << " kind " << int(c.kind);
}

TEST(PcctlPrograms, ActiveNeedsStartAndTemperature)
{
    Programs p;
    p.Set(1, 6 * 60, 0);      // no temperature
    // A nominal start of 0 reads as not set, so a plain start at midnight cannot be told from
    // none.
    p.Set(2, 0, 20);          // no start
    p.Set(3, 8 * 60, 21);
    const ProgramTable t = p.Table();
    EXPECT_FALSE(t.Active(1));
    EXPECT_FALSE(t.Active(2));
    EXPECT_TRUE(t.Active(3));
    EXPECT_FALSE(t.Active(0));
    EXPECT_FALSE(t.Active(21));
}

TEST(PcctlPrograms, NoActiveProgramGivesZeros)
{
    Programs p;
    // Humidity and CO2 are filled in to show that they give 0 as well when the missing temperature
    // leaves the program inactive.
    p.Set(1, 6 * 60, 0, 70, 800); // temperature 0: not active
    for (const SetpointValue& v : BlendSetpoints(p.Table(), 12 * 60))
        EXPECT_EQ(v.value, 0) << v.programParam;
}

TEST(PcctlPrograms, PickAndBlend)
{
    Programs p;
    p.Set(1, 6 * 60, 18, 80, 600);
    p.Set(2, 18 * 60, 16, 70, 400);
    const ProgramTable t = p.Table();

    struct Case {
        int now;
        int previous;
        int next;
        double temp;
    } cases[] = {
        {5 * 60, 1, 1, 18},  // nothing started yet: the next one serves
        {6 * 60, 1, 1, 18},  // program 1 starts now and runs on
        {12 * 60, 1, 1, 18}, // a started program holds alone
        {20 * 60, 1, 1, 18}, // the first started program in column order
    };
    for (const Case& c : cases) {
        // When previous and next are the same program, it is blended with itself and its values
        // come out unchanged. Program 2 starts at 18:00, yet at 20:00 program 1 is still the one
        // picked.
        const ProgramPick pick = PickPrograms(t, c.now);
        EXPECT_EQ(pick.previous, c.previous) << c.now;
        EXPECT_EQ(pick.next, c.next) << c.now;
        const auto values = BlendSetpoints(t, c.now);
        ASSERT_EQ(values.size(), 3u);
        EXPECT_EQ(values[0].programParam, 5);
        EXPECT_DOUBLE_EQ(values[0].value, c.temp) << c.now;
    }
}

TEST(PcctlPrograms, EndBeforeNowBlendsTowardsNext)
{
    Programs p;
    p.Set(1, 2 * 60, 18, 80, 600);
    p.Word(1, kProgStartKind, 4 * 60); // ends at 04:00
    p.Set(2, 10 * 60, 22, 60, 1000);
    const ProgramTable t = p.Table();

    // 07:00 lies 180 minutes into the 360 between 04:00 and 10:00, hence 0.5. Halfway from 18 to
    // 22 is 20, from 80 to 60 is 70, and from 600 to 1000 is 800.
    const ProgramPick pick = PickPrograms(t, 7 * 60);
    EXPECT_EQ(pick.previous, 1);
    EXPECT_EQ(pick.next, 2);
    EXPECT_DOUBLE_EQ(pick.fraction, 0.5);
    const auto v = BlendSetpoints(t, 7 * 60);
    EXPECT_DOUBLE_EQ(v[0].value, 20);
    EXPECT_DOUBLE_EQ(v[1].value, 70);
    EXPECT_DOUBLE_EQ(v[2].value, 800);
}

TEST(PcctlPrograms, StrategyNameIsCutAndTerminated)
{
    Programs p;
    SetStrategyName(p.image, 2, QString(40, QChar(u'Ж')));
    EXPECT_EQ(p.Table().StrategyName(2), QString(kStrategyNameMax, QChar(u'Ж')));
    // A character takes one byte and the closing zero sits right behind the longest name, so the
    // field needs kStrategyNameMax + 1 bytes.
    EXPECT_EQ(p.image[size_t(kProgramStride + kProgStrategyName + kStrategyNameMax)], 0);
    // Written over the longer name, whose tail must not show through; program 1 stays without a
    // name.
    SetStrategyName(p.image, 2, QStringLiteral("Зима"));
    EXPECT_EQ(p.Table().StrategyName(2), QStringLiteral("Зима"));
    EXPECT_EQ(p.Table().StrategyName(1), QString());
}

TEST(PcctlPrograms, MinuteOfDay)
{
    EXPECT_EQ(MinuteOfDay(EncodeDateTime(2026, 3, 1, 0, 0, 0)), 0);
    // Seconds are dropped, not rounded: 7 * 60 + 20 = 440 even at 59 s, and the last second of the
    // day stays at 1439.
    EXPECT_EQ(MinuteOfDay(EncodeDateTime(2026, 3, 1, 7, 20, 59)), 440);
    EXPECT_EQ(MinuteOfDay(EncodeDateTime(2026, 3, 1, 23, 59, 59)), 1439);
}

} // namespace
} // namespace vz::pcctl
