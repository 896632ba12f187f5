// For the tests that put components in native windows on the X display that the
// test run starts (tests/with-display.sh).
#pragma once

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#if JUCE_LINUX
 #include <dlfcn.h>
#endif

namespace x_display
{

inline bool haveDisplay()
{
    return juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isNotEmpty();
}

#if JUCE_LINUX
inline int ignoreXError (void*, void*)
{
    return 0;
}
#endif

/** JUCE installs its X error handlers only in a standalone application, and
    without them Xlib's default handler ends the process at the first error:
    JUCE 7.0.5 provokes one (BadAtom) when it places a window on a server
    without a window manager, which has no WM_STATE atom. So the tests ignore X
    errors as the program does. */
inline void ignoreXErrorsAsTheProgramDoes()
{
   #if JUCE_LINUX
    static const bool installed = []
    {
        using Handler = int (*) (void*, void*);
        using SetHandler = Handler (*) (Handler);

        if (auto* x11 = dlopen ("libX11.so.6", RTLD_LAZY))
            if (auto* setHandler = reinterpret_cast<SetHandler> (dlsym (x11, "XSetErrorHandler")))
                return (setHandler (ignoreXError), true);

        return false;
    }();

    EXPECT_TRUE (installed) << "no X error handler could be installed";
   #endif
}

} // namespace x_display

#define SKIP_WITHOUT_DISPLAY() \
    if (! x_display::haveDisplay()) GTEST_SKIP() << "needs an X display (scripts/test.sh starts one)"
