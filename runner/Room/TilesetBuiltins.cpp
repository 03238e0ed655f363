/*
 * Answers script queries about a tileset, whose index is read from argument 0. The info query
 * builds a struct from the tileset's fields and has AddFrames attach the animation table. The
 * texture and UV queries go through Required, which raises an error for a missing tileset, whereas
 * the info query then just returns without touching the result.
 */
#include "runner/Room/TilesetBuiltins.h"

#include <string>
#include <vector>

#include "runner/Code/Arguments.h"
#include "runner/Code/Error.h"
#include "runner/Code/RValue.h"
#include "runner/Code/ArrayBuild.h"
#include "runner/Graphics/TextureBuiltins.h"
#include "runner/Graphics/TextureTable.h"
#include "runner/Room/Background.h"
#include "runner/Variable/QXObjectBase.h"

namespace tileset_builtins_cpp {

// The tileset of argument 0, raising the missing-tileset text when there is
// none.
const CBackground* Required(int32_t argc, RValue* args) {
    // Null is still returned after the raise, so callers must test for it before using the
    // tileset.
    const CBackground* b = Background_Data(Arg_GetInt32(argc, args, 0));
    if (b == nullptr) Error_Raise("Trying to get texture from non-existing tileset.");
    return b;
}

// The "frames" struct: each tile whose row starts with a non-zero entry and
// shows another tile before its first zero, keyed by its number.
void AddFrames(QXObjectBase* info, const CBackground* b) {
    RValue holder;
    RValue_NewStruct(&holder);
    // Borrowed from holder, so it may be used only until holder is freed at the end.
    QXObjectBase* frames = holder.pObj;
    std::vector<double> row;
    for (int32_t t = 0; t < b->tileCount; ++t) {
        row.clear();
        bool animates = false;
        for (int32_t f = 0; f < b->frameCount; ++f) {
            const uint32_t id = b->FrameTile(t, f);
            // A zero ends the row even if more entries follow. Tile 3 with frames 3, 4, 0, 5 is
            // stored under "3" as [3, 4].
            if (id == 0) break;
            if (id != uint32_t(t)) animates = true;
            row.push_back(double(id));
        }
        // A tile that shows only itself, such as 3, 3, 3, is left out, so a missing key means the
        // tile does not animate.
        if (row.empty() || !animates) continue;
        RValue a;
        RValue_InitUndefined(&a);
        Array_CreateFromReals(&a, int32_t(row.size()), row.data());
        frames->Add(std::to_string(t).c_str(), &a, 0);
        // Freed after Add, which reads the value through the pointer, and before the next pass
        // makes a new array.
        RValue_FreeIfCounted(&a);
    }
    // Added even when no tile animates, so scripts find an empty struct instead of a missing
    // member.
    info->Add("frames", &holder, 0);
    RValue_FreeIfCounted(&holder);
}

}  // namespace tileset_builtins_cpp

namespace tsb = tileset_builtins_cpp;

void F_TilesetGetName(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    const char* name = Background_GetName(Arg_GetInt32(argc, args, 0));
    RValue_FreeIfCounted(&result);
    RValue_InitString(&result, name);
}

void F_TilesetGetInfo(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    const CBackground* b = Background_Data(Arg_GetInt32(argc, args, 0));
    if (b == nullptr) return;
    RValue_FreeIfCounted(&result);
    RValue_NewStruct(&result);
    QXObjectBase* s = result.pObj;
    s->AddReal("width", b->GetWidth(), 0);
    s->AddReal("height", b->GetHeight(), 0);
    // The page comes from the texture page entry when there is one; the tileset's own texture
    // field is the fallback.
    s->AddReal("texture", b->pageEntry != nullptr ? b->pageEntry->page : b->texture, 0);
    s->AddReal("tile_width", b->tileWidth, 0);
    s->AddReal("tile_height", b->tileHeight, 0);
    s->AddReal("tile_horizontal_separator", b->tileHorizontalSeparator, 0);
    s->AddReal("tile_vertical_separator", b->tileVerticalSeparator, 0);
    s->AddReal("tile_border_x", b->tileBorderX, 0);
    s->AddReal("tile_border_y", b->tileBorderY, 0);
    s->AddReal("tile_columns", b->tileColumns, 0);
    s->AddReal("tile_count", b->tileCount, 0);
    s->AddReal("frame_count", b->frameCount, 0);
    // Dividing by a double keeps the fraction: a stored 16667 is reported as 16.667.
    s->AddReal("frame_length_ms", double(b->frameLength) / 1000.0, 0);
    tsb::AddFrames(s, b);
    s->AddReal("sprite_index", b->spriteIndex, 0);
}

void F_TilesetGetTexture(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    const CBackground* b = tsb::Required(argc, args);
    if (b == nullptr) return;
    RValue_FreeIfCounted(&result);
    // The fields are overwritten directly, so the old value has to be released first or its
    // reference would be lost.
    result.ptr = reinterpret_cast<void*>(b->GetTexture());
    result.flags = 0;
    result.kind = VALUE_PTR;
}

void F_TilesetGetUVs(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    // On a missing tileset the result stays as the caller passed it.
    const CBackground* b = tsb::Required(argc, args);
    if (b == nullptr) return;
    Texture_EntryUVs(result, b->pageEntry);
}
