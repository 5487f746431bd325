/*
 * Turns a collider into a Bullet shape at one world scale. Build picks the helper by the
 * collider's type: a mesh gets scale and centre baked into its vertices, while a box, sphere or
 * capsule is wrapped in a compound only when its centre is offset. The helpers expect scales
 * without a sign, as LossyScale gives them. Whatever yields no usable shape becomes an empty one,
 * so the result always has a shape.
 */
#include "platform/physics/BulletShape.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "platform/log/Log.h"
#include "platform/physics/Collider.h"
#include "platform/scene/GameObject.h"
#include "platform/scene/Transform.h"

namespace Tarnivo {

namespace {

// Bullet misbehaves on zero-sized convex shapes; nothing in a course is this small.
constexpr float kMinExtent = 1e-3f;
// Bullet's usual collision margin, used here as the upper limit for boxes.
constexpr float kDefaultMargin = 0.04f;

btVector3 Bt(Vector3 v) {
    return {v.x, v.y, v.z};
}

Vector3 Abs(Vector3 v) {
    return {std::fabs(v.x), std::fabs(v.y), std::fabs(v.z)};
}

float Component(Vector3 v, int axis) {
    return axis == 0 ? v.x : axis == 1 ? v.y : v.z;
}

std::unique_ptr<btCollisionShape> Box(const BoxCollider& b, Vector3 scale) {
    // Bullet takes half extents, hence the 0.5; a negative size counts as its absolute value.
    Vector3 half = Vector3::Scale(Abs(b.size), scale) * 0.5f;
    half = {std::max(half.x, kMinExtent), std::max(half.y, kMinExtent),
            std::max(half.z, kMinExtent)};
    auto shape = std::make_unique<btBoxShape>(Bt(half));
    // The margin lies inside the box: it must stay thinner than the box.
    const float smallest = std::min({half.x, half.y, half.z});
    // A box 0.02 thick has a smallest half extent of 0.01, so its margin is 0.005 instead of 0.04.
    shape->setMargin(std::min(kDefaultMargin, smallest * 0.5f));
    return shape;
}

std::unique_ptr<btCollisionShape> Sphere(const SphereCollider& s, Vector3 scale) {
    // A sphere can't be stretched, so the largest axis decides: radius 0.5 at scale (1, 2, 1)
    // gives 1.
    const float r = std::fabs(s.radius) * std::max({scale.x, scale.y, scale.z});
    return std::make_unique<btSphereShape>(std::max(r, kMinExtent));
}

std::unique_ptr<btCollisionShape> Capsule(const CapsuleCollider& c, Vector3 scale) {
    int axis = c.direction;
    if (axis < 0 || axis > 2) {
        Log::Warning("physics: capsule direction " + std::to_string(axis) + " on \"" +
                     c.gameObject().name + "\" is not 0, 1 or 2; using 1 (y)");
        axis = 1;
    }
    // The modulo picks the two axes across the capsule; for axis 2 these are 0 and 1. The larger
    // one scales the radius, as the cross-section must stay round.
    const float cross =
        std::max(Component(scale, (axis + 1) % 3), Component(scale, (axis + 2) % 3));
    const float r = std::max(std::fabs(c.radius) * cross, kMinExtent);
    const float length = std::fabs(c.height) * Component(scale, axis);
    // Bullet wants the length without the caps: radius 0.5 and height 2 leave a cylinder of 1. A
    // height below twice the radius gives 0, which is a sphere.
    const float cylinder = std::max(length - 2 * r, 0.0f);
    if (axis == 0) return std::make_unique<btCapsuleShapeX>(r, cylinder);
    if (axis == 2) return std::make_unique<btCapsuleShapeZ>(r, cylinder);
    return std::make_unique<btCapsuleShape>(r, cylinder);
}

// Builds the triangles of a mesh, scaled and offset; null when none is usable.
std::unique_ptr<btTriangleMesh> Triangles(const MeshCollider& m, Vector3 scale) {
    const auto& v = m.vertices;
    const auto& t = m.triangles;
    auto mesh = std::make_unique<btTriangleMesh>(true, false);
    std::size_t skipped = 0;
    const Vector3 offset = Vector3::Scale(m.center, scale);
    // Stops before an incomplete last triple: seven indices give two triangles, and the one left
    // over is counted as a single skip after the loop.
    for (std::size_t i = 0; i + 2 < t.size(); i += 3) {
        const int a = t[i], b = t[i + 1], c = t[i + 2];
        const auto valid = [&](int k) { return k >= 0 && static_cast<std::size_t>(k) < v.size(); };
        if (!valid(a) || !valid(b) || !valid(c)) {
            ++skipped;
            continue;
        }
        const Vector3 p0 = Vector3::Scale(v[a], scale) + offset;
        const Vector3 p1 = Vector3::Scale(v[b], scale) + offset;
        const Vector3 p2 = Vector3::Scale(v[c], scale) + offset;
        // A triangle without area has no normal: contacts with it would carry NaNs.
        if (Vector3::Cross(p1 - p0, p2 - p0).SqrMagnitude() <= 1e-12f) {
            ++skipped;
            continue;
        }
        mesh->addTriangle(Bt(p0), Bt(p1), Bt(p2), false);
    }
    if (t.size() % 3 != 0) ++skipped;
    if (skipped > 0) {
        Log::Warning("physics: mesh on \"" + m.gameObject().name + "\" has " +
                     std::to_string(skipped) + " unusable triangle(s); skipped");
    }
    if (mesh->getNumTriangles() == 0) return nullptr;
    return mesh;
}

}  // namespace

// Signs are dropped at each level, so a scale of 2 under a parent of -3 gives 6.
Vector3 LossyScale(const Transform& t) {
    Vector3 s = Abs(t.localScale());
    for (const Transform* p = t.parent(); p; p = p->parent())
        s = Vector3::Scale(s, Abs(p->localScale()));
    return s;
}

BulletShape BulletShape::Build(const Collider* c, Vector3 scale) {
    BulletShape out;
    if (auto* mesh = dynamic_cast<const MeshCollider*>(c)) {
        out.mesh = Triangles(*mesh, scale);
        if (out.mesh) {
            // The shape only points to the triangles, so they stay owned by the result next to it.
            out.shape = std::make_unique<btBvhTriangleMeshShape>(out.mesh.get(), true);
        } else {
            out.shape = std::make_unique<btEmptyShape>();
        }
        return out;
    }
    std::unique_ptr<btCollisionShape> convex;
    if (auto* box = dynamic_cast<const BoxCollider*>(c)) {
        convex = Box(*box, scale);
    } else if (auto* sphere = dynamic_cast<const SphereCollider*>(c)) {
        convex = Sphere(*sphere, scale);
    } else if (auto* capsule = dynamic_cast<const CapsuleCollider*>(c)) {
        convex = Capsule(*capsule, scale);
    }
    // Reached for a null collider too, since a dynamic_cast of null gives null.
    if (!convex) {
        out.shape = std::make_unique<btEmptyShape>();
        return out;
    }
    const Vector3 offset = Vector3::Scale(c->center, scale);
    if (offset == Vector3::zero()) {
        out.shape = std::move(convex);
        return out;
    }
    // One child needs no bounding tree, so it is turned off.
    auto compound = std::make_unique<btCompoundShape>(false, 1);
    btTransform local;
    local.setIdentity();
    local.setOrigin(Bt(offset));
    compound->addChildShape(local, convex.get());
    // The compound holds a plain pointer to its child; ownership stays here.
    out.inner = std::move(convex);
    out.shape = std::move(compound);
    return out;
}

}  // namespace Tarnivo
