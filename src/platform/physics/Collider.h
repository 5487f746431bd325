// Colliders: the shapes of scene objects in the physics world (box, sphere, capsule, static
// triangle mesh), solid or trigger. A collider on an object without a Rigidbody is static. They
// are switchable components, so that activating, deactivating, enabling and destroying their
// object adds them to or takes them out of the world; the engine never steps them. The physics
// world owns every Bullet object; nothing here exposes Bullet. A collider in a scene without a
// PhysicsWorld does nothing.
#pragma once

#include <vector>

#include "platform/math/Vector3.h"
#include "platform/scene/Switchable.h"

namespace Tarnivo {

class PhysicsWorld;
class Rigidbody;

class Collider : public Switchable {
  public:
    // Leaves its world if it is still in one.
    ~Collider() override;

    // A trigger reports entries (OnTriggerEnter) and pushes nothing. Set it before the collider
    // joins its world or the next step after, else call ShapeChanged() after changing it.
    bool isTrigger = false;
    // Offset of the shape's centre in the object's own axes (scaled with the object).
    Vector3 center{};
    // Surface friction, 0 (ice) and up; two touching surfaces take the product of theirs. Read
    // when the collider joins the world.
    float friction = 0.5f;

    // The Rigidbody on this object, or null (a static collider).
    Rigidbody* attachedRigidbody() const;

    void OnEnable() override;
    void OnDisable() override;

    // Call after editing a shape field (size, radius, center, isTrigger, ...) of a collider that
    // is in a world: the world rebuilds its shape now.
    void ShapeChanged();

  protected:
    Collider() = default;
    Collider(const Collider& other)
        : Switchable(other),
          isTrigger(other.isTrigger),
          center(other.center),
          friction(other.friction) {}

  private:
    // The world keeps these.
    friend class PhysicsWorld;
    // The world this collider joined (it stays there if its object moves to another scene), or
    // null.
    PhysicsWorld* world_ = nullptr;
    int handle_ = -1;            // its slot there (-1: not in a world)
    unsigned shapeVersion_ = 0;  // counts ShapeChanged calls
};

// An axis-aligned box in the object's own axes, `size` across (scaled with the object).
class BoxCollider : public Cloneable<BoxCollider, Collider> {
  public:
    Vector3 size{1, 1, 1};
};

class SphereCollider : public Cloneable<SphereCollider, Collider> {
  public:
    float radius = 0.5f;
};

// A capsule along the object's own axis `direction` (0 x, 1 y, 2 z); `height` is the whole
// length, caps included (at least 2 x radius).
class CapsuleCollider : public Cloneable<CapsuleCollider, Collider> {
  public:
    float radius = 0.5f;
    float height = 2.0f;
    int direction = 1;
};

// A static triangle mesh in the object's own coordinates (roads, terrain). Never moves with a
// Rigidbody: on an object that has one it is ignored with a warning. Triangles with an index out
// of range or no area are skipped with a warning.
class MeshCollider : public Cloneable<MeshCollider, Collider> {
  public:
    std::vector<Vector3> vertices;
    std::vector<int> triangles;  // three vertex indices per triangle
};

}  // namespace Tarnivo
