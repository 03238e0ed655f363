// Background sprite loads (sprite_add_ext): starting them, the bytes of a
// URL fetch, the trimming of each decoded frame, and filling the sprite on
// the main thread when the texture load manager's request completes.
#include <algorithm>
#include <cstring>
#include <strings.h>

#include "runner/Code/Console.h"
#include "runner/Graphics/Image.h"
#include "runner/Graphics/TextureLoadManager.h"
#include "runner/Graphics/TextureTable.h"
#include "runner/IO/Http.h"
#include "runner/IO/LoadSave.h"
#include "runner/Platform/MemoryManager.h"
#include "runner/Sprite/SpriteAsync.h"
#include "runner/Sprite/Sprite_Class.h"
#include "runner/Support/AsyncRequests.h"
#include "runner/Support/DsContainers.h"

namespace sprite_async {

bool IsUrlName(const char* name) { return std::strncmp(name, "http://", 7) == 0 || std::strncmp(name, "https://", 8) == 0; }
bool EndsWithNoCaseName(const char* name, const char* ext) {
    const size_t n = std::strlen(name), e = std::strlen(ext);
    // The length test comes first so that name + n - e cannot point before the start of a name
    // shorter than the extension.
    return n >= e && strcasecmp(name + n - e, ext) == 0;
}

// Reports a load that failed before any request was started, hence id -1 and http_status 0.
// Sprite_AddAsync passes -3 for a file that is not found and -4 for one that does not load.
void QueueFailure(const char* name, int32_t status) {
    const int32_t map = CreateDsMap(0);
    DsMap_AddString(map, "filename", name);
    DsMap_AddReal(map, "id", -1);
    DsMap_AddReal(map, "http_status", 0);
    DsMap_AddReal(map, "status", status);
    Async_QueueEvent(map, 60);
}

// Holds the request's number rather than a pointer, because the request may be gone by the time
// the fetch ends; OnHttpAsyncData looks it up again.
struct FetchRecord {
    int32_t request;
};

void FreeFetchRecord(HTTP_REQ_CONTEXT* request) {
    delete static_cast<FetchRecord*>(request->userData);
    // Cleared so that a second call would delete null, which does nothing.
    request->userData = nullptr;
}

// The fetch's body becomes the request's bytes when it is a 200 with at
// least one byte and the sprite still exists; otherwise the request fails
// as a failed read. The manager reports, so no event kind is returned.
int32_t OnHttpAsyncData(HTTP_REQ_CONTEXT* request, void* user, int32_t*) {
    auto* c = static_cast<HTTP_REQ_CONTEXT_FULL*>(request);
    const auto* record = static_cast<const FetchRecord*>(user);
    if (record == nullptr) return 0;
    int32_t sprite = -1;
    {
        AsyncImageRequest* r = g_TextureLoadManager.FindAsyncRequest(record->request);
        if (r != nullptr) sprite = r->sprite;
    }
    uint8_t* copy = nullptr;
    int32_t size = 0;
    // The upper limit is there because the size is passed on as an int32_t.
    if (c->httpStatus == 200 && !c->buffer.empty() && c->buffer.size() <= 0x7FFFFFFF && Sprite_Exists(sprite)) {
        size = int32_t(c->buffer.size());
        // The body belongs to the HTTP request, so the manager is given its own copy, which is not
        // freed here.
        copy = static_cast<uint8_t*>(VN_ALLOC(size_t(size), false));
        std::memcpy(copy, c->buffer.data(), size_t(size));
    }
    // Also called on failure, with null and size 0, so that the waiting request learns of it.
    TextureLoadManager_SupplyImageBytes(record->request, copy, size, c->httpStatus);
    return 0;
}

}  // namespace sprite_async

using namespace sprite_async;

// Returns true as soon as the request is queued; later read or decode failures do not show in the
// result. In Sprite_AddAsync a false result can therefore come only from a vector file.
bool CSprite::LoadFromFileAsync(const char* name, int32_t frames, int32_t xo, int32_t yo, bool prefetch) {
    // The manager's read finds the file in the save area (read at once) or
    // the bundle (read on a worker).
    const bool skeletonFile = std::strlen(name) >= 5 && EndsWithNoCaseName(name, ".json");
    TextureLoadManager_AddStripRequest(index, name, name, frames, xo, yo, prefetch, false, skeletonFile);
    return true;
}

