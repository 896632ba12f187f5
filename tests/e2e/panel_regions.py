"""Where the 500 x 350 panel puts things, in client-area coordinates (x, y, width,
height), and the fixed colours the screen is judged by: for the Linux end-to-end
tests and the Wine checks (tests/windows/wine.py) alike.
"""

DRIVER_LINE = (0, 183, 250, 16)
FIRMWARE_LINE = (0, 208, 250, 16)       # the firmware, or "Vesk 2 not connected"
TEXT_LINES = (0, 183, 250, 41)          # both lines
STATUS_LINE = (0, 206, 220, 22)         # the firmware line with a margin, as the Wine checks read it
COMBO = (225, 95, 250, 21)
COMBO_INSIDE = (228, 98, 226, 15)       # clear of the focus outline
COMBO_TEXT = (229, 98, 200, 15)         # the text alone, left of the drop-down button
SLIDER = (225, 210, 250, 70)            # with its value box
SLIDER_TRACK = (225, 210, 250, 47)      # the slider less its value box
VALUE_BOX = (275, 257, 150, 23)
VALUE_TEXT = (278, 260, 144, 17)        # inside the value box's outline
CORNER = (1, 1, 4, 4)                   # white once the panel has painted its gradient

# The thumb travels between these x positions: the slider's width less the
# thumb's radius (9) at each end. The track's value is skewed: 256 stands at
# ((256 - 64) / (2048 - 64)) ** 0.4658 of the way.
TRACK_LEFT, TRACK_RIGHT = 225 + 9, 475 - 9
TRACK_Y = 233

# The combo box's items, top to bottom, by id (the streaming mode it writes).
COMBO_ITEM_IDS = (1, 2, 4, 8, 16, 32)


def combo_point():
    """Where a click opens the combo box's pop-up."""
    return 300, 105


def combo_item_point(item_id):
    """Where the open pop-up shows the item: the list starts just under the box,
    one row of 19 pixels per item."""
    return 300, 117 + 19 * COMBO_ITEM_IDS.index(item_id) + 9


def slider_end_point(right):
    """A point on the track past its last (or first) position: a press there sets
    2048 (or 64)."""
    return (473 if right else 227), TRACK_Y


def thumb_x_for(value, minimum=64, maximum=2048, skew=0.4658006):
    return TRACK_LEFT + ((value - minimum) / (maximum - minimum)) ** skew * (TRACK_RIGHT - TRACK_LEFT)


def is_strong_red(colour):
    """The combo box's button and the slider's thumb while enabled; they fade to pink when disabled."""
    return colour[0] > 200 and colour[1] < 80 and colour[2] < 80


def is_dark(colour):
    """Text drawn in black (anti-aliased edges left out)."""
    return max(colour) < 60


def is_faint_text(colour):
    """Nothing darker than the grey of a disabled control's text."""
    return max(colour) > 90
