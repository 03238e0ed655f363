// Layer builtins for background elements: create, find, destroy, and the
// setters and getters of every background field.
#include <strings.h>

#include <cstddef>

#include "runner/Code/Arguments.h"
#include "runner/Code/Error.h"
#include "runner/Code/BuiltinFunctions.h"
#include "runner/Room/LayerBuiltins.h"
#include "runner/Room/Layers.h"
#include "runner/Room/Room.h"
#include "runner/Sprite/Sprite_Class.h"

// Does nothing without a room. In a room other than the running one the element is removed at
// once.
void LayerElement_Destroy(CRoom* room, int32_t id) {
    if (room == nullptr) return;
    if (room != g_RunRoom) {
        CLayerManager::RemoveElement(room, id, true, false, true);
        return;
    }
    // In the running room the element waits until the event phase ends
    // (the pending bit is set in its type on the way in).
    LayerPending_Add(CLayerManager::GetElementFromID(room, id));
}

namespace layer_backgrounds_cpp {

// The type half of a sprite reference, stored in the upper 32 bits of its value.
constexpr uint32_t kRefTypeSprite = kRefTypeAssetBase + 1;

// Releases what the result held before writing, so a builtin can set a default first and overwrite
// it later.
void SetReal(RValue& result, double d) {
    RValue_FreeIfCounted(&result);
    RValue_FromReal(&result, d);
}

void SetSpriteRef(RValue& result, int32_t index) {
    RValue_FreeIfCounted(&result);
    // The index goes through uint32_t so that -1 fills only the lower half with 0xFFFFFFFF; sign
    // extension would overwrite the type above it.
    result.v64 = static_cast<int64_t>((static_cast<uint64_t>(kRefTypeSprite) << 32) | static_cast<uint32_t>(index));
    result.flags = 0;
    result.kind = VALUE_REF;
}

// Raises the error itself; on false the caller just returns, leaving the default it has already
// put in the result.
bool CountIs(int32_t argc, int32_t count, const char* name) {
    if (argc == count) return true;
    Error_Raise("%s() - wrong number of arguments", name);
    return false;
}

// Looks argument 0 up in the target room. The downcast relies on asking LayerArg_Element for the
// background type. Callers must test for null, which also covers an element that has no background
// data.
LayerBackground* Background(int32_t argc, const RValue* args) {
    CLayerElementBase* e = LayerArg_Element(CLayerManager::GetTargetRoom(), argc, args, 0, eLayerElement_Background);
    return e != nullptr ? static_cast<CLayerBackgroundElement*>(e)->background : nullptr;
}

// Selects both how F_Set reads argument 1 and how many bytes it writes: one for Bool, four for the
// others.
enum class Read { Bool, Float, Int32 };

// One row drives one setter. The offset counts bytes from the start of LayerBackground, and read
// has to match the type of the field there, because F_Set casts the address without a check.
struct Setter {
    const char* name;
    Read read;
    size_t offset;
};

// The row number is the N of F_Set and the n of LayerBackground_Setter. A new row needs its own
// F_Set entry there, and inserting one in the middle renumbers those after it.
const Setter kSetters[] = {
    {"layer_background_visible", Read::Bool, offsetof(LayerBackground, visible)},
    {"layer_background_htiled", Read::Bool, offsetof(LayerBackground, htiled)},
    {"layer_background_vtiled", Read::Bool, offsetof(LayerBackground, vtiled)},
    {"layer_background_stretch", Read::Bool, offsetof(LayerBackground, stretch)},
    {"layer_background_xscale", Read::Float, offsetof(LayerBackground, xScale)},
    {"layer_background_yscale", Read::Float, offsetof(LayerBackground, yScale)},
    {"layer_background_alpha", Read::Float, offsetof(LayerBackground, alpha)},
    {"layer_background_speed", Read::Float, offsetof(LayerBackground, imageSpeed)},
    {"layer_background_blend", Read::Int32, offsetof(LayerBackground, blend)},
};

// The builtin signature has no place for a row number, so the row is a template argument and each
// setter becomes a function of its own. The script gets -1 even when the field was written.
template <int N>
void F_Set(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    const Setter& s = kSetters[N];
    SetReal(result, -1);
    if (!CountIs(argc, 2, s.name)) return;
    LayerBackground* b = Background(argc, args);
    if (b == nullptr) return;
    auto* field = reinterpret_cast<unsigned char*>(b) + s.offset;
    switch (s.read) {
        case Read::Bool: *field = Arg_GetBool(argc, args, 1) ? 1 : 0; break;
        case Read::Float: *reinterpret_cast<float*>(field) = Arg_GetFloat(argc, args, 1); break;
        // Stored unsigned: a script's -1 becomes 0xFFFFFFFF, the blend value a new background
        // starts with, and the getter reports it as 4294967295.
        case Read::Int32: *reinterpret_cast<uint32_t*>(field) = uint32_t(Arg_GetInt32(argc, args, 1)); break;
    }
}

enum class Field { U8, F32, U32 };

// The missing value is what the script gets when argument 0 yields no background, for instance 1
// for visible and for the scales.
struct Getter {
    const char* name;
    Field field;
    size_t offset;
    double missing;
};

// Numbered separately from kSetters: row 6 is blend here but alpha there, and the image index has
// a row only in this table.
const Getter kGetters[] = {
    {"layer_background_get_visible", Field::U8, offsetof(LayerBackground, visible), 1},
    {"layer_background_get_htiled", Field::U8, offsetof(LayerBackground, htiled), 0},
    {"layer_background_get_vtiled", Field::U8, offsetof(LayerBackground, vtiled), 0},
    {"layer_background_get_stretch", Field::U8, offsetof(LayerBackground, stretch), 0},
    {"layer_background_get_xscale", Field::F32, offsetof(LayerBackground, xScale), 1},
    {"layer_background_get_yscale", Field::F32, offsetof(LayerBackground, yScale), 1},
    {"layer_background_get_blend", Field::U32, offsetof(LayerBackground, blend), 0},
    {"layer_background_get_alpha", Field::F32, offsetof(LayerBackground, alpha), 0},
    {"layer_background_get_index", Field::F32, offsetof(LayerBackground, imageIndex), -1},
    {"layer_background_get_speed", Field::F32, offsetof(LayerBackground, imageSpeed), 0},
};

// The result passes through up to three stages: -1 for a wrong argument count, the row's missing
// value once the count is right, and the field itself once the background is found.
template <int N>
void F_Get(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    const Getter& g = kGetters[N];
    SetReal(result, -1);
    if (!CountIs(argc, 1, g.name)) return;
    SetReal(result, g.missing);
    LayerBackground* b = Background(argc, args);
    if (b == nullptr) return;
    const auto* field = reinterpret_cast<const unsigned char*>(b) + g.offset;
    switch (g.field) {
        case Field::U8: SetReal(result, *field); break;
        case Field::F32: SetReal(result, *reinterpret_cast<const float*>(field)); break;
        case Field::U32: SetReal(result, *reinterpret_cast<const uint32_t*>(field)); break;
    }
}

}  // namespace layer_backgrounds_cpp

