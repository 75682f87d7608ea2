// The rule block: its tables, its cells, the evaluation after each poll with
// its journal lines, reports, command files and web events, and the rule
// bars of the charts.
#include "test_rule_support.h"

#include "platform/paths/paths.h"
#include "platform/text/cp1251.h"
#include "platform/text/format.h"
#include "vizirad/core/archive.h"
#include "vizirad/core/helpers.h"
#include "vizirad/core/side_files.h"
#include "vizirad/main/journal.h"

#include <QFile>

namespace vz::ruletest {
namespace {

// An unopenable file yields a marker text instead of an empty string, so a test comparing contents
// can tell a file that was never written from one written empty.
QString ReadFile(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QStringLiteral("<missing>");
    return FromCp1251(f.readAll());
}

// ---- Tables ----

TEST_F(RuleTest, BlockShapeAndTables)
{
    RuleView view;
    TAudit& a = view.Audit();
    // The sizes depend on each other: 20 rule columns of 2000 bytes each give the 40000 bytes of
    // DataSize, so a change to the stride or the rule count has to change all three.
    EXPECT_EQ(a.ParamCount, 11);
    EXPECT_EQ(a.ColCount, 20);
    EXPECT_EQ(a.ColStride, 2000);
    EXPECT_EQ(a.DataSize, 40000);
    EXPECT_EQ(a.WriteLen, 0);
    EXPECT_EQ(a.Flags, 0x41u);
    EXPECT_EQ(a.ShortName, U("Аудит"));
    EXPECT_EQ(a.Caption, U("Правило"));
    EXPECT_EQ(a.ColDefCount, 1);
    ASSERT_NE(a.ColDef(1), nullptr);
    EXPECT_EQ(a.ColDef(1)->Name, U("Правило"));
    EXPECT_EQ(a.ColDef(1)->Index, 2000);
    QString caption;
    // Parameter 0 is not a field of the rule but the heading of its column, here the caption with
    // the column number added.
    a.Value(kModeFormat, 5, 0, caption);
    EXPECT_EQ(caption, U("Правило 5"));

    const auto seed = AuditParamSeed();
    ASSERT_EQ(seed.size(), 11u);
    struct Room {
        int param, offset, room;
    };
    using L = TAuditRuleLayout;
    // Each entry gives a parameter number, the byte where its field begins inside a rule, and the
    // bytes reserved for it. Numeric fields take 1, 2 or 4 bytes, while texts take the room named
    // in the layout.
    const Room rooms[] = {
        {1, L::Enabled, 1},        {11, L::State, 1},           {6, L::DelayMinutes, 1},
        {4, L::ChartPos, 2},       {5, L::ChartColor, 4},       {2, L::MessageName, L::MessageRoom},
        {7, L::EMail, L::EMailRoom}, {8, L::SmsNumber, L::SmsRoom}, {9, L::ServerAddress, L::ServerRoom},
        {10, L::ServerPort, L::PortRoom}, {3, L::Condition, L::ConditionRoom},
    };
    // One flag per byte of a rule. Every field marks the bytes it covers, so a byte already marked
    // when a later field reaches it means two fields share storage, and editing one would damage
    // the other.
    std::vector<bool> used(kAuditRuleSize, false);
    for (const Room& r : rooms) {
        // Parameters count from 1 and the seed table from 0, hence the minus one; parameter 11,
        // the state, is found in seed[10].
        const ParamSeed& p = seed[size_t(r.param - 1)];
        EXPECT_EQ(p.Index, r.offset) << r.param;
        EXPECT_LE(r.offset + r.room, kAuditRuleSize) << r.param;
        EXPECT_EQ(p.Def, -1001) << r.param;
        EXPECT_LE(QString::fromUtf8(p.Name).size(), kParamNameMax) << r.param;
        for (int b = r.offset; b < r.offset + r.room; ++b) {
            EXPECT_FALSE(used[size_t(b)]) << "fields overlap at byte " << b;
            used[size_t(b)] = true;
        }
        // The condition, parameter 3, is the one row with a background colour of its own; the
        // other ten must leave it at 0.
        EXPECT_EQ(p.Color, r.param == 3 ? 0xAFDFAF : 0) << r.param;
    }
    // Enumeration words by 1-based entry numbers.
    EXPECT_EQ(MsgNumbered(int(seed[0].Min)), U("Не проверять"));
    EXPECT_EQ(MsgNumbered(int(seed[0].Max)), U("Проверять"));
    EXPECT_EQ(MsgNumbered(int(seed[10].Min)), U("Нет"));
    EXPECT_EQ(MsgNumbered(int(seed[10].Max)), U("Да"));
    EXPECT_EQ(seed[8].AccR, 50);
    EXPECT_EQ(seed[9].AccR, 50);
    EXPECT_EQ(seed[10].AccW, 50);
    EXPECT_EQ(seed[2].Kind, 13);
    EXPECT_EQ(seed[10].Kind, 11);
    EXPECT_EQ(QString::fromUtf8(seed[5].Unit), U("мин"));
}

// ---- Cells ----

TEST_F(RuleTest, CellsOfARule)
{
    RuleView view;
    TAudit& a = view.Audit();
    a.SetValid(true);
    SetRule(a, {.n = 2, .message = U("Жарко"), .condition = "VAL(1)>30", .email = "a@b.c"});
    QString text;
    a.Value(kModeFormat, 2, kAuditMessage, text);
    EXPECT_EQ(text, U("Жарко"));
    a.Value(kModeFormat, 2, kAuditCondition, text);
    EXPECT_EQ(text, "VAL(1)>30");
    a.Value(kModeFormat, 2, kAuditEnabled, text);
    EXPECT_EQ(text, U("Проверять"));

    // The condition is never changed from the table; its own text, which
    // the table editor parses again before every save, passes.
    QString typed = "VAL(2)>1";
    // A parse of the condition cell succeeds if the typed text equals the stored one and throws
    // otherwise. This lets the editor parse every cell before a save without opening a way to
    // change conditions here.
    EXPECT_THROW(a.Value(kModeParse, 2, kAuditCondition, typed), ConvertError);
    QString same = "VAL(1)>30";
    EXPECT_NO_THROW(a.Value(kModeParse, 2, kAuditCondition, same));
    a.Value(kModeFormat, 2, kAuditCondition, text);
    EXPECT_EQ(text, "VAL(1)>30");

    // The colour cell proposes the rule's colour.
    QString colour = "12345";
    a.Value(kModeParse, 2, kAuditChartColor, colour);
    a.Value(kModeFormat, 2, kAuditChartColor, text);
    // Formatting a colour cell has a second result besides the text: the colour is left in the
    // shared cell settings, and the test reads it from there.
    EXPECT_EQ(Cells().CellColor, 12345);

    // A rule that is not checked reads empty in rows 2..11.
    a.Image()[size_t(kAuditRuleSize)] = 0;
    // Rule 2 begins one rule size into the image, and its first byte is the Enabled flag that was
    // just cleared. The stored texts are still in place; they are only hidden while the flag is 0.
    for (int param = 2; param <= 11; ++param) {
        // The text starts out non-empty, so finding it empty afterwards proves that Value cleared
        // it and did not merely leave it alone.
        text = "x";
        EXPECT_EQ(a.Value(kModeFormat, 2, param, text), 0) << param;
        EXPECT_TRUE(text.isEmpty()) << param;
    }
    a.Value(kModeFormat, 2, kAuditEnabled, text);
    EXPECT_EQ(text, U("Не проверять"));
    // The state row says "Да" only for a rule that holds.
    a.Image()[size_t(kAuditRuleSize)] = 1;
    // The stored state has three values: 0 for no result, 1 for a condition that was false and 2
    // for one that holds. The first two look the same in the table.
    for (const auto& [state, word] : {std::pair{0, "Нет"}, {1, "Нет"}, {2, "Да"}}) {
        a.SetState(2, uint8_t(state));
        a.Value(kModeFormat, 2, kAuditStateRow, text);
        EXPECT_EQ(text, U(word)) << state;
    }
}

TEST_F(RuleTest, TextsStayWithinTheirFields)
{
    RuleView view;
    TAudit& a = view.Audit();
    using L = TAuditRuleLayout;
    struct Case {
        int param, offset, room;
    };
    // E-mail and SMS addresses are refused rather than cut (below).
    const Case cases[] = {
        {kAuditMessage, L::MessageName, L::MessageRoom},
        {kAuditServer, L::ServerAddress, L::ServerRoom},
        {kAuditServerPort, L::ServerPort, L::PortRoom},
    };
    a.Image()[size_t(kAuditRuleSize)] = 1; // rule 2 checked
    a.SetValid(true);
    // The first byte of rule 2's condition serves as a tripwire. A text written past the end of
    // its field would replace the Z placed here.
    const size_t conditionByte = size_t(kAuditRuleSize + L::Condition);
    a.Image()[conditionByte] = 'Z';
    // Each text far longer than its field, a different letter per field.
    char16_t letter = u'А';
    // All fields are filled before the first one is read back, so an overrun from one field into
    // another shows up as a wrong letter: А for the message, Б for the server and В for the port.
    for (const Case& c : cases) {
        QString text(2000, QChar(letter++));
        a.Value(kModeParse, 2, c.param, text);
    }
    letter = u'А';
    for (const Case& c : cases) {
        QString back;
        a.Value(kModeFormat, 2, c.param, back);
        // A text that is too long is cut to one character less than the room, so a field of N
        // bytes gives back N - 1 letters.
        EXPECT_EQ(back, QString(c.room - 1, QChar(letter++))) << c.param;
    }
    EXPECT_EQ(a.Image()[conditionByte], 'Z') << "the port text must not run into the condition";
}

// An e-mail address or SMS number longer than its field is refused whole
// (a cut one would reach somebody else); one that just fits is stored.
TEST_F(RuleTest, AddressesLongerThanTheirFieldAreRefused)
{
    RuleView view;
    TAudit& a = view.Audit();
    using L = TAuditRuleLayout;
    struct Case {
        int param, room;
        const char* kept;
    };
    const Case cases[] = {{kAuditEMail, L::EMailRoom, "agronom@example.org"},
                          {kAuditSms, L::SmsRoom, "+79001234567"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.param);
        QString text = QString::fromLatin1(c.kept);
        a.Value(kModeParse, 1, c.param, text);
        // This text is exactly as long as the field's room, which is the shortest length that must
        // be refused. The one below, a character shorter, is the longest that must be accepted.
        QString tooLong(c.room, QLatin1Char('9'));
        EXPECT_THROW(a.Value(kModeParse, 1, c.param, tooLong), ConvertError);
        // The refusal must leave the earlier address in place. It is read through Rule and not
        // through the cell, because the cells of a rule that is not switched on read empty.
        EXPECT_EQ(c.param == kAuditEMail ? a.Rule(1).EMail : a.Rule(1).SmsNumber, c.kept);
        QString fits(c.room - 1, QLatin1Char('7'));
        a.Value(kModeParse, 1, c.param, fits);
        EXPECT_EQ(c.param == kAuditEMail ? a.Rule(1).EMail : a.Rule(1).SmsNumber, fits);
    }
}

TEST_F(RuleTest, ChartPositionFollowsTheViewsByteOrder)
{
    for (const bool swap : {false, true}) {
        RuleView view;
        // The byte order has to be set before the value is parsed, because the parse writes the
        // bytes into the image in that order and Rule reads them back the same way.
        view.SwapBytes = swap ? 1 : 0;
        TAudit& a = view.Audit();
        a.Image()[0] = 1;
        // 300 is 0x012C, so it needs both bytes of the field. If writing and reading disagreed on
        // the order, the result would be 0x2C01, or 11265; a number with two equal bytes would
        // hide the mistake.
        QString text = "300";
        a.Value(kModeParse, 1, kAuditChartPos, text);
        EXPECT_EQ(a.Rule(1).ChartPos, 300) << swap;
    }
}

// Archive engine of the program, with every question answered OK.
class FileServices : public BlockFileServices {
public:
    bool ConfirmOk(const QString&, const TFController* = nullptr) override { return true; }
};

TEST_F(RuleTest, RulesLiveInAOneRecordArchive)
{
    FileServices files;
    // Replaces the fixture's block services for this test, so that WriteToController really stores
    // to disk and the archive can be loaded again below.
    ScopedServices filesInstalled(files);
    ASSERT_TRUE(ForceDirectories(DataFolderPath())); // made at start-up
    {
        // The first view lives only inside this block. The second one, created after it is gone,
        // can therefore get its rule from nowhere but the archive.
        RuleView view;
        EXPECT_TRUE(view.Audit().IsValid()) << "a new table is a valid, empty one";
        // A view whose table has no archive yet: the load finds nothing.
        EXPECT_FALSE(LoadArchived(view.Audit(), kArchiveLast, kNow));
        SetRule(view.Audit(), {.n = 20, .message = U("Последнее"), .condition = "VAL(2)>90",
                               .delay = 4, .email = "x@y"});
        EXPECT_TRUE(view.Audit().WriteToController(nullptr)) << "a new table can be stored";
        // The second store differs from the first in message and condition and has no e-mail
        // address. Loading it later must show the new texts and an empty address, with nothing
        // left over from the first store.
        SetRule(view.Audit(), {.n = 20, .message = U("Изменено"), .condition = "VAL(2)>95"});
        EXPECT_TRUE(view.Audit().WriteToController(nullptr));
        const QString file = ArchiveFileName(view.Audit(), kNow);
        ASSERT_FALSE(file.isEmpty());
        const ArchiveFileInfo info = InspectArchive(file, view.Audit().DataSize);
        EXPECT_FALSE(info.damaged);
        EXPECT_EQ(info.records, 1) << "the rule table is kept as one record";
    }
    RuleView again;
    ASSERT_TRUE(LoadArchived(again.Audit(), kArchiveLast, kNow));
    const TAuditRule r = again.Audit().Rule(20);
    EXPECT_EQ(r.MessageName, U("Изменено"));
    EXPECT_EQ(r.Condition, "VAL(2)>95");
    EXPECT_EQ(r.Enabled, 1);
    EXPECT_EQ(r.EMail, QString());
    // RepeatCount is indexed by the rule number itself, so entry 20 belongs to rule 20.
    EXPECT_EQ(again.Audit().RepeatCount[20], 0) << "counts live only while the program runs";
}

// ---- Evaluation after a poll ----

TEST_F(RuleTest, HoldsFiresAndEnds)
{
    RuleView view;
    TAudit& a = view.Audit();
    // A non-zero mail handle is needed for command files to be written at all;
    // NoMailProgramNoFiles shows the same kind of rule without it.
    MailHandle() = 2;
    SetRule(a, {.n = 3, .message = U("Холодно"), .condition = "VAL(1)<10", .delay = 2,
                .email = "agronom@example.org"});
    const QString file = DataFolderPath() + U("fml/Теплица 1 Rule3email.oml");

    view.SetValues(5);
    // A rule fires on the poll where its count first exceeds the delay. With delay 2, polls 1 and
    // 2 only count, and poll 3 brings the report and the command file. Polls 4 and 5 go on
    // counting without a second report.
    for (int poll = 1; poll <= 5; ++poll) {
        a.Check(view);
        EXPECT_EQ(RuleResult(view, 3), 2) << poll;
        EXPECT_EQ(a.RepeatCount[3], poll);
        EXPECT_EQ(Ctx().SpeakPriority, 1);
        if (poll == 2) {
            EXPECT_FALSE(QFile::exists(file)) << "not fired yet";
        }
        if (poll == 3) {
            EXPECT_EQ(ReadFile(file), U("Body=[Мон]<Теплица 1> Холодно\r\nNameAddrTo=agronom@example.org\r\n"));
        }
    }
    // The journal gets two kinds of line: a rule line on each poll where the condition holds, even
    // before the delay has passed, and a state line only when the rule fires or ends.
    EXPECT_EQ(RuleLines(), QStringList(5, U("Холодно")));
    EXPECT_EQ(StateLines(), QStringList({U("Холодно ")}));

    view.SetValues(15);
    a.Check(view);
    EXPECT_EQ(RuleResult(view, 3), 1);
    EXPECT_EQ(a.RepeatCount[3], 0);
    // The time in the closing report leaves out the delay: five polls held minus a delay of 2
    // gives 3 minutes. In the first case of DelayCounting it is 2 - 0 = 2.
    EXPECT_EQ(StateLines().last(), U("Холодно  снято через 3 минут"));
    // The closing report replaces the earlier contents of the same file and is not appended to it,
    // so the whole file is compared.
    EXPECT_EQ(ReadFile(file),
              U("Body=[Мон]<Теплица 1> Холодно снято через 3 минут\r\nNameAddrTo=agronom@example.org\r\n"));
    EXPECT_TRUE(host.webEvents.empty());
    // Checking changes the states and counts in the program only. The write length and flags stay
    // as they are in a fresh table, so a poll does not make the table look edited.
    EXPECT_EQ(a.WriteLen, 0);
    EXPECT_EQ(a.Flags, 0x41u);
}

TEST_F(RuleTest, DelayCounting)
{
    struct Case {
        const char* name;
        uint8_t delay;
        std::vector<int> temperatures; // one poll each; below 10 holds
        std::vector<QString> stateLines;
        int finalCount;
    };
    // In the second case the count reaches 2, below the delay of 3, then falls to 0 at 20 degrees
    // and ends at 1 with no report. In the third it passes a delay of 1 on the second poll,
    // reports once and still counts on to 3.
    const Case cases[] = {
        {"delay 0 fires at once, ends after two", 0, {5, 5, 20},
         {U("Х "), U("Х  снято через 2 минут")}, 0},
        {"false before firing reports nothing", 3, {5, 5, 20, 5}, {}, 1},
        {"exactly at the delay", 1, {5, 5, 5}, {U("Х ")}, 3},
    };
    for (const Case& c : cases) {
        // Journal lines are collected in the fixture's services, not in the view, so they must be
        // cleared or a case would also see the lines of the one before it.
        services.Clear();
        RuleView view;
        SetRule(view.Audit(), {.n = 1, .message = U("Х"), .condition = "VAL(1)<10", .delay = c.delay});
        for (int t : c.temperatures) {
            view.SetValues(uint8_t(t));
            view.Audit().Check(view);
        }
        EXPECT_EQ(StateLines(), QStringList(c.stateLines.begin(), c.stateLines.end())) << c.name;
        EXPECT_EQ(view.Audit().RepeatCount[1], c.finalCount) << c.name;
    }
}

TEST_F(RuleTest, DisabledRuleKeepsItsCountAndState)
{
    RuleView view;
    TAudit& a = view.Audit();
    SetRule(a, {.n = 1, .message = U("Х"), .condition = "VAL(1)<10", .delay = 5});
    view.SetValues(5);
    a.Check(view);
    a.Check(view);
    a.Image()[0] = 0;
    // At 50 the condition is false, so an evaluation would reset the count to 0. That the count
    // stays at 2 shows the rule was skipped altogether.
    view.SetValues(50);
    a.Check(view);
    EXPECT_EQ(a.RepeatCount[1], 2);
    EXPECT_EQ(a.Rule(1).State, 2) << "a rule not checked keeps its last State";
    // Evaluating a switched-off rule directly gives 0, although its stored State is still 2. Code
    // that needs the current answer must not read the stored State alone.
    EXPECT_EQ(EvaluateRule(view, 1), 0);
    a.Image()[0] = 1;
    view.SetValues(5);
    a.Check(view);
    // Counting resumes from the kept value, 2 + 1 = 3; switching a rule off and on again does not
    // restart its delay.
    EXPECT_EQ(a.RepeatCount[1], 3);
}

TEST_F(RuleTest, EmptyConditionNeverHolds)
{
    RuleView view;
    SetRule(view.Audit(), {.n = 1, .message = U("Х"), .condition = ""});
    view.Audit().Check(view);
    EXPECT_EQ(view.Audit().RepeatCount[1], 0);
    EXPECT_TRUE(RuleLines().isEmpty());
    // An empty condition gives 0, no result, and not 1, which would mean that a condition was
    // evaluated and found false.
    EXPECT_EQ(RuleResult(view, 1), 0);
}

TEST_F(RuleTest, LaterRulesSeeEarlierResultsOfThisPoll)
{
    RuleView view;
    TAudit& a = view.Audit();
    SetRule(a, {.n = 1, .message = U("Раньше"), .condition = "RULE(2)=2"});
    SetRule(a, {.n = 2, .message = U("Основное"), .condition = "VAL(1)<10"});
    SetRule(a, {.n = 3, .message = U("Позже"), .condition = "RULE(2)=2"});
    view.SetValues(5);
    a.Check(view);
    // Rules run in number order. On the first poll rule 1 asks for rule 2 before it has been
    // evaluated and finds no result, while rule 3 runs after it and already sees 2.
    EXPECT_EQ(RuleLines(), QStringList({U("Основное"), U("Позже")}));
    services.Clear();
    a.Check(view);
    // On the second poll rule 1 sees the result left by the first poll. A reference to a higher
    // rule number is therefore one poll late, and renumbering rules can change when they hold.
    EXPECT_EQ(RuleLines(), QStringList({U("Раньше"), U("Основное"), U("Позже")}));
}

TEST_F(RuleTest, MessageValuesAreExpanded)
{
    RuleView view;
    SetRule(view.Audit(), {.n = 1, .message = U("Темп VAL(100001)"), .condition = "VAL(1)>20"});
    view.SetValues(25);
    view.Audit().Check(view);
    ASSERT_EQ(RuleLines().size(), 1);
    // The reference in the message is replaced by the reading and the text C, with carriage
    // returns setting them off from the rest.
    EXPECT_EQ(RuleLines()[0], U("Темп \r25\rC\r"));
}

TEST_F(RuleTest, ArchiveViewsWriteNoFilesAndNoEvents)
{
    RuleView view;
    // A data folder of its own is what makes this an archive view. The mail handle, web switch and
    // uploader are all turned on, so nothing else can explain the missing files and events.
    view.DataDir = home.path() + "/arch/";
    MailHandle() = 2;
    Ctx().Switches.mnAudServerVZR = true;
    Ctx().UploaderHandle = 1;
    SetRule(view.Audit(), {.n = 1, .message = U("Х"), .condition = "VAL(1)<10", .email = "a@b"});
    view.SetValues(5);
    view.Audit().Check(view);
    view.SetValues(50);
    view.Audit().Check(view);
    EXPECT_EQ(RuleLines().size(), 1);
    // The journal is still kept for such a view: one state line when the rule fires on the first
    // poll and another when it ends on the second.
    EXPECT_EQ(StateLines().size(), 2);
    EXPECT_TRUE(host.webEvents.empty());
    EXPECT_FALSE(QFile::exists(view.DataDir + "fml"));
    EXPECT_FALSE(QFile::exists(DataFolderPath() + "fml"));
}

TEST_F(RuleTest, WebClientTakesTheReportsInsteadOfMail)
{
    RuleView view;
    MailHandle() = 2;
    Ctx().Switches.mnAudServerVZR = true;
    // The web client takes over when its switch is on and an uploader handle is set. The mail
    // handle is non-zero too, which shows that the web client comes first and no command files are
    // written beside it.
    Ctx().UploaderHandle = 7;
    SetRule(view.Audit(), {.n = 1, .message = U("Холодно"), .condition = "VAL(1)<10",
                           .email = "a@b", .server = "10.0.0.1"});
    SetRule(view.Audit(), {.n = 4, .message = U("Сухо"), .condition = "VAL(2)<30", .sms = "+7900"});
    view.SetValues(5, 20);
    view.Audit().Check(view);
    ASSERT_EQ(host.webEvents.size(), 1u) << "one event per poll";
    // Both rules share one event text. Each adds its message, its number and a 0, followed by an
    // Addr pair for each address it has: two pairs for rule 1, with e-mail and server, and one for
    // rule 4, with SMS only.
    EXPECT_EQ(host.webEvents[0].event,
              U("Холодно ;1;0;Addr;a@b;Addr;10.0.0.1;Сухо ;4;0;Addr;+7900;"));
    EXPECT_EQ(host.webEvents[0].time, kNow);
    EXPECT_FALSE(QFile::exists(DataFolderPath() + "fml"));
}

TEST_F(RuleTest, CommandFilesOfEachAddress)
{
    RuleView view;
    view.Alias = U("Блок А");
    MailHandle() = 2;
    // The constant condition 1 holds on every poll, so the rule fires at once and no readings have
    // to be set.
    SetRule(view.Audit(), {.n = 12, .message = U("Тревога"), .condition = "1", .sms = "+7900",
                           .server = "srv", .port = "2101"});
    view.Audit().Check(view);
    // The view's alias takes the place of its default name, both in the file name and in the Body
    // line. The address kind completes the name, so each address of a rule has its own file.
    const QString base = DataFolderPath() + U("fml/Блок А Rule12");
    EXPECT_FALSE(QFile::exists(base + "email.oml"));
    EXPECT_EQ(ReadFile(base + "sms.oml"), U("Body=[Мон]<Блок А> Тревога\r\ntels=+7900\r\n"));
    // The server file is the only one of the three with a third key, for the port.
    EXPECT_EQ(ReadFile(base + "ser.oml"),
              U("Body=[Мон]<Блок А> Тревога\r\nServer=srv\r\nServPort=2101\r\n"));
}

TEST_F(RuleTest, NoMailProgramNoFiles)
{
    RuleView view;
    SetRule(view.Audit(), {.n = 1, .message = U("Х"), .condition = "1", .email = "a@b"});
    view.Audit().Check(view);
    EXPECT_FALSE(QFile::exists(DataFolderPath() + "fml"));
}

TEST_F(RuleTest, UnsafeDisplayNameWritesNoFile)
{
    RuleView view;
    // The alias becomes part of the command file's name, and here it would lead out of the fml
    // folder. The rule must write no file and leave an event of colour 255 in the journal.
    view.Alias = U("../../etc");
    MailHandle() = 2;
    SetRule(view.Audit(), {.n = 1, .message = U("Х"), .condition = "1", .email = "a@b"});
    view.Audit().Check(view);
    EXPECT_FALSE(QFile::exists(DataFolderPath() + "fml/../../etc Rule1email.oml"));
    EXPECT_FALSE(QFile::exists(home.path() + "/etc Rule1email.oml"));
    bool reported = false;
    for (const auto& e : services.events)
        reported = reported || e.color == 255;
    EXPECT_TRUE(reported);
}

TEST_F(RuleTest, LineBreaksCannotAddKeys)
{
    RuleView view;
    MailHandle() = 2;
    view.Alias = U("Т");
    // Command files hold one key per line, so a line break inside the message would turn its
    // remainder into another key. Whatever the message contains, the file must keep exactly two
    // lines.
    SetRule(view.Audit(), {.n = 1, .message = U("Х\r\nCmd=SetFile"), .condition = "1",
                           .email = "a@b"});
    view.Audit().Check(view);
    const QStringList lines =
        ReadFile(DataFolderPath() + U("fml/Т Rule1email.oml")).split("\r\n", Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[0].startsWith("Body="));
    EXPECT_TRUE(lines[1].startsWith("NameAddrTo="));
}

TEST_F(RuleTest, CheckRulesOnlyForViewsWithARuleBlock)
{
    RuleView view;
    SetRule(view.Audit(), {.n = 1, .message = U("Х"), .condition = "1"});
    CheckRules(view);
    EXPECT_EQ(RuleLines().size(), 1);
    // A view without a rule block is skipped quietly: the journal gains no second line, and
    // RuleResult gives 0 even though rule 1 held a moment ago.
    view.AuditBlock = nullptr;
    CheckRules(view);
    EXPECT_EQ(RuleLines().size(), 1);
    EXPECT_EQ(RuleResult(view, 1), 0);
}

// The main window's host: the poll callback checks the view's rules.
class RuleHost : public RecordingViewHost {
public:
    // The base class counts the call, which the test reads as ruleChecks. The vz:: prefix is
    // needed because the plain name would find this very method and call it again without end.
    void CheckRules(TFPicCtr& view) override
    {
        RecordingViewHost::CheckRules(view);
        vz::CheckRules(view);
    }
};

TEST_F(RuleTest, PollCallbackChecksTheRules)
{
    RuleHost ruleHost;
    ScopedViewHost installedHost(ruleHost);
    RuleView view;
    SetRule(view.Audit(), {.n = 1, .message = U("Холодно"), .condition = "VAL(1)<10"});
    view.SetValues(5);
    view.Refresh();
    EXPECT_EQ(ruleHost.ruleChecks, 1);
    EXPECT_EQ(RuleLines(), QStringList({U("Холодно")}));
    // No rules are checked on a poll without data.
    view.Blocks[0]->SetValid(false);
    view.Refresh();
    EXPECT_EQ(ruleHost.ruleChecks, 1);
    EXPECT_EQ(RuleLines().size(), 1);
}

// ---- Rule bars ----

TEST_F(RuleTest, RuleBars)
{
    RuleView view;
    TAudit& a = view.Audit();
    SetRule(a, {.n = 2, .message = U("Холодно VAL(1)"), .condition = "VAL(1)<10"});
    QString pos = "7";
    a.Value(kModeParse, 2, kAuditChartPos, pos);
    QString color = "255";
    a.Value(kModeParse, 2, kAuditChartColor, color);

    ChartModel chart;
    ChartSeries& bars = chart.AddSeries(SeriesKind::Gantt);
    const double minute = 1.0 / 1440;
    // Plots one record: its time goes into the first block, its temperature into the view, and 0
    // asks for all rules. Check is not called, so the bars do not depend on the journal's
    // evaluation.
    auto record = [&](double t, uint8_t temperature) {
        view.Blocks[0]->DataTime = t;
        view.SetValues(temperature);
        a.PlotStates(view, 0, bars);
    };
    record(kNow, 5);
    record(kNow + 2 * minute, 5); // extends the bar
    ASSERT_EQ(bars.Count(), 1);
    // The bar starts one minute before the first record that holds, so that even a single record
    // has some width. Later records that hold only move its end.
    EXPECT_DOUBLE_EQ(bars.Start(0), kNow - minute);
    EXPECT_DOUBLE_EQ(bars.End(0), kNow + 2 * minute);
    EXPECT_EQ(bars.Y(0), 7);
    EXPECT_EQ(bars.PointColor(0), 255);
    EXPECT_EQ(bars.Label(0), U("Холодно \r5\rC\r"));

    record(kNow + 3 * minute, 20); // ends it
    record(kNow + 30 * minute, 5); // within the hour: blank label
    // The rule stopped holding in between, so the record at 30 minutes opens a second bar and does
    // not stretch the first.
    ASSERT_EQ(bars.Count(), 2);
    EXPECT_EQ(bars.Label(1), " ");
    record(kNow + 31 * minute, 20);
    record(kNow + 3 * 60 * minute, 5);
    ASSERT_EQ(bars.Count(), 3);
    // The third bar opens 180 minutes after the first and about 150 after the second, more than an
    // hour either way, so its label is written out again with the reading at that time.
    EXPECT_EQ(bars.Label(2), U("Холодно \r5\rC\r"));

    // One rule only, after a reset.
    ClearGanttSlots(2);
    ChartModel other;
    ChartSeries& one = other.AddSeries(SeriesKind::Gantt);
    view.Blocks[0]->DataTime = kNow + 4 * 60 * minute;
    // A second argument other than 0 limits the plot to that rule. The temperature is still 5 from
    // the last record, so rule 2 holds and gets its bar, while rule 5 adds nothing.
    a.PlotStates(view, 5, one);
    EXPECT_EQ(one.Count(), 0) << "rule 5 is not checked";
    a.PlotStates(view, 2, one);
    EXPECT_EQ(one.Count(), 1);
}

} // namespace
} // namespace vz::ruletest
