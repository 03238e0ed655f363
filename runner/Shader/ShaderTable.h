// The shader table read from the game file's SHDR chunk: one record per
// slot (index = asset index, a null slot is an empty shader), each compiled
// into a native shader when loaded, and the lookups by index and name.
//
// Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "runner/Shader/Shader.h"

// One loaded slot. The renderer's part (name, the two blobs, the error text
// and its stage, the native program, the base-texture sampler and the 13
// built-in uniform handles) is the embedded ShaderAsset, which the
// current-shader pair and the uniform setters work on.
struct ShaderRecord {
    int32_t index;
    int32_t kind;                      // type word, bit 31 cleared
    const char* programTexts[6];       // further program offsets resolved (null for 0)
    const uint8_t* furtherBlobs[4];    // from the trailer, null when absent
    uint32_t furtherBlobSizes[4];
    int32_t attributeCount;
    const char** attributeNames;       // attributeCount texts into the file (owned array)
    ShaderAsset asset;
};

// Reads the SHDR chunk (offsets count from the start of the file image).
// A structural fault (an offset, text, count or trailer outside the file)
// logs a message naming SHDR and the slot and fails, keeping the table as
// it was; a blob the renderer refuses becomes that shader's error text.
bool Shader_LoadChunk(const uint8_t* body, uint32_t size, const uint8_t* image, size_t imageSize);
// Frees every record (shut-down and tests).
void Shader_FreeTable();

int32_t Shader_Count();
ShaderRecord* Shader_Data(int32_t index);
bool Shader_Exists(int32_t index);
// "<undefined>" outside the table or for an empty slot.
const char* Shader_GetName(int32_t index);
// The first non-empty slot whose name equals name byte for byte; -1 none.
int32_t Shader_Find(const char* name);
void Shader_CollectIds(std::vector<int32_t>& ids);
// The slot holding this renderer view, -1 when none does.
int32_t Shader_IndexOf(const ShaderAsset* asset);
