#include "platform/scene/Transform.h"

#include <algorithm>

#include "platform/scene/Component.h"
#include "platform/scene/GameObject.h"
#include "platform/scene/Scene.h"

namespace Tarnivo {

Transform& Component::transform() const {
    return owner_->transform();
}

Transform::~Transform() {
    if (movedIn_) movedIn_->ForgetMoved(*this);
}

void Transform::Touch(bool position, bool rotation) {
    ++version_;
    positionStale_ = positionStale_ || position;
    rotationStale_ = rotationStale_ || rotation;
    for (Transform* child : children_) child->MarkStale();
    const bool turn = rotation && !position;
    if (turn && !turnsFollowed_ && children_.empty()) return;
    if (movedIn_) {
        onlyTurned_ = onlyTurned_ && turn;
    } else {
        onlyTurned_ = turn;
        owner_->scene().RecordMoved(*this);
    }
}

void Transform::SetTurnsFollowed(bool followed) {
    turnsFollowed_ = followed;
    if (followed) Unfold();
}

void Transform::AddFollower() {
    if (followers_++ == 0) CountFollowed(1);
}

void Transform::RemoveFollower() {
    if (followers_ > 0 && --followers_ == 0) CountFollowed(-1);
}

void Transform::CountFollowed(std::int64_t change) {
    for (Transform* t = this; t; t = t->parent_) {
        t->followedInTree_ = static_cast<std::uint32_t>(t->followedInTree_ + change);
    }
}

bool Transform::StartSpinning(Spin& spin) {
    if (spin_) return false;
    spin_ = &spin;
    spin.deferred = children_.empty() && !turnsFollowed_;
    return true;
}

void Transform::StopSpinning() {
    SettleSpin();
    spin_ = nullptr;
}

// One turn due: the product and normalisation of Rotate, so a transform read every tick (drawn
// every frame) holds exactly what turning it every tick would. Many: their whole turn at once
// (Quaternion::Power), as long a wait costing no more than one tick. No list to join and no
// children to mark, or it would not be deferred.
void Transform::Settle() const {
    Spin& s = *spin_;
    if (!s.deferred || s.applied >= *s.ticks) return;
    const std::int64_t due = *s.ticks - s.applied;
    localRotation_ = (localRotation_ * Quaternion::Power(s.turn, due)).Normalized();
    version_ += static_cast<std::uint64_t>(due);
    s.applied = *s.ticks;
    rotationStale_ = true;
}

void Transform::Unfold() {
    if (!spin_ || !spin_->deferred) return;
    Settle();
    spin_->deferred = false;
    if (spin_->unfolds) ++*spin_->unfolds;
}

void Transform::MarkStale() {
    if (positionStale_ && rotationStale_) return;
    positionStale_ = true;
    rotationStale_ = true;
    for (Transform* child : children_) child->MarkStale();
}

// Both refreshes use the same products, in the same order, as walking the parents on every read,
// so a cached pose is bit for bit the one worked out afresh. Both read the parent's rotation
// first, so no transform above a fresh value is wholly stale.
void Transform::RefreshPosition() const {
    if (parent_) {
        (void)parent_->rotation();
        worldPosition_ = parent_->TransformPoint(localPosition_);
    } else {
        worldPosition_ = localPosition_;
    }
    positionStale_ = false;
}

void Transform::RefreshRotation() const {
    worldRotation_ = parent_ ? parent_->rotation() * localRotation_ : localRotation_;
    rotationStale_ = false;
}

void Transform::SetLocalPosition(Vector3 p) {
    localPosition_ = p;
    Touch(true, false);
}

void Transform::SetLocalRotation(Quaternion q) {
    // Turns due before this write are overwritten by it.
    if (spin_ && spin_->deferred) spin_->applied = std::max(spin_->applied, *spin_->ticks);
    localRotation_ = q.Normalized();
    Touch(false, true);
}

void Transform::SetLocalScale(Vector3 s) {
    localScale_ = s;
    // The object's own world pose does not depend on its scale; its children's does.
    Touch(false, false);
}

void Transform::SetPosition(Vector3 p) {
    SetLocalPosition(parent_ ? parent_->InverseTransformPoint(p) : p);
}

void Transform::SetRotation(Quaternion q) {
    SetLocalRotation(parent_ ? Quaternion::Inverse(parent_->rotation()) * q : q);
}

void Transform::SetPositionAndRotation(Vector3 p, Quaternion q) {
    SetPosition(p);
    SetRotation(q);
}

void Transform::Rotate(Vector3 eulerDegrees) {
    SetLocalRotation(localRotation() * Quaternion::Euler(eulerDegrees));
}

Vector3 Transform::TransformPoint(Vector3 local) const {
    SettleSpin();
    Vector3 p = localRotation_ * Vector3::Scale(local, localScale_) + localPosition_;
    return parent_ ? parent_->TransformPoint(p) : p;
}

Vector3 Transform::InverseTransformPoint(Vector3 world) const {
    SettleSpin();
    Vector3 p = parent_ ? parent_->InverseTransformPoint(world) : world;
    Vector3 unrotated = Quaternion::Inverse(localRotation_) * (p - localPosition_);
    auto safeDiv = [](float a, float b) { return b != 0 ? a / b : 0.0f; };
    return {safeDiv(unrotated.x, localScale_.x), safeDiv(unrotated.y, localScale_.y),
            safeDiv(unrotated.z, localScale_.z)};
}

void Transform::SetAsLastSibling() {
    if (!parent_) return;
    auto& siblings = parent_->children_;
    const auto at = std::find(siblings.begin(), siblings.end(), this);
    std::rotate(at, at + 1, siblings.end());
}

void Transform::SetParent(Transform* parent, bool keepWorld) {
    if (parent == parent_ || parent == this) return;
    Vector3 worldPos = position();
    Quaternion worldRot = rotation();
    const std::uint64_t before = version();
    if (parent_) {
        std::erase(parent_->children_, this);
        if (followedInTree_) parent_->CountFollowed(-std::int64_t{followedInTree_});
    }
    parent_ = parent;
    if (parent_) {
        parent_->children_.push_back(this);
        parent_->Unfold();
        if (followedInTree_) parent_->CountFollowed(followedInTree_);
    }
    GameObject::ActivationChanged();
    // The version is a sum along the parents, and the new parents' may be smaller than the old
    // ones': start from where the old sum was, so that the write below still increases it.
    const std::uint64_t above = parent_ ? parent_->version() : 0;
    if (version_ + above < before) version_ = before - above;
    if (keepWorld) {
        SetPositionAndRotation(worldPos, worldRot);
    } else {
        Touch(true, true);
    }
}

std::uint64_t Transform::version() const {
    SettleSpin();
    return parent_ ? version_ + parent_->version() : version_;
}

}  // namespace Tarnivo
