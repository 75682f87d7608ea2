/*
 * Looks up controller models, builds folder and journal names, opens files and programs, filters
 * the journal and does small byte, time and text work. Folder names come from the message table,
 * so the data and journal paths depend on the texts loaded there. The functions are independent of
 * each other except for the path builders, which share MessageFolderName, and the wait cursor
 * pair, which shares one flag.
 */
#include "vizirad/core/helpers.h"

#include "platform/paths/file_replace.h"
#include "platform/paths/paths.h"
#include "platform/text/datetime.h"
#include "vizirad/core/context.h"
#include "vizirad/core/core_services.h"
#include "vizirad/core/message_table.h"

#include <QApplication>
#include <QCursor>
#include <QDesktopServices>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSysInfo>
#include <QUrl>

#include <cmath>
#include <cstring>

namespace vz {

// The position in the table is the row number that the Model functions take, so moving a row
// changes what a stored number means. A row with nameNumber 0 must carry its own name.
const ControllerModel kControllerModels[kControllerModelCount] = {
    {465, 22, 0},  // unsupported
    // Water supply is the water family (30..39); 97 is the UV disinfector
    // of row 20. Type 90 opens the heat point, as 93 does.
    {466, 22, 3},  {467, 23, 3},  {468, 22, 3},  {469, 23, 3},  {470, 30, 3},
    {471, 31, 0},  {472, 65, 0},  {473, 67, 3},  {590, 69, 3},  {590, 72, 3},
    {484, 71, 3},  {642, 70, 3},  {474, 75, 0},  {475, 76, 0},  {0, 90, 0, "Теплопункт"},
    {477, 61, 3},  {478, 91, 3},  {479, 94, 0},  {480, 95, 3},  {481, 97, 3},
    {483, 82, 3},  {575, 120, 0}, {588, 102, 0},
    // Types the view families build that rows 1..23 do not name.
    {0, 21, 0, "Растворный узел 714"}, {589, 25, 0},
    {0, 40, 0, "Растворный узел 09"},  {474, 73, 0},
    {0, 81, 0, "Сервер сокодвижения"}, {0, 92, 0, "Измеритель 276"},
    {0, 93, 0, "Теплопункт"},
};

namespace {

// Row 0 counts as valid, so a FindModel result of 0 can go straight to ModelName and gives the
// text for an unsupported controller.
bool validRow(int row) { return row >= 0 && row < kControllerModelCount; }

} // namespace

int FindModel(int typeCode)
{
    // Starts at 1 because row 0 also holds type code 22, which has to give row 1. Codes may repeat
    // and the first row wins: 22 gives 1, not 3.
    for (int row = 1; row < kControllerModelCount; ++row)
        if (kControllerModels[row].typeCode == typeCode)
            return row;
    return 0;
}

QString ModelName(int row)
{
    if (!validRow(row))
        return QString();
    const ControllerModel& m = kControllerModels[row];
    // nameNumber counts from 1, while Msg counts its entries from 0; the two calls are not
    // interchangeable.
    return m.nameNumber > 0 ? MsgNumbered(m.nameNumber) : QString::fromUtf8(m.name);
}

int ModelTypeCode(int row) { return validRow(row) ? kControllerModels[row].typeCode : 0; }

int ModelLanguageLevel(int row)
{
    return validRow(row) ? kControllerModels[row].languageLevel : 0;
}

QString ComputerNameText()
{
    // Windows computer names have at most 15 characters; the monitor name
    // built from it goes into fixed-size fields.
    return QSysInfo::machineHostName().left(15);
}

QString MessageFolderName(int k)
{
    const QString& name = Msg(k);
    if (IsSafeNamePart(name))
        return name;
    return QString::fromUtf8(DefaultMessageUtf8(k));
}

QString DataFolderPath() { return DataFolderPathNoSlash() + QLatin1Char('/'); }

// No separator is added here, so ExeDir() has to end with one.
QString DataFolderPathNoSlash() { return ExeDir() + MessageFolderName(0); }

QString JournalFileName(const QDate& day)
{
    return ExeDir() + MessageFolderName(4) + QStringLiteral("/Vizirad-")
           + day.toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(".log");
}

// Ask for the name again at each write: a program left running past midnight moves on to the next
// day's file.
QString JournalFileName()
{
    // The date of the moment of writing.
    return JournalFileName(ToQDate(Clock::Now()));
}

bool OpenDocument(const QString& fileName)
{
    if (fileName.isEmpty() || !QFileInfo::exists(fileName)) {
        Services().Warning(Msg(9) + fileName);
        return false;
    }
    // A file URL needs a full path; a relative name is resolved against the current folder. A
    // failure from here on is returned without a warning.
    return QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(fileName).absoluteFilePath()));
}

