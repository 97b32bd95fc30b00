// The real engine (manual clock, no sound output) with failures injected: another version word, a device that will
// not open with a chosen error code, an output that goes away and comes back, or one whose sound server stalls. Every
// other call goes to the real engine.
#pragma once

#include "audio/engine/engine.h"
#include "audio/engine/manual_clock.h"

#include <memory>
#include <optional>
#include <vector>

// Wraps a real engine and answers in its place only where a test has set up a failure. Calls that
// go through forward() first clear the injected error and then reach the real engine; Init,
// ChannelPlay and ChannelStart can instead store a code in `injected` and report failure without
// asking it. ErrorGetCode gives that code until a later call clears it, so a test reads the error
// straight after the failed call, as with the real engine. Tests set the public fields before the
// call they should affect, and setOutputWorking both changes the state and runs the registered
// callback.
class FaultyEngine : public klangor::audio::Engine
{
public:
    // The real engine runs on `clock`; `wholeFileLimit` as in EngineOptions.
    explicit FaultyEngine(std::shared_ptr<klangor::audio::ManualClock> clock
                          = std::make_shared<klangor::audio::ManualClock>(),
                          std::int64_t wholeFileLimit = -1)
        : real(klangor::audio::createEngine(
            {.manualClock = std::move(clock), .nullOutput = true, .wholeFileLimit = wholeFileLimit}))
    { }

    // The version sits in the high 16 bits and the low 16 are zero.
    std::uint32_t version = klangor::audio::VERSION << 16;
    // Empty by default: an empty optional equals no device number, so every Init goes to the real
    // engine.
    std::optional<int> failingDevice;
    // Used only when Init refuses `failingDevice`; failing plays choose their own codes.
    int failureCode = klangor::audio::ERROR_DRIVER;
    std::vector<int> initCalls; // devices in the order Init was asked to open them
    bool outputAnswering = true; // false: the hall's sound server stalls, starts fail with ERROR_NOT_ANSWERING

    std::uint32_t GetVersion() override
    {
        // The real engine is not asked here, so the old error is cleared by hand as forward()
        // would do it.
        injected.reset();
        return version;
    }
    bool Init(int device, std::uint32_t freq, std::uint32_t flags, void* window, const void* clsid) override
    {
        // Recorded before the refusal below, so a device that fails to open is in the list too:
        // with failingDevice 1, opening 0 and then 1 leaves {0, 1}.
        initCalls.push_back(device);
        if (failingDevice == device) {
            injected = failureCode;
            return false;
        }
        return forward().Init(device, freq, flags, window, clsid);
    }
    // Does not go through forward(), which would wipe the very code being asked for. Reading
    // leaves `injected` in place, so asking twice gives the same answer.
    int ErrorGetCode() override { return injected ? *injected : real->ErrorGetCode(); }
    void SetDeviceNotify(klangor::audio::DeviceProc proc, void* user) override
    {
        // The callback stays in this class and is not handed to the real engine, so it runs only
        // when a test calls setOutputWorking.
        injected.reset();
        deviceProc = proc;
        deviceUser = user;
    }

    // Output `device` goes away or comes back, as the engine's dispatcher reports it: plays fail while the hall
    // output (device 1) is away.
    void setOutputWorking(bool working, int device = 1)
    {
        // Only device 1 has a remembered state. For another device the callback is run, but plays
        // and DeviceIsWorking answer as before.
        if (device == 1) {
            // Set before the callback runs, so a callback that plays or asks DeviceIsWorking(1)
            // already sees the new state.
            outputWorking = working;
        }
        // Runs synchronously on the test's own thread; with no callback registered only the state
        // changes.
        if (deviceProc) {
            deviceProc(device, working, deviceUser);
        }
    }

