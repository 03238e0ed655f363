// scr_game: the post-process of the finished picture. Normally the picture is
// drawn as it is; with bw_mode on it goes through shader 0 (black and white)
// and a two-level glow from its bright pass is added: a near glow at
// 1/down of the size and a far one at 1/(down * wide), both stretched back
// over the picture with filtering, which softens them into a halo.
#include "game/scr_game/scr_game_post.h"

#include "game/scr_visual/scr_visual.h"

namespace scr_game {
// Draws a surface to a rectangle, either plainly or in several passes when bw_mode is on. The
// passes shrink its bright parts into a near surface, shrink that into a far one, draw the picture
// through the shader and then add both surfaces on top. The two glow surfaces live in globals
// between frames and go through surface_fit before each use, which replaces them when they are
// gone or have the wrong size. Shader, render target, blend mode and filtering are shared GPU
// state, so each pass puts back what it changed before the next relies on it.
extern ::vnl::UnitRecords vnl_unit;

namespace post {

VNL_BUILTIN(max, "max");
VNL_BUILTIN(clamp, "clamp");
VNL_BUILTIN(surface_exists, "surface_exists");
VNL_BUILTIN(surface_get_width, "surface_get_width");
VNL_BUILTIN(surface_get_height, "surface_get_height");
VNL_BUILTIN(surface_create, "surface_create");
VNL_BUILTIN(surface_free, "surface_free");
VNL_BUILTIN(surface_set_target, "surface_set_target");
VNL_BUILTIN(surface_reset_target, "surface_reset_target");
VNL_BUILTIN(draw_clear_alpha, "draw_clear_alpha");
VNL_BUILTIN(draw_surface_stretched, "draw_surface_stretched");
VNL_BUILTIN(draw_surface_stretched_ext, "draw_surface_stretched_ext");
VNL_BUILTIN(shader_set, "shader_set");
VNL_BUILTIN(shader_reset, "shader_reset");
VNL_BUILTIN(shader_set_uniform_f, "shader_set_uniform_f");
VNL_BUILTIN(gpu_set_tex_filter, "gpu_set_tex_filter");
VNL_BUILTIN(gpu_get_tex_filter, "gpu_get_tex_filter");
VNL_BUILTIN(gpu_set_blendmode, "gpu_set_blendmode");
VNL_VAR(bw_mode);
VNL_VAR(bw_gain_handle);
VNL_VAR(bw_pivot_handle);
VNL_VAR(bw_contrast_handle);
VNL_VAR(bw_gamma_handle);
VNL_VAR(bw_threshold_handle);
VNL_VAR(bw_bright_handle);
VNL_VAR(bw_glow_near);
VNL_VAR(bw_glow_far);
VNL_STRING(bw_gain, "bw_gain");
VNL_STRING(bw_pivot, "bw_pivot");
VNL_STRING(bw_contrast, "bw_contrast");
VNL_STRING(bw_gamma, "bw_gamma");
VNL_STRING(bw_glow_threshold, "bw_glow_threshold");
VNL_STRING(bw_glow_strength, "bw_glow_strength");
VNL_STRING(bw_glow_halo, "bw_glow_halo");
VNL_STRING(glow_downscale, "glow_downscale");
VNL_STRING(glow_wide, "glow_wide");

namespace {

constexpr uint64_t kRefTypeShader = 0x01000008;
constexpr int kWhite = 16777215;
// These two are GameMaker's blend mode values bm_normal (0) and bm_add (1).
constexpr int kBlendAdd = 1;
constexpr int kBlendNormal = 0;

vnl::Local Vis(CInstance* self, CInstance* other, const vnl::ConstString& key) {
    return vnl::CallScript(self, other, scr_visual::vnl_Script_vis, key);
}

// Shader asset 0 as a reference of the shader kind.
vnl::Local Shader0() {
    vnl::Local ref;
    ref.kind = VALUE_REF;
    // The reference packs the asset type into the upper 32 bits and the index into the lower ones,
    // which stay 0 here. The shift is done on an unsigned 64-bit value.
    ref.v64 = int64_t(kRefTypeShader << 32);
    return ref;
}

// surface cleared to transparent black, source drawn stretched over (0, 0, w, h).
void DrawInto(CInstance* self, CInstance* other, const RValue& target, const RValue& source, const RValue& w,
              const RValue& h) {
    VNL_CALL(surface_set_target, target);
    // A surface keeps its old pixels, or holds undefined ones when new, so it is cleared before
    // each use; otherwise earlier glow would show through transparent parts.
    VNL_CALL(draw_clear_alpha, 0, 0);
    VNL_CALL(draw_surface_stretched, source, 0, 0, w, h);
    VNL_CALL(surface_reset_target);
}

}  // namespace

// The caller must store the returned surface, as the one passed in may have been freed. Surfaces
// are volatile in GameMaker and can vanish between frames, so this has to run before each use and
// not just once.
VNL_SCRIPT(surface_fit) {
    VNL_LINE(1);
    const vnl::Local s(VNL_ARG(0));
    const vnl::Local w(VNL_ARG(1));
    const vnl::Local h(VNL_ARG(2));
    if (vnl::Truth(VNL_CALL(surface_exists, s)) &&
        (!vnl::Equal(VNL_CALL(surface_get_width, s), w) || !vnl::Equal(VNL_CALL(surface_get_height, s), h))) {
        VNL_CALL(surface_free, s);
    }
    VNL_LINE(2);
    // Existence is asked again because the size check above may just have freed it; a lost surface
    // and a wrongly sized one thus both end in surface_create.
    if (vnl::Truth(VNL_CALL(surface_exists, s))) VNL_RETURN(s);
    VNL_RETURN(VNL_CALL(surface_create, w, h));
}

// Leaves the shader active, so the caller has to call shader_reset after drawing. An argument of 1
// is used for the glow's bright pass and 0 for the picture itself.
VNL_SCRIPT(bw_shader_set) {
    VNL_LINE(10);
    // The shader must be current before its uniforms are set, as shader_set_uniform_f writes to
    // the active one.
    VNL_CALL(shader_set, Shader0());
    VNL_CALL(shader_set_uniform_f, vnl::GetGlobal(var_bw_gain_handle), Vis(self, other, str_bw_gain));
    VNL_CALL(shader_set_uniform_f, vnl::GetGlobal(var_bw_pivot_handle), Vis(self, other, str_bw_pivot));
    VNL_CALL(shader_set_uniform_f, vnl::GetGlobal(var_bw_contrast_handle), Vis(self, other, str_bw_contrast));
    VNL_CALL(shader_set_uniform_f, vnl::GetGlobal(var_bw_gamma_handle), Vis(self, other, str_bw_gamma));
    VNL_CALL(shader_set_uniform_f, vnl::GetGlobal(var_bw_threshold_handle), Vis(self, other, str_bw_glow_threshold));
    VNL_CALL(shader_set_uniform_f, vnl::GetGlobal(var_bw_bright_handle), VNL_ARG(0));
    return result;
}

VNL_SCRIPT(post_layer_draw) {
    VNL_LINE(20);
    const vnl::Local surface(VNL_ARG(0));
    const vnl::Local x(VNL_ARG(1));
    const vnl::Local y(VNL_ARG(2));
    const vnl::Local w(VNL_ARG(3));
    const vnl::Local h(VNL_ARG(4));
    if (!vnl::Truth(vnl::GetGlobal(var_bw_mode))) {
        VNL_CALL(draw_surface_stretched, surface, x, y, w, h);
        return result;
    }
    VNL_LINE(21);
    // The caller's filtering (on where the layer is drawn scaled) is given
    // back after the glow passes, for the picture and at the end.
    const vnl::Local filter = vnl::Bool(vnl::Truth(VNL_CALL(gpu_get_tex_filter)));
    const vnl::Local strength = Vis(self, other, str_bw_glow_strength);
    const vnl::Local halo = Vis(self, other, str_bw_glow_halo);
    // With a strength of 0 or less no glow surface is made or drawn, and the filter setting is not
    // touched.
    const bool glow = vnl::Greater(strength, 0);
    VNL_LINE(22);
    if (glow) {
        // The lower bound of 2 keeps a zero setting from dividing by zero and makes each level
        // really smaller; the bound of 1 below keeps tiny pictures from asking for an empty
        // surface. For 1920 by 1080 with both settings at 4, near is 480 by 270 and far is 120 by
        // 67.
        const vnl::Local down = VNL_CALL(max, 2, Vis(self, other, str_glow_downscale));
        const vnl::Local wide = VNL_CALL(max, 2, Vis(self, other, str_glow_wide));
        const vnl::Local nw = VNL_CALL(max, 1, vnl::IntDiv(w, down));
        const vnl::Local nh = VNL_CALL(max, 1, vnl::IntDiv(h, down));
        const vnl::Local fw = VNL_CALL(max, 1, vnl::IntDiv(nw, wide));
        const vnl::Local fh = VNL_CALL(max, 1, vnl::IntDiv(nh, wide));
        VNL_LINE(23);
        vnl::SetGlobal(var_bw_glow_near, VNL_CALL_SCRIPT(surface_fit, vnl::GetGlobal(var_bw_glow_near), nw, nh));
        vnl::SetGlobal(var_bw_glow_far, VNL_CALL_SCRIPT(surface_fit, vnl::GetGlobal(var_bw_glow_far), fw, fh));
        VNL_LINE(24);
        VNL_CALL(gpu_set_tex_filter, true);
        // The bright pass runs only while shrinking into the near surface. The far one is made
        // from that result without a shader, so the threshold is not applied twice.
        VNL_CALL_SCRIPT(bw_shader_set, 1);
        DrawInto(self, other, vnl::GetGlobal(var_bw_glow_near), surface, nw, nh);
        VNL_CALL(shader_reset);
        VNL_LINE(25);
        DrawInto(self, other, vnl::GetGlobal(var_bw_glow_far), vnl::GetGlobal(var_bw_glow_near), fw, fh);
        VNL_CALL(gpu_set_tex_filter, filter);
    }
    VNL_LINE(26);
    VNL_CALL_SCRIPT(bw_shader_set, 0);
    VNL_CALL(draw_surface_stretched, surface, x, y, w, h);
    VNL_CALL(shader_reset);
    VNL_LINE(27);
    if (glow) {
        VNL_CALL(gpu_set_tex_filter, true);
        VNL_CALL(gpu_set_blendmode, kBlendAdd);
        // White means no tint, and the strength works as alpha, hence the clamp to 0 to 1. The far
        // level is weighted by halo as well: a strength of 0.8 with a halo of 2 gives 1.6 and is
        // cut to 1.
        VNL_CALL(draw_surface_stretched_ext, vnl::GetGlobal(var_bw_glow_near), x, y, w, h, kWhite,
                 VNL_CALL(clamp, strength, 0, 1));
        VNL_CALL(draw_surface_stretched_ext, vnl::GetGlobal(var_bw_glow_far), x, y, w, h, kWhite,
                 VNL_CALL(clamp, vnl::Mul(strength, halo), 0, 1));
        // Without this everything drawn afterwards would be added to the screen instead of
        // covering it.
        VNL_CALL(gpu_set_blendmode, kBlendNormal);
        VNL_CALL(gpu_set_tex_filter, filter);
    }
    return result;
}

}  // namespace post
}  // namespace scr_game
