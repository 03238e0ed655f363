// The asset, script and object builtins and the "Resource.." registration.
#include "runner/Sequence/AnimCurveBuiltins.h"
#include "runner/Sequence/SequenceBuiltins.h"
#include "runner/Function/Function_Resource.h"

#include <cstring>
#include <vector>

#include "runner/Code/Arguments.h"
#include "runner/Code/Error.h"
#include "runner/Code/Nursery.h"
#include "runner/Code/RValue.h"
#include "runner/Code/RefCountedArray.h"
#include "runner/Code/RefString.h"
#include "runner/Code/ScriptCall.h"
#include "runner/Function/ArraySupport.h"
#include "runner/Function/Function.h"
#include "runner/Function/Function_Font.h"
#include "runner/Function/Function_Path.h"
#include "runner/Function/Function_Sprite.h"
#include "runner/Function/Function_Tags.h"
#include "runner/Function/Function_TimeLine.h"
#include "runner/Function/Function_Type.h"
#include "runner/Function/Quor_Functions.h"
#include "runner/Graphics/TextureGroupBuiltins.h"
#include "runner/Object/EngineGlobals.h"
#include "runner/Object/Object.h"
#include "runner/Run/Asset.h"
#include "runner/Room/LayerEffects.h"
#include "runner/Shader/EffectsManager.h"
#include "runner/Script/ScriptServices.h"
#include "runner/Sprite/Sprite_Class.h"
#include "runner/Variable/Constructor.h"
#include "runner/Variable/ScriptRef.h"
#include "runner/Variable/ScriptTable.h"

