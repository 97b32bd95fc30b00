#include "device.h"
#include "stream_producer.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <pthread.h>
#include <thread>
#include <vector>

namespace klangor::audio {

namespace {

class NullDevice final : public Device
{
public:
    NullDevice(bool manual, BlockTap tap, Wakeup& events)
        : Device(events)
        , manual_(manual)
        , tap_(std::move(tap))
        , buffer_(Mixer::kMaxBlock * 2)
    {
        if (!manual_) {
            clock_ = std::thread([this] { run(); });
        }
    }

    ~NullDevice() override
    {
        if (clock_.joinable()) {
            {
                std::lock_guard lock(mutex_);
                quit_ = true;
            }
            wake_.notify_all();
            clock_.join();
        }
    }

    bool manual() const override { return manual_; }

    void wake() override
    {
        if (!manual_) {
            {
                std::lock_guard lock(mutex_);
                woken_ = true;
            }
            wake_.notify_all();
        }
    }

    void advance(std::uint32_t frames) override
    {
        while (frames > 0) {
            const std::uint32_t n = std::min(frames, Mixer::kMaxBlock);
            mixOne(n, true);
            frames -= n;
        }
    }

private:
    void mixOne(std::uint32_t frames, bool wait)
    {
        mixer_.mix(buffer_.data(), frames, wait);
        if (tap_) {
            tap_(buffer_.data(), frames);
        }
    }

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

    const bool manual_;
    BlockTap tap_;
    std::vector<float> buffer_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool quit_ = false;
    bool woken_ = false; // commands were posted since the last block
    std::thread clock_;
};

} // namespace

std::unique_ptr<Device> makeNullDevice(bool manual, BlockTap tap, Wakeup& events)
{
    return std::make_unique<NullDevice>(manual, std::move(tap), events);
}

} // namespace klangor::audio
