/*
 * Keeps a table of surfaces by id, each with a colour texture and optionally a depth texture, and
 * the stack of render targets they are bound to. The draw functions look an id up and hand its
 * colour texture to the texture drawers. Setting a target at stage 0 saves viewport, camera,
 * matrices and bound targets in a stack entry, and a reset puts the newest entry back, so sets and
 * resets have to pair up. Resizing swaps the textures under the same id and is refused while the
 * surface is on the stack. The application surface's size is also held in globals, which the size
 * getters answer from.
 */
#include "runner/Graphics/SurfaceTable.h"
#include "runner/Graphics/Camera.h"

#include <cstring>

#include "runner/Code/Console.h"
#include "runner/Code/Error.h"
#include "runner/Code/HandleTables.h"
#include "runner/Graphics/Bitmap.h"
#include "runner/Graphics/DeviceTexture.h"
#include "runner/Graphics/DrawState.h"
#include "runner/Graphics/Graphics.h"
#include "runner/Graphics/TextureTable.h"
#include "runner/Platform/MemoryManager.h"

namespace surface_table {

// Has to stay a power of two, because the bucket is picked with id & (kBuckets - 1): id 130 lands
// in bucket 2. The cast to unsigned keeps the index in range for negative ids too.
constexpr int32_t kBuckets = 128;

// A node in a bucket's doubly linked chain. It owns its record, and a null prev marks the head of
// the chain.
struct Entry {
    int32_t id;
    SurfaceRecord* record;
    Entry* prev;
    Entry* next;
};
Entry* g_buckets[kBuckets] = {};
// The next id to try. It only counts up, and GR_Surface_ForgetAll leaves it alone, so a freed id
// is not handed out again soon.
int32_t g_nextId = 0;

int32_t g_appSurface = kNoApplicationSurface;
// The size reported for the application surface. It drops to 1 x 1 while a resize has released the
// textures, and stays there if creating the new ones fails.
int32_t g_appWidth = -1, g_appHeight = -1;
// A requested size waiting to be picked up; -1 when there is none.
int32_t g_pendingWidth = -1, g_pendingHeight = -1;
bool g_pending = false;
// Looked at only when a surface is created, so switching it does not change surfaces that already
// have textures.
bool g_depthEnabled = true;
// The GUI pass's view (GR_Surface_SetGuiViewHook).
bool (*g_restoreGuiView)() = nullptr;

// The state as it was before a stage 0 set, which is what the matching reset brings back.
struct StackEntry {
    int32_t viewport[4];
    // x, y, width, height and angle, in that order.
    float viewRect[5];
    float view[16];
    float projection[16];
    int32_t cameraId;
    // The matrices are a camera's (unmirrored), not the renderer's: a camera
    // was active at the push, also one destroyed since or the surface camera.
    uint8_t cameraMatrices;
    // Holds GR_SpriteCullDisabled, so 1 means culling is off, the reverse of what the name
    // suggests.
    uint8_t spriteCull;
    int32_t targets[4];
    int32_t depth;
};
StackEntry g_stack[32];
// Entries in use; the newest is g_stack[g_count - 1].
int32_t g_count = 0;
// Surface ids bound now at stages 0 to 3. -1 means no surface, which at stage 0 is the window.
int32_t g_targets[4] = {-1, -1, -1, -1};
// The id of the surface that lends its depth texture, not a texture id.
int32_t g_depth = -1;

Entry* Find(int32_t id) {
    for (Entry* e = g_buckets[uint32_t(id) & (kBuckets - 1)]; e != nullptr; e = e->next)
        if (e->id == id) return e;
    return nullptr;
}

SurfaceRecord* Record(int32_t id) {
    Entry* e = Find(id);
    return e != nullptr ? e->record : nullptr;
}

void Insert(int32_t id, SurfaceRecord* r) {
    // New entries go in at the head of the chain, so prev starts out null. The caller has to make
    // sure the id is not in the table yet, as no duplicate check is made here.
    auto* e = new Entry{id, r, nullptr, g_buckets[uint32_t(id) & (kBuckets - 1)]};
    if (e->next != nullptr) e->next->prev = e;
    g_buckets[uint32_t(id) & (kBuckets - 1)] = e;
}

void Remove(Entry* e) {
    // A reference, so that removing the first entry moves the bucket's own head. The textures are
    // not freed here; they have to be released before the record is deleted.
    Entry*& head = g_buckets[uint32_t(e->id) & (kBuckets - 1)];
    if (e->prev != nullptr) e->prev->next = e->next;
    else head = e->next;
    if (e->next != nullptr) e->next->prev = e->prev;
    delete e->record;
    delete e;
}

bool Exists(int32_t id) { return Record(id) != nullptr; }

// Takes a null record, so callers can pass the result of Record(id) straight in.
DeviceTexture* Colour(const SurfaceRecord* r) { return r != nullptr ? GR_Texture_GetDeviceTexture(r->colourTexture) : nullptr; }

bool DeviceValid() { return Graphics::HasDevice(); }

// A surface that only lends its depth counts as current too, since its textures are in use just
// the same.
bool IsCurrent(int32_t id) {
    if (id == g_depth) return true;
    for (int32_t t : g_targets)
        if (t == id) return true;
    return false;
}

// --- hooks other layers use ---

uint32_t GifFormat(int32_t s) { return GR_Surface_GetFormat(s); }
// out needs room for w * h pixels of 4 bytes and is written only on success.
bool GifRead(int32_t s, uint32_t* out, int32_t w, int32_t h) {
    DeviceTexture* t = Colour(Record(s));
    if (t == nullptr) return false;
    Graphics::Flush();
    uint8_t* block = Graphics::ReadSurfaceRect(t, 0, 0, w, h);
    if (block == nullptr) return false;
    std::memcpy(out, block, size_t(w) * size_t(h) * 4);
    VN_FREE(block);
    return true;
}

struct InstallHooks {
    // Runs during static initialisation, through g_installHooks. g_GifSurfaceHooks is defined
    // further down, so it must not gain an initialiser that runs at start-up: that would come
    // after this and overwrite the pointers.
    InstallHooks() {
        Handle_SetTableHook(kRefTypeSurface, Exists);
        g_GifSurfaceHooks.exists = Exists;
        g_GifSurfaceHooks.format = GifFormat;
        g_GifSurfaceHooks.width = GR_Surface_GetWidth;
        g_GifSurfaceHooks.height = GR_Surface_GetHeight;
        g_GifSurfaceHooks.formatName = GR_Surface_FormatName;
        g_GifSurfaceHooks.read = GifRead;
    }
};
InstallHooks g_installHooks;

// Clears a freshly made target the first time it is bound.
void ClearIfNew(int32_t stage, DeviceTexture* colour, DeviceTexture* depth) {
    // Bit 1 stands for the colour, bits 6 for the depth, which only stage 0 can clear. A new
    // surface with its own depth gives 7; a new surface borrowing a depth already cleared gives 1,
    // so the borrowed contents survive.
    uint32_t flags = 0;
    if (colour != nullptr && (colour->flags & kTexSurfaceMark) != 0) flags |= 1;
    if (stage == 0 && depth != nullptr && depth != colour && (depth->flags & kTexSurfaceMark) != 0) flags |= 6;
    if (flags == 0) return;
    Graphics::ClearStage(stage, 0, 1.0f, 0, flags);
    // Dropping the mark makes this a one-time clear; left set, every later bind would wipe what
    // had been drawn.
    if (colour != nullptr) colour->flags &= ~kTexSurfaceMark;
    if ((flags & 6) != 0) depth->flags &= ~kTexSurfaceMark;
}

}  // namespace surface_table

