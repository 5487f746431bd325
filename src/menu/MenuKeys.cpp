/*
 * Turns Return and Backspace into clicks on menu buttons, and draws the line of key help above a
 * dialog.
 */
#include "menu/MenuKeys.h"

#include "platform/ui/Widgets.h"

namespace Tarnivo {

void MenuKeys::Update() {
    const Input& input = engine().input();
    auto press = [](const std::vector<GameObject*>& buttons) {
        for (GameObject* b : buttons) {
            // Null entries are passed over, and the first click that lands ends the walk, so one
            // key press clicks at most one button.
            if (b && ClickOn(*b)) return;
        }
    };
    if (input.GetKeyDown(Key::Return)) press(confirm);
    if (input.GetKeyDown(Key::Backspace)) press(cancel);
}

void DrawKeysLine(Gui& gui, const Rect& area, std::string_view text) {
    gui.BeginArea(Rect{area.x, area.y - 36, area.width, 34});
    gui.BeginHorizontal("box");
    gui.FlexibleSpace();
    gui.Label(text);
    gui.FlexibleSpace();
    gui.EndHorizontal();
    gui.EndArea();
}

}  // namespace Tarnivo
