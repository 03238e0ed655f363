// The matrix routines: projections and their guards, rotation, look-at,
// the aliasing-safe product, inversion and frustum planes.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "runner/Graphics/Matrix.h"

namespace matrix_test {
namespace {

// Runs the matrix builders and operations on flat arrays of 16 floats and checks the results by
// element index. Elements 0, 5, 10 and 15 form the diagonal, and the look-at case finds the
// translation in elements 12 to 14, so points are row vectors multiplied from the left. The
// builders are compared with values worked out by hand; products and inverses use seeded random
// matrices, where one routine's result checks another's.
TEST(MatrixTest, OrthoAndPerspective) {
    float m[16];
    Matrix_BuildOrtho(m, 640, 480, 0, 1);
    EXPECT_FLOAT_EQ(m[0], 2.0f / 640);
    EXPECT_FLOAT_EQ(m[5], 2.0f / 480);
    EXPECT_FLOAT_EQ(m[10], 1.0f);
    EXPECT_FLOAT_EQ(m[15], 1.0f);
    EXPECT_FLOAT_EQ(m[14], 0.0f);
    EXPECT_FLOAT_EQ(m[12], 0.0f);

    // near 0 is no guard case: a degenerate matrix, not the identity.
    Matrix_BuildPerspective(m, 640, 480, 0, 100);
    EXPECT_EQ(m[0], 0.0f);
    EXPECT_EQ(m[5], 0.0f);
    EXPECT_EQ(m[14], 0.0f);
    EXPECT_EQ(m[11], 1.0f);
    EXPECT_EQ(m[15], 0.0f);

    // The angle is 90 degrees, so the vertical scale is 1 / tan(45 degrees) = 1, and the
    // horizontal one is that divided by the aspect 2. Elements 10 and 14 map depth 1 to 1.1 - 1.1
    // = 0 and depth 11 to (12.1 - 1.1) / 11 = 1.
    Matrix_BuildPerspectiveFov(m, 1.5707964f, 2.0f, 1, 11);
    EXPECT_NEAR(m[5], 1.0f, 1e-6);
    EXPECT_NEAR(m[0], 0.5f, 1e-6);
    EXPECT_FLOAT_EQ(m[10], 11.0f / 10);
    EXPECT_FLOAT_EQ(m[14], -11.0f / 10);
}

TEST(MatrixTest, ProjectionGuardsGiveTheIdentity) {
    struct Case {
        int kind;  // 0 ortho, 1 perspective, 2 perspective fov
        float a, b, n, f;
    };
    // Every row makes one divisor zero: a width, height, angle or aspect of 0, or a near plane
    // equal to the far one.
    const Case cases[] = {{0, 0, 480, 1, 2}, {0, 640, 0, 1, 2}, {0, 640, 480, 3, 3}, {1, 0, 480, 1, 2},
                          {1, 640, 0, 1, 2}, {1, 640, 480, 5, 5}, {2, 0, 1, 1, 2},   {2, 1, 0, 1, 2},
                          {2, 1, 1, 7, 7}};
    for (const Case& c : cases) {
        float m[16];
        // Filled with 9 so that a guard which returns without writing the identity fails.
        for (float& x : m) x = 9.0f;
        if (c.kind == 0) Matrix_BuildOrtho(m, c.a, c.b, c.n, c.f);
        else if (c.kind == 1) Matrix_BuildPerspective(m, c.a, c.b, c.n, c.f);
        else Matrix_BuildPerspectiveFov(m, c.a, c.b, c.n, c.f);
        for (int i = 0; i < 16; ++i) EXPECT_EQ(m[i], i % 5 == 0 ? 1.0f : 0.0f) << c.kind << " element " << i;
    }
}

TEST(MatrixTest, RotationAndLookAt) {
    float m[16];
    Matrix_BuildRotationZ(m, 90);
    EXPECT_NEAR(m[1], -1.0f, 1e-6);
    EXPECT_NEAR(m[4], 1.0f, 1e-6);
    EXPECT_NEAR(m[0], 0.0f, 1e-6);
    EXPECT_EQ(m[10], 1.0f);
    EXPECT_EQ(m[15], 1.0f);

    const float eye[3] = {0, 0, -10}, at[3] = {0, 0, 0}, up[3] = {0, 1, 0};
    Matrix_BuildLookAt(m, eye, at, up);
    const float want[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 10, 1};
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(m[i], want[i], 1e-6) << i;

    // No guard: an up vector along the direction gives non-finite elements.
    const float along[3] = {0, 0, 1};
    Matrix_BuildLookAt(m, eye, at, along);
    // The cross product of parallel vectors has length zero, and normalising it divides by that
    // length.
    EXPECT_FALSE(std::isfinite(m[0]));
}

TEST(MatrixTest, ProductsAndInverse) {
    std::mt19937 rng(27);
    std::uniform_real_distribution<float> d(-4.0f, 4.0f);
    for (int round = 0; round < 50; ++round) {
        float a[16], b[16], separate[16];
        for (int i = 0; i < 16; ++i) {
            a[i] = d(rng);
            b[i] = d(rng);
        }
        Matrix_Multiply(separate, a, b);
        float inPlace[16];
        std::copy(a, a + 16, inPlace);
        // The destination is also the left operand, so results written early must not be read back
        // as input. The comparison is exact because the arithmetic should be the same.
        Matrix_MultiplySafe(inPlace, inPlace, b);
        for (int i = 0; i < 16; ++i) EXPECT_EQ(inPlace[i], separate[i]);

        float inv[16];
        std::copy(a, a + 16, inv);
        ASSERT_TRUE(Matrix_Inverse(inv));
        float product[16];
        Matrix_Multiply(product, a, inv);
        // The tolerance is wide because inverting a nearly singular random matrix magnifies float
        // rounding.
        for (int i = 0; i < 16; ++i) EXPECT_NEAR(product[i], i % 5 == 0 ? 1.0f : 0.0f, 2e-3) << round << " " << i;
    }
    // A singular matrix (two equal rows) is left untouched.
    float s[16] = {1, 2, 3, 4, 1, 2, 3, 4, 5, 6, 7, 8, 9, 1, 2, 3};
    float copy[16];
    std::copy(s, s + 16, copy);
    EXPECT_FALSE(Matrix_Inverse(s));
    for (int i = 0; i < 16; ++i) EXPECT_EQ(s[i], copy[i]);
}

TEST(MatrixTest, FrustumPlanesOfAnOrthographicProjection) {
    float m[16];
    Matrix_BuildOrtho(m, 2, 2, 0, 1);  // clip square is the world square [-1, 1]
    float planes[6][4];
    Matrix_FrustumPlanes(m, planes);
    // left: x + 1 >= 0; right: 1 - x >= 0; top: 1 - y; bottom: y + 1; near: z; far: 1 - z.
    const float want[6][4] = {{1, 0, 0, 1}, {-1, 0, 0, 1}, {0, -1, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 0}, {0, 0, -1, 1}};
    for (int p = 0; p < 6; ++p)
        for (int k = 0; k < 4; ++k) EXPECT_NEAR(planes[p][k], want[p][k], 1e-6) << p << " " << k;
}

}  // namespace
}  // namespace matrix_test