namespace lbg = layer_backgrounds_cpp;

// The result stays -1 until the element is in the layer, and only then becomes its id.
void F_LayerBackgroundCreate(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    lbg::SetReal(result, -1);
    if (!lbg::CountIs(argc, 2, "layer_background_create")) return;
    CRoom* room = CLayerManager::GetTargetRoom();
    CLayer* layer = LayerArg_Layer(room, argc, args, 0);
    if (layer == nullptr) {
        Error_Raise("layer_background_create() - could not find specified layer in current room");
        return;
    }
    auto* e = static_cast<CLayerBackgroundElement*>(LayerPool_TakeElement(eLayerElement_Background));
    // Background data that came with the pool's element is replaced by a new object, so no field
    // values carry over from it.
    delete e->background;
    e->background = new LayerBackground();
    LayerBackground* b = e->background;
    b->visible = 1;
    b->spriteIndex = Arg_GetInt32(argc, args, 1);
    b->blend = 0xFFFFFFFFu;
    b->alpha = 1.0f;
    b->imageSpeed = 1.0f;
    // The id is assigned before the element is inserted into the layer.
    e->id = LayerElement_NewId();
    CLayerManager::InsertElement(room, layer, e, false);
    // Set-up happens here only for the running room; an element added to another room is just
    // inserted.
    if (room == g_RunRoom) CLayerManager::SetUpElement(room, layer, e);
    lbg::SetReal(result, e->id);
}

// Returns -1 whether or not something was destroyed. In the running room the element is only
// queued, so it can outlive this call.
void F_LayerBackgroundDestroy(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    lbg::SetReal(result, -1);
    if (!lbg::CountIs(argc, 1, "layer_background_destroy")) return;
    LayerElement_Destroy(CLayerManager::GetTargetRoom(), Arg_GetInt32(argc, args, 0));
}

