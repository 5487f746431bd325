// BluetoothLink with its Low-Energy server address set: the link's scenarios through the peer
// server on loopback (scan, paired, connect, failure, loss, subscriptions made before connecting,
// reads, writes, event order), and classic links staying on the local radio.
#include <gtest/gtest.h>

#include "platform/bluetooth/BluetoothLink.h"
#include "platform/bluetooth/peers/VirtualPeerWorld.h"
#include "platform/bluetooth/sim/SimRadio.h"
#include "platform/bluetooth/tcp/PeerServer.h"
#include "platform/bluetooth/tcp/TcpRadio.h"
#include "platform/bluetooth/tcp/TestSupport.h"

namespace Tarnivo {
namespace {

// Records one link's events as short texts, from whichever thread raises them.
class LinkEvents {
  public:
    // The handlers capture this, so the recorder must be alive whenever the link raises an event.
    explicit LinkEvents(BluetoothLink& link) {
        link.Connected.Add([this](BluetoothLink&) { Add("connected"); });
        link.ConnectionFailed.Add([this](BluetoothLink&) { Add("failed"); });
        // Names are joined by commas, so two devices A and B give "scan A,B" and an empty scan
        // gives "scan " with nothing after it.
        link.ScanEnded.Add([this](BluetoothLink&, const std::vector<NearbyDevice>& d) {
            std::string names;
            for (const NearbyDevice& n : d) names += (names.empty() ? "" : ",") + n.name;
            Add("scan " + names);
        });
        link.ServiceNotFound.Add(
            [this](BluetoothLink&, const std::string& s) { Add("no service " + s); });
        link.CharacteristicChanged.Add(
            [this](BluetoothLink&, const std::vector<std::uint8_t>&,
                   const GattCharacteristicRef& c) { Add("changed " + c.uuid); });
    }
    // Returns a copy made under the lock, so a test can index it while further events are being
    // added.
    std::vector<std::string> Lines() const {
        std::lock_guard lock(mutex_);
        return lines_;
    }
    // rfind with position 0 matches only at the start of a line, so "changed " counts changes of
    // any characteristic and "failed" counts failures.
    std::size_t Count(const std::string& prefix) const {
        std::lock_guard lock(mutex_);
        return static_cast<std::size_t>(
            std::count_if(lines_.begin(), lines_.end(),
                          [&](const std::string& l) { return l.rfind(prefix, 0) == 0; }));
    }

