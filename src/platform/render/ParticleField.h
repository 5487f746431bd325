// ParticleField: the visible side of the scene's ParticleSystem components. A burst of `count`
// particles leaves the object each time its play count grows, and a playing system keeps
// emitting; particles fly, fall and fade. It only reads the scene, so the game plays the same
// with or without it. Drawing needs a current OpenGL 3.3 context; Update needs none.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/math/Color.h"
#include "platform/math/Vector3.h"
#include "platform/render/Gl.h"
#include "platform/render/GlProgram.h"
#include "platform/render/Matrix4.h"

namespace Tarnivo {

class Engine;
class ParticleSystem;

class ParticleField {
  public:
    // Live particles are capped here: a burst beyond it drops the oldest.
    static constexpr std::size_t kMaxParticles = 4000;

    struct Particle {
        Vector3 position, velocity;
        Color color;
        float age = 0, lifetime = 1;
    };

    // Reads the play counts of every ParticleSystem of the engine's scenes, emits and moves the
    // particles by dt seconds.
    void Update(Engine& engine, float dt);
    const std::vector<Particle>& particles() const { return particles_; }

    // Creates the GL objects on first use; draws points sized by distance.
    void Draw(const Matrix4& viewProjection, float viewportHeight);
    ~ParticleField();

  private:
    struct Seen {
        const ParticleSystem* system;
        std::uint64_t objectId;
        int plays;
    };
    void Emit(const ParticleSystem& system, const Vector3& at, int count);
    float Random();  // [0, 1), a fixed sequence: the look repeats run to run

    std::vector<Particle> particles_;
    std::vector<Seen> seen_, nextSeen_;
    std::uint32_t seed_ = 0x9e3779b9u;
    std::vector<float> vertexData_;
    std::unique_ptr<GlProgram> program_;
    GLuint vao_ = 0, vbo_ = 0;
};

}  // namespace Tarnivo
