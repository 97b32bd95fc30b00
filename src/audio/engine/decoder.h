// Decoders turn an opened sound file into interleaved float frames at the file's own rate and channel count.
#pragma once

#include "audio/engine/engine.h"

#include <cstdint>
#include <memory>
#include <string>

namespace klangor::audio {

class FileBytes;

struct DecoderInfo
{
    int rate = 0;
    int channels = 0;
    std::int64_t frames = 0; // exactly what read() yields from the start to the end
};

class Decoder
{
public:
    explicit Decoder(std::unique_ptr<FileBytes> file);
    virtual ~Decoder();

    const DecoderInfo& info() const { return info_; }
    // Reads up to `frames` frames into `out` (interleaved, info().channels per frame). Returns 0 at the end of the
    // audio and on a read or decoding error, so a damaged or truncated file simply ends early. Never reads past
    // info().frames.
    virtual std::size_t read(float* out, std::size_t frames) = 0;
    // Also forgets a read error of the medium.
    virtual bool seek(std::int64_t frame) = 0;
    // The medium failed a read since the last seek: an early end of read() is a read error, not the file's end.
    bool readFailed() const;
    // The whole file is in memory: reading never waits on a medium.
    bool inMemory() const;

protected:
    FileBytes& file() { return *file_; }
    DecoderInfo info_;

private:
    std::unique_ptr<FileBytes> file_;
};

// A file descriptor that closes itself.
class UniqueFd
{
public:
    explicit UniqueFd(int fd = -1)
        : fd_(fd)
    { }
    UniqueFd(UniqueFd&& other) noexcept
        : fd_(other.release())
    { }
    UniqueFd& operator=(UniqueFd&& other) noexcept;
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd();

    int get() const { return fd_; }
    int release()
    {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }

private:
    int fd_;
};

// Opens `path` (UTF-8) for reading if it names a non-empty regular file; else sets `error` (ERROR_FILEOPEN,
// ERROR_NOTFILE, ERROR_EMPTY) and returns an invalid fd.
UniqueFd openSoundFile(const std::string& path, ErrorCode& error);

// Chooses the decoder by the file's content, not its name: MP3 through libmpg123, everything libsndfile reads
// (WAV, FLAC, Ogg, AIFF, ...) through libsndfile. On failure returns nullptr and sets `error` (ERROR_FORMAT for
// something that is no sound file, ERROR_CORRUPT for a damaged one, ERROR_FILEOPEN when the medium fails).
std::unique_ptr<Decoder> openDecoder(std::unique_ptr<FileBytes> file, ErrorCode& error);

// The two back ends; each returns nullptr with `error` set when the file is not theirs or is damaged, and takes
// `file` only when it succeeds.
std::unique_ptr<Decoder> openSndfileDecoder(std::unique_ptr<FileBytes>& file, ErrorCode& error);
std::unique_ptr<Decoder> openMpg123Decoder(std::unique_ptr<FileBytes>& file, ErrorCode& error);

} // namespace klangor::audio
