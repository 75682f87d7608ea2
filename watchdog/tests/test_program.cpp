// The built program: the end of the session ends it and removes its claim.
#include "testsupport/signal_close.h"

#include <gtest/gtest.h>

TEST(WardelProgram, EndOfSessionRemovesTheClaim)
{
    // The watched program does not exist: a tick that comes early starts nothing.
    vz::testsupport::ExpectClaimGoesWithSignal(QStringLiteral(VZ_BINARY_DIR "/bin/Wardel"),
                                               {QStringLiteral("/nonexistent/Vizirad")},
                                               QStringLiteral("TFWardel"));
}
