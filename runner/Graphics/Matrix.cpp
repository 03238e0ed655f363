// 4x4 matrix routines; see Matrix.h for the conventions.
#include "runner/Graphics/Matrix.h"

#include <cmath>
#include <cstring>

namespace matrix_maths {

// Builds, multiplies and inverts 4x4 matrices and takes view planes from them. A matrix is 16
// floats stored row by row, with translation in elements 12 to 14, so points multiply from the
// left as row vectors. Callers supply the output storage, and nothing is allocated. The projection
// builders map depth to 0..1, and Matrix_FrustumPlanes relies on that same range.
constexpr float kDegToRad = 0.017453292f;

// The length must not be zero, since it is divided by without a test. (3, 0, 4) becomes (0.6, 0,
// 0.8).
void Normalise(float v[3]) {
    float len = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    v[0] /= len;
    v[1] /= len;
    v[2] /= len;
}

// The output must not overlap an input, because each component is written while the inputs are
// still being read.
void Cross(float out[3], const float a[3], const float b[3]) {
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
}

float Dot(const float a[3], const float b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

}  // namespace matrix_maths

void Matrix_Identity(float* out) {
    std::memset(out, 0, 16 * sizeof(float));
    out[0] = out[5] = out[10] = out[15] = 1.0f;
}

// The output must be separate from both inputs: an element written early would be read again for
// later ones. With row vectors, the product applies a first and then b.
void Matrix_Multiply(float* out, const float* a, const float* b) {
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            float s = 0.0f;
            for (int k = 0; k < 4; ++k) s += a[4 * i + k] * b[4 * k + j];
            out[4 * i + j] = s;
        }
}

// The output may be the same array as a, because each row of a is copied before it is overwritten.
// It must not be b, whose rows are all read again for every output row.
void Matrix_MultiplySafe(float* out, const float* a, const float* b) {
    for (int i = 0; i < 4; ++i) {
        float row[4] = {a[4 * i], a[4 * i + 1], a[4 * i + 2], a[4 * i + 3]};
        for (int j = 0; j < 4; ++j) {
            float s = 0.0f;
            for (int k = 0; k < 4; ++k) s += row[k] * b[4 * k + j];
            out[4 * i + j] = s;
        }
    }
}

// Needs eye and at to differ, and up must be neither zero nor parallel to the view direction.
// Otherwise one of the normalised vectors has no length.
void Matrix_BuildLookAt(float* out, const float* eye, const float* at, const float* up) {
    using namespace matrix_maths;
    float z[3] = {at[0] - eye[0], at[1] - eye[1], at[2] - eye[2]};
    Normalise(z);
    float u[3] = {up[0], up[1], up[2]};
    Normalise(u);
    float x[3];
    // The operand order fixes the handedness. With up (0, 1, 0) and z (0, 0, 1), x comes out as
    // (1, 0, 0) and y as (0, 1, 0).
    Cross(x, u, z);
    Normalise(x);
    float y[3];
    Cross(y, z, x);
    Normalise(y);
    // The axes fill the columns, and the last row moves the eye to the origin. For an eye at (0,
    // 0, -10) looking along +z, the last z entry is 10, so the world origin lies at depth 10.
    const float m[16] = {x[0], y[0], z[0], 0, x[1], y[1], z[1], 0, x[2], y[2], z[2], 0,
                         -Dot(x, eye), -Dot(y, eye), -Dot(z, eye), 1};
    std::memcpy(out, m, sizeof m);
}

void Matrix_BuildOrtho(float* out, float width, float height, float nearZ, float farZ) {
    Matrix_Identity(out);
    // These inputs would divide by zero, so the caller gets the identity instead. The perspective
    // builders do the same.
    if (width == 0.0f || height == 0.0f || nearZ == farZ) return;
    out[0] = 2.0f / width;
    out[5] = 2.0f / height;
    // With near 1 and far 101, this is 0.01 and out[14] is -0.01, so z = 1 maps to 0 and z = 101
    // to 1.
    out[10] = 1.0f / (farZ - nearZ);
    out[14] = nearZ / (nearZ - farZ);
    out[15] = 1.0f;
}

