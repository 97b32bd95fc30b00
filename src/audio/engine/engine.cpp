/*
 * Carries out the engine's public calls: it opens output devices, makes streams from files, copies
 * or callbacks, and steers their playback. A call on a stream looks up its handle under the
 * registry's lock, checks its arguments and posts a command to the mixer of the stream's device;
 * what the mixer reports comes back through atomics in the voice. Slow work, such as opening a
 * device, decoding a file or the Fourier transform, runs without that lock. Init must have opened
 * device 0 or 1 before a file or callback stream can be made. Errors are left in a code that each
 * thread has for itself.
 */
#include "audio/engine/engine.h"

#include "audio/engine/clocked_devices.h"
#include "audio/engine/decoder.h"
#include "audio/engine/device_factory.h"
#include "audio/engine/event_dispatcher.h"
#include "audio/engine/fft_analyzer.h"
#include "audio/engine/file_bytes.h"
#include "audio/engine/loudness_analyzer.h"
#include "audio/engine/manual_clock.h"
#include "audio/engine/notification.h"
#include "audio/engine/read_ahead.h"
#include "audio/engine/sink_monitor.h"
#include "audio/engine/stream_registry.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <vector>

namespace klangor::audio {

namespace {

// Each thread has its own code, so a failure on one thread cannot replace the code another thread
// is about to read.
thread_local int lastError = OK;

// Device 0 without output, 1 the hall output, 2 the pre-listen output.
constexpr std::size_t kDevices = 3;
// Init does not make this device the current one, so new file and callback streams do not land on
// it; StreamCreateCopy puts a stream there when asked for device 2.
constexpr int kPrelistenDevice = 2;
// How long the first question for the outputs waits for the sound server.
constexpr auto kOutputsWait = std::chrono::seconds(3);

// How long StreamFree waits for a running mixer to let go of a user stream, whose callback must not run after it
// returns. A mixer takes commands at least every few milliseconds, and a device without its output at once.
constexpr auto kDetachWait = std::chrono::milliseconds(40);

// Appends the zero-terminated UTF-16 text to `out` as UTF-8. It returns false at the first
// surrogate without its partner, and `out` then holds what came before it, so a caller must not
// use it. Example: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, written as the four
// bytes F0 9F 98 80.
bool utf16ToUtf8(const char16_t* in, std::string& out)
{
    for (; *in; ++in) {
        char32_t c = *in;
        if (c >= 0xD800 && c <= 0xDBFF) {
            // Reading in[1] stays inside the text, since in[0] is not the terminator. When the
            // text ends after a high surrogate, in[1] is 0, which is below 0xDC00, and the text is
            // refused.
            if (in[1] < 0xDC00 || in[1] > 0xDFFF) {
                return false;
            }
            c = 0x10000 + ((c - 0xD800) << 10) + (in[1] - 0xDC00);
            // The pair was two units: this skips the second, and the loop's own step the first.
            ++in;
        } else if (c >= 0xDC00 && c <= 0xDFFF) {
            // A low surrogate is consumed together with its high one above, so one met here stands
            // alone.
            return false;
        }
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            // Example: 0xE9 gives 0xC0 | 3 = C3, then 0x80 | 0x29 = A9.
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
        // Reset before the body runs, so that a code set by fail() inside it outlasts the call and
        // a success leaves OK.
        lastError = OK;
        return body();
    } catch (const std::bad_alloc&) {
        lastError = ERROR_MEM;
    } catch (...) {
        // No exception leaves the call: whatever else was thrown becomes this code, and the caller
        // gets `failure`.
        lastError = ERROR_UNKNOWN;
    }
    return failure;
}

// Sets the code and hands `result` back, so that a body can leave with one return. The result
// needs the exact type of the body's other returns, hence Handle{0} and not plain 0, or the
// lambda's return type cannot be deduced.
template <typename R> R fail(ErrorCode code, R result)
{
    lastError = code;
    return result;
}

// Stands for failure where 0 is a proper answer: a stream at its beginning has position 0.
constexpr std::uint64_t kNoLength = ~std::uint64_t{0};

// The registry's lock guards the streams, the devices and the choice of outputs; the transform and
// the output monitor have locks of their own. A device, once stored in devices_, stays until the
// engine is destroyed, since Init refuses a slot that is taken. That is why a Device pointer
// fetched under the lock may still be used after the lock is released.
class EngineImpl final : public Engine
{
public:
    // The analyzer's job number is the stream's handle, which is how a result finds its stream
    // again. With a manual clock, the dispatcher's ends are run by a hook after each advance,
    // registered under `this` so that the destructor can take it back.
    explicit EngineImpl(EngineOptions options)
        : options_(std::move(options))
        , analyzer_(std::make_unique<LoudnessAnalyzer>(options_.loudnessCacheDir,
                                                       [this](std::uint64_t job, const Loudness& result) {
                                                           loudnessMeasured(static_cast<Handle>(job), result);
                                                       }))
    {
        if (options_.manualClock) {
            clockedDevices(*options_.manualClock).setAfterAdvance(this, [this] { dispatcher_.runEnds(true); });
        }
    }

