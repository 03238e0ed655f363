// The byte layout of the game data file: chunk tags, record sizes, field
// offsets and the bytecode versions at which fields appear. The writer, the
// dumper and the loader all take their numbers from here, so this header
// holds nothing but constants and small helpers over them.
//
// Every integer in the file is little-endian. "Image offset" means an offset
// from the first byte of the file (the "F" of FORM); 0 means none. A text
// reference points at the text's first byte; the text ends with a zero byte.
#pragma once

#include <cstdint>

namespace datafile {

// A chunk tag as the u32 whose bytes spell the tag in file order.
constexpr uint32_t MakeTag(char a, char b, char c, char d) {
    return uint32_t(uint8_t(a)) | uint32_t(uint8_t(b)) << 8 | uint32_t(uint8_t(c)) << 16 |
           uint32_t(uint8_t(d)) << 24;
}

// ---- Container -------------------------------------------------------------
// "FORM", u32 size of the rest of the file (file size - 8), then chunks back to
// back: tag, u32 body size, body. No padding between chunks.
constexpr uint32_t FORM_HEADER_SIZE = 8;
constexpr uint32_t FORM_SIZE_OFFSET = 4;
constexpr uint32_t CHUNK_HEADER_SIZE = 8;
constexpr uint32_t CHUNK_SIZE_OFFSET = 4;

constexpr uint32_t TAG_FORM = MakeTag('F', 'O', 'R', 'M');
constexpr uint32_t TAG_GEN7 = MakeTag('G', 'E', 'N', '7');
constexpr uint32_t TAG_GEN8 = MakeTag('G', 'E', 'N', '8');
constexpr uint32_t TAG_GENL = MakeTag('G', 'E', 'N', 'L');
constexpr uint32_t TAG_OPTN = MakeTag('O', 'P', 'T', 'N');
constexpr uint32_t TAG_LANG = MakeTag('L', 'A', 'N', 'G');
constexpr uint32_t TAG_EXTN = MakeTag('E', 'X', 'T', 'N');
constexpr uint32_t TAG_SOND = MakeTag('S', 'O', 'N', 'D');
constexpr uint32_t TAG_AGRP = MakeTag('A', 'G', 'R', 'P');
constexpr uint32_t TAG_AUDO = MakeTag('A', 'U', 'D', 'O');
constexpr uint32_t TAG_SPRT = MakeTag('S', 'P', 'R', 'T');
constexpr uint32_t TAG_BGND = MakeTag('B', 'G', 'N', 'D');
constexpr uint32_t TAG_PATH = MakeTag('P', 'A', 'T', 'H');
constexpr uint32_t TAG_SCPT = MakeTag('S', 'C', 'P', 'T');
constexpr uint32_t TAG_GLOB = MakeTag('G', 'L', 'O', 'B');
constexpr uint32_t TAG_SHDR = MakeTag('S', 'H', 'D', 'R');
constexpr uint32_t TAG_FONT = MakeTag('F', 'O', 'N', 'T');
constexpr uint32_t TAG_TMLN = MakeTag('T', 'M', 'L', 'N');
constexpr uint32_t TAG_OBJT = MakeTag('O', 'B', 'J', 'T');
constexpr uint32_t TAG_ACRV = MakeTag('A', 'C', 'R', 'V');
constexpr uint32_t TAG_SEQN = MakeTag('S', 'E', 'Q', 'N');
constexpr uint32_t TAG_ROOM = MakeTag('R', 'O', 'O', 'M');
constexpr uint32_t TAG_TAGS = MakeTag('T', 'A', 'G', 'S');
constexpr uint32_t TAG_EMBI = MakeTag('E', 'M', 'B', 'I');
constexpr uint32_t TAG_TPAG = MakeTag('T', 'P', 'A', 'G');
constexpr uint32_t TAG_TXTR = MakeTag('T', 'X', 'T', 'R');
constexpr uint32_t TAG_FUNC = MakeTag('F', 'U', 'N', 'C');
constexpr uint32_t TAG_FEDS = MakeTag('F', 'E', 'D', 'S');
constexpr uint32_t TAG_PSEM = MakeTag('P', 'S', 'E', 'M');
constexpr uint32_t TAG_PSYS = MakeTag('P', 'S', 'Y', 'S');
constexpr uint32_t TAG_UILR = MakeTag('U', 'I', 'L', 'R');
constexpr uint32_t TAG_TGIN = MakeTag('T', 'G', 'I', 'N');
constexpr uint32_t TAG_VNEN = MakeTag('V', 'N', 'E', 'N');
constexpr uint32_t TAG_FEAT = MakeTag('F', 'E', 'A', 'T');
constexpr uint32_t TAG_CODE = MakeTag('C', 'O', 'D', 'E');
constexpr uint32_t TAG_NINE = MakeTag('N', 'I', 'N', 'E');
constexpr uint32_t TAG_STRG = MakeTag('S', 'T', 'R', 'G');
constexpr uint32_t TAG_VARI = MakeTag('V', 'A', 'R', 'I');
constexpr uint32_t TAG_DAFL = MakeTag('D', 'A', 'F', 'L');
constexpr uint32_t TAG_RASP = MakeTag('R', 'A', 'S', 'P');
constexpr uint32_t TAG_HELP = MakeTag('H', 'E', 'L', 'P');
constexpr uint32_t TAG_PSPS = MakeTag('P', 'S', 'P', 'S');
constexpr uint32_t TAG_STAT = MakeTag('S', 'T', 'A', 'T');
// Chunks of the debug-information file (same container).
constexpr uint32_t TAG_DBGI = MakeTag('D', 'B', 'G', 'I');
constexpr uint32_t TAG_INST = MakeTag('I', 'N', 'S', 'T');

// Every tag the second load pass accepts; any other tag in a chunk of non-zero
// size fails the load. GEN7 and GENL are not listed: they are the general
// headers of older files, which both load passes read as GEN8 (IsGeneralTag).
constexpr uint32_t SECOND_PASS_TAGS[] = {
    TAG_GEN8, TAG_OPTN, TAG_LANG, TAG_EXTN, TAG_SOND, TAG_AGRP, TAG_AUDO, TAG_SPRT,
    TAG_BGND, TAG_PATH, TAG_SCPT, TAG_GLOB, TAG_SHDR, TAG_FONT, TAG_TMLN, TAG_OBJT,
    TAG_ACRV, TAG_SEQN, TAG_ROOM, TAG_TAGS, TAG_EMBI, TAG_TPAG, TAG_TXTR, TAG_FUNC,
    TAG_FEDS, TAG_PSEM, TAG_PSYS, TAG_UILR, TAG_TGIN, TAG_VNEN, TAG_FEAT, TAG_CODE,
    TAG_NINE, TAG_STRG, TAG_VARI, TAG_DAFL, TAG_RASP, TAG_HELP, TAG_PSPS, TAG_STAT,
};

constexpr bool IsSecondPassTag(uint32_t tag) {
    for (uint32_t t : SECOND_PASS_TAGS)
        if (t == tag) return true;
    return false;
}

// The general header's tags: GEN8 and the older GEN7 and GENL.
constexpr bool IsGeneralTag(uint32_t tag) { return tag == TAG_GEN8 || tag == TAG_GEN7 || tag == TAG_GENL; }

// ---- Lists -----------------------------------------------------------------
// Most chunks and every record list: u32 count, then count u32 image offsets
// of the entries (0 = no entry at that index).
constexpr uint32_t LIST_COUNT_SIZE = 4;
constexpr uint32_t LIST_ENTRY_SIZE = 4;

// ---- STRG: string table ----------------------------------------------------
// u32 count, count u32 offsets of string entries. Entry: u32 byte length, the
// bytes, a zero byte. References from other chunks point at the bytes.
constexpr uint32_t STRG_TEXT_OFFSET = 4;  // from the entry to its first byte

// ---- GEN8: general header --------------------------------------------------
namespace gen8 {
constexpr uint32_t NOTIFICATION_SWITCH = 0;  // u8
constexpr uint32_t BYTECODE_VERSION = 1;     // u8
constexpr uint32_t FILE_NAME = 4;            // text
constexpr uint32_t CONFIG_NAME = 8;          // text; none reads as "Default"
constexpr uint32_t LAST_INSTANCE_ID = 12;    // u32
constexpr uint32_t LAST_TILE_ID = 16;        // u32
constexpr uint32_t GAME_ID = 20;             // u32
constexpr uint32_t GAME_NAME = 40;           // text
// From version WINDOW_SINCE:
constexpr uint32_t WINDOW_SINCE = 8;
constexpr uint32_t WINDOW_WIDTH = 60;   // u32
constexpr uint32_t WINDOW_HEIGHT = 64;  // u32
constexpr uint32_t INFO_FLAGS = 68;     // u32
constexpr uint32_t DISPLAY_NAME_SINCE = 10;
constexpr uint32_t DISPLAY_NAME = 100;  // text
constexpr uint32_t BUILTIN_BITS_SINCE = 12;
constexpr uint32_t BUILTIN_BITS = 112;  // u64; older files count as all bits set
// From version GAME_SPEED_SINCE the room order is followed by 40 unused bytes
// and then the game speed (f32, frames per second).
constexpr uint32_t GAME_SPEED_SINCE = 14;
constexpr uint32_t GAME_SPEED_GAP = 40;

// Body bytes the fields of a version need, up to the end of the last field
// read: the fixed part (through the game name), the window fields, the display
// name and the builtin-use bits.
constexpr uint32_t FIXED_SIZE = 44;
constexpr uint32_t WINDOW_FIELDS_END = 72;
constexpr uint32_t DISPLAY_NAME_END = 104;
constexpr uint32_t BUILTIN_BITS_END = 120;
// From this version code entries have the newer layout (see code below).
constexpr uint32_t NEWER_CODE_SINCE = 15;

// Defaults the loader keeps for files older than WINDOW_SINCE.
constexpr uint32_t DEFAULT_WINDOW_WIDTH = 800;
constexpr uint32_t DEFAULT_WINDOW_HEIGHT = 480;
constexpr uint32_t DEFAULT_INFO_FLAGS = 1u << 1;

// Info-flag bits.
constexpr uint32_t INFO_FULLSCREEN = 1u << 0;
constexpr uint32_t INFO_STORE_BUILD = 1u << 12;
constexpr uint32_t INFO_EXTENSION_SWITCH = 1u << 16;

// Body offset of the room order's u32 count; the indices follow it.
constexpr uint32_t RoomOrderOffset(uint32_t version) {
    return version < 8 ? 44 : version < 10 ? 100 : version == 10 ? 104 : version == 11 ? 112
         : version == 12 ? 120 : version == 13 ? 124 : 128;
}
// Body offset of the game speed (version GAME_SPEED_SINCE and later).
constexpr uint32_t GameSpeedOffset(uint32_t version, uint32_t roomCount) {
    return RoomOrderOffset(version) + 4 + 4 * roomCount + GAME_SPEED_GAP;
}
}  // namespace gen8

// ---- OPTN: options ---------------------------------------------------------
namespace optn {
constexpr uint32_t MARKER = 0;          // i32; negative for this format
constexpr uint32_t VERSION = 4;         // i32; must be FORMAT_VERSION
constexpr uint32_t BITS = 8;            // u64
constexpr uint32_t WINDOW_COLOUR = 20;  // u32, 0xBBGGRR
constexpr uint32_t CONSTANT_COUNT = 60; // u32
constexpr uint32_t CONSTANTS = 64;      // pairs of texts: name, value
constexpr uint32_t CONSTANT_SIZE = 8;
constexpr int32_t FORMAT_VERSION = 2;
}  // namespace optn

// ---- TPAG: texture-page entries --------------------------------------------
namespace tpag {
constexpr uint32_t ENTRY_SIZE = 22;
constexpr uint32_t X = 0, Y = 2, WIDTH = 4, HEIGHT = 6;              // u16
constexpr uint32_t CROP_X = 8, CROP_Y = 10;                          // u16
constexpr uint32_t CROP_WIDTH = 12, CROP_HEIGHT = 14;                // u16
constexpr uint32_t ORIGINAL_WIDTH = 16, ORIGINAL_HEIGHT = 18;        // u16
constexpr uint32_t PAGE = 20;  // i16: TXTR record index in the file
}  // namespace tpag

// ---- EMBI: embedded images -------------------------------------------------
// u32 version, u32 count, count pairs {u32 name text, u32 image offset of a
// texture-page entry (0 none)}.
namespace embi {
constexpr uint32_t VERSION = 0, COUNT = 4, PAIRS = 8, PAIR_SIZE = 8;
constexpr uint32_t FORMAT_VERSION = 1;
}  // namespace embi

// ---- TXTR: texture records -------------------------------------------------
namespace txtr {
constexpr uint32_t RECORD_SIZE = 28;
constexpr uint32_t FLAGS = 0;        // u32; bit 0 goes to texture creation
constexpr uint32_t LEVEL_COUNT = 4;  // u32
constexpr uint32_t DATA_SIZE = 8;    // u32
constexpr uint32_t WIDTH = 12;       // u32 (low 16 bits used)
constexpr uint32_t HEIGHT = 16;      // u32 (low 16 bits used)
constexpr uint32_t GROUP_INDEX = 20; // u32
constexpr uint32_t DATA = 24;        // image offset of the image data, 0 none
}  // namespace txtr

// ---- CODE: code entries ---------------------------------------------------
// u32 count, count u32 offsets of code entries.
namespace code {
constexpr uint32_t LENGTH = 4;             // i32 bytecode length in bytes
constexpr uint32_t OLD_BYTECODE = 8;       // before version 15: the bytecode starts here
constexpr uint32_t BYTECODE_OFFSET = 12;   // version 15+: i32, bytecode at entry + 12 + this
constexpr uint32_t PARENT_OFFSET = 16;     // version 15+: u32; not 0: inside a parent's bytecode
constexpr uint32_t ENTRY_SIZE_15 = 20;     // bytes of a newer entry that are read
constexpr uint32_t OLD_ENTRY_SIZE = 8;     // bytes of an older entry before its bytecode
// Older bytecode: u32 instructions, the opcode in the top byte. Bit 6 of the
// opcode byte marks an operand, whose size follows from the data type in bits
// 16-19 of the instruction.
constexpr uint32_t OPERAND_FLAG = 0x40;
constexpr uint32_t COMPARE_OPCODE = 21;    // new number of the compare instruction
}  // namespace code

// ---- SPRT: sprites -------------------------------------------------------------
// A list of sprite records (offset 0: empty slot). Record: the fields below;
// at FRAME_COUNT either the plain form's frame count (0: the count is the
// first payload word) or EXTENDED, then VERSION, KIND, SPEED, SPEED_TYPE and,
// from version 2, the sequence offset, from version 3 the nine-slice offset.
// Bitmap payload: u32 frame count F, F page-entry offsets (0: none), u32 mask
// count M, M masks of MaskBytes() each. SWF (kind 1) and SVG (kind 3): u32
// format version, from SWF_PAGES_SINCE / SVG_PAGES_SINCE a page count and the
// entry offsets, then the vector data. Skeleton (kind 2): page count, entry
// offsets, then the skeleton header and data.
namespace sprt {
constexpr uint32_t NAME = 0x00;  // text
constexpr uint32_t WIDTH = 0x04, HEIGHT = 0x08;
constexpr uint32_t BBOX_LEFT = 0x0C, BBOX_RIGHT = 0x10, BBOX_BOTTOM = 0x14, BBOX_TOP = 0x18;
constexpr uint32_t TRANSPARENT = 0x1C, SMOOTH = 0x20, PRELOAD = 0x24;
constexpr uint32_t BBOX_MODE = 0x28, COLLISION_KIND = 0x2C;
constexpr uint32_t X_ORIGIN = 0x30, Y_ORIGIN = 0x34;
constexpr uint32_t FRAME_COUNT = 0x38;
constexpr uint32_t PLAIN_PAYLOAD = 0x3C;
constexpr uint32_t EXTENDED = 0xFFFFFFFFu;
constexpr uint32_t VERSION = 0x3C, KIND = 0x40, SPEED = 0x44, SPEED_TYPE = 0x48;
constexpr uint32_t SEQUENCE = 0x4C;    // version 2 and later
constexpr uint32_t NINE_SLICE = 0x50;  // version 3 and later
constexpr uint32_t SEQUENCE_SINCE = 2, NINE_SLICE_SINCE = 3;
constexpr uint32_t PayloadOffset(int32_t version) { return version <= 1 ? 0x4C : version == 2 ? 0x50 : 0x54; }
constexpr uint32_t NINE_SLICE_SIZE = 40;  // 10 x i32
constexpr int32_t SWF_PAGES_SINCE = 8, SVG_PAGES_SINCE = 1;
constexpr int32_t KIND_BITMAP = 0, KIND_SWF = 1, KIND_SKELETON = 2, KIND_SVG = 3;
// The embedded skeleton texts are scrambled: a 32-bit key starts at this seed;
// each byte is stored increased (modulo 256) by the key's low byte, then the
// key becomes key * (key + 1) modulo 2^32. The loader subtracts the same run.
constexpr uint32_t SKELETON_SCRAMBLE_SEED = 0x7A5C31E9u;
// Bytes of one mask for a box: rows of (width + 7) / 8 bytes; 0 for an empty box.
constexpr uint64_t MaskBytes(int32_t left, int32_t top, int32_t right, int32_t bottom) {
    const int64_t w = int64_t(right) - left + 1, h = int64_t(bottom) - top + 1;
    return w > 0 && h > 0 ? uint64_t((w + 7) / 8) * uint64_t(h) : 0;
}
}  // namespace sprt

// ---- FONT: fonts -----------------------------------------------------------
// u32 slot count N, N u32 record offsets (0: empty slot). The record has an
// extended layout from general-header version EXTENDED_SINCE, else the short
// one. Both start with the asset name, face name, size (f32 extended, i32
// short), bold, italic, the first-character word (bits 0-15 first, 16-23
// charset, 24-31 antialias + 1), last, the page entry offset and the scales.
// Glyph records: u16 character, i16 x, y, w, h, shift, offset, yoffset, i16
// pair count n, then n pairs {i16 other, i16 amount}; glyphs and pairs in
// ascending order of their codes.
namespace font {
constexpr uint32_t EXTENDED_SINCE = 17;
constexpr uint32_t NAME = 0, FACE_NAME = 4, SIZE = 8, BOLD = 12, ITALIC = 16;
constexpr uint32_t FIRST_WORD = 20, LAST = 24, PAGE_ENTRY = 28, SCALE_X = 32, SCALE_Y = 36;
// Extended record.
constexpr uint32_t ASCENDER_OFFSET = 40, ASCENDER = 44, SDF_SPREAD = 48, LINE_HEIGHT = 52;
constexpr uint32_t EXT_GLYPH_COUNT = 56, EXT_GLYPHS = 60;
// Short record.
constexpr uint32_t SHORT_GLYPH_COUNT = 40, SHORT_GLYPHS = 44;
constexpr uint32_t GlyphCountOffset(uint32_t version) { return version >= EXTENDED_SINCE ? EXT_GLYPH_COUNT : SHORT_GLYPH_COUNT; }
constexpr uint32_t GlyphsOffset(uint32_t version) { return version >= EXTENDED_SINCE ? EXT_GLYPHS : SHORT_GLYPHS; }
constexpr uint32_t GLYPH_SIZE = 18;
constexpr uint32_t GLYPH_CHAR = 0, GLYPH_X = 2, GLYPH_Y = 4, GLYPH_W = 6, GLYPH_H = 8;
constexpr uint32_t GLYPH_SHIFT = 10, GLYPH_OFFSET = 12, GLYPH_YOFFSET = 14, GLYPH_PAIR_COUNT = 16;
constexpr uint32_t PAIR_SIZE = 4;
}  // namespace font

// ---- SCPT: scripts ---------------------------------------------------------
namespace scpt {
constexpr uint32_t RECORD_SIZE = 8;
constexpr uint32_t NAME = 0;  // text
constexpr uint32_t CODE = 4;  // u32 code index; bit 31 marks a constructor
constexpr uint32_t CONSTRUCTOR_BIT = 0x80000000u;
}  // namespace scpt

// ---- GLOB, VNEN: u32 count, then count u32 code indices --------------------
// ---- FEAT: u32 count, then count text offsets (0 = no text) ----------------

// ---- VARI: variable names --------------------------------------------------
namespace vari {
constexpr uint32_t FORMAT_15 = 15;  // bytecode version of the newer layout
// Newer layout: header of three u32 counts, then 20-byte records until a
// record whose name is 0 or fewer than 20 bytes remain.
constexpr uint32_t GLOBAL_COUNT = 0, INSTANCE_COUNT = 4, LOCAL_COUNT = 8;
constexpr uint32_t HEADER_SIZE = 12;
constexpr uint32_t RECORD_SIZE = 20;
constexpr uint32_t NAME = 0;              // text
constexpr uint32_t UNUSED_WORD_1 = 4;     // not read by the binding
constexpr uint32_t UNUSED_WORD_2 = 8;
constexpr uint32_t OCCURRENCES = 12;      // u32
constexpr uint32_t FIRST_OCCURRENCE = 16; // image offset
// A chunk shorter than this is refused by the newer-layout reader.
constexpr uint32_t MIN_CHUNK_SIZE = 32;
// Older layout: 12-byte records filling the chunk.
constexpr uint32_t OLD_RECORD_SIZE = 12;
constexpr uint32_t OLD_NAME = 0, OLD_OCCURRENCES = 4, OLD_FIRST_OCCURRENCE = 8;
}  // namespace vari

// ---- FUNC: function names --------------------------------------------------
namespace func {
constexpr uint32_t FORMAT_15 = 15;
// Newer layout: u32 count, count 12-byte records; what follows is not read.
// Older layout: 12-byte records filling the chunk.
constexpr uint32_t RECORD_SIZE = 12;
constexpr uint32_t NAME = 0, OCCURRENCES = 4, FIRST_OCCURRENCE = 8;
}  // namespace func

// ---- OBJT: object types ----------------------------------------------------
namespace objt {
constexpr uint32_t NAME = 0;        // text
constexpr uint32_t SPRITE = 4;      // i32; bit 31 is a flag when bits 28-30 are 0
constexpr uint32_t VISIBLE = 8;     // u32 bools from here
constexpr uint32_t MANAGED = 12;
constexpr uint32_t SOLID = 16;
constexpr uint32_t DEPTH = 20;      // i32
constexpr uint32_t PERSISTENT = 24;
constexpr uint32_t PARENT = 28;     // i32, -1 none
constexpr uint32_t MASK = 32;       // i32, -1 none
constexpr uint32_t FIXED_SIZE = 36; // where physics (or, before it, the events) start
constexpr uint32_t SPRITE_FLAG_BIT = 0x80000000u;
constexpr uint32_t SPRITE_FLAG_GUARD = 0x70000000u;  // bits 28-30

constexpr uint32_t PHYSICS_SINCE = 6;
constexpr uint32_t USES_PHYSICS = 36;
constexpr uint32_t SENSOR = 40;
constexpr uint32_t SHAPE = 44;           // i32: 0 circle, 1 box, 2 polygon
constexpr uint32_t DENSITY = 48;         // f32
constexpr uint32_t RESTITUTION = 52;     // f32
constexpr uint32_t GROUP = 56;           // i32
constexpr uint32_t LINEAR_DAMPING = 60;  // f32
constexpr uint32_t ANGULAR_DAMPING = 64; // f32
constexpr uint32_t POINT_COUNT = 68;     // i32
constexpr uint32_t PHYSICS_V9_SINCE = 9;
constexpr uint32_t FRICTION = 72;        // f32
constexpr uint32_t AWAKE = 76;           // u32
constexpr uint32_t KINEMATIC = 80;       // u32
constexpr uint32_t POINTS_BEFORE_V9 = 72;
constexpr uint32_t POINTS = 84;
constexpr uint32_t POINT_SIZE = 8;       // f32 x, f32 y
constexpr uint32_t DEFAULT_FRICTION_BITS = 0x3E4CCCCDu;  // 0.2f, before version 9

// Entry offset of the event-list count: right after the fixed part, the
// physics block and its points.
constexpr uint32_t EventListsOffset(uint32_t version, uint32_t pointCount) {
    return version < PHYSICS_SINCE ? FIXED_SIZE
         : (version < PHYSICS_V9_SINCE ? POINTS_BEFORE_V9 : POINTS) + POINT_SIZE * pointCount;
}

// Event entry: u32 sub-type, u32 action count, action count u32 offsets.
constexpr uint32_t EVENT_SUBTYPE = 0;
constexpr uint32_t EVENT_ACTION_COUNT = 4;
constexpr uint32_t EVENT_ACTIONS = 8;
// Action record: only the code index is read.
constexpr uint32_t ACTION_CODE_INDEX = 32;  // i32, -1 no code
constexpr uint32_t ACTION_SIZE = 36;
}  // namespace objt

// ---- ROOM: rooms -----------------------------------------------------------
namespace room {
constexpr uint32_t NAME = 0;           // text
constexpr uint32_t CAPTION = 4;        // text
constexpr uint32_t WIDTH = 8;          // i32
constexpr uint32_t HEIGHT = 12;        // i32
constexpr uint32_t SPEED = 16;         // i32
constexpr uint32_t PERSISTENT = 20;    // u32
constexpr uint32_t CREATION_CODE = 32; // i32, -1 none
constexpr uint32_t FLAGS = 36;         // u16
constexpr uint32_t RECORD_VERSION = 38;// i16
constexpr uint32_t BACKGROUNDS = 40;   // list; must be empty
constexpr uint32_t VIEWS = 44;         // list of VIEW_COUNT view entries
constexpr uint32_t INSTANCES = 48;     // list of instance entries
constexpr uint32_t TILES = 52;         // list; must be empty
constexpr uint32_t CREATION_ORDER = 56;// offset of u32 count + u32 ids
constexpr int32_t CREATION_ORDER_SINCE = 4;  // record version
constexpr uint32_t PHYSICS_SINCE = 6;         // bytecode version
constexpr uint32_t PHYSICS_ENABLED = 60;      // u32
constexpr uint32_t GRAVITY_X = 80;            // f32
constexpr uint32_t GRAVITY_Y = 84;            // f32
constexpr uint32_t PIXELS_TO_METRES = 88;     // f32
constexpr uint32_t LAYERS = 92;               // list, record version 2 and later
constexpr int32_t LAYERS_SINCE = 2;
constexpr uint32_t SEQUENCES = 96;            // list, record version 3 and later
constexpr int32_t SEQUENCES_SINCE = 3;

// Record size up to its last field for a record version.
constexpr uint32_t RecordSize(int32_t recordVersion) {
    return recordVersion < LAYERS_SINCE ? 92 : recordVersion < SEQUENCES_SINCE ? 96 : 100;
}

// Flag bits.
constexpr uint16_t FLAG_VIEWS_ENABLED = 1u << 0;
constexpr uint16_t FLAG_DISPLAY = 1u << 1;
constexpr uint16_t FLAG_KEEP_DISPLAY = 1u << 2;  // set: do not clear the display

constexpr uint32_t VIEW_COUNT = 8;
// View entry: 14 words.
constexpr uint32_t VIEW_SIZE = 56;
constexpr uint32_t VIEW_VISIBLE = 0;
constexpr uint32_t VIEW_X = 4, VIEW_Y = 8, VIEW_WIDTH = 12, VIEW_HEIGHT = 16;
constexpr uint32_t PORT_X = 20, PORT_Y = 24, PORT_WIDTH = 28, PORT_HEIGHT = 32;
constexpr uint32_t BORDER_X = 36, BORDER_Y = 40;
constexpr uint32_t SPEED_X = 44, SPEED_Y = 48;
constexpr uint32_t VIEW_OBJECT = 52;

// Instance entry.
constexpr uint32_t INSTANCE_SIZE = 48;
constexpr uint32_t INST_X = 0, INST_Y = 4;        // i32
constexpr uint32_t INST_OBJECT = 8;               // i32; negative: skipped
constexpr uint32_t INST_ID = 12;                  // u32
constexpr uint32_t INST_CREATION_CODE = 16;       // i32
constexpr uint32_t INST_SCALE_X = 20, INST_SCALE_Y = 24;  // f32
constexpr uint32_t INST_IMAGE_SPEED = 28;         // f32
constexpr uint32_t INST_IMAGE_INDEX = 32;         // i32
constexpr uint32_t INST_COLOUR = 36;              // u32: alpha << 24 | 0xBBGGRR
constexpr uint32_t INST_ANGLE = 40;               // f32
constexpr uint32_t INST_PRE_CREATION_CODE = 44;   // i32
}  // namespace room

// ---- SOND, AGRP, AUDO: sounds, audio groups, audio data --------------------
// SOND: a list of sound entries, ten u32 fields each. The file name is read
// only for the kind that streams from its own file.
namespace sond {
constexpr uint32_t ENTRY_SIZE = 40;
constexpr uint32_t NAME = 0;        // text
constexpr uint32_t KIND = 4;        // u32
constexpr uint32_t FILE_NAME = 12;  // text, kind KIND_OWN_FILE only
constexpr uint32_t GAIN = 20;       // f32
constexpr uint32_t GROUP = 28;      // u32 audio group id
constexpr uint32_t INDEX = 32;      // u32 index in the group's audio table
constexpr uint32_t DURATION = 36;   // f32 seconds
constexpr uint32_t KIND_OWN_FILE = 100;
}  // namespace sond
// SHDR: a list of shader records {u32 name text, u32 type word (bits 0-30
// the kind, bit 31 a trailer follows the attributes), 6 u32 further
// program offsets, u32 vertex blob offset, u32 pixel blob offset, u32
// attribute count A, A u32 attribute name texts, trailer: u32 version and,
// from version 1, four (u32 offset, u32 size) pairs}. A record with one
// blob carries a NUL-terminated error text in it.
namespace shdr {
constexpr uint32_t NAME = 0, TYPE = 4, PROGRAMS = 8, VERTEX = 32, PIXEL = 36, ATTRIBUTE_COUNT = 40,
                   ATTRIBUTES = 44;
constexpr uint32_t TRAILER_BIT = 0x80000000u;
constexpr uint32_t TRAILER_PAIRS = 4;
}  // namespace shdr
// AGRP: a list of {u32 name text, u32 data file name text}; an empty entry
// is the group "unused" with the file "unused.dat".
namespace agrp {
constexpr uint32_t ENTRY_SIZE = 8;
constexpr uint32_t NAME = 0, DATA_FILE = 4;
}  // namespace agrp
// AUDO: a list of audio entries {u32 byte length, the bytes of a RIFF/WAVE or
// Ogg Vorbis file}; 0 is no data. An audio-group file holds the same table:
// 8 bytes not read, "AUDO", a non-zero u32 size, then the table, its offsets
// counted from the start of the group file.
namespace audo {
constexpr uint32_t LENGTH_SIZE = 4;
constexpr uint32_t GROUP_FILE_TAG = 8, GROUP_FILE_SIZE = 12, GROUP_FILE_TABLE = 16;
}  // namespace audo
// Layer list (room offset LAYERS): u32 count, count u32 offsets of layer
// records. Layer record: a fixed head, n 12-byte effect properties, then the
// data of its type.
namespace layer {
constexpr uint32_t NAME = 0;            // text
constexpr uint32_t ID = 4;              // i32
constexpr uint32_t TYPE = 8;            // i32, one of the TYPE_* below
constexpr uint32_t DEPTH = 12;          // i32
constexpr uint32_t X_OFFSET = 16, Y_OFFSET = 20;  // f32
constexpr uint32_t H_SPEED = 24, V_SPEED = 28;    // f32
constexpr uint32_t VISIBLE = 32;        // i32, non-zero yes
constexpr uint32_t EFFECT_ENABLED = 36; // i32, non-zero yes
constexpr uint32_t EFFECT_TYPE = 40;    // text, 0 no effect
constexpr uint32_t EFFECT_COUNT = 44;   // i32 n
constexpr uint32_t HEAD_SIZE = 48;
// Effect property: i32 value type, name text, value text.
constexpr uint32_t PROPERTY_SIZE = 12;
constexpr uint32_t PROP_TYPE = 0, PROP_NAME = 4, PROP_VALUE = 8;
constexpr int32_t PROP_FLOAT = 0, PROP_COLOUR = 1, PROP_TEXTURE = 2;

constexpr int32_t TYPE_BACKGROUND = 1;
constexpr int32_t TYPE_INSTANCES = 2;
constexpr int32_t TYPE_ASSETS = 3;
constexpr int32_t TYPE_TILES = 4;
constexpr int32_t TYPE_EFFECT = 6;

// Type 1: ten words.
constexpr uint32_t BG_VISIBLE = 0, BG_FOREGROUND = 4, BG_SPRITE = 8, BG_HTILED = 12, BG_VTILED = 16,
                   BG_STRETCH = 20, BG_COLOUR = 24, BG_IMAGE_INDEX = 28, BG_IMAGE_SPEED = 32,
                   BG_SPEED_TYPE = 36;
constexpr uint32_t BG_SIZE = 40;
// Type 2: i32 count, count i32 instance ids.
// Type 3: five list offsets in this order, each list i32 count + u32 offsets.
constexpr uint32_t ASSET_TILES = 0, ASSET_SPRITES = 4, ASSET_SEQUENCES = 8, ASSET_PARTICLES = 12,
                   ASSET_TEXTS = 16;
constexpr uint32_t ASSET_LIST_COUNT = 5;
// Type 4: tile set, width, height (cells), then run-length encoded words.
constexpr uint32_t TM_TILESET = 0, TM_WIDTH = 4, TM_HEIGHT = 8, TM_DATA = 12;
// Run header byte: bit 7 set, one word repeated (h & 127) + 1 times;
// clear, h words copied.
constexpr uint8_t RLE_REPEAT = 0x80;
constexpr uint32_t RLE_MAX_REPEAT = 128, RLE_MAX_COPY = 127;

constexpr uint32_t TILE_SIZE = 48;
constexpr uint32_t TILE_X = 0, TILE_Y = 4, TILE_SPRITE = 8, TILE_LEFT = 12, TILE_TOP = 16, TILE_WIDTH = 20,
                   TILE_HEIGHT = 24, TILE_DEPTH = 28, TILE_VALUE = 32, TILE_X_SCALE = 36, TILE_Y_SCALE = 40,
                   TILE_COLOUR = 44;
constexpr uint32_t SPRITE_SIZE = 44;
constexpr uint32_t SPR_NAME = 0, SPR_SPRITE = 4, SPR_X = 8, SPR_Y = 12, SPR_X_SCALE = 16, SPR_Y_SCALE = 20,
                   SPR_COLOUR = 24, SPR_IMAGE_SPEED = 28, SPR_SPEED_TYPE = 32, SPR_IMAGE_INDEX = 36,
                   SPR_ANGLE = 40;
constexpr uint32_t SEQUENCE_SIZE = 44;
constexpr uint32_t SEQ_NAME = 0, SEQ_SEQUENCE = 4, SEQ_X = 8, SEQ_Y = 12, SEQ_X_SCALE = 16, SEQ_Y_SCALE = 20,
                   SEQ_COLOUR = 24, SEQ_SPEED = 28, SEQ_SPEED_TYPE = 32, SEQ_HEAD = 36, SEQ_ANGLE = 40;
constexpr uint32_t PARTICLE_SIZE = 36;
constexpr uint32_t PS_NAME = 0, PS_ID = 4, PS_ASSET = 8, PS_X = 12, PS_Y = 16, PS_X_SCALE = 20,
                   PS_Y_SCALE = 24, PS_COLOUR = 28, PS_ANGLE = 32;
constexpr uint32_t TEXT_SIZE = 80;
constexpr uint32_t TX_NAME = 0, TX_X = 4, TX_Y = 8, TX_FONT = 12, TX_X_SCALE = 16, TX_Y_SCALE = 20,
                   TX_ANGLE = 24, TX_COLOUR = 28, TX_X_ORIGIN = 32, TX_Y_ORIGIN = 36, TX_TEXT = 40,
                   TX_ALIGNMENT = 44, TX_CHAR_SPACING = 48, TX_LINE_SPACING = 52, TX_PARA_SPACING = 56,
                   TX_FRAME_WIDTH = 60, TX_FRAME_HEIGHT = 64, TX_WRAP = 68, TX_WRAP_MODE = 72, TX_ORIGIN = 76;
}  // namespace layer

// Bytecode version of the newest layout of every chunk (the lowest version
// at which each reader takes its newest path).
constexpr uint32_t BYTECODE_VERSION_NEWEST = 15;

}  // namespace datafile
