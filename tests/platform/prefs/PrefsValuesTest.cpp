// Values in the store and their trip through the file: types, fallbacks, bit-exact floats and the
// exact text written.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "PrefsTestSupport.h"
#include "platform/prefs/Prefs.h"

namespace Tarnivo {
namespace {

using Testing::ReadAll;
using Testing::SaveAndReload;
using Testing::TempDir;

TEST(PrefsValues, KeyHoldsOneTypeAndTheOtherReadsAsFallback) {
    Prefs prefs("unused.json");
    prefs.SetInt("K", 7);
    EXPECT_EQ(prefs.GetInt("K"), 7);
    EXPECT_EQ(prefs.GetFloat("K", -2.5f), -2.5f);

    prefs.SetFloat("K", 1.5f);
    EXPECT_EQ(prefs.GetFloat("K"), 1.5f);
    EXPECT_EQ(prefs.GetInt("K", 42), 42);

    prefs.SetInt("K", -3);
    EXPECT_EQ(prefs.GetInt("K"), -3);
    EXPECT_EQ(prefs.GetFloat("K", 9.0f), 9.0f);
}

TEST(PrefsValues, AbsentKeyReadsAsFallback) {
    Prefs prefs("unused.json");
    EXPECT_FALSE(prefs.HasKey("Best"));
    EXPECT_EQ(prefs.GetInt("Best"), 0);
    EXPECT_EQ(prefs.GetInt("Best", 5), 5);
    EXPECT_EQ(prefs.GetFloat("Best"), 0.0f);
    EXPECT_EQ(prefs.GetFloat("Best", 0.25f), 0.25f);
}

TEST(PrefsValues, DeleteKeyAndDeleteAll) {
    Prefs prefs("unused.json");
    prefs.SetInt("A", 1);
    prefs.SetFloat("B", 2);
    prefs.SetInt("C", 3);

    prefs.DeleteKey("B");
    // Deleting a key that was never set must leave the others in place.
    prefs.DeleteKey("Missing");
    EXPECT_TRUE(prefs.HasKey("A"));
    EXPECT_FALSE(prefs.HasKey("B"));
    EXPECT_TRUE(prefs.HasKey("C"));

    prefs.DeleteAll();
    EXPECT_FALSE(prefs.HasKey("A"));
    EXPECT_FALSE(prefs.HasKey("C"));
}

TEST(PrefsValues, KeyThatIsNotUtf8IsRefusedAndSavingStillWorks) {
    TempDir dir;
    LogCapture log;
    Prefs prefs(dir.File("prefs.json"));
    // The bytes 0xFF and 0xFE occur nowhere in valid UTF-8, so this key cannot be written as JSON
    // text. Both setters must drop it with a warning, and Coins, set afterwards, shows that the
    // store still takes values and saves.
    const std::string bad("\xff\xfe", 2);
    prefs.SetInt(bad, 1);
    prefs.SetFloat(bad, 1);
    prefs.SetInt("Coins", 4);
    EXPECT_FALSE(prefs.HasKey(bad));
    EXPECT_TRUE(Testing::HasLine(log, LogLevel::Warning, {"UTF-8"}));

    Prefs loaded = SaveAndReload(prefs);
    EXPECT_EQ(loaded.GetInt("Coins"), 4);
}

TEST(PrefsFile, IntsRoundTrip) {
    const std::vector<int32_t> values = {0,
                                         1,
                                         -1,
                                         3,
                                         1000000,
                                         std::numeric_limits<int32_t>::max(),
                                         std::numeric_limits<int32_t>::min()};
    TempDir dir;
    Prefs prefs(dir.File("prefs.json"));
    for (size_t i = 0; i < values.size(); ++i) prefs.SetInt("i" + std::to_string(i), values[i]);
    Prefs loaded = SaveAndReload(prefs);
    // The fallback 12345 is not among the values, so a lost key fails here. With the default
    // fallback of 0, losing the first entry would go unnoticed.
    for (size_t i = 0; i < values.size(); ++i)
        EXPECT_EQ(loaded.GetInt("i" + std::to_string(i), 12345), values[i])
            << "value " << values[i];
}

TEST(PrefsFile, FloatsRoundTripBitExact) {
    const std::vector<float> values = {
        0.0f,
        -0.0f,
        250.7f,
        0.1f,
        1.0f / 3.0f,
        -123.456f,
        16777216.0f,
        std::nextafter(1.0f, 2.0f),
        7.0385307e-26f,  // its shortest text reads back one ulp off through double parsing
        std::numeric_limits<float>::max(),
        std::numeric_limits<float>::lowest(),
        std::numeric_limits<float>::min(),
        std::numeric_limits<float>::denorm_min(),
        -std::numeric_limits<float>::denorm_min(),
        std::numeric_limits<float>::infinity(),
        -std::numeric_limits<float>::infinity(),
    };
    TempDir dir;
    Prefs prefs(dir.File("prefs.json"));
    for (size_t i = 0; i < values.size(); ++i) prefs.SetFloat("f" + std::to_string(i), values[i]);
    Prefs loaded = SaveAndReload(prefs);
    for (size_t i = 0; i < values.size(); ++i) {
        float got = loaded.GetFloat("f" + std::to_string(i), 12345.0f);
        // Bits are compared because == holds for 0.0f and -0.0f, which would hide a lost sign.
        EXPECT_EQ(std::bit_cast<uint32_t>(got), std::bit_cast<uint32_t>(values[i]))
            << "wrote " << values[i] << ", read " << got;
    }
}

TEST(PrefsFile, RandomFloatBitPatternsRoundTripBitExact) {
    // The fixed seed gives the same patterns on every run, so a failure can be repeated.
    std::mt19937 random(20240601);
    std::vector<float> values;
    while (values.size() < 4000) {
        float f = std::bit_cast<float>(uint32_t(random()));
        // Any 32-bit pattern is some float. Those with all exponent bits set, 1 in 256, are
        // infinities or NaNs and are drawn again; the tests above and below cover them.
        if (std::isfinite(f)) values.push_back(f);
    }
    TempDir dir;
    Prefs prefs(dir.File("prefs.json"));
    for (size_t i = 0; i < values.size(); ++i) prefs.SetFloat(std::to_string(i), values[i]);
    Prefs loaded = SaveAndReload(prefs);
    int wrong = 0;
    for (size_t i = 0; i < values.size(); ++i) {
        float got = loaded.GetFloat(std::to_string(i));
        // The count goes up only on a mismatch, because && skips ++wrong when the bits agree. All
        // mismatches are counted, but only the first five are printed, which keeps a broken
        // conversion from flooding the output with up to 4000 messages.
        if (std::bit_cast<uint32_t>(got) != std::bit_cast<uint32_t>(values[i]) && ++wrong <= 5)
            ADD_FAILURE() << "wrote " << values[i] << ", read " << got;
    }
    EXPECT_EQ(wrong, 0);
}

TEST(PrefsFile, NaNRoundTripsAsNaN) {
    TempDir dir;
    Prefs prefs(dir.File("prefs.json"));
    prefs.SetFloat("N", std::numeric_limits<float>::quiet_NaN());
    prefs.SetInt("Coins", 2);
    Prefs loaded = SaveAndReload(prefs);
    // A NaN is unequal even to itself, so only its being a NaN is checked, not its bits. Coins
    // then shows that the NaN entry leaves the rest of the file readable.
    EXPECT_TRUE(std::isnan(loaded.GetFloat("N")));
    EXPECT_EQ(loaded.GetInt("Coins"), 2);
}

TEST(PrefsFile, WritesSortedKeysInTheDocumentedLayout) {
    TempDir dir;
    Prefs prefs(dir.File("prefs.json"));
    // The keys are set out of order, Best before Angle and Coins before Ads, so insertion order
    // cannot pass for sorted order.
    prefs.SetFloat("Best", 250.7f);
    prefs.SetInt("Coins", 3);
    prefs.SetInt("Ads", 1);
    prefs.SetFloat("Angle", 90.0f);
    prefs.SetFloat("Far", std::numeric_limits<float>::infinity());
    ASSERT_TRUE(prefs.Save());

    // The float nearest 250.7 is about 250.699997, yet the short text is expected because it reads
    // back to the same float. 90.0 keeps its decimal point, and infinity is a quoted string
    // because JSON has no number for it.
    EXPECT_EQ(ReadAll(prefs.Path()),
              "{\n"
              "  \"floats\": {\n"
              "    \"Angle\": 90.0,\n"
              "    \"Best\": 250.7,\n"
              "    \"Far\": \"Infinity\"\n"
              "  },\n"
              "  \"ints\": {\n"
              "    \"Ads\": 1,\n"
              "    \"Coins\": 3\n"
              "  },\n"
              "  \"version\": 1\n"
              "}\n");
}

TEST(PrefsFile, ChangesReachTheFileOnlyOnSave) {
    TempDir dir;
    Prefs prefs(dir.File("prefs.json"));
    prefs.SetInt("Coins", 1);
    ASSERT_TRUE(prefs.Save());
    // These two changes stay in memory: a second store loading the file must still find the 1
    // saved before them.
    prefs.SetInt("Coins", 2);
    prefs.DeleteAll();

    Prefs loaded(prefs.Path());
    ASSERT_TRUE(loaded.Load());
    EXPECT_EQ(loaded.GetInt("Coins"), 1);

    ASSERT_TRUE(prefs.Save());
    // The second store still holds Coins = 1 from its first load, so this load must replace the
    // contents and not merge into them.
    ASSERT_TRUE(loaded.Load());
    EXPECT_FALSE(loaded.HasKey("Coins"));
}

}  // namespace
}  // namespace Tarnivo
