/*
 * Builds the mesh of each listed shape and checks it against that shape's expected bounds. The
 * table at the end feeds one parameterised body, which works in two passes: over the vertices to
 * measure the box and the normals' length, then over the triangles to check index range and
 * facing. A further shape needs a table row, and a facing rule of its own if it is not convex
 * around the origin.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "platform/render/MeshBuilder.h"

namespace Tarnivo {
namespace {

struct ShapeCase {
    MeshShape shape;
    const char* name;
    Vector3 min, max;  // the unit primitive's bounds
};

class UnitPrimitive : public ::testing::TestWithParam<ShapeCase> {};

TEST_P(UnitPrimitive, FillsItsUnitBoundsWithOutwardUnitNormalsAndValidTriangles) {
    const ShapeCase& c = GetParam();
    const MeshData mesh = BuildMesh(c.shape);
    ASSERT_FALSE(mesh.vertices.empty());
    ASSERT_EQ(mesh.indices.size() % 3, 0u);

    // The box starts inside out, so the first vertex replaces both corners.
    Vector3 lo{1e9f, 1e9f, 1e9f}, hi{-1e9f, -1e9f, -1e9f};
    for (const MeshVertex& v : mesh.vertices) {
        lo = {std::min(lo.x, v.position.x), std::min(lo.y, v.position.y),
              std::min(lo.z, v.position.z)};
        hi = {std::max(hi.x, v.position.x), std::max(hi.y, v.position.y),
              std::max(hi.z, v.position.z)};
        EXPECT_NEAR(v.normal.Magnitude(), 1.0f, 1e-4f);
    }
    EXPECT_TRUE(ApproxEqual(lo, c.min, 1e-4f)) << ToString(lo);
    EXPECT_TRUE(ApproxEqual(hi, c.max, 1e-4f)) << ToString(hi);

    for (std::size_t i = 0; i < mesh.indices.size(); i += 3) {
        // This has to be a fatal check: the lookups below would read past the vertex array with a
        // bad index.
        for (int k = 0; k < 3; ++k) ASSERT_LT(mesh.indices[i + k], mesh.vertices.size());
        const Vector3 a = mesh.vertices[mesh.indices[i]].position;
        const Vector3 b = mesh.vertices[mesh.indices[i + 1]].position;
        const Vector3 d = mesh.vertices[mesh.indices[i + 2]].position;
        const Vector3 centre = (a + b + d) / 3.0f;
        const Vector3 n = mesh.vertices[mesh.indices[i]].normal;
        // Convex shapes around the origin (the plane faces up): normals point away from it.
        if (c.shape == MeshShape::Plane) {
            EXPECT_GT(n.y, 0.99f);
        } else {
            // On a box's +x face the normal is (1, 0, 0) and the centre's x is 0.5, so the dot
            // product is 0.5; an inward normal would give -0.5.
            EXPECT_GT(Vector3::Dot(n, centre), -1e-4f) << c.name << " triangle " << i / 3;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, UnitPrimitive,
    ::testing::Values(
        ShapeCase{MeshShape::Box, "box", {-0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, 0.5f}},
        ShapeCase{MeshShape::Sphere, "sphere", {-0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, 0.5f}},
        ShapeCase{MeshShape::Cylinder, "cylinder", {-0.5f, -1, -0.5f}, {0.5f, 1, 0.5f}},
        ShapeCase{MeshShape::Capsule, "capsule", {-0.5f, -1, -0.5f}, {0.5f, 1, 0.5f}},
        ShapeCase{MeshShape::Plane, "plane", {-0.5f, 0, -0.5f}, {0.5f, 0, 0.5f}},
        ShapeCase{MeshShape::Diamond, "diamond", {-0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, 0.5f}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace Tarnivo
