// The gpu_* builtins: thin front ends of the render-state manager (a getter
// reads a requested value, a setter records one), the state stack and the
// ds_map snapshot, the scissor, the drawing depth, sprite culling and the two
// flush builtins; and the "3D.." registrar.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runner/Graphics/Lights.h"
#include "runner/Code/Arguments.h"
#include "runner/Code/Console.h"
#include "runner/Code/Error.h"
#include "runner/Code/RefCountedArray.h"
#include "runner/Code/BuiltinFunctions.h"
#include "runner/Debug/DebuggerHooks.h"
#include "runner/Code/ArrayBuild.h"
#include "runner/Graphics/DrawState.h"
#include "runner/Graphics/DeviceTexture.h"
#include "runner/Graphics/Graphics.h"
#include "runner/Graphics/MatrixBuiltins.h"
#include "runner/Graphics/RenderStateManager.h"
#include "runner/Graphics/TextureTable.h"
#include "runner/Support/DsContainers.h"
#include "runner/Variable/QXObjectBase.h"
#include "runner/Variable/JSObject.h"

namespace gpu_builtins {
namespace {

// The signature shared by the builtins. The two instance arguments are unnamed because none of the
// functions here use them.
#define VN_GPU_BUILTIN(name) void name(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)

using RSM = RenderStateManager;

// Releases what result holds before overwriting it, so a builtin can store its failure value first
// and the real answer later without leaking the earlier one.
void SetReal(RValue& result, double v) {
    RValue_FreeIfCounted(&result);
    RValue_FromReal(&result, v);
}
void SetUnsigned(RValue& result, uint32_t v) { SetReal(result, static_cast<double>(v)); }
void SetReals(RValue& result, int32_t n, const double* v) {
    RValue_FreeIfCounted(&result);
    Array_CreateFromReals(&result, n, v);
}

// Render and sampler states are 32-bit words, and float settings travel as their bit patterns.
// memcpy does the reinterpretation without breaking the aliasing rules; FloatBits is the exact
// inverse.
float AsFloat(uint32_t bits) {
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}
uint32_t FloatBits(float f) {
    uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    return bits;
}

// On a mismatch the error is raised and false returned. The callers store their default result
// before asking, so a refused call still leaves a defined value. The text goes through "%s" so
// that a percent sign in it is not taken as a format.
bool CountIs(int32_t argc, int32_t want, const char* message) {
    if (argc == want) return true;
    Error_Raise("%s", message);
    return false;
}

// --- blend equations -------------------------------------------------------------------

uint32_t EquationToInternal(int32_t code) {
    // Script codes 1 to 5 map to 0, 4, 1, 3 and 2. An unknown code becomes 0, the word for script
    // code 1. EquationToScript must stay the inverse: script 2 is stored as 4 and reads back as 2.
    switch (code) {
        case 2: return 4;
        case 3: return 1;
        case 4: return 3;
        case 5: return 2;
        default: return 0;
    }
}
double EquationToScript(uint32_t internal) {
    switch (internal) {
        case 1: return 3;
        case 2: return 5;
        case 3: return 4;
        case 4: return 2;
        default: return 1;
    }
}

// --- getters of one render state ---------------------------------------------------------

enum class Read { kValue, kIsSet };
// One row describes a whole getter: which state to read, whether to hand back the word or just
// whether it is nonzero, and the text raised when arguments are passed.
struct StateGetter {
    const char* name;
    uint32_t id;
    Read read;
    const char* message;
};

// The render-state getters, each a row of this table.
#define VN_STATE_GETTER(builtin, state, how) \
    {builtin, state, Read::how, builtin "() - shouldn't take any arguments"}
// The row order is part of the contract: Builtins_Register3D picks rows by number through its own
// constants. A row inserted in the middle shifts the later ones, and those constants must shift
// with it.
constexpr StateGetter kStateGetters[] = {
    VN_STATE_GETTER("gpu_get_alphatestenable", 5, kIsSet),
    VN_STATE_GETTER("gpu_get_alphatestref", 10, kValue),
    VN_STATE_GETTER("gpu_get_blendenable", 12, kIsSet),
    VN_STATE_GETTER("gpu_get_blendmode_src", 6, kValue),
    VN_STATE_GETTER("gpu_get_blendmode_dest", 7, kValue),
    VN_STATE_GETTER("gpu_get_blendmode_srcalpha", 34, kValue),
    VN_STATE_GETTER("gpu_get_blendmode_destalpha", 35, kValue),
    VN_STATE_GETTER("gpu_get_cullmode", 8, kValue),
    VN_STATE_GETTER("gpu_get_zfunc", 9, kValue),
    VN_STATE_GETTER("gpu_get_ztestenable", 1, kIsSet),
    VN_STATE_GETTER("gpu_get_zwriteenable", 4, kIsSet),
    VN_STATE_GETTER("gpu_get_stencil_enable", 25, kIsSet),
    VN_STATE_GETTER("gpu_get_stencil_fail", 26, kValue),
    VN_STATE_GETTER("gpu_get_stencil_depth_fail", 27, kValue),
    VN_STATE_GETTER("gpu_get_stencil_pass", 28, kValue),
    VN_STATE_GETTER("gpu_get_stencil_func", 29, kValue),
    VN_STATE_GETTER("gpu_get_stencil_ref", 30, kValue),
    VN_STATE_GETTER("gpu_get_stencil_read_mask", 31, kValue),
    VN_STATE_GETTER("gpu_get_stencil_write_mask", 32, kValue),
};
#undef VN_STATE_GETTER

// The row is a template argument so that each getter is a separate plain function, which is what
// the registration table needs: a function pointer has no place to carry a row number.
template <int Row>
VN_GPU_BUILTIN(F_GetState) {
    (void)args;
    const StateGetter& g = kStateGetters[Row];
    SetReal(result, 0.0);
    if (!CountIs(argc, 0, g.message)) return;
    const uint32_t v = RSM::GetRenderState(g.id);
    // A kIsSet row reports any nonzero word as 1, so a stored 2 reads as 1; a kValue row returns
    // the word unchanged.
    SetUnsigned(result, g.read == Read::kIsSet ? (v != 0 ? 1u : 0u) : v);
}

VN_GPU_BUILTIN(F_GetBlendModeExt) {
    (void)args;
    SetReal(result, -1.0);
    if (!CountIs(argc, 0, "gpu_get_blendmode_ext() - shouldn't take any arguments")) return;
    // States 6 and 7 are the source and destination factors for colour; 34 and 35 are their
    // counterparts for alpha. The result is replaced by a two-entry array only once the count has
    // been accepted.
    const double v[2] = {double(RSM::GetRenderState(6)), double(RSM::GetRenderState(7))};
    SetReals(result, 2, v);
}
VN_GPU_BUILTIN(F_GetBlendModeExtSepAlpha) {
    (void)args;
    SetReal(result, -1.0);
    if (!CountIs(argc, 0, "gpu_get_blendmode_ext_sepalpha() - shouldn't take any arguments")) return;
    const double v[4] = {double(RSM::GetRenderState(6)), double(RSM::GetRenderState(7)),
                         double(RSM::GetRenderState(34)), double(RSM::GetRenderState(35))};
    SetReals(result, 4, v);
}
VN_GPU_BUILTIN(F_GetBlendMode) {
    (void)args;
    SetReal(result, -1.0);
    if (!CountIs(argc, 0, "gpu_get_blendmode() - shouldn't take any arguments")) return;
    const uint32_t src = RSM::GetRenderState(6), dst = RSM::GetRenderState(7);
    // A single mode can describe the state only while the alpha factors equal the colour factors.
    // After a setter that separated them the answer stays -1.
    if (src != RSM::GetRenderState(34) || dst != RSM::GetRenderState(35)) return;
    double mode = -1;
    // The reverse of the first four rows of kPresets in F_SetBlendMode. Only the factors are
    // compared; a pair outside these four, such as 2 and 2, leaves -1.
    if (src == 1 && dst == 4) mode = 3;
    else if (src == 5 && dst == 2) mode = 1;
    else if (src == 5 && dst == 4) mode = 2;
    else if (src == 5 && dst == 6) mode = 0;
    SetReal(result, mode);
}
VN_GPU_BUILTIN(F_GetBlendEquation) {
    (void)args;
    SetReal(result, 0.0);
    if (!CountIs(argc, 0, "gpu_get_blendequation() - shouldn't take any arguments")) return;
    // Reads the colour equation alone; the alpha equation, state 37, is reported by the sepalpha
    // getter.
    SetReal(result, EquationToScript(RSM::GetRenderState(36)));
}
VN_GPU_BUILTIN(F_GetBlendEquationSepAlpha) {
    (void)args;
    SetReal(result, -1.0);
    if (!CountIs(argc, 0, "gpu_get_blendequation_sepalpha() - shouldn't take any arguments")) return;
    const double v[2] = {EquationToScript(RSM::GetRenderState(36)), EquationToScript(RSM::GetRenderState(37))};
    SetReals(result, 2, v);
}
VN_GPU_BUILTIN(F_GetColourWriteEnable) {
    (void)args;
    SetReal(result, 0.0);
    if (!CountIs(argc, 0, "gpu_get_colorwriteenable_r() - shouldn't take any arguments")) return;
    const uint32_t mask = RSM::GetRenderState(24);
    // Bits 0 to 3 become four entries of 0 or 1, in the order F_SetColourWriteEnable packs them: a
    // mask of 11 gives 1, 1, 0, 1.
    const double v[4] = {double(mask & 1), double((mask >> 1) & 1), double((mask >> 2) & 1), double((mask >> 3) & 1)};
    SetReals(result, 4, v);
}
VN_GPU_BUILTIN(F_GetDepth) {
    (void)args;
    SetReal(result, 0.0);
    if (!CountIs(argc, 0, "gpu_get_depth() - shouldn't take any arguments")) return;
    SetReal(result, static_cast<double>(g_GR_Depth));
}
VN_GPU_BUILTIN(F_GetSpriteCull) {
    (void)args;
    SetReal(result, 0.0);
    if (!CountIs(argc, 0, "gpu_get_sprite_cull() - shouldn't take any arguments")) return;
    // The global is a disable switch while the script sees an enable switch, hence the inversion
    // here and in F_SetSpriteCull.
    SetReal(result, GR_SpriteCullDisabled ? 0.0 : 1.0);
}
VN_GPU_BUILTIN(F_GetFog) {
    (void)argc;
    (void)args;
    // The argument count is not checked here. Start and end are kept as float bits and need
    // decoding. The colour comes back as the whole stored word, so one set as 255 reads
    // 0xFF0000FF, with the top byte F_SetFog adds.
    const double v[4] = {RSM::GetRenderState(13) != 0 ? 1.0 : 0.0, double(RSM::GetRenderState(15)),
                         double(AsFloat(RSM::GetRenderState(17))), double(AsFloat(RSM::GetRenderState(18)))};
    SetReals(result, 4, v);
}

// --- setters of render states ------------------------------------------------------------

enum class Arg { kInt, kBool };
// The setter's counterpart of StateGetter. kBool reduces the argument to 0 or 1, while kInt stores
// the integer as it comes, so a kInt row can store words other than 0 and 1.
struct StateSetter {
    uint32_t id;
    Arg arg;
    const char* message;
};
constexpr StateSetter kStateSetters[] = {
    {5, Arg::kBool, "gpu_set_alphatestenable() - wrong number of parameters (takes a single true/false parameter)"},
    {10, Arg::kInt,
     "gpu_set_alphatestref() - wrong number of parameters (takes a single alpha value (0-255) parameter)"},
    {12, Arg::kInt, "gpu_set_blendenable() - wrong number of parameters (takes a single true/false parameter)"},
    {8, Arg::kInt, "gpu_set_cullmode() - should be passed a single parameter"},
    {9, Arg::kInt, "gpu_set_zfunc() - should be passed a single parameter"},
    {1, Arg::kInt, "gpu_set_ztestenable() - wrong number of parameters (takes a single true/false parameter)"},
    {4, Arg::kBool, "gpu_set_zwriteenable() - wrong number of parameters (takes a single true/false parameter)"},
    {25, Arg::kBool, "gpu_set_stencil_enable() - should be passed a single parameter"},
    {30, Arg::kInt, "gpu_set_stencil_ref() - should be given a single parameter"},
    {31, Arg::kInt, "gpu_set_stencil_read_mask() - should be given a single parameter"},
    {32, Arg::kInt, "gpu_set_stencil_write_mask() - should be given a single parameter"},
};
// Indices into kStateSetters, in the same order as its rows. A new setter needs its row and its
// enumerator at the same position in both lists, or the names after it would set the wrong state.
enum SetterRow {
    kSetAlphaTestEnable, kSetAlphaTestRef, kSetBlendEnable, kSetCullMode, kSetZFunc, kSetZTestEnable,
    kSetZWriteEnable, kSetStencilEnable, kSetStencilRef, kSetStencilReadMask, kSetStencilWriteMask,
};

template <int Row>
VN_GPU_BUILTIN(F_SetState) {
    const StateSetter& s = kStateSetters[Row];
    // Setters answer -1 whether they succeed or not, so a script can't tell from the result that a
    // call was refused.
    SetReal(result, -1.0);
    if (!CountIs(argc, 1, s.message)) return;
    // The cast keeps the bit pattern: an integer argument of -1 is stored as 0xFFFFFFFF, which
    // suits the masks.
    const uint32_t v = s.arg == Arg::kBool ? (Arg_GetBool(argc, args, 0) ? 1u : 0u)
                                           : static_cast<uint32_t>(Arg_GetInt32(argc, args, 0));
    RSM::SetRenderState(s.id, v);
}

// Stencil operations and the stencil comparison: 1 to 8, else refused.
template <uint32_t Id>
VN_GPU_BUILTIN(F_SetStencilCode) {
    SetReal(result, -1.0);
    // The state id is a template argument, so the message is fixed for each instantiation. 26, 27
    // and 28 are the three operations and 29 the comparison, which also selects the error text
    // below.
    const char* message = Id == 26   ? "gpu_set_stencil_fail() - should be passed a single parameter"
                          : Id == 27 ? "gpu_set_stencil_depth_fail() - should be passed a single parameter"
                          : Id == 28 ? "gpu_set_stencil_pass() - should be passed a single parameter"
                                     : "gpu_set_stencil_func() - should be given a single parameter";
    if (!CountIs(argc, 1, message)) return;
    const int32_t v = Arg_GetInt32(argc, args, 0);
    // Tested while still signed, so negative codes are refused as well and the later cast only
    // sees 1 to 8. A refused code leaves the state unchanged.
    if (v < 1 || v > 8) {
        Error_Raise("%s", Id == 29 ? "Invalid argument cmp_func - should be one of the cmpfunc_* constants"
                                   : "Invalid argument stencil_op - should be one of the stencilop_* constants");
        return;
    }
    RSM::SetRenderState(Id, static_cast<uint32_t>(v));
}

VN_GPU_BUILTIN(F_SetBlendMode) {
    SetReal(result, -1.0);
    if (!CountIs(argc, 1, "gpu_set_blendmode() - should be passed a single parameter")) return;
    // Each row is source factor, destination factor and internal blend equation, as stored in
    // states 6, 7 and 36. The equation is already in the internal numbering, so it must not go
    // through EquationToInternal.
    static constexpr uint32_t kPresets[6][3] = {{5, 6, 0}, {5, 2, 0}, {5, 4, 0}, {1, 4, 0}, {2, 2, 3}, {5, 2, 2}};
    int32_t mode = Arg_GetInt32(argc, args, 0);
    // An unknown mode falls back to preset 0 without an error, which also keeps the index inside
    // kPresets.
    if (mode < 1 || mode > 5) mode = 0;
    const uint32_t* p = kPresets[mode];
    RSM::SetRenderState(6, p[0]);
    RSM::SetRenderState(7, p[1]);
    RSM::SetRenderState(36, p[2]);
    // Alpha gets the same factors and equation as colour. State 33 is then cleared; the setters in
    // this file write 0 there when both share their settings and 1 when they were given
    // separately.
    RSM::SetRenderState(34, p[0]);
    RSM::SetRenderState(35, p[1]);
    RSM::SetRenderState(37, p[2]);
    RSM::SetRenderState(33, 0);
}

// The values of an array form: the arguments themselves with the full count,
// else the entries of a single array argument (at least minEntries, exactly
// when exact). Null, after raising, for anything else.
const RValue* ArrayForm(int32_t argc, RValue* args, int32_t full, int32_t minEntries, bool exact,
                        const char* countMessage, const char* arrayMessage, int32_t* n) {
    // The full count wins over the array form, so with that many arguments the first is taken as a
    // value even if it is an array. On success n is the number of entries behind the returned
    // pointer, which the caller passes on to the Arg_ readers in place of argc.
    if (argc == full) {
        *n = argc;
        return args;
    }
    if (argc != 1) {
        Error_Raise("%s", countMessage);
        return nullptr;
    }
    const RefCountedArray* a = RValue_Kind(&args[0]) == VALUE_ARRAY ? args[0].pRefArray : nullptr;
    // A length of -1 stands for an argument that is not an array, so it fails the minimum like an
    // array that is too short. With a minimum of 4, five entries pass unless exact is set.
    const int32_t length = a != nullptr ? a->length : -1;
    if (length < minEntries || (exact && length != minEntries)) {
        Error_Raise("%s", arrayMessage);
        return nullptr;
    }
    *n = length;
    // Points into the array's own storage, not at a copy, so it may be used only while the
    // argument still holds the array.
    return a->items;
}

VN_GPU_BUILTIN(F_SetBlendModeExt) {
    SetReal(result, -1.0);
    int32_t n = 0;
    // Not exact: an array longer than two is accepted and its further entries are ignored.
    const RValue* v = ArrayForm(argc, args, 2, 2, false, "gpu_set_blendmode_ext() - should be passed two parameters",
                                "gpu_set_blendmode_ext() - invalid array (must be 2 values)", &n);
    if (v == nullptr) return;
    const uint32_t src = uint32_t(Arg_GetInt32(n, v, 0)), dst = uint32_t(Arg_GetInt32(n, v, 1));
    // The one pair serves colour and alpha, so F_GetBlendMode can recognise it as a preset:
    // factors 5 and 6 read back as mode 0.
    RSM::SetRenderState(6, src);
    RSM::SetRenderState(7, dst);
    RSM::SetRenderState(34, src);
    RSM::SetRenderState(35, dst);
    RSM::SetRenderState(33, 0);
}
VN_GPU_BUILTIN(F_SetBlendModeExtSepAlpha) {
    SetReal(result, -1.0);
    int32_t n = 0;
    const RValue* v =
        ArrayForm(argc, args, 4, 4, true, "gpu_set_blendmode_ext_sepalpha() - should be passed four parameters",
                  "gpu_set_blendmode_ext_sepalpha() - invalid array (must be 4 values)", &n);
    if (v == nullptr) return;
    uint32_t f[4];
    // The values are gathered before the first state is written, so the four states change
    // together. The order is colour source, colour destination, alpha source, alpha destination.
    for (int32_t k = 0; k < 4; ++k) f[k] = uint32_t(Arg_GetInt32(n, v, k));
    RSM::SetRenderState(6, f[0]);
    RSM::SetRenderState(7, f[1]);
    RSM::SetRenderState(34, f[2]);
    RSM::SetRenderState(35, f[3]);
    // Marks the alpha settings as separate, even when the caller passed equal pairs.
    RSM::SetRenderState(33, 1);
}
VN_GPU_BUILTIN(F_SetBlendEquation) {
    SetReal(result, -1.0);
    if (!CountIs(argc, 1, "gpu_set_blendequation() - should be passed a single parameter")) return;
    const uint32_t e = EquationToInternal(Arg_GetInt32(argc, args, 0));
    // Both equations get the same word, then state 33 goes back to shared. This also ends an
    // earlier separation of the factors as far as that flag goes, although the alpha factors
    // themselves are not rewritten.
    RSM::SetRenderState(36, e);
    RSM::SetRenderState(37, e);
    RSM::SetRenderState(33, 0);
}
VN_GPU_BUILTIN(F_SetBlendEquationSepAlpha) {
    SetReal(result, -1.0);
    if (!CountIs(argc, 2, "gpu_set_blendequation() - should be passed two parameters")) return;
    const uint32_t colour = EquationToInternal(Arg_GetInt32(argc, args, 0));
    const uint32_t alpha = EquationToInternal(Arg_GetInt32(argc, args, 1));
    // Only the equations and the flag change; the blend factors stay as they were last set.
    RSM::SetRenderState(36, colour);
    RSM::SetRenderState(37, alpha);
    RSM::SetRenderState(33, 1);
}
VN_GPU_BUILTIN(F_SetColourWriteEnable) {
    SetReal(result, -1.0);
    int32_t n = 0;
    const RValue* v =
        ArrayForm(argc, args, 4, 4, true, "gpu_set_colourwriteenable() - should be passed four parameters",
                  "gpu_set_colourwriteenable() - invalid array (must be 4 values)", &n);
    if (v == nullptr) return;
    uint32_t mask = 0;
    for (int32_t k = 0; k < 4; ++k)
        if (Arg_GetInt32(n, v, k) != 0) mask |= 1u << k;
    RSM::SetRenderState(24, mask);
}
VN_GPU_BUILTIN(F_SetFog) {
    SetReal(result, -1.0);
    int32_t n = 0;
    const RValue* v = ArrayForm(argc, args, 4, 4, true,
                                "gpu_set_fog() - wrong number of parameters (parameters are (enable, color, start, end))",
                                "gpu_set_fog() - invalid array (must be 4 values)", &n);
    if (v == nullptr) return;
    const int32_t enable = Arg_GetInt32(n, v, 0);
    const uint32_t colour = uint32_t(Arg_GetInt32(n, v, 1));
    const float start = Arg_GetFloat(n, v, 2), end = Arg_GetFloat(n, v, 3);
    // Disabling stores the switch and stops, so the colour and range set before stay in place and
    // F_GetFog still returns them.
    RSM::SetRenderState(13, uint32_t(enable));
    if (enable == 0) return;
    // The caller's top byte is replaced by 255, so the fog colour is stored opaque whatever was
    // passed.
    RSM::SetRenderState(15, (colour & 0x00FFFFFFu) | 0xFF000000u);
    RSM::SetRenderState(17, FloatBits(start));
    RSM::SetRenderState(18, FloatBits(end));
}
VN_GPU_BUILTIN(F_SetDepth) {
    SetReal(result, -1.0);
    if (!CountIs(argc, 1, "gpu_set_depth() - wrong number of parameters (takes a single numeric parameter)")) return;
    // The depth lives in a global of its own and not in a numbered render state. It is narrowed to
    // float, so a large or finely divided number may read back slightly changed.
    g_GR_Depth = static_cast<float>(Arg_GetReal(argc, args, 0));
}
VN_GPU_BUILTIN(F_SetSpriteCull) {
    SetReal(result, -1.0);
    if (!CountIs(argc, 1, "gpu_set_sprite_cull() - should be given a single parameter")) return;
    GR_SpriteCullDisabled = !Arg_GetBool(argc, args, 0);
}

// --- sampler stages ---------------------------------------------------------------------

enum class Sampler { kFilter, kRepeat, kInt, kFloat, kAniso };
// One row serves four builtins: get and set, each with and without a stage. The how field picks
// the conversion, which SamplerValue and SamplerWord must apply in opposite directions.
struct SamplerSetting {
    uint32_t state;
    Sampler how;
    double initial;  // the getters' result before anything is read
    const char* getMessage;
    const char* getExtMessage;
    const char* setMessage;
    const char* setExtMessage;
};
// Rows are chosen by SamplerRow, so both lists must keep the same order. For filter and repeat the
// state named is the first of a pair; the next number is the second and is written by
// SamplerStore.
constexpr SamplerSetting kSamplerSettings[] = {
    {0, Sampler::kFilter, 0, "gpu_get_texfilter() - shouldn't take any arguments",
     "gpu_get_texfilter_ext() - wrong number of arguments - should take stage index",
     "gpu_set_texfilter() - should be passed a single parameter",
     "gpu_set_texfilter_ext() - incorrect number of parameters, should be (stage,linear)"},
    {2, Sampler::kRepeat, 0, "gpu_get_texrepeat() - shouldn't take any arguments",
     "gpu_get_texrepeat_ext() - wrong number of arguments - should take stage index",
     "gpu_set_texrepeat() - should be passed a single parameter",
     "gpu_set_texrepeat_ext() - incorrect number of parameters, should be (stage,repeat)"},
    {4, Sampler::kInt, -1, "gpu_get_texmipfilter() - shouldn't take any arguments",
     "gpu_get_texmipfilter_ext() - incorrect number of parameters, should take stage index",
     "gpu_set_texmipfilter() - should be passed a single parameter",
     "gpu_set_texmipfilter_ext() - incorrect number of parameters, should be (stage,filter)"},
    {7, Sampler::kFloat, -1, "gpu_get_texmipbias() - shouldn't take any parameters",
     "gpu_get_texmipbias_ext() - incorrect number of parameters, should take stage index",
     "gpu_set_texmipbias() - should be passed a single parameter",
     "gpu_set_texmipbias_ext() - incorrect number of parameters, should be (stage,bias)"},
    {5, Sampler::kFloat, -1, "gpu_get_texminmip() - shouldn't take any parameters",
     "gpu_get_texminmip_ext() - incorrect number of parameters, should take stage index",
     "gpu_set_texminmip() - should be passed a single parameter",
     "gpu_set_texminmip_ext() - incorrect number of parameters, should be (stage,minmip)"},
    {6, Sampler::kFloat, -1, "gpu_get_texmaxmip() - shouldn't take any parameters",
     "gpu_get_texmaxmip_ext() - should take stage index", "gpu_set_texmaxmip() - should be passed a single parameter",
     "gpu_set_texmaxmip_ext() - incorrect number of parameters, should be (stage,maxmip)"},
    {8, Sampler::kAniso, -1, "gpu_get_texmaxaniso() - shouldn't take any parameters",
     "gpu_get_texmaxaniso_ext() - should take stage index",
     "gpu_set_texmaxaniso() - should be passed a single parameter",
     "gpu_set_texmaxaniso_ext() - incorrect number of parameters, should be (stage,maxaniso)"},
    {9, Sampler::kInt, -1, "gpu_get_texmipenable() - shouldn't take any parameters",
     "gpu_get_texmipenable_ext() - should take stage index",
     "gpu_set_texmipenable() - should be passed a single parameter",
     "gpu_set_texmipenable_ext() - incorrect number of parameters, should be (stage,mipenable)"},
};
// Row numbers, not conversions. kFilter and kRepeat also exist in Sampler, but that enum is
// scoped, so the bare names used in the registration table mean these rows.
enum SamplerRow { kFilter, kRepeat, kMipFilter, kMipBias, kMinMip, kMaxMip, kMaxAniso, kMipEnable };

double SamplerValue(const SamplerSetting& s, uint32_t stage) {
    const uint32_t v = RSM::GetSamplerState(stage, s.state);
    switch (s.how) {
        case Sampler::kFilter: return v == 1 ? 1.0 : 0.0;
        // Repeat is stored inverted: word 0 means repeating and 1 not. The filter reads as on only
        // when the word is exactly 1.
        case Sampler::kRepeat: return v == 0 ? 1.0 : 0.0;
        case Sampler::kFloat: return double(AsFloat(v));
        default: return double(v);
    }
}

// The value a setter stores; false (after the console line) for an
// anisotropy outside 1 to 16.
bool SamplerWord(const SamplerSetting& s, int32_t argc, RValue* args, int32_t i, uint32_t* word) {
    // The reverse of SamplerValue. word is written only when true is returned, so a caller must
    // stop on false instead of storing its initial 0.
    switch (s.how) {
        case Sampler::kFilter: *word = Arg_GetBool(argc, args, i) ? 1u : 0u; return true;
        case Sampler::kRepeat: *word = Arg_GetBool(argc, args, i) ? 0u : 1u; return true;
        case Sampler::kFloat: *word = FloatBits(Arg_GetFloat(argc, args, i)); return true;
        case Sampler::kAniso: {
            const int32_t v = Arg_GetInt32(argc, args, i);
            if (v < 1 || v > 16) {
                g_DebugConsole->Output("gpu_set_tex_max_aniso() - value must be between 1 and 16\n");
                return false;
            }
            *word = uint32_t(v);
            return true;
        }
        default: *word = uint32_t(Arg_GetInt32(argc, args, i)); return true;
    }
}

void SamplerStore(const SamplerSetting& s, uint32_t stage, uint32_t word) {
    // Filter occupies states 0 and 1, repeat 2 and 3. The getters read only the first of a pair,
    // so it stands for both as long as they are written together here.
    RSM::SetSamplerState(stage, s.state, word);
    // Filter and repeat set both of their pairs.
    if (s.how == Sampler::kFilter || s.how == Sampler::kRepeat) RSM::SetSamplerState(stage, s.state + 1, word);
}

template <int Row>
VN_GPU_BUILTIN(F_SamplerGet) {
    (void)args;
    const SamplerSetting& s = kSamplerSettings[Row];
    SetReal(result, s.initial);
    if (!CountIs(argc, 0, s.getMessage)) return;
    // Without a stage the answer comes from stage 0. It describes the other stages only while they
    // haven't been changed one by one.
    SetReal(result, SamplerValue(s, 0));
}
template <int Row>
VN_GPU_BUILTIN(F_SamplerGetExt) {
    const SamplerSetting& s = kSamplerSettings[Row];
    SetReal(result, s.initial);
    if (!CountIs(argc, 1, s.getExtMessage)) return;
    // The unsigned cast turns a negative stage into a very large number, so the single comparison
    // below rejects both ends. A stage out of range returns the row's initial value without
    // raising an error.
    const uint32_t stage = uint32_t(Arg_GetInt32(argc, args, 0));
    if (stage >= kTextureStageCount) return;
    SetReal(result, SamplerValue(s, stage));
}
template <int Row>
VN_GPU_BUILTIN(F_SamplerSet) {
    const SamplerSetting& s = kSamplerSettings[Row];
    SetReal(result, -1.0);
    if (!CountIs(argc, 1, s.setMessage)) return;
    uint32_t word = 0;
    // The value is converted once, before the loop, so a refused anisotropy leaves each stage
    // untouched.
    if (!SamplerWord(s, argc, args, 0, &word)) return;
    for (uint32_t stage = 0; stage < kTextureStageCount; ++stage) SamplerStore(s, stage, word);
}
template <int Row>
VN_GPU_BUILTIN(F_SamplerSetExt) {
    const SamplerSetting& s = kSamplerSettings[Row];
    SetReal(result, -1.0);
    if (!CountIs(argc, 2, s.setExtMessage)) return;
    const uint32_t stage = uint32_t(Arg_GetInt32(argc, args, 0));
    uint32_t word = 0;
    // The value is checked before the stage, so an anisotropy of 17 prints its console line even
    // when the stage is also out of range. A bad stage alone is ignored without a message.
    if (!SamplerWord(s, argc, args, 1, &word)) return;
    if (stage >= kTextureStageCount) return;
    SamplerStore(s, stage, word);
}

// --- whole state, scissor and flushes --------------------------------------------------

VN_GPU_BUILTIN(F_PushState) {
    (void)result;
    (void)argc;
    (void)args;
    // Ignores its arguments and leaves the result as the caller prepared it; F_PopState does the
    // same.
    RSM::PushState();
}
VN_GPU_BUILTIN(F_PopState) {
    (void)result;
    (void)argc;
    (void)args;
    RSM::PopState(false);
}

// Float states are stored in the map as their numeric value and not as bits, so a script can read
// and edit them. StateWord turns them back when the map is applied.
void AddState(CDS_Map* map, const char* key, const RenderStateKey& k, uint32_t v) {
    map->AddText(key, k.isFloat ? double(AsFloat(v)) : double(v), nullptr);
}

VN_GPU_BUILTIN(F_GetGPUState) {
    (void)argc;
    (void)args;
    // A local object, so it lasts until the function returns: creating the map, looking it up and
    // filling it all happen under it.
    DsMutexHold lock;
    const int32_t index = CreateDsMap(0);
    // If the new map can't be found the function returns before SetReal, leaving the result as it
    // came in.
    CDS_Map* map = GetDsMap(index);
    if (map == nullptr) return;
    for (const RenderStateKey& k : g_RenderStateKeys) AddState(map, k.key, k, RSM::GetRenderState(k.id));
    char key[32];
    for (const RenderStateKey& k : g_SamplerStateKeys) {
        for (uint32_t stage = 0; stage < kTextureStageCount; ++stage) {
            // The stage is appended to the key in decimal, so one sampler key yields one map entry
            // per stage, ending in 0, 1, 2 and so on. snprintf cuts at 31 characters, so a longer
            // key would lose its stage number and its entries would share a name.
            std::snprintf(key, sizeof key, "%s%d", k.key, int(stage));
            AddState(map, key, k, RSM::GetSamplerState(stage, k.id));
        }
    }
    // The script gets the map's index. Nothing here destroys the map, so it lives on until the
    // script does so.
    SetReal(result, double(index));
}

// Chooses the conversion by the same isFloat flag as AddState, so a word that went into the map
// comes out the same: 1.5 becomes its float bits again, an integer state its plain value.
uint32_t StateWord(const RenderStateKey& k, const RValue* value) {
    return k.isFloat ? FloatBits(Arg_GetFloat(1, value, 0)) : uint32_t(Arg_GetInt32(1, value, 0));
}

// The stage after a sampler key: a decimal integer with optional leading
// white space and sign; no digits gives 0.
uint32_t StageAfter(const char* text) {
    // A stage that is negative or too large becomes kTextureStageCount, one past the last stage,
    // so it is not mistaken for a real one. "3" gives 3 and "-1" gives the count.
    const long v = std::strtol(text, nullptr, 10);
    return v < 0 || v >= long(kTextureStageCount) ? uint32_t(kTextureStageCount) : uint32_t(v);
}

VN_GPU_BUILTIN(F_SetGPUState) {
    SetReal(result, -1.0);
    if (!CountIs(argc, 1, "gpu_set_state() - wrong number of arguments - should take ds_map")) return;
    DsMutexHold lock;
    const CDS_Map* map = GetDsMap(Arg_GetInt32(argc, args, 0));
    if (map == nullptr) {
        Error_Raise("gpu_set_state() - ds_map index is invalid");
        return;
    }
    // Applies the pairs one at a time in the map's own order. Only the states named in the map are
    // written, so a partial map changes just those, and keys that match nothing are skipped
    // without an error.
    for (const DsMapPair* p = map->FindFirst(); p != nullptr; p = map->FindNext(&p->key)) {
        // A ds_map may have numeric keys; they can't name a state and are passed over before the
        // text is read.
        if (RValue_Kind(&p->key) != VALUE_STRING) continue;
        const char* key = RValue_StringText(&p->key);
        if (key == nullptr) continue;
        bool done = false;
        for (const RenderStateKey& k : g_RenderStateKeys) {
            // Render-state keys must match in full and are tried before the sampler keys, which
            // match by their beginning only.
            if (std::strcmp(key, k.key) != 0) continue;
            RSM::SetRenderState(k.id, StateWord(k, &p->value));
            done = true;
            break;
        }
        // The break above leaves only the inner loop, so this flag is what keeps a handled key
        // from being tried against the sampler table too.
        if (done) continue;
        for (const RenderStateKey& k : g_SamplerStateKeys) {
            const size_t n = std::strlen(k.key);
            // Compares only the length of the table's key; what follows is read as the stage. The
            // first match wins, so when one key begins with the text of another, the longer one is
            // found only if it stands earlier in g_SamplerStateKeys.
            if (std::strncmp(key, k.key, n) != 0) continue;
            RSM::SetSamplerState(StageAfter(key + n), k.id, StateWord(k, &p->value));
            break;
        }
    }
}

VN_GPU_BUILTIN(F_SetScissor) {
    (void)result;
    // Draws batched so far belong to the old scissor, so they are sent before it changes. The
    // flush happens even when the arguments turn out to be unusable.
    Graphics::Flush();
    // Accepts one struct with x, y, w and h, the shape F_GetScissor returns, so a script can save
    // the scissor and pass it back. The null test comes before the object is used.
    if (argc >= 1 && RValue_Kind(&args[0]) == VALUE_OBJECT && args[0].pObj != nullptr) {
        QXObjectBase* s = args[0].pObj;
        const RValue* x = s->FindVariable("x");
        const RValue* y = s->FindVariable("y");
        const RValue* w = s->FindVariable("w");
        const RValue* h = s->FindVariable("h");
        // All four fields are required. If one is missing the scissor stays as it was and no error
        // is raised.
        if (x == nullptr || y == nullptr || w == nullptr || h == nullptr) return;
        Graphics::SetScissor(RValue_ToInt32(x), RValue_ToInt32(y), RValue_ToInt32(w), RValue_ToInt32(h));
        return;
    }
    // Fewer than four plain values are ignored in the same quiet way; values after the fourth are
    // not read.
    if (argc < 4) return;
    Graphics::SetScissor(Arg_GetInt32(argc, args, 0), Arg_GetInt32(argc, args, 1), Arg_GetInt32(argc, args, 2),
                         Arg_GetInt32(argc, args, 3));
}
VN_GPU_BUILTIN(F_GetScissor) {
    (void)argc;
    (void)args;
    int32_t r[4];
    // Returns the scissor the graphics layer remembers, in the order x, y, width, height. It is
    // copied into a new struct, so changing that struct has no effect until it is passed to
    // gpu_set_scissor.
    Graphics::GetRememberedScissor(r);
    // The old result must be released before RValue_NewStruct overwrites it, or a counted value it
    // held would be lost.
    RValue_FreeIfCounted(&result);
    RValue_NewStruct(&result);
    // The object needs this set-up before its fields are added below.
    Struct_SetupPlainObject(&result);
    QXObjectBase* s = result.pObj;
    s->AddInt("x", r[0], 0);
    s->AddInt("y", r[1], 0);
    s->AddInt("w", r[2], 0);
    s->AddInt("h", r[3], 0);
}

VN_GPU_BUILTIN(F_DrawFlush) {
    (void)argc;
    (void)args;
    Graphics::Flush();
    SetReal(result, 0.0);
}
VN_GPU_BUILTIN(F_DrawTextureFlush) {
    (void)argc;
    (void)args;
    // Batched draws may still refer to textures, so they are drawn before the textures are
    // flushed.
    Graphics::Flush();
    GR_Texture_FlushAll(false);
    // The debugger's message list takes nothing while the game file's header
    // silences the debugger's event messages.
    Debugger_HookEventMessage(4, "Flushed all textures");
    SetReal(result, 0.0);
}

// One script name, its function and the argument count it is registered with. A count of -1 is
// used where the number varies, for instance where an array may replace separate values; those
// functions sort out the count themselves.
struct Row3D {
    const char* name;
    BuiltinScriptFn fn;
    int32_t count;
};

}  // namespace
}  // namespace gpu_builtins

