// ImGuiGuiBackend: draws the immediate-mode GUI (buttons, labels, text fields and areas, toggles
// placed by screen rectangles) with Dear ImGui, in one borderless full-screen layer over the game,
// and reports real clicks and typing back through the Gui facade.
//   [X] Buttons, labels, toggles   [X] Single- and multi-line text editing   [X] Mouse and touch
// Needs the window's ImGuiLayer; runs inside the engine's GUI pass on the main thread.
#pragma once

#include "platform/ui/Gui.h"

namespace Tarnivo {

class ImGuiLayer;

class ImGuiGuiBackend final : public GuiBackend {
public:
    explicit ImGuiGuiBackend(ImGuiLayer& layer) : layer_(layer) {}

    void BeginPass(int width, int height) override;
    bool Button(const Rect& r, std::string_view caption) override;
    void Label(const Rect& r, std::string_view text) override;
    bool TextField(const Rect& r, std::string& text, bool multiline) override;
    bool Toggle(const Rect& r, bool value, std::string_view caption) override;
    void EndPass() override;

private:
    void Place(const Rect& r);
    ImGuiLayer& layer_;
    int nextId_ = 0;
    bool windowOpen_ = false;
};

}  // namespace Tarnivo
