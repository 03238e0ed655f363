// Builds a game data file in memory. Chunks are written in the order they are
// added; texts go to the string table (STRG), one entry per distinct text,
// and every reference to a text is filled in with its image offset once the
// whole file is laid out. Raw chunks, overridden chunk sizes and a wrong FORM
// size make malformed files for loader tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "tools/datafile/DataFileLayout.h"

namespace datafile {

struct SequenceRecord;  // SequenceChunkWriter.h

// A text field: absent means image offset 0.
using Text = std::optional<std::string>;

struct GeneralChunk {
    uint8_t notificationSwitch = 0;
    Text fileName;
    Text configName;
    uint32_t lastInstanceId = 0;
    uint32_t lastTileId = 0;
    uint32_t gameId = 0;
    Text gameName;
    uint32_t windowWidth = gen8::DEFAULT_WINDOW_WIDTH;
    uint32_t windowHeight = gen8::DEFAULT_WINDOW_HEIGHT;
    uint32_t infoFlags = gen8::DEFAULT_INFO_FLAGS;
    Text displayName;
    uint64_t builtinBits = ~uint64_t(0);
    std::vector<uint32_t> roomOrder;
    float gameSpeed = 30.0f;
};

struct OptionConstant {
    Text name;
    Text value;
};

struct OptionsChunk {
    int32_t marker = -1;
    int32_t version = optn::FORMAT_VERSION;
    uint64_t bits = (uint64_t(1) << 4) | (uint64_t(1) << 9);
    uint32_t windowColour = 0xFFFFFF;
    std::vector<OptionConstant> constants;
};

struct TexturePageEntry {
    uint16_t x = 0, y = 0, width = 0, height = 0;
    uint16_t cropX = 0, cropY = 0, cropWidth = 0, cropHeight = 0;
    uint16_t originalWidth = 0, originalHeight = 0;
    int16_t page = 0;
};

// An embedded image: its name and the index of its TPAG entry (none: 0).
struct EmbeddedImageRecord {
    Text name;
    std::optional<uint32_t> entry;
};

// A TGIN group: kind 0 default (pages in the file), 1 dynamic (page files
// beside the game); textures list TXTR record numbers.
struct TextureGroupRecord {
    Text name;
    Text directory;
    Text extension;
    uint32_t kind = 0;
    std::vector<int32_t> textures, sprites, fonts, tilesets;
};

// A SOND entry (an absent entry is written as offset 0).
struct SoundRecord {
    Text name;
    uint32_t kind = 0;
    Text fileName;
    float gain = 1.0f;
    uint32_t group = 0;
    uint32_t index = 0;
    float duration = 0.0f;
};

// A SHDR record. The vertex and pixel blobs are written as given (a
// compiled-shader blob, or a NUL-terminated error text when only one is
// there); absent: offset 0. With a trailer the type word's bit 31 is set.
struct ShaderAssetRecord {
    Text name;
    uint32_t kind = 0;
    std::optional<std::vector<uint8_t>> vertex, pixel;
    std::vector<Text> attributes;
    struct Trailer {
        uint32_t version = 1;
        std::optional<std::vector<uint8_t>> blobs[4];  // written when version >= 1
    };
    std::optional<Trailer> trailer;
};

// The LANG chunk: entry names and, per language, two texts and one text per
// entry (a language with fewer texts is padded with absent ones).
struct LanguageChunk {
    uint32_t unread = 0;  // the first word, which the runner does not read
    std::vector<Text> entries;
    struct Language {
        Text first, second;
        std::vector<Text> texts;
    };
    std::vector<Language> languages;
};

// A BGND tileset record. Version 2 and above carry the tile layout and the
// frame table (tiles x frames tile ids, entry tile x frames + frame).
struct TilesetRecord {
    Text name;
    bool transparent = false, smooth = false, preload = false;
    std::optional<uint32_t> entry;  // TPAG index
    int32_t version = 2;
    int32_t tileWidth = 0, tileHeight = 0;
    int32_t horizontalSeparator = 0, verticalSeparator = 0;
    int32_t borderX = 0, borderY = 0;
    int32_t columns = 0, frames = 0, tiles = 0;
    int32_t spriteIndex = -1;
    uint64_t frameLengthMicroseconds = 0;
    std::vector<uint32_t> frameTable;
};

// UILR: UI layers, each a tree of flex panels and elements. A {value, unit}
// pair uses the layout library's units (0 undefined, 1 point, 2 percent,
// 3 auto).
struct UiFlexValue {
    float value = 0;
    int32_t unit = 0;
};
// The 16 words of a container's flex properties.
struct UiContainerFlex {
    int32_t alignItems = 4, flexDirection = 0, flexWrap = 0, alignContent = 1;
    float gapRow = 0, gapColumn = 0;
    UiFlexValue padding[4];  // left, right, top, bottom
    int32_t justifyContent = 0, direction = 0;
};
// The layout words every element ends with.
struct UiElementFlex {
    uint32_t visible = 1, anchor = 0, stretchWidth = 0, stretchHeight = 0, tileHorizontal = 0, tileVertical = 0,
             keepAspect = 0;
};
struct UiInstanceNode {
    int32_t offsetX = 0, offsetY = 0, objectIndex = 0, presetId = -1, creationCode = -1;
    float scaleX = 1, scaleY = 1, imageSpeed = 1;
    int32_t imageIndex = 0;
    uint32_t colour = 0xFFFFFFFF;
    float angle = 0;
    int32_t preCreateCode = -1;
    UiElementFlex flex;
};
// A sequence (type 4) or sprite (type 5) element.
struct UiGraphicNode {
    Text name;
    int32_t index = 0, offsetX = 0, offsetY = 0;
    float scaleX = 1, scaleY = 1;
    uint32_t colour = 0xFFFFFFFF;
    float imageSpeed = 1;
    int32_t speedType = 0;
    float headOrImage = 0, angle = 0;
    UiElementFlex flex;
};
struct UiTextNode {
    Text name;
    int32_t offsetX = 0, offsetY = 0, font = 0;
    float scaleX = 1, scaleY = 1, angle = 0;
    uint32_t colour = 0xFFFFFFFF;
    float originX = 0, originY = 0;
    Text text;
    uint32_t alignment = 0;
    float characterSpacing = 0, lineSpacing = 1, paragraphSpacing = 0, frameWidth = 0, frameHeight = 0;
    uint32_t wrap = 0, wrapMode = 0, origin = 0;
    UiElementFlex flex;
};
struct UiNode;
struct UiPanelNode {
    Text name;
    // width, height, minWidth, minHeight, maxWidth, maxHeight, left, right,
    // top, bottom
    UiFlexValue sizes[10];
    uint32_t clipContents = 0;
    int32_t positionType = 1, alignSelf = 0;
    UiFlexValue margins[4];  // left, right, top, bottom
    float flexGrow = 0, flexShrink = 0;
    UiContainerFlex container;
    std::vector<UiNode> children;
};
// A child node: type 1 panel, 3 instance, 4 sequence, 5 sprite, 6 text; a
// raw node writes its type and words as given (words 1 and 2 included), for
// loader tests.
struct UiNode {
    uint32_t type = 1;
    std::shared_ptr<UiPanelNode> panel;
    UiInstanceNode instance;
    UiGraphicNode graphic;
    UiTextNode text;
    std::vector<uint32_t> rawWords;
};
struct UiLayerRecord {
    Text name;
    uint32_t kind = 1;  // 1 GUI, 2 view
    uint32_t visible = 1;
    UiContainerFlex container;
    std::vector<UiNode> children;
};

// A PATH record: name, kind (1 smooth), closed, precision and the control
// points (x, y, speed).
struct PathRecord {
    Text name;
    uint32_t kind = 0;
    uint32_t closed = 1;
    uint32_t precision = 4;
    struct Point {
        float x = 0, y = 0, speed = 100;
    };
    std::vector<Point> points;
};

// A FEDS entry: the effect name and its description JSON text. The raw
// fields write the given u32 in place of the entry offset, or of the name or
// text offset (loader tests of hostile files).
struct EffectRecord {
    Text name;
    Text json;
    std::optional<uint32_t> rawEntry, rawName, rawJson;
};

// A PSEM record: one emitter with its particle type. The region is given by
// its centre and size; colours carry their alpha in the top byte.
struct ParticleEmitterAssetRecord {
    Text name;
    bool enabled = true;
    int32_t mode = 0;
    float number = 1;
    bool relative = false;
    float delayMin = 0, delayMax = 0;
    int32_t delayUnit = 1;
    float intervalMin = 0, intervalMax = 0;
    int32_t intervalUnit = 1;
    int32_t distribution = 0, regionShape = 0;
    float x = 0, y = 0, width = 0, height = 0;
    int32_t sprite = -1, shape = 0;
    float frame = 0;
    bool animate = false, stretch = false, random = false;
    uint32_t colour1 = 0xFFFFFFFFu, colour2 = 0xFFFFFFFFu, colour3 = 0xFFFFFFFFu;
    bool additive = false;
    float lifeMin = 100, lifeMax = 100;
    float xscale = 1, yscale = 1;
    float sizeXMin = 1, sizeXMax = 1, sizeYMin = 1, sizeYMax = 1;
    float sizeXIncr = 0, sizeYIncr = 0, sizeXWiggle = 0, sizeYWiggle = 0;
    float speedMin = 0, speedMax = 0, speedIncr = 0, speedWiggle = 0;
    float gravAmount = 0, gravDir = 270;
    float dirMin = 0, dirMax = 0, dirIncr = 0, dirWiggle = 0;
    float angMin = 0, angMax = 0, angIncr = 0, angWiggle = 0;
    bool angRelative = false;
    int32_t deathType = 0, deathNumber = 0, stepType = 0, stepNumber = 0;
};

// A PSYS record: a particle-system asset listing PSEM entries by index.
struct ParticleSystemAssetRecord {
    Text name;
    int32_t xorigin = 0, yorigin = 0;
    int32_t newToOld = 0;
    bool globalSpace = false;
    std::vector<uint32_t> emitters;
};

// A TMLN record: name (empty: name offset 0) and its moments in the order
// written. A moment without a code index has event offset 0; one with code
// index -1 has an event record whose action runs nothing.
struct TimelineRecord {
    Text name;
    struct Moment {
        uint32_t time = 0;
        std::optional<int32_t> code;
    };
    std::vector<Moment> moments;
};

// A TAGS asset record: its key (kind << 24 | index) and its tag texts.
struct AssetTagsRecord {
    uint32_t key = 0;
    std::vector<std::string> tags;
};

// An AGRP entry.
struct AudioGroupRecord {
    Text name;
    Text dataFile;
};

// An audio entry's file bytes; absent: offset 0.
using AudioEntry = std::optional<std::vector<uint8_t>>;

// The bytes of an audio-group file: FORM, its size, and one AUDO chunk
// whose table offsets count from the start of the file.
std::vector<uint8_t> AudioGroupFileBytes(const std::vector<AudioEntry>& entries);
// A 16-bit PCM RIFF/WAVE file of a sine tone (amplitude 0 to 1), every
// channel the same.
std::vector<uint8_t> ToneWav(double hz, double seconds, uint32_t rate, uint32_t channels, double amplitude);
// The seconds of a RIFF/WAVE file's PCM data, or nothing when the bytes are
// not such a file.
std::optional<double> WavDuration(const std::vector<uint8_t>& file);

struct TextureRecord {
    uint32_t flags = 0;
    uint32_t levelCount = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t groupIndex = 0;
    // Image data, stored in the chunk after the records; empty: data offset 0.
    std::vector<uint8_t> data;
    // The data go to a page file beside the game (ExternalPageFiles) and the
    // record says offset 0 and size 0.
    bool external = false;
};

// A page file the game reads beside its data file: a path relative to the
// data file's folder and the bytes.
struct ExternalPageFile {
    std::string path;
    std::vector<uint8_t> bytes;
};

// A sprite record. The extended form is written when `version` is set (1 to
// 3); else the plain form, whose frame count field is 0 when
// `countInPayload`. Bitmap sprites list their frames as TPAG record indices
// (none: offset 0) and carry their masks as bytes; other kinds carry their
// format version, page entries and the rest of their payload as raw bytes.
struct SpriteRecord {
    Text name;
    int32_t width = 1, height = 1;
    int32_t bboxLeft = 0, bboxRight = 0, bboxBottom = 0, bboxTop = 0;
    bool transparent = true, smooth = false, preload = true;
    int32_t bboxMode = 0;
    int32_t collisionKind = 1;
    int32_t xOrigin = 0, yOrigin = 0;
    bool countInPayload = false;
    std::optional<int32_t> version;
    int32_t kind = sprt::KIND_BITMAP;
    float speed = 30.0f;
    int32_t speedType = 0;
    std::optional<std::vector<int32_t>> nineSlice;  // 10 values, version 3
    bool sequence = false;                           // version 2+: a sequence record
    // The record written when sequence is set (a default, empty one when null).
    std::shared_ptr<const SequenceRecord> sequenceRecord;
    std::vector<std::optional<uint32_t>> frames;     // TPAG indices
    std::vector<std::vector<uint8_t>> masks;         // bitmap sprites
    int32_t formatVersion = 0;                       // kinds 1 to 3
    std::vector<uint8_t> payload;                    // kinds 1 to 3, after the entries
};

// The payload of a skeleton sprite (SpriteRecord::payload, kind 2): format
// version K (below 2: one page given by `pages[0]`; 2 or 3: a page record of
// width, height and texture index per row), a word not read, the text
// lengths, then the JSON and atlas texts scrambled with
// sprt::SKELETON_SCRAMBLE_SEED and the page records.
struct SkeletonPageRow {
    uint32_t width = 0, height = 0, textureIndex = 0;
};
std::vector<uint8_t> EncodeSkeletonPayload(uint32_t formatVersion, const std::string& json, const std::string& atlas,
                                           const std::vector<SkeletonPageRow>& pages);
// The scrambling of the embedded skeleton texts and its reverse.
void ScrambleSkeletonText(uint8_t* bytes, size_t length);
void DescrambleSkeletonText(uint8_t* bytes, size_t length);

// A FONT glyph and its kerning pairs {other, amount} (written in ascending
// order of other as given).
struct FontGlyphRecord {
    uint16_t ch = 32;
    int16_t x = 0, y = 0, w = 0, h = 0, shift = 0, offset = 0, yoffset = 0;
    std::vector<std::pair<int16_t, int16_t>> kerning;
};

// A FONT record. The extended layout is written from bytecode version
// font::EXTENDED_SINCE; the short one keeps the size as an integer and has no
// ascender, spread or line height.
struct FontRecord {
    Text name;
    Text faceName;
    float size = 12.0f;
    bool bold = false, italic = false;
    uint16_t first = 32;
    uint8_t charset = 0;
    std::optional<uint8_t> antialias;  // stored + 1 in the first-character word; none: 0
    uint32_t last = 127;
    std::optional<uint32_t> entry;  // TPAG index
    float scaleX = 1.0f, scaleY = 1.0f;
    int32_t ascenderOffset = 0, ascender = 0, sdfSpread = 0, lineHeight = 0;
    std::vector<FontGlyphRecord> glyphs;
};

// "EXTN": extension packages. A package's absent file or option list is
// written as offset 0; null positions are written as offset 0.
struct ExtensionFunctionRecord {
    Text name;
    uint32_t id = 0;
    uint32_t kind = 0;
    uint32_t returnKind = 2;
    Text externalName;
    std::vector<uint32_t> argumentKinds;
};
struct ExtensionFileRecord {
    Text fileName;
    Text finalFunction;
    Text initFunction;
    uint32_t kind = 0;
    std::vector<std::optional<ExtensionFunctionRecord>> functions;
};
struct ExtensionOptionRecord {
    Text name;
    Text value;  // base64
    uint32_t kind = 0;
};
struct ExtensionPackageRecord {
    Text tag;
    Text name;
    Text version;
    Text extra;
    std::optional<std::vector<std::optional<ExtensionFileRecord>>> files;
    std::optional<std::vector<std::optional<ExtensionOptionRecord>>> options;
};

struct ScriptRecord {
    Text name;
    uint32_t codeIndex = 0;
    bool constructor = false;
};

// A CODE entry: its own bytecode, or (block set) the bytecode of an earlier
// entry with its own, started at `start`. Version 15 and later write locals,
// the 16-bit arguments word (low 13 bits the count, bits 13-15 the flags)
// and the start; older entries carry their bytecode inline.
struct CodeRecord {
    Text name;
    std::vector<uint8_t> bytecode;
    std::optional<uint32_t> block;
    uint32_t start = 0;
    uint16_t locals = 0;
    uint16_t arguments = 0;
};

struct VariableRecord {
    Text name;
    uint32_t unusedWord1 = 0;  // newer layout only
    uint32_t unusedWord2 = 0;  // newer layout only
    uint32_t occurrences = 0;
    uint32_t firstOccurrence = 0;
};

struct VariableChunk {
    // Header of the newer layout.
    uint32_t globalCount = 0;
    uint32_t instanceCount = 0;
    uint32_t localCount = 0;
    std::vector<VariableRecord> variables;
};

struct FunctionRecord {
    Text name;
    uint32_t occurrences = 0;
    uint32_t firstOccurrence = 0;
};

struct ObjectEvent {
    uint32_t type = 0;
    uint32_t subType = 0;
    int32_t codeIndex = -1;
};

struct ObjectPhysics {
    bool usesPhysics = false;
    bool sensor = false;
    int32_t shape = 0;
    float density = 0.5f;
    float restitution = 0.1f;
    int32_t group = 0;
    float linearDamping = 0.1f;
    float angularDamping = 0.1f;
    float friction = 0.2f;  // version 9 and later
    bool awake = true;      // version 9 and later
    bool kinematic = false; // version 9 and later
    std::vector<std::pair<float, float>> points;
};

struct ObjectRecord {
    Text name;
    int32_t sprite = -1;  // written as given, flag bit included
    bool visible = true;
    bool managed = false;
    bool solid = false;
    int32_t depth = 0;
    bool persistent = false;
    int32_t parent = -1;
    int32_t mask = -1;
    ObjectPhysics physics;  // version 6 and later
    // Grouped by type when written; events of one type keep their order.
    std::vector<ObjectEvent> events;
};

struct RoomView {
    bool visible = false;
    int32_t viewX = 0, viewY = 0, viewWidth = 640, viewHeight = 480;
    int32_t portX = 0, portY = 0, portWidth = 640, portHeight = 480;
    int32_t borderX = 32, borderY = 32;
    int32_t speedX = -1, speedY = -1;
    int32_t object = -1;
};

struct RoomInstance {
    int32_t x = 0, y = 0;
    int32_t object = 0;
    uint32_t id = 0;
    int32_t creationCode = -1;
    float scaleX = 1.0f, scaleY = 1.0f;
    float imageSpeed = 1.0f;
    int32_t imageIndex = 0;
    uint32_t colour = 0xFFFFFFFF;
    float angle = 0.0f;
    int32_t preCreationCode = -1;
};

// Room layers (record version 2 and later).
struct LayerEffectProperty {
    int32_t type = layer::PROP_FLOAT;  // 0 float, 1 colour, 2 texture
    Text name;
    Text value;
};

struct LayerBackgroundData {
    bool visible = true, foreground = false;
    int32_t sprite = -1;
    bool htiled = false, vtiled = false, stretch = false;
    uint32_t colour = 0xFFFFFFFF;  // alpha << 24 | 0xBBGGRR
    float imageIndex = 0.0f, imageSpeed = 1.0f;
    int32_t speedType = 0;
};

struct LayerTileRecord {
    int32_t x = 0, y = 0, sprite = -1, left = 0, top = 0, width = 0, height = 0, depth = 0;
    uint32_t value = 0;
    float xScale = 1.0f, yScale = 1.0f;
    uint32_t colour = 0xFFFFFFFF;
};

struct LayerSpriteRecord {
    Text name;
    int32_t sprite = -1, x = 0, y = 0;
    float xScale = 1.0f, yScale = 1.0f;
    uint32_t colour = 0xFFFFFFFF;
    float imageSpeed = 1.0f;
    int32_t speedType = 0;
    float imageIndex = 0.0f, angle = 0.0f;
};

struct LayerSequenceRecord {
    Text name;
    int32_t sequence = -1, x = 0, y = 0;
    float xScale = 1.0f, yScale = 1.0f;
    uint32_t colour = 0xFFFFFFFF;
    float playbackSpeed = 1.0f;
    int32_t speedType = 0;
    float headPosition = 0.0f, angle = 0.0f;
};

struct LayerParticleRecord {
    Text name;
    int32_t systemId = -1, asset = -1, x = 0, y = 0;
    float xScale = 1.0f, yScale = 1.0f;
    uint32_t colour = 0xFFFFFFFF;
    float angle = 0.0f;
};

struct LayerTextRecord {
    Text name;
    int32_t x = 0, y = 0, font = -1;
    float xScale = 1.0f, yScale = 1.0f, angle = 0.0f;
    uint32_t colour = 0xFFFFFFFF;
    float xOrigin = 0.0f, yOrigin = 0.0f;
    Text text;
    uint32_t alignment = 0;
    float charSpacing = 0.0f, lineSpacing = 0.0f, paragraphSpacing = 0.0f;
    float frameWidth = -1.0f, frameHeight = -1.0f;
    int32_t wrap = 0, wrapMode = 0, origin = 0;
};

struct LayerRecord {
    Text name;
    int32_t id = 0;
    int32_t type = layer::TYPE_INSTANCES;
    int32_t depth = 0;
    float xOffset = 0.0f, yOffset = 0.0f, hSpeed = 0.0f, vSpeed = 0.0f;
    bool visible = true;
    bool effectEnabled = true;
    Text effectType;
    std::vector<LayerEffectProperty> effectProperties;
    // By type: 1
    LayerBackgroundData background;
    // 2
    std::vector<int32_t> instances;
    // 3
    std::vector<LayerTileRecord> tiles;
    std::vector<LayerSpriteRecord> sprites;
    std::vector<LayerSequenceRecord> sequences;
    std::vector<LayerParticleRecord> particleSystems;
    std::vector<LayerTextRecord> texts;
    // 4: the cells row by row, run-length encoded when written; encodedTiles,
    // when set, is written as it stands instead.
    int32_t tileset = -1, tilesWide = 0, tilesHigh = 0;
    std::vector<uint32_t> tileData;
    std::optional<std::vector<uint8_t>> encodedTiles;
};

// The run-length encoding of tile words: runs of two or more equal words
// repeat (at most 128), the others are copied (at most 127 per run).
std::vector<uint8_t> EncodeTileRuns(const std::vector<uint32_t>& words);

struct RoomRecord {
    Text name;
    Text caption;
    int32_t width = 640, height = 480, speed = 30;
    bool persistent = false;
    int32_t creationCode = -1;
    uint16_t flags = 0;
    int16_t recordVersion = room::CREATION_ORDER_SINCE;
    RoomView views[room::VIEW_COUNT];
    std::vector<RoomInstance> instances;
    // Record version 4 and later; absent: the instance ids in list order.
    std::optional<std::vector<uint32_t>> creationOrder;
    bool physicsEnabled = false;  // bytecode version 6 and later
    float gravityX = 0.0f, gravityY = 10.0f, pixelsToMetres = 0.1f;
    std::vector<LayerRecord> layers;  // record version 2 and later
    // The room's own sequences, by id, placed on a layer of their own when
    // the room loads (record version 3 and later).
    std::vector<int32_t> sequences;
};

// Where things ended up in the written file (all image offsets).
struct ChunkLayout {
    uint32_t tag = 0;
    uint32_t offset = 0;      // of the chunk header
    uint32_t bodyOffset = 0;  // offset + 8
    uint32_t bodySize = 0;    // bytes written (the header may declare another size)
    // Image offset of each top-level record, 0 for an empty index.
    std::vector<uint32_t> records;
};

struct FileLayout {
    std::vector<ChunkLayout> chunks;
    // Image offset of the first byte of each string-table text, by string id.
    std::vector<uint32_t> textOffsets;
    // The chunk with this tag (the first one), or null.
    const ChunkLayout* Find(uint32_t tag) const;
};

// A chunk body under construction. Offsets inside the body are kept relative
// until the chunk's place in the file is known.
class ChunkBody {
public:
    size_t Size() const { return bytes_.size(); }

