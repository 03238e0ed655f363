/*
 * Texture pages, texture groups and sprite images are loaded here through requests, small state
 * machines that Update moves on one step at a time. A step may hand a read or decode to a worker;
 * its completion finds the request again by id under the manager's lock and sets the state from
 * which the next step continues. When the manager cannot run asynchronously, the same steps are
 * looped to the end inside the call that made the request. Listed requests belong to the manager,
 * while a caller deletes those it ran synchronously. m_jobsInFlight counts jobs whose completion
 * has not ended, so that FreeAll can wait before it frees the bytes they use.
 */
#include "runner/Graphics/TextureLoadManager.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include "runner/Buffer/Buffer.h"
#include "runner/Code/Console.h"
#include "runner/Graphics/DeviceTexture.h"
#include "runner/Graphics/Graphics.h"
#include "runner/Graphics/Image.h"
#include "runner/Graphics/TextureGroup.h"
#include "runner/Graphics/TextureTable.h"
#include "runner/IO/LoadSave.h"
#include "runner/Platform/JobManager.h"
#include "runner/Platform/MemoryManager.h"
#include "runner/Platform/Mutex.h"
#include "runner/Support/AsyncRequests.h"
#include "runner/Support/DsContainers.h"

TextureLoadManager g_TextureLoadManager;
// A null hook counts as "no such sprite", so the build step then ends in AIR_NO_FILES.
bool (*g_ImageRequestSpriteExists)(int32_t sprite) = nullptr;
bool (*g_ImageRequestBuildFrames)(AsyncImageRequest* request) = nullptr;
// When set, this hook receives the outcome of a decode, null pixels included, in place of the
// request's own pixels, widths and heights arrays. The build step then also refuses a request
// whose decoded is still 0.
void (*g_ImageRequestDecoded)(AsyncImageRequest* request, int32_t file, uint8_t* pixels, int32_t width,
                              int32_t height) = nullptr;
// Called on every step while skeletonLoad is 1 and the request is in AIR_WAIT_START or AIR_READ.
// It has to change one of the two, or the request stays where it is.
void (*g_ImageRequestSkeletonStep)(AsyncImageRequest* request, bool asynchronous) = nullptr;
void (*g_ImageRequestFreeSkeleton)(void* load) = nullptr;
// StoreRead returns straight after this hook, so the bytes and the outstanding count are both left
// to it.
void (*g_ImageRequestSkeletonPageRead)(AsyncImageRequest* request, int32_t page, uint8_t* bytes,
                                       int32_t size) = nullptr;
// Replaces the state change at the end of the reads; the hook runs under the manager's lock and
// must set the next state itself. The decode hook below works the same way.
void (*g_ImageRequestSkeletonPagesRead)(AsyncImageRequest* request) = nullptr;
void (*g_ImageRequestSkeletonPagesDecoded)(AsyncImageRequest* request) = nullptr;

namespace texture_load {

// Holds the manager's lock when it exists (before Init everything runs on
// the main thread alone).
class Hold {
public:
    explicit Hold(Mutex* m) : m_(m) {
        if (m_ != nullptr) m_->Lock();
    }
    ~Hold() {
        if (m_ != nullptr) m_->Unlock();
    }
    // A copy would unlock the same mutex a second time.
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;

private:
    Mutex* m_;
};

// Hands out the counter's value and steps it, going from INT32_MAX to 0 instead of overflowing. A
// counter that starts at 0 or above therefore gives no negative id, which leaves -1 free to mean
// "none" in FindGroupRequest. It takes no lock.
int32_t Next(int32_t* counter) {
    const int32_t id = *counter;
    *counter = id == INT32_MAX ? 0 : id + 1;
    return id;
}

// A borrowed device texture does not count: a record that has just that still needs its own page
// loaded.
bool Resident(const CTexture* t) { return t != nullptr && t->texture != nullptr && t->borrowed == 0; }

// The exchange takes the pointer out of the request, so a second call finds null and does nothing.
// Bytes that lie in the game file (ownsData false) are dropped without being freed.
void FreeBytes(TextureLoadRequest* r) {
    uint8_t* d = r->data.exchange(nullptr);
    if (d != nullptr && r->ownsData) VN_FREE(d);
    r->size.store(0);
}

// Decoded pixels come from the image code and go back through Image_Free, unlike the file bytes,
// which go through VN_FREE.
void FreePixels(TextureLoadRequest* r) {
    if (uint8_t* p = r->pixels.exchange(nullptr)) Image_Free(p);
}

// The request must already be off the manager's list, and no decode may still be reading its
// bytes.
void DeleteTextureRequest(TextureLoadRequest* r) {
    FreeBytes(r);
    FreePixels(r);
    VN_FREE(r->fileName);
    delete r;
}

// Looks the texture up by id again instead of using r->texture, which may be out of date; a
// texture that has gone has no group to update.
void UpdateStatusOf(TextureLoadRequest* r) {
    if (CTexture* t = GR_Texture_Exists(r->textureId)) TextureGroup_UpdateStatus(t->group);
}

// The decode job for the first bytes: its kind (0: none) and whether it was
// queued.
int32_t DecodeKind(const uint8_t* bytes, size_t size) {
    // QueueDecode, the synchronous decode in StepImage and its table of format names all use these
    // numbers, so a new kind has to be added to all of them. Both delta forms share kind 2.
    switch (Image_GetForm(bytes, size)) {
        case IMAGE_FORM_PNG: return 1;
        case IMAGE_FORM_DELTA:
        case IMAGE_FORM_DELTA_COMPRESSED: return 2;
        case IMAGE_FORM_GIF: return 3;
        case IMAGE_FORM_JPEG: return 4;
        default: return 0;
    }
}

// Callers read false as "the callback will not run": they take back their in-flight count and, for
// images, delete the job. On true the bytes must stay in place until the callback has come.
bool QueueDecode(int32_t kind, const uint8_t* bytes, size_t size, ImageDecodeCallback cb, void* user, int32_t token) {
    switch (kind) {
        case 1: return PNG_DecodeAsync(bytes, size, cb, user, token, true);
        case 2: return DeltaImage_DecodeAsync(bytes, size, cb, user, token, true);
        case 3: return GIF_DecodeAsync(bytes, size, cb, user, token, true);
        case 4: return JPEG_DecodeAsync(bytes, size, cb, user, token, true);
        default: return false;
    }
}

// Page jobs carry the request's id in the pointer argument, not its address. The request may be
// deleted before the job ends, and an id that is no longer found does no harm.
void* IdArg(int32_t id) { return reinterpret_cast<void*>(intptr_t(id)); }
int32_t ArgId(void* p) { return int32_t(reinterpret_cast<intptr_t>(p)); }

void TextureReadDone(uint8_t* data, int32_t size, void* user) {
    g_TextureLoadManager.OnTextureFileRead(data, size, ArgId(user));
    // Lowered after the handler has returned, so a count of zero means that no completion is still
    // working on the lists.
    g_TextureLoadManager.m_jobsInFlight.fetch_sub(1);
}

void TextureDecodeDone(uint8_t* pixels, int width, int height, void* user) {
    g_TextureLoadManager.OnTextureDecoded(pixels, width, height, ArgId(user));
    g_TextureLoadManager.m_jobsInFlight.fetch_sub(1);
}

// Builds the record's device texture from the bytes the request holds (the
// device texture keeps them).
void BuildFromBytes(TextureLoadRequest* r) {
    // StepTexture has set r->texture in this same step and checked that it is not null. Failure is
    // shown by leaving the record without a device texture of its own, which the caller tests with
    // Resident.
    CTexture* t = r->texture;
    uint8_t* bytes = r->data.load();
    const int32_t size = r->size.load();
    if (TextureDebug_Messages())
        g_DebugConsole->Output("Loaded texture - %s - %d(%08x)\n", r->fileName != nullptr ? r->fileName : "", size,
                               uint32_t(size));
    TextureInfo info{};
    // Game-file pages keep their scale flag; page files are made without it.
    DeviceTexture* d = Graphics::CreateTextureFromImage(bytes, size_t(size), &info, !r->ownsData && t->pageScale);
    if (d == nullptr) {
        // Bytes that are no image: the page cannot load.
        FreeBytes(r);
        t->loadError = -1;
        return;
    }
    // The device texture owns what it was made from now.
    r->data.store(nullptr);
    // With pointer and size cleared, DeleteTextureRequest cannot free bytes that the device
    // texture still uses.
    r->size.store(0);
    // A borrowed texture is replaced without being freed, because this record does not own it.
    if (t->texture != nullptr && t->borrowed == 0) Graphics::FreeTexture(t->texture);
    t->width = t->storedWidth = uint16_t(info.width);
    t->height = t->storedHeight = uint16_t(info.height);
    // The size of one texel in texture coordinates: a page 1024 wide gives 1/1024, about 0.00098.
    // A width or height of 0 gives 1.0 instead of a division by zero.
    t->texelWidth = info.width > 0 ? 1.0f / float(info.width) : 1.0f;
    t->texelHeight = info.height > 0 ? 1.0f / float(info.height) : 1.0f;
    t->texture = d;
    t->borrowed = 0;
    t->loadError = 0;
    d->textureId = r->textureId;
    // A record with a mip count of its own passes it on to the new device texture; with 0 the
    // device texture keeps what it was created with.
    if (t->mipLevels != 0) {
        d->flags |= kTexFileMips;
        d->mipLevels = t->mipLevels;
    }
}

void ImageReadDone(uint8_t* data, int32_t size, void* user);
void ImageDecodeDone(uint8_t* pixels, int width, int height, void* user);
void ImageDecodesDone(void* user);

// Image jobs carry the request id and the file index.
struct ImageJob {
    int32_t request;
    int32_t file;
};

// The status is 0 for success, -2 for a request marked failed, and -3 or lower for the error
// states. httpStatus holds what TextureLoadManager_SupplyImageBytes was given.
void QueueImageEvent(AsyncImageRequest* r, int32_t status) {
    const int32_t map = CreateDsMap(0);
    DsMap_AddString(map, "filename", r->name != nullptr ? r->name : "");
    DsMap_AddReal(map, "id", double(r->sprite));
    DsMap_AddReal(map, "http_status", double(r->httpStatus));
    DsMap_AddReal(map, "status", double(status));
    Async_QueueEvent(map, 60);
}

}  // namespace texture_load

