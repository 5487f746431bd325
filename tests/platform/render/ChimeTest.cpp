/*
 * Measures the synthesised chime: its length, peak and near-silent ends, and which of its two
 * tones dominates in an early and a late window, found with a single-frequency power filter. A
 * rate of zero or below must give no samples.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "platform/render/Chime.h"

namespace Tarnivo {
namespace {

// Power of one frequency over a window (Goertzel).
double Power(const std::vector<float>& s, std::size_t from, std::size_t to, double hz, int rate) {
    const double k = 2 * std::cos(6.283185307179586 * hz / rate);
    double a = 0, b = 0;
    for (std::size_t i = from; i < to; ++i) {
        const double c = s[i] + k * a - b;
        b = a;
        a = c;
    }
    // The result is not scaled by the window's length, so it is only compared with another taken
    // over the same window.
    return a * a + b * b - k * a * b;
}

TEST(Chime, IsAShortTwoToneSoundThatStartsAndEndsSilently) {
    const int rate = 44100;
    const auto s = SynthesiseChime(rate);
    // This stops the test on a short result, since the late window below reads up to sample 8820 +
    // 2205 = 11025.
    ASSERT_GT(s.size(), std::size_t(0.3 * rate));
    ASSERT_LT(s.size(), std::size_t(0.6 * rate));
    float peak = 0;
    for (float v : s) peak = std::max(peak, std::fabs(v));
    EXPECT_LE(peak, 1.0f);
    EXPECT_GT(peak, 0.2f);
    EXPECT_LT(std::fabs(s.front()), 0.01f);
    EXPECT_LT(std::fabs(s.back()), 0.01f);

    // The low note first, the high one after it.
    const std::size_t early = rate / 50, late = std::size_t(0.2 * rate);
    EXPECT_GT(Power(s, 0, early, kChimeLowHz, rate), 10 * Power(s, 0, early, kChimeHighHz, rate));
    EXPECT_GT(Power(s, late, late + rate / 20, kChimeHighHz, rate),
              10 * Power(s, late, late + rate / 20, kChimeLowHz, rate));
}

TEST(Chime, NoSamplesForARateThatIsNotPositive) {
    EXPECT_TRUE(SynthesiseChime(0).empty());
    EXPECT_TRUE(SynthesiseChime(-8000).empty());
}

}  // namespace
}  // namespace Tarnivo
