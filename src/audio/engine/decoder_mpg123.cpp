#include "audio/engine/decoder.h"
#include "audio/engine/file_bytes.h"
#include "audio/engine/mpeg_frames.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <mpg123.h>
#include <mutex>
#include <vector>

namespace klangor::audio {

namespace {

// The stretches of good frames of a file as one stream for libmpg123, without what lies between them: it never
// sees the damage or tags it would otherwise resync over, which it does on the first few bytes that look like a
// frame header, and so decodes random bytes into noise and lengths that are off.
class StretchReader
{
public:
    StretchReader(FileBytes& file, std::vector<Mp3Stretch> stretches)
        : file_(file)
        , stretches_(std::move(stretches))
    {
        for (const Mp3Stretch& stretch : stretches_) {
            starts_.push_back(size_);
            size_ += stretch.bytes;
        }
    }

    static mpg123_ssize_t read(void* self, void* buffer, std::size_t bytes)
    {
        return static_cast<StretchReader*>(self)->read(static_cast<std::uint8_t*>(buffer), bytes);
    }

    static off_t seek(void* self, off_t offset, int whence)
    {
        auto& reader = *static_cast<StretchReader*>(self);
        const std::int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? reader.position_ : reader.size_;
        if ((whence != SEEK_SET && whence != SEEK_CUR && whence != SEEK_END) || base + offset < 0) {
            errno = EINVAL;
            return -1;
        }
        reader.position_ = base + offset;
        return static_cast<off_t>(reader.position_);
    }

private:
    mpg123_ssize_t read(std::uint8_t* out, std::size_t bytes)
    {
        std::size_t got = 0;
        while (got < bytes && position_ < size_) {
            const auto i = static_cast<std::size_t>(std::upper_bound(starts_.begin(), starts_.end(), position_)
                                                    - starts_.begin() - 1);
            const std::int64_t into = position_ - starts_[i];
            const auto n = static_cast<std::size_t>(
                std::min<std::int64_t>(static_cast<std::int64_t>(bytes - got), stretches_[i].bytes - into));
            const ssize_t done = file_.readAt(out + got, n, stretches_[i].offset + into);
            if (done < 0) {
                return got > 0 ? static_cast<mpg123_ssize_t>(got) : -1;
            }
            if (done == 0) {
                break; // the file was cut short under us
            }
            got += static_cast<std::size_t>(done);
            position_ += done;
        }
        return static_cast<mpg123_ssize_t>(got);
    }

    FileBytes& file_;
    std::vector<Mp3Stretch> stretches_;
    std::vector<std::int64_t> starts_; // where each stretch starts in the stream
    std::int64_t size_ = 0;
    std::int64_t position_ = 0;
};

class Mpg123Decoder final : public Decoder
{
public:
    Mpg123Decoder(std::unique_ptr<FileBytes> file, std::unique_ptr<StretchReader> reader, mpg123_handle* handle,
                  const DecoderInfo& info)
        : Decoder(std::move(file))
        , reader_(std::move(reader))
        , handle_(handle)
    {
        info_ = info;
    }
    ~Mpg123Decoder() override
    {
        mpg123_close(handle_);
        mpg123_delete(handle_);
    }

    std::size_t read(float* out, std::size_t frames) override
    {
        const auto wanted = std::min(frames, static_cast<std::size_t>(info_.frames - position_));
        const std::size_t frameBytes = sizeof(float) * static_cast<std::size_t>(info_.channels);
        std::size_t got = 0;
        while (got < wanted) {
            std::size_t done = 0;
            const int result = mpg123_read(
                handle_, reinterpret_cast<unsigned char*>(out + got * static_cast<std::size_t>(info_.channels)),
                (wanted - got) * frameBytes, &done);
            got += done / frameBytes;
            if (result == MPG123_NEW_FORMAT) {
                long rate = 0;
                int channels = 0;
                int encoding = 0;
                if (mpg123_getformat(handle_, &rate, &channels, &encoding) != MPG123_OK || rate != info_.rate
                    || channels != info_.channels) {
                    break; // a stream that changes its format mid-way ends there
                }
            } else if (result != MPG123_OK || done == 0) {
                break;
            }
        }
        position_ += static_cast<std::int64_t>(got);
        return got;
    }

