// Background loads of skeleton sprites (sprite_add_ext of a ".json" file):
// the two texts are read (the save area at once, the bundle on a worker),
// parsed on a worker into a record the image request owns, and the page
// images the atlas names become the request's file list, which the load
// manager reads (and decodes, with prefetch) like any other. The sprite
// takes the record and gets its page textures on the main thread when the
// request completes; a request that goes first disposes the record.
//
// A worker never touches a sprite, and never holds a request between two
// lookups: it takes what it needs out of the request under the manager's
// lock, parses without it, and gives the result back under the lock when
// the request still exists (else it disposes what it built).
#include <cstring>
#include <string>
#include <thread>

#include "runner/Animation/SkeletonSprite.h"
#include "runner/Code/Console.h"
#include "runner/Graphics/Image.h"
#include "runner/Graphics/TextureLoadManager.h"
#include "runner/Graphics/TextureTable.h"
#include "runner/IO/LoadSave.h"
#include "runner/Platform/JobManager.h"
#include "runner/Platform/MemoryManager.h"
#include "runner/Platform/Mutex.h"

namespace skeleton_async {

class Locked {
public:
    Locked() : m_(g_TextureLoadManager.m_pLock) {
        if (m_ != nullptr) m_->Lock();
    }
    ~Locked() {
        if (m_ != nullptr) m_->Unlock();
    }
    Locked(const Locked&) = delete;
    Locked& operator=(const Locked&) = delete;

private:
    Mutex* m_;
};

void* IdArg(int32_t id) { return reinterpret_cast<void*>(intptr_t(id)); }
int32_t ArgId(void* p) { return int32_t(reinterpret_cast<intptr_t>(p)); }

SkeletonLoadJob* JobOf(int32_t requestId) {
    AsyncImageRequest* r = g_TextureLoadManager.FindAsyncRequest(requestId);
    return r != nullptr && r->skeletonLoad == 1 ? static_cast<SkeletonLoadJob*>(r->skeleton) : nullptr;
}

// Empties a record built on a worker. Its pages were deferred, so they have
// no texture record and the release hook has nothing to free.
void DisposeParsed(CSkeletonSprite* k) {
    if (k == nullptr) return;
    spine::SkeletonData_Dispose(k->skeletonData);
    delete k->json;
    delete k->clipper;
    spine::Atlas_Dispose(k->atlas);
    k->skeletonData = nullptr;
    k->json = nullptr;
    k->clipper = nullptr;
    k->atlas = nullptr;
    delete k;
}

// Parses the two texts into k, its pages deferred into *pages. 2 built, 13
// failed (error set when a reader refused a text).
int32_t Parse(CSkeletonSprite* k, const uint8_t* atlasText, int32_t atlasSize, const uint8_t* jsonText,
              int32_t jsonSize, const std::string& dir, SkeletonDeferredPages* pages, std::string* error) {
    if (atlasText == nullptr || jsonText == nullptr) return 13;
    spine::String why;
    k->atlas = spine::Atlas_Create(reinterpret_cast<const char*>(atlasText), size_t(atlasSize), dir.c_str(), pages,
                                   &why);
    if (k->atlas == nullptr) {
        *error = why.c_str();
        return 13;
    }
    k->atlas->rendererObject = nullptr;  // the pages are collected
    k->json = new spine::SkeletonJson(k->atlas);
    k->skeletonData = k->json->ReadSkeletonData(reinterpret_cast<const char*>(jsonText), size_t(jsonSize));
    if (k->skeletonData == nullptr) {
        *error = k->json->error.c_str();
        return 13;
    }
    return 2;
}

// Stores a text read into the job (size at least 1), else frees it.
void StoreText(SkeletonLoadJob* job, bool isJson, uint8_t* bytes, int32_t size) {
    if (job == nullptr || bytes == nullptr || size < 1) {
        if (bytes != nullptr) MemoryManager::Free(bytes);
        return;
    }
    uint8_t*& slot = isJson ? job->jsonText : job->atlasText;
    if (slot != nullptr) MemoryManager::Free(slot);
    slot = bytes;
    (isJson ? job->jsonSize : job->atlasSize) = size;
}

// A bundle text read finished on a worker (user: the request id).
void OnSkeletonTextRead(bool isJson, uint8_t* bytes, int32_t size, int32_t requestId) {
    {
        Locked lock;
        SkeletonLoadJob* job = JobOf(requestId);
        StoreText(job, isJson, bytes, size);
        if (job != nullptr) --job->pending;
    }
    g_TextureLoadManager.m_jobsInFlight.fetch_sub(1);
}

void OnSkeletonAtlasFileRead(uint8_t* bytes, int32_t size, void* requestId) {
    OnSkeletonTextRead(false, bytes, size, ArgId(requestId));
}

void OnSkeletonJsonFileRead(uint8_t* bytes, int32_t size, void* requestId) {
    OnSkeletonTextRead(true, bytes, size, ArgId(requestId));
}

void ParseSkeletonFilesTask(void* argument) {
    const int32_t id = ArgId(argument);
    CSkeletonSprite* target = nullptr;
    uint8_t *atlasText = nullptr, *jsonText = nullptr;
    int32_t atlasSize = 0, jsonSize = 0;
    std::string dir;
    bool again = false;
    {
        Locked lock;
        SkeletonLoadJob* job = JobOf(id);
        if (job == nullptr) {
            g_TextureLoadManager.m_jobsInFlight.fetch_sub(1);
            return;
        }
        again = job->pending > 0;
    }
    if (again) {
        // Both reads are not in yet: look again later (this task keeps its
        // place among the jobs in flight).
        std::this_thread::yield();
        if (g_pJobManager->SubmitTask(ParseSkeletonFilesTask, argument, -1, nullptr, 0, false) >= 0) return;
        Locked lock;
        if (SkeletonLoadJob* job = JobOf(id)) job->result = 13;
        g_TextureLoadManager.m_jobsInFlight.fetch_sub(1);
        return;
    }
    {
        Locked lock;
        SkeletonLoadJob* job = JobOf(id);  // the reads are in: pending stays 0
        if (job == nullptr) {
            g_TextureLoadManager.m_jobsInFlight.fetch_sub(1);
            return;
        }
        target = job->target;
        job->target = nullptr;
        atlasText = job->atlasText, atlasSize = job->atlasSize;
        jsonText = job->jsonText, jsonSize = job->jsonSize;
        job->atlasText = job->jsonText = nullptr;
        dir = job->dir;
    }
    SkeletonDeferredPages pages;
    std::string error;
    const int32_t result =
        target == nullptr ? 12 : Parse(target, atlasText, atlasSize, jsonText, jsonSize, dir, &pages, &error);
    if (atlasText != nullptr) MemoryManager::Free(atlasText);
    if (jsonText != nullptr) MemoryManager::Free(jsonText);
    {
        Locked lock;
        if (SkeletonLoadJob* job = JobOf(id)) {
            job->target = target;
            job->deferred = std::move(pages);
            job->error = std::move(error);
            job->result = result;
            target = nullptr;
        }
    }
    DisposeParsed(target);  // the request went while the texts were parsed
    g_TextureLoadManager.m_jobsInFlight.fetch_sub(1);
}

char* Copy(const std::string& s) {
    auto* c = static_cast<char*>(VN_ALLOC(s.size() + 1, false));
    std::memcpy(c, s.c_str(), s.size() + 1);
    return c;
}

// The parse's outcome moves the request on (main thread, under the lock):
// built, its page images become the file list; otherwise it fails.
void Apply(AsyncImageRequest* r, SkeletonLoadJob* job) {
    if (job->result == 2) {
        job->target->atlas->rendererObject = job;  // pages wait for their textures
        for (int32_t i = 0; i < r->fileCount; ++i) VN_FREE(r->files[i]);
        delete[] r->files;
        r->files = nullptr;
        r->fileCount = int32_t(job->deferred.paths.size());
        if (r->fileCount > 0) {
            r->files = new char*[size_t(r->fileCount)];
            for (int32_t i = 0; i < r->fileCount; ++i) r->files[i] = Copy(job->deferred.paths[size_t(i)]);
        }
        r->decode = r->prefetch;
        r->decoded = 1;
        r->skeletonLoad = 2;
        r->state.store(r->fileCount > 0 ? AIR_READ : AIR_BUILD);
        return;
    }
    if (!job->error.empty()) g_DebugConsole->Output("Error: %s\n", job->error.c_str());
    r->state.store(job->result == 12 ? AIR_NO_FILES : AIR_WAIT_REFUSED);
}

}  // namespace skeleton_async

