// Every driver function failing at start-up, at an arrival and around a control
// action, with the real application, window and panel in this process: the
// program keeps running, shows in each region only what the driver reported,
// and writes to the driver only what the user chose.
//
// What a region shows is read twice: from the components (enabled, text, value,
// the value box's text, the lines as screen readers get them) and from the panel
// as JUCE's software renderer draws it, against fixed values: the layout table's
// rectangles at 500 x 350, colours at named points, and where a line's letters
// fall (read once off the drawn panel; a different text, font or place moves them).

#include "DrawnPanel.h"
#include "ProgramWindow.h"

#include "device/DeviceChangeMessage.h"

using namespace drawn_panel;
using namespace program_window;

namespace
{
constexpr auto enumerate = "TUSBAUDIO_EnumerateDevices";
constexpr auto count = "TUSBAUDIO_GetDeviceCount";
constexpr auto open = "TUSBAUDIO_OpenDeviceByIndex";
constexpr auto close = "TUSBAUDIO_CloseDevice";
constexpr auto usbMode = "TUSBAUDIO_GetDeviceUsbMode";
constexpr auto properties = "TUSBAUDIO_GetDeviceProperties";
constexpr auto driverInfo = "TUSBAUDIO_GetDriverInfo";
constexpr auto registration = "TUSBAUDIO_RegisterPnpNotification";
constexpr auto unregistration = "TUSBAUDIO_UnregisterPnpNotification";
constexpr auto getMode = "TUSBAUDIO_GetUsbStreamingMode";
constexpr auto setMode = "TUSBAUDIO_SetUsbStreamingMode";
constexpr auto getSize = "TUSBAUDIO_GetASIOBufferSize";
constexpr auto setSize = "TUSBAUDIO_SetASIOBufferSize";
constexpr auto rate = "TUSBAUDIO_GetCurrentSampleRate";
constexpr auto minimum = "TUSBAUDIO_GetMinimumASIOBufferSize";

enum class Moment
{
    startUp,            // failing from the first call, one interface connected
    arrival,            // failing from an interface's arrival while none was connected
    arrivalWithOne,     // failing from a second interface's arrival
    action              // failing from before the user picks 8 milliseconds (a rescan coming before
                        // JUCE reports the pick), then sets the slider to 2048
};

// connected: one interface, firmware 1a2, streaming mode 4, ASIO buffer size 256;
// none: "Vesk 2 not connected", both controls disabled and empty;
// chosen: what the user picked, 8 milliseconds and 2048 samples;
// unknown: what the driver did not report is not shown (a control enabled but
// empty, no firmware line).
enum class Shown
{
    connected,
    none,
    chosen,
    unknown
};

struct View
{
    bool driverLine;
    Shown firmware, combo, slider;
};

constexpr View connected { true, Shown::connected, Shown::connected, Shown::connected };
constexpr View none { true, Shown::none, Shown::none, Shown::none };
constexpr View chosen { true, Shown::connected, Shown::chosen, Shown::chosen };

constexpr View withoutDriverLine (View v)        { v.driverLine = false; return v; }
constexpr View withFirmware (View v, Shown s)    { v.firmware = s; return v; }
constexpr View withCombo (View v, Shown s)       { v.combo = s; return v; }
constexpr View withSlider (View v, Shown s)      { v.slider = s; return v; }

struct Row
{
    const char* function;
    Moment moment;
    uint32_t status;        // for GetDeviceCount, the count it reports
    View view;
    bool ends = false;      // the program quits at start-up without a window
};

// The statuses vary, so that no caller passes by testing for one value: 1, a
// driver-style code, the sign bit alone, all bits.
const Row rows[] = {
    { count, Moment::startUp, 0, none },
    { count, Moment::startUp, 3, connected },                // more than there are: the extra indexes do not open
    { count, Moment::startUp, 0xffffffff, connected },       // absurd: the scan still ends
    { open, Moment::startUp, 0xee000001, none },
    { close, Moment::startUp, 0x80000000, connected },
    { usbMode, Moment::startUp, 0xffffffff, none },
    { properties, Moment::startUp, 1, withFirmware (connected, Shown::unknown) },
    { driverInfo, Moment::startUp, 0xee000002, withoutDriverLine (connected) },
    { registration, Moment::startUp, 0x80000000, connected },   // and later changes go unheard
    { unregistration, Moment::startUp, 0xffffffff, connected },
    { getMode, Moment::startUp, 1, withCombo (connected, Shown::unknown) },
    { setMode, Moment::startUp, 0xee000003, connected },
    { getSize, Moment::startUp, 0x80000000, withSlider (connected, Shown::unknown) },
    { setSize, Moment::startUp, 1, connected },
    { rate, Moment::startUp, 0xffffffff, withSlider (connected, Shown::unknown) },
    { minimum, Moment::startUp, 0xee000004, withSlider (connected, Shown::unknown) },

    { enumerate, Moment::arrival, 0xee000001, none },
    { count, Moment::arrival, 0, none },
    { open, Moment::arrival, 1, none },
    { close, Moment::arrival, 0xffffffff, connected },
    { usbMode, Moment::arrival, 0x80000000, none },
    { properties, Moment::arrival, 0xee000005, withFirmware (connected, Shown::unknown) },
    { driverInfo, Moment::arrival, 1, withoutDriverLine (connected) },
    { registration, Moment::arrival, 0xffffffff, connected },
    { unregistration, Moment::arrival, 1, connected },
    { getMode, Moment::arrival, 0x80000000, withCombo (connected, Shown::unknown) },
    { setMode, Moment::arrival, 1, connected },
    { getSize, Moment::arrival, 0xee000006, withSlider (connected, Shown::unknown) },
    { setSize, Moment::arrival, 0xffffffff, connected },
    { rate, Moment::arrival, 1, withSlider (connected, Shown::unknown) },
    { minimum, Moment::arrival, 0x80000000, withSlider (connected, Shown::unknown) },

    // A rescan that finds nothing keeps the controls and the interface shown.
    { enumerate, Moment::arrivalWithOne, 1, connected },
    { count, Moment::arrivalWithOne, 0, connected },
    { open, Moment::arrivalWithOne, 0xee000007, connected },

    { enumerate, Moment::action, 1, chosen },
    { count, Moment::action, 0, chosen },
    { open, Moment::action, 0xffffffff, chosen },             // no minimum: the slider stays where put
    { close, Moment::action, 1, chosen },
    { usbMode, Moment::action, 0x80000000, chosen },
    { properties, Moment::action, 1, withFirmware (chosen, Shown::unknown) },   // from the rescan
    { driverInfo, Moment::action, 0xee000008, withoutDriverLine (chosen) },
    { registration, Moment::action, 1, chosen },
    { unregistration, Moment::action, 0x80000000, chosen },
    { getMode, Moment::action, 1, chosen },                   // the pick went through; the box keeps it
    { setMode, Moment::action, 0xee000009, withCombo (chosen, Shown::connected) },    // refused: back to 4
    { getSize, Moment::action, 0xffffffff, chosen },
    { setSize, Moment::action, 0x80000000, withSlider (chosen, Shown::connected) },   // refused: back to 256
    { rate, Moment::action, 1, chosen },
    { minimum, Moment::action, 0xee00000a, chosen },

    // Last: the quit it asks for stops this process's message loop for good, so
    // when the rows share one process (not under CTest) none may come after it.
    { enumerate, Moment::startUp, 1, none, true },
};

void PrintTo (const Row& row, std::ostream* out)
{
    *out << row.function << " failing with " << row.status;
}

std::string nameOf (const testing::TestParamInfo<Row>& info)
{
    static const char* const moments[] = { "StartUp", "Arrival", "ArrivalWithOne", "Action" };
    const auto& row = info.param;

    return (juce::String (row.function).fromFirstOccurrenceOf ("TUSBAUDIO_", false, false)
            + "_0x" + juce::String::toHexString (row.status) + "_" + moments[(int) row.moment]).toStdString();
}

//==============================================================================
juce::String shownLine (const juce::String& name)
{
    for (auto* child : ProgramWindow::panel().getChildren())
        if (child->getName() == name)
            if (auto* line = dynamic_cast<ShownTextLine*> (child))
                return line->getShownText();

    ADD_FAILURE() << "no line named " << name;
    return {};
}

juce::String valueBoxText()
{
    for (auto* child : ProgramWindow::slider().getChildren())
        if (auto* label = dynamic_cast<juce::Label*> (child))
            return label->getText();

    ADD_FAILURE() << "the slider has no value box";
    return {};
}

juce::StringArray writesIn (const std::vector<Call>& calls)
{
    juce::StringArray writes;

    for (const auto& call : calls)
        if (call.name == setMode || call.name == setSize)
            writes.add (call.name.fromFirstOccurrenceOf ("TUSBAUDIO_", false, false) + " " + call.input (0));

    return writes;
}

std::vector<Call> callsFrom (const SimulatedDriver& driver, size_t mark)
{
    const auto calls = driver.calls();
    return { calls.begin() + (std::ptrdiff_t) std::min (mark, calls.size()), calls.end() };
}

bool hasCall (const std::vector<Call>& calls, const char* name)
{
    return std::any_of (calls.begin(), calls.end(), [name] (const Call& c) { return c.name == name; });
}
} // namespace

