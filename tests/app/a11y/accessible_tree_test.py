#!/usr/bin/python3
"""The main window as a screen reader meets it.

Runs inside a session bus of its own (run_test.sh): starts a private X
display and the accessibility bus, starts the driver program, and then uses
only the accessible tree and the keyboard, as a blind user would:

- every control that can take the focus has a name in the current language,
  and the tooltips are the descriptions;
- Tab walks the controls in order and never lands on a hidden one;
- a slider's name follows its value;
- the names follow a language switch;
- adding a folder and processing it: the progress bar's name and value move,
  the start and the end are announced, and the report can be read in the log.

Exits 0 on success, 1 on a failure, 77 when the stack cannot be started.
"""
import argparse
import os
import random
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

SKIP = 77


class Failure(Exception):
    pass


class Skip(Exception):
    pass


# ---- texts -----------------------------------------------------------------

def serbian_texts(catalogue):
    """The Serbian defaults of the catalogue source, for one-line entries."""
    with open(catalogue, encoding="utf-8") as f:
        source = f.read()
    texts = {}
    for key, value in re.findall(r'\{"(\w+)",\s*"((?:[^"\\]|\\.)*)"\}', source):
        texts[key] = value.encode("utf-8").decode("unicode_escape").encode("latin-1").decode("utf-8")
    return texts


def ini_texts(path):
    texts = {}
    key = None
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.rstrip("\n")
            if not line.strip() or line.lstrip().startswith(("#", ";", "[")):
                key = None
                continue
            if line[0] in " \t" and key is not None:
                texts[key] += "\n" + line.strip()
                continue
            if "=" in line:
                key, value = line.split("=", 1)
                key = key.strip()
                texts[key] = value.strip().replace("\\n", "\n")
    return texts


def fill(template, **values):
    return re.sub(r"\{(\w+)(:[^}]*)?\}", lambda m: str(values[m.group(1)]), template)


def template_regex(template):
    parts = re.split(r"\{\w+(?::[^}]*)?\}", template)
    return re.compile(".*".join(re.escape(p) for p in parts), re.S)


# ---- processes -------------------------------------------------------------

class Processes:
    """Everything the test starts, ended in reverse order, whole groups."""

    def __init__(self):
        self.started = []

    def start(self, args, **kw):
        p = subprocess.Popen(args, start_new_session=True, **kw)
        self.started.append(p)
        return p

    def end_all(self):
        for p in reversed(self.started):
            if p.poll() is None:
                try:
                    os.killpg(p.pid, signal.SIGTERM)
                except ProcessLookupError:
                    pass
            try:
                p.wait(timeout=10)
            except subprocess.TimeoutExpired:
                try:
                    os.killpg(p.pid, signal.SIGKILL)
                except ProcessLookupError:
                    pass
                p.wait()
            # Children that outlived their parent (the bus daemon, the registry).
            try:
                os.killpg(p.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass


def start_display(procs):
    """A display of its own, so that no other test's window takes the keyboard.

    The number is picked at random far above the ones that other X servers
    on this machine count up from, and tried again when it is taken.
    """
    rng = random.Random(os.getpid() ^ int(time.time() * 1000))
    for _ in range(10):
        number = rng.randrange(1000, 30000)
        if os.path.exists("/tmp/.X%d-lock" % number):
            continue
        server = procs.start(["Xvfb", ":%d" % number, "-screen", "0", "1600x1200x24", "-nolisten", "tcp"],
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + 60
        while server.poll() is None and time.monotonic() < deadline:
            probe = subprocess.run(["xdpyinfo", "-display", ":%d" % number], stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL)
            if probe.returncode == 0:
                return ":%d" % number
            time.sleep(0.1)
    raise Skip("no X display could be started")


def start_accessibility_bus(procs, launcher):
    from gi.repository import Gio, GLib
    procs.start([launcher, "--launch-immediately"], stderr=subprocess.DEVNULL)
    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)

    def call(dest, path, iface, method, args, reply):
        return bus.call_sync(dest, path, iface, method, args, GLib.VariantType(reply) if reply else None,
                             Gio.DBusCallFlags.NONE, 5000, None)

    deadline = time.monotonic() + 60
    while True:
        owned = call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
                     GLib.Variant("(s)", ("org.a11y.Bus",)), "(b)").unpack()[0]
        if owned:
            break
        if time.monotonic() > deadline:
            raise Skip("the accessibility bus launcher did not come up")
        time.sleep(0.1)
    address = call("org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress", None, "(s)").unpack()[0]
    if not address:
        raise Skip("the accessibility bus has no address")
    # Toolkits that look at it see an assistive technology at work.
    call("org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Properties", "Set",
         GLib.Variant("(ssv)", ("org.a11y.Status", "IsEnabled", GLib.Variant("b", True))), None)


