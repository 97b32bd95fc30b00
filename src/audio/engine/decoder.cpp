#include "audio/engine/decoder.h"

#include "audio/engine/file_bytes.h"
#include "audio/engine/mpeg_frames.h"

#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace klangor::audio {

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept
{
    if (this != &other) {
        if (fd_ >= 0) {
            ::close(fd_);
        }
        fd_ = other.release();
    }
    return *this;
}

UniqueFd::~UniqueFd()
{
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

Decoder::Decoder(std::unique_ptr<FileBytes> file)
    : file_(std::move(file))
{ }

Decoder::~Decoder() = default;

bool Decoder::readFailed() const
{
    return file_->failed();
}

bool Decoder::inMemory() const
{
    return file_->inMemory();
}

UniqueFd openSoundFile(const std::string& path, ErrorCode& error)
{
    struct stat st
    {
    };
    if (path.empty() || ::stat(path.c_str(), &st) != 0) {
        error = ERROR_FILEOPEN;
        return UniqueFd{};
    }
    if (!S_ISREG(st.st_mode)) {
        error = ERROR_NOTFILE;
        return UniqueFd{};
    }
    // O_NONBLOCK: should the path be swapped for a FIFO after the check, open() must not hang.
    UniqueFd fd{::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)};
    if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0) {
        error = ERROR_FILEOPEN;
        return UniqueFd{};
    }
    if (!S_ISREG(st.st_mode)) {
        error = ERROR_NOTFILE;
        return UniqueFd{};
    }
    if (st.st_size == 0) {
        error = ERROR_EMPTY;
        return UniqueFd{};
    }
    ::fcntl(fd.get(), F_SETFL, ::fcntl(fd.get(), F_GETFL) & ~O_NONBLOCK);
    return fd;
}

std::unique_ptr<Decoder> openDecoder(std::unique_ptr<FileBytes> file, ErrorCode& error)
{
    std::uint8_t head[12]{};
    const ssize_t got = file->readAt(head, sizeof head, 0);
    if (got < 0) {
        error = ERROR_FILEOPEN;
        return nullptr;
    }
    const bool id3 = got >= 3 && std::memcmp(head, "ID3", 3) == 0;
    if (id3 && !leadingId3v2End(*file)) {
        error = ERROR_FORMAT; // a crafted chain of tags, not a damaged sound file
        return nullptr;
    }
    const bool looksLikeMp3 = id3 || (got >= 4 && parseMpegHeader(head));
    // libsndfile would read MP3 too, but with a guessed length; it gets everything else, and libmpg123 what it
    // does not find damaged.
    std::unique_ptr<Decoder> decoder;
    if (!looksLikeMp3) {
        decoder = openSndfileDecoder(file, error);
    }
    if (!decoder && (looksLikeMp3 || error != ERROR_CORRUPT)) {
        decoder = openMpg123Decoder(file, error);
    }
    if (decoder) {
        return decoder;
    }
    if (file->failed()) {
        error = ERROR_FILEOPEN; // the medium, not the content
        return nullptr;
    }
    // A file that starts as a WAV or an MP3 but cannot be read as one is damaged, not of an unknown format.
    const bool looksLikeWav = got >= 12 && std::memcmp(head, "RIFF", 4) == 0 && std::memcmp(head + 8, "WAVE", 4) == 0;
    if (error == ERROR_FORMAT && (looksLikeWav || looksLikeMp3)) {
        error = ERROR_CORRUPT;
    }
    return nullptr;
}

} // namespace klangor::audio
