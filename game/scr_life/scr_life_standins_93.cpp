// Stand-ins of the leaves' face and art functions (see scr_life_standins_93.h).
#include "game/scr_life/scr_life_standins_93.h"

#include "game/scr_visual/scr_visual.h"

namespace scr_life {
extern ::vnl::UnitRecords vnl_unit;

namespace standins_93 {
VNL_BUILTIN(NewVNLObject, "@@NewVNLObject@@");
VNL_BUILTIN(variable_struct_exists, "variable_struct_exists");
VNL_VAR(shape);
VNL_VAR(face);
VNL_VAR(change_from);
VNL_STRING(leaf_face_flip, "leaf_face_flip");
VNL_STRING(change_from_name, "change_from");

vnl::Local SpriteRef(int32_t index) {
    vnl::Local r;
    RValue_FromAssetRef(&r, (1 << 24) | index);
    return r;
}
}  // namespace standins_93
namespace s93 = standins_93;

// Stand-in (the leaves' part): the face for a wind direction; a wind below 0
// by no more than the comparison epsilon counts as 0.
VNL_SCRIPT(leaf_face_for_wind) {
    VNL_LINE(1);
    double face = vnl::GreaterEqual(VNL_ARG(0), 0) ? 1 : 0;
    if (vnl::Greater(vnl::CallScript(self, other, scr_visual::vnl_Script_vis, s93::str_leaf_face_flip), 0)) face = 1 - face;
    VNL_RETURN(face);
}

// Stand-in (the leaves' part): there is no leaf art to build yet.
VNL_SCRIPT(leaf_art_init) { return result; }

// Stand-in (the leaves' part): the plain leaf picture of the face shown.
VNL_SCRIPT(leaf_art_frame) {
    VNL_LINE(10);
    const vnl::Local leaf(VNL_ARG(0));
    double from = -1;
    if (vnl::Truth(vnl::CallBuiltin(self, other, s93::fn_variable_struct_exists, leaf, s93::str_change_from_name))) {
        from = vnl::Real(vnl::GetOn(leaf, s93::var_change_from));
    }
    const double face = from >= 0 ? from : vnl::Real(vnl::GetOn(leaf, s93::var_face));
    vnl::Local shape = vnl::EmptyStruct(self, other, s93::fn_NewVNLObject);
    GCRootScope keep(shape.pObj);
    vnl::SetOn(shape, s93::var_shape, s93::SpriteRef(face == 0 ? 69 : 64));
    VNL_RETURN(shape);
}

}  // namespace scr_life