QUrl WebAddress(const QString& text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return {};
    const QUrl url = QUrl::fromUserInput(trimmed);
    const QString scheme = url.scheme().toLower();
    // fromUserInput turns a local path into a file: URL, which may well be valid, so the scheme
    // has to be checked as well.
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")) ||
        url.host().isEmpty())
        return {};
    return url;
}

bool RunDocument(const QString& file, const QStringList& arguments, const QString& folder)
{
    const QFileInfo info(file);
    // Unlike OpenDocument, this gives no warning; the caller has to report the failure.
    if (!info.exists())
        return false;
    // Folders can carry the executable flag too; isFile sends them to the desktop's handler.
    if (info.isFile() && info.isExecutable()) {
        const QString dir = folder.isEmpty() ? info.absolutePath() : folder;
        return QProcess::startDetached(info.absoluteFilePath(), arguments, dir);
    }
    return QDesktopServices::openUrl(QUrl::fromLocalFile(info.absoluteFilePath()));
}

void FilterJournal(const QString& name, JournalRows& rows, bool showAll)
{
    rows.beginUpdate();
    const int count = rows.rowCount();
    // A text row goes with the event row before it, whatever its own
    // column 2 says.
    bool eventShown = false;
    // With name "A" and the rows (mark 0, "A"), (-1, text), (2, "B"), (-1, text), the first two
    // are shown and the last two hidden. Each row is set either way, which undoes an earlier
    // filter.
    for (int row = 1; row <= count; ++row) {
        bool visible = true;
        if (!showAll) {
            if (rows.rowMark(row) >= 0)
                eventShown = rows.controllerText(row) == name;
            visible = eventShown;
        }
        rows.setRowVisible(row, visible);
    }
    rows.endUpdate();
    rows.showLastRow();
}

namespace {
// True while our cursor is on Qt's stack of override cursors. Each push there needs its own
// restore, so the flag lets through one push at a time.
bool waitShown = false;
} // namespace

void BeginWait()
{
    // A program without a GUI application has no cursor to set; the flag then stays false and
    // EndWait does nothing either.
    if (waitShown || !qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return;
    QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
    waitShown = true;
}

void EndWait()
{
    if (!waitShown)
        return;
    QGuiApplication::restoreOverrideCursor();
    waitShown = false;
}

void CopyBytes(const void* source, void* destination, std::uint16_t count)
{
    // memmove must not be given null pointers even for 0 bytes, so the check lets an empty copy
    // pass them.
    if (count > 0)
        std::memmove(destination, source, count);
}

bool CopyFileStream(const QString& sourceName, const QString& destinationName)
{
    // The files copied are small (a type's rule file): read whole, and the
    // copy replaces the destination as every whole file is replaced.
    QFile source(sourceName);
    if (!source.open(QIODevice::ReadOnly))
        return false;
    const QByteArray bytes = source.readAll();
    // readAll returns what it got before an error; checking here keeps a partial copy from
    // replacing the destination.
    if (source.error() != QFileDevice::NoError)
        return false;
    QString why;
    return ReplaceFile(destinationName, bytes, false, &why);
}

bool WithinMinutes(int minutes, double a, double b)
{
    const double ms = std::fabs(a - b) * 86400000.0;
    // Widened before multiplying, as an int would overflow from 35792 minutes on.
    const long long limit = static_cast<long long>(minutes) * 60000;
    // Far apart (or not numbers): no rounding can help, and llround would
    // overflow.
    if (!(ms < static_cast<double>(limit) + 1.0))
        return false;
    // For 5 minutes the limit is 300000: a distance of 299999.6 ms rounds up to it and is not
    // within, 299999.4 is. A limit of 0 or less is never met.
    return std::llround(ms) < limit;
}

QString TextBefore(QChar ch, const QString& text)
{
    // Text that begins with ch gives an empty string, which differs from the whole text returned
    // when ch is absent.
    const qsizetype at = text.indexOf(ch);
    return at < 0 ? text : text.left(at);
}

QString ClockSyncQuestion(const QString& displayName)
{
    return QStringLiteral("Внимание! Время контроллера \"") + displayName
           + QStringLiteral("\" отличается от ПК. Синхронизировать?");
}

QString ReadTimeText(double time)
{
    return time > 0 ? DateTimeToStr(time) : Msg(51);
}

} // namespace vz
