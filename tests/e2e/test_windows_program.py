"""The Windows build of the program, run under Wine: its command line, its window as
Windows reports it, closing, several instances, what a screen reader gets from the
window, JUCE's inter-process broadcast, and the driver's plug-and-play message reaching
the running program.

Needs the Windows build (cmake --preset windows && cmake --build --preset windows) and
wine64; skipped otherwise. Screenshots are kept in $VESK2_ARTEFACTS.
"""

import os
import shutil
import sys

import pytest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "windows"))

import wine  # noqa: E402

SKIP = wine.skip_reason()
pytestmark = [pytest.mark.wine, pytest.mark.skipif(SKIP is not None, reason=SKIP or "")]

START_TIMEOUT = 60     # a first start under Wine loads many DLLs
EXIT_TIMEOUT = 30
# Wine's virtual desktop, the size of the screen: Wine places and shows every window
# itself, as Windows does, and a combo box's pop-up always shows (wine.py).
VIRTUAL_DESKTOP = {"window_manager": False,
                   "virtual_desktop": (wine.harness.SCREEN_WIDTH, wine.harness.SCREEN_HEIGHT)}


@pytest.fixture(scope="class")
def session(request):
    """One X session for the test class: with a window manager, unless the class's
    session_options say otherwise. Sessions take the prefix in turn, so each ends with its class."""
    wine.ensure_prefix()
    made = wine.WineSession(**getattr(request.cls, "session_options", {}))
    yield made
    made.close()


@pytest.fixture
def sim(session):
    """A fresh simulator; the programs a test starts end with it, and no window of theirs
    is left for the next test to count."""
    simulator = wine.Simulator()
    yield simulator
    for program in session.programs:
        program.stop()
    session.programs.clear()
    wine.wait_until(lambda: not session.windows(), 15)
    simulator.remove()


@pytest.fixture
def start(session, sim):
    return lambda *arguments, **options: session.start(sim, *arguments, **options)


def one_window(session, sim):
    """The program's window once it has its native title bar: JUCE makes the window
    again for it, so the handle seen first may not last."""
    seen = []

    def final_window():
        windows = session.windows(polling=True)
        if windows is None:
            return None
        seen[:] = [(w["hwnd"], w["style"]) for w in windows]
        return windows if len(windows) == 1 and windows[0]["caption"] else None

    if session.wait_for_windows(1, timeout=START_TIMEOUT) is None:
        session.screenshot("windows-no-window")
        probe = session.run_tool(wine.PROBE, "list", wine.TITLE)
        pytest.fail(f"no window titled {wine.TITLE!r} appeared; calls: {sim.call_names()}; "
                    f"probe: {probe.returncode} {probe.stdout!r} {probe.stderr[-300:]!r}")
    windows = wine.wait_until(final_window, START_TIMEOUT, 0.2)
    assert windows, f"the window never got its native title bar: {seen}"
    return windows[0]


def assert_still_the_one_window(session, window):
    """The window is still the only one. A probe under a loaded Wine now and then
    gives up and sees none, so it is asked again for a while."""
    seen = []

    def only_that_one():
        seen.append([w["hwnd"] for w in session.windows()])
        return seen[-1] == [window["hwnd"]]

    wine.wait_until(only_that_one, 20, 0.5)
    assert seen[-1] == [window["hwnd"]]


def assert_ends_at_once_without_window(session, program, what):
    assert program.wait(EXIT_TIMEOUT) == 0, f"{what}: did not end with exit code 0"
    assert session.windows() == [], f"{what}: a window is left"


class TestCommandLine:

    @pytest.mark.parametrize("argument", ["-hide", "-EXITALL", "abc-hidexyz"])
    def test_ExitOptionsEndTheProgramAtOnceWithoutWindowOrDriverCall(self, session, sim, start, argument):
        program = start(argument)
        assert_ends_at_once_without_window(session, program, argument)
        assert sim.calls() == [], f"{argument}: the driver was called"

    def test_SlashHideIsNoOptionAndTheWindowOpens(self, session, sim, start):
        program = start("/hide")
        one_window(session, sim)
        assert program.running()
        assert "TUSBAUDIO_EnumerateDevices" in sim.call_names()

    def test_OptionLettersInTheQuotedProgramPathDoNotCount(self, session, sim, start):
        folder = wine.drive_c("Program Files", "Vesk -hide test")
        # The driver's library comes from the system folder, as it does for the installed program.
        shutil.rmtree(folder, ignore_errors=True)
        os.makedirs(folder)
        shutil.copy2(wine.PROGRAM, folder)
        copy = "C:\\Program Files\\Vesk -hide test\\Vesk2ControlPanel.exe"

        # wine64 quotes a program path with spaces on the command line it builds.
        program = start(executable=copy)
        one_window(session, sim)
        assert program.running()
        program.stop()
        assert wine.wait_until(lambda: not session.windows(), 15)

        sim.clear_log()
        program = start("-hide", executable=copy)
        assert_ends_at_once_without_window(session, program, "quoted path and -hide")
        assert sim.calls() == []


