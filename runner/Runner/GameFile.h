// The game data file: finding it, reading it whole into memory (the game
// data image, "the wad" in messages), reading "options.ini" and the
// debug-information file beside it, and the two chunk passes over the image.
//
// The image stays in memory for the whole run; readers use its records and
// texts in place and some patch it (texture-page entries, room instance
// records, old bytecode). Nothing in it is freed on its own: code that frees
// a text asks Wad_ContainsPointer first.
//
// Nothing in the file is trusted: every chunk size, record offset, count and
// text reference is checked against the bounds of the image before it is
// used, and a bad one fails the load with a message naming the chunk and the
// record.
//
// Main thread only, during start-up.
#pragma once

#include <cstddef>
#include <cstdint>

#include "runner/Runner/GameImage.h"

struct QXCDescriptor;
struct RValue;

// --- finding and reading the file -------------------------------------------------

// Finds and reads the game file named by g_GameFilePath: resolves the name
// (the bundle, else the save area), reads "options.ini" beside it and the
// debug-information file (the name with ".qxdebug" in place of its
// extension), then the whole file. When no file can be read it shows
// "Unable to find game!!: %s" and ends the process with exit code 1; with no
// name at all, in headless mode or when the user picks no file, it ends the
// process with exit code 1 without a message.
void RunnerLoadGame();

// The compiled game's hand-over function (QXC_GetDescriptor of the compiled
// game). The start-up sequence installs it; without one the runner loads a
// game that has no compiled code. Null removes it.
using WadDescriptorSourceFn = void (*)(QXCDescriptor* descriptor);
void Wad_SetDescriptorSource(WadDescriptorSourceFn source);
// The descriptor RunnerLoadGame obtained, or null.
QXCDescriptor* Wad_Descriptor();

// The image itself, its bounds and what the passes keep of it for the
// readers: GameImage.h.

// The path of "options.ini" beside the game file (null when none was looked
// for), and the game file name as it was first passed in.
const char* Wad_IniPath();
const char* Wad_GameFileName();

// --- the passes -------------------------------------------------------------------

// Registers every builtin function; the first pass calls it when it meets
// the general header. The start-up sequence installs its group registration.
using WadBuiltinRegistrarFn = void (*)();
void Wad_SetBuiltinRegistrar(WadBuiltinRegistrarFn registrar);

// The first pass: sets the image bounds, checks the FORM size, then reads the
// general header (and registers the builtins), the variable names,
// extensions, the string table and the code table, in file order. False when
// the size is wrong (runtime error "Error attempting to load wad file with
// unexpected size %d szFORM %d\n") or a chunk is broken (a runtime error
// naming it); the pass reads nothing more then.
bool Wad_FirstPass(uint8_t* image, size_t size);

// The second pass: resets the asset tables, binds the compiled game's
// declared variables, creates the global object, hands every chunk to its
// reader, and binds the compiled game's records. False when a chunk's tag is
// unknown ("unknown Chunk %s:%d\n"; the walk goes on), a reader fails, or a
// chunk runs past the end of the image.
bool Wad_SecondPass(uint8_t* image, size_t size);

// --- in-place writes (claimed through GameImage.h) ------------------------------

// Checks, before the first write, every write the readers will make into the
// image against the records they check and use in place (see GameFile.cpp).
// True when none can change such a record or another write; otherwise false
// with the reason, naming both chunks, in error. firstPass: the variable
// chains, which the first pass patches, are included.
bool Wad_CheckInPlaceWrites(const uint8_t* image, size_t size, bool firstPass, char* error, size_t errorSize);

// Logs "LoadGameData()\n" and runs the second pass on the loaded image.
bool LoadGameData();

// The "Init Graphics" step: opens the device and swap chain on the game
// window with the header's window size and info flags. False when there is
// no device.
bool Runner_InitGraphics(void* window);

// Prepares the loaded tables (scripts, objects, rooms) after the second
// pass; false, after a message naming what failed, stops the start-up.
bool PrepareGame();

// Frees the load state at shut-down: the descriptor record, the debug
// information, the INI, the image (forgotten, and freed when this module
// read it) and the copied texts.
void RunnerFreeGame();

// --- what the passes keep for later readers ----------------------------------

// VARI: the chunk body and its size / 4.
const uint8_t* Wad_VariableChunk();
uint32_t Wad_VariableChunkWords();
// FEAT: the feature names (null for an entry of offset 0).
const char* const* Wad_Features();
int32_t Wad_FeatureCount();


// --- asset references ----------------------------------------------------------------

// out := a reference to the asset of that name (type code 0x01000000 | kind,
// the index), found across the asset tables in Asset_GetIndex's order; the
// number -1 and false when none.
bool Asset_RefFromName(const char* name, RValue* out);
// The start-up and shut-down hooks of the asset references: nothing to do.
void Asset_RefInit();
void Asset_RefShutdown();
