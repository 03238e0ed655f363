#include "runner/Debug/Debugger.h"
#include "runner/Particle/ParticleAsset.h"
#include "runner/Particle/ParticleDraw.h"
#include "runner/Runner/GameFile.h"
#include "runner/CommandLine.h"

#include "runner/Extension/Extension.h"

#include "runner/Graphics/Image.h"
#include "runner/Graphics/TextureGroup.h"

#include <sys/stat.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "runner/Code/Console.h"
#include "runner/Code/Error.h"
#include "runner/Code/GC.h"
#include "runner/Code/RValue.h"
#include "runner/Code/ScriptCall.h"
#include "runner/Code/BuiltinFunctions.h"
#include "runner/Object/Object.h"
#include "runner/IO/OptionsIni.h"
#include "runner/Option/Options.h"
#include "runner/Platform/MemoryManager.h"
#include "runner/Room/Room.h"
#include "runner/Graphics/TextureTable.h"
#include "runner/Runner/General.h"
#include "runner/Support/ImageReader.h"
#include "runner/Shader/ShaderTable.h"
#include "runner/Script/Code.h"
#include "runner/Script/Link.h"
#include "runner/Run/Asset.h"
#include "runner/Run/GlobalVariables.h"
#include "runner/Run/Language.h"
#include "runner/Path/Path.h"
#include "runner/Run/TimeLine.h"
#include "runner/Sequence/SequenceLoad.h"
#include "runner/UILayer/UILayer.h"
#include "runner/Shader/EffectsManager.h"
#include "runner/Room/Background.h"
#include "runner/Run/TagManager.h"
#include "runner/Script/Script.h"
#include "runner/Script/VM.h"
#include "runner/Sound/Audio_Interface.h"
#include "runner/Support/Timing.h"
#include "runner/Variable/GlobalObject.h"
#include "runner/Sprite/Sprite_Class.h"
#include "runner/Font/Font_Class.h"
#include "runner/Variable/VariableNames.h"
#include "runner/Win32/Win32_Process.h"
#include "tools/datafile/DataFileLayout.h"
#include "tools/datafile/DataFileRules.h"
#include "runner/IO/GamepadBackends.h"

using namespace datafile;

namespace {

// --- load state ---------------------------------------------------------------------

// The image's state that the readers below the loader use lives in
// GameImage; these names refer to it.
uint8_t*& s_image = g_WadImage.image;
size_t& s_imageSize = g_WadImage.imageSize;
bool s_imageOwned = false;
// The first pass has run over s_image since it was read: a start over the
// kept image (the image is kept while the runner runs) keeps its claims.
bool s_imagePassed = false;
const uint8_t*& s_imageBase = g_WadImage.imageBase;
const uint8_t*& s_imageEnd = g_WadImage.imageEnd;

char* s_iniPath = nullptr;
OptionsIni* s_ini = nullptr;
char* s_gameFileName = nullptr;

WadDescriptorSourceFn s_descriptorSource = nullptr;
QXCDescriptor* s_descriptor = nullptr;
WadBuiltinRegistrarFn s_registrar = nullptr;

std::vector<uint32_t>& s_stringOffsets = g_WadImage.stringOffsets;
const uint8_t* s_variableChunk = nullptr;
uint32_t s_variableWords = 0;
bool& s_codeSeen = g_WadImage.codeSeen;
int32_t& s_codeCount = g_WadImage.codeCount;
const uint8_t*& s_codeOffsets = g_WadImage.codeOffsets;
// The string table's texts for the interpreter's type-6 pushes (bytecode mode).
std::vector<const char*> s_vmStrings;
// RunnerLoadGame with no compiled script rows linked: a code chunk switches
// the program to bytecode mode (undone when the game is freed).
bool s_bytecodeAllowed = false;
bool s_nativeModeCleared = false;

uint32_t* s_globalCodes = nullptr;
uint32_t*& s_gameEndCodes = g_WadImage.gameEndCodes;
int32_t& s_gameEndCodeCount = g_WadImage.gameEndCodeCount;
const char** s_features = nullptr;
int32_t s_featureCount = 0;


// Writes into the image. Before anything is written, the first pass lists
// every write below and every record that a reader checks and then uses in
// place, from the image as read, and refuses the image (naming both chunks)
// when a write lies outside a chunk of its writer's kind (or one no reader
// reads), lands on a checked
// record other than the one it patches, or touches bytes another write
// touches (Wad_CheckInPlaceWrites, InPlaceWrites.cpp). The checked records
// are the string table's texts, the texture-page table and entries, the room
// table, room records, view lists, views, instance lists and instance
// records, and the code table and entry headers; writes confined to their own
// chunks cannot reach the records of any other chunk. So no write changes
// what a check passed, nor the words another patch walks. The second pass
// relies on that check for an image the first pass began, and makes it
// itself for any other. Readers still copy what they check, as each pass
// stands on its own checks.
// - Old bytecode (CODE, version < 15, SecondPassCode): the instruction words
//   are converted in place to the current opcode numbering. Only the
//   interpreter reads bytecode, after the load. Claimed per code entry: the
//   same image is never converted twice.
// - Room instance records (ROOM, CRoom::LoadFromChunk): the creation and
//   pre-creation code fields become code-table indices. The records are read
//   again only by room copies and the room start, which want the patched
//   values. Claimed per record, like the bytecode.
// - An empty room's instance-list field (ROOM): set to 0 inside its record,
//   read by nothing but the room start.
// - Texture-page entries (TPAG page field, Texture_Load): the TXTR record
//   index becomes the id of the texture made for it.
// - Variable occurrence chains (VARI, first pass; Link.cpp): the slot id is
//   written into each occurrence in the bytecode, over the distance to the
//   next one. Read by the interpreter only; the first pass begins a new image,
//   so a chain is walked once per image.
// - Function occurrence chains (FUNC, second pass; Link.cpp): the same with
//   the function index. The walk reads the distances the patch overwrites, so
//   it is claimed per record: a second pass over the same image skips it.
// The claims of the current image (Wad_ClaimInPlaceWrite), the image whose
// writes were checked, and the refusal (empty: safe).
const uint8_t*& s_claimImage = g_WadImage.claimImage;
const uint8_t*& s_writesCheckedImage = g_WadImage.writesCheckedImage;
std::string& s_writesRefused = g_WadImage.writesRefused;

// Checks the writes of image unless they were checked since it began; false
// with the reason in s_writesRefused when they are refused.
bool InPlaceWritesAreSafe(const uint8_t* image, size_t size, bool firstPass) {
    if (image != s_writesCheckedImage) {
        char why[512] = "";
        s_writesRefused.clear();
        if (!Wad_CheckInPlaceWrites(image, size, firstPass, why, sizeof why))
            s_writesRefused = why[0] != '\0' ? why : "the image's in-place writes are refused";
        s_writesCheckedImage = image;
    }
    return s_writesRefused.empty();
}

uint8_t*& s_debugImage = g_WadImage.debugImage;
size_t& s_debugSize = g_WadImage.debugSize;
const uint8_t*& s_debugIndices = g_WadImage.debugIndices;
uint32_t& s_debugIndexCount = g_WadImage.debugIndexCount;
const uint8_t*& s_debugOffsets = g_WadImage.debugOffsets;
uint32_t& s_debugOffsetCount = g_WadImage.debugOffsetCount;
const uint8_t*& s_debugScripts = g_WadImage.debugScripts;
const uint8_t*& s_debugInstances = g_WadImage.debugInstances;
uint32_t& s_debugInstanceCount = g_WadImage.debugInstanceCount;

// --- small helpers --------------------------------------------------------------------

int32_t ReadI32(const uint8_t* p) { return int32_t(ReadU32(p)); }

void WriteU32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, sizeof v); }

