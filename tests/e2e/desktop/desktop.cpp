/*
 * Starts helper programs, records and measures sound, and drives an X display, so that tests can
 * check what a running program shows and plays. Processes go through spawn and Child; run adds a
 * deadline and collects the output, while Recorder keeps a parec child whose output a reader
 * thread turns into samples behind a mutex. The sound and window waits look, sleep briefly and
 * look again until a steady-clock deadline passes. Desktop holds one X connection that its other
 * methods use unchecked, so open() must have returned true before they are called.
 */
#include "e2e/desktop/desktop.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace e2e {

namespace {

// Must equal the --rate given to parec in the Recorder constructor, because sample positions are
// turned into times with it.
constexpr double sampleRate = 44100.0;
// 44100 samples a second times 0.010 s.
constexpr std::size_t block10ms = 441;

// Returns the process id, or -1 on failure. With outFd the caller receives the read end of a pipe
// and has to close it; on failure *outFd is left as it was. argv must hold at least the program
// name, which is looked up in PATH.
int spawn(const std::vector<std::string>& argv, int* outFd)
{
    std::vector<char*> args;
    for (const auto& a : argv) {
        // posix_spawnp wants non-const pointers but does not write through them; they stay valid
        // because argv outlives the call.
        args.push_back(const_cast<char*>(a.c_str()));
    }
    args.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Standard input is empty, so a program that reads it sees the end at once instead of waiting
    // for a terminal.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    int pipeFds[2] = {-1, -1};
    if (outFd != nullptr) {
        // Close-on-exec keeps both pipe ends out of other children, where a stray write end would
        // hold back the end of file. The copy made on descriptor 1 does not inherit the flag and
        // survives.
        if (pipe2(pipeFds, O_CLOEXEC) != 0) {
            posix_spawn_file_actions_destroy(&actions);
            return -1;
        }
        posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    }
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (outFd != nullptr) {
        // The parent's own write end has to go, or a reader would never see the end of file after
        // the child exits.
        close(pipeFds[1]);
        if (rc != 0) {
            close(pipeFds[0]);
            return -1;
        }
        *outFd = pipeFds[0];
    }
    return rc == 0 ? pid : -1;
}

bool contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

} // namespace

std::optional<std::string> missingServers()
{
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || *display == '\0') {
        return "DISPLAY is not set";
    }
    // The temporary Desktop closes its connection again at the end of this condition; only the
    // answer is needed.
    if (!Desktop().open()) {
        return std::string("cannot open display ") + display;
    }
    if (run({"pactl", "info"}, Millis(10000)).exitCode != 0) {
        return "no PulseAudio server answers";
    }
    if (!contains(run({"pactl", "list", "short", "sinks"}, Millis(10000)).output, "klangor_null")) {
        return "the PulseAudio server has no klangor_null sink";
    }
    return std::nullopt;
}

// One deadline covers both reading and waiting for the exit. On a timeout the output read so far
// is still returned, with exitCode left at -1.
RunResult run(const std::vector<std::string>& argv, Millis timeout)
{
    RunResult result;
    int fd = -1;
    Child child(argv, true);
    if (child.pid() < 0) {
        return result;
    }
    fd = child.outFd();
    const auto deadline = Clock::now() + timeout;
    char buffer[4096];
    for (;;) {
        // Rounded down to whole milliseconds, so a remainder below 1 ms counts as expired. The
        // check below also keeps a negative value from poll, which would take it as an endless
        // wait.
        const auto left = std::chrono::duration_cast<Millis>(deadline - Clock::now()).count();
        if (left <= 0) {
            return result; // the child is killed on the way out
        }
        pollfd p{fd, POLLIN, 0};
        // Zero is a timeout and -1 may be an interrupting signal; both go back to the deadline
        // check. A closed pipe makes poll return too, and the read then yields 0.
        if (poll(&p, 1, static_cast<int>(left)) <= 0) {
            continue;
        }
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n <= 0) {
            break;
        }
        result.output.append(buffer, static_cast<std::size_t>(n));
    }
    // A program can close its output before it exits. If the deadline has passed meanwhile, the
    // negative timeout still allows one look at the status.
    const auto status = child.waitForExit(std::chrono::duration_cast<Millis>(deadline - Clock::now()));
    if (status && WIFEXITED(*status)) {
        result.exitCode = WEXITSTATUS(*status);
    }
    return result;
}

