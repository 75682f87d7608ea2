// The archive layer against the disk. A state block of 4792 bytes is
// appended once a minute for a day (one open, seek, write and close per
// record, as the link does), and one cell is read back across a year of
// daily files through ReadNextArchived and Value, beside a plain sequential
// read of the same files. The ratio of the last two is the cost of the
// archive layer over reading the bytes.
//
// A year of one-minute records is 2.5 GB; the year benchmarks take the
// records per day as their argument (hourly and quarter-hourly here), which
// keeps the files within a few hundred megabytes of temporary space.
#include "vizirad/core/archive.h"
#include "vizirad/core/block.h"
#include "vizirad/core/context.h"
#include "vizirad/core/controller.h"
#include "vizirad/core/helpers.h"
#include "vizirad/core/side_files.h"
#include "platform/paths/paths.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <map>
#include <memory>

using namespace vz;

namespace {

constexpr uint16_t kImageSize = 4792;
constexpr int kCellOffset = 1000;

const ParamSeed kRows[] = {
    {.Name = "Температура", .Format = 13, .Unit = "°C", .Index = kCellOffset},
};

class BenchView : public TFController {};

class StateBlock : public TBlock {
public:
    explicit StateBlock(TFController& view) : TBlock(view) {}
    void Init() override
    {
        ParamCount = 1;
        ColCount = 1;
        DataSize = kImageSize;
        WriteLen = kImageSize;
        ShortName = QStringLiteral("Тек");
        UseParams(SharedParams(kRows));
    }
};

// A program folder of its own with the block file engines installed.
class Workplace {
public:
    Workplace()
    {
        Enter();
        QDir().mkpath(DataFolderPath());
        view.CtrName = QStringLiteral("Теплица");
        view.NetNumber = 1;
        block = &view.CreateBlock<StateBlock>();
    }
    ~Workplace()
    {
        view.FreeBlocks();
        SetServices(nullptr);
    }

    // Makes this the program folder and installs the engines.
    void Enter()
    {
        qputenv("VIZIRAD_HOME", dir.path().toUtf8());
        SetServices(&services);
    }

    // Fills the image so that every record differs.
    void Stamp(int n, TDateTime t)
    {
        auto image = block->Image();
        for (size_t i = 0; i < image.size(); i += 97)
            image[i] = uint8_t(n + i);
        block->DataTime = t;
        block->SetValid(true);
    }

    QTemporaryDir dir;
    BlockFileServices services;
    BenchView view;
    TBlock* block = nullptr;
};

const TDateTime kFirstDay = EncodeDate(2023, 1, 1);

void AppendDay(benchmark::State& state)
{
    Workplace w;
    int day = 0;
    for (auto _ : state) {
        const TDateTime date = kFirstDay + day++;
        for (int m = 0; m < 1440; ++m) {
            w.Stamp(m, date + m / 1440.0);
            SaveBlockToArchive(*w.block);
        }
        state.PauseTiming();
        QFile::remove(ArchiveFileName(*w.block, date));
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * 1440);
    state.SetBytesProcessed(state.iterations() * 1440 * (kImageSize + 8));
}
BENCHMARK(AppendDay)->Unit(benchmark::kMillisecond);

// A year of daily files, made once per records-per-day count.
Workplace& Year(int perDay)
{
    static std::map<int, std::unique_ptr<Workplace>> years;
    auto& w = years[perDay];
    if (!w) {
        w = std::make_unique<Workplace>();
        for (int d = 0; d < 365; ++d)
            for (int r = 0; r < perDay; ++r) {
                w->Stamp(r, kFirstDay + d + double(r) / perDay);
                SaveBlockToArchive(*w->block);
            }
    }
    return *w;
}

void ReadCellThroughArchive(benchmark::State& state)
{
    const int perDay = int(state.range(0));
    Workplace& w = Year(perDay);
    w.Enter();
    for (auto _ : state) {
        double sum = 0;
        QString text;
        for (int d = 0; d < 365; ++d)
            while (ReadNextArchived(*w.block, kFirstDay + d))
                sum += w.block->Value(kModeFormat, 1, 1, text);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * 365 * perDay);
    state.SetBytesProcessed(state.iterations() * 365 * perDay * (kImageSize + 8));
}
BENCHMARK(ReadCellThroughArchive)->Arg(24)->Arg(96)->Unit(benchmark::kMillisecond);

void ReadSameBytesPlainly(benchmark::State& state)
{
    const int perDay = int(state.range(0));
    Workplace& w = Year(perDay);
    w.Enter();
    QStringList names;
    for (int d = 0; d < 365; ++d)
        names << ArchiveFileName(*w.block, kFirstDay + d);
    const qint64 recordSize = kImageSize + 8;
    QByteArray record(int(recordSize), '\0');
    for (auto _ : state) {
        int64_t sum = 0;
        for (const QString& name : names) {
            QFile f(name);
            if (!f.open(QIODevice::ReadOnly))
                continue;
            f.seek(kArchiveHeaderSize);
            while (f.read(record.data(), recordSize) == recordSize)
                sum += uint8_t(record[8 + kCellOffset]) << 8 | uint8_t(record[9 + kCellOffset]);
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * 365 * perDay);
    state.SetBytesProcessed(state.iterations() * 365 * perDay * recordSize);
}
BENCHMARK(ReadSameBytesPlainly)->Arg(24)->Arg(96)->Unit(benchmark::kMillisecond);

} // namespace