using namespace texture_load;

// The arrays are tested one by one because a request can end before the read step has made them,
// and an external request has a fileCount of 1 but no files. No job may still be reading the data
// when this runs.
AsyncImageRequest::~AsyncImageRequest() {
    VN_FREE(name);
    if (skeleton != nullptr && g_ImageRequestFreeSkeleton != nullptr) g_ImageRequestFreeSkeleton(skeleton);
    // The frame builder takes the pixels it uses; whatever is left is freed.
    for (int32_t i = 0; i < fileCount; ++i) {
        if (files != nullptr) VN_FREE(files[i]);
        if (data != nullptr) {
            if (uint8_t* d = data[i].exchange(nullptr)) VN_FREE(d);
        }
        if (pixels != nullptr) {
            if (uint8_t* p = pixels[i].exchange(nullptr)) Image_Free(p);
        }
    }
    delete[] files;
    delete[] data;
    delete[] sizes;
    delete[] pixels;
    delete[] widths;
    delete[] heights;
    delete[] entries;
}

TextureLoadManager::TextureLoadManager() = default;

void TextureLoadManager::Init() {
    // A second call keeps the existing mutex, which other code may be holding.
    if (m_pLock == nullptr) m_pLock = new Mutex("TextureLoadMutex");
}

// False until Init has made the lock, and whenever there is no job manager. Callers then run their
// request to its end at once and delete it.
bool TextureLoadManager::RunsAsynchronously() const {
    return m_asynchronous != 0 && m_pLock != nullptr && g_pJobManager != nullptr;
}

// The three kinds count separately, so a texture request and an image request may have the same
// id. An id has meaning just within its own list.
int32_t TextureLoadManager::NextTextureRequestId() { return Next(&m_textureIds); }
int32_t TextureLoadManager::NextGroupRequestId() { return Next(&m_groupIds); }
int32_t TextureLoadManager::NextImageRequestId() { return Next(&m_imageIds); }

// --- lookups and cancelling ----------------------------------------------------------

TextureLoadRequest* TextureLoadManager::FindTextureRequest(int32_t id) {
    // The lock is released on return, so the pointer holds good until Update or FreeAll deletes
    // the request.
    Hold h(m_pLock);
    for (TextureLoadRequest* r = m_textureRequests.head; r != nullptr; r = r->next)
        if (r->id == id) return r;
    return nullptr;
}

// Looks for a load still under way. Cancelled requests are passed over, so that they do not keep a
// new load from starting. With fetchOnly, a request that will not prefetch does not count either.
TextureLoadRequest* TextureLoadManager::FindTextureRequestFor(int32_t textureId, bool fetchOnly) {
    Hold h(m_pLock);
    for (TextureLoadRequest* r = m_textureRequests.head; r != nullptr; r = r->next)
        if (r->textureId == textureId && r->cancelled == 0 && r->state.load() != TLR_FINISHED &&
            (!fetchOnly || r->fetch != 0))
            return r;
    return nullptr;
}

// States below 2 are those still loading: 0 has yet to start its textures and 1 waits for them.
// Returns the request's id, or -1 for none; 0 is a valid id, so test with >= 0.
int32_t TextureLoadManager::FindGroupRequest(int32_t group, bool fetchOnly) {
    Hold h(m_pLock);
    for (TextureGroupRequest* r = m_groupRequests.head; r != nullptr; r = r->next)
        if (r->group == group && r->cancelled == 0 && r->state.load() < 2 && (!fetchOnly || r->fetch != 0))
            return r->id;
    return -1;
}

AsyncImageRequest* TextureLoadManager::FindAsyncRequest(int32_t id) {
    Hold h(m_pLock);
    for (AsyncImageRequest* r = m_imageRequests.head; r != nullptr; r = r->next)
        if (r->id == id) return r;
    return nullptr;
}

// Sets flags and frees nothing, since a worker may be reading the bytes at this moment. The steps
// act on the flag later, and a request that waits for a worker does so after the completion has
// moved it on.
void TextureLoadManager::CancelTextureRequests(int32_t textureId, bool alsoGroup) {
    Hold h(m_pLock);
    for (TextureLoadRequest* r = m_textureRequests.head; r != nullptr; r = r->next)
        if (r->textureId == textureId) r->cancelled = 1;
    if (!alsoGroup) return;
    CTexture* t = GR_Texture_Exists(textureId);
    // A negative group means that the texture belongs to none.
    if (t == nullptr || t->group < 0) return;
    for (TextureGroupRequest* r = m_groupRequests.head; r != nullptr; r = r->next)
        if (r->group == t->group) r->cancelled = 1;
}

