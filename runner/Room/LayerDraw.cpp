// The drawers of layer elements. Tilemaps write their cells straight into the
// vertex batch (one batch per texture, in chunks the batcher can hold);
// everything else goes through the sprite, texture and text drawers.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "runner/Code/Error.h"
#include "runner/Font/GraphicsText.h"
#include "runner/Graphics/DrawState.h"
#include "runner/Graphics/DeviceTexture.h"
#include "runner/Graphics/Graphics.h"
#include "runner/Graphics/Matrix.h"
#include "runner/Graphics/RenderStateManager.h"
#include "runner/Graphics/TextureTable.h"
#include "runner/Object/FrameCalls.h"
#include "runner/Object/Instance.h"
#include "runner/Object/Object.h"
#include "runner/Room/LayerDraw.h"
#include "runner/Room/Background.h"
#include "runner/Room/Layers.h"
#include "runner/Room/Room.h"
#include "runner/Shader/Shader.h"
#include "runner/Sprite/Sprite_Class.h"

// Draws the elements of room layers, as well as single tiles and framed text on their own. A tile
// goes from its cell word through FrameTile to a source column and row, then either into batch
// vertices by TileCoords and PutQuad or, for a trimmed page entry, through DrawTrimmedTile. Text
// elements build a world transform and hand over to Text_DrawFramed, which clips with the stencil
// when wrapped text outgrows its frame. Open clip levels and the render states saved at the first
// one are shared by nested framed draws. Vertices wait in a batch, so the background fill and the
// text drawers flush before they put old matrices or render states back.
LayerParticleHooks g_LayerParticleHooks{};

