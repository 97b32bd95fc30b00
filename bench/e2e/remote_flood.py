#!/usr/bin/python3
"""The remote under a flood from the LAN, in one run of the real program under the test servers, started with a soft
limit of 1,024 open files: an attacker without the key, from 250 addresses 127.0.1.x (other hosts on the LAN; the
page comes from 127.0.0.1), holds 1,000 idle and 1,000 slow connections (an unfinished request head, 16 KiB more
every second) for a while, opening a new one for each the program closes (at most 1,000 a second). Meanwhile
headless Chromium loads the keyed page again and again and taps slot 1 (tap to first sound at the null sink's
monitor, as remote_latency.py measures it), and an OSC message with the key plays slot 2. The program's open
descriptors and resident memory are sampled twice a second, before, during and after the flood, and its standard
error is counted.

The reference is the same program at rest, in the same run: the descriptors and memory before the flood, and the
taps before it.

With "senders", one flood after another instead, each for `seconds` (default 15): OSC without the key, 20,000
datagrams a second whose address is 1,000 control characters; OSC, 100 a second with 60,000-byte addresses; HTTP, 82
requests a second with a 60,000-byte control-character Host; and idle connections without the key from 138
addresses (127.0.2.x), each closed one opened again. Measured at rest and during each: a click on the touch screen's
play button to the first sound (as remote_latency.py does, through xdotool); a keyed page in headless Chromium that
holds the horn (switched on in the settings window first) and freezes, its connection open but its renewals stopped
(a tablet that hangs), from its last renewal to the horn's silence at the sink; during the last, keyed page loads
from 127.0.0.1 on raw sockets, counting those reset or closed before their answer; and the lines the program wrote
to standard error. The reference is the click at rest in the same run. The machine is shared: the figures are
noisy, the ratios less so.

Usage: remote_flood.py KLANGOR_PROGRAM [seconds] [hard|control|senders]   (default 60 s; "hard": the hard limit is
1,024 too, so the program cannot raise its soft limit and its own guard must hold; "control": the same attack aimed
at a sink on another port, so the program only shares the machine with it; needs DISPLAY and the test PulseAudio
server)"""
import os
import resource
import select
import shutil
import socket
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "e2e"))
from remote_support import (SETTINGS_BUTTON, SLOT1_PLAY, Recorder, end_program, free_port_pair, key_of,  # noqa: E402
                            open_browser, start_program, wait_until)

HORN_ON = (399 + 64 + 37, 261 + 224 + 27)  # the horn's "on" in the settings window
BACK_TO_MAIN = (400 + 289 + 27, 8 + 32 + 27)  # the settings window's way back to the main window
IDLE = 1000
SLOW = 1000
REOPEN_PER_SECOND = 1000
TICK_MS = 50
PAD = 16 * 1024  # a slow connection's head grows by this much a second: past the 64 KiB limit in its fifth second
# Other hosts of the LAN, as the program sees them, 250 of them in turn; the page comes from 127.0.0.1.
ATTACKERS = ["127.0.1.%d" % i for i in range(1, 251)]
SOFT_LIMIT = 1024


def attack(port, seconds):
    """The attacker, in a process of its own: keeps IDLE + SLOW connections open for `seconds`."""
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))
    poller = select.poll()
    sockets = {}  # fd: (socket, slow)

    def open_one(slow):
        s = socket.socket()
        s.bind((ATTACKERS[len(sockets) % len(ATTACKERS)], 0))
        s.setblocking(False)
        s.connect_ex(("127.0.0.1", port))
        sockets[s.fileno()] = (s, slow)
        poller.register(s.fileno(), select.POLLIN | select.POLLERR | select.POLLHUP)
        if slow:
            try:
                s.send(b"GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Pad: ")
            except OSError:
                pass

    for i in range(IDLE + SLOW):
        open_one(i >= IDLE)
    closed = {False: 0, True: 0}
    reopened = 0
    end = time.monotonic() + seconds
    next_pad = time.monotonic() + 1
    budget = 0.0
    last = time.monotonic()
    while time.monotonic() < end:
        for fd, _ in poller.poll(TICK_MS):
            s, slow = sockets.pop(fd)
            poller.unregister(fd)
            s.close()
            closed[slow] += 1
        # New connections for those closed, spread over the second.
        now = time.monotonic()
        budget = min(budget + (now - last) * REOPEN_PER_SECOND, REOPEN_PER_SECOND * TICK_MS / 1000)
        last = now
        open_slow = sum(1 for _, slow in sockets.values() if slow)
        missing = {False: IDLE - (len(sockets) - open_slow), True: SLOW - open_slow}
        while budget >= 1 and (missing[False] > 0 or missing[True] > 0):
            # Turn about, so that both kinds are kept up.
            slow = missing[True] > missing[False]
            open_one(slow)
            missing[slow] -= 1
            reopened += 1
            budget -= 1
        if time.monotonic() >= next_pad:
            next_pad += 1
            for s, slow in list(sockets.values()):
                if slow:
                    try:
                        s.send(b"a" * PAD)
                    except OSError:
                        pass
    for s, _ in sockets.values():
        s.close()
    print("attacker: %d idle and %d slow connections closed by the program, %d opened again"
          % (closed[False], closed[True], reopened), flush=True)


