// Transform: position, rotation and scale of a scene object, relative to its parent. The world
// pose is cached and worked out again only after this transform or an ancestor changed. A write
// puts the transform on its scene's moved list (once until the list is taken), so that physics
// visits only what moved; writes are also counted, so physics can tell a move of its own from a
// behaviour's. A transform without children whose own rotation no scene system follows turns
// without being listed (a spinning pick-up costs physics nothing). Left-handed, y up, z forward.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/math/Quaternion.h"
#include "platform/math/Vector3.h"

namespace Tarnivo {

class GameObject;
class Scene;

class Transform {
  public:
    explicit Transform(GameObject& owner) : owner_(&owner) {}
    // Leaves the moved list it is on.
    ~Transform();
    Transform(const Transform&) = delete;
    Transform& operator=(const Transform&) = delete;

    GameObject& gameObject() const { return *owner_; }

    // Relative to the parent (the world when there is none).
    Vector3 localPosition() const { return localPosition_; }
    Quaternion localRotation() const {
        SettleSpin();
        return localRotation_;
    }
    Vector3 localScale() const { return localScale_; }
    void SetLocalPosition(Vector3 p);
    void SetLocalRotation(Quaternion q);
    void SetLocalScale(Vector3 s);

    // World space.
    Vector3 position() const {
        if (positionStale_) RefreshPosition();
        return worldPosition_;
    }
    Quaternion rotation() const {
        SettleSpin();
        if (rotationStale_) RefreshRotation();
        return worldRotation_;
    }
    void SetPosition(Vector3 p);
    void SetRotation(Quaternion q);
    void SetPositionAndRotation(Vector3 p, Quaternion q);
    // World rotation as Euler angles in degrees, each in [0, 360).
    Vector3 eulerAngles() const { return rotation().eulerAngles(); }
    Vector3 localEulerAngles() const { return localRotation().eulerAngles(); }

    // Unit directions of the object's own axes in world space.
    Vector3 forward() const { return rotation() * Vector3::forward(); }
    Vector3 right() const { return rotation() * Vector3::right(); }
    Vector3 up() const { return rotation() * Vector3::up(); }

    // Turns about the object's own axes: rotation = rotation * Euler(x, y, z).
    void Rotate(Vector3 eulerDegrees);
    void Rotate(float x, float y, float z) { Rotate(Vector3{x, y, z}); }
    // The same with the turn given as a rotation: rotation = rotation * turn.
    void Rotate(Quaternion turn) { SetLocalRotation(localRotation() * turn); }
    void Translate(Vector3 worldOffset) { SetPosition(position() + worldOffset); }

    Vector3 TransformPoint(Vector3 local) const;
    Vector3 InverseTransformPoint(Vector3 world) const;

    // Parent and children. Keeps the world pose when `keepWorld` is true.
    Transform* parent() const { return parent_; }
    void SetParent(Transform* parent, bool keepWorld = true);
    // Puts this transform last among its parent's children, as if it had just joined them.
    void SetAsLastSibling();
    const std::vector<Transform*>& children() const { return children_; }

    // Increases on every write of this transform or of an ancestor's, a new parent included
    // (physics uses it).
    std::uint64_t version() const;
    // Every write since the transform last went on its scene's moved list set its own local
    // rotation and nothing else: its world position and its scale are what they were (physics
    // leaves a sphere turned about its centre alone without working its pose out).
    bool onlyTurned() const { return onlyTurned_; }
    // Whether the scene's system needs to hear of a change of this transform's own rotation
    // (physics: a body whose pose in Bullet turns with it). Off, a rotation written to a
    // transform without children puts it on no list; its version still rises.
    bool turnsFollowed() const { return turnsFollowed_; }
    void SetTurnsFollowed(bool followed);
    // Whether a scene system keeps something of its own in step with this transform (physics: a
    // body shaped from it), each system that does adding itself once and removing itself when it
    // stops. Counted up the parents, so that a walk over what moved skips a subtree holding none
    // (the many drawn parts of a figure riding on a body).
    bool followed() const { return followers_ > 0; }
    void AddFollower();
    void RemoveFollower();
    // How many transforms at or below this one are followed.
    std::uint32_t followedInTree() const { return followedInTree_; }

    // A steady turn about the object's own axes, `turn` once per tick of a count its owner
    // keeps (a pass that spins many objects): rotation = rotation * turn at every tick. While the
    // transform has no children and no scene system follows its rotation (`deferred`), the turns
    // due are worked in only when its rotation is next read or written: one due is the very
    // product turning it would make, several are turned at once (a frame nothing reads costs
    // nothing); once it gains a child or a follower, `deferred` goes false for good and the
    // owner turns it at each tick itself (Rotate), keeping `applied` up to date.
    struct Spin {
        Quaternion turn;
        const std::int64_t* ticks = nullptr;  // the owner's count
        std::int64_t applied = 0;             // ticks worked in, or to be skipped, so far
        bool deferred = true;
        // Counted up when `deferred` goes false, so the owner knows to tick it from then on.
        std::int64_t* unfolds = nullptr;
    };
    // The owner keeps `spin` alive, and tells the transform when it moves it (MoveSpin), until
    // StopSpinning, which first works in the turns due.
    // A transform spins by one Spin at a time: false (and nothing done) when it already does.
    bool StartSpinning(Spin& spin);
    void MoveSpin(Spin& spin) { spin_ = &spin; }
    void StopSpinning();

  private:
    friend class Scene;
    // A write of the local pose or of the parent: counts it, marks what it changed of this
    // transform's world pose stale and all of its descendants', and puts this one on its scene's
    // moved list.
    void Touch(bool position, bool rotation);
    void MarkStale();
    void SettleSpin() const {
        if (spin_) Settle();
    }
    void Settle() const;
    // A child or a follower came: from now on the owner turns it at every tick.
    void Unfold();
    void RefreshPosition() const;
    void RefreshRotation() const;
    // Adds to the followed count of this transform and of every ancestor.
    void CountFollowed(std::int64_t change);

    GameObject* owner_;
    Transform* parent_ = nullptr;
    std::vector<Transform*> children_;
    Vector3 localPosition_{};
    // Both change on a read when deferred turns are worked in (Settle).
    mutable Quaternion localRotation_{};
    Vector3 localScale_{1, 1, 1};
    mutable std::uint64_t version_ = 0;
    // World pose as of the last read. A transform whose position and rotation are both stale
    // has only such descendants, so marking stops at one that already is: a refresh refreshes
    // the rotations above it first.
    mutable Vector3 worldPosition_{};
    mutable Quaternion worldRotation_{};
    mutable bool positionStale_ = true;
    mutable bool rotationStale_ = true;
    // The scene whose moved list holds this transform, and where in it; null when on none.
    Scene* movedIn_ = nullptr;
    std::size_t movedAt_ = 0;
    bool onlyTurned_ = false;
    bool turnsFollowed_ = false;
    std::uint32_t followers_ = 0;
    std::uint32_t followedInTree_ = 0;
    Spin* spin_ = nullptr;
};

}  // namespace Tarnivo
