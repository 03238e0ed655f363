// The graphics group's sprite queries: sprite_get_uvs, sprite_get_texture,
// sprite_get_info and sprite_get_convex_hull. They read a sprite and never
// change it, except that the hull makes the frame bitmaps it needs.
#include <algorithm>
#include <cmath>
#include <vector>

#include "runner/Animation/SkeletonSprite.h"
#include "runner/Code/Arguments.h"
#include "runner/Code/Array.h"
#include "runner/Code/Error.h"
#include "runner/Code/RValue.h"
#include "runner/Code/RefString.h"
#include "runner/Code/ScriptCall.h"
#include "runner/Function/Function.h"
#include "runner/Function/Function_Sprite.h"
#include "runner/Graphics/Bitmap.h"
#include "runner/Graphics/TextureTable.h"
#include "runner/Object/Instance.h"
#include "runner/Platform/MemoryManager.h"
#include "runner/Sequence/KeyframeStore.h"
#include "runner/Sequence/Sequence.h"
#include "runner/Sequence/SequenceUpdate.h"
#include "runner/Sequence/TrackKeys.h"
#include "runner/Sequence/Tracks.h"
#include "runner/Sprite/Sprite_Class.h"
#include "runner/Variable/QXObjectBase.h"
#include "runner/Variable/VariableNames.h"
#include "runner/Variable/JSObject.h"

