// The engine's news as Qt signals on the window's thread, each with what happened: which stream ended and how, which
// output stopped or came back, the outputs the server lists now, which stream was measured and what it measured.
// The engine calls on threads of its own; the news is handed to this object's thread, and nobody asks the engine
// back after being told.
#pragma once

#include "audio/engine/engine.h"

#include <QList>
#include <QObject>
#include <QString>
#include <cstdint>
#include <vector>

// One output of the sound server, as the windows show it.
struct SoundOutput
{
    QString name; // the server's name
    QString description; // as the desktop shows it
    bool isDefault = false;
};

QList<SoundOutput> soundOutputs(const std::vector<klangor::audio::OutputInfo>& listed);

class EngineNews : public QObject
{
    Q_OBJECT

public:
    // Withdrawn: the play never began, its output did not take it in time (the sound server stalls).
    enum class EndCause { PlayedOut, ReadFailed, Withdrawn };

    // Registers the device, output list and loudness notifications on `engine`, and takes them away again at its end.
    explicit EngineNews(klangor::audio::Engine& engine, QObject* parent = nullptr);
    ~EngineNews() override;

    // Registers the end notification on `stream`.
    void watchEnd(klangor::audio::Handle stream);

Q_SIGNALS:
    // `stream` reached its end in its play number `play` (what ChannelStart returned for it).
    void streamEnded(klangor::audio::Handle stream, std::uint64_t play, EngineNews::EndCause cause);
    // Output `device` stopped working or works again.
    void outputChanged(int device, bool working);
    // The server's outputs now, in its order; empty while no server answers.
    void outputsListed(const QList<SoundOutput>& outputs);
    // The loudness analysis of `stream` ended with `loudness`.
    void loudnessMeasured(klangor::audio::Handle stream, const klangor::audio::Loudness& loudness);

private:
    static void deviceNotice(int device, bool working, void* user);
    static void outputsNotice(void* user);
    static void loudnessNotice(klangor::audio::Handle channel, const klangor::audio::Loudness& loudness, void* user);

    klangor::audio::Engine& m_engine;
};

// The end notification registered on every slot's and pre-listen's stream; `user` is the EngineNews. Runs on the
// engine's dispatcher thread: it only hands the news to the window's thread and returns.
void EndFileProc1(klangor::audio::Handle handle, klangor::audio::Handle channel, std::uint32_t data, std::uint64_t play,
                  void* user);
