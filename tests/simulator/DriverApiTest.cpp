/*
 * Exercises the simulated driver API in this process against a state file that the simulator tool
 * edits from outside, checking the device snapshot, handle lifetime, status codes, out-values,
 * driver-wide settings, injected failures, fallback for a missing or corrupt state file, and the
 * call log. Each test runs in a SimulatorTest fixture from SimTestSupport, which supplies folder,
 * statePath, logPath, state() and the tool helpers. Devices are seen only through the snapshot
 * that TUSBAUDIO_EnumerateDevices takes, so a test must enumerate before it opens by index. A
 * handle then follows its interface rather than its index. A parameterised suite injects a failure
 * into each status-returning function through the tool, checks the call has no effect, then heals
 * it.
 */
#include "SimTestSupport.h"

#include "simulator/SimFiles.h"
#include "simulator/SimulatorStatus.h"

#include <cstring>
#include <functional>
#include <regex>
#include <type_traits>

using namespace simtest;
using namespace vesk2sim;

namespace
{
    // Preset into out-values so a test can see whether a refused call wrote to them; none of the
    // calls under test is expected to produce this value.
    constexpr uint32_t untouched = 0xdeadbeefu;

    // No window has this handle: a post to it would fail, and none is expected, as
    // the interfaces do not change while it is registered.
    void* const fakeWindow = reinterpret_cast<void*> (static_cast<uintptr_t> (0x7ffe1234u));

    // Takes a fresh snapshot, recording a failure if enumeration does not return 0, and returns
    // how many entries the new snapshot holds.
    uint32_t enumerateAndCount()
    {
        EXPECT_EQ (TUSBAUDIO_EnumerateDevices(), 0u);
        return TUSBAUDIO_GetDeviceCount();
    }

    // Opens the snapshot entry at index and records a failure that names the index; if the open
    // fails without writing, 0 is returned.
    TUsbAudioHandle openIndex (uint32_t index)
    {
        TUsbAudioHandle handle = 0;
        EXPECT_EQ (TUSBAUDIO_OpenDeviceByIndex (index, &handle), 0u) << "index " << index;
        return handle;
    }
}

class DriverApi : public SimulatorTest {};

TEST_F (DriverApi, CountIsZeroBeforeAnyEnumerationInAFreshProcess)
{
    GTEST_FLAG_SET (death_test_style, "threadsafe");   // the child starts afresh, with no snapshot

    // The child's exit status is the count, so ExitedWithCode(0) passes only when nothing in the
    // child has enumerated yet.
    EXPECT_EXIT (
    {
        auto count = TUSBAUDIO_GetDeviceCount();
        fs::remove_all (folder);    // the child never reaches TearDown
        std::exit (static_cast<int> (count));
    },
    ::testing::ExitedWithCode (0), "");
}

TEST_F (DriverApi, EnumerationTakesASnapshotThatLaterPlugsAndUnplugsDoNotChange)
{
    // The fixture starts with one interface. A plug leaves the old snapshot's count at 1, and the
    // next enumeration sees 2.
    EXPECT_EQ (enumerateAndCount(), 1u);
    ASSERT_EQ (tool ({ "plug" }), 0);
    EXPECT_EQ (TUSBAUDIO_GetDeviceCount(), 1u);
    EXPECT_EQ (enumerateAndCount(), 2u);

    // Two unplugs remove both interfaces. The count stays 2 until the next enumeration, which
    // finds 0.
    ASSERT_EQ (tool ({ "unplug" }), 0);
    ASSERT_EQ (tool ({ "unplug" }), 0);
    EXPECT_EQ (TUSBAUDIO_GetDeviceCount(), 2u);
    EXPECT_EQ (enumerateAndCount(), 0u);
}

