/*
 * Advances every playing sequence of a room and turns its tracks into a tree of evaluated nodes,
 * room instances and voices. UpdateInstance moves the head, and EvaluateTrack then walks the
 * tracks depth first, reading parameter sub-tracks into a node, building its matrix and combining
 * it with its parent. The evaluation stack must hold the same chain of sequence, tracks, keyframes
 * and keys in the creation walks and in the evaluation, because that chain is the path under which
 * room instances and emitters are found again. Keyframes the head passes are collected in shared
 * lists and delivered to handlers after the update. Phase ties these steps to the stages of a
 * frame.
 */
#include "runner/Sequence/SequenceUpdate.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <cstring>
#include <strings.h>
#include <vector>

#include "runner/Code/RValue.h"
#include "runner/Code/BuiltinFunctions.h"
#include "runner/Code/Error.h"
#include "runner/Font/Font_Class.h"
#include "runner/Sound/Audio_Interface.h"
#include "runner/Sound/Audio_Structs.h"
#include "runner/Code/ScriptCall.h"
#include "runner/Graphics/Matrix.h"
#include "runner/Object/EngineGlobals.h"
#include "runner/Room/Layers.h"
#include "runner/Room/Room.h"
#include "runner/Run/Events.h"
#include "runner/Run/FrameEvents.h"
#include "runner/Run/FrameStages.h"
#include "runner/Run/GameSpeed.h"
#include "runner/Object/Instance.h"
#include "runner/Run/Commands.h"
#include "runner/Sequence/KeyframeStore.h"
#include "runner/Sequence/ParameterTrack.h"
#include "runner/Sequence/Sequence.h"
#include "runner/Sequence/TrackKeys.h"
#include "runner/Sequence/TrackKindWork.h"
#include "runner/Sequence/Tracks.h"
#include "runner/Sprite/Sprite_Class.h"
#include "runner/Support/AsyncRequests.h"
#include "runner/Support/DsContainers.h"
#include "runner/Variable/GlobalObject.h"

