"""The Windows Installer package as administrators deploy it: what it holds, that one
commit gives one package byte for byte, its signature, and under Wine, in a Windows of
its own (one fresh prefix for the file, the driver's library in system32), msiexec
installing, upgrading over a running panel and uninstalling it unattended, a program
file in use, and the MSI and the NSIS installer each refusing where the other has
installed the panel.

The upgrade installs the release test_windows_install.py makes: the next patch version,
signed with a throwaway certificate, as `cpack` run on its own makes it.

wine64 hands back the low 8 bits of a Windows exit code: 1603 reads as 67, 1638 as 102
and 3010 as 194.

Needs the Windows build with its packages, msitools, wine64, 7z, openssl and
osslsigncode; skipped without packages, failed when the packages lack the MSI.
"""

import glob
import hashlib
import os
import re
import shutil
import subprocess
import tempfile
import time

import pytest

import test_windows_install as packages_check
from test_windows_install import NAME, query_registry, signature_check, uninstall_entries, wine

pytestmark = [pytest.mark.wine, pytest.mark.skipif(bool(packages_check.SKIP), reason=packages_check.SKIP or "")]

PREFIX = os.path.join(wine.WIN_BUILD, "wineprefix-msi")
FOLDER = "C:\\Program Files\\Vesk 2 Control Panel"
PROGRAM = FOLDER + "\\Vesk2ControlPanel.exe"
PROGRAMS_MENU = wine.drive_c("ProgramData", "Microsoft", "Windows", "Start Menu", "Programs", prefix=PREFIX)
SHIPPED = ["LICENSE", "Vesk2ControlPanel.exe"]
UPGRADE_CODE = "{6F1D2C84-93B5-4E0A-A7C2-58D41B9E3F06}"
MSIEXEC_TIMEOUT = 120
SUCCESS, INSTALL_FAILURE, PRODUCT_VERSION, REBOOT_REQUIRED = 0, 1603 % 256, 1638 % 256, 3010 % 256


def msi_of(folder):
    found = glob.glob(os.path.join(folder, "*-win64.msi"))
    return found[0] if len(found) == 1 else None


def table(msi, name):
    """The rows of one of the package's tables, as msiinfo exports them."""
    # A table with streams (Binary) is exported with them, as files in a folder of the
    # working folder.
    with tempfile.TemporaryDirectory() as scratch:
        exported = subprocess.run(["msiinfo", "export", msi, name], cwd=scratch, capture_output=True, text=True,
                                  check=True).stdout
    return [line.split("\t") for line in exported.splitlines()[3:]]


def unpacked(msi, folder):
    """The files the package installs, unpacked into a folder of its own: {name: bytes}."""
    target = os.path.join(folder, os.path.basename(msi) + ".files")
    subprocess.run(["msiextract", "-C", target, msi], capture_output=True, check=True)
    return {os.path.basename(path): open(path, "rb").read()
            for path in glob.glob(os.path.join(target, "**"), recursive=True) if os.path.isfile(path)}


def without_signature(path):
    """The file with its Authenticode signature, if any, taken off, as a new file."""
    plain = path + ".unsigned"
    if os.path.exists(plain):
        os.remove(plain)
    # Fails on a file without a signature, which is then taken as it is.
    removed = subprocess.run(["osslsigncode", "remove-signature", "-in", path, "-out", plain],
                             capture_output=True, text=True)
    if removed.returncode != 0:
        shutil.copyfile(path, plain)
    return plain


def host_path(windows_path):
    return wine.drive_c(*windows_path.split("\\")[1:], prefix=PREFIX)


def digest(path):
    with open(path, "rb") as file:
        return hashlib.sha256(file.read()).hexdigest()


@pytest.fixture(scope="module")
def base():
    msi = msi_of(wine.WIN_BUILD)
    assert msi, "the package build made no MSI (msitools and faketime: scripts/install-deps.sh)"
    return msi


