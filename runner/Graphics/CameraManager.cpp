// The camera table, its look-ups, room start and end, the saved table and
// the rectangle views with their cache.
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "runner/Buffer/Buffer.h"
#include "runner/Buffer/BufferRecordReader.h"
#include "runner/Code/Console.h"
#include "runner/Code/GC.h"
#include "runner/Code/Operators.h"
#include "runner/Graphics/AppSurface.h"
#include "runner/Graphics/Camera.h"
#include "runner/Graphics/FrameTiming.h"
#include "runner/Graphics/Graphics.h"
#include "runner/Graphics/Matrix.h"
#include "runner/Graphics/SurfaceTable.h"
#include "runner/Graphics/RoomView.h"
#include "runner/Object/Instance.h"
#include "runner/Platform/MemoryManager.h"

// Keeps the cameras in a growable pointer table where a camera's slot number becomes its id, and
// finds them through the last slot hit, then a small cache of view cameras, then a scan. Creating,
// cloning and loading all end in Place, while destruction empties the slot and rebuilds the view
// cache, whose plain pointers would otherwise outlive the camera. A starting room clones its
// views' cameras before that cache is refreshed; an ending room flags the cameras to keep before
// the other copies go. A saved table is staged completely before it replaces anything. Rectangle
// views reuse matrices from cameras outside the table, stamped with the frame of their last use.
CCameraManager g_CameraManager;
// While this names no camera, Camera_ApplyRectView falls back to the manager's own default camera.
int32_t defaultCameraId = -1;

namespace camera_manager {

// More cameras than any game makes; a saved table beyond it is not ours.
constexpr int32_t kMaxSavedCameras = 1 << 20;
// The table never grows past this.
constexpr int64_t kCameraTableLimit = int64_t(kMaxSavedCameras) + 16;

// Taking the instance out of the keep-alive container leaves it to the collector; only when the
// collector is off must it be deleted here.
void DropInstance(CInstance* i) {
    if (i == nullptr) return;
    RemoveGlobalObject(i);
    if (!g_GCActive) delete i;
}

}  // namespace camera_manager

CCameraManager::CCameraManager()
    : activeCamera(nullptr),
      scriptInstance(nullptr),
      cameras(nullptr),
      viewCameras{},
      capacity(0),
      firstFreeHint(0),
      lastHit(-1),
      defaultCamera(nullptr) {}

CCameraManager::~CCameraManager() {
    // Process exit: the memory manager may already be gone, so the table is
    // left to the operating system.
}

// Only ever enlarges the table. Camera addresses stay valid across a call, because the pointers
// move and the cameras do not.
void CCameraManager::Grow(int32_t newCapacity) {
    if (newCapacity <= capacity) return;
    // Slots beyond the old capacity have to read as null, since FreeSlot and the scans take null
    // to mean empty.
    auto* grown = static_cast<CCamera**>(VN_ALLOC(sizeof(CCamera*) * size_t(newCapacity), true));
    if (cameras != nullptr) {
        std::memcpy(grown, cameras, sizeof(CCamera*) * size_t(capacity));
        VN_FREE(cameras);
    }
    cameras = grown;
    capacity = newCapacity;
}

// Returns an empty slot, doubling a full table: with 4 of 4 slots used it answers 4 and the
// capacity becomes 8. An empty table first grows to 1, because doubling 0 would give no room.
int32_t CCameraManager::FreeSlot() {
    if (capacity == 0) Grow(1);
    for (int32_t i = firstFreeHint; i < capacity; ++i)
        if (cameras[i] == nullptr) return i;
    const int32_t slot = capacity;
    Grow(capacity * 2);
    return slot;
}

// The slot must be within the capacity and empty, as a pointer already there would be overwritten
// without being freed. Any id the camera had before is replaced.
void CCameraManager::Place(CCamera* camera, int32_t slot) {
    cameras[slot] = camera;
    camera->id = slot;
    lastHit = slot;
}

int32_t CCameraManager::Count() const {
    int32_t n = 0;
    for (int32_t i = 0; i < capacity; ++i) n += cameras[i] != nullptr ? 1 : 0;
    return n;
}

