#pragma once
// The settings of Vizirad kept in the program folder: "Vizirad.ini" (the
// monitor's options and its list of controllers) and "Screen.ini" (window
// bounds and panel sizes, shared by every copy).
//
// Each file is one plain struct with its read defaults, its limits and the
// order its keys are written in. Reading never fails: a missing key or a
// value that is no number gives the default. Writing goes into an IniFile in
// memory; the caller saves it.
#include "platform/ini/ini_file.h"

#include <QString>

#include <array>
#include <cstdint>
#include <vector>

namespace vz {

inline constexpr char kSettingsIniName[] = "Vizirad.ini";

inline constexpr double kSmoothMax = 0.9;  // [Climate] Smooth is never above this
inline constexpr int kViziradNameMax = 50; // string[50]
inline constexpr int kForecastMax = 80;    // string[80]
inline constexpr int kListedIPMax = 50;    // Ctr<i>IP, string[50]
inline constexpr int kListedAliasMax = 87; // Ctr<i>Alias, string[87]
inline constexpr int kDefaultMaxControllers = 10;
inline constexpr int kDefaultPortVersion = 3;
// The weather-forecast page offered when [Meteo] Forecast is not set.
inline constexpr char kDefaultForecastAddress[] = "https://meteoinfo.ru/forecasts";

// One controller of [Controllers], as listed.
struct ListedController {
    QString file;       // Ctr<i>: file relative to the data folder
    QString dataFolder; // DataCtr<i>: empty = live controller
    QString ip;         // Ctr<i>IP: host[:port]
    QString alias;      // Ctr<i>Alias
    bool operator==(const ListedController&) const = default;
};

// [Controllers] of "Vizirad.ini".
struct ControllerList {
    int activeCtr = 0; // "Active Ctr": tab selected after start-up
    std::vector<ListedController> controllers;

    // Entries of CountCtr the read left out (beyond `limit`).
    int unread = 0;

    // CountCtr entries, at most `limit` of them; a negative count reads as
    // none. A damaged count cannot make the list larger than the program
    // can open.
    static ControllerList Read(const IniFile& ini, int limit = kDefaultMaxControllers + 1);
    // "Active Ctr", CountCtr and the four keys of each entry, in this order.
    // Entries past the count that the file still holds are left alone; the
    // count says how many are meant.
    bool Write(IniFile& ini) const;
};

// The keys of "Vizirad.ini" other than the language keys and the views'
// own sections.
struct ViziradSettings {
    // [Servis]
    QString ViziradName;     // empty: the computer name stands in
    bool ReRun = false;
    int MonCopyNumber = 0;
    QString ArcViewFile;     // default: message 529 + "1.prf"
    uint8_t PortVersion = kDefaultPortVersion;
    bool ControlArtefact = false;
    bool NetManagement = false;
    bool Internet = false;
    bool ServerVZR = false;  // read only: never written back
    bool AuditServerVZR = false;
    bool SaveNames = false;
    bool SaveViews = false;
    bool ViewLastDay = true;
    bool ActiveTree = false;
    bool FastCOM = true;
    uint8_t MaxControllers = kDefaultMaxControllers; // "Maximum controllers"
    bool AutoSynxTime = true;
    bool OnSAPIVoice = false;
    bool OnAVIVoice = true;
    bool NameSign = true;
    bool ColorGrid = true;
    int AccessLevel = 20;    // written scrambled as LastOutput; never read back

    // [Meteo]
    QString WindSensor;
    double Breadth = 57.0;   // site latitude
    double Longitude = 37.0;
    int TimeZone = 3;        // Time_zone
    QString Forecast;        // read only; default kDefaultForecastAddress

    // [Climate]
    uint16_t TempChangePerHour = 2; // "Change temperature in hour"
    double Smooth = kSmoothMax;     // capped at kSmoothMax
    uint16_t LongArchive = 365;     // "Long Archive"

    // [Watering]
    bool TransferSun = true;
    bool HotArchive = true;

    // The defaults (ArcViewFile and Forecast filled in).
    ViziradSettings();

    // ViziradName, ReRun and MonCopyNumber: always from "Vizirad.ini", also
    // in a viewer copy.
    void ReadIdentity(const IniFile& ini);
    // Every other key, from the copy's own settings file.
    void Read(const IniFile& ini);
    // The keys written at close, in the close order: [Servis] ViziradName,
    // ArcViewFile, OnSAPIVoice, OnAVIVoice, NameSign, ColorGrid, PortVersion,
    // NetManagement, Internet, AuditServerVZR, LastOutput, SaveNames,
    // SaveViews, ControlArtefact, ViewLastDay, "Maximum controllers";
    // [Meteo] WindSensor, Breadth, Longitude, Time_zone; [Climate]; [Watering];
    // [Servis] AutoSynxTime, FastCOM, ActiveTree. ReRun, MonCopyNumber,
    // ServerVZR and Forecast are not written.
    bool Write(IniFile& ini) const;
};

// The access level as stored in LastOutput, and back.
QString ScrambleAccessLevel(int level);
int UnscrambleAccessLevel(const QString& text, int def);

// The monitor's name for a viewer copy: message 16 ("Смотр"), a blank, the
// main name and the copy number in parentheses, cut to 50 characters.
QString ViewerCopyName(const QString& name, int copy);

// "(n)Vizirad.ini": the settings file of viewer copy n.
QString ViewerSettingsName(int copy);
// The settings file of this copy in the program folder: "Vizirad.ini" for
// copy 0, else the viewer copy's own file.
QString SettingsFilePath(int viewerCopy);

// Takes the next viewer-copy number: MonCopyNumber + 1 of the file, written
// back at once. Copies that start together each get their own number: the
// read and the write are one step under a lock file beside the INI file.
// `saved` tells whether the file took the new number.
int TakeViewerCopyNumber(const QString& iniPath, bool* saved = nullptr);
// The main copy's start: MonCopyNumber := 0, under the same lock.
bool ResetViewerCopyNumber(const QString& iniPath);
// ReRun := false in the file (after a restart for a language change).
bool ClearReRun(const QString& iniPath);

// "Screen.ini".
struct ScreenSettings {
    // [Screen]
    int Height = 900;
    int Width = 1276;
    int Top = 40;
    int Left = 2;
    bool Maximized = false;
    int RightPanExWidth = 270; // a stored value below 20 reads as 200
    int BottomPanelHeight = kDefaultBottomPanelHeight;
    int HeightGraf = 0;        // written only
    // [HotMesGrid]: 0 keeps the grid's own width
    int Col1Size = 0;
    int Col2Size = 0;
    // [SignalGrid] Col2..Col13: 0 = built-in width; Color = the grid's colour
    std::array<int, 12> SignalCols{};
    int32_t SignalColor = kDefaultSignalColor;

    static constexpr int kDefaultBottomPanelHeight = 170;
    static constexpr int32_t kDefaultSignalColor = 0xFFFFFF; // white (BGR)
    static constexpr int kMinRightPanExWidth = 20;
    static constexpr int kRightPanExFallback = 200;

    void Read(const IniFile& ini);
    // [Screen] Height, Width, Top, Left, Maximized, RightPanExWidth,
    // BottomPanelHeight, HeightGraf; [HotMesGrid]; [SignalGrid].
    bool Write(IniFile& ini) const;
};

} // namespace vz
