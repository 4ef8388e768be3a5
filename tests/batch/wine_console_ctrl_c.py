#!/usr/bin/env python3
"""Ctrl+C typed into the console of the Windows batch tool, run under Wine on
a terminal: the first stops the run as SIGINT does on Linux, the second cuts
the running file short. The tool ends with status 1 and leaves no output, no
half-written file and no workspace behind.

    wine_console_ctrl_c.py WINE ZVUKOVID-BATCH.EXE
"""
import glob
import os
import pty
import re
import select
import shutil
import subprocess
import sys
import tempfile
import time


def windows_name(path):
    return "Z:" + path.replace("/", "\\")


def workspaces():
    prefix = os.environ.get("WINEPREFIX", os.path.expanduser("~/.wine"))
    return set(glob.glob(os.path.join(prefix, "drive_c", "users", "*", "**", "zvukovid_tmp_*"), recursive=True))


# Wine draws its console on the terminal with cursor moves: a move to the
# right stands for spaces, the rest is drawing.
CURSOR_RIGHT = re.compile(r"\x1b\[(\d*)C")
OTHER_CONTROL = re.compile(r"\x1b\[[0-9;?]*[A-Za-z]")


def plain(text):
    text = CURSOR_RIGHT.sub(lambda m: " " * int(m.group(1) or 1), text)
    return OTHER_CONTROL.sub("", text)


class Console:
    """The tool on a terminal of its own; what it writes is kept."""

    def __init__(self, argv):
        self.pid, self.fd = pty.fork()
        if self.pid == 0:
            os.execvp(argv[0], argv)
        self.raw = b""
        self.text = ""
        self.status = None

    def pump(self, seconds):
        ready, _, _ = select.select([self.fd], [], [], seconds)
        if ready:
            try:
                self.raw += os.read(self.fd, 65536)
                self.text = plain(self.raw.decode("utf-8", "replace"))
            except OSError:  # the terminal closed with the tool
                pass
        if self.status is None:
            pid, status = os.waitpid(self.pid, os.WNOHANG)
            if pid:
                self.status = status

    def wait_for(self, part, seconds):
        until = time.monotonic() + seconds
        while part not in self.text and self.status is None and time.monotonic() < until:
            self.pump(0.2)
        return part in self.text

    def wait_exit(self, seconds):
        until = time.monotonic() + seconds
        while self.status is None and time.monotonic() < until:
            self.pump(0.2)
        return self.status


def main():
    wine, tool = sys.argv[1], sys.argv[2]
    work = tempfile.mkdtemp(prefix="zv_ctrl_c_")
    try:
        source = os.path.join(work, "in")
        out = os.path.join(work, "out")
        os.makedirs(source)
        # Twenty minutes of stereo through the adaptive denoiser into MP3:
        # still running when the keys come.
        subprocess.run(["/usr/bin/sox", "-n", "-r", "44100", "-c", "2", os.path.join(source, "dugo.wav"),
                        "synth", "1200", "pinknoise", "vol", "0.1"], check=True)
        before = workspaces()
        console = Console([wine, tool, "--denoise", "adaptive", "-f", "mp3", "-o", windows_name(out),
                           windows_name(source)])
        failures = []
        if not console.wait_for("ORIG:", 300):
            failures.append("the file never started")
        else:
            time.sleep(2)
            os.write(console.fd, b"\x03")
            if not console.wait_for("Zahtev za prekid obrade primljen", 60):
                failures.append("the first Ctrl+C did not ask for the stop")
            os.write(console.fd, b"\x03")
        status = console.wait_exit(120)
        if status is None:
            os.kill(console.pid, 9)
            failures.append("the tool did not end within two minutes")
        elif not os.WIFEXITED(status) or os.WEXITSTATUS(status) != 1:
            failures.append("exit status %r, expected 1" % status)
        left = [os.path.relpath(os.path.join(d, f), out) for d, _, files in os.walk(out) for f in files]
        if left:
            failures.append("left in the output folder: %s" % left)
        if workspaces() - before:
            failures.append("workspace left: %s" % sorted(workspaces() - before))
        if failures:
            print(console.text)
            print("\n".join("FAILED: " + f for f in failures))
            return 1
        print("Ctrl+C twice: stopped, nothing left behind")
        return 0
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
