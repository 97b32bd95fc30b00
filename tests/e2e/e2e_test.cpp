// The real program under Xvfb with a PulseAudio null sink: its window as drawn at start, a jingle started and
// stopped with the mouse and with keys, a double tap, a playlist named on the command line or handed over by a second
// start, a lock left by a killed program, the horn held down, heard at the sink's monitor, a sound server that goes
// away and comes back, the hall and the pre-listen on outputs of their own and a hall output pulled and plugged in
// again, two pages of jingles playing together; and its command line's usage and version.
#include "e2e/desktop/desktop.h"
#include "support/medium/fuse_medium.h"
#include "support/sounds/sound_files.h"
#include "support/soundserver/sound_server.h"
#include "support/specialfiles/special_files.h"

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <ebur128.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iostream>
#include <numeric>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace e2e;
using namespace std::chrono_literals;

namespace {

constexpr std::size_t rate = 44100;

const Rgb black{0, 0, 0};
const Rgb yellow{255, 255, 0};
const Rgb lime{0, 255, 0};
const Rgb moneyGreen{192, 220, 192};
const Rgb noteYellow{255, 255, 225}; // the main window's notes

// Main window.
constexpr Point slot1Play = centre(20, 125, 55, 55); // BitBtn1; its stop button BitBtn8 lies on the same place
constexpr Point settingsButton = centre(717, 302, 55, 55); // BitBtn22
constexpr Point bell = centre(482, 386, 287, 74); // BitBtn23
constexpr Point logo = centre(474, 272, 231, 100); // Image1, above where the bell would stand
// Settings window: controls inside a group box are placed relative to the box.
constexpr Point hornOn = centre(399 + 64, 261 + 224, 75, 55); // BitBtn17 in GroupBox3
constexpr Point backToMain = centre(400 + 289, 8 + 32, 55, 55); // BitBtn10 in GroupBox1
constexpr Point soundButton = centre(398 + 56, 166 + 20, 55, 55); // SoundButton in GroupBox4
// Sound window.
constexpr Point prelistenSlot1 = centre(8 + 8, 204 + 38, 96, 40); // PrelistenButton1, first of SlotGroup's rows
constexpr Point soundClose = centre(692, 22, 92, 80); // CloseButton

// Silence before a press, so that what follows is the press's doing.
void expectSilence(Recorder& recorder)
{
    const auto from = recorder.size();
    ASSERT_TRUE(recorder.waitForSize(from + rate / 5, 3s)) << "parec delivers nothing";
    EXPECT_LT(rms(recorder.samples(from, from + rate / 5)), 1e-4) << "the sink is not silent before the press";
}

class KlangorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (const auto missing = missingServers()) {
            // Where the test script started the servers, a missing one is a failure, not a reason to skip.
            if (std::getenv("KLANGOR_TEST_SERVERS_REQUIRED")) {
                FAIL() << *missing;
            }
            GTEST_SKIP() << *missing;
        }
        ASSERT_EQ(access(klangorProgram().c_str(), X_OK), 0) << klangorProgram() << " has not been built";
        // Every test starts as after a normal end: an assignment left by a test that killed the program would come
        // back in the next.
        std::filesystem::remove_all(xdg);
    }

    void TearDown() override
    {
        if (app && app->running() && window) {
            desktop.requestClose(*window);
            app->waitForExit(5s);
        }
        std::filesystem::remove_all(xdg);
    }

    // Starts the program with `arguments` and waits (bounded) until its main window is on screen and drawn.
    void start(const std::vector<std::string>& arguments = {})
    {
        std::vector<std::string> argv{klangorProgram()};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        app = std::make_unique<Child>(argv);
        ASSERT_GT(app->pid(), 0);
        window = desktop.findWindow(app->pid(), "Klangor", 20s);
        ASSERT_TRUE(window) << "no main window appeared";
        origin = desktop.clientArea(*window);
        // Panel2 black and Shape2 yellow.
        ASSERT_TRUE(desktop.waitForColours({{at(624, 50), black}, {at(624, 79), yellow}}, 10s))
            << "the main window was never drawn";
    }

    // A point of a window's client area in screen coordinates.
    Point at(Point p) const { return {origin.x + p.x, origin.y + p.y}; }
    Point at(int x, int y) const { return at(Point{x, y}); }
    void click(Point p) { desktop.click(at(p).x, at(p).y); }

    void closeAndExpectCleanEnd()
    {
        desktop.requestClose(*window);
        const auto status = app->waitForExit(10s);
        ASSERT_TRUE(status) << "the program did not end after its window was closed";
        ASSERT_TRUE(WIFEXITED(*status)) << "ended by signal " << WTERMSIG(*status);
        EXPECT_EQ(WEXITSTATUS(*status), 0);
    }

    // A playlist in the test's folder whose slot 1 holds a 20-second tone of `tone` Hz; its path.
    std::string writeToneList(const std::string& name, double tone)
    {
        const std::filesystem::path dir = xdg / "show";
        std::filesystem::create_directories(dir);
        klangor::audio::test::writeWav(dir / (name + ".wav"), klangor::audio::test::sine(20.0, 44100, 2, tone, 0.2),
                                       44100, 2);
        std::ofstream(dir / (name + ".lst")) << (dir / (name + ".wav")).string() << "\r\n";
        return (dir / (name + ".lst")).string();
    }

    // Key 1 pressed while the sink is silent: where its sound began, none when there was none within 3 s.
    std::optional<std::size_t> keyOneInSilence(Recorder& recorder)
    {
        // Keys go to the window under the pointer: put it over the logo, which does nothing.
        desktop.moveTo(at(logo).x, at(logo).y);
        expectSilence(recorder);
        const auto pressed = recorder.size();
        desktop.key("1");
        return recorder.waitForSound(pressed, 0.01, 3s);
    }

    // Escape twice, a person's beat apart: whatever played falls silent at once after the second.
    void expectTwoEscapesSilence(Recorder& recorder)
    {
        const auto stopped = recorder.sampleAt(Clock::now());
        desktop.key("Escape");
        std::this_thread::sleep_for(100ms); // a person's second press, not one the X server takes for a repeat
        desktop.key("Escape");
        const auto silent = recorder.waitForSilence(stopped, rate / 2, 1e-4, 3s);
        ASSERT_TRUE(silent) << "two escapes did not silence what played";
        EXPECT_LT(*silent - stopped, rate / 5)
            << "the sound went on " << (*silent - stopped) * 1000 / rate << " ms after the second escape";
    }

    // The program's as-run log and kept assignment in folders of the test's own, never the developer's.
    const std::filesystem::path xdg
        = std::filesystem::temp_directory_path() / ("klangor-e2e-xdg-" + std::to_string(getpid()));
    const klangor::test::ScopedEnv dataHome{"XDG_DATA_HOME", (xdg / "data").string()};
    const klangor::test::ScopedEnv stateHome{"XDG_STATE_HOME", (xdg / "state").string()};
    Desktop desktop;
    std::unique_ptr<Child> app;
    std::optional<unsigned long> window;
    Rect origin;
};

// The longest run of digital silence in samples, in milliseconds.
double longestSilenceMs(const std::vector<std::int16_t>& samples)
{
    std::size_t longest = 0;
    std::size_t run = 0;
    for (const std::int16_t s : samples) {
        run = std::abs(static_cast<int>(s)) > 2 ? 0 : run + 1;
        longest = std::max(longest, run);
    }
    return 1000.0 * static_cast<double>(longest) / rate;
}

