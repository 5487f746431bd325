// OpenGL 3.3 core entry points for the render layer, linked straight from the system's libGL
// (glvnd dispatches them to whichever context is current, GLX or EGL). Only render/ includes this;
// behaviours and the engine never see OpenGL.
#pragma once

#ifndef GL_GLEXT_PROTOTYPES
#define GL_GLEXT_PROTOTYPES 1
#endif
#include <GL/gl.h>
#include <GL/glext.h>
