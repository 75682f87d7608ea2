/*
 * Checks how a strategy record is written to XML and read back, both on an in-memory document and
 * through the file in the current directory. The layout supplies the row captions, which become
 * element names, and the parameter numbers that turn into correction sources. Loading merges into
 * the caller's record: parts the document lacks may keep their earlier values, and a value that
 * cannot be read leaves the whole record as it was. Saving works on the existing document, so it
 * updates elements in place and refuses when the file cannot be parsed.
 */
#include "vizirad/pcctl/pcctl_strategy_file.h"

#include "platform/text/cp1251.h"
#include "platform/text/format.h"
#include "vizirad/core/strategy_names.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace vz::pcctl {
namespace {

// Two rows of each kind are enough. A row's position here is its row number in the record, counted
// from 1; the number beside the caption is its parameter.
StrategyLayout TestLayout()
{
    StrategyLayout l;
    l.coefRows = {{QStringLiteral("Солнечная радиация"), 1},
                  {QStringLiteral("Температура наружная"), 4}};
    l.hotRows = {{QStringLiteral("Коррекция заданной температуры"), 28},
                 {QStringLiteral("Коррекция заданной влажности"), 39}};
    l.paramName = [](int p) { return QStringLiteral("Параметр %1").arg(p); };
    return l;
}

class PcctlStrategyFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        oldHome = qgetenv("VIZIRAD_HOME");
        qputenv("VIZIRAD_HOME", dir.path().toUtf8());
        oldCurrent = QDir::currentPath();
        ASSERT_TRUE(QDir::setCurrent(dir.path()));
        // Must follow the change of directory, so that no document from an earlier place is
        // reused.
        ResetStrategyFile();
        // Language 0 writes decimals with a comma, which the checks on the file text expect. The
        // setting is global, so TearDown restores it for tests that change it.
        SetFormatSettingsForLanguage(0);
    }
    void TearDown() override
    {
        ResetStrategyFile();
        QDir::setCurrent(oldCurrent);
        SetFormatSettingsForLanguage(0);
        qputenv("VIZIRAD_HOME", oldHome);
    }
    // Writes CP1251 bytes, and the tests' XML declares no encoding, so the loader cannot rely on
    // XML's default of UTF-8. A failed assertion in here ends only this helper, not the calling
    // test.
    void WriteFile(const QString& text)
    {
        QFile f(StrategyFilePath());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(ToCp1251(text));
    }
    // Gives an empty string when the file cannot be opened.
    QString ReadFile()
    {
        QFile f(StrategyFilePath());
        return f.open(QIODevice::ReadOnly) ? FromCp1251(f.readAll()) : QString();
    }
    // The cells refer to rules 3 and 12, and exactly those are filled. Negative values, a zero and
    // a large XB cover the signs and sizes a round trip has to keep.
    static StrategyRecord Sample()
    {
        StrategyRecord d;
        d.SetPriorities(60, 40);
        d.SetVal(StrategyRecord::CellOffset(1, 2), 150);
        d.SetRules(StrategyRecord::CellOffset(1, 2), 1203);
        d.SetVal(StrategyRecord::CellOffset(10, 1), -25);
        d.SetVal(StrategyRecord::HotCellOffset(2), 75);
        d.SetRules(StrategyRecord::HotCellOffset(2), 3);
        d.SetRule(3, {4, -55, 120, 250, 80});
        d.SetRule(12, {1, 0, 100, 5000, 0});
        return d;
    }

    QTemporaryDir dir;
    QByteArray oldHome;
    QString oldCurrent;
    StrategyLayout layout = TestLayout();
};

