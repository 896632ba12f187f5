// The X headers, for the display and its queue: JUCE gives them only on request.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include "app/QueuedXEventDispatcher.h"

#if JUCE_LINUX

 #include <juce_events/native/juce_linux_EventLoopInternal.h>

 #include <dlfcn.h>

 #include <atomic>

namespace
{
using AfterFunction = int (*) (::Display*);
using SetAfterFunction = AfterFunction (*) (::Display*, AfterFunction);

// One display per process, as JUCE opens it; Xlib calls the after function on
// whichever thread made the request, so the shared state is atomic.
std::atomic<int> connection { -1 };
std::atomic<bool> handlerPosted { false };
AfterFunction previousAfterFunction = nullptr;
SetAfterFunction setAfterFunction = nullptr;

void runJuceXHandler()
{
    handlerPosted = false;

    // JUCE's handler takes events for as long as Xlib holds any; an fd it no
    // longer watches (the display closed meanwhile) finds no handler.
    if (const auto fd = connection.load(); fd >= 0)
        juce::LinuxEventLoopInternal::invokeEventLoopCallbackForFd (fd);
}

int afterRequest (::Display* display)
{
    // Called with the display unlocked, after the request's reply (if any) was
    // read; asking what is already queued makes no request of its own.
    if (juce::X11Symbols::getInstance()->xEventsQueued (display, QueuedAlready) > 0 && ! handlerPosted.exchange (true))
        juce::MessageManager::callAsync (runJuceXHandler);

    return previousAfterFunction != nullptr ? previousAfterFunction (display) : 0;
}
} // namespace

QueuedXEventDispatcher::QueuedXEventDispatcher()
{
    auto* display = juce::XWindowSystem::getInstance()->getDisplay();

    // JUCE has loaded libX11 already; the program does not link it.
    if (auto* x11 = dlopen ("libX11.so.6", RTLD_LAZY | RTLD_NOLOAD))
        setAfterFunction = reinterpret_cast<SetAfterFunction> (dlsym (x11, "XSetAfterFunction"));

    if (display == nullptr || setAfterFunction == nullptr)
        return;

    const juce::XWindowSystemUtilities::ScopedXLock lock;
    connection = ConnectionNumber (display);
    previousAfterFunction = setAfterFunction (display, afterRequest);
    watching = true;
}

QueuedXEventDispatcher::~QueuedXEventDispatcher()
{
    if (! watching)
        return;

    connection = -1;

    if (auto* display = juce::XWindowSystem::getInstance()->getDisplay())
    {
        const juce::XWindowSystemUtilities::ScopedXLock lock;
        setAfterFunction (display, previousAfterFunction);
    }

    previousAfterFunction = nullptr;
}

#else

QueuedXEventDispatcher::QueuedXEventDispatcher() = default;
QueuedXEventDispatcher::~QueuedXEventDispatcher() = default;

#endif
