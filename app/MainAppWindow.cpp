#include "app/MainAppWindow.h"

#include "app/ScreenReaderTraverser.h"
#include "panel/MainWindowContent.h"

#if JUCE_WINDOWS
 #include "platform/Win32Api.h"

 #include <cmath>
 #include <cstdlib>

/*  Display scales on Windows.

    JUCE turns the window's logical bounds into the native window's by adding the
    native frame, which it keeps in whole logical pixels: each side's physical
    frame divided by the scale and rounded on its own. Scaled back, that frame is
    off the one Windows draws, and the client area with it: under a 3-pixel frame
    at 200 % JUCE counts 2 logical pixels a side, makes the window 1008 wide and
    leaves a client area of 1002 for a panel of 1000, the window's grey showing
    beside it.

    So the native window is sized here from its real frame, to a client area of
    the logical size times the scale, half a pixel rounding up as Windows rounds
    a scaled length (437.5 rows at 125 % make 438, and the panel's last half row
    is drawn whole rather than cut); and the panel is laid over that client area.
    At 100 % both are what JUCE does already.
*/
namespace
{
    int scaledLength (int logicalLength, double scale)
    {
        return static_cast<int> (std::floor (logicalLength * scale + 0.5));
    }
}
#endif

MainAppWindow::MainAppWindow()
    : DocumentWindow (juce::JUCEApplication::getInstance()->getApplicationName(),
                      juce::Colours::lightgrey,
                      DocumentWindow::allButtons,
                      true)
{
    centreWithSize (width, height);
    setVisible (true);
    setUsingNativeTitleBar (true);

   #if JUCE_WINDOWS
    // After the native title bar: that makes the native window again.
    fitClientAreaToScale();
    listenForScaleChanges();
   #endif

    // The panel's controls read these whenever they are drawn, so they are in
    // place before the panel exists.
    auto& defaultLookAndFeel = juce::LookAndFeel::getDefaultLookAndFeel();
    defaultLookAndFeel.setColour (juce::ComboBox::buttonColourId, juce::Colours::red);
    defaultLookAndFeel.setColour (juce::ComboBox::outlineColourId, juce::Colours::black);
    defaultLookAndFeel.setColour (juce::Slider::thumbColourId, juce::Colours::red);
    defaultLookAndFeel.setColour (juce::Slider::textBoxOutlineColourId, juce::Colours::black);

    setContentOwned (new MainWindowContent(), false);   // NOLINT(cppcoreguidelines-owning-memory): the window takes ownership

   #if JUCE_WINDOWS
    repaintDispatcher = std::make_unique<FallbackRepaintDispatcher> (*this);
   #endif
}

MainAppWindow::~MainAppWindow()
{
   #if JUCE_WINDOWS
    stopListeningForScaleChanges();
   #endif
}

#if JUCE_WINDOWS
void MainAppWindow::parentSizeChanged()
{
    DocumentWindow::parentSizeChanged();
    fitClientAreaToScale();

    if (repaintDispatcher != nullptr)
        repaintDispatcher->watchForVBlanks();
}

void MainAppWindow::resized()
{
    DocumentWindow::resized();

    // JUCE has sized the native window from its logical size: on a change of
    // scale, or when the system or a window manager set a size JUCE had asked for.
    fitClientAreaToScale();
}

void MainAppWindow::nativeScaleFactorChanged (double)
{
    fitClientAreaToScale();
}

void MainAppWindow::fitClientAreaToScale()
{
    auto* peer = getPeer();

    if (peer == nullptr)
        return;

    const auto hwnd = static_cast<HWND> (peer->getNativeHandle());
    const auto scale = peer->getPlatformScaleFactor();
    RECT frame {}, client {};

    if (! GetWindowRect (hwnd, &frame) || ! GetClientRect (hwnd, &client))
        return;

    const auto clientWidth = scaledLength (width, scale);
    const auto clientHeight = scaledLength (height, scale);

    // JUCE's rounding leaves the client area a pixel or two off. Further off is
    // the system's size (maximised, minimised) or a window manager's, not fought.
    const auto roundingError = static_cast<int> (std::ceil (scale)) + 1;
    const auto offByRounding = (client.right != clientWidth || client.bottom != clientHeight)
                                && std::abs (client.right - clientWidth) <= roundingError
                                && std::abs (client.bottom - clientHeight) <= roundingError;

    if (offByRounding)
    {
        // The frame keeps its size, so the client area's corner stays where JUCE put it.
        SetWindowPos (hwnd, nullptr, 0, 0,
                      clientWidth + (frame.right - frame.left) - client.right,
                      clientHeight + (frame.bottom - frame.top) - client.bottom,
                      SWP_NOMOVE | SWP_NOZORDER | SWP_NOOWNERZORDER | SWP_NOACTIVATE);
        GetClientRect (hwnd, &client);
    }

    // JUCE reads this component's size off the native window a unit wide of the
    // client area at some scales, so the panel is sized from the client area.
    if (auto* content = getContentComponent(); content != nullptr && client.right > 0 && client.bottom > 0)
        content->setBounds (0, 0, juce::roundToInt (client.right / scale), juce::roundToInt (client.bottom / scale));
}

void MainAppWindow::listenForScaleChanges()
{
    stopListeningForScaleChanges();

    if (auto* peer = getPeer())
    {
        peer->addScaleFactorListener (this);
        scaleListenedPeer = peer;
    }
}

void MainAppWindow::stopListeningForScaleChanges()
{
    // The peer may have gone with its native window, and its listeners with it.
    if (scaleListenedPeer != nullptr && juce::ComponentPeer::isValidPeer (scaleListenedPeer))
        scaleListenedPeer->removeScaleFactorListener (this);

    scaleListenedPeer = nullptr;
}
#endif

std::unique_ptr<juce::ComponentTraverser> MainAppWindow::createFocusTraverser()
{
    return std::make_unique<ScreenReaderTraverser>();
}

void MainAppWindow::closeButtonPressed()
{
    juce::JUCEApplication::getInstance()->systemRequestedQuit();
}
