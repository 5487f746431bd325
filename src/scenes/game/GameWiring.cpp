#include "scenes/game/GameWiring.h"

#include <functional>
#include <utility>

#include "game/ArrowKeySteering.h"
#include "game/ButtonHoldAction.h"
#include "game/ColliderHandler.h"
#include "game/CourseEffects.h"
#include "game/EnterBiom.h"
#include "game/GameController.h"
#include "game/GameOver.h"
#include "game/GetPlayerPosition.h"
#include "game/HeartRateReadout.h"
#include "game/ResistanceKeys.h"
#include "game/RiderBalance.h"
#include "game/RiderFigure.h"
#include "game/RidingCamera.h"
#include "game/RunRecording.h"
#include "game/SectionCaption.h"
#include "game/SectionFriction.h"
#include "game/ShowReplay.h"
#include "game/SpeedReadout.h"
#include "game/ViberZones.h"
#include "game/WorkoutPlayer.h"
#include "menu/CoursePicker.h"
#include "menu/MenuKeys.h"
#include "menu/MenuManager.h"
#include "menu/RecordsNotice.h"
#include "menu/RidesPage.h"
#include "menu/WebDeviceButtons.h"
#include "platform/assets/Assets.h"
#include "platform/ui/Widgets.h"
#include "scenes/GameScene.h"
#include "trainer/BikeManager.h"
#include "trainer/HeartRateLink.h"