TEST_F(PcctlStrategyFile, SaveAndLoadRoundTrip)
{
    StrategyRecord d = Sample();
    QString error;
    ASSERT_TRUE(SaveStrategy(QStringLiteral("Зима теплая"), d, layout, &error))
        << error.toStdString();
    // The record keeps the name as typed, with its space; only the XML element gets the
    // underscore. After loading, the record's name has the underscore too.
    EXPECT_EQ(d.Name(), QStringLiteral("Зима теплая"));

    const QString text = ReadFile();
    EXPECT_TRUE(text.contains(QStringLiteral("<Зима_теплая>")));
    // The first letter of this element name is the Cyrillic С, not the Latin C. Typed in Latin,
    // the name would match nothing in the file.
    EXPECT_TRUE(text.contains(QStringLiteral("<Сoefficients>")));
    EXPECT_TRUE(text.contains(QStringLiteral("<Влияние_на_температуру ")));
    EXPECT_TRUE(text.contains(QStringLiteral("Val=\"1,5\"")));
    EXPECT_TRUE(text.contains(QStringLiteral("Rules=\"1203\"")));
    EXPECT_TRUE(text.contains(QStringLiteral("<Rule3 ")));
    // The name attribute comes from the layout's paramName, called with the rule's factor number.
    EXPECT_TRUE(text.contains(QStringLiteral("Name=\"Параметр 4\"")));
    EXPECT_FALSE(text.contains(QStringLiteral("<Rule1 "))); // free and absent: not written

    // Drops the document in memory, so that what follows is read from disk.
    ResetStrategyFile();
    ASSERT_TRUE(LoadStrategyFile());
    ASSERT_EQ(StrategyNames()->size(), 1);
    EXPECT_EQ(StrategyNames()->at(0), QStringLiteral("Зима_теплая"));

    StrategyRecord back;
    ASSERT_TRUE(LoadStrategy(QStringLiteral("Зима_теплая"), back, layout, &error))
        << error.toStdString();
    EXPECT_EQ(back.PriorityT(), 60);
    EXPECT_EQ(back.PriorityRH(), 40);
    EXPECT_EQ(back.Val(StrategyRecord::CellOffset(1, 2)), 150);
    EXPECT_EQ(back.Rules(StrategyRecord::CellOffset(1, 2)), 1203);
    EXPECT_EQ(back.Val(StrategyRecord::CellOffset(10, 1)), -25);
    EXPECT_EQ(back.Val(StrategyRecord::HotCellOffset(2)), 75);
    // Sample sets no source. 39 is the parameter of the second correction row, filled in from the
    // layout on loading.
    EXPECT_EQ(back.Source(StrategyRecord::HotCellOffset(2)), 39);
    EXPECT_EQ(back.Source(StrategyRecord::HotCellOffset(1)), 0); // no element: no source
    EXPECT_EQ(back.Rule(3).XA, -55);
    EXPECT_EQ(back.Rule(3).YB, 80);
    EXPECT_EQ(back.Rule(12).XB, 5000);
    EXPECT_EQ(back.Rule(1).Num, 0);
    EXPECT_EQ(back.Name(), QStringLiteral("Зима_теплая"));
}

TEST_F(PcctlStrategyFile, ZeroCellsOnlyUpdateExistingElements)
{
    QDomDocument doc;
    doc.appendChild(doc.createElement(QString::fromLatin1(kStrategyRoot)));
    StrategyRecord d = Sample();
    ASSERT_TRUE(SaveStrategyTo(doc, QStringLiteral("A"), d, layout));
    // Row and column count from 0 here, while CellOffset takes column, then row, from 1:
    // cellElement(1, 0) is CellOffset(1, 2).
    const auto cellElement = [&](int row, int col) {
        return doc.documentElement()
            .firstChildElement(QStringLiteral("A"))
            .firstChildElement(QStringLiteral("Сoefficients"))
            .firstChildElement(StrategyElementName(layout.coefRows[size_t(row)].name))
            .firstChildElement(StrategyElementName(QString::fromUtf8(kCoefColumnCaptions[col])));
    };
    EXPECT_TRUE(cellElement(0, 0).isNull()); // Val 0, no element: not written
    EXPECT_FALSE(cellElement(1, 0).isNull());

    // An element that already exists must be rewritten with 0; skipped as a zero, it would keep
    // 1,5 and the next load would bring that back.
    d.SetVal(StrategyRecord::CellOffset(1, 2), 0);
    ASSERT_TRUE(SaveStrategyTo(doc, QStringLiteral("A"), d, layout));
    EXPECT_EQ(cellElement(1, 0).attribute(QStringLiteral("Val")), QStringLiteral("0"));
    // Saving twice keeps one element per strategy.
    EXPECT_EQ(doc.documentElement().elementsByTagName(QStringLiteral("A")).size(), 1);
}

