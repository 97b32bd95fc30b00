#include "read_ahead.h"

#include <algorithm>
#include <pthread.h>

namespace klangor::audio {

namespace {

// Blocks one client gets before the reader turns to the next, so that a stream just made or moved does not hold up
// the others while its ring fills.
constexpr int kBlocksPerTurn = 4;

} // namespace

ReadAhead::ReadAhead()
    : thread_([this] { run(); })
{ }

ReadAhead::~ReadAhead()
{
    quit_.store(true);
    wakeup_.post();
    thread_.join();
}

void ReadAhead::add(ReadAheadClient& client)
{
    {
        std::lock_guard lock(mutex_);
        clients_.push_back(&client);
    }
    wake();
}

void ReadAhead::remove(ReadAheadClient& client)
{
    {
        std::lock_guard lock(mutex_);
        std::erase(clients_, &client);
    }
    // The reader takes a client's lock only while the client is listed, so after this it never comes back to it.
    std::lock_guard waitForTheReader(client.filling_);
}

void ReadAhead::run()
{
    pthread_setname_np(pthread_self(), "klangor-reader");
    while (!quit_.load()) {
        // Round after round over the clients until none has more to do; a client removed meanwhile is skipped.
        bool more = true;
        while (more && !quit_.load()) {
            more = false;
            for (std::size_t i = 0;; ++i) {
                ReadAheadClient* client = nullptr;
                std::unique_lock<std::mutex> filling;
                {
                    std::lock_guard lock(mutex_);
                    if (i >= clients_.size()) {
                        break;
                    }
                    client = clients_[i];
                    filling = std::unique_lock(client->filling_);
                }
                more = client->fill(kBlocksPerTurn) || more;
            }
            if (waiters_.load() > 0) {
                std::lock_guard lock(publishedMutex_);
                published_.notify_all();
            }
        }
        wakeup_.wait();
    }
}

} // namespace klangor::audio
