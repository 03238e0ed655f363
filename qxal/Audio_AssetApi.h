// The library's C functions that register sound assets and drive audio
// groups: the chunk readers of the game file add the assets and groups and
// hand over the sounds' data; the runner loads a group's file image and
// gives it to the group, which prepares its sounds on a loader thread.
// Results and the last-error text as in Audio_Result.h; a null output
// pointer gives code 3. None of these needs the engine to be running.
#pragma once

#include <cstdint>

#include "qxal/Audio_SoundAsset.h"

// A new asset from the description: into the first empty slot of the asset
// list when there is one (code 1 when that slot's name is taken), else
// appended. It joins its group when the group exists. *out is the index.
uint32_t QXAL_AssetAdd(const AudioAssetDesc* desc, int32_t* out);
// The first asset of the group with that index in the group takes the data
// (a 32-bit byte count and the sound file image; size is how many bytes the
// caller checked behind data, count word included); null clears it. Its AL
// buffer, if any, goes first. Code 5 when no asset matches.
uint32_t QXAL_AssetSetData(uint32_t group, uint32_t index, const void* data, uint32_t size);

uint32_t QXAL_GroupCreate(const char* name, const char* fileName, uint32_t* out);
uint32_t QXAL_GroupGetCount(uint32_t* out);
uint32_t QXAL_GroupGetState(uint32_t group, uint32_t* out);
// Empty texts for a missing group (code 0).
uint32_t QXAL_GroupGetName(uint32_t group, const char** out);
uint32_t QXAL_GroupGetFileName(uint32_t group, const char** out);
uint32_t QXAL_GroupGetNumAssets(uint32_t group, uint32_t* out);
// Writes at most capacity asset indices in list order; *written (may be
// null) gets how many.
uint32_t QXAL_GroupGetAssetIds(uint32_t group, uint32_t* out, uint32_t capacity, uint32_t* written);
uint32_t QXAL_GroupGetGain(uint32_t group, float* out);
uint32_t QXAL_GroupSetGain(uint32_t group, float gain, int32_t milliseconds);
uint32_t QXAL_GroupGetLoadProgress(uint32_t group, double* out);
// The group keeps image while loaded and hands it back through
// QXAL_GroupPopReleasedData once unloaded. Code 4 unless the group exists,
// has sounds and is unloaded; the caller then still owns the image.
uint32_t QXAL_GroupLoadData(uint32_t group, void* image);
uint32_t QXAL_GroupUnload(uint32_t group);
uint32_t QXAL_GroupStopAll(uint32_t group);
// The oldest entry of each queue; code 8 when it is empty.
uint32_t QXAL_GroupPopLoaded(uint32_t* out);
uint32_t QXAL_GroupPopReleasedData(void** out);