namespace function_resource_cpp {

// A reference keeps its type in the high 32 bits of v64 and its index in the low 32. Sprite 5 is
// therefore 0x0100000100000005. The low byte of the type is the asset kind: 0 for objects, 1 for
// sprites, 5 for scripts.
constexpr uint32_t kRefTypeObject = 0x01000000;
constexpr uint32_t kRefTypeSprite = 0x01000001;
constexpr uint32_t kRefTypeScript = 0x01000005;
// Splits the function numbers: a value from here up is a script id, and a smaller one is a builtin
// row or a plain script index. Plain script index 7 becomes id 100007.
constexpr int32_t kScriptIdBase = 100000;
// Arguments copied on the stack for script_execute_ext: 2048 bytes.
constexpr int32_t kStackArguments = 128;

// Releases what result held before overwriting it; a counted string or array would otherwise keep
// its count with nobody left to drop it.
void SetReal(RValue& r, double d) {
    RValue_FreeIfCounted(&r);
    RValue_FromReal(&r, d);
}

// The index goes through uint32_t so that -1 fills just the low half. Without that cast its sign
// bits would spread over the type: object -1 has to be 0x01000000FFFFFFFF.
void SetRef(RValue& r, uint32_t type, int32_t index) {
    RValue_FreeIfCounted(&r);
    r.v64 = int64_t((uint64_t(type) << 32) | uint32_t(index));
    r.flags = 0;
    r.kind = VALUE_REF;
}

// The text is read after the old value is released, so it must not point into the string that
// result holds.
void SetString(RValue& r, const char* text) {
    RValue_FreeIfCounted(&r);
    RValue_InitString(&r, text);
}

// The kind is tested first because pObj has meaning just for an object value. Everything other
// than a script reference object gives null, including an object value with a null pointer.
const CScriptRef* MethodValue(const RValue* v) {
    if (RValue_Kind(v) != VALUE_OBJECT || v->pObj == nullptr || v->pObj->kind != OBJECT_KIND_SCRIPTREF) return nullptr;
    return static_cast<const CScriptRef*>(v->pObj);
}

// The function index of argument 0: a method's own, else a script ref or a
// number, without range check.
int32_t FunctionArg(int32_t argc, RValue* args) {
    // A method value is an object, not a number or reference, so it has to be caught before the
    // general argument reader. RunFunction decides later whether the index can be run.
    if (argc >= 1 && MethodValue(&args[0]) != nullptr) return Method_GetFunctionIndex(&args[0]);
    return Arg_GetRef(argc, args, 0, kRefTypeScript, 0, nullptr, true, false);
}

// Sets the constructor-call allowance for a run-time call and puts the
// caller's back afterwards, also when an exception passes.
struct ConstructorAllowance {
    // The member initialiser runs before the constructor body, so saved holds the caller's count
    // and not the 1 written next. Nested calls restore in reverse order, each to its own caller's
    // value.
    int32_t saved = g_PendingNewCount;
    ConstructorAllowance() { g_PendingNewCount = 1; }
    ~ConstructorAllowance() { g_PendingNewCount = saved; }
};

struct ArgumentCountScope {
    // Saved before the body overwrites it, as in ConstructorAllowance, so a script that calls
    // further scripts gets its own count back when they return or throw.
    int32_t saved = g_CurrentArgumentCount;
    explicit ArgumentCountScope(int32_t n) { g_CurrentArgumentCount = n; }
    ~ArgumentCountScope() { g_CurrentArgumentCount = saved; }
};

// Runs function index f with n arguments: a builtin row directly (made the
// current builtin when asked, and left so), a script through the script
// call into a fresh value that then becomes the result. A plain script
// index below 100000 that is no builtin row runs that script: what
// Script_Exists accepted is what runs. Anything else raises.
void RunFunction(int32_t f, RValue& result, CInstance* self, CInstance* other, int32_t n, RValue* values,
                 bool makeCurrent) {
    // Builtin rows win over scripts for the same number. With 3000 rows, 2999 runs a row, 3005 is
    // tried as a plain script index and called as 103005, and 100004 is called as it stands. A
    // builtin gets its argument count as a parameter and g_CurrentArgumentCount is left alone.
    if (f >= 0 && f < kScriptIdBase && f < g_BuiltinFunctionCount) {
        BuiltinFunctionEntry* row = &g_BuiltinFunctions[f];
        // Set before the call so that the row already finds itself current while it runs.
        if (makeCurrent) g_CurrentBuiltin = row;
        row->function(result, self, other, n, values);
        return;
    }
    int32_t id = -1;
    // Existence is asked with the number as given, while the call takes the based id. A negative f
    // passes neither test and leaves id at -1.
    if (f >= kScriptIdBase && ScriptHook_Exists(f)) id = f;
    else if (f >= 0 && f < kScriptIdBase && ScriptHook_Exists(f)) id = kScriptIdBase + f;
    if (id < 0) {
        Error_Raise("Trying to execute non-existing script.");
        return;
    }
    // The script writes here, so result keeps its old value until the call is over, and still has
    // it if the script throws.
    array_support::OwnedValue temporary;
    {
        // The inner block ends this scope right after the call, so the caller's argument count is
        // back before result is touched.
        ArgumentCountScope count(n);
        ScriptHook_Call(id, self, other, n, &temporary.v, values);
    }
    RValue_FreeIfCounted(&result);
    // Moves the value: the words are copied without taking another count, then the temporary is
    // made undefined. If it kept the same words, two values would share one count.
    RValue_CopyWords(&result, &temporary.v);
    RValue_InitUndefined(&temporary.v);
}

// The range test comes before the lookup, so callers may pass -1, as F_ObjectIsAncestor does when
// a chain of parents runs out. An empty slot inside the range also gives null.
CObject* ObjectRecord(int32_t index) { return index >= 0 && index < g_ObjectCount ? Object_FindByIndex(index) : nullptr; }

// A range-checked object argument: the record, or null (out of range raised,
// or an empty slot).
CObject* CheckedObject(int32_t argc, RValue* args, int32_t i) {
    const int32_t index = Arg_GetRef(argc, args, i, kRefTypeObject, g_ObjectCount, nullptr, false, false);
    // The index is tested again here, so a number outside the table still ends as null if
    // execution goes on after the argument check.
    return ObjectRecord(index);
}

// Touches the given bit and leaves the others, since solid, visible and persistent share one flags
// word.
void SetFlag(CObject* o, uint32_t bit, bool on) {
    if (on) o->flags |= bit;
    else o->flags &= ~bit;
}

}  // namespace function_resource_cpp

namespace fr = function_resource_cpp;

// --- assets ---------------------------------------------------------------------------

void F_AssetGetIndex(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    // The answer starts as -1, so an unknown name needs no branch of its own. A reference argument
    // returns its bare index if it refers to an asset, and stays -1 otherwise; its name is not
    // looked up.
    fr::SetReal(result, -1.0);
    if (argc >= 1 && RValue_Kind(&args[0]) == VALUE_REF) {
        if ((RValue_RefType(&args[0]) & kRefTypeAssetBase) != 0) fr::SetReal(result, RValue_RefIndex(&args[0]));
        return;
    }
    const char* name = Arg_GetString(argc, args, 0);
    int32_t kind = -1;
    const int32_t index = Asset_GetIndex(name, &kind);
    // A name found gives a typed reference, not a number. The kind goes into the low bits of the
    // type, where asset_get_type reads it back.
    if (index >= 0) fr::SetRef(result, kRefTypeAssetBase | uint32_t(kind), index);
}

