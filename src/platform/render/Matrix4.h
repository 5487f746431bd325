// Matrix4: a 4 x 4 column-major float matrix for the render layer (model, view and projection),
// built from the engine's left-handed transforms and turned into OpenGL's right-handed clip space
// by the view matrix. Depends on the math module only; plain value type, no GL calls.
#pragma once

#include <array>

#include "platform/math/Quaternion.h"
#include "platform/math/Vector3.h"

namespace Tarnivo {

struct Matrix4 {
    std::array<float, 16> m{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};  // column-major

    float& at(int row, int col) { return m[static_cast<std::size_t>(col * 4 + row)]; }
    float at(int row, int col) const { return m[static_cast<std::size_t>(col * 4 + row)]; }

    static Matrix4 Identity() { return {}; }
    Matrix4 operator*(const Matrix4& b) const;
    // The point p (w = 1) transformed, divided by w.
    Vector3 TransformPoint(const Vector3& p) const;

    // Translation, rotation and scale applied in the order scale, rotate, translate.
    static Matrix4 TRS(const Vector3& t, const Quaternion& r, const Vector3& s);
    // World to OpenGL eye space for a camera at `position` with `rotation` (its z is forward).
    static Matrix4 View(const Vector3& position, const Quaternion& rotation);
    // OpenGL perspective projection; vertical field of view in degrees.
    static Matrix4 Perspective(float fovYDegrees, float aspect, float nearClip, float farClip);
};

// The upper 3 x 3 block's inverse transpose (for normals), column-major; identity when singular.
std::array<float, 9> NormalMatrix(const Matrix4& model);

}  // namespace Tarnivo
