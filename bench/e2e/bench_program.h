// What the end-to-end benchmarks share: the real program started under the test servers, its main window up and
// drawn, the sink quiet, and slot 1 (its default jingle) ready to be pressed.
#pragma once

#include "desktop.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace e2e {

// Slot 1's default jingle beside the program.
std::string slot1Jingle();

// Waits (bounded) until the sink has been quiet for a fifth of a second.
bool waitForQuiet(Recorder& recorder, Millis timeout = Millis(3000));

class BenchProgram
{
public:
    // Why the benchmark cannot run here (and its exit status), or nothing when the servers, the program and its
    // default jingles are there.
    struct Missing
    {
        std::string why;
        int exitStatus;
    };
    static std::optional<Missing> missing();

    // Starts the program with `arguments`; ok() says whether it came up, else a message has been printed.
    BenchProgram(Desktop& desktop, Recorder& recorder, const std::vector<std::string>& arguments = {});
    // Closes the window as a window manager would and waits (bounded) for the end.
    ~BenchProgram();
    BenchProgram(const BenchProgram&) = delete;
    BenchProgram& operator=(const BenchProgram&) = delete;

    bool ok() const { return m_window.has_value(); }
    int pid() const { return m_app.pid(); }
    // Slot 1's play button (its stop button lies on the same place) in screen coordinates.
    Point slot1Play() const { return m_slot1Play; }

private:
    Desktop& m_desktop;
    Child m_app;
    std::optional<unsigned long> m_window;
    Point m_slot1Play;
};

} // namespace e2e
