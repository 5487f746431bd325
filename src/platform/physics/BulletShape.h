// Private to the physics layer: builds the Bullet shape of one collider at one world scale, with
// the collider's centre offset baked in. Depends on Bullet and the collider components; never
// seen by behaviours, and it keeps no state between builds.
#pragma once

#include <btBulletCollisionCommon.h>

#include <memory>

#include "platform/math/Vector3.h"

namespace Tarnivo {

class Collider;
class Transform;

// Everything one shape owns; `shape` is what a collision object uses. Declared so that `shape`
// goes before the parts it points to.
struct BulletShape {
    std::unique_ptr<btTriangleMesh> mesh;     // the triangles of a mesh shape
    std::unique_ptr<btCollisionShape> inner;  // the child of `shape` when it carries an offset
    std::unique_ptr<btCollisionShape> shape;

    // The shape of `c` at `scale` (the object's lossy scale); null `c` gives an empty shape.
    static BulletShape Build(const Collider* c, Vector3 scale);
};

// The product of the local scales from `t` up to its root (rotations ignored).
Vector3 LossyScale(const Transform& t);

}  // namespace Tarnivo
