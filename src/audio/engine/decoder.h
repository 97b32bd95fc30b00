// Decoders turn an opened sound file into interleaved float frames at the file's own rate and channel count.
#pragma once

#include "klangor/audio/engine.h"

#include <cstdint>
#include <memory>
#include <string>

namespace klangor::audio {

struct DecoderInfo
{
    int rate = 0;
    int channels = 0;
    std::int64_t frames = 0; // exactly what read() yields from the start to the end
};

class Decoder
{
public:
    virtual ~Decoder() = default;

    const DecoderInfo& info() const { return info_; }
    // Reads up to `frames` frames into `out` (interleaved, info().channels per frame). Returns 0 at the end of the
    // audio and on a read or decoding error, so a damaged or truncated file simply ends early. Never reads past
    // info().frames.
    virtual std::size_t read(float* out, std::size_t frames) = 0;
    virtual bool seek(std::int64_t frame) = 0;

protected:
    DecoderInfo info_;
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
// something that is no sound file, ERROR_CORRUPT for a damaged one).
std::unique_ptr<Decoder> openDecoder(UniqueFd fd, ErrorCode& error);

// The two back ends; each returns nullptr with `error` set when the file is not theirs or is damaged.
std::unique_ptr<Decoder> openSndfileDecoder(UniqueFd& fd, ErrorCode& error);
std::unique_ptr<Decoder> openMpg123Decoder(UniqueFd& fd, ErrorCode& error);

} // namespace klangor::audio
