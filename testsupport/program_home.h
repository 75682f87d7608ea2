#pragma once
// A program folder for a test or a benchmark of the whole program.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace vz::testsupport {

// The program's folder is `home`, its system folder "sys" inside it, and
// its window claims go to "run" inside it (the user's runtime folder, mode
// 0700 as the claims need), apart from every other program.
inline void UseProgramHome(const QTemporaryDir& home)
{
    QDir(home.path()).mkpath(QStringLiteral("run"));
    QFile::setPermissions(home.filePath(QStringLiteral("run")),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QDir(home.path()).mkpath(QStringLiteral("sys"));
    qputenv("XDG_RUNTIME_DIR", home.filePath(QStringLiteral("run")).toUtf8());
    qputenv("VIZIRAD_HOME", home.path().toUtf8());
    qputenv("VIZIRAD_SYSDIR", home.filePath(QStringLiteral("sys")).toUtf8());
}

} // namespace vz::testsupport
