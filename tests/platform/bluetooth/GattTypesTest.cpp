// UUID matching and the ASCII text rules of the package.
#include <gtest/gtest.h>

#include "platform/bluetooth/AsciiText.h"
#include "platform/bluetooth/GattTypes.h"

namespace Tarnivo {
namespace {

struct UuidCase {
    const char* a;
    const char* b;
    bool same;
};

class UuidMatching : public ::testing::TestWithParam<UuidCase> {};

TEST_P(UuidMatching, ComparesAsUuids) {
    const UuidCase& c = GetParam();
    EXPECT_EQ(SameUuid(c.a, c.b), c.same) << c.a << " vs " << c.b;
    EXPECT_EQ(SameUuid(c.b, c.a), c.same);
}

INSTANTIATE_TEST_SUITE_P(
    Table, UuidMatching,
    ::testing::Values(UuidCase{"ffe0", "FFE0", true},
                      UuidCase{"180D", "0000180d-0000-1000-8000-00805f9b34fb", true},
                      UuidCase{"2A37", "00002A37-0000-1000-8000-00805F9B34FB", true},
                      UuidCase{"0000FFA1", "FFA1", true},
                      UuidCase{"4fafc201-1fb5-459e-8fcc-c5c9c331914b",
                               "4FAFC201-1FB5-459E-8FCC-C5C9C331914B", true},
                      UuidCase{"FFA0", "FFA1", false},
                      UuidCase{"180D", "0000180D-0000-1000-8000-00805F9B34FC", false},
                      UuidCase{"not-a-uuid", "not-a-uuid", true},
                      UuidCase{"not-a-uuid", "NOT-A-UUID", false}, UuidCase{"", "0000", false}));

TEST(Uuid, CanonicalFormIsUpperCase128Bit) {
    EXPECT_EQ(CanonicalUuid("ffe1"), "0000FFE1-0000-1000-8000-00805F9B34FB");
    EXPECT_EQ(CanonicalUuid("12345678"), "12345678-0000-1000-8000-00805F9B34FB");
    EXPECT_EQ(CanonicalUuid("19b10001-e8f2-537e-4f6c-d104768a1214"),
              "19B10001-E8F2-537E-4F6C-D104768A1214");
    EXPECT_EQ(CanonicalUuid("19B10001E8F2537E4F6CD104768A1214"), "");
    EXPECT_EQ(CanonicalUuid("FFG0"), "");
}

TEST(Uuid, ReferencesKeepTheTextsAsWritten) {
    GattServiceRef s("180D");
    s.AddCharacteristic("2a37").AddCharacteristic("2A38");
    ASSERT_EQ(s.characteristics.size(), 2u);
    EXPECT_EQ(s.characteristics[0], GattCharacteristicRef("2a37", "180D"));
}

TEST(AsciiText, NonAsciiCharactersBecomeOneQuestionMarkEach) {
    EXPECT_EQ(AsciiBytes("Hi From kelmo"),
              std::vector<std::uint8_t>(
                  {'H', 'i', ' ', 'F', 'r', 'o', 'm', ' ', 'k', 'e', 'l', 'm', 'o'}));
    // "é" is two UTF-8 bytes, "€" three, "😀" four: each is one character.
    EXPECT_EQ(AsciiBytes("a\xC3\xA9"
                         "b\xE2\x82\xAC"
                         "c\xF0\x9F\x98\x80"),
              std::vector<std::uint8_t>({'a', '?', 'b', '?', 'c', '?'}));
    EXPECT_EQ(AsciiBytes(std::string("\x00U", 2)), std::vector<std::uint8_t>({0x00, 'U'}));
    EXPECT_EQ(AsciiText(std::vector<std::uint8_t>{'a', 0x80, 0xFF, 'b'}), "a??b");
    EXPECT_EQ(HexText(std::vector<std::uint8_t>{0x31, 0x32, 0xAB}), "3132ab");
}

}  // namespace
}  // namespace Tarnivo
