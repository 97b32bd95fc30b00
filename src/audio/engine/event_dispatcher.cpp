/*
 * Delivers stream-end and device-state callbacks outside the registry's lock. A posted wake-up
 * takes the thread through one round: reclaim what the mixers released, run the ends due, then
 * compare each watched device with the state last told. The registry's lock also guards the list
 * of running callbacks, which is how a caller can wait for those of one stream to finish. Devices
 * on a manual clock do not start the thread and are passed over by it.
 */
#include "audio/engine/event_dispatcher.h"

#include <algorithm>
#include <pthread.h>

namespace klangor::audio {

namespace {

// While a freed stream's removal waits for a device that takes no commands, the thread tries again this often.
constexpr auto kRemoveRetry = std::chrono::milliseconds(20);

} // namespace

EventDispatcher::EventDispatcher(StreamRegistry& registry)
    : registry_(registry)
{ }

EventDispatcher::~EventDispatcher()
{
    stop();
}

void EventDispatcher::watch(int index, Device& device)
{
    // An index outside the three slots makes at() throw. The state is stored before the pointer
    // because the thread reads it as soon as it sees the device.
    const auto i = static_cast<std::size_t>(index);
    // A device still connecting (a sound server slow to answer) is told of once it works; one that works already
    // needs no word.
    lastWorking_.at(i) = device.working();
    devices_.at(i).store(&device);
    if (!device.manual() && !thread_.joinable()) {
        thread_ = std::thread([this] { loop(); });
    }
}

void EventDispatcher::stop()
{
    if (thread_.joinable()) {
        // Set before the post, so the thread finds it when it wakes.
        quit_.store(true);
        events_.post();
        thread_.join();
    }
    // Cleared only after the join, since the thread may still be using a pointer it has loaded.
    for (auto& device : devices_) {
        device.store(nullptr);
    }
}

void EventDispatcher::setDeviceNotify(DeviceProc proc, void* user)
{
    deviceNotification_.set(proc, user);
}

void EventDispatcher::runEnds(bool manual)
{
    std::vector<StreamRegistry::EndsDue> due;
    {
        const auto lock = registry_.lock();
        due = registry_.takeEnds(manual);
    }
    for (const auto& [handle, ends] : due) {
        // The low 32 bits count all ends; the two 16-bit fields above say how many of those failed
        // or were withdrawn, so together they must not exceed the count. With 3 ends, 1 failed and
        // 1 withdrawn, the data is 0, then ERROR_READ, then ERROR_NOT_ANSWERING.
        const std::uint64_t count = ends & 0xFFFF'FFFF;
        const std::uint64_t failed = (ends >> 32) & 0xFFFF;
        const std::uint64_t withdrawn = ends >> 48;
        // An early end for a failed read, and then a start that was withdrawn, is the latest news of that stream: they
        // are told last.
        for (std::uint64_t i = 0; i < count; ++i) {
            const std::uint32_t data = i >= count - withdrawn ? ERROR_NOT_ANSWERING
                : i >= count - withdrawn - failed             ? ERROR_READ
                                                              : 0;
            runSyncs(handle, data);
        }
    }
}

void EventDispatcher::runSyncs(Handle channel, std::uint32_t data)
{
    // Copied under the lock, so a callback may change the stream's own list, or call something
    // that takes the lock, while this loop runs.
    std::vector<Sync> syncs;
    std::uint64_t play = 0;
    const RunningSyncs running{channel, std::this_thread::get_id()};
    {
        const auto lock = registry_.lock();
        const Stream* stream = registry_.find(channel);
        if (!stream) {
            return; // freed since it ended
        }
        syncs = stream->syncs;
        play = stream->voice->endedSeq.load(std::memory_order_acquire);
        // Entered under the same lock as the lookup, so waitForSyncs cannot miss a run that has
        // already found its stream.
        syncsRunning_.push_back(running);
    }
    for (const Sync& sync : syncs) {
        sync.proc(sync.handle, channel, data, play, sync.user);
    }
    {
        const auto lock = registry_.lock();
        syncsRunning_.erase(std::find(syncsRunning_.begin(), syncsRunning_.end(), running));
    }
    syncEnded_.notify_all();
}

void EventDispatcher::waitForSyncs(std::unique_lock<std::mutex>& lock, Handle handle)
{
    // The lock is released while waiting, so anything looked up in the registry before must be
    // looked up again.
    syncEnded_.wait(lock, [&] {
        return std::none_of(syncsRunning_.begin(), syncsRunning_.end(), [&](const RunningSyncs& running) {
            return running.channel == handle && running.thread != std::this_thread::get_id();
        });
    });
}

void EventDispatcher::loop()
{
    pthread_setname_np(pthread_self(), "klangor-events");
    bool removesPending = false;
    while (true) {
        if (removesPending) {
            events_.waitFor(kRemoveRetry);
        } else {
            events_.wait();
        }
        if (quit_.load()) {
            return;
        }
        {
            const auto lock = registry_.lock();
            removesPending = registry_.reclaim();
        }
        mixerLetGo_.notify_all();
        runEnds(false);
        for (std::size_t i = 0; i < devices_.size(); ++i) {
            Device* device = devices_[i].load();
            if (!device || device->manual()) {
                continue;
            }
            // Read once, so that the comparison, the stored state and the callback agree. A change
            // that reverts before the thread looks is not told.
            const bool working = device->working();
            if (working != lastWorking_[i]) {
                lastWorking_[i] = working;
                deviceNotification_(static_cast<int>(i), working);
            }
        }
    }
}

} // namespace klangor::audio
