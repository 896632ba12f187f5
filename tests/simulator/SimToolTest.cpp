/*
 * Drives vesk2-sim's commands through SimulatorTest::tool, which runs the tool in this process on
 * the test's own state file. Each test checks the printed output, the exit code and the state read
 * back through StateStore. Every test starts in a fresh folder with no state file, so its first
 * command works on the default state: one interface with serial 1, product id 16, firmware 1a2 and
 * USB mode 0. The parameterised SimToolRejects suite feeds bad command lines and expects
 * toolBadUsage with the state file's bytes unchanged. The last two tests choose the file through
 * the environment or run the tool as a separate process.
 */
#include "SimTestSupport.h"

using namespace simtest;
using namespace vesk2sim;

// An empty fixture: folders, state file and environment all come from SimulatorTest, and the name
// only sets the test names.
class SimTool : public SimulatorTest {};

TEST_F (SimTool, PlugPrintsTheNewIndexAndUnplugMovesLaterIndexesDown)
{
    std::string output;

    // The default interface already holds index 0, so the first plug prints 1. Options left out
    // take product id 16, firmware 1a2 and USB mode 0, as the state checked below shows.
    ASSERT_EQ (tool ({ "plug", "--product-id", "17" }, &output), toolSuccess);
    EXPECT_EQ (output, "1\n");
    ASSERT_EQ (tool ({ "plug", "--firmware", "0xABC", "--usb-mode", "2" }, &output), toolSuccess);
    EXPECT_EQ (output, "2\n");

    // Removing index 0 moves the interface at index 1 down to 0. That leaves serial 2 (product 17)
    // and serial 3 (firmware abc, USB mode 2).
    ASSERT_EQ (tool ({ "unplug", "0" }, &output), toolSuccess);
    EXPECT_EQ (output, "unplugged interface 0 (serial 1)\n");

    auto s = state();
    ASSERT_EQ (s.interfaces.size(), 2u);
    EXPECT_EQ (s.interfaces[0], (SimInterface { 2, 17, 0x1a2, 0 }));
    EXPECT_EQ (s.interfaces[1], (SimInterface { 3, 16, 0xabc, 2 }));

    ASSERT_EQ (tool ({ "unplug" }, &output), toolSuccess);
    EXPECT_EQ (output, "unplugged interface 1 (serial 3)\n") << "the last one by default";
}

TEST_F (SimTool, SerialsAreNeverReusedNotEvenAfterAReset)
{
    // Unplugging the default serial 1 and plugging again gives serial 2, because the counter only
    // moves forward.
    ASSERT_EQ (tool ({ "unplug" }), toolSuccess);
    ASSERT_EQ (tool ({ "plug" }), toolSuccess);
    EXPECT_EQ (state().interfaces.at (0).serial, 2u);

    ASSERT_EQ (tool ({ "set", "asio-buffer-size", "1000" }), toolSuccess);
    // Reset brings back one default interface and buffer size 256, but that interface takes serial
    // 3 rather than 1.
    ASSERT_EQ (tool ({ "reset" }), toolSuccess);

    auto s = state();
    ASSERT_EQ (s.interfaces.size(), 1u);
    EXPECT_EQ (s.interfaces[0].serial, 3u);
    EXPECT_EQ (s.asioBufferSize, 256u);
    // Patching the serial and the counter to their default values lets the rest of the state be
    // compared whole with makeDefault.
    s.interfaces[0].serial = 1;
    s.nextSerial = 2;
    EXPECT_EQ (s, SimState::makeDefault()) << "apart from the serial, reset gives the default state";
}

