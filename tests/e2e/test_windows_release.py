"""A release can be rebuilt and compared byte for byte (README, "Rebuilding a release"):
the packages made twice from one build, into two folders, at two times, in two time
zones, are the same bytes, and the program carries the commit's date and no build folder.

The full check, two clones built in two folders, is README's; this one repeats only
the packaging, which is where dates and folders come in besides the link.

Needs the Windows build with its packages (cmake --build --preset windows-packages);
skipped otherwise. Runs no Wine.
"""

import os
import re
import shutil
import subprocess
import sys
import time
import zipfile

import pefile
import pytest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "windows"))

import wine  # noqa: E402

pytestmark = pytest.mark.wine

CPACK_CONFIG = os.path.join(wine.WIN_BUILD, "CPackConfig.cmake")
# The zip keeps times to two seconds.
TIME_RESOLUTION = 2
# What users get; cpack may leave other files beside them.
SHIPPED = (".exe", ".zip", ".msi")


def cpack_setting(name):
    with open(CPACK_CONFIG) as config:
        found = re.search(r'^set\(%s "([^"]*)"\)$' % name, config.read(), re.M)
    return found.group(1) if found else None


SKIP = None if os.path.isfile(CPACK_CONFIG) and os.path.isfile(wine.PROGRAM) else \
    "no Windows build with packages (cmake --preset windows && cmake --build --preset windows-packages)"


def make_packages(folder, time_zone):
    """The packages as cpack makes them, unsigned, into folder: {file name: bytes}."""
    env = {name: value for name, value in os.environ.items() if not name.startswith("VESK2_SIGN_")}
    env["TZ"] = time_zone
    made = subprocess.run(["cpack", "--config", CPACK_CONFIG, "-B", str(folder)], env=env,
                          capture_output=True, text=True, timeout=600)
    assert made.returncode == 0, made.stdout[-2000:] + made.stderr[-2000:]
    packages = {}
    for path in folder.iterdir():
        if path.name.startswith(cpack_setting("CPACK_PACKAGE_FILE_NAME")) and path.suffix in SHIPPED:
            packages[path.name] = path.read_bytes()
    return packages


@pytest.mark.skipif(bool(SKIP), reason=SKIP or "")
def test_PackagingAgainLaterIntoAnotherFolderAndTimeZoneGivesTheSameBytes(tmp_path):
    first = make_packages(tmp_path / "first", "UTC0")
    assert {os.path.splitext(name)[1] for name in first} >= {".exe", ".zip"}, sorted(first)

    # Every file staged for the second run is installed, stripped and written later.
    later = max(os.path.getmtime(tmp_path / "first" / name) for name in first) + TIME_RESOLUTION
    time.sleep(max(0.0, later - time.time()))
    # POSIX's own notation, which needs no time-zone database: UTC+5.
    second = make_packages(tmp_path / "second", "VSK-5")

    assert sorted(second) == sorted(first)
    differing = [name for name in first if first[name] != second[name]]
    assert differing == [], f"made again, these differ: {differing} (kept in {tmp_path})"
    shutil.rmtree(tmp_path)


@pytest.mark.skipif(bool(SKIP), reason=SKIP or "")
def test_ProgramCarriesTheCommitsDateAndNoBuildFolder():
    epoch = int(cpack_setting("CPACK_VESK2_SOURCE_DATE_EPOCH"))
    with open(wine.PROGRAM, "rb") as built:
        programs = [("build", built.read())]
    archive_name = os.path.join(wine.WIN_BUILD, cpack_setting("CPACK_PACKAGE_FILE_NAME") + ".zip")
    if os.path.isfile(archive_name):
        with zipfile.ZipFile(archive_name) as archive:
            programs += [(entry, archive.read(entry)) for entry in archive.namelist()
                         if entry.endswith("/Vesk2ControlPanel.exe")]
    assert len(programs) == 2, "the zip holds no program"

    folders = {wine.ROOT, wine.WIN_BUILD}
    for where, data in programs:
        assert pefile.PE(data=data, fast_load=True).FILE_HEADER.TimeDateStamp == epoch, where
        for folder in folders:
            for encoding in ("utf-8", "utf-16-le"):
                assert folder.encode(encoding) not in data, f"{where} names {folder}"
