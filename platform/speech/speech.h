#pragma once
// Synthesised speech: an engine interface shaped by what the program needs
// (voices by description, volume, rate, speaking a text or a file, a
// speaking state), a speaker that queues texts with priorities in front of
// any engine, the engine on Qt TextToSpeech, and a recording fake for tests.
//
// The engine says one text at a time; the speaker keeps the texts waiting
// behind it and hands the next one over when the engine falls silent.
#include <QObject>
#include <QString>
#include <QStringList>

#include <deque>
#include <functional>
#include <memory>

namespace vz {

class SpeechEngine {
public:
    virtual ~SpeechEngine() = default;

    // Starts the engine; false (with ErrorText) when there is no usable one.
    virtual bool Start() = 0;
    virtual QString ErrorText() const = 0;

    // Descriptions of the installed voices, in the engine's order.
    virtual QStringList Voices() const = 0;
    // Uses voice `index` of Voices(); false when it fails.
    virtual bool SetVoice(int index) = 0;

    // Volume 0..100.
    virtual int Volume() const = 0;
    virtual void SetVolume(int volume) = 0;
    // Rate -5..5 (0 normal).
    virtual int Rate() const = 0;
    virtual void SetRate(int rate) = 0;

    // Begins saying the text and returns at once; false when the engine
    // refused it.
    virtual bool Say(const QString& text) = 0;
    virtual bool IsSpeaking() const = 0;
    // Stops what is being said.
    virtual void Stop() = 0;

    // Called by the engine when it falls silent after a text.
    std::function<void()> onFinished;
};

// Texts with priorities in front of an engine.
//
// A text of lower priority than the last one handed over is dropped while
// the engine speaks; otherwise it waits its turn behind what is being said
// and what waits already. A failure of the engine is reported once through
// onFailure and the queue is emptied.
class Speaker {
public:
    // Longest queue; further texts are dropped while it is full, so a
    // flood of journal lines cannot pile up minutes of speech.
    static constexpr int kMaxQueued = 32;

    explicit Speaker(SpeechEngine& engine);
    ~Speaker();
    Speaker(const Speaker&) = delete;
    Speaker& operator=(const Speaker&) = delete;

    // True when the text was handed over or queued.
    bool Speak(const QString& text, int priority);
    // Queues the text without a priority (the operator asked for it, so it
    // is never dropped for one): it waits its turn behind what is being
    // said and what waits already, and the last priority is kept. True when
    // it was queued or handed over.
    bool SpeakInTurn(const QString& text);
    // Priority of the last text handed over or queued.
    int LastPriority() const { return lastPriority_; }
    int Queued() const { return int(queue_.size()); }
    bool Busy() const { return engine_.IsSpeaking() || !queue_.empty(); }
    // Drops what waits and stops the engine.
    void Clear();

    std::function<void(const QString& why)> onFailure;

private:
    // False when the engine failed (reported, queue emptied).
    bool Next();
    SpeechEngine& engine_;
    std::deque<QString> queue_;
    int lastPriority_ = 0;
};

// The engine of Qt TextToSpeech (its default back end). Made on Start, so
// a program that never speaks opens nothing.
class QtSpeechEngine : public SpeechEngine {
public:
    QtSpeechEngine();
    ~QtSpeechEngine() override;

    bool Start() override;
    QString ErrorText() const override { return error_; }
    QStringList Voices() const override;
    bool SetVoice(int index) override;
    int Volume() const override;
    void SetVolume(int volume) override;
    int Rate() const override;
    void SetRate(int rate) override;
    bool Say(const QString& text) override;
    bool IsSpeaking() const override;
    void Stop() override;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
    QString error_;
};

// Records what it is asked; speaks nothing. `speaking` stays true after a
// Say until the test calls Finish.
class RecordingSpeechEngine : public SpeechEngine {
public:
    bool startResult = true;
    bool sayResult = true;
    QStringList voices;
    int volume = 100;
    int rate = 0;
    int voice = -1;
    bool speaking = false;
    QStringList said;
    int stops = 0;
    int starts = 0;

    bool Start() override;
    QString ErrorText() const override { return startResult ? QString() : QStringLiteral("no engine"); }
    QStringList Voices() const override { return voices; }
    bool SetVoice(int index) override;
    int Volume() const override { return volume; }
    void SetVolume(int v) override { volume = v; }
    int Rate() const override { return rate; }
    void SetRate(int r) override { rate = r; }
    bool Say(const QString& text) override;
    bool IsSpeaking() const override { return speaking; }
    void Stop() override;
    // The engine falls silent after the current text.
    void Finish();
};

} // namespace vz
