#include "scenes/game/GameLayout.h"

#include "platform/bluetooth/BluetoothLink.h"
#include "platform/bluetooth/RadioRegistry.h"
#include "platform/media/Renderer.h"
#include "platform/physics/Collider.h"
#include "platform/physics/Rigidbody.h"
#include "scenes/SceneUi.h"

namespace Tarnivo {

namespace {

// A caption written on an image, on the image's own object and rectangle.
void AddCaption(Image& image, const char* caption, Color color) {
    auto& text = image.gameObject().AddComponent<Text>();
    text.text = caption;
    text.fontSize = 20;
    text.color = color;
    text.layout.rect = image.layout.rect;
}

// The heart icon at (x, y): blocks of a 7 by 6 grid of kHeartCell-pixel cells, as
// {column, row, columns, rows}. Its colour is its own: the page fades it without whitening it.
constexpr float kHeartCell = 6;
constexpr float kHeartCells[][4] = {{1, 0, 2, 1}, {4, 0, 2, 1}, {0, 1, 7, 2},
                                    {1, 3, 5, 1}, {2, 4, 3, 1}, {3, 5, 1, 1}};
constexpr Color kHeartRed{0.9f, 0.1f, 0.15f};

std::vector<Image*> AddHeart(Scene& s, Transform* parent, float x, float y) {
    GameObject& heart = s.CreateGameObject("heart", parent);
    std::vector<Image*> pieces;
    for (const auto& c : kHeartCells) {
        const Rect rect{x + c[0] * kHeartCell, y + c[1] * kHeartCell, c[2] * kHeartCell,
                        c[3] * kHeartCell};
        pieces.push_back(&AddImage(s, "heart piece", &heart.transform(), rect, kHeartRed));
    }
    return pieces;
}

// The coin icon at (x, y), 45 pixels square: a diamond whose rim the pages fade to white, and the
// gem's cyan on a child diamond inside it, which they leave alone.
Image& AddGem(Scene& s, const char* name, const char* gem, Transform* parent, float x, float y) {
    constexpr Color kGemCyan{0.3f, 0.85f, 1.0f};
    Image& rim = AddImage(s, name, parent, {x, y, 45, 45}, kGemCyan);
    rim.shape = ImageShape::Diamond;
    AddImage(s, gem, &rim.transform(), {x + 8, y + 8, 29, 29}, kGemCyan).shape =
        ImageShape::Diamond;
    return rim;
}

}  // namespace

GameLayout BuildGameLayout(Scene& s, const CourseSpec& course) {
    GameLayout ui;
    const Vector3 start = course.sections.front().start.position;

    // The rider: frozen in the menu until a run starts.
    GameObject& player = s.CreateGameObject("player");
    player.tag = "Player";
    player.transform().SetPosition(start);
    auto& body = player.AddComponent<Rigidbody>();
    body.mass = 70;
    body.angularDrag = 0.6f;
    body.SetUseGravity(false);
    body.SetIsKinematic(true);
    auto& capsule = player.AddComponent<CapsuleCollider>();
    capsule.radius = 0.45f;
    capsule.height = 1.8f;
    // The rider glides: the game moves it, so friction would only trip it over.
    capsule.friction = 0;
    player.AddComponent<MeshRenderer>().shape = MeshShape::Capsule;
    player.GetComponent<MeshRenderer>()->material.color = Color{0.95f, 0.45f, 0.1f};
    player.transform().SetLocalScale({0.9f, 0.9f, 0.9f});
    ui.player = &player;

    // Cameras: the riding camera is level (its forward is the way the rider goes); its lens looks
    // a little down. The menu camera looks at the start area.
    GameObject& gameCamera = s.CreateGameObject("gameCamera");
    GameObject& lens = s.CreateGameObject("gameCameraLens", &gameCamera.transform());
    lens.transform().SetLocalRotation(Quaternion::Euler(12, 0, 0));
    lens.AddComponent<Camera>();
    gameCamera.SetActive(false);
    ui.gameCamera = &gameCamera;
    GameObject& menuCamera = s.CreateGameObject("menuCamera");
    menuCamera.transform().SetPositionAndRotation(start + Vector3{7, 3.5f, -9},
                                                  Quaternion::Euler(12, -35, 0));
    menuCamera.AddComponent<Camera>();
    ui.menuCamera = &menuCamera;

    // Menu view: the main menu and the trainer's status.
    GameObject& menu_m = s.CreateGameObject("menu_m");
    ui.menu_m = &menu_m;
    Image& logo = AddImage(s, "logo", &menu_m.transform(), {390, 60, 500, 120}, Color::white());
    auto& title = logo.gameObject().AddComponent<Text>();
    title.text = "TARNIVO RIDE";
    title.fontSize = 64;
    title.color = Color{0.1f, 0.2f, 0.5f};
    title.layout.rect = logo.layout.rect;
    ui.logo = &logo;
    ui.bike =
        &AddImage(s, "bike", &menu_m.transform(), {490, 168, 300, 6}, Color{0.95f, 0.45f, 0.1f});
    // The trainer link's state, captioned, in the column of the trainer's and course's labels.
    AddLabel(s, "linkCaption", &menu_m.transform(), {1020, 292, 270, 24}, "Trainer link", 18,
             Color{0.85f, 0.9f, 1.0f});
    ui.menuText = &AddLabel(s, "menuText", &menu_m.transform(), {1020, 314, 270, 44}, "", 26);
    // Connect and Disconnect share one place, under Rides, clear of the rider: the one that
    // applies shows (Disconnect only while connected).
    ui.connect = &AddButton(s, "ConnectButtonObject", &menu_m.transform(), {90, 560, 260, 56},
                            "Connect", Color{0.2f, 0.45f, 0.9f});
    if (BluetoothLink::LocalRadio().Kind() == "web") {
        // A page reaches only the devices picked in the browser's chooser: Connect opens it
        // ("Connect trainer") and a second button opens it for a strap, above Rides.
        ui.connect->GetComponent<Text>()->fontSize = 26;
        ui.connectStrap =
            &AddButton(s, "ConnectStrapButton", &menu_m.transform(), {90, 420, 260, 56},
                       "Connect heart-rate strap", Color{0.75f, 0.2f, 0.3f}, 20);
    }
    ui.disconnect = &AddButton(s, "DisconnectButton", &menu_m.transform(), {90, 560, 260, 56},
                               "Disconnect", Color{0.5f, 0.5f, 0.55f}, 24);
    ui.disconnect->SetActive(false);
    ui.play = &AddButton(s, "playButton", &menu_m.transform(), {540, 530, 200, 80}, "Play",
                         Color{0.1f, 0.7f, 0.3f}, 40);
    // The main menu's fades paint the button's face white: its caption is dark.
    ui.play->GetComponent<Text>()->color = Color{0.05f, 0.45f, 0.2f};
    GameObject& menuSub = s.CreateGameObject("menuSub");
    ui.menuSub = &menuSub;
    AddLabel(
        s, "keysHelp", &menuSub.transform(), {40, 640, 1200, 60},
        "Keys: Enter plays (and replays), Backspace goes back to the menu, hold Space to pedal "
        "the virtual trainer, A / D or a right-button mouse drag to tilt, Left / Right to turn, "
        "P pauses, + / - set the friction, R lists the rides, Escape to quit",
        22);
    // Why the records are not kept, when they are not (an unreadable or unwritable prefs file).
    ui.recordsText = &AddLabel(s, "recordsNotice", &menuSub.transform(), {40, 605, 1200, 30}, "",
                               22, Color{1.0f, 0.45f, 0.35f});
    ui.speedText = &AddLabel(s, "speedText", nullptr, {40, 20, 300, 40}, "", 24);
    // The course picker's button and what it shows: the course ridden from the next run.
    ui.courseButton = &AddButton(s, "courseButton", &menu_m.transform(), {1060, 490, 190, 56},
                                 "Course", Color{0.35f, 0.45f, 0.6f}, 24);
    ui.courseLabel =
        &AddLabel(s, "courseLabel", &menuSub.transform(), {1020, 400, 270, 84}, "", 20);
    // Why a picked course was refused, under the button and inside the screen's edge.
    ui.courseProblem = &AddLabel(s, "courseProblem", &menuSub.transform(), {990, 548, 280, 84}, "",
                                 16, Color{1.0f, 0.45f, 0.35f});
    // The workout picker beside it, and the workout ridden from the next run.
    ui.workoutButton = &AddButton(s, "workoutButton", &menu_m.transform(), {860, 490, 190, 56},
                                  "Workout", Color{0.35f, 0.45f, 0.6f}, 24);
    ui.workoutMenuLabel =
        &AddLabel(s, "workoutLabel", &menuSub.transform(), {820, 550, 230, 60}, "", 20);
    // Why a picked workout was refused: above its button, as under it are the workout's name and
    // the key line.
    ui.workoutProblem = &AddLabel(s, "workoutProblem", &menuSub.transform(), {790, 404, 225, 82},
                                  "", 16, Color{1.0f, 0.45f, 0.35f});
    // The recorded rides, across from the course picker.
    ui.ridesButton = &AddButton(s, "ridesButton", &menu_m.transform(), {90, 490, 190, 56}, "Rides",
                                Color{0.35f, 0.45f, 0.6f}, 24);
    // Which radio the trainer link is on (`--trainer`), beside the buttons that link it.
    AddLabel(s, "radioLabel", &menuSub.transform(), {1020, 362, 270, 34},
             "Trainer: " + RadioRegistry::Describe(BluetoothLink::LocalRadio()), 20);

    // Game view: distance, coins, steering buttons, in-game replay and end.
    GameObject& game_m = s.CreateGameObject("game_m");
    ui.game_m = &game_m;
    ui.scoreLabel = &AddLabel(s, "score", &game_m.transform(), {1000, 20, 260, 50}, "0M", 40);
    // The rider's speed, under the distance.
    ui.speedKmh = &AddLabel(s, "speedKmh", &game_m.transform(), {1000, 70, 260, 40}, "0 km/h", 30);
    ui.coinsLabel = &AddLabel(s, "coins", &game_m.transform(), {90, 20, 200, 50}, "0", 40);
    ui.diamondIcon = &AddGem(s, "diamond", "diamond gem", &game_m.transform(), 30, 25);
    // The heart: rows of red blocks, two lobes narrowing to a point, beside the heart rate.
    ui.heartRate = &AddLabel(s, "heartRate", &game_m.transform(), {90, 75, 200, 50}, "--", 40);
    ui.heart = AddHeart(s, &game_m.transform(), 30, 82);
    ui.left = &AddButton(s, "left", &game_m.transform(), {30, 520, 170, 170}, "<",
                         Color{1, 1, 1, 0.35f}, 64);
    ui.right = &AddButton(s, "right", &game_m.transform(), {1080, 520, 170, 170}, ">",
                          Color{1, 1, 1, 0.35f}, 64);
    ui.replayInGame = &AddButton(s, "replayButtonInGame", &game_m.transform(), {490, 20, 140, 50},
                                 "Replay", Color{0.9f, 0.6f, 0.1f}, 24);
    ui.replayInGame->SetActive(false);
    ui.endButton = &AddButton(s, "endButton", &game_m.transform(), {650, 20, 140, 50}, "End",
                              Color{0.8f, 0.2f, 0.2f}, 24);
    ui.sectionCaption =
        &AddLabel(s, "sectionCaption", &game_m.transform(), {340, 130, 600, 80}, "", 56);
    // The trainer's friction level under the speed, the workout's step at the bottom.
    ui.frictionLevel =
        &AddLabel(s, "frictionLevel", &game_m.transform(), {1000, 160, 260, 40}, "", 30);
    // On a dark strip of its own, over the road's white line; the wiring hides it without a
    // workout.
    GameObject& workout = s.CreateGameObject("workoutPanel", &game_m.transform());
    workout.AddComponent<Image>().color = Color{0.1f, 0.12f, 0.2f, 0.88f};
    workout.GetComponent<Image>()->layout.rect = {390, 592, 500, 100};
    ui.workoutPanel = &workout;
    ui.workoutStep = &AddLabel(s, "workoutStep", &workout.transform(), {390, 594, 500, 56}, "", 44);
    ui.workoutNext = &AddLabel(s, "workoutNext", &workout.transform(), {390, 648, 500, 40}, "", 28);
    // The pause: a panel over the road, shown only while the run waits.
    GameObject& paused = s.CreateGameObject("pausedImage", &game_m.transform());
    paused.AddComponent<Image>().color = Color{0.1f, 0.12f, 0.2f, 0.85f};
    paused.GetComponent<Image>()->layout.rect = {390, 250, 500, 170};
    AddLabel(s, "pausedText", &paused.transform(), {390, 260, 500, 90}, "Paused", 64);
    AddLabel(s, "pausedKeys", &paused.transform(), {390, 350, 500, 50}, "Press P to resume", 30);
    paused.SetActive(false);
    ui.pausedImage = &paused;
    game_m.SetActive(false);

    // Game-over page and pictures: part of the menu view, hidden until a run ends.
    Transform* menuView = &menu_m.transform();
    GameObject& gameOverImage = s.CreateGameObject("gameOverImage", menuView);
    gameOverImage.AddComponent<Image>().color = Color{0.8f, 0.15f, 0.15f, 0.85f};
    gameOverImage.GetComponent<Image>()->layout.rect = {390, 80, 500, 110};
    AddLabel(s, "gameOverText", &gameOverImage.transform(), {390, 80, 500, 110}, "GAME OVER", 64);
    gameOverImage.SetActive(false);
    ui.gameOverImage = &gameOverImage;
    GameObject& finishImage = s.CreateGameObject("finishImage", menuView);
    finishImage.AddComponent<Image>().color = Color{0.1f, 0.6f, 0.2f, 0.85f};
    finishImage.GetComponent<Image>()->layout.rect = {390, 80, 500, 110};
    AddLabel(s, "finishText", &finishImage.transform(), {390, 80, 500, 110}, "FINISH!", 64);
    finishImage.SetActive(false);
    ui.finishImage = &finishImage;
    ui.gameoverlogo = &AddImage(s, "gameoverlogo", menuView, {390, 200, 500, 10}, Color::white());
    ui.gameoverlogo->gameObject().SetActive(false);
    ui.meters = &AddLabel(s, "meters", menuView, {440, 240, 400, 70}, "", 56);
    ui.bestmeters = &AddLabel(s, "bestmeters", menuView, {440, 310, 400, 45}, "", 36);
    ui.coin_im = &AddGem(s, "coin_im", "coin gem", menuView, 540, 365);
    ui.coins_over = &AddLabel(s, "coins_over", menuView, {600, 360, 200, 50}, "", 40);
    ui.rideNotice = &AddLabel(s, "rideNotice", menuView, {240, 520, 800, 30}, "", 22,
                              Color{1.0f, 0.45f, 0.35f});
    ui.back =
        &AddButton(s, "back", menuView, {440, 440, 180, 70}, "Menu", Color{0.3f, 0.3f, 0.35f});
    // On a face the page fades to white.
    ui.back->GetComponent<Text>()->color = Color{0.2f, 0.2f, 0.25f};
    ui.replay =
        &AddButton(s, "replay", menuView, {660, 440, 180, 70}, "Replay", Color{0.9f, 0.6f, 0.1f});
    for (GameObject* go :
         {&ui.meters->gameObject(), &ui.bestmeters->gameObject(), &ui.coin_im->gameObject(),
          &ui.coins_over->gameObject(), ui.back, ui.replay}) {
        go->SetActive(false);
    }

    // Whether the trainer vibrates, over both views: a tag that says so, orange while it does.
    const Rect vibration{1110, 118, 140, 36};
    GameObject& playBridge = s.CreateGameObject("PlayBridge");
    Image& vibrating =
        AddImage(s, "vibrating", &playBridge.transform(), vibration, Color{1.0f, 0.6f, 0.1f});
    AddCaption(vibrating, "Vibration on", Color{0.25f, 0.1f, 0.0f});
    playBridge.SetActive(false);
    ui.playBridge = &playBridge;
    GameObject& playGameA = s.CreateGameObject("playGameA");
    Image& resting =
        AddImage(s, "resting", &playGameA.transform(), vibration, Color{0.4f, 0.4f, 0.4f, 0.6f});
    AddCaption(resting, "Vibration off", Color::white());
    ui.playGameA = &playGameA;
    return ui;
}

}  // namespace Tarnivo
