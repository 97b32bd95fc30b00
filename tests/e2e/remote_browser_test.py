#!/usr/bin/python3
"""The LAN remote end to end: the real program under Xvfb playing into the PulseAudio null sink, its page opened by
a headless Chromium through Selenium. A tap on slot 1 sounds at the sink's monitor, the page's countdown follows
the program's, a key press in the program and an OSC message (oscsend) show on the page, and stop-all silences.
The pages a crash left come back, the page shows them and switches the program's page, and a jingle plays on when
OSC switches away from its page. Without --remote the program listens on no port.
Every wait is bounded and ends as soon as what it waits for is there.

Usage: remote_browser_test.py KLANGOR_PROGRAM. Exits 77 (skipped) when the test servers are not there, unless
KLANGOR_TEST_SERVERS_REQUIRED is set."""
import array
import math
import os
import shutil
import subprocess
import sys
import tempfile
import unittest
import wave

from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import WebDriverWait

from remote_support import (LOGO, RATE, Recorder, end_program, free_port_pair, key_of, open_browser, own_folders,
                            start_program, wait_until)

PROGRAM = None


class BrowserOnProgram(unittest.TestCase):
    """The program with its remote, the sink recorded, and a browser to open its page."""
    kept_assignment = None  # what a crash left for the program's start, as its JSON

    def setUp(self):
        self.port = free_port_pair()
        self.recorder = Recorder()
        self.addCleanup(self.recorder.close)
        self.app, self.page_address = start_program(PROGRAM, self.port, dict(os.environ, QT_QPA_PLATFORM="xcb"),
                                                    kept_assignment=self.kept_assignment)
        self.addCleanup(end_program, self.app)
        profile = tempfile.mkdtemp(prefix="klangor-chromium-")
        self.addCleanup(shutil.rmtree, profile, True)
        self.browser = open_browser(profile)
        self.addCleanup(self.browser.quit)

    def element(self, element_id):
        return self.browser.find_element(By.ID, element_id)

    def tile_state(self, n):
        return self.element("tile%d" % n).get_attribute("class").split()[-1]

    def bar(self, n):
        # The share of slot n's gauge that is filled, as the page draws it.
        return self.browser.execute_script("return document.querySelector('#tile%d .bar > div').style.width" % n)

    def wait_for_page(self, condition, what, timeout=5):
        return WebDriverWait(self.browser, timeout, poll_frequency=0.02).until(lambda _: condition(), what)

    def open_page(self):
        self.browser.get(self.page_address)
        self.wait_for_page(lambda: "connected" in self.element("status").get_attribute("class"), "the connection")


