// MenuManager: the menu's user interface. Builds the main-menu, in-game and game-over pages,
// steps their frame-counted fades, writes the in-game distance label, switches between the menu
// view and the game view when a run starts and ends, and carries the menu buttons' handlers.
// Depends on GameController (through gameC) and DataSave. Start order: the controller must start
// before this behaviour (the scene adds it first), because the game-over page reads gameC.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/scene/Engine.h"
#include "platform/ui/Widgets.h"

namespace Tarnivo {

class MenuManager : public Behaviour {
  public:
    // A page: UI elements shown and hidden by 40-step fades, one step per frame. Pages are plain
    // objects owned by the manager; the class-level registry steps them in registration order.
    class MenuPage {
      public:
        virtual ~MenuPage() = default;

        bool visible = false;    // the page was visible when the current or last transition began
        std::int32_t stage = 0;  // steps taken in the current transition, 0 to all
        std::int32_t all = 40;   // steps per transition
        bool animate = false;    // a transition is running

        // The active page: shown, or entered once the exit in progress completes.
        static inline MenuPage* active = nullptr;

        // Starts the entry (fade in) or the exit (fade out) from step 0.
        void getIn();
        void getOut();
        // One transition step; a completed exit closes this page and enters the active one.
        void Update();
        // Starts the exit of the active page and makes `page` the active page.
        static void Go(MenuPage* page);
        // Appends to the registry (never removed but by Unregister).
        static void Register(MenuPage* page);
        // Update of every registered page, in registration order.
        static void UpdateAll();

        // Registered pages in order (the trace, tests).
        static const std::vector<MenuPage*>& Registered() { return registred; }
        // Takes `page` out of the registry, and out of `active` (a page being destroyed).
        static void Unregister(MenuPage* page);
        // Progress toward full opacity (read-only view for the trace and tests).
        std::int32_t realstageValue() const { return realstage; }
        // "MenuPage", "MainMenu", "GameUI" or "GameOver".
        virtual const char* ClassName() const { return "MenuPage"; }

      protected:
        std::int32_t realstage = 0;  // stage while entering, all - stage while leaving

        virtual void _getIn() {}
        virtual void _getOut() {}
        virtual void _Update() {}
        virtual void _closed() {}

      private:
        static inline std::vector<MenuPage*> registred;
    };

    // A page that fades lists of images (tint forced to white), tinted images and labels (own
    // colour kept).
    class AnimatedPage : public MenuPage {
      public:
        const char* ClassName() const override { return "AnimatedPage"; }

      protected:
        // Empties both element lists; page constructors call it first.
        void init();
        void RegisterElement(Image* image);
        void RegisterElement(Text* label);
        // An image that fades in its own colour, as a label does.
        void RegisterTintedElement(Image* image);

        void _getIn() override;
        void _getOut() override {}
        void _Update() override;
        void _closed() override;

        std::vector<Image*> images;
        std::vector<Image*> tinted;
        std::vector<Text*> labels;
    };

    // The start screen: the play button's face and caption, the logo and its title.
    class MainMenu : public MenuPage {
      public:
        explicit MainMenu(MenuManager& manager);
        const char* ClassName() const override { return "MainMenu"; }

      protected:
        void _getIn() override;
        void _getOut() override {}
        void _Update() override;
        void _closed() override;

      private:
        MenuManager& mgr_;
    };

    // The in-game page: coin and distance labels, the diamond icon, the heart and its rate.
    class GameUI : public AnimatedPage {
      public:
        explicit GameUI(MenuManager& manager);
        const char* ClassName() const override { return "GameUI"; }
    };

    // The game-over page: back button face, coin icon, distance, best and coin labels, and the back
    // button's caption.
    class GameOver : public AnimatedPage {
      public:
        explicit GameOver(MenuManager& manager);
        const char* ClassName() const override { return "GameOver"; }
    };

    // The registered manager: set at creation, null again when it is destroyed.
    static inline MenuManager* ui_mgr = nullptr;

    MenuManager() = default;
    // A copy keeps the scene references; it builds its own pages when it starts.
    MenuManager(const MenuManager& other);
    ~MenuManager() override;
    std::unique_ptr<Component> Clone() const override;

    // Scene references.
    GameObject* game_m = nullptr;
    GameObject* menu_m = nullptr;
    GameObject* gameCamera = nullptr;
    GameObject* menuCamera = nullptr;
    Button* play = nullptr;
    Image* logo = nullptr;
    GameObject* menuSub = nullptr;
    Image* bike = nullptr;
    Text* coins = nullptr;
    Text* score = nullptr;
    Image* diamond = nullptr;
    // The heart's pieces, each in its own colour, and the heart rate beside it.
    std::vector<Image*> heart;
    Text* heartRate = nullptr;
    Image* gameoverlogo = nullptr;
    Button* back = nullptr;
    Button* replay = nullptr;
    Button* end = nullptr;
    Image* coin_im = nullptr;
    Text* coins_over = nullptr;
    Text* bestmeters = nullptr;
    Text* meters = nullptr;
    // The pages, built at start.
    std::unique_ptr<MainMenu> mainmenu;
    std::unique_ptr<GameUI> gameUI;
    std::unique_ptr<GameOver> gameover;

    // A run started: game view, in-game page, coin label refreshed.
    void onGame();
    // The run ended: menu view, game-over page with its labels, best distance raised.
    void offGame();
    // Starts a resumed run on the controller.
    void GameRestart();

    // Button handlers (added to the buttons' click listeners by the pages).
    void PlayClicked();
    void BackClicked();
    void ReplayClicked();

    void Awake() override;
    void Start() override;
    void Update() override;

  private:
    void RemovePages();
};

}  // namespace Tarnivo
