#pragma once
// Helpers of Fan's tests.
#include "testsupport/test_util.h"

namespace vz::fan::test {
using vz::testsupport::PrivatePresence;
using vz::testsupport::WaitUntil;
}  // namespace vz::fan::test