//==============================================================================
class FaultMatrix : public testing::TestWithParam<Row>
{
};

namespace
{
/** A mouse event on the window under the given point of a component, as JUCE's X
    layer hands it over: it sets the buttons held, which the pop-up menu reads,
    then passes the event to the peer. */
void mouse (juce::Component& component, juce::Point<int> point, bool buttonDown)
{
    static auto when = juce::Time::currentTimeMillis();
    auto& peer = *component.getPeer();
    const auto buttons = buttonDown ? juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier) : juce::ModifierKeys();

    juce::ModifierKeys::currentModifiers = juce::ModifierKeys::currentModifiers.withoutMouseButtons().withFlags (buttons.getRawFlags());
    peer.handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse,
                           peer.getComponent().getLocalPoint (&component, point).toFloat(), buttons,
                           juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation, ++when);
}

void click (juce::Component& component, juce::Point<int> point)
{
    mouse (component, point, false);
    mouse (component, point, true);
    mouse (component, point, false);
}

/** A click on the far right end of the slider's track (the slider jumps to its
    maximum and reports it once, on release), then the pointer away onto bare
    panel, where it leaves no control drawn as under the pointer. */
void clickSliderFarEnd()
{
    auto& slider = ProgramWindow::slider();
    click (slider, { slider.getWidth() - 2, (slider.getHeight() - slider.getTextBoxHeight()) / 2 });
    mouse (ProgramWindow::panel(), { 20, 20 }, false);
}