// Matches queued texture requests against the group's own texture list, so single-page loads of
// those textures are cancelled too, whoever asked for them.
void TextureLoadManager::CancelGroupRequests(int32_t group, bool alsoTextures) {
    Hold h(m_pLock);
    for (TextureGroupRequest* r = m_groupRequests.head; r != nullptr; r = r->next)
        if (r->group == group) r->cancelled = 1;
    if (!alsoTextures) return;
    TextureGroup* g = TextureGroup_Get(group);
    if (g == nullptr) return;
    for (TextureLoadRequest* r = m_textureRequests.head; r != nullptr; r = r->next)
        for (int32_t i = 0; i < g->textureCount; ++i)
            if (g->textures[i] == r->textureId) r->cancelled = 1;
}

// Sets failed, not cancelled: a failed request still queues an event, with status -2, while a
// cancelled one ends without any.
void TextureLoadManager::CancelSpriteRequests(int32_t sprite) {
    Hold h(m_pLock);
    for (AsyncImageRequest* r = m_imageRequests.head; r != nullptr; r = r->next)
        if (r->sprite == sprite) r->failed = 1;
}

// --- worker completions -------------------------------------------------------------

void TextureLoadManager::OnTextureFileRead(uint8_t* data, int32_t size, int32_t requestId) {
    // Takes over the data on every path. The bytes are kept when the request still exists and
    // still waits for a read, and are freed otherwise.
    Hold h(m_pLock);
    TextureLoadRequest* r = nullptr;
    for (TextureLoadRequest* q = m_textureRequests.head; q != nullptr; q = q->next)
        if (q->id == requestId && q->state.load() == TLR_WAIT_READ) r = q;
    if (r == nullptr) {
        VN_FREE(data);
        return;
    }
    if (data != nullptr && size > 0) {
        r->ownsData = true;
        r->size.store(size);
        r->data.store(data);
        // The state is stored last, so a step that sees it finds the bytes and size in place. A
        // fetch decodes on a worker first; a plain load builds straight from the bytes.
        r->state.store(r->fetch != 0 ? TLR_DECODE : TLR_BUILD);
    } else {
        VN_FREE(data);
        r->state.store(TLR_NO_DATA);
    }
}

void TextureLoadManager::OnTextureDecoded(uint8_t* pixels, int32_t width, int32_t height, int32_t requestId) {
    // Takes over the pixels on every path, as the read completion does with its data. The encoded
    // bytes stay in the request, because the build step makes the device texture from them before
    // it puts the pixels in.
    Hold h(m_pLock);
    TextureLoadRequest* r = nullptr;
    for (TextureLoadRequest* q = m_textureRequests.head; q != nullptr; q = q->next)
        if (q->id == requestId && q->state.load() == TLR_WAIT_DECODE) r = q;
    if (r == nullptr) {
        if (pixels != nullptr) Image_Free(pixels);
        return;
    }
    if (pixels != nullptr && width > 0 && height > 0) {
        r->width.store(width);
        r->height.store(height);
        r->pixels.store(pixels);
        r->state.store(TLR_BUILD_PIXELS);
    } else {
        // Pixels with a width or height of 0 count as a failed decode and are freed here.
        if (pixels != nullptr) Image_Free(pixels);
        r->state.store(TLR_DECODE_FAILED);
    }
}

// --- texture requests ---------------------------------------------------------------

bool TextureLoadManager_ReadPage(TextureLoadRequest* r, bool asynchronous, bool* queued) {
    *queued = false;
    // Tries the bytes in the game file, then the buffer of an added group, then a file in the save
    // area and last a bundle file. True means that the request has its bytes or that *queued is
    // set and a completion will bring them. On false the caller records a load error. r->texture
    // must not be null.
    CTexture* t = r->texture;
    // Bytes the game file holds (a page kept inside it).
    if (t->pageData != nullptr && t->pageDataSize > 0) {
        r->ownsData = false;
        r->size.store(int32_t(t->pageDataSize));
        r->data.store(const_cast<uint8_t*>(t->pageData));
        return true;
    }
    TextureGroup* g = TextureGroup_Get(t->group);
    if (g != nullptr && g->kind == kTextureGroupAdded) {
        // The group's textures, buffers and paths run in parallel, so the position found here
        // indexes all three.
        int32_t i = 0;
        while (i < g->textureCount && g->textures[i] != r->textureId) ++i;
        if (i == g->textureCount) return false;
        if (g->buffers != nullptr && g->buffers[i] != nullptr) {
            IBuffer* b = g->buffers[i];
            if (b->m_pData == nullptr || b->m_Size == 0) return false;
            // The request takes a copy, so it does not depend on the buffer staying alive or
            // unchanged while the load goes on.
            auto* copy = static_cast<uint8_t*>(VN_ALLOC(b->m_Size, false));
            std::memcpy(copy, b->m_pData, b->m_Size);
            r->ownsData = true;
            r->size.store(int32_t(b->m_Size));
            r->data.store(copy);
            return true;
        }
        if (g->paths == nullptr || g->paths[i] == nullptr) return false;
        r->fileName = Mem_StrDup(g->paths[i]);
    } else {
        char name[260];
        if (!TextureGroup_PageFileName(r->textureId, name, sizeof name)) return false;
        r->fileName = Mem_StrDup(name);
    }
    int32_t size = 0;
    // A file in the save area wins over a bundle file of the same name. It is read at once, even
    // for an asynchronous request.
    if (LoadSave_SaveFileExists(r->fileName)) {
        uint8_t* bytes = LoadSave_ReadSaveFile(r->fileName, &size);
        if (bytes == nullptr || size <= 0) {
            VN_FREE(bytes);
            return false;
        }
        r->ownsData = true;
        r->size.store(size);
        r->data.store(bytes);
        return true;
    }
    if (!LoadSave_BundleFileExists(r->fileName)) return false;
    if (asynchronous) {
        // The completion looks for the request waiting in state 2.
        r->state.store(TLR_WAIT_READ);
        // State and count are both set before the job is queued, because its completion may run
        // before the call returns. It would otherwise drop the bytes as unexpected and lower a
        // count not yet raised.
        g_TextureLoadManager.m_jobsInFlight.fetch_add(1);
        if (LoadSave_ReadBundleFileAsync(r->fileName, TextureReadDone, IdArg(r->id))) {
            *queued = true;
            return true;
        }
        g_TextureLoadManager.m_jobsInFlight.fetch_sub(1);
        r->state.store(TLR_READ);
        return false;
    }
    uint8_t* bytes = LoadSave_ReadBundleFile(r->fileName, &size);
    if (bytes == nullptr || size <= 0) {
        VN_FREE(bytes);
        return false;
    }
    r->ownsData = true;
    r->size.store(size);
    r->data.store(bytes);
    return true;
}

