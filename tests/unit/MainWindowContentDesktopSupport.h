// For the settings panel's tests that need it in a native window: JUCE gives
// accessibility handlers, keyboard focus and key presses through a peer only to
// components on the desktop.
#pragma once

#include "MainWindowContentTestSupport.h"
#include "XDisplaySupport.h"

namespace panel_test
{

/** A panel of the window's size in a native window of its own. */
struct PanelOnDesktop
{
    PanelOnDesktop()
    {
        x_display::ignoreXErrorsAsTheProgramDoes();
        panel.setSize (500, 350);
        panel.addToDesktop (0);
        panel.setVisible (true);
    }

    MainWindowContent panel;
};

} // namespace panel_test