namespace sequence_update_impl {

// Matrices here act on row vectors, so the translation sits in elements 12 and 13, and in a
// product the left factor is applied to a point first.
void Translation(float* m, float x, float y) {
    Matrix_Identity(m);
    m[12] = x;
    m[13] = y;
}
void Scaling(float* m, float x, float y) {
    Matrix_Identity(m);
    m[0] = x;
    m[5] = y;
}
// m = m x b.
void PostMultiply(float* m, const float* b) {
    // The product goes through a local buffer because m is both an input and the destination.
    float out[16];
    Matrix_Multiply(out, m, b);
    std::memcpy(m, out, sizeof out);
}

// One spelling of a sub-track name and its code. The code is also the bit number used in the masks
// of an evaluation node, so codes must stay below 64.
struct NameRow {
    const char* name;
    int32_t code;
};
// Several spellings may share a code: "rotation" and "image_angle" both give 8, so either one
// drives the same node field. A new code also needs a case in
// SequenceTrack_EvaluateParameterTracks, or its track is ignored there.
constexpr NameRow kSubTypeNames[] = {
    {"gain", 5},
    {"pitch", 6},
    {"falloff", 7},
    {"rotation", 8},
    {"image_angle", 8},
    {"blend_add", 9},
    {"blend_multiply", 10},
    {"image_blend", 10},
    {"mask", 12},
    {"subject", 13},
    {"position", 14},
    {"scale", 15},
    {"origin", 16},
    {"image_speed", 17},
    {"image_index", 18},
    {"frameSize", 20},
    {"frame_size", 20},
    {"characterSpacing", 21},
    {"character_spacing", 21},
    {"lineSpacing", 22},
    {"line_spacing", 22},
    {"paragraphSpacing", 23},
    {"paragraph_spacing", 23},
    {"texteffect_thickness", 24},
    {"texteffect_coreColour", 25},
    {"texteffect_glowStart", 26},
    {"texteffect_glowEnd", 27},
    {"texteffect_glowColour", 28},
    {"texteffect_outlineDist", 29},
    {"texteffect_outlineColour", 30},
    {"textEffect_shadowSoftness", 31},
    {"textEffect_shadowOffset", 32},
    {"textEffect_shadowColour", 33},
    {"audioEffect_bus", 34},
    {"audioEffect_bitcrusher", 35},
    {"audioEffect_compressor", 36},
    {"audioEffect_delay", 37},
    {"audioEffect_gain", 38},
    {"audioEffect_hishelf", 39},
    {"audioEffect_hpf2", 40},
    {"audioEffect_loshelf", 41},
    {"audioEffect_lpf2", 42},
    {"audioEffect_peakeq", 43},
    {"audioEffect_reverb1", 44},
    {"audioEffect_tremolo", 45},
};

// The parameter track whose channels a sub-track supplies: the end of its
// link chain, or itself. Null when the chain ends at a track that is no
// real or colour track, or meets a track twice.
CSequenceParameterTrack* ValueSource(CSequenceBaseTrack* p) {
    // Follows the links one hop at a time. A chain that comes back to p is refused, and the hop
    // limit bounds the walk however the links run.
    CSequenceBaseTrack* t = p;
    for (int32_t hops = 0; hops < 64; ++hops) {
        CSequenceBaseTrack* linked = CSequenceBaseTrack::GetLinkedTrack(t);
        if (linked == nullptr) break;
        if (linked == p) return nullptr;
        t = linked;
    }
    // Only real (3) and colour (4) tracks have the channels the readers below use, so the cast
    // depends on this test.
    if (t->type != 3 && t->type != 4) return nullptr;
    return static_cast<CSequenceParameterTrack*>(t);
}

// Channel c of a real sub-track into *out (left as it was without a value).
void ReadReal(CSequenceParameterTrack* src, int32_t c, float head, float length, float* out) {
    // A colour source is refused here just as ReadColour refuses a real one. The value goes
    // through v so that *out is written only when the channel really gave one.
    if (src == nullptr || src->type != 3) return;
    float v;
    if (src->EvaluateChannel(c, head, length, &v)) *out = v;
}

// A colour sub-track's packed colour into the four floats (red, green,
// blue, alpha), starting from `start` when there is no value.
void ReadColour(CSequenceParameterTrack* src, float head, float length, uint32_t start, float* out) {
    // The start colour decides what a track without a value does. The caller passes 0 for the
    // added colour and all ones for the multiplied colour, so neither changes the picture.
    uint32_t colour = start;
    if (src != nullptr && src->type == 4) {
        uint32_t packed;
        if (src->GetChannelValue(head, length, &packed)) colour = packed;
    }
    // Red is the lowest byte. 0xFF0000FF gives red 1, green 0, blue 0 and alpha 1.
    for (int32_t i = 0; i < 4; ++i) out[i] = float((colour >> (8 * i)) & 0xFF) / 255.0f;
}

// Tracks of these kinds are inputs of their parent: SequenceTrack_EvaluateParameterTracks reads
// them, and EvaluateTrack gives them no node of their own.
bool IsParameterKind(int32_t kind) { return (kind >= 3 && kind <= 6) || kind == 19; }

// An audio-effect sub-track p of track: subType 34 sets the audio track's bus
// parameters from p's channels; 35-45 make p's effect at the first walk, put
// it in the highest empty bus slot and set its parameters. A parent that is
// no audio track has no bus to use: nothing happens.
void AudioEffectParameters(CSequenceBaseTrack* track, CSequenceAudioEffectTrack* p, float head, float length) {
    if (track == nullptr || track->type != eTrack_Audio) {
        if (track == nullptr && p->subType == 34)
            Error_RaiseNoThrow("Error: eT_AudioEffect_Bus sequence track has NULL parent");
        return;
    }
    auto* audio = static_cast<CSequenceAudioTrack*>(track);
    if (p->subType == 34) {
        AudioBusStruct* bus = audio->EnsureBus();
        if (bus == nullptr) return;
        // Each parameter starts from its present value, so one whose channel has no key at the
        // head is written back unchanged.
        const std::vector<double> current = bus->GetParams();
        for (size_t i = 0; i < current.size(); ++i) {
            float v = float(current[i]);
            p->EvaluateChannel(int32_t(i), head, length, &v);
            bus->SetParam(int32_t(i), v);
        }
        return;
    }
    // The effect is made once and kept on the track. When the sub-type has no effect code or the
    // creation fails, the pointer stays null and the next walk tries again.
    if (p->effect == nullptr) {
        const int32_t code = AudioEffectTrack_EffectType(p->subType);
        p->effect = code >= 0 ? Audio_EffectStructCreate(code, nullptr) : nullptr;
        if (p->effect == nullptr) return;
        // The track now refers to a collected object, so the garbage collector has to be told
        // about the new reference.
        GC_WriteBarrier(p, p->effect);
        if (AudioBusStruct* bus = audio->EnsureBus()) {
            // Slots fill from 7 down to 0: with 7 and 6 taken, the effect goes into 5. A full bus
            // leaves slot at -1, which raises the error; the effect is still kept on the track and
            // its parameters are still set below.
            int32_t slot = 7;
            while (slot >= 0 && bus->GetEffect(uint32_t(slot)) != nullptr) --slot;
            if (slot < 0)
                Error_RaiseNoThrow(
                    "Failed to push effect to bus. Audio tracks cannot hold more than %d audio effect tracks\n", 8);
            else
                bus->SetEffect(uint32_t(slot), p->effect);
        }
    }
    const std::vector<double> current = p->effect->GetParams();
    for (size_t i = 0; i < current.size(); ++i) {
        float v = float(current[i]);
        p->EvaluateChannel(int32_t(i), head, length, &v);
        p->effect->SetParam(int32_t(i), v);
    }
}

// The node's text-effects record, made with its defaults on first need.
FontEffectParams* TextEffects(TrackEvalNode* n) {
    // Callers ask for the record before they read a channel, so it exists as soon as the node's
    // track has an active text-effect sub-track, even one without a value. The outline starts as
    // opaque black.
    if (n->fontEffect == nullptr) {
        auto* e = new FontEffectParams();
        e->outlineColour = 0xFF000000u;
        n->fontEffect = e;
    }
    return static_cast<FontEffectParams*>(n->fontEffect);
}

// A packed colour (red in bits 0-7 .. alpha in 24-31) into a text-effect
// colour and its alpha; nothing without a value.
void ReadEffectColour(CSequenceParameterTrack* src, float head, float length, uint32_t* colour, float* alpha) {
    // The colour keeps all 32 bits, and the top byte is also given as a fraction: 0x80 there
    // becomes 128/255, about 0.5. Without a value both outputs keep what they held.
    if (src == nullptr || src->type != 4) return;
    uint32_t packed;
    if (!src->GetChannelValue(head, length, &packed)) return;
    *colour = packed;
    *alpha = float(packed >> 24) / 255.0f;
}

// Combines a child's parameters with its parent's (gain, pitch, falloff,
// colours, image speed and index).
void CombineWithParent(TrackEvalNode* node, const TrackEvalNode* parent) {
    // Both masks are read before the union is stored, since the groups below must still tell a
    // parameter the child set itself from one it inherits. The union also carries bits that have
    // no group here, such as 8, 14 and 15, so InstanceKindWork notices a position, angle or scale
    // that only an ancestor drives.
    const uint64_t own = node->setMask, theirs = parent->setMask;
    node->setMask = own | theirs;
    // Per parameter there are three cases: the parent has none and the child keeps its own, only
    // the parent has one and it is copied, or both have one and they are combined. The parent was
    // combined with its own parent earlier, so values build up down the tree.
    auto group = [&](int32_t bit, auto copy, auto combine) {
        const uint64_t b = 1ull << bit;
        if ((theirs & b) == 0) return;
        if ((own & b) == 0)
            copy();
        else
            combine();
    };
    // Gains multiply: a child at 0.5 under a parent at 0.5 ends at 0.25.
    group(5, [&] { node->gain = parent->gain; }, [&] { node->gain *= parent->gain; });
    group(6, [&] { node->pitch = parent->pitch; }, [&] { node->pitch *= parent->pitch; });
    group(
        7, [&] { std::memcpy(node->falloff, parent->falloff, sizeof node->falloff); },
        [&] {
            for (int i = 0; i < 3; ++i) node->falloff[i] *= parent->falloff[i];
        });
    // The added colour sums instead of multiplying, and the sum is not clamped here, so a channel
    // may pass 1.
    group(
        9, [&] { std::memcpy(node->colourB, parent->colourB, sizeof node->colourB); },
        [&] {
            for (int i = 0; i < 4; ++i) node->colourB[i] += parent->colourB[i];
        });
    group(
        10, [&] { std::memcpy(node->colourA, parent->colourA, sizeof node->colourA); },
        [&] {
            for (int i = 0; i < 4; ++i) node->colourA[i] *= parent->colourA[i];
        });
    group(17, [&] { node->imageSpeed = parent->imageSpeed; }, [&] { node->imageSpeed *= parent->imageSpeed; });
    // The image index of the parent acts as an offset: child 2 under parent 3 gives 5.
    group(18, [&] { node->imageIndex = parent->imageIndex; }, [&] { node->imageIndex += parent->imageIndex; });
}

// A graphic track adds the origin of the sprite its active key shows, unless
// a script set the origin.
void GraphicOrigin(CSequenceBaseTrack* track, TrackEvalNode* node, float head, float length) {
    // -1 stands for no sprite and remains when no key is active. The origin is added to, not
    // assigned, so this must run right after SequenceTrack_EvaluateParameterTracks has reset it;
    // otherwise the sprite's origin would pile up with each evaluation.
    node->kindValue = -1;
    IKeyframeStore* store = CSequenceBaseTrack::GetLinkedKeyframeStore(track);
    if (store == nullptr || store->GetKeyframeCount() == 0) return;
    const int32_t at = store->FindKeyframeAt(head, length);
    if (at < 0) return;
    // The cast is unchecked and relies on the caller having tested for track type 1.
    auto* keyframe = static_cast<CKeyFrameStore<CGraphicTrackKey>*>(store)->keyframes[size_t(at)];
    if (keyframe->channels->entries.empty() || keyframe->channels->entries.front().key == nullptr) return;
    const int32_t sprite = keyframe->channels->entries.front().key->spriteIndex;
    // The sprite index is recorded before the existence test, so the node names the key's sprite
    // even when that sprite is gone and its origin cannot be added.
    node->kindValue = sprite;
    if (!Sprite_Exists(sprite)) return;
    const CSprite* s = Sprite_Data(sprite);
    if ((node->overrideFlags & 1) == 0) node->originX += float(s->xOrigin);
    if ((node->overrideFlags & 2) == 0) node->originY += float(s->yOrigin);
}

// --- event lists ---

struct MessageEntry {
    // The lists point at keyframes that belong to the sequence's store. They own nothing, so an
    // entry is good only as long as that store keeps its keyframes.
    Keyframe<CMessageEventKey>* keyframe;
    int32_t id;
};
struct MomentEntry {
    Keyframe<CMomentEventKey>* keyframe;
    // A moment handler runs with the sequence instance as self, so the instance is kept here where
    // a message keeps an element id.
    CSequenceInstance* instance;
};
std::vector<MessageEntry>& Messages() {
    static std::vector<MessageEntry> list;
    return list;
}
std::vector<MomentEntry>& Moments() {
    static std::vector<MomentEntry> list;
    return list;
}
// Sprite messages have a list of their own because they live longer: ProcessEvents empties the
// other two at its start, while these wait for the last phase.
std::vector<MessageEntry>& SpriteMessages() {
    static std::vector<MessageEntry> list;
    return list;
}

// Gives the frames the head moves in one game step. Type 0 speeds are frames per second, so 30 at
// a game speed of 60 gives 0.5; other types are taken as frames per step already. A game speed of
// 0 gives no movement.
double RateOf(const CSequence* s, double fps) {
    double rate = s->playbackSpeed;
    if (s->playbackSpeedType == 0) rate = fps != 0 ? rate / fps : 0.0;
    return rate;
}

// The keyframes the head passed from `from` to `to`, as index ranges in the
// order of travel, handed to add.
template <class Fn>
void Passed(IKeyframeStore* store, const CSequence* s, double rate, float direction, float from, float to,
            bool inclusive, bool wrapped, Fn add) {
    if (store == nullptr || store->GetKeyframeCount() == 0) return;
    // A negative rate means travel against the given direction. The sign moves into dir, so the
    // store is handed a positive rate.
    float dir = direction;
    if (rate < 0) {
        dir = -dir;
        rate = -rate;
    }
    int32_t first[2], last[2];
    if (!store->FindKeyframesInRange(s->playbackMode, float(1.0 / rate), s->length, from, to, dir, first, last,
                                     inclusive, wrapped))
        return;
    // The store answers with up to two index ranges, and -1 marks an unused one. The range is
    // walked from its first to its last index, so 5 to 3 yields 5, 4, 3. The end test comes after
    // add, which makes both ends part of the range.
    for (int r = 0; r < 2; ++r) {
        if (first[r] == -1) continue;
        const int32_t step = first[r] <= last[r] ? 1 : -1;
        for (int32_t i = first[r];; i += step) {
            add(i);
            if (i == last[r]) break;
        }
    }
}

// The handler member of the event kinds the data file binds: create 0,
// destroy 1, clean up 2, step 3, begin step 4, end step 5, async system 6.
int32_t HandlerKind(int32_t type, int32_t subType) {
    // The result indexes the sequence's eventMethods and selects the event member name. -1 means
    // sequences have no handler for the event, and callers stop on it.
    switch (type) {
        case 0: return 0;
        case 1: return 1;
        case 12: return 2;
        case 3: return subType == 0 ? 3 : subType == 1 ? 4 : subType == 2 ? 5 : -1;
        case 7: return subType == 75 ? 6 : -1;
        default: return -1;
    }
}

// Handlers run with the sequence instance as self.
CInstance* HandlerSelf(CSequenceInstance* instance) {
    // Without an instance the global object stands in as self, and without that either, the
    // handler gets none.
    if (instance != nullptr) return ScriptCall_Instance(instance);
    return g_GlobalObject != nullptr ? ScriptCall_Instance(g_GlobalObject) : nullptr;
}

// The method is assigned to a local value first, so the call does not read through a pointer into
// the variable table while the script may be changing that table. The handler's result is dropped.
void CallMethod(CSequenceInstance* instance, const RValue* method) {
    RValue callee, result;
    RValue_InitUndefined(&callee);
    RValue_InitUndefined(&result);
    RValue_Assign(&callee, method);
    Method_CallAsSelf(HandlerSelf(instance), result, &callee, 0, nullptr);
    RValue_Free(&result);
    RValue_Free(&callee);
}

void CallFunction(CSequenceInstance* instance, int32_t functionIndex) {
    if (functionIndex < 0) return;
    // An unbound method for the index, made by the "method" builtin.
    int32_t row = kFunctionIndexNone;
    // The row is checked against the table size because it is used as an index for the builtin
    // call.
    if (!Function_Find("method", &row) || row < 0 || row >= g_BuiltinFunctionCount) return;
    RValue method, target, index;
    RValue_InitUndefined(&method);
    RValue_InitUndefined(&target);
    RValue_SetReal(&index, double(functionIndex));
    // The undefined target is what makes the method unbound; CallMethod supplies self afterwards.
    RValue* args[2] = {&target, &index};
    Function_CallBuiltin(nullptr, nullptr, method, 2, row, args);
    CallMethod(instance, &method);
    // Only the method needs freeing, as an undefined value and a real hold no resources.
    RValue_Free(&method);
}

// The handler is the sequence's "event_*" member when it holds a method (-1
// or any other value: none); a sequence without the member uses the index
// Sequence_Prepare bound.
void CallHandler(CSequenceInstance* instance, CSequence* s, int32_t type, int32_t subType) {
    const int32_t kind = HandlerKind(type, subType);
    if (s == nullptr || kind < 0) return;
    // A member that exists settles the matter: when it holds no method the event is simply not
    // handled, and the index in eventMethods is not used as a second choice.
    if (const RValue* member = s->FindVariable(Sequence_EventMemberName(kind))) {
        if (RValue_Kind(member) == VALUE_OBJECT && member->pObj != nullptr) CallMethod(instance, member);
        return;
    }
    CallFunction(instance, s->eventMethods[kind]);
}

// Sends every collected message as an event with a map describing it. The map exists only during
// the handlers, so they must copy whatever they want to keep.
void Deliver(std::vector<MessageEntry>& list, const char* eventType) {
    // Handlers may collect more; the walk reads by index.
    for (size_t e = 0; e < list.size(); ++e) {
        // The pointer is copied out of the list because a handler that collects more messages can
        // make the vector move its entries.
        Keyframe<CMessageEventKey>* k = list[e].keyframe;
        if (k == nullptr || k->channels == nullptr || k->channels->entries.empty()) continue;
        CMessageEventKey* key = k->channels->entries.front().key;
        if (key == nullptr) continue;
        const int32_t id = list[e].id;
        // Each message of a key gets its own map and its own round of events, so a key with two
        // messages runs the handlers twice.
        for (int32_t m = 0; m < key->count; ++m) {
            const char* text = key->messages[m] != nullptr ? key->messages[m] : "";
            const int32_t map =
                CreateDsMap(3, "event_type", 0.0, eventType, "element_id", double(id), nullptr, "message", 0.0, text);
            // The global index is how handlers reach the map, so it has to be set before the two
            // calls. It goes back to -1 afterwards so that later code does not see a destroyed
            // map. Sequences are served before the objects on the event list.
            g_AsyncLoadMapIndex = map;
            CSequenceManager::PerformStepEvent(g_RunRoom, kEventOther, 76);
            Run_PerformEventOnList(kEventOther, 76);
            if (map >= 0) {
                // The lock spans both the test and the destruction. The test is needed because a
                // handler may already have destroyed the map.
                DsMutexHold hold;
                if (Ds_Exists(DS_KIND_MAP, map)) DestroyDsMap(map, true);
            }
            g_AsyncLoadMapIndex = -1;
        }
    }
}

// The step sub-types follow HandlerKind: phase 0 runs begin step, 2 step and 3 end step, while
// phase 1 advances the heads and delivers what they passed. Phase 4 deals with messages from
// sprites.
void Phase(int32_t phase) {
    CRoom* room = g_RunRoom;
    switch (phase) {
        case 0: CSequenceManager::PerformStepEvent(room, kEventStep, 1); break;
        case 1: CSequenceManager::ProcessEvents(room); break;
        case 2: CSequenceManager::PerformStepEvent(room, kEventStep, 0); break;
        case 3: CSequenceManager::PerformStepEvent(room, kEventStep, 2); break;
        case 4:
            // When a room change is pending the sprite messages are not delivered, but they are
            // still cleared so that they do not turn up in the next room.
            if (g_NewRoomRequest == kNewRoomRequestNone) DeliverSpriteMessageEvents();
            ClearSpriteMessageEvents();
            break;
        default: break;
    }
}

// Fits the frame hook's signature by supplying the running room.
void StagePerformEvent(int32_t type, int32_t subType) { CSequenceManager::PerformStepEvent(g_RunRoom, type, subType); }

}  // namespace sequence_update_impl
using namespace sequence_update_impl;

