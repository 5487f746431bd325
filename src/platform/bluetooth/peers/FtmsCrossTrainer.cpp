#include "platform/bluetooth/peers/FtmsCrossTrainer.h"

#include <algorithm>
#include <cmath>

namespace Tarnivo {

namespace {

constexpr Uuid kServiceId = Uuid::Parse(FtmsCrossTrainer::kService).value();
constexpr Uuid kDataId = Uuid::Parse(FtmsCrossTrainer::kData).value();
constexpr Uuid kControlPointId = Uuid::Parse(FtmsCrossTrainer::kControlPoint).value();

// Speed present (bit 0 clear), total distance (2), step rate (3), resistance (7), power (8),
// heart rate (11).
constexpr std::uint32_t kFlags = 1U << 2 | 1U << 3 | 1U << 7 | 1U << 8 | 1U << 11;

// Control point op codes and result codes.
constexpr std::uint8_t kRequestControl = 0x00;
constexpr std::uint8_t kSetTargetResistance = 0x04;
constexpr std::uint8_t kStartOrResume = 0x07;
constexpr std::uint8_t kResponse = 0x80;
constexpr std::uint8_t kSuccess = 0x01;
constexpr std::uint8_t kNotSupported = 0x02;
constexpr std::uint8_t kInvalidParameter = 0x03;
constexpr std::uint8_t kNotPermitted = 0x05;

void Put(std::vector<std::uint8_t>& v, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) v.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

}  // namespace

FtmsCrossTrainer::FtmsCrossTrainer()
    : VirtualPeer(kName, "E4:5F:01:3C:88:21", PeerKind::LowEnergy, -61) {
    AddService(kService, {
                             {kData, false, false, true},
                             // Indicated: the link delivers an indication as a notification.
                             {kControlPoint, false, true, true},
                         });
    MakeAbsentUnlessScripted();
}

std::vector<std::uint8_t> FtmsCrossTrainer::DataAt(double t) const {
    const double kmh = std::clamp(speedKmh_.At(t), 0.0, kMaxSpeedKmh);
    const int resistance = std::clamp(target_.value_or(resistance_.At(t)), -32768, 32767);
    // A plausible effort: harder with speed and resistance, nothing at a standstill.
    const long power = std::clamp(std::lround(kmh * (2.0 + resistance / 10.0)), -32768L, 32767L);
    std::vector<std::uint8_t> v;
    Put(v, kFlags, 3);
    Put(v, static_cast<std::uint32_t>(std::lround(kmh * 100.0)), 2);
    Put(v, static_cast<std::uint32_t>(std::min(distance_, 16777215.0)), 3);
    // The step rate and the average step rate beside it: the console tells the same for both.
    const auto steps = static_cast<std::uint32_t>(std::clamp(stepRate_.At(t), 0, kMaxStepRate));
    Put(v, steps, 2);
    Put(v, steps, 2);
    Put(v, static_cast<std::uint32_t>(resistance), 2);
    Put(v, static_cast<std::uint32_t>(power), 2);
    Put(v, static_cast<std::uint32_t>(std::clamp(heartRate_.At(t), 0, 255)), 1);
    return v;
}

void FtmsCrossTrainer::OnConnected(double t, PeerOutput&) {
    ticker_.Restart(t);
    lastTick_ = t;
}

void FtmsCrossTrainer::OnDisconnected(double) {
    // A console hands control back and forgets its target when its client goes.
    controlled_ = false;
    started_ = false;
    target_.reset();
}

std::uint8_t FtmsCrossTrainer::Answer(std::span<const std::uint8_t> request) {
    const std::uint8_t op = request[0];
    if (op == kRequestControl) {
        controlled_ = true;
        return kSuccess;
    }
    if (op != kStartOrResume && op != kSetTargetResistance) return kNotSupported;
    if (!controlled_) return kNotPermitted;
    if (op == kStartOrResume) {
        started_ = true;
        return kSuccess;
    }
    if (request.size() != 2) return kInvalidParameter;
    target_ = request[1];
    return kSuccess;
}

void FtmsCrossTrainer::OnWrite(double t, const PeerService&, const PeerCharacteristic& ch,
                               std::span<const std::uint8_t> bytes, PeerOutput& out) {
    if (ch.key != kControlPointId) return;
    writes_.Add({t, std::vector<std::uint8_t>(bytes.begin(), bytes.end())}, bytes.size());
    if (bytes.empty()) return;
    // A silent console still acts on what it is asked; it only never says so.
    const std::uint8_t result = Answer(bytes);
    if (answersControl_.At(t))
        out.Notify(kServiceId, kControlPointId, {kResponse, bytes[0], result});
}

void FtmsCrossTrainer::Advance(double t, PeerOutput& out) {
    for (double tick : ticker_.Due(t)) {
        distance_ += std::clamp(speedKmh_.At(lastTick_), 0.0, kMaxSpeedKmh) / 3.6 *
                     std::max(0.0, tick - lastTick_);
        lastTick_ = tick;
        out.Notify(kServiceId, kDataId, DataAt(tick));
    }
}

}  // namespace Tarnivo
