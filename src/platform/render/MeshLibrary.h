// MeshLibrary: one vertex buffer and vertex array per primitive shape, uploaded once, drawn many
// times (one draw call per object). Needs a current OpenGL 3.3 context for its whole life.
// Attribute 0 is the position, attribute 1 the normal.
#pragma once

#include <array>

#include "platform/media/Renderer.h"
#include "platform/render/Gl.h"

namespace Tarnivo {

class MeshLibrary {
public:
    MeshLibrary();
    ~MeshLibrary();
    MeshLibrary(const MeshLibrary&) = delete;
    MeshLibrary& operator=(const MeshLibrary&) = delete;

    // Draws the unit primitive with the program and uniforms already set.
    void Draw(MeshShape shape) const;

private:
    static constexpr std::size_t kShapes = static_cast<std::size_t>(MeshShape::Diamond) + 1;
    struct Gpu {
        GLuint vao = 0, vbo = 0, ibo = 0;
        GLsizei count = 0;
    };
    std::array<Gpu, kShapes> meshes_{};
};

}  // namespace Tarnivo
