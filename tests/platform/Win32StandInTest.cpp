#include "platform/Win32StandIn.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <sys/syscall.h>
#include <unistd.h>

namespace
{
    // GetMessageA is expected to return 0, not 1, on fetching a message with this value, as the
    // quit case and the close test check.
    constexpr UINT quitMessage = 0x0012;

    // What a window procedure saw; a window finds its recorder through its user-data slot.
    struct Recorder
    {
        // Guards messages because in the close test the procedure runs on the loop's thread while
        // the test's thread reads seen().
        std::mutex mutex;
        std::vector<UINT> messages;
        // When false, WM_CLOSE returns 0 without reaching DefWindowProcA, so the window outlives
        // the close.
        bool closeWithDefault = true;

        // Returns a copy taken under the lock, so the caller compares a snapshot that the
        // procedure's thread cannot change underneath it.
        std::vector<UINT> seen()
        {
            std::lock_guard<std::mutex> lock (mutex);
            return messages;
        }
    };

    LRESULT recordingProcedure (HWND window, UINT message, WPARAM wParam, LPARAM lParam)
    {
        // A fresh window's slot reads 0, so windows made without a recorder give nullptr here and
        // nothing is recorded.
        auto* recorder = reinterpret_cast<Recorder*> (GetWindowLongPtrA (window, GWLP_USERDATA));

        if (recorder != nullptr)
        {
            std::lock_guard<std::mutex> lock (recorder->mutex);
            recorder->messages.push_back (message);
        }

        // With wParam 40 and lParam 2 the procedure returns 42, which DispatchMessageA is expected
        // to hand back.
        if (message == WM_USER + 7)
            return static_cast<LRESULT> (wParam) + lParam;     // lets a test see the procedure's result

        if (message == WM_CLOSE && recorder != nullptr && ! recorder->closeWithDefault)
            return 0;

        // Every other message, WM_CLOSE included when the recorder allows it, goes to
        // DefWindowProcA, which the close test expects to destroy the window and send WM_DESTROY.
        return DefWindowProcA (window, message, wParam, lParam);
    }

    // Zeroes the structure first so every field not set here is 0; size lets the size check
    // register with a cbSize other than this build's.
    WNDCLASSEXA makeClass (const char* name, UINT size = sizeof (WNDCLASSEXA))
    {
        WNDCLASSEXA windowClass;
        std::memset (&windowClass, 0, sizeof (windowClass));
        windowClass.cbSize = size;
        windowClass.style = CS_HREDRAW | CS_VREDRAW;
        windowClass.lpfnWndProc = recordingProcedure;
        windowClass.hInstance = GetModuleHandleA (nullptr);
        windowClass.lpszClassName = name;
        return windowClass;
    }

    const char* testClassName()
    {
        // Registers once, on the first call in the process; later calls reuse the stored outcome
        // and report a failed registration again each time.
        static const bool registered = []
        {
            auto windowClass = makeClass ("stand-in test window");
            return RegisterClassExA (&windowClass) != 0;
        }();

        EXPECT_TRUE (registered);
        return "stand-in test window";
    }

    // Class names stay registered for the life of the process, so each use takes a fresh one.
    std::string uniqueClassName (const char* stem)
    {
        // Atomic so concurrent callers still get distinct names, such as "size check 1" then "size
        // check 2".
        static std::atomic<int> counter { 0 };
        return stem + std::string (" ") + std::to_string (++counter);
    }

    // Defaults to a message-only window of the shared class, the only parent the creation test
    // expects to succeed.
    HWND createWindow (HWND parent = HWND_MESSAGE, const char* className = nullptr)
    {
        return CreateWindowExA (0, className != nullptr ? className : testClassName(), nullptr, 0,
                                0, 0, 0, 0, parent, nullptr, GetModuleHandleA (nullptr), nullptr);
    }

    HWND createRecordedWindow (Recorder& recorder)
    {
        auto window = createWindow();
        // Stores only the recorder's address, so the recorder must outlive every message the
        // window's procedure handles.
        SetWindowLongPtrA (window, GWLP_USERDATA, reinterpret_cast<LONG_PTR> (&recorder));
        return window;
    }

    HWND destroyedWindow()
    {
        auto window = createWindow();
        // The default close destroys the window, leaving a handle that no longer names a live
        // window.
        DefWindowProcA (window, WM_CLOSE, 0, 0);
        return window;
    }

    // The state letter follows the last ')' of the stat line, and the thread's name may itself
    // hold parentheses, hence rfind; "S" is an interruptible sleep. An unreadable file yields an
    // empty line and false.
    bool isAsleep (long thread)
    {
        std::ifstream stat ("/proc/self/task/" + std::to_string (thread) + "/stat");
        std::string line;
        std::getline (stat, line);
        const auto endOfName = line.rfind (')');
        return endOfName != std::string::npos && line.compare (endOfName, 3, ") S") == 0;
    }

