#pragma once
// The import of Vizirad's hand-over file "web\Cloud.dat" into the cloud data
// files, once a minute.
//
// Hand-over record, five lines: the moment (date and time), the alias (the
// object path, folder names joined by "\"), the value, the unit and the
// period word ("day", "year", anything else for a month file).
//
// So that no record is lost, the import first renames the hand-over file to
// the work file "web\Cloud.imp" (Vizirad then starts a new hand-over file),
// files the records from there, and removes each record from the work file
// only once it is in its data file. Records that can never be filed (an
// unreadable moment or value, an alias that is no folder path, a record
// cut short) are logged and appended to "web\Cloud.bad". Records whose data
// file cannot be read or written stay in the work file for the next run.
#include "cloudviewer/core/cloud_files.h"

#include <QString>
#include <QStringList>

namespace vz::nimbra {

// Names in the folder "web" of the program folder.
inline constexpr char16_t kHandOverFile[] = u"Cloud.dat";
inline constexpr char16_t kImportWorkFile[] = u"Cloud.imp";
inline constexpr char16_t kImportTakeFile[] = u"Cloud.take";
inline constexpr char16_t kImportBadFile[] = u"Cloud.bad";

// Lines per hand-over record.
constexpr int kHandOverRecordLines = 5;

// What one import did.
struct ImportResult {
    int filed = 0;      // records written to their data files
    int rejected = 0;   // records set aside as damaged
    int pending = 0;    // records left in the work file for the next run
};

class CloudImport {
public:
    // `programDir` holds the folder "web" with the hand-over file.
    explicit CloudImport(QString programDir, CloudSinks sinks = {});

    // One import into `cloudDir`.
    ImportResult PreCloud(const QString& cloudDir);

    QString HandOverPath() const;
    QString WorkPath() const;
    QString BadPath() const;

    // Wait before the second try at reading a data file that would not open.
    int retryDelayMs = 500;

private:
    QString WebPath(const char16_t* name) const;
    bool TakeHandOver(QStringList& pending);
    ImportResult Import(const QString& cloudDir);

    QString programDir_;
    CloudSinks sinks_;
};

// The data file a record goes to, relative to the cloud directory, with "\"
// between the parts: alias + "\yyyy\MM\dd.day", "\yyyy.year" or
// "\yyyy\MM.mon". Empty, with `error` set, when the alias is no safe folder
// path (empty, or a part that is "." or holds ".." or a control character).
QString CloudTargetPath(const QString& alias, TDateTime moment, const QString& period,
                        QString* error = nullptr);

} // namespace vz::nimbra
