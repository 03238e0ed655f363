// The camera and view builtins: cameras addressed by id in the camera
// manager, and the eight views of the current room.
#include "runner/Graphics/CameraViewBuiltins.h"

#include <cmath>

#include "runner/Code/Arguments.h"
#include "runner/Code/Error.h"
#include "runner/Code/RValue.h"
#include "runner/Code/RefCountedArray.h"
#include "runner/Code/BuiltinFunctions.h"
#include "runner/Code/ArrayBuild.h"
#include "runner/Graphics/Camera.h"
#include "runner/Graphics/RoomView.h"

namespace {

// Upper 32 bits of a surface reference value. F_ViewGetSurfaceId puts it above the surface id, and
// F_ViewSetSurfaceId asks Arg_GetRefValue for the same type, so the two must keep sharing this
// constant.
constexpr uint32_t kRefTypeSurface = 0x08000004;

// Gives the builtins the one signature that the table's BuiltinScriptFn needs. The argument
// parameters are marked maybe_unused because some bodies, such as F_CameraGetActive, read neither.
#define CAMERA_FN(name) \
    void name(RValue& result, CInstance*, CInstance*, [[maybe_unused]] int32_t argc, [[maybe_unused]] RValue* args)

// Every builtin starts from -1.
void Preset(RValue& result) {
    // The slot may still hold a counted value, which is released before the number replaces it.
    // The early returns in the builtins rely on this call: whatever they skip, the script gets -1.
    RValue_FreeIfCounted(&result);
    RValue_FromReal(&result, -1.0);
}

// For builtins that take an exact number of arguments. On false the caller must return at once,
// since it would otherwise read arguments that may not be there.
bool CountIs(int32_t argc, int32_t want, const char* name) {
    if (argc == want) return true;
    Error_Raise("%s() - wrong number of arguments", name);
    return false;
}

// Reads argument i as a camera id and looks it up. Null means that no camera has the id; most
// callers then return quietly with -1, while F_CameraCopyTransforms raises an error.
CCamera* CameraArg(int32_t argc, RValue* args, int32_t i) {
    return g_CameraManager.GetCamera(Arg_GetInt32(argc, args, i));
}

// Array_CreateFromReals takes doubles, so the floats are widened first. The order of the entries
// is unchanged, and SetMatrix reads them by the same index.
void PutMatrix(RValue& result, const float* m) {
    double reals[16];
    for (int k = 0; k < 16; ++k) reals[k] = m[k];
    Array_CreateFromReals(&result, 16, reals);
}

// The old result is released before the copy is made, so value must not point at the result slot
// itself. The script getters pass a field of the camera.
void PutCopy(RValue& result, const RValue* value) {
    RValue_FreeIfCounted(&result);
    RValue_CopyInit(&result, value);
}

// An integer a real rounds to, ties to even; 0 for NaN, limits outside int32.
int32_t RoundEven(double v) {
    // Tested first because every comparison with NaN is false: it would pass both limit tests and
    // reach a cast that is undefined for it.
    if (std::isnan(v)) return 0;
    // Uses the current rounding mode, which is ties to even unless something changes it: 2.5 gives
    // 2 and 3.5 gives 4.
    const double r = std::nearbyint(v);
    // The limits are compared as doubles, before the cast, because casting a value outside int32
    // is undefined. For example 3000000000 gives 2147483647.
    if (r >= 2147483647.0) return 2147483647;
    if (r <= -2147483648.0) return -2147483647 - 1;
    return static_cast<int32_t>(r);
}

// --- cameras --------------------------------------------------------------------------------

CAMERA_FN(F_CameraCreate) {
    Preset(result);
    if (argc != 0) {
        Error_Raise("camera_create() - doesn't take any arguments");
        return;
    }
    CCamera* c = g_CameraManager.CreateCamera();
    // When no camera could be made, the -1 from Preset is the answer.
    if (c != nullptr) RValue_FromReal(&result, c->id);
}

CAMERA_FN(F_CameraCreateView) {
    Preset(result);
    // Only the rectangle is required; each later argument has its own default. With six arguments
    // the angle and target come from the script, the speeds are -1 and the borders 0.
    if (argc < 4) {
        Error_Raise("camera_create_view() - must have at least 4 arguments");
        return;
    }
    // All arguments are converted before CreateCamera is called, so no camera exists until its
    // values are known.
    const float x = Arg_GetFloat(argc, args, 0), y = Arg_GetFloat(argc, args, 1);
    const float w = Arg_GetFloat(argc, args, 2), h = Arg_GetFloat(argc, args, 3);
    const float angle = argc > 4 ? Arg_GetFloat(argc, args, 4) : 0.0f;
    // A negative target is not an instance reference: F_CameraGetViewTarget hands it back as a
    // plain number.
    const int32_t target = argc > 5 ? Arg_GetInt32(argc, args, 5) : -1;
    const float speedX = argc > 6 ? Arg_GetFloat(argc, args, 6) : -1.0f;
    const float speedY = argc > 7 ? Arg_GetFloat(argc, args, 7) : -1.0f;
    const float borderX = argc > 8 ? Arg_GetFloat(argc, args, 8) : 0.0f;
    const float borderY = argc > 9 ? Arg_GetFloat(argc, args, 9) : 0.0f;
    CCamera* c = g_CameraManager.CreateCamera();
    if (c == nullptr) return;
    c->viewX = x;
    c->viewY = y;
    c->viewWidth = w;
    c->viewHeight = h;
    c->angle = angle;
    c->followTarget = target;
    c->speedX = speedX;
    c->speedY = speedY;
    c->borderX = borderX;
    c->borderY = borderY;
    // The fields hold the corner of the view, but this call takes its centre. With x 100, y 50, w
    // 640 and h 480 it gets (420, 290).
    c->Build2DView(x + w * 0.5f, y + h * 0.5f);
    RValue_FromReal(&result, c->id);
}

CAMERA_FN(F_CameraDestroy) {
    Preset(result);
    if (!CountIs(argc, 1, "camera_destroy")) return;
    CCamera* c = CameraArg(argc, args, 0);
    if (c == nullptr) return;
    // The manager keeps a bare pointer to the active camera. It is cleared before the camera is
    // destroyed, or F_CameraGetActive would read the id of a camera that is gone.
    if (g_CameraManager.activeCamera == c) g_CameraManager.activeCamera = nullptr;
    g_CameraManager.DestroyCamera(c->id);
}

CAMERA_FN(F_CameraApply) {
    Preset(result);
    if (!CountIs(argc, 1, "camera_apply")) return;
    CCamera* c = CameraArg(argc, args, 0);
    if (c == nullptr) return;
    c->Apply();
    // Recorded once Apply has returned; from here camera_get_active reports this camera's id.
    g_CameraManager.activeCamera = c;
}

CAMERA_FN(F_CameraCopyTransforms) {
    Preset(result);
    if (!CountIs(argc, 2, "camera_copy_transforms")) return;
    CCamera* to = CameraArg(argc, args, 0);
    // The destination is checked before the source is looked up, so when both ids are bad the
    // error names the destination.
    if (to == nullptr) {
        Error_Raise("camera_copy_transforms() - camera to copy to doesn't exist");
        return;
    }
    CCamera* from = CameraArg(argc, args, 1);
    if (from == nullptr) {
        Error_Raise("camera_copy_transforms() - camera to copy from doesn't exist");
        return;
    }
    if (to == from) {
        Error_Raise("camera_copy_transforms() - source and destination cameras are the same");
        return;
    }
    // Copies the view rectangle, speeds, borders, angle and both matrices. The follow target and
    // the three scripts are left as the destination has them.
    to->viewX = from->viewX;
    to->viewY = from->viewY;
    to->viewWidth = from->viewWidth;
    to->viewHeight = from->viewHeight;
    to->speedX = from->speedX;
    to->speedY = from->speedY;
    to->borderX = from->borderX;
    to->borderY = from->borderY;
    to->angle = from->angle;
    to->SetViewMat(from->viewMat);
    to->SetProjMat(from->projMat);
}

CAMERA_FN(F_CameraGetActive) {
    Preset(result);
    if (g_CameraManager.activeCamera != nullptr) RValue_FromReal(&result, g_CameraManager.activeCamera->id);
}

CAMERA_FN(F_CameraGetDefault) {
    Preset(result);
    // Looks the stored id up instead of trusting it, so an id that no longer finds a camera gives
    // -1.
    if (g_CameraManager.GetCamera(defaultCameraId) != nullptr) RValue_FromReal(&result, defaultCameraId);
}

CAMERA_FN(F_CameraSetDefault) {
    Preset(result);
    // The count is not enforced: further arguments are ignored, and with no argument or an unknown
    // id the default stays as it was.
    CCamera* c = argc >= 1 ? CameraArg(argc, args, 0) : nullptr;
    if (c != nullptr) defaultCameraId = c->id;
}

// camera_set_view_mat and camera_set_proj_mat.
void SetMatrix(RValue& result, int32_t argc, RValue* args, bool projection) {
    Preset(result);
    const char* name = projection ? "camera_set_proj_mat" : "camera_set_view_mat";
    if (!CountIs(argc, 2, name)) return;
    CCamera* c = CameraArg(argc, args, 0);
    if (c == nullptr) return;
    // The kind is tested first because pRefArray means something only when the value is an array.
    if (RValue_Kind(&args[1]) != VALUE_ARRAY || args[1].pRefArray == nullptr) {
        Error_Raise("%s() - array invalid (has it been created properly?)", name);
        return;
    }
    const RefCountedArray* a = args[1].pRefArray;
    // The loop below reads items 0 to 15 with no length test of its own, so it depends on this
    // check.
    if (a->length != 16) {
        Error_Raise("%s() - must be 16 entries in array", name);
        return;
    }
    float m[16];
    for (int32_t k = 0; k < 16; ++k) {
        // The array's items are passed as if they were an argument list of 16, which reuses the
        // usual number conversion. Entries gather in a local matrix, so a bad entry 9 leaves
        // nothing of entries 0 to 8 in the camera.
        m[k] = Arg_GetFloat(16, a->items, k);
        // A NaN or infinite entry would make every cull rectangle built from
        // the matrix NaN: the camera keeps the matrix it has.
        if (!std::isfinite(m[k])) {
            Error_Raise("%s() - entry %d of the matrix is not a finite number", name, k);
            return;
        }
    }
    // A pending rebuild is done before the new matrix is stored. Left pending, it would run at the
    // next camera_get_view_mat or camera_get_proj_mat, after the script's matrix had been set.
    if (c->dirty) c->Rebuild();
    if (projection)
        c->SetProjMat(m);
    else
        c->SetViewMat(m);
}
CAMERA_FN(F_CameraSetViewMat) { SetMatrix(result, argc, args, false); }
CAMERA_FN(F_CameraSetProjMat) { SetMatrix(result, argc, args, true); }

CAMERA_FN(F_CameraSetUpdateScript) {
    Preset(result);
    if (!CountIs(argc, 2, "camera_set_update_script")) return;
    // The script value is handed over as it is, with no conversion or type check here. An unknown
    // camera is ignored.
    if (CCamera* c = CameraArg(argc, args, 0)) c->SetUpdateScript(&args[1]);
}
CAMERA_FN(F_CameraSetBeginScript) {
    Preset(result);
    if (!CountIs(argc, 2, "camera_set_begin_script")) return;
    if (CCamera* c = CameraArg(argc, args, 0)) c->SetBeginScript(&args[1]);
}
CAMERA_FN(F_CameraSetEndScript) {
    Preset(result);
    if (!CountIs(argc, 2, "camera_set_end_script")) return;
    if (CCamera* c = CameraArg(argc, args, 0)) c->SetEndScript(&args[1]);
}

// The setters of two floats: fields a and b, and whether they dirty the camera.
#define CAMERA_PAIR_SETTER(fn, name, a, b, dirties)                            \
    CAMERA_FN(fn) {                                                            \
        Preset(result);                                                        \
        if (!CountIs(argc, 3, name)) return;                                   \
        CCamera* c = CameraArg(argc, args, 0);                                 \
        if (c == nullptr) return;                                              \
        c->a = Arg_GetFloat(argc, args, 1);                                    \
        c->b = Arg_GetFloat(argc, args, 2);                                    \
        if (dirties) c->dirty = 1;                                             \
    }
// Position and size feed the matrices, so these setters only mark the camera dirty and leave the
// rebuild to whoever needs the matrices next. Setting both in a row therefore needs one rebuild,
// not two. Speed and border are just stored.
CAMERA_PAIR_SETTER(F_CameraSetViewPos, "camera_set_view_pos", viewX, viewY, true)
CAMERA_PAIR_SETTER(F_CameraSetViewSize, "camera_set_view_size", viewWidth, viewHeight, true)
CAMERA_PAIR_SETTER(F_CameraSetViewSpeed, "camera_set_view_speed", speedX, speedY, false)
CAMERA_PAIR_SETTER(F_CameraSetViewBorder, "camera_set_view_border", borderX, borderY, false)
#undef CAMERA_PAIR_SETTER

CAMERA_FN(F_CameraSetViewAngle) {
    Preset(result);
    if (!CountIs(argc, 2, "camera_set_view_angle")) return;
    CCamera* c = CameraArg(argc, args, 0);
    if (c == nullptr) return;
    c->angle = Arg_GetFloat(argc, args, 1);
    // The matrices depend on the angle too, so they count as stale until the next Rebuild.
    c->dirty = 1;
}

CAMERA_FN(F_CameraSetViewTarget) {
    Preset(result);
    if (!CountIs(argc, 2, "camera_set_view_target")) return;
    CCamera* c = CameraArg(argc, args, 0);
    if (c == nullptr) return;
    // Keeps only a 32-bit number. F_CameraGetViewTarget adds the instance type again when the
    // number is not negative.
    c->followTarget = Arg_GetInt32(argc, args, 1);
}

CAMERA_FN(F_CameraGetViewMat) {
    Preset(result);
    if (!CountIs(argc, 1, "camera_get_view_mat")) return;
    CCamera* c = CameraArg(argc, args, 0);
    if (c == nullptr) return;
    // After a setter has marked the camera dirty, viewMat still holds the old view, so it must be
    // rebuilt before it is read.
    if (c->dirty) c->Rebuild();
    PutMatrix(result, c->viewMat);
}

// The projection as the renderer receives it: mirrored in y.
CAMERA_FN(F_CameraGetProjMat) {
    Preset(result);
    if (!CountIs(argc, 1, "camera_get_proj_mat")) return;
    CCamera* c = CameraArg(argc, args, 0);
    if (c == nullptr) return;
    if (c->dirty) c->Rebuild();
    float m[16];
    // Negates entries 1, 5, 9 and 13, one column of the matrix. The change is made in a local
    // copy: mirroring projMat itself would flip the camera's own projection on every call.
    for (int k = 0; k < 16; ++k) m[k] = (k % 4 == 1) ? -c->projMat[k] : c->projMat[k];
    PutMatrix(result, m);
}

// The script receives a copy of the stored value through PutCopy, or -1 when the camera does not
// exist.
#define CAMERA_SCRIPT_GETTER(fn, name, field)          \
    CAMERA_FN(fn) {                                    \
        Preset(result);                                \
        if (!CountIs(argc, 1, name)) return;           \
        CCamera* c = CameraArg(argc, args, 0);         \
        if (c != nullptr) PutCopy(result, &c->field);  \
    }
CAMERA_SCRIPT_GETTER(F_CameraGetUpdateScript, "camera_get_update_script", updateScript)
CAMERA_SCRIPT_GETTER(F_CameraGetBeginScript, "camera_get_begin_script", beginScript)
CAMERA_SCRIPT_GETTER(F_CameraGetEndScript, "camera_get_end_script", endScript)
#undef CAMERA_SCRIPT_GETTER

#define CAMERA_FLOAT_GETTER(fn, name, field)                  \
    CAMERA_FN(fn) {                                           \
        Preset(result);                                       \
        if (!CountIs(argc, 1, name)) return;                  \
        CCamera* c = CameraArg(argc, args, 0);                \
        if (c != nullptr) RValue_FromReal(&result, c->field); \
    }
CAMERA_FLOAT_GETTER(F_CameraGetViewX, "camera_get_view_x", viewX)
CAMERA_FLOAT_GETTER(F_CameraGetViewY, "camera_get_view_y", viewY)
CAMERA_FLOAT_GETTER(F_CameraGetViewWidth, "camera_get_view_width", viewWidth)
CAMERA_FLOAT_GETTER(F_CameraGetViewHeight, "camera_get_view_height", viewHeight)
CAMERA_FLOAT_GETTER(F_CameraGetViewSpeedX, "camera_get_view_speed_x", speedX)
CAMERA_FLOAT_GETTER(F_CameraGetViewSpeedY, "camera_get_view_speed_y", speedY)
CAMERA_FLOAT_GETTER(F_CameraGetViewBorderX, "camera_get_view_border_x", borderX)
CAMERA_FLOAT_GETTER(F_CameraGetViewBorderY, "camera_get_view_border_y", borderY)
CAMERA_FLOAT_GETTER(F_CameraGetViewAngle, "camera_get_view_angle", angle)
#undef CAMERA_FLOAT_GETTER

CAMERA_FN(F_CameraGetViewTarget) {
    Preset(result);
    if (!CountIs(argc, 1, "camera_get_view_target")) return;
    CCamera* c = CameraArg(argc, args, 0);
    if (c == nullptr) return;
    // Negative targets, such as the default -1, name no instance to refer to and are returned as
    // plain numbers.
    if (c->followTarget < 0) {
        RValue_FromReal(&result, c->followTarget);
        return;
    }
    // The type goes in the upper 32 bits and the id in the lower: target 100005 gives a lower half
    // of 0x000186A5.
    result.v64 = static_cast<int64_t>((static_cast<uint64_t>(kRefTypeInstance) << 32) |
                                      static_cast<uint32_t>(c->followTarget));
    // The value is written by hand over the number from Preset, which needs no release. The kind
    // must agree with the packed v64 above.
    result.flags = 0;
    result.kind = VALUE_REF;
}

// --- views -----------------------------------------------------------------------------------

// The view an index names: outside 0..7 view 0; null without a room.
RoomView* ViewArg(int32_t argc, RValue* args) {
    int32_t i = Arg_GetInt32(argc, args, 0);
    // Indexes are not clamped to the nearest view: both -3 and 9 select view 0.
    if (i < 0 || i > 7) i = 0;
    RunningRoomViews room{};
    return Camera_RoomViews(&room) ? &room.views[i] : nullptr;
}

CAMERA_FN(F_ViewGetCamera) {
    Preset(result);
    RoomView* v = ViewArg(argc, args);
    // Without a room this answers 0, unlike the other view getters, which keep -1 or build a
    // reference from it.
    RValue_FromReal(&result, v != nullptr ? v->cameraId : 0);
}
CAMERA_FN(F_ViewGetVisible) {
    Preset(result);
    // Turns whatever nonzero value is stored into exactly 1.
    if (RoomView* v = ViewArg(argc, args)) RValue_FromReal(&result, v->visible != 0 ? 1 : 0);
}
// Reads one integer field of the view; without a room the script gets -1.
#define VIEW_PORT_GETTER(fn, field)                                       \
    CAMERA_FN(fn) {                                                       \
        Preset(result);                                                   \
        if (RoomView* v = ViewArg(argc, args)) RValue_FromReal(&result, v->field); \
    }
VIEW_PORT_GETTER(F_ViewGetXPort, portX)
VIEW_PORT_GETTER(F_ViewGetYPort, portY)
VIEW_PORT_GETTER(F_ViewGetWPort, portWidth)
VIEW_PORT_GETTER(F_ViewGetHPort, portHeight)
#undef VIEW_PORT_GETTER

CAMERA_FN(F_ViewGetSurfaceId) {
    Preset(result);
    RoomView* v = ViewArg(argc, args);
    // Without a room the result is still a surface reference, with -1 as its id.
    const int32_t id = v != nullptr ? v->surfaceId : -1;
    // The id is made unsigned before it is widened. Otherwise -1 would extend to 64 one bits and
    // the OR would wipe out the type in the upper half.
    result.v64 = static_cast<int64_t>((static_cast<uint64_t>(kRefTypeSurface) << 32) | static_cast<uint32_t>(id));
    result.flags = 0;
    result.kind = VALUE_REF;
}

CAMERA_FN(F_ViewSetCamera) {
    Preset(result);
    // The id is rounded and stored without checking that such a camera exists.
    if (RoomView* v = ViewArg(argc, args)) v->cameraId = RoundEven(Arg_GetReal(argc, args, 1));
}
CAMERA_FN(F_ViewSetVisible) {
    Preset(result);
    // The value is rounded before it is compared, so 0.5 becomes 0 and hides the view, while 0.6
    // becomes 1 and shows it. Negative values and NaN hide it.
    if (RoomView* v = ViewArg(argc, args)) v->visible = RoundEven(Arg_GetReal(argc, args, 1)) > 0.5 ? 1 : 0;
}
// Ports are whole numbers, rounded with ties to even: 10.5 is stored as 10 and 11.5 as 12. No
// range is enforced beyond that of int32, and the script gets -1 back.
#define VIEW_PORT_SETTER(fn, field)                                                                  \
    CAMERA_FN(fn) {                                                                                  \
        Preset(result);                                                                              \
        if (RoomView* v = ViewArg(argc, args)) v->field = RoundEven(Arg_GetReal(argc, args, 1));      \
    }
VIEW_PORT_SETTER(F_ViewSetXPort, portX)
VIEW_PORT_SETTER(F_ViewSetYPort, portY)
VIEW_PORT_SETTER(F_ViewSetWPort, portWidth)
VIEW_PORT_SETTER(F_ViewSetHPort, portHeight)
#undef VIEW_PORT_SETTER

CAMERA_FN(F_ViewSetSurfaceId) {
    Preset(result);
    RoomView* v = ViewArg(argc, args);
    // The argument is converted even when there is no room to store it in.
    const int64_t handle = Arg_GetRefValue(argc, args, 1, kRefTypeSurface, false);
    // Keeps the lower 32 bits, the reverse of the packing in F_ViewGetSurfaceId: a lower half of
    // 0xFFFFFFFF becomes -1 again.
    if (v != nullptr) v->surfaceId = static_cast<int32_t>(handle & 0xFFFFFFFF);
}

#undef CAMERA_FN

// One builtin as it is registered: the name scripts call, the function behind it and the argument
// count given to Function_Add.
struct CameraRow {
    const char* name;
    BuiltinScriptFn fn;
    int32_t count;
};

// The functions are local to this namespace, so a new builtin can be called from scripts only once
// it has a row here. For camera_create_view the count is the minimum of 4, though the function
// reads up to ten arguments.
const CameraRow kCameraRows[] = {
    {"camera_create", F_CameraCreate, 0},
    {"camera_create_view", F_CameraCreateView, 4},
    {"camera_destroy", F_CameraDestroy, 1},
    {"camera_apply", F_CameraApply, 1},
    {"camera_copy_transforms", F_CameraCopyTransforms, 2},
    {"camera_get_active", F_CameraGetActive, 0},
    {"camera_get_default", F_CameraGetDefault, 0},
    {"camera_set_default", F_CameraSetDefault, 1},
    {"camera_set_view_mat", F_CameraSetViewMat, 2},
    {"camera_set_proj_mat", F_CameraSetProjMat, 2},
    {"camera_set_update_script", F_CameraSetUpdateScript, 2},
    {"camera_set_begin_script", F_CameraSetBeginScript, 2},
    {"camera_set_end_script", F_CameraSetEndScript, 2},
    {"camera_set_view_pos", F_CameraSetViewPos, 3},
    {"camera_set_view_size", F_CameraSetViewSize, 3},
    {"camera_set_view_speed", F_CameraSetViewSpeed, 3},
    {"camera_set_view_border", F_CameraSetViewBorder, 3},
    {"camera_set_view_angle", F_CameraSetViewAngle, 2},
    {"camera_set_view_target", F_CameraSetViewTarget, 2},
    {"camera_get_view_mat", F_CameraGetViewMat, 1},
    {"camera_get_proj_mat", F_CameraGetProjMat, 1},
    {"camera_get_update_script", F_CameraGetUpdateScript, 1},
    {"camera_get_begin_script", F_CameraGetBeginScript, 1},
    {"camera_get_end_script", F_CameraGetEndScript, 1},
    {"camera_get_view_x", F_CameraGetViewX, 1},
    {"camera_get_view_y", F_CameraGetViewY, 1},
    {"camera_get_view_width", F_CameraGetViewWidth, 1},
    {"camera_get_view_height", F_CameraGetViewHeight, 1},
    {"camera_get_view_speed_x", F_CameraGetViewSpeedX, 1},
    {"camera_get_view_speed_y", F_CameraGetViewSpeedY, 1},
    {"camera_get_view_border_x", F_CameraGetViewBorderX, 1},
    {"camera_get_view_border_y", F_CameraGetViewBorderY, 1},
    {"camera_get_view_angle", F_CameraGetViewAngle, 1},
    {"camera_get_view_target", F_CameraGetViewTarget, 1},
    {"view_get_camera", F_ViewGetCamera, 1},
    {"view_get_visible", F_ViewGetVisible, 1},
    {"view_get_xport", F_ViewGetXPort, 1},
    {"view_get_yport", F_ViewGetYPort, 1},
    {"view_get_wport", F_ViewGetWPort, 1},
    {"view_get_hport", F_ViewGetHPort, 1},
    {"view_get_surface_id", F_ViewGetSurfaceId, 1},
    {"view_set_camera", F_ViewSetCamera, 2},
    {"view_set_visible", F_ViewSetVisible, 2},
    {"view_set_xport", F_ViewSetXPort, 2},
    {"view_set_yport", F_ViewSetYPort, 2},
    {"view_set_wport", F_ViewSetWPort, 2},
    {"view_set_hport", F_ViewSetHPort, 2},
    {"view_set_surface_id", F_ViewSetSurfaceId, 2},
};

}  // namespace

// The names are string literals and outlive the registration, so it makes no difference whether
// Function_Add keeps the pointers.
void Builtins_RegisterCameras() {
    for (const CameraRow& row : kCameraRows) Function_Add(row.name, row.fn, row.count, 1);
}