void F_AssetGetType(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    fr::SetReal(result, -1.0);
    if (argc >= 1 && RValue_Kind(&args[0]) == VALUE_REF) {
        const uint32_t type = RValue_RefType(&args[0]);
        // The low byte is the kind, so a script reference with type 0x01000005 answers 5. The
        // string path below gives the same kind from the name lookup.
        if ((type & kRefTypeAssetBase) != 0) fr::SetReal(result, double(type & 0xFF));
        return;
    }
    int32_t kind = -1;
    if (Asset_GetIndex(Arg_GetString(argc, args, 0), &kind) >= 0) fr::SetReal(result, kind);
}

void F_AssetGetIds(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    const int32_t kind = Arg_GetInt32(argc, args, 0);
    std::vector<int32_t> ids;
    Asset_CollectIds(kind, ids);
    // The array is made before the list is tested, so a kind with no assets answers an empty array
    // instead of leaving result unset.
    RefCountedArray* a = array_support::NewResultArray(result);
    if (a == nullptr || ids.empty() || !array_support::Reserve(a, int64_t(ids.size()))) return;
    for (size_t k = 0; k < ids.size(); ++k) {
        // Filled field by field with the layout SetRef uses. SetRef would first release the
        // target's old value, and this local has none yet.
        RValue ref;
        ref.v64 = int64_t((uint64_t(kRefTypeAssetBase | uint32_t(kind)) << 32) | uint32_t(ids[k]));
        ref.flags = 0;
        ref.kind = VALUE_REF;
        array_support::Store(a, int64_t(k), &ref);
    }
}

// --- scripts -------------------------------------------------------------------------

void F_ScriptExecute(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args) {
    // In place before the function is worked out and until it has returned, so the whole call runs
    // with the allowance.
    fr::ConstructorAllowance allowance;
    const int32_t f = fr::FunctionArg(argc, args);
    // Argument 0 is the function and the rest move down by one. For script_execute(f, a, b), argc
    // is 3, n is 2 and the callee sees a as its first argument. With f alone it gets a count of 0
    // and a null pointer.
    const int32_t n = argc > 1 ? argc - 1 : 0;
    fr::RunFunction(f, result, self, other, n, n > 0 ? args + 1 : nullptr, true);
}

void F_ScriptExecuteExt(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args) {
    const RValue* items = nullptr;
    int32_t length = 0;
    // The arguments are the function, an array, an offset and a count. For an array of 10 with
    // offset 3 and count 4, length goes 10, 7, 4 and the callee receives items 3 to 6.
    const bool isArray = argc >= 2 && RValue_Kind(&args[1]) == VALUE_ARRAY;
    // A null array pointer is treated as an empty array: items stays null and length 0.
    if (isArray && args[1].pRefArray != nullptr) {
        items = args[1].pRefArray->items;
        length = args[1].pRefArray->length;
    }
    if (argc >= 3) {
        const int32_t offset = Arg_GetInt32(argc, args, 2);
        // An offset equal to the length is allowed and leaves nothing to pass. Checking before the
        // pointer moves keeps items within the array or just past its end.
        if (offset < 0 || offset > length) {
            Error_Raise("array base offset %d is out of range 0..%d", offset, length);
            return;
        }
        if (items != nullptr) items += offset;
        length -= offset;
    }
    if (argc >= 4) {
        const int32_t wanted = Arg_GetInt32(argc, args, 3);
        // The count can shorten the range but not extend it: with 7 items left, a count of 20
        // still passes 7.
        if (wanted < length) length = wanted;
    }
    // Applies when a second argument was given. With the function alone, the call goes ahead with
    // no arguments.
    if (argc >= 2 && !isArray) {
        Error_Raise("script_execute_ext : argument 2 is not an array");
        return;
    }
    // A negative count gets past the test above because it is smaller than length. Here it becomes
    // 0, so the copy loop and the callee see an empty list.
    if (length < 0) length = 0;

    // The copies: on the stack up to 128 values, else from the nursery.
    RValue stackBlock[fr::kStackArguments];
    // The callee works on copies, so a script that changes or drops the array while running does
    // not disturb its own arguments. 128 values still fit on the stack; 129 go to the nursery.
    RValue* block = length <= fr::kStackArguments
                        ? stackBlock
                        : static_cast<RValue*>(Nursery_Alloc(sizeof(RValue) * size_t(length)));
    if (block == nullptr) return;
    // CopyInit suits a slot with no earlier value; the slots of the block have not been filled
    // before this loop.
    for (int32_t k = 0; k < length; ++k) RValue_CopyInit(&block[k], &items[k]);
    // Runs on return and when the call throws. It drops the value each copy holds, then gives the
    // block back if it came from the nursery. The size test must stay the exact opposite of the
    // one that chose the block, or a stack address would go to Nursery_FreeLast.
    struct Release {
        RValue* block;
        int32_t n;
        ~Release() {
            for (int32_t k = 0; k < n; ++k) {
                RValue_FreeIfCounted(&block[k]);
                RValue_InitUndefined(&block[k]);
            }
            if (block != nullptr && n > fr::kStackArguments) Nursery_FreeLast(block);
        }
    } release{block, length};

    // Declared after release, so it is destroyed first: the caller's allowance is back before the
    // copies are freed.
    fr::ConstructorAllowance allowance;
    const int32_t f = fr::FunctionArg(argc, args);
    // Passes false, so unlike script_execute a builtin run from here does not become
    // g_CurrentBuiltin.
    fr::RunFunction(f, result, self, other, length, length > 0 ? block : nullptr, false);
}