def make_recordings(folder):
    """Three short speech-like recordings: a voiced tone under a syllable rhythm, with a little noise."""
    os.makedirs(folder)
    for i, pitch in enumerate((140, 180, 220), start=1):
        subprocess.run(["sox", "-n", "-r", "44100", "-c", "1", "-b", "16", os.path.join(folder, "chapter%d.wav" % i),
                        "synth", "8", "sawtooth", str(pitch), "synth", "8", "pinknoise", "mix",
                        "tremolo", "4", "80", "lowpass", "3500", "gain", "-n", "-12"],
                       check=True, stderr=subprocess.DEVNULL)


# ---- the accessible tree -----------------------------------------------------

class Tree:
    def __init__(self, pyatspi):
        self.at = pyatspi
        self.pid = None
        from gi.repository import GLib
        self.context = GLib.MainContext.default()
        self.events = []
        self.focus = None
        self.at.Registry.registerEventListener(
            self._on_event, "object:announcement", "object:property-change:accessible-name",
            "object:property-change:accessible-value", "object:state-changed:focused")

    def _on_event(self, event):
        try:
            role = event.source.getRoleName() if event.source is not None else ""
            name = event.source.name if event.source is not None else ""
        except Exception:
            role, name = "", ""
        any_data = event.any_data if isinstance(event.any_data, str) else ""
        self.events.append((event.type, role, name, any_data, event.detail1))
        # A list keeps the focus in an inner button that the tree does not
        # show, so the focus is followed by its events, as a screen reader does.
        if event.type.startswith("object:state-changed:focused") and event.detail1 == 1:
            self.focus = event.source

    def pump(self):
        while self.context.pending():
            self.context.iteration(False)

    def wait_for(self, what, predicate, timeout=60):
        deadline = time.monotonic() + timeout
        while True:
            self.pump()
            try:
                value = predicate()
            except Failure:
                raise
            except Exception:
                value = None
            if value:
                return value
            if time.monotonic() > deadline:
                raise Failure("timed out waiting for " + what)
            time.sleep(0.05)

    def frame(self):
        desktop = self.at.Registry.getDesktop(0)
        for i in range(desktop.childCount):
            app = desktop.getChildAtIndex(i)
            if app is None:
                continue
            try:
                if app.get_process_id() != self.pid:
                    continue
            except Exception:
                continue
            for j in range(app.childCount):
                child = app.getChildAtIndex(j)
                if child is not None and child.getRole() == self.at.ROLE_FRAME:
                    return child
        return None

    def nodes(self, root=None):
        """Every object under the window with its role, name and states."""
        root = root or self.frame()
        found = []

        def walk(obj, depth):
            if obj is None or depth > 40:
                return
            try:
                states = obj.getState()
                found.append({
                    "obj": obj, "role": obj.getRole(), "role_name": obj.getRoleName(),
                    "name": obj.name or "", "description": obj.description or "",
                    "focusable": states.contains(self.at.STATE_FOCUSABLE),
                    "showing": states.contains(self.at.STATE_SHOWING),
                    "focused": states.contains(self.at.STATE_FOCUSED),
                })
                # A list's popup menu is not part of the window's layout.
                if obj.getRole() == self.at.ROLE_COMBO_BOX:
                    return
                for i in range(obj.childCount):
                    walk(obj.getChildAtIndex(i), depth + 1)
            except Exception:
                pass

        walk(root, 0)
        return found

    def controls(self):
        """The controls a keyboard user can reach: showing, and focusable or a list."""
        return [n for n in self.nodes() if n["showing"] and (n["focusable"] or n["role"] == self.at.ROLE_COMBO_BOX)]

    def find(self, role, name):
        for n in self.nodes():
            if n["role"] == role and n["name"] == name:
                return n["obj"]
        return None

    def focused(self):
        """The object that last took the focus, as a node."""
        obj = self.focus
        if obj is None:
            return None
        try:
            states = obj.getState()
            return {"obj": obj, "role": obj.getRole(), "role_name": obj.getRoleName(), "name": obj.name or "",
                    "showing": states.contains(self.at.STATE_SHOWING)}
        except Exception:
            return None