@pytest.fixture(scope="module")
def release():
    made = packages_check.SignedRelease()
    assert made.made.returncode == 0, made.made.stdout[-2000:] + made.made.stderr[-2000:]
    made.msi = msi_of(os.path.join(made.folder, "packages"))
    assert made.msi, "cpack run on its own made no MSI"
    yield made
    made.remove()


class Windows:
    """The file's fresh Wine prefix, with the driver's library where its installer puts it."""

    def __init__(self):
        wine.end_all_wine_processes(PREFIX)
        shutil.rmtree(PREFIX, ignore_errors=True)
        self.session = wine.WineSession(prefix=PREFIX)
        self.env = self.session.env
        shutil.copy2(wine.DRIVER, wine.drive_c("windows", "system32", prefix=PREFIX))
        self.logs = tempfile.mkdtemp(prefix="vesk2-msi-logs-")

    def close(self):
        self.session.close()
        shutil.rmtree(self.logs, ignore_errors=True)
        # Some 700 MB, made anew by the next run anyway.
        shutil.rmtree(PREFIX, ignore_errors=True)

    def run(self, *command):
        """The exit code of a Windows program run to its end. Its output is not kept: a
        Wine system process it starts may inherit the pipes and hold them open."""
        try:
            return subprocess.run([wine.WINE, *command], env=self.env, stdout=subprocess.DEVNULL,
                                  stderr=subprocess.DEVNULL, timeout=MSIEXEC_TIMEOUT).returncode
        except subprocess.TimeoutExpired:
            pytest.fail(f"{' '.join(command)} did not end within {MSIEXEC_TIMEOUT} s")

    def msiexec(self, action, msi):
        """msiexec ACTION MSI /qn with a verbose log: (exit code, the log's text)."""
        log = os.path.join(self.logs, "msiexec.log")
        if os.path.exists(log):
            os.remove(log)
        exit_code = self.run("msiexec", action, wine.windows_path(msi), "/qn", "/l*v", wine.windows_path(log))
        assert os.path.isfile(log), f"msiexec {action} /l*v wrote no log"
        with open(log, encoding="utf-8", errors="replace") as text:
            return exit_code, text.read()

    def entries(self):
        return uninstall_entries(self.env)

    def installed_versions(self):
        entries = self.entries()
        assert entries["/reg:32"] == [], "an entry in the 32-bit view"
        return [entry.get("DisplayVersion") for entry in entries["/reg:64"]]

    def shortcuts(self):
        return [name for name in os.listdir(PROGRAMS_MENU) if "Vesk" in name]

    def uninstall_nsis(self):
        assert self.run(FOLDER + "\\Uninstall.exe", "/S") == SUCCESS
        # The uninstaller runs on from a copy in %TEMP%; the folder goes last.
        assert wine.wait_until(lambda: not os.path.exists(host_path(FOLDER)), 30, 0.2)


@pytest.fixture(scope="module")
def windows():
    made = Windows()
    yield made
    made.close()


@pytest.fixture
def sim():
    simulator = wine.Simulator()
    simulator.session_env = {"WINEPREFIX": PREFIX}
    yield simulator
    simulator.remove()


