"""The Windows build's executable as Windows loads it: its icons, manifest and version
resources, its subsystem, the DLLs it needs (Windows' own and the driver library) and
where Windows looks for them.

Reads the files with icoutils' wrestool, MinGW's objdump and Debian's python3-pefile;
needs no Wine.
"""

import os
import re
import shutil
import struct
import subprocess
import sys
import time
import zipfile

import pefile
import pytest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "windows"))

import wine  # noqa: E402


OBJDUMP = shutil.which("x86_64-w64-mingw32-objdump")
WRESTOOL = shutil.which("wrestool")

# DLLs every Windows system has; anything else the program needs must be shipped with it.
SYSTEM_DLLS = {
    "advapi32.dll", "comdlg32.dll", "dxgi.dll", "gdi32.dll", "imm32.dll", "kernel32.dll", "msvcrt.dll",
    "ole32.dll", "oleaut32.dll", "shell32.dll", "shlwapi.dll", "user32.dll", "version.dll", "wininet.dll",
    "winmm.dll", "ws2_32.dll", "wsock32.dll", "rpcrt4.dll", "uuid.dll", "dwmapi.dll", "comctl32.dll",
    "winspool.drv", "setupapi.dll", "crypt32.dll", "uxtheme.dll", "shcore.dll", "d2d1.dll", "dwrite.dll",
}

DRIVER_FUNCTIONS = 15

RT_ICON, RT_GROUP_ICON, RT_VERSION, RT_MANIFEST = 3, 14, 16, 24

LOAD_LIBRARY_SEARCH_SYSTEM32 = 0x800
DEPENDENT_LOAD_FLAGS = 0x4E         # in the 64-bit load configuration


def skip_reason():
    reason = wine.skip_reason()
    if reason and not os.path.isfile(wine.PROGRAM):
        return reason
    if not OBJDUMP or not WRESTOOL:
        return "x86_64-w64-mingw32-objdump or wrestool is missing (scripts/install-deps.sh)"
    return None


pytestmark = [pytest.mark.wine, pytest.mark.skipif(skip_reason() is not None, reason=skip_reason() or "")]


def resource(path, kind, name):
    """The raw bytes of one resource, or b"" when there is none."""
    result = subprocess.run([WRESTOOL, "-x", "--raw", f"--type={kind}", f"--name={name}", path],
                            capture_output=True, check=False)
    return result.stdout


def icon_group(path, name):
    """The entries of an icon group: (width, height, bits per pixel, icon id) each."""
    data = resource(path, RT_GROUP_ICON, name)
    if len(data) < 6:
        return None
    reserved, kind, count = struct.unpack_from("<HHH", data)
    entries = []
    for i in range(count):
        width, height, _colours, _reserved, _planes, bits, _size, icon_id = \
            struct.unpack_from("<BBBBHHIH", data, 6 + 14 * i)
        entries.append((width or 256, height or 256, bits, icon_id))
    return entries


def shipped_programs():
    """(where, bytes) of the program as built and as the zip holds it, once stripped."""
    with open(wine.PROGRAM, "rb") as built:
        found = [("build", built.read())]
    for name in os.listdir(wine.WIN_BUILD):
        if name.endswith("-win64.zip"):
            with zipfile.ZipFile(os.path.join(wine.WIN_BUILD, name)) as archive:
                found += [(name, archive.read(entry)) for entry in archive.namelist()
                          if entry.endswith("/Vesk2ControlPanel.exe")]
    return found


def objdump_private(path):
    return subprocess.run([OBJDUMP, "-p", path], capture_output=True, text=True, check=True).stdout


def imported_dlls(path):
    return {name.lower() for name in re.findall(r"DLL Name: (\S+)", objdump_private(path))}


def test_IconGroupsHoldTheWindowsLargeAndSmallIconsAtTheirBitDepths():
    large = icon_group(wine.PROGRAM, 101)
    small = icon_group(wine.PROGRAM, 102)
    assert large is not None, "icon group 101 is missing"
    assert small is not None, "icon group 102 is missing"

    assert sorted((w, h, bits) for w, h, bits, _ in large) == [(16, 16, 8), (32, 32, 8), (256, 256, 24)]
    assert [(w, h, bits) for w, h, bits, _ in small] == [(16, 16, 8)]

    for width, height, bits, icon_id in large + small:
        image = resource(wine.PROGRAM, RT_ICON, icon_id)
        assert image, f"icon image {icon_id} is missing"
        if width == 256:
            # Stored as PNG: colour type 2 (RGB) at 8 bits a sample is 24 bits a pixel.
            assert image[:8] == b"\x89PNG\r\n\x1a\n"
            png_width, png_height, depth, colour_type = struct.unpack(">IIBB", image[16:26])
            assert (png_width, png_height, depth, colour_type) == (256, 256, 8, 2)
        else:
            header_size, dib_width, dib_height, _planes, dib_bits = struct.unpack_from("<IiiHH", image)
            assert (header_size, dib_width, dib_height, dib_bits) == (40, width, 2 * height, 8), f"icon {icon_id}"


def test_IconGroupsComeFirstSoTheWindowClassTakesThem():
    # JUCE's window class takes the first icon resource as the large icon and the
    # second as the small one: 101 and 102 must be the lowest icon group ids.
    listing = subprocess.run([WRESTOOL, "-l", f"--type={RT_GROUP_ICON}", wine.PROGRAM],
                             capture_output=True, text=True, check=True).stdout
    names = [int(n) for n in re.findall(r"--name=(\d+)", listing)]
    assert sorted(names)[:2] == [101, 102]