// The tag as text for messages; bytes that cannot be printed show as '?'.
struct TagText {
    explicit TagText(uint32_t tag) {
        for (int i = 0; i < 4; ++i) {
            const char c = char((tag >> (8 * i)) & 0xFF);
            text[i] = c >= 32 && c < 127 ? c : '?';
        }
        text[4] = '\0';
    }
    char text[5];
};

// Start-up failures as a line on standard error. Not done: showing them in
// the system message box (Win32_ShowMessage) as well.
void ShowMessage(const char* text) {
    std::fprintf(stderr, "%s\n", text);
    std::fflush(stderr);
}

// --- files of the bundle and the save area ------------------------------------------

std::string NativePath(const char* path) {
    std::string p(path);
    for (char& c : p)
        if (c == '\\') c = '/';
    return p;
}

bool IsAbsolutePath(const std::string& path) {
    return !path.empty() && (path[0] == '/' || path[0] == '\\' || (path.size() > 1 && path[1] == ':'));
}

bool FileExists(const char* path) {
    struct stat st;
    return path != nullptr && stat(NativePath(path).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The whole file in a new block with 128 zero bytes after it; null when it
// cannot be read.
uint8_t* ReadWholeFile(const char* path, size_t* size) {
    *size = 0;
    FILE* f = std::fopen(NativePath(path).c_str(), "rb");
    if (f == nullptr) return nullptr;
    struct stat st;
    if (fstat(fileno(f), &st) != 0 || !S_ISREG(st.st_mode) || uint64_t(st.st_size) > UINT32_MAX) {
        std::fclose(f);
        return nullptr;
    }
    const size_t length = size_t(st.st_size);
    uint8_t* data = static_cast<uint8_t*>(VN_ALLOC(length + 128, false));
    if (data == nullptr) {
        std::fclose(f);
        return nullptr;
    }
    const size_t read = length > 0 ? std::fread(data, 1, length, f) : 0;
    std::fclose(f);
    if (read != length) {
        VN_FREE(data);
        return nullptr;
    }
    std::memset(data + length, 0, 128);
    *size = length;
    return data;
}

// --- the chunk walk ---------------------------------------------------------------------

struct Chunk {
    uint32_t tag;
    uint32_t offset;  // of the chunk header
    uint32_t size;
    uint8_t* body;
};

// Walks the chunks after the FORM header in file order, calling visit for
// each (zero-size ones included) until it returns false. False, with the
// reason in error, when a chunk header or body runs past the end.
template <class Visit>
bool WalkChunks(uint8_t* image, size_t size, Visit&& visit, std::string* error) {
    size_t pos = FORM_HEADER_SIZE;
    while (pos < size) {
        if (size - pos < CHUNK_HEADER_SIZE) {
            char text[160];
            std::snprintf(text, sizeof text, "the chunk header at offset %zu is cut off by the end of the file", pos);
            *error = text;
            return false;
        }
        Chunk c{ReadU32(image + pos), uint32_t(pos), ReadU32(image + pos + CHUNK_SIZE_OFFSET),
                image + pos + CHUNK_HEADER_SIZE};
        if (c.size > size - pos - CHUNK_HEADER_SIZE) {
            char text[200];
            std::snprintf(text, sizeof text,
                          "chunk %s at offset %zu declares %u bytes, but only %zu remain in the file",
                          TagText(c.tag).text, pos, c.size, size - pos - CHUNK_HEADER_SIZE);
            *error = text;
            return false;
        }
        if (!visit(c)) return true;
        pos += CHUNK_HEADER_SIZE + size_t(c.size);
    }
    return true;
}

// While the chunks are read, a reader's report refuses the file: it is shown,
// never thrown as a script exception no script could catch, even after the
// variable chunk turned throwing on. Whether it did is kept for the game.
class ChunkReportsShown {
public:
    ChunkReportsShown() : turnedOn_(g_ScriptsLoaded) { g_ScriptsLoaded = false; }
    ~ChunkReportsShown() { g_ScriptsLoaded = turnedOn_ || g_ScriptsLoaded; }
    ChunkReportsShown(const ChunkReportsShown&) = delete;
    ChunkReportsShown& operator=(const ChunkReportsShown&) = delete;
    // After a reader that may turn throwing on.
    void Hold() {
        turnedOn_ = turnedOn_ || g_ScriptsLoaded;
        g_ScriptsLoaded = false;
    }

private:
    bool turnedOn_;
};

bool FormSizeMatches(const uint8_t* image, size_t size) {
    return image != nullptr && size >= FORM_HEADER_SIZE && uint64_t(ReadU32(image + FORM_SIZE_OFFSET)) == size - 8;
}

// A list of u32 values (count, then the values) that must fit in the chunk.
bool CheckList(const char* tag, const char* what, const uint8_t* body, uint32_t size, uint32_t* count) {
    if (size < LIST_COUNT_SIZE) {
        g_ErrorConsole->Output("%s: the chunk is %u bytes, too short for its %s count\n", tag, size, what);
        return false;
    }
    *count = ReadU32(body);
    if (*count > (size - LIST_COUNT_SIZE) / LIST_ENTRY_SIZE) {
        g_ErrorConsole->Output("%s: %u %s do not fit in the chunk (%u bytes)\n", tag, *count, what, size);
        return false;
    }
    return true;
}

// An aligned copy of a list's values (chunk bodies need not be aligned).
uint32_t* CopyList(const uint8_t* body, uint32_t count) {
    if (count == 0) return nullptr;
    uint32_t* copy = static_cast<uint32_t*>(VN_ALLOC(sizeof(uint32_t) * count, false));
    if (copy != nullptr) std::memcpy(copy, body + LIST_COUNT_SIZE, sizeof(uint32_t) * count);
    return copy;
}

// --- first-pass readers -------------------------------------------------------------------

// STRG: every entry must hold its length, its bytes and a zero byte inside
// the image, so that later readers can use the texts in place.
bool CheckStrings(const uint8_t* body, uint32_t size, const uint8_t* image, size_t imageSize, std::string* error) {
    char text[200];
    if (size < LIST_COUNT_SIZE) {
        std::snprintf(text, sizeof text, "STRG: the chunk is %u bytes, too short for its count", size);
        *error = text;
        return false;
    }
    const uint32_t count = ReadU32(body);
    if (count > (size - LIST_COUNT_SIZE) / LIST_ENTRY_SIZE) {
        std::snprintf(text, sizeof text, "STRG: %u string offsets do not fit in the chunk (%u bytes)", count, size);
        *error = text;
        return false;
    }
    std::vector<uint32_t> checked(count);
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t at = checked[i] = ReadU32(body + LIST_COUNT_SIZE + size_t(i) * LIST_ENTRY_SIZE);
        const bool headerInside = at != 0 && uint64_t(at) + STRG_TEXT_OFFSET <= imageSize;
        const uint64_t end = headerInside ? uint64_t(at) + STRG_TEXT_OFFSET + ReadU32(image + at) : 0;
        if (!headerInside || end >= imageSize || image[end] != 0) {
            std::snprintf(text, sizeof text, "STRG: string %u at offset %u lies outside the file", i, at);
            *error = text;
            return false;
        }
    }
    s_stringOffsets = std::move(checked);
    return true;
}

bool FirstPassCode(const uint8_t* body, uint32_t size, std::string* error) {
    s_codeSeen = true;
    if (g_CodeNativeMode && s_bytecodeAllowed) {
        g_CodeNativeMode = false;
        s_nativeModeCleared = true;
    }
    if (g_CodeNativeMode) return true;
    uint32_t count = 0;
    if (size < LIST_COUNT_SIZE || (count = ReadU32(body)) > (size - LIST_COUNT_SIZE) / LIST_ENTRY_SIZE) {
        char text[160];
        std::snprintf(text, sizeof text, "CODE: the code entry offsets do not fit in the chunk (%u bytes)", size);
        *error = text;
        return false;
    }
    s_codeCount = int32_t(count);
    s_codeOffsets = body + LIST_COUNT_SIZE;
    return true;
}

// --- second-pass readers -------------------------------------------------------------

// The opcode numbering of bytecode before version 15, by old opcode & 31.
constexpr uint8_t kNewOpcode[32] = {0,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16, 17, 18, 19,
                                    20, 21, 21, 21, 21, 21, 21, 22, 23, 24, 25, 26, 27, 28, 29, 31};

// Converts old bytecode in place to the current opcode numbering.
void ConvertOldBytecode(uint8_t* code, uint32_t length) {
    uint32_t pos = 0;
    while (length - pos >= 4) {
        const uint32_t word = ReadU32(code + pos);
        const uint32_t oldOpcode = word >> 24;
        const uint32_t newOpcode = kNewOpcode[oldOpcode & 31];
        uint32_t converted = (newOpcode << 24) | (word & 0x00FFFFFFu) | (word & 0xE0000000u);
        if (newOpcode == code::COMPARE_OPCODE)
            converted = (converted & ~0x0000FF00u) | (((oldOpcode - 16) & 0xFFu) << 8);
        WriteU32(code + pos, converted);
        pos += 4;
        if (oldOpcode & code::OPERAND_FLAG) {
            const uint32_t type = (word >> 16) & 0xF;
            const uint32_t operand = type == 0 || type == 3 ? 8 : (type == 1 || type == 2 || (type >= 4 && type <= 6)) ? 4 : 0;
            if (length - pos < operand) break;
            pos += operand;
        }
    }
}

bool SecondPassCode(const uint8_t* body, uint32_t size, uint8_t* image, size_t imageSize) {
    uint32_t count = 0;
    if (!CheckList("CODE", "code entry offsets", body, size, &count)) return false;
    const bool newer = g_General.bytecodeVersion >= gen8::NEWER_CODE_SINCE;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t at = ReadU32(body + LIST_COUNT_SIZE + size_t(i) * LIST_ENTRY_SIZE);
        const uint32_t fixed = newer ? code::ENTRY_SIZE_15 : code::OLD_ENTRY_SIZE;
        if (at == 0 || uint64_t(at) + fixed > imageSize) {
            g_ErrorConsole->Output("CODE: code entry %u at offset %u lies outside the file\n", i, at);
            return false;
        }
        const int32_t length = ReadI32(image + at + code::LENGTH);
        if (newer) {
            // An entry inside a parent's bytecode is the parent's business.
            if (ReadU32(image + at + code::PARENT_OFFSET) != 0) continue;
            const int64_t start = int64_t(at) + code::BYTECODE_OFFSET + ReadI32(image + at + code::BYTECODE_OFFSET);
            if (length > 0 && (start < 0 || uint64_t(start) + uint64_t(length) > imageSize)) {
                g_ErrorConsole->Output("CODE: code entry %u: its bytecode lies outside the file\n", i);
                return false;
            }
            // Current bytecode is used as it is.
            continue;
        }
        if (length <= 0) continue;
        if (uint64_t(at) + code::OLD_BYTECODE + uint64_t(length) > imageSize) {
            g_ErrorConsole->Output("CODE: code entry %u: its bytecode lies outside the file\n", i);
            return false;
        }
        if (Wad_ClaimInPlaceWrite(image, WadInPlaceWrite::OldBytecode, at))
            ConvertOldBytecode(image + at + code::OLD_BYTECODE, uint32_t(length));
    }
    return true;
}