// Moves the request on by one state. True means that it cannot move by itself, as it waits for a
// worker or has finished; false means that another step can follow.
bool TextureLoadManager::StepTexture(TextureLoadRequest* r, bool asynchronous) {
    // Looked up on each step, because the texture may have been freed since the last one.
    CTexture* t = r->texture = GR_Texture_Exists(r->textureId);
    // Own device texture meanwhile: the bytes are no longer needed.
    auto resident = [&](uint32_t withFetch) {
        FreeBytes(r);
        FreePixels(r);
        r->state.store(r->fetch != 0 ? withFetch : TLR_LOADED);
    };
    auto noBytes = [&] {
        t->loadError = -1;
        r->state.store(TLR_NO_DATA);
    };
    switch (r->state.load()) {
        case TLR_START:
            r->state.store(t != nullptr ? TLR_READ : TLR_NO_TEXTURE);
            return false;
        case TLR_READ: {
            // The returns written with a comma store the new state first and then return false.
            if (r->cancelled != 0) return r->state.store(TLR_CANCELLED), false;
            if (t == nullptr) return r->state.store(TLR_NO_TEXTURE), false;
            // The page arrived some other way since the request was made, so nothing is read; a
            // fetch still prefetches it.
            if (Resident(t)) return r->state.store(r->fetch != 0 ? TLR_PREFETCH : TLR_LOADED), false;
            bool queued = false;
            if (!TextureLoadManager_ReadPage(r, asynchronous, &queued)) return noBytes(), false;
            // The state must not be touched here: TextureLoadManager_ReadPage has set
            // TLR_WAIT_READ, and the completion may already have moved it further.
            if (queued) return false;
            // A synchronous request skips the separate decode, which needs a worker, and builds
            // from the bytes.
            r->state.store(asynchronous && r->fetch != 0 ? TLR_DECODE : TLR_BUILD);
            return false;
        }
        case TLR_WAIT_READ:
        // True also ends the synchronous loop, which could wait here for ever.
        case TLR_WAIT_DECODE: return true;  // a worker moves it on
        case TLR_DECODE: {
            if (r->cancelled != 0) return FreeBytes(r), r->state.store(TLR_CANCELLED), false;
            if (t == nullptr) return r->state.store(TLR_NO_TEXTURE), false;
            if (Resident(t)) return resident(TLR_PREFETCH), false;
            uint8_t* bytes = r->data.load();
            const int32_t size = r->size.load();
            if (bytes == nullptr || size <= 0) return noBytes(), false;
            r->decodeKind = DecodeKind(bytes, size_t(size));
            // As with the read, state and count come before the queueing, since the completion
            // accepts pixels just in TLR_WAIT_DECODE.
            r->state.store(TLR_WAIT_DECODE);
            m_jobsInFlight.fetch_add(1);
            if (r->decodeKind != 0 && QueueDecode(r->decodeKind, bytes, size_t(size), TextureDecodeDone,
                                                  IdArg(r->id), -1))
                return false;
            m_jobsInFlight.fetch_sub(1);
            // A form without a decoder, or a job that was refused, is no error here: the build
            // step works from the encoded bytes.
            r->state.store(TLR_BUILD);
            return false;
        }
        case TLR_BUILD:
        case TLR_BUILD_PIXELS: {
            const bool withPixels = r->state.load() == TLR_BUILD_PIXELS;
            if (r->cancelled != 0) return FreeBytes(r), FreePixels(r), r->state.store(TLR_CANCELLED), false;
            if (t == nullptr) return r->state.store(TLR_NO_TEXTURE), false;
            if (Resident(t)) return resident(withPixels ? TLR_LOADED : TLR_PREFETCH), false;
            if (r->data.load() == nullptr || r->size.load() <= 0) return noBytes(), false;
            BuildFromBytes(r);
            // Building failed. BuildFromBytes has already freed the bytes and set loadError, so
            // what is left is to free the pixels and end the request.
            if (!Resident(t)) {
                FreePixels(r);
                r->state.store(TLR_NO_DATA);
                return false;
            }
            if (withPixels) {
                // Taken out of the request before use, so the later clean-up finds null and cannot
                // free the pixels twice.
                uint8_t* px = r->pixels.exchange(nullptr);
                Graphics::BuildTextureFromPixels(t->texture, px, r->width.load(), r->height.load());
                Image_Free(px);
                r->state.store(TLR_LOADED);
            } else {
                // Without decoded pixels a fetch still has to prefetch the texture. After the
                // branch above, the pixels are already in and that step is left out.
                r->state.store(r->fetch != 0 ? TLR_PREFETCH : TLR_LOADED);
            }
            return false;
        }
        case TLR_PREFETCH:
            if (r->cancelled != 0) return r->state.store(TLR_CANCELLED), false;
            if (Resident(t)) Graphics::PrefetchTexture(t->texture);
            r->state.store(TLR_LOADED);
            return false;
        case TLR_DECODE_FAILED:
        case TLR_FAILED:
            // A page whose image cannot be decoded is a page that cannot
            // load: without the error its group would neither load nor fail.
            if (t != nullptr) t->loadError = -1;
            // Comes after loadError is set, so that the group's status takes the failure into
            // account.
            UpdateStatusOf(r);
            r->state.store(TLR_FINISHED);
            return false;
        case TLR_LOADED:
        case TLR_CANCELLED:
        case TLR_NO_TEXTURE:
        case TLR_NO_DATA:
            // Each outcome passes through here on its way to TLR_FINISHED, so the group's status
            // is brought up to date before the request is deleted.
            UpdateStatusOf(r);
            r->state.store(TLR_FINISHED);
            return false;
        default: return true;
    }
}

bool TextureLoadManager::ProcessTextureRequest(TextureLoadRequest* r, bool asynchronous) {
    if (asynchronous) {
        if (r->state.load() == TLR_START) {
            // The first step goes no further than TLR_READ or TLR_NO_TEXTURE. No job can be queued
            // before the request is on the list, where a completion has to find it. From the
            // append on, the request belongs to the manager.
            StepTexture(r, true);
            Hold h(m_pLock);
            m_textureRequests.Append(r);
            return true;
        }
        StepTexture(r, true);
        return true;
    }
    // Synchronously every state but the waits moves on; a wait cannot occur
    // (reads and builds happen at once).
    uint32_t last = TLR_FINISHED;
    // Keeps the state before TLR_FINISHED, which tells how the load ended. A fetch that goes well
    // passes TLR_START, TLR_READ, TLR_BUILD, TLR_PREFETCH and TLR_LOADED, so last is TLR_LOADED
    // and the result is true. A cancelled load also counts as true.
    while (r->state.load() != TLR_FINISHED) {
        const uint32_t s = r->state.load();
        if (s != TLR_FINISHED) last = s;
        if (StepTexture(r, false)) break;
    }
    return last == TLR_LOADED || last == TLR_CANCELLED;
}

// --- group requests -----------------------------------------------------------------

