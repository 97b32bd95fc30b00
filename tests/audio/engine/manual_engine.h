// The engine on device 0 with a manual clock: a test moves time with advance() and sees exactly what was mixed.
#pragma once

#include "audio/engine/engine.h"
#include "audio/engine/manual_clock.h"
#include "support/sounds/sound_files.h"

#include <gtest/gtest.h>

namespace klangor::audio::test {

class ManualEngineTest : public ::testing::Test
{
protected:
    ManualEngineTest() { recreateEngine(-1); }

    // A fresh engine that holds files of up to `wholeFileLimit` bytes in memory (0: none, every file is read as it
    // plays; negative: the engine's own limit). With `nullOutput`, devices 1 and 2 are further devices without output
    // on the same clock (the tap sees device 0 alone).
    void recreateEngine(std::int64_t wholeFileLimit, bool nullOutput = false)
    {
        engine_.reset();
        mixed_.clear();
        EngineOptions options;
        options.manualClock = clock_;
        options.wholeFileLimit = wholeFileLimit;
        options.nullOutput = nullOutput;
        options.tap = [this](const float* stereo, std::uint32_t frames) {
            mixed_.insert(mixed_.end(), stereo, stereo + 2 * frames);
        };
        engine_ = createEngine(options);
        EXPECT_TRUE(engine_->Init(0, 44100, 0, nullptr, nullptr));
    }

    // Mixes `frames` frames and returns them, interleaved stereo.
    std::vector<float> advance(std::uint32_t frames)
    {
        mixed_.clear();
        EXPECT_TRUE(clock_->Advance(frames));
        return mixed_;
    }

    Handle open(const std::filesystem::path& path)
    {
        const Handle handle = engine_->StreamCreateFile(false, path.c_str(), 0, 0, 0);
        EXPECT_NE(handle, 0u) << path << " error " << engine_->ErrorGetCode();
        return handle;
    }

    // Left channel of interleaved stereo.
    static std::vector<float> left(const std::vector<float>& stereo)
    {
        std::vector<float> out(stereo.size() / 2);
        for (std::size_t i = 0; i < out.size(); ++i) {
            out[i] = stereo[2 * i];
        }
        return out;
    }

    TempDir dir_;
    std::vector<float> mixed_;
    std::shared_ptr<ManualClock> clock_ = std::make_shared<ManualClock>();
    std::unique_ptr<Engine> engine_; // last: goes first, while the tap's target still exists
};

} // namespace klangor::audio::test
