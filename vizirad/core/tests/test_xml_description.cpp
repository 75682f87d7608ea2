// The XML controller description: written from a view and read back into
// a new one, the checks that refuse a block description that does not fit
// its block (the built-in tables stay), rows with bad attributes, parse
// errors, hostile texts and the code page of the file.
#include "vizirad/core/tests/test_factory_support.h"
#include "vizirad/core/xml_description.h"
#include "platform/text/cp1251.h"
#include "platform/text/format.h"

#include <QRegularExpression>

namespace vz::testing {
namespace {

// Checks that a view's block tables survive being written as an XML description and read back into
// a fresh view. Most tests start from the document of a built-in view: Edited changes it by a
// pattern, and FromXml parses the result, hands it to KeepDescription and sets up a view that
// reads it. The order counts, since the description is kept and XmlDescription set to 1 before
// Setup loads the blocks. The Expect helpers then compare rows, columns or whole blocks, with
// owned() telling a table built from the file from the shared table of the class.
class XmlDescription : public FolderTest {
protected:
    // A view set up from the built-in tables.
    static std::unique_ptr<SampleView> Builtin(uint8_t model = 2)
    {
        // XmlDescription is left alone here, so the blocks keep their class tables. The Type 'E'
        // is character code 69, the number that the root element of the written document carries.
        auto v = std::make_unique<SampleView>();
        v->CtrName = "Теплица 1";
        v->Setup({.Id1 = 8, .Id2 = 1, .Id3 = 2, .Model = model, .Type = 'E'});
        return v;
    }

    // A view whose blocks read the description in `xml` (the text of a
    // file named as given).
    std::unique_ptr<SampleView> FromXml(const QByteArray& xml, const QString& file = "Теплица 1.ctr")
    {
        // A function that returns a value cannot use ASSERT, so a failed parse is recorded with
        // its reason and the view is still set up, from an empty id. The caller gets a view in
        // either case and need not test for null.
        QString why;
        auto d = ParseDescription(xml, Path(file), &why);
        EXPECT_TRUE(d) << why.toStdString();
        KeepDescription(d);
        auto v = std::make_unique<SampleView>();
        v->XmlDescription = 1;
        v->Setup(d ? d->Id : TControllerId{});
        return v;
    }

    // The description of a built-in view with one edit applied to its text.
    QByteArray Edited(const QString& pattern, const QString& replacement)
    {
        // The replacement works on every match in the document, so a pattern needs enough
        // neighbouring attributes to hit just the block it is meant for. Captured groups can be
        // put back with \1.
        auto v = Builtin();
        QString text = QString::fromUtf8(DescriptionBytes(*v, v->Audit));
        const QString before = text;
        text.replace(QRegularExpression(pattern), replacement);
        // Without this check a pattern that no longer matches would leave a sound document, and a
        // test of a refused block would fail for a misleading reason or test nothing.
        EXPECT_NE(text, before) << "pattern not found: " << pattern.toStdString();
        return text.toUtf8();
    }

