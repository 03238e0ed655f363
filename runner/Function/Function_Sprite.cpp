// The sprite builtins: argument checks, refusals by sprite kind, and the
// calls into the sprite code; and the sprite queries of the graphics group.
#include "runner/Function/Function_Sprite.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "runner/Animation/SkeletonSprite.h"
#include "runner/Code/Arguments.h"
#include "runner/Code/Array.h"
#include "runner/Code/Console.h"
#include "runner/Code/Error.h"
#include "runner/Code/GC.h"
#include "runner/Code/RValue.h"
#include "runner/Code/RefString.h"
#include "runner/Code/ScriptCall.h"
#include "runner/Function/Function.h"
#include "runner/Graphics/Bitmap.h"
#include "runner/Graphics/DeviceTexture.h"
#include "runner/Graphics/Graphics.h"
#include "runner/Graphics/SurfaceTable.h"
#include "runner/Graphics/TextureGroup.h"
#include "runner/Graphics/TextureTable.h"
#include "runner/IO/PngWriter.h"
#include "runner/Object/Instance.h"
#include "runner/Platform/MemoryManager.h"
#include "runner/Sprite/NineSlice.h"
#include "runner/Sprite/SpriteAsync.h"
#include "runner/Sprite/SpriteRuntime.h"
#include "runner/Sprite/Sprite_Class.h"
#include "runner/Variable/QXObjectBase.h"
#include "runner/Variable/VariableNames.h"

namespace function_sprite {

// Type tag that goes in the upper half of a sprite reference. SpriteRef writes it, and Checked and
// Unchecked hand it to Arg_GetRef, so both directions must use the same value.
constexpr uint32_t kRefTypeSprite = 0x01000001;

// Gives each builtin body one identical signature, so that all of them, template instances
// included, fit the BuiltinScriptFn field of kSpriteRows. Results travel through result; the C++
// return value is void.
#define VN_SPRITE_FN(name) void name(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args)
// Expands to one comma expression that marks the parameters as used. It has no effect at run time,
// so a body may still write result after it.
#define VN_UNUSED (void)self, (void)other, (void)result

// Resolves argument i to a sprite index against the live slot table. The slot count is fetched on
// each call because sprites can be added at run time. Callers still test Sprite_Data for null
// afterwards, since an index alone does not prove that a sprite is there.
int32_t Checked(int32_t argc, RValue* args, int32_t i) {
    return Arg_GetRef(argc, args, i, kRefTypeSprite, Sprite_SlotCount(), Sprite_Slots(), false, false);
}
// The same lookup as Checked with the second-to-last flag of Arg_GetRef set. The quiet flag is
// passed on as given; F_SpriteExists is the one caller here that turns it on, because asking about
// a missing sprite is its normal use.
int32_t Unchecked(int32_t argc, RValue* args, int32_t i, bool quiet = false) {
    return Arg_GetRef(argc, args, i, kRefTypeSprite, Sprite_SlotCount(), Sprite_Slots(), true, quiet);
}

// Packs the type tag and the index into one 64-bit value: index 5 becomes 0x0100000100000005. The
// uint32_t cast matters for -1, which becomes 0x01000001FFFFFFFF; a sign-extended -1 would
// overwrite the tag with ones.
void SpriteRef(RValue& result, int32_t index) {
    // The old value has to be released first: once v64 and kind are overwritten, a counted string
    // or array held by result could no longer be found.
    RValue_FreeIfCounted(&result);
    result.v64 = int64_t((uint64_t(kRefTypeSprite) << 32) | uint32_t(index));
    result.flags = 0;
    result.kind = VALUE_REF;
}

// Number counterpart of SpriteRef, with the same release-then-write order. It can be called twice
// on one result, which Single and Multi rely on when they replace a preset -1.
void Real(RValue& result, double v) {
    RValue_FreeIfCounted(&result);
    RValue_FromReal(&result, v);
}

// Covers two kinds, and skeletons are not among them. Builtins that need plain bitmap frames test
// for kSpriteKindBitmap instead, which turns skeletons away too, even though their message speaks
// of vector sprites.
bool IsVector(const CSprite* s) { return s->kind == kSpriteKindSWF || s->kind == kSpriteKindSVG; }
bool IsSkeleton(const CSprite* s) { return s->kind == kSpriteKindSkeleton; }

// A copy of the surface rectangle, or null when the surface is missing or
// the rectangle does not lie on it (nothing is allocated from the sizes
// before that is known).
TBitmap* CopySurfaceRect(int32_t surface, int32_t x, int32_t y, int32_t w, int32_t h) {
    // These refusals are silent; only a rectangle that runs past the far edges is logged below.
    // With x, y, w and h checked here, the bounds test needs to look at the right and bottom edges
    // alone.
    if (!GR_Surface_Exists(surface) || w < 1 || h < 1 || x < 0 || y < 0) return nullptr;
    const int32_t sw = GR_Surface_GetWidth(surface), sh = GR_Surface_GetHeight(surface);
    // The sums are 64-bit because x near 2147483647 plus any width would overflow an int32_t and
    // could pass the test. On a surface 256 wide, x = 200 with w = 56 reaches exactly 256 and is
    // accepted; w = 57 is refused.
    if (int64_t(x) + w > sw || int64_t(y) + h > sh) {
        g_DebugConsole->Output("Trying to grab data from outside surface bounds: x = %d, y = %d, w = %d, h = %d\n", x,
                               y, w, h);
        return nullptr;
    }
    // The caller owns one reference to the returned bitmap and must call Release on it once it has
    // been handed to the sprite.
    return GR_Surface_Screenshot_Part(surface, x, y, w, h);
}

// Surfaces are resolved through the GR_Surface_Exists callback instead of a slot table, and with
// the surface type tag, so a sprite reference is not taken for a surface.
int32_t SurfaceArg(int32_t argc, RValue* args, int32_t i) {
    return int32_t(Arg_GetRefChecked(argc, args, i, kRefTypeSurface, GR_Surface_Exists, false, false));
}

// --- queries ---------------------------------------------------------------------------

}  // namespace function_sprite