# ---- the checks --------------------------------------------------------------

def check(condition, message):
    if not condition:
        raise Failure(message)


def check_every_control_named(tree, texts, lang):
    at = tree.at
    controls = tree.controls()
    check(len(controls) >= 25, "%s: only %d controls found in the accessible tree" % (lang, len(controls)))
    unnamed = [n["role_name"] for n in controls if not n["name"].strip()]
    check(not unnamed, "%s: controls without a name: %s" % (lang, unnamed))
    names = {n["name"] for n in controls}
    expected = [texts["acc_log"], texts["acc_file_list"], texts["btn_process"], texts["btn_exit"],
                texts["chk_save_originals"], texts["lbl_lang"].rstrip(": "), texts["lbl_theme"].rstrip(": "),
                texts["lbl_format"].rstrip(": "), texts["lbl_preset_row"].rstrip(": "),
                texts["lbl_eq_row"].rstrip(": ")]
    missing = [e for e in expected if e not in names]
    check(not missing, "%s: names not found: %s (have %s)" % (lang, missing, sorted(names)))
    # Every showing slider is named by the label above it, value and all.
    nodes = tree.nodes()
    for i, n in enumerate(nodes):
        if n["role"] == at.ROLE_SLIDER and n["showing"]:
            label = next(m for m in reversed(nodes[:i]) if m["role"] == at.ROLE_LABEL)
            check(n["name"] == label["name"], "%s: slider named %r under the label %r" % (lang, n["name"], label["name"]))
            check(n["description"], "%s: slider %r has no description" % (lang, n["name"]))
    described = {n["name"]: n["description"] for n in controls}
    check(described.get(texts["lbl_lang"].rstrip(": ")) == texts["tooltip_choice_lang"],
          "%s: the language list's description is not its tooltip" % lang)
    print("%s: %d controls, all named" % (lang, len(controls)))


def check_slider_follows(tree, texts):
    at = tree.at
    rms = next(n for n in tree.nodes() if n["role"] == at.ROLE_SLIDER and n["name"].startswith(texts["lbl_rms_target"].split("{")[0]))
    value = rms["obj"].queryValue()
    old = value.currentValue
    target = 25 if int(old) != 25 else 20
    value.currentValue = target
    want = fill(texts["lbl_rms_target"], v="%.3f" % (target / 100.0))
    tree.wait_for("the RMS slider to be named %r" % want, lambda: rms["obj"].name == want, 20)
    label = tree.find(at.ROLE_LABEL, want)
    check(label is not None, "the label above the RMS slider does not show %r" % want)
    print("slider: %r" % want)


