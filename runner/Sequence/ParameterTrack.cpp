/*
 * Turns a track's keyframes into per-channel lists of (frame, value) points and reads values back
 * from them. An evaluation first passes through CheckCurves, which compares change stamps and
 * calls the subclass's BuildChannelCurve when the store has changed or the channel is empty. The
 * overrides hand their key type to the shared BuildChannel template, which writes through
 * AddChannelPoint and AppendCurvePoints. Evaluation then finds the points around the head and
 * holds or blends them. IntegrateChannel reads the same points but never builds them, so a channel
 * must have been evaluated before it can be integrated.
 */
#include "runner/Sequence/ParameterTrack.h"

#include <cmath>

#include "runner/Code/Console.h"
#include "runner/Sound/Audio_Structs.h"

// Grows both vectors together so that a channel number valid for one is valid for the other.
// Channels passed over stay empty and unbuilt: growing from 1 to 4 leaves 1 and 2 that way.
void CSequenceParameterTrack::EnsureChannel(int32_t channel) {
    if (channel >= int32_t(channels.size())) {
        channels.resize(size_t(channel) + 1);
        channelBuilt.resize(size_t(channel) + 1, false);
    }
}

// Points are appended, not sorted in, so callers must add them in frame order for the binary
// searches to work. Adding one also flags the channel as built, which includes it in later
// rebuilds.
void CSequenceParameterTrack::AddChannelPoint(int32_t channel, float frame, float value) {
    if (channel < 0) return;
    EnsureChannel(channel);
    channelBuilt[size_t(channel)] = true;
    channels[size_t(channel)].push_back({frame, value});
}

void CSequenceParameterTrack::AppendCurvePoints(CAnimCurve* curve, int32_t curveChannel, int32_t channel,
                                                float xOffset, float xScale, float yScale) {
    // A null curve, a channel number outside the curve or a null curve channel adds no points.
    if (curve == nullptr || curveChannel < 0 || curveChannel >= int32_t(curve->channels.size())) return;
    CAnimCurveChannel* ch = curve->channels[size_t(curveChannel)];
    if (ch == nullptr) return;
    if (ch->NeedsRebuild()) {
        ch->Rebuild();
        // Taken, not read, as in CAnimCurveChannel::Evaluate.
        ch->changeStamp = int32_t(SequenceChangeCounter_Take());
    }
    // With xOffset 10 and xScale 20, a sample at x 0.5 lands on frame 20.
    for (const CurveCachePoint& p : ch->cache) AddChannelPoint(channel, p.x * xScale + xOffset, p.y * yScale);
}

// Asks the linked store, the one BuildChannel reads, so an edit made there is noticed even when it
// is not the track's own. With no store nothing counts as changed.
bool CSequenceParameterTrack::CurveChangedSince(int32_t stamp) {
    IKeyframeStore* s = GetLinkedKeyframeStore(this);
    return s != nullptr && s->HasChangedSince(stamp);
}

int32_t CSequenceParameterTrack::GetCurveChangeStamp() {
    IKeyframeStore* s = GetLinkedKeyframeStore(this);
    return s != nullptr ? s->changeStamp : changeStamp;
}

// Brings the requested channel up to date. An empty or absent channel is built on each call, a
// filled one only when the store reports a change since changeStamp.
void CSequenceParameterTrack::CheckCurves(int32_t channel, float sequenceLength) {
    bool rebuild;
    if (channel < int32_t(channels.size()) && !channels[size_t(channel)].empty()) {
        rebuild = false;
        const uint32_t now = SequenceChangeCounter_Get();
        // The store is asked at most once per value of the change counter, so repeated evaluations
        // between changes cost only this comparison.
        if (checkStamp < int32_t(now)) {
            rebuild = CurveChangedSince(changeStamp);
            checkStamp = int32_t(now);
        }
    } else {
        rebuild = true;
    }
    if (!rebuild) return;
    // A change concerns the whole store, so the channels already built are rebuilt along with the
    // requested one.
    const int32_t upto = std::max(int32_t(channels.size()), channel + 1);
    for (int32_t c = 0; c < upto; ++c) {
        // The size is read again on each turn because BuildChannelCurve can grow the vector.
        // Existing channels that were never built are skipped, but those past the end are built on
        // the way: channel 3 on an empty track builds 0, 1, 2 and 3.
        if (c < int32_t(channels.size()) && c != channel && !channelBuilt[size_t(c)]) continue;
        BuildChannelCurve(c, sequenceLength);
    }
    // changeStamp only moves forward, so a store with an older stamp does not pull it back.
    const int32_t stamp = GetCurveChangeStamp();
    if (stamp >= changeStamp) changeStamp = stamp;
}

