// The contract of the Radio seam (Radio.h), one suite run on every backend. Each backend comes as a
// small fixture: the radio, the virtual world behind it (scripted under the fixture's lock), and a
// way to let time pass until a condition holds. Where backends legitimately differ, the fixture
// says so in a trait rather than a test leaving a backend out. A new radio joins by adding its
// fixture to RadioBackends. A backend that cannot run on this machine says why (Unavailable), and
// its tests are skipped with that reason.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "bluez/BluezTestBus.h"
#include "bluez/WorldMirror.h"
#include "platform/bluetooth/BluetoothError.h"
#include "platform/bluetooth/Radio.h"
#include "platform/bluetooth/bluez/BluezRadio.h"
#include "platform/bluetooth/peers/FtmsCrossTrainer.h"
#include "platform/bluetooth/peers/VirtualPeerWorld.h"
#include "platform/bluetooth/sim/SimRadio.h"
#include "platform/bluetooth/tcp/PeerServer.h"
#include "platform/bluetooth/tcp/TcpRadio.h"
#include "support/RadioRecorder.h"

namespace Tarnivo {
namespace {

std::vector<std::uint8_t> Bytes(std::string_view text) {
    return std::vector<std::uint8_t>(text.begin(), text.end());
}

std::string Text(const std::vector<std::uint8_t>& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

std::string Lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

std::int32_t Int32(const std::vector<std::uint8_t>& v) {
    if (v.size() != 4) return INT32_MIN;
    return static_cast<std::int32_t>(
        static_cast<std::uint32_t>(v[0]) | (static_cast<std::uint32_t>(v[1]) << 8) |
        (static_cast<std::uint32_t>(v[2]) << 16) | (static_cast<std::uint32_t>(v[3]) << 24));
}

// Package calls in progress on this thread (see PackageCall).
thread_local int tPackageCalls = 0;

// Marks a stretch of the test in which it calls into the radio as the package would: a report
// raised on this thread meanwhile came from inside such a call.
class PackageCall {
  public:
    PackageCall() { ++tPackageCalls; }
    ~PackageCall() { --tPackageCalls; }
    PackageCall(const PackageCall&) = delete;
    PackageCall& operator=(const PackageCall&) = delete;
};

using Kind = Testing::ReportKind;
using Report = Testing::RadioReport;

// Records every report of a radio (support/RadioRecorder.h), each marked with whether it was raised
// inside a package call. On every report but PeerWrite it calls back into the radio, as the package
// may from any event: a radio that reports while holding its own lock hangs here.
class Recorder : public Testing::RadioRecorder {
  public:
    using Hook = std::function<void(const Report&)>;

    void CallBackInto(Radio& radio) { radio_ = &radio; }
    // Runs on the reporting thread after each report is recorded, outside the recorder's lock.
    void OnReport(Hook hook) {
        std::lock_guard lock(hookMutex_);
        hook_ = std::move(hook);
    }

  protected:
    void Stamp(Report& r) override { r.insideCall = tPackageCalls > 0; }
    void Recorded(const Report& r) override {
        Hook hook;
        {
            std::lock_guard lock(hookMutex_);
            hook = hook_;
        }
        if (r.kind != Kind::PeerWrite && radio_) {
            (void)radio_->Enabled();
            (void)radio_->Services(r.linkId);
        }
        if (hook) hook(r);
    }

  private:
    std::mutex hookMutex_;
    Hook hook_;
    Radio* radio_ = nullptr;
};

// ---- The backends ----

// The sim radio on a world of its own. Time is game time and passes only by Advance, frame by
// frame, so a wait costs no real time and repeats exactly.
class SimBackend {
  public:
    static constexpr const char* kName = "sim";
    // Reports come from inside Advance, on the thread that calls it.
    static constexpr bool kHasOwnThread = false;
    // A device's GATT table comes in the device's own spelling of its UUIDs.
    static constexpr bool kTableInBluezSpelling = false;

    SimBackend() : radio_(world_) {}

    Radio& Get() { return radio_; }
    VirtualPeerWorld& World() { return world_; }
    std::unique_lock<std::mutex> LockWorld() { return radio_.LockWorld(); }
    // Runs frames until done() holds; false after a minute of game time. A frame takes
    // microseconds; one that takes seconds waits for reports that will never come, and would hold
    // the game up as long.
    bool Await(Recorder&, const std::function<bool()>& done) {
        for (int frame = 0; frame < 1200; ++frame) {
            if (done()) return true;
            now_ += 0.05;
            const auto start = std::chrono::steady_clock::now();
            radio_.Advance(now_);
            const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
            if (took.count() > 2.0) {
                ADD_FAILURE() << "the frame to game time " << now_ << " took " << took.count()
                              << " s of real time";
                return false;
            }
        }
        return done();
    }

  protected:
    VirtualPeerWorld world_;
    SimRadio radio_;
    double now_ = 0;
};

// The sim radio with asynchronous delivery, as the package runs it when the game asks: time still
// passes by Advance, but the reports come from the radio's delivery thread.
class SimAsyncBackend : public SimBackend {
  public:
    static constexpr const char* kName = "simAsync";
    static constexpr bool kHasOwnThread = true;

    SimAsyncBackend() { radio_.SetAsyncDelivery(true); }
};

// A peer server on loopback (an ephemeral port, its own real clock) serving a world, and a TCP
// radio to it. Time passes on its own; a wait is real time, bounded.
class TcpBackend {
  public:
    static constexpr const char* kName = "tcp";
    // Reports come from the radio's network thread.
    static constexpr bool kHasOwnThread = true;
    static constexpr bool kTableInBluezSpelling = false;

    TcpBackend() : server_(world_, Options()) {
        server_.Start();
        radio_ = std::make_unique<TcpRadio>(Ipv4Endpoint{"127.0.0.1", server_.Port()});
    }
    ~TcpBackend() {
        radio_.reset();
        server_.Stop();
    }

    Radio& Get() { return *radio_; }
    VirtualPeerWorld& World() { return world_; }
    std::unique_lock<std::mutex> LockWorld() { return server_.LockWorld(); }
    bool Await(Recorder& recorder, const std::function<bool()>& done) {
        return recorder.WaitFor(done, std::chrono::seconds(20));
    }

  private:
    static PeerServerOptions Options() {
        PeerServerOptions o;
        o.listen = {"127.0.0.1", 0};
        o.scanSeconds = 0.3;
        o.connectSeconds = 0.05;
        return o;
    }

    VirtualPeerWorld world_;
    PeerServer server_;
    std::unique_ptr<TcpRadio> radio_;
};

// The BlueZ radio on a private bus, BlueZ's stand-in (python-dbusmock's bluez5 template) on it,
// and a mirror that keeps the stand-in in step with a world (WorldMirror). Time is the mirror's
// real clock; a wait is real time, bounded. Skipped where the stand-in cannot run.
class BluezBackend {
  public:
    static constexpr const char* kName = "bluez";
    // Reports come from the radio's bus thread.
    static constexpr bool kHasOwnThread = true;
    // BlueZ spells every UUID of a device's table in the 128-bit form, in lower case, whatever
    // the device's own spelling.
    static constexpr bool kTableInBluezSpelling = true;

    BluezBackend() {
        missing_ = BluezStandIn::Missing();
        if (!missing_.empty()) return;
        const std::string why = bus_.Start();
        if (!why.empty()) throw std::runtime_error("BlueZ's stand-in: " + why);
        bus_.AddAdapter();
        mirror_ = std::make_unique<WorldMirror>(world_, bus_.Address());
        mirror_->Start();
        // The radio reads the bus address when it opens; the process's setting comes back after.
        const char* before = std::getenv(BluezRadio::kBusVariable);
        const std::string saved = before ? before : "";
        ::setenv(BluezRadio::kBusVariable, bus_.Address().c_str(), 1);
        try {
            radio_ = std::make_unique<BluezRadio>();
        } catch (...) {
            RestoreBus(before != nullptr, saved);
            throw;
        }
        RestoreBus(before != nullptr, saved);
        radio_->SetScanLength(std::chrono::milliseconds(300));
        radio_->SetStreamConnector([this](const std::string& address, std::chrono::milliseconds) {
            return mirror_->OpenStream(address);
        });
    }
    ~BluezBackend() {
        radio_.reset();
        if (mirror_) {
            mirror_->Stop();
            EXPECT_EQ(mirror_->Failure(), "") << "the world and BlueZ's stand-in fell out of step";
        }
    }

    // Why this backend cannot run here; empty when it can.
    const std::string& Unavailable() const { return missing_; }
    // (Not called when the backend is unavailable: the test is skipped first.)
    Radio& Get() { return *radio_; }
    VirtualPeerWorld& World() { return world_; }
    std::unique_lock<std::mutex> LockWorld() { return mirror_->LockWorld(); }
    bool Await(Recorder& recorder, const std::function<bool()>& done) {
        return recorder.WaitFor(done, std::chrono::seconds(20));
    }

  private:
    static void RestoreBus(bool wasSet, const std::string& value) {
        if (wasSet) {
            ::setenv(BluezRadio::kBusVariable, value.c_str(), 1);
        } else {
            ::unsetenv(BluezRadio::kBusVariable);
        }
    }

    std::string missing_;
    VirtualPeerWorld world_;
    BluezStandIn bus_;
    std::unique_ptr<WorldMirror> mirror_;
    std::unique_ptr<BluezRadio> radio_;
};

// ---- The suite ----

const GattCharacteristicRef kSpeedLower(Lower(TrainerBox::kSpeed), Lower(TrainerBox::kService));
const GattCharacteristicRef kBatteryLower(Lower(TrainerBox::kBattery), Lower(TrainerBox::kService));
const GattCharacteristicRef kFrictionLower(Lower(TrainerBox::kFriction),
                                           Lower(TrainerBox::kService));

template <typename Backend>
class RadioContract : public ::testing::Test {
  protected:
    // A link of its own for Settle's scans.
    static constexpr int kSettleLink = 99;

    void SetUp() override {
        if constexpr (requires { backend_.Unavailable(); }) {
            if (!backend_.Unavailable().empty()) {
                GTEST_SKIP() << Backend::kName << " cannot run here: " << backend_.Unavailable();
            }
        }
        TheRadio().Attach(events_);
        events_.CallBackInto(TheRadio());
    }

    Radio& TheRadio() { return backend_.Get(); }
    bool Await(const std::function<bool()>& done) { return backend_.Await(events_, done); }
    bool AwaitCount(Kind kind, int linkId, std::size_t n = 1) {
        return Await([&] { return events_.Count(kind, linkId) >= n; });
    }
    // Connects the link and waits for the outcome; true when it connected.
    bool ConnectOk(int linkId, const std::string& device, bool lowEnergy) {
        const std::size_t connected = events_.Count(Kind::Connected, linkId);
        const std::size_t failed = events_.Count(Kind::ConnectionFailed, linkId);
        TheRadio().Connect(linkId, device, lowEnergy);
        Await([&] {
            return events_.Count(Kind::Connected, linkId) > connected ||
                   events_.Count(Kind::ConnectionFailed, linkId) > failed;
        });
        return events_.Count(Kind::Connected, linkId) > connected;
    }
    // Lets what the radio has on its way arrive: the end of a scan begun now follows every report
    // already due (requests and reports keep their order, and a scan takes longer than a frame).
    void Settle() {
        const std::size_t n = events_.Count(Kind::ScanEnded, kSettleLink);
        ASSERT_TRUE(TheRadio().StartScan(kSettleLink, true));
        ASSERT_TRUE(AwaitCount(Kind::ScanEnded, kSettleLink, n + 1));
    }
    // Runs f on the world while the radio holds still.
    template <typename F>
    auto InWorld(F f) {
        auto lock = backend_.LockWorld();
        return f(backend_.World());
    }

    Recorder events_;
    Backend backend_;
};

class BackendName {
  public:
    template <typename T>
    static std::string GetName(int) {
        return T::kName;
    }
};

using RadioBackends = ::testing::Types<SimBackend, SimAsyncBackend, TcpBackend, BluezBackend>;
TYPED_TEST_SUITE(RadioContract, RadioBackends, BackendName);

// ---- Scan and the paired list ----

TYPED_TEST(RadioContract, ScanFindsPresentDevicesOfItsKindAndEndsForTheScanningLinkOnly) {
    this->InWorld([](VirtualPeerWorld& w) {
        w.Find("Kelmo Tab")->Present().SetConstant(false);
        w.Find(FtmsCrossTrainer::kName)->Present().SetConstant(true);
    });
    ASSERT_TRUE(this->ConnectOk(3, SerialModule::kName, true));  // a busy link that never scans
    ASSERT_TRUE(this->TheRadio().StartScan(1, true));
    EXPECT_FALSE(this->TheRadio().StartScan(1, true)) << "a link scans once at a time";
    ASSERT_TRUE(this->TheRadio().StartScan(2, false));
    ASSERT_TRUE(this->AwaitCount(Kind::ScanEnded, 1));
    ASSERT_TRUE(this->AwaitCount(Kind::ScanEnded, 2));
    this->Settle();

    auto names = [](const Report& r) {
        std::vector<std::string> out;
        for (const NearbyDevice& d : r.devices) out.push_back(d.name);
        return out;
    };
    const std::vector<Report> le = this->events_.Of(Kind::ScanEnded, 1);
    const std::vector<Report> classic = this->events_.Of(Kind::ScanEnded, 2);
    ASSERT_EQ(le.size(), 1u) << this->events_.Listing();
    ASSERT_EQ(classic.size(), 1u) << this->events_.Listing();
    EXPECT_EQ(this->events_.Count(Kind::ScanEnded, 3), 0u);

    // Found with its address and signal, and its advertised services in whatever spelling the
    // radio reports them: the box's own service, and the cross trainer's fitness machine.
    auto found = [&](const char* name) -> const NearbyDevice* {
        for (const NearbyDevice& d : le[0].devices) {
            if (d.name == name) return &d;
        }
        return nullptr;
    };
    const NearbyDevice* box = found(TrainerBox::kName);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->address, "24:6F:28:1A:7C:E2");
    EXPECT_EQ(box->rssi, -58);
    EXPECT_EQ(box->services.size(), 1u);
    EXPECT_TRUE(box->Offers(TrainerBox::kService));
    EXPECT_FALSE(box->Offers("1826"));
    const NearbyDevice* ftms = found(FtmsCrossTrainer::kName);
    ASSERT_NE(ftms, nullptr);
    EXPECT_TRUE(ftms->Offers("1826"));
    EXPECT_TRUE(classic[0].devices[0].services.empty()) << "a classic board advertises none";
    const std::vector<std::string> leNames = names(le[0]);
    for (const char* device : {"HC-08", "raspberrypi", "ChatPad"}) {
        EXPECT_NE(std::find(leNames.begin(), leNames.end(), device), leNames.end()) << device;
    }
    for (const char* device : {"Kelmo Tab", "HC-05"}) {
        EXPECT_EQ(std::find(leNames.begin(), leNames.end(), device), leNames.end()) << device;
    }
    EXPECT_EQ(names(classic[0]), std::vector<std::string>{LedBoard::kName});

    EXPECT_TRUE(this->TheRadio().StartScan(1, true)) << "a scan that ended frees its link";
    ASSERT_TRUE(this->AwaitCount(Kind::ScanEnded, 1, 2));
}

TYPED_TEST(RadioContract, PairedDevicesAreTheBondedOnesAndFollowTheWorld) {
    auto names = [&] {
        std::vector<std::string> out;
        for (const NearbyDevice& d : this->TheRadio().PairedDevices()) out.push_back(d.name);
        return out;
    };
    const std::vector<NearbyDevice> first = this->TheRadio().PairedDevices();
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0].name, LedBoard::kName);
    EXPECT_EQ(first[0].address, "98:D3:31:F5:2B:10");