TEST_F(KlangorTest, StartsWithItsDesignedLayoutAndEndsCleanlyWhenClosed)
{
    ASSERT_NO_FATAL_FAILURE(start());
    // No window manager runs under Xvfb: the client area is where the program put it, at the screen's origin.
    EXPECT_EQ(origin.x, 0);
    EXPECT_EQ(origin.y, 0);
    EXPECT_EQ(origin.w, 792);
    EXPECT_EQ(origin.h, 566);
    EXPECT_NE(desktop.title(*window).find("Klangor 2"), std::string::npos) << desktop.title(*window);

    const auto shot = desktop.screenshot();
    shot.savePpm("start-state.ppm");
    auto inWindow = [&](int x, int y, int w, int h) { return Rect{origin.x + x, origin.y + y, w, h}; };

    // Panel2 hides the spectrum until a jingle starts; Shape2 underlines it.
    EXPECT_EQ(shot.share(inWindow(480, 23, 289, 53), {black}), 1.0);
    EXPECT_EQ(shot.share(inWindow(480, 78, 289, 3), {yellow}), 1.0);
    // The marquee shows the date in lit dots on black inside its frame, centred: lit dots on both halves.
    const Rect face = inWindow(26, 30, 425, 37);
    EXPECT_GT(shot.share(face, {black, lime}), 0.97);
    EXPECT_GT(shot.share(face, {lime}), 0.02);
    EXPECT_GT(shot.share(inWindow(26, 30, 212, 37), {lime}), 0.01);
    EXPECT_GT(shot.share(inWindow(238, 30, 212, 37), {lime}), 0.01);
    // The frame is no dot: it is lowered, not part of the face.
    EXPECT_LT(shot.share(inWindow(20, 24, 437, 1), {black, lime}), 0.5);
    // Slot 1's yellow bar shows below and left of its gauge.
    EXPECT_EQ(shot.share(inWindow(162, 173, 160, 2), {yellow}), 1.0);
    EXPECT_EQ(shot.share(inWindow(160, 160, 2, 12), {yellow}), 1.0);
    // The volume switch is green.
    EXPECT_GT(shot.share(inWindow(482, 480, 287, 71), {moneyGreen}), 0.5);
    // The bell is hidden: where it would stand beside the logo, the window's background shows.
    const Rgb background = shot.at(origin.x + 470, origin.y + 100);
    EXPECT_EQ(shot.share(inWindow(710, 386, 59, 74), {background}), 1.0);

    closeAndExpectCleanEnd();
}

TEST_F(KlangorTest, PlayButtonSoundsSlot1AndStopButtonEndsIt)
{
    Recorder recorder;
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_NO_FATAL_FAILURE(expectSilence(recorder));

    const auto pressed = recorder.size();
    click(slot1Play);
    const auto onset = recorder.waitForSound(pressed, 0.01, 3s);
    ASSERT_TRUE(onset) << "the play button brought no sound";

    // It keeps sounding until stopped, without a gap.
    ASSERT_TRUE(recorder.waitForSize(*onset + 3 * rate, 6s));
    EXPECT_GT(rms(recorder.samples(*onset, *onset + rate / 2)), 0.01);
    EXPECT_LT(longestSilenceMs(recorder.samples(*onset, *onset + 3 * rate)), 100.0) << "the jingle dropped out";
    const auto stopped = recorder.sampleAt(Clock::now());
    EXPECT_GT(rms(recorder.samples(stopped - rate / 10, stopped)), 0.005) << "the jingle ended before the stop";
    click(slot1Play);
    const auto silent = recorder.waitForSilence(stopped, rate / 2, 1e-4, 3s);
    ASSERT_TRUE(silent) << "the stop button did not silence the jingle";
    EXPECT_LT(*silent - stopped, rate / 5)
        << "the jingle went on " << (*silent - stopped) * 1000 / rate << " ms after the stop";

    closeAndExpectCleanEnd();
}

TEST_F(KlangorTest, KeyOneSoundsSlot1AndTwoEscapesSilenceIt)
{
    Recorder recorder;
    ASSERT_NO_FATAL_FAILURE(start());
    const auto onset = keyOneInSilence(recorder);
    ASSERT_TRUE(onset) << "the key brought no sound";
    ASSERT_TRUE(recorder.waitForSize(*onset + rate / 2, 3s));
    EXPECT_GT(rms(recorder.samples(*onset, *onset + rate / 2)), 0.01);

    ASSERT_NO_FATAL_FAILURE(expectTwoEscapesSilence(recorder));

    closeAndExpectCleanEnd();
}

// A playlist in the temporary folder whose first four slots hold a default jingle; slot 4 has none of its own, so it
// sounds only when the list was loaded. The caller removes it.
std::string writePlaylistForSlot4()
{
    const std::string folder = klangorProgram().substr(0, klangorProgram().rfind('/') + 1);
    const std::string jingle = folder + "Reiten - Fanfahre.mp3";
    char listPath[] = "/tmp/klangor-e2e-XXXXXX.lst";
    const int fd = mkstemps(listPath, 4);
    EXPECT_GE(fd, 0);
    const std::string list = jingle + "\r\n" + jingle + "\r\n" + jingle + "\r\n" + jingle + "\r\n";
    EXPECT_EQ(write(fd, list.data(), list.size()), ssize_t(list.size()));
    close(fd);
    return listPath;
}

TEST_F(KlangorTest, APlaylistNamedOnTheCommandLineIsLoadedAfterTheDefaultJingles)
{
    const std::string listPath = writePlaylistForSlot4();
    Recorder recorder;
    ASSERT_NO_FATAL_FAILURE(start({listPath}));
    unlink(listPath.c_str());
    desktop.moveTo(at(logo).x, at(logo).y);
    ASSERT_NO_FATAL_FAILURE(expectSilence(recorder));
    const auto pressed = recorder.size();
    desktop.key("4");
    EXPECT_TRUE(recorder.waitForSound(pressed, 0.01, 3s)) << "slot 4 holds no jingle: the playlist was not loaded";

    closeAndExpectCleanEnd();
}

// One console per display: a second start hands its playlist to the running window, which loads it as if dropped,
// and ends with 0.
TEST_F(KlangorTest, ASecondStartHandsItsPlaylistToTheRunningWindowAndEnds)
{
    const std::string listPath = writePlaylistForSlot4();
    Recorder recorder;
    ASSERT_NO_FATAL_FAILURE(start());
    const RunResult second = run({klangorProgram(), listPath}, 15s);
    unlink(listPath.c_str());
    EXPECT_EQ(second.exitCode, 0) << second.output;

    desktop.moveTo(at(logo).x, at(logo).y);
    ASSERT_NO_FATAL_FAILURE(expectSilence(recorder));
    const auto pressed = recorder.size();
    desktop.key("4");
    EXPECT_TRUE(recorder.waitForSound(pressed, 0.01, 3s)) << "slot 4 holds no jingle: the playlist was not handed over";

    closeAndExpectCleanEnd();
}

// A program killed outright leaves its lock and socket behind: the next start is not kept from running by them.
TEST_F(KlangorTest, ALockLeftByAKilledProgramDoesNotBlockTheNextStart)
{
    ASSERT_NO_FATAL_FAILURE(start());
    const std::string display = std::getenv("DISPLAY");
    const std::string lock = std::string(std::getenv("XDG_RUNTIME_DIR")) + "/klangor-" + std::to_string(getuid()) + "-"
        + (display[0] == ':' ? "_" + display.substr(1) : display) + ".lock";
    ASSERT_EQ(access(lock.c_str(), F_OK), 0) << lock << " is not there";
    // SIGKILL: a SIGTERM is a normal end, which lets go of the lock.
    ASSERT_EQ(::kill(app->pid(), SIGKILL), 0);
    ASSERT_TRUE(app->waitForExit(5s));
    ASSERT_EQ(access(lock.c_str(), F_OK), 0) << "the killed program's lock is gone: nothing is tried";

    ASSERT_NO_FATAL_FAILURE(start());
    closeAndExpectCleanEnd();
    EXPECT_NE(access(lock.c_str(), F_OK), 0) << "the lock outlived the program";
}

