"""Shared pieces of the end-to-end tests (and of the Wine checks, tests/windows/wine.py):
an X display with openbox managing its windows, the real program started against
a simulator state of its own, the simulator's call log, xdotool and wmctrl for
driving windows, and screenshots (Pillow).

Environment (set by CTest): VESK2_BIN, the folder holding Vesk2ControlPanel and
vesk2-sim; VESK2_ARTEFACTS, where screenshots are kept; VESK2_TIME_SCALE, the
factor by which a checking tool stretches every hang limit.
"""

import os
import re
import shutil
import subprocess
import tempfile
import time

from PIL import ImageChops, ImageGrab
from pyvirtualdisplay import Display

BIN = os.environ.get("VESK2_BIN", os.path.join(os.path.dirname(__file__), "..", "..", "build", "debug", "bin"))
ARTEFACTS = os.environ.get("VESK2_ARTEFACTS", os.path.join(tempfile.gettempdir(), "vesk2-artefacts"))
PROGRAM = os.path.join(BIN, "Vesk2ControlPanel")
SIM_TOOL = os.path.join(BIN, "vesk2-sim")
TITLE = "Vesk 2 Control Panel"
SCREEN_WIDTH, SCREEN_HEIGHT = 1024, 768
TIME_SCALE = float(os.environ.get("VESK2_TIME_SCALE", "1"))


def scaled(seconds):
    """A hang limit, stretched for a program slowed by a checking tool."""
    return seconds * TIME_SCALE


def wait_until(predicate, timeout, interval=0.01):
    """Polls predicate until it returns a true value or timeout seconds pass; returns its last value."""
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value or time.monotonic() >= deadline:
            return value
        time.sleep(interval)


