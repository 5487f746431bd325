#include "platform/math/Quaternion.h"

#include <cmath>

namespace Tarnivo {

namespace {

// The non-trivial operations work in double: their inputs are floats, so double carries them
// through the trigonometry and the cancellations without adding error of its own.
struct Quat {
    double x, y, z, w;
};

constexpr double kPiD = 3.14159265358979323846;
constexpr double kHalfDegToRad = kPiD / 360.0;
constexpr double kRadToDeg = 180.0 / kPiD;

Quat Mul(const Quat& a, const Quat& b) {
    return {a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y,
            a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
            a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w,
            a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z};
}

Quat Widen(const Quaternion& q) {
    return {q.x, q.y, q.z, q.w};
}

// Unit float quaternion from a double one; identity when it has no length.
Quaternion NarrowUnit(const Quat& q) {
    const double n = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
    if (!(n > 0.0) || !std::isfinite(n)) return Quaternion::identity();
    return {static_cast<float>(q.x / n), static_cast<float>(q.y / n), static_cast<float>(q.z / n),
            static_cast<float>(q.w / n)};
}

struct Vec {
    double x, y, z;
};

Vec Widen(const Vector3& v) {
    return {v.x, v.y, v.z};
}
double DotV(const Vec& a, const Vec& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
Vec CrossV(const Vec& a, const Vec& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
double Length(const Vec& v) {
    return std::sqrt(DotV(v, v));
}
Vec Scaled(const Vec& v, double s) {
    return {v.x * s, v.y * s, v.z * s};
}
Vec Minus(const Vec& a, const Vec& b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}

// Rotation whose matrix has the orthonormal columns cx, cy, cz (where it sends x, y and z).
// Takes the largest of w, x, y, z as the pivot so no division by a small number happens.
Quat FromBasis(const Vec& cx, const Vec& cy, const Vec& cz) {
    const double m00 = cx.x, m10 = cx.y, m20 = cx.z;
    const double m01 = cy.x, m11 = cy.y, m21 = cy.z;
    const double m02 = cz.x, m12 = cz.y, m22 = cz.z;
    const double trace = m00 + m11 + m22;
    if (trace > 0.0) {
        const double s = 2.0 * std::sqrt(trace + 1.0);
        return {(m21 - m12) / s, (m02 - m20) / s, (m10 - m01) / s, 0.25 * s};
    }
    if (m00 >= m11 && m00 >= m22) {
        const double s = 2.0 * std::sqrt(1.0 + m00 - m11 - m22);
        return {0.25 * s, (m01 + m10) / s, (m02 + m20) / s, (m21 - m12) / s};
    }
    if (m11 >= m22) {
        const double s = 2.0 * std::sqrt(1.0 + m11 - m00 - m22);
        return {(m01 + m10) / s, 0.25 * s, (m12 + m21) / s, (m02 - m20) / s};
    }
    const double s = 2.0 * std::sqrt(1.0 + m22 - m00 - m11);
    return {(m02 + m20) / s, (m12 + m21) / s, 0.25 * s, (m10 - m01) / s};
}

// Degrees in [0, 360) as a float; the float nearest 359.9999999 is 360 itself, which reads 0.
float WrapDegrees(double radians) {
    double d = std::fmod(radians * kRadToDeg, 360.0);
    if (d < 0.0) d += 360.0;
    float f = static_cast<float>(d);
    if (f >= 360.0f) f = 0.0f;
    return f + 0.0f;  // turns -0 into +0
}

}  // namespace

Quaternion Quaternion::Euler(float xDeg, float yDeg, float zDeg) {
    // Turns about one axis are the common case (a spinning pick-up, a heading): no trigonometry
    // for the axes that do not turn.
    const auto half = [](float deg, double& s, double& c) {
        if (deg == 0.0f) {
            s = 0.0;
            c = 1.0;
            return;
        }
        const double h = deg * kHalfDegToRad;
        s = std::sin(h);
        c = std::cos(h);
    };
    double sx, cx, sy, cy, sz, cz;
    half(xDeg, sx, cx);
    half(yDeg, sy, cy);
    half(zDeg, sz, cz);
    const Quat qx{sx, 0, 0, cx};
    const Quat qy{0, sy, 0, cy};
    const Quat qz{0, 0, sz, cz};
    const Quat q = Mul(Mul(qy, qx), qz);
    return {static_cast<float>(q.x), static_cast<float>(q.y), static_cast<float>(q.z),
            static_cast<float>(q.w)};
}

Quaternion Quaternion::AngleAxis(float angleDegrees, const Vector3& axis) {
    const Vec a = Widen(axis);
    const double len = Length(a);
    if (!(len > 0.0)) return identity();
    const double h = angleDegrees * kHalfDegToRad;
    const double s = std::sin(h) / len;
    return {static_cast<float>(a.x * s), static_cast<float>(a.y * s), static_cast<float>(a.z * s),
            static_cast<float>(std::cos(h))};
}

Quaternion Quaternion::Inverse(const Quaternion& q) {
    const double n = double(q.x) * q.x + double(q.y) * q.y + double(q.z) * q.z + double(q.w) * q.w;
    if (!(n > 0.0)) return identity();
    return {static_cast<float>(-q.x / n), static_cast<float>(-q.y / n),
            static_cast<float>(-q.z / n), static_cast<float>(q.w / n)};
}

Quaternion Quaternion::LookRotation(const Vector3& forward, const Vector3& up) {
    const Vec f = Widen(forward), u = Widen(up);
    const double fLen = Length(f);
    if (!(fLen > 0.0)) return identity();
    const Vec cz = Scaled(f, 1.0 / fLen);
    const Vec side = CrossV(u, cz);
    const double sideLen = Length(side);
    // Up along forward leaves no sideways direction to build the frame from.
    if (!(sideLen > 1e-6 * Length(u))) return FromToRotation(Vector3::forward(), forward);
    const Vec cx = Scaled(side, 1.0 / sideLen);
    const Vec cy = CrossV(cz, cx);
    return NarrowUnit(FromBasis(cx, cy, cz));
}

Quaternion Quaternion::FromToRotation(const Vector3& from, const Vector3& to) {
    Vec a = Widen(from), b = Widen(to);
    const double aLen = Length(a), bLen = Length(b);
    if (!(aLen > 0.0) || !(bLen > 0.0)) return identity();
    a = Scaled(a, 1.0 / aLen);
    b = Scaled(b, 1.0 / bLen);
    // (a x b, 1 + a . b) is the rotation by twice the half-way angle, up to its length.
    const Vec c = CrossV(a, b);
    const double w = 1.0 + DotV(a, b);
    if (w > 1e-12) return NarrowUnit({c.x, c.y, c.z, w});
    // Opposite directions: any axis perpendicular to a turns it onto b; prefer the world's up
    // so that turning round keeps the object upright.
    Vec axis = Minus(Vec{0, 1, 0}, Scaled(a, a.y));
    if (Length(axis) < 1e-3) axis = Minus(Vec{1, 0, 0}, Scaled(a, a.x));
    return NarrowUnit({axis.x, axis.y, axis.z, 0.0});
}

Vector3 Quaternion::eulerAngles() const {
    const Quat q = Widen(*this);
    const double n = q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w;
    if (!(n > 0.0)) return Vector3::zero();
    const double s = 2.0 / n;
    // Row y of the rotation matrix R = Ry * Rx * Rz is (cos x sin z, cos x cos z, -sin x).
    const double r10 = s * (q.x * q.y + q.z * q.w);
    const double r11 = 1.0 - s * (q.x * q.x + q.z * q.z);
    const double r12 = s * (q.y * q.z - q.x * q.w);
    const double cosX = std::hypot(r10, r11);
    // atan2 rather than asin(-r12): asin is ill-conditioned at the poles, where r12 is near 1.
    const double ax = std::atan2(-r12, cosX);
    // At a pole z and y turn about the same axis; z takes 0 and y carries the whole turn.
    const double az = cosX > 1e-6 ? std::atan2(r10, r11) : 0.0;
    // y is what is left once x and z are taken out: qy = q * qz^-1 * qx^-1. Near a pole this
    // absorbs the error of z, so the angles always rebuild this rotation.
    const Quat qzInv{0, 0, -std::sin(az / 2), std::cos(az / 2)};
    const Quat qxInv{-std::sin(ax / 2), 0, 0, std::cos(ax / 2)};
    const Quat qy = Mul(Mul(q, qzInv), qxInv);
    const double ay = 2.0 * std::atan2(qy.y, qy.w);
    return {WrapDegrees(ax), WrapDegrees(ay), WrapDegrees(az)};
}

Quaternion Quaternion::Normalized() const {
    // Products of unit rotations stay unit to within float rounding: leave those as they are
    // (the common case, every frame for every turning object) and renormalise only real drift.
    const float n = x * x + y * y + z * z + w * w;
    if (std::fabs(n - 1.0f) < 1e-6f) return *this;
    return NarrowUnit(Widen(*this));
}

Quaternion Quaternion::Power(const Quaternion& q, std::int64_t n) {
    if (n == 1) return q;
    const Quat u = Widen(q.Normalized());
    const double s = std::sqrt(u.x * u.x + u.y * u.y + u.z * u.z);
    if (n <= 0 || !(s > 0.0)) return identity();
    // Half the angle of q, times n, brought into one turn before the sine and cosine.
    const double half = std::fmod(std::atan2(s, u.w) * static_cast<double>(n), 2.0 * kPiD);
    const double k = std::sin(half) / s;
    return NarrowUnit({u.x * k, u.y * k, u.z * k, std::cos(half)});
}

float Quaternion::Angle(const Quaternion& a, const Quaternion& b) {
    // The rotation from a to b is a^-1 * b; the conjugate serves, as only the ratio of its
    // vector part to its scalar part matters. atan2 keeps small angles accurate.
    const Quat ac{-double(a.x), -double(a.y), -double(a.z), double(a.w)};
    const Quat r = Mul(ac, Widen(b));
    const double v = std::sqrt(r.x * r.x + r.y * r.y + r.z * r.z);
    return static_cast<float>(2.0 * std::atan2(v, std::fabs(r.w)) * kRadToDeg);
}

Quaternion Quaternion::Slerp(const Quaternion& a, const Quaternion& b, float t) {
    t = Clamp(t, 0.0f, 1.0f);
    const Quaternion ua = a.Normalized();
    Quaternion ub = b.Normalized();
    double d =
        double(ua.x) * ub.x + double(ua.y) * ub.y + double(ua.z) * ub.z + double(ua.w) * ub.w;
    // q and -q are the same rotation; go the shorter way round.
    if (d < 0.0) {
        ub = {-ub.x, -ub.y, -ub.z, -ub.w};
        d = -d;
    }
    double s0 = 1.0 - t, s1 = t;
    if (d < 0.9999) {
        const double theta = std::acos(d);
        const double sinTheta = std::sin(theta);
        s0 = std::sin((1.0 - t) * theta) / sinTheta;
        s1 = std::sin(t * theta) / sinTheta;
    }
    return NarrowUnit({s0 * ua.x + s1 * ub.x, s0 * ua.y + s1 * ub.y, s0 * ua.z + s1 * ub.z,
                       s0 * ua.w + s1 * ub.w});
}

bool ApproxEqual(const Quaternion& a, const Quaternion& b, float eps) {
    const bool same = Approximately(a.x, b.x, eps) && Approximately(a.y, b.y, eps) &&
                      Approximately(a.z, b.z, eps) && Approximately(a.w, b.w, eps);
    const bool negated = Approximately(a.x, -b.x, eps) && Approximately(a.y, -b.y, eps) &&
                         Approximately(a.z, -b.z, eps) && Approximately(a.w, -b.w, eps);
    return same || negated;
}

}  // namespace Tarnivo
