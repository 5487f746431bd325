// A fresh package per test, with game time advanced in fixed frames like the headless engine.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/bluetooth/BluetoothLink.h"
#include "platform/bluetooth/peers/VirtualPeerWorld.h"
#include "platform/bluetooth/sim/SimRadio.h"

namespace Tarnivo {

class LinkFixture : public ::testing::Test {
  protected:
    static constexpr double kFrame = 0.05;

    void SetUp() override { BluetoothLink::ResetForTesting(); }
    void TearDown() override { BluetoothLink::ResetForTesting(); }

    // Runs frames until `seconds` of game time have passed.
    void Run(double seconds) {
        const double end = now_ + seconds - 1e-9;
        while (now_ < end) Frame();
    }
    void Frame() {
        now_ = static_cast<double>(++frames_) * kFrame;
        BluetoothLink::Tick(now_);
        if (afterFrame_) afterFrame_(now_);
    }
    // Runs frames until done() holds, for at most `seconds`; false on timeout.
    bool RunUntil(const std::function<bool()>& done, double seconds = 5.0) {
        const double end = now_ + seconds;
        while (!done()) {
            if (now_ >= end) return false;
            Frame();
        }
        return true;
    }

    VirtualPeerWorld& World() { return SimWorld(); }
    SimRadio& Sim() { return dynamic_cast<SimRadio&>(BluetoothLink::LocalRadio()); }

    // Connects a new link of the given mode to the device and waits for the outcome.
    BluetoothLink& Connected(const std::string& device, bool lowEnergy) {
        BluetoothLink::SetLowEnergyMode(lowEnergy);
        BluetoothLink& link = BluetoothLink::Create(device);
        link.Connect();
        EXPECT_TRUE(RunUntil([&] { return !link.IsConnecting(); }));
        EXPECT_TRUE(link.IsConnected()) << device;
        return link;
    }

    double now_ = 0;
    long long frames_ = 0;
    // Called with the game time after each frame's dispatch, as a link's owner ticks; none unless
    // a test sets it.
    std::function<void(double)> afterFrame_;
};

// Records the events of one link as short texts, in the order they were raised.
class EventLog {
  public:
    explicit EventLog(BluetoothLink& link) {
        link.Connected.Add([this](BluetoothLink&) { lines.push_back("connected"); });
        link.ConnectionFailed.Add([this](BluetoothLink&) { lines.push_back("failed"); });
        link.DataReceived.Add(
            [this](BluetoothLink& l) { lines.push_back("data " + l.ReadText()); });
        link.ScanEnded.Add([this](BluetoothLink&, const std::vector<NearbyDevice>& d) {
            lines.push_back("scan " + std::to_string(d.size()));
        });
        link.ServiceNotFound.Add(
            [this](BluetoothLink&, const std::string& s) { lines.push_back("no service " + s); });
        link.CharacteristicNotFound.Add(
            [this](BluetoothLink&, const std::string& s, const std::string& c) {
                lines.push_back("no characteristic " + s + " " + c);
            });
        link.CharacteristicChanged.Add([this](BluetoothLink&, const std::vector<std::uint8_t>& v,
                                              const GattCharacteristicRef& c) {
            values.push_back(v);
            lines.push_back("changed " + c.uuid);
        });
    }
    std::vector<std::string> lines;
    std::vector<std::vector<std::uint8_t>> values;
};

}  // namespace Tarnivo