class RemoteBrowserTest(BrowserOnProgram):
    def test_page_plays_follows_and_stops(self):
        self.open_page()
        self.wait_for_page(lambda: self.element("time1").text not in ("", "00:00"), "slot 1's total")
        minutes, seconds = self.element("time1").text.split(":")
        total = int(minutes) * 60 + int(seconds)

        # The sink is silent before the tap, so what follows is the tap's doing.
        start = self.recorder.size()
        wait_until(lambda: self.recorder.size() >= start + RATE // 5, 3, "parec to deliver")
        self.assertLess(self.recorder.level(start, start + RATE // 5), 1e-4)

        # Like the program's gauge, the page's shows the share played: nothing at rest.
        self.assertEqual(self.bar(1), "0%")
        tapped = self.recorder.size()
        self.element("play1").click()
        self.recorder.wait_for(tapped, True, 3, "sound after the tap on slot 1")
        self.wait_for_page(lambda: self.tile_state(1) == "playing", "slot 1 playing on the page")
        # The program counts down once a second; the page shows each step.
        for remaining in (total - 1, total - 2):
            text = "%02d:%02d" % divmod(remaining, 60)
            self.wait_for_page(lambda: self.element("time1").text == text, "the countdown at " + text, 3)
        # Two seconds played (three, should the next second have come meanwhile).
        played = float(self.bar(1).rstrip("%"))
        self.assertTrue(200.0 / total - 1e-3 <= played <= 300.0 / total + 1e-3, played)

        # A key press in the program (slot 2) and an OSC message (slot 3) show on the page.
        subprocess.run(["xdotool", "mousemove", str(LOGO[0]), str(LOGO[1]), "key", "2"], check=True)
        self.wait_for_page(lambda: self.tile_state(2) == "playing", "slot 2 playing after its key")
        subprocess.run(["oscsend", "127.0.0.1", str(self.port + 1), "/klangor/slot/3/play", "s",
                        key_of(self.page_address)], check=True)
        self.wait_for_page(lambda: self.tile_state(3) == "playing", "slot 3 playing after OSC")

        stopped = self.recorder.size()
        self.element("stopall").click()
        self.wait_for_page(lambda: all(self.tile_state(n) == "ready" for n in (1, 2, 3)), "every slot at rest")
        self.assertEqual(self.bar(1), "0%")
        silent = self.recorder.wait_for(stopped, False, 3, "silence after stop-all")
        self.assertLess(silent - stopped, RATE // 2)

    def test_page_fits_phones_and_tablets(self):
        # The default jingles' long titles must be cut short in their tiles, never widen the page past the screen.
        self.open_page()
        for width, height in ((390, 844), (844, 390), (800, 1280), (1280, 800)):
            self.browser.set_window_size(width, height)
            self.wait_for_page(lambda: self.browser.execute_script("return window.innerWidth") <= width, "the size")
            overflow = self.browser.execute_script(
                "return document.documentElement.scrollWidth - document.documentElement.clientWidth")
            self.assertLessEqual(overflow, 0, "%d x %d scrolls sideways" % (width, height))
            stopall = self.element("stopall").rect
            self.assertLessEqual(stopall["x"] + stopall["width"], width, "stop-all off the screen")

    def test_page_without_the_key_is_refused(self):
        self.browser.get("http://127.0.0.1:%d/" % self.port)
        self.assertFalse(self.browser.find_elements(By.ID, "stopall"))


def write_tone(path, seconds):
    """A WAV file of a tone, loud enough for the recorder to hear."""
    with wave.open(path, "wb") as out:
        out.setnchannels(1)
        out.setsampwidth(2)
        out.setframerate(RATE)
        period = [int(12000 * math.sin(2 * math.pi * 440 * i / RATE)) for i in range(RATE // 440 * 10)]
        samples = array.array("h", period * (int(seconds * RATE) // len(period)))
        out.writeframes(samples.tobytes())


class RemotePagesTest(BrowserOnProgram):
    def setUp(self):
        folder = tempfile.mkdtemp(prefix="klangor-pages-")
        self.addCleanup(shutil.rmtree, folder, True)
        slots = []
        for name in ("einmarsch.wav", "pause.wav"):
            write_tone(os.path.join(folder, name), 20)
            slots.append([os.path.join(folder, name)] + [""] * 8)
        self.kept_assignment = {"shownPage": 1, "pages": [{"name": "Einmarsch", "slots": slots[0]},
                                                          {"name": "Pause", "slots": slots[1]}]}
        super().setUp()

    def page_button(self, n):
        return self.element("page%d" % n)

    def shown(self, n):
        return "shown" in self.page_button(n).get_attribute("class").split()

    def title(self, n):
        return self.browser.find_element(By.CSS_SELECTOR, "#tile%d .name" % n).text

    def test_pages_come_back_and_switch_the_program(self):
        self.open_page()
        # Both pages a crash left are back, the one that was shown shown.
        self.wait_for_page(lambda: self.title(1) == "pause.wav", "page 2's slot 1 on the page")
        self.assertEqual(self.page_button(1).text, "Einmarsch")
        self.assertEqual(self.page_button(2).text, "Pause")
        self.assertTrue(self.shown(2))

        # A tap on page 1 switches the program; its jingle sounds from the page.
        self.page_button(1).click()
        self.wait_for_page(lambda: self.shown(1) and self.title(1) == "einmarsch.wav", "page 1 shown")
        start = self.recorder.size()
        self.element("play1").click()
        self.recorder.wait_for(start, True, 3, "page 1's jingle")

        # OSC shows page 2: the page follows, page 1 is marked playing, and page 2's jingle plays beside it.
        subprocess.run(["oscsend", "127.0.0.1", str(self.port + 1), "/klangor/page", "si",
                        key_of(self.page_address), "2"], check=True)
        self.wait_for_page(lambda: self.shown(2) and self.title(1) == "pause.wav", "page 2 shown after OSC")
        self.wait_for_page(lambda: "playing" in self.page_button(1).get_attribute("class").split(),
                           "page 1 marked as playing")
        self.assertEqual(self.tile_state(1), "ready")
        self.element("play1").click()
        self.wait_for_page(lambda: self.tile_state(1) == "playing", "page 2's slot 1 playing")

        stopped = self.recorder.size()
        self.element("stopall").click()
        self.wait_for_page(lambda: "playing" not in self.page_button(1).get_attribute("class").split(),
                           "page 1 at rest")
        silent = self.recorder.wait_for(stopped, False, 3, "silence after stop-all")
        self.assertLess(silent - stopped, RATE // 2)


class WithoutRemoteTest(unittest.TestCase):
    def test_nothing_listens(self):
        env = own_folders(dict(os.environ, QT_QPA_PLATFORM="xcb"))
        app = subprocess.Popen([PROGRAM], stdout=subprocess.PIPE, env=env)
        self.addCleanup(end_program, app)
        # Once its main window is up, the program has started everything it starts.
        subprocess.run(["timeout", "20", "xdotool", "search", "--sync", "--onlyvisible", "--pid", str(app.pid),
                        "--name", "Klangor"], check=True, stdout=subprocess.DEVNULL)
        sockets = subprocess.run(["ss", "-H", "-l", "-n", "-t", "-u", "-p"], check=True, capture_output=True,
                                 text=True).stdout
        self.assertNotIn("pid=%d," % app.pid, sockets)


if __name__ == "__main__":
    if not (os.environ.get("DISPLAY") and os.environ.get("PULSE_SERVER")):
        print("the test servers are not running (scripts/test-servers start)")
        sys.exit(1 if os.environ.get("KLANGOR_TEST_SERVERS_REQUIRED") else 77)
    PROGRAM = sys.argv.pop(1)
    unittest.main()
