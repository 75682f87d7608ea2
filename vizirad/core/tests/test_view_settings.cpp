// View settings: the 477-byte settings file byte for byte, its companion
// beside an XML description, damaged and short files, the saved-view
// records and file names, translation of the definition tables and the
// cell editor's plan.
#include "vizirad/core/helpers.h"
#include "vizirad/core/strategy_names.h"
#include "vizirad/core/tests/test_factory_support.h"
#include "vizirad/core/view_settings.h"
#include "platform/paths/paths.h"
#include "platform/text/cp1251.h"

#include <QDir>

#include <cstring>

namespace vz::testing {
namespace {

using Bytes = QByteArray;

uint8_t At(const Bytes& b, int i) { return uint8_t(b[i]); }
// The low byte comes first: EF BE reads as 0xBEEF. The shift binds tighter than the bitwise or, so
// it needs no parentheses.
uint16_t Le16(const Bytes& b, int i) { return uint16_t(At(b, i) | At(b, i + 1) << 8); }
uint32_t Le32(const Bytes& b, int i)
{
    // The bytes are widened to uint32_t before shifting, because a top byte of 0x80 or more
    // shifted by 24 as an int would run into the sign bit.
    return uint32_t(At(b, i)) | uint32_t(At(b, i + 1)) << 8 | uint32_t(At(b, i + 2)) << 16 |
           uint32_t(At(b, i + 3)) << 24;
}

class ViewSettings : public FolderTest {
protected:
    // A view whose every stored field holds a value of its own.
    static void Fill(TFController& v)
    {
        // Neighbouring fields get different values, so a field written at the wrong offset or
        // swapped with the next one shows up in the byte comparison.
        v.Id = {.Id1 = 8, .Id2 = 2, .Id3 = 3, .Model = 4, .Type = 'E', .Extra5 = 0x10, .Extra6 = 0x20};
        v.CtrName = "Теплица 1";
        v.Alias = "Огурцы";
        v.NetNumber = 17;
        v.PortName = "COM12";
        v.Baud = 192;
        v.KeptWord = 0xBEEF;
        v.KeptByte1 = 0x5A;
        v.ChartDepth = 15;
        v.PollPeriod = 45;
        v.ViewHours = 12;
        v.ViewDate = 44000.25;
        for (int i = 0; i < kChartLineCount; ++i) {
            TChartLine& l = v.ChartLines[size_t(i)];
            l.ViewNo = int16_t(i - 1);
            l.Column = uint16_t(i + 1);
            l.Param = uint16_t(100 + i);
            l.Visible = uint8_t(i & 1);
            l.Spare7 = 0x77;
            l.Color = int32_t(0x00FF0000 + i);
            l.Width = 2;
            l.Style = 1;
            l.Spare14 = 0xE;
            l.Spare15 = 0xF;
        }
        // The product wraps at one byte: index 86 gives 258, stored as 2.
        for (size_t i = 0; i < v.KeptChartBytes.size(); ++i)
            v.KeptChartBytes[i] = uint8_t(i * 3);
        v.KeptByte2 = 0xA5;
        v.GanttMode = 2;
        v.KeptBytes12.fill(0xC3);
    }
};

// The layout is packed, with no alignment gaps: 7 identifier bytes, the alias length at 7 and its
// 30 characters from 8, the network number at 38, the port length at 39 and its 5 characters from
// 40, then the numbers, the date at 55, chart lines of 16 bytes from 63, and the kept bytes from
// 319 up to the end at 477.
TEST_F(ViewSettings, SettingsBytesSitAtTheirOffsets)
{
    TFController v;
    Fill(v);
    const Bytes b = CtrSettingsBytes(v);
    ASSERT_EQ(b.size(), 477);

    const uint8_t id[] = {8, 2, 3, 4, 'E', 0x10, 0x20};
    EXPECT_EQ(std::memcmp(b.constData(), id, 7), 0);
    // In CP1251 a Cyrillic letter takes one byte, so this alias has length 6 where UTF-8 would
    // give 12. The remaining 24 bytes of the field must be zero.
    const Bytes alias = ToCp1251(u"Огурцы");
    EXPECT_EQ(At(b, 7), alias.size());
    EXPECT_EQ(b.mid(8, alias.size()), alias);
    EXPECT_EQ(b.mid(8 + alias.size(), 30 - alias.size()), Bytes(30 - alias.size(), '\0'));
    EXPECT_EQ(At(b, 38), 17);
    // The literal is split because a hex escape takes in as many hex digits as follow, and the C
    // of COM12 is one.
    EXPECT_EQ(b.mid(39, 6), Bytes("\x05" "COM12"));
    EXPECT_EQ(Le16(b, 45), 192);
    EXPECT_EQ(Le16(b, 47), 0xBEEF);
    EXPECT_EQ(At(b, 49), 0x5A);
    EXPECT_EQ(Le16(b, 50), 15);
    EXPECT_EQ(Le16(b, 52), 45);
    EXPECT_EQ(At(b, 54), 12);
    double date = 0;
    // Offset 55 is not aligned for a double, hence the copy instead of a cast pointer. 44000.25 is
    // exact in binary, so comparing for equality is sound.
    std::memcpy(&date, b.constData() + 55, 8);
    EXPECT_EQ(date, 44000.25);
    for (int i = 0; i < kChartLineCount; ++i) {
        const int o = 63 + 16 * i;
        SCOPED_TRACE(i);
        EXPECT_EQ(int16_t(Le16(b, o)), i - 1);
        EXPECT_EQ(Le16(b, o + 2), i + 1);
        EXPECT_EQ(Le16(b, o + 4), 100 + i);
        EXPECT_EQ(At(b, o + 6), i & 1);
        EXPECT_EQ(At(b, o + 7), 0x77);
        EXPECT_EQ(Le32(b, o + 8), uint32_t(0x00FF0000 + i));
        EXPECT_EQ(At(b, o + 12), 2);
        EXPECT_EQ(At(b, o + 13), 1);
        EXPECT_EQ(At(b, o + 14), 0xE);
        EXPECT_EQ(At(b, o + 15), 0xF);
    }
    for (int i = 0; i < 144; ++i)
        ASSERT_EQ(At(b, 319 + i), uint8_t(i * 3)) << i;
    EXPECT_EQ(At(b, 463), 0xA5);
    EXPECT_EQ(At(b, 464), 2);
    EXPECT_EQ(b.mid(465), Bytes(12, char(0xC3)));
}

// Saves a filled view, loads it into a fresh one and compares the fields. The view's name is not
// compared, as the fixed layout has no place for it.
TEST_F(ViewSettings, SettingsRoundTripThroughTheFile)
{
    TFController saved;
    Fill(saved);
    const QString file = Path("Теплица 1.ctr");
    ASSERT_TRUE(WriteCtrSettingsFile(saved, file));
    EXPECT_EQ(ReadAll(file), CtrSettingsBytes(saved));

    TFController loaded;
    ASSERT_EQ(ReadCtrSettingsFile(loaded, file), SettingsRead::Read);
    EXPECT_EQ(loaded.Id, saved.Id);
    EXPECT_EQ(loaded.Alias, saved.Alias);
    EXPECT_EQ(loaded.NetNumber, saved.NetNumber);
    EXPECT_EQ(loaded.PortName, saved.PortName);
    EXPECT_EQ(loaded.Baud, saved.Baud);
    EXPECT_EQ(loaded.KeptWord, saved.KeptWord);
    EXPECT_EQ(loaded.KeptByte1, saved.KeptByte1);
    EXPECT_EQ(loaded.ChartDepth, saved.ChartDepth);
    EXPECT_EQ(loaded.PollPeriod, saved.PollPeriod);
    EXPECT_EQ(loaded.ViewHours, saved.ViewHours);
    EXPECT_EQ(loaded.ViewDate, kNow); // the time of loading, not the stored one
    EXPECT_EQ(loaded.KeptChartBytes, saved.KeptChartBytes);
    EXPECT_EQ(loaded.KeptByte2, saved.KeptByte2);
    EXPECT_EQ(loaded.GanttMode, saved.GanttMode);
    EXPECT_EQ(loaded.KeptBytes12, (std::array<uint8_t, 12>{})); // written, never read

    // Written again, the file is the same but for the load time and the
    // twelve bytes that are never read.
    loaded.ViewDate = saved.ViewDate;
    loaded.KeptBytes12 = saved.KeptBytes12;
    // This byte comparison also covers the chart lines, which are not compared field by field
    // above.
    EXPECT_EQ(CtrSettingsBytes(loaded), CtrSettingsBytes(saved));
}

// The length byte records the alias's full length even when the text is cut, and the reader does
// the clamping: 87 characters store the byte 87 and come back as the first 30.
TEST_F(ViewSettings, AliasKeepsThirtyCharactersAndItsWholeLengthByte)
{
    struct Case {
        int length;
        int stored;
    };
    // The lengths sit on both sides of the 30-character limit, with one far beyond it.
    for (const Case c : {Case{0, 0}, Case{29, 29}, Case{30, 30}, Case{31, 30}, Case{87, 30}}) {
        SCOPED_TRACE(c.length);
        TFController v;
        // The two letters alternate so that a shifted or lost character shows. The Cyrillic one is
        // 0xFF in CP1251, which also sends the highest byte value through both conversions.
        for (int i = 0; i < c.length; ++i)
            v.Alias += QChar(i % 2 ? u'я' : u'Z');
        const Bytes b = CtrSettingsBytes(v);
        EXPECT_EQ(At(b, 7), c.length);
        EXPECT_EQ(At(b, 38), 0) << "the alias spills into the network number";
        TFController back;
        ASSERT_TRUE(ApplyCtrSettings(back, b));
        EXPECT_EQ(back.Alias, v.Alias.left(c.stored));
    }
}

// Damaged length bytes must not let a text run into the field behind it, so each of the two is set
// far above its capacity here.
TEST_F(ViewSettings, LengthBytesAreClampedToTheirFields)
{
    TFController v;
    v.Alias = "Огурцы";
    v.PortName = "COM3";
    Bytes b = CtrSettingsBytes(v);
    b[7] = char(200);  // alias
    b[39] = char(99);  // port
    // The network number directly follows the 30 alias bytes, so an alias read too far would take
    // this in.
    b[38] = char(0x41);
    // COM3 fills bytes 40 to 43, so the X lands in the fifth and last place of the port field. A
    // length of 99 clamped to 5 then reads COM3X and stops before the baud word at 45.
    b[40 + 4] = 'X';
    TFController back;
    ASSERT_TRUE(ApplyCtrSettings(back, b));
    // The six letters are followed by 24 zero characters that count towards the size, which is why
    // the text is checked by its beginning.
    EXPECT_EQ(back.Alias.size(), 30);
    EXPECT_TRUE(back.Alias.startsWith("Огурцы"));
    EXPECT_EQ(back.PortName, "COM3X");
    EXPECT_EQ(back.NetNumber, 0x41);
}

// The last byte the reader needs is GanttMode at 464, so 465 bytes are enough and 464 are not. The
// twelve bytes after it may be absent.
TEST_F(ViewSettings, ShortImagesChangeNothing)
{
    TFController v;
    Fill(v);
    const Bytes whole = CtrSettingsBytes(v);
    // Every size up to the last byte read fails; from there on it is read.
    for (int n : {0, 1, 7, 38, 63, 319, 463, 464}) {
        TFController back;
        // A value of its own and an empty identifier reveal an image applied in part before its
        // size was refused.
        back.PollPeriod = 60;
        QString why;
        EXPECT_FALSE(ApplyCtrSettings(back, QByteArrayView(whole.constData(), n), &why)) << n;
        EXPECT_FALSE(why.isEmpty());
        EXPECT_EQ(back.PollPeriod, 60);
        EXPECT_EQ(back.Id, TControllerId{});
    }
    // Exact-length copies, so a read past the end would be caught.
    for (int n : {465, 477, 500}) {
        std::vector<char> exact(size_t(n), '\0');
        // The copy stops at the 477 bytes there are. The size of 500 therefore ends in 23 zero
        // bytes, which the reader has to ignore.
        std::memcpy(exact.data(), whole.constData(), size_t(std::min(n, int(whole.size()))));
        TFController back;
        EXPECT_TRUE(ApplyCtrSettings(back, QByteArrayView(exact.data(), n))) << n;
        EXPECT_EQ(back.GanttMode, 2);
    }
}

// A file that cannot be read is renamed with .bad added, its bytes kept, and the journal names it.
// The view keeps its previous settings.
TEST_F(ViewSettings, DamagedSettingsFileIsSetAsideAndReported)
{
    TFController v;
    v.CtrName = "Теплица 1";
    v.PollPeriod = 60;
    const QString file = DataFolderPath() + "Теплица 1.ctr";
    ForceDirectories(DataFolderPath());
    // 100 bytes are fewer than the 465 needed, so the file fails by its size.
    WriteAll(file, Bytes(100, '\x07'));

    QString why;
    EXPECT_EQ(LoadControllerSettings(v, file, &why), SettingsRead::Failed);
    EXPECT_EQ(v.PollPeriod, 60);
    EXPECT_EQ(v.Id, TControllerId{});
    EXPECT_FALSE(FileExists(file));
    EXPECT_EQ(ReadAll(file + ".bad"), Bytes(100, '\x07'));
    ASSERT_FALSE(Journal().isEmpty());
    EXPECT_TRUE(Journal().back().contains(file)) << Journal().back().toStdString();

    // The first load moved the file away, so the same call now finds none and reports Missing, not
    // Failed.
    EXPECT_EQ(LoadControllerSettings(v, file), SettingsRead::Missing);
    EXPECT_EQ(LoadControllerSettings(v, Path("x.txt")), SettingsRead::Missing);
}

// Without XmlDescription the .ctr file holds the fixed 477 bytes. With it, the same name holds the
// XML text and the fixed bytes go to a second file with .bin added.
TEST_F(ViewSettings, SaveWritesFixedLayoutOrDescriptionWithCompanion)
{
    SampleView v;
    v.CtrName = "Теплица 1";
    v.Setup({.Model = 2, .Type = 'E'});
    v.PollPeriod = 33;
    // Empties the journal after the setup, so the count of one below belongs to the save alone.
    services.Clear();

    QString name;
    ASSERT_TRUE(SaveControllerSettings(v, v.Audit, name));
    EXPECT_EQ(name, DataFolderPath() + "Теплица 1.ctr");
    EXPECT_EQ(ReadAll(name), CtrSettingsBytes(v));
    EXPECT_FALSE(FileExists(name + ".bin"));
    ASSERT_EQ(Journal().size(), 1);
    EXPECT_EQ(Journal()[0], "Параметры контроллера в файл " + name);

    v.XmlDescription = 1;
    ASSERT_TRUE(SaveControllerSettings(v, v.Audit, name));
    EXPECT_EQ(ReadAll(name + ".bin"), CtrSettingsBytes(v));
    const Bytes xml = ReadAll(name);
    EXPECT_TRUE(xml.startsWith("<?xml version=\"1.0\"")) << xml.left(60).toStdString();
    EXPECT_GT(xml.size(), kCtrSettingsLimit);

    // Loading gets the name of the XML file, with XmlDescription set as it was for saving, and the
    // poll period of 33 has to come back.
    TFController back;
    back.XmlDescription = 1;
    ASSERT_EQ(LoadControllerSettings(back, name), SettingsRead::Read);
    EXPECT_EQ(back.PollPeriod, 33);
}

// A controller name becomes part of a path, so one with a separator of either kind, a parent
// folder or no text at all is refused for settings and view files alike.
TEST_F(ViewSettings, NamesFromOutsideMustBePlainFileNames)
{
    for (const char* bad : {"../Теплица", "a/b", "a\\b", "..", ""}) {
        SCOPED_TRACE(bad);
        TFController v;
        v.CtrName = QString::fromUtf8(bad);
        EXPECT_FALSE(SettingsFileName(v));
        QString name;
        QString why;
        EXPECT_FALSE(SaveControllerSettings(v, nullptr, name, &why));
        EXPECT_FALSE(why.isEmpty());
        EXPECT_FALSE(ViewFileName(v, v.CtrName));
    }
    // The refused saves must leave no file behind. The listing covers files directly in the home
    // folder, not those in its subfolders.
    EXPECT_TRUE(QDir(home.path()).entryList(QDir::Files | QDir::NoDotAndDotDot).isEmpty());
}

// The extension is the type in decimal with at least two digits: the letter E is 69 and gives
// .T69, 5 is padded to .T05, and 120 keeps its three digits.
TEST_F(ViewSettings, ViewFileNameCarriesTheTypeInTwoDigits)
{
    struct Case {
        uint8_t type;
        const char* ext;
    };
    for (const Case c : {Case{'E', ".T69"}, Case{5, ".T05"}, Case{0, ".T00"}, Case{120, ".T120"}}) {
        TFController v;
        v.Id.Type = c.type;
        EXPECT_EQ(ViewFileName(v, "Теплица 1"), ExeDir() + "Виды/Теплица 1" + c.ext);
    }
}

// A record takes 88 bytes: the name's length and up to 22 characters from 0, four-byte values from
// 24 with Visible as a single byte at 28, and the text's length and up to 30 characters from 56.
// The gaps must be zero.
TEST_F(ViewSettings, ViewRecordBytesAndRoundTrip)
{
    TViewRecord r;
    r.Name = "L27";
    r.Color = 0x00FFFF;
    r.Visible = 1;
    r.Tag = 200007 + kOpaqueTagMark;
    r.Top = -5;
    r.Left = 300;
    r.Height = 9;
    // The Width field carries font style flags here. Bold and strikeout together make 9, the
    // number expected at offset 48.
    r.Width = kStyleBold | kStyleStrikeOut;
    r.FontColor = 0x123456;
    r.Text = "Arial";
    const auto b = EncodeViewRecord(r);
    const Bytes bytes(reinterpret_cast<const char*>(b.data()), kViewRecordSize);
    EXPECT_EQ(bytes.left(4), Bytes("\x03L27"));
    EXPECT_EQ(bytes.mid(4, 20), Bytes(20, '\0'));
    EXPECT_EQ(Le32(bytes, 24), 0x00FFFFu);
    EXPECT_EQ(At(bytes, 28), 1);
    EXPECT_EQ(bytes.mid(29, 3), Bytes(3, '\0'));
    EXPECT_EQ(Le32(bytes, 32), uint32_t(200007 + 100000000));
    // The negative position is stored in two's complement and needs the signed cast to read as -5.
    EXPECT_EQ(int32_t(Le32(bytes, 36)), -5);
    EXPECT_EQ(Le32(bytes, 40), 300u);
    EXPECT_EQ(Le32(bytes, 44), 9u);
    EXPECT_EQ(Le32(bytes, 48), 9u);
    EXPECT_EQ(Le32(bytes, 52), 0x123456u);
    EXPECT_EQ(bytes.mid(56, 6), Bytes("\x05" "Arial"));
    EXPECT_EQ(At(bytes, 87), 0);
    EXPECT_EQ(DecodeViewRecord(b), r);

    // Texts longer than their fields are cut; damaged length bytes clamped.
    r.Name = QString(40, u'Щ');
    r.Text = QString(40, u'ж');
    auto cut = EncodeViewRecord(r);
    EXPECT_EQ(DecodeViewRecord(cut).Name, QString(22, u'Щ'));
    EXPECT_EQ(DecodeViewRecord(cut).Text, QString(30, u'ж'));
    // 255 is more than either field can hold, so the decoder must fall back to 22 and 30
    // characters.
    cut[0] = 255;
    cut[56] = 255;
    EXPECT_EQ(DecodeViewRecord(cut).Name.size(), 22);
    EXPECT_EQ(DecodeViewRecord(cut).Text.size(), 30);
}

// A view file is nothing but records one after another, with no header or count, so three of them
// make 264 bytes and the reader gets their number from the file size.
TEST_F(ViewSettings, ViewFileRoundTripAndDamage)
{
    std::vector<TViewRecord> records(3);
    records[0].Top = 10;
    records[0].Left = 20;
    records[0].Height = 400;
    records[0].Width = 600;
    records[0].Tag = 35;
    records[0].FontColor = 7;
    records[1].Name = "PSost";
    records[1].Visible = 1;
    records[1].Text = "Ждем данных";
    records[2].Name = "TBHoum";
    records[2].Tag = 100001;
    const QString file = ExeDir() + "Виды/Теплица 1.T69";
    ASSERT_TRUE(WriteViewFile(file, records));
    EXPECT_EQ(ReadAll(file).size(), 3 * kViewRecordSize);
    const auto back = ReadViewFile(file);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, records);

