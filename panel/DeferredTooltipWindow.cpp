#include "panel/DeferredTooltipWindow.h"

DeferredTooltipWindow::DeferredTooltipWindow (juce::Component& parent, std::vector<juce::Component*> controlsToServe,
                                              TipSource source, int restTime, Clock clockToUse)
    : juce::TooltipWindow (&parent, 0),   // no delay of the base's own: the rest is timed here
      controls (std::move (controlsToServe)),
      tipSource (std::move (source)),
      restMilliseconds ((juce::uint32) juce::jmax (0, restTime)),
      clock (std::move (clockToUse))
{
}

juce::Component* DeferredTooltipWindow::controlHolding (juce::Component& component) const
{
    for (auto* control : controls)
        if (control == &component || control->isParentOf (&component))
            return control;

    return nullptr;
}

void DeferredTooltipWindow::forgetTip()
{
    restingOn = nullptr;
    tipWorkedOut = false;
    tip.clear();
}

juce::String DeferredTooltipWindow::getTipFor (juce::Component& component)
{
    auto* control = controlHolding (component);

    // JUCE learns where the pointer is from the window's events, and one can lie unread:
    // on Linux JUCE 7 reads X's connection only when more arrives on it, and a round trip
    // to X (each tick makes one) can take a leave off it into Xlib's queue first. So a
    // control on the screen holds the pointer only where the system, asked now, puts it.
    if (control == nullptr
        || ! control->isEnabled()
        || control->isCurrentlyBlockedByAnotherModalComponent()
        || juce::ModifierKeys::currentModifiers.isAnyMouseButtonDown()
        || (control->isShowing() && ! control->isMouseOver (true)))
    {
        forgetTip();
        return {};
    }

    const auto now = clock();

    if (control != restingOn)
    {
        forgetTip();
        restingOn = control;
        restStart = now;
    }

    if (! tipWorkedOut && now - restStart >= restMilliseconds)
    {
        tipWorkedOut = true;
        ++numTipsWorkedOut;
        tip = tipSource (*control);
    }

    return tip;
}
