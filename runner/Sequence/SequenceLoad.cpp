/*
 * Turns the ACRV and SEQN chunks of a game file into curves and sequences and hands them to their
 * managers. Each loader runs the same reading code twice over one Cursor: a check pass that makes
 * no curve, track or sequence, then a build pass, so a malformed chunk is refused before anything
 * is built. Tracks, keyframes and embedded curves are read recursively below a sequence record,
 * and SeqnState carries the track numbering that links between tracks rely on. Sequence_Prepare
 * runs after loading and turns the script names and indexes found there into method values.
 */
#include "runner/Sequence/SequenceLoad.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <type_traits>
#include <vector>

#include "runner/Code/BuiltinFunctions.h"
#include "runner/Code/Console.h"
#include "runner/Code/GC.h"
#include "runner/Code/RValue.h"
#include "runner/Code/ScriptCall.h"
#include "runner/Sequence/AnimCurve.h"
#include "runner/Sequence/KeyframeStore.h"
#include "runner/Sequence/ParameterTrack.h"
#include "runner/Sequence/Sequence.h"
#include "runner/Sequence/TrackKeys.h"
#include "runner/Sequence/Tracks.h"
#include "runner/Variable/QXObjectBase.h"

namespace sequence_load_impl {

// Deeper sub-track nesting than this is refused (the reader recurses).
constexpr int32_t kMaxTrackDepth = 64;
// Smooth and bezier caches grow with iterations; more is refused.
constexpr int32_t kMaxIterations = 4096;

// A track model name without its first two characters, and the kind number it stands for in the
// file and in SequenceTrack_Create.
struct ModelRow {
    const char* text;
    int32_t kind;
};
// The kinds have gaps: 12, 15 and 16 have no row, so no model name leads to them. A new row also
// needs a case in ReadKeyframeBlock, or an exclusion in HasKeyframeBlock, or the reader stops at
// the wrong place in the record.
constexpr ModelRow kModels[] = {
    {"GraphicTrack", 1},      {"AudioTrack", 2},         {"RealTrack", 3},          {"ColourTrack", 4},
    {"BoolTrack", 5},         {"StringTrack", 6},        {"SequenceTrack", 7},      {"ClipMaskTrack", 8},
    {"ClipMask_Mask", 9},     {"ClipMask_Subject", 10},  {"GroupTrack", 11},        {"SpriteFramesTrack", 13},
    {"InstanceTrack", 14},    {"TextTrack", 17},         {"ParticleTrack", 18},     {"AudioEffectTrack", 19},
};

// Kinds 8 to 11 have no keyframe block; their record ends after the sub-tracks. Reading a block
// for them would eat the start of the next record.
bool HasKeyframeBlock(int32_t kind) { return kind < 8 || kind > 11; }
// These kinds carry one more word, the interpolation, ahead of their keyframe count.
bool HasInterpolation(int32_t kind) { return kind == 3 || kind == 4 || kind == 19; }

// A bounded reader over the file. Records are read inside [pos, end) (the
// chunk); texts anywhere in the file. In the check pass (build false) no
// object is made; the build pass runs the same code over a checked chunk.
struct Cursor {
    const uint8_t* image = nullptr;
    size_t imageSize = 0;
    // Offset in the file, not in the chunk, as are the offsets of records and texts; end is the
    // first offset past the chunk.
    size_t pos = 0;
    size_t end = 0;
    bool build = false;
    std::string error;
    std::string chunk;   // "ACRV" or "SEQN"
    std::string record;  // "curve 2", "sequence 0 track 3", ...

