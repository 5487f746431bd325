// Course decorations and spawners: PlayPar plays a particle effect when it starts, CoinPlacer
// copies a template at its own position every `period` frames (asleep in between) and keeps no
// more than `maxLive` of those copies waiting to be taken, RotateMe spins its object by Euler
// angles every frame (all of a scene's in one pass, SpinPass). Depend on the engine's scene and
// media components only.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/media/Media.h"
#include "platform/scene/Engine.h"

namespace Tarnivo {

class PlayPar : public Cloneable<PlayPar, Behaviour> {
  public:
    ParticleSystem* particle = nullptr;  // required
    void Start() override;
};

// The copies are children of the placer's object, so they go with it; every child of that object
// counts as a copy. A copy is taken once it is inactive or its Diamond is marked taken.
class CoinPlacer : public Cloneable<CoinPlacer, Behaviour> {
  public:
    std::int32_t period = 20;  // frames between two copies; 0 or less: never
    // Frames since the last copy, as of its last step: between copies it sleeps (frames in which
    // it was enabled are counted when it wakes); `period` is read at each copy.
    std::int32_t counter = 0;
    GameObject* coin = nullptr;  // the template (copies keep its name and rotation)
    // Untaken copies at most; a new copy first destroys the oldest untaken ones beyond it.
    // 0 or less: no copies.
    std::int32_t maxLive = 8;
    // The rider. While it is farther than `reuseBeyond` metres, a copy due when the bound is
    // reached is the oldest untaken one made the newest (turned as a new copy, last in the
    // children), not a new object for a destroyed one: what nobody rides by costs little.
    // Null: always a new copy.
    const Transform* rider = nullptr;
    float reuseBeyond = 50;

    void Start() override;
    void Update() override;

    // Copies not yet taken, oldest first (those being destroyed left out).
    std::vector<GameObject*> LiveCopies() const;

  private:
    void Spawn();
    // Whether `copy`, live, is all a fresh copy of the template would be, far from the rider:
    // then it is one, made the newest, instead of being destroyed for a new one (a spawner
    // nobody rides by would otherwise build and destroy a copy every period).
    bool Reusable(const GameObject& copy) const;
};

class SpinPass;

// Spins its object while it is enabled on an active object: it takes no steps of its own, its
// scene's SpinPass turns it. A copy spins as its original does.
class RotateMe : public Cloneable<RotateMe, Behaviour> {
  public:
    // Degrees per frame, about the object's own axes; read in the frame the object starts
    // turning (after each enabling), so a value set right after adding the component holds.
    Vector3 rotation{};

    RotateMe() = default;
    // A copy has its own place in the pass, once it is enabled.
    RotateMe(const RotateMe& other) : Cloneable(other), rotation(other.rotation) {}
    ~RotateMe() override;

    void OnEnable() override;
    void OnDisable() override;
    void OnDestroy() override;
    // Turns from the next frame on, reading `rotation` again, as a copy made now would.
    void Restart();

  private:
    friend class SpinPass;
    SpinPass* pass_ = nullptr;  // where it is registered, or null
    std::size_t entry_ = 0;     // its entry there, while registered
    bool spunBefore_ = false;   // it was registered once already
};

// The turns of every RotateMe of one scene, counted once a frame. An object that nothing follows
// (no children, no body whose pose turns with it: a pick-up with a sphere trigger, a decoration)
// is spun by that count: its transform works the turns in when its rotation is read
// (Transform::Spin), so a frame that draws nothing turns nothing, and the pass's walk leaves it
// out (however many there are, they cost a frame nothing); the pass turns the others itself. It is
// a behaviour of an object of its own, made by the first RotateMe enabled in the scene (after the
// scene's builder, so the pass runs after the behaviours the builder added): a turn lands where a
// RotateMe's own step used to, after the spawners that copy a spinning template. The frame a
// RotateMe is first enabled in (a spawner's copy) it waits, as a new behaviour waits for its first
// step; one enabled again turns in that frame. Objects being destroyed are not turned.
class SpinPass : public Cloneable<SpinPass, Behaviour> {
  public:
    SpinPass() = default;
    // A copy turns nothing and is no scene's pass.
    SpinPass(const SpinPass& other) : Cloneable(other) {}
    ~SpinPass() override;

    // The scene's pass, made now if it has none; null when it has none and none can be made.
    static SpinPass* Of(Scene& scene, bool make);

    std::size_t count() const { return spins_.size(); }

    void Update() override;
    void OnDestroy() override;

  private:
    friend class RotateMe;
    struct Entry {
        Transform* transform;
        RotateMe* owner;
        Transform::Spin spin;   // the transform points here when `attached`
        std::int64_t from;      // the first frame it turns in
        bool attached;          // false: a second RotateMe on the object, turned here
        bool fixed;             // `spin.turn` read from the owner's `rotation`
        std::int32_t due = -1;  // its place in `due_`, or -1
    };
    void Add(RotateMe& r);
    void Remove(RotateMe& r);
    void Restart(RotateMe& r);
    void Release();
    // Tells the transforms of entries from `first` on where their spin is now.
    void Rebind(std::size_t first);
    // `due_` afresh from every entry, in their order.
    void Redue();

    std::vector<Entry> spins_;
    // The entries a tick has work for, in their order: those not turning yet, those whose turn
    // is not read yet, and those the pass turns itself. An entry whose transform works its turns
    // in when read costs a tick nothing and is not here; -1 marks one that left.
    std::vector<std::int32_t> due_;
    std::int64_t ticks_ = 0;     // Updates run
    std::int64_t unfolded_ = 0;  // deferred spins turned into ticked ones (Transform::Spin)
    std::int64_t seenUnfolded_ = 0;
    std::size_t seconds_ = 0;  // entries that are a second RotateMe on their object
    bool registered_ = false;  // its scene's pass
};

}  // namespace Tarnivo