void F_ScriptExists(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    const int32_t f = Arg_GetRef(argc, args, 0, fr::kRefTypeScript, 0, nullptr, true, true);
    // The sign is tested first, so a negative index answers 0 without asking the script hook.
    fr::SetReal(result, f >= 0 && ScriptHook_Exists(f) ? 1.0 : 0.0);
}

void F_ScriptGetName(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    if (argc >= 1) {
        // A method has no number to look up, so its name is found from its compiled function. If
        // the function, the hook, the table entry or the name is missing, result stays as it was.
        if (const CScriptRef* m = fr::MethodValue(&args[0])) {
            if (m->compiledFunction == nullptr) return;
            ScriptTableEntry s;
            if (g_ScriptTableHooks.scriptOfFunction == nullptr ||
                !g_ScriptTableHooks.scriptOfFunction(m->compiledFunction, &s) || s.name == nullptr)
                return;
            const char* name = s.name;
            // Compiled names carry an 11-character prefix that scripts should not see:
            // "vnl_Script_scr_move" is returned as "scr_move".
            if (std::strncmp(name, "vnl_Script_", 11) == 0) name += 11;
            fr::SetString(result, name);
            return;
        }
    }
    const int32_t f = Arg_GetRef(argc, args, 0, fr::kRefTypeScript, 0, nullptr, true, false);
    // The starting text remains for a number that is neither a script id nor a builtin row. With
    // 3000 rows, 5000 gives "<unknown>", -1 gives "<undefined>" and 12 gives the name of row 12.
    const char* name = "<unknown>";
    if (f < 0) name = "<undefined>";
    else if (f >= fr::kScriptIdBase) name = ScriptHook_Name(f);
    else if (f < g_BuiltinFunctionCount) name = g_BuiltinFunctions[f].name;
    fr::SetString(result, name);
}

// --- objects ----------------------------------------------------------------------------

void F_ObjectExists(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    const int32_t index = Arg_GetRef(argc, args, 0, fr::kRefTypeObject, g_ObjectCount, nullptr, true, true);
    RValue_FreeIfCounted(&result);
    // Answers with a boolean value, where script_exists answers with a real 1 or 0.
    RValue_FromBool(&result, fr::ObjectRecord(index) != nullptr);
}

void F_ObjectGetName(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    const int32_t index = Arg_GetRef(argc, args, 0, fr::kRefTypeObject, g_ObjectCount, nullptr, true, false);
    // The record is checked before the name is fetched, so an empty slot and an index outside the
    // table both read as "<undefined>".
    fr::SetString(result, fr::ObjectRecord(index) != nullptr ? Object_Name(index) : "<undefined>");
}

void F_ObjectGetSprite(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    const CObject* o = fr::CheckedObject(argc, args, 0);
    // The result is a sprite reference even when there is nothing to refer to; a missing object
    // gives index -1 with the sprite type still set.
    fr::SetRef(result, fr::kRefTypeSprite, o != nullptr ? o->spriteIndex : -1);
}

