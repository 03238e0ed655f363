// scr_life: where squirrels are and what they go for. The trunk geometry
// places a climbing squirrel on a traced trunk edge (mirrored with its
// tree), a running one on the ground, and gives the bite heights and
// points; the target queries find which mushrooms squirrels take, the trees
// they sit on, the nearest free tree03 to come from, and the sky height
// where squirrels enter and leave.
#include <algorithm>
#include <cmath>
#include <limits>

#include "game/scr_life/scr_life.h"
#include "game/scr_life/scr_life_names.h"
#include "game/scr_life/scr_life_squirrels.h"

namespace scr_life {

namespace sq {
// Answers what the other squirrel scripts ask about trees, trunks and mushrooms; nothing here
// moves a squirrel or changes a mushroom. squirrel_pick leads the target side: it filters the
// global mushroom list, gets each mushroom's tree from squirrel_tree_for and, when that is no
// tree03, a home from squirrel_tree03_find, then draws one candidate at random. The tree searches
// walk the forest controller's chunks and give undefined when nothing fits, so callers must test
// the result. On the geometry side squirrel_climb_x builds on squirrel_edge_x to keep a squirrel's
// grip on the trunk outline.
bool PerkHas(CInstance* self, CInstance* other, const char* id) {
    const vnl::Local m = vnl::GetGlobal(var_perk_has);
    // While the global holds no object there is nothing to call, and the perk counts as not owned.
    if (RValue_Kind(&m) != VALUE_OBJECT) return false;
    return vnl::Truth(vnl::CallMethod(self, other, m, names::Word(id)));
}
}  // namespace sq

namespace {
using namespace sq;

// The forest controller (its first instance), or undefined without one.
vnl::Local SquirrelForest(CInstance* self, CInstance* other) {
    if (!vnl::Truth(vnl::CallBuiltin(self, other, fn_instance_exists, kObjForestController))) return vnl::Local();
    return vnl::CallBuiltin(self, other, fn_instance_find, kObjForestController, 0);
}
// The trees of surface chunk c.
vnl::Local SquirrelChunkTrees(CInstance* self, CInstance* other, const RValue& forest, double c) {
    const vnl::Local chunk = vnl::CallMethod(self, other, vnl::GetOn(forest, var_surface_get_chunk), c);
    return vnl::GetOn(chunk, var_trees);
}
// The sprite alone decides whether a tree counts as a tree03.
bool SquirrelIsTree03(const RValue& tree) { return names::Eq(names::Num(tree, var_sprite), kSprTree03); }
// A tree a consumptor has eaten up (it leaves its chunk's trees, and until
// it has, its consumed member says so): never a squirrel's tree to go to.
bool SquirrelTreeEaten(CInstance* self, CInstance* other, const RValue& tree) {
    return vnl::Truth(names::Opt(self, other, tree, var_consumed));
}
double SquirrelFnN(CInstance* self, CInstance* other, CompiledScriptFn fn) { return vnl::Real(vnl::CallScript(self, other, fn)); }

}  // namespace

// --- trunk geometry ---------------------------------------------------------------

VNL_SCRIPT(squirrel_edge_x) {
    // Arguments are the tree, the side (above 0 is right, anything else left) and a room y. The
    // result is the room x of the trunk's edge at that height.
    VNL_LINE(1);
    const vnl::Local tree(VNL_ARG(0));
    const double side = vnl::Real(VNL_ARG(1)), y = vnl::Real(VNL_ARG(2));
    const vnl::Local edges = VNL_CALL_SCRIPT(squirrel_trunk_edges, vnl::GetOn(tree, var_sprite));
    const double h = names::Num(edges, var_h);
    // Turns the room y into a sprite row: the tree's y maps to the origin row, and rows above it
    // are smaller. With tree y 300, origin row 90 and y 250 this is row 40.
    const double raw = vnl::Real(VNL_CALL(round, y - names::Num(tree, var_y) + names::Num(edges, var_origin_y)));
    // A squirrel above or below the traced rows gets the first or last row, so the lookup stays in
    // range and it moves on straight along that edge.
    const int32_t row = int32_t(std::clamp(raw, 0.0, std::max(0.0, h - 1)));
    double l = vnl::Real(vnl::Item(vnl::GetOn(edges, var_left), row));
    double r = vnl::Real(vnl::Item(vnl::GetOn(edges, var_right), row));
    // Mirroring negates both offsets and swaps their roles, so l stays the left edge: -6 and 9
    // become -9 and 6.
    if (names::Lt(names::Num(tree, var_flip), 0)) {
        const double nl = -r;
        r = -l;
        l = nl;
    }
    VNL_RETURN(names::Num(tree, var_x) + (names::Gt(side, 0) ? r : l));
}

VNL_SCRIPT(squirrel_climb_x) {
    // Arguments are mirror, angle, tree, side and y. The result is the x for the squirrel's own
    // position, not for its paws.
    VNL_LINE(5);
    const double side = vnl::Real(VNL_ARG(3));
    // Multiplying the inset by side moves the grip into the trunk from either edge: left on the
    // right side, right on the left side.
    const double edge = vnl::Real(VNL_CALL_SCRIPT(squirrel_edge_x, VNL_ARG(2), VNL_ARG(3), VNL_ARG(4))) -
                        side * names::VisN(self, other, "squirrel_trunk_inset");
    const vnl::Local grip = VNL_CALL_SCRIPT(squirrel_offset, VNL_ARG(0), VNL_ARG(1),
                                            names::Vis(self, other, "squirrel_grip_x"),
                                            names::Vis(self, other, "squirrel_body_y"));
    // The grip's offset depends on mirror and angle, so it is taken off last; the grip then lies
    // on the inset edge in whatever pose was passed.
    VNL_RETURN(edge - vnl::Real(vnl::Item(grip, 0)));
}

VNL_SCRIPT(squirrel_run_y) {
    VNL_LINE(8);
    VNL_RETURN(vnl::Real(names::Wld(self, other, "surface_height_px")) + names::VisN(self, other, "squirrel_run_body_dy"));
}

VNL_SCRIPT(squirrel_tail_drop) {
    // Distance from the body point to the tail tip, scaled from frame units to room pixels.
    // squirrels_step adds it to a climbing squirrel's y to tell when the tail, too, is out of
    // sight.
    VNL_LINE(9);
    VNL_RETURN((names::VisN(self, other, "squirrel_body_y") - names::VisN(self, other, "squirrel_tail_tip_y")) *
               names::VisN(self, other, "squirrel_scale"));
}

VNL_SCRIPT(squirrel_bite_y) {
    // The room y the mouth has to reach, read from the mushroom's present position. Type 7 adds
    // its own offset to the common one.
    VNL_LINE(10);
    const vnl::Local m(VNL_ARG(0));
    double y = names::Num(m, var_y) + names::VisN(self, other, "squirrel_bite_dy");
    if (names::Eq(names::Num(m, var_type), 7)) y += names::VisN(self, other, "squirrel_consumptor_bite_dy");
    VNL_RETURN(y);
}

VNL_SCRIPT(squirrel_shroom_bite) {
    // The bite point as an x, y pair before scaling and turning; squirrel_hold_pose applies both.
    VNL_LINE(12);
    if (names::Eq(vnl::Real(VNL_ARG(0)), 7)) {
        VNL_RETURN(vnl::Array(self, names::Vis(self, other, "squirrel_consumptor_bite_x"),
                              names::Vis(self, other, "squirrel_consumptor_bite_y")));
    }
    VNL_RETURN(vnl::Array(self, names::Vis(self, other, "squirrel_shroom_bite_x"),
                          names::Vis(self, other, "squirrel_shroom_bite_y")));
}

// --- targets ----------------------------------------------------------------------

VNL_SCRIPT(squirrel_takes) {
    VNL_LINE(20);
    const vnl::Local m(VNL_ARG(0));
    // The perk rules out every mushroom, so this test comes before the type.
    if (PerkHas(self, other, "red")) VNL_RETURN(vnl::Bool(false));
    const double type = names::Num(m, var_type);
    if (names::Eq(type, 3)) VNL_RETURN(vnl::Bool(true));
    if (!names::Eq(type, 7)) VNL_RETURN(vnl::Bool(false));
    // Type 7 depends on its host: it counts only with a host struct that has no "part" member and
    // is not consumed. Type 3 was accepted above without such a test.
    const vnl::Local host = names::Opt(self, other, m, var_host);
    if (!IsStruct(host)) VNL_RETURN(vnl::Bool(false));
    if (vnl::Truth(VNL_CALL(variable_struct_exists, host, names::Word("part")))) VNL_RETURN(vnl::Bool(false));
    VNL_RETURN(vnl::Bool(!vnl::Truth(names::Opt(self, other, host, var_consumed))));
}

VNL_SCRIPT(squirrel_tree_has_mushroom) {
    VNL_LINE(25);
    const double tx = names::Num(VNL_ARG(0), var_x);
    const double off = names::VisN(self, other, "tree_mushroom_offset_x");
    const vnl::Local list = vnl::GetGlobal(var_mushrooms);
    for (int32_t i = 0; i < names::Length(list); ++i) {
        const vnl::Local m = vnl::Item(list, i);
        // A type 3 mushroom is matched to its tree by position alone: it stands the fixed offset
        // beside the tree's x, with less than 2 px of slack. With offset 5 and a tree at 100, one
        // at 106 matches and one at 107 does not. A stolen one no longer counts, so its tree is
        // free again while it is being carried off.
        if (names::Eq(names::Num(m, var_type), 3) && !names::Flag(m, var_stolen) &&
            std::fabs(names::Num(m, var_x) - off - tx) < 2) {
            VNL_RETURN(vnl::Bool(true));
        }
    }
    VNL_RETURN(vnl::Bool(false));
}

VNL_SCRIPT(squirrel_tree_near) {
    // Arguments are the x, the reach, whether only free tree03s count, and a tree to leave out.
    // Without the third flag trees of any sprite pass, and neither the eaten nor the mushroom test
    // is made.
    VNL_LINE(30);
    const double x = vnl::Real(VNL_ARG(0)), reach = vnl::Real(VNL_ARG(1));
    const bool free03 = vnl::Truth(VNL_ARG(2));
    const vnl::Local excluded(VNL_ARG(3));
    const vnl::Local forest = SquirrelForest(self, other);
    if (RValue_Kind(&forest) == VALUE_UNDEFINED) VNL_RETURN(vnl::Local());
    const double cw = vnl::Real(vnl::GetOn(forest, var_chunk_width));
    // First and last chunk that the reach touches. With chunks 100 wide, x 250 and reach 80, the
    // span 170 to 330 gives chunks 1 to 3.
    const double c0 = std::floor((x - reach) / cw), c1 = std::floor((x + reach) / cw);
    vnl::Local best;
    // Starting at reach makes the distance test below also enforce the limit. A tree exactly at
    // the limit passes, and of two equally near trees the later one wins.
    double bestD = reach;
    VNL_LINE(32);
    for (double c = c0; c <= c1; ++c) {
        const vnl::Local trees = SquirrelChunkTrees(self, other, forest, c);
        for (int32_t i = 0; i < names::Length(trees); ++i) {
            const vnl::Local t = vnl::Item(trees, i);
            if (free03 && !SquirrelIsTree03(t)) continue;
            if (Same(t, excluded)) continue;
            const double d = std::fabs(names::Num(t, var_x) - x);
            if (names::Gt(d, bestD)) continue;
            // The mushroom test walks the whole mushroom list, so it comes last, for trees that
            // are already near enough.
            if (free03 && (SquirrelTreeEaten(self, other, t) || vnl::Truth(VNL_CALL_SCRIPT(squirrel_tree_has_mushroom, t)))) continue;
            best = t;
            bestD = d;
        }
    }
    VNL_RETURN(best);
}

VNL_SCRIPT(squirrel_tree03_find) {
    // Arguments are the x, the direction, the least distance ahead, whether the tree must be free
    // of a mushroom, and a tree to leave out. Direction 0 looks both ways and ignores the least
    // distance.
    VNL_LINE(40);
    const double x = vnl::Real(VNL_ARG(0)), dir = vnl::Real(VNL_ARG(1)), minAhead = vnl::Real(VNL_ARG(2));
    const bool freeOnly = vnl::Truth(VNL_ARG(3));
    const vnl::Local excluded(VNL_ARG(4));
    const vnl::Local forest = SquirrelForest(self, other);
    if (RValue_Kind(&forest) == VALUE_UNDEFINED) VNL_RETURN(vnl::Local());
    const double cw = vnl::Real(vnl::GetOn(forest, var_chunk_width));
    const double c0 = std::floor(x / cw);
    const bool both = names::Eq(dir, 0);
    vnl::Local best;
    double bestD = std::numeric_limits<double>::infinity();
    VNL_LINE(42);
    for (int k = 0; k <= 256; ++k) {
        // Ring k begins at least k - 1 whole chunks away, so once that exceeds the best distance
        // no further ring can do better. With chunks 100 wide and a best of 120, ring 2 is still
        // searched (100) and ring 3 is not (200). The cap of 256 ends the search when there is no
        // match at all.
        if (names::Gt((k - 1) * cw, bestD)) break;
        double ring[2];
        int n = 0;
        // Ring 0 is the one chunk that holds x; adding it as both c0 - 0 and c0 + 0 would search
        // it twice.
        if (k == 0) {
            ring[n++] = c0;
        } else if (both) {
            ring[n++] = c0 - k;
            ring[n++] = c0 + k;
        } else {
            ring[n++] = c0 + dir * k;
        }
        for (int j = 0; j < n; ++j) {
            const vnl::Local trees = SquirrelChunkTrees(self, other, forest, ring[j]);
            for (int32_t i = 0; i < names::Length(trees); ++i) {
                const vnl::Local t = vnl::Item(trees, i);
                const double tx = names::Num(t, var_x);
                // With a direction the distance is signed, so trees behind come out negative. They
                // would beat each tree ahead if the least-distance test below did not drop them
                // first.
                const double d = both ? std::fabs(tx - x) : (tx - x) * dir;
                if (!SquirrelIsTree03(t) || Same(t, excluded) || !names::Lt(d, bestD)) continue;
                if (!both && names::Lt(d, minAhead)) continue;
                if (SquirrelTreeEaten(self, other, t)) continue;
                if (freeOnly && vnl::Truth(VNL_CALL_SCRIPT(squirrel_tree_has_mushroom, t))) continue;
                best = t;
                bestD = d;
            }
        }
    }
    VNL_RETURN(best);
}

VNL_SCRIPT(squirrel_tree_for) {
    VNL_LINE(50);
    const vnl::Local m(VNL_ARG(0));
    // A type 7 mushroom names its tree itself. Others are matched by position: the offset is taken
    // off to get the tree's x, and the nearest tree of any sprite within 80 px is used.
    if (names::Eq(names::Num(m, var_type), 7)) VNL_RETURN(names::Opt(self, other, m, var_host));
    VNL_RETURN(VNL_CALL_SCRIPT(squirrel_tree_near,
                               names::Num(m, var_x) - names::VisN(self, other, "tree_mushroom_offset_x"), 80,
                               vnl::Bool(false), vnl::Local()));
}

namespace {
// Steps 2.1 and 2.3 of the pick: squirrels take it, it is neither stolen
// nor a crow's target, and no squirrel is after it.
bool SquirrelTakable(CInstance* self, CInstance* other, const RValue& m) {
    if (!vnl::Truth(vnl::CallScript(self, other, vnl_Script_squirrel_takes, m))) return false;
    return !names::Flag(m, var_stolen) && !names::Flag(m, var_crow_target);
}
bool SquirrelNoneAfter(CInstance* self, CInstance* other, const RValue& m) {
    const vnl::Local squirrels = vnl::GetGlobal(var_squirrels);
    for (int32_t i = 0; i < names::Length(squirrels); ++i) {
        // A squirrel on an empty run holds an undefined mushroom, so it blocks no target.
        if (Same(names::Opt(self, other, vnl::Item(squirrels, i), var_mushroom), m)) return false;
    }
    return true;
}
}  // namespace

VNL_SCRIPT(squirrel_pick) {
    // Returns a struct with mushroom, tree and home, or undefined when no mushroom qualifies.
    // Equal tree and home tell squirrel_spawn that the squirrel can stay on one trunk.
    VNL_LINE(60);
    const vnl::Local view(VNL_ARG(0));
    const bool onScreen = vnl::Truth(VNL_ARG(1));
    // The candidates, held by a rooted struct while the searches run.
    vnl::Local box = names::Struct(self, other);
    vnl::RootScope keepBox(box);
    vnl::Local picks = vnl::Array(self);
    vnl::SetOn(box, var_trees, picks);
    const vnl::Local list = vnl::GetGlobal(var_mushrooms);
    for (int32_t i = 0; i < names::Length(list); ++i) {
        const vnl::Local m = vnl::Item(list, i);
        VNL_LINE(61);
        if (!SquirrelTakable(self, other, m)) continue;
        if (onScreen) {
            const double vx = names::Num(view, var_x), vy = names::Num(view, var_y);
            const double vw = names::Num(view, var_w), vh = names::Num(view, var_h);
            const double mx = names::Num(m, var_x), my = names::Num(m, var_y);
            // Left and right edges are drawn in by 40 px, top and bottom are not. With view x 0
            // and width 640 the mushroom's x must lie in 40 to 600.
            if (!(names::Le(vx + 40, mx) && names::Le(mx, vx + vw - 40) && names::Le(vy, my) && names::Le(my, vy + vh)))
                continue;
        }
        VNL_LINE(62);
        if (!SquirrelNoneAfter(self, other, m)) continue;
        const vnl::Local tree = VNL_CALL_SCRIPT(squirrel_tree_for, m);
        if (!IsStruct(tree)) continue;
        vnl::Local home = tree;
        // Squirrels come down a tree03 only. A mushroom on another tree needs the nearest tree03
        // without a mushroom as a home, and is passed over when there is none.
        if (!SquirrelIsTree03(tree)) {
            home = VNL_CALL_SCRIPT(squirrel_tree03_find, names::Num(tree, var_x), 0, 0, vnl::Bool(true), tree);
            if (!IsStruct(home)) continue;
        }
        VNL_LINE(63);
        vnl::Local p = names::Struct(self, other);
        // Nothing else holds the new struct until array_push puts it into picks, so it is rooted
        // while its members are set.
        vnl::RootScope keep(p);
        vnl::SetOn(p, var_mushroom, m);
        vnl::SetOn(p, var_tree, tree);
        vnl::SetOn(p, var_home, home);
        VNL_CALL(array_push, picks, p);
    }
    VNL_LINE(65);
    const int32_t n = names::Length(picks);
    if (n == 0) VNL_RETURN(vnl::Local());
    // irandom includes its upper bound, so n - 1 gives each candidate the same chance; the test
    // for 0 above keeps the index valid.
    VNL_RETURN(vnl::Item(picks, int32_t(vnl::Real(VNL_CALL(irandom, n - 1)))));
}

VNL_SCRIPT(squirrel_any_target) {
    // Makes the mushroom tests of squirrel_pick but looks for no trees. True therefore does not
    // promise a pick: squirrel_pick can still come back undefined.
    VNL_LINE(70);
    const vnl::Local list = vnl::GetGlobal(var_mushrooms);
    for (int32_t i = 0; i < names::Length(list); ++i) {
        const vnl::Local m = vnl::Item(list, i);
        if (SquirrelTakable(self, other, m) && SquirrelNoneAfter(self, other, m)) VNL_RETURN(vnl::Bool(true));
    }
    VNL_RETURN(vnl::Bool(false));
}

VNL_SCRIPT(squirrel_sky_y) {
    // Height above which a squirrel on this tree is out of sight. Room y grows downward, so the
    // smaller value is the higher one.
    VNL_LINE(80);
    const vnl::Local tree(VNL_ARG(0)), view(VNL_ARG(1));
    const double top = names::Num(tree, var_y) - vnl::Real(VNL_CALL(sprite_get_yoffset, vnl::GetOn(tree, var_sprite)));
    // The margin is a frame width plus 80 px, so a tree just outside the view is treated as
    // visible: part of a squirrel on it could still show.
    const double margin = SquirrelFnN(self, other, vnl_Script_squirrel_frame_w) + 80;
    const double vx = names::Num(view, var_x), tx = names::Num(tree, var_x);
    if (names::Lt(vx - margin, tx) && names::Lt(tx, vx + names::Num(view, var_w) + margin))
        VNL_RETURN(std::min(top, names::Num(view, var_y)));
    VNL_RETURN(top);
}

}  // namespace scr_life