// Multiplies m by origin shift, scale, rotation and translation, in that order. The origin point
// therefore lands on (x, y) whatever the scale and angle: with ox 10, sx 2, no rotation and x 100,
// a point at 15 goes to (15 - 10) * 2 + 100 = 110. The result is appended to m, so callers wanting
// only this transform pass an identity matrix.
void BuildTrackMatrix(float* m, float x, float y, float sx, float sy, float r, float ox, float oy) {
    float a[16], b[16];
    Translation(a, -ox, -oy);
    Scaling(b, sx, sy);
    PostMultiply(a, b);
    Matrix_BuildRotationZ(b, r);
    PostMultiply(a, b);
    Translation(b, x, y);
    PostMultiply(a, b);
    PostMultiply(m, a);
}

// Answers 0 for null and for unknown names; no row uses 0, and the evaluation ignores it. Case
// does not matter, but an underscore does, which is why "frameSize" and "frame_size" each have a
// row.
int32_t SequenceTrack_SubTypeFromName(const char* name) {
    if (name == nullptr) return 0;
    for (const NameRow& row : kSubTypeNames)
        if (strcasecmp(name, row.name) == 0) return row.code;
    return 0;
}

void CSequenceBaseTrack::SetSubTypeFromName() { subType = SequenceTrack_SubTypeFromName(name.c_str()); }

