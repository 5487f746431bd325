// The window's permission prompt: a small modal "Allow NAME?" with Allow / Deny / Deny and don't
// ask again, drawn with Dear ImGui over the scene and its GUI, one permission at a time, while a
// request waits on it. It answers the permission service as the person clicks; the answer reaches
// the callbacks on the next frame's Dispatch. Window only: headless, a ride script answers. It
// never changes a permission itself.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/math/Rect.h"
#include "platform/perms/Permissions.h"

namespace Tarnivo {

class ImGuiLayer;

// Where the prompt's parts go on a screen of w x h pixels of the GUI (window coordinates).
struct PermissionPromptLayout {
    Rect panel, title, allow, deny, denyForGood;
};
PermissionPromptLayout LayOutPermissionPrompt(int w, int h);

// The prompt's question in words for the permissions the program asks ("Allow Tarnivo to scan
// for Bluetooth devices?"); "Allow NAME?" for any other name. The system's own name of the
// permission is shown under it in small print.
std::string PermissionQuestionText(std::string_view name);

class PermissionPrompt final : public PermissionAnswerer {
  public:
    // What a window asks by default: the Bluetooth permissions a phone asks for at run time
    // ("android.permission.BLUETOOTH_SCAN", "...ADVERTISE", "...CONNECT"). The location the game
    // asks for at start is not among them, so no prompt covers its menu.
    static std::vector<std::string> WindowDefaults();

    explicit PermissionPrompt(std::vector<std::string> names = WindowDefaults());

    bool Asks(std::string_view name) const override;
    std::optional<PermissionAnswer> Answer(const std::string& name, double shownAt,
                                           double now) override;

    // Draws the question that waits on this prompt, if any, into the open ImGui frame, last so it
    // lies over everything; a click there becomes the answer.
    void Draw(const Permissions& permissions, ImGuiLayer& layer);

  private:
    std::vector<std::string> names_;
    std::optional<std::pair<std::string, PermissionAnswer>> clicked_;
};

}  // namespace Tarnivo
