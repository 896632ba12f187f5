#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "app/FallbackRepaintDispatcher.h"

/**
    The program's only window: 500 by 350, centred on the main monitor's work
    area, with the system's title bar and the settings panel as its content.
    Built, used and deleted on the message thread.
*/
class MainAppWindow final : public juce::DocumentWindow
                           #if JUCE_WINDOWS
                            , private juce::ComponentPeer::ScaleFactorListener
                           #endif
{
public:
    MainAppWindow();
    ~MainAppWindow() override;

    /** Asks the application to quit; the window stays until shutdown deletes it. */
    void closeButtonPressed() override;

   #if JUCE_WINDOWS
    /** A change of displays may move the window to one without vertical blanks,
        or to another scale. */
    void parentSizeChanged() override;

    /** Fits the native client area to the display's scale and lays the panel over all of it. */
    void resized() override;
   #endif

    /** What screen readers walk in the window: its components with the disabled
        ones kept in, so a control that the panel disables is read as unavailable. */
    std::unique_ptr<juce::ComponentTraverser> createFocusTraverser() override;

    static constexpr int width = 500;
    static constexpr int height = 350;

private:
   #if JUCE_WINDOWS
    // Display scales: see MainAppWindow.cpp.
    void nativeScaleFactorChanged (double newScaleFactor) override;
    void fitClientAreaToScale();
    void listenForScaleChanges();
    void stopListeningForScaleChanges();
    juce::ComponentPeer* scaleListenedPeer = nullptr;

    // JUCE on Linux hands its repaints over on a timer of its own.
    std::unique_ptr<FallbackRepaintDispatcher> repaintDispatcher;
   #endif

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainAppWindow)
};