void SequenceTrack_EvaluateParameterTracks(CSequenceBaseTrack* track, float head, float length, TrackEvalNode* n,
                                           uint32_t allowedMask) {
    using namespace sequence_update_impl;
    // The origin and the set bits start afresh on every evaluation, while fields such as gain or
    // position keep their last value until a sub-track writes them. Creation-only values depend on
    // that persistence.
    n->originX = n->originY = 0;
    n->setMask = 0;
    // Bit 16 is taken out because the origin has just been zeroed, so even a creation-only origin
    // has to be read every time. Widening the 32-bit mask also leaves codes from 32 up out, so
    // those are never held as creation values.
    const uint64_t allowed = uint64_t(allowedMask) & ~(1ull << 16);
    // These bits mark parameters whose value came from a creation-only sub-track on an earlier
    // evaluation and may still be kept. A bit the caller no longer allows is dropped, which makes
    // the value be read again.
    uint64_t creation = n->absoluteMask & allowed;
    n->absoluteMask = creation;
    n->overrideFlags = 0;
    for (CSequenceBaseTrack* p = track->firstChild; p != nullptr; p = p->next) {
        if (!IsParameterKind(p->type) || !p->IsEnabled()) continue;
        // The remainder keeps the shift below within 64 bits for any sub-type: -1 becomes 63,
        // which no case handles.
        const int32_t code = int32_t(uint32_t(p->subType) % 64u);
        const uint64_t b = 1ull << code;
        // A creation-only track is read once and then left alone while its bit stays in creation.
        // An ordinary track for the same parameter clears the bit and takes over. Of two
        // creation-only tracks for one parameter, the first in order wins where the bit can be
        // kept.
        if (p->creationOnly) {
            if ((creation & b) != 0) continue;
            if ((n->setMask & b) == 0) creation |= b;
        } else {
            creation &= ~b;
        }
        // Tracks of types 5 and 6 take part in the bookkeeping above but have no value that is
        // read here.
        if (p->type == 5 || p->type == 6) continue;
        // An ordinary sub-track earlier in the list has already supplied this parameter, so the
        // creation-only one must not overwrite it.
        if (p->creationOnly && (n->setMask & b) != 0) continue;
        CSequenceParameterTrack* src = ValueSource(p);
        // The set bit records that a sub-track for the parameter is at work, not that a key gave a
        // value. With no value a real field simply stays as it was.
        bool applied = true;
        switch (code) {
            case 5: ReadReal(src, 0, head, length, &n->gain); break;
            case 6: ReadReal(src, 0, head, length, &n->pitch); break;
            case 7:
                for (int32_t c = 0; c < 3; ++c) ReadReal(src, c, head, length, &n->falloff[c]);
                break;
            case 8: ReadReal(src, 0, head, length, &n->rotation); break;
            case 9: ReadColour(src, head, length, 0u, n->colourB); break;
            case 10: ReadColour(src, head, length, 0xFFFFFFFFu, n->colourA); break;
            case 14:
                ReadReal(src, 0, head, length, &n->posX);
                ReadReal(src, 1, head, length, &n->posY);
                break;
            case 15:
                ReadReal(src, 0, head, length, &n->scaleX);
                ReadReal(src, 1, head, length, &n->scaleY);
                break;
            case 16:
                ReadReal(src, 0, head, length, &n->originX);
                ReadReal(src, 1, head, length, &n->originY);
                break;
            // Flag 4 tells that the speed comes from the sequence, and a framePosition of -1 means
            // no integrated position is known.
            case 17: {
                ReadReal(src, 0, head, length, &n->imageSpeed);
                n->overrideFlags |= 4;
                n->framePosition = -1;
                // For graphic and instance tracks the speed channel is integrated from the start
                // of the active key to the head. Multiplying the present speed by the elapsed
                // frames would give a wrong image whenever the speed changes along the way.
                if ((track->type == 1 || track->type == 14) && p->type == 3) {
                    IKeyframeStore* store = CSequenceBaseTrack::GetLinkedKeyframeStore(track);
                    const int32_t at = store != nullptr ? store->FindKeyframeAt(head, length) : -1;
                    float advanced;
                    if (at >= 0 && static_cast<CSequenceParameterTrack*>(p)->IntegrateChannel(
                                       0, store->GetKeyframeFrame(at), head, &advanced))
                        n->framePosition = advanced;
                }
                break;
            }
            case 18:
                ReadReal(src, 0, head, length, &n->imageIndex);
                // Flag 8 does for the image index what flag 4 does for the speed.
                n->overrideFlags |= 8;
                break;
            case 20:
                ReadReal(src, 0, head, length, &n->frameWidth);
                ReadReal(src, 1, head, length, &n->frameHeight);
                break;
            case 21: ReadReal(src, 0, head, length, &n->charSpacing); break;
            case 22: ReadReal(src, 0, head, length, &n->lineSpacing); break;
            case 23: ReadReal(src, 0, head, length, &n->paragraphSpacing); break;
            case 24: ReadReal(src, 0, head, length, &TextEffects(n)->thickness); break;
            case 25: ReadEffectColour(src, head, length, &TextEffects(n)->coreColour, &TextEffects(n)->coreAlpha); break;
            case 26: ReadReal(src, 0, head, length, &TextEffects(n)->glowStart); break;
            case 27: ReadReal(src, 0, head, length, &TextEffects(n)->glowEnd); break;
            case 28: ReadEffectColour(src, head, length, &TextEffects(n)->glowColour, &TextEffects(n)->glowAlpha); break;
            case 29: ReadReal(src, 0, head, length, &TextEffects(n)->outlineDistance); break;
            case 30:
                ReadEffectColour(src, head, length, &TextEffects(n)->outlineColour, &TextEffects(n)->outlineAlpha);
                break;
            case 31: ReadReal(src, 0, head, length, &TextEffects(n)->dropShadowSoftness); break;
            case 32:
                ReadReal(src, 0, head, length, &TextEffects(n)->dropShadowOffsetX);
                ReadReal(src, 1, head, length, &TextEffects(n)->dropShadowOffsetY);
                break;
            case 33:
                ReadEffectColour(src, head, length, &TextEffects(n)->dropShadowColour,
                                 &TextEffects(n)->dropShadowAlpha);
                break;
            case 34:
            case 35:
            case 36:
            case 37:
            case 38:
            case 39:
            case 40:
            case 41:
            case 42:
            case 43:
            case 44:
            case 45:
                // Audio effects drive the bus or their effect, not the node.
                if (p->type == eTrack_AudioEffect)
                    AudioEffectParameters(track, static_cast<CSequenceAudioEffectTrack*>(p), head, length);
                // The bit stays clear because nothing was written to the node, so children do not
                // inherit it.
                applied = false;
                break;
            default: applied = false; break;
        }
        if (applied) n->setMask |= b;
    }
    // Kept for the next evaluation, where it tells which creation-only values need no new read.
    // The children's allowed mask is also derived from it.
    n->absoluteMask = allowed & creation;
    // The text drawer reads the frame-size and spacing bits.
    n->textOverrideFlags = uint32_t(n->setMask) & 0x00F00000u;
}

