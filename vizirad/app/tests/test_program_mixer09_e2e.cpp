// The older irrigation mixer's daily copy of its day archive on the PC, built
// in the running program while the block table editor shows it: every day
// saved refreshes the editor, and the refresh must not build the days again.
#include "vizirad/app/tests/program_harness.h"

#include "platform/text/datetime.h"
#include "vizirad/core/archive.h"
#include "vizirad/views/plant/mixer09_blocks.h"
#include "vizirad/views/plant/mixer09_views.h"

#include <cstring>
#include <set>

namespace vz {
namespace {

class ProgramMixer09 : public testsupport::ProgramRun {};

TEST_F(ProgramMixer09, TheDailyCopyShownInTheEditorIsBuiltOnce)
{
    // The fourth of January, after 01:00: the first three days are built.
    FixedClock clock(EncodeDateTime(2026, 1, 4, 2, 0, 0));
    ScopedClock useClock(clock);
    ctlsim::Controller* c = AddController(40, 1, "M09", [](TFPicCtr& v) {
        TControllerId id = v.Id;
        id.Model = 0x21; // fogging: the controller's day archive and its PC copy
        id.Id1 = 2;
        id.Id2 = 8;
        id.Id3 = 10;
        v.Setup(id);
    });
    ASSERT_TRUE(c);
    Start();
    auto* view = dynamic_cast<TFMixer09*>(View(0));
    ASSERT_TRUE(view);
    ASSERT_TRUE(view->ArchiveBlock);
    mixer09::TIrrArxPC* pc = nullptr;
    for (int i = 0; i < view->BlockCount && !pc; ++i)
        pc = dynamic_cast<mixer09::TIrrArxPC*>(view->Blocks[size_t(i)]);
    ASSERT_TRUE(pc);

    // The controller's day archive as read on each of the three days.
    TBlock& arch = *view->ArchiveBlock;
    for (int d = 1; d <= 3; ++d) {
        std::fill(arch.Image().begin(), arch.Image().end(), 0);
        arch.Image()[0] = 1;
        arch.Image()[1] = uint8_t(d);
        arch.Image()[3] = uint8_t(100 + d); // irrigation time
        arch.SetValid(true);
        arch.DataTime = EncodeDate(2026, 1, d) + 0.5;
        arch.SaveToArchive();
    }

    // The operator opens the PC copy in the editor.
    pc->LastRun = 0;
    ASSERT_TRUE(program->Editor().ShowBlock(pc));
    QCoreApplication::processEvents();

    // Every record of the copy's archive files, by time.
    std::multiset<double> times;
    std::set<QString> files;
    for (int d = 1; d <= 4; ++d)
        files.insert(ArchiveFileName(*pc, EncodeDate(2026, 1, d) + 0.5));
    for (const QString& name : files) {
        QFile f(name);
        if (!f.open(QIODevice::ReadOnly))
            continue;
        const QByteArray all = f.readAll();
        const qsizetype size = kArchiveTimeSize + pc->DataSize;
        for (qsizetype at = kArchiveHeaderSize; at + size <= all.size(); at += size) {
            double t = 0;
            std::memcpy(&t, all.constData() + at, sizeof t);
            times.insert(t);
        }
    }
    std::multiset<double> expected;
    for (int d = 1; d <= 3; ++d)
        expected.insert(EncodeDate(2026, 1, d) + 1 - 1.0 / 1440);
    EXPECT_EQ(times, expected) << "the days of the copy are not there once each";
}

} // namespace
} // namespace vz
