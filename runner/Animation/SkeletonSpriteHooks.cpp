// The skeleton sprites' side of the sprite module's skeleton hooks: records
// read from the game file or from files, their setup pose's size and box,
// their drawing, and the background loads' steps.
#include <cstdint>

#include "platform/spine/AnimationState.h"
#include "runner/Animation/SkeletonInstance.h"
#include "runner/Animation/SkeletonSprite.h"
#include "runner/Sprite/Sprite_Class.h"
#include "runner/Graphics/TextureLoadManager.h"

namespace skeleton_sprite_hooks {

CSkeletonSprite* ReadEmbedded(uint8_t* data, size_t size, uint32_t jsonLength, uint32_t atlasLength, uint32_t pages,
                              uint32_t texture, uint32_t width, uint32_t height, CSprite* sprite) {
    auto* k = new CSkeletonSprite();
    if (pages == 0)
        k->LoadEmbedded(data, size, jsonLength, atlasLength, texture, width, height);
    else
        k->LoadEmbeddedPages(data, size, jsonLength, atlasLength, pages, sprite);
    return k;
}

CSkeletonSprite* LoadFiles(const char* path) {
    auto* k = new CSkeletonSprite();
    if (k->LoadFromPath(path, -1) && k->IsLoaded()) return k;
    delete k;
    return nullptr;
}

void Free(CSkeletonSprite* k) { delete k; }

bool Loaded(const CSkeletonSprite* k) { return k != nullptr && k->IsLoaded(); }

bool SetupSize(CSkeletonSprite* k, int32_t* width, int32_t* height) {
    CSkeletonInstance pose(k);
    return ComputeSkeletonSize(&pose, width, height);
}

// The box of the setup pose (the first skin that shows something), turned
// to room orientation when the skeleton is drawn y-up.
bool SetupBounds(CSkeletonSprite* k, float rect[4]) {
    if (k->skeletonData == nullptr) return false;
    CSkeletonInstance pose(k);
    if (!ComputeSkeletonBounds(&pose, rect)) return false;
    if (!spine::g_yDown) rect[1] = -rect[1], rect[3] = -rect[3];
    return true;
}

void Draw(CSkeletonSprite* k, float frame, float x, float y, float xscale, float yscale, float angle, uint32_t colour,
          float alpha, const CSprite* sprite) {
    k->Draw(frame, x, y, xscale, yscale, angle, colour, alpha, sprite);
}

// The record the background parse built, with its page textures; the sprite
// takes it from the request.
CSkeletonSprite* TakeLoaded(AsyncImageRequest* request) {
    auto* job = static_cast<SkeletonLoadJob*>(request->skeleton);
    CSkeletonSprite* k = job != nullptr ? job->target : nullptr;
    if (k == nullptr || !k->CreateDeferredPageTextures(request) || !k->IsLoaded()) return nullptr;
    job->target = nullptr;
    return k;
}

}  // namespace skeleton_sprite_hooks

const SpriteSkeletonHooks& Skeleton_SpriteHooks() {
    namespace h = skeleton_sprite_hooks;
    static const SpriteSkeletonHooks hooks = {h::ReadEmbedded,          h::LoadFiles,          h::Free,
                                              h::Loaded,                h::SetupSize,          h::SetupBounds,
                                              h::Draw,                  h::TakeLoaded,         SkeletonLoad_Step,
                                              SkeletonLoad_Free,        OnSkeletonPageFileRead, WaitSkeletonPagesTask,
                                              MarkSkeletonPagesLoaded,  OnSkeletonPageDecoded};
    return hooks;
}
