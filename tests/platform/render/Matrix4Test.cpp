#include <gtest/gtest.h>

#include "platform/render/Matrix4.h"

namespace Tarnivo {
namespace {

// The view must keep the engine's left-handed sense: what is ahead of the camera is on screen,
// what is to its right is on the right of the picture, what is above is at the top.
TEST(Matrix4, ViewProjectionPutsAheadRightAndUpWhereThePlayerSeesThem) {
    const Vector3 eye{10, 2, -5};
    const Quaternion turned = Quaternion::Euler(0, 90, 0);  // facing +x (the world's right)
    const Matrix4 vp =
        Matrix4::Perspective(60, 16.0f / 9.0f, 0.1f, 800) * Matrix4::View(eye, turned);

    const Vector3 ahead = vp.TransformPoint(eye + turned * Vector3{0, 0, 10});
    EXPECT_NEAR(ahead.x, 0, 1e-5f);
    EXPECT_NEAR(ahead.y, 0, 1e-5f);
    EXPECT_GT(ahead.z, -1);
    EXPECT_LT(ahead.z, 1);

    const Vector3 right = vp.TransformPoint(eye + turned * Vector3{2, 0, 10});
    EXPECT_GT(right.x, 0.05f);
    const Vector3 up = vp.TransformPoint(eye + turned * Vector3{0, 2, 10});
    EXPECT_GT(up.y, 0.05f);

    // Behind the camera is not in front of the near plane: w turns negative, so the divided
    // depth leaves [-1, 1].
    const Vector3 behind = vp.TransformPoint(eye + turned * Vector3{0, 0, -10});
    EXPECT_TRUE(behind.z > 1 || behind.z < -1);
}

TEST(Matrix4, NormalMatrixKeepsNormalsPerpendicularUnderUnevenScale) {
    const Matrix4 model = Matrix4::TRS({1, 2, 3}, Quaternion::Euler(0, 30, 0), {4, 1, 0.5f});
    const auto n = NormalMatrix(model);
    // A surface along the object's local x-y plane has the local normal z; after the transform
    // its tangents are the model's columns 0 and 1, and the transformed normal is orthogonal.
    const Vector3 tx{model.at(0, 0), model.at(1, 0), model.at(2, 0)};
    const Vector3 ty{model.at(0, 1), model.at(1, 1), model.at(2, 1)};
    const Vector3 nz{n[6], n[7], n[8]};  // column 2 of the normal matrix: the image of (0, 0, 1)
    EXPECT_NEAR(Vector3::Dot(tx, nz), 0, 1e-5f);
    EXPECT_NEAR(Vector3::Dot(ty, nz), 0, 1e-5f);
}

}  // namespace
}  // namespace Tarnivo
