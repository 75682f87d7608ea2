#pragma once
// Cloud data files and journal files: plain 1251 text, CR LF line ends.
//
// Data file (".day", ".mon", ".year", ".nimbra"; the chart reads ".txt" too):
//   Type=Nimbra cloud data
//   Revision=<date and time>
//   Local=<object path or the file's path in the cloud directory>
//   Unit=<unit>
//   BaseDate=<date> | BaseDate=0
//   <X>;<value>            one record per line
// X is a time of day in a file with a base date, else a full date and time.
//
// Journal file (".jur"):
//   Type=Nimbra cloud journal
//   Revision=<date and time>
//   Autor=<FTP login name>
//   Local=<the journal's path in the cloud directory>
//   $$ <date> <time>;<duration>;<position>;     one entry line
//   <text>                                       its text
//
// Dates, times and numbers use the process's format settings.
#include "platform/text/datetime.h"
#include "platform/text/format.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace vz::nimbra {

class CloudLog;
class FtpRing;

inline constexpr char16_t kDataFileType[] = u"Type=Nimbra cloud data";
inline constexpr char16_t kJournalFileType[] = u"Type=Nimbra cloud journal";

// The most a cloud file may hold to be read into memory (and the default
// cap of a download).
constexpr qint64 kMaxCloudFileBytes = 32 * 1024 * 1024;

// Reads a 1251 text file into lines (CR LF, LF or CR end a line; a last
// line without an end counts). False with `error` set when the file cannot
// be read or holds more than `maxBytes`; `lines` is then left as it was.
bool ReadTextLines(const QString& fileName, QStringList& lines, QString* error = nullptr,
                   qint64 maxBytes = kMaxCloudFileBytes);

// Writes lines as 1251 text, each ended by CR LF, through a temporary file
// that is renamed over `fileName` only when everything was written. False
// with `error` set otherwise; the old file is then untouched.
bool WriteTextLines(const QString& fileName, const QStringList& lines, QString* error = nullptr);

// Whether the writer above refuses to replace `fileName`: something that is
// no file, or a read-only file, stands there (`why` then says which). A
// download does not replace such a file either.
bool WriterRefuses(const QString& fileName, QString* why = nullptr);

// The same, a line at a time, for files too long to hold in memory: lines
// go to the temporary file as they are added; Commit renames it over
// `fileName`. Without Commit the old file stays as it was.
class TextLineWriter {
public:
    explicit TextLineWriter(const QString& fileName);
    ~TextLineWriter();
    TextLineWriter(const TextLineWriter&) = delete;
    TextLineWriter& operator=(const TextLineWriter&) = delete;

