/*
 * Keeps a scene's objects and behaviours in two ordered lists and takes objects from creation
 * through their first steps to destruction or a move to another scene. Objects and behaviours
 * remember their own index, so Unlist can empty a slot without a search and Compact closes the
 * holes later. Destroy only marks and queues; FlushDestroyed runs the final steps and frees what
 * was queued. Written transforms gather in moved_ until TakeMovedTransforms, and each carries a
 * back pointer that must be cleared when it leaves the list.
 */
#include "platform/scene/Scene.h"

#include <algorithm>

#include "platform/scene/Engine.h"

namespace Tarnivo {

namespace {
// Shared by all scenes and only ever incremented, so a remembered version cannot match another
// scene's list by chance.
std::uint64_t behaviourListVersions = 0;
}

Scene::Scene(Engine& engine, std::string name) : engine_(&engine), name_(std::move(name)) {
    Touch();
}

void Scene::AddBehaviour(Behaviour* b) {
    b->sceneAt_ = behaviours_.size();
    behaviours_.push_back(b);
    engine_->Enlist(*b, *this);
    Touch();
}

void Scene::Touch() {
    behavioursVersion_ = ++behaviourListVersions;
}

Scene::~Scene() {
    // Steps run only through DestroyAll; here the objects simply go.
    behaviours_.clear();
    system_.reset();
    // Without this, each listed transform's destructor would call ForgetMoved on a list that is
    // already empty.
    for (Transform* t : moved_) t->movedIn_ = nullptr;
    moved_.clear();
    objects_.clear();
}

void Scene::RecordMoved(Transform& t) {
    t.movedIn_ = this;
    t.movedAt_ = moved_.size();
    moved_.push_back(&t);
}

// Fills the gap with the last entry, so the order of moved_ is not kept: forgetting A in [A, B, C]
// leaves [C, B], with C's movedAt_ now 0. The transform must be listed here; if it is the last
// entry, the first writes change nothing.
void Scene::ForgetMoved(Transform& t) {
    Transform* last = moved_.back();
    moved_[t.movedAt_] = last;
    last->movedAt_ = t.movedAt_;
    moved_.pop_back();
    t.movedIn_ = nullptr;
}

void Scene::TakeMovedTransforms(std::vector<Transform*>& into) {
    into.clear();
    into.swap(moved_);
    // With the pointer cleared, a transform's next write lists it again.
    for (Transform* t : into) t->movedIn_ = nullptr;
}

GameObject& Scene::CreateGameObject(std::string name, Transform* parent) {
    objects_.push_back(std::make_unique<GameObject>(*this, std::move(name)));
    GameObject& go = *objects_.back();
    go.at_ = objects_.size() - 1;
    if (parent) go.transform().SetParent(parent, false);
    return go;
}

GameObject& Scene::CopyTree(const GameObject& original, Transform* parent) {
    GameObject& copy = CreateGameObject(original.name, parent);
    copy.tag = original.tag;
    // Set directly rather than through SetActive, so no steps run on a half-built copy; the cached
    // hierarchy answers then have to be invalidated by hand.
    copy.activeSelf_ = original.activeSelf();
    GameObject::ActivationChanged();
    const Transform& from = original.transform();
    copy.transform().SetLocalPosition(from.localPosition());
    copy.transform().SetLocalRotation(from.localRotation());
    copy.transform().SetLocalScale(from.localScale());
    for (auto& c : original.components()) copy.Attach(c->Clone());
    for (auto* child : from.children()) CopyTree(child->gameObject(), &copy.transform());
    return copy;
}

GameObject& Scene::Instantiate(const GameObject& original, Transform* parent) {
    // Build the whole copy first, so that its behaviours' first steps see every component.
    bool wasLive = live_;
    live_ = false;
    GameObject& copy = CopyTree(original, parent);
    live_ = wasLive;
    if (live_ && copy.activeInHierarchy()) copy.PropagateActivation(true);
    return copy;
}

void Scene::Destroy(GameObject& object) {
    // An object already marked is not queued twice, which would free it twice in FlushDestroyed.
    if (object.destroying_) return;
    object.destroying_ = true;
    pendingDestroy_ = true;
    object.queued_ = true;
    doomed_.push_back(&object);
    for (auto* child : object.transform().children()) Destroy(child->gameObject());
}

GameObject* Scene::Find(std::string_view name) const {
    for (auto& o : objects_) {
        // Unlist leaves null slots, and the searches skip them instead of compacting.
        if (o && !o->destroying_ && o->name == name) return o.get();
    }
    return nullptr;
}

GameObject* Scene::FindActive(std::string_view name) const {
    for (auto& o : objects_) {
        if (o && !o->destroying_ && o->name == name && o->activeInHierarchy()) return o.get();
    }
    return nullptr;
}

GameObject* Scene::FindWithTag(std::string_view tag) const {
    for (auto& o : objects_) {
        if (o && !o->destroying_ && o->tag == tag && o->activeInHierarchy()) return o.get();
    }
    return nullptr;
}

void Scene::Start() {
    live_ = true;
    Compact();
    // Steps may create objects and so reallocate objects_, hence the walk over a copy. Objects
    // added meanwhile are not in it; live_ is already true for them.
    std::vector<GameObject*> snapshot;
    snapshot.reserve(objects_.size());
    for (auto& o : objects_) snapshot.push_back(o.get());
    for (auto* o : snapshot) {
        // Objects are visited root first; PropagateActivation would visit children twice.
        std::vector<Switchable*> switchables;
        for (auto& c : o->components()) {
            if (auto* s = dynamic_cast<Switchable*>(c.get())) switchables.push_back(s);
        }
        for (auto* s : switchables) {
            // Asked again before each component, since an earlier step may have deactivated or
            // destroyed the object.
            if (o->activeInHierarchy() && !o->destroying_) Lifecycle::Activate(*s);
        }
    }
}

void Scene::FlushDestroyed() {
    // Destroyed steps may destroy further objects: repeat until none is left.
    std::vector<GameObject*> doomed;
    while (pendingDestroy_) {
        pendingDestroy_ = false;
        // Only the objects marked since the last round: a long course's thousands of others
        // are not looked at for each coin taken.
        doomed.clear();
        doomed.swap(doomed_);
        // Their steps run in the order of the scene's list, as a walk over it would take them.
        std::sort(doomed.begin(), doomed.end(),
                  [](const GameObject* a, const GameObject* b) { return a->at_ < b->at_; });
        for (auto* o : doomed) o->queued_ = false;
        for (auto* o : doomed) {
            for (auto& c : o->components()) {
                if (auto* s = dynamic_cast<Switchable*>(c.get()); s && !s->destroying_) {
                    Lifecycle::Destroy(*s);
                }
            }
        }
        for (auto* o : doomed) {
            Transform* parent = o->transform().parent();
            // A surviving parent would otherwise keep a pointer to the freed child. Links between
            // two doomed objects are left alone.
            if (parent && !parent->gameObject().destroying_)
                o->transform().SetParent(nullptr, false);
        }
        // Objects marked by this round's steps stay for the next round's.
        for (auto* o : doomed) {
            if (!o->queued_) Unlist(*o).reset();
        }
        Touch();
    }
}

void Scene::DestroyAll() {
    // The loop below dereferences every entry, so no holes may remain.
    Compact();
    for (auto& o : objects_) Destroy(*o);
    FlushDestroyed();
}

// One counter covers both lists: an object with two listed behaviours adds three holes. A
// behaviour's slot is emptied only if it really holds that behaviour, as its index alone does not
// prove that it is listed here.
std::unique_ptr<GameObject> Scene::Unlist(GameObject& object) {
    for (auto& c : object.components()) {
        if (auto* b = dynamic_cast<Behaviour*>(c.get());
            b && b->sceneAt_ < behaviours_.size() && behaviours_[b->sceneAt_] == b) {
            behaviours_[b->sceneAt_] = nullptr;
            ++holes_;
        }
    }
    ++holes_;
    return std::move(objects_[object.at_]);
}

// Erasing keeps the order, and the indices are then rewritten: [A, null, C] becomes [A, C] and C's
// at_ goes from 2 to 1.
void Scene::Compact() const {
    if (holes_ == 0) return;
    holes_ = 0;
    std::erase(behaviours_, nullptr);
    for (std::size_t i = 0; i < behaviours_.size(); ++i) behaviours_[i]->sceneAt_ = i;
    std::erase(objects_, nullptr);
    for (std::size_t i = 0; i < objects_.size(); ++i) objects_[i]->at_ = i;
}

// Returns null if this scene does not hold the object, which Adopt accepts. Children stay behind
// until Adopt fetches them.
std::unique_ptr<GameObject> Scene::Release(GameObject& object) {
    if (object.scene_ != this || object.at_ >= objects_.size() ||
        objects_[object.at_].get() != &object) {
        return nullptr;
    }
    std::unique_ptr<GameObject> owned = Unlist(object);
    // A marked object is destroyed by the scene that holds it at the end of the frame.
    if (object.queued_) std::erase(doomed_, &object);
    // Its next writes belong to the scene that adopts it.
    if (object.transform_.movedIn_ == this) ForgetMoved(object.transform_);
    if (system_) system_->ObjectLeft(object);
    Touch();
    return owned;
}

void Scene::Adopt(std::unique_ptr<GameObject> object) {
    if (!object) return;
    GameObject* go = object.get();
    go->scene_ = this;
    go->at_ = objects_.size();
    objects_.push_back(std::move(object));
    // The destruction mark travels with the object; without pendingDestroy_ this scene's flush
    // would not look at its queue.
    if (go->queued_) {
        doomed_.push_back(go);
        pendingDestroy_ = true;
    }
    for (auto& c : go->components()) {
        if (auto* b = dynamic_cast<Behaviour*>(c.get())) {
            b->sceneAt_ = behaviours_.size();
            behaviours_.push_back(b);
            engine_->Enlist(*b, *this);
        }
    }
    Touch();
    // Children travel with their root.
    auto children = go->transform().children();
    for (auto* child : children) {
        Scene& from = child->gameObject().scene();
        // Each child is released by the scene it is in, and the recursion brings its own children
        // after it.
        if (&from != this) Adopt(from.Release(child->gameObject()));
    }
}

}  // namespace Tarnivo
