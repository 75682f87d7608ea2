#pragma once
// Small routines that the controller core, the main window and the views
// share: the controller model table, standard folder and file names, the
// computer name, opening documents and programs, the journal filter, the
// wait cursor, byte-order helpers and a few arithmetic and text helpers.
#include <QDate>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <cstdint>
#include <functional>

namespace vz {

// ---- Controller models offered by the new-controller dialog ----

// One row of the model table. Row 0 stands for an unsupported controller.
// Rows 1..23 name their model through the message table; the rows after
// them name the further types the view families build, by their family.
struct ControllerModel {
    int nameNumber;    // 1-based message-table number of the model name; 0: `name`
    int typeCode;      // identity byte Type of the model
    int languageLevel; // highest language index the model's texts exist in
    const char* name = nullptr; // the name of a row without a message-table entry
};

inline constexpr int kControllerModelCount = 31;
extern const ControllerModel kControllerModels[kControllerModelCount];

// The first row 1..30 whose type code is typeCode; 0 when none.
int FindModel(int typeCode);
// The row's name in the current language; "" for a row outside the table.
QString ModelName(int row);
// The row's type code; 0 for a row outside the table.
int ModelTypeCode(int row);
// The row's language level; 0 for a row outside the table.
int ModelLanguageLevel(int row);

// ---- Names of the computer, folders and files ----

// The computer's name, at most 15 characters; the default monitor name.
QString ComputerNameText();

// Message-table entry k as a folder name (entries 0, 3, 4, 5 and 6 name the
// data folders). A translation that is not one plain name part ("..", a
// separator, control characters) is not used as a path: the built-in name
// stands instead.
QString MessageFolderName(int k);

// The common data folder: the program folder, entry 0 ("Данные") and "/".
QString DataFolderPath();
// The same without the final "/".
QString DataFolderPathNoSlash();

// The file of the given day's journal lines: the program folder, entry 4
// ("Журналы"), "/Vizirad-", the date as yyyy-mm-dd and ".log".
QString JournalFileName(const QDate& day);
// The same for today (by the installed clock).
QString JournalFileName();

// ---- Documents and programs ----

// The web address a text names ("www.site.ru" reads as http), when it is
// an http or https address with a host; an empty QUrl for anything else
// (file:, a local path, other schemes).
QUrl WebAddress(const QString& text);

// Opens the file with the program the desktop associates with it. A file
// that does not exist is reported through the services' warning (message-
// table entry 9 followed by the name; in the program a journal line and a
// box that blocks nothing) and gives false.
bool OpenDocument(const QString& fileName);

// Starts the program file with the given arguments in the given folder
// (the program's own folder when empty). The arguments reach the program as
// they are: no shell reads them. A file that is not executable is opened
// with the desktop's handler instead. False when nothing could be started.
bool RunDocument(const QString& file, const QStringList& arguments = {},
                 const QString& folder = {});

// ---- Event journal filter ----

// The journal grid as the filter sees it. Rows are 1-based, as in the grid.
// Each event takes an event row (mark 0 or more, controller in column 2)
// followed by its text row (mark -1, the event text in column 2).
class JournalRows {
public:
    virtual ~JournalRows() = default;
    virtual int rowCount() const = 0;
    virtual QString controllerText(int row) const = 0;
    virtual int rowMark(int row) const = 0;
    virtual void setRowVisible(int row, bool visible) = 0;
    // Painting is suspended between these two.
    virtual void beginUpdate() {}
    virtual void endUpdate() {}
    // Scrolls the last row into view.
    virtual void showLastRow() {}
};

// Shows every row (showAll), or only the events of controller name: an
// event row is shown when its column 2 equals name, and its text row
// follows it. Text rows before the first event row belong to no controller
// and are hidden by the filter.
void FilterJournal(const QString& name, JournalRows& rows, bool showAll);

// ---- Wait cursor ----

// Shows the hourglass over the whole program until EndWait. A second
// BeginWait before EndWait changes nothing, so one EndWait always brings
// the normal cursor back.
void BeginWait();
void EndWait();

// ---- Long operations ----

// Opens a long operation (its progress message, the hourglass) and closes
// it when the scope ends, by a return or an exception: an operation left
// open would refuse every question and keep its progress form on screen.
//
//   const OperationScope operation([&] { host.ShowProgress(Caption); },
//                                  [&] { host.HideProgress(); });
class OperationScope {
public:
    OperationScope(const std::function<void()>& open, std::function<void()> close) : close_(std::move(close))
    {
        if (open)
            open();
    }
    ~OperationScope()
    {
        if (close_)
            close_();
    }
    OperationScope(const OperationScope&) = delete;
    OperationScope& operator=(const OperationScope&) = delete;

private:
    std::function<void()> close_;
};

// ---- Bytes ----

// Copies count bytes (the ranges may overlap); a count of 0 copies nothing.
void CopyBytes(const void* source, void* destination, std::uint16_t count);

// Copies a whole file; the destination is created or replaced whole (a
// failed copy leaves an existing destination as it was). False on failure;
// callers that only try may ignore it.
bool CopyFileStream(const QString& sourceName, const QString& destinationName);

// The value with its two bytes exchanged, as a signed 16-bit number.
inline std::int16_t SwapBytes16(std::uint16_t value)
{
    return static_cast<std::int16_t>(static_cast<std::uint16_t>((value >> 8) | (value << 8)));
}

// buffer[0] := high byte, buffer[1] := low byte.
inline void PutWordBE(std::uint8_t* buffer, std::uint16_t value)
{
    buffer[0] = static_cast<std::uint8_t>(value >> 8);
    buffer[1] = static_cast<std::uint8_t>(value & 0xFF);
}

// buffer[0] * 256 + buffer[1].
inline std::uint16_t GetWordBE(const std::uint8_t* buffer)
{
    return static_cast<std::uint16_t>(buffer[0] << 8 | buffer[1]);
}

// ---- Arithmetic and text ----

inline int MinInt(int a, int b) { return a < b ? a : b; }
inline double AbsValue(double x) { return x < 0 ? -x : x; }

// True when the times a and b (days since 30 December 1899) lie strictly
// less than the given number of minutes apart. The distance is compared in
// whole milliseconds, so two times exactly that many minutes apart are not
// within, whatever the rounding of their day fractions.
bool WithinMinutes(int minutes, double a, double b);

// The part of text before the first ch; the whole text when ch is absent.
QString TextBefore(QChar ch, const QString& text);

// The question a view asks before it sets its controller's clock to the PC's.
QString ClockSyncQuestion(const QString& displayName);

// A date and time as text; one never read (0 or less) is entry 51 ("н.д."),
// never the zero date.
QString ReadTimeText(double time);

} // namespace vz
