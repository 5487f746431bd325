// MeshBuilder: the vertices of the unit primitives the renderer draws (box, sphere, cylinder,
// capsule, plane, diamond), built on the CPU once at start-up. Sizes follow the scene's
// convention: a unit box and sphere fit 1 x 1 x 1, a cylinder and capsule are 1 wide and 2 tall,
// a plane is 1 x 1 in x and z. Depends on the math module only; no GL calls here.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/math/Vector3.h"
#include "platform/media/Renderer.h"

namespace Tarnivo {

struct MeshVertex {
    Vector3 position;
    Vector3 normal;  // unit length, pointing out of the shape
};

struct MeshData {
    std::vector<MeshVertex> vertices;
    std::vector<std::uint32_t> indices;  // triangles
};

// The unit primitive of `shape`, centred on the origin.
MeshData BuildMesh(MeshShape shape);

}  // namespace Tarnivo
