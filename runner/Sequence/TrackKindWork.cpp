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
bool Nested(const CSequence* s) {
    for (const CSequence* n : Nesting())
        if (n == s) return true;
    return false;
}
// Sequences nested deeper than this inside the playing one are not
// followed: a long chain in a hostile file must not exhaust the stack.
constexpr size_t kMostNestedLevels = 64;

float Clamp(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }

// The head of the sequence's track path, as the track-path maps key it.
uint64_t ParticlePathKey() {
    SequenceEvalStackData& stack = SequenceEvalStack();
    return SequencePath_Key(reinterpret_cast<const void* const*>(stack.items), stack.count);
}

}  // namespace track_kind_work_impl
using namespace track_kind_work_impl;

const SequenceParticleHooks kSequenceParticleDefaults = {CreateDefault, DestroyDefault, ExistsDefault,
                                                         SetMatrixDefault, UpdateDefault, RestartDefault};
SequenceParticleHooks g_SequenceParticleHooks = kSequenceParticleDefaults;

bool SequenceTrack_NestedAt(CSequenceBaseTrack* track, const CSequence* playing, float head, float lastHead,
                            float direction, NestedSequenceAt* out) {
    *out = NestedSequenceAt{};
    if (track == nullptr || playing == nullptr) return false;
    auto* store = dynamic_cast<CKeyFrameStore<CSequenceTrackKey>*>(CSequenceBaseTrack::GetLinkedKeyframeStore(track));
    if (store == nullptr || store->keyframes.empty()) return false;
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
        if (k->stretch)
            extent = size_t(i) + 1 < count ? store->keyframes[size_t(i) + 1]->frame - k->frame
                                           : playing->length - k->frame;
        if (!(k->frame <= whole && whole < k->frame + extent)) return false;
        float q = 1.0f;
        if (playing->playbackSpeed != 0) {
            q = nested->playbackSpeed;
            if (playing->playbackSpeedType == 0) q /= playing->playbackSpeed;
        }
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
    const float dir = playing->playbackSpeed < 0 ? -direction : direction;
    int32_t first[2], last[2];
    if (store->FindKeyframesInRange(playing->playbackMode, rate, playing->length, lastHead, head, dir, first, last,
                                    false, false)) {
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

void SequenceTrack_EvaluateNested(CLayerSequenceElement* element, CSequence* playing, CSequenceInstance* instance,
                                  TrackEvalNode* node, float* world, CSequenceBaseTrack* track, float head,
                                  float lastHead, float direction, int32_t phase, bool changed) {
    NestedSequenceAt at;
    const bool found = SequenceTrack_NestedAt(track, playing, head, lastHead, direction, &at);
    if (phase == 0) {
        if (!found) return;
        if ((node->overrideFlags & 1) == 0) node->originX += at.sequence->xOrigin;
        if ((node->overrideFlags & 2) == 0) node->originY += at.sequence->yOrigin;
        return;
    }
    node->kindValue = -1;
    if (!found || at.sequence == playing || Nested(at.sequence)) return;
    // The list holds the playing sequence and those nested so far.
    if (Nesting().size() > kMostNestedLevels) return;
    node->kindValue = at.sequence->index;
    auto* store = static_cast<CKeyFrameStore<CSequenceTrackKey>*>(CSequenceBaseTrack::GetLinkedKeyframeStore(track));
    Keyframe<CSequenceTrackKey>* k = store->keyframes[size_t(at.keyframe)];
    SequenceEvalStack_Push(k);
    SequenceEvalStack_Push(k->channels->entries.front().key);
    const bool outermost = Nesting().empty();
    if (outermost) Nesting().push_back(playing);
    Nesting().push_back(at.sequence);
    CSequenceManager::EvaluateTrackList(element, at.sequence, instance, &node->children, node, world, track,
                                        at.head, at.lastHead, at.direction, changed);
    Nesting().pop_back();
    if (outermost) Nesting().pop_back();
    SequenceEvalStack_Pop();
    SequenceEvalStack_Pop();
}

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
    // The track is already on the evaluation stack: its path names it.
    const uint64_t path = ParticlePathKey();
    auto it = instance->particleSystems.find(path);
    const void* made = nullptr;
    auto madeFor = instance->particleKeys.find(path);
    if (madeFor != instance->particleKeys.end()) made = madeFor->second;
    if (it != instance->particleSystems.end() && it->second != -1 && made != key) {
        if (g_SequenceParticleHooks.destroy != nullptr) g_SequenceParticleHooks.destroy(it->second);
        it->second = -1;
    }
    if (key == nullptr || key->particleSystemIndex == -1) return;
    if (it == instance->particleSystems.end()) it = instance->particleSystems.emplace(path, -1).first;
    if (it->second == -1 && g_SequenceParticleHooks.create != nullptr)
        it->second = g_SequenceParticleHooks.create(key->particleSystemIndex);
    instance->particleKeys[path] = key;
    if (it->second == -1) return;
    if (g_SequenceParticleHooks.exists != nullptr && !g_SequenceParticleHooks.exists(it->second)) {
        // Destroyed by a script: made again on the next evaluation.
        it->second = -1;
        return;
    }
    node->kindValue = it->second;
    if (g_SequenceParticleHooks.setMatrix != nullptr) g_SequenceParticleHooks.setMatrix(it->second, world);
    if (instance->wrapped && g_SequenceParticleHooks.restart != nullptr) g_SequenceParticleHooks.restart(it->second);
    if (g_SequenceParticleHooks.update != nullptr) g_SequenceParticleHooks.update(it->second);
}

void SequenceInstance_FreeParticleSystems(CSequenceInstance* instance) {
    if (instance == nullptr) return;
    for (auto& entry : instance->particleSystems) {
        if (entry.second != -1 && g_SequenceParticleHooks.destroy != nullptr &&
            (g_SequenceParticleHooks.exists == nullptr || g_SequenceParticleHooks.exists(entry.second)))
            g_SequenceParticleHooks.destroy(entry.second);
        entry.second = -1;
    }
    instance->particleKeys.clear();
}