namespace sequence_update_impl {

// Makes a hidden room instance of the object for the key path; -1 when the
// creation failed.
int32_t CreateFor(CSequenceInstance* instance, int32_t object, int32_t layerId) {
    // Layer -1 means no layer, and the instance is then made at depth 0. It starts at position 0,
    // 0 and stays invisible until InstanceKindWork finds its key active and moves it.
    CInstance* made = layerId == -1 ? Command_CreateInstanceDepth(object, 0, 0, 0, nullptr, nullptr)
                                    : Command_CreateInstanceLayer(object, 0, 0, layerId, nullptr, nullptr);
    if (made == nullptr) return -1;
    made->instanceFlags |= kInstanceInSequence;
    made->instanceFlags &= ~kInstanceVisible;
    // The id is remembered so that instances made by the sequence can be told from those it merely
    // shows; OverrideEntry takes it out again when it destroys the instance.
    instance->createdInstances.push_back(made->id);
    GC_WriteBarrier(instance, made);
    return made->id;
}

// The entry of the path replaced by an override: the room instance the
// sequence made for it is destroyed; a value above 9999 is an instance id
// shown as it is, any other an object to create at the next normal walk.
void OverrideEntry(CSequenceInstance* instance, const TrackPath& path, const void* key, int32_t value) {
    if (const auto* e = instance->instances.Find(path)) {
        // The id is copied because e points into the map, which a destroy event may change. Only
        // an instance the sequence created itself is destroyed; one that an earlier override
        // merely shows is left alone.
        const int32_t id = e->id;
        if (e->created && id >= 0) {
            auto made = std::find(instance->createdInstances.begin(), instance->createdInstances.end(), id);
            if (made != instance->createdInstances.end()) instance->createdInstances.erase(made);
            // Destroy events run scripts, which may change the map: the
            // entry is looked up again afterwards.
            CInstance* room = Instance_FindById(id);
            if (room != nullptr && (room->instanceFlags & kInstanceDestroyed) == 0) Command_DestroyInstance(room);
        }
        instance->instances.RemoveAt(instance->instances.FindIndex(path));
    }
    CSequenceInstance::InstanceEntry entry;
    entry.key = key;
    // For example 100001 is stored as the id of an instance to show, with created left unset,
    // while 12 is stored as an object. The latter has no id yet, which is how CreateInstancesFrom
    // recognises an instance still to be made.
    if (value > 9999) {
        entry.id = value;
    } else {
        entry.object = value;
        entry.created = true;
    }
    instance->instances.Insert(path, entry);
}

// The sequences the creation walks are inside (the played one first): a
// sequence met again is not descended into.
std::vector<const CSequence*>& CreationNesting() {
    // The list is shared by all levels of one walk and is empty between walks; DescendNested uses
    // the emptiness to recognise the outermost call.
    static std::vector<const CSequence*> list;
    return list;
}

// Runs walk over the track list of every sequence a sequence track's keys
// nest, every key of every keyframe, with the keyframe, the key and the
// nested sequence on the evaluation stack as the nested evaluation has them.
// A sequence already being walked is not descended into, nor one nested
// deeper than the evaluation follows.
template <class Walk>
void DescendNested(CSequenceInstance* instance, CSequenceBaseTrack* t, Walk walk) {
    if (t->type != eTrack_Sequence) return;
    // The checked cast gives null when the link chain ends at a store of another key type, and
    // such a track is not descended into.
    auto* store = dynamic_cast<CKeyFrameStore<CSequenceTrackKey>*>(CSequenceBaseTrack::GetLinkedKeyframeStore(t));
    if (store == nullptr) return;
    std::vector<const CSequence*>& nesting = CreationNesting();
    // Only the call that found the list empty puts the playing sequence in and clears the list at
    // the end. Clearing it at an inner level would lose the guard against sequences that nest each
    // other.
    const bool outermost = nesting.empty();
    if (outermost) nesting.push_back(CSequenceManager::GetSequence(instance->sequenceIndex));
    // The list holds the playing sequence and those nested so far.
    if (nesting.size() <= kSequenceMostNestedLevels) {
        for (Keyframe<CSequenceTrackKey>* k : store->keyframes) {
            if (k == nullptr || k->channels == nullptr) continue;
            // The order of keyframe, key and nested sequence becomes part of every path made
            // below. If it differed from the evaluation's order, the entries would be stored under
            // paths that the evaluation never looks up.
            SequenceEvalStack_Push(k);
            for (const auto& e : k->channels->entries) {
                CSequenceTrackKey* key = e.key;
                if (key == nullptr || key->sequence == -1) continue;
                CSequence* nested = CSequenceManager::GetSequence(key->sequence);
                // If A nests B and B nests A, the walk goes through A and B and stops at the
                // second A.
                if (nested == nullptr || std::find(nesting.begin(), nesting.end(), nested) != nesting.end()) continue;
                SequenceEvalStack_Push(key);
                SequenceEvalStack_Push(nested);
                nesting.push_back(nested);
                // The nested sequence keeps its top-level tracks in a list, so walk is called per
                // track and must not follow siblings itself.
                for (CSequenceBaseTrack* n : nested->trackList) walk(n);
                nesting.pop_back();
                SequenceEvalStack_Pop();
                SequenceEvalStack_Pop();
            }
            SequenceEvalStack_Pop();
        }
    }
    if (outermost) nesting.clear();
}

// Creates, hidden, the room instances of every instance-track key below and
// after track (sibling order, depth first) that has none yet. With an
// override object (-3 every object) the keys of that object are overridden
// instead.
void CreateInstancesFrom(CSequenceInstance* instance, CSequenceBaseTrack* track, int32_t layerId, bool siblings,
                         int32_t overrideObject = -1, int32_t overrideValue = -1) {
    // Top-level tracks come from a list and are passed with siblings off, while child tracks are
    // chained through next and need it on. Following next from a list entry as well could visit
    // tracks twice.
    for (CSequenceBaseTrack* t = track; t != nullptr; t = siblings ? t->next : nullptr) {
        if (SequenceEvalStack_Contains(t)) continue;
        SequenceEvalStack_Push(t);
        // The static cast depends on the test for type 14, the instance track.
        if (t->type == 14 && t->GetKeyframeStore() != nullptr) {
            auto* store = static_cast<CKeyFrameStore<CInstanceTrackKey>*>(t->GetKeyframeStore());
            for (Keyframe<CInstanceTrackKey>* k : store->keyframes) {
                SequenceEvalStack_Push(k);
                for (const auto& e : k->channels->entries) {
                    if (e.key == nullptr || e.key->objectIndex == -1) continue;
                    SequenceEvalStack_Push(e.key);
                    // The path covers the whole stack, so one key reached through two different
                    // nesting keys gets two entries and two room instances.
                    const TrackPath path = TrackPath_FromEvalStack();
                    // The default override object of -1 matches nothing, so an ordinary walk
                    // always goes on to the branches below.
                    if (overrideObject == -3 || (overrideObject != -1 && overrideObject == e.key->objectIndex)) {
                        OverrideEntry(instance, path, e.key, overrideValue);
                    } else if (CSequenceInstance::InstanceEntry* entry = instance->instances.Find(path)) {
                        // An override's object still to be made.
                        // Create events run scripts, which may change the map:
                        // the entry is looked up again afterwards.
                        if (entry->object != -1 && entry->id == -1) {
                            const int32_t id = CreateFor(instance, entry->object, layerId);
                            entry = id >= 0 ? instance->instances.Find(path) : nullptr;
                            if (entry != nullptr) {
                                entry->id = id;
                                entry->object = -1;
                                entry->created = true;
                            }
                        }
                    } else {
                        // A failed creation leaves no entry, so another walk over this key tries
                        // again.
                        const int32_t id = CreateFor(instance, e.key->objectIndex, layerId);
                        if (id >= 0) {
                            CSequenceInstance::InstanceEntry made;
                            made.key = e.key;
                            made.id = id;
                            made.created = true;
                            instance->instances.Insert(path, made);
                        }
                    }
                    SequenceEvalStack_Pop();
                }
                SequenceEvalStack_Pop();
            }
        }
        // The same override arguments go down into nested sequences and children, so an override
        // reaches every level.
        DescendNested(instance, t, [&](CSequenceBaseTrack* n) {
            CreateInstancesFrom(instance, n, layerId, false, overrideObject, overrideValue);
        });
        if (t->firstChild != nullptr)
            CreateInstancesFrom(instance, t->firstChild, layerId, true, overrideObject, overrideValue);
        SequenceEvalStack_Pop();
    }
}

// Makes an emitter for every audio-track key below and after track (sibling
// order, depth first) that has no entry in the audio map yet.
void CreateAudioEmittersFrom(CSequenceInstance* instance, CSequenceBaseTrack* track, bool siblings) {
    // Walks the tracks in the same way as CreateInstancesFrom, because the audio map is keyed by
    // the same kind of path.
    for (CSequenceBaseTrack* t = track; t != nullptr; t = siblings ? t->next : nullptr) {
        if (SequenceEvalStack_Contains(t)) continue;
        SequenceEvalStack_Push(t);
        if (t->type == eTrack_Audio && t->GetKeyframeStore() != nullptr) {
            auto* store = static_cast<CKeyFrameStore<CAudioTrackKey>*>(t->GetKeyframeStore());
            for (Keyframe<CAudioTrackKey>* k : store->keyframes) {
                if (k == nullptr || k->channels == nullptr) continue;
                SequenceEvalStack_Push(k);
                for (const auto& e : k->channels->entries) {
                    if (e.key == nullptr || e.key->soundIndex == -1) continue;
                    SequenceEvalStack_Push(e.key);
                    const TrackPath path = TrackPath_FromEvalStack();
                    // Every key path has an emitter of its own. Paths already in the map are
                    // skipped, so repeating the walk makes no second emitter.
                    if (instance->audio.Find(path) == nullptr) {
                        const int32_t emitter = Audio_EmitterCreate();
                        // An emitter that does not exist is not recorded.
                        if (emitter >= 0 && Audio_EmitterExists(emitter)) {
                            CSequenceInstance::AudioEntry entry;
                            entry.emitter = emitter;
                            instance->audio.Insert(path, entry);
                        }
                    }
                    SequenceEvalStack_Pop();
                }
                SequenceEvalStack_Pop();
            }
        }
        DescendNested(instance, t, [&](CSequenceBaseTrack* n) { CreateAudioEmittersFrom(instance, n, false); });
        if (t->firstChild != nullptr) CreateAudioEmittersFrom(instance, t->firstChild, true);
        SequenceEvalStack_Pop();
    }
}

// An instance track moves the room instance of its active key by the world
// matrix and hides those of the other keys.
void InstanceKindWork(CLayerSequenceElement* element, CSequenceInstance* instance, TrackEvalNode* node,
                      const float* m, CSequenceBaseTrack* track, float head, float length, bool fresh) {
    // -4 stands for no room instance shown. Setting it also ends the fresh state that
    // EvaluateTrack derives from -1.
    node->kindValue = -4;
    IKeyframeStore* linked = CSequenceBaseTrack::GetLinkedKeyframeStore(track);
    if (linked == nullptr || track->GetKeyframeStore() == nullptr) return;
    // Takes angle and scale back out of the matrix. The factor turns radians into degrees with the
    // sign reversed, and the scales are the lengths of the first two rows.
    float rotation = float(std::atan2(m[1], m[0])) * -57.2957763671875f;
    float sx = std::hypot(m[0], m[1]), sy = std::hypot(m[4], m[5]);
    // A negative determinant means one axis is mirrored, but row lengths cannot tell which. With
    // scaleY -2 and no rotation the first row still gives the node's own angle, so sy becomes -2.
    // With scaleX -2 the first row points the other way, the angle is off by half a turn, and sx
    // is negated and the 180 degrees taken back.
    if (m[5] * m[0] - m[4] * m[1] < 0) {
        if (std::fabs(rotation - node->rotation) > 0.0001f) {
            sx = -sx;
            rotation -= 180.0f;
        } else {
            sy = -sy;
        }
    }
    const int32_t active = linked->FindKeyframeAt(head, length);
    // These bits say what was changed on the element since the last update. UpdateInstance clears
    // them only after the evaluation, so they are still readable here.
    const uint64_t changed = element->overrideFlags;
    const bool layerOffset =
        element->layer != nullptr && (element->layer->xOffset != 0 || element->layer->yOffset != 0);
    auto* store = static_cast<CKeyFrameStore<CInstanceTrackKey>*>(track->GetKeyframeStore());
    for (size_t k = 0; k < store->keyframes.size(); ++k) {
        Keyframe<CInstanceTrackKey>* keyframe = store->keyframes[k];
        // Pushes happen in the same order as in CreateInstancesFrom, which lets FindEvalStackPath
        // find the entry made there.
        SequenceEvalStack_Push(keyframe);
        for (const auto& e : keyframe->channels->entries) {
            if (e.key == nullptr) continue;
            SequenceEvalStack_Push(e.key);
            const CSequenceInstance::InstanceEntry* entry = instance->instances.FindEvalStackPath();
            // The entry may name an instance that has since been destroyed; the lookup then gives
            // null and the key is passed over.
            CInstance* room = entry != nullptr && entry->id >= 0 ? Instance_FindById(entry->id) : nullptr;
            if (room != nullptr) {
                room->instanceFlags |= kInstanceInSequence;
                room->sequenceInstance = instance;
                GC_WriteBarrier(room, instance);
                if (int32_t(k) == active) {
                    node->kindValue = room->id;
                    room->instanceFlags |= kInstanceVisible;
                    // Position, angle and scale are written on the first pass or when a track or
                    // the element drives them. Otherwise the instance keeps its own values, so
                    // scripts can still move it.
                    if (fresh || (node->setMask & (1ull << 14)) != 0 || (changed & kSeqChangedPosition) != 0 ||
                        layerOffset)
                        room->SetPosition(m[12], m[13]);
                    if (fresh || (node->setMask & (1ull << 8)) != 0 || (changed & kSeqChangedAngle) != 0)
                        room->SetImageAngle(rotation);
                    if (fresh || (node->setMask & (1ull << 15)) != 0 || (changed & kSeqChangedScale) != 0) {
                        room->SetImageScaleX(sx);
                        room->SetImageScaleY(sy);
                    }
                    // Speed and index are written as long as their bits are set, including bits
                    // inherited from a parent.
                    if ((node->setMask & (1ull << 17)) != 0) room->imageSpeed = node->imageSpeed;
                    if ((node->setMask & (1ull << 18)) != 0) room->imageIndex = node->imageIndex;
                } else {
                    // Keys that are not active keep their room instance but hide it, so it can be
                    // shown again when the head returns.
                    room->instanceFlags &= ~kInstanceVisible;
                }
            }
            SequenceEvalStack_Pop();
        }
        SequenceEvalStack_Pop();
    }
}

// Evaluates one track into the node at *slot; answers the next sibling's slot
// (the same slot for a track that takes no node).
TrackEvalNode** EvaluateTrack(CLayerSequenceElement* element, CSequence* sequence, CSequenceInstance* instance,
                              TrackEvalNode** slot, TrackEvalNode* parentNode, float* world,
                              CSequenceBaseTrack* parentTrack, CSequenceBaseTrack* t, float head, float lastHead,
                              float direction, bool force) {
    // Returning the same slot lets the next sibling use it, so the node list has no gaps for
    // parameter tracks or disabled ones.
    if (IsParameterKind(t->type) || !t->IsEnabled()) return slot;
    SequenceEvalStack_Push(t);
    TrackEvalNode* node = *slot;
    if (node == nullptr) {
        node = new TrackEvalNode();
        // The sequence instance owns the nodes, and the tree only links them. Nodes are reused by
        // position from one update to the next, which is why the track is assigned again below.
        instance->ownedNodes.push_back(node);
        node->parent = parentNode;
        *slot = node;
    }
    node->track = t;
    // With the head where it was and no force from above, the node's parameters and local matrix
    // are reused. The world matrix and the work on sounds, room instances and particles below are
    // still done.
    const bool changed = force || node->lastHead != head;
    if (changed) {
        // Allows the child to keep a creation-only value only if the parent does not animate the
        // same parameter. CombineWithParent changes the child's field in place, so combining again
        // each update without a fresh read would, for example, multiply a parent gain of 0.5 in
        // over and over.
        const uint32_t allowed =
            parentNode == nullptr ? ~0u : uint32_t(~parentNode->setMask | parentNode->absoluteMask);
        SequenceTrack_EvaluateParameterTracks(t, head, sequence->length, node, allowed);
        node->lastHead = head;
        if (t->type == 1) GraphicOrigin(t, node, head, sequence->length);
        // A nested sequence is visited twice: with 0 here, before this track's matrix exists, and
        // with 1 further down, once world includes it.
        if (t->type == 7)
            SequenceTrack_EvaluateNested(element, sequence, instance, node, world, t, head, lastHead, direction, 0,
                                         changed);
        Matrix_Identity(node->matrix);
        BuildTrackMatrix(node->matrix, node->posX, node->posY, node->scaleX, node->scaleY, node->rotation,
                         node->originX, node->originY);
        if (parentNode != nullptr) {
            // The parent's matrix begins by subtracting its origin. Adding that origin here
            // cancels the subtraction, so the child's position counts from the parent's origin
            // point: with a parent origin of 16, a child at 0 becomes 16 and then 0 again before
            // the parent's scale applies. A parent track with trait bit 1 leaves the child without
            // this shift.
            if (parentTrack == nullptr || (parentTrack->traits & 1u) == 0) {
                float shift[16];
                Translation(shift, parentNode->originX, parentNode->originY);
                PostMultiply(node->matrix, shift);
            }
            // Runs before the children are evaluated, so they inherit values that already include
            // all ancestors.
            CombineWithParent(node, parentNode);
        }
    }
    // Read before the kind work below, because InstanceKindWork overwrites kindValue.
    const bool fresh = node->kindValue == -1;
    float saved[16];
    // One world buffer serves the whole walk. It is changed in place for this track and its
    // children and must be restored, or the next sibling would inherit this track's transform.
    std::memcpy(saved, world, sizeof saved);
    float combined[16];
    // The local matrix is the left factor, so a point goes through this track first and then
    // through its ancestors.
    Matrix_Multiply(combined, node->matrix, world);
    std::memcpy(world, combined, sizeof combined);
    if (t->type == eTrack_Audio)
        SequenceTrack_EvaluateAudio(sequence, instance, node, world, t, head, lastHead, direction);
    if (t->type == 14) InstanceKindWork(element, instance, node, world, t, head, sequence->length, fresh);
    if (t->type == 7)
        SequenceTrack_EvaluateNested(element, sequence, instance, node, world, t, head, lastHead, direction, 1,
                                     changed);
    if (t->type == 18) SequenceTrack_EvaluateParticles(instance, node, world, t, head, sequence->length);
    // A change is passed on as force, since the children's values depend on this node even where
    // their own lastHead matches.
    if (t->firstChild != nullptr)
        CSequenceManager::EvaluateTracks(element, sequence, instance, &node->children, node, world, t, t->firstChild,
                                         head, lastHead, direction, changed);
    std::memcpy(world, saved, sizeof saved);
    SequenceEvalStack_Pop();
    return &node->next;
}

}  // namespace sequence_update_impl

