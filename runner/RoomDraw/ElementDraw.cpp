#include "runner/RoomDraw/ElementDraw.h"

#include <algorithm>
#include <cmath>

#include "runner/Graphics/DeviceTexture.h"
#include "runner/Graphics/Graphics.h"
#include "runner/Object/Instance.h"
#include "runner/Object/Object.h"
#include "runner/Room/Layers.h"
#include "runner/Room/Room.h"
#include "runner/RoomDraw/RoomDraw.h"
#include "runner/RoomDraw/RoomDrawCameras.h"
#include "runner/RoomDraw/SequenceDraw.h"
#include "runner/Run/Events.h"
#include "runner/Run/InstanceQueues.h"
#include "runner/Sprite/Sprite_Class.h"
#include "runner/Win32/OS_Services.h"

namespace {

constexpr uint32_t kElementDrawableMask = 0x100013u;
constexpr uint32_t kSequenceDrawnPair = 0x800000u | 0x1000000u;

int32_t TruncToInt(float v) {
    if (!std::isfinite(v)) return 0;
    if (v >= 2147483520.0f) return 2147483520;
    if (v <= -2147483520.0f) return -2147483520;
    return static_cast<int32_t>(v);
}

void DrawInstanceElement(CInstance* i) {
    if ((i->instanceFlags & kElementDrawableMask) != kInstanceVisible) return;
    if ((i->instanceFlags & kSequenceDrawnPair) == kSequenceDrawnPair || i->object == nullptr) return;
    if (i->object->HasEvent(kEventDraw, 0)) {
        Instance_PerformEvent(i, i, kEventDraw, 0);
        return;
    }
    if (!Sprite_Exists(i->spriteIndex)) return;
    const CSprite* sprite = Sprite_Data(i->spriteIndex);
    if ((i->instanceFlags & kInstanceUntransformed) != 0)
        sprite->DrawInstanceSimple(i);
    else
        sprite->DrawInstance(i);
}

// A tile-group entry or a single tile: drawn when its box, moved by the
// layer's offset, meets the view area.
void DrawTilePart(const float area[4], const CLayer* layer, int32_t spriteIndex, float x, float y, int32_t left,
                  int32_t top, int32_t width, int32_t height, float xs, float ys, uint32_t blend, float alpha) {
    if (!Sprite_Exists(spriteIndex)) return;
    const float x1 = x + layer->xOffset, y1 = y + layer->yOffset;
    const float x2 = x1 + static_cast<float>(width) * xs, y2 = y1 + static_cast<float>(height) * ys;
    if (std::min(x1, x2) > area[2] || std::min(y1, y2) > area[3] || std::max(x1, x2) < area[0] ||
        std::max(y1, y2) < area[1])
        return;
    Sprite_Data(spriteIndex)
        ->DrawPart(0, static_cast<float>(left), static_cast<float>(top), static_cast<float>(width),
                   static_cast<float>(height), x1, y1, xs, ys, blend, alpha);
}

}  // namespace

bool RoomDraw_DrawElement(const float area[4], CLayer* layer, CLayerElementBase* element) {
    switch (element->Kind()) {
        case eLayerElement_Instance: {
            CInstance* i = static_cast<CLayerInstanceElement*>(element)->instance;
            if (i == nullptr) return true;
            if ((i->instanceFlags & kInstanceDeactivated) != 0) return layer->kind != kLayerKindRoom;
            DrawInstanceElement(i);
            return true;
        }
        case eLayerElement_TileGroup: {
            auto* group = static_cast<CLayerTileGroupElement*>(element);
            for (TileBlock* b = group->blocks.head; b != nullptr; b = b->next)
                for (int32_t k = 0; k < b->used && k < TileBlock::kEntries; ++k) {
                    const TileEntry& t = b->entries[k];
                    if (t.visible)
                        DrawTilePart(area, layer, t.spriteIndex, t.x, t.y, t.left, t.top, t.width, t.height, t.xScale,
                                     t.yScale, t.blend, t.alpha);
                }
            return true;
        }
        case eLayerElement_Sprite: {
            auto* s = static_cast<CLayerSpriteElement*>(element);
            if (!Sprite_Exists(s->spriteIndex)) return true;
            const CSprite* sprite = Sprite_Data(s->spriteIndex);
            if (!s->tileHorizontal && !s->tileVertical)
                sprite->Draw(s->imageIndex, s->x + layer->xOffset, s->y + layer->yOffset, s->xScale, s->yScale,
                             s->angle, s->blend, s->alpha);
            else
                sprite->DrawTiled(s->imageIndex, s->x + layer->xOffset, s->y + layer->yOffset, s->xScale, s->yScale,
                                  s->tileHorizontal != 0, s->tileVertical != 0, s->tileArea[0], s->tileArea[1],
                                  s->tileArea[2], s->tileArea[3], s->blend, s->alpha);
            return true;
        }
        case eLayerElement_Tile: {
            auto* t = static_cast<CLayerTileElement*>(element);
            if (t->visible)
                DrawTilePart(area, layer, t->spriteIndex, t->x, t->y, t->left, t->top, t->width, t->height, t->xScale,
                             t->yScale, t->blend, t->alpha);
            return true;
        }
        case eLayerElement_Sequence:
            Element_DrawSequence(area, layer, static_cast<CLayerSequenceElement*>(element));
            return true;
        case eLayerElement_Background:
        case eLayerElement_Tilemap:
        case eLayerElement_Text:
        case eLayerElement_Particle:
        default:
            // Backgrounds, tilemaps and text elements have no drawers yet;
            // particle systems do not exist yet.
            return true;
    }
}

void RoomDraw_ClipScissorRect(const CLayer* layer, const float clip[4], int32_t out[4]) {
    float sx = 1, sy = 1, ox = 0, oy = 0;
    int32_t vx, vy, vw, vh;
    Graphics::GetViewport(&vx, &vy, &vw, &vh);
    float cw = 0, ch = 0;
    if (layer->kind == kLayerKindUiView && RoomDraw_ActiveCameraViewSize(&cw, &ch) && cw != 0 && ch != 0) {
        sx = static_cast<float>(vw) / cw;
        sy = static_cast<float>(vh) / ch;
    }
    if (g_RunRoom != nullptr && g_RunRoom->viewsEnabled) {
        ox = static_cast<float>(vx);
        oy = static_cast<float>(vy);
    }
    float x = clip[0] * sx + ox, y = clip[1] * sy + oy;
    float w = (clip[2] - clip[0] + 1) * sx, h = (clip[3] - clip[1] + 1) * sy;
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

// The forced draw depth of the layer builtins does not exist yet.
bool RoomDraw_ForcedDepth(float*) { return false; }
