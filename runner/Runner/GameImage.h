// The game data image as the loader leaves it for the modules that read it:
// the loaded file's bytes and bounds, what the general header said, the
// checked string table, the code count, the game-end codes, the claims of the
// in-place writes, and the debug-information file. The loader (GameFile.h,
// General.h) fills it during the passes; the readers below the loader take it
// from here without reaching up to the loader.
//
// Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_set>
#include <vector>

// --- the image ----------------------------------------------------------------------

// The native flag: scripts are compiled functions of the game (on), or the
// image's bytecode (off). Set for this game.
extern bool g_CodeNativeMode;

// The loaded image and its size (null and 0 before a file is read).
uint8_t* Wad_Image();
size_t Wad_ImageSize();

// True when p lies between the start and the end of the image the first pass
// ran over, both ends included.
bool Wad_ContainsPointer(const void* p);

// --- the general header ---------------------------------------------------------

// What the runner took from the general header.
struct GeneralHeader {
    const uint8_t* header;       // the body in the image, null before a header is read
    uint32_t headerSize;
    uint8_t notificationSwitch;  // byte 0: not 0 turns the debugging aids off
    uint8_t bytecodeVersion;     // byte 1
    char* configName;            // copy; "Default" when the file has none
    char* gameName;              // copy; "" when the file has none
    char* displayName;           // copy, or null while the file gave none
    uint32_t gameId;
    uint32_t lastInstanceId;
    uint32_t lastTileId;
    uint32_t windowWidth;        // 800 x 480 and flags 2 before version 8
    uint32_t windowHeight;
    uint32_t infoFlags;
    uint32_t initialWindowWidth;
    uint32_t initialWindowHeight;
    uint64_t builtinBits;        // every bit set before version 12
    bool storeBuild;             // info bit 12
    bool extensionSwitch;        // info bit 16
    bool newerCodeLayout;        // version 15 or later
    const uint8_t* roomOrder;    // u32 room indices in the image (not aligned)
    uint32_t roomOrderCount;
    bool hasGameSpeed;           // version 14 and later
    float gameSpeed;             // frames per second
};
extern GeneralHeader g_General;

// --- in-place writes -------------------------------------------------------------
// Readers that patch the image claim each write first, so that a second pass
// over the same image (a restart) writes nothing twice. The record belongs to
// one image: the first pass begins a new one whatever its address, so an
// image that reuses a freed image's address is patched afresh. Code that hands
// an image to a chunk reader without the first pass begins it itself.
enum class WadInPlaceWrite : uint8_t { RoomInstance, OldBytecode, FunctionChain };
void Wad_BeginImage(const uint8_t* image);
// True the first time kind is claimed at offset of image since the image
// began (an image never begun is begun here).
bool Wad_ClaimInPlaceWrite(const uint8_t* image, WadInPlaceWrite kind, uint32_t offset);

// --- what the passes keep for later readers ----------------------------------

// STRG: the string-entry offsets, as checked, and their count. String i is
// the text four bytes after entry offset i.
const uint32_t* Wad_StringOffsets();
uint32_t Wad_StringCount();
// CODE: whether a code chunk was seen, and the code count (the compiled
// game's function count, or the chunk's entry count outside native mode).
bool Wad_CodeChunkSeen();
int32_t Wad_CodeCount();
// A code entry of the CODE chunk in bytecode mode: its name (null when it
// has none), its bytecode inside the image with its length, locals, the raw
// 16-bit arguments word and the start offset. False outside bytecode mode,
// for an index outside the chunk and for an entry whose bytecode does not lie
// inside the image or whose start passes its length.
struct WadCodeEntry {
    const char* name;
    const uint8_t* code;
    int32_t length;
    int32_t locals;
    uint32_t arguments;
    int32_t startOffset;
};
bool Wad_CodeEntry(int32_t index, WadCodeEntry* out);
// VNEN: the code indices run once when the game ends.
const uint32_t* Wad_GameEndCodes();
int32_t Wad_GameEndCodeCount();

// --- the debug-information file ------------------------------------------------

// The debug record of a code index, or null.
const uint8_t* DebugInfo_Find(int32_t codeIndex);
// The debug-info pairs of a code index (a u32 byte count, then i32 pairs
// {bytecode offset, source position}, inside the file) and the source text
// of the same record number in the file's script chunk (null when none).
// False when the code index has no record or it does not fit in the file.
bool DebugInfo_CodeRecord(int32_t codeIndex, const uint8_t** pairs, int32_t* bytes, const char** source);
// The debug file's SCPT body after its count, and its INST entries and count.
const uint8_t* DebugInfo_Scripts();
const uint8_t* DebugInfo_Instances();
uint32_t DebugInfo_InstanceCount();
// The debug-information file's bytes as loaded (null and 0 when none).
const uint8_t* DebugInfo_Image(size_t* size);

// --- the loader's side ------------------------------------------------------------

// The kept state itself, which only the loader writes (GameFile.cpp).
struct WadImageState {
    uint8_t* image = nullptr;
    size_t imageSize = 0;
    // The bounds the first pass set (Wad_ContainsPointer).
    const uint8_t* imageBase = nullptr;
    const uint8_t* imageEnd = nullptr;
    // The STRG entry offsets as checked (the table in the image can be
    // written over by later in-place writes).
    std::vector<uint32_t> stringOffsets;
    bool codeSeen = false;
    int32_t codeCount = 0;
    const uint8_t* codeOffsets = nullptr;  // the CODE entry offsets in the image
    uint32_t* gameEndCodes = nullptr;
    int32_t gameEndCodeCount = 0;
    // The claims of the current image: kind in the top bits, image offset
    // below; the image whose writes were checked, and the refusal (empty:
    // safe).
    const uint8_t* claimImage = nullptr;
    std::unordered_set<uint64_t> claims;
    const uint8_t* writesCheckedImage = nullptr;
    std::string writesRefused;
    // The debug-information file and the parts of it the readers use.
    uint8_t* debugImage = nullptr;
    size_t debugSize = 0;
    const uint8_t* debugIndices = nullptr;  // N i32
    uint32_t debugIndexCount = 0;
    const uint8_t* debugOffsets = nullptr;  // M u32
    uint32_t debugOffsetCount = 0;
    const uint8_t* debugScripts = nullptr;
    const uint8_t* debugInstances = nullptr;
    uint32_t debugInstanceCount = 0;
};
extern WadImageState g_WadImage;
