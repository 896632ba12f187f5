/*
 * Tests the plug-and-play notifications: a window registered with
 * TUSBAUDIO_RegisterPnpNotification gets TUSBAUDIO_PNP_WINDOW_MESSAGE with wParam 1 for each
 * arrival and 2 for each removal. ReceivingWindow runs a message-only window on a thread of its
 * own and queues what is posted to it under a mutex. receive posts a mark after the expected
 * messages, so the test also sees any extra ones. The tests change the state through the tool,
 * through StateStore directly or by deleting the file, then check which posts arrive, their order,
 * the replacement of a registration, the notification thread count and a clean process exit.
 * TearDown unregisters before the base fixture's teardown.
 */
#include "SimTestSupport.h"

#include "platform/Win32Api.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

using namespace simtest;
using namespace vesk2sim;
using namespace std::chrono_literals;

namespace
{
    // A message-only window on a thread of its own (the thread that creates a window
    // is the one that must read its messages), collecting what is posted to it.
    class ReceivingWindow
    {
    public:
        // Returns only after run has created the window or failed to; on failure getHandle gives
        // null.
        ReceivingWindow()
        {
            thread = std::thread ([this] { run(); });
            std::unique_lock<std::mutex> lock (mutex);
            changed.wait (lock, [this] { return created; });
        }

        ~ReceivingWindow()
        {
            // After DefWindowProcA destroys the window, GetMessageA filtered to it returns -1,
            // which ends run's loop so that join returns.
            if (handle != nullptr)
                PostMessageA (handle, WM_CLOSE, 0, 0);     // its default handling destroys the window

            thread.join();
        }

        void* getHandle() const  { return handle; }

        /** The wParams of the next `count` messages 1024, then of any more that come before
            a mark posted after them: the window's queue keeps the order of its messages.
            Fewer when none comes within a limit that only ends a hang. */
        std::vector<WPARAM> receive (size_t count)
        {
            // Differs from the wParams 1 and 2 that the simulator posts, so the mark cannot be
            // mistaken for a notification.
            constexpr WPARAM mark = 77;
            std::vector<WPARAM> wParams;
            std::unique_lock<std::mutex> lock (mutex);

            for (bool marked = false;;)
            {
                // The mark goes in once count messages are collected; the queue keeps order, so
                // any surplus posted before it is collected before it. With count 0 the mark is
                // posted at once.
                if (wParams.size() == count && ! marked)
                {
                    PostMessageA (handle, TUSBAUDIO_PNP_WINDOW_MESSAGE, mark, 0);
                    marked = true;
                }

                // The 10-second wait only ends a hang, and returns what has been collected so far.
                if (! changed.wait_for (lock, 10s, [this] { return ! received.empty(); }))
                    return wParams;

                auto message = received.front();
                received.pop_front();
                EXPECT_EQ (message.message, TUSBAUDIO_PNP_WINDOW_MESSAGE);
                EXPECT_EQ (message.lParam, 0);

                if (marked && message.wParam == mark)
                    return wParams;

                wParams.push_back (message.wParam);
            }
        }

    private:
        void run()
        {
            // Every ReceivingWindow uses the same class, so it is registered once per process,
            // whichever thread gets there first.
            static std::once_flag registered;
            std::call_once (registered, []
            {
                WNDCLASSEXA windowClass {};
                windowClass.cbSize = sizeof (windowClass);
                windowClass.lpfnWndProc = DefWindowProcA;
                windowClass.hInstance = GetModuleHandleA (nullptr);
                windowClass.lpszClassName = "vesk2 simulator test window";
                RegisterClassExA (&windowClass);
            });

            auto window = CreateWindowExA (0, "vesk2 simulator test window", nullptr, 0, 0, 0, 0, 0,
                                           HWND_MESSAGE, nullptr, GetModuleHandleA (nullptr), nullptr);
            {
                std::lock_guard<std::mutex> lock (mutex);
                handle = window;
                created = true;
            }
            changed.notify_all();

            MSG message;

            // Reads only this window's messages. WM_CLOSE goes to default handling, which destroys
            // the window, and every other message is queued for receive.
            while (window != nullptr && GetMessageA (&message, window, 0, 0) > 0)
            {
                if (message.message == WM_CLOSE)
                {
                    DispatchMessageA (&message);
                    continue;
                }

                std::lock_guard<std::mutex> lock (mutex);
                received.push_back (message);
                changed.notify_all();
            }
        }