GifSurfaceHooks g_GifSurfaceHooks;

void GR_Surface_SetGuiViewHook(bool (*restoreGuiView)()) { surface_table::g_restoreGuiView = restoreGuiView; }

using namespace surface_table;

// --- the table ---

int32_t GR_Surface_Create(int32_t width, int32_t height, int32_t id, uint32_t format) {
    // A negative id asks for a new surface. Any other id must already be in the table and gets new
    // textures, which is how GR_Surface_Resize uses it; its old textures must be released first,
    // as the record is simply overwritten.
    Entry* e = nullptr;
    if (id < 0) {
        id = g_nextId;
        while (Exists(id)) ++id;
        g_nextId = id + 1;
        e = Find(id);
        if (e == nullptr) {
            // A placeholder without textures holds the id until both textures are made; fail()
            // takes it out again.
            Insert(id, new SurfaceRecord{id, -1, -1, 0, 0});
            e = Find(id);
        } else {
            e->record = new SurfaceRecord{id, -1, -1, 0, 0};
        }
    } else {
        e = Find(id);
        if (e == nullptr || e->record == nullptr) return -1;
    }
    // Failure removes the entry even when the id existed before, so a failed resize leaves no
    // surface under that id.
    auto fail = [&]() {
        if (id == g_appSurface) g_appWidth = g_appHeight = 1;
        Remove(e);
        return -1;
    };
    const int32_t colour = GR_Texture_CreateEmpty(width, height, true, false, format);
    DeviceTexture* ct = GR_Texture_GetDeviceTexture(colour);
    if (colour < 0 || ct == nullptr || ct->width == 0) {
        GR_Texture_Free(colour);
        return fail();
    }
    // Marks the texture as not yet cleared; ClearIfNew acts on this at the first bind.
    ct->flags |= kTexSurfaceMark;
    int32_t depth = -1;
    // With the switch off the record keeps depthTexture -1, and GR_Surface_HasDepth answers false.
    if (g_depthEnabled) {
        depth = GR_Texture_CreateEmpty(width, height, false, false, kSurfaceDepth);
        DeviceTexture* dt = GR_Texture_GetDeviceTexture(depth);
        if (depth < 0 || dt == nullptr || dt->width == 0) {
            GR_Texture_Free(colour);
            GR_Texture_Free(depth);
            return fail();
        }
        dt->flags |= kTexSurfaceMark;
    }
    *e->record = SurfaceRecord{id, colour, depth, width, height};
    if (id == g_appSurface) {
        g_appWidth = width;
        g_appHeight = height;
    }
    return id;
}

