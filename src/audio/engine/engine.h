// The Klangor audio engine: devices, file streams, user streams, volume, end notifications and FFT data.
//
// The engine knows no window and depends on nothing of Klangor's. Calls come from one control thread (the UI
// thread); callbacks come from engine threads. Handles are 32-bit, 0 is none; a freed handle is not handed out
// again soon, so a call with a stale handle fails harmlessly with ErrorCode::Handle.
#pragma once

#include "version/version.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// The library exports only what this header declares.
#define KLANGOR_AUDIO_EXPORT __attribute__((visibility("default")))

namespace klangor::audio {

using Handle = std::uint32_t;

// End notification: runs on the engine's dispatcher thread (never the real-time thread), once each time a
// stream plays to its end. `channel` is the stream that ended, `user` is what was registered. `data` is 0, or
// ERROR_READ when the stream ended early because its file's medium failed a read (a pulled stick, a damaged
// disk); it plays from its beginning at the next start, as after any end; or ERROR_NOT_ANSWERING when a start was
// withdrawn: its sound server stalled before it took the start (it answered nothing for 250 ms), so it never sounded,
// and the stream stands where it stood. `play` is the number of the stream's last play that reached its end or was
// withdrawn (what ChannelStart returned for it): a notification that arrives after the stream was started again tells
// an end of an earlier play.
using SyncProc = void (*)(Handle sync, Handle channel, std::uint32_t data, std::uint64_t play, void* user);

// Output device notification: runs on the engine's dispatcher thread when `device` stops working (`working` false:
// the sound server went away, or the output chosen for the device vanished; plays on it fail with ERROR_DEVICE_LOST
// from then on) and when it works again (the engine reconnects by itself). Streams keep their state meanwhile; the
// program decides what to stop.
using DeviceProc = void (*)(int device, bool working, void* user);

// Output list notification: runs on the engine's output-list thread when the sound server's outputs change (one
// plugged in or pulled, a new default) or the server goes away or comes back. It may call GetOutputs.
using OutputsProc = void (*)(void* user);

// User stream callback: fills `buffer` with up to `length` bytes of 16-bit signed little-endian mono PCM at
// 44100 Hz and returns the number of bytes written (fewer: the rest of the block is silence; only whole samples
// count). Runs on the mixing thread (real time, or the caller of ManualClock::Advance()) and must not call into the
// engine. It must not lock, allocate, log or touch files.
using StreamProc = std::uint32_t (*)(Handle stream, void* buffer, std::uint32_t length, void* user);

// Loudness notification: runs on the engine's analysis thread when the loudness of file stream `channel` has been
// measured (or could not be); `loudness` is the result, as ChannelGetLoudness tells it from then on. It may name a
// stream freed since.
struct Loudness;
using LoudnessProc = void (*)(Handle channel, const Loudness& loudness, void* user);

// The interface level this engine offers, its major and minor version (0x0204 for 2.4): GetVersion() carries it in
// its high 16 bits.
inline constexpr std::uint32_t VERSION = (KLANGOR_AUDIO_VERSION_MAJOR << 8) | KLANGOR_AUDIO_VERSION_MINOR;

// Flags and modes.
inline constexpr std::uint32_t UNICODE_PATH = 0x80000000; // StreamCreateFile: `file` is UTF-16 (char16_t*)
inline constexpr std::uint32_t SYNC_END = 2;
inline constexpr std::uint32_t POS_BYTE = 0;
inline constexpr std::uint32_t ATTRIB_VOL = 2;
// A linear gain on top of ATTRIB_VOL, 1 by default (loudness matching). It never changes under a playing stream: a
// value set while the stream plays takes effect at its next start from rest. It cannot slide.
inline constexpr std::uint32_t ATTRIB_GAIN = 0x10000;
// ChannelGetData: 512 floats, the magnitudes of a Hann-windowed 1024-point FFT of the last 1024 frames played
// of that stream, mixed to mono. Scaled so that a full-scale sine in the middle of a bin gives 1.0. Bin k is at
// k * 44100 / 1024 Hz. The samples are taken before the stream's volume, so a fade does not shrink the bars.
inline constexpr std::uint32_t DATA_FFT1024 = 0x80000002;

// ChannelIsActive results.
inline constexpr std::uint32_t ACTIVE_STOPPED = 0;
inline constexpr std::uint32_t ACTIVE_PLAYING = 1;
inline constexpr std::uint32_t ACTIVE_STALLED = 2; // playing, but the reader has fallen behind
inline constexpr std::uint32_t ACTIVE_PAUSED = 3;

// Error codes, per calling thread: ErrorGetCode() gives the code of the thread's last engine call.
enum ErrorCode : int {
    OK = 0,
    ERROR_MEM = 1, // out of memory
    ERROR_FILEOPEN = 2, // the file does not exist or cannot be read
    ERROR_NOTFILE = 3, // the path names a directory or something else that is not a regular file
    ERROR_EMPTY = 4, // the file is empty
    ERROR_FORMAT = 5, // not a sound file in a format the engine reads
    ERROR_CORRUPT = 6, // a known format, but the file is damaged or truncated: no audio can be decoded
    ERROR_HANDLE = 7, // the handle is unknown or was freed
    ERROR_INIT = 8, // no device is open
    ERROR_DEVICE = 9, // invalid device number
    ERROR_ALREADY = 10, // the device is already open
    ERROR_DRIVER = 11, // the output device cannot be opened (no sound card, no sound server)
    ERROR_PARAM = 12, // an illegal parameter
    ERROR_ILLTYPE = 13, // the attribute, sync type or mode is not supported
    ERROR_NOTAVAIL = 14, // the requested data is not available
    ERROR_DEVICE_LOST = 15, // the output is gone for now (the sound server went away); it comes back by itself
    ERROR_READ = 16, // a playing stream's file could not be read any more (only in an end notification's `data`)
    ERROR_NOT_ANSWERING = 17, // the sound server took the connection but has not answered yet (stalled, starting), or
                              // the server of a working output stalls (it answered nothing for 250 ms)
    ERROR_UNKNOWN = -1, // any other failure
};

// Where a stream's loudness analysis stands.
enum LoudnessStatus : int {
    LOUDNESS_NONE = 0, // not asked for
    LOUDNESS_PENDING = 1, // queued or running
    LOUDNESS_MEASURED = 2, // integrated and truePeak hold the result
    LOUDNESS_SILENT = 3, // nothing above the gate (-70 LUFS): integrated is -infinity; truePeak as measured
    LOUDNESS_TOO_SHORT = 4, // shorter than one 400 ms gating block: no integrated loudness; truePeak as measured
    LOUDNESS_FAILED = 5, // the file could not be read or decoded: error tells why
};

// A file's loudness after ITU-R BS.1770-4 / EBU R128, measured as it plays: a mono file counts twice (it sounds
// on both speakers), so a mono and a stereo file of the same signal measure the same.
struct Loudness
{
    LoudnessStatus status = LOUDNESS_NONE;
    double integrated = 0.0; // LUFS
    double truePeak = 0.0; // dBTP, the highest of the channels (4x oversampled), -infinity for digital silence
    int error = OK; // LOUDNESS_FAILED: the ErrorCode of opening or decoding the file
    bool cached = false; // taken from the cache, not measured now
};

// One output of the sound server (a sink).
struct OutputInfo
{
    std::string name; // the server's name of it, as `pactl list short sinks` shows it
    std::string description; // as the desktop's sound settings show it
    bool isDefault = false; // the system's default output now
};

class ManualClock;

struct EngineOptions
{
    // Device 0 runs on this clock instead of a clock thread of its own (see manual_clock.h). For tests.
    std::shared_ptr<ManualClock> manualClock = {};
    // Devices 1 and 2 are no-output devices instead of the sound server's outputs. For tests.
    bool nullOutput = false;
    // Sees every block device 0 mixes (interleaved stereo float, `frames` frames) on the mixing thread: inside
    // ManualClock::Advance() with a manual clock. For tests.
    std::function<void(const float* stereo, std::uint32_t frames)> tap = {};
    // Folder of the loudness cache (created when missing): results are kept there by the file's path, size and
    // modification time, so a file measured once is not decoded again. Empty: no cache.
    std::string loudnessCacheDir = {};
    // Files up to this many bytes are read into memory whole when their stream is made, and closed; larger ones are
    // read from their medium as they play. Negative: the engine's own limit. For tests and benchmarks.
    std::int64_t wholeFileLimit = -1;
};

struct EngineStats
{
    std::uint64_t deviceUnderruns = 0; // underflow flags reported by the output device
    std::uint64_t bufferUnderruns = 0; // blocks in which a playing file stream's buffer ran dry
};

class KLANGOR_AUDIO_EXPORT Engine
{
public:
    virtual ~Engine() = default;

