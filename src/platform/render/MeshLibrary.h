// MeshLibrary: one vertex buffer and vertex array per primitive shape, uploaded once, and drawn
// instanced: every object of a shape in one draw call, its pose and colour per instance (a
// software renderer pays dearly per call). Needs a current OpenGL 3.3 context for its whole life.
// Attributes: 0 position, 1 normal; per instance 2-5 model matrix, 6-8 normal matrix, 9 colour,
// 10 glow.
#pragma once

#include <array>
#include <span>

#include "platform/media/Renderer.h"
#include "platform/render/Gl.h"

namespace Tarnivo {

// One object to draw: column-major matrices, linear RGBA, and how much it glows (0 to 1).
struct MeshInstance {
    float model[16];
    float normal[9];
    float color[4];
    float glow;
};

class MeshLibrary {
  public:
    MeshLibrary();
    ~MeshLibrary();
    MeshLibrary(const MeshLibrary&) = delete;
    MeshLibrary& operator=(const MeshLibrary&) = delete;

    // Draws the unit primitive once per instance, with the program and uniforms already set.
    void Draw(MeshShape shape, std::span<const MeshInstance> instances) const;

  private:
    static constexpr std::size_t kShapes = static_cast<std::size_t>(MeshShape::Diamond) + 1;
    struct Gpu {
        GLuint vao = 0, vbo = 0, ibo = 0, instances = 0;
        GLsizei count = 0;
    };
    std::array<Gpu, kShapes> meshes_{};
};

}  // namespace Tarnivo