    void U8(uint8_t v);
    void U16(uint16_t v);
    void I16(int16_t v) { U16(uint16_t(v)); }
    void U32(uint32_t v);
    void I32(int32_t v) { U32(uint32_t(v)); }
    void U64(uint64_t v);
    void F32(float v);
    void Bytes(const void* data, size_t size);
    void Zeros(size_t count);

    // Reserves a u32 that will hold the image offset of a body position.
    size_t ReserveRef();
    // Fills a reserved u32 with the image offset of bodyPos.
    void SetRef(size_t slot, size_t bodyPos);
    // A u32 holding the image offset of bodyPos.
    void Ref(size_t bodyPos) { SetRef(ReserveRef(), bodyPos); }
    // A u32 holding the image offset of string-table text stringId.
    void TextRef(uint32_t stringId);
    // A u32 holding the image offset of record `index` of the first chunk
    // with the tag (Finish throws when there is none).
    void RecordRef(uint32_t tag, uint32_t index);

    // Notes bodyPos as the start of the next top-level record (for the layout).
    void MarkRecord(std::optional<size_t> bodyPos) { records_.push_back(bodyPos); }

private:
    friend class DataFileWriter;
    enum class FixupKind { Local, Text, Record };
    struct Fixup {
        size_t pos;
        FixupKind kind;
        size_t value;
    };
    void PutU32At(size_t pos, uint32_t v);

