/*
 * Plays one local file at a time: Play makes the player and its output on first use, stops what is
 * playing and starts the new file.
 */
#include "vizirad/main/wav_player.h"

#include <QAudioOutput>
#include <QMediaPlayer>
#include <QUrl>

namespace vz {

MediaWavPlayer::MediaWavPlayer() = default;

MediaWavPlayer::~MediaWavPlayer()
{
    if (player_)
        player_->stop();
}

void MediaWavPlayer::Ensure()
{
    if (player_)
        return;
    output_ = std::make_unique<QAudioOutput>();
    player_ = std::make_unique<QMediaPlayer>();
    // output_ is declared before player_, so the player is destroyed first.
    player_->setAudioOutput(output_.get());
}

bool MediaWavPlayer::IsPlaying() const
{
    return player_ && player_->playbackState() == QMediaPlayer::PlayingState;
}

void MediaWavPlayer::Play(const QString& fileName)
{
    Ensure();
    player_->stop();
    player_->setSource(QUrl::fromLocalFile(fileName));
    player_->play();
}

} // namespace vz