TEST_F (SimTool, SetStoresEvenValuesTheDriverWouldRefuse)
{
    ASSERT_EQ (tool ({ "set", "streaming-mode", "3" }), toolSuccess);
    // 4294967295 is the largest 32-bit value, so it is stored, while 4294967296 in the rejected
    // cases is refused.
    ASSERT_EQ (tool ({ "set", "asio-buffer-size", "4294967295" }), toolSuccess);
    ASSERT_EQ (tool ({ "set", "sample-rate", "0" }), toolSuccess);
    ASSERT_EQ (tool ({ "set", "driver-version", "0.0" }), toolSuccess);
    // This setting takes a rate and a buffer size, and minimumBufferSizeFor reads the size back
    // for that rate.
    ASSERT_EQ (tool ({ "set", "minimum-asio-buffer-size", "22050", "8" }), toolSuccess);

    auto s = state();
    EXPECT_EQ (s.streamingMode, 3u);
    EXPECT_EQ (s.asioBufferSize, 4294967295u);
    EXPECT_EQ (s.sampleRate, 0u);
    // The sum is zero only when both major and minor are zero, since both are unsigned.
    EXPECT_EQ (s.driverMajor + s.driverMinor, 0u);
    EXPECT_EQ (s.minimumBufferSizeFor (22050), 8u);
}

TEST_F (SimTool, FailAndHealTrackEachFunctionSeparately)
{
    std::string output;

    // With no status given, fail stores 1; a hexadecimal status such as 0x10 is stored as 16.
    ASSERT_EQ (tool ({ "fail", "TUSBAUDIO_CloseDevice" }), toolSuccess);
    ASSERT_EQ (tool ({ "fail", "TUSBAUDIO_GetDriverInfo", "0x10" }), toolSuccess);
    // For TUSBAUDIO_GetDeviceCount the value is a device count rather than a status, and it
    // defaults to 0, as the output says.
    ASSERT_EQ (tool ({ "fail", "TUSBAUDIO_GetDeviceCount" }, &output), toolSuccess);
    EXPECT_EQ (output, "TUSBAUDIO_GetDeviceCount now reports 0 devices\n");

    std::map<std::string, uint32_t> expected { { "TUSBAUDIO_CloseDevice", 1 },
                                               { "TUSBAUDIO_GetDriverInfo", 16 },
                                               { "TUSBAUDIO_GetDeviceCount", 0 } };
    EXPECT_EQ (state().failures, expected);

    ASSERT_EQ (tool ({ "heal", "TUSBAUDIO_CloseDevice" }), toolSuccess);
    expected.erase ("TUSBAUDIO_CloseDevice");
    EXPECT_EQ (state().failures, expected);

    // With no function named, heal clears every failure still injected and prints how many. Here
    // that is the two left after CloseDevice was healed.
    ASSERT_EQ (tool ({ "heal" }, &output), toolSuccess);
    EXPECT_EQ (output, "healed 2 injected failures\n");
    EXPECT_TRUE (state().failures.empty());
}

// One rejected command line, the text its error must contain, and the command run before it.
struct BadCommandLine
{
    std::vector<std::string> arguments;
    // Matched as a substring of the error stream, not as the whole message.
    const char* errorMentions;
    std::vector<std::string> before { "plug" };     // run first, leaving the state to keep
};

class SimToolRejects : public SimulatorTest, public ::testing::WithParamInterface<BadCommandLine> {};

TEST_P (SimToolRejects, WithExitCode1AndLeavesTheStateAlone)
{
    // The setup command writes the state file, whose bytes are then compared after the bad command
    // to show that nothing was saved.
    ASSERT_EQ (tool (GetParam().before), toolSuccess);
    auto before = readFile (statePath);
    std::string output, errors;

    // Errors go only to the error stream; standard output must stay empty.
    EXPECT_EQ (tool (GetParam().arguments, &output, &errors), toolBadUsage);
    EXPECT_EQ (output, "");
    EXPECT_NE (errors.find (GetParam().errorMentions), std::string::npos) << errors;
    EXPECT_EQ (readFile (statePath), before);
}

