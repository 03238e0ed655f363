/*
 * Turns a struct or JSON description into sprites at run time and ties them to a new group of
 * texture pages. texturegroup_add first resolves its page sources, then creates the group and its
 * page ids, and then has the definition parsed, because frames look up their pages in the group by
 * index. Parsing walks struct members by variable slot, collects one sprite's settings into local
 * records, and creates the sprite from them once they are complete, followed by its masks,
 * nine-slice data and sequence. The key slots must be looked up before any member is matched; both
 * entry points see to that. Faults go through one reporting function, which also keeps the latest
 * text for the caller to raise as an error.
 */
#include "runner/Function/TextureGroupAdd.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "runner/Buffer/Buffer.h"
#include "runner/Buffer/BufferBuiltins.h"
#include "runner/Buffer/BufferTable.h"
#include "runner/Code/Arguments.h"
#include "runner/Code/Console.h"
#include "runner/Code/Error.h"
#include "runner/Code/RValue.h"
#include "runner/Code/RefCountedArray.h"
#include "runner/Function/Json.h"
#include "runner/Graphics/TextureGroup.h"
#include "runner/Graphics/TextureTable.h"
#include "runner/IO/LoadSave.h"
#include "runner/Platform/MemoryManager.h"
#include "runner/Sequence/Sequence.h"
#include "runner/Sequence/Tracks.h"
#include "runner/Sprite/Sprite_Class.h"
#include "runner/Variable/VariableNames.h"

