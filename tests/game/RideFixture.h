// The game and menu tests' world: a small course scene on a fixed clock with the real ride bridge
// on the simulated radio (its "Elliptical" box present or not), the run controller, the menu
// manager and every object they reference, each named after its field.
#pragma once

#include <gtest/gtest.h>

#include <bitset>
#include <memory>
#include <string>
#include <vector>

#include "game/Biom.h"
#include "game/ColliderHandler.h"
#include "game/Diamond.h"
#include "game/GameController.h"
#include "menu/DataSave.h"
#include "menu/MenuManager.h"
#include "platform/bluetooth/BluetoothLink.h"
#include "platform/bluetooth/peers/TrainerBox.h"
#include "platform/bluetooth/peers/VirtualPeerWorld.h"
#include "platform/bluetooth/sim/SimRadio.h"
#include "platform/media/Media.h"
#include "platform/physics/Collider.h"
#include "platform/physics/Rigidbody.h"
#include "platform/scene/Engine.h"
#include "platform/ui/Widgets.h"
#include "support/TrainerBoxWrites.h"
#include "trainer/BikeManager.h"

namespace Tarnivo::Testing {

// Keys held for every following frame, and the gyroscope attitude reported.
class HeldInput final : public InputSource {
  public:
    // Copies the complete held set into every polled frame, so a key stays down until `Hold(k,
    // false)` clears it; nothing is released by itself.
    void Poll(double, InputFrame& frame) override {
        frame.held = held;
        frame.attitude = attitude;
    }
    void Hold(Key k, bool on = true) { held[static_cast<std::size_t>(k)] = on; }
    std::bitset<kKeyCount> held;
    Quaternion attitude = kUprightAttitude;
};

// A test calls `Start` once to build the world, then alternates input or contacts with `Step`. The
// raw pointers are null before `Start` and own nothing: they refer to objects of the scene, so
// they must not be used once the engine or that scene is gone.
class RideFixture : public ::testing::Test {
  protected:
    static constexpr int kDiamonds = 3;

    // The link is static state shared by all tests in the process, so it is reset before and after
    // each one; otherwise a connection could carry over into the next test.
    void SetUp() override { BluetoothLink::ResetForTesting(); }
    void TearDown() override {
        // The engine goes first, so the scene's objects, the bridge among them, are gone before
        // the link under them is reset.
        engine_.reset();
        BluetoothLink::ResetForTesting();
    }

    // Builds and starts the course; `prefs` replaces the in-memory store before the scene starts.
    void Start(bool trainerPresent = false, std::unique_ptr<Prefs> prefs = nullptr,
               double dt = 1.0 / 60.0) {
        // Set before the scene loads, so the bridge finds the box present or absent from its first
        // frame.
        box().Present().SetConstant(trainerPresent);
        dt_ = dt;
        engine_ = std::make_unique<Engine>(std::make_unique<FixedClock>(dt));
        if (prefs) engine_->SetPrefs(std::move(prefs));
        // The link advances with the engine's frames and time, not with real time, which keeps
        // connecting and writing repeatable.
        engine_->SetDeviceDispatch([](double t) { BluetoothLink::Tick(t); });
        engine_->SetInputSource(&input_);
        engine_->LoadSceneNow("RideTest", [this](Scene& s) { Build(s); });
        Step();  // start steps
    }

    // Stops early, without a failure, when the engine has ended, so fewer than `frames` frames may
    // run.
    void Step(int frames = 1) {
        for (int i = 0; i < frames && !engine_->ended(); ++i) engine_->Step();
    }
    template <class F>
    bool StepUntil(F condition, int maxFrames = 1200) {
        // The condition is tested before each frame, so one that already holds costs no frame, and
        // once more after the last. The default of 1200 frames is 20 s of game time at 1/60 s
        // each.
        for (int i = 0; i < maxFrames; ++i) {
            if (condition()) return true;
            if (engine_->ended()) return false;
            engine_->Step();
        }
        return condition();
    }
    void RunUntilConnected() {
        // A failed `ASSERT` leaves only this function: the test is marked as failed, but its next
        // lines still run.
        ASSERT_TRUE(StepUntil([&] { return BLEServices::Instance().connectedOn; }));
    }