    // A file cut inside a record is refused whole and left as it is.
    Bytes bytes = ReadAll(file);
    // The cuts fall just inside the first record, one byte short of its end, one byte into the
    // second, and one byte short of the whole. At 89 a complete record is there, yet nothing is
    // returned.
    for (int cut : {1, 87, 89, 3 * 88 - 1}) {
        WriteAll(file, bytes.left(cut));
        QString why;
        EXPECT_FALSE(ReadViewFile(file, &why)) << cut;
        EXPECT_TRUE(why.contains(file));
        EXPECT_EQ(ReadAll(file).size(), cut);
    }
    // Zero bytes are a whole number of records, so an empty file reads as an empty list, while a
    // file that does not exist is a failure.
    WriteAll(file, {});
    ASSERT_TRUE(ReadViewFile(file));
    EXPECT_TRUE(ReadViewFile(file)->empty());
    EXPECT_FALSE(ReadViewFile(Path("нет.T69")));
}

// ---- Translation ----

class TableTranslation : public FolderTest {
protected:
    // The language is set before LngFileName is asked for the dictionary's path. The last two
    // dictionary entries turn translated names into WRONG, so a table translated twice cannot go
    // unnoticed.
    void Start()
    {
        WriteAll(Path("Vizirad.ini"), "[Servis]\r\nLanguage=1\r\n");
        ASSERT_EQ(InitLanguage("Vizirad.ini"), 1);
        WriteAll(LngFileName(), ToCp1251(QStringLiteral(
                                    "[Translate]\r\nLanguages=English\r\n[Messages]\r\n"
                                    "Температура воздуха=Air temperature\r\n"
                                    "Влажность=Humidity\r\n"
                                    "Зона 1=Zone 1\r\n"
                                    "Нет задания=No task\r\n"
                                    "Уставка=Setpoint\r\n"
                                    "Вт=W\r\n"
                                    "Air temperature=WRONG\r\n"
                                    "Setpoint=WRONG\r\n")));
    }
};

// A caret at the end of a table's first name or text marks the whole table as translated. Later
// rows get no mark, and units and column names are translated as well.
TEST_F(TableTranslation, TranslatesOnceAndMarksTheTable)
{
    Start();
    SampleView v;
    v.Setup({.Type = 'E'});
    TranslateTables(v);
    const TBlock& state = *v.Blocks[0];
    EXPECT_EQ(state.ParamDef(1)->Name, "Air temperature^");
    EXPECT_EQ(state.ParamDef(2)->Name, "Humidity");
    EXPECT_EQ(state.ParamDef(4)->Unit, "W");
    EXPECT_EQ(state.ColDef(1)->Name, "Zone 1");
    EXPECT_EQ(state.AnalyzerDef(1)->Text, "No task^");
    EXPECT_EQ(v.Blocks[1]->ParamDef(1)->Name, "Setpoint^");
    // Translatable not set: left alone.
    EXPECT_EQ(v.Blocks[2]->ParamDef(1)->Name, "Окно");

    // Again, and for a second view sharing the tables: nothing changes.
    TranslateTables(v);
    // The second view uses the same definition rows, so without the mark its translation would run
    // over names that are already English.
    SampleView other;
    other.Setup({.Type = 'E'});
    TranslateTables(other);
    EXPECT_EQ(state.ParamDef(1)->Name, "Air temperature^");
    EXPECT_EQ(other.Blocks[0]->ParamDef(1)->Name, "Air temperature^");
    EXPECT_EQ(state.AnalyzerDef(1)->Text, "No task^");
    EXPECT_EQ(v.Blocks[1]->ParamDef(1)->Name, "Setpoint^");
}

// The mark on the first row holds back the whole table: the second name stays Russian although the
// dictionary has an entry for it.
TEST_F(TableTranslation, MarkedAndNativeTablesStayAsTheyAre)
{
    static const ParamSeed marked[] = {{.Name = "Система^", .Format = 20}, {.Name = "Влажность"}};
    static const ParamSeed full[] = {{.Name = "Температура воздуха"}};
    SampleView v;
    v.Setup({.Type = 'E'});
    v.Blocks[0]->UseParams(SharedParams(marked));
    v.Blocks[0]->ParamDefCount = 2;
    TranslateTables(v); // native language: nothing at all
    EXPECT_EQ(v.Blocks[1]->ParamDef(1)->Name, "Уставка");

    Start();
    TranslateTables(v);
    EXPECT_EQ(v.Blocks[0]->ParamDef(1)->Name, "Система^");
    EXPECT_EQ(v.Blocks[0]->ParamDef(2)->Name, "Влажность");

    // A first name that fills its field still gets its mark.
    std::vector<TParamDef>& rows = SharedParams(full);
    // The name already has the greatest length allowed, so the caret has to take the place of the
    // last character instead of being added. The rows are shared, so the change is visible through
    // this reference.
    rows[0].Name = QString(kParamNameMax, u'ж');
    v.Blocks[1]->UseParams(rows);
    v.Blocks[1]->ParamDefCount = 1;
    TranslateTables(v);
    EXPECT_EQ(rows[0].Name.size(), kParamNameMax);
    EXPECT_TRUE(rows[0].Name.endsWith(u'^'));
    const QString once = rows[0].Name;
    // A second run leaves the name alone, which shows that the mark is recognised in a full field
    // too.
    TranslateTables(v);
    EXPECT_EQ(rows[0].Name, once);
}

// ---- Cell editor ----

class CellEditorPlanTest : public FolderTest {};

// Formats 29 and 20 offer a list of messages from Min to Max, format 24 a colour, and format 23 a
// strategy list when Min is -1. The other rows get the plain editor.
TEST_F(CellEditorPlanTest, ChoosesTheEditorByValueType)
{
    static const ParamSeed rows[] = {
        {.Name = "Флаги", .Format = 29, .Min = 3, .Max = 4},
        {.Name = "Режим", .Format = 20, .Min = 667, .Max = 700},
        {.Name = "Цвет", .Format = 24, .Index = 2},
        {.Name = "Стратегия", .Format = 23, .Min = -1},
        {.Name = "Текст", .Format = 23, .Min = 0, .Max = 20},
        {.Name = "Число", .Format = 9},
    };
    SampleView v;
    v.Setup({.Type = 'E'});
    TBlock& b = *v.Blocks[1];
    b.UseParams(SharedParams(rows));
    // Both counts are set to the six rows, which makes parameter 7 the first one outside the
    // block.
    b.ParamCount = b.ParamDefCount = 6;

    CellEditorPlan p = PlanCellEditor(b, 1, 1, v.Audit);
    EXPECT_EQ(p.Kind, CellEditor::List);
    // Message numbers are one less than the limits in the row: Min 3 and Max 4 give messages 2 and
    // 3.
    EXPECT_EQ(p.Items, QStringList({Msg(2), Msg(3)}));

    p = PlanCellEditor(b, 1, 2, v.Audit); // entries beyond the table are left out
    EXPECT_EQ(p.Items, QStringList({Msg(666), Msg(667)}));

    EXPECT_EQ(PlanCellEditor(b, 1, 3, v.Audit).Kind, CellEditor::Colour);

    WriteAll(Path("Strategy.xml"), ToCp1251(u"<Climate_Strategy><Весна/><Лето/></Climate_Strategy>"));
    // The reset makes the plan read the file just written. The current folder is switched for the
    // call so that the file is found there, and restored straight after it.
    ResetStrategyFile();
    const QString current = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(home.path()));
    p = PlanCellEditor(b, 1, 4, v.Audit);
    QDir::setCurrent(current);
    EXPECT_EQ(p.Kind, CellEditor::List);
    EXPECT_TRUE(p.StrategyList);
    EXPECT_EQ(p.Items, QStringList({"Весна", "Лето"}));
    ResetStrategyFile();

