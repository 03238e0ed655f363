// Drawing layer elements: the drawer of each element kind the room draw
// hands a visible element to, the single tile of draw_tile, framed text
// clipped with the stencil, and the render-state blocks framed text saves
// and re-applies.
//
// Tilesets are the tileset table's (runner/Room/Background.h). Particle systems are reached through hooks that do nothing until the
// particle module installs them.
//
// Main thread only.
#pragma once

#include <cstdint>

struct CLayer;
struct CLayerElementBase;
struct CLayerBackgroundElement;
struct CLayerInstanceElement;
struct CLayerTileGroupElement;
struct CLayerSpriteElement;
struct CLayerTilemapElement;
struct CLayerParticleElement;
struct CLayerTileElement;
struct CLayerTextElement;
struct FontEffectParams;
struct TPageEntry;
class CBackground;

// The view area in room units.
struct LayerDrawArea {
    float left, top, right, bottom;
};

// --- particle systems (hooks) --------------------------------------------------------------
struct LayerParticleHooks {
    // The system with this id, or null.
    void* (*get)(int32_t id);
    bool (*autoDraw)(void* system);
    // The system's own world matrix (16 floats).
    const float* (*matrix)(void* system);
    void (*draw)(void* system, uint32_t blend, float alpha);
    // A particle element added to a room: makes the element's system from
    // its asset when it names a valid one that does not exist yet.
    void (*createForElement)(CLayerParticleElement* element, int32_t layerId);
};
extern LayerParticleHooks g_LayerParticleHooks;

// --- the drawers ---------------------------------------------------------------------------
void Element_DrawBackground(const LayerDrawArea& area, CLayer* layer, CLayerBackgroundElement* element);
// False when the walk of a room layer must stop (a deactivated instance:
// the rest of the list is deactivated too).
bool Element_DrawInstance(const LayerDrawArea& area, CLayer* layer, CLayerInstanceElement* element);
void Element_DrawTileGroup(const LayerDrawArea& area, CLayer* layer, CLayerTileGroupElement* element);
void Element_DrawSprite(const LayerDrawArea& area, CLayer* layer, CLayerSpriteElement* element);
void Element_DrawParticleSystem(const LayerDrawArea& area, CLayer* layer, CLayerParticleElement* element);
void Element_DrawTile(const LayerDrawArea& area, CLayer* layer, CLayerTileElement* element);
// layer null (draw_tilemap): the map's corner is (x, y) at depth; with a
// layer, x, y and depth are ignored.
void Element_DrawTilemap(const LayerDrawArea& area, CLayer* layer, CLayerTilemapElement* element, float x, float y,
                         float depth);
// The single tile of draw_tile, in the current draw colour and alpha.
void Tile_Draw(const LayerDrawArea& area, CBackground* tileset, uint32_t word, int32_t frame, float x, float y,
               float depth);
void Element_DrawText(const LayerDrawArea& area, CLayer* layer, CLayerTextElement* element);

// Lays out and draws text in its frame at (0, 0) of the current world
// transform; wrapped text larger than its frame (+2) is clipped to it with
// the stencil.
void Text_DrawFramed(const char* text, int32_t font, uint32_t colour, float alpha, int32_t frameWidth,
                     int32_t frameHeight, uint32_t alignment, bool wrap, int32_t wrapMode, float charSpacing,
                     float lineSpacing, float paragraphSpacing, const FontEffectParams* effects, uint8_t flag);

// Nine render states: stencil reference, stencil enable, stencil function,
// stencil pass operation, colour write mask, depth write, alpha test enable,
// alpha test reference, alpha test function. kRenderStateKeep leaves one.
constexpr uint32_t kRenderStateKeep = 0xCAFEBABEu;
struct RenderStateBlock {
    uint32_t values[9];
};
void RenderStateBlock_Apply(const RenderStateBlock& block);
// Clip levels of framed text now open (0 outside a framed draw).
int32_t Text_ClipDepth();