namespace function_sprite_query {

// Passed by both readers of a sprite argument, SpriteArg and the checked one in
// sprite_get_convex_hull, so the four queries ask for the same type of reference.
constexpr uint32_t kRefTypeSprite = 0x01000001;

// Turns argument 0 into the index that goes to Sprite_Data. Callers still test the sprite for
// null.
int32_t SpriteArg(int32_t argc, RValue* args) {
    return Arg_GetRef(argc, args, 0, kRefTypeSprite, Sprite_SlotCount(), Sprite_Slots(), false, false);
}

// A new array value of n undefined items.
RefCountedArray* NewArray(RValue* out, int32_t n) {
    // With n of zero or less the array stays as Array_Create made it, with no item block.
    RefCountedArray* a = Array_Create();
    if (n > 0) {
        a->items = static_cast<RValue*>(VN_ALLOC(size_t(n) * sizeof(RValue), true));
        // Length and capacity are set only once the block exists. That is why callers loop to
        // a->length and not to n: a failed allocation then means no items to fill, not a null
        // pointer to write through.
        if (a->items != nullptr) {
            a->capacity = a->length = n;
            // Each item gets a kind at once, so the array holds readable values before the caller
            // fills it in.
            for (int32_t i = 0; i < n; ++i) a->items[i].kind = VALUE_UNDEFINED;
        }
    }
    // The old value of out is released first, so out must hold a valid value on entry. That is why
    // callers with a local list set its kind to VALUE_UNDEFINED before calling.
    RValue_FreeIfCounted(out);
    out->pRefArray = a;
    out->flags = 0;
    out->kind = VALUE_ARRAY;
    return a;
}

// Replaces result with an array of reals, one per element of v. An empty v gives an empty array,
// which is how sprite_get_convex_hull answers when it has no outline.
void Reals(RValue& result, const std::vector<double>& v) {
    RefCountedArray* a = NewArray(&result, int32_t(v.size()));
    for (int32_t i = a->length - 1; i >= 0; --i) RValue_FromReal(&a->items[i], v[size_t(i)]);
}

// The result is eight reals: left, top, right and bottom of the frame as fractions of its texture
// page, the frame's x and y offset, and the share of the original width and height that was kept
// after cropping.
void F_SpriteGetUVs(RValue& result, CInstance* self, CInstance*, int32_t argc, RValue* args) {
    int32_t subimg = Arg_GetInt32(argc, args, 1);
    // A negative index means the frame the calling instance is showing now. This is settled before
    // the sprite argument is read, and without an instance there is no frame to take.
    if (subimg < 0) {
        CInstance* inst = Instance_Of(ScriptCall_Object(self));
        if (inst == nullptr) {
            Error_Raise("sprite_get_uvs() can only be called with a negative index from an instance\n");
            return;
        }
        // The image index may have a fraction: 3.7 selects frame 3. Floor and not a plain cast, so
        // -0.5 becomes -1, which the wrap below then turns into the last frame.
        subimg = int32_t(std::floor(inst->GetImageIndex()));
    }
    const CSprite* s = Sprite_Data(SpriteArg(argc, args));
    if (s == nullptr) {
        Error_Raise("Trying to get texture from non-existing sprite.");
        return;
    }
    if (s->kind != kSpriteKindBitmap) {
        Error_Raise("sprite_get_uvs: not supported for non-bitmap sprites");
        return;
    }
    if (s->frameCount > 0 && s->pageEntries != nullptr) {
        // Wraps the index into 0 to frameCount - 1 from either side. With 4 frames, 9 gives 1; for
        // -1 the % alone leaves -1, adding 4 gives 3, and the second % keeps it at 3.
        const int32_t f = ((subimg % s->frameCount) + s->frameCount) % s->frameCount;
        const TPageEntry* e = s->pageEntries[f];
        // The page texture is needed for its size only. A missing entry, a missing texture or a
        // zero size skips to the default below, which also keeps the divisions from dividing by
        // zero.
        const CTexture* t = e != nullptr ? GR_Texture_Get(e->page, false, false, false, false) : nullptr;
        if (t != nullptr && t->width > 0 && t->height > 0) {
            // Pixel positions become fractions of the page: a frame at x 512 with w 256 on a page
            // 2048 wide runs from 0.25 to 0.375.
            const float iw = 1.0f / float(t->width), ih = 1.0f / float(t->height);
            // The last two values are ratios: cropWidth 48 of originalWidth 64 gives 0.75. An
            // original size of 0 gives 0 instead of a division by zero.
            Reals(result, {double(float(e->x) * iw), double(float(e->y) * ih), double(float(e->x + e->w) * iw),
                           double(float(e->y + e->h) * ih), double(e->xOffset), double(e->yOffset),
                           e->originalWidth != 0 ? double(e->cropWidth) / double(e->originalWidth) : 0.0,
                           e->originalHeight != 0 ? double(e->cropHeight) / double(e->originalHeight) : 0.0});
            return;
        }
    }
    // A sprite without frames, entries or a usable page reports the whole texture, with no offset
    // and nothing cropped, and raises no error.
    Reals(result, {0, 0, 1, 1, 0, 0, 1, 1});
}

// Only kinds that pass the vector and skeleton tests reach GetTexture. Each refused kind gets its
// own message, so the tests have to come before the handle is asked for.
void F_SpriteGetTexture(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    const CSprite* s = Sprite_Data(SpriteArg(argc, args));
    if (s == nullptr) {
        Error_Raise("Trying to get texture from non-existing sprite.");
        return;
    }
    if (s->kind == kSpriteKindSWF || s->kind == kSpriteKindSVG) {
        // The -1 is stored before the error is raised, so result already holds it when Error_Raise
        // is entered.
        RValue_FreeIfCounted(&result);
        RValue_FromReal(&result, -1);
        Error_Raise("sprite_get_texture: not supported for vector sprites");
        return;
    }
    if (s->kind == kSpriteKindSkeleton) {
        RValue_FreeIfCounted(&result);
        RValue_FromReal(&result, -1);
        Error_Raise("sprite_get_texture: not supported for skeleton based sprites");
        return;
    }
    // The frame index is handed on as given; the wrap and the negative-index rule of
    // sprite_get_uvs are not applied here.
    const intptr_t handle = s->GetTexture(Arg_GetInt32(argc, args, 1));
    RValue_FreeIfCounted(&result);
    // The handle is returned as a pointer value, not as a real. The fields are written directly,
    // which is why the old value had to be released just before.
    result.ptr = reinterpret_cast<void*>(handle);
    result.flags = 0;
    result.kind = VALUE_PTR;
}

// --- sprite_get_info ---------------------------------------------------------------

enum Key {
    // Each key is an index into kKeyNames and into the table from Slots(), so the enum and the
    // names must stay in the same order. The run from kX to kTexture must also stay unbroken:
    // F_SpriteGetInfo fills a frame's struct by counting up from kX.
    kWidth, kHeight, kXOffset, kYOffset, kTransparent, kSmooth, kPreload, kType, kBBoxLeft, kBBoxTop, kBBoxRight,
    kBBoxBottom, kName, kNumSubimages, kFrameSpeed, kFrameType, kUseMask, kRotatedBounds, kNumMasks, kFrames, kX,
    kY, kW, kH, kXOff, kYOff, kCropWidth, kCropHeight, kOriginalWidth, kOriginalHeight, kTexture, kNineSlice,
    kFrameInfo, kMessages, kKeyCount
};
// Two similar pairs differ on purpose: "xoffset" and "yoffset" belong to the sprite, "x_offset"
// and "y_offset" to one frame. A key added to the enum without a name here would leave a null
// pointer at the end of the table.
const char* const kKeyNames[kKeyCount] = {
    "width", "height", "xoffset", "yoffset", "transparent", "smooth", "preload", "type", "bbox_left", "bbox_top",
    "bbox_right", "bbox_bottom", "name", "num_subimages", "frame_speed", "frame_type", "use_mask", "rotated_bounds",
    "num_masks", "frames", "x", "y", "w", "h", "x_offset", "y_offset", "crop_width", "crop_height",
    "original_width", "original_height", "texture", "nineslice", "frame_info", "messages"};

// Interned on the first call only.
const int32_t* Slots() {
    static int32_t slots[kKeyCount];
    static bool interned = false;
    // After this the table turns a Key into the slot number the Add calls take, with no further
    // lookup by name. The skeleton and sequence members use Slot() instead and look their names up
    // each time.
    if (!interned) {
        for (int32_t k = 0; k < kKeyCount; ++k) slots[k] = Variable_FindOrAddSlot(kKeyNames[k]);
        interned = true;
    }
    return slots;
}

// --- the skeleton members ---

int32_t Slot(const char* name) { return Variable_FindOrAddSlot(name); }

// Adds an array of strings to o under key, in the order of names. An empty list still adds the
// key, with an empty array.
void AddStrings(QXObjectBase* o, const char* key, const std::vector<std::string>& names) {
    RValue list;
    list.kind = VALUE_UNDEFINED;
    RefCountedArray* a = NewArray(&list, int32_t(names.size()));
    for (int32_t i = 0; i < a->length; ++i) RValue_SetString(&a->items[i], names[size_t(i)].c_str());
    o->AddBySlot(Slot(key), &list, 0);
    // The list is released only after it has been added, which relies on the object holding its
    // own share by then. The other arrays built for sprite_get_info end with the same pair of
    // calls.
    RValue_FreeIfCounted(&list);
}

// Adds an array of n structs, each filled by a callback that gets the struct, the user pointer and
// the index. The void pointer must point to the type that fill casts it back to: SkeletonData for
// FillBone, SlotInfo for FillSlot. It is used during this call only.
void AddStructs(QXObjectBase* o, const char* key, int32_t n, void (*fill)(QXObjectBase*, const void*, int32_t),
                const void* user) {
    RValue list;
    list.kind = VALUE_UNDEFINED;
    RefCountedArray* a = NewArray(&list, n);
    for (int32_t i = 0; i < a->length; ++i) {
        // The struct has to be made first, because fill writes through the item's pObj.
        RValue_NewStruct(&a->items[i]);
        fill(a->items[i].pObj, user, i);
    }
    o->AddBySlot(Slot(key), &list, 0);
    RValue_FreeIfCounted(&list);
}

// Callback for AddStructs, where user is the SkeletonData and i an index into its bones.
void FillBone(QXObjectBase* e, const void* user, int32_t i) {
    const spine::BoneData* b = static_cast<const spine::SkeletonData*>(user)->bones[size_t(i)];
    if (b->parent != nullptr) {
        e->AddStringBySlot(Slot("parent"), b->parent->name.c_str(), 0);
    } else {
        // A bone without a parent still gets the "parent" key, holding undefined, so scripts can
        // read the key on every bone.
        RValue undefined;
        undefined.v64 = 0;
        undefined.flags = 0;
        undefined.kind = VALUE_UNDEFINED;
        e->AddBySlot(Slot("parent"), &undefined, 0);
    }
    e->AddStringBySlot(Slot("name"), b->name.c_str(), 0);
    e->AddRealBySlot(Slot("index"), b->index, 0);
    e->AddRealBySlot(Slot("length"), b->length, 0);
    e->AddRealBySlot(Slot("x"), b->x, 0);
    e->AddRealBySlot(Slot("y"), b->y, 0);
    e->AddRealBySlot(Slot("rotation"), b->rotation, 0);
    e->AddRealBySlot(Slot("scale_x"), b->scaleX, 0);
    e->AddRealBySlot(Slot("scale_y"), b->scaleY, 0);
    e->AddRealBySlot(Slot("shear_x"), b->shearX, 0);
    e->AddRealBySlot(Slot("shear_y"), b->shearY, 0);
    e->AddRealBySlot(Slot("transform_mode"), 0, 0);  // our runtime has the normal mode only
}

// FillSlot needs two sources: the skeleton data for the slot's own fields, and the sprite for the
// list of attachment names.
struct SlotInfo {
    const spine::SkeletonData* data;
    const CSkeletonSprite* sprite;
};

void FillSlot(QXObjectBase* e, const void* user, int32_t i) {
    const auto* info = static_cast<const SlotInfo*>(user);
    const spine::SlotData* d = info->data->slots[size_t(i)];
    e->AddStringBySlot(Slot("name"), d->name.c_str(), 0);
    e->AddRealBySlot(Slot("index"), d->index, 0);
    // A slot without bone data reports the text "(none)", where a bone without a parent reports
    // undefined.
    e->AddStringBySlot(Slot("bone"), d->boneData != nullptr ? d->boneData->name.c_str() : "(none)", 0);
    e->AddStringBySlot(Slot("attachment"), d->attachmentName.c_str(), 0);
    e->AddRealBySlot(Slot("red"), d->color.r, 0);
    e->AddRealBySlot(Slot("green"), d->color.g, 0);
    e->AddRealBySlot(Slot("blue"), d->color.b, 0);
    e->AddRealBySlot(Slot("alpha"), d->color.a, 0);
    e->AddRealBySlot(Slot("blend_mode"), int(d->blendMode), 0);
    // The dark colour keys exist only on slots that have such a colour, so a script must test for
    // them before reading.
    if (d->hasDarkColor) {
        e->AddRealBySlot(Slot("dark_red"), d->darkColor.r, 0);
        e->AddRealBySlot(Slot("dark_green"), d->darkColor.g, 0);
        e->AddRealBySlot(Slot("dark_blue"), d->darkColor.b, 0);
        e->AddRealBySlot(Slot("dark_alpha"), d->darkColor.a, 0);
    }
    // "attachments" lists the names the sprite gives for this slot, looked up by slot name;
    // "attachment" above is the single name stored in the slot data.
    AddStrings(e, "attachments", info->sprite->GetSlotAttachmentNames(d->name.c_str()));
}

// Adds the skeleton part of sprite_get_info. The atlas members come from the sprite itself and are
// added first, because they do not need the skeleton data.
void AddSkeletonInfo(QXObjectBase* o, const CSkeletonSprite& k) {
    const int32_t pages = k.GetAtlasPageCount();
    o->AddRealBySlot(Slot("num_atlas"), pages, 0);
    RValue list;
    list.kind = VALUE_UNDEFINED;
    RefCountedArray* a = NewArray(&list, pages);
    for (int32_t i = 0; i < a->length; ++i) RValue_FromReal(&a->items[i], k.GetAtlasTexture(i));
    o->AddBySlot(Slot("atlas_textures"), &list, 0);
    RValue_FreeIfCounted(&list);
    o->AddBoolBySlot(Slot("premultiplied"), k.IsPremultiplied(), 0);
    const spine::SkeletonData* d = k.skeletonData;
    // Without skeleton data the animation, skin, bone and slot keys are left out altogether, not
    // set to empty arrays.
    if (d == nullptr) return;
    AddStrings(o, "animation_names", k.AnimationNames());
    AddStrings(o, "skin_names", k.SkinNames());
    AddStructs(o, "bones", int32_t(d->bones.size()), FillBone, d);
    // The callback gets the address of this local, which is enough because AddStructs runs every
    // fill before it returns.
    const SlotInfo info{d, &k};
    AddStructs(o, "slots", int32_t(d->slots.size()), FillSlot, &info);
}

// A keyframe's key of its first channel, or null.
template <class T>
T* FirstKey(const Keyframe<T>* keyframe) {
    // An empty entry list gives null, which callers must handle. The keyframe and its channels are
    // taken to exist.
    const auto& entries = keyframe->channels->entries;
    return entries.empty() ? nullptr : entries.front().key;
}

// "messages": one {frame, message} per message of each message keyframe, in
// keyframe order; undefined without message keyframes.
void AddSequenceMessages(QXObjectBase* o, int32_t slot, const CSequence* seq) {
    // A store of another key type gives null from the cast and ends up as undefined, like a
    // sequence without message keyframes.
    const auto* store = dynamic_cast<const CKeyFrameStore<CMessageEventKey>*>(seq->messageKeyframes);
    RValue list;
    RValue_InitUndefined(&list);
    if (store != nullptr && !store->keyframes.empty()) {
        // The messages are counted first because the array is made at its full size. Two keyframes
        // with 2 and 1 messages give 3 entries, the first two with the same frame.
        int32_t n = 0;
        for (const auto* kf : store->keyframes)
            if (const CMessageEventKey* key = FirstKey(kf)) n += key->count;
        RefCountedArray* a = NewArray(&list, n);
        int32_t i = 0;
        for (const auto* kf : store->keyframes) {
            const CMessageEventKey* key = FirstKey(kf);
            // The index i runs on across keyframes, while m restarts for each. The test against
            // a->length also ends the loop when the item block could not be allocated.
            for (int32_t m = 0; key != nullptr && m < key->count && i < a->length; ++m, ++i) {
                RValue_NewStruct(&a->items[i]);
                QXObjectBase* e = a->items[i].pObj;
                e->AddRealBySlot(Slot("frame"), kf->frame, 0);
                e->AddStringBySlot(Slot("message"), key->messages[m] != nullptr ? key->messages[m] : "", 0);
            }
        }
    }
    o->AddBySlot(slot, &list, 0);
    RValue_FreeIfCounted(&list);
}

// "frame_info": one {frame, duration, image_index} per keyframe of the
// sprite-frames track; undefined without that track.
void AddSequenceFrameInfo(QXObjectBase* o, int32_t slot, const CSequence* seq) {
    RValue list;
    RValue_InitUndefined(&list);
    CSequenceBaseTrack* track = Sequence_SpriteFramesTrack(seq);
    const auto* store = track != nullptr ? dynamic_cast<const CKeyFrameStore<CSpriteFramesTrackKey>*>(
                                               CSequenceBaseTrack::GetLinkedKeyframeStore(track))
                                         : nullptr;
    // A track whose store is missing or of another type gives an empty array; only a missing track
    // leaves the value undefined.
    if (track != nullptr) {
        const int32_t n = store != nullptr ? int32_t(store->keyframes.size()) : 0;
        RefCountedArray* a = NewArray(&list, n);
        for (int32_t i = 0; i < a->length; ++i) {
            // The store cannot be null here: n is above zero only when there is one, and otherwise
            // the loop has no items.
            const auto* kf = store->keyframes[size_t(i)];
            const CSpriteFramesTrackKey* key = FirstKey(kf);
            RValue_NewStruct(&a->items[i]);
            QXObjectBase* e = a->items[i].pObj;
            e->AddRealBySlot(Slot("frame"), kf->frame, 0);
            e->AddRealBySlot(Slot("duration"), kf->length, 0);
            // A keyframe without a key still gets its entry, with image index 0, so the array
            // lines up with the keyframes.
            e->AddRealBySlot(Slot("image_index"), key != nullptr ? key->imageIndex : 0, 0);
        }
    }
    o->AddBySlot(slot, &list, 0);
    RValue_FreeIfCounted(&list);
}

// Builds the info struct key by key. A sprite that does not exist raises no error here: the
// function returns and leaves result as it came in.
void F_SpriteGetInfo(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    const CSprite* s = Sprite_Data(SpriteArg(argc, args));
    if (s == nullptr) return;
    const int32_t* k = Slots();
    RValue_FreeIfCounted(&result);
    RValue_NewStruct(&result);
    Struct_SetupPlainObject(&result);
    QXObjectBase* o = result.pObj;
    o->AddRealBySlot(k[kWidth], s->width, 0);
    o->AddRealBySlot(k[kHeight], s->height, 0);
    o->AddRealBySlot(k[kXOffset], s->xOrigin, 0);
    o->AddRealBySlot(k[kYOffset], s->yOrigin, 0);
    o->AddBoolBySlot(k[kTransparent], s->transparent != 0, 0);
    o->AddBoolBySlot(k[kSmooth], s->smooth != 0, 0);
    o->AddBoolBySlot(k[kPreload], s->preload != 0, 0);
    o->AddRealBySlot(k[kType], s->kind, 0);
    o->AddRealBySlot(k[kBBoxLeft], s->bboxLeft, 0);
    o->AddRealBySlot(k[kBBoxTop], s->bboxTop, 0);
    o->AddRealBySlot(k[kBBoxRight], s->bboxRight, 0);
    o->AddRealBySlot(k[kBBoxBottom], s->bboxBottom, 0);
    o->AddStringBySlot(k[kName], Sprite_GetName(s->index), 0);
    const bool bitmap = s->kind == kSpriteKindBitmap;
    // A bitmap sprite whose first page entry is missing reports 0 frames, whatever its frameCount
    // says, and "frames" is then empty too. Other kinds report their frameCount unchanged.
    const int32_t frames =
        bitmap && s->frameCount > 0 && (s->pageEntries == nullptr || s->pageEntries[0] == nullptr) ? 0 : s->frameCount;
    o->AddRealBySlot(k[kNumSubimages], frames, 0);
    // A sprite with its own sequence plays at the sequence's speed.
    const CSequence* seq = s->sequence;
    o->AddRealBySlot(k[kFrameSpeed], seq != nullptr ? seq->playbackSpeed : s->playbackSpeed, 0);
    o->AddRealBySlot(k[kFrameType], seq != nullptr ? seq->playbackSpeedType : s->playbackSpeedType, 0);
    // This flag and the next are both read from collisionKind; a sprite with neither setting
    // reports false for both.
    o->AddBoolBySlot(k[kUseMask], s->collisionKind == kSpriteCollisionPrecise, 0);
    o->AddBoolBySlot(k[kRotatedBounds], s->collisionKind == kSpriteCollisionRotated, 0);
    // Without built masks the count comes from fileMaskCount, so a number above zero does not mean
    // that s->masks is set.
    o->AddRealBySlot(k[kNumMasks], s->maskCount > 0 && s->masks != nullptr ? s->maskCount : s->fileMaskCount, 0);
    // Only bitmap sprites get a "frames" key; on the other kinds it is absent.
    if (bitmap) {
        RValue list;
        list.kind = VALUE_UNDEFINED;
        RefCountedArray* a = NewArray(&list, frames);
        for (int32_t f = a->length - 1; f >= 0; --f) {
            RValue_NewStruct(&a->items[f]);
            QXObjectBase* e = a->items[f].pObj;
            const TPageEntry* p = s->pageEntries != nullptr ? s->pageEntries[f] : nullptr;
            // A frame without an entry reports zeros.
            const TPageEntry z{};
            if (p == nullptr) p = &z;
            // The order must match the keys from kX to kTexture. For example v = 6 writes
            // cropWidth to kX + 6, which is kCropWidth, and the last value, the page, is stored
            // under "texture".
            const int32_t values[] = {p->x,          p->y,          p->w,
                                      p->h,          p->xOffset,    p->yOffset,
                                      p->cropWidth,  p->cropHeight, p->originalWidth,
                                      p->originalHeight, p->page};
            for (int32_t v = 0; v < 11; ++v) e->AddRealBySlot(k[kX + v], values[v], 0);
        }
        o->AddBySlot(k[kFrames], &list, 0);
        RValue_FreeIfCounted(&list);
    }
    if (s->kind == kSpriteKindSkeleton && s->skeleton != nullptr) AddSkeletonInfo(o, *s->skeleton);
    // Stands in for a missing nine slice or sequence, so "nineslice", "frame_info" and "messages"
    // are present on every info struct.
    RValue undefined;
    undefined.v64 = 0;
    undefined.flags = 0;
    undefined.kind = VALUE_UNDEFINED;
    if (s->nineSlice != nullptr)
        o->AddObjectBySlot(k[kNineSlice], s->nineSlice, 0);
    else
        o->AddBySlot(k[kNineSlice], &undefined, 0);
    if (seq != nullptr) {
        AddSequenceMessages(o, k[kMessages], seq);
        AddSequenceFrameInfo(o, k[kFrameInfo], seq);
    } else {
        o->AddBySlot(k[kFrameInfo], &undefined, 0);
        o->AddBySlot(k[kMessages], &undefined, 0);
    }
}

// --- sprite_get_convex_hull ---------------------------------------------------------

struct Point {
    // Measured in pixels from the sprite's origin, so values left of it or above it are negative.
    float x, y;
};

}  // namespace function_sprite_query

