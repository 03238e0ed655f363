/*
 * Poses a skeleton from keyed timelines and runs numbered tracks of animations that cross-fade and
 * report events. A frame calls Update to advance the clocks, then Apply to write the pose and find
 * the event keys that were crossed. Callbacks are not made on the spot: they are queued and
 * delivered by Drain, once tracks and pose are consistent. Each track owns its current entry,
 * which may own the one it is mixing out. Ended entries are deleted only after the queue has been
 * delivered, since queued callbacks still point to them.
 */
#include "platform/spine/AnimationState.h"

#include <cmath>

namespace spine {

namespace {

// Values a track may blend towards: the pose before the track (or the setup pose).
struct Snapshot {
    // Bone i starts at i * 5, so bone 2's rotation is at index 12. TowardBase relies on this
    // order.
    Vec<float> bones;  // x, y, rotation, scaleX, scaleY per bone
    Vec<Color> colors;
    Vec<Attachment*> attachments;
    Vec<Slot*> drawOrder;
    explicit Snapshot(const Skeleton& s) {
        for (const Bone* b : s.bones) bones.insert(bones.end(), {b->x, b->y, b->rotation, b->scaleX, b->scaleY});
        for (const Slot* sl : s.slots) {
            colors.push_back(sl->color);
            attachments.push_back(sl->attachment);
        }
        drawOrder.assign(s.drawOrder.begin(), s.drawOrder.end());
    }
};

// Blends pass their angle difference through here to turn the short way: from 170 to -170 the
// difference of -340 becomes 20. fmod leaves a value between -360 and 360, so one correction is
// enough.
float WrapAngle(float degrees) {
    // Into (-180, 180].
    float r = std::fmod(degrees, 360.0f);
    if (r > 180) r -= 360;
    if (r <= -180) r += 360;
    return r;
}

// Guards the unchecked indexing by target in the callers. Draw order and event timelines address
// no single bone or slot, so they pass.
bool Valid(const Timeline& t, const Skeleton& s) {
    switch (t.kind) {
        case TimelineKind::Rotate:
        case TimelineKind::Translate:
        case TimelineKind::Scale: return t.target >= 0 && size_t(t.target) < s.bones.size();
        case TimelineKind::Attachment:
        case TimelineKind::Color: return t.target >= 0 && size_t(t.target) < s.slots.size();
        default: return true;
    }
}

// The value `i` of a timeline's stride at `time`, between the keys around it.
float Sample(const Timeline& t, int frame, float time, int i) {
    // Keys lie back to back, `stride` floats each: with stride 2, value 1 of key 3 is at index 7.
    // The frame must not be negative; Animation_Apply skips such timelines first.
    const size_t s = size_t(t.stride);
    const float v0 = t.values[size_t(frame) * s + size_t(i)];
    // A stepped key holds its value until the next one, and the last key holds for good.
    if (t.stepped[size_t(frame)] || size_t(frame) + 1 >= t.times.size()) return v0;
    const float t0 = t.times[size_t(frame)], t1 = t.times[size_t(frame) + 1];
    // Two keys at the same time would otherwise divide by zero.
    if (t1 <= t0) return v0;
    const float v1 = t.values[(size_t(frame) + 1) * s + size_t(i)];
    // With 10 keyed at 1 s and 20 at 3 s, time 1.5 gives 10 + 10 * 0.25 = 12.5.
    return v0 + (v1 - v0) * ((time - t0) / (t1 - t0));
}

// The kind has to match too: a target is a bone index for some kinds and a slot index for others,
// and one bone's rotation and translation are separate properties.
bool SameTarget(const Timeline& a, const Timeline& b) { return a.kind == b.kind && a.target == b.target; }

// Lets Apply tell which properties only the outgoing animation drives; those have no new value to
// blend to.
bool Keys(const Animation& anim, const Timeline& t) {
    for (const Timeline* o : anim.timelines)
        if (SameTarget(*o, t)) return true;
    return false;
}

// Sets what the timeline keys back to `base`, or blends it there by alpha.
void TowardBase(const Timeline& t, Skeleton& s, const Snapshot* base, float alpha, bool setup) {
    if (!Valid(t, s)) return;
    switch (t.kind) {
        case TimelineKind::Rotate: {
            Bone& b = *s.bones[size_t(t.target)];
            // `base` is read only when `setup` is false, so callers resetting to the setup pose
            // may pass null.
            const float to = setup ? b.data->rotation : base->bones[size_t(t.target) * 5 + 2];
            b.rotation = alpha >= 1 ? to : b.rotation + WrapAngle(to - b.rotation) * alpha;
            break;
        }
        case TimelineKind::Translate:
        case TimelineKind::Scale: {
            Bone& b = *s.bones[size_t(t.target)];
            const bool sc = t.kind == TimelineKind::Scale;
            float& x = sc ? b.scaleX : b.x;
            float& y = sc ? b.scaleY : b.y;
            const float tx = setup ? (sc ? b.data->scaleX : b.data->x) : base->bones[size_t(t.target) * 5 + (sc ? 3 : 0)];
            const float ty = setup ? (sc ? b.data->scaleY : b.data->y) : base->bones[size_t(t.target) * 5 + (sc ? 4 : 1)];
            x += (tx - x) * alpha;
            y += (ty - y) * alpha;
            break;
        }
        case TimelineKind::Color: {
            Slot& sl = *s.slots[size_t(t.target)];
            const Color to = setup ? sl.data->color : base->colors[size_t(t.target)];
            sl.color.r += (to.r - sl.color.r) * alpha;
            sl.color.g += (to.g - sl.color.g) * alpha;
            sl.color.b += (to.b - sl.color.b) * alpha;
            sl.color.a += (to.a - sl.color.a) * alpha;
            break;
        }
        case TimelineKind::Attachment: {
            // An attachment cannot be half shown, so it switches once the blend reaches the
            // middle. The draw order below does the same.
            if (alpha < 0.5f) break;
            Slot& sl = *s.slots[size_t(t.target)];
            sl.attachment = setup ? s.GetAttachment(sl.data->index, sl.data->attachmentName)
                                  : base->attachments[size_t(t.target)];
            break;
        }
        case TimelineKind::DrawOrder:
            if (alpha < 0.5f) break;
            if (setup)
                s.drawOrder.assign(s.slots.begin(), s.slots.end());
            else
                s.drawOrder.assign(base->drawOrder.begin(), base->drawOrder.end());
            break;
        case TimelineKind::Event: break;
    }
}


}  // namespace

// Alpha 1 replaces the keyed values; less blends from whatever the skeleton holds now, so the
// result depends on what was applied before. Event timelines are skipped here, as FireKeys handles
// them. A non-finite time or alpha leaves the pose alone.
void Animation_Apply(const Animation& anim, Skeleton& s, float time, float alpha) {
    if (!std::isfinite(time) || !std::isfinite(alpha)) return;
    for (const Timeline* tp : anim.timelines) {
        const Timeline& t = *tp;
        if (t.kind == TimelineKind::Event || !Valid(t, s)) continue;
        const int f = t.FrameAt(time);
        if (f < 0) continue;  // before the first key the property keeps its value
        switch (t.kind) {
            case TimelineKind::Rotate: {
                Bone& b = *s.bones[size_t(t.target)];
                const float v = Sample(t, f, time, 0);
                // At full alpha the keyed angle is stored as it is; adding a wrapped difference
                // could land a full turn away from it.
                b.rotation = alpha >= 1 ? v : b.rotation + WrapAngle(v - b.rotation) * alpha;
                break;
            }
            case TimelineKind::Translate:
            case TimelineKind::Scale: {
                Bone& b = *s.bones[size_t(t.target)];
                float& x = t.kind == TimelineKind::Scale ? b.scaleX : b.x;
                float& y = t.kind == TimelineKind::Scale ? b.scaleY : b.y;
                const float vx = Sample(t, f, time, 0), vy = Sample(t, f, time, 1);
                x = alpha >= 1 ? vx : x + (vx - x) * alpha;
                y = alpha >= 1 ? vy : y + (vy - y) * alpha;
                break;
            }
            case TimelineKind::Color: {
                Slot& sl = *s.slots[size_t(t.target)];
                float* c[4] = {&sl.color.r, &sl.color.g, &sl.color.b, &sl.color.a};
                for (int i = 0; i < 4; ++i) {
                    const float v = Sample(t, f, time, i);
                    *c[i] = alpha >= 1 ? v : *c[i] + (v - *c[i]) * alpha;
                }
                break;
            }
            case TimelineKind::Attachment: {
                if (alpha < 0.5f) break;
                Slot& sl = *s.slots[size_t(t.target)];
                const String& name = t.names[size_t(f)];
                // A key with an empty name hides the slot's attachment.
                sl.attachment = name.empty() ? nullptr : s.GetAttachment(sl.data->index, name);
                break;
            }
            case TimelineKind::DrawOrder: {
                if (alpha < 0.5f) break;
                const Vec<int>& order = t.orders[size_t(f)];
                // An empty or wrongly sized order means the setup order. Otherwise order[i] is the
                // slot at place i: {2, 0, 1} puts slot 2 first.
                if (order.empty() || order.size() != s.slots.size()) {
                    s.drawOrder.assign(s.slots.begin(), s.slots.end());
                } else {
                    for (size_t i = 0; i < order.size(); ++i) s.drawOrder[i] = s.slots[size_t(order[i])];
                }
                break;
            }
            case TimelineKind::Event: break;
        }
    }
}

// Keeps one duration per ordered pair, overwriting an earlier one. A to B and B to A are separate
// settings.
void AnimationStateData::SetMix(const Animation* from, const Animation* to, float duration) {
    if (from == nullptr || to == nullptr || !std::isfinite(duration)) return;
    for (Mix& m : mixes)
        if (m.from == from && m.to == to) {
            m.duration = duration;
            return;
        }
    mixes.push_back(Mix{from, to, duration});
}

// If either lookup gives null, SetMix ignores the call.
void AnimationStateData::SetMixByName(std::string_view from, std::string_view to, float duration) {
    if (skeletonData == nullptr) return;
    SetMix(skeletonData->FindAnimation(from), skeletonData->FindAnimation(to), duration);
}

float AnimationStateData::GetMix(const Animation* from, const Animation* to) const {
    for (const Mix& m : mixes)
        if (m.from == from && m.to == to) return m.duration;
    return defaultMix;
}

// Having no timelines, it poses nothing. Mixing to it therefore fades all that the previous
// animation keyed back to the base pose.
const Animation* EmptyAnimation() {
    // Built once and never freed: it owns no blocks (an empty name and no timelines).
    static const Animation* empty = [] {
        static Animation a;
        return &a;
    }();
    return empty;
}

// Maps the track's running clock to a time inside the animation. For a duration of 2, track time 5
// gives 1 when looping and 2 when not; -0.5 gives 1.5 and 0.
float TrackEntry::AnimationTime() const {
    const float d = animation != nullptr ? animation->duration : 0;
    if (loop && d > 0) {
        float t = std::fmod(trackTime, d);
        if (t < 0) t += d;
        return t;
    }
    return trackTime < 0 ? 0 : trackTime > d ? d : trackTime;
}

void AnimationState::Drain() {
    // A listener may call SetAnimation, which drains again. That inner call returns at once, and
    // the outer loop, which rereads the queue's size, delivers what was added.
    if (draining_) return;
    draining_ = true;
    // The listener may queue more (it may set animations): take them in turn.
    for (size_t i = 0; i < queue_.size(); ++i) {
        // Copied, because a listener that queues more may make the vector reallocate under a
        // reference.
        Queued it = queue_[i];
        if (listener != nullptr) listener(this, it.type, it.entry, it.hasEvent ? &it.event : nullptr);
    }
    queue_.clear();
    // Deleting comes last, so that every callback, End and Dispose included, gets an entry that
    // still exists.
    for (TrackEntry* e : toFree_) delete e;
    toFree_.clear();
    draining_ = false;
}

// The listener still hears End and Dispose for the live entries. The tracks are emptied first, so
// GetCurrent gives it null by then.
AnimationState::~AnimationState() {
    for (TrackEntry* e : tracks)
        if (e != nullptr) DisposeEntry(e);
    tracks.clear();
    Drain();
}

// Only queues. The event is copied, and the flag records whether there was one, so Drain can pass
// null for the other types.
void AnimationState::Fire(int type, TrackEntry* e, const Event* ev) {
    Queued q{type, e, ev != nullptr ? *ev : Event{}, ev != nullptr};
    queue_.push_back(q);
}

// Ends the entry it is mixing from first, so the older one's End and Dispose come earlier. The
// caller must drop its own pointer to the entry; the memory goes at the end of Drain.
void AnimationState::DisposeEntry(TrackEntry* e) {
    if (e->mixingFrom != nullptr) DisposeEntry(e->mixingFrom);
    e->mixingFrom = nullptr;
    Fire(EventEnd, e, nullptr);
    Fire(EventDispose, e, nullptr);
    toFree_.push_back(e);
}

void AnimationState::Update(float delta) {
    if (!std::isfinite(delta)) return;
    const float d = delta * timeScale;
    // A finite delta times the scale can still overflow. One infinite or NaN step would spoil the
    // clocks for good.
    if (!std::isfinite(d)) return;
    for (TrackEntry* e : tracks) {
        if (e == nullptr) continue;
        const float t = e->trackTime + d * e->timeScale;
        if (!std::isfinite(t)) continue;
        e->trackTime = t;
        // The outgoing entry keeps playing at its own time scale, while the mix clock follows the
        // state's scale alone, so an entry's speed does not alter the length of its fade.
        if (TrackEntry* from = e->mixingFrom) {
            const float ft = from->trackTime + d * from->timeScale;
            if (std::isfinite(ft)) from->trackTime = ft;
            // A finished mix is dropped by the next apply, which first poses
            // what only the old entry keyed back to its base values.
            e->mixTime += d;
        }
    }
    Drain();
}

// Queues the event keys between the previous call and now. The new position is stored even after a
// rewind, so playback from there raises its keys again.
void AnimationState::FireKeys(TrackEntry* e) {
    const float t = e->trackTime, last = e->trackLast;
    e->trackLast = t;
    if (!(t > last) || e->animation == nullptr) return;  // unchanged or rewound
    const float dur = e->animation->duration;
    auto fireRange = [&](float lo, float hi, bool loInclusive) {
        for (const Timeline* tl : e->animation->timelines) {
            if (tl->kind != TimelineKind::Event) continue;
            // The lower end is normally excluded, since a key exactly there was raised by the
            // previous call.
            for (const Event& ev : tl->events)
                if ((loInclusive ? ev.time >= lo : ev.time > lo) && ev.time <= hi) Fire(EventEvent, e, &ev);
        }
    };
    if (e->loop && dur > 0) {
        const float lastLoops = last < 0 ? 0 : std::floor(last / dur);
        const float loops = std::floor(t / dur);
        // A negative last position becomes -1, so that a key at time 0 passes the exclusive lower
        // bound on the first call.
        const float lastMod = last < 0 ? -1 : last - lastLoops * dur;
        const float mod = t - loops * dur;
        if (loops == lastLoops) {
            fireRange(lastMod, mod, false);
        } else {
            // Wrapped (once or many times): the rest of the old loop, then the new one's start.
            fireRange(lastMod, dur, false);
            // Raised once per call, however many loops the step crossed.
            Fire(EventComplete, e, nullptr);
            // Time 0 belongs to the new loop, hence the inclusive start. With duration 2, going
            // from 1.5 to 2.5 raises the keys in (1.5, 2], then Complete, then those in [0, 0.5].
            fireRange(0, mod, true);
        }
    } else {
        // The end was already reached in an earlier call, so Complete is not raised again.
        if (last >= dur) return;
        fireRange(last, t < dur ? t : dur, false);
        if (t >= dur && dur > 0) Fire(EventComplete, e, nullptr);
    }
}

// Goes through the tracks in rising order, so a higher track writes over the lower ones where both
// key the same property.
void AnimationState::Apply(Skeleton& s) {
    for (TrackEntry* e : tracks) {
        if (e == nullptr || e->animation == nullptr) continue;
        TrackEntry* from = e->mixingFrom;
        // Only track 0 resets to the setup pose. Without that, a property whose first key lies
        // ahead would keep last frame's value. Higher tracks build on the pose below them.
        const bool first = e->trackIndex == 0;
        if (first) {
            // Track 0 poses over the setup values of what it keys.
            for (const Timeline* t : e->animation->timelines) TowardBase(*t, s, nullptr, 1, true);
            if (from != nullptr)
                for (const Timeline* t : from->animation->timelines) TowardBase(*t, s, nullptr, 1, true);
        }
        if (from == nullptr) {
            Animation_Apply(*e->animation, s, e->AnimationTime(), 1);
        } else {
            const float alpha = e->mixDuration > 0 ? std::fmin(1.0f, e->mixTime / e->mixDuration) : 1;
            // Must be taken before the outgoing animation is applied: it holds the values that
            // properties keyed only by that animation fade back to.
            Snapshot base(s);
            Animation_Apply(*from->animation, s, from->AnimationTime(), 1);
            // Blends over the outgoing pose: x at 10 there and 20 here gives 12.5 at alpha 0.25.
            // If only the outgoing animation keys x and its base is 0, the loop below takes 10 to
            // 7.5.
            Animation_Apply(*e->animation, s, e->AnimationTime(), alpha);
            for (const Timeline* t : from->animation->timelines)
                if (!Keys(*e->animation, *t)) TowardBase(*t, s, &base, alpha, false);
            // The entry being mixed out keeps raising the events it crosses
            // until the mix ends.
            FireKeys(from);
            // Alpha is 1 by now, so the outgoing entry no longer shows in the pose and can go
            // without a jump. A zero mix duration also ends here, on its first Apply.
            if (!(e->mixTime < e->mixDuration)) {
                e->mixingFrom = nullptr;
                DisposeEntry(from);
            }
        }
        FireKeys(e);
    }
    // Delivered after the loop because a listener may call SetAnimation, which can resize the
    // track list being walked.
    Drain();
}

// Starts an animation on a track, growing the list as needed; track numbers from 1000 up are
// refused. The state owns the new entry. Listeners run before this returns.
TrackEntry* AnimationState::SetAnimation(int track, const Animation* anim, bool loop) {
    if (anim == nullptr || track < 0 || track >= 1000) return nullptr;
    if (size_t(track) >= tracks.size()) tracks.resize(size_t(track) + 1, nullptr);
    TrackEntry* entry = new TrackEntry();
    entry->animation = anim;
    entry->trackIndex = track;
    entry->loop = loop;
    if (TrackEntry* current = tracks[size_t(track)]) {
        // A track mixes from one entry at most, so an older mix still under way is cut off here.
        if (current->mixingFrom != nullptr) {
            DisposeEntry(current->mixingFrom);
            current->mixingFrom = nullptr;
        }
        entry->mixDuration = data != nullptr ? data->GetMix(current->animation, anim) : 0;
        // The order of callbacks is Interrupt for the old entry, then End and Dispose if it is not
        // mixed out, then Start for the new one.
        Fire(EventInterrupt, current, nullptr);
        if (entry->mixDuration > 0)
            entry->mixingFrom = current;
        else
            DisposeEntry(current);
    }
    // Stored before draining, so a listener asking for the current entry gets the new one.
    tracks[size_t(track)] = entry;
    Fire(EventStart, entry, nullptr);
    Drain();
    return entry;
}

TrackEntry* AnimationState::SetAnimationByName(int track, std::string_view name, bool loop) {
    if (data == nullptr || data->skeletonData == nullptr) return nullptr;
    return SetAnimation(track, data->skeletonData->FindAnimation(name), loop);
}

// Fades a track out over the given time, without consulting the SetMix table.
TrackEntry* AnimationState::SetEmptyAnimation(int track, float mixDuration) {
    if (track < 0 || track >= 1000 || !std::isfinite(mixDuration)) return nullptr;
    if (size_t(track) >= tracks.size()) tracks.resize(size_t(track) + 1, nullptr);
    TrackEntry* entry = new TrackEntry();
    entry->animation = EmptyAnimation();
    entry->trackIndex = track;
    entry->mixDuration = mixDuration < 0 ? 0 : mixDuration;
    if (TrackEntry* current = tracks[size_t(track)]) {
        if (current->mixingFrom != nullptr) {
            DisposeEntry(current->mixingFrom);
            current->mixingFrom = nullptr;
        }
        Fire(EventInterrupt, current, nullptr);
        // Linked even when the duration is 0, unlike in SetAnimation: the next Apply needs the old
        // entry to put what it keyed back to its base values.
        entry->mixingFrom = current;
    }
    tracks[size_t(track)] = entry;
    Fire(EventStart, entry, nullptr);
    Drain();
    return entry;
}

// Stops the track at once, with no fade, and ends any entry still being mixed out. The skeleton is
// not touched here.
void AnimationState::ClearTrack(int track) {
    if (track < 0 || size_t(track) >= tracks.size() || tracks[size_t(track)] == nullptr) return;
    DisposeEntry(tracks[size_t(track)]);
    tracks[size_t(track)] = nullptr;
    Drain();
}

void AnimationState::ClearTracks() {
    for (size_t i = 0; i < tracks.size(); ++i)
        if (tracks[i] != nullptr) {
            DisposeEntry(tracks[i]);
            tracks[i] = nullptr;
        }
    // Emptied before draining, so animations a listener starts in response are kept.
    tracks.clear();
    Drain();
}

// Null means either a track number out of range or a track with nothing on it.
TrackEntry* AnimationState::GetCurrent(int track) const {
    if (track < 0 || size_t(track) >= tracks.size()) return nullptr;
    return tracks[size_t(track)];
}

}  // namespace spine