TEST_F (DriverApi, HandlesAreDistinctNonZeroAndWorkUntilClosed)
{
    enumerateAndCount();
    // Opening the same index twice must give two separate handles.
    auto first = openIndex (0);
    auto second = openIndex (0);

    EXPECT_NE (first, 0u);
    EXPECT_NE (second, 0u);
    EXPECT_NE (first, second);

    EXPECT_EQ (TUSBAUDIO_CloseDevice (first), 0u);

    // A closed handle fails with statusInvalidHandle and leaves the out-value at its preset.
    uint32_t mode = untouched;
    EXPECT_EQ (TUSBAUDIO_GetDeviceUsbMode (first, &mode), statusInvalidHandle);
    EXPECT_EQ (mode, untouched);
    EXPECT_NE (TUSBAUDIO_CloseDevice (first), 0u) << "a second close of the same handle";
    EXPECT_NE (TUSBAUDIO_CloseDevice (0), 0u);

    // Closing one handle does not touch the other, and the default interface reports USB mode 0.
    EXPECT_EQ (TUSBAUDIO_GetDeviceUsbMode (second, &mode), 0u);
    EXPECT_EQ (mode, 0u);
    EXPECT_EQ (TUSBAUDIO_CloseDevice (second), 0u);
}

TEST_F (DriverApi, OpeningAnIndexOutsideTheSnapshotFailsAndLeavesTheHandle)
{
    enumerateAndCount();
    TUsbAudioHandle handle = untouched;

    // The snapshot holds one entry, so index 1 and the largest uint32_t are both past its end.
    EXPECT_EQ (TUSBAUDIO_OpenDeviceByIndex (1, &handle), statusNoSuchDevice);
    EXPECT_EQ (TUSBAUDIO_OpenDeviceByIndex (0xffffffffu, &handle), statusNoSuchDevice);
    EXPECT_EQ (handle, untouched);
}

TEST_F (DriverApi, AHandleFollowsItsInterfaceAcrossIndexShiftsAndDiesWhenItIsUnplugged)
{
    // Plugs a second interface with product 17, firmware 0x2b0 and USB mode 1, which the next
    // enumeration places at index 1.
    ASSERT_EQ (tool ({ "plug", "--product-id", "17", "--firmware", "2b0", "--usb-mode", "1" }), 0);
    ASSERT_EQ (enumerateAndCount(), 2u);
    auto handle = openIndex (1);

    ASSERT_EQ (tool ({ "unplug", "0" }), 0);     // the interface behind the handle moves to index 0

    TUsbAudioDeviceProperties properties {};
    uint32_t mode = untouched;
    // These values are the plugged interface's own, so the handle now reads the entry that sits at
    // index 0 in the live state.
    ASSERT_EQ (TUSBAUDIO_GetDeviceProperties (handle, &properties), 0u);
    EXPECT_EQ (properties.productId, 17u);
    EXPECT_EQ (properties.firmwareVersion, 0x2b0u);
    EXPECT_EQ (TUSBAUDIO_GetDeviceUsbMode (handle, &mode), 0u);
    EXPECT_EQ (mode, 1u);

    // The snapshot still has two entries, but the first one's interface is gone.
    TUsbAudioHandle another = untouched;
    EXPECT_EQ (TUSBAUDIO_OpenDeviceByIndex (0, &another), statusNoSuchDevice);

    // Removes the only interface left, the one behind the handle.
    ASSERT_EQ (tool ({ "unplug" }), 0);
    uint32_t rate = untouched;
    // The handle is still known, so the status is statusNoSuchDevice rather than
    // statusInvalidHandle, and the rate keeps its preset.
    EXPECT_EQ (TUSBAUDIO_GetDeviceUsbMode (handle, &mode), statusNoSuchDevice);
    EXPECT_EQ (TUSBAUDIO_GetCurrentSampleRate (handle, &rate), statusNoSuchDevice);
    EXPECT_EQ (rate, untouched);
    EXPECT_EQ (TUSBAUDIO_CloseDevice (handle), 0u) << "closing still releases the handle";
}

