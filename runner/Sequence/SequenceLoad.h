// Readers of the animation-curve (ACRV) and sequence (SEQN) chunks, and of
// the sequence records embedded in sprite records.
//
// Every count, offset and text reference is checked against the chunk and
// the file before anything is built: a bad chunk fails with one message
// naming the chunk and the record, and leaves the tables as they were.
//
// Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct CSequence;
class CAnimCurve;

// Fills the curve table from the chunk (N slots, count = capacity = N,
// slots of offset 0 left empty), replacing what the table held. False, with
// the message printed, for a bad chunk (the table is then left as it was).
bool AnimCurve_Load(const uint8_t* body, uint32_t size, const uint8_t* image, size_t imageSize);
// Same, with the message returned instead of printed.
bool AnimCurve_LoadChunk(const uint8_t* body, uint32_t size, const uint8_t* image, size_t imageSize,
                         std::string* error);

// Fills the sequence table from the chunk, replacing what it held. Track link ids of the file name
// tracks by their construction order in the chunk (sequences in slot
// order, each track before its sub-tracks, from 0); they are turned into the
// runtime track ids once the chunk is read. A link naming no track, or a
// track of another kind, is dropped.
bool Sequence_Load(const uint8_t* body, uint32_t size, const uint8_t* image, size_t imageSize);
bool Sequence_LoadChunk(const uint8_t* body, uint32_t size, const uint8_t* image, size_t imageSize,
                        std::string* error);

// Reads one sequence record at file offset `at` (bounded by `end`) into a
// new sequence that is not listed in the table; null, with the message in
// error, for a bad record. Links resolve among this record's own tracks.
CSequence* Sequence_ReadUnlisted(const uint8_t* image, size_t imageSize, size_t at, size_t end, std::string* error);

// The sprites' sequence hooks (Sprite_SetSequenceHooks), filled with the
// reader above and the calls a sprite's frame sequence is played with
// (SpriteSequence.cpp).
struct SpriteSequenceHooks;
const SpriteSequenceHooks& Sequence_SpriteHooks();

// Binds the event scripts and moment events of every listed sequence to
// the compiled functions by name. Always true.
bool Sequence_Prepare();

// The kind a track model name selects (the text from its third character),
// 0 when none.
int32_t SequenceTrack_KindFromModel(const char* model);
