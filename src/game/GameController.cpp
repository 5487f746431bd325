/*
 * Drives a run through two flags: GameStart sets `game`, Update calls onGame while it is set and
 * `paused` is not, and GameOver clears it. A run step eases the speed toward the trainer's, moves
 * the rider along the camera's forward, turns it by the gyroscope's attitude and ends the run on a
 * fallen roll. Where a run begins depends on `restart` and on whether GetPosition has stored a
 * pose. Physics follows the same states: the body is freed at a start and frozen at an end.
 */
#include "game/GameController.h"

#include <cstdint>

#include "game/Biom.h"
#include "game/Diamond.h"
#include "game/RotationUtils.h"
#include "menu/DataSave.h"
#include "menu/MenuManager.h"
#include "platform/log/Log.h"
#include "platform/math/MathUtil.h"
#include "platform/physics/PhysicsWorld.h"
#include "platform/physics/Rigidbody.h"
#include "trainer/BLEServices.h"
#include "trainer/BikeManager.h"
#include "trainer/SpeedPipeline.h"

namespace Tarnivo {

namespace {

void Show(GameObject* go, bool on) {
    // A scene reference left null is skipped, so callers need no checks of their own.
    if (go) go->SetActive(on);
}

GameObject* SectionObject(Biom* biom) {
    return biom ? &biom->gameObject() : nullptr;
}

}  // namespace

GameController::~GameController() {
    // Another controller may have registered since; its registration must survive this one's
    // destruction.
    if (gameC == this) gameC = nullptr;
}

void GameController::Start() {
    engine().input().gyro().SetEnabled(true);
    bspeedStarted = false;
    gameC = this;
    if (player) {
        stPos = player->transform().position();
        stRot = player->transform().rotation();
    }
    DataSave::coins(0);
}

void GameController::Update() {
    const Input& input = engine().input();
    if (input.GetKey(Key::Escape)) End();
    if (game && input.GetKeyDown(Key::P)) SetPaused(!paused);
    if (game && !paused) onGame();
}

void GameController::SetPaused(bool on) {
    // A pause asked for outside a run turns into a resume, which the next line drops when nothing
    // is paused.
    on = on && game;
    if (on == paused) return;
    ShowPaused(on);
    Log::Info(on ? "run paused" : "run resumed");
    if (pauseChanged) pauseChanged(on);
}

void GameController::ShowPaused(bool on) {
    paused = on;
    // The rider's world waits with the run: nothing falls, rolls or enters a zone meanwhile.
    if (PhysicsWorld* world = PhysicsWorld::Of(gameObject().scene())) world->SetPaused(on);
    Show(pausedImage, on);
}

void GameController::OnDestroy() {
    // Another scene (the game built from another course) takes over: the trainer rests, the
    // program goes on.
    if (engine().replacingScene()) {
        if (bmanager) {
            bmanager->VBoff();
            bmanager->SetFriction(0);
        }
        return;
    }
    End();
}

void GameController::onGame() {
    const float dt = engine().time().deltaTime();
    // Distance is added ahead of the wait below, so it counts even before the trainer's first
    // positive speed.
    score += speedfilter * dt;
    btspeed = bmanager ? bmanager->deviceSpeed : 0;
    if (!bspeedStarted) {
        // Until then the step ends here, without motion, steering or fall test. GameStart leaves
        // the flag alone, so later runs do not wait again.
        if (btspeed <= 0) return;
        bspeedStarted = true;
    }

    // Integer division truncates toward zero, as the ride speed's steps are meant to.
    const float target = static_cast<float>(btspeed / kRideSpeedDivisor);
    // The speed moves 0.1 per step, whatever the frame time, and snaps once within 0.1, so it
    // cannot swing around the target. From 2 toward 3 it goes 2.1, 2.2 and so on, about ten steps.
    if (std::fabs(target - speed) <= 0.1f) {
        speed = target;
    } else {
        speed += target - speed >= 0.0f ? 0.1f : -0.1f;
    }
    if (speedText) speedText->text.clear();
    // A reading of zero stops the rider at once instead of easing down. Without a bridge the
    // reading is zero too.
    if (btspeed == 0) speed = 0;
    if (!player) return;

    Transform& rider = player->transform();
    if (camera) rider.SetPosition(rider.position() + camera->transform().forward() * dt * speed);

    lastWheel_ = RotationUtils::GetWheelAxisFromAttitude(engine().input().gyro().attitude());
    const float wheel = Clamp(lastWheel_, -1.0f, 1.0f);
    // The turn rate grows with speed: at full tilt it is 15 degrees per second at standstill and 4
    // * 5 + 15 = 35 at speed 4.
    rider.Rotate(0.0f, (speed * 5.0f + 15.0f) * wheel * dt, 0.0f);

    if (IsFallRoll(rider.eulerAngles().z)) GameOver();
}

bool GameController::IsFallRoll(float roll) {
    // Near 90 or 270 degrees the rider lies on its side. A roll of 180 is outside both bands and
    // does not count.
    return (roll >= 250.0f && roll <= 280.0f) || (roll >= 80.0f && roll <= 100.0f);
}

void GameController::GameStart() {
    Rigidbody* body = player ? player->GetComponent<Rigidbody>() : nullptr;
    if (body) {
        body->SetIsKinematic(false);
        body->SetUseGravity(true);
    }
    Show(endObject, false);
    Show(partObject, false);
    Show(gameOverImage, false);
    // Game over hid the End button: every run, fresh or resumed, can be ended from its view.
    Show(endButton, true);
    endPoint = false;
    // Restarting a paused run is a real resume, which wakes the physics world and calls
    // pauseChanged. After a game over the pause is already cleared and this does nothing.
    SetPaused(false);
    if (bmanager) bmanager->BridgPlay(false);
    if (MenuManager::ui_mgr) MenuManager::ui_mgr->onGame();
    Show(finishImage, false);
    if (bmanager) bmanager->VBoff();
    StartRoutine(sf());
    fCompleted = false;
    if (player) player->transform().SetRotation(Quaternion::identity());
    // Recorded here because `restart` is cleared further down.
    lastRunResumed_ = restart;

    if (!restart) {
        Show(SectionObject(now), false);
        DataSave::coins(0);
        score = 0;
        ShowDiamonds();
    }
    Show(SectionObject(now), true);
    GameObject* start = now ? now->start : nullptr;
    // A fresh run keeps the identity rotation set above and takes only the start's position; a
    // resumed one is placed again below, rotation included.
    if (player && start) player->transform().SetPosition(start->transform().position());
    if (restart) {
        // Until a checkpoint stored a pose there is none to resume at: the section's start is.
        if (player && respawnStored()) {
            player->transform().SetPositionAndRotation(oldPos, oldRot);
        } else if (player && start) {
            player->transform().SetPositionAndRotation(start->transform().position(),
                                                       start->transform().rotation());
        }
        restart = false;
    }
    // The menu's back button hid the rider; a run needs it in the world again, where it now is.
    Show(player, true);
    Log::Warning("player position " +
                 (player ? ToString(player->transform().position()) : std::string()));
    game = true;
}

void GameController::GameRstart() {
    restart = true;
    Show(replayButtonInGame, true);
    GameStart();
}

void GameController::GameOver() {
    if (MenuManager::ui_mgr) MenuManager::ui_mgr->offGame();
    if (!game) return;
    // The run's end stops the ride's timer itself: the pause just ends with it.
    if (paused) ShowPaused(false);
    game = false;
    // Hidden while its body is frozen and its pose reset, then shown again at the end of this
    // method.
    Show(player, false);
    Show(replayButtonInGame, false);
    Show(replayButtonOutGame, true);
    Show(endButton, false);
    Show(gameOverImage, true);

    if (Rigidbody* body = player ? player->GetComponent<Rigidbody>() : nullptr) {
        body->SetUseGravity(false);
        body->SetIsKinematic(true);
    }
    if (player) player->transform().SetRotation(Quaternion::identity());

    // `endPoint` must be set before the call: a finish then replaces the game-over image and
    // replay button just shown with its own object, and moves the rider to the last stored pose or
    // the section's start.
    if (endPoint) {
        if (player) {
            GameObject* start = now ? now->start : nullptr;
            if (respawnStored()) {
                player->transform().SetPosition(oldPos);
            } else if (start) {
                player->transform().SetPosition(start->transform().position());
            }
        }
        Show(replayButtonOutGame, false);
        Show(gameOverImage, false);
        Show(partObject, true);
    }

    Gyroscope& gyro = engine().input().gyro();
    gyro.SetEnabled(false);
    if (bmanager) bmanager->VBoff();
    gyro.SetEnabled(true);

    Show(player, true);
    if (bmanager) Show(bmanager->playButton, true);
}

void GameController::End() {
    // The trainer is rested before the quit request, or it could be left with its last friction
    // and vibration.
    RestTrainer();
    // Quits, or, in a game opened from the scene picker, goes back to it.
    if (BLEServices* services = BLEServices::Registered()) {
        services->QuitOrLeave();
    } else {
        engine().Quit();
    }
}

void GameController::RestTrainer() {
    if (!bmanager) return;
    bmanager->VBoff();
    bmanager->SetFriction(0);
    bmanager->QuitRide();
}

void GameController::pickUpDiamond() {
    // The object has to go inactive first: one still active from the previous diamond would not
    // become active again, and its sound would not restart.
    Show(audioDimond, false);
    DataSave::coins(DataSave::coins() + 1);
    Show(audioDimond, true);
}

void GameController::ShowDiamonds() {
    // The section and the group stay off until every listed diamond is active and unmarked.
    Show(SectionObject(now), false);
    Show(diamonds, false);
    for (GameObject* d : dimond) {
        if (!d) continue;
        d->SetActive(true);
        if (auto* mark = d->GetComponent<Diamond>()) mark->taken = false;
    }
    Show(SectionObject(now), true);
    Show(diamonds, true);
}

void GameController::GetPosition(Vector3 frompos, Quaternion fromrot) {
    oldPos = frompos;
    oldRot = fromrot;
    ++respawnStores_;
}

Routine GameController::sf() {
    co_await WaitForSeconds{0.5f};
    // The run is already going by now, so any speed onGame built up in the first half second is
    // dropped and easing begins again from 0.
    speed = 0;
    if (bmanager) bmanager->VBoff();
}

void GameController::cameraRotate(float x) {
    if (paused) return;
    if (camera) camera->transform().Rotate(0.0f, degree * x, 0.0f);
}

void GameController::LeftButton() {
    // With `degree` at 2, a frame of 0.02 s turns the camera by 2 * 0.02 * -30 = -1.2 degrees.
    cameraRotate(engine().time().deltaTime() * -30.0f);
}

void GameController::RightButton() {
    cameraRotate(engine().time().deltaTime() * 30.0f);
}

void GameController::rotationInput() {
    const Input& input = engine().input();
    const float dt = engine().time().deltaTime();
    // Left wins when both arrows are held.
    if (input.GetKey(Key::LeftArrow)) {
        cameraRotate(dt * -30.0f);
    } else if (input.GetKey(Key::RightArrow)) {
        cameraRotate(dt * 30.0f);
    } else {
        // The multiplier starts at 2 and drops to 1 on the first call with neither arrow held.
        degree = 1;
    }
    // This overwrites the speed that onGame eases, so a run step that follows eases from 5.
    speed = 5;
    if (input.GetKey(Key::UpArrow) && player && camera) {
        Transform& rider = player->transform();
        rider.SetPosition(rider.position() + camera->transform().forward() * dt * speed);
    }
}

}  // namespace Tarnivo
