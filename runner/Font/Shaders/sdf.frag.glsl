#version 330 core
#extension GL_ARB_separate_shader_objects : require
// "__qx_sdf_shader": the glyph's distance field (alpha, 0.5 on the edge)
// cut at the edge, smoothed over about one screen pixel. vn_SDF_Dist_UV
// turns texture-coordinate steps into steps of the field.
layout(std140) uniform PSConsts { vec2 vn_SDF_Dist_UV; };
uniform sampler2D vn_BaseTexture;
layout(location = 0) in vec4 v_Colour;
layout(location = 1) in vec2 v_TexCoord;
layout(location = 0) out vec4 o_Colour;
void main() {
    float d = texture(vn_BaseTexture, v_TexCoord).a;
    float w = clamp(length(fwidth(v_TexCoord) * vn_SDF_Dist_UV) * 0.5, 0.005, 0.25);
    o_Colour = vec4(v_Colour.rgb, v_Colour.a * smoothstep(0.5 - w, 0.5 + w, d));
}