TEST_F (DriverApi, RecordsCarryTheStateAndZeroEveryOtherWord)
{
    ASSERT_EQ (tool ({ "set", "driver-version", "6.3" }), 0);
    enumerateAndCount();
    auto handle = openIndex (0);

    TUsbAudioDeviceProperties properties;
    // Filling the record with 0xaa means the reserved words read 0 only if the call writes them.
    std::memset (&properties, 0xaa, sizeof (properties));
    ASSERT_EQ (TUSBAUDIO_GetDeviceProperties (handle, &properties), 0u);
    // Product 16 and firmware 0x1a2 are the fixture's default interface.
    EXPECT_EQ (properties.productId, 16u);
    EXPECT_EQ (properties.firmwareVersion, 0x1a2u);
    EXPECT_EQ (properties.reserved0, 0u);
    EXPECT_EQ (properties.reserved[256], 0u);

    TUsbAudioDriverInfo info;
    std::memset (&info, 0xaa, sizeof (info));
    ASSERT_EQ (TUSBAUDIO_GetDriverInfo (&info), 0u);
    // The tool's "6.3" is split at the dot into major 6 and minor 3.
    EXPECT_EQ (info.versionMajor, 6u);
    EXPECT_EQ (info.versionMinor, 3u);
    EXPECT_EQ (info.reserved0 | info.reserved1 | info.reserved4 | info.reserved5, 0u);
    TUSBAUDIO_CloseDevice (handle);
}

TEST_F (DriverApi, DriverWideSettingsTakeOnlyTheirValidValuesAndARefusalKeepsTheValue)
{
    struct Setting
    {
        const char* name;
        TUsbAudioStatus (*set) (uint32_t);
        TUsbAudioStatus (*get) (uint32_t*);
        // Member pointer into SimState, read through state() to show that an accepted value was
        // written to the state file.
        uint32_t SimState::* stored;
        std::vector<uint32_t> accepted, refused;
    };

    // Streaming mode takes the powers of two from 1 to 32 and refuses 0, other numbers and
    // anything above 32. The ASIO buffer size takes any value from 16 to 8192, so 100 is accepted
    // although it is not a power of two.
    for (auto& s : { Setting { "streaming mode", TUSBAUDIO_SetUsbStreamingMode, TUSBAUDIO_GetUsbStreamingMode,
                               &SimState::streamingMode, { 1, 2, 4, 8, 16, 32 }, { 0, 3, 5, 33, 64, 0xffffffffu } },
                     Setting { "ASIO buffer size", TUSBAUDIO_SetASIOBufferSize, TUSBAUDIO_GetASIOBufferSize,
                               &SimState::asioBufferSize, { 16, 8192, 100 }, { 0, 15, 8193, 0xffffffffu } } })
    {
        SCOPED_TRACE (s.name);

        for (auto value : s.accepted)
        {
            ASSERT_EQ (s.set (value), 0u) << value;
            uint32_t readBack = untouched;
            EXPECT_EQ (s.get (&readBack), 0u);
            EXPECT_EQ (readBack, value);
            // Each accepted value must read back through the getter and also be stored in the
            // state file.
            EXPECT_EQ (state().*s.stored, value) << "the setting lives in the state file";
        }

        // Every refused value must fail with statusInvalidParameter.
        for (auto value : s.refused)
            EXPECT_EQ (s.set (value), statusInvalidParameter) << value;

        // After the refusals, the stored value is still the last accepted one: 32 for streaming
        // mode and 100 for the buffer size.
        EXPECT_EQ (state().*s.stored, s.accepted.back());
    }
}

