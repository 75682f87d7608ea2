// The value types of the codec, one table each way: bytes -> text and
// number, and the text typed back -> the same bytes, in both byte orders of
// the view; typed texts the cell reads after pre-processing; texts the cell
// refuses, which leave the image as it was and propose the error colour.
#include "vizirad/core/codec.h"
#include "vizirad/core/tests/test_block_support.h"

#include "platform/text/cp1251.h"
#include "platform/text/datetime.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <vector>

namespace vz::testing {
namespace {

using Bytes = std::vector<uint8_t>;

// Room of the test cell; cells of every type fit, and the bytes after a
// cell show that nothing beyond it is written.
constexpr size_t kRoom = 12;
constexpr uint8_t kFill = 0x5A;

Bytes LE(float v)
{
    Bytes b(4);
    std::memcpy(b.data(), &v, 4);
    return b;
}

Bytes LE(double v)
{
    Bytes b(8);
    std::memcpy(b.data(), &v, 8);
    return b;
}

class CodecTypes : public BlockTest {
protected:
    TestView view;
    // A block without tables: the codec takes the type and units it is given.
    TBlock& block = view.CreateBlock<FnBlock>([](TBlock& b) {
        b.ParamCount = 1;
        b.ColCount = 1;
        b.DataSize = 16;
    });

    void SetUp() override
    {
        BlockTest::SetUp();
        block.DataTime = EncodeDateTime(2024, 6, 1, 12, 0, 0);
    }

    // A cell holding `bytes`, the rest of the room filled.
    static Bytes Cell(const Bytes& bytes)
    {
        Bytes cell(kRoom, kFill);
        std::copy(bytes.begin(), bytes.end(), cell.begin());
        return cell;
    }

