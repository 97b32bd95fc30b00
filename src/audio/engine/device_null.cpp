#include "audio/engine/clocked_devices.h"
#include "audio/engine/device.h"
#include "audio/engine/stream_producer.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <pthread.h>
#include <thread>
#include <vector>

namespace klangor::audio {

namespace {

// Mixes one block at a time into a buffer of its own and shows it to the tap.
class OutputlessDevice : public Device
{
protected:
    OutputlessDevice(BlockTap tap, Wakeup& events)
        : Device(events)
        , tap_(std::move(tap))
        , buffer_(Mixer::kMaxBlock * 2)
    { }

    void mixOne(std::uint32_t frames, bool wait)
    {
        mixer_.mix(buffer_.data(), frames, wait);
        if (tap_) {
            tap_(buffer_.data(), frames);
        }
    }

    const BlockTap tap_;

private:
    std::vector<float> buffer_;
};

class NullDevice final : public OutputlessDevice
{
public:
    NullDevice(BlockTap tap, Wakeup& events)
        : OutputlessDevice(std::move(tap), events)
        , clock_([this] { run(); })
    { }

    ~NullDevice() override
    {
        {
            std::lock_guard lock(mutex_);
            quit_ = true;
        }
        wake_.notify_all();
        clock_.join();
    }

    void wake() override
    {
        {
            std::lock_guard lock(mutex_);
            woken_ = true;
        }
        wake_.notify_all();
    }

private:
    // Mixes 10 ms blocks on the wall clock, as a sound card would ask for them. While nothing plays and no tap
    // watches, it rests until commands arrive.
    void run()
    {
        pthread_setname_np(pthread_self(), "klangor-clock");
        using namespace std::chrono;
        constexpr std::uint32_t kFrames = kEngineRate / 100;
        constexpr auto kPeriod = milliseconds(10);
        auto next = steady_clock::now();
        std::unique_lock lock(mutex_);
        while (!quit_) {
            woken_ = false;
            lock.unlock();
            mixOne(kFrames, false);
            lock.lock();
            if (!tap_ && !mixer_.playedLastBlock()) {
                wake_.wait(lock, [this] { return quit_ || woken_; });
                next = steady_clock::now();
                continue;
            }
            next += kPeriod;
            const auto now = steady_clock::now();
            if (now - next > 10 * kPeriod) {
                next = now; // after a suspend, go on from now instead of catching up in a burst
            }
            wake_.wait_until(lock, next, [this] { return quit_; });
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    bool quit_ = false;
    bool woken_ = false; // commands were posted since the last block
    std::thread clock_; // last: starts once the rest is made
};

// Mixes on the caller of ManualClock::Advance; the file streams' readers are waited for, so a slow reader never
// changes what a test hears.
class ManualDevice final : public OutputlessDevice
{
public:
    ManualDevice(ClockedDevices& clock, BlockTap tap, Wakeup& events)
        : OutputlessDevice(std::move(tap), events)
        , clock_(clock)
    {
        clock_.attach(this, [this](std::uint32_t frames) { mixOne(frames, true); });
    }

    ~ManualDevice() override { clock_.detach(this); }

    bool manual() const override { return true; }

    // A full queue is taken at once rather than refused: nothing else would empty it before the next advance.
    bool post(const MixerCommand& command) override
    {
        if (mixer_.post(command)) {
            return true;
        }
        applyCommands();
        return mixer_.post(command);
    }

    void applyCommands() override
    {
        std::lock_guard mixing(clock_.mixing());
        mixer_.processCommands();
    }

private:
    ClockedDevices& clock_;
};

} // namespace

std::unique_ptr<Device> makeNullDevice(BlockTap tap, Wakeup& events)
{
    return std::make_unique<NullDevice>(std::move(tap), events);
}

std::unique_ptr<Device> makeManualDevice(ClockedDevices& clock, BlockTap tap, Wakeup& events)
{
    return std::make_unique<ManualDevice>(clock, std::move(tap), events);
}

} // namespace klangor::audio
