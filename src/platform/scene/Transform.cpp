#include "platform/scene/Transform.h"

#include <algorithm>

#include "platform/scene/Component.h"
#include "platform/scene/GameObject.h"

namespace Tarnivo {

Transform& Component::transform() const { return owner_->transform(); }

void Transform::SetLocalPosition(Vector3 p) {
    localPosition_ = p;
    Touch();
}

void Transform::SetLocalRotation(Quaternion q) {
    localRotation_ = q.Normalized();
    Touch();
}

void Transform::SetLocalScale(Vector3 s) {
    localScale_ = s;
    Touch();
}

Vector3 Transform::position() const {
    return parent_ ? parent_->TransformPoint(localPosition_) : localPosition_;
}

Quaternion Transform::rotation() const {
    return parent_ ? parent_->rotation() * localRotation_ : localRotation_;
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
    SetLocalRotation(localRotation_ * Quaternion::Euler(eulerDegrees));
}

Vector3 Transform::TransformPoint(Vector3 local) const {
    Vector3 p = localRotation_ * Vector3::Scale(local, localScale_) + localPosition_;
    return parent_ ? parent_->TransformPoint(p) : p;
}

Vector3 Transform::InverseTransformPoint(Vector3 world) const {
    Vector3 p = parent_ ? parent_->InverseTransformPoint(world) : world;
    Vector3 unrotated = Quaternion::Inverse(localRotation_) * (p - localPosition_);
    auto safeDiv = [](float a, float b) { return b != 0 ? a / b : 0.0f; };
    return {safeDiv(unrotated.x, localScale_.x), safeDiv(unrotated.y, localScale_.y),
            safeDiv(unrotated.z, localScale_.z)};
}

void Transform::SetParent(Transform* parent, bool keepWorld) {
    if (parent == parent_ || parent == this) return;
    Vector3 worldPos = position();
    Quaternion worldRot = rotation();
    if (parent_) std::erase(parent_->children_, this);
    parent_ = parent;
    if (parent_) parent_->children_.push_back(this);
    if (keepWorld) {
        SetPositionAndRotation(worldPos, worldRot);
    } else {
        Touch();
    }
}

std::uint64_t Transform::version() const {
    return parent_ ? version_ + parent_->version() : version_;
}

}  // namespace Tarnivo
