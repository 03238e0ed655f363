// Asset lookups across the asset tables: names, indices and kinds of assets,
// asset reference values, and the argument readers that accept several forms
// of an asset. Every table answers through one registry (Asset.cpp), which
// Asset_GetName, Asset_GetIndex, asset_get_ids, the reference printer and
// the JSON writer all read.
#pragma once

#include <cstdint>
#include <vector>

struct RValue;
struct DeviceTexture;

// Asset kinds as the ref type codes and the asset lookups number them.
enum AssetKind : int32_t {
    ASSET_OBJECT = 0,
    ASSET_SPRITE = 1,
    ASSET_SOUND = 2,
    ASSET_ROOM = 3,
    ASSET_PATH = 4,
    ASSET_SCRIPT = 5,  // from 100000 a script, below a builtin function row
    ASSET_FONT = 6,
    ASSET_TIMELINE = 7,
    ASSET_SHADER = 8,
    ASSET_SEQUENCE = 9,
    ASSET_ANIMATION_CURVE = 10,
    ASSET_PARTICLE_SYSTEM = 11,
    ASSET_TILE_MAP = 12,
    ASSET_TILE_SET = 13,
};

// The registry entry of one asset kind. Null members answer "no such asset"
// (a kind whose table does not exist yet, or that keeps no names).
struct AssetTableEntry {
    bool (*exists)(int32_t index);
    const char* (*name)(int32_t index);  // called only when exists says so
    int32_t (*find)(const char* name);   // -1 when none
    int32_t (*slotCount)();              // indices 0 .. slotCount - 1 may hold an asset
};
// The entry of a kind 0-13 (kind 5 answers for scripts only, kind 12 is
// always empty); null for any other kind.
const AssetTableEntry* Asset_Table(int32_t kind);
// Installs the entry of a kind whose module stands above the asset table
// (sequences, animation curves, particle systems: Runner_InstallCoreHooks)
// or whose table lands later; null members clear it.
void Asset_SetTable(int32_t kind, const AssetTableEntry& entry);

// The name of the asset of that kind at that index; null for a negative
// index, a kind outside 0-13, kind 12, and whenever the asset does not
// exist. Kind 5: from 100000 a script id, below a builtin row.
const char* Asset_GetName(int32_t index, int32_t kind);
// The index of the first asset with exactly that name, trying objects,
// sprites, sounds, tile sets, paths, fonts, timelines, scripts (the compiled
// "vnl_Script_" + name, as its script id), builtin rows (not for names
// starting "@@"), rooms, shaders, sequences, animation curves and particle
// systems in that order; -1 when none. kind is written only on a hit.
int32_t Asset_GetIndex(const char* name, int32_t* kind);
// The index of the asset of one kind with that name, -1 when none (kind 5:
// a script id, else a builtin row).
int32_t Asset_Find(int32_t kind, const char* name);
// For a reference of type code 0x01000000 + k (k 0-13): k into kind and the
// whole 64-bit payload; -1 for anything else (kind untouched).
int64_t Asset_RefKind(const RValue* value, int32_t* kind);
// "object", "sprite", ... "tile set"; "unknown" for 12 and any other kind.
const char* Asset_KindName(int32_t kind);
// The index of every asset of that kind as asset_get_ids lists them, in
// order (objects without the internal one, scripts from 100000, sounds
// through the audio system, with its warning when it is not initialised);
// nothing for 12 and unknown kinds.
void Asset_CollectIds(int32_t kind, std::vector<int32_t>& out);

// --- argument readers ----------------------------------------------------------
// The texts of argument i: a string gives one, an array its string items in
// order (other items skipped). An array without storage prints
// "%s: array parameter %d invalid\n", any other kind "%s: parameter %d should
// be string or array of strings\n" (the builtin's name, i + 1) on the debug
// console; both give null. An empty result is null with count 0. The list
// and its texts are one memory-manager block: VN_FREE frees it.
char** Arg_GetStringList(int32_t argc, const RValue* args, int32_t i, const char* builtinName, int32_t* count);
// A texture id: -1 without the argument; 0 and -1 as they are; a value below
// the texture count is an id; else the page of the engine-made page entry at
// that address when the live-entry registry holds it, and -1 otherwise.
int32_t Arg_GetTexture(int32_t argc, const RValue* args, int32_t i);

