// Writers of the animation-curve (ACRV) and sequence (SEQN) chunks, and of
// a sequence record for a sprite record.
//
// Track link ids name tracks by construction order: sequences in slot
// order, in each sequence its tracks in file order, each track before its
// sub-tracks, counted from 0 over the whole chunk (within one record for a
// sprite's sequence). SequenceTrackOrdinals lists them that way.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tools/datafile/DataFileWriter.h"

namespace datafile {

struct CurvePointRecord {
    float posx = 0, value = 0;
    float inX = 0, inY = 0, outX = 0, outY = 0;
};
struct CurveChannelRecord {
    Text name;
    int32_t type = 0;  // 0 linear, 1 smooth, 2 bezier
    int32_t iterations = 16;
    std::vector<CurvePointRecord> points;
};
struct AnimCurveRecord {
    Text name;  // unused for embedded curves
    std::vector<CurveChannelRecord> channels;
};

// One channel record of a keyframe; which fields are written follows the
// track kind (or message / moment keyframe).
struct SeqKeyRecord {
    int32_t channel = 0;
    int32_t index = -1;     // sprite, sound, sequence, image, object or particle-system index
    int32_t emitter = -1;   // audio
    int32_t mode = 0;       // audio playback mode
    float value = 0;        // real, audio effect
    uint32_t word = 0;      // colour; bool value word
    std::optional<AnimCurveRecord> embedded;  // real, colour, audio effect
    uint32_t curveFlag = 0; // written as 1 when embedded is set and this is 0
    int32_t curve = -1;
    Text text;              // string value, text key text, moment name
    std::vector<Text> messages;
    int32_t eventCount = 1; // moment: the count word (a name follows when > 0)
    uint32_t wrap = 0;
    int32_t alignment = 0, font = -1, wrapMode = 0, origin = 0;
};
struct SeqKeyframeRecord {
    float frame = 0, length = 1;
    bool stretch = false, disabled = false;
    std::vector<SeqKeyRecord> keys;
};
struct SeqTagRecord {
    uint32_t type = 0;     // 0 link (with linkId), 1 invisible, 2 disable; others no payload
    uint32_t linkId = 0;
};
struct SeqResourceRecord {
    Text typeName;  // "VNAnimCurve" carries curve
    AnimCurveRecord curve;
};
struct SeqTrackRecord {
    std::string model = "VNGroupTrack";  // the kind from the third character
    Text name;
    int32_t subType = 0;
    uint32_t traits = 0;
    bool creationOnly = false;
    std::vector<SeqTagRecord> tags;
    std::vector<SeqResourceRecord> resources;
    std::vector<SeqTrackRecord> subTracks;
    uint32_t interpolation = 1; // parameter kinds
    std::vector<SeqKeyframeRecord> keyframes;
};
struct SeqEventScriptRecord {
    int32_t kind = 0;
    Text script;
};
struct SequenceRecord {
    // Zero bytes before the record (0-3), so that it starts off a 4-byte
    // boundary and the keyframe blocks in it are preceded by alignment.
    uint32_t lead = 0;
    Text name;
    int32_t playbackMode = 0;
    float playbackSpeed = 60;
    int32_t playbackSpeedType = 0;
    float length = 60;
    int32_t xOrigin = 0, yOrigin = 0;
    float volume = 1;
    uint32_t extra[2] = {0, 0};
    std::vector<SeqKeyframeRecord> messages;
    std::vector<SeqTrackRecord> tracks;
    std::vector<SeqEventScriptRecord> eventScripts;
    std::vector<SeqKeyframeRecord> moments;
};

// The kind of a model name (0 when it names none).
int32_t SequenceModelKind(const std::string& model);

size_t AddAnimCurves(DataFileWriter& w, const std::vector<std::optional<AnimCurveRecord>>& curves);  // ACRV
size_t AddSequences(DataFileWriter& w, const std::vector<std::optional<SequenceRecord>>& sequences);  // SEQN
// Appends one sequence record (texts through the writer's string table).
// A track of an unknown model name is written without a keyframe block.
void PutSequenceRecord(DataFileWriter& w, ChunkBody& b, const SequenceRecord& sequence);

// The tracks of a list of sequences in construction order (link ids).
std::vector<const SeqTrackRecord*> SequenceTrackOrdinals(const std::vector<std::optional<SequenceRecord>>& sequences);

}  // namespace datafile