// The slot is taken first but its name is published only once the load has started, so both
// failure paths can drop it and return -1. For a URL the index is returned at once and the frames
// follow later.
int32_t Sprite_AddAsync(const char* name, int32_t frames, int32_t xo, int32_t yo, bool prefetch) {
    if (name == nullptr) return -1;
    if (frames < 1) frames = 1;
    const int32_t index = Sprite_AddUnpublished();
    CSprite* s = Sprite_Data(index);
    if (IsUrlName(name)) {
        // The request must exist before the fetch starts, since the fetch record carries its
        // number to OnHttpAsyncData.
        const int32_t request = TextureLoadManager_AddStripRequest(index, name, nullptr, frames, xo, yo, prefetch, true,
                                                                   false);
        g_HttpUsed = true;
        HTTP_Get(name, OnHttpAsyncData, FreeFetchRecord, new FetchRecord{request}, g_HttpConnectTimeout);
        Sprite_PublishName(index);
        return index;
    }
    if (!LoadSave_SaveFileExists(name) && !LoadSave_BundleFileExists(name)) {
        QueueFailure(name, -3);
        Sprite_DropLast(index);
        return -1;
    }
    const bool ok = EndsWithNoCaseName(name, ".qxs") ? s->LoadVectorFile(name, xo, yo)
                                                 : s->LoadFromFileAsync(name, frames, xo, yo, prefetch);
    if (!ok) {
        QueueFailure(name, -4);
        Sprite_DropLast(index);
        return -1;
    }
    Sprite_PublishName(index);
    return index;
}

// Under the manager's lock (the request is the one looked up for the call).
void Sprite_OnImageDecoded(AsyncImageRequest* r, int32_t file, uint8_t* pixels, int32_t width, int32_t height) {
    // Skeleton pages go whole to the skeleton hook, which takes over the pixels; with no hook they
    // are freed here.
    if (r->skeletonLoad != 0) {
        if (Sprite_SkeletonHooks().pageDecoded != nullptr)
            return Sprite_SkeletonHooks().pageDecoded(r, file, pixels, width, height);
        if (pixels != nullptr) Image_Free(pixels);
        return;
    }
    // A strip is a single image, so only file 0 counts. This function owns the pixels, so each
    // early exit frees them, and decoded is left unset.
    if (file != 0 || pixels == nullptr || width <= 0 || height <= 0) {
        if (pixels != nullptr) Image_Free(pixels);
        return;
    }
    const int32_t n = r->frames < 1 ? 1 : r->frames;
    // The division drops a remainder: a strip 100 wide with 3 frames gives frames 33 wide, and the
    // last column is not used.
    const int32_t fw = width / n;
    // Frames narrower than a pixel: the image does not make the strip.
    if (fw < 1 || n > 0x7FFF || fw > 0x7FFF || height > 0x7FFF) {
        Image_Free(pixels);
        return;
    }
    const auto* px = reinterpret_cast<const uint32_t*>(pixels);
    auto* entries = new TPageEntry[size_t(n)];
    float left = 0, right = 0, top = 0, bottom = 0;
    bool any = false;
    for (int32_t f = 0; f < n; ++f) {
        // The bounds start inside out, so the first visible pixel sets all four, and rr still at
        // -1 afterwards means the frame has none. Visible means a non-zero top byte, the pixel's
        // alpha.
        int32_t l = fw, rr = -1, t = height, b = -1;
        for (int32_t y = 0; y < height; ++y)
            for (int32_t x = 0; x < fw; ++x)
                if ((px[size_t(y) * size_t(width) + size_t(f * fw + x)] >> 24) != 0) {
                    l = std::min(l, x), rr = std::max(rr, x), t = std::min(t, y), b = std::max(b, y);
                }
        TPageEntry& e = entries[f];
        if (rr < 0) {
            // Nothing visible: a one-pixel entry at the frame's corner.
            e = TPageEntry{int16_t(f * fw), 0, 1, 1, 0, 0, 1, 1, int16_t(fw), int16_t(height), int16_t(-1)};
            continue;
        }
        // The bounds are inclusive, hence the + 1. With frames 64 wide, frame 2 visible in columns
        // 10 to 19 and rows 5 to 24 gives a 10 x 20 area at (138, 5) on the strip, drawn at offset
        // (10, 5) within the full frame. The page stays -1 until CompleteAsyncLoad has a texture.
        e = TPageEntry{int16_t(f * fw + l), int16_t(t), int16_t(rr - l + 1), int16_t(b - t + 1), int16_t(l),
                       int16_t(t),           int16_t(rr - l + 1), int16_t(b - t + 1), int16_t(fw), int16_t(height),
                       int16_t(-1)};
        // The first visible frame seeds the box; starting from the zeros would pin left and top to
        // 0. Empty frames do not widen it, and a strip with nothing visible keeps a box of zeros.
        if (!any) left = float(l), right = float(rr), top = float(t), bottom = float(b);
        left = std::min(left, float(l)), right = std::max(right, float(rr));
        top = std::min(top, float(t)), bottom = std::max(bottom, float(b));
        any = true;
    }
    delete[] r->entries;
    r->entries = entries;
    r->box[0] = left, r->box[1] = right, r->box[2] = top, r->box[3] = bottom;
    // These are the size of the whole strip; CompleteAsyncLoad divides by the frame count itself.
    r->widths[0].store(width);
    r->heights[0].store(height);
    // Prefetch keeps the decoded pixels for CompleteAsyncLoad, which costs memory but saves a
    // second decode. Otherwise only the entries and the box are kept and the image is decoded
    // again from its bytes.
    if (r->prefetch != 0) {
        if (uint8_t* old = r->pixels[0].exchange(pixels)) Image_Free(old);
    } else {
        Image_Free(pixels);
    }
    r->decoded = 1;
}

