// The standard fitness values a trainer link reads besides the sensor box's: the Fitness Machine
// Service's Cross Trainer Data and the Heart Rate Measurement, decoded from the notified bytes, and
// the cross trainer's speed in the box's raw units. Pure functions over the bytes: no link, no
// engine, no logging (a caller logs the refusal text).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace Tarnivo {

// The services and characteristics, in the 128-bit form a Bluetooth stack reports them.
namespace FitnessUuids {
inline constexpr const char* kFitnessMachine = "00001826-0000-1000-8000-00805F9B34FB";
inline constexpr const char* kCrossTrainerData = "00002ACE-0000-1000-8000-00805F9B34FB";
inline constexpr const char* kControlPoint = "00002AD9-0000-1000-8000-00805F9B34FB";
inline constexpr const char* kHeartRate = "0000180D-0000-1000-8000-00805F9B34FB";
inline constexpr const char* kHeartRateMeasurement = "00002A37-0000-1000-8000-00805F9B34FB";
}  // namespace FitnessUuids

// A value refused because it holds fewer bytes than its flags announce. `announced` counts the
// flags too, so a value cut inside its flags announces at least the flags' own size.
struct ShortValue {
    std::size_t length = 0;     // bytes received
    std::size_t announced = 0;  // bytes the flags call for
    bool operator==(const ShortValue&) const = default;
};

// The warning for a refused value: "<what> of 5 bytes is shorter than its flags announce (9)".
std::string ShortValueText(std::string_view what, const ShortValue& refused);

// A decoded value, or why it was refused.
template <typename T>
struct Decoded {
    std::optional<T> value;  // set when the bytes held all their flags announce
    ShortValue refused;      // when value is empty
    explicit operator bool() const { return value.has_value(); }
};

// What a Cross Trainer Data notification carries of interest here; each field is empty when its
// flag bit is absent.
struct CrossTrainerData {
    std::optional<double> speedKmh = {};            // instantaneous speed, km/h (0.01 steps)
    std::optional<std::uint32_t> distanceM = {};    // total distance, metres
    std::optional<std::int16_t> resistance = {};    // resistance level, tenths of a level
    std::optional<std::int16_t> powerW = {};        // instantaneous power, watts
    std::optional<std::uint8_t> heartRateBpm = {};  // heart rate the console measures
    std::optional<std::uint16_t> stepRate = {};     // steps a minute (the instantaneous rate)
    // kcal expended since the console began counting; none when the console says it cannot
    // tell (0xFFFF).
    std::optional<std::uint16_t> totalEnergyKcal = {};
    bool operator==(const CrossTrainerData&) const = default;
};

// What ShortValueText calls each value.
inline constexpr std::string_view kCrossTrainerDataName = "Cross trainer data";
inline constexpr std::string_view kHeartRateMeasurementName = "Heart rate measurement";

// Cross Trainer Data: 24-bit little-endian flags, then the fields the flags announce in flag
// order (bit 0 clear announces the instantaneous speed). Bytes beyond the announced ones are
// ignored.
Decoded<CrossTrainerData> DecodeCrossTrainerData(std::span<const std::uint8_t> value);

enum class SensorContact { NotSupported, NotDetected, Detected };

struct HeartRateMeasurement {
    int bpm = 0;
    SensorContact contact = SensorContact::NotSupported;
    bool operator==(const HeartRateMeasurement&) const = default;
};

// Heart Rate Measurement: a flags byte (bit 0: 16-bit rate; bit 2: contact supported, bit 1:
// contact detected; bit 3: energy expended follows; bit 4: RR intervals follow), the rate, then
// the energy. RR intervals are not read, so their bytes are never refused.
Decoded<HeartRateMeasurement> DecodeHeartRateMeasurement(std::span<const std::uint8_t> value);

// The cross trainer's speed (km/h) as the raw speed the sensor box would report for it: the box's
// raw unit is 1/8 m/s (kRideSpeedDivisor per m/s), so raw = km/h / 3.6 * 8, rounded to the
// nearest; negative and non-finite speeds give 0.
std::int32_t RawSpeedFromKmh(double kmh);

}  // namespace Tarnivo
