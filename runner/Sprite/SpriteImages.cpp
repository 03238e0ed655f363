// The sprite layer's share of the texture load manager's image requests:
// whether the requesting sprite still exists, and building its frames from
// the decoded images once every file of the request is in.
#include "runner/Graphics/Image.h"
#include "runner/Graphics/TextureLoadManager.h"
#include "runner/Graphics/TextureTable.h"
#include "runner/Sprite/Sprite_Class.h"

bool Sprite_BuildFramesFromRequest(AsyncImageRequest* request) {
    CSprite* s = request != nullptr ? Sprite_Data(request->sprite) : nullptr;
    if (s == nullptr || request->fileCount <= 0 || request->pixels == nullptr) return false;
    // Every decoded image is one frame; all frames have the first one's size.
    const int32_t n = request->fileCount;
    const int32_t w = request->widths[0].load(), h = request->heights[0].load();
    if (w <= 0 || h <= 0) return false;
    for (int32_t i = 0; i < n; ++i) {
        if (request->pixels[i].load() == nullptr || request->widths[i].load() != w ||
            request->heights[i].load() != h)
            return false;
    }
    const int32_t xOrigin = s->xOrigin, yOrigin = s->yOrigin;
    const int32_t index = s->index;
    const char* name = s->name;
    s->Clear();
    s->index = index;
    s->name = name;
    s->textures = new int32_t[size_t(n)];
    for (int32_t i = 0; i < n; ++i) {
        uint8_t* pixels = request->pixels[i].exchange(nullptr);
        s->textures[i] = GR_Texture_Create(w, h, pixels, size_t(w) * size_t(h) * 4, 6, 0);
        Image_Free(pixels);
    }
    s->textureCount = n;
    s->frameCount = n;
    s->width = w;
    s->height = h;
    s->xOrigin = xOrigin;
    s->yOrigin = yOrigin;
    s->bboxMode = 1;
    s->bboxLeft = s->bboxTop = 0;
    s->bboxRight = float(w - 1);
    s->bboxBottom = float(h - 1);
    s->collisionKind = kSpriteCollisionBox;
    s->boundingRadius = Sprite_BoundingRadius(w, h, xOrigin, yOrigin);
    return true;
}

void Sprite_InstallImageRequestHooks() {
    g_ImageRequestSpriteExists = Sprite_Exists;
    g_ImageRequestBuildFrames = Sprite_BuildFramesFromRequest;
}