    std::vector<uint8_t> bytes_;
    std::vector<Fixup> fixups_;
    std::vector<std::optional<size_t>> records_;
};

// The debug-symbols file beside a game file ("<game>.qxdebug"): a chunk
// container with DBGI (u32 N, N i32 indices by code index, u32 M, M u32
// offsets of records: u32 byte count, then i32 pairs {bytecode offset,
// source position}), SCPT (u32 M, M u32 offsets of the code's source texts,
// 0 for none, in DBGI record order) and INST (u32 count, count u32 offsets
// of records whose first u32 is the offset of the instance's name). All
// offsets count from the file's start.
struct DebugSymbolsCode {
    int32_t codeIndex = 0;
    std::vector<int32_t> pairs;  // offset, position, offset, position, ...
    std::optional<std::string> source;
};
struct DebugSymbols {
    std::vector<DebugSymbolsCode> codes;
    std::vector<std::string> instances;
};
std::vector<uint8_t> BuildDebugSymbols(const DebugSymbols& symbols);
// The path a manifest's debug-symbols file has among the page files: the
// command writes it as the output's name with the extension ".qxdebug".
inline constexpr const char* kDebugSymbolsPath = ".qxdebug";

class DataFileWriter {
public:
    // The bytecode version decides the layouts of GEN8, OBJT, ROOM, VARI and
    // FUNC and is written into GEN8.
    explicit DataFileWriter(uint8_t bytecodeVersion = uint8_t(BYTECODE_VERSION_NEWEST));