namespace texturegroup_def {

// Every key a definition may hold.
enum Key : int32_t {
    // The order matters twice: kKeyNames lists its strings in the same order, and KeyOf searches
    // contiguous runs such as K_X..K_TEXTURE. A new key belongs inside the run of the struct that
    // holds it, with its name at the same position in kKeyNames.
    K_SPRITES,
    K_WIDTH, K_HEIGHT, K_XOFFSET, K_YOFFSET, K_BBOX_LEFT, K_BBOX_TOP, K_BBOX_RIGHT, K_BBOX_BOTTOM,
    K_FRAME_SPEED, K_FRAME_TYPE, K_ROTATED_BOUNDS, K_BBOX_KIND, K_FRAMES, K_NINESLICE, K_MESSAGES,
    K_FRAME_INFO, K_COLLISION_MASK, K_COLLISION_MASKS,
    K_X, K_Y, K_W, K_H, K_X_OFFSET, K_Y_OFFSET, K_CROP_WIDTH, K_CROP_HEIGHT, K_ORIGINAL_WIDTH,
    K_ORIGINAL_HEIGHT, K_TP, K_TEXTURE,
    K_LEFT, K_TOP, K_RIGHT, K_BOTTOM, K_TILEMODE_LEFT, K_TILEMODE_TOP, K_TILEMODE_RIGHT, K_TILEMODE_BOTTOM,
    K_TILEMODE_CENTRE,
    K_FRAME, K_MESSAGE, K_DURATION, K_IMAGE_INDEX,
    K_COUNT
};

// Indexed by Key. A missing string would shift the names after it to the wrong keys and leave the
// last entry null.
const char* const kKeyNames[K_COUNT] = {
    "sprites",
    "width", "height", "xoffset", "yoffset", "bbox_left", "bbox_top", "bbox_right", "bbox_bottom",
    "frame_speed", "frame_type", "rotated_bounds", "bbox_kind", "frames", "nineslice", "messages",
    "frame_info", "collision_mask", "collision_masks",
    "x", "y", "w", "h", "x_offset", "y_offset", "crop_width", "crop_height", "original_width",
    "original_height", "tp", "texture",
    "left", "top", "right", "bottom", "tilemode_left", "tilemode_top", "tilemode_right", "tilemode_bottom",
    "tilemode_centre",
    "frame", "message", "duration", "image_index",
};

// Slot of each key, indexed by Key and filled by TextureGroupDef_InitKeys. Until then all entries
// are zero and matching means nothing.
int32_t g_keySlots[K_COUNT];
bool g_keysKnown = false;
std::string g_lastError;

// The key a member's slot stands for, among first..last; -1 for none.
int32_t KeyOf(int32_t slot, int32_t first, int32_t last) {
    // The search is limited to the keys of one struct, so a key known elsewhere is still unknown
    // here: "tp" in a sprite struct gives -1 and is reported.
    for (int32_t k = first; k <= last; ++k)
        if (g_keySlots[k] == slot) return k;
    return -1;
}

// The text is passed as an argument and not as the format, so a percent sign in a sprite or key
// name is printed as it is. g_lastError keeps one message: of several faults the console shows all
// and the string holds the last.
void Report(const std::string& text) {
    g_DebugConsole->Output("%s\n", text.c_str());
    g_lastError = text;
}

std::string Quoted(const char* text) { return std::string("\"") + (text != nullptr ? text : "") + "\""; }

// Doubles as the type test: null means the value is no struct. The pointer is borrowed from the
// value, so it must not outlive the definition.
const QXObjectBase* AsStruct(const RValue* v) {
    if (RValue_Kind(v) != VALUE_OBJECT || v->pObj == nullptr || v->pObj->kind != OBJECT_KIND_STRUCT) return nullptr;
    return v->pObj;
}

const RefCountedArray* AsArray(const RValue* v) {
    if (RValue_Kind(v) != VALUE_ARRAY || v->pRefArray == nullptr) return nullptr;
    return v->pRefArray;
}

// Calls visit(slot, value) for every member that holds a value.
template <typename F>
void ForEachMember(const QXObjectBase* object, F visit) {
    // Accepting null lets callers pass the result of AsStruct directly; a value that is no struct
    // simply has no members to visit.
    if (object == nullptr || object->members == nullptr) return;
    for (const VariableMapEntry& e : *object->members) {
        if (RValue_Kind(e.value) == VALUE_UNSET) continue;
        visit(e.key, e.value);
    }
}

// The struct elements of an array (others skipped without a report).
std::vector<const QXObjectBase*> StructElements(const RefCountedArray* a) {
    // The result is packed, so positions can shift: an array of struct, number, struct yields two
    // elements, and a sprite with such a frames array has two frames.
    std::vector<const QXObjectBase*> out;
    for (int32_t i = 0; i < a->length; ++i)
        if (const QXObjectBase* s = AsStruct(&a->items[i])) out.push_back(s);
    return out;
}

// One entry of "messages". hasText tells an entry without a text from one whose text is empty; the
// former still creates a key at its frame, but adds no message to it.
struct Message {
    double frame = 0;
    std::string text;
    bool hasText = false;
};

// One entry of "frame_info". Members absent from the definition stay zero.
struct FrameInfo {
    double frame = 0, duration = 0;
    int32_t imageIndex = 0;
};

int16_t Short(const RValue* v) { return int16_t(RValue_ToInt32(v)); }

// The sequence of a sprite whose definition has messages or frame timing: it
// loops over the sprite's frames at the sprite's speed. Each run of messages
// at exactly one frame becomes one message key there; the frames track has a
// key per timing entry, or without them one per frame. The sprite keeps the
// sequence alive while it lives.
void BuildSpriteSequence(CSprite* s, const std::vector<Message>& messages, const std::vector<FrameInfo>& info) {
    // Speed, size, origin and frame count are read from the sprite, so AddSprite must have filled
    // those in before it calls this.
    auto* seq = new CSequence();
    // Registered as a global object to keep it alive; the matching RemoveGlobalObject happens when
    // the sprite gets another sequence.
    AddGlobalObject(seq);
    seq->playbackMode = kSequencePlayLoop;
    seq->playbackSpeed = s->playbackSpeed;
    seq->playbackSpeedType = s->playbackSpeedType;
    // The length is the number of frames, one unit each, whatever durations the timing entries
    // carry.
    seq->length = float(s->frameCount);
    seq->xOrigin = float(s->xOrigin);
    seq->yOrigin = float(s->yOrigin);
    seq->volume = 1;
    seq->width = float(s->width);
    seq->height = float(s->height);

    auto* events = static_cast<CKeyFrameStore<CMessageEventKey>*>(seq->messageKeyframes);
    // Only neighbours share a key, since the list is not sorted: frames 2, 2, 5, 2 form the runs
    // 2, 5 and 2, and the last run meets the key that the first one placed.
    for (size_t i = 0; i < messages.size();) {
        const double frame = messages[i].frame;
        auto* key = new CMessageEventKey();
        // The channel is the whole part of the frame, so 2.75 gives 2. Clamping comes before the
        // cast because converting a double beyond the int32 range is undefined.
        key->channel = int32_t(std::clamp(std::trunc(frame), double(INT32_MIN), double(INT32_MAX)));
        for (; i < messages.size() && messages[i].frame == frame; ++i)
            if (messages[i].hasText) key->AddMessage(messages[i].text.c_str());
        // The channel map is deleted here only when the store refuses the key; once accepted it
        // must be left alone.
        auto* channels = new ChannelMap<CMessageEventKey>();
        channels->Set(key->channel, key);
        // A frame already holding a key (a later run at the same frame) is
        // refused by the store; its key is left to the collector.
        if (!events->AddKeyframe(float(frame), 0, false, false, channels)) delete channels;
    }

    // The cast is unchecked, so the key type named here has to match the track type passed to
    // SequenceTrack_Create.
    auto* track = static_cast<CSequenceStoreTrack<CSpriteFramesTrackKey>*>(SequenceTrack_Create(eTrack_SpriteFrames));
    auto* frames = track->Store();
    const auto addFrame = [frames](float at, float length, int32_t image) {
        auto* key = new CSpriteFramesTrackKey();
        key->channel = 0;
        key->imageIndex = image;
        auto* channels = new ChannelMap<CSpriteFramesTrackKey>();
        channels->Set(0, key);
        if (!frames->AddKeyframe(at, length, false, false, channels)) delete channels;
    };
    // Timing entries replace the default keys entirely. Without them a sprite of 3 frames gets
    // keys at 0, 1 and 2, each of length 1, showing images 0, 1 and 2.
    if (!info.empty()) {
        for (const FrameInfo& f : info) addFrame(float(f.frame), float(f.duration), f.imageIndex);
    } else {
        for (int32_t i = 0; i < s->frameCount; ++i) addFrame(float(i), 1, i);
    }
    seq->AddTrack(track, true);

    // The old sequence gives up its global registration before the pointer to it is overwritten;
    // afterwards there would be no way to find it from the sprite.
    if (s->ownedSequence != nullptr) RemoveGlobalObject(s->ownedSequence);
    s->ownedSequence = s->sequence = seq;
}

// Writes the defaults first and lets members override them, so a frame that gives only x and y
// covers the sprite's full size on the group's first page. width and height must therefore be the
// sprite's final values.
void ParseFrame(TPageEntry* e, const QXObjectBase* def, const TextureGroup* group, int32_t width, int32_t height,
                const char* name) {
    *e = TPageEntry{};
    e->w = e->cropWidth = e->originalWidth = int16_t(width);
    e->h = e->cropHeight = e->originalHeight = int16_t(height);
    // A group without pages has no first texture to read, hence the -1.
    e->page = int16_t(group->textureCount > 0 ? group->textures[0] : -1);
    ForEachMember(def, [&](int32_t slot, const RValue* v) {
        switch (KeyOf(slot, K_X, K_TEXTURE)) {
            case K_X: e->x = Short(v); break;
            case K_Y: e->y = Short(v); break;
            case K_W: e->w = Short(v); break;
            case K_H: e->h = Short(v); break;
            case K_X_OFFSET: e->xOffset = Short(v); break;
            case K_Y_OFFSET: e->yOffset = Short(v); break;
            case K_CROP_WIDTH: e->cropWidth = Short(v); break;
            case K_CROP_HEIGHT: e->cropHeight = Short(v); break;
            case K_ORIGINAL_WIDTH: e->originalWidth = Short(v); break;
            case K_ORIGINAL_HEIGHT: e->originalHeight = Short(v); break;
            case K_TP: {
                // An index of the group's pages; outside them the first page stays.
                const int32_t tp = RValue_ToInt32(v);
                // With group textures 12 and 13, tp 1 selects page 13, while tp 2 is reported and
                // leaves the page as it was.
                if (tp >= 0 && tp < group->textureCount)
                    e->page = int16_t(group->textures[tp]);
                else
                    Report("frame page " + std::to_string(tp) + " is outside the texture group for sprite " +
                           Quoted(name));
                break;
            }
            // Unlike tp, this value is stored as the page id itself, with no lookup in the group.
            // If a frame holds both keys, the one visited later wins.
            case K_TEXTURE: e->page = Short(v); break;
            default:
                Report("unknown frame definition key " + Quoted(Variable_GetName(slot)) + " for sprite " +
                       Quoted(name));
        }
    });
}

// border runs left, top, right, bottom, and modes runs left, top, right, bottom, centre, both in
// the order of their keys in Key. any stays false for an empty struct, and the sprite then gets no
// nine-slice data.
struct NineSliceDef {
    int32_t border[4] = {-1, -1, -1, -1};
    int32_t modes[5] = {0, 0, 0, 0, 0};
    bool any = false;
};

void ParseNineSlice(NineSliceDef* out, const QXObjectBase* def, const char* name) {
    ForEachMember(def, [&](int32_t slot, const RValue* v) {
        out->any = true;
        const int32_t k = KeyOf(slot, K_LEFT, K_TILEMODE_CENTRE);
        // The distance from the first key of the run is the array index: K_RIGHT lands in
        // border[2] and K_TILEMODE_CENTRE in modes[4]. An unknown key is -1, fails both tests and
        // is reported.
        if (k >= K_LEFT && k <= K_BOTTOM)
            out->border[k - K_LEFT] = RValue_ToInt32(v);
        else if (k >= K_TILEMODE_LEFT)
            out->modes[k - K_TILEMODE_LEFT] = RValue_ToInt32(v);
        else
            Report("unknown nineslice definition key " + Quoted(Variable_GetName(slot)) + " for sprite " +
                   Quoted(name));
    });
}

void ParseMessage(Message* out, const QXObjectBase* def, const char* name) {
    ForEachMember(def, [&](int32_t slot, const RValue* v) {
        // A "message" member that is not a string is dropped without a report: it fails the second
        // test for its kind and the last one for its key. hasText then stays false.
        const int32_t k = KeyOf(slot, K_FRAME, K_MESSAGE);
        if (k == K_FRAME) {
            out->frame = RValue_ToReal(v);
        } else if (k == K_MESSAGE && RValue_Kind(v) == VALUE_STRING) {
            const char* text = RValue_StringText(v);
            out->text = text != nullptr ? text : "";
            out->hasText = true;
        } else if (k != K_MESSAGE) {
            Report("unknown broadcast message definition key " + Quoted(Variable_GetName(slot)) + " for sprite " +
                   Quoted(name));
        }
    });
}

void ParseFrameInfo(FrameInfo* out, const QXObjectBase* def, const char* name) {
    ForEachMember(def, [&](int32_t slot, const RValue* v) {
        // K_MESSAGE lies between K_FRAME and K_DURATION, so a KeyOf range would take it in as
        // well; the three slots are compared one by one instead.
        const int32_t k = slot == g_keySlots[K_FRAME]         ? K_FRAME
                          : slot == g_keySlots[K_DURATION]    ? K_DURATION
                          : slot == g_keySlots[K_IMAGE_INDEX] ? K_IMAGE_INDEX
                                                              : -1;
        if (k == K_FRAME)
            out->frame = RValue_ToReal(v);
        else if (k == K_DURATION)
            out->duration = RValue_ToReal(v);
        else if (k == K_IMAGE_INDEX)
            out->imageIndex = RValue_ToInt32(v);
        else
            Report("unknown frame info definition key " + Quoted(Variable_GetName(slot)) + " for sprite " +
                   Quoted(name));
    });
}

// Builds one sprite and returns its index. All members are collected before anything is
// interpreted, because they arrive in the map's order: frames may be visited before the width and
// height that supply their defaults. The collected pointers borrow from def, which has to stay
// alive until the return.
int32_t AddSprite(const TextureGroup* group, const char* name, const QXObjectBase* def) {
    int32_t width = -1, height = -1, xoffset = 0, yoffset = 0, frameType = 0, bboxKind = -1;
    // A marker is needed because the defaults for right and bottom depend on width and height,
    // which may not have been visited yet.
    float box[4] = {FLT_MAX, FLT_MAX, FLT_MAX, FLT_MAX};  // left, top, right, bottom; FLT_MAX: absent
    float speed = 30.0f;
    bool rotated = false;
    std::vector<const QXObjectBase*> frames, messages, frameInfo;
    const QXObjectBase* nineSlice = nullptr;
    std::vector<const RValue*> masks;

    // 1. The members.
    ForEachMember(def, [&](int32_t slot, const RValue* v) {
        const int32_t k = KeyOf(slot, K_WIDTH, K_COLLISION_MASKS);
        const std::string who = "sprite " + Quoted(name);
        switch (k) {
            case K_WIDTH: width = RValue_ToInt32(v); break;
            case K_HEIGHT: height = RValue_ToInt32(v); break;
            case K_XOFFSET: xoffset = RValue_ToInt32(v); break;
            case K_YOFFSET: yoffset = RValue_ToInt32(v); break;
            case K_BBOX_LEFT: box[0] = float(RValue_ToReal(v)); break;
            case K_BBOX_TOP: box[1] = float(RValue_ToReal(v)); break;
            case K_BBOX_RIGHT: box[2] = float(RValue_ToReal(v)); break;
            case K_BBOX_BOTTOM: box[3] = float(RValue_ToReal(v)); break;
            case K_FRAME_SPEED: speed = float(RValue_ToReal(v)); break;
            case K_FRAME_TYPE: frameType = RValue_ToInt32(v); break;
            case K_ROTATED_BOUNDS: rotated = RValue_ToBool(v); break;
            case K_BBOX_KIND: bboxKind = RValue_ToInt32(v); break;
            case K_FRAMES:
                if (const RefCountedArray* a = AsArray(v))
                    frames = StructElements(a);
                else
                    Report(who + " frames entry should be an array");
                break;
            case K_NINESLICE:
                if ((nineSlice = AsStruct(v)) == nullptr) Report(who + " nineslice entry should be a struct");
                break;
            case K_MESSAGES:
                if (const RefCountedArray* a = AsArray(v))
                    messages = StructElements(a);
                else
                    Report(who + " messages entry should be an array");
                break;
            case K_FRAME_INFO:
                if (const RefCountedArray* a = AsArray(v))
                    frameInfo = StructElements(a);
                else
                    Report(who + " frame_info entry should be an array");
                break;
            // The whole array is one mask here, whereas collision_masks holds one array per mask.
            // Both keys append to the same list. Only arrays get in, which
            // TextureGroupDef_BuildMasks relies on when it reads pRefArray unchecked.
            case K_COLLISION_MASK:
                if (AsArray(v) != nullptr)
                    masks.push_back(v);
                else
                    Report(who + " collision_mask entry should be an array");
                break;
            case K_COLLISION_MASKS:
                if (const RefCountedArray* a = AsArray(v)) {
                    // Elements that are not arrays are skipped without a report, so later masks
                    // move up; the count check in TextureGroupDef_BuildMasks can reveal the gap.
                    for (int32_t i = 0; i < a->length; ++i)
                        if (AsArray(&a->items[i]) != nullptr) masks.push_back(&a->items[i]);
                } else {
                    Report(who + " collision_masks entry should be an array");
                }
                break;
            default:
                Report("unknown sprite definition key " + Quoted(Variable_GetName(slot)) + " for " + who);
        }
    });

    // 2. to 5. Frames, nine-slice, messages and frame timing.
    std::vector<TPageEntry> entries(frames.size());
    for (size_t i = 0; i < frames.size(); ++i) ParseFrame(&entries[i], frames[i], group, width, height, name);
    NineSliceDef slices;
    if (nineSlice != nullptr) ParseNineSlice(&slices, nineSlice, name);
    std::vector<Message> messageRecords(messages.size());
    for (size_t i = 0; i < messages.size(); ++i) ParseMessage(&messageRecords[i], messages[i], name);
    std::vector<FrameInfo> infoRecords(frameInfo.size());
    for (size_t i = 0; i < frameInfo.size(); ++i) ParseFrameInfo(&infoRecords[i], frameInfo[i], name);

    // 6. The collision box.
    if (box[0] == FLT_MAX) box[0] = 0;
    if (box[1] == FLT_MAX) box[1] = 0;
    // In double: a size read from the definition may be INT_MIN.
    if (box[2] == FLT_MAX) box[2] = float(double(width) - 1);
    // The edges are inclusive: a height of 32 gives a bottom of 31.
    if (box[3] == FLT_MAX) box[3] = float(double(height) - 1);
    // Edges given in reverse are exchanged, so bbox_top 10 with bbox_bottom 4 becomes 4 to 10. The
    // mask builder gives up on a box whose right or bottom lies well before its left or top.
    if (box[3] < box[1]) std::swap(box[1], box[3]);
    if (box[2] < box[0]) std::swap(box[0], box[2]);

    // 7. The sprite.
    const int32_t index = Sprite_AddEmpty(name);
    CSprite* s = Sprite_Data(index);
    s->width = width;
    s->height = height;
    s->xOrigin = xoffset;
    s->yOrigin = yoffset;
    // The frame count and the box have to be set before the masks are built, as
    // TextureGroupDef_BuildMasks takes both from the sprite.
    s->frameCount = int32_t(entries.size());
    s->bboxLeft = box[0];
    s->bboxTop = box[1];
    s->bboxRight = box[2];
    s->bboxBottom = box[3];
    s->playbackSpeed = speed;
    s->playbackSpeedType = frameType;
    s->collisionKind = rotated ? kSpriteCollisionRotated : kSpriteCollisionBox;
    s->boundingRadius = Sprite_BoundingRadius(width, height, xoffset, yoffset);
    // Each entry is copied to the heap because the vector ends with this function. ownsPageEntries
    // and ownedEntryCount record that the sprite holds these copies and how many there are.
    if (!entries.empty()) {
        s->pageEntries = new const TPageEntry*[entries.size()];
        for (size_t i = 0; i < entries.size(); ++i) s->pageEntries[i] = new TPageEntry(entries[i]);
        s->ownsPageEntries = 1;
        s->ownedEntryCount = int32_t(entries.size());
    }

    // 8. Masks.
    TextureGroupDef_BuildMasks(s, name, masks.data(), int32_t(masks.size()), bboxKind);

    // 9. Nine-slice settings.
    if (slices.any) {
        // Settings the definition left out arrive as their defaults: -1 for a border and 0 for a
        // tile mode.
        auto* n = new CNineSliceData();
        n->enabled = true;
        n->left = slices.border[0];
        n->top = slices.border[1];
        n->right = slices.border[2];
        n->bottom = slices.border[3];
        for (int i = 0; i < 5; ++i) n->tileMode[i] = slices.modes[i];
        n->changed = true;
        s->SetNineSlice(n);
    }

    // 10. Messages or frame timing give the sprite a sequence that plays it.
    if (!messageRecords.empty() || !infoRecords.empty()) BuildSpriteSequence(s, messageRecords, infoRecords);
    return index;
}

}  // namespace texturegroup_def

