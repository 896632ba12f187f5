// The panel as drawn in the program's window at its 500 x 350: the layout table's
// rectangles, and where dark pixels (letters, outlines) fall in them.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace drawn_panel
{

const juce::Rectangle<int> driverLineArea { 0, 183, 250, 16 }, firmwareLineArea { 0, 208, 250, 16 };
const juce::Rectangle<int> usbCaptionArea { 225, 74, 250, 21 }, asioCaptionArea { 225, 189, 250, 21 };
const juce::Rectangle<int> comboArea { 225, 95, 250, 21 }, sliderArea { 225, 210, 250, 70 };
const juce::Rectangle<int> comboTextArea { 226, 96, 200, 19 };     // inside the outline, left of the button
const juce::Rectangle<int> valueTextArea { 278, 260, 144, 17 };    // inside the value box's outline

inline bool isDark (juce::Colour colour)
{
    return colour.getRed() < 100 && colour.getGreen() < 100 && colour.getBlue() < 100;
}

/** The smallest rectangle holding every dark pixel of the area, or an empty one. */
inline juce::Rectangle<int> darkExtent (const juce::Image& image, juce::Rectangle<int> area)
{
    juce::RectangleList<int> dark;

    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (isDark (image.getPixelAt (x, y)))
                dark.addWithoutMerging ({ x, y, 1, 1 });

    return dark.getBounds();
}

} // namespace drawn_panel
