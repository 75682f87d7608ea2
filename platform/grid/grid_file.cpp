/*
 * Saves a grid model as tab-separated UTF-8 text, one record per line, and loads it back. On
 * saving, GridToBytes feeds the model through Writer, and the finished bytes go to ReplaceFile. On
 * loading, the bytes are decoded and Parse reads each line as a Record into a fresh model, and
 * CopyGridContent moves the result into the caller's grid only once the whole text has been
 * accepted. Bad input is thrown as ParseFailure and turned into a GridFileError with a line
 * number. Writer and reader share field order and escapes, so a change to one needs the same
 * change in the other.
 */
#include "platform/grid/grid_file.h"

#include "platform/paths/file_replace.h"

#include <QFile>
#include <QStringDecoder>

#include <limits>
#include <optional>

namespace vz {

namespace {

// Written in the first record, and the one version Parse accepts. Raising it makes the reader
// refuse files that carry the old number.
constexpr int kVersion = 1;
// 256 MiB, or 268,435,456 bytes. LoadGridFile checks it before reading, so an oversized file is
// never pulled into memory.
constexpr qsizetype kMaxFileSize = 256 * 1024 * 1024;

// ---- Writing ----

void Escape(QString& out, QStringView text)
{
    for (QChar ch : text) {
        switch (ch.unicode()) {
        case '\\': out += QLatin1String("\\\\"); break;
        case '\t': out += QLatin1String("\\t"); break;
        case '\n': out += QLatin1String("\\n"); break;
        case '\r': out += QLatin1String("\\r"); break;
        default: out += ch;
        }
    }
}

// Builds the text by appending. Rec starts a record and the other calls add fields to the latest
// one, each preceded by a tab, so the order of the calls is the order of fields in the file.
class Writer {
public:
    Writer& Rec(const char* name)
    {
        // The line feed goes in front of each record but the first, so a record stays open for
        // more fields until the next Rec.
        if (!out_.isEmpty())
            out_ += QLatin1Char('\n');
        out_ += QLatin1String(name);
        return *this;
    }
    Writer& Str(QStringView text)
    {
        out_ += QLatin1Char('\t');
        Escape(out_, text);
        return *this;
    }
    Writer& Num(qint64 n)
    {
        out_ += QLatin1Char('\t');
        out_ += QString::number(n);
        return *this;
    }
    // Five fields, in the order Record::Font reads them. The two flags turn into 0 or 1 when
    // converted to a number.
    Writer& Font(const GridFont& f)
    {
        return Str(f.family).Num(f.size).Num(f.bold).Num(f.italic).Num(f.color);
    }
    // Adds the line feed that ends the last record. Parse drops the one empty piece this leaves
    // after splitting.
    QByteArray Bytes() const { return (out_ + QLatin1Char('\n')).toUtf8(); }

private:
    QString out_;
};

// Lines equal to a default GridLine are not written, so a loaded grid shows them as SetSize left
// them.
bool LineIsEmpty(const GridLine& l) { return l == GridLine(); }

// Decides which cells are left out of the file. It must test each field that the Cell record
// stores, or a cell that differs only in an untested field would be lost on saving.
bool CellIsEmpty(const GridCell& c)
{
    return c.text.isEmpty() && c.color == kGridKeepColor && c.font < 0 &&
           c.readOnly == GridReadOnly::AsGrid && c.control == GridControl::Default;
}

// ---- Reading ----

struct ParseFailure {
    // Holds the reason alone. GridFromBytes puts the line number in front of it.
    QString message;
};

// One line split at its tabs. The fields are views into the decoded text, so that text must
// outlive the record. Field indexes start at 0 after the name, which is why the accessors read
// fields_[k + 1]. They don't check k, so the field count has to be checked first.
class Record {
public:
    explicit Record(QStringView line) : fields_(line.split(QLatin1Char('\t'))) {}

    // Splitting yields at least one piece even for an empty line, so front() is valid there and
    // gives an empty name.
    QStringView Name() const { return fields_.front(); }
    qsizetype Count() const { return fields_.size() - 1; }

    void Need(qsizetype n) const
    {
        if (Count() != n)
            throw ParseFailure{QStringLiteral("%1 needs %2 fields, has %3")
                                   .arg(Name().toString())
                                   .arg(n)
                                   .arg(Count())};
    }
    void NeedAtLeast(qsizetype n) const
    {
        if (Count() < n)
            throw ParseFailure{QStringLiteral("%1 needs at least %2 fields, has %3")
                                   .arg(Name().toString())
                                   .arg(n)
                                   .arg(Count())};
    }

