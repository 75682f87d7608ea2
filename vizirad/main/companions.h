#pragma once
// The programs that work beside Vizirad (the web client, the translation
// editor, the video program) and the network-management drop folder, where
// other copies of Vizirad and the mail program leave block images for the
// controllers this copy owns.
#include "vizirad/main/startup.h"

#include <QString>

#include <functional>
#include <vector>

namespace vz {

class TBlock;
class TFController;

inline constexpr char kUploaderCaption[] = "Quorrel";
inline constexpr char kUploaderProgram[] = "Quorrel.exe";
inline constexpr char kTranslatorClass[] = "TTDirvane";
inline constexpr char kTranslatorProgram[] = "Parlex857.exe";
inline constexpr char kVideoProgram[] = "Pantrix.exe";
inline constexpr char kVideoMissing[] = "Need programm Pantrix.exe";

// The web client follows the two server switches: with either on it is
// found by its caption or started; with both off a running one is asked to
// close. `running` is the uploader state (UploaderHandle non-zero); the
// answer is the text of status panel 3.
QString UpdateUploader(CompanionStarter& starter, bool archiveOn, bool auditOn, bool& running);
// Asks a running web client to close (at the main copy's close).
void StopUploader(CompanionStarter& starter, bool& running);

// The translation editor on the language file: brought to the front when
// it runs, else started by its name as the other companions are (the
// folder of the programs, then the PATH). On failure, the text to tell the
// operator (which program could not be started); "" on success.
QString OpenTranslator(CompanionStarter& starter, const QString& languageFile);

// The video program with Vizirad's own path; false when it did not start.
bool StartVideo(CompanionStarter& starter, const QString& selfPath);

// ---- Network management ----

// A block image dropped for a controller: "<display name>.B<index>".
struct NetDrop {
    QString path;  // full path of the file
    QString name;  // display name of the controller
    int index = 0; // block index
};

// The drop files of the folder in name order; files whose extension is
// not ".B" followed by a number are left out (and left in place).
std::vector<NetDrop> ListNetDrops(const QString& folder);

// Applies every drop file whose controller is open (ApplyNetFile): the
// block goes to its controller and `shown` is called for it; a failure is
// a red journal line of the view. Files of controllers not open stay for
// the next scan. The number of files applied.
int ScanChangeFolder(const QString& folder,
                     const std::function<TFController*(const QString& name)>& findView,
                     const std::function<void(TBlock& block)>& shown);

} // namespace vz
