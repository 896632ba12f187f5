/*
 * Checks how DeviceList scans the simulated driver. Each test writes a state file through its
 * SimulatedDriver and builds a list, which scans on construction. It then checks the records, and
 * the driver calls read back from the log. Only interfaces in USB mode 0 become records, chained
 * newest index first through previous and next. Other tests cover call counts, a huge reported
 * device count, a failed open, a failed enumeration on rescan, and how listeners map to the
 * driver's PnP registration.
 */
#include "device/DeviceList.h"

#include "device/Win32NotificationWindow.h"

#include "DeviceTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <new>

using namespace devicetest;

namespace
{
    // Unlike SimulatedDriver::interfaceLine, this takes the product id, which several tests vary.
    juce::String interfaceLine (int serial, int productId, int usbMode, const char* firmware = "1a2")
    {
        return "interface " + juce::String (serial) + " product-id=" + juce::String (productId)
             + " firmware=" + firmware + " usb-mode=" + juce::String (usbMode) + "\n";
    }

    // Walks the records through getDevice, so the result follows the list's own order.
    std::vector<uint32_t> indexesInChainOrder (const DeviceList& list)
    {
        std::vector<uint32_t> indexes;

        for (int i = 0; i < list.getNumDevices(); ++i)
            indexes.push_back (list.getDevice (i)->index);

        return indexes;
    }

    // Compares raw bytes, padding included, so any word left unset over a junk-filled buffer shows
    // up.
    bool allBytesZero (const TUsbAudioDeviceProperties& properties)
    {
        auto* bytes = reinterpret_cast<const unsigned char*> (&properties);
        return std::all_of (bytes, bytes + sizeof (properties), [] (unsigned char b) { return b == 0; });
    }

    class DeviceListTest : public ::testing::Test
    {
    protected:
        // Made fresh for each test, it points the library at a new state file and log through the
        // environment and removes them afterwards.
        SimulatedDriver driver;
    };
}

TEST_F (DeviceListTest, NoInterfaceLeavesTheListEmpty)
{
    // An empty string leaves only the header and serial counter, so there is no interface at all,
    // unlike the simulator's default of one.
    driver.setState ({});
    DeviceList list;

    EXPECT_EQ (list.scan(), nullptr);
    EXPECT_EQ (list.getNumDevices(), 0);
    EXPECT_EQ (list.getDevice (0), nullptr);
}

TEST_F (DeviceListTest, AcceptedDevicesAreChainedNewestFirst)
{
    driver.setState (interfaceLine (1, 16, 0) + interfaceLine (2, 17, 0));
    DeviceList list;

    ASSERT_EQ (list.getNumDevices(), 2);
    auto* first = list.getDevice (0);
    auto* second = list.getDevice (1);
    ASSERT_NE (first, nullptr);
    ASSERT_NE (second, nullptr);

    // Index 1, the last interface enumerated, becomes record 0.
    EXPECT_EQ (first->index, 1u);
    EXPECT_EQ (first->productId, 17u);
    EXPECT_EQ (second->index, 0u);
    EXPECT_EQ (second->productId, 16u);
    EXPECT_EQ (list.getDevice (2), nullptr);
    EXPECT_EQ (list.getDevice (-1), nullptr);

    EXPECT_EQ (first->previous, nullptr);
    EXPECT_EQ (first->next, second);
    EXPECT_EQ (second->previous, first);
    EXPECT_EQ (second->next, nullptr);

    // A second scan replaces the records rather than appending, so the count stays 2.
    auto* rescanned = list.scan();
    EXPECT_EQ (rescanned, list.getDevice (0)) << "scan returns the first record";
    EXPECT_EQ (list.getNumDevices(), 2) << "a rescan starts afresh";
}

