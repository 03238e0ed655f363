// The game-state snapshot of a rollback session: the managed instances of
// the current room as records (their variables in the rollback value
// encoding), with the frame, the room, the previous input and the random
// state around them; and the restore that reconciles the room's instances
// with the ones a block holds.
//
// State block: u64 frame, s32 room, s32 N, N instance records, the previous
// input raw, 72 bytes of random state. Id block: u32 N, then N u32 ids in
// save order. An instance record is 194 bytes before its members (246 with
// the path record).
//
// Main thread only.
#pragma once

#include <cstdint>
#include <vector>

class IBuffer;
class CInstance;
struct RollbackSerialiser;
struct RollbackDeserialiser;

// Bytes of an instance record before its member list.
constexpr int32_t kRollbackInstanceRecordBytes = 190;
constexpr int32_t kRollbackPathRecordBytes = 52;

// Writes one record; the instance is the self instance of its values.
bool Rollback_WriteInstance(RollbackSerialiser& context, IBuffer* buffer, CInstance* instance);
// Reads one record into an existing instance; with setObject its object is
// first set from the record. False when the record is cut short or
// malformed; the fields read so far stay.
bool Rollback_ReadInstance(RollbackDeserialiser& context, IBuffer* buffer, CInstance* instance, bool setObject);

// The managed, live, not deferred-destroyed instances of the current room,
// in the room's order.
std::vector<CInstance*> Rollback_InstancesToSave();
// s32 N and the records of the instances to save; ids receives the id block.
bool Rollback_SaveInstances(IBuffer* buffer, std::vector<uint8_t>* ids, int32_t* count);
// Reads the instance section into the current room (see the .cpp for the
// reconciliation). ids may be null (no id block: rebuilt on the placeholder
// object).
bool Rollback_LoadInstances(IBuffer* buffer, const uint8_t* ids, uint32_t idBytes);
// Reads the instance section into new temporary instances (not in the room;
// the caller deletes them). False when the section cannot be read.
bool Rollback_ReadInstanceList(IBuffer* buffer, std::vector<CInstance*>* list);

// What a state carries besides the instances.
struct RollbackStateExtras {
    uint64_t frame = 0;
    std::vector<uint8_t> previousInput;  // player count x input size bytes
};

// Saves the whole state: the block and its id block. False (nothing handed
// back) when a record cannot be written.
bool Rollback_SaveState(const RollbackStateExtras& extras, std::vector<uint8_t>* block, std::vector<uint8_t>* ids,
                        int32_t* instanceBytes, int32_t* instanceCount);
// Loads a state block; ids may be null. The frame read becomes the
// rollback frame; the previous input is read back into extras (its size as
// given). False when the block is malformed; the random state is then not
// restored.
bool Rollback_LoadState(const uint8_t* block, uint32_t size, const uint8_t* ids, uint32_t idBytes,
                        RollbackStateExtras* extras);