def test_ManifestAsksToRunAsTheInvokerPerMonitorDpiAwareWithCommonControls6():
    manifest = resource(wine.PROGRAM, RT_MANIFEST, 1).decode("utf-8", "replace")
    assert "requestedExecutionLevel" in manifest
    level = re.search(r"<requestedExecutionLevel\b([^>]*)/?>", manifest)
    assert level is not None, manifest
    assert re.search(r'\blevel="asInvoker"', level.group(1))
    assert re.search(r'\buiAccess="false"', level.group(1))
    # Per-monitor v2 where Windows 10 knows it, per-monitor on 8.1 before it.
    assert re.search(r'<dpiAwareness xmlns="http://schemas.microsoft.com/SMI/2016/WindowsSettings">'
                     r'PerMonitorV2, PerMonitor</dpiAwareness>', manifest)
    assert re.search(r'<dpiAware xmlns="http://schemas.microsoft.com/SMI/2005/WindowsSettings">'
                     r'true/pm</dpiAware>', manifest)
    controls = re.search(r'<assemblyIdentity\b[^>]*name="Microsoft\.Windows\.Common-Controls"[^>]*>', manifest)
    assert controls is not None, "no Common Controls dependency"
    assert re.search(r'version="6\.0\.0\.0"', controls.group(0))
    assert re.search(r'publicKeyToken="6595b64144ccf1df"', controls.group(0))


def test_VersionResourceNamesTheApplicationAndItsVersion():
    data = resource(wine.PROGRAM, RT_VERSION, 1)
    assert data, "no version resource"
    text = data.decode("utf-16-le", "replace")
    assert re.search(r"ProductName\W+Vesk 2 Control Panel", text)
    assert re.search(r"ProductVersion\W+1\.0\.0", text)
    # VS_FIXEDFILEINFO: signature 0xFEEF04BD, then the file version 1.0.0.0.
    offset = data.find(struct.pack("<I", 0xFEEF04BD))
    assert offset > 0
    _signature, _struct_version, ms, ls = struct.unpack_from("<IIII", data, offset)
    assert (ms >> 16, ms & 0xFFFF, ls >> 16, ls & 0xFFFF) == (1, 0, 0, 0)


def test_ProgramIsAGuiProgramThatNeedsOnlyWindowsAndTheDriverLibrary():
    private = objdump_private(wine.PROGRAM)
    assert re.search(r"Subsystem\s+00000002\s+\(Windows GUI\)", private)

    dlls = imported_dlls(wine.PROGRAM)
    assert "tusbaudioapi.dll" in dlls
    assert dlls - SYSTEM_DLLS == {"tusbaudioapi.dll"}, "the program needs DLLs that Windows does not have"


@pytest.mark.parametrize("path", [wine.DRIVER, wine.SIM_TOOL], ids=os.path.basename)


def test_DriverLibraryAndToolsNeedNoMinGwRuntimeDlls(path):
    assert os.path.isfile(path)
    assert imported_dlls(path) - SYSTEM_DLLS == set()


def test_DriverLibraryExportsTheFifteenDriverFunctions():
    private = objdump_private(wine.DRIVER)
    exported = set(re.findall(r"\]\s+(TUSBAUDIO_\w+)", private))
    assert len(exported) == DRIVER_FUNCTIONS, sorted(exported)
    with open(os.path.join(wine.ROOT, "device", "tusbaudioapi.h")) as header_file:
        header = header_file.read()
    declared = set(re.findall(r"\b(TUSBAUDIO_\w+)\s*\(", header))
    assert exported == declared


def test_ProgramKeepsItsLibrariesToTheSystemFolderAndCarriesTheCommitsDateButNoBuildFolder():
    # DependentLoadFlags: else a tusbaudioapi.dll beside the unpacked zip, in Downloads
    # say, is loaded in place of the system's. Wine ignores the field: only read here.
    with open(os.path.join(wine.WIN_BUILD, "CPackConfig.cmake")) as config:
        epoch = int(re.search(r'CPACK_VESK2_SOURCE_DATE_EPOCH "(\d+)"', config.read()).group(1))
    for where, data in shipped_programs():
        pe = pefile.PE(data=data, fast_load=True)
        directory = pe.OPTIONAL_HEADER.DATA_DIRECTORY[pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_LOAD_CONFIG"]]
        section = pe.get_section_by_rva(directory.VirtualAddress)
        assert directory.VirtualAddress and section, f"{where}: no load configuration"
        # Windows reads the fields by the record's own size.
        size = pe.get_dword_at_rva(directory.VirtualAddress)
        assert size == directory.Size, where
        assert size >= DEPENDENT_LOAD_FLAGS + 2
        assert directory.VirtualAddress + size <= section.VirtualAddress + section.Misc_VirtualSize
        assert pe.get_word_at_rva(directory.VirtualAddress + DEPENDENT_LOAD_FLAGS) == LOAD_LIBRARY_SEARCH_SYSTEM32, where
        assert pe.verify_checksum(), f"{where}: the header's checksum is wrong"

        assert pe.FILE_HEADER.TimeDateStamp == epoch, f"{where}: stamped with the time of a build step"
        # JUCE's compilation date, __DATE__ and __TIME__.
        stamp = time.gmtime(epoch)
        for text in (time.strftime("%b %e %Y", stamp).encode() + b"\0",
                     b"\0" + time.strftime("%H:%M:%S", stamp).encode() + b"\0"):
            assert text in data, f"{where}: no {text!r}: compiled at another time"
        for folder in (wine.ROOT, wine.WIN_BUILD):
            for encoded in (folder.encode(), folder.encode("utf-16-le")):
                assert not encoded in data, f"{where} names {folder}"


