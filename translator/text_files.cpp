/*
 * Reads and writes whole text files as lists of lines and hands failures back as an LngResult with
 * a text for the operator. WriteTextLines settles on one encoding for the whole file, builds all
 * bytes in memory and passes them to WriteFileBytes, so the two encodings never mix in its output.
 * A byte order mark is what tells them apart on reading.
 */
#include "translator/text_files.h"

#include "platform/text/cp1251.h"
#include "translator/lng_text.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace vz {

namespace {
const QByteArray kUtf8Bom("\xEF\xBB\xBF");
}

bool FileStartsWithUtf8Bom(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    // A file shorter than three bytes gives a shorter array and so compares unequal.
    return f.read(3) == kUtf8Bom;
}

LngResult KeepPreviousVersion(const QString& file, const QString& backup)
{
    if (!QFileInfo(file).isFile())
        return {};
    // QFile::copy refuses to overwrite, so an older backup has to go first.
    if (QFileInfo::exists(backup) && !QFile::remove(backup))
        return LngResult::Fail(
            QStringLiteral("Cannot replace %1; %2 was not written.").arg(backup, file));
    QFile src(file);
    if (!src.copy(backup))
        return LngResult::Fail(QStringLiteral("Cannot keep the previous version of %1 as %2: %3")
                                   .arg(file, backup, src.errorString()));
    return {};
}

LngResult ReadTextLines(const QString& path, QStringList& lines)
{
    lines.clear();
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return LngResult::Fail(QStringLiteral("Cannot read %1: %2").arg(path, f.errorString()));
    QByteArray bytes = f.readAll();
    // readAll returns what it got even after an error; without this check a partly read file would
    // pass as complete.
    if (f.error() != QFileDevice::NoError)
        return LngResult::Fail(QStringLiteral("Cannot read %1: %2").arg(path, f.errorString()));
    if (bytes.contains('\0'))
        return LngResult::Fail(QStringLiteral("%1 is no text file").arg(path));
    QString text;
    if (bytes.startsWith(kUtf8Bom))
        text = QString::fromUtf8(bytes.sliced(kUtf8Bom.size()));
    else
        text = FromCp1251(bytes);
    if (text.isEmpty())
        return {};
    // "A\r\nB\r\n" splits into "A\r", "B\r" and an empty rest. The rest is dropped here, the
    // carriage returns below.
    lines = text.split(u'\n');
    if (lines.back().isEmpty())
        lines.removeLast();
    for (QString& l : lines)
        if (l.endsWith(u'\r'))
            l.chop(1);
    return {};
}

LngResult WriteTextLines(const QString& path, const QStringList& lines, bool utf8WhenNeeded)
{
    bool utf8 = false;
    // The first line that does not fit decides for all: either an error with its number, counted
    // from 1, or UTF-8 throughout.
    for (qsizetype i = 0; i < lines.size() && !utf8; ++i) {
        if (FitsCp1251(lines[i]))
            continue;
        if (!utf8WhenNeeded)
            return LngResult::Fail(
                QStringLiteral("Line %1 holds characters that code page 1251 cannot store.")
                    .arg(i + 1));
        utf8 = true;
    }
    QByteArray bytes;
    if (utf8)
        bytes += kUtf8Bom;
    for (const QString& line : lines) {
        bytes += utf8 ? line.toUtf8() : ToCp1251(line);
        bytes += "\r\n";
    }
    return WriteFileBytes(path, bytes);
}

LngResult WriteFileBytes(const QString& path, const QByteArray& bytes)
{
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return LngResult::Fail(QStringLiteral("Cannot write %1: %2").arg(path, f.errorString()));
    if (f.write(bytes) != bytes.size()) {
        // Fetched before cancelWriting, so the message gives the reason the write itself failed.
        const QString why = f.errorString();
        f.cancelWriting();
        return LngResult::Fail(QStringLiteral("Cannot write %1: %2").arg(path, why));
    }
    // Only commit puts the new contents in place of `path`; until then the old file is untouched.
    if (!f.commit())
        return LngResult::Fail(QStringLiteral("Cannot write %1: %2").arg(path, f.errorString()));
    return {};
}

} // namespace vz