    klangor::audio::Handle StreamCreateFile(bool mem, const void* file, std::uint64_t offset, std::uint64_t length,
                                            std::uint32_t flags) override
    {
        return forward().StreamCreateFile(mem, file, offset, length, flags);
    }
    klangor::audio::Handle StreamCreate(std::uint32_t freq, std::uint32_t chans, std::uint32_t flags,
                                        klangor::audio::StreamProc proc, void* user) override
    {
        return forward().StreamCreate(freq, chans, flags, proc, user);
    }
    bool StreamFree(klangor::audio::Handle stream) override { return forward().StreamFree(stream); }
    klangor::audio::Handle ChannelSetSync(klangor::audio::Handle stream, std::uint32_t type, std::uint64_t param,
                                          klangor::audio::SyncProc proc, void* user) override
    {
        return forward().ChannelSetSync(stream, type, param, proc, user);
    }
    std::uint64_t ChannelGetLength(klangor::audio::Handle stream, std::uint32_t mode) override
    {
        return forward().ChannelGetLength(stream, mode);
    }
    double ChannelBytes2Seconds(klangor::audio::Handle stream, std::uint64_t bytes) override
    {
        return forward().ChannelBytes2Seconds(stream, bytes);
    }
    std::uint64_t ChannelGetPosition(klangor::audio::Handle stream, std::uint32_t mode) override
    {
        return forward().ChannelGetPosition(stream, mode);
    }
    bool ChannelSetPosition(klangor::audio::Handle stream, std::uint64_t pos, std::uint32_t mode) override
    {
        return forward().ChannelSetPosition(stream, pos, mode);
    }
    bool ChannelSetAttribute(klangor::audio::Handle stream, std::uint32_t attrib, float value) override
    {
        return forward().ChannelSetAttribute(stream, attrib, value);
    }
    bool ChannelGetAttribute(klangor::audio::Handle stream, std::uint32_t attrib, float* value) override
    {
        return forward().ChannelGetAttribute(stream, attrib, value);
    }
    bool ChannelSlideAttribute(klangor::audio::Handle stream, std::uint32_t attrib, float value,
                               std::uint32_t ms) override
    {
        return forward().ChannelSlideAttribute(stream, attrib, value, ms);
    }
    bool ChannelPlay(klangor::audio::Handle stream, bool restart) override
    {
        // The stream is not looked at, so a play fails whichever device it belongs to. When the
        // output is both away and stalled, being away wins: the code is ERROR_DEVICE_LOST.
        if (!outputWorking || !outputAnswering) {
            injected = outputWorking ? klangor::audio::ERROR_NOT_ANSWERING : klangor::audio::ERROR_DEVICE_LOST;
            return false;
        }
        return forward().ChannelPlay(stream, restart);
    }
    std::uint64_t ChannelStart(klangor::audio::Handle stream, float volume, float gain) override
    {
        // Same choice of code as in ChannelPlay, but failure is told by 0 here, since the result
        // is a number and not a bool.
        if (!outputWorking || !outputAnswering) {
            injected = outputWorking ? klangor::audio::ERROR_NOT_ANSWERING : klangor::audio::ERROR_DEVICE_LOST;
            return 0;
        }
        return forward().ChannelStart(stream, volume, gain);
    }
    bool ChannelStop(klangor::audio::Handle stream) override { return forward().ChannelStop(stream); }
    std::uint32_t ChannelIsActive(klangor::audio::Handle stream) override { return forward().ChannelIsActive(stream); }
    std::int32_t ChannelGetData(klangor::audio::Handle stream, void* buffer, std::uint32_t length) override
    {
        return forward().ChannelGetData(stream, buffer, length);
    }
    klangor::audio::EngineStats Stats() override { return forward().Stats(); }
    bool ChannelAnalyzeLoudness(klangor::audio::Handle stream) override
    {
        return forward().ChannelAnalyzeLoudness(stream);
    }
    bool ChannelGetLoudness(klangor::audio::Handle stream, klangor::audio::Loudness* loudness) override
    {
        return forward().ChannelGetLoudness(stream, loudness);
    }
    void SetLoudnessNotify(klangor::audio::LoudnessProc proc, void* user) override
    {
        forward().SetLoudnessNotify(proc, user);
    }
    bool GetOutputs(std::vector<klangor::audio::OutputInfo>* outputs) override { return forward().GetOutputs(outputs); }
    void SetOutputsNotify(klangor::audio::OutputsProc proc, void* user) override
    {
        forward().SetOutputsNotify(proc, user);
    }
    bool SetDeviceOutput(int device, const char* name) override { return forward().SetDeviceOutput(device, name); }
    bool DeviceIsWorking(int device) override
    {
        // While device 1 is away the real engine is not asked, and because forward() is skipped an
        // injected error stays readable.
        return (device != 1 || outputWorking) && forward().DeviceIsWorking(device);
    }
    klangor::audio::Handle StreamCreateCopy(klangor::audio::Handle stream, int device) override
    {
        return forward().StreamCreateCopy(stream, device);
    }

private:
    klangor::audio::Engine& forward()
    {
        // Cleared before the real call, so that if this call fails, ErrorGetCode gives the real
        // engine's code and not a stale injected one.
        injected.reset();
        return *real;
    }

    std::unique_ptr<klangor::audio::Engine> real;
    // Empty means that the last error is the real engine's to tell.
    std::optional<int> injected;
    klangor::audio::DeviceProc deviceProc = nullptr;
    void* deviceUser = nullptr;
    // Changed only through setOutputWorking, so that the state and the callback stay in step.
    bool outputWorking = true;
};