    uint8_t BytecodeVersion() const { return version_; }

    // Adds a text to the string table unless an equal one is there; returns
    // its string id (entry index in STRG).
    uint32_t AddString(std::string_view text);
    size_t StringCount() const { return strings_.size(); }

    // Each call appends one chunk; the return value is its chunk index.
    size_t AddGeneral(const GeneralChunk& general);
    size_t AddOptions(const OptionsChunk& options);
    size_t AddTexturePages(const std::vector<TexturePageEntry>& entries);
    size_t AddTextures(const std::vector<TextureRecord>& textures);
    // EMBI; entries name TPAG records by index.
    size_t AddEmbeddedImages(const std::vector<EmbeddedImageRecord>& images,
                             uint32_t version = embi::FORMAT_VERSION);
    size_t AddTextureGroups(const std::vector<TextureGroupRecord>& groups, uint32_t version = 1);  // TGIN
    size_t AddScripts(const std::vector<std::optional<ScriptRecord>>& scripts);
    // SPRT; frames name TPAG records by index.
    size_t AddSprites(const std::vector<std::optional<SpriteRecord>>& sprites);
    // FONT; the record layout follows the bytecode version.
    size_t AddFonts(const std::vector<std::optional<FontRecord>>& fonts);
    // UILR; an empty optional is a 0 entry of the layer table.
    size_t AddUiLayers(const std::vector<std::optional<UiLayerRecord>>& layers);
    size_t AddSounds(const std::vector<std::optional<SoundRecord>>& sounds);            // SOND
    size_t AddAudioGroups(const std::vector<std::optional<AudioGroupRecord>>& groups);  // AGRP
    size_t AddAudioData(const std::vector<AudioEntry>& entries);                        // AUDO
    size_t AddShaders(const std::vector<std::optional<ShaderAssetRecord>>& shaders);  // SHDR
    // BGND; an empty optional is an empty slot. Throws std::logic_error for a
    // version-2 record whose frame table is not tiles x frames long.
    size_t AddTilesets(const std::vector<std::optional<TilesetRecord>>& tilesets);
    // TMLN; an empty optional is an empty slot.
    size_t AddTimelines(const std::vector<std::optional<TimelineRecord>>& timelines);
    // PSEM and PSYS: a u32 not read, the entry count, the entry offsets (an
    // empty optional is a 0 entry), then the records.
    size_t AddParticleEmitters(const std::vector<std::optional<ParticleEmitterAssetRecord>>& emitters);
    size_t AddParticleSystems(const std::vector<std::optional<ParticleSystemAssetRecord>>& systems);
    // PATH; an empty optional is an empty slot.
    size_t AddPaths(const std::vector<std::optional<PathRecord>>& paths);
    // FEDS: a u32 not read, the entry count, the entry offsets, then the
    // entries (name and text offsets).
    size_t AddEffects(const std::vector<EffectRecord>& effects);
    // LANG; throws std::logic_error for a language with more texts than entries.
    size_t AddLanguages(const LanguageChunk& table);
    // TAGS: the tag table holds each distinct text once, and every list
    // naming a text refers to that same string-table text.
    size_t AddTags(const std::vector<AssetTagsRecord>& assets, uint32_t version = 1);
    size_t AddGlobalInit(const std::vector<uint32_t>& codeIndices);  // GLOB
    size_t AddGameEnd(const std::vector<uint32_t>& codeIndices);     // VNEN
    size_t AddFeatures(const std::vector<Text>& features);           // FEAT
    size_t AddExtensions(const std::vector<std::optional<ExtensionPackageRecord>>& packages);  // EXTN
    // CODE; throws std::logic_error for a block naming an entry without its
    // own bytecode, or a shared block before version 15.
    size_t AddCode(const std::vector<CodeRecord>& codes);
    size_t AddVariables(const VariableChunk& variables);
    size_t AddFunctions(const std::vector<FunctionRecord>& functions);
    size_t AddObjects(const std::vector<std::optional<ObjectRecord>>& objects);
    size_t AddRooms(const std::vector<std::optional<RoomRecord>>& rooms);
    // The string table, at this place in the file; it holds every text added
    // by the time Finish runs.
    size_t AddStrings();
    // A chunk with any tag and body, written as given.
    size_t AddRaw(uint32_t tag, std::vector<uint8_t> body);
    // A chunk whose body is made by the caller.
    size_t AddChunk(uint32_t tag, ChunkBody body);

