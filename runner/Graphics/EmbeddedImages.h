// The built-in image blob: u32 count, count {u32 byte size, u32 offset from
// the blob's start}, then complete images. This engine's blob has 17: 0-14
// raw 64 x 64 shapes, 15 a raw 256 x 128 sheet, 16 a 64 x 64 PNG.
#pragma once

#include <cstddef>
#include <cstdint>

struct DeviceTexture;

// Records the blob and the span of its entries.
void EmbeddedImages_Init(const uint8_t* blob);
// The engine's own blob, made on first use.
const uint8_t* EmbeddedImages_BuiltIn();
bool EmbeddedImages_Contains(const void* p);
int32_t EmbeddedImages_Count();
// A device texture on the entry (scale flag 1), null past the count. Records
// the built-in blob first when none is.
DeviceTexture* EmbeddedImages_CreateTexture(int32_t index);
