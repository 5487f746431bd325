// The audio player and the particle field only watch the scene's counters: these run on a real
// engine and scene, the player on SDL's silent driver.
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/media/Media.h"
#include "platform/render/AudioPlayer.h"
#include "platform/render/ParticleField.h"
#include "platform/scene/Engine.h"

namespace Tarnivo {
namespace {

TEST(AudioPlayer, PlaysEachTimeItsObjectIsActivatedAgainAndNotWhileItStaysOn) {
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    Engine engine(std::make_unique<FixedClock>(1.0 / 60));
    GameObject* chime = nullptr;
    engine.LoadSceneNow("sound", [&](Scene& s) {
        chime = &s.CreateGameObject("audioDimond");
        chime->AddComponent<AudioSource>().clip = "diamond";
        chime->SetActive(false);
    });
    auto player = AudioPlayer::Open();
    player->Update(engine);
    EXPECT_EQ(player->started(), 0);
    chime->SetActive(true);
    player->Update(engine);
    player->Update(engine);
    EXPECT_EQ(player->started(), 1);
    chime->SetActive(false);
    chime->SetActive(true);  // the pick-up sound restarts by switching its object off and on
    player->Update(engine);
    EXPECT_EQ(player->started(), 2);
    EXPECT_FALSE(player->Play("no such clip"));
}

TEST(ParticleField, ABurstPerPlayThatFadesAndAPlayingSystemThatKeepsEmitting) {
    Engine engine(std::make_unique<FixedClock>(1.0 / 60));
    ParticleSystem* burst = nullptr;
    ParticleSystem* fountain = nullptr;
    engine.LoadSceneNow("sparks", [&](Scene& s) {
        auto& a = s.CreateGameObject("finish");
        a.transform().SetPosition({0, 5, 100});
        burst = &a.AddComponent<ParticleSystem>();
        burst->count = 50;
        burst->lifetime = 1.0f;
        fountain = &s.CreateGameObject("fountain").AddComponent<ParticleSystem>();
        fountain->count = 30;
        fountain->lifetime = 1.0f;
    });
    ParticleField field;
    field.Update(engine, 1.0f / 60);
    EXPECT_TRUE(field.particles().empty());

    burst->Play();
    burst->Stop();  // a burst, not a stream
    field.Update(engine, 1.0f / 60);
    ASSERT_EQ(field.particles().size(), 50u);
    EXPECT_NEAR(field.particles().front().position.z, 100.0f, 1.0f);
    for (int i = 0; i < 120; ++i) field.Update(engine, 1.0f / 60);  // past every lifetime
    EXPECT_TRUE(field.particles().empty());

    fountain->Play();
    for (int i = 0; i < 240; ++i) field.Update(engine, 1.0f / 60);
    // The burst of the play plus a steady stream of about `count` alive.
    EXPECT_GT(field.particles().size(), 15u);
    EXPECT_LT(field.particles().size(), 60u);
    EXPECT_LE(field.particles().size(), ParticleField::kMaxParticles);
}

}  // namespace
}  // namespace Tarnivo
