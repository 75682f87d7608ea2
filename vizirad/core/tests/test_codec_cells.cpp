// Cells of blocks with definition tables: captions with their limits,
// enumerations and bit flags over message-table words, the range check and
// its markers, probes that store nothing, and the small codecs beside
// ConvertValue.
#include "vizirad/core/codec.h"
#include "vizirad/core/tests/test_block_support.h"

#include <vector>

namespace vz::testing {
namespace {

class CodecCells : public BlockTest {
protected:
    TestView view;
    std::vector<TParamDef> rows;

    // A block over `rows` (one column unless said), every row at offset 0
    // unless its seed says otherwise.
    TBlock& RowBlock(std::initializer_list<ParamSeed> seeds, uint16_t dataSize = 8,
                     uint16_t cols = 1, uint16_t stride = 1)
    {
        rows.clear();
        for (const ParamSeed& s : seeds)
            rows.push_back(MakeParamDef(s));
        TBlock& b = view.CreateBlock<FnBlock>([this, dataSize, cols, stride](TBlock& b) {
            b.ParamCount = uint16_t(rows.size());
            b.ColCount = cols;
            b.ColStride = stride;
            b.DataSize = dataSize;
            b.WriteLen = dataSize;
            b.UseParams(rows);
        });
        b.SetValid(true);
        return b;
    }

