// The user's mouse as it reaches the program's window: each event handed to the
// window's peer as JUCE's X event handling hands it over, so that JUCE's own mouse
// handling (enter, exit, drag, release, the component under the pointer) runs.
#pragma once

#include "ProgramWindow.h"

namespace program_window
{

/** Moves, presses and releases the mouse over the program's window, in the
    panel's coordinates (a point outside the window leaves it, as X's leave
    event does). */
class PointerInput
{
public:
    /** followLivePointer: also put X's pointer where each event says. JUCE asks
        X where the pointer is (Component::isMouseOver, the tooltip window's
        ticks), so tests of the tips need the two to agree. A press and a drag
        leave X's pointer where it is: X's own events for a move arrive later,
        and in a drag they would be taken for a second, late drag. */
    explicit PointerInput (bool followLivePointer = false)
        : followLive (followLivePointer)
    {
        // One X pointer serves every test program on the display: one test at a time moves it.
        if (followLive)
            EXPECT_TRUE (pointerLock.enter());
    }

    ~PointerInput()
    {
        juce::ModifierKeys::currentModifiers = juce::ModifierKeys::currentModifiers.withoutMouseButtons();
    }

    void moveTo (juce::Point<int> panelPoint)           { send (ProgramWindow::panel(), panelPoint, {}); }
    void press (juce::Point<int> panelPoint)            { send (ProgramWindow::panel(), panelPoint, left); }
    void dragTo (juce::Point<int> panelPoint)           { send (ProgramWindow::panel(), panelPoint, left); }
    void release (juce::Point<int> panelPoint)          { send (ProgramWindow::panel(), panelPoint, {}); }

    /** A move onto a component of another window, such as a pop-up menu's item. */
    void moveOnto (juce::Component& component)
    {
        send (component, component.getLocalBounds().getCentre(), {});
    }

    /** A click: press and release at one point. */
    void click (juce::Point<int> panelPoint)
    {
        press (panelPoint);
        release (panelPoint);
    }

private:
    void send (juce::Component& target, juce::Point<int> point, juce::ModifierKeys buttons)
    {
        auto* peer = target.getPeer();
        ASSERT_NE (peer, nullptr);

        if (followLive && ! buttons.isAnyMouseButtonDown())
            juce::Desktop::setMousePosition (target.localPointToGlobal (point));

        // JUCE's X handler records the buttons before it hands the event on; JUCE's
        // own components (the tooltip window, the pop-up menu) read them there.
        juce::ModifierKeys::currentModifiers = juce::ModifierKeys::currentModifiers.withoutMouseButtons()
                                                   .withFlags (buttons.getRawFlags());

        const auto inPeer = peer->getComponent().getLocalPoint (&target, point).toFloat();
        peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, inPeer, buttons,
                                juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                                ++eventTime);
    }

    const juce::ModifierKeys left { juce::ModifierKeys::leftButtonModifier };
    const bool followLive;
    juce::InterProcessLock pointerLock { "vesk2-tests-pointer-"
                                         + juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).retainCharacters ("0123456789") };
    juce::int64 eventTime = juce::Time::currentTimeMillis();
};

/** The pop-up menu on the desktop, or nullptr. */
inline juce::Component* openPopUpMenu()
{
    auto& desktop = juce::Desktop::getInstance();

    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* component = desktop.getComponent (i))
            if (auto* handler = component->getAccessibilityHandler())
                if (handler->getRole() == juce::AccessibilityRole::popupMenu && component->isShowing())
                    return component;

    return nullptr;
}

/** The menu's item with this text, as screen readers find it, or nullptr. */
inline juce::Component* popUpItem (juce::Component& menu, const juce::String& text)
{
    for (auto* child : menu.getChildren())
        if (auto* handler = child->getAccessibilityHandler())
            if (handler->getTitle() == text)
                return child;

    return nullptr;
}

/** Chooses the item as a click on it does: JUCE's menu highlights it and triggers
    it, and reports the choice to the combo box through the menu's result callback. */
inline bool chooseItem (juce::Component& item)
{
    auto* handler = item.getAccessibilityHandler();
    return handler != nullptr && handler->getActions().invoke (juce::AccessibilityActionType::press);
}

} // namespace program_window
