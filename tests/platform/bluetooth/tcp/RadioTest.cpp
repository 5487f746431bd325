// The TCP radio against a peer server on loopback, at the seam: scan, paired list, connect
// outcomes, loss, GATT requests, serial, disconnect, the adapter switch, event order, and what a
// radio reports when its server is gone or was never there.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>

#include "platform/bluetooth/BluetoothError.h"
#include "platform/bluetooth/peers/LedBoard.h"
#include "platform/bluetooth/peers/VirtualPeerWorld.h"
#include "platform/bluetooth/tcp/PeerServer.h"
#include "platform/bluetooth/tcp/TcpRadio.h"
#include "platform/bluetooth/tcp/TestSupport.h"
#include "platform/log/Log.h"

namespace Tarnivo {
namespace {

// Drives TcpRadio through its public calls and checks what it reports back. Calls such as Connect,
// Subscribe and Write return at once; their outcome arrives later as a text line in the
// RadioRecorder, so a test makes a call, waits for the line and then compares. The fixture holds
// the world, the server, a recorder and one radio, and its helpers advance the server while they
// wait. Tests change or inspect the world under LockWorld, because the server is running. Once the
// server is stopped, they wait with WaitUntil instead, as there is nothing left to drive.
std::string Lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

// A port on loopback with nothing listening (bound once, then let go).
std::uint16_t UnusedPort() {
    std::string why;
    // Port 0 lets the system choose a free port, so the number has to be read back from the socket
    // while fd still holds it open.
    UniqueFd fd = ListenTcp({"127.0.0.1", 0}, &why);
    return BoundPort(fd.Get());
}

// Member order matters: radio_ comes last and is destroyed first, while the recorder it reports to
// and the server it talks to still exist. SetUp keeps an order as well, since the port that
// NewRadio reads is known once the server has started.
class TcpRadioTest : public ::testing::Test {
  protected:
    void SetUp() override {
        server_.Start();
        radio_ = NewRadio(recorder_);
    }

    std::unique_ptr<TcpRadio> NewRadio(RadioRecorder& recorder) {
        auto radio = std::make_unique<TcpRadio>(Ipv4Endpoint{"127.0.0.1", server_.Port()});
        radio->Attach(recorder);
        return radio;
    }
    // Waits while driving server_, so it suits conditions that depend on this server. A test with
    // a second server has to call Drive on that one.
    bool Until(const std::function<bool()>& done) { return Drive(server_, done); }
    // With no recorder given, the fixture's own is searched; tests with a second radio pass that
    // radio's recorder.
    bool UntilLine(const std::string& line, RadioRecorder* r = nullptr) {
        RadioRecorder& rec = r ? *r : recorder_;
        return Until([&] { return rec.Has(line); });
    }
    // The assertion needs a void function, and when it fails it returns from this helper and not
    // from the test, which then runs on.
    void ConnectOk(TcpRadio& radio, RadioRecorder& rec, int link, const std::string& device,
                   bool le) {
        radio.Connect(link, device, le);
        ASSERT_TRUE(UntilLine("connected " + std::to_string(link), &rec)) << device;
    }
    // Keeps the order of the world's peer list, the order in which a scan line is expected to name
    // them. Presence is ignored, so a caller has to take out absent devices itself.
    std::vector<std::string> NamesOfKind(PeerKind kind) {
        std::vector<std::string> out;
        for (const auto& p : world_.Peers()) {
            if (p->Kind() == kind) out.push_back(p->Name());
        }
        return out;
    }

