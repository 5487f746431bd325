/*
 * Uploads a mesh for each shape at construction and draws many copies of one with a single
 * instanced call. Each shape has a vertex array that records its index buffer and two sources of
 * attributes: fixed mesh vertices and a buffer of per-instance data. Draw only refills that second
 * buffer and issues the call, so the attribute setup is done once.
 */
#include "platform/render/MeshLibrary.h"

#include <cstddef>

#include "platform/render/MeshBuilder.h"

namespace Tarnivo {

MeshLibrary::MeshLibrary() {
    for (std::size_t i = 0; i < kShapes; ++i) {
        // The loop index becomes the shape, and Draw uses the shape as the index again. The enum
        // must therefore run from 0 without gaps and end at Diamond, from which kShapes is
        // computed.
        const MeshData data = BuildMesh(static_cast<MeshShape>(i));
        Gpu& g = meshes_[i];
        glGenVertexArrays(1, &g.vao);
        glBindVertexArray(g.vao);
        glGenBuffers(1, &g.vbo);
        glBindBuffer(GL_ARRAY_BUFFER, g.vbo);
        glBufferData(GL_ARRAY_BUFFER,
                     static_cast<GLsizeiptr>(data.vertices.size() * sizeof(MeshVertex)),
                     data.vertices.data(), GL_STATIC_DRAW);
        glGenBuffers(1, &g.ibo);
        // The vertex array remembers this binding, so it has to be made while g.vao is bound; Draw
        // never binds the index buffer itself.
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, g.ibo);
        glBufferData(GL_ELEMENT_ARRAY_BUFFER,
                     static_cast<GLsizeiptr>(data.indices.size() * sizeof(std::uint32_t)),
                     data.indices.data(), GL_STATIC_DRAW);
        glEnableVertexAttribArray(0);
        // Captures the buffer bound to GL_ARRAY_BUFFER at this moment, which is why the instance
        // buffer is bound only after both mesh attributes are set.
        glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, sizeof(MeshVertex),
                              reinterpret_cast<const void*>(offsetof(MeshVertex, position)));
        glEnableVertexAttribArray(1);
        glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, sizeof(MeshVertex),
                              reinterpret_cast<const void*>(offsetof(MeshVertex, normal)));
        glGenBuffers(1, &g.instances);
        glBindBuffer(GL_ARRAY_BUFFER, g.instances);
        const GLsizei stride = sizeof(MeshInstance);
        auto perInstance = [&](GLuint location, GLint size, std::size_t offset) {
            glEnableVertexAttribArray(location);
            glVertexAttribPointer(location, size, GL_FLOAT, GL_FALSE, stride,
                                  reinterpret_cast<const void*>(offset));
            // A divisor of 1 advances the attribute once per instance instead of once per vertex.
            glVertexAttribDivisor(location, 1);
        };
        for (GLuint col = 0; col < 4; ++col) {
            // An attribute holds at most four floats, so a matrix takes one location per column:
            // column 2 of the model sits at location 4, byte offset 32.
            perInstance(2 + col, 4, offsetof(MeshInstance, model) + col * 4 * sizeof(float));
        }
        for (GLuint col = 0; col < 3; ++col) {
            perInstance(6 + col, 3, offsetof(MeshInstance, normal) + col * 3 * sizeof(float));
        }
        perInstance(9, 4, offsetof(MeshInstance, color));
        perInstance(10, 1, offsetof(MeshInstance, glow));
        g.count = static_cast<GLsizei>(data.indices.size());
    }
    // Unbinding keeps later index buffer bindings from changing the last shape's vertex array.
    glBindVertexArray(0);
}

MeshLibrary::~MeshLibrary() {
    for (Gpu& g : meshes_) {
        glDeleteBuffers(1, &g.instances);
        glDeleteBuffers(1, &g.ibo);
        glDeleteBuffers(1, &g.vbo);
        glDeleteVertexArrays(1, &g.vao);
    }
}

void MeshLibrary::Draw(MeshShape shape, std::span<const MeshInstance> instances) const {
    if (instances.empty()) return;
    const Gpu& g = meshes_[static_cast<std::size_t>(shape)];
    glBindVertexArray(g.vao);
    glBindBuffer(GL_ARRAY_BUFFER, g.instances);
    // A fresh store each time: the driver need not wait for the previous draw to finish with it.
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(instances.size_bytes()), instances.data(),
                 GL_STREAM_DRAW);
    glDrawElementsInstanced(GL_TRIANGLES, g.count, GL_UNSIGNED_INT, nullptr,
                            static_cast<GLsizei>(instances.size()));
}

}  // namespace Tarnivo
