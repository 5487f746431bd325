#include "platform/render/PermissionPrompt.h"

#include <imgui.h>

#include <algorithm>
#include <utility>

#include "platform/render/ImGuiLayer.h"

namespace Tarnivo {

namespace {

constexpr const char* kPopup = "##permission-prompt";

// ImGui places its cursor relative to the window, while the layout is in screen coordinates.
ImVec2 Local(const Rect& r, const Rect& panel) {
    return ImVec2(r.x - panel.x, r.y - panel.y);
}

}  // namespace

// Sizes follow the screen height: at h = 700 a button is 50 high, the gap 12.5 and the padding 25,
// so the panel comes to 25 + 100 + 12.5 + 150 + 25 + 25 = 337.5. The height term has to match the
// steps y takes below, or the last button would not end one padding above the panel's edge.
PermissionPromptLayout LayOutPermissionPrompt(int w, int h) {
    // Stacked full-width buttons, as a phone's dialog has them: the longest caption fits on a
    // narrow screen too.
    const float width = std::clamp(w * 0.5f, std::min(float(w) - 20.0f, 320.0f), 560.0f);
    const float button = std::max(28.0f, h / 14.0f);
    const float gap = button / 4.0f;
    const float pad = button / 2.0f;
    const float title = 2.0f * button;
    const float height = pad + title + gap + 3.0f * button + 2.0f * gap + pad;
    PermissionPromptLayout l;
    l.panel = Rect(float(w / 2) - width / 2.0f, float(h / 2) - height / 2.0f, width, height);
    const float x = l.panel.x + pad, inner = width - 2.0f * pad;
    float y = l.panel.y + pad;
    l.title = Rect(x, y, inner, title);
    y += title + gap;
    l.allow = Rect(x, y, inner, button);
    y += button + gap;
    l.deny = Rect(x, y, inner, button);
    y += button + gap;
    l.denyForGood = Rect(x, y, inner, button);
    return l;
}

std::string PermissionQuestionText(std::string_view name) {
    static constexpr std::pair<std::string_view, std::string_view> kWords[] = {
        {"android.permission.BLUETOOTH_SCAN", "scan for Bluetooth devices"},
        {"android.permission.BLUETOOTH_CONNECT", "connect to Bluetooth devices"},
        {"android.permission.BLUETOOTH_ADVERTISE", "be found by Bluetooth devices nearby"},
        {"android.permission.ACCESS_COARSE_LOCATION",
         "use this device's approximate location (which a Bluetooth scan may reveal)"},
        {"android.permission.ACCESS_FINE_LOCATION", "use this device's precise location"},
    };
    for (const auto& [system, words] : kWords) {
        if (system == name) return "Allow Tarnivo to " + std::string(words) + "?";
    }
    return "Allow " + std::string(name) + "?";
}

std::vector<std::string> PermissionPrompt::WindowDefaults() {
    return {"android.permission.BLUETOOTH_SCAN", "android.permission.BLUETOOTH_ADVERTISE",
            "android.permission.BLUETOOTH_CONNECT"};
}

PermissionPrompt::PermissionPrompt(std::vector<std::string> names) : names_(std::move(names)) {}

// Names must match exactly, including the case and the full prefix.
bool PermissionPrompt::Asks(std::string_view name) const {
    return std::find(names_.begin(), names_.end(), name) != names_.end();
}

// An empty result means there is no click for this name yet. Resetting clicked_ makes an answer
// count once, so a later question about the same permission is shown again. The two times are
// ignored: this prompt does not answer by itself after a delay.
std::optional<PermissionAnswer> PermissionPrompt::Answer(const std::string& name, double, double) {
    if (!clicked_ || clicked_->first != name) return std::nullopt;
    const PermissionAnswer answer = clicked_->second;
    clicked_.reset();
    return answer;
}

void PermissionPrompt::Draw(const Permissions& permissions, ImGuiLayer& layer) {
    const PermissionQuestion* q = permissions.Question();
    // Once clicked, the question is answered as far as the person is concerned, though the
    // service takes the answer only on the next frame.
    const bool showing = q && q->answerer == this && !(clicked_ && clicked_->first == q->name);
    if (showing && !ImGui::IsPopupOpen(kPopup)) ImGui::OpenPopup(kPopup);

    const ImVec2 screen = ImGui::GetIO().DisplaySize;
    const PermissionPromptLayout l = LayOutPermissionPrompt(int(screen.x), int(screen.y));
    ImGui::SetNextWindowPos(ImVec2(l.panel.x, l.panel.y));
    ImGui::SetNextWindowSize(ImVec2(l.panel.width, l.panel.height));
    // The dimming is drawn when the frame ends, after any pushed colour is popped: it is set on
    // the style itself (the prompt is the window's only modal).
    ImGui::GetStyle().Colors[ImGuiCol_ModalWindowDimBg] = ImVec4(0, 0, 0, 0.55f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 6.0f);
    ImGui::PushStyleColor(ImGuiCol_PopupBg, IM_COL32(245, 245, 245, 255));
    ImGui::PushStyleColor(ImGuiCol_Text, IM_COL32(20, 20, 20, 255));
    if (ImGui::BeginPopupModal(kPopup, nullptr,
                               ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                   ImGuiWindowFlags_NoSavedSettings)) {
        if (!showing) {
            ImGui::CloseCurrentPopup();
        } else {
            ImGui::PushFont(layer.guiFont());
            const std::string title = PermissionQuestionText(q->name);
            ImGui::SetCursorPos(Local(l.title, l.panel));
            ImGui::PushTextWrapPos(l.title.xMax() - l.panel.x);
            ImGui::TextUnformatted(title.c_str());
            // The system's name of it, for whoever looks it up, in small grey print.
            if (title.rfind("Allow " + q->name, 0) != 0) {
                ImGui::SetCursorPosX(Local(l.title, l.panel).x);
                ImGui::SetWindowFontScale(0.7f);
                ImGui::PushStyleColor(ImGuiCol_Text, IM_COL32(110, 110, 110, 255));
                ImGui::TextUnformatted(q->name.c_str());
                ImGui::PopStyleColor();
                ImGui::SetWindowFontScale(1.0f);
            }
            ImGui::PopTextWrapPos();
            const struct {
                const Rect& rect;
                const char* caption;
                PermissionAnswer answer;
            } buttons[] = {
                {l.allow, "Allow", PermissionAnswer::Grant},
                {l.deny, "Deny", PermissionAnswer::Deny},
                {l.denyForGood, "Deny and don't ask again", PermissionAnswer::DenyForGood}};
            for (const auto& b : buttons) {
                ImGui::SetCursorPos(Local(b.rect, l.panel));
                if (ImGui::Button(b.caption, ImVec2(b.rect.width, b.rect.height))) {
                    clicked_ = {q->name, b.answer};
                }
            }
            ImGui::PopFont();
        }
        ImGui::EndPopup();
    }
    ImGui::PopStyleColor(2);
    ImGui::PopStyleVar();
}

}  // namespace Tarnivo
