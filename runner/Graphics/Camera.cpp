// A camera: its matrices, scripts, target following and saved record; its
// collector proxy; the script-reference check and the rotated bounds.
#include "runner/Graphics/Camera.h"

#include <cmath>
#include <cstring>

#include "runner/Buffer/Buffer.h"
#include "runner/Buffer/BufferRecordReader.h"
#include "runner/Code/Error.h"
#include "runner/Code/GC.h"
#include "runner/Code/Operators.h"
#include "runner/Code/ScriptCall.h"
#include "runner/Graphics/Graphics.h"
#include "runner/Graphics/Matrix.h"
#include "runner/Object/Instance.h"
#include "runner/Variable/ScriptRef.h"

namespace camera_cpp {

constexpr float kDegToRad = 0.017453292f;
// Compared with the upper 32 bits of a VALUE_REF; the lower 32 bits hold the index.
constexpr uint32_t kRefTypeScript = 0x01000005;

void SetMinusOne(RValue* v) { RValue_FromReal(v, -1.0); }

// Starts with all hooks null, so each use tests its pointer first and the camera works without a
// room.
CameraWorldHooks g_world{};

// One axis of the follow rule: the new position of the view edge.
float FollowAxis(float pos, float size, float target, float border) {
    // Borders that meet or overlap leave no free zone, so the target is centred. Otherwise the
    // view moves just enough to keep the target a border away from the edge: with pos 0, size 100
    // and border 20, a target at 90 gives 90 + 20 - 100 = 10.
    if (2.0f * border >= size) return target - size / 2.0f;
    if (pos > target - border) return target - border;
    if (target + border > pos + size) return target + border - size;
    return pos;
}

float ClampAxis(float pos, float size, bool haveRoom, float roomSize) {
    // The room's far edge is applied last and wins: a view of 400 in a room of 300 ends at -100,
    // not 0.
    pos = std::fmax(0.0f, pos);
    if (haveRoom && pos + size > roomSize) pos = roomSize - size;
    return pos;
}

float LimitSpeed(float from, float to, float speed) {
    // A negative speed means no limit, and 0 holds the view still. From 10 towards 50 at speed 4
    // gives 14; a target within reach is taken exactly, so the view does not overshoot.
    if (speed < 0.0f || std::fabs(to - from) <= speed) return to;
    return to > from ? from + speed : from - speed;
}

void Put(IBuffer* b, int32_t type, double value) {
    RValue v;
    // Both the 32-bit floats and the 32-bit integers of the record fit a double exactly, so
    // nothing is lost on this step.
    RValue_FromReal(&v, value);
    b->Write(type, &v);
}

// A script value's index for the save: -1 for a method or none.
int32_t ScriptIndexOf(const RValue* v) {
    switch (RValue_Kind(v)) {
        case VALUE_NUMBER:
        // Converting an infinity or NaN to an integer is undefined in C++, so those count as no
        // script.
        case VALUE_BOOL: return std::isfinite(v->val) ? int32_t(int64_t(v->val)) : -1;
        case VALUE_INT32: return v->v32;
        case VALUE_INT64: return int32_t(v->v64);
        case VALUE_REF: return int32_t(uint32_t(uint64_t(v->v64)));
        default: return -1;
    }
}

}  // namespace camera_cpp

void Camera_SetWorldHooks(const CameraWorldHooks* hooks) {
    camera_cpp::g_world = hooks != nullptr ? *hooks : CameraWorldHooks{};
}

bool Camera_RoomViews(RunningRoomViews* out) {
    return camera_cpp::g_world.roomViews != nullptr && camera_cpp::g_world.roomViews(out);
}

bool Camera_RoomSize(float* width, float* height) {
    return camera_cpp::g_world.roomSize != nullptr && camera_cpp::g_world.roomSize(width, height);
}

// --- script references -----------------------------------------------------------------

bool Script_CheckReference(const RValue* value, const char* builtin) {
    // Plain numbers pass whatever their value, so -1 can be stored to clear a script. A reference
    // must carry the script type in its upper half, and an object must be a script reference.
    switch (RValue_Kind(value)) {
        case VALUE_NUMBER:
        case VALUE_INT32:
        case VALUE_INT64:
        case VALUE_BOOL: return true;
        case VALUE_OBJECT:
            if (value->pObj != nullptr && value->pObj->kind == OBJECT_KIND_SCRIPTREF) return true;
            break;
        case VALUE_REF:
            if (uint32_t(uint64_t(value->v64) >> 32) == camera_cpp::kRefTypeScript) return true;
            break;
        default: break;
    }
    Error_Raise("%s :: invalid script reference", builtin);
    return false;
}

