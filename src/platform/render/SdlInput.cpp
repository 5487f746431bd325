#include "platform/render/SdlInput.h"

#include <algorithm>

#include "platform/scene/Engine.h"
#include "platform/ui/UiHitTest.h"

namespace Tarnivo {

std::optional<Key> KeyFromScancode(SDL_Scancode code) {
    if (code >= SDL_SCANCODE_A && code <= SDL_SCANCODE_Z) {
        return static_cast<Key>(static_cast<int>(Key::A) + (code - SDL_SCANCODE_A));
    }
    if (code >= SDL_SCANCODE_1 && code <= SDL_SCANCODE_9) {
        return static_cast<Key>(static_cast<int>(Key::Alpha1) + (code - SDL_SCANCODE_1));
    }
    switch (code) {
        case SDL_SCANCODE_0:
            return Key::Alpha0;
        case SDL_SCANCODE_ESCAPE:
            return Key::Escape;
        case SDL_SCANCODE_PAUSE:
            return Key::Pause;
        case SDL_SCANCODE_SPACE:
            return Key::Space;
        case SDL_SCANCODE_RETURN:
            return Key::Return;
        case SDL_SCANCODE_KP_ENTER:
            return Key::Return;
        case SDL_SCANCODE_BACKSPACE:
            return Key::Backspace;
        case SDL_SCANCODE_TAB:
            return Key::Tab;
        case SDL_SCANCODE_LEFT:
            return Key::LeftArrow;
        case SDL_SCANCODE_RIGHT:
            return Key::RightArrow;
        case SDL_SCANCODE_UP:
            return Key::UpArrow;
        case SDL_SCANCODE_DOWN:
            return Key::DownArrow;
        case SDL_SCANCODE_F1:
            return Key::F1;
        case SDL_SCANCODE_F11:
            return Key::F11;
        // The main keyboard's plus shares its key with "=".
        case SDL_SCANCODE_EQUALS:
        case SDL_SCANCODE_KP_PLUS:
            return Key::Plus;
        case SDL_SCANCODE_MINUS:
        case SDL_SCANCODE_KP_MINUS:
            return Key::Minus;
        default:
            return std::nullopt;
    }
}

SdlInput::SdlInput(Engine& engine, AttitudeSource* attitude)
    : engine_(engine), attitude_(attitude ? attitude : &phone_) {}

void SdlInput::ScreenPoint(const SDL_Event& e, float& x, float& y) const {
    // Mouse coordinates are the window's; the UI is laid out in the GUI's screen size.
    SDL_Window* window = SDL_GetWindowFromID(e.button.windowID);
    int ww = 0, wh = 0;
    if (window) SDL_GetWindowSize(window, &ww, &wh);
    const float sx = ww > 0 ? float(engine_.gui().width()) / float(ww) : 1.0f;
    const float sy = wh > 0 ? float(engine_.gui().height()) / float(wh) : 1.0f;
    x = float(e.button.x) * sx;
    y = float(e.button.y) * sy;
}

std::string SdlInput::OnPointerDown(float x, float y, std::vector<UiEvent>& ui) {
    if (ownedElsewhere_ && ownedElsewhere_(x, y)) return {};
    GameObject* hit = UiElementAt(engine_, x, y, engine_.gui().width(), engine_.gui().height());
    if (!hit) return {};
    ui.push_back({UiEvent::Kind::PointerDown, hit->name});
    return hit->name;
}

void SdlInput::OnPointerUp(float x, float y, std::string& pressed, std::vector<UiEvent>& ui) {
    if (pressed.empty()) return;
    // The element pressed hears the release wherever the pointer is now, so a held steering
    // button never stays held; only a release over it is a click.
    GameObject* hit = UiElementAt(engine_, x, y, engine_.gui().width(), engine_.gui().height());
    const bool over = hit && hit->name == pressed;
    ui.push_back({over ? UiEvent::Kind::PointerUp : UiEvent::Kind::PointerRelease, pressed});
    pressed.clear();
}

void SdlInput::OnFinger(const SDL_Event& e, std::vector<UiEvent>& ui) {
    // A touchpad's fingers are not on the screen: its clicks arrive as the mouse's.
    if (SDL_GetTouchDeviceType(e.tfinger.touchId) == SDL_TOUCH_DEVICE_INDIRECT_RELATIVE) return;
    fingersSeen_ = true;
    const float x = e.tfinger.x * float(engine_.gui().width());
    const float y = e.tfinger.y * float(engine_.gui().height());
    auto held = std::find_if(fingers_.begin(), fingers_.end(),
                             [&](const auto& f) { return f.first == e.tfinger.fingerId; });
    // A finger that goes down again without having gone up lets go of what it held first.
    if (held != fingers_.end()) {
        OnPointerUp(x, y, held->second, ui);
        fingers_.erase(held);
    }
    if (e.type != SDL_FINGERDOWN) return;
    std::string pressed = OnPointerDown(x, y, ui);
    if (!pressed.empty()) fingers_.emplace_back(e.tfinger.fingerId, std::move(pressed));
}

void SdlInput::Poll(double time, InputFrame& frame) {
    const float dt = lastTime_ < 0 ? 0.0f : static_cast<float>(time - lastTime_);
    lastTime_ = time;
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
        if (hook_ && hook_(e)) continue;
        if (pads_.Handle(e)) continue;
        switch (e.type) {
            case SDL_QUIT:
                closed_ = true;
                engine_.Quit();
                break;
            case SDL_KEYDOWN:
                if (auto key = KeyFromScancode(e.key.keysym.scancode)) {
                    pressedSincePoll_.set(static_cast<std::size_t>(*key));
                    held_.set(static_cast<std::size_t>(*key));
                }
                break;
            case SDL_KEYUP:
                if (auto key = KeyFromScancode(e.key.keysym.scancode)) {
                    held_.reset(static_cast<std::size_t>(*key));
                }
                break;
            case SDL_WINDOWEVENT:
                // Keys released while another window had the focus never send their key-up.
                if (e.window.event == SDL_WINDOWEVENT_FOCUS_LOST) held_.reset();
                break;
            case SDL_FINGERDOWN:
            case SDL_FINGERUP:
                OnFinger(e, frame.ui);
                break;
            case SDL_MOUSEBUTTONDOWN: {
                // Each finger on the screen presses what it touches; SDL's copy of the first as
                // a mouse would press it twice.
                if (e.button.which == SDL_TOUCH_MOUSEID && fingersSeen_) break;
                float x, y;
                ScreenPoint(e, x, y);
                if (e.button.button == SDL_BUTTON_LEFT) {
                    std::string pressed = OnPointerDown(x, y, frame.ui);
                    if (!pressed.empty()) pressedElement_ = std::move(pressed);
                }
                if (e.button.button == SDL_BUTTON_RIGHT) dragStartX_ = e.button.x;
                break;
            }
            case SDL_MOUSEBUTTONUP: {
                if (e.button.which == SDL_TOUCH_MOUSEID && fingersSeen_) break;
                float x, y;
                ScreenPoint(e, x, y);
                if (e.button.button == SDL_BUTTON_LEFT)
                    OnPointerUp(x, y, pressedElement_, frame.ui);
                if (e.button.button == SDL_BUTTON_RIGHT) {
                    dragStartX_.reset();
                    phone_.SetDrag(std::nullopt);
                }
                break;
            }
            case SDL_MOUSEMOTION:
                if (dragStartX_) {
                    SDL_Window* window = SDL_GetWindowFromID(e.motion.windowID);
                    int ww = 0, wh = 0;
                    if (window) SDL_GetWindowSize(window, &ww, &wh);
                    // A drag across half the window turns the phone a full kMaxRollDegrees.
                    const float span = ww > 0 ? float(ww) / 2 : 640.0f;
                    phone_.SetDrag(float(e.motion.x - *dragStartX_) / span *
                                   VirtualPhone::kMaxRollDegrees);
                }
                break;
            default:
                break;
        }
    }

    // Held now, or pressed and released between two frames (a tap still counts once).
    const std::bitset<kKeyCount> held = held_ | pressedSincePoll_ | pads_.TakeKeys();
    pressedSincePoll_.reset();
    frame.held = held;

    trigger_ = pads_.Trigger();
    phone_.SetStick(pads_.Stick());
    phone_.SetGyroRate(pads_.GyroRollRate());
    if (pads_.TakeRecentre()) phone_.RecentreGyro();
    phone_.Step(dt, held[static_cast<std::size_t>(Key::A)], held[static_cast<std::size_t>(Key::D)]);
    frame.attitude = attitude_->Attitude();
}

}  // namespace Tarnivo
