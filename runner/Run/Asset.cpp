/*
 * Gives each asset kind a row of function pointers in g_tables and answers lookups by name, index
 * and reference through those rows. Asset_GetName and Asset_Find go straight to the row of a given
 * kind, while Asset_GetIndex tries the kinds one after another until a name matches. Scripts share
 * kind 5 with builtin functions and are told apart by index range, so several functions branch on
 * ASSET_SCRIPT before or after using the row. Rows left empty here answer as having no assets
 * until Asset_SetTable fills them, so lookups for those kinds depend on that call having come
 * first. The argument readers at the end turn script values into string lists and texture ids and
 * do not touch the table.
 */
#include "runner/Run/Asset.h"

#include <cstring>

#include "runner/Code/Arguments.h"
#include "runner/Code/Console.h"
#include "runner/Code/RValue.h"
#include "runner/Code/RefCountedArray.h"
#include "runner/Font/Font_Class.h"
#include "runner/Code/BuiltinFunctions.h"
#include "runner/Graphics/TextureTable.h"
#include "runner/Object/Object.h"
#include "runner/Path/Path.h"
#include "runner/Platform/MemoryManager.h"
#include "runner/Room/Background.h"
#include "runner/Room/Room.h"
#include "runner/Run/TimeLine.h"
#include "runner/Script/ScriptServices.h"
#include "runner/Shader/ShaderTable.h"
#include "runner/Sound/Audio_Interface.h"
#include "runner/Sprite/Sprite_Class.h"
#include "runner/Variable/QXObjectBase.h"
#include "runner/Variable/ScriptTable.h"