using namespace texturegroup_def;

void TextureGroupDef_InitKeys() {
    // Both TexturegroupAdd and Parse call this, so repeated calls must cost nothing. FindOrAdd
    // also creates slots for key names that had none, so every key has a slot to compare with
    // afterwards.
    if (g_keysKnown) return;
    for (int32_t k = 0; k < K_COUNT; ++k) g_keySlots[k] = Variable_FindOrAddSlot(kKeyNames[k]);
    g_keysKnown = true;
}

// The pointer refers to g_lastError's own storage and may become invalid with the next report;
// copy the text to keep it longer.
const char* TextureGroupDef_LastError() { return g_lastError.c_str(); }

// Masks are stored one bit per pixel, rows padded to whole bytes, leftmost pixel in the highest
// bit. A box of 0..9 by 0..4 has 10 columns and 5 rows, so 2 bytes per row and 10 bytes per mask.
void TextureGroupDef_BuildMasks(CSprite* sprite, const char* name, const RValue* const* masks, int32_t count,
                                int32_t kind) {
    // No kind and no data means the definition asked for no mask, and the sprite's masks are left
    // untouched.
    if (kind < 0 && count == 0) return;
    const float left = sprite->bboxLeft, top = sprite->bboxTop, right = sprite->bboxRight,
                bottom = sprite->bboxBottom;
    // Boxes come from outside: no mask wider or taller than the largest
    // side a page entry can hold, no box beyond that range, and no more mask
    // bytes in all than kMaxMaskBytes.
    constexpr double kMaxSide = 32768;
    constexpr uint64_t kMaxMaskBytes = uint64_t(1) << 28;
    // Written as a negated comparison so that NaN is turned away too. With edges within 32768 of
    // zero a box has at most 65537 columns and rows, so size is at most 8193 * 65537 = 536944641
    // and fits an int32.
    for (float edge : {left, top, right, bottom})
        if (!(std::fabs(edge) <= kMaxSide)) return;
    const double columns = std::trunc(double(right) - left + 1), rows = std::trunc(double(bottom) - top + 1);
    if (!(columns > 0 && rows > 0)) return;
    const int32_t rowBytes = (int32_t(columns) + 7) / 8;
    const int32_t size = int32_t(rows) * rowBytes;
    if (size == 0) return;
    // One data array serves all frames; more than one means a mask per frame. With 4 frames, 1
    // array gives 1 mask, and 3 arrays give 4 masks plus a report about the count.
    const int32_t maskCount = ((kind == 0 || kind == -1) && count > 1) ? std::max(sprite->frameCount, 1) : 1;
    // Multiplied in 64 bits, since the size times a large frame count can exceed 32 bits.
    if (uint64_t(size) * uint64_t(maskCount) > kMaxMaskBytes) {
        Report("error collision masks too large for sprite " + Quoted(name));
        return;
    }

    // The size checks above have all returned by now, so a refused box keeps the sprite's earlier
    // masks. Masks the sprite does not own are left for their owner and merely replaced.
    if (sprite->ownsMasks) {
        for (int32_t i = 0; i < sprite->maskCount; ++i) delete[] sprite->masks[i].bits;
        delete[] sprite->masks;
    }
    sprite->masks = new SpriteMask[size_t(maskCount)];
    for (int32_t i = 0; i < maskCount; ++i) {
        sprite->masks[i].size = uint32_t(size);
        // The parentheses zero the block. Short mask data leaves its tail clear, and the shapes
        // below set single bits with OR, so both depend on it.
        sprite->masks[i].bits = new uint8_t[size_t(size)]();
    }
    sprite->maskCount = maskCount;
    sprite->ownsMasks = 1;
    sprite->separateMasks = maskCount > 1 ? 1 : 0;

    if (kind == 0 || kind == -1) {
        if (count != maskCount)
            Report("error unexpected number of masks for sprite " + Quoted(name) + " expected " +
                   std::to_string(maskCount) + " got " + std::to_string(count));
        for (int32_t i = 0; i < std::min(count, maskCount); ++i) {
            const RefCountedArray* a = masks[i]->pRefArray;
            if (a->length != size)
                Report("error unexpected size of mask " + std::to_string(i) + " for sprite " + Quoted(name) +
                       " expected " + std::to_string(size) + " got " + std::to_string(a->length));
            // Copies the smaller of the two lengths: for a size of 10, an array of 12 numbers
            // loses its last 2, and one of 6 leaves 4 zero bytes.
            const int32_t n = std::min(a->length, size);
            for (int32_t b = 0; b < n; ++b) sprite->masks[i].bits[b] = uint8_t(RValue_ToInt32(&a->items[b]));
        }
    } else if (kind == 2 || kind == 3) {
        // The extra half puts the radius at the outer edge of the border pixels. For 0..9 the
        // centre is 4.5 and the radius 5, so pixel 0 lies at -0.9 and still counts as inside on
        // the middle rows.
        const float cx = (left + right) / 2, rx = cx - left + 0.5f;
        const float cy = (top + bottom) / 2, ry = cy - top + 0.5f;
        if (!(rx > 0 && ry > 0)) return;
        for (int32_t y = int32_t(top); y <= int32_t(bottom); ++y) {
            for (int32_t x = int32_t(left); x <= int32_t(right); ++x) {
                const float dx = (float(x) - cx) / rx, dy = (float(y) - cy) / ry;
                // The ellipse sums the squares of the scaled distances, the diamond their absolute
                // values. At dx = dy = 0.6 the ellipse has 0.72 and is set, the diamond 1.2 and is
                // not.
                const bool inside = kind == 2 ? dx * dx + dy * dy < 1 : std::fabs(dx) + std::fabs(dy) < 1;
                if (!inside) continue;
                // Positions in the mask are relative to the box and not to the sprite. With left
                // at 0, column 9 goes to the second byte of its row, bit 0x80 >> 1 = 0x40.
                const int32_t c = int32_t(float(x) - left), r = int32_t(float(y) - top);
                const int32_t byte = r * rowBytes + c / 8;
                if (byte >= 0 && byte < size) sprite->masks[0].bits[byte] |= uint8_t(0x80 >> (c % 8));
            }
        }
    } else if (kind == 4) {
        Report("error unable to set a spine collision for sprite " + Quoted(name));
    }
}

