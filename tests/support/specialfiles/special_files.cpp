/*
 * Frees a reader stuck on a named pipe, binds a socket file and makes a folder read-only for the
 * life of an object. PipeWatchdog waits on a thread of its own; mutex_ guards stopped_ and fired_,
 * and wake_ lets the destructor cut the wait short before it joins. ReadOnlyFolder notes in how_
 * which way worked, so that its destructor undoes just that one.
 */
#include "support/specialfiles/special_files.h"

#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace klangor::test {

PipeWatchdog::PipeWatchdog(std::filesystem::path fifo, std::chrono::milliseconds limit)
    : fifo_(std::move(fifo))
    , thread_([this, limit] { watch(limit); })
{ }

PipeWatchdog::~PipeWatchdog()
{
    {
        // Set under the lock, so the wake-up cannot fall between the thread's check of stopped_
        // and its going to sleep.
        std::lock_guard lock(mutex_);
        stopped_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

bool PipeWatchdog::fired()
{
    std::lock_guard lock(mutex_);
    return fired_;
}

void PipeWatchdog::watch(std::chrono::milliseconds limit)
{
    std::unique_lock lock(mutex_);
    if (wake_.wait_for(lock, limit, [this] { return stopped_; })) {
        return;
    }
    fired_ = true;
    // A reader that got past open() only to block in read() needs a writer that comes and goes again after it:
    // so the writing end is opened again and again until the call is back.
    while (!stopped_) {
        // With O_NONBLOCK this open fails at once while the pipe has no reader, so the watchdog
        // does not get stuck itself.
        const int writer = ::open(fifo_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (writer >= 0) {
            ::close(writer);
        }
        wake_.wait_for(lock, std::chrono::milliseconds(10), [this] { return stopped_; });
    }
}

SocketFile::SocketFile(const std::filesystem::path& path)
    : fd_(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0))
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // A path as long as sun_path is refused too: the terminating null needs the last byte.
    if (fd_ < 0 || path.native().size() >= sizeof address.sun_path) {
        if (fd_ >= 0) {
            ::close(fd_);
        }
        throw std::runtime_error("cannot make a socket at " + path.string());
    }
    std::memcpy(address.sun_path, path.c_str(), path.native().size());
    if (::bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd_);
        throw std::runtime_error("cannot bind a socket to " + path.string());
    }
}

SocketFile::~SocketFile()
{
    ::close(fd_);
}

ReadOnlyFolder::ReadOnlyFolder(std::filesystem::path path)
    : path_(std::move(path))
{
    if (::mount(path_.c_str(), path_.c_str(), nullptr, MS_BIND, nullptr) == 0) {
        // The read-only flag has no effect while a bind mount is being made, so a second call
        // remounts it.
        if (::mount(nullptr, path_.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) == 0) {
            how_ = How::Mount;
        } else {
            ::umount2(path_.c_str(), MNT_DETACH);
        }
    } else if (::geteuid() != 0 && ::chmod(path_.c_str(), 0555) == 0) {
        how_ = How::Permissions;
    }
}

ReadOnlyFolder::~ReadOnlyFolder()
{
    if (how_ == How::Mount) {
        ::umount2(path_.c_str(), MNT_DETACH);
    } else if (how_ == How::Permissions) {
        ::chmod(path_.c_str(), 0755);
    }
}

} // namespace klangor::test