    /** GetMessageA for the window on a thread of its own, handed back once that thread
        sleeps, which it does only where GetMessageA waits for a message, or has returned. */
    std::future<BOOL> getMessageOnAnotherThread (HWND window, MSG& msg)
    {
        // Carries the kernel thread id, which /proc/self/task is keyed by and which
        // std::thread::id does not give.
        std::promise<long> started;
        auto thread = started.get_future();

        // msg is captured by reference, so the caller's MSG must stay alive until the future is
        // ready.
        auto result = std::async (std::launch::async, [window, &msg, started = std::move (started)] () mutable
        {
            started.set_value (syscall (SYS_gettid));
            return GetMessageA (&msg, window, 0, 0);
        });

        const auto id = thread.get();
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds (10);

        // Stops at whichever comes first: GetMessageA returned, the thread asleep, or ten seconds
        // gone; the caller then checks the future itself.
        while (result.wait_for (std::chrono::seconds (0)) != std::future_status::ready && ! isAsleep (id)
               && std::chrono::steady_clock::now() < limit)
            std::this_thread::yield();

        return result;
    }
}

TEST (Win32StandIn, RegisterClassExAAcceptsOnlyTheStructureSizeOfThisBuildWithAProcedure)
{
    struct Case { const char* what; UINT size; WNDPROC procedure; bool accepted; };
    const Case cases[] = {
        { "this build's size", sizeof (WNDCLASSEXA), recordingProcedure, true },
        { "the 32-bit structure size", 48, recordingProcedure, false },
        { "size 0", 0, recordingProcedure, false },
        { "a larger size", sizeof (WNDCLASSEXA) + 8, recordingProcedure, false },
        { "no procedure", sizeof (WNDCLASSEXA), nullptr, false },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto name = uniqueClassName ("size check");
        auto windowClass = makeClass (name.c_str(), c.size);
        windowClass.lpfnWndProc = c.procedure;
        // Only the exact sizeof (WNDCLASSEXA) with a procedure is expected to register, and
        // creation with that name is expected to follow the registration's outcome.
        EXPECT_EQ (RegisterClassExA (&windowClass) != 0, c.accepted);
        EXPECT_EQ (createWindow (HWND_MESSAGE, name.c_str()) != nullptr, c.accepted);
    }

    EXPECT_EQ (RegisterClassExA (nullptr), 0);
}

TEST (Win32StandIn, RegisterClassExARefusesASecondRegistrationAndKeepsTheFirst)
{
    auto name = uniqueClassName ("registered twice");
    auto windowClass = makeClass (name.c_str());
    EXPECT_NE (RegisterClassExA (&windowClass), 0);
    // The second registration fails, yet the window created next proves the first one still
    // stands.
    EXPECT_EQ (RegisterClassExA (&windowClass), 0);
    EXPECT_NE (createWindow (HWND_MESSAGE, name.c_str()), nullptr);
}

TEST (Win32StandIn, CreateWindowExAMakesOnlyMessageOnlyWindowsOfARegisteredClass)
{
    auto existing = createWindow();
    ASSERT_NE (existing, nullptr);

    // A null parent, an existing window as parent and an unregistered class name are each expected
    // to give nullptr.
    EXPECT_EQ (createWindow (nullptr), nullptr);
    EXPECT_EQ (createWindow (existing), nullptr);
    EXPECT_EQ (createWindow (HWND_MESSAGE, "never registered"), nullptr);

    auto second = createWindow();
    EXPECT_NE (second, nullptr);
    EXPECT_NE (second, existing);
    EXPECT_NE (second, HWND_MESSAGE);
}

TEST (Win32StandIn, UserDataSlotHoldsAFull64BitPointer)
{
    auto window = createWindow();
    // Its high 32 bits are set, so a slot that kept only 32 bits would read back a different
    // value.
    const auto wide = static_cast<LONG_PTR> (0x7edcba9876543210LL);

    EXPECT_EQ (GetWindowLongPtrA (window, GWLP_USERDATA), 0);
    EXPECT_EQ (SetWindowLongPtrA (window, GWLP_USERDATA, wide), 0);
    EXPECT_EQ (GetWindowLongPtrA (window, GWLP_USERDATA), wide);
    EXPECT_EQ (SetWindowLongPtrA (window, GWLP_USERDATA, 5), wide) << "returns the value it replaced";

    EXPECT_EQ (GetWindowLongPtrA (window, -4), 0) << "only the user-data slot exists";
}

