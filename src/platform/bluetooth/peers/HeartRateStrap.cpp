/*
 * Restarts its ticker when a client connects, then on each advance notifies one two-byte
 * measurement per due tick, sampled at that tick's own time rather than at the end of the step.
 */
#include "platform/bluetooth/peers/HeartRateStrap.h"

#include <algorithm>

namespace Tarnivo {

namespace {

constexpr Uuid kServiceId = Uuid::Parse(HeartRateStrap::kService).value();
constexpr Uuid kMeasurementId = Uuid::Parse(HeartRateStrap::kMeasurement).value();
constexpr std::uint8_t kContactDetected = 0x06;

}  // namespace

HeartRateStrap::HeartRateStrap()
    : VirtualPeer(kName, "C8:FD:19:42:6B:0E", PeerKind::LowEnergy, -55) {
    AddService(kService, {{kMeasurement, false, false, true}});
    MakeAbsentUnlessScripted();
}

std::array<std::uint8_t, 2> HeartRateStrap::MeasurementAt(double t) const {
    // The rate has one byte, so 300 goes out as 255 instead of wrapping to 44.
    return {kContactDetected, static_cast<std::uint8_t>(std::clamp(bpm_.At(t), 0, 255))};
}

void HeartRateStrap::OnConnected(double t, PeerOutput&) {
    ticker_.Restart(t);
}

void HeartRateStrap::Advance(double t, PeerOutput& out) {
    for (double tick : ticker_.Due(t)) out.Notify(kServiceId, kMeasurementId, MeasurementAt(tick));
}

}  // namespace Tarnivo