namespace asset_cpp {

// Splits the index space of kind 5: table position 3 is id 100003, while index 3 is the builtin
// function in row 3. The two ranges stay apart only as long as the builtin table has fewer rows
// than this.
constexpr int32_t kScriptIdBase = 100000;
// Sizes both g_tables and kKindNames, 14 rows with the tile set as last kind. A kind added after
// it needs this bound moved and a row in each array.
constexpr int32_t kKindCount = ASSET_TILE_SET + 1;

// Wraps the variable in a function so that the table reads the object count at the time of the
// call.
int32_t ObjectSlots() { return g_ObjectCount; }
int32_t SoundFind(const char* name) { return Audio_Find(name); }

// Kind 5 in the table stands for scripts by script id; builtin rows are
// handled beside it.
bool ScriptIdExists(int32_t id) { return id >= kScriptIdBase && ScriptHook_Exists(id); }
const char* ScriptIdName(int32_t id) { return ScriptHook_Name(id); }
// The asset search of a name: only the compiled script "vnl_Script_" + name
// counts, as its id. (The table's own find also accepts a bare entry name,
// as the reference readers need.)
int32_t ScriptIdFind(const char* name) {
    char full[512];
    // The prefix takes 11 characters and the terminator one, so a name of up to 500 characters
    // fits. A longer one is refused, since a cut-off name could equal that of another script.
    const int n = std::snprintf(full, sizeof full, "vnl_Script_%s", name);
    if (n < 0 || size_t(n) >= sizeof full) return -1;
    const int32_t count = ScriptHook_Number();
    for (int32_t i = 0; i < count; ++i) {
        ScriptTableEntry s;
        // The order of the tests matters: s is read only after the hook exists and has reported
        // success for position i.
        if (g_ScriptTableHooks.script != nullptr && g_ScriptTableHooks.script(i, &s) && s.name != nullptr &&
            std::strcmp(s.name, full) == 0)
            return kScriptIdBase + i;
    }
    return -1;
}

// Rows are found by position, so their order must follow the AssetKind values. An empty pair of
// braces leaves the four pointers null, which the readers below take as no such asset.
AssetTableEntry g_tables[kKindCount] = {
    /* ASSET_OBJECT */ {Object_Exists, Object_Name, Object_FindByName, ObjectSlots},
    /* ASSET_SPRITE */ {Sprite_Exists, Sprite_GetName, Sprite_Find, Sprite_SlotCount},
    /* ASSET_SOUND */ {Audio_SoundExists, Audio_SoundGetName, SoundFind, nullptr},
    /* ASSET_ROOM */ {Room_Exists, Room_GetName, Room_Find, Room_Number},
    /* ASSET_PATH */ {Path_Exists, Path_Name, Path_Find, Path_Number},
    /* ASSET_SCRIPT */ {ScriptIdExists, ScriptIdName, ScriptHook_FindByName, ScriptHook_Number},
    /* ASSET_FONT */ {Font_Exists, Font_GetName, Font_Find, Font_Number},
    /* ASSET_TIMELINE */ {TimeLine_Exists, TimeLine_Name, TimeLine_Find, TimeLine_Number},
    /* ASSET_SHADER */ {Shader_Exists, Shader_GetName, Shader_Find, Shader_Count},
    // Sequences, animation curves and particle systems: installed by their
    // modules (Asset_SetTable) through Runner_InstallCoreHooks.
    /* ASSET_SEQUENCE */ {},
    /* ASSET_ANIMATION_CURVE */ {},
    /* ASSET_PARTICLE_SYSTEM */ {},
    // Registered by its module when that lands.
    /* ASSET_TILE_MAP */ {},
    /* ASSET_TILE_SET */ {Background_Exists, Background_GetName, Background_Find, Background_Number},
};

// Indexed by kind like g_tables, so the order must match here too; position 12, the tile map,
// holds the placeholder text.
const char* const kKindNames[kKindCount] = {"object", "sprite",   "sound",           "room",
                                            "path",   "script",   "font",            "timeline",
                                            "shader", "sequence", "animation curve", "particle system",
                                            "unknown", "tile set"};

// Does not check kind, so callers must have brought it into 0 to 13 first.
int32_t FindIn(int32_t kind, const char* name) {
    const AssetTableEntry& t = g_tables[kind];
    return t.find != nullptr ? t.find(name) : -1;
}

// The first builtin row of exactly that name.
int32_t BuiltinRow(const char* name) {
    for (int32_t i = 0; i < g_BuiltinFunctionCount; ++i) {
        const char* row = g_BuiltinFunctions[i].name;
        if (row != nullptr && std::strcmp(row, name) == 0) return i;
    }
    return -1;
}

}  // namespace asset_cpp

const AssetTableEntry* Asset_Table(int32_t kind) {
    if (kind < 0 || kind >= asset_cpp::kKindCount) return nullptr;
    return &asset_cpp::g_tables[kind];
}

void Asset_SetTable(int32_t kind, const AssetTableEntry& entry) {
    // Tilemaps have no name lookup, and scripts keep theirs.
    if (kind < 0 || kind >= asset_cpp::kKindCount || kind == ASSET_TILE_MAP || kind == ASSET_SCRIPT) return;
    asset_cpp::g_tables[kind] = entry;
}

const char* Asset_GetName(int32_t index, int32_t kind) {
    using namespace asset_cpp;
    if (index < 0 || kind < 0 || kind >= kKindCount || kind == ASSET_TILE_MAP) return nullptr;
    // Index 7 is answered from builtin row 7, and an index past the last row gives null. Index
    // 100007 skips this branch and goes through the script row of the table.
    if (kind == ASSET_SCRIPT && index < kScriptIdBase) {
        return index < g_BuiltinFunctionCount ? g_BuiltinFunctions[index].name : nullptr;
    }
    const AssetTableEntry& t = g_tables[kind];
    // The name function is reached only after exists has accepted the index, so it never has to
    // deal with an empty slot.
    if (t.exists == nullptr || t.name == nullptr || !t.exists(index)) return nullptr;
    return t.name(index);
}