TEST (Win32StandIn, GetMessageATakesItsOwnWindowsPostedMessagesInOrderWithinTheFilter)
{
    struct Post { int window; UINT message; WPARAM wParam; LPARAM lParam; };
    struct Get { int window; UINT filterMin, filterMax; BOOL result; UINT message; WPARAM wParam; LPARAM lParam; };
    struct Case { const char* what; std::vector<Post> posts; std::vector<Get> gets; };
    const auto big = static_cast<WPARAM> (0xfedcba9876543210ULL);

    // Each Get is window index, filter range (0 to 0 meaning none), expected result and message.
    // In the filter case 1025 is posted before 1024, yet a 1024-to-1024 filter fetches 1024 first
    // and the unfiltered fetch then finds 1025 still queued.
    const Case cases[] = {
        { "in order with their parameters", { { 0, 1024, 1, 0 }, { 0, 1024, big, -5 }, { 0, 1025, 2, 3 } },
          { { 0, 0, 0, 1, 1024, 1, 0 }, { 0, 0, 0, 1, 1024, big, -5 }, { 0, 0, 0, 1, 1025, 2, 3 } } },
        { "only its own window's", { { 1, 1024, 2, 0 }, { 0, 1024, 1, 0 } },
          { { 0, 0, 0, 1, 1024, 1, 0 }, { 1, 0, 0, 1, 1024, 2, 0 } } },
        { "a filter skips the messages outside it", { { 0, 1025, 0, 0 }, { 0, 1024, 0, 0 } },
          { { 0, 1024, 1024, 1, 1024, 0, 0 }, { 0, 0, 0, 1, 1025, 0, 0 } } },
        { "a quit message returns 0", { { 0, quitMessage, 0, 0 } }, { { 0, 0, 0, 0, quitMessage, 0, 0 } } },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Two fresh windows per case, so messages a case leaves unread never reach the next one.
        const HWND windows[] = { createWindow(), createWindow() };

        for (auto& p : c.posts)
            ASSERT_TRUE (PostMessageA (windows[p.window], p.message, p.wParam, p.lParam));

        for (auto& g : c.gets)
        {
            MSG msg;
            // An assertion, so the message's fields are not compared after a wrong result.
            ASSERT_EQ (GetMessageA (&msg, windows[g.window], g.filterMin, g.filterMax), g.result);
            EXPECT_EQ (msg.hwnd, windows[g.window]);
            EXPECT_EQ (msg.message, g.message);
            EXPECT_EQ (msg.wParam, g.wParam);
            EXPECT_EQ (msg.lParam, g.lParam);
        }
    }
}

TEST (Win32StandIn, ABlockedGetMessageAWakesWithOneForAPostAndMinusOneForAClose)
{
    struct Case { const char* what; void (*wake) (HWND); BOOL result; };
    const Case cases[] = {
        { "post", [] (HWND window) { EXPECT_TRUE (PostMessageA (window, 1024, 1, 0)); }, 1 },
        { "close", [] (HWND window) { DefWindowProcA (window, WM_CLOSE, 0, 0); }, -1 },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto window = createWindow();
        MSG msg {};
        auto loop = getMessageOnAnotherThread (window, msg);
        // Must still be pending: the other thread is asleep inside GetMessageA rather than
        // returned.
        ASSERT_EQ (loop.wait_for (std::chrono::seconds (0)), std::future_status::timeout) << "it must block until woken";

        c.wake (window);

        ASSERT_EQ (loop.wait_for (std::chrono::seconds (10)), std::future_status::ready);
        EXPECT_EQ (loop.get(), c.result);

        if (c.result == 1)
            EXPECT_EQ (msg.message, 1024u);
    }
}

TEST (Win32StandIn, MessagesFromManyThreadsAllArriveInEachSendersOrder)
{
    auto window = createWindow();
    // Four senders of 500 each give 2000 messages to receive.
    constexpr int numSenders = 4, perSender = 500;

    std::vector<std::thread> senders;

    for (int s = 0; s < numSenders; ++s)
        senders.emplace_back ([window, s]
        {
            for (int i = 0; i < perSender; ++i)
                PostMessageA (window, WM_USER + static_cast<UINT> (s), static_cast<WPARAM> (i), 0);
        });

    std::vector<int> nextExpected (numSenders, 0);

    for (int received = 0; received < numSenders * perSender; ++received)
    {
        MSG msg;
        ASSERT_EQ (GetMessageA (&msg, window, 0, 0), 1);
        // The sender is encoded as WM_USER plus its index and its counter as wParam, so each
        // sender's order is checked while interleaving between senders is left free.
        auto sender = static_cast<int> (msg.message - WM_USER);
        ASSERT_EQ (static_cast<int> (msg.wParam), nextExpected[(size_t) sender]++);
    }

    // Joined only after every message is received, since posting is expected not to wait for the
    // receiver.
    for (auto& t : senders)
        t.join();

    for (auto n : nextExpected)
        EXPECT_EQ (n, perSender);
}

