// UUIDs as values (parsing, matching, hashing) and the ASCII text rules of the package.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "platform/bluetooth/AsciiText.h"
#include "platform/bluetooth/GattTypes.h"
#include "platform/bluetooth/InlineBuffer.h"

namespace Tarnivo {
namespace {

struct UuidCase {
    const char* a;
    const char* b;
    bool same;
};

// Two parameterised tests share this fixture, one for SameUuid and one for UuidKey, so a row added
// to the table is checked against both.
class UuidMatching : public ::testing::TestWithParam<UuidCase> {};

TEST_P(UuidMatching, ComparesAsUuids) {
    const UuidCase& c = GetParam();
    EXPECT_EQ(SameUuid(c.a, c.b), c.same) << c.a << " vs " << c.b;
    // Swapping the arguments checks that the comparison is symmetric, which lets the table list
    // each pair in one order only.
    EXPECT_EQ(SameUuid(c.b, c.a), c.same);
}

// Short forms match their expansion on the Bluetooth base UUID, and one differing last digit (FC
// for FB) is enough to break the match. Case is ignored only for texts that are UUIDs: not-a-uuid
// equals itself but not its upper-case spelling.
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

// Parsing a UUID text once into its 128-bit value.
struct ParseCase {
    const char* text;
    const char* canonical;  // nullptr: the text names no UUID
};

class UuidParsing : public ::testing::TestWithParam<ParseCase> {};

TEST_P(UuidParsing, ParsesEveryAcceptedFormAndNothingElse) {
    const ParseCase& c = GetParam();
    const std::optional<Uuid> uuid = Uuid::Parse(c.text);
    if (!c.canonical) {
        // The message is built only when the assertion fails, which is exactly when uuid holds a
        // value, so the dereference in it is never reached with an empty optional.
        EXPECT_FALSE(uuid) << '"' << c.text << "\" parsed as " << uuid->Text();
        EXPECT_EQ(CanonicalUuid(c.text), "");
        // Such a text stays a text: it matches itself and nothing else.
        EXPECT_FALSE(UuidKey(c.text).IsUuid());
        EXPECT_EQ(UuidKey(c.text).Text(), c.text);
        // A key built from a C string and one built from a std::string must agree for texts that
        // are not UUIDs too.
        EXPECT_EQ(UuidKey(c.text), UuidKey(std::string(c.text)));
        // The checks below dereference uuid, so a rejected text has to stop here.
        return;
    }
    // Fatal, because the following lines read through the optional.
    ASSERT_TRUE(uuid) << '"' << c.text << '"';
    EXPECT_EQ(uuid->Text(), c.canonical);
    EXPECT_EQ(CanonicalUuid(c.text), c.canonical);
    // The canonical text names the same value again.
    EXPECT_EQ(Uuid::Parse(uuid->Text()), uuid);
    // Compares a key with a plain Uuid, so parsing through UuidKey must give the same 128-bit
    // value as Uuid::Parse.
    EXPECT_EQ(UuidKey(c.text), *uuid);
    EXPECT_EQ(UuidKey(c.text).Text(), c.canonical);
}

// Accepted texts have 4 or 8 hex digits, or 36 characters with hyphens at the fixed places.
// Several rejected rows have a valid length and fail on content alone: -180 and 0x18 have four
// characters, and 4fafc2011-fb5-... keeps 36 but has its first hyphen one place late.
INSTANTIATE_TEST_SUITE_P(
    Table, UuidParsing,
    ::testing::Values(
        // 16-bit and 32-bit short forms sit on the Bluetooth base UUID.
        ParseCase{"180D", "0000180D-0000-1000-8000-00805F9B34FB"},
        ParseCase{"ffe1", "0000FFE1-0000-1000-8000-00805F9B34FB"},
        ParseCase{"0000", "00000000-0000-1000-8000-00805F9B34FB"},
        ParseCase{"0000FFA1", "0000FFA1-0000-1000-8000-00805F9B34FB"},
        ParseCase{"12345678", "12345678-0000-1000-8000-00805F9B34FB"},
        ParseCase{"fFfFfFfF", "FFFFFFFF-0000-1000-8000-00805F9B34FB"},
        // The full form, any case; every bit of it counts.
        ParseCase{"4fafc201-1fb5-459e-8fcc-c5c9c331914b", "4FAFC201-1FB5-459E-8FCC-C5C9C331914B"},
        ParseCase{"19B10001-e8f2-537E-4f6c-D104768A1214", "19B10001-E8F2-537E-4F6C-D104768A1214"},
        ParseCase{"00000000-0000-0000-0000-000000000000", "00000000-0000-0000-0000-000000000000"},
        ParseCase{"ffffffff-ffff-ffff-ffff-ffffffffffff", "FFFFFFFF-FFFF-FFFF-FFFF-FFFFFFFFFFFF"},
        ParseCase{"00000001-0000-0000-0000-000000000000", "00000001-0000-0000-0000-000000000000"},
        ParseCase{"00000000-0000-0000-0000-000000000001", "00000000-0000-0000-0000-000000000001"},
        // Not UUIDs: wrong lengths, stray characters, other notations.
        ParseCase{"", nullptr}, ParseCase{"180", nullptr}, ParseCase{"18000", nullptr},
        ParseCase{"123456789", nullptr}, ParseCase{"FFG0", nullptr}, ParseCase{"-180", nullptr},
        ParseCase{"0x18", nullptr}, ParseCase{" 180D", nullptr}, ParseCase{"180D ", nullptr},
        ParseCase{"not-a-uuid", nullptr}, ParseCase{"19B10001E8F2537E4F6CD104768A1214", nullptr},
        ParseCase{"{4fafc201-1fb5-459e-8fcc-c5c9c331914b}", nullptr},
        ParseCase{"4fafc201-1fb5-459e-8fcc-c5c9c331914", nullptr},
        ParseCase{"4fafc201-1fb5-459e-8fcc-c5c9c331914b0", nullptr},
        ParseCase{"4fafc201_1fb5-459e-8fcc-c5c9c331914b", nullptr},
        ParseCase{"4fafc2011-fb5-459e-8fcc-c5c9c331914b", nullptr},
        ParseCase{"4fafc201-1fb5-459e-8fcc-c5c9c33191-b", nullptr},
        ParseCase{"4fafc201-1fb5-459e-8fcc-c5c9c33191 b", nullptr}));

TEST(Uuid, ValuesAreTheBytesInOrder) {
    // Parsing works in constant expressions, so a regression here stops the build instead of
    // failing a test.
    static_assert(Uuid::Parse("180D") == Uuid::FromShort(0x180D));
    static_assert(!Uuid::Parse("180G"));
    // As a constexpr initialiser, value() on a rejected text would not compile.
    constexpr Uuid full = Uuid::Parse("4fafc201-1fb5-459e-8fcc-c5c9c331914b").value();
    EXPECT_EQ(full.High(), 0x4FAFC2011FB5459EULL);
    EXPECT_EQ(full.Low(), 0x8FCCC5C9C331914BULL);
    // The short value fills the first 32 bits and the base UUID supplies the rest: 0x2A37 reads
    // 00002A37-0000-1000 in the high half and 8000-00805F9B34FB in the low half.
    EXPECT_EQ(Uuid::FromShort(0x2A37).High(), 0x00002A3700001000ULL);
    EXPECT_EQ(Uuid::FromShort(0x2A37).Low(), 0x800000805F9B34FBULL);
    // Ordered as the canonical texts are.
    EXPECT_LT(Uuid::FromShort(0xFFFF), *Uuid::Parse("00010000"));
    // The high halves are equal here, so the low half has to decide the order.
    EXPECT_LT(*Uuid::Parse("00000000-0000-1000-8000-00805F9B34FB"),
              *Uuid::Parse("00000000-0000-1000-8000-00805F9B34FC"));
}

// Each row: spellings of one UUID (or one text that names none). Every spelling equals every
// other of its row, by value and by hash, and none of another row.
const std::vector<std::vector<std::string>> kSpellings = {
    {"180D", "180d", "0000180D", "0000180d-0000-1000-8000-00805f9b34fb",
     "0000180D-0000-1000-8000-00805F9B34FB"},
    {"180E", "0000180e"},
    {"0000180D-0000-1000-8000-00805F9B34FC"},
    {"2A37", "00002a37-0000-1000-8000-00805F9b34fB"},
    {"2a370000", "2A370000-0000-1000-8000-00805F9B34FB"},
    {"4fafc201-1fb5-459e-8fcc-c5c9c331914b", "4FAFC201-1FB5-459E-8FCC-C5C9C331914B"},
    {"not-a-uuid"},
    {"NOT-A-UUID"},
    {""},
};

TEST(UuidKey, EqualAcrossSpellingsOfOneUuidOnly) {
    std::unordered_set<UuidKey> keys;
    for (std::size_t row = 0; row < kSpellings.size(); ++row) {
        for (const std::string& a : kSpellings[row]) {
            // Spellings of one UUID must collapse into a single entry: the first row inserts five
            // texts and leaves one key. The size check after the loops relies on that.
            keys.insert(UuidKey(a));
            for (std::size_t other = 0; other < kSpellings.size(); ++other) {
                for (const std::string& b : kSpellings[other]) {
                    // Expects equality exactly when both texts come from the same row, so a false
                    // match between rows fails as surely as a missed one within a row.
                    EXPECT_EQ(UuidKey(a) == UuidKey(b), row == other) << a << " vs " << b;
                    EXPECT_EQ(SameUuid(a, b), row == other) << a << " vs " << b;
                    // Hashes are compared only within a row. Unequal keys may share a hash, so
                    // nothing is required across rows.
                    if (row == other) {
                        EXPECT_EQ(std::hash<UuidKey>{}(UuidKey(a)),
                                  std::hash<UuidKey>{}(UuidKey(b)));
                    }
                }
            }
        }
    }
    EXPECT_EQ(keys.size(), kSpellings.size());
}

// Runs the same table through UuidKey, so that lookups by key and comparisons by text cannot drift
// apart.
TEST_P(UuidMatching, KeysMatchAsTheTexts) {
    const UuidCase& c = GetParam();
    EXPECT_EQ(UuidKey(c.a) == UuidKey(c.b), c.same) << c.a << " vs " << c.b;
}

TEST(GattSubscription, MatchesByValueAndReportsTheCallersSpelling) {
    // The reference takes the characteristic first and the owning service second, while Matches
    // takes the service first. Swapping them would compile and simply not match.
    const GattSubscription sub(
        {"beb5483e-36e1-4688-b7f5-ea07361c9eed", "4fafc201-1fb5-459e-8fcc-c5c9c331914b"});
    const UuidKey service(std::string_view("4FAFC201-1FB5-459E-8FCC-C5C9C331914B"));
    const UuidKey speed(std::string_view("BEB5483E-36E1-4688-B7F5-EA07361C9EED"));
    EXPECT_TRUE(sub.Matches(service, speed));
    EXPECT_FALSE(sub.Matches(UuidKey(std::string_view("180D")), speed));
    EXPECT_FALSE(sub.Matches(service, UuidKey(std::string_view("2A37"))));
    // Matching uses the parsed value, but the reference keeps the lower-case text it was given.
    EXPECT_EQ(sub.ref.uuid, "beb5483e-36e1-4688-b7f5-ea07361c9eed");

    // Without an owning service it takes the characteristic from any service.
    const GattSubscription anyService(GattCharacteristicRef("2a37", ""));
    EXPECT_TRUE(anyService.Matches(UuidKey(std::string_view("180D")), Uuid::FromShort(0x2A37)));
    // With no service in the subscription, even a default-constructed service key is accepted; the
    // characteristic still has to match, as the 2A38 line shows.
    EXPECT_TRUE(anyService.Matches(UuidKey(), Uuid::FromShort(0x2A37)));
    EXPECT_FALSE(anyService.Matches(UuidKey(std::string_view("180D")), Uuid::FromShort(0x2A38)));

    // A text that names no UUID matches only itself.
    const GattSubscription odd(GattCharacteristicRef("speed", "box"));
    EXPECT_TRUE(odd.Matches(UuidKey(std::string_view("box")), UuidKey(std::string_view("speed"))));
    // Texts that are not UUIDs are compared letter by letter, so BOX does not match box.
    EXPECT_FALSE(odd.Matches(UuidKey(std::string_view("BOX")), UuidKey(std::string_view("speed"))));
    EXPECT_TRUE(odd.SameAs(GattSubscription(GattCharacteristicRef("speed", "box"))));
    EXPECT_FALSE(odd.SameAs(GattSubscription(GattCharacteristicRef("Speed", "box"))));
    // SameAs goes by value as well: the upper-case spelling counts as the same subscription.
    EXPECT_TRUE(sub.SameAs(GattSubscription(GattCharacteristicRef(
        "BEB5483E-36E1-4688-B7F5-EA07361C9EED", "4FAFC201-1FB5-459E-8FCC-C5C9C331914B"))));
}

TEST(Uuid, CanonicalFormIsUpperCase128Bit) {
    EXPECT_EQ(CanonicalUuid("ffe1"), "0000FFE1-0000-1000-8000-00805F9B34FB");
    EXPECT_EQ(CanonicalUuid("12345678"), "12345678-0000-1000-8000-00805F9B34FB");
    EXPECT_EQ(CanonicalUuid("19b10001-e8f2-537e-4f6c-d104768a1214"),
              "19B10001-E8F2-537E-4F6C-D104768A1214");
    // The same UUID without its hyphens is not an accepted form, and the result is an empty text,
    // not an error.
    EXPECT_EQ(CanonicalUuid("19B10001E8F2537E4F6CD104768A1214"), "");
    EXPECT_EQ(CanonicalUuid("FFG0"), "");
}

TEST(Uuid, ReferencesKeepTheTextsAsWritten) {
    GattServiceRef s("180D");
    // The calls chain on the service itself, so both characteristics land in s; the check below
    // shows that each gets the service's text as its owner.
    s.AddCharacteristic("2a37").AddCharacteristic("2A38");
    ASSERT_EQ(s.characteristics.size(), 2u);
    EXPECT_EQ(s.characteristics[0], GattCharacteristicRef("2a37", "180D"));
}

// The literals are split after each escape because a hex escape takes every hex digit that
// follows: \xA9 written directly before b would swallow the b.
TEST(AsciiText, NonAsciiCharactersBecomeOneQuestionMarkEach) {
    EXPECT_EQ(AsciiBytes("Hi From kelmo"),
              std::vector<std::uint8_t>(
                  {'H', 'i', ' ', 'F', 'r', 'o', 'm', ' ', 'k', 'e', 'l', 'm', 'o'}));
    // "é" is two UTF-8 bytes, "€" three, "😀" four: each is one character.
    EXPECT_EQ(AsciiBytes("a\xC3\xA9"
                         "b\xE2\x82\xAC"
                         "c\xF0\x9F\x98\x80"),
              std::vector<std::uint8_t>({'a', '?', 'b', '?', 'c', '?'}));
    // The explicit length of 2 keeps the leading zero byte, at which a plain C string would end.
    // Zero counts as ASCII and passes through unchanged.
    EXPECT_EQ(AsciiBytes(std::string("\x00U", 2)), std::vector<std::uint8_t>({0x00, 'U'}));
    // In this direction each byte from 0x80 up becomes its own question mark, since the input is
    // raw bytes and not UTF-8 characters.
    EXPECT_EQ(AsciiText(std::vector<std::uint8_t>{'a', 0x80, 0xFF, 'b'}), "a??b");
    EXPECT_EQ(HexText(std::vector<std::uint8_t>{0x31, 0x32, 0xAB}), "3132ab");
}

// The buffers that carry a report keep every size whole, on either side of their room in place,
// and each assignment replaces all of the last one (a shorter one after a longer one included).
TEST(InlineBuffers, KeepEverySizeWholeAcrossReassignment) {
    // Both buffers are declared outside the loop on purpose: reuse is what would expose bytes left
    // from the previous size.
    GattValueBuffer value;
    UuidTextBuffer text;
    // The sizes step across 32 and 36, the length of a full UUID text, then drop from 512 to 3 and
    // from 100 to 0 to cover shrinking.
    for (std::size_t size : {0, 1, 20, 31, 32, 33, 512, 3, 36, 37, 100, 0}) {
        std::vector<std::uint8_t> bytes(size);
        // The pattern depends on the size, so stale content shows: 512 bytes begin 0, 7, 14, while
        // the 3 bytes that follow must be 3, 10, 17.
        for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + size);
        value.Assign(bytes);
        EXPECT_EQ(std::vector<std::uint8_t>(value.Span().begin(), value.Span().end()), bytes)
            << size << " bytes";
        // The letter changes with the size too: 512 gives s, as 512 % 26 is 18, and the next size,
        // 3, gives d.
        const std::string chars(size, static_cast<char>('a' + size % 26));
        text.Assign(chars);
        EXPECT_EQ(text.View(), chars) << size << " characters";
    }
}

}  // namespace
}  // namespace Tarnivo