void TextureLoadManager::StepGroup(TextureGroupRequest* r, bool asynchronous, bool* result) {
    // The states are 0 start the textures, 1 wait for them, 2 loaded, 3 cancelled, 5 no such
    // group, 6 failed, and 4 reported and ready to delete. *result is written on the way into 4
    // and is otherwise left alone.
    TextureGroup* g = TextureGroup_Get(r->group);
    switch (r->state.load()) {
        case 0: {
            if (g == nullptr) {
                r->state.store(5);
                return;
            }
            for (int32_t i = 0; i < g->textureCount; ++i) {
                const int32_t id = g->textures[i];
                if (GR_Texture_Exists(id) == nullptr) continue;
                auto* t = new TextureLoadRequest;
                t->id = NextTextureRequestId();
                t->textureId = id;
                t->fetch = r->fetch;
                // Asynchronously the request is now on the manager's list and must not be deleted
                // here. Synchronously it has run to its end and still belongs to this loop.
                ProcessTextureRequest(t, asynchronous);
                if (!asynchronous) DeleteTextureRequest(t);
                // Looked up again after each texture, so that a group that has gone meanwhile is
                // not used. State 1 then finds no group and ends in 5.
                g = TextureGroup_Get(r->group);
                if (g == nullptr) break;
            }
            if (g != nullptr) TextureGroup_UpdateStatus(r->group);
            r->state.store(1);
            return;
        }
        case 1: {
            if (r->cancelled != 0) return r->state.store(3);
            if (g == nullptr) return r->state.store(5);
            // Refreshes the flags read in the next two lines. A request with fetch set also waits
            // for fetched, not just for loaded.
            TextureGroup_UpdateStatus(r->group);
            if (g->failed != 0) return r->state.store(6);
            if (g->loaded != 0 && (r->fetch == 0 || g->fetched != 0)) return r->state.store(2);
            // A texture that can never load (the id is not a live texture)
            // or a synchronous pass that finished without the group loaded:
            // the group request fails rather than waiting for ever.
            bool pending = false;
            {
                Hold h(m_pLock);
                // Any unfinished request for one of the group's textures keeps the group waiting,
                // including one that another caller started.
                for (TextureLoadRequest* t = m_textureRequests.head; t != nullptr && !pending; t = t->next)
                    for (int32_t i = 0; i < g->textureCount; ++i)
                        if (g->textures[i] == t->textureId && t->state.load() != TLR_FINISHED) pending = true;
            }
            if (!pending || !asynchronous) r->state.store(6);
            return;
        }
        case 2:
        case 3:
            *result = true;
            r->state.store(4);
            return;
        case 5:
        case 6:
            *result = false;
            r->state.store(4);
            return;
        default: return;
    }
}

// An asynchronous call returns true while the group is still loading, so true does not mean
// loaded.
bool TextureLoadManager::ProcessGroupRequest(TextureGroupRequest* r, bool asynchronous) {
    bool result = true;
    if (asynchronous) {
        const bool first = r->state.load() == 0;
        StepGroup(r, true, &result);
        // Appended after its first step, which has already put the texture requests on their own
        // list.
        if (first) {
            Hold h(m_pLock);
            m_groupRequests.Append(r);
        }
        return result;
    }
    // A synchronous request needs at most three steps, such as 0 to 1, 1 to 2 and 2 to 4, because
    // state 1 does not wait in that mode. The guard just bounds the loop.
    for (int guard = 0; r->state.load() != 4 && guard < 16; ++guard) StepGroup(r, false, &result);
    return result;
}

// --- image requests -----------------------------------------------------------------

namespace texture_load {

// Takes no lock, unlike FindAsyncRequest: callers hold it already and must keep it for as long as
// they use the result.
AsyncImageRequest* FindImage(int32_t id) {
    for (AsyncImageRequest* r = g_TextureLoadManager.m_imageRequests.head; r != nullptr; r = r->next)
        if (r->id == id) return r;
    return nullptr;
}

// In skeletonLoad, 1 stands for the skeleton's texts and 2 for its page images.
bool SkeletonPages(const AsyncImageRequest* r) { return r->skeletonLoad == 2; }

// The last read moves the request on (the sprite layer's wait; a
// skeleton's page images are the skeleton loader's).
void ImageReadFinished(AsyncImageRequest* r) {
    // fetch_sub gives the value before the subtraction, so 1 means that this was the last read.
    // Earlier reads just lower the count.
    if (r->outstanding.fetch_sub(1) != 1 || r->state.load() != AIR_WAIT_READ) return;
    if (SkeletonPages(r) && g_ImageRequestSkeletonPagesRead != nullptr) return g_ImageRequestSkeletonPagesRead(r);
    r->state.store(r->decode != 0 ? AIR_DECODE : AIR_BUILD);
}

// A file's bytes (taken; null or empty: the file gave nothing), then one
// read fewer outstanding.
void StoreRead(AsyncImageRequest* r, int32_t file, uint8_t* data, int32_t size) {
    if (SkeletonPages(r) && g_ImageRequestSkeletonPageRead != nullptr)
        return g_ImageRequestSkeletonPageRead(r, file, data, size);
    if (data != nullptr && size > 0) {
        r->sizes[file].store(size);
        r->data[file].store(data);
    } else {
        // The slot keeps its null pointer, which the decode loops skip. The file still counts as
        // read below, or the request would wait for ever.
        VN_FREE(data);
    }
    ImageReadFinished(r);
}

// Every decode of the request ended: its frames (or pages) can be built.
void DecodesFinished(AsyncImageRequest* r) {
    // A skeleton's hook sets the next state itself, so nothing is stored after it.
    if (SkeletonPages(r) && g_ImageRequestSkeletonPagesDecoded != nullptr) return g_ImageRequestSkeletonPagesDecoded(r);
    r->state.store(AIR_BUILD);
}

void ImageReadDone(uint8_t* data, int32_t size, void* user) {
    auto* job = static_cast<ImageJob*>(user);
    {
        Hold h(g_TextureLoadManager.m_pLock);
        AsyncImageRequest* r = FindImage(job->request);
        // The request may have been deleted while the job ran. The data then has no owner and is
        // freed here; the job is deleted in either case.
        if (r == nullptr || job->file >= r->fileCount) {
            VN_FREE(data);
        } else {
            StoreRead(r, job->file, data, size);
        }
    }
    delete job;
    g_TextureLoadManager.m_jobsInFlight.fetch_sub(1);
}

void ImageDecodeDone(uint8_t* pixels, int width, int height, void* user) {
    auto* job = static_cast<ImageJob*>(user);
    {
        Hold h(g_TextureLoadManager.m_pLock);
        AsyncImageRequest* r = FindImage(job->request);
        if (r == nullptr || job->file >= r->fileCount) {
            if (pixels != nullptr) Image_Free(pixels);
        } else if (g_ImageRequestDecoded != nullptr) {
            g_ImageRequestDecoded(r, job->file, pixels, width, height);
        } else if (pixels != nullptr) {
            r->widths[job->file].store(width);
            r->heights[job->file].store(height);
            r->pixels[job->file].store(pixels);
        }
    }
    delete job;
    g_TextureLoadManager.m_jobsInFlight.fetch_sub(1);
}

void ImageDecodesDone(void* user) {
    {
        Hold h(g_TextureLoadManager.m_pLock);
        // The state test drops a late call for a request that has already moved on or ended.
        if (AsyncImageRequest* r = FindImage(ArgId(user)); r != nullptr && r->state.load() == AIR_WAIT_DECODE)
            DecodesFinished(r);
    }
    g_TextureLoadManager.m_jobsInFlight.fetch_sub(1);
}

}  // namespace texture_load

