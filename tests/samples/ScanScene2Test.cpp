// ScanScene2's reading of notified values: a Heart Rate Measurement as its beats per minute by
// its flags, anything else as ASCII text.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "samples/ScanScene2.h"

namespace Tarnivo {
namespace {

struct ValueCase {
    const char* name;
    const char* uuid;
    std::vector<std::uint8_t> value;
    std::string text;
};

void PrintTo(const ValueCase& c, std::ostream* os) {
    *os << c.name;
}

class ScanScene2Value : public ::testing::TestWithParam<ValueCase> {};

TEST_P(ScanScene2Value, LogsAMeasurementAsBeatsAndOtherValuesAsText) {
    const ValueCase& c = GetParam();
    EXPECT_EQ(ScanScene2::ValueText(GattCharacteristicRef(c.uuid, "180D"), c.value), c.text);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ScanScene2Value,
    ::testing::Values(
        ValueCase{"EightBitMeasurement", "2A37", {0x00, 72}, "72"},
        ValueCase{"EightBitMeasurementWithContactFlags", "2A37", {0x06, 64}, "64"},
        // Flag bit 0: a 16-bit little-endian value.
        ValueCase{"SixteenBitMeasurement", "2A37", {0x01, 0x2C, 0x01}, "300"},
        // Every spelling of the measurement's UUID is the measurement.
        ValueCase{"LongFormUuid", "00002a37-0000-1000-8000-00805f9b34fb", {0x00, 80}, "80"},
        ValueCase{"LowerCaseShortForm", "2a37", {0x00, 81}, "81"},
        ValueCase{"ThirtyTwoBitShortForm", "00002A37", {0x00, 82}, "82"},
        // A text that names no UUID is no measurement, however close.
        ValueCase{"NoUuid", " 2A37", {0x00, 'A'}, std::string("\0A", 2)},
        // Too short for its flags: the bytes as they are.
        ValueCase{"SixteenBitMeasurementCutShort", "2A37", {0x01, 0x48}, std::string("\x01H")},
        ValueCase{"OtherCharacteristicsAsText", "2A38", {'h', 'i'}, "hi"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace Tarnivo
