"""Where the Windows program, run from a folder of the user's choosing, takes the
libraries it loads as it runs: from the system folder, never from its own folder,
where anyone may have left a library of the same name.

The libraries it links at load time are kept to the system folder by the PE load
configuration, which Wine 8 does not honour (test_windows_resources.py reads it).

Needs the Windows build (cmake --preset windows && cmake --build --preset windows) and
wine64; skipped otherwise.
"""

import os
import shutil
import subprocess
import sys

import pytest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "windows"))

import wine  # noqa: E402

pytestmark = pytest.mark.wine

PLANTED = os.path.join(wine.WIN_BIN, "vesk2-planted.dll")
# JUCE loads it by name once a screen reader first asks the window for its elements.
LOADED_AT_RUN_TIME = "UIAutomationCore.dll"
START_TIMEOUT = 60
EXIT_TIMEOUT = 30

SKIP = wine.skip_reason() or (None if os.path.isfile(PLANTED) else "the Windows build lacks bin/vesk2-planted.dll")


@pytest.fixture
def session():
    wine.ensure_prefix()
    session = wine.WineSession(window_manager=False)
    yield session
    session.close()


@pytest.fixture
def simulator():
    simulator = wine.Simulator()
    yield simulator
    simulator.remove()


@pytest.mark.skipif(bool(SKIP), reason=SKIP or "")
def test_LibraryLoadedByNameAtRunTimeComesFromTheSystemFolderNotTheProgramsOwn(session, simulator, tmp_path):
    folder = tmp_path / "Downloads"
    folder.mkdir()
    program = folder / os.path.basename(wine.PROGRAM)
    shutil.copy2(wine.PROGRAM, program)
    shutil.copy2(PLANTED, folder / LOADED_AT_RUN_TIME)

    # Wine names every library it loads, and from where, on the program's standard error.
    trace = tmp_path / "loaded.txt"
    with open(trace, "w") as output:
        running = subprocess.Popen([wine.WINE, str(program)], stdout=subprocess.DEVNULL, stderr=output,
                                   env=dict(session.env, **simulator.env, WINEDEBUG="+loaddll"))
    try:
        # JUCE makes the window again for its native title bar: the handle that lasts has one.
        windows = wine.wait_until(lambda: (lambda found: found if found and len(found) == 1 and found[0]["caption"]
                                           else None)(session.windows(polling=True)), START_TIMEOUT, 0.2)
        assert windows, "the program's window never appeared"
        asked = session.run_tool(wine.PROBE, "getobject", windows[0]["hwnd"], timeout=90)
        assert asked.returncode == 0, f"the window gave no answer to WM_GETOBJECT: {asked.stderr[-300:]!r}"
        assert session.request_close(windows[0])
        assert running.wait(EXIT_TIMEOUT) == 0
    finally:
        if running.poll() is None:
            running.kill()
            running.wait()

    loaded = [line for line in trace.read_text(errors="replace").splitlines()
              if ":loaddll:" in line and LOADED_AT_RUN_TIME.lower() in line.lower()]
    assert loaded, f"{LOADED_AT_RUN_TIME} was never loaded: the check would prove nothing"
    assert all("\\\\system32\\\\" in line.lower() for line in loaded), loaded
    assert [path.name for path in folder.iterdir() if path.suffix == ".loaded"] == []
