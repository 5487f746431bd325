// The link against the simulated radio: identity, ids, scan, paired, connect, failure and loss,
// event order and handler removal.
#include <gtest/gtest.h>

#include "LinkFixture.h"
#include "platform/log/Log.h"

namespace Tarnivo {
namespace {

// Checks what a caller sees of a link from obtaining it to losing it. A test sets the mode before
// it obtains a link, because the link takes its mode at that moment. It then starts a request,
// steps game time through the fixture and compares the raised events or the status line. Requests
// merely start work: the outcome comes later as an event raised inside Tick, so a check made too
// few frames later finds nothing. Mode, radio, server address and hooks are static state shared by
// the links, so the tests rely on the fixture's reset. Scripts on the simulated devices decide how
// a request ends.
class LinkConnection : public LinkFixture {};

TEST_F(LinkConnection, SharedLinkIsOneObjectThatANameRenamesAndNewLinksAreDistinct) {
    BluetoothLink& nameless = BluetoothLink::Shared();
    // The empty name relies on the reset in SetUp, since other tests name this same shared link.
    EXPECT_EQ(nameless.DeviceName(), "") << "obtained first without a name";
    BluetoothLink& a = BluetoothLink::Shared("Elliptical");
    EXPECT_EQ(&a, &nameless);
    EXPECT_EQ(a.DeviceName(), "Elliptical") << "obtaining it with a name names it";
    EXPECT_EQ(&BluetoothLink::Shared(), &a);
    EXPECT_EQ(a.DeviceName(), "Elliptical") << "obtaining it without a name keeps the name";
    EXPECT_EQ(&BluetoothLink::Shared("HC-05"), &a);
    EXPECT_EQ(a.DeviceName(), "HC-05");
    // The new link gets the name the shared one has at this point, so the checks below show that a
    // name does not identify a link: the objects and ids differ, and looking up a's id gives a,
    // not its namesake.
    BluetoothLink& fresh = BluetoothLink::Create("HC-05");
    EXPECT_NE(&fresh, &a);
    EXPECT_NE(fresh.Id(), a.Id());
    EXPECT_EQ(BluetoothLink::FindById(a.Id()), &a);
    fresh.SetDeviceName("HC-08");
    EXPECT_EQ(a.DeviceName(), "HC-05") << "a new link's name is its own";
}

TEST_F(LinkConnection, RenamingTheSharedLinkWhileConnectedKeepsTheConnection) {
    BluetoothLink::SetLowEnergyMode(true);
    BluetoothLink& link = BluetoothLink::Shared("Elliptical");
    link.Connect();
    Run(0.3);
    ASSERT_TRUE(link.IsConnected());
    // The mode changes while the link is connected, so the next call to Shared has two things to
    // apply, a name and a mode. Only the name may take effect; the mode waits until the link is
    // idle.
    BluetoothLink::SetLowEnergyMode(false);
    EXPECT_EQ(&BluetoothLink::Shared("HC-05"), &link);
    EXPECT_TRUE(link.IsConnected()) << "naming is not disconnecting";
    EXPECT_TRUE(link.IsLowEnergy()) << "the mode of a busy link stays";
    EXPECT_EQ(link.StatusLine(), "HC-05: connected");
    link.Disconnect();
    // Obtaining the link again is what applies the waiting mode. Without this call the link would
    // stay Low-Energy, and the connect below would fail because HC-05 is a classic device.
    EXPECT_FALSE(BluetoothLink::Shared().IsLowEnergy()) << "idle again, it takes the mode";
    link.Connect();
    Run(0.3);
    EXPECT_EQ(link.StatusLine(), "HC-05: connected") << "the next connect goes to the new name";
}

TEST_F(LinkConnection, IdsAreUniqueAndFindTheLink) {
    BluetoothLink& a = BluetoothLink::Create("HC-05");
    BluetoothLink& b = BluetoothLink::Create("HC-05");
    EXPECT_NE(a.Id(), b.Id());
    EXPECT_EQ(BluetoothLink::FindById(a.Id()), &a);
    EXPECT_EQ(BluetoothLink::FindById(b.Id()), &b);
    // An id that no link holds gives null, so callers that keep ids must check the result.
    EXPECT_EQ(BluetoothLink::FindById(b.Id() + 100), nullptr);
}

TEST_F(LinkConnection, ModeIsTakenWhenTheLinkIsObtained) {
    BluetoothLink::SetLowEnergyMode(true);
    // The mode is switched between the two Create calls and read back only afterwards, which shows
    // that each link keeps the mode it was created under.
    BluetoothLink& le = BluetoothLink::Create("HC-08");
    BluetoothLink::SetLowEnergyMode(false);
    BluetoothLink& classic = BluetoothLink::Create("HC-05");
    EXPECT_TRUE(le.IsLowEnergy());
    EXPECT_FALSE(classic.IsLowEnergy());
    // The shared link follows the mode each time it is obtained while idle, with or without a
    // name.
    BluetoothLink& shared = BluetoothLink::Shared("X");
    EXPECT_FALSE(shared.IsLowEnergy());
    BluetoothLink::SetLowEnergyMode(true);
    EXPECT_TRUE(BluetoothLink::Shared("X").IsLowEnergy());
    BluetoothLink::SetLowEnergyMode(false);
    EXPECT_FALSE(BluetoothLink::Shared().IsLowEnergy());
    // ... but not while it scans: the scan's kind stays the link's.
    ASSERT_TRUE(shared.Scan());
    BluetoothLink::SetLowEnergyMode(true);
    EXPECT_FALSE(BluetoothLink::Shared().IsLowEnergy());
}

TEST_F(LinkConnection, ScanEndsAfterScanTimeWithTheDevicesOfTheLinksKind) {
    BluetoothLink::SetLowEnergyMode(true);
    BluetoothLink& link = BluetoothLink::Shared("Elliptical");
    std::vector<NearbyDevice> found;
    int ends = 0;
    link.ScanEnded.Add([&](BluetoothLink& l, const std::vector<NearbyDevice>& d) {
        EXPECT_EQ(&l, &link);
        found = d;
        ++ends;
    });
    ASSERT_TRUE(link.Scan());
    EXPECT_FALSE(link.Scan()) << "a second scan while one runs does not start";
    // The first check falls at 0.9 s and the second at 1.1 s, so the scan has to end between them.
    // The margin on both sides keeps the test independent of the exact frame.
    Run(0.9);
    EXPECT_EQ(ends, 0);
    Run(0.2);
    ASSERT_EQ(ends, 1);
    std::vector<std::string> names;
    for (const auto& d : found) names.push_back(d.name);
    // The order is part of the check. HC-05 is not in the list because it is a classic device and
    // this link scans for Low-Energy ones.
    EXPECT_EQ(names, (std::vector<std::string>{"Elliptical", "HC-08", "raspberrypi",
                                               "HUAWEI Y7 Prime 2018", "ChatPad", "Kelmo Tab",
                                               "Lab Terminal"}));
    EXPECT_EQ(found[0].address, World().Trainer().Address());
    EXPECT_EQ(found[0].rssi, -58);
    EXPECT_TRUE(link.Scan()) << "a new scan starts once the last one ended";
}

TEST_F(LinkConnection, LowEnergyPairedMeansFoundByTheLastScanOrBonded) {
    BluetoothLink::SetLowEnergyMode(true);
    BluetoothLink& link = BluetoothLink::Shared("Elliptical");
    EXPECT_FALSE(link.IsPaired());
    link.Scan();
    Run(1.1);
    EXPECT_TRUE(link.IsPaired());
    // The second scan starts at 1.1 s, while the trainer is still present, and ends after it has
    // left at 2.0 s. The device is therefore missing from the result although it was there when
    // the scan began.
    World().Trainer().Present().Set({{0, true}, {2.0, false}});
    link.Scan();
    Run(1.1);
    EXPECT_FALSE(link.IsPaired()) << "gone from the last scan";
    // No scan follows this line, so the last scan still lacks the trainer and the bond alone makes
    // IsPaired true.
    World().Trainer().Paired().SetConstant(true);
    EXPECT_TRUE(link.IsPaired()) << "bonded";
}

TEST_F(LinkConnection, ClassicPairedMeansInThePairedList) {
    BluetoothLink& link = BluetoothLink::Shared("HC-05");
    // No mode is set here, so the test depends on classic being the mode after a reset. The assert
    // stops it early if that changes.
    ASSERT_FALSE(link.IsLowEnergy());
    EXPECT_TRUE(link.IsPaired());
    auto paired = BluetoothLink::PairedDevices();
    ASSERT_EQ(paired.size(), 1u);
    EXPECT_EQ(paired[0].name, "HC-05");
    // The pairing is removed in the world without a scan or a frame, so IsPaired has to look at
    // the current state and not at the list fetched above.
    World().Find("HC-05")->Paired().SetConstant(false);
    EXPECT_FALSE(link.IsPaired());
}

TEST_F(LinkConnection, ConnectReportsConnectedAfterConnectTime) {
    BluetoothLink::SetLowEnergyMode(true);
    BluetoothLink& link = BluetoothLink::Shared("Elliptical");
    // The log is attached before Connect so that it cannot miss an event.
    EventLog log(link);
    link.Connect();
    EXPECT_TRUE(link.IsConnecting());
    EXPECT_FALSE(link.IsConnected());
    // Three frames reach 0.15 s, where the attempt is still open. Two more reach 0.25 s, by which
    // time it has completed and raised exactly one event.
    Run(0.15);
    EXPECT_TRUE(log.lines.empty());
    Run(0.1);
    EXPECT_EQ(log.lines, std::vector<std::string>{"connected"});
    EXPECT_TRUE(link.IsConnected());
    EXPECT_EQ(link.StatusLine(), "Elliptical: connected");
}

TEST_F(LinkConnection, RequestsThatCannotStartThrowWithTheirReason) {
    BluetoothLink::SetLowEnergyMode(true);
    BluetoothLink& nameless = BluetoothLink::Create();
    EXPECT_THROW(nameless.Connect(), BluetoothError);
    // This block needs no FAIL after the call, because the check above has already shown that it
    // throws. The block is here to compare the message.
    try {
        nameless.Connect();
    } catch (const BluetoothError& e) {
        EXPECT_STREQ(e.what(), "No device name set");
    }
    BluetoothLink& link = BluetoothLink::Create("Elliptical");
    link.Connect();
    try {
        link.Connect();
        FAIL() << "connecting twice";
    } catch (const BluetoothNotEnabled&) {
        FAIL() << "wrong kind";
    } catch (const BluetoothError& e) {
        EXPECT_STREQ(e.what(), "Already connecting to Elliptical");
    }
    EXPECT_FALSE(nameless.IsConnecting()) << "a refused request changes nothing";
}

TEST_F(LinkConnection, RadioOffIsItsOwnKindOfError) {
    // The link is created while the radio is still on, so the errors below come from the requests
    // and not from Create.
    BluetoothLink& link = BluetoothLink::Create("HC-05");
    BluetoothLink::LocalRadio().SetEnabled(false);
    EXPECT_FALSE(BluetoothLink::IsBluetoothEnabled());
    EXPECT_THROW(link.Connect(), BluetoothNotEnabled);
    EXPECT_THROW(BluetoothLink::Shared("Other"), BluetoothNotEnabled);
    // Scan reports a disabled radio by returning false, while Connect and Shared throw. Callers
    // have to handle both forms.
    EXPECT_FALSE(link.Scan());
    try {
        // Catching the base type here shows that code which handles only BluetoothError also sees
        // the disabled radio.
        link.Connect();
    } catch (const BluetoothError& e) {
        EXPECT_STREQ(e.what(), "Bluetooth is not enabled");
    }
    BluetoothLink::EnableBluetooth();
    EXPECT_TRUE(BluetoothLink::IsBluetoothEnabled());
    EXPECT_NO_THROW(link.Connect());
}

// One way for a connection attempt to fail. The name becomes part of the test's name, so it must
// be unique and made of letters and digits. A null script leaves the world as it is, and reason is
// the text the status line shows in parentheses.
struct FailCase {
    const char* name;
    const char* device;
    bool lowEnergy;
    std::function<void(VirtualPeerWorld&)> script;
    const char* reason;
};

// GoogleTest finds this by argument lookup, so it has to stay in the namespace of FailCase.
// Without it a failing case would be printed as raw bytes.
void PrintTo(const FailCase& c, std::ostream* os) {
    *os << c.name;
}

class ConnectFailure : public LinkFixture, public ::testing::WithParamInterface<FailCase> {};

TEST_P(ConnectFailure, RaisesConnectionFailedOnceAndLeavesTheLinkIdle) {
    const FailCase& c = GetParam();
    // The script runs before the link is created, so its times count from the start of the test,
    // when game time is 0.
    if (c.script) c.script(World());
    BluetoothLink::SetLowEnergyMode(c.lowEnergy);
    BluetoothLink& link = BluetoothLink::Create(c.device);
    EventLog log(link);
    link.Connect();
    // One second is several times the connect time. An event raised twice would therefore appear
    // in the log and break the comparison with a single entry.
    Run(1.0);
    EXPECT_EQ(log.lines, std::vector<std::string>{"failed"});
    EXPECT_FALSE(link.IsConnected());
    EXPECT_FALSE(link.IsConnecting());
    // For the first case the line reads "Nobody: not connected (out of range)".
    EXPECT_EQ(link.StatusLine(), std::string(c.device) + ": not connected (" + c.reason + ")");
    EXPECT_NO_THROW(link.Connect()) << "the link can try again";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ConnectFailure,
    ::testing::Values(
        FailCase{"UnknownDevice", "Nobody", true, nullptr, "out of range"},
        FailCase{"Absent", "Elliptical", true,
                 [](VirtualPeerWorld& w) { w.Trainer().Present().SetConstant(false); },
                 "out of range"},
        FailCase{"Refuses", "HC-08", true,
                 [](VirtualPeerWorld& w) { w.Find("HC-08")->FailConnect().SetConstant(true); },
                 "refused the connection"},
        FailCase{"ClassicDeviceOnLowEnergyLink", "HC-05", true, nullptr,
                 "a classic device, not a Low-Energy one"},
        FailCase{"LowEnergyDeviceOnClassicLink", "HC-08", false, nullptr,
                 "a Low-Energy device, not a classic one"},
        FailCase{"VanishesWhileConnecting", "Elliptical", true,
                 [](VirtualPeerWorld& w) {
                     // The device is present when Connect is called and gone at 0.1 s, before the
                     // attempt completes at about 0.2 s. Being in range at the start is not
                     // enough.
                     w.Trainer().Present().Set({{0, true}, {0.1, false}});
                 },
                 "out of range"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(LinkConnection, DeviceThatVanishesDropsTheLinkWithConnectionFailed) {
    // The connection is up at about 0.2 s. The checks then fall at about 1.7 s, before the loss,
    // and 2.2 s, just after it. The next connect is made at about 3.7 s, when the device has been
    // back since 3.0 s.
    World().Trainer().Present().Set({{0, true}, {2.0, false}, {3.0, true}});
    BluetoothLink& link = Connected("Elliptical", true);
    // Attached after the link has connected, so the log starts with the loss and not with the
    // first connected event.
    EventLog log(link);
    Run(1.5);
    EXPECT_TRUE(link.IsConnected());
    Run(0.5);
    EXPECT_EQ(log.lines, std::vector<std::string>{"failed"});
    EXPECT_FALSE(link.IsConnected());
    Run(1.5);
    link.Connect();
    Run(0.3);
    EXPECT_EQ(log.lines, (std::vector<std::string>{"failed", "connected"}));
}

TEST_F(LinkConnection, DeviceServesOneLinkAtATime) {
    BluetoothLink& first = Connected("HC-05", false);
    BluetoothLink& second = BluetoothLink::Create("HC-05");
    EventLog log(second);
    // Connecting to a device in use does not throw. The refusal arrives later as a failed event,
    // with the reason in the status line.
    second.Connect();
    Run(0.3);
    EXPECT_EQ(log.lines, std::vector<std::string>{"failed"});
    EXPECT_EQ(second.StatusLine(), "HC-05: not connected (busy with another link)");
    // Disconnecting frees the device at once; no frame has to pass before the second link may ask
    // again.
    first.Disconnect();
    second.Connect();
    Run(0.3);
    EXPECT_TRUE(second.IsConnected());
}

TEST_F(LinkConnection, DisconnectClosesWithoutEventsAndCancelsAnAttempt) {
    BluetoothLink& link = Connected("HC-05", false);
    EventLog log(link);
    link.Disconnect();
    EXPECT_FALSE(link.IsConnected());
    // The attempt is started and cancelled without a frame between. Run then goes well past the
    // connect time, so an attempt that survived the cancel would show up in the log.
    link.Connect();
    link.Disconnect();
    Run(1.0);
    EXPECT_TRUE(log.lines.empty()) << "no event for a closed link or a cancelled attempt";
    link.Disconnect();  // closing an idle link is harmless
}

TEST_F(LinkConnection, EventQueuedBeforeDisconnectIsNotRaisedAfterIt) {
    BluetoothLink::SetLowEnergyMode(true);
    BluetoothLink& link = BluetoothLink::Create("Elliptical");
    EventLog log(link);
    link.Connect();
    // Advance the radio only: the connected event is queued, not yet raised.
    Run(0.2);
    ASSERT_EQ(log.lines, std::vector<std::string>{"connected"});
    link.Disconnect();
    link.Connect();
    // Moves the radio beyond the connect time without calling Tick. The second connected event is
    // now waiting in the queue when Disconnect is called.
    Sim().Advance(now_ + 0.3);
    link.Disconnect();
    Run(0.5);
    // The single entry is from the first connection. The queued event of the second one must be
    // discarded, or a handler would hear of a connection that has already been closed.
    EXPECT_EQ(log.lines, std::vector<std::string>{"connected"});
}

TEST_F(LinkConnection, EventsAreRaisedOnlyInTickInArrivalOrder) {
    BluetoothLink::SetLowEnergyMode(true);
    BluetoothLink& a = BluetoothLink::Create("Elliptical");
    BluetoothLink& b = BluetoothLink::Create("HC-08");
    std::vector<std::string> order;
    for (BluetoothLink* l : {&a, &b}) {
        // The handlers take the name from their argument and not from l, which no longer exists
        // when the events are raised.
        l->Connected.Add([&](BluetoothLink& x) { order.push_back(x.DeviceName() + " connected"); });
        l->ScanEnded.Add(
            [&](BluetoothLink& x, const auto&) { order.push_back(x.DeviceName() + " scan"); });
    }
    // The scan is requested first and yet is expected last, so sorting by order of request would
    // fail the test.
    b.Scan();
    Sim().SetTiming({1.0, 0.5});
    a.Connect();
    b.Connect();
    // Everything falls due in one frame: the radio's game-time order decides.
    Sim().Advance(2.0);
    EXPECT_TRUE(order.empty()) << "nothing is raised outside the per-frame dispatch";
    // The time is the one the radio has already reached, so this call adds no radio time and only
    // hands out what is queued.
    BluetoothLink::Tick(2.0);
    // Both connects fall due at the same moment and keep the order in which they were requested.
    // The scan falls due after them.
    EXPECT_EQ(order,
              (std::vector<std::string>{"Elliptical connected", "HC-08 connected", "HC-08 scan"}));
}

TEST_F(LinkConnection, RemovedHandlerStopsAtOnceEvenWithinOneDispatch) {
    BluetoothLink::SetLowEnergyMode(true);
    BluetoothLink& link = BluetoothLink::Create("Elliptical");
    int first = 0, second = 0;
    // Declared ahead of both handlers because the first captures it by reference. It receives the
    // real id only when the second handler is added.
    LinkHandlerId secondId = 0;
    link.ScanEnded.Add([&](BluetoothLink& l, const auto&) {
        ++first;
        l.ScanEnded.Remove(secondId);
    });
    secondId = link.ScanEnded.Add([&](BluetoothLink&, const auto&) { ++second; });
    link.Scan();
    Run(1.1);
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 0) << "removed by an earlier handler of the same event";
    // The id is already gone, so a second removal returns false and leaves the other handler in
    // place, as the count of 1 shows.
    EXPECT_FALSE(link.ScanEnded.Remove(secondId));
    EXPECT_EQ(link.ScanEnded.Count(), 1u);
}

TEST_F(LinkConnection, HandlersRunInTheOrderAddedAndMayCallTheLink) {
    BluetoothLink::SetLowEnergyMode(true);
    BluetoothLink& link = BluetoothLink::Create("Elliptical");
    std::vector<int> order;
    int scans = 0;
    link.ScanEnded.Add([&](BluetoothLink&, const auto&) { order.push_back(1); });
    link.ScanEnded.Add([&](BluetoothLink& l, const auto&) {
        order.push_back(2);
        // Scanning again from a handler, as the trainer service does while the box is away.
        if (++scans < 3) {
            // The scan must count as finished before its event is raised. Otherwise this call
            // would return false, as a second scan does while one is running.
            EXPECT_TRUE(l.Scan());
        }
    });
    link.Scan();
    // The handler starts two more scans, at counts 1 and 2, and stops at 3. Three scans of about a
    // second fit into 3.5 s, and the spare time would reveal a fourth.
    Run(3.5);
    EXPECT_EQ(order, (std::vector<int>{1, 2, 1, 2, 1, 2}));
}

TEST_F(LinkConnection, ThrowingHandlerIsLoggedAndTheOthersStillRun) {
    BluetoothLink::SetLowEnergyMode(true);
    BluetoothLink& a = BluetoothLink::Create("Elliptical");
    BluetoothLink& b = BluetoothLink::Create("HC-08");
    int later = 0;
    // The throwing handler is added first, so the handler after it runs only if the exception is
    // caught for each handler separately.
    a.Connected.Add([](BluetoothLink&) { throw BluetoothError("boom"); });
    a.Connected.Add([&](BluetoothLink&) { ++later; });
    b.Connected.Add([&](BluetoothLink&) { ++later; });
    a.Connect();
    b.Connect();
    LogCapture log;
    EXPECT_NO_THROW(Run(0.25));
    EXPECT_EQ(later, 2) << "the same event's next handler and the next event both ran";
    EXPECT_TRUE(log.Contains(LogLevel::Error, "Bluetooth: an event handler failed: boom"));
}

TEST_F(LinkConnection, QueuedEventsAreBoundedWithAWarning) {
    BluetoothLink& link = Connected("ChatPad", true);
    // The device notifies each line it sends back. (Data events are bounded by the unread
    // messages kept; the link does not listen, so only notifications fill the queue.)
    link.Subscribe(GattCharacteristicRef("ffe1", "ffe0"));
    int raised = 0;
    link.CharacteristicChanged.Add([&](BluetoothLink&, const std::vector<std::uint8_t>&,
                                       const GattCharacteristicRef&) { ++raised; });
    LogCapture log;
    // One frame's worth of echoes, far more than the queue holds.
    std::string burst;
    // 9000 echoes against room for 8192 leave 808 to be dropped. The newest are the ones that go,
    // so a handler still sees an unbroken run from the beginning.
    for (int i = 0; i < 9000; ++i) burst += "a\n";
    link.SendText(burst);
    Frame();
    EXPECT_EQ(raised, 8192);
    EXPECT_TRUE(log.Contains(LogLevel::Warning,
                             "Bluetooth: the event queue is full (8192 events); newer events are "
                             "dropped until the next frame"));
}

TEST_F(LinkConnection, ServerAddressWithoutAClientFailsClearly) {
    // The four refused forms are an underscore in the host name, an empty part between two dots, a
    // number above 255 and port 0.
    EXPECT_THROW(BluetoothLink::SetLowEnergyServerAddress("example_org"), BluetoothError);
    EXPECT_THROW(BluetoothLink::SetLowEnergyServerAddress("peers..org"), BluetoothError);
    EXPECT_THROW(BluetoothLink::SetLowEnergyServerAddress("10.0.0.256"), BluetoothError);
    EXPECT_THROW(BluetoothLink::SetLowEnergyServerAddress("10.0.0.1:0"), BluetoothError);
    BluetoothLink::SetLowEnergyServerAddress("192.168.1.20:7421");
    EXPECT_EQ(BluetoothLink::LowEnergyServerAddress(), "192.168.1.20:7421");
    BluetoothLink::SetLowEnergyMode(true);
    // Creating the link succeeds without a client. The lack shows only when the link is used: Scan
    // returns false and Connect throws.
    BluetoothLink& link = BluetoothLink::Create("HC-08");
    LogCapture capture;
    EXPECT_FALSE(link.Scan());
    try {
        link.Connect();
        FAIL();
    } catch (const BluetoothError& e) {
        EXPECT_STREQ(e.what(), "No Low-Energy server client is available for 192.168.1.20:7421");
    }
    // Classic links stay on the local radio.
    BluetoothLink::SetLowEnergyMode(false);
    EXPECT_NO_THROW(BluetoothLink::Create("HC-05").Connect());
}

TEST_F(LinkConnection, ServerAddressRoutesLowEnergyLinksThroughTheFactorysRadio) {
    // A second sim radio over its own world stands in for the peer server's client.
    VirtualPeerWorld serverWorld;
    // The trainer is absent here but present in the fixture's own world. A failed event therefore
    // proves that the link went through the factory's radio, since the local one would have
    // connected.
    serverWorld.Trainer().Present().SetConstant(false);
    std::string asked;
    BluetoothLink::SetServerRadioFactory([&](const std::string& address) {
        asked = address;
        return std::make_unique<SimRadio>(serverWorld);
    });
    BluetoothLink::SetLowEnergyServerAddress("127.0.0.1");
    BluetoothLink::SetLowEnergyMode(true);
    BluetoothLink& link = BluetoothLink::Create("Elliptical");
    EventLog log(link);
    link.Connect();
    Run(0.5);
    // The factory receives the address just as it was set, with no port added.
    EXPECT_EQ(asked, "127.0.0.1");
    EXPECT_EQ(log.lines, std::vector<std::string>{"failed"}) << "absent in the server's world";
}

TEST_F(LinkConnection, ClientRoleOffRefusesLowEnergyConnects) {
    // The role is on after a reset, so a Low-Energy connect needs no setup unless something has
    // switched it off.
    EXPECT_TRUE(BluetoothLink::LowEnergyClientRole());
    BluetoothLink::SetLowEnergyClientRole(false);
    BluetoothLink::SetLowEnergyMode(true);
    EXPECT_THROW(BluetoothLink::Create("HC-08").Connect(), BluetoothError);
}

TEST_F(LinkConnection, GuiHookReceivesTheLink) {
    BluetoothLink& link = BluetoothLink::Create("HC-05");
    link.OnGUI();  // no hook: nothing happens
    std::string seen;
    BluetoothLink::SetGuiHook([&](const BluetoothLink& l) { seen = l.StatusLine(); });
    link.OnGUI();
    // A link that has not tried to connect has no failure reason, so the status line ends without
    // parentheses.
    EXPECT_EQ(seen, "HC-05: not connected");
}

}  // namespace
}  // namespace Tarnivo