// Tries the slot of the last success first, then scans and remembers where it found the id. A miss
// leaves lastHit alone.
int32_t CCameraManager::FindIndex(int32_t id) {
    if (lastHit >= 0 && lastHit < capacity && cameras[lastHit] != nullptr && cameras[lastHit]->id == id)
        return lastHit;
    for (int32_t i = 0; i < capacity; ++i) {
        if (cameras[i] != nullptr && cameras[i]->id == id) {
            lastHit = i;
            return i;
        }
    }
    return -1;
}

// A hit in the view cache does not move lastHit; only the scan in FindIndex does.
CCamera* CCameraManager::GetCamera(int32_t id) {
    if (lastHit >= 0 && lastHit < capacity && cameras[lastHit] != nullptr && cameras[lastHit]->id == id)
        return cameras[lastHit];
    for (CCamera* c : viewCameras)
        if (c != nullptr && c->id == id) return c;
    // -1 stands for no camera, so scanning the table for it would be wasted.
    if (id == -1) return nullptr;
    const int32_t i = FindIndex(id);
    return i >= 0 ? cameras[i] : nullptr;
}

// An id that names no camera also leaves no active camera, since GetCamera then answers null.
void CCameraManager::SetActiveCamera(int32_t id) { activeCamera = id == -1 ? nullptr : GetCamera(id); }

CCamera* CCameraManager::CreateCamera() {
    auto* camera = new CCamera();
    Place(camera, FreeSlot());
    return camera;
}

CCamera* CCameraManager::CreateCameraFromView(const RoomView& v) {
    CCamera* c = CreateCamera();
    c->viewX = v.viewX;
    c->viewY = v.viewY;
    c->viewWidth = v.viewWidth;
    c->viewHeight = v.viewHeight;
    c->borderX = float(v.borderX);
    c->borderY = float(v.borderY);
    c->speedX = float(v.speedX);
    c->speedY = float(v.speedY);
    c->followTarget = v.objectFollowed;
    c->angle = 0.0f;
    // The view is built around the centre: a view at (100, 50) sized 640 by 480 gives (420, 290).
    c->Build2DView(c->viewX + c->viewWidth / 2.0f, c->viewY + c->viewHeight / 2.0f);
    return c;
}

CCamera* CCameraManager::CloneCamera(int32_t sourceId) {
    CCamera* s = GetCamera(sourceId);
    if (s == nullptr) return nullptr;
    // s stays usable even if this grows the table. The copy gets its own slot and id.
    CCamera* c = CreateCamera();
    c->viewX = s->viewX;
    c->viewY = s->viewY;
    c->viewWidth = s->viewWidth;
    c->viewHeight = s->viewHeight;
    c->speedX = s->speedX;
    c->speedY = s->speedY;
    c->borderX = s->borderX;
    c->borderY = s->borderY;
    c->angle = s->angle;
    c->followTarget = s->followTarget;
    // Going through the setters gives the copy its own counted references to the scripts.
    c->SetBeginScript(&s->beginScript);
    c->SetEndScript(&s->endScript);
    c->SetUpdateScript(&s->updateScript);
    c->SetViewMat(s->viewMat);
    c->SetProjMat(s->projMat);
    // Marks the copy for RoomEnd, which destroys it unless keepAtRoomEnd is set.
    c->roomCopy = 1;
    c->keepAtRoomEnd = s->keepAtRoomEnd;
    return c;
}

void CCameraManager::DestroyCamera(int32_t id) {
    const int32_t i = FindIndex(id);
    if (i < 0) return;
    CCamera* c = cameras[i];
    // Shortcut pointers are cleared before the camera can be freed, so neither is left pointing at
    // it.
    if (c == activeCamera) activeCamera = nullptr;
    if (c == defaultCamera) defaultCamera = nullptr;
    GR_Surface_ForgetCamera(c->id);
    // The slot must be empty before RefreshViewCache runs, or its look-up by id would find this
    // camera again and cache it.
    cameras[i] = nullptr;
    if (lastHit == i) lastHit = -1;
    RefreshViewCache();
    // A script of this camera (or of another whose caller holds it) may be
    // running: the caller goes on with the camera after the script returns.
    if (scriptDepth > 0) {
        // Look-ups no longer find the camera, but its memory stays valid until FreeDestroyed runs
        // with no script active.
        destroyed.push_back(c);
    } else {
        delete c;
    }
}