def tab_walk(tree):
    """Tab through the whole window: every stop is showing and named."""
    start = tree.focused()
    check(start is not None, "nothing has the keyboard focus at start")
    seen = []
    previous = start
    for _ in range(60):
        subprocess.run(["xdotool", "key", "Tab"], check=True, timeout=30)

        def moved():
            f = tree.focused()
            return f if f is not None and f["obj"] != previous["obj"] else None

        try:
            now = tree.wait_for("the focus to move on Tab", moved, 20)
        except Failure:
            f = tree.focused()
            raise Failure("the focus stays on %s %r after Tab (stops so far: %s)"
                          % (f and f["role_name"], f and f["name"], [s["name"] for s in seen]))
        previous = now
        check(now["showing"], "Tab landed on a hidden control: %s %r" % (now["role_name"], now["name"]))
        check(now["name"].strip(), "Tab landed on a control without a name: %s" % now["role_name"])
        if now["obj"] == start["obj"] or (seen and now["obj"] == seen[0]["obj"]):
            break
        seen.append(now)
    names = [s["name"] for s in seen]
    print("Tab order: %d stops" % len(seen))
    return names


def choose_language(tree, texts, index):
    at = tree.at
    combo = tree.find(at.ROLE_COMBO_BOX, texts["lbl_lang"].rstrip(": "))
    check(combo is not None, "no language list")
    combo.querySelection().selectChild(index)


