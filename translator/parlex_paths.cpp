/*
 * Builds each path by appending a fixed name or extension to the program folder; ExeDir() is
 * joined without a separator, so its result has to end with one.
 */
#include "translator/parlex_paths.h"

#include "platform/paths/paths.h"

namespace vz {

QString ParlexProgramPath()
{
    return ExeDir() + QStringLiteral("Parlex857");
}

QString ParlexSettingsPath()
{
    return ParlexProgramPath() + QStringLiteral(".ini");
}

QString ParlexSnapshotPath()
{
    return ParlexProgramPath() + QStringLiteral(".slg");
}

QString ParlexDefaultLngPath()
{
    return ParlexProgramPath() + QStringLiteral(".lng");
}

QString ViziradLngPath()
{
    return ExeDir() + QStringLiteral("Vizirad.lng");
}

QString TranslatableListPath()
{
    return ExeDir() + QStringLiteral("TranslatableFile.txt");
}

} // namespace vz
