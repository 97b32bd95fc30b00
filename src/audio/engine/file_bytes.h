// A sound file's bytes as the decoders read them. A file up to a limit is read whole into memory (as it is on disk,
// compressed) and closed at once: it then plays without touching its medium again, so a hung or pulled stick or a
// sleeping share cannot stop it, and the stick can be unmounted. A larger file stays open and is read as it plays.
// Used by one thread at a time.
#pragma once

#include "audio/engine/decoder.h"

#include <cstdint>
#include <memory>
#include <sys/types.h>
#include <vector>

namespace klangor::audio {

// Files up to this size are held in memory whole (see the README for the measurement behind it).
inline constexpr std::int64_t kWholeFileLimit = 32 * 1024 * 1024;

class FileBytes
{
public:
    // Takes the open file `fd`. Reads it whole when it is no larger than `wholeLimit`, else keeps it open. On
    // failure returns nullptr with `error` set (ERROR_FILEOPEN: the file cannot be read; ERROR_EMPTY).
    static std::unique_ptr<FileBytes> open(UniqueFd fd, std::int64_t wholeLimit, ErrorCode& error);
    // The same bytes held in memory once more, for a second reader; nullptr for a file read from its medium.
    std::unique_ptr<FileBytes> share() const;

    std::int64_t size() const { return size_; }
    // The file's modification time as it was opened, in nanoseconds since the epoch: with its path and size, what
    // identifies the bytes held.
    std::int64_t modifiedNs() const { return modifiedNs_; }
    bool inMemory() const { return fd_.get() < 0; }

    // As pread(): up to `bytes` bytes from `offset`, fewer only at the end of the file, or -1 when the medium fails.
    ssize_t readAt(void* out, std::size_t bytes, std::int64_t offset);
    // A read has failed since the last clearFailure(): the medium gave an error (not merely the end of the file).
    bool failed() const { return failed_; }
    void clearFailure() { failed_ = false; }

private:
    UniqueFd fd_;
    std::shared_ptr<const std::vector<std::uint8_t>> bytes_; // never changed once read: readers share it
    std::int64_t size_ = 0;
    std::int64_t modifiedNs_ = 0;
    bool failed_ = false;
};

} // namespace klangor::audio
