/*
 * Reads the general header and the two texture chunks into state that the rest of the runner uses.
 * General_ReadEarly takes the fields needed before other chunks can be read; General_Load later
 * repeats the checks and adds the id counters, room order and game speed, both writing to
 * g_General. For textures, TexturePages_Load records the checked entry offsets, then Texture_Load
 * makes one page per record through the installed creator and rewrites the page field of the
 * entries in the image from record index to page id. That order is required, and the image must
 * stay in memory as long as the kept pointers are used.
 */
#include "runner/Runner/General.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

#include "runner/CommandLine.h"
#include "runner/Code/Console.h"
#include "runner/Graphics/Image.h"
#include "runner/Platform/MemoryManager.h"
#include "runner/Room/Room.h"
#include "runner/Support/ImageReader.h"
#include "runner/Variable/VariableNames.h"
#include "runner/Win32/Win32_Process.h"
#include "tools/datafile/DataFileLayout.h"
#include "tools/datafile/DataFileRules.h"

namespace gen8 = datafile::gen8;
namespace tpag = datafile::tpag;
namespace txtr = datafile::txtr;

namespace {

// The memcpy allows for fields that are not aligned to eight bytes.
uint64_t ReadU64(const uint8_t* p) {
    uint64_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

float ReadF32(const uint8_t* p) {
    float v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

void Format(char* out, size_t outSize, const char* format, ...) __attribute__((format(printf, 3, 4)));
void Format(char* out, size_t outSize, const char* format, ...) {
    // A caller that wants no message may pass a null buffer or size 0. Longer messages are cut to
    // fit and stay terminated.
    if (out == nullptr || outSize == 0) return;
    va_list args;
    va_start(args, format);
    std::vsnprintf(out, outSize, format, args);
    va_end(args);
}

// Frees the old text before copying the new one, so text must not point into the string that slot
// holds.
void ReplaceText(char** slot, const char* text) {
    VN_FREE(*slot);
    *slot = text != nullptr ? Mem_StrDup(text) : nullptr;
}

// The body bytes the early fields of a version need.
uint32_t EarlyFieldsEnd(uint32_t version) {
    // Tested from the newest version down, so the first match gives the furthest end the version
    // needs. A version 7 header needs just the fixed part, while one of version 12 or later must
    // reach past the builtin bits.
    if (version >= gen8::BUILTIN_BITS_SINCE) return gen8::BUILTIN_BITS_END;
    if (version >= gen8::DISPLAY_NAME_SINCE) return gen8::DISPLAY_NAME_END;
    if (version >= gen8::WINDOW_SINCE) return gen8::WINDOW_FIELDS_END;
    return gen8::FIXED_SIZE;
}

// The window fields, bit 0 cleared when the command line asks for a window.
void TakeWindowFields(const uint8_t* body) {
    g_General.windowWidth = ReadU32(body + gen8::WINDOW_WIDTH);
    g_General.windowHeight = ReadU32(body + gen8::WINDOW_HEIGHT);
    g_General.infoFlags = ReadU32(body + gen8::INFO_FLAGS);
    // Changes the kept copy of the flags, not the image, so a later read of the header sees the
    // file's own value again.
    if (g_CommandLineInAWindow) g_General.infoFlags &= ~gen8::INFO_FULLSCREEN;
}

// --- texture state -------------------------------------------------------------------

const uint8_t* s_pageChunk = nullptr;
uint32_t s_pageCount = 0;
uint8_t* s_pageImage = nullptr;
size_t s_pageImageSize = 0;
// The entry offsets of the TPAG table as they were checked. Texture_Load
// remaps through this copy: an in-place write between the two readers (or
// the remap itself, into an entry that overlaps the table) may change the
// table in the image.
std::vector<uint32_t> s_pageEntryAt;

// Maps the index of a texture record to the id its page creator returned. The array is owned here
// and replaced by each successful Texture_Load.
int32_t* s_textureIds = nullptr;
int32_t s_textureIdCount = 0;

// Filled by the built-in creator alone; with another creator installed, the page ids do not index
// this list.
std::vector<TexturePageRecord> s_pages;

int32_t BuiltInCreatePage(const TexturePageDesc& page) {
    TexturePageRecord r{};
    r.desc = page;
    // A page without image data gets its size from the record at once. One with data keeps zero
    // sizes here, because this creator does not decode the image.
    if (page.data == nullptr) {
        r.width = page.width;
        r.height = page.height;
        r.texelWidth = 1.0f / float(page.width);
        r.texelHeight = 1.0f / float(page.height);
    }
    r.levelsMarked = page.levelCount != 0 && page.data != nullptr;
    s_pages.push_back(r);
    return int32_t(s_pages.size() - 1);
}

// Never null, since Texture_SetPageCreator turns null into the built-in creator; Texture_Load
// calls it without a test.
TexturePageCreateFn s_createPage = BuiltInCreatePage;

// Checks a list body: u32 count, then count u32 entry offsets, each naming
// an entry of entrySize bytes inside the image, and copies the offsets into
// entries. Reports the first bad one.
bool CheckEntryTable(const char* tag, const char* what, const uint8_t* body, uint32_t size, size_t imageSize,
                     uint32_t entrySize, std::vector<uint32_t>* entries) {
    // Also guards the next test, where size - 4 would wrap round for a smaller chunk.
    if (size < 4) {
        g_ErrorConsole->Output("%s: the chunk is %u bytes, too short for its %s count\n", tag, size, what);
        return false;
    }
    const uint32_t count = ReadU32(body);
    // Dividing the room left avoids a multiplication that a huge count could overflow. A 20-byte
    // chunk has room for (20 - 4) / 4 = 4 offsets, so a count of 5 is refused.
    if (count > (size - 4) / 4) {
        g_ErrorConsole->Output("%s: %u %s offsets do not fit in the chunk (%u bytes)\n", tag, count, what, size);
        return false;
    }
    // Collected in a local list, so a failure halfway leaves the caller's entries as they were.
    std::vector<uint32_t> checked(count);
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t at = checked[i] = ReadU32(body + 4 + size_t(i) * 4);
        if (at == 0) {
            g_ErrorConsole->Output("%s: %s %u has offset 0\n", tag, what, i);
            return false;
        }
        // The sum is made in 64 bits; in 32 bits an offset near the top of the range would wrap to
        // a small number and pass.
        if (uint64_t(at) + entrySize > imageSize) {
            g_ErrorConsole->Output("%s: %s %u at offset %u lies outside the file (%zu bytes)\n", tag, what, i, at,
                                   imageSize);
            return false;
        }
    }
    *entries = std::move(checked);
    return true;
}

}  // namespace

// --- the general header ---------------------------------------------------------

namespace {

// The texts of the early fields, checked with the field sizes.
struct EarlyTexts {
    const char* configName;
    const char* gameName;
    const char* displayName;
};

// Checks without touching g_General, which lets both passes use it before they change anything.
// The fixed size comes first because the version byte lies within it, and the version then decides
// how many more bytes are required.
bool CheckEarlyFields(const uint8_t* body, uint32_t size, const uint8_t* image, size_t imageSize, EarlyTexts* out,
                      char* error, size_t errorSize) {
    if (body == nullptr || size < gen8::FIXED_SIZE) {
        Format(error, errorSize, "general header: the chunk is %u bytes, fewer than the %u its fields need", size,
               gen8::FIXED_SIZE);
        return false;
    }
    const uint32_t version = body[gen8::BYTECODE_VERSION];
    const uint32_t needed = EarlyFieldsEnd(version);
    if (size < needed) {
        Format(error, errorSize, "general header: the chunk is %u bytes, fewer than the %u version %u needs", size,
               needed, version);
        return false;
    }
    struct TextField {
        uint32_t at;
        const char* name;
        const char** text;
    } texts[] = {{gen8::CONFIG_NAME, "configuration name", &out->configName},
                 {gen8::GAME_NAME, "game name", &out->gameName},
                 {gen8::DISPLAY_NAME, "display name", &out->displayName}};
    // Cleared beforehand because the loop never reaches this text for versions without a display
    // name.
    out->displayName = nullptr;
    // Relies on the display name being last in the array: older versions stop after two texts.
    const int textCount = version >= gen8::DISPLAY_NAME_SINCE ? 3 : 2;
    for (int i = 0; i < textCount; ++i) {
        const uint32_t offset = ReadU32(body + texts[i].at);
        if (!ImageText(image, imageSize, offset, texts[i].text)) {
            Format(error, errorSize, "general header: %s text at offset %u lies outside the file", texts[i].name,
                   offset);
            return false;
        }
    }
    return true;
}

}  // namespace

// A failed check returns before the first assignment, so g_General then keeps its previous
// contents. On success the three names are copies, while header points into the image.
bool General_ReadEarly(const uint8_t* body, uint32_t size, const uint8_t* image, size_t imageSize, char* error,
                       size_t errorSize) {
    EarlyTexts t;
    if (!CheckEarlyFields(body, size, image, imageSize, &t, error, errorSize)) return false;
    const uint32_t version = body[gen8::BYTECODE_VERSION];

    g_General.header = body;
    g_General.headerSize = size;
    g_General.notificationSwitch = body[gen8::NOTIFICATION_SWITCH];
    g_General.bytecodeVersion = uint8_t(version);
    ReplaceText(&g_General.configName, t.configName != nullptr ? t.configName : "Default");
    ReplaceText(&g_General.gameName, t.gameName != nullptr ? t.gameName : "");
    // Must follow the replacement of gameName, whose new copy it is given.
    Win32_SetSaveArea(g_General.gameName, false);
    g_General.gameId = ReadU32(body + gen8::GAME_ID);
    if (version >= gen8::WINDOW_SINCE) {
        // The store and extension switches come from the flags as the file has them.
        const uint32_t flags = ReadU32(body + gen8::INFO_FLAGS);
        g_General.storeBuild = (flags & gen8::INFO_STORE_BUILD) != 0;
        g_General.extensionSwitch = (flags & gen8::INFO_EXTENSION_SWITCH) != 0;
    } else {
        g_General.storeBuild = (gen8::DEFAULT_INFO_FLAGS & gen8::INFO_STORE_BUILD) != 0;
        g_General.extensionSwitch = (gen8::DEFAULT_INFO_FLAGS & gen8::INFO_EXTENSION_SWITCH) != 0;
    }
    // With no display name in the file, the one already held stays.
    if (t.displayName != nullptr) ReplaceText(&g_General.displayName, t.displayName);
    // A version without this field gets all 64 bits set, so a test of any single bit succeeds.
    g_General.builtinBits =
        version >= gen8::BUILTIN_BITS_SINCE ? ReadU64(body + gen8::BUILTIN_BITS) : ~uint64_t(0);
    if (version >= gen8::WINDOW_SINCE) {
        TakeWindowFields(body);
    } else {
        g_General.windowWidth = gen8::DEFAULT_WINDOW_WIDTH;
        g_General.windowHeight = gen8::DEFAULT_WINDOW_HEIGHT;
        g_General.infoFlags = gen8::DEFAULT_INFO_FLAGS;
    }
    // Copied once the window size is settled, whether from the file or the defaults. General_Load
    // does not write these two, so they keep the size from this early read.
    g_General.initialWindowWidth = g_General.windowWidth;
    g_General.initialWindowHeight = g_General.windowHeight;
    g_General.newerCodeLayout = version >= gen8::NEWER_CODE_SINCE;
    // Has to be set during the early read, because the first pass goes on to the variable names
    // right after the header.
    g_VariableFormat15 = g_General.newerCodeLayout;
    return true;
}

bool General_Load(const uint8_t* body, uint32_t size, const uint8_t* image, size_t imageSize) {
    // The fields the first pass took are checked again: each pass stands on
    // its own checks.
    EarlyTexts texts;
    char error[256];
    if (!CheckEarlyFields(body, size, image, imageSize, &texts, error, sizeof error)) {
        g_ErrorConsole->Output("%s\n", error);
        return false;
    }
    const uint32_t version = body[gen8::BYTECODE_VERSION];
    // The room order's place depends on the version, so its count can be read only after the chunk
    // is known to reach four bytes past it.
    const uint32_t order = gen8::RoomOrderOffset(version);
    if (size < order + 4) {
        g_ErrorConsole->Output("general header: the chunk is %u bytes, fewer than the %u version %u needs\n", size,
                               order + 4, version);
        return false;
    }
    const uint32_t roomCount = ReadU32(body + order);
    // Bounds the count by the bytes left after it. If 12 bytes remain, three rooms fit and a count
    // of 4 is refused.
    if (roomCount > (size - order - 4) / 4) {
        g_ErrorConsole->Output("general header: the room order's %u rooms do not fit in the chunk (%u bytes)\n",
                               roomCount, size);
        return false;
    }
    // The speed follows the variable-length room list, so its position moves with the room count.
    // With the order at 128 and 3 rooms, the list ends at 128 + 4 + 12 = 144, and the speed lies
    // GAME_SPEED_GAP bytes after that.
    uint64_t speedAt = 0;
    if (version >= gen8::GAME_SPEED_SINCE) {
        speedAt = uint64_t(order) + 4 + 4 * uint64_t(roomCount) + gen8::GAME_SPEED_GAP;
        if (speedAt + 4 > size) {
            g_ErrorConsole->Output("general header: the game speed at %llu lies outside the chunk (%u bytes)\n",
                                   static_cast<unsigned long long>(speedAt), size);
            return false;
        }
    }

    // The header's own checks are complete here, so a malformed header changes nothing. Only
    // Room_LoadOrder can still fail below, and by then the ids, counters and window fields are
    // already set.
    g_General.header = body;
    g_General.headerSize = size;
    g_General.bytecodeVersion = uint8_t(version);
    g_General.gameId = ReadU32(body + gen8::GAME_ID);
    g_General.lastInstanceId = ReadU32(body + gen8::LAST_INSTANCE_ID);
    g_General.lastTileId = ReadU32(body + gen8::LAST_TILE_ID);
    Instance_SetIdCounter(int32_t(g_General.lastInstanceId));
    Tile_SetIdCounter(int32_t(g_General.lastTileId));
    // Puts the file's window size and flags back in place and applies the command line's window
    // request again. Older versions keep the defaults set by General_ReadEarly.
    if (version >= gen8::WINDOW_SINCE) TakeWindowFields(body);

    g_General.roomOrder = body + order + 4;
    g_General.roomOrderCount = roomCount;
    if (!Room_LoadOrder(body, size, int32_t(version))) return false;

    // Older headers carry no speed: the speed set by the options or the
    // frame timer's default stays.
    g_General.hasGameSpeed = version >= gen8::GAME_SPEED_SINCE;
    if (g_General.hasGameSpeed) g_General.gameSpeed = ReadF32(body + speedAt);
    return true;
}

// The three names are owned copies and are freed; header and roomOrder point into the image and
// are merely forgotten. The names are set to null so that a later ReplaceText does not free them a
// second time. The numeric fields keep their values.
void General_Free() {
    VN_FREE(g_General.configName);
    VN_FREE(g_General.gameName);
    VN_FREE(g_General.displayName);
    g_General.configName = g_General.gameName = g_General.displayName = nullptr;
    g_General.header = nullptr;
    g_General.headerSize = 0;
    g_General.roomOrder = nullptr;
    g_General.roomOrderCount = 0;
    g_General.hasGameSpeed = false;
}

// --- texture pages and textures ---------------------------------------------------

bool TexturePages_Load(const uint8_t* body, uint32_t size, uint8_t* image, size_t imageSize) {
    // The module's state is replaced only after the whole table has passed, so a refused chunk
    // leaves the earlier one in force.
    std::vector<uint32_t> entries;
    if (!CheckEntryTable("TPAG", "texture-page entry", body, size, imageSize, tpag::ENTRY_SIZE, &entries))
        return false;
    s_pageChunk = body;
    s_pageCount = uint32_t(entries.size());
    s_pageEntryAt = std::move(entries);
    // Kept writable because Texture_Load patches the entries through this pointer rather than
    // through its own image argument.
    s_pageImage = image;
    s_pageImageSize = imageSize;
    return true;
}

const uint8_t* TexturePages_Chunk() { return s_pageChunk; }
uint32_t TexturePages_Count() { return s_pageCount; }

// True only for the exact start of an entry; a pointer into the middle of one gives false. The
// search runs through the checked offsets, so its cost grows with the number of entries.
bool TexturePages_IsEntry(const void* p) {
    if (s_pageImage == nullptr || p == nullptr) return false;
    const auto* b = static_cast<const uint8_t*>(p);
    if (b < s_pageImage || b >= s_pageImage + s_pageImageSize) return false;
    const uint32_t offset = uint32_t(b - s_pageImage);
    for (uint32_t at : s_pageEntryAt)
        if (at == offset) return true;
    return false;
}

void Texture_SetPageCreator(TexturePageCreateFn create) { s_createPage = create != nullptr ? create : BuiltInCreatePage; }

int32_t Texture_PageCount() { return int32_t(s_pages.size()); }

// The result points into s_pages and is good only until the next page is added, which may move the
// list, or until Texture_FreePages.
const TexturePageRecord* Texture_Page(int32_t id) {
    return id >= 0 && size_t(id) < s_pages.size() ? &s_pages[size_t(id)] : nullptr;
}

// Swapping with an empty list gives the memory back, which clear alone would not do. The ids in
// s_textureIds are left as they are.
void Texture_FreePages() { std::vector<TexturePageRecord>().swap(s_pages); }

// Works in three stages: check all records, make a page for each, then remap the texture-page
// entries. A bad record therefore fails the load before any page exists or any byte of the image
// has changed.
bool Texture_Load(const uint8_t* body, uint32_t size, uint8_t* image, size_t imageSize) {
    std::vector<uint32_t> recordAt;
    if (!CheckEntryTable("TXTR", "texture record", body, size, imageSize, txtr::RECORD_SIZE, &recordAt)) return false;
    const uint32_t count = uint32_t(recordAt.size());
    // The last stage patches texture-page entries, so these must already have been read.
    if (datafile::rules::TexturesNeedPages(count) && s_pageChunk == nullptr) {
        g_ErrorConsole->Output("TXTR: the texture chunk comes before the texture-page chunk\n");
        return false;
    }
    // Ids and their count are kept as int32_t, which a larger count would turn negative.
    if (count > INT32_MAX) {
        g_ErrorConsole->Output("TXTR: %u texture records are too many\n", count);
        return false;
    }
    // Every record is checked before any texture is made; the data offsets
    // and sizes are used as checked.
    std::vector<uint32_t> dataAtOf(count), dataSizeOf(count);
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* record = image + recordAt[i];
        const uint32_t dataAt = dataAtOf[i] = ReadU32(record + txtr::DATA);
        const uint32_t dataSize = dataSizeOf[i] = ReadU32(record + txtr::DATA_SIZE);
        // A data offset of 0 is valid and means the record carries no image; its size field is
        // then ignored and the page is made from width and height alone.
        if (dataAt != 0 && uint64_t(dataAt) + dataSize > imageSize) {
            g_ErrorConsole->Output("TXTR: texture record %u: image data at offset %u (%u bytes) lies outside the file\n",
                                   i, dataAt, dataSize);
            return false;
        }
    }