    ~EngineImpl() override
    {
        // Their notifications reach into the engine: they go first.
        analyzer_.reset();
        // Without the lock: a notification under way may be asking for the outputs.
        std::unique_ptr<SinkMonitor> monitor;
        {
            std::lock_guard lock(monitorMutex_);
            monitor = std::move(monitor_);
            // Set under the same lock that takes the monitor out: a notification still running
            // that asks for the outputs now gets null from outputMonitor and cannot start a second
            // monitor.
            closing_ = true;
        }
        monitor.reset();
        if (options_.manualClock) {
            // The hook calls into dispatcher_, so it is removed before the dispatcher stops.
            clockedDevices(*options_.manualClock).setAfterAdvance(this, {});
        }
        // The dispatcher was told to watch the devices, so it stops before they are destroyed.
        dispatcher_.stop();
        // No mixing after this, so every voice can go.
        for (auto& device : devices_) {
            device.reset();
        }
        registry_.clear();
    }

    std::uint32_t GetVersion() override
    {
        lastError = OK;
        return VERSION << 16;
    }

    // A device opens outside the registry's lock: opening waits on the sound server, and no other call may.
    bool Init(int device, std::uint32_t, std::uint32_t, void*, const void*) override
    {
        return guarded(false, [&] {
            if (device == -1) {
                // From here on -1 and 1 are the same slot, so opening both fails with
                // ERROR_ALREADY.
                device = 1; // the default output
            }
            if (device < 0 || device >= static_cast<int>(kDevices)) {
                return fail(ERROR_DEVICE, false);
            }
            const auto index = static_cast<std::size_t>(device);
            std::string output;
            {
                const auto lock = registry_.lock();
                // devices_ stays empty while a device is being opened without the lock; opening_
                // is what turns away a second Init of the same device in that time.
                if (devices_[index] || opening_[index]) {
                    return fail(ERROR_ALREADY, false);
                }
                opening_[index] = true;
                output = outputNames_[index];
            }
            ErrorCode error = OK;
            std::unique_ptr<Device> opened = openDevice(device, options_, output, dispatcher_.events(), error);
            const auto lock = registry_.lock();
            // Cleared before the result is looked at, so that Init can be called again after an
            // open that failed.
            opening_[index] = false;
            if (!opened) {
                return fail(error, false);
            }
            // A choice made while it opened is taken now.
            if (outputNames_[index] != output) {
                opened->setOutput(outputNames_[index]);
            }
            devices_[index] = std::move(opened);
            dispatcher_.watch(device, *devices_[index]);
            if (device != kPrelistenDevice) {
                // The device opened last, 0 or 1, takes the streams made from now on. Streams made
                // earlier keep the device they were made on.
                current_ = devices_[index].get();
            }
            return true;
        });
    }

    bool DeviceIsWorking(int device) override
    {
        return guarded(false, [&] {
            if (device < 0 || device >= static_cast<int>(kDevices)) {
                return fail(ERROR_DEVICE, false);
            }
            const auto lock = registry_.lock();
            // False has two meanings that the error code tells apart: ERROR_INIT when the device
            // was not opened, OK when it is open but has lost its output.
            const Device* open = devices_[static_cast<std::size_t>(device)].get();
            if (!open) {
                return fail(ERROR_INIT, false);
            }
            return open->working();
        });
    }

    // Reads the code without resetting it, so asking twice gives the same answer until the
    // thread's next engine call.
    int ErrorGetCode() override { return lastError; }

