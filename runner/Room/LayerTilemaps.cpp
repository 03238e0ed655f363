// Layer builtins for tilemaps: create, find and destroy them, read and write
// cells by cell or by pixel, resize, masks, collision mask sprite, and
// draw_tile and draw_tilemap. Cells still packed inside the game data (a
// room that is not running) are unpacked on first touch.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "runner/Room/Background.h"
#include "runner/Code/Arguments.h"
#include "runner/Code/Error.h"
#include "runner/Code/Exception.h"
#include "runner/Code/ScriptCall.h"
#include "runner/Code/BuiltinFunctions.h"
#include "runner/Graphics/TextureTable.h"
#include "runner/Object/Instance.h"
#include "runner/Room/LayerBuiltins.h"
#include "runner/Room/LayerDraw.h"
#include "runner/Room/Layers.h"
#include "runner/Room/Room.h"
#include "runner/Sprite/Sprite_Class.h"

namespace layer_tilemaps_cpp {

// These three types mark the references returned for collision sprites, tilemaps and tilesets.
// Failure paths of the same builtins often return a reference with index -1, so a script still
// receives a value of the expected type.
constexpr uint32_t kRefTypeSprite = kRefTypeAssetBase + 1;
constexpr uint32_t kRefTypeTilemap = kRefTypeAssetBase + 12;
constexpr uint32_t kRefTypeTileset = kRefTypeAssetBase + 13;
// The low 19 bits of a cell word hold the tile index, so indices run from 0 to 524287. The mirror,
// flip and rotate bits lie above them.
constexpr uint32_t kTileIndexBits = 0x7FFFF;

// Looks up argument 0 in the target room as a tilemap element. It does not unpack the cells: a
// builtin that indexes tiles has to call Unpack first.
CLayerTilemapElement* Find(int32_t argc, const RValue* args) {
    return static_cast<CLayerTilemapElement*>(
        LayerArg_Element(CLayerManager::GetTargetRoom(), argc, args, 0, eLayerElement_Tilemap));
}

// Only warns, so the script goes on with the result already set. It returns void so that callers
// can write it as their return statement.
void Missing(const char* name) { Error_Warning("%s() - couldn't find specified tilemap\n", name); }

// Packed cells become an own array of exactly width x height words; the
// packed bytes stay in the game data and are never read past.
void Unpack(CLayerTilemapElement* e) {
    // A nonzero encodedBytes means tiles points at packed bytes; zero means it points at one
    // 32-bit word per cell. Thus a second call does nothing, and an empty map is left alone.
    if (e->encodedBytes == 0 || e->tiles == nullptr) return;
    if (e->width <= 0 || e->height <= 0) return;
    // Multiplied in 64 bits: 70000 by 70000 cells is 4.9 billion, which would overflow 32 bits.
    const uint64_t cells = uint64_t(e->width) * uint64_t(e->height);
    // The decoder takes the cell count as int32_t. A larger map is left packed, with encodedBytes
    // still set.
    if (cells > 0x7FFFFFFFull) return;
    // Zeroed memory, so a cell the decoder does not write is 0.
    auto* words = static_cast<uint32_t*>(std::calloc(size_t(cells), sizeof(uint32_t)));
    if (words == nullptr) return;
    Tilemap_DecodeRLE(reinterpret_cast<const uint8_t*>(e->tiles), e->encodedBytes, words, int32_t(cells));
    // The old pointer is not freed because it lies in the game data. Both fields must change
    // together, since encodedBytes says how tiles is to be read.
    e->tiles = words;
    e->encodedBytes = 0;
}

// Refuses a tilemap whose cells are missing ("<name>() - tilemap element
// corrupted", with the line break some builtins add).
bool HasCells(const CLayerTilemapElement* e, const char* name, const char* end = "") {
    // Null tiles is also the state of a map with no cells, such as one created 0 by 0, so such a
    // map is refused here too.
    if (e->tiles != nullptr) return true;
    Error_Raise("%s() - tilemap element corrupted%s", name, end);
    return false;
}

// Raises and returns null when the tileset index names nothing; the caller then only has to
// return.
const CBackground* Tileset(const CLayerTilemapElement* e, const char* name, const char* end = "") {
    const CBackground* b = Background_Data(e->tilesetIndex);
    if (b == nullptr) Error_Raise("%s() - could not find tileset for this map%s", name, end);
    return b;
}

// The cell under the point (x, y) in room units, in single precision; false
// when the point lies outside the map.
bool PointToCell(const CLayerTilemapElement* e, const CBackground* b, float x, float y, int32_t* cx, int32_t* cy) {
    // The map's origin is its own position plus the offset of its layer, if it has one.
    const float ox = e->x + (e->layer != nullptr ? e->layer->xOffset : 0.0f);
    const float oy = e->y + (e->layer != nullptr ? e->layer->yOffset : 0.0f);
    // The product is taken in 64 bits before it becomes a float, so a wide map of large tiles does
    // not overflow.
    const float w = static_cast<float>(int64_t(b->tileWidth) * e->width);
    const float h = static_cast<float>(int64_t(b->tileHeight) * e->height);
    // With 32-pixel tiles, a map 10 cells wide at x 100 and a layer offset of 20, the point x 200
    // gives px 80 and cell 2. The map covers px from 0 up to, but not including, 320.
    const float px = x - ox, py = y - oy;
    // Written as !(px >= 0) so that a NaN coordinate is refused as well; px < 0 would let it
    // through. A map with no width or height refuses every point here.
    if (!(px >= 0) || px >= w || !(py >= 0) || py >= h) return false;
    *cx = static_cast<int32_t>(std::floor(px * (1.0f / static_cast<float>(b->tileWidth))));
    *cy = static_cast<int32_t>(std::floor(py * (1.0f / static_cast<float>(b->tileHeight))));
    return true;
}

// The stored cell under a point, clamped into the map at the far edges.
uint32_t& CellAt(CLayerTilemapElement* e, int32_t cx, int32_t cy) {
    // Multiplying by the rounded reciprocal of the tile size can land a point near the far edge on
    // width itself; the clamp brings it back to the last cell. The map must have at least one
    // cell, which PointToCell has already ensured for both callers.
    cx = cx < 0 ? 0 : (cx >= e->width ? e->width - 1 : cx);
    cy = cy < 0 ? 0 : (cy >= e->height ? e->height - 1 : cy);
    // Cells lie row by row, and the index is computed in 64 bits. A reference is returned so that
    // F_SetAtPixel can write through it.
    return e->tiles[int64_t(cy) * e->width + cx];
}

// Compares the index after the map's mask and the global mask have cut it, so bits switched off by
// either do not count. With both masks full and 64 tiles, 0x10000005 fits as index 5 with a high
// bit set, while 64 does not fit.
bool IndexFits(const CLayerTilemapElement* e, const CBackground* b, uint32_t word) {
    return int64_t(word & e->mask & g_TileGlobalMask & kTileIndexBits) < int64_t(b->tileCount);
}

void F_Get(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    LayerResult_Real(result, -1);
    if (!LayerArg_Count(argc, 3, "tilemap_get")) return;
    CLayerTilemapElement* e = Find(argc, args);
    if (e == nullptr) return Missing("tilemap_get");
    Unpack(e);
    if (!HasCells(e, "tilemap_get")) return;
    const int32_t cx = Arg_GetInt32(argc, args, 1), cy = Arg_GetInt32(argc, args, 2);
    // A cell outside the map is not an error: the result stays -1 without a message.
    if (cx < 0 || cx >= e->width || cy < 0 || cy >= e->height) return;
    // Returns the whole stored word, with the mirror, flip and rotate bits and without applying
    // either mask.
    LayerResult_Real(result, e->tiles[int64_t(cy) * e->width + cx]);
}

// Releases the earlier value before writing a boolean over it.
void SetBool(RValue& result, bool b) {
    RValue_FreeIfCounted(&result);
    RValue_FromBool(&result, b);
}

// The result is false from the start and becomes true only after the cell is written, so a script
// can rely on it. The arguments are tilemap, word, cell x, cell y.
void F_Set(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    SetBool(result, false);
    if (argc != 4) {
        Error_Raise("tilemap_set() - wrong number of arguments\n");
        return;
    }
    CLayerTilemapElement* e = Find(argc, args);
    if (e == nullptr) return Missing("tilemap_set");
    Unpack(e);
    // A map without cells only gets a warning here, whereas the builtins that use HasCells raise
    // an error.
    if (e->tiles == nullptr) {
        Error_Warning("tilemap_set() - tilemap is 0 by 0, not setting anything\n");
        return;
    }
    const int32_t cx = Arg_GetInt32(argc, args, 2), cy = Arg_GetInt32(argc, args, 3);
    if (cx < 0 || cx >= e->width || cy < 0 || cy >= e->height) return;
    const CBackground* b = Background_Data(e->tilesetIndex);
    const uint32_t word = static_cast<uint32_t>(Arg_GetInt32(argc, args, 1));
    // The index can be checked only when the tileset exists; without one the word is stored as it
    // is. F_SetAtPixel differs, as it needs the tileset for the tile size.
    if (b != nullptr && !IndexFits(e, b, word)) {
        Error_Warning("tilemap_set() - tile index outside tile set size\n");
        return;
    }
    e->tiles[int64_t(cy) * e->width + cx] = word;
    SetBool(result, true);
}

// The pixel builtins: get, the two cell queries (Which 1 x, 2 y).
template <int Which>
void F_AtPixel(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    static const char* const kNames[] = {"tilemap_get_at_pixel", "tilemap_get_cell_x_at_pixel",
                                         "tilemap_get_cell_y_at_pixel"};
    const char* name = kNames[Which];
    LayerResult_Real(result, -1);
    if (!LayerArg_Count(argc, 3, name)) return;
    CLayerTilemapElement* e = Find(argc, args);
    // An element without a layer counts as missing for the pixel builtins.
    if (e == nullptr || e->layer == nullptr) return Missing(name);
    Unpack(e);
    if (!HasCells(e, name)) return;
    const CBackground* b = Tileset(e, name);
    if (b == nullptr) return;
    int32_t cx, cy;
    // cx and cy are set only when this returns true. A point outside the map gives -1 without a
    // message.
    if (!PointToCell(e, b, Arg_GetFloat(argc, args, 1), Arg_GetFloat(argc, args, 2), &cx, &cy)) return;
    if (Which == 0) LayerResult_Real(result, CellAt(e, cx, cy));
    if (Which == 1) LayerResult_Real(result, cx);
    if (Which == 2) LayerResult_Real(result, cy);
}

// Arguments are tilemap, word, x, y, so the word comes before the point, as in tilemap_set. The
// result is true only when the cell was written.
void F_SetAtPixel(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    SetBool(result, false);
    if (!LayerArg_Count(argc, 4, "tilemap_set_at_pixel")) return;
    CLayerTilemapElement* e = Find(argc, args);
    if (e == nullptr || e->layer == nullptr) return Missing("tilemap_set_at_pixel");
    Unpack(e);
    if (!HasCells(e, "tilemap_set_at_pixel", "\n")) return;
    const CBackground* b = Tileset(e, "tilemap_set_at_pixel", "\n");
    if (b == nullptr) return;
    int32_t cx, cy;
    if (!PointToCell(e, b, Arg_GetFloat(argc, args, 2), Arg_GetFloat(argc, args, 3), &cx, &cy)) return;
    const uint32_t word = static_cast<uint32_t>(Arg_GetInt32(argc, args, 1));
    // The word is refused before the cell is touched, so a failed call leaves the map unchanged.
    if (!IndexFits(e, b, word)) {
        Error_Warning("tilemap_set_at_pixel() - tile index outside tile set count\n");
        return;
    }
    CellAt(e, cx, cy) = word;
    SetBool(result, true);
}

// Writes the same word into each cell. The result is -1 even on success, and an unknown tilemap is
// ignored without a warning.
void F_Clear(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    LayerResult_Real(result, -1);
    if (!LayerArg_Count(argc, 2, "tilemap_clear")) return;
    CLayerTilemapElement* e = Find(argc, args);
    if (e == nullptr || e->layer == nullptr) return;
    Unpack(e);
    if (!HasCells(e, "tilemap_clear")) return;
    const uint32_t word = static_cast<uint32_t>(Arg_GetInt32(argc, args, 1));
    // Widened to 64 bits before multiplying, and the loop counter matches, so a large map does not
    // overflow.
    const int64_t cells = int64_t(e->width) * e->height;
    for (int64_t k = 0; k < cells; ++k) e->tiles[k] = word;
}

// The field readers (Which: 0 frame, 1 mask, 2 width, 3 height, 4 x, 5 y).
template <int Which>
void F_Field(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    static const char* const kNames[] = {"tilemap_get_frame", "tilemap_get_mask", "tilemap_get_width",
                                         "tilemap_get_height", "tilemap_get_x", "tilemap_get_y"};
    LayerResult_Real(result, -1);
    if (!LayerArg_Count(argc, 1, kNames[Which])) return;
    // These fields can be read while the cells are still packed, so Unpack is not called.
    const CLayerTilemapElement* e = Find(argc, args);
    if (e == nullptr) {
        // Only tilemap_get_frame and tilemap_get_mask warn about an unknown tilemap; the other
        // four just return -1.
        if (Which <= 1) Missing(kNames[Which]);
        return;
    }
    switch (Which) {
        case 0: LayerResult_Real(result, e->frame); break;
        case 1: LayerResult_Real(result, e->mask); break;
        case 2: LayerResult_Real(result, e->width); break;
        case 3: LayerResult_Real(result, e->height); break;
        case 4: LayerResult_Real(result, e->x); break;
        default: LayerResult_Real(result, e->y); break;
    }
}

// The field writers (Which: 0 tileset, 1 x, 2 y, 3 mask).
template <int Which>
void F_Store(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    static const char* const kNames[] = {"tilemap_tileset", "tilemap_x", "tilemap_y", "tilemap_set_mask"};
    // Stays -1 on success as well; the stored value can be read back with the matching getter.
    LayerResult_Real(result, -1);
    if (!LayerArg_Count(argc, 2, kNames[Which])) return;
    CLayerTilemapElement* e = Find(argc, args);
    if (e == nullptr) {
        // Only tilemap_set_mask warns about an unknown tilemap.
        if (Which == 3) Missing(kNames[Which]);
        return;
    }
    switch (Which) {
        // Stored without a check that the tileset exists. Code that needs the tileset looks it up
        // again and handles a missing one there.
        case 0: e->tilesetIndex = Arg_GetInt32(argc, args, 1); break;
        case 1: e->x = Arg_GetFloat(argc, args, 1); break;
        case 2: e->y = Arg_GetFloat(argc, args, 1); break;
        // Read as unsigned so that a mask with the top bit set can be passed as a positive number.
        default: e->mask = Arg_GetUInt32(argc, args, 1); break;
    }
}

// The size belongs to the tileset, not to the map. An unknown tilemap quietly gives -1, but a
// missing tileset raises an error.
template <bool Height>
void F_TileSize(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    const char* name = Height ? "tilemap_get_tile_height" : "tilemap_get_tile_width";
    LayerResult_Real(result, -1);
    if (!LayerArg_Count(argc, 1, name)) return;
    const CLayerTilemapElement* e = Find(argc, args);
    if (e == nullptr) return;
    const CBackground* b = Tileset(e, name);
    if (b != nullptr) LayerResult_Real(result, Height ? b->tileHeight : b->tileWidth);
}

template <bool Height>
void F_Resize(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    LayerResult_Real(result, -1);
    if (!LayerArg_Count(argc, 2, Height ? "tilemap_set_height" : "tilemap_set_width")) return;
    CLayerTilemapElement* e = Find(argc, args);
    if (e == nullptr) return;
    // Must come before the resize, because packed bytes cannot be treated as one word per cell.
    Unpack(e);
    if (e->encodedBytes != 0) return;  // could not be unpacked: keep the packed cells
    const int32_t v = Arg_GetInt32(argc, args, 1);
    // Only one dimension changes; the other is passed on as it stands. The result is -1 even when
    // the map was resized.
    Tilemap_Resize(e, Height ? e->width : v, Height ? v : e->height);
}

void F_GetTileset(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    LayerResult_Real(result, -1);
    if (!LayerArg_Count(argc, 1, "tilemap_get_tileset")) return;
    // From here on a failure gives a tileset reference with index -1, while a wrong count above
    // gives the plain number -1.
    LayerResult_Ref(result, kRefTypeTileset, -1);
    const CLayerTilemapElement* e = Find(argc, args);
    if (e != nullptr) LayerResult_Ref(result, kRefTypeTileset, e->tilesetIndex);
}

void F_SetGlobalMask(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    LayerResult_Real(result, -1);
    if (!LayerArg_Count(argc, 1, "tilemap_set_global_mask")) return;
    // One mask shared by all tilemaps: it takes effect at once in IndexFits, and so in what
    // tilemap_set and tilemap_set_at_pixel accept.
    g_TileGlobalMask = Arg_GetUInt32(argc, args, 0);
}

void F_GetGlobalMask(RValue& result, CInstance*, CInstance*, int32_t, RValue*) {
    LayerResult_Real(result, g_TileGlobalMask);
}

// --- layer_tilemap_* -------------------------------------------------------------------------

void F_Create(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    LayerResult_Ref(result, kRefTypeTilemap, -1);
    if (!LayerArg_Count(argc, 6, "layer_tilemap_create")) return;
    CRoom* room = CLayerManager::GetTargetRoom();
    CLayer* layer = LayerArg_Layer(room, argc, args, 0);
    if (layer == nullptr) {
        Error_Raise("layer_tilemap_create() - could not find specified layer in current room\n");
        return;
    }
    const float x = Arg_GetFloat(argc, args, 1), y = Arg_GetFloat(argc, args, 2);
    const int32_t tileset = Arg_GetInt32(argc, args, 3);
    int32_t w = Arg_GetInt32(argc, args, 4), h = Arg_GetInt32(argc, args, 5);
    // A negative size makes an empty map; one too large is refused.
    if (w < 0) w = 0;
    // With both sizes at least 0, the unsigned product below is correct. A size of -3 by 10
    // becomes 0 by 10, which has no cells: tiles stays null and the map is still created.
    if (h < 0) h = 0;
    const uint64_t cells = uint64_t(w) * uint64_t(h);
    uint32_t* tiles = nullptr;
    if (cells > 0) {
        // The count must fit 32 bits and its size in bytes must fit size_t, so the allocation
        // cannot wrap round to a smaller one.
        if (cells <= 0xFFFFFFFFull && cells <= SIZE_MAX / sizeof(uint32_t))
            tiles = static_cast<uint32_t*>(std::calloc(size_t(cells), sizeof(uint32_t)));
        // Reached both when the size was refused and when the allocation failed. No element has
        // been made yet, so the room is unchanged.
        if (tiles == nullptr) {
            Error_Warning("layer_tilemap_create() - can't make a tilemap of %d by %d cells\n", w, h);
            return;
        }
    }
    auto* e = static_cast<CLayerTilemapElement*>(LayerElement_Create(room, layer, eLayerElement_Tilemap));
    if (e == nullptr) {
        // No element took over the cells, so they are freed here; freeing null for an empty map
        // does nothing.
        std::free(tiles);
        return;
    }
    e->tilesetIndex = tileset;
    e->x = x;
    e->y = y;
    e->width = w;
    e->height = h;
    // The element takes over the cells, which start as 0 from calloc.
    e->tiles = tiles;
    LayerResult_Ref(result, kRefTypeTilemap, e->id);
}

void F_Destroy(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    LayerResult_Real(result, -1);
    if (!LayerArg_Count(argc, 1, "layer_tilemap_destroy")) return;
    // Passes argument 0 on as a plain id, without Find, and returns -1 in every case.
    LayerElement_Destroy(CLayerManager::GetTargetRoom(), Arg_GetInt32(argc, args, 0));
}

void F_Exists(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    LayerResult_Real(result, 0);
    if (!LayerArg_Count(argc, 2, "layer_tilemap_exists")) return;
    const CLayer* layer = LayerArg_Layer(CLayerManager::GetTargetRoom(), argc, args, 0);
    // This warning is about the layer in argument 0; a tilemap that is not on the layer just gives
    // the answer of LayerElement_Exists.
    if (layer == nullptr) {
        Error_Warning("layer_tilemap_exists() - specified tilemap not found\n");
        return;
    }
    LayerResult_Real(result, LayerElement_Exists(layer, Arg_GetInt32(argc, args, 1), eLayerElement_Tilemap));
}

// Takes a layer, not a name, and finds its tilemap in two steps: first by the layer's own name,
// then the last tilemap in the element list.
void F_GetId(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    LayerResult_Ref(result, kRefTypeTilemap, -1);
    if (!LayerArg_Count(argc, 1, "layer_tilemap_get_id")) return;
    const CLayer* layer = LayerArg_Layer(CLayerManager::GetTargetRoom(), argc, args, 0);
    if (layer == nullptr) {
        Error_Warning("layer_tilemap_get_id() - specified tilemap not found\n");
        return;
    }
    CLayerElementBase* found = nullptr;
    if (layer->name != nullptr) {
        for (CLayerElementBase* e = layer->elements.head; e != nullptr; e = e->next) {
            // Names are compared without regard to case. The first element with the layer's name
            // settles this step: if it is not a tilemap, the search stops and the fallback below
            // takes over.
            if (e->name == nullptr || strcasecmp(e->name, layer->name) != 0) continue;
            if (e->type == eLayerElement_Tilemap) found = e;
            break;
        }
    }
    // Runs only when the name gave nothing, and goes backwards from the tail. With two tilemaps of
    // other names on the layer, the later one in the list is returned.
    for (CLayerElementBase* e = layer->elements.tail; found == nullptr && e != nullptr; e = e->prev) {
        if (e->type == eLayerElement_Tilemap) found = e;
    }
    if (found == nullptr) return;
    // Unpacks the cells as soon as a script asks for the id, before any cell is read or written.
    Unpack(static_cast<CLayerTilemapElement*>(found));
    LayerResult_Ref(result, kRefTypeTilemap, found->id);
}

// The tilemap of the element id (low 32 bits of argument 0) when it stands
// on a layer and has cells; neither colmask builtin checks its count.
CLayerTilemapElement* ColMaskTarget(int32_t argc, const RValue* args) {
    CRoom* room = CLayerManager::GetTargetRoom();
    if (room == nullptr) return nullptr;
    // The upper half is dropped, so 0x100000005 names element 5.
    const auto id = static_cast<int32_t>(static_cast<uint32_t>(Arg_GetInt64(argc, args, 0)));
    CLayerElementBase* e = CLayerManager::GetElementFromID(room, id);
    if (e == nullptr || e->type != eLayerElement_Tilemap || e->layer == nullptr) return nullptr;
    auto* t = static_cast<CLayerTilemapElement*>(e);
    // Tests only that there are cells; they may still be packed, which is fine because the colmask
    // builtins do not read them.
    return t->tiles != nullptr ? t : nullptr;
}

void F_GetColMask(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    LayerResult_Ref(result, kRefTypeSprite, -1);
    const CLayerTilemapElement* t = ColMaskTarget(argc, args);
    if (t == nullptr) return;
    // A sprite set on the map itself comes first. A negative colMask means none was set, and the
    // tileset's own sprite is returned instead; without a tileset the reference stays at -1.
    if (t->colMask >= 0) {
        LayerResult_Ref(result, kRefTypeSprite, t->colMask);
        return;
    }
    const CBackground* b = Background_Data(t->tilesetIndex);
    if (b != nullptr) LayerResult_Ref(result, kRefTypeSprite, b->spriteIndex);
}

// Returns 0 only when the sprite was stored and -1 otherwise. Both the new sprite and the sprite
// of the map's tileset must exist, because their sizes are compared.
void F_SetColMask(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    LayerResult_Real(result, -1);
    CLayerTilemapElement* t = ColMaskTarget(argc, args);
    if (t == nullptr) return;
    const int32_t sprite = Arg_GetRef(argc, args, 1, kRefTypeSprite, Sprite_Count(), nullptr, false, false);
    const CSprite* s = Sprite_Data(sprite);
    if (s == nullptr) return;
    const CBackground* b = Background_Data(t->tilesetIndex);
    const CSprite* own = b != nullptr ? Sprite_Data(b->spriteIndex) : nullptr;
    if (own == nullptr) return;
    // The mask has to match the tileset's sprite in both width and height: for a 256 by 256
    // tileset sprite, a 256 by 128 mask is refused.
    if (own->width != s->width || own->height != s->height) {
        // Refused, even when errors go on: nothing is stored.
        Error_Raise("layer_tilemap_set_colmask size mismatch, expecting %d by %d and received %d by %d\n", own->width,
                    own->height, s->width, s->height);
        return;
    }
    t->colMask = sprite;
    LayerResult_Real(result, 0);
}

// --- drawing -------------------------------------------------------------------------------

// The whole room: draw_tile and draw_tilemap are not culled.
constexpr LayerDrawArea kEverywhere = {-1e30f, -1e30f, 1e30f, 1e30f};

// Chooses the depth in a fixed order: the forced depth when one is on, then the depth of the
// calling instance if asked for, then g_GR_Depth. The forced depth is returned without passing
// through ClampDepth.
float DrawDepth(CInstance* self, bool fromInstance) {
    if (g_LayerForceDrawDepth != 0) return g_LayerForcedDrawDepth;
    // self may turn out not to be an instance; Instance_Of then gives null and the current depth
    // is used.
    CInstance* i = fromInstance && self != nullptr ? Instance_Of(ScriptCall_Object(self)) : nullptr;
    return ClampDepth(i != nullptr ? i->depth : g_GR_Depth);
}

void F_DrawTile(RValue& result, CInstance* self, CInstance*, int32_t argc, RValue* args) {
    LayerResult_Real(result, -1);
    if (!LayerArg_Count(argc, 5, "draw_tile")) return;
    CBackground* b = Background_Data(Arg_GetInt32(argc, args, 0));
    if (b == nullptr) {
        Error_Warning("draw_tile() - couldn't find specified tilemap\n");
        return;
    }
    const uint32_t word = static_cast<uint32_t>(Arg_GetInt32(argc, args, 1));
    // No map is involved, so the index is compared without the map mask or the global mask, unlike
    // in IndexFits. The full word, with its upper bits, still goes to Tile_Draw.
    if (int64_t(word & kTileIndexBits) >= int64_t(b->tileCount)) {
        Error_Warning("draw_tile() - tile index outside tile set count\n");
        return;
    }
    const int32_t frame = Arg_GetInt32(argc, args, 2);
    const float x = Arg_GetFloat(argc, args, 3), y = Arg_GetFloat(argc, args, 4);
    // Passing true lets the calling instance's depth apply, whereas draw_tilemap passes false and
    // uses the current draw depth.
    Tile_Draw(kEverywhere, b, word, frame, x, y, DrawDepth(self, true));
}

void F_DrawTilemap(RValue& result, CInstance* self, CInstance*, int32_t argc, RValue* args) {
    LayerResult_Real(result, -1);
    if (!LayerArg_Count(argc, 3, "draw_tilemap")) return;
    CLayerTilemapElement* e = Find(argc, args);
    if (e == nullptr) return Missing("draw_tilemap");
    // Must come before the draw call, so that a map from a room that is not running has its cells
    // as words.
    Unpack(e);
    if (!HasCells(e, "draw_tilemap")) return;
    const float x = Arg_GetFloat(argc, args, 1), y = Arg_GetFloat(argc, args, 2);
    // Draws at the x and y given by the script; the position stored in the element is not read
    // here, and no layer is passed.
    Element_DrawTilemap(kEverywhere, nullptr, e, x, y, DrawDepth(self, false));
}

// Binds script names to functions. The numbers in F_Store, F_Field and F_AtPixel are the Which
// values listed above those templates, so tilemap_set_mask is F_Store<3> but tilemap_get_mask is
// F_Field<1>.
const LayerNamedBuiltin kBuiltins[] = {
    {"layer_tilemap_get_id", F_GetId},
    {"layer_tilemap_exists", F_Exists},
    {"layer_tilemap_get_colmask", F_GetColMask},
    {"layer_tilemap_set_colmask", F_SetColMask},
    {"layer_tilemap_create", F_Create},
    {"layer_tilemap_destroy", F_Destroy},
    {"tilemap_tileset", F_Store<0>},
    {"tilemap_x", F_Store<1>},
    {"tilemap_y", F_Store<2>},
    {"tilemap_set", F_Set},
    {"tilemap_set_at_pixel", F_SetAtPixel},
    {"tilemap_get_tileset", F_GetTileset},
    {"tilemap_get_tile_width", F_TileSize<false>},
    {"tilemap_get_tile_height", F_TileSize<true>},
    {"tilemap_get_width", F_Field<2>},
    {"tilemap_get_height", F_Field<3>},
    {"tilemap_set_width", F_Resize<false>},
    {"tilemap_set_height", F_Resize<true>},
    {"tilemap_get_x", F_Field<4>},
    {"tilemap_get_y", F_Field<5>},
    {"tilemap_get", F_Get},
    {"tilemap_get_at_pixel", F_AtPixel<0>},
    {"tilemap_get_cell_x_at_pixel", F_AtPixel<1>},
    {"tilemap_get_cell_y_at_pixel", F_AtPixel<2>},
    {"tilemap_clear", F_Clear},
    {"draw_tilemap", F_DrawTilemap},
    {"draw_tile", F_DrawTile},
    {"tilemap_set_global_mask", F_SetGlobalMask},
    {"tilemap_get_global_mask", F_GetGlobalMask},
    {"tilemap_set_mask", F_Store<3>},
    {"tilemap_get_mask", F_Field<1>},
    {"tilemap_get_frame", F_Field<0>},
};

}  // namespace layer_tilemaps_cpp

// Searches the table from the top for an exact match, case included, and returns null when the
// name is not listed.
BuiltinScriptFn LayerTilemaps_Find(const char* name) {
    for (const LayerNamedBuiltin& b : layer_tilemaps_cpp::kBuiltins) {
        if (std::strcmp(b.name, name) == 0) return b.function;
    }
    return nullptr;
}