        std::thread thread;
        std::mutex mutex;
        std::condition_variable changed;
        bool created = false;
        HWND handle = nullptr;
        std::deque<MSG> received;
    };

    using Posts = std::vector<WPARAM>;

    // On Linux, counts the entries of /proc/self/task; elsewhere it returns 0, so the thread
    // checks compare 0 with 0.
    size_t threadsInThisProcess()
    {
#if defined (__linux__)
        size_t count = 0;

        for ([[maybe_unused]] auto& entry : fs::directory_iterator ("/proc/self/task"))
            ++count;

        return count;
#else
        return 0;
#endif
    }

    // A joined thread may linger in the task list for a moment after the join.
    ::testing::AssertionResult threadCountSettlesAt (size_t expected)
    {
        // Polls every 5 ms for up to 10 seconds.
        auto deadline = std::chrono::steady_clock::now() + 10s;

        while (threadsInThisProcess() != expected && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for (5ms);

        auto count = threadsInThisProcess();

        if (count == expected)
            return ::testing::AssertionSuccess();

        return ::testing::AssertionFailure() << count << " threads, expected " << expected;
    }
}

class PnpNotification : public SimulatorTest
{
protected:
    void TearDown() override
    {
        // Ends any registration before the base fixture's teardown, so no notification outlives
        // the test.
        TUSBAUDIO_UnregisterPnpNotification();
        SimulatorTest::TearDown();
    }

