#pragma once
// Checks shared by the tests of the climate definition tables: every row
// inside its record, texts within their lengths, enumeration words that
// exist, access levels in range, and only the overlaps a table is meant to
// have. Also a block over a table, to read cells through the real codec.
#include "vizirad/core/block.h"
#include "vizirad/core/codec.h"
#include "vizirad/core/message_table.h"
#include "vizirad/core/tests/test_block_support.h"

#include <gtest/gtest.h>

#include <QString>

#include <functional>
#include <map>
#include <set>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace vz::testing {

// One table and the record its Index values address.
struct TableShape {
    const char* name;
    std::span<const ParamSeed> rows;
    size_t count;      // rows the block class declares
    int record;        // bytes of the record Index is counted in
    bool words = false; // Index is a 16-bit word number (configuration blocks)
    bool swap = false;  // widths as a view with SwapBytes set reads them
    int firstRow = 1;   // number of the first row, for a part of a table
};

// Rows whose cell the block computes rather than reads (skipped by the
// bounds and overlap checks).
using ComputedRow = std::function<bool(int row, const ParamSeed&)>;

inline bool NoComputedRows(int, const ParamSeed&)
{
    return false;
}

// Bytes [first, end) of row `row` inside the record.
inline std::pair<int64_t, int64_t> RowBytes(const TableShape& t, const ParamSeed& r)
{
    const int width = CellByteWidth(r.Format, t.swap || t.words);
    const int64_t first = t.words ? int64_t(r.Index) * 2 : r.Index;
    return {first, first + (t.words ? 2 : width)};
}

inline void ExpectRowsInside(const TableShape& t, const ComputedRow& computed = NoComputedRows)
{
    SCOPED_TRACE(t.name);
    EXPECT_EQ(t.rows.size(), t.count);
    for (size_t i = 0; i < t.rows.size(); ++i) {
        const ParamSeed& r = t.rows[i];
        const int row = int(i) + t.firstRow;
        if (computed(row, r))
            continue;
        const auto [first, end] = RowBytes(t, r);
        EXPECT_GE(first, 0) << "row " << row << " " << r.Name;
        EXPECT_LE(end, t.record) << "row " << row << " " << r.Name;
    }
}

// Groups of rows (numbered from firstRow) that share a byte; `allowed` lists
// the groups a table is meant to have.
inline void ExpectOverlaps(const TableShape& t, std::set<std::vector<int>> allowed,
                           const ComputedRow& computed = NoComputedRows)
{
    SCOPED_TRACE(t.name);
    std::map<int64_t, std::vector<int>> byByte;
    for (size_t i = 0; i < t.rows.size(); ++i) {
        const int row = int(i) + t.firstRow;
        if (computed(row, t.rows[i]))
            continue;
        const auto [first, end] = RowBytes(t, t.rows[i]);
        for (int64_t b = first; b < end; ++b)
            byByte[b].push_back(row);
    }
    std::set<std::vector<int>> found;
    for (const auto& [b, rows] : byByte)
        if (rows.size() > 1)
            found.insert(rows);
    EXPECT_EQ(found, allowed);
}

inline void ExpectTextsFit(const TableShape& t)
{
    SCOPED_TRACE(t.name);
    for (size_t i = 0; i < t.rows.size(); ++i) {
        const ParamSeed& r = t.rows[i];
        const QString name = QString::fromUtf8(r.Name);
        EXPECT_FALSE(name.trimmed().isEmpty()) << "row " << i + 1;
        EXPECT_LE(name.size(), kParamNameMax) << "row " << i + 1 << " " << r.Name;
        EXPECT_LE(QString::fromUtf8(r.Unit).size(), kUnitMax) << "row " << i + 1 << " " << r.Name;
        // What the block receives is the text as written, nothing cut.
        const TParamDef def = MakeParamDef(r);
        EXPECT_EQ(def.Name, name) << "row " << i + 1;
        EXPECT_EQ(def.Unit, QString::fromUtf8(r.Unit)) << "row " << i + 1;
    }
}