    this->InWorld([](VirtualPeerWorld& w) { w.Find(PiBoard::kName)->Paired().SetConstant(true); });
    ASSERT_TRUE(this->Await([&] { return names().size() == 2; }));
    EXPECT_EQ(names(), (std::vector<std::string>{LedBoard::kName, PiBoard::kName}));

    this->InWorld(
        [](VirtualPeerWorld& w) { w.Find(LedBoard::kName)->Paired().SetConstant(false); });
    ASSERT_TRUE(this->Await([&] { return names() == std::vector<std::string>{PiBoard::kName}; }))
        << "unpaired devices leave the list";
}

// ---- Connecting ----

TYPED_TEST(RadioContract, ConnectSucceedsOnceAndOffersTheDevicesTable) {
    this->TheRadio().Connect(3, SerialModule::kName, true);
    EXPECT_THROW(this->TheRadio().Connect(3, SerialModule::kName, true), BluetoothError)
        << "connecting already";
    ASSERT_TRUE(this->ConnectOk(1, TrainerBox::kName, true)) << this->events_.Listing();
    ASSERT_TRUE(this->ConnectOk(2, LedBoard::kName, false)) << this->events_.Listing();
    ASSERT_TRUE(this->AwaitCount(Kind::Connected, 3));
    EXPECT_THROW(this->TheRadio().Connect(1, TrainerBox::kName, true), BluetoothError)
        << "connected already";
    this->Settle();
    for (int link : {1, 2, 3}) {
        EXPECT_EQ(this->events_.Count(Kind::Connected, link), 1u) << link;
        EXPECT_EQ(this->events_.Count(Kind::ConnectionFailed, link), 0u) << this->events_.Listing();
    }

    // The box's table in its own spelling (other services a device offers may come along), or in
    // BlueZ's where BlueZ tells it.
    auto spelt = [](const char* uuid) {
        return TypeParam::kTableInBluezSpelling ? Lower(CanonicalUuid(uuid)) : std::string(uuid);
    };
    const std::vector<GattServiceRef> services = this->TheRadio().Services(1);
    auto box = std::find_if(services.begin(), services.end(), [&](const GattServiceRef& s) {
        return s.uuid == spelt(TrainerBox::kService);
    });
    ASSERT_NE(box, services.end());
    GattServiceRef expected(spelt(TrainerBox::kService));
    expected.AddCharacteristic(spelt(TrainerBox::kSpeed))
        .AddCharacteristic(spelt(TrainerBox::kFriction))
        .AddCharacteristic(spelt(TrainerBox::kVibration))
        .AddCharacteristic(spelt(TrainerBox::kBattery));
    EXPECT_EQ(*box, expected);
    EXPECT_TRUE(this->TheRadio().Services(2).empty()) << "a classic link has no GATT table";
    EXPECT_TRUE(this->TheRadio().Services(7).empty()) << "nor has a link that never connected";
}

