#version 330 core
#extension GL_ARB_separate_shader_objects : require
// Colour tint: the colour multiplied by g_TintColour. In a single-layer pass
// the source is premultiplied, so the tint's alpha scales every channel;
// otherwise it scales alpha only.
layout(std140) uniform PSConsts { vec4 g_TintColour; float vn_pPreMultiplyAlpha; };
uniform sampler2D vn_BaseTexture;
layout(location = 0) in vec4 v_Colour;
layout(location = 1) in vec2 v_TexCoord;
layout(location = 0) out vec4 o_Colour;
void main() {
    vec4 c = texture(vn_BaseTexture, v_TexCoord);
    vec4 tinted = vec4(c.rgb * g_TintColour.rgb, c.a);
    vec4 alphaScale = mix(vec4(1.0, 1.0, 1.0, g_TintColour.a), vec4(g_TintColour.a), vn_pPreMultiplyAlpha);
    o_Colour = tinted * alphaScale;
}
