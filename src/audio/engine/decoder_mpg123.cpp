#include "decoder.h"
#include "mpeg_frames.h"

#include <mpg123.h>
#include <mutex>
#include <sys/stat.h>

namespace klangor::audio {

namespace {

class Mpg123Decoder final : public Decoder
{
public:
    Mpg123Decoder(UniqueFd fd, mpg123_handle* handle, const DecoderInfo& info)
        : fd_(std::move(fd))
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
        if (mpg123_seek(handle_, static_cast<off_t>(frame), SEEK_SET) < 0) {
            return false;
        }
        position_ = frame;
        return true;
    }

private:
    UniqueFd fd_;
    mpg123_handle* handle_;
    std::int64_t position_ = 0;
};

void initMpg123Once()
{
    static std::once_flag once;
    std::call_once(once, [] { mpg123_init(); });
}

} // namespace

std::unique_ptr<Decoder> openMpg123Decoder(UniqueFd& fd, ErrorCode& error)
{
    struct stat st
    {
    };
    if (::fstat(fd.get(), &st) != 0) {
        error = ERROR_FILEOPEN;
        return nullptr;
    }
    const auto probe = probeMp3(fd.get(), st.st_size);
    if (!probe) {
        error = ERROR_FORMAT;
        return nullptr;
    }
    initMpg123Once();
    error = ERROR_CORRUPT; // from here on it is MP3, so any failure means a damaged file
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
    mpg123_param(handle, MPG123_ADD_FLAGS, MPG123_GAPLESS | MPG123_QUIET | MPG123_FORCE_FLOAT, 0);
    mpg123_format_none(handle);
    const long* rates = nullptr;
    std::size_t rateCount = 0;
    mpg123_rates(&rates, &rateCount);
    for (std::size_t i = 0; i < rateCount; ++i) {
        mpg123_format(handle, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_FLOAT_32);
    }
    ::lseek(fd.get(), 0, SEEK_SET);
    long rate = 0;
    int channels = 0;
    int encoding = 0;
    if (mpg123_open_fd(handle, fd.get()) != MPG123_OK
        || mpg123_getformat(handle, &rate, &channels, &encoding) != MPG123_OK || rate != probe->header.rate) {
        return fail();
    }
    DecoderInfo info;
    info.rate = static_cast<int>(rate);
    info.channels = channels;
    // The length must be what decoding yields. A LAME/Xing Info frame gives it at once (with the encoder delay
    // and padding that gapless decoding removes); a file without one decodes to whole frames, which counting the
    // frame headers finds far faster than mpg123_scan, as long as they follow back to back up to the end. A file
    // cut short after its Info frame was written, or whose frames do not (a tag or a damaged frame in the middle,
    // over which mpg123 reads on), needs mpg123's own scan.
    const bool infoTrusted
        = probe->infoFrames && (!probe->infoBytes || st.st_size - probe->firstFrame >= *probe->infoBytes);
    const auto counted = probe->infoFrame ? std::nullopt : countMp3Frames(fd.get(), st.st_size, *probe);
    if (infoTrusted) {
        info.frames = mpg123_length(handle);
    } else if (counted) {
        info.frames = *counted * probe->header.samplesPerFrame;
    } else if (mpg123_scan(handle) == MPG123_OK) {
        info.frames = mpg123_length(handle);
    }
    if (info.frames <= 0) {
        return fail();
    }
    return std::make_unique<Mpg123Decoder>(std::move(fd), handle, info);
}

} // namespace klangor::audio
