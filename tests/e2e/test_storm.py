"""A notification storm with the real program in a real window: thousands of plug
and unplug changes, written to the simulator's state file the way vesk2-sim
writes them (under its lock, replaced by a rename) but from one process.

The fault class held: notices pouring from the driver's thread through the
notification window into the panel while it drops and rebuilds its device
records (a use of a freed record, under AddressSanitizer; a crash; a record or
a notice kept for ever), with the user's clicks in between (nothing written that
the user did not choose, no click lost), and a close request in the thick of it.
Eight bursts of 125 unplug-and-plug pairs, 2,000 changes in all, keep hundreds
of notices queued at a time, which is all this class needs; the pacing of the
rescans is tested in-process. Under AddressSanitizer it runs in about 20 s.

Between bursts the state holds a second interface, and the storm stands still
until the program has caught up: the simulator has posted every change (its
watcher has then seen exactly one more arrival than removals: the second
interface is a state no burst passes through), and the program has rescanned
after the last notice and counted two interfaces. A click on the slider's end is
then answered with a write, unless a removal still on its way disabled the
slider first; that shows as one more rescan after the hold, and only then is a
click without a write let pass.
"""

import fcntl
import os
import threading
import time

import pytest

import panel_regions as regions
from harness import close_and_wait, scaled, wait_until, writes_in
from test_panel import Screen, open_painted_panel, wait_for_screen

pytestmark = pytest.mark.slow

BURSTS = 8
PAIRS_PER_BURST = 125
PAIR_PAUSE = scaled(0.002)      # 1,000 changes a second, slowed with the program under a checking tool
STORM_FIRMWARE = 0xbeef
SET_SIZE = "TUSBAUDIO_SetASIOBufferSize"
COUNT_TWO = ("TUSBAUDIO_GetDeviceCount", "-> 2")


class StateWriter:
    """Changes the simulator's state file the way vesk2-sim does, but many times
    from one process: vesk2-sim started once per change is too slow for a storm."""

    def __init__(self, simulator):
        self.path = simulator.state
        if not os.path.exists(self.path):
            simulator("reset")
        self.changes = 0

    def _change(self, edit):
        with open(self.path + ".lock", "a") as lock:
            fcntl.flock(lock, fcntl.LOCK_EX)
            with open(self.path) as state:
                lines = state.read().splitlines()
            edit(lines)
            temporary = f"{self.path}.tmp.storm.{os.getpid()}"
            with open(temporary, "w") as state:
                state.write("\n".join(lines) + "\n")
            os.rename(temporary, self.path)
        self.changes += 1

    def unplug(self):
        def edit(lines):
            del lines[max(i for i, line in enumerate(lines) if line.startswith("interface "))]
        self._change(edit)

    def plug(self, firmware=STORM_FIRMWARE):
        """Plugs an interface with a fresh serial, so the watcher sees a new one."""
        def edit(lines):
            at = next(i for i, line in enumerate(lines) if line.startswith("next-serial "))
            serial = int(lines[at].split()[1])
            lines[at] = f"next-serial {serial + 1}"
            lines.insert(at + 1, f"interface {serial} product-id=16 firmware={firmware:x} usb-mode=0")
        self._change(edit)

    def burst(self, pairs, pause=PAIR_PAUSE, stop=None):
        for _ in range(pairs):
            if stop is not None and stop.is_set():
                return
            self.unplug()
            self.plug()
            if pause:
                time.sleep(pause)


def caught_up(sim):
    """The index of the program's rescan that counted the two interfaces of a hold
    after the simulator's last notice, once the watcher has posted every change; else None."""
    calls = sim.calls()
    posts = [(i, rest) for i, (_, name, rest) in enumerate(calls) if name == "POST"]
    arrivals = sum(1 for _, rest in posts if rest.endswith(" 1"))
    if not posts or arrivals - (len(posts) - arrivals) != 1:
        return None
    return next((i for i, (_, name, rest) in enumerate(calls)
                 if i > posts[-1][0] and name == COUNT_TWO[0] and rest.startswith(COUNT_TWO[1])), None)


