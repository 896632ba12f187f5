// What the settings panel paints beyond what the window's own paint test reads
// off the screen (tests/panel/WindowPaintTest.cpp): the driver line's text for
// words at the edges of their range, and the logo decoded once however often
// the panel paints.

#include "MainWindowContentTestSupport.h"

#include "resources/LogoData.h"

using namespace panel_test;

namespace
{
constexpr int panelWidth = 500, panelHeight = 350;
} // namespace

TEST (MainWindowContentPaint, DriverVersionWordsAreSignedDecimals)
{
    TUsbAudioDriverInfo info {};
    info.versionMajor = 5;
    info.versionMinor = 12;
    EXPECT_EQ (MainWindowContent::driverVersionText (info), "Driver version 5.12");

    info.versionMajor = 0xffffffffu;
    info.versionMinor = 0;
    EXPECT_EQ (MainWindowContent::driverVersionText (info), "Driver version -1.0");
}

TEST (MainWindowContentPaint, TheLogoIsDecodedOnceAndDrawnInItsRectangle)
{
    const SimulatedDriver driver;
    driver.setState (SimulatedDriver::interfaceLine (1));

    MainWindowContent panel;
    panel.setSize (panelWidth, panelHeight);

    // The cache keys the picture by the array's address; empty it so the first paint must decode.
    const auto key = (juce::int64) (juce::pointer_sized_int) LogoData::logoJpeg;
    juce::ImageCache::releaseUnusedImages();
    ASSERT_FALSE (juce::ImageCache::getFromHashCode (key).isValid());

    const auto first = paintedPanel (panel);
    const auto decoded = juce::ImageCache::getFromHashCode (key);
    ASSERT_TRUE (decoded.isValid());
    EXPECT_EQ (decoded.getWidth(), 318);
    EXPECT_EQ (decoded.getHeight(), 207);

    for (int i = 0; i < 50; ++i)
        paintedPanel (panel);

    // Still the very pixels decoded by the first paint: none of the later paints decoded again.
    EXPECT_EQ (juce::ImageCache::getFromHashCode (key).getPixelData(), decoded.getPixelData());

    // The logo's red model number and slate wordmark land inside its rectangle, nowhere above it.
    const auto logoArea = MainWindowContent::computeLayout (panelWidth, panelHeight, LogoData::logoWidth, LogoData::logoHeight).logo;
    const auto isLogoRed = [] (juce::Colour c) { return c.getRed() > 180 && c.getGreen() < 90 && c.getBlue() < 90; };
    int redInside = 0, redAbove = 0;

    for (int y = 0; y < logoArea.getBottom(); ++y)
        for (int x = 0; x < panelWidth / 2; ++x)
            if (isLogoRed (first.getPixelAt (x, y)))
                ++(logoArea.contains (x, y) ? redInside : redAbove);

    EXPECT_GT (redInside, 20);
    EXPECT_EQ (redAbove, 0);
    EXPECT_FALSE (darkRows (first, logoArea).isEmpty());
}