TEST (Win32StandIn, DispatchMessageACallsTheClassProcedureAndReturnsItsResult)
{
    Recorder recorder;
    auto window = createRecordedWindow (recorder);

    PostMessageA (window, WM_USER + 7, 40, 2);
    MSG msg;
    ASSERT_EQ (GetMessageA (&msg, window, 0, 0), 1);
    // TranslateMessage is expected to report false for this message.
    EXPECT_FALSE (TranslateMessage (&msg));
    EXPECT_EQ (DispatchMessageA (&msg), 42);
    EXPECT_EQ (recorder.seen(), std::vector<UINT> { WM_USER + 7 });
}

TEST (Win32StandIn, OnlyTheDefaultCloseDestroysTheWindowAndEndsItsMessageLoopWithMinusOne)
{
    for (bool withDefault : { true, false })
    {
        SCOPED_TRACE (withDefault ? "default close" : "close handled without the default");
        Recorder recorder;
        recorder.closeWithDefault = withDefault;
        auto window = createRecordedWindow (recorder);

        auto loop = std::async (std::launch::async, [window]
        {
            MSG msg;
            BOOL result;
            int dispatched = 0;

            while ((result = GetMessageA (&msg, window, 0, 0)) != 0 && result != -1)
            {
                TranslateMessage (&msg);
                DispatchMessageA (&msg);
                ++dispatched;
            }

            return std::make_pair (result, dispatched);
        });

        // Posts 1024, WM_CLOSE and the quit message. With the default close, the window is
        // destroyed and the next GetMessageA returns -1 before the quit is fetched; without it,
        // the quit is fetched and returns 0. Either way two messages are dispatched.
        PostMessageA (window, 1024, 1, 0);
        PostMessageA (window, WM_CLOSE, 0, 0);
        PostMessageA (window, quitMessage, 0, 0);     // fetched only if the window outlives the close

        ASSERT_EQ (loop.wait_for (std::chrono::seconds (10)), std::future_status::ready);
        auto [result, dispatched] = loop.get();
        EXPECT_EQ (result, withDefault ? -1 : 0);
        EXPECT_EQ (dispatched, 2);
        auto seen = withDefault ? std::vector<UINT> { 1024, WM_CLOSE, WM_DESTROY } : std::vector<UINT> { 1024, WM_CLOSE };
        EXPECT_EQ (recorder.seen(), seen);
        // Posting is expected to fail only once the default close has destroyed the window.
        EXPECT_EQ (PostMessageA (window, 1024, 1, 0), withDefault ? FALSE : TRUE);
    }
}

TEST (Win32StandIn, StaleAndMadeUpHandlesFailSafely)
{
    // A destroyed window, null, the message-only parent handle and a value no CreateWindowExA call
    // returned.
    const HWND handles[] = { destroyedWindow(), nullptr, HWND_MESSAGE,
                             reinterpret_cast<HWND> (static_cast<uintptr_t> (0xdeadbeef)) };

    for (auto handle : handles)
    {
        SCOPED_TRACE (reinterpret_cast<uintptr_t> (handle));
        MSG msg;
        std::memset (&msg, 0, sizeof (msg));
        msg.hwnd = handle;
        msg.message = WM_USER;

        // Each call is expected to fail at once: no post, -1 from GetMessageA without blocking, 0
        // from the slot, dispatch and the default close.
        EXPECT_FALSE (PostMessageA (handle, 1024, 1, 0));
        EXPECT_EQ (GetMessageA (&msg, handle, 0, 0), -1);
        EXPECT_EQ (SetWindowLongPtrA (handle, GWLP_USERDATA, 1), 0);
        EXPECT_EQ (GetWindowLongPtrA (handle, GWLP_USERDATA), 0);
        EXPECT_EQ (DispatchMessageA (&msg), 0);
        EXPECT_EQ (DefWindowProcA (handle, WM_CLOSE, 0, 0), 0);
    }
}

TEST (Win32StandIn, ANewWindowNeverReusesTheHandleOfADestroyedOne)
{
    auto old = destroyedWindow();
    std::vector<HWND> fresh;

    // Fifty creations after a destroy, none of which may hand back the destroyed handle.
    for (int i = 0; i < 50; ++i)
        fresh.push_back (createWindow());

    for (auto window : fresh)
        EXPECT_NE (window, old);
}

TEST (Win32StandIn, ModuleHandleOfTheProgramIsStableAndSet)
{
    EXPECT_NE (GetModuleHandleA (nullptr), nullptr);
    EXPECT_EQ (GetModuleHandleA (nullptr), GetModuleHandleA (nullptr));
}