def test_a_storm_keeps_clicks_answered_and_ends_in_the_simulators_state(session, sim, open_window):
    sim("reset")
    program, window, origin, _ = open_painted_panel(session, sim, open_window)
    writer = StateWriter(sim)
    attempted, answered, excused = [], 0, 0
    value = 256
    started = time.monotonic()

    for burst in range(BURSTS):
        if burst:
            writer.unplug()                 # the hold's second interface
        writer.burst(PAIRS_PER_BURST)
        writer.plug()
        assert wait_until(lambda: caught_up(sim) is not None, scaled(60), 0.02), \
            f"the program did not catch up with burst {burst}: {program.how_it_ended()}"
        hold = caught_up(sim)

        value = 64 if value == 2048 else 2048
        attempted.append(value)
        mark = len(sim.calls())
        session.click(*(a + b for a, b in zip(origin, regions.slider_end_point(value == 2048))))

        def written_or_void():
            calls = sim.calls()
            if any(name == SET_SIZE and rest.startswith(f"{value} ->") for _, name, rest in calls[mark:]):
                return "written"
            rescans = [i for i, (_, name, _) in enumerate(calls) if i > hold and name == "TUSBAUDIO_GetDeviceCount"]
            return "void" if rescans else None

        outcome = session.wait_for_effect(written_or_void, 30)
        assert outcome, f"the click for {value} after burst {burst} was lost: {program.how_it_ended()}"
        answered += outcome == "written"
        excused += outcome == "void"

    seconds = time.monotonic() - started
    posts = sim.call_names().count("POST")
    print(f"\n{writer.changes} changes in {seconds:.1f} s, {posts} notices; "
          f"clicks answered {answered}, made void by a late removal {excused}")

    # Only what the test chose was written, in the order it chose; a void click wrote nothing.
    writes = [size for name, size, _ in writes_in(sim.calls())]
    remaining = iter(attempted)
    assert all(size in remaining for size in writes), f"written {writes}, clicked {attempted}"
    assert answered >= BURSTS // 2, f"too few clicks answered to judge: {answered} of {BURSTS}"

    # The panel shows the state the simulator ends in: the slider at the driver's
    # size, both controls enabled, and the lines a fresh start against it shows.
    driver_size = writes[-1]
    assert sim.wait_for_call("TUSBAUDIO_GetDriverInfo", caught_up(sim)) is not None
    final = wait_for_screen(session, origin, lambda s: s.controls_enabled() and s.thumb_x() is not None
                            and abs(s.thumb_x() - regions.thumb_x_for(driver_size)) <= 3)
    session.screenshot("storm-end")
    assert final.controls_enabled()
    assert final.thumb_x() == pytest.approx(regions.thumb_x_for(driver_size), abs=3)
    assert close_and_wait(session, program, window) == 0

    fresh, fresh_window, fresh_origin, fresh_screen = open_painted_panel(session, sim, open_window)
    assert not final.differs(Screen(session, fresh_origin), regions.TEXT_LINES), \
        "the lines after the storm differ from a fresh start's"
    assert close_and_wait(session, fresh, fresh_window) == 0


def test_close_request_during_a_storm_ends_the_program_with_zero(session, sim, open_window):
    sim("reset")
    program, window, _, _ = open_painted_panel(session, sim, open_window)
    writer = StateWriter(sim)
    stop = threading.Event()
    storm = threading.Thread(target=writer.burst, args=(100000, 0, stop), daemon=True)
    storm.start()
    try:
        # Notices are pouring in: the close request comes in the thick of them.
        assert wait_until(lambda: sim.call_names().count("POST") >= 500, scaled(60), 0.05)
        assert program.process.poll() is None
        code = close_and_wait(session, program, window, 30)
        assert code == 0, program.how_it_ended()
        assert storm.is_alive(), "the storm ended before the program did"
    finally:
        stop.set()
        storm.join(30)