namespace layer_draw_cpp {

// Render-state ids.
constexpr uint32_t kRsDepthWrite = 4, kRsAlphaTest = 5, kRsCull = 8, kRsAlphaRef = 10, kRsAlphaFunc = 11,
                   kRsFog = 13, kRsColourWrite = 24, kRsStencilEnable = 25, kRsStencilPass = 28,
                   kRsStencilFunc = 29, kRsStencilRef = 30;
// The position here is the slot in RenderStateBlock::values. Text_DrawFramed reads slots 4 to 8 by
// number (colour write, depth write, then the three alpha test states), so reordering this table
// breaks it as well as the blocks it builds.
constexpr uint32_t kBlockStates[9] = {kRsStencilRef, kRsStencilEnable, kRsStencilFunc, kRsStencilPass, kRsColourWrite,
                                      kRsDepthWrite, kRsAlphaTest, kRsAlphaRef, kRsAlphaFunc};

// Untextured vertex. AllocVerts is given its size as the literal 16 (three floats and a colour),
// so a new field needs those calls changed too.
struct Vertex16 {
    float x, y, z;
    uint32_t colour;
};
// Textured vertex, passed to AllocVerts with the literal size 24. The field order differs from
// Vertex16: texture coordinates and colour come before the position.
struct Vertex24 {
    float u, v;
    uint32_t colour;
    float x, y, z;
};

// Whether a box (x, y)-(x + w * xs, y + h * ys), moved by (ox, oy), meets the area.
bool BoxMeets(const LayerDrawArea& a, float x, float y, float w, float h, float ox, float oy) {
    // The callers pass w and h already multiplied by the scale, so either may be negative. With x
    // = 100, w = 32 and a scale of -1 the box runs from 100 back to 68, which is why the test
    // below takes the min and max of both ends.
    const float x1 = x + ox, y1 = y + oy, x2 = x1 + w, y2 = y1 + h;
    // Boxes that only touch the edge of the area count as meeting it.
    return std::min(x1, x2) <= a.right && std::min(y1, y2) <= a.bottom && std::max(x1, x2) >= a.left &&
           std::max(y1, y2) >= a.top;
}

// Shared by single tile elements and the entries of tile groups, so both are culled and placed
// alike. The tile is a part of frame 0 of the sprite, shifted by the layer offset, or by nothing
// when there is no layer.
void DrawTileLike(const LayerDrawArea& area, const CLayer* layer, bool visible, int32_t sprite, float x, float y,
                  int32_t left, int32_t top, int32_t w, int32_t h, float xs, float ys, uint32_t blend, float alpha) {
    if (!visible || !Sprite_Exists(sprite)) return;
    const float ox = layer != nullptr ? layer->xOffset : 0.0f, oy = layer != nullptr ? layer->yOffset : 0.0f;
    if (!BoxMeets(area, x, y, float(w) * xs, float(h) * ys, ox, oy)) return;
    Sprite_Data(sprite)->DrawPart(0, float(left), float(top), float(w), float(h), x + ox, y + oy, xs, ys, blend, alpha);
}

// The texture of a tileset and its coordinates in that texture.
struct TileTexture {
    // Stays null when perTile is set, so a caller must test perTile before it batches vertices
    // with this texture.
    DeviceTexture* texture = nullptr;
    // All in texture coordinates (0 to 1 over the whole texture). The border lies on both sides of
    // each tile, so neighbouring tiles are two borders plus one tile apart.
    float baseU = 0, baseV = 0, uBorder = 0, uTile = 0, vBorder = 0, vTile = 0;
    bool perTile = false;  // a trimmed page entry
    // Stored size over original size of the page entry; 1 when the tileset has its own texture.
    float sx = 1, sy = 1;
};

// Fills t for one of three cases: the tileset's own texture, an untrimmed page entry, or a trimmed
// one, where only perTile and the scales are set. False means there is nothing to draw with, and t
// must not be used.
bool ResolveTexture(const CBackground* b, TileTexture* t) {
    // The page entry when there is one, else the tileset's own texture.
    if (b->pageEntry == nullptr) {
        if (b->texture < 0) return false;
        CTexture* tex = GR_Texture_Get(b->texture, false, false, true, false);
        if (tex == nullptr || tex->texture == nullptr) return false;
        t->texture = tex->texture;
        t->uBorder = float(b->tileBorderX) * tex->texelWidth;
        t->uTile = float(b->tileWidth) * tex->texelWidth;
        t->vBorder = float(b->tileBorderY) * tex->texelHeight;
        t->vTile = float(b->tileHeight) * tex->texelHeight;
        return true;
    }
    const TPageEntry* e = b->pageEntry;
    if (e == nullptr || e->originalWidth <= 0 || e->originalHeight <= 0) return false;
    // An entry packed at half size, say 512 stored for 1024 original, gives 0.5. Tile sizes and
    // borders are in original pixels and must be multiplied by this to land on the page.
    t->sx = float(e->w) / float(e->originalWidth);
    t->sy = float(e->h) / float(e->originalHeight);
    // With an offset or a crop, part of the original image is not on the page, so plain
    // multiplication by column and row would no longer find a tile. Such tilesets are drawn tile
    // by tile instead.
    if (e->xOffset != 0 || e->yOffset != 0 || e->cropWidth != e->originalWidth || e->cropHeight != e->originalHeight) {
        t->perTile = true;
        return true;
    }
    CTexture* page = GR_Texture_Get(e->page, false, false, true, false);
    if (page == nullptr || page->texture == nullptr) return false;
    t->texture = page->texture;
    t->uBorder = float(b->tileBorderX) * page->texelWidth * t->sx;
    t->uTile = float(b->tileWidth) * page->texelWidth * t->sx;
    t->vBorder = float(b->tileBorderY) * page->texelHeight * t->sy;
    t->vTile = float(b->tileHeight) * page->texelHeight * t->sy;
    t->baseU = float(e->x) * page->texelWidth;
    t->baseV = float(e->y) * page->texelHeight;
    return true;
}

// The source tile a word shows at an animation frame: false for the empty
// tile, an index past the tileset or an empty animation entry.
// A float made an integer in [lo, hi]: NaN gives lo, anything outside the
// range its nearer end. The conversion is never asked of a value it cannot hold.
int64_t ClampedInt(double v, int64_t lo, int64_t hi) {
    // Written as a negated comparison so that NaN, which fails every comparison, ends up here as
    // well.
    if (!(v > double(lo))) return lo;
    if (!(v < double(hi))) return hi;
    return int64_t(v);
}

// column and row are written only when the result is true. The low 19 bits of the word are the
// tile index; the mirror, flip and rotate bits lie above them and are left to the drawing code.
bool FrameTile(const CBackground* b, uint32_t word, int64_t frame, int32_t* column, int32_t* row) {
    const uint32_t index = word & 0x7FFFFu;
    if (index == 0 || b->frameTable == nullptr || b->tileColumns <= 0 || b->frameCount <= 0) return false;
    if (int64_t(index) >= b->tileCount) return false;
    // Frames wrap in both directions. The remainder keeps the sign of the frame, so with 4 frames,
    // frame -1 gives -1 and the next line makes it 3, while frame 9 gives 1.
    int64_t f = frame % b->frameCount;
    if (f < 0) f += b->frameCount;
    // An entry of 0 shows no image.
    const uint32_t tile = b->FrameTile(index, f);
    // The upper bound keeps the results within int32_t. For example, tile 13 in a tileset of 5
    // columns is column 3, row 2.
    if (tile == 0 || tile > 0x7FFFFFFFu) return false;
    *column = int32_t(tile % uint32_t(b->tileColumns));
    *row = int32_t(tile / uint32_t(b->tileColumns));
    return true;
}

// The corners' texture coordinates, top-left, top-right, bottom-left,
// bottom-right, after mirror, flip and rotate.
void TileCoords(const TileTexture& t, int32_t column, int32_t row, uint32_t word, float uv[4][2]) {
    // The step from one tile to the next: with a border of 2 and a tile width of 32 it is 36
    // pixels' worth of u, so column 3 starts at 2 + 3 * 36 = 110 pixels.
    const float uStride = 2 * t.uBorder + t.uTile, vStride = 2 * t.vBorder + t.vTile;
    float ul = t.baseU + t.uBorder + float(column) * uStride, ur = ul + t.uTile;
    float vt = t.baseV + t.vBorder + float(row) * vStride, vb = vt + t.vTile;
    // Mirror and flip swap the edges before the corners are built, so the rotation below turns the
    // already mirrored tile. DrawTrimmedTile has to give the same result for the same word.
    if ((word & 0x10000000u) != 0) std::swap(ul, ur);
    if ((word & 0x20000000u) != 0) std::swap(vt, vb);
    float c[4][2] = {{ul, vt}, {ur, vt}, {ul, vb}, {ur, vb}};
    if ((word & 0x40000000u) != 0) {
        // A quarter turn clockwise: the top-left corner takes the source's bottom-left, top-right
        // takes top-left, bottom-left takes bottom-right and bottom-right takes top-right. Only
        // the coordinates move, so the quad keeps its unrotated width and height.
        const float r[4][2] = {{c[2][0], c[2][1]}, {c[0][0], c[0][1]}, {c[3][0], c[3][1]}, {c[1][0], c[1][1]}};
        std::memcpy(c, r, sizeof c);
    }
    std::memcpy(uv, c, sizeof c);
}

// Six vertices: (TL, TR, BL) and (BL, TR, BR); colours by corner TL, TR, BR, BL.
void PutQuad(Vertex24* v, float x, float y, float w, float h, float z, const float uv[4][2], const uint32_t* colours) {
    const float px[4] = {x, x + w, x, x + w}, py[4] = {y, y, y + h, y + h};
    // Positions and uv run TL, TR, BL, BR but the colours come as TL, TR, BR, BL, so the last two
    // are exchanged.
    const uint32_t col[4] = {colours[0], colours[1], colours[3], colours[2]};
    const int order[6] = {0, 1, 2, 2, 1, 3};
    for (int k = 0; k < 6; ++k) {
        const int c = order[k];
        v[k] = Vertex24{uv[c][0], uv[c][1], col[c], px[c], py[c], z};
    }
}

// The per-tile path of trimmed page entries.
void DrawTrimmedTile(const CBackground* b, const TileTexture& t, uint32_t word, int32_t column, int32_t row, float x,
                     float y, uint32_t colour, float alpha) {
    const int m = (word & 0x10000000u) != 0, f = (word & 0x20000000u) != 0, r = (word & 0x40000000u) != 0;
    const float tw = float(b->tileWidth), th = float(b->tileHeight);
    // Finds the tile in original pixels, then scales it to the stored image. Column 3 with a
    // border of 2 and a width of 32 is at 110, or 55 when sx is 0.5.
    const float left = t.sx * float(b->tileBorderX + column * (2 * b->tileBorderX + b->tileWidth));
    const float top = t.sy * float(b->tileBorderY + row * (2 * b->tileBorderY + b->tileHeight));
    // A negative scale or a turn makes the image extend left of or above its anchor, so the anchor
    // moves to keep the tile in its cell. Mirrored alone it starts at the right edge (tw); turned
    // alone it hangs to the left and starts at th; turned and flipped the two cancel and px is 0.
    const float px = r ? th * float(1 - f) : float(m) * tw, py = r ? float(m) * tw : float(f) * th;
    // The tileset's draw takes degrees.
    b->DrawGeneral(left, top, t.sx * tw, t.sy * th, x + px, y + py, float(1 - 2 * m) / t.sx, float(1 - 2 * f) / t.sy,
                   r ? -90.0f : 0.0f, colour, colour, colour, colour, alpha);
}

// Clip levels of framed text and the states saved at the first.
std::vector<RenderStateBlock>& ClipLevels() {
    // The vector's size is the current nesting depth, which Text_ClipDepth reports and from which
    // the next stencil level is taken.
    static std::vector<RenderStateBlock> levels;
    return levels;
}
// Filled when the first clip level opens and meaningful only while ClipLevels is not empty. Nested
// levels read it but must not overwrite it, or the states from before the outermost clip would be
// lost.
RenderStateBlock g_SavedBlock;

// Draws the frame rectangle from (0, 0) under the current world transform and flushes at once, so
// it is drawn with the render states set just before the call and not with those set after it.
void FrameQuad(float w, float h) {
    auto* v = static_cast<Vertex16*>(Graphics::AllocVerts(5, nullptr, 16, 4));
    if (v == nullptr) return;
    const float z = g_GR_Depth;
    v[0] = Vertex16{0, 0, z, 0xFFFFFFFFu};
    v[1] = Vertex16{w, 0, z, 0xFFFFFFFFu};
    v[2] = Vertex16{0, h, z, 0xFFFFFFFFu};
    v[3] = Vertex16{w, h, z, 0xFFFFFFFFu};
    Graphics::Flush();
}

}  // namespace layer_draw_cpp