void F_ObjectGetMask(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    const CObject* o = fr::CheckedObject(argc, args, 0);
    fr::SetRef(result, fr::kRefTypeSprite, o != nullptr ? o->maskIndex : -1);
}

void F_ObjectGetParent(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    const CObject* o = fr::CheckedObject(argc, args, 0);
    // Typed as an object reference, so the answer can go straight back into the other object
    // builtins. A missing object gives -1.
    fr::SetRef(result, fr::kRefTypeObject, o != nullptr ? o->parentIndex : -1);
}

void F_ObjectGetSolid(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    const CObject* o = fr::CheckedObject(argc, args, 0);
    // A missing object answers 0, the same as an object whose bit is clear. The visible and
    // persistent getters follow the same rule.
    fr::SetReal(result, o != nullptr && (o->flags & kObjectFlagSolid) != 0 ? 1.0 : 0.0);
}

void F_ObjectGetVisible(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    const CObject* o = fr::CheckedObject(argc, args, 0);
    fr::SetReal(result, o != nullptr && (o->flags & kObjectFlagVisible) != 0 ? 1.0 : 0.0);
}

void F_ObjectGetPersistent(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    const CObject* o = fr::CheckedObject(argc, args, 0);
    fr::SetReal(result, o != nullptr && (o->flags & kObjectFlagPersistent) != 0 ? 1.0 : 0.0);
}

void F_ObjectGetPhysics(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    const CObject* o = fr::CheckedObject(argc, args, 0);
    // Physics use has its own field in the record and is not a bit in flags.
    fr::SetReal(result, o != nullptr && o->usesPhysics ? 1.0 : 0.0);
}

void F_ObjectIsAncestor(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    const CObject* o = fr::CheckedObject(argc, args, 0);
    const int32_t parent = Arg_GetRef(argc, args, 1, fr::kRefTypeObject, g_ObjectCount, nullptr, false, false);
    double answer = 0.0;
    // The object itself is not compared; a chain that loops (never loaded:
    // the reader refuses it) stops after as many steps as there are slots.
    for (int32_t steps = 0; o != nullptr && steps <= g_ObjectCount; ++steps) {
        // Compares the parent's index before moving up. If object 5 has parent 3 and 3 has parent
        // 1, asking 5 about 1 fails on 3, moves to object 3 and matches there. Asking 5 about
        // itself gives 0.
        if (o->parentIndex == parent) {
            answer = 1.0;
            break;
        }
        // A parent index outside the table or on an empty slot gives null, which ends the loop
        // with the answer still 0.
        o = fr::ObjectRecord(o->parentIndex);
    }
    fr::SetReal(result, answer);
}

void F_ObjectSetSprite(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
    // The new index is read after the object is found and stored as given. Without an object
    // nothing changes, and in either case result is not written.
    if (CObject* o = fr::CheckedObject(argc, args, 0)) o->spriteIndex = Arg_GetInt32(argc, args, 1);
}

void F_ObjectSetMask(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
    if (CObject* o = fr::CheckedObject(argc, args, 0)) o->maskIndex = Arg_GetInt32(argc, args, 1);
}

void F_ObjectSetSolid(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
    // Changes the object's record, the same word object_get_solid reads, so the getter shows the
    // new value at once.
    if (CObject* o = fr::CheckedObject(argc, args, 0)) fr::SetFlag(o, kObjectFlagSolid, Arg_GetBool(argc, args, 1));
}

void F_ObjectSetVisible(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
    if (CObject* o = fr::CheckedObject(argc, args, 0)) fr::SetFlag(o, kObjectFlagVisible, Arg_GetBool(argc, args, 1));
}

void F_ObjectSetPersistent(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
    if (CObject* o = fr::CheckedObject(argc, args, 0))
        fr::SetFlag(o, kObjectFlagPersistent, Arg_GetBool(argc, args, 1));
}

// --- registration ---------------------------------------------------------------------

