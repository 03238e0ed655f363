#version 330 core
#extension GL_ARB_separate_shader_objects : require
// The vertex stage every filter shares: the full-target quad passes its
// colour and texture coordinates through.
layout(std140, row_major) uniform VSConsts { mat4 vn_Matrices[5]; };
layout(location = 0) in vec3 in_Position;
layout(location = 1) in vec4 in_Colour;
layout(location = 2) in vec2 in_TextureCoord;
out gl_PerVertex { vec4 gl_Position; };
layout(location = 0) out vec4 v_Colour;
layout(location = 1) out vec2 v_TexCoord;
void main() {
    gl_Position = vec4(in_Position, 1.0) * vn_Matrices[4];
    v_Colour = in_Colour;
    v_TexCoord = in_TextureCoord;
}