TEST_F(PcctlStrategyFile, LoadDefaultsForMissingParts)
{
    WriteFile(QStringLiteral(
        "<?xml version=\"1.0\"?><Climate_Strategy><S><Сoefficients>"
        "<Солнечная_радиация><Максимум Val=\"2,5\" Rules=\"0\"/></Солнечная_радиация>"
        "</Сoefficients><HotCorrection/></S></Climate_Strategy>"));
    // The record is filled beforehand, so each check shows whether loading replaced, zeroed or
    // kept a value.
    StrategyRecord d;
    d.SetPriorities(50, 50);
    d.SetVal(StrategyRecord::CellOffset(1, 1), 99);
    d.SetRules(StrategyRecord::CellOffset(1, 1), 7);
    d.SetVal(StrategyRecord::CellOffset(1, 2), 33); // its row has no element: kept
    d.SetVal(StrategyRecord::HotCellOffset(1), 10);
    d.SetSource(StrategyRecord::HotCellOffset(1), 28);
    d.SetRule(5, {4, 1, 2, 3, 4});
    ASSERT_TRUE(LoadStrategy(QStringLiteral("S"), d, layout));
    EXPECT_EQ(d.PriorityT(), 50);
    // Column 5 is the one captioned Максимум, and 2,5 is stored as 250.
    EXPECT_EQ(d.Val(StrategyRecord::CellOffset(5, 1)), 250);
    EXPECT_EQ(d.Val(StrategyRecord::CellOffset(1, 1)), 0);   // missing cell: Val 0 ...
    EXPECT_EQ(d.Rules(StrategyRecord::CellOffset(1, 1)), 7); // ... Rules kept
    EXPECT_EQ(d.Val(StrategyRecord::CellOffset(1, 2)), 33);
    // The correction section is present but empty, so its cells lose both value and source, unlike
    // a coefficient row that is missing.
    EXPECT_EQ(d.Val(StrategyRecord::HotCellOffset(1)), 0);
    EXPECT_EQ(d.Source(StrategyRecord::HotCellOffset(1)), 0);
    EXPECT_EQ(d.Rule(5).Num, 4); // no "Rules" element: rules untouched

    // An unknown strategy name is a plain failure.
    EXPECT_FALSE(LoadStrategy(QStringLiteral("Нет"), d, layout));
}

TEST_F(PcctlStrategyFile, DecimalSeparatorOfEitherKind)
{
    // One rule mixes both separators, so under either language at least one number uses the other
    // separator.
    WriteFile(QStringLiteral(
        "<Climate_Strategy><S><Rules><Rule1 Num=\"4\" XA=\"1.5\" YA=\"0,75\" XB=\"20\" "
        "YB=\"1\"/></Rules></S></Climate_Strategy>"));
    for (int language : {0, 1}) {
        SetFormatSettingsForLanguage(language);
        StrategyRecord d;
        ASSERT_TRUE(LoadStrategy(QStringLiteral("S"), d, layout)) << language;
        // X values are kept in tenths and Y values in hundredths: 1.5 becomes 15 and 0,75 becomes
        // 75.
        EXPECT_EQ(d.Rule(1).XA, 15);
        EXPECT_EQ(d.Rule(1).YA, 75);
        EXPECT_EQ(d.Rule(1).XB, 200);
    }
}