TYPED_TEST(RadioContract, ConnectFailsOnceForADeviceThatCannotBeHad) {
    this->InWorld([](VirtualPeerWorld& w) {
        w.Find(PiBoard::kName)->FailConnect().SetConstant(true);
        w.Find("Kelmo Tab")->Present().SetConstant(false);
    });
    struct Case {
        const char* why;
        const char* device;
        bool lowEnergy;
    };
    const Case cases[] = {
        {"refuses", PiBoard::kName, true},
        {"out of range", "Kelmo Tab", true},
        {"unknown", "Nobody", true},
        {"classic device asked for Low-Energy", LedBoard::kName, true},
        {"Low-Energy device asked for classic", TrainerBox::kName, false},
    };
    int link = 0;
    for (const Case& c : cases) this->TheRadio().Connect(++link, c.device, c.lowEnergy);
    link = 0;
    for (const Case& c : cases) {
        ASSERT_TRUE(this->AwaitCount(Kind::ConnectionFailed, ++link)) << c.why;
    }
    this->Settle();
    link = 0;
    for (const Case& c : cases) {
        ++link;
        const std::vector<Report> failed = this->events_.Of(Kind::ConnectionFailed, link);
        ASSERT_EQ(failed.size(), 1u) << c.why << this->events_.Listing();
        EXPECT_FALSE(failed[0].text.empty()) << c.why << ": a reason for the status line";
        EXPECT_EQ(this->events_.Count(Kind::Connected, link), 0u) << c.why;
        EXPECT_TRUE(this->TheRadio().Services(link).empty()) << c.why;
    }

    // A failed attempt leaves its link free, and the device may be had once it stops refusing.
    this->InWorld(
        [](VirtualPeerWorld& w) { w.Find(PiBoard::kName)->FailConnect().SetConstant(false); });
    ASSERT_TRUE(this->ConnectOk(1, PiBoard::kName, true)) << this->events_.Listing();
}

