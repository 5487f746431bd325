// The scan-and-chat consoles in-process on one engine, with the radio delivering their events on
// its own thread while real frames run on this one and read what the console shows, as the trace
// does. Built and run under the thread sanitizer as well: a field the GUI pass and a handler
// share without a guard is a report there.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/bluetooth/BluetoothLink.h"
#include "platform/bluetooth/peers/VirtualPeerWorld.h"
#include "platform/bluetooth/sim/SimRadio.h"
#include "platform/bluetooth/tcp/PeerServer.h"
#include "platform/bluetooth/tcp/TcpRadio.h"
#include "platform/scene/Engine.h"
#include "samples/ChatConsole.h"
#include "samples/Demo.h"
#include "samples/SampleSettings.h"
#include "samples/ScanAndConnect.h"

namespace Tarnivo {
namespace {

using namespace std::chrono_literals;

class ChatConsoleThreads : public ::testing::Test {
  protected:
    void SetUp() override {
        BluetoothLink::ResetForTesting();
        InstallTcpServerRadioFactory();
        SampleSettings::leServer.clear();
        engine_ = std::make_unique<Engine>(std::make_unique<FixedClock>(1.0 / 60.0));
        engine_->SetDeviceDispatch([](double t) { BluetoothLink::Tick(t); });
    }
    void TearDown() override {
        engine_.reset();
        SampleSettings::leServer.clear();
        BluetoothLink::ResetForTesting();
    }

    // The consoles' scenes, as their builders make them less the camera (nothing here draws).
    template <class Console>
    void Open(const char* name) {
        engine_->LoadSceneNow(
            name, [name](Scene& scene) { scene.CreateGameObject(name).AddComponent<Console>(); });
    }

    // The console of the active scene.
    const ChatConsole* Console() {
        for (Behaviour* b : engine_->activeScene()->behaviours()) {
            if (auto* c = dynamic_cast<const ChatConsole*>(b)) return c;
        }
        return nullptr;
    }
    std::string Data() { return *Console()->TraceConsole(); }

    // Whether the last GUI pass drew a control with this text.
    bool Drawn(const std::string& text) {
        for (const GuiControl& c : engine_->gui().lastPass()) {
            if (c.text == text) return true;
        }
        return false;
    }

    // One frame, then a short real pause so that the radio's thread runs beside the next one;
    // every frame reads what the console shows, as the trace does.
    void Frame(std::chrono::microseconds pause) {
        engine_->Step();
        seen_ += Data().size() + engine_->gui().lastPass().size();
        std::this_thread::sleep_for(pause);
    }
    bool RunUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = 10s,
                  std::chrono::microseconds pause = 500us) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (!done()) {
            if (std::chrono::steady_clock::now() > end) return false;
            Frame(pause);
        }
        return true;
    }
    void Click(const std::string& caption) {
        engine_->gui().QueueClick(caption);
        Frame(0us);
    }
    void Send(const std::string& line) {
        engine_->gui().QueueTyping(line);
        Frame(0us);
        Click("Send");
    }

    // Scans, connects to the device and waits for the connected screen.
    void ConnectTo(const std::string& button, std::chrono::microseconds pause = 500us) {
        ASSERT_TRUE(RunUntil([&] { return Drawn("Start Scanning"); }, 10s, pause));
        Click("Start Scanning");
        ASSERT_TRUE(RunUntil([&] { return Drawn("Scanning..."); }, 10s, pause));
        ASSERT_TRUE(RunUntil([&] { return Drawn(button); }, 10s, pause)) << button;
        Click(button);
        ASSERT_TRUE(RunUntil([&] { return Drawn("Disconnect"); }, 10s, pause));
    }

    // Records the threads the shared link's data events are raised on.
    void WatchThreads() {
        BluetoothLink::Shared().DataReceived.Add([this](BluetoothLink&) {
            std::lock_guard lock(threadsMutex_);
            threads_.insert(std::this_thread::get_id());
        });
    }
    bool RaisedOnlyOffTheMainThread() {
        std::lock_guard lock(threadsMutex_);
        return !threads_.empty() && !threads_.count(std::this_thread::get_id());
    }
    bool RaisedOnlyOnTheMainThread() {
        std::lock_guard lock(threadsMutex_);
        return threads_.size() == 1 && threads_.count(std::this_thread::get_id());
    }

    std::unique_ptr<Engine> engine_;
    std::size_t seen_ = 0;
    std::mutex threadsMutex_;
    std::set<std::thread::id> threads_;
};

// The log's entries of one direction ('>' sent, '<' received), in order.
std::vector<std::string> Entries(const std::string& data, char mark) {
    std::vector<std::string> out;
    std::size_t at = 0;
    while ((at = data.find('\n', at)) != std::string::npos) {
        const std::size_t end = std::min(data.find('\n', at + 1), data.size());
        if (at + 1 < data.size() && data[at + 1] == mark) {
            out.push_back(data.substr(at + 2, end - at - 2));
        }
        at = end;
    }
    return out;
}