using namespace skeleton_async;

SkeletonLoadJob::~SkeletonLoadJob() {
    if (atlasText != nullptr) MemoryManager::Free(atlasText);
    if (jsonText != nullptr) MemoryManager::Free(jsonText);
    delete target;  // main thread: its deferred pages have nothing to free
}

bool CSkeletonSprite::LoadFilesAsync(const char* base, const char* dir, int requestId) {
    Locked lock;
    AsyncImageRequest* r = g_TextureLoadManager.FindAsyncRequest(requestId);
    if (r == nullptr || r->skeletonLoad != 1 || r->skeleton != nullptr) return false;
    SkeletonSprite_InstallHooks();
    auto* job = new SkeletonLoadJob();
    job->requestId = requestId;
    job->dir = dir;
    job->target = this;
    job->pending = 2;
    r->skeleton = job;
    const bool workers = g_pJobManager != nullptr;
    for (const bool isJson : {false, true}) {
        const std::string name = std::string(dir) + base + (isJson ? ".json" : ".atlas");
        int32_t size = 0;
        if (LoadSave_SaveFileExists(name.c_str())) {
            StoreText(job, isJson, LoadSave_ReadSaveFile(name.c_str(), &size), size);
        } else if (LoadSave_BundleFileExists(name.c_str())) {
            if (workers) {
                g_TextureLoadManager.m_jobsInFlight.fetch_add(1);
                if (LoadSave_ReadBundleFileAsync(name.c_str(), isJson ? OnSkeletonJsonFileRead : OnSkeletonAtlasFileRead,
                                                 IdArg(requestId)))
                    continue;
                g_TextureLoadManager.m_jobsInFlight.fetch_sub(1);
            }
            StoreText(job, isJson, LoadSave_ReadBundleFile(name.c_str(), &size), size);
        }
        --job->pending;
    }
    if (workers) {
        g_TextureLoadManager.m_jobsInFlight.fetch_add(1);
        if (g_pJobManager->SubmitTask(ParseSkeletonFilesTask, IdArg(requestId), -1, nullptr, 0, false) >= 0)
            return true;
        g_TextureLoadManager.m_jobsInFlight.fetch_sub(1);
    }
    // No worker to parse on: the texts are in hand, parse them here.
    job->target = nullptr;
    job->result = Parse(this, job->atlasText, job->atlasSize, job->jsonText, job->jsonSize, job->dir,
                        &job->deferred, &job->error);
    job->target = this;
    return true;
}

