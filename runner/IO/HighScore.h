// The high-score table: the ten best scores with player names, kept in
// "hiscore.dat" in the save area. The file is read on first use by the
// builtins and written at game end when the table changed.
//
// File (little-endian): "HISC", u32 total length, then 10 entries of u32
// name length n, n name bytes, 0xF0 padding up to a multiple of 4, i32 score
// (an entry without a name: length 0, then its score).
//
// Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct RValue;
class CInstance;

constexpr int32_t kScoreEntries = 10;
constexpr size_t kScoreNameMax = 256;
extern const char* const kScoreDefaultName;  // "<nobody>"
extern const char* const kScoreFileName;     // "hiscore.dat"

// Reads "hiscore.dat" (a missing or foreign file leaves the table as it is);
// clears the changed flag in every case.
void Score_Load();
// Applies a file's bytes to the table. Foreign bytes (no "HISC", a stored
// length above the data) and entries that run past the stored length change
// nothing; a name length above 256 ends the reading there, the entries read
// before it kept. True when the bytes were used.
bool Score_LoadFromBytes(const uint8_t* data, size_t size);
// The file's bytes for the table as it is.
std::vector<uint8_t> Score_Serialise();
// Only when changed: writes the file (temporary file and rename, so a failed
// save keeps the old file) and clears the changed flag.
void Score_Save();
// Inserts below every entry with an equal or higher score; nothing when all
// ten are equal or higher. Names longer than 256 bytes are cut at a UTF-8
// character boundary, so a saved table always loads whole.
void Score_Add(const char* name, int32_t score);
// Every entry ("<nobody>", 0); the changed flag untouched.
void Score_Reset();
// Entry i - 1 for i in 1..10: the name (null for an entry without one, or
// outside 1..10) and the score (0 outside).
const char* Score_GetName(int32_t i);
int32_t Score_GetValue(int32_t i);
bool Score_IsChanged();
bool Score_IsLoaded();
// The 0-based position of the last insertion (-1 before any).
int32_t Score_LastPosition();

// Start-up: the reset table, not loaded, not changed.
void HighScore_Init();
void HighScore_Free();

// The text drawing draw_highscore uses: draws text at (x, y) in the current
// font, colour and alignment, and measures its width. Null until the text
// renderer installs them; draw_highscore then draws nothing.
struct HighScoreTextService {
    void (*draw)(float x, float y, const char* text);
    float (*width)(const char* text);
};
void HighScore_SetTextService(const HighScoreTextService* service);

// The builtins (registered by the interaction group).
void F_HighscoreClear(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void F_HighscoreAdd(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void F_HighscoreValue(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void F_HighscoreName(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void F_DrawHighscore(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