bool GR_Surface_Exists(int32_t id) { return Exists(id); }
const SurfaceRecord* GR_Surface_Get(int32_t id) { return Record(id); }

int32_t GR_Surface_GetWidth(int32_t id) {
    // Answers from the global without looking at the table, so the application surface has a size
    // here even while its record is missing.
    if (id == g_appSurface) return g_appWidth;
    const SurfaceRecord* r = Record(id);
    return r != nullptr ? r->width : -1;
}

int32_t GR_Surface_GetHeight(int32_t id) {
    if (id == g_appSurface) return g_appHeight;
    const SurfaceRecord* r = Record(id);
    return r != nullptr ? r->height : -1;
}

int32_t GR_Surface_GetTexture(int32_t id) {
    const SurfaceRecord* r = Record(id);
    return r != nullptr ? r->colourTexture : -1;
}

int32_t GR_Surface_GetDepthTexture(int32_t id) {
    const SurfaceRecord* r = Record(id);
    return r != nullptr ? r->depthTexture : -1;
}

// 0 stands for no surface or no colour texture.
uint32_t GR_Surface_GetFormat(int32_t id) {
    DeviceTexture* t = Colour(Record(id));
    return t != nullptr ? t->format : 0;
}

bool GR_Surface_HasDepth(int32_t id) {
    const SurfaceRecord* r = Record(id);
    return r != nullptr && r->depthTexture != -1;
}

// The same numbers GR_Surface_FormatName has names for; a new format has to be added to both.
bool GR_Surface_IsFormatValid(uint32_t format) { return format == 6 || (format >= 9 && format <= 15); }