namespace Tarnivo {

namespace {

void OnClick(GameObject* button, std::function<void()> handler) {
    button->GetComponent<Button>()->onClick.Add(std::move(handler));
}

// While the button is held the riding camera turns, right or left.
void TurnWhileHeld(GameObject* button, GameController& gc, bool isRight) {
    auto& h = button->AddComponent<ButtonHoldAction>();
    h.myButton = button->GetComponent<Button>();
    h.gameController = &gc;
    h.isRightButton = isRight;
}

// What each button and key of the scene does.
void WireButtons(Scene& s, const GameRun& run, const GameLayout& ui) {
    BikeManager& bridge = *run.bridge;
    GameController& gc = *run.gc;
    MenuManager& menu = *run.menu;

    // Main menu.
    OnClick(ui.connect, [&bridge] { bridge.Connect(); });
    if (ui.connectStrap) {
        // The web radio's choosers, opened by the press itself (the browser asks for a gesture).
        auto& web = s.CreateGameObject("WebDeviceButtons").AddComponent<WebDeviceButtons>();
        web.connectButton = ui.connect;
        web.menuText = ui.menuText;
        web.bridge = &bridge;
        OnClick(ui.connect, [&web] { web.TrainerPressed(); });
        OnClick(ui.connectStrap, [&web] { web.StrapPressed(); });
    }
    OnClick(ui.disconnect, [&bridge] { bridge.Disconnect(); });
    // Play starts a run: the main menu page's own (MenuManager::PlayClicked on menu.play).
    // Course opens the course browser: the course picker's own (CoursePicker::Open).

    // The run's view.
    OnClick(ui.replayInGame, [&menu] { menu.GameRestart(); });
    OnClick(ui.endButton, [&gc] { gc.GameOver(); });
    TurnWhileHeld(ui.left, gc, false);
    TurnWhileHeld(ui.right, gc, true);

    // The game-over page: Menu goes back to the main menu and Replay rides on from the last
    // checkpoint, both the page's own (MenuManager::BackClicked, ReplayClicked on menu.back and
    // menu.replay).

    // Keys: the arrows steer during a run; Return presses Replay, else Play; Backspace presses
    // Menu. Replay comes first: on the game-over page both are shown, and Return rides on from the
    // checkpoint.
    s.CreateGameObject("ArrowKeySteering").AddComponent<ArrowKeySteering>().controller = &gc;
    auto& keys = s.CreateGameObject("MenuKeys").AddComponent<MenuKeys>();
    keys.confirm = {ui.replay, ui.play};
    keys.cancel = {ui.back};
}

}  // namespace

GameRun AddGameRun(Scene& s) {
    GameRun run;
    run.bridge = &s.CreateGameObject("BikeManager").AddComponent<BikeManager>();
    run.gc = &s.CreateGameObject("GameController").AddComponent<GameController>();
    run.menu = &s.CreateGameObject("MenuManager").AddComponent<MenuManager>();
    return run;
}

void WireGame(Scene& s, const GameRun& run, const GameCourse& course, const GameLayout& ui,
              const CourseSpec& spec, const std::string& path, const std::string& ridesFolder,
              const GameWorkout& workout) {
    BikeManager& bridge = *run.bridge;
    GameController& gc = *run.gc;
    MenuManager& menu = *run.menu;

    // The course's items that act on the run, the trainer or a button.
    for (GetPlayerPosition* checkpoint : course.checkpoints) checkpoint->gameController = &gc;
    for (GameOver* finish : course.finishes) finish->gameController = &gc;
    for (ViberOn* zone : course.vibrationOn) zone->btmanager = &bridge;
    for (ViberOff* zone : course.vibrationOff) zone->btmanager = &bridge;
    for (Fricon* zone : course.frictionZones) zone->btmanager = &bridge;
    for (ShowReplay* reveal : course.replayReveals) reveal->RestartButton = ui.replayInGame;
    // The sections' names as the rider enters them. On an object of its own: the label's page is
    // inactive between runs, and the caption must see a run start.
    // The friction first: it decides the section a run starts in, which the caption shows.
    // The workout before the sections: a fresh run's first step holds the friction before the
    // starting section would set its own.
    auto& training = s.CreateGameObject("Workout").AddComponent<WorkoutPlayer>();
    training.bmanager = &bridge;
    training.workout = workout.spec;
    training.stepLabel = ui.workoutStep;
    training.nextLabel = ui.workoutNext;
    ui.workoutPanel->SetActive(workout.spec.has_value());
    auto& friction = s.CreateGameObject("SectionCaptions").AddComponent<SectionFriction>();
    friction.bmanager = &bridge;
    friction.workout = &training;
    training.sections = &friction;
    auto& caption = friction.gameObject().AddComponent<SectionCaption>();
    caption.label = ui.sectionCaption;
    caption.sections = &friction;
    for (EnterBiom* entry : course.sectionEntries) {
        entry->caption = &caption;
        entry->friction = &friction;
    }
    // Every run kept as a ride.
    auto& recording = s.CreateGameObject("RideRecording").AddComponent<RunRecording>();
    recording.bridge = &bridge;
    recording.sections = &friction;
    recording.notice = ui.rideNotice;
    recording.course = spec.name;
    recording.SetFolder(ridesFolder);
    // A pause stops the ride's timer, each workout step is a lap of it.
    gc.pauseChanged = [&recording](bool on) {
        if (on) {
            recording.TimerStop();
        } else {
            recording.TimerStart();
        }
    };
    training.stepBegins = [&recording](int, const std::string& name) { recording.StartLap(name); };
    // Friction by hand: Plus and Minus, and the level in the run view.
    auto& resistance = s.CreateGameObject("ResistanceKeys").AddComponent<ResistanceKeys>();
    resistance.bmanager = &bridge;
    resistance.label = ui.frictionLevel;

    // The rider's rig: its collisions, its balance on the road, the camera that follows it.
    ui.player->AddComponent<ColliderHandler>();
    ui.player->AddComponent<RiderBalance>();
    RiderFigure::Build(s, *ui.player);
    ui.gameCamera->AddComponent<RidingCamera>().target = ui.player;
    auto& speedometer = ui.speedKmh->gameObject().AddComponent<SpeedReadout>();
    speedometer.controller = &gc;
    speedometer.label = ui.speedKmh;
    // The heart-rate strap beside the trainer, on a link of its own, and its rate in the run view.
    HeartRateLink::Instance();
    s.CreateGameObject("HeartRateReadout").AddComponent<HeartRateReadout>().label = ui.heartRate;

    // The menu's notices: why records are not kept, and the course picker (a picked course is
    // ridden from the next run).
    ui.recordsText->gameObject().AddComponent<RecordsNotice>().label = ui.recordsText;
    auto& picker = s.CreateGameObject("CoursePicker").AddComponent<CoursePicker>();
    picker.courseButton = ui.courseButton->GetComponent<Button>();
    picker.courseLabel = ui.courseLabel;
    picker.problemLabel = ui.courseProblem;
    picker.coursePath = path;
    picker.apply = [](const std::string& file, std::string& why) {
        if (!LoadCourse(file, why)) return false;
        SetGameCoursePath(file);
        // The scene is built from its course: the menu comes back with the new one.
        Engine::Current()->sceneManager().LoadScene("Game");
        return true;
    };
    // The workout picker, the same browser on the shipped workouts (or the folder of the one in
    // use).
    auto& workouts = s.CreateGameObject("WorkoutPicker").AddComponent<CoursePicker>();
    workouts.kind = "Workout";
    workouts.keysText = CoursePicker::kWorkoutKeysText;
    workouts.courseButton = ui.workoutButton->GetComponent<Button>();
    workouts.courseLabel = ui.workoutMenuLabel;
    workouts.problemLabel = ui.workoutProblem;
    workouts.coursePath = workout.path;
    if (workout.path.empty()) workouts.startFolder = AssetPath("workouts");
    workouts.apply = [](const std::string& file, std::string& why) {
        if (!LoadWorkout(file, why)) return false;
        SetGameWorkoutPath(file);
        Engine::Current()->sceneManager().LoadScene("Game");
        return true;
    };
    // The rides kept, to be written out as FIT or TCX files.
    auto& ridesPage = s.CreateGameObject("RidesPage").AddComponent<RidesPage>();
    ridesPage.ridesButton = ui.ridesButton->GetComponent<Button>();
    ridesPage.folder = ridesFolder;

    // The trainer bridge: the menu's status and the vibration pictures.
    bridge.ConnectButtonObject = ui.connect;
    bridge.DisconnectButtonObject = ui.disconnect;
    bridge.playButton = ui.play;
    bridge.menuText = ui.menuText;
    bridge.speedText = ui.speedText;
    bridge.PlayBridge = ui.playBridge;
    bridge.playGameA = ui.playGameA;

    // The run's controller.
    gc.camera = ui.gameCamera;
    gc.player = ui.player;
    for (CoinPlacer* spawner : course.coinSpawners) spawner->rider = &ui.player->transform();
    gc.replayButtonInGame = ui.replayInGame;
    gc.replayButtonOutGame = ui.replay;
    gc.endButton = ui.endButton;
    gc.gameOverImage = ui.gameOverImage;
    gc.finishImage = ui.finishImage;
    gc.menuterrain = course.menuterrain;
    gc.audioDimond = course.audioDimond;
    gc.firstbiom = course.sections.front();
    gc.now = course.sections.front();
    gc.next = course.sections.size() > 1 ? course.sections[1] : course.sections.front();
    gc.bioms = course.sections;
    gc.speedText = ui.speedText;
    gc.dimond = course.dimond;
    gc.diamonds = course.diamonds;
    gc.endObject = course.endObject;
    gc.partObject = course.partObject;
    gc.bmanager = &bridge;
    gc.pausedImage = ui.pausedImage;
    gc.speedfilter = spec.speedfilter;

    // The menu manager's pages.
    menu.game_m = ui.game_m;
    menu.menu_m = ui.menu_m;
    menu.gameCamera = ui.gameCamera;
    menu.menuCamera = ui.menuCamera;
    menu.play = ui.play->GetComponent<Button>();
    menu.logo = ui.logo;
    menu.menuSub = ui.menuSub;
    menu.bike = ui.bike;
    menu.coins = ui.coinsLabel;
    menu.score = ui.scoreLabel;
    menu.diamond = ui.diamondIcon;
    menu.heart = ui.heart;
    menu.heartRate = ui.heartRate;
    menu.gameoverlogo = ui.gameoverlogo;
    menu.back = ui.back->GetComponent<Button>();
    menu.replay = ui.replay->GetComponent<Button>();
    menu.end = ui.endButton->GetComponent<Button>();
    menu.coin_im = ui.coin_im;
    menu.coins_over = ui.coins_over;
    menu.bestmeters = ui.bestmeters;
    menu.meters = ui.meters;

    WireButtons(s, run, ui);
}

}  // namespace Tarnivo
