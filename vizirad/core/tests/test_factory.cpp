// The controller factory: the type table, views made with their identity,
// name and description mode, family registrations, the generic view, and
// opening controllers from settings, description, archive and text files.
#include "vizirad/core/factory.h"
#include "vizirad/core/generic_view.h"
#include "vizirad/core/helpers.h"
#include "vizirad/core/tests/test_factory_support.h"
#include "vizirad/core/view_base.h"
#include "vizirad/core/view_settings.h"
#include "platform/grid/grid_model.h"
#include "platform/paths/paths.h"

#include <QFileInfo>

#include <set>

namespace vz::testing {
namespace {

// Fixture for the factory tests. The registry of view classes and the context outlive a single
// test, so the registry is emptied both before and after the body: a registration left by one test
// would otherwise decide which view the next one gets.
class Factory : public FolderTest {
protected:
    void SetUp() override
    {
        // The base goes first here and last in TearDown, so the services and the test folder exist
        // for as long as this fixture's own steps run.
        FolderTest::SetUp();
        services.loadDescriptions = false;
        ResetViewClasses();
        // Becomes part of the name of the weather view that opens without a file: MissingFiles
        // expects "Метео Пульт".
        Ctx().ViziradName = "Пульт";
    }
    void TearDown() override
    {
        ResetViewClasses();
        FolderTest::TearDown();
    }