bool CSprite::CompleteAsyncLoad(AsyncImageRequest* r) {
    // Clear resets the name and index too, so they are carried over it. It runs before the request
    // is checked, so a false result leaves the sprite with its old frames gone.
    const char* keptName = name;
    const int32_t keptIndex = index;
    Clear();
    name = keptName;
    index = keptIndex;
    if (r->skeletonLoad != 0) {
        // The record the background parse built, with its page textures.
        const SpriteSkeletonHooks& hooks = Sprite_SkeletonHooks();
        CSkeletonSprite* k = hooks.takeLoaded != nullptr ? hooks.takeLoaded(r) : nullptr;
        if (k == nullptr) return false;
        // The sprite owns the record from here on, and Clear frees it through the skeleton hooks.
        skeleton = k;
        kind = kSpriteKindSkeleton;
        frameCount = 0x7FFFFFFF;
        int32_t w = 0, h = 0;
        // Without a size from the hook the sprite keeps the 1 x 1 that Clear set.
        if (hooks.setupSize != nullptr && hooks.setupSize(k, &w, &h)) {
            width = w;
            height = h;
        }
        bboxMode = 1;
        collisionKind = 0;
        ComputeBoundingBox();
        Sprite_InvalidateInstanceBounds(index);
        return true;
    }
    const int32_t w = r->widths[0].load(), h = r->heights[0].load();
    const int32_t n = r->frames < 1 ? 1 : r->frames;
    // Entries are null when no decode of the strip succeeded.
    if (r->entries == nullptr || w <= 0 || h <= 0 || w / n < 1) return false;
    // The texture takes the kept pixels (prefetch) or the image decoded
    // again from the bytes: a texture may not borrow the request's bytes,
    // which go with the request.
    uint8_t* pixels = r->pixels[0].exchange(nullptr);
    if (pixels == nullptr && r->data != nullptr && r->data[0].load() != nullptr) {
        int dw = 0, dh = 0;
        const uint8_t* d = r->data[0].load();
        const size_t size = size_t(r->sizes[0].load());
        // The format is read from the bytes, not from the file name. An unknown form leaves pixels
        // null and the load fails.
        switch (Image_GetForm(d, size)) {
            case IMAGE_FORM_PNG: {
                PNGDecodeContext c;
                c.bytes = d;
                c.size = size;
                if (ReadPNG(&c)) pixels = c.pixels, dw = c.width, dh = c.height;
                break;
            }
            case IMAGE_FORM_DELTA:
            case IMAGE_FORM_DELTA_COMPRESSED: pixels = DeltaImage_Decode(d, size, &dw, &dh); break;
            case IMAGE_FORM_GIF: pixels = ReadGIF(d, size, &dw, &dh, true); break;
            case IMAGE_FORM_JPEG: pixels = ReadJPEG(d, size, &dw, &dh); break;
            default: break;
        }
        // The entries were measured on the first decode, so an image of another size would not fit
        // them.
        if (pixels != nullptr && (dw != w || dh != h)) {
            Image_Free(pixels);
            pixels = nullptr;
        }
    }
    if (pixels == nullptr) return false;
    const int32_t texture = GR_Texture_Create(w, h, pixels, size_t(w) * size_t(h) * 4, 6, 0);
    Image_Free(pixels);
    transparent = 0;
    smooth = 0;
    frameCount = n;
    width = w / n;
    height = h;
    bboxMode = 0;
    preload = 1;
    collisionKind = kSpriteCollisionBox;
    xOrigin = r->xOrigin, yOrigin = r->yOrigin;
    // All frames share this one texture, and each page entry picks its own part of it.
    textures = new int32_t[1]{texture};
    textureCount = 1;
    auto** entries = new const TPageEntry*[size_t(n)];
    for (int32_t f = 0; f < n; ++f) {
        // Each entry becomes its own allocation because Clear deletes them one by one. It also
        // makes the texture table forget each one first, which pairs with the registration here.
        auto* e = new TPageEntry(r->entries[f]);
        e->page = int16_t(texture);
        GR_Texture_RegisterEntry(e);
        entries[f] = e;
    }
    delete[] r->entries;
    r->entries = nullptr;
    pageEntries = entries;
    // The flag and the count tell Clear to free these entries; the count must match the array's
    // length.
    ownsPageEntries = 1;
    ownedEntryCount = n;
    ComputeBoundingRadius();
    // The box is stored as left, right, top, bottom, in pixels of a single frame.
    bboxLeft = r->box[0], bboxRight = r->box[1], bboxTop = r->box[2], bboxBottom = r->box[3];
    Sprite_InvalidateInstanceBounds(index);
    return true;
}

