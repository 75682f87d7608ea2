#pragma once
// What the tests of the cloud files look at inside them.
#include <QtGlobal>

namespace vz::nimbra::impl {

// The keys the merge's indexes compared since the program started: the
// merge's work, which grows with its records alone, whatever moments a file
// holds.
quint64 MergeKeyComparisons();

} // namespace vz::nimbra::impl
