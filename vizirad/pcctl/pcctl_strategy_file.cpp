/*
 * Moves a strategy between the XML document of all strategies and a StrategyRecord. Each strategy
 * is an element under the root, with child elements for priorities, coefficients, hot corrections
 * and rules. The layout supplies the row names, which become element names, and a row's place in
 * the layout decides its cell in the record. Loading fills a copy and hands it over only when
 * every value was good, while saving edits the existing elements in place. LoadStrategy and
 * SaveStrategy wrap this with reading and replacing the file.
 */
#include "vizirad/pcctl/pcctl_strategy_file.h"

#include "platform/paths/file_replace.h"
#include "platform/paths/paths.h"
#include "platform/text/cp1251.h"
#include "platform/text/format.h"
#include "vizirad/core/strategy_names.h"

#include <cmath>
#include <limits>

namespace vz::pcctl {

// These captions are also the element names of the cells, with spaces turned into underscores.
// Entry 0 belongs to column 1, so the order has to match the record's columns. With a changed
// caption, cells already in a file are no longer found and load as 0.
const char* const kCoefColumnCaptions[kStrategyCols] = {
    "Влияние на температуру", "Влияние на влажность", "Влияние на СО2", "Влияние на свет",
    "Максимум", "Минимум", "Оптимум", "Важность оптимум", "Шаг", "Пауза", "Время реакции",
};

namespace {

const QString kPriority = QStringLiteral("Priority");
// The letter matters: with a Latin C the element would not be found in existing files, and a load
// would skip all coefficients.
const QString kCoefficients = QStringLiteral("Сoefficients"); // first letter Cyrillic
const QString kHotCorrection = QStringLiteral("HotCorrection");
const QString kRules = QStringLiteral("Rules");

QString RuleElement(int n) { return QStringLiteral("Rule") + QString::number(n); }

// A failed attribute read: which element and attribute.
struct BadValue {
    QString where;
};

// Reads a decimal written with either mark. If the text fails as it stands, the other mark is
// replaced by the current separator, so "0.5" and "0,5" both load under either setting. A text
// that fails twice throws BadValue, which LoadStrategyFrom turns into its error message.
double ReadDecimal(const QDomElement& e, const QString& attr)
{
    const QString text = e.attribute(attr).trimmed();
    const FormatSettings& fs = CurrentFormatSettings();
    double v = 0;
    if (TryStrToFloat(text, v, fs))
        return v;
    QString other = text;
    other.replace(QLatin1Char(fs.decimalSeparator == u',' ? '.' : ','), fs.decimalSeparator);
    if (TryStrToFloat(other, v, fs))
        return v;
    throw BadValue{e.tagName() + QLatin1Char('.') + attr + QStringLiteral(" = \"") + text
                   + QLatin1Char('"')};
}

// Both limits are inclusive. The check comes before the callers narrow the result: a priority of
// 300 is refused here, where a bare cast to uint8_t would have turned it into 44.
int64_t ReadInteger(const QDomElement& e, const QString& attr, int64_t lo, int64_t hi)
{
    const QString text = e.attribute(attr).trimmed();
    const auto v = TryStrToInt64(text);
    if (!v || *v < lo || *v > hi)
        throw BadValue{e.tagName() + QLatin1Char('.') + attr + QStringLiteral(" = \"") + text
                       + QLatin1Char('"')};
    return *v;
}

// Converts a decimal to the record's whole-number step, with halves going to the even neighbour:
// "21.5" at scale 10 gives 215, and "0.25" gives 2. What does not fit 16 bits throws, so at scale
// 100 the largest value is 327.67.
int16_t Scaled(const QDomElement& e, const QString& attr, int scale)
{
    const double v = ReadDecimal(e, attr) * scale;
    const int64_t r = RoundHalfEven(v);
    if (!std::isfinite(v) || r < std::numeric_limits<int16_t>::min()
        || r > std::numeric_limits<int16_t>::max())
        throw BadValue{e.tagName() + QLatin1Char('.') + attr + QStringLiteral(" out of range")};
    return int16_t(r);
}

// A QDomElement is a handle to a shared node, so changes through the copied parent and the
// returned element reach the document itself.
QDomElement FindOrAdd(QDomDocument& doc, QDomElement parent, const QString& name)
{
    QDomElement e = parent.firstChildElement(name);
    if (e.isNull()) {
        e = doc.createElement(name);
        parent.appendChild(e);
    }
    return e;
}

QString Decimal(double v) { return FloatToStr(v); }

void WriteCell(QDomDocument& doc, QDomElement parent, const QString& elementName,
               const StrategyRecord& data, int cell)
{
    if (!IsXmlElementName(elementName))
        return;
    QDomElement e = parent.firstChildElement(elementName);
    if (e.isNull()) {
        // A zero cell gets no new element, because a missing one loads as 0. An element that
        // already exists is updated even to 0, or the old value would come back with the next
        // load.
        if (data.Val(cell) == 0)
            return;
        e = doc.createElement(elementName);
        parent.appendChild(e);
    }
    e.setAttribute(QStringLiteral("Val"), Decimal(data.Val(cell) / 100.0));
    e.setAttribute(QStringLiteral("Rules"), IntToStr(data.Rules(cell)));
}

} // namespace

// Lets names with spaces serve as element names: "Row 1" becomes "Row_1". Loading and saving both
// go through it, so they look for the same element.
QString StrategyElementName(const QString& name)
{
    QString s = name;
    s.replace(QLatin1Char(' '), QLatin1Char('_'));
    return s;
}

// Keeps out names that would break the document when it is parsed again. A name has to start with
// a letter or underscore, so "1st" fails. The colon is refused because it separates namespaces,
// and a leading "xml" in any letter case is reserved.
bool IsXmlElementName(const QString& name)
{
    if (name.isEmpty())
        return false;
    const QChar first = name.front();
    if (!(first.isLetter() || first == u'_'))
        return false;
    if (name.startsWith(QLatin1String("xml"), Qt::CaseInsensitive))
        return false;
    for (QChar c : name) {
        if (!(c.isLetterOrNumber() || c == u'_' || c == u'-' || c == u'.'))
            return false;
    }
    return true;
}

// Returns false in two ways: without touching `error` when the name is unusable or not in the
// document, and with a message when a value is bad. Callers tell the two apart by the empty text.
bool LoadStrategyFrom(const QDomDocument& doc, const QString& name, StrategyRecord& data,
                      const StrategyLayout& layout, QString* error)
{
    const QString elementName = StrategyElementName(name);
    if (!IsXmlElementName(elementName))
        return false;
    const QDomElement strategy = doc.documentElement().firstChildElement(elementName);
    if (strategy.isNull())
        return false;
    // Work goes on in a copy, so a bad value halfway through leaves the caller's record as it was.
    // Starting from the present data also means that sections or rows missing from the file keep
    // their current values.
    StrategyRecord next = data;
    try {
        next.SetName(name);
        const QDomElement prio = strategy.firstChildElement(kPriority);
        if (!prio.isNull())
            next.SetPriorities(uint8_t(ReadInteger(prio, QStringLiteral("T"), 0, 255)),
                               uint8_t(ReadInteger(prio, QStringLiteral("RH"), 0, 255)));
        const QDomElement coefs = strategy.firstChildElement(kCoefficients);
        if (!coefs.isNull()) {
            // Limited by both the layout and the rows the record can hold. Index 0 of the layout
            // is row 1 of the record.
            for (size_t h = 0; h < layout.coefRows.size() && h < size_t(kStrategyRows); ++h) {
                const QString rowName = StrategyElementName(layout.coefRows[h].name);
                if (!IsXmlElementName(rowName))
                    continue;
                const QDomElement row = coefs.firstChildElement(rowName);
                if (row.isNull())
                    continue;
                for (int i = 1; i <= kStrategyCols; ++i) {
                    const int cell = StrategyRecord::CellOffset(i, int(h) + 1);
                    const QDomElement c = row.firstChildElement(
                        StrategyElementName(QString::fromUtf8(kCoefColumnCaptions[i - 1])));
                    if (c.isNull()) {
                        // The counterpart of WriteCell, which creates no element for a zero cell.
                        next.SetVal(cell, 0);
                        continue;
                    }
                    next.SetVal(cell, Scaled(c, QStringLiteral("Val"), 100));
                    // The rules of a cell are packed into one integer, so the range refuses just
                    // negative numbers and text that is not a number.
                    next.SetRules(cell, ReadInteger(c, QStringLiteral("Rules"), 0,
                                                    std::numeric_limits<int64_t>::max()));
                }
            }
        }
        const QDomElement hot = strategy.firstChildElement(kHotCorrection);
        if (!hot.isNull()) {
            for (size_t h = 0; h < layout.hotRows.size() && h < size_t(kHotCells); ++h) {
                const int cell = StrategyRecord::HotCellOffset(int(h) + 1);
                const QString rowName = StrategyElementName(layout.hotRows[h].name);
                const QDomElement c =
                    IsXmlElementName(rowName) ? hot.firstChildElement(rowName) : QDomElement();
                // A correction without an element, or whose row name cannot be one, is cleared
                // together with its source.
                if (c.isNull()) {
                    next.SetVal(cell, 0);
                    next.SetSource(cell, 0);
                    continue;
                }
                // The source parameter comes from the layout and not from the file, so it follows
                // the rows of the present view.
                next.SetSource(cell, int16_t(layout.hotRows[h].param));
                next.SetVal(cell, Scaled(c, QStringLiteral("Val"), 100));
                next.SetRules(cell, ReadInteger(c, QStringLiteral("Rules"), 0,
                                                std::numeric_limits<int64_t>::max()));
            }
        }
        const QDomElement rules = strategy.firstChildElement(kRules);
        if (!rules.isNull()) {
            for (int n = 1; n <= kRuleCount; ++n) {
                const QDomElement r = rules.firstChildElement(RuleElement(n));
                StrategyRule rule = next.Rule(n);
                if (r.isNull()) {
                    // Num 0 frees the slot for a new rule. The curve values stay as they were,
                    // since an unused rule is known by its Num alone.
                    rule.Num = 0;
                } else {
                    rule.Num = int16_t(ReadInteger(r, QStringLiteral("Num"), -32768, 32767));
                    rule.XA = Scaled(r, QStringLiteral("XA"), 10);
                    rule.YA = Scaled(r, QStringLiteral("YA"), 100);
                    rule.XB = Scaled(r, QStringLiteral("XB"), 10);
                    rule.YB = Scaled(r, QStringLiteral("YB"), 100);
                }
                next.SetRule(n, rule);
            }
        }
    } catch (const BadValue& bad) {
        if (error)
            *error = QStringLiteral("Strategy \"%1\": bad value %2").arg(name, bad.where);
        return false;
    }
    // Reached only when every value was read, so the caller gets the whole strategy or nothing.
    data = next;
    return true;
}

// Updates the strategy's elements in place or adds them. Other strategies, and rows the layout
// does not name, stay in the document as they are.
bool SaveStrategyTo(QDomDocument& doc, const QString& name, StrategyRecord& data,
                    const StrategyLayout& layout, QString* error)
{
    const QString elementName = StrategyElementName(name);
    // Checked before anything is changed, so a refused name leaves both the document and the
    // record untouched.
    if (!IsXmlElementName(elementName) || doc.documentElement().isNull()) {
        if (error)
            *error = QStringLiteral("Strategy name \"%1\" cannot be stored").arg(name);
        return false;
    }
    data.SetName(name);
    QDomElement strategy = FindOrAdd(doc, doc.documentElement(), elementName);

    QDomElement prio = FindOrAdd(doc, strategy, kPriority);
    prio.setAttribute(QStringLiteral("T"), int(data.PriorityT()));
    prio.setAttribute(QStringLiteral("RH"), int(data.PriorityRH()));

    QDomElement coefs = FindOrAdd(doc, strategy, kCoefficients);
    for (size_t h = 0; h < layout.coefRows.size() && h < size_t(kStrategyRows); ++h) {
        const QString rowName = StrategyElementName(layout.coefRows[h].name);
        if (!IsXmlElementName(rowName))
            continue;
        QDomElement row = FindOrAdd(doc, coefs, rowName);
        for (int i = 1; i <= kStrategyCols; ++i)
            WriteCell(doc, row, StrategyElementName(QString::fromUtf8(kCoefColumnCaptions[i - 1])),
                      data, StrategyRecord::CellOffset(i, int(h) + 1));
    }

    QDomElement hot = FindOrAdd(doc, strategy, kHotCorrection);
    for (size_t h = 0; h < layout.hotRows.size() && h < size_t(kHotCells); ++h)
        WriteCell(doc, hot, StrategyElementName(layout.hotRows[h].name), data,
                  StrategyRecord::HotCellOffset(int(h) + 1));

    QDomElement rules = FindOrAdd(doc, strategy, kRules);
    for (int n = 1; n <= kRuleCount; ++n) {
        const StrategyRule r = data.Rule(n);
        QDomElement e = rules.firstChildElement(RuleElement(n));
        if (e.isNull()) {
            // An unused rule without an element is left out. One that has an element is rewritten
            // with Num 0, or the old rule would return with the next load.
            if (r.Num == 0)
                continue;
            e = doc.createElement(RuleElement(n));
            rules.appendChild(e);
        }
        // Written for people reading the file; loading goes by Num and ignores this name. It stays
        // empty for an unused rule or when the layout has no paramName function.
        e.setAttribute(QStringLiteral("Name"), layout.paramName && r.Num != 0
                                                   ? layout.paramName(r.Num)
                                                   : QString());
        e.setAttribute(QStringLiteral("Num"), int(r.Num));
        // Undoes the scaling of the load: a stored 215 is written as 21.5.
        e.setAttribute(QStringLiteral("XA"), Decimal(r.XA / 10.0));
        e.setAttribute(QStringLiteral("YA"), Decimal(r.YA / 100.0));
        e.setAttribute(QStringLiteral("XB"), Decimal(r.XB / 10.0));
        e.setAttribute(QStringLiteral("YB"), Decimal(r.YB / 100.0));
    }
    return true;
}

QString StrategyFilePath() { return StrategyFileName(); }

bool LoadStrategy(const QString& name, StrategyRecord& data, const StrategyLayout& layout,
                  QString* error)
{
    // The document has to be loaded before StrategyDoc() is searched; if that fails, the loader's
    // own message is passed on.
    if (!LoadStrategyFile()) {
        if (error)
            *error = StrategyLoadError();
        return false;
    }
    return LoadStrategyFrom(StrategyDoc(), name, data, layout, error);
}

bool SaveStrategy(const QString& name, StrategyRecord& data, const StrategyLayout& layout,
                  QString* error)
{
    // Needed before a save too: the whole document is written back, so it must first hold the
    // strategies already in the file.
    if (!LoadStrategyFile()) {
        if (error)
            *error = StrategyLoadError();
        return false;
    }
    if (!SaveStrategyTo(StrategyDoc(), name, data, layout, error))
        return false;
    const QString fileName = StrategyFilePath();
    QString why;
    // The complete document replaces the file, encoded as cp1251 and indented by one space per
    // level. On failure the message joins the file name and the reason.
    if (ReplaceFile(fileName, ToCp1251(StrategyDoc().toString(1)), false, &why))
        return true;
    if (error)
        *error = fileName + QStringLiteral(": ") + why;
    return false;
}

} // namespace vz::pcctl