void TextureLoadManager::StepImage(AsyncImageRequest* r, bool asynchronous) {
    const bool spriteExists = g_ImageRequestSpriteExists != nullptr && g_ImageRequestSpriteExists(r->sprite);
    // Cancelled is tested before failed, so a request with both flags ends without an event.
    auto stopped = [&]() -> bool {
        if (r->cancelled != 0) return r->state.store(AIR_CANCELLED), true;
        if (r->failed != 0) return r->state.store(AIR_FAILED), true;
        return false;
    };
    const uint32_t state = r->state.load();
    if (r->skeletonLoad == 1 && (state == AIR_WAIT_START || state == AIR_READ)) {
        // The skeleton texts are the skeleton loader's; it moves the request
        // on to its page images.
        if (stopped()) return;
        if (g_ImageRequestSkeletonStep == nullptr) return r->state.store(AIR_NO_FILES);
        g_ImageRequestSkeletonStep(r, asynchronous);
        return;
    }
    switch (state) {
        case AIR_START: r->state.store(AIR_READ); return;
        // Asynchronous requests start here and not in AIR_START, because ProcessImageRequest
        // changes the state before it lists them.
        case AIR_WAIT_START: r->state.store(AIR_READ); return;
        case AIR_READ: {
            if (stopped()) return;
            if (r->files == nullptr || r->fileCount <= 0) return r->state.store(AIR_NO_FILES);
            const int32_t n = r->fileCount;
            r->data = new std::atomic<uint8_t*>[size_t(n)];
            r->sizes = new std::atomic<int32_t>[size_t(n)];
            r->pixels = new std::atomic<uint8_t*>[size_t(n)];
            r->widths = new std::atomic<int32_t>[size_t(n)];
            r->heights = new std::atomic<int32_t>[size_t(n)];
            for (int32_t i = 0; i < n; ++i) {
                // Before C++20 a default-made std::atomic holds no defined value, so every slot is
                // set before a job can look at it.
                r->data[i] = nullptr;
                r->pixels[i] = nullptr;
                r->sizes[i] = r->widths[i] = r->heights[i] = 0;
            }
            // One hold for this pass, so that reads finishing now cannot move
            // the request before every read is queued.
            r->outstanding.store(n + 1);
            r->state.store(AIR_WAIT_READ);
            for (int32_t i = 0; i < n; ++i) {
                const char* f = r->files[i];
                int32_t size = 0;
                uint8_t* bytes = nullptr;
                bool queued = false;
                if (f != nullptr && LoadSave_SaveFileExists(f)) {
                    bytes = LoadSave_ReadSaveFile(f, &size);
                } else if (f != nullptr && LoadSave_BundleFileExists(f)) {
                    if (asynchronous) {
                        m_jobsInFlight.fetch_add(1);
                        // The completion deletes the job. If the queue refuses it, no completion
                        // will run, so it is deleted here and the count is taken back.
                        auto* job = new ImageJob{r->id, i};
                        queued = LoadSave_ReadBundleFileAsync(f, ImageReadDone, job);
                        if (!queued) {
                            delete job;
                            m_jobsInFlight.fetch_sub(1);
                        }
                    }
                    // A synchronous request, or one whose job was refused, reads the file here.
                    if (!queued) bytes = LoadSave_ReadBundleFile(f, &size);
                }
                if (queued) continue;
                Hold h(m_pLock);
                // Also called for a missing or null file name, with null bytes, so that the count
                // comes out right.
                StoreRead(r, i, bytes, size);
            }
            Hold h(m_pLock);
            ImageReadFinished(r);
            return;
        }
        case AIR_WAIT_READ:
            // The sprite may go while the files are read (the reads find the
            // request by id); decodes use the bytes, so that wait runs out.
            // A fetch is waited for: it reports when it completes.
            if (r->external == 0 && (r->failed != 0 || r->cancelled != 0)) stopped();
            return;
        case AIR_WAIT_DECODE: return;
        case AIR_DECODE: {
            // A fetch that brought no bytes ends here and is reported as an error event.
            if (r->external != 0 && r->readFailed != 0) return r->state.store(AIR_WAIT_REFUSED);
            if (stopped()) return;
            if (r->files == nullptr && r->external == 0) return r->state.store(AIR_NO_FILES);
            // A skeleton's missing page image only leaves that page bare.
            if (g_ImageRequestDecoded != nullptr && r->skeletonLoad == 0 &&
                (r->data[0].load() == nullptr || r->readFailed != 0))
                return r->state.store(spriteExists ? AIR_WAIT_REFUSED : AIR_NO_FILES);
            // The job manager is tested again because an external request is listed and stepped
            // asynchronously even when there are no workers. It is then decoded here, on the
            // calling thread.
            if (!asynchronous || g_pJobManager == nullptr) {
                for (int32_t i = 0; i < r->fileCount; ++i) {
                    uint8_t* d = r->data[i].load();
                    if (d == nullptr) continue;
                    int w = 0, h = 0;
                    uint8_t* px = nullptr;
                    switch (DecodeKind(d, size_t(r->sizes[i].load()))) {
                        case 1: {
                            // A block of its own: the main thread's PNG
                            // working image is the texture loader's.
                            PNGDecodeContext c;
                            c.bytes = d;
                            c.size = size_t(r->sizes[i].load());
                            if (ReadPNG(&c)) {
                                px = c.pixels, w = c.width, h = c.height;
                                // May change w and h, so it has to come before they are handed on.
                                Image_ShrinkByGlobalScale(px, &w, &h);
                            }
                            break;
                        }
                        case 2: px = DeltaImage_Decode(d, size_t(r->sizes[i].load()), &w, &h); break;
                        case 3: px = ReadGIF(d, size_t(r->sizes[i].load()), &w, &h, true); break;
                        case 4: px = ReadJPEG(d, size_t(r->sizes[i].load()), &w, &h); break;
                        default: break;
                    }
                    if (g_ImageRequestDecoded != nullptr) {
                        g_ImageRequestDecoded(r, i, px, w, h);
                        continue;
                    }
                    r->pixels[i].store(px);
                    r->widths[i].store(w);
                    r->heights[i].store(h);
                }
                return DecodesFinished(r);
            }
            // Ties the decodes together: ImageDecodesDone is submitted against this token, so that
            // it runs after them.
            const int32_t token = g_pJobManager->CreateTaskToken();
            for (int32_t i = 0; i < r->fileCount; ++i) {
                uint8_t* d = r->data[i].load();
                if (d == nullptr) continue;
                const int32_t kind = DecodeKind(d, size_t(r->sizes[i].load()));
                // Not a form that can be decoded; the file is left without pixels and the others
                // go on.
                if (kind == 0) continue;
                m_jobsInFlight.fetch_add(1);
                auto* job = new ImageJob{r->id, i};
                if (!QueueDecode(kind, d, size_t(r->sizes[i].load()), ImageDecodeDone, job, token)) {
                    delete job;
                    m_jobsInFlight.fetch_sub(1);
                    if (g_ImageRequestDecoded != nullptr) {
                        // Indexed by the decode kind. Kind 0 was skipped above, so the empty entry
                        // just keeps the positions right.
                        static const char* const kNames[] = {"", "PNG", "QIOF", "GIF", "JPEG"};
                        g_DebugConsole->Output("sprite_add_ext() - couldn't decompress %s\n", kNames[kind]);
                    }
                }
            }
            // Set before the last task is submitted, because ImageDecodesDone does nothing in any
            // other state.
            r->state.store(AIR_WAIT_DECODE);
            m_jobsInFlight.fetch_add(1);
            const int64_t done = g_pJobManager->SubmitTask(ImageDecodesDone, IdArg(r->id), -1, &token, 1, false);
            g_pJobManager->ReleaseTaskToken(token);
            if (done < 0) {
                m_jobsInFlight.fetch_sub(1);
                r->state.store(AIR_DECODE_REFUSED);
            }
            return;
        }
        case AIR_BUILD:
            if (stopped()) return;
            // The sprite was deleted while its images were loading, so there is nothing to build
            // into.
            if (!spriteExists) return r->state.store(AIR_NO_FILES);
            // Bytes that did not decode.
            if (g_ImageRequestDecoded != nullptr && r->decoded == 0) return r->state.store(AIR_DECODE_REFUSED);
            r->state.store(g_ImageRequestBuildFrames != nullptr && g_ImageRequestBuildFrames(r) ? AIR_DONE
                                                                                             : AIR_BUILD_FAILED);
            return;
        case AIR_DONE:
            QueueImageEvent(r, 0);
            r->handedOver = 1;
            r->state.store(AIR_FINISHED);
            return;
        case AIR_FAILED:
            QueueImageEvent(r, -2);
            r->state.store(AIR_FINISHED);
            return;
        // Ends without an event, unlike the failed state above.
        case AIR_CANCELLED: r->state.store(AIR_FINISHED); return;
        case AIR_NO_FILES:
        case AIR_WAIT_REFUSED:
        case AIR_DECODE_REFUSED:
        case AIR_BUILD_FAILED:
            // The status follows the order of the states in their enum: AIR_NO_FILES gives -3, and
            // a state one higher gives -4. Reordering them would change the numbers that scripts
            // receive.
            QueueImageEvent(r, -3 - int32_t(r->state.load() - AIR_NO_FILES));
            r->state.store(AIR_REPORTED);
            return;
        case AIR_REPORTED: r->state.store(AIR_FINISHED); return;
        default: return;
    }
}

