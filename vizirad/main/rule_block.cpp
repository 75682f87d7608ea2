/*
 * Keeps a table of audit rules, evaluates their conditions for a view and reports those that hold
 * long enough. Each rule is a fixed-size record in the block's image: Rule decodes it, GetValue
 * serves the table editor, and EvaluateRule writes the result back into its state byte. Check goes
 * through the rules in order, counts passes in RepeatCount and sends reports to the state log and
 * then to the web event queue or the mail files. PlotStates evaluates the same rules for charts
 * without touching those counts. The chart tracks are one set shared by the program.
 */
#include "vizirad/main/rule_block.h"

#include "platform/paths/paths.h"
#include "platform/text/cp1251.h"
#include "platform/text/format.h"
#include "vizirad/core/context.h"
#include "vizirad/core/core_services.h"
#include "vizirad/core/message_table.h"
#include "vizirad/core/view_base.h"
#include "vizirad/main/journal.h"
#include "vizirad/main/mail_exchange.h"

#include <cstring>

namespace vz {

namespace {

using L = TAuditRuleLayout;

constexpr int kMsgShortName = 324;  // "Аудит"
constexpr int kMsgCaption = 325;    // "Правило"
constexpr int kMsgRemovedAfter = 161; // "снято через"
constexpr int kMsgMinutes = 512;    // "минут"
// Init and Check both set these, so a change here reaches a new block as well as one being
// checked.
constexpr uint32_t kAuditFlags = kBlockRuleStates | kBlockLatestOnly;
constexpr double kNoRangeCheck = kDefAbsentNoRange;

// Row colour of the condition.
constexpr int32_t kConditionRowColor = 0xAFDFAF;

// Value types of the rows.
constexpr uint8_t kTypeByte = 4;
constexpr uint8_t kTypeInt16 = 13;
constexpr uint8_t kTypeEnum = 20;
constexpr uint8_t kTypeText = 23;
constexpr uint8_t kTypeColor = 24;

// Enumerations name their words by 1-based entry numbers: 327..328 are
// "Не проверять" and "Проверять", 330..331 "Нет" and "Да".
const ParamSeed kAuditParams[kAuditParamCount] = {
    {.Name = "Надо ли проверять", .Format = kTypeEnum, .Kind = 12, .Min = 327, .Max = 328,
     .Def = kNoRangeCheck, .Index = L::Enabled, .AccR = 4, .AccW = 4},
    {.Name = "Создать сообщение с именем", .Format = kTypeText, .Kind = 12, .Min = 0, .Max = 180,
     .Def = kNoRangeCheck, .Index = L::MessageName, .AccR = 4, .AccW = 9},
    {.Name = "Если выполняется условие", .Format = kTypeText, .Kind = 13, .Min = 0, .Max = 1650,
     .Def = kNoRangeCheck, .Index = L::Condition, .Color = kConditionRowColor, .AccR = 4,
     .AccW = 4},
    {.Name = "Вывести в графике на поз", .Format = kTypeInt16, .Kind = 12,
     .Def = kNoRangeCheck, .Index = L::ChartPos, .AccR = 4, .AccW = 9},
    {.Name = "Цвет графика", .Format = kTypeColor, .Kind = 12, .Def = kNoRangeCheck,
     .Index = L::ChartColor, .AccR = 4, .AccW = 9},
    {.Name = "Если условие выполняется более", .Format = kTypeByte, .Unit = "мин", .Kind = 12,
     .Def = kNoRangeCheck, .Index = L::DelayMinutes, .AccR = 4, .AccW = 9},
    {.Name = "Послать e-mail по адресу", .Format = kTypeText, .Kind = 12, .Def = kNoRangeCheck,
     .Index = L::EMail, .AccR = 4, .AccW = 9},
    {.Name = "Послать SMS по номеру", .Format = kTypeText, .Kind = 12, .Min = 0, .Max = 20,
     .Def = kNoRangeCheck, .Index = L::SmsNumber, .AccR = 4, .AccW = 9},
    {.Name = "Передать серверу по адресу", .Format = kTypeText, .Kind = 12, .Min = 0, .Max = 80,
     .Def = kNoRangeCheck, .Index = L::ServerAddress, .AccR = 50, .AccW = 9},
    {.Name = "Номер порта сервера", .Format = kTypeText, .Kind = 12, .Def = kNoRangeCheck,
     .Index = L::ServerPort, .AccR = 50, .AccW = 9},
    {.Name = "Сейчас состояние условия", .Format = kTypeEnum, .Kind = 11, .Min = 330, .Max = 331,
     .Def = kNoRangeCheck, .Index = L::State, .AccR = 4, .AccW = 50},
};

// One definition serves all rule columns; its Index is the record size, the same value Init gives
// ColStride.
const ColSeed kAuditColumns[] = {{.Name = "Правило", .Index = kAuditRuleSize}};

// Room of each text row's field, zero byte included.
int TextRoom(int param)
{
    // Zero means that the row is not a text row, which GetValue uses to decide whether to cut.
    switch (param) {
    case kAuditMessage: return L::MessageRoom;
    case kAuditCondition: return L::ConditionRoom;
    case kAuditEMail: return L::EMailRoom;
    case kAuditSms: return L::SmsRoom;
    case kAuditServer: return L::ServerRoom;
    case kAuditServerPort: return L::PortRoom;
    default: return 0;
    }
}

// The text cut so that its 1251 bytes and a zero fit `room` bytes; a zero
// inside the text ends it, as it would in the field.
QString FitText(const QString& text, int room)
{
    // Works on bytes, as the room is counted in them: a room of 5 turns "abcdef" into "abcd". A
    // 1251 character is one byte, so the cut cannot split one.
    QByteArray bytes = ToCp1251(text);
    const qsizetype zero = bytes.indexOf('\0');
    if (zero >= 0)
        bytes.truncate(zero);
    if (bytes.size() > room - 1)
        bytes.truncate(room - 1);
    return FromCp1251(bytes);
}

// One place more than there are rules, so that slot n belongs to rule n without an offset. The
// tracks last until ClearGanttSlots resets them.
std::array<GanttTrack, kAuditRules + 1>& GanttSlots()
{
    static std::array<GanttTrack, kAuditRules + 1> tracks;
    return tracks;
}

} // namespace

std::span<const ParamSeed> AuditParamSeed() { return kAuditParams; }
std::span<const ColSeed> AuditColumnSeed() { return kAuditColumns; }

// ---- The block ----

TAudit::TAudit(TFController& owner) : TBlock(owner) {}

// Describes the table to the base class: a column per rule and a row per parameter, over an image
// of kAuditRules records. The repeat counts start at zero, so delays begin anew.
void TAudit::Init()
{
    ParamCount = kAuditParamCount;
    ColCount = kAuditRules;
    ColStride = kAuditRuleSize;
    DataSize = kAuditRules * kAuditRuleSize;
    WriteLen = 0;
    ShortName = Msg(kMsgShortName).left(kShortNameMax);
    Caption = Msg(kMsgCaption).left(kCaptionMax);
    UseParams(SharedParams(kAuditParams));
    UseColumns(SharedColumns(kAuditColumns));
    ColDefCount = 1;
    Flags = kAuditFlags;
    RepeatCount.fill(0);
    // No controller fills this block: an empty table is a valid one.
    Valid = 1;
}

// An owner without a DataDir has its table marked valid before the base class takes over the write
// and the callback.
bool TAudit::WriteToController(TBlockCallback callback)
{
    if (Owner->DataDir.isEmpty())
        SetValid(true);
    return TBlock::WriteToController(std::move(callback));
}

// Gives a default record when n is out of range or the image does not reach the end of record n:
// rule 3 needs three whole records. Callers can therefore ask without checking first.
TAuditRule TAudit::Rule(int n) const
{
    TAuditRule r;
    const std::span<uint8_t> image = Image();
    if (n < 1 || n > kAuditRules || image.size() < size_t(n) * kAuditRuleSize)
        return r;
    const uint8_t* p = image.data() + size_t(n - 1) * kAuditRuleSize;
    auto text = [p](int offset, int room) {
        const auto* start = p + offset;
        // The search stops at the field's room; a field filled to the last byte has no zero and is
        // taken whole.
        const auto* end = static_cast<const uint8_t*>(std::memchr(start, 0, size_t(room)));
        return FromCp1251(QByteArrayView(start, end ? end - start : room));
    };
    r.Enabled = p[L::Enabled];
    r.State = p[L::State];
    r.DelayMinutes = p[L::DelayMinutes];
    // The position is kept in the order the view's 16-bit cells use, so
    // that what the table editor stores is what the charts read.
    const uint16_t pos = Owner->SwapBytes ? uint16_t(p[L::ChartPos] | p[L::ChartPos + 1] << 8)
                                          : uint16_t(p[L::ChartPos] << 8 | p[L::ChartPos + 1]);
    // Passing through int16_t keeps negative positions: the bytes FF FF read as -1. The bytes 01
    // 02 give 0x0201 with SwapBytes and 0x0102 without.
    r.ChartPos = int16_t(pos);
    // Unlike the position, the colour is read low byte first whatever SwapBytes says.
    r.ChartColor = int32_t(uint32_t(p[L::ChartColor]) | uint32_t(p[L::ChartColor + 1]) << 8
                           | uint32_t(p[L::ChartColor + 2]) << 16
                           | uint32_t(p[L::ChartColor + 3]) << 24);
    r.MessageName = text(L::MessageName, L::MessageRoom);
    r.EMail = text(L::EMail, L::EMailRoom);
    r.SmsNumber = text(L::SmsNumber, L::SmsRoom);
    r.ServerAddress = text(L::ServerAddress, L::ServerRoom);
    r.ServerPort = text(L::ServerPort, L::PortRoom);
    r.Condition = text(L::Condition, L::ConditionRoom);
    return r;
}

// Writes straight into the image, where Rule and RuleResult read it; a rule number outside the
// table or the image is ignored.
void TAudit::SetState(int n, uint8_t state)
{
    const std::span<uint8_t> image = Image();
    if (n >= 1 && n <= kAuditRules && image.size() >= size_t(n) * kAuditRuleSize)
        image[size_t(n - 1) * kAuditRuleSize + L::State] = state;
}

// Adds the rules' own checks around the base class: parsing may throw ConvertError, formatting may
// replace the text, and a column outside the table goes to the base class unchanged.
double TAudit::GetValue(uint8_t mode, int32_t col, int32_t param, QString& text)
{
    if (col >= 1 && col <= kAuditRules && param >= 1) {
        // The remainder is the row: a param of 1003 is treated as row 3. The base class still
        // receives the full number.
        const int row = param % 1000;
        if ((mode & kModeParse) && row == kAuditCondition) {
            // The table editor parses every cell it shows before it saves:
            // the condition as it stands passes, any other text is refused.
            QString stored;
            TBlock::GetValue(kModeFormat, col, param, stored);
            if (text != stored)
                throw ConvertError(QStringLiteral("Условие правила меняется в редакторе формул"));
            return 0;
        }
        // A rule that is switched off shows blanks from the message row on. Parsing and probing go
        // past this test, so its cells can still be stored.
        if (row >= kAuditMessage && !(mode & (kModeParse | kModeProbe)) && Rule(col).Enabled == 0) {
            text.clear();
            return 0;
        }
        if ((mode & kModeParse) && (row == kAuditEMail || row == kAuditSms)) {
            // An address cut to fit would send the notice elsewhere: one
            // that does not fit is refused, and the editor marks its cell.
            QByteArray bytes = ToCp1251(text);
            if (const qsizetype zero = bytes.indexOf('\0'); zero >= 0)
                bytes.truncate(zero);
            // One byte stays free for the closing zero: a room of 21 would take 20 bytes. What
            // follows a zero in the text is not counted.
            if (bytes.size() > TextRoom(row) - 1)
                throw ConvertError(QStringLiteral("адрес длиннее поля: %1 байт, помещается %2")
                                       .arg(bytes.size())
                                       .arg(TextRoom(row) - 1));
        }
        // The remaining texts are cut without an error. Addresses being parsed have passed the
        // length check above and come through this unshortened.
        if ((mode & (kModeParse | kModeProbe)) && TextRoom(row) > 0)
            text = FitText(text, TextRoom(row));
        const double result = TBlock::GetValue(mode, col, param, text);
        // Set after the base call, so that the rule's own colour is what the cell is left with.
        if (row == kAuditChartColor)
            Cells().CellColor = Rule(col).ChartColor;
        // The state byte holds 0 (not evaluated), 1 (false) or 2 (true)
        // while its words are only "Нет" and "Да": true alone reads "Да".
        if (row == kAuditStateRow && !(mode & (kModeParse | kModeProbe))) {
            // State 2 takes the entry in Max, here 331; states 0 and 1 take the one in Min, 330.
            // The numeric result is returned as the base class gave it.
            if (const TParamDef* def = ParamDef(kAuditStateRow))
                text = MsgNumbered(int(Rule(col).State == 2 ? def->Max : def->Min));
        }
        return result;
    }
    return TBlock::GetValue(mode, col, param, text);
}

// ---- Evaluation ----

TAudit* AuditOf(TFPicCtr& view) { return dynamic_cast<TAudit*>(view.AuditBlock); }

// Returns the stored state without evaluating: 0 not evaluated, 1 false, 2 true. A view without
// rules gives 0.
int RuleResult(TFPicCtr& view, int n)
{
    TAudit* audit = AuditOf(view);
    return audit ? audit->Rule(n).State : 0;
}

// Evaluates the condition now and stores the result. A rule that is switched off gives 0 and its
// stored state is left alone.
int EvaluateRule(TFPicCtr& view, int n)
{
    TAudit* audit = AuditOf(view);
    if (!audit)
        return 0;
    const TAuditRule rule = audit->Rule(n);
    if (rule.Enabled == 0)
        return 0;
    ViewFormulaSource source(view);
    const uint8_t result = Formula().Evaluate(rule.Condition, &source);
    audit->SetState(n, result);
    return result;
}

int ViewFormulaSource::TagParam(int tag) const { return view_.TagParam(tag); }

// The text form is discarded; a formula needs the number. Without a state block there is no value,
// which differs from a value of zero.
std::optional<double> ViewFormulaSource::StateCellValue(int column, int param)
{
    TBlock* state = view_.Blocks[0];
    if (!state)
        return std::nullopt;
    QString text;
    return state->Value(kModeFormat, column, param, text);
}

// Reads the stored result and does not evaluate, so rules that name each other cannot recurse. In
// Check's ascending order, rule 5 sees what rule 2 gave in this pass, while rule 2 sees what rule
// 5 gave before.
std::optional<int> ViewFormulaSource::RuleResult(int n)
{
    if (!AuditOf(view_))
        return std::nullopt;
    // The qualifier is needed: inside the class the plain name finds this member and not the free
    // function.
    return vz::RuleResult(view_, n);
}

namespace {

// The mail program's command files of one report: e-mail, SMS and server
// message, each when its address is set.
void WriteRuleMail(TFPicCtr& view, int n, const QString& body, const TAuditRule& rule)
{
    // For rule 3 the names are the view's name followed by " Rule3email.oml", " Rule3sms.oml" and
    // " Rule3ser.oml".
    const QString stem = view.DisplayName() + QStringLiteral(" Rule") + QString::number(n);
    // The longest of the three names must be one plain file name.
    if (!IsSafeNamePart(stem + QStringLiteral("email.oml"))) {
        Services().AddEvent(view.DisplayName(),
                            QStringLiteral("Имя контроллера не годится для файла почты"), 255, 0,
                            kKeepColor);
        return;
    }
    const QString folder = view.DataFolder() + QStringLiteral("fml/");
    ForceDirectories(folder);
    const QString base = folder + stem;
    TFCDP list;
    list.AddValue(kCdpBody, body);
    bool written = false;
    // A file that fails is put in the journal and the others are still tried; one success is
    // enough to wake the mail program.
    auto save = [&](const char* suffix) {
        QString error;
        if (list.SaveToFile(base + QLatin1String(suffix), &error))
            written = true;
        else
            Services().AddEvent(view.DisplayName(), error, 255, 0, kKeepColor);
    };
    if (!rule.EMail.isEmpty()) {
        list.AddValue(kCdpNameAddrTo, rule.EMail);
        save("email.oml");
        // The list is reused with the same body, so each address is removed again or it would also
        // stand in the next file. The server's entries come last and can stay.
        list.DeleteValue(kCdpNameAddrTo);
    }
    if (!rule.SmsNumber.isEmpty()) {
        list.AddValue(kCdpTels, rule.SmsNumber);
        save("sms.oml");
        list.DeleteValue(kCdpTels);
    }
    if (!rule.ServerAddress.isEmpty()) {
        list.AddValue(kCdpServer, rule.ServerAddress);
        list.AddValue(kCdpServPort, rule.ServerPort);
        save("ser.oml");
    }
    if (written)
        WakeMail();
}

} // namespace

// One pass over the rules. Passes are counted, not clock time, so the delay and the "minutes" in
// the text are right when this runs once a minute.
void TAudit::Check(TFPicCtr& view)
{
    WriteLen = 0;
    Flags = kAuditFlags;
    ViziradContext& c = Ctx();
    TBlock* state = view.Blocks[0];
    QString eventText;
    for (int n = 1; n <= kAuditRules; ++n) {
        const TAuditRule rule = Rule(n);
        // A rule that is switched off is neither evaluated nor reported.
        if (rule.Enabled == 0)
            continue;
        const int result = EvaluateRule(view, n);
        QString message;
        QString suffix;
        bool report = false;
        if (result == 2) {
            QString expanded = rule.MessageName;
            if (state)
                state->ExpandValueRefs(expanded);
            c.SpeakPriority = 1;
            // The journal gets an event on every pass in which the condition holds; the delay
            // applies to the report further down.
            Services().AddEvent(view.DisplayName(), expanded, kJournalRuleColor, 0, kKeepColor);
            ++RepeatCount[n];
            // Equality makes the report come once per run: with a delay of 5 it goes out on the
            // sixth true pass in a row and not on the seventh. A delay of 0 reports on the first.
            if (RepeatCount[n] == int32_t(rule.DelayMinutes) + 1) {
                report = true;
                message = expanded;
            }
        } else {
            // The end is reported only if the start was. With a delay of 5 and 9 true passes the
            // text says 4; after 5 passes or fewer nothing is sent.
            if (RepeatCount[n] > int32_t(rule.DelayMinutes)) {
                report = true;
                message = rule.MessageName;
                suffix = QLatin1Char(' ') + Msg(kMsgRemovedAfter) + QLatin1Char(' ')
                         + QString::number(RepeatCount[n] - rule.DelayMinutes) + QLatin1Char(' ')
                         + Msg(kMsgMinutes);
            }
            // A pass that is not true, unevaluated ones included, starts the count again, so a
            // condition that keeps flickering may never reach its delay.
            RepeatCount[n] = 0;
        }
        if (!report)
            continue;
        view.LogState(message + QLatin1Char(' ') + suffix, kKeepColor);
        // A view with a DataDir gets the entry in its state log and nothing is sent out for it.
        if (!view.DataDir.isEmpty())
            continue;
        if (c.Switches.mnAudServerVZR && c.UploaderHandle != 0) {
            // Adds one entry per report, for rule 3 the text, then ";3;0;", then "Addr;" and the
            // address for each one that is set. The server port is not included.
            eventText += message + QLatin1Char(' ') + suffix + QLatin1Char(';') + QString::number(n)
                         + QStringLiteral(";0;");
            for (const QString* addr : {&rule.EMail, &rule.SmsNumber, &rule.ServerAddress})
                if (!addr->isEmpty())
                    eventText += QStringLiteral("Addr;") + *addr + QLatin1Char(';');
        } else if (MailHandle() != 0) {
            // The suffix brings its own leading blank, so none is put before it here.
            const QString body = QLatin1Char('[') + c.ViziradName + QStringLiteral("]<")
                                 + view.DisplayName() + QStringLiteral("> ") + message + suffix;
            WriteRuleMail(view, n, body, rule);
        }
    }
    // All reports of a pass go out as one event, after the loop.
    if (!eventText.isEmpty())
        Host().QueueWebEvent(view, eventText, Clock::Now());
}

// Evaluates the rule anew, which also updates its stored state, but leaves RepeatCount alone, so
// drawing a chart does not advance a delay. The output arguments are set only when it returns
// true.
bool TAudit::RuleActive(TFPicCtr& view, int n, QString& text, int32_t& color, int32_t& pos)
{
    const TAuditRule rule = Rule(n);
    if (rule.Enabled == 0 || EvaluateRule(view, n) != 2)
        return false;
    text = rule.MessageName;
    if (TBlock* state = view.Blocks[0])
        state->ExpandValueRefs(text);
    color = rule.ChartColor;
    pos = rule.ChartPos;
    return true;
}

// An index within the table plots that rule; a value outside it, such as 0, plots them all.
void TAudit::PlotStates(TFPicCtr& view, int index, ChartSeries& series)
{
    const int first = index >= 1 && index <= kAuditRules ? index : 1;
    const int last = index >= 1 && index <= kAuditRules ? index : kAuditRules;
    const TDateTime t = view.Blocks[0] ? view.Blocks[0]->DataTime : 0;
    for (int n = first; n <= last; ++n) {
        QString text;
        int32_t color = 0;
        int32_t pos = 0;
        const bool on = RuleActive(view, n, text, color, pos);
        // The track is fed for inactive rules too, with `on` false, an empty text and zeros for
        // colour and position.
        GanttSlots()[size_t(n)].Feed(series, t, on, pos, color, text);
    }
}

// Zero resets every track, a rule number just its own, and other values are ignored.
void ClearGanttSlots(int n)
{
    if (n == 0) {
        for (GanttTrack& slot : GanttSlots())
            slot.Reset();
    } else if (n >= 1 && n <= kAuditRules) {
        GanttSlots()[size_t(n)].Reset();
    }
}

// The entry point for callers that hold just a view; one without an audit block is skipped.
void CheckRules(TFPicCtr& view)
{
    if (TAudit* audit = AuditOf(view))
        audit->Check(view);
}

} // namespace vz
