/*
 * Sends a layer element to the draw routine for its kind, and turns clip rectangles in layer units
 * into scissor rectangles. The scissor is worked out from the viewport, active camera and room at
 * the time of the call, so those must be set up beforehand.
 */
#include "runner/RoomDraw/ElementDraw.h"

#include <cmath>

#include "runner/Graphics/DeviceTexture.h"
#include "runner/Graphics/Graphics.h"
#include "runner/Room/LayerBuiltins.h"
#include "runner/Room/LayerDraw.h"
#include "runner/Room/Layers.h"
#include "runner/Room/Room.h"
#include "runner/RoomDraw/RoomDraw.h"
#include "runner/RoomDraw/RoomDrawCameras.h"
#include "runner/RoomDraw/RoomDrawState.h"
#include "runner/RoomDraw/SequenceDraw.h"

namespace {

int32_t TruncToInt(float v) {
    if (!std::isfinite(v)) return 0;
    if (v >= 2147483520.0f) return 2147483520;
    if (v <= -2147483520.0f) return -2147483520;
    return static_cast<int32_t>(v);
}

}  // namespace

bool RoomDraw_DrawElement(const float area[4], CLayer* layer, CLayerElementBase* element) {
    const LayerDrawArea a{area[0], area[1], area[2], area[3]};
    switch (element->Kind()) {
        case eLayerElement_Background:
            Element_DrawBackground(a, layer, static_cast<CLayerBackgroundElement*>(element));
            return true;
        case eLayerElement_Instance:
            // The only kind whose own answer is passed on; the others report true, so the layer's
            // walk continues.
            return Element_DrawInstance(a, layer, static_cast<CLayerInstanceElement*>(element));
        case eLayerElement_TileGroup:
            Element_DrawTileGroup(a, layer, static_cast<CLayerTileGroupElement*>(element));
            return true;
        case eLayerElement_Sprite:
            Element_DrawSprite(a, layer, static_cast<CLayerSpriteElement*>(element));
            return true;
        case eLayerElement_Tilemap:
            Element_DrawTilemap(a, layer, static_cast<CLayerTilemapElement*>(element), 0, 0, 0);
            return true;
        case eLayerElement_Particle:
            Element_DrawParticleSystem(a, layer, static_cast<CLayerParticleElement*>(element));
            return true;
        case eLayerElement_Tile:
            Element_DrawTile(a, layer, static_cast<CLayerTileElement*>(element));
            return true;
        case eLayerElement_Sequence:
            // Takes the raw area array, not the struct copy the other routines get.
            Element_DrawSequence(area, layer, static_cast<CLayerSequenceElement*>(element));
            return true;
        case eLayerElement_Text:
            Element_DrawText(a, layer, static_cast<CLayerTextElement*>(element));
            return true;
        default:
            // An unknown kind is skipped without ending the walk.
            return true;
    }
}

void RoomDraw_ClipScissorRect(const CLayer* layer, const float clip[4], int32_t out[4]) {
    float sx = 1, sy = 1, ox = 0, oy = 0;
    int32_t vx, vy, vw, vh;
    Graphics::GetViewport(&vx, &vy, &vw, &vh);
    float cw = 0, ch = 0;
    // The zero checks protect the divisions below. A viewport 1280 wide over a camera view 640
    // wide gives a scale of 2; without a usable camera size the scale stays 1.
    if (layer->kind == kLayerKindUiView && RoomDraw_ActiveCameraViewSize(&cw, &ch) && cw != 0 && ch != 0) {
        sx = static_cast<float>(vw) / cw;
        sy = static_cast<float>(vh) / ch;
    }
    if (g_RunRoom != nullptr && g_RunRoom->viewsEnabled) {
        ox = static_cast<float>(vx);
        oy = static_cast<float>(vy);
    }
    float x = clip[0] * sx + ox, y = clip[1] * sy + oy;
    // Right and bottom are inclusive, hence the + 1: a clip from 10 to 19 is 10 units wide, or 20
    // pixels at a scale of 2.
    float w = (clip[2] - clip[0] + 1) * sx, h = (clip[3] - clip[1] + 1) * sy;
    // Both corners are converted before x and y are overwritten, and the size is then their
    // difference, so it follows the window's scaling too.
    if (layer->kind == kLayerKindUiGui) {
        const float x1 = Room_ToWindowX(x, y), y1 = Room_ToWindowY(x, y);
        const float x2 = Room_ToWindowX(x + w, y + h), y2 = Room_ToWindowY(x + w, y + h);
        x = x1;
        y = y1;
        w = x2 - x1;
        h = y2 - y1;
    }
    out[0] = TruncToInt(x);
    out[1] = TruncToInt(y);
    out[2] = TruncToInt(w);
    out[3] = TruncToInt(h);
}

void RoomDraw_SetClipScissor(const CLayer* layer, const float clip[4]) {
    int32_t r[4];
    RoomDraw_ClipScissorRect(layer, clip, r);
    Graphics::SetScissor(r[0], r[1], r[2], r[3]);
}

// The depth layer_force_draw_depth set, while it is on.
bool RoomDraw_ForcedDepth(float* depth) {
    // When no depth is forced, *depth is left unwritten, so callers must check the answer before
    // reading it.
    if (g_LayerForceDrawDepth == 0) return false;
    *depth = g_LayerForcedDrawDepth;
    return true;
}
