/*
 * Decides whether an object is active in its tree and carries changes of that to its components
 * and children. Each object caches the answer under a process-wide count, which ActivationChanged
 * raises to make all caches stale at once. Attach takes a component in and, on an active object of
 * a running scene, activates it straight away.
 */
#include "platform/scene/GameObject.h"

#include "platform/scene/Engine.h"
#include "platform/scene/Scene.h"

namespace Tarnivo {

namespace {
std::uint64_t nextObjectId = 1;

// How many changes could have altered an object's activeInHierarchy; starts above every cache's 0.
std::atomic<std::uint64_t> activationCount{1};
}  // namespace

void GameObject::ActivationChanged() {
    activationCount.fetch_add(1, std::memory_order_relaxed);
}

GameObject::GameObject(Scene& scene, std::string n)
    : name(std::move(n)), scene_(&scene), transform_(*this), id_(nextObjectId++) {}

GameObject::~GameObject() = default;

bool GameObject::activeInHierarchy() const {
    // The count shares a word with the answer in bit 0: count 7 and active is stored as 15, and 15
    // >> 1 gives 7 again. Reading it before the tree walk means a change counted during the walk
    // leaves an outdated entry, which is then recomputed.
    const std::uint64_t count = activationCount.load(std::memory_order_relaxed);
    const std::uint64_t cached = activeCache_.load(std::memory_order_relaxed);
    if (cached >> 1 == count) return (cached & 1) != 0;
    bool active = true;
    for (const Transform* t = &transform_; t && active; t = t->parent()) {
        active = t->gameObject().activeSelf_;
    }
    activeCache_.store(count << 1 | (active ? 1 : 0), std::memory_order_relaxed);
    return active;
}

void GameObject::SetActive(bool value) {
    if (activeSelf_ == value) return;
    bool before = activeInHierarchy();
    activeSelf_ = value;
    ActivationChanged();
    bool after = activeInHierarchy();
    // Under an inactive parent both values are false, so no steps run.
    if (before != after && scene_->live()) PropagateActivation(after);
}

void GameObject::PropagateActivation(bool nowActive) {
    if (destroying_) return;
    // Copy first: a step may add components or children.
    std::vector<Switchable*> switchables;
    for (auto& c : components_) {
        if (auto* s = dynamic_cast<Switchable*>(c.get())) switchables.push_back(s);
    }
    for (auto* s : switchables) {
        // A step above may have switched the object back; act only on the current state.
        if (activeInHierarchy() != nowActive) return;
        if (nowActive) {
            Lifecycle::Activate(*s);
        } else {
            Lifecycle::Deactivate(*s);
        }
    }
    auto children = transform_.children();
    for (auto* child : children) {
        GameObject& go = child->gameObject();
        // A child switched off itself was inactive before and stays so, and its subtree with it.
        if (go.activeSelf_) go.PropagateActivation(nowActive);
    }
}

void GameObject::Attach(std::unique_ptr<Component> c) {
    c->owner_ = this;
    Component* raw = c.get();
    components_.push_back(std::move(c));
    raw->OnAttached();
    // The scene takes the behaviour in before Activate can run its first steps.
    if (auto* b = dynamic_cast<Behaviour*>(raw)) scene_->AddBehaviour(b);
    if (auto* s = dynamic_cast<Switchable*>(raw)) {
        if (scene_->live() && activeInHierarchy() && !destroying_) Lifecycle::Activate(*s);
    }
}

void GameObject::DontDestroyOnLoad() {
    Scene& persistent = scene_->engine().persistentScene();
    if (scene_ == &persistent) return;
    transform_.SetParent(nullptr);
    persistent.Adopt(scene_->Release(*this));
}

}  // namespace Tarnivo