    EXPECT_EQ(PlanCellEditor(b, 1, 5, v.Audit).Kind, CellEditor::Plain);
    EXPECT_EQ(PlanCellEditor(b, 1, 6, v.Audit).Kind, CellEditor::Plain);
    EXPECT_EQ(PlanCellEditor(b, 1, 7, v.Audit).Kind, CellEditor::Plain); // no such cell

    // In the audit block the column is the rule number, so column 5 plans the editor for rule 5.
    // Column 0 is no rule, and without an audit block to compare with the cell counts as an
    // ordinary one.
    for (int param : {2, 3}) {
        p = PlanCellEditor(*v.Audit, 5, param, v.Audit);
        EXPECT_EQ(p.Kind, CellEditor::Rule);
        EXPECT_EQ(p.Rule, 5);
    }
    EXPECT_EQ(PlanCellEditor(*v.Audit, 0, 3, v.Audit).Kind, CellEditor::Plain);
    EXPECT_EQ(PlanCellEditor(*v.Audit, 5, 2, nullptr).Kind, CellEditor::Plain);
}

// A rule takes 2000 bytes, and its condition fills the last 1600 of them, from 400 on. Rule 2
// therefore has its condition at 2000 + 400 = 2400 and rule 3 begins at 4000.
TEST_F(CellEditorPlanTest, RuleConditionStaysInsideItsField)
{
    SampleView v;
    v.Setup({.Type = 'E'});
    TBlock& audit = *v.Audit;
    const auto image = audit.Image();
    // Filling with a value other than zero proves that the closing zero is really written and
    // shows any byte changed outside the field.
    std::fill(image.begin(), image.end(), uint8_t(0xEE));

    ASSERT_TRUE(StoreRuleCondition(audit, 2, "T1>20"));
    // The explicit size of 6 takes the closing zero into the comparison.
    EXPECT_EQ(Bytes(reinterpret_cast<const char*>(image.data()) + 2400, 6), Bytes("T1>20\0", 6));

    // 1599 bytes and the zero fill the field to the end of rule 20's record.
    const QString longest(1599, u'ы');
    ASSERT_TRUE(StoreRuleCondition(audit, 20, longest));
    EXPECT_EQ(image[39999], 0);

    image[4000] = 0xEE;
    QString why;
    // 1600 bytes and the zero are one more than the field holds, and the zero would land on byte
    // 4000, the first of rule 3. The text is refused whole instead of being cut.
    EXPECT_FALSE(StoreRuleCondition(audit, 2, longest + "x", &why));
    EXPECT_FALSE(why.isEmpty());
    EXPECT_EQ(image[2400], uint8_t('T')) << "a refused text changes nothing";
    EXPECT_EQ(image[4000], 0xEE) << "rule 3 is untouched";

    // Rules count from 1, and rule 20 ends at byte 39999, so 0 and 21 both have no record.
    EXPECT_FALSE(StoreRuleCondition(audit, 0, "x"));
    EXPECT_FALSE(StoreRuleCondition(audit, 21, "x")); // beyond the image
}

} // namespace
} // namespace vz::testing
