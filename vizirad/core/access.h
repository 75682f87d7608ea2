#pragma once
// Operator access levels: the current level, the levels that actions
// require, how both are kept between runs in the scrambled "pswm.ini" of the
// Windows folder, and how an operator proves a higher level (the master
// password or a time-limited numeric code) and issues codes for others.
//
// A level is an integer 0..30. An action list is any QObject whose direct
// QAction children are the actions; its objectName names its section in the
// file, and each action's required level is its dynamic property "tag"
// (0 = free: never stored nor edited).
//
// The master password and the code constants are settings: they start as
// the built-in values and may be replaced from an INI section. The password
// is kept only as a salted PBKDF2 hash.
#include "platform/text/datetime.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

class QAction;
class QObject;

namespace vz {

class IniFile;

inline constexpr int kMinAccessLevel = 0;
inline constexpr int kMaxAccessLevel = 30;
inline constexpr int kDialogMinLevel = 4;   // the dialogs offer 4..30
inline constexpr int kStartAccessLevel = 20; // the level after start-up
inline constexpr int kMasterLevel = 21;     // what the master password grants

// ---- Settings ----

struct AccessSettings {
    // Master password: PBKDF2-HMAC-SHA256 of its UTF-8 bytes.
    QByteArray MasterSalt;
    QByteArray MasterHash; // 32 bytes
    int MasterRounds = 0;

    // Time-limited codes:
    //   code = f * (1 + CodeMul1 * (CodeMul2 * (24 * day + CodeHours) + level))
    // with f drawn from CodeFactorMin..CodeFactorMax, day the whole day
    // number of the end date. A code is accepted from (hour part *
    // CodeDaysPerHour) days before its end date to the end of that day.
    int CodeFactorMin = 0;
    int CodeFactorMax = 0;
    int64_t CodeMul1 = 0;
    int64_t CodeMul2 = 0;
    int CodeHours = 0;       // 0..23
    int CodeLevelBound = 0;  // a code's level is below it
    int CodeDaysPerHour = 0;

    // The built-in values.
    static AccessSettings Defaults();

    // Empty when the values can encode and decode every code; otherwise why
    // not.
    QString Problem() const;
};

// The settings in force (the built-in ones until replaced).
const AccessSettings& CurrentAccessSettings();
// Replaces them; false (nothing changes) when Problem() is not empty.
bool SetAccessSettings(const AccessSettings& settings);

// Reads the section "Access" of an INI file: MasterSalt and MasterHash (hex),
// MasterRounds, CodeFactorMin, CodeFactorMax, CodeMul1, CodeMul2, CodeHours,
// CodeLevelBound, CodeDaysPerHour. Keys that are missing keep the built-in
// value. A value that is not a number, or a set of values that does not
// work, leaves the settings in force as they were and gives false with the
// reason in `error`.
bool LoadAccessSettings(const IniFile& ini, QString* error = nullptr);

// The salted hash of a password, as MasterHash holds it.
QByteArray MasterPasswordHash(const QString& password, const QByteArray& salt, int rounds);

// ---- Passwords and codes ----

// True when text is the master password (a level of 20 or less becomes 21;
// endDate is not set) or a code that is valid now (level := its level,
// endDate := its end date, a whole day; the code holds to the end of that
// day). Anything else leaves level and endDate alone.
bool CheckPassword(const QString& text, TDateTime& endDate, int& level);

// The code for a level (0 .. CodeLevelBound - 1) and an end date; empty when
// the level is outside or the date cannot be encoded. The factor is drawn at
// random unless given (it must lie in the settings' range).
QString IssueCode(int level, TDateTime endDate, std::optional<int> factor = std::nullopt);

// The end of a code's validity: the day after its end date begins.
inline TDateTime CodeExpiry(TDateTime endDate) { return DateOf(endDate) + 1; }

// ---- Levels gained with a code ----

// A level gained with a time-limited code lasts until the code expires; then
// the level falls back to what it was before.
struct AccessGrant {
    TDateTime EndDate = 0; // end date of the code (0: no grant)
    int Fallback = 0;      // the level held before the code raised it
    bool Active() const { return EndDate != 0; }
};

AccessGrant CurrentAccessGrant();
// Records the outcome of the access-level dialog: `chosen` replaces
// `previous`; `codeEnd` is the end date of the code that was proven (0 for
// the master password or no proof). A level above `previous` reached with a
// code becomes a grant; a level at or below the grant's fallback ends it; a
// level reached with the master password is not limited.
void NoteLevelChange(int previous, int chosen, TDateTime codeEnd);
// When the grant has expired: the current level (Ctx().AccessLevel) drops
// to the fallback unless it is already lower, the grant ends and the level
// is saved. True when that happened. The main window calls it on a timer;
// CheckAccess and loading call it too.
bool ExpireAccessGrant();

// ---- Action levels ----

// The required level of an action (its property "tag"; 0 when none).
int ActionTag(const QObject* action);
void SetActionTag(QObject* action, int level);

// ---- The access-level file ----

// "pswm.ini" in the Windows folder.
QString AccessFileName();

// Mode 0 loads, mode 1 saves the level and the required levels of the
// actions of the lists (either may be nullptr); the time-limited grant goes
// with the level. Loading without a file gives false and changes nothing;
// otherwise each stored value that decodes to a level 1..30 replaces the one
// in memory. Saving draws a new divisor unless only the level is saved and
// one is stored already. A save that cannot be written gives false.
bool LoadSaveAccessLevels(int mode, int& level, QObject* list1 = nullptr,
                          QObject* list2 = nullptr);

// The scrambled form of an entry name (exposed for tests).
QString ScrambleEntryName(const QString& name);

// ---- Access checks ----

// True when the current level reaches `level`. Otherwise shows the
// access-level dialog, stores the level it returns in Ctx().AccessLevel and
// answers whether that level reaches `level`.
bool CheckAccess(int level);

// The access-level dialog as CheckAccess and the editors open it: takes the
// current level, returns the new one. ChangeAccessLevel unless replaced
// (tests); nullptr puts it back.
using AccessDialogFn = std::function<int(int current)>;
void SetAccessDialog(AccessDialogFn dialog);
int RunAccessDialog(int current);

// Back to the start: built-in settings, no grant, the dialog restored
// (tests).
void ResetAccessState();

} // namespace vz
