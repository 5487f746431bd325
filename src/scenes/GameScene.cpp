// The scene "Game": the course from its file, the rider and its cameras, the trainer bridge, the
// game run controller, the menus and their user interface, each object named after the field that
// references it. The controller is added before the menu manager: start steps run in the order
// behaviours were added, and the menu manager reads the controller when it starts.
#include <stdexcept>

#include "game/Biom.h"
#include "game/ButtonHoldAction.h"
#include "game/ColliderHandler.h"
#include "game/CourseEffects.h"
#include "game/Diamond.h"
#include "game/EnterBiom.h"
#include "game/FallCollider.h"
#include "game/GameController.h"
#include "game/GameOver.h"
#include "game/GetPlayerPosition.h"
#include "game/OpenEndPosition.h"
#include "game/ShowReplay.h"
#include "game/ViberZones.h"
#include "menu/MenuManager.h"
#include "menu/CoursePicker.h"
#include "menu/RecordsNotice.h"
#include "platform/bluetooth/BluetoothLink.h"
#include "platform/bluetooth/RadioRegistry.h"
#include "platform/media/Assets.h"
#include "platform/media/Media.h"
#include "platform/media/Renderer.h"
#include "platform/physics/Collider.h"
#include "platform/physics/PhysicsWorld.h"
#include "platform/physics/Rigidbody.h"
#include "platform/ui/Widgets.h"
#include "scenes/GameScene.h"
#include "scenes/SceneUi.h"
#include "scenes/RiderRig.h"
#include "scenes/course/CourseFile.h"
#include "trainer/BikeManager.h"

