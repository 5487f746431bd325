// MenuKeys: the menus from the keyboard. Return presses the first of `confirm` that is on screen
// (play on the main menu, replay on the game-over page), Backspace the first of `cancel` (back to
// the menu), as a mouse click on it would. Depends on the retained UI toolkit; it knows no page.
#pragma once

#include <string_view>
#include <vector>

#include "platform/gui/Gui.h"
#include "platform/scene/Engine.h"

namespace Tarnivo {

class MenuKeys : public Cloneable<MenuKeys, Behaviour> {
  public:
    std::vector<GameObject*> confirm;
    std::vector<GameObject*> cancel;
    void Update() override;
};

// What the keys do in a dialog over the menu (the course browser, the Rides page): a framed line
// of `text` on a strip just above `area`, in the GUI's current skin.
void DrawKeysLine(Gui& gui, const Rect& area, std::string_view text);

}  // namespace Tarnivo