namespace CSequenceManager {

void EvaluateTracks(CLayerSequenceElement* element, CSequence* sequence, CSequenceInstance* instance,
                    TrackEvalNode** slot, TrackEvalNode* parentNode, float* world, CSequenceBaseTrack* parentTrack,
                    CSequenceBaseTrack* first, float head, float lastHead, float direction, bool force) {
    // Each call returns the slot for the next track, which links the nodes as siblings. This form
    // follows the next chain, and EvaluateTrackList does the same for a sequence that holds its
    // tracks in a list.
    for (CSequenceBaseTrack* t = first; t != nullptr; t = t->next)
        slot = EvaluateTrack(element, sequence, instance, slot, parentNode, world, parentTrack, t, head, lastHead,
                             direction, force);
}

void EvaluateTrackList(CLayerSequenceElement* element, CSequence* sequence, CSequenceInstance* instance,
                       TrackEvalNode** slot, TrackEvalNode* parentNode, float* world, CSequenceBaseTrack* parentTrack,
                       float head, float lastHead, float direction, bool force) {
    for (CSequenceBaseTrack* t : sequence->trackList)
        slot = EvaluateTrack(element, sequence, instance, slot, parentNode, world, parentTrack, t, head, lastHead,
                             direction, force);
}

void UpdateInstance(CLayerSequenceElement* element, bool noAdvance) {
    if (element == nullptr) return;
    CSequenceInstance* instance = GetInstance(element->instanceId);
    if (instance == nullptr) return;
    // A changed element is evaluated again even when paused or finished, though its head stays
    // put. Without such a change, a paused instance still passes until it has started once, so
    // that its room instances and emitters get made.
    if (element->overrideFlags == 0) {
        if (noAdvance || instance->finished || (instance->paused && instance->started)) return;
    }
    const double fps = GameSpeed_GetFPS(&g_GameSpeed);
    instance->wrapped = false;
    CSequence* sequence = GetSequence(instance->sequenceIndex);
    if (!instance->started) {
        // The room instances of the instance tracks, hidden until their key
        // is active, and an emitter for every audio key.
        if (sequence != nullptr) {
            const int32_t layerId = element->layer != nullptr ? element->layer->id : -1;
            // The sequence goes on the stack first so that paths begin as they do in the
            // evaluation further down.
            SequenceEvalStack_Push(sequence);
            for (CSequenceBaseTrack* t : sequence->trackList) CreateInstancesFrom(instance, t, layerId, false);
            for (CSequenceBaseTrack* t : sequence->trackList) CreateAudioEmittersFrom(instance, t, false);
            SequenceEvalStack_Pop();
        }
        instance->started = true;
    }
    if (sequence == nullptr) return;
    // The old head is kept before the move; the event collectors and the audio work need both ends
    // of the step.
    instance->previousHead = instance->head;
    const bool advance = !noAdvance && !instance->paused && !instance->finished;
    // With 30 frames a second at a game speed of 60, a speed scale of 2 and direction -1, the head
    // moves by 2 * -1 * 0.5 = -1 frame.
    if (advance)
        instance->head =
            float(double(instance->head) + double(instance->speedScale) * instance->direction * RateOf(sequence, fps));
    float direction = float(instance->direction);
    bool finished = false, wrapped = false;
    // May put the head back into range, turn the direction round and report an end or a wrap. The
    // direction is then stored as exactly 1 or -1.
    WrapHeadPosition(sequence, instance->head, direction, finished, wrapped);
    instance->direction = direction < 0 ? -1 : 1;
    instance->wrapped = wrapped;

    float world[16];
    Matrix_Identity(world);
    const float lx = element->layer != nullptr ? element->layer->xOffset : 0.0f;
    const float ly = element->layer != nullptr ? element->layer->yOffset : 0.0f;
    // With everything at its default, world stays the identity. Otherwise points are shifted by
    // the sequence origin, scaled, rotated and then moved to the element plus the layer's offset;
    // another order would scale or turn about the wrong point.
    if (sequence->xOrigin != 0 || sequence->yOrigin != 0 || element->x != 0 || element->y != 0 ||
        element->angle != 0 || element->xScale != 1 || element->yScale != 1 || lx != 0 || ly != 0) {
        float m[16];
        Translation(world, -sequence->xOrigin, -sequence->yOrigin);
        Scaling(m, element->xScale, element->yScale);
        PostMultiply(world, m);
        Matrix_BuildRotationZ(m, element->angle);
        PostMultiply(world, m);
        Translation(m, lx + element->x, ly + element->y);
        PostMultiply(world, m);
    }
    // The sequence's top-level tracks are its list, first in front; the
    // paths start with the sequence.
    SequenceEvalStack_Push(sequence);
    TrackEvalNode** slot = &instance->evalTree;
    for (CSequenceBaseTrack* t : sequence->trackList)
        slot = EvaluateTrack(element, sequence, instance, slot, nullptr, world, nullptr, t, instance->head,
                             instance->previousHead, float(instance->direction), false);
    SequenceEvalStack_Pop();
    // Only a real advance collects events, so an evaluation forced on a paused instance does not
    // fire them again.
    if (advance) {
        SequenceInstance_CollectMessageEvents(instance, sequence, element->id, fps);
        SequenceInstance_CollectMomentEvents(instance, sequence, element->id, fps);
    }
    // Runs just once per finish, as instance->finished still holds the state from before this
    // update.
    if (finished && !instance->finished) {
        // The update that finishes lets the room instances go and stops the sounds.
        instance->SetInstancesAttached(false);
        instance->audio.ForEach([](auto& e) {
            if (e.value.sound != -1) g_SequenceAudioCalls.stop(e.value.sound);
            // The main bus is left out because it also serves sounds that have nothing to do with
            // this sequence.
            AudioBusStruct* bus = e.value.emitter != -1 ? Audio_EmitterGetBus(e.value.emitter) : nullptr;
            if (bus != nullptr && bus != AudioBus_GetMain()) Audio_BusClearEmitters(bus);
            e.value.sound = -1;
        });
    }
    instance->finished = finished;
    // Cleared last, since InstanceKindWork reads the flags during the walk above.
    element->overrideFlags = 0;
}

void ProcessEvents(CRoom* room) {
    if (room == nullptr) return;
    // The lists are emptied at the start and not after delivery, so they still describe the last
    // round until the next one begins.
    Messages().clear();
    Moments().clear();
    // The elements are looked up by id on each turn and the count is read again, because updates
    // can run create and destroy events that change the room.
    for (int32_t i = 0; i < room->sequenceElements.count; ++i) {
        CLayerElementBase* e = CLayerManager::GetElementFromID(room, int32_t(room->sequenceElements.items[i]));
        if (e != nullptr && e->Kind() == eLayerElement_Sequence)
            UpdateInstance(static_cast<CLayerSequenceElement*>(e), false);
    }
    DeliverMessageEvents();
    std::vector<MomentEntry>& moments = Moments();
    // Moments come after all messages. The walk goes by index because a handler may cause more
    // entries to be added.
    for (size_t m = 0; m < moments.size(); ++m) {
        Keyframe<CMomentEventKey>* k = moments[m].keyframe;
        if (k == nullptr || moments[m].instance == nullptr || k->channels->entries.empty()) continue;
        CMomentEventKey* key = k->channels->entries.front().key;
        // The handler is the key's "event" member. Any value that is not an object is passed over.
        RValue* member = key != nullptr ? key->FindVariable("event") : nullptr;
        if (member == nullptr || RValue_Kind(member) != VALUE_OBJECT) continue;
        CallMethod(moments[m].instance, member);
    }
}

void PerformStepEvent(CRoom* room, int32_t type, int32_t subType) {
    // Events that sequences have no handler for are turned away before the elements are walked.
    if (room == nullptr || HandlerKind(type, subType) < 0) return;
    for (int32_t i = 0; i < room->sequenceElements.count; ++i) {
        CLayerElementBase* e = CLayerManager::GetElementFromID(room, int32_t(room->sequenceElements.items[i]));
        if (e == nullptr || e->Kind() != eLayerElement_Sequence) continue;
        CSequenceInstance* instance = GetInstance(static_cast<CLayerSequenceElement*>(e)->instanceId);
        // Paused and finished sequences get no step or async events.
        if (instance == nullptr || instance->paused || instance->finished) continue;
        CallHandler(instance, GetSequence(instance->sequenceIndex), type, subType);
    }
}

}  // namespace CSequenceManager

