/*
 * Evaluates two track kinds: those that show another sequence and those that run particle systems.
 * SequenceTrack_NestedAt picks the keyframe and converts the head to the nested sequence's time;
 * SequenceTrack_EvaluateNested uses the result to shift the origin in phase 0 and to descend into
 * the nested tracks in other phases. A particle system lives on between evaluations in an instance
 * entry found by its evaluation path, and work on it goes through g_SequenceParticleHooks. The
 * nesting list and the evaluation stack are shared, so pushes and pops must balance.
 */
#include "runner/Sequence/TrackKindWork.h"

#include <cmath>
#include <vector>

#include "runner/Particle/Particle.h"
#include "runner/Particle/ParticleAsset.h"
#include "runner/Sequence/KeyframeStore.h"
#include "runner/Sequence/Sequence.h"
#include "runner/Sequence/SequenceBase.h"
#include "runner/Sequence/SequenceUpdate.h"
#include "runner/Sequence/TrackKeys.h"
#include "runner/Sequence/TrackPath.h"
#include "runner/Sequence/Tracks.h"

namespace track_kind_work_impl {

// Automatic drawing and updating are switched off because SequenceTrack_EvaluateParticles updates
// the system itself; with both active it would advance twice. Any negative id is reduced to -1,
// the value the entries use for no system.
int32_t CreateDefault(int32_t asset) {
    const int32_t id = ParticleSystem_CreateFromAsset(asset, kParticleSystemFreeStanding, false, nullptr, -1);
    if (id < 0) return -1;
    ParticleSystem_SetAutoDraw(id, false);
    ParticleSystem_SetAutoUpdate(id, false);
    return id;
}
void DestroyDefault(int32_t id) { ParticleSystem_Destroy(id); }
bool ExistsDefault(int32_t id) { return ParticleSystem_Exists(id); }
void SetMatrixDefault(int32_t id, const float* m) { ParticleSystem_SetMatrix(id, m); }
void UpdateDefault(int32_t id) { ParticleSystem_Update(id); }
// Every enabled emitter starts its interval again; those that stream (mode 0,
// or none set) emit one burst of their number at once.
void RestartDefault(int32_t id) {
    ParticleSystemRecord* s = ParticleSystem_Get(id);
    if (s == nullptr) return;
    for (int32_t i = 0; i < s->slotCount; ++i) {
        ParticleEmitterRecord* e = ParticleEmitter_Get(id, i);
        if (e == nullptr || !e->enabled) continue;
        ParticleEmitter_RollInterval(e);
        if (e->mode != 1) ParticleEmitter_Burst(id, i, e->type, e->number);
    }
}

// The sequences whose tracks are being evaluated through sequence tracks,
// outermost first: a key leading back to one of them is not followed.
std::vector<const CSequence*>& Nesting() {
    static std::vector<const CSequence*> list;
    return list;
}
// Compares by address, so only the very same sequence object counts as a repeat.
bool Nested(const CSequence* s) {
    for (const CSequence* n : Nesting())
        if (n == s) return true;
    return false;
}

float Clamp(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }

}  // namespace track_kind_work_impl
using namespace track_kind_work_impl;

const SequenceParticleHooks kSequenceParticleDefaults = {CreateDefault, DestroyDefault, ExistsDefault,
                                                         SetMatrixDefault, UpdateDefault, RestartDefault};
// A changeable copy of the defaults. Single hooks may be null: the callers test each one before
// using it.
SequenceParticleHooks g_SequenceParticleHooks = kSequenceParticleDefaults;

