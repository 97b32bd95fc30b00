/*
 * Decodes sound files through libsndfile, which gets the file's bytes from callbacks working on a
 * cursor over FileBytes. Opening builds the cursor, lets libsndfile parse the header, turns away
 * what this back end does not take, and only then moves bytes, cursor and handle into one decoder.
 * From there on the decoder keeps its own frame position, which bounds each read to the announced
 * length.
 */
#include "audio/engine/decoder.h"
#include "audio/engine/file_bytes.h"

#include <algorithm>
#include <cstdio>
#include <sndfile.h>

namespace klangor::audio {

namespace {

// libsndfile reads the file's bytes (in memory or on its medium) through these callbacks.
struct FileCursor
{
    // Not owned: the decoder's base class holds the bytes, and moving that unique_ptr leaves this
    // address valid.
    FileBytes* file;
    sf_count_t offset = 0;
};

sf_count_t cursorLength(void* user)
{
    return static_cast<FileCursor*>(user)->file->size();
}

sf_count_t cursorSeek(sf_count_t offset, int whence, void* user)
{
    auto* cursor = static_cast<FileCursor*>(user);
    // With a size of 1000, SEEK_END and offset -100 give 900. A target past the end is accepted; a
    // negative one leaves the cursor where it was.
    const sf_count_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? cursor->offset : cursorLength(user);
    if (base < 0 || base + offset < 0) {
        return -1;
    }
    cursor->offset = base + offset;
    return cursor->offset;
}

sf_count_t cursorRead(void* buffer, sf_count_t count, void* user)
{
    auto* cursor = static_cast<FileCursor*>(user);
    const ssize_t got = cursor->file->readAt(buffer, static_cast<std::size_t>(count), cursor->offset);
    // A failed read looks like the end of the file to libsndfile, and the cursor stays put.
    if (got <= 0) {
        return 0;
    }
    cursor->offset += got;
    return got;
}

sf_count_t cursorWrite(const void*, sf_count_t, void*)
{
    return 0;
}

sf_count_t cursorTell(void* user)
{
    return static_cast<FileCursor*>(user)->offset;
}

SF_VIRTUAL_IO cursorIo{&cursorLength, &cursorSeek, &cursorRead, &cursorWrite, &cursorTell};

class SndfileDecoder final : public Decoder
{
public:
    SndfileDecoder(std::unique_ptr<FileBytes> bytes, std::unique_ptr<FileCursor> cursor, SNDFILE* file,
                   const SF_INFO& sfInfo)
        : Decoder(std::move(bytes))
        , cursor_(std::move(cursor))
        , sndfile_(file)
    {
        info_.rate = sfInfo.samplerate;
        info_.channels = sfInfo.channels;
        info_.frames = sfInfo.frames;
    }
    // Runs before cursor_ and the base's bytes are destroyed, so the callbacks stay usable while
    // libsndfile closes.
    ~SndfileDecoder() override { sf_close(sndfile_); }

    std::size_t read(float* out, std::size_t frames) override
    {
        // Counted in frames, not samples: at position 900 of 1000, a request for 512 is cut to
        // 100, which fills 200 floats in stereo.
        const auto left = static_cast<std::size_t>(info_.frames - position_);
        const sf_count_t got = sf_readf_float(sndfile_, out, static_cast<sf_count_t>(std::min(frames, left)));
        if (got <= 0) {
            return 0;
        }
        position_ += got;
        return static_cast<std::size_t>(got);
    }

    bool seek(std::int64_t frame) override
    {
        file().clearFailure();
        if (sf_seek(sndfile_, frame, SEEK_SET) < 0) {
            return false;
        }
        // Set only once libsndfile has moved, since read() derives the frames left from it.
        position_ = frame;
        return true;
    }

private:
    std::unique_ptr<FileCursor> cursor_;
    SNDFILE* sndfile_;
    std::int64_t position_ = 0;
};

} // namespace

std::unique_ptr<Decoder> openSndfileDecoder(std::unique_ptr<FileBytes>& bytes, ErrorCode& error)
{
    auto cursor = std::make_unique<FileCursor>(FileCursor{bytes.get()});
    // libsndfile requires a zeroed format when it opens a file for reading.
    SF_INFO info{};
    SNDFILE* file = sf_open_virtual(&cursorIo, SFM_READ, &info, cursor.get());
    if (!file) {
        // The file itself was readable a moment ago, so a failure here is about its content.
        error = sf_error(nullptr) == SF_ERR_MALFORMED_FILE ? ERROR_CORRUPT : ERROR_FORMAT;
        return nullptr;
    }
    // A libsndfile that reads MPEG audio itself would accept these files too; they are refused
    // here because MP3 belongs to the libmpg123 back end.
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
    return std::make_unique<SndfileDecoder>(std::move(bytes), std::move(cursor), file, info);
}

} // namespace klangor::audio