using namespace function_sprite;

// Defined at global scope, like the two surface builtins further down, while most bodies live in
// function_sprite. The table inside the namespace still finds it by ordinary name lookup.
VN_SPRITE_FN(F_SpriteExists) {
    VN_UNUSED;
    Real(result, Sprite_Exists(Unchecked(argc, args, 0, true)) ? 1 : 0);
}

namespace function_sprite {

// There is no null test here as in the other queries: the resolved index goes straight to
// Sprite_GetName, which decides what a missing sprite is called.
VN_SPRITE_FN(F_SpriteGetName) {
    VN_UNUSED;
    RValue_FreeIfCounted(&result);
    RValue_SetString(&result, Sprite_GetName(Unchecked(argc, args, 0)));
}

// A query's reader: the field of the sprite, or -1 for a missing one.
template <bool checked, double (*field)(const CSprite*)>
VN_SPRITE_FN(F_Query) {
    // Both template arguments are fixed at compile time, so each table row gets a separate
    // function with the plain builtin signature. In the table, number and width use the Unchecked
    // lookup and the remaining queries the Checked one.
    VN_UNUSED;
    const CSprite* s = Sprite_Data(checked ? Checked(argc, args, 0) : Unchecked(argc, args, 0));
    Real(result, s != nullptr ? field(s) : -1.0);
}

// The readers from here to BBoxBottom dereference without a test, because F_Query calls them only
// for a sprite that exists. Their double result matches the number type that Real stores.
double Number(const CSprite* s) { return s->frameCount; }
double Width(const CSprite* s) { return s->width; }
double Height(const CSprite* s) { return s->height; }
double XOffset(const CSprite* s) { return s->xOrigin; }
double YOffset(const CSprite* s) { return s->yOrigin; }
double BBoxMode(const CSprite* s) { return s->bboxMode; }
double BBoxLeft(const CSprite* s) { return s->bboxLeft; }
double BBoxTop(const CSprite* s) { return s->bboxTop; }
double BBoxRight(const CSprite* s) { return s->bboxRight; }
double BBoxBottom(const CSprite* s) { return s->bboxBottom; }

// Sprite sequences are not read yet: the sprite's own speeds apply.
VN_SPRITE_FN(F_SpriteGetSpeed) {
    // Differs from F_Query in that a missing sprite is also logged, which is why the index is kept
    // in a variable. The result is -1 in both cases.
    VN_UNUSED;
    const int32_t i = Checked(argc, args, 0);
    const CSprite* s = Sprite_Data(i);
    if (s == nullptr) g_DebugConsole->Output("Sprite id %d not found\n", i);
    Real(result, s != nullptr ? double(s->playbackSpeed) : -1.0);
}

// Returns the unit that goes with the speed, as stored by F_SpriteSetSpeed. A speed value means
// little without it, so the two fields should be read as a pair.
VN_SPRITE_FN(F_SpriteGetSpeedType) {
    VN_UNUSED;
    const int32_t i = Checked(argc, args, 0);
    const CSprite* s = Sprite_Data(i);
    if (s == nullptr) g_DebugConsole->Output("Sprite id %d not found\n", i);
    Real(result, s != nullptr ? double(s->playbackSpeedType) : -1.0);
}

VN_SPRITE_FN(F_SpriteGetTpe) {
    VN_UNUSED;
    // Called for the argument check alone; the index is dropped.
    Checked(argc, args, 0);
    // Written before the type test, so the result is 0 whether or not the second argument is then
    // rejected.
    Real(result, 0);
    if (argc < 2 || RValue_Kind(&args[1]) != VALUE_NUMBER)
        Error_Raise("%s argument %d should be a Real!", Builtin_GetName(g_CurrentBuiltin), 1);
}

// --- creation ----------------------------------------------------------------------------

VN_SPRITE_FN(F_SpriteAdd) {
    VN_UNUSED;
    const char* name = Arg_GetString(argc, args, 0);
    const int32_t frames = Arg_GetInt32(argc, args, 1);
    // Flags are compared with > 0, so a negative number counts as off, not on.
    const bool removeBack = Arg_GetInt32(argc, args, 2) > 0, smooth = Arg_GetInt32(argc, args, 3) > 0;
    const int32_t xo = Arg_GetInt32(argc, args, 4), yo = Arg_GetInt32(argc, args, 5);
    // Whatever index Sprite_Add returns is wrapped as a reference, so a negative one reaches the
    // script as a sprite reference holding that index, not as a plain number.
    SpriteRef(result, Sprite_Add(name, frames, 0, removeBack, smooth, xo, yo, false));
}

VN_SPRITE_FN(F_SpriteAddExt) {
    VN_UNUSED;
    const char* name = Arg_GetString(argc, args, 0);
    int32_t frames = Arg_GetInt32(argc, args, 1);
    // A frame count of 0 is treated as a single frame. F_SpriteAdd has no such step and passes 0
    // on, and a negative count goes through unchanged in both.
    if (frames == 0) frames = 1;
    const int32_t xo = Arg_GetInt32(argc, args, 2), yo = Arg_GetInt32(argc, args, 3);
    const bool prefetch = Arg_GetBool(argc, args, 4);
    SpriteRef(result, Sprite_AddAsync(name, frames, xo, yo, prefetch));
}

}  // namespace function_sprite

