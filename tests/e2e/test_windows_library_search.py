"""The Windows program, run from a folder anyone may write to, loads the libraries it
asks for by name as it runs from the system folder, not from its own folder. (The
load-time ones are the PE load configuration's, which Wine 8 ignores:
test_windows_resources.py reads it.)

Needs the Windows build and wine64; skipped otherwise.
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
# JUCE loads it by name when a screen reader first asks the window for its elements.
LOADED_AT_RUN_TIME = "UIAutomationCore.dll"

SKIP = wine.skip_reason() or (None if os.path.isfile(PLANTED) else "the Windows build lacks bin/vesk2-planted.dll")


@pytest.mark.skipif(bool(SKIP), reason=SKIP or "")
def test_LibraryLoadedByNameAtRunTimeComesFromTheSystemFolderNotTheProgramsOwn(tmp_path):
    folder = tmp_path / "Downloads"
    folder.mkdir()
    program = shutil.copy2(wine.PROGRAM, folder)
    shutil.copy2(PLANTED, folder / LOADED_AT_RUN_TIME)
    simulator, session = wine.Simulator(), wine.WineSession(window_manager=False)
    # Wine names each library it loads, and where from, on the program's standard error.
    trace = tmp_path / "loaded.txt"
    try:
        with open(trace, "w") as output:
            running = subprocess.Popen([wine.WINE, program], stdout=subprocess.DEVNULL, stderr=output,
                                       env=dict(session.env, **simulator.env, WINEDEBUG="+loaddll"))
        # JUCE makes the window again for its native title bar: the one that lasts has it.
        windows = wine.wait_until(lambda: (lambda found: found if found and len(found) == 1 and found[0]["caption"]
                                           else None)(session.windows(polling=True)), 60, 0.2)
        assert windows, "the program's window never appeared"
        asked = session.run_tool(wine.PROBE, "getobject", windows[0]["hwnd"], timeout=90)
        assert asked.returncode == 0, f"no answer to WM_GETOBJECT: {asked.stderr[-300:]!r}"
        assert session.request_close(windows[0]) and running.wait(30) == 0
    finally:
        session.close()
        simulator.remove()

    loaded = [line for line in trace.read_text(errors="replace").lower().splitlines()
              if ":loaddll:" in line and LOADED_AT_RUN_TIME.lower() in line]
    assert loaded, f"{LOADED_AT_RUN_TIME} was never loaded: the check would prove nothing"
    assert all("\\\\system32\\\\" in line for line in loaded), loaded
    assert not list(folder.glob("*.loaded")), "the planted library ran"