// Resets out first, and fills it only when a keyframe is accepted, so a false result leaves the
// default values. The head and lastHead in out are measured in the nested sequence's own frames.
bool SequenceTrack_NestedAt(CSequenceBaseTrack* track, const CSequence* playing, float head, float lastHead,
                            float direction, NestedSequenceAt* out) {
    *out = NestedSequenceAt{};
    if (track == nullptr || playing == nullptr) return false;
    auto* store = dynamic_cast<CKeyFrameStore<CSequenceTrackKey>*>(CSequenceBaseTrack::GetLinkedKeyframeStore(track));
    if (store == nullptr || store->keyframes.empty()) return false;
    // Coverage is tested on whole frames: for a keyframe at 10 with length 5, a head of 14.7
    // counts as 14 and is inside, while 15 is outside.
    const float whole = std::trunc(head);
    const size_t count = store->keyframes.size();
    // Whether keyframe i shows a sequence at the head; fills out when it does.
    auto shows = [&](int32_t i) {
        if (i < 0 || size_t(i) >= count) return false;
        Keyframe<CSequenceTrackKey>* k = store->keyframes[size_t(i)];
        if (k->channels->entries.empty() || k->channels->entries.front().key == nullptr) return false;
        CSequence* nested = CSequenceManager::GetSequence(k->channels->entries.front().key->sequence);
        if (nested == nullptr) return false;
        float extent = k->length;
        // A stretched keyframe ignores its length and runs to the next keyframe, or to the end of
        // the playing sequence if it is the last. With keyframes at 10 and 40, the first covers 30
        // frames.
        if (k->stretch)
            extent = size_t(i) + 1 < count ? store->keyframes[size_t(i) + 1]->frame - k->frame
                                           : playing->length - k->frame;
        if (!(k->frame <= whole && whole < k->frame + extent)) return false;
        // q is the number of nested frames per frame of the playing sequence. With speed type 0, a
        // nested speed of 30 inside a playing speed of 60 gives 0.5. A playing speed of 0 keeps q
        // at 1 and avoids the division.
        float q = 1.0f;
        if (playing->playbackSpeed != 0) {
            q = nested->playbackSpeed;
            if (playing->playbackSpeedType == 0) q /= playing->playbackSpeed;
        }
        // Clamping keeps time outside the keyframe from counting. For a keyframe at 10 with length
        // 20, a lastHead of 5 and a head of 12 give 0 and 2, which q = 0.5 turns into nested heads
        // 0 and 1.
        const float local = Clamp(head, k->frame, k->frame + extent) - k->frame;
        const float localLast = Clamp(lastHead, k->frame, k->frame + extent) - k->frame;
        float d = head < lastHead ? -1.0f : 1.0f;
        float t = local * q;
        bool finished = false, wrapped = false;
        WrapHeadPosition(nested, t, d, finished, wrapped);
        out->sequence = nested;
        out->keyframe = i;
        out->head = t;
        out->lastHead = localLast * q;
        out->direction = d;
        return true;
    };
    // The keyframes the head passed since the last evaluation...
    const float rate = std::fabs(playing->playbackSpeed);
    // The range search takes speed as a magnitude, so its sign moves into the direction: speed -30
    // with direction 1 becomes rate 30 and direction -1.
    const float dir = playing->playbackSpeed < 0 ? -direction : direction;
    int32_t first[2], last[2];
    if (store->FindKeyframesInRange(playing->playbackMode, rate, playing->length, lastHead, head, dir, first, last,
                                    false, false)) {
        // The search reports up to two inclusive index ranges; a negative first, or a first above
        // last, marks an empty one. Having been passed is not enough: shows still rejects a
        // keyframe that no longer covers the head.
        for (int32_t r = 0; r < 2; ++r) {
            if (first[r] < 0 || first[r] > last[r]) continue;
            for (int32_t i = first[r]; i <= last[r]; ++i)
                if (shows(i)) return true;
        }
    }
    // ...which leave out one starting exactly at the head (the range's end
    // does not count): the keyframe at the head then.
    return shows(store->FindKeyframeAt(head, playing->length));
}

// Phase 0 only adjusts the node's origin; any other phase evaluates the nested tracks. The nesting
// list holds the playing sequence plus one entry per level, so with a limit of 2 it has three
// entries after two levels and a third level is refused.
void SequenceTrack_EvaluateNested(CLayerSequenceElement* element, CSequence* playing, CSequenceInstance* instance,
                                  TrackEvalNode* node, float* world, CSequenceBaseTrack* track, float head,
                                  float lastHead, float direction, int32_t phase, bool changed) {
    NestedSequenceAt at;
    const bool found = SequenceTrack_NestedAt(track, playing, head, lastHead, direction, &at);
    if (phase == 0) {
        if (!found) return;
        // A set override bit, 1 for x and 2 for y, leaves that origin untouched; the axes are
        // decided separately.
        if ((node->overrideFlags & 1) == 0) node->originX += at.sequence->xOrigin;
        if ((node->overrideFlags & 2) == 0) node->originY += at.sequence->yOrigin;
        return;
    }
    // Cleared before the early returns, so a node that shows nothing now does not keep the
    // sequence index of an earlier evaluation.
    node->kindValue = -1;
    // Stops endless recursion: if A shows B and B shows A again, A is already on the list and is
    // not entered a second time.
    if (!found || at.sequence == playing || Nested(at.sequence)) return;
    // The list holds the playing sequence and those nested so far.
    if (Nesting().size() > kSequenceMostNestedLevels) return;
    node->kindValue = at.sequence->index;
    // The static cast and the unchecked accesses below rely on found: SequenceTrack_NestedAt has
    // already verified the store type, the keyframe's first entry and its key.
    auto* store = static_cast<CKeyFrameStore<CSequenceTrackKey>*>(CSequenceBaseTrack::GetLinkedKeyframeStore(track));
    Keyframe<CSequenceTrackKey>* k = store->keyframes[size_t(at.keyframe)];
    // The path names the keyframe, its key and the nested sequence, as the
    // creation walks name them.
    SequenceEvalStack_Push(k);
    SequenceEvalStack_Push(k->channels->entries.front().key);
    SequenceEvalStack_Push(at.sequence);
    // Taken before the pushes, since the list is no longer empty afterwards. Only the outermost
    // call adds the playing sequence, and the same flag makes it remove that extra entry again.
    const bool outermost = Nesting().empty();
    if (outermost) Nesting().push_back(playing);
    Nesting().push_back(at.sequence);
    CSequenceManager::EvaluateTrackList(element, at.sequence, instance, &node->children, node, world, track,
                                        at.head, at.lastHead, at.direction, changed);
    Nesting().pop_back();
    if (outermost) Nesting().pop_back();
    SequenceEvalStack_Pop();
    SequenceEvalStack_Pop();
    SequenceEvalStack_Pop();
}