class TestMainWindow:

    def test_WindowIsTitled500By350WithNativeTitleBarAndCentredOnTheWorkArea(self, session, sim, start):
        start()
        window = one_window(session, sim)

        assert window["client"] == (500, 350)
        assert window["caption"], "no native title bar"
        assert window["minimizebox"] and window["maximizebox"]
        assert not window["sizable"], "the window has a resizable frame"

        left, top, right, bottom = window["workarea"]
        width, height = right - left, bottom - top
        assert window["clientorigin"] == (left + width // 2 - 250, top + height // 2 - 175)

    def test_CloseRequestEndsTheProgramWithExitCodeZero(self, session, sim, start):
        program = start()
        window = one_window(session, sim)
        assert session.request_close(window)
        assert program.wait(EXIT_TIMEOUT) == 0
        assert session.windows() == []
        # The panel was deleted on the way: its notifier left the driver.
        assert "TUSBAUDIO_UnregisterPnpNotification" in sim.call_names()

    def test_SecondStartWithoutOptionsOpensASecondWindow(self, session, sim, start):
        first = start()
        one_window(session, sim)
        second = start()
        windows = session.wait_for_windows(2, timeout=START_TIMEOUT)
        assert windows is not None, "the second start opened no window of its own"
        assert windows[0]["pid"] != windows[1]["pid"]
        assert first.running() and second.running()

    def test_SecondStartWithExitAllEndsOnlyItself(self, session, sim, start):
        first = start()
        window = one_window(session, sim)
        second = start("-exitall")
        assert second.wait(EXIT_TIMEOUT) == 0
        wine.settle(1)
        assert first.running()
        assert_still_the_one_window(session, window)


class TestScreenReader:
    """What a screen reader gets from the window: vesk2-uiawalk.exe runs the program and,
    once the window has painted, walks JUCE's UI Automation providers as the system would
    (Wine 8 serves no outside client), printing each element it reaches."""

    WINDOW = (0, "Window", wine.TITLE, "enabled", None)
    DRIVER_LINE = (1, "Text", "Driver version 5.12", "enabled", None)

    @pytest.mark.parametrize("unplugged, expected", [
        (False, [WINDOW, (1, "ComboBox", "USB Buffer Size", "enabled", "4 milliseconds"),
                 (1, "Slider", "ASIO Buffer Size", "enabled", "256 samples"),
                 DRIVER_LINE, (1, "Text", "Firmware version 1a2", "enabled", None)]),
        (True, [WINDOW, (1, "ComboBox", "USB Buffer Size", "disabled", ""),
                (1, "Slider", "ASIO Buffer Size", "disabled", ""),
                DRIVER_LINE, (1, "Text", "Vesk 2 not connected", "enabled", None)])],
        ids=["connected", "unplugged"])
    def test_EveryElementIsNamedAndTheControlsStayToBeReadAsUnavailableWithoutInterface(
            self, session, sim, unplugged, expected):
        if unplugged:
            sim("unplug")
        # The elements in the order a reader meets them: (depth, control type, name,
        # enabled or disabled, the Value pattern's text or None without the pattern).
        result = session.run_tool(wine.UIAWALK, timeout=START_TIMEOUT + EXIT_TIMEOUT, simulator=sim)
        assert result.returncode == 0, f"vesk2-uiawalk.exe: {result.stderr[-500:]!r}"
        rows = []
        for line in result.stdout.splitlines():
            depth, control_type, name, state, *value = line.split("\t")
            rows.append((int(depth), control_type, name[1:-1], state, value[0][len('value="'):-1] if value else None))
        assert rows == expected


class TestBroadcast:

    def test_BroadcastExitAllEndsTheRunningProgram(self, session, sim, start):
        program = start()
        one_window(session, sim)
        assert session.broadcast(wine.TITLE + "/-exitall") == 0
        assert program.wait(EXIT_TIMEOUT) == 0
        assert session.windows() == []

    def test_BroadcastHideOrOtherApplicationsExitAllLeavesItRunning(self, session, sim, start):
        program = start()
        window = one_window(session, sim)
        for text in (wine.TITLE + "/-hide", "Another Program/-exitall", "-exitall"):
            assert session.broadcast(text) == 0, text
            wine.settle(1.5)
            assert program.running(), text
            assert_still_the_one_window(session, window)


def settled_panel(session, sim):
    """Where the client area is, once the window has been placed and the panel has
    painted there and settled."""
    origin = session.settled_origin(one_window(session, sim), sim)
    assert origin is not None, "the window went away"
    return origin


def wait_for_view(session, sim, origin, notice, name, shown):
    """Waits for the call-log line notice, when given, then takes screenshots until
    shown(view) holds; returns that view. The time limits only detect a hang."""
    if notice:
        logged = lambda: [f"{call} {rest}".strip() for _, call, rest in sim.calls()]  # noqa: E731
        assert wine.wait_until(lambda: notice in logged(), 20), f"{notice!r} never reached the program's message window"
    view = wine.wait_until(lambda: (lambda view: view if shown(view) else None)(session.panel_view(origin)),
                           wine.harness.scaled(10), 0.05)
    session.screenshot(name)
    assert view, f"{name}: the screen did not change as it should"
    return view


class TestDeviceChange:
    """vesk2-sim.exe plugs and unplugs; the library in the program posts message 1024 to
    the program's real message-only window, and the panel reacts. Nothing here makes the
    window paint: Wine gives no vertical blank, so what reaches the screen is what the
    program hands to Windows itself, as a user would see it."""

    session_options = VIRTUAL_DESKTOP

    def test_PlugAndUnplugShowOnScreenAfterTheDriversNotice(self, session, sim, start):
        sim("unplug")
        start()
        origin = settled_panel(session, sim)
        disconnected_at_start = session.panel_view(origin, "windows-no-interface")

        sim("plug")
        connected = wait_for_view(session, sim, origin, "POST 1024 1", "windows-plugged-in",
                                  lambda view: all(view[name] != disconnected_at_start[name]
                                                   for name in ("status line", "combo box", "slider")))
        after_arrival = sim.call_names()[sim.call_names().index("POST"):]
        for call in ("TUSBAUDIO_EnumerateDevices", "TUSBAUDIO_GetUsbStreamingMode", "TUSBAUDIO_GetASIOBufferSize"):
            assert call in after_arrival, f"the arrival was not followed by the panel's rescan ({call})"

        sim.clear_log()
        sim("unplug")
        # Not connected, as at a start without interface, and both controls drawn disabled.
        wait_for_view(session, sim, origin, "POST 1024 2", "windows-unplugged",
                      lambda view: view["status line"] == disconnected_at_start["status line"]
                      and all(view[name] != connected[name] for name in ("combo box", "slider")))

        sim.clear_log()
        sim("plug")
        wait_for_view(session, sim, origin, "POST 1024 1", "windows-plugged-in-again",
                      lambda view: all(view[name] == connected[name] for name in wine.PANEL_REGIONS))

    def test_PickAndDragShowOnScreen(self, session, sim, start):
        start()
        origin = settled_panel(session, sim)
        before = session.panel_view(origin)
        writes = lambda: wine.harness.writes_in(sim.calls())  # noqa: E731

        sim.clear_log()
        wine.pick_until_written(session.x, sim, origin, 2)
        picked = wait_for_view(session, sim, origin, None, "windows-picked",
                               lambda view: view["combo text"] != before["combo text"])
        assert ("TUSBAUDIO_SetUsbStreamingMode", 2, 0) in writes()

        # Down on the track's left end, where the thumb jumps to 64, then along to its right end.
        (x0, y), (x1, _) = wine.slider_end_point(origin, False), wine.slider_end_point(origin, True)
        session.drag(x0, y, x1, y)
        wait_for_view(session, sim, origin, None, "windows-dragged", lambda view: view["value box"] != picked["value box"])
        assert wine.wait_until(lambda: ("TUSBAUDIO_SetASIOBufferSize", 2048, 0) in writes(), 5)


class TestVirtualDesktopScreenshot:
    """The window in Wine's own desktop, drawn with Wine's title bar and the small icon."""

    DESKTOP = (800, 600)
    session_options = {"window_manager": False, "virtual_desktop": DESKTOP}

    def test_WindowOpensCentredInWinesVirtualDesktop(self, session, sim, start):
        start()
        window = one_window(session, sim)
        assert window["client"] == (500, 350)
        left, top, right, bottom = window["workarea"]
        assert right - left <= self.DESKTOP[0]
        assert window["clientorigin"][0] == left + (right - left) // 2 - 250
        assert session.settled_origin(window, sim) is not None, "the window went away"

        image = session.screenshot("windows-virtual-desktop")
        # The desktop sits at the screen's top left; outside it the X root stays black.
        inside = image.region(0, 0, self.DESKTOP[0], self.DESKTOP[1])
        assert len(set(inside[i:i + 3] for i in range(0, len(inside), 3 * 97))) > 8, \
            "the desktop shows hardly any colours: nothing was drawn"

        if os.environ.get("VESK2_UPDATE_SCREENSHOTS"):
            image.picture.crop((0, 0) + self.DESKTOP).save(os.path.join(wine.ROOT, "docs", "screenshot-windows.png"))
