// The built program: the end of the session ends it and removes its claim.
#include "testsupport/signal_close.h"

#include <gtest/gtest.h>

TEST(ParlexProgram, EndOfSessionRemovesTheClaim)
{
    vz::testsupport::ExpectClaimGoesWithSignal(QStringLiteral(VZ_BINARY_DIR "/bin/Parlex857"), {},
                                               QStringLiteral("TTDirvane"));
}
