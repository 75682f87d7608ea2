// "wqx.ini" keeps the FTP password in the clear: only its owner may read it.
#include "cloudviewer/core/cloud_settings.h"

#include "platform/paths/paths.h"
#include "testsupport/file_mode.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

using namespace vz;
using namespace vz::nimbra;

TEST(CloudSettingsMode, SavedFileIsTheOwnersOnly)
{
    QTemporaryDir dir;
    const QString file = JoinPath(dir.path(), "wqx.ini");
    const mode_t old = ::umask(022);
    CloudSettings s = LoadCloudSettings(file, "/p");
    s.SetLogin("user", "secret", "ftp.example.test");
    ASSERT_TRUE(SaveCloudSettings(file, s));
    EXPECT_EQ(vz::testsupport::FileMode(file), 0600u) << std::oct << vz::testsupport::FileMode(file);

    // A file others could read, as an earlier version wrote it: the next
    // save makes it private.
    ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), 0644), 0);
    ASSERT_TRUE(SaveCloudSettings(file, s));
    EXPECT_EQ(vz::testsupport::FileMode(file), 0600u) << std::oct << vz::testsupport::FileMode(file);
    EXPECT_EQ(LoadCloudSettings(file, "/p").ftpPassword, "secret");
    ::umask(old);
}

}  // namespace