TEST_F (DeviceListTest, OnlyDevicesInUsbModeZeroAreListed)
{
    // mode0 and mode1 are the USB modes of indexes 0 and 1, and indexes lists the accepted ones in
    // chain order; with both in mode 0 that is 1 then 0.
    struct Case { int mode0, mode1; std::vector<uint32_t> indexes; };
    const Case cases[] = {
        { 1, 0, { 1 } },
        { 0, 1, { 0 } },
        { 0, 0, { 1, 0 } },
        { 1, 2, {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE ("modes " + juce::String (c.mode0) + ", " + juce::String (c.mode1));
        driver.setState (interfaceLine (1, 16, c.mode0) + interfaceLine (2, 16, c.mode1));
        // A new list for each case, since its constructor scans the state just written.
        DeviceList list;

        EXPECT_EQ (list.getNumDevices(), static_cast<int> (c.indexes.size()));
        EXPECT_EQ (indexesInChainOrder (list), c.indexes);
    }
}

TEST_F (DeviceListTest, AnAbsurdDeviceCountStillEndsTheScanWithTheRealInterfaces)
{
    // 4294967295 is the largest 32-bit count. The scan must still end, accepting only the one real
    // interface.
    driver.setState (interfaceLine (1, 16, 0) + "fail TUSBAUDIO_GetDeviceCount 4294967295\n");
    DeviceList list;

    EXPECT_EQ (list.getNumDevices(), 1);
    // One open per index scanned, and one more for the accepted record's properties.
    EXPECT_EQ (static_cast<int> (driver.callsNamed ("TUSBAUDIO_OpenDeviceByIndex").size()), 256 + 1);
}

TEST_F (DeviceListTest, RecordsNameTheirInterfaceByProductIdAndKeepItsProperties)
{
    struct Case { int productId; const char* name; };
    // Product id 16 alone gets its own name; 17 and 0 both fall back to Vesk USB.
    const Case cases[] = { { 16, "Vesk 2" }, { 17, "Vesk USB" }, { 0, "Vesk USB" } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.productId);
        driver.setState (interfaceLine (1, c.productId, 0, "2b7"));
        DeviceList list;
        auto* record = list.getDevice (0);
        ASSERT_NE (record, nullptr);

        EXPECT_EQ (record->getName(), c.name);
        EXPECT_EQ (record->productId, static_cast<uint32_t> (c.productId));
        EXPECT_EQ (record->properties.productId, static_cast<uint32_t> (c.productId));
        EXPECT_EQ (record->properties.firmwareVersion, 0x2b7u);
        // A handle of 0 after construction shows that the record leaves no device open.
        EXPECT_EQ (record->handle, 0u);
    }
}

TEST_F (DeviceListTest, ARecordWhoseDeviceFailsToOpenIsAllZeroAndNamedVeskUsb)
{
    // Opening the only index fails with status 1, so the record cannot read any properties.
    driver.setState (interfaceLine (1, 16, 0) + "fail TUSBAUDIO_OpenDeviceByIndex 1\n");

    // Made over memory full of junk, so that a word left unwritten shows.
    alignas (vhw) unsigned char storage[sizeof (vhw)];
    std::memset (storage, 0xab, sizeof (storage));
    // Placement new over the filled buffer builds the record for index 0 directly, not through a
    // list.
    auto* record = new (storage) vhw (0);

    EXPECT_EQ (record->productId, 0u);
    EXPECT_EQ (record->getName(), "Vesk USB");
    EXPECT_EQ (record->index, 0u);
    EXPECT_TRUE (allBytesZero (record->properties)) << "no word of the record may be left as it was";

    // Placement new needs an explicit destructor call; the storage itself lives on the stack.
    record->~vhw();
}

TEST_F (DeviceListTest, EveryAcceptedDeviceIsOpenedTwiceAndEveryOpenIsClosed)
{
    // Index 1 is in another USB mode: opened once, to find that out.
    driver.setState (interfaceLine (1, 16, 0) + interfaceLine (2, 16, 1) + interfaceLine (3, 17, 0));
    // Clearing the log first makes the counts below cover only the list's scan.
    driver.clearLog();
    DeviceList list;

    EXPECT_EQ (list.getNumDevices(), 2);
    // One open per index during the scan (3), plus one for each of the two accepted records, gives
    // 5. Each open is matched by a close that returns status 0.
    EXPECT_EQ (static_cast<int> (driver.callsNamed ("TUSBAUDIO_OpenDeviceByIndex").size()), 5);
    EXPECT_EQ (static_cast<int> (driver.callsNamed ("TUSBAUDIO_CloseDevice").size()), 5);
    // USB mode is read once per index, but properties only for the two accepted records.
    EXPECT_EQ (static_cast<int> (driver.callsNamed ("TUSBAUDIO_GetDeviceUsbMode").size()), 3);
    EXPECT_EQ (static_cast<int> (driver.callsNamed ("TUSBAUDIO_GetDeviceProperties").size()), 2);

    for (const auto& close : driver.callsNamed ("TUSBAUDIO_CloseDevice"))
        EXPECT_EQ (close.status, "0") << close.inputs.joinIntoString (" ");
}

TEST_F (DeviceListTest, AFailedEnumerationAfterAGoodScanEmptiesTheList)
{
    driver.setState (interfaceLine (1, 16, 0) + interfaceLine (2, 16, 0));
    DeviceList list;
    ASSERT_EQ (list.getNumDevices(), 2);

    // The library rereads the state on every call, so replacing the file changes what the existing
    // list's next scan sees.
    driver.setState (interfaceLine (1, 16, 0) + interfaceLine (2, 16, 0) + "fail TUSBAUDIO_EnumerateDevices 1\n");

    // A failed enumeration discards the records from the earlier good scan rather than keeping
    // them.
    EXPECT_EQ (list.scan(), nullptr);
    EXPECT_EQ (list.getNumDevices(), 0);
    EXPECT_EQ (list.getDevice (0), nullptr);
}

TEST_F (DeviceListTest, AListenerAddedTwiceIsRegisteredOnceWithOneNotifier)
{
    driver.setState (interfaceLine (1, 16, 0));
    driver.clearLog();
    // Declared before the block, so the list is destroyed before the listener.
    RecordingMessageListener listener;

    {
        DeviceList list;
        EXPECT_TRUE (driver.callsNamed ("TUSBAUDIO_RegisterPnpNotification").empty()) << "no notifier before a listener";

        list.addListener (&listener);
        // Adding the same listener again must not register a second notification.
        list.addListener (&listener);
        EXPECT_EQ (static_cast<int> (driver.callsNamed ("TUSBAUDIO_RegisterPnpNotification").size()), 1);

        // Each notice reaches the listener whole before the next: a second copy of the
        // arrival would come before the removal.
        PostMessageA (Win32NotificationWindow::getWindowHandle(), 1024, 1, 0);
        // The two messages differ only in their first parameter, 1 then 2, which the listener is
        // expected to receive as an arrival, then a removal.
        PostMessageA (Win32NotificationWindow::getWindowHandle(), 1024, 2, 0);
        // Runs the message loop until the last message received is a removal, bounded by
        // dispatchUntil's time limit.
        ASSERT_TRUE (dispatchUntil ([&] { return ! listener.received.empty() && listener.received.back().intParameter1 == DeviceRemovedCode; }));
        ASSERT_EQ (listener.received.size(), 2u);
        EXPECT_EQ (listener.received[0].intParameter1, DeviceArrivedCode);
    }

    EXPECT_EQ (static_cast<int> (driver.callsNamed ("TUSBAUDIO_UnregisterPnpNotification").size()), 1) << "the list's destruction ends the registration";
}
