/*
 * Keeps a fixed table of scores, inserts new ones in descending order, moves the table to and from
 * a small binary save file, and serves the script functions that clear, add, read and draw
 * entries. Adding, reading and drawing go through EnsureLoaded, so the file is read at the first
 * such call after HighScore_Init. Score_Add marks the table as changed, Score_Save writes only
 * when it is marked, and Score_Load clears the mark. The state is in plain globals without a lock.
 */
#include "runner/IO/HighScore.h"

#include <cstdio>
#include <cstring>

#include "runner/Code/Arguments.h"
#include "runner/Code/RValue.h"
#include "runner/Code/RefString.h"
#include "runner/IO/LoadSave.h"
#include "runner/Platform/MemoryManager.h"

const char* const kScoreDefaultName = "<nobody>";
const char* const kScoreFileName = "hiscore.dat";

namespace high_score {

// An entry read from the file with name length 0 has hasName false, and Score_GetName then gives
// null instead of an empty string. A name added as an empty string keeps hasName true until it has
// been through the file.
struct Entry {
    bool hasName = true;
    std::string name = kScoreDefaultName;
    int32_t score = 0;
};

Entry g_table[kScoreEntries];
bool g_loaded = false;
bool g_changed = false;
int32_t g_lastPosition = -1;
const HighScoreTextService* g_text = nullptr;

uint32_t ReadU32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
void PutU32(std::vector<uint8_t>& out, uint32_t v) {
    for (int k = 0; k < 4; ++k) out.push_back(uint8_t(v >> (8 * k)));
}
// Rounds up to a multiple of 4: 3 gives 4, 4 stays 4, 5 gives 8.
size_t Padded(size_t n) { return (n + 3) & ~size_t(3); }

// The longest prefix of at most max bytes that does not end inside a UTF-8
// sequence.
size_t CutAtCharacter(const char* text, size_t length, size_t max) {
    if (length <= max) return length;
    // text[n] is the first byte left out. While it is a continuation byte, the cut would split a
    // character, so n steps back: with max 256 and a three-byte character starting at 255, n goes
    // from 256 to 255 and that character is dropped whole.
    size_t n = max;
    while (n > 0 && (uint8_t(text[n]) & 0xC0) == 0x80) --n;
    return n;
}

void EnsureLoaded() {
    if (!g_loaded) {
        // Set before the read and whatever its outcome, so a missing file is looked for once and
        // not at every call.
        g_loaded = true;
        Score_Load();
    }
}

}  // namespace high_score

bool Score_LoadFromBytes(const uint8_t* data, size_t size) {
    using namespace high_score;
    if (data == nullptr || size < 8 || std::memcmp(data, "HISC", 4) != 0) return false;
    const uint32_t stored = ReadU32(data + 4);
    if (stored > size) return false;
    // From here on the stored length is the limit; bytes after it are ignored.
    const size_t end = stored;
    // Read into a copy: an entry that does not fit rejects the whole file.
    Entry read[kScoreEntries];
    // Starts from the current table, so entries not reached because of the early break below keep
    // their present values.
    for (int32_t i = 0; i < kScoreEntries; ++i) read[i] = g_table[i];
    size_t at = 8;
    for (int32_t i = 0; i < kScoreEntries; ++i) {
        // end < 4 is tested first because the unsigned subtraction would wrap.
        if (end < 4 || at > end - 4) return false;
        const uint32_t length = ReadU32(data + at);
        if (length > kScoreNameMax) break;
        at += 4;
        const size_t nameBytes = Padded(length);
        // Both tests subtract from what is left, so no sum can overflow. With 10 bytes left, a
        // name of 5 takes 8 and leaves 2, too few for the score, and the file is rejected.
        if (nameBytes > end - at || end - at - nameBytes < 4) return false;
        Entry& e = read[i];
        e.hasName = length != 0;
        e.name.assign(reinterpret_cast<const char*>(data + at), length);
        at += nameBytes;
        e.score = static_cast<int32_t>(ReadU32(data + at));
        at += 4;
    }
    for (int32_t i = 0; i < kScoreEntries; ++i) g_table[i] = std::move(read[i]);
    return true;
}

void Score_Load() {
    int32_t size = 0;
    uint8_t* data = LoadSave_ReadSaveFile(kScoreFileName, &size);
    if (data != nullptr) {
        if (size > 0) Score_LoadFromBytes(data, static_cast<size_t>(size));
        VN_FREE(data);
    }
    high_score::g_changed = false;
}

