// scr_life's shared records (see scr_life_names.h) and the helpers its files use.
#include "game/scr_life/scr_life_names.h"

#include <cmath>

#include "runner/Code/RefCountedArray.h"

#include "game/scr_balance/scr_balance.h"
#include "game/scr_visual/scr_visual.h"
#include "game/scr_worldgen/scr_worldgen.h"

namespace scr_life {

// Turns loosely typed script values into plain numbers, flags and lengths, so callers can test a
// record without checking kinds themselves. Numeric readers answer NaN for a value of the wrong
// kind, and the readers that take a record check for a non-null object before touching a field.
// The tuning lookups call their script again on every use, as nothing is cached here.
VNL_UNIT();

#define SCR_LIFE_DEFINE_BUILTIN(id, name) VNL_BUILTIN(id, name);
SCR_LIFE_BUILTINS(SCR_LIFE_DEFINE_BUILTIN)
#undef SCR_LIFE_DEFINE_BUILTIN
#define SCR_LIFE_DEFINE_VAR(id) VNL_VAR(id);
SCR_LIFE_VARS(SCR_LIFE_DEFINE_VAR)
#undef SCR_LIFE_DEFINE_VAR

namespace names {

namespace {
vnl::Local Key(const char* key) {
    vnl::Local s;
    RValue_SetConstString(&s, key);
    return s;
}
// NaN steers the tolerant comparisons in the header: Eq, Lt and Gt come out false, but Le and Ge
// come out true because they negate Gt and Lt.
double AsNumber(const RValue& v) {
    const int k = RValue_Kind(&v);
    return k == VALUE_NUMBER || k == VALUE_BOOL || k == VALUE_INT32 || k == VALUE_INT64 ? RValue_AsReal(&v)
                                                                                       : std::nan("");
}
}  // namespace

vnl::Local Bal(CInstance* self, CInstance* other, const char* key) {
    return vnl::CallScript(self, other, scr_balance::vnl_Script_bal, Key(key));
}
vnl::Local Vis(CInstance* self, CInstance* other, const char* key) {
    return vnl::CallScript(self, other, scr_visual::vnl_Script_vis, Key(key));
}
vnl::Local Wld(CInstance* self, CInstance* other, const char* key) {
    return vnl::CallScript(self, other, scr_worldgen::vnl_Script_wld, Key(key));
}
double BalN(CInstance* self, CInstance* other, const char* key) { return AsNumber(Bal(self, other, key)); }
double VisN(CInstance* self, CInstance* other, const char* key) { return AsNumber(Vis(self, other, key)); }

double Fps() {
    // global.fps: the game's own member of the global object, never the
    // runner's measured fps builtin (read through its row, not the member).
    const vnl::Local f = vnl::GetGlobal(var_fps);
    const double d = AsNumber(f);
    // A missing rate becomes 1, so that periods multiplied by it stay numbers instead of turning
    // into NaN.
    return std::isnan(d) ? 1 : d;
}

vnl::Local Opt(CInstance* self, CInstance* other, const RValue& record, const ::vnl::VariableRecord& field) {
    // A value that is no struct gives undefined, the same answer as a struct without the field.
    if (RValue_Kind(&record) != VALUE_OBJECT || record.pObj == nullptr) return vnl::Local();
    return vnl::CallBuiltin(self, other, fn_struct_get_from_hash, record, field.slot);
}

double Num(const RValue& record, const ::vnl::VariableRecord& field) {
    if (RValue_Kind(&record) != VALUE_OBJECT || record.pObj == nullptr) return std::nan("");
    return AsNumber(vnl::GetOn(record, field));
}

bool Flag(const RValue& record, const ::vnl::VariableRecord& field) {
    if (RValue_Kind(&record) != VALUE_OBJECT || record.pObj == nullptr) return false;
    return vnl::Truth(vnl::GetOn(record, field));
}

int32_t Length(const RValue& array) {
    // Zero for a non-array lets callers loop over a missing list without a check.
    return RValue_Kind(&array) == VALUE_ARRAY && array.pRefArray != nullptr ? array.pRefArray->length : 0;
}

vnl::Local Struct(CInstance* self, CInstance* other) { return vnl::EmptyStruct(self, other, fn_NewVNLObject); }

}  // namespace names
}  // namespace scr_life