// Numbers must be plain unsigned decimal within 32 bits, with no sign, space, fraction, hex prefix
// or empty text. --firmware needs hex digits that fit 32 bits, options may not repeat, and
// function names are case-sensitive. A status may not be 0, and a device count must be decimal.
// The unplug-on-empty case runs unplug first, so no interface is left.
INSTANTIATE_TEST_SUITE_P (BadInput, SimToolRejects, ::testing::Values (
    BadCommandLine { {}, "no command" },
    BadCommandLine { { "explode" }, "unknown command \"explode\"" },
    BadCommandLine { { "--verbose", "show" }, "unknown option" },
    BadCommandLine { { "plug", "--product-id" }, "needs a value" },
    BadCommandLine { { "plug", "--product-id", "16x" }, "\"16x\"" },
    BadCommandLine { { "plug", "--product-id", "-1" }, "\"-1\"" },
    BadCommandLine { { "plug", "--product-id", "4294967296" }, "\"4294967296\"" },
    BadCommandLine { { "plug", "--firmware", "0x" }, "hexadecimal" },
    BadCommandLine { { "plug", "--firmware", "123456789" }, "hexadecimal" },
    BadCommandLine { { "plug", "--usb-mode", "1", "--usb-mode", "2" }, "twice" },
    BadCommandLine { { "plug", "--colour", "red" }, "unknown option" },
    BadCommandLine { { "unplug", "2" }, "no interface 2" },
    BadCommandLine { { "unplug", "0", "1" }, "at most one" },
    BadCommandLine { { "unplug", " 1" }, "\" 1\"" },
    BadCommandLine { { "unplug" }, "no interface is plugged in", { "unplug" } },
    BadCommandLine { { "set" }, "needs a setting" },
    BadCommandLine { { "set", "volume", "11" }, "unknown setting" },
    BadCommandLine { { "set", "sample-rate" }, "exactly one value" },
    BadCommandLine { { "set", "sample-rate", "48000.0" }, "\"48000.0\"" },
    BadCommandLine { { "set", "sample-rate", "" }, "\"\"" },
    BadCommandLine { { "set", "asio-buffer-size", "0x100" }, "\"0x100\"" },
    BadCommandLine { { "set", "driver-version", "5" }, "MAJOR.MINOR" },
    BadCommandLine { { "set", "driver-version", "5.4294967296" }, "MAJOR.MINOR" },
    BadCommandLine { { "set", "minimum-asio-buffer-size", "max" }, "RATE" },
    BadCommandLine { { "set", "minimum-asio-buffer-size", "any", "64" }, "\"any\"" },
    BadCommandLine { { "fail" }, "FUNCTION" },
    BadCommandLine { { "fail", "TUSBAUDIO_Explode" }, "not one of the 15" },
    BadCommandLine { { "fail", "tusbaudio_closedevice" }, "not one of the 15" },
    BadCommandLine { { "fail", "TUSBAUDIO_CloseDevice", "0" }, "status 0" },
    BadCommandLine { { "fail", "TUSBAUDIO_CloseDevice", "0x100000000" }, "32-bit" },
    BadCommandLine { { "fail", "TUSBAUDIO_GetDeviceCount", "0x3" }, "32-bit count" },
    BadCommandLine { { "heal", "TUSBAUDIO_Explode" }, "not one of the 15" },
    BadCommandLine { { "show", "all" }, "takes no arguments" },
    BadCommandLine { { "reset", "now" }, "takes no arguments" }
));