int32_t Asset_Find(int32_t kind, const char* name) {
    using namespace asset_cpp;
    if (name == nullptr || kind < 0 || kind >= kKindCount || kind == ASSET_TILE_MAP) return -1;
    const int32_t found = FindIn(kind, name);
    // Builtin rows are a second try for scripts alone, so a script wins over a builtin of the same
    // name. Names starting with "@@" return here with the failed result and never reach the
    // builtins.
    if (found >= 0 || kind != ASSET_SCRIPT || std::strncmp(name, "@@", 2) == 0) return found;
    return BuiltinRow(name);
}

int32_t Asset_GetIndex(const char* name, int32_t* kind) {
    using namespace asset_cpp;
    if (name == nullptr) return -1;
    // The order settles duplicates: a name shared by a sprite and a sound gives the sprite. Moving
    // a kind changes which asset such a name means.
    static constexpr int32_t kOrder[] = {ASSET_OBJECT, ASSET_SPRITE,   ASSET_SOUND,          ASSET_TILE_SET,
                                         ASSET_PATH,   ASSET_FONT,     ASSET_TIMELINE,       ASSET_SCRIPT};
    for (int32_t k : kOrder) {
        // Scripts go through the prefixed search and not their row's find, so this can answer
        // differently from Asset_Find for the same name.
        const int32_t found = k == ASSET_SCRIPT ? ScriptIdFind(name) : FindIn(k, name);
        if (found >= 0) {
            if (kind != nullptr) *kind = k;
            return found;
        }
    }
    if (std::strncmp(name, "@@", 2) != 0) {
        const int32_t row = BuiltinRow(name);
        if (row >= 0) {
            if (kind != nullptr) *kind = ASSET_SCRIPT;
            return row;
        }
    }
    // These come after the builtins, so a room that shares its name with a builtin function is
    // found as the function, with kind 5.
    static constexpr int32_t kRest[] = {ASSET_ROOM, ASSET_SHADER, ASSET_SEQUENCE, ASSET_ANIMATION_CURVE,
                                        ASSET_PARTICLE_SYSTEM};
    for (int32_t k : kRest) {
        const int32_t found = FindIn(k, name);
        if (found >= 0) {
            if (kind != nullptr) *kind = k;
            return found;
        }
    }
    return -1;
}

int64_t Asset_RefKind(const RValue* value, int32_t* kind) {
    if (value == nullptr || RValue_Kind(value) != VALUE_REF) return -1;
    const uint32_t type = RValue_RefType(value);
    // The type must lie in the 14 codes from the base up; base + 1 yields kind 1, a sprite, and
    // base + 14 is refused.
    if (type < kRefTypeAssetBase || type > kRefTypeAssetBase + ASSET_TILE_SET) return -1;
    if (kind != nullptr) *kind = int32_t(type - kRefTypeAssetBase);
    return value->v64;
}

const char* Asset_KindName(int32_t kind) {
    if (kind < 0 || kind >= asset_cpp::kKindCount) return "unknown";
    return asset_cpp::kKindNames[kind];
}

// Appends to out without clearing it, so a caller can gather several kinds in one list.
void Asset_CollectIds(int32_t kind, std::vector<int32_t>& out) {
    using namespace asset_cpp;
    switch (kind) {
        case ASSET_OBJECT:
            for (int32_t i = 0; i < g_ObjectCount; ++i) {
                if (!Object_Exists(i)) continue;
                const char* name = Object_Name(i);
                // An object without a name is still listed; only a name with the internal prefix
                // leaves it out.
                if (name != nullptr && std::strncmp(name, kInternalObjectPrefix, kInternalObjectPrefixLength) == 0)
                    continue;
                out.push_back(i);
            }
            return;
        case ASSET_SOUND: {
            // Collected in a list of its own, so what out already holds stays in front whatever
            // Audio_SoundList does to the vector it is given.
            std::vector<int32_t> sounds;
            Audio_SoundList(sounds);
            out.insert(out.end(), sounds.begin(), sounds.end());
            return;
        }
        case ASSET_SCRIPT:
            // Every entry of the table, empty ones included.
            for (int32_t i = 0; i < ScriptHook_Number(); ++i) out.push_back(kScriptIdBase + i);
            return;
        case ASSET_TILE_MAP: return;
        default: break;
    }
    const AssetTableEntry* t = Asset_Table(kind);
    // A row without a slot count cannot be walked and adds nothing. Sounds have none, which is why
    // they are handled above.
    if (t == nullptr || t->exists == nullptr || t->slotCount == nullptr) return;
    const int32_t n = t->slotCount();
    for (int32_t i = 0; i < n; ++i)
        if (t->exists(i)) out.push_back(i);
}

