#pragma once
// Nimbra's settings file "wqx.ini" in the Windows folder, and the set-up of
// the cloud directory.
//
// The FTP password is kept in [Common] p in clear text, as the file format
// has it; it is never logged.
#include <QString>

#include <array>

namespace vz::nimbra {

// Longest FTP login name, password and host; longer input is cut.
constexpr int kMaxLoginText = 60;

// Default of [Common] u.
inline constexpr char16_t kDefaultFtpUser[] = u"TestCloud";
// Default of [Common] p: a two-digit password, as the service hands out.
inline constexpr char16_t kDefaultFtpPassword[] = u"11";
// Default of [Common] MaxDownloadKB: 32 MB, far above a year of records.
constexpr int kDefaultMaxDownloadKB = 32 * 1024;
// Default of [Common] h: none, so nothing is sent anywhere until an
// operator sets the server.
inline constexpr char16_t kDefaultFtpHost[] = u"";

struct CloudSettings {
    QString cloudDirectory;   // [Common] CloudDirectory
    QString ftpUser;          // [Common] u
    QString ftpPassword;      // [Common] p
    QString ftpHost;          // [Common] h
    QString lastView;         // [Common] LastView
    // [Common] MaxDownloadKB: a file the server sends beyond this many
    // kilobytes is refused. Read only; 0 or less keeps the default.
    int maxDownloadKB = kDefaultMaxDownloadKB;

    int height = 900;         // [Screen]
    int width = 1276;
    int top = 40;
    int left = 2;
    bool maximized = false;

    int signalGridColor = 0;  // [SignalGrid] Color (BGR); black by default
    // [SignalGrid] Col1..Col17: 0 keeps the built-in width. Read only.
    std::array<int, 17> signalColumnWidths{};

    // Cuts the login texts to kMaxLoginText characters.
    void SetLogin(const QString& user, const QString& password, const QString& host);
};

// WindowsDir() + name.
QString WinDirFile(const QString& name);

// The settings of `fileName`; a missing file or key gives the defaults.
// The default cloud directory is the folder "Cloud" in `programDir`.
CloudSettings LoadCloudSettings(const QString& fileName, const QString& programDir);

// Writes what the program writes at close: [Common] CloudDirectory,
// LastView, u, p, h; [Screen]; [SignalGrid] Color. Other keys of the file
// stay. False with `error` set when the file cannot be written.
bool SaveCloudSettings(const QString& fileName, const CloudSettings& settings,
                       QString* error = nullptr);

// Makes `folder` usable as the cloud directory: creates it (one level) and
// its "NimbraViews" folder when missing. False with `error` set otherwise.
bool PrepareCloudRoot(const QString& folder, QString* error = nullptr);

} // namespace vz::nimbra