TYPED_TEST(RadioContract, LosingTheDeviceFailsTheConnectionOnceAndEndsItsReports) {
    ASSERT_TRUE(this->ConnectOk(1, TrainerBox::kName, true));
    this->TheRadio().Subscribe(1, kSpeedLower);
    ASSERT_TRUE(this->AwaitCount(Kind::Changed, 1, 2));

    this->InWorld([](VirtualPeerWorld& w) { w.Trainer().Present().SetConstant(false); });
    ASSERT_TRUE(this->AwaitCount(Kind::ConnectionFailed, 1));
    const std::size_t failedAt = [&] {
        const std::vector<Report> all = this->events_.All();
        for (std::size_t i = 0; i < all.size(); ++i) {
            if (all[i].kind == Kind::ConnectionFailed && all[i].linkId == 1) return i;
        }
        return all.size();
    }();
    this->Settle();
    this->Settle();
    EXPECT_EQ(this->events_.Count(Kind::ConnectionFailed, 1), 1u) << this->events_.Listing();
    EXPECT_FALSE(this->events_.Of(Kind::ConnectionFailed, 1)[0].text.empty());
    EXPECT_EQ(this->events_.CountFrom(failedAt + 1, 1), 0u)
        << "nothing of the lost connection after its failure" << this->events_.Listing();
    EXPECT_TRUE(this->TheRadio().Services(1).empty());

    // The link connects afresh when the box is back.
    this->InWorld([](VirtualPeerWorld& w) { w.Trainer().Present().SetConstant(true); });
    ASSERT_TRUE(this->ConnectOk(1, TrainerBox::kName, true)) << this->events_.Listing();
}

