// The trainer on the web radio, through the real Game scene: the menu's Connect trainer opens the
// browser's chooser from the press, the box picked is connected and subscribed, its battery read,
// a value event at the page's boundary becomes the ride speed on the next frame, and a lost box
// is connected again with no new chooser. The browser is the stand-in the page's script would
// answer for.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "TrainerFixture.h"
#include "menu/WebDeviceButtons.h"
#include "support/FakeBrowserBluetooth.h"
#include "trainer/HeartRateLink.h"

namespace Tarnivo::Testing {
namespace {

using ::testing::HasSubstr;

constexpr const char* kWebService = "4fafc201-1fb5-459e-8fcc-c5c9c331914b";
constexpr const char* kWebSpeed = "beb5483e-36e1-4688-b7f5-ea07361c9eed";
constexpr const char* kWebBattery = "4a6ebd19-0072-4051-8e19-d20ddc73decc";

class WebTrainerTest : public TrainerFixture {
  protected:
    void SetUp() override {
        TrainerFixture::SetUp();
        WebDeviceButtons::ResetForTesting();
        BLEServices::SetTrainerName("");
        auto api = std::make_unique<FakeBrowserBluetooth>();
        // The plain pointer is taken before the move, because ownership passes to the radio and
        // then to BluetoothLink; the test only borrows both objects.
        browser_ = api.get();
        auto radio = std::make_unique<WebRadio>(std::move(api));
        radio_ = radio.get();
        // The radio has to be in place before Start(), whose first step already has the link
        // service obtain its link.
        BluetoothLink::InstallRadio(std::move(radio));
        Start();
    }
    // The trainer and strap names are static and would otherwise carry over into the next test.
    void TearDown() override {
        WebDeviceButtons::ResetForTesting();
        BLEServices::SetTrainerName("");
        HeartRateLink::SetStrapNames({});
        TrainerFixture::TearDown();
    }

    GameObject& Object(const char* name) {
        GameObject* go = engine_->Find(name);
        EXPECT_NE(go, nullptr) << name;
        return *go;
    }
    std::string Caption(const char* name) { return Object(name).GetComponent<Text>()->text; }
    // Invokes the handler directly without stepping a frame, so a chooser request can be counted
    // right after the press.
    void Press(const char* name) { Object(name).GetComponent<Button>()->onClick.Invoke(); }

    // Presses Connect trainer and has the rider pick `name`; steps until the page is asked to
    // connect it.
    void PickTrainer(const std::string& name) {
        Press("ConnectButtonObject");
        // Exactly one request is expected, so this helper suits only a test that has not opened a
        // chooser before.
        ASSERT_EQ(browser_->Count("requestDevice"), 1);
        // The 1 is the handle later calls use for this device, as in "connect 1" or
        // GattConnected(1, ...).
        radio_->Chosen(browser_->lastRequest, 1, name, "id-1");
        ASSERT_TRUE(RunUntil([&] { return browser_->Count("connect 1") > 0; }, 3));
    }