    double Convert(Bytes& cell, uint8_t type, uint8_t mode, QString& text,
                   const QString& units = {}, bool swap = false)
    {
        view.SwapBytes = swap ? 1 : 0;
        return ConvertValue(block, "row", cell, type, mode, 1, 1, text, units);
    }
};

// ---- Bytes -> text -> bytes ----

struct RoundTrip {
    uint8_t type;
    bool swap;
    Bytes bytes;
    const char* text; // shown, units not counted
    double number;
};

const RoundTrip kRoundTrips[] = {
    // One byte.
    {0, false, {200}, "200", 200},
    {2, false, {0}, "0", 0},
    {3, false, {0xFB}, "-5", -5},
    {3, false, {0x7F}, "127", 127},
    {4, false, {255}, "255", 255},
    {22, false, {17}, "17", 17},
    {34, false, {99}, "99", 99},
    {10, false, {235}, "23,5", 23.5},
    {19, false, {155}, "1,55", 1.55},
    // Signed 16-bit, controller order: high byte first, low first when swapped.
    {9, false, {0x01, 0x2C}, "3", 3},
    {9, true, {0x01, 0x2C}, "112,65", 112.65},
    {9, false, {0xFF, 0x9C}, "-1", -1},
    {9, false, {0x04, 0xD3}, "12,35", 12.35},
    {11, false, {0x04, 0xCE}, "12,3", 12.3},
    {12, false, {0xFF, 0xDD}, "-3,5", -3.5},
    {12, true, {0xDD, 0xFF}, "-3,5", -3.5},
    {13, false, {0x80, 0x00}, "-32768", -32768},
    {13, true, {0xFF, 0x7F}, "32767", 32767},
    {18, false, {0x04, 0xD2}, "1,234", 1.234},
    {18, true, {0xD2, 0x04}, "1,234", 1.234},
    // Times and durations.
    {15, false, {0x01, 0xC2}, "07:30", 7.5},
    {15, true, {0xC2, 0x01}, "07:30", 7.5},
    {15, false, {0x00, 0x00}, "00:00", 0},
    {16, false, {0x00, 0x5F}, "1:35", 95 / 60.0},
    {16, true, {0x5F, 0x00}, "1:35", 95 / 60.0},
    {16, false, {0x00, 0x05}, "0:05", 5 / 60.0},
    {17, false, {0x05, 0xA0}, "02:00", 2},
    {17, true, {0xA0, 0x05}, "02:00", 2},
    {17, false, {0x01, 0x68}, "00:30", 0.5},
    // Dates: month then day, day then month when swapped, in the block's year.
    {14, false, {3, 15}, "15.03.2024", EncodeDate(2024, 3, 15)},
    {14, true, {15, 3}, "15.03.2024", EncodeDate(2024, 3, 15)},
    {14, false, {2, 29}, "29.02.2024", EncodeDate(2024, 2, 29)},
    // Packed codes.
    {5, false, {10, 20, 30, 40}, "10:20:30:40", 43.201},
    {5, false, {1, 2, 3, 4}, "01:02:03:04", (1 + 200 + 3000 + 40000) / 10000.0},
    {6, false, {17}, "2:5", 17},
    {6, false, {255}, "42:3", 255},
    {7, false, {0x39}, "1:2:3", 0x39},
    {8, false, {0xF9}, "1:2:3:3", 0xF9},
    {8, false, {0x00}, "0:0:0:0", 0},
    {26, false, {1, 22, 255, 0, 7, 8, 9, 10}, "001-022-255-000-007-008-009-010", 0},
    {27, false, {5}, " 5", 5},
    {27, false, {123}, "123", 123},
    {27, true, {0xDB, 0x27}, "1.02.03", 10203},
    {30, false, {0x47}, "2/07", 0x47},
    {30, false, {0xFF}, "7/31", 255},
    {31, false, {0x43, 0x02}, "1.2.3", 0x243},
    {31, true, {0x43, 0x02}, "1.2.3", 0x243},
    {31, false, {0xFF, 0xFF}, "127.15.31", 0xFFFF},
    {32, false, {0xD2, 0x04}, "1,234", 1.234},
    {32, true, {0xD2, 0x04}, "1,234", 1.234},
    {33, false, {0x85}, "максимум T1,T3", 0x85},
    {33, false, {0x46}, "минимум T2,T3", 0x46},
    {33, false, {0x21}, "среднее T1,T6", 0x21},
    {33, false, {0x08}, "T4", 0x08},
    // PC-side values, low byte first in either view.
    {24, false, {0x78, 0x56, 0x34, 0x12}, "305419896", 0x12345678},
    {24, true, {0xFF, 0xFF, 0xFF, 0xFF}, "-1", -1},
    {28, false, LE(1.5f), "1,5", 1.5},
    {28, true, LE(-0.25f), "-0,25", -0.25},
    {25, false, LE(2.75), "2,75", 2.75},
    {25, true, LE(-1234.5), "-1234,5", -1234.5},
};

TEST_F(CodecTypes, FormatsBytesAndReadsTheTextBack)
{
    for (const RoundTrip& c : kRoundTrips) {
        SCOPED_TRACE(::testing::Message() << "type " << int(c.type) << (c.swap ? " swapped " : " ")
                                        << c.text);
        Bytes cell = Cell(c.bytes);
        QString text;
        EXPECT_NEAR(Convert(cell, c.type, kModeFormat, text, {}, c.swap), c.number, 1e-9);
        EXPECT_EQ(text, QString::fromUtf8(c.text));

        // Typed back into a cell of other bytes, the text stores the same
        // bytes and shows itself again.
        Bytes other = Cell(Bytes(c.bytes.size(), 0));
        text = QString::fromUtf8(c.text);
        EXPECT_NEAR(Convert(other, c.type, kModeParse, text, {}, c.swap), c.number, 1e-9);
        EXPECT_EQ(other, Cell(c.bytes));
        EXPECT_EQ(text, QString::fromUtf8(c.text));
    }
}

TEST_F(CodecTypes, UnitsFollowTheTextAndArePlainInMode2)
{
    Bytes cell = Cell({0x01, 0x2C});
    QString text;
    Convert(cell, 9, kModeFormat, text, "°C");
    EXPECT_EQ(text, "3 °C");
    Convert(cell, 9, kModePlain, text, "°C");
    EXPECT_EQ(text, "3");

    // Mode 2 gives a plain number for texts that do not begin with a digit.
    struct Plain {
        uint8_t type;
        Bytes bytes;
        const char* text;
    };
    const Plain cases[] = {
        {15, {0x01, 0xC2}, "07:30"}, // a time begins with a digit and stays
        {3, {0xFB}, "-5"},
        {12, {0xFF, 0xDD}, "-3,5"},
        {33, {0x40}, "64"},         // "нет" becomes the byte
        {33, {0x85}, "133"},
        {14, {0, 0}, "0"},          // "~"
        {23, {'a', 'b', 0}, "0"},   // a text not beginning with a digit
        {23, {'4', '2', 0}, "42"},
        {27, {5}, "5"},             // " 5" begins with a blank
    };
    for (const Plain& c : cases) {
        SCOPED_TRACE(int(c.type));
        Bytes b = Cell(c.bytes);
        Convert(b, c.type, kModePlain, text, "ед");
        EXPECT_EQ(text, QString::fromUtf8(c.text));
    }
}

TEST_F(CodecTypes, EnglishSettingsUseThePoint)
{
    SetFormatSettingsForLanguage(1);
    Bytes cell = Cell({0x04, 0xD3});
    QString text;
    Convert(cell, 9, kModeFormat, text);
    EXPECT_EQ(text, "12.35");
    text = "-0.5";
    Convert(cell, 9, kModeParse, text);
    EXPECT_EQ(cell, Cell({0xFF, 0xCE}));
    SetFormatSettingsForLanguage(0);
}

TEST_F(CodecTypes, DatesThatCannotBeBuiltShowATilde)
{
    for (const Bytes& b : {Bytes{0, 15}, Bytes{3, 0}, Bytes{2, 30}, Bytes{13, 1}}) {
        Bytes cell = Cell(b);
        QString text;
        EXPECT_EQ(Convert(cell, 14, kModeFormat, text), 0);
        EXPECT_EQ(text, "~");
    }
    // 29 February does not exist in the year of the block.
    block.DataTime = EncodeDate(2023, 5, 5);
    Bytes cell = Cell({2, 29});
    QString text;
    EXPECT_EQ(Convert(cell, 14, kModeFormat, text), 0);
    EXPECT_EQ(text, "~");
    // A block without a time yet dates its cells in this year.
    block.DataTime = 0;
    cell = Cell({3, 15});
    EXPECT_EQ(Convert(cell, 14, kModeFormat, text), EncodeDate(YearOf(kNow), 3, 15));
}

TEST_F(CodecTypes, TextCellsStayInTheirRoom)
{
    // Texts are 1251 bytes up to a zero; a text with no zero ends with the
    // image.
    Bytes cell(6, 0);
    QString text = "Привет";
    Convert(cell, 23, kModeParse, text);
    EXPECT_EQ(text, "Приве"); // five characters and the zero fit
    EXPECT_EQ(cell[5], 0);
    EXPECT_EQ(FromCp1251(QByteArrayView(cell.data(), 5)), "Приве");

    const Bytes full = {'a', 'b', 'c'};
    cell = full;
    Convert(cell, 23, kModeFormat, text);
    EXPECT_EQ(text, "abc");

    // The pre-processing of typed numbers does not touch texts.
    cell = Bytes(8, 0);
    text = "~ок";
    Convert(cell, 23, kModeParse, text, "к");
    EXPECT_EQ(text, "~ок к");
    text.clear();
    Convert(cell, 23, kModeParse, text);
    EXPECT_EQ(text, "");
    EXPECT_EQ(cell[0], 0);
}

// The last text row of a record ends with its record, also where the
// record is a column's own or the only column's: a name typed into column 1
// never reaches column 2.
TEST_F(CodecTypes, LastTextRowEndsWithItsRecord)
{
    static const ParamSeed rows[] = {
        {.Name = "Номер", .Format = 13, .Index = 0},
        {.Name = "Имя", .Format = 23, .Index = 4},
    };
    static const ColSeed own[] = {{.Name = "A", .Index = 0}, {.Name = "B", .Index = 20},
                                  {.Name = "C", .Index = 40}};
    struct Case {
        const char* name;
        std::function<void(TBlock&)> layout;
        int col;
        size_t at; // first byte of the text in the image
    };
    const Case cases[] = {
        {"own records, first", [](TBlock& b) {
             b.ColCount = 3;
             b.ColDefCount = 3;
             b.UseColumns(SharedColumns(own));
         }, 1, 4},
        {"own records, last", [](TBlock& b) {
             b.ColCount = 3;
             b.ColDefCount = 3;
             b.UseColumns(SharedColumns(own));
         }, 3, 44},
        {"one column with a stride", [](TBlock& b) {
             b.ColCount = 1;
             b.ColStride = 20;
         }, 1, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResetSharedTables();
        TestView v;
        TBlock& b = v.CreateBlock<FnBlock>([&](TBlock& blk) {
            blk.ParamCount = 2;
            blk.DataSize = 64;
            blk.UseParams(SharedParams(rows));
            c.layout(blk);
        });
        std::fill(b.Image().begin(), b.Image().end(), kFill);
        QString text = QString(30, QLatin1Char('N'));
        b.Value(kModeParse, c.col, 2, text);
        // 16 bytes to the record's end: 15 characters and the zero.
        EXPECT_EQ(text, QString(15, QLatin1Char('N')));
        EXPECT_EQ(b.Image()[c.at + 15], 0);
        for (size_t i = c.at + 16; i < b.Image().size(); ++i)
            ASSERT_EQ(b.Image()[i], kFill) << "byte " << i << " beyond the record";
    }
}

TEST_F(CodecTypes, CellsThatDoNotFitReadAsZero)
{
    Bytes cell = {0x12};
    QString text = "5";
    EXPECT_EQ(Convert(cell, 13, kModeParse, text), 0);
    EXPECT_EQ(text, "0");
    EXPECT_EQ(cell, Bytes{0x12});
    std::span<uint8_t> none;
    text = "x";
    EXPECT_EQ(ConvertValue(block, "row", none, 23, kModeFormat, 1, 1, text, {}), 0);
    EXPECT_EQ(text, "");
}

// ---- Typed texts ----

struct Typed {
    uint8_t type;
    bool swap;
    Bytes before;
    const char* typed;
    const char* units;
    Bytes after;
    const char* shown; // text after the parse, units included
};

const Typed kTyped[] = {
    // Empty, "~", "О", "о", "/" and "С" mean 0; "|", "в" and "Ю" mean 1.
    {4, false, {9}, "", "", {0}, "0"},
    {4, false, {9}, "~", "", {0}, "0"},
    {4, false, {9}, "Откл", "", {0}, "0"},
    {4, false, {9}, "о", "", {0}, "0"},
    {4, false, {9}, "/", "", {0}, "0"},
    {4, false, {9}, "Стоп", "", {0}, "0"},
    {4, false, {9}, "|", "", {1}, "1"},
    {4, false, {9}, "вкл", "", {1}, "1"},
    {4, false, {9}, "Юг", "", {1}, "1"},
    // Units typed, blanks around.
    {13, false, {0, 0}, "12 °C", "°C", {0, 12}, "12 °C"},
    {13, false, {0, 0}, "12°C", "°C", {0, 12}, "12 °C"},
    {13, false, {0, 0}, " 12  ", "°C", {0, 12}, "12 °C"},
    {9, false, {0, 0}, "1,5 кг/ч", "кг/ч", {0, 150}, "1,5 кг/ч"},
    // Rounding halves to even, and the system's decimal separator.
    {12, false, {0, 0}, "-3,5", "", {0xFF, 0xDD}, "-3,5"},
    {12, true, {0, 0}, "-3,5", "", {0xDD, 0xFF}, "-3,5"},
    {13, false, {0, 0}, "2,5", "", {0, 2}, "2"},
    {13, false, {0, 0}, "3,5", "", {0, 4}, "4"},
    {11, false, {0, 0}, "1,25", "", {0, 125}, "1,3"},
    {10, false, {0}, "25,5", "", {255}, "25,5"},
    // Times.
    {15, false, {0, 0}, "7:30", "", {0x01, 0xC2}, "07:30"},
    {15, false, {0, 0}, "7", "", {0x01, 0xA4}, "07:00"},
    {16, false, {0, 0}, "1:35", "", {0, 95}, "1:35"},
    {17, false, {0, 0}, "23:59", "", {0x43, 0x74}, "23:59"},
    // Dates: "0" clears, a day and month take this year.
    {14, false, {3, 15}, "0", "", {0, 0}, "~"},
    {14, false, {3, 15}, "~", "", {0, 0}, "~"},
    {14, false, {0, 0}, "1.5", "", {5, 1}, "01.05.2024"},
    // Channels: above 99 stored as 99; missing parts keep their byte.
    {5, false, {1, 2, 3, 4}, "5:150", "", {5, 99, 3, 4}, "05:99:03:04"},
    {5, false, {1, 2, 3, 4}, "7:8:9:10:11", "", {7, 8, 9, 10}, "07:08:09:10"},
    // Zone and sensor: ":" alone means 7.
    {6, false, {0}, ":", "", {7}, "1:1"},
    {6, false, {0}, "3:0", "", {18}, "3:0"},
    // Two-bit fields: short texts are integers.
    {7, false, {0}, "57", "", {57}, "1:2:3"},
    {7, false, {0}, "3:3:3", "", {63}, "3:3:3"},
    {8, false, {0}, "255", "", {255}, "3:3:3:3"},
    // Relay numbers and versions.
    {30, false, {0}, "2/7", "", {0x47}, "2/07"},
    {30, false, {0}, "71", "", {0x47}, "2/07"},
    {27, true, {0, 0}, "0", "", {0, 0}, "0.00.00"},
    {27, true, {0, 0}, "6.55.35", "", {0xFF, 0xFF}, "6.55.35"},
    {27, true, {0, 0}, "10203", "", {0xDB, 0x27}, "1.02.03"},
    // Binding codes: "address.channel" and plain integers.
    {31, false, {0, 0}, "3.2", "", {0x62, 0x00}, "0.3.2"},
    {31, false, {0, 0}, "579", "", {0x43, 0x02}, "1.2.3"},
    // Sensor sets: the digits, "ин" and "а".
    {33, false, {0}, "максимум T1,T3", "", {0x85}, "максимум T1,T3"},
    {33, false, {0}, "минимум 2,5", "", {0x52}, "минимум T2,T5"},
    {33, false, {0}, "среднее 1 2", "", {0x03}, "среднее T1,T2"},
    {33, false, {0x85}, "нет", "", {0x00}, "нет"},
    {33, false, {0}, "6", "", {0x20}, "T6"},
};

TEST_F(CodecTypes, TypedTextsAreReadAsTheCellReadsThem)
{
    for (const Typed& c : kTyped) {
        SCOPED_TRACE(::testing::Message() << "type " << int(c.type) << " typed '" << c.typed << "'");
        Bytes cell = Cell(c.before);
        QString text = QString::fromUtf8(c.typed);
        Convert(cell, c.type, kModeParse, text, QString::fromUtf8(c.units), c.swap);
        EXPECT_EQ(cell, Cell(c.after));
        EXPECT_EQ(text, QString::fromUtf8(c.shown));
    }
}

// ---- Texts the cell refuses ----

struct Refused {
    uint8_t type;
    bool swap;
    const char* typed;
    const char* why;
};

const Refused kRefused[] = {
    {4, false, "12a", "not a number"},
    {4, false, "300", "overflow of the byte"},
    {4, false, "-1", "below an unsigned byte"},
    {0, false, "256", "overflow of the byte"},
    {3, false, "128", "overflow of the signed byte"},
    {3, false, "-129", "overflow of the signed byte"},
    {22, false, "1,5", "not an integer"},
    {10, false, "25,6", "256 tenths overflow the byte"},
    {19, false, "2,56", "256 hundredths overflow the byte"},
    {9, false, "400", "40000 overflows 16 bits"},
    {9, true, "-327,69", "-32769 overflows 16 bits"},
    {9, false, "3.5", "wrong decimal separator"},
    {12, false, "1e9", "overflow"},
    {13, false, "12 34", "blank inside"},
    {18, false, "33", "33000 overflows 16 bits"},
    {32, false, "-1", "below unsigned"},
    {32, false, "65,536", "overflows 16 bits"},
    {24, false, "3000000000", "overflows 32 bits"},
    {28, false, "1E40", "beyond a float"},
    {25, false, "abc", "not a number"},
    {5, false, "10:x", "not an integer channel"},
    {5, false, "10::30", "empty channel"},
    {5, false, "-1:2", "negative channel"},
    {6, false, "25", "no colon"},
    {6, false, "1:6", "sensor above 5"},
    {6, false, "43:0", "258 overflows the byte"},
    {7, false, "1:4:0", "field above 3"},
    {7, false, "a:b:c", "not digits"},
    {8, false, "1:2:3", "seven characters are needed, so an integer"},
    {14, false, "31.02.2024", "invalid date"},
    {14, false, "завтра", "not a date"},
    {15, false, "25:00", "invalid time"},
    {15, false, "7.30", "wrong time separator"},
    {16, false, "x", "not a time"},
    {26, false, "001-002", "too short"},
    {26, false, "001-002-003-004-005-006-007-256", "group overflows"},
    {27, false, "256", "overflow of the byte"},
    {27, true, "1.2", "one point"},
    {27, true, "1.100.3", "part above 99"},
    {27, true, "7.00.00", "70000 overflows 16 bits"},
    {30, false, "8/1", "line above 7"},
    {30, false, "1/32", "relay above 31"},
    {30, false, "2/", "empty part"},
    {31, false, "1.16.0", "address above 15"},
    {31, false, "16.0", "address above 15"},
    {31, false, "1.2.3.4", "four parts"},
    {31, false, "65536", "overflows 16 bits"},
    {31, false, "1.x.3", "not a number"},
};

TEST_F(CodecTypes, RefusedTextsLeaveTheImageAndProposeTheErrorColour)
{
    for (const Refused& c : kRefused) {
        SCOPED_TRACE(::testing::Message() << "type " << int(c.type) << " typed '" << c.typed
                                        << "': " << c.why);
        Bytes cell = Cell({});
        Cells().CellColor = kKeepColor;
        QString text = QString::fromUtf8(c.typed);
        EXPECT_THROW(Convert(cell, c.type, kModeParse, text, {}, c.swap), ConvertError);
        EXPECT_EQ(cell, Cell({}));
        EXPECT_EQ(Cells().CellColor, ErrorCellColor);
    }
}

TEST_F(CodecTypes, EveryTypeFormatsAnyBytes)
{
    // Whatever the controller sends, formatting never throws and never
    // reads beyond the cell: each type over exact-size cells of every byte
    // pattern of interest.
    for (int type = 0; type <= 40; ++type) {
        for (bool swap : {false, true}) {
            const int width = CellByteWidth(uint8_t(type), swap);
            for (uint8_t fill : {0x00, 0x01, 0x7F, 0x80, 0xFF}) {
                SCOPED_TRACE(::testing::Message() << type << " " << swap << " " << int(fill));
                std::vector<uint8_t> exact(size_t(width), fill);
                QString text;
                EXPECT_NO_THROW(Convert(exact, uint8_t(type), kModeFormat, text, {}, swap));
                EXPECT_NO_THROW(Convert(exact, uint8_t(type), kModePlain, text, {}, swap));
            }
        }
    }
}

} // namespace
} // namespace vz::testing