    // Makes the chunk header of chunkIndex declare size instead of its body size.
    void SetDeclaredSize(size_t chunkIndex, uint32_t size);
    // Makes the FORM header declare size instead of the file size - 8.
    void SetFormSize(uint32_t size);

    size_t ChunkCount() const { return chunks_.size(); }

    // The page files of the external textures, named as the runner looks for
    // them: "dir/group_index.ext" or "group_index.ext" for a texture listed in
    // a dynamic group, else "texture_N.qxtex" with its record number. Throws
    // std::logic_error for a name that would leave the folder (absolute, or a
    // ".." part) or passes 259 bytes.
    std::vector<ExternalPageFile> ExternalPageFiles() const;

    // Lays the file out and returns it. Throws std::logic_error when texts are
    // referenced but no string table was added, or the file passes 4 GiB.
    std::vector<uint8_t> Finish(FileLayout* layout = nullptr) const;

private:
    struct Chunk {
        uint32_t tag;
        bool isStrings;
        ChunkBody body;
        std::optional<uint32_t> declaredSize;
    };
    void PutText(ChunkBody& body, const Text& text);
    void PutUiContainer(ChunkBody& b, uint32_t type, const UiLayerRecord* layer, const UiPanelNode* panel);
    void PutUiNode(ChunkBody& b, const UiNode& node);
    uint32_t RecordOffset(const std::vector<uint64_t>& bodyOffsets, uint32_t tag, uint32_t index) const;
    size_t Push(uint32_t tag, ChunkBody body);
    size_t AddCodeList(uint32_t tag, const std::vector<uint32_t>& codeIndices);
    void WriteObject(ChunkBody& body, const ObjectRecord& object);
    void WriteRoom(ChunkBody& body, const RoomRecord& room);
    void WriteLayer(ChunkBody& body, const LayerRecord& layer);

    uint8_t version_;
    std::vector<TextureRecord> externalTextures_;  // every TXTR record, data only for external ones
    std::vector<TextureGroupRecord> groups_;
    std::vector<std::string> strings_;
    std::unordered_map<std::string, uint32_t> stringIds_;
    std::vector<Chunk> chunks_;
    std::optional<uint32_t> formSize_;
    bool textsUsed_ = false;
};

}  // namespace datafile