TEST_F (SimTool, ACorruptStateFileStopsEveryCommandButResetAndIsLeftAsItWas)
{
    const std::string corrupt = "vesk2-sim-state 1\nstreaming-mode four\n";
    writeFile (statePath, corrupt);

    // Every command that reads the stored state must refuse with toolStateUnreadable. Each must
    // name the file and line, mention reset, and leave the bytes untouched.
    for (auto command : std::vector<std::vector<std::string>> { { "show" }, { "plug" }, { "unplug" },
                                                                 { "set", "sample-rate", "1" },
                                                                 { "fail", "TUSBAUDIO_CloseDevice" }, { "heal" } })
    {
        std::string errors;
        EXPECT_EQ (tool (command, nullptr, &errors), toolStateUnreadable) << command[0];
        EXPECT_NE (errors.find (statePath.string() + ": line 2"), std::string::npos) << errors;
        EXPECT_NE (errors.find ("reset"), std::string::npos) << "the message says how to get out";
        EXPECT_EQ (readFile (statePath), corrupt);
    }

    // Only reset recovers from the corrupt file, and it replaces the file with the default state.
    ASSERT_EQ (tool ({ "reset" }), toolSuccess);
    EXPECT_EQ (state(), SimState::makeDefault());
}

TEST_F (SimTool, ShowDescribesEveryPartOfTheState)
{
    // Firmware without a 0x prefix is still read as hexadecimal.
    ASSERT_EQ (tool ({ "plug", "--product-id", "17", "--firmware", "2b0", "--usb-mode", "1" }), toolSuccess);
    ASSERT_EQ (tool ({ "fail", "TUSBAUDIO_SetASIOBufferSize", "5" }), toolSuccess);
    std::string output;
    ASSERT_EQ (tool ({ "show" }, &output), toolSuccess);

    // Each line is checked as a substring, so the order of sections and any further lines do not
    // matter. Injected failures appear indented, one per function.
    for (auto expected : { "driver version: 5.12\n", "USB streaming mode: 4\n", "ASIO buffer size: 256\n",
                           "sample rate: 48000 Hz\n",
                           "minimum ASIO buffer size: 64 up to 48000 Hz, 128 up to 96000 Hz, 256 above\n",
                           "interfaces: 2\n", "  0: serial 1, product id 16, firmware 1a2, USB mode 0\n",
                           "  1: serial 2, product id 17, firmware 2b0, USB mode 1\n",
                           "  TUSBAUDIO_SetASIOBufferSize returns 5\n" })
        EXPECT_NE (output.find (expected), std::string::npos) << expected << "\nin:\n" << output;
}

TEST_F (SimTool, TheStateOptionWinsOverTheEnvironment)
{
    auto elsewhere = folder / "elsewhere.state";
    // runQuietly adds no --state of its own, so the --state= form alone picks the file. Unplug on
    // a missing file works on the default state and saves the result there.
    ASSERT_EQ (runQuietly ({ "--state=" + elsewhere.string(), "unplug" }), toolSuccess);

    EXPECT_FALSE (fs::exists (statePath));
    ASSERT_TRUE (fs::exists (elsewhere));
    EXPECT_EQ (runQuietly ({ "unplug" }), toolSuccess) << "the environment's file still has its default interface";
}

TEST_F (SimTool, TheExecutableReportsThroughItsExitCode)
{
    auto output = folder / "output.txt";

    // The child process inherits VESK2_SIM_STATE from SetUp, so it works on the same state file as
    // tool does.
    EXPECT_EQ (runToolProcess ("--help", output), toolSuccess);
    // rfind with position 0 matches only at the start, so this checks that the output begins with
    // the usage line.
    EXPECT_EQ (readFile (output).rfind ("usage: vesk2-sim", 0), 0u);

    EXPECT_EQ (runToolProcess ("plug", output), toolSuccess);
    EXPECT_EQ (readFile (output), "1\n");

    // A decimal point makes the rate unparsable, and the separate process reports this through
    // toolBadUsage.
    EXPECT_EQ (runToolProcess ("set sample-rate 44.1", output), toolBadUsage);

    writeFile (statePath, "garbage\n");
    // A file without the state header gets its own message and exit code toolStateUnreadable, not
    // toolBadUsage.
    EXPECT_EQ (runToolProcess ("show", output), toolStateUnreadable);
    EXPECT_NE (readFile (output).find ("not a vesk2-sim state file"), std::string::npos);
}
