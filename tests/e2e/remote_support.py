"""What the remote's end-to-end test and its latency figures share: the real program started with --remote, a
headless Chromium on its page, and the sound at the PulseAudio null sink's monitor recorded with parec."""
import array
import json
import math
import os
import select
import socket
import subprocess
import tempfile
import threading
import time

from selenium import webdriver
from selenium.webdriver.chrome.service import Service

RATE = 44100
BLOCK = RATE // 100  # 10 ms
LOGO = (589, 322)  # the main window's logo, which takes no press: keys go to the window under the pointer
SLOT1_PLAY = (47, 152)  # slot 1's play button on the main window
SETTINGS_BUTTON = (744, 329)  # the main window's button to the settings window


def wait_until(condition, timeout, what):
    """Polls `condition` until it gives a true value, at most `timeout` seconds."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        value = condition()
        if value:
            return value
        time.sleep(0.005)
    raise AssertionError("gave up waiting for " + what)


def free_port_pair():
    """A TCP port whose next port is free for UDP too (page and OSC)."""
    while True:
        with socket.socket() as tcp:
            tcp.bind(("127.0.0.1", 0))
            port = tcp.getsockname()[1]
        if port >= 65534:
            continue
        with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as udp:
            try:
                udp.bind(("0.0.0.0", port + 1))
            except OSError:
                continue
        return port


def own_folders(env, kept_assignment=None):
    """`env` with a log and a slots' assignment folder of the program's own, so that no show kept by an earlier run
    comes back in it; with `kept_assignment` (the assignment file's JSON as a dict), the one a run that did not end
    normally left there."""
    own = tempfile.mkdtemp(prefix="klangor-remote-")
    if kept_assignment is not None:
        os.makedirs(own + "/state/klangor")
        with open(own + "/state/klangor/belegung.json", "w", encoding="utf-8") as kept:
            json.dump(dict(kept_assignment, running=True), kept)
    return dict(env, XDG_DATA_HOME=own + "/data", XDG_STATE_HOME=own + "/state")


def start_program(program, port, env, preexec_fn=None, stderr=None, kept_assignment=None):
    """The program with its remote on `port`, and the page's address on the loopback address, once it printed
    it. `preexec_fn` runs in the child before the program (to set its limits), `stderr` takes its standard error,
    `kept_assignment` is what a crash left (see own_folders)."""
    app = subprocess.Popen([program, "--remote", "--remote-port=%d" % port], stdout=subprocess.PIPE,
                           env=own_folders(env, kept_assignment), preexec_fn=preexec_fn, stderr=stderr)
    ready, _, _ = select.select([app.stdout], [], [], 20)
    line = app.stdout.readline().decode() if ready else ""
    if not line.startswith("Fernbedienung: http://"):
        app.kill()
        raise AssertionError("the program printed no address: %r" % line)
    key = line.split()[1].split("?key=")[1]
    return app, "http://127.0.0.1:%d/?key=%s" % (port, key)


def key_of(page_address):
    return page_address.split("?key=")[1]


def end_program(app):
    app.terminate()
    try:
        app.wait(10)
    except subprocess.TimeoutExpired:
        app.kill()
        app.wait()
    app.stdout.close()


def open_browser(profile):
    """Headless Chromium with a fresh profile, kept off every network service of its own."""
    options = webdriver.ChromeOptions()
    options.binary_location = "/usr/bin/chromium"
    for argument in ["--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
                     "--disable-background-networking", "--disable-component-update", "--disable-sync",
                     "--user-data-dir=" + profile, "--window-size=1024,768"]:
        options.add_argument(argument)
    return webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)


class Recorder:
    """Mono 16-bit samples from the null sink's monitor, recorded from construction on, with a time line: each
    sample's wall-clock time from the block that arrived earliest relative to its position."""

    def __init__(self):
        self.samples = array.array("h")
        self.origin = None  # wall-clock time of sample 0
        self.lock = threading.Lock()
        self.process = subprocess.Popen(
            ["parec", "-d", "klangor_null.monitor", "--raw", "--format=s16le", "--channels=1",
             "--rate=%d" % RATE, "--latency-msec=10"], stdout=subprocess.PIPE)
        self.thread = threading.Thread(target=self._read, daemon=True)
        self.thread.start()

    def _read(self):
        rest = b""
        while True:
            data = self.process.stdout.read1(4096)
            arrived = time.time()
            if not data:
                return
            data = rest + data
            usable = len(data) - len(data) % 2
            rest = data[usable:]
            with self.lock:
                self.samples.frombytes(data[:usable])
                origin = arrived - len(self.samples) / RATE
                self.origin = origin if self.origin is None else min(self.origin, origin)

    def size(self):
        with self.lock:
            return len(self.samples)

    def time_of(self, sample):
        with self.lock:
            return self.origin + sample / RATE

    def sample_at(self, wall_time):
        with self.lock:
            return max(0, int((wall_time - self.origin) * RATE))

    def level(self, start, end):
        with self.lock:
            block = self.samples[start:end]
        return math.sqrt(sum(s * s for s in block) / max(1, len(block))) / 32768.0

    def wait_for(self, start, loud, timeout, what):
        """The first 10 ms block at or after `start` that is loud (or quiet, for loud=False)."""
        def find():
            position = start
            while position + BLOCK <= self.size():
                level = self.level(position, position + BLOCK)
                if (level > 0.01) if loud else (level < 1e-4):
                    return position + 1  # never 0, so that a find at the start counts
                position += BLOCK
            return None
        return wait_until(find, timeout, what) - 1

    def close(self):
        self.process.kill()
        self.process.wait()
        self.process.stdout.close()
