#include "decoder.h"

#include "mpeg_frames.h"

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

std::unique_ptr<Decoder> openDecoder(UniqueFd fd, ErrorCode& error)
{
    std::uint8_t head[12]{};
    const ssize_t got = ::pread(fd.get(), head, sizeof head, 0);
    if (got < 0) {
        error = ERROR_FILEOPEN;
        return nullptr;
    }
    const bool id3 = got >= 3 && std::memcmp(head, "ID3", 3) == 0;
    struct stat st
    {
    };
    if (id3 && (::fstat(fd.get(), &st) != 0 || !leadingId3v2End(fd.get(), st.st_size))) {
        error = ERROR_FORMAT; // a crafted chain of tags, not a damaged sound file
        return nullptr;
    }
    const bool looksLikeMp3 = id3 || (got >= 4 && parseMpegHeader(head));
    // libsndfile would read MP3 too, but with a guessed length; it gets everything else.
    if (!looksLikeMp3) {
        if (auto decoder = openSndfileDecoder(fd, error)) {
            return decoder;
        }
        if (error == ERROR_CORRUPT) {
            return nullptr;
        }
    }
    if (auto decoder = openMpg123Decoder(fd, error)) {
        return decoder;
    }
    // A file that starts as a WAV or an MP3 but cannot be read as one is damaged, not of an unknown format.
    const bool looksLikeWav = got >= 12 && std::memcmp(head, "RIFF", 4) == 0 && std::memcmp(head + 8, "WAVE", 4) == 0;
    if (error == ERROR_FORMAT && (looksLikeWav || looksLikeMp3)) {
        error = ERROR_CORRUPT;
    }
    return nullptr;
}

} // namespace klangor::audio
