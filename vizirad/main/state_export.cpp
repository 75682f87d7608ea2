/*
 * Each successful ReadNextArchived leaves one record in the block, whose own Value calls then give
 * the text of a line. The first read comes before the file is opened, so a day without records
 * makes no file. Lines go to a QSaveFile, which replaces the target only at commit, so a failed
 * export leaves an earlier file alone.
 */
#include "vizirad/main/state_export.h"

#include "platform/text/cp1251.h"
#include "vizirad/core/archive.h"
#include "vizirad/core/block.h"
#include "vizirad/core/controller.h"
#include "vizirad/core/helpers.h"
#include "vizirad/core/message_table.h"

#include <QSaveFile>

namespace vz {

bool ExportStateText(TBlock& state, TDateTime date, QString& fileName)
{
    fileName.clear();
    CloseArchiveReading(state);
    if (!ReadNextArchived(state, date)) {
        CloseArchiveReading(state);
        return false;
    }
    BeginWait();
    ExportFileName(state, YearOf(date), fileName);
    QSaveFile out(fileName);
    bool ok = !fileName.isEmpty() && out.open(QIODevice::WriteOnly);
    // The first failure clears ok for good: later lines are not written, the record loop ends and
    // commit is skipped.
    auto writeLine = [&](const QString& line) {
        const QByteArray bytes = ToCp1251(line) + "\r\n";
        if (ok && out.write(bytes) != bytes.size())
            ok = false;
    };
    // The captions are read first: reading a record does not change them.
    QString text;
    QString line = Msg(19);
    for (int32_t i = 1; i <= state.ParamCount; ++i) {
        state.Value(kModeFormat, 0, i, text);
        line += text + QLatin1Char(';');
    }
    writeLine(line);
    int number = 0;
    // The first record is already in the block from the read that tested the day, so the loop
    // writes before it reads on.
    do {
        line = QString::number(++number) + QLatin1Char(';')
               + FormatDateTime(u"hh:nn;", state.DataTime);
        for (int32_t i = 1; i <= state.ParamCount; ++i) {
            state.Value(kModePlain, 1, i, text);
            line += text + QLatin1Char(';');
        }
        writeLine(line);
    } while (ok && ReadNextArchived(state, date));
    CloseArchiveReading(state);
    ok = ok && out.commit();
    if (!ok && state.Owner)
        state.Owner->Log(Msg(56) + QLatin1Char(' ') + fileName, kLogError);
    EndWait();
    return ok;
}

} // namespace vz