Child::Child(const std::vector<std::string>& argv, bool stdoutPipe)
{
    m_pid = spawn(argv, stdoutPipe ? &m_outFd : nullptr);
}

Child::~Child()
{
    // The child is ended before its pipe is closed, so it does not run into a broken pipe while
    // still working.
    kill();
    if (m_outFd >= 0) {
        close(m_outFd);
    }
}

bool Child::running()
{
    // A zero timeout makes a single check, which also collects and stores the status if the
    // program has ended.
    return m_pid > 0 && !waitForExit(Millis(0));
}

std::optional<int> Child::waitForExit(Millis timeout)
{
    // A child can be collected only once, so later calls answer from the stored status. The pid
    // test matters as well: waitpid with -1 would collect any child of this process.
    if (m_status || m_pid <= 0) {
        return m_status;
    }
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        int status = 0;
        if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
            m_status = status;
            return m_status;
        }
        if (Clock::now() >= deadline) {
            return std::nullopt;
        }
        std::this_thread::sleep_for(Millis(5));
    }
}

void Child::kill()
{
    // kill with -1 would signal every process it may reach, and a collected child's id may already
    // belong to another process.
    if (m_pid <= 0 || m_status) {
        return;
    }
    ::kill(m_pid, SIGTERM);
    // The program gets two seconds to end by itself before SIGKILL, so this call can block for
    // about four seconds at worst.
    if (!waitForExit(Millis(2000))) {
        ::kill(m_pid, SIGKILL);
        // Collects the killed child so that it does not remain as a zombie.
        waitForExit(Millis(2000));
    }
}

std::string klangorProgram()
{
    return KLANGOR_PROGRAM;
}

// The format arguments are what readLoop relies on: headerless little-endian 16-bit samples, one
// channel, at sampleRate.
Recorder::Recorder(const std::string& source)
    : m_parec({"parec", "-d", source, "--raw", "--format=s16le", "--rate=44100", "--channels=1", "--latency-msec=2"},
              true)
{
    // Started in the body, not in the initialiser list: m_reader is declared before the mutex and
    // the samples, and the thread must not touch them before they are constructed.
    m_reader = std::thread([this] { readLoop(); });
}

Recorder::~Recorder()
{
    // Ending parec closes its end of the pipe, which makes the blocked read return and readLoop
    // finish. Joining first would wait for ever.
    m_parec.kill();
    m_reader.join();
}

void Recorder::readLoop()
{
    if (m_parec.outFd() < 0) {
        return;
    }
    // Carries an odd byte over to the next read: 5 bytes give 2 samples and leave 1 byte to be
    // completed.
    std::vector<unsigned char> bytes;
    unsigned char buffer[8192];
    for (;;) {
        const ssize_t n = read(m_parec.outFd(), buffer, sizeof buffer);
        // Taken before the lock, so that waiting for a test that holds the mutex does not make the
        // block look late.
        const auto arrived = Clock::now();
        if (n <= 0) {
            return;
        }
        bytes.insert(bytes.end(), buffer, buffer + n);
        const std::size_t whole = bytes.size() / 2;
        std::lock_guard lock(m_mutex);
        for (std::size_t i = 0; i < whole; ++i) {
            // Low byte first; the bytes 0xFF 0xFF make 65535, which becomes -1 as a 16-bit value.
            m_samples.push_back(static_cast<std::int16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8)));
        }
        bytes.erase(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(whole * 2));
        // The last sample of this block reached the monitor no later than now; blocks that waited in a buffer
        // only make the origin later, so the earliest origin is the closest one.
        const auto origin = arrived
            - std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(m_samples.size() / sampleRate));
        // With 441 samples in at 5.030 s the origin is 5.020 s. If the total is 882 at 5.038 s,
        // the origin is 5.018 s and replaces it; a later one would be ignored.
        if (!m_origin || origin < *m_origin) {
            m_origin = origin;
        }
    }
}

std::size_t Recorder::size()
{
    std::lock_guard lock(m_mutex);
    return m_samples.size();
}

// Returns a copy, so callers can work on it without the lock while the recording grows. The range
// is cut to what exists: with 1000 samples recorded, 900 to 1200 gives 100, and a start past the
// end gives none.
std::vector<std::int16_t> Recorder::samples(std::size_t from, std::size_t to)
{
    std::lock_guard lock(m_mutex);
    to = std::min(to, m_samples.size());
    from = std::min(from, to);
    return {m_samples.begin() + static_cast<std::ptrdiff_t>(from), m_samples.begin() + static_cast<std::ptrdiff_t>(to)};
}

