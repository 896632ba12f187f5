// What the window shows, read from the panel as JUCE's software renderer draws it
// with its controls, against the design's own numbers: the layout table's
// rectangles, the colours at named points, and where each text line's letters
// fall. The letters' extents were read once off the drawn panel; each lies
// centred in its row, so a different text, font or place moves them.

#include "DrawnPanel.h"
#include "ProgramWindow.h"

using namespace drawn_panel;
using namespace program_window;

namespace
{
struct Shown
{
    const char* what;
    juce::String state;                         // the simulated driver's state file lines
    juce::String driverText, firmwareText;      // as the lines hold them for screen readers
    juce::Rectangle<int> driverLetters, firmwareLetters;
    juce::uint32 comboButton;                   // the drop-down button's red, faint while disabled
    bool valueShown;
};

const auto one = SimulatedDriver::interfaceLine (1);
const juce::Rectangle<int> none;

const Shown shownCases[] = {
    { "one interface", one, "Driver version 5.12", "Firmware version 1a2",
      { 61, 186, 128, 9 }, { 53, 211, 145, 9 }, 0xffff3232, true },
    { "firmware word 0", SimulatedDriver::interfaceLine (1, "0"), "Driver version 5.12", "Firmware version 0",
      { 61, 186, 128, 9 }, { 61, 211, 129, 9 }, 0xffff3232, true },
    { "firmware word 80000000", SimulatedDriver::interfaceLine (1, "80000000"), "Driver version 5.12",
      "Firmware version 80000000", { 61, 186, 128, 9 }, { 31, 211, 188, 9 }, 0xffff3232, true },
    { "no interface", {}, "Driver version 5.12", "Vesk 2 not connected",
      { 61, 186, 128, 9 }, { 53, 211, 144, 9 }, 0xfffe9898, false },
    { "no driver information", one + "fail TUSBAUDIO_GetDriverInfo 7\n", {}, "Firmware version 1a2",
      none, { 53, 211, 145, 9 }, 0xffff3232, true },
};
} // namespace

TEST (WindowPaint, EachLineShowsItsTextCentredInItsRowAndTheControlsShowWhetherTheyCanBeUsed)
{
    SKIP_WITHOUT_DISPLAY();

    for (const auto& shown : shownCases)
    {
        SCOPED_TRACE (shown.what);
        const SimulatedDriver driver;
        driver.setState (shown.state);
        const ProgramWindow program;
        const auto image = program.snapshot();

        EXPECT_EQ (darkExtent (image, driverLineArea), shown.driverLetters);
        EXPECT_EQ (darkExtent (image, firmwareLineArea), shown.firmwareLetters);

        // Nothing else is dark in the left half between the logo and the bottom.
        EXPECT_EQ (darkExtent (image, { 0, 158, 250, 192 }),
                   shown.driverLetters.isEmpty() ? shown.firmwareLetters : shown.driverLetters.getUnion (shown.firmwareLetters));

        // What screen readers and the support report are told is what was drawn.
        const auto& report = program.panel().getReport();
        EXPECT_TRUE (report.create().contains (shown.firmwareText)) << report.create();
        EXPECT_EQ (report.create().contains ("Driver version"), shown.driverText.isNotEmpty()) << report.create();

        EXPECT_EQ (image.getPixelAt (460, 105).getARGB(), shown.comboButton);
        EXPECT_EQ (darkExtent (image, valueTextArea).isEmpty(), ! shown.valueShown);
    }
}

TEST (WindowPaint, TheGradientCaptionsAndControlsFallWhereTheLayoutTablePutsThem)
{
    SKIP_WITHOUT_DISPLAY();
    const SimulatedDriver driver;
    driver.setState (SimulatedDriver::interfaceLine (1));
    const ProgramWindow program;
    const auto image = program.snapshot();

    // White at the top left to 0xd0 grey at the bottom right, along the diagonal.
    const std::pair<juce::Point<int>, juce::uint32> colours[] = {
        { { 0, 0 }, 0xffffffff }, { { 250, 175 }, 0xffe7e7e7 }, { { 499, 349 }, 0xffd0d0d0 },
        { { 0, 349 }, 0xffefefef }, { { 499, 0 }, 0xffdfdfdf },
        { comboArea.getTopLeft(), 0xff000000 },             // the combo box's black outline
        { { 226, 96 }, 0xffffffff },                    // and its white inside
        { { 311, 233 }, 0xffff3333 },                   // the red thumb, at 256 samples
    };

    for (const auto& [point, argb] : colours)
        EXPECT_EQ (image.getPixelAt (point.x, point.y).getARGB(), argb) << point.toString();

    EXPECT_EQ (program.combo().getBounds(), comboArea);
    EXPECT_EQ (program.slider().getBounds(), sliderArea);
    EXPECT_EQ (darkExtent (image, usbCaptionArea), juce::Rectangle<int> (288, 78, 125, 11));
    EXPECT_EQ (darkExtent (image, asioCaptionArea), juce::Rectangle<int> (284, 193, 132, 11));
    EXPECT_EQ (darkExtent (image, valueTextArea), juce::Rectangle<int> (310, 263, 80, 13));     // "256 samples"
}
