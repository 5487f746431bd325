#include "platform/scene/GameObject.h"

#include "platform/scene/Engine.h"
#include "platform/scene/Scene.h"

namespace Tarnivo {

namespace {
std::uint64_t nextObjectId = 1;
}

GameObject::GameObject(Scene& scene, std::string n)
    : name(std::move(n)), scene_(&scene), transform_(*this), id_(nextObjectId++) {}

GameObject::~GameObject() = default;

bool GameObject::activeInHierarchy() const {
    for (const Transform* t = &transform_; t; t = t->parent()) {
        if (!t->gameObject().activeSelf_) return false;
    }
    return true;
}

void GameObject::SetActive(bool value) {
    if (activeSelf_ == value) return;
    bool before = activeInHierarchy();
    activeSelf_ = value;
    bool after = activeInHierarchy();
    if (before != after && scene_->live()) PropagateActivation(after);
}

void GameObject::PropagateActivation(bool nowActive) {
    if (destroying_) return;
    // Copy first: a step may add components or children.
    std::vector<Behaviour*> behaviours;
    for (auto& c : components_) {
        if (auto* b = dynamic_cast<Behaviour*>(c.get())) behaviours.push_back(b);
    }
    for (auto* b : behaviours) {
        // A step above may have switched the object back; act only on the current state.
        if (activeInHierarchy() != nowActive) return;
        if (nowActive) {
            Lifecycle::Activate(*b);
        } else {
            Lifecycle::Deactivate(*b);
        }
    }
    auto children = transform_.children();
    for (auto* child : children) {
        GameObject& go = child->gameObject();
        if (go.activeSelf_) go.PropagateActivation(nowActive);
    }
}

void GameObject::Attach(std::unique_ptr<Component> c) {
    c->owner_ = this;
    Component* raw = c.get();
    components_.push_back(std::move(c));
    if (auto* b = dynamic_cast<Behaviour*>(raw)) {
        scene_->AddBehaviour(b);
        if (scene_->live() && activeInHierarchy() && !destroying_) Lifecycle::Activate(*b);
    }
}

void GameObject::DontDestroyOnLoad() {
    Scene& persistent = scene_->engine().persistentScene();
    if (scene_ == &persistent) return;
    transform_.SetParent(nullptr);
    persistent.Adopt(scene_->Release(*this));
}

}  // namespace Tarnivo
