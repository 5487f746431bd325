// MenuKeys: the menus from the keyboard. Return presses the first of `confirm` that is on screen
// (play on the main menu, replay on the game-over page), Backspace the first of `cancel` (back to
// the menu), as a mouse click on it would. Depends on the retained UI toolkit; it knows no page.
#pragma once

#include <vector>

#include "platform/scene/Engine.h"

namespace Tarnivo {

class MenuKeys : public Cloneable<MenuKeys, Behaviour> {
  public:
    std::vector<GameObject*> confirm;
    std::vector<GameObject*> cancel;
    void Update() override;
};

}  // namespace Tarnivo