def test_MsiHoldsWhatTheOtherPackagesHoldAndAReleaseIsSignedThroughout(base, release):
    with tempfile.TemporaryDirectory() as folder:
        for msi, archive in ((base, packages_check.packages()[1]), (release.msi, release.archive)):
            files = unpacked(msi, folder)
            assert sorted(files) == SHIPPED, f"{msi} holds {sorted(files)}"
            # The program as CPack stages and strips it for the zip; each package's staging
            # signs it anew, at its own time.
            program = os.path.join(folder, "from-msi.exe")
            with open(program, "wb") as written:
                written.write(files["Vesk2ControlPanel.exe"])
            zipped = packages_check.extract(archive, "Vesk2ControlPanel.exe", folder)
            assert digest(without_signature(program)) == digest(without_signature(zipped)), \
                f"{msi}: the program differs from the zip's"
            with open(os.path.join(wine.ROOT, "LICENSE"), "rb") as licence:
                assert files["LICENSE"] == licence.read()
            # The custom actions run from the package; the stand-in driver is nowhere in it.
            assert [row[0] for row in table(msi, "Binary")] == ["Vesk2CustomActions.dll"]

        properties = [dict(row[:2] for row in table(msi, "Property")) for msi in (base, release.msi)]
        assert [p["UpgradeCode"] for p in properties] == [UPGRADE_CODE] * 2
        assert [p["ProductVersion"] for p in properties] == [packages_check.cpack_setting("CPACK_PACKAGE_VERSION"),
                                                              release.version]
        assert properties[0]["ProductCode"] != properties[1]["ProductCode"], "a newer version must be a new product"

        ok, output = signature_check(release.msi, release.certificate)
        assert ok, f"the release's MSI carries no valid signature by the certificate:\n{output}"
        assert signature_check(program, release.certificate)[0], "the release's MSI holds an unsigned program"
        assert not signature_check(base, release.certificate)[0], "the plain MSI is signed"


def test_MsiIsTheSameByteForByteWhenBuiltTwiceFromOneCommit():
    with tempfile.TemporaryDirectory() as folder:
        built = []
        for run in ("first", "second"):
            output = os.path.join(folder, run)
            made = packages_check.run_cpack("-G", "External", "-B", output)
            assert made.returncode == 0, made.stdout[-2000:] + made.stderr[-2000:]
            built.append(msi_of(output))
        assert digest(built[0]) == digest(built[1])
        # Stamped with the commit's time, not the time it was made.
        epoch = packages_check.cpack_setting("CPACK_VESK2_SOURCE_DATE_EPOCH")
        summary = subprocess.run(["msiinfo", "suminfo", built[0]], env=dict(os.environ, TZ="UTC"),
                                 capture_output=True, text=True, check=True).stdout
        stamp = time.strftime("%a %b %d %H:%M:%S %Y", time.gmtime(int(epoch)))
        assert f"Created: {stamp}" in summary and f"Last saved: {stamp}" in summary, summary


def test_MsiInstallsUpgradesOverARunningPanelAndUninstallsUnattended(windows, base, release, sim):
    exit_code, log = windows.msiexec("/i", base)
    assert exit_code == SUCCESS, log[-3000:]
    assert "INSTALL. Return value 1." in log
    assert sorted(os.listdir(host_path(FOLDER))) == SHIPPED
    assert not os.path.exists(wine.drive_c("Program Files (x86)", NAME, prefix=PREFIX))
    (entry,) = windows.entries()["/reg:64"]
    version = packages_check.cpack_setting("CPACK_PACKAGE_VERSION")
    product = dict(row[:2] for row in table(base, "Property"))["ProductCode"]
    assert {key: entry.get(key) for key in ("DisplayVersion", "Publisher", "InstallLocation", "UninstallString",
                                            "NoModify")} == \
        {"DisplayVersion": version, "Publisher": "Vesk", "InstallLocation": FOLDER + "\\",
         "UninstallString": f"MsiExec.exe /X{product}", "NoModify": "0x1"}
    # The entry's icon, as Windows Installer registers the product's.
    products = query_registry(windows.env, "HKLM\\Software\\Classes\\Installer\\Products", "/reg:64")
    (registered,) = [key for key in re.split(r"\n(?=HKEY_)", products) if f"ProductName    REG_SZ    {NAME}" in key]
    icon = re.search(r"^ {4}ProductIcon {4}REG_\w+ {4}(.*)$", registered, re.M)
    assert icon and os.path.isfile(host_path(icon.group(1))), f"no product icon registered:\n{products}"
    # One shortcut at the top of the common Programs menu, to the installed program.
    assert windows.shortcuts() == [NAME + ".lnk"]
    with open(os.path.join(PROGRAMS_MENU, NAME + ".lnk"), "rb") as shortcut:
        link = shortcut.read()
    assert PROGRAM.encode() in link or PROGRAM.encode("utf-16-le") in link, "the shortcut is not to the program"

    # A panel of the installed version runs; the silent upgrade ends it and replaces it.
    panel = windows.session.start(sim, executable=PROGRAM)
    assert windows.session.wait_for_windows(1, timeout=60), f"the installed panel opened no window: {sim.call_names()}"
    exit_code, log = windows.msiexec("/i", release.msi)
    assert exit_code == SUCCESS, log[-3000:]
    assert panel.wait(30) == 0, "the upgrade did not end the running panel with exit code 0"
    assert windows.installed_versions() == [release.version]
    with tempfile.TemporaryDirectory() as folder:
        shipped = unpacked(release.msi, folder)["Vesk2ControlPanel.exe"]
    assert digest(host_path(PROGRAM)) == hashlib.sha256(shipped).hexdigest(), "the old program is left in place"
    assert windows.shortcuts() == [NAME + ".lnk"]

    exit_code, log = windows.msiexec("/x", release.msi)
    assert exit_code == SUCCESS, log[-3000:]
    assert not os.path.exists(host_path(FOLDER)), os.listdir(host_path(FOLDER))
    assert windows.shortcuts() == []
    assert windows.entries() == {"/reg:64": [], "/reg:32": []}
    assert query_registry(windows.env, "HKLM\\Software\\Vesk", "/reg:64") == "", "the package's own key is left"