    // Keeps only the first error, the one nearest the cause, and returns false so that callers can
    // write "return Fail(...)". A finished text looks like "ACRV: curve 2: channel count is
    // negative (-1)". Parts beyond the 255 characters of the buffer are cut.
    bool Fail(const char* format, ...) {
        if (!error.empty()) return false;
        char text[256];
        va_list args;
        va_start(args, format);
        std::vsnprintf(text, sizeof(text), format, args);
        va_end(args);
        error = chunk + ": " + (record.empty() ? "" : record + ": ") + text;
        return false;
    }
    // The test of pos against end comes first because both are unsigned: with pos past end, as
    // Align4 can leave it, end - pos would wrap to a huge number and let the read through.
    bool Need(size_t n, const char* what) {
        if (pos <= end && end - pos >= n) return true;
        return Fail("%s runs past the end of the chunk", what);
    }
    bool U32(uint32_t& v, const char* what) {
        if (!Need(4, what)) return false;
        // Copied byte by byte since pos need not be a multiple of 4; the bytes are taken in the
        // machine's own order.
        std::memcpy(&v, image + pos, 4);
        pos += 4;
        return true;
    }
    bool I32(int32_t& v, const char* what) {
        uint32_t u;
        if (!U32(u, what)) return false;
        v = int32_t(u);
        return true;
    }
    bool F32(float& v, const char* what) {
        uint32_t u;
        if (!U32(u, what)) return false;
        std::memcpy(&v, &u, 4);
        return true;
    }
    // A count of records of at least minBytes each that must fit in the rest.
    bool Count(int32_t& n, size_t minBytes, const char* what) {
        if (!I32(n, what)) return false;
        if (n < 0) return Fail("%s is negative (%d)", what, n);
        // The product is taken in 64 bits so that a large count cannot wrap. With 100 bytes left
        // and 24 bytes a record, 4 passes (96) and 5 fails (120). Callers size vectors and loops
        // by n, so this also bounds their memory and time by the size of the chunk.
        if (minBytes > 0 && uint64_t(n) * minBytes > end - pos) return Fail("%s (%d) does not fit in the chunk", what, n);
        return true;
    }
    // A text reference: 0 is none; else a NUL-terminated text in the file.
    bool TextRef(const char*& out, const char* what) {
        uint32_t ref;
        if (!U32(ref, what)) return false;
        out = nullptr;
        if (ref == 0) return true;
        // The NUL must come before the end of the file, so strlen and strcmp on the result stay
        // inside it. The pointer leads into the image itself and is good only as long as the image
        // is.
        if (ref >= imageSize || std::memchr(image + ref, 0, imageSize - ref) == nullptr)
            return Fail("%s (offset %u) is not a text inside the file", what, ref);
        out = reinterpret_cast<const char*>(image + ref);
        return true;
    }
    // Rounds up to a multiple of 4 counted from the start of the file: 1002 becomes 1004, 1004
    // stays. It does no bounds check; the next read does that.
    void Align4() { pos = (pos + 3) & ~size_t(3); }
};

// Channels and points of a curve record, after its channel count.
bool ReadCurveChannels(Cursor& c, CAnimCurve* curve) {
    int32_t channels;
    // 16 bytes are the four words each channel has at least: name, type, iterations and point
    // count. The 24 below are the six floats of a point.
    if (!c.Count(channels, 16, "channel count")) return false;
    for (int32_t i = 0; i < channels; ++i) {
        const char* name;
        int32_t type, iterations, points;
        if (!c.TextRef(name, "channel name") || !c.I32(type, "channel type") || !c.I32(iterations, "iterations") ||
            !c.Count(points, 24, "point count"))
            return false;
        if (iterations < 0 || iterations > kMaxIterations)
            return c.Fail("channel %d has %d iterations (0 to %d allowed)", i, iterations, kMaxIterations);
        // Stays null in the check pass, where the loops below still consume every float so that
        // both passes walk the same bytes.
        CAnimCurveChannel* channel = nullptr;
        if (c.build) {
            channel = new CAnimCurveChannel();
            channel->SetName(name);
            channel->type = type;
            channel->iterations = iterations;
            channel->points.reserve(size_t(points));
            channel->MarkChanged();
        }
        for (int32_t p = 0; p < points; ++p) {
            float v[6];
            for (float& f : v)
                if (!c.F32(f, "point")) return false;
            // The test comes after the six reads, not before them; skipping the reads would leave
            // pos in the middle of the points.
            if (channel == nullptr) continue;
            auto* point = new CCurvePoint();
            point->posx = v[0];
            point->value = v[1];
            point->inHandleX = v[2];
            point->inHandleY = v[3];
            point->outHandleX = v[4];
            point->outHandleY = v[5];
            point->MarkChanged();
            channel->AddPoint(point);
        }
        if (curve != nullptr) curve->AddChannel(channel);
    }
    return true;
}

// An embedded curve record: an unread word, then the channels. Listed
// curves enter the curve table as NewCurve does; unlisted ones keep index -1.
bool ReadEmbeddedCurve(Cursor& c, bool listed, CAnimCurve** out) {
    *out = nullptr;
    // Read only to step over it; the channel count follows directly.
    uint32_t unread;
    if (!c.U32(unread, "embedded curve")) return false;
    CAnimCurve* curve = nullptr;
    if (c.build) {
        // A listed curve goes through the manager because others may look it up by index; an
        // unlisted one is reached only through the key that holds it.
        curve = listed ? CAnimCurveManager::NewCurve() : new CAnimCurve();
        if (curve != nullptr) curve->MarkChanged();
    }
    if (!ReadCurveChannels(c, curve)) return false;
    *out = curve;
    return true;
}

// --- ACRV ----------------------------------------------------------------------

// Offsets of a chunk's record table: N, then N offsets, each 0 or inside
// the chunk.
bool ReadOffsetTable(Cursor& c, std::vector<uint32_t>& offsets, size_t chunkStart) {
    uint32_t unread;
    int32_t n;
    if (!c.U32(unread, "header") || !c.Count(n, 4, "entry count")) return false;
    // Count has already shown that n offsets of 4 bytes fit in the chunk, so this allocation
    // cannot exceed the chunk's own size.
    offsets.resize(size_t(n));
    for (int32_t i = 0; i < n; ++i) {
        if (!c.U32(offsets[size_t(i)], "offset table")) return false;
        const uint32_t at = offsets[size_t(i)];
        // Offsets count from the start of the file, so they are held against the chunk's place in
        // it. Only the start of a record is checked here; its length is checked read by read.
        if (at != 0 && (at < chunkStart || at >= c.end))
            return c.Fail("entry %d: offset %u is outside the chunk", i, at);
    }
    return true;
}

// Reads the curve at each offset into the same slot of built. An offset of 0 leaves its slot null
// instead of closing the gap, since curves are named by index: offsets {0, 120} give an empty slot
// 0 and a curve in slot 1.
bool ReadCurves(Cursor& c, const std::vector<uint32_t>& offsets, std::vector<CAnimCurve*>* built) {
    for (size_t i = 0; i < offsets.size(); ++i) {
        if (offsets[i] == 0) continue;
        c.record = "curve " + std::to_string(i);
        // Each record is found by its offset alone, so records may lie in any order and the build
        // pass need not read the table again.
        c.pos = offsets[i];
        const char* name;
        uint32_t unread;
        if (!c.TextRef(name, "name") || !c.U32(unread, "header")) return false;
        CAnimCurve* curve = nullptr;
        if (c.build) {
            curve = new CAnimCurve();
            curve->SetName(name);
            curve->MarkChanged();
        }
        if (!ReadCurveChannels(c, curve)) return false;
        if (built != nullptr) (*built)[i] = curve;
    }
    c.record.clear();
    return true;
}

// --- SEQN ----------------------------------------------------------------------

// One chunk's (or one record's) reading state: the tracks in construction
// order, which file link ids name.
constexpr uint32_t kUnresolvedLink = 0xFFFFFFFFu;

struct SeqnState {
    // A track's position here is its file link id. The check pass pushes nulls, so nothing may
    // follow these pointers there.
    std::vector<CSequenceBaseTrack*> tracks;
    struct PendingLink {
        CSequenceBaseTrack* track;
        uint32_t fileId;
    };
    // Links whose id was not yet in tracks when their track was read; FinishLinks empties the
    // list.
    std::vector<PendingLink> pending;
};

bool ReadKeyframeHeader(Cursor& c, float& frame, float& length, bool& stretch, bool& disabled, int32_t& channels,
                        size_t channelBytes) {
    // The five words of this header are the 20 bytes that callers give Count as the least size of
    // a keyframe.
    uint32_t s, d;
    if (!c.F32(frame, "keyframe frame") || !c.F32(length, "keyframe length") || !c.U32(s, "keyframe stretch") ||
        !c.U32(d, "keyframe disabled") || !c.Count(channels, channelBytes, "channel count"))
        return false;
    stretch = s != 0;
    disabled = d != 0;
    // A NaN compares false with everything, which would break the strict ordering that the sort in
    // AddSorted depends on.
    if (std::isnan(frame)) return c.Fail("a keyframe frame is not a number");
    return true;
}

// Keyframes of one block, added to their store in ascending order (a stable
// sort keeps the first of equal frames, which the store keeps), so that a
// block in any order costs n log n rather than n squared.
template <class K>
struct PendingKeyframe {
    // The map is owned by this entry until AddSorted passes it to a store or deletes it.
    float frame, length;
    bool stretch, disabled;
    ChannelMap<K>* map;
};
template <class K>
void AddSorted(CKeyFrameStore<K>* store, std::vector<PendingKeyframe<K>>& pending) {
    std::stable_sort(pending.begin(), pending.end(),
                     [](const PendingKeyframe<K>& a, const PendingKeyframe<K>& b) { return a.frame < b.frame; });
    // Each map either goes to the store or is deleted here, when the store refuses it or there is
    // none. Passing a null store is thus the way to throw away a half-read block.
    for (PendingKeyframe<K>& p : pending)
        if (store == nullptr || !store->AddKeyframe(p.frame, p.length, p.stretch, p.disabled, p.map)) delete p.map;
    pending.clear();
}

// Frames a hair before the end of the sequence are snapped onto it.
float SnapFrame(float frame, float length) {
    // With length 60, frame 59.9999 becomes 60, while 59.5 stays, as do frames at or past the end.
    if (length > frame && frame > length - 0.0002f) return length;
    return frame;
}

// Reads `count` keyframes into store (null in the check pass); fill reads
// the rest of a channel record after its channel into the key (null in the
// check pass).
template <class K, class Fill>
bool ReadKeyframes(Cursor& c, CKeyFrameStore<K>* store, size_t channelBytes, Fill fill) {
    int32_t count;
    // 20 bytes is a keyframe with no channels; the bytes of its channels are checked again in the
    // header, by channelBytes.
    if (!c.Count(count, 20, "keyframe count")) return false;
    std::vector<PendingKeyframe<K>> pending;
    for (int32_t k = 0; k < count; ++k) {
        float frame, length;
        bool stretch, disabled;
        int32_t channels;
        bool ok = ReadKeyframeHeader(c, frame, length, stretch, disabled, channels, channelBytes);
        // Null in the check pass and also when the header failed, so the delete in the failure
        // branch below is harmless.
        ChannelMap<K>* map = ok && c.build ? new ChannelMap<K>() : nullptr;
        for (int32_t ch = 0; ok && ch < channels; ++ch) {
            int32_t channel;
            ok = c.I32(channel, "channel");
            if (!ok) break;
            K* key = nullptr;
            if (c.build) {
                key = new K();
                key->channel = channel;
            }
            // fill must consume the same bytes whether key is null or not, or the build pass would
            // drift away from what was checked.
            ok = fill(key);
            if (ok && map != nullptr) map->Set(channel, key);
        }
        if (!ok) {
            // This keyframe's map is not in pending yet, so it is deleted by itself; the earlier
            // ones go with the call below.
            delete map;
            AddSorted<K>(nullptr, pending);
            return false;
        }
        if (map != nullptr) pending.push_back({frame, length, stretch, disabled, map});
    }
    // The store sees nothing until the whole block has been read, so a block that fails midway
    // adds no keyframes.
    AddSorted(store, pending);
    return true;
}

// Picks where a track's keys go: to the store of the track it links to if that is found, else to
// its own. This works only for links already resolved, which is why ReadTrack resolves them before
// it reads the keys.
template <class K>
CKeyFrameStore<K>* TargetStore(Cursor& c, CSequenceBaseTrack* track) {
    if (!c.build || track == nullptr) return nullptr;
    IKeyframeStore* store = nullptr;
    if (track->GetTag(eTag_Link) != nullptr) store = CSequenceBaseTrack::GetLinkedKeyframeStore(track);
    if (store == nullptr) store = track->GetKeyframeStore();
    // A hostile chunk can give a track keys of another kind than its store
    // (or link it to one): those keys are read and dropped.
    return dynamic_cast<CKeyFrameStore<K>*>(store);
}

// Reads value, flag and curve index; with the channel word read before them these are the 16 bytes
// given to ReadKeyframes. A non-zero flag means that a whole curve record follows and the key
// holds that curve itself; with flag 0 the key has just the index.
template <class K>
bool ReadCurveKey(Cursor& c, K* key, auto&& readValue) {
    int32_t flag, curveIndex;
    if (!readValue(key) || !c.I32(flag, "curve flag") || !c.I32(curveIndex, "curve index")) return false;
    if (key != nullptr) {
        key->curve.curveEmbedded = uint32_t(flag);
        key->curve.curve = curveIndex;
    }
    if (flag == 0) return true;
    CAnimCurve* embedded = nullptr;
    if (!ReadEmbeddedCurve(c, false, &embedded)) return false;
    if (key != nullptr) {
        key->curve.embeddedCurve = embedded;
        // The collector must be told that the key now refers to the curve, as no table lists it
        // and this key is what keeps it alive.
        GC_WriteBarrier(key, embedded);
    }
    return true;
}

// Reads the block that ends a track record: padding, the interpolation word for some kinds, then
// the keyframes of the kind's key type. The byte count passed in each case is the channel word
// plus the fixed words its fill reads, such as 28 for a text key: seven words of 4. Change both
// together.
bool ReadKeyframeBlock(Cursor& c, CSequenceBaseTrack* track, int32_t kind) {
    c.Align4();
    if (HasInterpolation(kind)) {
        uint32_t interpolation;
        if (!c.U32(interpolation, "interpolation")) return false;
        // The cast gives null for a null track, so in the check pass the word is read and dropped.
        if (auto* p = dynamic_cast<CSequenceParameterTrack*>(track)) p->interpolation = int32_t(interpolation);
    }
    // A null field means the check pass: the word is consumed and stored nowhere.
    auto i32 = [&c](int32_t* field, const char* what) {
        int32_t v;
        if (!c.I32(v, what)) return false;
        if (field != nullptr) *field = v;
        return true;
    };
    switch (kind) {
        case 1:
            return ReadKeyframes<CGraphicTrackKey>(c, TargetStore<CGraphicTrackKey>(c, track), 8, [&](CGraphicTrackKey* k) {
                return i32(k ? &k->spriteIndex : nullptr, "sprite index");
            });
        case 2:
            return ReadKeyframes<CAudioTrackKey>(c, TargetStore<CAudioTrackKey>(c, track), 16, [&](CAudioTrackKey* k) {
                return i32(k ? &k->soundIndex : nullptr, "sound index") &&
                       i32(k ? &k->emitterIndex : nullptr, "emitter index") &&
                       i32(k ? &k->playbackMode : nullptr, "playback mode");
            });
        case 3:
            return ReadKeyframes<CRealTrackKey>(c, TargetStore<CRealTrackKey>(c, track), 16, [&](CRealTrackKey* k) {
                return ReadCurveKey(c, k, [&](CRealTrackKey* key) {
                    float v;
                    if (!c.F32(v, "value")) return false;
                    if (key != nullptr) key->value = v;
                    return true;
                });
            });
        case 4:
            return ReadKeyframes<CColorTrackKey>(c, TargetStore<CColorTrackKey>(c, track), 16, [&](CColorTrackKey* k) {
                return ReadCurveKey(c, k, [&](CColorTrackKey* key) {
                    uint32_t v;
                    if (!c.U32(v, "colour")) return false;
                    if (key != nullptr) key->colour = v;
                    return true;
                });
            });
        case 5:
            return ReadKeyframes<CBoolTrackKey>(c, TargetStore<CBoolTrackKey>(c, track), 8, [&](CBoolTrackKey* k) {
                uint32_t v;
                if (!c.U32(v, "value")) return false;
                // Only the low byte decides: 1 gives true, 0x100 gives false.
                if (k != nullptr) k->value = (v & 0xFFu) != 0;
                return true;
            });
        case 6:
            return ReadKeyframes<CStringTrackKey>(c, TargetStore<CStringTrackKey>(c, track), 8, [&](CStringTrackKey* k) {
                const char* text;
                if (!c.TextRef(text, "value")) return false;
                if (k != nullptr) k->SetValue(text);
                return true;
            });
        case 7:
            return ReadKeyframes<CSequenceTrackKey>(c, TargetStore<CSequenceTrackKey>(c, track), 8,
                                                    [&](CSequenceTrackKey* k) {
                                                        return i32(k ? &k->sequence : nullptr, "sequence index");
                                                    });
        case 13:
            return ReadKeyframes<CSpriteFramesTrackKey>(c, TargetStore<CSpriteFramesTrackKey>(c, track), 8,
                                                        [&](CSpriteFramesTrackKey* k) {
                                                            return i32(k ? &k->imageIndex : nullptr, "image index");
                                                        });
        case 14:
            return ReadKeyframes<CInstanceTrackKey>(c, TargetStore<CInstanceTrackKey>(c, track), 8,
                                                    [&](CInstanceTrackKey* k) {
                                                        return i32(k ? &k->objectIndex : nullptr, "object index");
                                                    });
        case 17:
            return ReadKeyframes<CTextTrackKey>(c, TargetStore<CTextTrackKey>(c, track), 28, [&](CTextTrackKey* k) {
                const char* text;
                uint32_t wrap;
                int32_t alignment, font, wrapMode, origin;
                if (!c.TextRef(text, "text") || !c.U32(wrap, "wrap") || !c.I32(alignment, "alignment") ||
                    !c.I32(font, "font index") || !c.I32(wrapMode, "wrap mode") || !c.I32(origin, "origin"))
                    return false;
                if (k != nullptr) {
                    k->SetText(text);
                    // Exactly 1 turns wrapping on; any other word, 2 for instance, leaves it off.
                    k->wrap = wrap == 1;
                    k->alignment = uint32_t(alignment);
                    k->fontIndex = font;
                    k->wrapMode = wrapMode;
                    k->origin = origin;
                }
                return true;
            });
        case 18:
            return ReadKeyframes<CParticleTrackKey>(c, TargetStore<CParticleTrackKey>(c, track), 8,
                                                    [&](CParticleTrackKey* k) {
                                                        return i32(k ? &k->particleSystemIndex : nullptr,
                                                                   "particle system index");
                                                    });
        case 19:
            return ReadKeyframes<CAudioEffectTrackKey>(c, TargetStore<CAudioEffectTrackKey>(c, track), 16,
                                                       [&](CAudioEffectTrackKey* k) {
                                                           return ReadCurveKey(c, k, [&](CAudioEffectTrackKey* key) {
                                                               float v;
                                                               if (!c.F32(v, "value")) return false;
                                                               if (key != nullptr) key->value = v;
                                                               return true;
                                                           });
                                                       });
        // ReadTrack does not come here with kinds 8 to 11, since HasKeyframeBlock stops them; the
        // other kinds in kModels have their case above.
        default: return true;
    }
}

// Turns a file link id into the runtime id of the track it names when that
// track is already made and of the same kind; a link naming a later track
// waits for the end of the chunk, a bad one is dropped.
void ResolveLink(SeqnState& state, CSequenceBaseTrack* track, uint32_t fileId, bool final) {
    // Only the build pass calls this, with a real track. A track whose link tag is already gone is
    // left alone.
    auto* tag = static_cast<TagLink*>(track->GetTag(eTag_Link));
    if (tag == nullptr) return;
    if (fileId < state.tracks.size()) {
        CSequenceBaseTrack* target = state.tracks[fileId];
        // A track linked to itself, or to one of another type, loses its tag and from then on uses
        // its own store.
        if (target != track && target->type == track->type) {
            tag->trackId = target->id;
            tag->linked = nullptr;
            return;
        }
        track->RemoveTag(eTag_Link);
        return;
    }
    // At the end of the chunk no more tracks will come, so an id still outside the list names
    // nothing.
    if (final) {
        track->RemoveTag(eTag_Link);
        return;
    }
    state.pending.push_back({track, fileId});
}

// Reads one track with its sub-tracks. The parts come in a fixed order: header, tags, resources,
// sub-tracks, keyframes. The new track is returned still held as a global object, and the caller
// lets it go once it has attached it.
bool ReadTrack(Cursor& c, SeqnState& state, int32_t depth, CSequenceBaseTrack** out) {
    *out = nullptr;
    // Tracks directly in a sequence have depth 0, so depth 64 is still read and 65 fails.
    if (depth > kMaxTrackDepth) return c.Fail("sub-tracks nest deeper than %d", kMaxTrackDepth);
    const char* model;
    const char* name;
    int32_t subType, tags, resources, subTracks;
    uint32_t traits, creationOnly;
    // These eight words make the 32 bytes that Count takes as the least size of a track. The three
    // counts are checked one by one here; their contents are checked as they are read.
    if (!c.TextRef(model, "track model name") || !c.TextRef(name, "track name") || !c.I32(subType, "subType") ||
        !c.U32(traits, "traits") || !c.U32(creationOnly, "creation-only flag") || !c.Count(tags, 4, "tag count") ||
        !c.Count(resources, 4, "resource count") || !c.Count(subTracks, 32, "sub-track count"))
        return false;
    const int32_t kind = SequenceTrack_KindFromModel(model);
    // An unknown model fails the whole chunk instead of being skipped: the record has no length,
    // so the start of the next one could not be found.
    if (kind == 0) return c.Fail("unknown track model name \"%s\"", model != nullptr ? model : "");
    CSequenceBaseTrack* track = nullptr;
    if (c.build) {
        track = SequenceTrack_Create(kind);
        if (track == nullptr) return c.Fail("track of kind %d cannot be made", kind);
        // Pushed before the sub-tracks are read, so ids run parent first: a track with two plain
        // sub-tracks takes 0, 1 and 2, and the next track takes 3. The count goes on from one
        // sequence of the chunk to the next.
        state.tracks.push_back(track);
        // Kept alive until attached to its parent (let go below).
        AddGlobalObject(track);
        track->SetName(name);
        track->subType = subType;
        track->traits = traits;
        track->creationOnly = creationOnly != 0;
    } else {
        state.tracks.push_back(nullptr);
    }
    bool ok = true;
    // 64 bits wide so that -1 can mean no link while every 32-bit id stays usable. If the tag
    // occurs twice, the last id counts.
    int64_t linkId = -1;
    for (int32_t i = 0; ok && i < tags; ++i) {
        uint32_t type;
        ok = c.U32(type, "tag type");
        if (!ok) break;
        // Only a link has a word after its type. Tags of other types are a single word, and those
        // not handled below are passed over.
        if (type == eTag_Link) {
            uint32_t id;
            ok = c.U32(id, "link tag");
            if (ok && track != nullptr) {
                // The file's id is no runtime id: the tag names no track
                // until the link is resolved (a link to a later track waits
                // for the chunk's end, and this track's keys meanwhile go
                // to its own store).
                track->AddTag(new TagLink(kUnresolvedLink));
                linkId = id;
            }
        } else if ((type == eTag_Invisible || type == eTag_Disable) && track != nullptr) {
            track->AddTag(TrackTag_MakeFlag(int32_t(type)));
        }
    }
    // Must come before the keyframe block: once the link is resolved, TargetStore can send this
    // track's keys to the store of the track it names.
    if (ok && track != nullptr && linkId >= 0) ResolveLink(state, track, uint32_t(linkId), false);
    for (int32_t i = 0; ok && i < resources; ++i) {
        const char* typeName;
        ok = c.TextRef(typeName, "resource type name");
        // For other resource types just the name is consumed. When the read fails, continue leads
        // back to the loop test, which ends the loop because ok is false.
        if (!ok || typeName == nullptr || std::strcmp(typeName, "VNAnimCurve") != 0) continue;
        CAnimCurve* curve = nullptr;
        ok = ReadEmbeddedCurve(c, true, &curve);
        if (ok && track != nullptr && curve != nullptr) {
            // The track holds the curve from here, and the barrier tells the collector of the new
            // reference.
            track->ownedCurves.push_back(curve);
            GC_WriteBarrier(track, curve);
        }
    }
    for (int32_t i = 0; ok && i < subTracks; ++i) {
        CSequenceBaseTrack* sub = nullptr;
        ok = ReadTrack(c, state, depth + 1, &sub);
        if (ok && sub != nullptr) {
            // Attach first, let go second: between the two steps in the other order nothing would
            // hold the sub-track, and the collector could free it.
            CSequenceBaseTrack::AddSubTrack(track, sub, false);
            RemoveGlobalObject(sub);
        }
    }
    if (ok && HasKeyframeBlock(kind)) ok = ReadKeyframeBlock(c, track, kind);
    if (!ok) return false;
    *out = track;
    return true;
}

// Reads the message or moment keyframes of a sequence. K picks the layout of the events; moments
// only changes the wording of an error. The length in the file is read but replaced by 0, so these
// keyframes mark a point in time.
template <class K>
bool ReadEventKeyframes(Cursor& c, CKeyFrameStore<K>* store, float sequenceLength, bool moments) {
    int32_t count;
    if (!c.Count(count, 20, moments ? "moment count" : "message count")) return false;
    std::vector<PendingKeyframe<K>> pending;
    for (int32_t k = 0; k < count; ++k) {
        float frame, length;
        bool stretch, disabled;
        int32_t channels;
        // 8 bytes are the channel and its event count; names and messages come on top.
        if (!ReadKeyframeHeader(c, frame, length, stretch, disabled, channels, 8)) {
            AddSorted<K>(nullptr, pending);
            return false;
        }
        ChannelMap<K>* map = c.build ? new ChannelMap<K>() : nullptr;
        bool ok = true;
        for (int32_t ch = 0; ok && ch < channels; ++ch) {
            int32_t channel, n;
            ok = c.I32(channel, "channel") && c.I32(n, "event count");
            if (!ok) break;
            K* key = c.build ? new K() : nullptr;
            if (key != nullptr) key->channel = channel;
            if constexpr (std::is_same_v<K, CMomentEventKey>) {
                // A channel with a count of 0 gets no name here, and no text word is read for it.
                if (n > 0) {
                    const char* name;
                    ok = c.TextRef(name, "moment name");
                    if (ok && key != nullptr && name != nullptr) key->SetName(name);
                }
            } else {
                // Checked by hand because n was read above for both key types; each message is one
                // 4-byte text reference.
                if (n < 0 || uint64_t(n) * 4 > c.end - c.pos) {
                    ok = c.Fail("message count %d does not fit in the chunk", n);
                    break;
                }
                for (int32_t m = 0; ok && m < n; ++m) {
                    const char* text;
                    ok = c.TextRef(text, "message");
                    if (ok && key != nullptr) key->AddMessage(text);
                }
            }
            if (ok && map != nullptr) map->Set(channel, key);
        }
        if (!ok) {
            delete map;
            AddSorted<K>(nullptr, pending);
            return false;
        }
        // Done before sorting, so that order and equal frames are judged on the snapped values.
        // Two frames both within the margin become equal, and the first in the file is the one
        // kept.
        frame = SnapFrame(frame, sequenceLength);
        if (map != nullptr) pending.push_back({frame, 0.0f, stretch, disabled, map});
    }
    AddSorted(store, pending);
    return true;
}

// One sequence record at c.pos into sequence (null in the check pass).
bool ReadSequenceRecord(Cursor& c, SeqnState& state, CSequence* sequence) {
    const char* name;
    int32_t mode, speedType, xOrigin, yOrigin;
    float speed, length, volume;
    uint32_t extra[2];
    // These ten words make up the fixed head of the record. The length among them is needed
    // further down to snap message and moment frames.
    if (!c.TextRef(name, "name") || !c.I32(mode, "playback mode") || !c.F32(speed, "playback speed") ||
        !c.I32(speedType, "playback speed type") || !c.F32(length, "length") || !c.I32(xOrigin, "x origin") ||
        !c.I32(yOrigin, "y origin") || !c.F32(volume, "volume") || !c.U32(extra[0], "header") ||
        !c.U32(extra[1], "header"))
        return false;
    CKeyFrameStore<CMessageEventKey>* messages = nullptr;
    CKeyFrameStore<CMomentEventKey>* moments = nullptr;
    if (sequence != nullptr) {
        sequence->name = name != nullptr ? name : "";
        sequence->playbackMode = mode;
        sequence->playbackSpeed = speed;
        sequence->playbackSpeedType = speedType;
        sequence->length = length;
        sequence->xOrigin = float(xOrigin);
        sequence->yOrigin = float(yOrigin);
        sequence->volume = volume;
        sequence->extra[0] = extra[0];
        sequence->extra[1] = extra[1];
        // The stores the sequence was made with (marked by it).
        messages = static_cast<CKeyFrameStore<CMessageEventKey>*>(sequence->messageKeyframes);
        moments = static_cast<CKeyFrameStore<CMomentEventKey>*>(sequence->momentKeyframes);
    }
    // The rest of the record is in a fixed order: messages, tracks, event scripts, moments.
    if (!ReadEventKeyframes(c, messages, length, false)) return false;
    int32_t tracks;
    if (!c.Count(tracks, 32, "track count")) return false;
    for (int32_t i = 0; i < tracks; ++i) {
        CSequenceBaseTrack* track = nullptr;
        if (!ReadTrack(c, state, 0, &track)) return false;
        // The list holds them in the reverse of file order; the sequence
        // marks them from now on.
        if (sequence != nullptr && track != nullptr) {
            sequence->AddTrack(track, false);
            RemoveGlobalObject(track);
        }
    }
    int32_t events;
    if (!c.Count(events, 8, "event-script count")) return false;
    for (int32_t i = 0; i < events; ++i) {
        int32_t kind;
        const char* script;
        if (!c.I32(kind, "event kind") || !c.TextRef(script, "event script name")) return false;
        // Kinds name the seven event members; others have none.
        if (sequence == nullptr || kind < 0 || kind > 6 || script == nullptr || script[0] == 0) continue;
        int32_t index = -1;
        // A name that is not found is dropped without an error, so the scripts must be known to
        // Function_Find before sequences are loaded.
        if (!Function_Find(script, &index) || index < 0) continue;
        bool replaced = false;
        // One entry per kind: if the file names two scripts for the same event, the later one
        // takes the place of the earlier.
        for (auto& e : sequence->eventScripts)
            if (e.first == kind) {
                e.second = index;
                replaced = true;
            }
        if (!replaced) sequence->eventScripts.push_back({kind, index});
    }
    return ReadEventKeyframes(c, moments, length, true);
}

// Called once the last record has been read, when every track has its id. With final set,
// ResolveLink either resolves a link or removes it and puts nothing back in the list.
void FinishLinks(SeqnState& state) {
    std::vector<SeqnState::PendingLink> pending;
    pending.swap(state.pending);
    for (const auto& p : pending) ResolveLink(state, p.track, p.fileId, true);
}

// Holds a method value for a function index and frees it at the end of the scope; whoever wants to
// keep the value copies it with RValue_Assign first. Check its kind before use, as it can be
// undefined.
struct MethodValue {
    RValue value;
    explicit MethodValue(int32_t functionIndex) {
        RValue_InitUndefined(&value);
        // An unbound method, made by the "method" builtin (undefined target,
        // the index); undefined without that builtin.
        int32_t row = kFunctionIndexNone;
        // Function_CallBuiltin is given a builtin's row, so an index at or past the builtin count
        // is turned away even if the name was found.
        if (!Function_Find("method", &row) || row < 0 || row >= g_BuiltinFunctionCount) return;
        RValue target, index;
        RValue_InitUndefined(&target);
        RValue_SetReal(&index, double(functionIndex));
        RValue* args[2] = {&target, &index};
        Function_CallBuiltin(nullptr, nullptr, value, 2, row, args);
    }
    ~MethodValue() { RValue_Free(&value); }
};

}  // namespace sequence_load_impl
using namespace sequence_load_impl;

