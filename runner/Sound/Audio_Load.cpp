// The sound chunks of the game file (SOND, AGRP, AUDO) and the audio-group
// files: every offset, count, length and text is checked against the file
// that holds it (in 64 bits) before the library sees it. Failures are load
// messages naming the chunk or file and the entry, never script errors.
#include <cstdio>
#include <cstring>
#include <algorithm>
#include <string>
#include <vector>

#include "qxal/Audio_AssetApi.h"
#include "qxal/Audio_Result.h"
#include "runner/Code/Console.h"
#include "runner/CommandLine.h"
#include "runner/IO/LoadSave.h"
#include "runner/Platform/MemoryManager.h"
#include "runner/Sound/Audio_Interface.h"

namespace audio_load {

constexpr uint32_t kSoundEntrySize = 40;
constexpr uint32_t kGroupEntrySize = 8;
constexpr uint32_t kGroupFileHeader = 16;
constexpr uint32_t kTagAudo = 0x4F445541;  // "AUDO" in file order
constexpr int32_t kStreamedOwnFile = 100;
constexpr int32_t kPlaceholder = 104;

// One group file read and waiting to be handed over (newest first).
struct PendingGroupLoad {
    PendingGroupLoad* next;
    char* fileName;
    uint32_t state;  // 2: the file is read
    uint8_t* image;
    uint32_t groupId;
    uint32_t size;
};
PendingGroupLoad* s_pending = nullptr;
// Group file images the library holds; it hands them back once unloaded,
// and those it still holds when it shuts down are freed here.
std::vector<void*> s_held;

uint32_t Word(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
float Float(const uint8_t* p) {
    float v;
    std::memcpy(&v, p, 4);
    return v;
}

// A text reference of the file: 0 is no text; else a zero-terminated text
// inside the file.
bool FileText(const uint8_t* file, size_t fileSize, uint32_t offset, const char** text) {
    *text = nullptr;
    if (offset == 0) return true;
    if (offset >= fileSize || std::memchr(file + offset, 0, fileSize - offset) == nullptr) return false;
    *text = reinterpret_cast<const char*>(file + offset);
    return true;
}

// The count and offset table at the start of a chunk or group-file table.
bool Table(const char* what, const uint8_t* body, uint64_t size, uint32_t* count) {
    if (size < 4) {
        g_ErrorConsole->Output("%s: the table is %llu bytes, too short for its count\n", what,
                               (unsigned long long)size);
        return false;
    }
    *count = Word(body);
    if (uint64_t(*count) * 4 > size - 4) {
        g_ErrorConsole->Output("%s: %u entry offsets do not fit in %llu bytes\n", what, *count,
                               (unsigned long long)size);
        return false;
    }
    return true;
}

void LoadMessage(const char* what, const char* entry, uint32_t i, uint32_t code) {
    if (code == QXAL_OK) return;
    g_ErrorConsole->Output("%s: %s %u: %s", what, entry, i, QXAL_GetLastError());
}

// The audio entries of a table: each offset (0: no data) must hold a length
// and that many bytes inside the file. Checked whole before any is used.
bool CheckAudioEntries(const char* what, const uint8_t* table, uint32_t count, const uint8_t* file,
                       uint64_t fileSize) {
    for (uint32_t i = 0; i < count; ++i) {
        const uint64_t at = Word(table + 4 + 4 * uint64_t(i));
        if (at == 0) continue;
        if (at + 4 > fileSize || at + 4 + Word(file + at) > fileSize) {
            g_ErrorConsole->Output("%s: audio entry %u at offset %llu lies outside the file (%llu bytes)\n", what,
                                   i, (unsigned long long)at, (unsigned long long)fileSize);
            return false;
        }
    }
    return true;
}

// Gives entry i of a checked table to the group's sound with that index.
void HandAudioEntries(const char* what, const uint8_t* table, uint32_t count, const uint8_t* file,
                      uint32_t group) {
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t at = Word(table + 4 + 4 * uint64_t(i));
        const uint8_t* data = at != 0 ? file + at : nullptr;
        const uint32_t size = at != 0 ? 4 + Word(file + at) : 0;
        LoadMessage(what, "audio entry", i, QXAL_AssetSetData(group, i, data, size));
    }
}

// The group's sounds forget the image they were given from it.
void ClearGroupData(uint32_t group, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) QXAL_AssetSetData(group, i, nullptr, 0);
}

void FreeRecord(PendingGroupLoad* record) {
    VN_FREE(record->image);
    VN_FREE(record->fileName);
    delete record;
}

