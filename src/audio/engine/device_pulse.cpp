#include "device.h"
#include "realtime.h"
#include "stream_producer.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <pthread.h>
#include <pulse/pulseaudio.h>
#include <string>
#include <thread>

namespace klangor::audio {

namespace {

// What the server keeps buffered for us, its own sink latency included (the server adjusts the sink to it). A start
// from silence goes ahead of the buffer, see startEarly.
pa_usec_t targetLatency()
{
    return pa_usec_t{outputLatencyMs()} * PA_USEC_PER_MSEC;
}

// A rewrite starts this far after what the server plays next, so that the server has not played it yet.
constexpr pa_usec_t kRewriteMargin = 2 * PA_USEC_PER_MSEC;
// How long opening waits for the first connection, and how often a lost server is looked for again.
constexpr auto kOpenWait = std::chrono::seconds(3);
constexpr pa_usec_t kRetryInterval = 500 * PA_USEC_PER_MSEC;

constexpr pa_sample_spec kSpec{PA_SAMPLE_FLOAT32LE, kEngineRate, 2};
constexpr std::size_t kFrameBytes = 2 * sizeof(float);

// One client of the sound server on a thread of its own that runs a plain libpulse main loop at real-time priority.
// The mixer runs inside the server's write requests. The stream has no pre-buffering, so the server never pauses
// it: a late write costs the samples that were missing, never a stall while the server buffers up again. When the
// connection breaks the device says so (working() turns false and the engine's events are posted), takes commands
// whenever it is woken, and connects again every half second until the server is back. A named output is held on
// to (PA_STREAM_DONT_MOVE): when it vanishes the server ends our stream instead of moving the sound elsewhere, and
// the device is lost in the same way until the output is back.
class PulseDevice final : public Device
{
public:
    PulseDevice(Wakeup& events, std::string output)
        : Device(events)
        , loop_(pa_mainloop_new())
        , output_(std::move(output))
    { }

    ~PulseDevice() override
    {
        if (thread_.joinable()) {
            quit_.store(true);
            pa_mainloop_wakeup(loop_);
            thread_.join();
        }
        pa_mainloop_free(loop_);
    }

    // Connects and waits until the stream runs. False when no server answered at the first try.
    bool open()
    {
        if (!loop_) {
            return false;
        }
        thread_ = std::thread([this] { run(); });
        std::unique_lock lock(openMutex_);
        opened_.wait_for(lock, kOpenWait, [this] { return state_.load() != State::Connecting; });
        return state_.load() == State::Running;
    }

    bool working() const override { return state_.load() == State::Running; }

    bool setOutput(const std::string& output) override
    {
        {
            std::lock_guard lock(outputMutex_);
            wantedOutput_ = output;
        }
        outputChanged_.store(true);
        pa_mainloop_wakeup(loop_);
        return true;
    }
    std::uint64_t underruns() const override { return underruns_.load(std::memory_order_relaxed); }

    // While the output runs, a command may be a start: the device thread looks at once whether it can start it
    // early (startEarly). Otherwise the device takes the commands at once.
    void wake() override
    {
        if (state_.load() != State::Running || !commandsPosted_.exchange(true)) {
            pa_mainloop_wakeup(loop_);
        }
    }

private:
    enum class State { Connecting, Running, Lost, Failed };

    void run()
    {
        pthread_setname_np(pthread_self(), "klangor-output");
        makeThreadRealtime();
        connect();
        while (!quit_.load() && state_.load() != State::Failed) {
            if (outputChanged_.exchange(false)) {
                moveToOutput();
            }
            if (broken_) {
                lose();
                continue;
            }
            if (state_.load() != State::Running) {
                mixer_.processCommands(); // nothing mixes now; streams must still be freed and stopped
            }
            if (pa_mainloop_iterate(loop_, 1, nullptr) < 0) {
                break;
            }
            if (commandsPosted_.exchange(false) && state_.load() == State::Running && stream_) {
                startEarly();
            }
        }
        disconnect();
        setState(State::Failed);
    }