namespace ld = layer_draw_cpp;

// --- backgrounds -----------------------------------------------------------------------------------

void Element_DrawBackground(const LayerDrawArea& area, CLayer* layer, CLayerBackgroundElement* element) {
    if (layer == nullptr || element == nullptr || element->background == nullptr) return;
    const LayerBackground& b = *element->background;
    if (!b.visible) return;
    CSprite* sprite = Sprite_Exists(b.spriteIndex) ? Sprite_Data(b.spriteIndex) : nullptr;
    // Without a valid sprite the background is a plain colour fill. With all three matrices set to
    // identity, corners at -1 and 1 cover the whole viewport whatever the view is.
    if (sprite == nullptr) {
        float saved[3][16];
        for (int k = 0; k < 3; ++k) Graphics::GetMatrix(k, saved[k]);
        float identity[16];
        Matrix_Identity(identity);
        Graphics::SetMatrices(identity, identity, identity);
        RenderStateManager::PushState();
        RenderStateManager::SetRenderState(ld::kRsCull, 0);
        RenderStateManager::SetRenderState(ld::kRsFog, 0);
        const float scaled = b.alpha * 255.0f;
        // The negated test sends NaN and negative alpha to 0 before the conversion, which is
        // undefined for values a uint32_t cannot hold. An alpha of 0.5 gives 127.5, cut to 127.
        const uint32_t alphaByte = !(scaled >= 0.0f) ? 0u : scaled > 255.0f ? 255u : uint32_t(scaled);
        const uint32_t colour = (b.blend & 0xFFFFFFu) | alphaByte << 24;
        const float corners[4][2] = {{-1, -1}, {-1, 1}, {1, -1}, {1, 1}};
        // With a shader current, the quad carries texture coordinates and a white texture, so a
        // shader that multiplies a texture sample by the vertex colour still yields the plain
        // colour.
        if (Shader_Current() != nullptr && g_WhiteDeviceTexture != nullptr) {
            auto* v = static_cast<ld::Vertex24*>(Graphics::AllocVerts(5, g_WhiteDeviceTexture, 24, 4));
            const float uv[4][2] = {{0, 0}, {0, 1}, {1, 0}, {1, 1}};
            for (int k = 0; v != nullptr && k < 4; ++k)
                v[k] = ld::Vertex24{uv[k][0], uv[k][1], colour, corners[k][0], corners[k][1], 1.0f};
        } else {
            auto* v = static_cast<ld::Vertex16*>(Graphics::AllocVerts(5, nullptr, 16, 4));
            for (int k = 0; v != nullptr && k < 4; ++k) v[k] = ld::Vertex16{corners[k][0], corners[k][1], 1.0f, colour};
        }
        // The quad must be drawn while the identity matrices and the cull and fog settings are
        // still in force, so this comes before both restores.
        Graphics::Flush();
        Graphics::SetMatrices(saved[Graphics::kMatrixWorld], saved[Graphics::kMatrixView],
                              saved[Graphics::kMatrixProjection]);
        RenderStateManager::PopState(false);
        return;
    }
    float xs = b.xScale, ys = b.yScale;
    if (b.stretch && g_RunRoom != nullptr) {
        // Stretching replaces the background's own scales: a 256-wide sprite in a 1024-wide room
        // gets xs = 4.
        xs = float(g_RunRoom->width) / float(sprite->width);
        ys = float(g_RunRoom->height) / float(sprite->height);
    }
    // Tested before the origin is changed, so this exit leaves nothing to put back.
    if (sprite->NineSliceEnabled()) {
        Error_Raise("Background can't draw sprites that have nine-slice drawing enabled\n");
        return;
    }
    const int32_t ox = sprite->xOrigin, oy = sprite->yOrigin;
    // Zeroing the origin makes the layer offset the top-left corner of the tiling. The sprite is
    // shared with everything else that draws it, so the origin has to be put back right after the
    // draw.
    sprite->xOrigin = sprite->yOrigin = 0;
    sprite->DrawTiled(std::trunc(b.imageIndex), layer->xOffset, layer->yOffset, xs, ys, b.htiled, b.vtiled, area.left,
                      area.top, area.right - area.left, area.bottom - area.top, b.blend, b.alpha);
    sprite->xOrigin = ox;
    sprite->yOrigin = oy;
}