// A read group file to its group: the header, the table and every entry
// checked, the sounds given their data, the image to the group. False (the
// image freed) when any step fails; *code is the group's refusal, reported
// by the caller once nothing is left to clean up (a report may throw).
bool HandOver(PendingGroupLoad* r, uint32_t* code) {
    *code = QXAL_OK;
    const char* name = r->fileName;
    const uint32_t id = r->size >= 12 ? Word(r->image + 8) : 0;
    const uint32_t declared = r->size >= kGroupFileHeader ? Word(r->image + 12) : 0;
    if (r->size < kGroupFileHeader || id != kTagAudo || declared == 0) {
        std::printf("Format error loading %s, id=%08x, size=%08x\n", name, id, declared);
        std::fflush(stdout);
        VN_FREE(r->image);
        r->image = nullptr;
        return false;
    }
    const std::string what = std::string(name) + " (audio group " + std::to_string(r->groupId) + ")";
    const uint8_t* table = r->image + kGroupFileHeader;
    uint32_t count = 0;
    if (!Table(what.c_str(), table, r->size - kGroupFileHeader, &count) ||
        !CheckAudioEntries(what.c_str(), table, count, r->image, r->size)) {
        VN_FREE(r->image);
        r->image = nullptr;
        return false;
    }
    HandAudioEntries(what.c_str(), table, count, r->image, r->groupId);
    *code = QXAL_GroupLoadData(r->groupId, r->image);
    if (*code != QXAL_OK) {
        // The group refused the image: nothing may point into it once freed.
        // The refusal's text is the one reported, not the clearing's.
        const std::string refusal = QXAL_GetLastError();
        ClearGroupData(r->groupId, count);
        QXAL_SetLastError(*code, "%s", refusal.c_str());
        VN_FREE(r->image);
        r->image = nullptr;
        return false;
    }
    s_held.push_back(r->image);
    r->image = nullptr;  // the group's now
    return true;
}

// Runs every pending record in state 2; *taken tells whether the wanted
// group's record was among them and was taken.
bool ProcessPending(uint32_t wanted, bool* taken) {
    PendingGroupLoad** link = &s_pending;
    while (*link) {
        PendingGroupLoad* r = *link;
        if (r->state != 2) {
            link = &r->next;
            continue;
        }
        *link = r->next;
        uint32_t code = QXAL_OK;
        const bool ok = HandOver(r, &code);
        if (taken && r->groupId == wanted) *taken = ok;
        FreeRecord(r);
        Audio_ReportResult(code);
    }
    return true;
}

// Each SOND entry, checked: the entry and its texts inside the file. With
// add set the checked entry becomes an asset.
bool SoundEntries(const uint8_t* body, uint32_t count, const uint8_t* image, size_t imageSize, bool add) {
    for (uint32_t i = 0; i < count; ++i) {
        const uint64_t at = Word(body + 4 + 4 * uint64_t(i));
        AudioAssetDesc desc{"unused", nullptr, kPlaceholder, 1.0f, 0xFFFFFFFFu, 0, -1.0f};
        char path[1024];
        if (at != 0) {
            if (at + kSoundEntrySize > imageSize) {
                g_ErrorConsole->Output("SOND: sound %u: entry at offset %llu lies outside the file\n", i,
                                       (unsigned long long)at);
                return false;
            }
            const uint8_t* e = image + at;
            const char* name = nullptr;
            if (!FileText(image, imageSize, Word(e), &name)) {
                g_ErrorConsole->Output("SOND: sound %u: name at offset %u lies outside the file\n", i, Word(e));
                return false;
            }
            desc.name = name ? name : "";
            desc.kind = int32_t(Word(e + 4));
            desc.path = nullptr;
            if (desc.kind == kStreamedOwnFile) {
                const char* file = nullptr;
                if (!FileText(image, imageSize, Word(e + 12), &file)) {
                    g_ErrorConsole->Output("SOND: sound %u: file name at offset %u lies outside the file\n", i,
                                           Word(e + 12));
                    return false;
                }
                path[0] = 0;
                if (add && file) LoadSave_ResolveReadPath(path, sizeof path, file);
                desc.path = path;
            }
            desc.gain = Float(e + 20);
            desc.groupId = Word(e + 28);
            desc.groupIndex = Word(e + 32);
            desc.duration = Float(e + 36);
        }
        if (!add) continue;
        int32_t index = -1;
        LoadMessage("SOND", "sound", i, QXAL_AssetAdd(&desc, &index));
    }
    return true;
}

