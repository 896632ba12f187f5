"""Shutdown while the notification thread is held up, with the real program.

gdb, attached in non-stop mode, stops the notification thread alone at a
breakpoint while every other thread runs on; the test then asks the window to
close, looks at where the program waits, and lets the thread go.

What happens, and is pinned here:

- Held inside a listener (CDevChangeNotify::handleWin32Message, which runs with
  the notification window's lock held): the close request ends the message loop
  and the shutdown starts deleting the panel; the device list's notifier
  unregisters from the driver at once, then waits in removeListener for the
  window's lock. It must: the notifier being deleted is the very listener that
  is running. The program therefore does not end while the listener is held, not
  even after the 2-second wait, which it has not reached yet; it ends with exit
  code 0 once the listener returns. A listener that never returns keeps
  the program from ending (JUCE 7's Thread destructor, too, waits without limit).

- Held in the window procedure before it takes the lock: the panel and its
  notifier go at once, and the notification window's destructor posts its close
  message and waits 2 seconds (400 looks, 5 ms apart) for the thread. When that
  wait runs out it goes on waiting rather than freeing the window under a
  thread that still uses it, which is what JUCE's Thread destructor would do
  as well; the program ends with exit code 0 once the thread is let go.
"""

import os
import shutil
import time

import pexpect
import pytest

from harness import scaled

pytestmark = [
    pytest.mark.slow, pytest.mark.threads,
    pytest.mark.skipif(not shutil.which("gdb"), reason="gdb is needed to hold the notification thread"),
    pytest.mark.skipif(os.environ.get("VESK2_CHECKER") == "valgrind", reason="gdb cannot attach under valgrind"),
]

HELD_FOR = 3.5      # seconds: longer than the destructor's 2-second wait
UNREGISTER = "TUSBAUDIO_UnregisterPnpNotification"


class Debugger:
    """gdb attached to a process in non-stop mode, driven through pexpect."""

    def __init__(self, pid):
        self.pid = pid
        settings = ("pagination off", "width 0", "style enabled off", "confirm off", "non-stop on")
        arguments = ["-q", "-nx"] + [part for setting in settings for part in ("-ex", "set " + setting)]
        self.gdb = pexpect.spawn("gdb", arguments + ["-ex", f"attach {pid}"],
                                 encoding="utf-8", codec_errors="replace", timeout=scaled(30))
        self.marker = 0

    def sync(self):
        """Waits until gdb has carried out everything sent so far; returns its output since."""
        self.marker += 1
        self.gdb.sendline(f"echo MARK{self.marker}\\n")
        self.gdb.expect(rf"MARK{self.marker}\r?\n")
        return self.gdb.before

    def run_all_but_a_breakpoint(self, location):
        """Sets the breakpoint and lets every thread run. gdb reports each thread's stop
        from the attach on its own, and a slow program's last reports (under
        ThreadSanitizer) came after the first "continue -a", which left those threads
        stopped: it is sent again while the process has a thread held stopped."""
        self.gdb.sendline(f"break {location}")
        self.gdb.sendline("continue -a &")
        self.sync()
        deadline = time.monotonic() + scaled(10)
        while self.stopped_threads():
            assert time.monotonic() < deadline, f"threads {self.stopped_threads()} stay stopped"
            self.gdb.sendline("continue -a &")
            self.sync()

    def stopped_threads(self):
        """The ids of the process's threads that the debugger holds stopped."""
        stopped = []
        for thread in os.listdir(f"/proc/{self.pid}/task"):
            try:
                with open(f"/proc/{self.pid}/task/{thread}/stat") as stat:
                    # The state follows the name, which is in parentheses and may hold spaces.
                    if stat.read().rpartition(")")[2].split()[0] == "t":
                        stopped.append(int(thread))
            except FileNotFoundError:
                pass        # the thread has ended
        return stopped

    def wait_for_breakpoint(self):
        self.gdb.expect("hit Breakpoint 1", timeout=scaled(10))

    def backtrace_of_main_thread(self):
        """Stops the main thread alone, takes its stack and lets it run on."""
        self.gdb.sendline("thread 1")
        self.gdb.sendline("interrupt")
        self.gdb.expect("stopped", timeout=scaled(10))
        self.sync()
        self.gdb.sendline("bt")
        stack = self.sync()
        self.gdb.sendline("continue &")
        self.sync()
        return stack

    def detach(self):
        """Lets every thread go, the one at the breakpoint among them."""
        self.gdb.sendline("detach")
        self.sync()
        self.gdb.sendline("quit")
        self.gdb.expect(pexpect.EOF)

    def close(self):
        self.gdb.close(force=True)


@pytest.fixture
def held(sim, open_window):
    """held(location) starts the program with one interface, stops the notification
    thread at location with the next device change, and returns (program, window, gdb)."""
    debuggers = []

    def start_held(location):
        program, window = open_window()
        debugger = Debugger(program.pid)
        debuggers.append(debugger)
        debugger.sync()
        debugger.run_all_but_a_breakpoint(location)
        sim("plug")
        debugger.wait_for_breakpoint()
        return program, window, debugger

    yield start_held
    for debugger in debuggers:
        debugger.close()


def close_hold_and_release(session, sim, program, window, debugger):
    """Asks the window to close, checks the program still runs after HELD_FOR seconds,
    then lets the thread go; returns (where the main thread waited, exit code)."""
    requested = time.monotonic()
    session.request_close(window)
    # The shutdown has begun once the notifier has unregistered from the driver.
    assert session.wait_for_effect(lambda: UNREGISTER in sim.call_names()), \
        f"the close request did not start the shutdown; threads held stopped: {debugger.stopped_threads()} " \
        f"(the main thread is {program.pid})"
    assert program.wait(max(0.0, requested + scaled(HELD_FOR) - time.monotonic())) is None, \
        "the program ended under a running notification thread"
    waiting_in = debugger.backtrace_of_main_thread()
    assert program.process.poll() is None
    released = time.monotonic()
    debugger.detach()
    code = program.wait(scaled(10))
    print(f"\nclose requested, thread let go after {released - requested:.1f} s, "
          f"program ended {time.monotonic() - released:.2f} s later with exit code {code}")
    return waiting_in, code


def test_a_listener_held_at_shutdown_delays_the_end_until_it_returns_then_exit_code_is_zero(session, sim, held):
    program, window, debugger = held("CDevChangeNotify::handleWin32Message")
    waiting_in, code = close_hold_and_release(session, sim, program, window, debugger)

    # The notifier being deleted waits for the lock the running listener holds.
    assert "Win32NotificationWindow::removeListener" in waiting_in
    assert "CDevChangeNotify::~CDevChangeNotify" in waiting_in
    assert code == 0, program.how_it_ended()
    assert sim.call_names().count(UNREGISTER) == 1


def test_a_thread_held_past_the_two_second_wait_is_waited_for_then_exit_code_is_zero(session, sim, held):
    program, window, debugger = held("Win32NotificationWindow::windowProcedure")
    waiting_in, code = close_hold_and_release(session, sim, program, window, debugger)

    # The panel and its notifier are gone; the window's destructor still waits.
    assert "Win32NotificationWindow::~Win32NotificationWindow" in waiting_in
    assert "MainWindowContent" not in waiting_in
    assert code == 0, program.how_it_ended()
    assert sim.call_names().count(UNREGISTER) == 1