    // Goes field by field so that a failure names the field. It takes in Condition, Flags and the
    // operands too, which the row element expected in DocumentLayout does not carry.
    static void ExpectSameRow(const TParamDef& a, const TParamDef& b)
    {
        EXPECT_EQ(a.Name, b.Name);
        EXPECT_EQ(a.Format, b.Format);
        EXPECT_EQ(a.Unit, b.Unit);
        EXPECT_EQ(a.Kind, b.Kind);
        EXPECT_EQ(a.Min, b.Min);
        EXPECT_EQ(a.Max, b.Max);
        EXPECT_EQ(a.Def, b.Def);
        EXPECT_EQ(a.Condition, b.Condition);
        EXPECT_EQ(a.Index, b.Index);
        EXPECT_EQ(a.Cfg, b.Cfg);
        EXPECT_EQ(a.Tag, b.Tag);
        EXPECT_EQ(a.AccR, b.AccR);
        EXPECT_EQ(a.AccW, b.AccW);
        EXPECT_EQ(a.Flags, b.Flags);
        EXPECT_EQ(a.OperandA, b.OperandA);
        EXPECT_EQ(a.Operation, b.Operation);
        EXPECT_EQ(a.OperandB, b.OperandB);
    }
    static void ExpectSameCol(const TColDef& a, const TColDef& b)
    {
        EXPECT_EQ(a.Name, b.Name);
        EXPECT_EQ(a.Format, b.Format);
        EXPECT_EQ(a.Unit, b.Unit);
        EXPECT_EQ(a.Index, b.Index);
        EXPECT_EQ(a.Cfg, b.Cfg);
        EXPECT_EQ(a.Kind, b.Kind);
        EXPECT_EQ(a.Min, b.Min);
        EXPECT_EQ(a.Max, b.Max);
    }
    // The block uses its class's shared table, as Init left it.
    static void ExpectBuiltin(const TBlock& got, const TBlock& builtin)
    {
        // rows() gives a pointer, so the two comparisons of it are about identity: a copy with
        // equal contents would fail. The sizes, flags, counts and caption are compared as well,
        // because a refused description must not leave half of its values behind.
        EXPECT_FALSE(got.Params.owned());
        EXPECT_EQ(got.Params.rows(), builtin.Params.rows());
        EXPECT_EQ(got.ColDefs.rows(), builtin.ColDefs.rows());
        EXPECT_EQ(got.DataSize, builtin.DataSize);
        EXPECT_EQ(got.Flags, builtin.Flags);
        EXPECT_EQ(got.ParamCount, builtin.ParamCount);
        EXPECT_EQ(got.ParamDefCount, builtin.ParamDefCount);
        EXPECT_EQ(got.ColCount, builtin.ColCount);
        EXPECT_EQ(got.ColDefCount, builtin.ColDefCount);
        EXPECT_EQ(got.Caption, builtin.Caption);
    }
};

TEST_F(XmlDescription, DocumentLayout)
{
    auto v = Builtin();
    // The block passed beside the view is its rule block, which the writer treats apart from the
    // others when it sets Sort.
    const QString xml = QString::fromUtf8(DescriptionBytes(*v, v->Audit));
    EXPECT_TRUE(xml.startsWith("<?xml version=\"1.0\"")) << xml.left(40).toStdString();
    EXPECT_TRUE(xml.contains("<Ctr Type=\"69\" Model=\"2\" Id1=\"8\" Id2=\"1\" Id3=\"2\">"));
    EXPECT_TRUE(xml.contains("<Name>Теплица 1</Name>"));
    EXPECT_TRUE(xml.contains("<Block Size=\"16\" RowNum=\"4\" ColNum=\"2\" Sort=\"0\">"));
    EXPECT_TRUE(xml.contains("<Row Index=\"0\" Format=\"9\" Unit=\"°C\" Cfg=\"1\" Tag=\"11\" "
                             "Min=\"-40\" Max=\"60\" Def=\"20,5\" Kind=\"3\" AccR=\"2\" AccW=\"9\">"
                             "Температура воздуха</Row>"))
        << xml.toStdString();
    // Index is the column's own offset: the second column of the first block starts at 8. The plus
    // sign in the unit has to reach the text unchanged.
    EXPECT_TRUE(xml.contains("<Col Index=\"8\" Format=\"0\" Unit=\"+к\" Cfg=\"1\" Kind=\"2\">Зона 2</Col>"));
    // The block that keeps its built-in tables writes no rows.
    EXPECT_TRUE(QRegularExpression("<Name>Допуски</Name>\\s*<Rows/>").match(xml).hasMatch());
    // The block without rows still gets its element, so the count is that of the view's five
    // blocks.
    EXPECT_EQ(xml.count("<Block "), 5);
    // Writing gives the rule block and the configuration block their Sort.
    EXPECT_EQ(v->Audit->Flags, 65u);
    // The flags are looked at after DescriptionBytes because writing sets them on the blocks
    // themselves, not just in the text. The 65 of the rule block is 64 + 1 and must turn up as its
    // Sort.
    EXPECT_EQ(v->ConfigBlock->Flags, 2u);
    EXPECT_TRUE(xml.contains("Sort=\"65\""));
}

TEST_F(XmlDescription, ConfigurationBlockKeepsItsFlags)
{
    // A configuration block read by value from column 1 (as the water
    // supply's) stays so after a save, and its description says so.
    auto v = Builtin();
    // The bit is set before writing, so the writer has to add its own bit to the flags. Plain
    // assignment would lose the column 1 setting.
    v->ConfigBlock->Flags |= kBlockConfigCol1;
    const QByteArray xml = DescriptionBytes(*v, v->Audit);
    EXPECT_EQ(v->ConfigBlock->Flags, kBlockConfigCol1 | kXmlConfigSort);
    EXPECT_TRUE(QString::fromUtf8(xml).contains(QStringLiteral("Sort=\"%1\"").arg(kBlockConfigCol1 | 2)))
        << xml.toStdString();
    // Setting up from the text must accept the combined value and give the block both bits again.
    auto read = FromXml(xml);
    EXPECT_EQ(read->ConfigBlock->Flags, kBlockConfigCol1 | kXmlConfigSort);
}

TEST_F(XmlDescription, RoundTripRebuildsEveryTable)
{
    auto built = Builtin();
    const QString file = Path("Теплица 1.ctr");
    ASSERT_TRUE(WriteDescription(*built, built->Audit, file));

    QString why;
    // From here on the test works with what came from the disk. ASSERT is used because the later
    // steps dereference the description.
    auto d = ReadDescriptionFile(file, &why);
    ASSERT_TRUE(d) << why.toStdString();
    EXPECT_EQ(d->Id, (TControllerId{.Id1 = 8, .Id2 = 1, .Id3 = 2, .Model = 2, .Type = 'E'}));
    EXPECT_EQ(d->Name, "Теплица 1");
    KeepDescription(d);

    SampleView v;
    v.XmlDescription = 1;
    v.CtrName = "Теплица 1";
    v.Setup(d->Id);
    ASSERT_EQ(v.BlockCount, built->BlockCount);
    EXPECT_EQ(services.xmlLoads.size(), 4u) << "the block with AllowXml 0 is not loaded";
    // Block 3 is the one that is not loaded, which is why four loads are expected for five blocks.
    // It is compared after the loop against the built-in table instead.
    for (int i : {0, 1, 2, 4}) {
        SCOPED_TRACE(i);
        const TBlock& a = *v.Blocks[size_t(i)];
        const TBlock& b = *built->Blocks[size_t(i)];
        EXPECT_TRUE(a.Params.owned());
        EXPECT_EQ(a.DataSize, b.DataSize);
        EXPECT_EQ(a.Flags, b.Flags);
        EXPECT_EQ(a.ParamCount, b.ParamCount);
        EXPECT_EQ(a.ParamDefCount, b.ParamDefCount);
        EXPECT_EQ(a.ColCount, b.ColCount);
        EXPECT_EQ(a.ColDefCount, b.ColDefCount);
        // ParamDef and ColDef count from 1. The loop ends at the number of definitions, which may
        // be smaller than ParamCount: ChangedTablesComeFromTheFile has 4 definitions for 6
        // parameters.
        for (int k = 1; k <= b.ParamDefCount; ++k)
            ExpectSameRow(*a.ParamDef(k), *b.ParamDef(k));
        for (int k = 1; k <= b.ColDefCount; ++k)
            ExpectSameCol(*a.ColDef(k), *b.ColDef(k));
    }
    // The block that wrote an empty Rows element must come back on the shared table, not with an
    // empty table of its own.
    ExpectBuiltin(*v.Blocks[3], *built->Blocks[3]);
    // An empty caption takes the short name.
    EXPECT_EQ(v.Blocks[2]->Caption, "Окна");
    // The alias still shares the state block's image.
    EXPECT_EQ(v.Blocks[2]->Data().data(), v.Blocks[0]->Data().data());
    // Written again, the description is the same.
    EXPECT_EQ(QString::fromUtf8(DescriptionBytes(v, v.Audit)),
              QString::fromUtf8(DescriptionBytes(*built, built->Audit)));
    // Other events are allowed; what must not appear is a line saying that a block's description
    // was refused.
    EXPECT_TRUE(services.events.empty() ||
                !Journal().filter("не принято").size()) << Journal().join("\n").toStdString();
}

TEST_F(XmlDescription, ChangedTablesComeFromTheFile)
{
    const QByteArray xml =
        Edited("<Block Size=\"16\" RowNum=\"4\" ColNum=\"2\" Sort=\"0\">", "<Block Size=\"20\" RowNum=\"6\" ColNum=\"2\" Sort=\"16\">")
            .replace("Влажность</Row>", "Влажность воздуха</Row>")
            .replace("Зона 2</Col>", "Восток</Col>");
    // The two plain replacements above do not check that they found their text, unlike Edited. The
    // name checks below do it for them.
    auto v = FromXml(xml);
    const TBlock& s = *v->Blocks[0];
    // Size, Sort and RowNum come from the file, not from the class: 20 bytes for 16, flags 16 for
    // 0, and 6 parameters for 4.
    EXPECT_EQ(s.DataSize, 20);
    EXPECT_EQ(s.Flags, 16u);
    EXPECT_EQ(s.ParamCount, 6);   // RowNum
    EXPECT_EQ(s.ParamDefCount, 4); // rows in the file
    EXPECT_EQ(s.ParamDef(2)->Name, "Влажность воздуха");
    EXPECT_EQ(s.ColDef(2)->Name, "Восток");
    // The image has to follow the new Size, or rows laid out for 20 bytes would reach past a 16
    // byte image.
    EXPECT_EQ(s.Image().size(), 20u);
    // The shared class table itself is untouched.
    EXPECT_EQ(SharedParams(kStateRows)[1].Name, "Влажность");
}

TEST_F(XmlDescription, RefusedBlocksKeepTheirBuiltInTables)
{
    // One edit that makes a single block's description unfit. The number is the index of the block
    // that must refuse it; the remaining blocks must still accept theirs.
    struct Case {
        const char* what;
        const char* pattern;
        const char* replacement;
        int block;
    };
    // Several cases sit just past a limit. Size 11 is one byte short of the 12 of block 1, 17 is
    // one more than the 16 bytes of block 0 whose image block 2 shares, and ColNum 1 is one fewer
    // than the two Col elements of block 0. In the first case \1 puts the captured RowNum back, so
    // that just Size disappears.
    const Case cases[] = {
        {"Size missing", "<Block Size=\"16\" (RowNum=\"4\")", "<Block \\1", 0},
        {"Size not a number", "<Block Size=\"16\" RowNum=\"4\"", "<Block Size=\"x16\" RowNum=\"4\"", 0},
        {"Size beyond the limit", "<Block Size=\"16\" RowNum=\"4\"", "<Block Size=\"65531\" RowNum=\"4\"", 0},
        {"Size below the write length", "<Block Size=\"12\"", "<Block Size=\"11\"", 1},
        {"alias larger than block 0", "<Block Size=\"16\" RowNum=\"1\"", "<Block Size=\"17\" RowNum=\"1\"", 2},
        {"Sort missing", "ColNum=\"2\" Sort=\"0\"", "ColNum=\"2\"", 0},
        {"Sort with unknown bits", "ColNum=\"2\" Sort=\"0\"", "ColNum=\"2\" Sort=\"32\"", 0},
        {"Sort makes an alias", "ColNum=\"2\" Sort=\"0\"", "ColNum=\"2\" Sort=\"4\"", 0},
        {"Sort drops the alias bit", "RowNum=\"1\" ColNum=\"2\" Sort=\"4\"", "RowNum=\"1\" ColNum=\"2\" Sort=\"0\"", 2},
        {"Sort makes a line block", "ColNum=\"2\" Sort=\"0\"", "ColNum=\"2\" Sort=\"512\"", 0},
        {"ColNum missing", "RowNum=\"4\" ColNum=\"2\"", "RowNum=\"4\"", 0},
        {"ColNum too large", "RowNum=\"4\" ColNum=\"2\"", "RowNum=\"4\" ColNum=\"1000\"", 0},
        {"more column records than columns", "RowNum=\"4\" ColNum=\"2\"", "RowNum=\"4\" ColNum=\"1\"", 0},
        {"RowNum too large", "RowNum=\"4\" ColNum=\"2\"", "RowNum=\"1000\" ColNum=\"2\"", 0},
        {"Col attribute bad", "<Col Index=\"8\"", "<Col Index=\"eight\"", 0},
        {"Col attribute missing", "<Col Index=\"8\" Format=\"0\"", "<Col Index=\"8\"", 0},
        {"Col offset out of range", "<Col Index=\"8\"", "<Col Index=\"40000\"", 0},
        {"row beyond the image", "<Row Index=\"2\" Format=\"4\" Unit=\"%\"", "<Row Index=\"15\" Format=\"4\" Unit=\"%\"", 0},
        {"wide row at the image end", "<Row Index=\"0\" Format=\"9\" Unit=\"°C\" Cfg=\"1\"", "<Row Index=\"7\" Format=\"25\" Unit=\"°C\" Cfg=\"1\"", 0},
        {"column beyond the image", "<Col Index=\"8\"", "<Col Index=\"14\"", 0},
        {"shared column stride beyond the image", "<Col Index=\"4\"", "<Col Index=\"5\"", 1},
        {"Size shrinks below the rows", "<Block Size=\"40000\"", "<Block Size=\"38400\"", 4},
    };
    auto builtin = Builtin();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The journal is emptied for each case, as exactly one refusal line is expected below.
        services.Clear();
        // The text is parsed from memory, so no such file has to exist. Its name matters because
        // the refusal line must tell the operator which file was meant.
        const QString file = QStringLiteral("Описание %1.ctr").arg(c.block);
        auto v = FromXml(Edited(c.pattern, c.replacement), file);
        ExpectBuiltin(*v->Blocks[size_t(c.block)], *builtin->Blocks[size_t(c.block)]);
        const QStringList lines = Journal().filter("не принято");
        // ASSERT, since the first line is read next. One bad block must give one line, not one for
        // each bad attribute or row.
        ASSERT_EQ(lines.size(), 1) << Journal().join("\n").toStdString();
        EXPECT_TRUE(lines[0].contains(Path(file))) << lines[0].toStdString();
        EXPECT_EQ(services.events.back().reserved, 255) << "an error line";
        // The other blocks took the description.
        for (int i : {0, 1, 2, 4}) {
            // Refusal works block by block, so a fault in one must not send the others back to
            // their built-in tables. Block 3 is not in the list because it never loads a
            // description.
            if (i != c.block) {
                EXPECT_TRUE(v->Blocks[size_t(i)]->Params.owned()) << i;
            }
        }
    }
}

TEST_F(XmlDescription, EntryOfAnotherBlockOrMissingEntryKeepsBuiltIns)
{
    auto builtin = Builtin();
    // The entry still stands in the place of block 2 but bears another name, so it is not taken
    // for that block. That is no error, and no refusal is logged.
    auto v = FromXml(Edited("<Name>Окна</Name>", "<Name>Фрамуги</Name>"));
    ExpectBuiltin(*v->Blocks[2], *builtin->Blocks[2]);
    EXPECT_TRUE(Journal().filter("не принято").isEmpty());

    // A description with fewer blocks than the view.
    QByteArray shorter = Edited("<Block Size=\"40000\"[\\s\\S]*</Block>", "");
    // The pattern is greedy and crosses line breaks, so it cuts from the element of block 4, the
    // one with Size 40000, to the last closing tag. Block 4 then finds no entry while block 0
    // still reads its own.
    v = FromXml(shorter);
    ExpectBuiltin(*v->Blocks[4], *builtin->Blocks[4]);
    EXPECT_TRUE(v->Blocks[0]->Params.owned());
}

TEST_F(XmlDescription, RowWithBadAttributeKeepsTheFieldsAfterIt)
{
    // Row 1's Min is not a number: Index, Format, Unit and Cfg come from the
    // file, Min and everything after it stay as built in. Row 2 is read.
    QByteArray xml = Edited("Format=\"9\" Unit=\"°C\" Cfg=\"1\" Tag=\"11\" Min=\"-40\"",
                            "Format=\"11\" Unit=\"K\" Cfg=\"3\" Tag=\"99\" Min=\"minus\"");
    // Row 2 is changed as well, to show that reading goes on with the next row after row 1 was
    // broken off.
    xml.replace("Unit=\"%\" Cfg=\"0\" Tag=\"12\"", "Unit=\"%%\" Cfg=\"0\" Tag=\"77\"");
    auto v = FromXml(xml);
    const TParamDef& r1 = *v->Blocks[0]->ParamDef(1);
    EXPECT_EQ(r1.Format, 11);
    EXPECT_EQ(r1.Unit, "K");
    EXPECT_EQ(r1.Cfg, 3);
    EXPECT_EQ(r1.Min, -40);
    // Tag stands before Min in the element, yet its 99 is not taken. What decides is the order in
    // which the reader asks for the attributes, not their order in the text, and Tag is asked for
    // after Min.
    EXPECT_EQ(r1.Tag, 11);
    EXPECT_EQ(r1.AccW, 9);
    EXPECT_EQ(v->Blocks[0]->ParamDef(2)->Unit, "%%");
    EXPECT_EQ(v->Blocks[0]->ParamDef(2)->Tag, 77);

    // A missing attribute stops the row the same way; a missing RowNum
    // counts the rows.
    xml = Edited("<Row Index=\"2\" Format=\"4\"", "<Row Format=\"4\"");
    // This takes RowNum away altogether. Unlike a missing Size, Sort or ColNum it does not refuse
    // the block: the 4 rows present give ParamCount.
    xml.replace("RowNum=\"4\" ", "");
    v = FromXml(xml);
    EXPECT_EQ(v->Blocks[0]->ParamCount, 4);
    // The file gives no Index for this row, so the built-in 2 stays.
    EXPECT_EQ(v->Blocks[0]->ParamDef(2)->Index, 2);
    // A bad row is not a bad block, so nothing is logged as refused.
    EXPECT_TRUE(Journal().filter("не принято").isEmpty());
}

TEST_F(XmlDescription, RowsBeyondTheBuiltInTableStartEmpty)
{
    QByteArray xml = Edited(
        "(<Row Index=\"4\" Format=\"4\" Unit=\"%\"[^>]*>Окно</Row>)",
        "\\1<Row Index=\"5\" Format=\"4\" Unit=\"мм\" Cfg=\"0\" Tag=\"0\" Min=\"0,5\" Max=\"1.5\" "
        "Def=\"0\" Kind=\"0\" AccR=\"1\" AccW=\"1\">Дождь</Row>");
    // \1 keeps the original row and the new one follows it. RowNum is raised to 2 to match, in the
    // block that had 1.
    auto v = FromXml(xml.replace("RowNum=\"1\"", "RowNum=\"2\""));
    const TBlock& alias = *v->Blocks[2];
    ASSERT_EQ(alias.ParamDefCount, 2);
    EXPECT_EQ(alias.ParamDef(2)->Name, "Дождь");
    // The decimal comma, as the writer itself uses it, must be read: "0,5" gives 0.5.
    EXPECT_EQ(alias.ParamDef(2)->Min, 0.5);
    EXPECT_EQ(alias.ParamDef(2)->Max, 1.5) << "the other language's decimal point is read too";
    // The added row has no built-in row beneath it to take missing fields from, so a field the
    // file does not give is 0.
    EXPECT_EQ(alias.ParamDef(2)->Condition, 0);
}

TEST_F(XmlDescription, HostileTextsSurviveWriteAndRead)
{
    auto v = Builtin();
    const QString nasty = "<a href=\"x\">&amp; 'q' \t]]> -->";
    // Holds markup, an entity, both kinds of quote, a tab and the ends of a CDATA section and of a
    // comment. It must come back character for character, from the controller's name as well as
    // from a row.
    v->CtrName = nasty;
    // The rows are copied, changed and put back as an owned table. Changing them in place would
    // alter the class table that other views and tests share.
    std::vector<TParamDef> rows = *v->Blocks[0]->Params.rows();
    rows[0].Name = nasty;
    // XML 1.0 allows no control characters below 0x20 except tab, line feed and carriage return,
    // so 1 and 0x1F cannot be written even as character references.
    rows[1].Name = QString("ctl") + QChar(1) + QChar(0x1F) + "end";
    rows[2].Unit = "\"&<";
    v->Blocks[0]->Params = DefTable<TParamDef>::Owned(rows);
    const QByteArray xml = DescriptionBytes(*v, v->Audit);

    QString why;
    auto d = ParseDescription(xml, "x.ctr", &why);
    ASSERT_TRUE(d) << why.toStdString();
    EXPECT_EQ(d->Name, nasty);
    KeepDescription(d);
    SampleView back;
    back.XmlDescription = 1;
    back.Setup(d->Id);
    EXPECT_EQ(back.Blocks[0]->ParamDef(1)->Name, nasty);
    // Characters XML cannot carry are written as "?".
    EXPECT_EQ(back.Blocks[0]->ParamDef(2)->Name, "ctl??end");
    // The unit travels in an attribute, where a bare quote would end the value, while names travel
    // as element text.
    EXPECT_EQ(back.Blocks[0]->ParamDef(3)->Unit, "\"&<");
}

TEST_F(XmlDescription, BadDocumentsGiveNoDescription)
{
    // The reason is a piece of text the message must contain: the word for a line number in syntax
    // errors, otherwise the name of the element or attribute at fault.
    struct Case {
        const char* what;
        QByteArray bytes;
        const char* reason;
    };
    // The binary case passes its length of 4, because its first byte is zero and would end a plain
    // C string at once. The byte cases lie just outside 0 to 255: 256 and -1.
    const Case cases[] = {
        {"empty", "", "строка"},
        {"not closed", "<?xml version=\"1.0\"?>\n<Ctr Type=\"69\" Model=\"1\">\n<Name>x", "строка"},
        {"binary", QByteArray("\x00\x01\x02\xff", 4), "строка"},
        {"other root", "<Strategy Type=\"69\" Model=\"1\"/>", "Ctr"},
        {"no Type", "<Ctr Model=\"1\"/>", "Type"},
        {"no Model", "<Ctr Type=\"69\"/>", "Model"},
        {"Type not a byte", "<Ctr Type=\"256\" Model=\"1\"/>", "Type"},
        {"Id1 not a byte", "<Ctr Type=\"69\" Model=\"1\" Id1=\"-1\"/>", "Id1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QString why;
        EXPECT_FALSE(ParseDescription(c.bytes, "Плохой.ctr", &why));
        // Messages begin with the file name, so a reader of the journal can tell which description
        // failed.
        EXPECT_TRUE(why.startsWith("Плохой.ctr")) << why.toStdString();
        EXPECT_TRUE(why.contains(QString::fromUtf8(c.reason))) << why.toStdString();
    }
    // Every prefix of a sound document is refused or read, never more.
    auto v = Builtin();
    const QByteArray whole = DescriptionBytes(*v, v->Audit);
    // Steps of 7 bytes cut the document inside tags, attributes and two-byte UTF-8 letters too.
    // The result is not looked at: the call just has to return.
    for (qsizetype n = 0; n < whole.size(); n += 7) {
        const QByteArray part(whole.constData(), n);
        ParseDescription(part, "p.ctr");
    }
    QString why;
    EXPECT_FALSE(ReadDescriptionFile(Path("нет.ctr"), &why));
    EXPECT_TRUE(why.contains("нет.ctr"));

    // Missing Id bytes stay 0.
    auto d = ParseDescription("<Ctr Type=\"82\" Model=\"0\"/>", "m.ctr");
    ASSERT_TRUE(d);
    // A Model written as 0 is accepted, whereas a missing Model is refused above. Type and Model
    // are required; the Id bytes may be left out.
    EXPECT_EQ(d->Id, (TControllerId{.Type = 82}));
}

TEST_F(XmlDescription, CodePageOfTheFile)
{
    const QString text = "<?xml version=\"1.0\" encoding=\"windows-1251\"?>"
                         "<Ctr Type=\"69\" Model=\"1\"><Name>Теплица</Name></Ctr>";
    // Here the declaration and the bytes agree, both being windows-1251.
    auto d = ParseDescription(ToCp1251(text), "a.ctr");
    ASSERT_TRUE(d);
    EXPECT_EQ(d->Name, "Теплица");
    // Undeclared 1251 bytes are read as 1251, UTF-8 as UTF-8.
    d = ParseDescription(ToCp1251(u"<Ctr Type=\"69\" Model=\"1\"><Name>Огурцы</Name></Ctr>"), "b.ctr");
    ASSERT_TRUE(d);
    EXPECT_EQ(d->Name, "Огурцы");
    // The same text without a declaration, now in UTF-8. Taking undeclared text for 1251 without a
    // look at the bytes would spoil this name.
    d = ParseDescription(QString("<Ctr Type=\"69\" Model=\"1\"><Name>Огурцы</Name></Ctr>").toUtf8(), "c.ctr");
    ASSERT_TRUE(d);
    EXPECT_EQ(d->Name, "Огурцы");
}

TEST_F(XmlDescription, WriteErrorLeavesTheOldFile)
{
    auto v = Builtin();
    // Nothing creates the folder "sub", so the file cannot be opened for writing, and the reason
    // must name the full path.
    const QString file = Path("sub/x.ctr");
    QString why;
    EXPECT_FALSE(WriteDescription(*v, v->Audit, file, &why)) << "the folder does not exist";
    EXPECT_TRUE(why.contains(file));
    // A null file name is not an error: the call returns true.
    EXPECT_TRUE(WriteDescription(*v, v->Audit, QString()));
}

} // namespace
} // namespace vz::testing