// --- the proxy -------------------------------------------------------------------------

Camera_GCProxy::Camera_GCProxy(CCamera* owner) : QXObjectBase(0, kDefaultMemberKindUnset), camera(owner) {
    EnterObjectTable(OBJECT_KIND_CONTAINER);
    AddGlobalObject(this);
}

bool Camera_GCProxy::Mark(uint32_t* markBits, int32_t bitCount) {
    // The camera's scripts are marked along with this proxy, which is how the collector reaches
    // them. They are skipped when the base call returns false or the camera has gone.
    const bool marked = QXObjectBase::Mark(markBits, bitCount);
    if (marked && camera != nullptr) {
        GC_MarkValue(&camera->beginScript);
        GC_MarkValue(&camera->endScript);
        GC_MarkValue(&camera->updateScript);
    }
    return marked;
}

void Camera_GCProxy::Free(bool keepTable) {
    ReleaseMembers(keepTable);
    // The object ends here, so the caller must not touch the proxy after the call.
    delete this;
}

void Camera_GCProxy::ThreadFree(bool keepTable, GCThreadContext* context) {
    FreeMembersDeferred(this, keepTable, context);
    delete this;
}

void Camera_GCProxy::Detach() {
    // Once the camera is cleared, a later Mark cannot reach into a destroyed camera. The proxy is
    // not deleted here; Free or ThreadFree does that.
    camera = nullptr;
    RemoveGlobalObject(this);
}

// --- the camera ----------------------------------------------------------------------------

CCamera::CCamera()
    : proxy(nullptr),
      viewX(0), viewY(0), viewWidth(0), viewHeight(0),
      speedX(0), speedY(0), borderX(0), borderY(0), angle(0),
      followTarget(-1), id(-1),
      is2D(1), dirty(0), roomCopy(0), keepAtRoomEnd(0) {
    // An identity projection has 0 at index 11, so Rebuild makes an orthographic view until a
    // perspective matrix is set.
    for (float* m : {projMat, viewMat, viewProjMat, invProjMat, invViewMat, invViewProjMat}) Matrix_Identity(m);
    // -1 is the value RunScript reads as no script.
    camera_cpp::SetMinusOne(&beginScript);
    camera_cpp::SetMinusOne(&endScript);
    camera_cpp::SetMinusOne(&updateScript);
}

CCamera::~CCamera() { Release(); }

void CCamera::Release() {
    // The proxy is detached before the scripts are released, so it no longer leads to values being
    // freed. A second call finds no proxy and undefined scripts, which makes it harmless after the
    // destructor's or an earlier one.
    if (proxy != nullptr) {
        proxy->Detach();
        proxy = nullptr;
    }
    for (RValue* v : {&beginScript, &endScript, &updateScript}) {
        RValue_FreeIfCounted(v);
        RValue_InitUndefined(v);
    }
}

void CCamera::DerivedMatrices() {
    // Matrix_Inverse works in place, so each inverse starts as a copy. The combined matrix must be
    // made before its own inverse, and the 2D flag last, from the new view and projection.
    std::memcpy(invViewMat, viewMat, sizeof viewMat);
    Matrix_Inverse(invViewMat);
    std::memcpy(invProjMat, projMat, sizeof projMat);
    Matrix_Inverse(invProjMat);
    Matrix_Multiply(viewProjMat, viewMat, projMat);
    std::memcpy(invViewProjMat, viewProjMat, sizeof viewProjMat);
    Matrix_Inverse(invViewProjMat);
    Update2DFlag();
}

void CCamera::SetViewMat(const float* m) {
    std::memcpy(viewMat, m, sizeof viewMat);
    DerivedMatrices();
}

void CCamera::SetProjMat(const float* m) {
    std::memcpy(projMat, m, sizeof projMat);
    DerivedMatrices();
}