std::vector<std::string> Lines(int count) {
    std::vector<std::string> out;
    for (int i = 0; i < count; ++i) out.push_back("line " + std::to_string(i));
    return out;
}

TEST_F(ChatConsoleThreads, ScanAndConnectOnTheRadiosThreadThenChatDemoOnTheMainOneKeepEveryLine) {
    Open<ScanAndConnect>("ScanAndConnect");
    ASSERT_TRUE(BluetoothLink::AsyncDelivery());
    WatchThreads();
    // The echoes come back while the next lines are being sent.
    auto chatFortyLines = [&] {
        ConnectTo("ChatPad - -45");
        for (const std::string& line : Lines(40)) Send(line);
        ASSERT_TRUE(RunUntil([&] { return Entries(Data(), '<').size() == 40; })) << Data();
        EXPECT_EQ(Entries(Data(), '>'), Lines(40));
        EXPECT_EQ(Entries(Data(), '<'), Lines(40));
    };
    ASSERT_NO_FATAL_FAILURE(chatFortyLines());
    EXPECT_TRUE(RaisedOnlyOffTheMainThread());

    // The second console on the same shared link: delivery is back on the main thread, and every
    // line reaches it (the first console's handlers went with it).
    Open<Demo>("ChatDemo");
    EXPECT_FALSE(BluetoothLink::AsyncDelivery());
    EXPECT_EQ(Data(), "");
    {
        std::lock_guard lock(threadsMutex_);
        threads_.clear();
    }
    ASSERT_NO_FATAL_FAILURE(chatFortyLines());
    EXPECT_TRUE(RaisedOnlyOnTheMainThread());
    EXPECT_GT(seen_, 0u);
}

TEST_F(ChatConsoleThreads, ScanAndConnectLeavesDeliveryAsItFoundIt) {
    for (const bool before : {false, true}) {
        SCOPED_TRACE(before ? "asynchronous before" : "queued before");
        BluetoothLink::SetAsyncDelivery(before);
        Open<ScanAndConnect>("ScanAndConnect");
        EXPECT_TRUE(BluetoothLink::AsyncDelivery());
        Open<Demo>("ChatDemo");
        EXPECT_EQ(BluetoothLink::AsyncDelivery(), before);
    }
}

TEST_F(ChatConsoleThreads, RepeatedScansAndRefusedAttemptsEachComeBackToTheGrid) {
    SimWorld().AddChatDevice("Refuser", -50).FailConnect().SetConstant(true);
    Open<ScanAndConnect>("ScanAndConnect");
    auto nothingDrawn = [&] { return engine_->gui().lastPass().empty(); };
    for (int round = 0; round < 5; ++round) {
        ASSERT_TRUE(RunUntil([&] { return Drawn("Start Scanning"); })) << "round " << round;
        Click("Start Scanning");
        ASSERT_TRUE(RunUntil([&] { return Drawn("Scanning..."); })) << "round " << round;
        ASSERT_TRUE(RunUntil([&] { return Drawn("Refuser - -50"); })) << "round " << round;
        Click("Refuser - -50");
        ASSERT_TRUE(RunUntil(nothingDrawn)) << "round " << round;
    }
    ASSERT_TRUE(RunUntil([&] { return Drawn("Refuser - -50"); }));
}

// The server's devices run on its own clock, in real time: real frames, 60 a second.
TEST_F(ChatConsoleThreads, ScanAndConnectReachesThePeerServerGivenOnTheCommandLine) {
    // The real peer server on loopback, with a device of its own.
    VirtualPeerWorld world;
    world.AddChatDevice("Far Rig", -41).SetReplies({{"ping", "pong"}});
    PeerServer server(world);
    server.Start();
    SampleSettings::leServer = server.Address();
    Open<ScanAndConnect>("ScanAndConnect");
    EXPECT_EQ(BluetoothLink::LowEnergyServerAddress(), server.Address());
    // "Far Rig" lives only on the server.
    ConnectTo("Far Rig - -41", 16ms);
    Send("ping");
    ASSERT_TRUE(RunUntil([&] { return Data() == "\n>ping\n<pong"; }, 10s, 16ms)) << Data();
}

TEST_F(ChatConsoleThreads, WithoutAServerAddressScanAndConnectSetsNone) {
    Open<ScanAndConnect>("ScanAndConnect");
    EXPECT_EQ(BluetoothLink::LowEnergyServerAddress(), "");
    ConnectTo("ChatPad - -45");
}

}  // namespace
}  // namespace Tarnivo
