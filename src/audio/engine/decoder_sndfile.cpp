#include "decoder.h"

#include <sndfile.h>
#include <unistd.h>

namespace klangor::audio {

namespace {

class SndfileDecoder final : public Decoder
{
public:
    SndfileDecoder(UniqueFd fd, SNDFILE* file, const SF_INFO& sfInfo)
        : fd_(std::move(fd))
        , file_(file)
    {
        info_.rate = sfInfo.samplerate;
        info_.channels = sfInfo.channels;
        info_.frames = sfInfo.frames;
    }
    ~SndfileDecoder() override { sf_close(file_); }

    std::size_t read(float* out, std::size_t frames) override
    {
        const auto left = static_cast<std::size_t>(info_.frames - position_);
        const sf_count_t got = sf_readf_float(file_, out, static_cast<sf_count_t>(std::min(frames, left)));
        if (got <= 0) {
            return 0;
        }
        position_ += got;
        return static_cast<std::size_t>(got);
    }

    bool seek(std::int64_t frame) override
    {
        if (sf_seek(file_, frame, SEEK_SET) < 0) {
            return false;
        }
        position_ = frame;
        return true;
    }

private:
    UniqueFd fd_;
    SNDFILE* file_;
    std::int64_t position_ = 0;
};

} // namespace

std::unique_ptr<Decoder> openSndfileDecoder(UniqueFd& fd, ErrorCode& error)
{
    ::lseek(fd.get(), 0, SEEK_SET);
    SF_INFO info{};
    SNDFILE* file = sf_open_fd(fd.get(), SFM_READ, &info, SF_FALSE);
    if (!file) {
        const int code = sf_error(nullptr);
        error = code == SF_ERR_MALFORMED_FILE ? ERROR_CORRUPT : code == SF_ERR_SYSTEM ? ERROR_FILEOPEN : ERROR_FORMAT;
        return nullptr;
    }
    if ((info.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_MPEG) {
        sf_close(file);
        error = ERROR_FORMAT;
        return nullptr;
    }
    if (info.frames <= 0 || info.channels < 1 || info.samplerate < 1000 || info.samplerate > 384000) {
        sf_close(file);
        error = ERROR_CORRUPT;
        return nullptr;
    }
    return std::make_unique<SndfileDecoder>(std::move(fd), file, info);
}

} // namespace klangor::audio