    TrainerBox& box() { return SimWorld().Trainer(); }
    // The box's writes since index `from`, as (characteristic, text).
    std::vector<std::pair<std::string, std::string>> WritesSince(std::size_t from) {
        return BoxWritesSince(box(), from);
    }

    // `name` must exist in the scene; the check puts a missing name into the test output before
    // the pointer is used. Hidden objects are found as well, which `Active` needs in order to
    // report false.
    GameObject& Obj(const char* name) {
        GameObject* go = engine_->Find(name);
        EXPECT_NE(go, nullptr) << name;
        return *go;
    }
    bool Active(const char* name) { return Obj(name).activeSelf(); }
    Text& Label(const char* name) { return *Obj(name).GetComponent<Text>(); }
    // A collider of an object that is not the rider (untagged), for contacts from elsewhere.
    Collider& Stranger(const char* name = "stranger") {
        // Each call makes a new object, so two calls never return the same collider. It stays in
        // the scene until the scene ends and counts among its objects.
        GameObject& go = engine_->activeScene()->CreateGameObject(name);
        return go.AddComponent<SphereCollider>();
    }
    Collider& RiderCollider() { return *player_->GetComponent<Collider>(); }

    Vector3 RiderPos() { return player_->transform().position(); }

    static constexpr Vector3 kStartPos{2, 1, -3};
    static Quaternion StartRot() { return Quaternion::Euler(0, 90, 0); }

    double dt_ = 1.0 / 60.0;
    // Declared before `engine_`, which keeps a pointer to it: members are destroyed in reverse
    // order, so the input outlives the engine.
    HeldInput input_;
    std::unique_ptr<Engine> engine_;
    GameController* gc_ = nullptr;
    MenuManager* menu_ = nullptr;
    BikeManager* bridge_ = nullptr;
    GameObject* player_ = nullptr;
    GameObject* camera_ = nullptr;
    Biom* section_ = nullptr;
    std::vector<GameObject*> diamonds_;

  private:
    static Text& AddLabel(Scene& s, const char* name) {
        return s.CreateGameObject(name).AddComponent<Text>();
    }
    static Image& AddImage(Scene& s, const char* name) {
        return s.CreateGameObject(name).AddComponent<Image>();
    }
    static Button& AddButton(Scene& s, const char* name) {
        GameObject& go = s.CreateGameObject(name);
        go.AddComponent<Image>().color = Color::red();
        return go.AddComponent<Button>();
    }

