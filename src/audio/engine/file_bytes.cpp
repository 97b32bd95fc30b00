/*
 * Gives positioned reads over a file, either from a shared memory copy or from the open
 * descriptor. Opening decides which by size, and from then on the presence of a descriptor tells
 * the two apart. Both ways answer reads past the end with 0, and only an error from the descriptor
 * marks the medium as failed.
 */
#include "audio/engine/file_bytes.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace klangor::audio {

std::unique_ptr<FileBytes> FileBytes::open(UniqueFd fd, std::int64_t wholeLimit, ErrorCode& error)
{
    struct stat st
    {
    };
    if (::fstat(fd.get(), &st) != 0) {
        error = ERROR_FILEOPEN;
        return nullptr;
    }
    auto file = std::make_unique<FileBytes>();
    file->size_ = st.st_size;
    file->modifiedNs_ = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    // A file of exactly the limit is still read whole.
    if (st.st_size > wholeLimit) {
        file->fd_ = std::move(fd);
        return file;
    }
    auto bytes = std::make_shared<std::vector<std::uint8_t>>(static_cast<std::size_t>(st.st_size));
    std::size_t done = 0;
    // In large reads: a slow medium costs per request.
    constexpr std::size_t kRead = 1 << 20;
    // pread may return less than asked, so reading goes on from what has arrived. A file of 2.5
    // MiB takes at least three reads.
    while (done < bytes->size()) {
        const ssize_t n
            = ::pread(fd.get(), bytes->data() + done, std::min(kRead, bytes->size() - done), static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            error = ERROR_FILEOPEN;
            return nullptr;
        }
        if (n == 0) {
            break; // cut short since it was opened
        }
        done += static_cast<std::size_t>(n);
    }
    if (done == 0) {
        error = ERROR_EMPTY;
        return nullptr;
    }
    // Size and buffer follow what was really read, since readAt uses the size as its bound for
    // copying.
    bytes->resize(done);
    bytes->shrink_to_fit();
    file->bytes_ = std::move(bytes);
    file->size_ = static_cast<std::int64_t>(done);
    return file;
}

std::unique_ptr<FileBytes> FileBytes::share() const
{
    if (!inMemory()) {
        return nullptr;
    }
    auto file = std::make_unique<FileBytes>();
    file->bytes_ = bytes_;
    file->size_ = size_;
    file->modifiedNs_ = modifiedNs_;
    return file;
}

ssize_t FileBytes::readAt(void* out, std::size_t bytes, std::int64_t offset)
{
    // A bad offset is the caller's error, so it does not count as a failure of the medium.
    if (offset < 0) {
        errno = EINVAL;
        return -1;
    }
    if (inMemory()) {
        if (offset >= size_) {
            return 0;
        }
        // With 1000 bytes held, asking for 256 at offset 900 copies 100.
        const auto n
            = static_cast<std::size_t>(std::min<std::int64_t>(static_cast<std::int64_t>(bytes), size_ - offset));
        std::memcpy(out, bytes_->data() + offset, n);
        return static_cast<ssize_t>(n);
    }
    ssize_t n;
    while ((n = ::pread(fd_.get(), out, bytes, static_cast<off_t>(offset))) < 0 && errno == EINTR) { }
    // Stays set through later good reads until clearFailure.
    if (n < 0) {
        failed_ = true;
    }
    return n;
}

} // namespace klangor::audio
