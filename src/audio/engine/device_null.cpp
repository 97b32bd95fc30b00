#include "device.h"
#include "stream_producer.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace klangor::audio {

namespace {

class NullDevice final : public Device
{
public:
    NullDevice(bool manual, BlockTap tap)
        : manual_(manual)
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

    // Mixes 10 ms blocks on the wall clock, as a sound card would ask for them.
    void run()
    {
        using namespace std::chrono;
        constexpr std::uint32_t kFrames = kEngineRate / 100;
        constexpr auto kPeriod = milliseconds(10);
        auto next = steady_clock::now();
        std::unique_lock lock(mutex_);
        while (!quit_) {
            lock.unlock();
            mixOne(kFrames, false);
            lock.lock();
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
    std::thread clock_;
};

} // namespace

std::unique_ptr<Device> makeNullDevice(bool manual, BlockTap tap)
{
    return std::make_unique<NullDevice>(manual, std::move(tap));
}

} // namespace klangor::audio
