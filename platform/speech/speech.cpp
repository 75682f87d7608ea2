/*
 * Queues texts in front of a speech engine and hands them over one at a time. The engine's
 * onFinished callback drives the queue: Speaker binds it to Next, which pops the next text once
 * the engine is silent. The Qt engine fires it on a change to Ready, the recording engine when
 * Finish is called. The engine is held by reference, so it must outlive its Speaker.
 */
#include "platform/speech/speech.h"

#include <QTextToSpeech>
#include <QVoice>

#include <algorithm>
#include <cmath>

namespace vz {

// ---- Speaker ----

Speaker::Speaker(SpeechEngine& engine) : engine_(engine)
{
    engine_.onFinished = [this] { Next(); };
}

// The callback captures this, so it must not stay behind in an engine that lives on.
Speaker::~Speaker() { engine_.onFinished = nullptr; }

bool Speaker::Speak(const QString& text, int priority)
{
    if (text.isEmpty())
        return false;
    // Compares with the last text accepted here, not the one being said: with 1 being said and 3
    // waiting, a 2 is refused.
    if (priority < lastPriority_ && Busy())
        return false;
    // Only waiting texts count: starting from silence, 33 fit, one being said and 32 queued.
    if (int(queue_.size()) >= kMaxQueued)
        return false;
    lastPriority_ = priority;
    queue_.push_back(text);
    if (!engine_.IsSpeaking())
        Next();
    return true;
}

bool Speaker::SpeakInTurn(const QString& text)
{
    if (text.isEmpty() || int(queue_.size()) >= kMaxQueued)
        return false;
    queue_.push_back(text);
    return engine_.IsSpeaking() || Next();
}

void Speaker::Clear()
{
    // Emptied before the stop, so that an onFinished raised by stopping finds nothing to say.
    queue_.clear();
    engine_.Stop();
}

bool Speaker::Next()
{
    while (!queue_.empty() && !engine_.IsSpeaking()) {
        const QString text = queue_.front();
        // Popped before Say, so a nested call of Next cannot say the same text twice.
        queue_.pop_front();
        if (!engine_.Say(text)) {
            queue_.clear();
            if (onFailure)
                onFailure(engine_.ErrorText());
            return false;
        }
    }
    return true;
}

// ---- Qt TextToSpeech ----

struct QtSpeechEngine::Impl {
    std::unique_ptr<QTextToSpeech> tts;
    QList<QVoice> voices;
};

QtSpeechEngine::QtSpeechEngine() : d(std::make_unique<Impl>()) {}

QtSpeechEngine::~QtSpeechEngine()
{
    if (d->tts)
        QObject::disconnect(d->tts.get(), nullptr, nullptr, nullptr);
}

bool QtSpeechEngine::Start()
{
    if (d->tts)
        return d->tts->state() != QTextToSpeech::Error;
    if (QTextToSpeech::availableEngines().isEmpty()) {
        error_ = QStringLiteral("no speech engine is installed");
        return false;
    }
    d->tts = std::make_unique<QTextToSpeech>();
    if (d->tts->state() == QTextToSpeech::Error) {
        error_ = QStringLiteral("the speech engine failed to start");
        // Dropping the failed object lets a later Start try afresh.
        d->tts.reset();
        return false;
    }
    d->voices = d->tts->availableVoices();
    QObject::connect(d->tts.get(), &QTextToSpeech::stateChanged, d->tts.get(),
                     [this](QTextToSpeech::State state) {
                         if (state == QTextToSpeech::Ready && onFinished)
                             onFinished();
                     });
    return true;
}

QStringList QtSpeechEngine::Voices() const
{
    QStringList names;
    for (const QVoice& v : d->voices)
        names << v.name();
    return names;
}

bool QtSpeechEngine::SetVoice(int index)
{
    if (!d->tts || index < 0 || index >= d->voices.size())
        return false;
    d->tts->setVoice(d->voices[index]);
    return d->tts->state() != QTextToSpeech::Error;
}

int QtSpeechEngine::Volume() const
{
    // Rounded, because 0.29 * 100 falls just below 29 and would truncate to 28.
    return d->tts ? int(std::lround(d->tts->volume() * 100)) : 100;
}

void QtSpeechEngine::SetVolume(int volume)
{
    if (d->tts)
        d->tts->setVolume(std::clamp(volume, 0, 100) / 100.0);
}

int QtSpeechEngine::Rate() const { return d->tts ? int(std::lround(d->tts->rate() * 5)) : 0; }

void QtSpeechEngine::SetRate(int rate)
{
    // Maps -5..5 onto Qt's -1.0..1.0: -2 becomes -0.4, and 7 is clamped to 5, giving 1.0.
    if (d->tts)
        d->tts->setRate(std::clamp(rate, -5, 5) / 5.0);
}

bool QtSpeechEngine::Say(const QString& text)
{
    if (!d->tts || d->tts->state() == QTextToSpeech::Error) {
        error_ = QStringLiteral("the speech engine is not running");
        return false;
    }
    d->tts->say(text);
    return d->tts->state() != QTextToSpeech::Error;
}

bool QtSpeechEngine::IsSpeaking() const
{
    return d->tts && d->tts->state() == QTextToSpeech::Speaking;
}

void QtSpeechEngine::Stop()
{
    if (d->tts)
        d->tts->stop();
}

// ---- Recording fake ----

bool RecordingSpeechEngine::Start()
{
    ++starts;
    return startResult;
}

bool RecordingSpeechEngine::SetVoice(int index)
{
    if (index < 0 || index >= voices.size())
        return false;
    voice = index;
    return true;
}

bool RecordingSpeechEngine::Say(const QString& text)
{
    if (!sayResult)
        return false;
    said << text;
    speaking = true;
    return true;
}

void RecordingSpeechEngine::Stop()
{
    ++stops;
    speaking = false;
}

void RecordingSpeechEngine::Finish()
{
    // Cleared before the callback, because Next hands nothing over while the engine is speaking.
    speaking = false;
    if (onFinished)
        onFinished();
}

} // namespace vz