int32_t SequenceTrack_KindFromModel(const char* model) {
    // The first two characters are skipped without being looked at: "xxRealTrack" gives 3. The
    // length test keeps model + 2 inside the text, and a name of just two characters matches no
    // row and gives 0.
    if (model == nullptr || std::strlen(model) < 2) return 0;
    for (const ModelRow& row : kModels)
        if (std::strcmp(model + 2, row.text) == 0) return row.kind;
    return 0;
}

// body must point into image, as all offsets count from there. If this returns false, the curve
// table has not been touched, because only the check pass can fail.
bool AnimCurve_LoadChunk(const uint8_t* body, uint32_t size, const uint8_t* image, size_t imageSize,
                         std::string* error) {
    Cursor c;
    c.image = image;
    c.imageSize = imageSize;
    c.chunk = "ACRV";
    const size_t start = size_t(body - image);
    // Compares size with what is left after start rather than adding the two, so the sum cannot
    // overflow.
    if (body == nullptr || image == nullptr || body < image || start > imageSize || size > imageSize - start) {
        if (error) *error = "ACRV: the chunk lies outside the file";
        return false;
    }
    c.pos = start;
    c.end = start + size;
    std::vector<uint32_t> offsets;
    if (!ReadOffsetTable(c, offsets, start) || !ReadCurves(c, offsets, nullptr)) {
        if (error) *error = c.error;
        return false;
    }
    c.build = true;
    std::vector<CAnimCurve*> built(offsets.size(), nullptr);
    // The result is not tested: the same code has just accepted the same bytes, and ReadCurves has
    // no failure that belongs to building alone.
    ReadCurves(c, offsets, &built);
    CAnimCurveManager::SetLoaded(built);
    return true;
}

