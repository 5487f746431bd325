// SceneRenderer: draws the engine's scenes from their active camera with one lit shader
// (directional sun, sky-tinted ambient, fog toward the sky colour), one instanced draw per shape,
// objects beyond the fog or outside the view skipped, then the particles. Reads the scene and
// never writes it. Needs a current OpenGL 3.3 context for its whole life.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "platform/media/Renderer.h"
#include "platform/render/GlProgram.h"
#include "platform/render/Matrix4.h"
#include "platform/render/MeshLibrary.h"
#include "platform/render/ParticleField.h"

namespace Tarnivo {

class Engine;
class GameObject;

// Where the view is drawn from this frame.
struct ViewSetup {
    Vector3 position;
    Quaternion rotation;
    Camera camera;            // field of view, clipping, sky and fog
    const GameObject* owner;  // null: no active camera, a default view over the origin
};

// The first camera active in the hierarchy, in the active scene first, then the persistent one.
ViewSetup FindActiveView(Engine& engine);

class SceneRenderer {
  public:
    // Null, with `error` set, when the shader does not build on this driver.
    static std::unique_ptr<SceneRenderer> Create(std::string& error);

    // Draws one frame into the current framebuffer of width x height pixels; dt (seconds) moves
    // the particles.
    void Draw(Engine& engine, int width, int height, float dt);

    // Meshes drawn and skipped by culling in the last Draw.
    int drawnLastFrame() const { return drawn_; }
    int culledLastFrame() const { return culled_; }
    const ParticleField& particles() const { return particles_; }

  private:
    SceneRenderer() = default;
    std::unique_ptr<GlProgram> program_;
    std::unique_ptr<MeshLibrary> meshes_;
    ParticleField particles_;
    GLint uViewProj_ = -1, uLightDir_ = -1, uSky_ = -1, uCamera_ = -1, uFog_ = -1;
    // This frame's instances by shape; kept between frames so drawing allocates nothing.
    std::array<std::vector<MeshInstance>, 6> opaque_, seeThrough_;
    int drawn_ = 0, culled_ = 0;
};

}  // namespace Tarnivo
