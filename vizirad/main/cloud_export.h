#pragma once
// Cloud export: the operator gives block cells an alias (the path of the
// measurement in the cloud); every archive write of such a block appends one
// record per alias to the hand-over file "web/Cloud.dat", which the cloud
// data viewer reads once a minute and deletes.
//
// Alias file of a block: the program folder, "web/", the view's display
// name, "_", the block's short name and ".cld"; records of five lines (cell
// name, alias, unit, cell code = parameter + column x 1000, period "day" or
// "mon"). Hand-over records: time, alias, value ("0.##"), unit, period.
// Both are 1251 text with CR LF line ends, written to a temporary file and
// renamed.
#include "vizirad/core/view_guard.h"

#include <QDialog>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

class QLabel;
class QPushButton;

namespace vz {

class GridModel;
class GridView;
class TBlock;

struct CloudAlias {
    QString Name;  // parameter name, "_" and the column caption for a block of several columns
    QString Alias; // the cloud's path of the measurement
    QString Unit;
    QString Code;  // parameter + column x 1000
    QString Mode;  // "day" (state block) or "mon"
    bool operator==(const CloudAlias&) const = default;
};

// The block's alias file; empty when the view or block name cannot be part
// of a file name.
QString CloudAliasFileName(const TBlock& block);
// The hand-over file.
QString CloudDataFileName();

// The whole records of an alias file, in file order; a missing file gives
// none, and lines after the last whole record are left out.
std::vector<CloudAlias> LoadCloudAliases(const QString& fileName);
// Writes the records (an empty list writes nothing); false when the file
// could not be written.
bool SaveCloudAliases(const QString& fileName, const std::vector<CloudAlias>& records);

// A new record for cell (col, param) of the block, alias empty.
CloudAlias NewCloudAlias(TBlock& block, int col, int param);

// The five hand-over lines of one alias for the block's current data; none
// when the cell code is not a whole number.
QStringList CloudRecordLines(TBlock& block, const CloudAlias& alias);

// Appends the block's hand-over records to "web/Cloud.dat" when the block
// has an alias file with at least one whole record and the cloud viewer
// runs. Called after every archive write of a block.
void ExportCloudData(TBlock& block);

// ---- The cloud viewer ----

// 0 not looked for yet; above 32 runs; anything else its start failed.
int NimbraState();
void ResetNimbraState();
// True when the cloud viewer runs: found by its window class "TmFNimbra",
// or started with the argument "s". A failed start is not tried again.
bool StartNimbra();
// The same for the operator's OK of the alias form: a viewer that ran
// already is asked to bring its window forward.
bool ShowNimbra();
// How the viewer is found, started and brought forward (tests put fakes
// here): `find` says whether its window exists, `start` starts it and says
// whether it started, `bringForward` asks it to show its window on top.
struct NimbraLauncher {
    std::function<bool()> find;
    std::function<bool()> start;
    std::function<bool()> bringForward;
};
void SetNimbraLauncher(NimbraLauncher launcher);

// ---- The alias form ----

class TFSetCloud : public QDialog {
    Q_OBJECT
public:
    explicit TFSetCloud(QWidget* parent = nullptr);
    ~TFSetCloud() override;

    // Fills the form for cell (col, param) of the block: the block's
    // records and a new one for the cell. False (nothing shown) unless col
    // and param are both above 0.
    bool Prepare(TBlock& block, int col, int param);
    // OK: saves the rows whose alias is not empty (the file stays as it was
    // when there is none) and starts the cloud viewer.
    void OkClick();
    // Test: exports every archive record from the one shown onwards.
    void TestClick();
    // The rows of the grid as records.
    std::vector<CloudAlias> Rows() const;

    GridModel& AliasGrid() const { return *grid_; }
    QLabel* PBlock = nullptr;
    QPushButton* bTest = nullptr;
    QPushButton* bOk = nullptr;
    QPushButton* BitBtn2 = nullptr;

private:
    GridModel* grid_ = nullptr;
    GridView* view_ = nullptr;
    BlockRef block_; // the block shown, while its view is open
};

// The editor's "Добавить к облаку": the alias form for cell (col, param),
// modal. Nothing unless col and param are above 0.
void EditCloudAliases(TBlock& block, int col, int param);

} // namespace vz
