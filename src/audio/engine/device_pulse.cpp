#include "audio/engine/device.h"
#include "audio/engine/pulse_client.h"
#include "audio/engine/realtime.h"
#include "audio/engine/stream_producer.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <pthread.h>
#include <pulse/pulseaudio.h>
#include <string>
#include <thread>

namespace klangor::audio {

namespace {

// What the server keeps buffered for us, its own sink latency included (the server adjusts the sink to it). A command
// goes ahead of the buffer, see rewrite.
pa_usec_t targetLatency()
{
    return pa_usec_t{outputLatencyMs()} * PA_USEC_PER_MSEC;
}

// A rewrite starts this far after what the server plays next, so that the server has not played it yet when the
// rewrite reaches it: PulseAudio renders its sink on meanwhile. PipeWire's PulseAudio service cannot rewind its sink:
// it hands its graph whole quanta of what it holds, and what it handed on plays out whatever is written after, so
// there a margin would only delay every rewrite (a stop by as much) and protect nothing.
constexpr pa_usec_t kRewriteMargin = 2 * PA_USEC_PER_MSEC;
// How long opening waits for a server to take the connection, and how often a lost server is looked for again.
constexpr auto kOpenWait = std::chrono::seconds(3);
constexpr pa_usec_t kRetryInterval = 500 * PA_USEC_PER_MSEC;

constexpr pa_sample_spec kSpec{PA_SAMPLE_FLOAT32LE, kEngineRate, 2};
constexpr std::size_t kFrameBytes = 2 * sizeof(float);

// One client of the sound server on a thread of its own that runs a plain libpulse main loop at real-time priority.
// The mixer runs inside the server's write requests. The stream has no pre-buffering, so the server never pauses
// it: a late write costs the samples that were missing, never a stall while the server buffers up again. When the
// connection breaks the device says so (working() turns false and the engine's events are posted), takes commands
// whenever it is woken, and connects again every half second until the server is back; so it does when its main
// loop fails. A named output is held on to (PA_STREAM_DONT_MOVE): when it vanishes the server ends our stream instead
// of moving the sound elsewhere, and the device is lost in the same way until the output is back.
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
            {
                std::lock_guard lock(openMutex_);
            }
            opened_.notify_all();
            thread_.join();
        }
        pa_mainloop_free(loop_);
    }

    // Connects and waits until the stream runs, or at most a moment once the server has taken the connection: a
    // server that does not answer yet (stalled, or still starting) is there all the same, and the device works once
    // it answers, without anyone waiting for it. False when no server took the connection at the first try.
    bool open()
    {
        if (!loop_) {
            return false;
        }
        thread_ = std::thread([this] { run(); });
        std::unique_lock lock(openMutex_);
        opened_.wait_for(lock, kOpenWait, [this] { return state_.load() != State::Connecting || contacted_.load(); });
        opened_.wait_for(lock, kServerAnswerWait, [this] { return state_.load() != State::Connecting; });
        const State state = state_.load();
        return state == State::Running || (state != State::Failed && contacted_.load());
    }

    bool working() const override { return state_.load() == State::Running; }

    bool answering() const override { return !stalled_.load(std::memory_order_relaxed); }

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

    // While the output runs, the device thread rewrites what the server holds so that the commands are heard at
    // once (rewrite). Otherwise the device takes the commands at once.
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
                // The loop could not wait for its events (poll failed). Its connection cannot be trusted any more:
                // it goes as a lost one does, and the loop is tried again after a pause, not in a busy loop.
                broken_ = true;
                std::unique_lock lock(openMutex_);
                opened_.wait_for(lock, std::chrono::microseconds(kRetryInterval), [this] { return quit_.load(); });
                continue;
            }
            if (commandsPosted_.exchange(false) && state_.load() == State::Running && stream_) {
                askWhereServerPlays();
                if (timingAsked_) {
                    armDeadline();
                }
            }
        }
        if (deadline_) {
            pa_mainloop_get_api(loop_)->time_free(deadline_);
        }
        disconnect();
        setState(State::Failed);
    }

    // Output thread: the server took data or answered a question: it does not stall.
    void noteAnswer()
    {
        answeredAt_ = std::chrono::steady_clock::now();
        stalled_.store(false, std::memory_order_relaxed);
    }

    // Commands were posted and the server asked where it plays: should it answer nothing at all, neither the question
    // nor by taking data, for kServerAnswerWait, the deadline takes the commands instead (deadlinePassed). A server
    // that answers has taken them long before.
    void armDeadline()
    {
        const auto heard = std::max(askedAt_, answeredAt_);
        const auto left = std::chrono::duration_cast<std::chrono::microseconds>(heard + kServerAnswerWait
                                                                                - std::chrono::steady_clock::now());
        timeval when{};
        pa_gettimeofday(&when);
        pa_timeval_add(&when, static_cast<pa_usec_t>(std::max<std::int64_t>(left.count(), 0)));
        pa_mainloop_api* api = pa_mainloop_get_api(loop_);
        if (deadline_) {
            api->time_restart(deadline_, &when);
        } else {
            deadline_ = api->time_new(api, &when, &PulseDevice::deadlinePassed, this);
        }
    }

    // The server has left a question unanswered and taken nothing for kServerAnswerWait: it stalls (stopped, or
    // starved of the processor). The commands it has not taken are taken now, as while it is gone, so that a stop or
    // a fade meanwhile holds when it goes on; but the starts among them are withdrawn (the end notification says so):
    // they would sound only when it goes on, seconds late maybe, to an audience that no longer waits for them, and the
    // operator is told instead. Starts are refused until it answers again. A jingle under way stays where the server
    // stopped taking it and goes on from there. A server that answers but takes no data yet (a new stream, whose sink
    // starts in its own time) is asked again while commands wait, and does not stall.
    static void deadlinePassed(pa_mainloop_api*, pa_time_event*, const timeval*, void* self)
    {
        auto* device = static_cast<PulseDevice*>(self);
        const auto now = std::chrono::steady_clock::now();
        if (device->timingAsked_ && now - device->askedAt_ >= kServerAnswerWait
            && now - device->answeredAt_ >= kServerAnswerWait) {
            device->stalled_.store(true, std::memory_order_relaxed);
            device->mixer_.processCommands(true);
        } else if (device->stream_ && (device->timingAsked_ || device->mixer_.hasCommands())) {
            if (!device->timingAsked_) {
                device->askWhereServerPlays();
            }
            device->armDeadline();
        }
    }

    void connect()
    {
        context_ = newClientContext(pa_mainloop_get_api(loop_), "Klangor", "music");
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
        timingAsked_ = false;
        askAgain_ = false;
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
        if (state_.load() == State::Connecting && !contacted_.load()) {
            setState(State::Failed);
            return;
        }
        setState(State::Lost);
        if (retryPending_) {
            return; // a loop that keeps failing must not pile up retries
        }
        retryPending_ = true;
        timeval when{};
        pa_timeval_add(pa_gettimeofday(&when), kRetryInterval);
        pa_mainloop_api* api = pa_mainloop_get_api(loop_);
        api->time_new(api, &when, &PulseDevice::retry, this);
    }

    void setState(State state)
    {
        if (state == State::Running) {
            noteAnswer();
        }
        const State before = state_.exchange(state);
        if ((before == State::Running) != (state == State::Running)) {
            events_.post();
        }
        wakeOpener();
    }

    void wakeOpener()
    {
        {
            std::lock_guard lock(openMutex_);
        }
        opened_.notify_all();
    }

    static void retry(pa_mainloop_api* api, pa_time_event* event, const timeval*, void* self)
    {
        api->time_free(event);
        auto* device = static_cast<PulseDevice*>(self);
        device->retryPending_ = false;
        device->setState(State::Connecting);
        device->connect();
    }

    static void contextChanged(pa_context* context, void* self)
    {
        auto* device = static_cast<PulseDevice*>(self);
        switch (pa_context_get_state(context)) {
        case PA_CONTEXT_AUTHORIZING:
            device->contacted_.store(true);
            device->wakeOpener();
            break;
        case PA_CONTEXT_READY:
            device->askServerKind();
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

    // The real-time path: mixes `bytes` straight into the server's shared memory, from `offset` bytes after the end
    // of what the server holds (negative: over what it holds). False when the server did not take them all.
    bool write(std::size_t bytes, std::int64_t offset)
    {
        while (bytes >= kFrameBytes) {
            void* data = nullptr;
            std::size_t size = bytes;
            if (pa_stream_begin_write(stream_, &data, &size) < 0 || !data) {
                return false;
            }
            const auto frames = static_cast<std::uint32_t>(std::min(size, bytes) / kFrameBytes);
            if (frames == 0) {
                pa_stream_cancel_write(stream_);
                return false;
            }
            mixer_.mix(static_cast<float*>(data), frames, false);
            if (pa_stream_write(stream_, data, frames * kFrameBytes, nullptr, offset, PA_SEEK_RELATIVE) < 0) {
                return false;
            }
            bytes -= frames * kFrameBytes;
            offset = 0;
        }
        return true;
    }

    static void writeRequested(pa_stream*, std::size_t bytes, void* self)
    {
        auto* device = static_cast<PulseDevice*>(self);
        device->noteAnswer();
        device->write(bytes, 0);
    }

    // The rewrites keep kRewriteMargin until the server says it is PipeWire's.
    void askServerKind()
    {
        rewriteMargin_ = kRewriteMargin;
        if (pa_operation* operation = pa_context_get_server_info(context_, &PulseDevice::serverInfo, this)) {
            pa_operation_unref(operation);
        }
    }

    static void serverInfo(pa_context* context, const pa_server_info* info, void* self)
    {
        auto* device = static_cast<PulseDevice*>(self);
        if (context == device->context_ && info && info->server_name
            && std::strstr(info->server_name, "PipeWire") != nullptr) {
            device->rewriteMargin_ = 0;
        }
    }

    // Commands were posted: the server is asked where it plays, and rewrite() goes on from its answer. One question
    // at a time; commands posted while it is open are taken by its answer, or by the next one.
    void askWhereServerPlays()
    {
        if (timingAsked_) {
            askAgain_ = true;
            return;
        }
        pa_operation* operation = pa_stream_update_timing_info(stream_, &PulseDevice::timingUpdated, this);
        if (!operation) {
            return; // the commands wait for the next write request
        }
        pa_operation_unref(operation);
        timingAsked_ = true;
        askedAt_ = std::chrono::steady_clock::now();
    }

    static void timingUpdated(pa_stream* stream, int success, void* self)
    {
        auto* device = static_cast<PulseDevice*>(self);
        if (stream != device->stream_) {
            return;
        }
        device->timingAsked_ = false;
        device->noteAnswer();
        if (success) {
            device->rewrite();
        }
        if (device->askAgain_) {
            device->askAgain_ = false;
            device->askWhereServerPlays();
        }
    }

    // Everything the server holds and has not played yet, in its queue and in its sink, is written anew from a
    // little after what it plays next, with the commands applied there: the server takes the new frames in place
    // of the old (PulseAudio rewinds its sink to them; a server that cannot rewind its sink starts them where it
    // reads next, and what it already took plays out). The mixer rewinds to the first frame rewritten. Where the
    // server's answer is of no use (an index it could not tell, nothing queued) the commands wait for the next
    // write request, at the end of the queue, as they would without a rewrite.
    void rewrite()
    {
        const pa_timing_info* timing = pa_stream_get_timing_info(stream_);
        if (!timing || timing->read_index_corrupt || timing->write_index_corrupt) {
            return;
        }
        const std::int64_t inSink
            = static_cast<std::int64_t>(pa_usec_to_bytes(timing->sink_usec, &kSpec) / kFrameBytes);
        const std::int64_t queued = (timing->write_index - timing->read_index) / std::int64_t{kFrameBytes} + inSink;
        const auto margin = static_cast<std::uint32_t>(pa_usec_to_bytes(rewriteMargin_, &kSpec) / kFrameBytes);
        const std::uint64_t end = mixer_.frame();
        const std::uint64_t from = mixer_.rewindTarget(queued, margin);
        if (from == end) {
            return;
        }
        mixer_.rewind(from);
        const std::uint64_t frames = end - from;
        if (!write(frames * kFrameBytes, -static_cast<std::int64_t>(frames * kFrameBytes))) {
            // The server holds the old frames from where the rewrite broke off: the mix goes on after them.
            mixer_.skip(end - mixer_.frame());
        }
    }

    static void underflow(pa_stream*, void* self)
    {
        static_cast<PulseDevice*>(self)->underruns_.fetch_add(1, std::memory_order_relaxed);
    }

    pa_mainloop* loop_;
    std::thread thread_;
    std::atomic<bool> quit_{false};
    std::atomic<State> state_{State::Connecting};
    std::atomic<bool> contacted_{false}; // a server took the connection once: it is there, even if slow to answer
    std::mutex openMutex_;
    std::condition_variable opened_;
    std::atomic<std::uint64_t> underruns_{0};
    std::atomic<bool> commandsPosted_{false}; // while running: commands wait for a rewrite to take them
    std::atomic<bool> stalled_{false}; // the server left a question unanswered and took nothing: see deadlinePassed
    std::mutex outputMutex_;
    std::string wantedOutput_; // with outputMutex_: what setOutput asked for last
    std::atomic<bool> outputChanged_{false};

    // The device thread only.
    std::string output_; // the output's name, empty for the system's default
    pa_context* context_ = nullptr;
    pa_stream* stream_ = nullptr;
    bool broken_ = false; // libpulse reported the end of the connection: torn down after the callback
    bool retryPending_ = false; // a retry is set up on the loop's timer
    bool timingAsked_ = false; // the server has been asked where it plays and has not answered yet
    bool askAgain_ = false; // commands came while it was being asked
    pa_usec_t rewriteMargin_ = kRewriteMargin; // see kRewriteMargin
    pa_time_event* deadline_ = nullptr; // see armDeadline; made on first use
    std::chrono::steady_clock::time_point answeredAt_; // when the server last took data or answered
    std::chrono::steady_clock::time_point askedAt_; // when the question open now (timingAsked_) was asked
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
