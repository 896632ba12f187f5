"""A release can be rebuilt and compared byte for byte (README, "Rebuilding a release").
Here the packaging alone is repeated, where dates, folders and time zones come in
besides the link (test_windows_resources.py checks the program's date and paths).

Needs the Windows build (cmake --preset windows && cmake --build --preset windows-packages);
skipped otherwise. Runs no Wine.
"""

import os
import shutil
import subprocess
import sys

import pytest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "windows"))

import wine  # noqa: E402

pytestmark = pytest.mark.wine

CPACK_CONFIG = os.path.join(wine.WIN_BUILD, "CPackConfig.cmake")
SHIPPED = (".exe", ".zip", ".msi")
FAKETIME = shutil.which("faketime")


def make_packages(folder, time_zone, clock=()):
    """The unsigned packages cpack makes into folder: {file name: bytes}. clock: a
    command that runs cpack at another time."""
    env = {name: value for name, value in os.environ.items() if not name.startswith("VESK2_SIGN_")}
    made = subprocess.run([*clock, "cpack", "--config", CPACK_CONFIG, "-B", str(folder)], env=dict(env, TZ=time_zone),
                          capture_output=True, text=True, timeout=600)
    assert made.returncode == 0, made.stdout[-2000:] + made.stderr[-2000:]
    return {path.name: path.read_bytes() for path in folder.iterdir() if path.suffix in SHIPPED}


@pytest.mark.skipif(not os.path.isfile(CPACK_CONFIG) or not FAKETIME,
                    reason="no Windows build in " + wine.WIN_BUILD + ", or no faketime")
def test_PackagingAgainLaterIntoAnotherFolderAndTimeZoneGivesTheSameBytes(tmp_path):
    first = make_packages(tmp_path / "first", "UTC0")
    assert {os.path.splitext(name)[1] for name in first} >= {".exe", ".zip"}, sorted(first)

    # A day later by the clock that cpack and all it runs read: every file staged for
    # the second run is installed, stripped and written then. POSIX's notation, which
    # needs no time-zone database: UTC+5.
    second = make_packages(tmp_path / "second", "VSK-5", clock=("env", "NO_FAKE_STAT=1", FAKETIME, "-f", "+1d"))

    assert sorted(second) == sorted(first)
    assert [name for name in first if first[name] != second[name]] == [], f"kept in {tmp_path}"