    virtual std::uint32_t GetVersion() = 0;
    // device 0: no output; device 1: the hall output, the system's default output unless SetDeviceOutput chose
    // another; device 2: the pre-listen output (headphones), a second client of the sound server with a mixer and a
    // real-time thread of its own, on the output SetDeviceOutput chose (else the default).
    // File and user streams are created on device 0 or 1, whichever was opened last; opening device 2 does not change
    // that, and streams reach it only through StreamCreateCopy (loads on other threads never race a device switch).
    // The devices always run at 44100 Hz, stereo float; `freq`, `flags`, `window` and `clsid` are not used.
    // -1 means device 1. Fails with ERROR_DRIVER when the system has no output, ERROR_ALREADY when open.
    // Opening waits for the sound server only while it answers: a server that took the connection but does not answer
    // yet (stalled, or still starting) gets the device all the same, which does not work until the server answers
    // (plays fail with ERROR_DEVICE_LOST, DeviceIsWorking is false) and then tells so by the device notification.
    // Opening holds up no other engine call, and it may run on any thread (not only the control thread), so that the
    // control thread need not wait for a server that is slow to answer.
    // Device 1 is a client of the sound server (PulseAudio or PipeWire) where one answers, else PortAudio (ALSA,
    // JACK); the environment variable KLANGOR_AUDIO_OUTPUT=pulse or =portaudio allows only that kind. Device 2
    // needs the sound server: ERROR_NOTAVAIL with KLANGOR_AUDIO_OUTPUT=portaudio.
    virtual bool Init(int device, std::uint32_t freq, std::uint32_t flags, void* window, const void* clsid) = 0;
    virtual int ErrorGetCode() = 0;
    // Whether open `device` plays now: false while its sound server has not answered yet, or it lost its output.
    // Fails (false) with ERROR_INIT when the device is not open.
    virtual bool DeviceIsWorking(int device) = 0;
    // Registers the one output device notification (nullptr: none). Returns once a notification that is running has
    // ended; the notification must not call it.
    virtual void SetDeviceNotify(DeviceProc proc, void* user) = 0;

