#version 330 core
#extension GL_ARB_separate_shader_objects : require
// "__qx_sdf_blur_shader": the soft drop shadow, rising from the field's
// lower to its upper threshold.
layout(std140) uniform PSConsts {
    vec2 vn_SDF_Blur_MinMax;
    vec4 vn_SDF_Blur_Col;
};
uniform sampler2D vn_BaseTexture;
layout(location = 0) in vec4 v_Colour;
layout(location = 1) in vec2 v_TexCoord;
layout(location = 0) out vec4 o_Colour;
void main() {
    float d = texture(vn_BaseTexture, v_TexCoord).a;
    float lo = vn_SDF_Blur_MinMax.x, hi = max(vn_SDF_Blur_MinMax.y, lo + 0.01);
    o_Colour = vec4(vn_SDF_Blur_Col.rgb, vn_SDF_Blur_Col.a * smoothstep(lo, hi, d)) * vec4(1.0, 1.0, 1.0, v_Colour.a);
}