TEST_F(PcctlStrategyFile, BadValuesFailWithoutChangingData)
{
    // The bodies cover text that is no number and numbers out of range. 99999 would be 999990 in
    // tenths, more than a rule's two-byte field can hold.
    struct Case {
        const char* body;
    } cases[] = {
        {"<Priority T=\"abc\" RH=\"50\"/>"},
        {"<Priority T=\"300\" RH=\"50\"/>"},
        {"<Rules><Rule1 Num=\"4\" XA=\"x\" YA=\"1\" XB=\"2\" YB=\"1\"/></Rules>"},
        {"<Rules><Rule1 Num=\"4\" XA=\"99999\" YA=\"1\" XB=\"2\" YB=\"1\"/></Rules>"},
        {"<HotCorrection><Коррекция_заданной_температуры Val=\"\" Rules=\"0\"/></HotCorrection>"},
    };
    for (const Case& c : cases) {
        QDomDocument doc;
        ASSERT_TRUE(doc.setContent(QStringLiteral("<Climate_Strategy><S>%1</S></Climate_Strategy>")
                                       .arg(QString::fromUtf8(c.body))));
        StrategyRecord d = Sample();
        // The comparison takes in all bytes, so a load that fails halfway must not leave part of a
        // strategy behind.
        const StrategyRecord before = d;
        QString error;
        EXPECT_FALSE(LoadStrategyFrom(doc, QStringLiteral("S"), d, layout, &error)) << c.body;
        EXPECT_FALSE(error.isEmpty()) << c.body;
        EXPECT_EQ(d.bytes, before.bytes) << c.body;
    }
}

TEST_F(PcctlStrategyFile, DamagedFileIsNeitherLoadedNorOverwritten)
{
    const QString damaged = QStringLiteral("<Climate_Strategy><S><Priority T=\"1\"");
    WriteFile(damaged);
    StrategyRecord d = Sample();
    QString error;
    EXPECT_FALSE(LoadStrategy(QStringLiteral("S"), d, layout, &error));
    EXPECT_FALSE(error.isEmpty());
    // Going ahead here would replace the file with a document lacking whatever the damaged one
    // still holds.
    EXPECT_FALSE(SaveStrategy(QStringLiteral("S"), d, layout, &error));
    EXPECT_EQ(ReadFile(), damaged);
}

TEST_F(PcctlStrategyFile, NamesThatCannotBeElements)
{
    QDomDocument doc;
    doc.appendChild(doc.createElement(QString::fromLatin1(kStrategyRoot)));
    StrategyRecord d;
    // Among these, a name may not begin with a digit or contain markup, and XML reserves names
    // that begin with xml.
    for (const char* bad : {"", "1 зима", "a<b", "xml_x"}) {
        QString error;
        EXPECT_FALSE(SaveStrategyTo(doc, QString::fromUtf8(bad), d, layout, &error)) << bad;
        EXPECT_FALSE(error.isEmpty());
    }
    // A refused name must not leave a half-built element under the root.
    EXPECT_TRUE(doc.documentElement().firstChildElement().isNull());
    // Each space gets its own underscore; a double space does not collapse into one.
    EXPECT_EQ(StrategyElementName(QStringLiteral("a b  c")), QStringLiteral("a_b__c"));
    EXPECT_TRUE(IsXmlElementName(QStringLiteral("Температура_воздуха")));
}

TEST_F(PcctlStrategyFile, MissingFileGivesEmptyDocumentAndSaveCreatesIt)
{
    EXPECT_FALSE(QFile::exists(StrategyFilePath()));
    StrategyRecord d;
    EXPECT_FALSE(LoadStrategy(QStringLiteral("S"), d, layout));
    // Looking for a strategy must not create the file; only saving does.
    EXPECT_FALSE(QFile::exists(StrategyFilePath()));
    ASSERT_TRUE(SaveStrategy(QStringLiteral("S"), d, layout));
    EXPECT_TRUE(ReadFile().contains(QStringLiteral("<Climate_Strategy>")));
}

} // namespace
} // namespace vz::pcctl