void TextureLoadManager::ProcessImageRequest(AsyncImageRequest* r, bool asynchronous) {
    if (asynchronous) {
        const bool first = r->state.load() == AIR_START;
        if (first) {
            // The first call just lists the request, and work begins with the next Update. The
            // caller therefore has the id before any event can arrive.
            r->state.store(AIR_WAIT_START);
            Hold h(m_pLock);
            m_imageRequests.Append(r);
            return;
        }
        StepImage(r, true);
        return;
    }
    // A plain image takes five steps: start, read, decode, build and report. Reads finish within
    // their own step here, so no wait is met, and the guard bounds the loop.
    for (int guard = 0; r->state.load() != AIR_FINISHED && guard < 32; ++guard) StepImage(r, false);
}

// Copies the names, so the caller may free its own when this returns. A null entry in files is
// kept and counts as a file that gave nothing. Without asynchronous running, the event is already
// queued on return.
int32_t TextureLoadManager_AddImageRequest(int32_t sprite, const char* reportedName, const char* const* files,
                                           int32_t fileCount, bool decode) {
    auto* r = new AsyncImageRequest;
    r->id = g_TextureLoadManager.NextImageRequestId();
    r->sprite = sprite;
    r->decode = decode ? 1 : 0;
    r->name = Mem_StrDup(reportedName != nullptr ? reportedName : "");
    if (files != nullptr && fileCount > 0) {
        r->fileCount = fileCount;
        r->files = new char*[size_t(fileCount)];
        for (int32_t i = 0; i < fileCount; ++i) r->files[i] = files[i] != nullptr ? Mem_StrDup(files[i]) : nullptr;
    }
    // Kept in a local because the request may be deleted before the return.
    const int32_t id = r->id;
    if (g_TextureLoadManager.RunsAsynchronously()) {
        g_TextureLoadManager.ProcessImageRequest(r, true);
    } else {
        g_TextureLoadManager.ProcessImageRequest(r, false);
        delete r;
    }
    return id;
}

int32_t TextureLoadManager_AddStripRequest(int32_t sprite, const char* reportedName, const char* file,
                                           int32_t frames, int32_t xOrigin, int32_t yOrigin, bool prefetch,
                                           bool external, bool skeleton) {
    auto* r = new AsyncImageRequest;
    r->id = g_TextureLoadManager.NextImageRequestId();
    r->sprite = sprite;
    r->decode = 1;
    r->name = Mem_StrDup(reportedName != nullptr ? reportedName : "");
    // A strip has at least one frame, so 0 or a negative count becomes 1.
    r->frames = frames < 1 ? 1 : frames;
    r->xOrigin = xOrigin, r->yOrigin = yOrigin;
    r->prefetch = prefetch ? 1 : 0;
    r->external = external ? 1 : 0;
    r->skeletonLoad = skeleton ? 1 : 0;
    if (!external && file != nullptr) {
        r->fileCount = 1;
        r->files = new char*[1];
        r->files[0] = Mem_StrDup(file);
    }
    const int32_t id = r->id;
    if (external) {
        // The bytes come from a fetch of the sprite layer, which may end
        // before the next frame: the request waits for them from the start.
        r->fileCount = 1;
        // The arrays are made here because an external request starts in AIR_WAIT_READ and skips
        // the read step that makes them for the others.
        r->data = new std::atomic<uint8_t*>[1];
        r->sizes = new std::atomic<int32_t>[1];
        r->pixels = new std::atomic<uint8_t*>[1];
        r->widths = new std::atomic<int32_t>[1];
        r->heights = new std::atomic<int32_t>[1];
        r->data[0] = nullptr;
        r->pixels[0] = nullptr;
        r->sizes[0] = r->widths[0] = r->heights[0] = 0;
        // One read is expected, the fetch itself. The extra hold of the read step is not needed,
        // as no loop is queueing reads.
        r->outstanding.store(1);
        r->state.store(AIR_WAIT_READ);
        Hold h(g_TextureLoadManager.m_pLock);
        // Listed even when nothing else runs asynchronously, since the bytes come later and Update
        // has to carry on from there.
        g_TextureLoadManager.m_imageRequests.Append(r);
        return id;
    }
    if (g_TextureLoadManager.RunsAsynchronously()) {
        g_TextureLoadManager.ProcessImageRequest(r, true);
    } else {
        g_TextureLoadManager.ProcessImageRequest(r, false);
        delete r;
    }
    return id;
}

void TextureLoadManager_SupplyImageBytes(int32_t requestId, uint8_t* bytes, int32_t size, int32_t httpStatus) {
    Hold h(g_TextureLoadManager.m_pLock);
    AsyncImageRequest* r = FindImage(requestId);
    // Takes over the bytes on every path. A second delivery for the same request finds it past
    // AIR_WAIT_READ and is freed here.
    if (r == nullptr || r->external == 0 || r->state.load() != AIR_WAIT_READ || r->data == nullptr) {
        VN_FREE(bytes);
        return;
    }
    r->httpStatus = httpStatus;
    if (bytes != nullptr && size > 0) {
        r->sizes[0].store(size);
        r->data[0].store(bytes);
    } else {
        VN_FREE(bytes);
        // An empty fetch still moves the request on; the decode step sees this flag and reports
        // the error.
        r->readFailed = 1;
    }
    ImageReadFinished(r);
}

// --- the frame ----------------------------------------------------------------------

