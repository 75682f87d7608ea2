/*
 * Holds one process-wide array of display texts, filled from the built-in ones at first use. Reads
 * return references into the array, so a kept reference shows later changes. Both ways of changing
 * an entry raise a counter.
 */
#include "vizirad/core/message_table.h"

#include <array>

namespace vz {

namespace {

struct Table {
    std::array<QString, kMessageCount> entries;
    Table() { reset(); }
    void reset()
    {
        for (int k = 0; k < kMessageCount; ++k)
            entries[k] = QString::fromUtf8(DefaultMessageUtf8(k));
    }
};

Table& table()
{
    static Table t;
    return t;
}

const QString kEmpty;

uint64_t generation = 0;

} // namespace

QString CutMessage(const QString& text)
{
    if (text.size() <= kMessageMaxLength)
        return text;
    // Sizes count UTF-16 units: a 71-unit text whose unit 69 opens a pair is cut to 69 units, not
    // 70.
    qsizetype n = kMessageMaxLength;
    // Never leave half of a surrogate pair at the end.
    if (text.at(n - 1).isHighSurrogate())
        --n;
    return text.left(n);
}

const char* DefaultMessageUtf8(int k)
{
    if (k < 0 || k >= kMessageCount)
        return "";
    return detail::kDefaultMessages[k];
}

const QString& Msg(int k)
{
    if (k < 0 || k >= kMessageCount)
        return kEmpty;
    return table().entries[k];
}

const QString& MsgNumbered(int n) { return Msg(n - 1); }

void SetMsg(int k, const QString& text)
{
    if (k < 0 || k >= kMessageCount)
        return;
    table().entries[k] = CutMessage(text);
    // Raised even when the new text equals the old one.
    ++generation;
}

void ResetMessageTable()
{
    table().reset();
    ++generation;
}

uint64_t MessageTableGeneration() { return generation; }

} // namespace vz
