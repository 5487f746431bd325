// ImGuiLayer: the Dear ImGui context of the window, its SDL2 and OpenGL3 backends, the fonts
// (DejaVu from the system's fonts, or assets/fonts): a large bold face for the game's labels and
// the GUI font the layout measures with (FontMetrics), and the GUI's icon textures. One per window;
// needs the window's context current. The render layer only: behaviours reach ImGui through the
// Gui facade.
#pragma once

#include <memory>
#include <string>
#include <unordered_map>

union SDL_Event;
struct ImFont;

namespace Tarnivo {

class Window;

class ImGuiLayer {
  public:
    // Null, with `error` naming the missing font file, when no font can be loaded.
    static std::unique_ptr<ImGuiLayer> Create(Window& window, std::string& error);
    ~ImGuiLayer();
    ImGuiLayer(const ImGuiLayer&) = delete;
    ImGuiLayer& operator=(const ImGuiLayer&) = delete;

    // Hands an SDL event to ImGui.
    void ProcessEvent(const SDL_Event& event);
    // Opens the frame; a second call before Render does nothing.
    void NewFrame();
    bool frameOpen() const { return frameOpen_; }
    // Closes the frame and draws it into the current framebuffer (opens one first if needed).
    void Render();
    // ImGui is using the mouse (a control of the immediate-mode GUI is hovered or held).
    bool WantsPointer() const;

    ImFont* labelFont() const { return labelFont_; }
    ImFont* guiFont() const { return guiFont_; }
    // The size the label font was made at, in pixels.
    static constexpr float kLabelFontPixels = 64.0f;

    // The OpenGL texture of a PNG under assets/ (e.g. "icons/folder.png"), read at the first call
    // and kept until the layer goes; 0 when it cannot be read (logged once).
    unsigned Texture(const std::string& file);

  private:
    ImGuiLayer() = default;
    Window* window_ = nullptr;
    ImFont* labelFont_ = nullptr;
    ImFont* guiFont_ = nullptr;
    bool frameOpen_ = false;
    float pointerX_ = 0, pointerY_ = 0;  // the last pointer event, window coordinates
    bool hasPointer_ = false;
    std::unordered_map<std::string, unsigned> textures_;  // by file; 0: unreadable
};

}  // namespace Tarnivo