const char* GR_Surface_FormatName(uint32_t format) {
    switch (format) {
        case 6: return "surface_rgba8unorm";
        case 9: return "surface_r16float";
        case 10: return "surface_r32float";
        case 11: return "surface_rgba4unorm";
        case 12: return "surface_r8unorm";
        case 13: return "surface_rg8unorm";
        case 14: return "surface_rgba16float";
        case 15: return "surface_rgba32float";
        default: return "surface_unknown";
    }
}

const SurfaceRecord* GR_Surface_ReleaseTextures(int32_t id) {
    SurfaceRecord* r = Record(id);
    if (r == nullptr) return nullptr;
    // The target has to be let go while the textures still exist. The record stays in the table
    // with both ids at -1, ready for new textures or for removal.
    if (IsCurrent(id)) GR_Surface_ResetTarget();
    GR_Texture_Free(r->colourTexture);
    GR_Texture_Free(r->depthTexture);
    r->colourTexture = r->depthTexture = -1;
    return r;
}

void GR_Surface_Free(int32_t id, bool force) {
    // The application surface is kept unless the caller insists.
    if (id == g_appSurface && !force) return;
    Entry* e = Find(id);
    if (e == nullptr || e->record == nullptr) return;
    Graphics::Flush();
    // Must come before Remove, which deletes the record holding the texture ids.
    GR_Surface_ReleaseTextures(id);
    Remove(e);
}

void GR_Surface_FreeAll() {
    // Only the textures go in this walk. The entries stay linked, so the loop can follow next, and
    // GR_Surface_ForgetAll deletes them afterwards.
    for (Entry* b : g_buckets)
        for (Entry* e = b; e != nullptr; e = e->next)
            if (e->record != nullptr) GR_Surface_ReleaseTextures(e->id);
    GR_Surface_ForgetAll();
}

void GR_Surface_ForgetAll() {
    for (Entry*& b : g_buckets) {
        // Deletes entries and records but frees no textures; GR_Surface_FreeAll does that first.
        while (b != nullptr) {
            Entry* next = b->next;
            delete b->record;
            delete b;
            b = next;
        }
    }
    g_appSurface = kNoApplicationSurface;
    // No entry can name a surface any more.
    GR_Surface_ResetStack();
}

bool GR_Surface_Resize(int32_t id, int32_t width, int32_t height) {
    // Looks through the whole stack, not just the bound targets, since a later reset would bind an
    // outer one again.
    if (GR_Surface_IsInTargetStack(id)) {
        Error_Raise("Surface in use via surface_set_target(). It can not be resized until it has been removed from "
                    "the surface stack.");
        return false;
    }
    // Read before the release, because the format is stored only in the colour texture.
    const uint32_t format = GR_Surface_GetFormat(id);
    Graphics::Flush();
    if (GR_Surface_ReleaseTextures(id) == nullptr) return false;
    if (id == g_appSurface) g_appWidth = g_appHeight = 1;
    return GR_Surface_Create(width, height, id, format) >= 0;
}

int32_t GR_Surface_Count() {
    int32_t n = 0;
    for (Entry* b : g_buckets)
        for (Entry* e = b; e != nullptr; e = e->next)
            if (e->record != nullptr) ++n;
    return n;
}

// --- application surface and depth switch ---

int32_t GR_Surface_GetApplicationSurface() { return g_appSurface; }
void GR_Surface_SetApplicationSurface(int32_t id) {
    g_appSurface = id;
    // An id without a record still becomes the application surface, but the old size stays.
    if (const SurfaceRecord* r = Record(id)) {
        g_appWidth = r->width;
        g_appHeight = r->height;
    }
}
// Fills in both sizes even when it returns false; they are then -1.
bool GR_Surface_GetPendingResize(int32_t* width, int32_t* height) {
    *width = g_pendingWidth;
    *height = g_pendingHeight;
    return g_pending;
}
void GR_Surface_ClearPendingResize() {
    g_pending = false;
    g_pendingWidth = g_pendingHeight = -1;
}
bool GR_Surface_GetDepthEnabled() { return g_depthEnabled; }
void GR_Surface_SetDepthEnabled(bool on) { g_depthEnabled = on; }
// Keeps only the newest request; an earlier one not yet picked up is overwritten.
void Surface_RecordPendingResize(int32_t width, int32_t height) {
    g_pendingWidth = width;
    g_pendingHeight = height;
    g_pending = true;
}

