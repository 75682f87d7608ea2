#pragma once
// Plays recorded voice messages (WAV files) through Qt Multimedia.
#include "vizirad/main/journal.h"

#include <memory>

class QMediaPlayer;
class QAudioOutput;

namespace vz {

class MediaWavPlayer : public WavPlayer {
public:
    MediaWavPlayer();
    ~MediaWavPlayer() override;
    bool IsPlaying() const override;
    void Play(const QString& fileName) override;

private:
    // Made on first use, so a program that never plays a message never
    // opens an audio device.
    void Ensure();
    std::unique_ptr<QAudioOutput> output_;
    std::unique_ptr<QMediaPlayer> player_;
};

} // namespace vz
