// The matrix builtins and the matrix stack. All arithmetic is on 32-bit
// floats; results are the floats widened to reals. A result array given as
// the last argument is written in place (its entries become reals) and the
// builtin's own result is left as the caller preset it.
#include "runner/Graphics/MatrixBuiltins.h"

#include <cmath>
#include <cstring>

#include "runner/Code/Arguments.h"
#include "runner/Code/Error.h"
#include "runner/Code/RefCountedArray.h"
#include "runner/Code/ArrayBuild.h"
#include "runner/Graphics/Graphics.h"
#include "runner/Graphics/Matrix.h"

// Only entry 0 starts as a usable matrix, the identity; the initialiser leaves the others all zero
// until a push writes them.
float g_MatrixStack[kMatrixStackSize][16] = {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}};
// Index of the top entry, not a count. It runs from 0 to kMatrixStackSize - 1, so there is always
// a top to read, and 50 pushes fit above the bottom entry.
int32_t g_MatrixStackTop = 0;

// Entries above the bottom keep their old numbers. That does no harm, since a push writes its
// entry before it raises the top index to it.
void MatrixStack_Clear() {
    g_MatrixStackTop = 0;
    Matrix_Identity(g_MatrixStack[0]);
}

namespace matrix_builtins {
namespace {

// Pi / 180: 90 degrees becomes about 1.5708.
constexpr float kDegToRad = 0.017453292f;

// The record of an array value of exactly n entries, else null.
RefCountedArray* ArrayOf(const RValue* v, int32_t n) {
    // The kind is tested first because pRefArray only means something for an array value; an array
    // value without a record counts as a mismatch too.
    if (RValue_Kind(v) != VALUE_ARRAY || v->pRefArray == nullptr) return nullptr;
    return v->pRefArray->length == n ? v->pRefArray : nullptr;
}
bool IsArray(const RValue* v) { return RValue_Kind(v) == VALUE_ARRAY; }
// For use after IsArray has answered true: it reads pRefArray without looking at the kind, and
// takes a missing record as length 0.
int32_t LengthOf(const RValue* v) { return v->pRefArray != nullptr ? v->pRefArray->length : 0; }

// The 16 entries of an array known to hold 16: reals as they are, anything
// else through the real conversion (which raises its own errors), each then
// narrowed to a float.
void ReadEntries(const RefCountedArray* a, float* out, int32_t n) {
    // The entries land in the caller's floats, so once this returns the source array may be
    // overwritten. The builtins rely on that when a result array is also an operand.
    for (int32_t k = 0; k < n; ++k) {
        const RValue* e = &a->items[k];
        out[k] = static_cast<float>(RValue_Kind(e) == VALUE_NUMBER ? e->val : RValue_ToReal(e));
    }
}

// n must not exceed the array's length, which is not tested here; callers get the array from
// ArrayOf with the same n.
void WriteEntries(RefCountedArray* a, const float* m, int32_t n) {
    for (int32_t k = 0; k < n; ++k) RValue_SetReal(&a->items[k], static_cast<double>(m[k]));
}

// n is at most 16, the size of the local buffer. The value already in result is released before
// the new array is stored over it.
void NewArray(RValue& result, const float* m, int32_t n) {
    double reals[16];
    for (int32_t k = 0; k < n; ++k) reals[k] = m[k];
    RValue_FreeIfCounted(&result);
    Array_CreateFromReals(&result, n, reals);
}

// The result of a builder: into the array at args[index] when the count
// reaches it (which must then be a 16-entry array), else a new array.
void PutResult(RValue& result, int32_t argc, RValue* args, int32_t index, const float* m, const char* name) {
    // index equals the number of required arguments, so the count exceeds it only when the
    // optional array was passed: matrix_build has index 9, and a count of 10 makes args[9] the
    // target.
    if (argc > index) {
        RefCountedArray* a = ArrayOf(&args[index], 16);
        if (a == nullptr) {
            Error_Raise("%s::Illegal result matrix, expecting an array with 16 elements", name);
            return;
        }
        WriteEntries(a, m, 16);
        return;
    }
    NewArray(result, m, 16);
}

// Checks a result array before any work that would be lost.
bool ResultArrayOk(int32_t argc, RValue* args, int32_t index, int32_t n, const char* name) {
    // An absent result array is fine, as PutResult then makes a new one.
    if (argc <= index || ArrayOf(&args[index], n) != nullptr) return true;
    Error_Raise("%s::Illegal result matrix, expecting an array with %d elements", name, n);
    return false;
}

// Takes three consecutive arguments starting at first; the look-at builder uses 0, 3 and 6 for its
// three vectors.
void ReadVec3(int32_t argc, RValue* args, int32_t first, float out[3]) {
    for (int32_t k = 0; k < 3; ++k) out[k] = Arg_GetFloat(argc, args, first + k);
}

}  // namespace

VN_MATRIX_BUILTIN(F_MatrixGet) {
    if (argc != 1 && argc != 2) {
        Error_Raise("matrix_get::Illegal argument count expected 1 or 2 got %d", int(argc));
        return;
    }
    // The cast to unsigned lets one comparison reject both ends: -1 turns into 4294967295, which
    // is greater than 2.
    const uint32_t type = static_cast<uint32_t>(Arg_GetInt32(argc, args, 0));
    if (type > 2) {
        Error_Raise("Illegal matrix type");
        return;
    }
    if (!ResultArrayOk(argc, args, 1, 16, "matrix_get")) return;
    float m[16];
    Graphics::GetMatrix(static_cast<int>(type), m);
    PutResult(result, argc, args, 1, m, "matrix_get");
}

VN_MATRIX_BUILTIN(F_MatrixSet) {
    // The count is not part of the builtin's contract, but a missing matrix
    // is never read.
    if (argc < 2) {
        Error_Raise("matrix_set::Illegal argument count expected 2 got %d", int(argc));
        return;
    }
    const uint32_t type = static_cast<uint32_t>(Arg_GetInt32(argc, args, 0));
    if (type > 2) {
        Error_Raise("Illegal matrix type");
        return;
    }
    // Two separate tests, so that a value that is no array and an array of the wrong length raise
    // different messages.
    if (!IsArray(&args[1])) {
        Error_Raise("Illegal argument type, expecting matrix");
        return;
    }
    const RefCountedArray* a = ArrayOf(&args[1], 16);
    if (a == nullptr) {
        Error_Raise("Illegal matrix");
        return;
    }
    float m[16];
    ReadEntries(a, m, 16);
    // The world matrix has no part in the view area, so this branch alone skips UpdateViewArea.
    if (type == Graphics::kMatrixWorld) {
        Graphics::SetMatrix(Graphics::kMatrixWorld, m);
    } else if (type == Graphics::kMatrixProjection) {
        float view[16];
        Graphics::GetMatrix(Graphics::kMatrixView, view);
        Graphics::SetMatrix(Graphics::kMatrixProjection, m);
        // Works from m as the script gave it, not from the projection read back after SetMatrix;
        // the view branch has to take the flip out because it does read the stored one.
        Graphics::UpdateViewArea(view, m, nullptr, nullptr);
    } else {
        float projection[16];
        Graphics::GetMatrix(Graphics::kMatrixProjection, projection);
        if (Graphics::kRenderTargetYDirection != -1) {
            // The view area is worked out without the projection's flip.
            float flip[16], unflipped[16];
            Matrix_Identity(flip);
            // Multiplying by this on the right negates column 1 (elements 1, 5, 9 and 13), which
            // is clip y. Negating twice restores the original, so the same matrix that adds a flip
            // also removes it.
            flip[5] = -1.0f;
            // Matrix_Multiply needs an output distinct from its inputs, hence the detour through a
            // second array.
            Matrix_Multiply(unflipped, projection, flip);
            std::memcpy(projection, unflipped, sizeof projection);
        }
        Graphics::SetMatrix(Graphics::kMatrixView, m);
        Graphics::UpdateViewArea(m, projection, nullptr, nullptr);
    }
}

VN_MATRIX_BUILTIN(F_MatrixBuildIdentity) {
    (void)argc;
    (void)args;
    float m[16];
    Matrix_Identity(m);
    NewArray(result, m, 16);
}

// Arguments 0-2 are the position, 3-5 the rotations in degrees about x, y and z, 6-8 the scale.
// The matrix is the closed form of rotation about y, then x, then z, then scale, then translation,
// for row vectors.
VN_MATRIX_BUILTIN(F_MatrixBuild) {
    if (argc != 9 && argc != 10) {
        Error_Raise("matrix_build::Illegal argument count expected 9 or 10 got %d", int(argc));
        return;
    }
    float v[9];
    for (int32_t k = 0; k < 9; ++k) v[k] = Arg_GetFloat(argc, args, k);
    if (!ResultArrayOk(argc, args, 9, 16, "matrix_build")) return;
    // The negated angles set the direction of turn: with a z rotation of 90, sz is -1 and cz about
    // 0, so the point (1, 0, 0) goes to (0, -1, 0) at unit scale.
    const float a = -v[3] * kDegToRad, b = -v[4] * kDegToRad, c = -v[5] * kDegToRad;
    const float sx = std::sin(a), cx = std::cos(a), sy = std::sin(b), cy = std::cos(b), sz = std::sin(c),
                cz = std::cos(c);
    const float xs = v[6], ys = v[7], zs = v[8];
    // The scale factors multiply whole columns, so they act along the axes after the rotation.
    // With a z rotation of 90 and a scale of (2, 3, 1), the point (1, 0, 0) ends at (0, -3, 0)
    // plus the position: it is stretched by ys, not xs.
    const float m[16] = {(cz * cy - sx * sz * sy) * xs, (sz * cy + sx * cz * sy) * ys, -sy * cx * zs, 0.0f,
                         -sz * cx * xs,                 cz * cx * ys,                  sx * zs,       0.0f,
                         (sx * sz * cy + cz * sy) * xs, (sz * sy - sx * cz * cy) * ys, cy * cx * zs,  0.0f,
                         v[0],                          v[1],                          v[2],          1.0f};
    PutResult(result, argc, args, 9, m, "matrix_build");
}

VN_MATRIX_BUILTIN(F_MatrixBuildLookAt) {
    if (argc != 9 && argc != 10) {
        Error_Raise("matrix_build_lookat::Illegal argument count expected 9 or 10 got %d", int(argc));
        return;
    }
    float eye[3], at[3], up[3];
    ReadVec3(argc, args, 0, eye);
    ReadVec3(argc, args, 3, at);
    ReadVec3(argc, args, 6, up);
    if (!ResultArrayOk(argc, args, 9, 16, "matrix_build_lookat")) return;
    float m[16];
    Matrix_BuildLookAt(m, eye, at, up);
    PutResult(result, argc, args, 9, m, "matrix_build_lookat");
}

// Unlike the two perspective builders, this raises no error for a zero width or height; the script
// gets the identity that Matrix_BuildOrtho falls back to.
VN_MATRIX_BUILTIN(F_MatrixBuildProjectionOrtho) {
    if (argc != 4 && argc != 5) {
        Error_Raise("matrix_build_projection_ortho::Illegal argument count expected 4 or 5 got %d", int(argc));
        return;
    }
    const float w = Arg_GetFloat(argc, args, 0), h = Arg_GetFloat(argc, args, 1);
    const float n = Arg_GetFloat(argc, args, 2), f = Arg_GetFloat(argc, args, 3);
    if (!ResultArrayOk(argc, args, 4, 16, "matrix_build_projection_ortho")) return;
    float m[16];
    Matrix_BuildOrtho(m, w, h, n, f);
    PutResult(result, argc, args, 4, m, "matrix_build_projection_ortho");
}

VN_MATRIX_BUILTIN(F_MatrixBuildProjectionPerspective) {
    if (argc != 4 && argc != 5) {
        Error_Raise("matrix_build_projection_perspective::Illegal argument count expected 4 or 5 got %d", int(argc));
        return;
    }
    const float w = Arg_GetFloat(argc, args, 0), h = Arg_GetFloat(argc, args, 1);
    const float n = Arg_GetFloat(argc, args, 2), f = Arg_GetFloat(argc, args, 3);
    // Stops the identity fallback of Matrix_BuildPerspective from passing for a projection. Only
    // exact zeros are refused: negative sizes go through, and near equal to far still yields the
    // identity.
    if (w == 0.0f || h == 0.0f) {
        Error_Raise("matrix_build_projection_perspective() - can't have width or height of zero");
        return;
    }
    if (!ResultArrayOk(argc, args, 4, 16, "matrix_build_projection_perspective")) return;
    float m[16];
    Matrix_BuildPerspective(m, w, h, n, f);
    PutResult(result, argc, args, 4, m, "matrix_build_projection_perspective");
}

VN_MATRIX_BUILTIN(F_MatrixBuildProjectionPerspectiveFov) {
    if (argc != 4 && argc != 5) {
        Error_Raise("matrix_build_projection_perspective_fov::Illegal argument count expected 4 or 5 got %d",
                    int(argc));
        return;
    }
    const float fov = Arg_GetFloat(argc, args, 0), aspect = Arg_GetFloat(argc, args, 1);
    const float n = Arg_GetFloat(argc, args, 2), f = Arg_GetFloat(argc, args, 3);
    if (fov == 0.0f || aspect == 0.0f) {
        Error_Raise("matrix_build_projection_perspective_fov() - can't have fov or aspect of zero");
        return;
    }
    if (!ResultArrayOk(argc, args, 4, 16, "matrix_build_projection_perspective_fov")) return;
    float m[16];
    // Scripts give the angle in degrees while the matrix routine takes radians, so 60 is passed on
    // as about 1.0472.
    Matrix_BuildPerspectiveFov(m, fov * kDegToRad, aspect, n, f);
    PutResult(result, argc, args, 4, m, "matrix_build_projection_perspective_fov");
}

// Computes args[0] x args[1], so a point transformed by the result meets args[0] first. Both
// operands are copied to local floats before anything is written, which lets the result array be
// one of them.
VN_MATRIX_BUILTIN(F_MatrixMultiply) {
    if (argc != 2 && argc != 3) {
        Error_Raise("Illegal argument count expected 2 or 3 got %d", int(argc));
        return;
    }
    if (!IsArray(&args[0]) || !IsArray(&args[1])) {
        Error_Raise("Illegal argument type expected array");
        return;
    }
    const RefCountedArray* a = ArrayOf(&args[0], 16);
    const RefCountedArray* b = ArrayOf(&args[1], 16);
    if (a == nullptr || b == nullptr) {
        Error_Raise("Illegal matrix expected array with 16 elements");
        return;
    }
    if (!ResultArrayOk(argc, args, 2, 16, "matrix_multiply")) return;
    float ma[16], mb[16], m[16];
    ReadEntries(a, ma, 16);
    ReadEntries(b, mb, 16);
    Matrix_Multiply(m, ma, mb);
    PutResult(result, argc, args, 2, m, "matrix_multiply");
}

VN_MATRIX_BUILTIN(F_MatrixInverse) {
    if (argc != 1 && argc != 2) {
        Error_Raise("matrix_inverse: Illegal argument count expected 1 got %d", int(argc));
        return;
    }
    if (!IsArray(&args[0])) {
        Error_Raise("matrix_inverse: Illegal argument type expected array");
        return;
    }
    const RefCountedArray* a = ArrayOf(&args[0], 16);
    if (a == nullptr) {
        Error_Raise("matrix_inverse: Illegal matrix expected array with 16 elements");
        return;
    }
    if (!ResultArrayOk(argc, args, 1, 16, "matrix_inverse")) return;
    float m[16];
    ReadEntries(a, m, 16);
    // A singular matrix has no inverse to return: the result becomes undefined and a result array
    // that was passed keeps its entries. Scripts that pass one must therefore test the returned
    // value to notice.
    if (!Matrix_Inverse(m)) {
        RValue_FreeIfCounted(&result);
        result.v64 = 0;
        result.flags = 0;
        result.kind = VALUE_UNDEFINED;
        return;
    }
    PutResult(result, argc, args, 1, m, "matrix_inverse");
}

VN_MATRIX_BUILTIN(F_MatrixTransformVertex) {
    // A wrong count ends quietly here, with the result as the caller preset it.
    if (argc < 4 || argc > 6) return;
    if (!IsArray(&args[0])) {
        Error_Raise("Illegal argument type");
        return;
    }
    // A matrix of another length is refused rather than read past its end.
    const RefCountedArray* a = ArrayOf(&args[0], 16);
    if (a == nullptr) {
        Error_Raise("matrix_transform_vertex::Illegal matrix, expecting an array with 16 elements (got %d)",
                    int(LengthOf(&args[0])));
        return;
    }
    const float x = Arg_GetFloat(argc, args, 1), y = Arg_GetFloat(argc, args, 2), z = Arg_GetFloat(argc, args, 3);
    float w = 1.0f;
    // An explicit undefined keeps w at 1, which lets a script reach the sixth argument without
    // choosing a w.
    if (argc >= 5 && RValue_Kind(&args[4]) != VALUE_UNDEFINED) w = Arg_GetFloat(argc, args, 4);
    RefCountedArray* out = nullptr;
    // A sixth argument that is not an array is ignored and the point comes back in a new array;
    // only an array of the wrong length is an error.
    if (argc == 6 && IsArray(&args[5])) {
        out = ArrayOf(&args[5], 4);
        if (out == nullptr) {
            Error_Raise("matrix_transform_vertex::Illegal result matrix, expecting an array with 4 elements");
            return;
        }
    }
    float m[16];
    ReadEntries(a, m, 16);
    // Row vector times matrix, without a division by the resulting w. Row 3 is weighted by the
    // incoming w: with m[12] = 10 and the rest the identity, x = 1 gives 11 for w = 1 but stays 1
    // for w = 0.
    const float p[4] = {x * m[0] + y * m[4] + z * m[8] + w * m[12], x * m[1] + y * m[5] + z * m[9] + w * m[13],
                        x * m[2] + y * m[6] + z * m[10] + w * m[14], x * m[3] + y * m[7] + z * m[11] + w * m[15]};
    // The argument count picks the shape: four arguments give x, y, z, while five or six give all
    // four components, even when w was undefined.
    if (argc == 4) {
        NewArray(result, p, 3);
    } else if (out != nullptr) {
        WriteEntries(out, p, 4);
    } else {
        NewArray(result, p, 4);
    }
}

VN_MATRIX_BUILTIN(F_MatrixStackPush) {
    // The new entry goes to top + 1, so the last index that may be pushed from is kMatrixStackSize
    // - 2. A refused push leaves the stack as it was.
    if (g_MatrixStackTop >= kMatrixStackSize - 1) {
        Error_Raise("matrix_stack_push() - stack is full");
        return;
    }
    float* top = g_MatrixStack[g_MatrixStackTop];
    // Without an argument the top is duplicated, so a script can change the copy and pop back to
    // the original.
    if (argc == 0) {
        std::memcpy(g_MatrixStack[g_MatrixStackTop + 1], top, sizeof g_MatrixStack[0]);
        ++g_MatrixStackTop;
        return;
    }
    if (!IsArray(&args[0])) {
        Error_Raise("matrix_stack_push() - argument must be matrix");
        return;
    }
    const RefCountedArray* a = ArrayOf(&args[0], 16);
    if (a == nullptr) {
        Error_Raise("matrix_stack_push() - matrix not valid");
        return;
    }
    float m[16];
    ReadEntries(a, m, 16);
    // The new matrix stands on the left, so points go through it first and then through everything
    // already stacked, as a child's transform inside its parent's. The product is written one
    // entry up, which keeps it distinct from top.
    Matrix_Multiply(g_MatrixStack[g_MatrixStackTop + 1], m, top);
    ++g_MatrixStackTop;
}

VN_MATRIX_BUILTIN(F_MatrixStackPop) {
    (void)argc;
    (void)args;
    // Popping at the bottom is no error: the index reaches -1 and the clear brings it back to 0
    // with the identity, which also discards anything matrix_stack_set had put in entry 0.
    if (--g_MatrixStackTop < 0) MatrixStack_Clear();
}

VN_MATRIX_BUILTIN(F_MatrixStackSet) {
    if (argc != 1 || !IsArray(&args[0])) {
        Error_Raise("matrix_stack_set() - expects matrix");
        return;
    }
    const RefCountedArray* a = ArrayOf(&args[0], 16);
    if (a == nullptr) {
        Error_Raise("matrix_stack_set() - Illegal matrix");
        return;
    }
    float m[16];
    ReadEntries(a, m, 16);
    // Replaces the top without multiplying it by what lies below. The entries pass through m
    // first, so the stack is written only after all 16 have been converted.
    std::memcpy(g_MatrixStack[g_MatrixStackTop], m, sizeof m);
}

VN_MATRIX_BUILTIN(F_MatrixStackClear) {
    (void)argc;
    (void)args;
    MatrixStack_Clear();
}

VN_MATRIX_BUILTIN(F_MatrixStackTop) {
    (void)argc;
    (void)args;
    // Hands out a copy as a new array; editing it does not change the stack.
    NewArray(result, g_MatrixStack[g_MatrixStackTop], 16);
}

VN_MATRIX_BUILTIN(F_MatrixStackIsEmpty) {
    (void)argc;
    (void)args;
    RValue_FreeIfCounted(&result);
    // Empty means the top index is at the bottom entry, even if matrix_stack_set has given that
    // entry something other than the identity.
    RValue_FromReal(&result, g_MatrixStackTop == 0 ? 1.0 : 0.0);
}

}  // namespace matrix_builtins