    QString Show(TBlock& b, int32_t param, int32_t col = 1, uint8_t mode = kModeFormat)
    {
        QString text;
        b.Value(mode, col, param, text);
        return text;
    }
};

// ---- Captions ----

TEST_F(CodecCells, CaptionsCarryTheLimits)
{
    struct Case {
        ParamSeed row;
        const char* caption;
    };
    const Case cases[] = {
        {{.Name = "Темп", .Format = 13, .Unit = "°C", .Min = 5, .Max = 35}, "Темп (от 5 до 35°C)"},
        {{.Name = "Темп", .Format = 13, .Unit = "°C", .Min = 5, .Max = 35, .Def = 20},
         "Темп (от 5 до 35,типовое 20°C)"},
        {{.Name = "Вода", .Format = 9, .Unit = "л", .Max = 2.5}, "Вода ( до 2,5л)"},
        {{.Name = "Вода", .Format = 9, .Min = -1.5}, "Вода (от -1,5)"},
        {{.Name = "Шаг", .Format = 4, .Def = 3}, "Шаг (,типовое 3)"},
        {{.Name = "Нет пределов", .Format = 13, .Unit = "°C"}, "Нет пределов"},
        // Words and flags keep their Min and Max for the word numbers.
        {{.Name = "Режим", .Format = 20, .Min = 40, .Max = 41}, "Режим"},
        {{.Name = "Флаг", .Format = 21, .Unit = "2", .Min = 38, .Max = 39}, "Флаг"},
        {{.Name = "Режим", .Format = 29, .Min = 40, .Max = 41}, "Режим"},
        // Rows with a presence marker in Def show no limits.
        {{.Name = "Нет", .Format = 13, .Min = 1, .Max = 9, .Def = kDefAbsent}, "Нет"},
        {{.Name = "Нет", .Format = 13, .Min = 1, .Max = 9, .Def = kDefAbsentNoRange}, "Нет"},
        {{.Name = "Нет", .Format = 13, .Min = 1, .Max = 9, .Def = kDefImplausible}, "Нет"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.caption);
        TBlock& b = RowBlock({c.row});
        EXPECT_EQ(Show(b, 1, 0), QString::fromUtf8(c.caption));
    }
}

TEST_F(CodecCells, CaptionWithoutAFullTableIsTheName)
{
    TBlock& b = RowBlock({{.Name = "Темп", .Format = 13, .Min = 5}, {.Name = "Два", .Format = 4}});
    b.ParamDefCount = 1; // a table that does not cover every row
    EXPECT_EQ(Show(b, 1, 0), "Темп");
    // Called for column 0, the codec answers the name and 1.
    QString text;
    EXPECT_EQ(ConvertValue(b, "Имя", {}, 13, kModeFormat, 0, 1, text, {}), 1);
    EXPECT_EQ(text, "Имя");
}

TEST_F(CodecCells, CaptionSurvivesATranslationWithoutTheNumber)
{
    SetMsg(298, "from %d");
    TBlock& b = RowBlock({{.Name = "T", .Format = 13, .Unit = "C", .Min = 5.5}});
    EXPECT_EQ(Show(b, 1, 0), "T (from %dC)");
}

// ---- Enumerations ----

// Entries 40..43 (1-based) are "авто", "ручн", "север", "юг".
TEST_F(CodecCells, EnumerationsShowMessageTableWords)
{
    TBlock& b = RowBlock({{.Name = "Режим", .Format = 20, .Unit = "ед", .Min = 40, .Max = 43}});
    struct Case {
        uint8_t byte;
        const char* word;
        double number;
    };
    for (const Case c : {Case{0, "авто", 0}, Case{1, "ручн", 1}, Case{3, "юг", 3},
                         Case{7, "юг", 3}, Case{255, "юг", 3}}) {
        SCOPED_TRACE(int(c.byte));
        PutBytes(b, 0, {c.byte});
        QString text;
        EXPECT_EQ(b.Value(kModeFormat, 1, 1, text), c.number);
        EXPECT_EQ(text, QString::fromUtf8(c.word)); // no units, no range mark
        EXPECT_EQ(Cells().CellNoData, -1);
        // Mode 2 keeps the word.
        EXPECT_EQ(Show(b, 1, 1, kModePlain), QString::fromUtf8(c.word));
    }
}

TEST_F(CodecCells, EnumerationOfTheWorkedExample)
{
    // Min 10, Max 12: index 2 shows entry 12 (1-based), index 7 clamps to 2.
    TBlock& b = RowBlock({{.Name = "e", .Format = 29, .Min = 10, .Max = 12}});
    PutBytes(b, 0, {2});
    EXPECT_EQ(Show(b, 1), Msg(11));
    PutBytes(b, 0, {7});
    QString text;
    EXPECT_EQ(b.Value(kModeFormat, 1, 1, text), 2);
    EXPECT_EQ(text, Msg(11));
}

TEST_F(CodecCells, EnumerationsReadWordsAndIndexes)
{
    TBlock& b = RowBlock({{.Name = "Режим", .Format = 20, .Min = 40, .Max = 43}});
    struct Case {
        const char* typed;
        uint8_t stored;
    };
    const Case cases[] = {
        {"ручн", 1}, {"юг", 3}, {"север", 2}, {"2", 2}, {"3", 3}, {" 2 ", 2}, {"0", 0},
        {"авто", 0}, {"Ручн", 1}, {"  ЮГ ", 3}, {"СеВеР", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        PutBytes(b, 0, {0x33});
        QString text = QString::fromUtf8(c.typed);
        b.Value(kModeParse, 1, 1, text);
        EXPECT_EQ(b.GetByte(0), c.stored);
    }
}

// A cell that shows words takes a number only where it is one of its values:
// 0 .. count - 1 for a list, 0 or 1 for a bit row, in decimal digits with
// blanks around them at most. A number beyond the last word, a sign or a
// hexadecimal number is refused, stores nothing and takes the error colour.
TEST_F(CodecCells, WordCellsTakeOnlyTheNumbersOfTheirValues)
{
    // Four words (entries 40..43), five words (434..438 of type 29), a bit
    // with its two words "откл"/"вкл".
    TBlock& b = RowBlock({{.Name = "Режим", .Format = 20, .Min = 40, .Max = 43},
                          {.Name = "Режим", .Format = 29, .Min = 434, .Max = 438},
                          {.Name = "Насос", .Format = 21, .Unit = "3", .Min = 38, .Max = 39}});
    struct Case {
        int32_t param;
        const char* typed;
        int stored; // the byte, the bit row's bit 3 (0/1); -1 refused
    };
    const Case cases[] = {
        {1, "3", 3},    {1, " 3  ", 3}, {1, "03", 3},  {1, "4", -1},   {1, "9", -1},   {1, "255", -1},
        {1, "256", -1}, {1, "+1", -1},  {1, "-0", -1}, {1, "0x1", -1}, {1, "$1", -1},  {1, "1.0", -1},
        {1, "1,0", -1}, {1, "1 2", -1}, {2, "4", 4},   {2, "5", -1},   {2, "0x2", -1}, {3, "1", 1},
        {3, "0", 0},    {3, "2", -1},   {3, "5", -1},  {3, "+1", -1},  {3, "0x1", -1}, {3, "256", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.typed) + " into row " + std::to_string(c.param));
        const uint8_t before = c.param == 3 ? (c.stored == 1 ? 0xF0 : 0x0F) : 0x02;
        PutBytes(b, 0, {before});
        Cells().CellColor = kKeepColor;
        QString text = QString::fromUtf8(c.typed);
        if (c.stored < 0) {
            EXPECT_THROW(b.Value(kModeParse, 1, c.param, text), ConvertError);
            EXPECT_EQ(b.GetByte(0), before);
            EXPECT_EQ(Cells().CellColor, ErrorCellColor);
            continue;
        }
        b.Value(kModeParse, 1, c.param, text);
        if (c.param == 3)
            EXPECT_EQ((b.GetByte(0) >> 3) & 1, c.stored);
        else
            EXPECT_EQ(b.GetByte(0), c.stored);
    }
}

// Words of digits, as a language file may give them, are read as words
// before numbers: "1" typed into a list whose first word is "1" is its
// first value.
TEST_F(CodecCells, WordsOfDigitsAreReadAsWords)
{
    SetMsg(39, "1");
    SetMsg(40, "0");
    SetMsg(41, "3");
    SetMsg(42, "2");
    TBlock& b = RowBlock({{.Name = "Режим", .Format = 20, .Min = 40, .Max = 43}});
    for (const auto& [typed, stored] : {std::pair{"1", 0}, {"0", 1}, {"3", 2}, {" 2 ", 3}}) {
        SCOPED_TRACE(typed);
        PutBytes(b, 0, {0x33});
        QString text = QString::fromUtf8(typed);
        b.Value(kModeParse, 1, 1, text);
        EXPECT_EQ(b.GetByte(0), stored);
        EXPECT_EQ(text, MsgNumbered(40 + stored));
    }
}

// Variants of a word as an operator may type it: as it is, and in upper,
// lower and mixed case with blanks before and after.
QStringList TypedForms(const QString& word)
{
    QString mixed = word;
    for (qsizetype i = 0; i < mixed.size(); ++i)
        mixed[i] = i % 2 ? mixed[i].toLower() : mixed[i].toUpper();
    return {word, word + QStringLiteral("  "), QStringLiteral(" ") + word.toUpper() + QStringLiteral(" "),
            QStringLiteral("  ") + word.toLower(), QStringLiteral(" ") + mixed + QStringLiteral("   ")};
}

// A word of the cell's own list is the value it names, whatever letter it
// begins with, whatever its case, the blanks around it and the cell's units:
// typed, it stores what picking it from the list stores (the first place of
// a word the list holds twice). Words that end in a blank are typed so too.
TEST_F(CodecCells, EveryWordOfItsListTypedStoresItsOwnValue)
{
    const struct {
        uint8_t format;
        int min; // 1-based message-table entries
        int max;
        const char* units;
    } lists[] = {
        {20, 35, 39, ""},   // открыт, закрыт, авто, откл, вкл
        {29, 434, 437, ""}, // авто, откл, макс БАГВ, утил ГПУ
        {29, 453, 457, ""}, // Газовый, Теплообменник, Смеситель, Утилизатор, Резерв
        {20, 399, 403, ""}, // Закр/Откр, ШИМ, Напряжение, Откл, Запуск
        {20, 40, 43, "ед"}, // авто, ручн, север, юг
        {20, 631, 635, ""}, // ., "И ", ИЛИ, И НЕ, ИЛИ НЕ
        {29, 10, 12, ""},   // "Не найден файл ", ...
        {21, 37, 38, "2"},  // авто, откл: bit 2
        {21, 38, 39, "0"},  // откл, вкл: bit 0
        {21, 74, 75, "7"},  // НЕТ, ДА: bit 7
    };
    for (const auto& l : lists) {
        SCOPED_TRACE(std::to_string(l.min) + ".." + std::to_string(l.max) + " type " + std::to_string(l.format));
        TBlock& b = RowBlock({{.Name = "Список", .Format = l.format, .Unit = l.units, .Min = double(l.min),
                               .Max = double(l.max)}});
        QStringList words;
        for (int e = l.min; e <= (l.format == 21 ? l.min + 1 : l.max); ++e)
            words << MsgNumbered(e);
        for (qsizetype i = 0; i < words.size(); ++i) {
            const qsizetype value = words.indexOf(words[i]);
            for (const QString& typed : TypedForms(words[i])) {
                SCOPED_TRACE(typed.toStdString());
                // From another value than the word's.
                PutBytes(b, 0, {uint8_t(l.format == 21 ? (value != 0 ? 0x00 : 0xFF) : (value + 1) % words.size())});
                QString text = typed;
                b.Value(kModeParse, 1, 1, text);
                if (l.format == 21) {
                    const uint8_t bit = uint8_t(1u << QString::fromUtf8(l.units).toInt());
                    EXPECT_EQ((b.GetByte(0) & bit) != 0, value != 0);
                } else {
                    EXPECT_EQ(b.GetByte(0), value);
                }
                EXPECT_EQ(text, words[value]);
            }
        }
    }
}

// Where words of one list differ only by blanks or case, the word typed
// letter for letter is the one stored; else the first equal with the blanks
// at either end cut, else the first equal regardless of case.
TEST_F(CodecCells, WordsThatDifferOnlyByBlanksOrCaseTakeTheExactOneFirst)
{
    // Entries 40..43 (1-based), as a language file may give them.
    SetMsg(39, "авто");
    SetMsg(40, "авто ");
    SetMsg(41, "Авто");
    SetMsg(42, "АВТО ");
    TBlock& b = RowBlock({{.Name = "Режим", .Format = 20, .Min = 40, .Max = 43}});
    struct Case {
        const char* typed;
        int stored; // -1: refused
    };
    const Case cases[] = {
        {"авто", 0}, {"авто ", 1}, {"Авто", 2}, {"АВТО ", 3}, // letter for letter
        {"авто  ", 0}, {" авто", 0}, {" Авто ", 2}, {"АВТО", 3}, // blanks cut
        {"аВТО", 0}, {" аВТо  ", 0},                          // case aside too
        {" AВТО", -1} /* a Latin A */, {"АВТО  x", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        PutBytes(b, 0, {0x33});
        QString text = QString::fromUtf8(c.typed);
        if (c.stored < 0) {
            EXPECT_THROW(b.Value(kModeParse, 1, 1, text), ConvertError);
            EXPECT_EQ(b.GetByte(0), 0x33);
            continue;
        }
        b.Value(kModeParse, 1, 1, text);
        EXPECT_EQ(b.GetByte(0), c.stored);
        EXPECT_EQ(text, MsgNumbered(40 + c.stored));
    }
}

// A cell that shows words takes one of its words or a number and nothing
// else: no shortcut reads a first letter as 0 or 1, an empty text names
// nothing, nothing is stored and the cell takes the error colour.
TEST_F(CodecCells, EnumerationsRefuseUnknownWords)
{
    TBlock& b = RowBlock({{.Name = "Режим", .Format = 20, .Min = 40, .Max = 43},
                          {.Name = "Режим", .Format = 29, .Min = 434, .Max = 437}});
    // A word outside Min..Max, another word, the first letters that stand
    // for 0 or 1 in a cell of numbers.
    for (const char* typed : {"ручной", "закрыт", "откл", "вкл", "открыт", "Включен", "~", "|", "/", "С", "Ю",
                              "о", "в", "", "   ", "2x", "256", "-1", "авто ручн", "юг."}) {
        for (int32_t param : {1, 2}) {
            SCOPED_TRACE(std::string(typed) + " into row " + std::to_string(param));
            if (param == 2 && (std::string(typed) == "откл"))
                continue; // a word of the second list
            PutBytes(b, 0, {1});
            Cells().CellColor = kKeepColor;
            QString text = QString::fromUtf8(typed);
            EXPECT_THROW(b.Value(kModeParse, 1, param, text), ConvertError);
            EXPECT_EQ(b.GetByte(0), 1);
            EXPECT_EQ(Cells().CellColor, ErrorCellColor);
        }
    }
}

TEST_F(CodecCells, EnumerationWithoutWordsShowsTheIndex)
{
    TBlock& b = RowBlock({{.Name = "e", .Format = 20}});
    PutBytes(b, 0, {5});
    EXPECT_EQ(Show(b, 1), "5");
    QString text = "12";
    b.Value(kModeParse, 1, 1, text);
    EXPECT_EQ(b.GetByte(0), 12);
    EXPECT_EQ(text, "12");
    text = "слово";
    EXPECT_THROW(b.Value(kModeParse, 1, 1, text), ConvertError);
}

TEST_F(CodecCells, TranslatedWordsAreTheOnesRead)
{
    TBlock& b = RowBlock({{.Name = "Режим", .Format = 20, .Min = 40, .Max = 41}});
    SetMsg(40, "manual");
    QString text = "manual";
    b.Value(kModeParse, 1, 1, text);
    EXPECT_EQ(b.GetByte(0), 1);
    EXPECT_EQ(text, "manual");
}

// ---- Bit flags ----

// Entries 38/39 (1-based) are "откл"/"вкл", 74/75 "НЕТ"/"ДА".
TEST_F(CodecCells, BitFlagsShowAndSetTheirBitOnly)
{
    TBlock& b = RowBlock({{.Name = "Насос", .Format = 21, .Unit = "3", .Min = 38, .Max = 39},
                          {.Name = "Авария", .Format = 21, .Unit = "0", .Min = 74, .Max = 75}});
    PutBytes(b, 0, {0x08});
    QString text;
    EXPECT_EQ(b.Value(kModeFormat, 1, 1, text), 1);
    EXPECT_EQ(text, "вкл");
    EXPECT_EQ(b.Value(kModeFormat, 1, 2, text), 0);
    EXPECT_EQ(text, "НЕТ");
    EXPECT_EQ(Show(b, 2, 1, kModePlain), "НЕТ");

    struct Case {
        int32_t param;
        uint8_t before;
        const char* typed;
        uint8_t after;
    };
    const Case cases[] = {
        {1, 0xF0, "вкл", 0xF8},
        {1, 0xFF, "откл", 0xF7},
        {1, 0xF0, " ВКЛ ", 0xF8},
        {1, 0xFF, "Откл  ", 0xF7},
        {1, 0x00, "1", 0x08},
        {1, 0x08, "0", 0x00},
        {1, 0x08, " 0 ", 0x00},
        {2, 0x80, "ДА", 0x81},
        {2, 0x81, "НЕТ", 0x80},
        {2, 0x80, "да", 0x81},
        {2, 0x81, " Нет", 0x80},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        PutBytes(b, 0, {c.before});
        text = QString::fromUtf8(c.typed);
        b.Value(kModeParse, 1, c.param, text);
        EXPECT_EQ(b.GetByte(0), c.after);
    }

    // A text that names neither word: no first letter reads as 0 or 1.
    for (const char* typed : {"выкл", "в", "о", "|", "~", "", "вкл откл", "Д", "дан", "Нет!"}) {
        for (const int32_t param : {1, 2}) {
            SCOPED_TRACE(std::string(typed) + " into row " + std::to_string(param));
            PutBytes(b, 0, {0x01});
            Cells().CellColor = kKeepColor;
            text = QString::fromUtf8(typed);
            EXPECT_THROW(b.Value(kModeParse, 1, param, text), ConvertError);
            EXPECT_EQ(b.GetByte(0), 0x01);
            EXPECT_EQ(Cells().CellColor, ErrorCellColor);
        }
    }
}

// A bit row's words are the two it shows: a third word between its Min and
// Max names no value of the bit.
TEST_F(CodecCells, BitFlagTakesOnlyTheTwoWordsItShows)
{
    // Entries 38..40 (1-based): "откл", "вкл", "авто".
    TBlock& b = RowBlock({{.Name = "Насос", .Format = 21, .Unit = "1", .Min = 38, .Max = 40}});
    PutBytes(b, 0, {0x00});
    QString text = "Вкл";
    b.Value(kModeParse, 1, 1, text);
    EXPECT_EQ(b.GetByte(0), 0x02);
    EXPECT_EQ(text, "вкл");
    text = "авто";
    EXPECT_THROW(b.Value(kModeParse, 1, 1, text), ConvertError);
    EXPECT_EQ(b.GetByte(0), 0x02);
}

// Cells that show no words keep the typed-text shortcuts: a bit row or an
// enumeration without words to show, a plain number.
TEST_F(CodecCells, CellsThatShowNoWordsKeepTheShortcuts)
{
    TBlock& b = RowBlock({{.Name = "Бит", .Format = 21, .Unit = "1"},
                          {.Name = "Индекс", .Format = 20},
                          {.Name = "Число", .Format = 4}});
    struct Case {
        int32_t param;
        uint8_t before;
        const char* typed;
        uint8_t after;
        const char* shown;
    };
    const Case cases[] = {
        {1, 0x00, "вкл", 0x02, "1"},  {1, 0xFF, "откл", 0xFD, "0"}, {1, 0xFF, "", 0xFD, "0"},
        {2, 0x05, "вкл", 0x01, "1"},  {2, 0x05, "Откл", 0x00, "0"}, {2, 0x05, "|", 0x01, "1"},
        {3, 0x05, "вода", 0x01, "1"}, {3, 0x05, "~", 0x00, "0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.typed) + " into row " + std::to_string(c.param));
        PutBytes(b, 0, {c.before});
        QString text = QString::fromUtf8(c.typed);
        b.Value(kModeParse, 1, c.param, text);
        EXPECT_EQ(b.GetByte(0), c.after);
        EXPECT_EQ(text, QString::fromUtf8(c.shown));
    }
}

TEST_F(CodecCells, BitFlagWithOneWordAlwaysShowsIt)
{
    TBlock& b = RowBlock({{.Name = "f", .Format = 21, .Unit = "1", .Min = 38, .Max = 38}});
    PutBytes(b, 0, {0x02});
    QString text;
    EXPECT_EQ(b.Value(kModeFormat, 1, 1, text), 1);
    EXPECT_EQ(text, "откл");
}

// ---- Range check ----

TEST_F(CodecCells, OutOfRangeValuesAreMarked)
{
    struct Case {
        double min;
        double max;
        double def;
        uint8_t value;
        bool marked;
        bool implausible;
    };
    const Case cases[] = {
        {10, 50, 0, 30, false, false},
        {10, 50, 0, 10, false, false},
        {10, 50, 0, 50, false, false},
        {10, 50, 0, 9, true, false},
        {10, 50, 0, 51, true, false},
        {0, 50, 0, 0, false, false},   // Min 0: no lower limit
        {10, 0, 0, 255, false, false}, // Max 0: no upper limit
        {10, 50, kDefAbsent, 60, true, false},
        {10, 50, kDefAbsentNoRange, 60, false, false},
        {10, 50, kDefImplausible, 60, true, true},
        {10, 50, kDefImplausible, 20, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.min << ".." << c.max << " def " << c.def << " value "
                                        << int(c.value));
        TBlock& b = RowBlock(
            {{.Name = "r", .Format = 4, .Unit = "%", .Min = c.min, .Max = c.max, .Def = c.def}});
        PutBytes(b, 0, {c.value});
        QString text;
        EXPECT_EQ(b.Value(kModeFormat, 1, 1, text), c.value);
        const QString plain = QString::number(c.value) + " %";
        EXPECT_EQ(text, c.marked ? "? " + plain : plain);
        EXPECT_EQ(Cells().CellColor, c.marked ? ErrorCellColor : kKeepColor);
        EXPECT_EQ(Cells().CellNoData, c.marked ? 3 : -1);
        EXPECT_EQ(Cells().CellImplausible, c.implausible ? 1 : 0);
        // Exports mark the plain number the same way.
        EXPECT_EQ(Show(b, 1, 1, kModePlain),
                  c.marked ? "? " + QString::number(c.value) : QString::number(c.value));
    }
}

TEST_F(CodecCells, OutOfRangeValuesAreStoredAndMarked)
{
    TBlock& b = RowBlock({{.Name = "r", .Format = 13, .Min = -10, .Max = 10}});
    QString text = "25";
    EXPECT_EQ(b.Value(kModeParse, 1, 1, text), 25);
    EXPECT_EQ(b.GetWord(0), 0x1900);
    EXPECT_EQ(text, "? 25");
    EXPECT_EQ(Cells().CellNoData, 3);
    EXPECT_EQ(Show(b, 1), "? 25");
}

TEST_F(CodecCells, ColumnLimitsAndUnitsOverrideTheRow)
{
    static const ColSeed cols[] = {{.Name = "A", .Index = 0},
                                   {.Name = "B", .Format = 15, .Unit = "+ч ", .Index = 2,
                                    .Min = 0, .Max = 8}};
    TBlock& b = RowBlock({{.Name = "r", .Format = 13, .Unit = "мин", .Min = 0, .Max = 100}}, 8, 2);
    b.UseColumns(SharedColumns(cols));
    b.ColDefCount = 2;
    PutBytes(b, 0, {0x00, 0x96, 0x02, 0x1C}); // 150, and 540 minutes
    EXPECT_EQ(Show(b, 1, 1), "? 150 мин");
    EXPECT_EQ(Show(b, 1, 2), "? 09:00 ч мин");
    QString text = "7:30 ч";
    b.Value(kModeParse, 2, 1, text);
    EXPECT_EQ(b.GetWord(2), 0xC201);
    EXPECT_EQ(text, "07:30 ч мин");
}

// ---- Probes ----

TEST_F(CodecCells, ProbeOfANeverReadBlockStoresNothingAndKeepsItInvalid)
{
    TBlock& b = RowBlock({{.Name = "r", .Format = 12, .Unit = "°C"}});
    b.SetValid(false);
    QString text = "21,5 °C";
    EXPECT_EQ(b.Value(kModeProbe, 1, 1, text), 21.5);
    EXPECT_EQ(text, "21,5 °C");
    EXPECT_EQ(b.GetWord(0), 0);
    EXPECT_FALSE(b.IsValid());

    // So the block is neither written nor archived on its account, and
    // displays still say it has no data.
    EXPECT_FALSE(b.WriteToController(nullptr));
    EXPECT_TRUE(services.requests.empty());
    EXPECT_TRUE(services.archiveSaves.empty());
    EXPECT_EQ(Show(b, 1), "н.д.");

    // A probe of a text the cell refuses throws as a parse does.
    text = "жарко";
    EXPECT_THROW(b.Value(kModeProbe, 1, 1, text), ConvertError);
    EXPECT_EQ(b.GetWord(0), 0);
    EXPECT_EQ(Cells().CellColor, ErrorCellColor);
}

TEST_F(CodecCells, ProbeOfAValidBlockLeavesItValid)
{
    TBlock& b = RowBlock({{.Name = "r", .Format = 21, .Unit = "2", .Min = 38, .Max = 39}});
    PutBytes(b, 0, {0x01});
    QString text = "вкл";
    EXPECT_EQ(b.Value(kModeProbe, 1, 1, text), 1);
    EXPECT_EQ(text, "вкл");
    EXPECT_EQ(b.GetByte(0), 0x01);
    EXPECT_TRUE(b.IsValid());
}

// ---- ConvertBitFlag ----

TEST_F(CodecCells, BitFlagWordsOfBlockClasses)
{
    struct Case {
        uint8_t kind;
        uint8_t mode;
        uint8_t before;
        const char* typed;
        uint8_t after;
        const char* text;
        int32_t result;
    };
    const Case cases[] = {
        {1, kModeFormat, 0x04, "", 0x04, "вкл", 1},
        {1, kModeFormat, 0x00, "", 0x00, "откл", 0},
        {1, kModeParse, 0x00, "Вкл", 0x04, "вкл", 1},
        {1, kModeParse, 0x00, "вкл", 0x04, "вкл", 1},
        {1, kModeParse, 0x00, "  ВКЛ ", 0x04, "вкл", 1},
        {1, kModeParse, 0xFF, "откл", 0xFB, "откл", 0},
        {1, kModeParse, 0xFF, " ОтКл", 0xFB, "откл", 0},
        {1, kModeParse, 0x00, "1", 0x04, "вкл", 1}, // a number: 0 or 1
        {1, kModeParse, 0xFF, "0", 0xFB, "откл", 0},
        {2, kModeFormat, 0x04, "", 0x04, "ДА", 1},
        {2, kModeParse, 0x00, "да", 0x04, "ДА", 1},
        {2, kModeParse, 0x04, "нет ", 0x00, "НЕТ", 0},
        {2, kModeParse, 0x00, " 1 ", 0x04, "ДА", 1},
        {1, kModePlain, 0x04, "", 0x04, "1", 1},
        {2, kModePlain, 0x00, "", 0x00, "0", 0},
        {0, kModeParse, 0x04, "вкл", 0x04, "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << int(c.kind) << " " << int(c.mode) << " " << c.typed);
        uint8_t byte = c.before;
        QString text = QString::fromUtf8(c.typed);
        EXPECT_EQ(ConvertBitFlag("Имя", &byte, 2, c.kind, c.mode, 1, text), c.result);
        EXPECT_EQ(byte, c.after);
        EXPECT_EQ(text, QString::fromUtf8(c.text));
    }
    // A text that names neither word is refused and leaves the bit.
    // A number other than 0 and 1 is none of the bit's values.
    const std::pair<int, const char*> unknown[] = {{1, "выкл"}, {1, "В"},   {1, ""},    {1, "вкл."}, {1, "ДА"},
                                                   {2, "Дом"},  {2, "д"},   {2, "вкл"}, {2, " "},    {1, "2"},
                                                   {2, "5"},    {1, "255"}, {2, "+1"},  {1, "0x1"}};
    for (const auto& [kind, typed] : unknown) {
        SCOPED_TRACE(::testing::Message() << kind << " " << typed);
        for (const uint8_t before : {0x00, 0xFF}) {
            uint8_t byte = before;
            Cells().CellColor = kKeepColor;
            QString text = QString::fromUtf8(typed);
            EXPECT_THROW(ConvertBitFlag("Имя", &byte, 2, uint8_t(kind), kModeParse, 1, text), ConvertError);
            EXPECT_EQ(byte, before);
            EXPECT_EQ(Cells().CellColor, ErrorCellColor);
        }
    }
    uint8_t byte = 0xFF;
    QString text;
    EXPECT_EQ(ConvertBitFlag("Имя", &byte, 2, 1, kModeParse, 0, text), 0);
    EXPECT_EQ(text, "Имя");
    EXPECT_EQ(byte, 0xFF);
}

// ---- CompareValues ----

TEST_F(CodecCells, AnalyzerComparisons)
{
    struct Case {
        uint8_t op;
        double value;
        double threshold;
        bool result;
    };
    const Case cases[] = {
        {0, 5, 5, true},    {0, 4.9, 5, false}, {1, 5, 5, false},  {1, 5.1, 5, true},
        {2, 5, 5, true},    {2, 5.1, 5, false}, {3, 5, 5, false},  {3, 4.9, 5, true},
        {4, 0, 5, true},    {4, 0, 0, false},   {4, -1, 0, false}, {5, 2, 5, false},
        {5, 6, 5, true},
        {5, 2.5, 2, true},  // 2.5 rounds to 2
        {5, 3.5, 1, false}, // 3.5 rounds to 4
        {133, 2, 5, false}, {133, 6, 5, true},  {128, 5, 5, true}, {6, 9, 1, false},
        {127, 9, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << int(c.op) << " " << c.value << " " << c.threshold);
        EXPECT_EQ(CompareValues(c.op, c.value, c.threshold), c.result);
    }
}

// ---- IsArtefact ----

TEST_F(CodecCells, ArtefactsAreImplausibleCellsOfMarkedRows)
{
    TBlock& b = RowBlock({{.Name = "a", .Format = 4, .Max = 100, .Index = 0},
                          {.Name = "b", .Format = 4, .Max = 100, .Def = kDefImplausible, .Index = 1}},
                         4, 2, 2);
    PutBytes(b, 0, {200, 50, 0, 50}); // a1, b1, a2, b2
    EXPECT_FALSE(IsArtefact(b)); // checking is off

    Ctx().Switches.mnOnTestArtefact = true;
    EXPECT_FALSE(IsArtefact(b)); // row a is out of range but not marked
    PutBytes(b, 3, {150});       // column 2 of row b
    EXPECT_TRUE(IsArtefact(b));

    b.SetValid(false); // no data: nothing to test
    EXPECT_FALSE(IsArtefact(b));
}

} // namespace
} // namespace vz::testing
