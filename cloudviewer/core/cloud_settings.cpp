/*
 * Loads the viewer's settings from an ini file into a plain struct, writes them back, and prepares
 * the folders the cloud data lives in. Loading starts from the struct's own defaults, so a value
 * the file lacks keeps its default. Saving covers less than loading: the download limit and the
 * column widths are read but not written back. Both directions cut the login texts to the same
 * length.
 */
#include "cloudviewer/core/cloud_settings.h"

#include "platform/ini/ini_file.h"
#include "platform/paths/paths.h"

#include <QDir>

namespace vz::nimbra {

namespace {

const QString kCommon = QStringLiteral("Common");
const QString kScreen = QStringLiteral("Screen");
const QString kSignalGrid = QStringLiteral("SignalGrid");

} // namespace

void CloudSettings::SetLogin(const QString& user, const QString& password, const QString& host)
{
    ftpUser = user.left(kMaxLoginText);
    ftpPassword = password.left(kMaxLoginText);
    ftpHost = host.left(kMaxLoginText);
}

QString WinDirFile(const QString& name)
{
    return WindowsDir() + name;
}

CloudSettings LoadCloudSettings(const QString& fileName, const QString& programDir)
{
    const IniFile ini(fileName);
    CloudSettings s;
    s.cloudDirectory = ini.ReadString(kCommon, QStringLiteral("CloudDirectory"),
                                      IncludeTrailingPathDelimiter(programDir) + QStringLiteral("Cloud"));
    // Goes through SetLogin() so that over-long texts from the file are cut as well.
    s.SetLogin(ini.ReadString(kCommon, QStringLiteral("u"), QString::fromUtf16(kDefaultFtpUser)),
               ini.ReadString(kCommon, QStringLiteral("p"), QString::fromUtf16(kDefaultFtpPassword)),
               ini.ReadString(kCommon, QStringLiteral("h"), QString::fromUtf16(kDefaultFtpHost)));
    s.lastView = ini.ReadString(kCommon, QStringLiteral("LastView"));
    s.maxDownloadKB = ini.ReadInteger(kCommon, QStringLiteral("MaxDownloadKB"), kDefaultMaxDownloadKB);
    if (s.maxDownloadKB <= 0)
        s.maxDownloadKB = kDefaultMaxDownloadKB;

    // The value already in `s` is passed as the fallback, which leaves the struct's initialisers
    // as the one place for these defaults: a missing Height gives 900.
    s.height = ini.ReadInteger(kScreen, QStringLiteral("Height"), s.height);
    s.width = ini.ReadInteger(kScreen, QStringLiteral("Width"), s.width);
    s.top = ini.ReadInteger(kScreen, QStringLiteral("Top"), s.top);
    s.left = ini.ReadInteger(kScreen, QStringLiteral("Left"), s.left);
    s.maximized = ini.ReadBool(kScreen, QStringLiteral("Maximized"), s.maximized);

    s.signalGridColor = ini.ReadInteger(kSignalGrid, QStringLiteral("Color"), s.signalGridColor);
    // Keys count from 1, the array from 0: element 0 is Col1 and element 16 is Col17.
    for (size_t i = 0; i < s.signalColumnWidths.size(); ++i)
        s.signalColumnWidths[i] =
            ini.ReadInteger(kSignalGrid, QStringLiteral("Col%1").arg(i + 1), 0);
    return s;
}

bool SaveCloudSettings(const QString& fileName, const CloudSettings& s, QString* error)
{
    IniFile ini(fileName);
    ini.SetOwnerOnly(true);  // the FTP password is kept in the clear
    // The chain stops at the first write that fails, and Save() is then skipped. The login is cut
    // again because the fields are public and can be set without SetLogin().
    bool ok = ini.WriteString(kCommon, QStringLiteral("CloudDirectory"), s.cloudDirectory)
              && ini.WriteString(kCommon, QStringLiteral("LastView"), s.lastView)
              && ini.WriteString(kCommon, QStringLiteral("u"), s.ftpUser.left(kMaxLoginText))
              && ini.WriteString(kCommon, QStringLiteral("p"), s.ftpPassword.left(kMaxLoginText))
              && ini.WriteString(kCommon, QStringLiteral("h"), s.ftpHost.left(kMaxLoginText))
              && ini.WriteBool(kScreen, QStringLiteral("Maximized"), s.maximized)
              && ini.WriteInteger(kScreen, QStringLiteral("Height"), s.height)
              && ini.WriteInteger(kScreen, QStringLiteral("Width"), s.width)
              && ini.WriteInteger(kScreen, QStringLiteral("Top"), s.top)
              && ini.WriteInteger(kScreen, QStringLiteral("Left"), s.left)
              && ini.WriteInteger(kSignalGrid, QStringLiteral("Color"), s.signalGridColor);
    ok = ok && ini.Save();
    if (!ok && error)
        *error = ini.ErrorString();
    return ok;
}

bool PrepareCloudRoot(const QString& folder, QString* error)
{
    const QString root = NativePath(folder);
    if (root.isEmpty()) {
        if (error)
            *error = QStringLiteral("No cloud directory given");
        return false;
    }
    // mkdir() makes a single level, so for D:\a\b the folder D:\a must already exist.
    if (!DirectoryExists(root) && !QDir().mkdir(root)) {
        if (error)
            *error = QStringLiteral("Cannot create folder %1").arg(root);
        return false;
    }
    // Needs the root from the step above. If this step fails, a root just created stays behind and
    // a later call carries on from there.
    const QString views = JoinPath(root, QStringLiteral("NimbraViews"));
    if (!DirectoryExists(views) && !QDir().mkdir(views)) {
        if (error)
            *error = QStringLiteral("Cannot create folder %1").arg(views);
        return false;
    }
    return true;
}

} // namespace vz::nimbra