/** An arrival notice handed to the panel, and the rescan it calls for run at once. */
void rescanNow (MainWindowContent& panel)
{
    const juce::Message::Ptr arrival = new DeviceChangeMessage (DeviceArrivedCode, 0, 0, &panel);
    panel.handleMessage (*arrival);
    panel.getArrivalPacer().rescanNowIfPending();
}

bool waitForCall (const SimulatedDriver& driver, size_t mark, const char* name)
{
    return dispatchUntil ([&] { return hasCall (callsFrom (driver, mark), name); });
}

juce::String text (const Shown shown, const char* connectedText, const char* chosenText)
{
    return shown == Shown::connected ? connectedText : shown == Shown::chosen ? chosenText : "";
}

juce::String colourAt (const juce::Image& image, juce::Point<int> point)
{
    return juce::String::toHexString ((juce::int64) image.getPixelAt (point.x, point.y).getARGB());
}

void expectShows (const View& view)
{
    const auto image = ProgramWindow::snapshot();      // paints the panel, and with it the lines' texts
    auto& combo = ProgramWindow::combo();
    auto& slider = ProgramWindow::slider();
    const juce::Rectangle<int> noLetters;

    EXPECT_EQ (shownLine ("DriverLine"), view.driverLine ? "Driver version 5.12" : "");
    EXPECT_EQ (darkExtent (image, driverLineArea), view.driverLine ? juce::Rectangle<int> (61, 186, 128, 9) : noLetters)
        << darkExtent (image, driverLineArea).toString();

    const auto firmwareText = view.firmware == Shown::none ? "Vesk 2 not connected" : text (view.firmware, "Firmware version 1a2", "Firmware version 1a2");
    const auto firmwareLetters = view.firmware == Shown::none ? juce::Rectangle<int> (53, 211, 144, 9)
                               : view.firmware == Shown::unknown ? noLetters : juce::Rectangle<int> (53, 211, 145, 9);
    EXPECT_EQ (shownLine ("DeviceLine"), firmwareText);
    EXPECT_EQ (darkExtent (image, firmwareLineArea), firmwareLetters) << darkExtent (image, firmwareLineArea).toString();

    // The drop-down button is red while the box can be used, faint while disabled.
    const auto comboEnabled = view.combo != Shown::none;
    const auto comboText = text (view.combo, "4 milliseconds", "8 milliseconds");
    EXPECT_EQ (combo.isEnabled(), comboEnabled);
    EXPECT_EQ (combo.getText(), comboText);
    EXPECT_EQ (colourAt (image, { 460, 105 }), comboEnabled ? "ffff3232" : "fffe9898");
    EXPECT_EQ (darkExtent (image, comboTextArea), comboText.isEmpty() ? noLetters : juce::Rectangle<int> (232, 100, 90, 10))
        << darkExtent (image, comboTextArea).toString();

    // The track's upper edge is darker while the slider can be used; the red thumb
    // stands where the value puts it; the value box holds letters only for a size
    // that the driver or the user gave.
    const auto sliderEnabled = view.slider != Shown::none;
    const auto valueText = text (view.slider, "256 samples", "2048 samples");
    const auto value = view.slider == Shown::connected ? 256.0 : view.slider == Shown::chosen ? 2048.0 : 64.0;
    const auto thumbX = view.slider == Shown::connected ? 311 : view.slider == Shown::chosen ? 465 : 233;
    const auto valueLetters = view.slider == Shown::connected ? juce::Rectangle<int> (310, 263, 80, 13)
                            : view.slider == Shown::chosen ? juce::Rectangle<int> (306, 263, 88, 13) : noLetters;
    EXPECT_EQ (slider.isEnabled(), sliderEnabled);
    EXPECT_EQ (slider.getValue(), value);
    EXPECT_EQ (valueBoxText(), valueText);
    EXPECT_EQ (colourAt (image, { 350, 230 }), sliderEnabled ? "ffa5a5a5" : "ffbebebe");
    EXPECT_EQ (colourAt (image, { thumbX, 233 }), "ffff3333");
    EXPECT_EQ (darkExtent (image, valueTextArea), valueLetters) << darkExtent (image, valueTextArea).toString();

    // The support report holds a size only where the value box shows one.
    EXPECT_EQ (ProgramWindow::panel().getReport().create().contains ("ASIO Buffer Size"), valueText.isNotEmpty());
}
} // namespace