// The convex outline of a frame's opaque pixels about the origin, reduced to
// maxPoints by merging the shortest edges (maxPoints < 1: no limit).
std::vector<float> Sprite_ConvexHull(const CBitmap32* b, int32_t xo, int32_t yo, int32_t maxPoints) {
    using function_sprite_query::Point;
    // Works in four steps: collect the outer opaque pixels of each row, sort them by angle around
    // the first, drop those that are not corners, then merge edges down to the limit. The result
    // is flat x, y pairs, and is empty for a null, invalid or fully transparent bitmap.
    std::vector<float> out;
    if (b == nullptr || !b->IsValid()) return out;
    int length = 0;
    const uint32_t* px = b->GetData(&length);
    const int32_t w = b->GetWidth(), h = b->GetHeight();
    std::vector<Point> pts;
    // Rows go from the bottom up, so the first point stored is the right end of the lowest opaque
    // row. The sort below depends on that.
    for (int32_t row = h - 1; row >= 0; --row) {
        int32_t l = -1, r = -1;
        // Only the first and last opaque pixel of a row can be corners of a convex outline. A
        // pixel counts when its top byte is not 0, however faint it is, and rows are read as
        // exactly w pixels apart.
        for (int32_t c = 0; c < w; ++c)
            if ((px[size_t(row) * size_t(w) + size_t(c)] >> 24) != 0) {
                if (l < 0) l = c;
                r = c;
            }
        if (l < 0) continue;
        // The right end goes in before the left; a row with one opaque pixel gives one point, not
        // two equal ones.
        if (r != l) pts.push_back({float(r - xo), float(row - yo)});
        pts.push_back({float(l - xo), float(row - yo)});
    }
    if (pts.empty()) return out;
    const Point p = pts[0];
    std::vector<std::pair<float, Point>> keyed;
    keyed.reserve(pts.size());
    for (size_t i = 0; i < pts.size(); ++i) {
        const Point q = pts[i];
        // No point lies below p, so atan2 gives values from -pi up to 0. The 8 puts p itself in
        // front of them all, and -2 pi puts the other end of its row last, where the outline
        // closes.
        const float key = i == 0 ? 8.0f : (q.y != p.y ? std::atan2(q.y - p.y, q.x - p.x) : -6.2831855f);
        keyed.push_back({key, q});
    }
    // Largest angle first. The stable sort matters for equal angles: the points stay in row order,
    // nearest to p first, so the scan below drops the nearer ones and keeps the farthest.
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    std::vector<Point> hull;
    for (const auto& kq : keyed) {
        const Point q = kq.second;
        while (hull.size() >= 2) {
            const Point a = hull[hull.size() - 2], bb = hull[hull.size() - 1];
            // The cross product of the last edge and the step to q. From (0,0) over (2,-2) to
            // (0,-4) it is -4 - 4 = -8, a proper corner, which stays. Zero means a straight line,
            // so the middle point goes.
            if ((q.y - bb.y) * (bb.x - a.x) - (bb.y - a.y) * (q.x - bb.x) >= 0)
                hull.pop_back();
            else
                break;
        }
        hull.push_back(q);
    }
    if (maxPoints >= 1) {
        // Each round replaces the two ends of the shortest edge with their midpoint, so the count
        // drops by one until it fits. Merging cuts corners, so the reduced outline may leave out
        // some opaque pixels.
        while (int32_t(hull.size()) > maxPoints && hull.size() >= 2) {
            const size_t n = hull.size();
            size_t best = 0;
            float bestLength = 0;
            // Squared lengths are enough for comparing. The % n includes the edge from the last
            // point back to the first, and of equal edges the first found is taken.
            for (size_t i = 0; i < n; ++i) {
                const Point a = hull[i], c = hull[(i + 1) % n];
                const float d = (c.x - a.x) * (c.x - a.x) + (c.y - a.y) * (c.y - a.y);
                if (i == 0 || d < bestLength) best = i, bestLength = d;
            }
            const Point a = hull[best], c = hull[(best + 1) % n];
            const Point mid{(a.x + c.x) / 2, (a.y + c.y) / 2};
            // The closing edge ends at hull[0], so its midpoint goes into the last place and the
            // front point is removed; erasing at best + 1 would be past the end.
            if (best == n - 1) {
                hull[n - 1] = mid;
                hull.erase(hull.begin());
            } else {
                hull[best] = mid;
                hull.erase(hull.begin() + std::ptrdiff_t(best + 1));
            }
        }
    }
    for (const Point& q : hull) out.push_back(q.x), out.push_back(q.y);
    return out;
}