    bool Open(QString* error = nullptr);
    bool Add(const QString& line, QString* error = nullptr);
    bool Commit(QString* error = nullptr);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

// Holds the lock of one file of the cloud directory for its lifetime. Every
// writer of a cloud file holds it from its read to its write: the import,
// the editors' saves and the transfer thread's replacing of a file by the
// server's copy, so none runs into the middle of another. Paths name the
// same lock when they name the same file. A holder never waits for the main
// thread (the main thread takes these locks).
class CloudFileLock {
public:
    explicit CloudFileLock(const QString& path);
    ~CloudFileLock();
    CloudFileLock(const CloudFileLock&) = delete;
    CloudFileLock& operator=(const CloudFileLock&) = delete;

private:
    std::shared_ptr<std::mutex> mutex_;
};

// Joins two copies of a data file that both changed since `base`, record
// by record, a record being known by its moment and value, however its
// line writes them: a record one side left as `base` had it takes the
// other side's change or deletion; a record both sides changed, each in
// its own way, keeps `mine` and adds a text to `conflicts`, as does a
// moment both added with other values. The records of one moment pair with
// the base's by value first, then in their order, so a deletion beside a
// record of the same moment pairs the rest with themselves. Each record
// keeps the line its side wrote. The lines of `mine` that are no records
// come first (those of `theirs` that are new after them; one the other side
// dropped since `base` goes), then the records in the order of `theirs`,
// then those only `mine` holds. Every line kept that is no record, no
// standard header line and not in `base` is added to `unread`: no merge can
// tell what it holds. A record both sides changed alike is no conflict,
// whatever order either lists the records of its moment in. An empty `base` (not known) drops nothing. An empty `mine` gives
// `theirs`. False otherwise when `theirs` or `mine` is no data file (such
// files are not merged).
bool MergeDataLines(const QStringList& base, const QStringList& theirs, const QStringList& mine,
                    QStringList& merged, QStringList* conflicts = nullptr, QStringList* unread = nullptr);

// The one log text of the lines a merge of `fileName` kept as they stand:
// the line itself, or their count and the first ("" when none).
QString UnreadLineText(const QString& fileName, const QStringList& lines);

// The name of the side file a download of `path` goes to before it takes
// the file's place: the file's name and "..download" beside it, or, where
// that would be longer than the folder's file system takes a name (with
// room for a temporary file's suffix), a short name made from a hash of
// the file's name. It holds "..", which no cloud file name may hold, so it
// never stands for a real file.
QString DownloadSideFile(const QString& path);

// The most bytes a file name may have in `folder` (or the nearest folder
// above it that exists), as its file system says; 255 when it does not say.
int LocalNameMax(const QString& folder);

// Removes the side files a download left in `cloudDir` and below when the
// program ended in the middle of it (the file it was to replace is as it
// was; the next download fetches it again). Returns the number removed;
// `failures` receives a text for each that could not be removed.
int RemoveStaleDownloads(const QString& cloudDir, QStringList* failures = nullptr);

// The shared reader of the data and journal files. Fills `list` from the
// file; a missing file is created empty and gives an empty list. A file
// that cannot be opened is tried again once after `retryDelayMs`; the
// second failure is logged under "StreamList" when `log` is given. False
// when the file could not be created or read; `list` is then emptied.
bool StreamList(QStringList& list, const QString& fileName, CloudLog* log = nullptr,
                int retryDelayMs = 500, QString* error = nullptr);

// The value of the first line "name=value" whose name matches (without
// regard to case), wherever it stands; empty when there is none.
QString HeaderValue(const QStringList& lines, QStringView name);

// A record of the data editor: X before the first ";" is a date and time
// (it holds ":" and the date separator), a day number n (no ":"; X = n - 1),
// a date alone (midnight, as the date-and-time writer gives it), or a time
// of day. The value after the ";" is a number with the settings' decimal
// separator.
bool ParseDataLine(QStringView line, TDateTime& x, double& value,
                   const FormatSettings& settings = CurrentFormatSettings());

// A record for the charts: X must hold ":" (a date and time, or a time of
// day) or be a date alone (midnight). The value reads with "." or ",". A
// value of kNoChartValue is no value.
constexpr double kNoChartValue = -111111;
bool ParseChartLine(QStringView line, TDateTime& x, double& value,
                    const FormatSettings& settings = CurrentFormatSettings());

// One journal entry.
struct TJurEntry {
    TDateTime Start = 0;   // start of the event
    double Duration = 0;   // days
    int32_t Pos = 0;       // row of the bar in the journal band
};

// "$$ <date> <time>;<duration>;<pos>;" where the duration is a time of day
// (with ":") taken as a fraction of a day, or a number of days. The ";"
// after the position is required.
bool ParseJournalLine(QStringView line, TJurEntry& entry,
                      const FormatSettings& settings = CurrentFormatSettings());

// The date-and-time text of a data record with a full date: short date, a
// blank and the long time, the time written at midnight too so that every
// reader finds the record.
QString RecordDateTimeText(TDateTime moment,
                           const FormatSettings& settings = CurrentFormatSettings());

// Where an editor's save goes: the log and the upload queue. Either may be
// null.
struct CloudSinks {
    CloudLog* log = nullptr;
    FtpRing* ring = nullptr;
};

// The data editor without its window: opens a data file into rows, keeps
// what it does not understand, and saves the rows back.
class DataDocument {
public:
    struct Row {
        QString date;
        QString time;
        QString value;
    };

