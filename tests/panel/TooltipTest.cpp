// The latency tips in the program's window, the pointer moved through X (whose
// events JUCE's X layer hands to the window's peer) and pressed through the peer:
// a tip shows once the pointer has rested on a control, reading the rate once, and
// goes, with its window, whichever way the pointer leaves the controls.

#include "PointerInput.h"

#include <functional>

using namespace program_window;

namespace
{
const juce::Colour tooltipBackground { 0xffeeeebb };     // the classic look's tooltip

// Where these tests' window stands: with room below it for a point outside it.
const juce::Point<int> windowPosition { 524, 0 };

// In the panel. JUCE shows no tip where the pointer was last pressed, so no two
// rests share a point.
const juce::Point<int> onSlider { 300, 225 }, onCombo { 320, 105 }, onValueBox { 300, 268 }, onValueBoxRight { 320, 268 },
    onBarePanel { 100, 20 }, outsideTheWindow { 486, 500 };

/** How many times a tip has read the rate: every read of it but those of the
    read-backs after a write, which read the minimum size with it. */
int tipRateReads (const SimulatedDriver& driver)
{
    return (int) driver.callsNamed ("TUSBAUDIO_GetCurrentSampleRate").size()
         - (int) driver.callsNamed ("TUSBAUDIO_GetMinimumASIOBufferSize").size();
}

/** The panel's tooltip window while it shows a tip, or nullptr. */
DeferredTooltipWindow* shownTip()
{
    auto* window = ProgramWindow::panel().getTooltips().getTooltipWindow();
    return window != nullptr && window->isVisible() ? window : nullptr;
}

juce::Colour pixelAt (juce::Point<int> point)
{
    return ProgramWindow::snapshot().getPixelAt (point.x, point.y);
}

bool anEditorHasTheFocus()
{
    return dynamic_cast<juce::TextEditor*> (juce::Component::getCurrentlyFocusedComponent()) != nullptr;
}

/** Return in the value box's editor, which the editor hands on a moment later. */
void pressReturn()
{
    EXPECT_TRUE (ProgramWindow::window()->getPeer()->handleKeyPress (juce::KeyPress (juce::KeyPress::returnKey)));
    EXPECT_TRUE (dispatchUntil ([] { return ! anEditorHasTheFocus(); })) << "the editor stayed open";
}

struct Leave
{
    const char* how;
    juce::Point<int> restingOn;
    const char* tip;
    std::function<void (PointerInput&)> leave;
    bool windowGoesAtOnce = true;
};
} // namespace

