#pragma once
// Records of a cloud data file whose moments a table hashed by the moment
// itself (as the standard library hashes an integer) puts all in one
// bucket: bare day numbers a whole multiple of the table's bucket count
// apart, as a hostile file may hold them.
#include <QHashFunctions>
#include <QStringList>

#include <bit>

#include <unordered_map>

namespace vz::testsupport {

// `records` lines "<day>;<value>" (after no header), each one day number
// apart by the bucket count of a table of that many moments.
inline QStringList CollidingMomentLines(int records, int value = 1)
{
    std::unordered_map<qint64, int> table;
    for (int i = 0; i < records; ++i)
        table.emplace(i, i);
    const qint64 stride = qint64(table.bucket_count());
    QStringList lines;
    lines.reserve(records);
    // Day n is the moment n - 1 days, so n - 1 is the multiple.
    for (qint64 i = 0; i < records; ++i)
        lines << QStringLiteral("%1;%2").arg(i * stride + 1).arg(value);
    return lines;
}

// `records` lines "1:00:00;<value>": values of one moment whose hashes,
// unseeded, share the low bits that pick a bucket in a table of that many
// keys, so that a hash which adds the value's unseeded hash to a seeded
// one puts them all in one bucket whatever the seed.
inline QStringList CollidingValueLines(int records)
{
    // A table of n keys has at most the power of two at or above 2n buckets.
    const size_t mask = std::bit_ceil(size_t(2) * size_t(records)) - 1;
    const size_t bucket = qHash(0.0) & mask;
    QStringList lines;
    lines.reserve(records);
    for (qint64 value = 0; lines.size() < records; ++value) {
        if ((qHash(double(value)) & mask) == bucket)
            lines << QStringLiteral("1:00:00;%1").arg(value);
    }
    return lines;
}

} // namespace vz::testsupport
