// Layer builtins for sprite elements: create, find, destroy, and the setters
// and getters of every field; the image index of a sprite whose frames come
// from a sequence also places the frame head.
#include <cmath>
#include <cstring>

#include "runner/Code/Arguments.h"
#include "runner/Code/Error.h"
#include "runner/Code/BuiltinFunctions.h"
#include "runner/Room/LayerBuiltins.h"
#include "runner/Room/Layers.h"
#include "runner/Room/Room.h"
#include "runner/Sprite/SpriteFrameSequence.h"
#include "runner/Sprite/Sprite_Class.h"

namespace layer_sprites_cpp {

// Looks up argument 0 in the target room as a sprite element. The cast relies on
// eLayerElement_Sprite being the type asked for. Callers take null to mean there is no such
// element and return with the result they have already set.
CLayerSpriteElement* Element(int32_t argc, const RValue* args) {
    return static_cast<CLayerSpriteElement*>(
        LayerArg_Element(CLayerManager::GetTargetRoom(), argc, args, 0, eLayerElement_Sprite));
}

// Chooses the argument reader in F_Set: Float rows store through f, Int32 rows through i or, when
// i is null, into blend.
enum class Read { Float, Int32 };

// F_Set<N> finds its row by position, so a row moved or inserted here means new numbers in
// kBuiltins. layer_sprite_change is row 5 and is bound as F_Set<5>.
struct Setter {
    const char* name;
    Read read;
    // Must be set in a Float row, since F_Set dereferences it without a test.
    float CLayerSpriteElement::* f;
    int32_t CLayerSpriteElement::* i;
};

// layer_sprite_blend keeps all 32 bits: stored through the int member below.
const Setter kSetters[] = {
    {"layer_sprite_speed", Read::Float, &CLayerSpriteElement::imageSpeed, nullptr},
    {"layer_sprite_xscale", Read::Float, &CLayerSpriteElement::xScale, nullptr},
    {"layer_sprite_yscale", Read::Float, &CLayerSpriteElement::yScale, nullptr},
    {"layer_sprite_angle", Read::Float, &CLayerSpriteElement::angle, nullptr},
    {"layer_sprite_alpha", Read::Float, &CLayerSpriteElement::alpha, nullptr},
    {"layer_sprite_change", Read::Int32, nullptr, &CLayerSpriteElement::spriteIndex},
    {"layer_sprite_blend", Read::Int32, nullptr, nullptr},
};

// The result stays -1 on success too, so a script can't tell from it whether the field was
// written. A wrong count or an unknown element writes nothing.
template <int N>
void F_Set(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    const Setter& s = kSetters[N];
    LayerResult_Real(result, -1);
    if (!LayerArg_Count(argc, 2, s.name)) return;
    CLayerSpriteElement* e = Element(argc, args);
    if (e == nullptr) return;
    if (s.read == Read::Float) {
        e->*s.f = Arg_GetFloat(argc, args, 1);
    } else if (s.i != nullptr) {
        e->*s.i = Arg_GetInt32(argc, args, 1);
    } else {
        // The cast keeps the bit pattern: an argument of -1 is stored as 0xFFFFFFFF.
        e->blend = static_cast<uint32_t>(Arg_GetInt32(argc, args, 1));
    }
}

// Rows are picked by position, as in kSetters. The two rows with a null f must stay last, in this
// order, because F_Get tells them apart by row number.
struct Getter {
    const char* name;
    float CLayerSpriteElement::* f;
    double missing;  // once the count is right
};

const Getter kGetters[] = {
    {"layer_sprite_get_index", &CLayerSpriteElement::imageIndex, -1},
    {"layer_sprite_get_speed", &CLayerSpriteElement::imageSpeed, -1},
    {"layer_sprite_get_xscale", &CLayerSpriteElement::xScale, 1},
    {"layer_sprite_get_yscale", &CLayerSpriteElement::yScale, 1},
    {"layer_sprite_get_angle", &CLayerSpriteElement::angle, -1},
    {"layer_sprite_get_alpha", &CLayerSpriteElement::alpha, -1},
    {"layer_sprite_get_x", &CLayerSpriteElement::x, -1},
    {"layer_sprite_get_y", &CLayerSpriteElement::y, -1},
    {"layer_sprite_get_sprite", nullptr, -1},
    {"layer_sprite_get_blend", nullptr, -1},
};

// There are two fallbacks: a wrong count gives -1, an unknown element gives the row's missing
// value. For layer_sprite_get_xscale these are -1 and 1.
template <int N>
void F_Get(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    const Getter& g = kGetters[N];
    LayerResult_Real(result, -1);
    if (!LayerArg_Count(argc, 1, g.name)) return;
    LayerResult_Real(result, g.missing);
    const CLayerSpriteElement* e = Element(argc, args);
    if (e == nullptr) return;
    // Only rows 8 (sprite) and 9 (blend) have no float member. The test on N == 8 ties this code
    // to the row order of kGetters.
    if (g.f != nullptr) {
        LayerResult_Real(result, e->*g.f);
    } else if (N == 8) {
        LayerResult_Real(result, e->spriteIndex);
    } else {
        LayerResult_Real(result, e->blend);
    }
}

// layer_sprite_x and layer_sprite_y do not check their count.
template <int Axis>
void F_Position(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    LayerResult_Real(result, 0);
    CLayerSpriteElement* e = Element(argc, args);
    if (e == nullptr) return;
    const float v = Arg_GetFloat(argc, args, 1);
    float* field = Axis == 0 ? &e->x : &e->y;
    // For a UI-owned element the owner's offset has to move, so LayerElement_MoveOwner receives
    // the owner's slot, or null when the hook is not installed, together with the element's own
    // field. The plain store below is skipped.
    if (LayerElement_IsUiOwned(e)) {
        const LayerUiOwnerHooks& h = g_LayerUiOwnerHooks;
        LayerElement_MoveOwner(e, h.graphicOffset != nullptr ? h.graphicOffset(e->owner, Axis) : nullptr, field, v);
        return;
    }
    *field = v;
}

void F_Create(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    LayerResult_Real(result, -1);
    if (!LayerArg_Count(argc, 4, "layer_sprite_create")) return;
    CRoom* room = CLayerManager::GetTargetRoom();
    CLayer* layer = LayerArg_Layer(room, argc, args, 0);
    if (layer == nullptr) {
        Error_Raise("layer_sprite_create() - could not find specified layer in current room\n");
        return;
    }
    // The result is still -1 at this point, so a failed creation reports -1. It becomes the new id
    // only after the fields are filled.
    auto* e = static_cast<CLayerSpriteElement*>(LayerElement_Create(room, layer, eLayerElement_Sprite));
    if (e == nullptr) return;
    e->x = Arg_GetFloat(argc, args, 1);
    e->y = Arg_GetFloat(argc, args, 2);
    // Stored as given, with no check here that the index names a sprite.
    e->spriteIndex = Arg_GetInt32(argc, args, 3);
    LayerResult_Real(result, e->id);
}

void F_Destroy(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    LayerResult_Real(result, -1);
    if (!LayerArg_Count(argc, 1, "layer_sprite_destroy")) return;
    // The id goes straight to LayerElement_Destroy without a lookup through Element, and the
    // result is -1 whatever happens there.
    LayerElement_Destroy(CLayerManager::GetTargetRoom(), Arg_GetInt32(argc, args, 0));
}

// A wrong count and an unknown layer both give 0, the same answer as an element that is not on the
// layer.
void F_Exists(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    LayerResult_Real(result, 0);
    if (!LayerArg_Count(argc, 2, "layer_sprite_exists")) return;
    const CLayer* layer = LayerArg_Layer(CLayerManager::GetTargetRoom(), argc, args, 0);
    if (layer != nullptr) LayerResult_Real(result, LayerElement_Exists(layer, Arg_GetInt32(argc, args, 1), eLayerElement_Sprite));
}

void F_GetId(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    LayerResult_Real(result, -1);
    if (!LayerArg_Count(argc, 2, "layer_sprite_get_id")) return;
    const CLayer* layer = LayerArg_Layer(CLayerManager::GetTargetRoom(), argc, args, 0);
    if (layer != nullptr) {
        LayerResult_Real(result, LayerElement_IdByName(layer, Arg_GetString(argc, args, 1), eLayerElement_Sprite));
    }
}

// Sets imageIndex and, when the sprite's frames come from keys, also moves frameHead so that both
// name the same frame. The result is 0 in every case.
void F_Index(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    LayerResult_Real(result, 0);
    if (!LayerArg_Count(argc, 2, "layer_sprite_index")) return;
    CLayerSpriteElement* e = Element(argc, args);
    if (e == nullptr) return;
    float index = Arg_GetFloat(argc, args, 1);
    const CSprite* sprite = Sprite_Data(e->spriteIndex);
    const CSequence* frames = SpriteFrames_Sequence(sprite);
    // A sprite-frames track of the sequence's own tracks: the head goes to
    // the key the index names.
    IKeyframeStore* store = SpriteFrames_LinkedStore(SpriteFrames_Track(frames));
    // Without keys the index is stored exactly as passed, with no wrapping, and frameHead is left
    // alone.
    if (SpriteFrames_KeyCount(store) > 0) {
        const int32_t n = SpriteFrames_KeyCount(store);
        index = WrapFloat(index, static_cast<float>(n));
        // The whole part picks the key and the fraction says how far into it the head stands. With
        // 4 keys and a wrapped index of 1.5, k is 1; if key 1 starts at 10 and lasts 4, frameHead
        // becomes 10 + 0.5 * 4 = 12.
        int32_t k = static_cast<int32_t>(std::trunc(index));
        // Keeps k within 0 to n - 1, so the key lookups below stay in range even if the wrapped
        // index lands exactly on n.
        if (k >= n) k = n - 1;
        if (k < 0) k = 0;
        const float length = SpriteFrames_KeyLength(store, k, SpriteFrames_Timing(frames).length);
        e->frameHead = SpriteFrames_KeyFrame(store, k) + (index - static_cast<float>(k)) * length;
    }
    // Holds the wrapped value when there are keys, so a later layer_sprite_get_index may return
    // another number than the one set.
    e->imageIndex = index;
}

// Binds script names to functions. The numbers in F_Set and F_Get are row positions in kSetters
// and kGetters, and a wrong one would still compile while acting on another field.
const LayerNamedBuiltin kBuiltins[] = {
    {"layer_sprite_get_id", F_GetId},
    {"layer_sprite_exists", F_Exists},
    {"layer_sprite_create", F_Create},
    {"layer_sprite_destroy", F_Destroy},
    {"layer_sprite_change", F_Set<5>},
    {"layer_sprite_index", F_Index},
    {"layer_sprite_speed", F_Set<0>},
    {"layer_sprite_xscale", F_Set<1>},
    {"layer_sprite_yscale", F_Set<2>},
    {"layer_sprite_angle", F_Set<3>},
    {"layer_sprite_blend", F_Set<6>},
    {"layer_sprite_alpha", F_Set<4>},
    {"layer_sprite_x", F_Position<0>},
    {"layer_sprite_y", F_Position<1>},
    {"layer_sprite_get_sprite", F_Get<8>},
    {"layer_sprite_get_index", F_Get<0>},
    {"layer_sprite_get_speed", F_Get<1>},
    {"layer_sprite_get_xscale", F_Get<2>},
    {"layer_sprite_get_yscale", F_Get<3>},
    {"layer_sprite_get_angle", F_Get<4>},
    {"layer_sprite_get_blend", F_Get<9>},
    {"layer_sprite_get_alpha", F_Get<5>},
    {"layer_sprite_get_x", F_Get<6>},
    {"layer_sprite_get_y", F_Get<7>},
};

}  // namespace layer_sprites_cpp

// Compares names exactly, including case, and returns null for a name that is not in this table.
BuiltinScriptFn LayerSprites_Find(const char* name) {
    for (const LayerNamedBuiltin& b : layer_sprites_cpp::kBuiltins) {
        if (std::strcmp(b.name, name) == 0) return b.function;
    }
    return nullptr;
}
