#version 330 core
#extension GL_ARB_separate_shader_objects : require
// Horizontal wave: each row is shifted by a sine of its height and of
// g_WavePhase (0..1, driven by the clock), g_WaveAmplitude pixels at most,
// g_WaveFrequency waves over the target's height.
layout(std140) uniform PSConsts {
    vec2 vn_pSurfaceTexelSize;
    float g_WavePhase;
    float g_WaveAmplitude;
    float g_WaveFrequency;
};
uniform sampler2D vn_BaseTexture;
layout(location = 0) in vec4 v_Colour;
layout(location = 1) in vec2 v_TexCoord;
layout(location = 0) out vec4 o_Colour;
void main() {
    float shift = sin((v_TexCoord.y * g_WaveFrequency + g_WavePhase) * 6.28318531) * g_WaveAmplitude;
    o_Colour = texture(vn_BaseTexture, v_TexCoord + vec2(shift * vn_pSurfaceTexelSize.x, 0.0));
}