TEST_P (FaultMatrix, TheProgramKeepsRunningShowsOnlyWhatTheDriverReportedAndWritesOnlyThePicks)
{
    SKIP_WITHOUT_DISPLAY();
    const auto& row = GetParam();
    const SimulatedDriver driver;
    const auto one = SimulatedDriver::interfaceLine (1);
    const auto fail = "fail " + juce::String (row.function) + " " + juce::String (row.status) + "\n";

    driver.setState ((row.moment == Moment::arrival ? juce::String() : one) + (row.moment == Moment::startUp ? fail : juce::String()));
    size_t mark = 0;

    {
        const ProgramWindow program;

        if (row.ends)
        {
            EXPECT_EQ (program.window(), nullptr);
            EXPECT_TRUE (program.quitRequested());
            EXPECT_EQ (driver.callNames(), juce::StringArray (row.function));
            return;
        }

        ASSERT_NE (program.window(), nullptr);

        if (row.moment != Moment::startUp)
            mark = driver.calls().size();

        if (row.moment == Moment::arrival || row.moment == Moment::arrivalWithOne)
        {
            // The simulated driver's own notification thread sees the new interface
            // and posts the arrival; the panel's rescan starts with an enumeration.
            driver.setState (one + (row.moment == Moment::arrivalWithOne ? SimulatedDriver::interfaceLine (2) : juce::String()) + fail);
            ASSERT_TRUE (waitForCall (driver, mark, enumerate)) << "the arrival was not acted on";
        }
        else if (row.moment == Moment::action)
        {
            driver.setState (one + fail);

            // As the combo box's pop-up reports a chosen item, a rescan coming before the report.
            program.combo().setSelectedId (8, juce::sendNotificationAsync);
            rescanNow (program.panel());
            ASSERT_TRUE (waitForCall (driver, mark, setMode)) << "the pick wrote nothing";

            clickSliderFarEnd();
            ASSERT_TRUE (waitForCall (driver, mark, setSize)) << "the slider wrote nothing";
        }

        EXPECT_FALSE (program.quitRequested());
        expectShows (row.view);

        const auto calls = driver.calls();
        EXPECT_EQ (writesIn (calls), row.moment == Moment::action ? juce::StringArray ("SetUsbStreamingMode 8", "SetASIOBufferSize 2048")
                                                                  : juce::StringArray());

        if (row.view.firmware == Shown::none)
        {
            const auto since = callsFrom (driver, mark);
            EXPECT_FALSE (hasCall (since, getMode) || hasCall (since, getSize)) << "settings read with no interface";
        }

        if (juce::String (row.function) == registration && row.moment == Moment::startUp)
        {
            // Unheard: the interface pulled out changes nothing, and nothing asks the driver again.
            const auto beforeRemoval = driver.calls().size();
            driver.setState (fail);
            ASSERT_TRUE (deliverQueuedMessages());
            expectShows (connected);
            EXPECT_EQ (driver.callsNamed (registration).size(), 1u);

            for (const auto& call : callsFrom (driver, beforeRemoval))
                EXPECT_EQ (call.name, driverInfo) << "a call after the removal that no one told the program of";
        }
    }

    // Shut down as the runner does: the registration is undone once, whether it took or not.
    const auto unregistered = driver.callsNamed (unregistration);
    ASSERT_EQ (unregistered.size(), 1u);

    // Every device opened, and only those, was closed again, whichever step failed.
    const auto opens = driver.callsNamed ("TUSBAUDIO_OpenDeviceByIndex");
    EXPECT_EQ (driver.callsNamed ("TUSBAUDIO_CloseDevice").size(),
               (size_t) std::count_if (opens.begin(), opens.end(), [] (const Call& c) { return c.status == "0"; }));

    // The driver's own word that it held no registration to undo: no notice could have come.
    if (juce::String (row.function) == registration && row.moment == Moment::startUp)
    {
        EXPECT_NE (unregistered.front().status, "0");
    }
}

