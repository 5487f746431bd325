#include "platform/render/SceneRenderer.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "platform/math/MathUtil.h"
#include "platform/scene/Engine.h"

namespace Tarnivo {

namespace {

// One program per Surface (Material::surface), from these sources with SURFACE defined as its
// number (0 plain, 1 road, 2 water, 3 shadow): a software renderer runs every branch of a shader
// for every pixel, so each surface pays only for its own shading and plain objects for none.
const char* kVertex = R"(
layout(location = 0) in vec3 aPos;
layout(location = 1) in vec3 aNormal;
layout(location = 2) in mat4 iModel;
layout(location = 6) in mat3 iNormal;
layout(location = 9) in vec4 iColor;
layout(location = 10) in float iGlow;
uniform mat4 uViewProj;
uniform vec3 uLightDir;
uniform vec3 uSky;
uniform vec3 uCamera;
uniform vec3 uView;
uniform vec2 uFog;
#if SURFACE == 2
out vec3 vWorld;
#endif
out vec4 vColor;
out float vFog;
#if SURFACE == 1 || SURFACE == 3
out vec3 vLocal;
#endif
#if SURFACE == 1
flat out vec2 vSize;
#endif
void main() {
    vec4 world = iModel * vec4(aPos, 1.0);
#if SURFACE == 2
    vWorld = world.xyz;
#endif
    // The fog by depth along the view, which is linear across a triangle: worked out per vertex
    // and only clamped per pixel.
    vFog = (dot(world.xyz - uCamera, uView) - uFog.x) / max(uFog.y - uFog.x, 0.001);
#if SURFACE == 1 || SURFACE == 3
    vLocal = aPos;
#endif
#if SURFACE == 1
    // The object's width (local x) and length (local z) in world units, for the road's lines.
    vSize = vec2(length(iModel[0].xyz), length(iModel[2].xyz));
#endif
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

const char* kFragment = R"(
#if SURFACE == 2
in vec3 vWorld;
#endif
in vec4 vColor;
in float vFog;
#if SURFACE == 1 || SURFACE == 3
in vec3 vLocal;
#endif
#if SURFACE == 1
flat in vec2 vSize;
#endif
uniform vec3 uSky;
uniform float uTime;
out vec4 fragColor;
void main() {
    vec3 c = vColor.rgb;
    float a = vColor.a;
#if SURFACE == 1
    // The road's top: a white line near each edge and a dashed one down the middle, lit as the
    // road is.
    if (vLocal.y > 0.49) {
        float fromEdge = vSize.x * (0.5 - abs(vLocal.x));
        float fromMiddle = vSize.x * abs(vLocal.x);
        bool edge = fromEdge > 0.25 && fromEdge < 0.5;
        bool dash = fromMiddle < 0.08 && fract(vLocal.z * vSize.y / 6.0) < 0.5;
        if (edge || dash) c = min(c * 2.6, vec3(1.0));
    }
#elif SURFACE == 2
    // Water: crossing swells moving with time, lighter on their crests.
    float w = sin(vWorld.x * 0.31 + uTime * 1.3) + sin(vWorld.z * 0.23 - uTime * 0.9) +
              0.5 * sin((vWorld.x - vWorld.z) * 0.5 + uTime * 2.2);
    c *= 0.86 + 0.1 * w;
    c += vec3(0.12, 0.14, 0.16) * smoothstep(1.5, 2.3, w);
#elif SURFACE == 3
    // A soft disc: full strength in the middle, nothing at the plane's edge.
    a *= 1.0 - smoothstep(0.3, 1.0, length(vLocal.xz) * 2.0);
#endif
    fragColor = vec4(mix(c, uSky, clamp(vFog, 0.0, 1.0)), a);
}
)";

// The sky: the clear leaves the horizon's colour (the fog's) everywhere, and a strip of kSkyRows
// rows from the horizon's line on screen to the top, at the far plane and drawn after the opaque
// objects, fills the pixels they left above it. Each vertex is coloured by how far up its view ray
// points, from the horizon's colour to the zenith's; the pixels between only blend the rows'
// colours. Below the horizon the sky is the clear's colour.
constexpr int kSkyRows = 16;
const char* kSkyVertex = R"(
uniform vec3 uForward;
uniform vec3 uRight;
uniform vec3 uUp;
uniform vec3 uHorizon;
uniform vec3 uZenith;
uniform float uRows;
uniform float uBottom;
out vec3 vColor;
void main() {
    float row = float(gl_VertexID / 2) / uRows;
    vec2 p = vec2(float(gl_VertexID % 2) * 2.0 - 1.0, mix(uBottom, 1.0, row));
    float up = clamp(normalize(uForward + p.x * uRight + p.y * uUp).y, 0.0, 1.0);
    vColor = mix(uHorizon, uZenith, sqrt(up));
    gl_Position = vec4(p, 1.0, 1.0);
}
)";

const char* kSkyFragment = R"(
in vec3 vColor;
out vec4 fragColor;
void main() {
    fragColor = vec4(vColor, 1.0);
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
    for (std::size_t i = 0; i < r->programs_.size(); ++i) {
        const std::string head = "#define SURFACE " + std::to_string(i) + "\n";
        Program& p = r->programs_[i];
        p.program = GlProgram::Create((head + kVertex).c_str(), (head + kFragment).c_str(), error);
        if (!p.program) return nullptr;
        p.uViewProj = p.program->Uniform("uViewProj");
        p.uLightDir = p.program->Uniform("uLightDir");
        p.uSky = p.program->Uniform("uSky");
        p.uCamera = p.program->Uniform("uCamera");
        p.uFog = p.program->Uniform("uFog");
        p.uView = p.program->Uniform("uView");
        p.uTime = p.program->Uniform("uTime");
    }
    r->meshes_ = std::make_unique<MeshLibrary>();
    r->sky_ = GlProgram::Create(kSkyVertex, kSkyFragment, error);
    if (!r->sky_) return nullptr;
    r->uSkyForward_ = r->sky_->Uniform("uForward");
    r->uSkyRight_ = r->sky_->Uniform("uRight");
    r->uSkyUp_ = r->sky_->Uniform("uUp");
    r->uHorizon_ = r->sky_->Uniform("uHorizon");
    r->uZenith_ = r->sky_->Uniform("uZenith");
    r->uSkyRows_ = r->sky_->Uniform("uRows");
    r->uSkyBottom_ = r->sky_->Uniform("uBottom");
    glGenVertexArrays(1, &r->skyVao_);
    return r;
}

SceneRenderer::~SceneRenderer() {
    if (skyVao_) glDeleteVertexArrays(1, &skyVao_);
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
    const Vector3 viewForward = view.rotation * Vector3{0, 0, 1};
    // Past the fog's end (by depth along the view) everything is sky-coloured: no need to draw it.
    const float reach = std::min(cam.farClip, cam.fogEnd > cam.fogStart ? cam.fogEnd : cam.farClip);

    glViewport(0, 0, width, height);
    // A software renderer clears in bulk, far cheaper than drawing the pixels.
    glClearColor(cam.background.r, cam.background.g, cam.background.b, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);   // the sky lies on the far plane, which the clear leaves
    glDisable(GL_CULL_FACE);  // planes and thin zones are seen from both sides
    glDisable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);