    void connect()
    {
        pa_proplist* props = pa_proplist_new();
        pa_proplist_sets(props, PA_PROP_APPLICATION_NAME, "Klangor");
        pa_proplist_sets(props, PA_PROP_APPLICATION_ID, "klangor");
        pa_proplist_sets(props, PA_PROP_MEDIA_ROLE, "music");
        context_ = pa_context_new_with_proplist(pa_mainloop_get_api(loop_), "Klangor", props);
        pa_proplist_free(props);
        if (!context_) {
            broken_ = true;
            return;
        }
        pa_context_set_state_callback(context_, &PulseDevice::contextChanged, this);
        if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
            broken_ = true;
        }
    }

    void startStream()
    {
        stream_ = pa_stream_new(context_, "Jingles", &kSpec, nullptr);
        if (!stream_) {
            broken_ = true;
            return;
        }
        pa_stream_set_state_callback(stream_, &PulseDevice::streamChanged, this);
        pa_stream_set_write_callback(stream_, &PulseDevice::writeRequested, this);
        pa_stream_set_underflow_callback(stream_, &PulseDevice::underflow, this);
        pa_buffer_attr attr{};
        attr.maxlength = static_cast<std::uint32_t>(-1);
        const pa_usec_t latency = targetLatency();
        attr.tlength = static_cast<std::uint32_t>(pa_usec_to_bytes(latency, &kSpec));
        bufferFrames_ = attr.tlength / kFrameBytes;
        attr.prebuf = 0; // never wait for a full buffer: not at the start, not after running dry
        // The server asks for a quarter of the buffer at a time, so a late wake-up still finds three quarters.
        attr.minreq = static_cast<std::uint32_t>(pa_usec_to_bytes(latency / 4, &kSpec));
        attr.fragsize = static_cast<std::uint32_t>(-1);
        auto flags = PA_STREAM_ADJUST_LATENCY;
        if (!output_.empty()) {
            flags = static_cast<pa_stream_flags_t>(flags | PA_STREAM_DONT_MOVE);
        }
        if (pa_stream_connect_playback(stream_, output_.empty() ? nullptr : output_.c_str(), &attr, flags, nullptr,
                                       nullptr)
            < 0) {
            broken_ = true;
        }
    }

    // A stream of ours cannot be moved (a named output does not allow it), so it is made anew on the new output;
    // the device stays working meanwhile. Without a stream (connecting, or lost) the next one is made there.
    void moveToOutput()
    {
        {
            std::lock_guard lock(outputMutex_);
            output_ = wantedOutput_;
        }
        if (stream_) {
            disconnectStream();
            startStream();
        }
    }

    void disconnectStream()
    {
        if (stream_) {
            pa_stream_set_state_callback(stream_, nullptr, nullptr);
            pa_stream_set_write_callback(stream_, nullptr, nullptr);
            pa_stream_set_underflow_callback(stream_, nullptr, nullptr);
            pa_stream_disconnect(stream_);
            pa_stream_unref(stream_);
            stream_ = nullptr;
        }
    }

    void disconnect()
    {
        disconnectStream();
        if (context_) {
            pa_context_set_state_callback(context_, nullptr, nullptr);
            pa_context_disconnect(context_);
            pa_context_unref(context_);
            context_ = nullptr;
        }
    }

    // Outside libpulse's callbacks: the connection is gone. At the first try that is the end; later the server is
    // looked for again.
    void lose()
    {
        broken_ = false;
        disconnect();
        if (state_.load() == State::Connecting && !everRan_) {
            setState(State::Failed);
            return;
        }
        setState(State::Lost);
        timeval when{};
        pa_timeval_add(pa_gettimeofday(&when), kRetryInterval);
        pa_mainloop_api* api = pa_mainloop_get_api(loop_);
        api->time_new(api, &when, &PulseDevice::retry, this);
    }

    void setState(State state)
    {
        const State before = state_.exchange(state);
        if (state == State::Running) {
            everRan_ = true;
        }
        if ((before == State::Running) != (state == State::Running)) {
            events_.post();
        }
        {
            std::lock_guard lock(openMutex_);
        }
        opened_.notify_all();
    }

    static void retry(pa_mainloop_api* api, pa_time_event* event, const timeval*, void* self)
    {
        api->time_free(event);
        auto* device = static_cast<PulseDevice*>(self);
        device->setState(State::Connecting);
        device->connect();
    }