bool CSequenceParameterTrack::EvaluateChannel(int32_t channel, float head, float sequenceLength, float* out) {
    if (out == nullptr || channel < 0) return false;
    CheckCurves(channel, sequenceLength);
    if (channel >= int32_t(channels.size())) return false;
    const std::vector<ChannelPoint>& pts = channels[size_t(channel)];
    const int32_t n = int32_t(pts.size());
    if (n <= 0) return false;
    // Outside the points the nearest end value is held. Past these two tests the head lies between
    // the first and last frame, inclusive.
    if (pts[0].frame > head) {
        *out = pts[0].value;
        return true;
    }
    if (head > pts[size_t(n - 1)].frame) {
        *out = pts[size_t(n - 1)].value;
        return true;
    }
    // Keeps pts[low].frame <= head and narrows until high is low + 1, which leaves the last point
    // at or before the head. With frames 0, 10, 10, 20 and head 10, mid 2 raises low to 2 and mid
    // 3 lowers high to 3, so the second point at 10 wins.
    int32_t low = 0, high = n;
    for (;;) {
        const int32_t mid = (low + high) / 2;
        if (mid == low) break;
        if (pts[size_t(mid)].frame <= head)
            low = mid;
        else
            high = mid;
    }
    const ChannelPoint& p = pts[size_t(low)];
    // low is n - 1 when the head sits exactly on the last frame. There is no following point then,
    // and reading low + 1 would run past the end.
    if (interpolation == 0 || low == n - 1) {
        *out = p.value;
        return true;
    }
    const ChannelPoint& q = pts[size_t(low + 1)];
    const float t = q.frame > p.frame ? (head - p.frame) / (q.frame - p.frame) : 0.0f;
    *out = (1.0f - t) * p.value + t * q.value;
    return true;
}

// Adds three areas: the first value held before the points, the segments between them and the last
// value held after them. For linear points (0, 0) and (10, 10), from 5 to 15, the segment gives 25
// + 12.5 and the tail 50, so 87.5.
bool CSequenceParameterTrack::IntegrateChannel(int32_t channel, float from, float to, float* out) {
    if (out == nullptr || !IsEnabled()) return false;
    IKeyframeStore* own = GetKeyframeStore();
    if (own == nullptr || own->GetKeyframeCount() == 0) return false;
    if (channel < 0 || channel >= int32_t(channels.size()) || channels[size_t(channel)].empty()) return false;
    const std::vector<ChannelPoint>& pts = channels[size_t(channel)];
    if (to - from <= 0) {
        *out = 0;
        return true;
    }
    if (pts.size() == 1) {
        *out = (to - from) * pts[0].value;
        return true;
    }
    double sum = 0;
    const float before = std::min(pts[0].frame, to) - from;
    if (before > 0) sum += double(before) * pts[0].value;
    for (size_t i = 0; i + 1 < pts.size() && pts[i].frame < to; ++i) {
        const ChannelPoint& a = pts[i];
        const ChannelPoint& b = pts[i + 1];
        const float s = std::max(a.frame, from), e = std::min(b.frame, to);
        const float w = e - s;
        // Segments outside the range, or without width such as two points on one frame, add
        // nothing.
        if (!(w > 0)) continue;
        if (interpolation == 1) {
            const float span = b.frame - a.frame;
            const float slope = span > 0 ? (b.value - a.value) / span : 0.0f;
            // The range may enter a segment part way, so the line's value at s is the starting
            // height. The sum is then a rectangle of that height plus the triangle under the
            // slope.
            const float startValue = a.value + slope * (s - a.frame);
            sum += double(startValue) * w + 0.5 * double(slope) * double(w) * double(w);
        } else {
            sum += double(w) * a.value;
        }
    }
    // When from lies past the last point the tail starts at from. A negative total is written as
    // 0.
    const float after = to - std::max(pts.back().frame, from);
    if (after > 0) sum += double(after) * pts.back().value;
    *out = sum < 0 ? 0.0f : float(sum);
    return true;
}

