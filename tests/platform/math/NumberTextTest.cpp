#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "platform/math/NumberText.h"

namespace Tarnivo {
namespace {

struct DoubleCase {
    double value;
    const char* text;
};

// The forms a trace row holds: the shortest digits, fixed or scientific by length (fixed on a
// tie), whole numbers wider than their digits by their exact value.
TEST(NumberText, ShortestDoubles) {
    const std::vector<DoubleCase> cases = {
        {0.0, "0"},
        {-0.0, "-0"},
        {0.1, "0.1"},
        {0.3, "0.3"},
        {0.1 + 0.2, "0.30000000000000004"},
        {1.5, "1.5"},
        {-2.25, "-2.25"},
        {100.0, "100"},
        {1e-4, "1e-04"},
        {0.001, "0.001"},
        {1e-7, "1e-07"},
        {1.25e-7, "1.25e-07"},
        {1e6, "1e+06"},
        {123456.0, "123456"},
        {1e15, "1e+15"},
        {1e21, "1e+21"},
        {1e23, "1e+23"},
        {-1e100, "-1e+100"},
        {9007199254740993.0, "9007199254740992"},
        {123456789012345680000.0, "123456789012345683968"},
        {1180591620717411303424.0, "1180591620717411303424"},
        {5e-324, "5e-324"},                                    // the smallest denormal
        {2.2250738585072009e-308, "2.225073858507201e-308"},   // the largest denormal
        {2.2250738585072014e-308, "2.2250738585072014e-308"},  // the smallest normal
        {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
        {3.14159265358979323846, "3.141592653589793"},
        {std::numeric_limits<double>::infinity(), "inf"},
        {-std::numeric_limits<double>::infinity(), "-inf"},
        {std::numeric_limits<double>::quiet_NaN(), "nan"},
    };
    for (const DoubleCase& c : cases) EXPECT_EQ(ShortestText(c.value), c.text) << c.text;
}

struct FloatCase {
    float value;
    const char* text;
};

TEST(NumberText, ShortestFloats) {
    const std::vector<FloatCase> cases = {
        {0.0f, "0"},
        {-0.0f, "-0"},
        {0.1f, "0.1"},
        {1280.0f, "1280"},
        {720.5f, "720.5"},
        {1e-7f, "1e-07"},
        {1e21f, "1e+21"},
        {16777217.0f, "16777216"},
        {123456789.0f, "123456792"},  // wider than its 8 shortest digits: the exact value
        {1e-45f, "1e-45"},            // the smallest denormal
        {1.17549435e-38f, "1.1754944e-38"},
        {std::numeric_limits<float>::max(), "3.4028235e+38"},
        {-std::numeric_limits<float>::infinity(), "-inf"},
        {-std::numeric_limits<float>::quiet_NaN(), "-nan"},
    };
    for (const FloatCase& c : cases) EXPECT_EQ(ShortestText(c.value), c.text) << c.text;
}

TEST(NumberText, FixedFloats) {
    const std::vector<FloatCase> cases = {
        {0.0f, "0.00"},       {-0.001f, "-0.00"},
        {0.125f, "0.12"},  // a tie goes to even
        {0.375f, "0.38"},     {2.675f, "2.67"},
        {1.005f, "1.00"},  // below the tie in binary
        {-12.345f, "-12.35"}, {1e21f, "1000000020040877342720.00"},
    };
    for (const FloatCase& c : cases) {
        std::string out;
        AppendFixed(out, c.value, 2);
        EXPECT_EQ(out, c.text) << c.text;
    }
}

TEST(NumberText, AppendsToWhatIsThere) {
    std::string out = "x=";
    AppendShortest(out, 0.5);
    out += ",y=";
    AppendShortest(out, -3.0f);
    EXPECT_EQ(out, "x=0.5,y=-3");
}

#if defined(__cpp_lib_to_chars)
// Where the C++ library has floating-point std::to_chars, the text is the same character for
// character, over values spread across every exponent (bit patterns from a fixed sequence).
template <class T, class Bits>
void ExpectSameAsToChars(Bits bits) {
    const T v = std::bit_cast<T>(bits);
    char buf[400];
    char* end = std::to_chars(buf, buf + sizeof buf, v).ptr;
    ASSERT_EQ(ShortestText(v), std::string(buf, static_cast<size_t>(end - buf)))
        << std::hexfloat << v;
    if constexpr (sizeof(T) == 4) {
        end = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 2).ptr;
        std::string fixed;
        AppendFixed(fixed, v, 2);
        ASSERT_EQ(fixed, std::string(buf, static_cast<size_t>(end - buf))) << std::hexfloat << v;
    }
}

TEST(NumberText, SameAsToChars) {
    std::uint64_t state = 0x9E3779B97F4A7C15u;
    const auto next = [&state] {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    };
    for (int i = 0; i < 200000; ++i) {
        const std::uint64_t r = next();
        ExpectSameAsToChars<double>(r);
        ExpectSameAsToChars<float>(static_cast<std::uint32_t>(r >> 32));
        // Values near whole numbers and short decimals, where fixed and scientific compete.
        const double near = std::ldexp(double(r % 1000000), int(r >> 58) - 20);
        ExpectSameAsToChars<double>(std::bit_cast<std::uint64_t>(near));
        ExpectSameAsToChars<float>(std::bit_cast<std::uint32_t>(static_cast<float>(near)));
        ExpectSameAsToChars<double>(std::bit_cast<std::uint64_t>(double(r % 100000) / 1000.0));
    }
}
#endif

}  // namespace
}  // namespace Tarnivo
