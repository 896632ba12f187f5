"""The program as a whole: its window, its start-up decisions and its exit code."""

import os
import shutil

import harness
from harness import SCREEN_HEIGHT, SCREEN_WIDTH, close_and_wait, scaled


def test_window_is_titled_sized_and_centred_and_closing_ends_with_zero(session, open_window):
    program, window = open_window()
    x, y, width, height = session.geometry(window)
    assert (width, height) == (500, 350)
    # No panel in this session, so the work area is the whole screen. The program
    # asks for its client area at the centre; under X11 the window manager puts its
    # frame's corner there (north-west gravity), so the client area sits the frame's
    # border and title bar further in.
    centred = (SCREEN_WIDTH // 2 - 250, SCREEN_HEIGHT // 2 - 175)
    assert session.requested_position(window) == centred
    left, right, top, bottom = session.frame_extents(window)
    assert top > left, "no title bar of the window manager's"
    assert (x - left, y - top) == centred
    session.screenshot("application-window")

    assert close_and_wait(session, program, window) == 0


def test_exit_options_end_at_once_without_window_or_driver_call(session, sim, start):
    for arguments in (["-hide"], ["-EXITALL"], ["-Hide"], ["abc-hidexyz"], ["-hidehidden"], ["/x", "-exitall"]):
        sim.clear_log()
        program = start(*arguments)
        assert program.wait(scaled(10)) == 0, f"{arguments}: {program.how_it_ended()}"
        assert session.windows_of(program.pid) == [], arguments
        assert sim.calls() == [], arguments


def test_options_that_only_look_alike_open_the_window(session, open_window):
    for arguments in (["/hide"], ["hide"], ["-hidden"]):
        program, window = open_window(*arguments)
        assert close_and_wait(session, program, window) == 0, arguments


def test_program_path_holding_the_option_letters_does_not_count(session, start, open_window, tmp_path):
    folder = tmp_path / "Vesk -hide test"
    folder.mkdir()
    for name in os.listdir(harness.BIN):
        if name.startswith(("libtusbaudioapi", "libvesk2win32")) or name == "Vesk2ControlPanel":
            shutil.copy2(os.path.join(harness.BIN, name), folder)
    copy = str(folder / "Vesk2ControlPanel")

    program, window = open_window(executable=copy)
    assert close_and_wait(session, program, window) == 0

    ended = start("-hide", executable=copy)
    assert ended.wait(scaled(10)) == 0
    assert session.windows_of(ended.pid) == []


def test_failed_enumeration_ends_with_zero_and_no_window(session, sim, start):
    sim("fail", "TUSBAUDIO_EnumerateDevices")
    program = start()
    assert program.wait(scaled(10)) == 0, program.how_it_ended()
    assert session.windows_of(program.pid) == []
    assert sim.call_names() == ["TUSBAUDIO_EnumerateDevices"]


def test_second_start_runs_beside_the_first(session, start, open_window):
    first, first_window = open_window()
    second, second_window = open_window()
    assert first_window != second_window

    exiting = start("-exitall")
    assert exiting.wait(scaled(10)) == 0
    assert first.process.poll() is None, "-exitall in a new start must end only itself"
    assert second.process.poll() is None

    for program, window in ((first, first_window), (second, second_window)):
        assert close_and_wait(session, program, window) == 0


def test_program_keeps_no_files_of_its_own(session, open_window, tmp_path):
    home = tmp_path / "home"
    # A desktop session always has a runtime folder; JUCE's display-scale lookup
    # runs dconf, which keeps its cache there, not in HOME.
    runtime = tmp_path / "runtime"
    home.mkdir()
    runtime.mkdir(mode=0o700)
    program, window = open_window(env={"HOME": str(home), "XDG_RUNTIME_DIR": str(runtime)})
    assert close_and_wait(session, program, window) == 0
    assert [os.path.join(root, name) for root, dirs, files in os.walk(home) for name in dirs + files] == []
