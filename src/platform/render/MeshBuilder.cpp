/*
 * Generates indexed triangle lists for the primitive shapes, with a normal at each vertex. Flat
 * faces go through Quad, Triangle or Disc, which append vertices of their own so that edges stay
 * hard; round shapes are described as a profile of rings that Revolve sweeps around y and shades
 * smoothly. The helpers append to a MeshData and offset their indices by the vertex count found on
 * entry, so one mesh can be put together from several calls.
 */
#include "platform/render/MeshBuilder.h"

#include <cmath>

namespace Tarnivo {

namespace {

constexpr float kPi = 3.14159265358979f;
constexpr int kSegments = 16;  // around the y axis: smooth enough at road distances, cheap

// The corners must follow one another round the edge, because both triangles share the diagonal
// from a to c.
void Quad(MeshData& mesh, Vector3 a, Vector3 b, Vector3 c, Vector3 d, Vector3 n) {
    const auto base = static_cast<std::uint32_t>(mesh.vertices.size());
    for (const Vector3& p : {a, b, c, d}) mesh.vertices.push_back({p, n});
    mesh.indices.insert(mesh.indices.end(), {base, base + 1, base + 2, base, base + 2, base + 3});
}

// The sum a + b + c is three times the centroid, so the sign of its dot product with n tells
// whether n points towards the origin. A shape that does not surround the origin would get wrong
// normals here.
void Triangle(MeshData& mesh, Vector3 a, Vector3 b, Vector3 c) {
    Vector3 n = Vector3::Cross(b - a, c - a).Normalized();
    // Every shape here is convex around the origin: orient each face away from it.
    if (Vector3::Dot(n, a + b + c) < 0) n = -n;
    const auto base = static_cast<std::uint32_t>(mesh.vertices.size());
    for (const Vector3& p : {a, b, c}) mesh.vertices.push_back({p, n});
    mesh.indices.insert(mesh.indices.end(), {base, base + 1, base + 2});
}

MeshData Box() {
    MeshData m;
    const float h = 0.5f;
    Quad(m, {h, -h, -h}, {h, h, -h}, {h, h, h}, {h, -h, h}, {1, 0, 0});
    Quad(m, {-h, -h, h}, {-h, h, h}, {-h, h, -h}, {-h, -h, -h}, {-1, 0, 0});
    Quad(m, {-h, h, -h}, {-h, h, h}, {h, h, h}, {h, h, -h}, {0, 1, 0});
    Quad(m, {-h, -h, h}, {-h, -h, -h}, {h, -h, -h}, {h, -h, h}, {0, -1, 0});
    Quad(m, {-h, -h, h}, {h, -h, h}, {h, h, h}, {-h, h, h}, {0, 0, 1});
    Quad(m, {h, -h, -h}, {-h, -h, -h}, {-h, h, -h}, {h, h, -h}, {0, 0, -1});
    return m;
}

// A surface of revolution about y from a profile of (radius, height, normal radial, normal y)
// rings, bottom to top, joined by quads.
struct Ring {
    float r, y, nr, ny;
};

// Each ring gets kSegments + 1 = 17 vertices, the last repeating the first, so a quad can use a +
// 1 without wrapping round. With base 0, ring 1 and segment 2 give a = 17 + 2 = 19, and b = 36
// directly above it. Rings that follow one another are joined, whatever the distance between them.
void Revolve(MeshData& m, const std::vector<Ring>& rings) {
    const auto base = static_cast<std::uint32_t>(m.vertices.size());
    for (const Ring& ring : rings) {
        for (int s = 0; s <= kSegments; ++s) {
            const float a = 2 * kPi * float(s) / kSegments;
            const float c = std::cos(a), sn = std::sin(a);
            m.vertices.push_back({{ring.r * c, ring.y, ring.r * sn},
                                  Vector3{ring.nr * c, ring.ny, ring.nr * sn}.Normalized()});
        }
    }
    const std::uint32_t row = kSegments + 1;
    for (std::uint32_t i = 0; i + 1 < rings.size(); ++i) {
        for (std::uint32_t s = 0; s < kSegments; ++s) {
            const std::uint32_t a = base + i * row + s, b = a + row;
            m.indices.insert(m.indices.end(), {a, b, a + 1, a + 1, b, b + 1});
        }
    }
}

// Rings of a sphere cap of radius r centred at height cy, from latitude lat0 to lat1 (radians).
void SphereRings(std::vector<Ring>& rings, float r, float cy, float lat0, float lat1, int steps) {
    // Both ends are included, giving steps + 1 rings; steps must be above 0 because it divides.
    // The cosine and sine of the latitude serve as the normal as well, since a sphere's normal
    // runs along its radius.
    for (int i = 0; i <= steps; ++i) {
        const float lat = lat0 + (lat1 - lat0) * float(i) / float(steps);
        const float c = std::cos(lat), s = std::sin(lat);
        rings.push_back({r * c, cy + r * s, c, s});
    }
}

MeshData Sphere() {
    MeshData m;
    std::vector<Ring> rings;
    // Ten steps of 18 degrees from pole to pole. The rings at the poles shrink to almost a point,
    // so one triangle of each quad there has next to no area.
    SphereRings(rings, 0.5f, 0, -kPi / 2, kPi / 2, 10);
    Revolve(m, rings);
    return m;
}

MeshData Capsule() {
    MeshData m;
    std::vector<Ring> rings;
    SphereRings(rings, 0.5f, -0.5f, -kPi / 2, 0, 5);
    // The lower half ended on its equator at y = -0.5 and this one starts on its equator at y =
    // 0.5, both with radius 0.5, so Revolve's join between them forms the straight wall.
    SphereRings(rings, 0.5f, 0.5f, 0, kPi / 2, 5);
    Revolve(m, rings);
    return m;
}

void Disc(MeshData& m, float y, float ny) {
    const auto centre = static_cast<std::uint32_t>(m.vertices.size());
    m.vertices.push_back({{0, y, 0}, {0, ny, 0}});
    for (int s = 0; s <= kSegments; ++s) {
        const float a = 2 * kPi * float(s) / kSegments;
        m.vertices.push_back({{0.5f * std::cos(a), y, 0.5f * std::sin(a)}, {0, ny, 0}});
    }
    for (std::uint32_t s = 0; s < kSegments; ++s) {
        m.indices.insert(m.indices.end(), {centre, centre + 1 + s, centre + 2 + s});
    }
}

MeshData Cylinder() {
    MeshData m;
    // Two rings with purely radial normals make the wall. The discs add their own rim vertices,
    // because the caps need vertical normals at the same positions.
    Revolve(m, {{0.5f, -1, 1, 0}, {0.5f, 1, 1, 0}});
    Disc(m, 1, 1);
    Disc(m, -1, -1);
    return m;
}

MeshData Plane() {
    MeshData m;
    Quad(m, {-0.5f, 0, -0.5f}, {-0.5f, 0, 0.5f}, {0.5f, 0, 0.5f}, {0.5f, 0, -0.5f}, {0, 1, 0});
    return m;
}

// A cut gem: a shallow crown over a deep pavilion, eight flat facets each, so that it glints as
// it spins.
MeshData Diamond() {
    MeshData m;
    constexpr int kSides = 8;
    const Vector3 top{0, 0.5f, 0}, bottom{0, -0.5f, 0};
    for (int s = 0; s < kSides; ++s) {
        const float a0 = 2 * kPi * float(s) / kSides, a1 = 2 * kPi * float(s + 1) / kSides;
        // The widest ring lies at y = 0.15, leaving 0.35 of height above it and 0.65 below.
        const Vector3 g0{0.5f * std::cos(a0), 0.15f, 0.5f * std::sin(a0)};
        const Vector3 g1{0.5f * std::cos(a1), 0.15f, 0.5f * std::sin(a1)};
        Triangle(m, top, g0, g1);
        Triangle(m, bottom, g1, g0);
    }
    return m;
}

}  // namespace

MeshData BuildMesh(MeshShape shape) {
    switch (shape) {
        case MeshShape::Box:
            return Box();
        case MeshShape::Sphere:
            return Sphere();
        case MeshShape::Cylinder:
            return Cylinder();
        case MeshShape::Capsule:
            return Capsule();
        case MeshShape::Plane:
            return Plane();
        case MeshShape::Diamond:
            return Diamond();
    }
    // Reached when the value matches no case above, so the caller still gets a mesh that can be
    // drawn.
    return Box();
}

}  // namespace Tarnivo