// Calls the handler of one instance whatever its state, unlike PerformStepEvent, which passes over
// paused and finished ones.
void SequenceInstance_PerformEvent(CSequenceInstance* instance, int32_t type, int32_t subType) {
    if (instance == nullptr) return;
    CallHandler(instance, CSequenceManager::GetSequence(instance->sequenceIndex), type, subType);
}

void SequenceInstance_CollectMessageEvents(CSequenceInstance* instance, CSequence* s, int32_t elementId, double fps) {
    if (instance == nullptr || s == nullptr) return;
    double rate = RateOf(s, fps);
    // A scale of 0 is left out of the rate because Passed divides by it.
    if (instance->speedScale != 0) rate *= instance->speedScale;
    auto* store = static_cast<CKeyFrameStore<CMessageEventKey>*>(s->messageKeyframes);
    Passed(store, s, rate, float(instance->direction), instance->previousHead, instance->head, true,
           instance->wrapped, [&](int32_t i) { Messages().push_back({store->keyframes[size_t(i)], elementId}); });
}

// The element id is accepted but not needed, since a moment's entry carries the instance itself.
void SequenceInstance_CollectMomentEvents(CSequenceInstance* instance, CSequence* s, int32_t, double fps) {
    if (instance == nullptr || s == nullptr) return;
    double rate = RateOf(s, fps);
    if (instance->speedScale != 0) rate *= instance->speedScale;
    auto* store = static_cast<CKeyFrameStore<CMomentEventKey>*>(s->momentKeyframes);
    Passed(store, s, rate, float(instance->direction), instance->previousHead, instance->head, true,
           instance->wrapped, [&](int32_t i) { Moments().push_back({store->keyframes[size_t(i)], instance}); });
}

// Does for a sprite what the collectors above do for an instance, with positions supplied by the
// caller and no wrap reported. Messages are only gathered here; Phase delivers them later.
void CollectSpriteMessageEvents(CSequence* s, int32_t id, double fps, float multiplier, float direction,
                                float lastPosition, float position) {
    if (s == nullptr) return;
    double rate = RateOf(s, fps);
    if (multiplier != 0) rate *= multiplier;
    auto* store = static_cast<CKeyFrameStore<CMessageEventKey>*>(s->messageKeyframes);
    Passed(store, s, rate, direction, lastPosition, position, true, false,
           [&](int32_t i) { SpriteMessages().push_back({store->keyframes[size_t(i)], id}); });
}

void DeliverMessageEvents() { Deliver(Messages(), "sequence event"); }
void DeliverSpriteMessageEvents() { Deliver(SpriteMessages(), "sprite event"); }
void ClearSpriteMessageEvents() { SpriteMessages().clear(); }
int32_t SequenceEvents_MessageCount() { return int32_t(Messages().size()); }
int32_t SequenceEvents_MomentCount() { return int32_t(Moments().size()); }
int32_t SequenceEvents_SpriteMessageCount() { return int32_t(SpriteMessages().size()); }
// Answers 0 for an index out of range, so callers who must tell that from a key at frame 0 should
// compare with the count first.
float SequenceEvents_MessageFrame(int32_t i) {
    const std::vector<MessageEntry>& list = Messages();
    return i >= 0 && size_t(i) < list.size() && list[size_t(i)].keyframe != nullptr ? list[size_t(i)].keyframe->frame
                                                                                    : 0.0f;
}
// Leaves the sprite messages alone, as they have their own clearing function.
void SequenceEvents_Clear() {
    Messages().clear();
    Moments().clear();
}

// The frame stages reach this code through these two hooks, so it must run before the first frame
// that should update sequences.
void Sequence_InstallFrameStages() {
    g_FrameStages.sequencePhase = Phase;
    g_FrameStages.sequencePerformEvent = StagePerformEvent;
}

CSequenceBaseTrack* Sequence_SpriteFramesTrack(const CSequence* sequence) {
    if (sequence == nullptr) return nullptr;
    for (CSequenceBaseTrack* t : sequence->trackList)
        if (t != nullptr && t->type == eTrack_SpriteFrames) return t;
    return nullptr;
}

float SequenceSpriteFrames_GetFrameAt(CSequenceBaseTrack* track, float p) {
    // -1 is the answer whenever no image can be given, so callers must test for it before using
    // the result as an index.
    if (track == nullptr || track->type != eTrack_SpriteFrames) return -1.0f;
    // The store at the end of the link chain, when it holds sprite-frame keys.
    auto* store = dynamic_cast<CKeyFrameStore<CSpriteFramesTrackKey>*>(CSequenceBaseTrack::GetLinkedKeyframeStore(track));
    if (store == nullptr) return -1.0f;
    // No end-of-sequence case: a NaN length matches no position.
    const int32_t at = store->FindKeyframeAt(p, std::numeric_limits<float>::quiet_NaN());
    if (at < 0) return -1.0f;
    auto keyOf = [](const Keyframe<CSpriteFramesTrackKey>* k) -> const CSpriteFramesTrackKey* {
        return k != nullptr && k->channels != nullptr && !k->channels->entries.empty() ? k->channels->entries.front().key
                                                                                      : nullptr;
    };
    const Keyframe<CSpriteFramesTrackKey>* a = store->keyframes[size_t(at)];
    const Keyframe<CSpriteFramesTrackKey>* b =
        size_t(at) + 1 < store->keyframes.size() ? store->keyframes[size_t(at) + 1] : nullptr;
    const CSpriteFramesTrackKey* ka = keyOf(a);
    const CSpriteFramesTrackKey* kb = keyOf(b);
    // Between two keys the image index is interpolated: image 0 at frame 0 and image 1 at frame 4
    // give 0.25 at position 1. Keys on the same frame have no span to divide by, and the first
    // one's image is used.
    if (ka != nullptr && kb != nullptr) {
        const float span = b->frame - a->frame;
        if (!(span > 0)) return float(ka->imageIndex);
        return (p - a->frame) / span * float(kb->imageIndex - ka->imageIndex) + float(ka->imageIndex);
    }
    // The last key has no successor, so its own length takes the place of the span: image 3 at
    // frame 6 with length 2 gives 3.5 at position 7. A length of 0 counts as 1 to avoid dividing
    // by zero.
    if (ka != nullptr) {
        const float length = a->length != 0 ? a->length : 1.0f;
        return float(ka->imageIndex) + (p - a->frame) / length;
    }
    if (kb != nullptr) return float(kb->imageIndex);
    return -1.0f;
}