bool SecondPassGlobalCodes(const uint8_t* body, uint32_t size) {
    uint32_t count = 0;
    if (!CheckList("GLOB", "code indices", body, size, &count)) return false;
    VN_FREE(s_globalCodes);
    s_globalCodes = CopyList(body, count);
    Script_SetGlobalCodeList(s_globalCodes, s_globalCodes != nullptr ? int32_t(count) : 0);
    return true;
}

bool SecondPassGameEndCodes(const uint8_t* body, uint32_t size) {
    uint32_t count = 0;
    if (!CheckList("VNEN", "code indices", body, size, &count)) return false;
    VN_FREE(s_gameEndCodes);
    s_gameEndCodes = CopyList(body, count);
    s_gameEndCodeCount = s_gameEndCodes != nullptr ? int32_t(count) : 0;
    return true;
}

bool SecondPassFeatures(const uint8_t* body, uint32_t size, const uint8_t* image, size_t imageSize) {
    uint32_t count = 0;
    if (!CheckList("FEAT", "feature offsets", body, size, &count)) return false;
    std::vector<const char*> names(count);
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t at = ReadU32(body + LIST_COUNT_SIZE + size_t(i) * LIST_ENTRY_SIZE);
        if (!ImageText(image, imageSize, at, &names[i])) {
            g_ErrorConsole->Output("FEAT: feature %u: text at offset %u lies outside the file\n", i, at);
            return false;
        }
    }
    VN_FREE(s_features);
    s_features = nullptr;
    s_featureCount = 0;
    if (count > 0) {
        s_features = static_cast<const char**>(VN_ALLOC(sizeof(char*) * count, false));
        if (s_features == nullptr) return false;
        std::memcpy(s_features, names.data(), sizeof(char*) * count);
        s_featureCount = int32_t(count);
    }
    return true;
}