void F_LayerBackgroundExists(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    lbg::SetReal(result, 0);
    if (!lbg::CountIs(argc, 2, "layer_background_exists")) return;
    CLayer* layer = LayerArg_Layer(CLayerManager::GetTargetRoom(), argc, args, 0);
    if (layer == nullptr) return;
    const int32_t id = Arg_GetInt32(argc, args, 1);
    // Searches this one layer, so a background on another layer counts as absent. The walk ends at
    // the first matching id: if that element is of another type, the answer is 0.
    for (CLayerElementBase* e = layer->elements.head; e != nullptr; e = e->next) {
        if (e->id != id) continue;
        lbg::SetReal(result, e->type == eLayerElement_Background ? 1 : 0);
        return;
    }
}

void F_LayerBackgroundGetId(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    lbg::SetReal(result, -1);
    if (!lbg::CountIs(argc, 1, "layer_background_get_id")) return;
    CLayer* layer = LayerArg_Layer(CLayerManager::GetTargetRoom(), argc, args, 0);
    if (layer == nullptr) return;
    // An element named like the layer, ignoring case, is preferred. Only the first such element
    // counts: if it is not a background, the search falls through to the last background in the
    // list. In layer "Sky" with a sprite "sky" followed by unnamed backgrounds 5 and 7, the answer
    // is 7.
    if (layer->name != nullptr) {
        for (CLayerElementBase* e = layer->elements.head; e != nullptr; e = e->next) {
            if (e->name == nullptr || strcasecmp(e->name, layer->name) != 0) continue;
            if (e->type == eLayerElement_Background) {
                lbg::SetReal(result, e->id);
                return;
            }
            break;
        }
    }
    for (CLayerElementBase* e = layer->elements.tail; e != nullptr; e = e->prev) {
        if (e->type == eLayerElement_Background) {
            lbg::SetReal(result, e->id);
            return;
        }
    }
}

void F_LayerBackgroundIndex(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    lbg::SetReal(result, -1);
    if (!lbg::CountIs(argc, 2, "layer_background_index")) return;
    LayerBackground* b = lbg::Background(argc, args);
    if (b == nullptr) return;
    const float index = Arg_GetFloat(argc, args, 1);
    // Wrapped against the frame count of the sprite set at this moment. Changing the sprite later
    // does not wrap the index again, so set the sprite first.
    b->imageIndex = WrapFloat(index, float(Sprite_GetFrameCount(b->spriteIndex)));
}

// Also registered as layer_background_change.
void F_LayerBackgroundSprite(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    lbg::SetReal(result, -1);
    // CountIs is not used because its fixed name would be wrong under one of the two
    // registrations; the name is taken from the builtin now running.
    if (argc != 2) {
        Error_Raise("%s() - wrong number of arguments", Builtin_GetName(g_CurrentBuiltin));
        return;
    }
    LayerBackground* b = lbg::Background(argc, args);
    // Read before the null test, so the sprite argument goes through its check even when no
    // background was found.
    const int32_t sprite = int32_t(Arg_GetRefChecked(argc, args, 1, lbg::kRefTypeSprite, nullptr, true, false));
    if (b != nullptr) b->spriteIndex = sprite;
}

void F_LayerBackgroundGetSprite(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    // A wrong count or a missing background still gives a sprite reference, with index -1, rather
    // than a plain number.
    lbg::SetSpriteRef(result, -1);
    if (!lbg::CountIs(argc, 1, "layer_background_get_sprite")) return;
    LayerBackground* b = lbg::Background(argc, args);
    if (b != nullptr) lbg::SetSpriteRef(result, b->spriteIndex);
}

// The field setters and getters, for the registration table.
BuiltinScriptFn LayerBackground_Setter(int32_t n) {
    // Entries follow the rows of kSetters, and n must be 0 to 8: LayerBackground_Setter(4) is
    // layer_background_xscale.
    static const BuiltinScriptFn kFns[] = {lbg::F_Set<0>, lbg::F_Set<1>, lbg::F_Set<2>, lbg::F_Set<3>, lbg::F_Set<4>,
                                           lbg::F_Set<5>, lbg::F_Set<6>, lbg::F_Set<7>, lbg::F_Set<8>};
    return kFns[n];
}
// Follows the rows of kGetters, with n from 0 to 9. A setter's number does not always fit its
// getter: speed is 7 there and 9 here.
BuiltinScriptFn LayerBackground_Getter(int32_t n) {
    static const BuiltinScriptFn kFns[] = {lbg::F_Get<0>, lbg::F_Get<1>, lbg::F_Get<2>, lbg::F_Get<3>, lbg::F_Get<4>,
                                           lbg::F_Get<5>, lbg::F_Get<6>, lbg::F_Get<7>, lbg::F_Get<8>, lbg::F_Get<9>};
    return kFns[n];
}
