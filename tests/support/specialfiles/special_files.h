// Files that are not regular files, for tests of calls that must refuse them at once, and a folder made read-only.
#pragma once

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

namespace klangor::test {

// While it exists, watches over a call that must not wait on the named pipe `fifo`. Should the call not be back
// within `limit`, the watchdog keeps opening and closing the pipe's writing end, which frees a reader stuck in
// open() or read() on it: the test then fails (fired()) instead of hanging.
class PipeWatchdog
{
public:
    PipeWatchdog(std::filesystem::path fifo, std::chrono::milliseconds limit);
    ~PipeWatchdog();
    PipeWatchdog(const PipeWatchdog&) = delete;
    PipeWatchdog& operator=(const PipeWatchdog&) = delete;

    bool fired();

private:
    void watch(std::chrono::milliseconds limit);

    std::filesystem::path fifo_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopped_ = false;
    bool fired_ = false;
    std::thread thread_; // last: starts once everything it uses exists
};

// A Unix domain socket bound to `path` while it exists (open() on it fails; stat() shows a socket).
class SocketFile
{
public:
    explicit SocketFile(const std::filesystem::path& path); // throws std::runtime_error when it cannot be made
    ~SocketFile();
    SocketFile(const SocketFile&) = delete;
    SocketFile& operator=(const SocketFile&) = delete;

private:
    int fd_;
};

// While it exists, the folder `path` cannot be written, as on a medium mounted read-only: a read-only bind mount of
// the folder over itself (permissions do not stop root), or, for a user who cannot mount, its permissions. Neither
// taking: available() is false.
class ReadOnlyFolder
{
public:
    explicit ReadOnlyFolder(std::filesystem::path path);
    ~ReadOnlyFolder();
    ReadOnlyFolder(const ReadOnlyFolder&) = delete;
    ReadOnlyFolder& operator=(const ReadOnlyFolder&) = delete;

    bool available() const { return how_ != How::None; }

private:
    enum class How { None, Mount, Permissions };
    std::filesystem::path path_;
    How how_ = How::None;
};

} // namespace klangor::test
