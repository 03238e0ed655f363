/*
 * Implements the script's asset tag builtins: reading, adding, removing, clearing and testing an
 * asset's tags, and finding assets by tag. A call first gives its result a default, a real 0 or a
 * new array, then checks the argument count, resolves the asset or the tag texts, and hands over
 * to the shared g_TagManager. Each early return therefore leaves that default as the script's
 * answer. The helpers in the unnamed namespace hold the argument rules, and the F_ functions
 * differ mainly in their argument positions and in the manager call they make.
 */
#include "runner/Function/Function_Tags.h"

#include "runner/Code/Arguments.h"
#include "runner/Code/Console.h"
#include "runner/Code/Error.h"
#include "runner/Code/RValue.h"
#include "runner/Code/RefCountedArray.h"
#include "runner/Function/ArraySupport.h"
#include "runner/Platform/MemoryManager.h"
#include "runner/Run/Asset.h"
#include "runner/Run/TagManager.h"

namespace {

// Added to an asset kind to form the upper 32 bits of a reference; the asset index fills the lower
// 32.
constexpr uint32_t kTagRefTypeBase = 0x01000000;

// Releases what the result held before overwriting it, so a builtin can call this twice: first
// with 0, then with 1 on success.
void TagSetReal(RValue& r, double d) {
    RValue_FreeIfCounted(&r);
    RValue_FromReal(&r, d);
}

// The tag texts of argument i; false (after the log line) when the argument
// is neither a string nor an array with items. The list is freed on leaving.
struct TagArgList {
    // The object owns this list, so it must not be copied: two destructors would free the same
    // block. Only the list itself is released here, not the texts one by one.
    char** texts = nullptr;
    int32_t count = 0;
    ~TagArgList() { VN_FREE(texts); }
    bool Read(int32_t argc, const RValue* args, int32_t i, const char* logName) {
        const RValue* v = i < argc ? &args[i] : nullptr;
        // An empty array is refused before any list is built. The log counts parameters from 1, so
        // i = 1 prints as parameter 2.
        if (v != nullptr && RValue_Kind(v) == VALUE_ARRAY && v->pRefArray != nullptr && v->pRefArray->length == 0) {
            g_DebugConsole->Output("%s: array parameter %d invalid\n", logName, i + 1);
            return false;
        }
        texts = Arg_GetStringList(argc, args, i, logName, &count);
        // A null list still counts as read when the argument is a string or a non-null array, so a
        // caller can pass null texts on to the manager.
        return texts != nullptr || (v != nullptr && (RValue_Kind(v) == VALUE_STRING ||
                                                     (RValue_Kind(v) == VALUE_ARRAY && v->pRefArray != nullptr)));
    }
    // C++ has no implicit conversion from char** to const char**, which is the type the manager's
    // methods take.
    const char** Texts() { return const_cast<const char**>(texts); }
};

// The asset of argument 0 with the optional kind at argument kindArg. False
// after raising the builtin's error.
bool TagAssetArg(const char* builtin, int32_t argc, RValue* args, int32_t kindArg, int32_t* index, int32_t* kind) {
    // args[0] is read below with no count check, so callers must run TagCountOk with a minimum of
    // at least 1 first.
    const bool kindGiven = argc > kindArg;
    const RValue* v = &args[0];
    bool byName = false;
    if (RValue_Kind(v) == VALUE_STRING) {
        *index = Asset_GetIndex(RValue_StringText(v), kind);
        byName = true;
    } else if (RValue_Kind(v) == VALUE_REF) {
        // A reference carries its own kind. A negative payload becomes index -1; otherwise the low
        // 32 bits are the index.
        const int64_t payload = Asset_RefKind(v, kind);
        *index = payload < 0 ? -1 : int32_t(uint32_t(uint64_t(payload)));
        byName = true;
    } else {
        *index = Arg_GetInt32(argc, args, 0);
        // A bare number doesn't say which kind of asset it indexes, so here the optional argument
        // becomes required.
        if (!kindGiven) {
            Error_Raise("%s() - asset type argument is required for numeric asset indexes", builtin);
            return false;
        }
        *kind = Arg_GetInt32(argc, args, kindArg);
        return true;
    }
    // A name or reference that found nothing skips the kind comparison and still returns true,
    // with a negative index that goes on to the manager.
    if (byName && *index >= 0 && kindGiven) {
        const int32_t given = Arg_GetInt32(argc, args, kindArg);
        if (given != *kind) {
            const char* name = Asset_GetName(*index, *kind);
            // The name falls back to an empty text because a null pointer is not valid for %s.
            Error_Raise("%s() - asset '%s' is a %s, but optional asset type argument specified a %s", builtin,
                        name != nullptr ? name : "", Asset_KindName(*kind), Asset_KindName(given));
            return false;
        }
    }
    return true;
}

// Both bounds are inclusive: low 2 and high 3 accept two or three arguments.
bool TagCountOk(const char* builtin, int32_t argc, int32_t low, int32_t high) {
    if (argc >= low && argc <= high) return true;
    Error_Raise("%s() - wrong number of arguments", builtin);
    return false;
}

using TagEdit = bool (TagManager::*)(int32_t, int32_t, const char**, int32_t);

// Shared body for adding and removing; edit selects the manager method. Arguments are asset, tags,
// then optional kind, hence kindArg 2 and list position 1.
void TagEditBuiltin(const char* builtin, TagEdit edit, RValue& result, int32_t argc, RValue* args) {
    TagSetReal(result, 0.0);
    if (!TagCountOk(builtin, argc, 2, 3)) return;
    int32_t index = -1, kind = -1;
    if (!TagAssetArg(builtin, argc, args, 2, &index, &kind)) return;
    TagArgList list;
    if (!list.Read(argc, args, 1, builtin)) return;
    if ((g_TagManager.*edit)(index, kind, list.Texts(), list.count)) TagSetReal(result, 1.0);
}

// The all flag goes straight to HasTags and is the only thing, besides the reported name, that
// separates the two tests.
void TagHasBuiltin(const char* builtin, bool all, RValue& result, int32_t argc, RValue* args) {
    TagSetReal(result, 0.0);
    if (!TagCountOk(builtin, argc, 2, 3)) return;
    int32_t index = -1, kind = -1;
    if (!TagAssetArg(builtin, argc, args, 2, &index, &kind)) return;
    TagArgList list;
    if (!list.Read(argc, args, 1, "asset_has_tag")) return;
    if (g_TagManager.HasTags(index, kind, list.Texts(), list.count, all)) TagSetReal(result, 1.0);
}

}  // namespace