void Matrix_BuildPerspective(float* out, float width, float height, float nearZ, float farZ) {
    Matrix_Identity(out);
    if (width == 0.0f || height == 0.0f || nearZ == farZ) return;
    // Clears the identity written above. In particular out[15] must be 0, so that w is z alone.
    std::memset(out, 0, 16 * sizeof(float));
    // Width and height are measured at the near plane: a point at x = width / 2 and z = nearZ gets
    // x equal to w, the edge of the view.
    out[0] = 2.0f * nearZ / width;
    out[5] = 2.0f * nearZ / height;
    out[10] = farZ / (farZ - nearZ);
    out[11] = 1.0f;
    // With near 1 and far 101, out[10] is 1.01 and this is -1.01. At z = 101 the sum is 101, and
    // dividing by w = 101 gives 1; at z = 1 it gives 0.
    out[14] = -nearZ * farZ / (farZ - nearZ);
}

void Matrix_BuildPerspectiveFov(float* out, float fovY, float aspect, float nearZ, float farZ) {
    Matrix_Identity(out);
    if (fovY == 0.0f || aspect == 0.0f || nearZ == farZ) return;
    std::memset(out, 0, 16 * sizeof(float));
    // The angle is the full vertical one, in radians. For pi / 2 the tangent is 1, so y is 1, and
    // an aspect of 2 makes out[0] 0.5.
    float y = 1.0f / std::tan(fovY / 2.0f);
    out[0] = y / aspect;
    out[5] = y;
    out[10] = farZ / (farZ - nearZ);
    out[11] = 1.0f;
    out[14] = -nearZ * farZ / (farZ - nearZ);
}

// Takes degrees, unlike the field of view above. At 90 degrees the point (1, 0) goes to (0, -1), a
// counterclockwise turn where y grows downwards.
void Matrix_BuildRotationZ(float* out, float degrees) {
    Matrix_Identity(out);
    float a = degrees * matrix_maths::kDegToRad;
    float c = std::cos(a), s = std::sin(a);
    out[0] = c;
    out[1] = -s;
    out[4] = s;
    out[5] = c;
}

