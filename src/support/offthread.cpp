/*
 * Runs each job on a detached thread and brings its result back through a hub shared with those
 * threads. start() counts a thread in; when its job is done, the thread either queues the result
 * to the owner or leaves it over, then counts itself out. waitUntil() sends the owner's queued
 * calls itself, so it belongs on the owner's thread.
 */
#include "support/offthread.h"

#include <QCoreApplication>
#include <condition_variable>
#include <mutex>
#include <sys/resource.h>
#include <system_error>
#include <thread>
#include <unistd.h>

// The threads hold it by shared_ptr too, so it outlives an OffThread destroyed while jobs still
// run.
struct OffThread::Hub
{
    std::mutex mutex;
    std::condition_variable finishedOne;
    QObject* owner = nullptr; // null once it has let go
    int running = 0;
    std::uint64_t finished = 0; // threads that have delivered their result
};

OffThread::OffThread(QObject& owner, int nice)
    : m_nice(nice)
    , m_hub(std::make_shared<Hub>())
{
    m_hub->owner = &owner;
}

OffThread::~OffThread()
{
    letGo(std::chrono::milliseconds(0));
}

bool OffThread::start(std::function<Delivery()> job)
{
    {
        // Counted before the thread exists, so letGo() cannot see zero while a job is about to
        // start; the catch below takes it back.
        std::lock_guard lock(m_hub->mutex);
        ++m_hub->running;
    }
    try {
        std::thread([hub = m_hub, nice = m_nice, job = std::move(job)] {
            if (nice != 0) {
                ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), nice);
            }
            const Delivery delivery = job();
            // One lock spans the owner test and the post, so letGo() cannot clear the owner
            // between them.
            std::lock_guard lock(hub->mutex);
            if (QObject* owner = hub->owner) {
                // A call queued for an owner that is destroyed before it runs is dropped with the owner's events.
                QMetaObject::invokeMethod(owner, delivery.handOver, Qt::QueuedConnection);
            } else {
                delivery.leftOver();
            }
            --hub->running;
            ++hub->finished;
            hub->finishedOne.notify_all();
        }).detach();
    } catch (const std::system_error&) {
        std::lock_guard lock(m_hub->mutex);
        --m_hub->running;
        return false;
    }
    return true;
}

bool OffThread::waitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout)
{
    const auto end = std::chrono::steady_clock::now() + timeout;
    QObject* owner = nullptr;
    while (true) {
        // Read first: a thread that finishes after this has its result handed over later, and wakes the wait.
        std::uint64_t finished = 0;
        {
            std::lock_guard lock(m_hub->mutex);
            finished = m_hub->finished;
            owner = m_hub->owner;
        }
        if (owner != nullptr) {
            QCoreApplication::sendPostedEvents(owner, QEvent::MetaCall);
        }
        if (done()) {
            return true;
        }
        std::unique_lock lock(m_hub->mutex);
        // A zero timeout still hands over what is queued and asks done() once before giving up
        // here.
        if (!m_hub->finishedOne.wait_until(lock, end, [&] { return m_hub->finished != finished; })) {
            return false;
        }
    }
}

void OffThread::letGo(std::chrono::milliseconds timeout)
{
    std::unique_lock lock(m_hub->mutex);
    m_hub->owner = nullptr;
    m_hub->finishedOne.wait_for(lock, timeout, [this] { return m_hub->running == 0; });
}