// The text of a file, empty when there is none.
std::string readText(const std::filesystem::path& path)
{
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// The rows of every day's file of the as-run log in `folder`, one file after the other.
std::string asRunLog(const std::filesystem::path& folder)
{
    std::string log;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (entry.path().extension() == ".csv") {
            log += readText(entry.path());
        }
    }
    return log;
}

// How often `text` stands in `within`.
std::size_t occurrences(const std::string& within, const std::string& text)
{
    std::size_t count = 0;
    for (auto at = within.find(text); at != std::string::npos; at = within.find(text, at + text.size())) {
        ++count;
    }
    return count;
}

// Waits (bounded) until the file holds `text` at least `count` times.
bool waitForText(const std::filesystem::path& path, const std::string& text, std::size_t count, Millis timeout)
{
    const auto until = std::chrono::steady_clock::now() + timeout;
    while (occurrences(readText(path), text) < count) {
        if (std::chrono::steady_clock::now() > until) {
            return false;
        }
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

// The level of the tone at `frequency` in `samples` (Goertzel), 1.0 for a full-scale sine.
double toneLevel(const std::vector<std::int16_t>& samples, double frequency)
{
    const double w = 2.0 * M_PI * frequency / double(rate);
    double s1 = 0.0;
    double s2 = 0.0;
    for (const std::int16_t sample : samples) {
        const double s0 = sample / 32768.0 + 2.0 * std::cos(w) * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    const double power = s1 * s1 + s2 * s2 - 2.0 * std::cos(w) * s1 * s2;
    return 2.0 * std::sqrt(std::max(power, 0.0)) / double(samples.size());
}

// The tones of the pages' jingles, told apart in the sink's sound.
constexpr double page1Tone = 440.0;
constexpr double page2Tone = 1000.0;
constexpr double page2OtherTone = 1500.0;

// Whether both tones sound within 3 s from sample `from` on.
bool bothSound(Recorder& recorder, std::size_t from, double tone, double otherTone)
{
    for (std::size_t at = from; at < from + 3 * rate && recorder.waitForSize(at + rate / 5, 3s); at += rate / 10) {
        const auto block = recorder.samples(at, at + rate / 5);
        if (toneLevel(block, tone) > 0.05 && toneLevel(block, otherTone) > 0.05) {
            return true;
        }
    }
    return false;
}

// Two playlists on the command line are two pages. A jingle started on page 1 plays on while F2 shows page 2 and its
// slot 1 starts; two escapes silence both. Each page's jingle is a tone of its own, told apart in the sink's sound.
TEST_F(KlangorTest, TwoPagesFromTheCommandLinePlayTogetherAndTwoEscapesSilenceBoth)
{
    const std::string first = writeToneList("Einmarsch", page1Tone);
    const std::string second = writeToneList("Pausen", page2Tone);
    Recorder recorder;
    ASSERT_NO_FATAL_FAILURE(start({first, second}));
    const auto onset = keyOneInSilence(recorder);
    ASSERT_TRUE(onset) << "slot 1 of page 1 brought no sound";
    ASSERT_TRUE(recorder.waitForSize(*onset + rate / 2, 3s));
    const auto alone = recorder.samples(*onset + rate / 10, *onset + rate / 2);
    EXPECT_GT(toneLevel(alone, page1Tone), 0.05);
    EXPECT_LT(toneLevel(alone, page2Tone), 0.01);

    desktop.key("F2");
    std::this_thread::sleep_for(200ms); // a person's next key, after the page is there
    const auto secondPress = recorder.sampleAt(Clock::now());
    desktop.key("1");
    EXPECT_TRUE(bothSound(recorder, secondPress, page1Tone, page2Tone))
        << "page 2's slot 1 did not sound beside page 1's jingle";

    ASSERT_NO_FATAL_FAILURE(expectTwoEscapesSilence(recorder));

    closeAndExpectCleanEnd();
}

// `klangor --page 2` from outside shows page 2 in the running program: key 1 then sounds page 2's jingle, and the
// as-run log's row of that play names page 2.
TEST_F(KlangorTest, ThePageActionShowsPage2AndItsPlayIsLoggedOnIt)
{
    const std::string first = writeToneList("Einmarsch", page1Tone);
    const std::string second = writeToneList("Pausen", page2Tone);
    Recorder recorder;
    ASSERT_NO_FATAL_FAILURE(start({first, second}));

    Child pageAction({klangorProgram(), "--page", "2"});
    const auto handedOver = pageAction.waitForExit(10s);
    ASSERT_TRUE(handedOver && WIFEXITED(*handedOver));
    EXPECT_EQ(WEXITSTATUS(*handedOver), 0);
    const auto onset = keyOneInSilence(recorder);
    ASSERT_TRUE(onset) << "slot 1 brought no sound";
    ASSERT_TRUE(recorder.waitForSize(*onset + rate / 2, 3s));
    const auto block = recorder.samples(*onset + rate / 10, *onset + rate / 2);
    EXPECT_GT(toneLevel(block, page2Tone), 0.05) << "not page 2's jingle";
    EXPECT_LT(toneLevel(block, page1Tone), 0.01) << "page 1's jingle";
    ASSERT_NO_FATAL_FAILURE(expectTwoEscapesSilence(recorder));
    closeAndExpectCleanEnd();

    const std::string log = asRunLog(xdg / "data" / "klangor");
    EXPECT_EQ(occurrences(log, ";2;1;"), 1u) << log;
    EXPECT_EQ(occurrences(log, "/Pausen.wav\";"), 1u) << log;
}

// A second start with two playlists hands them to the running program, which loads the second into page 2 while page
// 1 is shown; F2 and key 1 then sound it.
TEST_F(KlangorTest, ASecondStartsPlaylistsLoadIntoAPageThatIsNotShown)
{
    Recorder recorder;
    ASSERT_NO_FATAL_FAILURE(start({writeToneList("Einmarsch", page1Tone), writeToneList("Pausen", page2Tone)}));
    const RunResult second
        = run({klangorProgram(), writeToneList("Einmarsch", page1Tone), writeToneList("Ehrung", page2OtherTone)}, 15s);
    EXPECT_EQ(second.exitCode, 0) << second.output;

    desktop.moveTo(at(logo).x, at(logo).y);
    ASSERT_NO_FATAL_FAILURE(expectSilence(recorder));
    desktop.key("F2");
    std::this_thread::sleep_for(200ms);
    const auto pressed = recorder.size();
    desktop.key("1");
    const auto onset = recorder.waitForSound(pressed, 0.01, 3s);
    ASSERT_TRUE(onset) << "page 2's slot 1 brought no sound";
    ASSERT_TRUE(recorder.waitForSize(*onset + rate / 2, 3s));
    const auto block = recorder.samples(*onset + rate / 10, *onset + rate / 2);
    EXPECT_GT(toneLevel(block, page2OtherTone), 0.05) << "page 2 does not hold the second start's playlist";
    EXPECT_LT(toneLevel(block, page2Tone), 0.01);

    closeAndExpectCleanEnd();
}

// The program killed outright (SIGKILL) in the middle of a show: the next start has the same files in the same slots
// instead of the default jingles, and the as-run log's row of the jingle that was sounding is completed. After a
// normal end the next start has the default jingles again.
TEST_F(KlangorTest, AfterAKillTheNextStartHasTheSameSlotsAndTheLogItsRow)
{
    const std::filesystem::path kept = xdg / "state" / "klangor" / "belegung.json";
    const std::filesystem::path logFolder = xdg / "data" / "klangor";

    const std::string listPath = writePlaylistForSlot4();
    Recorder recorder;
    // Key 4 pressed in silence: whether slot 4 sounds within `timeout`.
    const auto slot4Sounds = [&](Millis timeout) {
        desktop.moveTo(at(logo).x, at(logo).y);
        expectSilence(recorder);
        const auto pressed = recorder.size();
        desktop.key("4");
        return recorder.waitForSound(pressed, 0.01, timeout).has_value();
    };
    ASSERT_NO_FATAL_FAILURE(start({listPath}));
    unlink(listPath.c_str());
    // The playlist's four lines are kept.
    ASSERT_TRUE(waitForText(kept, "Reiten - Fanfahre.mp3", 4, 10s)) << readText(kept);
    ASSERT_TRUE(slot4Sounds(3s)) << "slot 4 holds no jingle: the playlist was not loaded";
    ASSERT_TRUE(waitForText(xdg / "state" / "klangor" / "protokoll-offen.json", "\"slot\":4", 1, 5s))
        << "the play's start is not on the disk";
    ASSERT_EQ(::kill(app->pid(), SIGKILL), 0);
    ASSERT_TRUE(app->waitForExit(5s));

    ASSERT_NO_FATAL_FAILURE(start());
    // The note across the foot of the main window, which waits for no touch.
    const Point noteCorner{20, 566 - 24};
    EXPECT_TRUE(desktop.waitForColours({{at(noteCorner), noteYellow}}, 5s)) << "no note that the slots came back";
    EXPECT_TRUE(slot4Sounds(3s)) << "slot 4 is empty: the assignment did not come back";
    closeAndExpectCleanEnd();

    const std::string log = asRunLog(logFolder);
    // The killed run's play, completed at the next start, and the next run's, still sounding as it was closed.
    EXPECT_EQ(occurrences(log, ";4;"), 2u) << log;
    EXPECT_EQ(occurrences(log, "Programm beendet"), 2u) << log;

    ASSERT_NO_FATAL_FAILURE(start());
    EXPECT_FALSE(slot4Sounds(1s)) << "after a normal end slot 4 is empty again";
    EXPECT_FALSE(desktop.screenshot().at(at(noteCorner).x, at(noteCorner).y) == noteYellow)
        << "a note after a normal end";
    closeAndExpectCleanEnd();
}

// A named pipe where the kept assignment belongs: the program starts without waiting on it, says once that it laid
// it aside, and keeps the assignment anew.
TEST_F(KlangorTest, APipeInTheKeptAssignmentsPlaceHoldsNothingUpAndIsReportedOnce)
{
    const std::filesystem::path kept = xdg / "state" / "klangor" / "belegung.json";
    std::filesystem::create_directories(kept.parent_path());
    ASSERT_EQ(::mkfifo(kept.c_str(), 0600), 0);
    ASSERT_NO_FATAL_FAILURE(start());
    const auto report = desktop.findWindow(app->pid(), "", 5s, window);
    ASSERT_TRUE(report) << "the damaged assignment was not reported";
    EXPECT_EQ(run({"xdotool", "windowfocus", "--sync", std::to_string(*report), "key", "Return"}).exitCode, 0);
    ASSERT_TRUE(desktop.waitUntilHidden(*report, 5s)) << "the report did not close";
    EXPECT_FALSE(desktop.findWindow(app->pid(), "", 1s, window)) << "reported more than once";

    std::vector<std::filesystem::path> aside;
    for (const auto& entry : std::filesystem::directory_iterator(kept.parent_path())) {
        if (entry.path().filename().string().starts_with("belegung.json.beschädigt-")) {
            aside.push_back(entry.path());
        }
    }
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_TRUE(std::filesystem::is_fifo(aside[0])) << "not the pipe that was there";
    ASSERT_TRUE(std::filesystem::is_regular_file(kept));
    EXPECT_TRUE(waitForText(kept, "\"running\": true", 1, 5s)) << readText(kept);
    closeAndExpectCleanEnd();
}

// Killed in the middle of a show, then the state folder read-only (a medium mounted so): the next start still has
// the same files in the same slots, notes that they came back and reports that they are not kept.
TEST_F(KlangorTest, AfterAKillWithTheStateFolderReadOnlyTheSlotsStillComeBack)
{
    const std::filesystem::path kept = xdg / "state" / "klangor" / "belegung.json";
    std::filesystem::create_directories(xdg / "tmp");
    const klangor::test::ScopedEnv temporary{"TMPDIR", (xdg / "tmp").string()};
    const std::string listPath = writePlaylistForSlot4();
    ASSERT_NO_FATAL_FAILURE(start({listPath}));
    unlink(listPath.c_str());
    ASSERT_TRUE(waitForText(kept, "Reiten - Fanfahre.mp3", 4, 10s)) << readText(kept);
    ASSERT_EQ(::kill(app->pid(), SIGKILL), 0);
    ASSERT_TRUE(app->waitForExit(5s));
    const std::string before = readText(kept);

    klangor::test::ReadOnlyFolder readOnly(kept.parent_path());
    if (!readOnly.available()) {
        GTEST_SKIP() << "no folder can be made read-only here";
    }
    Recorder recorder;
    ASSERT_NO_FATAL_FAILURE(start());
    const Point noteCorner{20, 566 - 24};
    EXPECT_TRUE(desktop.waitForColours({{at(noteCorner), noteYellow}}, 5s)) << "no note that the slots came back";
    const auto report = desktop.findWindow(app->pid(), "", 5s, window);
    ASSERT_TRUE(report) << "no report that the assignment is not kept";
    EXPECT_EQ(run({"xdotool", "windowfocus", "--sync", std::to_string(*report), "key", "Return"}).exitCode, 0);
    ASSERT_TRUE(desktop.waitUntilHidden(*report, 5s)) << "the report did not close";

    desktop.moveTo(at(logo).x, at(logo).y);
    ASSERT_NO_FATAL_FAILURE(expectSilence(recorder));
    const auto pressed = recorder.size();
    desktop.key("4");
    EXPECT_TRUE(recorder.waitForSound(pressed, 0.01, 3s)) << "slot 4 is empty: the assignment did not come back";
    closeAndExpectCleanEnd();
    EXPECT_EQ(readText(kept), before);
}

// The seconds played in the log's row of `file` (its 11th field), none when the log has no row of it.
std::optional<int> secondsPlayed(const std::string& log, const std::string& file)
{
    const auto at = log.find("/" + file + "\";");
    if (at == std::string::npos) {
        return std::nullopt;
    }
    std::size_t field = log.rfind('\n', at) + 1;
    for (int i = 0; i < 10; ++i) {
        field = log.find(';', field) + 1;
    }
    return std::stoi(log.substr(field));
}

// The desktop ends the session (a logout, a shutdown, also the one "PC herunterfahren" asked for) with SIGTERM while a
// jingle plays: a normal end. The program ends with 0, the jingle's row has the seconds it played and "Programm
// beendet", and the next start brings no assignment back and says nothing about one.
TEST_F(KlangorTest, TheDesktopsSigtermIsANormalEnd)
{
    const std::filesystem::path logFolder = xdg / "data" / "klangor";
    Recorder recorder;
    ASSERT_NO_FATAL_FAILURE(start({writeToneList("Einmarsch", page1Tone)}));
    const auto onset = keyOneInSilence(recorder);
    ASSERT_TRUE(onset) << "slot 1 brought no sound";
    ASSERT_TRUE(recorder.waitForSize(*onset + 5 * rate / 2, 5s));
    ASSERT_EQ(::kill(app->pid(), SIGTERM), 0);
    const auto status = app->waitForExit(5s);
    ASSERT_TRUE(status) << "the program did not end on SIGTERM";
    ASSERT_TRUE(WIFEXITED(*status)) << "ended by signal " << WTERMSIG(*status);
    EXPECT_EQ(WEXITSTATUS(*status), 0);

    const std::string log = asRunLog(logFolder);
    EXPECT_EQ(occurrences(log, "Programm beendet"), 1u) << log;
    const auto played = secondsPlayed(log, "Einmarsch.wav");
    ASSERT_TRUE(played) << log;
    EXPECT_GE(*played, 2) << log;
    EXPECT_FALSE(std::filesystem::exists(xdg / "state" / "klangor" / "protokoll-offen.json"));

    ASSERT_NO_FATAL_FAILURE(start());
    const Point noteCorner{20, 566 - 24};
    EXPECT_FALSE(desktop.screenshot().at(at(noteCorner).x, at(noteCorner).y) == noteYellow)
        << "the start after SIGTERM says the last assignment came back";
    closeAndExpectCleanEnd();
    EXPECT_EQ(occurrences(asRunLog(logFolder), "/Einmarsch.wav\";"), 1u) << "a row written twice";
}

// A double tap on slot 1's play button, quick (the second tap 60 ms after the first as the window system stamps
// them) or slow (210 ms, like xdotool's "click 1 sleep 0.06 click 1"), must not stop the jingle it started: the
// bounce guard goes by those stamps, also when the program takes the second tap late (here: it is stopped for 400 ms
// right after the first). A single tap later still stops it.
TEST_F(KlangorTest, ADoubleTapOnPlayDoesNotStopTheJingleEvenWhenTakenLate)
{
    Recorder recorder;
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_NO_FATAL_FAILURE(expectSilence(recorder));
    desktop.moveTo(at(slot1Play).x, at(slot1Play).y);

    auto expectSoundingAfter = [&](std::size_t from, const char* what) {
        ASSERT_TRUE(recorder.waitForSize(from + rate, 3s));
        EXPECT_GT(rms(recorder.samples(from + rate / 2, from + rate)), 0.005) << what;
    };
    auto stopWithOneTap = [&] {
        const auto stopped = recorder.sampleAt(Clock::now());
        desktop.taps(1, 0);
        desktop.sync();
        ASSERT_TRUE(recorder.waitForSilence(stopped, rate / 2, 1e-4, 3s)) << "a single tap did not stop the jingle";
    };

    for (const int gapMs : {50, 200}) {
        SCOPED_TRACE(gapMs);
        const auto pressed = recorder.size();
        desktop.taps(2, gapMs);
        desktop.sync();
        const auto onset = recorder.waitForSound(pressed, 0.01, 3s);
        ASSERT_TRUE(onset) << "the double tap brought no sound";
        expectSoundingAfter(*onset, "the second tap of a double tap stopped the jingle");
        ASSERT_NO_FATAL_FAILURE(stopWithOneTap());
    }

    // The server plays the second tap 60 ms after the first, while the program is stopped: it finds it waiting once
    // it runs again, 400 ms later by its own clock.
    desktop.taps(2, 50);
    std::this_thread::sleep_for(25ms); // the program takes the first tap
    ASSERT_EQ(::kill(app->pid(), SIGSTOP), 0);
    desktop.sync();
    std::this_thread::sleep_for(400ms);
    ASSERT_EQ(::kill(app->pid(), SIGCONT), 0);
    expectSoundingAfter(recorder.sampleAt(Clock::now()), "a double tap taken late stopped the jingle");
    ASSERT_NO_FATAL_FAILURE(stopWithOneTap());

    closeAndExpectCleanEnd();
}

// A FUSE medium in a folder of its own, holding four minutes of CD-quality WAV ("long.wav"): too large to be held in
// memory, so the program reads it as it plays. The medium is unmounted before its folder goes, also when a test ends
// early.
struct LongFileMedium
{
    struct Folder
    {
        Folder()
        {
            char name[] = "/tmp/klangor-e2e-medium-XXXXXX";
            if (mkdtemp(name)) {
                path = name;
            }
        }
        ~Folder()
        {
            if (!path.empty()) {
                std::filesystem::remove_all(path);
            }
        }
        std::string path;
    };

    LongFileMedium()
    {
        if (medium.available()) {
            klangor::audio::test::writeWav(medium.source() / "long.wav",
                                           klangor::audio::test::sine(240.0, 44100, 2, 330.0, 0.3), 44100, 2);
        }
    }

    Folder folder;
    klangor::test::FuseMedium medium{folder.path};
};

// Slot 1 plays a long file from a medium that hangs 3 s into it; slot 2, a jingle on the local disk pressed 2 s
// after slot 1, sounds on without a gap while the medium hangs, and the window closes without waiting for it.
TEST_F(KlangorTest, AHangingMediumSilencesOnlyItsOwnSlot)
{
    LongFileMedium longFile;
    klangor::test::FuseMedium& medium = longFile.medium;
    if (!medium.available()) {
        GTEST_SKIP() << "FUSE cannot be mounted here";
    }
    const std::string folder = longFile.folder.path;
    const std::string program = klangorProgram().substr(0, klangorProgram().rfind('/') + 1);
    const std::string list = std::string(folder) + "/medium.lst";
    {
        std::ofstream out(list, std::ios::binary);
        out << (medium.mountPoint() / "long.wav").string() << "\r\n"
            << program << "Reiten - Star Wars (Einmarsch).mp3\r\n";
    }
    medium.setRules(R"({"files": {"long.wav": {"hang_after": 529244}}})"); // 3 s into it

    Recorder recorder;
    ASSERT_NO_FATAL_FAILURE(start({list}));
    desktop.moveTo(at(logo).x, at(logo).y);
    ASSERT_NO_FATAL_FAILURE(expectSilence(recorder)); // both slots have loaded meanwhile
    const auto pressed = recorder.size();
    desktop.key("1");
    const auto onset = recorder.waitForSound(pressed, 0.01, 3s);
    ASSERT_TRUE(onset) << "slot 1 brought no sound";
    ASSERT_TRUE(recorder.waitForSize(*onset + 2 * rate, 4s));
    desktop.key("2");
    ASSERT_TRUE(recorder.waitForSize(*onset + 7 * rate, 9s));
    EXPECT_TRUE(medium.waitForHang("long.wav", 1s)) << "the medium did not hang";
    // From slot 2's start on: its jingle has no silence of its own in its first seconds.
    const auto second = *onset + 2 * rate + rate / 5;
    EXPECT_LT(longestSilenceMs(recorder.samples(second, second + 4 * rate)), 30.0) << "slot 2 fell silent";

    // The window closes at once though the medium still hangs. The process itself ends only once the kernel has
    // its answer to the read under way (as with a stick that hangs): the medium answers, and it ends cleanly.
    desktop.requestClose(*window);
    EXPECT_TRUE(desktop.waitUntilHidden(*window, 5s)) << "closing waited on the medium";
    EXPECT_TRUE(medium.hanging("long.wav"));
    medium.setRules("{}");
    const auto status = app->waitForExit(10s);
    ASSERT_TRUE(status) << "the program did not end after its window was closed";
    ASSERT_TRUE(WIFEXITED(*status)) << "ended by signal " << WTERMSIG(*status);
    EXPECT_EQ(WEXITSTATUS(*status), 0);
}

// A slow medium (100 ms per open, 5 ms per read) that fails a read 3 s into slot 1's long file: the jingle ends
// there, the failure is reported once, and the slot plays again from its start at the next press.
TEST_F(KlangorTest, AReadErrorOfASlowMediumIsReportedOnceAndTheSlotPlaysAgain)
{
    LongFileMedium longFile;
    klangor::test::FuseMedium& medium = longFile.medium;
    if (!medium.available()) {
        GTEST_SKIP() << "FUSE cannot be mounted here";
    }
    const std::string folder = longFile.folder.path;
    const std::string list = std::string(folder) + "/medium.lst";
    std::ofstream(list, std::ios::binary) << (medium.mountPoint() / "long.wav").string() << "\r\n";
    medium.setRules(R"({"open_delay_ms": 100, "read_delay_ms": 5, "files": {"long.wav": {"eio_after": 529244}}})");

    Recorder recorder;
    ASSERT_NO_FATAL_FAILURE(start({list}));
    desktop.moveTo(at(logo).x, at(logo).y);
    ASSERT_NO_FATAL_FAILURE(expectSilence(recorder));
    const auto pressed = recorder.size();
    desktop.key("1");
    const auto onset = recorder.waitForSound(pressed, 0.01, 3s);
    ASSERT_TRUE(onset) << "slot 1 brought no sound";
    const auto ended = recorder.waitForSilence(*onset, rate / 2, 1e-4, 8s);
    ASSERT_TRUE(ended) << "the jingle did not end at the read error";
    EXPECT_LT(*ended - *onset, 4 * rate) << "it ended " << (*ended - *onset) * 1000 / rate << " ms in";

    const auto report = desktop.findWindow(app->pid(), "", 5s, window);
    ASSERT_TRUE(report) << "the read error was not reported";
    EXPECT_EQ(run({"xdotool", "windowfocus", "--sync", std::to_string(*report), "key", "Return"}).exitCode, 0);
    ASSERT_TRUE(desktop.waitUntilHidden(*report, 5s)) << "the report did not close";
    EXPECT_FALSE(desktop.findWindow(app->pid(), "", 1s, window)) << "reported more than once";

    medium.setRules("{}");
    desktop.moveTo(at(logo).x, at(logo).y);
    const auto again = recorder.size();
    desktop.key("1");
    EXPECT_TRUE(recorder.waitForSound(again, 0.01, 3s)) << "the slot is not ready again";
    closeAndExpectCleanEnd();
}

// The log's folder lies on a medium that stops answering (a share whose server has gone) while a jingle plays:
// closing the window ends the sound at once and the program within two seconds. The row waits in the journal in the
// state folder, and the next start writes it into the folder, once.
TEST_F(KlangorTest, AQuitWithTheLogsMediumHangingEndsAtOnce)
{
    LongFileMedium::Folder folder;
    klangor::test::FuseMedium medium{folder.path};
    if (!medium.available()) {
        GTEST_SKIP() << "FUSE cannot be mounted here";
    }
    medium.setRules(R"({"writable": true})");
    const std::filesystem::path logFolder = medium.mountPoint() / "protokoll";
    const std::filesystem::path config = xdg / "config";
    std::filesystem::create_directories(config / "klangor");
    std::ofstream(config / "klangor" / "klangor.conf") << "[log]\nfolder=" << logFolder.string() << "\n";
    const klangor::test::ScopedEnv configHome{"XDG_CONFIG_HOME", config.string()};
    const std::filesystem::path journal = xdg / "state" / "klangor" / "protokoll-offen.json";

    Recorder recorder;
    ASSERT_NO_FATAL_FAILURE(start({writeToneList("Einmarsch", page1Tone)}));
    medium.setRules(R"({"writable": true, "hang_all": true})");
    const auto onset = keyOneInSilence(recorder);
    ASSERT_TRUE(onset) << "slot 1 brought no sound";
    ASSERT_TRUE(recorder.waitForSize(*onset + rate, 3s));

    const auto closed = Clock::now();
    desktop.requestClose(*window);
    const auto status = app->waitForExit(2s);
    const auto gone = std::chrono::duration_cast<Millis>(Clock::now() - closed);
    ASSERT_TRUE(status) << "the program still runs 2 s after its window was closed";
    std::cout << "quit to process gone with the log's medium hanging: " << gone.count() << " ms\n";
    ASSERT_TRUE(WIFEXITED(*status)) << "ended by signal " << WTERMSIG(*status);
    EXPECT_EQ(WEXITSTATUS(*status), 0);
    const auto silent = recorder.waitForSilence(recorder.sampleAt(closed), rate / 2, 1e-4, 3s);
    ASSERT_TRUE(silent) << "the jingle played on";
    EXPECT_LT(*silent - recorder.sampleAt(closed), rate / 2)
        << "the sound went on " << (*silent - recorder.sampleAt(closed)) * 1000 / rate << " ms after the close";
    EXPECT_TRUE(medium.hanging("all")) << "the row's write was not under way on the medium";
    EXPECT_NE(readText(journal).find("Einmarsch.wav"), std::string::npos) << "the row is not in the journal";

    // The medium answers again: the process left with the row ends without it, and the next start writes it.
    medium.setRules(R"({"writable": true})");
    ASSERT_NO_FATAL_FAILURE(start());
    closeAndExpectCleanEnd();
    const std::string log = asRunLog(logFolder);
    EXPECT_EQ(occurrences(log, "/Einmarsch.wav\";"), 1u) << log;
    EXPECT_EQ(occurrences(log, "Programm beendet"), 1u) << log;
    EXPECT_FALSE(std::filesystem::exists(journal));
}

TEST_F(KlangorTest, HeldBellSoundsTheRectifiedSineUntilReleased)
{
    Recorder recorder;
    ASSERT_NO_FATAL_FAILURE(start());

    // The bell shows only once the horn is switched on in the settings window.
    click(settingsButton);
    const auto settings = desktop.findWindow(app->pid(), "Einstellungen", 5s);
    ASSERT_TRUE(settings) << "the settings window did not open";
    const Rect settingsArea = desktop.clientArea(*settings);
    EXPECT_EQ(settingsArea.x, 0);
    EXPECT_EQ(settingsArea.y, 0);
    desktop.click(settingsArea.x + hornOn.x, settingsArea.y + hornOn.y);
    desktop.click(settingsArea.x + backToMain.x, settingsArea.y + backToMain.y);
    ASSERT_TRUE(desktop.waitUntilHidden(*settings, 3s)) << "the settings window did not hide";
    ASSERT_NO_FATAL_FAILURE(expectSilence(recorder));

    desktop.moveTo(at(bell).x, at(bell).y);
    const auto pressed = recorder.size();
    desktop.press();
    const auto onset = recorder.waitForSound(pressed, 0.01, 3s);
    if (!onset) {
        desktop.release();
        FAIL() << "holding the bell brought no sound";
    }
    // Half a second of the tone, once any fade-in of the output path is over.
    const std::size_t from = *onset + rate / 20;
    const bool recorded = recorder.waitForSize(from + rate / 2, 3s);
    const auto released = recorder.sampleAt(Clock::now());
    desktop.release();
    ASSERT_TRUE(recorded);
    const auto tone = recorder.samples(from, from + rate / 2);

    const double peak = *std::max_element(tone.begin(), tone.end()) / 32768.0;
    const double lowest = *std::min_element(tone.begin(), tone.end()) / 32768.0;
    const double mean = std::accumulate(tone.begin(), tone.end(), 0.0) / tone.size() / 32768.0;
    const double shortPeriod = period(tone, 60, 120);
    const double fivePeriods = period(tone, 400, 480);
    std::cout << "horn at the monitor: peak " << peak << ", lowest " << lowest << ", mean/peak " << mean / peak
              << ", period " << shortPeriod << ", five periods " << fivePeriods << '\n';
    EXPECT_GT(peak, 0.1);
    // One positive half sine per period: nothing below zero beyond what resampling may ring, a mean of 2/π of the
    // peak, and a period of 88.2 samples (500 Hz), which repeats exactly every 441 samples.
    EXPECT_GE(lowest, -0.03 * peak);
    EXPECT_NEAR(mean / peak, 2.0 / 3.14159265, 0.05);
    EXPECT_NEAR(shortPeriod, 88.2, 0.4);
    EXPECT_NEAR(fivePeriods, 441.0, 0.5);

    const auto silent = recorder.waitForSilence(released, rate / 2, 1e-4, 3s);
    ASSERT_TRUE(silent) << "releasing the bell did not silence the horn";
    EXPECT_LT(*silent - released, rate / 5)
        << "the horn went on " << (*silent - released) * 1000 / rate << " ms after the release";

    closeAndExpectCleanEnd();
}

// A settings file as an old README printed it, with a comment after the value: the value cannot be read, and the
// program says so once in its own report (a start from the menu has no terminal), then runs on with the default.
TEST_F(KlangorTest, ASettingThatCannotBeReadIsReportedOnceInTheProgram)
{
    const klangor::test::ScopedEnv config("XDG_CONFIG_HOME", (xdg / "config").string());
    std::filesystem::create_directories(xdg / "config" / "klangor");
    std::ofstream(xdg / "config" / "klangor" / "klangor.conf")
        << "[output]\nhall=alsa_output.usb-Focusrite_Scarlett_2i2-00.analog-stereo   # the hall\n";
    ASSERT_NO_FATAL_FAILURE(start());

    const auto report = desktop.findWindow(app->pid(), "", 5s, window);
    ASSERT_TRUE(report) << "the setting was not reported";
    EXPECT_EQ(run({"xdotool", "windowfocus", "--sync", std::to_string(*report), "key", "Return"}).exitCode, 0);
    ASSERT_TRUE(desktop.waitUntilHidden(*report, 5s)) << "the report did not close";
    EXPECT_FALSE(desktop.findWindow(app->pid(), "", 1s, window)) << "reported more than once";
    closeAndExpectCleanEnd();
}

// The sound server goes away while slot 1 plays and comes back: the program says so once, slot 1 is ready again
// (a press on its place starts it, where a stop button would stay silent), and it sounds without a restart.
TEST_F(KlangorTest, ALostSoundServerIsReportedAndTheNextPressSoundsOnceItIsBack)
{
    const std::filesystem::path dir
        = std::filesystem::temp_directory_path() / ("klangor-e2e-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    klangor::test::OwnSoundServer sound(dir);
    ASSERT_NO_FATAL_FAILURE(sound.start(nullptr));
    klangor::test::PrivateSoundServer& server = sound.server();
    {
        Recorder recorder;
        ASSERT_NO_FATAL_FAILURE(start());
        ASSERT_NO_FATAL_FAILURE(expectSilence(recorder));
        const auto pressed = recorder.size();
        click(slot1Play);
        ASSERT_TRUE(recorder.waitForSound(pressed, 0.01, 3s)) << "the play button brought no sound";
        server.stop();
    }

    const auto report = desktop.findWindow(app->pid(), "", 5s, window);
    ASSERT_TRUE(report) << "the loss was not reported";
    ASSERT_TRUE(server.start());
    // Its OK button takes Return once the box has the keyboard (no window manager hands it over here).
    EXPECT_EQ(run({"xdotool", "windowfocus", "--sync", std::to_string(*report), "key", "Return"}).exitCode, 0);
    ASSERT_TRUE(desktop.waitUntilHidden(*report, 5s)) << "the report did not close";
    EXPECT_FALSE(desktop.findWindow(app->pid(), "", 1s, window)) << "the loss was reported more than once";

    Recorder recorder;
    ASSERT_NO_FATAL_FAILURE(expectSilence(recorder));
    const auto pressed = recorder.size();
    click(slot1Play);
    EXPECT_TRUE(recorder.waitForSound(pressed, 0.01, 3s)) << "no sound after the server came back";
    closeAndExpectCleanEnd();
    std::filesystem::remove_all(dir);
}

// The hall on an interface of its own and the headphones on another, as the settings file remembers them: a press
// sounds in the hall only, a pre-listen from the sound window in the headphones only; the hall's interface pulled
// during a play is reported once and stays silent (nothing moves to the default output), and once it is plugged in
// again the next press sounds there.
TEST_F(KlangorTest, HallAndPreListenGoToTheirOwnOutputsAndAPulledHallStaysSilentUntilItIsBack)
{
    namespace fs = std::filesystem;
    const fs::path dir = fs::temp_directory_path() / ("klangor-e2e-outputs-" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir / "config" / "klangor");
    const struct RemovedAtEnd
    {
        fs::path path;
        ~RemovedAtEnd() { fs::remove_all(path); }
    } removed{dir};
    std::ofstream(dir / "config" / "klangor" / "klangor.conf")
        << "[output]\nhall=klangor_hall\nprelisten=klangor_phones\n";
    klangor::test::OwnSoundServer sound(dir);
    ASSERT_NO_FATAL_FAILURE(sound.start(nullptr));
    const klangor::test::ScopedEnv config("XDG_CONFIG_HOME", (dir / "config").string());
    ASSERT_NO_FATAL_FAILURE(sound.plugHallAndPhones());
    klangor::test::NullSink& hall = sound.hall();
    klangor::test::NullSink& phones = sound.phones();

    ASSERT_NO_FATAL_FAILURE(start());
    {
        Recorder inHall(hall.monitor());
        Recorder inPhones(phones.monitor());
        Recorder elsewhere;
        ASSERT_NO_FATAL_FAILURE(expectSilence(inHall));
        ASSERT_NO_FATAL_FAILURE(expectSilence(inPhones));
        const auto pressed = inHall.size();
        const auto phonesFrom = inPhones.size();
        const auto elsewhereFrom = elsewhere.size();
        click(slot1Play);
        ASSERT_TRUE(inHall.waitForSound(pressed, 0.01, 10s)) << "the press did not sound in the hall";
        ASSERT_TRUE(inPhones.waitForSize(phonesFrom + rate / 2, 10s));
        EXPECT_LT(rms(inPhones.samples(phonesFrom, inPhones.size())), 1e-4) << "the hall's jingle in the headphones";
        ASSERT_TRUE(elsewhere.waitForSize(elsewhereFrom + rate / 2, 10s));
        EXPECT_LT(rms(elsewhere.samples(elsewhereFrom, elsewhere.size())), 1e-4) << "on the default output";
        click(slot1Play); // its stop button
        ASSERT_TRUE(inHall.waitForSilence(inHall.size(), rate / 2, 1e-4, 10s));

        // Settings, then the sound window over it, then slot 1's pre-listen.
        click(settingsButton);
        const auto settingsWindow = desktop.findWindow(app->pid(), "Klangor Einstellungen", 5s);
        ASSERT_TRUE(settingsWindow);
        click(soundButton);
        const auto soundWindow = desktop.findWindow(app->pid(), "Klangor Ton", 5s);
        ASSERT_TRUE(soundWindow);
        std::this_thread::sleep_for(300ms); // drawn
        const auto hallFrom = inHall.size();
        const auto listened = inPhones.size();
        click(prelistenSlot1);
        EXPECT_TRUE(inPhones.waitForSound(listened, 0.01, 10s)) << "the pre-listen did not sound in the headphones";
        ASSERT_TRUE(inHall.waitForSize(hallFrom + rate, 10s));
        EXPECT_LT(rms(inHall.samples(hallFrom, inHall.size())), 1e-4) << "the pre-listen reached the hall";
        click(prelistenSlot1);
        EXPECT_TRUE(inPhones.waitForSilence(inPhones.size(), rate / 2, 1e-4, 10s)) << "pressed again, it stops";
        click(soundClose);
        ASSERT_TRUE(desktop.waitUntilHidden(*soundWindow, 5s));
        click(backToMain);
        ASSERT_TRUE(desktop.waitUntilHidden(*settingsWindow, 5s));
    }

    // The hall's interface is pulled while slot 1 plays.
    {
        Recorder inHall(hall.monitor());
        Recorder elsewhere;
        ASSERT_NO_FATAL_FAILURE(expectSilence(inHall));
        const auto pressed = inHall.size();
        click(slot1Play);
        ASSERT_TRUE(inHall.waitForSound(pressed, 0.01, 10s));
        const auto pulledAt = elsewhere.size();
        hall.pull();
        const auto report = desktop.findWindow(app->pid(), "", 5s, window);
        ASSERT_TRUE(report) << "the loss was not reported";
        ASSERT_TRUE(elsewhere.waitForSize(pulledAt + rate, 10s));
        EXPECT_LT(rms(elsewhere.samples(pulledAt, elsewhere.size())), 1e-4) << "the hall's sound moved elsewhere";
        EXPECT_EQ(run({"xdotool", "windowfocus", "--sync", std::to_string(*report), "key", "Return"}).exitCode, 0);
        ASSERT_TRUE(desktop.waitUntilHidden(*report, 5s));
        EXPECT_FALSE(desktop.findWindow(app->pid(), "", 1s, window)) << "the loss was reported more than once";
    }
    ASSERT_TRUE(hall.plug());
    Recorder inHall(hall.monitor());
    ASSERT_NO_FATAL_FAILURE(expectSilence(inHall));
    // The output comes back within a retry (half a second); a press before that is refused with the same report.
    std::this_thread::sleep_for(1500ms);
    const auto pressed = inHall.size();
    click(slot1Play);
    EXPECT_TRUE(inHall.waitForSound(pressed, 0.01, 10s)) << "no sound in the hall after it came back";
    closeAndExpectCleanEnd();
}

// Integrated loudness of a mono recording of what both speakers played (so counted twice, as the program counts a
// mono file).
double loudnessOf(const std::vector<std::int16_t>& samples)
{
    ebur128_state* state = ebur128_init(1, rate, EBUR128_MODE_I);
    ebur128_set_channel(state, 0, EBUR128_DUAL_MONO);
    ebur128_add_frames_short(state, samples.data(), samples.size());
    double lufs = -HUGE_VAL;
    ebur128_loudness_global(state, &lufs);
    ebur128_destroy(&state);
    return lufs;
}

// Two jingles 12 dB apart on slots 1 and 2, the settings file with matching on or off: starts the program, waits
// until both are measured (their cache entries are written), plays each by its key for a second and a half and
// gives the loudness of each as recorded at the sink.
class LoudnessMatching : public KlangorTest
{
protected:
    std::pair<double, double> playBoth(bool match)
    {
        namespace fs = std::filesystem;
        const fs::path dir = fs::temp_directory_path() / ("klangor-e2e-loudness-" + std::to_string(getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir / "config" / "klangor");
        using klangor::audio::test::sine;
        klangor::audio::test::writeWav(dir / "loud.wav", sine(6.0, 44100, 2, 1000.0, 0.25), 44100, 2);
        klangor::audio::test::writeWav(dir / "quiet.wav", sine(6.0, 44100, 2, 1000.0, 0.0625), 44100, 2);
        std::ofstream(dir / "config" / "klangor" / "klangor.conf")
            << "[loudness]\nmatch=" << (match ? "true" : "false") << "\ntarget=-18\n";
        std::ofstream(dir / "list.lst") << (dir / "loud.wav").string() << "\r\n"
                                        << (dir / "quiet.wav").string() << "\r\n";
        const klangor::test::ScopedEnv config("XDG_CONFIG_HOME", (dir / "config").string());
        const klangor::test::ScopedEnv cache("XDG_CACHE_HOME", (dir / "cache").string());

        Recorder recorder;
        start({(dir / "list.lst").string()});
        if (HasFatalFailure()) {
            return {};
        }
        // Measured in the background right after the load; done once both entries are in the cache.
        const fs::path entries = dir / "cache" / "klangor";
        const auto deadline = Clock::now() + 20s;
        auto measured = [&] {
            std::error_code error;
            auto it = fs::directory_iterator(entries, error);
            return error ? 0 : std::count_if(fs::begin(it), fs::end(it), [](const fs::directory_entry& e) {
                return e.path().extension() == ".loudness";
            });
        };
        while (measured() < 2 && Clock::now() < deadline) {
            std::this_thread::sleep_for(20ms);
        }
        EXPECT_EQ(measured(), 2) << "the two jingles were not measured";

        desktop.moveTo(at(logo).x, at(logo).y);
        std::pair<double, double> levels;
        for (const char* key : {"1", "2"}) {
            SCOPED_TRACE(key);
            expectSilence(recorder);
            const auto pressed = recorder.size();
            desktop.key(key);
            const auto onset = recorder.waitForSound(pressed, 0.001, 3s);
            EXPECT_TRUE(onset) << "no sound";
            if (!onset) {
                break;
            }
            const std::size_t from = *onset + rate / 10;
            EXPECT_TRUE(recorder.waitForSize(from + 3 * rate / 2, 5s));
            const double lufs = loudnessOf(recorder.samples(from, from + 3 * rate / 2));
            (key[0] == '1' ? levels.first : levels.second) = lufs;
            const auto stopped = recorder.size();
            desktop.key(key);
            EXPECT_TRUE(recorder.waitForSilence(stopped, rate / 2, 1e-4, 3s)) << "the stop did not silence it";
        }
        std::cout << "recorded loudness with matching " << (match ? "on" : "off") << ": " << levels.first << " and "
                  << levels.second << " LUFS\n";
        closeAndExpectCleanEnd();
        fs::remove_all(dir);
        return levels;
    }
};

TEST_F(LoudnessMatching, MatchedJinglesTwelveDecibelsApartSoundEquallyLoud)
{
    const auto [loud, quiet] = playBoth(true);
    EXPECT_NEAR(loud - quiet, 0.0, 1.0);
    // Both at the target of -18 LUFS, lowered by the volume switch's 0.7.
    EXPECT_NEAR(loud, -18.0 + 20.0 * std::log10(0.7), 1.0);
}

TEST_F(LoudnessMatching, UnmatchedJinglesKeepTheirDifference)
{
    const auto [loud, quiet] = playBoth(false);
    EXPECT_NEAR(loud - quiet, 12.0, 1.0);
    EXPECT_NEAR(loud, -12.0 + 20.0 * std::log10(0.7), 1.0) << "played as it is";
}

// No desktop is needed to ask the program for its usage or version.
TEST(KlangorCommandLine, HelpAndVersionEndWithZeroAndAnUnknownOptionWithTheUsageAndTwo)
{
    ASSERT_EQ(access(klangorProgram().c_str(), X_OK), 0) << klangorProgram() << " has not been built";
    const RunResult help = run({klangorProgram(), "--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_NE(help.output.find("[PLAYLIST.lst]"), std::string::npos) << help.output;
    const RunResult version = run({klangorProgram(), "--version"});
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_EQ(version.output, "Klangor " KLANGOR_VERSION "\n");

    // Standard error alone, through a shell that hands on the program's status.
    const RunResult unknown = run({"sh", "-c", "exec \"$0\" --no-such-option 2>&1 >/dev/null", klangorProgram()});
    EXPECT_EQ(unknown.exitCode, 2);
    EXPECT_NE(unknown.output.find("no-such-option"), std::string::npos) << unknown.output;
    EXPECT_NE(unknown.output.find("[PLAYLIST.lst]"), std::string::npos) << unknown.output;
}

} // namespace
