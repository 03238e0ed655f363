// Layer builtins for tile elements: create, exists (in the room or on a
// layer), destroy, and the setters and getters of every field.
#include <cstring>

#include "runner/Code/Arguments.h"
#include "runner/Code/Error.h"
#include "runner/Code/Exception.h"
#include "runner/Code/BuiltinFunctions.h"
#include "runner/Code/ArrayBuild.h"
#include "runner/Room/LayerBuiltins.h"
#include "runner/Room/Layers.h"
#include "runner/Room/Room.h"

namespace layer_tiles_cpp {

// Finds the tile that args[0] names in the target room. Passing the tile kind to the lookup is
// what the static_cast relies on, since the cast itself checks nothing. Callers must handle null.
CLayerTileElement* Element(int32_t argc, const RValue* args) {
    return static_cast<CLayerTileElement*>(
        LayerArg_Element(CLayerManager::GetTargetRoom(), argc, args, 0, eLayerElement_Tile));
}

// Most tile builtins name themselves in double quotation marks.
bool CountIsQuoted(int32_t argc, int32_t count, const char* name) {
    if (argc == count) return true;
    Error_Raise("\"%s\"() - wrong number of arguments", name);
    return false;
}

// How F_Set converts args[1] before storing it.
enum class Read { Float, Int32, Blend, Visible };

// One row per setter. Float rows must fill f and Int32 rows must fill i, because F_Set goes
// through that pointer without a null check. Blend and Visible rows leave both null, as the switch
// names their fields directly.
struct Setter {
    const char* name;
    Read read;
    float CLayerTileElement::* f;
    int32_t CLayerTileElement::* i;
};

// Rows are picked by position: F_Set<5> is layer_tile_change. A row inserted above it would make
// F_Set<5> write alpha instead, so append new rows or renumber kBuiltins. The name here only feeds
// the error text.
const Setter kSetters[] = {
    {"layer_tile_x", Read::Float, &CLayerTileElement::x, nullptr},
    {"layer_tile_y", Read::Float, &CLayerTileElement::y, nullptr},
    {"layer_tile_xscale", Read::Float, &CLayerTileElement::xScale, nullptr},
    {"layer_tile_yscale", Read::Float, &CLayerTileElement::yScale, nullptr},
    {"layer_tile_alpha", Read::Float, &CLayerTileElement::alpha, nullptr},
    {"layer_tile_change", Read::Int32, nullptr, &CLayerTileElement::spriteIndex},
    {"layer_tile_blend", Read::Blend, nullptr, nullptr},
    {"layer_tile_visible", Read::Visible, nullptr, nullptr},
};

// The row is a template argument, so each instance keeps the plain builtin signature and can sit
// in kBuiltins as a function pointer.
template <int N>
void F_Set(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    const Setter& s = kSetters[N];
    // Nothing below replaces this, so a setter gives -1 even when it succeeds.
    LayerResult_Real(result, -1);
    if (!CountIsQuoted(argc, 2, s.name)) return;
    CLayerTileElement* e = Element(argc, args);
    if (e == nullptr) return;
    switch (s.read) {
        case Read::Float: e->*s.f = Arg_GetFloat(argc, args, 1); break;
        // Only layer_tile_change comes here. It swaps the sprite and leaves the tile's region as
        // it was.
        case Read::Int32: e->*s.i = Arg_GetInt32(argc, args, 1); break;
        // The cast keeps the bit pattern: an argument of -1 becomes 0xFFFFFFFF.
        case Read::Blend: e->blend = static_cast<uint32_t>(Arg_GetInt32(argc, args, 1)); break;
        // Only exactly 0 hides the tile (a NaN shows it).
        case Read::Visible: e->visible = Arg_GetFloat(argc, args, 1) == 0.0f ? 0 : 1; break;
    }
}

enum class Field { Float, Sprite, Blend, Visible };

struct Getter {
    const char* name;
    Field field;
    float CLayerTileElement::* f;
    // Scales use 1 here, so a script that multiplies by the scale of a tile that isn't found is
    // unaffected; the other rows use -1.
    double missing;  // once the count is right
};

// Picked by position like kSetters, and in the same field order, so one N means the same field in
// F_Set and F_Get.
const Getter kGetters[] = {
    {"layer_tile_get_x", Field::Float, &CLayerTileElement::x, -1},
    {"layer_tile_get_y", Field::Float, &CLayerTileElement::y, -1},
    {"layer_tile_get_xscale", Field::Float, &CLayerTileElement::xScale, 1},
    {"layer_tile_get_yscale", Field::Float, &CLayerTileElement::yScale, 1},
    {"layer_tile_get_alpha", Field::Float, &CLayerTileElement::alpha, -1},
    {"layer_tile_get_sprite", Field::Sprite, nullptr, -1},
    {"layer_tile_get_blend", Field::Blend, nullptr, -1},
    {"layer_tile_get_visible", Field::Visible, nullptr, -1},
};

template <int N>
void F_Get(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    const Getter& g = kGetters[N];
    LayerResult_Real(result, -1);
    if (!CountIsQuoted(argc, 1, g.name)) return;
    // Two failures, two answers: layer_tile_get_xscale gives -1 for a wrong argument count but 1
    // when the count is right and the tile isn't found.
    LayerResult_Real(result, g.missing);
    const CLayerTileElement* e = Element(argc, args);
    if (e == nullptr) return;
    switch (g.field) {
        case Field::Float: LayerResult_Real(result, e->*g.f); break;
        case Field::Sprite: LayerResult_Real(result, e->spriteIndex); break;
        case Field::Blend: LayerResult_Real(result, e->blend); break;
        case Field::Visible: LayerResult_Real(result, e->visible != 0 ? 1 : 0); break;
    }
}

void F_Create(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    LayerResult_Real(result, -1);
    if (!LayerArg_Count(argc, 8, "layer_tile_create")) return;
    CRoom* room = CLayerManager::GetTargetRoom();
    CLayer* layer = LayerArg_Layer(room, argc, args, 0);
    if (layer == nullptr) {
        Error_Warning("layer_tile_create() - could not find specified layer in current room\n");
        return;
    }
    auto* e = static_cast<CLayerTileElement*>(LayerElement_Create(room, layer, eLayerElement_Tile));
    // From here on the element exists, and the remaining arguments are read straight into it.
    // Scale, alpha and blend aren't arguments, so they keep what LayerElement_Create left in them.
    if (e == nullptr) return;
    e->x = Arg_GetFloat(argc, args, 1);
    e->y = Arg_GetFloat(argc, args, 2);
    e->spriteIndex = Arg_GetInt32(argc, args, 3);
    e->left = Arg_GetInt32(argc, args, 4);
    e->top = Arg_GetInt32(argc, args, 5);
    e->width = Arg_GetInt32(argc, args, 6);
    e->height = Arg_GetInt32(argc, args, 7);
    e->visible = 1;
    // The id replaces -1 only at the very end, so a script can tell a created tile from a missing
    // layer or a failed creation.
    LayerResult_Real(result, e->id);
}

void F_Destroy(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    LayerResult_Real(result, -1);
    if (!LayerArg_Count(argc, 1, "layer_tile_destroy")) return;
    // The result stays -1 whether or not an element had this id.
    LayerElement_Destroy(CLayerManager::GetTargetRoom(), Arg_GetInt32(argc, args, 0));
}

void F_Exists(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    LayerResult_Real(result, 0);
    // The element id moves with the count: it is args[0] when alone, but args[1] when a layer
    // comes first.
    if (argc != 1 && argc != 2) {
        Error_Raise("layer_tile_exists() - takes one or two parameters");
        return;
    }
    CRoom* room = CLayerManager::GetTargetRoom();
    if (room == nullptr) return;
    if (argc == 1) {
        // Any kind, even an element waiting for removal.
        LayerResult_Real(result, CLayerManager::GetElementFromID(room, Arg_GetInt32(argc, args, 0)) != nullptr ? 1 : 0);
        return;
    }
    const CLayer* layer = LayerArg_Layer(room, argc, args, 0);
    // Unlike the one-argument form, this one asks for the tile kind. A layer that isn't found
    // leaves 0, without the warning F_Create gives.
    if (layer != nullptr) LayerResult_Real(result, LayerElement_Exists(layer, Arg_GetInt32(argc, args, 1), eLayerElement_Tile));
}

void F_Region(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    LayerResult_Real(result, -1);
    if (!LayerArg_Count(argc, 5, "layer_tile_region")) return;
    CLayerTileElement* e = Element(argc, args);
    if (e == nullptr) return;
    // The four values are stored as given, with no range check here against the sprite's size.
    e->left = Arg_GetInt32(argc, args, 1);
    e->top = Arg_GetInt32(argc, args, 2);
    e->width = Arg_GetInt32(argc, args, 3);
    e->height = Arg_GetInt32(argc, args, 4);
}

void F_GetRegion(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    // Without a tile the script gets the number -1, not an array, so it has to test the result
    // before indexing it.
    LayerResult_Real(result, -1);
    if (!LayerArg_Count(argc, 1, "layer_tile_get_region")) return;
    const CLayerTileElement* e = Element(argc, args);
    if (e == nullptr) return;
    // Same order as the arguments of F_Region: entry 0 is left, entry 3 is height. A double holds
    // each int32 exactly.
    const double region[4] = {double(e->left), double(e->top), double(e->width), double(e->height)};
    // Release whatever result holds before the array is written over it.
    RValue_FreeIfCounted(&result);
    Array_CreateFromReals(&result, 4, region);
}

// The name scripts use, paired with its function. The number in F_Set<N> or F_Get<N> must point at
// the row of the same name in kSetters or kGetters; a mismatch still compiles but touches another
// field.
const LayerNamedBuiltin kBuiltins[] = {
    {"layer_tile_exists", F_Exists},
    {"layer_tile_create", F_Create},
    {"layer_tile_destroy", F_Destroy},
    {"layer_tile_change", F_Set<5>},
    {"layer_tile_xscale", F_Set<2>},
    {"layer_tile_yscale", F_Set<3>},
    {"layer_tile_blend", F_Set<6>},
    {"layer_tile_alpha", F_Set<4>},
    {"layer_tile_x", F_Set<0>},
    {"layer_tile_y", F_Set<1>},
    {"layer_tile_region", F_Region},
    {"layer_tile_visible", F_Set<7>},
    {"layer_tile_get_sprite", F_Get<5>},
    {"layer_tile_get_xscale", F_Get<2>},
    {"layer_tile_get_yscale", F_Get<3>},
    {"layer_tile_get_blend", F_Get<6>},
    {"layer_tile_get_alpha", F_Get<4>},
    {"layer_tile_get_x", F_Get<0>},
    {"layer_tile_get_y", F_Get<1>},
    {"layer_tile_get_region", F_GetRegion},
    {"layer_tile_get_visible", F_Get<7>},
};

}  // namespace layer_tiles_cpp

// Linear, case-sensitive search. The name must not be null, since strcmp reads it at once.
BuiltinScriptFn LayerTiles_Find(const char* name) {
    for (const LayerNamedBuiltin& b : layer_tiles_cpp::kBuiltins) {
        if (std::strcmp(b.name, name) == 0) return b.function;
    }
    // Null tells the caller that the name isn't a tile builtin.
    return nullptr;
}
