// The engine's events, told on a thread of its own (never the real-time one): end notifications of streams on
// devices that run on their own clock, streams the mixers let go of, and outputs that stop or start working. The
// thread sleeps until a mixer or device posts the events wake-up; only while a freed stream's removal waits for a
// device that takes no commands does it also look again now and then. Streams on a manual clock have their end
// notifications run by the clock's caller instead (runEnds).
#pragma once

#include "audio/engine/notification.h"
#include "audio/engine/stream_registry.h"
#include "audio/engine/wakeup.h"

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace klangor::audio {

class EventDispatcher
{
public:
    explicit EventDispatcher(StreamRegistry& registry);
    ~EventDispatcher();
    EventDispatcher(const EventDispatcher&) = delete;
    EventDispatcher& operator=(const EventDispatcher&) = delete;

    // Posted by mixers and devices.
    Wakeup& events() { return events_; }
    // Tells of device `index` from now on, whenever it starts or stops working; the first device on its own clock
    // starts the thread.
    void watch(int index, Device& device);
    // Ends the thread: no notification starts after this returns.
    void stop();

    // Registers the one device notification. Returns once a notification that is running has ended.
    void setDeviceNotify(DeviceProc proc, void* user);
    // Runs the end notifications due on the devices that are `manual` (or not), on the calling thread, without the
    // registry's lock.
    void runEnds(bool manual);

    // With the registry's lock held in `lock`: waits until no notification of stream `handle` runs on another
    // thread. From inside a notification of that stream there is nothing to wait for.
    void waitForSyncs(std::unique_lock<std::mutex>& lock, Handle handle);
    // With the registry's lock held in `lock`: waits up to `timeout` until `done`, looking again whenever the thread
    // has seen what the mixers let go of.
    template <typename Done>
    void waitForMixers(std::unique_lock<std::mutex>& lock, std::chrono::milliseconds timeout, Done&& done)
    {
        mixerLetGo_.wait_for(lock, timeout, done);
    }

private:
    void loop();
    void runSyncs(Handle channel, std::uint32_t data);

    StreamRegistry& registry_;
    Wakeup events_;
    std::array<std::atomic<Device*>, 3> devices_{}; // by device number
    std::array<bool, 3> lastWorking_{}; // the thread's: what it last told of each device

    // End notifications being run, and on which thread; with the registry's lock.
    struct RunningSyncs
    {
        Handle channel;
        std::thread::id thread;
        bool operator==(const RunningSyncs&) const = default;
    };
    std::vector<RunningSyncs> syncsRunning_;
    std::condition_variable syncEnded_;
    std::condition_variable mixerLetGo_; // with the registry's lock: the thread has seen the mixers' latest events

    Notification<int, bool> deviceNotification_;

    std::atomic<bool> quit_{false};
    std::thread thread_;
};

} // namespace klangor::audio