void TextureLoadManager::Update() {
    // Each pass takes the lock; the steps themselves take it again for their
    // own lookups (the lock is recursive).
    {
        Hold h(m_pLock);
        for (TextureLoadRequest* r = m_textureRequests.head; r != nullptr;) {
            // Read before the step, because the request may be deleted below.
            TextureLoadRequest* next = r->next;
            StepTexture(r, true);
            if (r->state.load() == TLR_FINISHED) {
                m_textureRequests.Unlink(r);
                DeleteTextureRequest(r);
            }
            r = next;
        }
    }
    {
        Hold h(m_pLock);
        for (AsyncImageRequest* r = m_imageRequests.head; r != nullptr;) {
            AsyncImageRequest* next = r->next;
            StepImage(r, true);
            if (r->state.load() == AIR_FINISHED) {
                m_imageRequests.Unlink(r);
                delete r;
            }
            r = next;
        }
    }
    {
        // Groups come last, so they see the textures that finished in this same Update. Textures
        // that a group starts here are stepped from the next one on.
        Hold h(m_pLock);
        for (TextureGroupRequest* r = m_groupRequests.head; r != nullptr;) {
            TextureGroupRequest* next = r->next;
            bool result = true;
            StepGroup(r, true, &result);
            if (r->state.load() == 4) {
                m_groupRequests.Unlink(r);
                delete r;
            }
            r = next;
        }
    }
}

void TextureLoadManager_Update() { g_TextureLoadManager.Update(); }

void TextureLoadManager::FreeAll() {
    {
        Hold h(m_pLock);
        // Cancelled first, so completions that arrive during the wait do not lead to new work. The
        // lock is then let go, because those completions need it.
        for (TextureLoadRequest* r = m_textureRequests.head; r != nullptr; r = r->next) r->cancelled = 1;
        for (AsyncImageRequest* r = m_imageRequests.head; r != nullptr; r = r->next) r->cancelled = 1;
    }
    // Decodes read the requests' bytes: those must end first.
    for (int i = 0; i < 20000 && m_jobsInFlight.load() > 0; ++i) {
        // Jobs meant for the main thread have to be run from here, or the count might not reach
        // zero.
        if (g_pJobManager != nullptr) g_pJobManager->RunMainThreadJobs(1000);
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    Hold h(m_pLock);
    while (TextureLoadRequest* r = m_textureRequests.head) {
        m_textureRequests.Unlink(r);
        DeleteTextureRequest(r);
    }
    while (AsyncImageRequest* r = m_imageRequests.head) {
        m_imageRequests.Unlink(r);
        delete r;
    }
    while (TextureGroupRequest* r = m_groupRequests.head) {
        m_groupRequests.Unlink(r);
        delete r;
    }
}

// --- groups -------------------------------------------------------------------------

int32_t TextureLoadManager::GetGroupStatus(int32_t group) {
    // Returns -1 for no such group, 0 not loaded, 1 loading, 2 loaded and 3 fetched. A group
    // already loaded gives 2 even while a request for it is still open.
    TextureGroup* g = TextureGroup_Get(group);
    if (g == nullptr) return -1;
    if (g->fetched != 0) return 3;
    if (FindGroupRequest(group, false) >= 0) return g->loaded != 0 ? 2 : 1;
    return g->loaded != 0 ? 2 : 0;
}

bool TextureLoadManager::LoadGroup(int32_t group, bool fetch, bool asynchronous) {
    TextureGroup* g = TextureGroup_Get(group);
    if (g == nullptr) {
        g_DebugConsole->Output("TextureLoadManager::LoadGroup(): Texture group with index %d not found\n", group);
        return false;
    }
    if (g->kind == kTextureGroupDefault) {
        g_DebugConsole->Output(
            "TextureLoadManager::LoadGroup(): Only dynamic groups can be loaded with texturegroup_load() - \"%s\" is "
            "of type Default\n",
            g->name);
        // True, because a default group needs no loading by request.
        return true;
    }
    if (g->loaded != 0 && (!fetch || g->fetched != 0)) return true;
    // A running plain load does not stop a fetch from being started, but a running fetch also
    // covers a plain load. False here means "not ready yet", not an error.
    if (FindGroupRequest(group, fetch) >= 0) return false;
    asynchronous = asynchronous && RunsAsynchronously();
    auto* r = new TextureGroupRequest;
    r->id = NextGroupRequestId();
    r->group = group;
    r->fetch = fetch ? 1 : 0;
    const bool result = ProcessGroupRequest(r, asynchronous);
    // The request now belongs to the manager's list, so it is neither deleted nor read here.
    if (asynchronous) return result;
    delete r;
    // The answer comes from the group's own flags after the load, and the group is looked up again
    // because the load ran in between.
    g = TextureGroup_Get(group);
    return g != nullptr && g->loaded != 0 && (!fetch || g->fetched != 0);
}

bool TextureLoadManager::UnloadGroup(int32_t group) {
    TextureGroup* g = TextureGroup_Get(group);
    if (g == nullptr) {
        g_DebugConsole->Output("TextureLoadManager::UnloadGroup(): Texture group with index %d not found\n", group);
        return false;
    }
    if (g->kind == kTextureGroupDefault) {
        g_DebugConsole->Output("TextureLoadManager::UnloadGroup(): Texture group %s is in WAD and can't be unloaded\n",
                               g->name);
        return false;
    }
    // Done before the textures are freed, so that a load still queued does not bring them back.
    CancelGroupRequests(group, true);
    Graphics::Flush();
    for (int32_t i = 0; i < g->textureCount; ++i) {
        if (GR_Texture_Exists(g->textures[i]) == nullptr) continue;
        GR_Texture_Free(g->textures[i]);
    }
    // Clears up the group's flags after the frees, so that a later LoadGroup does not take it as
    // still loaded.
    TextureGroup_UpdateStatus(group);
    return true;
}

// --- the texture table's load step ---------------------------------------------------

bool TextureLoadManager_EnsureLoaded(int32_t id, CTexture* t, bool reportQueued, bool force, bool synchronous,
                                     bool wholeGroup) {
    // With reportQueued, a load that has merely been started counts as success; without it, true
    // needs a device texture or a loaded group.
    TextureLoadManager& m = g_TextureLoadManager;
    const bool resident = Resident(t);
    // With implicit loading off, a texture that is neither internal nor forced is not loaded from
    // here; the call just reports on it.
    if (!force && t->internal == 0 && m.m_implicitLoading == 0) return reportQueued || resident;
    const bool asynchronous = m.RunsAsynchronously() && !synchronous;
    TextureGroup* g = wholeGroup ? TextureGroup_Get(t->group) : nullptr;
    if (g != nullptr && g->kind != kTextureGroupDefault) {
        if (g->loaded != 0) return true;
        // One fetch per group at a time: the request made below has fetch set, so the next call
        // finds it here and does not add another.
        if (m.FindGroupRequest(t->group, true) >= 0) return reportQueued || resident;
        auto* r = new TextureGroupRequest;
        r->id = m.NextGroupRequestId();
        r->group = t->group;
        r->fetch = 1;
        m.ProcessGroupRequest(r, asynchronous);
        if (!asynchronous) delete r;
        // The record is looked up again, because a synchronous load may have changed or removed
        // it.
        return reportQueued || Resident(GR_Texture_Exists(id)) || resident;
    }
    if (resident) return true;
    if (m.FindTextureRequestFor(id, true) != nullptr) return reportQueued;
    auto* r = new TextureLoadRequest;
    r->id = m.NextTextureRequestId();
    r->textureId = id;
    r->fetch = 1;
    m.ProcessTextureRequest(r, asynchronous);
    if (!asynchronous) DeleteTextureRequest(r);
    // An asynchronous request has read nothing yet, so without reportQueued the answer stays false
    // until a later Update has built the page.
    return reportQueued || Resident(GR_Texture_Exists(id));
}
