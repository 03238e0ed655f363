// scr_life: squirrel_summon, which launches one squirrel at once: for an
// on-screen mushroom first, then any, else on an empty run down the free
// tree03 nearest the middle of the view.
#include "game/scr_life/scr_life.h"
#include "game/scr_life/scr_life_crows.h"
#include "game/scr_life/scr_life_names.h"
#include "game/scr_life/scr_life_squirrels.h"

namespace scr_life {

// Asks squirrel_pick for a mushroom on screen and, failing that, for one anywhere, and hands the
// resulting struct to squirrel_spawn. With no pick it builds the same kind of struct itself, with
// one tree03 as both tree and home and an undefined mushroom, which squirrel_spawn turns into an
// empty run. Each outcome returns a text that says what happened.
VNL_SCRIPT(squirrel_summon) {
    VNL_LINE(1);
    const vnl::Local view = VNL_CALL_SCRIPT(squirrel_view);
    vnl::RootScope keepView(view);
    vnl::Local pick = VNL_CALL_SCRIPT(squirrel_pick, view, vnl::Bool(true));
    if (!sq::IsStruct(pick)) pick = VNL_CALL_SCRIPT(squirrel_pick, view, vnl::Bool(false));
    if (sq::IsStruct(pick)) {
        VNL_LINE(2);
        vnl::RootScope keepPick(pick);
        VNL_CALL_SCRIPT(squirrel_spawn, pick, view);
        VNL_RETURN(names::Word(sq::Same(vnl::GetOn(pick, sq::var_tree), vnl::GetOn(pick, sq::var_home))
                                   ? "squirrel: tree mushroom on its tree03"
                                   : "squirrel: over the ground to another tree"));
    }
    VNL_LINE(3);
    const double vx = names::Num(view, var_x), vw = names::Num(view, var_w);
    // The search starts at the middle and reaches half the view width, so it covers just the view:
    // x 100 and width 640 give 420 and 320, thus 100 to 740.
    const vnl::Local tree = VNL_CALL_SCRIPT(squirrel_tree_near, vx + vw * 0.5, vw * 0.5, vnl::Bool(true), vnl::Local());
    if (!sq::IsStruct(tree)) VNL_RETURN(names::Word("squirrel: no free tree03 on screen"));
    VNL_LINE(4);
    vnl::Local p = names::Struct(self, other);
    vnl::RootScope keep(p);
    vnl::SetOn(p, var_mushroom, vnl::Local());
    vnl::SetOn(p, sq::var_tree, tree);
    vnl::SetOn(p, sq::var_home, tree);
    // With no mushroom there is no bite height to stop at, so the pick brings its own;
    // squirrel_spawn copies stop_y when the member exists.
    vnl::SetOn(p, sq::var_stop_y, vnl::Real(names::Wld(self, other, "surface_height_px")) -
                                      names::VisN(self, other, "tree_mushroom_height_px"));
    VNL_CALL_SCRIPT(squirrel_spawn, p, view);
    VNL_RETURN(names::Word("squirrel: empty run"));
}

}  // namespace scr_life
