/*
 * Moves the program's options between plain structs and IniFile objects, and makes the few updates
 * that must reach the disk at once. Each Read and Write pair works only on the IniFile it is
 * given, so nothing is saved until the caller does it. The functions for the copy number and ReRun
 * differ: they take a path, then load, change one key and save under a lock file. Both directions
 * spell the key names out, so a renamed key has to change in its Read and its Write.
 */
#include "vizirad/main/settings.h"

#include "platform/paths/file_lock.h"
#include "platform/paths/paths.h"
#include "vizirad/core/message_table.h"

#include <algorithm>

namespace vz {

namespace {

const QString kServis = QStringLiteral("Servis");
const QString kMeteo = QStringLiteral("Meteo");
const QString kClimate = QStringLiteral("Climate");
const QString kWatering = QStringLiteral("Watering");
const QString kControllers = QStringLiteral("Controllers");
const QString kScreen = QStringLiteral("Screen");
const QString kHotMesGrid = QStringLiteral("HotMesGrid");
const QString kSignalGrid = QStringLiteral("SignalGrid");

// Needs lo <= hi, as std::clamp does. The callers cast the result to a narrow unsigned type, so
// the limits must be applied before the cast: with 0..255 a stored 300 becomes 255 instead of
// wrapping to 44, and -5 becomes 0 instead of 251.
int ReadClamped(const IniFile& ini, const QString& section, const QString& key, int def, int lo,
                int hi)
{
    return std::clamp(ini.ReadInteger(section, key, def), lo, hi);
}

// How long a start waits for another copy to finish with the settings file
// (a copy that died holds no lock).
constexpr int kLockWaitMs = 10000;

} // namespace

// ---- [Controllers] ----

ControllerList ControllerList::Read(const IniFile& ini, int limit)
{
    ControllerList list;
    list.activeCtr = ini.ReadInteger(kControllers, QStringLiteral("Active Ctr"), 0);
    const int listed = ini.ReadInteger(kControllers, QStringLiteral("CountCtr"), 0);
    // With 500 listed and a limit of 11, count is 11 and unread 489. A listed -3 stays -3 here, so
    // the loop does not run and unread is 0. A negative limit counts as 0.
    const int count = std::min(listed, std::max(limit, 0));
    list.unread = std::max(listed - count, 0);
    for (int i = 0; i < count; ++i) {
        const QString n = QString::number(i);
        ListedController c;
        c.file = ini.ReadString(kControllers, "Ctr" + n);
        c.dataFolder = ini.ReadString(kControllers, "DataCtr" + n);
        // Only the address and the alias have a length limit, and it is applied on reading; Write
        // puts out the strings as they are held.
        c.ip = ini.ReadString(kControllers, "Ctr" + n + "IP").left(kListedIPMax);
        c.alias = ini.ReadString(kControllers, "Ctr" + n + "Alias").left(kListedAliasMax);
        list.controllers.push_back(std::move(c));
    }
    return list;
}

bool ControllerList::Write(IniFile& ini) const
{
    bool ok = ini.WriteInteger(kControllers, QStringLiteral("Active Ctr"), activeCtr);
    // The write stands before "&& ok" here and below, so that each key is still attempted after
    // one has failed. With the operands swapped, the first failure would skip the rest.
    ok = ini.WriteInteger(kControllers, QStringLiteral("CountCtr"), int(controllers.size())) && ok;
    for (size_t i = 0; i < controllers.size(); ++i) {
        const QString n = QString::number(i);
        const ListedController& c = controllers[i];
        ok = ini.WriteString(kControllers, "Ctr" + n, c.file) && ok;
        ok = ini.WriteString(kControllers, "DataCtr" + n, c.dataFolder) && ok;
        ok = ini.WriteString(kControllers, "Ctr" + n + "IP", c.ip) && ok;
        ok = ini.WriteString(kControllers, "Ctr" + n + "Alias", c.alias) && ok;
    }
    return ok;
}

// ---- "Vizirad.ini" ----

ViziradSettings::ViziradSettings()
    : ArcViewFile(Msg(529) + "1.prf"), Forecast(QString::fromLatin1(kDefaultForecastAddress))
{
}

// Read leaves these three fields alone and this method touches no others, so a viewer copy can
// fill one object from two files, in either order.
void ViziradSettings::ReadIdentity(const IniFile& ini)
{
    ViziradName = ini.ReadString(kServis, QStringLiteral("ViziradName")).left(kViziradNameMax);
    ReRun = ini.ReadBool(kServis, QStringLiteral("ReRun"), false);
    MonCopyNumber = ini.ReadInteger(kServis, QStringLiteral("MonCopyNumber"), 0);
}

void ViziradSettings::Read(const IniFile& ini)
{
    // Defaults come from a fresh object, not from the current fields, so a key missing from the
    // file resets its field even when Read runs on settings already changed. The constructor calls
    // Msg(529) for the ArcViewFile default, so that text is asked for anew on each Read.
    const ViziradSettings d;
    ArcViewFile = ini.ReadString(kServis, QStringLiteral("ArcViewFile"), d.ArcViewFile);
    PortVersion = uint8_t(ReadClamped(ini, kServis, QStringLiteral("PortVersion"), d.PortVersion, 0, 255));
    ControlArtefact = ini.ReadBool(kServis, QStringLiteral("ControlArtefact"), d.ControlArtefact);
    NetManagement = ini.ReadBool(kServis, QStringLiteral("NetManagement"), d.NetManagement);
    Internet = ini.ReadBool(kServis, QStringLiteral("Internet"), d.Internet);
    ServerVZR = ini.ReadBool(kServis, QStringLiteral("ServerVZR"), d.ServerVZR);
    AuditServerVZR = ini.ReadBool(kServis, QStringLiteral("AuditServerVZR"), d.AuditServerVZR);
    SaveNames = ini.ReadBool(kServis, QStringLiteral("SaveNames"), d.SaveNames);
    SaveViews = ini.ReadBool(kServis, QStringLiteral("SaveViews"), d.SaveViews);
    ViewLastDay = ini.ReadBool(kServis, QStringLiteral("ViewLastDay"), d.ViewLastDay);
    ActiveTree = ini.ReadBool(kServis, QStringLiteral("ActiveTree"), d.ActiveTree);
    FastCOM = ini.ReadBool(kServis, QStringLiteral("FastCOM"), d.FastCOM);
    MaxControllers = uint8_t(
        ReadClamped(ini, kServis, QStringLiteral("Maximum controllers"), d.MaxControllers, 0, 255));
    AutoSynxTime = ini.ReadBool(kServis, QStringLiteral("AutoSynxTime"), d.AutoSynxTime);
    OnSAPIVoice = ini.ReadBool(kServis, QStringLiteral("OnSAPIVoice"), d.OnSAPIVoice);
    OnAVIVoice = ini.ReadBool(kServis, QStringLiteral("OnAVIVoice"), d.OnAVIVoice);
    NameSign = ini.ReadBool(kServis, QStringLiteral("NameSign"), d.NameSign);
    ColorGrid = ini.ReadBool(kServis, QStringLiteral("ColorGrid"), d.ColorGrid);

    WindSensor = ini.ReadString(kMeteo, QStringLiteral("WindSensor"));
    Breadth = ini.ReadFloat(kMeteo, QStringLiteral("Breadth"), d.Breadth);
    Longitude = ini.ReadFloat(kMeteo, QStringLiteral("Longitude"), d.Longitude);
    TimeZone = ini.ReadInteger(kMeteo, QStringLiteral("Time_zone"), d.TimeZone);
    Forecast = ini.ReadString(kMeteo, QStringLiteral("Forecast"), d.Forecast).left(kForecastMax);

    TempChangePerHour = uint16_t(ReadClamped(ini, kClimate, QStringLiteral("Change temperature in hour"),
                                             d.TempChangePerHour, 0, 65535));
    Smooth = ini.ReadFloat(kClimate, QStringLiteral("Smooth"), d.Smooth);
    // A NaN makes every ordered comparison false, so the negated test catches it, where Smooth >
    // kSmoothMax would let it through. A stored 1.5 becomes 0.9; lower values stay as read.
    if (!(Smooth <= kSmoothMax)) // also a value that is no number
        Smooth = kSmoothMax;
    LongArchive = uint16_t(ReadClamped(ini, kClimate, QStringLiteral("Long Archive"), d.LongArchive, 0, 65535));

    TransferSun = ini.ReadBool(kWatering, QStringLiteral("TransferSun"), d.TransferSun);
    HotArchive = ini.ReadBool(kWatering, QStringLiteral("HotArchive"), d.HotArchive);
}

bool ViziradSettings::Write(IniFile& ini) const
{
    // The four helpers below turn the Latin-1 key into a QString and fold each result into ok, so
    // one failed key makes the whole Write return false while the others are still written.
    bool ok = true;
    auto str = [&](const QString& s, const char* k, const QString& v) {
        ok = ini.WriteString(s, QString::fromLatin1(k), v) && ok;
    };
    auto num = [&](const QString& s, const char* k, int v) {
        ok = ini.WriteInteger(s, QString::fromLatin1(k), v) && ok;
    };
    auto flag = [&](const QString& s, const char* k, bool v) {
        ok = ini.WriteBool(s, QString::fromLatin1(k), v) && ok;
    };
    auto real = [&](const QString& s, const char* k, double v) {
        ok = ini.WriteFloat(s, QString::fromLatin1(k), v) && ok;
    };

    str(kServis, "ViziradName", ViziradName);
    str(kServis, "ArcViewFile", ArcViewFile);
    flag(kServis, "OnSAPIVoice", OnSAPIVoice);
    flag(kServis, "OnAVIVoice", OnAVIVoice);
    flag(kServis, "NameSign", NameSign);
    flag(kServis, "ColorGrid", ColorGrid);
    num(kServis, "PortVersion", PortVersion);
    flag(kServis, "NetManagement", NetManagement);
    flag(kServis, "Internet", Internet);
    flag(kServis, "AuditServerVZR", AuditServerVZR);
    // Read has no counterpart for this key, so AccessLevel starts from its default in each new
    // object, whatever the file holds.
    str(kServis, "LastOutput", ScrambleAccessLevel(AccessLevel));
    flag(kServis, "SaveNames", SaveNames);
    flag(kServis, "SaveViews", SaveViews);
    flag(kServis, "ControlArtefact", ControlArtefact);
    flag(kServis, "ViewLastDay", ViewLastDay);
    num(kServis, "Maximum controllers", MaxControllers);
    str(kMeteo, "WindSensor", WindSensor);
    real(kMeteo, "Breadth", Breadth);
    real(kMeteo, "Longitude", Longitude);
    num(kMeteo, "Time_zone", TimeZone);
    num(kClimate, "Change temperature in hour", TempChangePerHour);
    // Capped again because the field is public and can be raised after Read: 1.2 goes out as 0.9.
    real(kClimate, "Smooth", std::min(Smooth, kSmoothMax));
    num(kClimate, "Long Archive", LongArchive);
    flag(kWatering, "TransferSun", TransferSun);
    flag(kWatering, "HotArchive", HotArchive);
    flag(kServis, "AutoSynxTime", AutoSynxTime);
    flag(kServis, "FastCOM", FastCOM);
    flag(kServis, "ActiveTree", ActiveTree);
    return ok;
}

// LastOutput only has to look like noise; nothing reads it back but tests.
// The level (0..30) is mixed with a fixed factor and offset and written in
// hexadecimal.
QString ScrambleAccessLevel(int level)
{
    // The arithmetic is unsigned, so it wraps instead of overflowing. Level 20 gives 810060 +
    // 23100 = 833160, which is CB688 in hexadecimal, and the exclusive-or turns it into "C0169".
    const uint32_t v = (uint32_t(level) * 40503u + 0x5A3Cu) ^ 0xB7E1u;
    return QString::number(v, 16).toUpper();
}

int UnscrambleAccessLevel(const QString& text, int def)
{
    bool ok = false;
    const uint32_t v = text.toUInt(&ok, 16);
    if (!ok)
        return def;
    // Undoes the steps in reverse: exclusive-or first, then the offset. "C0169" gives 810060, a
    // multiple of 40503, hence level 20. "C016A" gives 810063, which leaves a remainder of 3, so
    // def is returned. The remainder is the only check on the number; the level's range is not
    // tested.
    const uint32_t mixed = (v ^ 0xB7E1u) - 0x5A3Cu;
    if (mixed % 40503u != 0)
        return def;
    return int(mixed / 40503u);
}

QString ViewerCopyName(const QString& name, int copy)
{
    return (Msg(16) + " " + name + "(" + QString::number(copy) + ")").left(kViziradNameMax);
}

QString ViewerSettingsName(int copy)
{
    return "(" + QString::number(copy) + ")" + QString::fromLatin1(kSettingsIniName);
}

QString SettingsFilePath(int viewerCopy)
{
    // The parts are joined without a separator, so ExeDir() has to end with one. Copy 2 gets
    // "(2)Vizirad.ini".
    return ExeDir() + (viewerCopy == 0 ? QString::fromLatin1(kSettingsIniName)
                                       : ViewerSettingsName(viewerCopy));
}

namespace {

// Runs fn(ini) on the file read afresh, under the lock file beside it, and
// saves it. True when saved.
template <class Fn>
bool LockedUpdate(const QString& iniPath, Fn fn)
{
    // Declared before ini and alive until the return, so the lock spans the load, the change and
    // the Save.
    FileLock lock(iniPath + ".lock");
    // Without the lock (a copy that hangs holding it) the update goes on.
    lock.TryLock(kLockWaitMs);
    // Loaded only after the wait for the lock. Loaded earlier, it could hold a MonCopyNumber that
    // another copy has since raised, and Save would put the old number back, so two copies would
    // get the same one.
    IniFile ini(iniPath);
    fn(ini);
    return ini.Save();
}

} // namespace

int TakeViewerCopyNumber(const QString& iniPath, bool* saved)
{
    int number = 1;
    const bool ok = LockedUpdate(iniPath, [&](IniFile& ini) {
        // A stored 4 gives 5; a missing key or a negative value gives 1. The lambda sets number by
        // reference, which is valid because LockedUpdate runs it before returning.
        number = std::max(0, ini.ReadInteger(kServis, QStringLiteral("MonCopyNumber"), 0)) + 1;
        ini.WriteInteger(kServis, QStringLiteral("MonCopyNumber"), number);
    });
    // The number is returned even when the save failed. The file then still holds the old count
    // and a later copy can draw the same number, so a caller that depends on uniqueness has to
    // pass saved and look at it.
    if (saved)
        *saved = ok;
    return number;
}

// The next TakeViewerCopyNumber after this gives 1. Number 0 belongs to the main copy, for which
// SettingsFilePath picks the plain file name.
bool ResetViewerCopyNumber(const QString& iniPath)
{
    return LockedUpdate(iniPath, [](IniFile& ini) {
        ini.WriteInteger(kServis, QStringLiteral("MonCopyNumber"), 0);
    });
}

// ViziradSettings::Write leaves ReRun out, so saving the settings at close does not clear the
// flag; this call does.
bool ClearReRun(const QString& iniPath)
{
    return LockedUpdate(iniPath, [](IniFile& ini) {
        ini.WriteBool(kServis, QStringLiteral("ReRun"), false);
    });
}

// ---- "Screen.ini" ----

void ScreenSettings::Read(const IniFile& ini)
{
    const ScreenSettings d;
    Height = ini.ReadInteger(kScreen, QStringLiteral("Height"), d.Height);
    Width = ini.ReadInteger(kScreen, QStringLiteral("Width"), d.Width);
    Top = ini.ReadInteger(kScreen, QStringLiteral("Top"), d.Top);
    Left = ini.ReadInteger(kScreen, QStringLiteral("Left"), d.Left);
    Maximized = ini.ReadBool(kScreen, QStringLiteral("Maximized"), d.Maximized);
    RightPanExWidth = ini.ReadInteger(kScreen, QStringLiteral("RightPanExWidth"), d.RightPanExWidth);
    // The default of 270 serves a missing key, the fallback of 200 a stored width that is too
    // small: 19 becomes 200, while 20 is kept.
    if (RightPanExWidth < kMinRightPanExWidth)
        RightPanExWidth = kRightPanExFallback;
    BottomPanelHeight = ini.ReadInteger(kScreen, QStringLiteral("BottomPanelHeight"), d.BottomPanelHeight);
    // Not taken from the file although Write stores it, so each Read sets it back to the default.
    HeightGraf = d.HeightGraf;
    Col1Size = ini.ReadInteger(kHotMesGrid, QStringLiteral("Col1Size"), 0);
    Col2Size = ini.ReadInteger(kHotMesGrid, QStringLiteral("Col2Size"), 0);
    // Index 0 is Col2 and index 11 is Col13; column 1 has no stored width.
    // SignalTable::SetColumnWidths counts with the same shift of 2, so the two must change
    // together.
    for (int i = 0; i < int(SignalCols.size()); ++i)
        SignalCols[size_t(i)] = ini.ReadInteger(kSignalGrid, "Col" + QString::number(i + 2), 0);
    SignalColor = ini.ReadInteger(kSignalGrid, QStringLiteral("Color"), d.SignalColor);
}

bool ScreenSettings::Write(IniFile& ini) const
{
    bool ok = true;
    auto num = [&](const QString& s, const QString& k, int v) { ok = ini.WriteInteger(s, k, v) && ok; };
    num(kScreen, QStringLiteral("Height"), Height);
    num(kScreen, QStringLiteral("Width"), Width);
    num(kScreen, QStringLiteral("Top"), Top);
    num(kScreen, QStringLiteral("Left"), Left);
    ok = ini.WriteBool(kScreen, QStringLiteral("Maximized"), Maximized) && ok;
    num(kScreen, QStringLiteral("RightPanExWidth"), RightPanExWidth);
    num(kScreen, QStringLiteral("BottomPanelHeight"), BottomPanelHeight);
    num(kScreen, QStringLiteral("HeightGraf"), HeightGraf);
    num(kHotMesGrid, QStringLiteral("Col1Size"), Col1Size);
    num(kHotMesGrid, QStringLiteral("Col2Size"), Col2Size);
    // Zeros are written too, so a column on its built-in width stays on it after the next Read.
    for (int i = 0; i < int(SignalCols.size()); ++i)
        num(kSignalGrid, "Col" + QString::number(i + 2), SignalCols[size_t(i)]);
    num(kSignalGrid, QStringLiteral("Color"), SignalColor);
    return ok;
}

} // namespace vz