void CCamera::Update2DFlag() {
    const float* p = projMat;
    // Exact zeros are required: index 11 is where a perspective projection puts depth into w, and
    // view entries 2 and 6 are where x and y would affect depth. A camera tilted out of the room
    // plane therefore does not count as 2D.
    is2D = (p[1] == 0 && p[2] == 0 && p[4] == 0 && p[6] == 0 && p[8] == 0 && p[9] == 0 && p[11] == 0 &&
            viewMat[2] == 0 && viewMat[6] == 0)
               ? 1
               : 0;
}

void CCamera::Build2DView(float cx, float cy) {
    const float r = -angle * camera_cpp::kDegToRad;
    const float eye[3] = {cx, cy, -16000.0f}, at[3] = {cx, cy, 0.0f};
    // The angle turns the up vector: 0 gives (0, 1, 0) and 90 gives (-1, 0, 0). The negative sign
    // turns the view the opposite way to the mathematical angle.
    const float up[3] = {std::sin(r), std::cos(r), 0.0f};
    float view[16], proj[16];
    Matrix_BuildLookAt(view, eye, at, up);
    // With the eye at z = -16000 and a range of 0 to 32000, depths from -16000 to 16000 in the
    // room are visible.
    Matrix_BuildOrtho(proj, viewWidth, viewHeight, 0.0f, 32000.0f);
    // This first call derives the combined matrices with the old projection; the SetProjMat call
    // after it makes them again with both new ones.
    SetViewMat(view);
    SetProjMat(proj);
    dirty = 0;
}

void CCamera::Build3DView(float cx, float cy) {
    const float r = -angle * camera_cpp::kDegToRad;
    // The eye stands viewWidth away from the plane z = 0, and the projection below is 1 wide at
    // distance 1. A 640 x 480 view is thus 1 x 0.75 at the near plane and exactly 640 x 480 at z =
    // 0, the same area the orthographic view shows.
    const float eye[3] = {cx, cy, -viewWidth}, at[3] = {cx, cy, 0.0f};
    const float up[3] = {std::sin(r), std::cos(r), 0.0f};
    float view[16], proj[16];
    Matrix_BuildLookAt(view, eye, at, up);
    // Unmirrored: Apply mirrors y for the render targets, as it does for the
    // orthographic view, so the room shows the same way up in both.
    Matrix_BuildPerspective(proj, 1.0f, viewHeight / viewWidth, 1.0f, 32000.0f);
    SetViewMat(view);
    SetProjMat(proj);
    dirty = 0;
}

void CCamera::Rebuild() {
    const float cx = viewX + viewWidth / 2.0f, cy = viewY + viewHeight / 2.0f;
    // The current projection decides the kind: a non-zero entry here means perspective, so moving
    // or resizing a camera keeps the kind of view it had.
    if (projMat[11] == 0.0f) {
        Build2DView(cx, cy);
    } else {
        Build3DView(cx, cy);
    }
}

void CCamera::Apply() {
    if (dirty != 0) Rebuild();
    // Takes the projection before mirroring; the sign change below is made on a local copy, so the
    // stored matrices and the getters stay unmirrored.
    Graphics::UpdateViewArea(viewMat, projMat, invViewMat, invViewProjMat);
    float proj[16];
    std::memcpy(proj, projMat, sizeof proj);
    // Times diag(1, -1, 1, 1): the y column changes sign.
    for (int row = 0; row < 4; ++row) proj[4 * row + 1] = -proj[4 * row + 1];
    Graphics::SetMatrices(nullptr, viewMat, proj);
}

bool CCamera::RunScript(const RValue* script) {
    if (script == nullptr) return false;
    using camera_cpp::g_world;
    CInstance* self = g_CameraManager.scriptInstance;
    const int32_t savedObject = g_world.eventObject != nullptr ? g_world.eventObject() : -1;
    // While the script runs, the event object is this camera's id. The guard below puts the old
    // one back and lowers the depth on each way out, including the return for no script.
    if (g_world.setEventObject != nullptr) g_world.setEventObject(id);
    struct Restore {
        int32_t saved;
        ~Restore() {
            if (g_world.setEventObject != nullptr) g_world.setEventObject(saved);
            --g_CameraManager.scriptDepth;
        }
    } restore{savedObject};
    ++g_CameraManager.scriptDepth;
    RValue result;
    RValue_InitUndefined(&result);
    if (RValue_Kind(script) == VALUE_OBJECT && script->pObj != nullptr &&
        script->pObj->kind == OBJECT_KIND_SCRIPTREF) {
        // Without a script instance nothing is called, yet the result is still true: the return
        // value tells whether a script is set, not whether it ran.
        if (self != nullptr) Method_CallAsSelf(self, result, script, 0, nullptr);
        RValue_Destroy(&result);
        return true;
    }
    const int32_t index = camera_cpp::ScriptIndexOf(script);
    if (index == -1) return false;
    if (self != nullptr) {
        // An index below 100000 is raised by 100000, so 5 and 100005 call the same script.
        if (g_world.callScript != nullptr) g_world.callScript(index < 100000 ? index + 100000 : index, self, &result);
        RValue_Destroy(&result);
    }
    return true;
}

