#include "audio/engine/realtime.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <sched.h>
#include <string>
#include <sys/resource.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

namespace klangor::audio {

namespace {

// Above the desktop's normal threads, at or below what rtkit hands out by default (20) and below the sound
// server's own data thread on a PipeWire desktop.
constexpr int kPriority = 10;

bool setRoundRobin(int priority)
{
    sched_param param{};
    param.sched_priority = priority;
    // Reset on fork: a child the program starts must not inherit real-time scheduling.
    return ::sched_setscheduler(0, SCHED_RR | SCHED_RESET_ON_FORK, &param) == 0;
}

// rtkit grants real-time scheduling only to processes that limit their CPU time at real-time priority.
std::string viaRtkit(int priority)
{
    sd_bus* bus = nullptr;
    if (const int r = ::sd_bus_open_system(&bus); r < 0) {
        return std::string("no system bus: ") + std::strerror(-r);
    }
    constexpr const char* service = "org.freedesktop.RealtimeKit1";
    constexpr const char* path = "/org/freedesktop/RealtimeKit1";
    sd_bus_error error = SD_BUS_ERROR_NULL;
    std::int64_t rtTimeMax = 0;
    std::int32_t maxPriority = 0;
    std::string failure;
    if (::sd_bus_get_property_trivial(bus, service, path, service, "RTTimeUSecMax", &error, 'x', &rtTimeMax) < 0
        || ::sd_bus_get_property_trivial(bus, service, path, service, "MaxRealtimePriority", &error, 'i', &maxPriority)
            < 0) {
        failure = std::string("rtkit: ") + (error.message ? error.message : "no answer");
    } else {
        rlimit limit{};
        ::getrlimit(RLIMIT_RTTIME, &limit);
        const auto allowed = static_cast<rlim_t>(rtTimeMax);
        if (limit.rlim_max == RLIM_INFINITY || limit.rlim_max > allowed) {
            limit.rlim_cur = limit.rlim_max = allowed;
            ::setrlimit(RLIMIT_RTTIME, &limit);
        }
        const auto granted = static_cast<std::uint32_t>(std::min(priority, static_cast<int>(maxPriority)));
        if (::sd_bus_call_method(bus, service, path, service, "MakeThreadRealtime", &error, nullptr, "tu",
                                 static_cast<std::uint64_t>(::gettid()), granted)
            < 0) {
            failure = std::string("rtkit: ") + (error.message ? error.message : "refused");
        }
    }
    ::sd_bus_error_free(&error);
    ::sd_bus_unref(bus);
    return failure;
}

} // namespace

bool makeThreadRealtime()
{
    if (setRoundRobin(kPriority)) {
        return true;
    }
    rlimit limit{};
    if (::getrlimit(RLIMIT_RTPRIO, &limit) == 0 && limit.rlim_cur > 0
        && setRoundRobin(std::min(kPriority, static_cast<int>(limit.rlim_cur)))) {
        return true;
    }
    const std::string failure = viaRtkit(kPriority);
    if (failure.empty()) {
        return true;
    }
    static std::atomic<bool> said{false};
    if (!said.exchange(true)) {
        std::fprintf(stderr,
                     "klangor: the audio output runs at normal priority, real-time scheduling was refused (%s)\n",
                     failure.c_str());
    }
    return false;
}

} // namespace klangor::audio