    // The sound server's outputs in the server's order, into `outputs`. The list is kept current from the server's
    // events by a client of its own, started by the first call of this or SetOutputsNotify; that first call waits
    // (up to 3 s) until the client is connected or knows there is no server to connect to, never for a server that
    // took the connection and does not answer. Fails with ERROR_NOTAVAIL where outputs are not chosen through a sound
    // server (KLANGOR_AUDIO_OUTPUT=portaudio, EngineOptions::nullOutput), ERROR_DRIVER while no server answers,
    // ERROR_NOT_ANSWERING while one took the connection and has not answered yet: the output list notification
    // follows its answer.
    virtual bool GetOutputs(std::vector<OutputInfo>* outputs) = 0;
    // Registers the one output list notification (nullptr: none). Returns once a notification that is running has
    // ended; the notification must not call it.
    virtual void SetOutputsNotify(OutputsProc proc, void* user) = 0;
    // The output device 1 or 2 plays on: `name` is an output's name (OutputInfo::name), nullptr or "" the system's
    // default output, followed when the default changes. Before Init, Init opens the device there; on an open
    // device the sound moves there at once, with a gap of a few milliseconds. A named output is held on to: when it
    // vanishes, the device counts as lost (the device notification, plays fail with ERROR_DEVICE_LOST) instead of
    // the server moving its sound elsewhere, and it works again by itself once the output is back. Fails with
    // ERROR_DEVICE for another device, ERROR_NOTAVAIL where the device is no client of the sound server.
    virtual bool SetDeviceOutput(int device, const char* name) = 0;

