#include "audio/engine/read_ahead.h"

#include <algorithm>
#include <pthread.h>

namespace klangor::audio {

namespace {

// Blocks one client gets before the reader turns to the next, so that a stream just made or moved does not hold up
// the others while its ring fills.
constexpr int kBlocksPerTurn = 4;

} // namespace

ReadAhead::ReadAhead(const char* name)
    : state_(std::make_shared<State>())
    , thread_([state = state_, name] { run(state, name); })
{ }

ReadAhead::~ReadAhead()
{
    bool filling = false;
    {
        std::lock_guard lock(state_->mutex);
        state_->quit = true;
        filling = state_->filling;
    }
    state_->wakeup.post();
    // Between fills the thread looks at `quit` first, so it ends at once; in a fill it may be stuck on a medium.
    if (filling) {
        thread_.detach();
    } else {
        thread_.join();
    }
}

void ReadAhead::add(std::shared_ptr<ReadAheadClient> client)
{
    {
        std::lock_guard lock(state_->mutex);
        state_->clients.push_back(std::move(client));
    }
    wake();
}

void ReadAhead::remove(const ReadAheadClient& client)
{
    std::lock_guard lock(state_->mutex);
    std::erase_if(state_->clients, [&](const auto& listed) { return listed.get() == &client; });
}

void ReadAhead::run(const std::shared_ptr<State>& state, const char* name)
{
    pthread_setname_np(pthread_self(), name);
    State& s = *state;
    while (true) {
        // Round after round over the clients until none has more to do; a client removed meanwhile is skipped.
        bool more = true;
        while (more) {
            more = false;
            for (std::size_t i = 0;; ++i) {
                std::shared_ptr<ReadAheadClient> client;
                {
                    std::lock_guard lock(s.mutex);
                    if (s.quit) {
                        return;
                    }
                    if (i >= s.clients.size()) {
                        break;
                    }
                    client = s.clients[i];
                    s.filling = true;
                }
                more = client->fill(kBlocksPerTurn) || more;
                client.reset(); // a client removed meanwhile goes here, on this thread
                std::lock_guard lock(s.mutex);
                s.filling = false;
            }
            if (s.waiters.load() > 0) {
                std::lock_guard lock(s.publishedMutex);
                s.published.notify_all();
            }
        }
        s.wakeup.wait();
    }
}

} // namespace klangor::audio
