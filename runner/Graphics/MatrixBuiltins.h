// The matrix_* builtins (the renderer's view, projection and world matrices,
// the usual matrix builders, products, inverses, point transforms and a
// script-side stack of 51 matrices) and the "3D.." registrar, which also
// registers the GPU state builtins (GPUBuiltins.h).
//
// Main thread only.
#pragma once

#include <cstdint>

#include "runner/Code/RValue.h"

class CInstance;

namespace matrix_builtins {
#define VN_MATRIX_BUILTIN(name)                                                                            \
    void name([[maybe_unused]] RValue& result, CInstance*, CInstance*, [[maybe_unused]] int32_t argc, \
              [[maybe_unused]] RValue* args)
VN_MATRIX_BUILTIN(F_MatrixGet);
VN_MATRIX_BUILTIN(F_MatrixSet);
VN_MATRIX_BUILTIN(F_MatrixBuildIdentity);
VN_MATRIX_BUILTIN(F_MatrixBuild);
VN_MATRIX_BUILTIN(F_MatrixBuildLookAt);
VN_MATRIX_BUILTIN(F_MatrixBuildProjectionOrtho);
VN_MATRIX_BUILTIN(F_MatrixBuildProjectionPerspective);
VN_MATRIX_BUILTIN(F_MatrixBuildProjectionPerspectiveFov);
VN_MATRIX_BUILTIN(F_MatrixMultiply);
VN_MATRIX_BUILTIN(F_MatrixTransformVertex);
VN_MATRIX_BUILTIN(F_MatrixInverse);
VN_MATRIX_BUILTIN(F_MatrixStackPush);
VN_MATRIX_BUILTIN(F_MatrixStackPop);
VN_MATRIX_BUILTIN(F_MatrixStackSet);
VN_MATRIX_BUILTIN(F_MatrixStackClear);
VN_MATRIX_BUILTIN(F_MatrixStackTop);
VN_MATRIX_BUILTIN(F_MatrixStackIsEmpty);
}  // namespace matrix_builtins

// The matrix stack: entries 0 .. kMatrixStackSize - 1, the top index.
constexpr int32_t kMatrixStackSize = 51;
extern float g_MatrixStack[kMatrixStackSize][16];
extern int32_t g_MatrixStackTop;
// Top index 0, entry 0 the identity.
void MatrixStack_Clear();

// Registers the matrix, GPU state and flush builtins in their fixed order;
// sets the draw colour to white (all bits) after draw_flush and the matrix
// stack's bottom entry to the identity at the end.
void Builtins_Register3D();