def osc_message(address):
    """An OSC message without arguments: the address, padded to four bytes, and an empty type tag string."""
    padded = address + b"\0" * (4 - len(address) % 4)
    return padded + b",\0\0\0"


SENDER_FLOODS = [
    ("osc-controls", "OSC, 20,000/s, 1,000 control characters"),
    ("osc-long", "OSC, 100/s, 60,000-byte addresses"),
    ("http-host", "HTTP, 82/s, 60,000-byte control-char Host"),
    ("idle-138", "idle connections from 138 addresses"),
]


def sender_flood(kind, port, seconds):
    """One of SENDER_FLOODS, in a process of its own, for `seconds`."""
    end = time.monotonic() + seconds
    start = time.monotonic()
    sent = 0
    if kind.startswith("osc"):
        udp = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        data, rate = ((osc_message(b"/" + b"\x01" * 1000), 20000) if kind == "osc-controls"
                      else (osc_message(b"/" + b"\x02" * 60000), 100))
        while time.monotonic() < end:
            due = int((time.monotonic() - start) * rate)
            while sent < due:
                try:
                    udp.sendto(data, ("127.0.0.1", port + 1))
                except OSError:
                    pass
                sent += 1
            time.sleep(0.005)
    elif kind == "http-host":
        request = b"GET / HTTP/1.1\r\nHost: " + b"\x01" * 60000 + b"\r\n\r\n"
        while time.monotonic() < end:
            if sent < int((time.monotonic() - start) * 82):
                with socket.socket() as tcp:
                    tcp.settimeout(1)
                    try:
                        tcp.connect(("127.0.0.1", port))
                        tcp.sendall(request)
                    except OSError:
                        pass
                sent += 1
            time.sleep(0.002)
    else:
        poller = select.poll()
        sockets = {}
        addresses = ["127.0.2.%d" % i for i in range(1, 139)]
        budget, last = 0.0, time.monotonic()
        while time.monotonic() < end:
            now = time.monotonic()
            budget = min(budget + (now - last) * REOPEN_PER_SECOND, REOPEN_PER_SECOND * TICK_MS / 1000)
            last = now
            while budget >= 1 and len(sockets) < 2 * len(addresses):
                tcp = socket.socket()
                tcp.bind((addresses[sent % len(addresses)], 0))
                tcp.setblocking(False)
                tcp.connect_ex(("127.0.0.1", port))
                sockets[tcp.fileno()] = tcp
                poller.register(tcp.fileno(), select.POLLIN | select.POLLERR | select.POLLHUP)
                sent += 1
                budget -= 1
            for fd, _ in poller.poll(TICK_MS):
                poller.unregister(fd)
                sockets.pop(fd).close()
        for tcp in sockets.values():
            tcp.close()
    print("flood %s: %d sent" % (kind, sent), flush=True)


def keyed_load(port, key):
    """One keyed page load on a raw socket from 127.0.0.1: whether the page came whole."""
    with socket.socket() as tcp:
        tcp.settimeout(5)
        try:
            tcp.connect(("127.0.0.1", port))
            tcp.sendall(b"GET /?key=%s HTTP/1.1\r\nHost: 127.0.0.1:%d\r\nConnection: close\r\n\r\n"
                        % (key.encode(), port))
            answer = b""
            while b"</html>" not in answer:
                block = tcp.recv(65536)
                if not block:
                    return False
                answer += block
            return answer.startswith(b"HTTP/1.1 200")
        except OSError:
            return False