TYPED_TEST(RadioContract, DisconnectEndsAConnectionOrAnAttemptWithoutAReport) {
    ASSERT_TRUE(this->ConnectOk(1, TrainerBox::kName, true));
    this->TheRadio().Subscribe(1, kSpeedLower);
    ASSERT_TRUE(this->AwaitCount(Kind::Changed, 1, 2));
    this->TheRadio().Connect(2, SerialModule::kName, true);
    const std::size_t closedAt = this->events_.Size();
    this->TheRadio().Disconnect(1);
    this->TheRadio().Disconnect(2);
    this->TheRadio().Disconnect(1);  // twice is harmless
    this->Settle();
    const std::size_t afterOne = this->events_.CountFrom(closedAt, 1);
    this->Settle();
    // A radio with a thread of its own may be handing over a report as Disconnect returns; after
    // that nothing more may come. One reporting from Advance stops at once.
    if constexpr (TypeParam::kHasOwnThread) {
        EXPECT_LE(afterOne, 1u) << this->events_.Listing();
        EXPECT_EQ(this->events_.CountFrom(closedAt, 1), afterOne) << this->events_.Listing();
    } else {
        EXPECT_EQ(this->events_.CountFrom(closedAt, 1), 0u) << this->events_.Listing();
    }
    EXPECT_EQ(this->events_.Count(Kind::ConnectionFailed, 1), 0u);
    EXPECT_EQ(this->events_.CountFrom(0, 2), 0u) << "the cancelled attempt reports nothing";
    EXPECT_TRUE(this->TheRadio().Services(1).empty());

    // Both devices are free again.
    ASSERT_TRUE(this->ConnectOk(3, TrainerBox::kName, true)) << this->events_.Listing();
    ASSERT_TRUE(this->ConnectOk(2, SerialModule::kName, true)) << this->events_.Listing();

    // A device that one link has just left is the next link's at once, and stays so.
    this->TheRadio().Disconnect(3);
    ASSERT_TRUE(this->ConnectOk(4, TrainerBox::kName, true)) << this->events_.Listing();
    this->Settle();
    EXPECT_EQ(this->events_.Count(Kind::ConnectionFailed, 4), 0u) << this->events_.Listing();
    EXPECT_FALSE(this->TheRadio().Services(4).empty());
}

TYPED_TEST(RadioContract, AReportsHandlerMayDisconnectItsLinkAndNothingOfItFollows) {
    // Several notifications a frame, so more of the link's reports are on their way when the
    // handler of the first one closes it.
    this->InWorld([](VirtualPeerWorld& w) { w.Trainer().SetNotifyHz(200); });
    ASSERT_TRUE(this->ConnectOk(1, TrainerBox::kName, true));
    std::size_t closedAt = 0;
    this->events_.OnReport([&](const Report& r) {
        if (r.kind != Kind::Changed || r.linkId != 1 || closedAt) return;
        closedAt = this->events_.Size();
        this->TheRadio().Disconnect(1);
    });
    this->TheRadio().Subscribe(1, kSpeedLower);
    ASSERT_TRUE(this->AwaitCount(Kind::Changed, 1));
    this->Settle();
    this->events_.OnReport({});
    EXPECT_EQ(this->events_.CountFrom(closedAt, 1), 0u)
        << "reported after the handler disconnected" << this->events_.Listing();

    // The radio goes on: the box is free, and what is due in a frame arrives in it.
    ASSERT_TRUE(this->ConnectOk(2, TrainerBox::kName, true)) << this->events_.Listing();
    this->Settle();
}

