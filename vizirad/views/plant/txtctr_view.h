#pragma once
// The text-file controller: a text file that another program keeps up to
// date, one "name=value" line per value, shown and archived as the state
// block of a controller view without a link. The file is named after the
// view (display name + ".txt") in the view's data folder; its "Дата" and
// "Время" lines stamp the values, and a stamp more than 10 minutes away
// from now counts as no data.
#include "platform/text/datetime.h"
#include "vizirad/core/block.h"
#include "vizirad/core/view_base.h"

#include <QString>
#include <QVariantList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace vz {

class GridModel;
class GridView;

// ---- Objects of outside programs ----

// An automation object of another program, made by its class name. The
// default maker makes none; the program may install one.
class OutsideObject {
public:
    virtual ~OutsideObject() = default;
    // Calls a method; false when the call failed.
    virtual bool Call(const QString& method, const QVariantList& args);
};
using OutsideObjectMaker = std::function<std::unique_ptr<OutsideObject>(const QString& progId)>;
void SetOutsideObjectMaker(OutsideObjectMaker maker);
// The object of that class, or nullptr (no maker, unknown class, failure).
std::unique_ptr<OutsideObject> CreateOutsideObject(const QString& progId);

// ---- The file ----

struct TxtCtrLine {
    QString Name;   // text before the first "="
    QString Value;  // text after it
    bool HasValue = false; // the line holds a "="
};

// Reads the lines of the file (code page 1251, CR LF or LF). Blank lines
// are left out. Nothing when the file cannot be opened.
std::optional<std::vector<TxtCtrLine>> ReadTxtCtrFile(const QString& fileName);

// The row table made from the lines: one 8-byte row per line, named by the
// line's name (cut to 80 characters); "Дата" a date row, "Время" a time row,
// others 8-byte floating point; units are the text after the name's first
// ",". Without lines: the one row "Не определен".
std::vector<TParamDef> TxtCtrRows(const std::vector<TxtCtrLine>* lines);

// The time the file's values were taken: the "Дата" line's date plus the
// "Время" line's time in the short date and time formats; 0 when either is
// missing or unreadable.
TDateTime TxtCtrFileTime(const std::vector<TxtCtrLine>& lines);

// Within 10 minutes of now, both ends excluded.
bool TxtCtrFresh(TDateTime fileTime, TDateTime now);

// ---- State block ----

class THotTxtCtr : public TBlock {
public:
    using TBlock::TBlock;
    void Init() override;
};

// What one refresh found.
enum class TxtCtrResult {
    Fresh,     // values read and stamped within 10 minutes: valid, archived
    Stale,     // values read, stamp missing or too far from now
    NoFile,    // no file: the block keeps its state
    BadValue,  // a value did not fit its row's type
};

// Reads the file into the block (steps 1-5 of a refresh without windows):
// every row takes the value of its line; a fresh stamp makes the block
// valid and archives it, a stale one makes it invalid. `error` names the
// line whose value did not parse.
TxtCtrResult RefreshTxtCtrBlock(TBlock& block, const QString& fileName, TDateTime now,
                                QString* error = nullptr);

// ---- The view ----

class TFTxtCtr : public TFPicCtr {
    Q_OBJECT
public:
    explicit TFTxtCtr(QWidget* parent = nullptr);
    ~TFTxtCtr() override;

    void Setup(const TControllerId& id) override;
    void RefreshView() override;

    // The text file of the view; empty when the name cannot be a file name.
    QString TextFileName() const;
    // The last refresh's outcome.
    TxtCtrResult LastResult() const { return lastResult_; }
    // The outside object the file named; nullptr when none was made.
    OutsideObject* Object() const { return object_.get(); }

    // ---- Components, by their names ----
    GridModel* SGTxtCtr = nullptr;
    GridView* SGTxtCtrView = nullptr;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    bool Refresh();
    void ShowState(const QString& text, int32_t color);

    TxtCtrResult lastResult_ = TxtCtrResult::NoFile;
    std::unique_ptr<OutsideObject> object_;
};

} // namespace vz