    bool seek(std::int64_t frame) override
    {
        file().clearFailure();
        if (mpg123_seek(handle_, static_cast<off_t>(frame), SEEK_SET) < 0) {
            return false;
        }
        position_ = frame;
        return true;
    }

private:
    std::unique_ptr<StretchReader> reader_; // what handle_ reads through
    mpg123_handle* handle_;
    std::int64_t position_ = 0;
};

void initMpg123Once()
{
    static std::once_flag once;
    std::call_once(once, [] { mpg123_init(); });
}

} // namespace

std::unique_ptr<Decoder> openMpg123Decoder(std::unique_ptr<FileBytes>& file, ErrorCode& error)
{
    const auto probe = probeMp3(*file);
    if (!probe) {
        error = ERROR_FORMAT;
        return nullptr;
    }
    const Mp3FrameMap map = mapMp3Frames(*file, *probe);
    initMpg123Once();
    error = ERROR_CORRUPT; // from here on it is MP3, so any failure means a damaged file
    auto reader = std::make_unique<StretchReader>(*file, map.stretches);
    int result = MPG123_OK;
    mpg123_handle* handle = mpg123_new(nullptr, &result);
    if (!handle) {
        error = ERROR_MEM;
        return nullptr;
    }
    auto fail = [&]() -> std::unique_ptr<Decoder> {
        mpg123_close(handle);
        mpg123_delete(handle);
        return nullptr;
    };
    // The length must be what decoding yields. A LAME/Xing Info frame gives it at once, with the encoder delay
    // and padding that gapless decoding removes, but only while the file holds just the frames it counted. Any
    // other file is decoded frame by frame, the Info frame ignored (a frame of silence) and nothing trimmed, to
    // exactly its whole good frames as the map found them: counted far faster than mpg123_scan could (a scan of
    // a damaged 100-minute file would hold the window for most of a second).
    const bool infoHolds = map.whole && probe->infoFrame && probe->infoFrames == map.frames - 1;
    mpg123_param(handle, MPG123_ADD_FLAGS, MPG123_QUIET | MPG123_FORCE_FLOAT, 0);
    mpg123_param(handle, infoHolds ? MPG123_ADD_FLAGS : MPG123_REMOVE_FLAGS, MPG123_GAPLESS, 0);
    mpg123_param(handle, infoHolds ? MPG123_REMOVE_FLAGS : MPG123_ADD_FLAGS, MPG123_IGNORE_INFOFRAME, 0);
    mpg123_format_none(handle);
    const long* rates = nullptr;
    std::size_t rateCount = 0;
    mpg123_rates(&rates, &rateCount);
    for (std::size_t i = 0; i < rateCount; ++i) {
        mpg123_format(handle, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_FLOAT_32);
    }
    long rate = 0;
    int channels = 0;
    int encoding = 0;
    if (mpg123_replace_reader_handle(handle, &StretchReader::read, &StretchReader::seek, nullptr) != MPG123_OK
        || mpg123_open_handle(handle, reader.get()) != MPG123_OK
        || mpg123_getformat(handle, &rate, &channels, &encoding) != MPG123_OK || rate != probe->header.rate) {
        return fail();
    }
    DecoderInfo info;
    info.rate = static_cast<int>(rate);
    info.channels = channels;
    info.frames = infoHolds ? mpg123_length(handle) : map.frames * probe->header.samplesPerFrame;
    if (info.frames <= 0) {
        return fail();
    }
    return std::make_unique<Mpg123Decoder>(std::move(file), std::move(reader), handle, info);
}

} // namespace klangor::audio