    VirtualPeerWorld world_;
    PeerServer server_{world_, ManualServerOptions()};
    RadioRecorder recorder_;
    std::unique_ptr<TcpRadio> radio_;
};

std::string Joined(const std::vector<std::string>& names) {
    std::string out;
    // The brackets around the choice are needed: without them n would be joined to the comma
    // branch alone and the first name would be lost. The names a and b give "a,b", and an empty
    // list gives an empty string.
    for (const std::string& n : names) out += (out.empty() ? "" : ",") + n;
    return out;
}

TEST_F(TcpRadioTest, ScanFindsThePresentDevicesOfTheRequestedKind) {
    {
        auto lock = server_.LockWorld();
        world_.Find("Kelmo Tab")->Present().SetConstant(false);
        // Out of range unless a ride script names them; here they are in range.
        world_.Find(FtmsCrossTrainer::kName)->Present().SetConstant(true);
        world_.Find(HeartRateStrap::kName)->Present().SetConstant(true);
    }
    ASSERT_TRUE(radio_->StartScan(1, true));
    // Nothing has driven the server since the first call, so that scan is still open. The scan on
    // link 2 is accepted all the same, as the limit is per link.
    EXPECT_FALSE(radio_->StartScan(1, true)) << "a link scans once at a time";
    ASSERT_TRUE(radio_->StartScan(2, false));
    ASSERT_TRUE(Until([&] { return recorder_.Count("scan ") == 2; }));

    std::vector<std::string> le = NamesOfKind(PeerKind::LowEnergy);
    // NamesOfKind lists the tablet although it was made absent above, so it is removed from the
    // expected names.
    std::erase(le, "Kelmo Tab");
    EXPECT_EQ(recorder_.Find("scan 1: "), "scan 1: " + Joined(le));
    EXPECT_EQ(recorder_.Find("scan 2: "), "scan 2: " + Joined(NamesOfKind(PeerKind::Classic)));
    EXPECT_TRUE(radio_->StartScan(1, true)) << "a finished scan frees the link";
}

TEST_F(TcpRadioTest, AServerNamedByItsHostNameIsReachedAtTheNamesIpv4Address) {
    RadioRecorder recorder;  // outlives the radio, whose thread reports to it
    std::unique_ptr<Radio> named = MakeTcpRadio("localhost:" + std::to_string(server_.Port()));
    // The factory returns the general Radio, and ServerAddress is reached through TcpRadio. The
    // check comes before any request, so the name must have been resolved when the radio was made.
    auto* tcp = dynamic_cast<TcpRadio*>(named.get());
    ASSERT_NE(tcp, nullptr);
    EXPECT_EQ(tcp->ServerAddress(), "127.0.0.1:" + std::to_string(server_.Port()));
    named->Attach(recorder);
    ASSERT_TRUE(named->StartScan(1, false));
    ASSERT_TRUE(UntilLine("scan 1: " + Joined(NamesOfKind(PeerKind::Classic)), &recorder))
        << recorder.Find("scan 1");
}

TEST_F(TcpRadioTest, PairedListComesFromTheServerAndFollowsItsChanges) {
    // Schedules are set in server time, so raspberrypi becomes paired when the waits below have
    // driven the clock one second on, not after a real second.
    const double later = server_.Now() + 1.0;
    {
        auto lock = server_.LockWorld();
        world_.Find("HC-05")->Paired().SetConstant(true);
        world_.Find("raspberrypi")->Paired().Set({{later, true}});
    }
    auto names = [&] {
        std::vector<std::string> out;
        for (const NearbyDevice& d : radio_->PairedDevices()) out.push_back(d.name);
        return out;
    };
    // The first call opens the session and waits for the server's answer.
    EXPECT_EQ(names(), std::vector<std::string>{"HC-05"});
    EXPECT_TRUE(radio_->SessionOpen());
    // Every poll asks the radio again, and the second name has to turn up without a new session or
    // a scan.
    ASSERT_TRUE(Until([&] { return names().size() == 2; }));
    EXPECT_EQ(names(), (std::vector<std::string>{"HC-05", "raspberrypi"}));
}

TEST_F(TcpRadioTest, ConnectOutcomesMatchTheDevice) {
    {
        auto lock = server_.LockWorld();
        // The device is in range and of the right kind, so the refusal in the last row comes from
        // this switch alone.
        world_.Find("raspberrypi")->FailConnect().SetConstant(true);
    }
    struct Case {
        const char* device;
        bool lowEnergy;
        std::string outcome;
    };
    const std::vector<Case> cases = {
        {"Elliptical", true, "connected"},
        {"HC-05", false, "connected"},
        {"HC-05", true, "failed: HC-05 is a classic device"},
        {"Elliptical", false, "failed: Elliptical is a Low-Energy device"},
        {"Nobody", true, "failed: Nobody is out of range"},
        {"raspberrypi", true, "failed: raspberrypi refused the connection"},
    };
    int link = 0;
    for (const Case& c : cases) {
        ++link;
        const std::string id = std::to_string(link);
        radio_->Connect(link, c.device, c.lowEnergy);
        // Waits for either result, so an unexpected outcome shows up at once in the comparison
        // below instead of as a timeout.
        ASSERT_TRUE(Until([&] {
            return recorder_.Has("connected " + id) ||
                   !recorder_.Find("failed " + id + ":").empty();
        })) << c.device;
        // Turns the table text into the recorder's line by putting the link id after "failed". The
        // third row runs on link 3: "failed: HC-05 is a classic device" loses its first 7
        // characters, the space stays, and the result is "failed 3: HC-05 is a classic device".
        const std::string expected =
            c.outcome == "connected"
                ? "connected " + id
                : "failed " + id + ":" + c.outcome.substr(std::string("failed:").size());
        EXPECT_TRUE(recorder_.Has(expected)) << c.device << ": " << Joined(recorder_.Lines());
        // Rows ask for the same devices again, and a device serves one link at a time, so the link
        // is given up before the next row. Rows that failed take this path too, so Disconnect has
        // to accept a link that is not connected.
        radio_->Disconnect(link);
    }
}

TEST_F(TcpRadioTest, ConnectRefusesABusyLinkAndASwitchedOffAdapter) {
    radio_->Connect(1, "Elliptical", true);
    // Busy covers two states: here the connect is still under way, and after the wait below the
    // link is up. Both are refused by a throw and not by a failed line.
    EXPECT_THROW(radio_->Connect(1, "Elliptical", true), BluetoothError);
    ASSERT_TRUE(UntilLine("connected 1"));
    EXPECT_THROW(radio_->Connect(1, "Elliptical", true), BluetoothError);

    radio_->SetEnabled(false);
    EXPECT_FALSE(radio_->Enabled());
    ASSERT_TRUE(UntilLine("failed 1: Bluetooth was switched off"));
    // With the adapter off the two calls refuse differently: Connect throws BluetoothNotEnabled,
    // while StartScan returns false.
    EXPECT_THROW(radio_->Connect(2, "HC-08", true), BluetoothNotEnabled);
    EXPECT_FALSE(radio_->StartScan(2, true));

    // The server let the device go: another client can have it now.
    RadioRecorder otherEvents;
    auto other = NewRadio(otherEvents);
    ConnectOk(*other, otherEvents, 1, "Elliptical", true);
    radio_->SetEnabled(true);
    // A new link id is used because the recorder keeps its old lines: "connected 1" is already
    // there and would satisfy the wait at once. The device is another one too, as the second
    // client now holds the Elliptical.
    ConnectOk(*radio_, recorder_, 3, "HC-08", true);
}

TEST_F(TcpRadioTest, ADeviceServesOneLinkAtATimeAcrossClients) {
    RadioRecorder otherEvents;
    auto other = NewRadio(otherEvents);
    ConnectOk(*radio_, recorder_, 1, "Elliptical", true);
    other->Connect(1, "Elliptical", true);
    ASSERT_TRUE(UntilLine("failed 1: Elliptical is connected to another link", &otherEvents));
    radio_->Disconnect(1);
    // The second radio uses link 1 again without a Disconnect, so a failed connect must leave the
    // link free.
    ConnectOk(*other, otherEvents, 1, "Elliptical", true);
}

TEST_F(TcpRadioTest, ConnectionIsLostWhenTheDeviceVanishes) {
    ConnectOk(*radio_, recorder_, 1, "Elliptical", true);
    // Shows that the table was filled while connected; otherwise the empty table after the loss
    // would prove nothing.
    EXPECT_FALSE(radio_->Services(1).empty());
    const double soon = server_.Now() + 0.5;
    {
        auto lock = server_.LockWorld();
        world_.Trainer().Present().Set({{soon, false}});
    }
    ASSERT_TRUE(UntilLine("failed 1: Lost connection to Elliptical"));
    EXPECT_TRUE(radio_->Services(1).empty());
}

TEST_F(TcpRadioTest, GattRequestsReachTheDeviceAndReportInTheCallersSpelling) {
    ConnectOk(*radio_, recorder_, 1, "Elliptical", true);
    std::vector<GattServiceRef> services = radio_->Services(1);
    ASSERT_EQ(services.size(), 1u);
    EXPECT_EQ(services[0].uuid, TrainerBox::kService);
    EXPECT_EQ(services[0].characteristics.size(), 4u);

    // Lowercase on purpose: the device lists its own spelling, and the report has to carry the one
    // used in the request. The wait below searches for the lowercase uuid in the recorded line.
    const GattCharacteristicRef speed(Lower(TrainerBox::kSpeed), Lower(TrainerBox::kService));
    radio_->Subscribe(1, speed);
    ASSERT_TRUE(Until([&] { return recorder_.Count("changed 1: " + speed.uuid) >= 3; }));
    // Has to run before the battery read, whose answer is recorded as a change as well and would
    // fail the comparison with speed.
    for (const RadioReport& c : recorder_.Changes()) {
        EXPECT_EQ(c.characteristic, speed);
        EXPECT_EQ(c.bytes.size(), 4u);
    }

    radio_->Read(1, {TrainerBox::kBattery, TrainerBox::kService});
    ASSERT_TRUE(UntilLine("changed 1: " + std::string(TrainerBox::kBattery)));

    radio_->Write(1, {TrainerBox::kFriction, TrainerBox::kService}, BytesOf("3"));
    ASSERT_TRUE(UntilLine("wrote Elliptical " + std::string(TrainerBox::kFriction) + ": 3"));
    {
        auto lock = server_.LockWorld();
        EXPECT_EQ(world_.Trainer().FrictionLevel(), 3);
    }

    // Two different misses: the service exists but lacks FFFF, then the service 1800 itself is
    // absent. The reports name the service before the characteristic, the reverse of the
    // constructor's order.
    radio_->Subscribe(1, {"FFFF", TrainerBox::kService});
    radio_->Read(1, {"2A00", "1800"});
    ASSERT_TRUE(UntilLine("no characteristic 1: " + std::string(TrainerBox::kService) + " FFFF"));
    ASSERT_TRUE(UntilLine("no service 1: 1800"));
    // One byte over the limit is refused by a throw in the call itself, unlike the two misses
    // above, which come back as reports.
    EXPECT_THROW(radio_->Write(1, {TrainerBox::kFriction, TrainerBox::kService},
                               std::vector<std::uint8_t>(TcpRadio::kMaxWriteBytes + 1, '1')),
                 BluetoothError);
}

TEST_F(TcpRadioTest, ServiceSubscriptionTakesTheListedOrEveryNotifyingCharacteristic) {
    ConnectOk(*radio_, recorder_, 1, HeartRatePhone::kName, true);
    radio_->SubscribeService(1, GattServiceRef("9999"));
    ASSERT_TRUE(UntilLine("no service 1: 9999"));
    radio_->SubscribeService(1, GattServiceRef(HeartRatePhone::kService));
    ASSERT_TRUE(Until([&] { return recorder_.Count("changed 1: ") >= 2; }));
    // Runs before link 2 connects, because Changes covers the whole recorder and the trainer's
    // changes would fail here.
    for (const RadioReport& c : recorder_.Changes()) {
        EXPECT_EQ(c.characteristic,
                  GattCharacteristicRef(HeartRatePhone::kMeasurement, HeartRatePhone::kService));
    }

    ConnectOk(*radio_, recorder_, 2, TrainerBox::kName, true);
    GattServiceRef listed(TrainerBox::kService);
    // One characteristic exists and one does not. The missing one is reported, and it must not
    // keep the subscription to the other from taking effect.
    listed.AddCharacteristic(TrainerBox::kSpeed).AddCharacteristic("0000");
    radio_->SubscribeService(2, listed);
    ASSERT_TRUE(UntilLine("no characteristic 2: " + std::string(TrainerBox::kService) + " 0000"));
    ASSERT_TRUE(UntilLine("changed 2: " + std::string(TrainerBox::kSpeed)));
}

TEST_F(TcpRadioTest, SerialBytesGoBothWays) {
    ConnectOk(*radio_, recorder_, 1, LedBoard::kName, false);
    EXPECT_TRUE(radio_->Services(1).empty()) << "classic links have no GATT table";
    radio_->SendSerial(1, BytesOf("O\n"));
    ASSERT_TRUE(UntilLine("serial 1: 1\n"));
    // The record of the write and the board's answer are two messages of the server's: neither
    // waits for the other.
    EXPECT_TRUE(Until([&] { return recorder_.Has("wrote HC-05 : O\n"); }));
    auto lock = server_.LockWorld();
    EXPECT_TRUE(world_.FindAs<LedBoard>(LedBoard::kName)->LedOn());
}

TEST_F(TcpRadioTest, EventsOfOneLinkKeepTheirOrder) {
    ConnectOk(*radio_, recorder_, 1, SerialModule::kName, true);
    // Subscribing first makes the ping come back in two forms, as a change and as serial bytes,
    // whose order is checked below.
    radio_->Subscribe(1, {ChatDevice::kSerialCharacteristic, ChatDevice::kSerialService});
    radio_->SendSerial(1, BytesOf("ping\n"));
    ASSERT_TRUE(UntilLine("serial 1: ping\n"));
    ASSERT_TRUE(UntilLine("serial 1: HC-08 2\n"));
    // Iterators are compared below, so the search runs on one local copy of the lines; iterators
    // from two separate copies could not be compared.
    std::vector<std::string> lines = recorder_.Lines();
    EXPECT_EQ(lines.front(), "connected 1");
    auto ping = std::find(lines.begin(), lines.end(), "serial 1: ping\n");
    // Guards the step back below, which would be undefined at the first line.
    ASSERT_NE(ping, lines.begin());
    // The device notifies its serial characteristic, then sends the same line on the stream.
    EXPECT_EQ(*std::prev(ping), "changed 1: ffe1");
    auto one = std::find(lines.begin(), lines.end(), "serial 1: HC-08 1\n");
    auto two = std::find(lines.begin(), lines.end(), "serial 1: HC-08 2\n");
    // The second line has been waited for and is there. A missing first line gives end(), which
    // also fails this comparison.
    EXPECT_LT(one, two);
}

TEST_F(TcpRadioTest, NothingFollowsADisconnect) {
    ConnectOk(*radio_, recorder_, 1, "Elliptical", true);
    radio_->Subscribe(1, {TrainerBox::kSpeed, TrainerBox::kService});
    // Changes must be flowing before the disconnect, or the silence afterwards would say nothing
    // about it.
    ASSERT_TRUE(Until([&] { return recorder_.Count("changed 1: ") >= 2; }));
    radio_->Disconnect(1);
    radio_->Disconnect(1);  // twice is harmless
    // Whatever was on the way when the link closed is dropped; after that nothing comes.
    for (int i = 0; i < 20; ++i) server_.Advance(server_.Now() + 0.1);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // Taken after 20 steps of 0.1 server time and a real pause, so late arrivals count in the
    // baseline. The same wait is then repeated, and the count must not move.
    const std::size_t seen = recorder_.Count("changed 1: ");
    for (int i = 0; i < 20; ++i) server_.Advance(server_.Now() + 0.1);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(recorder_.Count("changed 1: "), seen);
    // A disconnect the caller asked for is not reported as a failure of the link.
    EXPECT_EQ(recorder_.Count("failed 1"), 0u);

    // The same link id connects afresh; subscriptions belonged to the old connection.
    ConnectOk(*radio_, recorder_, 1, "Elliptical", true);
    for (int i = 0; i < 20; ++i) server_.Advance(server_.Now() + 0.1);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(recorder_.Count("changed 1: "), seen);
}

TEST_F(TcpRadioTest, ServerGoneFailsEveryLinkAndTheNextSessionOpensWhenItIsBack) {
    ConnectOk(*radio_, recorder_, 1, "Elliptical", true);
    // Left open on purpose, so that the stop hits a connected link and a running scan together.
    ASSERT_TRUE(radio_->StartScan(2, true));
    const std::uint16_t port = server_.Port();
    const std::string address = "127.0.0.1:" + std::to_string(port);
    server_.Stop();
    ASSERT_TRUE(WaitUntil([&] { return recorder_.Count("failed 1: ") == 1; }));
    EXPECT_EQ(recorder_.Find("failed 1: "),
              "failed 1: Lost the peer server at " + address + " (closed by the server)");
    // The broken scan still ends with a result, an empty one, so a caller waiting for it is not
    // left hanging.
    ASSERT_TRUE(WaitUntil([&] { return recorder_.Has("scan 2: "); }));
    EXPECT_TRUE(radio_->Services(1).empty());

    radio_->Connect(3, "Elliptical", true);
    ASSERT_TRUE(WaitUntil([&] { return !recorder_.Find("failed 3: ").empty(); }));
    // The wording differs from link 1: that link had a session and lost it, while this connect
    // could not open one.
    EXPECT_EQ(recorder_.Find("failed 3: "),
              "failed 3: Cannot reach the peer server at " + address + " (Connection refused)");

    PeerServerOptions options = ManualServerOptions();
    // The radio keeps the address it was made with, so the new server has to take the same port to
    // be found.
    options.listen.port = port;
    PeerServer again(world_, options);
    again.Start();
    radio_->Connect(4, "Elliptical", true);
    // Drives the new server directly, since the fixture's Until would advance the stopped one.
    ASSERT_TRUE(Drive(again, [&] { return recorder_.Has("connected 4"); }));
}

TEST(TcpRadioWithoutServer, ConnectAndScanFailClearlyAndPairedIsEmpty) {
    const std::uint16_t port = UnusedPort();
    RadioRecorder recorder;
    TcpRadio radio({"127.0.0.1", port});
    radio.Attach(recorder);
    const std::string address = "127.0.0.1:" + std::to_string(port);
    EXPECT_TRUE(radio.PairedDevices().empty());
    EXPECT_FALSE(radio.SessionOpen());
    // Neither call fails on the spot: the unreachable server is told through the recorder, as a
    // failed line for the link and a finished scan.
    radio.Connect(1, "Elliptical", true);
    ASSERT_TRUE(radio.StartScan(2, true));
    ASSERT_TRUE(
        WaitUntil([&] { return recorder.Count("failed 1: ") && recorder.Count("scan 2: "); }));
    EXPECT_EQ(recorder.Find("failed 1: "),
              "failed 1: Cannot reach the peer server at " + address + " (Connection refused)");
    // Nothing follows the colon, which is how a scan without devices is recorded; the reason
    // appears in the connect's report alone.
    EXPECT_EQ(recorder.Find("scan 2: "), "scan 2: ");
    EXPECT_EQ(radio.Kind(), "tcp");
}

// The radio speaks the current version and keeps a quiet session open past the server's idle
// limit with keep-alives, a connected link on it included.
TEST(TcpRadioKeepAlive, AQuietSessionOutlivesTheServersIdleLimit) {
    VirtualPeerWorld world;
    PeerServerOptions options = ManualServerOptions();
    options.idleSeconds = 0.3;
    PeerServer server(world, options);
    server.Start();
    LogCapture log;
    RadioRecorder recorder;
    TcpRadio radio({"127.0.0.1", server.Port()});
    radio.Attach(recorder);
    radio.Connect(1, LedBoard::kName, false);
    ASSERT_TRUE(Drive(server, [&] { return recorder.Has("connected 1"); }));
    // Real time passes here with no call from the test, 1.5 seconds against a limit of 0.3, so
    // five limits go by and the radio has to keep the session alive by itself.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    EXPECT_TRUE(radio.SessionOpen());
    EXPECT_EQ(server.ClientCount(), 1u);
    EXPECT_EQ(recorder.Count("failed 1: "), 0u) << recorder.Find("failed 1: ");
    // An open session is not enough: the link made before the quiet spell must still carry data to
    // the device.
    radio.SendSerial(1, BytesOf("LED ON\n"));
    EXPECT_TRUE(Drive(server, [&] { return recorder.Count("wrote HC-05") > 0; }));
    for (const LogCapture::Line& l : log.Lines()) {
        EXPECT_NE(l.level, LogLevel::Error) << l.text;
    }
}

}  // namespace
}  // namespace Tarnivo