    // The old ids are dropped only now that the new chunk has passed its checks.
    VN_FREE(s_textureIds);
    s_textureIds = nullptr;
    s_textureIdCount = 0;
    if (count > 0) {
        s_textureIds = static_cast<int32_t*>(VN_ALLOC(sizeof(int32_t) * count, true));
        if (s_textureIds == nullptr) return false;
        s_textureIdCount = int32_t(count);
    }
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* record = image + recordAt[i];
        TexturePageDesc page;
        // Points straight into the image with no copy made here.
        page.data = dataAtOf[i] != 0 ? image + dataAtOf[i] : nullptr;
        page.dataSize = page.data != nullptr ? dataSizeOf[i] : 0;
        page.flag = (ReadU32(record + txtr::FLAGS) & 1) != 0;
        page.txtrIndex = int32_t(i);
        page.groupIndex = ReadU32(record + txtr::GROUP_INDEX);
        page.levelCount = ReadU32(record + txtr::LEVEL_COUNT);
        // Only the low 16 bits are the size: a field of 0x00010400 gives 0x0400, a width of 1024.
        page.width = ReadU32(record + txtr::WIDTH) & 0xFFFFu;
        page.height = ReadU32(record + txtr::HEIGHT) & 0xFFFFu;
        s_textureIds[i] = s_createPage(page);
    }

    // The entries lie in the image the TPAG chunk came from, at the offsets
    // checked when it was read.
    for (uint32_t e = 0; s_pageChunk != nullptr && e < s_pageEntryAt.size(); ++e) {
        uint8_t* entry = s_pageImage + s_pageEntryAt[e];
        int16_t pageField;
        std::memcpy(&pageField, entry + tpag::PAGE, sizeof pageField);
        // The field holds a record index before this step and a page id after it, so later readers
        // must look it up by id. If record 2 got id 7, an entry holding 2 now holds 7.
        if (pageField >= 0 && pageField < s_textureIdCount) {
            // The entry's field is 16 bits wide, so just the low half of the id is stored; ids up
            // to 32767 read back unchanged.
            const int16_t id = int16_t(uint16_t(uint32_t(s_textureIds[pageField]) & 0xFFFFu));
            std::memcpy(entry + tpag::PAGE, &id, sizeof id);
        } else {
            // An index outside the records, such as -1, does not fail the load: the entry keeps
            // its value and the loop goes on.
            g_ErrorConsole->Output("what!!!!\n");
        }
    }
    // The texture groups are set up from the group chunk and the page
    // records at graphics start (TextureGroup_Install).
    return true;
}