    // `file` is a NUL-terminated char16_t* when `flags` has UNICODE_PATH, else UTF-8 char*. `mem` streams are not
    // supported. offset and length must be 0 (the whole file). A file of up to 32 MiB is read into memory whole and
    // closed before this returns; a larger one stays open and is read as it plays, each on a reader thread of its
    // own. This call reads from the medium and may take as long as the medium does: it may run on any thread (not
    // only the control thread), and other engine calls meanwhile do not wait for it.
    virtual Handle StreamCreateFile(bool mem, const void* file, std::uint64_t offset, std::uint64_t length,
                                    std::uint32_t flags)
        = 0;
    // A second stream of file stream `stream`'s file on `device` (0, 1 or 2), at its beginning, with its own
    // position, volume (1), gain (1), end notifications and loudness (none). It decodes the bytes the first stream
    // holds in memory, so it never touches the medium and is ready at once. Fails with ERROR_NOTAVAIL for a user
    // stream and for a file read from its medium as it plays, ERROR_INIT when `device` is not open.
    virtual Handle StreamCreateCopy(Handle stream, int device) = 0;
    // A user stream: 44100 Hz, mono, 16-bit signed (flags 0). Plays until freed.
    virtual Handle StreamCreate(std::uint32_t freq, std::uint32_t chans, std::uint32_t flags, StreamProc proc,
                                void* user)
        = 0;
    virtual bool StreamFree(Handle stream) = 0;

    virtual Handle ChannelSetSync(Handle stream, std::uint32_t type, std::uint64_t param, SyncProc proc, void* user)
        = 0;
    // Length in bytes of 16-bit PCM at the file's own rate and channel count.
    virtual std::uint64_t ChannelGetLength(Handle stream, std::uint32_t mode) = 0;
    virtual double ChannelBytes2Seconds(Handle stream, std::uint64_t bytes) = 0;
    virtual std::uint64_t ChannelGetPosition(Handle stream, std::uint32_t mode) = 0;
    virtual bool ChannelSetPosition(Handle stream, std::uint64_t pos, std::uint32_t mode) = 0;

    // Takes effect at the next mixed block and ends a running slide.
    virtual bool ChannelSetAttribute(Handle stream, std::uint32_t attrib, float value) = 0;
    virtual bool ChannelGetAttribute(Handle stream, std::uint32_t attrib, float* value) = 0;
    // Slides linearly from the present value to `value` within `ms` milliseconds, in the background.
    virtual bool ChannelSlideAttribute(Handle stream, std::uint32_t attrib, float value, std::uint32_t ms) = 0;

    // restart false: from the current position; a stream that has played to its end plays from its beginning.
    // Fails with ERROR_DEVICE_LOST while the stream's device has lost its output, and with ERROR_NOT_ANSWERING while
    // its sound server stalls (it answered nothing, neither a question nor by taking data, for 250 ms): such a start
    // would sound only once the server goes on, however late. A start posted before the stall showed is withdrawn
    // once it shows, and its end notification tells so (ERROR_NOT_ANSWERING). Streams already playing stay where the
    // output stopped taking them and go on from there when the server answers again; so do the starts of a server
    // that answers but takes no data yet (a new stream's sink, which starts in its own time).
    virtual bool ChannelPlay(Handle stream, bool restart) = 0;
    // A start in one call: sets ATTRIB_VOL to `volume` (ending a slide) and ATTRIB_GAIN to `gain`, then plays as
    // ChannelPlay(stream, false) does. Returns the number of this play, which its end notification carries; 0 when
    // it failed (the volume and gain may be set all the same).
    virtual std::uint64_t ChannelStart(Handle stream, float volume, float gain) = 0;
    virtual bool ChannelStop(Handle stream) = 0;
    virtual std::uint32_t ChannelIsActive(Handle stream) = 0;
    // With DATA_FFT1024: writes 512 floats to `buffer` and returns the bytes written (2048), or -1 on failure.
    virtual std::int32_t ChannelGetData(Handle stream, void* buffer, std::uint32_t length) = 0;

    virtual EngineStats Stats() = 0;

    // Loudness analysis of file streams. The analysis decodes the whole file with a decoder
    // of its own on the engine's analysis thread, which runs at the lowest priority (SCHED_IDLE) one file at a time;
    // the stream itself is untouched and plays meanwhile as always. Freeing the stream ends its analysis.
    // Queues the analysis of a file stream, unless it is queued, running or done. Fails with ERROR_NOTAVAIL for a
    // user stream.
    virtual bool ChannelAnalyzeLoudness(Handle stream) = 0;
    virtual bool ChannelGetLoudness(Handle stream, Loudness* loudness) = 0;
    // Registers the one loudness notification (nullptr: none). Returns once a notification that is running has
    // ended; the notification must not call it.
    virtual void SetLoudnessNotify(LoudnessProc proc, void* user) = 0;
};

KLANGOR_AUDIO_EXPORT std::unique_ptr<Engine> createEngine(const EngineOptions& options = {});

} // namespace klangor::audio