namespace function_sprite_query {

// Checks the argument count itself, as it is registered without a fixed one. A missing or
// non-bitmap sprite that gets past the argument check gives an empty array.
void F_SpriteGetConvexHull(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    if (argc < 1 || argc > 3) {
        Error_Raise("sprite_get_convex_hull takes 1,2 or 3 parameters, called with %d\n", argc);
        return;
    }
    const int32_t index = int32_t(Arg_GetRefChecked(argc, args, 0, kRefTypeSprite, Sprite_Exists, false, false));
    // Undefined counts as left out, so a script can choose a frame without setting a limit. The -1
    // means no limit.
    const int32_t maxPoints = argc >= 2 && RValue_Kind(&args[1]) != VALUE_UNDEFINED ? Arg_GetInt32(argc, args, 1) : -1;
    const int32_t subimg = argc >= 3 && RValue_Kind(&args[2]) != VALUE_UNDEFINED ? Arg_GetInt32(argc, args, 2) : 0;
    std::vector<float> hull;
    CSprite* s = Sprite_Data(index);
    if (s != nullptr && s->kind == kSpriteKindBitmap) {
        // The bitmaps are made on demand, which is why the sprite is not const here. The pointer
        // is tested again afterwards in case none were made.
        if (s->bitmaps == nullptr || s->bitmapCount == 0) s->GenerateBitmaps();
        // A frame outside the sprite gives an empty outline.
        if (s->bitmaps != nullptr && subimg >= 0 && subimg < s->bitmapCount)
            hull = Sprite_ConvexHull(s->bitmaps[subimg], s->xOrigin, s->yOrigin, maxPoints);
    }
    std::vector<double> reals(hull.begin(), hull.end());
    Reals(result, reals);
}

}  // namespace function_sprite_query

void Builtins_RegisterSpriteUVs() {
    using namespace function_sprite_query;
    Function_Add("sprite_get_uvs", F_SpriteGetUVs, 2, 1);
}

void Builtins_RegisterSpriteTexture() {
    using namespace function_sprite_query;
    Function_Add("sprite_get_texture", F_SpriteGetTexture, 2, 1);
    Function_Add("sprite_get_info", F_SpriteGetInfo, 1, 1);
    // Registered with -1 where the other three queries give their exact count, because it takes
    // one to three arguments.
    Function_Add("sprite_get_convex_hull", F_SpriteGetConvexHull, -1, 1);
}
