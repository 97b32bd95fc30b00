// A test on the real engine with a manual clock and no sound output: real sound files written into a temporary
// folder, the clock advanced by the test, and the volume a stream has now.
#pragma once

#include "audio/engine/engine.h"
#include "audio/engine/manual_clock.h"
#include "support/testsounds.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

class EngineFixture : public ::testing::Test
{
protected:
    static constexpr std::uint32_t rate = 44100;

    // `wholeFileLimit` as in EngineOptions: 0 reads every file as it plays, as the engine does with a large one.
    explicit EngineFixture(std::int64_t wholeFileLimit = -1)
        : engine(
            klangor::audio::createEngine({.manualClock = clock, .nullOutput = true, .wholeFileLimit = wholeFileLimit}))
    { }

    QString writeWav(const QString& name, double seconds, int sampleRate = 44100)
    {
        const QString path = dir.filePath(name);
        testsupport::writeSineWav(path, seconds, sampleRate);
        return path;
    }

    // Runs the engine's clock for `seconds` and then the work its end notifications queued for the UI thread.
    void play(double seconds)
    {
        clock->Advance(std::uint32_t(seconds * rate));
        QCoreApplication::sendPostedEvents();
    }

    float volume(klangor::audio::Handle stream)
    {
        float value = -1.0f;
        engine->ChannelGetAttribute(stream, klangor::audio::ATTRIB_VOL, &value);
        return value;
    }

    QTemporaryDir dir;
    std::shared_ptr<klangor::audio::ManualClock> clock = std::make_shared<klangor::audio::ManualClock>();
    std::unique_ptr<klangor::audio::Engine> engine;
};