// --- real and colour tracks ----------------------------------------------------------

namespace parameter_track_impl {
QXObjectBase* g_RealTrackPrototype = nullptr;
QXObjectBase* g_ColourTrackPrototype = nullptr;

// The curve a key names or embeds; prints once per build when it names none.
CAnimCurve* KeyCurve(const TrackKeyCurve& c, bool& reported) {
    // An embedded curve takes precedence, and the curve id is then not looked up.
    CAnimCurve* curve = c.curveEmbedded != 0 ? c.embeddedCurve : CAnimCurveManager::GetCurve(c.curve);
    if (curve == nullptr && !reported) {
        g_DebugConsole->Output("Could not find anim curve.\n");
        reported = true;
    }
    return curve;
}
// Id 0 counts as a curve. Only a negative id with nothing embedded means the key holds a plain
// value.
bool HasCurve(const TrackKeyCurve& c) { return c.curveEmbedded != 0 || c.curve >= 0; }

// The shared build of real and colour channels; `colour` picks the colour rules.
template <class Key, class ValueFn>
void BuildChannel(CSequenceParameterTrack* track, CKeyFrameStore<Key>* ownStore, int32_t c, float length, bool colour,
                  ValueFn value) {
    // A stretched last keyframe runs to one frame past the sequence length: length 60 gives 61.
    const float end = length + 1.0f;
    track->AddChannelPoint(c, 0, 0);  // makes the channel
    // Clearing keeps the channel present and flagged as built. If nothing is added below,
    // evaluation finds no points and returns false.
    track->channels[size_t(c)].clear();
    IKeyframeStore* used = CSequenceBaseTrack::GetLinkedKeyframeStore(track);
    // A linked store may hold another key type. The cast then yields null and the channel stays
    // empty.
    auto* store = used == ownStore ? ownStore : dynamic_cast<CKeyFrameStore<Key>*>(used);
    if (store == nullptr) return;
    bool reported = false;
    const size_t count = store->keyframes.size();
    for (size_t i = 0; i < count; ++i) {
        const Keyframe<Key>* k = store->keyframes[i];
        const bool last = i + 1 == count;
        const float f = k->frame, len = k->length;
        const bool s = k->stretch;
        const float nextFrame = last ? 0.0f : store->keyframes[i + 1]->frame;
        Key* key = k->channels->Find(c);
        // A channel without its own key borrows the first entry's. Colour may always do so, since
        // one packed colour holds all four components. Other tracks do so only if that key has a
        // curve, so a plain value does not spread to other channels.
        if (key == nullptr && !k->channels->entries.empty()) {
            Key* fallback = k->channels->entries[0].key;
            if (fallback != nullptr && (colour || HasCurve(fallback->curve))) key = fallback;
        }
        if (key == nullptr) continue;
        if (!HasCurve(key->curve)) {
            // A plain key becomes a flat run. At frame 10 with length 5 it gets points at 10 and
            // 15, or at 10 and 14 for colour. A stretched key runs to the next key or the sequence
            // end instead, and a run of one frame or less gets a single point.
            const float v = value(key, c);
            track->AddChannelPoint(c, f, v);
            const float shorten = colour ? 1.0f : 0.0f;
            if (!s && len > 1.0f) track->AddChannelPoint(c, f + len - shorten, v);
            if (s && last && end - f > 1.0f) track->AddChannelPoint(c, end, v);
            // Without the colour shortening this point shares the next key's frame. The next key's
            // own point is added later and wins the search there, so the value jumps instead of
            // blending.
            if (s && !last && nextFrame > f + 1.0f) track->AddChannelPoint(c, nextFrame - shorten, v);
            continue;
        }
        // d is the number of whole frames the curve is spread over. With sequence length 60, a
        // stretched last key at frame 10 gets 61 - 10 = 51. If the next key is not later than this
        // one, the key's own length stays in use.
        float d = std::trunc(len);
        if (s) {
            if (last) {
                if (end <= 0) continue;
                d = std::trunc(end - f);
            } else if (nextFrame > f) {
                d = std::trunc(nextFrame - f);
            }
        }
        CAnimCurve* curve = KeyCurve(key->curve, reported);
        if (curve == nullptr || curve->channels.empty()) continue;
        // Channels past the curve's last one use that last one, so a single-channel curve can
        // drive all four colour components.
        const int32_t curveChannel = c < int32_t(curve->channels.size()) ? c : int32_t(curve->channels.size()) - 1;
        track->AppendCurvePoints(curve, curveChannel, c, f, d, colour ? 1.0f / 255.0f : 1.0f);
    }
}
}  // namespace parameter_track_impl
using namespace parameter_track_impl;