// Reserves an empty sprite, copies the surface rectangle and then fills the sprite from the copy.
// The size is tested first so that an empty rectangle gives -1 without using up a slot.
VN_SPRITE_FN(F_SpriteCreateFromSurface) {
    VN_UNUSED;
    const int32_t x = Arg_GetInt32(argc, args, 1), y = Arg_GetInt32(argc, args, 2);
    const int32_t w = Arg_GetInt32(argc, args, 3), h = Arg_GetInt32(argc, args, 4);
    if (w < 1 || h < 1) {
        SpriteRef(result, -1);
        return;
    }
    const int32_t index = Sprite_AddEmpty(nullptr);
    // The reference is stored before the surface argument is read and the pixels are copied, so
    // the later early return leaves the new index in result.
    SpriteRef(result, index);
    const int32_t surface = SurfaceArg(argc, args, 0);
    // The two flags have different thresholds: 0.5 leaves removeBack off but turns smooth on.
    // F_SpriteAddFromSurface reads its flags the same way, so keep the two in step.
    const bool removeBack = Arg_GetFloat(argc, args, 5) >= 1, smooth = Arg_GetFloat(argc, args, 6) > 0;
    const int32_t xo = Arg_GetInt32(argc, args, 7), yo = Arg_GetInt32(argc, args, 8);
    TBitmap* copy = CopySurfaceRect(surface, x, y, w, h);
    if (copy == nullptr) return;
    CSprite* s = Sprite_Data(index);
    // The last argument is the inverse of removeBack, so exactly one of the two is set. The copy
    // has no origin of its own, hence xo and yo are passed along.
    if (s != nullptr) s->ReplaceFromBitmap(copy, kSpriteCollisionPrecise, removeBack, smooth, false, xo, yo, !removeBack);
    // Sits outside the null test so that the copy is released even when the slot has no sprite
    // data.
    copy->Release();
}

// Appends one frame to an existing sprite. All tests on the destination come before the surface is
// copied, so a refusal has nothing to release.
VN_SPRITE_FN(F_SpriteAddFromSurface) {
    VN_UNUSED;
    CSprite* s = Sprite_Data(Checked(argc, args, 0));
    if (s == nullptr) return;
    if (s->kind != kSpriteKindBitmap) {
        Error_Raise("sprite_add_from_surface: not supported with vector sprites");
        return;
    }
    // The new frame joins the sprite's own list of bitmaps, so a sprite without such a list cannot
    // take one. The error text tells the script author the remedy: duplicate the sprite first.
    if (s->bitmaps == nullptr || s->bitmapCount == 0) {
        Error_Raise("sprite_add_from_surface() requires the destination sprite to have been duplicated");
        return;
    }
    const int32_t surface = SurfaceArg(argc, args, 1);
    const int32_t x = Arg_GetInt32(argc, args, 2), y = Arg_GetInt32(argc, args, 3);
    const int32_t w = Arg_GetInt32(argc, args, 4), h = Arg_GetInt32(argc, args, 5);
    const bool removeBack = Arg_GetFloat(argc, args, 6) >= 1, smooth = Arg_GetFloat(argc, args, 7) > 0;
    TBitmap* copy = CopySurfaceRect(surface, x, y, w, h);
    if (copy == nullptr) return;
    // No origin is passed, unlike in F_SpriteCreateFromSurface: the origin belongs to the sprite
    // as a whole and the existing one stays in force.
    s->AddFrameFromBitmap(copy, removeBack, smooth, !removeBack);
    copy->Release();
}