// ---- GATT ----

TYPED_TEST(RadioContract, NotificationsCarryTheDevicesValuesInTheCallersSpelling) {
    this->InWorld([](VirtualPeerWorld& w) { w.Trainer().Speed().SetConstant(1234); });
    ASSERT_TRUE(this->ConnectOk(1, TrainerBox::kName, true));
    this->TheRadio().Subscribe(1, kSpeedLower);
    GattServiceRef battery(Lower(TrainerBox::kService));
    battery.AddCharacteristic(Lower(TrainerBox::kBattery));
    this->TheRadio().SubscribeService(1, battery);
    ASSERT_TRUE(this->AwaitCount(Kind::Changed, 1, 3));
    this->Settle();  // both subscriptions are in place at the device

    this->InWorld([](VirtualPeerWorld& w) {
        w.Trainer().Speed().SetConstant(-5);
        w.Trainer().Battery().SetConstant(42);
    });
    auto seen = [&](const GattCharacteristicRef& ref, const std::vector<std::uint8_t>& value) {
        for (const Report& r : this->events_.Of(Kind::Changed, 1)) {
            if (r.characteristic == ref && r.bytes == value) return true;
        }
        return false;
    };
    const std::vector<std::uint8_t> minusFive = {0xFB, 0xFF, 0xFF, 0xFF};
    ASSERT_TRUE(this->Await([&] { return seen(kSpeedLower, minusFive); }))
        << this->events_.Listing();
    ASSERT_TRUE(this->Await([&] { return seen(battery.characteristics[0], {42}); }))
        << this->events_.Listing();
    for (const Report& r : this->events_.Of(Kind::Changed, 1)) {
        if (r.characteristic == kSpeedLower) {
            EXPECT_TRUE(Int32(r.bytes) == 1234 || Int32(r.bytes) == -5) << r.Line();
        } else {
            EXPECT_EQ(r.characteristic, battery.characteristics[0]) << "only what was subscribed";
        }
    }

    // A short UUID of the device's, named in full by the caller, comes back in full.
    const GattCharacteristicRef beats("00002a37-0000-1000-8000-00805f9b34fb",
                                      "0000180D-0000-1000-8000-00805F9B34FB");
    ASSERT_TRUE(this->ConnectOk(2, HeartRatePhone::kName, true));
    this->TheRadio().Subscribe(2, beats);
    ASSERT_TRUE(this->AwaitCount(Kind::Changed, 2));
    for (const Report& r : this->events_.Of(Kind::Changed, 2)) {
        EXPECT_EQ(r.characteristic, beats);
        EXPECT_EQ(r.bytes.size(), 2u) << "flags and an 8-bit rate";
    }
}

TYPED_TEST(RadioContract, SubscribingBeforeConnectingReportsNothingAndFromConnectedMissesNothing) {
    // The package holds subscriptions made before connecting and makes them from inside the
    // Connected report; whether a radio also keeps one made early is its own affair, but it must
    // not report anything for it (there is no device yet to lack the characteristic).
    this->TheRadio().Subscribe(1, kSpeedLower);
    this->TheRadio().SubscribeService(1, GattServiceRef("9999"));
    this->TheRadio().Read(1, kBatteryLower);
    this->TheRadio().Write(1, kFrictionLower, Bytes("5"));

    this->InWorld([](VirtualPeerWorld& w) { w.Trainer().Speed().SetConstant(77); });
    const GattCharacteristicRef speed(TrainerBox::kSpeed, Lower(TrainerBox::kService));
    this->events_.OnReport([&](const Report& r) {
        if (r.kind == Kind::Connected && r.linkId == 1) this->TheRadio().Subscribe(1, speed);
    });
    ASSERT_TRUE(this->ConnectOk(1, TrainerBox::kName, true));
    ASSERT_TRUE(this->Await([&] {
        for (const Report& r : this->events_.Of(Kind::Changed, 1)) {
            if (r.characteristic == speed) return true;
        }
        return false;
    })) << this->events_.Listing();
    this->Settle();
    this->events_.OnReport({});

    EXPECT_EQ(this->events_.Count(Kind::ServiceNotFound, 1), 0u) << this->events_.Listing();
    EXPECT_EQ(this->events_.Count(Kind::CharacteristicNotFound, 1), 0u);
    EXPECT_EQ(this->events_.Count(Kind::PeerWrite, 0), 0u) << "the early write reached nobody";
    EXPECT_EQ(this->InWorld([](VirtualPeerWorld& w) { return w.Trainer().FrictionLevel(); }), 0);
    for (const Report& r : this->events_.Of(Kind::Changed, 1)) {
        // The early read (had the radio kept it) would have answered the battery.
        if (r.characteristic == speed) {
            EXPECT_EQ(Int32(r.bytes), 77);
        }
    }
}