bool CSkeletonSprite::CreateDeferredPageTextures(AsyncImageRequest* r) {
    auto* job = r != nullptr ? static_cast<SkeletonLoadJob*>(r->skeleton) : nullptr;
    if (job == nullptr || job->target != this || atlas == nullptr || atlas->rendererObject != job) return false;
    for (size_t i = 0; i < job->deferred.pages.size(); ++i) {
        spine::AtlasPage* page = job->deferred.pages[i];
        if (page == nullptr || int32_t(i) >= r->fileCount) continue;
        int w = 0, h = 0;
        int32_t texture = -1;
        uint8_t* pixels = r->pixels != nullptr ? r->pixels[i].exchange(nullptr) : nullptr;
        if (pixels != nullptr) {
            // Decoded in the background (prefetch).
            w = r->widths[i].load(), h = r->heights[i].load();
            if (w > 0 && h > 0) texture = GR_Texture_Create(w, h, pixels, size_t(w) * size_t(h) * 4, 6, 0);
            Image_Free(pixels);
        } else if (r->data != nullptr && r->data[i].load() != nullptr) {
            texture = SkeletonPage_CreateTexture(r->data[i].load(), size_t(r->sizes[i].load()), &w, &h);
        }
        if (texture < 0) continue;
        auto* rec = new AtlasPageTexture();
        rec->texture = texture;
        page->rendererObject = rec;
        page->width = w;
        page->height = h;
    }
    atlas->rendererObject = nullptr;
    return true;
}

