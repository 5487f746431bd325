/*
 * Builds and combines the matrices that carry a point from model space to clip space. Elements are
 * addressed as at(row, col), over storage laid out by columns. Points are column vectors, so in a
 * product the right-hand matrix acts first: projection * view * model.
 */
#include "platform/render/Matrix4.h"

#include <cmath>

namespace Tarnivo {

Matrix4 Matrix4::operator*(const Matrix4& b) const {
    Matrix4 r;
    for (int c = 0; c < 4; ++c) {
        for (int row = 0; row < 4; ++row) {
            float sum = 0;
            for (int k = 0; k < 4; ++k) sum += at(row, k) * b.at(k, c);
            r.at(row, c) = sum;
        }
    }
    return r;
}

Vector3 Matrix4::TransformPoint(const Vector3& p) const {
    float v[4];
    for (int row = 0; row < 4; ++row) {
        v[row] = at(row, 0) * p.x + at(row, 1) * p.y + at(row, 2) * p.z + at(row, 3);
    }
    // With w exactly 0 there is no finite point, so the undivided values are returned instead of
    // infinities or NaN.
    if (v[3] == 0.0f) return {v[0], v[1], v[2]};
    return {v[0] / v[3], v[1] / v[3], v[2] / v[3]};
}

Matrix4 Matrix4::TRS(const Vector3& t, const Quaternion& r, const Vector3& s) {
    const Vector3 x = r * Vector3{1, 0, 0}, y = r * Vector3{0, 1, 0}, z = r * Vector3{0, 0, 1};
    Matrix4 out;
    const Vector3 cols[3] = {x * s.x, y * s.y, z * s.z};
    for (int c = 0; c < 3; ++c) {
        out.at(0, c) = cols[c].x;
        out.at(1, c) = cols[c].y;
        out.at(2, c) = cols[c].z;
        out.at(3, c) = 0;
    }
    out.at(0, 3) = t.x;
    out.at(1, 3) = t.y;
    out.at(2, 3) = t.z;
    out.at(3, 3) = 1;
    return out;
}

Matrix4 Matrix4::View(const Vector3& position, const Quaternion& rotation) {
    // Camera-local axes are rows of the inverse rotation; the eye looks down -z in OpenGL, so
    // the engine's forward (+z) is negated.
    const Vector3 right = rotation * Vector3{1, 0, 0};
    const Vector3 up = rotation * Vector3{0, 1, 0};
    const Vector3 fwd = rotation * Vector3{0, 0, 1};
    Matrix4 v;
    const Vector3 rows[3] = {right, up, -fwd};
    for (int row = 0; row < 3; ++row) {
        v.at(row, 0) = rows[row].x;
        v.at(row, 1) = rows[row].y;
        v.at(row, 2) = rows[row].z;
        // Moves the eye to the origin. With forward (0, 0, 1) and the camera at z = 10, a point at
        // z = 15 gets -15 + 10 = -5. Row 3 keeps the (0, 0, 0, 1) of the default identity.
        v.at(row, 3) = -Vector3::Dot(rows[row], position);
    }
    return v;
}

Matrix4 Matrix4::Perspective(float fovYDegrees, float aspect, float nearClip, float farClip) {
    const float f = 1.0f / std::tan(fovYDegrees * 3.14159265f / 360.0f);
    Matrix4 p;
    // A new matrix is the identity; the 1 left at (3, 3) would otherwise be added to w, which must
    // be exactly -z.
    p.m.fill(0);
    p.at(0, 0) = f / aspect;
    p.at(1, 1) = f;
    // Maps the near plane to -1 and the far plane to +1 after the divide. For near 1 and far 3 the
    // two terms are -2 and -3: z = -1 gives (2 - 3) / 1 = -1, and z = -3 gives (6 - 3) / 3 = 1.
    p.at(2, 2) = (farClip + nearClip) / (nearClip - farClip);
    p.at(2, 3) = 2.0f * farClip * nearClip / (nearClip - farClip);
    p.at(3, 2) = -1.0f;
    return p;
}

std::array<float, 9> NormalMatrix(const Matrix4& model) {
    const float a = model.at(0, 0), b = model.at(0, 1), c = model.at(0, 2);
    const float d = model.at(1, 0), e = model.at(1, 1), f = model.at(1, 2);
    const float g = model.at(2, 0), h = model.at(2, 1), i = model.at(2, 2);
    const float det = a * (e * i - f * h) - b * (d * i - f * g) + c * (d * h - e * g);
    // The test is absolute, so tiny scales count as singular too: 0.00005 on each axis gives a
    // determinant of about 1.25e-13.
    if (std::fabs(det) < 1e-12f) return {1, 0, 0, 0, 1, 0, 0, 0, 1};
    const float k = 1.0f / det;
    // Inverse transpose = cofactor matrix / det, stored column-major.
    return {(e * i - f * h) * k,  -(b * i - c * h) * k, (b * f - c * e) * k,
            -(d * i - f * g) * k, (a * i - c * g) * k,  -(a * f - c * d) * k,
            (d * h - e * g) * k,  -(a * h - b * g) * k, (a * e - b * d) * k};
}

}  // namespace Tarnivo
