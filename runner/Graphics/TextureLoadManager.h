// The texture load manager: one request per texture, one per texture group
// and one per asynchronous image-file request of the sprite layer, each a
// small state machine that the frame advances once (TextureLoadManager::
// Update) while file reads and image decoding run on the job manager's
// workers. Synchronous requests run to their end at once on the caller's
// thread.
//
// The request lists and every lookup are guarded by "TextureLoadMutex";
// the machines, the texture records and the groups belong to the main
// thread. Worker completions find their request by id under the lock (it
// may be gone: then what they carry is freed) and store the next state.
#pragma once

#include <atomic>
#include <cstdint>

struct CTexture;
struct TPageEntry;
class Mutex;

// Texture request states.
enum : uint32_t {
    TLR_START = 0,
    TLR_READ = 1,
    TLR_WAIT_READ = 2,
    TLR_DECODE = 3,
    TLR_WAIT_DECODE = 4,
    TLR_BUILD = 5,
    TLR_BUILD_PIXELS = 6,
    TLR_PREFETCH = 7,
    TLR_LOADED = 8,
    TLR_CANCELLED = 9,
    TLR_FINISHED = 10,
    TLR_NO_TEXTURE = 11,
    TLR_NO_DATA = 12,
    TLR_DECODE_FAILED = 13,
    TLR_FAILED = 14,
};

struct TextureLoadRequest {
    int32_t id = 0;
    int32_t textureId = -1;
    uint8_t fetch = 0;
    char* fileName = nullptr;
    std::atomic<uint8_t*> data{nullptr};
    std::atomic<int32_t> size{0};
    // False for bytes that belong to the game file (never freed here).
    bool ownsData = true;
    std::atomic<uint8_t*> pixels{nullptr};
    std::atomic<int32_t> width{0}, height{0};
    int32_t decodeKind = 0;  // 1 PNG, 2 DeltaImage, 3 GIF, 4 JPEG
    std::atomic<uint32_t> state{TLR_START};
    uint8_t cancelled = 0;
    CTexture* texture = nullptr;
    TextureLoadRequest *prev = nullptr, *next = nullptr;
};

struct TextureGroupRequest {
    int32_t id = 0;
    int32_t group = -1;
    uint8_t fetch = 0;
    std::atomic<uint32_t> state{0};
    uint8_t cancelled = 0;
    TextureGroupRequest *prev = nullptr, *next = nullptr;
};

// Image request states.
enum : uint32_t {
    AIR_START = 0,
    AIR_WAIT_START = 1,
    AIR_READ = 2,
    AIR_WAIT_READ = 3,
    AIR_DECODE = 4,
    AIR_WAIT_DECODE = 5,
    AIR_BUILD = 6,
    AIR_DONE = 7,
    AIR_FAILED = 8,
    AIR_CANCELLED = 9,
    AIR_REPORTED = 10,
    AIR_FINISHED = 11,
    AIR_NO_FILES = 12,
    AIR_WAIT_REFUSED = 13,
    AIR_DECODE_REFUSED = 14,
    AIR_BUILD_FAILED = 15,
};

struct AsyncImageRequest {
    AsyncImageRequest() = default;
    ~AsyncImageRequest();
    AsyncImageRequest(const AsyncImageRequest&) = delete;
    AsyncImageRequest& operator=(const AsyncImageRequest&) = delete;

