// Cameras and views: a camera turns a rectangle of the room (position, size,
// rotation) into the view and projection matrices the renderer draws with,
// and can follow an instance or run scripts of its own. Every camera lives
// in the one camera manager under an integer id. Also the rectangle views
// (a plain rectangle through the default camera, with a 16-entry cache),
// the script-reference check the camera and layer script setters share, and
// the rotated-bounds helper.
//
// Matrices are row-major 4x4 floats for row vectors (Matrix.h).
//
// Main thread only; the collector reaches cameras only through their
// proxies' marking.
#pragma once

#include <vector>

#include <cstdint>

#include "runner/Code/RValue.h"
#include "runner/Variable/QXObjectBase.h"

class CInstance;
class CCamera;
class IBuffer;
struct RoomView;
struct RunningRoomViews;

// The collector's handle of a camera: keeps method-valued scripts alive
// while the camera holds them. Kind 7, a root while its camera lives.
class Camera_GCProxy : public QXObjectBase {
public:
    explicit Camera_GCProxy(CCamera* camera);
    ~Camera_GCProxy() override = default;
    bool Mark(uint32_t* markBits, int32_t bitCount) override;
    void Free(bool keepTable) override;
    void ThreadFree(bool keepTable, GCThreadContext* context) override;
    // Forgets the camera and leaves the roots; the collector frees it later.
    void Detach();

    CCamera* camera;
};

class CCamera {
public:
    CCamera();
    ~CCamera();
    CCamera(const CCamera&) = delete;
    CCamera& operator=(const CCamera&) = delete;

    // Detaches the proxy and makes the three scripts undefined.
    void Release();

    // Orthographic / perspective view around (cx, cy); both clear dirty.
    void Build2DView(float cx, float cy);
    void Build3DView(float cx, float cy);
    // Around the rectangle's centre, 2D or 3D by projMat element 11.
    void Rebuild();
    void SetViewMat(const float* m);
    void SetProjMat(const float* m);
    void Update2DFlag();
    // Rebuilds when dirty, then makes the matrices current in the renderer
    // (projection mirrored in y for the render targets).
    void Apply();
    // The update script, or target following; then a rebuild when dirty.
    void Update();
    void Begin() { RunScript(&beginScript); }
    void End() { RunScript(&endScript); }
    // Runs a script value with the manager's script instance; true when a
    // script was due (a method, or an index other than -1).
    bool RunScript(const RValue* script);
    // Six matrices, the rectangle and the angle.
    static void CopyTransforms(CCamera* destination, const CCamera* source);

    // Check the value (raising "<name> :: invalid script reference" and
    // changing nothing when it is none), then store a counted copy.
    void SetBeginScript(const RValue* value);
    void SetEndScript(const RValue* value);
    void SetUpdateScript(const RValue* value);

    int32_t GetID() const { return id; }
    float GetViewX() const { return viewX; }
    float GetViewY() const { return viewY; }
    float GetViewWidth() const { return viewWidth; }
    float GetViewHeight() const { return viewHeight; }
    float GetViewAngle() const { return angle; }
    bool Is2D() const { return is2D != 0; }
    bool IsDirty() const { return dirty != 0; }
    // Copy a matrix out, rebuilding first when dirty.
    void GetProjMat(float* out);
    void GetViewMat(float* out);
    void GetViewProjMat(float* out);
    void GetInvViewProjMat(float* out);
    // Store the field only.
    void SetViewX(float v) { viewX = v; }
    void SetViewY(float v) { viewY = v; }
    void SetViewWidth(float v) { viewWidth = v; }
    void SetViewHeight(float v) { viewHeight = v; }
    void SetViewAngle(float v) { angle = v; }

    // The saved record (without the leading id, which the table writes).
    void Serialise(IBuffer* buffer) const;
    // False when the record is cut short or mistyped; the camera may then
    // hold part of it (the caller discards it).
    bool Deserialise(IBuffer* buffer);

    Camera_GCProxy* proxy;
    float projMat[16];
    float viewMat[16];
    float viewProjMat[16];
    float invProjMat[16];
    float invViewMat[16];
    float invViewProjMat[16];
    float viewX, viewY, viewWidth, viewHeight;
    float speedX, speedY;
    float borderX, borderY;
    float angle;
    int32_t followTarget;  // instance id (>= 100000), object index, -1 none
    int32_t id;
    RValue beginScript, endScript, updateScript;
    uint8_t is2D;
    uint8_t dirty;
    uint8_t roomCopy;
    uint8_t keepAtRoomEnd;

private:
    void StoreScript(RValue* field, const RValue* value, const char* builtin);
    void DerivedMatrices();
};

class CCameraManager {
public:
    CCameraManager();
    ~CCameraManager();
    CCameraManager(const CCameraManager&) = delete;
    CCameraManager& operator=(const CCameraManager&) = delete;

    CCamera* GetCamera(int32_t id);
    CCamera* GetActiveCamera() const { return activeCamera; }
    void SetActiveCamera(int32_t id);
    int32_t FindIndex(int32_t id);
    CCamera* CreateCamera();
    CCamera* CreateCameraFromView(const RoomView& view);
    CCamera* CloneCamera(int32_t sourceId);
    void DestroyCamera(int32_t id);
    void InsertAt(CCamera* camera, int32_t id);
    CCamera* GetDefaultCamera();
    void RefreshViewCache();
    void RoomStart();
    void RoomEnd();
    void DestroyAll();
    void Serialise(IBuffer* buffer);
    // Reads a table written by Serialise. A table cut short or holding a
    // count or id no table can have fails with a message on the error
    // console and leaves the cameras as they were.
    bool Deserialise(IBuffer* buffer);