void SkeletonLoad_Step(AsyncImageRequest* r, bool asynchronous) {
    Locked lock;
    auto* job = static_cast<SkeletonLoadJob*>(r->skeleton);
    if (job == nullptr) {
        // The first step starts the load from the request's file name.
        const char* path = r->files != nullptr && r->fileCount > 0 ? r->files[0] : nullptr;
        if (path == nullptr) return r->state.store(AIR_NO_FILES);
        auto* k = new CSkeletonSprite();
        bool taken = false;
        if (asynchronous) {
            taken = k->LoadFromPath(path, r->id);
        } else {
            // Not queued: the request is not in the manager's list, so the
            // texts are read and parsed here, now.
            std::string dir, base;
            SkeletonSprite_SplitPath(path, dir, base);
            job = new SkeletonLoadJob();
            job->requestId = r->id;
            job->dir = dir;
            r->skeleton = job;
            for (const bool isJson : {false, true}) {
                const std::string name = dir + base + (isJson ? ".json" : ".atlas");
                int32_t size = 0;
                uint8_t* bytes = nullptr;
                if (LoadSave_SaveFileExists(name.c_str())) {
                    bytes = LoadSave_ReadSaveFile(name.c_str(), &size);
                } else if (LoadSave_BundleFileExists(name.c_str())) {
                    bytes = LoadSave_ReadBundleFile(name.c_str(), &size);
                }
                StoreText(job, isJson, bytes, size);
            }
            SkeletonSprite_InstallHooks();
            job->result = Parse(k, job->atlasText, job->atlasSize, job->jsonText, job->jsonSize, job->dir,
                                &job->deferred, &job->error);
            job->target = k;
            taken = true;
        }
        if (!taken) {
            delete k;
            return r->state.store(AIR_WAIT_REFUSED);
        }
        job = static_cast<SkeletonLoadJob*>(r->skeleton);
    }
    if (job->result != 0) Apply(r, job);
}

void SkeletonLoad_Free(void* load) { delete static_cast<SkeletonLoadJob*>(load); }

void OnSkeletonPageFileRead(AsyncImageRequest* r, int32_t page, uint8_t* bytes, int32_t size) {
    if (bytes != nullptr && size >= 1 && page >= 0 && page < r->fileCount && r->data != nullptr) {
        if (uint8_t* old = r->data[page].exchange(bytes)) VN_FREE(old);
        r->sizes[page].store(size);
    } else {
        VN_FREE(bytes);
    }
    if (r->outstanding.fetch_sub(1) == 1 && r->state.load() == AIR_WAIT_READ) WaitSkeletonPagesTask(r);
}

void WaitSkeletonPagesTask(AsyncImageRequest* r) { r->state.store(r->prefetch != 0 ? AIR_DECODE : AIR_BUILD); }

void MarkSkeletonPagesLoaded(AsyncImageRequest* r) { r->state.store(AIR_BUILD); }

void OnSkeletonPageDecoded(AsyncImageRequest* r, int32_t page, uint8_t* pixels, int32_t width, int32_t height) {
    if (pixels == nullptr || width <= 0 || height <= 0 || page < 0 || page >= r->fileCount) {
        if (pixels != nullptr) Image_Free(pixels);
        return;
    }
    r->widths[page].store(width);
    r->heights[page].store(height);
    if (uint8_t* old = r->pixels[page].exchange(pixels)) Image_Free(old);
}