    // Fills every reference before the first frame: `Start` steps only after this returns, so the
    // components' start code sees the complete set. Objects are created before the components that
    // point to them, and their names are what `Obj`, `Active` and `Label` search for.
    void Build(Scene& s) {
        // The ride bridge and the objects it switches.
        GameObject& playButton = s.CreateGameObject("playButton");
        playButton.AddComponent<Button>();
        GameObject& playBridge = s.CreateGameObject("PlayBridge");
        GameObject& playGameA = s.CreateGameObject("playGameA");
        Text& menuText = AddLabel(s, "menuText");
        Text& speedText = AddLabel(s, "speedText");
        bridge_ = &s.CreateGameObject("BikeManager").AddComponent<BikeManager>();
        bridge_->playButton = &playButton;
        bridge_->PlayBridge = &playBridge;
        bridge_->playGameA = &playGameA;
        bridge_->menuText = &menuText;
        bridge_->speedText = &speedText;

        // The course: a section with its start marker, three diamonds, the rider and its camera.
        GameObject& sectionObject = s.CreateGameObject("now");
        section_ = &sectionObject.AddComponent<Biom>();
        GameObject& start = s.CreateGameObject("start", &sectionObject.transform());
        start.transform().SetPositionAndRotation(kStartPos, StartRot());
        section_->start = &start;
        GameObject& group = s.CreateGameObject("diamonds");
        diamonds_.clear();
        for (int i = 0; i < kDiamonds; ++i) {
            // All three share the exact name the collider handler looks for, so a search by name
            // cannot tell them apart; tests use `diamonds_` by index. They stand at z = 10, 20 and
            // 30.
            GameObject& d = s.CreateGameObject("Diamond", &group.transform());
            d.transform().SetPosition({0, 0, 10.0f * (i + 1)});
            d.AddComponent<Diamond>();
            d.AddComponent<SphereCollider>().isTrigger = true;
            diamonds_.push_back(&d);
        }
        player_ = &s.CreateGameObject("player");
        // This tag is what sets the rider apart from a `Stranger`; triggers meant for the rider
        // alone ignore contacts without it.
        player_->tag = "Player";
        player_->AddComponent<Rigidbody>();
        player_->AddComponent<CapsuleCollider>();
        player_->AddComponent<ColliderHandler>();
        camera_ = &s.CreateGameObject("camera");

        GameObject& audio = s.CreateGameObject("audioDimond");
        audio.AddComponent<AudioSource>();

        gc_ = &s.CreateGameObject("GameController").AddComponent<GameController>();
        gc_->camera = camera_;
        gc_->player = player_;
        gc_->replayButtonInGame = &s.CreateGameObject("replayButtonInGame");
        gc_->replayButtonOutGame = &s.CreateGameObject("replayButtonOutGame");
        gc_->endButton = &s.CreateGameObject("endButton");
        gc_->gameOverImage = &s.CreateGameObject("gameOverImage");
        gc_->finishImage = &s.CreateGameObject("finishImage");
        gc_->menuterrain = &s.CreateGameObject("menuterrain");
        gc_->audioDimond = &audio;
        // The course has a single section, which serves as first, current and next at once and is
        // the only entry in the list.
        gc_->firstbiom = section_;
        gc_->now = section_;
        gc_->next = section_;
        gc_->bioms = {section_};
        // The same label is given to the bridge above, so both components refer to one text
        // object.
        gc_->speedText = &speedText;
        gc_->dimond = diamonds_;
        gc_->diamonds = &group;
        gc_->endObject = &s.CreateGameObject("endObject");
        gc_->partObject = &s.CreateGameObject("partObject");
        gc_->bmanager = bridge_;
        gc_->speedfilter = 2.0;

        // The menus: added after the controller, so the controller starts first.
        MenuManager& m = s.CreateGameObject("MenuManager").AddComponent<MenuManager>();
        m.game_m = &s.CreateGameObject("game_m");
        m.menu_m = &s.CreateGameObject("menu_m");
        m.gameCamera = &s.CreateGameObject("gameCamera");
        m.menuCamera = &s.CreateGameObject("menuCamera");
        m.menuSub = &s.CreateGameObject("menuSub");
        m.play = &AddButton(s, "play");
        m.logo = &AddImage(s, "logo");
        m.bike = &AddImage(s, "bike");
        m.coins = &AddLabel(s, "coins");
        m.score = &AddLabel(s, "score");
        m.diamond = &AddImage(s, "diamond");
        m.gameoverlogo = &AddImage(s, "gameoverlogo");
        m.back = &AddButton(s, "back");
        m.replay = &AddButton(s, "replay");
        m.end = &AddButton(s, "end");
        m.coin_im = &AddImage(s, "coin_im");
        m.coins_over = &AddLabel(s, "coins_over");
        m.bestmeters = &AddLabel(s, "bestmeters");
        m.meters = &AddLabel(s, "meters");
        menu_ = &m;
    }
};

}  // namespace Tarnivo::Testing