bool AnimCurve_Load(const uint8_t* body, uint32_t size, const uint8_t* image, size_t imageSize) {
    std::string error;
    if (AnimCurve_LoadChunk(body, size, image, imageSize, &error)) return true;
    // The error goes in as an argument, not as the format, because it can contain text from the
    // file with percent signs in it.
    g_ErrorConsole->Output("%s\n", error.c_str());
    return false;
}

namespace {
// A sequence whose record failed: its tracks lose their parent (the
// collector frees them) before it goes.
void DiscardSequence(CSequence* sequence) {
    if (sequence == nullptr) return;
    for (CSequenceBaseTrack* t : sequence->trackList)
        if (t != nullptr && t->parent == sequence) t->parent = nullptr;
    delete sequence;
}
}  // namespace

bool Sequence_LoadChunk(const uint8_t* body, uint32_t size, const uint8_t* image, size_t imageSize,
                        std::string* error) {
    Cursor c;
    c.image = image;
    c.imageSize = imageSize;
    c.chunk = "SEQN";
    const size_t start = size_t(body - image);
    if (body == nullptr || image == nullptr || body < image || start > imageSize || size > imageSize - start) {
        if (error) *error = "SEQN: the chunk lies outside the file";
        return false;
    }
    c.pos = start;
    c.end = start + size;
    std::vector<uint32_t> offsets;
    if (!ReadOffsetTable(c, offsets, start)) {
        if (error) *error = c.error;
        return false;
    }
    // Unlike curves, the second pass can still fail, since SequenceTrack_Create may return null;
    // hence the same error path serves both.
    for (int pass = 0; pass < 2; ++pass) {
        c.build = pass == 1;
        // Made anew for each pass, so that link ids start at 0 again and the nulls of the check
        // pass do not shift them.
        SeqnState state;
        std::vector<CSequence*> built(offsets.size(), nullptr);
        for (size_t i = 0; i < offsets.size(); ++i) {
            if (offsets[i] == 0) continue;
            c.record = "sequence " + std::to_string(i);
            c.pos = offsets[i];
            CSequence* sequence = c.build ? new CSequence() : nullptr;
            if (!ReadSequenceRecord(c, state, sequence)) {
                DiscardSequence(sequence);
                if (error) *error = c.error;
                return false;
            }
            built[i] = sequence;
        }
        if (!c.build) continue;
        // Waits until all sequences are read, because a link may name a track of a later sequence
        // in the chunk.
        FinishLinks(state);
        CSequenceManager::SetLoaded(built);
    }
    return true;
}