void CCamera::Update() {
    using namespace camera_cpp;
    // A set update script replaces target following altogether; the two do not combine.
    if (!RunScript(&updateScript) && followTarget >= 0) {
        float targetX = 0, targetY = 0;
        if (g_world.followedPosition != nullptr && g_world.followedPosition(followTarget, &targetX, &targetY)) {
            // The target is floored, so the position the view follows is a whole number even when
            // the target moves by fractions.
            const float tx = std::floor(targetX), ty = std::floor(targetY);
            const float w = viewWidth, h = viewHeight;
            float x = FollowAxis(viewX, w, tx, borderX);
            float y = FollowAxis(viewY, h, ty, borderY);
            float roomWidth = 0, roomHeight = 0;
            const bool room = Camera_RoomSize(&roomWidth, &roomHeight);
            // Order matters: follow, then clamp to the room, then limit the speed from the old
            // position. Because the limit comes last, a view that starts outside the room returns
            // over several frames instead of jumping.
            x = ClampAxis(x, w, room, room ? roomWidth : 0.0f);
            y = ClampAxis(y, h, room, room ? roomHeight : 0.0f);
            x = LimitSpeed(viewX, x, speedX);
            y = LimitSpeed(viewY, y, speedY);
            viewX = x;
            viewY = y;
            if (projMat[11] == 0.0f) {
                Build2DView(x + w / 2.0f, y + h / 2.0f);
            } else {
                Build3DView(x + w / 2.0f, y + h / 2.0f);
            }
        }
    }
    // Catches changes marked by the script or elsewhere. After a follow step the flag is already
    // 0, so the matrices are not built twice.
    if (dirty != 0) Rebuild();
}

void CCamera::CopyTransforms(CCamera* d, const CCamera* s) {
    // Copies the view and its matrices only; the destination keeps its own scripts, target,
    // speeds, borders and id.
    std::memcpy(d->projMat, s->projMat, sizeof d->projMat);
    std::memcpy(d->viewMat, s->viewMat, sizeof d->viewMat);
    std::memcpy(d->viewProjMat, s->viewProjMat, sizeof d->viewProjMat);
    std::memcpy(d->invProjMat, s->invProjMat, sizeof d->invProjMat);
    std::memcpy(d->invViewMat, s->invViewMat, sizeof d->invViewMat);
    std::memcpy(d->invViewProjMat, s->invViewProjMat, sizeof d->invViewProjMat);
    d->viewX = s->viewX;
    d->viewY = s->viewY;
    d->viewWidth = s->viewWidth;
    d->viewHeight = s->viewHeight;
    d->angle = s->angle;
}

void CCamera::StoreScript(RValue* field, const RValue* value, const char* builtin) {
    // A refused value leaves the old script in place.
    if (!Script_CheckReference(value, builtin)) return;
    // Numbers and references need no marking, so the proxy is made when the first object is stored
    // and then reused.
    if (RValue_Kind(value) == VALUE_OBJECT && proxy == nullptr) proxy = new Camera_GCProxy(this);
    RValue_AssignGeneral(field, value);
}

void CCamera::SetBeginScript(const RValue* v) { StoreScript(&beginScript, v, "camera_set_begin_script"); }
void CCamera::SetEndScript(const RValue* v) { StoreScript(&endScript, v, "camera_set_end_script"); }
void CCamera::SetUpdateScript(const RValue* v) { StoreScript(&updateScript, v, "camera_set_update_script"); }