bool Recorder::waitForSize(std::size_t count, Millis timeout)
{
    const auto deadline = Clock::now() + timeout;
    while (size() < count) {
        if (Clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(Millis(5));
    }
    return true;
}

// Blocks are counted from `from`, and the result is the start of the loud block, so the sound
// itself may begin up to 10 ms later. Even a zero timeout looks once at what is already recorded.
std::optional<std::size_t> Recorder::waitForSound(std::size_t from, double threshold, Millis timeout)
{
    const auto deadline = Clock::now() + timeout;
    std::size_t next = from;
    do {
        const auto have = size();
        // Only complete blocks are judged, and next survives the sleep, so no block is measured
        // twice.
        for (; next + block10ms <= have; next += block10ms) {
            if (rms(samples(next, next + block10ms)) > threshold) {
                return next;
            }
        }
        std::this_thread::sleep_for(Millis(5));
    } while (Clock::now() < deadline);
    return std::nullopt;
}

// start is the end of the last loud block. If the block 441 to 882 is loud and quiet is 1000, the
// following blocks give 441, 882 and then 1323 silent samples, and 882 is returned. The silence is
// thus tested in whole blocks.
std::optional<std::size_t> Recorder::waitForSilence(std::size_t from, std::size_t quiet, double threshold,
                                                    Millis timeout)
{
    const auto deadline = Clock::now() + timeout;
    std::size_t start = from;
    std::size_t next = from;
    do {
        const auto have = size();
        for (; next + block10ms <= have; next += block10ms) {
            if (rms(samples(next, next + block10ms)) > threshold) {
                start = next + block10ms;
            } else if (next + block10ms - start >= quiet) {
                return start;
            }
        }
        std::this_thread::sleep_for(Millis(5));
    } while (Clock::now() < deadline);
    return std::nullopt;
}

Clock::time_point Recorder::timeOfSample(std::size_t index)
{
    std::lock_guard lock(m_mutex);
    // Until the first block has arrived there is no origin, and the result counts from the clock's
    // epoch; wait for samples before using it.
    return m_origin.value_or(Clock::time_point{})
        + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(index / sampleRate));
}

std::size_t Recorder::sampleAt(Clock::time_point t)
{
    std::lock_guard lock(m_mutex);
    // Earlier times map to sample 0, because converting a negative number to size_t is undefined.
    // Later times may lie beyond the recording, which samples() cuts off.
    if (!m_origin || t <= *m_origin) {
        return 0;
    }
    return static_cast<std::size_t>(std::chrono::duration<double>(t - *m_origin).count() * sampleRate);
}

std::optional<double> pulseStreamLatencyMs(StreamKind kind, int pid)
{
    const bool playback = kind == StreamKind::Playback;
    const std::string text = run({"pactl", "list", playback ? "sink-inputs" : "source-outputs"}).output;
    const std::string header = playback ? "Sink Input #" : "Source Output #";
    // The leading blank in the pattern matches any run of white space, so the indentation of the
    // line does not matter.
    const char* deviceLine = playback ? " Sink Latency: %lf usec" : " Source Latency: %lf usec";
    // The quotes belong to the match: without them process 12 would also be found in 123 or 512.
    const std::string pidLine = "application.process.id = \"" + std::to_string(pid) + "\"";

    // One block per stream; ours carries the process id among its properties.
    struct Block
    {
        bool ours = false;
        // -1 marks a value not seen yet, since 0 is a valid latency.
        double buffer = -1, device = -1;
    };
    std::vector<Block> blocks;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind(header, 0) == 0) {
            blocks.emplace_back();
        }
        // Lines before the first header belong to no stream, and back() needs a block.
        if (blocks.empty()) {
            continue;
        }
        double v = 0;
        if (std::sscanf(line.c_str(), " Buffer Latency: %lf usec", &v) == 1) {
            blocks.back().buffer = v;
        } else if (std::sscanf(line.c_str(), deviceLine, &v) == 1) {
            blocks.back().device = v;
        } else if (contains(line, pidLine)) {
            blocks.back().ours = true;
        }
    }
    for (const auto& b : blocks) {
        if (b.ours && b.buffer >= 0 && b.device >= 0) {
            // Microseconds to milliseconds: 20000 plus 5000 gives 25.0.
            return (b.buffer + b.device) / 1000.0;
        }
    }
    return std::nullopt;
}

