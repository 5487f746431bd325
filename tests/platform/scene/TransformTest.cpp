/*
 * Checks the parts of a transform that save work: cached world poses, version numbers, follower
 * counts, the scene's list of moved transforms and spins whose turns are put off. Most tests start
 * from the same four-object family, change it and compare the result with poses worked out by hand
 * or by a plain walk up the parents. The moved list is filled by writes, including those of the
 * family's own setup, and emptied by taking it, so tests that need an empty list take it first.
 * Exact comparison is used where the shortcut must give the very same numbers, and a tolerance
 * where rounding may differ.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <ostream>

#include "support/EngineTestSupport.h"

namespace Tarnivo::Testing {
namespace {

// grand (1, 0, 0) > parent, 2 ahead > child, 1 ahead; and `other`, a root at (0, 5, 0) turned
// right by 90 degrees. Every world pose is read once first, so each case changes a warm cache.
struct Family {
    // The members are initialised in the order they are declared and each needs the ones before
    // it: the scene comes from the engine, and each child takes its parent's transform. Reordering
    // them would use references that are not yet bound. The engine owns the objects, so the
    // references are good only while the family lives and the object has not been destroyed.
    std::unique_ptr<Engine> engine = MakeEngine();
    Scene& scene = engine->LoadSceneNow("t", [](Scene&) {});
    Transform& grand = scene.CreateGameObject("grand").transform();
    Transform& parent = scene.CreateGameObject("parent", &grand).transform();
    Transform& child = scene.CreateGameObject("child", &parent).transform();
    Transform& other = scene.CreateGameObject("other").transform();

    Family() {
        grand.SetPosition({1, 0, 0});
        parent.SetLocalPosition({0, 0, 2});
        child.SetLocalPosition({0, 0, 1});
        other.SetPosition({0, 5, 0});
        other.SetRotation(Quaternion::Euler(0, 90, 0));
        // Reads position and rotation separately, so both are cached before a case makes its
        // change. With a cold cache the first read would work everything out anew and a missed
        // update would not show.
        for (Transform* t : {&grand, &parent, &child, &other}) {
            (void)t->position();
            (void)t->rotation();
        }
    }
};

struct CacheCase {
    const char* name;
    // Gets the family with warm caches and makes the change; the test does all the checking.
    std::function<void(Family&)> change;
    Vector3 position;  // the child's world position afterwards
    Vector3 euler;     // and its world rotation
};

// GoogleTest finds this function by argument lookup and uses it to print the case by name in its
// messages.
void PrintTo(const CacheCase& c, std::ostream* os) {
    *os << c.name;
}

class WorldPoseCache : public ::testing::TestWithParam<CacheCase> {};

TEST_P(WorldPoseCache, FollowsAChangeAboveAndEqualsThePoseWorkedOutAfresh) {
    Family f;
    // Grand gives x = 1, and the two local offsets ahead add up to z = 2 + 1 = 3. The cases start
    // from this pose.
    ASSERT_TRUE(ApproxEqual(f.child.position(), Vector3{1, 0, 3}));
    GetParam().change(f);
    const Vector3 at = f.child.position();
    EXPECT_TRUE(ApproxEqual(at, GetParam().position)) << at.x << ", " << at.y << ", " << at.z;
    EXPECT_TRUE(ApproxEqual(f.child.rotation(), Quaternion::Euler(GetParam().euler)));
    // Bit for bit what walking the parents gives.
    Transform* p = f.child.parent();
    // Compared without a tolerance: the cache must hold the same result as computing from the
    // parent, not just a close one. For a root the local position is the world position.
    EXPECT_EQ(f.child.position(),
              p ? p->TransformPoint(f.child.localPosition()) : f.child.localPosition());
    // Multiplies from the root down, the parent's rotation on the left. The type is spelled out
    // because the lambda calls itself through this variable, which auto would not allow.
    const std::function<Quaternion(const Transform&)> walked = [&](const Transform& t) {
        return t.parent() ? walked(*t.parent()) * t.localRotation() : t.localRotation();
    };
    EXPECT_EQ(f.child.rotation(), walked(f.child));
}

// The expected poses follow from the offsets 2 and 1. A grandparent turned by 90 degrees lays all
// 3 units along +x, from x = 1 to 4. Under `other`, which faces +x at height 5, the child alone
// lands at (1, 5, 0), and with its parent moved there at (3, 5, 0). As a root it keeps just its
// local (0, 0, 1). The case names become test names, so they must be unique and made of letters,
// digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Transform, WorldPoseCache,
    ::testing::Values(CacheCase{"GrandparentMoves",
                                [](Family& f) {
                                    f.grand.Translate({1, 0, 0});
                                },
                                {2, 0, 3},
                                {0, 0, 0}},
                      CacheCase{"GrandparentTurns",
                                [](Family& f) { f.grand.SetRotation(Quaternion::Euler(0, 90, 0)); },
                                {4, 0, 0},
                                {0, 90, 0}},
                      CacheCase{"ParentScales",
                                [](Family& f) {
                                    // The parent's scale stretches the child's offset but not the
                                    // parent's own: 2 + 1 * 3 = 5.
                                    f.parent.SetLocalScale({1, 1, 3});
                                },
                                {1, 0, 5},
                                {0, 0, 0}},
                      CacheCase{"GrandparentScales",
                                [](Family& f) {
                                    // Scales both offsets below it, (2 + 1) * 2 = 6, while its own
                                    // x of 1 stays.
                                    f.grand.SetLocalScale({2, 2, 2});
                                },
                                {1, 0, 6},
                                {0, 0, 0}},
                      CacheCase{"ReparentedKeepingItsLocalPose",
                                [](Family& f) { f.child.SetParent(&f.other, false); },
                                {1, 5, 0},
                                {0, 90, 0}},
                      CacheCase{"ReparentedKeepingItsWorldPoseThenTheNewParentMoves",
                                [](Family& f) {
                                    // Without the second argument the world pose is kept, so the
                                    // child stays at (1, 0, 3) facing ahead although its new
                                    // parent is turned. The move after it shows that the child now
                                    // follows that parent, up to y = 1.
                                    f.child.SetParent(&f.other);
                                    f.other.Translate({0, 1, 0});
                                },
                                {1, 1, 3},
                                {0, 0, 0}},
                      CacheCase{"ItsParentIsReparented",
                                [](Family& f) { f.parent.SetParent(&f.other, false); },
                                {3, 5, 0},
                                {0, 90, 0}},
                      CacheCase{"MadeARoot",
                                [](Family& f) { f.child.SetParent(nullptr, false); },
                                {0, 0, 1},
                                {0, 0, 0}},
                      CacheCase{"ChangedTwiceBeforeARead",
                                [](Family& f) {
                                    // Neither write is followed by a read, so a single refresh
                                    // must take in both: x = 1 + 1 and z = 4 + 1.
                                    f.grand.Translate({1, 0, 0});
                                    f.parent.SetLocalPosition({0, 0, 4});
                                },
                                {2, 0, 5},
                                {0, 0, 0}},
                      // Reads in between refresh part of a pose; the next change above must
                      // still reach it.
                      CacheCase{"ReadBetweenTwoMovesAbove",
                                [](Family& f) {
                                    f.grand.Translate({1, 0, 0});
                                    (void)f.child.position();
                                    // The read before this has made the child's position current
                                    // again, so this move must mark it out of date a second time:
                                    // x = 1 + 1 + 1 = 3.
                                    f.grand.Translate({1, 0, 0});
                                },
                                {3, 0, 3},
                                {0, 0, 0}},
                      CacheCase{"ItTurnsThenItsParentMoves",
                                [](Family& f) {
                                    // The child's own turn leaves its position alone. Only the
                                    // position is read before the parent moves, so its rotation is
                                    // still to be worked out and must come out as 90 degrees.
                                    f.child.Rotate(0, 90, 0);
                                    (void)f.child.position();
                                    f.parent.Translate({1, 0, 0});
                                },
                                {2, 0, 3},
                                {0, 90, 0}},
                      CacheCase{"ItsParentTurnsThenItsGrandparentMoves",
                                [](Family& f) {
                                    // With the parent at (1, 0, 2) turned right, the child sits 1
                                    // along +x at (2, 0, 2). The grandparent's move then adds 1 to
                                    // z.
                                    f.parent.Rotate(0, 90, 0);
                                    (void)f.child.position();
                                    f.grand.Translate({0, 0, 1});
                                },
                                {2, 0, 3},
                                {0, 90, 0}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Transform, VersionGrowsWhenReparentedUnderAParentWrittenLessOften) {
    Family f;
    // Brings grand to three writes, counting the one in the setup, against two for `other`. A
    // version taken from the ancestors' writes alone could therefore fall when the child changes
    // over, and a reader would take the new pose for an old one.
    f.grand.Translate({1, 0, 0});
    f.grand.Translate({1, 0, 0});
    const auto before = f.child.version();
    f.child.SetParent(&f.other, false);
    EXPECT_GT(f.child.version(), before);
    const auto kept = f.parent.version();
    // Here there is no new parent to add anything, yet the version must still grow.
    f.parent.SetParent(nullptr);
    EXPECT_GT(f.parent.version(), kept);
}

// Followed transforms are counted up the parents (physics walks only subtrees that hold a
// body): the counts follow a second follower, a move to another parent and a destroyed object.
TEST(Transform, FollowedCountsFollowTheTreeAsItChanges) {
    Family f;
    // Each number counts the followed transforms in a subtree, its root included, in the order
    // grand, parent, child, other.
    auto counts = [&] {
        return std::vector<std::uint32_t>{f.grand.followedInTree(), f.parent.followedInTree(),
                                          f.child.followedInTree(), f.other.followedInTree()};
    };
    using Counts = std::vector<std::uint32_t>;
    EXPECT_EQ(counts(), (Counts{0, 0, 0, 0}));
    f.child.AddFollower();
    f.child.AddFollower();  // a second system: still one transform
    f.grand.AddFollower();
    // Grand counts itself and the child. The parent counts 1 for the child, though nobody follows
    // the parent itself.
    EXPECT_EQ(counts(), (Counts{2, 1, 1, 0}));
    // One of the child's two followers leaves. It is still followed, so no count changes.
    f.child.RemoveFollower();
    EXPECT_TRUE(f.child.followed());
    // The parent takes its subtree's count of 1 along: grand falls from 2 to 1 and `other` rises
    // from 0 to 1.
    f.parent.SetParent(&f.other);
    EXPECT_EQ(counts(), (Counts{1, 1, 1, 1}));
    f.parent.SetParent(&f.grand, false);
    EXPECT_EQ(counts(), (Counts{2, 1, 1, 0}));
    f.child.RemoveFollower();
    f.child.RemoveFollower();  // one too many: no underflow
    EXPECT_FALSE(f.child.followed());
    EXPECT_EQ(counts(), (Counts{1, 0, 0, 0}));
    // Lifts grand back to 2, so destroying the parent with the child below it has something to
    // take off. The final 1 is grand's own follower.
    f.child.AddFollower();
    f.scene.Destroy(f.parent.gameObject());
    // Carries out the destruction without a whole engine step. After this the parent and child
    // references must not be used.
    f.scene.FlushDestroyed();
    EXPECT_EQ(f.grand.followedInTree(), 1u);
}

bool Listed(const Scene& s, const Transform& t) {
    // Asks for exactly one entry, so a transform listed twice fails just like one that is missing.
    const auto& moved = s.movedTransforms();
    return std::count(moved.begin(), moved.end(), &t) == 1;
}

TEST(MovedList, HoldsEachWrittenTransformOnceUntilTakenAndNotItsChildren) {
    Family f;
    std::vector<Transform*> taken;
    f.scene.TakeMovedTransforms(taken);
    // The setup wrote all four transforms, so all four are listed before the test has changed
    // anything.
    EXPECT_EQ(taken.size(), 4u);
    EXPECT_TRUE(f.scene.movedTransforms().empty());

    // Three kinds of write to one transform must share a single entry.
    f.grand.Translate({1, 0, 0});
    f.grand.Rotate(0, 10, 0);
    f.grand.SetLocalScale({2, 2, 2});
    EXPECT_EQ(f.scene.movedTransforms().size(), 1u);
    EXPECT_TRUE(Listed(f.scene, f.grand));  // its children moved too, but only it is listed
    f.scene.TakeMovedTransforms(taken);
    // The vector still held four pointers from the first call, so this also shows that taking
    // replaces its contents and does not append.
    EXPECT_EQ(taken, std::vector<Transform*>{&f.grand});

    // Listed again after being taken; reparenting is a change.
    f.grand.Translate({1, 0, 0});
    // Keeps the world pose, yet the child is listed, because its parent has changed.
    f.child.SetParent(&f.other);
    EXPECT_TRUE(Listed(f.scene, f.grand));
    EXPECT_TRUE(Listed(f.scene, f.child));
    EXPECT_EQ(f.scene.movedTransforms().size(), 2u);
}

TEST(MovedList, ListsATurnOnlyWhereItMovesSomethingAnotherPartFollows) {
    Family f;
    std::vector<Transform*> taken;
    f.scene.TakeMovedTransforms(taken);
    const auto version = f.other.version();
    f.other.Rotate(0, 10, 0);  // no children, and nobody follows its rotation
    EXPECT_TRUE(f.scene.movedTransforms().empty());
    // The version still grows for a turn that is not listed, so readers that compare versions see
    // it. The turn itself is applied: 90 + 10 = 100 degrees.
    EXPECT_GT(f.other.version(), version);
    EXPECT_NEAR(f.other.eulerAngles().y, 100.0f, 1e-3f);
    f.child.Rotate(0, 10, 0);
    EXPECT_TRUE(f.scene.movedTransforms().empty());

    f.grand.Rotate(0, 10, 0);  // its children move with it
    // From here on something depends on this transform's rotation, so the same kind of turn that
    // was left out above is now listed.
    f.other.SetTurnsFollowed(true);
    f.other.Rotate(0, 10, 0);
    // A change of scale is listed even without children or a follower; only turns are held back.
    // The list keeps the order in which the writes were made.
    f.child.SetLocalScale({2, 2, 2});
    EXPECT_EQ(f.scene.movedTransforms(), (std::vector<Transform*>{&f.grand, &f.other, &f.child}));
    f.scene.TakeMovedTransforms(taken);
    f.parent.Translate({0, 1, 0});
    EXPECT_EQ(f.scene.movedTransforms(), std::vector<Transform*>{&f.parent});
}

bool SameBits(Quaternion a, Quaternion b) {
    // Compares each component exactly, with no tolerance. As with any floating-point ==, 0 and -0
    // count as equal and a NaN equals nothing.
    return a.x == b.x && a.y == b.y && a.z == b.z && a.w == b.w;
}

// A spin whose turns wait for a read: read every tick it holds exactly what turning it every tick
// holds; read after a wait, the same rotation; a child or a follower ends the waiting, and a
// write replaces the turns due before it.
TEST(Spin, ReadsAsTurningAtEveryTickAndTurnsAtOnceOnceSomethingDependsOnIt) {
    Family f;
    Transform& spun = f.scene.CreateGameObject("spun").transform();
    Transform& turned = f.scene.CreateGameObject("turned").transform();
    const Quaternion start = Quaternion::Euler(10, 20, 30);
    spun.SetLocalRotation(start);
    turned.SetLocalRotation(start);
    // The spin reads this clock through a pointer, so raising it is all the test does to make a
    // turn due; nothing is called on the transform.
    std::int64_t ticks = 0;
    Transform::Spin spin;
    spin.turn = Quaternion::Euler(0.7f, 3, 0.3f);
    spin.ticks = &ticks;
    // The transform holds on to the caller's Spin and writes to it: deferred is set here and is
    // cleared later by calls that are not given the Spin at all.
    ASSERT_TRUE(spun.StartSpinning(spin));
    EXPECT_TRUE(spin.deferred);
    Transform::Spin second = spin;
    EXPECT_FALSE(spun.StartSpinning(second)) << "one spin at a time";

    std::vector<Transform*> taken;
    // Empties the list, so that finding spun in it later could only come from the spin.
    f.scene.TakeMovedTransforms(taken);
    const auto version = spun.version();
    // Read at every tick, the transform has one turn due each time and does the same arithmetic as
    // its twin, so the results must be equal exactly.
    for (int t = 1; t <= 100; ++t) {
        ++ticks;
        turned.Rotate(spin.turn);
        ASSERT_TRUE(SameBits(spun.rotation(), turned.rotation())) << "tick " << t;
    }
    for (int t = 101; t <= 500; ++t) {
        ++ticks;
        turned.Rotate(spin.turn);
        // Leaves up to 7 ticks between reads, as from 112 to 119. Several turns then go in
        // together and may round differently, hence the tolerance.
        if (t % 7 == 0 || t % 11 == 0) {
            ASSERT_TRUE(ApproxEqual(spun.rotation(), turned.rotation(), 1e-5f)) << "tick " << t;
        }
    }
    EXPECT_TRUE(ApproxEqual(spun.localRotation(), turned.localRotation(), 1e-5f));
    // One per tick, read or not: 100 ticks in the first loop and 400 in the second.
    EXPECT_EQ(spun.version(), version + 500);
    EXPECT_FALSE(Listed(f.scene, spun));

    // A write replaces the turns due before it; the next tick turns from it.
    ticks += 3;
    spun.SetLocalRotation(start);
    ++ticks;
    // Just one turn from the written value. It is multiplied on the right, about the object's own
    // axes, and normalised as the transform does it, since the comparison is exact.
    EXPECT_TRUE(SameBits(spun.localRotation(), (start * spin.turn).Normalized()));

    // A child: the turns due are in, the owner turns it from now on.
    ++ticks;
    // One turn is due when the child is attached. It has to go in first, which makes two turns
    // since the write, and from then on the clock no longer turns the transform.
    Transform& child = f.scene.CreateGameObject("child", &spun).transform();
    EXPECT_FALSE(spin.deferred);
    EXPECT_TRUE(SameBits(spun.localRotation(),
                         ((start * spin.turn).Normalized() * spin.turn).Normalized()));
    ++ticks;  // the owner's turn now, not the transform's
    const Quaternion before = spun.localRotation();
    EXPECT_TRUE(SameBits(spun.localRotation(), before));
    child.SetLocalPosition({0, 0, 1});
    (void)child.position();
    // An ordinary turn still works while the spin is attached but no longer deferred, and the
    // child must swing round with it.
    spun.Rotate(Quaternion::Euler(0, 90, 0));
    EXPECT_TRUE(
        ApproxEqual(child.position(), spun.position() + spun.rotation() * Vector3{0, 0, 1}));
    spun.StopSpinning();

    // A follower ends the waiting the same way.
    Transform::Spin third;
    third.turn = spin.turn;
    third.ticks = &ticks;
    // The clock has already run on for the first spin. Starting from the current tick keeps those
    // past ticks from counting as turns due.
    third.applied = ticks;
    ASSERT_TRUE(turned.StartSpinning(third));
    const Quaternion at = turned.localRotation();
    // Two turns are left waiting without a read, so the next call has something to bring in.
    ticks += 2;
    const Quaternion due = ((at * spin.turn).Normalized() * spin.turn).Normalized();
    // Whoever follows turns relies on being told of each one, which a turn waiting for a read
    // cannot do. So the two due go in now and deferred is cleared.
    turned.SetTurnsFollowed(true);
    EXPECT_FALSE(third.deferred);
    EXPECT_TRUE(ApproxEqual(turned.localRotation(), due, 1e-5f));
    ++ticks;  // the owner's turn now
    EXPECT_TRUE(ApproxEqual(turned.localRotation(), due, 1e-5f));
}

TEST(MovedList, ADestroyedObjectLeavesItAndAnObjectKeptAcrossLoadsJoinsTheNewScenesList) {
    Family f;
    std::vector<Transform*> taken;
    f.scene.TakeMovedTransforms(taken);
    f.child.Translate({0, 1, 0});
    f.other.Translate({0, 1, 0});
    f.scene.Destroy(f.child.gameObject());
    // The step removes the destroyed child. Its entry must go as well, or the list would hold a
    // pointer to a transform that no longer exists; the entry for `other` stays.
    f.engine->Step();
    EXPECT_EQ(f.scene.movedTransforms(), std::vector<Transform*>{&f.other});

    // Moves the object to the persistent scene at once, without waiting for a load, and the old
    // scene's list must let go of it.
    f.other.gameObject().DontDestroyOnLoad();
    EXPECT_TRUE(f.scene.movedTransforms().empty());
    Scene& persistent = f.engine->persistentScene();
    // A write after the move has to reach the list of the scene that now holds the object, and not
    // the one it came from.
    f.other.Translate({0, 1, 0});
    EXPECT_TRUE(Listed(persistent, f.other));
    EXPECT_TRUE(f.scene.movedTransforms().empty());
}

}  // namespace
}  // namespace Tarnivo::Testing