bool Sequence_Load(const uint8_t* body, uint32_t size, const uint8_t* image, size_t imageSize) {
    std::string error;
    if (Sequence_LoadChunk(body, size, image, imageSize, &error)) return true;
    g_ErrorConsole->Output("%s\n", error.c_str());
    return false;
}

// Reads a single record between at and end and returns it without passing it to
// CSequenceManager::SetLoaded. Link ids count from 0 within this record alone. Curves among its
// tracks' resources still enter the curve table, through ReadEmbeddedCurve.
CSequence* Sequence_ReadUnlisted(const uint8_t* image, size_t imageSize, size_t at, size_t end, std::string* error) {
    if (image == nullptr || end > imageSize || at >= end) {
        if (error) *error = "the sequence record lies outside the file";
        return nullptr;
    }
    Cursor c;
    c.image = image;
    c.imageSize = imageSize;
    c.chunk = "sequence record";
    for (int pass = 0; pass < 2; ++pass) {
        c.build = pass == 1;
        c.pos = at;
        c.end = end;
        SeqnState state;
        CSequence* sequence = c.build ? new CSequence() : nullptr;
        if (!ReadSequenceRecord(c, state, sequence)) {
            DiscardSequence(sequence);
            if (error) *error = c.error;
            return nullptr;
        }
        if (c.build) {
            FinishLinks(state);
            return sequence;
        }
    }
    // Not reached when run, as the second pass returns on either outcome; it is there so that
    // every path has a return.
    return nullptr;
}