namespace function_sprite {

VN_SPRITE_FN(F_SpriteDuplicate) {
    VN_UNUSED;
    const int32_t i = Checked(argc, args, 0);
    // The kind tests need a sprite to look at, so each is guarded by a null test. A missing sprite
    // therefore skips both and ends as a -1 reference, while a refused kind raises an error and
    // leaves result as it was.
    const CSprite* s = Sprite_Data(i);
    if (s != nullptr && IsVector(s)) {
        Error_Raise("sprite_duplicate: not supported for vector sprites");
        return;
    }
    if (s != nullptr && IsSkeleton(s)) {
        Error_Raise("sprite_duplicate: not supported for skeleton based sprites");
        return;
    }
    SpriteRef(result, s != nullptr ? Sprite_Duplicate(i) : -1);
}

VN_SPRITE_FN(F_SpriteReplace) {
    VN_UNUSED;
    const int32_t i = Checked(argc, args, 0);
    const char* name = Arg_GetString(argc, args, 1);
    const int32_t frames = Arg_GetInt32(argc, args, 2);
    const bool removeBack = Arg_GetInt32(argc, args, 3) > 0, smooth = Arg_GetInt32(argc, args, 4) > 0;
    const int32_t xo = Arg_GetInt32(argc, args, 5), yo = Arg_GetInt32(argc, args, 6);
    // Tested only after all arguments have been read, so argument errors are reported even when
    // the sprite is missing.
    if (!Sprite_Exists(i)) {
        SpriteRef(result, -1);
        return;
    }
    // The reference holds the replace call's success flag, not the sprite.
    SpriteRef(result, Sprite_Replace(i, name, frames, kSpriteCollisionPrecise, removeBack, smooth, xo, yo) ? 1 : 0);
}

// The refusals of the two-sprite builtins, in their column order; true when
// the builtin goes on.
bool TwoSprites(const CSprite* dst, const CSprite* src, const char* verb) {
    // Holds the message with the verb filled in; the longest one is under 100 characters with the
    // verbs used here, and snprintf would cut off anything beyond the buffer. Both sprites must be
    // non-null, which the two callers check first.
    char text[160];
    if (IsVector(dst)) {
        std::snprintf(text, sizeof text, "sprite_%s: not supported for vector sprites - destination sprite is a vector sprite", verb);
        Error_RaiseText(text);
        return false;
    }
    // Reached only when the destination is not a vector sprite. With a vector destination and a
    // vector source, the error therefore names the destination alone.
    if (IsVector(src)) {
        std::snprintf(text, sizeof text, "sprite_%s: not supported for vector sprites - source sprite is a vector sprite", verb);
        Error_RaiseText(text);
        return false;
    }
    if (IsSkeleton(dst)) {
        std::snprintf(text, sizeof text,
                      "sprite_%s: not supported for skeleton based sprites - destination sprite is a skeleton sprite", verb);
        Error_RaiseText(text);
        return false;
    }
    if (IsSkeleton(src)) {
        std::snprintf(text, sizeof text,
                      "sprite_%s: not supported for skeleton based sprites - source sprite is a skeleton sprite", verb);
        Error_RaiseText(text);
        return false;
    }
    return true;
}

VN_SPRITE_FN(F_SpriteAssign) {
    VN_UNUSED;
    // Indices are kept next to the pointers because Sprite_Assign works on slots, while the kind
    // checks need the sprite data. F_SpriteMerge gets by with pointers alone.
    const int32_t d = Checked(argc, args, 0), s = Checked(argc, args, 1);
    const CSprite *dst = Sprite_Data(d), *src = Sprite_Data(s);
    if (dst == nullptr || src == nullptr) {
        Error_Raise("Cannot assign to or from non-existing sprite");
        return;
    }
    if (!TwoSprites(dst, src, "assign")) return;
    if (!Sprite_Assign(d, s)) Error_Raise("Error assigning a sprite.");
}

VN_SPRITE_FN(F_SpriteMerge) {
    VN_UNUSED;
    (void)result;
    CSprite* dst = Sprite_Data(Checked(argc, args, 0));
    CSprite* src = Sprite_Data(Checked(argc, args, 1));
    if (dst == nullptr || src == nullptr) {
        Error_Raise("Cannot merge to or from non-existing sprite");
        return;
    }
    if (!TwoSprites(dst, src, "merge")) return;
    // Changes the destination in place; src is the sprite whose frames are merged in. Nothing is
    // written to result.
    dst->Merge(src);
}

VN_SPRITE_FN(F_SpriteSetAlphaFromSprite) {
    VN_UNUSED;
    (void)result;
    CSprite* dst = Sprite_Data(Checked(argc, args, 0));
    CSprite* src = Sprite_Data(Checked(argc, args, 1));
    // A missing sprite is passed over in silence here, whereas assign and merge raise an error for
    // it.
    if (dst == nullptr || src == nullptr) return;
    if (dst->kind != kSpriteKindBitmap) {
        Error_Raise("sprite_set_alpha_from_sprite: not supported with vector sprites - sprite to change is a vector sprite");
        return;
    }
    if (src->kind != kSpriteKindBitmap) {
        Error_Raise("sprite_set_alpha_from_sprite: not supported with vector sprites - sprite to derive transparency from is a vector sprite");
        return;
    }
    dst->SetAlphaFromSprite(src);
}

// --- setters -----------------------------------------------------------------------------

VN_SPRITE_FN(F_SpriteSetOffset) {
    VN_UNUSED;
    (void)result;
    const int32_t i = Checked(argc, args, 0);
    CSprite* s = Sprite_Data(i);
    if (s == nullptr) return;
    // Both origin fields must be stored before UpdateOffset, which takes no arguments and so has
    // to work from the sprite itself.
    s->xOrigin = Arg_GetInt32(argc, args, 1);
    s->yOrigin = Arg_GetInt32(argc, args, 2);
    s->UpdateOffset();
    // Instances keep bounds that depend on the sprite's origin and box, so each setter that
    // touches these ends with this call. Leaving it out would let collisions go on using the old
    // bounds. It takes the index, not the pointer.
    Sprite_InvalidateInstanceBounds(i);
}

VN_SPRITE_FN(F_SpriteSetBBox) {
    VN_UNUSED;
    (void)result;
    const int32_t i = Checked(argc, args, 0);
    CSprite* s = Sprite_Data(i);
    if (s == nullptr) return;
    // The values reach SetBBox in argument order and are not sorted here; F_SpriteCollisionMask
    // swaps reversed edges before its own call.
    const float box[4] = {Arg_GetFloat(argc, args, 1), Arg_GetFloat(argc, args, 2), Arg_GetFloat(argc, args, 3),
                          Arg_GetFloat(argc, args, 4)};
    s->SetBBox(box);
    Sprite_InvalidateInstanceBounds(i);
}

VN_SPRITE_FN(F_SpriteSetBBoxMode) {
    VN_UNUSED;
    (void)result;
    const int32_t i = Checked(argc, args, 0);
    CSprite* s = Sprite_Data(i);
    if (s == nullptr) return;
    const int32_t mode = Arg_GetInt32(argc, args, 1);
    // Mode 0 is refused for skeleton sprites only, and before anything is changed, so the sprite
    // keeps its former mode. Other kinds pass every mode on to SetBBoxMode.
    if (IsSkeleton(s) && mode == 0) {
        Error_Raise("sprite_set_bbox_mode: bboxmode_automatic cannot be set on Spine sprites (except via the IDE)");
        return;
    }
    s->SetBBoxMode(mode);
    Sprite_InvalidateInstanceBounds(i);
}

VN_SPRITE_FN(F_SpriteSetSpeed) {
    VN_UNUSED;
    (void)result;
    const int32_t i = Checked(argc, args, 0);
    CSprite* s = Sprite_Data(i);
    // Speed and type are read before the null test, so a bad argument is reported even for a
    // missing sprite.
    const float speed = Arg_GetFloat(argc, args, 1);
    const int32_t type = Arg_GetInt32(argc, args, 2);
    if (s == nullptr) {
        g_DebugConsole->Output("Sprite id %d not found\n", i);
        return;
    }
    // Speed and its unit are replaced together so that they cannot disagree. Neither affects the
    // box or the origin, so instance bounds need no invalidation here.
    s->playbackSpeed = speed;
    s->playbackSpeedType = type;
}

// --- nine-slice settings ---------------------------------------------------------

VN_SPRITE_FN(F_SpriteNineSliceCreate) {
    VN_UNUSED;
    (void)argc, (void)args;
    RValue_FreeIfCounted(&result);
    // The new object belongs to no sprite yet: result holds the one reference made here until
    // sprite_set_nineslice attaches it.
    RValue_FromObject(&result, new CNineSliceData());
}

// A sprite without settings gets a new, disabled object first; later calls
// return that same object.
VN_SPRITE_FN(F_SpriteGetNineSlice) {
    VN_UNUSED;
    if (argc != 1) {
        Error_Raise("Invalid number of arguments to sprite_get_nineslice() - should be 1 argument");
        return;
    }
    const int32_t i = Checked(argc, args, 0);
    CSprite* s = Sprite_Data(i);
    if (s == nullptr) {
        g_DebugConsole->Output("Sprite id %d not found\n", i);
        Real(result, -1);
        return;
    }
    // The object is attached before it is returned, so the script receives the sprite's own
    // settings and not a detached copy. Edits made through the returned struct reach the sprite
    // without a further set call.
    if (s->nineSlice == nullptr) s->SetNineSlice(new CNineSliceData());
    RValue_FreeIfCounted(&result);
    RValue_FromObject(&result, s->nineSlice);
}

// -1 (not a struct) detaches, a nine-slice struct attaches; the result is -1.
VN_SPRITE_FN(F_SpriteSetNineSlice) {
    VN_UNUSED;
    if (argc != 2) {
        Error_Raise("Invalid number of arguments passed to sprite_set_nineslice() - should be 2 arguments");
        return;
    }
    // Set after the argument count test, so a wrong count raises the error without touching
    // result, while every later path ends in -1.
    Real(result, -1);
    const int32_t i = Checked(argc, args, 0);
    CSprite* s = Sprite_Data(i);
    if (s == nullptr) {
        g_DebugConsole->Output("Sprite id %d not found\n", i);
        return;
    }
    // Direct indexing relies on the exact argument count test above.
    const RValue& v = args[1];
    const bool isStruct = RValue_Kind(&v) == VALUE_OBJECT && v.pObj != nullptr;
    // The order of the operands matters: the number is read only when the value is not a struct,
    // so Arg_GetInt32 never sees a valid struct argument.
    if (!isStruct && Arg_GetInt32(argc, args, 1) == -1) {
        s->SetNineSlice(nullptr);
    } else if (isStruct && v.pObj->kind == OBJECT_KIND_NINESLICE) {
        // The kind test in the condition is what makes this downcast valid. Structs of another
        // kind, and numbers other than -1, fall through to the log message and leave the current
        // settings in place.
        s->SetNineSlice(static_cast<CNineSliceData*>(v.pObj));
    } else {
        g_DebugConsole->Output(
            "Invalid second argument passed to sprite_set_nineslice() - should be a nineslice object\n");
    }
}

VN_SPRITE_FN(F_SpriteSetCacheSize) {
    VN_UNUSED;
    (void)argc, (void)args;
    // Both cache size names in the table, with two and three arguments, lead here. The arguments
    // are not read and no sprite is changed.
    Real(result, 0);
}

VN_SPRITE_FN(F_SpriteCollisionMask) {
    VN_UNUSED;
    (void)result;
    // Reads every argument, puts the box in order, then branches on the sprite kind. Each refusal
    // comes before the first write in its branch, so a rejected call leaves the sprite unchanged.
    const int32_t i = Checked(argc, args, 0);
    CSprite* s = Sprite_Data(i);
    const bool separate = Arg_GetInt32(argc, args, 1) > 0;
    const int32_t mode = Arg_GetInt32(argc, args, 2);
    float box[4] = {Arg_GetFloat(argc, args, 3), Arg_GetFloat(argc, args, 4), Arg_GetFloat(argc, args, 5),
                    Arg_GetFloat(argc, args, 6)};
    const int32_t kind = Arg_GetInt32(argc, args, 7);
    const int32_t tolerance = Arg_GetInt32(argc, args, 8);
    // Accepts corners in any order: 30 and 10 become 10 and 30. After both swaps the first edge of
    // each pair is not greater than the second.
    if (box[0] > box[2]) std::swap(box[0], box[2]);
    if (box[1] > box[3]) std::swap(box[1], box[3]);
    // Sprites without frames have nothing to build a mask from and are ignored without a message.
    if (s == nullptr || s->frameCount <= 0) return;
    if (s->kind == kSpriteKindBitmap) {
        if (kind == 4) {
            Error_Raise("sprite_collision_mask: kind cannot be bboxkind_spine for bitmap sprites");
            return;
        }
        // Kind 1 selects the plain box test; every other kind that gets this far is treated as
        // precise. The original kind number is still passed on, so SetCollisionMask can tell the
        // others apart.
        s->collisionKind = kind == 1 ? kSpriteCollisionBox : kSpriteCollisionPrecise;
        // The tolerance moves into the top byte of a 32-bit value, so 128 becomes 0x80000000. Only
        // its low 8 bits survive the shift: 256 becomes 0.
        s->SetCollisionMask(separate, mode, box, kind, uint32_t(tolerance) << 24);
    } else if (IsSkeleton(s)) {
        // Mode 0 is refused here just as in F_SpriteSetBBoxMode, so the two ways of setting a
        // skeleton's mode follow the same rule.
        if (mode != 1 && mode != 2) {
            Error_Raise("sprite_collision_mask: bboxmode must be bboxmode_fullimage or bboxmode_manual for Spine sprites");
            return;
        }
        if (kind != 1 && kind != 4) {
            Error_Raise("sprite_collision_mask: kind must be bboxkind_rectangular or bboxkind_spine for Spine sprites");
            return;
        }
        // Mode and box go through their own setters because no pixel mask is built for a skeleton;
        // separate and tolerance play no part in this branch.
        s->SetBBoxMode(mode);
        s->SetBBox(box);
        // Kind 4: collisions test the posed skeleton's bounding boxes (the
        // instance's own skeleton, see Collision.cpp).
        s->collisionKind = kind == 1 ? kSpriteCollisionBox : kSpriteCollisionSkeleton;
    } else {
        Error_Raise("sprite_collision_mask: not supported for this sprite type");
        return;
    }
    // Only the two branches that changed the sprite arrive here; every refusal has already
    // returned.
    Sprite_InvalidateInstanceBounds(i);
}

// --- deletion and saving -------------------------------------------------------------

VN_SPRITE_FN(F_SpriteDelete) {
    VN_UNUSED;
    const int32_t i = Checked(argc, args, 0);
    // Slots below the loaded count are refused, so a script can delete only sprites that were
    // added while running. With 10 loaded sprites, index 9 gives -1 and index 10 goes on to
    // Sprite_Delete.
    if (!Sprite_Exists(i) || i < Sprite_LoadedCount()) {
        Real(result, -1);
        return;
    }
    Real(result, Sprite_Delete(i) ? 1 : 0);
}

VN_SPRITE_FN(F_SpriteSave) {
    VN_UNUSED;
    (void)result;
    const CSprite* s = Sprite_Data(Checked(argc, args, 0));
    const int32_t frame = Arg_GetInt32(argc, args, 1);
    const char* name = Arg_GetString(argc, args, 2);
    if (s == nullptr) return;
    // Skeleton sprites are turned away by this test as well, since it lets only the bitmap kind
    // through.
    if (s->kind != kSpriteKindBitmap) {
        Error_Raise("sprite_save: not supported for vector sprites");
        return;
    }
    TBitmap* b = s->GetFrameBitmap(frame);
    if (b == nullptr) {
        g_DebugConsole->Output("sprite_save() failed - no bitmap data available\n");
        return;
    }
    uint8_t* row = nullptr;
    int pitch = 0;
    const uint8_t* pixels = b->Lock(0, &row, &pitch);
    // The writer is given the sprite's size, not the bitmap's, so the two must match or it would
    // read the pixels with the wrong row length. A mismatch writes no file and logs nothing.
    if (name != nullptr && pixels != nullptr && b->GetWidth() == s->width && b->GetHeight() == s->height)
        write_png_file(name, pixels, s->width, s->height, nullptr);
    // Unlock and Release run on every path from the lock onwards, including the one where no file
    // is written.
    b->Unlock();
    b->Release();
}

// Places all frames side by side in one image that is frameCount times as wide as the sprite. The
// file is written only after every frame has been copied, so a missing frame leaves no partial
// strip behind.
VN_SPRITE_FN(F_SpriteSaveStrip) {
    VN_UNUSED;
    (void)result;
    const CSprite* s = Sprite_Data(Checked(argc, args, 0));
    const char* name = Arg_GetString(argc, args, 1);
    if (s == nullptr || name == nullptr) return;
    if (s->kind != kSpriteKindBitmap) {
        Error_Raise("sprite_save_strip: not supported for vector sprites");
        return;
    }
    if (s->frameCount <= 0) return;
    // The strip's pixel count must fit the bitmap's 32-bit byte length.
    if (uint64_t(s->width) * uint64_t(s->frameCount) * uint64_t(s->height) * 4 > 0x7FFFFFFFu) {
        // The product is formed in 64 bits so that the test itself cannot wrap. At 4 bytes per
        // pixel, 511 frames of 1024 by 1024 still fit and 512 are refused. Passing the test also
        // keeps the 32-bit products below within range.
        g_DebugConsole->Output("sprite_save_strip() failed - Missing bitmap data\n");
        return;
    }
    CBitmap32 strip(s->width * s->frameCount, s->height, 0);
    int length = 0;
    uint32_t* out = strip.GetData(&length);
    // Every pixel is given a value first, because a frame smaller than the sprite fills only part
    // of its cell.
    for (int32_t i = 0; i < s->width * s->frameCount * s->height; ++i) out[i] = 0xFF000000u;
    for (int32_t f = 0; f < s->frameCount; ++f) {
        // The bitmap list may be absent or shorter than frameCount; both cases count as a missing
        // bitmap.
        const CBitmap32* b = s->bitmaps != nullptr && f < s->bitmapCount ? s->bitmaps[f] : nullptr;
        if (b == nullptr || !b->IsValid()) {
            g_DebugConsole->Output("sprite_save_strip() failed - Missing bitmap data\n");
            return;
        }
        int n = 0;
        const uint32_t* in = b->GetData(&n);
        // Clips to the smaller of the two sizes: a 40 pixel wide frame in a 32 pixel wide sprite
        // gives 32 pixels per row, so it cannot spill into its neighbour.
        const int32_t w = std::min(b->GetWidth(), s->width), h = std::min(b->GetHeight(), s->height);
        // Source and target rows differ in length, so they are copied one at a time. For three
        // frames 32 wide the strip row is 96 pixels: row 1 of frame 2 starts at 96 + 64 = 160,
        // while the source advances by the frame's own width.
        for (int32_t y = 0; y < h; ++y)
            std::memcpy(out + size_t(y) * size_t(s->width * s->frameCount) + size_t(f * s->width),
                        in + size_t(y) * size_t(b->GetWidth()), size_t(w) * 4);
    }
    // The converted bitmap is a separate object with its own reference; strip itself is freed when
    // the function returns.
    TBitmap* t = strip.ToTBitmap();
    if (t == nullptr) return;
    uint8_t* row = nullptr;
    int pitch = 0;
    const uint8_t* pixels = t->Lock(0, &row, &pitch);
    if (pixels != nullptr) write_png_file(name, pixels, strip.GetWidth(), strip.GetHeight(), nullptr);
    t->Unlock();
    t->Release();
}

// --- texture residency ---------------------------------------------------------------

// The texture record behind a frame (its page), or null.
int32_t FrameTextureId(const CSprite* s, int32_t frame) {
    // GetTexture returns one of two things in the same integer. For a sprite with page entries it
    // is a pointer to an entry, whose page is the texture id; otherwise it is the id itself.
    // Casting without the pageEntries test would misread one as the other. A negative result means
    // no texture.
    const intptr_t h = s->GetTexture(frame);
    if (s->pageEntries != nullptr) {
        const auto* e = reinterpret_cast<const TPageEntry*>(h);
        return e != nullptr ? e->page : -1;
    }
    return int32_t(h);
}

// Makes one texture resident (prefetch) or releases its GPU objects (flush;
// borrowed textures are left alone).
void HandleTexture(int32_t id, bool prefetch) {
    if (prefetch) {
        // Either path passes over a texture record whose device texture is null, so neither
        // graphics call receives a null texture.
        CTexture* t = GR_Texture_Get(id, false, false, true, false);
        if (t != nullptr && t->texture != nullptr) Graphics::PrefetchTexture(t->texture);
    } else {
        CTexture* t = GR_Texture_Exists(id);
        if (t != nullptr && !t->borrowed && t->texture != nullptr) Graphics::FlushTexture(t->texture);
    }
}

// Lets the texture's group recompute its status after a prefetch. A negative group means that the
// texture belongs to none, and there is nothing to update.
void UpdateGroupOf(int32_t id) {
    const CTexture* t = GR_Texture_Exists(id);
    if (t != nullptr && t->group >= 0) TextureGroup_UpdateStatus(t->group);
}

void Handle(const CSprite* s, bool prefetch) {
    // Stays at -1 when no frame has a usable texture, which skips the group update. Otherwise the
    // update runs once after the loop, for the texture of the last usable frame, and not once per
    // frame.
    int32_t last = -1;
    for (int32_t f = 0; f < s->frameCount; ++f) {
        const int32_t id = FrameTextureId(s, f);
        if (id < 0) continue;
        HandleTexture(id, prefetch);
        last = id;
    }
    if (prefetch && last >= 0) UpdateGroupOf(last);
}

// A skeleton sprite's atlas pages, each page's group recomputed after a
// prefetch; a page without a texture is logged and skipped.
void HandleSkeleton(const CSprite* s, bool prefetch, const char* prefix) {
    // Reads the skeleton without a test; Residency has already made sure that both the skeleton
    // and its atlas are present.
    const int32_t pages = s->skeleton->GetAtlasPageCount();
    for (int32_t p = 0; p < pages; ++p) {
        const int32_t id = s->skeleton->GetAtlasTexture(p);
        if (id < 0 || GR_Texture_Exists(id) == nullptr) {
            g_DebugConsole->Output("%s: spine sprite atlas texture not valid (sprite id %d)\n", prefix, s->index);
            continue;
        }
        HandleTexture(id, prefetch);
        if (prefetch) UpdateGroupOf(id);
    }
}

// One sprite of the residency builtins: 0 handled, 1 missing (logged), 2 a
// vector sprite (logged) or a skeleton sprite (its pages handled); the loops
// stop at 2.
int32_t Residency(int32_t i, bool prefetch, const char* prefix) {
    // The return value steers the callers: Single turns everything but 2 into a result of 0, and
    // Multi goes on to the next sprite after 0 or 1.
    const CSprite* s = Sprite_Data(i);
    if (s == nullptr) {
        g_DebugConsole->Output("%s: Sprite id %d not found\n", prefix, i);
        return 1;
    }
    if (IsVector(s)) {
        g_DebugConsole->Output("%s: not supported for vector sprites (sprite id %d)\n", prefix, i);
        return 2;
    }
    if (IsSkeleton(s)) {
        // Handled or not, a skeleton sprite leaves the result at -1 and ends
        // the loop of the multi forms.
        if (s->skeleton == nullptr || s->skeleton->atlas == nullptr)
            g_DebugConsole->Output("%s: spine sprite does not have skeleton (sprite id %d)\n", prefix, i);
        else
            HandleSkeleton(s, prefetch, prefix);
        return 2;
    }
    Handle(s, prefetch);
    return 0;
}

void Single(RValue& result, int32_t argc, RValue* args, bool prefetch) {
    // The -1 stays in place unless the last line replaces it, so a missing sprite still ends in 0,
    // while a vector or skeleton sprite ends in -1.
    Real(result, -1);
    const int32_t i = Checked(argc, args, 0);
    const char* prefix = prefetch ? "sprite_prefetch" : "sprite_flush";
    // For the flush form this runs before any texture's GPU objects are released; prefetch
    // releases nothing and skips it.
    if (!prefetch) Graphics::Flush();
    const int32_t r = Residency(i, prefetch, prefix);
    if (r != 2) Real(result, 0);
}

void Multi(RValue& result, int32_t argc, RValue* args, bool prefetch) {
    Real(result, -1);
    const char* prefix = prefetch ? "sprite_prefetch_multi" : "sprite_flush_multi";
    // The count is tested first, so args[0] is not touched when no argument was given.
    if (argc < 1 || RValue_Kind(&args[0]) != VALUE_ARRAY) {
        g_DebugConsole->Output("%s: parameter should be array of sprite indices\n", prefix);
        return;
    }
    const RefCountedArray* a = args[0].pRefArray;
    // An array of length 0 may have no item storage and is still valid: the loop does nothing and
    // the result becomes 0.
    if (a == nullptr || (a->length > 0 && a->items == nullptr)) {
        g_DebugConsole->Output("%s: array parameter invalid\n", prefix);
        return;
    }
    // Called once for the whole array, after the parameter has been accepted and before the first
    // texture is released.
    if (!prefetch) Graphics::Flush();
    for (int32_t k = 0; k < a->length; ++k) {
        // Passes each element as if it were a one-argument call, so array items go through the
        // same reference checks as a direct argument.
        const int32_t i = Checked(1, &a->items[k], 0);
        // Sprites ahead of this one have already been handled and stay so; only the result, still
        // -1, shows that the loop ended early. For three sprites with a vector one in second
        // place, the first is handled and the third is never looked at.
        if (Residency(i, prefetch, prefix) == 2) return;
    }
    Real(result, 0);
}

// This wrapper and the three after it only fix the direction flag; the work and the log prefixes
// live in Single and Multi.
VN_SPRITE_FN(F_SpritePrefetch) { VN_UNUSED; Single(result, argc, args, true); }
VN_SPRITE_FN(F_SpriteFlush) { VN_UNUSED; Single(result, argc, args, false); }
VN_SPRITE_FN(F_SpritePrefetchMulti) { VN_UNUSED; Multi(result, argc, args, true); }
VN_SPRITE_FN(F_SpriteFlushMulti) { VN_UNUSED; Multi(result, argc, args, false); }

// Ties a script-visible name to its body. One body may serve several names, as with the two cache
// size rows.
struct SpriteRow {
    const char* name;
    BuiltinScriptFn function;
    int32_t argumentCount;
};

// In the order of the sprite builtins' table.
const SpriteRow kSpriteRows[] = {
    {"sprite_exists", F_SpriteExists, 1},
    {"sprite_get_name", F_SpriteGetName, 1},
    {"sprite_get_number", F_Query<false, Number>, 1},
    {"sprite_get_width", F_Query<false, Width>, 1},
    {"sprite_get_height", F_Query<true, Height>, 1},
    {"sprite_get_xoffset", F_Query<true, XOffset>, 1},
    {"sprite_get_yoffset", F_Query<true, YOffset>, 1},
    {"sprite_get_bbox_mode", F_Query<true, BBoxMode>, 1},
    {"sprite_get_bbox_left", F_Query<true, BBoxLeft>, 1},
    {"sprite_get_bbox_top", F_Query<true, BBoxTop>, 1},
    {"sprite_get_bbox_right", F_Query<true, BBoxRight>, 1},
    {"sprite_get_bbox_bottom", F_Query<true, BBoxBottom>, 1},
    {"sprite_get_speed", F_SpriteGetSpeed, 1},
    {"sprite_get_speed_type", F_SpriteGetSpeedType, 1},
    {"sprite_get_tpe", F_SpriteGetTpe, 2},
    {"sprite_get_nineslice", F_SpriteGetNineSlice, 1},
    {"sprite_nineslice_create", F_SpriteNineSliceCreate, 0},
    {"sprite_add", F_SpriteAdd, 6},
    {"sprite_add_ext", F_SpriteAddExt, 5},
    {"sprite_create_from_surface", F_SpriteCreateFromSurface, 9},
    {"sprite_add_from_surface", F_SpriteAddFromSurface, 8},
    {"sprite_duplicate", F_SpriteDuplicate, 1},
    {"sprite_replace", F_SpriteReplace, 7},
    {"sprite_assign", F_SpriteAssign, 2},
    {"sprite_merge", F_SpriteMerge, 2},
    {"sprite_set_alpha_from_sprite", F_SpriteSetAlphaFromSprite, 2},
    {"sprite_set_offset", F_SpriteSetOffset, 3},
    {"sprite_set_bbox", F_SpriteSetBBox, 5},
    {"sprite_set_bbox_mode", F_SpriteSetBBoxMode, 2},
    {"sprite_set_speed", F_SpriteSetSpeed, 3},
    {"sprite_set_nineslice", F_SpriteSetNineSlice, 2},
    {"sprite_set_cache_size", F_SpriteSetCacheSize, 2},
    {"sprite_set_cache_size_ext", F_SpriteSetCacheSize, 3},
    {"sprite_collision_mask", F_SpriteCollisionMask, 9},
    {"sprite_delete", F_SpriteDelete, 1},
    {"sprite_save", F_SpriteSave, 3},
    {"sprite_save_strip", F_SpriteSaveStrip, 2},
    {"sprite_prefetch", F_SpritePrefetch, 1},
    {"sprite_flush", F_SpriteFlush, 1},
    {"sprite_prefetch_multi", F_SpritePrefetchMulti, 1},
    {"sprite_flush_multi", F_SpriteFlushMulti, 1},
};

}  // namespace function_sprite

// Linear search with an exact, case-sensitive comparison; the first match wins. An unknown name
// gives null, which the caller must test before calling, and name itself must not be null because
// strcmp reads it.
BuiltinScriptFn Sprite_BuiltinBody(const char* name) {
    for (const SpriteRow& r : kSpriteRows)
        if (std::strcmp(r.name, name) == 0) return r.function;
    return nullptr;
}
