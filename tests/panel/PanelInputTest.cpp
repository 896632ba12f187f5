// The program's window as the user works it: a pick in the combo box's pop-up, a
// drag of the slider and the keys, given through JUCE as the user's input reaches
// the window, and the driver's call log read for what each wrote.

#include "PointerInput.h"

using namespace program_window;

namespace
{
juce::StringArray writesOf (const SimulatedDriver& driver, const juce::String& function)
{
    juce::StringArray writes;

    for (const auto& call : driver.callsNamed (function))
        writes.add (call.input (0));

    return writes;
}

const juce::String setMode = "TUSBAUDIO_SetUsbStreamingMode", setSize = "TUSBAUDIO_SetASIOBufferSize";

bool isStrongRed (juce::Colour colour)
{
    return colour.getRed() > 200 && colour.getGreen() < 80 && colour.getBlue() < 80;
}

bool isBlackText (juce::Colour colour)
{
    return juce::jmax (colour.getRed(), colour.getGreen(), colour.getBlue()) < 60;
}

/** How many pixels of the area satisfy the predicate. */
int pixelsWhere (const juce::Image& image, juce::Rectangle<int> area, bool (*predicate) (juce::Colour))
{
    int count = 0;

    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            count += predicate (image.getPixelAt (x, y)) ? 1 : 0;

    return count;
}

/** The full red of the combo box's button and the slider's thumb (the window's look). */
int strongRedPixels (const juce::Image& image, juce::Rectangle<int> area)
{
    return pixelsWhere (image, area, isStrongRed);
}

/** The slider's value box, as the window shows it. */
juce::Label* valueBoxOf (juce::Slider& slider)
{
    for (auto* child : slider.getChildren())
        if (auto* label = dynamic_cast<juce::Label*> (child))
            return label;

    return nullptr;
}

void pressKey (const juce::KeyPress& key, bool expectTaken = true)
{
    EXPECT_EQ (ProgramWindow::window()->getPeer()->handleKeyPress (key), expectTaken) << key.getTextDescription();
}

juce::String focusedName()
{
    auto* focused = juce::Component::getCurrentlyFocusedComponent();
    return ProgramWindow::panel().isParentOf (focused) ? focused->getName() : "none";
}

const juce::KeyPress tab (juce::KeyPress::tabKey), backTab (juce::KeyPress::tabKey, juce::ModifierKeys::shiftModifier, 0),
    copy ('c', juce::ModifierKeys::commandModifier, 0);
} // namespace

TEST (PanelInput, PickingTheItem23MillisecondsInThePopUpWritesItsId32OnceThenReadsBothSettingsBack)
{
    SKIP_WITHOUT_DISPLAY();
    const SimulatedDriver driver;
    driver.setState (SimulatedDriver::interfaceLine (1));
    ProgramWindow program;
    auto& combo = program.combo();
    ASSERT_EQ (combo.getText(), "4 milliseconds");
    driver.clearLog();

    // A click on the box: JUCE opens the pop-up a moment later.
    PointerInput mouse;
    const auto centre = combo.getBounds().getCentre();
    mouse.moveTo (centre);
    mouse.click (centre);
    juce::Component* menu = nullptr;
    ASSERT_TRUE (dispatchUntil ([&] { return (menu = openPopUpMenu()) != nullptr; })) << "no pop-up opened";

    auto* item = popUpItem (*menu, "23 milliseconds");
    ASSERT_NE (item, nullptr);
    ASSERT_TRUE (chooseItem (*item));

    ASSERT_TRUE (dispatchUntil ([&] { return ! writesOf (driver, setMode).isEmpty(); })) << "the pick wrote nothing";
    ASSERT_TRUE (deliverQueuedMessages());

    EXPECT_EQ (writesOf (driver, setMode), juce::StringArray ("32"));
    EXPECT_EQ (writesOf (driver, setSize), juce::StringArray());
    EXPECT_EQ (combo.getText(), "23 milliseconds");
    EXPECT_FALSE (combo.isPopupActive());
    EXPECT_EQ (openPopUpMenu(), nullptr);

    // The write, then both settings read back into the controls.
    const auto names = driver.callNames();
    EXPECT_GT (names.indexOf ("TUSBAUDIO_GetUsbStreamingMode"), names.indexOf (setMode));
    EXPECT_GT (names.indexOf ("TUSBAUDIO_GetASIOBufferSize"), names.indexOf (setMode));
}

