// Shared pieces of the physics tests: an engine on a fixed 60 Hz clock running one scene with a
// physics world, helpers that place bodies and colliders, and a behaviour that writes every
// contact it receives into a journal shared by the test.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/physics/Collider.h"
#include "platform/physics/PhysicsWorld.h"
#include "platform/physics/Rigidbody.h"
#include "platform/scene/Engine.h"

namespace Tarnivo::Testing {

using Journal = std::vector<std::string>;

// Writes "self.Trigger(other/tag)" or "self.Collision(other/tag)" for each contact step.
class ContactLog : public Cloneable<ContactLog, Behaviour> {
  public:
    Journal* journal = nullptr;
    void OnTriggerEnter(Collider& other) override { Note("Trigger", other); }
    void OnCollisionEnter(Collider& other) override { Note("Collision", other); }

  private:
    void Note(const char* kind, Collider& other) {
        if (journal) {
            journal->push_back(gameObject().name + "." + kind + "(" + other.gameObject().name +
                               "/" + other.gameObject().tag + ")");
        }
    }
};

// An engine whose active scene has a physics world; `build` adds the objects.
struct PhysicsScene {
    std::unique_ptr<Engine> engine;
    Scene* scene = nullptr;
    PhysicsWorld* world = nullptr;

    explicit PhysicsScene(const std::function<void(Scene&)>& build, double dt = 1.0 / 60.0)
        : engine(std::make_unique<Engine>(std::make_unique<FixedClock>(dt))) {
        scene = &engine->LoadSceneNow("physics", [&](Scene& s) {
            s.SetSystem(std::make_unique<PhysicsWorld>(s));
            build(s);
        });
        world = PhysicsWorld::Of(*scene);
    }
    void Run(int frames) {
        for (int i = 0; i < frames; ++i) engine->Step();
    }
};

inline GameObject& Place(Scene& s, std::string name, Vector3 at, std::string tag = "Untagged") {
    GameObject& go = s.CreateGameObject(std::move(name));
    go.tag = std::move(tag);
    go.transform().SetPosition(at);
    return go;
}

inline BoxCollider& AddBox(GameObject& go, Vector3 size, bool trigger = false) {
    auto& box = go.AddComponent<BoxCollider>();
    box.size = size;
    box.isTrigger = trigger;
    return box;
}

inline SphereCollider& AddSphere(GameObject& go, float radius, bool trigger = false) {
    auto& sphere = go.AddComponent<SphereCollider>();
    sphere.radius = radius;
    sphere.isTrigger = trigger;
    return sphere;
}

inline Rigidbody& AddBody(GameObject& go, bool gravity = true, bool kinematic = false) {
    auto& rb = go.AddComponent<Rigidbody>();
    rb.SetUseGravity(gravity);
    rb.SetIsKinematic(kinematic);
    return rb;
}

inline ContactLog& AddLog(GameObject& go, Journal& j) {
    auto& log = go.AddComponent<ContactLog>();
    log.journal = &j;
    return log;
}

}  // namespace Tarnivo::Testing