// Hands one chunk to its reader. False when the reader fails or the tag is
// unknown (then the message is already out).
bool DispatchChunk(const Chunk& c, uint8_t* image, size_t imageSize) {
    const int32_t version = g_General.bytecodeVersion;
    switch (c.tag) {
        case TAG_GEN8:
        case TAG_GEN7:
        case TAG_GENL: return General_Load(c.body, c.size, image, imageSize);
        case TAG_OPTN: return Option_Load(c.body, c.size, image, imageSize);
        case TAG_SCPT: return Script_Load(c.body, c.size, image, imageSize);
        case TAG_GLOB: return SecondPassGlobalCodes(c.body, c.size);
        case TAG_OBJT: return Object_Load(c.body, c.size, image, imageSize, version);
        case TAG_ROOM: return Room_Load(c.body, c.size, image, imageSize, version);
        case TAG_TPAG: return TexturePages_Load(c.body, c.size, image, imageSize);
        case TAG_TXTR: return Texture_Load(c.body, c.size, image, imageSize);
        case TAG_EMBI: {
            const bool ok = EmbeddedImage_LoadChunk(c.body, c.size, image, imageSize);
            if (ok) Particle_FindShapeImages();
            return ok;
        }
        case TAG_SPRT: return Sprite_Load(c.body, c.size, image, imageSize);
        case TAG_FONT: return Font_Load(c.body, c.size, image, imageSize, g_General.bytecodeVersion);
        case TAG_FUNC: return Function_Load(c.body, c.size, image, imageSize);
        case TAG_VNEN: return SecondPassGameEndCodes(c.body, c.size);
        case TAG_FEAT: return SecondPassFeatures(c.body, c.size, image, imageSize);
        case TAG_CODE: return SecondPassCode(c.body, c.size, image, imageSize);
        case TAG_NINE: g_ErrorConsole->Output("Nine-slice resource type not handled yet\n"); return true;
        case TAG_STRG: {
            // Kept by the first pass; checked again, as each pass stands on
            // its own checks.
            std::string error;
            if (CheckStrings(c.body, c.size, image, imageSize, &error)) return true;
            g_ErrorConsole->Output("%s\n", error.c_str());
            return false;
        }
        // Read by the first pass, or not read at all.
        case TAG_EXTN:
        case TAG_VARI:
        case TAG_DAFL:
        case TAG_RASP:
        case TAG_HELP:
        case TAG_PSPS:
        case TAG_STAT: return true;
        // Readers of later subsystems: languages, sprites, backgrounds,
        // paths, shaders, fonts, timelines, animation curves, sequences, tags, embedded images (and the
        // particle shapes after them), effects, particle emitters and
        // systems, UI layers, texture groups.
        case TAG_SHDR: return Shader_LoadChunk(c.body, c.size, image, imageSize);
        case TAG_SOND: return Audio_LoadSoundChunk(c.body, c.size, image, imageSize);
        case TAG_AGRP: return Audio_LoadGroupChunk(c.body, c.size, image, imageSize);
        case TAG_AUDO: return Audio_LoadAudioChunk(c.body, c.size, image, imageSize, 0);
        case TAG_LANG: return Language_Load(c.body, c.size, image, imageSize);
        case TAG_TAGS:
            // Tags are not needed to run: a chunk that cannot be read is
            // logged and the game runs without them.
            g_TagManager.LoadChunk(c.body, c.size, image, imageSize);
            return true;
        case TAG_BGND: return Background_Load(c.body, c.size, image, imageSize);
        case TAG_PATH: return Path_Load(c.body, c.size, image, imageSize);
        case TAG_FEDS: return g_EffectsManager.LoadChunk(c.body, c.size, image, imageSize);
        case TAG_TMLN: return TimeLine_Load(c.body, c.size, image, imageSize);
        case TAG_ACRV: return AnimCurve_Load(c.body, c.size, image, imageSize);
        case TAG_SEQN: return Sequence_Load(c.body, c.size, image, imageSize);
        case TAG_PSEM: return PSEM_Load(c.body, c.size, image, imageSize);
        case TAG_PSYS: return PSYS_Load(c.body, c.size, image, imageSize);
        case TAG_UILR: {
            // Checked whole before anything is built; a hostile tree fails
            // the load with no layer made.
            std::string error;
            if (UILayer_LoadChunk(c.body, c.size, image, imageSize, &error)) return true;
            g_ErrorConsole->Output("%s\n", error.c_str());
            return false;
        }
        case TAG_TGIN:
            // The pages exist by now: the lists become texture ids at once.
            if (!TextureGroup_LoadChunk(c.body, c.size, image, imageSize)) return false;
            TextureGroup_RemapTextures(Texture_Ids(), Texture_IdCount());
            TextureGroup_AssignTextures();
            return true;
        default: break;
    }
    g_ErrorConsole->Output("unknown Chunk %s:%d\n", TagText(c.tag).text, int32_t(c.tag));
    return false;
}

