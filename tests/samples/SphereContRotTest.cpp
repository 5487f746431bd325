// SphereContRot on the real engine with a fixed clock: where the swing puts the object and how far
// the spin has turned it after given frames.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "platform/scene/Engine.h"
#include "samples/SphereContRot.h"

namespace Tarnivo {
namespace {

struct SwingCase {
    const char* name;
    double dt;   // the fixed frame time, seconds
    int frames;  // frames run
    float x;     // where the swing is then
};

void PrintTo(const SwingCase& c, std::ostream* os) {
    *os << c.name;
}

class SphereContRotSwing : public ::testing::TestWithParam<SwingCase> {};

TEST_P(SphereContRotSwing, SwingsOnTheSineOfGameTimeAndSpinsAboutItsOwnZ) {
    const SwingCase& c = GetParam();
    Engine engine(std::make_unique<FixedClock>(c.dt));
    GameObject* sphere = nullptr;
    engine.LoadSceneNow("swing", [&sphere](Scene& s) {
        sphere = &s.CreateGameObject("sphere");
        // A start far from the swing: the first frame alone must put it in place.
        sphere->transform().SetPosition({-7, -3, 4});
        sphere->AddComponent<SphereContRot>();
    });
    ASSERT_NE(sphere, nullptr);
    for (int i = 0; i < c.frames; ++i) engine.Step();

    const Vector3 p = sphere->transform().position();
    EXPECT_NEAR(p.x, c.x, 1e-5f);
    EXPECT_FLOAT_EQ(p.y, 1);
    EXPECT_FLOAT_EQ(p.z, 0);
    // 300 degrees a second about its own z, nothing about x or y.
    const Vector3 euler = sphere->transform().eulerAngles();
    const float turned = std::fmod(300.0f * float(c.dt) * float(c.frames), 360.0f);
    EXPECT_NEAR(euler.z, turned, 1e-3f);
    EXPECT_NEAR(std::fmod(euler.x + 180.0f, 360.0f) - 180.0f, 0, 1e-3f);
    EXPECT_NEAR(std::fmod(euler.y + 180.0f, 360.0f) - 180.0f, 0, 1e-3f);
}

constexpr double kPi = std::numbers::pi;

INSTANTIATE_TEST_SUITE_P(Table, SphereContRotSwing,
                         ::testing::Values(
                             // t = 0: the middle of the swing.
                             SwingCase{"AtTimeZeroItIsInTheMiddle", 0.0, 1, 0.0f},
                             // t = pi/8: a quarter of the pi/2 s period, the right end.
                             SwingCase{"AtPiOverEightItIsAtTheRightEnd", kPi / 8, 1, 2.5f},
                             SwingCase{"TwoFramesToPiOverEightGetThereToo", kPi / 16, 2, 2.5f},
                             // t = 3 pi/8: the left end.
                             SwingCase{"AtThreePiOverEightItIsAtTheLeftEnd", kPi / 8, 3, -2.5f},
                             // t = 1/60 s: 2.5 sin(4/60).
                             SwingCase{"OneFrameOfASixtiethIsOnTheSine", 1.0 / 60, 1,
                                       float(2.5 * std::sin(4.0 / 60))}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace Tarnivo