// --- the render-target stack ---

bool GR_Surface_IsInTargetStack(int32_t id) {
    // Entries hold only the state before each set, so what is bound now has to be checked
    // separately.
    if (IsCurrent(id)) return true;
    for (int32_t i = g_count - 1; i >= 0; --i) {
        if (g_stack[i].depth == id) return true;
        for (int32_t t : g_stack[i].targets)
            if (t == id) return true;
    }
    return false;
}

bool GR_Surface_SetTargetExt(int32_t stage, int32_t id, int32_t depth) {
    // At stage 0 a surface supplies its own depth unless another one is named.
    if (stage == 0 && depth == -1) depth = id;
    if (stage < 0 || stage > 3) {
        if (g_DebugConsole != nullptr)
            g_DebugConsole->Output("surface_set_target failing as stage not valid %d %d\n", stage, g_count);
        return false;
    }
    // Depth counts only at stage 0. Setting what is already bound skips the flush and the device
    // check, but at stage 0 still makes a stack entry so that its reset has something to take off.
    const bool change = g_targets[stage] != id || (stage == 0 && g_depth != depth);
    if (change) {
        if (!DeviceValid()) {
            if (g_DebugConsole != nullptr)
                g_DebugConsole->Output("surface_set_target failing as graphics are not valid %d\n", g_count);
            return false;
        }
        // Flushed while the old target is still bound, so drawing that is still queued does not
        // end up in the new one.
        Graphics::Flush();
    }
    const SurfaceRecord* r = Record(id);
    if (r == nullptr) {
        Error_Raise("Trying to set a surface target that does not exist.");
        return false;
    }
    DeviceTexture* depthTexture = nullptr;
    if (depth != -1) {
        const SurfaceRecord* d = Record(depth);
        if (d == nullptr) {
            Error_Raise("Trying to use a depth buffer of a surface target that does not exist.");
            return false;
        }
        depthTexture = GR_Texture_GetDeviceTexture(d->depthTexture);
    }
    DeviceTexture* colour = Colour(r);
    if (colour == nullptr) {
        if (g_DebugConsole != nullptr) g_DebugConsole->Output("surface_set_target failing as texture is NULL\n");
        return false;
    }
    // Refuses once 17 entries are held, so index 16 is the highest written, within the 32 of
    // g_stack.
    if (g_count > 16) {
        Error_Raise("Surface stack is full - ensure surface_reset_target() is called for each surface_set_target().");
        return false;
    }
    // Stages 1 to 3 make no entry of their own. Each stage 0 entry stores all four targets, so the
    // next reset puts the extra ones back as well.
    if (stage != 0) {
        if (!change) return true;
        g_targets[stage] = id;
        const bool ok = Graphics::SetRenderTarget(stage, colour, nullptr);
        if (ok) ClearIfNew(stage, colour, nullptr);
        return ok;
    }
    // The active camera's rectangle and matrices; without one the renderer's
    // own, so a reset never hands unset matrices on.
    StackEntry& s = g_stack[g_count++];
    Graphics::GetViewport(&s.viewport[0], &s.viewport[1], &s.viewport[2], &s.viewport[3]);
    CCamera* active = g_CameraManager.GetActiveCamera();
    if (active != nullptr) {
        s.viewRect[0] = active->GetViewX();
        s.viewRect[1] = active->GetViewY();
        s.viewRect[2] = active->GetViewWidth();
        s.viewRect[3] = active->GetViewHeight();
        s.viewRect[4] = active->GetViewAngle();
        active->GetViewMat(s.view);
        active->GetProjMat(s.projection);
    } else {
        Graphics::GetViewArea(s.viewRect);
        Graphics::GetMatrix(Graphics::kMatrixView, s.view);
        Graphics::GetMatrix(Graphics::kMatrixProjection, s.projection);
    }
    s.cameraMatrices = active != nullptr ? 1 : 0;
    s.cameraId = active != nullptr ? active->id : -1;
    s.spriteCull = GR_SpriteCullDisabled ? 1 : 0;
    // Has to be copied before g_targets changes below; these are the outer targets the reset
    // returns to.
    std::memcpy(s.targets, g_targets, sizeof g_targets);
    s.depth = g_depth;
    // Nothing to switch, so viewport and view stay as they are and the renderer's own stack is not
    // pushed.
    if (!change) return true;
    if (!Graphics::PushRenderTarget()) {
        Error_Raise("surface stack is full - ensure surface_reset_target() is called for each surface_set_target().");
        return false;
    }
    // The depth surface's depth texture, or none: a surface without one is
    // drawn without a depth buffer rather than with its colour as depth.
    if (!Graphics::SetRenderTarget(0, colour, depthTexture)) {
        // Take the renderer's push back again so failures do not use up its
        // eight entries; the surface entry stays for the script's reset.
        Graphics::PopRenderTarget();
        if (g_DebugConsole != nullptr)
            g_DebugConsole->Output("surface_set_target failing as SetRenderTarget failed %d\n", g_count);
        return false;
    }
    Graphics::SetViewport(0, 0, r->width, r->height);
    // The surface camera looks at exactly the surface while it is the target.
    Graphics::SetSurfaceViewArea(0, 0, float(r->width), float(r->height), 0);
    ClearIfNew(0, colour, depthTexture);
    // Recorded only once the renderer has accepted the target. After a failure above, the ids
    // still equal those saved in the entry, so the script's reset sees no change and drops the
    // entry without popping the renderer.
    g_targets[0] = id;
    g_depth = depth;
    return true;
}