// --- instances, tiles, sprites and particle systems ----------------------------------------------

bool Element_DrawInstance(const LayerDrawArea&, CLayer* layer, CLayerInstanceElement* element) {
    if (element == nullptr || element->instance == nullptr) return true;
    CInstance* i = element->instance;
    // False only for a layer of the room kind, where it ends the caller's walk. In other layers,
    // or with no layer, a deactivated instance is merely skipped.
    if ((i->instanceFlags & kInstanceDeactivated) != 0) return layer == nullptr || layer->kind != kLayerKindRoom;
    // Passes only when bit 0x10 is set and bits 0x1, 0x2 and 0x100000 are all clear. The test
    // after it rejects an instance only when both of its bits are set.
    if ((i->instanceFlags & 0x100013u) != 0x10u) return true;
    if ((i->instanceFlags & 0x1800000u) == 0x1800000u) return true;
    if (i->object == nullptr) return true;
    // An object with this event takes over its drawing completely: the sprite is then not drawn
    // here, and the event has to do it if it is wanted.
    if (i->object->HasEvent(8, 0)) {
        FrameCalls_PerformEvent(i, i, 8, 0);
    } else if (Sprite_Exists(i->spriteIndex)) {
        const CSprite* s = Sprite_Data(i->spriteIndex);
        if ((i->instanceFlags & kInstanceUntransformed) != 0) s->DrawInstanceSimple(i); else s->DrawInstance(i);
    }
    return true;
}