std::vector<uint8_t> Score_Serialise() {
    using namespace high_score;
    std::vector<uint8_t> out = {'H', 'I', 'S', 'C'};
    // Holds the place of the total length, which is known only at the end and then written over
    // bytes 4 to 7.
    PutU32(out, 0);
    for (const Entry& e : g_table) {
        if (!e.hasName) {
            // Its own score, not 0: an empty name reads back without a name,
            // and writing 0 would lose that entry's score on the next save.
            PutU32(out, 0);
            PutU32(out, static_cast<uint32_t>(e.score));
            continue;
        }
        PutU32(out, static_cast<uint32_t>(e.name.size()));
        out.insert(out.end(), e.name.begin(), e.name.end());
        // Appends just the padding: a name of 5 bytes gets three 0xF0 bytes, one of 8 gets none.
        out.resize(out.size() + (Padded(e.name.size()) - e.name.size()), 0xF0);
        PutU32(out, static_cast<uint32_t>(e.score));
    }
    const uint32_t total = static_cast<uint32_t>(out.size());
    for (int k = 0; k < 4; ++k) out[4 + k] = uint8_t(total >> (8 * k));
    return out;
}

void Score_Save() {
    using namespace high_score;
    if (!g_changed) return;
    const std::vector<uint8_t> bytes = Score_Serialise();
    // A failure is silent: the old file stays and the table is not retried.
    LoadSave_WriteSaveFile(kScoreFileName, bytes.data(), static_cast<int32_t>(bytes.size()));
    g_changed = false;
}

void Score_Add(const char* name, int32_t score) {
    using namespace high_score;
    // Equal scores stay above the new one: with 100, 80, 80, 50 at the top, a new 80 takes
    // position 3 and the 50 moves to 4.
    int32_t position = 0;
    while (position < kScoreEntries && g_table[position].score >= score) ++position;
    if (position == kScoreEntries) return;
    g_lastPosition = position;
    // Runs from the bottom up so that no entry is overwritten before it has been moved; the last
    // one drops out.
    for (int32_t i = kScoreEntries - 1; i > position; --i) g_table[i] = std::move(g_table[i - 1]);
    const char* text = name != nullptr ? name : "";
    Entry& e = g_table[position];
    e.hasName = true;
    e.name.assign(text, CutAtCharacter(text, std::strlen(text), kScoreNameMax));
    e.score = score;
    g_changed = true;
}

void Score_Reset() {
    for (high_score::Entry& e : high_score::g_table) e = high_score::Entry{};
}

// The pointer leads into the table and holds only until that entry changes, so copy the text
// before adding or resetting.
const char* Score_GetName(int32_t i) {
    if (i < 1 || i > kScoreEntries) return nullptr;
    const high_score::Entry& e = high_score::g_table[i - 1];
    return e.hasName ? e.name.c_str() : nullptr;
}

int32_t Score_GetValue(int32_t i) { return i >= 1 && i <= kScoreEntries ? high_score::g_table[i - 1].score : 0; }
bool Score_IsChanged() { return high_score::g_changed; }
bool Score_IsLoaded() { return high_score::g_loaded; }
int32_t Score_LastPosition() { return high_score::g_lastPosition; }

void HighScore_Init() {
    Score_Reset();
    high_score::g_loaded = false;
    high_score::g_changed = false;
    high_score::g_lastPosition = -1;
}

void HighScore_Free() { Score_Reset(); }

// Keeps the pointer, not a copy, so the service must stay alive while it is installed.
void HighScore_SetTextService(const HighScoreTextService* service) { high_score::g_text = service; }

void F_HighscoreClear(RValue&, CInstance*, CInstance*, int32_t, RValue*) {
    // Without this the next builtin would read the file back over the cleared entries.
    high_score::g_loaded = true;
    Score_Reset();
}

void F_HighscoreAdd(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
    high_score::EnsureLoaded();
    const char* name = Arg_GetString(argc, args, 0);
    Score_Add(name, Arg_GetInt32(argc, args, 1));
}

void F_HighscoreValue(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    high_score::EnsureLoaded();
    RValue_FromReal(&result, Score_GetValue(Arg_GetInt32(argc, args, 0)));
}

void F_HighscoreName(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    high_score::EnsureLoaded();
    const char* name = Score_GetName(Arg_GetInt32(argc, args, 0));
    RValue_SetString(&result, name != nullptr ? name : "");
}

void F_DrawHighscore(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
    using namespace high_score;
    EnsureLoaded();
    const int32_t x1 = Arg_GetInt32(argc, args, 0);
    const int32_t y1 = Arg_GetInt32(argc, args, 1);
    const int32_t x2 = Arg_GetInt32(argc, args, 2);
    const int32_t y2 = Arg_GetInt32(argc, args, 3);
    if (g_text == nullptr || g_text->draw == nullptr || g_text->width == nullptr) return;
    // The difference is taken in 64 bits because it can exceed int32_t. The division drops the
    // remainder: y1 = 0 and y2 = 205 give rows 20 apart, the tenth at 180.
    const int32_t step = static_cast<int32_t>((int64_t(y2) - y1) / 10);
    for (int32_t place = 1; place <= kScoreEntries; ++place) {
        const float y = static_cast<float>(int64_t(y1) + int64_t(place - 1) * step);
        const char* name = Score_GetName(place);
        g_text->draw(static_cast<float>(x1), y, name != nullptr ? name : "");
        char number[16];
        std::snprintf(number, sizeof number, "%d", Score_GetValue(place));
        g_text->draw(static_cast<float>(x2) - g_text->width(number), y, number);
    }
}