TEST_F (DriverApi, SampleRateComesThroughAHandleAndTheMinimumFromTheTable)
{
    ASSERT_EQ (tool ({ "set", "sample-rate", "96000" }), 0);
    enumerateAndCount();
    auto handle = openIndex (0);

    uint32_t rate = 0, minimum = 0;
    ASSERT_EQ (TUSBAUDIO_GetCurrentSampleRate (handle, &rate), 0u);
    EXPECT_EQ (rate, 96000u);
    // The minimum buffer size is looked up by rate: 96000 gives 128.
    ASSERT_EQ (TUSBAUDIO_GetMinimumASIOBufferSize (rate, &minimum), 0u);
    EXPECT_EQ (minimum, 128u);
    // Offsetting an open handle by 1000 gives a value that no open returned.
    EXPECT_EQ (TUSBAUDIO_GetCurrentSampleRate (handle + 1000, &rate), statusInvalidHandle);

    // The tool sets the table entry it names "max" to 4096, and a query at 192000 then returns
    // that entry.
    ASSERT_EQ (tool ({ "set", "minimum-asio-buffer-size", "max", "4096" }), 0);
    ASSERT_EQ (TUSBAUDIO_GetMinimumASIOBufferSize (192000, &minimum), 0u);
    EXPECT_EQ (minimum, 4096u);
    TUSBAUDIO_CloseDevice (handle);
}

TEST_F (DriverApi, NullOutPointersFailInsteadOfCrashing)
{
    enumerateAndCount();
    auto handle = openIndex (0);

    EXPECT_EQ (TUSBAUDIO_OpenDeviceByIndex (0, nullptr), statusInvalidParameter);
    EXPECT_EQ (TUSBAUDIO_GetDeviceUsbMode (handle, nullptr), statusInvalidParameter);
    EXPECT_EQ (TUSBAUDIO_GetDeviceProperties (handle, nullptr), statusInvalidParameter);
    EXPECT_EQ (TUSBAUDIO_GetDriverInfo (nullptr), statusInvalidParameter);
    EXPECT_EQ (TUSBAUDIO_GetUsbStreamingMode (nullptr), statusInvalidParameter);
    EXPECT_EQ (TUSBAUDIO_GetASIOBufferSize (nullptr), statusInvalidParameter);
    EXPECT_EQ (TUSBAUDIO_GetCurrentSampleRate (handle, nullptr), statusInvalidParameter);
    EXPECT_EQ (TUSBAUDIO_GetMinimumASIOBufferSize (48000, nullptr), statusInvalidParameter);
    // Registering without a window fails.
    EXPECT_EQ (TUSBAUDIO_RegisterPnpNotification (nullptr, nullptr, nullptr, 1024, 0), statusInvalidParameter);
    TUSBAUDIO_CloseDevice (handle);
}

//==============================================================================
struct InjectedCase
{
    // Passed to the tool's fail and heal commands; without its first ten characters it also names
    // the test case.
    const char* function;
    // Calls the function with its out-value preset; returns its status and whether
    // every out-value and every side effect stayed as it was.
    std::function<std::pair<uint32_t, bool> (TUsbAudioHandle openHandle)> call;
};

namespace
{
    /** A function whose out-value (after the open handle, if it takes one) must keep every byte it was preset with. */
    template <typename Out, typename Function>
    InjectedCase keepsItsOutValue (const char* function, Function f)
    {
        // The lambda copies f, so the case outlives the helper call.
        return { function, [f] (TUsbAudioHandle h)
        {
            // Two copies get the same fill, and afterwards they are compared byte for byte to tell
            // whether the call wrote anything.
            Out value, preset;
            std::memset (&value, 0xef, sizeof (value));
            std::memset (&preset, 0xef, sizeof (preset));
            uint32_t status;

            // If f takes only the out pointer it is called that way; otherwise the open handle
            // goes first.
            if constexpr (std::is_invocable_v<Function, Out*>)
                status = f (&value);
            else
                status = f (h, &value);

            return std::make_pair (status, std::memcmp (&value, &preset, sizeof (value)) == 0);
        } };
    }