namespace function_resource_cpp {

namespace tgb = texturegroup_builtins;
namespace fpa = function_path_cpp;

// One builtin as scripts see it. An argumentCount of -1 marks a row such as script_execute that
// takes a varying number of arguments and looks at argc itself.
struct Row {
    const char* name;
    BuiltinScriptFn function;  // null: the owning module supplies it
    int32_t argumentCount;
};

// Null bodies: the sprite, font, effect, animation-curve and sequence rows
// take theirs from those modules (Builtins_RegisterResource). The two
// background-colour rows are kept for old scripts and do nothing.
const Row kResourceRows[] = {
    {"sprite_exists", nullptr, 1},
    {"sprite_get_name", nullptr, 1},
    {"sprite_get_number", nullptr, 1},
    {"sprite_get_width", nullptr, 1},
    {"sprite_get_height", nullptr, 1},
    {"sprite_get_xoffset", nullptr, 1},
    {"sprite_get_yoffset", nullptr, 1},
    {"sprite_get_bbox_mode", nullptr, 1},
    {"sprite_get_bbox_left", nullptr, 1},
    {"sprite_get_bbox_right", nullptr, 1},
    {"sprite_get_bbox_top", nullptr, 1},
    {"sprite_get_bbox_bottom", nullptr, 1},
    {"sprite_collision_mask", nullptr, 9},
    {"sprite_set_cache_size", nullptr, 2},
    {"sprite_set_cache_size_ext", nullptr, 3},
    {"font_set_cache_size", nullptr, 2},
    {"sprite_get_tpe", nullptr, 2},
    {"sprite_set_offset", nullptr, 3},
    {"sprite_set_bbox_mode", nullptr, 2},
    {"sprite_set_bbox", nullptr, 5},
    {"sprite_set_alpha_from_sprite", nullptr, 2},
    {"sprite_add", nullptr, 6},
    {"sprite_add_ext", nullptr, 5},
    {"sprite_create_from_surface", nullptr, 9},
    {"sprite_add_from_surface", nullptr, 8},
    {"sprite_replace", nullptr, 7},
    {"sprite_save_strip", nullptr, 2},
    {"sprite_delete", nullptr, 1},
    {"sprite_duplicate", nullptr, 1},
    {"sprite_assign", nullptr, 2},
    {"sprite_merge", nullptr, 2},
    {"sprite_save", nullptr, 3},
    {"sprite_prefetch", nullptr, 1},
    {"sprite_prefetch_multi", nullptr, 1},
    {"sprite_flush", nullptr, 1},
    {"sprite_flush_multi", nullptr, 1},
    {"sprite_set_speed", nullptr, 3},
    {"sprite_get_speed_type", nullptr, 1},
    {"sprite_get_speed", nullptr, 1},
    {"sprite_get_nineslice", nullptr, 1},
    {"sprite_set_nineslice", nullptr, 2},
    {"sprite_nineslice_create", nullptr, 0},
    {"texture_is_ready", tgb::F_TextureIsReady, 1},
    {"texture_prefetch", tgb::F_TexturePrefetch, 1},
    {"texture_flush", tgb::F_TextureFlush, 1},
    {"texturegroup_get_textures", tgb::F_TexturegroupGetTextures, 1},
    {"texturegroup_get_sprites", tgb::F_TexturegroupGetSprites, 1},
    {"texturegroup_get_fonts", tgb::F_TexturegroupGetFonts, 1},
    {"texturegroup_get_tilesets", tgb::F_TexturegroupGetTilesets, 1},
    {"texturegroup_get_names", tgb::F_TexturegroupGetNames, 0},
    {"texturegroup_load", tgb::F_TexturegroupLoad, -1},
    {"texturegroup_unload", tgb::F_TexturegroupUnload, 1},
    {"texturegroup_get_status", tgb::F_TexturegroupGetStatus, 1},
    {"texturegroup_set_mode", tgb::F_TexturegroupSetMode, -1},
    {"texturegroup_exists", tgb::F_TexturegroupExists, 1},
    {"texture_debug_messages", tgb::F_TextureDebugMessages, 1},
    {"font_exists", nullptr, 1},
    {"font_get_name", nullptr, 1},
    {"font_get_fontname", nullptr, 1},
    {"font_get_size", nullptr, 1},
    {"font_get_bold", nullptr, 1},
    {"font_get_italic", nullptr, 1},
    {"font_get_first", nullptr, 1},
    {"font_get_last", nullptr, 1},
    {"font_add_enable_aa", nullptr, 1},
    {"font_add_get_enable_aa", nullptr, 0},
    {"font_add", nullptr, 6},
    {"font_add_sprite", nullptr, 4},
    {"font_add_sprite_ext", nullptr, 4},
    {"font_replace_sprite", nullptr, 5},
    {"font_replace_sprite_ext", nullptr, 5},
    {"font_delete", nullptr, 1},
    {"script_exists", F_ScriptExists, 1},
    {"script_get_name", F_ScriptGetName, 1},
    {"script_execute", F_ScriptExecute, -1},
    {"script_execute_ext", F_ScriptExecuteExt, -1},
    {"path_exists", fpa::F_PathExists, 1},
    {"path_get_name", fpa::F_PathGetName, 1},
    {"path_get_length", fpa::F_PathGetLength, 1},
    {"path_get_kind", fpa::F_PathGetKind, 1},
    {"path_get_closed", fpa::F_PathGetClosed, 1},
    {"path_get_precision", fpa::F_PathGetPrecision, 1},
    {"path_get_number", fpa::F_PathGetNumber, 1},
    {"path_get_point_x", fpa::F_PathGetPointX, 2},
    {"path_get_point_y", fpa::F_PathGetPointY, 2},
    {"path_get_point_speed", fpa::F_PathGetPointSpeed, 2},
    {"path_get_x", fpa::F_PathGetX, 2},
    {"path_get_y", fpa::F_PathGetY, 2},
    {"path_get_speed", fpa::F_PathGetSpeed, 2},
    {"path_set_kind", fpa::F_PathSetKind, 2},
    {"path_set_closed", fpa::F_PathSetClosed, 2},
    {"path_set_precision", fpa::F_PathSetPrecision, 2},
    {"path_add", fpa::F_PathAdd, 0},
    {"path_duplicate", fpa::F_PathDuplicate, 1},
    {"path_assign", fpa::F_PathAssign, 2},
    {"path_append", fpa::F_PathAppend, 2},
    {"path_delete", fpa::F_PathDelete, 1},
    {"path_add_point", fpa::F_PathAddPoint, 4},
    {"path_insert_point", fpa::F_PathInsertPoint, 5},
    {"path_change_point", fpa::F_PathChangePoint, 5},
    {"path_delete_point", fpa::F_PathDeletePoint, 2},
    {"path_clear_points", fpa::F_PathClearPoints, 1},
    {"path_reverse", fpa::F_PathReverse, 1},
    {"path_mirror", fpa::F_PathMirror, 1},
    {"path_flip", fpa::F_PathFlip, 1},
    {"path_rotate", fpa::F_PathRotate, 2},
    {"path_rescale", fpa::F_PathRescale, 3},
    {"path_shift", fpa::F_PathShift, 3},
    {"timeline_exists", F_TimelineExists, 1},
    {"timeline_get_name", F_TimelineGetName, 1},
    {"timeline_add", F_TimelineAdd, 0},
    {"timeline_delete", F_TimelineDelete, 1},
    {"timeline_moment_clear", F_TimelineMomentClear, 2},
    {"timeline_clear", F_TimelineClear, 1},
    {"timeline_moment_add_script", F_TimelineMomentAddScript, 3},
    {"timeline_size", F_TimelineSize, 1},
    {"timeline_max_moment", F_TimelineMaxMoment, 1},
    {"object_exists", F_ObjectExists, 1},
    {"object_get_name", F_ObjectGetName, 1},
    {"object_get_sprite", F_ObjectGetSprite, 1},
    {"object_get_solid", F_ObjectGetSolid, 1},
    {"object_get_visible", F_ObjectGetVisible, 1},
    {"object_get_persistent", F_ObjectGetPersistent, 1},
    {"object_get_mask", F_ObjectGetMask, 1},
    {"object_get_parent", F_ObjectGetParent, 1},
    {"object_get_physics", F_ObjectGetPhysics, 1},
    {"object_is_ancestor", F_ObjectIsAncestor, 2},
    {"object_set_sprite", F_ObjectSetSprite, 2},
    {"object_set_solid", F_ObjectSetSolid, 2},
    {"object_set_visible", F_ObjectSetVisible, 2},
    {"object_set_persistent", F_ObjectSetPersistent, 2},
    {"object_set_mask", F_ObjectSetMask, 2},
    {"room_exists", F_RoomExists, 1},
    {"room_get_name", F_RoomGetName, 1},
    {"room_get_info", F_RoomGetInfo, 1},
    {"room_set_width", F_RoomSetWidth, 2},
    {"room_set_height", F_RoomSetHeight, 2},
    {"room_set_persistent", F_RoomSetPersistent, 2},
    {"room_set_background_color", quor::F_RealZero, 3},
    {"room_set_background_colour", quor::F_RealZero, 3},
    {"room_set_viewport", F_RoomSetViewport, 7},
    {"room_get_viewport", F_RoomGetViewport, 2},
    {"room_set_view_enabled", F_RoomSetViewEnabled, 2},
    {"room_add", F_RoomAdd, 0},
    {"room_duplicate", F_RoomDuplicate, 1},
    {"room_assign", F_RoomAssign, 2},
    {"room_instance_add", F_RoomInstanceAdd, 4},
    {"room_instance_clear", F_RoomInstanceClear, 1},
    {"room_get_camera", F_RoomGetCamera, 2},
    {"room_set_camera", F_RoomSetCamera, 3},
    {"asset_get_index", F_AssetGetIndex, 1},
    {"asset_get_type", F_AssetGetType, 1},
    {"asset_get_ids", F_AssetGetIds, 1},
    {"animcurve_get", nullptr, 1},
    {"animcurve_get_channel", nullptr, 2},
    {"animcurve_get_channel_index", nullptr, 2},
    {"animcurve_channel_evaluate", nullptr, 2},
    {"sequence_create", nullptr, 0},
    {"sequence_destroy", nullptr, 1},
    {"sequence_get", nullptr, 1},
    {"sequence_exists", nullptr, 1},
    {"animcurve_create", nullptr, 0},
    {"animcurve_destroy", nullptr, 1},
    {"animcurve_exists", nullptr, 1},
    {"animcurve_channel_new", nullptr, 0},
    {"animcurve_point_new", nullptr, 0},
    {"sequence_keyframe_new", nullptr, 1},
    {"sequence_keyframedata_new", nullptr, 1},
    {"sequence_track_new", nullptr, 1},
    {"sequence_get_objects", nullptr, 1},
    {"sequence_instance_override_object", nullptr, 3},
    {"fx_create", nullptr, 1},
    {"fx_get_name", nullptr, 1},
    {"fx_get_parameter_names", nullptr, 1},
    {"fx_get_parameter", nullptr, 2},
    {"fx_get_parameters", nullptr, 1},
    {"fx_get_single_layer", nullptr, 1},
    {"fx_set_parameter", nullptr, -1},
    {"fx_set_parameters", nullptr, 2},
    {"fx_set_single_layer", nullptr, 2},
    {"layer_set_fx", nullptr, 2},
    {"layer_get_fx", nullptr, 1},
    {"layer_clear_fx", nullptr, 1},
    {"layer_enable_fx", nullptr, 2},
    {"layer_fx_is_enabled", nullptr, 1},
    {"tag_get_asset_ids", F_TagGetAssetIds, 2},
    {"tag_get_assets", F_TagGetAssets, 1},
    {"asset_get_tags", F_AssetGetTags, 1},
    {"asset_add_tags", F_AssetAddTags, 2},
    {"asset_remove_tags", F_AssetRemoveTags, 2},
    {"asset_has_tags", F_AssetHasTags, 2},
    {"asset_has_any_tag", F_AssetHasAnyTag, 2},
    {"asset_clear_tags", F_AssetClearTags, 1},
};

}  // namespace function_resource_cpp

