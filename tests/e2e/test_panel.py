"""The settings panel in a real window: what it shows at start-up, one pick and one
drag made with real X input, and device changes reaching the screen. Each step
waits for the program's own signal (a window of it appearing, a line in the
simulator's call log) before it reads the screen; the screen is judged by fixed
colours in fixed regions (panel_regions). How each control behaves is tested
in-process (tests/panel).
"""

import time

import pytest

import panel_regions as regions
from harness import close_and_wait, pixel_difference, scaled, wait_until, writes_in

SET_MODE = "TUSBAUDIO_SetUsbStreamingMode"
SET_SIZE = "TUSBAUDIO_SetASIOBufferSize"
PAINT = "TUSBAUDIO_GetDriverInfo"           # every paint of the text lines asks the driver for its version


class Screen:
    """One screenshot, read in the panel's client coordinates."""

    def __init__(self, session, origin, name=None):
        self.image = session.screenshot(name)
        self.x, self.y = origin

    def crop(self, area):
        x, y, width, height = area
        return self.image.crop(self.x + x, self.y + y, width, height)

    def count(self, area, predicate):
        return sum(1 for colour in self.crop(area).getdata() if predicate(colour))

    def darkest(self, area):
        return min(max(colour) for colour in self.crop(area).getdata())

    def controls_enabled(self):
        # Enabled: the combo box's button is full red, and both controls write their text in black.
        return (self.count(regions.COMBO, regions.is_strong_red) > 0
                and self.darkest(regions.COMBO_TEXT) < 60 and self.darkest(regions.VALUE_TEXT) < 60)

    def controls_disabled(self):
        # Disabled: the button fades to pink and both texts to grey.
        return (self.count(regions.COMBO, regions.is_strong_red) == 0
                and regions.is_faint_text((self.darkest(regions.COMBO_TEXT),) * 3)
                and regions.is_faint_text((self.darkest(regions.VALUE_TEXT),) * 3))

    def thumb_x(self):
        """The x of the slider thumb's centre: the middle of its red pixels, or None."""
        x0, y0, width, height = regions.SLIDER_TRACK
        picture = self.crop(regions.SLIDER_TRACK)
        columns = [x0 + x for y in range(height) for x in range(width)
                   if regions.is_strong_red(picture.getpixel((x, y)))]
        return (min(columns) + max(columns)) / 2 if columns else None

    def differs(self, other, area):
        return pixel_difference(self.crop(area), other.crop(area)) is not None


def origin_of(session, window):
    return session.geometry(window)[:2]


def wait_for_screen(session, origin, changed, timeout=10):
    """The first screenshot for which changed(screen) holds, or the last one taken.
    Called only once the program has signalled the paint (its call-log line is
    written while it paints): what is left is for its pixels to reach the X server,
    which the limit, a hang limit, leaves all the time it needs."""
    last = []

    def look():
        last[:] = [Screen(session, origin)]
        return changed(last[0])

    wait_until(look, scaled(timeout), 0.05)
    return last[0]


def open_painted_panel(session, sim, open_window):
    """Starts the program and returns (program, window, origin, screen) once it has
    painted: the paint's call-log line, then the gradient's white corner on the screen."""
    program, window = open_window()
    assert sim.wait_for_call(PAINT) is not None, f"the panel never painted: {program.how_it_ended()}"
    origin = origin_of(session, window)
    screen = wait_for_screen(session, origin, lambda s: min(low for low, _ in s.crop(regions.CORNER).getextrema()) >= 0xf0)
    return program, window, origin, screen


def test_start_up_shows_both_lines_and_enabled_controls_holding_the_drivers_settings(session, sim, open_window):
    program, window, origin, screen = open_painted_panel(session, sim, open_window)
    screen = Screen(session, origin, "panel-start-up")

    assert screen.count(regions.DRIVER_LINE, regions.is_dark) > 0, "no driver line"
    assert screen.count(regions.FIRMWARE_LINE, regions.is_dark) > 0, "no firmware line"
    assert screen.controls_enabled()
    assert screen.count(regions.COMBO_TEXT, regions.is_dark) > 0, "the combo box shows no mode"
    # The thumb stands where the driver's 256 samples are on the skewed track.
    assert screen.thumb_x() == pytest.approx(regions.thumb_x_for(256), abs=3)
    assert close_and_wait(session, program, window) == 0
    assert [name for name in sim.call_names() if name in (SET_MODE, SET_SIZE)] == []