TEST (PanelInput, ASliderDragWritesTheValueShownOnceOnReleaseAndADragBackToItsStartWritesNothing)
{
    SKIP_WITHOUT_DISPLAY();
    const SimulatedDriver driver;
    driver.setState (SimulatedDriver::interfaceLine (1));
    ProgramWindow program;
    auto& slider = program.slider();
    ASSERT_EQ (slider.getValue(), 256.0);
    driver.clearLog();

    // The thumb rides the middle of the track, above the value box.
    const auto track = slider.getBounds().withTrimmedBottom (slider.getTextBoxHeight());
    const auto y = track.getCentreY();
    const auto x0 = slider.getX() + juce::roundToInt (slider.getPositionOfValue (256.0));

    PointerInput mouse;
    mouse.moveTo ({ x0, y });
    mouse.press ({ x0, y });

    for (int step = 1; step <= 8; ++step)
    {
        mouse.dragTo ({ x0 + 8 * step, y });
        ASSERT_TRUE (deliverQueuedMessages());
        ASSERT_EQ (writesOf (driver, setSize), juce::StringArray()) << "the drag wrote before its release";
    }

    const auto x1 = x0 + 64;
    mouse.release ({ x1, y });
    ASSERT_TRUE (dispatchUntil ([&] { return ! writesOf (driver, setSize).isEmpty(); })) << "the release wrote nothing";
    ASSERT_TRUE (deliverQueuedMessages());

    const auto written = writesOf (driver, setSize);
    ASSERT_EQ (written.size(), 1);
    EXPECT_GT (written[0].getIntValue(), 256);
    EXPECT_EQ (slider.getValue(), written[0].getDoubleValue());
    ASSERT_NE (valueBoxOf (slider), nullptr);
    EXPECT_EQ (valueBoxOf (slider)->getText(), written[0] + " samples");
    EXPECT_EQ (writesOf (driver, setMode), juce::StringArray());

    // The window shows the thumb where the pointer let it go, and no longer where it was.
    const auto image = program.snapshot();
    EXPECT_GT (strongRedPixels (image, { x1 - 3, y - 3, 7, 7 }), 0);
    EXPECT_EQ (strongRedPixels (image, { x0 - 3, y - 3, 7, 7 }), 0);

    // From where it now stands, away and back to the same point: nothing to write.
    mouse.press ({ x1, y });

    for (const auto offset : { 10, 20, 30, 40, 30, 20, 10, 0 })
        mouse.dragTo ({ x1 + offset, y });

    mouse.release ({ x1, y });
    ASSERT_TRUE (deliverQueuedMessages());

    EXPECT_EQ (writesOf (driver, setSize), written);
    EXPECT_EQ (slider.getValue(), written[0].getDoubleValue());
}

