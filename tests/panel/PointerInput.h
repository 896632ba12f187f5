// The user's mouse as it reaches the program's window: each event handed to the
// window's peer as JUCE's X event handling hands it over, so that JUCE's own mouse
// handling (enter, exit, drag, release, the component under the pointer) runs.
#pragma once

#include "ProgramWindow.h"

#if JUCE_LINUX
 #include <dlfcn.h>
#endif

namespace program_window
{

/** X's own pointer, moved through a connection of the test's own, as another
    program (a user's mouse, xdotool) moves it: X then sends the window its own
    enter, motion and leave events, which JUCE's X layer hands to the peer. */
class XPointer
{
public:
    XPointer()
    {
       #if JUCE_LINUX
        if (auto* x11 = dlopen ("libX11.so.6", RTLD_LAZY))
        {
            openDisplay = reinterpret_cast<void* (*) (const char*)> (dlsym (x11, "XOpenDisplay"));
            closeDisplay = reinterpret_cast<int (*) (void*)> (dlsym (x11, "XCloseDisplay"));
            rootWindow = reinterpret_cast<unsigned long (*) (void*)> (dlsym (x11, "XDefaultRootWindow"));
            warpPointer = reinterpret_cast<int (*) (void*, unsigned long, unsigned long, int, int, unsigned, unsigned, int, int)> (
                dlsym (x11, "XWarpPointer"));
            sync = reinterpret_cast<int (*) (void*, int)> (dlsym (x11, "XSync"));
        }

        if (openDisplay != nullptr && closeDisplay != nullptr && rootWindow != nullptr && warpPointer != nullptr && sync != nullptr)
            display = openDisplay (nullptr);
       #endif

        EXPECT_NE (display, nullptr) << "no X connection of the test's own";
    }

    ~XPointer()
    {
        if (display != nullptr)
            closeDisplay (display);
    }

    /** Returns once X has moved the pointer and sent every event the move makes. */
    void moveTo (juce::Point<int> screenPoint)
    {
        if (display == nullptr)
            return;

        warpPointer (display, 0, rootWindow (display), 0, 0, 0, 0, screenPoint.x, screenPoint.y);
        sync (display, 0);
    }

private:
    void* (*openDisplay) (const char*) = nullptr;
    int (*closeDisplay) (void*) = nullptr;
    unsigned long (*rootWindow) (void*) = nullptr;
    int (*warpPointer) (void*, unsigned long, unsigned long, int, int, unsigned, unsigned, int, int) = nullptr;
    int (*sync) (void*, int) = nullptr;
    void* display = nullptr;

    JUCE_DECLARE_NON_COPYABLE (XPointer)
};

/** Moves, presses and releases the mouse over the program's window, in the
    panel's coordinates (a point outside the window leaves it, as X's leave
    event does). Presses, drags and releases are handed to the window's peer as
    JUCE's X layer hands them on. */
class PointerInput
{
public:
    /** followXPointer: moves go through X's own pointer, each waited for until the
        window has taken it in (JUCE asks X where the pointer is, in
        Component::isMouseOver and on each tick of a tooltip window, so the tests
        of the tips need the two to agree); otherwise a move too is handed to the
        peer and X's pointer stays where it is. */
    explicit PointerInput (bool followXPointer = false)
        : followX (followXPointer)
    {
        if (followX)
            xPointer = std::make_unique<XPointer>();
    }

    ~PointerInput()
    {
        juce::ModifierKeys::currentModifiers = juce::ModifierKeys::currentModifiers.withoutMouseButtons();
    }

    /** A move between components (through X: one that changes the component under
        the pointer, which is how its arrival shows). */
    void moveTo (juce::Point<int> panelPoint)           { move (ProgramWindow::panel(), panelPoint); }
    void press (juce::Point<int> panelPoint)            { send (ProgramWindow::panel(), panelPoint, left); }
    void dragTo (juce::Point<int> panelPoint)           { send (ProgramWindow::panel(), panelPoint, left); }

    void release (juce::Point<int> panelPoint)
    {
        send (ProgramWindow::panel(), panelPoint, {});

        if (followX)
            move (ProgramWindow::panel(), panelPoint);
    }

    /** A move onto a component of another window, such as a pop-up menu's item. */
    void moveOnto (juce::Component& component)          { move (component, component.getLocalBounds().getCentre()); }

    /** A click: press and release at one point. */
    void click (juce::Point<int> panelPoint)
    {
        press (panelPoint);
        release (panelPoint);
    }

    /** Through X only, not waited for: X's events for the move are on their way. */
    void moveXPointerTo (juce::Point<int> panelPoint)
    {
        if (xPointer != nullptr)
            xPointer->moveTo (ProgramWindow::panel().localPointToGlobal (panelPoint));
    }

private:
    void move (juce::Component& target, juce::Point<int> point)
    {
        if (! followX)
        {
            send (target, point, {});
            return;
        }

        // What the window's peer finds there, or nothing outside it.
        auto* peer = target.getPeer();
        ASSERT_NE (peer, nullptr);
        const auto inPeer = peer->getComponent().getLocalPoint (&target, point);
        auto* expected = peer->getComponent().getLocalBounds().contains (inPeer) ? peer->getComponent().getComponentAt (inPeer)
                                                                                : nullptr;

        xPointer->moveTo (target.localPointToGlobal (point));
        const auto mouse = juce::Desktop::getInstance().getMainMouseSource();
        EXPECT_TRUE (dispatchUntil ([&] { return mouse.getComponentUnderMouse() == expected; }))
            << "the window never took in the pointer's move";
    }

    void send (juce::Component& target, juce::Point<int> point, juce::ModifierKeys buttons)
    {
        auto* peer = target.getPeer();
        ASSERT_NE (peer, nullptr);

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
    const bool followX;
    std::unique_ptr<XPointer> xPointer;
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