void Element_DrawTileGroup(const LayerDrawArea& area, CLayer* layer, CLayerTileGroupElement* element) {
    if (element == nullptr) return;
    for (const TileBlock* b = element->blocks.head; b != nullptr; b = b->next) {
        // The second bound keeps the loop inside the entries array even if used is larger than the
        // block.
        for (int32_t k = 0; k < b->used && k < TileBlock::kEntries; ++k) {
            const TileEntry& t = b->entries[k];
            ld::DrawTileLike(area, layer, t.visible != 0, t.spriteIndex, t.x, t.y, t.left, t.top, t.width, t.height,
                             t.xScale, t.yScale, t.blend, t.alpha);
        }
    }
}

void Element_DrawTile(const LayerDrawArea& area, CLayer* layer, CLayerTileElement* t) {
    if (t == nullptr) return;
    ld::DrawTileLike(area, layer, t->visible != 0, t->spriteIndex, t->x, t->y, t->left, t->top, t->width, t->height,
                     t->xScale, t->yScale, t->blend, t->alpha);
}

void Element_DrawSprite(const LayerDrawArea&, CLayer* layer, CLayerSpriteElement* e) {
    if (e == nullptr || !Sprite_Exists(e->spriteIndex)) return;
    const CSprite* s = Sprite_Data(e->spriteIndex);
    const float ox = layer != nullptr ? layer->xOffset : 0.0f, oy = layer != nullptr ? layer->yOffset : 0.0f;
    // Either flag selects the tiled draw, which takes the element's own tile area and no angle, so
    // a tiled sprite element ignores its rotation.
    if (!e->tileHorizontal && !e->tileVertical) {
        s->Draw(e->imageIndex, e->x + ox, e->y + oy, e->xScale, e->yScale, e->angle, e->blend, e->alpha);
    } else {
        s->DrawTiled(e->imageIndex, e->x + ox, e->y + oy, e->xScale, e->yScale, e->tileHorizontal, e->tileVertical,
                     e->tileArea[0], e->tileArea[1], e->tileArea[2], e->tileArea[3], e->blend, e->alpha);
    }
}

void Element_DrawParticleSystem(const LayerDrawArea&, CLayer*, CLayerParticleElement* e) {
    const LayerParticleHooks& h = g_LayerParticleHooks;
    // get and draw are required. autoDraw and matrix may be null: the system then counts as drawn
    // automatically and keeps the current world matrix.
    if (e == nullptr || h.get == nullptr || h.draw == nullptr) return;
    void* system = h.get(e->systemId);
    if (system == nullptr || (h.autoDraw != nullptr && !h.autoDraw(system))) return;
    float saved[16];
    Graphics::GetMatrix(Graphics::kMatrixWorld, saved);
    const float* own = h.matrix != nullptr ? h.matrix(system) : nullptr;
    // The system's matrix replaces the world matrix and is not combined with it. The saved one is
    // set again after the draw even if nothing was replaced.
    if (own != nullptr) Graphics::SetMatrix(Graphics::kMatrixWorld, own);
    h.draw(system, e->blend, e->alpha);
    Graphics::SetMatrix(Graphics::kMatrixWorld, saved);
}

// --- tilemaps and single tiles -------------------------------------------------------------------