// A constant value of 16384 gives 0.5. An empty list counts as silent, which also avoids dividing
// by zero.
double rms(const std::vector<std::int16_t>& samples)
{
    if (samples.empty()) {
        return 0.0;
    }
    double sum = 0.0;
    for (const auto s : samples) {
        sum += (s / 32768.0) * (s / 32768.0);
    }
    return std::sqrt(sum / samples.size());
}

std::optional<std::size_t> firstAbove(const std::vector<std::int16_t>& samples, std::size_t from, double threshold)
{
    for (std::size_t i = from; i < samples.size(); ++i) {
        // The division makes it a double before abs, so -32768 becomes 1.0 without overflow.
        if (std::abs(samples[i] / 32768.0) > threshold) {
            return i;
        }
    }
    return std::nullopt;
}

// The guard keeps lag minLag - 1 above zero, where any signal matches itself perfectly, and asks
// for two full periods of the longest lag. Input outside these bounds gives 0, just as an unclear
// result does.
double period(const std::vector<std::int16_t>& samples, int minLag, int maxLag)
{
    const auto n = static_cast<int>(samples.size());
    if (minLag < 2 || maxLag <= minLag || n < 2 * maxLag) {
        return 0.0;
    }
    double mean = 0.0;
    for (const auto s : samples) {
        mean += s;
    }
    mean /= n;
    std::vector<double> x(samples.size());
    // Without removing the mean, a constant offset would correlate strongly at every lag and hide
    // the period.
    std::transform(samples.begin(), samples.end(), x.begin(), [&](std::int16_t s) { return s - mean; });

    auto correlation = [&](int lag) {
        double xy = 0, xx = 0, yy = 0;
        for (int i = 0; i + lag < n; ++i) {
            xy += x[i] * x[i + lag];
            xx += x[i] * x[i];
            yy += x[i + lag] * x[i + lag];
        }
        // Dividing by the energy of both overlapping parts keeps the value between -1 and 1, so
        // long lags with fewer pairs compare fairly. Silence has no energy and gives 0.
        return xx > 0 && yy > 0 ? xy / std::sqrt(xx * yy) : 0.0;
    };
    std::vector<double> r(static_cast<std::size_t>(maxLag + 2));
    // One lag more on either side than is searched, because the parabola needs both neighbours of
    // the best lag; hence also the size maxLag + 2.
    for (int lag = minLag - 1; lag <= maxLag + 1; ++lag) {
        r[lag] = correlation(lag);
    }
    int best = minLag;
    for (int lag = minLag; lag <= maxLag; ++lag) {
        // Strictly greater, so on a tie the shorter lag wins over its multiples.
        if (r[lag] > r[best]) {
            best = lag;
        }
    }
    if (r[best] < 0.5) {
        return 0.0;
    }
    const double a = r[best - 1], b = r[best], c = r[best + 1];
    const double denominator = a - 2 * b + c;
    // The peak of the parabola through the three points. For 0.8, 1.0 and 0.9 at best = 100 the
    // shift is 0.5 * -0.1 / -0.3, about 0.17, giving 100.17. Three points on a line have no peak,
    // so the lag stays whole.
    return best + (denominator != 0.0 ? 0.5 * (a - c) / denominator : 0.0);
}

Desktop::Desktop()
    : m_display(XOpenDisplay(nullptr))
{ }

Desktop::~Desktop()
{
    if (m_display != nullptr) {
        XCloseDisplay(m_display);
    }
}

namespace {

std::optional<long> windowPid(Display* display, Window window)
{
    const Atom pidAtom = XInternAtom(display, "_NET_WM_PID", False);
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::optional<long> pid;
    if (XGetWindowProperty(display, window, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after, &data)
            == Success
        && data != nullptr && count == 1 && format == 32) {
        // Xlib hands out 32-bit properties as an array of long, even where long has 64 bits. A
        // window without the property yields nothing, which equals no pid.
        pid = *reinterpret_cast<long*>(data);
    }
    if (data != nullptr) {
        XFree(data);
    }
    return pid;
}

} // namespace