@pytest.mark.threads       # the removal and the arrival come through the notification thread
def test_unplugging_disables_the_controls_and_plugging_restores_the_panel(session, sim, open_window):
    program, window, origin, start = open_painted_panel(session, sim, open_window)
    assert start.controls_enabled()

    def change(command, notice, last_read):
        """Makes the change and waits for its notice, the reads the panel makes for it
        (the last one named), its repaint, and then for the text lines and both
        controls to change on the screen; returns that screen."""
        before = Screen(session, origin)
        mark = len(sim.calls())
        sim(command)
        posted = sim.wait_for_call("POST", mark, rest=notice)
        assert posted is not None, f"no {notice!r} notice after {command}"
        read = sim.wait_for_call(last_read, posted) if last_read else posted
        assert read is not None, f"the panel did not read the driver after {command}"
        assert sim.wait_for_call(PAINT, read) is not None, f"the panel did not repaint after {command}"
        return wait_for_screen(session, origin, lambda s: all(s.differs(before, area) for area in
                                                              (regions.FIRMWARE_LINE, regions.COMBO, regions.SLIDER)))

    # A removal makes no driver call: the panel acts on the notice itself.
    unplugged = change("unplug", "1024 2", None)
    session.screenshot("panel-after-unplug")
    assert unplugged.controls_disabled()
    assert not unplugged.differs(start, regions.DRIVER_LINE), "the driver line changed with the interface"
    assert unplugged.differs(start, regions.FIRMWARE_LINE)

    plugged = change("plug", "1024 1", "TUSBAUDIO_GetMinimumASIOBufferSize")
    session.screenshot("panel-after-plug")
    assert plugged.controls_enabled()
    assert not plugged.differs(start, regions.TEXT_LINES), "the lines are not back as at start-up"
    assert close_and_wait(session, program, window) == 0
    assert [name for name in sim.call_names() if name in (SET_MODE, SET_SIZE)] == []


# JUCE's pop-up menu takes the release of a click on one of its items only when it
# handles it more than 250 ms after it made the menu (by Time::getMillisecondCounter,
# the system's monotonic clock, as time.monotonic() is): a release before that is
# taken for the end of the click that opened the menu, and ignored. The menu is made
# before its window is mapped, so a release sent MENU_ARMED seconds after the test
# saw that window is handled later still, however slow the program.
MENU_ARMED = 0.26


def test_a_pick_made_with_the_mouse_writes_the_chosen_mode_once(session, sim, open_window):
    program, window, origin, before = open_painted_panel(session, sim, open_window)
    item_x, item_y = (a + b for a, b in zip(origin, regions.combo_item_point(32)))

    # The press also gives the window the keyboard focus: openbox focuses a window on
    # a click in it before it lets the click through, and JUCE closes a pop-up menu
    # at once while none of its windows has the focus.
    session.click(*(a + b for a, b in zip(origin, regions.combo_point())))

    def pop_up():
        """The pop-up's window: a window of the program's own over the item's place."""
        for other in set(session.windows_of(program.pid)) - {window}:
            place = session.geometry(other)
            if place and place[0] <= item_x < place[0] + place[2] and place[1] <= item_y < place[1] + place[3]:
                return other
        return None

    assert session.wait_for_effect(pop_up), f"the pop-up did not open: {program.how_it_ended()}"
    seen = time.monotonic()
    mark = len(sim.calls())
    # A click of its own on the item, press and release both inside it: the press
    # highlights the item, the release picks it.
    session.run("xdotool", "mousemove", str(item_x), str(item_y), "mousedown", "1")
    time.sleep(max(0.0, seen + MENU_ARMED - time.monotonic()))
    session.run("xdotool", "mouseup", "1")

    assert session.wait_for_effect(lambda: sim.find_call(SET_MODE, mark) is not None), \
        f"the pick wrote nothing: {program.how_it_ended()}"
    assert session.wait_for_effect(lambda: pop_up() is None), "the pop-up stayed open"
    after = wait_for_screen(session, origin, lambda s: s.differs(before, regions.COMBO_TEXT))
    session.screenshot("panel-after-pick")
    assert after.differs(before, regions.COMBO_TEXT), "the combo box still shows the mode before the pick"
    assert close_and_wait(session, program, window) == 0
    assert [(name, value) for name, value, _ in writes_in(sim.calls())] == [(SET_MODE, 32)]


def test_a_slider_drag_writes_once_on_release(session, sim, open_window):
    program, window, origin, _ = open_painted_panel(session, sim, open_window)
    x0, y = (a + b for a, b in zip(origin, (round(regions.thumb_x_for(256)), regions.TRACK_Y)))
    x1 = origin[0] + regions.slider_end_point(True)[0]

    mark = len(sim.calls())
    session.drag(x0, y, x1, y)

    written = session.wait_for_effect(lambda: sim.find_call(SET_SIZE, mark) is not None)
    session.screenshot("panel-after-drag")
    assert written, f"the release wrote nothing: {program.how_it_ended()}"
    # Once the program has ended, nothing more can be written: the drag wrote once.
    assert close_and_wait(session, program, window) == 0
    assert [(name, value) for name, value, _ in writes_in(sim.calls())] == [(SET_SIZE, 2048)]
