#include "platform/render/ImGuiGuiBackend.h"

#include <imgui.h>
#include <imgui_stdlib.h>

#include <string>

#include "platform/render/ImGuiLayer.h"

namespace Tarnivo {

void ImGuiGuiBackend::BeginPass(int width, int height) {
    layer_.NewFrame();
    nextId_ = 0;
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(float(width), float(height)));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0);
    ImGui::Begin("##gui", nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoBackground |
                     ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                     ImGuiWindowFlags_NoBringToFrontOnFocus | ImGuiWindowFlags_NoFocusOnAppearing |
                     ImGuiWindowFlags_NoScrollWithMouse);
    ImGui::PushFont(layer_.guiFont());
    windowOpen_ = true;
}

void ImGuiGuiBackend::Place(const Rect& r) {
    ImGui::SetCursorPos(ImVec2(r.x, r.y));
    // Controls are told apart by their place in the pass, so two captions may be equal.
    ImGui::PushID(nextId_++);
}

bool ImGuiGuiBackend::Button(const Rect& r, std::string_view caption) {
    Place(r);
    const std::string text(caption);
    const bool clicked = ImGui::Button(text.c_str(), ImVec2(r.width, r.height));
    ImGui::PopID();
    return clicked;
}

void ImGuiGuiBackend::Label(const Rect& r, std::string_view text) {
    Place(r);
    ImGui::PushTextWrapPos(r.x + r.width);
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    ImGui::PopTextWrapPos();
    ImGui::PopID();
}

bool ImGuiGuiBackend::TextField(const Rect& r, std::string& text, bool multiline) {
    Place(r);
    bool changed = false;
    if (multiline) {
        changed = ImGui::InputTextMultiline("##text", &text, ImVec2(r.width, r.height));
    } else {
        ImGui::SetNextItemWidth(r.width);
        changed = ImGui::InputText("##text", &text);
    }
    ImGui::PopID();
    return changed;
}

bool ImGuiGuiBackend::Toggle(const Rect& r, bool value, std::string_view caption) {
    Place(r);
    const std::string text(caption);
    bool v = value;
    ImGui::Checkbox(text.c_str(), &v);
    ImGui::PopID();
    return v;
}

void ImGuiGuiBackend::EndPass() {
    if (!windowOpen_) return;
    ImGui::PopFont();
    ImGui::End();
    ImGui::PopStyleVar(2);
    windowOpen_ = false;
}

}  // namespace Tarnivo