    // Gives the class name a generic view stands for. The cast yields null for a null pointer as
    // well as for a view of another kind, so both come back as an empty string and fail the
    // comparison instead of crashing.
    static QString ClassOf(const TFPicCtr* view)
    {
        const auto* g = dynamic_cast<const TFGenericView*>(view);
        return g ? QString::fromLatin1(ViewClassName(g->Class())) : QString();
    }
};

// Pins the mapping from identity bytes to view class, mostly at both ends of a range, so that a
// boundary moved by one shows up.
TEST_F(Factory, TypeTable)
{
    struct Case {
        uint8_t type;
        uint8_t id1;
        uint8_t id2;
        ViewClass cls;
    };
    // Id1 matters for some types: 60 has no view with Id1 0 but is TFClimat714 with Id1 8, while
    // 69 stays TFClimat863 either way. A Type of 0 falls back to Id2, so {0, 0, 70} gives the same
    // class as type 70. None and NoneSilent both mean no view; they differ in whether the user is
    // warned, which TypesWithoutClass checks.
    const Case cases[] = {
        {0, 0, 0, ViewClass::None},
        {5, 0, 0, ViewClass::None},
        {9, 0, 0, ViewClass::None},
        {10, 0, 0, ViewClass::TFTxtCtr},
        {11, 0, 0, ViewClass::TFTxtCtr},
        {19, 0, 0, ViewClass::TFTxtCtr},
        {20, 0, 0, ViewClass::TFMixer714},
        {24, 0, 0, ViewClass::TFMixer714},
        {25, 0, 0, ViewClass::TFMixer852},
        {29, 0, 0, ViewClass::TFMixer852},
        {30, 0, 0, ViewClass::TFWater},
        {39, 0, 0, ViewClass::TFWater},
        {40, 0, 0, ViewClass::TFMixer09},
        {59, 0, 0, ViewClass::TFMixer09},
        {60, 0, 0, ViewClass::NoneSilent},
        {60, 8, 0, ViewClass::TFClimat714},
        {61, 0, 0, ViewClass::TFBoilerIPC},
        {61, 8, 0, ViewClass::TFClimat714},
        {63, 0, 0, ViewClass::NoneSilent},
        {63, 0xF8, 0, ViewClass::TFClimat714},
        {65, 0, 0, ViewClass::TFClimat37},
        {65, 8, 0, ViewClass::TFClimat714},
        {67, 0, 0, ViewClass::TFClimat714},
        {69, 0, 0, ViewClass::TFClimat863},
        {69, 8, 0, ViewClass::TFClimat863},
        {70, 0, 0, ViewClass::TFClimat857},
        {0, 0, 70, ViewClass::TFClimat857},
        {71, 0, 0, ViewClass::TFClimat852U},
        {72, 0, 0, ViewClass::TFClimat852S},
        {73, 0, 0, ViewClass::TFSalat},
        {79, 0, 0, ViewClass::TFSalat},
        {80, 0, 0, ViewClass::NoneSilent},
        {81, 0, 0, ViewClass::TFServerK},
        {82, 0, 0, ViewClass::TFMeteo},
        {89, 0, 0, ViewClass::NoneSilent},
        {90, 0, 0, ViewClass::TFBoiler},
        {91, 0, 0, ViewClass::TFDrain736},
        {92, 0, 0, ViewClass::TForm276},
        {93, 0, 0, ViewClass::TFBoiler},
        {94, 0, 0, ViewClass::TFDesinf},
        {95, 0, 0, ViewClass::TFDisinfDig},
        {96, 0, 0, ViewClass::TFBoiler},
        {97, 0, 0, ViewClass::TFUVDisinf},
        {98, 0, 0, ViewClass::TFBoiler},
        {99, 0, 0, ViewClass::TFBoiler},
        {100, 0, 0, ViewClass::NoneSilent},
        {102, 0, 0, ViewClass::TFSupplay852},
        {109, 0, 0, ViewClass::NoneSilent},
        {110, 0, 0, ViewClass::None},
        {119, 0, 0, ViewClass::None},
        {120, 0, 0, ViewClass::TFMeridane},
        {129, 0, 0, ViewClass::TFMeridane},
        {130, 0, 0, ViewClass::None},
        {255, 0, 0, ViewClass::None},
    };
    for (const Case& c : cases) {
        const TControllerId id{.Id1 = c.id1, .Id2 = c.id2, .Type = c.type};
        // The casts to int are for the message: a uint8_t would be streamed as a character.
        EXPECT_EQ(ViewClassFor(id), c.cls) << int(c.type) << " Id1 " << int(c.id1) << " Id2 " << int(c.id2);
    }
    // Every class but TFDrain852 is reachable from some type.
    std::set<ViewClass> reached;
    // The counter is an int because a uint8_t would wrap from 255 to 0 and the loop would not end.
    // Id1 values 0 and 8 are enough to take both sides of the rows that depend on it.
    for (int t = 0; t < 256; ++t)
        for (int id1 : {0, 8}) {
            reached.insert(ViewClassFor({.Id1 = uint8_t(id1), .Type = uint8_t(t)}));
        }
    EXPECT_EQ(reached.count(ViewClass::TFDrain852), 0u);
    // Counts on TFDrain852 being the last enumerator and on the values running from 0 without
    // gaps: its number then equals the count of the classes before it, with None and NoneSilent
    // among them. A reachable class added after it makes this fail, an unreachable one goes
    // unnoticed.
    EXPECT_EQ(reached.size(), size_t(int(ViewClass::TFDrain852)));
}

TEST_F(Factory, TypesWithoutClass)
{
    // Type 5 is a None row of the table: no view, and one warning that names the type. The
    // warnings are not cleared in this test, so the later checks count on from here.
    EXPECT_FALSE(CreateView({.Type = 5}, "x", false));
    ASSERT_EQ(services.warnings.size(), 1);
    EXPECT_EQ(services.warnings[0], "Программа не поддерживает контроллер типа 5");

    // The message names byte 4 even when the type came from byte 1.
    EXPECT_FALSE(CreateView({.Id2 = 5, .Type = 0}, "x", false));
    EXPECT_EQ(services.warnings[1], "Программа не поддерживает контроллер типа 0");

    // These are NoneSilent rows as long as Id1 is 0; type 63 with Id1 8 would give a view.
    for (uint8_t t : {63, 80, 100})
        EXPECT_FALSE(CreateView({.Type = t}, "x", false)) << int(t);
    EXPECT_EQ(services.warnings.size(), 2) << "the silent rows say nothing";
}

TEST_F(Factory, CreatedViewCarriesIdentityNameAndMode)
{
    // The seven bytes all differ, so a byte dropped or swapped on the way into the view breaks the
    // comparison of Id below. Type 120 selects TFMeridane.
    const TControllerId id{.Id1 = 1, .Id2 = 2, .Id3 = 3, .Model = 4, .Type = 120, .Extra5 = 6, .Extra6 = 7};
    auto view = CreateView(id, "Весы", false);
    ASSERT_TRUE(view);
    EXPECT_EQ(ClassOf(view.get()), "TFMeridane");
    EXPECT_EQ(view->objectName(), "TFMeridane");
    EXPECT_EQ(view->Id, id);
    EXPECT_EQ(view->CtrName, "Весы");
    EXPECT_EQ(view->XmlDescription, 0);
    EXPECT_EQ(view->TypeName, "Meridane");
    ASSERT_GE(view->BlockCount, 1);
    EXPECT_EQ(view->Blocks[0]->DataSize, kGenericStateSize);
    // The returned smart pointer is the owner. A Qt parent would delete the view as well, so there
    // must be none at this point.
    EXPECT_EQ(view->parent(), nullptr);
    EXPECT_EQ(Journal().value(0), "Создается контроллер");

    struct Case {
        const char* name;
        const char* ctrName;
    };
    // An empty name and exactly "Новый" are replaced by "Type " and the type number; 'E' is 69,
    // hence "Type 69". "Новый 2" is kept, so the whole name is compared, not its beginning.
    for (const Case c : {Case{"", "Type 69"}, Case{"Новый", "Type 69"}, Case{"Новый 2", "Новый 2"}}) {
        // The last argument sets the description mode: true gives XmlDescription 1 here, false
        // gave 0 above.
        auto v = CreateView({.Type = 'E'}, QString::fromUtf8(c.name), true);
        ASSERT_TRUE(v);
        EXPECT_EQ(v->CtrName, QString::fromUtf8(c.ctrName));
        EXPECT_EQ(v->XmlDescription, 1);
    }
}

TEST_F(Factory, RegisteredClassesAreMadeOncePerCall)
{
    int made = 0;
    // The lambda holds a reference to the local counter, so it must not be called once the test
    // has returned. Registering nullptr further down takes it out again, and TearDown empties the
    // registry even if the test stops early.
    RegisterViewClass(ViewClass::TFClimat863, [&made] {
        ++made;
        return std::make_unique<TFGenericView>(ViewClass::TFClimat863);
    });
    // Type 69 maps to TFClimat863 whatever Id1 is, so the registered maker runs, and just once.
    auto v = CreateView({.Id1 = 8, .Type = 69}, "Климат", false);
    ASSERT_TRUE(v);
    EXPECT_EQ(made, 1);
    EXPECT_EQ(ClassOf(v.get()), "TFClimat863");

    // Type 67 maps to TFClimat714, which has no registration: the generic view is built and the
    // counter stays at 1.
    v = CreateView({.Type = 67}, "Климат", false);
    EXPECT_EQ(made, 1);
    EXPECT_EQ(ClassOf(v.get()), "TFClimat714");

    RegisterViewClass(ViewClass::TFClimat863, nullptr);
    v = CreateView({.Type = 69}, "Климат", false);
    EXPECT_EQ(made, 1) << "unregistered: the generic view again";
    ASSERT_TRUE(v);
}

TEST_F(Factory, GenericViewShowsItsStateBlock)
{
    // 'R' is 82, the TFMeteo row. Making this view also raises the MeteoViewOpen flag in the
    // context.
    auto v = CreateView({.Type = 'R'}, "Метео", false);
    ASSERT_TRUE(v);
    EXPECT_TRUE(Ctx().MeteoViewOpen);
    auto* g = dynamic_cast<TFGenericView*>(v.get());
    ASSERT_TRUE(g);
    TBlock& state = *g->Blocks[0];
    EXPECT_EQ(state.ReadLen, kGenericStateSize);
    // A live view's poll goes to the controller.
    g->NetNumber = 5;
    // Drops whatever creating the view recorded, so that request 0 below is the poll made here.
    services.Clear();
    EXPECT_TRUE(state.ReadFromController(nullptr));
    ASSERT_EQ(services.requests.size(), 1u);
    EXPECT_EQ(services.requests[0].block, &state);
    EXPECT_EQ(services.requests[0].cmd, kCmdRead);
    // No reply arrives in the test, so the byte is put into the block's image by hand and the
    // block is marked valid, as the grid shows values for a valid block.
    state.Image()[3] = 42;
    state.SetValid(true);
    g->RefreshView();
    EXPECT_EQ(g->Grid->ColCount(), 2);
    // One row more than there are bytes, for the heading. Rows count from 1, so byte n stands in
    // row n + 2: byte 3 is in row 5, with its name in column 1 and its value in column 2.
    EXPECT_EQ(g->Grid->RowCount(), kGenericStateSize + 1);
    EXPECT_EQ(g->Grid->Text(1, 5), "Байт 3");
    EXPECT_EQ(g->Grid->Text(2, 5), "42");
    // Without validity the row stays but its value gives way to "н.д.", so a stale 42 is not shown
    // as current.
    state.SetValid(false);
    g->RefreshView();
    EXPECT_EQ(g->Grid->Text(2, 5), "н.д.");
}

TEST_F(Factory, ControllerNameOfArchiveFiles)
{
    struct Case {
        const char* file;
        const char* name; // nullptr: none
    };
    // The expected names drop the folder, the last " за " with what follows it, and the word
    // before it. "Ворота за домом Настр за 2025год" shows why the last one counts: cutting at the
    // first would leave "Ворота". A file name with nothing before "Настр" gives an empty name,
    // which differs from no name at all, the result when " за " with its spaces is missing.
    const Case cases[] = {
        {"Теплица 1 Настр за 2025год.dcf", "Теплица 1"},
        {"/data/Данные/Теплица 1 Сост за 13-12-25.dcf", "Теплица 1"},
        {"Ворота за домом Настр за 2025год.dcf", "Ворота за домом"},
        {"Настр за 2025год.dcf", ""},
        {"Теплица 1 Аудит.dcf", nullptr},
        {"Теплица 1 Настрза2025год.dcf", nullptr},
    };
    for (const Case& c : cases) {
        const auto got = ControllerNameFromArchive(QString::fromUtf8(c.file));
        // Tests the pointer, not the text: the row with "" expects a result that is empty. The
        // ASSERT must come before the optional is dereferenced.
        if (c.name) {
            ASSERT_TRUE(got) << c.file;
            EXPECT_EQ(*got, QString::fromUtf8(c.name)) << c.file;
        } else {
            EXPECT_FALSE(got) << c.file;
        }
    }
}

TEST_F(Factory, DefaultChartLines)
{
    struct Case {
        int params;
        int lines;
    };
    // Row 0 gets no line, so the count is one less than the rows, capped at 16: 5 rows give 4
    // lines, 17 give 16, and 64 still give 16. With 1 row or none there is nothing to draw.
    for (const Case c : {Case{64, 16}, Case{17, 16}, Case{5, 4}, Case{2, 1}, Case{1, 0}, Case{0, 0}}) {
        SCOPED_TRACE(c.params);
        TFController v;
        v.CreateBlock<SampleBlock>([&](TBlock& b) {
            b.ParamCount = uint16_t(c.params);
            b.DataSize = 2;
        });
        InitChartLines(v);
        for (int i = 0; i < kChartLineCount; ++i) {
            const TChartLine& l = v.ChartLines[size_t(i)];
            if (i < c.lines) {
                EXPECT_EQ(l.ViewNo, 0);
                EXPECT_EQ(l.Column, 1);
                // Line i follows row i + 1, which is how row 0 is skipped.
                EXPECT_EQ(l.Param, i + 1);
                EXPECT_EQ(l.Visible, 1);
                EXPECT_EQ(l.Width, 2);
                EXPECT_EQ(l.Style, 1);
            } else {
                // A Column of 0 marks a line that is not in use.
                EXPECT_EQ(l.Column, 0) << i;
            }
        }
    }
}

// ---- Opening files ----

TEST_F(Factory, OpensSettingsFilesUpTo500Bytes)
{
    TFController saved;
    saved.Id = {.Id1 = 8, .Model = 3, .Type = 'E'};
    saved.PollPeriod = 25;
    saved.NetNumber = 9;
    saved.GanttMode = 1;
    const QByteArray bytes = CtrSettingsBytes(saved);
    // 500 is the largest size still read as binary settings; the 501-byte file below takes the
    // other path.
    for (int size : {477, 500}) {
        SCOPED_TRACE(size);
        const QString file = Path(QStringLiteral("Теплица %1.ctr").arg(size));
        // Zero padding brings the same settings to the wanted size, so the outcome can depend on
        // length alone.
        WriteAll(file, bytes + QByteArray(size - bytes.size(), '\0'));
        auto v = OpenControllerFile(file, "/mnt/копия/");
        ASSERT_TRUE(v);
        EXPECT_EQ(ClassOf(v.get()), "TFClimat863");
        // The name comes from the file name: the saved controller was given none.
        EXPECT_EQ(v->CtrName, QStringLiteral("Теплица %1").arg(size));
        EXPECT_EQ(v->Id, saved.Id);
        EXPECT_EQ(v->DataDir, "/mnt/копия/");
        EXPECT_EQ(v->PollPeriod, 25);
        EXPECT_EQ(v->NetNumber, 9);
        EXPECT_EQ(v->GanttMode, 1);
        EXPECT_EQ(v->ViewDate, kNow);
        EXPECT_EQ(v->ChartLines[0].Column, 0) << "settings read: no default lines";
    }
    // 501 bytes is a description; these bytes are none.
    const QString big = Path("Большой.ctr");
    WriteAll(big, bytes + QByteArray(501 - bytes.size(), '\0'));
    EXPECT_FALSE(OpenControllerFile(big, QString()));
    EXPECT_EQ(services.warnings.value(0), "Контроллер " + big + " не удается создать");
    EXPECT_TRUE(Journal().filter(big).size() == 1) << Journal().join("\n").toStdString();

    // A settings file too short for an identity.
    const QString tiny = Path("Кроха.ctr");
    WriteAll(tiny, "\x45\x00");
    // The warnings have not been cleared since the 501-byte file, so this one is at index 1.
    EXPECT_FALSE(OpenControllerFile(tiny, QString()));
    EXPECT_EQ(services.warnings.value(1), "Контроллер " + tiny + " не удается создать");
}

// Settings cut short build no view, not even of the kind their identity
// bytes name: the file is set aside with a red line, the controller's
// archives stay as they are.
TEST_F(Factory, SettingsThatFailToReadBuildNoView)
{
    // An identity in file order: Id1, Id2, Id3, Model, Type and the two extra bytes. The archive
    // says type 'E' while the settings below say 'G', and its file name belongs to the same
    // controller, "Теплица 3".
    const uint8_t header[] = {8, 0, 0, 2, 'E', 0x20, 0x00};
    const QString archive = Path("Теплица 3 Настр за 2025год.dcf");
    const QByteArray archived = QByteArray(reinterpret_cast<const char*>(header), 7) + QByteArray(40, '\1');
    WriteAll(archive, archived);
    TFController other;
    other.Id.Type = 'G';
    // One length well short and one missing a single byte, to show that nothing less than
    // kCtrReadSize is accepted.
    for (const int size : {200, kCtrReadSize - 1}) {
        SCOPED_TRACE(size);
        const QString file = Path("Теплица 3.ctr");
        const QByteArray cut = CtrSettingsBytes(other).left(size);
        WriteAll(file, cut);
        services.Clear();
        EXPECT_FALSE(OpenControllerFile(file, QString()));
        EXPECT_FALSE(QFile::exists(file));
        // Both passes use the same file name, so the second finds the ".bad" file of the first and
        // has to replace it with its own bytes.
        EXPECT_EQ(ReadAll(file + ".bad"), cut);
        EXPECT_EQ(services.warnings.size(), 1);
        ASSERT_EQ(services.events.size(), 1u);
        EXPECT_EQ(services.events[0].reserved, 255);
        EXPECT_TRUE(services.events[0].text.contains(file + ".bad")) << services.events[0].text.toStdString();
        EXPECT_EQ(ReadAll(archive), archived);
        EXPECT_EQ(services.archiveLoads.size(), 0u);
    }
    // The whole file opens its view.
    WriteAll(Path("Теплица 3.ctr"), CtrSettingsBytes(other));
    EXPECT_TRUE(OpenControllerFile(Path("Теплица 3.ctr"), QString()));
}

TEST_F(Factory, OpensAnXmlDescriptionWithItsCompanion)
{
    SampleView built;
    built.CtrName = "Образец";
    built.Setup({.Id1 = 2, .Model = 1, .Type = 'E'});
    built.PollPeriod = 12;
    built.XmlDescription = 1;
    QString file;
    // The call fills in file with the path it wrote, which the rest of the test opens.
    ASSERT_TRUE(SaveControllerSettings(built, built.Audit, file));
    // Guards the setup: the file has to be over the 500-byte limit for settings, so that size
    // alone marks it as a description.
    ASSERT_GT(QFileInfo(file).size(), 500);

    services.Clear();
    auto v = OpenControllerFile(file, QString());
    ASSERT_TRUE(v);
    EXPECT_EQ(v->XmlDescription, 1);
    EXPECT_EQ(v->CtrName, "Образец");
    EXPECT_EQ(v->Id.Type, 'E');
    EXPECT_EQ(v->Id.Id1, 2);
    EXPECT_EQ(v->PollPeriod, 12) << "read from the companion file";
    // The sample's entry 0 is named as the generic state block but reads
    // less than it: refused, the generic rows stay.
    EXPECT_FALSE(v->Blocks[0]->Params.owned());
    EXPECT_EQ(services.xmlLoads.size(), 1u);
    EXPECT_EQ(Journal().filter("не принято").size(), 1);

    // The description is not kept for later views.
    EXPECT_FALSE(KeptDescription());

    // A description smaller than a settings file is still a description.
    const QString small = Path("Малый.ctr");
    WriteAll(small, "<?xml version=\"1.0\"?><Ctr Type=\"82\" Model=\"0\"><Blocks/></Ctr>");
    // Under the limit the content decides: this short file is XML, so it is not taken for cut
    // settings. Its type 82 gives TFMeteo.
    ASSERT_LT(QFileInfo(small).size(), 500);
    v = OpenControllerFile(small, QString());
    ASSERT_TRUE(v);
    EXPECT_EQ(v->XmlDescription, 1);
    EXPECT_EQ(ClassOf(v.get()), "TFMeteo");

    // A description that does not parse: a journal line and the warning.
    const QString bad = Path("Сломан.ctr");
    // 600 bytes put the file on the description path by size, where the parser then rejects it.
    WriteAll(bad, QByteArray(600, '<'));
    services.Clear();
    EXPECT_FALSE(OpenControllerFile(bad, QString()));
    EXPECT_EQ(services.warnings.size(), 1);
    EXPECT_EQ(Journal().filter(bad).size(), 1);
}

TEST_F(Factory, DescriptionEntriesReachTheBlocksOfTheView)
{
    // A family view registered for "E", made from a description that edits
    // its state block and refuses its settings block.
    RegisterViewClass(ViewClass::TFClimat863, [] {
        struct View : TFGenericView {
            View() : TFGenericView(ViewClass::TFClimat863) {}
            void Setup(const TControllerId& id) override
            {
                // Goes straight to TFPicCtr, past the generic view's own class, so the two blocks
                // made here are Blocks[0] and Blocks[1], the indexes the checks below rely on.
                TFPicCtr::Setup(id);
                CreateBlock<SampleBlock>([](TBlock& b) {
                    b.ParamCount = 4;
                    b.ColCount = 2;
                    b.DataSize = 16;
                    b.ShortName = "Сост";
                    // The rows start as a shared table. Params.owned() tells whether a description
                    // has since given the block rows of its own, and the test uses that to see a
                    // refusal.
                    b.UseParams(SharedParams(kStateRows));
                    b.UseColumns(SharedColumns(kStateCols));
                });
                CreateBlock<SampleBlock>([](TBlock& b) {
                    b.ParamCount = 3;
                    b.ColCount = 3;
                    b.DataSize = 12;
                    b.WriteLen = 12;
                    b.ShortName = "Настр";
                    b.UseParams(SharedParams(kSettingRows));
                    b.UseColumns(SharedColumns(kSettingCol));
                    b.ColDefCount = 1;
                });
            }
        };
        return std::make_unique<View>();
    });
    SampleView model;
    model.CtrName = "Теплица 7";
    model.Setup({.Type = 'E'});
    QString xml = QString::fromUtf8(DescriptionBytes(model, nullptr));
    // Renames one row of the state block, an edit that must be accepted. If the text were not
    // found, replace would change nothing and the check of ParamDef(2) would fail.
    xml.replace("Влажность</Row>", "Влажность почвы</Row>");
    // The changed column index makes the settings entry one the view refuses; the state entry is
    // still applied, so one bad entry does not cost the whole description.
    xml.replace("<Col Index=\"4\"", "<Col Index=\"9\"");
    const QString file = Path("Теплица 7.ctr");
    WriteAll(file, xml.toUtf8());

    auto v = OpenControllerFile(file, QString());
    ASSERT_TRUE(v);
    EXPECT_EQ(v->CtrName, "Теплица 7");
    EXPECT_EQ(v->Blocks[0]->ParamDef(2)->Name, "Влажность почвы");
    // Still the shared rows: the refused entry left the block as the view's Setup made it.
    EXPECT_FALSE(v->Blocks[1]->Params.owned());
    const QStringList refused = Journal().filter("не принято");
    ASSERT_EQ(refused.size(), 1);
    EXPECT_TRUE(refused[0].contains(file));
}

TEST_F(Factory, OpensArchivesAndTextFiles)
{
    const uint8_t header[] = {8, 0, 0, 2, 'E', 0x20, 0x00};
    const QString archive = Path("Теплица 1 Настр за 2025год.dcf");
    WriteAll(archive, QByteArray(reinterpret_cast<const char*>(header), 7) + QByteArray(40, '\1'));
    // An archive has no settings, so the view is put together from two sources: the name from the
    // file name, the identity from the first seven bytes.
    auto v = OpenControllerFile(archive, home.path());
    ASSERT_TRUE(v);
    EXPECT_EQ(v->CtrName, "Теплица 1");
    EXPECT_EQ(v->Id, TControllerId::FromBytes(header));
    EXPECT_EQ(v->DataDir, home.path());
    EXPECT_EQ(v->ChartLines[0].Param, 1) << "no settings read: default lines";

    // A latest-record archive has no " за " in its name: nothing, silently.
    const QString latest = Path("Теплица 1 Аудит.dcf");
    // The identity bytes are present, so it is the file name alone that keeps this from opening.
    WriteAll(latest, QByteArray(reinterpret_cast<const char*>(header), 7));
    EXPECT_FALSE(OpenControllerFile(latest, QString()));
    EXPECT_TRUE(services.warnings.isEmpty());

    const QString text = Path("Сок.txt");
    WriteAll(text, "1;2;3\r\n");
    v = OpenControllerFile(text, QString());
    ASSERT_TRUE(v);
    EXPECT_EQ(ClassOf(v.get()), "TFTxtCtr");
    // A text file carries no identity; it is given type 11, one of the TFTxtCtr types, and takes
    // its name from the file.
    EXPECT_EQ(v->Id.Type, 11);
    EXPECT_EQ(v->CtrName, "Сок");
}

TEST_F(Factory, MissingFiles)
{
    // This file does not exist, yet a view is made: the name "Метео.ctr" stands for the weather
    // controller, type 82, and the program's name is added to its own. Having read no settings, it
    // gets the default chart lines.
    auto v = OpenControllerFile("Метео.ctr", QString());
    ASSERT_TRUE(v);
    EXPECT_EQ(ClassOf(v.get()), "TFMeteo");
    EXPECT_EQ(v->Id, (TControllerId{.Type = 82}));
    EXPECT_EQ(v->CtrName, "Метео Пульт");
    EXPECT_EQ(v->ChartLines[0].Param, 1);

    // Any other absent file gives no view and a warning with its full path.
    EXPECT_FALSE(OpenControllerFile(Path("Нет.ctr"), QString()));
    ASSERT_EQ(services.warnings.size(), 1);
    EXPECT_EQ(services.warnings[0], "Файл описания " + Path("Нет.ctr") + " не найден");

    // A relative name is looked up in the program folder.
    TFController saved;
    saved.Id.Type = 'G';
    // Written under its full path but opened below by its bare name. 'G' is 71, hence
    // TFClimat852U.
    WriteAll(Path("Сосед.ctr"), CtrSettingsBytes(saved));
    v = OpenControllerFile("Сосед.ctr", QString());
    ASSERT_TRUE(v);
    EXPECT_EQ(ClassOf(v.get()), "TFClimat852U");
}

} // namespace
} // namespace vz::testing