// Installs the sprite module's texture group hooks, then adds each table row in table order. A row
// with a body of its own is added as it is; a null one is looked up by name in the modules below.
void Builtins_RegisterResource() {
    Sprite_InstallTextureGroupHooks();
    for (const fr::Row& row : fr::kResourceRows) {
        // The sprite, font, effect and layer modules own their rows' bodies.
        BuiltinScriptFn body = row.function;
        // Each lookup runs only while body is still null, so the first module that knows the name
        // wins. For "sprite_exists" the font module is asked first, and the sprite module if that
        // gives null. A name known to two modules would go to the earlier one.
        if (body == nullptr) body = Font_BuiltinBody(row.name);
        if (body == nullptr) body = Sprite_BuiltinBody(row.name);
        if (body == nullptr) body = Effects_BuiltinBody(row.name);
        if (body == nullptr) body = LayerEffects_Find(row.name);
        if (body == nullptr) body = AnimCurve_BuiltinBody(row.name);
        if (body == nullptr) body = Sequence_BuiltinBody(row.name);
        // A name that no module answers for is still added, with F_NotBuiltYet as its body, so the
        // table entry and its argument count exist either way.
        Function_Add(row.name, body != nullptr ? body : F_NotBuiltYet, row.argumentCount, 0);
    }
}