    // Throws on text that is not a number as well as on values outside lo..hi, both inclusive.
    // Callers can therefore narrow the result with a plain cast once the bounds fit the target
    // type.
    qint64 Num(qsizetype k, qint64 lo, qint64 hi) const
    {
        bool ok = false;
        const qint64 v = fields_[k + 1].toLongLong(&ok);
        if (!ok || v < lo || v > hi)
            throw ParseFailure{QStringLiteral("field %1 of %2 is not a number in %3..%4")
                                   .arg(k + 1)
                                   .arg(Name().toString())
                                   .arg(lo)
                                   .arg(hi)};
        return v;
    }
    bool Flag(qsizetype k) const { return Num(k, 0, 1) != 0; }
    int32_t Color(qsizetype k) const
    {
        return int32_t(Num(k, std::numeric_limits<int32_t>::min(),
                           std::numeric_limits<int32_t>::max()));
    }
    // Undoes Escape. Throws on a backslash at the end of the field or before any character other
    // than a backslash, t, n or r, so damaged text is refused and not silently altered.
    QString Str(qsizetype k) const
    {
        const QStringView f = fields_[k + 1];
        QString out;
        out.reserve(f.size());
        for (qsizetype i = 0; i < f.size(); ++i) {
            const QChar ch = f[i];
            if (ch != QLatin1Char('\\')) {
                out += ch;
                continue;
            }
            // Steps onto the character after the backslash, and the loop's own increment then
            // moves past the pair.
            if (++i >= f.size())
                throw ParseFailure{QStringLiteral("field %1 ends in a lone backslash").arg(k + 1)};
            switch (f[i].unicode()) {
            case '\\': out += QLatin1Char('\\'); break;
            case 't': out += QLatin1Char('\t'); break;
            case 'n': out += QLatin1Char('\n'); break;
            case 'r': out += QLatin1Char('\r'); break;
            default:
                throw ParseFailure{QStringLiteral("field %1 holds an unknown escape").arg(k + 1)};
            }
        }
        return out;
    }
    GridFont Font(qsizetype k) const
    {
        GridFont f;
        f.family = Str(k);
        f.size = int(Num(k + 1, 0, 1000));
        f.bold = Flag(k + 2);
        f.italic = Flag(k + 3);
        f.color = Color(k + 4);
        return f;
    }
    QStringList StrsFrom(qsizetype k) const
    {
        QStringList items;
        for (qsizetype i = k; i < Count(); ++i)
            items << Str(i);
        return items;
    }

private:
    QList<QStringView> fields_;
};

// A row or column record: 8 fields, or 7 in files written before lines
// could be centred.
void NeedLine(const Record& r)
{
    // Any count other than 7 goes to Need(8), so the error message names the current layout.
    if (r.Count() != 7)
        r.Need(8);
}

GridControl ControlOf(const Record& r, qsizetype k)
{
    // The range check makes the cast valid. DateTime serves as the upper bound, so a control
    // numbered above it would be refused here.
    return GridControl(r.Num(k, 0, int(GridControl::DateTime)));
}

GridReadOnly ReadOnlyOf(const Record& r, qsizetype k)
{
    return GridReadOnly(r.Num(k, 0, int(GridReadOnly::Editable)));
}

// Fills g record by record and throws at the first fault, leaving g half filled, so the caller
// must pass a model it can discard. lineNo is set before each record is read, so it still points
// at the failing line when the exception arrives.
void Parse(GridModel& g, QStringView text, int& lineNo)
{
    QList<QStringView> lines = text.split(QLatin1Char('\n'));
    // The text ends in LF, which leaves one empty piece.
    if (!lines.isEmpty() && lines.back().isEmpty())
        lines.removeLast();
    // Accepts files with CR LF line ends. No cell text is lost, since a carriage return inside
    // text is stored as an escape.
    for (QStringView& l : lines)
        if (l.endsWith(QLatin1Char('\r')))
            l.chop(1);

    lineNo = 1;
    if (lines.isEmpty())
        throw ParseFailure{QStringLiteral("the file is empty")};
    {
        const Record head(lines[0]);
        if (head.Name() != QLatin1String("VZGRID") || head.Count() != 1)
            throw ParseFailure{QStringLiteral("not a grid file")};
        // Version 2 is reported as unsupported, while 0 or a word fails the number check inside
        // Num.
        if (head.Num(0, 1, std::numeric_limits<int>::max()) != kVersion)
            throw ParseFailure{QStringLiteral("unsupported grid file version")};
    }

    bool sized = false;
    bool ended = false;
    // These helpers check against the model as it stands at that moment, so Size has to come
    // before any column or row number, and a Font record before any record that uses its index.
    // With three fonts read, indexes -1 to 2 pass; with none, only -1 does.
    auto col = [&](const Record& r, qsizetype k) { return int(r.Num(k, 1, g.ColCount())); };
    auto row = [&](const Record& r, qsizetype k) { return int(r.Num(k, 1, g.RowCount())); };
    auto font = [&](const Record& r, qsizetype k) {
        return int16_t(r.Num(k, -1, g.FontCount() - 1));
    };
    auto line = [&](const Record& r) {
        GridLine l;
        l.size = int(r.Num(1, -1, 100000));
        l.hidden = r.Flag(2);
        l.readOnly = r.Flag(3);
        l.color = r.Color(4);
        l.font = font(r, 5);
        l.control = ControlOf(r, 6);
        // The count is tested first because a 7-field record has no field 7. Such lines load as
        // not centred.
        l.centered = r.Count() > 7 && r.Flag(7);
        return l;
    };

    for (qsizetype i = 1; i < lines.size(); ++i) {
        lineNo = int(i + 1);
        // Even a blank line counts as text here. One line feed after End is fine, but a second one
        // leaves an empty line that is refused.
        if (ended)
            throw ParseFailure{QStringLiteral("text after End")};
        const Record r(lines[i]);
        const QStringView name = r.Name();
        if (!sized && name != QLatin1String("Size"))
            throw ParseFailure{QStringLiteral("Size must come first")};
        if (name == QLatin1String("Size")) {
            if (sized)
                throw ParseFailure{QStringLiteral("a second Size")};
            r.Need(2);
            const int cols = int(r.Num(0, 0, kGridMaxCols));
            const int rows = int(r.Num(1, 0, kGridMaxRows));
            // Multiplied in 64 bits so that the product can't overflow before it is compared. The
            // model is resized only after this check.
            if (qint64(cols) * rows > kGridMaxCells)
                throw ParseFailure{QStringLiteral("the grid is too large")};
            g.SetSize(cols, rows);
            sized = true;
        } else if (name == QLatin1String("Fixed")) {
            r.Need(2);
            g.SetFixedCols(int(r.Num(0, 0, g.ColCount())));
            g.SetFixedRows(int(r.Num(1, 0, g.RowCount())));
        } else if (name == QLatin1String("Defaults")) {
            r.Need(2);
            g.SetDefaultColWidth(int(r.Num(0, 0, 100000)));
            g.SetDefaultRowHeight(int(r.Num(1, 0, 100000)));
        } else if (name == QLatin1String("Grid")) {
            r.Need(5);
            g.SetColor(r.Color(0));
            g.SetFixedColor(r.Color(1));
            g.SetLineColor(r.Color(2));
            g.SetReadOnly(r.Flag(3));
            g.SetEditMode(r.Flag(4));
        } else if (name == QLatin1String("GridFont")) {
            r.Need(5);
            g.SetFont(r.Font(0));
        } else if (name == QLatin1String("Font")) {
            r.Need(5);
            const int before = g.FontCount();
            // Font indexes in the file are positions in this table. If AddFont returned anything
            // but the next index, later fonts would sit at other positions than the file means.
            if (g.AddFont(r.Font(0)) != before)
                throw ParseFailure{QStringLiteral("a font twice in the font table")};
        } else if (name == QLatin1String("Col")) {
            NeedLine(r);
            g.SetCol(col(r, 0), line(r));
        } else if (name == QLatin1String("Row")) {
            NeedLine(r);
            g.SetRow(row(r, 0), line(r));
        } else if (name == QLatin1String("Cell")) {
            r.Need(7);
            GridCell c;
            c.text = r.Str(2);
            c.color = r.Color(3);
            c.font = font(r, 4);
            c.readOnly = ReadOnlyOf(r, 5);
            c.control = ControlOf(r, 6);
            g.SetCell(col(r, 0), row(r, 1), c);
        } else if (name == QLatin1String("ColItems")) {
            r.NeedAtLeast(2);
            g.SetColItems(col(r, 0), r.StrsFrom(1));
        } else if (name == QLatin1String("RowItems")) {
            r.NeedAtLeast(2);
            g.SetRowItems(row(r, 0), r.StrsFrom(1));
        } else if (name == QLatin1String("CellItems")) {
            r.NeedAtLeast(3);
            g.SetCellItems(col(r, 0), row(r, 1), r.StrsFrom(2));
        } else if (name == QLatin1String("DateTime")) {
            r.Need(5);
            GridDateTimeDef d;
            d.caption = r.Str(1);
            d.minDate = r.Str(2);
            d.maxDate = r.Str(3);
            d.format = r.Str(4);
            g.SetRowDateTimeDef(row(r, 0), d);
        } else if (name == QLatin1String("End")) {
            r.Need(0);
            ended = true;
        } else {
            throw ParseFailure{QStringLiteral("unknown record \"%1\"").arg(name.left(40).toString())};
        }
    }
    // End marks a complete file. Without it, a file cut off exactly between two records would load
    // as a smaller but valid grid.
    if (!ended) {
        lineNo = int(lines.size());
        throw ParseFailure{QStringLiteral("the file ends before End: it is cut short")};
    }
}

} // namespace

// Sizes and fonts are written ahead of the lines and cells that refer to them, because Parse
// checks each index against what it has read so far.
QByteArray GridToBytes(const GridModel& g)
{
    Writer w;
    w.Rec("VZGRID").Num(kVersion);
    w.Rec("Size").Num(g.ColCount()).Num(g.RowCount());
    w.Rec("Fixed").Num(g.FixedCols()).Num(g.FixedRows());
    w.Rec("Defaults").Num(g.DefaultColWidth()).Num(g.DefaultRowHeight());
    w.Rec("Grid").Num(g.Color()).Num(g.FixedColor()).Num(g.LineColor()).Num(g.ReadOnly()).Num(
        g.EditMode());
    w.Rec("GridFont").Font(g.Font());
    for (int k = 0; k < g.FontCount(); ++k)
        w.Rec("Font").Font(g.FontAt(k));
    auto line = [&](const char* rec, int k, const GridLine& l) {
        w.Rec(rec).Num(k).Num(l.size).Num(l.hidden).Num(l.readOnly).Num(l.color).Num(l.font).Num(
            int(l.control)).Num(l.centered);
    };
    for (int c = 1; c <= g.ColCount(); ++c)
        if (!LineIsEmpty(g.Col(c)))
            line("Col", c, g.Col(c));
    for (int r = 1; r <= g.RowCount(); ++r)
        if (!LineIsEmpty(g.Row(r)))
            line("Row", r, g.Row(r));
    // Row by row, with numbers from 1. The record itself still names the column first, then the
    // row.
    for (int r = 1; r <= g.RowCount(); ++r)
        for (int c = 1; c <= g.ColCount(); ++c) {
            const GridCell& cell = g.Cell(c, r);
            if (CellIsEmpty(cell))
                continue;
            w.Rec("Cell").Num(c).Num(r).Str(cell.text).Num(cell.color).Num(cell.font).Num(
                int(cell.readOnly)).Num(int(cell.control));
        }
    auto items = [&](const QStringList& list) {
        for (const QString& s : list)
            w.Str(s);
    };
    // Sorted, so that equal grids give equal files.
    QList<int> keys = g.ColItemsMap().keys();
    std::sort(keys.begin(), keys.end());
    for (int c : keys) {
        w.Rec("ColItems").Num(c);
        items(g.ColItemsMap().value(c));
    }
    keys = g.RowItemsMap().keys();
    std::sort(keys.begin(), keys.end());
    for (int r : keys) {
        w.Rec("RowItems").Num(r);
        items(g.RowItemsMap().value(r));
    }
    QList<qint64> cellKeys = g.CellItemsMap().keys();
    std::sort(cellKeys.begin(), cellKeys.end());
    for (qint64 key : cellKeys) {
        // The key packs the column in the upper 32 bits and the row in the lower 32. Column 3, row
        // 7 is 3 * 4294967296 + 7 = 12884901895, so sorted keys run by column, then by row.
        w.Rec("CellItems").Num(int(key >> 32)).Num(int(quint32(key)));
        items(g.CellItemsMap().value(key));
    }
    keys = g.DateTimeDefs().keys();
    std::sort(keys.begin(), keys.end());
    for (int r : keys) {
        const GridDateTimeDef d = g.DateTimeDefs().value(r);
        w.Rec("DateTime").Num(r).Str(d.caption).Str(d.minDate).Str(d.maxDate).Str(d.format);
    }
    w.Rec("End");
    return w.Bytes();
}

GridFileError GridFromBytes(GridModel& grid, const QByteArray& bytes)
{
    GridModel fresh;
    int lineNo = 0;
    try {
        // Stateless makes a character cut off at the end of the bytes count as an error, where a
        // stateful decoder would wait for the rest.
        QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        // Converting to QString is what runs the decoder, so hasError has to be asked after this
        // line. The string also backs all the views Parse works with.
        const QString text = utf8.decode(bytes);
        if (utf8.hasError())
            return {0, QStringLiteral("the file is not UTF-8 text")};
        Parse(fresh, text, lineNo);
    } catch (const ParseFailure& f) {
        return {lineNo, QStringLiteral("line %1: %2").arg(lineNo).arg(f.message)};
    }
    CopyGridContent(fresh, grid);
    return {};
}

GridFileError SaveGridFile(const GridModel& grid, const QString& path)
{
    QString why;
    // The whole text is built in memory before ReplaceFile is called.
    if (!ReplaceFile(path, GridToBytes(grid), false, &why))
        return {0, QStringLiteral("cannot write %1: %2").arg(path, why)};
    return {};
}

GridFileError LoadGridFile(GridModel& grid, const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {0, QStringLiteral("cannot read %1: %2").arg(path, file.errorString())};
    if (file.size() > kMaxFileSize)
        return {0, QStringLiteral("%1 is too large for a grid file").arg(path)};
    const QByteArray bytes = file.readAll();
    // readAll has no way to report a failure through its result, so a read that broke off midway
    // shows only here.
    if (file.error() != QFileDevice::NoError)
        return {0, QStringLiteral("cannot read %1: %2").arg(path, file.errorString())};
    GridFileError e = GridFromBytes(grid, bytes);
    if (!e.ok())
        e.message = path + QStringLiteral(": ") + e.message;
    return e;
}

// Replaces the target's content with the source's. The two must be different models, because the
// target is emptied before the source is read.
void CopyGridContent(const GridModel& from, GridModel& to)
{
    // Lives to the end of the function, so all the changes below fall within one update.
    GridUpdate batch(to);
    to.SetSize(0, 0); // drops every side table of the target
    to.SetSize(from.ColCount(), from.RowCount());
    to.Clear();
    to.SetFixedCols(from.FixedCols());
    to.SetFixedRows(from.FixedRows());
    to.SetDefaultColWidth(from.DefaultColWidth());
    to.SetDefaultRowHeight(from.DefaultRowHeight());
    to.SetColor(from.Color());
    to.SetFixedColor(from.FixedColor());
    to.SetLineColor(from.LineColor());
    to.SetReadOnly(from.ReadOnly());
    to.SetEditMode(from.EditMode());
    to.SetFont(from.Font());
    // Font indexes of the source name fonts of the target through this map.
    std::vector<int16_t> fontMap;
    for (int k = 0; k < from.FontCount(); ++k)
        fontMap.push_back(to.AddFont(from.FontAt(k)));
    auto mapFont = [&](int16_t f) {
        // Negative indexes, and any beyond the source's table, become -1.
        return f >= 0 && size_t(f) < fontMap.size() ? fontMap[size_t(f)] : int16_t(-1);
    };
    // Lines and cells are copied into locals first, since the font index has to be changed and the
    // source is const.
    for (int c = 1; c <= from.ColCount(); ++c) {
        GridLine l = from.Col(c);
        l.font = mapFont(l.font);
        to.SetCol(c, l);
    }
    for (int r = 1; r <= from.RowCount(); ++r) {
        GridLine l = from.Row(r);
        l.font = mapFont(l.font);
        to.SetRow(r, l);
        for (int c = 1; c <= from.ColCount(); ++c) {
            GridCell cell = from.Cell(c, r);
            cell.font = mapFont(cell.font);
            to.SetCell(c, r, cell);
        }
    }
    for (auto it = from.ColItemsMap().cbegin(); it != from.ColItemsMap().cend(); ++it)
        to.SetColItems(it.key(), it.value());
    for (auto it = from.RowItemsMap().cbegin(); it != from.RowItemsMap().cend(); ++it)
        to.SetRowItems(it.key(), it.value());
    // Splits the key as GridToBytes does, with the column in the upper half and the row in the
    // lower.
    for (auto it = from.CellItemsMap().cbegin(); it != from.CellItemsMap().cend(); ++it)
        to.SetCellItems(int(it.key() >> 32), int(quint32(it.key())), it.value());
    for (auto it = from.DateTimeDefs().cbegin(); it != from.DateTimeDefs().cend(); ++it)
        to.SetRowDateTimeDef(it.key(), it.value());
}

} // namespace vz
