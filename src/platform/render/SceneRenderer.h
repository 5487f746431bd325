// SceneRenderer: draws the engine's scenes from their active camera: a sky gradient from the
// camera's horizon colour to its zenith colour, then one lit shader (directional sun, sky-tinted
// ambient, fog toward the horizon colour, the materials' surfaces: road lines, rippling water, soft
// shadows), one instanced draw per shape, objects beyond the fog or outside the view skipped, then
// the particles. Reads the scene and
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

    SceneRenderer(const SceneRenderer&) = delete;
    SceneRenderer& operator=(const SceneRenderer&) = delete;
    ~SceneRenderer();

    // Draws one frame into the current framebuffer of width x height pixels; dt (seconds) moves
    // the particles and the water.
    void Draw(Engine& engine, int width, int height, float dt);

    // Meshes drawn and skipped by culling in the last Draw.
    int drawnLastFrame() const { return drawn_; }
    int culledLastFrame() const { return culled_; }
    const ParticleField& particles() const { return particles_; }

  private:
    SceneRenderer() = default;
    static constexpr std::size_t kSurfaces = static_cast<std::size_t>(Surface::Shadow) + 1;
    static constexpr std::size_t kShapes = static_cast<std::size_t>(MeshShape::Diamond) + 1;
    struct Program {
        std::unique_ptr<GlProgram> program;
        GLint uViewProj = -1, uLightDir = -1, uSky = -1, uCamera = -1, uFog = -1, uView = -1,
              uTime = -1;
    };
    std::array<Program, kSurfaces> programs_;  // by surface
    std::unique_ptr<MeshLibrary> meshes_;
    ParticleField particles_;
    std::unique_ptr<GlProgram> sky_;
    GLint uSkyForward_ = -1, uSkyRight_ = -1, uSkyUp_ = -1, uHorizon_ = -1, uZenith_ = -1,
          uSkyRows_ = -1, uSkyBottom_ = -1;
    GLuint skyVao_ = 0;  // the sky's strip comes from the vertex index: an empty vertex array
    float time_ = 0;     // seconds drawn, for the water
    // This frame's instances by surface and shape, each with its depth along the view (drawn
    // nearest first when opaque, so that a software renderer shades fewer hidden pixels; farthest
    // first when see-through, so that they blend in order); kept between frames so drawing
    // allocates nothing.
    struct Keyed {
        float depth = 0;
        MeshInstance instance;
    };
    using ShapeLists = std::array<std::vector<Keyed>, kShapes>;
    std::array<ShapeLists, kSurfaces> opaque_, seeThrough_;
    std::vector<MeshInstance> batch_;
    int drawn_ = 0, culled_ = 0;
};

}  // namespace Tarnivo
