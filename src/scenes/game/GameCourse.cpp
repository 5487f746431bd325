/*
 * Turns a parsed course into objects of the scene and returns pointers to those that other code
 * connects. The order matters: sections come first, because road pieces and items find their
 * parent among them by name, then the road with its distance posts, the menu podium, the finish
 * effects and last the items. Whatever has a mesh goes through AddShape, and AddZone adds a
 * collider to such a shape and hides it. The item list is walked twice, so that an item may refer
 * to the end marker or the arch wherever these stand in the file. The pointers returned are plain
 * ones into the scene and hold only as long as its objects do.
 */
#include "scenes/game/GameCourse.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <unordered_map>

#include "game/Biom.h"
#include "game/CourseEffects.h"
#include "game/Diamond.h"
#include "game/EnterBiom.h"
#include "game/FallCollider.h"
#include "game/GameOver.h"
#include "game/GetPlayerPosition.h"
#include "game/OpenEndPosition.h"
#include "game/ShowReplay.h"
#include "game/ViberZones.h"
#include "platform/media/Media.h"
#include "platform/media/Renderer.h"
#include "platform/physics/Collider.h"

namespace Tarnivo {

namespace {

GameObject& AddShape(Scene& s, const std::string& name, Transform* parent, const CourseBox& box,
                     MeshShape shape, Color color) {
    // A null parent puts the object at the top of the scene. The size below is set as local scale,
    // so it comes out in metres only under an unscaled parent; the section and group objects made
    // here are left unscaled.
    GameObject& go = s.CreateGameObject(name, parent);
    go.transform().SetPositionAndRotation(box.position, Quaternion::Euler(box.rotation));
    go.transform().SetLocalScale(box.size);
    auto& r = go.AddComponent<MeshRenderer>();
    r.shape = shape;
    r.material.color = color;
    return go;
}

// The mesh is kept but switched off, so a kind that should be seen turns it back on instead of
// adding one. With `trigger` false the collider is solid.
GameObject& AddZone(Scene& s, const std::string& name, Transform* parent, const CourseBox& box,
                    Color color, bool trigger = true) {
    GameObject& go = AddShape(s, name, parent, box, MeshShape::Box, color);
    go.GetComponent<MeshRenderer>()->visible = false;
    go.AddComponent<BoxCollider>().isTrigger = trigger;
    return go;
}

// Every 100 m along the road: a post on either side with a white board and a red band, so the
// distance ridden shows in the scenery. The road's pieces follow each other in the file's order;
// nothing here collides. Counted in whole posts, in double precision: a float that counted metres
// would stop advancing on a long enough road. The course file bounds the road's length, and with
// it the number of posts.
void AddDistanceMarkers(Scene& s, const std::vector<CourseRoadPiece>& road) {
    constexpr double kEvery = 100.0;
    // Summed over the pieces' z sizes, so gaps or overlaps between pieces in the world do not
    // count. With pieces of 60 m and 80 m, the first covers 0 to 60 and gets no post; the second
    // starts at 60 and gets the one for 100 m.
    double before = 0;  // road length before this piece
    for (const auto& piece : road) {
        const double length = piece.box.size.z;
        const Quaternion rotation = Quaternion::Euler(piece.box.rotation);
        // The posts k * kEvery with before <= k * kEvery < before + length, the start excluded.
        const auto first = std::max<std::int64_t>(1, std::llround(std::ceil(before / kEvery)));
        // The upper bound is exclusive and the lower one inclusive, so a post that falls exactly
        // on a joint belongs to the later piece and is not made twice. One at the very end of the
        // last piece is not made.
        for (std::int64_t k = first; static_cast<double>(k) * kEvery < before + length; ++k) {
            // Measured from the piece's centre, since that is where its position lies: -length / 2
            // is its near end. For the 80 m piece starting at 60, the 100 m post is at 100 - 60 -
            // 40 = 0, the middle.
            const auto along =
                static_cast<float>(static_cast<double>(k) * kEvery - before - length / 2);
            for (float side : {-1.0f, 1.0f}) {
                // The foot of the post: 0.8 m outside the road's edge and level with its upper
                // face. The offset is turned with the piece, so the posts follow bends and slopes.
                const Vector3 base =
                    piece.box.position + rotation * Vector3{side * (piece.box.size.x / 2 + 0.8f),
                                                            piece.box.size.y / 2, along};
                AddShape(s, "distance post", nullptr,
                         {base + Vector3{0, 0.8f, 0}, {}, {0.2f, 0.8f, 0.2f}}, MeshShape::Cylinder,
                         Color{0.92f, 0.92f, 0.92f});
                // Only the piece's turn about the vertical axis is taken over, so the board faces
                // along the road yet stays upright on a slope. The heights are added after the
                // rotation, in world space, for the same reason.
                AddShape(
                    s, "distance board", nullptr,
                    {base + Vector3{0, 1.9f, 0}, {0, piece.box.rotation.y, 0}, {0.9f, 0.6f, 0.12f}},
                    MeshShape::Box, Color{0.95f, 0.95f, 0.95f});
                // Slightly wider and thicker than the board, so that where the two overlap the
                // band's faces lie in front and do not flicker against the board's.
                AddShape(s, "distance band", nullptr,
                         {base + Vector3{0, 1.45f, 0},
                          {0, piece.box.rotation.y, 0},
                          {0.95f, 0.22f, 0.14f}},
                         MeshShape::Box, Color{0.85f, 0.15f, 0.1f});
            }
        }
        // Added even when the piece got no post, or later posts would stand at the wrong distance.
        before += length;
    }
}

// Any name not listed, "box" and an empty one included, gives a box.
MeshShape ShapeOf(const std::string& name) {
    if (name == "sphere") return MeshShape::Sphere;
    if (name == "cylinder") return MeshShape::Cylinder;
    if (name == "capsule") return MeshShape::Capsule;
    return MeshShape::Box;
}

}  // namespace

// The course must have at least one section, as the podium is placed from the first one's start.
// Items are handled in the file's order, which is also the order within each returned list.
GameCourse BuildGameCourse(Scene& s, const CourseSpec& course, const std::string& path) {
    GameCourse built;

    // Sections and road.
    for (const auto& spec : course.sections) {
        GameObject& sectionObject = s.CreateGameObject("Section " + spec.name);
        auto& biom = sectionObject.AddComponent<Biom>();
        biom.name = spec.name;
        biom.friction = spec.friction;
        biom.start = &s.CreateGameObject(spec.name + " start", &sectionObject.transform());
        biom.start->transform().SetPositionAndRotation(spec.start.position,
                                                       Quaternion::Euler(spec.start.rotation));
        biom.end = &s.CreateGameObject(spec.name + " finish", &sectionObject.transform());
        biom.end->transform().SetPositionAndRotation(spec.end.position,
                                                     Quaternion::Euler(spec.end.rotation));
        // The entry trigger is optional and stands at the top of the scene, not under its section;
        // it is tied to the section by pointer instead.
        if (spec.entry) {
            auto& entry = AddZone(s, spec.name + " entry", nullptr, *spec.entry, Color::white())
                              .AddComponent<EnterBiom>();
            entry.section = &biom;
            built.sectionEntries.push_back(&entry);
        }
        // One entry per section, without skipping, so that index i here matches
        // course.sections[i]; the name map below relies on it.
        built.sections.push_back(&biom);
    }
    // Looked up once per road piece and item: a map, or a long course would take quadratic time.
    std::unordered_map<std::string, Transform*> sectionObjects;
    for (std::size_t i = 0; i < course.sections.size(); ++i) {
        // emplace keeps the entry already there, so of two sections with the same name the first
        // one gets the children.
        sectionObjects.emplace(course.sections[i].name, &built.sections[i]->transform());
    }
    // Gives null for an empty or unknown section name, which places the piece or item at the top
    // of the scene.
    auto sectionObject = [&](const std::string& name) -> Transform* {
        const auto found = sectionObjects.find(name);
        return found == sectionObjects.end() ? nullptr : found->second;
    };
    for (const auto& piece : course.road) {
        GameObject& road = AddShape(s, "road", sectionObject(piece.section), piece.box,
                                    MeshShape::Box, course.roadColor);
        road.GetComponent<MeshRenderer>()->material.surface = Surface::Road;
        road.AddComponent<BoxCollider>();
    }
    AddDistanceMarkers(s, course.road);

    // The podium the menu camera looks at, under the rider at the start.
    GameObject& menuterrain = s.CreateGameObject("menuterrain");
    AddShape(s, "menu podium", &menuterrain.transform(),
             {course.sections.front().start.position + Vector3{0, -0.9f, 0}, {}, {3, 0.2f, 3}},
             MeshShape::Cylinder, Color{0.85f, 0.85f, 0.9f});
    built.menuterrain = &menuterrain;

    // Diamonds, in their group.
    GameObject& diamonds = s.CreateGameObject("diamonds");
    built.diamonds = &diamonds;
    // Used for diamond items and for the spawners' templates. Only the position is taken: size and
    // colour are fixed, and the parent is the diamonds group, whatever section the item names. The
    // caller must add the result to built.dimond itself.
    auto addDiamond = [&](Vector3 at) -> GameObject& {
        GameObject& d = AddShape(s, "Diamond", &diamonds.transform(), {at, {}, {0.7f, 0.9f, 0.7f}},
                                 MeshShape::Diamond, Color{0.3f, 0.85f, 1.0f});
        d.AddComponent<SphereCollider>().isTrigger = true;
        d.AddComponent<Diamond>();
        d.AddComponent<RotateMe>().rotation = {0, 3, 0};
        return d;
    };

    // The finish and its effects.
    GameObject& partObject = s.CreateGameObject("partObject");
    auto& finishBurst = partObject.AddComponent<ParticleSystem>();
    finishBurst.color = Color{1.0f, 0.8f, 0.2f};
    finishBurst.count = 200;
    built.partObject = &partObject;
    GameObject& audioDimond = s.CreateGameObject("audioDimond");
    audioDimond.AddComponent<AudioSource>().clip = "diamond";
    audioDimond.SetActive(false);
    built.audioDimond = &audioDimond;
    GameObject* finishObject = nullptr;
    // First pass: makes just the end marker and the arch, which a finish approach may need before
    // its turn in the file. If several items match, the last one is the one kept in the pointer.
    for (const auto& item : course.items) {
        if (item.kind == CourseItemKind::End) {
            built.endObject =
                &AddZone(s, "end", sectionObject(item.section), item.box, Color::red());
            // AddZone hid it; unlike the other trigger zones, the end marker is shown.
            built.endObject->GetComponent<MeshRenderer>()->visible = true;
        }
        if (item.kind == CourseItemKind::Decoration && item.name == "finishObject") {
            // The arch over the finish line, revealed on the approach.
            finishObject =
                &AddShape(s, item.name, nullptr, item.box, ShapeOf(item.shape), item.color);
            finishObject->SetActive(false);
        }
    }
    // Checked before the item switch, so finish approaches below can count on endObject being set.
    // The sections, road and podium are already in the scene when this throws.
    if (!built.endObject) throw std::runtime_error(path + ": the course has no \"end\" item");

    // Course items.
    int checkpointNo = 0;
    for (const auto& item : course.items) {
        Transform* parent = sectionObject(item.section);
        switch (item.kind) {
            case CourseItemKind::Diamond:
                built.dimond.push_back(&addDiamond(item.box.position));
                break;
            case CourseItemKind::Checkpoint: {
                // Counted up before use, so names start at "checkpoint 1" and follow the file's
                // order.
                const std::string name = "checkpoint " + std::to_string(++checkpointNo);
                auto& zone = AddZone(s, name, parent, item.box, Color::green());
                built.checkpoints.push_back(&zone.AddComponent<GetPlayerPosition>());
                break;
            }
            case CourseItemKind::VibrationOn:
                built.vibrationOn.push_back(
                    &AddZone(s, "vibration on", parent, item.box, Color::yellow())
                         .AddComponent<ViberOn>());
                break;
            case CourseItemKind::VibrationOff:
                built.vibrationOff.push_back(
                    &AddZone(s, "vibration off", parent, item.box, Color::yellow())
                         .AddComponent<ViberOff>());
                break;
            case CourseItemKind::FrictionZone: {
                auto& f = AddZone(s, "friction zone", parent, item.box, Color::grey())
                              .AddComponent<Fricon>();
                f.frictNo = item.level;
                built.frictionZones.push_back(&f);
                break;
            }
            // A solid collider instead of a trigger, and visible as water. No pointer is returned
            // for it, so its behaviour gets no wiring through GameCourse.
            case CourseItemKind::FallZone: {
                GameObject& zone =
                    AddZone(s, "fall zone", parent, item.box, Color{0.15f, 0.35f, 0.7f}, false);
                zone.GetComponent<MeshRenderer>()->visible = true;
                zone.GetComponent<MeshRenderer>()->material.surface = Surface::Water;
                zone.AddComponent<FallCollider>();
                break;
            }
            case CourseItemKind::End:
                break;  // made above: the controller and the approach need it
            case CourseItemKind::Finish: {
                auto& finish =
                    AddZone(s, "finish", parent, item.box, Color::white()).AddComponent<GameOver>();
                finish.partObject = &partObject;
                // There is a single burst object for the course, moved here to 2 m above the
                // finish item's position.
                partObject.transform().SetPosition(item.box.position + Vector3{0, 2, 0});
                built.finishes.push_back(&finish);
                break;
            }
            case CourseItemKind::FinishApproach: {
                auto& approach = AddZone(s, "finish approach", parent, item.box, Color::white())
                                     .AddComponent<OpenEndPosition>();
                approach.endObject = built.endObject;
                // A course without an arch uses the end marker in its place, so this pointer is
                // set either way.
                approach.finishObject = finishObject ? finishObject : built.endObject;
                break;
            }
            case CourseItemKind::ReplayReveal:
                built.replayReveals.push_back(
                    &AddZone(s, "replay reveal", parent, item.box, Color::white())
                         .AddComponent<ShowReplay>());
                break;
            case CourseItemKind::CoinSpawner: {
                GameObject& spawner = s.CreateGameObject("coin spawner", parent);
                spawner.transform().SetPosition(item.box.position);
                auto& placer = spawner.AddComponent<CoinPlacer>();
                placer.period = item.period;
                placer.maxLive = item.maxLive;
                // The template is a diamond of the course: copies keep its taken state, so a
                // fresh run must bring it back like the others or its copies are born taken.
                placer.coin = &addDiamond(item.box.position);
                built.dimond.push_back(placer.coin);
                built.coinSpawners.push_back(&placer);
                break;
            }
            case CourseItemKind::Decoration: {
                // Without this the arch would be built a second time, and this copy would be
                // visible from the start.
                if (item.name == "finishObject") break;  // made above
                GameObject& d = AddShape(s, item.name.empty() ? "decoration" : item.name, parent,
                                         item.box, ShapeOf(item.shape), item.color);
                // A decoration with zero spin gets no rotating component at all.
                if (item.spin != Vector3{}) d.AddComponent<RotateMe>().rotation = item.spin;
                break;
            }
            case CourseItemKind::Particles: {
                GameObject& p = s.CreateGameObject("particles", parent);
                p.transform().SetPosition(item.box.position);
                auto& system = p.AddComponent<ParticleSystem>();
                system.color = item.color;
                p.AddComponent<PlayPar>().particle = &system;
                break;
            }
        }
    }
    return built;
}

}  // namespace Tarnivo
