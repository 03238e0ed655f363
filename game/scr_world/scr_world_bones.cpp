// scr_world: the six kinds of buried bone, whose weights thin out with depth,
// the bones placed in each painted layer of a chunk (a few seeded tries, kept
// off the start view, caves, lakes, stone and each other), and their drawing,
// tinted by the soil tier at each bone's centre, with the two big skeletons
// on top in the deep tint.
#include <algorithm>
#include <cmath>

#include "game/scr_stones/scr_stones.h"
#include "game/scr_visual/scr_visual.h"
#include "game/scr_world/scr_world.h"
#include "game/scr_world/scr_world_caves.h"
#include "game/scr_world/scr_world_chunks.h"
#include "game/scr_worldgen/scr_worldgen.h"

namespace scr_world {

// Painting turns seeded hashes into bone records and appends them to chunk.bones. Drawing later
// reads those records back, so a bone's place, size and mirroring are settled once, when its layer
// is painted. Both sides share the kinds table of bone_kinds, built on first use: a record keeps
// only an index into it, and the sprite is looked up again at draw time. bone_kind_pick links
// depth to content, since its share also scales the chance that a try yields a bone. The tint is
// not stored but worked out from the strata on each draw.
extern ::vnl::UnitRecords vnl_unit;

namespace bones {

VNL_BUILTIN(NewVNLObject, "@@NewVNLObject@@");
VNL_BUILTIN(array_push, "array_push");
VNL_BUILTIN(sprite_get_width, "sprite_get_width");
VNL_BUILTIN(sprite_get_height, "sprite_get_height");
VNL_BUILTIN(variable_struct_exists, "variable_struct_exists");
VNL_BUILTIN(draw_sprite_ext, "draw_sprite_ext");
VNL_VAR(world);
VNL_VAR(start_x);
VNL_VAR(surface_y);
VNL_VAR(tile);
VNL_VAR(chunk_w);
VNL_VAR(cx);
VNL_VAR(id);
VNL_VAR(sprite);
VNL_VAR(weight);
VNL_VAR(near);
VNL_VAR(far);
VNL_VAR(deep_share);
VNL_VAR(kind);
VNL_VAR(share);
VNL_VAR(bones);
VNL_VAR(x);
VNL_VAR(y);
VNL_VAR(w);
VNL_VAR(h);
VNL_VAR(flip);
VNL_VAR(x1);
VNL_VAR(y1);
VNL_VAR(x2);
VNL_VAR(y2);
VNL_VAR(_kinds);
VNL_STRING(squirrel, "squirrel");
VNL_STRING(hedgehog, "hedgehog");
VNL_STRING(crow, "crow");
VNL_STRING(pig, "pig");
VNL_STRING(wolf, "wolf");
VNL_STRING(elk, "elk");
VNL_STRING(bones_name, "bones");
VNL_STRING(screen_height_px, "screen_height_px");
VNL_STRING(screen_width_px, "screen_width_px");
VNL_STRING(ocean_clear_margin_px, "ocean_clear_margin_px");
VNL_STRING(bones_tries_per_layer, "bones_tries_per_layer");
VNL_STRING(bones_chance, "bones_chance");
VNL_STRING(bones_tint_plain, "bones_tint_plain");
VNL_STRING(bones_tint_clay, "bones_tint_clay");
VNL_STRING(bones_tint_deep, "bones_tint_deep");

namespace {

// Lt treats values closer than this as equal, and Le accepts them, so a rounding error at a border
// does not flip a test.
constexpr double kEps = 0.00001;
bool Eq(double a, double b) { return std::fabs(a - b) < kEps; }
bool Le(double a, double b) { return a < b || Eq(a, b); }
bool Lt(double a, double b) { return a < b && !Eq(a, b); }

double WldN(CInstance* self, CInstance* other, const vnl::ConstString& key) {
    return vnl::Real(vnl::CallScript(self, other, scr_worldgen::vnl_Script_wld, key));
}
vnl::Local Vis(CInstance* self, CInstance* other, const vnl::ConstString& key) {
    return vnl::CallScript(self, other, scr_visual::vnl_Script_vis, key);
}
double VisN(CInstance* self, CInstance* other, const vnl::ConstString& key) { return vnl::Real(Vis(self, other, key)); }
vnl::Local SpriteRef(int32_t index) {
    vnl::Local r;
    RValue_FromAssetRef(&r, (1 << 24) | index);
    return r;
}
// Anything but an array counts as empty, so a loop over a missing list simply does not run.
int32_t Len(const RValue& a) { return RValue_Kind(&a) == VALUE_ARRAY ? a.pRefArray->length : 0; }
double Num(const RValue& s, const vnl::VariableRecord& v) { return vnl::Real(vnl::GetOn(s, v)); }
double Lerp(double a, double b, double t) { return t * (b - a) + a; }

// Depths are in screen heights below the surface. A kind has its full weight down to nearD and
// weight * deepShare from farD on, with a straight slope between them.
struct KindRow {
    const vnl::ConstString* id;
    int32_t sprite;
    double weight, nearD, farD, deepShare;
};
// The order matters: a bone's kind is the row's index here, and drawing uses that index to find
// the sprite.
const KindRow kKinds[] = {
    {&str_squirrel, 100, 30, 0.8, 2.4, 0}, {&str_hedgehog, 98, 30, 0.8, 2.4, 0}, {&str_crow, 96, 24, 0.6, 2.0, 0},
    {&str_pig, 99, 10, 1.5, 3.5, 0.2},     {&str_wolf, 102, 8, 1.5, 3.5, 0.2},   {&str_elk, 97, 5, 1.5, 3.5, 0.2},
};

double Weight(double weight, double nearD, double farD, double deepShare, double depth) {
    // t runs from 0 at nearD to 1 at farD. For the pig (10, 1.5, 3.5, 0.2) at depth 2.5, t is 0.5,
    // the factor 0.6 and the weight 6. The floor of 0.01 prevents a division by zero when both
    // depths are equal.
    const double t = std::clamp((depth - nearD) / std::max(0.01, farD - nearD), 0.0, 1.0);
    return weight * Lerp(1, deepShare, t);
}
double KindWeight(const RValue& kind, double depth) {
    return Weight(Num(kind, var_weight), Num(kind, var_near), Num(kind, var_far), Num(kind, var_deep_share), depth);
}

}  // namespace

VNL_SCRIPT(bone_kinds) {
    VNL_LINE(1);
    QXObjectBase* statics = vnl::Statics(row_bone_kinds);
    // Undefined marks the table as not built yet, and the array test below relies on that.
    if (VNL_FIRST_RUN(statics)) vnl::Set(statics, var__kinds, vnl::Local());
    vnl::Local kinds = vnl::Get(statics, var__kinds);
    if (RValue_Kind(&kinds) == VALUE_ARRAY) VNL_RETURN(kinds);
    // The array goes into the static first and is filled through the reference read back from it,
    // so later calls find the finished table.
    vnl::Set(statics, var__kinds, vnl::Array(self));
    kinds = vnl::Get(statics, var__kinds);
    for (const KindRow& kr : kKinds) {
        vnl::Local k = vnl::EmptyStruct(self, other, fn_NewVNLObject);
        vnl::RootScope keep(k);
        vnl::SetOn(k, var_id, *kr.id);
        vnl::SetOn(k, var_sprite, SpriteRef(kr.sprite));
        vnl::SetOn(k, var_weight, kr.weight);
        vnl::SetOn(k, var_near, kr.nearD);
        vnl::SetOn(k, var_far, kr.farD);
        vnl::SetOn(k, var_deep_share, kr.deepShare);
        VNL_CALL(array_push, kinds, k);
    }
    VNL_RETURN(kinds);
}

VNL_SCRIPT(bone_kind_weight) {
    VNL_LINE(10);
    VNL_RETURN(KindWeight(VNL_ARG(0), vnl::Real(VNL_ARG(1))));
}

VNL_SCRIPT(bone_kind_pick) {
    VNL_LINE(20);
    const double r = vnl::Real(VNL_ARG(0)), depth = vnl::Real(VNL_ARG(1));
    vnl::Local kinds = VNL_CALL_SCRIPT(bone_kinds);
    const int32_t n = Len(kinds);
    double total = 0, base = 0;
    for (int32_t i = 0; i < n; ++i) {
        vnl::Local k = vnl::Item(kinds, i);
        // total is the weight left at this depth and base the weight at the surface, 107 for the
        // table above. From depth 3.5 on, only pig, wolf and elk remain, with 2 + 1.6 + 1 = 4.6.
        total += KindWeight(k, depth);
        base += Num(k, var_weight);
    }
    vnl::Local out = vnl::EmptyStruct(self, other, fn_NewVNLObject);
    vnl::RootScope keep(out);
    // With no weight left there is nothing to choose, and kind -1 tells world_paint_bones to drop
    // the try. This also keeps an empty table away from the division by base.
    if (!Lt(0, total)) {
        vnl::SetOn(out, var_kind, -1);
        vnl::SetOn(out, var_share, 0);
        VNL_RETURN(out);
    }
    double pick = r * total;
    // The last kind stands in when rounding leaves pick at about zero after every subtraction.
    int32_t chosen = n - 1;
    for (int32_t i = 0; i < n; ++i) {
        pick -= KindWeight(vnl::Item(kinds, i), depth);
        // At depth 0 with r = 0.6, pick starts at 64.2 and goes to 34.2, 4.2 and -19.8, which
        // chooses index 2. The strict test also passes over kinds of weight 0 when r is 0.
        if (Lt(pick, 0)) {
            chosen = i;
            break;
        }
    }
    vnl::SetOn(out, var_kind, chosen);
    // The share is 1 at the surface and about 0.043 from depth 3.5 on. The caller multiplies its
    // chance by it, so bones grow rarer instead of the remaining kinds filling the gap.
    vnl::SetOn(out, var_share, total / base);
    VNL_RETURN(out);
}

VNL_SCRIPT(world_paint_bones) {
    VNL_LINE(30);
    const vnl::Local chunk(VNL_ARG(0));
    const vnl::Local layer(VNL_ARG(1));
    vnl::Local w = vnl::GetGlobal(var_world);
    const double cx = Num(chunk, var_cx);
    vnl::Local key = VNL_CALL_SCRIPT(world_layer_key, cx, layer);
    const double chunkW = Num(w, var_chunk_w), tile = Num(w, var_tile);
    const double sy = Num(w, var_surface_y), sx = Num(w, var_start_x);
    const double x0 = cx * chunkW;
    const double top = vnl::Real(VNL_CALL_SCRIPT(world_layer_top, layer)) + tile;
    // Bones stop short of the ocean by the margin. For a layer down in the ocean, bottom lies
    // above top, and the height test in the loop then rejects each try.
    const double bottom = std::min(vnl::Real(VNL_CALL_SCRIPT(world_layer_bottom, layer)),
                                   vnl::Real(VNL_CALL_SCRIPT(world_ocean_y)) - WldN(self, other, str_ocean_clear_margin_px));
    vnl::Local kinds = VNL_CALL_SCRIPT(bone_kinds);
    // The list is made only when missing, because the layers of one chunk are painted in separate
    // calls that append to it.
    if (!vnl::Truth(VNL_CALL(variable_struct_exists, chunk, str_bones_name))) vnl::SetOn(chunk, var_bones, vnl::Array(self));
    const double sh = VisN(self, other, str_screen_height_px);
    const double sw = VisN(self, other, str_screen_width_px);
    VNL_LINE(31);
    for (double t = 0; Lt(t, WldN(self, other, str_bones_tries_per_layer)); t += 1) {
        // Each decision has its own salt, so it depends only on the layer key, the try number and
        // the salt. A rejected try does not shift the results of the tries after it.
        auto H = [&](double salt) { return vnl::Real(VNL_CALL_SCRIPT(world_hash01, key, t, salt)); };
        // The height is drawn before the kind because the pick needs a depth. yc is the wanted
        // centre of the bone, not its top.
        const double yc = Lerp(top, bottom, H(404));
        vnl::Local pick = VNL_CALL_SCRIPT(bone_kind_pick, H(402), (yc - sy) / sh);
        const double kind = Num(pick, var_kind);
        if (Lt(kind, 0)) continue;
        if (!Lt(H(401), WldN(self, other, str_bones_chance) * Num(pick, var_share))) continue;
        vnl::Local sprite = vnl::GetOn(vnl::Item(kinds, kind), var_sprite);
        const double bw = vnl::Real(VNL_CALL(sprite_get_width, sprite));
        const double bh = vnl::Real(VNL_CALL(sprite_get_height, sprite));
        // The layer must hold the bone with 16 px to spare. This also means that bottom - bh is
        // not above top in the clamp below.
        if (Lt(bottom - top, bh + 16)) continue;
        // The bone stays within its chunk's width. One wider than the chunk starts at the chunk's
        // left edge and hangs over on the right.
        const double x = std::floor(x0 + H(403) * std::max(1.0, chunkW - bw));
        const double y0 = std::floor(std::clamp(yc - bh * 0.5, top, std::max(top, bottom - bh)));
        // No bone in the first screen below the surface around the start.
        if (Lt(std::fabs(x + bw * 0.5 - sx), sw * 0.5) && Lt(y0, sy + sh)) continue;
        if (vnl::Truth(VNL_CALL_SCRIPT(world_cave_hits, x, y0, x + bw, y0 + bh))) continue;
        bool ground = true;
        for (int s = 0; s < 5 && ground; ++s) {
            // Probes 0 to 3 are the corners, left before right and top before bottom, and probe 4
            // is the centre.
            const double px = s < 4 ? x + (s % 2) * bw : x + 0.5 * bw;
            const double py = s < 4 ? y0 + (s / 2) * bh : y0 + 0.5 * bh;
            if (vnl::Truth(VNL_CALL_SCRIPT(world_lake_covers, chunk, px, py)) ||
                vnl::Truth(vnl::CallScript(self, other, scr_stones::vnl_Script_world_stone_covers, chunk, px, py)) ||
                vnl::Equal(VNL_CALL_SCRIPT(world_chunk_get, chunk, std::floor(px / tile), std::floor((py - sy) / tile)),
                           2)) {
                ground = false;
            }
        }
        if (!ground) continue;
        vnl::Local list = vnl::GetOn(chunk, var_bones);
        const int32_t n = Len(list);
        bool spaced = true;
        for (int32_t i = 0; i < n && spaced; ++i) {
            vnl::Local o = vnl::Item(list, i);
            const double ox = Num(o, var_x), oy = Num(o, var_y), ow = Num(o, var_w), oh = Num(o, var_h);
            // A gap of 32 px on one axis is enough. Next to a bone at x 100 with width 50, a new
            // one in the same rows may start at 182 but not at 181. The list holds bones from this
            // chunk's other layers too.
            spaced = Le(x + bw + 32, ox) || Le(ox + ow + 32, x) || Le(y0 + bh + 32, oy) || Le(oy + oh + 32, y0);
        }
        if (!spaced) continue;
        vnl::Local b = vnl::EmptyStruct(self, other, fn_NewVNLObject);
        vnl::RootScope keep(b);
        vnl::SetOn(b, var_kind, kind);
        vnl::SetOn(b, var_x, x);
        vnl::SetOn(b, var_y, y0);
        vnl::SetOn(b, var_w, bw);
        vnl::SetOn(b, var_h, bh);
        vnl::SetOn(b, var_flip, H(405) < 0.5 ? -1 : 1);
        VNL_CALL(array_push, list, b);
    }
    return result;
}

VNL_SCRIPT(world_draw_bones) {
    VNL_LINE(40);
    const double vx = vnl::Real(VNL_ARG(0)), vy = vnl::Real(VNL_ARG(1));
    const double vw = vnl::Real(VNL_ARG(2)), vh = vnl::Real(VNL_ARG(3));
    vnl::Local kinds = VNL_CALL_SCRIPT(bone_kinds);
    const double dense = vnl::Real(VNL_CALL_SCRIPT(world_dense_y));
    const double deep = vnl::Real(VNL_CALL_SCRIPT(world_deep_y));
    const vnl::Local tints[3] = {Vis(self, other, str_bones_tint_plain), Vis(self, other, str_bones_tint_clay),
                                 Vis(self, other, str_bones_tint_deep)};
    const double chunkW = Num(vnl::GetGlobal(var_world), var_chunk_w);
    // A bone is stored with the chunk of its left edge, so the scan starts 600 px left of the view
    // to find wide bones that reach into it.
    const double c0 = std::floor((vx - 600) / chunkW), c1 = std::floor((vx + vw) / chunkW);
    VNL_LINE(41);
    for (double ci = c0; ci <= c1; ci += 1) {
        vnl::Local chunk = vnl::CallScript(self, other, chunks::vnl_Script_world_get_chunk, ci);
        if (RValue_Kind(&chunk) != VALUE_OBJECT) continue;
        vnl::Local list = vnl::GetOn(chunk, var_bones);
        const int32_t n = Len(list);
        for (int32_t i = 0; i < n; ++i) {
            vnl::Local b = vnl::Item(list, i);
            const double x = Num(b, var_x), y = Num(b, var_y), w = Num(b, var_w), h = Num(b, var_h);
            if (Lt(x + w, vx) || Lt(vx + vw, x) || Lt(y + h, vy) || Lt(vy + vh, y)) continue;
            const double cy = y + h * 0.5;
            // The deeper border is tested first, because a centre below it is below the dense
            // border as well. A bone lying across a border takes one tint as a whole.
            const int tier = Le(deep, cy) ? 2 : (Le(dense, cy) ? 1 : 0);
            const double flip = Num(b, var_flip);
            // A scale of -1 draws leftwards from the given x, so a mirrored bone starts at its
            // right edge: x 100 with width 60 is drawn from 160 back to 100.
            const double dx = Le(0, flip) ? x : x + w;
            VNL_CALL(draw_sprite_ext, vnl::GetOn(vnl::Item(kinds, vnl::GetOn(b, var_kind)), var_sprite), 0, dx, y, flip,
                     1, 0, tints[tier], 1);
        }
    }
    VNL_LINE(42);
    vnl::Local bigs = VNL_CALL_SCRIPT(world_big_bones);
    const int32_t n = Len(bigs);
    for (int32_t i = 0; i < n; ++i) {
        vnl::Local g = vnl::Item(bigs, i);
        // The big skeletons store corners instead of a size and belong to no chunk list, so each
        // one is tested against the view here.
        if (Lt(Num(g, var_x2), vx) || Lt(vx + vw, Num(g, var_x1)) || Lt(Num(g, var_y2), vy) ||
            Lt(vy + vh, Num(g, var_y1))) {
            continue;
        }
        VNL_CALL(draw_sprite_ext, vnl::GetOn(g, var_sprite), 0, vnl::GetOn(g, var_x1), vnl::GetOn(g, var_y1), 1, 1, 0,
                 Vis(self, other, str_bones_tint_deep), 1);
    }
    return result;
}

void ResetForTests() {
    CInstance* self = nullptr;
    (void)self;
    QXObjectBase* statics = vnl::Statics(row_bone_kinds);
    // Undefined makes the next bone_kinds call build the table anew. Statics that are missing or
    // lack this flag are left alone.
    if (statics != nullptr && (statics->flags & kObjectFlagClassNameFixed) != 0) vnl::Set(statics, var__kinds, vnl::Local());
}

}  // namespace bones

}  // namespace scr_world
