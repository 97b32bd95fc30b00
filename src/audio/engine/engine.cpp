#include "klangor/audio/engine.h"

#include "decoder.h"
#include "device.h"
#include "fft_analyzer.h"
#include "file_bytes.h"
#include "file_voice.h"
#include "loudness_analyzer.h"
#include "read_ahead.h"
#include "sink_monitor.h"
#include "wakeup.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <new>
#include <optional>
#include <pthread.h>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

namespace klangor::audio {

namespace {

thread_local int lastError = OK;

// Device 0 without output, 1 the hall output, 2 the pre-listen output.
constexpr std::size_t kDevices = 3;
constexpr int kPrelistenDevice = 2;
// How long the first question for the outputs waits for the sound server.
constexpr auto kOutputsWait = std::chrono::seconds(3);

// How long StreamFree waits for a running mixer to let go of a stream before leaving it to be reclaimed later. A
// mixer takes commands at least every few milliseconds, and a device without its output at once.
constexpr auto kDetachWait = std::chrono::milliseconds(40);
// While a freed stream's removal waits for a device that takes no commands, the dispatcher tries again this often.
constexpr auto kRemoveRetry = std::chrono::milliseconds(20);

struct Sync
{
    Handle handle;
    SyncProc proc;
    void* user;
};

struct Stream
{
    Handle handle = 0;
    Device* device = nullptr;
    std::unique_ptr<Voice> voice;
    FileVoice* file = nullptr; // null for a user stream
    int rate = kEngineRate;
    int channels = 1;
    // The control thread's view: what the last ChannelPlay/ChannelStop asked for.
    bool playing = false;
    std::uint64_t playSeq = 0;
    std::vector<Sync> syncs;
    // Freed, but its device took no commands then: the Remove is still to be posted.
    bool removePending = false;
    std::string path; // a file stream's file, UTF-8
    std::unique_ptr<FileBytes> bytes; // a file held in memory: its bytes, for StreamCreateCopy
    Loudness loudness;
    float gain = 1.0f; // ATTRIB_GAIN as last set
};

bool utf16ToUtf8(const char16_t* in, std::string& out)
{
    for (; *in; ++in) {
        char32_t c = *in;
        if (c >= 0xD800 && c <= 0xDBFF) {
            if (in[1] < 0xDC00 || in[1] > 0xDFFF) {
                return false;
            }
            c = 0x10000 + ((c - 0xD800) << 10) + (in[1] - 0xDC00);
            ++in;
        } else if (c >= 0xDC00 && c <= 0xDFFF) {
            return false;
        }
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return true;
}

// Runs an engine call: sets the calling thread's error code to OK, and turns exceptions into error codes.
template <typename R, typename F> R guarded(R failure, F&& body)
{
    try {
        lastError = OK;
        return body();
    } catch (const std::bad_alloc&) {
        lastError = ERROR_MEM;
    } catch (...) {
        lastError = ERROR_UNKNOWN;
    }
    return failure;
}

template <typename R> R fail(ErrorCode code, R result)
{
    lastError = code;
    return result;
}

constexpr std::uint64_t kNoLength = ~std::uint64_t{0};

class EngineImpl final : public Engine
{
public:
    explicit EngineImpl(EngineOptions options)
        : options_(std::move(options))
        , analyzer_(std::make_unique<LoudnessAnalyzer>(options_.loudnessCacheDir,
                                                       [this](std::uint64_t job, const Loudness& result) {
                                                           loudnessMeasured(static_cast<Handle>(job), result);
                                                       }))
    { }

    ~EngineImpl() override
    {
        // Their notifications reach into the engine: they go first.
        analyzer_.reset();
        {
            std::lock_guard lock(monitorMutex_);
            monitor_.reset();
        }
        if (dispatcher_.joinable()) {
            quitDispatcher_.store(true);
            events_.post();
            dispatcher_.join();
        }
        // No mixing after this, so every voice can go.
        for (auto& live : liveDevices_) {
            live.store(nullptr);
        }
        for (auto& device : devices_) {
            device.reset();
        }
        streams_.clear();
        detaching_.clear();
    }

    std::uint32_t GetVersion() override
    {
        lastError = OK;
        return VERSION << 16;
    }

    bool Init(int device, std::uint32_t, std::uint32_t, void*, const void*) override
    {
        return guarded(false, [&] {
            std::lock_guard lock(mutex_);
            if (device == -1) {
                device = 1; // the default output
            }
            if (device < 0 || device >= static_cast<int>(kDevices)) {
                return fail(ERROR_DEVICE, false);
            }
            auto& slot = devices_[static_cast<std::size_t>(device)];
            if (slot) {
                return fail(ERROR_ALREADY, false);
            }
            ErrorCode error = OK;
            if (device == 0) {
                slot = makeNullDevice(options_.manualClock, options_.tap, events_);
            } else if (options_.nullOutput) {
                slot = makeNullDevice(options_.manualClock, {}, events_);
            } else if (device == kPrelistenDevice && !serverOutputs()) {
                return fail(ERROR_NOTAVAIL, false);
            } else if (!(slot = openOutput(outputNames_[static_cast<std::size_t>(device)], error))) {
                return fail(error, false);
            }
            lastWorking_[static_cast<std::size_t>(device)] = true;
            liveDevices_[static_cast<std::size_t>(device)].store(slot.get());
            if (device != kPrelistenDevice) {
                current_ = slot.get();
            }
            if (!slot->manual() && !dispatcher_.joinable()) {
                dispatcher_ = std::thread([this] { dispatcherLoop(); });
            }
            return true;
        });
    }

    int ErrorGetCode() override { return lastError; }

    // Waits for a notification that is running, so that none reaches the old `user` after this returns.
    void SetDeviceNotify(DeviceProc proc, void* user) override
    {
        lastError = OK;
        std::lock_guard lock(deviceProcMutex_);
        deviceProc_ = proc;
        deviceUser_ = user;
    }

    bool GetOutputs(std::vector<OutputInfo>* outputs) override
    {
        return guarded(false, [&] {
            if (!outputs) {
                return fail(ERROR_PARAM, false);
            }
            SinkMonitor* monitor = outputMonitor();
            if (!monitor) {
                return fail(ERROR_NOTAVAIL, false);
            }
            if (!monitor->outputs(*outputs, kOutputsWait)) {
                return fail(ERROR_DRIVER, false);
            }
            return true;
        });
    }

    void SetOutputsNotify(OutputsProc proc, void* user) override
    {
        lastError = OK;
        {
            std::lock_guard lock(outputsProcMutex_);
            outputsProc_ = proc;
            outputsUser_ = user;
        }
        if (proc) {
            outputMonitor();
        }
    }

    bool SetDeviceOutput(int device, const char* name) override
    {
        return guarded(false, [&] {
            if (device != 1 && device != kPrelistenDevice) {
                return fail(ERROR_DEVICE, false);
            }
            if (!serverOutputs()) {
                return fail(ERROR_NOTAVAIL, false);
            }
            const std::string output = name ? name : "";
            std::lock_guard lock(mutex_);
            Device* open = devices_[static_cast<std::size_t>(device)].get();
            if (open && !open->setOutput(output)) {
                return fail(ERROR_NOTAVAIL, false); // PortAudio
            }
            outputNames_[static_cast<std::size_t>(device)] = output;
            return true;
        });
    }

    Handle StreamCreateCopy(Handle original, int device) override
    {
        return guarded(Handle{0}, [&] {
            std::unique_ptr<FileBytes> bytes;
            Handle handle = 0;
            {
                std::lock_guard lock(mutex_);
                reclaim();
                Stream* stream = find(original);
                if (!stream) {
                    return Handle{0};
                }
                if (!stream->bytes) {
                    return fail(ERROR_NOTAVAIL, Handle{0});
                }
                if (device < 0 || device >= static_cast<int>(kDevices)) {
                    return fail(ERROR_DEVICE, Handle{0});
                }
                Device* target = devices_[static_cast<std::size_t>(device)].get();
                if (!target) {
                    return fail(ERROR_INIT, Handle{0});
                }
                if (!roomOn(*target)) {
                    return fail(ERROR_MEM, Handle{0});
                }
                bytes = stream->bytes->share();
                handle = nextHandle();
                creating_.push_back(handle);
            }
            // Decoding the first second needs no lock, as for StreamCreateFile.
            CreatingHandle creating{*this, handle};
            std::unique_ptr<FileBytes> kept = bytes->share();
            ErrorCode error = OK;
            auto decoder = openDecoder(std::move(bytes), error);
            std::unique_ptr<FileVoice> voice
                = decoder ? FileVoice::create(handle, std::move(decoder), reader_, error) : nullptr;
            if (!voice) {
                return fail(error, Handle{0});
            }
            std::lock_guard lock(mutex_);
            Device* target = devices_[static_cast<std::size_t>(device)].get();
            const auto it = streams_.find(original);
            auto stream = std::make_unique<Stream>();
            stream->path = it != streams_.end() ? it->second->path : std::string();
            stream->bytes = std::move(kept);
            stream->file = voice.get();
            stream->rate = voice->info().rate;
            stream->channels = voice->info().channels;
            stream->voice = std::move(voice);
            return add(std::move(stream), handle, *target);
        });
    }

    Handle StreamCreateFile(bool mem, const void* file, std::uint64_t offset, std::uint64_t length,
                            std::uint32_t flags) override
    {
        return guarded(Handle{0}, [&] {
            if (mem) {
                return fail(ERROR_NOTAVAIL, Handle{0});
            }
            if (!file || offset != 0 || length != 0) {
                return fail(ERROR_PARAM, Handle{0});
            }
            std::string path;
            if ((flags & UNICODE_PATH) != 0) {
                if (!utf16ToUtf8(static_cast<const char16_t*>(file), path)) {
                    return fail(ERROR_FILEOPEN, Handle{0});
                }
            } else {
                path = static_cast<const char*>(file);
            }
            Handle handle = 0;
            {
                std::lock_guard lock(mutex_);
                reclaim();
                if (!current_) {
                    return fail(ERROR_INIT, Handle{0});
                }
                if (!roomOn(*current_)) {
                    return fail(ERROR_MEM, Handle{0});
                }
                handle = nextHandle();
                creating_.push_back(handle);
            }
            // The file is opened, read and decoded without the lock: a slow medium must not hold up the calls that
            // play the other streams. The handle stays taken until then.
            CreatingHandle creating{*this, handle};
            ErrorCode error = OK;
            std::unique_ptr<FileBytes> kept;
            std::unique_ptr<FileVoice> voice = openFileVoice(path, handle, kept, error);
            if (!voice) {
                return fail(error, Handle{0});
            }
            std::lock_guard lock(mutex_);
            auto stream = std::make_unique<Stream>();
            stream->path = std::move(path);
            stream->bytes = std::move(kept);
            stream->file = voice.get();
            stream->rate = voice->info().rate;
            stream->channels = voice->info().channels;
            stream->voice = std::move(voice);
            return add(std::move(stream), handle, *current_);
        });
    }

    Handle StreamCreate(std::uint32_t freq, std::uint32_t chans, std::uint32_t flags, StreamProc proc,
                        void* user) override
    {
        return guarded(Handle{0}, [&] {
            std::lock_guard lock(mutex_);
            reclaim();
            if (!current_) {
                return fail(ERROR_INIT, Handle{0});
            }
            if (!proc) {
                return fail(ERROR_PARAM, Handle{0});
            }
            if (freq != static_cast<std::uint32_t>(kEngineRate) || chans < 1 || chans > 2 || flags != 0) {
                return fail(ERROR_FORMAT, Handle{0});
            }
            if (!roomOn(*current_)) {
                return fail(ERROR_MEM, Handle{0});
            }
            const Handle handle = nextHandle();
            auto stream = std::make_unique<Stream>();
            stream->channels = static_cast<int>(chans);
            stream->voice = std::make_unique<UserVoice>(handle, chans, proc, user, Mixer::kMaxBlock);
            return add(std::move(stream), handle, *current_);
        });
    }

    bool StreamFree(Handle handle) override
    {
        return guarded(false, [&] {
            std::unique_lock lock(mutex_);
            reclaim();
            const auto it = streams_.find(handle);
            if (it == streams_.end()) {
                return fail(ERROR_HANDLE, false);
            }
            std::unique_ptr<Stream> stream = std::move(it->second);
            streams_.erase(it);
            if (stream->loudness.status == LOUDNESS_PENDING) {
                analyzer_->cancel(handle);
            }
            // No notification of this stream starts from now on; one that runs on another thread ends first, so
            // that nothing reaches the caller's data after it has freed the stream. From inside a notification of
            // its own stream there is nothing to wait for.
            syncEnded_.wait(lock, [&] {
                return std::none_of(syncsRunning_.begin(), syncsRunning_.end(), [&](const RunningSyncs& running) {
                    return running.channel == handle && running.thread != std::this_thread::get_id();
                });
            });
            if (!post(*stream->device, {MixerCommand::Kind::Remove, stream->voice.get()})) {
                // reclaim() posts it again until the mixer takes it.
                stream->removePending = true;
                detaching_.push_back(std::move(stream));
                events_.post();
                return true;
            }
            Voice& voice = *stream->voice;
            if (stream->device->manual()) {
                std::lock_guard mixing(mixMutex_);
                stream->device->mixer().processCommands();
            } else {
                // The dispatcher passes on the mixer's word that it let go.
                mixerLetGo_.wait_for(lock, kDetachWait, [&] { return voice.detached.load(std::memory_order_acquire); });
            }
            if (!voice.detached.load(std::memory_order_acquire)) {
                detaching_.push_back(std::move(stream));
            }
            return true;
        });
    }

    Handle ChannelSetSync(Handle handle, std::uint32_t type, std::uint64_t, SyncProc proc, void* user) override
    {
        return onStream(handle, Handle{0}, [&](Stream& stream) {
            if (type != SYNC_END) {
                return fail(ERROR_ILLTYPE, Handle{0});
            }
            if (!proc) {
                return fail(ERROR_PARAM, Handle{0});
            }
            const Handle sync = nextHandle();
            stream.syncs.push_back(Sync{sync, proc, user});
            return sync;
        });
    }

    std::uint64_t ChannelGetLength(Handle handle, std::uint32_t mode) override
    {
        return onStream(handle, kNoLength, [&](Stream& stream) {
            if (mode != POS_BYTE) {
                return fail(ERROR_ILLTYPE, kNoLength);
            }
            if (!stream.file) {
                return fail(ERROR_NOTAVAIL, kNoLength);
            }
            return bytesOf(stream, stream.file->info().frames);
        });
    }

    double ChannelBytes2Seconds(Handle handle, std::uint64_t bytes) override
    {
        return onStream(handle, -1.0,
                        [&](Stream& stream) { return static_cast<double>(bytes / frameBytes(stream)) / stream.rate; });
    }

    std::uint64_t ChannelGetPosition(Handle handle, std::uint32_t mode) override
    {
        return onStream(handle, kNoLength, [&](Stream& stream) {
            if (mode != POS_BYTE) {
                return fail(ERROR_ILLTYPE, kNoLength);
            }
            const std::int64_t played = stream.voice->position.load(std::memory_order_relaxed);
            return bytesOf(stream, stream.file ? stream.file->ratio().toSource(played) : played);
        });
    }

    bool ChannelSetPosition(Handle handle, std::uint64_t pos, std::uint32_t mode) override
    {
        return onStream(handle, false, [&](Stream& stream) {
            if (mode != POS_BYTE) {
                return fail(ERROR_ILLTYPE, false);
            }
            if (!stream.file) {
                return fail(ERROR_NOTAVAIL, false);
            }
            const auto frame = static_cast<std::int64_t>(pos / frameBytes(stream));
            if (frame > stream.file->info().frames) {
                return fail(ERROR_PARAM, false);
            }
            const std::int64_t output = stream.file->ratio().toOutput(frame);
            MixerCommand seek{MixerCommand::Kind::Seek, stream.voice.get()};
            seek.position = output;
            if (!post(*stream.device, seek)) {
                return fail(ERROR_UNKNOWN, false);
            }
            stream.voice->position.store(output, std::memory_order_relaxed);
            return true;
        });
    }

    bool ChannelSetAttribute(Handle handle, std::uint32_t attrib, float value) override
    {
        if (attrib == ATTRIB_GAIN) {
            return setGain(handle, value);
        }
        return changeVolume(handle, attrib, value, std::nullopt);
    }

    bool ChannelGetAttribute(Handle handle, std::uint32_t attrib, float* value) override
    {
        return onStream(handle, false, [&](Stream& stream) {
            if (attrib != ATTRIB_VOL && attrib != ATTRIB_GAIN) {
                return fail(ERROR_ILLTYPE, false);
            }
            if (!value) {
                return fail(ERROR_PARAM, false);
            }
            *value = attrib == ATTRIB_GAIN ? stream.gain : stream.voice->volumeNow.load(std::memory_order_relaxed);
            return true;
        });
    }

    bool ChannelSlideAttribute(Handle handle, std::uint32_t attrib, float value, std::uint32_t ms) override
    {
        return changeVolume(handle, attrib, value, ms);
    }

    bool ChannelPlay(Handle handle, bool restart) override
    {
        return onStream(handle, false, [&](Stream& stream) {
            if (!stream.device->working()) {
                return fail(ERROR_DEVICE_LOST, false);
            }
            if (restart && stream.file && !post(*stream.device, {MixerCommand::Kind::Seek, stream.voice.get()})) {
                return fail(ERROR_UNKNOWN, false);
            }
            MixerCommand play{MixerCommand::Kind::Play, stream.voice.get()};
            play.seq = ++seq_;
            if (!post(*stream.device, play)) {
                return fail(ERROR_UNKNOWN, false);
            }
            stream.playing = true;
            stream.playSeq = play.seq;
            return true;
        });
    }

    bool ChannelStop(Handle handle) override
    {
        return onStream(handle, false, [&](Stream& stream) {
            if (!post(*stream.device, {MixerCommand::Kind::Stop, stream.voice.get()})) {
                return fail(ERROR_UNKNOWN, false);
            }
            stream.playing = false;
            return true;
        });
    }

    std::uint32_t ChannelIsActive(Handle handle) override
    {
        return onStream(handle, ACTIVE_STOPPED, [&](Stream& stream) {
            if (!stream.playing || stream.voice->endedSeq.load(std::memory_order_acquire) == stream.playSeq) {
                return ACTIVE_STOPPED;
            }
            return stream.voice->stalled.load(std::memory_order_relaxed) ? ACTIVE_STALLED : ACTIVE_PLAYING;
        });
    }

    std::int32_t ChannelGetData(Handle handle, void* buffer, std::uint32_t length) override
    {
        return onStream(handle, std::int32_t{-1}, [&](Stream& stream) {
            if (length != DATA_FFT1024) {
                return fail(ERROR_NOTAVAIL, std::int32_t{-1});
            }
            if (!buffer) {
                return fail(ERROR_PARAM, std::int32_t{-1});
            }
            std::array<float, FftAnalyzer::kSize> samples;
            stream.voice->history.read(samples.data());
            fft_.analyze(samples.data(), static_cast<float*>(buffer));
            return static_cast<std::int32_t>(FftAnalyzer::kSize / 2 * sizeof(float));
        });
    }

    bool Advance(std::uint32_t frames) override
    {
        return guarded(false, [&] {
            if (!options_.manualClock) {
                return fail(ERROR_NOTAVAIL, false);
            }
            std::vector<EndedStream> ended;
            {
                std::lock_guard mixing(mixMutex_);
                std::array<Device*, kDevices> devices{};
                for (std::size_t i = 0; i < devices.size(); ++i) {
                    Device* device = liveDevices_[i].load();
                    devices[i] = device && device->manual() ? device : nullptr;
                }
                if (std::none_of(devices.begin(), devices.end(), [](Device* device) { return device; })) {
                    return fail(ERROR_INIT, false);
                }
                // The devices move in step, as they would on one clock.
                for (std::uint32_t done = 0; done < frames;) {
                    const std::uint32_t n = std::min(frames - done, Mixer::kMaxBlock);
                    for (Device* device : devices) {
                        if (device) {
                            device->advance(n);
                        }
                    }
                    done += n;
                }
                for (Device* device : devices) {
                    for (EndedStream end; device && device->mixer().popEnded(end);) {
                        ended.push_back(end);
                    }
                }
            }
            for (const EndedStream& end : ended) {
                runSyncs(end);
            }
            return true;
        });
    }

    bool ChannelAnalyzeLoudness(Handle handle) override
    {
        return onStream(handle, false, [&](Stream& stream) {
            if (!stream.file) {
                return fail(ERROR_NOTAVAIL, false);
            }
            if (stream.loudness.status == LOUDNESS_NONE) {
                stream.loudness.status = LOUDNESS_PENDING;
                analyzer_->request(handle, stream.path);
            }
            return true;
        });
    }

    bool ChannelGetLoudness(Handle handle, Loudness* loudness) override
    {
        return onStream(handle, false, [&](Stream& stream) {
            if (!loudness) {
                return fail(ERROR_PARAM, false);
            }
            *loudness = stream.loudness;
            return true;
        });
    }

    void SetLoudnessNotify(LoudnessProc proc, void* user) override
    {
        lastError = OK;
        std::lock_guard lock(loudnessProcMutex_);
        loudnessProc_ = proc;
        loudnessUser_ = user;
    }

    EngineStats Stats() override
    {
        lastError = OK;
        EngineStats stats;
        for (auto& live : liveDevices_) {
            if (Device* device = live.load()) {
                stats.deviceUnderruns += device->underruns();
                stats.bufferUnderruns += device->mixer().bufferUnderruns();
            }
        }
        return stats;
    }

private:
    // Keeps a handle taken while its stream is made without the lock.
    struct CreatingHandle
    {
        EngineImpl& engine;
        Handle handle;
        ~CreatingHandle()
        {
            std::lock_guard lock(engine.mutex_);
            std::erase(engine.creating_, handle);
        }
    };

    // Whether the outputs are the sound server's to choose.
    bool serverOutputs() const
    {
        const char* forced = std::getenv("KLANGOR_AUDIO_OUTPUT");
        return !options_.nullOutput && !(forced && std::string(forced) == "portaudio");
    }

    // The client that keeps the outputs' list, started on first use; null where the outputs are not the server's.
    SinkMonitor* outputMonitor()
    {
        if (!serverOutputs()) {
            return nullptr;
        }
        std::lock_guard lock(monitorMutex_);
        if (!monitor_) {
            monitor_ = std::make_unique<SinkMonitor>([this] {
                std::lock_guard procLock(outputsProcMutex_);
                if (outputsProc_) {
                    outputsProc_(outputsUser_);
                }
            });
        }
        return monitor_.get();
    }

    // Runs an engine call on the stream behind `handle` under the control lock; an unknown handle fails with
    // ERROR_HANDLE.
    template <typename R, typename F> R onStream(Handle handle, R failure, F&& body)
    {
        return guarded(failure, [&]() -> R {
            std::lock_guard lock(mutex_);
            Stream* stream = find(handle);
            return stream ? body(*stream) : failure;
        });
    }

    Stream* find(Handle handle)
    {
        const auto it = streams_.find(handle);
        if (it == streams_.end()) {
            lastError = ERROR_HANDLE;
            return nullptr;
        }
        return it->second.get();
    }

    // Handles count up and skip those in use, so a freed one comes back only after four billion others.
    Handle nextHandle()
    {
        do {
            ++lastHandle_;
        } while (lastHandle_ == 0 || streams_.contains(lastHandle_)
                 || std::find(creating_.begin(), creating_.end(), lastHandle_) != creating_.end());
        return lastHandle_;
    }

    // Without the lock: opens, reads (a file small enough whole) and decodes the first second.
    // `kept` gets the bytes of a file held in memory.
    std::unique_ptr<FileVoice> openFileVoice(const std::string& path, Handle handle, std::unique_ptr<FileBytes>& kept,
                                             ErrorCode& error)
    {
        UniqueFd fd = openSoundFile(path, error);
        if (fd.get() < 0) {
            return nullptr;
        }
        auto bytes = FileBytes::open(std::move(fd),
                                     options_.wholeFileLimit < 0 ? kWholeFileLimit : options_.wholeFileLimit, error);
        if (!bytes) {
            return nullptr;
        }
        kept = bytes->share();
        auto decoder = openDecoder(std::move(bytes), error);
        if (!decoder) {
            return nullptr;
        }
        return FileVoice::create(handle, std::move(decoder), reader_, error);
    }

    // Streams still being made count against every device (a copy may be made for any).
    bool roomOn(Device& device) const
    {
        std::size_t count = creating_.size();
        for (const auto& [handle, stream] : streams_) {
            count += stream->device == &device ? 1 : 0;
        }
        for (const auto& stream : detaching_) {
            count += stream->device == &device ? 1 : 0;
        }
        return count < Mixer::kMaxVoices;
    }

    Handle add(std::unique_ptr<Stream> stream, Handle handle, Device& device)
    {
        stream->handle = handle;
        stream->device = &device;
        if (!post(device, {MixerCommand::Kind::Add, stream->voice.get()})) {
            return fail(ERROR_UNKNOWN, Handle{0});
        }
        streams_.emplace(handle, std::move(stream));
        return handle;
    }

    // An output of the kind the environment allows: the sound server's own protocol first, PortAudio where no server
    // answers (the system's default output; the pre-listen output is never opened there, see Init).
    std::unique_ptr<Device> openOutput(const std::string& output, ErrorCode& error)
    {
        const char* forced = std::getenv("KLANGOR_AUDIO_OUTPUT");
        const std::string kind = forced ? forced : "";
        std::unique_ptr<Device> device;
        if (kind != "portaudio") {
            device = openPulseDevice(events_, output, error);
        }
        if (!device && kind != "pulse" && output.empty()) {
            device = openPortAudioDevice(events_, error);
        }
        return device;
    }

    // The queue is deep; it fills only when the device has stopped taking commands, and then the call fails at once
    // instead of waiting for it. A manual device takes its commands here.
    bool post(Device& device, const MixerCommand& command)
    {
        if (!device.mixer().post(command)) {
            if (!device.manual()) {
                return false;
            }
            std::lock_guard mixing(mixMutex_);
            device.mixer().processCommands();
            if (!device.mixer().post(command)) {
                return false;
            }
        }
        device.wake();
        return true;
    }

    static std::uint64_t frameBytes(const Stream& stream) { return 2 * static_cast<std::uint64_t>(stream.channels); }
    static std::uint64_t bytesOf(const Stream& stream, std::int64_t frames)
    {
        return static_cast<std::uint64_t>(frames) * frameBytes(stream);
    }

    bool changeVolume(Handle handle, std::uint32_t attrib, float value, std::optional<std::uint32_t> slideMs)
    {
        return onStream(handle, false, [&](Stream& stream) {
            if (attrib != ATTRIB_VOL) {
                return fail(ERROR_ILLTYPE, false);
            }
            if (!std::isfinite(value)) {
                return fail(ERROR_PARAM, false);
            }
            MixerCommand command{slideMs ? MixerCommand::Kind::Slide : MixerCommand::Kind::SetVolume,
                                 stream.voice.get()};
            command.value = std::max(value, 0.0f);
            if (slideMs) {
                command.frames = static_cast<std::uint32_t>(std::llround(*slideMs * (kEngineRate / 1000.0)));
            }
            if (!post(*stream.device, command)) {
                return fail(ERROR_UNKNOWN, false);
            }
            if (!slideMs) {
                stream.voice->volumeNow.store(command.value, std::memory_order_relaxed);
            }
            return true;
        });
    }

    bool setGain(Handle handle, float value)
    {
        return onStream(handle, false, [&](Stream& stream) {
            if (!std::isfinite(value) || value < 0.0f) {
                return fail(ERROR_PARAM, false);
            }
            MixerCommand command{MixerCommand::Kind::SetGain, stream.voice.get()};
            command.value = value;
            if (!post(*stream.device, command)) {
                return fail(ERROR_UNKNOWN, false);
            }
            stream.gain = value;
            return true;
        });
    }

    // The analysis thread's result for stream `handle`; a stream freed meanwhile has nothing to be told.
    void loudnessMeasured(Handle handle, const Loudness& result)
    {
        {
            std::lock_guard lock(mutex_);
            Stream* stream = find(handle);
            if (!stream || stream->loudness.status != LOUDNESS_PENDING) {
                return;
            }
            stream->loudness = result;
        }
        std::lock_guard lock(loudnessProcMutex_);
        if (loudnessProc_) {
            loudnessProc_(handle, loudnessUser_);
        }
    }

    // Posts the Remove commands that found their device taking no commands (one try each: a device that still takes
    // none must not hold up the call), and frees what the mixers have let go of since StreamFree handed it over.
    // Returns whether some Remove is still to be posted.
    bool reclaim()
    {
        bool pending = false;
        for (const auto& stream : detaching_) {
            if (stream->removePending) {
                stream->removePending = !post(*stream->device, {MixerCommand::Kind::Remove, stream->voice.get()});
                pending = pending || stream->removePending;
            }
        }
        std::erase_if(detaching_,
                      [](const auto& stream) { return stream->voice->detached.load(std::memory_order_acquire); });
        return pending;
    }

    void runSyncs(const EndedStream& end)
    {
        const Handle channel = end.handle;
        const std::uint32_t data = end.readFailed ? ERROR_READ : 0;
        std::vector<Sync> syncs;
        const RunningSyncs running{channel, std::this_thread::get_id()};
        {
            std::lock_guard lock(mutex_);
            const auto it = streams_.find(channel);
            if (it == streams_.end()) {
                return; // freed since it ended
            }
            syncs = it->second->syncs;
            syncsRunning_.push_back(running);
        }
        for (const Sync& sync : syncs) {
            sync.proc(sync.handle, channel, data, sync.user);
        }
        {
            std::lock_guard lock(mutex_);
            syncsRunning_.erase(std::find(syncsRunning_.begin(), syncsRunning_.end(), running));
        }
        syncEnded_.notify_all();
    }

    // The engine's events, on a thread of its own (never the real-time one): end notifications of devices that run
    // on their own clock, streams the mixers let go of, and outputs that stop or start working. It sleeps until a
    // mixer or device posts the events wake-up; only while a freed stream's removal waits for a device that takes
    // no commands does it also look again now and then.
    void dispatcherLoop()
    {
        pthread_setname_np(pthread_self(), "klangor-events");
        bool removesPending = false;
        while (true) {
            if (removesPending) {
                events_.waitFor(kRemoveRetry);
            } else {
                events_.wait();
            }
            if (quitDispatcher_.load()) {
                return;
            }
            {
                std::lock_guard lock(mutex_);
                removesPending = reclaim();
            }
            mixerLetGo_.notify_all();
            for (std::size_t i = 0; i < liveDevices_.size(); ++i) {
                Device* device = liveDevices_[i].load();
                if (!device || device->manual()) {
                    continue;
                }
                for (EndedStream end; device->mixer().popEnded(end);) {
                    runSyncs(end);
                }
                const bool working = device->working();
                if (working != lastWorking_[i]) {
                    lastWorking_[i] = working;
                    notifyDevice(static_cast<int>(i), working);
                }
            }
        }
    }

    void notifyDevice(int device, bool working)
    {
        std::lock_guard lock(deviceProcMutex_);
        if (deviceProc_) {
            deviceProc_(device, working, deviceUser_);
        }
    }

    const EngineOptions options_;
    Wakeup events_; // posted by mixers and devices, waited on by the dispatcher
    ReadAhead reader_{"klangor-reader"}; // for the streams whose files are held in memory
    std::mutex mutex_; // the control side: streams, handles, devices being opened
    std::array<std::unique_ptr<Device>, kDevices> devices_;
    std::array<std::atomic<Device*>, kDevices> liveDevices_{};
    std::array<std::string, kDevices> outputNames_; // SetDeviceOutput's choice, empty: the system's default
    Device* current_ = nullptr;
    std::unordered_map<Handle, std::unique_ptr<Stream>> streams_;
    std::vector<Handle> creating_; // handles of StreamCreateFile calls under way
    // End notifications being run, and on which thread; StreamFree waits for those of its stream.
    struct RunningSyncs
    {
        Handle channel;
        std::thread::id thread;
        bool operator==(const RunningSyncs&) const = default;
    };
    std::vector<RunningSyncs> syncsRunning_;
    std::condition_variable syncEnded_;
    std::condition_variable mixerLetGo_; // with mutex_: the dispatcher has seen the mixers' latest events
    std::vector<std::unique_ptr<Stream>> detaching_;
    std::mutex deviceProcMutex_; // held while the device notification runs
    DeviceProc deviceProc_ = nullptr;
    void* deviceUser_ = nullptr;
    Handle lastHandle_ = 0;
    std::uint64_t seq_ = 0;
    FftAnalyzer fft_;

    std::mutex loudnessProcMutex_; // held while the loudness notification runs
    LoudnessProc loudnessProc_ = nullptr;
    void* loudnessUser_ = nullptr;
    std::unique_ptr<LoudnessAnalyzer> analyzer_;

    std::mutex mixMutex_; // manual devices are mixed by whichever thread calls Advance or StreamFree

    std::array<bool, kDevices> lastWorking_{}; // the dispatcher's: what it last told of each device

    std::mutex monitorMutex_;
    std::unique_ptr<SinkMonitor> monitor_;
    std::mutex outputsProcMutex_; // held while the output list notification runs
    OutputsProc outputsProc_ = nullptr;
    void* outputsUser_ = nullptr;
    std::atomic<bool> quitDispatcher_{false};
    std::thread dispatcher_;
};

} // namespace

std::unique_ptr<Engine> createEngine(const EngineOptions& options)
{
    return std::make_unique<EngineImpl>(options);
}

} // namespace klangor::audio