INSTANTIATE_TEST_SUITE_P (, FaultMatrix, testing::ValuesIn (rows), nameOf);

//==============================================================================
// A pick made through the combo box's own pop-up while the driver cannot open a
// device, after a rescan through the driver's own arrival notice and with a
// rescan and a tooltip read (each failing to open) between the pick and JUCE's
// report of it: the pick is written, once.
//
// The pointer highlights the item and Return takes it, with no message handled
// while the pop-up is open: JUCE's pop-up closes itself, choosing nothing, when
// the program's window loses the X focus (another window shown on the same
// display takes it) or when a release comes in its first 250 ms. Both belong to
// the window system's way in, not to what the program does with a pick.
TEST (FaultMatrixPopUp, APickIsWrittenWhileTheDriverCannotOpenADevice)
{
    SKIP_WITHOUT_DISPLAY();
    const SimulatedDriver driver;
    const auto one = SimulatedDriver::interfaceLine (1);
    const auto failOpen = juce::String ("fail ") + open + " 4294967295\n";
    driver.setState (one);

    const ProgramWindow program;
    auto& panel = program.panel();
    auto& combo = program.combo();

    const auto mark = driver.calls().size();
    driver.setState (one + SimulatedDriver::interfaceLine (2) + failOpen);
    ASSERT_TRUE (waitForCall (driver, mark, enumerate)) << "the arrival was not acted on";
    ASSERT_TRUE (combo.isEnabled());

    combo.showPopup();
    auto* menu = juce::Component::getCurrentlyModalComponent();
    ASSERT_NE (menu, nullptr);
    juce::Component* item = nullptr;

    for (auto* child : menu->getChildren())
        if (auto* handler = child->getAccessibilityHandler(); handler != nullptr && handler->getTitle() == "8 milliseconds")
            item = child;

    ASSERT_NE (item, nullptr);
    mouse (*item, item->getLocalBounds().getCentre(), false);
    ASSERT_TRUE (menu->keyPressed (juce::KeyPress (juce::KeyPress::returnKey)));
    EXPECT_EQ (juce::Component::getCurrentlyModalComponent(), nullptr) << "the pop-up is still open";

    // The menu's report to the box and the box's report to the panel are queued.
    rescanNow (panel);
    EXPECT_EQ (panel.getTooltips().workOutTooltip (combo), "");

    ASSERT_TRUE (waitForCall (driver, mark, setMode)) << "the pick wrote nothing";
    ASSERT_TRUE (deliverQueuedMessages());
    EXPECT_EQ (writesIn (driver.calls()), juce::StringArray ("SetUsbStreamingMode 8"));
    EXPECT_EQ (combo.getText(), "8 milliseconds");
    EXPECT_TRUE (combo.isEnabled());
}
