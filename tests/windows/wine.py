"""Running the Windows build under Wine, for tests/e2e/test_windows_*.py.

The Windows build folder is $VESK2_WINDOWS_BUILD, else build/win in the source tree.
Its Wine prefix is <build>/wineprefix, made once (wineboot -i, a few seconds) and kept
for the following runs; WINEDEBUG=-all keeps Wine quiet. Every Wine process of that
prefix is one the tests started, so the tests end them all with `wineserver -k`.
"""

import fcntl
import filecmp
import os
import shutil
import subprocess
import sys
import time

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))

import harness  # noqa: E402  (the shared X session, screenshots and call log)
import panel_regions  # noqa: E402

WIN_BUILD = os.path.abspath(os.environ.get("VESK2_WINDOWS_BUILD", os.path.join(ROOT, "build", "win")))
WIN_BIN = os.path.join(WIN_BUILD, "bin")
PREFIX = os.path.join(WIN_BUILD, "wineprefix")
PROGRAM = os.path.join(WIN_BIN, "Vesk2ControlPanel.exe")
DRIVER = os.path.join(WIN_BIN, "tusbaudioapi.dll")
SIM_TOOL = os.path.join(WIN_BIN, "vesk2-sim.exe")
BROADCAST = os.path.join(WIN_BIN, "vesk2-broadcast.exe")
PROBE = os.path.join(WIN_BIN, "vesk2-winprobe.exe")
UIAWALK = os.path.join(WIN_BIN, "vesk2-uiawalk.exe")
TITLE = harness.TITLE

WINE = shutil.which("wine64") or "/usr/lib/wine/wine64"
WINESERVER = shutil.which("wineserver") or "/usr/lib/wine/wineserver64"

# Mono and Gecko are not installed; without this, wineboot offers to download them.
# Without winemenubuilder, a Start-menu shortcut made in a prefix adds no menu entry
# and icons to the host user's desktop.
BASE_ENV = {"WINEPREFIX": PREFIX, "WINEDEBUG": "-all", "WINEDLLOVERRIDES": "mscoree,mshtml,winemenubuilder.exe="}


# Regions of the 500 x 350 panel, relative to the client area: the line that shows the
# firmware or "Vesk 2 not connected", the combo box and the slider with its value box,
# both drawn faint while disabled.
PANEL_REGIONS = {"status line": panel_regions.STATUS_LINE, "combo box": panel_regions.COMBO,
                 "combo text": panel_regions.COMBO_INSIDE, "slider": panel_regions.SLIDER,
                 "value box": panel_regions.VALUE_BOX}


def skip_reason():
    """Why the Windows checks cannot run here, or None."""
    if not os.path.isdir(WIN_BUILD):
        return f"no Windows build in {WIN_BUILD} (cmake --preset windows && cmake --build --preset windows)"
    for path in (PROGRAM, DRIVER, SIM_TOOL, BROADCAST, PROBE, UIAWALK):
        if not os.path.isfile(path):
            return f"the Windows build lacks {os.path.relpath(path, WIN_BUILD)}"
    if not os.access(WINE, os.X_OK):
        return "wine64 is not installed (scripts/install-deps.sh)"
    return None


def windows_path(path):
    """The path as a Windows program sees it through Wine's Z: drive."""
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def drive_c(*parts, prefix=PREFIX):
    return os.path.join(prefix, "drive_c", *parts)


def prefix_env(prefix):
    return dict(BASE_ENV, WINEPREFIX=prefix)