// Also returns false when the group does not exist. A definition that is no struct has no members,
// so it gives the group an empty sprite list and returns true.
bool TextureGroupDef_Parse(int32_t groupIndex, const RValue* definition) {
    TextureGroup* group = TextureGroup_Get(groupIndex);
    if (group == nullptr) return false;
    TextureGroupDef_InitKeys();
    bool ok = true;
    std::vector<int32_t> built;
    ForEachMember(AsStruct(definition), [&](int32_t slot, const RValue* v) {
        // A "sprites" member that is not a struct takes the same path as an unknown key and fails
        // the definition as well.
        const QXObjectBase* sprites = slot == g_keySlots[K_SPRITES] ? AsStruct(v) : nullptr;
        if (sprites == nullptr) {
            Report(std::string("unknown texture group style key ") + Variable_GetName(slot));
            ok = false;
            return;
        }
        // The member's name becomes the sprite's name. A sprite entry of the wrong type is
        // reported and skipped, and ok stays true.
        ForEachMember(sprites, [&](int32_t spriteSlot, const RValue* spriteDef) {
            const char* name = Variable_GetName(spriteSlot);
            if (const QXObjectBase* def = AsStruct(spriteDef))
                built.push_back(AddSprite(group, name, def));
            else
                Report("sprite definition for " + Quoted(name) + " must be a struct");
        });
    });
    // Runs even when ok is false, so sprites already built are still listed in their group.
    TextureGroup_SetSprites(groupIndex, built.data(), int32_t(built.size()));
    return ok;
}

