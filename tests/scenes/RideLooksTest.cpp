// What is drawn of the ride on the real course, read from the scene (no window): the rider figure
// in place of the bare capsule, its shadow on the road, the sections' names as the rider enters
// them, the road's distance markers.
#include <cmath>

#include "game/RiderFigure.h"
#include "platform/media/Renderer.h"
#include "platform/physics/Collider.h"
#include "support/GameRide.h"

namespace Tarnivo::Testing {
namespace {

class RideLooks : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(ride_.ConnectAndSettle()); }
    GameObject& Object(const char* name) {
        GameObject* go = ride_.engine().Find(name);
        EXPECT_NE(go, nullptr) << name;
        return *go;
    }
    Text& Caption() { return *Object("sectionCaption").GetComponent<Text>(); }
    RiderFigure& Figure() { return *ride_.controller().player->GetComponent<RiderFigure>(); }
    GameRide ride_{kSteadyTrainer};
};

TEST_F(RideLooks, TheRiderIsAFigureWhoseLegsFollowThePedalsAsItRidesAndStandsStillInTheMenu) {
    GameObject& player = *ride_.controller().player;
    EXPECT_FALSE(player.GetComponent<MeshRenderer>()->visible);
    EXPECT_NE(player.GetComponent<CapsuleCollider>(), nullptr);  // the body is as it was
    int parts = 0;
    for (const Transform* child : player.transform().children()) {
        const auto* mesh = child->gameObject().GetComponent<MeshRenderer>();
        if (mesh && mesh->visible) ++parts;
    }
    EXPECT_GE(parts, 8);
    const float still = Figure().phase();
    ride_.RunUntil([] { return false; }, 1);
    EXPECT_EQ(Figure().phase(), still) << "pedalling in the menu";

    ride_.Click("playButton");
    ASSERT_TRUE(ride_.controller().game);
    std::vector<float> phases;
    for (int i = 0; i < 4; ++i) {
        ride_.RunUntil([] { return false; }, 0.25);
        phases.push_back(Figure().phase());
    }
    EXPECT_NE(phases.front(), phases.back());
    // Each foot on its pedal, wherever the pedals are: the leg's far end is the pedal's top. A
    // run without a window poses the figure only when asked, as a drawn frame does.
    Figure().Pose();
    for (const Transform* child : player.transform().children()) {
        if (child->gameObject().name != "rider hip") continue;
        const Vector3 foot =
            player.transform().InverseTransformPoint(child->TransformPoint({0, -1, 0}));
        float nearest = 1e9f;
        for (const Transform* other : player.transform().children()) {
            if (other->gameObject().name != "trainer pedal") continue;
            const Vector3 top = other->localPosition() + Vector3{0, 0.03f, 0};
            nearest = std::min(nearest, Vector3::Distance(foot, top));
        }
        EXPECT_LT(nearest, 0.01f);
    }
}

TEST_F(RideLooks, TheShadowLiesOnTheRoadUnderTheRider) {
    ride_.Click("playButton");
    ride_.RunUntil([] { return false; }, 3);
    Figure().Pose();  // as each drawn frame does
    const Vector3 rider = ride_.controller().player->transform().position();
    GameObject& shadow = *Figure().shadow();
    EXPECT_TRUE(shadow.GetComponent<MeshRenderer>()->visible);
    EXPECT_EQ(shadow.GetComponent<MeshRenderer>()->material.surface, Surface::Shadow);
    const Vector3 at = shadow.transform().position();
    EXPECT_NEAR(at.x, rider.x, 0.05f);
    EXPECT_NEAR(at.z, rider.z, 0.05f);
    EXPECT_GT(rider.y - at.y, 0.5f);
    EXPECT_LT(rider.y - at.y, 1.2f);
}

TEST_F(RideLooks, EachSectionsNameShowsAsTheRiderEntersItThenFades) {
    EXPECT_TRUE(Caption().text.empty());
    ride_.Click("playButton");
    ride_.RunUntil([] { return false; }, 0.1);
    EXPECT_EQ(Caption().text, "Lakeside");
    EXPECT_FLOAT_EQ(Caption().color.a, 1.0f);
    // 3.1 s into the run the caption is part way through its fade. One second later its text must
    // be empty, not just transparent.
    ride_.RunUntil([] { return false; }, 3);
    EXPECT_GT(Caption().color.a, 0.0f);
    EXPECT_LT(Caption().color.a, 1.0f);  // fading
    ride_.RunUntil([] { return false; }, 1);
    EXPECT_TRUE(Caption().text.empty());
    // RunUntil stops on the frame where the name appears, so the full alpha is checked before any
    // fade. The names must come in this order, each while the run is still on.
    for (const char* next : {"Hills", "Home"}) {
        ASSERT_TRUE(ride_.RunUntil([&] { return Caption().text == next; }, 120)) << next;
        EXPECT_FLOAT_EQ(Caption().color.a, 1.0f);
        EXPECT_TRUE(ride_.controller().game);
    }
}

TEST_F(RideLooks, TheRoadHasLinesAMarkerEvery100MetresAndTheLakeRipples) {
    int roads = 0, water = 0, markers = 0;
    for (const auto& go : ride_.engine().activeScene()->objects()) {
        const auto* mesh = go->GetComponent<MeshRenderer>();
        // Adds 1 when the surface matches and 0 when not, so a single road object with another
        // surface leaves the count short of the course's road pieces.
        if (go->name == "road") roads += mesh->material.surface == Surface::Road;
        if (go->name == "fall zone") water += mesh->material.surface == Surface::Water;
        if (go->name == "distance board") ++markers;
    }
    EXPECT_EQ(roads, int(ride_.course().road.size()));
    EXPECT_GE(water, 1);
    float length = 0;
    for (const auto& piece : ride_.course().road) length += piece.box.size.z;
    // A board on either side at every whole 100 m of road.
    EXPECT_EQ(markers, 2 * int(std::floor(length / 100.0f - 1e-4f)));
}

}  // namespace
}  // namespace Tarnivo::Testing
