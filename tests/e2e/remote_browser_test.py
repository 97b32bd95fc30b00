#!/usr/bin/python3
"""The LAN remote end to end: the real program under Xvfb playing into the PulseAudio null sink, its page opened by
a headless Chromium through Selenium. A tap on slot 1 sounds at the sink's monitor, the page's countdown follows
the program's, a key press in the program and an OSC message (oscsend) show on the page, and stop-all silences.
Every wait is bounded and ends as soon as what it waits for is there.

Usage: remote_browser_test.py KLANGOR_PROGRAM. Exits 77 (skipped) when the test servers are not there, unless
KLANGOR_TEST_SERVERS_REQUIRED is set."""
import array
import math
import os
import select
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time
import unittest

from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import WebDriverWait

RATE = 44100
BLOCK = RATE // 100  # 10 ms
LOGO = (589, 322)  # the main window's logo, which takes no press: keys go to the window under the pointer
PROGRAM = None


def wait_until(condition, timeout, what):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        value = condition()
        if value:
            return value
        time.sleep(0.02)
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


class Recorder:
    """Mono 16-bit samples from the null sink's monitor, recorded from construction on."""

    def __init__(self):
        self.samples = array.array("h")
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
            if not data:
                return
            data = rest + data
            usable = len(data) - len(data) % 2
            rest = data[usable:]
            with self.lock:
                self.samples.frombytes(data[:usable])

    def size(self):
        with self.lock:
            return len(self.samples)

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


class RemoteBrowserTest(unittest.TestCase):
    def setUp(self):
        self.port = free_port_pair()
        self.recorder = Recorder()
        self.addCleanup(self.recorder.close)
        self.app = subprocess.Popen([PROGRAM, "--remote", "--remote-port=%d" % self.port],
                                    stdout=subprocess.PIPE, env=dict(os.environ, QT_QPA_PLATFORM="xcb"))
        self.addCleanup(self._end_program)
        line = self._read_line(20)
        self.assertTrue(line.startswith("Fernbedienung: http://"), line)
        address = line.split()[1]
        key = address.split("?key=")[1]
        self.assertEqual(len(key), 32)
        self.page_address = "http://127.0.0.1:%d/?key=%s" % (self.port, key)

        profile = tempfile.mkdtemp(prefix="klangor-chromium-")
        self.addCleanup(shutil.rmtree, profile, True)
        options = webdriver.ChromeOptions()
        options.binary_location = "/usr/bin/chromium"
        for argument in ["--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
                         "--disable-background-networking", "--disable-component-update", "--disable-sync",
                         "--user-data-dir=" + profile, "--window-size=1024,768"]:
            options.add_argument(argument)
        self.browser = webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)
        self.addCleanup(self.browser.quit)

    def _read_line(self, timeout):
        self.addCleanup(self.app.stdout.close)
        ready, _, _ = select.select([self.app.stdout], [], [], timeout)
        self.assertTrue(ready, "the program printed no address")
        return self.app.stdout.readline().decode()

    def _end_program(self):
        self.app.terminate()
        try:
            self.app.wait(10)
        except subprocess.TimeoutExpired:
            self.app.kill()
            self.app.wait()

    def element(self, element_id):
        return self.browser.find_element(By.ID, element_id)

    def tile_state(self, n):
        return self.element("tile%d" % n).get_attribute("class").split()[-1]

    def wait_for_page(self, condition, what, timeout=5):
        return WebDriverWait(self.browser, timeout, poll_frequency=0.02).until(lambda _: condition(), what)

    def test_page_plays_follows_and_stops(self):
        self.browser.get(self.page_address)
        self.wait_for_page(lambda: "connected" in self.element("status").get_attribute("class"), "the connection")
        self.wait_for_page(lambda: self.element("time1").text not in ("", "00:00"), "slot 1's total")
        minutes, seconds = self.element("time1").text.split(":")
        total = int(minutes) * 60 + int(seconds)

        # The sink is silent before the tap, so what follows is the tap's doing.
        start = self.recorder.size()
        wait_until(lambda: self.recorder.size() >= start + RATE // 5, 3, "parec to deliver")
        self.assertLess(self.recorder.level(start, start + RATE // 5), 1e-4)

        tapped = self.recorder.size()
        self.element("play1").click()
        self.recorder.wait_for(tapped, True, 3, "sound after the tap on slot 1")
        self.wait_for_page(lambda: self.tile_state(1) == "playing", "slot 1 playing on the page")
        # The program counts down once a second; the page shows each step.
        for remaining in (total - 1, total - 2):
            text = "%02d:%02d" % divmod(remaining, 60)
            self.wait_for_page(lambda: self.element("time1").text == text, "the countdown at " + text, 3)

        # A key press in the program (slot 2) and an OSC message (slot 3) show on the page.
        subprocess.run(["xdotool", "mousemove", str(LOGO[0]), str(LOGO[1]), "key", "2"], check=True)
        self.wait_for_page(lambda: self.tile_state(2) == "playing", "slot 2 playing after its key")
        subprocess.run(["oscsend", "127.0.0.1", str(self.port + 1), "/klangor/slot/3/play"], check=True)
        self.wait_for_page(lambda: self.tile_state(3) == "playing", "slot 3 playing after OSC")

        stopped = self.recorder.size()
        self.element("stopall").click()
        self.wait_for_page(lambda: all(self.tile_state(n) == "ready" for n in (1, 2, 3)), "every slot at rest")
        silent = self.recorder.wait_for(stopped, False, 3, "silence after stop-all")
        self.assertLess(silent - stopped, RATE // 2)

    def test_page_without_the_key_is_refused(self):
        self.browser.get("http://127.0.0.1:%d/" % self.port)
        self.assertFalse(self.browser.find_elements(By.ID, "stopall"))


if __name__ == "__main__":
    if not (os.environ.get("DISPLAY") and os.environ.get("PULSE_SERVER")):
        print("the test servers are not running (scripts/test-servers start)")
        sys.exit(1 if os.environ.get("KLANGOR_TEST_SERVERS_REQUIRED") else 77)
    PROGRAM = sys.argv.pop(1)
    unittest.main()