namespace sprite_async {

// The sprite may have been deleted while its image was loading, in which case there is nothing to
// fill and the result is false.
bool BuildFrames(AsyncImageRequest* r) {
    CSprite* s = r != nullptr ? Sprite_Data(r->sprite) : nullptr;
    return s != nullptr && s->CompleteAsyncLoad(r);
}

// The fallback sprite's first frame: the page of its first page entry, else
// its first run-time texture.
int32_t FallbackSpriteTexture() {
    const int32_t s = g_TextureLoadManager.m_fallbackSprite;
    if (s < 0) return -1;
    CSprite* sprite = Sprite_Data(s);
    if (sprite == nullptr) return -1;
    if (sprite->pageEntries != nullptr && sprite->frameCount > 0 && sprite->pageEntries[0] != nullptr)
        return sprite->pageEntries[0]->page;
    if (sprite->textures != nullptr && sprite->textureCount > 0) return sprite->textures[0];
    return -1;
}

}  // namespace sprite_async

void Sprite_InstallTextureGroupHooks() {
    g_FallbackSpriteTextureHook = sprite_async::FallbackSpriteTexture;
    Sprite_InstallImageRequestHooks();
}

void Sprite_InstallImageRequestHooks() {
    g_ImageRequestSpriteExists = Sprite_Exists;
    g_ImageRequestBuildFrames = sprite_async::BuildFrames;
    g_ImageRequestDecoded = Sprite_OnImageDecoded;
    // The skeleton steps are skeletal animation's.
    const SpriteSkeletonHooks& skeleton = Sprite_SkeletonHooks();
    // These pointers are copied once, so the skeleton hooks must be filled before this runs; ones
    // set later are not picked up here. Sprite_OnImageDecoded and CompleteAsyncLoad instead look
    // the table up on each call.
    g_ImageRequestSkeletonStep = skeleton.requestStep;
    g_ImageRequestFreeSkeleton = skeleton.requestFree;
    g_ImageRequestSkeletonPageRead = skeleton.pageRead;
    g_ImageRequestSkeletonPagesRead = skeleton.pagesRead;
    g_ImageRequestSkeletonPagesDecoded = skeleton.pagesDecoded;
}