// Adds the matrix, gpu_ and flush builtins to the function table, then the light builtins, and
// leaves the matrix stack cleared. It also changes the draw state, so the order in which it runs
// relative to other set-up of g_DrawColour matters.
void Builtins_Register3D() {
    using namespace gpu_builtins;
    using namespace matrix_builtins;
    // kStateGetters rows, by name.
    constexpr int kAlphaTestEnableG = 0, kAlphaTestRefG = 1, kBlendEnableG = 2, kSrcG = 3, kDestG = 4,
                  kSrcAlphaG = 5, kDestAlphaG = 6, kCullModeG = 7, kZFuncG = 8, kZTestG = 9, kZWriteG = 10,
                  kStencilEnableG = 11, kStencilFailG = 12, kStencilDepthFailG = 13, kStencilPassG = 14,
                  kStencilFuncG = 15, kStencilRefG = 16, kStencilReadG = 17, kStencilWriteG = 18;
    // Several names share one function: the color and colour spellings, and texfilter beside
    // tex_filter. A fix in such a function therefore reaches each of its names. The function still
    // checks its own count, whatever number stands here.
    static const Row3D kRows[] = {
        {"matrix_get", F_MatrixGet, -1},
        {"matrix_set", F_MatrixSet, 2},
        {"matrix_build_identity", F_MatrixBuildIdentity, 0},
        {"matrix_build", F_MatrixBuild, -1},
        {"matrix_build_lookat", F_MatrixBuildLookAt, -1},
        {"matrix_build_projection_ortho", F_MatrixBuildProjectionOrtho, -1},
        {"matrix_build_projection_perspective", F_MatrixBuildProjectionPerspective, -1},
        {"matrix_build_projection_perspective_fov", F_MatrixBuildProjectionPerspectiveFov, -1},
        {"matrix_multiply", F_MatrixMultiply, -1},
        {"matrix_transform_vertex", F_MatrixTransformVertex, 4},
        {"matrix_inverse", F_MatrixInverse, -1},
        {"draw_texture_flush", F_DrawTextureFlush, 0},
        {"draw_flush", F_DrawFlush, 0},
        {"matrix_stack_push", F_MatrixStackPush, 0},
        {"matrix_stack_pop", F_MatrixStackPop, 0},
        {"matrix_stack_set", F_MatrixStackSet, 1},
        {"matrix_stack_clear", F_MatrixStackClear, 0},
        {"matrix_stack_top", F_MatrixStackTop, 0},
        {"matrix_stack_is_empty", F_MatrixStackIsEmpty, 0},
        {"gpu_set_sprite_cull", F_SetSpriteCull, 1},
        {"gpu_set_stencil_enable", F_SetState<kSetStencilEnable>, 1},
        {"gpu_set_stencil_func", F_SetStencilCode<29>, 1},
        {"gpu_set_stencil_ref", F_SetState<kSetStencilRef>, 1},
        {"gpu_set_stencil_read_mask", F_SetState<kSetStencilReadMask>, 1},
        {"gpu_set_stencil_write_mask", F_SetState<kSetStencilWriteMask>, 1},
        {"gpu_set_stencil_fail", F_SetStencilCode<26>, 1},
        {"gpu_set_stencil_depth_fail", F_SetStencilCode<27>, 1},
        {"gpu_set_stencil_pass", F_SetStencilCode<28>, 1},
        {"gpu_set_blendenable", F_SetState<kSetBlendEnable>, 1},
        {"gpu_set_depth", F_SetDepth, 1},
        {"gpu_set_ztestenable", F_SetState<kSetZTestEnable>, 1},
        {"gpu_set_zfunc", F_SetState<kSetZFunc>, 1},
        {"gpu_set_zwriteenable", F_SetState<kSetZWriteEnable>, 1},
        {"gpu_set_fog", F_SetFog, -1},
        {"gpu_set_cullmode", F_SetState<kSetCullMode>, 1},
        {"gpu_set_blendmode", F_SetBlendMode, 1},
        {"gpu_set_blendmode_ext", F_SetBlendModeExt, -1},
        {"gpu_set_blendmode_ext_sepalpha", F_SetBlendModeExtSepAlpha, -1},
        {"gpu_set_blendequation", F_SetBlendEquation, 1},
        {"gpu_set_blendequation_sepalpha", F_SetBlendEquationSepAlpha, 1},
        {"gpu_set_colorwriteenable", F_SetColourWriteEnable, -1},
        {"gpu_set_colourwriteenable", F_SetColourWriteEnable, -1},
        {"gpu_set_alphatestenable", F_SetState<kSetAlphaTestEnable>, 1},
        {"gpu_set_alphatestref", F_SetState<kSetAlphaTestRef>, 1},
        {"gpu_set_texfilter", F_SamplerSet<kFilter>, 1},
        {"gpu_set_texfilter_ext", F_SamplerSetExt<kFilter>, 2},
        {"gpu_set_texrepeat", F_SamplerSet<kRepeat>, 1},
        {"gpu_set_texrepeat_ext", F_SamplerSetExt<kRepeat>, 2},
        {"gpu_set_tex_filter", F_SamplerSet<kFilter>, 1},
        {"gpu_set_tex_filter_ext", F_SamplerSetExt<kFilter>, 2},
        {"gpu_set_tex_repeat", F_SamplerSet<kRepeat>, 1},
        {"gpu_set_tex_repeat_ext", F_SamplerSetExt<kRepeat>, 2},
        {"gpu_set_tex_mip_filter", F_SamplerSet<kMipFilter>, 1},
        {"gpu_set_tex_mip_filter_ext", F_SamplerSetExt<kMipFilter>, 2},
        {"gpu_set_tex_mip_bias", F_SamplerSet<kMipBias>, 1},
        {"gpu_set_tex_mip_bias_ext", F_SamplerSetExt<kMipBias>, 2},
        {"gpu_set_tex_min_mip", F_SamplerSet<kMinMip>, 1},
        {"gpu_set_tex_min_mip_ext", F_SamplerSetExt<kMinMip>, 2},
        {"gpu_set_tex_max_mip", F_SamplerSet<kMaxMip>, 1},
        {"gpu_set_tex_max_mip_ext", F_SamplerSetExt<kMaxMip>, 2},
        {"gpu_set_tex_max_aniso", F_SamplerSet<kMaxAniso>, 1},
        {"gpu_set_tex_max_aniso_ext", F_SamplerSetExt<kMaxAniso>, 2},
        {"gpu_set_tex_mip_enable", F_SamplerSet<kMipEnable>, 1},
        {"gpu_set_tex_mip_enable_ext", F_SamplerSetExt<kMipEnable>, 2},
        {"gpu_get_sprite_cull", F_GetSpriteCull, 0},
        {"gpu_get_stencil_enable", F_GetState<kStencilEnableG>, 0},
        {"gpu_get_stencil_func", F_GetState<kStencilFuncG>, 0},
        {"gpu_get_stencil_ref", F_GetState<kStencilRefG>, 0},
        {"gpu_get_stencil_read_mask", F_GetState<kStencilReadG>, 0},
        {"gpu_get_stencil_write_mask", F_GetState<kStencilWriteG>, 0},
        {"gpu_get_stencil_fail", F_GetState<kStencilFailG>, 0},
        {"gpu_get_stencil_depth_fail", F_GetState<kStencilDepthFailG>, 0},
        {"gpu_get_stencil_pass", F_GetState<kStencilPassG>, 0},
        {"gpu_get_blendenable", F_GetState<kBlendEnableG>, 0},
        {"gpu_get_depth", F_GetDepth, 0},
        {"gpu_get_ztestenable", F_GetState<kZTestG>, 0},
        {"gpu_get_zfunc", F_GetState<kZFuncG>, 0},
        {"gpu_get_zwriteenable", F_GetState<kZWriteG>, 0},
        {"gpu_get_fog", F_GetFog, 0},
        {"gpu_get_cullmode", F_GetState<kCullModeG>, 0},
        {"gpu_get_blendmode", F_GetBlendMode, 0},
        {"gpu_get_blendmode_ext", F_GetBlendModeExt, 0},
        {"gpu_get_blendmode_ext_sepalpha", F_GetBlendModeExtSepAlpha, 0},
        {"gpu_get_blendmode_src", F_GetState<kSrcG>, 0},
        {"gpu_get_blendmode_dest", F_GetState<kDestG>, 0},
        {"gpu_get_blendmode_srcalpha", F_GetState<kSrcAlphaG>, 0},
        {"gpu_get_blendmode_destalpha", F_GetState<kDestAlphaG>, 0},
        {"gpu_get_blendequation", F_GetBlendEquation, 0},
        {"gpu_get_blendequation_sepalpha", F_GetBlendEquationSepAlpha, 0},
        {"gpu_get_colorwriteenable", F_GetColourWriteEnable, 0},
        {"gpu_get_colourwriteenable", F_GetColourWriteEnable, 0},
        {"gpu_get_alphatestenable", F_GetState<kAlphaTestEnableG>, 0},
        {"gpu_get_alphatestref", F_GetState<kAlphaTestRefG>, 0},
        {"gpu_get_texfilter", F_SamplerGet<kFilter>, 0},
        {"gpu_get_texfilter_ext", F_SamplerGetExt<kFilter>, 1},
        {"gpu_get_texrepeat", F_SamplerGet<kRepeat>, 0},
        {"gpu_get_texrepeat_ext", F_SamplerGetExt<kRepeat>, 1},
        {"gpu_get_tex_filter", F_SamplerGet<kFilter>, 0},
        {"gpu_get_tex_filter_ext", F_SamplerGetExt<kFilter>, 1},
        {"gpu_get_tex_repeat", F_SamplerGet<kRepeat>, 0},
        {"gpu_get_tex_repeat_ext", F_SamplerGetExt<kRepeat>, 1},
        {"gpu_get_tex_mip_filter", F_SamplerGet<kMipFilter>, 0},
        {"gpu_get_tex_mip_filter_ext", F_SamplerGetExt<kMipFilter>, 1},
        {"gpu_get_tex_mip_bias", F_SamplerGet<kMipBias>, 0},
        {"gpu_get_tex_mip_bias_ext", F_SamplerGetExt<kMipBias>, 1},
        {"gpu_get_tex_min_mip", F_SamplerGet<kMinMip>, 0},
        {"gpu_get_tex_min_mip_ext", F_SamplerGetExt<kMinMip>, 1},
        {"gpu_get_tex_max_mip", F_SamplerGet<kMaxMip>, 0},
        {"gpu_get_tex_max_mip_ext", F_SamplerGetExt<kMaxMip>, 1},
        // Registered with 1 and 2; they check for 0 and 1 like the others.
        {"gpu_get_tex_max_aniso", F_SamplerGet<kMaxAniso>, 1},
        {"gpu_get_tex_max_aniso_ext", F_SamplerGetExt<kMaxAniso>, 2},
        {"gpu_get_tex_mip_enable", F_SamplerGet<kMipEnable>, 0},
        {"gpu_get_tex_mip_enable_ext", F_SamplerGetExt<kMipEnable>, 1},
        {"gpu_push_state", F_PushState, 0},
        {"gpu_pop_state", F_PopState, 0},
        {"gpu_get_state", F_GetGPUState, 0},
        {"gpu_set_state", F_SetGPUState, 1},
        {"gpu_set_scissor", F_SetScissor, -1},
        {"gpu_get_scissor", F_GetScissor, 0},
    };
    for (const Row3D& row : kRows) {
        Function_Add(row.name, row.fn, row.count, 1);
        // Reaching the draw_flush row turns the current draw colour from its initial opaque black
        // to opaque white. This is tied to that row, so removing it from the table would leave the
        // colour black.
        if (row.fn == F_DrawFlush) g_DrawColour = 0xFFFFFFFFu;
    }
    Lights_RegisterBuiltins();
    // Empties the matrix stack, so the matrix_stack_ builtins just registered don't start with
    // entries left from earlier use.
    MatrixStack_Clear();
}
