// Wakes one waiting thread. post() may be called from the real-time mixing thread: it neither locks nor allocates
// (a POSIX semaphore, posted only when no wake-up is pending yet, so a burst of posts costs one system call).
#pragma once

#include <atomic>
#include <cerrno>
#include <chrono>
#include <ctime>
#include <semaphore.h>

namespace klangor::audio {

class Wakeup
{
public:
    Wakeup() { ::sem_init(&sem_, 0, 0); }
    ~Wakeup() { ::sem_destroy(&sem_); }
    Wakeup(const Wakeup&) = delete;
    Wakeup& operator=(const Wakeup&) = delete;

    void post()
    {
        if (!pending_.exchange(true, std::memory_order_acq_rel)) {
            ::sem_post(&sem_);
        }
    }

    // One waiting thread: returns after a post() that came after the previous wait returned (or was already
    // pending). Whatever the waiter looks at after this returns includes everything done before that post().
    void wait()
    {
        while (::sem_wait(&sem_) != 0 && errno == EINTR) { }
        // A read-modify-write sees the latest post, so the waiter sees all work done before it.
        pending_.exchange(false, std::memory_order_acq_rel);
    }

    // As wait(), but returns false when `timeout` passes first.
    bool waitFor(std::chrono::nanoseconds timeout)
    {
        timespec deadline{};
        ::clock_gettime(CLOCK_MONOTONIC, &deadline);
        const auto ns = deadline.tv_nsec + timeout.count();
        deadline.tv_sec += static_cast<time_t>(ns / 1'000'000'000);
        deadline.tv_nsec = static_cast<long>(ns % 1'000'000'000);
        int result;
        while ((result = ::sem_clockwait(&sem_, CLOCK_MONOTONIC, &deadline)) != 0 && errno == EINTR) { }
        if (result != 0) {
            return false;
        }
        pending_.exchange(false, std::memory_order_acq_rel);
        return true;
    }

private:
    sem_t sem_{};
    std::atomic<bool> pending_{false};
};

} // namespace klangor::audio
