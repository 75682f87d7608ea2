// Test entry: one QApplication for the whole program, so tests can make
// widgets (on the offscreen platform) and run event loops; a failing case,
// or one near its ctest limit, tells the machine's load (CaseWatch); what a
// case starts ends with it (EndWithTheCase).
#include "testsupport/case_group.h"
#include "testsupport/started_programs.h"

#include <QApplication>
#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    vz::testsupport::CaseStarted(); // the case's clock runs from here
    vz::testsupport::EndWithTheCase();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(new vz::testsupport::CaseWatch);
    return RUN_ALL_TESTS();
}
