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

// Reads a 1251 text file into lines (CR LF, LF or CR end a line; a last
// line without an end counts). False with `error` set when the file cannot
// be read; `lines` is then left as it was.
bool ReadTextLines(const QString& fileName, QStringList& lines, QString* error = nullptr);

// Writes lines as 1251 text, each ended by CR LF, through a temporary file
// that is renamed over `fileName` only when everything was written. False
// with `error` set otherwise; the old file is then untouched.
bool WriteTextLines(const QString& fileName, const QStringList& lines, QString* error = nullptr);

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

// Holds the lock of one file of the cloud directory for its lifetime. The
// import's read and rewrite of a data file and the transfer thread's
// replacing of a file by the server's copy each hold it, so neither runs
// into the middle of the other. Paths name the same lock when they name the
// same file.
class CloudFileLock {
public:
    explicit CloudFileLock(const QString& path);
    ~CloudFileLock();
    CloudFileLock(const CloudFileLock&) = delete;
    CloudFileLock& operator=(const CloudFileLock&) = delete;

private:
    std::shared_ptr<std::mutex> mutex_;
};

// The lines of a data file that holds both the server's copy `fetched` and
// the local `local`, which changed while `fetched` was on its way: the
// fetched lines, then every record line of `local` that they lack. False
// when either is no data file (such files are not merged).
bool MergeDataLines(const QStringList& fetched, const QStringList& local, QStringList& merged);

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
    // line; queues the file for upload. False with `error` set when the file
    // cannot be written (the old file then stays as it was), and when the
    // last Open could not read it: what it holds was never seen, so it is
    // not replaced.
    bool Save(QString* error = nullptr);

    // The lines Save() writes.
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
    // than the standard ones are kept after the header. Refused (false,
    // `error` set) when the last Open could not read the file.
    bool Save(const QString& author, QString* error = nullptr);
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
};

} // namespace vz::nimbra
