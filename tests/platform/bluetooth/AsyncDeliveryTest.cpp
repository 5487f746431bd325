// Asynchronous delivery: handlers run on the radio's thread while the main thread keeps ticking
// and calling the link; where no thread can start, they run in the frame on the main thread, in
// the same frames and order. Run under the thread sanitizer in CI.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "LinkFixture.h"
#include "platform/compat/Threads.h"

namespace Tarnivo {
namespace {

class AsyncDelivery : public LinkFixture {
  protected:
    void SetUp() override {
        LinkFixture::SetUp();
        BluetoothLink::SetAsyncDelivery(true);
        BluetoothLink::SetLowEnergyMode(true);
    }

    // Ticks (with short real pauses, so the delivery thread runs) until done() holds; bounded.
    bool TickUntil(const std::function<bool()>& done, int maxFrames = 400) {
        for (int i = 0; i < maxFrames; ++i) {
            if (done()) return true;
            Frame();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return done();
    }
};

// One run of a trainer that notifies, a handler that drops it after ten values and connects a
// chat device, whose echoes arrive: every event with the frame it was raised in. `onMain` counts
// the handlers that ran on the main thread.
std::vector<std::string> ScriptedAsyncRun(int& onMain) {
    BluetoothLink::ResetForTesting();
    BluetoothLink::SetAsyncDelivery(true);
    BluetoothLink::SetLowEnergyMode(true);
    SimWorld().Trainer().SetNotifyHz(40);
    const auto mainThread = std::this_thread::get_id();
    long long frame = 0;
    std::vector<std::string> log;
    onMain = 0;
    auto note = [&](const std::string& what) {
        if (std::this_thread::get_id() == mainThread) ++onMain;
        log.push_back(std::to_string(frame) + " " + what);
    };
    BluetoothLink& trainer = BluetoothLink::Shared("Elliptical");
    BluetoothLink& chat = BluetoothLink::Create("ChatPad");
    chat.SetTerminatorFraming("\n");
    int values = 0;
    trainer.Connected.Add([&](BluetoothLink& l) {
        note("trainer connected");
        l.Subscribe(GattCharacteristicRef(TrainerBox::kSpeed, TrainerBox::kService));
    });
    trainer.CharacteristicChanged.Add([&](BluetoothLink& l, const auto& v, const auto&) {
        note("speed " + std::to_string(v.size()));
        if (++values == 10) {
            l.Disconnect();
            chat.Connect();
        }
    });
    chat.Connected.Add([&](BluetoothLink& l) {
        note("chat connected");
        l.StartListening();
        for (int i = 0; i < 3; ++i) l.SendText("line " + std::to_string(i));
    });
    chat.DataReceived.Add([&](BluetoothLink& l) { note("data " + l.ReadText()); });
    trainer.Connect();
    for (frame = 1; frame <= 80; ++frame) BluetoothLink::Tick(double(frame) * 0.05);
    BluetoothLink::SetAsyncDelivery(false);
    BluetoothLink::ResetForTesting();
    return log;
}

TEST_F(AsyncDelivery, WithoutThreadsHandlersRunOnTheMainThreadInTheThreadsFramesAndOrder) {
    int onMainThreaded = 0, onMainInline = 0;
    const std::vector<std::string> threaded = ScriptedAsyncRun(onMainThreaded);
    std::vector<std::string> inlined;
    {
        const ScopedNoThreads noThreads;
        inlined = ScriptedAsyncRun(onMainInline);
    }
    ASSERT_GE(threaded.size(), 15u);
    EXPECT_EQ(threaded[0].substr(threaded[0].find(' ')), " trainer connected");
    EXPECT_EQ(threaded.back().substr(threaded.back().find(' ')), " data line 2");
    EXPECT_EQ(inlined, threaded);
    EXPECT_EQ(onMainThreaded, 0);
    EXPECT_EQ(onMainInline, int(inlined.size()));
}

TEST_F(AsyncDelivery, WithoutThreadsAHandlerMaySwitchDeliveryBackToTheQueue) {
    BluetoothLink::SetAsyncDelivery(false);
    const ScopedNoThreads noThreads;
    BluetoothLink::SetAsyncDelivery(true);
    BluetoothLink& link = BluetoothLink::Shared("HC-08");
    std::vector<std::string> seen;
    link.Connected.Add([&](BluetoothLink& l) {
        seen.push_back("connected " + std::to_string(BluetoothLink::AsyncDelivery()));
        BluetoothLink::SetAsyncDelivery(false);
        l.Scan();
    });
    link.ScanEnded.Add([&](BluetoothLink&, const auto&) { seen.push_back("scanned"); });
    link.Connect();
    ASSERT_TRUE(RunUntil([&] { return seen.size() == 2; }));
    EXPECT_EQ(seen, (std::vector<std::string>{"connected 1", "scanned"}));
    EXPECT_FALSE(BluetoothLink::AsyncDelivery());
}

TEST_F(AsyncDelivery, HandlersRunOnTheRadiosThreadAndMayCallTheLink) {
    BluetoothLink& link = BluetoothLink::Shared("ChatPad");
    link.SetTerminatorFraming("\n");
    const auto mainThread = std::this_thread::get_id();
    std::mutex m;
    std::vector<std::string> received;
    std::atomic<bool> offMain{true};
    link.Connected.Add([&](BluetoothLink& l) {
        if (std::this_thread::get_id() == mainThread) offMain = false;
        l.StartListening();
        for (int i = 0; i < 20; ++i) l.SendText("line " + std::to_string(i));
    });
    link.DataReceived.Add([&](BluetoothLink& l) {
        if (std::this_thread::get_id() == mainThread) offMain = false;
        std::string text = l.ReadText();
        std::lock_guard lock(m);
        received.push_back(text);
    });
    link.Connect();
    ASSERT_TRUE(TickUntil([&] {
        // The main thread reads the link while the handlers use it.
        (void)link.StatusLine();
        (void)link.IsConnected();
        std::lock_guard lock(m);
        return received.size() >= 20;
    }));
    EXPECT_TRUE(offMain);
    std::lock_guard lock(m);
    ASSERT_EQ(received.size(), 20u);
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(received[static_cast<std::size_t>(i)], "line " + std::to_string(i));
}

TEST_F(AsyncDelivery, HandlerRemovedOnTheMainThreadStopsReceiving) {
    World().Trainer().SetNotifyHz(200);
    BluetoothLink& link = BluetoothLink::Shared("Elliptical");
    std::atomic<int> count{0};
    std::atomic<bool> connected{false};
    link.Connected.Add([&](BluetoothLink& l) {
        l.Subscribe(GattCharacteristicRef(TrainerBox::kSpeed, TrainerBox::kService));
        connected = true;
    });
    const LinkHandlerId id =
        link.CharacteristicChanged.Add([&](BluetoothLink&, const auto&, const auto&) { ++count; });
    link.Connect();
    ASSERT_TRUE(TickUntil([&] { return count.load() > 50; }));
    ASSERT_TRUE(connected);
    EXPECT_TRUE(link.CharacteristicChanged.Remove(id));
    // Let a call already under way finish, then nothing more arrives.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const int after = count.load();
    for (int i = 0; i < 20; ++i) Frame();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(count.load(), after);
}

TEST_F(AsyncDelivery, SwitchingBackToQueuedDeliveryRaisesOnTheMainThreadInTick) {
    BluetoothLink& link = BluetoothLink::Shared("HC-08");
    BluetoothLink::SetAsyncDelivery(false);
    const auto mainThread = std::this_thread::get_id();
    bool onMain = false;
    link.Connected.Add([&](BluetoothLink&) { onMain = std::this_thread::get_id() == mainThread; });
    link.Connect();
    Run(0.25);
    EXPECT_TRUE(onMain);
}

TEST_F(AsyncDelivery, HandlerMaySwitchDeliveryBackToTheMainThread) {
    BluetoothLink& link = BluetoothLink::Shared("HC-08");
    const auto mainThread = std::this_thread::get_id();
    std::atomic<bool> switched{false};
    std::atomic<bool> scanOnMain{false};
    link.Connected.Add([&](BluetoothLink& l) {
        BluetoothLink::SetAsyncDelivery(false);
        l.Scan();
        switched = true;
    });
    link.ScanEnded.Add([&](BluetoothLink&, const auto&) {
        scanOnMain = std::this_thread::get_id() == mainThread;
    });
    link.Connect();
    ASSERT_TRUE(TickUntil([&] { return switched.load(); }));
    ASSERT_TRUE(TickUntil([&] { return scanOnMain.load(); }));
}

// The scan-and-chat console's pattern: handlers on the radio's thread, while the main thread's
// GUI pass reads the shared link every frame, reads messages itself, sends, disconnects and
// reconnects, and the ride script switches the adapter off and on under it.
TEST_F(AsyncDelivery, MainThreadReadsAndDrivesTheSharedLinkEveryFrameWhileHandlersRun) {
    BluetoothLink::LocalAdapter().switches = {{4.0, false}, {4.5, true}};
    BluetoothLink& link = BluetoothLink::Shared();
    link.SetTerminatorFraming("\n");
    std::atomic<int> scans{0}, connects{0}, failures{0}, messages{0};
    link.ScanEnded.Add([&](BluetoothLink&, const auto&) { ++scans; });
    link.Connected.Add([&](BluetoothLink& l) {
        ++connects;
        l.StartListening();
    });
    link.ConnectionFailed.Add([&](BluetoothLink&) { ++failures; });
    link.DataReceived.Add([&](BluetoothLink& l) {
        // Both threads take messages from the inbox; each message goes to exactly one.
        if (!l.ReadText().empty()) ++messages;
    });
    int mainRead = 0;
    auto frame = [&] {
        (void)link.IsConnected();
        (void)link.IsConnecting();
        (void)link.StatusLine();
        (void)link.DeviceName();
        (void)link.IsPaired();
        // Obtaining the link throws while the adapter is off; only Tick, here, switches it.
        if (BluetoothLink::IsBluetoothEnabled()) (void)BluetoothLink::Shared().IsLowEnergy();
        (void)BluetoothLink::TraceJson();
        if (!link.ReadText().empty()) ++mainRead;
        if (link.IsConnected()) {
            try {
                link.SendText("ping");
            } catch (const BluetoothError&) {
                // Dropped between the check and the send: the radio's thread won.
            }
        }
    };
    auto until = [&](const std::function<bool()>& done) {
        return TickUntil([&] {
            frame();
            return done();
        });
    };
    ASSERT_TRUE(link.Scan());
    ASSERT_TRUE(until([&] { return scans.load() == 1; }));
    BluetoothLink::Shared("ChatPad").Connect();
    ASSERT_TRUE(until([&] { return connects.load() == 1 && messages.load() + mainRead > 20; }));
    link.Disconnect();
    link.Connect();
    ASSERT_TRUE(until([&] { return connects.load() == 2; }));
    ASSERT_TRUE(until([&] { return failures.load() == 1; })) << "the adapter went off at 4 s";
    ASSERT_TRUE(until([&] { return BluetoothLink::IsBluetoothEnabled(); }));
    link.Connect();
    ASSERT_TRUE(until([&] { return connects.load() == 3; }));
    // Back to queued delivery: the radio's thread drains and ends while the counters still live.
    BluetoothLink::SetAsyncDelivery(false);
    link.Disconnect();
    EXPECT_EQ(failures.load(), 1);
}

TEST_F(AsyncDelivery, ResetWhileEventsFlowJoinsCleanly) {
    World().Trainer().SetNotifyHz(500);
    BluetoothLink& link = BluetoothLink::Shared("Elliptical");
    std::atomic<int> count{0};
    link.Subscribe(GattCharacteristicRef(TrainerBox::kSpeed, TrainerBox::kService));
    link.CharacteristicChanged.Add([&](BluetoothLink& l, const auto&, const auto&) {
        ++count;
        (void)l.IsConnected();
    });
    link.Connect();
    ASSERT_TRUE(TickUntil([&] { return count.load() > 10; }));
    for (int i = 0; i < 5; ++i) Frame();
    BluetoothLink::ResetForTesting();
    EXPECT_FALSE(BluetoothLink::AsyncDelivery());
}

}  // namespace
}  // namespace Tarnivo
