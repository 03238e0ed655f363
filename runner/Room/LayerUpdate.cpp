// The layers' step: every layer scrolls by its speed, and backgrounds,
// sprite elements and tilemaps advance their animation.
#include <cmath>

#include "runner/Room/Background.h"
#include "runner/Object/Instance.h"
#include "runner/Room/LayerDraw.h"
#include "runner/Room/Layers.h"
#include "runner/Room/Room.h"
#include "runner/Sprite/SpriteFrameSequence.h"
#include "runner/Sprite/Sprite_Class.h"

namespace layer_update_cpp {

// One wrap a step: an index at most one frame count out of range comes back.
float WrapOnce(float index, int32_t frames) {
    const float n = static_cast<float>(frames);
    if (index >= n) return index - n;
    if (index < 0) return index + n;
    return index;
}

void UpdateBackground(LayerBackground* b, float fps) {
    if (b == nullptr) return;
    if (b->speedType == 1) {
        b->imageIndex += b->imageSpeed;
    } else if (fps != 0) {
        b->imageIndex += b->imageSpeed / fps;
    }
    b->imageIndex = WrapOnce(b->imageIndex, Sprite_GetFrameCount(b->spriteIndex));
}

// A sprite made from a sequence: the sequence wraps or bounces the head; the
// frame is the key's. Kept out of the plain sprites' path, which every
// sprite element takes each step.
[[gnu::noinline]] void UpdateSequenceSprite(CLayerSpriteElement* e, const CSequence* frames, float rate) {
    const SpriteFrameTiming timing = SpriteFrames_Timing(frames);
    const float head = e->frameHead + rate * e->frameHeadDir * e->imageSpeed;
    // A bounce turns the head round: in an odd span of the length it runs back.
    if (timing.playbackMode == kSequencePlayPingPong && timing.length > 0 && std::isfinite(head)) {
        const double span = std::floor(double(head) / double(timing.length));
        if (std::fmod(std::fabs(span), 2.0) == 1.0) e->frameHeadDir = -e->frameHeadDir;
    }
    float wrappedHead = head, direction = e->frameHeadDir < 0 ? -1.0f : 1.0f;
    bool finished = false, wrapped = false;
    WrapHeadPosition(timing.length, timing.playbackMode, wrappedHead, direction, finished, wrapped);
    e->frameHead = wrappedHead;
    e->imageIndex = -1;
    if (CSequenceBaseTrack* track = SpriteFrames_Track(frames))
        e->imageIndex = SpriteFrames_FrameAt(track, e->frameHead);
}

void UpdateSprite(CLayerSpriteElement* e, float fps) {
    if (fps == 0 || !Sprite_Exists(e->spriteIndex)) return;
    const CSprite* sprite = Sprite_Data(e->spriteIndex);
    const float d = sprite->playbackSpeedType == 0 ? fps : 1.0f;
    const float rate = sprite->playbackSpeed / d;
    if (const CSequence* frames = SpriteFrames_Sequence(sprite)) {
        UpdateSequenceSprite(e, frames, rate);
        return;
    }
    e->imageIndex = WrapOnce(e->imageIndex + rate * e->imageSpeed, Sprite_GetFrameCount(e->spriteIndex));
}

void UpdateTilemap(CLayerTilemapElement* e, float fps) {
    const CBackground* tileset = Background_Data(e->tilesetIndex);
    if (tileset == nullptr || tileset->frameCount <= 0 || tileset->frameLength <= 0 || !(fps > 0)) return;
    const double step = 1000000.0 / static_cast<double>(tileset->frameLength) / static_cast<double>(fps);
    e->frame = std::fmod(e->frame + static_cast<float>(step), static_cast<float>(tileset->frameCount));
}

void UpdateElements(CLayer* l, float fps) {
    for (CLayerElementBase* e = l->elements.head; e != nullptr; e = e->next) {
        switch (e->type) {
            case eLayerElement_Background:
                UpdateBackground(static_cast<CLayerBackgroundElement*>(e)->background, fps);
                break;
            case eLayerElement_Sprite: UpdateSprite(static_cast<CLayerSpriteElement*>(e), fps); break;
            case eLayerElement_Tilemap: UpdateTilemap(static_cast<CLayerTilemapElement*>(e), fps); break;
            case eLayerElement_Instance: {
                // Deactivated instances stand last on a room layer, and the
                // draw stops at the first of them too.
                const CInstance* i = static_cast<CLayerInstanceElement*>(e)->instance;
                if (l->kind == kLayerKindRoom && i != nullptr && (i->instanceFlags & kInstanceDeactivated) != 0) return;
                break;
            }
            default: break;
        }
    }
}

void UpdateLayers(CRoom* room, float fps) {
    if (room == nullptr) return;
    for (CLayer* l = room->layers.first; l != nullptr; l = l->next) {
        l->xOffset += l->hSpeed;
        l->yOffset += l->vSpeed;
        UpdateElements(l, fps);
    }
}

}  // namespace layer_update_cpp

void Layers_InstallUpdate(RoomServices* services) { services->updateLayers = layer_update_cpp::UpdateLayers; }
