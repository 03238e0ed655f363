#include "runner/Graphics/SurfaceTable.h"

#include <unordered_map>

#include "runner/Function/Function_Type.h"
#include "runner/Graphics/DeviceTexture.h"
#include "runner/Graphics/TextureTable.h"

namespace surface_table {

std::unordered_map<int32_t, SurfaceRecord>& Table() {
    static auto* table = new std::unordered_map<int32_t, SurfaceRecord>();
    return *table;
}
int32_t g_nextId = 0;

bool Exists(int32_t id) { return Table().count(id) != 0; }

struct InstallHook {
    InstallHook() { Handle_SetTableHook(kRefTypeSurface, Exists); }
};
InstallHook g_installHook;

void FreeTextures(const SurfaceRecord& r) {
    GR_Texture_Free(r.colourTexture);
    if (r.depthTexture >= 0) GR_Texture_Free(r.depthTexture);
}

}  // namespace surface_table

int32_t GR_Surface_Create(int32_t width, int32_t height, int32_t id, uint32_t format, bool withDepth) {
    using namespace surface_table;
    if (width < 1 || height < 1 || width > 16384 || height > 16384) return -1;
    if (!Graphics::IsSurfaceFormatSupported(format)) return -1;
    if (id < 0) {
        while (Exists(g_nextId)) ++g_nextId;
        id = g_nextId++;
    } else if (Exists(id)) {
        FreeTextures(Table()[id]);
    }
    SurfaceRecord r{id, GR_Texture_CreateEmpty(width, height, true, false, format), -1, width, height};
    if (withDepth) r.depthTexture = GR_Texture_CreateEmpty(width, height, true, false, kSurfaceDepth);
    Table()[id] = r;
    return id;
}

bool GR_Surface_Exists(int32_t id) { return surface_table::Exists(id); }

const SurfaceRecord* GR_Surface_Get(int32_t id) {
    auto& table = surface_table::Table();
    auto it = table.find(id);
    return it == table.end() ? nullptr : &it->second;
}

int32_t GR_Surface_GetTexture(int32_t id) {
    const SurfaceRecord* r = GR_Surface_Get(id);
    return r != nullptr ? r->colourTexture : -1;
}

int32_t GR_Surface_GetWidth(int32_t id) {
    const SurfaceRecord* r = GR_Surface_Get(id);
    return r != nullptr ? r->width : -1;
}

int32_t GR_Surface_GetHeight(int32_t id) {
    const SurfaceRecord* r = GR_Surface_Get(id);
    return r != nullptr ? r->height : -1;
}

bool GR_Surface_Free(int32_t id) {
    const SurfaceRecord* r = GR_Surface_Get(id);
    if (r == nullptr) return false;
    if (g_RenderTargetHooks.isAnyColourTarget(GR_Texture_GetDeviceTexture(r->colourTexture))) return false;
    surface_table::FreeTextures(*r);
    surface_table::Table().erase(id);
    return true;
}

void GR_Surface_FreeAll() {
    auto& table = surface_table::Table();
    for (auto& [id, r] : table) surface_table::FreeTextures(r);
    table.clear();
    surface_table::g_nextId = 0;
}

int32_t GR_Surface_Count() { return int32_t(surface_table::Table().size()); }

void GR_Surface_ForgetAll() {
    surface_table::Table().clear();
    surface_table::g_nextId = 0;
}
