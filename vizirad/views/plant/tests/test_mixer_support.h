#pragma once
// What the mixer tests share: a program folder of their own, the real block
// file engines with the journal, voices and link requests recorded, a fixed
// clock, and mixer views set up from an identity.
#include "platform/text/datetime.h"
#include "vizirad/core/archive.h"
#include "vizirad/core/context.h"
#include "vizirad/core/message_table.h"
#include "vizirad/core/side_files.h"
#include "vizirad/views/plant/mixer_views.h"

#include <QByteArray>
#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "testsupport/test_util.h"

namespace vz::mixertest {

using namespace vz::mixer;

class MixerServices : public BlockFileServices {
public:
    struct Req {
        TBlock* block;
        uint8_t cmd;
        int32_t offset;
        uint16_t writeLen;
        uint16_t writeOffset;
    };
    std::vector<Req> requests;
    QStringList voices;
    QStringList warnings;
    QStringList events;

    void AddEvent(const QString&, const QString& text, int32_t, int32_t, int32_t) override
    {
        events << text;
    }
    void PlayVoice(const QString& name) override { voices << name; }
    void Warning(const QString& text) override { warnings << text; }
    bool Request(TBlock& block, uint8_t cmd, int32_t offset, TBlockCallback) override
    {
        requests.push_back({&block, cmd, offset, block.WriteLen, block.WriteOffset});
        return true;
    }
};

class ScopedEnv {
public:
    ScopedEnv(const char* name, const QByteArray& value) : name_(name), old_(qgetenv(name))
    {
        qputenv(name, value);
    }
    ~ScopedEnv() { qputenv(name_, old_); }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    const char* name_;
    QByteArray old_;
};

// A raw reader that answers from a byte array standing for the controller's
// archive memory (area 7), or fails.
class FakeMixerHost : public MemoryMixerHost {
public:
    struct Read {
        uint8_t block;
        int32_t offset;
        int32_t length;
    };
    std::vector<Read> reads;
    std::vector<uint8_t> area7 = std::vector<uint8_t>(2970, 0);
    bool ok = true;
    bool RawRead(TFController&, uint8_t blockIndex, int32_t offset,
                 std::shared_ptr<std::vector<uint8_t>> buffer, int32_t length,
                 std::function<void(bool)> done) override
    {
        reads.push_back({blockIndex, offset, length});
        for (int i = 0; i < length && offset + i < int(area7.size()); ++i)
            (*buffer)[size_t(i)] = area7[size_t(offset + i)];
        done(ok);
        return true;
    }
};

class MixerTest : public ::testing::Test {
protected:
    MixerTest()
    {
        ResetContext();
        ResetSharedTables();
        ResetMessageTable();
        SetMixerHost(&host);
        // The data folder the program makes at start-up.
        QDir().mkpath(home.path() + QStringLiteral("/Данные"));
    }
    ~MixerTest() override { SetMixerHost(nullptr); }

    // A view of the class set up with the identity, in the test's folder.
    template <class V>
    std::unique_ptr<V> MakeView(uint8_t id1, uint8_t id2, uint8_t id3, uint8_t model, uint8_t type)
    {
        auto view = std::make_unique<V>();
        view->SetName(QStringLiteral("Mix"));
        TControllerId id;
        id.Id1 = id1;
        id.Id2 = id2;
        id.Id3 = id3;
        id.Model = model;
        id.Type = type;
        view->Setup(id);
        return view;
    }

    static void PutWord(TBlock& block, int pos, uint16_t value, bool lowFirst = false)
    {
        const auto img = block.Image();
        img[size_t(pos)] = uint8_t(lowFirst ? value & 0xFF : value >> 8);
        img[size_t(pos + 1)] = uint8_t(lowFirst ? value >> 8 : value & 0xFF);
    }

    QTemporaryDir home;
    ScopedEnv homeVar{"VIZIRAD_HOME", home.path().toUtf8()};
    MixerServices services;
    ScopedServices installed{services};
    FixedClock clock{EncodeDateTime(2026, 3, 10, 12, 0, 0)};
    ScopedClock clockInstalled{clock};
    FakeMixerHost host;
};

} // namespace vz::mixertest
