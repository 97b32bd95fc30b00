// The one reader thread of an engine: it decodes ahead for every file stream into the stream's bounded ring. It
// sleeps until there is work: the mixer wakes it when it has taken a block from a ring or a stream was moved, the
// control thread when a stream arrives. Nothing here runs on the real-time thread except wake().
#pragma once

#include "wakeup.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace klangor::audio {

class ReadAheadClient
{
public:
    virtual ~ReadAheadClient() = default;
    // Reader thread: decodes at most `blocks` blocks into the ring. True when there is more to do right away.
    virtual bool fill(int blocks) = 0;

private:
    friend class ReadAhead;
    std::mutex filling_; // held by the reader while it fills this client
};

class ReadAhead
{
public:
    ReadAhead();
    ~ReadAhead();
    ReadAhead(const ReadAhead&) = delete;
    ReadAhead& operator=(const ReadAhead&) = delete;

    // Control thread. remove() returns once the reader no longer touches `client`.
    void add(ReadAheadClient& client);
    void remove(ReadAheadClient& client);

    // Any thread, the real-time one too.
    void wake() { wakeup_.post(); }

    // For a clock that is not real time: blocks until `ready()` holds after the reader has filled something, or
    // `timeout` has passed. Returns ready().
    template <typename Ready> bool waitUntil(Ready ready, std::chrono::milliseconds timeout)
    {
        std::unique_lock lock(publishedMutex_);
        waiters_.fetch_add(1);
        wake();
        const bool result = published_.wait_for(lock, timeout, ready);
        waiters_.fetch_sub(1);
        return result;
    }

private:
    void run();

    std::mutex mutex_; // clients_
    std::vector<ReadAheadClient*> clients_;
    Wakeup wakeup_;
    std::atomic<bool> quit_{false};
    std::mutex publishedMutex_;
    std::condition_variable published_;
    std::atomic<int> waiters_{0};
    std::thread thread_;
};

} // namespace klangor::audio
