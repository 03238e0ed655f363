// obj_forest_controller: stumps and their slots, the spacing tests, the
// surface chunks decorated on first use, and the mushroom hosts among them.
#include "game/obj_forest_controller/obj_forest_controller.h"

#include "game/scr_visual/scr_visual.h"
#include "game/scr_world/scr_world_key_memo.h"
#include "game/scr_worldgen/scr_worldgen.h"

namespace obj_forest_controller {
extern ::vnl::UnitRecords vnl_unit;

namespace chunks {

VNL_BUILTIN(NewVNLObject, "@@NewVNLObject@@");
VNL_BUILTIN(random, "random");
VNL_BUILTIN(irandom, "irandom");
VNL_BUILTIN(irandom_range, "irandom_range");
VNL_BUILTIN(random_range, "random_range");
VNL_BUILTIN(choose, "choose");
VNL_BUILTIN(floor, "floor");
VNL_BUILTIN(abs, "abs");
VNL_BUILTIN(max, "max");
VNL_BUILTIN(string, "string");
VNL_BUILTIN(array_length, "array_length");
VNL_BUILTIN(array_push, "array_push");
VNL_BUILTIN(array_delete, "array_delete");
VNL_BUILTIN(variable_struct_get, "variable_struct_get");
VNL_BUILTIN(variable_struct_set, "variable_struct_set");
VNL_BUILTIN(sprite_get_width, "sprite_get_width");
VNL_BUILTIN(sprite_get_height, "sprite_get_height");
VNL_VAR(start_x);
VNL_VAR(surface_height);
VNL_VAR(chunk_width);
VNL_VAR(surface_chunks);
VNL_VAR(start_stump);
VNL_VAR(start_stumps);
VNL_VAR(stump_parts);
VNL_VAR(bush_parts);
VNL_VAR(plant_parts);
VNL_VAR(decor_tree_parts);
VNL_VAR(root_parts);
VNL_VAR(tree_sprites);
VNL_VAR(small_tree_sprites);
VNL_VAR(stump_make);
VNL_VAR(tree_foot);
VNL_VAR(surface_near_stump);
VNL_VAR(surface_in_start_clearing);
VNL_VAR(surface_get_chunk);
VNL_VAR(tree_roots_pick);
VNL_VAR(bush_pick);
VNL_VAR(part_pick);
VNL_VAR(wide);
VNL_VAR(medium);
VNL_VAR(part);
VNL_VAR(x);
VNL_VAR(y);
VNL_VAR(w);
VNL_VAR(flip);
VNL_VAR(roots);
VNL_VAR(root_ax);
VNL_VAR(slots);
VNL_VAR(face);
VNL_VAR(sprite);
VNL_VAR(trees);
VNL_VAR(small_trees);
VNL_VAR(bushes);
VNL_VAR(plants);
VNL_VAR(decor_trees);
VNL_VAR(stumps);
VNL_STRING(s, "s");
VNL_STRING(consumed, "consumed");
VNL_STRING(start_tree_clear_px, "start_tree_clear_px");
VNL_STRING(stump_tree_gap_px, "stump_tree_gap_px");
VNL_STRING(stump_chunk_chance, "stump_chunk_chance");
VNL_STRING(screen_width_px, "screen_width_px");
VNL_STRING(stump_offset_y, "stump_offset_y");
VNL_STRING(bush_chance, "bush_chance");
VNL_STRING(bush_spacing_min_px, "bush_spacing_min_px");
VNL_STRING(bush_spacing_max_px, "bush_spacing_max_px");
VNL_STRING(plant_chance, "plant_chance");
VNL_STRING(plant_spacing_min_px, "plant_spacing_min_px");
VNL_STRING(plant_spacing_max_px, "plant_spacing_max_px");
VNL_STRING(decor_tree_chance, "decor_tree_chance");
VNL_STRING(decor_tree_spacing_min_px, "decor_tree_spacing_min_px");
VNL_STRING(decor_tree_spacing_max_px, "decor_tree_spacing_max_px");

namespace {

vnl::Local Wld(CInstance* self, CInstance* other, const vnl::ConstString& key) {
    return vnl::CallScript(self, other, scr_worldgen::vnl_Script_wld, key);
}
vnl::Local Vis(CInstance* self, CInstance* other, const vnl::ConstString& key) {
    return vnl::CallScript(self, other, scr_visual::vnl_Script_vis, key);
}
int Length(CInstance* self, CInstance* other, const RValue& a) {
    const vnl::Local n = VNL_CALL(array_length, a);
    return int(vnl::Real(n));
}
// A method of the instance, called through its variable.
template <class... A>
vnl::Local Method(CInstance* self, CInstance* other, const vnl::VariableRecord& method, A&&... a) {
    return VNL_CALL_METHOD(vnl::Get(self, method), std::forward<A>(a)...);
}
// A host whose consumed member is missing, undefined or false is free.
bool Consumed(CInstance* self, CInstance* other, const RValue& host) {
    const vnl::Local c = VNL_CALL(variable_struct_get, host, str_consumed);
    return RValue_Kind(&c) != VALUE_UNDEFINED && vnl::Truth(c);
}
bool SameRecord(const RValue& a, const RValue& b) {
    return RValue_Kind(&a) == VALUE_OBJECT && RValue_Kind(&b) == VALUE_OBJECT && a.pObj == b.pObj;
}
// The half width of the start clearing: half the start mushroom's width
// plus the cleared margin.
vnl::Local StartClear(CInstance* self, CInstance* other) {
    return vnl::Add(vnl::Mul(VNL_CALL(sprite_get_width, kSprStartMushroom), 0.5),
                    Wld(self, other, str_start_tree_clear_px));
}
// Whether an item centred at x with half width half may stand there: out of
// the start clearing, clear of the chunk's stumps and of the start stumps,
// tested in that order.
bool Clear(CInstance* self, CInstance* other, const vnl::Local& x, const vnl::Local& half, const vnl::Local& stumps) {
    if (vnl::Truth(Method(self, other, var_surface_in_start_clearing, x))) return false;
    if (vnl::Truth(Method(self, other, var_surface_near_stump, stumps, x, half))) return false;
    return !vnl::Truth(Method(self, other, var_surface_near_stump, vnl::Get(self, var_start_stumps), x, half));
}
vnl::Local Item(CInstance* self, CInstance* other, const vnl::Local& part, const vnl::Local& x) {
    vnl::Local item = vnl::EmptyStruct(self, other, fn_NewVNLObject);
    vnl::SetOn(item, var_part, part);
    vnl::SetOn(item, var_x, x);
    vnl::SetOn(item, var_y, vnl::Get(self, var_surface_height));
    vnl::SetOn(item, var_flip, 1);
    return item;
}
vnl::Local Tree(CInstance* self, CInstance* other, const vnl::Local& sprite, const vnl::Local& x) {
    vnl::Local tree = vnl::EmptyStruct(self, other, fn_NewVNLObject);
    vnl::SetOn(tree, var_sprite, sprite);
    vnl::SetOn(tree, var_x, x);
    vnl::SetOn(tree, var_y, vnl::Get(self, var_surface_height));
    vnl::SetOn(tree, var_flip, 1);
    vnl::SetOn(tree, var_roots, Method(self, other, var_tree_roots_pick, sprite));
    return tree;
}

// One walk of bushes, plants or decor trees over [x0, right): a row picked
// at every position, placed with the chance where the spacing allows.
struct FloraWalk {
    const vnl::VariableRecord* table;
    bool bushes;
    const vnl::ConstString* chance;
    const vnl::ConstString* spacingMin;
    const vnl::ConstString* spacingMax;
};
void WalkFlora(CInstance* self, CInstance* other, const FloraWalk& walk, const vnl::Local& x0, const vnl::Local& right,
               const vnl::Local& stumps, vnl::Local& list) {
    vnl::Local bx = vnl::Add(x0, VNL_CALL(irandom_range, 0, Wld(self, other, *walk.spacingMax)));
    while (vnl::Less(bx, right)) {
        const vnl::Local table = vnl::Get(self, *walk.table);
        const vnl::Local row = walk.bushes ? Method(self, other, var_bush_pick) : Method(self, other, var_part_pick, table);
        const vnl::Local half = vnl::Div(vnl::GetOn(vnl::Item(table, row), var_w), 2);
        if (vnl::Less(VNL_CALL(random, 1), Wld(self, other, *walk.chance)) && Clear(self, other, bx, half, stumps)) {
            VNL_CALL(array_push, list, Item(self, other, row, bx));
        }
        vnl::AddTo(bx, VNL_CALL(irandom_range, Wld(self, other, *walk.spacingMin), Wld(self, other, *walk.spacingMax)));
    }
}

}  // namespace

// stump_make(part, x): a stump of the part standing at x on the floor line,
// with roots from the wide or the medium set when the part has a root axis.
VNL_SCRIPT(stump_make) {
    VNL_LINE(1);
    const vnl::Local part(VNL_ARG(0));
    const vnl::Local x(VNL_ARG(1));
    const vnl::Local flip = 1;
    vnl::Local roots;
    const vnl::Local ax = vnl::GetOn(part, var_root_ax);
    if (RValue_Kind(&ax) != VALUE_UNDEFINED) {
        VNL_LINE(3);
        const vnl::Local sets = vnl::Get(self, var_root_parts);
        const vnl::Local set = VNL_CALL(choose, vnl::GetOn(sets, var_wide), vnl::GetOn(sets, var_medium));
        const vnl::Local r = vnl::Item(set, VNL_CALL(irandom, vnl::Sub(VNL_CALL(array_length, set), 1)));
        roots = vnl::EmptyStruct(self, other, fn_NewVNLObject);
        vnl::SetOn(roots, var_x, vnl::Add(x, vnl::Mul(vnl::Sub(ax, vnl::Mul(vnl::GetOn(part, var_w), 0.5)), flip)));
        vnl::SetOn(roots, var_y, vnl::Get(self, var_surface_height));
        vnl::SetOn(roots, var_flip, flip);
        vnl::SetOn(roots, var_roots, r);
    }
    VNL_LINE(6);
    vnl::Local stump = vnl::EmptyStruct(self, other, fn_NewVNLObject);
    vnl::SetOn(stump, var_part, part);
    vnl::SetOn(stump, var_x, x);
    vnl::SetOn(stump, var_y, vnl::Get(self, var_surface_height));
    vnl::SetOn(stump, var_flip, flip);
    vnl::SetOn(stump, var_roots, roots);
    VNL_RETURN(stump);
}

// stump_slot_at(stump, index): where slot index of the stump lies in the
// room and which way a mushroom there faces, the stump's mirroring applied.
VNL_SCRIPT(stump_slot_at) {
    VNL_LINE(10);
    const vnl::Local stump(VNL_ARG(0));
    const vnl::Local part = vnl::GetOn(stump, var_part);
    const vnl::Local slot = vnl::Item(vnl::GetOn(part, var_slots), VNL_ARG(1));
    const vnl::Local half = vnl::Mul(vnl::GetOn(part, var_w), 0.5);
    const vnl::Local sheetH = VNL_CALL(sprite_get_height, kSprStumps);
    const vnl::Local flip = vnl::GetOn(stump, var_flip);
    vnl::Local place = vnl::EmptyStruct(self, other, fn_NewVNLObject);
    vnl::SetOn(place, var_x, vnl::Add(vnl::GetOn(stump, var_x), vnl::Mul(vnl::Sub(vnl::GetOn(slot, var_x), half), flip)));
    vnl::SetOn(place, var_y,
               vnl::Add(vnl::Add(vnl::Sub(vnl::GetOn(stump, var_y), sheetH), vnl::GetOn(slot, var_y)),
                        Vis(self, other, str_stump_offset_y)));
    vnl::SetOn(place, var_face, vnl::Mul(vnl::GetOn(slot, var_face), flip));
    VNL_RETURN(place);
}

// tree_foot(sprite): the half width kept clear of stumps around a trunk.
VNL_SCRIPT(tree_foot) {
    VNL_LINE(20);
    const vnl::Local sprite(VNL_ARG(0));
    if (vnl::Equal(sprite, 110) || vnl::Equal(sprite, 111) || vnl::Equal(sprite, 112)) VNL_RETURN(80);
    if (vnl::Equal(sprite, 118)) VNL_RETURN(40);
    VNL_RETURN(20);
}

// surface_near_stump(stumps, x, half): whether an item at x, half wide, comes
// closer to a stump of the list than the stump's half width, half and the gap.
VNL_SCRIPT(surface_near_stump) {
    VNL_LINE(30);
    const vnl::Local stumps(VNL_ARG(0));
    const vnl::Local x(VNL_ARG(1));
    const vnl::Local half(VNL_ARG(2));
    const vnl::Local gap = Wld(self, other, str_stump_tree_gap_px);
    const int n = Length(self, other, stumps);
    for (int i = 0; i < n; ++i) {
        const vnl::Local s = vnl::Item(stumps, i);
        const vnl::Local reach =
            vnl::Add(vnl::Add(vnl::Mul(vnl::GetOn(vnl::GetOn(s, var_part), var_w), 0.5), half), gap);
        if (vnl::Less(VNL_CALL(abs, vnl::Sub(vnl::GetOn(s, var_x), x)), reach)) VNL_RETURN(true);
    }
    VNL_RETURN(false);
}

// surface_in_start_clearing(x): whether x lies in the clearing around the
// start point, its bounds included.
VNL_SCRIPT(surface_in_start_clearing) {
    VNL_LINE(40);
    const vnl::Local d = VNL_CALL(abs, vnl::Sub(VNL_ARG(0), vnl::GetGlobal(var_start_x)));
    VNL_RETURN(vnl::Bool(vnl::LessEqual(d, StartClear(self, other))));
}

// surface_get_chunk(i): the surface chunk of index i, decorated on its first
// request and kept under "s" and the index.
VNL_SCRIPT(surface_get_chunk) {
    VNL_LINE(50);
    const vnl::Local i(VNL_ARG(0));
    static scr_world::KeyMemo keys;
    const vnl::Local key = keys.Get(i, [&](const RValue& n) { return vnl::Add(str_s, VNL_CALL(string, n)); });
    const vnl::Local known = VNL_CALL(variable_struct_get, vnl::Get(self, var_surface_chunks), key);
    if (RValue_Kind(&known) != VALUE_UNDEFINED) VNL_RETURN(known);

    VNL_LINE(52);
    const vnl::Local cw = vnl::Get(self, var_chunk_width);
    const vnl::Local x0 = vnl::Mul(i, cw);
    const vnl::Local right = vnl::Add(x0, cw);
    vnl::Local trees = vnl::Array(self);
    vnl::Local smallTrees = vnl::Array(self);
    vnl::Local bushes = vnl::Array(self);
    vnl::Local plants = vnl::Array(self);
    vnl::Local decorTrees = vnl::Array(self);
    vnl::Local stumps = vnl::Array(self);

    // The stump: the start stump where it stands, else one random stump at
    // most, kept clear of the chunk's edges, the start clearing and the start
    // stump. Its part and place are drawn even when it is refused.
    VNL_LINE(55);
    const vnl::Local start = vnl::Get(self, var_start_stump);
    const vnl::Local startX = vnl::GetOn(start, var_x);
    if (vnl::GreaterEqual(startX, x0) && vnl::Less(startX, right)) {
        VNL_CALL(array_push, stumps, start);
    } else if (vnl::Less(VNL_CALL(random, 1), Wld(self, other, str_stump_chunk_chance))) {
        VNL_LINE(57);
        const vnl::Local parts = vnl::Get(self, var_stump_parts);
        const vnl::Local part = vnl::Item(parts, VNL_CALL(irandom, vnl::Sub(VNL_CALL(array_length, parts), 1)));
        const vnl::Local half = vnl::Div(vnl::GetOn(part, var_w), 2);
        const vnl::Local treeGap =
            vnl::Add(Method(self, other, var_tree_foot, 110), Wld(self, other, str_stump_tree_gap_px));
        const vnl::Local gap = vnl::Add(treeGap, half);
        const vnl::Local sx = VNL_CALL(floor, VNL_CALL(random_range, vnl::Add(x0, gap), vnl::Sub(right, gap)));
        const vnl::Local clear = vnl::Add(StartClear(self, other), half);
        const vnl::Local startHalf = vnl::Mul(vnl::GetOn(vnl::GetOn(start, var_part), var_w), 0.5);
        const vnl::Local sep = vnl::Add(vnl::Add(startHalf, half), vnl::Mul(2, treeGap));
        if (vnl::Less(vnl::Mul(2, gap), cw) &&
            vnl::Greater(VNL_CALL(abs, vnl::Sub(sx, vnl::GetGlobal(var_start_x))), clear) &&
            vnl::Greater(VNL_CALL(abs, vnl::Sub(sx, startX)), sep)) {
            VNL_CALL(array_push, stumps, Method(self, other, var_stump_make, part, sx));
        }
    }

    // Big trees: no two placed one after the other share a sprite.
    VNL_LINE(60);
    {
        const vnl::Local sprites = vnl::Get(self, var_tree_sprites);
        const vnl::Local n = VNL_CALL(array_length, sprites);
        vnl::Local last = -1;
        vnl::Local tx = vnl::Add(x0, VNL_CALL(irandom_range, 0, 320));
        while (vnl::Less(tx, right)) {
            vnl::Local k = VNL_CALL(irandom, vnl::Sub(n, 1));
            if (vnl::Equal(k, last) && vnl::Greater(n, 1)) {
                k = vnl::Mod(vnl::Add(vnl::Add(k, 1), VNL_CALL(irandom, vnl::Sub(n, 2))), n);
            }
            const vnl::Local spr = vnl::Item(sprites, k);
            if (Clear(self, other, tx, Method(self, other, var_tree_foot, spr), stumps)) {
                VNL_CALL(array_push, trees, Tree(self, other, spr, tx));
                last = k;
            }
            vnl::AddTo(tx, VNL_CALL(irandom_range, 420, 900));
        }
    }

    // Small trees: the sprite is drawn at every position, the chance after it.
    VNL_LINE(70);
    {
        const vnl::Local sprites = vnl::Get(self, var_small_tree_sprites);
        vnl::Local tx = vnl::Add(x0, VNL_CALL(irandom_range, 0, 160));
        while (vnl::Less(tx, right)) {
            const vnl::Local spr =
                vnl::Item(sprites, VNL_CALL(irandom, vnl::Sub(VNL_CALL(array_length, sprites), 1)));
            if (vnl::Less(VNL_CALL(random, 1), 0.68) &&
                Clear(self, other, tx, Method(self, other, var_tree_foot, spr), stumps)) {
                VNL_CALL(array_push, smallTrees, Tree(self, other, spr, tx));
            }
            vnl::AddTo(tx, VNL_CALL(irandom_range, 160, 520));
        }
    }

    VNL_LINE(80);
    WalkFlora(self, other, {&var_bush_parts, true, &str_bush_chance, &str_bush_spacing_min_px, &str_bush_spacing_max_px},
              x0, right, stumps, bushes);
    WalkFlora(self, other,
              {&var_plant_parts, false, &str_plant_chance, &str_plant_spacing_min_px, &str_plant_spacing_max_px}, x0,
              right, stumps, plants);
    WalkFlora(self, other,
              {&var_decor_tree_parts, false, &str_decor_tree_chance, &str_decor_tree_spacing_min_px,
               &str_decor_tree_spacing_max_px},
              x0, right, stumps, decorTrees);

    VNL_LINE(90);
    vnl::Local chunk = vnl::EmptyStruct(self, other, fn_NewVNLObject);
    vnl::SetOn(chunk, var_trees, trees);
    vnl::SetOn(chunk, var_small_trees, smallTrees);
    vnl::SetOn(chunk, var_bushes, bushes);
    vnl::SetOn(chunk, var_plants, plants);
    vnl::SetOn(chunk, var_decor_trees, decorTrees);
    vnl::SetOn(chunk, var_stumps, stumps);
    VNL_CALL(variable_struct_set, vnl::Get(self, var_surface_chunks), key, chunk);
    VNL_RETURN(chunk);
}

// forest_find_host_near(x, reach): the nearest big tree or stump within
// reach that is not consumed; ties go to the host met later.
VNL_SCRIPT(forest_find_host_near) {
    VNL_LINE(100);
    const vnl::Local x(VNL_ARG(0));
    const vnl::Local reach(VNL_ARG(1));
    const vnl::Local cw = vnl::Get(self, var_chunk_width);
    const vnl::Local first = vnl::Sub(VNL_CALL(floor, vnl::Div(vnl::Sub(x, reach), cw)), 1);
    const vnl::Local last = vnl::Add(VNL_CALL(floor, vnl::Div(vnl::Add(x, reach), cw)), 1);
    vnl::Local best;
    vnl::Local bestD = reach;
    for (vnl::Local c = first; vnl::LessEqual(c, last); vnl::Inc(c)) {
        const vnl::Local chunk = Method(self, other, var_surface_get_chunk, c);
        const vnl::Local trees = vnl::GetOn(chunk, var_trees);
        const int nt = Length(self, other, trees);
        for (int k = 0; k < nt; ++k) {
            const vnl::Local h = vnl::Item(trees, k);
            const vnl::Local d = VNL_CALL(abs, vnl::Sub(vnl::GetOn(h, var_x), x));
            if (vnl::LessEqual(d, bestD) && !Consumed(self, other, h)) best = h, bestD = d;
        }
        const vnl::Local stumps = vnl::GetOn(chunk, var_stumps);
        const int ns = Length(self, other, stumps);
        for (int k = 0; k < ns; ++k) {
            const vnl::Local h = vnl::Item(stumps, k);
            const vnl::Local edge = vnl::Sub(VNL_CALL(abs, vnl::Sub(vnl::GetOn(h, var_x), x)),
                                             vnl::Mul(vnl::GetOn(vnl::GetOn(h, var_part), var_w), 0.5));
            const vnl::Local d = VNL_CALL(max, 0, edge);
            if (vnl::LessEqual(d, bestD) && !Consumed(self, other, h)) best = h, bestD = d;
        }
    }
    VNL_RETURN(best);
}

// forest_find_tree_near(x, reach): the nearest big tree within reach,
// consumed or not; ties go to the tree met later.
VNL_SCRIPT(forest_find_tree_near) {
    VNL_LINE(110);
    const vnl::Local x(VNL_ARG(0));
    const vnl::Local reach(VNL_ARG(1));
    const vnl::Local cw = vnl::Get(self, var_chunk_width);
    const vnl::Local first = VNL_CALL(floor, vnl::Div(vnl::Sub(x, reach), cw));
    const vnl::Local last = VNL_CALL(floor, vnl::Div(vnl::Add(x, reach), cw));
    vnl::Local best;
    vnl::Local bestD = reach;
    for (vnl::Local c = first; vnl::LessEqual(c, last); vnl::Inc(c)) {
        const vnl::Local trees = vnl::GetOn(Method(self, other, var_surface_get_chunk, c), var_trees);
        const int n = Length(self, other, trees);
        for (int k = 0; k < n; ++k) {
            const vnl::Local t = vnl::Item(trees, k);
            const vnl::Local d = VNL_CALL(abs, vnl::Sub(vnl::GetOn(t, var_x), x));
            if (vnl::LessEqual(d, bestD)) best = t, bestD = d;
        }
    }
    VNL_RETURN(best);
}

// forest_remove_host(host): takes the record itself (not an equal one) out of
// the trees or stumps of its chunk or a neighbour, the others keeping their order.
VNL_SCRIPT(forest_remove_host) {
    VNL_LINE(120);
    const vnl::Local host(VNL_ARG(0));
    const vnl::Local k = VNL_CALL(floor, vnl::Div(vnl::GetOn(host, var_x), vnl::Get(self, var_chunk_width)));
    for (vnl::Local c = vnl::Sub(k, 1); vnl::LessEqual(c, vnl::Add(k, 1)); vnl::Inc(c)) {
        const vnl::Local chunk = Method(self, other, var_surface_get_chunk, c);
        for (const vnl::VariableRecord* field : {&var_trees, &var_stumps}) {
            const vnl::Local list = vnl::GetOn(chunk, *field);
            for (int j = Length(self, other, list) - 1; j >= 0; --j) {
                if (SameRecord(vnl::Item(list, j), host)) {
                    VNL_CALL(array_delete, list, j, 1);
                    return result;
                }
            }
        }
    }
    return result;
}

vnl::Local StartStump(CInstance* self, CInstance* other) {
    const vnl::Local parts = vnl::Get(self, var_stump_parts);
    const vnl::Local part = vnl::Item(parts, VNL_CALL(irandom, vnl::Sub(VNL_CALL(array_length, parts), 1)));
    const vnl::Local half = vnl::Mul(vnl::GetOn(part, var_w), 0.5);
    const vnl::Local near = vnl::Add(vnl::Add(StartClear(self, other), half), 40);
    const vnl::Local far =
        VNL_CALL(max, near, vnl::Sub(vnl::Sub(vnl::Mul(Vis(self, other, str_screen_width_px), 0.5), half), 40));
    const vnl::Local side = VNL_CALL(choose, -1, 1);
    const vnl::Local distance = VNL_CALL(random_range, near, far);
    const vnl::Local x = VNL_CALL(floor, vnl::Add(vnl::GetGlobal(var_start_x), vnl::Mul(side, distance)));
    return Method(self, other, var_stump_make, part, x);
}

}  // namespace chunks
}  // namespace obj_forest_controller
