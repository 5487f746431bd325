/*
 * Simulates sparks on the CPU and draws them as round, fading GL points. Update compares each
 * system's play count with the one remembered from the last call, spawns particles through Emit,
 * then ages and moves the whole list; Draw packs that list into one vertex buffer. The two share
 * only the particle list, which stays ordered oldest first and within kMaxParticles, the size the
 * buffer is allocated for.
 */
#include "platform/render/ParticleField.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "platform/log/Log.h"
#include "platform/media/Media.h"
#include "platform/scene/Engine.h"

namespace Tarnivo {

namespace {

constexpr float kGravity = 6.0f;  // gentler than the world's: sparks linger in the air

// Point size falls with eye distance: for a 720-pixel viewport uPixels is 93.6, so a spark at w =
// 10 is about 9.4 pixels wide, and nearer than w = 7.8 it stays at 12.
const char* kVertex = R"(
layout(location = 0) in vec3 aPos;
layout(location = 1) in vec4 aColor;
uniform mat4 uViewProj;
uniform float uPixels;
out vec4 vColor;
void main() {
    gl_Position = uViewProj * vec4(aPos, 1.0);
    gl_PointSize = clamp(uPixels / max(gl_Position.w, 0.1), 1.0, 12.0);
    vColor = aColor;
}
)";

// Cuts the square point to a disc of radius 0.5; alpha drops from full at the centre to half at
// the rim.
const char* kFragment = R"(
in vec4 vColor;
out vec4 fragColor;
void main() {
    vec2 d = gl_PointCoord - vec2(0.5);
    float r = dot(d, d);
    if (r > 0.25) discard;
    fragColor = vec4(vColor.rgb, vColor.a * (1.0 - 2.0 * r));
}
)";

// Inactive objects are visited too, so the callback must check for them itself.
template <class F>
void ForEachSystem(Engine& engine, F&& f) {
    for (Scene* scene : {&engine.persistentScene(), engine.activeScene()}) {
        if (!scene) continue;
        for (const auto& go : scene->objects()) {
            if (auto* system = go->GetComponent<ParticleSystem>()) f(*go, *system);
        }
    }
}

}  // namespace

float ParticleField::Random() {
    // Unsigned overflow wraps by design. The top 24 bits fit a float exactly, so the result never
    // rounds up to 1.
    seed_ = seed_ * 1664525u + 1013904223u;
    return float(seed_ >> 8) / float(1u << 24);
}

void ParticleField::Emit(const ParticleSystem& system, const Vector3& at, int count) {
    for (int i = 0; i < count; ++i) {
        if (particles_.size() >= kMaxParticles) particles_.erase(particles_.begin());
        // A direction on the upper half sphere, so bursts rise like fireworks.
        const float a = Random() * 6.2831853f, up = 0.2f + 0.8f * Random();
        // Completes a unit vector: up = 0.6 gives side = 0.8.
        const float side = std::sqrt(std::max(0.0f, 1.0f - up * up));
        const float speed = system.speed * (0.5f + Random());
        Particle p;
        p.position = at;
        p.velocity = Vector3{side * std::cos(a), up, side * std::sin(a)} * speed;
        p.color = system.color;
        // The floor keeps Draw's division by lifetime away from zero.
        p.lifetime = std::max(0.05f, system.lifetime * (0.6f + 0.8f * Random()));
        particles_.push_back(p);
    }
}