// --- the debug-information file -------------------------------------------------------

void ForgetDebugInfo() {
    VN_FREE(s_debugImage);
    s_debugImage = nullptr;
    s_debugSize = 0;
    s_debugIndices = s_debugOffsets = s_debugScripts = s_debugInstances = nullptr;
    s_debugIndexCount = s_debugOffsetCount = s_debugInstanceCount = 0;
}

// DBGI: u32 N, N i32 indices, u32 M, M u32 offsets; kept only when it all
// fits in the chunk.
void KeepDebugIndex(const uint8_t* body, uint32_t size) {
    if (size < 4) return;
    const uint32_t n = ReadU32(body);
    if (n > (size - 4) / 4 || size - 4 - 4 * n < 4) return;
    const uint8_t* second = body + 4 + 4 * size_t(n);
    const uint32_t m = ReadU32(second);
    if (m > (size - 8 - 4 * n) / 4) return;
    s_debugIndices = body + 4;
    s_debugIndexCount = n;
    s_debugOffsets = second + 4;
    s_debugOffsetCount = m;
}

void ReadDebugInfo(const char* gamePath) {
    ForgetDebugInfo();
    std::string path(gamePath);
    const size_t dot = path.rfind('.');
    if (dot != std::string::npos) path.erase(dot);
    path += ".qxdebug";
    if (!FileExists(path.c_str())) return;
    size_t size = 0;
    uint8_t* image = ReadWholeFile(path.c_str(), &size);
    if (image == nullptr) return;
    if (!FormSizeMatches(image, size)) {
        VN_FREE(image);
        return;
    }
    s_debugImage = image;
    s_debugSize = size;
    std::string error;
    WalkChunks(
        image, size,
        [](const Chunk& c) {
            g_DebugConsole->Output("Process Chunk: %s   %d\n", TagText(c.tag).text, int32_t(c.size));
            if (c.size == 0) return true;
            if (c.tag == TAG_DBGI) {
                KeepDebugIndex(c.body, c.size);
            } else if (c.tag == TAG_SCPT && c.size >= 4) {
                s_debugScripts = c.body + 4;
            } else if (c.tag == TAG_INST && c.size >= 4) {
                s_debugInstanceCount = ReadU32(c.body);
                s_debugInstances = c.body + 4;
            }
            return true;
        },
        &error);
}

