// The engine's streams by handle, and their lifetime: a handle is taken while its stream is being made, a freed
// stream is held until its mixer has let go of its voice.
#pragma once

#include "audio/engine/device.h"
#include "audio/engine/file_bytes.h"
#include "audio/engine/file_voice.h"

#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace klangor::audio {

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

// Every method but lock() is to be called with the lock it gives held.
class StreamRegistry
{
public:
    // A stream's end notifications not yet run: how many ends, as Voice::endNotices counts them.
    struct EndsDue
    {
        Handle handle;
        std::uint64_t ends;
        auto operator<=>(const EndsDue&) const = default;
    };

    ~StreamRegistry();

    // The engine's control lock: streams, handles, devices being opened.
    [[nodiscard]] std::unique_lock<std::mutex> lock() { return std::unique_lock(mutex_); }

    // The stream behind `handle`, or null.
    Stream* find(Handle handle);
    // Takes a handle for a stream about to be made on `device`; it counts as one of the device's streams until
    // add() or unreserve().
    Handle reserve(Device& device);
    void unreserve(Handle handle);
    // A handle for a stream made at once.
    Handle next();
    // Hands `stream` to its device's mixer and keeps it under `handle`. False when the device takes no commands.
    bool add(std::unique_ptr<Stream> stream, Handle handle, Device& device);
    // Whether `device` can take one more stream.
    bool roomOn(const Device& device) const;
    // Takes stream `handle` out of the table and asks its mixer to let go of it; it is freed once the mixer has.
    // False when there is no such stream.
    bool free(Handle handle);
    // Whether the mixer has let go of freed stream `handle`.
    bool letGo(Handle handle) const;
    // Posts the Remove commands that found their device taking no commands (one try each: a device that still takes
    // none must not hold up the call), and frees what the mixers have let go of. Returns whether some Remove is
    // still to be posted.
    bool reclaim();
    // Drops every stream at once: for the engine's end, when nothing mixes any more.
    void clear();
    // Takes the ends the mixers counted on the streams of the devices that run on a manual clock (`manual`), or of
    // the others, in the order of their handles.
    std::vector<EndsDue> takeEnds(bool manual);

private:
    std::mutex mutex_;
    std::unordered_map<Handle, std::unique_ptr<Stream>> streams_;
    std::vector<std::pair<Handle, const Device*>> creating_; // handles of StreamCreateFile calls under way
    std::vector<std::unique_ptr<Stream>> detaching_;
    Handle lastHandle_ = 0;
};

} // namespace klangor::audio
