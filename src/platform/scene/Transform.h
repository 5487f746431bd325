// Transform: position, rotation and scale of a scene object, relative to its parent, with world
// values derived on demand. Writes are counted so that physics can tell a moved object from one it
// moved itself. Left-handed, y up, z forward.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/math/Quaternion.h"
#include "platform/math/Vector3.h"

namespace Tarnivo {

class GameObject;

class Transform {
public:
    explicit Transform(GameObject& owner) : owner_(&owner) {}
    Transform(const Transform&) = delete;
    Transform& operator=(const Transform&) = delete;

    GameObject& gameObject() const { return *owner_; }

    // Relative to the parent (the world when there is none).
    Vector3 localPosition() const { return localPosition_; }
    Quaternion localRotation() const { return localRotation_; }
    Vector3 localScale() const { return localScale_; }
    void SetLocalPosition(Vector3 p);
    void SetLocalRotation(Quaternion q);
    void SetLocalScale(Vector3 s);

    // World space.
    Vector3 position() const;
    Quaternion rotation() const;
    void SetPosition(Vector3 p);
    void SetRotation(Quaternion q);
    void SetPositionAndRotation(Vector3 p, Quaternion q);
    // World rotation as Euler angles in degrees, each in [0, 360).
    Vector3 eulerAngles() const { return rotation().eulerAngles(); }
    Vector3 localEulerAngles() const { return localRotation_.eulerAngles(); }

    // Unit directions of the object's own axes in world space.
    Vector3 forward() const { return rotation() * Vector3::forward(); }
    Vector3 right() const { return rotation() * Vector3::right(); }
    Vector3 up() const { return rotation() * Vector3::up(); }

    // Turns about the object's own axes: rotation = rotation * Euler(x, y, z).
    void Rotate(Vector3 eulerDegrees);
    void Rotate(float x, float y, float z) { Rotate(Vector3{x, y, z}); }
    // The same with the turn given as a rotation: rotation = rotation * turn.
    void Rotate(Quaternion turn) { SetLocalRotation(localRotation_ * turn); }
    void Translate(Vector3 worldOffset) { SetPosition(position() + worldOffset); }

    Vector3 TransformPoint(Vector3 local) const;
    Vector3 InverseTransformPoint(Vector3 world) const;

    // Parent and children. Keeps the world pose when `keepWorld` is true.
    Transform* parent() const { return parent_; }
    void SetParent(Transform* parent, bool keepWorld = true);
    const std::vector<Transform*>& children() const { return children_; }

    // Increases on every write of this transform or of an ancestor's (physics uses it).
    std::uint64_t version() const;

private:
    void Touch() { ++version_; }
    GameObject* owner_;
    Transform* parent_ = nullptr;
    std::vector<Transform*> children_;
    Vector3 localPosition_{};
    Quaternion localRotation_{};
    Vector3 localScale_{1, 1, 1};
    std::uint64_t version_ = 0;
};

}  // namespace Tarnivo