    int32_t id = 0;
    int32_t sprite = -1;
    uint8_t decode = 1;
    char* name = nullptr;  // reported as "filename"
    int32_t httpStatus = 200;
    char** files = nullptr;
    int32_t fileCount = 0;
    std::atomic<uint8_t*>* data = nullptr;
    std::atomic<int32_t>* sizes = nullptr;
    std::atomic<uint8_t*>* pixels = nullptr;
    std::atomic<int32_t>* widths = nullptr;
    std::atomic<int32_t>* heights = nullptr;
    std::atomic<int32_t> outstanding{0};
    std::atomic<uint32_t> state{AIR_START};
    uint8_t cancelled = 0, failed = 0, handedOver = 0;
    // The sprite layer's strip: the first file's image cut into frames
    // (at least 1) with the origin; with prefetch the decoded pixels are
    // kept for the texture. Its bytes come from the sprite layer instead of
    // the file list when external (a URL fetch), readFailed set when that
    // failed. The decode hook stores the frames' trimmed entries (owned
    // until handed to the sprite) and the box (left, right, top, bottom);
    // decoded says the image decoded. A skeleton file (skeletonLoad 1) is
    // read and parsed by the skeleton loader into the skeleton slot (its
    // load record, owned here until the sprite takes what it built); its
    // page images then become the file list (skeletonLoad 2).
    int32_t frames = 1;
    int32_t xOrigin = 0, yOrigin = 0;
    uint8_t prefetch = 0, external = 0, readFailed = 0, decoded = 0, undecodable = 0;
    TPageEntry* entries = nullptr;
    float box[4] = {0, 0, 0, 0};
    void* skeleton = nullptr;
    uint8_t skeletonLoad = 0;
    AsyncImageRequest *prev = nullptr, *next = nullptr;
};

template <typename T>
struct RequestList {
    T* head = nullptr;
    T* tail = nullptr;
    int32_t count = 0;
    void Append(T* r) {
        r->prev = tail;
        r->next = nullptr;
        (tail != nullptr ? tail->next : head) = r;
        tail = r;
        ++count;
    }
    void Unlink(T* r) {
        (r->prev != nullptr ? r->prev->next : head) = r->next;
        (r->next != nullptr ? r->next->prev : tail) = r->prev;
        r->prev = r->next = nullptr;
        --count;
    }
};

class TextureLoadManager {
public:
    TextureLoadManager();
    // Creates the lock once.
    void Init();
    // Once a frame: every request one step; finished ones are removed.
    void Update();

    bool LoadGroup(int32_t group, bool fetch, bool asynchronous);
    bool UnloadGroup(int32_t group);
    // -1 unknown group, 0 not loaded, 1 loading, 2 loaded, 3 fetched.
    int32_t GetGroupStatus(int32_t group);

    // Asynchronous: one step (the request is appended on its first call);
    // synchronous: to the end. Texture and group requests give success.
    bool ProcessTextureRequest(TextureLoadRequest* request, bool asynchronous);
    bool ProcessGroupRequest(TextureGroupRequest* request, bool asynchronous);
    void ProcessImageRequest(AsyncImageRequest* request, bool asynchronous);

    TextureLoadRequest* FindTextureRequest(int32_t id);
    // The id of a pending request of the group (with fetch, only one asking
    // for it), or -1.
    int32_t FindGroupRequest(int32_t group, bool fetchOnly);
    AsyncImageRequest* FindAsyncRequest(int32_t id);
    // A pending request of the texture (with fetch, only one asking for it).
    TextureLoadRequest* FindTextureRequestFor(int32_t textureId, bool fetchOnly);

    void CancelTextureRequests(int32_t textureId, bool alsoGroup);
    void CancelGroupRequests(int32_t group, bool alsoTextures);
    void CancelSpriteRequests(int32_t sprite);

    // Worker completions (any thread).
    void OnTextureFileRead(uint8_t* data, int32_t size, int32_t requestId);
    void OnTextureDecoded(uint8_t* pixels, int32_t width, int32_t height, int32_t requestId);

    int32_t NextTextureRequestId();
    int32_t NextGroupRequestId();
    int32_t NextImageRequestId();

    // Requests run over frames only once the lock exists and the mode asks.
    bool RunsAsynchronously() const;
    // Cancels everything, waits for the worker jobs in flight and frees
    // every request (game end).
    void FreeAll();
    // Worker jobs (reads, decodes) not yet completed.
    int32_t JobsInFlight() const { return m_jobsInFlight.load(); }