// Looks only at direct children of the root window, and at least once even with a zero timeout.
// XQueryTree lists them from the bottom of the stack up, so the lowest of several matches is
// returned.
std::optional<unsigned long> Desktop::findWindow(int pid, const std::string& title, Millis timeout,
                                                 std::optional<unsigned long> except)
{
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        Window root = 0, parent = 0;
        Window* children = nullptr;
        unsigned int count = 0;
        std::optional<unsigned long> found;
        if (XQueryTree(m_display, DefaultRootWindow(m_display), &root, &parent, &children, &count)) {
            for (unsigned int i = 0; i < count && !found; ++i) {
                // The process is compared first, so titles are read only for its own windows. An
                // empty except equals no window, and an empty title matches every one.
                if (windowPid(m_display, children[i]) == pid && viewable(children[i]) && children[i] != except
                    && contains(this->title(children[i]), title)) {
                    found = children[i];
                }
            }
            if (children != nullptr) {
                XFree(children);
            }
        }
        if (found || Clock::now() >= deadline) {
            return found;
        }
        std::this_thread::sleep_for(Millis(20));
    }
}

bool Desktop::viewable(unsigned long window)
{
    XWindowAttributes attributes{};
    // A window that is gone raises an X error; the default handler would end the test program.
    auto* previous = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    const bool ok = XGetWindowAttributes(m_display, window, &attributes) != 0;
    // Waits for errors still on their way, so that they reach the silent handler and not the one
    // restored next.
    XSync(m_display, False);
    XSetErrorHandler(previous);
    return ok && attributes.map_state == IsViewable;
}

