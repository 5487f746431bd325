// RenderPipeline: one rendered frame of the engine in the window, in this order: the 3D scene
// (SceneRenderer), the retained UI (UiPainter), an optional overlay and modal into ImGui's frame,
// then ImGui's draw data (the immediate-mode GUI on top), a read-back when a capture was asked for,
// and the swap. Attach plugs it into the engine's renderer hook and GUI backend; it must be
// detached (or destroyed) before the engine goes. Rendering only reads the scene: the game plays
// the same.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/render/ImGuiLayer.h"
#include "platform/render/SceneRenderer.h"
#include "platform/render/Screenshot.h"

namespace Tarnivo {

class Engine;
class Window;

class RenderPipeline {
  public:
    // Null, with `error` set, when the shaders or the fonts cannot be made.
    static std::unique_ptr<RenderPipeline> Create(Window& window, std::string& error);
    ~RenderPipeline();
    RenderPipeline(const RenderPipeline&) = delete;
    RenderPipeline& operator=(const RenderPipeline&) = delete;

    // Draws every frame of `engine` from now on (its renderer hook and its GUI backend).
    void Attach(Engine& engine);
    void Detach();

    // Called inside the ImGui frame after the retained UI (status lines, the pedals' speed).
    void SetOverlay(std::function<void()> overlay) { overlay_ = std::move(overlay); }
    // Called inside the ImGui frame last, over everything else (the window's modal prompts).
    void SetModal(std::function<void()> modal) { modal_ = std::move(modal); }
    // Asks for the next frame to be read back before the swap.
    void CaptureNextFrame() { captureNext_ = true; }
    // Decides per frame whether to read it back (the window run: the last frame).
    void SetCaptureWhen(std::function<bool(Engine&)> when) { captureWhen_ = std::move(when); }
    // The last frame read back; empty before the first capture.
    const PixelImage& lastCapture() const { return capture_; }
    // Swaps after each frame (on by default; a headless render keeps its last frame unswapped).
    void SetPresent(bool present) { present_ = present; }

    ImGuiLayer& imgui() { return *imgui_; }
    SceneRenderer& scene() { return *scene_; }
    long long framesDrawn() const { return frames_; }

    // One frame of the engine's state as it is now, without stepping it (benchmarks, tests).
    void DrawFrame(Engine& engine);

  private:
    RenderPipeline() = default;
    Window* window_ = nullptr;
    Engine* engine_ = nullptr;
    std::unique_ptr<ImGuiLayer> imgui_;
    std::unique_ptr<SceneRenderer> scene_;
    std::function<void()> overlay_;
    std::function<void()> modal_;
    std::function<bool(Engine&)> captureWhen_;
    PixelImage capture_;
    bool captureNext_ = false;
    bool present_ = true;
    long long frames_ = 0;
};

}  // namespace Tarnivo