def run_batch(tree, texts, folder):
    at = tree.at
    add = tree.find(at.ROLE_PUSH_BUTTON, texts["btn_insert_folder"])
    check(add is not None, "no button %r" % texts["btn_insert_folder"])
    tree.events.clear()
    add.queryAction().doAction(0)
    added = template_regex(texts["log_folder_files_added"])
    tree.wait_for("the files to be added", lambda: any(e[0].startswith("object:announcement") and added.search(e[3])
                                                         for e in tree.events), 30)

    gauge = next(n["obj"] for n in tree.nodes() if n["role"] == at.ROLE_PROGRESS_BAR)
    start = tree.find(at.ROLE_PUSH_BUTTON, texts["btn_process"])
    tree.events.clear()
    start.queryAction().doAction(0)
    finished = template_regex(texts["log_processing_finished"])
    success = template_regex(texts["log_report_success"].strip())
    polled = []

    def done():
        polled.append((gauge.name, gauge.queryValue().currentValue))
        announced = [e[3] for e in tree.events if e[0].startswith("object:announcement")]
        return any(finished.search(a) for a in announced) and any(success.search(a) for a in announced)

    try:
        tree.wait_for("the run to end", done, 180)
    except Failure:
        raise Failure("the run's end was not announced; announcements: %s"
                      % [e[3] for e in tree.events if e[0].startswith("object:announcement")])
    names = {n for n, _ in polled} | {e[2] for e in tree.events if e[1] == "progress bar"}
    values = {v for _, v in polled}
    for pct in (33, 66, 100):
        want = fill(texts["progress_name_pct"], pct=pct)
        check(want in names or pct < 100 and any(e[0].endswith("accessible-name") and e[1] == "progress bar"
                                                 for e in tree.events),
              "the progress bar was never named %r (names seen: %s)" % (want, sorted(names)))
    check(gauge.name == fill(texts["progress_name_pct"], pct=100), "the progress bar ends named %r" % gauge.name)
    check(max(values) > min(values), "the progress bar's value never changed: %s" % sorted(values))
    value_events = [e for e in tree.events if e[0].endswith("accessible-value") and e[1] == "progress bar"]
    check(value_events, "no value change of the progress bar reached the accessibility bus")
    announced = [e[3] for e in tree.events if e[0].startswith("object:announcement")]
    starting = template_regex(texts["log_starting_workers"])
    check(any(starting.search(a) for a in announced), "the start was not announced: %s" % announced)
    print("run: progress names %s, announced %s" % (sorted(names), announced))

    # The report is read in the log pane, with the caret or line by line.
    log = tree.find(at.ROLE_TEXT, texts["acc_log"])
    content = log.queryText().getText(0, -1)
    check(texts["log_report_title"] in content, "the report is not in the log")
    check(fill(texts["log_report_success_item"].strip(), file="chapter2.wav") in content,
          "the report does not list chapter2.wav")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--launcher", required=True)
    parser.add_argument("driver")
    parser.add_argument("lang_dir")
    parser.add_argument("catalogue")
    args = parser.parse_args()

    sr = serbian_texts(args.catalogue)
    en = dict(sr)
    en.update(ini_texts(os.path.join(args.lang_dir, "en.ini")))

    procs = Processes()
    scratch = tempfile.mkdtemp(prefix="zv_a11y_")
    driver_log = os.path.join(scratch, "driver.log")
    try:
        os.environ.pop("NO_AT_BRIDGE", None)
        # The bus needs no display; the program finds it through the session bus.
        os.environ.pop("DISPLAY", None)
        start_accessibility_bus(procs, args.launcher)
        import pyatspi

        program_dir = os.path.join(scratch, "program")
        shutil.copytree(args.lang_dir, os.path.join(program_dir, "lang"))
        out_dir = os.path.join(scratch, "out")
        os.makedirs(out_dir)
        with open(os.path.join(program_dir, "config.json"), "w", encoding="utf-8") as f:
            f.write('{"output_folder": "%s", "enable_beeps": false, "max_workers": 1}\n' % out_dir)
        inputs = os.path.join(scratch, "book")
        make_recordings(inputs)

        tree = Tree(pyatspi)
        # On a loaded machine the toolkit now and then loses its fresh display
        # at start; a new display and a new start get past that.
        for attempt in range(3):
            os.environ["DISPLAY"] = start_display(procs)
            with open(driver_log, "w") as log:
                driver = procs.start([args.driver, program_dir, inputs], stdout=log, stderr=subprocess.STDOUT,
                                     cwd=scratch)
            tree.pid = driver.pid

            def window_up():
                if driver.poll() is not None:
                    return "ended"
                frame = tree.frame()
                return frame if frame is not None and len(tree.controls()) > 20 else None

            frame = tree.wait_for("the window in the accessible tree", window_up, 90)
            if frame != "ended":
                break
            with open(driver_log, errors="replace") as f:
                print("the program ended at start with status %s:\n%s" % (driver.returncode, f.read()[-2000:]))
        else:
            raise Failure("the program did not start")
        check(frame.name, "the window has no name")

        tree.wait_for("the log to take the focus", lambda: tree.focused() and tree.focused()["name"] == sr["acc_log"],
                      30)
        check_every_control_named(tree, sr, "sr")
        check_slider_follows(tree, sr)

        window = subprocess.run(["xdotool", "search", "--sync", "--onlyvisible", "--pid", str(driver.pid)],
                                capture_output=True, text=True, timeout=60).stdout.split()
        check(window, "xdotool found no window of the program")
        subprocess.run(["xdotool", "windowfocus", "--sync", window[0]], check=True, timeout=30)
        stops = tab_walk(tree)
        for must in (sr["btn_insert_folder"], sr["acc_file_list"], sr["btn_process"], sr["lbl_lang"].rstrip(": ")):
            check(must in stops, "Tab never reaches %r" % must)

        choose_language(tree, sr, 1)
        tree.wait_for("the English names", lambda: tree.find(pyatspi.ROLE_TEXT, en["acc_log"]), 30)
        check_every_control_named(tree, en, "en")
        check_slider_follows(tree, en)

        run_batch(tree, en, inputs)

        exit_button = tree.find(pyatspi.ROLE_PUSH_BUTTON, en["btn_exit"])
        exit_button.queryAction().doAction(0)
        try:
            driver.wait(timeout=60)
        except subprocess.TimeoutExpired:
            raise Failure("the program did not end after its exit button")
        print("PASSED")
        return 0
    except Skip as e:
        print("SKIPPED: %s" % e)
        return SKIP
    except Failure as e:
        print("FAILED: %s" % e)
        with open(driver_log, errors="replace") as f:
            sys.stdout.write(f.read()[-4000:])
        return 1
    finally:
        procs.end_all()
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
