/*
 * Serialises animation curves and sequences into chunk bodies, strictly by appending, so the order
 * of the calls is the file layout. The two chunk builders first reserve one offset per slot, then
 * append the records and fill the offsets in as each position becomes known. A sequence record
 * nests tracks, their keyframes, the keys of those and any curves embedded in keys or resources,
 * with the track writer calling itself for sub-tracks. Texts go into the writer's string table and
 * leave a reference in the body. Lists are preceded by their counts, so a count and the loop after
 * it must stay in step.
 */
#include "tools/datafile/SequenceChunkWriter.h"

#include "tools/datafile/DataFileLayout.h"

namespace datafile {

namespace {

// An unset text becomes a zero word, while a text that is set, even to an empty string, goes
// through the string table.
void PutTextRef(DataFileWriter& w, ChunkBody& b, const Text& t) {
    if (!t) {
        b.U32(0);
        return;
    }
    b.TextRef(w.AddString(*t));
}

void PutCurveChannels(DataFileWriter& w, ChunkBody& b, const AnimCurveRecord& curve) {
    b.I32(int32_t(curve.channels.size()));
    for (const CurveChannelRecord& ch : curve.channels) {
        PutTextRef(w, b, ch.name);
        b.I32(ch.type);
        b.I32(ch.iterations);
        b.I32(int32_t(ch.points.size()));
        for (const CurvePointRecord& p : ch.points) {
            b.F32(p.posx);
            b.F32(p.value);
            b.F32(p.inX);
            b.F32(p.inY);
            b.F32(p.outX);
            b.F32(p.outY);
        }
    }
}

// The embedded form has one zero word before the channels and no name, so curve.name is dropped
// here. AddAnimCurves writes a name reference ahead of that word.
void PutEmbeddedCurve(DataFileWriter& w, ChunkBody& b, const AnimCurveRecord& curve) {
    b.U32(0);
    PutCurveChannels(w, b, curve);
}

// Shared by track, message and moment keyframes. It ends with the key count, so the caller must
// append exactly k.keys.size() keys next.
void PutHeader(ChunkBody& b, const SeqKeyframeRecord& k) {
    b.F32(k.frame);
    b.F32(k.length);
    b.U32(k.stretch ? 1 : 0);
    b.U32(k.disabled ? 1 : 0);
    b.I32(int32_t(k.keys.size()));
}

void PutCurveKey(DataFileWriter& w, ChunkBody& b, const SeqKeyRecord& key) {
    // An embedded curve forces a nonzero flag: curveFlag 0 becomes 1, while 5 stays 5. Without
    // one, curveFlag is written unchanged.
    const uint32_t flag = key.embedded ? (key.curveFlag != 0 ? key.curveFlag : 1u) : key.curveFlag;
    b.U32(flag);
    b.I32(key.curve);
    // A nonzero flag must be followed by a curve body. If no curve is embedded, an empty one fills
    // the place: the zero word and a channel count of 0.
    if (flag != 0) PutEmbeddedCurve(w, b, key.embedded ? *key.embedded : AnimCurveRecord{});
}

// The kind alone decides which fields follow the channel; values set in the other fields of the
// key are ignored.
void PutKey(DataFileWriter& w, ChunkBody& b, int32_t kind, const SeqKeyRecord& key) {
    b.I32(key.channel);
    switch (kind) {
        case 1:
        case 7:
        case 13:
        case 14:
        case 18: b.I32(key.index); break;
        case 2:
            b.I32(key.index);
            b.I32(key.emitter);
            b.I32(key.mode);
            break;
        case 3:
        case 19:
            b.F32(key.value);
            PutCurveKey(w, b, key);
            break;
        case 4:
            b.U32(key.word);
            PutCurveKey(w, b, key);
            break;
        case 5: b.U32(key.word); break;
        case 6: PutTextRef(w, b, key.text); break;
        case 17:
            PutTextRef(w, b, key.text);
            b.U32(key.wrap);
            b.I32(key.alignment);
            b.I32(key.font);
            b.I32(key.wrapMode);
            b.I32(key.origin);
            break;
        default: break;
    }
}

void PutTrack(DataFileWriter& w, ChunkBody& b, const SeqTrackRecord& t) {
    // An unknown model is written as given (the runner refuses it) and has
    // no keyframe block.
    const int32_t kind = SequenceModelKind(t.model);
    PutTextRef(w, b, Text(t.model));
    PutTextRef(w, b, t.name);
    b.I32(t.subType);
    b.U32(t.traits);
    b.U32(t.creationOnly ? 1 : 0);
    // The three counts stand together ahead of the three lists, which follow in the same order.
    b.I32(int32_t(t.tags.size()));
    b.I32(int32_t(t.resources.size()));
    b.I32(int32_t(t.subTracks.size()));
    for (const SeqTagRecord& tag : t.tags) {
        b.U32(tag.type);
        // Only type 0 carries a second word; writing linkId for another type would shift
        // everything after it.
        if (tag.type == 0) b.U32(tag.linkId);
    }
    for (const SeqResourceRecord& r : t.resources) {
        PutTextRef(w, b, r.typeName);
        if (r.typeName && *r.typeName == "VNAnimCurve") PutEmbeddedCurve(w, b, r.curve);
    }
    // Each sub-track is written whole, with its own keyframe block, before the parent's block
    // begins.
    for (const SeqTrackRecord& sub : t.subTracks) PutTrack(w, b, sub);
    // Kinds 8 to 11 end here too, so keyframes set on such a track are not written.
    if (kind == 0 || (kind >= 8 && kind <= 11)) return;
    // The block starts on a 4-byte boundary of the file (bodies start on one).
    while (b.Size() % 4 != 0) b.U8(0);
    // These are the kinds whose keys PutKey writes with a curve part.
    if (kind == 3 || kind == 4 || kind == 19) b.U32(t.interpolation);
    b.I32(int32_t(t.keyframes.size()));
    for (const SeqKeyframeRecord& k : t.keyframes) {
        PutHeader(b, k);
        for (const SeqKeyRecord& key : k.keys) PutKey(w, b, kind, key);
    }
}

// Pushes a track before descending: A with sub-tracks B and C, followed by D, gives A, B, C, D as
// ordinals 0 to 3.
void CollectTracks(const std::vector<SeqTrackRecord>& tracks, std::vector<const SeqTrackRecord*>& out) {
    for (const SeqTrackRecord& t : tracks) {
        out.push_back(&t);
        CollectTracks(t.subTracks, out);
    }
}

}  // namespace

// Skips the first two characters, whatever they are, and needs an exact match of the rest:
// "VNRealTrack" gives 3, but "RealTrack" is compared as "alTrack" and gives 0.
int32_t SequenceModelKind(const std::string& model) {
    static const std::pair<const char*, int32_t> kModels[] = {
        {"GraphicTrack", 1},   {"AudioTrack", 2},    {"RealTrack", 3},          {"ColourTrack", 4},
        {"BoolTrack", 5},      {"StringTrack", 6},   {"SequenceTrack", 7},      {"ClipMaskTrack", 8},
        {"ClipMask_Mask", 9},  {"ClipMask_Subject", 10}, {"GroupTrack", 11},    {"SpriteFramesTrack", 13},
        {"InstanceTrack", 14}, {"TextTrack", 17},    {"ParticleTrack", 18},     {"AudioEffectTrack", 19},
    };
    // compare throws std::out_of_range when its start position lies past the end of the string, so
    // shorter names leave first.
    if (model.size() < 2) return 0;
    for (const auto& row : kModels)
        if (model.compare(2, std::string::npos, row.first) == 0) return row.second;
    return 0;
}

void PutSequenceRecord(DataFileWriter& w, ChunkBody& b, const SequenceRecord& s) {
    PutTextRef(w, b, s.name);
    b.I32(s.playbackMode);
    b.F32(s.playbackSpeed);
    b.I32(s.playbackSpeedType);
    b.F32(s.length);
    b.I32(s.xOrigin);
    b.I32(s.yOrigin);
    b.F32(s.volume);
    b.U32(s.extra[0]);
    b.U32(s.extra[1]);
    b.I32(int32_t(s.messages.size()));
    for (const SeqKeyframeRecord& k : s.messages) {
        PutHeader(b, k);
        for (const SeqKeyRecord& key : k.keys) {
            b.I32(key.channel);
            b.I32(int32_t(key.messages.size()));
            for (const Text& m : key.messages) PutTextRef(w, b, m);
        }
    }
    b.I32(int32_t(s.tracks.size()));
    for (const SeqTrackRecord& t : s.tracks) PutTrack(w, b, t);
    b.I32(int32_t(s.eventScripts.size()));
    for (const SeqEventScriptRecord& e : s.eventScripts) {
        b.I32(e.kind);
        PutTextRef(w, b, e.script);
    }
    b.I32(int32_t(s.moments.size()));
    for (const SeqKeyframeRecord& k : s.moments) {
        PutHeader(b, k);
        for (const SeqKeyRecord& key : k.keys) {
            b.I32(key.channel);
            b.I32(key.eventCount);
            // The name is present only for a positive count; with 0 the text is skipped even if
            // set.
            if (key.eventCount > 0) PutTextRef(w, b, key.text);
        }
    }
    while (b.Size() % 4 != 0) b.U8(0);
}

size_t AddAnimCurves(DataFileWriter& w, const std::vector<std::optional<AnimCurveRecord>>& curves) {
    ChunkBody b;
    b.U32(0);
    b.U32(uint32_t(curves.size()));
    std::vector<size_t> slots;
    // All offsets are reserved before the first record, which keeps the table in one piece ahead
    // of the data.
    for (size_t i = 0; i < curves.size(); ++i) slots.push_back(b.ReserveRef());
    for (size_t i = 0; i < curves.size(); ++i) {
        if (!curves[i]) {
            b.MarkRecord(std::nullopt);  // its reserved offset stays 0
            continue;
        }
        b.MarkRecord(b.Size());
        b.SetRef(slots[i], b.Size());
        PutTextRef(w, b, curves[i]->name);
        b.U32(0);
        PutCurveChannels(w, b, *curves[i]);
    }
    return w.AddChunk(TAG_ACRV, std::move(b));
}

size_t AddSequences(DataFileWriter& w, const std::vector<std::optional<SequenceRecord>>& sequences) {
    ChunkBody b;
    b.U32(0);
    b.U32(uint32_t(sequences.size()));
    std::vector<size_t> slots;
    for (size_t i = 0; i < sequences.size(); ++i) slots.push_back(b.ReserveRef());
    for (size_t i = 0; i < sequences.size(); ++i) {
        if (!sequences[i]) {
            b.MarkRecord(std::nullopt);  // its reserved offset stays 0
            continue;
        }
        // PutSequenceRecord pads its end to a multiple of 4, so these bytes shift the next record
        // off that boundary: a lead of 6 adds 2. They come before the mark and the reference,
        // which both point at the record itself.
        b.Zeros(sequences[i]->lead % 4);
        b.MarkRecord(b.Size());
        b.SetRef(slots[i], b.Size());
        PutSequenceRecord(w, b, *sequences[i]);
    }
    return w.AddChunk(TAG_SEQN, std::move(b));
}

// Empty slots take no ordinal. The pointers refer into the argument, so they hold only while its
// vectors live and are not resized.
std::vector<const SeqTrackRecord*> SequenceTrackOrdinals(const std::vector<std::optional<SequenceRecord>>& sequences) {
    std::vector<const SeqTrackRecord*> out;
    for (const auto& s : sequences)
        if (s) CollectTracks(s->tracks, out);
    return out;
}

}  // namespace datafile