    time_ += dt;
    const Vector3 sun = Vector3{0.35f, -0.85f, 0.4f}.Normalized();
    const float fogEnd = cam.fogEnd > cam.fogStart ? cam.fogEnd : cam.farClip;
    const float seconds = std::fmod(time_, 3600.0f);
    auto use = [&](std::size_t surface) {
        const Program& p = programs_[surface];
        p.program->Use();
        glUniformMatrix4fv(p.uViewProj, 1, GL_FALSE, viewProj.m.data());
        glUniform3f(p.uLightDir, sun.x, sun.y, sun.z);
        glUniform3f(p.uSky, cam.background.r, cam.background.g, cam.background.b);
        glUniform3f(p.uCamera, view.position.x, view.position.y, view.position.z);
        glUniform2f(p.uFog, cam.fogStart, fogEnd);
        glUniform3f(p.uView, viewForward.x, viewForward.y, viewForward.z);
        glUniform1f(p.uTime, seconds);
    };

    for (auto& lists : opaque_) {
        for (auto& list : lists) list.clear();
    }
    for (auto& lists : seeThrough_) {
        for (auto& list : lists) list.clear();
    }
    for (Scene* scene : {&engine.persistentScene(), engine.activeScene()}) {
        if (!scene) continue;
        for (const auto& go : scene->objects()) {
            const MeshRenderer* mesh = go->GetComponent<MeshRenderer>();
            if (!mesh || !mesh->visible || go->destroying() || !go->activeInHierarchy()) continue;
            const Matrix4 model = WorldMatrix(go->transform());
            const Vector3 centre{model.at(0, 3), model.at(1, 3), model.at(2, 3)};
            const float radius = kUnitRadius * MaxAxisLength(model);
            const float depth = Vector3::Dot(centre - view.position, viewForward);
            if (depth - radius > reach || frustum.Outside(centre, radius)) {
                ++culled_;
                continue;
            }
            const Color& c = mesh->material.color;
            Keyed keyed;
            keyed.depth = depth;
            MeshInstance& instance = keyed.instance;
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
            lists[static_cast<std::size_t>(mesh->material.surface)]
                 [static_cast<std::size_t>(mesh->shape)]
                     .push_back(keyed);
            ++drawn_;
        }
    }
    // Plain objects first, then the road, then the water: a pixel hidden by what is already drawn
    // is never shaded, and the wide water lies mostly behind the rest.
    auto drawAll = [&](std::array<ShapeLists, kSurfaces>& lists, bool nearestFirst) {
        for (std::size_t surface = 0; surface < kSurfaces; ++surface) {
            bool any = false;
            for (const auto& list : lists[surface]) any = any || !list.empty();
            if (!any) continue;
            use(surface);
            for (std::size_t s = 0; s < lists[surface].size(); ++s) {
                auto& list = lists[surface][s];
                std::sort(list.begin(), list.end(), [nearestFirst](const Keyed& a, const Keyed& b) {
                    return nearestFirst ? a.depth < b.depth : a.depth > b.depth;
                });
                batch_.clear();
                for (const Keyed& k : list) batch_.push_back(k.instance);
                meshes_->Draw(static_cast<MeshShape>(s), batch_);
            }
        }
    };
    drawAll(opaque_, true);

