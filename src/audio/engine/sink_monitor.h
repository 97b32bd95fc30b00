// The sound server's outputs (sinks), kept current from the server's own events: a client of its own on a libpulse
// thread subscribes to changes of the sinks and of the server's default, and lists them again after each. While the
// server is away the list is empty and the client looks for it again every half second.
#pragma once

#include "audio/engine/engine.h"

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

namespace klangor::audio {

class SinkMonitor
{
public:
    // `changed` runs on the monitor's thread after every new list (and when the server goes away).
    explicit SinkMonitor(std::function<void()> changed);
    ~SinkMonitor();
    SinkMonitor(const SinkMonitor&) = delete;
    SinkMonitor& operator=(const SinkMonitor&) = delete;

    enum class Listing {
        Listed, // `out` is the server's list
        NoServer, // no server took the connection
        NotAnswering, // a server took it and has not answered yet (stalled, or still starting): a list follows
    };
    // The outputs as last listed. Waits up to `wait` for the first try to end, but only a moment for a server that
    // took the connection and does not answer; no list without a server.
    Listing outputs(std::vector<OutputInfo>& out, std::chrono::milliseconds wait);

private:
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace klangor::audio