def senders(program, seconds):
    """The floods from senders, one after another, and a click on the touch screen at rest and during each."""
    port = free_port_pair()
    recorder = Recorder()
    log = tempfile.TemporaryFile()
    app, page = start_program(program, port, dict(os.environ, QT_QPA_PLATFORM="xcb"), None, log)
    key = key_of(page)

    def lines_so_far():
        log.seek(0)
        return len(log.read().splitlines())

    def click():
        clicked = time.time()
        subprocess.run(["xdotool", "click", "1"], check=True)
        onset = recorder.wait_for(max(0, recorder.sample_at(clicked) - 441), True, 5, "sound")
        latency = recorder.time_of(onset) - clicked
        time.sleep(0.4)  # past the bounce guard
        subprocess.run(["xdotool", "click", "1"], check=True)
        recorder.wait_for(recorder.size(), False, 5, "silence")
        time.sleep(0.4)
        return latency

    def horn_frozen():
        """The page holds the horn, then hangs: its last renewal to the horn's silence at the sink."""
        browser.execute_script("holdHorn(true);")
        recorder.wait_for(recorder.size(), True, 5, "the horn")
        time.sleep(0.3)
        frozen = browser.execute_script(
            "clearInterval(hornRenewal); send({action: 'horn', down: true}); return Date.now();") / 1000
        silent = recorder.wait_for(max(0, recorder.sample_at(frozen) - 441), False, 5, "the horn's end")
        browser.execute_script("holdHorn(false);")  # the finger lifted at last: the next hold is a new press
        time.sleep(0.3)
        return recorder.time_of(silent) - frozen

    def ms(values):
        v = [x * 1000 for x in values]
        return "median %6.1f ms  max %6.1f  (n=%d)" % (statistics.median(v), max(v), len(v))

    profile = tempfile.mkdtemp(prefix="klangor-chromium-")
    browser = open_browser(profile)
    try:
        subprocess.run(["timeout", "20", "xdotool", "search", "--sync", "--onlyvisible", "--pid", str(app.pid),
                        "--name", "Klangor"], check=True, stdout=subprocess.DEVNULL)
        time.sleep(2)  # the program settled
        switch_horn_on()
        browser.get(page)
        wait_until(lambda: browser.execute_script("return !horn.hidden && socket.readyState === 1;"), 10,
                   "the page's horn")
        # Once: "mousemove --sync" to where the pointer already is waits for a move that never comes.
        subprocess.run(["xdotool", "mousemove", str(SLOT1_PLAY[0]), str(SLOT1_PLAY[1])], check=True)
        rest = [click() for _ in range(8)]
        print("%-44s %s" % ("click to first sound, at rest", ms(rest)))
        print("%-44s %s" % ("  frozen page's horn to silence, at rest", ms([horn_frozen() for _ in range(4)])))
        for kind, name in SENDER_FLOODS:
            lines_before = lines_so_far()
            flood = subprocess.Popen([sys.executable, os.path.abspath(__file__), "--sender-flood", kind, str(port),
                                      str(seconds)])
            time.sleep(1)  # the flood under way
            clicks, loads, horns = [], [], []
            while flood.poll() is None:
                if app.poll() is not None:
                    raise AssertionError("the program is gone (status %s)" % app.returncode)
                clicks.append(click())
                horns.append(horn_frozen())
                if kind == "idle-138":
                    loads += [keyed_load(port, key) for _ in range(10)]
            print("%-44s %s  ratio to rest %.2f" % (name, ms(clicks), statistics.median(clicks)
                                                     / statistics.median(rest)))
            print("%-44s %s" % ("  frozen page's horn to silence", ms(horns)))
            if loads:
                print("%-44s %d of %d" % ("  keyed loads refused or reset", loads.count(False), len(loads)))
            print("%-44s %d" % ("  lines on standard error", lines_so_far() - lines_before))
            time.sleep(2)  # what the flood left behind is done with
        print("%-44s %s" % ("click to first sound, at rest again", ms([click() for _ in range(4)])))
    except BaseException:
        log.seek(0)
        sys.stderr.write(log.read().decode(errors="replace")[-3000:])
        raise
    finally:
        browser.quit()
        shutil.rmtree(profile, True)
        end_program(app)
        recorder.close()


