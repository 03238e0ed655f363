#version 330 core
#extension GL_ARB_separate_shader_objects : require
// "__qx_sdf_effect_shader": glow under outline under core, each cut from
// the distance field at its threshold (lower thresholds lie further out).
layout(std140) uniform PSConsts {
    vec2 vn_SDF_Dist_UV;
    float vn_SDF_DrawGlow;
    float vn_SDF_DrawOutline;
    vec2 vn_SDF_Glow_MinMax;
    float vn_SDF_Outline_Thresh;
    float vn_SDF_Core_Thresh;
    vec4 vn_SDF_Glow_Col;
    vec4 vn_SDF_Outline_Col;
    vec4 vn_SDF_Core_Col;
};
uniform sampler2D vn_BaseTexture;
layout(location = 0) in vec4 v_Colour;
layout(location = 1) in vec2 v_TexCoord;
layout(location = 0) out vec4 o_Colour;
// a over b, straight alpha.
vec4 Over(vec4 a, vec4 b) {
    float o = a.a + b.a * (1.0 - a.a);
    vec3 c = o > 0.0 ? (a.rgb * a.a + b.rgb * b.a * (1.0 - a.a)) / o : vec3(0.0);
    return vec4(c, o);
}
void main() {
    float d = texture(vn_BaseTexture, v_TexCoord).a;
    float w = clamp(length(fwidth(v_TexCoord) * vn_SDF_Dist_UV) * 0.5, 0.005, 0.25);
    vec4 c = vec4(0.0);
    if (vn_SDF_DrawGlow > 0.5) {
        float g = smoothstep(vn_SDF_Glow_MinMax.x, max(vn_SDF_Glow_MinMax.y, vn_SDF_Glow_MinMax.x + w), d);
        c = vec4(vn_SDF_Glow_Col.rgb, vn_SDF_Glow_Col.a * g);
    }
    if (vn_SDF_DrawOutline > 0.5) {
        float t = vn_SDF_Outline_Thresh;
        c = Over(vec4(vn_SDF_Outline_Col.rgb, vn_SDF_Outline_Col.a * smoothstep(t - w, t + w, d)), c);
    }
    float t = vn_SDF_Core_Thresh;
    c = Over(vec4(vn_SDF_Core_Col.rgb, vn_SDF_Core_Col.a * smoothstep(t - w, t + w, d)), c);
    o_Colour = c * v_Colour;
}