void Element_DrawTilemap(const LayerDrawArea& area, CLayer* layer, CLayerTilemapElement* e, float x, float y,
                         float depth) {
    if (e == nullptr || !Background_Exists(e->tilesetIndex)) return;
    if (e->tiles == nullptr || e->encodedBytes != 0 || e->width <= 0 || e->height <= 0) return;
    const CBackground* b = Background_Data(e->tilesetIndex);
    if (b->tileWidth <= 0 || b->tileHeight <= 0) return;
    ld::TileTexture t;
    if (!ld::ResolveTexture(b, &t)) return;
    float mx = x, my = y, z = depth;
    if (layer != nullptr) {
        mx = layer->xOffset + e->x;
        my = layer->yOffset + e->y;
        // With a layer the position comes from the layer and the element, and the depth is the
        // current drawing depth; the three arguments matter only without one.
        z = g_GR_Depth;
    }
    const float tw = float(b->tileWidth), th = float(b->tileHeight);
    // Any frame number wraps by the tileset's frame count, so a huge or NaN
    // one only has to become some integer safely.
    const int64_t frame = ld::ClampedInt(std::trunc(double(e->frame)), -(int64_t(1) << 62), int64_t(1) << 62);
    // Both masks are applied to every word before it is decoded, so they can hide transform bits
    // or change the index itself.
    const uint32_t mask = e->mask & g_TileGlobalMask;
    // This has to come before the batched path, since ResolveTexture leaves the texture null here.
    // Each cell of the map is visited, without the range limits computed further down.
    if (t.perTile) {
        for (int32_t j = 0; j < e->height; ++j) {
            for (int32_t i = 0; i < e->width; ++i) {
                const uint32_t word = e->tiles[int64_t(j) * e->width + i] & mask;
                int32_t c, r;
                if (!ld::FrameTile(b, word, frame, &c, &r)) continue;
                ld::DrawTrimmedTile(b, t, word, c, r, mx + float(i) * tw, my + float(j) * th, 0xFFFFFFFFu, 1.0f);
            }
        }
        return;
    }
    int64_t x0 = 0, x1 = e->width, y0 = 0, y1 = e->height;
    if (!GR_SpriteCullDisabled) {
        // NaN or infinite offsets and areas clamp like any other value (NaN to
        // 0), so the range always lies within the map.
        const double bx = std::trunc(double(mx)), by = std::trunc(double(my));
        // First cell in view, and below it one past the last. With 32-pixel tiles, the map at 0
        // and an area from 100 to 420, x0 is 3 and x1 is trunc(452 / 32) = 14, so cell 13,
        // covering 416 to 448, is the last one drawn.
        x0 = ld::ClampedInt(std::trunc((double(area.left) - bx) / tw), 0, e->width);
        x1 = ld::ClampedInt(std::trunc((double(area.right) - bx + tw) / tw), 0, e->width);
        y0 = ld::ClampedInt(std::trunc((double(area.top) - by) / th), 0, e->height);
        y1 = ld::ClampedInt(std::trunc((double(area.bottom) - by + th) / th), 0, e->height);
    }
    if (x1 <= x0 || y1 <= y0) return;
    uint32_t colours[4];
    std::memcpy(colours, GR_Draw_QuadColours(0xFFFFFFFFu, 1.0f), sizeof colours);
    // Whole quads only, six vertices each: a limit of 1000 vertices gives 166 quads. The minimum
    // of 1 keeps room from being 0 right after an allocation.
    const int64_t perChunk = std::max(1, Graphics::GetMaxBatchVerts() / 6);
    // Cells not yet passed, counting the current one. Empty cells reduce it too, so it is an upper
    // bound on the quads still to come and no chunk reserves more than that.
    int64_t left = (x1 - x0) * (y1 - y0);
    ld::Vertex24* v = nullptr;
    int64_t room = 0;
    for (int64_t j = y0; j < y1; ++j) {
        for (int64_t i = x0; i < x1; ++i, --left) {
            const uint32_t word = e->tiles[j * e->width + i] & mask;
            int32_t c, r;
            if (!ld::FrameTile(b, word, frame, &c, &r)) continue;
            // Vertices are reserved only once there is a tile to write, so an empty map allocates
            // nothing. With 400 filled cells and 166 per chunk the chunks are 166, 166 and 68.
            if (room == 0) {
                room = std::min(left, perChunk);
                v = static_cast<ld::Vertex24*>(Graphics::AllocVerts(4, t.texture, 24, int(room * 6)));
                if (v == nullptr) return;
            }
            float uv[4][2];
            ld::TileCoords(t, c, r, word, uv);
            ld::PutQuad(v, mx + float(i) * tw, my + float(j) * th, tw, th, z, uv, colours);
            v += 6;
            --room;
        }
    }
    // Empty cells met after the last allocation leave reserved vertices unwritten. They are handed
    // back, since otherwise the batch would draw whatever they contain: 10 unused quads return 60
    // vertices.
    if (room > 0) Graphics::ReturnVerts(int(room * 6));
}

void Tile_Draw(const LayerDrawArea&, CBackground* b, uint32_t word, int32_t frame, float x, float y, float depth) {
    if (b == nullptr || b->tileWidth <= 0 || b->tileHeight <= 0) return;
    word &= g_TileGlobalMask;
    int32_t c, r;
    if (!ld::FrameTile(b, word, frame, &c, &r)) return;
    ld::TileTexture t;
    if (!ld::ResolveTexture(b, &t)) return;
    const float alpha = GR_Draw_Get_Alpha();
    if (t.perTile) {
        // The top byte of the colour is cleared because alpha is passed on its own.
        ld::DrawTrimmedTile(b, t, word, c, r, x, y, g_DrawColour & 0xFFFFFFu, alpha);
        return;
    }
    uint32_t colours[4];
    std::memcpy(colours, GR_Draw_QuadColours(g_DrawColour, alpha), sizeof colours);
    auto* v = static_cast<ld::Vertex24*>(Graphics::AllocVerts(4, t.texture, 24, 6));
    if (v == nullptr) return;
    float uv[4][2];
    ld::TileCoords(t, c, r, word, uv);
    ld::PutQuad(v, x, y, float(b->tileWidth), float(b->tileHeight), depth, uv, colours);
}