def switch_horn_on():
    """The settings window's "on" of the horn, and back to the main window."""
    subprocess.run(["xdotool", "mousemove", str(SETTINGS_BUTTON[0]), str(SETTINGS_BUTTON[1]), "click", "1"],
                   check=True)
    found = subprocess.run(["timeout", "10", "xdotool", "search", "--sync", "--onlyvisible", "--name",
                            "Einstellungen$"], check=True, capture_output=True, text=True).stdout.split()[0]
    geometry = subprocess.run(["xdotool", "getwindowgeometry", "--shell", found], check=True, capture_output=True,
                              text=True).stdout
    place = dict(line.split("=") for line in geometry.split())
    x, y = int(place["X"]), int(place["Y"])
    for point in (HORN_ON, BACK_TO_MAIN):
        subprocess.run(["xdotool", "mousemove", str(x + point[0]), str(y + point[1]), "click", "1"], check=True)
        time.sleep(0.3)


def sink(port, seconds):
    """For the control run: takes the attacker's connections in the program's place and closes each at once."""
    server = socket.socket()
    server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    server.bind(("0.0.0.0", port))
    server.listen(128)
    server.settimeout(0.1)
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        try:
            server.accept()[0].close()
        except socket.timeout:
            pass
    server.close()


def descriptors(pid):
    return len(os.listdir("/proc/%d/fd" % pid))


def resident_mb(pid):
    with open("/proc/%d/status" % pid) as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) / 1024
    return 0.0


