// The chunks the runner core reads itself: the general header (GEN8, and the
// older GEN7 and GENL), the texture-page entries (TPAG) and the textures
// (TXTR).
//
// The general header is read twice: the first load pass takes what is needed
// before the window and the builtins exist (General_ReadEarly), the second
// pass the rest (General_Load). Texture-page entries are used in place in the
// game data image; Texture_Load replaces each entry's page field (the TXTR
// record index in the file) by the id of the texture made for that record.
//
// Every reader checks each field, count, offset and text reference against
// the chunk and the image before using it; a bad one fails the read with a
// message that names the chunk and the record.
//
// Main thread only, during loading.
#pragma once

#include <cstddef>
#include <cstdint>

#include "runner/Graphics/TextureTable.h"
#include "runner/Runner/GameImage.h"

// --- the general header ---------------------------------------------------------

// What the runner took from the general header: g_General (GameImage.h).

// The first pass's reading of the header: the notification switch, the
// configuration and game names (the game name also names the save area),
// the game id, the store and extension switches, the display name, the
// builtin-use bits, the window size and flags, and whether code entries have
// the newer layout (which also picks the variable chunk's layout). False,
// with the reason in error, when a field or text lies outside the chunk or
// the image; nothing is taken then.
bool General_ReadEarly(const uint8_t* body, uint32_t size, const uint8_t* image, size_t imageSize, char* error,
                       size_t errorSize);

// The second pass's reader: the game id, the id counters, the window fields
// again, the room order and, from version 14, the game speed. False with a
// message on the error console when something lies outside the chunk.
bool General_Load(const uint8_t* body, uint32_t size, const uint8_t* image, size_t imageSize);

// Forgets the header and frees the copied texts (shut-down).
void General_Free();

// --- texture pages and textures ---------------------------------------------------

// The second pass's handling of TPAG: checks the entry table (every entry
// inside the image, none at offset 0) and keeps the chunk for Texture_Load.
bool TexturePages_Load(const uint8_t* body, uint32_t size, uint8_t* image, size_t imageSize);
// The kept TPAG body (null before one is read) and its entry count.
const uint8_t* TexturePages_Chunk();
uint32_t TexturePages_Count();
// True when p is the address of one of the kept TPAG entries.
bool TexturePages_IsEntry(const void* p);

// The renderer's creation of a texture for a page: makes the texture from
// the data (or an empty texture of the record's size and texel sizes
// 1 / width and 1 / height without data), records the description in it,
// and returns its id.
using TexturePageCreateFn = int32_t (*)(const TexturePageDesc& page);
// Installs the renderer's creation; null restores the built-in one, which
// keeps each page in a table of its own (the id is the table position).
void Texture_SetPageCreator(TexturePageCreateFn create);

// A page of the built-in table.
struct TexturePageRecord {
    TexturePageDesc desc;
    uint32_t width;         // from the record when there is no data, else 0
    uint32_t height;
    float texelWidth;       // 1 / width and 1 / height without data, else 0
    float texelHeight;
    bool levelsMarked;      // level count not 0 and data present
};
int32_t Texture_PageCount();
const TexturePageRecord* Texture_Page(int32_t id);
// Empties the built-in table.
void Texture_FreePages();

// The TXTR reader: makes one texture per record, then replaces the page
// field of every kept TPAG entry by the id of the texture its field names
// (low 16 bits); a field outside the records logs "what!!!!\n" on the error
// console and stays. A TXTR chunk with records before any TPAG chunk is
// refused.
bool Texture_Load(const uint8_t* body, uint32_t size, uint8_t* image, size_t imageSize);
// The texture ids of the TXTR records, in record order, and their count.
const int32_t* Texture_Ids();
int32_t Texture_IdCount();
// Forgets the TPAG chunk and the texture ids (start of a second pass).
void Texture_ResetChunkState();
// Starts decoding the PNG pages of a texture chunk ahead of Texture_Load
// (the first pass, before the window and the device are made). Silent: a
// chunk or record that does not check out starts nothing, and Texture_Load
// reports it as before.
void Texture_DecodePagesAhead(const uint8_t* body, uint32_t size, const uint8_t* image, size_t imageSize);
