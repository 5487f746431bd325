#include "platform/render/ImGuiLayer.h"

#include <SDL.h>
#include <imgui.h>
#include <backends/imgui_impl_opengl3.h>
#include <backends/imgui_impl_sdl.h>

#include <filesystem>

#include "platform/media/Assets.h"
#include "platform/render/Window.h"

namespace Tarnivo {

namespace {

constexpr const char* kSystemFonts = "/usr/share/fonts/truetype/dejavu/";
constexpr const char* kLabelFontFile = "DejaVuSans-Bold.ttf";
constexpr const char* kGuiFontFile = "DejaVuSans.ttf";

}  // namespace

std::string FindFont(const std::string& fileName) {
    std::error_code ec;
    const std::string bundled = AssetPath("fonts/" + fileName);
    if (std::filesystem::is_regular_file(bundled, ec)) return bundled;
    const std::string system = kSystemFonts + fileName;
    if (std::filesystem::is_regular_file(system, ec)) return system;
    return "";
}

std::unique_ptr<ImGuiLayer> ImGuiLayer::Create(Window& window, std::string& error) {
    const std::string labelPath = FindFont(kLabelFontFile), guiPath = FindFont(kGuiFontFile);
    if (labelPath.empty() || guiPath.empty()) {
        error = std::string("font ") + (labelPath.empty() ? kLabelFontFile : kGuiFontFile) +
                " not found in assets/fonts or " + kSystemFonts +
                " (Debian package fonts-dejavu-core)";
        return nullptr;
    }
    IMGUI_CHECKVERSION();
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;  // nothing of the GUI's layout is kept between runs
    io.LogFilename = nullptr;
    ImGui::StyleColorsDark();
    std::unique_ptr<ImGuiLayer> layer(new ImGuiLayer());
    layer->window_ = &window;
    // Latin-1 covers the game's texts; the atlas stays small.
    static const ImWchar kRanges[] = {0x0020, 0x00FF, 0x2190, 0x2193, 0};
    layer->guiFont_ = io.Fonts->AddFontFromFileTTF(guiPath.c_str(), 18.0f, nullptr, kRanges);
    layer->labelFont_ =
        io.Fonts->AddFontFromFileTTF(labelPath.c_str(), kLabelFontPixels, nullptr, kRanges);
    if (!layer->guiFont_ || !layer->labelFont_) {
        ImGui::DestroyContext();
        error = "the fonts " + labelPath + " and " + guiPath + " cannot be read";
        return nullptr;
    }
    ImGui_ImplSDL2_InitForOpenGL(window.sdl(), window.glContext());
    ImGui_ImplOpenGL3_Init("#version 330 core");
    return layer;
}

ImGuiLayer::~ImGuiLayer() {
    if (frameOpen_) ImGui::EndFrame();
    ImGui_ImplOpenGL3_Shutdown();
    ImGui_ImplSDL2_Shutdown();
    ImGui::DestroyContext();
}

void ImGuiLayer::ProcessEvent(const SDL_Event& event) {
    ImGui_ImplSDL2_ProcessEvent(&event);
    if (event.type == SDL_MOUSEMOTION) {
        pointerX_ = float(event.motion.x);
        pointerY_ = float(event.motion.y);
        hasPointer_ = true;
    } else if (event.type == SDL_MOUSEBUTTONDOWN || event.type == SDL_MOUSEBUTTONUP) {
        pointerX_ = float(event.button.x);
        pointerY_ = float(event.button.y);
        hasPointer_ = true;
    }
}

void ImGuiLayer::NewFrame() {
    if (frameOpen_) return;
    ImGui_ImplOpenGL3_NewFrame();
    ImGui_ImplSDL2_NewFrame();
    // SDL's offscreen driver never gives a window the mouse focus, so the backend finds no
    // pointer there: the last pointer event says where it is.
    if (window_ && window_->offscreen() && hasPointer_ && !ImGui::IsMousePosValid()) {
        ImGui::GetIO().MousePos = ImVec2(pointerX_, pointerY_);
    }
    ImGui::NewFrame();
    frameOpen_ = true;
}

void ImGuiLayer::Render() {
    NewFrame();
    ImGui::Render();
    frameOpen_ = false;
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
}

bool ImGuiLayer::WantsPointer() const {
    // An open modal (the permission prompt) owns the pointer wherever it is.
    return ImGui::IsAnyItemHovered() || ImGui::IsAnyItemActive() ||
           ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel);
}

}  // namespace Tarnivo