void ForgetImage() {
    // Pages still decoding ahead read the image.
    ImageAhead_DropAll();
    if (s_image != nullptr && s_image == s_claimImage) Wad_BeginImage(nullptr);
    if (s_imageOwned) VN_FREE(s_image);
    s_image = nullptr;
    s_imageSize = 0;
    s_imageOwned = false;
    s_imagePassed = false;
}

}  // namespace

// --- finding and reading the file -------------------------------------------------

void Wad_SetDescriptorSource(WadDescriptorSourceFn source) { s_descriptorSource = source; }
QXCDescriptor* Wad_Descriptor() { return s_descriptor; }
void Wad_SetBuiltinRegistrar(WadBuiltinRegistrarFn registrar) { s_registrar = registrar; }

const char* Wad_IniPath() { return s_iniPath; }
const char* Wad_GameFileName() { return s_gameFileName; }

void RunnerLoadGame() {
    const std::string passedName = g_GameFilePath != nullptr ? g_GameFilePath : "";
    g_DebugConsole->Output("RunnerLoadGame: %s\n", passedName.c_str());

    // The compiled game's descriptor.
    if (s_descriptor == nullptr && s_descriptorSource != nullptr) {
        s_descriptor = static_cast<QXCDescriptor*>(VN_ALLOC(sizeof(QXCDescriptor), true));
        if (s_descriptor != nullptr) s_descriptorSource(s_descriptor);
    }
    const bool embedded = s_descriptor != nullptr && s_descriptor->gameImage != nullptr;
    if (s_descriptor != nullptr) s_codeCount = int32_t(s_descriptor->scriptRowCount);
    s_bytecodeAllowed = s_descriptor == nullptr || s_descriptor->scriptRowCount == 0;

    // The name.
    std::string path;
    if (embedded) {
        path = Win32_GetExePath();
    } else if (passedName.empty()) {
        if (g_RunnerHeadless) {
            ShowMessage("No game file: give one with -game, or place data.win beside the executable.");
            std::exit(1);
        }
        char* chosen = Runner_AskGameFile();
        if (chosen == nullptr) {
            ShowMessage("No game file was chosen.");
            std::exit(1);
        }
        path = chosen;
        VN_FREE(chosen);
    } else if (FileExists(passedName.c_str()) || IsAbsolutePath(passedName)) {
        // An absolute path names one place, in no area.
        path = passedName;
    } else {
        // Not in the bundle: the save area's copy is read instead.
        path = std::string(Win32_GetSavePrePend()) + passedName;
        g_DebugConsole->Output("not in bundle\n");
    }
    if (!embedded && !passedName.empty()) g_DebugConsole->Output("RunnerLoadGame() - %s\n", path.c_str());
    Win32_SetGameFilePath(path.c_str());
    Variable_InitWorkingDirectory(path.c_str());
    g_ReleaseConsole->Output("QXG Game launching. Game file: %s\n", path.c_str());

    // "options.ini" beside the game file.
    OptionsIni_Free(s_ini);
    s_ini = nullptr;
    VN_FREE(s_iniPath);
    s_iniPath = nullptr;
    size_t cut = path.rfind('/');
    if (cut == std::string::npos) cut = path.rfind('\\');
    if (cut != std::string::npos) {
        const std::string iniPath = path.substr(0, cut) + "/options.ini";
        g_DebugConsole->Output("Checking if INIFile exists at %s\n", iniPath.c_str());
        if (FileExists(iniPath.c_str())) {
            g_DebugConsole->Output("INIFile %s Exists, loading....\n", iniPath.c_str());
            s_ini = OptionsIni_Load(iniPath.c_str());
        }
        s_iniPath = Mem_StrDup(iniPath.c_str());
    }
    Options_ReadPreGraphics(s_ini);
    // The input and file layers take no start-up options from it.
    Options_ReadIni(s_ini);

    ReadDebugInfo(path.c_str());

    // The image.
    const int64_t start = Timing_GetMicroseconds();
    if (embedded) {
        // Readers patch the image, so it must be writable: the compiled-in
        // copy may be read-only data.
        ForgetImage();
        const size_t size = s_descriptor->gameImageSize;
        s_image = static_cast<uint8_t*>(VN_ALLOC(size + 128, true));
        if (s_image != nullptr) {
            std::memcpy(s_image, s_descriptor->gameImage, size);
            s_imageSize = size;
            s_imageOwned = true;
        }
    } else if (s_image == nullptr) {
        size_t size = 0;
        uint8_t* image = ReadWholeFile(path.c_str(), &size);
        if (image == nullptr) {
            g_ReleaseConsole->Output("FAILED to load File %s\n", path.c_str());
        } else {
            g_DebugConsole->Output("Loaded File %s(%d)\n", path.c_str(), int32_t(size));
            s_image = image;
            s_imageSize = size;
            s_imageOwned = true;
        }
    }
    g_ReleaseConsole->Output("Reading File %s took %d ms\n", path.c_str(),
                             int32_t((Timing_GetMicroseconds() - start) / 1000));

    if (s_image == nullptr) {
        char text[1024];
        std::snprintf(text, sizeof text, "Unable to find game!!: %s", passedName.c_str());
        ShowMessage(text);
        std::exit(1);
    }
    if (s_gameFileName == nullptr) s_gameFileName = Mem_StrDup(passedName.c_str());
}

// --- the passes -------------------------------------------------------------------