class XSession:
    """An X display with openbox managing its windows. The display is pytest-xvfb's
    (display=":N"), or, for the Wine checks, which need a display of their own per
    class (one of them without a window manager), a new Xvfb from the same library."""

    def __init__(self, display=None, window_manager=True, width=SCREEN_WIDTH, height=SCREEN_HEIGHT):
        self.own_display = None
        if display is None:
            self.own_display = Display(backend="xvfb", size=(width, height), color_depth=24,
                                       extra_args=["-nolisten", "tcp"], manage_global_env=False)
            self.own_display.start()
            display = self.own_display.new_display_var
        self.display = display
        self.env = dict(os.environ, DISPLAY=display)
        self.window_manager = None
        self.wm_log = tempfile.TemporaryFile()      # a pipe nobody reads could fill and stall openbox
        if window_manager:
            self._start_window_manager()

    def _start_window_manager(self):
        self.window_manager = subprocess.Popen(["openbox", "--sm-disable"], env=self.env,
                                               stdout=self.wm_log, stderr=subprocess.STDOUT)
        if not self._frames_windows(scaled(30)):
            self.wm_log.seek(0)
            said = self.wm_log.read().decode(errors="replace")[-2000:]
            code = self.window_manager.poll()
            self.close()
            raise RuntimeError(f"openbox did not take on windows on {self.display} "
                               f"({'it runs' if code is None else f'it ended with {code}'}): {said!r}")

    def _frames_windows(self, timeout):
        """True once openbox frames a probe window. It names itself the window manager
        before it has finished starting, and a window mapped in between was never
        taken on; a probe not framed in two seconds is therefore replaced."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline and self.window_manager.poll() is None:
            probe = subprocess.Popen(["xmessage", "-title", "window manager probe", "probe"], env=self.env,
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            try:
                if wait_until(lambda: any(self.is_managed(w) for w in self.find_windows("window manager probe")),
                              2, 0.05):
                    return True
            finally:
                probe.kill()
                probe.wait()
        return False

    def window_manager_runs(self):
        return self.window_manager is not None and self.window_manager.poll() is None

    def close(self):
        if self.window_manager is not None and self.window_manager.poll() is None:
            self.window_manager.terminate()
            self.window_manager.wait()
        self.wm_log.close()
        if self.own_display is not None:
            self.own_display.stop()

    def run(self, *command, check=True):
        return subprocess.run(list(command), env=self.env, capture_output=True, text=True, check=check)

    def find_windows(self, title=TITLE, pid=None):
        """Visible windows whose name is exactly title (optionally of one process)."""
        command = ["xdotool", "search", "--all", "--onlyvisible", "--name", f"^{title}$"]
        if pid is not None:
            command[2:2] = ["--pid", str(pid)]
        return [int(line) for line in self.run(*command, check=False).stdout.split()]

    def windows_of(self, pid):
        """Every visible window of a process, whatever its name (JUCE sets _NET_WM_PID on each)."""
        result = self.run("xdotool", "search", "--onlyvisible", "--pid", str(pid), check=False)
        return [int(line) for line in result.stdout.split()]

    def geometry(self, window):
        """(x, y, width, height) of a window's client area on the screen, or None once it is gone."""
        result = self.run("xwininfo", "-id", str(window), check=False)
        values = dict(re.findall(r"^\s*(Absolute upper-left [XY]|Width|Height):\s+(-?\d+)", result.stdout, re.M))
        if len(values) != 4:
            return None
        return (int(values["Absolute upper-left X"]), int(values["Absolute upper-left Y"]),
                int(values["Width"]), int(values["Height"]))

    def is_managed(self, window):
        """True once the window manager has taken the window on (it sets WM_STATE then)."""
        return "window state:" in self.run("xprop", "-id", str(window), "WM_STATE", check=False).stdout

    def requested_position(self, window):
        """The position the program asked for in its size hints, or None."""
        for line in self.run("xprop", "-id", str(window), "WM_NORMAL_HINTS").stdout.splitlines():
            if "user specified location:" in line or "program specified location:" in line:
                x, y = line.split(":", 1)[1].split(",")
                return int(x), int(y)
        return None

    def frame_extents(self, window):
        """(left, right, top, bottom) of the window manager's frame around a window."""
        output = self.run("xprop", "-id", str(window), "_NET_FRAME_EXTENTS", check=False).stdout
        if "=" not in output:
            return 0, 0, 0, 0
        return tuple(int(v) for v in output.split("=", 1)[1].split(","))

    def request_close(self, window):
        """Asks the window manager to close the window, as its close button does."""
        self.run("wmctrl", "-i", "-c", hex(window))

    def click(self, x, y, button=1):
        self.run("xdotool", "mousemove", "--sync", str(x), str(y), "click", str(button))

    def drag(self, x0, y0, x1, y1, steps=10):
        """Press at (x0, y0), moves in steps, release at (x1, y1), in one xdotool run:
        the X server takes them in that order, and JUCE reads them in that order."""
        moves = []
        for i in range(1, steps + 1):
            moves += ["mousemove", str(x0 + (x1 - x0) * i // steps), str(y0 + (y1 - y0) * i // steps)]
        self.run("xdotool", "mousemove", str(x0), str(y0), "mousedown", "1", *moves, "mouseup", "1")

    def wait_for_effect(self, predicate, timeout=10):
        """Waits until the program shows the effect of the test's X input (predicate
        returns a true value) or the hang limit passes; returns its last value. The
        input is sent once: the program must take in every event X has for it, also
        those a round trip of its own read into Xlib's queue."""
        return wait_until(predicate, scaled(timeout), 0.02)

    def key(self, *keys):
        self.run("xdotool", "key", *keys)

    def screenshot(self, name=None):
        """The whole screen as an Image; kept under ARTEFACTS as name.png when named."""
        image = Image(ImageGrab.grab(xdisplay=self.display))
        if name:
            os.makedirs(ARTEFACTS, exist_ok=True)
            image.picture.save(os.path.join(ARTEFACTS, name + ".png"))
        return image


class Image:
    """A screenshot: a Pillow image in RGB."""

    def __init__(self, picture):
        self.picture = picture.convert("RGB")

    def crop(self, x, y, width, height):
        return self.picture.crop((x, y, x + width, y + height))

    def region(self, x, y, width, height):
        """The pixels of a rectangle as RGB bytes, row by row, for comparing regions."""
        return self.crop(x, y, width, height).tobytes()


# The same text drawn by a whole-window paint and by a repaint of part of it can
# differ by a level of anti-aliasing in a glyph: where a glyph's edge falls
# between pixels is rounded against the corner of the area being painted. A user
# sees no difference.
RENDERING_TOLERANCE = 2


def pixel_difference(first, second):
    """None when two Pillow images of one size are the same to the eye (no channel
    more than RENDERING_TOLERANCE apart), else how they differ."""
    if first.size != second.size:
        return f"regions of {first.size} and {second.size} pixels"
    worst = max(high for _, high in ImageChops.difference(first, second).getextrema())
    return None if worst <= RENDERING_TOLERANCE else f"channels differ by up to {worst} levels"


class Simulator:
    """A simulator state and call log of their own, in a fresh folder."""

    def __init__(self):
        self.folder = tempfile.mkdtemp(prefix="vesk2-e2e-")
        self.state = os.path.join(self.folder, "state")
        self.log = os.path.join(self.folder, "calls.log")
        self.env = {"VESK2_SIM_STATE": self.state, "VESK2_SIM_LOG": self.log}

    def __call__(self, *arguments, check=True):
        result = subprocess.run([SIM_TOOL, *arguments], env=dict(os.environ, **self.env),
                                capture_output=True, text=True)
        if check and result.returncode != 0:
            raise AssertionError(f"vesk2-sim {' '.join(arguments)} failed: {result.stderr}")
        return result

    def calls(self):
        """The call log as (micros, name, rest) tuples."""
        if not os.path.exists(self.log):
            return []
        entries = []
        with open(self.log) as log:
            for line in log:
                # A line still being appended (no newline yet) is read whole next time.
                parts = line.rstrip("\n").split(" ", 2)
                if line.endswith("\n") and len(parts) >= 2 and parts[0].isdigit():
                    entries.append((int(parts[0]), parts[1], parts[2] if len(parts) > 2 else ""))
        return entries

    def call_names(self):
        return [name for _, name, _ in self.calls()]

    def find_call(self, name, after=0, rest=None):
        """The index of the first log entry after the first `after` that calls name
        (with arguments starting with rest, when given), or None."""
        for index, (_, called, arguments) in enumerate(self.calls()[after:], after):
            if called == name and (rest is None or arguments.startswith(rest)):
                return index
        return None

    def wait_for_call(self, name, after=0, timeout=10, rest=None):
        """Waits for such an entry (see find_call); its index, or None at the hang limit.
        For what the program does by itself; the effect of X input is waited for
        with XSession.wait_for_effect."""
        if wait_until(lambda: self.find_call(name, after, rest) is not None, scaled(timeout), 0.02):
            return self.find_call(name, after, rest)
        return None

    def clear_log(self):
        if os.path.exists(self.log):
            os.remove(self.log)

    def remove(self):
        shutil.rmtree(self.folder, ignore_errors=True)


WRITE_FUNCTIONS = ("TUSBAUDIO_SetUsbStreamingMode", "TUSBAUDIO_SetASIOBufferSize")


def writes_in(entries):
    """The settings written to the driver: (function, value, status) in order."""
    writes = []
    for _, name, rest in entries:
        if name in WRITE_FUNCTIONS:
            match = re.match(r"(\d+) -> (\d+)", rest)
            writes.append((name, int(match.group(1)), int(match.group(2))))
    return writes


class Program:
    """The real program, started in a session against a simulator."""

    def __init__(self, session, simulator, *arguments, env=None, executable=PROGRAM):
        environment = dict(session.env, **simulator.env)
        if env:
            environment.update(env)
        self.output_file = tempfile.TemporaryFile()
        self.process = subprocess.Popen([executable, *arguments], env=environment,
                                        stdout=self.output_file, stderr=subprocess.STDOUT)
        self.session = session

    @property
    def pid(self):
        return self.process.pid

    def wait_for_window(self, timeout=15):
        """The program's window once the window manager has framed it with a title bar.
        JUCE makes the native window twice: first without the system's title bar, then,
        as the program asks for that title bar, again with it; only the second lasts,
        and only it is framed with a title bar. None when the program ends first or
        no such window comes within the hang limit."""
        def final_window():
            if self.process.poll() is not None:
                return -1
            windows = self.session.find_windows(pid=self.pid)
            framed = [w for w in windows if self.session.is_managed(w) and self.session.frame_extents(w)[2] > 0]
            return framed[0] if len(framed) == 1 else None
        window = wait_until(final_window, scaled(timeout), 0.05)
        return window if window and window > 0 else None

    def output(self):
        self.output_file.seek(0)
        return self.output_file.read().decode(errors="replace")

    def how_it_ended(self):
        """For a failure message: the exit code and output, or that it still runs, and its windows."""
        code = self.process.poll()
        if code is None:
            return (f"the program still runs, with visible windows {self.session.windows_of(self.pid)}; the window "
                    f"manager {'runs' if self.session.window_manager_runs() else 'has ended'}")
        return f"the program ended with {code}, printing: {self.output()[-2000:]!r}"

    def wait(self, timeout=10):
        """The exit code, or None when the program still runs after timeout seconds."""
        try:
            return self.process.wait(timeout)
        except subprocess.TimeoutExpired:
            return None

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(scaled(5))
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self.output_file.close()


def close_and_wait(session, program, window, timeout=10):
    """Asks the window to close, as its close button does, and returns the exit code
    (None when the program still runs at the hang limit). The window was framed, so
    the window manager knows it and passes the request on, once."""
    session.request_close(window)
    session.wait_for_effect(lambda: program.process.poll() is not None, timeout)
    return program.wait(scaled(1))
