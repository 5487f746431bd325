// Scene: owns its objects (in creation order) and the list of their behaviours (the engine keeps
// its own lists of those with a step to take). Objects are created and wired by a scene builder;
// the scene starts (creation and enabled steps) once the builder is done, so a behaviour's first
// step sees the fields the builder set.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/scene/GameObject.h"

namespace Tarnivo {

class Engine;

// A per-scene service that the engine steps after the behaviours' routines (physics).
class SceneSystem {
  public:
    virtual ~SceneSystem() = default;
    // One step of `dt` seconds; raises contact steps on the main thread.
    virtual void Step(float dt) = 0;
    // `object` (and with it its components) moved to another scene: its transform's writes go to
    // that scene's moved list from now on.
    virtual void ObjectLeft(GameObject& object) { (void)object; }
};

class Scene {
  public:
    Scene(Engine& engine, std::string name);
    ~Scene();
    Scene(const Scene&) = delete;
    Scene& operator=(const Scene&) = delete;

    const std::string& name() const { return name_; }
    Engine& engine() const { return *engine_; }

    // A new active object at the origin, optionally as a child of `parent`.
    GameObject& CreateGameObject(std::string name, Transform* parent = nullptr);
    // A copy of `original` and its children: name, tag, active flag, local pose, and every
    // component with its field values. References held by copied behaviours are not redirected.
    GameObject& Instantiate(const GameObject& original, Transform* parent = nullptr);
    // Marks the object and its children; their steps stop now, their disabled and destroyed steps
    // run at the end of the frame.
    void Destroy(GameObject& object);

    // The first object with this exact name (active or not), or null.
    GameObject* Find(std::string_view name) const;
    // The first object with this name that is active in the hierarchy, or null.
    GameObject* FindActive(std::string_view name) const;
    GameObject* FindWithTag(std::string_view tag) const;
    const std::vector<std::unique_ptr<GameObject>>& objects() const {
        Compact();
        return objects_;
    }

    // Behaviours of live objects, in the order they were added.
    const std::vector<Behaviour*>& behaviours() const {
        Compact();
        return behaviours_;
    }
    // Changes whenever behaviours() changes; unique across scenes of the process.
    std::uint64_t behavioursVersion() const { return behavioursVersion_; }

    // Engine side.
    bool live() const { return live_; }
    // Runs creation and enabled steps for every object active in the hierarchy.
    void Start();
    // Frees the objects marked for destruction, after their disabled and destroyed steps.
    void FlushDestroyed();
    // Disables and destroys every object (scene unload, application end).
    void DestroyAll();
    // Transforms written (local pose, scale or parent) since the list was last taken, each once.
    // A listed transform's descendants moved with it without being listed themselves.
    const std::vector<Transform*>& movedTransforms() const { return moved_; }
    // Hands the list over to `into` (dropping what it held) and starts an empty one; the scene's
    // system takes it once a step. The entries stay valid until an object is destroyed.
    void TakeMovedTransforms(std::vector<Transform*>& into);
    SceneSystem* system() const { return system_.get(); }
    void SetSystem(std::unique_ptr<SceneSystem> system) { system_ = std::move(system); }

  private:
    friend class GameObject;
    friend class Transform;
    void RecordMoved(Transform& t);
    void ForgetMoved(Transform& t);
    void AddBehaviour(Behaviour* b);
    void Touch();
    std::unique_ptr<GameObject> Release(GameObject& object);
    void Adopt(std::unique_ptr<GameObject> object);
    GameObject& CopyTree(const GameObject& original, Transform* parent);
    // Takes `object` and its behaviours out of the lists in constant time, leaving holes that
    // Compact closes, in order, when the lists are next read from outside.
    std::unique_ptr<GameObject> Unlist(GameObject& object);
    void Compact() const;

    Engine* engine_;
    std::string name_;
    bool live_ = false;
    bool pendingDestroy_ = false;
    // Before the objects, so that it outlives their transforms.
    std::vector<Transform*> moved_;
    // Both with holes (null) where an object or behaviour left, until Compact.
    mutable std::vector<std::unique_ptr<GameObject>> objects_;
    mutable std::vector<Behaviour*> behaviours_;
    mutable std::size_t holes_ = 0;  // in either list
    // Marked for destruction since FlushDestroyed last took them.
    std::vector<GameObject*> doomed_;
    std::uint64_t behavioursVersion_ = 0;
    std::unique_ptr<SceneSystem> system_;
};

}  // namespace Tarnivo