    // Reads cloudDir + "\" + relPath (a missing file is created empty).
    // Rows that cannot be parsed are kept in Memo(); when no row was read, a
    // new row is added as the editor does. False when the file could not be
    // read; the document is then empty with one new row.
    bool Open(const QString& cloudDir, const QString& relPath, const CloudSinks& sinks = {});

    // A new row: the base date (or today) and the time now.
    void NewRecord();

    // Writes the header and every row whose value is not empty, cells as
    // they stand, then the lines of Memo() that are no standard header
    // line; queues the file for upload. A row as it was opened is written
    // as it was read. Records the file gained since Open (a download, the
    // import) are kept, records this editor changed or dropped stay so.
    // False with `error` set when the file cannot be written (the old file
    // then stays as it was), when a row would be written as a line no reader
    // takes back (a date past the year 9999), and when the last Open could
    // not read the file: what it holds was never seen, so it is not
    // replaced.
    bool Save(QString* error = nullptr);

    // The lines Save() writes; false with `error` naming the first row
    // that cannot be written so that it reads back.
    bool BuildLines(QStringList& lines, QString* error = nullptr) const;
    QStringList BuildLines() const;

    QString FullPath() const;
    const QString& RootDir() const { return rootDir_; }
    const QString& RelPath() const { return relPath_; }
    bool HasBaseDate() const { return hasBaseDate_; }
    bool ReadOk() const { return readOk_; }
    TDateTime BaseDate() const { return baseDate_; }

    // The edits of the window.
    QString baseDateText;   // "00.00.00" when the file has no base date
    QString unitText;
    std::vector<Row> rows;

    const QStringList& Memo() const { return memo_; }

private:
    QString rootDir_;
    QString relPath_;
    bool hasBaseDate_ = false;
    TDateTime baseDate_ = 0;
    QStringList memo_;
    CloudSinks sinks_;
    bool readOk_ = false;
    QStringList read_;            // the file as Open (or the last Save) left it
    QSet<QString> namedUnread_;   // lines a merge kept unread and the log named already
    std::vector<Row> opened_;     // the rows as Open made them
    QStringList openedLines_;     // the line each of them was read from
};

// The journal editor without its window.
class JournalDocument {
public:
    struct Row {
        QString date;
        QString time;
        QString duration;   // "Long": a time under one day, else days
        QString pos;
        QString text;
    };

    // Nothing happens (false) unless relPath ends in exactly ".jur".
    // Reads the journal, joins text lines to their entry, keeps the lines
    // before the first entry in Memo(), and appends a new row. False when
    // the file could not be read (the document then holds just a new row).
    bool Open(const QString& cloudDir, const QString& relPath, const CloudSinks& sinks = {});

    void NewRecord();

    // Writes the header with `author` and every row whose duration is not
    // empty, then queues the file for upload. Header lines of Memo() other
    // than the standard ones are kept after the header; an entry as it was
    // opened is written with its lines as they were read. Refused (false,
    // `error` set) when the last Open could not read the file, and when an
    // entry would not read back as it stands (an entry line that is no
    // entry, a text that reads as an entry line).
    bool Save(const QString& author, QString* error = nullptr);
    bool BuildLines(const QString& author, QStringList& lines, QString* error = nullptr) const;
    QStringList BuildLines(const QString& author) const;

    QString FullPath() const;
    const QString& RelPath() const { return relPath_; }
    bool ReadOk() const { return readOk_; }
    std::vector<Row> rows;
    const QStringList& Memo() const { return memo_; }

private:
    QString rootDir_;
    QString relPath_;
    QStringList memo_;
    CloudSinks sinks_;
    bool readOk_ = false;
    std::vector<Row> opened_;           // the rows as Open made them
    QStringList openedEntryLines_;      // the entry line of each
    std::vector<QStringList> openedTextLines_;   // and its text lines
};

} // namespace vz::nimbra