void CCameraManager::FreeDestroyed() {
    // A call made while a script runs does nothing; the cameras wait for a later call.
    if (scriptDepth > 0) return;
    for (CCamera* c : destroyed) delete c;
    destroyed.clear();
}

// Takes ownership of the camera: it is either placed in the table or deleted. An id of -1 accepts
// whichever slot is free.
void CCameraManager::InsertAt(CCamera* camera, int32_t id) {
    if (camera == nullptr) return;
    if (id == -1) {
        Place(camera, FreeSlot());
        return;
    }
    if (id < 0) {
        delete camera;
        return;
    }
    if (id >= capacity) {
        const int64_t doubled = int64_t(capacity) * 2;
        // With capacity 8, id 10 asks for 16 slots and id 40 asks for 56. The sum is done in 64
        // bits so that a large id cannot overflow before the limit is checked.
        const int64_t wanted = id < doubled ? doubled : int64_t(id) + 16;
        if (wanted <= camera_manager::kCameraTableLimit) Grow(int32_t(wanted));
    }
    if (id >= capacity) {
        delete camera;
        return;
    }
    // The previous holder goes through DestroyCamera so that the pointers to it are dropped too.
    // If two entries ask for the same id, the later one wins.
    if (cameras[id] != nullptr) DestroyCamera(cameras[id]->id);
    Place(camera, id);
}

// Made on demand and again after the earlier one was destroyed. defaultCameraId is not changed
// here.
CCamera* CCameraManager::GetDefaultCamera() {
    if (defaultCamera == nullptr) defaultCamera = CreateCamera();
    return defaultCamera;
}

// Entry 0 is the camera of defaultCameraId and entry v + 1 that of view v, so kRoomViewCount may
// not exceed 8. Without a running room the view entries become null, which GetCamera skips.
void CCameraManager::RefreshViewCache() {
    const int32_t d = FindIndex(defaultCameraId);
    viewCameras[0] = d >= 0 ? cameras[d] : nullptr;
    RunningRoomViews room{};
    const bool running = Camera_RoomViews(&room);
    for (int32_t v = 0; v < kRoomViewCount; ++v) {
        CCamera* c = nullptr;
        if (running && room.views[v].cameraId >= 0) {
            const int32_t i = FindIndex(room.views[v].cameraId);
            c = i >= 0 ? cameras[i] : nullptr;
        }
        viewCameras[v + 1] = c;
    }
}

void CCameraManager::RoomStart() {
    // The instance is reused until RoomEnd or DestroyAll drops it.
    if (scriptInstance == nullptr) {
        scriptInstance = new CInstance(0.0f, 0.0f, 0, -1, false);
        // Held here only: the keep-alive container keeps the collector off it.
        AddGlobalObject(scriptInstance);
    }
    RefreshViewCache();
}

void CCameraManager::RoomEnd() {
    camera_manager::DropInstance(scriptInstance);
    scriptInstance = nullptr;
    for (int32_t i = 0; i < capacity; ++i) {
        CCamera* c = cameras[i];
        // DestroyCamera only empties slot i and shifts nothing, so the loop can carry on over the
        // same table.
        if (c != nullptr && c->roomCopy != 0 && c->keepAtRoomEnd == 0) DestroyCamera(c->id);
    }
    // Has to follow the loop, because each DestroyCamera call fills the view cache again.
    for (CCamera*& c : viewCameras) c = nullptr;
    FreeDestroyed();
}

