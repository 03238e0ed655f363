/*
 * Implements the script functions that prefetch, flush, load, unload and query textures and
 * texture groups. Each takes its arguments as RValues and writes its answer to result, usually
 * setting a failure value first and replacing it only on success. A string argument is resolved to
 * a group by name, while other values are taken as a texture id or page handle where single
 * textures are accepted. The work itself is passed to Graphics for single textures and to
 * g_TextureLoadManager for group loading, and the group table supplies the lists.
 */
#include "runner/Graphics/TextureGroupBuiltins.h"

#include "runner/Code/Arguments.h"
#include "runner/Code/Console.h"
#include "runner/Code/Error.h"
#include "runner/Code/RefString.h"
#include "runner/Code/RValue.h"
#include "runner/Code/BuiltinFunctions.h"
#include "runner/Code/ArrayBuild.h"
#include "runner/Graphics/DeviceTexture.h"
#include "runner/Graphics/Graphics.h"
#include "runner/Graphics/TextureGroup.h"
#include "runner/Graphics/TextureLoadManager.h"
#include "runner/Graphics/TextureTable.h"

uint32_t g_GraphicsDebugFlags = 0;

namespace texturegroup_builtins {

// These type codes form the upper 32 bits of a reference value, with the asset index in the lower
// 32.
constexpr uint32_t kRefTypeSprite = 0x01000001;
constexpr uint32_t kRefTypeFont = 0x01000006;
constexpr uint32_t kRefTypeTileset = 0x0100000D;

bool IsString(int32_t argc, const RValue* args, int32_t i) {
    return i < argc && RValue_Kind(&args[i]) == VALUE_STRING;
}

// A texture argument: an id, or a page entry the engine knows (its page).
int32_t TextureArg(int32_t argc, const RValue* args) {
    const int64_t v = Arg_GetNumberOrPtr(argc, args, 0);
    // Small numbers, including 0, -1 and other negatives, are passed on as ids without checking
    // that the texture exists; the helpers below do that. A larger value is looked up as a handle,
    // and an unknown one gives -1.
    if (v == 0 || v == -1 || v < GR_Texture_Count()) return int32_t(v);
    const TPageEntry* e = GR_Texture_HandleEntry(intptr_t(v));
    return e != nullptr ? e->page : -1;
}

// Finds the group named by argument 0. A null message makes the lookup silent; otherwise it must
// hold exactly one %s, for the name. index may be null, and it is written only when the group is
// found.
TextureGroup* GroupArg(int32_t argc, const RValue* args, const char* message, int32_t* index) {
    const char* name = Arg_GetString(argc, args, 0);
    TextureGroup* g = TextureGroup_Find(name, index);
    if (g == nullptr && message != nullptr) g_DebugConsole->Output(message, name != nullptr ? name : "");
    return g;
}

void Prefetch(int32_t id) {
    CTexture* t = GR_Texture_Get(id, false, false, false, true);
    // Borrowed textures are left alone here, as they are in Flush, and Ready never reports them as
    // ready.
    if (t != nullptr && t->texture != nullptr && t->borrowed == 0) Graphics::PrefetchTexture(t->texture);
}

void Flush(int32_t id) {
    CTexture* t = GR_Texture_Exists(id);
    if (t != nullptr && t->texture != nullptr && t->borrowed == 0) Graphics::FlushTexture(t->texture);
}

bool Ready(int32_t id) {
    CTexture* t = GR_Texture_Exists(id);
    return t != nullptr && t->borrowed == 0 && t->texture != nullptr && (t->texture->flags & kTexResident) != 0;
}

void F_TexturePrefetch(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    // The result stays -1 on every path, so a script cannot tell success from failure by it.
    RValue_SetReal(&result, -1);
    if (IsString(argc, args, 0)) {
        int32_t index = -1;
        TextureGroup* g = GroupArg(argc, args, "texture_prefetch(): Texture group %s not found\n", &index);
        if (g == nullptr) return;
        for (int32_t i = 0; i < g->textureCount; ++i) Prefetch(g->textures[i]);
        // Refreshes the status once after the whole group, since one update walks all of its
        // textures. The single-texture path below does the same through the texture's id.
        TextureGroup_UpdateStatus(index);
        return;
    }
    const int32_t id = TextureArg(argc, args);
    Prefetch(id);
    GR_Texture_UpdateGroupStatus(id);
}

void F_TextureFlush(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    RValue_SetReal(&result, -1);
    if (IsString(argc, args, 0)) {
        int32_t index = -1;
        TextureGroup* g = GroupArg(argc, args, "texture_flush(): Texture group %s not found\n", &index);
        if (g == nullptr) return;
        // Requests still waiting are cancelled before the flush, so the order here matters: the
        // textures are flushed with no request of the group left over. The single-texture path
        // keeps the same order.
        g_TextureLoadManager.CancelGroupRequests(index, true);
        for (int32_t i = 0; i < g->textureCount; ++i) Flush(g->textures[i]);
        return;
    }
    const int32_t id = TextureArg(argc, args);
    g_TextureLoadManager.CancelTextureRequests(id, true);
    Flush(id);
}

void F_TextureIsReady(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    RValue_SetReal(&result, 0);
    if (IsString(argc, args, 0)) {
        TextureGroup* g = GroupArg(argc, args, "texture_is_ready(): Texture group %s not found\n", nullptr);
        if (g == nullptr) return;
        // One texture that is not ready settles the answer as 0. A group without textures passes
        // the loop and gives 1.
        for (int32_t i = 0; i < g->textureCount; ++i)
            if (!Ready(g->textures[i])) return;
        RValue_SetReal(&result, 1);
        return;
    }
    RValue_SetReal(&result, Ready(TextureArg(argc, args)) ? 1 : 0);
}

void F_TextureDebugMessages(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    RValue_SetReal(&result, -1);
    g_TextureDebugLevel = Arg_GetInt32(argc, args, 0);
}

void F_TexturegroupExists(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    // The null message keeps a failed lookup quiet, because asking about an unknown name is normal
    // here. An argument that is not a string gives false.
    const bool found = IsString(argc, args, 0) && GroupArg(argc, args, nullptr, nullptr) != nullptr;
    RValue_SetBool(&result, found);
}

void F_TexturegroupLoad(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    RValue_SetReal(&result, -1);
    if (!IsString(argc, args, 0)) return;
    int32_t index = -1;
    if (GroupArg(argc, args, "texturegroup_load(): Texture group \"%s\" not found\n", &index) == nullptr) return;
    // Fetching is the default when the second argument is left out. Whether the load runs
    // asynchronously is not the script's choice in this call but the manager's current setting.
    const bool fetch = argc < 2 || Arg_GetBool(argc, args, 1);
    // Gives 0 when the manager accepts the load; a refusal keeps the -1 set above, the same value
    // as for an unknown group.
    if (g_TextureLoadManager.LoadGroup(index, fetch, g_TextureLoadManager.m_asynchronous != 0))
        RValue_SetReal(&result, 0);
}

void F_TexturegroupUnload(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    RValue_SetReal(&result, -1);
    if (!IsString(argc, args, 0)) return;
    int32_t index = -1;
    if (GroupArg(argc, args, "texturegroup_load(): Texture group %s not found\n", &index) == nullptr) return;
    // Follows the same convention as loading: 0 on success, -1 otherwise.
    if (g_TextureLoadManager.UnloadGroup(index)) RValue_SetReal(&result, 0);
}

void F_TexturegroupGetStatus(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    RValue_SetReal(&result, -1);
    if (!IsString(argc, args, 0)) return;
    int32_t index = -1;
    TextureGroup* g = GroupArg(argc, args, "texturegroup_load(): Texture group %s not found\n", &index);
    if (g == nullptr) return;
    const int32_t status = g_TextureLoadManager.GetGroupStatus(index);
    // A negative status is reported to the console and not passed on, so scripts see either -1 or
    // a status of 0 and up.
    if (status < 0) {
        g_DebugConsole->Output("texturegroup_load(): Texture group %s status can't be determined\n", g->name);
        return;
    }
    RValue_SetReal(&result, status);
}

// Each argument is optional, and a setting whose argument is missing keeps its value. The result
// is -1 in every case.
void F_TexturegroupSetMode(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    RValue_SetReal(&result, -1);
    TextureLoadManager& m = g_TextureLoadManager;
    // The sense is inverted: passing true turns implicit loading off, passing false turns it on.
    if (argc >= 1) m.m_implicitLoading = Arg_GetBool(argc, args, 0) ? 0 : 1;
    if (argc >= 2) {
        const bool debug = Arg_GetBool(argc, args, 1);
        m.m_debugMode = debug ? 1 : 0;
        // Turning debug on sets two bits, while turning it off clears 0x80 alone, so 0x40000000
        // remains set once it has been switched on. Other bits are not touched.
        if (debug)
            g_GraphicsDebugFlags |= 0x40000080u;
        else
            g_GraphicsDebugFlags &= ~0x80u;
    }
    if (argc >= 3) {
        int32_t sprite = Arg_GetInt32(argc, args, 2);
        // The sprite layer's test, which it installs with the image-request hooks.
        if (sprite != -1 && (g_ImageRequestSpriteExists == nullptr || !g_ImageRequestSpriteExists(sprite))) {
            g_DebugConsole->Output(
                "texturegroup_mode: Specified sprite %d does not exist, switching back to default\n", sprite);
            sprite = -1;
        }
        m.m_fallbackSprite = sprite;
    }
}

// The names of the groups in use, in group order, as new strings; the
// result stays as it was when there is none.
void F_TexturegroupGetNames(RValue& result, CInstance*, CInstance*, int32_t, RValue*) {
    // The array is created at the first group in use, which is how the result stays untouched when
    // there is none.
    bool any = false;
    for (int32_t i = 0; i < TextureGroup_Count(); ++i) {
        const TextureGroup* g = TextureGroup_Get(i);
        // Slots of deleted groups, and those added in advance by growth, come back as null and are
        // skipped.
        if (g == nullptr) continue;
        if (!any) {
            RValue_FreeIfCounted(&result);
            Array_CreateFromReals(&result, 0, nullptr);
            any = true;
        }
        RValue name;
        RValue_FromReal(&name, 0);
        RValue_InitString(&name, g->name != nullptr ? g->name : "");
        Array_Push(&result, &name);
        RValue_Free(&name);
    }
}

// Which list of the group a texturegroup_get_* builtin reads.
enum class GroupList { Textures, Sprites, Fonts, Tilesets };

// One value per entry of the group's list: texture ids as pointer values,
// the others as references of the asset's type. An unknown name gives an
// empty array.
void GroupListBuiltin(RValue& result, int32_t argc, RValue* args, GroupList which, const char* countError) {
    RValue_SetReal(&result, -1);
    // A wrong argument count raises an error and leaves -1, whereas an unknown group quietly gives
    // an empty array, so scripts can tell the two apart.
    if (argc != 1) {
        Error_Raise("%s", countError);
        return;
    }
    const TextureGroup* g = GroupArg(argc, args, nullptr, nullptr);
    RValue_FreeIfCounted(&result);
    Array_CreateFromReals(&result, 0, nullptr);
    if (g == nullptr) return;
    int32_t count = 0;
    TextureGroupList items{nullptr};
    uint32_t refType = 0;
    switch (which) {
        // The group's own id array is wrapped in a TextureGroupList so that all four kinds share
        // the loop below. refType stays 0 here because textures are not returned as references.
        case GroupList::Textures: count = g->textureCount, items = TextureGroupList{g->textures}; break;
        case GroupList::Sprites: count = g->spriteCount, items = g->sprites, refType = kRefTypeSprite; break;
        case GroupList::Fonts: count = g->fontCount, items = g->fonts, refType = kRefTypeFont; break;
        case GroupList::Tilesets: count = g->tilesetCount, items = g->tilesets, refType = kRefTypeTileset; break;
    }
    // The pointer test covers lists that have no storage, such as those read from offset 0.
    for (int32_t i = 0; i < count && items.at != nullptr; ++i) {
        RValue v;
        v.flags = 0;
        if (which == GroupList::Textures) {
            v.v64 = items[i];
            v.kind = VALUE_PTR;
        } else {
            // Sprite 5 becomes 0x0100000100000005. The index goes through uint32_t first, because
            // a negative one would otherwise be sign-extended and overwrite the type in the upper
            // half.
            v.v64 = int64_t((uint64_t(refType) << 32) | uint32_t(items[i]));
            v.kind = VALUE_REF;
        }
        Array_Push(&result, &v);
    }
}

void F_TexturegroupGetTextures(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    GroupListBuiltin(result, argc, args, GroupList::Textures,
                     "texturegroup_get_textures() - needs the name of the texture group");
}
void F_TexturegroupGetSprites(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    GroupListBuiltin(result, argc, args, GroupList::Sprites,
                     "texturegroup_get_sprites() - needs the name of the texture group");
}
void F_TexturegroupGetFonts(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    GroupListBuiltin(result, argc, args, GroupList::Fonts,
                     "texturegroup_get_fonts() - needs the name of the texture group");
}
void F_TexturegroupGetTilesets(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    GroupListBuiltin(result, argc, args, GroupList::Tilesets,
                     "texturegroup_get_tilesets() - needs the name of the texture group");
}

}  // namespace texturegroup_builtins

using namespace texturegroup_builtins;