// Starts work on the images early, stores nothing in this module and reports no errors; that is
// left to Texture_Load. It makes its own bounds checks, so it does not depend on Texture_Load
// having run.
void Texture_DecodePagesAhead(const uint8_t* body, uint32_t size, const uint8_t* image, size_t imageSize) {
    if (body == nullptr || size < 4) return;
    const uint32_t count = ReadU32(body);
    if (count > (size - 4) / 4) return;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t at = ReadU32(body + 4 + size_t(i) * 4);
        // A bad record offset ends the whole walk, whereas a record whose data is absent or out of
        // bounds is just skipped below.
        if (at == 0 || uint64_t(at) + txtr::RECORD_SIZE > imageSize) return;
        const uint32_t dataAt = ReadU32(image + at + txtr::DATA);
        const uint32_t dataSize = ReadU32(image + at + txtr::DATA_SIZE);
        if (dataAt == 0 || uint64_t(dataAt) + dataSize > imageSize) continue;
        // With the same image, this is the address and size that Texture_Load later puts into
        // page.data and page.dataSize.
        ImageAhead_Start(image + dataAt, dataSize);
    }
}

// The array is replaced by the next successful Texture_Load and freed by Texture_ResetChunkState,
// so callers should not hold on to the pointer. It is null when there are no textures.
const int32_t* Texture_Ids() { return s_textureIds; }
int32_t Texture_IdCount() { return s_textureIdCount; }

// Drops the pointers into the image, so that none is used once the image is gone. Page records are
// not touched; Texture_FreePages releases those. Afterwards TexturePages_IsEntry answers false for
// any pointer.
void Texture_ResetChunkState() {
    s_pageChunk = nullptr;
    s_pageCount = 0;
    s_pageImage = nullptr;
    s_pageImageSize = 0;
    std::vector<uint32_t>().swap(s_pageEntryAt);
    VN_FREE(s_textureIds);
    s_textureIds = nullptr;
    s_textureIdCount = 0;
}