namespace Tarnivo {

namespace {

std::string& CoursePathSetting() {
    static std::string path;
    return path;
}

// ---- The course. ----

GameObject& AddShape(Scene& s, const std::string& name, Transform* parent, const CourseBox& box,
                     MeshShape shape, Color color) {
    GameObject& go = s.CreateGameObject(name, parent);
    go.transform().SetPositionAndRotation(box.position, Quaternion::Euler(box.rotation));
    go.transform().SetLocalScale(box.size);
    auto& r = go.AddComponent<MeshRenderer>();
    r.shape = shape;
    r.material.color = color;
    return go;
}

GameObject& AddZone(Scene& s, const std::string& name, Transform* parent, const CourseBox& box,
                    Color color, bool trigger = true) {
    GameObject& go = AddShape(s, name, parent, box, MeshShape::Box, color);
    go.GetComponent<MeshRenderer>()->visible = false;
    go.AddComponent<BoxCollider>().isTrigger = trigger;
    return go;
}

MeshShape ShapeOf(const std::string& name) {
    if (name == "sphere") return MeshShape::Sphere;
    if (name == "cylinder") return MeshShape::Cylinder;
    if (name == "capsule") return MeshShape::Capsule;
    return MeshShape::Box;
}

void BuildGame(Scene& s) {
    std::string error;
    const std::string path =
        CoursePathSetting().empty() ? AssetPath("courses/lakeside.json") : CoursePathSetting();
    auto loaded = LoadCourse(path, error);
    if (!loaded) throw std::runtime_error(error);
    const CourseSpec& course = *loaded;
    s.SetSystem(std::make_unique<PhysicsWorld>(s));

    // The behaviours that run the game, in the order their start steps must run.
    GameObject& bridgeObject = s.CreateGameObject("BikeManager");
    auto& bridge = bridgeObject.AddComponent<BikeManager>();
    GameObject& controllerObject = s.CreateGameObject("GameController");
    auto& gc = controllerObject.AddComponent<GameController>();
    GameObject& menuObject = s.CreateGameObject("MenuManager");
    auto& menu = menuObject.AddComponent<MenuManager>();

    // Sections and road.
    std::vector<Biom*> sections;
    for (const auto& spec : course.sections) {
        GameObject& sectionObject = s.CreateGameObject("Section " + spec.name);
        auto& biom = sectionObject.AddComponent<Biom>();
        biom.start = &s.CreateGameObject(spec.name + " start", &sectionObject.transform());
        biom.start->transform().SetPositionAndRotation(spec.start.position,
                                                       Quaternion::Euler(spec.start.rotation));
        biom.end = &s.CreateGameObject(spec.name + " finish", &sectionObject.transform());
        biom.end->transform().SetPositionAndRotation(spec.end.position,
                                                     Quaternion::Euler(spec.end.rotation));
        if (spec.entry) {
            AddZone(s, spec.name + " entry", nullptr, *spec.entry, Color::white())
                .AddComponent<EnterBiom>();
        }
        sections.push_back(&biom);
    }
    auto sectionObject = [&](const std::string& name) -> Transform* {
        for (std::size_t i = 0; i < course.sections.size(); ++i) {
            if (course.sections[i].name == name) return &sections[i]->transform();
        }
        return nullptr;
    };
    for (const auto& piece : course.road) {
        GameObject& road = AddShape(s, "road", sectionObject(piece.section), piece.box, MeshShape::Box,
                                    course.roadColor);
        road.AddComponent<BoxCollider>();
    }

    // The rider: frozen in the menu until a run starts.
    GameObject& player = s.CreateGameObject("player");
    player.tag = "Player";
    player.transform().SetPosition(course.sections.front().start.position);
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
    player.AddComponent<ColliderHandler>();
    player.AddComponent<RiderBalance>().footDepth = 0.9f * 0.9f;

    // Cameras: the riding camera is level (its forward is the way the rider goes); its lens looks
    // a little down. The menu camera looks at the start area.
    GameObject& gameCamera = s.CreateGameObject("gameCamera");
    auto& rig = gameCamera.AddComponent<RidingCamera>();
    rig.target = &player;
    GameObject& lens = s.CreateGameObject("gameCameraLens", &gameCamera.transform());
    lens.transform().SetLocalRotation(Quaternion::Euler(12, 0, 0));
    lens.AddComponent<Camera>();
    gameCamera.SetActive(false);
    GameObject& menuCamera = s.CreateGameObject("menuCamera");
    menuCamera.transform().SetPositionAndRotation(
        course.sections.front().start.position + Vector3{7, 3.5f, -9},
        Quaternion::Euler(12, -35, 0));
    menuCamera.AddComponent<Camera>();
    GameObject& menuterrain = s.CreateGameObject("menuterrain");
    AddShape(s, "menu podium", &menuterrain.transform(),
             {course.sections.front().start.position + Vector3{0, -0.9f, 0}, {}, {3, 0.2f, 3}},
             MeshShape::Cylinder, Color{0.85f, 0.85f, 0.9f});

    // Diamonds, in their group.
    GameObject& diamonds = s.CreateGameObject("diamonds");
    auto addDiamond = [&](Vector3 at) -> GameObject& {
        GameObject& d = AddShape(s, "Diamond", &diamonds.transform(), {at, {}, {0.7f, 0.9f, 0.7f}},
                                 MeshShape::Diamond, Color{0.3f, 0.85f, 1.0f});
        d.AddComponent<SphereCollider>().isTrigger = true;
        d.AddComponent<Diamond>();
        d.AddComponent<RotateMe>().rotation = {0, 3, 0};
        return d;
    };

    // The finish and its effects.
    GameObject& partObject = s.CreateGameObject("partObject");
    auto& finishBurst = partObject.AddComponent<ParticleSystem>();
    finishBurst.color = Color{1.0f, 0.8f, 0.2f};
    finishBurst.count = 200;
    GameObject& audioDimond = s.CreateGameObject("audioDimond");
    audioDimond.AddComponent<AudioSource>().clip = "diamond";
    audioDimond.SetActive(false);
    GameObject* endObject = nullptr;
    GameObject* finishObject = nullptr;
    for (const auto& item : course.items) {
        if (item.kind == CourseItemKind::End) {
            endObject = &AddZone(s, "end", sectionObject(item.section), item.box, Color::red());
            endObject->GetComponent<MeshRenderer>()->visible = true;
        }
        if (item.kind == CourseItemKind::Decoration && item.name == "finishObject") {
            // The arch over the finish line, revealed on the approach.
            finishObject = &AddShape(s, item.name, nullptr, item.box, ShapeOf(item.shape), item.color);
            finishObject->SetActive(false);
        }
    }
    if (!endObject) throw std::runtime_error(path + ": the course has no \"end\" item");

    // The user interface. Menu view: the main menu and the trainer's status.
    GameObject& menu_m = s.CreateGameObject("menu_m");
    Image& logo = AddImage(s, "logo", &menu_m.transform(), {390, 60, 500, 120}, Color::white());
    auto& title = logo.gameObject().AddComponent<Text>();
    title.text = "TARNIVO RIDE";
    title.fontSize = 64;
    title.color = Color{0.1f, 0.2f, 0.5f};
    title.layout.rect = logo.layout.rect;
    Image& bike = AddImage(s, "bike", &menu_m.transform(), {490, 168, 300, 6}, Color{0.95f, 0.45f, 0.1f});
    Text& menuText = AddLabel(s, "menuText", &menu_m.transform(), {390, 195, 500, 40}, "", 30);
    GameObject& connect = AddButton(s, "ConnectButtonObject", &menu_m.transform(), {540, 440, 200, 70},
                                    "Connect", Color{0.2f, 0.45f, 0.9f});
    GameObject& disconnect = AddButton(s, "DisconnectButton", &menu_m.transform(), {1060, 560, 190, 56},
                                       "Disconnect", Color{0.5f, 0.5f, 0.55f}, 24);
    GameObject& play = AddButton(s, "playButton", &menu_m.transform(), {540, 530, 200, 80}, "Play",
                                 Color{0.1f, 0.7f, 0.3f}, 40);
    // The main menu's fades paint the button's face white: its caption is dark.
    play.GetComponent<Text>()->color = Color{0.05f, 0.45f, 0.2f};
    GameObject& menuSub = s.CreateGameObject("menuSub");
    AddLabel(s, "keysHelp", &menuSub.transform(), {40, 640, 1200, 60},
             "Keys: Enter plays (and replays), Backspace goes back to the menu, hold Space to pedal "
             "the virtual trainer, A / D or a right-button mouse drag to tilt, Left / Right to turn, "
             "Escape to quit", 22);
    // Why the records are not kept, when they are not (an unreadable or unwritable prefs file).
    Text& recordsText = AddLabel(s, "recordsNotice", &menuSub.transform(), {40, 605, 1200, 30}, "",
                                 22, Color{1.0f, 0.45f, 0.35f});
    recordsText.gameObject().AddComponent<RecordsNotice>().label = &recordsText;
    Text& speedText = AddLabel(s, "speedText", nullptr, {40, 20, 300, 40}, "", 24);
    // The course picker: a file browser over the menu; a picked course is ridden from the next run.
    GameObject& courseButton = AddButton(s, "courseButton", &menu_m.transform(), {1060, 490, 190, 56}, "Course",
                                         Color{0.35f, 0.45f, 0.6f}, 24);
    Text& courseLabel = AddLabel(s, "courseLabel", &menuSub.transform(), {1020, 400, 270, 84}, "", 20);
    // Which radio the trainer link is on (`--trainer`), beside the buttons that link it.
    AddLabel(s, "radioLabel", &menuSub.transform(), {1020, 362, 270, 34},
             "Trainer: " + RadioRegistry::Describe(BluetoothLink::LocalRadio()), 20);
    auto& picker = s.CreateGameObject("CoursePicker").AddComponent<CoursePicker>();
    picker.courseButton = courseButton.GetComponent<Button>();
    picker.courseLabel = &courseLabel;
    picker.coursePath = path;
    picker.apply = [](const std::string& file, std::string& why) {
        if (!LoadCourse(file, why)) return false;
        SetGameCoursePath(file);
        // The scene is built from its course: the menu comes back with the new one.
        Engine::Current()->sceneManager().LoadScene("Game");
        return true;
    };

    // Game view: distance, coins, steering buttons, in-game replay and end.
    GameObject& game_m = s.CreateGameObject("game_m");
    Text& scoreLabel = AddLabel(s, "score", &game_m.transform(), {1000, 20, 260, 50}, "0M", 40);
    Text& coinsLabel = AddLabel(s, "coins", &game_m.transform(), {90, 20, 200, 50}, "0", 40);
    Image& diamondIcon = AddImage(s, "diamond", &game_m.transform(), {30, 25, 45, 45}, Color{0.3f, 0.85f, 1.0f});
    // The pages fade their images to white: the gem's colour sits on a child they leave alone.
    AddImage(s, "diamond gem", &diamondIcon.transform(), {39, 34, 27, 27}, Color{0.3f, 0.85f, 1.0f});
    GameObject& left = AddButton(s, "left", &game_m.transform(), {30, 520, 170, 170}, "<",
                                 Color{1, 1, 1, 0.35f}, 64);
    GameObject& right = AddButton(s, "right", &game_m.transform(), {1080, 520, 170, 170}, ">",
                                  Color{1, 1, 1, 0.35f}, 64);
    GameObject& replayInGame = AddButton(s, "replayButtonInGame", &game_m.transform(), {490, 20, 140, 50},
                                         "Replay", Color{0.9f, 0.6f, 0.1f}, 24);
    replayInGame.SetActive(false);
    GameObject& endButton = AddButton(s, "endButton", &game_m.transform(), {650, 20, 140, 50}, "End",
                                      Color{0.8f, 0.2f, 0.2f}, 24);
    game_m.SetActive(false);

    // Game-over page and pictures: part of the menu view, hidden until a run ends.
    Transform* menuView = &menu_m.transform();
    GameObject& gameOverImage = s.CreateGameObject("gameOverImage", menuView);
    gameOverImage.AddComponent<Image>().color = Color{0.8f, 0.15f, 0.15f, 0.85f};
    gameOverImage.GetComponent<Image>()->layout.rect = {390, 80, 500, 110};
    AddLabel(s, "gameOverText", &gameOverImage.transform(), {390, 80, 500, 110}, "GAME OVER", 64);
    gameOverImage.SetActive(false);
    GameObject& finishImage = s.CreateGameObject("finishImage", menuView);
    finishImage.AddComponent<Image>().color = Color{0.1f, 0.6f, 0.2f, 0.85f};
    finishImage.GetComponent<Image>()->layout.rect = {390, 80, 500, 110};
    AddLabel(s, "finishText", &finishImage.transform(), {390, 80, 500, 110}, "FINISH!", 64);
    finishImage.SetActive(false);
    Image& gameoverlogo = AddImage(s, "gameoverlogo", menuView, {390, 200, 500, 10}, Color::white());
    gameoverlogo.gameObject().SetActive(false);
    Text& meters = AddLabel(s, "meters", menuView, {440, 240, 400, 70}, "", 56);
    Text& bestmeters = AddLabel(s, "bestmeters", menuView, {440, 310, 400, 45}, "", 36);
    Image& coin_im = AddImage(s, "coin_im", menuView, {540, 365, 45, 45}, Color{0.3f, 0.85f, 1.0f});
    AddImage(s, "coin gem", &coin_im.transform(), {549, 374, 27, 27}, Color{0.3f, 0.85f, 1.0f});
    Text& coins_over = AddLabel(s, "coins_over", menuView, {600, 360, 200, 50}, "", 40);
    GameObject& back = AddButton(s, "back", menuView, {440, 440, 180, 70}, "Menu", Color{0.3f, 0.3f, 0.35f});
    back.GetComponent<Text>()->color = Color{0.2f, 0.2f, 0.25f};  // on a face the page fades to white
    GameObject& replay = AddButton(s, "replay", menuView, {660, 440, 180, 70}, "Replay", Color{0.9f, 0.6f, 0.1f});
    for (GameObject* go : {&meters.gameObject(), &bestmeters.gameObject(), &coin_im.gameObject(),
                           &coins_over.gameObject(), &back, &replay}) {
        go->SetActive(false);
    }

    // Course items.
    int checkpointNo = 0;
    std::vector<GameObject*> dimond;
    for (const auto& item : course.items) {
        Transform* parent = sectionObject(item.section);
        switch (item.kind) {
            case CourseItemKind::Diamond: dimond.push_back(&addDiamond(item.box.position)); break;
            case CourseItemKind::Checkpoint:
                AddZone(s, "checkpoint " + std::to_string(++checkpointNo), parent, item.box, Color::green())
                    .AddComponent<GetPlayerPosition>()
                    .gameController = &gc;
                break;
            case CourseItemKind::VibrationOn:
                AddZone(s, "vibration on", parent, item.box, Color::yellow()).AddComponent<ViberOn>().btmanager =
                    &bridge;
                break;
            case CourseItemKind::VibrationOff:
                AddZone(s, "vibration off", parent, item.box, Color::yellow())
                    .AddComponent<ViberOff>()
                    .btmanager = &bridge;
                break;
            case CourseItemKind::FrictionZone: {
                auto& f = AddZone(s, "friction zone", parent, item.box, Color::grey()).AddComponent<Fricon>();
                f.btmanager = &bridge;
                f.frictNo = item.level;
                break;
            }
            case CourseItemKind::FallZone: {
                GameObject& zone = AddZone(s, "fall zone", parent, item.box, Color{0.15f, 0.35f, 0.7f}, false);
                zone.GetComponent<MeshRenderer>()->visible = true;
                zone.AddComponent<FallCollider>();
                break;
            }
            case CourseItemKind::End: break;  // made above: the controller and the approach need it
            case CourseItemKind::Finish: {
                auto& finish = AddZone(s, "finish", parent, item.box, Color::white()).AddComponent<GameOver>();
                finish.gameController = &gc;
                finish.partObject = &partObject;
                partObject.transform().SetPosition(item.box.position + Vector3{0, 2, 0});
                break;
            }
            case CourseItemKind::FinishApproach: {
                auto& approach = AddZone(s, "finish approach", parent, item.box, Color::white())
                                     .AddComponent<OpenEndPosition>();
                approach.endObject = endObject;
                approach.finishObject = finishObject ? finishObject : endObject;
                break;
            }
            case CourseItemKind::ReplayReveal:
                AddZone(s, "replay reveal", parent, item.box, Color::white()).AddComponent<ShowReplay>().RestartButton =
                    &replayInGame;
                break;
            case CourseItemKind::CoinSpawner: {
                GameObject& spawner = s.CreateGameObject("coin spawner", parent);
                spawner.transform().SetPosition(item.box.position);
                auto& placer = spawner.AddComponent<CoinPlacer>();
                placer.period = item.period;
                placer.maxLive = item.maxLive;
                // The template is a diamond of the course: copies keep its taken state, so a
                // fresh run must bring it back like the others or its copies are born taken.
                placer.coin = &addDiamond(item.box.position);
                dimond.push_back(placer.coin);
                break;
            }
            case CourseItemKind::Decoration: {
                if (item.name == "finishObject") break;  // made above
                GameObject& d = AddShape(s, item.name.empty() ? "decoration" : item.name, parent,
                                         item.box, ShapeOf(item.shape), item.color);
                if (item.spin != Vector3{}) d.AddComponent<RotateMe>().rotation = item.spin;
                break;
            }
            case CourseItemKind::Particles: {
                GameObject& p = s.CreateGameObject("particles", parent);
                p.transform().SetPosition(item.box.position);
                auto& system = p.AddComponent<ParticleSystem>();
                system.color = item.color;
                p.AddComponent<PlayPar>().particle = &system;
                break;
            }
        }
    }

    // Wiring.
    bridge.ConnectButtonObject = &connect;
    bridge.playButton = &play;
    bridge.menuText = &menuText;
    bridge.speedText = &speedText;
    GameObject& playBridge = s.CreateGameObject("PlayBridge");
    AddImage(s, "vibrating", &playBridge.transform(), {1180, 90, 70, 70}, Color{1.0f, 0.6f, 0.1f});
    playBridge.SetActive(false);
    GameObject& playGameA = s.CreateGameObject("playGameA");
    AddImage(s, "resting", &playGameA.transform(), {1180, 90, 70, 70}, Color{0.4f, 0.4f, 0.4f, 0.6f});
    bridge.PlayBridge = &playBridge;
    bridge.playGameA = &playGameA;
    connect.GetComponent<Button>()->onClick.Add([&bridge] { bridge.Connect(); });
    disconnect.GetComponent<Button>()->onClick.Add([&bridge] { bridge.Disconnect(); });

    gc.camera = &gameCamera;
    gc.player = &player;
    gc.replayButtonInGame = &replayInGame;
    gc.replayButtonOutGame = &replay;
    gc.endButton = &endButton;
    gc.gameOverImage = &gameOverImage;
    gc.finishImage = &finishImage;
    gc.menuterrain = &menuterrain;
    gc.audioDimond = &audioDimond;
    gc.firstbiom = sections.front();
    gc.now = sections.front();
    gc.next = sections.size() > 1 ? sections[1] : sections.front();
    gc.bioms = sections;
    gc.speedText = &speedText;
    gc.dimond = dimond;
    gc.diamonds = &diamonds;
    gc.endObject = endObject;
    gc.partObject = &partObject;
    gc.bmanager = &bridge;
    gc.speedfilter = course.speedfilter;
    replayInGame.GetComponent<Button>()->onClick.Add([&menu] { menu.GameRestart(); });
    endButton.GetComponent<Button>()->onClick.Add([&gc] { gc.GameOver(); });

    auto hold = [&](GameObject& button, bool isRight) {
        auto& h = button.AddComponent<ButtonHoldAction>();
        h.myButton = button.GetComponent<Button>();
        h.gameController = &gc;
        h.isRightButton = isRight;
    };
    hold(left, false);
    hold(right, true);
    s.CreateGameObject("ArrowKeySteering").AddComponent<ArrowKeySteering>().controller = &gc;
    auto& keys = s.CreateGameObject("MenuKeys").AddComponent<MenuKeys>();
    // Replay first: on the game-over page both are shown, and Enter rides on from the checkpoint.
    keys.confirm = {&replay, &play};
    keys.cancel = {&back};

    menu.game_m = &game_m;
    menu.menu_m = &menu_m;
    menu.gameCamera = &gameCamera;
    menu.menuCamera = &menuCamera;
    menu.play = play.GetComponent<Button>();
    menu.logo = &logo;
    menu.menuSub = &menuSub;
    menu.bike = &bike;
    menu.coins = &coinsLabel;
    menu.score = &scoreLabel;
    menu.diamond = &diamondIcon;
    menu.gameoverlogo = &gameoverlogo;
    menu.back = back.GetComponent<Button>();
    menu.replay = replay.GetComponent<Button>();
    menu.end = endButton.GetComponent<Button>();
    menu.coin_im = &coin_im;
    menu.coins_over = &coins_over;
    menu.bestmeters = &bestmeters;
    menu.meters = &meters;
}

}  // namespace

void SetGameCoursePath(std::string path) { CoursePathSetting() = std::move(path); }

TARNIVO_SCENE("Game", "The riding game on the trainer", BuildGame);

}  // namespace Tarnivo
