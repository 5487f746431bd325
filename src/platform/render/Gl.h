// OpenGL 3.3 core entry points for the render layer, linked straight from the system's libGL
// (glvnd dispatches them to whichever context is current, GLX or EGL). Only render/ includes this;
// behaviours and the engine never see OpenGL.
// In a browser the same calls are OpenGL ES 3.0 (WebGL2), through emscripten's GL library.
#pragma once

#ifdef __EMSCRIPTEN__
#define TARNIVO_GLES 1
#include <GLES3/gl3.h>
#else
#ifndef GL_GLEXT_PROTOTYPES
#define GL_GLEXT_PROTOTYPES 1
#endif
#include <GL/gl.h>
#include <GL/glext.h>
#endif

namespace Tarnivo {

// The first lines of every shader: the GLSL version of the context (and, for OpenGL ES, the
// precision its fragment shaders must state). The shaders' own text starts after it.
#ifdef TARNIVO_GLES
inline constexpr const char* kGlslHeader =
    "#version 300 es\nprecision highp float;\nprecision highp int;\n";
#else
inline constexpr const char* kGlslHeader = "#version 330 core\n";
#endif

}  // namespace Tarnivo
