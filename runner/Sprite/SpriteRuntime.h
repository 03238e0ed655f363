// Sprites added, replaced, duplicated and assigned while the game runs (the
// back ends of the sprite builtins). Main thread only; URL loads complete
// through the HTTP layer's delivery, on the main thread.
#pragma once

#include <cstdint>

// A new sprite loaded from a file of the save area or the bundle, a "data:"
// text (base64 after the first comma) or a URL (returned at once, frames
// later, image-loaded event kind 60). -1, with the slot given back, when
// the load fails.
int32_t Sprite_Add(const char* name, int32_t frames, int32_t collision, bool removeBack, bool smooth, int32_t xo,
                   int32_t yo, bool placeholder);
// Reloads the slot in place; the load's result (false for a URL, whose
// frames come later).
bool Sprite_Replace(int32_t index, const char* name, int32_t frames, int32_t collision, bool removeBack, bool smooth,
                    int32_t xo, int32_t yo);
int32_t Sprite_Duplicate(int32_t index);
bool Sprite_Assign(int32_t dst, int32_t src);
// A 64 x 64 disc in the draw colour as the sprite's only frame; the index,
// or -1 when no surface could be drawn into.
int32_t Sprite_SetPlaceholderImage(int32_t index);
// A new empty sprite and the load record of a URL fetch into it (owned by
// the caller).
void* Sprite_CreateAsyncRecord(int32_t frames, int32_t xo, int32_t yo, uint32_t flags);
// The sprite index a load record fills (-1 for null).
int32_t Sprite_AsyncRecordSprite(const void* record);
struct HTTP_REQ_CONTEXT;
// The process and cleanup callbacks of a URL fetch into a load record: the
// image decoded into the sprite and the event map built (kind 60); the
// record freed.
int32_t Sprite_AsyncImageProcess(HTTP_REQ_CONTEXT* request, void* record, int32_t* mapIndex);
void Sprite_AsyncImageCleanup(HTTP_REQ_CONTEXT* request);