// --- argument readers ------------------------------------------------------------------

char** Arg_GetStringList(int32_t argc, const RValue* args, int32_t i, const char* builtinName, int32_t* count) {
    *count = 0;
    const char* name = builtinName != nullptr ? builtinName : "";
    // An index outside the arguments leaves v null, which ends in the last branch below with the
    // wrong-type message.
    const RValue* v = i >= 0 && i < argc ? &args[i] : nullptr;
    const RValue* items = nullptr;
    int32_t length = 0;
    if (v != nullptr && RValue_Kind(v) == VALUE_STRING) {
        // A single string is treated as an array of length one, so both forms share the two passes
        // below.
        items = v;
        length = 1;
    } else if (v != nullptr && RValue_Kind(v) == VALUE_ARRAY) {
        const RefCountedArray* a = v->pRefArray;
        if (a == nullptr) {
            g_DebugConsole->Output("%s: array parameter %d invalid\n", name, i + 1);
            return nullptr;
        }
        items = a->items;
        length = a->length;
    } else {
        g_DebugConsole->Output("%s: parameter %d should be string or array of strings\n", name, i + 1);
        return nullptr;
    }
    // One block: the pointers, then the texts.
    int32_t strings = 0;
    // The first pass only measures. For the items "ab", 5, "c" it counts 2 strings and 3 + 2 = 5
    // bytes, terminators included.
    size_t bytes = 0;
    for (int32_t k = 0; k < length; ++k) {
        if (RValue_Kind(&items[k]) != VALUE_STRING) continue;
        ++strings;
        bytes += std::strlen(RValue_StringText(&items[k])) + 1;
    }
    if (strings == 0) return nullptr;
    // The pointers come first because they need the alignment of the block's start, while the
    // texts can begin at any byte.
    auto* list = static_cast<char**>(VN_ALLOC(sizeof(char*) * size_t(strings) + bytes, false));
    if (list == nullptr) return nullptr;
    char* text = reinterpret_cast<char*>(list + strings);
    int32_t at = 0;
    // This pass must skip exactly the items the first one skipped, or it would write past the
    // measured size.
    for (int32_t k = 0; k < length; ++k) {
        if (RValue_Kind(&items[k]) != VALUE_STRING) continue;
        const char* s = RValue_StringText(&items[k]);
        const size_t n = std::strlen(s) + 1;
        std::memcpy(text, s, n);
        list[at++] = text;
        text += n;
    }
    *count = strings;
    return list;
}

int32_t Arg_GetTexture(int32_t argc, const RValue* args, int32_t i) {
    if (i < 0 || i >= argc) return -1;
    const int64_t value = Arg_GetNumberOrPtr(argc, args, i);
    if (value == 0 || value == -1) return int32_t(value);
    // Zero was answered above, so with 10 textures the values 1 to 9 pass here. Larger values and
    // the remaining negative ones are looked up as handles.
    if (value > 0 && value < GR_Texture_Count()) return int32_t(value);
    // Only an entry the engine made and still holds is read; any other
    // number is no texture.
    const TPageEntry* entry = GR_Texture_HandleEntry(intptr_t(value));
    return entry != nullptr ? entry->page : -1;
}

