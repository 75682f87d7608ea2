// Row tables of the drain and sensor views: counts, offsets inside the
// images, text lengths and spot checks.
#include "vizirad/views/plant/drain_tables.h"

#include "vizirad/core/codec.h"

#include <QString>

#include <gtest/gtest.h>

#include <cmath>

namespace vz {
namespace {

using namespace drain;

// Bytes that a value of the given format takes in the image, used to find where a cell ends. A
// format not listed counts as two bytes, so a new one of another width needs its own case or the
// limit checks go wrong.
int Width(uint8_t type)
{
    switch (type) {
    case 4:
    case 10:
    case 19:
    case 20:
    case 23: return 1;
    case 25: return 8;
    case 28: return 4;
    default: return 2;
    }
}

// The span refers to the table's rows without copying them, so the tables have to outlive the
// cases.
struct TableCase {
    const char* name;
    std::span<const ParamSeed> rows;
    size_t count;
    int imageSize;  // the cell must end inside this
    int extraLimit; // raw input offsets (Tag) end inside this; 0 = none
};

TEST(DrainTables, RowsFitTheirImages)
{
    const TableCase cases[] = {
        {"Hot736", Hot736Rows(), 33, 552, 0},
        {"Control736", Control736Rows(), 18, 30, 0},
        {"Sensors736", Sensors736Rows(), 13, 288, 0},
        {"Hot852", Hot852Rows(), 26, 334, 60},
        {"Config852", Config852Rows(), 15, 60, 0},
        {"Hot276", Hot276Rows(), 19, 60, 0},
        {"Config276", Config276Rows(), 2, 100, 0},
        {"Hot294", Hot294Rows(), 46, 200, 80},
        {"Config294", Config294Rows(), 23, 130, 0},
        {"ArxIrrig", ArxIrrigRows(), 5, 10, 0},
    };
    for (const TableCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A wrong count ends the whole test here, so the tables after it in the list go unchecked
        // in that run.
        ASSERT_EQ(c.rows.size(), c.count);
        for (size_t i = 0; i < c.rows.size(); ++i) {
            const ParamSeed& r = c.rows[i];
            SCOPED_TRACE(r.Name);
            // The limit counts characters after decoding: a Cyrillic letter takes two bytes in
            // UTF-8 but one place here.
            EXPECT_LE(QString::fromUtf8(r.Name).size(), 80);
            EXPECT_LE(QString::fromUtf8(r.Unit).size(), 12);
            EXPECT_EQ(r.AccR, 4);
            EXPECT_TRUE(r.AccW == 4 || r.AccW == 9 || r.AccW == 50);
            // A negative Index means the row has no place of its own in the image, so there is no
            // end to check.
            if (r.Index >= 0) {
                EXPECT_LE(r.Index + Width(r.Format), c.imageSize);
            }
            // The raw input is a two-byte word at Tag. In Hot294 the limit holds for rows that are
            // not sensors too: row 4 with Tag 70 ends at 72, inside 80.
            if (c.extraLimit > 0) {
                EXPECT_LE(r.Tag + 2, c.extraLimit);
            }
        }
    }
}

TEST(DrainTables, Drain736PointDistances)
{
    const auto rows = Hot736Rows();
    int computed = 0;
    for (const ParamSeed& r : rows) {
        SCOPED_TRACE(r.Name);
        // In this table the size of Min is the distance in bytes from the point 1 value to the
        // point 2 value, not a lower limit. The valve row has point 1 at 55 and point 2 at 56, a
        // distance of 1.
        EXPECT_TRUE(r.Min == 0 || r.Min == -1 || r.Min == -2 || r.Min == -3);
        if (r.Index == -1) {
            ++computed;
            continue;
        }
        // The point-2 value ends inside the controller's part of the image.
        EXPECT_LE(r.Index + int(std::abs(r.Min)) + Width(r.Format), 552);
    }
    EXPECT_EQ(computed, 5);
    EXPECT_STREQ(rows[0].Name, "Процент дренажа");
    EXPECT_EQ(rows[10].Index, 55); // valve of point 1; point 2 at 56
    EXPECT_EQ(rows[17].Index, 124);
    EXPECT_STREQ(rows[32].Name, "Дата контроллера");
    EXPECT_EQ(Control736Rows()[0].Index, 0);
    EXPECT_STREQ(Control736Rows()[0].Name, "Номер контроллера полива,поставляющего дренаж");
    // Sensor records are 12 bytes; the port number at +11 stays inside.
    for (const ParamSeed& r : Sensors736Rows())
        EXPECT_LE(r.Index + 12, 288);
    EXPECT_EQ(Sensors736Columns().size(), 5u);
}

TEST(DrainTables, SensorRowsAndRawInputs)
{
    int sensors852 = 0;
    for (const ParamSeed& r : Hot852Rows())
        sensors852 += r.Kind == kSensorKind;
    // Rows 6 to 16 make eleven, which agrees with the count; the two checks below fix the ends of
    // that range.
    EXPECT_EQ(sensors852, 11);
    EXPECT_EQ(Hot852Rows()[5].Kind, kSensorKind); // rows 6..16
    EXPECT_EQ(Hot852Rows()[15].Kind, kSensorKind);
    EXPECT_EQ(Hot852Rows()[3].Tag, 44);
    EXPECT_EQ(Hot852Rows()[17].Index, 40);

    int sensors294 = 0;
    for (const ParamSeed& r : Hot294Rows())
        sensors294 += r.Kind == kSensorKind;
    EXPECT_EQ(sensors294, 26);
    EXPECT_EQ(Hot294Rows()[34].Index, 66); // drain pulse counter
    EXPECT_EQ(Hot294Rows()[3].Tag, 70);    // raw drain interval
    EXPECT_STREQ(Hot294Rows()[38].Name, "Вес лотка утром");
    // Values the view computes lie beyond the controller's 80 bytes.
    for (const ParamSeed& r : Hot294Rows()) {
        // The pulse counter at 66 is the one value read straight from the controller's part. The
        // bound of 80 also rules out an Index of -1, so each computed row here needs a real place
        // in the image.
        if (r.Index != 66) {
            EXPECT_GE(r.Index, 80) << r.Name;
        }
    }

    EXPECT_EQ(Config294Rows()[7].Index, 52);
    EXPECT_STREQ(Config294Rows()[22].Name, "Автор");
    EXPECT_EQ(Config276Rows()[0].Max, 110);
    EXPECT_EQ(CalibrColumns().size(), 6u);
    EXPECT_EQ(CalibrColumns()[2].Index, 120);
    EXPECT_EQ(Hot276Columns()[1].Index, 60);
    EXPECT_EQ(Hot294Columns()[1].Format, 13);
    EXPECT_EQ(ArxIrrigRows()[4].Index, 8);
}

} // namespace
} // namespace vz