    /** A setter whose setting must keep its default. */
    InjectedCase keepsTheSetting (const char* function, TUsbAudioStatus (*set) (uint32_t),
                                  TUsbAudioStatus (*get) (uint32_t*), uint32_t value, uint32_t defaultValue)
    {
        // Reads the setting back after the set and reports no effect when it still equals
        // defaultValue, so a refused set must not persist. The getter's status is not checked.
        return { function, [=] (TUsbAudioHandle)
        {
            auto status = set (value);
            uint32_t stored = 0;
            get (&stored);
            return std::make_pair (status, stored == defaultValue);
        } };
    }
}

class InjectedFailure : public SimulatorTest, public ::testing::WithParamInterface<InjectedCase> {};

// Each case is run once with the injected status, where it must return that status with no effect,
// and once healed, where it must return 0.
TEST_P (InjectedFailure, ReturnsTheGivenStatusWithoutEffectUntilHealed)
{
    auto& c = GetParam();
    enumerateAndCount();
    auto handle = openIndex (0);

    // The tool makes the named function return 0x80000007 until healed.
    ASSERT_EQ (tool ({ "fail", c.function, "0x80000007" }), 0);
    auto [status, noEffect] = c.call (handle);
    EXPECT_EQ (status, 0x80000007u);
    EXPECT_TRUE (noEffect);

    ASSERT_EQ (tool ({ "heal", c.function }), 0);
    // A healed call must succeed; whether it had an effect is not checked.
    EXPECT_EQ (c.call (handle).first, 0u) << "healed";
    TUSBAUDIO_CloseDevice (handle);
    // Drops any registration the healed RegisterPnpNotification case left behind.
    TUSBAUDIO_UnregisterPnpNotification();
}

// One case per status-returning function; the last argument names each case by the function name
// without its ten-character TUSBAUDIO_ prefix.
INSTANTIATE_TEST_SUITE_P (EveryStatusFunction, InjectedFailure, ::testing::Values (
    InjectedCase { "TUSBAUDIO_EnumerateDevices", [] (TUsbAudioHandle)
    {
        // The snapshot taken before stays, although another interface is plugged now.
        runQuietly ({ "plug" });
        auto status = TUSBAUDIO_EnumerateDevices();
        auto count = TUSBAUDIO_GetDeviceCount();
        // A failed enumeration must leave the earlier one-entry snapshot; after a success the
        // count is not checked.
        bool unchanged = status != 0 ? count == 1 : true;
        // Returns the state to its single interface, so the healed run starts as the first one
        // did.
        runQuietly ({ "unplug" });
        return std::make_pair (status, unchanged);
    } },
    keepsItsOutValue<TUsbAudioHandle> ("TUSBAUDIO_OpenDeviceByIndex", [] (TUsbAudioHandle* h)
    {
        auto status = TUSBAUDIO_OpenDeviceByIndex (0, h);
        // Closes a handle from a successful open, so the healed run does not leave one open.
        if (status == 0) TUSBAUDIO_CloseDevice (*h);
        return status;
    }),
    InjectedCase { "TUSBAUDIO_CloseDevice", [] (TUsbAudioHandle h)
    {
        auto status = TUSBAUDIO_CloseDevice (h);
        uint32_t mode;
        // A failed close must leave the handle working, which a successful mode query shows.
        bool stillOpen = TUSBAUDIO_GetDeviceUsbMode (h, &mode) == 0;
        return std::make_pair (status, stillOpen);
    } },
    keepsItsOutValue<uint32_t> ("TUSBAUDIO_GetDeviceUsbMode", TUSBAUDIO_GetDeviceUsbMode),
    keepsItsOutValue<TUsbAudioDeviceProperties> ("TUSBAUDIO_GetDeviceProperties", TUSBAUDIO_GetDeviceProperties),
    keepsItsOutValue<TUsbAudioDriverInfo> ("TUSBAUDIO_GetDriverInfo", TUSBAUDIO_GetDriverInfo),
    InjectedCase { "TUSBAUDIO_RegisterPnpNotification", [] (TUsbAudioHandle)
    {
        auto status = TUSBAUDIO_RegisterPnpNotification (nullptr, nullptr, fakeWindow, 1024, 0);
        bool registered = TUSBAUDIO_UnregisterPnpNotification() == 0;
        // A failed registration must leave nothing to unregister, so a successful unregister means
        // the call had an effect.
        return std::make_pair (status, ! registered);
    } },
    InjectedCase { "TUSBAUDIO_UnregisterPnpNotification", [] (TUsbAudioHandle)
    {
        TUSBAUDIO_RegisterPnpNotification (nullptr, nullptr, fakeWindow, 1024, 0);
        auto status = TUSBAUDIO_UnregisterPnpNotification();
        // Only the status is judged here; the registration left behind is dropped by the test
        // body.
        return std::make_pair (status, true);
    } },
    keepsItsOutValue<uint32_t> ("TUSBAUDIO_GetUsbStreamingMode", TUSBAUDIO_GetUsbStreamingMode),
    keepsTheSetting ("TUSBAUDIO_SetUsbStreamingMode", TUSBAUDIO_SetUsbStreamingMode, TUSBAUDIO_GetUsbStreamingMode, 8, 4),
    keepsItsOutValue<uint32_t> ("TUSBAUDIO_GetASIOBufferSize", TUSBAUDIO_GetASIOBufferSize),
    keepsTheSetting ("TUSBAUDIO_SetASIOBufferSize", TUSBAUDIO_SetASIOBufferSize, TUSBAUDIO_GetASIOBufferSize, 512, 256),
    keepsItsOutValue<uint32_t> ("TUSBAUDIO_GetCurrentSampleRate", TUSBAUDIO_GetCurrentSampleRate),
    keepsItsOutValue<uint32_t> ("TUSBAUDIO_GetMinimumASIOBufferSize",
                                [] (uint32_t* minimum) { return TUSBAUDIO_GetMinimumASIOBufferSize (48000, minimum); })),
    [] (const ::testing::TestParamInfo<InjectedCase>& info) { return std::string (info.param.function).substr (10); });