// The table keeps its capacity and only its slots are emptied, so the next camera created gets id
// 0.
void CCameraManager::DestroyAll() {
    FreeDestroyed();
    for (int32_t i = 0; i < capacity; ++i) {
        delete cameras[i];
        cameras[i] = nullptr;
    }
    for (CCamera*& c : viewCameras) c = nullptr;
    activeCamera = nullptr;
    camera_manager::DropInstance(scriptInstance);
    scriptInstance = nullptr;
    lastHit = -1;
    defaultCamera = nullptr;
}

// Writes the capacity, then a 0 or 1 per slot, each 1 followed by the id and the camera's record.
// Two slots with only the second used give 2, 0, 1, 1, record. Camera_ReadTable depends on this
// order.
void CCameraManager::Serialise(IBuffer* b) {
    auto put = [b](double v) {
        RValue r;
        RValue_FromReal(&r, v);
        b->Write(eBuffer_S32, &r);
    };
    put(capacity);
    for (int32_t i = 0; i < capacity; ++i) {
        put(cameras[i] != nullptr ? 1 : 0);
        if (cameras[i] == nullptr) continue;
        put(cameras[i]->id);
        cameras[i]->Serialise(b);
    }
}

// Owns its cameras until ReplaceAll releases them, so freeing a staging that was never applied
// deletes them as well.
struct CameraTableStaged {
    struct Entry {
        int32_t id;
        std::unique_ptr<CCamera> camera;
    };
    std::vector<Entry> entries;
};

CameraTableStaged* Camera_ReadTable(IBuffer* b) {
    using camera_manager::kMaxSavedCameras;
    std::unique_ptr<CameraTableStaged> staged(new CameraTableStaged());
    BufferRecordReader r(b);
    const int32_t count = r.S32();
    // Counts slots, empty ones included. Bounding it here also bounds the loop below.
    if (!r.ok() || count < 0 || count > kMaxSavedCameras) {
        g_ErrorConsole->Output("Game load: the camera table is cut short or holds %d cameras\n", count);
        return nullptr;
    }
    for (int32_t k = 0; k < count; ++k) {
        const int32_t present = r.S32();
        if (!r.ok()) break;
        if (present == 0) continue;
        const int32_t id = r.S32();
        if (!r.ok()) break;
        // -1 is let through because InsertAt then picks a free slot.
        if (id < -1 || id >= kMaxSavedCameras) {
            g_ErrorConsole->Output("Game load: a saved camera has the id %d\n", id);
            return nullptr;
        }
        std::unique_ptr<CCamera> c(new CCamera());
        if (!c->Deserialise(b)) {
            g_ErrorConsole->Output("Game load: the camera table is cut short\n");
            return nullptr;
        }
        staged->entries.push_back(CameraTableStaged::Entry{id, std::move(c)});
    }
    // The breaks in the loop end up here, so a table that stops between records is rejected as a
    // whole.
    if (!r.ok()) {
        g_ErrorConsole->Output("Game load: the camera table is cut short\n");
        return nullptr;
    }
    return staged.release();
}

void Camera_FreeTable(CameraTableStaged* staged) { delete staged; }

void Camera_ApplyTable(CameraTableStaged* staged) {
    if (staged == nullptr) return;
    g_CameraManager.ReplaceAll(staged);
    delete staged;
}

void CCameraManager::ReplaceAll(CameraTableStaged* staged) {
    for (int32_t i = 0; i < capacity; ++i) {
        if (cameras[i] == nullptr) continue;
        GR_Surface_ForgetCamera(cameras[i]->id);
        delete cameras[i];
        cameras[i] = nullptr;
    }
    // Cleared before inserting, since all three may refer to cameras just deleted.
    activeCamera = nullptr;
    defaultCamera = nullptr;
    lastHit = -1;
    // release hands each camera to InsertAt, which places or deletes it, so the staging must not
    // free it again.
    for (CameraTableStaged::Entry& e : staged->entries) InsertAt(e.camera.release(), e.id);
    // Until this runs the view cache can still point at deleted cameras, so GetCamera must not be
    // called earlier in this function.
    RefreshViewCache();
}

