#!/usr/bin/python3
"""Figures for the LAN remote, in one run of the real program under the test servers: a tap on the page (headless
Chromium on the same machine) to the first sound at the null sink's monitor, next to a click on the touch screen's
play button to the first sound; and the state push from a key press in the program to the page's update.

Times are wall-clock: the tap's from the page itself (Date.now() as the click is dispatched), the click's and the
key's just before xdotool is started (so those two carry xdotool's start-up, a few ms), sounds' from the
recording's time line (remote_support.Recorder, in 10 ms blocks), the page's update from a MutationObserver in the
page. Precision: about 10 ms; the C++ klangor-click-to-sound gives the touch screen's figure more exactly.

Usage: remote_latency.py KLANGOR_PROGRAM [presses]   (default 20; needs DISPLAY and the test PulseAudio server)"""
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "e2e"))
from remote_support import (LOGO, SLOT1_PLAY, Recorder, end_program, free_port_pair, open_browser,  # noqa: E402
                            start_program, wait_until)

PAUSE = 0.4  # between presses: past the bounce guard, and the sound's tail gone


def sound_after(recorder, since):
    onset = recorder.wait_for(max(0, recorder.sample_at(since) - 441), True, 3, "sound")
    return recorder.time_of(onset) - since


def silence(recorder):
    recorder.wait_for(recorder.size(), False, 3, "silence")
    time.sleep(PAUSE)


def main():
    program = sys.argv[1]
    presses = int(sys.argv[2]) if len(sys.argv) > 2 else 20
    port = free_port_pair()
    recorder = Recorder()
    app, page = start_program(program, port, dict(os.environ, QT_QPA_PLATFORM="xcb"))
    profile = tempfile.mkdtemp(prefix="klangor-chromium-")
    browser = open_browser(profile)
    try:
        browser.get(page)
        wait_until(lambda: "connected" in browser.find_element("id", "status").get_attribute("class"), 10,
                   "the page's connection")
        tap, click, push = [], [], []
        for _ in range(presses):
            tapped = browser.execute_script(
                "const t = Date.now(); document.getElementById('play1').click(); return t;") / 1000
            tap.append(sound_after(recorder, tapped))
            time.sleep(PAUSE)  # a stop within the bounce guard would be ignored
            browser.execute_script("document.getElementById('play1').click();")
            silence(recorder)

            subprocess.run(["xdotool", "mousemove", "--sync", str(SLOT1_PLAY[0]), str(SLOT1_PLAY[1])], check=True)
            clicked = time.time()
            subprocess.run(["xdotool", "click", "1"], check=True)
            click.append(sound_after(recorder, clicked))
            time.sleep(PAUSE)
            subprocess.run(["xdotool", "click", "1"], check=True)
            silence(recorder)

            browser.execute_script(
                "window.changedAt = 0; new MutationObserver((_, o) => { window.changedAt = Date.now(); o.disconnect(); })"
                ".observe(document.getElementById('tile2'), {attributes: true});")
            subprocess.run(["xdotool", "mousemove", "--sync", str(LOGO[0]), str(LOGO[1])], check=True)
            pressed = time.time()
            subprocess.run(["xdotool", "key", "2"], check=True)
            changed = wait_until(lambda: browser.execute_script("return window.changedAt;"), 3, "the page's update")
            push.append(changed / 1000 - pressed)
            time.sleep(PAUSE)
            subprocess.run(["xdotool", "key", "2"], check=True)
            silence(recorder)

        def line(name, values):
            ms = [v * 1000 for v in values]
            print("%-40s median %6.1f ms   min %6.1f   max %6.1f   (n=%d)"
                  % (name, statistics.median(ms), min(ms), max(ms), len(ms)))
        line("tap on the page to first sound", tap)
        line("click on the touch screen to first sound", click)
        print("%-40s %+6.1f ms" % ("page minus touch screen (medians)",
                                   (statistics.median(tap) - statistics.median(click)) * 1000))
        line("key press in the program to page update", push)
    finally:
        browser.quit()
        shutil.rmtree(profile, True)
        end_program(app)
        recorder.close()


if __name__ == "__main__":
    main()