TEST (Tooltip, ATipShowsAfterARestReadingTheRateOnceAndGoesWithItsWindowHoweverThePointerLeaves)
{
    SKIP_WITHOUT_DISPLAY();
    const SimulatedDriver driver;
    driver.setState (SimulatedDriver::interfaceLine (1));
    ProgramWindow program;
    program.window()->setTopLeftPosition (windowPosition);
    auto& tooltips = program.panel().getTooltips();

    PointerInput mouse (true);
    mouse.moveTo (onBarePanel);

    const auto pickThrough = [] (PointerInput& pointer, const char* itemText)
    {
        pointer.click (onCombo);
        juce::Component* menu = nullptr;
        ASSERT_TRUE (dispatchUntil ([&] { return (menu = openPopUpMenu()) != nullptr; }));
        auto* item = popUpItem (*menu, itemText);
        ASSERT_NE (item, nullptr);
        const auto itemInPanel = ProgramWindow::panel().getLocalPoint (item, item->getLocalBounds().getCentre());

        // The pointer goes onto the pop-up's own window, the pick closes it, and
        // the pointer is then over the panel where the item was.
        pointer.moveOnto (*item);
        ASSERT_TRUE (dispatchUntil ([] { return shownTip() == nullptr; })) << "the tip stayed beside the pop-up";
        ASSERT_TRUE (chooseItem (*item));
        ASSERT_TRUE (dispatchUntil ([] { return openPopUpMenu() == nullptr; }));
        pointer.moveTo (itemInPanel);
    };

    const Leave leaves[] = {
        { "onto the bare panel", onSlider, "256 samples = 5.3 ms at 48 kHz",
          [] (PointerInput& pointer) { pointer.moveTo (onBarePanel); } },
        { "straight out of the window", onCombo, "4 milliseconds = 192 samples at 48 kHz",
          [] (PointerInput& pointer) { pointer.moveTo (outsideTheWindow); } },
        // X has sent the leave, and a round trip to X (as each tick of the tooltip
        // window makes) has read it off the connection into Xlib's queue, where JUCE 7
        // does not look until more comes from X: the program hands it on by itself.
        { "straight out of the window, the leave read off by a round trip to X", onCombo,
          "4 milliseconds = 192 samples at 48 kHz",
          [] (PointerInput& pointer)
          {
              pointer.moveXPointerTo (outsideTheWindow);
              juce::Desktop::getMousePosition();
          },
          false },
        { "dragging the slider out of the window, released there", onSlider, "256 samples = 5.3 ms at 48 kHz",
          [] (PointerInput& pointer)
          {
              pointer.press (onSlider);
              pointer.dragTo (outsideTheWindow);
              pointer.release (outsideTheWindow);
          } },
        { "editing the value box, whose editor closes under the pointer", onValueBox, "2048 samples = 42.7 ms at 48 kHz",
          [] (PointerInput& pointer)     // the size the drag before left
          {
              pointer.click (onValueBox);
              ASSERT_TRUE (dispatchUntil (anEditorHasTheFocus));
              pressReturn();
              pointer.moveTo (onBarePanel);
          } },
        { "off the controls while the value box's editor holds the others back", onValueBoxRight, "2048 samples = 42.7 ms at 48 kHz",
          [] (PointerInput& pointer)
          {
              pointer.click (onValueBoxRight);
              ASSERT_TRUE (dispatchUntil (anEditorHasTheFocus));
              pointer.moveTo (onCombo);
              pointer.moveTo (onBarePanel);
              pressReturn();
          } },
        { "through the combo box's pop-up, picking an item over the bare panel", onCombo, "4 milliseconds = 192 samples at 48 kHz",
          [&] (PointerInput& pointer) { pickThrough (pointer, "1 millisecond"); } },
    };

    for (const auto& leave : leaves)
    {
        SCOPED_TRACE (leave.how);

        ASSERT_EQ (tooltips.getTooltipWindow(), nullptr);
        driver.clearLog();

        mouse.moveTo (leave.restingOn);
        ASSERT_TRUE (dispatchUntil ([] { return shownTip() != nullptr; })) << "no tip appeared";
        auto* window = shownTip();
        const auto control = program.panel().getComponentAt (leave.restingOn);
        ASSERT_NE (control, nullptr);
        EXPECT_EQ (window->getTipFor (*control), leave.tip);
        EXPECT_EQ (window->getNumTipsWorkedOut(), 1);
        EXPECT_EQ (tipRateReads (driver), 1);

        const auto inTip = window->getBoundsInParent().getTopLeft() + juce::Point<int> (3, window->getHeight() / 2);
        EXPECT_EQ (pixelAt (inTip), tooltipBackground);

        leave.leave (mouse);

        if (leave.windowGoesAtOnce)
        {
            EXPECT_EQ (tooltips.getTooltipWindow(), nullptr) << "the tooltip window outlived the pointer's stay";
        }

        ASSERT_TRUE (dispatchUntil ([&] { return shownTip() == nullptr && pixelAt (inTip) != tooltipBackground; }))
            << "the tip stayed";
        ASSERT_TRUE (deliverQueuedMessages());
        EXPECT_EQ (tooltips.getTooltipWindow(), nullptr) << "the tooltip window outlived the pointer's stay";
        EXPECT_EQ (tipRateReads (driver), 1);

        // Back on the bare panel for the next way out, the window gone.
        mouse.moveTo (onBarePanel);
        EXPECT_EQ (tooltips.getTooltipWindow(), nullptr);
    }
}
