#pragma once
// A program folder of its own for each archive and side-file test, the
// block file engines installed as the services (with a journal, boxes and
// link requests recorded), and a view with the blocks the tests use.
#include "vizirad/core/archive.h"
#include "vizirad/core/side_files.h"
#include "vizirad/core/tests/test_block_support.h"
#include "vizirad/core/helpers.h"
#include "platform/paths/paths.h"
#include "testsupport/test_util.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstring>
#include <vector>

namespace vz::testing {

// The engines for real, with what goes upward recorded.
class FileServices : public BlockFileServices {
public:
    std::vector<RecordingServices::Event> events;
    QStringList warnings;
    std::vector<TBlock*> requests;
    bool requestResult = true; // false: the link does not take a request

    void AddEvent(const QString& ctrName, const QString& text, int32_t color, int32_t reserved,
                  int32_t bgColor) override
    {
        events.push_back({ctrName, text, color, reserved, bgColor});
    }
    void Warning(const QString& text) override { warnings << text; }
    QStringList questions;
    bool answer = false; // the operator's answer to a question
    bool ConfirmOk(const QString& text, const TFController* = nullptr) override
    {
        questions << text;
        return answer;
    }
    bool Request(TBlock& block, uint8_t, int32_t, TBlockCallback) override
    {
        requests.push_back(&block);
        return requestResult;
    }

    // Journal lines in red (error kind).
    QStringList RedLines() const
    {
        QStringList lines;
        for (const auto& e : events)
            if (e.reserved == 255)
                lines << e.text;
        return lines;
    }
};

// Sets an environment variable for the scope.
using ScopedEnvVar = testsupport::EnvGuard;

inline const ParamSeed kArchiveRows[] = {
    {.Name = "Первый", .Format = 0, .Index = 0},
    {.Name = "Второй", .Format = 0, .Index = 1},
};

// A block whose layout is given, counting its archive reads.
class ArchiveBlock : public TBlock {
public:
    struct Layout {
        const char* shortName = "Уст";
        uint16_t size = 4;
        uint16_t cols = 2;
        uint16_t stride = 2;
        uint16_t writeLen = 4;
        uint32_t flags = 0;
    };
    ArchiveBlock(TFController& view, Layout layout) : TBlock(view), layout_(layout) {}
    void Init() override
    {
        ParamCount = 2;
        ColCount = layout_.cols;
        ColStride = layout_.stride;
        DataSize = layout_.size;
        WriteLen = layout_.writeLen;
        Flags = layout_.flags;
        ShortName = QString::fromUtf8(layout_.shortName);
        Caption = QStringLiteral("Блок");
        UseParams(SharedParams(kArchiveRows));
    }
    void AfterArchiveRead() override { ++afterReads; }

    int afterReads = 0;

private:
    Layout layout_;
};

class ArchiveTest : public BlockTest {
protected:
    void SetUp() override
    {
        BlockTest::SetUp();
        ASSERT_TRUE(home.isValid());
        for (int entry : {0, 3, 6})
            ASSERT_TRUE(QDir().mkpath(ExeDir() + MessageFolderName(entry)));
        ASSERT_TRUE(QDir().mkpath(ExeDir() + "web"));
        BlockFileHooks() = {};
        view.CtrName = QStringLiteral("Теплица");
        view.Id = {1, 2, 3, 4, 'D', 0, 0};
        view.NetNumber = 3;
    }
    void TearDown() override
    {
        BlockFileHooks() = {};
        view.FreeBlocks();
        BlockTest::TearDown();
    }

    ArchiveBlock& AddBlock(ArchiveBlock::Layout layout = {})
    {
        return view.CreateBlock<ArchiveBlock>(layout);
    }
    // Block 0 (16 bytes, one column) and a settings block 1 (4 bytes).
    void StandardBlocks()
    {
        state = &AddBlock({.shortName = "Тек", .size = 16, .cols = 1, .stride = 16, .writeLen = 16});
        settings = &AddBlock();
    }

    // The image filled with one byte value, valid, dated t.
    static void Fill(TBlock& b, uint8_t value, TDateTime t)
    {
        auto image = b.Image();
        std::fill(image.begin(), image.end(), value);
        b.DataTime = t;
        b.SetValid(true);
    }
    static void Put(TBlock& b, std::initializer_list<uint8_t> bytes, TDateTime t)
    {
        auto image = b.Image();
        size_t i = 0;
        for (uint8_t v : bytes)
            image[i++] = v;
        b.DataTime = t;
        b.SetValid(true);
    }

    static QByteArray ReadAll(const QString& name)
    {
        QFile f(name);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    static bool WriteAll(const QString& name, const QByteArray& bytes)
    {
        QFile f(name);
        return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
    }
    // An archive file made by hand: header for dataSize, then the records.
    static QByteArray MakeArchive(uint16_t dataSize, const std::vector<std::pair<double, QByteArray>>& records)
    {
        QByteArray bytes("\x01\x02\x03\x04\x44", 5);
        bytes.append(char(dataSize & 0xFF)).append(char(dataSize >> 8));
        for (const auto& [t, image] : records) {
            char raw[8];
            std::memcpy(raw, &t, 8);
            bytes.append(raw, 8);
            bytes.append(image);
        }
        return bytes;
    }

    QTemporaryDir home;
    ScopedEnvVar homeVar{"VIZIRAD_HOME", home.path().toUtf8()};
    FileServices files;
    ScopedServices filesInstalled{files};
    TestView view;
    ArchiveBlock* state = nullptr;
    ArchiveBlock* settings = nullptr;
};

} // namespace vz::testing
