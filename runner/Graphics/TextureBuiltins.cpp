// Texture builtins of the graphics group.
#include "runner/Graphics/TextureBuiltins.h"

#include "runner/Code/Arguments.h"
#include "runner/Code/Error.h"
#include "runner/Code/RValue.h"
#include "runner/Code/BuiltinFunctions.h"
#include "runner/Code/ArrayBuild.h"
#include "runner/Graphics/Image.h"
#include "runner/Graphics/TextureTable.h"

namespace texture_builtins {

void SetReal(RValue& r, double d) {
    RValue_FreeIfCounted(&r);
    RValue_FromReal(&r, d);
}

// The texture a script handle names: a texture id in use, or the page of a
// page entry the engine knows. Any other number names none (-1), so a stray
// number is never read as an address.
int32_t HandleTexture(int64_t handle) {
    if (handle == -1) return -1;
    if (handle >= 0 && handle < GR_Texture_Count()) return GR_Texture_Exists(int32_t(handle)) != nullptr ? int32_t(handle) : -1;
    const TPageEntry* e = GR_Texture_HandleEntry(intptr_t(handle));
    return e != nullptr && GR_Texture_Exists(e->page) != nullptr ? e->page : -1;
}

// Nominal size times texel size: the share of the stored texture the image
// covers. Any texture in use answers; its load is queued when not resident.
double Share(int32_t argc, RValue* args, bool width) {
    const int32_t id = HandleTexture(Arg_GetNumberOrPtr(argc, args, 0));
    const CTexture* t = GR_Texture_Exists(id);
    if (t == nullptr) return 1.0;
    GR_Texture_EnsureLoaded(id, false, false, false, true);
    t = GR_Texture_Exists(id);
    if (t == nullptr) return 1.0;
    return width ? double(float(t->width) * t->texelWidth) : double(float(t->height) * t->texelHeight);
}

// The texel size of a resident texture; one that is not gets its load
// queued and answers 1.
double Texel(int32_t argc, RValue* args, bool width) {
    const int32_t id = HandleTexture(Arg_GetNumberOrPtr(argc, args, 0));
    if (GR_Texture_Exists(id) == nullptr || !GR_Texture_EnsureLoaded(id, false, false, false, true)) return 1.0;
    const CTexture* t = GR_Texture_Exists(id);
    if (t == nullptr) return 1.0;
    return double(width ? t->texelWidth : t->texelHeight);
}

// The texture id preload and priority act on: -1 and 0 stay, an id below
// the count is itself, a known page entry gives its page; else none.
int32_t HookTexture(int64_t handle) {
    if (handle == -1 || handle == 0) return int32_t(handle);
    if (handle > 0 && handle < GR_Texture_Count()) return int32_t(handle);
    const TPageEntry* e = GR_Texture_HandleEntry(intptr_t(handle));
    return e != nullptr ? e->page : -1;
}

}  // namespace texture_builtins

namespace tb = texture_builtins;

void F_TextureGetWidth(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    tb::SetReal(result, tb::Share(argc, args, true));
}

void F_TextureGetHeight(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    tb::SetReal(result, tb::Share(argc, args, false));
}

void F_TextureGetTexelWidth(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    tb::SetReal(result, tb::Texel(argc, args, true));
}

void F_TextureGetTexelHeight(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    tb::SetReal(result, tb::Texel(argc, args, false));
}

void Texture_EntryUVs(RValue& result, const TPageEntry* e) {
    double uvs[8] = {0, 0, 1, 1, 0, 0, 1, 1};
    // A page still loading lends its record for the sizes.
    const CTexture* page = e != nullptr ? GR_Texture_Exists(e->page) : nullptr;
    if (page != nullptr && page->width > 0 && page->height > 0) {
        const float iw = 1.0f / float(page->width);
        const float ih = 1.0f / float(page->height);
        uvs[0] = double(float(e->x) * iw);
        uvs[1] = double(float(e->y) * ih);
        uvs[2] = double(float(e->x + e->w) * iw);
        uvs[3] = double(float(e->y + e->h) * ih);
        uvs[4] = e->xOffset;
        uvs[5] = e->yOffset;
        uvs[6] = double(e->cropWidth) / double(e->originalWidth);
        uvs[7] = double(e->cropHeight) / double(e->originalHeight);
    }
    RValue_FreeIfCounted(&result);
    Array_CreateFromReals(&result, 8, uvs);
}

void F_TextureGetUVs(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    const int64_t handle = Arg_GetNumberOrPtr(argc, args, 0);
    const TPageEntry* e = handle != -1 && handle != 0 ? GR_Texture_HandleEntry(intptr_t(handle)) : nullptr;
    Texture_EntryUVs(result, e);
}

// Preload and priority reach hooks that do nothing on this renderer beyond
// making the texture resident.
void F_TexturePreload(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
    const int32_t id = tb::HookTexture(Arg_GetNumberOrPtr(argc, args, 0));
    if (GR_Texture_Exists(id) != nullptr) GR_Texture_Preload(id);
}

void F_TextureSetPriority(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
    const int32_t id = tb::HookTexture(Arg_GetNumberOrPtr(argc, args, 0));
    const int32_t priority = Arg_GetInt32(argc, args, 1);
    if (GR_Texture_Get(id, false, false, false, true) != nullptr) GR_Texture_SetPriority(id, priority);
}

// texture_global_scale(scale): the scale PNG pages decoded from now on are
// shrunk by; a positive power of two.
void F_TextureGlobalScale(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
    const int32_t scale = Arg_GetInt32(argc, args, 0);
    if (scale <= 0 || (scale & (scale - 1)) != 0) {
        Error_Raise("texture global scale needs to be a positive power of 2 integer (i.e. 1, 2, 4, 8....)");
        return;
    }
    g_TextureGlobalScale = scale;
}

void Builtins_RegisterTextures() {
    Function_Add("texture_get_width", F_TextureGetWidth, 1, 1);
    Function_Add("texture_get_height", F_TextureGetHeight, 1, 1);
    Function_Add("texture_get_uvs", F_TextureGetUVs, 1, 1);
    Function_Add("texture_preload", F_TexturePreload, 1, 1);
    Function_Add("texture_set_priority", F_TextureSetPriority, 2, 1);
    Function_Add("texture_global_scale", F_TextureGlobalScale, 1, 1);
}