bool GroupEntries(const uint8_t* body, uint32_t count, const uint8_t* image, size_t imageSize, bool add) {
    for (uint32_t i = 0; i < count; ++i) {
        const uint64_t at = Word(body + 4 + 4 * uint64_t(i));
        const char* name = "unused";
        const char* file = "unused.dat";
        if (at != 0) {
            if (at + kGroupEntrySize > imageSize) {
                g_ErrorConsole->Output("AGRP: audio group %u: entry at offset %llu lies outside the file\n", i,
                                       (unsigned long long)at);
                return false;
            }
            if (!FileText(image, imageSize, Word(image + at), &name) ||
                !FileText(image, imageSize, Word(image + at + 4), &file)) {
                g_ErrorConsole->Output("AGRP: audio group %u: a name lies outside the file\n", i);
                return false;
            }
            if (!name) name = "";
            if (!file) file = "";
        }
        if (!add) continue;
        uint32_t id = 0;
        LoadMessage("AGRP", "audio group", i, QXAL_GroupCreate(name, file, &id));
    }
    return true;
}

}  // namespace audio_load

// The readers check the whole chunk before the library sees any of it, so
// a broken chunk changes nothing.
bool Audio_LoadSoundChunk(const uint8_t* body, uint32_t size, const uint8_t* image, size_t imageSize) {
    using namespace audio_load;
    if (!g_AudioEnabled) return true;
    uint32_t count = 0;
    return Table("SOND", body, size, &count) && SoundEntries(body, count, image, imageSize, false) &&
           SoundEntries(body, count, image, imageSize, true);
}

bool Audio_LoadGroupChunk(const uint8_t* body, uint32_t size, const uint8_t* image, size_t imageSize) {
    using namespace audio_load;
    if (!g_AudioEnabled) return true;
    uint32_t count = 0;
    return Table("AGRP", body, size, &count) && GroupEntries(body, count, image, imageSize, false) &&
           GroupEntries(body, count, image, imageSize, true);
}

bool Audio_LoadAudioChunk(const uint8_t* body, uint32_t size, const uint8_t* base, size_t baseSize, uint32_t group) {
    using namespace audio_load;
    if (!g_AudioEnabled) return true;
    uint32_t count = 0;
    if (!Table("AUDO", body, size, &count) || !CheckAudioEntries("AUDO", body, count, base, baseSize)) return false;
    HandAudioEntries("AUDO", body, count, base, group);
    return true;
}

void Audio_ProcessGroupLoads() { audio_load::ProcessPending(0, nullptr); }

void Audio_FreePendingGroupLoads() {
    while (audio_load::PendingGroupLoad* r = audio_load::s_pending) {
        audio_load::s_pending = r->next;
        audio_load::FreeRecord(r);
    }
}

void Audio_FreeGroupImage(void* image) {
    auto& held = audio_load::s_held;
    held.erase(std::remove(held.begin(), held.end(), image), held.end());
    VN_FREE(image);
}

void Audio_FreeHeldGroupImages() {
    for (void* image : audio_load::s_held) VN_FREE(image);
    audio_load::s_held.clear();
}

size_t Audio_PendingGroupLoadCount() {
    size_t n = 0;
    for (audio_load::PendingGroupLoad* r = audio_load::s_pending; r; r = r->next) ++n;
    return n;
}

// Reads the group's file and hands it over at once (declared with the
// guarded functions; the guard is in Audio_Interface.cpp).
bool Audio_GroupLoadUnguarded(int32_t group) {
    using namespace audio_load;
    uint32_t groupCount = 0;
    QXAL_GroupGetCount(&groupCount);
    if (group <= 0 || uint32_t(group) >= groupCount) return false;
    uint32_t state = 0;
    if (Audio_ReportResult(QXAL_GroupGetState(uint32_t(group), &state)) != QXAL_OK) return false;
    if (state != 0) {
        const char* name = "";
        QXAL_GroupGetName(uint32_t(group), &name);
        const char* text = state == 1   ? "currently loading"
                           : state == 2 ? "already loaded"
                           : state == 3 ? "currently unloading"
                                        : "in an unknown state";
        g_DebugConsole->Output("audio_group_load() -> Group '%s' is %s\n", name, text);
        return false;
    }
    const char* file = "";
    QXAL_GroupGetFileName(uint32_t(group), &file);
    int32_t size = 0;
    uint8_t* image = LoadSave_ReadBundleFile(file, &size);
    if (image == nullptr) {
        std::printf("Failed to load %s\n", file);
        std::fflush(stdout);
        return false;
    }
    PendingGroupLoad* r = new PendingGroupLoad{};
    const size_t nameLength = std::strlen(file);
    r->fileName = static_cast<char*>(VN_ALLOC(nameLength + 1, false));
    std::memcpy(r->fileName, file, nameLength + 1);
    r->state = 2;
    r->image = image;
    r->groupId = uint32_t(group);
    r->size = uint32_t(size < 0 ? 0 : size);
    r->next = s_pending;
    s_pending = r;
    bool taken = false;
    ProcessPending(uint32_t(group), &taken);
    // A refused file (bad header, an empty group) loads nothing: false, and
    // no event follows.
    return taken;
}
