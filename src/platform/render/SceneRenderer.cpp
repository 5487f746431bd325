#include "platform/render/SceneRenderer.h"

#include <algorithm>
#include <cmath>

#include "platform/scene/Engine.h"

namespace Tarnivo {

namespace {

const char* kVertex = R"(#version 330 core
layout(location = 0) in vec3 aPos;
layout(location = 1) in vec3 aNormal;
layout(location = 2) in mat4 iModel;
layout(location = 6) in mat3 iNormal;
layout(location = 9) in vec4 iColor;
layout(location = 10) in float iGlow;
uniform mat4 uViewProj;
uniform vec3 uLightDir;
uniform vec3 uSky;
out vec3 vWorld;
out vec4 vColor;
void main() {
    vec4 world = iModel * vec4(aPos, 1.0);
    vWorld = world.xyz;
    // Lit per vertex: the shapes are flat-faced or smooth and small, and a software renderer
    // spends its time per pixel.
    vec3 n = normalize(iNormal * aNormal);
    float sun = max(dot(n, -uLightDir), 0.0);
    // Ambient from the sky above and the ground below, so shaded sides keep their colour.
    vec3 ambient = mix(vec3(0.28, 0.26, 0.24), uSky * 0.55, n.y * 0.5 + 0.5);
    vec3 lit = iColor.rgb * (ambient + vec3(1.0, 0.96, 0.88) * 0.85 * sun);
    vColor = vec4(mix(lit, iColor.rgb, iGlow), iColor.a);
    gl_Position = uViewProj * world;
}
)";

const char* kFragment = R"(#version 330 core
in vec3 vWorld;
in vec4 vColor;
uniform vec3 uSky;
uniform vec3 uCamera;
uniform vec2 uFog;
out vec4 fragColor;
void main() {
    float fog = clamp((distance(vWorld, uCamera) - uFog.x) / max(uFog.y - uFog.x, 0.001), 0.0, 1.0);
    fragColor = vec4(mix(vColor.rgb, uSky, fog), vColor.a);
}
)";

// Half the diagonal of the largest unit primitive (the 1 x 2 x 1 cylinder and capsule).
constexpr float kUnitRadius = 1.12f;

Matrix4 WorldMatrix(const Transform& t) {
    Matrix4 m = Matrix4::TRS(t.localPosition(), t.localRotation(), t.localScale());
    for (const Transform* p = t.parent(); p; p = p->parent()) {
        m = Matrix4::TRS(p->localPosition(), p->localRotation(), p->localScale()) * m;
    }
    return m;
}

float MaxAxisLength(const Matrix4& m) {
    float best = 0;
    for (int c = 0; c < 3; ++c) {
        const float l =
            std::sqrt(m.at(0, c) * m.at(0, c) + m.at(1, c) * m.at(1, c) + m.at(2, c) * m.at(2, c));
        best = std::max(best, l);
    }
    return best;
}

// The six planes (a, b, c, d; inside when a x + b y + c z + d >= 0) of a view-projection matrix.
struct Frustum {
    float planes[6][4];
    explicit Frustum(const Matrix4& vp) {
        for (int i = 0; i < 6; ++i) {
            const int row = i / 2;
            const float sign = (i % 2 == 0) ? 1.0f : -1.0f;
            float len = 0;
            for (int c = 0; c < 4; ++c) {
                planes[i][c] = vp.at(3, c) + sign * vp.at(row, c);
                if (c < 3) len += planes[i][c] * planes[i][c];
            }
            len = std::sqrt(len);
            for (float& v : planes[i]) v /= (len > 0 ? len : 1);
        }
    }
    bool Outside(const Vector3& centre, float radius) const {
        for (const auto& p : planes) {
            if (p[0] * centre.x + p[1] * centre.y + p[2] * centre.z + p[3] < -radius) return true;
        }
        return false;
    }
};

}  // namespace

ViewSetup FindActiveView(Engine& engine) {
    for (Scene* scene : {engine.activeScene(), &engine.persistentScene()}) {
        if (!scene) continue;
        for (const auto& go : scene->objects()) {
            const Camera* cam = go->GetComponent<Camera>();
            if (cam && go->activeInHierarchy() && !go->destroying()) {
                return {go->transform().position(), go->transform().rotation(), *cam, go.get()};
            }
        }
    }
    // No camera: look at the origin from behind and above.
    return {{0, 6, -12}, Quaternion::Euler(20, 0, 0), Camera{}, nullptr};
}