bool Matrix_Inverse(float* m) {
    // Collects the transposed cofactors apart from m, since every entry needs the original
    // elements. It also leaves m unchanged when the inverse fails.
    float inv[16];
    inv[0] = m[5] * m[10] * m[15] - m[5] * m[11] * m[14] - m[9] * m[6] * m[15] + m[9] * m[7] * m[14] +
             m[13] * m[6] * m[11] - m[13] * m[7] * m[10];
    inv[4] = -m[4] * m[10] * m[15] + m[4] * m[11] * m[14] + m[8] * m[6] * m[15] - m[8] * m[7] * m[14] -
             m[12] * m[6] * m[11] + m[12] * m[7] * m[10];
    inv[8] = m[4] * m[9] * m[15] - m[4] * m[11] * m[13] - m[8] * m[5] * m[15] + m[8] * m[7] * m[13] +
             m[12] * m[5] * m[11] - m[12] * m[7] * m[9];
    inv[12] = -m[4] * m[9] * m[14] + m[4] * m[10] * m[13] + m[8] * m[5] * m[14] - m[8] * m[6] * m[13] -
              m[12] * m[5] * m[10] + m[12] * m[6] * m[9];
    inv[1] = -m[1] * m[10] * m[15] + m[1] * m[11] * m[14] + m[9] * m[2] * m[15] - m[9] * m[3] * m[14] -
             m[13] * m[2] * m[11] + m[13] * m[3] * m[10];
    inv[5] = m[0] * m[10] * m[15] - m[0] * m[11] * m[14] - m[8] * m[2] * m[15] + m[8] * m[3] * m[14] +
             m[12] * m[2] * m[11] - m[12] * m[3] * m[10];
    inv[9] = -m[0] * m[9] * m[15] + m[0] * m[11] * m[13] + m[8] * m[1] * m[15] - m[8] * m[3] * m[13] -
             m[12] * m[1] * m[11] + m[12] * m[3] * m[9];
    inv[13] = m[0] * m[9] * m[14] - m[0] * m[10] * m[13] - m[8] * m[1] * m[14] + m[8] * m[2] * m[13] +
              m[12] * m[1] * m[10] - m[12] * m[2] * m[9];
    inv[2] = m[1] * m[6] * m[15] - m[1] * m[7] * m[14] - m[5] * m[2] * m[15] + m[5] * m[3] * m[14] +
             m[13] * m[2] * m[7] - m[13] * m[3] * m[6];
    inv[6] = -m[0] * m[6] * m[15] + m[0] * m[7] * m[14] + m[4] * m[2] * m[15] - m[4] * m[3] * m[14] -
             m[12] * m[2] * m[7] + m[12] * m[3] * m[6];
    inv[10] = m[0] * m[5] * m[15] - m[0] * m[7] * m[13] - m[4] * m[1] * m[15] + m[4] * m[3] * m[13] +
              m[12] * m[1] * m[7] - m[12] * m[3] * m[5];
    inv[14] = -m[0] * m[5] * m[14] + m[0] * m[6] * m[13] + m[4] * m[1] * m[14] - m[4] * m[2] * m[13] -
              m[12] * m[1] * m[6] + m[12] * m[2] * m[5];
    inv[3] = -m[1] * m[6] * m[11] + m[1] * m[7] * m[10] + m[5] * m[2] * m[11] - m[5] * m[3] * m[10] -
             m[9] * m[2] * m[7] + m[9] * m[3] * m[6];
    inv[7] = m[0] * m[6] * m[11] - m[0] * m[7] * m[10] - m[4] * m[2] * m[11] + m[4] * m[3] * m[10] +
             m[8] * m[2] * m[7] - m[8] * m[3] * m[6];
    inv[11] = -m[0] * m[5] * m[11] + m[0] * m[7] * m[9] + m[4] * m[1] * m[11] - m[4] * m[3] * m[9] -
              m[8] * m[1] * m[7] + m[8] * m[3] * m[5];
    inv[15] = m[0] * m[5] * m[10] - m[0] * m[6] * m[9] - m[4] * m[1] * m[10] + m[4] * m[2] * m[9] +
              m[8] * m[1] * m[6] - m[8] * m[2] * m[5];
    // Expands along the first row of m, reusing the cofactors already in the first column of inv.
    float det = m[0] * inv[0] + m[1] * inv[4] + m[2] * inv[8] + m[3] * inv[12];
    // Only an exact zero is refused. A nearly singular matrix passes and yields very large
    // elements.
    if (det == 0.0f) return false;
    float r = 1.0f / det;
    for (int i = 0; i < 16; ++i) m[i] = inv[i] * r;
    return true;
}

void Matrix_FrustumPlanes(const float* m, float planes[6][4]) {
    // Column c of the row-vector matrix: elements (0..3, c).
    auto col = [m](int c, int r) { return m[4 * r + c]; };
    for (int k = 0; k < 4; ++k) {
        float c0 = col(0, k), c1 = col(1, k), c2 = col(2, k), c3 = col(3, k);
        // A clip coordinate is the point's product with one column, so x >= -w becomes (c3 + c0)
        // >= 0. The planes come in the order left, right, top, bottom, near, far, and a point is
        // inside when all six products are not negative.
        planes[0][k] = c3 + c0;
        planes[1][k] = c3 - c0;
        planes[2][k] = c3 - c1;
        planes[3][k] = c3 + c1;
        // The near plane is c2 alone because depth starts at 0 and not at -w.
        planes[4][k] = c2;
        planes[5][k] = c3 - c2;
    }
    for (int p = 0; p < 6; ++p) {
        // Only the normal's three parts give the length, but all four values are divided, so the
        // product with a point is a true distance. (0, 0, 2, -4) becomes (0, 0, 1, -2).
        float len = std::sqrt(planes[p][0] * planes[p][0] + planes[p][1] * planes[p][1] + planes[p][2] * planes[p][2]);
        for (int k = 0; k < 4; ++k) planes[p][k] /= len;
    }
}
