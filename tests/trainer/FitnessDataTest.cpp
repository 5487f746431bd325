// The fitness decoders on hand-built values: every Cross Trainer Data flag alone, all together,
// values cut short at every length, the heart-rate widths and contact bits, and the speed in the
// box's raw units.
#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <vector>

#include "trainer/FitnessData.h"

namespace Tarnivo {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Flags (24-bit little-endian) followed by the field bytes.
Bytes CrossTrainer(std::uint32_t flags, const Bytes& fields) {
    Bytes v = {static_cast<std::uint8_t>(flags), static_cast<std::uint8_t>(flags >> 8),
               static_cast<std::uint8_t>(flags >> 16)};
    v.insert(v.end(), fields.begin(), fields.end());
    return v;
}

struct CrossTrainerCase {
    const char* name;
    std::uint32_t flags;
    Bytes fields;  // exactly what the flags announce
    CrossTrainerData expected;
};

void PrintTo(const CrossTrainerCase& c, std::ostream* os) {
    *os << c.name;
}

constexpr std::uint32_t kNoSpeed = 0x000001;  // bit 0 set: no instantaneous speed

CrossTrainerData Speed(double kmh) {
    CrossTrainerData d;
    d.speedKmh = kmh;
    return d;
}

// Each field alone (bit 0 set, so the speed is absent unless the case is about it), filled with
// bytes that would show up in any field read at the wrong place.
const CrossTrainerCase kCrossTrainerCases[] = {
    {"speed only", 0x000000, {0xE8, 0x03}, Speed(10.0)},
    {"speed highest", 0x000000, {0xFF, 0xFF}, Speed(655.35)},
    {"nothing", kNoSpeed, {}, {}},
    {"average speed", kNoSpeed | 1 << 1, {0xAA, 0xAA}, {}},
    {"total distance", kNoSpeed | 1 << 2, {0x01, 0x02, 0x03}, {.distanceM = 0x030201}},
    {"step rates", kNoSpeed | 1 << 3, {0x82, 0x00, 0xAA, 0xAA}, {.stepRate = 130}},
    {"stride count", kNoSpeed | 1 << 4, {0xAA, 0xAA}, {}},
    {"elevation gains", kNoSpeed | 1 << 5, {0xAA, 0xAA, 0xAA, 0xAA}, {}},
    {"inclination and ramp", kNoSpeed | 1 << 6, {0xAA, 0xAA, 0xAA, 0xAA}, {}},
    {"resistance", kNoSpeed | 1 << 7, {0x38, 0xFF}, {.resistance = -200}},
    {"power", kNoSpeed | 1 << 8, {0x2C, 0x01}, {.powerW = 300}},
    {"average power", kNoSpeed | 1 << 9, {0xAA, 0xAA}, {}},
    {"energy", kNoSpeed | 1 << 10, {0x2C, 0x01, 0xAA, 0xAA, 0xAA}, {.totalEnergyKcal = 300}},
    {"energy not available", kNoSpeed | 1 << 10, {0xFF, 0xFF, 0xAA, 0xAA, 0xAA}, {}},
    {"heart rate", kNoSpeed | 1 << 11, {0x8C}, {.heartRateBpm = 140}},
    {"metabolic equivalent", kNoSpeed | 1 << 12, {0xAA}, {}},
    {"elapsed time", kNoSpeed | 1 << 13, {0xAA, 0xAA}, {}},
    {"remaining time", kNoSpeed | 1 << 14, {0xAA, 0xAA}, {}},
    {"movement direction", kNoSpeed | 1 << 15, {}, {}},
    {"reserved bits", kNoSpeed | 0xFF0000, {}, {}},
    {"all flags",
     0x00FFFE,
     {
         0x10, 0x27,                    // speed 100.00 km/h
         0xAA, 0xAA,                    // average speed
         0x40, 0xE2, 0x01,              // distance 123456 m
         0x50, 0x00, 0xAA, 0xAA,        // step rate 80, average step rate
         0xAA, 0xAA,                    // stride count
         0xAA, 0xAA, 0xAA, 0xAA,        // elevation gains
         0xAA, 0xAA, 0xAA, 0xAA,        // inclination, ramp
         0x28, 0x00,                    // resistance 40
         0xFB, 0xFF,                    // power -5 W (braking)
         0xAA, 0xAA,                    // average power
         0x0A, 0x00, 0xAA, 0xAA, 0xAA,  // energy 10 kcal
         0x48,                          // heart rate 72
         0xAA,                          // MET
         0xAA, 0xAA,                    // elapsed
         0xAA, 0xAA,                    // remaining
     },
     {100.0, 123456, 40, -5, 72, 80, 10}},
};

class CrossTrainerDecoding : public ::testing::TestWithParam<CrossTrainerCase> {};

TEST_P(CrossTrainerDecoding, ReadsTheAnnouncedFieldsAndIgnoresTrailingBytes) {
    const CrossTrainerCase& c = GetParam();
    Bytes value = CrossTrainer(c.flags, c.fields);
    Decoded<CrossTrainerData> d = DecodeCrossTrainerData(value);
    ASSERT_TRUE(d) << ShortValueText(kCrossTrainerDataName, d.refused);
    EXPECT_EQ(*d.value, c.expected);
    value.push_back(0x55);
    d = DecodeCrossTrainerData(value);
    ASSERT_TRUE(d);
    EXPECT_EQ(*d.value, c.expected) << "a byte beyond the announced ones changes nothing";
}

TEST_P(CrossTrainerDecoding, RefusesEveryShorterValueNamingItsLength) {
    const CrossTrainerCase& c = GetParam();
    const Bytes value = CrossTrainer(c.flags, c.fields);
    for (std::size_t n = 0; n < value.size(); ++n) {
        Decoded<CrossTrainerData> d = DecodeCrossTrainerData(std::span(value).first(n));
        EXPECT_FALSE(d) << n << " bytes";
        // Cut inside the flags, a value announces the flags' own three bytes.
        EXPECT_EQ(d.refused, (ShortValue{n, n < 3 ? 3 : value.size()})) << n << " bytes";
    }
}

INSTANTIATE_TEST_SUITE_P(Flags, CrossTrainerDecoding, ::testing::ValuesIn(kCrossTrainerCases));

TEST(FitnessDataText, ARefusalNamesTheLengthAndTheAnnouncedLength) {
    const Bytes value = CrossTrainer(kNoSpeed | 1 << 2 | 1 << 8, {0x01, 0x02});
    Decoded<CrossTrainerData> d = DecodeCrossTrainerData(value);
    ASSERT_FALSE(d);
    EXPECT_EQ(ShortValueText(kCrossTrainerDataName, d.refused),
              "Cross trainer data of 5 bytes is shorter than its flags announce (8)");
}

struct HeartRateCase {
    const char* name;
    Bytes value;  // exactly what its flags announce
    HeartRateMeasurement expected;
};

void PrintTo(const HeartRateCase& c, std::ostream* os) {
    *os << c.name;
}

const HeartRateCase kHeartRateCases[] = {
    {"8-bit", {0x00, 0x5A}, {90, SensorContact::NotSupported}},
    {"8-bit highest", {0x00, 0xFF}, {255, SensorContact::NotSupported}},
    {"16-bit", {0x01, 0x2C, 0x01}, {300, SensorContact::NotSupported}},
    {"16-bit small", {0x01, 0x48, 0x00}, {72, SensorContact::NotSupported}},
    {"detected without support is no contact reading", {0x02, 0x48}, {72}},
    {"contact supported, not detected", {0x04, 0x48}, {72, SensorContact::NotDetected}},
    {"contact detected", {0x06, 0x48}, {72, SensorContact::Detected}},
    {"energy after an 8-bit rate", {0x0E, 0x48, 0x10, 0x27}, {72, SensorContact::Detected}},
    {"energy after a 16-bit rate", {0x09, 0x2C, 0x01, 0x10, 0x27}, {300}},
    {"RR intervals are not announced bytes", {0x10, 0x48}, {72}},
};

class HeartRateDecoding : public ::testing::TestWithParam<HeartRateCase> {};

TEST_P(HeartRateDecoding, ReadsTheRateAndTheContact) {
    Decoded<HeartRateMeasurement> d = DecodeHeartRateMeasurement(GetParam().value);
    ASSERT_TRUE(d) << ShortValueText(kHeartRateMeasurementName, d.refused);
    EXPECT_EQ(*d.value, GetParam().expected);
    Bytes withRr = GetParam().value;
    withRr[0] |= 0x10;
    withRr.insert(withRr.end(), {0x00, 0x04, 0x10});  // one RR interval and a stray byte
    d = DecodeHeartRateMeasurement(withRr);
    ASSERT_TRUE(d);
    EXPECT_EQ(*d.value, GetParam().expected);
}

TEST_P(HeartRateDecoding, RefusesEveryShorterValue) {
    const Bytes& value = GetParam().value;
    for (std::size_t n = 0; n < value.size(); ++n) {
        Decoded<HeartRateMeasurement> d = DecodeHeartRateMeasurement(std::span(value).first(n));
        EXPECT_FALSE(d) << n << " bytes";
        EXPECT_EQ(d.refused, (ShortValue{n, n == 0 ? 1 : value.size()})) << n << " bytes";
    }
}

INSTANTIATE_TEST_SUITE_P(Flags, HeartRateDecoding, ::testing::ValuesIn(kHeartRateCases));

TEST(FitnessDataText, AHeartRateRefusalNamesItsLengths) {
    const Bytes value = {0x09, 0x2C, 0x01};
    EXPECT_EQ(ShortValueText(kHeartRateMeasurementName, DecodeHeartRateMeasurement(value).refused),
              "Heart rate measurement of 3 bytes is shorter than its flags announce (5)");
}

struct RawSpeedCase {
    double kmh;
    std::int32_t raw;
};

class RawSpeed : public ::testing::TestWithParam<RawSpeedCase> {};

TEST_P(RawSpeed, IsTheBoxReadingOfTheSameSpeed) {
    EXPECT_EQ(RawSpeedFromKmh(GetParam().kmh), GetParam().raw) << GetParam().kmh << " km/h";
}

// 10 km/h is 2.78 m/s, 22.2 raw units: the box reading 22 rides at 22 / 8 = 2 m/s, as the
// console does; 36 km/h is the README's reading of 80, 10 m/s.
INSTANTIATE_TEST_SUITE_P(Table, RawSpeed,
                         ::testing::Values(RawSpeedCase{0, 0}, RawSpeedCase{10.0, 22},
                                           RawSpeedCase{36.0, 80}, RawSpeedCase{0.22, 0},
                                           RawSpeedCase{0.23, 1}, RawSpeedCase{655.35, 1456},
                                           RawSpeedCase{-3.0, 0}, RawSpeedCase{NAN, 0},
                                           RawSpeedCase{INFINITY, 0}));

}  // namespace
}  // namespace Tarnivo