    static uint32_t registerWindow (ReceivingWindow& window)
    {
        return TUSBAUDIO_RegisterPnpNotification (nullptr, nullptr, window.getHandle(), TUSBAUDIO_PNP_WINDOW_MESSAGE, 0);
    }
};

TEST_F (PnpNotification, PlugPostsAnArrivalAndUnplugARemovalAndBothAreLogged)
{
    ReceivingWindow window;
    ASSERT_NE (window.getHandle(), nullptr);
    ASSERT_EQ (registerWindow (window), 0u);

    // A plug posts wParam 1 and an unplug posts 2.
    ASSERT_EQ (tool ({ "plug" }), toolSuccess);
    EXPECT_EQ (window.receive (1), Posts { 1 });

    ASSERT_EQ (tool ({ "unplug", "0" }), toolSuccess);
    EXPECT_EQ (window.receive (1), Posts { 2 });

    std::vector<std::string> posts;

    // Keeps only the lines that record a post.
    for (auto& call : loggedCalls())
        if (call.rfind ("POST", 0) == 0)
            posts.push_back (call);

    EXPECT_EQ (posts, (std::vector<std::string> { "POST 1024 1", "POST 1024 2" }));
}

TEST_F (PnpNotification, SettingsChangesAloneAreNotReported)
{
    ReceivingWindow window;
    ASSERT_EQ (registerWindow (window), 0u);

    // A settings change, an injected failure and both setters change the state without changing
    // the interfaces, so only the plug that follows posts.
    ASSERT_EQ (tool ({ "set", "sample-rate", "96000" }), toolSuccess);
    ASSERT_EQ (tool ({ "fail", "TUSBAUDIO_GetDriverInfo" }), toolSuccess);
    ASSERT_EQ (TUSBAUDIO_SetASIOBufferSize (512), 0u);
    ASSERT_EQ (TUSBAUDIO_SetUsbStreamingMode (2), 0u);
    ASSERT_EQ (tool ({ "plug" }), toolSuccess);

    // Messages arrive in order: anything the settings had caused would come first.
    EXPECT_EQ (window.receive (1), Posts { 1 });
}

TEST_F (PnpNotification, ChangesBeforeTheRegistrationAreNotReported)
{
    ReceivingWindow window;
    // Two plugs before registering, then one unplug after it; only the unplug may be reported.
    ASSERT_EQ (tool ({ "plug" }), toolSuccess);
    ASSERT_EQ (tool ({ "plug" }), toolSuccess);
    ASSERT_EQ (registerWindow (window), 0u);
    ASSERT_EQ (tool ({ "unplug", "1" }), toolSuccess);

    EXPECT_EQ (window.receive (1), Posts { 2 }) << "the plugs would have come first";
}

TEST_F (PnpNotification, NothingIsPostedOnceUnregistered)
{
    ReceivingWindow first, second;
    ASSERT_EQ (registerWindow (first), 0u);
    ASSERT_EQ (TUSBAUDIO_UnregisterPnpNotification(), 0u);
    ASSERT_EQ (tool ({ "plug" }), toolSuccess);

    // The second registration reports the next change; by then the first window
    // would long have had its message.
    ASSERT_EQ (registerWindow (second), 0u);
    ASSERT_EQ (tool ({ "unplug" }), toolSuccess);
    EXPECT_EQ (second.receive (1), Posts { 2 });
    // receive(0) posts the mark straight away, so the result is empty only if nothing was queued
    // ahead of it.
    EXPECT_EQ (first.receive (0), Posts());
}

TEST_F (PnpNotification, RegisteringAgainReplacesTheWindowWithOneThread)
{
    ReceivingWindow first, second;
    auto threadsBefore = threadsInThisProcess();

    ASSERT_EQ (registerWindow (first), 0u);
    ASSERT_EQ (registerWindow (second), 0u);
    // The second registration replaces the first without adding another thread: one more than
    // before, or 0 where threads cannot be counted.
    EXPECT_TRUE (threadCountSettlesAt (threadsBefore == 0 ? 0 : threadsBefore + 1));

    ASSERT_EQ (tool ({ "plug" }), toolSuccess);
    EXPECT_EQ (second.receive (1), Posts { 1 });
    EXPECT_EQ (first.receive (0), Posts());

    ASSERT_EQ (TUSBAUDIO_UnregisterPnpNotification(), 0u);
    // Unregistering ends that thread, and the count returns to what it was before.
    EXPECT_TRUE (threadCountSettlesAt (threadsBefore));
}

TEST_F (PnpNotification, ChangesThatLandTogetherPostRemovalsBeforeArrivals)
{
    ASSERT_EQ (tool ({ "plug" }), toolSuccess);
    ASSERT_EQ (tool ({ "plug" }), toolSuccess);
    ReceivingWindow window;
    ASSERT_EQ (registerWindow (window), 0u);

    // One write: interfaces 0 and 2 leave, a new one comes, interface 1 stays.
    auto result = StateStore (statePath.string()).update ([] (SimState& s)
    {
        // Erasing index 2 before index 0 keeps the second erase from being shifted by the first.
        s.interfaces.erase (s.interfaces.begin() + 2);
        s.interfaces.erase (s.interfaces.begin());
        return s.plug (16, 0x1a2, 0);
    });
    ASSERT_EQ (result.outcome, StateStore::UpdateResult::Outcome::written) << result.error;

    // The single write shows up as two removals followed by one arrival.
    EXPECT_EQ (window.receive (3), (Posts { 2, 2, 1 }));
}

TEST_F (PnpNotification, DeletingTheStateFileReportsTheReturnToTheDefaultInterface)
{
    ASSERT_EQ (tool ({ "unplug" }), toolSuccess);
    ReceivingWindow window;
    ASSERT_EQ (registerWindow (window), 0u);

    // Going from no interfaces back to the default one counts as an arrival.
    fs::remove (statePath);    // a missing file is the default state: one interface

    EXPECT_EQ (window.receive (1), Posts { 1 });
}

TEST_F (PnpNotification, AProcessThatExitsWhileRegisteredEndsCleanly)
{
    GTEST_FLAG_SET (death_test_style, "threadsafe");

    EXPECT_EXIT (
    {
        // The child never reaches TearDown: it watches a file in the temporary folder
        // instead of a folder of its own that would be left behind.
        fs::remove_all (folder);
        setEnvironment ("VESK2_SIM_STATE", (fs::temp_directory_path() / "vesk2-simtest-exit-never-written.state").string());

        ReceivingWindow* window = new ReceivingWindow();     // left for the exit to end
        if (registerWindow (*window) != 0)
            std::exit (3);
        std::exit (0);
    },
    ::testing::ExitedWithCode (0), "");
}

TEST_F (PnpNotification, AFolderThatCannotBeWatchedRefusesTheRegistration)
{
    ReceivingWindow window;
    // The state file's folder does not exist, so there is nothing to watch.
    setEnvironment ("VESK2_SIM_STATE", (folder / "no such folder" / "driver.state").string());

    // The registration must fail.
    EXPECT_NE (registerWindow (window), 0u);
    EXPECT_NE (TUSBAUDIO_UnregisterPnpNotification(), 0u) << "nothing was registered";
}