void ParticleField::Update(Engine& engine, float dt) {
    nextSeen_.clear();
    ForEachSystem(engine, [&](GameObject& go, ParticleSystem& system) {
        int before = 0;
        for (const Seen& s : seen_) {
            // The id is compared as well as the address, since a new component may reuse a freed
            // one's memory.
            if (s.system == &system && s.objectId == go.id()) before = s.plays;
        }
        // Recorded before the inactive check, so plays counted while the object is inactive cause
        // no late burst on activation.
        nextSeen_.push_back({&system, go.id(), system.plays});
        if (!go.activeInHierarchy()) return;
        const Vector3 at = go.transform().position();
        // One burst however far the count grew; a system first seen with plays above 0 bursts at
        // once.
        if (system.plays > before) Emit(system, at, system.count);
        if (system.playing && system.lifetime > 0 && dt > 0) {
            // A playing system keeps about `count` particles alive.
            const float rate = float(system.count) / system.lifetime;
            const float expected = rate * dt;
            // The fraction becomes a chance: count 50, lifetime 2 and dt 0.016 expect 0.4, so 40%
            // of such frames emit one. Truncating alone would emit none.
            int n = static_cast<int>(expected);
            if (Random() < expected - float(n)) ++n;
            Emit(system, at, n);
        }
    });
    std::swap(seen_, nextSeen_);

    for (Particle& p : particles_) {
        p.age += dt;
        p.velocity.y -= kGravity * dt;
        p.position += p.velocity * dt;
    }
    // Survivors have age below lifetime, which keeps the fade in Draw above zero.
    std::erase_if(particles_, [](const Particle& p) { return p.age >= p.lifetime; });
}

void ParticleField::Draw(const Matrix4& viewProjection, float viewportHeight) {
    if (particles_.empty()) return;
    if (!program_) {
        std::string error;
        program_ = GlProgram::Create(kVertex, kFragment, error);
        if (!program_) {
            Log::Error("particles: " + error);
            particles_.clear();
            return;
        }
        glGenVertexArrays(1, &vao_);
        glGenBuffers(1, &vbo_);
        glBindVertexArray(vao_);
        glBindBuffer(GL_ARRAY_BUFFER, vbo_);
        glBufferData(GL_ARRAY_BUFFER, kMaxParticles * 7 * sizeof(float), nullptr, GL_DYNAMIC_DRAW);
        glEnableVertexAttribArray(0);
        glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 7 * sizeof(float), nullptr);
        glEnableVertexAttribArray(1);
        glVertexAttribPointer(1, 4, GL_FLOAT, GL_FALSE, 7 * sizeof(float),
                              reinterpret_cast<const void*>(3 * sizeof(float)));
        vertexData_.reserve(kMaxParticles * 7);
    }
    vertexData_.clear();
    for (const Particle& p : particles_) {
        const float fade = 1.0f - p.age / p.lifetime;
        vertexData_.insert(vertexData_.end(), {p.position.x, p.position.y, p.position.z, p.color.r,
                                               p.color.g, p.color.b, p.color.a * fade});
    }
    program_->Use();
    glUniformMatrix4fv(program_->Uniform("uViewProj"), 1, GL_FALSE, viewProjection.m.data());
    // A spark of about 0.15 units (pixels at distance 1 for a 60-degree view); capped near the
    // camera so a burst at the rider never hides the road.
    glUniform1f(program_->Uniform("uPixels"), viewportHeight * 0.13f);
#ifndef TARNIVO_GLES
    // OpenGL ES sizes points from the shader always.
    glEnable(GL_PROGRAM_POINT_SIZE);
#endif
    // Sparks are still depth-tested if the caller enabled that, but do not hide one another.
    // Blending is also left to the caller.
    glDepthMask(GL_FALSE);
    glBindVertexArray(vao_);
    glBindBuffer(GL_ARRAY_BUFFER, vbo_);
    glBufferSubData(GL_ARRAY_BUFFER, 0, static_cast<GLsizeiptr>(vertexData_.size() * sizeof(float)),
                    vertexData_.data());
    glDrawArrays(GL_POINTS, 0, static_cast<GLsizei>(particles_.size()));
    // Restored because a disabled mask would also block later depth writes and clears.
    glDepthMask(GL_TRUE);
}

// Both names are 0 if nothing was drawn; otherwise the GL context must still be current.
ParticleField::~ParticleField() {
    if (vbo_) glDeleteBuffers(1, &vbo_);
    if (vao_) glDeleteVertexArrays(1, &vao_);
}

}  // namespace Tarnivo