// Keeps one system per evaluation path and recreates it when the key under the head changes. The
// node's kindValue ends as the live system id, or -1 when there is none.
void SequenceTrack_EvaluateParticles(CSequenceInstance* instance, TrackEvalNode* node, const float* world,
                                     CSequenceBaseTrack* track, float head, float length) {
    node->kindValue = -1;
    if (instance == nullptr || track == nullptr) return;
    CParticleTrackKey* key = nullptr;
    auto* store =
        dynamic_cast<CKeyFrameStore<CParticleTrackKey>*>(CSequenceBaseTrack::GetLinkedKeyframeStore(track));
    if (store != nullptr) {
        const int32_t at = store->FindKeyframeAt(head, length);
        if (at >= 0) {
            Keyframe<CParticleTrackKey>* k = store->keyframes[size_t(at)];
            if (!k->channels->entries.empty()) key = k->channels->entries.front().key;
        }
    }
    // The track is pushed again on top of the walk's entry: the path names
    // it twice, as the drawer's does.
    SequenceEvalStack_Push(track);
    CSequenceInstance::ParticleEntry* entry = instance->particles.FindEvalStackPath();
    // Moving to another key, or to a place without one, ends the old system. Setting -1 lets the
    // creation step below build a new one from the new key's asset.
    if (entry != nullptr && entry->system != -1 && entry->key != key) {
        if (g_SequenceParticleHooks.destroy != nullptr) g_SequenceParticleHooks.destroy(entry->system);
        entry->system = -1;
    }
    // An entry is made only for a key that names a particle system. It is looked up again after
    // inserting, so that later writes reach the stored entry rather than the temporary.
    if (key != nullptr && key->particleSystemIndex != -1 && entry == nullptr) {
        instance->particles.Insert(TrackPath_FromEvalStack(), CSequenceInstance::ParticleEntry{});
        entry = instance->particles.FindEvalStackPath();
    }
    // Popped before the returns below, so every way out leaves the stack as it was. Both lookups
    // and the insertion need the extra track entry and must stay above this line.
    SequenceEvalStack_Pop();
    if (key == nullptr || key->particleSystemIndex == -1) return;
    if (entry->system == -1 && g_SequenceParticleHooks.create != nullptr)
        entry->system = g_SequenceParticleHooks.create(key->particleSystemIndex);
    // Remembered even if creation failed: the system is then still -1, so the next evaluation with
    // this key tries again.
    entry->key = key;
    if (entry->system == -1) return;
    if (g_SequenceParticleHooks.exists != nullptr && !g_SequenceParticleHooks.exists(entry->system)) {
        // Destroyed by a script: made again on the next evaluation.
        entry->system = -1;
        return;
    }
    const int32_t system = entry->system;
    node->kindValue = system;
    if (g_SequenceParticleHooks.setMatrix != nullptr) g_SequenceParticleHooks.setMatrix(system, world);
    // After the instance has wrapped, emitters are restarted before the update, so that update
    // already works on the restarted system.
    if (instance->wrapped && g_SequenceParticleHooks.restart != nullptr) g_SequenceParticleHooks.restart(system);
    if (g_SequenceParticleHooks.update != nullptr) g_SequenceParticleHooks.update(system);
}

// Destroys the systems that still exist, or every recorded one when there is no exists hook.
// Clearing the entries afterwards keeps a later evaluation from using destroyed ids.
void SequenceInstance_FreeParticleSystems(CSequenceInstance* instance) {
    if (instance == nullptr) return;
    instance->particles.ForEach([](auto& e) {
        const int32_t id = e.value.system;
        if (id != -1 && g_SequenceParticleHooks.destroy != nullptr &&
            (g_SequenceParticleHooks.exists == nullptr || g_SequenceParticleHooks.exists(id)))
            g_SequenceParticleHooks.destroy(id);
    });
    instance->particles.Clear();
}