bool GR_Surface_SetTarget(int32_t id, int32_t depth) { return GR_Surface_SetTargetExt(0, id, depth); }

bool GR_Surface_ResetTarget() {
    if (g_count <= 0) {
        Error_Raise("Unbalanced surface stack. you are trying to pop a surface that has not been set.");
        return false;
    }
    const StackEntry& s = g_stack[g_count - 1];
    // Compares ids to find out whether the renderer has anything to undo; equal ids mean no pop,
    // the counterpart of the early return in GR_Surface_SetTargetExt.
    bool change = s.depth != g_depth;
    for (int i = 0; i < 4; ++i) change = change || s.targets[i] != g_targets[i];
    if (change) {
        // This failure and the one below return before the count goes down, so the entry stays and
        // the reset can be tried again.
        if (!DeviceValid()) {
            if (g_DebugConsole != nullptr)
                g_DebugConsole->Output("surface_reset_target failing as graphics not valid %d\n", g_count);
            return false;
        }
        Graphics::Flush();
        if (!Graphics::PopRenderTarget()) {
            if (g_DebugConsole != nullptr)
                g_DebugConsole->Output("surface_reset_target failing as RestoreRenderTarget fails %d\n", g_count);
            return false;
        }
    }
    // s still refers to the slot just given up. The array is static, so it stays readable, but
    // nothing before the end of this function may push a new entry.
    --g_count;
    std::memcpy(g_targets, s.targets, sizeof g_targets);
    g_depth = s.depth;
    // Restored even when the targets are the same, since the flag may have changed in between.
    GR_SpriteCullDisabled = s.spriteCull != 0;
    if (!change) return true;
    Graphics::SetViewport(s.viewport[0], s.viewport[1], s.viewport[2], s.viewport[3]);
    // Back on the window during the GUI pass: the GUI view, projection and
    // viewport, not a room camera a view left active.
    if (g_targets[0] == -1 && g_restoreGuiView != nullptr && g_restoreGuiView()) return true;
    // The saved camera comes back with its matrices.
    CCamera* saved = s.cameraId >= 0 ? g_CameraManager.GetCamera(s.cameraId) : nullptr;
    // A surface camera is not made active again by id; it goes on to the next case, where the
    // active camera takes the saved values.
    if (saved != nullptr && !Camera_IsSurfaceCamera(saved)) {
        g_CameraManager.SetActiveCamera(s.cameraId);
        saved->SetViewMat(s.view);
        saved->SetProjMat(s.projection);
        saved->Apply();
        return true;
    }
    CCamera* active = g_CameraManager.GetActiveCamera();
    if (s.cameraMatrices && active != nullptr) {
        // The surface camera of an outer target, or a camera destroyed since:
        // the active camera takes the saved rectangle and matrices.
        Camera_SetFromRect(s.viewRect[0], s.viewRect[1], s.viewRect[2], s.viewRect[3], s.viewRect[4], active);
        active->SetViewMat(s.view);
        active->SetProjMat(s.projection);
        active->Apply();
        return true;
    }
    // No camera to restore onto: none is active, and the renderer gets the
    // saved rectangle and matrices (a camera's projection mirrored as a
    // camera hands it on).
    g_CameraManager.SetActiveCamera(-1);
    Graphics::SetViewArea(s.viewRect[0], s.viewRect[1], s.viewRect[2], s.viewRect[3], s.viewRect[4]);
    float projection[16];
    std::memcpy(projection, s.projection, sizeof projection);
    // Negates elements 1, 5, 9 and 13, on a copy so the entry stays as saved. A projection that
    // came from the renderer itself is handed back as it was.
    if (s.cameraMatrices)
        for (int row = 0; row < 4; ++row) projection[4 * row + 1] = -projection[4 * row + 1];
    Graphics::SetMatrix(Graphics::kMatrixView, s.view);
    Graphics::SetMatrix(Graphics::kMatrixProjection, projection);
    return true;
}