TYPED_TEST(RadioContract, ReadAndWriteReachTheDeviceInTheCallersSpelling) {
    this->InWorld([](VirtualPeerWorld& w) { w.Trainer().Battery().SetConstant(42); });
    ASSERT_TRUE(this->ConnectOk(1, TrainerBox::kName, true));

    this->TheRadio().Read(1, kBatteryLower);
    ASSERT_TRUE(this->AwaitCount(Kind::Changed, 1));
    const Report read = this->events_.Of(Kind::Changed, 1)[0];
    EXPECT_EQ(read.characteristic, kBatteryLower);
    EXPECT_EQ(read.bytes, std::vector<std::uint8_t>{42});

    const GattCharacteristicRef vibration(TrainerBox::kVibration, TrainerBox::kService);
    this->TheRadio().Write(1, kFrictionLower, Bytes("7"));
    this->TheRadio().Write(1, vibration, Bytes("2"));
    ASSERT_TRUE(this->AwaitCount(Kind::PeerWrite, 0, 2)) << this->events_.Listing();
    const std::vector<Report> writes = this->events_.Of(Kind::PeerWrite, 0);
    EXPECT_EQ(writes[0].text, TrainerBox::kName);
    EXPECT_EQ(writes[0].detail, kFrictionLower.uuid) << "the UUID as the caller wrote it";
    EXPECT_EQ(Text(writes[0].bytes), "7");
    EXPECT_EQ(writes[1].detail, TrainerBox::kVibration);
    EXPECT_EQ(Text(writes[1].bytes), "2");
    this->InWorld([](VirtualPeerWorld& w) {
        EXPECT_EQ(w.Trainer().FrictionLevel(), 7);
        EXPECT_EQ(w.Trainer().ModeText(), "2");
        ASSERT_EQ(w.Trainer().Writes().size(), 2u);
        EXPECT_EQ(w.Trainer().Writes()[0].text, "7");
    });

    // What was written reads back.
    this->TheRadio().Read(1, kFrictionLower);
    ASSERT_TRUE(this->AwaitCount(Kind::Changed, 1, 2));
    EXPECT_EQ(Text(this->events_.Of(Kind::Changed, 1)[1].bytes), "7");
}

TYPED_TEST(RadioContract, RequestsNamingWhatTheDeviceLacksAreReportedInTheCallersTexts) {
    ASSERT_TRUE(this->ConnectOk(1, TrainerBox::kName, true));
    const std::string service = Lower(TrainerBox::kService);
    this->TheRadio().Subscribe(1, {"FFFF", service});
    this->TheRadio().Read(1, {"2A00", "1800"});
    this->TheRadio().Write(1, {"fff0", service}, Bytes("x"));
    this->TheRadio().SubscribeService(1, GattServiceRef("9999"));
    ASSERT_TRUE(this->AwaitCount(Kind::ServiceNotFound, 1, 2));
    ASSERT_TRUE(this->AwaitCount(Kind::CharacteristicNotFound, 1, 2));
    this->Settle();

    std::vector<std::string> services, characteristics;
    for (const Report& r : this->events_.Of(Kind::ServiceNotFound, 1)) services.push_back(r.text);
    for (const Report& r : this->events_.Of(Kind::CharacteristicNotFound, 1)) {
        characteristics.push_back(r.text + " " + r.detail);
    }
    std::sort(services.begin(), services.end());
    std::sort(characteristics.begin(), characteristics.end());
    EXPECT_EQ(services, (std::vector<std::string>{"1800", "9999"})) << this->events_.Listing();
    EXPECT_EQ(characteristics, (std::vector<std::string>{service + " FFFF", service + " fff0"}));
    EXPECT_EQ(this->events_.Count(Kind::PeerWrite, 0), 0u) << "the write reached nothing";
    EXPECT_EQ(this->events_.Count(Kind::Changed, 1), 0u);
    EXPECT_EQ(this->events_.Count(Kind::ConnectionFailed, 1), 0u) << "the connection stands";
}

// ---- Serial ----

TYPED_TEST(RadioContract, SerialBytesGoBothWaysWithASerialBoard) {
    struct Case {
        const char* device;
        bool lowEnergy;
        const char* serialCharacteristic;  // as PeerWrite names it
        const char* sent;
        const char* answer;  // part of what comes back
        std::function<bool(VirtualPeerWorld&)> heard;
    };
    const Case cases[] = {
        {LedBoard::kName, false, "", "O\nhello\n", "1\nhello\n",
         [](VirtualPeerWorld& w) { return w.FindAs<LedBoard>(LedBoard::kName)->LedOn(); }},
        {SerialModule::kName, true, ChatDevice::kSerialCharacteristic, "hello\n", "hello\n",
         [](VirtualPeerWorld& w) {
             const auto& lines = w.FindAs<SerialModule>(SerialModule::kName)->ReceivedLines();
             return lines == std::vector<std::string>{"hello"};
         }},
    };
    int link = 0;
    for (const Case& c : cases) {
        ++link;
        ASSERT_TRUE(this->ConnectOk(link, c.device, c.lowEnergy)) << c.device;
        this->TheRadio().SendSerial(link, Bytes(c.sent));
        ASSERT_TRUE(this->Await([&] {
            return this->events_.SerialText(link).find(c.answer) != std::string::npos;
        })) << c.device
            << this->events_.Listing();
        ASSERT_TRUE(this->Await([&] {
            for (const Report& w : this->events_.Of(Kind::PeerWrite, 0)) {
                if (w.text == c.device) return true;
            }
            return false;
        })) << c.device;
        for (const Report& w : this->events_.Of(Kind::PeerWrite, 0)) {
            if (w.text != c.device) continue;
            EXPECT_EQ(w.detail, c.serialCharacteristic) << c.device;
            EXPECT_EQ(Text(w.bytes), c.sent) << c.device << ": the bytes unchanged";
        }
        EXPECT_TRUE(this->InWorld(c.heard)) << c.device;
    }
    // Bytes for a link that is not connected go nowhere.
    this->TheRadio().SendSerial(7, Bytes("lost\n"));
    this->Settle();
    EXPECT_EQ(this->events_.Count(Kind::PeerWrite, 0), 2u) << this->events_.Listing();
    EXPECT_EQ(this->events_.CountFrom(0, 7), 0u);
}