// Enumerations (20, 29) and bit rows (21) name message-table words that
// exist; bit rows keep their bit number 0..7 in Unit.
inline void ExpectWordsExist(const TableShape& t)
{
    SCOPED_TRACE(t.name);
    for (size_t i = 0; i < t.rows.size(); ++i) {
        const ParamSeed& r = t.rows[i];
        if (r.Format != 20 && r.Format != 21 && r.Format != 29)
            continue;
        SCOPED_TRACE(std::string("row ") + std::to_string(i + 1) + " " + r.Name);
        EXPECT_GE(r.Min, 1);
        EXPECT_LE(r.Max, kMessageCount);
        EXPECT_LE(r.Min, r.Max);
        for (int n = int(r.Min); n <= int(r.Max); ++n)
            EXPECT_STRNE(DefaultMessageUtf8(n - 1), "") << "entry " << n;
        if (r.Format == 21) {
            EXPECT_EQ(std::string(r.Unit).size(), 1u);
            EXPECT_GE(r.Unit[0], '0');
            EXPECT_LE(r.Unit[0], '7');
        }
    }
}

inline void ExpectAccessInRange(const TableShape& t)
{
    SCOPED_TRACE(t.name);
    for (size_t i = 0; i < t.rows.size(); ++i) {
        const ParamSeed& r = t.rows[i];
        EXPECT_GE(r.AccR, 0) << "row " << i + 1;
        EXPECT_LE(r.AccR, 50) << "row " << i + 1;
        EXPECT_GE(r.AccW, 0) << "row " << i + 1;
        EXPECT_LE(r.AccW, 50) << "row " << i + 1;
        EXPECT_TRUE(r.Def == 0 || r.Def == kDefAbsent || r.Def == kDefAbsentNoRange ||
                    r.Def == kDefImplausible || (r.Min <= r.Def && (r.Max == 0 || r.Def <= r.Max)))
            << "row " << i + 1 << " " << r.Name << " typical value " << r.Def;
    }
}

// Every fixed invariant of a table at once.
inline void ExpectSoundTable(const TableShape& t, const ComputedRow& computed = NoComputedRows)
{
    ExpectRowsInside(t, computed);
    ExpectTextsFit(t);
    ExpectWordsExist(t);
    ExpectAccessInRange(t);
}

// Analyzer items test existing rows with a known comparison, and their
// texts fit their records.
inline void ExpectSoundAnalyzers(std::span<const AnalyzerSeed> items, size_t count, int paramCount)
{
    EXPECT_EQ(items.size(), count);
    for (size_t i = 0; i < items.size(); ++i) {
        const AnalyzerSeed& a = items[i];
        SCOPED_TRACE(std::string("item ") + std::to_string(i + 1) + " " + a.Text);
        EXPECT_FALSE(QString::fromUtf8(a.Text).isEmpty());
        EXPECT_LE(QString::fromUtf8(a.Text).size(), kAnalyzerTextMax);
        EXPECT_LE(QString::fromUtf8(a.VoiceId).size(), kVoiceIdMax);
        EXPECT_GE(a.Param, 1);
        EXPECT_LE(a.Param, paramCount);
        EXPECT_TRUE(a.Compare == 1 || a.Compare == 2);
        EXPECT_GE(a.Category, 3);
        EXPECT_LE(a.Category, 7);
        const TAnalyzerItem made = MakeAnalyzerItem(a);
        EXPECT_EQ(made.Text, QString::fromUtf8(a.Text));
        EXPECT_EQ(made.VoiceId, QString::fromUtf8(a.VoiceId));
    }
}

// A block over a seed table with `cols` columns of `stride` bytes (no
// column records), to read its cells through the codec.
class TableBlockTest : public BlockTest {
protected:
    TestView view;

    TBlock& Over(std::span<const ParamSeed> seed, uint16_t cols, uint16_t stride, uint16_t dataSize)
    {
        std::vector<TParamDef>& rows = SharedParams(seed);
        TBlock& b = view.CreateBlock<FnBlock>([&rows, cols, stride, dataSize](TBlock& b) {
            b.ParamCount = uint16_t(rows.size());
            b.ColCount = cols;
            b.ColStride = stride;
            b.DataSize = dataSize;
            b.WriteLen = dataSize;
            b.UseParams(rows);
        });
        b.SetValid(true);
        return b;
    }

    static QString Show(TBlock& b, int32_t col, int32_t param)
    {
        QString text;
        b.Value(kModeFormat, col, param, text);
        return text;
    }
};

} // namespace vz::testing
