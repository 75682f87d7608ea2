#pragma once
// Files of the language-file editor beside the program (ExeDir).
#include <QString>

namespace vz {

// The program as the system names it, without extension, in the program folder.
QString ParlexProgramPath();
QString ParlexSettingsPath();      // ".ini": [View], [VZRCtr]
QString ParlexSnapshotPath();      // ".slg": the table at the last close
QString ParlexDefaultLngPath();    // ".lng": the last fallback at start
QString ViziradLngPath();          // "Vizirad.lng" in the program folder
QString TranslatableListPath();    // "TranslatableFile.txt": the source list

} // namespace vz