def ensure_prefix(prefix=PREFIX, prepare=None):
    """Makes the Wine prefix unless an earlier run did; safe for parallel test files.
    Another prefix than the shared one serves a check that needs a fresh Windows;
    prepare(env), when given, sets up a new one further (a registry setting)."""
    os.makedirs(os.path.dirname(prefix), exist_ok=True)
    with open(prefix + ".lock", "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        ready = os.path.join(prefix, ".vesk2-ready")
        if os.path.exists(ready):
            return
        shutil.rmtree(prefix, ignore_errors=True)
        env = dict(os.environ, **prefix_env(prefix))
        env.pop("DISPLAY", None)
        subprocess.run([WINE, "wineboot", "-i"], env=env, capture_output=True, timeout=300, check=True)
        if prepare is not None:
            prepare(env)
        subprocess.run([WINESERVER, "-w"], env=env, timeout=120, check=False)
        open(ready, "w").close()


def install_driver(prefix=PREFIX):
    """Puts the stand-in driver where the driver installs its library, the system folder,
    the only place the program looks for it. Call it with no Wine process running."""
    target = drive_c("windows", "system32", "tusbaudioapi.dll", prefix=prefix)
    if not os.path.isfile(target) or not filecmp.cmp(DRIVER, target, shallow=False):
        shutil.copyfile(DRIVER, target + ".new")
        os.replace(target + ".new", target)


def end_all_wine_processes(prefix=PREFIX):
    """Ends every process of the tests' prefix (all of them started by the tests)."""
    env = dict(os.environ, **prefix_env(prefix))
    subprocess.run([WINESERVER, "-k"], env=env, capture_output=True, timeout=60, check=False)
    subprocess.run([WINESERVER, "-w"], env=env, capture_output=True, timeout=60, check=False)


class Simulator(harness.Simulator):
    """The simulator's state and call log in a fresh folder, named for Windows programs."""

    def __init__(self):
        super().__init__()
        self.env = {"VESK2_SIM_STATE": windows_path(self.state), "VESK2_SIM_LOG": windows_path(self.log)}
        self.session_env = {}

    def __call__(self, *arguments, check=True):
        env = {**os.environ, **BASE_ENV, **self.session_env, **self.env}
        result = subprocess.run([WINE, SIM_TOOL, *arguments], env=env, capture_output=True, text=True, timeout=60)
        if check and result.returncode != 0:
            raise AssertionError(f"vesk2-sim.exe {' '.join(arguments)} failed ({result.returncode}): {result.stderr}")
        return result


class WineProgram:
    """A Windows program run by wine64, which returns the program's exit code as its own."""

    def __init__(self, env, executable, *arguments):
        self.process = subprocess.Popen([WINE, executable, *arguments], env=env,
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def wait(self, timeout):
        """The exit code, or None when the program still runs after timeout seconds."""
        try:
            return self.process.wait(timeout)
        except subprocess.TimeoutExpired:
            return None

    def running(self):
        return self.process.poll() is None

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()


def parse_window(line):
    """One line of vesk2-winprobe as a dict of texts, with the numbers split out."""
    fields = dict(item.split("=", 1) for item in line.split())
    window = {key: value for key, value in fields.items()}
    window["hwnd"] = fields["hwnd"]
    window["client"] = tuple(int(v) for v in fields["client"].split("x"))
    window["clientorigin"] = tuple(int(v) for v in fields["clientorigin"].split(","))
    window["window"] = tuple(int(v) for v in fields["window"].split(","))
    window["workarea"] = tuple(int(v) for v in fields["workarea"].split(","))
    for flag in ("sizable", "maximizebox", "minimizebox", "caption", "largeicon", "smallicon"):
        window[flag] = fields[flag] == "1"
    return window


class WineSession:
    """An X display (with openbox, or none for Wine's own virtual desktop) whose Wine
    processes share the tests' prefix."""

    def __init__(self, window_manager=True, width=harness.SCREEN_WIDTH, height=harness.SCREEN_HEIGHT,
                 virtual_desktop=None, prefix=PREFIX):
        """virtual_desktop: (width, height) to run every program of the session in Wine's
        own desktop window of that size, drawn by Wine with its own title bars."""
        self.prefix = prefix
        ensure_prefix(prefix)
        # One session at a time uses the prefix (test files run in parallel, or two test
        # runs at once): each ends every Wine process of the prefix when it starts and ends.
        self.lock = open(prefix + ".session.lock", "w")
        fcntl.flock(self.lock, fcntl.LOCK_EX)
        # A desktop process left from another display would serve this one wrongly.
        end_all_wine_processes(prefix)
        install_driver(prefix)
        self.x = harness.XSession(window_manager=window_manager, width=width, height=height)
        self.env = dict(self.x.env, **prefix_env(prefix))
        self.programs = []
        self.virtual_desktop = virtual_desktop
        # Brings up the wineserver and its desktop process before anything races to start
        # them: two Wine programs started at once on a fresh server can stall each other.
        self.run_tool(PROBE, "list", TITLE, timeout=120)
        if virtual_desktop:
            self._reg("add", "HKCU\\Software\\Wine\\Explorer\\Desktops", "/v", "Default",
                      "/d", "%dx%d" % virtual_desktop, "/f")
            self._reg("add", "HKCU\\Software\\Wine\\Explorer", "/v", "Desktop", "/d", "Default", "/f")

    def _reg(self, *arguments):
        subprocess.run([WINE, "reg", *arguments], env=self.env, capture_output=True, timeout=60, check=True)

    def close(self):
        for program in self.programs:
            program.stop()
        if self.virtual_desktop:
            self._reg("delete", "HKCU\\Software\\Wine\\Explorer", "/v", "Desktop", "/f")
        end_all_wine_processes(self.prefix)
        self.x.close()
        fcntl.flock(self.lock, fcntl.LOCK_UN)
        self.lock.close()

    def start(self, simulator, *arguments, executable=PROGRAM):
        env = dict(self.env, **simulator.env)
        program = WineProgram(env, executable, *arguments)
        self.programs.append(program)
        return program

    def run_tool(self, executable, *arguments, timeout=60, simulator=None):
        """Runs a console tool to its end; with simulator, against that simulator's state."""
        env = dict(self.env, **simulator.env) if simulator else self.env
        return subprocess.run([WINE, executable, *arguments], env=env, capture_output=True, text=True,
                              timeout=timeout)

    def windows(self, title=TITLE, polling=False):
        """The visible top-level windows titled title, as Windows reports them. A Wine
        program started while another one is still setting up its first window can stall
        for a minute: such a probe is given up after 8 seconds, and then, when polling
        for a window to appear, None is returned and the caller asks again; otherwise
        the probe is given the stall's minute and more, and then the check fails, since
        which windows there are is not known."""
        limit = 8 if polling else 120
        try:
            result = self.run_tool(PROBE, "list", title, timeout=limit)
        except subprocess.TimeoutExpired:
            if polling:
                return None
            raise AssertionError(f"vesk2-winprobe list {title!r} gave no answer within {limit} s")
        return [parse_window(line) for line in result.stdout.splitlines() if line.startswith("hwnd=")]

    def wait_for_windows(self, count, title=TITLE, timeout=30):
        """Waits until exactly count such windows are visible; returns them, or None on time-out."""
        found = wait_until(lambda: (lambda windows: windows if windows and len(windows) == count else None)(
            self.windows(title, polling=True)), timeout, 0.2)
        return found or None

    def request_close(self, window):
        """Posts WM_CLOSE, the request the system sends when the user closes a window."""
        return self.run_tool(PROBE, "close", window["hwnd"]).returncode == 0

    def client_origin(self, window):
        """Where the window's client area is now (the window manager may have moved it
        since it appeared), or None when it went away."""
        placed = [w for w in self.windows() if w["hwnd"] == window["hwnd"]]
        return placed[0]["clientorigin"] if len(placed) == 1 else None

    def settled_origin(self, window, simulator):
        """Where the window's client area is once the window manager has placed it and
        the panel has painted there and settled (wait_for_settled), with the
        pointer off it; None when the window went away."""
        park_mouse(self.x)
        origin = None
        for _ in range(5):
            placed = self.client_origin(window)
            if placed is None or placed == origin:
                return placed
            origin = placed
            if wait_for_settled(self.x, simulator, origin, timeout=60) is None:
                raise AssertionError(f"the panel at {origin} never painted and settled")
        raise AssertionError("the window kept moving")

    def panel_view(self, origin, name=None):
        """PANEL_REGIONS as the screen shows them, keyed by region name."""
        return panel_view(self.x, origin, name)

    def broadcast(self, text):
        return self.run_tool(BROADCAST, text).returncode

    def screenshot(self, name=None):
        return self.x.screenshot(name)

    def drag(self, x0, y0, x1, y1, steps=10):
        """Press, moves in steps (each waited for, with a pause), release."""
        self.x.run("xdotool", "mousemove", "--sync", str(x0), str(y0), "mousedown", "1")
        for i in range(1, steps + 1):
            self.x.run("xdotool", "mousemove", "--sync",
                       str(x0 + (x1 - x0) * i // steps), str(y0 + (y1 - y0) * i // steps))
            time.sleep(0.02)
        self.x.run("xdotool", "mouseup", "1")


def wait_until(predicate, timeout, interval=0.1):
    return harness.wait_until(predicate, timeout, interval)


def settle(seconds=1.0):
    time.sleep(seconds)


# ---- Reading the panel and clicking it under Wine. Wine's X driver, unlike JUCE's
# ---- own, hands the program no call-log signal for a pop-up or a hover, so these
# ---- read the screen. Clicks that open the combo box's pop-up are made in Wine's
# ---- virtual desktop (WineSession's virtual_desktop), where Wine places and shows
# ---- every window itself, as Windows does. Under an X window manager the pop-up
# ---- (a WS_POPUP window with WS_SYSMENU, which Wine hands to the manager) is now and
# ---- then never mapped, though the program has shown it.

def park_mouse(x):
    """Moves the pointer off the window, so nothing is drawn hovered. Not --sync:
    xdotool waits for a motion that never comes when the pointer is there already."""
    x.run("xdotool", "mousemove", "0", "0")


def panel_view(x, origin, name=None):
    """PANEL_REGIONS as raw pixels, keyed by region name."""
    image = x.screenshot(name)
    return {key: image.region(origin[0] + left, origin[1] + top, width, height)
            for key, (left, top, width, height) in PANEL_REGIONS.items()}


def wait_for_settled(x, simulator, origin, quiet=0.4, timeout=20):
    """Waits until the panel has painted (each paint asks the driver for its
    version), the call log has been still for `quiet` seconds and two views in a
    row are the same, and returns that view; None when timeout passes first."""
    deadline = time.monotonic() + harness.scaled(timeout)
    quiet = harness.scaled(quiet)
    last_size, still_since, last_view, painted = -1, time.monotonic(), None, False
    while time.monotonic() < deadline:
        size = os.path.getsize(simulator.log) if os.path.exists(simulator.log) else 0
        if not painted and size != last_size:
            painted = "TUSBAUDIO_GetDriverInfo" in simulator.call_names()
        if not painted:
            last_size = size
        elif size != last_size:
            last_size, still_since, last_view = size, time.monotonic(), None
        elif time.monotonic() - still_since >= quiet:
            view = panel_view(x, origin)
            corner = x.screenshot().region(origin[0] + 1, origin[1] + 1, 4, 4)
            if min(corner) < 0xf0:          # not painted yet: the window's grey
                view = None
            if view is not None and view == last_view and os.path.getsize(simulator.log) == last_size:
                return view
            last_view = view
            still_since = time.monotonic()
        time.sleep(0.05)
    return None


def slider_end_point(origin, right):
    """The screen point past the slider track's last (or first) position."""
    x, y = panel_regions.slider_end_point(right)
    return origin[0] + x, origin[1] + y


# How long a click may take to show its effect before it counts as lost (a hang limit).
CLICK_LIMIT = 30
# Wine's build of JUCE's pop-up menu, too, ignores a release in its first 250 ms.
MENU_ARMING = 0.25


def _lost_click(x, what):
    name = "lost-click-" + "".join(c if c.isalnum() else "-" for c in what).strip("-")
    x.screenshot(name)
    raise AssertionError(f"{what} within {harness.scaled(CLICK_LIMIT):.0f} s "
                         f"(the screen is kept as {os.path.join(harness.ARTEFACTS, name)}.png)")


def _tap(x, px, py):
    x.run("xdotool", "mousemove", str(px), str(py), "click", "1")


def _area_around(x, px, py):
    return x.screenshot().region(px - 60, py - 8, 120, 16)


def _item_point(origin, item_id):
    px, py = panel_regions.combo_item_point(item_id)
    return origin[0] + px, origin[1] + py


def open_combo_popup(x, origin, item_id=panel_regions.COMBO_ITEM_IDS[-1]):
    """Clicks the combo box and waits until its pop-up shows the item (two screenshots
    alike, and unlike before); returns the time.monotonic() it was seen."""
    px, py = _item_point(origin, item_id)
    closed = _area_around(x, px, py)
    cx, cy = panel_regions.combo_point()
    _tap(x, origin[0] + cx, origin[1] + cy)
    shown = []

    def drawn():
        shown.append(_area_around(x, px, py))
        return time.monotonic() if len(shown) >= 2 and shown[-1] == shown[-2] != closed else None

    opened = harness.wait_until(drawn, harness.scaled(CLICK_LIMIT), 0.05)
    if opened is None:
        _lost_click(x, "the combo box's pop-up did not show")
    return opened


def pick_until_written(x, simulator, origin, item_id):
    """Picks item_id from the combo box as a user does and waits for the write it makes."""
    mark = len(simulator.calls())
    shown_at = open_combo_popup(x, origin, item_id)
    px, py = _item_point(origin, item_id)
    before = _area_around(x, px, py)
    # Pointed at, the item shows highlighted; the click comes once the menu takes releases.
    x.run("xdotool", "mousemove", str(px), str(py))
    if not harness.wait_until(lambda: _area_around(x, px, py) != before, harness.scaled(CLICK_LIMIT), 0.05):
        _lost_click(x, f"nothing at ({px}, {py}) was highlighted under the pointer")
    time.sleep(max(0.0, shown_at + MENU_ARMING - time.monotonic()))
    _tap(x, px, py)
    if not harness.wait_until(lambda: simulator.find_call("TUSBAUDIO_SetUsbStreamingMode", mark) is not None,
                              harness.scaled(CLICK_LIMIT)):
        _lost_click(x, f"picking item {item_id} wrote nothing")