// A refused file is a failed start, never a script exception: its reports
// are shown even once the variable chunk has turned throwing on.
bool Wad_FirstPass(uint8_t* image, size_t size) {
    // Another image begins its claims afresh. The kept image passed again
    // keeps them: its records were patched by the first start, and each is
    // patched once however often the image is read.
    const bool again = image != nullptr && image == s_image && s_imagePassed && image == s_claimImage;
    if (!again) Wad_BeginImage(image);
    if (image != nullptr && image == s_image) s_imagePassed = true;
    s_imageBase = image;
    s_imageEnd = image != nullptr ? image + size : nullptr;
    if (!FormSizeMatches(image, size)) {
        const uint32_t declared = image != nullptr && size >= FORM_HEADER_SIZE ? ReadU32(image + FORM_SIZE_OFFSET) : 0;
        Error_RaiseNoThrow("Error attempting to load wad file with unexpected size %d szFORM %d\n", int32_t(size),
                    int32_t(declared));
        return false;
    }

    // Before the first write (the variable chains below).
    if (!InPlaceWritesAreSafe(image, size, true)) {
        Error_RaiseNoThrow("%s\n", s_writesRefused.c_str());
        return false;
    }

    std::string error;
    bool ok = true;
    ChunkReportsShown reports;
    const bool walked = WalkChunks(
        image, size,
        [&](const Chunk& c) {
            if (c.size == 0) return true;
            switch (c.tag) {
                case TAG_GEN7:
                case TAG_GEN8:
                case TAG_GENL: {
                    g_DebugConsole->Output("Get Header Information\n");
                    char text[256];
                    if (!General_ReadEarly(c.body, c.size, image, size, text, sizeof text)) {
                        error = text;
                        return ok = false;
                    }
                    g_DebugConsole->Output("InitVNLFunctions\n");
                    if (s_registrar != nullptr) s_registrar();
                    return true;
                }
                case TAG_VARI: {
                    g_DebugConsole->Output("VARI_Load()\n");
                    const bool read = VARI_Load(c.body, c.size, image, size);
                    reports.Hold();
                    if (!read) {
                        // The reader declines a chunk too small for its
                        // header and leaves the names unbound; the pass goes
                        // on. Any other refusal is a broken chunk.
                        if (!rules::VariableChunkIsRead(c.size)) return true;
                        error = "VARI: the variable chunk holds a count, record or occurrence outside the file";
                        return ok = false;
                    }
                    s_variableChunk = c.body;
                    s_variableWords = c.size / 4;
                    return true;
                }
                case TAG_EXTN:
                    g_DebugConsole->Output("Extension_Load()\n");
                    if (!Extension_Load(c.body, c.size, image, size)) {
                        error = "EXTN: the extension chunk holds a count, record or text outside the file";
                        return ok = false;
                    }
                    Extension_LoadLibraries();
                    return true;
                case TAG_STRG:
                    g_DebugConsole->Output("ID_STRG\n");
                    return ok = CheckStrings(c.body, c.size, image, size, &error);
                case TAG_CODE:
                    g_DebugConsole->Output("Code_Load()\n");
                    return ok = FirstPassCode(c.body, c.size, &error);
                case TAG_TXTR:
                    // The pages decode while the window, the device and the
                    // game's tables are made; only from the runner's own
                    // image, which ForgetImage frees after waiting for them.
                    if (image == s_image) Texture_DecodePagesAhead(c.body, c.size, image, size);
                    return true;
                default:
                    return true;
            }
        },
        &error);
    if (walked && ok) {
        if (!g_CodeNativeMode) {
            s_vmStrings.clear();
            for (uint32_t at : s_stringOffsets) s_vmStrings.push_back(reinterpret_cast<const char*>(image + at + STRG_TEXT_OFFSET));
            VM_SetStringTable(s_vmStrings.data(), int32_t(s_vmStrings.size()));
        }
        return true;
    }
    Error_RaiseNoThrow("%s\n", error.c_str());
    return false;
}

bool Wad_SecondPass(uint8_t* image, size_t size) {
    g_DebugConsole->Output("initialise everything! %p, %u\n", static_cast<void*>(image), uint32_t(size));

    // The asset tables, in their reset order. The camera manager is not
    // built yet.
    Path_Free();
    ParticleSystemAsset_FreeAll();
    TimeLine_Init();
    Sprite_ResetTable();
    Font_Init();
    Script_Init();
    Object_Init();
    Room_Init();
    Options_Reset();
    Texture_ResetChunkState();
    EmbeddedImage_Free();
    TextureGroup_FreeAll();
    Language_Free();
    g_TagManager.Free();
    Background_Clear();
    UILayer_ForgetChunk();
    VN_FREE(s_features);
    s_features = nullptr;
    s_featureCount = 0;
    VN_FREE(s_gameEndCodes);
    s_gameEndCodes = nullptr;
    s_gameEndCodeCount = 0;
    Script_SetGlobalCodeList(nullptr, 0);
    VN_FREE(s_globalCodes);
    s_globalCodes = nullptr;

    // The compiled game's declared variables; the first load is the one
    // without a global object.
    if (s_descriptor != nullptr) QXC_BindDeclaredVariables(s_descriptor, g_GlobalObject == nullptr);

    // Everything made while the chunks are read lands in the oldest generation.
    for (int32_t i = 0; i < kGCGenerationCount; ++i) g_GCGenerations[i].number = i;
    g_GCCurrentGeneration = kGCGenerationCount - 1;

    const int32_t globals = Variable_GetGlobalCount(), slots = Variable_GetInstanceCount();
    GlobalObject_Create(globals > slots ? globals : slots);
    if (g_GCActive) GC_StartThread();
    // From here on the collector runs the game's dispose methods.
    g_GCDisposeCall = &ScriptCall_CallDispose;

    if (image == nullptr) return false;
    bool result = true;
    if (FormSizeMatches(image, size) && !InPlaceWritesAreSafe(image, size, false)) {
        g_ErrorConsole->Output("%s\n", s_writesRefused.c_str());
        result = false;
    } else if (FormSizeMatches(image, size)) {
        std::string error;
        ChunkReportsShown reports;
        const bool walked = WalkChunks(
            image, size,
            [&](const Chunk& c) {
                g_DebugConsole->Output("Process Chunk: %s   %u  (%4.2fMB)\n", TagText(c.tag).text, c.size,
                                       double(float(c.size) / 1048576.0f));
                if (c.size == 0) return true;
                if (!DispatchChunk(c, image, size)) {
                    if (IsSecondPassTag(c.tag) || IsGeneralTag(c.tag))
                        g_ErrorConsole->Output("Chunk %s at offset %u could not be read\n", TagText(c.tag).text,
                                               c.offset);
                    result = false;
                }
                return true;
            },
            &error);
        if (!walked) {
            g_ErrorConsole->Output("%s\n", error.c_str());
            result = false;
        }
    }
    // The fallback texture is looked up among the embedded images when it is
    // first needed (EmbeddedImage_FindFallback). The SDF fonts find their
    // shaders now that SHDR is read.
    Font_InitSDFShaders();

    if (s_descriptor != nullptr) QXC_Bind(s_descriptor);
    g_GCCurrentGeneration = 0;
    return result;
}