int32_t GR_Surface_GetTarget() { return g_targets[0]; }
int32_t GR_Surface_GetTargetDepth() { return g_depth; }
int32_t GR_Surface_GetTargetExt(int32_t stage) { return stage >= 0 && stage <= 3 ? g_targets[stage] : -1; }
int32_t GR_Surface_StackCount() { return g_count; }

// After this a reset cannot look the camera up by id. cameraMatrices stays set, so the saved
// matrices still count as a camera's and are put on the active camera or mirrored.
void GR_Surface_ForgetCamera(int32_t cameraId) {
    for (int32_t i = 0; i < g_count; ++i)
        if (g_stack[i].cameraId == cameraId) g_stack[i].cameraId = -2;
}

// Clears the bookkeeping only; the renderer is not told and no viewport or camera is restored.
void GR_Surface_ResetStack() {
    g_count = 0;
    for (int32_t& t : g_targets) t = -1;
    g_depth = -1;
}

// --- bitmap grab ---

TBitmap* GR_Surface_Screenshot_Part(int32_t id, int32_t x, int32_t y, int32_t width, int32_t height) {
    if (!DeviceValid()) return nullptr;
    Graphics::Flush();
    DeviceTexture* t = Colour(Record(id));
    if (t == nullptr) return nullptr;
    // The rows are copied at 4 bytes a pixel further down, so another format is turned away rather
    // than converted.
    if (t->format != kSurfaceRGBA8) {
        if (g_DebugConsole != nullptr)
            g_DebugConsole->Output("GR_Surface_Screenshot_Part - can't add surface with format %s, must be %s\n",
                                   GR_Surface_FormatName(t->format), "surface_rgba8unorm");
        return nullptr;
    }
    // Sizes that are not positive, or whose byte count does not fit, give
    // nothing rather than a short block.
    if (width <= 0 || height <= 0 || uint64_t(width) * uint64_t(height) * 4 > uint64_t(INT32_MAX)) return nullptr;
    // Only logs. The grab goes on, and the bitmap keeps the size that was asked for.
    if (x < 0 || y < 0 || int64_t(x) + width > int64_t(t->width) || int64_t(y) + height > int64_t(t->height)) {
        if (g_DebugConsole != nullptr)
            g_DebugConsole->Output("Trying to grab data from outside surface bounds: x = %d, y = %d, w = %d, h = %d\n",
                                   x, y, width, height);
    }
    // The read-back clips to the texture and leaves the rest zeroed.
    uint8_t* block = Graphics::ReadSurfaceRect(t, x, y, width, height);
    // A failed read still yields a bitmap of the full size instead of null.
    if (block == nullptr) block = static_cast<uint8_t*>(VN_ALLOC(size_t(width) * size_t(height) * 4, true));
    TBitmap* b = TBitmap_New();
    b->SetFormat(7);
    b->SetWidth(width);
    b->SetHeight(height);
    // The block is tightly packed, so at width 100 row 3 starts at byte 1200. The bitmap may space
    // its rows differently, so each row's address is asked for separately, and a row that gives
    // none is skipped.
    for (int32_t row = 0; row < height; ++row) {
        uint8_t* address = nullptr;
        int pitch = 0;
        b->Lock(row, &address, &pitch);
        if (address != nullptr) std::memcpy(address, block + size_t(row) * size_t(width) * 4, size_t(width) * 4);
        b->Unlock();
    }
    VN_FREE(block);
    return b;
}

