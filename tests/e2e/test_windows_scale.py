"""The Windows program at a display scale above 100 %, under Wine: its client area is
the window's 500 x 350 times the scale, and the panel covers it to the last row and
column, with none of the window's grey beside it.

Each scale has a Wine prefix of its own, <build>/wineprefix-scale-<dpi>, made once
(wineboot, then LogPixels, as a user's display setting stores it) and kept for later
runs. The program runs on an Xvfb display of the test's own, without a window
manager: the sizes checked are Windows' own, not a window manager's.

Needs the Windows build (cmake --preset windows && cmake --build --preset windows)
and wine64; skipped otherwise.
"""

import os
import re
import subprocess
import sys

import pytest
from PIL import ImageGrab

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "windows"))

import wine  # noqa: E402

pytestmark = [pytest.mark.wine, pytest.mark.skipif(wine.skip_reason() is not None, reason=str(wine.skip_reason()))]

TITLE = wine.TITLE
WIDTH, HEIGHT = 500, 350
GRADIENT_START, GRADIENT_END = 0xff, 0xd0    # the panel's grey levels at its top-left and bottom-right corners
WINDOW_GREY = 0xd3                           # the window's background, Colours::lightgrey

# Time limits catch a hang only; a first start in a fresh prefix loads many DLLs.
START_LIMIT = 90


def scaled(length, dpi):
    """A logical length in pixels at dpi, half a pixel rounding up, as Windows scales it."""
    return (length * dpi + 48) // 96


def gradient_level(x, y):
    """The panel's grey level at a logical point: a linear gradient along the diagonal."""
    along = (x * WIDTH + y * HEIGHT) / (WIDTH * WIDTH + HEIGHT * HEIGHT)
    return GRADIENT_START + (GRADIENT_END - GRADIENT_START) * min(max(along, 0.0), 1.0)


@pytest.fixture
def prefix(request):
    """The scale's Wine prefix, with the display setting a user's Windows stores, held
    for this test alone: every Wine process in it is the test's, and all of them end
    afterwards."""
    dpi = request.param
    path = os.path.join(wine.WIN_BUILD, f"wineprefix-scale-{dpi}")

    def set_scale(env):
        for key in ("HKCU\\Control Panel\\Desktop",
                    "HKLM\\System\\CurrentControlSet\\Hardware Profiles\\Current\\Software\\Fonts"):
            subprocess.run([wine.WINE, "reg", "add", key, "/v", "LogPixels", "/t", "REG_DWORD", "/d", str(dpi), "/f"],
                           env=env, capture_output=True, timeout=60, check=True)

    wine.ensure_prefix(path, set_scale)
    wine.install_driver(path)
    try:
        yield path, dpi
    finally:
        wine.end_all_wine_processes(path)


@pytest.fixture
def display():
    """A display of its own without a window manager, large enough for the window at 200 %."""
    session = wine.harness.XSession(window_manager=False, width=1600, height=1200)
    yield session.display
    session.close()


def logged(log, call):
    if not os.path.exists(log):
        return False
    with open(log) as lines:
        return any(line.split(" ")[1:2] == [call] for line in lines if line.endswith("\n"))


def wait_for(predicate, limit, what):
    value = wine.harness.wait_until(predicate, limit, 0.05)
    assert value, f"no {what} within {limit} s"
    return value


def the_window(env):
    """The program's window as Windows reports it: client size and client origin, physical pixels."""
    result = subprocess.run([wine.WINE, wine.PROBE, "list", TITLE], env=env, capture_output=True, text=True, timeout=120)
    windows = [line for line in result.stdout.splitlines() if line.startswith("hwnd=")]
    assert len(windows) == 1, f"one window titled {TITLE!r} expected, the probe saw: {result.stdout!r}"
    client = re.search(r"client=(\d+)x(\d+)", windows[0])
    origin = re.search(r"clientorigin=(-?\d+),(-?\d+)", windows[0])
    return (int(client[1]), int(client[2])), (int(origin[1]), int(origin[2])), windows[0]


@pytest.mark.parametrize("prefix", [144, 192], indirect=True, ids=["150%", "200%"])
def test_PanelFillsTheClientAreaOfTheScaledWindow(prefix, display, tmp_path):
    path, dpi = prefix
    log = tmp_path / "calls.log"
    # No state file: the simulator shows one connected interface.
    env = dict(os.environ, DISPLAY=display, VESK2_SIM_LOG=wine.windows_path(log),
               VESK2_SIM_STATE=wine.windows_path(tmp_path / "state"), **wine.prefix_env(path))
    program = subprocess.Popen([wine.WINE, wine.PROGRAM], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        # Each paint of the panel asks the driver for its version; the window is final by then.
        wait_for(lambda: program.poll() is not None or logged(log, "TUSBAUDIO_GetDriverInfo"),
                 START_LIMIT, "paint of the panel")
        assert program.poll() is None, f"the program ended ({program.returncode}) before it painted"
        (width, height), (left, top), line = the_window(env)

        def client_area():
            return ImageGrab.grab(bbox=(left, top, left + width, top + height), xdisplay=display).convert("RGB")

        # Painted through, and nothing left to draw: two grabs in a row alike.
        shots = [client_area()]

        def settled():
            shots.append(client_area())
            return shots[-1].tobytes() == shots[-2].tobytes() and min(shots[-1].getpixel((1, 1))) > 0xf0

        wait_for(settled, 30, "settled paint of the panel")
        picture = shots[-1]
        os.makedirs(wine.harness.ARTEFACTS, exist_ok=True)
        picture.save(os.path.join(wine.harness.ARTEFACTS, f"windows-scale-{dpi}.png"))
    finally:
        program.terminate()
        program.wait(30)

    assert (width, height) == (scaled(WIDTH, dpi), scaled(HEIGHT, dpi)), line

    # Along the last row and column, wherever the gradient is well apart from the window's
    # grey, each pixel is the gradient's level there. Then the corner itself, where the
    # two are 3 levels apart: nearer the gradient's end than the grey.
    scale = dpi / 96
    edges = [(x, height - 1) for x in range(0, width, 5)] + [(width - 1, y) for y in range(0, height, 5)]
    wrong, checked = {}, 0
    for x, y in edges:
        expected = gradient_level((x + 0.5) / scale, (y + 0.5) / scale)
        if abs(expected - WINDOW_GREY) <= 6:
            continue
        checked += 1
        level = picture.getpixel((x, y))
        if max(abs(channel - expected) for channel in level) > 3:
            wrong[(x, y)] = (level, round(expected))
    assert checked > 100 and not wrong, f"at the client area's edges, (x, y): (seen, gradient's level): {wrong}"
    corner = picture.getpixel((width - 1, height - 1))
    assert all(abs(c - GRADIENT_END) < abs(c - WINDOW_GREY) for c in corner), f"corner pixel {corner}"
