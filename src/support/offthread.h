// Work that may wait on a medium (opening a jingle, reading a playlist, a show or the as-run log, writing to a stick)
// runs on short-lived threads of its own, and its results come back to an owner on the owner's thread by queued
// calls: the owner's thread (the window's) never waits on a medium. An owner that goes never waits for a thread that
// hangs either: a result that comes after it is given to the work's `leftOver` instead, on the work's thread.
#pragma once

#include <QObject>
#include <chrono>
#include <functional>
#include <memory>

class OffThread
{
public:
    // `nice`: how much less of the processor the threads get than the owner's thread (nice levels).
    OffThread(QObject& owner, int nice);
    ~OffThread();
    OffThread(const OffThread&) = delete;
    OffThread& operator=(const OffThread&) = delete;

    // Runs `work` on a thread of its own; `handOver` gets its result on the owner's thread, or `leftOver` (if any)
    // on the work's thread once the owner has let go. False without a thread to be had (the system is out of them):
    // nothing ran.
    template <typename Result>
    bool run(std::function<Result()> work, std::function<void(const Result&)> handOver,
             std::function<void(const Result&)> leftOver = {})
    {
        return start([work = std::move(work), handOver = std::move(handOver), leftOver = std::move(leftOver)] {
            const auto result = std::make_shared<const Result>(work());
            return Delivery{[handOver, result] { handOver(*result); },
                            [leftOver, result] {
                                if (leftOver) {
                                    leftOver(*result);
                                }
                            }};
        });
    }
    // Waits up to `timeout` until `done()` holds, handing over the results that come meanwhile; whether it holds.
    // For tests and benchmarks, and for an end that must see its work through.
    bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout);
    // From now on results are left over; waits up to `timeout` for the threads under way to end first.
    void letGo(std::chrono::milliseconds timeout);

private:
    struct Delivery
    {
        std::function<void()> handOver;
        std::function<void()> leftOver;
    };
    struct Hub;

    bool start(std::function<Delivery()> job);

    int m_nice;
    std::shared_ptr<Hub> m_hub;
};