def cpu_seconds(pid):
    with open("/proc/%d/stat" % pid) as stat:
        fields = stat.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def main():
    if len(sys.argv) > 1 and sys.argv[1] == "--attack":
        attack(int(sys.argv[2]), float(sys.argv[3]))
        return
    if len(sys.argv) > 1 and sys.argv[1] == "--sink":
        sink(int(sys.argv[2]), float(sys.argv[3]))
        return
    if len(sys.argv) > 1 and sys.argv[1] == "--sender-flood":
        sender_flood(sys.argv[2], int(sys.argv[3]), float(sys.argv[4]))
        return
    program = sys.argv[1]
    if len(sys.argv) > 3 and sys.argv[3] == "senders":
        senders(program, float(sys.argv[2]))
        return
    seconds = float(sys.argv[2]) if len(sys.argv) > 2 else 60
    hard = len(sys.argv) > 3 and sys.argv[3] == "hard"
    # The control: the same attack on another port, so that only the machine's load reaches the program.
    control = len(sys.argv) > 3 and sys.argv[3] == "control"
    hard_limit = SOFT_LIMIT if hard else resource.getrlimit(resource.RLIMIT_NOFILE)[1]

    def limit():
        resource.setrlimit(resource.RLIMIT_NOFILE, (SOFT_LIMIT, hard_limit))

    port = free_port_pair()
    recorder = Recorder()
    log = tempfile.TemporaryFile()
    app, page = start_program(program, port, dict(os.environ, QT_QPA_PLATFORM="xcb"), limit, log)
    profile = tempfile.mkdtemp(prefix="klangor-chromium-")
    browser = open_browser(profile)
    attacker = None
    samples = []  # (time, descriptors, MB)
    pushes = []  # tap to the page showing the slot playing

    def sample():
        samples.append((time.monotonic(), descriptors(app.pid), resident_mb(app.pid)))

    def load_page():
        started = time.monotonic()
        browser.get(page)
        wait_until(lambda: "connected" in browser.find_element("id", "status").get_attribute("class"), 10,
                   "the page's connection")
        return time.monotonic() - started

    def tap():
        tapped = browser.execute_script(
            "const t = Date.now(); document.getElementById('play1').click(); return t;") / 1000
        onset = recorder.wait_for(max(0, recorder.sample_at(tapped) - 441), True, 3, "sound")
        latency = recorder.time_of(onset) - tapped
        shown = wait_until(lambda: browser.execute_script(
            "return document.getElementById('tile1').className.endsWith('playing') && Date.now();"), 5,
            "slot 1 playing on the page") / 1000
        pushes.append(shown - tapped)
        time.sleep(0.35)  # past the bounce guard
        browser.execute_script("document.getElementById('play1').click();")
        recorder.wait_for(recorder.size(), False, 3, "silence")
        time.sleep(0.3)  # the page has heard of the stop
        return latency

    try:
        loads_before = [load_page() for _ in range(3)]
        time.sleep(2)  # the program settled
        for _ in range(4):
            sample()
            time.sleep(0.5)
        before_fd = max(s[1] for s in samples)
        before_mb = max(s[2] for s in samples)
        taps_before = [tap() for _ in range(5)]

        cpu_start = cpu_seconds(app.pid)
        target = port
        if control:
            target = free_port_pair()
            sink_process = subprocess.Popen([sys.executable, os.path.abspath(__file__), "--sink", str(target),
                                             str(seconds + 2)])
            time.sleep(0.5)
        attacker = subprocess.Popen([sys.executable, os.path.abspath(__file__), "--attack", str(target), str(seconds)])
        started = time.monotonic()
        taps, loads, osc_ok = [], [], 0
        next_load = started + 5
        while attacker.poll() is None:
            sample()
            if app.poll() is not None:
                raise AssertionError("the program is gone (status %s)" % app.returncode)
            if time.monotonic() >= next_load:
                next_load = time.monotonic() + 10
                loads.append(load_page())
                subprocess.run(["oscsend", "127.0.0.1", str(port + 1), "/klangor/slot/2/play", "s", key_of(page)],
                               check=True)
                wait_until(lambda: browser.find_element("id", "tile2").get_attribute("class").split()[-1]
                           == "playing", 3, "slot 2 playing after OSC")
                osc_ok += 1
                time.sleep(0.35)  # past the bounce guard
                browser.execute_script("document.getElementById('play2').click();")
                wait_until(lambda: browser.find_element("id", "tile2").get_attribute("class").split()[-1]
                           == "ready", 3, "slot 2 stopped")
                recorder.wait_for(recorder.size(), False, 3, "silence")
            taps.append(tap())
        attack_end = time.monotonic()
        cpu_share = (cpu_seconds(app.pid) - cpu_start) / (attack_end - started)
        back = None
        while time.monotonic() < attack_end + 15:
            sample()
            t, fd, mb = samples[-1]
            if back is None and fd <= before_fd and mb <= before_mb * 1.1 + 5:
                back = t - attack_end
            time.sleep(0.5)
        during = [s for s in samples if started <= s[0] <= attack_end]
        after10 = [s for s in samples if s[0] >= attack_end + 10]
        log.seek(0)
        lines = log.read().decode(errors="replace").splitlines()

        def ms(values):
            v = [x * 1000 for x in values]
            return "median %6.1f ms   max %6.1f   over 100 ms: %d of %d" % (
                statistics.median(v), max(v), sum(1 for x in v if x > 100), len(v))
        print("soft limit %d, hard limit %d, flood of %d idle + %d slow connections for %.0f s%s"
              % (SOFT_LIMIT, hard_limit, IDLE, SLOW, seconds,
                 " (control: aimed at another port)" if control else ""))
        print("%-44s %s" % ("program alive throughout", "yes" if app.poll() is None else "NO"))
        print("%-44s %s" % ("tap to first sound, at rest", ms(taps_before)))
        print("%-44s %s" % ("tap to first sound, during the flood", ms(taps)))
        print("%-44s %s" % ("tap to the page showing it, at rest", ms(pushes[:len(taps_before)])))
        print("%-44s %s" % ("tap to the page showing it, during", ms(pushes[len(taps_before):])))
        print("%-44s %s" % ("keyed page load, at rest", ms(loads_before)))
        print("%-44s %s" % ("keyed page load, during the flood", ms(loads)))
        print("%-44s %d of %d" % ("OSC play with the key during the flood", osc_ok, len(loads)))
        print("%-44s %d / max %d / %d" % ("descriptors: before / during / 10 s after", before_fd,
                                           max(s[1] for s in during), max(s[1] for s in after10)))
        print("%-44s %.1f / max %.1f / %.1f" % ("resident MB: before / during / 10 s after", before_mb,
                                                 max(s[2] for s in during), max(s[2] for s in after10)))
        print("%-44s %.0f %% of one core" % ("the program's processor time during the flood", cpu_share * 100))
        print("%-44s %.2f" % ("load average at the end (2 cores)", os.getloadavg()[0]))
        print("%-44s %s" % ("back to the start values after", "%.1f s" % back if back is not None else "NOT within 15 s"))
        print("%-44s %d (%.1f a second)" % ("lines on standard error during the run", len(lines),
                                            len(lines) / max(1.0, attack_end - started)))
        attacker.wait()
        if control:
            sink_process.wait()
    except BaseException:
        log.seek(0)
        sys.stderr.write(log.read().decode(errors="replace")[-3000:])
        raise
    finally:
        if attacker and attacker.poll() is None:
            attacker.kill()
            attacker.wait()
        browser.quit()
        shutil.rmtree(profile, True)
        end_program(app)
        recorder.close()


if __name__ == "__main__":
    main()