    // Waits for a notification that is running, so that none reaches the old `user` after this returns.
    void SetDeviceNotify(DeviceProc proc, void* user) override
    {
        lastError = OK;
        dispatcher_.setDeviceNotify(proc, user);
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
            // This may wait up to kOutputsWait, so the registry's lock is not held: playing and
            // stopping go on meanwhile. A server that is there but silent and a server that is
            // missing get different codes.
            switch (monitor->outputs(*outputs, kOutputsWait)) {
            case SinkMonitor::Listing::Listed:
                return true;
            case SinkMonitor::Listing::NotAnswering:
                return fail(ERROR_NOT_ANSWERING, false);
            case SinkMonitor::Listing::NoServer:
                break;
            }
            return fail(ERROR_DRIVER, false);
        });
    }

    void SetOutputsNotify(OutputsProc proc, void* user) override
    {
        lastError = OK;
        // Set before the monitor is started, so that its first report already finds the new
        // receiver. Without a `proc` no monitor is started, and one that runs goes on.
        outputsNotification_.set(proc, user);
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
            if (!serverOutputs(options_)) {
                return fail(ERROR_NOTAVAIL, false);
            }
            // A null name and an empty one both choose the default output.
            const std::string output = name ? name : "";
            const auto lock = registry_.lock();
            Device* open = devices_[static_cast<std::size_t>(device)].get();
            // An open device has to accept the output before the name is remembered. A device not
            // yet open has just its name stored: Init starts with it, or, when it is opening at
            // this moment, compares the names afterwards and passes the new one on.
            if (open && !open->setOutput(output)) {
                return fail(ERROR_NOTAVAIL, false); // PortAudio
            }
            outputNames_[static_cast<std::size_t>(device)] = output;
            return true;
        });
    }

    // Makes a second stream from the file bytes the original already holds, with a decoder and a
    // voice of its own, on whichever open device is asked for. The medium is not read again, and
    // the two streams play independently.
    Handle StreamCreateCopy(Handle original, int device) override
    {
        return guarded(Handle{0}, [&] {
            std::unique_ptr<FileBytes> bytes;
            std::string path;
            Handle handle = 0;
            Device* target = nullptr;
            {
                const auto lock = registry_.lock();
                registry_.reclaim();
                Stream* stream = find(original);
                if (!stream) {
                    return Handle{0};
                }
                // Callback streams have no bytes, nor do files that were not held in memory, so
                // neither can be copied.
                if (!stream->bytes) {
                    return fail(ERROR_NOTAVAIL, Handle{0});
                }
                if (device < 0 || device >= static_cast<int>(kDevices)) {
                    return fail(ERROR_DEVICE, Handle{0});
                }
                target = devices_[static_cast<std::size_t>(device)].get();
                if (!target) {
                    return fail(ERROR_INIT, Handle{0});
                }
                if (!registry_.roomOn(*target)) {
                    return fail(ERROR_MEM, Handle{0});
                }
                // Taken under the lock: once it is released the original may be freed by another
                // thread, and this share and the path must not depend on it.
                bytes = stream->bytes->share();
                path = stream->path;
                // Reserving the handle here, under the same lock as the check for room, ties the
                // place on the device to this call while the decoding runs without the lock.
                handle = registry_.reserve(*target);
            }
            // Decoding the first second needs no lock, as for StreamCreateFile.
            Creating creating{*this, handle};
            // The decoder takes `bytes` over on the next lines; this share goes into the new
            // stream, so that it can be copied and analysed in its turn.
            std::unique_ptr<FileBytes> kept = bytes->share();
            ErrorCode error = OK;
            auto decoder = openDecoder(std::move(bytes), error);
            std::unique_ptr<FileVoice> voice
                = decoder ? FileVoice::create(handle, std::move(decoder), reader_, error) : nullptr;
            if (!voice) {
                return fail(error, Handle{0});
            }
            return addFileStream(std::move(path), std::move(kept), std::move(voice), handle, *target);
        });
    }

    Handle StreamCreateFile(bool mem, const void* file, std::uint64_t offset, std::uint64_t length,
                            std::uint32_t flags) override
    {
        return guarded(Handle{0}, [&] {
            if (mem) {
                return fail(ERROR_NOTAVAIL, Handle{0});
            }
            // A file is played whole: a part of one, given by offset or length, is refused and not
            // ignored.
            if (!file || offset != 0 || length != 0) {
                return fail(ERROR_PARAM, Handle{0});
            }
            std::string path;
            // The flag says that `file` points to UTF-16 units; without it the bytes are taken as
            // the path unchanged. Other flags have no effect.
            if ((flags & UNICODE_PATH) != 0) {
                if (!utf16ToUtf8(static_cast<const char16_t*>(file), path)) {
                    // A name that is not valid UTF-16 cannot name a file, so the caller sees the
                    // same kind of error as for a file that does not open.
                    return fail(ERROR_FILEOPEN, Handle{0});
                }
            } else {
                path = static_cast<const char*>(file);
            }
            Handle handle = 0;
            Device* device = nullptr;
            {
                const auto lock = registry_.lock();
                registry_.reclaim();
                if (!current_) {
                    return fail(ERROR_INIT, Handle{0});
                }
                if (!registry_.roomOn(*current_)) {
                    return fail(ERROR_MEM, Handle{0});
                }
                // Remembered now because current_ may change while the file is read: the stream
                // must go to the device whose room was checked and on which the handle is
                // reserved.
                device = current_;
                handle = registry_.reserve(*device);
            }
            // The file is opened, read and decoded without the lock: a slow medium must not hold up the calls that
            // play the other streams. The handle stays taken until then.
            Creating creating{*this, handle};
            ErrorCode error = OK;
            std::unique_ptr<FileBytes> kept;
            std::unique_ptr<FileVoice> voice = openFileVoice(path, handle, kept, error);
            if (!voice) {
                return fail(error, Handle{0});
            }
            return addFileStream(std::move(path), std::move(kept), std::move(voice), handle, *device);
        });
    }

    Handle StreamCreate(std::uint32_t freq, std::uint32_t chans, std::uint32_t flags, StreamProc proc,
                        void* user) override
    {
        return guarded(Handle{0}, [&] {
            // Nothing slow happens here, so the lock is held throughout, and a fresh handle is
            // enough where the file streams need a reservation.
            const auto lock = registry_.lock();
            registry_.reclaim();
            if (!current_) {
                return fail(ERROR_INIT, Handle{0});
            }
            if (!proc) {
                return fail(ERROR_PARAM, Handle{0});
            }
            // Callback data is not resampled, so it must come at the engine's own rate, in mono or
            // stereo.
            if (freq != static_cast<std::uint32_t>(kEngineRate) || chans < 1 || chans > 2 || flags != 0) {
                return fail(ERROR_FORMAT, Handle{0});
            }
            if (!registry_.roomOn(*current_)) {
                return fail(ERROR_MEM, Handle{0});
            }
            const Handle handle = registry_.next();
            auto stream = std::make_unique<Stream>();
            stream->channels = static_cast<int>(chans);
            stream->voice = std::make_unique<UserVoice>(handle, chans, proc, user, Mixer::kMaxBlock);
            return add(std::move(stream), handle, *current_);
        });
    }

    // A file stream is let go of at once: its voice is freed once its mixer has let go of it. A user stream's call
    // waits (briefly) for that, since its callback must not run after this returns.
    bool StreamFree(Handle handle) override
    {
        return guarded(false, [&] {
            auto lock = registry_.lock();
            registry_.reclaim();
            const Stream* stream = find(handle);
            if (!stream) {
                return false;
            }
            // An analysis nobody waits for any more is called off. Should its result still arrive,
            // loudnessMeasured finds no stream for the handle and drops it.
            if (stream->loudness.status == LOUDNESS_PENDING) {
                analyzer_->cancel(handle);
            }
            // Read before the waits and the free below, after which `stream` must not be touched.
            const bool callsBack = !stream->file;
            // No notification of this stream starts from now on; one that runs on another thread ends first, so
            // that nothing reaches the caller's data after it has freed the stream.
            dispatcher_.waitForSyncs(lock, handle);
            registry_.free(handle);
            if (callsBack) {
                // Only now, with the stream given up, can the mixer's letting go be waited for.
                // File streams skip this, as their voices call no code of the caller's.
                dispatcher_.waitForMixers(lock, kDetachWait, [&] { return registry_.letGo(handle); });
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
            const Handle sync = registry_.next();
            // Syncs add up: a second call does not replace the first, and each has its own handle.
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
            // Counted in the file's own frames, not the engine's. Example: 3 seconds of stereo at
            // 44100 are 132300 frames of 4 bytes, so 529200.
            return bytesOf(stream, stream.file->info().frames);
        });
    }

    double ChannelBytes2Seconds(Handle handle, std::uint64_t bytes) override
    {
        // The integer division drops an unfinished frame: in stereo, 7 bytes count as 1 frame.
        // 529200 bytes at 44100 are 132300 frames, so 3.0 seconds.
        return onStream(handle, -1.0,
                        [&](Stream& stream) { return static_cast<double>(bytes / frameBytes(stream)) / stream.rate; });
    }

    std::uint64_t ChannelGetPosition(Handle handle, std::uint32_t mode) override
    {
        return onStream(handle, kNoLength, [&](Stream& stream) {
            if (mode != POS_BYTE) {
                return fail(ERROR_ILLTYPE, kNoLength);
            }
            // The voice counts frames at the engine's rate, while callers count in the file's. For
            // a stereo file at half the engine's rate, 2000 frames played are 1000 of the file, so
            // 4000 bytes. Callback streams already run at the engine's rate and need no
            // conversion.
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
            // A position inside a frame is rounded down to its start. As a frame has at least 2
            // bytes, even the largest `pos` fits the signed type after the division, so the check
            // below cannot be passed by a negative number.
            const auto frame = static_cast<std::int64_t>(pos / frameBytes(stream));
            // The very end of the file is allowed; one frame beyond it is not.
            if (frame > stream.file->info().frames) {
                return fail(ERROR_PARAM, false);
            }
            const std::int64_t output = stream.file->ratio().toOutput(frame);
            MixerCommand seek{MixerCommand::Kind::Seek, stream.voice.get()};
            seek.position = output;
            if (!stream.device->post(seek)) {
                return fail(ERROR_UNKNOWN, false);
            }
            // Stored at once, so that a ChannelGetPosition right after this call gives the new
            // place, though the mixer may not have taken the seek yet. A seek that could not be
            // posted leaves the old position.
            stream.voice->position.store(output, std::memory_order_relaxed);
            return true;
        });
    }

    bool ChannelSetAttribute(Handle handle, std::uint32_t attrib, float value) override
    {
        // Gain is set at once and cannot slide. Anything but volume that reaches changeVolume
        // fails there with ERROR_ILLTYPE, gain in ChannelSlideAttribute included.
        if (attrib == ATTRIB_GAIN) {
            return onStream(handle, false, [&](Stream& stream) { return setGainOf(stream, value); });
        }
        return changeVolume(handle, attrib, value, std::nullopt);
    }

    bool ChannelGetAttribute(Handle handle, std::uint32_t attrib, float* value) override
    {
        // The gain is the value last set, kept in the stream; the volume is read from the voice,
        // because a slide changes it over time.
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
        return onStream(handle, false, [&](Stream& stream) { return play(stream, restart); });
    }

    std::uint64_t ChannelStart(Handle handle, float volume, float gain) override
    {
        // Volume, gain and play are posted under one hold of the lock, so no other call on the
        // stream comes between them, and the play goes last so that the sound begins at the new
        // level. When a step fails, the steps before it stay in force.
        return onStream(handle, std::uint64_t{0}, [&](Stream& stream) -> std::uint64_t {
            if (!setVolumeOf(stream, ATTRIB_VOL, volume, std::nullopt) || !setGainOf(stream, gain)
                || !play(stream, false)) {
                return 0;
            }
            // Names this play. The numbers start at 1, so 0 is free to mean failure.
            return stream.playSeq;
        });
    }

    bool ChannelStop(Handle handle) override
    {
        return onStream(handle, false, [&](Stream& stream) {
            if (!stream.device->post({MixerCommand::Kind::Stop, stream.voice.get()})) {
                return fail(ERROR_UNKNOWN, false);
            }
            // Makes ChannelIsActive answer stopped at once, without waiting for the mixer to take
            // the command.
            stream.playing = false;
            return true;
        });
    }

    std::uint32_t ChannelIsActive(Handle handle) override
    {
        return onStream(handle, ACTIVE_STOPPED, [&](Stream& stream) {
            // The voice reports the number of the play that ended, not a plain flag. Example: play
            // 7 has ended and the stream is started again as play 8; endedSeq is still 7, so the
            // stream counts as active even before the mixer takes the new play, and a late report
            // of the old end cannot stop it.
            if (!stream.playing || stream.voice->endedSeq.load(std::memory_order_acquire) == stream.playSeq) {
                return ACTIVE_STOPPED;
            }
            return stream.voice->stalled.load(std::memory_order_relaxed) ? ACTIVE_STALLED : ACTIVE_PLAYING;
        });
    }

    std::int32_t ChannelGetData(Handle handle, void* buffer, std::uint32_t length) override
    {
        std::array<float, FftAnalyzer::kSize> samples;
        const bool read = onStream(handle, false, [&](Stream& stream) {
            // `length` is a request code here, not a size: this one transform is the only data on
            // offer.
            if (length != DATA_FFT1024) {
                return fail(ERROR_NOTAVAIL, false);
            }
            if (!buffer) {
                return fail(ERROR_PARAM, false);
            }
            // Copied under the lock, since the voice may be freed as soon as it is released; the
            // copy is what the transform works on.
            stream.voice->history.read(samples.data());
            return true;
        });
        if (!read) {
            // onStream has already set the error code, and -1 cannot be mistaken for a byte count.
            return -1;
        }
        // The transform needs nothing of the stream's: it runs outside the registry's lock, so no press waits on it.
        std::lock_guard lock(fftMutex_);
        fft_.analyze(samples.data(), static_cast<float*>(buffer));
        // The result is half as many values as samples went in: for a kSize of 1024 that is 512
        // floats, 2048 bytes.
        return static_cast<std::int32_t>(FftAnalyzer::kSize / 2 * sizeof(float));
    }

    bool ChannelAnalyzeLoudness(Handle handle) override
    {
        return onStream(handle, false, [&](Stream& stream) {
            if (!stream.file) {
                return fail(ERROR_NOTAVAIL, false);
            }
            // Asking again while the analysis runs, or after it has finished, starts nothing new
            // and still succeeds.
            if (stream.loudness.status == LOUDNESS_NONE) {
                stream.loudness.status = LOUDNESS_PENDING;
                // The status is set first and the lock is held, so a result that comes back at
                // once waits in loudnessMeasured and then finds the stream pending. Without bytes
                // in memory the analyzer has the path to go by.
                analyzer_->request(handle, stream.path, stream.bytes ? stream.bytes->share() : nullptr);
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
        loudnessNotification_.set(proc, user);
    }

    EngineStats Stats() override
    {
        lastError = OK;
        EngineStats stats;
        const auto lock = registry_.lock();
        for (const auto& device : devices_) {
            if (device) {
                stats.deviceUnderruns += device->underruns();
                stats.bufferUnderruns += device->mixer().bufferUnderruns();
            }
        }
        return stats;
    }

private:
    // A file stream made of its voice, under the handle reserved for it on `device`.
    Handle addFileStream(std::string path, std::unique_ptr<FileBytes> bytes, std::unique_ptr<FileVoice> voice,
                         Handle handle, Device& device)
    {
        const auto lock = registry_.lock();
        auto stream = std::make_unique<Stream>();
        stream->path = std::move(path);
        stream->bytes = std::move(bytes);
        // Points into the object that stream->voice owns after the move below, so it lives as long
        // as the voice. It stays null for callback streams, and the other calls tell the two kinds
        // apart by it.
        stream->file = voice.get();
        stream->rate = voice->info().rate;
        stream->channels = voice->info().channels;
        stream->voice = std::move(voice);
        return add(std::move(stream), handle, device);
    }

    // Keeps a handle taken while its stream is made without the lock.
    struct Creating
    {
        EngineImpl& engine;
        Handle handle;
        // Runs on every way out, exceptions included. On success it runs after addFileStream has
        // released the lock, so the lock is not taken twice, and the registry already has the
        // stream under this handle.
        ~Creating()
        {
            const auto lock = engine.registry_.lock();
            engine.registry_.unreserve(handle);
        }
    };

    // The client that keeps the outputs' list, started on first use; null where the outputs are not the server's.
    SinkMonitor* outputMonitor()
    {
        if (!serverOutputs(options_)) {
            return nullptr;
        }
        std::lock_guard lock(monitorMutex_);
        if (closing_) {
            return nullptr;
        }
        if (!monitor_) {
            monitor_ = std::make_unique<SinkMonitor>([this] { outputsNotification_(); });
        }
        // The pointer stays good after the lock is released, as the monitor is replaced by nobody
        // and goes away with the engine.
        return monitor_.get();
    }

    // Runs an engine call on the stream behind `handle` under the control lock; an unknown handle fails with
    // ERROR_HANDLE.
    template <typename R, typename F> R onStream(Handle handle, R failure, F&& body)
    {
        return guarded(failure, [&]() -> R {
            // Held for the whole body, so no other call can free the stream under it. Helpers used
            // inside a body, such as play and setGainOf, therefore take the Stream itself and do
            // not lock.
            const auto lock = registry_.lock();
            Stream* stream = find(handle);
            return stream ? body(*stream) : failure;
        });
    }

    // Call it with the registry's lock held, and use the result no longer than that. The error
    // code is touched only when the handle is unknown.
    Stream* find(Handle handle)
    {
        Stream* stream = registry_.find(handle);
        if (!stream) {
            lastError = ERROR_HANDLE;
        }
        return stream;
    }

    // Without the lock: opens, reads (a file small enough whole) and decodes the first second. `kept` gets the bytes
    // of a file held in memory.
    std::unique_ptr<FileVoice> openFileVoice(const std::string& path, Handle handle, std::unique_ptr<FileBytes>& kept,
                                             ErrorCode& error)
    {
        UniqueFd fd = openSoundFile(path, error);
        if (fd.get() < 0) {
            return nullptr;
        }
        // A negative limit selects the built-in one; 0 is passed on as a limit like any other.
        auto bytes = FileBytes::open(std::move(fd),
                                     options_.wholeFileLimit < 0 ? kWholeFileLimit : options_.wholeFileLimit, error);
        if (!bytes) {
            return nullptr;
        }
        // Shared before the decoder takes the bytes over.
        kept = bytes->share();
        auto decoder = openDecoder(std::move(bytes), error);
        if (!decoder) {
            return nullptr;
        }
        return FileVoice::create(handle, std::move(decoder), reader_, error);
    }

    Handle add(std::unique_ptr<Stream> stream, Handle handle, Device& device)
    {
        if (!registry_.add(std::move(stream), handle, device)) {
            return fail(ERROR_UNKNOWN, Handle{0});
        }
        return handle;
    }

    // Positions and lengths count 2 bytes for each sample, whatever format the file has: 2 for a
    // mono frame, 4 for a stereo one.
    static std::uint64_t frameBytes(const Stream& stream) { return 2 * static_cast<std::uint64_t>(stream.channels); }
    static std::uint64_t bytesOf(const Stream& stream, std::int64_t frames)
    {
        return static_cast<std::uint64_t>(frames) * frameBytes(stream);
    }

    // Without `slideMs` the volume is set directly; with it, even with 0 ms, a slide is posted.
    bool changeVolume(Handle handle, std::uint32_t attrib, float value, std::optional<std::uint32_t> slideMs)
    {
        return onStream(handle, false, [&](Stream& stream) { return setVolumeOf(stream, attrib, value, slideMs); });
    }

    // The steps of the calls on one stream, with the registry's lock held.
    bool setVolumeOf(Stream& stream, std::uint32_t attrib, float value, std::optional<std::uint32_t> slideMs)
    {
        if (attrib != ATTRIB_VOL) {
            return fail(ERROR_ILLTYPE, false);
        }
        // This has to come before the clamp: std::max(NaN, 0.0f) returns the NaN, which would go
        // on to the mixer.
        if (!std::isfinite(value)) {
            return fail(ERROR_PARAM, false);
        }
        MixerCommand command{slideMs ? MixerCommand::Kind::Slide : MixerCommand::Kind::SetVolume, stream.voice.get()};
        // A negative volume becomes silence, whereas setGainOf refuses a negative gain. There is
        // no upper limit.
        command.value = std::max(value, 0.0f);
        if (slideMs) {
            // Converted in floating point, as a millisecond need not be a whole number of frames.
            // At 48000 frames a second, 250 ms are 12000 frames.
            command.frames = static_cast<std::uint32_t>(std::llround(*slideMs * (kEngineRate / 1000.0)));
        }
        if (!stream.device->post(command)) {
            return fail(ERROR_UNKNOWN, false);
        }
        // A slide reaches its value later, so the volume reported must not jump to it now.
        if (!slideMs) {
            stream.voice->volumeNow.store(command.value, std::memory_order_relaxed);
        }
        return true;
    }

    bool setGainOf(Stream& stream, float value)
    {
        if (!std::isfinite(value) || value < 0.0f) {
            return fail(ERROR_PARAM, false);
        }
        MixerCommand command{MixerCommand::Kind::SetGain, stream.voice.get()};
        command.value = value;
        if (!stream.device->post(command)) {
            return fail(ERROR_UNKNOWN, false);
        }
        // Changed after the command was accepted, so that ChannelGetAttribute does not report a
        // gain the mixer was not sent.
        stream.gain = value;
        return true;
    }

    bool play(Stream& stream, bool restart)
    {
        // Both checks come before anything is posted, so a refused play leaves position and state
        // as they were.
        if (!stream.device->working()) {
            return fail(ERROR_DEVICE_LOST, false);
        }
        if (!stream.device->answering()) {
            return fail(ERROR_NOT_ANSWERING, false);
        }
        // A callback stream has no file to go back in, so `restart` does nothing for it.
        if (restart && stream.file && !stream.device->post({MixerCommand::Kind::Seek, stream.voice.get()})) {
            return fail(ERROR_UNKNOWN, false);
        }
        // A stream whose last play reached its end plays from its beginning: its position says so at once, not only
        // once its device takes the play (a stalled output takes it when it answers again).
        if (stream.file && stream.playing && stream.voice->endedSeq.load(std::memory_order_acquire) == stream.playSeq) {
            // Example: play 5 ran to its end, so endedSeq and playSeq are both 5 and the position
            // goes to 0. After ChannelStop `playing` is false, and the position is left alone.
            stream.voice->position.store(0, std::memory_order_relaxed);
        }
        MixerCommand command{MixerCommand::Kind::Play, stream.voice.get()};
        // One counter serves the streams of all devices, so a number belongs to a single play. A
        // play that cannot be posted leaves a gap in the numbers, and playSeq keeps its old value.
        command.seq = ++seq_;
        if (!stream.device->post(command)) {
            return fail(ERROR_UNKNOWN, false);
        }
        stream.playing = true;
        stream.playSeq = command.seq;
        return true;
    }

    // The analysis thread's result for stream `handle`; a stream freed meanwhile has nothing to be told.
    void loudnessMeasured(Handle handle, const Loudness& result)
    {
        {
            const auto lock = registry_.lock();
            Stream* stream = find(handle);
            // A result counts only for a stream that still waits for one. On an unknown handle
            // find sets the error code of the analysis thread, which the callers' threads do not
            // see.
            if (!stream || stream->loudness.status != LOUDNESS_PENDING) {
                return;
            }
            stream->loudness = result;
        }
        // Called after the result is stored and the lock released, so the receiver can call
        // ChannelGetLoudness from here and gets the same result.
        loudnessNotification_(handle, result);
    }

    const EngineOptions options_;
    // Declared before reader_ and so destroyed after it, though file voices use the reader: the
    // destructor clears the registry by hand to let the voices go first.
    StreamRegistry registry_;
    EventDispatcher dispatcher_{registry_};
    ReadAhead reader_{"klangor-reader"}; // for the streams whose files are held in memory
    std::array<std::unique_ptr<Device>, kDevices> devices_; // with the registry's lock
    std::array<std::string, kDevices> outputNames_; // SetDeviceOutput's choice, empty: the default; with the lock
    std::array<bool, kDevices> opening_{}; // Init is opening the device, outside the lock; with the lock
    // Not owned: points into devices_, and is null until Init has opened device 0 or 1. Read and
    // written with the registry's lock.
    Device* current_ = nullptr;
    // The number of the latest play, raised with the registry's lock held.
    std::uint64_t seq_ = 0;
    std::mutex fftMutex_;
    FftAnalyzer fft_; // with its lock

    // Declared before analyzer_, whose callback uses it.
    Notification<Handle, const Loudness&> loudnessNotification_;
    std::unique_ptr<LoudnessAnalyzer> analyzer_;

    std::mutex monitorMutex_;
    std::unique_ptr<SinkMonitor> monitor_;
    bool closing_ = false; // with monitorMutex_: the engine is going, no monitor is made any more
    // Destroyed before monitor_, whose callback uses it, if left to the order of the members; the
    // destructor therefore ends the monitor itself.
    Notification<> outputsNotification_;
};

} // namespace

std::unique_ptr<Engine> createEngine(const EngineOptions& options)
{
    // The engine keeps its own copy of the options. No device is open yet: that is left to Init.
    return std::make_unique<EngineImpl>(options);
}

} // namespace klangor::audio