void CCamera::GetProjMat(float* out) {
    // The matrices are rebuilt on demand, so a read after a change of position or size gets
    // current values. The other matrix getters do the same.
    if (dirty != 0) Rebuild();
    std::memcpy(out, projMat, sizeof projMat);
}
void CCamera::GetViewMat(float* out) {
    if (dirty != 0) Rebuild();
    std::memcpy(out, viewMat, sizeof viewMat);
}
void CCamera::GetViewProjMat(float* out) {
    if (dirty != 0) Rebuild();
    std::memcpy(out, viewProjMat, sizeof viewProjMat);
}
void CCamera::GetInvViewProjMat(float* out) {
    if (dirty != 0) Rebuild();
    std::memcpy(out, invViewProjMat, sizeof invViewProjMat);
}

void CCamera::Serialise(IBuffer* b) const {
    using camera_cpp::Put;
    // The order and types here are the record format and must match Deserialise step for step: 96
    // matrix floats, 9 view floats, then 6 integers. The matrices are saved as they stand; the
    // dirty flag goes with them, so stale ones are rebuilt after loading.
    for (const float* m : {projMat, viewMat, viewProjMat, invProjMat, invViewMat, invViewProjMat})
        for (int i = 0; i < 16; ++i) Put(b, eBuffer_F32, m[i]);
    for (float f : {viewX, viewY, viewWidth, viewHeight, speedX, speedY, borderX, borderY, angle})
        Put(b, eBuffer_F32, f);
    Put(b, eBuffer_S32, followTarget);
    // A method has no index and is saved as -1, so it comes back as no script.
    for (const RValue* s : {&beginScript, &endScript, &updateScript}) Put(b, eBuffer_S32, camera_cpp::ScriptIndexOf(s));
    Put(b, eBuffer_S32, is2D);
    Put(b, eBuffer_S32, dirty);
}

bool CCamera::Deserialise(IBuffer* b) {
    BufferRecordReader r(b);
    for (float* m : {projMat, viewMat, viewProjMat, invProjMat, invViewMat, invViewProjMat})
        for (int i = 0; i < 16; ++i) m[i] = r.F32();
    for (float* f : {&viewX, &viewY, &viewWidth, &viewHeight, &speedX, &speedY, &borderX, &borderY, &angle})
        *f = r.F32();
    followTarget = r.S32();
    for (RValue* s : {&beginScript, &endScript, &updateScript}) {
        // The old script is released before it is overwritten, or its reference would leak.
        // Scripts come back as plain numbers, which RunScript accepts as indices.
        RValue_FreeIfCounted(s);
        RValue_FromReal(s, double(r.S32()));
    }
    is2D = r.S32() != 0 ? 1 : 0;
    dirty = r.S32() != 0 ? 1 : 0;
    roomCopy = 0;
    keepAtRoomEnd = 0;
    // The fields are overwritten even when the record is too short, so on false the camera must
    // not be used as loaded.
    return r.ok();
}

// --- rotated bounds --------------------------------------------------------------------------

RectF Rect_RotatedBounds(const RectF& rect, float px, float py, float angle) {
    // Written as a negated test so that a NaN angle also returns the rectangle unchanged.
    if (!(std::fabs(double(angle)) > g_MathEpsilon)) return rect;
    const double a = double(angle) * 3.14159265358979323846 / 180.0;
    const double c = std::cos(a), s = std::sin(a);
    const float xs[4] = {0, rect.right, 0, rect.right}, ys[4] = {0, 0, rect.bottom, rect.bottom};
    RectF out{0, 0, 0, 0};
    for (int i = 0; i < 4; ++i) {
        // Each corner is turned about the pivot. With pivot (0, 0), right 10, bottom 4 and angle
        // 90, x becomes -dy and y becomes dx, so the bounds run from -4 to 0 across and 0 to 10
        // down.
        const double dx = xs[i] - px, dy = ys[i] - py;
        const float x = float(px + dx * c - dy * s), y = float(py + dx * s + dy * c);
        // The first corner sets all four edges; starting from the zeros in out would stretch the
        // bounds to include the origin.
        if (i == 0 || x < out.left) out.left = x;
        if (i == 0 || x > out.right) out.right = x;
        if (i == 0 || y < out.top) out.top = y;
        if (i == 0 || y > out.bottom) out.bottom = y;
    }
    return out;
}