// --- the builtins -----------------------------------------------------------------------

namespace texturegroup_def {

// The page of one source: a buffer, or a file found in the save area or
// beside the game. Nothing is taken yet: false after raising the error.
struct PageSource {
    // After a successful ResolveSource a non-null buffer means the source is a buffer; otherwise
    // path holds the file. The pointer is borrowed, with no use counted yet.
    IBuffer* buffer = nullptr;
    std::string path;
};

bool ResolveSource(const RValue* source, PageSource* out) {
    // A reference of another type ends in the error below and is not tried as a file name.
    if (RValue_Kind(source) == VALUE_REF) {
        IBuffer* buffer =
            RValue_RefType(source) == kRefTypeBuffer ? Buffer_Get(RValue_RefIndex(source)) : nullptr;
        if (buffer == nullptr) {
            Error_Raise("invalid buffer reference");
            return false;
        }
        out->buffer = buffer;
        return true;
    }
    // Treats the single source value as an argument list of length one.
    const char* name = Arg_GetString(1, source, 0);
    if (name == nullptr) name = "";
    char path[1024];
    int n = -1;
    // The save area is asked first, so a file there takes precedence over one of the same name
    // beside the game.
    if (LoadSave_SaveFileExists(name))
        n = LoadSave_ResolveWritePath(path, sizeof path, name);
    else if (LoadSave_BundleFileExists(name))
        n = LoadSave_ResolveReadPath(path, sizeof path, name);
    // n is still -1 when neither place has the file. A length that does not fit the array is
    // refused too, since the path would be cut off.
    if (n < 0 || size_t(n) >= sizeof path) {
        Error_Raise("unable to find texture %s\n", name);
        return false;
    }
    out->path = path;
    return true;
}

}  // namespace texturegroup_def

