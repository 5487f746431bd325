// Scene loading by name. Builders register themselves with one line (TARNIVO_SCENE); a load asked
// during a frame happens at the end of that frame, keeping the objects marked to survive loads.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Tarnivo {

class Scene;

using SceneBuilder = std::function<void(Scene&)>;

class SceneRegistry {
  public:
    struct Entry {
        std::string name;
        std::string description;
        SceneBuilder build;
    };
    // Returns true so that it can initialise a static; a second builder of one name is refused.
    static bool Register(std::string name, std::string description, SceneBuilder build);
    static const Entry* Find(std::string_view name);
    // Every registered scene, sorted by name.
    static std::vector<const Entry*> All();
};

// Registers a scene builder from a source file of its own: TARNIVO_SCENE("Demo", "...", BuildDemo);
#define TARNIVO_SCENE_CAT2(a, b) a##b
#define TARNIVO_SCENE_CAT(a, b) TARNIVO_SCENE_CAT2(a, b)
#define TARNIVO_SCENE(name, description, builder)                                             \
    [[maybe_unused]] static const bool TARNIVO_SCENE_CAT(tarnivoSceneRegistered_, __LINE__) = \
        ::Tarnivo::SceneRegistry::Register(name, description, builder)

class SceneManager {
  public:
    // Asks for `name` to replace the active scene at the end of this frame. False (and an error
    // logged) when no such scene is registered.
    bool LoadScene(std::string_view name);
    // The pending request, if any (engine side).
    std::optional<std::string> TakePending();

  private:
    std::optional<std::string> pending_;
};

}  // namespace Tarnivo