std::unique_ptr<SceneRenderer> SceneRenderer::Create(std::string& error) {
    std::unique_ptr<SceneRenderer> r(new SceneRenderer());
    r->program_ = GlProgram::Create(kVertex, kFragment, error);
    if (!r->program_) return nullptr;
    r->meshes_ = std::make_unique<MeshLibrary>();
    const GlProgram& p = *r->program_;
    r->uViewProj_ = p.Uniform("uViewProj");
    r->uLightDir_ = p.Uniform("uLightDir");
    r->uSky_ = p.Uniform("uSky");
    r->uCamera_ = p.Uniform("uCamera");
    r->uFog_ = p.Uniform("uFog");
    return r;
}

void SceneRenderer::Draw(Engine& engine, int width, int height, float dt) {
    drawn_ = culled_ = 0;
    const ViewSetup view = FindActiveView(engine);
    const Camera& cam = view.camera;
    const float aspect = height > 0 ? float(width) / float(height) : 1.0f;
    const Matrix4 viewProj =
        Matrix4::Perspective(cam.fieldOfView, aspect, cam.nearClip, cam.farClip) *
        Matrix4::View(view.position, view.rotation);
    const Frustum frustum(viewProj);
    // Past the fog's end everything is sky-coloured: no need to draw it.
    const float reach = std::min(cam.farClip, cam.fogEnd > cam.fogStart ? cam.fogEnd : cam.farClip);

    glViewport(0, 0, width, height);
    glClearColor(cam.background.r, cam.background.g, cam.background.b, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LESS);
    glDisable(GL_CULL_FACE);  // planes and thin zones are seen from both sides
    glDisable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);

    program_->Use();
    glUniformMatrix4fv(uViewProj_, 1, GL_FALSE, viewProj.m.data());
    const Vector3 sun = Vector3{0.35f, -0.85f, 0.4f}.Normalized();
    glUniform3f(uLightDir_, sun.x, sun.y, sun.z);
    glUniform3f(uSky_, cam.background.r, cam.background.g, cam.background.b);
    glUniform3f(uCamera_, view.position.x, view.position.y, view.position.z);
    glUniform2f(uFog_, cam.fogStart, cam.fogEnd > cam.fogStart ? cam.fogEnd : cam.farClip);

    for (auto& list : opaque_) list.clear();
    for (auto& list : seeThrough_) list.clear();
    for (Scene* scene : {&engine.persistentScene(), engine.activeScene()}) {
        if (!scene) continue;
        for (const auto& go : scene->objects()) {
            const MeshRenderer* mesh = go->GetComponent<MeshRenderer>();
            if (!mesh || !mesh->visible || go->destroying() || !go->activeInHierarchy()) continue;
            const Matrix4 model = WorldMatrix(go->transform());
            const Vector3 centre{model.at(0, 3), model.at(1, 3), model.at(2, 3)};
            const float radius = kUnitRadius * MaxAxisLength(model);
            if (Vector3::Distance(centre, view.position) - radius > reach ||
                frustum.Outside(centre, radius)) {
                ++culled_;
                continue;
            }
            const Color& c = mesh->material.color;
            MeshInstance instance;
            std::copy(model.m.begin(), model.m.end(), instance.model);
            const auto normal = NormalMatrix(model);
            std::copy(normal.begin(), normal.end(), instance.normal);
            instance.color[0] = c.r;
            instance.color[1] = c.g;
            instance.color[2] = c.b;
            instance.color[3] = c.a;
            // Gems glow a little, so that they read as pick-ups from afar.
            instance.glow = mesh->shape == MeshShape::Diamond ? 0.45f : 0.0f;
            auto& lists = c.a < 1.0f ? seeThrough_ : opaque_;
            lists[static_cast<std::size_t>(mesh->shape)].push_back(instance);
            ++drawn_;
        }
    }
    for (std::size_t s = 0; s < opaque_.size(); ++s) {
        meshes_->Draw(static_cast<MeshShape>(s), opaque_[s]);
    }
    // See-through materials over what they cover; blending costs a read of every covered pixel
    // on a software renderer, so only for them.
    glEnable(GL_BLEND);
    glDepthMask(GL_FALSE);
    for (std::size_t s = 0; s < seeThrough_.size(); ++s) {
        meshes_->Draw(static_cast<MeshShape>(s), seeThrough_[s]);
    }
    glDepthMask(GL_TRUE);

    particles_.Update(engine, dt);
    particles_.Draw(viewProj, float(height));
    glBindVertexArray(0);
    glUseProgram(0);
}

}  // namespace Tarnivo