bool CCameraManager::Deserialise(IBuffer* b) {
    CameraTableStaged* staged = Camera_ReadTable(b);
    if (staged == nullptr) return false;
    Camera_ApplyTable(staged);
    return true;
}

// --- start-up and room services ---------------------------------------------------------------

void Camera_CreateStartupDefault() {
    g_CameraManager.DestroyAll();
    defaultCameraId = g_CameraManager.CreateCamera()->id;
    Camera_ResetRectCache();
}

// On a fresh start each view is switched to a clone, so play does not alter the source camera: a
// view on camera 3 whose clone lands in slot 5 then holds 5. Views without a usable source get -1.
// Cloning comes first so that RoomStart refreshes the cache afterwards.
void Camera_RoomStartViews(RoomView* views, bool fresh) {
    if (views != nullptr && fresh) {
        for (int32_t k = 0; k < kRoomViewCount; ++k) {
            RoomView& v = views[k];
            CCamera* copy = v.cameraId >= 0 ? g_CameraManager.CloneCamera(v.cameraId) : nullptr;
            v.cameraId = copy != nullptr ? copy->id : -1;
        }
    }
    g_CameraManager.RoomStart();
}

void Camera_RoomEndViews(const RoomView* views, bool persistent) {
    if (views != nullptr) {
        for (int32_t k = 0; k < kRoomViewCount; ++k) {
            // Set before RoomEnd reads it. Writing 0 matters too, because a clone inherits the
            // flag from its source.
            if (CCamera* c = g_CameraManager.GetCamera(views[k].cameraId)) c->keepAtRoomEnd = persistent ? 1 : 0;
        }
    }
    g_CameraManager.RoomEnd();
}

int32_t Camera_CreateFromView(const RoomView& view) { return g_CameraManager.CreateCameraFromView(view)->id; }
bool Camera_Exists(int32_t id) { return id >= 0 && g_CameraManager.GetCamera(id) != nullptr; }
void Camera_ReleaseRoomCamera(int32_t id) {
    if (CCamera* c = id >= 0 ? g_CameraManager.GetCamera(id) : nullptr) c->roomCopy = 0;
}

// On false both output arrays are left untouched.
bool Camera_GetWindowMatrices(int32_t id, float viewProjection[16], float inverseViewProjection[16]) {
    CCamera* camera = id >= 0 ? g_CameraManager.GetCamera(id) : nullptr;
    if (camera == nullptr) return false;
    camera->GetViewProjMat(viewProjection);
    camera->GetInvViewProjMat(inverseViewProjection);
    return true;
}

// --- rectangle views --------------------------------------------------------------------------

namespace camera_manager {

constexpr int32_t kRectCacheSize = 16;
struct RectEntry {
    CCamera camera;
    int64_t stamp = -1;  // -1 free
};
// Allocated at the first call and never deleted, so no camera destructor runs for it at process
// exit.
RectEntry* RectCache() {
    static RectEntry* cache = new RectEntry[kRectCacheSize];
    return cache;
}
int32_t s_rectMisses = 0;

bool Near(float a, float b) { return std::fabs(double(a) - double(b)) <= g_MathEpsilon; }

}  // namespace camera_manager

void Camera_ResetRectCache() {
    for (int32_t i = 0; i < camera_manager::kRectCacheSize; ++i) camera_manager::RectCache()[i].stamp = -1;
    camera_manager::s_rectMisses = 0;
}

int32_t Camera_RectCacheUsed() {
    int32_t n = 0;
    for (int32_t i = 0; i < camera_manager::kRectCacheSize; ++i) n += camera_manager::RectCache()[i].stamp >= 0;
    return n;
}

int32_t Camera_RectCacheMisses() { return camera_manager::s_rectMisses; }