// --- text ----------------------------------------------------------------------------------------

void RenderStateBlock_Apply(const RenderStateBlock& block) {
    for (int k = 0; k < 9; ++k) {
        // A slot holding kRenderStateKeep leaves that state as it is, which lets a clip level
        // describe only the states it changes.
        if (block.values[k] != kRenderStateKeep) RenderStateManager::SetRenderState(ld::kBlockStates[k], block.values[k]);
    }
}

int32_t Text_ClipDepth() { return int32_t(ld::ClipLevels().size()); }

void Text_DrawFramed(const char* text, int32_t font, uint32_t colour, float alpha, int32_t frameWidth,
                     int32_t frameHeight, uint32_t alignment, bool wrap, int32_t wrapMode, float charSpacing,
                     float lineSpacing, float paragraphSpacing, const FontEffectParams* effects, uint8_t flag) {
    if (text == nullptr) return;
    const int32_t savedFont = GR_Text_GetFont();
    const uint32_t savedColour = GR_Draw_Get_Colour();
    const float savedAlpha = GR_Draw_Get_Alpha();
    GR_Text_SetFont(font);
    GR_Draw_Set_Colour(colour);
    GR_Draw_Set_Alpha(alpha);
    TStringList lines;
    float width = 0, height = 0;
    GR_Text_LayoutBlock(text, &lines, frameWidth, frameHeight, int32_t(alignment), wrap, wrapMode, charSpacing,
                        lineSpacing, paragraphSpacing, &width, &height);
    // Text that does not wrap is never clipped. The 2 units of slack spare small overruns the cost
    // of the stencil: in a frame 100 wide, a width of 102 is drawn plainly and 102.5 is clipped.
    const bool clip = wrap && (width > float(frameWidth) + 2 || height > float(frameHeight) + 2);
    if (!clip) {
        GR_Text_DrawLines(0, 0, &lines, charSpacing, effects, flag != 0);
    } else {
        // What the batch holds was drawn before the clip: it must not see its states.
        Graphics::Flush();
        auto& levels = ld::ClipLevels();
        // Only the outermost clip records the states, because inside a nested one they are already
        // altered by the enclosing level.
        if (levels.empty()) {
            for (int k = 0; k < 9; ++k) ld::g_SavedBlock.values[k] = RenderStateManager::GetRenderState(ld::kBlockStates[k]);
            RenderStateManager::SetRenderState(ld::kRsStencilEnable, 1);
        }
        // Levels count from 1, and the number serves as the stencil reference for this clip.
        const uint32_t level = uint32_t(levels.size()) + 1;
        const RenderStateBlock own{{level, kRenderStateKeep, 5, 3, 0, 0, kRenderStateKeep, kRenderStateKeep,
                                    kRenderStateKeep}};
        levels.push_back(own);
        const RenderStateBlock& saved = ld::g_SavedBlock;
        const bool alphaTestWasOff = saved.values[6] == 0;
        // The mask is one unit larger than the frame each way: a frame of 200 by 50 gives 201 by
        // 51.
        const float qw = float(frameWidth) + 1, qh = float(frameHeight) + 1;
        // Mask: the frame raises the stencil to this level.
        RenderStateBlock_Apply(own);
        // Alpha testing is changed only if it was off before the outermost clip; otherwise its
        // settings stay untouched through all three phases. The same flag guards the later
        // switches, so they stay paired.
        if (alphaTestWasOff) {
            RenderStateManager::SetRenderState(ld::kRsAlphaTest, 1);
            RenderStateManager::SetRenderState(ld::kRsAlphaRef, 0);
            RenderStateManager::SetRenderState(ld::kRsAlphaFunc, 5);
        }
        ld::FrameQuad(qw, qh);
        // Text: only where the stencil holds this level.
        RenderStateManager::SetRenderState(ld::kRsStencilPass, 7);
        RenderStateManager::SetRenderState(ld::kRsStencilFunc, level == 1 ? 4 : 3);
        RenderStateManager::SetRenderState(ld::kRsColourWrite, level == 1 ? saved.values[4] : 0);
        RenderStateManager::SetRenderState(ld::kRsDepthWrite, level == 1 ? saved.values[5] : 0);
        if (alphaTestWasOff) {
            RenderStateManager::SetRenderState(ld::kRsAlphaTest, 0);
            RenderStateManager::SetRenderState(ld::kRsAlphaRef, saved.values[7]);
            RenderStateManager::SetRenderState(ld::kRsAlphaFunc, saved.values[8]);
        }
        GR_Text_DrawLines(0, 0, &lines, charSpacing, effects, flag != 0);
        // The text has to leave the batch here, or it would be drawn with the states of the unmask
        // step that follows.
        Graphics::Flush();
        // Unmask: the frame clears the pixels still at this level.
        if (alphaTestWasOff) {
            RenderStateManager::SetRenderState(ld::kRsAlphaTest, 1);
            RenderStateManager::SetRenderState(ld::kRsAlphaRef, 0);
            RenderStateManager::SetRenderState(ld::kRsAlphaFunc, 5);
        }
        RenderStateManager::SetRenderState(ld::kRsStencilPass, 2);
        RenderStateManager::SetRenderState(ld::kRsStencilFunc, 3);
        RenderStateManager::SetRenderState(ld::kRsColourWrite, 0);
        RenderStateManager::SetRenderState(ld::kRsDepthWrite, 0);
        ld::FrameQuad(qw, qh);
        levels.pop_back();
        Graphics::Flush();
        if (!levels.empty()) {
            RenderStateBlock_Apply(levels.back());
        } else {
            // Closing the outermost level puts back all nine states as they were read, the stencil
            // enable included.
            RenderStateBlock_Apply(saved);
        }
    }
    GR_Text_SetFont(savedFont);
    GR_Draw_Set_Colour(savedColour);
    GR_Draw_Set_Alpha(savedAlpha);
}