  private:
    void Add(std::string line) {
        std::lock_guard lock(mutex_);
        lines_.push_back(std::move(line));
    }
    // Mutable because the const readers have to lock it too.
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
};

class TcpLinkTest : public TcpServerLinkTest {
  protected:
    void SetUp() override {
        // The base fixture is set up first, before its server_ and world_ are used below.
        TcpServerLinkTest::SetUp();
        // Only the server has it, so finding it proves the path.
        auto lock = server_.LockWorld();
        world_.AddChatDevice("Server Pad", -50);
    }
};

TEST_F(TcpLinkTest, ScanAndPairedComeFromTheServersDevices) {
    {
        // The world is changed only under the server's lock, and the block gives the lock back
        // before the link starts its scan.
        auto lock = server_.LockWorld();
        world_.Find("HC-08")->Paired().SetConstant(true);
    }
    BluetoothLink& link = BluetoothLink::Shared("Server Pad");
    LinkEvents events(link);
    // Server Pad is not bonded, so it counts as paired only once the scan below has found it.
    EXPECT_FALSE(link.IsPaired());
    ASSERT_TRUE(link.Scan());
    // Waits for the scan event whatever names it lists; the next check looks for the right one.
    ASSERT_TRUE(Frames([&] { return events.Count("scan ") == 1; }));
    EXPECT_NE(events.Lines()[0].find("Server Pad"), std::string::npos) << events.Lines()[0];
    EXPECT_TRUE(link.IsPaired()) << "found by the last scan";
    EXPECT_TRUE(BluetoothLink::Create("HC-08").IsPaired()) << "bonded on the server";
    // The counterpart to HC-08: a device nobody bonded stays unpaired, so the answer is not simply
    // yes for every name.
    EXPECT_FALSE(BluetoothLink::Create("raspberrypi").IsPaired());
}

// Both links subscribe before they connect, one to a single characteristic and one to a whole
// service, and both must report "connected" before the first value.
TEST_F(TcpLinkTest, SubscriptionsMadeBeforeConnectingMissNothingAndFollowTheConnectedEvent) {
    BluetoothLink& trainer = BluetoothLink::Shared(TrainerBox::kName);
    BluetoothLink& phone = BluetoothLink::Create(HeartRatePhone::kName);
    LinkEvents trainerEvents(trainer);
    LinkEvents phoneEvents(phone);
    trainer.Subscribe(GattCharacteristicRef(TrainerBox::kSpeed, TrainerBox::kService));
    phone.Subscribe(GattServiceRef(HeartRatePhone::kService));
    trainer.Connect();
    phone.Connect();
    EXPECT_TRUE(trainer.IsConnecting());
    // Several changes are awaited on each link, so the order checks below have more than one event
    // to look at.
    ASSERT_TRUE(Frames([&] {
        return trainerEvents.Count("changed ") >= 3 && phoneEvents.Count("changed ") >= 2;
    }));
    std::vector<std::string> lines = trainerEvents.Lines();
    EXPECT_EQ(lines[0], "connected");
    // Further values may have come since the wait ended, so every line after the first is checked,
    // not just three.
    for (std::size_t i = 1; i < lines.size(); ++i)
        EXPECT_EQ(lines[i], "changed " + std::string(TrainerBox::kSpeed));
    EXPECT_EQ(phoneEvents.Lines()[0], "connected");
    // The subscription named only the service; the event names the characteristic in it that
    // changed.
    EXPECT_EQ(phoneEvents.Lines()[1], "changed " + std::string(HeartRatePhone::kMeasurement));
    EXPECT_EQ(trainer.Services().size(), 1u);
    EXPECT_EQ(trainer.StatusLine(), "Elliptical: connected");
}

TEST_F(TcpLinkTest, ReadsAndWritesReachTheServersDevice) {
    BluetoothLink& link = BluetoothLink::Shared(TrainerBox::kName);
    LinkEvents events(link);
    link.Connect();
    ASSERT_TRUE(Frames([&] { return link.IsConnected(); }));
    // Guards readBack, which the handler writes and the test reads, without relying on which
    // thread raises the event.
    std::mutex mutex;
    std::string readBack;
    link.CharacteristicChanged.Add(
        [&](BluetoothLink&, const std::vector<std::uint8_t>& v, const GattCharacteristicRef&) {
            std::lock_guard lock(mutex);
            readBack = TextOf(v);
        });
    // The write, the read and the subscription are issued back to back without waiting, which
    // leaves their order entirely to the link and the server.
    link.WriteText(GattCharacteristicRef(TrainerBox::kFriction, TrainerBox::kService), "4");
    link.ReadCharacteristic(GattCharacteristicRef(TrainerBox::kFriction, TrainerBox::kService));
    // No such service exists on the trainer, so this must end in ServiceNotFound and not in
    // silence.
    link.Subscribe(GattServiceRef("DEAD"));
    // Exactly one change is expected, the answer to the read; the write must not raise one of its
    // own.
    ASSERT_TRUE(Frames(
        [&] { return events.Count("changed ") == 1 && events.Count("no service DEAD") == 1; }));
    {
        // The value is read under the lock because the server is still running.
        auto lock = server_.LockWorld();
        EXPECT_EQ(world_.Trainer().FrictionLevel(), 4);
    }
    EXPECT_EQ(SimWorld().Trainer().FrictionLevel(), 0) << "the local sim was not used";
    // Requests keep their order on the way, so the read sees the write before it.
    {
        std::lock_guard lock(mutex);
        EXPECT_EQ(readBack, "4");
    }
    // The server's report of the write reaches the package's trace.
    EXPECT_NE(BluetoothLink::TraceJson().find("Elliptical"), std::string::npos);
}

TEST_F(TcpLinkTest, FailureAndLossReachTheLink) {
    // No device has this name, so the attempt must end in a failure event.
    BluetoothLink& nobody = BluetoothLink::Create("Nobody");
    LinkEvents nobodyEvents(nobody);
    nobody.Connect();
    ASSERT_TRUE(Frames([&] { return nobodyEvents.Count("failed") == 1; }));

    BluetoothLink& link = BluetoothLink::Shared(TrainerBox::kName);
    LinkEvents events(link);
    link.Connect();
    ASSERT_TRUE(Frames([&] { return link.IsConnected(); }));
    // Stopping the server under a connected link must surface through ConnectionFailed, the same
    // event as an attempt that never succeeded.
    server_.Stop();
    ASSERT_TRUE(Frames([&] { return events.Count("failed") == 1; }));
    EXPECT_FALSE(link.IsConnected());
    // Comparing the whole list also shows that the loss is reported once and that no second
    // "connected" slips in.
    EXPECT_EQ(events.Lines(), (std::vector<std::string>{"connected", "failed"}));
}

TEST_F(TcpLinkTest, ClassicLinksStayOnTheLocalRadio) {
    // The mode is switched off before the link is created, which makes it a classic one although
    // the server address is set.
    BluetoothLink::SetLowEnergyMode(false);
    BluetoothLink& link = BluetoothLink::Create(LedBoard::kName);
    link.Connect();
    ASSERT_TRUE(Frames([&] { return link.IsConnected(); }));
    // A connected link with no client on the server shows that the connection was made locally.
    EXPECT_EQ(server_.ClientCount(), 0u);
}

}  // namespace
}  // namespace Tarnivo