    static void contextChanged(pa_context* context, void* self)
    {
        auto* device = static_cast<PulseDevice*>(self);
        switch (pa_context_get_state(context)) {
        case PA_CONTEXT_READY:
            device->startStream();
            break;
        case PA_CONTEXT_FAILED:
        case PA_CONTEXT_TERMINATED:
            device->broken_ = true;
            break;
        default:
            break;
        }
    }

    static void streamChanged(pa_stream* stream, void* self)
    {
        auto* device = static_cast<PulseDevice*>(self);
        switch (pa_stream_get_state(stream)) {
        case PA_STREAM_READY:
            device->setState(State::Running);
            break;
        case PA_STREAM_FAILED:
        case PA_STREAM_TERMINATED:
            device->broken_ = true;
            break;
        default:
            break;
        }
    }

    // The real-time path: mixes `bytes` straight into the server's shared memory, at the end of what the server
    // holds, or from `offset` bytes after what it plays next (PA_SEEK_RELATIVE_ON_READ).
    void write(std::size_t bytes, std::int64_t offset, pa_seek_mode_t seek)
    {
        while (bytes >= kFrameBytes) {
            void* data = nullptr;
            std::size_t size = bytes;
            if (pa_stream_begin_write(stream_, &data, &size) < 0 || !data) {
                return;
            }
            const auto frames = static_cast<std::uint32_t>(std::min(size, bytes) / kFrameBytes);
            if (frames == 0) {
                pa_stream_cancel_write(stream_);
                return;
            }
            mixer_.mix(static_cast<float*>(data), frames, false);
            framesWritten_ += frames;
            if (mixer_.playedLastBlock()) {
                lastAudible_ = framesWritten_;
            }
            pa_stream_write(stream_, data, frames * kFrameBytes, nullptr, offset, seek);
            bytes -= frames * kFrameBytes;
            offset = 0;
            seek = PA_SEEK_RELATIVE;
        }
    }

    static void writeRequested(pa_stream*, std::size_t bytes, void* self)
    {
        static_cast<PulseDevice*>(self)->write(bytes, 0, PA_SEEK_RELATIVE);
    }

    // A jingle fired while everything the server holds for us is silence need not wait behind that silence: the
    // buffer is written anew from just after what the server plays next, and the server rewinds to it. So the
    // buffer can be deep enough for a busy machine while a start from silence still sounds at once. While anything
    // audible is still queued, commands wait their turn as usual (rewriting it would cut into what sounds).
    void startEarly()
    {
        const std::uint64_t held = 2 * bufferFrames_; // our buffer and, at most as much again, the sink's
        if (framesWritten_ - lastAudible_ < held) {
            return;
        }
        const std::size_t margin = pa_usec_to_bytes(kRewriteMargin, &kSpec);
        write(bufferFrames_ * kFrameBytes - margin, static_cast<std::int64_t>(margin), PA_SEEK_RELATIVE_ON_READ);
    }

    static void underflow(pa_stream*, void* self)
    {
        static_cast<PulseDevice*>(self)->underruns_.fetch_add(1, std::memory_order_relaxed);
    }

    pa_mainloop* loop_;
    std::thread thread_;
    std::atomic<bool> quit_{false};
    std::atomic<State> state_{State::Connecting};
    std::mutex openMutex_;
    std::condition_variable opened_;
    std::atomic<std::uint64_t> underruns_{0};
    std::atomic<bool> commandsPosted_{false}; // while running: commands wait for startEarly to look at them
    std::mutex outputMutex_;
    std::string wantedOutput_; // with outputMutex_: what setOutput asked for last
    std::atomic<bool> outputChanged_{false};

    // The device thread only.
    std::string output_; // the output's name, empty for the system's default
    pa_context* context_ = nullptr;
    pa_stream* stream_ = nullptr;
    bool broken_ = false; // libpulse reported the end of the connection: torn down after the callback
    bool everRan_ = false;
    std::uint64_t bufferFrames_ = 0; // what the server keeps buffered for us
    std::uint64_t framesWritten_ = 0;
    std::uint64_t lastAudible_ = 0; // framesWritten_ after the last block in which something played
};

} // namespace

std::unique_ptr<Device> openPulseDevice(Wakeup& events, const std::string& output, ErrorCode& error)
{
    auto device = std::make_unique<PulseDevice>(events, output);
    if (!device->open()) {
        error = ERROR_DRIVER;
        return nullptr;
    }
    return device;
}

} // namespace klangor::audio