bool LoadGameData() {
    g_DebugConsole->Output("LoadGameData()\n");
    return Wad_SecondPass(s_image, s_imageSize);
}

bool PrepareGame() {
    // Game_Prepare is only logged: the game-start state is set where each
    // piece lives (the game speed as the main loop starts,
    // Runner_EnterMainLoop). Not done: pushing the render state before the
    // first room.
    g_ReleaseConsole->Output("Audio_Init()\n");
    Audio_Init();
    XInput_Load();
    g_ReleaseConsole->Output("Game_Prepare()\n");
    g_ReleaseConsole->Output("Script_Prepare() \n");
    Debug_StartupWait();
    if (!Script_Prepare()) {
        ShowMessage("Failed to compile the scripts.");
        return false;
    }
    g_ReleaseConsole->Output("TimeLine_Prepare() \n");
    if (!TimeLine_Prepare()) {
        ShowMessage("Failed to compile the actions in the time lines.");
        return false;
    }
    g_ReleaseConsole->Output("Object_Prepare() \n");
    if (!Object_Prepare()) {
        ShowMessage("Failed to compile the actions in the objects.");
        return false;
    }
    g_ReleaseConsole->Output("Room_Prepare() \n");
    if (!Room_Prepare()) {
        ShowMessage("Failed to compile the actions in the objects.");
        return false;
    }
    g_ReleaseConsole->Output("Sequence_Prepare() \n");
    if (!Sequence_Prepare()) {
        ShowMessage("Failed to prepare Sequences");
        return false;
    }
    g_ReleaseConsole->Output("Finished PrepareGame() \n");
    return true;
}

void RunnerFreeGame() {
    // The game's variables are gone: reports are shown, not thrown, until
    // the next game binds its own.
    g_ScriptsLoaded = false;
    UILayer_ForgetChunk();  // the kept UILR chunk lies in the image
    ForgetImage();
    s_bytecodeAllowed = false;
    if (s_nativeModeCleared) g_CodeNativeMode = true;
    s_nativeModeCleared = false;
    s_imageBase = s_imageEnd = nullptr;
    QXC_Release();
    VN_FREE(s_descriptor);
    s_descriptor = nullptr;
    ForgetDebugInfo();
    OptionsIni_Free(s_ini);
    s_ini = nullptr;
    VN_FREE(s_iniPath);
    s_iniPath = nullptr;
    VN_FREE(s_gameFileName);
    s_gameFileName = nullptr;
    Script_SetGlobalCodeList(nullptr, 0);
    VN_FREE(s_globalCodes);
    s_globalCodes = nullptr;
    VN_FREE(s_gameEndCodes);
    s_gameEndCodes = nullptr;
    s_gameEndCodeCount = 0;
    VN_FREE(s_features);
    s_features = nullptr;
    s_featureCount = 0;
    std::vector<uint32_t>().swap(s_stringOffsets);
    s_variableChunk = s_codeOffsets = nullptr;
    s_variableWords = 0;
    if (!s_vmStrings.empty()) VM_SetStringTable(nullptr, 0);
    std::vector<const char*>().swap(s_vmStrings);
    s_codeSeen = false;
    s_codeCount = 0;
    Texture_ResetChunkState();
    EmbeddedImage_Free();
    // Sprites, fonts and timeline names point into the image.
    Sprite_ResetTable();
    Font_Init();
    TimeLine_Free();
    ParticleSystemAsset_FreeAll();
    TextureGroup_FreeAll();
    General_Free();
}

// --- what the passes keep ---------------------------------------------------------

const uint8_t* Wad_VariableChunk() { return s_variableChunk; }
uint32_t Wad_VariableChunkWords() { return s_variableWords; }

const char* const* Wad_Features() { return s_features; }
int32_t Wad_FeatureCount() { return s_featureCount; }


// --- asset references ----------------------------------------------------------------

bool Asset_RefFromName(const char* name, RValue* out) {
    RValue_SetReal(out, -1.0);
    if (name == nullptr) return false;
    int32_t kind = -1;
    const int32_t index = Asset_GetIndex(name, &kind);
    if (index < 0 || kind < 0) return false;
    out->v64 = int64_t((uint64_t(0x01000000u | uint32_t(kind)) << 32) | uint32_t(index));
    out->kind = VALUE_REF;
    return true;
}

void Asset_RefInit() {}
void Asset_RefShutdown() {}
