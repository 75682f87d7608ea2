#pragma once
// A file's permission bits as the system has them (07777 where it cannot
// be read), for tests of files kept from other users.
#include <QFile>
#include <QString>

#include <sys/stat.h>

namespace vz::testsupport {

inline unsigned FileMode(const QString& path)
{
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? unsigned(st.st_mode & 07777) : 07777u;
}

} // namespace vz::testsupport