// Binds scripts to the loaded sequences: handlers to their event members, and moment names to the
// "event" member of their keys. It has to run after the sequences are loaded and once the "method"
// builtin can be found, without which nothing is bound.
bool Sequence_Prepare() {
    const int32_t capacity = CSequenceManager::GetSequenceCapacity();
    for (int32_t i = 0; i < capacity; ++i) {
        CSequence* sequence = CSequenceManager::GetSequence(i);
        // Slots can be empty, for instance where the chunk's table held an offset of 0.
        if (sequence == nullptr) continue;
        for (const auto& e : sequence->eventScripts) {
            MethodValue method(e.second);
            // Without a method object, the event gets neither its index in eventMethods nor its
            // member.
            if (RValue_Kind(&method.value) != VALUE_OBJECT) continue;
            sequence->eventMethods[e.first] = e.second;
            // The handler member scripts see (and may replace).
            if (RValue* member = sequence->FindOrAllocVariable(Sequence_EventMemberName(e.first))) {
                RValue_Assign(member, &method.value);
                if (method.value.pObj != nullptr) GC_WriteBarrier(sequence, method.value.pObj);
            }
        }
        auto* moments = static_cast<CKeyFrameStore<CMomentEventKey>*>(sequence->momentKeyframes);
        if (moments == nullptr) continue;
        for (Keyframe<CMomentEventKey>* k : moments->keyframes) {
            // A moment keyframe without a channel has nothing to bind.
            if (k == nullptr || k->channels == nullptr || k->channels->entries.empty()) continue;
            // Only the first channel of a moment keyframe is bound; names in further channels stay
            // as they are.
            CMomentEventKey* key = k->channels->entries.front().key;
            if (key == nullptr || key->name == nullptr) continue;
            int32_t index = -1;
            if (Function_Find(key->name, &index) && index >= 0) {
                MethodValue method(index);
                RValue* member = key->FindOrAllocVariable("event");
                if (member != nullptr && RValue_Kind(&method.value) == VALUE_OBJECT) {
                    RValue_Assign(member, &method.value);
                    if (method.value.pObj != nullptr) GC_WriteBarrier(key, method.value.pObj);
                }
            }
            // The name is dropped after one try, whether or not a function was found, so another
            // run passes over this key and leaves its "event" member alone.
            key->SetName(nullptr);
        }
    }
    return true;
}
