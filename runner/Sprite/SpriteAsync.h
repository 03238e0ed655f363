// Sprites loaded in the background (sprite_add_ext): the sprite index comes
// back at once, the file is read (or fetched) and decoded off the main
// thread through the texture load manager's image requests, and the frames
// are filled in on the main thread, reported by the image-loaded event.
#pragma once

#include <cstdint>

struct AsyncImageRequest;

// The new sprite's index, or -1 (slot given back, event queued) when the
// load cannot start.
int32_t Sprite_AddAsync(const char* name, int32_t frames, int32_t xo, int32_t yo, bool prefetch);
// A file of the request decoded (on a worker, or at once), called under the
// manager's lock: the frames' trimmed entries and the box are stored in the
// request; the pixels are kept for the texture with prefetch, else freed.
void Sprite_OnImageDecoded(AsyncImageRequest* request, int32_t file, uint8_t* pixels, int32_t width, int32_t height);
