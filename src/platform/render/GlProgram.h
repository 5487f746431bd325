// GlProgram: one linked OpenGL shader program and its uniform locations by name, compiled from
// shader bodies that GLSL 330 core and GLSL ES 300 both read: GlProgram puts the context's
// version line (kGlslHeader) before them. Needs a current OpenGL 3.3 or ES 3.0 context for its
// whole life; the render layer only.
#pragma once

#include <memory>
#include <string>

#include "platform/render/Gl.h"

namespace Tarnivo {

class GlProgram {
  public:
    // Compiles and links; null with `error` holding the driver's log when either stage fails.
    static std::unique_ptr<GlProgram> Create(const char* vertexSource, const char* fragmentSource,
                                             std::string& error);
    ~GlProgram();
    GlProgram(const GlProgram&) = delete;
    GlProgram& operator=(const GlProgram&) = delete;

    void Use() const { glUseProgram(id_); }
    // -1 for a name the program does not use (GL then ignores the writes).
    GLint Uniform(const char* name) const { return glGetUniformLocation(id_, name); }

  private:
    explicit GlProgram(GLuint id) : id_(id) {}
    GLuint id_;
};

}  // namespace Tarnivo