TEST_F (DriverApi, AnInjectedDeviceCountIsReportedWhateverTheSnapshot)
{
    EXPECT_EQ (enumerateAndCount(), 1u);

    // Without a status argument the injected count is 0, whatever the snapshot holds.
    ASSERT_EQ (tool ({ "fail", "TUSBAUDIO_GetDeviceCount" }), 0);
    EXPECT_EQ (TUSBAUDIO_GetDeviceCount(), 0u);

    // With 3 the count reads 3, even right after a real enumeration.
    ASSERT_EQ (tool ({ "fail", "TUSBAUDIO_GetDeviceCount", "3" }), 0);
    EXPECT_EQ (enumerateAndCount(), 3u);

    TUsbAudioHandle handle = untouched;
    // The real snapshot has one entry, so index 2 is still out of range.
    EXPECT_EQ (TUSBAUDIO_OpenDeviceByIndex (2, &handle), statusNoSuchDevice) << "opens still use the real snapshot";

    // A heal with no function name restores the real count of 1.
    ASSERT_EQ (tool ({ "heal" }), 0);
    EXPECT_EQ (TUSBAUDIO_GetDeviceCount(), 1u);
}

//==============================================================================
TEST_F (DriverApi, AMissingOrCorruptStateFileReadsAsTheDefaultAndACorruptOneIsNeverOverwritten)
{
    // A second interface and version 9.9 make the written state differ from the defaults that the
    // loop expects.
    ASSERT_EQ (tool ({ "plug" }), 0);
    ASSERT_EQ (tool ({ "set", "driver-version", "9.9" }), 0);
    // The start of a valid file followed by a line the reader cannot parse.
    const std::string corrupt = readFile (statePath).substr (0, 40) + "\ninterface banana\n";

    for (bool missing : { true, false })
    {
        SCOPED_TRACE (missing ? "missing" : "corrupt");
        // Each pass starts without the file, and the corrupt pass then writes the corrupt text
        // back.
        fs::remove (statePath);

        if (! missing)
            writeFile (statePath, corrupt);

        TUsbAudioDriverInfo info {};
        uint32_t mode = 0, size = 0, minimum = 0, rate = 0;
        // Either way the single default interface is seen, not the two the file once held.
        EXPECT_EQ (enumerateAndCount(), 1u);
        ASSERT_EQ (TUSBAUDIO_GetDriverInfo (&info), 0u);
        ASSERT_EQ (TUSBAUDIO_GetUsbStreamingMode (&mode), 0u);
        ASSERT_EQ (TUSBAUDIO_GetASIOBufferSize (&size), 0u);
        ASSERT_EQ (TUSBAUDIO_GetMinimumASIOBufferSize (44100, &minimum), 0u);
        auto handle = openIndex (0);
        ASSERT_EQ (TUSBAUDIO_GetCurrentSampleRate (handle, &rate), 0u);
        TUSBAUDIO_CloseDevice (handle);
        // Defaults: driver 5.12, streaming mode 4, buffer size 256, minimum 64 at 44100, and a
        // rate of 48000.
        EXPECT_EQ (std::vector<uint32_t> ({ info.versionMajor, info.versionMinor, mode, size, minimum, rate }),
                   std::vector<uint32_t> ({ 5, 12, 4, 256, 64, 48000 })) << "major, minor, modes, sizes, rate";
    }

    // With the corrupt file still in place, setters refuse with statusStateNotWritable instead of
    // replacing it.
    EXPECT_EQ (TUSBAUDIO_SetASIOBufferSize (512), statusStateNotWritable);
    EXPECT_EQ (TUSBAUDIO_SetUsbStreamingMode (8), statusStateNotWritable);
    // The file is left unchanged, byte for byte.
    EXPECT_EQ (readFile (statePath), corrupt);
}

