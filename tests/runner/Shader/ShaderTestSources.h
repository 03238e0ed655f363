// The vertex shader the shader tests draw with: positions and colours in,
// placed by the built-in constants' world-view-projection matrix.
#pragma once

// Everything before main, for a test that writes a main of its own.
#define VN_TEST_COLOUR_VS_HEAD                                                  \
    "#version 330 core\n"                                                       \
    "#extension GL_ARB_separate_shader_objects : require\n"                     \
    "layout(std140, row_major) uniform VSConsts { mat4 vn_Matrices[5]; };\n"    \
    "layout(location = 0) in vec3 in_Position;\n"                               \
    "layout(location = 1) in vec4 in_Colour;\n"                                 \
    "out gl_PerVertex { vec4 gl_Position; };\n"

namespace shader_test_sources {

inline constexpr char kColourVS[] =
    VN_TEST_COLOUR_VS_HEAD "void main() { gl_Position = vec4(in_Position, 1.0) * vn_Matrices[4] + 0.0 * in_Colour; }\n";

}  // namespace shader_test_sources
