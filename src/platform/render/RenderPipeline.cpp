/*
 * Connects the scene renderer, the retained UI and ImGui to an engine and runs them in a fixed
 * order for each frame. Attach installs a hook that captures this pipeline and a GUI backend built
 * on its ImGui layer, and Detach removes both. The window is held by plain pointer and must
 * outlive the pipeline.
 */
#include "platform/render/RenderPipeline.h"

#include <imgui.h>

#include "platform/render/Gl.h"
#include "platform/render/ImGuiGuiBackend.h"
#include "platform/render/UiPainter.h"
#include "platform/render/Window.h"
#include "platform/scene/Engine.h"

namespace Tarnivo {

std::unique_ptr<RenderPipeline> RenderPipeline::Create(Window& window, std::string& error) {
    std::unique_ptr<RenderPipeline> p(new RenderPipeline());
    p->window_ = &window;
    p->scene_ = SceneRenderer::Create(error);
    if (!p->scene_) return nullptr;
    p->imgui_ = ImGuiLayer::Create(window, error);
    if (!p->imgui_) return nullptr;
    return p;
}

RenderPipeline::~RenderPipeline() {
    // Runs before the members are destroyed, so the engine drops its hook and backend while imgui_
    // still exists.
    Detach();
}

void RenderPipeline::Attach(Engine& engine) {
    Detach();
    engine_ = &engine;
    engine.gui().SetBackend(std::make_unique<ImGuiGuiBackend>(*imgui_));
    engine.SetRenderer([this](Engine& e) { DrawFrame(e); });
}

void RenderPipeline::Detach() {
    if (!engine_) return;
    engine_->gui().SetBackend(nullptr);
    engine_->SetRenderer({});
    engine_ = nullptr;
}

void RenderPipeline::DrawFrame(Engine& engine) {
    int w = 0, h = 0;
    window_->DrawableSize(w, h);
    // Leaves before NewFrame, so no ImGui frame stays open. A pending capture request also waits
    // for the next drawn frame.
    if (w <= 0 || h <= 0) return;  // minimised
    imgui_->NewFrame();
    scene_->Draw(engine, w, h, engine.time().deltaTime());
    // ImGui draws in window coordinates, which differ from pixels on high-density screens.
    const ImVec2 screen = ImGui::GetIO().DisplaySize;
    UiPainter::Paint(engine, *ImGui::GetBackgroundDrawList(), *imgui_->labelFont(), int(screen.x),
                     int(screen.y));
    if (overlay_) overlay_();
    if (modal_) modal_();
    imgui_->Render();
    ++frames_;
    // The exchange clears the one-time request, and captureWhen_ is not called when it was set.
    // The read comes before Present, since the back buffer's contents are undefined after a swap.
    if (std::exchange(captureNext_, false) || (captureWhen_ && captureWhen_(engine))) {
        capture_ = ReadFramebuffer(w, h);
    }
    // Offscreen nothing waits for a display: without a finish, the software renderer keeps
    // queueing frames and their memory without bound.
    if (!present_ || window_->offscreen()) glFinish();
    if (present_) window_->Present();
}

}  // namespace Tarnivo
