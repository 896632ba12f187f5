// The settings panel's slider from the keyboard: each key writes the driver once
// through the same path as a release. (Tab, Ctrl+C and the keys reaching the
// focused control are checked in the program's window: tests/panel.)

#include "MainWindowContentTestSupport.h"

using namespace panel_test;
using juce::KeyPress;

namespace
{
// Keeps only the value each ASIO buffer size write carried, in log order, so a case can compare
// the exact sequence written, not just the count.
juce::StringArray asioWrites (const SimulatedDriver& driver)
{
    juce::StringArray writes;

    for (const auto& call : driver.callsNamed ("TUSBAUDIO_SetASIOBufferSize"))
        writes.add (call.input (0));

    return writes;
}
} // namespace

TEST (MainWindowContentKeyboard, PageKeysMoveToTheNextPowerOfTwoWithinTheRange)
{
    struct Case
    {
        double from;
        bool upwards;
        double expected;
    };

    // Each power of two is a step boundary: from an exact power the key moves past it (256 up to
    // 512, down to 128), from between powers to the nearest one that way (300 to 512 or 256), and
    // the range 64 to 2048 clamps the result (64 down stays 64, 2048 up stays 2048).
    const Case cases[] = {
        { 300, true, 512 }, { 300, false, 256 }, { 256, true, 512 }, { 256, false, 128 },
        { 64, true, 128 }, { 64, false, 64 }, { 65, false, 64 }, { 100, false, 64 },
        { 1500, true, 2048 }, { 2048, true, 2048 }, { 2048, false, 1024 }, { 2047, true, 2048 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.from) + (c.upwards ? " up" : " down"));
        EXPECT_EQ (BufferSizeSlider::nextPowerOfTwo (c.from, c.upwards, 64.0, 2048.0), c.expected);
    }
}

TEST (MainWindowContentKeyboard, EachSliderKeyWritesOnceAndReadsBothSettingsBack)
{
    struct Case
    {
        int keyCode;
        const char* name;
        const char* written;   // nullptr: the key leaves the value, and nothing is written
        // Most cases start mid-range at 256; only the cases at an end of the range set it.
        int startingSize = 256;
    };

    const Case cases[] = {
        { KeyPress::rightKey, "right", "257" },
        { KeyPress::upKey, "up", "257" },
        { KeyPress::leftKey, "left", "255" },
        { KeyPress::downKey, "down", "255" },
        { KeyPress::pageUpKey, "page up", "512" },
        { KeyPress::pageDownKey, "page down", "128" },
        { KeyPress::homeKey, "home", "64" },
        { KeyPress::endKey, "end", "2048" },
        { KeyPress::endKey, "end at the end", nullptr, 2048 },
        { KeyPress::homeKey, "home at the start", nullptr, 64 },
        { KeyPress::pageDownKey, "page down at the start", nullptr, 64 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const SimulatedDriver driver;
        driver.setState (SimulatedDriver::interfaceLine (1) + "asio-buffer-size " + juce::String (c.startingSize) + "\n");

        MainWindowContent panel;
        ASSERT_EQ (sliderOf (panel).getValue(), (double) c.startingSize);
        // Clears the calls made while the panel read its settings at construction, so only what
        // the key caused is checked.
        driver.clearLog();

        // Every unmodified key is reported as handled, even where the value stays at an end of the
        // range and nothing is written.
        EXPECT_TRUE (sliderOf (panel).keyPressed (KeyPress (c.keyCode)));

        if (c.written == nullptr)
        {
            EXPECT_EQ (driver.callNames(), juce::StringArray());
            continue;
        }

        EXPECT_EQ (asioWrites (driver), juce::StringArray (c.written));
        EXPECT_EQ (sliderOf (panel).getValue(), juce::String (c.written).getDoubleValue());

        // The write, then the read-back of both settings, as after a release.
        const auto names = driver.callNames();
        // The write comes first in the log, before any read-back.
        EXPECT_EQ (names[0], "TUSBAUDIO_SetASIOBufferSize");
        EXPECT_TRUE (names.contains ("TUSBAUDIO_GetUsbStreamingMode"));
        EXPECT_TRUE (names.contains ("TUSBAUDIO_GetASIOBufferSize"));
    }
}

TEST (MainWindowContentKeyboard, KeysWithModifiersOrOnADisabledSliderWriteNothing)
{
    const SimulatedDriver driver;
    driver.setState (SimulatedDriver::interfaceLine (1));

    MainWindowContent panel;
    driver.clearLog();

    // With a modifier held the slider reports the key as not handled, so it can reach other
    // handlers.
    EXPECT_FALSE (sliderOf (panel).keyPressed (KeyPress (KeyPress::pageUpKey, juce::ModifierKeys::shiftModifier, 0)));
    EXPECT_FALSE (sliderOf (panel).keyPressed (KeyPress (KeyPress::rightKey, juce::ModifierKeys::ctrlModifier, 0)));

    // A removal disables the slider; from then on even unmodified keys are reported as not
    // handled.
    deliver (panel, DeviceRemovedCode);

    for (const int keyCode : { KeyPress::rightKey, KeyPress::leftKey, KeyPress::pageUpKey, KeyPress::homeKey, KeyPress::endKey })
        EXPECT_FALSE (sliderOf (panel).keyPressed (KeyPress (keyCode)));

    // Neither is Tab taken while there is nothing to move the focus to.
    EXPECT_FALSE (panel.getKeys().keyPressed (KeyPress (KeyPress::tabKey), &panel));

    // The value read at construction is unchanged by every key above.
    EXPECT_EQ (sliderOf (panel).getValue(), 256.0);
    EXPECT_EQ (driver.callNames(), juce::StringArray());
}