// --- drawing wrappers ---

void GR_Surface_Draw(int32_t id, float x, float y) {
    if (const SurfaceRecord* r = Record(id)) GR_Texture_DrawSimple(r->colourTexture, x, y);
}

// The angle comes in degrees and is turned into radians, 90 becoming about 1.5708. A missing
// surface draws nothing and raises nothing.
void GR_Surface_DrawExt(int32_t id, float x, float y, float xs, float ys, float angle, uint32_t colour, float alpha) {
    if (const SurfaceRecord* r = Record(id))
        GR_Texture_Draw(r->colourTexture, 0, 0, x, y, xs, ys, angle * 0.017453292f, colour, alpha);
}

void GR_Surface_DrawStretched(int32_t id, float x, float y, float w, float h, uint32_t colour, float alpha) {
    const SurfaceRecord* r = Record(id);
    if (r == nullptr) return;
    const int32_t sw = GR_Surface_GetWidth(id), sh = GR_Surface_GetHeight(id);
    // Rules out a division by zero as well as empty or mirrored targets. A width of 640 on a
    // surface 320 wide gives scale 2.
    if (w <= 0 || h <= 0 || sw <= 0 || sh <= 0) return;
    GR_Texture_Draw(r->colourTexture, 0, 0, x, y, w / float(sw), h / float(sh), 0, colour, alpha);
}

bool GR_Surface_DrawPart(int32_t id, float left, float top, float w, float h, float x, float y, float xs, float ys,
                         uint32_t colour, float alpha) {
    const SurfaceRecord* r = Record(id);
    // Unlike the other draw functions here, this one reports a missing surface, both by raising
    // and through its result.
    if (r == nullptr) {
        Error_Raise("Trying to use non-existing surface.");
        return false;
    }
    GR_Texture_DrawPart(r->colourTexture, left, top, w, h, x, y, xs, ys, 0, colour, alpha);
    return true;
}

void GR_Surface_DrawGeneral(int32_t id, float left, float top, float w, float h, float x, float y, float xs,
                            float ys, float angle, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4, float alpha) {
    if (const SurfaceRecord* r = Record(id))
        GR_Texture_DrawGeneral(r->colourTexture, left, top, w, h, x, y, xs, ys, angle * 0.017453292f, c1, c2, c3, c4,
                               alpha);
}

void GR_Surface_DrawTiled(int32_t id, float x, float y, float xs, float ys, bool across, bool down, float al,
                          float at, float aw, float ah, uint32_t colour, float alpha) {
    // al, at, aw and ah give the area to fill as left, top, width and height, passed on unchanged.
    if (const SurfaceRecord* r = Record(id))
        GR_Texture_DrawTiled(r->colourTexture, 0, 0, x, y, xs, ys, across, down, al, at, aw, ah, colour, alpha);
}