CSequenceRealTrack::CSequenceRealTrack() {
    type = 3;
    store = new CKeyFrameStore<CRealTrackKey>();
    // The store is a collected object: the barrier reports the new reference, and Mark pushes it
    // on each pass.
    GC_WriteBarrier(this, store);
    SequenceFamily_InitClass(this, &g_RealTrackPrototype, "SequenceRealTrack", "SequenceRealTrackPrototype");
}

bool CSequenceRealTrack::Mark(uint32_t* markBits, int32_t bitCount) {
    if (!CSequenceBaseTrack::Mark(markBits, bitCount)) return false;
    if (store != nullptr) GC_AddToMarkStack(store, false);
    return true;
}

bool CSequenceRealTrack::GetChannelValue(float head, float sequenceLength, void* out) {
    return EvaluateChannel(0, head, sequenceLength, static_cast<float*>(out));
}

void CSequenceRealTrack::BuildChannelCurve(int32_t channel, float sequenceLength) {
    BuildChannel(this, Store(), channel, sequenceLength, false,
                 [](CRealTrackKey* k, int32_t) { return k->value; });
}

CSequenceColorTrack::CSequenceColorTrack() {
    type = 4;
    store = new CKeyFrameStore<CColorTrackKey>();
    GC_WriteBarrier(this, store);
    SequenceFamily_InitClass(this, &g_ColourTrackPrototype, "SequenceColourTrack", "SequenceColourPrototype");
}

bool CSequenceColorTrack::Mark(uint32_t* markBits, int32_t bitCount) {
    if (!CSequenceBaseTrack::Mark(markBits, bitCount)) return false;
    if (store != nullptr) GC_AddToMarkStack(store, false);
    return true;
}

// For 0xFF204060, channels 0 to 3 give 255, 96, 64 and 32.
uint32_t ColourChannel_Component(uint32_t colour, int32_t channel) {
    switch (channel) {
        case 0: return (colour >> 24) & 0xFF;
        case 1: return colour & 0xFF;
        case 2: return (colour >> 8) & 0xFF;
        case 3: return (colour >> 16) & 0xFF;
        default: return 0;
    }
}

// Truncates instead of rounding: 0.5 gives 127.5 and packs as 127. The range tests come before the
// cast because converting an out-of-range float to an integer is undefined.
uint32_t ColourChannel_ToByte(float value) {
    const float product = value * 255.0f;
    if (!(product > 0.0f)) return 0;  // below 0 (and NaN) packs as 0
    if (product >= 255.0f) return 255;
    return uint32_t(product);
}

bool CSequenceColorTrack::GetChannelValue(float head, float sequenceLength, void* out) {
    uint32_t bytes[4];
    for (int32_t c = 0; c < 4; ++c) {
        float v;
        // One channel without a value fails the whole colour, and out is left untouched because it
        // is written only after the loop.
        if (!EvaluateChannel(c, head, sequenceLength, &v)) return false;
        bytes[c] = ColourChannel_ToByte(v);
    }
    *static_cast<uint32_t*>(out) = bytes[1] | (bytes[2] << 8) | (bytes[3] << 16) | (bytes[0] << 24);
    return true;
}

void CSequenceColorTrack::BuildChannelCurve(int32_t channel, float sequenceLength) {
    BuildChannel(this, Store(), channel, sequenceLength, true, [](CColorTrackKey* k, int32_t c) {
        return float(ColourChannel_Component(k->colour, c)) / 255.0f;
    });
}

// --- audio-effect tracks -------------------------------------------------------------

