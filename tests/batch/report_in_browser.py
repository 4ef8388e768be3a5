#!/usr/bin/env python3
"""The run's report with pictures in a real browser.

Runs the batch tool with --report report.html over a file that passes the
audio-book check, one that fails it and one that is no audio, then loads the
page in headless Chromium with networking off: the text the browser dumps
holds every file's row and verdict, and a screenshot of the page is kept in
the build folder (report.png, and report-dark.png for a reader who prefers
the dark, beside report.html) to be looked at.

usage: report_in_browser.py BATCH_TOOL BUILD_FOLDER
Exits 77 (skipped) when Chromium is not installed.
"""
import html
import json
import math
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import wave

SKIP = 77
RATE = 22050


def write_tone(path, steps):
    """A 220 Hz tone, one (seconds, amplitude) step after another, 16-bit mono."""
    frames = bytearray()
    n = 0
    for seconds, amplitude in steps:
        for _ in range(round(seconds * RATE)):
            v = amplitude * math.sin(2 * math.pi * 220.0 * n / RATE)
            frames += struct.pack("<h", max(-32768, min(32767, round(v * 32767))))
            n += 1
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes(bytes(frames))


def browser(chromium, profile, *args):
    command = [chromium, "--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
               "--disable-background-networking", "--disable-component-update", "--disable-sync",
               "--host-resolver-rules=MAP * ~NOTFOUND", "--user-data-dir=" + profile, *args]
    return subprocess.run(command, capture_output=True, text=True, timeout=180)


def main():
    tool, build = sys.argv[1], sys.argv[2]
    chromium = shutil.which("chromium") or shutil.which("chromium-browser")
    if not chromium:
        print("chromium is not installed: skipped")
        return SKIP
    with tempfile.TemporaryDirectory() as tmp:
        src = os.path.join(tmp, "book")
        os.makedirs(src)
        files = {
            "pass.wav": "prolazi",
            "fail.wav": "ne prolazi",
            "broken.wav": "nije izmereno",
        }
        write_tone(os.path.join(src, "pass.wav"), [(1.0, 0.3), (1.0, 0.0), (1.0, 0.3), (1.0, 0.0)])
        write_tone(os.path.join(src, "fail.wav"), [(4.0, 0.5)])  # no pause: its floor fails
        with open(os.path.join(src, "broken.wav"), "w") as f:
            f.write("this is no recording")
        config = os.path.join(tmp, "config.json")
        with open(config, "w") as f:
            json.dump({"enable_beeps": False}, f)
        report = os.path.join(tmp, "report.html")
        work = os.path.join(tmp, "work")
        os.makedirs(work)
        run = subprocess.run([tool, "--config", config, "--profile", "Audio-knjiga", "-f", "wav", "-o",
                              os.path.join(tmp, "out"), "--report", report, "--lang", "sr",
                              *[os.path.join(src, name) for name in files]],
                             capture_output=True, text=True, timeout=300, env={**os.environ, "TMPDIR": work})
        if run.returncode != 1 or not os.path.exists(report):
            print("the batch tool should end with 1 (one file failed) and write the report:", run.returncode)
            print(run.stdout, run.stderr)
            return 1
        shutil.copyfile(report, os.path.join(build, "report.html"))

        profile = os.path.join(tmp, "browser-profile")
        dom = browser(chromium, profile, "--dump-dom", "file://" + report)
        if dom.returncode != 0 or "</html>" not in dom.stdout:
            print("chromium did not load the page:", dom.returncode, dom.stderr[-2000:])
            return 1
        # The page's rows as the browser has them: each <tr> with its cells' text.
        rows = []
        for tr in re.findall(r"<tr>(.*?)</tr>", dom.stdout, re.S):
            cells = [html.unescape(re.sub(r"<[^>]+>", "", c)).strip() for c in re.findall(r"<t[hd][^>]*>(.*?)</t[hd]>", tr, re.S)]
            rows.append(cells)
        failures = []
        for name, verdict in files.items():
            row = next((r for r in rows if r and r[0] == name), None)
            if row is None:
                failures.append("no row for " + name)
            elif verdict not in row:
                failures.append("%s: verdict %r not in %r" % (name, verdict, row))
        if "Greška" not in next((r for r in rows if r and r[0] == "broken.wav"), []):
            failures.append("broken.wav is not shown as failed")
        for section in ("pass.wav", "fail.wav"):
            if dom.stdout.count('-h">%s</h2>' % section) != 1:
                failures.append("no section for " + section)

        shot = os.path.join(build, "report.png")
        if os.path.exists(shot):
            os.remove(shot)
        taken = browser(chromium, profile + "-2", "--screenshot=" + shot, "--window-size=1200,2000",
                        "--hide-scrollbars", "file://" + report)
        if taken.returncode != 0 or not os.path.exists(shot):
            failures.append("no screenshot: %s" % taken.stderr[-2000:])
        else:
            with open(shot, "rb") as f:
                head = f.read(24)
            width, height = struct.unpack(">II", head[16:24])
            if head[:8] != b"\x89PNG\r\n\x1a\n" or (width, height) != (1200, 2000):
                failures.append("the screenshot is no 1200 x 2000 PNG")
            print("screenshot:", shot)
        # The same page as a reader who prefers the dark gets it.
        dark = os.path.join(build, "report-dark.png")
        browser(chromium, profile + "-3", "--force-dark-mode", "--screenshot=" + dark, "--window-size=1200,2000",
                "--hide-scrollbars", "file://" + report)
        for f in failures:
            print(f)
        return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