    RequestList<TextureLoadRequest> m_textureRequests;
    RequestList<AsyncImageRequest> m_imageRequests;
    RequestList<TextureGroupRequest> m_groupRequests;
    uint8_t m_implicitLoading = 1;
    uint8_t m_debugMode = 0;
    uint8_t m_asynchronous = 1;
    int32_t m_fallbackSprite = -1;
    Mutex* m_pLock = nullptr;

    std::atomic<int32_t> m_jobsInFlight{0};

private:
    int32_t m_textureIds = 0, m_groupIds = 0, m_imageIds = 0;
    bool StepTexture(TextureLoadRequest* r, bool asynchronous);
    void StepGroup(TextureGroupRequest* r, bool asynchronous, bool* result);
    void StepImage(AsyncImageRequest* r, bool asynchronous);
};

extern TextureLoadManager g_TextureLoadManager;

// The sprite layer's share of image requests: whether the sprite exists and
// the frame building from the files' data and pixels (true on success). Null
// hooks: no sprite exists.
extern bool (*g_ImageRequestSpriteExists)(int32_t sprite);
extern bool (*g_ImageRequestBuildFrames)(AsyncImageRequest* request);
// The skeleton loader's share (main thread, under the lock): one step of a
// skeleton request still reading or parsing its texts, and the release of
// its load record when the request goes.
extern void (*g_ImageRequestSkeletonStep)(AsyncImageRequest* request, bool asynchronous);
extern void (*g_ImageRequestFreeSkeleton)(void* load);
// The skeleton loader's page images (skeletonLoad 2, under the lock): a
// page's read bytes (taken; null or empty when the read gave nothing), the
// end of the reads, the end of the decodes. Each moves the request on.
extern void (*g_ImageRequestSkeletonPageRead)(AsyncImageRequest* request, int32_t page, uint8_t* bytes, int32_t size);
extern void (*g_ImageRequestSkeletonPagesRead)(AsyncImageRequest* request);
extern void (*g_ImageRequestSkeletonPagesDecoded)(AsyncImageRequest* request);
// Called under the lock with a file's decoded pixels (any thread); takes
// them. Null hook: the pixels are only stored.
extern void (*g_ImageRequestDecoded)(AsyncImageRequest* request, int32_t file, uint8_t* pixels, int32_t width,
                                     int32_t height);

// A new image request of a sprite over the files (names copied); it is
// queued and advanced by the frame (or run at once in synchronous mode).
// Its id.
int32_t TextureLoadManager_AddImageRequest(int32_t sprite, const char* reportedName, const char* const* files,
                                           int32_t fileCount, bool decode);
// As above with the strip fields set before the request first runs (files
// null and external: the bytes come from Sprite_OnHttpAsyncData; skeleton:
// a skeleton file, read by the skeleton loader).
int32_t TextureLoadManager_AddStripRequest(int32_t sprite, const char* reportedName, const char* file,
                                           int32_t frames, int32_t xOrigin, int32_t yOrigin, bool prefetch,
                                           bool external, bool skeleton);
// The bytes of an external request (main thread): null or empty bytes fail
// the request as a failed read, with the HTTP status kept for the event.
void TextureLoadManager_SupplyImageBytes(int32_t requestId, uint8_t* bytes, int32_t size, int32_t httpStatus);

// The texture table's load step (GR_Texture_EnsureLoaded, steps 3 to 7).
bool TextureLoadManager_EnsureLoaded(int32_t id, CTexture* texture, bool reportQueued, bool force,
                                     bool synchronous, bool wholeGroup);
// The frame stage that advances the requests.
void TextureLoadManager_Update();
// The page bytes of a texture: a run-time group's buffer copied, or the
// external file read (save area at once, else the bundle: asynchronously
// when asked). True with bytes in hand or a read queued (*queued).
bool TextureLoadManager_ReadPage(TextureLoadRequest* request, bool asynchronous, bool* queued);
