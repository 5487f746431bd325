/*
 * Opens an SDL window with an OpenGL context and looks after both for the object's lifetime. Open
 * works in a fixed order: video subsystem, check of the driver SDL chose, context attributes,
 * window, context, swap interval. When one of the required steps fails it returns null with the
 * reason in `error`; missing vsync is just logged. The other methods pass the window handle to SDL
 * or ask about its driver, so they belong after a successful Open.
 */
#include "platform/render/Window.h"

#include <SDL.h>

#include <cstdlib>
#include <cstring>

#include "platform/log/Log.h"
#include "platform/render/Gl.h"

namespace Tarnivo {

namespace {

// Names of SDL drivers that show nothing on a screen. A null name counts as having a display.
bool IsDisplayless(const char* driver) {
    return driver && (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0 ||
                      std::strcmp(driver, "evdev") == 0);
}

}  // namespace

std::unique_ptr<Window> Window::Open(const WindowSettings& settings, std::string& error) {
    // A driver named here by the user is accepted even if it shows nothing: with
    // SDL_VIDEODRIVER=dummy and SDL running "dummy", Open goes on with a hidden window. With the
    // variable unset, that same driver is an error.
    const char* requested = std::getenv("SDL_VIDEODRIVER");
    // SDL picks its driver during initialisation, so the hint has to be in place before it.
    if (settings.offscreen) SDL_SetHint(SDL_HINT_VIDEODRIVER, "offscreen");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
        error = std::string("no display can be opened (") + SDL_GetError() +
                "); set DISPLAY or WAYLAND_DISPLAY, or run with --headless";
        if (settings.offscreen) SDL_ResetHint(SDL_HINT_VIDEODRIVER);
        return nullptr;
    }
    // The hint was for this window only.
    if (settings.offscreen) SDL_ResetHint(SDL_HINT_VIDEODRIVER);
    std::unique_ptr<Window> w(new Window());
    w->offscreen_ = settings.offscreen;
    const char* driver = SDL_GetCurrentVideoDriver();
    // SDL falls back to its offscreen driver where no display answers: for a window the player
    // would never see, that is an error, unless offscreen was asked for.
    if (!settings.offscreen && IsDisplayless(driver) &&
        !(requested && std::strcmp(requested, driver) == 0)) {
        SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
        error = "no display can be opened (SDL found only its \"" + std::string(driver) +
                "\" driver); set DISPLAY or WAYLAND_DISPLAY, or run with --headless";
        return nullptr;
    }
    // A displayless driver chosen through the environment is treated like an offscreen request:
    // hidden window, no swap interval.
    if (IsDisplayless(driver)) w->offscreen_ = true;

#ifdef TARNIVO_GLES
    // WebGL2.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 0);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_ES);
#else
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
#endif
    // Like the version and profile above, these attributes must be set before the window and
    // context are created; later changes would not affect them.
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
    Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
    if (settings.fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
    if (w->offscreen_) flags |= SDL_WINDOW_HIDDEN;
    w->window_ = SDL_CreateWindow(settings.title.c_str(), SDL_WINDOWPOS_CENTERED,
                                  SDL_WINDOWPOS_CENTERED, settings.width, settings.height, flags);
    if (!w->window_) {
        error = std::string("the window cannot be created: ") + SDL_GetError();
        SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
        return nullptr;
    }
    w->context_ = SDL_GL_CreateContext(w->window_);
    if (!w->context_) {
#ifdef TARNIVO_GLES
        error = std::string("no WebGL2 context: ") + SDL_GetError();
#else
        error = std::string("no OpenGL 3.3 core context: ") + SDL_GetError();
#endif
        SDL_DestroyWindow(w->window_);
        // Cleared so that the destructor, which runs when `w` goes out of scope here, does not
        // destroy the window a second time.
        w->window_ = nullptr;
        SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
        return nullptr;
    }
    // The glGetString calls below need a current context.
    SDL_GL_MakeCurrent(w->window_, w->context_);
    if (!w->offscreen_) {
        // SDL returns 0 on success. `vsync_` therefore records what was asked for and accepted,
        // and a refusal is worth a warning only when vsync was wanted.
        if (SDL_GL_SetSwapInterval(settings.vsync ? 1 : 0) == 0) {
            w->vsync_ = settings.vsync;
        } else if (settings.vsync) {
            Log::Warning(std::string("window: no vsync (") + SDL_GetError() + ")");
        }
    }
    w->fullscreen_ = settings.fullscreen;
    Log::Info(std::string("window: ") + driver + ", " +
              reinterpret_cast<const char*>(glGetString(GL_RENDERER)) + ", OpenGL " +
              reinterpret_cast<const char*>(glGetString(GL_VERSION)));
    return w;
}

Window::~Window() {
    // Also runs for a window Open gave up on, hence the null checks. The context goes before the
    // window it was made for.
    if (context_) SDL_GL_DeleteContext(context_);
    if (window_) SDL_DestroyWindow(window_);
    SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
}

// Size in pixels, for the GL viewport. On a high-DPI display it can exceed WindowSize: a 1280 x
// 720 window at double density has 2560 x 1440 pixels.
void Window::DrawableSize(int& width, int& height) const {
    SDL_GL_GetDrawableSize(window_, &width, &height);
}

void Window::WindowSize(int& width, int& height) const {
    SDL_GetWindowSize(window_, &width, &height);
}

void Window::ToggleFullscreen() {
    fullscreen_ = !fullscreen_;
    // Desktop fullscreen covers the screen at its current resolution without a mode change; 0 goes
    // back to a normal window.
    SDL_SetWindowFullscreen(window_, fullscreen_ ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
}

void Window::Present() {
    SDL_GL_SwapWindow(window_);
}

// Asked afresh on each call, so the answer follows the window to another display. 0 means the rate
// is unknown, and callers must not divide by it.
double Window::refreshRate() const {
    const int display = SDL_GetWindowDisplayIndex(window_);
    SDL_DisplayMode mode{};
    if (display < 0 || SDL_GetCurrentDisplayMode(display, &mode) != 0) return 0;
    return mode.refresh_rate > 0 ? mode.refresh_rate : 0;
}

std::string Window::videoDriver() const {
    const char* d = SDL_GetCurrentVideoDriver();
    // SDL gives null while no video driver is running, and a std::string must not be built from
    // null.
    return d ? d : "";
}

}  // namespace Tarnivo