TEST_F (DriverApi, EveryCallReadsTheStateFileNamedAtThatMoment)
{
    auto otherState = folder / "other.state";
    // Writes version 1.2 to a second file while the fixture's own state stays at the default.
    ASSERT_EQ (runQuietly ({ "--state", otherState.string(), "set", "driver-version", "1.2" }), 0);

    TUsbAudioDriverInfo info {};
    // The default 5 shows that the call still reads the fixture's state file.
    ASSERT_EQ (TUSBAUDIO_GetDriverInfo (&info), 0u);
    EXPECT_EQ (info.versionMajor, 5u);

    // Switching the variable is enough: the very next call reads the other file.
    setEnvironment ("VESK2_SIM_STATE", otherState.string());
    ASSERT_EQ (TUSBAUDIO_GetDriverInfo (&info), 0u);
    EXPECT_EQ (info.versionMajor, 1u);
    EXPECT_EQ (info.versionMinor, 2u);
}

//==============================================================================
TEST_F (DriverApi, CallLogHasOneLinePerCallWithInArgumentsStatusAndOutValuesOnSuccess)
{
    ASSERT_EQ (tool ({ "set", "sample-rate", "96000" }), 0);
    // Pointers appear in the log as decimal numbers.
    auto windowNumber = std::to_string (reinterpret_cast<uintptr_t> (fakeWindow));
    // Every logged timestamp must fall between this and the reading taken after the calls.
    auto before = microsecondsSinceEpoch();

    TUSBAUDIO_EnumerateDevices();
    TUSBAUDIO_GetDeviceCount();
    auto handle = openIndex (0);
    auto h = std::to_string (handle);
    TUsbAudioDeviceProperties properties;
    TUSBAUDIO_GetDeviceProperties (handle, &properties);
    uint32_t value;
    TUSBAUDIO_GetDeviceUsbMode (handle, &value);
    TUSBAUDIO_GetCurrentSampleRate (handle, &value);
    TUSBAUDIO_CloseDevice (handle);
    // Index 7 lies outside the snapshot, so this line logs a failure with no out-value.
    TUSBAUDIO_OpenDeviceByIndex (7, &handle);
    TUSBAUDIO_GetMinimumASIOBufferSize (96000, &value);
    TUsbAudioDriverInfo info;
    TUSBAUDIO_GetDriverInfo (&info);
    // Mode 3 is refused, so its line has the status and no value, and the next set succeeds.
    TUSBAUDIO_SetUsbStreamingMode (3);
    TUSBAUDIO_SetUsbStreamingMode (16);
    TUSBAUDIO_GetUsbStreamingMode (&value);
    TUSBAUDIO_SetASIOBufferSize (1024);
    TUSBAUDIO_GetASIOBufferSize (&value);
    TUSBAUDIO_RegisterPnpNotification (nullptr, nullptr, fakeWindow, 1024, 0);
    TUSBAUDIO_UnregisterPnpNotification();
    // A second unregister finds nothing registered and logs statusNotRegistered.
    TUSBAUDIO_UnregisterPnpNotification();

    auto after = microsecondsSinceEpoch();
    std::vector<std::string> expected {
        "TUSBAUDIO_EnumerateDevices -> 0",
        "TUSBAUDIO_GetDeviceCount -> 1",
        "TUSBAUDIO_OpenDeviceByIndex 0 -> 0 handle=" + h,
        "TUSBAUDIO_GetDeviceProperties " + h + " -> 0 productId=16 firmware=1a2",
        "TUSBAUDIO_GetDeviceUsbMode " + h + " -> 0 mode=0",
        "TUSBAUDIO_GetCurrentSampleRate " + h + " -> 0 rate=96000",
        "TUSBAUDIO_CloseDevice " + h + " -> 0",
        "TUSBAUDIO_OpenDeviceByIndex 7 -> " + std::to_string (statusNoSuchDevice),
        "TUSBAUDIO_GetMinimumASIOBufferSize 96000 -> 0 minimum=128",
        "TUSBAUDIO_GetDriverInfo -> 0 major=5 minor=12",
        "TUSBAUDIO_SetUsbStreamingMode 3 -> " + std::to_string (statusInvalidParameter),
        "TUSBAUDIO_SetUsbStreamingMode 16 -> 0",
        "TUSBAUDIO_GetUsbStreamingMode -> 0 mode=16",
        "TUSBAUDIO_SetASIOBufferSize 1024 -> 0",
        "TUSBAUDIO_GetASIOBufferSize -> 0 size=1024",
        "TUSBAUDIO_RegisterPnpNotification 0 0 " + windowNumber + " 1024 0 -> 0",
        "TUSBAUDIO_UnregisterPnpNotification -> 0",
        "TUSBAUDIO_UnregisterPnpNotification -> " + std::to_string (statusNotRegistered)
    };

    // loggedCalls gives the lines without their timestamp, which logLines below still carries.
    EXPECT_EQ (loggedCalls(), expected);

    uint64_t previous = before;

    for (auto& line : logLines())
    {
        // Each raw line starts with a sixteen-digit microsecond count and a space.
        ASSERT_TRUE (std::regex_search (line, std::regex ("^[0-9]{16} "))) << line;
        auto micros = std::stoull (line.substr (0, line.find (' ')));
        // Timestamps never decrease, and they stay within the window measured around the calls.
        EXPECT_GE (micros, previous);
        EXPECT_LE (micros, after);
        previous = micros;
    }
}

TEST_F (DriverApi, WithoutALogVariableNothingIsLogged)
{
    // An empty variable disables logging, so no log file is created.
    setEnvironment ("VESK2_SIM_LOG", "");
    EXPECT_EQ (TUSBAUDIO_EnumerateDevices(), 0u);
    EXPECT_FALSE (fs::exists (logPath));
}