void SequenceInstance_OverrideObject(CSequenceInstance* instance, int32_t object, int32_t replacement) {
    if (instance == nullptr) return;
    CSequence* sequence = CSequenceManager::GetSequence(instance->sequenceIndex);
    if (sequence == nullptr) return;
    // The sequence is pushed so that the paths match those of UpdateInstance. Keys of other
    // objects get the walk's usual treatment: those without an entry have a room instance made, at
    // depth 0 because the layer is passed as -1.
    SequenceEvalStack_Push(sequence);
    for (CSequenceBaseTrack* t : sequence->trackList)
        sequence_update_impl::CreateInstancesFrom(instance, t, -1, false, object, replacement);
    SequenceEvalStack_Pop();
}

// Voices are started and stopped through this table, so both calls can be replaced;
// SequenceAudio_ResetCalls puts the standard pair back.
SequenceAudioCalls g_SequenceAudioCalls = {Audio_SoundPlay, Audio_SoundStop};
void SequenceAudio_ResetCalls() { g_SequenceAudioCalls = {Audio_SoundPlay, Audio_SoundStop}; }

namespace sequence_update_impl {
// Stops an entry's voice; the track's bus lets its emitters go.
void StopEntry(CSequenceInstance::AudioEntry& e, CSequenceAudioTrack* track) {
    // The bus belongs to the whole track, so this also detaches emitters of its other keys.
    // SyncBus routes an active emitter back when it next runs.
    g_SequenceAudioCalls.stop(e.sound);
    e.sound = -1;
    if (track->bus != nullptr) Audio_BusClearEmitters(track->bus);
}

// Seconds into keyframe k at the head for a voice started in direction dir:
// frames over (speed scale x frames a second), the frames a second being the
// playback speed (type 0) or it times the game speed (type 1).
double StartOffset(const CSequence* s, const CSequenceInstance* instance, float frame, float length, float head,
                   int32_t dir) {
    // Going forwards the offset counts from the key's start, going backwards from its last frame.
    // For a key at 10 with length 20 and the head at 25 that is 15 frames or 10 + 20 - 1 - 25 = 4;
    // at 30 frames a second the voice starts 0.5 or about 0.13 seconds in.
    const double frames = dir > 0 ? double(head) - frame : std::max(0.0, double(frame) + length - 1.0 - head);
    double fps = s->playbackSpeed;
    if (s->playbackSpeedType == 1) fps *= GameSpeed_GetFPS(&g_GameSpeed);
    const double rate = double(instance->speedScale) * fps;
    // A rate that is zero or negative cannot give a time, so the sound then starts at its
    // beginning.
    return rate > 0 && frames > 0 ? frames / rate : 0.0;
}

// Puts the effects of the audio track's effect sub-tracks in its bus, slot 7
// down, empties the slots left below and routes the emitter to the bus.
void SyncBus(CSequenceAudioTrack* track, int32_t emitter) {
    // Slots follow the order of the sub-tracks. Two effects take 7 and 6, and 5 to 0 are then
    // emptied, which removes effects of sub-tracks that no longer supply one.
    int32_t slot = 7;
    for (CSequenceBaseTrack* c = track->firstChild; c != nullptr; c = c->next) {
        if (c->type != eTrack_AudioEffect) continue;
        auto* fx = static_cast<CSequenceAudioEffectTrack*>(c);
        // A sub-track whose effect has not been made takes up no slot.
        if (fx->effect == nullptr) continue;
        AudioBusStruct* bus = track->EnsureBus();
        if (bus == nullptr) return;
        if (slot < 0) {
            Error_RaiseNoThrow(
                "Failed to assign effect to bus. Audio tracks cannot hold more than %d audio effect tracks\n", 8);
            break;
        }
        // Writes only on a difference, as this runs on each evaluation of a sounding key.
        if (bus->GetEffect(uint32_t(slot)) != fx->effect) bus->SetEffect(uint32_t(slot), fx->effect);
        --slot;
    }
    // A track without effects never had a bus made for it, and its emitter stays on the bus it
    // has.
    if (track->bus == nullptr) return;
    for (int32_t i = std::min(slot, 7); i >= 0; --i)
        if (track->bus->GetEffect(uint32_t(i)) != nullptr) track->bus->SetEffect(uint32_t(i), nullptr);
    if (Audio_EmitterGetBus(emitter) != track->bus) Audio_EmitterSetBus(emitter, track->bus);
}
}  // namespace sequence_update_impl

void SequenceTrack_EvaluateAudio(CSequence* sequence, CSequenceInstance* instance, TrackEvalNode* node,
                                 const float* world, CSequenceBaseTrack* t, float head, float lastHead,
                                 float direction) {
    using namespace sequence_update_impl;
    // Both results start as none and are filled in only when a voice is sounding. If several keys
    // of the active keyframe sound, the node reports the last one.
    node->kindValue = -1;
    node->soundIndex = -1;
    if (t == nullptr || t->type != eTrack_Audio) return;
    auto* track = static_cast<CSequenceAudioTrack*>(t);
    auto* store = dynamic_cast<CKeyFrameStore<CAudioTrackKey>*>(CSequenceBaseTrack::GetLinkedKeyframeStore(t));
    if (store == nullptr) return;
    const float x = world[12], y = world[13];
    const double gain = double(node->gain) * instance->volume * sequence->volume;
    // When silent there is no active key, so the loop below stops every voice this track still
    // has.
    const bool silent = instance->finished || instance->paused || !t->IsVisible();
    const int32_t active = silent ? -1 : store->FindKeyframeAt(head, sequence->length);
    // All keyframes are visited, not just the active one, because voices of keys the head has left
    // must be stopped.
    for (size_t k = 0; k < store->keyframes.size(); ++k) {
        Keyframe<CAudioTrackKey>* keyframe = store->keyframes[k];
        if (keyframe == nullptr || keyframe->channels == nullptr) continue;
        const bool isActive = int32_t(k) == active;
        SequenceEvalStack_Push(keyframe);
        for (const auto& e : keyframe->channels->entries) {
            if (e.key == nullptr) continue;
            SequenceEvalStack_Push(e.key);
            // Entries come from CreateAudioEmittersFrom; a key without one has no emitter and
            // stays silent.
            if (CSequenceInstance::AudioEntry* found = instance->audio.FindEvalStackPath()) {
                CSequenceInstance::AudioEntry& entry = *found;
                if (!isActive) {
                    if (entry.sound != -1) StopEntry(entry, track);
                } else {
                    // A voice is restarted when the sequence turns round or the head jumps against
                    // the voice's direction. A forward voice whose head loops from 59 to 0 has (0
                    // - 59) * 1 below zero, so it stops and starts again at the new offset.
                    if (entry.sound != -1 &&
                        (float(entry.direction) * direction < 0 || (head - lastHead) * float(entry.direction) < 0))
                        StopEntry(entry, track);
                    if (entry.sound == -1) {
                        entry.direction = int32_t(std::trunc(direction));
                        // Bus and position are set before the play call so that the voice begins
                        // with the right effects and in the right place.
                        if (track->bus != nullptr) Audio_EmitterSetBus(entry.emitter, track->bus);
                        SoundPlayParams params = SoundPlayParams_Default();
                        params.kind = 2;
                        params.emitterId = entry.emitter;
                        params.soundId = e.key->soundIndex;
                        params.priority = 1.0;
                        params.loop = e.key->playbackMode == 1;
                        params.offset = StartOffset(sequence, instance, keyframe->frame, keyframe->length, head,
                                                    entry.direction);
                        Audio_EmitterSetPosition(entry.emitter, x, y, 0);
                        entry.sound = g_SequenceAudioCalls.play(params);
                    }
                    // The play call may give no voice, and the entry then stays at -1 and is tried
                    // again at the next evaluation. The settings below are refreshed each time so
                    // that animated gain, pitch, falloff and position follow the head.
                    if (entry.sound != -1 && Audio_EmitterExists(entry.emitter)) {
                        Audio_EmitterSetGain(entry.emitter, gain, 0);
                        Audio_EmitterSetPitch(entry.emitter, node->pitch);
                        Audio_EmitterSetFalloff(entry.emitter, node->falloff[0], node->falloff[1], node->falloff[2]);
                        Audio_EmitterSetPosition(entry.emitter, x, y, 0);
                        SyncBus(track, entry.emitter);
                        node->kindValue = entry.emitter;
                        node->soundIndex = entry.sound;
                    }
                }
            }
            SequenceEvalStack_Pop();
        }
        SequenceEvalStack_Pop();
    }
}
