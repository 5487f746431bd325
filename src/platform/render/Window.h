// Window: the SDL2 window with its OpenGL 3.3 core context (vsync on unless asked off), resizable,
// 1280 x 720 by default, full screen on request or with F11. Offscreen (SDL's offscreen driver on
// Mesa's EGL) for headless rendering and tests. Depends on SDL2 and OpenGL; one window per process
// at a time. The render layer and the window run own it; behaviours never see it.
#pragma once

#include <memory>
#include <string>

struct SDL_Window;

namespace Tarnivo {

struct WindowSettings {
    int width = 1280, height = 720;  // pixels
    bool fullscreen = false;
    // Render without a display: SDL's offscreen driver, nothing shown.
    bool offscreen = false;
    // The swap waits for the display's refresh (a shown window only).
    bool vsync = true;
    std::string title = "Tarnivo Ride";
};

class Window {
  public:
    // Opens the window and makes its context current. Null, with `error` set, when SDL has no
    // display (and offscreen was not asked for) or no OpenGL 3.3 context can be made.
    static std::unique_ptr<Window> Open(const WindowSettings& settings, std::string& error);
    ~Window();
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    // The drawable size in pixels (larger than the window's size on high-density screens).
    void DrawableSize(int& width, int& height) const;
    // The window's size in screen coordinates (what mouse events use).
    void WindowSize(int& width, int& height) const;
    void ToggleFullscreen();
    bool fullscreen() const { return fullscreen_; }
    bool offscreen() const { return offscreen_; }
    // Shows the frame just drawn (waits for vsync in a real window, where the driver does).
    void Present();
    // Whether the swap was told to wait for vsync and took it (a driver may take it and still not
    // wait: the frame loop checks).
    bool vsync() const { return vsync_; }
    // The refresh rate of the display the window is on, in frames a second; 0 when it is unknown.
    double refreshRate() const;

    SDL_Window* sdl() const { return window_; }
    void* glContext() const { return context_; }
    // "offscreen", "x11", "wayland", ...
    std::string videoDriver() const;

  private:
    Window() = default;
    SDL_Window* window_ = nullptr;
    void* context_ = nullptr;
    bool fullscreen_ = false;
    bool offscreen_ = false;
    bool vsync_ = false;
};

}  // namespace Tarnivo
