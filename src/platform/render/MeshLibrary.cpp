#include "platform/render/MeshLibrary.h"

#include <cstddef>

#include "platform/render/MeshBuilder.h"

namespace Tarnivo {

MeshLibrary::MeshLibrary() {
    for (std::size_t i = 0; i < kShapes; ++i) {
        const MeshData data = BuildMesh(static_cast<MeshShape>(i));
        Gpu& g = meshes_[i];
        glGenVertexArrays(1, &g.vao);
        glBindVertexArray(g.vao);
        glGenBuffers(1, &g.vbo);
        glBindBuffer(GL_ARRAY_BUFFER, g.vbo);
        glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(data.vertices.size() * sizeof(MeshVertex)),
                     data.vertices.data(), GL_STATIC_DRAW);
        glGenBuffers(1, &g.ibo);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, g.ibo);
        glBufferData(GL_ELEMENT_ARRAY_BUFFER,
                     static_cast<GLsizeiptr>(data.indices.size() * sizeof(std::uint32_t)),
                     data.indices.data(), GL_STATIC_DRAW);
        glEnableVertexAttribArray(0);
        glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, sizeof(MeshVertex),
                              reinterpret_cast<const void*>(offsetof(MeshVertex, position)));
        glEnableVertexAttribArray(1);
        glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, sizeof(MeshVertex),
                              reinterpret_cast<const void*>(offsetof(MeshVertex, normal)));
        g.count = static_cast<GLsizei>(data.indices.size());
    }
    glBindVertexArray(0);
}

MeshLibrary::~MeshLibrary() {
    for (Gpu& g : meshes_) {
        glDeleteBuffers(1, &g.ibo);
        glDeleteBuffers(1, &g.vbo);
        glDeleteVertexArrays(1, &g.vao);
    }
}

void MeshLibrary::Draw(MeshShape shape) const {
    const Gpu& g = meshes_[static_cast<std::size_t>(shape)];
    glBindVertexArray(g.vao);
    glDrawElements(GL_TRIANGLES, g.count, GL_UNSIGNED_INT, nullptr);
}

}  // namespace Tarnivo
