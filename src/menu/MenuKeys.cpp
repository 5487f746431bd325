/*
 * Maps two keys to ordered button lists; the first button that ClickOn accepts ends the search, so
 * one key press clicks at most one.
 */
#include "menu/MenuKeys.h"

#include "platform/ui/Widgets.h"

namespace Tarnivo {

void MenuKeys::Update() {
    const Input& input = engine().input();
    auto press = [](const std::vector<GameObject*>& buttons) {
        for (GameObject* b : buttons) {
            if (b && ClickOn(*b)) return;
        }
    };
    if (input.GetKeyDown(Key::Return)) press(confirm);
    if (input.GetKeyDown(Key::Backspace)) press(cancel);
}

}  // namespace Tarnivo
