#include "trainer/FitnessData.h"

#include <array>
#include <cmath>
#include <limits>

#include "trainer/SpeedPipeline.h"

namespace Tarnivo {

namespace {

constexpr std::size_t kCrossTrainerFlagsSize = 3;

// Bytes of the field each Cross Trainer Data flag bit announces, by bit. Bit 0 is inverted: its
// field (the instantaneous speed, 2 bytes) is there when the bit is clear. Bits 16 to 23 are
// reserved and announce nothing.
constexpr std::array<std::size_t, 16> kFieldSize = {
    2,  // 0 instantaneous speed (bit clear)
    2,  // 1 average speed
    3,  // 2 total distance
    4,  // 3 step rate, average step rate
    2,  // 4 stride count
    4,  // 5 positive and negative elevation gain
    4,  // 6 inclination, ramp angle
    2,  // 7 resistance level
    2,  // 8 instantaneous power
    2,  // 9 average power
    5,  // 10 total energy, energy per hour, energy per minute
    1,  // 11 heart rate
    1,  // 12 metabolic equivalent
    2,  // 13 elapsed time
    2,  // 14 remaining time
    0,  // 15 movement direction
};

bool FieldPresent(std::uint32_t flags, std::size_t bit) {
    const bool set = (flags >> bit & 1U) != 0;
    return bit == 0 ? !set : set;
}

std::uint32_t LittleEndian(std::span<const std::uint8_t> bytes) {
    std::uint32_t v = 0;
    for (std::size_t i = bytes.size(); i > 0; --i) v = v << 8 | bytes[i - 1];
    return v;
}

}  // namespace

std::string ShortValueText(std::string_view what, const ShortValue& refused) {
    return std::string(what) + " of " + std::to_string(refused.length) +
           " bytes is shorter than its flags announce (" + std::to_string(refused.announced) + ")";
}

Decoded<CrossTrainerData> DecodeCrossTrainerData(std::span<const std::uint8_t> value) {
    Decoded<CrossTrainerData> out;
    if (value.size() < kCrossTrainerFlagsSize) {
        out.refused = {value.size(), kCrossTrainerFlagsSize};
        return out;
    }
    const std::uint32_t flags = LittleEndian(value.first(kCrossTrainerFlagsSize));
    std::size_t announced = kCrossTrainerFlagsSize;
    for (std::size_t bit = 0; bit < kFieldSize.size(); ++bit)
        if (FieldPresent(flags, bit)) announced += kFieldSize[bit];
    if (value.size() < announced) {
        out.refused = {value.size(), announced};
        return out;
    }
    CrossTrainerData data;
    std::size_t at = kCrossTrainerFlagsSize;
    for (std::size_t bit = 0; bit < kFieldSize.size(); ++bit) {
        if (!FieldPresent(flags, bit)) continue;
        const auto field = value.subspan(at, kFieldSize[bit]);
        at += kFieldSize[bit];
        switch (bit) {
            case 0:
                data.speedKmh = LittleEndian(field) / 100.0;
                break;
            case 2:
                data.distanceM = LittleEndian(field);
                break;
            case 3:
                data.stepRate = static_cast<std::uint16_t>(LittleEndian(field.first(2)));
                break;
            case 10:
                // Total energy, then the energy an hour and a minute, which the ride does not keep.
                if (const auto total = LittleEndian(field.first(2)); total != 0xFFFF) {
                    data.totalEnergyKcal = static_cast<std::uint16_t>(total);
                }
                break;
            case 7:
                data.resistance = static_cast<std::int16_t>(LittleEndian(field));
                break;
            case 8:
                data.powerW = static_cast<std::int16_t>(LittleEndian(field));
                break;
            case 11:
                data.heartRateBpm = field[0];
                break;
            default:
                break;
        }
    }
    out.value = data;
    return out;
}

Decoded<HeartRateMeasurement> DecodeHeartRateMeasurement(std::span<const std::uint8_t> value) {
    Decoded<HeartRateMeasurement> out;
    if (value.empty()) {
        out.refused = {0, 1};
        return out;
    }
    const std::uint8_t flags = value[0];
    const bool wide = (flags & 0x01) != 0;
    const std::size_t announced = 1 + (wide ? 2 : 1) + ((flags & 0x08) != 0 ? 2 : 0);
    if (value.size() < announced) {
        out.refused = {value.size(), announced};
        return out;
    }
    HeartRateMeasurement m;
    m.bpm = static_cast<int>(LittleEndian(value.subspan(1, wide ? 2 : 1)));
    if ((flags & 0x04) != 0)
        m.contact = (flags & 0x02) != 0 ? SensorContact::Detected : SensorContact::NotDetected;
    out.value = m;
    return out;
}

std::int32_t RawSpeedFromKmh(double kmh) {
    if (!(kmh > 0) || !std::isfinite(kmh)) return 0;
    const double raw = kmh / 3.6 * kRideSpeedDivisor;
    const double top = std::numeric_limits<std::int32_t>::max();
    return raw >= top ? std::numeric_limits<std::int32_t>::max()
                      : static_cast<std::int32_t>(std::lround(raw));
}

}  // namespace Tarnivo
