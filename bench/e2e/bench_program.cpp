#include "bench_program.h"

#include <cstdio>
#include <unistd.h>

namespace e2e {

namespace {

constexpr Point slot1PlayInWindow = centre(20, 125, 55, 55);

} // namespace

std::string slot1Jingle()
{
    const std::string program = klangorProgram();
    return program.substr(0, program.rfind('/') + 1) + "Reiten - Star Wars (Einmarsch).mp3";
}

bool waitForQuiet(Recorder& recorder, Millis timeout)
{
    return recorder.waitForSilence(recorder.size(), 44100 / 5, 1e-5, timeout).has_value();
}

std::optional<BenchProgram::Missing> BenchProgram::missing()
{
    if (const auto servers = missingServers()) {
        return Missing{"skipped: " + *servers, 77};
    }
    if (access(klangorProgram().c_str(), X_OK) != 0 || access(slot1Jingle().c_str(), R_OK) != 0) {
        return Missing{klangorProgram() + " or " + slot1Jingle() + " is missing: build klangor first", 1};
    }
    return std::nullopt;
}

BenchProgram::BenchProgram(Desktop& desktop, Recorder& recorder, const std::vector<std::string>& arguments)
    : m_desktop(desktop)
    , m_app([&] {
        std::vector<std::string> argv{klangorProgram()};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        return argv;
    }())
{
    const auto window = desktop.findWindow(m_app.pid(), "Klangor", Millis(20000));
    if (!window) {
        std::printf("no main window appeared\n");
        return;
    }
    const Rect area = desktop.clientArea(*window);
    // Panel2 is black once the window is drawn.
    if (!desktop.waitForColours({{{area.x + 624, area.y + 50}, {0, 0, 0}}}, Millis(10000)) || !waitForQuiet(recorder)) {
        std::printf("the main window was never drawn, or the sink is not silent\n");
        return;
    }
    m_window = window;
    m_slot1Play = {area.x + slot1PlayInWindow.x, area.y + slot1PlayInWindow.y};
}

BenchProgram::~BenchProgram()
{
    if (m_window) {
        m_desktop.requestClose(*m_window);
        m_app.waitForExit(Millis(5000));
    }
}

} // namespace e2e