void F_AssetGetTags(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    // The array is made before the checks, so a failed call or an untagged asset yields an empty
    // array, not a number.
    RefCountedArray* a = array_support::NewResultArray(result);
    if (!TagCountOk("asset_get_tags", argc, 1, 2)) return;
    int32_t index = -1, kind = -1;
    if (!TagAssetArg("asset_get_tags", argc, args, 1, &index, &kind)) return;
    // This list is read in place and not freed here, unlike the lists returned by the two searches
    // by tag.
    AssetTagList* list = g_TagManager.FindAssetTags(index, kind);
    if (a == nullptr || list == nullptr || list->count == 0 || !array_support::Reserve(a, list->count)) return;
    for (int32_t i = 0; i < list->count; ++i) {
        RValue text;
        RValue_InitString(&text, list->tags[i]);
        array_support::Store(a, i, &text);
        // Releases the local's hold on the string in each pass, after Store has put it in the
        // array.
        RValue_FreeIfCounted(&text);
    }
}

void F_AssetAddTags(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    TagEditBuiltin("asset_add_tags", &TagManager::AddTags, result, argc, args);
}

void F_AssetRemoveTags(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    TagEditBuiltin("asset_remove_tags", &TagManager::RemoveTags, result, argc, args);
}

void F_AssetClearTags(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    TagSetReal(result, 0.0);
    if (!TagCountOk("asset_clear_tags", argc, 1, 2)) return;
    int32_t index = -1, kind = -1;
    // With no tag argument in between, the optional kind sits at position 1 here.
    if (!TagAssetArg("asset_clear_tags", argc, args, 1, &index, &kind)) return;
    if (g_TagManager.ClearTags(index, kind)) TagSetReal(result, 1.0);
}

void F_AssetHasTags(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    TagHasBuiltin("asset_has_tags", true, result, argc, args);
}

void F_AssetHasAnyTag(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    TagHasBuiltin("asset_has_any_tag", false, result, argc, args);
}

void F_TagGetAssets(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    RefCountedArray* a = array_support::NewResultArray(result);
    if (!TagCountOk("tag_get_assets", argc, 1, 1)) return;
    TagArgList list;
    if (!list.Read(argc, args, 0, "tag_get_assets")) return;
    int32_t count = 0;
    const char** names = g_TagManager.GetAssetsWithTags(list.Texts(), list.count, &count);
    if (a != nullptr && count > 0 && array_support::Reserve(a, count)) {
        for (int32_t i = 0; i < count; ++i) {
            RValue text;
            RValue_InitString(&text, names[i]);
            array_support::Store(a, i, &text);
            RValue_FreeIfCounted(&text);
        }
    }
    // Runs even when no array was made or nothing matched. It frees the list of names only, not
    // each name.
    VN_FREE(names);
}

void F_TagGetAssetIds(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    RefCountedArray* a = array_support::NewResultArray(result);
    if (!TagCountOk("tag_get_asset_ids", argc, 2, 2)) return;
    // The kind is required and taken as given, with no check against known kinds.
    const int32_t kind = Arg_GetInt32(argc, args, 1);
    TagArgList list;
    if (!list.Read(argc, args, 0, "tag_get_asset_ids")) return;
    int32_t count = 0;
    int32_t* ids = g_TagManager.GetAssetIdsWithTags(list.Texts(), kind, list.count, &count);
    if (a != nullptr && count > 0 && array_support::Reserve(a, count)) {
        for (int32_t i = 0; i < count; ++i) {
            // Every element carries the asked kind's type code (-1 gives one
            // that names no kind; the index is still the asset's).
            RValue ref;
            // For kind 5 and index 12 this gives 0x010000050000000C. Casting the index to uint32_t
            // first keeps a negative one from spreading its sign bits over the type code.
            ref.v64 = int64_t((uint64_t(kTagRefTypeBase + uint32_t(kind)) << 32) | uint32_t(ids[i]));
            ref.flags = 0;
            ref.kind = VALUE_REF;
            array_support::Store(a, i, &ref);
        }
    }
    VN_FREE(ids);
}