    FakeBrowserBluetooth* browser_ = nullptr;
    WebRadio* radio_ = nullptr;
};

TEST_F(WebTrainerTest, ConnectTrainerPicksTheBoxAndItsSpeedRidesFromTheValueEvents) {
    Run(0.5);
    EXPECT_EQ(Caption("ConnectButtonObject"), "Connect trainer");
    EXPECT_EQ(Caption("ConnectStrapButton"), "Connect heart-rate strap");
    EXPECT_EQ(menuText(), WebDeviceButtons::kChooseText);
    EXPECT_EQ(browser_->Count("requestDevice"), 0) << "no chooser before the press";

    PickTrainer("Elliptical");
    EXPECT_EQ(browser_->lastFilters.names, std::vector<std::string>{"Elliptical"});
    EXPECT_EQ(browser_->lastFilters.services,
              std::vector<std::string>{"00001826-0000-1000-8000-00805f9b34fb"});
    // Web Bluetooth lets a page use only services named in the filters or the optional list. A box
    // matched by its name alone therefore needs its own service listed here.
    EXPECT_EQ(browser_->lastFilters.optionalServices.at(0), kWebService);
    EXPECT_EQ(Caption("ConnectButtonObject"), "Connect");

    // The answer carries the number of the latest connect attempt, which ties it to that call.
    radio_->GattConnected(1, browser_->lastAttempt, kBoxTable);
    ASSERT_TRUE(RunUntil([&] { return browser_->Count("read 1") > 0; }, 2));
    Run(0.1);
    EXPECT_TRUE(link_->connectedOn);
    EXPECT_EQ(menuText(), "Connected");
    EXPECT_EQ(browser_->Count(std::string("notify 1 ") + kWebService + " " + kWebSpeed), 1);
    EXPECT_EQ(browser_->Count(std::string("read 1 ") + kWebService + " " + kWebBattery), 1);

    // The battery's read answer, then a speed notification, as characteristicvaluechanged events.
    const std::uint8_t battery[] = {90};
    radio_->ValueChanged(1, kWebService, kWebBattery, battery);
    // The bytes are little-endian: 0x2C + 0x01 * 256 = 44 + 256 = 300.
    const std::uint8_t speed[] = {0x2C, 0x01, 0, 0};  // 300
    radio_->ValueChanged(1, kWebService, kWebSpeed, speed);
    EXPECT_EQ(link_->speedGetValue(), 0) << "queued for the frame's dispatch";
    engine_->Step();
    EXPECT_EQ(link_->speedGetValue(), 300);
    EXPECT_EQ(link_->batteryLavelI, 90);
    Run(1);
    EXPECT_GT(link_->SmoothSpeed(), 0);

    // Friction goes out through the browser as the box's text.
    bridge_->SetFriction(4);
    // No frame is stepped after SetFriction, so the write must leave within the call itself; level
    // 4 goes out as the text "4".
    EXPECT_EQ(browser_->calls.back(),
              std::string("write 1 ") + kWebService + " 0ed5180c-ff47-4f82-ba62-d9cea2c8cb12 4");
}

TEST_F(WebTrainerTest, ALostBoxIsConnectedAgainWithoutANewChooser) {
    PickTrainer("Elliptical");
    radio_->GattConnected(1, browser_->lastAttempt, kBoxTable);
    ASSERT_TRUE(RunUntil([&] { return link_->connectedOn; }, 2));

    radio_->GattDisconnected(1);  // gattserverdisconnected
    engine_->Step();
    EXPECT_FALSE(link_->connectedOn);
    // The count includes the first connection, so 2 means exactly one new attempt.
    ASSERT_TRUE(RunUntil([&] { return browser_->Count("connect 1") == 2; }, 5))
        << "the search connects the chosen box again";
    EXPECT_EQ(browser_->Count("requestDevice"), 1);
    // lastAttempt is read afresh, since the second connect call has replaced the first one's
    // number.
    radio_->GattConnected(1, browser_->lastAttempt, kBoxTable);
    ASSERT_TRUE(RunUntil([&] { return link_->connectedOn; }, 2));
    // A notification subscription ends with its connection, so the speed must be subscribed once
    // per connection.
    EXPECT_EQ(browser_->Count(std::string("notify 1 ") + kWebService + " " + kWebSpeed), 2);
}

TEST_F(WebTrainerTest, AFitnessMachineChosenIsConnectedAsACrossTrainer) {
    PickTrainer("CT-900");
    // No GattConnected is raised in this test: the kind is settled from the choice, before any
    // connection completes.
    ASSERT_TRUE(RunUntil([&] { return link_->Kind() == BLEServices::TrainerKind::Ftms; }, 3));
    EXPECT_EQ(link_->link()->DeviceName(), "CT-900");
}

TEST_F(WebTrainerTest, AClosedChooserIsSaidInTheStatusLineAndConnectTrainerStays) {
    Press("ConnectButtonObject");
    // Browsers report NotFoundError both for a closed chooser and for one without a match, hence
    // the two causes in the status text.
    radio_->ChooseFailed(browser_->lastRequest, "NotFoundError",
                         "User cancelled the requestDevice() chooser.");
    Run(0.5);
    EXPECT_EQ(menuText(), "No device chosen (the chooser was closed or found none)");
    EXPECT_EQ(Caption("ConnectButtonObject"), "Connect trainer");
    Press("ConnectButtonObject");
    EXPECT_EQ(browser_->Count("requestDevice"), 2) << "a second press asks again";
}

TEST_F(WebTrainerTest, WithoutWebBluetoothThePressSaysSoAndNoChooserIsAsked) {
    // Cleared only after SetUp has started the scene, so the press itself has to notice it.
    browser_->available = false;
    Press("ConnectButtonObject");
    Run(0.2);
    EXPECT_EQ(browser_->Count("requestDevice"), 0);
    EXPECT_THAT(menuText(), HasSubstr("This browser has no Web Bluetooth"));
}

TEST_F(WebTrainerTest, TheStrapPickedIsTheOneTheStrapLinkLooksFor) {
    Press("ConnectStrapButton");
    EXPECT_EQ(browser_->lastFilters.services,
              std::vector<std::string>{"0000180d-0000-1000-8000-00805f9b34fb"});
    radio_->Chosen(browser_->lastRequest, 2, "Polar H9 1234", "id-2");
    engine_->Step();
    // The picked name must lead the strap list, as the default list holds only "HR Strap" and
    // would not match this device.
    EXPECT_EQ(HeartRateLink::StrapNames().front(), "Polar H9 1234");
    EXPECT_EQ(WebDeviceButtons::ChosenStrap(), "Polar H9 1234");
    // Handle 2 is the strap's, so this shows the strap link, not the trainer's, asking for the
    // connection.
    ASSERT_TRUE(RunUntil([&] { return browser_->Count("connect 2") > 0; }, 5));
}

}  // namespace
}  // namespace Tarnivo::Testing
