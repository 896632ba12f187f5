// The program as it starts, inside the test's own process: the real application
// object opens its real window holding the real panel, on JUCE's message thread
// (the test's thread), against the simulated driver of the test.
#pragma once

#include "app/MainAppWindow.h"
#include "app/Vesk2ControlPanelApplication.h"
#include "panel/MainWindowContent.h"

#include "MessageLoopSupport.h"
#include "SimulatedDriver.h"
#include "XDisplaySupport.h"

#include <gtest/gtest.h>

#include <memory>

namespace program_window
{

using simulated_driver::Call;
using simulated_driver::SimulatedDriver;

/** Starts the application as JUCE's runner does (construct, then initialise with
    the command line) and shuts it down as the runner does when the loop ends.
    Each CTest case runs in a process of its own, so a quit the application asks
    for (which stops this process's message loop for good) ends only that case. */
class ProgramWindow
{
public:
    explicit ProgramWindow (const juce::String& commandLine = {})
    {
        x_display::ignoreXErrorsAsTheProgramDoes();

        // The runner's factory is not used here; JUCE only asserts it is set.
        previousFactory = juce::JUCEApplicationBase::createInstance;
        juce::JUCEApplicationBase::createInstance = [] () -> juce::JUCEApplicationBase* { return nullptr; };

        application = std::make_unique<Vesk2ControlPanelApplication>();
        application->initialise (commandLine);
    }

    ~ProgramWindow()
    {
        application->shutdown();
        application.reset();
        juce::JUCEApplicationBase::createInstance = previousFactory;
    }

    /** True once the application has asked its message loop to stop. */
    static bool quitRequested()
    {
        return juce::MessageManager::getInstance()->hasStopMessageBeenSent();
    }

    /** The program's window, or nullptr when it opened none. */
    static MainAppWindow* window()
    {
        for (int i = 0; i < juce::TopLevelWindow::getNumTopLevelWindows(); ++i)
            if (auto* found = dynamic_cast<MainAppWindow*> (juce::TopLevelWindow::getTopLevelWindow (i)))
                return found;

        return nullptr;
    }

    static MainWindowContent& panel()
    {
        auto* shown = window();
        EXPECT_NE (shown, nullptr) << "the program opened no window";

        if (shown == nullptr)
            throw std::runtime_error ("no window");

        return *dynamic_cast<MainWindowContent*> (shown->getContentComponent());
    }

    static juce::ComboBox& combo()      { return *childNamed<juce::ComboBox> ("USBLatencyCombo"); }
    static juce::Slider& slider()       { return *childNamed<juce::Slider> ("ASIOBufferSize"); }

    /** The panel as the window shows it, with its controls, drawn by JUCE's
        software renderer at the panel's own size. */
    static juce::Image snapshot()
    {
        auto& content = panel();
        return content.createComponentSnapshot (content.getLocalBounds(), true, 1.0f);
    }

private:
    template <typename ComponentType>
    static ComponentType* childNamed (const juce::String& name)
    {
        for (auto* child : panel().getChildren())
            if (child->getName() == name)
                if (auto* found = dynamic_cast<ComponentType*> (child))
                    return found;

        ADD_FAILURE() << "the panel has no child named " << name;
        throw std::runtime_error ("missing child");
    }

    juce::JUCEApplicationBase* (*previousFactory)() = nullptr;
    std::unique_ptr<Vesk2ControlPanelApplication> application;
};

} // namespace program_window
