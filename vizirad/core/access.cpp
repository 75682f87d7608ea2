/*
 * Decides whether the operator's level suffices for an operation, and raises, limits and stores
 * that level. One AccessState holds the settings, the current grant and the replaceable dialog,
 * while the level itself lives in Ctx().AccessLevel. CheckPassword proves a level by code or
 * master password; NoteLevelChange must then be told of the change, because it creates the grant
 * that ExpireAccessGrant later ends. LoadSaveAccessLevels carries level, grant and action tags to
 * and from the INI file, as quotients hidden under a random remainder.
 */
#include "vizirad/core/access.h"

#include "vizirad/core/access_dialogs.h"
#include "vizirad/core/context.h"
#include "platform/ini/ini_file.h"
#include "platform/paths/paths.h"
#include "platform/text/format.h"

#include <QAction>
#include <QCryptographicHash>
#include <QPasswordDigestor>
#include <QRandomGenerator>

#include <algorithm>
#include <cctype>
#include <limits>

namespace vz {

namespace {

// ---- Built-in settings ----

// The master password's salt and PBKDF2-HMAC-SHA256 hash (20000 rounds).
constexpr char kMasterSaltHex[] = "353dc8234de5d3ffb7c056b686a1ad0e";
constexpr char kMasterHashHex[] = "e1a26f3170a4d6b772751ed1ef9255f50e6d45a58f0e15851d86f86044025ab9";
constexpr int kMasterRounds = 20000;
constexpr int kMasterHashSize = 32;

// The last day a TDateTime can hold (9999-12-31).
constexpr int64_t kLastDay = 2958465;

// Divisors of the access-level file.
constexpr int kDivisorMin = 1000;
constexpr int kDivisorMax = 9999;

// kMainSection is used in the access-level file, kSettingsSection in the INI file handed to
// LoadAccessSettings; they merely share a name.
const QString kMainSection = QStringLiteral("Access");
const QString kSettingsSection = QStringLiteral("Access");

struct AccessState {
    AccessSettings settings = AccessSettings::Defaults();
    AccessGrant grant;
    AccessDialogFn dialog;
};

// The state is built on first use, so its built-in settings are in place for whichever function
// asks first.
AccessState& State()
{
    static AccessState state;
    return state;
}

// The largest code the settings can produce fits in 64 bits.
bool CodesFit(const AccessSettings& s)
{
    using Wide = __int128;
    // The worst case takes the last day at hour 23, the largest factor and, in place of the level,
    // CodeMul2, which is above every level. 128-bit arithmetic lets a result just past the 64-bit
    // limit be seen as too large instead of wrapping.
    const Wide t = Wide(24) * kLastDay + 23;
    const Wide inner = Wide(s.CodeMul2) * t + s.CodeMul2;
    const Wide code = Wide(s.CodeFactorMax) * (1 + Wide(s.CodeMul1) * inner);
    return code <= Wide(std::numeric_limits<int64_t>::max());
}

std::optional<QByteArray> FromHex(const QString& text)
{
    // QByteArray::fromHex skips characters that are not hex digits, so a mistyped text would
    // quietly give other bytes; length and digits are therefore checked first. Non-ASCII
    // characters are turned into 0, which isxdigit refuses and which keeps its argument in the
    // permitted range.
    if (text.size() % 2 != 0)
        return std::nullopt;
    for (QChar c : text)
        if (!isxdigit(c.unicode() < 128 ? c.unicode() : 0))
            return std::nullopt;
    return QByteArray::fromHex(text.toLatin1());
}

// A decimal number without sign or blanks.
std::optional<int64_t> PlainNumber(const QString& text)
{
    // Eighteen digits stay below 10^18, so the loop cannot overflow int64_t.
    if (text.isEmpty() || text.size() > 18)
        return std::nullopt;
    int64_t value = 0;
    for (QChar c : text) {
        if (c < u'0' || c > u'9')
            return std::nullopt;
        value = value * 10 + (c.unicode() - u'0');
    }
    return value;
}

bool SameBytes(const QByteArray& a, const QByteArray& b)
{
    if (a.size() != b.size())
        return false;
    // Differences are gathered over the full length with no early exit, so the time taken does not
    // tell where the first differing byte is.
    unsigned char diff = 0;
    for (qsizetype i = 0; i < a.size(); ++i)
        diff |= uchar(a[i]) ^ uchar(b[i]);
    return diff == 0;
}

bool IsMasterPassword(const QString& text)
{
    const AccessSettings& s = State().settings;
    if (text.isEmpty())
        return false;
    return SameBytes(MasterPasswordHash(text, s.MasterSalt, s.MasterRounds), s.MasterHash);
}

// ---- Scrambled values ----

QString Encode(int64_t value, int divisor)
{
    // The remainder is random in 0..divisor-1, so equal values look different in the file and
    // Decode's integer division drops it. Level 20 with divisor 1234 and remainder 56 is stored as
    // 24736, and 24736 / 1234 gives 20 again.
    const int64_t rest = QRandomGenerator::global()->bounded(divisor);
    return QString::number(value * divisor + rest);
}

std::optional<int64_t> Decode(const IniFile& ini, const QString& section, const QString& name,
                              int64_t divisor)
{
    // Entry names are scrambled but section names are not. A missing, non-numeric or negative
    // entry gives no value, so callers can keep what they have.
    const QString key = ScrambleEntryName(name);
    if (!ini.ValueExists(section, key))
        return std::nullopt;
    const std::optional<int64_t> stored = TryStrToInt64(ini.ReadString(section, key).trimmed());
    if (!stored || *stored < 0)
        return std::nullopt;
    return *stored / divisor;
}

// 0 is left out because it marks a free action, which has no stored entry.
bool IsStoredLevel(int64_t v) { return v >= 1 && v <= kMaxAccessLevel; }

QList<QAction*> ActionsOf(QObject* list)
{
    // Direct children only: actions nested deeper belong to other objects and must not enter this
    // list's section.
    return list ? list->findChildren<QAction*>(Qt::FindDirectChildrenOnly) : QList<QAction*>();
}

// The level and end date of a code that is valid now.
bool DecodeCode(int64_t code, TDateTime& endDate, int& level)
{
    // Undoes IssueCode step by step. For 1195570629996 with the built-in constants: % 9973 gives
    // factor 3; / 3 - 1 gives 398523543331; / 9973 gives 39960247; % 37 gives level 25 and / 37
    // gives 1080006, which is day 45000 and hour part 6.
    const AccessSettings& s = State().settings;
    // The factor, then the level, then the end date with its hour part.
    const int64_t factor = code % s.CodeMul1;
    // The range test comes first: CodeFactorMin is at least 1, so a factor of 0 is refused before
    // it could become a divisor.
    if (factor < s.CodeFactorMin || factor > s.CodeFactorMax || code % factor != 0)
        return false;
    const int64_t unit = code / factor - 1;
    if (unit < 0 || unit % s.CodeMul1 != 0)
        return false;
    const int64_t x = unit / s.CodeMul1;
    // The remainder can run up to CodeMul2 - 1, which is 36 by default, so values from
    // CodeLevelBound (31) upward are refused as levels.
    const int64_t codeLevel = x % s.CodeMul2;
    if (codeLevel >= s.CodeLevelBound)
        return false;
    const int64_t t = x / s.CodeMul2;
    const int64_t hours = t % 24;
    const int64_t day = t / 24;
    if (day < 1 || day > kLastDay)
        return false;
    const TDateTime now = Clock::Now();
    if (now >= CodeExpiry(TDateTime(day)))
        return false;
    // The hour part sets how early a code starts to work: 6 * 30 = 180 days, so a code ending on
    // day 45000 is accepted from day 44820.
    if (now < TDateTime(day - hours * s.CodeDaysPerHour))
        return false;
    // The outputs are written only after the last test, so a refused code leaves them as they
    // were.
    level = int(codeLevel);
    endDate = TDateTime(day);
    return true;
}

} // namespace

// ---- Settings ----

AccessSettings AccessSettings::Defaults()
{
    AccessSettings s;
    s.MasterSalt = QByteArray::fromHex(kMasterSaltHex);
    s.MasterHash = QByteArray::fromHex(kMasterHashHex);
    s.MasterRounds = kMasterRounds;
    s.CodeFactorMin = 2;
    s.CodeFactorMax = 9;
    s.CodeMul1 = 9973;
    s.CodeMul2 = 37;
    s.CodeHours = 6;
    s.CodeLevelBound = kMaxAccessLevel + 1;
    s.CodeDaysPerHour = 30;
    return s;
}

QString AccessSettings::Problem() const
{
    if (MasterSalt.isEmpty())
        return QStringLiteral("MasterSalt is empty");
    if (MasterHash.size() != kMasterHashSize)
        return QStringLiteral("MasterHash is not %1 bytes").arg(kMasterHashSize);
    if (MasterRounds < 1 || MasterRounds > 10000000)
        return QStringLiteral("MasterRounds is outside 1..10000000");
    if (CodeFactorMin < 1 || CodeFactorMax < CodeFactorMin)
        return QStringLiteral("the code factor range is empty");
    // The factor is recovered as code % CodeMul1, which works only while each factor is smaller
    // than CodeMul1.
    if (CodeMul1 <= CodeFactorMax)
        return QStringLiteral("CodeMul1 must exceed CodeFactorMax");
    if (CodeLevelBound < 1 || CodeLevelBound > kMaxAccessLevel + 1)
        return QStringLiteral("CodeLevelBound is outside 1..31");
    // The level is the remainder modulo CodeMul2; a level that reached CodeMul2 would carry over
    // into the hour part.
    if (CodeMul2 < CodeLevelBound)
        return QStringLiteral("CodeMul2 must not be below CodeLevelBound");
    // Hour and day share one number in base 24, so an hour part of 24 would read back as the next
    // day.
    if (CodeHours < 0 || CodeHours > 23)
        return QStringLiteral("CodeHours is outside 0..23");
    if (CodeDaysPerHour < 0 || CodeDaysPerHour > 3660)
        return QStringLiteral("CodeDaysPerHour is outside 0..3660");
    // Tested last, once the checks above have made the constants positive and consistent.
    if (!CodesFit(*this))
        return QStringLiteral("codes of these constants do not fit in 64 bits");
    return {};
}

const AccessSettings& CurrentAccessSettings() { return State().settings; }

bool SetAccessSettings(const AccessSettings& settings)
{
    if (!settings.Problem().isEmpty())
        return false;
    State().settings = settings;
    return true;
}

bool LoadAccessSettings(const IniFile& ini, QString* error)
{
    // Works on a copy of the settings in force, so a missing key keeps the present value, which
    // may come from an earlier load. The copy replaces them only when every step has succeeded.
    AccessSettings s = State().settings;
    QString problem;
    auto hex = [&](const char* key, QByteArray& field) {
        // After the first problem the remaining reads do nothing, so the reported reason is the
        // first one found.
        if (!problem.isEmpty() || !ini.ValueExists(kSettingsSection, QLatin1String(key)))
            return;
        const auto bytes = FromHex(ini.ReadString(kSettingsSection, QLatin1String(key)));
        if (!bytes || bytes->isEmpty())
            problem = QStringLiteral("%1 is not a hexadecimal text").arg(QLatin1String(key));
        else
            field = *bytes;
    };
    auto number = [&](const char* key, auto& field) {
        if (!problem.isEmpty() || !ini.ValueExists(kSettingsSection, QLatin1String(key)))
            return;
        const auto v = TryStrToInt64(ini.ReadString(kSettingsSection, QLatin1String(key)));
        using Field = std::remove_reference_t<decltype(field)>;
        // The limits are those of the field's own type, so a number too large for an int field is
        // refused here instead of being cut short by the conversion.
        if (!v || *v < std::numeric_limits<Field>::min() || *v > std::numeric_limits<Field>::max())
            problem = QStringLiteral("%1 is not a number").arg(QLatin1String(key));
        else
            field = Field(*v);
    };
    hex("MasterSalt", s.MasterSalt);
    hex("MasterHash", s.MasterHash);
    number("MasterRounds", s.MasterRounds);
    number("CodeFactorMin", s.CodeFactorMin);
    number("CodeFactorMax", s.CodeFactorMax);
    number("CodeMul1", s.CodeMul1);
    number("CodeMul2", s.CodeMul2);
    number("CodeHours", s.CodeHours);
    number("CodeLevelBound", s.CodeLevelBound);
    number("CodeDaysPerHour", s.CodeDaysPerHour);
    // The constants limit one another, so they are judged as a set after all keys are read, not
    // one at a time.
    if (problem.isEmpty())
        problem = s.Problem();
    if (!problem.isEmpty()) {
        if (error)
            *error = QStringLiteral("[%1] of %2: %3").arg(kSettingsSection, ini.FileName(), problem);
        return false;
    }
    State().settings = s;
    return true;
}

// The result depends on salt and rounds as well as the password, so changing MasterSalt or
// MasterRounds calls for a new MasterHash. The output length matches the size that Problem()
// demands.
QByteArray MasterPasswordHash(const QString& password, const QByteArray& salt, int rounds)
{
    return QPasswordDigestor::deriveKeyPbkdf2(QCryptographicHash::Sha256, password.toUtf8(), salt,
                                              rounds, kMasterHashSize);
}

// ---- Passwords and codes ----

bool CheckPassword(const QString& text, TDateTime& endDate, int& level)
{
    // A valid code is taken first: it is cheap to test, while the master
    // password costs a deliberately slow hash. A text cannot be both.
    if (const std::optional<int64_t> number = PlainNumber(text.trimmed())) {
        TDateTime codeEnd = 0;
        int codeLevel = 0;
        if (DecodeCode(*number, codeEnd, codeLevel)) {
            level = codeLevel;
            endDate = codeEnd;
            return true;
        }
    }
    // The master password is compared as typed, blanks included, whereas a code is trimmed first.
    // A level already above kStartAccessLevel is kept, and endDate stays untouched, since this
    // proof has no end.
    if (IsMasterPassword(text)) {
        if (level <= kStartAccessLevel)
            level = kMasterLevel;
        return true;
    }
    return false;
}

QString IssueCode(int level, TDateTime endDate, std::optional<int> factor)
{
    const AccessSettings& s = State().settings;
    if (level < 0 || level >= s.CodeLevelBound)
        return {};
    const double whole = DateOf(endDate);
    // Written as a negated range so that a NaN date is refused too.
    if (!(whole >= 1 && whole <= double(kLastDay)))
        return {};
    int f;
    if (factor) {
        if (*factor < s.CodeFactorMin || *factor > s.CodeFactorMax)
            return {};
        f = *factor;
    } else {
        // The upper bound of bounded() is exclusive, hence the + 1 that lets CodeFactorMax be
        // drawn.
        f = int(QRandomGenerator::global()->bounded(s.CodeFactorMin, s.CodeFactorMax + 1));
    }
    const int64_t day = int64_t(whole);
    // CodesFit has vetted the constants, so this stays within int64_t. Level 25, day 45000 and
    // factor 3: 24 * 45000 + 6 = 1080006; * 37 + 25 = 39960247; * 9973 + 1 = 398523543332; * 3 =
    // 1195570629996.
    const int64_t code = f * (1 + s.CodeMul1 * (s.CodeMul2 * (24 * day + s.CodeHours) + level));
    return QString::number(code);
}

// ---- Grants ----

AccessGrant CurrentAccessGrant() { return State().grant; }

void NoteLevelChange(int previous, int chosen, TDateTime codeEnd)
{
    AccessGrant& g = State().grant;
    if (chosen > previous) {
        // A second code on top of a running one keeps the first fallback: from 20 by code to 25
        // and by another to 28, expiry returns to 20, not to 25.
        if (codeEnd != 0)
            g = AccessGrant{DateOf(codeEnd), g.Active() ? g.Fallback : previous};
        else
            g = AccessGrant{};
    } else if (g.Active() && chosen <= g.Fallback) {
        // At or below the fallback nothing gained by the code is left to take back. A level
        // lowered to between fallback and previous keeps the grant and still expires.
        g = AccessGrant{};
    }
}

bool ExpireAccessGrant()
{
    AccessGrant& g = State().grant;
    if (!g.Active() || Clock::Now() < CodeExpiry(g.EndDate))
        return false;
    int level = Ctx().AccessLevel;
    // An operator who has already gone below the fallback must not be raised to it by the expiry.
    level = std::min(level, g.Fallback);
    // The grant has to be cleared before the save below, which writes the grant held in State()
    // along with the level.
    g = AccessGrant{};
    Ctx().AccessLevel = level;
    LoadSaveAccessLevels(1, level);
    return true;
}

// ---- Action levels ----

int ActionTag(const QObject* action)
{
    // An action without the property yields an invalid QVariant, whose toInt() is 0, so it counts
    // as free.
    return action ? action->property("tag").toInt() : 0;
}

void SetActionTag(QObject* action, int level)
{
    if (action)
        action->setProperty("tag", level);
}

// ---- The access-level file ----

QString AccessFileName() { return WindowsDir() + QStringLiteral("pswm.ini"); }

QString ScrambleEntryName(const QString& name)
{
    // Scrambling is not undone anywhere here: a lookup scrambles the plain name again. Changing
    // the alphabet or the shift would therefore make existing entries unfindable.
    static const QString alphabet = QStringLiteral("abcdefghijklmnopqrstuvwxyz0123456789_");
    QString out;
    out.reserve(name.size());
    for (qsizetype i = 0; i < name.size(); ++i) {
        const QChar c = name[i].toLower();
        const qsizetype at = alphabet.indexOf(c);
        if (at >= 0) {
            // The shift grows with the position.
            const qsizetype shift = (7 + 5 * i) % alphabet.size();
            out += alphabet[(at + shift) % alphabet.size()];
        } else if (c.isLetterOrNumber()) {
            out += c;
        } else {
            out += u'_';
        }
    }
    return out;
}

bool LoadSaveAccessLevels(int mode, int& level, QObject* list1, QObject* list2)
{
    const QString fileName = AccessFileName();
    const QString divisorKey = ScrambleEntryName(QStringLiteral("Divisor"));
    AccessState& st = State();

    if (mode == 0) {
        if (!FileExists(fileName))
            return false;
        IniFile ini(fileName);
        if (!ini.ReadError().isEmpty())
            return false;
        const std::optional<int64_t> divisor =
            TryStrToInt64(ini.ReadString(kMainSection, divisorKey).trimmed());
        // Without a usable divisor nothing can be decoded, and 0 would be divided by. The file was
        // still read, so the answer is true with everything in memory unchanged.
        if (!divisor || *divisor <= 0)
            return true;
        if (const auto v = Decode(ini, kMainSection, QStringLiteral("Level"), *divisor);
            v && IsStoredLevel(*v))
            level = int(*v);
        const auto until = Decode(ini, kMainSection, QStringLiteral("Until"), *divisor);
        const auto fallback = Decode(ini, kMainSection, QStringLiteral("Fallback"), *divisor);
        // End date and fallback count only as a pair; if either is missing or out of range, no
        // grant is in force. Unlike a stored level, a fallback of 0 is accepted.
        if (until && *until >= 1 && *until <= kLastDay && fallback && *fallback >= 0
            && *fallback <= kMaxAccessLevel)
            st.grant = AccessGrant{TDateTime(*until), int(*fallback)};
        else
            st.grant = AccessGrant{};
        for (QObject* list : {list1, list2}) {
            if (!list || list->objectName().isEmpty())
                continue;
            for (QAction* a : ActionsOf(list)) {
                // A free action stays free whatever the file says, and an unnamed one has no key
                // to look up.
                if (ActionTag(a) == 0 || a->objectName().isEmpty())
                    continue;
                if (const auto v = Decode(ini, list->objectName(), a->objectName(), *divisor);
                    v && IsStoredLevel(*v))
                    SetActionTag(a, int(*v));
            }
        }
        // A level gained with a code that has run out meanwhile ends now.
        if (st.grant.Active() && Clock::Now() >= CodeExpiry(st.grant.EndDate)) {
            level = std::min(level, st.grant.Fallback);
            st.grant = AccessGrant{};
        }
        return true;
    }

    IniFile ini(fileName);
    // An existing file that could not be read is left alone instead of being replaced by one
    // holding just the new values.
    if (ini.Existed() && !ini.ReadError().isEmpty())
        return false;
    int64_t divisor = 0;
    // With no lists the action sections stay in the file as they are, so their divisor must stay
    // too: tag 7 stored as 14500 under 2000 would read as 2 under 5000.
    if (!list1 && !list2) {
        const auto stored = TryStrToInt64(ini.ReadString(kMainSection, divisorKey).trimmed());
        if (stored && *stored > 0 && *stored <= std::numeric_limits<int>::max())
            divisor = *stored;
    }
    if (divisor == 0)
        divisor = QRandomGenerator::global()->bounded(kDivisorMin, kDivisorMax + 1);
    const int d = int(divisor);
    ini.WriteString(kMainSection, divisorKey, QString::number(d));
    ini.WriteString(kMainSection, ScrambleEntryName(QStringLiteral("Level")), Encode(level, d));
    const QString untilKey = ScrambleEntryName(QStringLiteral("Until"));
    const QString fallbackKey = ScrambleEntryName(QStringLiteral("Fallback"));
    if (st.grant.Active()) {
        ini.WriteString(kMainSection, untilKey, Encode(int64_t(st.grant.EndDate), d));
        ini.WriteString(kMainSection, fallbackKey, Encode(st.grant.Fallback, d));
    } else {
        // Old grant entries are removed, or the next load would bring an ended grant back.
        ini.DeleteKey(kMainSection, untilKey);
        ini.DeleteKey(kMainSection, fallbackKey);
    }
    for (QObject* list : {list1, list2}) {
        if (!list || list->objectName().isEmpty())
            continue;
        // The section is rebuilt from scratch, so actions that have become free or no longer exist
        // leave no old entry behind.
        ini.EraseSection(list->objectName());
        for (QAction* a : ActionsOf(list)) {
            const int tag = ActionTag(a);
            if (tag != 0 && !a->objectName().isEmpty())
                ini.WriteString(list->objectName(), ScrambleEntryName(a->objectName()),
                                Encode(tag, d));
        }
    }
    return ini.Save();
}

// ---- Access checks ----

bool CheckAccess(int level)
{
    // Runs before the comparison, so a level whose code has run out does not pass once more.
    ExpireAccessGrant();
    ViziradContext& c = Ctx();
    if (c.AccessLevel >= level)
        return true;
    const int chosen = RunAccessDialog(c.AccessLevel);
    // The dialog's answer is kept even when it falls short of the requested level, or below the
    // one held before.
    c.AccessLevel = chosen;
    return chosen >= level;
}

void SetAccessDialog(AccessDialogFn dialog) { State().dialog = std::move(dialog); }

int RunAccessDialog(int current)
{
    if (State().dialog)
        return State().dialog(current);
    return ChangeAccessLevel(current);
}

void ResetAccessState()
{
    // Ctx().AccessLevel and the file on disk are not touched; a test that changed them has to
    // restore them itself.
    AccessState& st = State();
    st.settings = AccessSettings::Defaults();
    st.grant = AccessGrant{};
    st.dialog = nullptr;
}

} // namespace vz