    // The sky in the pixels left.
    glDepthMask(GL_FALSE);
    sky_->Use();
    const float tanY = std::tan(cam.fieldOfView * 0.5f * kDeg2Rad);
    const Vector3 forward = view.rotation * Vector3{0, 0, 1};
    const Vector3 right = view.rotation * Vector3{aspect * tanY, 0, 0};
    const Vector3 up = view.rotation * Vector3{0, tanY, 0};
    glUniform3f(uSkyForward_, forward.x, forward.y, forward.z);
    glUniform3f(uSkyRight_, right.x, right.y, right.z);
    glUniform3f(uSkyUp_, up.x, up.y, up.z);
    glUniform3f(uHorizon_, cam.background.r, cam.background.g, cam.background.b);
    glUniform3f(uZenith_, cam.zenith.r, cam.zenith.g, cam.zenith.b);
    glUniform1f(uSkyRows_, float(kSkyRows));
    // Where the horizon crosses the screen's left and right edges (a view ray level with it):
    // the strip starts at the lower of the two.
    float bottom = -1;
    if (up.y > 1e-4f) {
        const float left = -(forward.y - right.y) / up.y, rightEdge = -(forward.y + right.y) / up.y;
        bottom = std::clamp(std::min(left, rightEdge), -1.0f, 1.0f);
    }
    glUniform1f(uSkyBottom_, bottom);
    glBindVertexArray(skyVao_);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 2 * (kSkyRows + 1));

    // See-through materials over what they cover; blending costs a read of every covered pixel
    // on a software renderer, so only for them.
    glEnable(GL_BLEND);
    drawAll(seeThrough_, false);
    glDepthMask(GL_TRUE);
    glDepthFunc(GL_LESS);

    particles_.Update(engine, dt);
    particles_.Draw(viewProj, float(height));
    glBindVertexArray(0);
    glUseProgram(0);
}

}  // namespace Tarnivo
