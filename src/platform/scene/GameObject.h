// GameObject: a named, tagged scene object with a transform, an active flag and components.
// Owned by its Scene. Activating and deactivating run the enabled and disabled steps of its
// switchable components (behaviours among them).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "platform/scene/Behaviour.h"
#include "platform/scene/Transform.h"

namespace Tarnivo {

class Scene;

class GameObject {
  public:
    GameObject(Scene& scene, std::string name);
    ~GameObject();
    GameObject(const GameObject&) = delete;
    GameObject& operator=(const GameObject&) = delete;

    std::string name;
    std::string tag = "Untagged";

    Transform& transform() { return transform_; }
    const Transform& transform() const { return transform_; }
    Scene& scene() const { return *scene_; }

    bool activeSelf() const { return activeSelf_; }
    // Active itself and every ancestor active. The answer is kept until the next change that
    // can alter any object's (ActivationChanged), so a frame asks each object's ancestors once.
    bool activeInHierarchy() const;
    // Called on every change that can alter an object's activeInHierarchy: an object switched on
    // or off, a transform given a new parent.
    static void ActivationChanged();
    // Runs enabled/disabled steps of this object's and its children's components when the change
    // makes them active or inactive in the hierarchy.
    void SetActive(bool value);

    // Marked for destruction at the end of the frame (its behaviours take no more steps).
    bool destroying() const { return destroying_; }

    // Attaches a new component. A switchable one added to an active object of a running scene runs
    // its creation and enabled steps at once.
    template <class T, class... Args>
    T& AddComponent(Args&&... args) {
        static_assert(std::is_base_of_v<Component, T>);
        auto owned = std::make_unique<T>(std::forward<Args>(args)...);
        T& ref = *owned;
        Attach(std::move(owned));
        return ref;
    }
    // The first component of type T (or derived), or null.
    template <class T>
    T* GetComponent() const {
        for (auto& c : components_) {
            if (auto* t = dynamic_cast<T*>(c.get())) return t;
        }
        return nullptr;
    }
    template <class T>
    std::vector<T*> GetComponents() const {
        std::vector<T*> out;
        for (auto& c : components_) {
            if (auto* t = dynamic_cast<T*>(c.get())) out.push_back(t);
        }
        return out;
    }
    // This object's, then its descendants' (depth first).
    template <class T>
    T* GetComponentInChildren() const {
        if (auto* t = GetComponent<T>()) return t;
        for (auto* child : transform_.children()) {
            if (auto* t = child->gameObject().GetComponentInChildren<T>()) return t;
        }
        return nullptr;
    }
    const std::vector<std::unique_ptr<Component>>& components() const { return components_; }

    // Keeps this object (made a root object) when another scene is loaded.
    void DontDestroyOnLoad();

    // Unique for the run, increasing in creation order.
    std::uint64_t id() const { return id_; }

  private:
    friend class Scene;
    void Attach(std::unique_ptr<Component> c);
    void PropagateActivation(bool nowActive);

    Scene* scene_;
    Transform transform_;
    bool activeSelf_ = true;
    bool destroying_ = false;
    bool queued_ = false;  // on its scene's list of objects to destroy, not taken yet
    std::size_t at_ = 0;   // its index in its scene's list of objects
    // activeInHierarchy's answer (bit 0) and the activation count it holds for (the rest);
    // atomic, as handlers on a radio's thread may ask too.
    mutable std::atomic<std::uint64_t> activeCache_{0};
    std::uint64_t id_;
    std::vector<std::unique_ptr<Component>> components_;
};

}  // namespace Tarnivo
