// MIDI control of the real program: on a private JACK server (jackd's dummy backend) with a pad of our own, the pad is
// lit at start, a Note On sounds slot 1 at the sink, `klangor --stop-all` silences it from outside, and the pads go
// dark when the program ends, by its window or by the desktop's SIGTERM.
#include "e2e/desktop/desktop.h"
#include "midi/jacktestpad.h"

#include <csignal>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <thread>
#include <unistd.h>

using namespace e2e;
using namespace std::chrono_literals;

namespace {

namespace fs = std::filesystem;

using Message = std::vector<unsigned char>;

// Waits (bounded) until every message of `expected` reached the pad.
bool padReceives(TestPad& pad, std::vector<Message> expected, Millis timeout = 10s)
{
    const auto deadline = Clock::now() + timeout;
    while (!expected.empty() && Clock::now() < deadline) {
        for (const Message& got : pad.received()) {
            std::erase(expected, got);
        }
        std::this_thread::sleep_for(1ms);
    }
    return expected.empty();
}

TEST(MidiEndToEnd, APadPlaysSlot1LitWhileItPlaysAndTheCommandLineStopsIt)
{
    if (const auto missing = missingServers()) {
        if (std::getenv("KLANGOR_TEST_SERVERS_REQUIRED")) {
            FAIL() << *missing;
        }
        GTEST_SKIP() << *missing;
    }
    const std::string server = "klangor-e2e-" + std::to_string(getpid());
    setenv("JACK_DEFAULT_SERVER", server.c_str(), 1);
    Child jackd({"jackd", "--no-realtime", "-t", "10000", "-d", "dummy", "-r", "48000", "-p", "256"});
    Child wait({"jack_wait", "-w", "-t", "10"});
    const auto waited = wait.waitForExit(15s);
    ASSERT_TRUE(waited && WIFEXITED(*waited) && WEXITSTATUS(*waited) == 0) << "jackd did not start";

    // Settings of this test's own: the pad's mappings must not reach the other tests' program.
    const fs::path config = fs::temp_directory_path() / ("klangor-midi-e2e-" + std::to_string(getpid()));
    fs::create_directories(config / "klangor");
    std::ofstream(config / "klangor" / "klangor.conf")
        << "[midi]\nbackend=jack\ninput=e2epad\noutput=e2epad\nplay1=note:1:36\nstopall=note:1:47\n";
    const std::string savedConfig = std::getenv("XDG_CONFIG_HOME") ? std::getenv("XDG_CONFIG_HOME") : "";
    setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    // Its log and its slots' assignment too: no show kept by another test's run comes back in it.
    setenv("XDG_DATA_HOME", (config / "data").c_str(), 1);
    setenv("XDG_STATE_HOME", (config / "state").c_str(), 1);

    TestPad pad("e2epad");
    ASSERT_TRUE(pad.ok());
    Recorder recorder;
    Desktop desktop;
    Child app({klangorProgram()});
    const auto window = desktop.findWindow(app.pid(), "Klangor", 20s);
    ASSERT_TRUE(window) << "no main window appeared";
    // Lit at connect: slot 1 holds its default jingle, ready.
    EXPECT_TRUE(padReceives(pad, {{0x90, 36, 0}, {0x90, 47, 0}}));

    const auto pressed = recorder.size();
    pad.send({0x90, 36, 100});
    const auto onset = recorder.waitForSound(pressed, 0.01, 3s);
    EXPECT_TRUE(onset) << "the pad brought no sound";
    EXPECT_TRUE(padReceives(pad, {{0x90, 36, 127}}));

    Child stopAll({klangorProgram(), "--stop-all"});
    const auto stopped = stopAll.waitForExit(10s);
    ASSERT_TRUE(stopped && WIFEXITED(*stopped));
    EXPECT_EQ(WEXITSTATUS(*stopped), 0);
    EXPECT_TRUE(recorder.waitForSilence(recorder.sampleAt(Clock::now()), 44100 / 2, 1e-4, 3s))
        << "--stop-all did not silence the jingle";
    EXPECT_TRUE(padReceives(pad, {{0x90, 36, 0}}));

    desktop.requestClose(*window);
    const auto ended = app.waitForExit(10s);
    ASSERT_TRUE(ended && WIFEXITED(*ended));
    EXPECT_EQ(WEXITSTATUS(*ended), 0);
    // Dark at the end: every mapped pad.
    EXPECT_TRUE(padReceives(pad, {{0x90, 36, 0}, {0x90, 47, 0}}));

    // The desktop's end of the session (SIGTERM) while slot 1 plays is a normal end too: dark again.
    Child again({klangorProgram()});
    ASSERT_TRUE(desktop.findWindow(again.pid(), "Klangor", 20s)) << "no main window appeared";
    EXPECT_TRUE(padReceives(pad, {{0x90, 36, 0}, {0x90, 47, 0}}));
    pad.send({0x90, 36, 100});
    EXPECT_TRUE(padReceives(pad, {{0x90, 36, 127}}));
    ASSERT_EQ(::kill(again.pid(), SIGTERM), 0);
    const auto terminated = again.waitForExit(10s);
    ASSERT_TRUE(terminated && WIFEXITED(*terminated)) << "SIGTERM killed the program";
    EXPECT_EQ(WEXITSTATUS(*terminated), 0);
    EXPECT_TRUE(padReceives(pad, {{0x90, 36, 0}, {0x90, 47, 0}}));

    setenv("XDG_CONFIG_HOME", savedConfig.c_str(), 1);
    fs::remove_all(config);
}

} // namespace
