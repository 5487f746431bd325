/*
 * Builds the menu pages from the scene's references and reacts to the menu buttons and to the
 * start and end of a run. Start registers the pages and enters the main menu; after that Update
 * steps the registry, and page changes go through MenuPage::Go, which lets the old page fade out
 * before the new one fades in. onGame and offGame switch the game and menu objects at once, so the
 * view changes before the page fades have finished. The registry holds plain pointers to pages
 * owned here, so pages are unregistered before they are destroyed.
 */
#include "menu/MenuManager.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "game/Biom.h"
#include "game/GameController.h"
#include "menu/DataSave.h"

namespace Tarnivo {

namespace {

// Scene references may be unset, so null is accepted and does nothing.
void Show(GameObject* go, bool on) {
    if (go) go->SetActive(on);
}

// The Image that is a button's face.
Image* FaceOf(Button* button) {
    return button ? button->gameObject().GetComponent<Image>() : nullptr;
}

// The Text that is a button's caption: it fades with the page that fades the face, so a face
// faded out never leaves its caption floating on the screen (the controller shows the play
// button's object again at game over, face and caption both).
Text* CaptionOf(Button* button) {
    return button ? button->gameObject().GetComponent<Text>() : nullptr;
}

// Whole metres, truncated toward zero. A distance beyond what a record holds shows as that much:
// converting a number out of the integer's range would be undefined.
std::string Whole(double value) {
    // std::clamp lets NaN through, and the integer conversion below has no defined result for it,
    // so it is answered first. An ordinary 1234.9 gives "1234".
    if (std::isnan(value)) return "0";
    const double most = DataSave::kMostBest;
    return std::to_string(static_cast<long long>(std::trunc(std::clamp(value, -most, most))));
}

}  // namespace

// Pages.

MenuManager::MainMenu::MainMenu(MenuManager& manager) : mgr_(manager) {
    all = 40;
    if (mgr_.play) mgr_.play->onClick.Add([m = &mgr_] { m->PlayClicked(); });
}

// Switches on the logo alone; the play button's object, which _closed switches off, is not shown
// again here.
void MenuManager::MainMenu::_getIn() {
    if (mgr_.logo) mgr_.logo->gameObject().SetActive(true);
}

void MenuManager::MainMenu::_Update() {
    if (!animate) return;
    // realstage rises on entry and falls on exit, so one formula serves both fades: 10 of 40 steps
    // gives 0.25.
    const float opacity = static_cast<float>(realstage) / static_cast<float>(all);
    if (Image* face = FaceOf(mgr_.play)) face->color = Color{1, 1, 1, opacity};
    if (Text* caption = CaptionOf(mgr_.play)) caption->color.a = opacity;
    if (mgr_.logo) mgr_.logo->color = Color{1, 1, 1, opacity};
    // The title written on the logo fades with it.
    if (Text* title = mgr_.logo ? mgr_.logo->gameObject().GetComponent<Text>() : nullptr) {
        title->color.a = opacity;
    }
}

void MenuManager::MainMenu::_closed() {
    // The face sits on the button's own object, so switching that off takes the caption with it.
    if (Image* face = FaceOf(mgr_.play)) face->gameObject().SetActive(false);
    if (mgr_.logo) mgr_.logo->gameObject().SetActive(false);
}

MenuManager::GameUI::GameUI(MenuManager& manager) {
    all = 40;
    init();
    RegisterElement(manager.coins);
    RegisterElement(manager.score);
    RegisterElement(manager.diamond);
    // The heart's pieces go into the tinted list because plain images are repainted white at each
    // step, which would lose their own colours.
    for (Image* piece : manager.heart) RegisterTintedElement(piece);
    RegisterElement(manager.heartRate);
}

MenuManager::GameOver::GameOver(MenuManager& manager) {
    all = 40;
    init();
    RegisterElement(FaceOf(manager.back));
    RegisterElement(manager.coin_im);
    RegisterElement(manager.meters);
    RegisterElement(manager.bestmeters);
    RegisterElement(manager.coins_over);
    RegisterElement(CaptionOf(manager.back));
    // Checked once, when the page is built; without a controller or its endPoint the two objects
    // stay as they were.
    if (GameController* c = GameController::gameC; c && c->endPoint) {
        Show(c->endButton, false);
        Show(c->gameOverImage, false);
    }
    if (manager.back) manager.back->onClick.Add([m = &manager] { m->BackClicked(); });
    if (manager.replay) manager.replay->onClick.Add([m = &manager] { m->ReplayClicked(); });
}

// The manager.

MenuManager::MenuManager(const MenuManager& other)
    : Behaviour(other),
      game_m(other.game_m),
      menu_m(other.menu_m),
      gameCamera(other.gameCamera),
      menuCamera(other.menuCamera),
      play(other.play),
      logo(other.logo),
      menuSub(other.menuSub),
      bike(other.bike),
      coins(other.coins),
      score(other.score),
      diamond(other.diamond),
      heart(other.heart),
      heartRate(other.heartRate),
      gameoverlogo(other.gameoverlogo),
      back(other.back),
      replay(other.replay),
      end(other.end),
      coin_im(other.coin_im),
      coins_over(other.coins_over),
      bestmeters(other.bestmeters),
      meters(other.meters) {}

MenuManager::~MenuManager() {
    RemovePages();
    // Another manager may have registered since, so the pointer is cleared only if it still names
    // this one.
    if (ui_mgr == this) ui_mgr = nullptr;
}

std::unique_ptr<Component> MenuManager::Clone() const {
    return std::make_unique<MenuManager>(*this);
}

// Also runs before the first Start, when the page pointers are null; Register refuses null, so
// there is nothing to erase then.
void MenuManager::RemovePages() {
    // The registry is class-level: a page of this manager must not outlive it there.
    MenuPage::Unregister(mainmenu.get());
    MenuPage::Unregister(gameUI.get());
    MenuPage::Unregister(gameover.get());
}

void MenuManager::Awake() {
    ui_mgr = this;
}

void MenuManager::Start() {
    // Pages from an earlier Start leave the registry before the assignments below destroy them.
    RemovePages();
    mainmenu = std::make_unique<MainMenu>(*this);
    MenuPage::Register(mainmenu.get());
    // Set directly and entered by hand: Go enters a page only through the end of another page's
    // exit, and here no page is active to leave.
    MenuPage::active = mainmenu.get();
    mainmenu->getIn();

    gameUI = std::make_unique<GameUI>(*this);
    MenuPage::Register(gameUI.get());

    gameover = std::make_unique<GameOver>(*this);
    MenuPage::Register(gameover.get());
}

void MenuManager::Update() {
    MenuPage::UpdateAll();
    if (score && GameController::gameC) score->text = Whole(GameController::gameC->score) + "M";
}

void MenuManager::onGame() {
    Show(game_m, true);
    Show(menu_m, false);
    Show(menuSub, false);
    Show(menuCamera, false);
    Show(gameCamera, true);
    MenuPage::Go(gameUI.get());
    // Writes the stored count back unchanged, because the setter is what refreshes the coin label.
    DataSave::coins(DataSave::coins());
}

void MenuManager::offGame() {
    Show(game_m, false);
    Show(menu_m, true);
    Show(menuSub, true);
    Show(menuCamera, true);
    Show(gameCamera, false);
    // The game-over page is entered only when the active page's exit ends, so the labels below get
    // their text before they fade in.
    MenuPage::Go(gameover.get());
    if (coins_over) coins_over->text = std::to_string(DataSave::coins());
    // Copies the in-game label as last written by Update, including its "M".
    if (meters) meters->text = score ? score->text : std::string();
    const double run = GameController::gameC ? GameController::gameC->score : 0.0;
    // The record is raised before it is printed, so a new best shows at once: with 500 stored, a
    // run of 620.7 prints "BEST: 620". A NaN score fails the comparison and changes nothing.
    if (run > DataSave::best()) DataSave::best(run);
    if (bestmeters) bestmeters->text = "BEST: " + Whole(DataSave::best());
}

void MenuManager::GameRestart() {
    GameController* c = GameController::gameC;
    if (!c) return;
    // Set before the call so that the flag is already true while GameStart runs.
    c->restart = true;
    c->GameStart();
}

void MenuManager::PlayClicked() {
    GameController* c = GameController::gameC;
    if (!c) return;
    Show(c->finishImage, false);
    c->GameStart();
}

void MenuManager::BackClicked() {
    if (GameController* c = GameController::gameC) {
        Show(c->gameOverImage, false);
        Show(c->replayButtonOutGame, false);
        Show(c->finishImage, false);
        Show(c->menuterrain, true);
        if (c->now) c->now->gameObject().SetActive(false);
        Show(c->player, false);
    }
    // Outside the controller check, so Back returns to the main menu even when there is no
    // controller.
    MenuPage::Go(mainmenu.get());
}

void MenuManager::ReplayClicked() {
    GameController* c = GameController::gameC;
    if (!c) return;
    // As in GameRestart, the flag must be up before the controller is called.
    c->restart = true;
    Show(c->finishImage, false);
    c->GameRstart();
}

}  // namespace Tarnivo
