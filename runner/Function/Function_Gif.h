// The animated GIF writer: gif_open, gif_add_surface, gif_save and
// gif_save_buffer over giflib's in-memory file model, with a fixed 3-3-2
// palette or the NeuQuant colour quantiser.
#pragma once

#include <cstdint>

#include "runner/Graphics/SurfaceTable.h"

class IBuffer;


// The open writers (handle = slot).
int32_t Gif_Open(int32_t width, int32_t height, bool hasBackground, uint32_t colour);
int32_t Gif_WriterCount();  // slots, free ones included
// Adds a frame from pixels (width x height words); 0 done, -1 bad handle.
// quantiser: 0 fixed palette, else the NeuQuant sampling factor.
int32_t Gif_AddFrame(int32_t handle, const uint32_t* pixels, int32_t width, int32_t height, int32_t delay,
                     int32_t x, int32_t y, int32_t samplingFactor);
// Encodes and releases the writer; its output buffer, which the caller owns,
// or null for a bad handle or a failed encoding (the slot is freed then too).
IBuffer* Gif_Finish(int32_t handle);
// Frees every writer never saved (at game end).
void Gif_FreeAll();

// The fixed palette's index of an 8-bit colour.
inline uint8_t Gif_FixedPaletteIndex(uint32_t r, uint32_t g, uint32_t b) {
    return static_cast<uint8_t>((r >> 5) * 32 + (g >> 5) * 4 + (b >> 6));
}

// The NeuQuant colour quantiser over 32-bit pixels (byte 0 red, 1 green,
// 2 blue).
struct NeuQuant {
    double network[256][3];  // blue, green, red
    int32_t colourMap[256][4];  // blue, green, red, neuron index
    int32_t greenIndex[256];
    double bias[256];
    double frequency[256];
    const uint32_t* pixels;
    int32_t pixelCount;
    int32_t samplingFactor;
};
void NeuQuant_Init(NeuQuant* nq, const uint32_t* pixels, int32_t count, int32_t samplingFactor);
void NeuQuant_Learn(NeuQuant* nq);
// Builds the colour map and the green index.
void NeuQuant_BuildIndex(NeuQuant* nq);
// The colour-map position of the entry nearest to the colour.
int32_t NeuQuant_Lookup(const NeuQuant* nq, int32_t blue, int32_t green, int32_t red);

void Builtins_RegisterGif();
