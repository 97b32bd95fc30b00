// A reader thread: it decodes ahead for its file streams into each stream's bounded ring. It sleeps until there is
// work: the mixer wakes it when it has taken a block from a ring or a stream was moved, the control thread when a
// stream arrives. The engine has one for all streams whose files are held in memory (their reads never wait on a
// medium), and each stream that reads from its medium as it plays has one of its own, so that a read that hangs
// starves only that stream. Nothing here runs on the real-time thread except wake().
#pragma once

#include "audio/engine/wakeup.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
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
};

class ReadAhead
{
public:
    // `name`: the thread's name (at most 15 characters).
    explicit ReadAhead(const char* name);
    // Never waits for a fill that is under way (it may hang on a medium): the thread then ends by itself once the
    // fill returns, and takes what it still holds with it.
    ~ReadAhead();
    ReadAhead(const ReadAhead&) = delete;
    ReadAhead& operator=(const ReadAhead&) = delete;

    // Control thread. The reader keeps a client alive while it fills it, so remove() never waits.
    void add(std::shared_ptr<ReadAheadClient> client);
    void remove(const ReadAheadClient& client);

    // Any thread, the real-time one too.
    void wake() { state_->wakeup.post(); }

    // For a clock that is not real time: blocks until `ready()` holds after the reader has filled something, or
    // `timeout` has passed. Returns ready().
    template <typename Ready> bool waitUntil(Ready ready, std::chrono::milliseconds timeout)
    {
        State& s = *state_;
        std::unique_lock lock(s.publishedMutex);
        s.waiters.fetch_add(1);
        wake();
        const bool result = s.published.wait_for(lock, timeout, ready);
        s.waiters.fetch_sub(1);
        return result;
    }

private:
    // Shared with the thread, which may outlive the ReadAhead.
    struct State
    {
        std::mutex mutex; // clients, quit, filling
        std::vector<std::shared_ptr<ReadAheadClient>> clients;
        bool quit = false;
        bool filling = false;
        Wakeup wakeup;
        std::mutex publishedMutex;
        std::condition_variable published;
        std::atomic<int> waiters{0};
    };
    static void run(const std::shared_ptr<State>& state, const char* name);

    std::shared_ptr<State> state_;
    std::thread thread_;
};

} // namespace klangor::audio