void F_TexturegroupAdd(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    TextureGroupDef_InitKeys();
    const char* name = Arg_GetString(argc, args, 0);
    if (name == nullptr) name = "";
    if (TextureGroup_Find(name, nullptr) != nullptr) {
        // The call ends here even while errors are suppressed: two groups of
        // one name could never be told apart by the name builtins.
        Error_Raise("texturegroup_add(): error - texture group with name \"%s\" already exists\n", name);
        return;
    }
    const RValue* sources = argc > 1 ? &args[1] : nullptr;
    const RefCountedArray* list = sources != nullptr ? AsArray(sources) : nullptr;
    // A single value that is not an array counts as one page; with no second argument the group
    // has none.
    const int32_t pages = list != nullptr ? list->length : (sources != nullptr ? 1 : 0);
    // Every source is checked before the group exists, so a missing file or a
    // dead buffer adds nothing and takes no buffer.
    std::vector<PageSource> resolved(size_t(pages > 0 ? pages : 0));
    for (int32_t i = 0; i < pages; ++i) {
        const RValue* source = list != nullptr ? &list->items[i] : sources;
        if (!ResolveSource(source, &resolved[size_t(i)])) return;
    }

    const int32_t index = TextureGroup_New();
    TextureGroup* g = TextureGroup_Get(index);
    g->name = Mem_StrDup(name);
    g->kind = kTextureGroupAdded;
    g->textureCount = pages;
    // The arrays have at least one element even without pages. paths and buffers start out null,
    // so for each page the one that is not its source stays null.
    g->textures = new int32_t[size_t(pages > 0 ? pages : 1)];
    g->paths = new char*[size_t(pages > 0 ? pages : 1)]();
    g->buffers = new IBuffer*[size_t(pages > 0 ? pages : 1)]();
    for (int32_t i = 0; i < pages; ++i) {
        PageSource& source = resolved[size_t(i)];
        if (source.buffer != nullptr) {
            // Counts the group's own use of the buffer, to go with the pointer stored next.
            ++source.buffer->m_UseCount;
            g->buffers[i] = source.buffer;
        } else {
            g->paths[i] = Mem_StrDup(source.path.c_str());
        }
        // The page is registered without image data; buffers[i] or paths[i] records where that
        // data comes from.
        const int32_t id = GR_Texture_AddPage(nullptr, 0, false);
        if (CTexture* t = GR_Texture_Exists(id)) {
            t->group = index;
            t->sourceIndex = -2;
        }
        // The ids must be in place before the definition is parsed, because ParseFrame turns "tp"
        // into one of them.
        g->textures[i] = id;
    }

    RValue parsed;
    RValue_FromReal(&parsed, 0);
    // Marks the value as holding nothing, so the free at the end is harmless when a struct
    // argument is used and no JSON is parsed.
    parsed.kind = VALUE_UNDEFINED;
    const RValue* definition = &parsed;
    if (argc > 2 && AsStruct(&args[2]) != nullptr) {
        definition = &args[2];
    } else {
        const char* text = argc > 2 ? Arg_GetString(argc, args, 2) : nullptr;
        if (!JSON_Parse(&parsed, text != nullptr ? text : "")) {
            Error_Raise("json parsing error - %s", JSON_LastParseError());
            // Whatever the failed parse left behind is released and the value emptied. If
            // Error_Raise returns, parsing then sees no members and the final free finds nothing
            // to release.
            RValue_FreeIfCounted(&parsed);
            parsed.kind = VALUE_UNDEFINED;
        }
    }
    // The group and its pages stay in place when the definition fails; only the error is raised.
    if (!TextureGroupDef_Parse(index, definition)) Error_Raise("%s", TextureGroupDef_LastError());
    // Has to wait until parsing is over, as the collected structs and mask arrays point into this
    // value.
    RValue_FreeIfCounted(&parsed);
    (void)result;
}

void F_TexturegroupDelete(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    // Set first, so the early return for an unknown name or another kind of group already yields
    // false.
    RValue_SetBool(&result, false);
    int32_t index = -1;
    const char* name = Arg_GetString(argc, args, 0);
    const TextureGroup* g = TextureGroup_Find(name != nullptr ? name : "", &index);
    // Groups that texturegroup_add did not create are refused here, whatever their name.
    if (g == nullptr || g->kind != kTextureGroupAdded) return;
    RValue_SetBool(&result, TextureGroup_Delete(index));
}
