// Keys the game and the samples read, with their names as the ride script and --help spell them.
#pragma once

#include <optional>
#include <string_view>

namespace Tarnivo {

enum class Key {
    Escape,
    Pause,
    Space,
    Return,
    Backspace,
    Tab,
    LeftArrow,
    RightArrow,
    UpArrow,
    DownArrow,
    A,
    B,
    C,
    D,
    E,
    F,
    G,
    H,
    I,
    J,
    K,
    L,
    M,
    N,
    O,
    P,
    Q,
    R,
    S,
    T,
    U,
    V,
    W,
    X,
    Y,
    Z,
    Alpha0,
    Alpha1,
    Alpha2,
    Alpha3,
    Alpha4,
    Alpha5,
    Alpha6,
    Alpha7,
    Alpha8,
    Alpha9,
    F1,
    F11,
    Plus,   // the main keyboard's = / + key or the keypad's +
    Minus,  // the main keyboard's - key or the keypad's -
    Count
};

inline constexpr int kKeyCount = static_cast<int>(Key::Count);

// "Escape", "Pause" (also "Break"), "Space", "Left", "Right", "Up", "Down", "A".."Z", "0".."9",
// ..., "Plus", "Minus"
std::string_view KeyName(Key key);
// Case-insensitive; accepts the names above and "LeftArrow"-style aliases.
std::optional<Key> KeyFromName(std::string_view name);

}  // namespace Tarnivo