TEST (PanelInput, KeysReachTheFocusedControlTabMovesTheFocusAndCtrlCCopiesWhatTheWindowShows)
{
    SKIP_WITHOUT_DISPLAY();
    const SimulatedDriver driver;
    driver.setState (SimulatedDriver::interfaceLine (1));
    ProgramWindow program;
    auto* peer = program.window()->getPeer();
    ASSERT_NE (peer, nullptr);

    // The window gets the keyboard focus as a click on it gives it, once X shows it.
    ASSERT_TRUE (dispatchUntil ([&] { peer->grabFocus(); return peer->isFocused(); }));
    ASSERT_TRUE (dispatchUntil ([] { return juce::Component::getCurrentlyFocusedComponent() != nullptr; }))
        << "JUCE never took the window's focus in";
    EXPECT_EQ (focusedName(), "none") << "a control took the focus with the window";

    // The report copies the lines as the window last painted them.
    auto& report = program.panel().getReport();
    ASSERT_TRUE (dispatchUntil ([&] { return report.create().contains ("Firmware version"); })) << "the window never painted";
    driver.clearLog();

    const auto clipboardAfter = [] (const juce::KeyPress& key)
    {
        juce::SystemClipboard::copyTextToClipboard ("something else");
        pressKey (key);
        return juce::SystemClipboard::getTextFromClipboard();
    };

    EXPECT_EQ (clipboardAfter (copy), "Vesk 2 Control Panel 1.0.0\nDriver version 5.12\nFirmware version 1a2\n"
                                      "USB Buffer Size: 4 milliseconds\nASIO Buffer Size: 256 samples\n");

    juce::StringArray focused;

    for (const auto& key : { tab, tab, tab, backTab })
    {
        pressKey (key);
        focused.add (focusedName());
    }

    EXPECT_EQ (focused.joinIntoString (" "), "USBLatencyCombo ASIOBufferSize USBLatencyCombo ASIOBufferSize");

    // On the slider: End writes the maximum once; End again leaves it, writing nothing.
    pressKey (juce::KeyPress (juce::KeyPress::endKey));
    pressKey (juce::KeyPress (juce::KeyPress::endKey));
    EXPECT_EQ (writesOf (driver, setSize), juce::StringArray ("2048"));

    // On the combo box: one item down from 4 milliseconds is 8, reported a moment later.
    pressKey (backTab);
    ASSERT_EQ (focusedName(), "USBLatencyCombo");
    pressKey (juce::KeyPress (juce::KeyPress::downKey));
    ASSERT_TRUE (dispatchUntil ([&] { return ! writesOf (driver, setMode).isEmpty(); }));
    ASSERT_TRUE (deliverQueuedMessages());
    EXPECT_EQ (writesOf (driver, setMode), juce::StringArray ("8"));
    EXPECT_EQ (writesOf (driver, setSize), juce::StringArray ("2048"));

    EXPECT_TRUE (clipboardAfter (copy).endsWith ("USB Buffer Size: 8 milliseconds\nASIO Buffer Size: 2048 samples\n"));

    // Pulled out: the focus leaves the disabled controls, the keys reach none of them,
    // and the report says what the window then shows.
    driver.setState ({});
    ASSERT_TRUE (dispatchUntil ([&] { return ! program.combo().isEnabled(); }));
    EXPECT_EQ (focusedName(), "none");
    EXPECT_FALSE (program.slider().getWantsKeyboardFocus());
    pressKey (juce::KeyPress (juce::KeyPress::endKey), false);
    pressKey (tab, false);

    ASSERT_TRUE (dispatchUntil ([&] { return report.create().contains ("not connected"); })) << "the window never repainted";
    EXPECT_EQ (clipboardAfter (copy), "Vesk 2 Control Panel 1.0.0\nDriver version 5.12\nVesk 2 not connected\n");
    EXPECT_EQ (writesOf (driver, setSize), juce::StringArray ("2048"));
}

TEST (PanelInput, UnpluggingDisablesBothControlsAndSaysNotConnectedAndPluggingRestoresThem)
{
    SKIP_WITHOUT_DISPLAY();
    const SimulatedDriver driver;
    driver.setState (SimulatedDriver::interfaceLine (1));
    ProgramWindow program;
    auto& combo = program.combo();
    auto& slider = program.slider();

    // A disabled control fades its button and writes its value in grey, not black.
    ASSERT_NE (valueBoxOf (slider), nullptr);
    const auto valueBox = valueBoxOf (slider)->getBounds().reduced (2) + slider.getPosition();   // within its outline
    const auto look = [&]
    {
        const auto image = program.snapshot();
        return juce::String (strongRedPixels (image, combo.getBounds()) > 0 ? "red button" : "faded button")
             + (pixelsWhere (image, valueBox, isBlackText) > 0 ? ", black size, " : ", no black size, ")
             + program.panel().getReport().create().fromFirstOccurrenceOf ("\n", false, false).replace ("\n", "|");
    };

    EXPECT_EQ (look(), "red button, black size, Driver version 5.12|Firmware version 1a2|"
                       "USB Buffer Size: 4 milliseconds|ASIO Buffer Size: 256 samples|");
    driver.clearLog();

    // The simulator's notification thread tells the window, as the driver's does.
    driver.setState ({});
    ASSERT_TRUE (dispatchUntil ([&] { return ! combo.isEnabled(); })) << "the removal never reached the window";
    EXPECT_FALSE (slider.isEnabled());
    EXPECT_EQ (look(), "faded button, no black size, Driver version 5.12|Vesk 2 not connected|");

    driver.setState (SimulatedDriver::interfaceLine (2, "3c"));
    ASSERT_TRUE (dispatchUntil ([&] { return combo.isEnabled(); })) << "the arrival never reached the window";
    EXPECT_TRUE (slider.isEnabled());
    EXPECT_EQ (look(), "red button, black size, Driver version 5.12|Firmware version 3c|"
                       "USB Buffer Size: 4 milliseconds|ASIO Buffer Size: 256 samples|");

    EXPECT_EQ (writesOf (driver, setMode), juce::StringArray());
    EXPECT_EQ (writesOf (driver, setSize), juce::StringArray());
}
