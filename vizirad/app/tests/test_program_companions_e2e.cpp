// Companion programs started from the running program's menus.
#include "vizirad/app/tests/program_harness.h"

#include <QFile>

namespace vz {
namespace {

class ProgramCompanions : public testsupport::ProgramRun {};

TEST_F(ProgramCompanions, TranslatorStartsOnTheLanguageFile)
{
    // A stand-in translation editor in the program folder notes its argument.
    const QString marker = home.filePath("translator-started");
    {
        QFile script(home.filePath("Parlex857"));
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        script.write("#!/bin/sh\nprintf '%s' \"$1\" > \"$(dirname \"$0\")/translator-started\"\n");
        script.close();
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    ASSERT_TRUE(AddController('E', 1, "Sim"));
    Start();
    ASSERT_TRUE(Main().mTranslator);
    Main().mTranslator->trigger();
    ASSERT_TRUE(testsupport::WaitUntil([&] { return QFile::exists(marker); }, 10000))
        << "\"Переводчик..\" started nothing";
    QFile f(marker);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_TRUE(QString::fromUtf8(f.readAll()).endsWith(".lng"));
}

} // namespace
} // namespace vz