    // Cameras in the table (tests and the game save).
    int32_t Count() const;
    int32_t Capacity() const { return capacity; }
    CCamera* At(int32_t slot) const { return slot >= 0 && slot < capacity ? cameras[slot] : nullptr; }
    CCamera* ViewCacheSlot(int32_t i) const { return i >= 0 && i < 9 ? viewCameras[i] : nullptr; }
    int32_t LastHit() const { return lastHit; }

    // Every camera goes; the staged ones take their saved ids.
    void ReplaceAll(struct CameraTableStaged* staged);

    // Cameras destroyed while a camera script ran are out of the table but
    // kept until no caller can still be using them (the next room draw, the
    // room's end or the whole table's end).
    void FreeDestroyed();
    int32_t DestroyedPending() const { return int32_t(destroyed.size()); }

    CCamera* activeCamera;
    CInstance* scriptInstance;
    int32_t scriptDepth = 0;  // camera scripts running now

private:
    void Grow(int32_t newCapacity);
    int32_t FreeSlot();
    void Place(CCamera* camera, int32_t slot);

    CCamera** cameras;
    CCamera* viewCameras[9];
    int32_t capacity;
    int32_t firstFreeHint;
    int32_t lastHit;
    CCamera* defaultCamera;
    std::vector<CCamera*> destroyed;
};

// A camera table read from a save and not applied yet (the game state load
// reads every block before it changes anything).
struct CameraTableStaged;
// Null, with a message on the error console, when the table is cut short or
// holds a count or id no table can have.
CameraTableStaged* Camera_ReadTable(IBuffer* buffer);
// Replaces every camera by the staged ones (at their saved ids) and frees
// the staging.
void Camera_ApplyTable(CameraTableStaged* staged);
void Camera_FreeTable(CameraTableStaged* staged);

extern CCameraManager g_CameraManager;
// The id camera_get_default reports and plain rectangle views use.
extern int32_t defaultCameraId;

// Runner initialisation: every camera goes, then one is made and becomes the
// default camera.
void Camera_CreateStartupDefault();

// Points camera at the rectangle (x, y, w, h) rotated by angle degrees and
// applies it; 2D cameras reuse the matrices of a cached rectangle.
void Camera_SetFromRect(float x, float y, float w, float h, float angle, CCamera* camera);
// Camera_SetFromRect on the default camera, which becomes the active one;
// the camera that was active before.
CCamera* Camera_ApplyRectView(float x, float y, float w, float h, float angle);
// The room drawer's surface camera (made on first use, in no table: its id
// is -1) looks at the rectangle and becomes the active camera; the camera
// that was active before. Render targets switch to it.
namespace Graphics {
CCamera* SetSurfaceViewArea(float x, float y, float w, float h, float angle);
}
bool Camera_IsSurfaceCamera(const CCamera* camera);
// Empties the rectangle cache (restart, tests).
void Camera_ResetRectCache();

// What cameras ask of the world: the position of the instance a follow
// target names (an instance id, or an object index for its first live
// instance), with its box brought up to date first; the running room's size;
// a camera script run as self; the object index scripts see as the event's
// while one runs; and the running room's views (RoomView.h). The frame
// installs them at start-up (Runner_InstallCoreHooks); until then no target
// is found, no room runs, no script runs and the object index reads -1.
struct CameraWorldHooks {
    bool (*followedPosition)(int32_t target, float* x, float* y);
    bool (*roomSize)(float* width, float* height);
    void (*callScript)(int32_t index, CInstance* self, RValue* result);
    int32_t (*eventObject)();
    void (*setEventObject)(int32_t object);
    bool (*roomViews)(RunningRoomViews* out);
};
// Installs the hooks (copied); null removes them.
void Camera_SetWorldHooks(const CameraWorldHooks* hooks);
// The running room's size through the hooks; false when no room runs.
bool Camera_RoomSize(float* width, float* height);
// The running room's views through the hooks; false when no room runs.
bool Camera_RoomViews(RunningRoomViews* out);
// Entries of the rectangle cache in use, and how many rebuilt their
// matrices (cache misses) since the last reset.
int32_t Camera_RectCacheUsed();
int32_t Camera_RectCacheMisses();

// Whether value can be stored as a script: a number, int32, int64, bool, a
// method or a "script" ref. Anything else raises "<builtin> :: invalid
// script reference" and answers false.
bool Script_CheckReference(const RValue* value, const char* builtin);

struct RectF {
    float left, top, right, bottom;
};
// The bounding box of rect rotated by angle degrees about (px, py); the
// rectangle itself when |angle| is within the comparison epsilon. The
// rotated path uses the corners (0, 0) .. (right, bottom).
RectF Rect_RotatedBounds(const RectF& rect, float px, float py, float angle);

// The matrices the window-to-room mappings read for a view's camera; false
// when the id names no camera. Camera_InstallServices (Room/RoomCameras.h)
// installs it.
bool Camera_GetWindowMatrices(int32_t id, float viewProjection[16], float inverseViewProjection[16]);
// A camera made from a view of a room being read, its id; whether a camera
// has this id; a duplicated room's camera no longer goes when a room ends.
int32_t Camera_CreateFromView(const RoomView& view);
bool Camera_Exists(int32_t id);
void Camera_ReleaseRoomCamera(int32_t id);
// The room transitions' share, over the starting or ending room's
// kRoomViewCount views (null: no room). A fresh start gives each view a
// copy of its camera; the end marks the views' cameras kept when the room
// is persistent.
void Camera_RoomStartViews(RoomView* views, bool fresh);
void Camera_RoomEndViews(const RoomView* views, bool persistent);
