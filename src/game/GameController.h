// GameController: one run of the riding game. Starts a run (fresh, or resumed from the last
// checkpoint), moves the rider every frame from the trainer's ride speed, turns it from the
// phone's tilt, tests for a fall, counts diamonds, ends the run (game over or finish), steers the
// riding camera from keys and buttons, pauses and resumes a run (P: the scene's physics world
// waits with it), and leaves the trainer at rest when the application quits.
// Depends on the ride bridge (BikeManager), the menu manager, DataSave and RotationUtils; it never
// talks to the trainer link directly.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "platform/math/Quaternion.h"
#include "platform/math/Vector3.h"
#include "platform/scene/Engine.h"
#include "platform/ui/Widgets.h"

namespace Tarnivo {

class Biom;
class BikeManager;

class GameController : public Cloneable<GameController, Behaviour> {
  public:
    // The registered controller: set when it starts, null again when it is destroyed.
    static inline GameController* gameC = nullptr;

    ~GameController() override;

    bool game = false;      // a run is in progress
    bool restart = false;   // the next GameStart resumes from the respawn pose
    bool endPoint = false;  // the run ended at the finish
    // The run is paused (P, or a gamepad's Back): its steps, the rider's physics and the
    // riding camera's turns wait; the trainer stays linked at its friction. A run's end or
    // start clears it.
    bool paused = false;
    GameObject* pausedImage = nullptr;  // shown while paused (optional)
    // Told each pause and resume of a run in progress (the ride's timer stops and starts); not
    // when a run's end clears the pause.
    std::function<void(bool paused)> pauseChanged;
    // Scene references (required unless noted).
    GameObject* camera = nullptr;  // the riding camera: its forward is the direction of motion
    GameObject* player = nullptr;  // the rider, tagged "Player", with a Rigidbody
    GameObject* replayButtonInGame = nullptr;
    GameObject* replayButtonOutGame = nullptr;
    GameObject* endButton = nullptr;
    GameObject* gameOverImage = nullptr;
    GameObject* finishImage = nullptr;
    GameObject* menuterrain = nullptr;
    GameObject* audioDimond = nullptr;  // plays its sound each time it becomes active
    Vector3 stPos{};
    Quaternion stRot{0, 0, 0, 0};
    // Respawn pose (world); write it through GetPosition so that it counts as stored.
    Vector3 oldPos{};
    Quaternion oldRot{0, 0, 0, 0};
    Biom* firstbiom = nullptr;
    Biom* now = nullptr;  // the section runs are played on
    Biom* next = nullptr;
    std::int32_t btspeed = 0;  // ride speed read in the current run frame
    std::int32_t oldspeed = 0;
    bool bspeedStarted = false;  // a positive ride speed was seen since the controller started
    float time = 0;
    Text* speedText = nullptr;
    bool fCompleted = false;
    float speed = 0;  // the rider's forward speed, world units per second
    std::vector<Biom*> bioms;
    std::vector<GameObject*> dimond;  // every diamond of the course, each with a Diamond
    GameObject* diamonds = nullptr;   // the group holding them
    GameObject* endObject = nullptr;
    GameObject* partObject = nullptr;
    BikeManager* bmanager = nullptr;
    double score = 0;        // distance of the current run, metres
    double speedfilter = 0;  // metres added to score per second of run time
    float degree = 2;        // multiplier of every camera turn

    // Starts a run: fresh, or resumed at the respawn pose when `restart` is set.
    void GameStart();
    // Resumes from the respawn pose: restart set, in-game replay button shown, GameStart.
    void GameRstart();
    // Pauses the run in progress or resumes it (nothing outside a run).
    void SetPaused(bool on);
    // Ends the run (menus switch to the game-over page on every call, also outside a run).
    void GameOver();
    // Trainer to rest (vibration off, friction 0), the bridge's quit procedure, application quit.
    void End();
    // Counts one diamond into DataSave::coins and restarts the pick-up sound.
    void pickUpDiamond();
    // Re-activates every diamond and marks it not taken.
    void ShowDiamonds();
    // Stores the respawn pose (world position and rotation).
    void GetPosition(Vector3 frompos, Quaternion fromrot);
    // The per-frame run step (called by Update while `game` is true).
    void onGame();
    // The timed routine GameStart launches: after 0.5 s of game time, speed 0 and vibration off.
    Routine sf();

    // Steering: turn the riding camera about its own vertical axis by degree * x degrees.
    void cameraRotate(float x);
    // One frame's worth of left (-30 * frame time) or right (+30 * frame time) turn.
    void LeftButton();
    void RightButton();
    // Keyboard steering with the arrow keys; sets speed 5. Not driven by the controller itself.
    void rotationInput();

    // True when `roll` (degrees, in [0, 360)) means the rider has fallen: [80, 100] or [250, 280].
    static bool IsFallRoll(float roll);

    // Whether a respawn pose was stored (GetPosition) since the controller was created.
    bool respawnStored() const { return respawnStores_ > 0; }
    // How many times a respawn pose was stored: a change says a checkpoint was passed.
    int respawnStores() const { return respawnStores_; }
    // Whether the run started last resumed the one before (GameRstart) rather than starting
    // afresh.
    bool lastRunResumed() const { return lastRunResumed_; }
    // The wheel axis before limiting, of the last run step that read the gyroscope.
    float lastWheel() const { return lastWheel_; }

    void Start() override;
    void Update() override;
    void OnDestroy() override;

  private:
    void RestTrainer();
    void ShowPaused(bool on);
    int respawnStores_ = 0;
    bool lastRunResumed_ = false;
    float lastWheel_ = 0;
};

}  // namespace Tarnivo
