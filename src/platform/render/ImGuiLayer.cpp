#include "platform/render/ImGuiLayer.h"

#include <SDL.h>
#include <backends/imgui_impl_opengl3.h>
#include <backends/imgui_impl_sdl.h>
#include <imgui.h>
#include <stb_image.h>

#include "platform/assets/Assets.h"
#include "platform/gui/FontMetrics.h"
#include "platform/log/Log.h"
#include "platform/render/Gl.h"
#include "platform/render/Window.h"

namespace Tarnivo {

namespace {

constexpr const char* kLabelFontFile = "DejaVuSans-Bold.ttf";
constexpr const char* kSystemFonts = "/usr/share/fonts/truetype/dejavu/";

}  // namespace

std::unique_ptr<ImGuiLayer> ImGuiLayer::Create(Window& window, std::string& error) {
    const std::string labelPath = FindFontFile(kLabelFontFile),
                      guiPath = FindFontFile(kGuiFontFile);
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
    // The code points the layout measures (Latin-1, the arrows, U+FFFD for bytes that are not
    // UTF-8): what is drawn is as wide as what was laid out, and the atlas stays small.
    static_assert(sizeof(ImWchar) == sizeof(kGuiGlyphRanges[0]));
    const ImWchar* ranges = kGuiGlyphRanges;
    layer->guiFont_ =
        io.Fonts->AddFontFromFileTTF(guiPath.c_str(), kGuiFontPixels, nullptr, ranges);
    layer->labelFont_ =
        io.Fonts->AddFontFromFileTTF(labelPath.c_str(), kLabelFontPixels, nullptr, ranges);
    if (!layer->guiFont_ || !layer->labelFont_) {
        ImGui::DestroyContext();
        error = "the fonts " + labelPath + " and " + guiPath + " cannot be read";
        return nullptr;
    }
    ImGui_ImplSDL2_InitForOpenGL(window.sdl(), window.glContext());
#ifdef TARNIVO_GLES
    ImGui_ImplOpenGL3_Init("#version 300 es");
#else
    ImGui_ImplOpenGL3_Init("#version 330 core");
#endif
    return layer;
}

ImGuiLayer::~ImGuiLayer() {
    for (const auto& [file, texture] : textures_) {
        if (texture != 0) glDeleteTextures(1, &texture);
    }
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

unsigned ImGuiLayer::Texture(const std::string& file) {
    if (const auto it = textures_.find(file); it != textures_.end()) return it->second;
    unsigned& texture = textures_[file];
    const std::string path = AssetPath(file);
    int w = 0, h = 0, channels = 0;
    unsigned char* pixels = stbi_load(path.c_str(), &w, &h, &channels, 4);
    if (!pixels) {
        Log::Warning("gui: the texture " + path + " cannot be read (" + stbi_failure_reason() +
                     ")");
        return texture;
    }
    GLint bound = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
    // Icons are drawn smaller than they are made (a line of text high): mipmaps keep them smooth.
    glGenerateMipmap(GL_TEXTURE_2D);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glBindTexture(GL_TEXTURE_2D, GLuint(bound));
    stbi_image_free(pixels);
    return texture;
}

}  // namespace Tarnivo
