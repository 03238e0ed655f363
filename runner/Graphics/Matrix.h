// 4x4 matrix routines shared by the renderer, the cameras and the matrix
// builtins. A matrix is 16 floats in row-major order (element (row, column)
// at 4 * row + column); points are row vectors multiplied on the left
// (p' = p x M), so translation lives in row 3 and products compose left to
// right (world x view x projection). Left-handed view space, clip depth 0..1.
//
// Pure functions on caller memory.
#pragma once

// out = a x b. out must be distinct from a and b.
void Matrix_Multiply(float* out, const float* a, const float* b);
// The same product; out may be a (each row of a is read before that row of
// out is written), but must be distinct from b.
void Matrix_MultiplySafe(float* out, const float* a, const float* b);
// A view matrix looking from eye towards at. No guard: a zero direction or
// an up vector parallel to it gives non-finite elements.
void Matrix_BuildLookAt(float* out, const float* eye, const float* at, const float* up);
// The projections give the identity when width (fovY) or height (aspect) is
// 0 or near equals far.
void Matrix_BuildOrtho(float* out, float width, float height, float nearZ, float farZ);
void Matrix_BuildPerspective(float* out, float width, float height, float nearZ, float farZ);
void Matrix_BuildPerspectiveFov(float* out, float fovY, float aspect, float nearZ, float farZ);
void Matrix_BuildRotationZ(float* out, float degrees);
void Matrix_Identity(float* out);
// Inverts m in place by cofactor expansion. A determinant of exactly 0 leaves
// m as it is and answers false.
bool Matrix_Inverse(float* m);
// The six clipping planes (left, right, top, bottom, near, far) of a
// row-vector matrix, each (a, b, c, d) normalised by the length of (a, b, c).
void Matrix_FrustumPlanes(const float* m, float planes[6][4]);