// ---- The adapter and threads ----

TYPED_TEST(RadioContract, SwitchedOffAdapterEndsConnectionsAndRefusesScansAndConnects) {
    ASSERT_TRUE(this->ConnectOk(1, TrainerBox::kName, true));
    this->TheRadio().Subscribe(1, kSpeedLower);
    ASSERT_TRUE(this->TheRadio().StartScan(3, true));
    this->TheRadio().Connect(2, SerialModule::kName, true);  // still an attempt
    this->TheRadio().SetEnabled(false);
    EXPECT_FALSE(this->TheRadio().Enabled());
    EXPECT_FALSE(this->TheRadio().StartScan(4, true));
    EXPECT_THROW(this->TheRadio().Connect(5, LedBoard::kName, false), BluetoothNotEnabled);
    ASSERT_TRUE(this->AwaitCount(Kind::ConnectionFailed, 1)) << this->events_.Listing();
    ASSERT_TRUE(this->AwaitCount(Kind::ConnectionFailed, 2)) << this->events_.Listing();
    ASSERT_TRUE(this->AwaitCount(Kind::ScanEnded, 3));
    EXPECT_TRUE(this->events_.Of(Kind::ScanEnded, 3)[0].devices.empty())
        << "a switched-off adapter finds nothing";
    EXPECT_TRUE(this->TheRadio().Services(1).empty());

    this->TheRadio().SetEnabled(true);
    EXPECT_TRUE(this->TheRadio().Enabled());
    this->Settle();
    EXPECT_EQ(this->events_.Count(Kind::ConnectionFailed, 1), 1u) << this->events_.Listing();
    EXPECT_EQ(this->events_.Count(Kind::ConnectionFailed, 2), 1u);
    EXPECT_EQ(this->events_.Count(Kind::Connected, 2), 0u);
    EXPECT_EQ(this->events_.Count(Kind::ScanEnded, 3), 1u);
    EXPECT_EQ(this->events_.CountFrom(0, 4) + this->events_.CountFrom(0, 5), 0u);
    // The adapter back on, the devices are free again.
    ASSERT_TRUE(this->ConnectOk(1, TrainerBox::kName, true)) << this->events_.Listing();
    ASSERT_TRUE(this->ConnectOk(2, SerialModule::kName, true)) << this->events_.Listing();
}

TYPED_TEST(RadioContract, ReportsComeFromAdvanceOrTheRadiosThreadNeverFromInsideACall) {
    const GattCharacteristicRef battery(TrainerBox::kBattery, TrainerBox::kService);
    {
        PackageCall call;
        ASSERT_TRUE(this->TheRadio().StartScan(1, true));
        this->TheRadio().Connect(2, TrainerBox::kName, true);
        this->TheRadio().Connect(3, LedBoard::kName, false);
    }
    ASSERT_TRUE(this->AwaitCount(Kind::Connected, 2));
    ASSERT_TRUE(this->AwaitCount(Kind::Connected, 3));
    {
        PackageCall call;
        this->TheRadio().Subscribe(2, kSpeedLower);
        this->TheRadio().Read(2, battery);
        this->TheRadio().Read(2, {"2A00", "1800"});
        this->TheRadio().Write(2, kFrictionLower, Bytes("1"));
        this->TheRadio().SendSerial(3, Bytes("hi\n"));
    }
    ASSERT_TRUE(this->AwaitCount(Kind::Changed, 2, 3));
    ASSERT_TRUE(this->AwaitCount(Kind::ServiceNotFound, 2));
    ASSERT_TRUE(this->AwaitCount(Kind::Serial, 3));
    ASSERT_TRUE(this->AwaitCount(Kind::ScanEnded, 1));
    {
        PackageCall call;
        this->TheRadio().SetEnabled(false);
    }
    ASSERT_TRUE(this->AwaitCount(Kind::ConnectionFailed, 2));
    ASSERT_TRUE(this->AwaitCount(Kind::ConnectionFailed, 3));

    const auto self = std::this_thread::get_id();
    for (const Report& r : this->events_.All()) {
        if (r.kind == Kind::PeerWrite) continue;  // allowed inside the write that made it
        EXPECT_FALSE(r.insideCall) << r.Line();
        if constexpr (TypeParam::kHasOwnThread) {
            EXPECT_NE(r.thread, self) << r.Line() << ": expected on the radio's thread";
        } else {
            EXPECT_EQ(r.thread, self) << r.Line() << ": expected inside Advance";
        }
    }
}

}  // namespace
}  // namespace Tarnivo