CSequenceAudioEffectTrack::CSequenceAudioEffectTrack() {
    type = 19;
    store = new CKeyFrameStore<CAudioEffectTrackKey>();
    GC_WriteBarrier(this, store);
}

bool CSequenceAudioEffectTrack::Mark(uint32_t* markBits, int32_t bitCount) {
    if (!CSequenceBaseTrack::Mark(markBits, bitCount)) return false;
    if (store != nullptr) GC_AddToMarkStack(store, false);
    if (effect != nullptr) GC_AddToMarkStack(effect, false);
    return true;
}

int32_t AudioEffectTrack_EffectType(int32_t subType) {
    // subTypes 35..45 in order: bitcrusher, compressor, delay, gain, hishelf,
    // hpf2, loshelf, lpf2, peakeq, reverb1, tremolo.
    static const int32_t kTypes[] = {0, 11, 1, 2, 8, 3, 9, 4, 7, 5, 6};
    // subType 38 is index 3 and gives code 2.
    return subType >= 35 && subType <= 45 ? kTypes[subType - 35] : -1;
}

const AudioParamInfo* CSequenceAudioEffectTrack::Descriptor(int32_t channel) const {
    int32_t count = 0;
    const AudioParamInfo* table = nullptr;
    if (subType == 34)
        table = AudioBus_GetParamTable(&count);
    else if (effect != nullptr)
        table = effect->GetParamNames(&count);
    return table != nullptr && channel >= 0 && channel < count ? &table[channel] : nullptr;
}

// Repeats the base search instead of calling it because the stretch before the first point
// differs: the base holds the first value there, while this starts from the parameter's default.
bool CSequenceAudioEffectTrack::EvaluateChannel(int32_t channel, float head, float sequenceLength, float* out) {
    if (out == nullptr || channel < 0) return false;
    CheckCurves(channel, sequenceLength);
    if (channel >= int32_t(channels.size())) return false;
    const std::vector<ChannelPoint>& pts = channels[size_t(channel)];
    const int32_t n = int32_t(pts.size());
    if (n <= 0) return false;
    if (head > pts[size_t(n - 1)].frame) {
        *out = pts[size_t(n - 1)].value;
        return true;
    }
    // Without a descriptor (an effect not made yet) the first point stands
    // in for the default and nothing is floored.
    const AudioParamInfo* d = Descriptor(channel);
    const float fallback = d != nullptr ? float(d->defaultValue) : pts[0].value;
    const bool before = !(pts[0].frame <= head);
    int32_t low = 0;
    if (!before) {
        int32_t high = n;
        for (;;) {
            const int32_t mid = (low + high) / 2;
            if (mid == low) break;
            if (pts[size_t(mid)].frame <= head)
                low = mid;
            else
                high = mid;
        }
    }
    if (interpolation == 0 || (!before && low == n - 1)) {
        *out = before ? fallback : pts[size_t(low)].value;
        return true;
    }
    // Before the first point the value blends from the default at frame 0. Default 1 and a first
    // point (10, 0) give 0.5 at head 5.
    const ChannelPoint a = before ? ChannelPoint{0.0f, fallback} : pts[size_t(low)];
    const ChannelPoint b = before ? pts[0] : pts[size_t(low + 1)];
    const float width = b.frame - a.frame;
    // Channel 0 keeps the left value until the next point. The width test also prevents a division
    // by zero when both points share a frame.
    if (channel == 0 || !(width > 0)) {
        *out = a.value;
        return true;
    }
    const float t = (head - a.frame) / width;
    float v = (1.0f - t) * a.value + t * b.value;
    // Only blended values are floored; the held values returned above are passed on as stored.
    // Half way from 2 to 5 is 3.5 and gives 3.
    if (d != nullptr && d->kind == 1) v = std::floor(v);
    *out = v;
    return true;
}

bool CSequenceAudioEffectTrack::GetChannelValue(float head, float sequenceLength, void* out) {
    return EvaluateChannel(0, head, sequenceLength, static_cast<float*>(out));
}

void CSequenceAudioEffectTrack::BuildChannelCurve(int32_t channel, float sequenceLength) {
    BuildChannel(this, Store(), channel, sequenceLength, false,
                 [](CAudioEffectTrackKey* k, int32_t) { return k->value; });
}
