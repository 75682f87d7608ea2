/*
 * String helpers without state: some take a "#"-joined value apart or rebuild it, others bring
 * section and key names to one comparable form. Splitting and joining is not an exact round trip:
 * "Open#" gives "Open" and "", which join to "Open".
 */
#include "translator/lng_text.h"

#include "platform/ini/ini_file.h"
#include "platform/text/cp1251.h"
#include "platform/text/fields.h"

namespace vz {

QString LngField(const QString& text, int n, bool* found)
{
    return PickField(text, n, found);
}

QString GetField(const QString& text, int n, bool* found)
{
    if (n == 0) {
        if (found)
            *found = false;
        const qsizetype hash = text.indexOf(u'#');
        return hash < 0 ? text : text.first(hash);
    }
    return LngField(text, n, found);
}

QString ReplaceChar(QString text, QStringView pair)
{
    if (pair.size() >= 2)
        text.replace(pair[0], pair[1]);
    return text;
}

QStringList SplitLngValue(const QString& value)
{
    // Splitting an empty string would give one empty field, not none.
    if (value.isEmpty())
        return {};
    return value.split(u'#');
}

QString JoinLngValue(const QStringList& cells)
{
    if (cells.isEmpty())
        return {};
    // The first cell goes in even when empty, so later cells keep their field numbers: "" and "b"
    // give "#b".
    QString value = cells.front();
    int skipped = 0;
    for (qsizetype i = 1; i < cells.size(); ++i) {
        if (cells[i].isEmpty()) {
            ++skipped;
            continue;
        }
        value += QString(skipped + 1, u'#') + cells[i];
        skipped = 0;
    }
    return value;
}

QString IniTrim(QStringView text)
{
    return IniTrimmed(text).toString();
}

QString IniFold(QStringView text)
{
    return IniTrim(text).toCaseFolded();
}

bool FitsCp1251(QStringView text)
{
    for (const QChar c : text)
        if (UnicodeToCp1251(c.unicode()) < 0)
            return false;
    return true;
}

} // namespace vz
