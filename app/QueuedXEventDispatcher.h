#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/**
    On Linux, hands JUCE the X events that a round trip to the X server has left
    in Xlib's queue.

    JUCE 7 reads the X connection only when poll() finds data on its socket. A
    round trip made anywhere else (the tooltip window asking where the pointer
    is on each tick, a repaint waiting for its drawing to finish) reads every
    event that arrived before the reply into Xlib's own queue, and the socket is
    then empty: nothing hands those events to JUCE until the server sends more.
    A close request from the window manager, the release of a click or the
    pointer leaving the window could wait for the user's next move.

    So after each request Xlib makes (its "after function"), when events are
    queued, this posts one message that runs JUCE's own X handler, which takes
    every queued event. While such a message waits, no other is posted.

    Made and deleted on the message thread, after JUCE has opened its display
    (the application's initialise and shutdown). Elsewhere than Linux it does
    nothing.
*/
class QueuedXEventDispatcher final
{
public:
    QueuedXEventDispatcher();
    ~QueuedXEventDispatcher();

    /** True when Xlib calls this dispatcher after each request. */
    bool isWatching() const noexcept     { return watching; }

private:
    bool watching = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QueuedXEventDispatcher)
};