def install_nsis(windows, installer):
    return windows.run(installer, "/S")


def install_msi(windows, msi):
    return windows.msiexec("/i", msi)[0]


@pytest.mark.parametrize("first, second, refusal", [
    ("nsis", "msi", INSTALL_FAILURE),
    ("msi", "nsis", PRODUCT_VERSION),
], ids=["msi-over-nsis", "nsis-over-msi"])
def test_MsiAndNsisInstallerEachRefuseWhereTheOtherInstalledThePanel(windows, base, first, second, refusal):
    installers = {"nsis": (install_nsis, packages_check.packages()[0]), "msi": (install_msi, base)}
    install, package = installers[first]
    assert install(windows, package) == SUCCESS
    installed = digest(host_path(PROGRAM))

    if second == "msi":
        exit_code, log = windows.msiexec("/i", base)
        assert "already installed on this computer by its setup program (.exe)" in log, log[-3000:]
    else:
        exit_code = install_nsis(windows, packages_check.packages()[0])
    assert exit_code == refusal, f"{second} over {first}: exit code {exit_code}"
    (entry,) = windows.entries()["/reg:64"]
    assert ("WindowsInstaller" in entry) == (first == "msi"), f"the entry left is not the {first} one: {entry}"
    assert digest(host_path(PROGRAM)) == installed

    if first == "msi":
        assert windows.msiexec("/x", base)[0] == SUCCESS
    else:
        windows.uninstall_nsis()
    assert windows.entries()["/reg:64"] == []


def test_MsiUpgradeOverAProgramFileInUseIsNeverPlainSuccess(windows, base, release):
    assert windows.msiexec("/i", base)[0] == SUCCESS
    installed = digest(host_path(PROGRAM))
    # Another process, not a panel, holds the program open.
    holder = subprocess.Popen([wine.WINE, wine.PROBE, "hold", PROGRAM], env=windows.env, text=True,
                              stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    try:
        assert holder.stdout.readline().strip() == "held"
        exit_code, log = windows.msiexec("/i", release.msi)
        assert exit_code != SUCCESS, "an upgrade over a program in use reported plain success"
        if exit_code == REBOOT_REQUIRED:
            # Windows Installer's own answer: the new program replaces the old one at the restart.
            pending = query_registry(windows.env, "HKLM\\System\\CurrentControlSet\\Control\\Session Manager", "/reg:64")
            assert re.search(r"PendingFileRenameOperations .*" + re.escape(PROGRAM), pending), pending
        else:
            assert exit_code == INSTALL_FAILURE, log[-3000:]
            assert digest(host_path(PROGRAM)) == installed
    finally:
        holder.stdin.close()
        holder.wait(30)
        holder.stdout.close()