void Camera_SetFromRect(float x, float y, float w, float h, float angle, CCamera* camera) {
    using namespace camera_manager;
    if (camera == nullptr) return;
    if (camera->is2D == 0) {
        // Degrees become negated radians: angle 0 gives the up vector (0, 1, 0) and 90 gives about
        // (-1, 0, 0).
        const float r = -angle * 0.017453292f;
        // The eye sits one rectangle width before the plane z = 0, facing the centre: (0, 0, 640,
        // 480) puts it at (320, 240, -640).
        const float eye[3] = {x + w / 2, y + h / 2, -w}, at[3] = {x + w / 2, y + h / 2, 0.0f};
        const float up[3] = {std::sin(r), std::cos(r), 0.0f};
        float view[16], proj[16];
        Matrix_BuildLookAt(view, eye, at, up);
        // Unmirrored, as in CCamera::Build3DView.
        Matrix_BuildPerspective(proj, 1.0f, h / w, 1.0f, 32000.0f);
        // This path skips the cache and does not write the camera's rectangle or angle fields.
        camera->SetViewMat(view);
        camera->SetProjMat(proj);
        camera->Apply();
        Graphics::SetViewAreaRect(x, y, w, h, angle);
        return;
    }
    const int64_t frame = int64_t(g_FramePacing.frameCount);
    RectEntry* cache = RectCache();
    for (int32_t i = 0; i < kRectCacheSize; ++i) {
        RectEntry& e = cache[i];
        // A free entry may still hold an old rectangle, so it must be passed over before
        // comparing.
        if (e.stamp < 0) continue;
        const CCamera& c = e.camera;
        if (Near(c.viewHeight, h) && Near(c.viewWidth, w) && Near(c.viewX, x) && Near(c.viewY, y) &&
            Near(c.angle, angle)) {
            // Renewing the stamp keeps rectangles in regular use from being the oldest, and so
            // from being replaced.
            e.stamp = frame;
            // The matrices come along with the rectangle, so Build2DView is not needed; the camera
            // keeps its own id and scripts.
            CCamera::CopyTransforms(camera, &c);
            camera->Apply();
            return;
        }
    }
    ++s_rectMisses;
    camera->viewX = x;
    camera->viewY = y;
    camera->viewWidth = w;
    camera->viewHeight = h;
    camera->angle = angle;
    camera->Build2DView(x + w / 2, y + h / 2);
    camera->Apply();
    int32_t slot = -1;
    for (int32_t i = 0; i < kRectCacheSize && slot < 0; ++i)
        if (cache[i].stamp < 0) slot = i;
    // With no free entry the smallest stamp is replaced, and a tie goes to the lowest index:
    // stamps 7, 5, 5 pick index 1.
    if (slot < 0) {
        slot = 0;
        for (int32_t i = 1; i < kRectCacheSize; ++i)
            if (cache[i].stamp < cache[slot].stamp) slot = i;
    }
    CCamera::CopyTransforms(&cache[slot].camera, camera);
    cache[slot].stamp = frame;
}

namespace camera_manager {
CCamera* SurfaceCamera() {
    static CCamera* camera = new CCamera();
    return camera;
}
}  // namespace camera_manager

CCamera* Graphics::SetSurfaceViewArea(float x, float y, float w, float h, float angle) {
    CCamera* previous = g_CameraManager.activeCamera;
    CCamera* camera = camera_manager::SurfaceCamera();
    Camera_SetFromRect(x, y, w, h, angle, camera);
    // Set directly, because SetActiveCamera looks up by id and this camera's -1 would yield null.
    g_CameraManager.activeCamera = camera;
    return previous;
}

// Null answers false at once; any other pointer makes the surface camera if it does not exist yet.
bool Camera_IsSurfaceCamera(const CCamera* camera) {
    return camera != nullptr && camera == camera_manager::SurfaceCamera();
}

CCamera* Camera_ApplyRectView(float x, float y, float w, float h, float angle) {
    CCamera* previous = g_CameraManager.activeCamera;
    CCamera* camera = g_CameraManager.GetCamera(defaultCameraId);
    // The fallback leaves defaultCameraId as it is, so later calls come back to the same camera
    // until that id names one.
    if (camera == nullptr) camera = g_CameraManager.GetDefaultCamera();
    Camera_SetFromRect(x, y, w, h, angle, camera);
    g_CameraManager.activeCamera = camera;
    return previous;
}