bool Desktop::waitUntilHidden(unsigned long window, Millis timeout)
{
    const auto deadline = Clock::now() + timeout;
    while (viewable(window)) {
        if (Clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(Millis(20));
    }
    return true;
}

std::string Desktop::title(unsigned long window)
{
    const Atom nameAtom = XInternAtom(m_display, "_NET_WM_NAME", False);
    const Atom utf8 = XInternAtom(m_display, "UTF8_STRING", False);
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::string text;
    // The length counts 32-bit units, so up to 4096 bytes are read. A property of another type
    // delivers no text and leads to the older name below.
    if (XGetWindowProperty(m_display, window, nameAtom, 0, 1024, False, utf8, &type, &format, &count, &after, &data)
            == Success
        && data != nullptr) {
        text.assign(reinterpret_cast<char*>(data), count);
    }
    if (data != nullptr) {
        XFree(data);
    }
    if (text.empty()) {
        char* name = nullptr;
        if (XFetchName(m_display, window, &name) && name != nullptr) {
            text = name;
            XFree(name);
        }
    }
    return text;
}

Rect Desktop::clientArea(unsigned long window)
{
    XWindowAttributes attributes{};
    XGetWindowAttributes(m_display, window, &attributes);
    int x = 0, y = 0;
    Window child = 0;
    // The position in the attributes is relative to the parent window, so the window's own corner
    // is translated to the root instead.
    XTranslateCoordinates(m_display, window, DefaultRootWindow(m_display), 0, 0, &x, &y, &child);
    return {x, y, attributes.width, attributes.height};
}

void Desktop::requestClose(unsigned long window)
{
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(m_display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(m_display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    // With an empty event mask the event goes to the client that created the window. The call
    // returns before that program has acted on it; waitUntilHidden can follow up.
    XSendEvent(m_display, window, False, NoEventMask, &event);
    XSync(m_display, False);
}

Desktop::Shot Desktop::screenshot()
{
    Shot shot;
    const Window root = DefaultRootWindow(m_display);
    XWindowAttributes attributes{};
    XGetWindowAttributes(m_display, root, &attributes);
    XImage* image = XGetImage(m_display, root, 0, 0, attributes.width, attributes.height, AllPlanes, ZPixmap);
    if (image == nullptr) {
        // A failed capture returns a shot of size 0 by 0 with no pixels.
        return shot;
    }
    shot.width = attributes.width;
    shot.height = attributes.height;
    shot.pixels.resize(static_cast<std::size_t>(shot.width) * shot.height);
    // Scales a channel of any width to 0 to 255: mask 0xF800 has shift 11 and maximum 31, so a
    // value of 16 becomes 16 * 255 / 31 = 131. A zero mask is caught first, as counting its
    // trailing zeros is undefined.
    auto channel = [](unsigned long pixel, unsigned long mask) {
        if (mask == 0) {
            return 0;
        }
        const int shift = __builtin_ctzl(mask);
        const unsigned long value = (pixel & mask) >> shift;
        const unsigned long max = mask >> shift;
        return static_cast<int>(value * 255 / max);
    };
    for (int y = 0; y < shot.height; ++y) {
        for (int x = 0; x < shot.width; ++x) {
            const unsigned long p = XGetPixel(image, x, y);
            shot.pixels[static_cast<std::size_t>(y) * shot.width + x]
                = {channel(p, image->red_mask), channel(p, image->green_mask), channel(p, image->blue_mask)};
        }
    }
    XDestroyImage(image);
    return shot;
}

bool Desktop::waitForColours(const std::vector<std::pair<Point, Rgb>>& expected, Millis timeout)
{
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        const auto shot = screenshot();
        if (std::all_of(expected.begin(), expected.end(), [&](const auto& e) {
                // The size is tested before at(), which does not check bounds; a failed screenshot
                // therefore counts as not matching. Colours must match exactly, and points must
                // not be negative.
                return e.first.x < shot.width && e.first.y < shot.height && shot.at(e.first.x, e.first.y) == e.second;
            })) {
            return true;
        }
        if (Clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(Millis(50));
    }
}

// The rectangle must lie inside the shot. A 10 x 10 area with 25 matching pixels gives 0.25, an
// empty area 0.
double Desktop::Shot::share(Rect r, const std::vector<Rgb>& colours) const
{
    int hits = 0;
    for (int y = r.y; y < r.y + r.h; ++y) {
        for (int x = r.x; x < r.x + r.w; ++x) {
            if (std::find(colours.begin(), colours.end(), at(x, y)) != colours.end()) {
                ++hits;
            }
        }
    }
    return r.w * r.h > 0 ? static_cast<double>(hits) / (r.w * r.h) : 0.0;
}

void Desktop::Shot::savePpm(const std::string& path) const
{
    std::ofstream out(path, std::ios::binary);
    out << "P6\n" << width << ' ' << height << "\n255\n";
    for (const auto& p : pixels) {
        // The binary format takes one byte per channel, so values must lie within 0 to 255.
        const char rgb[3] = {static_cast<char>(p.r), static_cast<char>(p.g), static_cast<char>(p.b)};
        out.write(rgb, 3);
    }
}

void Desktop::moveTo(int x, int y)
{
    // Screen -1 stands for the one the pointer is on.
    XTestFakeMotionEvent(m_display, -1, x, y, CurrentTime);
    XSync(m_display, False);
}

void Desktop::press()
{
    XTestFakeButtonEvent(m_display, 1, True, CurrentTime);
    XSync(m_display, False);
}

void Desktop::release()
{
    XTestFakeButtonEvent(m_display, 1, False, CurrentTime);
    XSync(m_display, False);
}

void Desktop::click(int x, int y)
{
    moveTo(x, y);
    press();
    release();
}

void Desktop::taps(int count, int gapMs)
{
    constexpr unsigned long pressedMs = 10;
    for (int i = 0; i < count; ++i) {
        // A delay counts from the event before it, and CurrentTime is 0, meaning none. With gapMs
        // at 90 the presses follow each other every 10 + 90 = 100 ms.
        XTestFakeButtonEvent(m_display, 1, True, i == 0 ? CurrentTime : static_cast<unsigned long>(gapMs));
        XTestFakeButtonEvent(m_display, 1, False, pressedMs);
    }
    // Only sends the requests; XSync would block here until the last delay had run out.
    XFlush(m_display);
}

void Desktop::sync()
{
    XSync(m_display, False);
}

void Desktop::key(const std::string& keysym, bool shift)
{
    // This finds the key, not its shift level: "A" without shift presses the same key as "a".
    const KeyCode code = XKeysymToKeycode(m_display, XStringToKeysym(keysym.c_str()));
    const KeyCode shiftCode = XKeysymToKeycode(m_display, XK_Shift_L);
    if (shift) {
        XTestFakeKeyEvent(m_display, shiftCode, True, CurrentTime);
    }
    XTestFakeKeyEvent(m_display, code, True, CurrentTime);
    XTestFakeKeyEvent(m_display, code, False, CurrentTime);
    // Shift goes up after the key, so it covers both key events and is not left held for later
    // input.
    if (shift) {
        XTestFakeKeyEvent(m_display, shiftCode, False, CurrentTime);
    }
    XSync(m_display, False);
}

} // namespace e2e
