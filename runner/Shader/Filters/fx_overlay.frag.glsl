#version 330 core
#extension GL_ARB_separate_shader_objects : require
// Texture overlay: g_OverlayTexture tiled at its own pixel size over the
// target, anchored to the room through the camera offset, multiplied into
// the colour by g_OverlayStrength.
layout(std140) uniform PSConsts {
    vec2 vn_pSurfaceDimensions;
    vec2 vn_pCamOffset;
    vec2 g_OverlayTextureDimensions;
    float g_OverlayStrength;
};
uniform sampler2D vn_BaseTexture;
uniform sampler2D g_OverlayTexture;
layout(location = 0) in vec4 v_Colour;
layout(location = 1) in vec2 v_TexCoord;
layout(location = 0) out vec4 o_Colour;
void main() {
    vec4 c = texture(vn_BaseTexture, v_TexCoord);
    vec2 size = max(g_OverlayTextureDimensions, vec2(1.0));
    vec2 uv = (v_TexCoord * vn_pSurfaceDimensions + vn_pCamOffset) / size;
    vec4 o = texture(g_OverlayTexture, uv);
    o_Colour = vec4(mix(c.rgb, c.rgb * o.rgb, g_OverlayStrength), c.a);
}