void Element_DrawText(const LayerDrawArea&, CLayer*, CLayerTextElement* e) {
    if (e == nullptr || e->text == nullptr) return;
    float ox = e->xOrigin, oy = e->yOrigin;
    // Clamped before the conversion because a float outside the int32_t range, or NaN, cannot be
    // converted. NaN becomes INT32_MIN.
    const int32_t fw = int32_t(ld::ClampedInt(std::trunc(e->frameWidth), INT32_MIN, INT32_MAX));
    const int32_t fh = int32_t(ld::ClampedInt(std::trunc(e->frameHeight), INT32_MIN, INT32_MAX));
    if (e->origin != 0) {
        float w = float(fw), h = float(fh);
        // Unwrapped text is anchored by its measured size, wrapped text by its frame.
        if (!e->wrap) {
            GR_Text_MeasureWithFont(e->text, e->font, e->charSpacing, e->lineSpacing, e->paragraphSpacing, &w, &h);
        }
        // origin counts a 3 by 3 grid of anchors row by row. Origin 5 has column 2 and row 1, so a
        // box of 200 by 50 adds 200 to ox and 25 to oy.
        ox += float(e->origin % 3) * w / 2;
        oy += float(e->origin / 3) * h / 2;
    }
    float m[16], step[16], product[16];
    Matrix_Identity(m);
    bool any = false;
    // Appends one step after those already in m. The order of the calls matters: the origin goes
    // to zero first, so scale and rotation act around it, and only then does the text move to its
    // position. With origin (10, 0), scale 2 and position (100, 50), the point (15, 0) goes to (5,
    // 0), (10, 0) and then (110, 50).
    auto apply = [&](const float* s) {
        Matrix_Multiply(product, m, s);
        std::memcpy(m, product, sizeof m);
        any = true;
    };
    if (ox != 0 || oy != 0) {
        Matrix_Identity(step);
        step[12] = -ox;
        step[13] = -oy;
        apply(step);
    }
    if (e->xScale != 1 || e->yScale != 1) {
        Matrix_Identity(step);
        step[0] = e->xScale;
        step[5] = e->yScale;
        apply(step);
    }
    if (e->angle != 0) {
        Matrix_BuildRotationZ(step, e->angle);
        apply(step);
    }
    if (e->x != 0 || e->y != 0) {
        Matrix_Identity(step);
        step[12] = e->x;
        step[13] = e->y;
        apply(step);
    }
    float saved[16];
    // saved is filled only when some step was applied, so the restore at the end depends on the
    // same flag. An element without a transform leaves the world matrix alone.
    if (any) {
        Graphics::GetMatrix(Graphics::kMatrixWorld, saved);
        Matrix_Multiply(product, m, saved);
        Graphics::SetMatrix(Graphics::kMatrixWorld, product);
    }
    Text_DrawFramed(e->text, e->font, e->blend, e->alpha, fw, fh, e->alignment, e->wrap != 0, e->wrapMode,
                    e->charSpacing, e->lineSpacing, e->paragraphSpacing, nullptr, 0);
    if (any) {
        // Text still in the batch has to go out before the old world matrix returns, or it would
        // lose the element's transform.
        Graphics::Flush();
        Graphics::SetMatrix(Graphics::kMatrixWorld, saved);
    }
}
