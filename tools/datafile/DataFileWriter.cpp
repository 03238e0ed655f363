/*
 * Turns in-memory game records into the bytes of a FORM data file, and builds a few stand-alone
 * outputs: audio group files, debug symbols and WAV tones. The Add methods that take records fill
 * a ChunkBody with positions relative to its own start, leave four-byte holes where file offsets
 * belong, note a fixup per hole, and queue the body in chunks_. Finish builds the string table,
 * places the chunks in the order they were added, and then resolves the fixups to absolute
 * offsets. Texts are shared through strings_, so a file that uses them needs AddStrings called
 * before Finish. The bytecode version given at construction decides which fields several chunks
 * carry.
 */
#include "tools/datafile/SequenceChunkWriter.h"
#include "tools/datafile/DataFileWriter.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <stdexcept>

namespace datafile {

// ---- ChunkBody -------------------------------------------------------------

void ChunkBody::U8(uint8_t v) { bytes_.push_back(v); }

// Byte order is spelled out with shifts, so the output is little-endian whatever the host is:
// 0x1234 becomes 34 12.
void ChunkBody::U16(uint16_t v) {
    bytes_.push_back(uint8_t(v));
    bytes_.push_back(uint8_t(v >> 8));
}

void ChunkBody::U32(uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes_.push_back(uint8_t(v >> (8 * i)));
}

void ChunkBody::U64(uint64_t v) {
    for (int i = 0; i < 8; ++i) bytes_.push_back(uint8_t(v >> (8 * i)));
}

// Copies the bit pattern rather than converting the value, so 1.0f goes out as 00 00 80 3F.
// Reading the float through an integer pointer would break the aliasing rules; memcpy does not.
void ChunkBody::F32(float v) {
    uint32_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    U32(bits);
}

// The source must not lie inside this body's own buffer, since vector::insert does not allow a
// range taken from the vector it grows.
void ChunkBody::Bytes(const void* data, size_t size) {
    const auto* p = static_cast<const uint8_t*>(data);
    bytes_.insert(bytes_.end(), p, p + size);
}

void ChunkBody::Zeros(size_t count) { bytes_.insert(bytes_.end(), count, 0); }

// Returns the position of a zero word to be passed to SetRef later. A slot that never gets a
// SetRef keeps its 0, and the list writers below use that to mark a null record.
size_t ChunkBody::ReserveRef() {
    size_t pos = bytes_.size();
    U32(0);
    return pos;
}

// Only notes the target; the word in bytes_ stays 0 until Finish adds the chunk's base to bodyPos.
// The target bytes need not exist yet. Fixups are applied in the order they were noted, so a
// second SetRef on one slot wins.
void ChunkBody::SetRef(size_t slot, size_t bodyPos) {
    fixups_.push_back({slot, FixupKind::Local, bodyPos});
}

// Points at a record of another chunk, whose place is not known yet. Tag and index share the one
// value field, tag in the upper 32 bits and index in the lower, and Finish splits them the same
// way; this needs a 64-bit size_t. The fixup is noted before the zero word is written, because
// bytes_.size() must still be the position of that word.
void ChunkBody::RecordRef(uint32_t tag, uint32_t index) {
    fixups_.push_back({bytes_.size(), FixupKind::Record, size_t(tag) << 32 | index});
    U32(0);
}

// Takes an id from AddString. The resolved offset is that of the text's first byte, not of the
// length word in front of it.
void ChunkBody::TextRef(uint32_t stringId) {
    fixups_.push_back({bytes_.size(), FixupKind::Text, stringId});
    U32(0);
}

// Overwrites in place and does not grow the body: the four bytes at pos must already exist, as no
// bounds are checked.
void ChunkBody::PutU32At(size_t pos, uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes_[pos + i] = uint8_t(v >> (8 * i));
}

// Gives the first chunk with the tag when several share it, or null when there is none. The
// pointer aims into the chunks vector, so it lasts only as long as that vector is left unchanged.
const ChunkLayout* FileLayout::Find(uint32_t tag) const {
    for (const ChunkLayout& c : chunks)
        if (c.tag == tag) return &c;
    return nullptr;
}

// ---- DataFileWriter --------------------------------------------------------

DataFileWriter::DataFileWriter(uint8_t bytecodeVersion) : version_(bytecodeVersion) {}

// An id is the text's index in strings_, and Finish writes the entries in that order. Equal texts
// get one id and so one file offset, however many records use them.
uint32_t DataFileWriter::AddString(std::string_view text) {
    auto it = stringIds_.find(std::string(text));
    if (it != stringIds_.end()) return it->second;
    uint32_t id = uint32_t(strings_.size());
    strings_.emplace_back(text);
    stringIds_.emplace(strings_.back(), id);
    return id;
}

// An absent text and an empty one differ in the file: an absent one is a 0 word, while an empty
// one gets an entry of length 0 and a real offset to it.
void DataFileWriter::PutText(ChunkBody& body, const Text& text) {
    if (!text) {
        body.U32(0);
        return;
    }
    // Finish refuses the file when this is set and no string chunk was added.
    textsUsed_ = true;
    body.TextRef(AddString(*text));
}

// The chunks this writer lays out itself end on a 4-byte boundary, so the
// next chunk starts aligned: the runner reads chunk records in place.
size_t DataFileWriter::Push(uint32_t tag, ChunkBody body) {
    // The outer % 4 turns a padding of 4 into 0 for a body that is already aligned: size 10 gets 2
    // bytes, size 12 gets none. The padding is part of the body, so it counts in the chunk's
    // declared size.
    body.Zeros((4 - body.Size() % 4) % 4);
    chunks_.push_back({tag, false, std::move(body), std::nullopt});
    return chunks_.size() - 1;
}

// Bodies given whole are written exactly as given (malformed files included).
size_t DataFileWriter::AddChunk(uint32_t tag, ChunkBody body) {
    // A body built by the caller may hold TextRefs that did not pass through PutText, so they are
    // looked for here. Their ids must come from this writer's AddString, because Finish looks them
    // up in this writer's own table.
    for (const ChunkBody::Fixup& f : body.fixups_)
        if (f.kind == ChunkBody::FixupKind::Text) textsUsed_ = true;
    chunks_.push_back({tag, false, std::move(body), std::nullopt});
    return chunks_.size() - 1;
}

// The bytes carry no fixups and no record marks. Offsets inside them must therefore already be
// absolute, and a RecordRef that resolves to this chunk throws in Finish.
size_t DataFileWriter::AddRaw(uint32_t tag, std::vector<uint8_t> bytes) {
    ChunkBody body;
    body.bytes_ = std::move(bytes);
    chunks_.push_back({tag, false, std::move(body), std::nullopt});
    return chunks_.size() - 1;
}

// Queues only a place in the chunk order. The contents are built in Finish, so strings added after
// this call are still included.
size_t DataFileWriter::AddStrings() {
    chunks_.push_back({TAG_STRG, true, ChunkBody{}, std::nullopt});
    return chunks_.size() - 1;
}

// Changes only the size word in the chunk's header. The body is still written whole and the next
// chunk is placed by the real size, so the two can be made to disagree on purpose. An index that
// was not returned by an Add method makes at() throw std::out_of_range.
void DataFileWriter::SetDeclaredSize(size_t chunkIndex, uint32_t size) {
    chunks_.at(chunkIndex).declaredSize = size;
}

// Like SetDeclaredSize, but for the size word of the outer FORM header; the bytes that follow are
// unaffected.
void DataFileWriter::SetFormSize(uint32_t size) { formSize_ = size; }

// The record has no internal offsets, so a field's place depends on what was written before it.
// Each version test below shifts all later fields, the room order included; a new field has to be
// added at its exact place and under its own version test.
size_t DataFileWriter::AddGeneral(const GeneralChunk& g) {
    using namespace gen8;
    const uint32_t v = version_;
    ChunkBody b;
    b.U8(g.notificationSwitch);
    // The version byte comes from the writer, not from the record, so it agrees with the version
    // tests that shape this chunk and the code, variable, function, font and object chunks.
    b.U8(version_);
    b.U16(0);
    PutText(b, g.fileName);
    PutText(b, g.configName);
    b.U32(g.lastInstanceId);
    b.U32(g.lastTileId);
    b.U32(g.gameId);
    b.Zeros(16);
    PutText(b, g.gameName);
    if (v >= WINDOW_SINCE) {
        b.Zeros(16);
        b.U32(g.windowWidth);
        b.U32(g.windowHeight);
        b.U32(g.infoFlags);
        b.Zeros(20 + 8);
        if (v >= DISPLAY_NAME_SINCE) PutText(b, g.displayName);
        if (v >= 11) b.U64(0);
        if (v >= BUILTIN_BITS_SINCE) b.U64(g.builtinBits);
        if (v >= 13) b.U32(0);
        if (v >= 14) b.U32(0);
    }
    // Every field before the room order has now been written for this version.
    b.U32(uint32_t(g.roomOrder.size()));
    for (uint32_t room : g.roomOrder) b.U32(room);
    // The speed follows a room list of variable length, so its position moves by 4 bytes per room.
    // The gap before it is written as zeros.
    if (v >= GAME_SPEED_SINCE) {
        b.Zeros(GAME_SPEED_GAP);
        b.F32(g.gameSpeed);
    }
    return Push(TAG_GEN8, std::move(b));
}

// The fixed part is 60 bytes, so the constant count sits at byte 60 and constant i at 64 + 8 * i.
// The pairs stand inline without an offset table, and an absent name or value is a 0 word.
size_t DataFileWriter::AddOptions(const OptionsChunk& o) {
    ChunkBody b;
    b.I32(o.marker);
    b.I32(o.version);
    b.U64(o.bits);
    b.Zeros(4);
    b.U32(o.windowColour);
    b.Zeros(36);
    b.U32(uint32_t(o.constants.size()));
    for (const OptionConstant& c : o.constants) {
        PutText(b, c.name);
        PutText(b, c.value);
    }
    return Push(TAG_OPTN, std::move(b));
}

// Shows the layout that many chunks here share: a count, a table of offsets, then the records. The
// whole table is reserved first because the records start right behind it. With two entries the
// slots are at 4 and 8, the first 22-byte record is at 12 and the second at 34.
size_t DataFileWriter::AddTexturePages(const std::vector<TexturePageEntry>& entries) {
    ChunkBody b;
    b.U32(uint32_t(entries.size()));
    std::vector<size_t> slots;
    for (size_t i = 0; i < entries.size(); ++i) slots.push_back(b.ReserveRef());
    for (size_t i = 0; i < entries.size(); ++i) {
        const TexturePageEntry& e = entries[i];
        b.SetRef(slots[i], b.Size());
        // Records are marked once per entry and in index order, because RecordOffset looks a
        // record up by its index. The frames, tilesets, fonts and embedded images that name a page
        // by number depend on this.
        b.MarkRecord(b.Size());
        for (uint16_t f : {e.x, e.y, e.width, e.height, e.cropX, e.cropY, e.cropWidth,
                           e.cropHeight, e.originalWidth, e.originalHeight})
            b.U16(f);
        b.I16(e.page);
    }
    return Push(TAG_TPAG, std::move(b));
}

// Also keeps a copy of the groups for ExternalPageFiles, which names page files from them. A
// second call replaces the copy.
size_t DataFileWriter::AddTextureGroups(const std::vector<TextureGroupRecord>& groups, uint32_t version) {
    groups_ = groups;
    ChunkBody b;
    b.U32(version);
    b.U32(uint32_t(groups.size()));
    std::vector<size_t> slots;
    for (size_t i = 0; i < groups.size(); ++i) slots.push_back(b.ReserveRef());
    for (size_t i = 0; i < groups.size(); ++i) {
        const TextureGroupRecord& g = groups[i];
        b.MarkRecord(b.Size());
        b.SetRef(slots[i], b.Size());
        PutText(b, g.name);
        PutText(b, g.directory);
        PutText(b, g.extension);
        b.U32(g.kind);
        const std::vector<int32_t>* lists[4] = {&g.textures, &g.sprites, &g.fonts, &g.tilesets};
        size_t listSlots[4];
        for (size_t& slot : listSlots) slot = b.ReserveRef();
        // Slot k belongs to lists[k], so the array order above is the file order. The record
        // itself takes 32 bytes and the first list starts right behind it. With two textures that
        // list is 12 bytes long, which puts the sprite list at record + 44. An empty list still
        // gets an offset, to a count of 0.
        for (int k = 0; k < 4; ++k) {
            b.SetRef(listSlots[k], b.Size());
            b.U32(uint32_t(lists[k]->size()));
            for (int32_t v : *lists[k]) b.I32(v);
        }
    }
    return Push(TAG_TGIN, std::move(b));
}

// A tileset's version decides where its record ends: below 2 it stops after the version word, and
// from 2 on the tile layout and frame table follow.
size_t DataFileWriter::AddTilesets(const std::vector<std::optional<TilesetRecord>>& tilesets) {
    ChunkBody b;
    b.U32(uint32_t(tilesets.size()));
    std::vector<size_t> slots;
    for (size_t i = 0; i < tilesets.size(); ++i) slots.push_back(b.ReserveRef());
    for (size_t i = 0; i < tilesets.size(); ++i) {
        if (!tilesets[i]) {
            // A null record leaves its slot at 0 but still takes a mark, which keeps the marks
            // aligned with the asset indices. Skipping it would make a later index resolve to the
            // wrong record.
            b.MarkRecord(std::nullopt);
            continue;
        }
        const TilesetRecord& r = *tilesets[i];
        b.MarkRecord(b.Size());
        b.SetRef(slots[i], b.Size());
        PutText(b, r.name);
        b.U32(r.transparent ? 1 : 0);
        b.U32(r.smooth ? 1 : 0);
        b.U32(r.preload ? 1 : 0);
        // Resolved in Finish, so the texture-page chunk may be added before or after this one.
        // Finish throws if that chunk or that entry is absent.
        if (r.entry) b.RecordRef(TAG_TPAG, *r.entry);
        else b.U32(0);
        b.I32(r.version);
        if (r.version < 2) continue;
        // The product is taken in 64 bits, where two 32-bit counts cannot overflow: 3 tiles with 2
        // frames need exactly 6 entries. The table is written without a length of its own, so a
        // wrong size could not be told from the file. The check runs midway through the record,
        // but nothing is queued when it throws, since b is a local.
        if (uint64_t(r.frameTable.size()) != uint64_t(uint32_t(r.tiles)) * uint64_t(uint32_t(r.frames)))
            throw std::logic_error("BGND: a frame table must hold tiles x frames entries");
        for (int32_t v : {r.tileWidth, r.tileHeight, r.horizontalSeparator, r.verticalSeparator, r.borderX, r.borderY,
                          r.columns, r.frames, r.tiles, r.spriteIndex})
            b.I32(v);
        b.U64(r.frameLengthMicroseconds);
        for (uint32_t t : r.frameTable) b.U32(t);
    }
    return Push(TAG_BGND, std::move(b));
}

// Points are stored inline behind a 20-byte head, 12 bytes each, so point i lies at record + 20 +
// 12 * i. Each point must keep this x, y, speed order.
size_t DataFileWriter::AddPaths(const std::vector<std::optional<PathRecord>>& paths) {
    ChunkBody b;
    b.U32(uint32_t(paths.size()));
    std::vector<size_t> slots;
    for (size_t i = 0; i < paths.size(); ++i) slots.push_back(b.ReserveRef());
    for (size_t i = 0; i < paths.size(); ++i) {
        if (!paths[i]) {
            b.MarkRecord(std::nullopt);
            continue;
        }
        const PathRecord& r = *paths[i];
        b.MarkRecord(b.Size());
        b.SetRef(slots[i], b.Size());
        PutText(b, r.name);
        b.U32(r.kind);
        b.U32(r.closed);
        b.U32(r.precision);
        b.U32(uint32_t(r.points.size()));
        for (const PathRecord::Point& p : r.points) {
            b.F32(p.x);
            b.F32(p.y);
            b.F32(p.speed);
        }
    }
    return Push(TAG_PATH, std::move(b));
}

// Can write deliberately odd offsets. A raw entry goes into the table as it is and has no record;
// a raw name or JSON word replaces the text offset in an otherwise normal record. Raw words have
// no fixup, so Finish does not add the chunk's base to them.
size_t DataFileWriter::AddEffects(const std::vector<EffectRecord>& effects) {
    ChunkBody b;
    b.U32(0);
    b.U32(uint32_t(effects.size()));
    std::vector<size_t> slots;
    for (const EffectRecord& e : effects) {
        if (e.rawEntry) {
            b.U32(*e.rawEntry);
            // Keeps slots parallel to effects. SIZE_MAX cannot be a real position in the body, so
            // the second loop can tell a raw entry from a reserved slot.
            slots.push_back(SIZE_MAX);
        } else {
            slots.push_back(b.ReserveRef());
        }
    }
    for (size_t i = 0; i < effects.size(); ++i) {
        const EffectRecord& e = effects[i];
        if (slots[i] == SIZE_MAX) {
            b.MarkRecord(std::nullopt);
            continue;
        }
        b.MarkRecord(b.Size());
        b.SetRef(slots[i], b.Size());
        if (e.rawName)
            b.U32(*e.rawName);
        else
            PutText(b, e.name);
        if (e.rawJson)
            b.U32(*e.rawJson);
        else
            PutText(b, e.json);
    }
    return Push(TAG_FEDS, std::move(b));
}

namespace {

void PutFlexValue(ChunkBody& b, const UiFlexValue& v) {
    b.F32(v.value);
    b.I32(v.unit);
}

// The padding values stand between the gaps and justifyContent, so this order is the file layout.
// Layers and panels share it: both end their data record with this block.
void PutContainerFlex(ChunkBody& b, const UiContainerFlex& c) {
    b.I32(c.alignItems);
    b.I32(c.flexDirection);
    b.I32(c.flexWrap);
    b.I32(c.alignContent);
    b.F32(c.gapRow);
    b.F32(c.gapColumn);
    for (const UiFlexValue& p : c.padding) PutFlexValue(b, p);
    b.I32(c.justifyContent);
    b.I32(c.direction);
}

// Seven words that close the data of the instance, text and graphic nodes alike.
void PutElementFlex(ChunkBody& b, const UiElementFlex& f) {
    b.U32(f.visible);
    b.U32(f.anchor);
    b.U32(f.stretchWidth);
    b.U32(f.stretchHeight);
    b.U32(f.tileHorizontal);
    b.U32(f.tileVertical);
    b.U32(f.keepAspect);
}

}  // namespace

// A container node (layer or panel): type, data offset, child offsets; then
// the data record and the children, each where its offset points.
void DataFileWriter::PutUiContainer(ChunkBody& b, uint32_t type, const UiLayerRecord* layer, const UiPanelNode* panel) {
    // One of layer and panel is expected: when layer is null, panel is dereferenced without a
    // check. When both are given the layer is used.
    const std::vector<UiNode>& children = layer != nullptr ? layer->children : panel->children;
    b.U32(type);
    const size_t dataSlot = b.ReserveRef();
    b.U32(uint32_t(children.size()));
    std::vector<size_t> slots;
    for (size_t i = 0; i < children.size(); ++i) slots.push_back(b.ReserveRef());
    // The data record starts right behind the child table. For a container at P with two children,
    // the data offset is at P + 4, the count at P + 8, the child slots at P + 12 and P + 16, and
    // the data at P + 20.
    b.SetRef(dataSlot, b.Size());
    if (layer != nullptr) {
        PutText(b, layer->name);
        b.U32(layer->kind);
        b.U32(layer->visible);
        PutContainerFlex(b, layer->container);
    } else {
        PutText(b, panel->name);
        for (const UiFlexValue& v : panel->sizes) PutFlexValue(b, v);
        b.U32(panel->clipContents);
        b.I32(panel->positionType);
        b.I32(panel->alignSelf);
        for (const UiFlexValue& v : panel->margins) PutFlexValue(b, v);
        b.F32(panel->flexGrow);
        b.F32(panel->flexShrink);
        PutContainerFlex(b, panel->container);
    }
    for (size_t i = 0; i < children.size(); ++i) {
        b.SetRef(slots[i], b.Size());
        // Recursion through PutUiNode writes the whole subtree of one child before the next child
        // starts, so siblings are not evenly spaced and are found only through their slots. The
        // call depth follows the nesting of the panels.
        PutUiNode(b, children[i]);
    }
}

// Nodes with raw words, and types other than 1 and 3 to 6, are written as the type followed by the
// given words, with no offsets resolved. A child of type 0 therefore takes this path and is not
// written as a layer.
void DataFileWriter::PutUiNode(ChunkBody& b, const UiNode& n) {
    if (!n.rawWords.empty() || (n.type != 1 && (n.type < 3 || n.type > 6))) {
        b.U32(n.type);
        for (uint32_t w : n.rawWords) b.U32(w);
        return;
    }
    if (n.type == 1) {
        // A panel node without a panel record is written with default values and no children, so
        // its data offset still leads to a full record.
        static const UiPanelNode kEmpty;
        PutUiContainer(b, 1, nullptr, n.panel ? n.panel.get() : &kEmpty);
        return;
    }
    b.U32(n.type);
    // These two zeros stand where a container has its data offset and child count. An element's
    // data follows them inline, 12 bytes into the node.
    b.U32(0);
    b.U32(0);
    if (n.type == 3) {
        const UiInstanceNode& e = n.instance;
        b.I32(e.offsetX);
        b.I32(e.offsetY);
        b.I32(e.objectIndex);
        b.I32(e.presetId);
        b.I32(e.creationCode);
        b.F32(e.scaleX);
        b.F32(e.scaleY);
        b.F32(e.imageSpeed);
        b.I32(e.imageIndex);
        b.U32(e.colour);
        b.F32(e.angle);
        b.I32(e.preCreateCode);
        PutElementFlex(b, e.flex);
    } else if (n.type == 6) {
        const UiTextNode& e = n.text;
        PutText(b, e.name);
        b.I32(e.offsetX);
        b.I32(e.offsetY);
        b.I32(e.font);
        b.F32(e.scaleX);
        b.F32(e.scaleY);
        b.F32(e.angle);
        b.U32(e.colour);
        b.F32(e.originX);
        b.F32(e.originY);
        PutText(b, e.text);
        b.U32(e.alignment);
        b.F32(e.characterSpacing);
        b.F32(e.lineSpacing);
        b.F32(e.paragraphSpacing);
        b.F32(e.frameWidth);
        b.F32(e.frameHeight);
        b.U32(e.wrap);
        b.U32(e.wrapMode);
        b.U32(e.origin);
        PutElementFlex(b, e.flex);
    } else {
        // Types 4 and 5 share this layout, and only the type word tells them apart.
        const UiGraphicNode& e = n.graphic;
        PutText(b, e.name);
        b.I32(e.index);
        b.I32(e.offsetX);
        b.I32(e.offsetY);
        b.F32(e.scaleX);
        b.F32(e.scaleY);
        b.U32(e.colour);
        b.F32(e.imageSpeed);
        b.I32(e.speedType);
        b.F32(e.headOrImage);
        b.F32(e.angle);
        PutElementFlex(b, e.flex);
    }
}

size_t DataFileWriter::AddUiLayers(const std::vector<std::optional<UiLayerRecord>>& layers) {
    ChunkBody b;
    b.U32(uint32_t(layers.size()));
    std::vector<size_t> slots;
    for (size_t i = 0; i < layers.size(); ++i) slots.push_back(b.ReserveRef());
    for (size_t i = 0; i < layers.size(); ++i) {
        if (!layers[i]) {
            b.MarkRecord(std::nullopt);
            continue;
        }
        b.MarkRecord(b.Size());
        b.SetRef(slots[i], b.Size());
        // A layer is the root of its tree and is written as a container of type 0, so the slot in
        // the table leads directly to a container node.
        PutUiContainer(b, 0, &*layers[i], nullptr);
    }
    return Push(TAG_UILR, std::move(b));
}

// Three levels are written per timeline: the moments as inline pairs of time and event offset,
// then an event record for each moment with code, which leads to its action.
size_t DataFileWriter::AddTimelines(const std::vector<std::optional<TimelineRecord>>& timelines) {
    ChunkBody b;
    b.U32(uint32_t(timelines.size()));
    std::vector<size_t> slots;
    for (size_t i = 0; i < timelines.size(); ++i) slots.push_back(b.ReserveRef());
    for (size_t i = 0; i < timelines.size(); ++i) {
        if (!timelines[i]) {
            b.MarkRecord(std::nullopt);
            continue;
        }
        const TimelineRecord& r = *timelines[i];
        b.MarkRecord(b.Size());
        b.SetRef(slots[i], b.Size());
        PutText(b, r.name);
        b.U32(uint32_t(r.moments.size()));
        // Indexed by moment. Entries for moments without code keep their 0 and are not read,
        // because the second loop skips those moments; in the file their event offset is 0.
        std::vector<size_t> events(r.moments.size(), 0);
        for (size_t k = 0; k < r.moments.size(); ++k) {
            b.U32(r.moments[k].time);
            if (r.moments[k].code) {
                events[k] = b.ReserveRef();
            } else {
                b.U32(0);
            }
        }
        // The event records: one action, whose code index the loader reads.
        for (size_t k = 0; k < r.moments.size(); ++k) {
            if (!r.moments[k].code) continue;
            b.SetRef(events[k], b.Size());
            b.U32(1);
            const size_t action = b.ReserveRef();
            // The action begins right behind its own slot. The zeros that follow fill it up to the
            // code index, so the index lands at ACTION_CODE_INDEX within the action. WriteObject
            // writes its actions the same way.
            b.SetRef(action, b.Size());
            b.Zeros(datafile::objt::ACTION_CODE_INDEX);
            b.I32(*r.moments[k].code);
        }
    }
    return Push(TAG_TMLN, std::move(b));
}

size_t DataFileWriter::AddLanguages(const LanguageChunk& table) {
    ChunkBody b;
    b.U32(table.unread);
    b.U32(uint32_t(table.languages.size()));
    b.U32(uint32_t(table.entries.size()));
    for (const Text& e : table.entries) PutText(b, e);
    for (const LanguageChunk::Language& l : table.languages) {
        // Each language takes a row of the same width, and there is no table of offsets. With 3
        // entries a row is 2 + 3 words, or 20 bytes. A language with too few texts is filled up
        // with 0 words below; one with too many would shift the rows after it, so it is refused.
        if (l.texts.size() > table.entries.size())
            throw std::logic_error("LANG: a language has more texts than there are entries");
        b.MarkRecord(b.Size());
        PutText(b, l.first);
        PutText(b, l.second);
        for (size_t i = 0; i < table.entries.size(); ++i) PutText(b, i < l.texts.size() ? l.texts[i] : Text{});
    }
    return Push(TAG_LANG, std::move(b));
}

size_t DataFileWriter::AddTags(const std::vector<AssetTagsRecord>& assets, uint32_t version) {
    // One string id per distinct text, in first-use order: the runner
    // compares loaded tags by pointer.
    std::vector<uint32_t> distinct;
    for (const AssetTagsRecord& a : assets)
        for (const std::string& t : a.tags) {
            // AddString gives equal texts the same id, so comparing ids is enough to find
            // duplicates. The inner scan is linear in the number of distinct tags.
            const uint32_t id = AddString(t);
            bool seen = false;
            for (uint32_t d : distinct) seen = seen || d == id;
            if (!seen) distinct.push_back(id);
        }
    ChunkBody b;
    b.U32(version);
    b.U32(uint32_t(distinct.size()));
    for (uint32_t id : distinct) b.TextRef(id);
    b.U32(uint32_t(assets.size()));
    std::vector<size_t> slots;
    for (size_t i = 0; i < assets.size(); ++i) slots.push_back(b.ReserveRef());
    for (size_t i = 0; i < assets.size(); ++i) {
        b.SetRef(slots[i], b.Size());
        b.MarkRecord(b.Size());
        b.U32(assets[i].key);
        b.U32(uint32_t(assets[i].tags.size()));
        // Asks again for ids handed out above. The tag list and the assets thus hold the same
        // offset for the same text, which is what a comparison by pointer needs.
        for (const std::string& t : assets[i].tags) b.TextRef(AddString(t));
    }
    return Push(TAG_TAGS, std::move(b));
}

// The records stand inline, 8 bytes each, so image i lies at 8 + 8 * i and there is no offset
// table.
size_t DataFileWriter::AddEmbeddedImages(const std::vector<EmbeddedImageRecord>& images, uint32_t version) {
    ChunkBody b;
    b.U32(version);
    b.U32(uint32_t(images.size()));
    for (const EmbeddedImageRecord& e : images) {
        b.MarkRecord(b.Size());
        PutText(b, e.name);
        if (e.entry) b.RecordRef(TAG_TPAG, *e.entry);
        else b.U32(0);
    }
    return Push(TAG_EMBI, std::move(b));
}

size_t DataFileWriter::AddTextures(const std::vector<TextureRecord>& textures) {
    ChunkBody b;
    b.U32(uint32_t(textures.size()));
    std::vector<size_t> slots, dataSlots;
    for (size_t i = 0; i < textures.size(); ++i) slots.push_back(b.ReserveRef());
    for (size_t i = 0; i < textures.size(); ++i) {
        const TextureRecord& t = textures[i];
        b.SetRef(slots[i], b.Size());
        b.MarkRecord(b.Size());
        b.U32(t.flags);
        b.U32(t.levelCount);
        // An external page has size 0 here and its data slot keeps 0, since its bytes go to a
        // separate file through ExternalPageFiles.
        b.U32(t.external ? 0u : uint32_t(t.data.size()));
        b.U32(t.width);
        b.U32(t.height);
        b.U32(t.groupIndex);
        dataSlots.push_back(b.ReserveRef());
    }
    // Keeps one entry per texture, embedded ones included, because ExternalPageFiles uses the
    // position as the texture's index. Only the image bytes of embedded textures are dropped.
    // Clearing first means that a second call replaces the earlier list.
    externalTextures_.clear();
    for (const TextureRecord& t : textures) {
        TextureRecord kept = t;
        if (!t.external) kept.data.clear();
        externalTextures_.push_back(std::move(kept));
    }
    // Image data after all records.
    for (size_t i = 0; i < textures.size(); ++i) {
        if (textures[i].data.empty() || textures[i].external) continue;
        b.SetRef(dataSlots[i], b.Size());
        b.Bytes(textures[i].data.data(), textures[i].data.size());
    }
    return Push(TAG_TXTR, std::move(b));
}

// Works from what AddTextures and AddTextureGroups stored, so both must run first; without the
// groups each page falls back to its numbered name. The image bytes are copied into the result.
std::vector<ExternalPageFile> DataFileWriter::ExternalPageFiles() const {
    std::vector<ExternalPageFile> files;
    // Throws for a path that is empty, starts with a slash or backslash, or is longer than 259
    // characters, and for one that has a ".." part or a colon. Subfolders are allowed: "a/b"
    // passes, "a/../b" throws.
    auto safe = [](const std::string& path) {
        if (path.empty() || path[0] == '/' || path[0] == '\\' || path.size() > 259)
            throw std::logic_error("page file name \"" + path + "\" is not a plain relative name");
        size_t start = 0;
        // The <= lets the last part be examined too, even an empty one behind a trailing slash.
        // The loop ends because the last part sets start to path.size() + 1.
        while (start <= path.size()) {
            size_t end = path.find_first_of("/\\", start);
            if (end == std::string::npos) end = path.size();
            const std::string part = path.substr(start, end - start);
            if (part == ".." || part.find(':') != std::string::npos)
                throw std::logic_error("page file name \"" + path + "\" leaves the game's folder");
            start = end + 1;
        }
    };
    for (size_t i = 0; i < externalTextures_.size(); ++i) {
        const TextureRecord& t = externalTextures_[i];
        if (!t.external) continue;
        std::string path;
        for (const TextureGroupRecord& g : groups_) {
            // Groups of kind 0 do not name external files. Among the others, the first in list
            // order that holds this texture's index decides the name.
            if (g.kind == 0) continue;
            bool listed = false;
            for (int32_t v : g.textures) listed = listed || v == int32_t(i);
            if (!listed) continue;
            const std::string dir = g.directory.value_or(""), name = g.name.value_or("");
            // Directory "tex", name "main", group index 2 and extension ".png" give
            // "tex/main_2.png". The number is the texture's own groupIndex, not its place in the
            // group's list. An absent directory or extension adds nothing.
            path = (dir.empty() ? "" : dir + "/") + name + "_" + std::to_string(t.groupIndex) + g.extension.value_or("");
            break;
        }
        // The path is empty only when no group claimed the texture, as a claimed one contains at
        // least the underscore and a number. Texture 5 then becomes "texture_5.qxtex".
        if (path.empty()) path = "texture_" + std::to_string(i) + ".qxtex";
        safe(path);
        files.push_back({path, t.data});
    }
    return files;
}

size_t DataFileWriter::AddScripts(const std::vector<std::optional<ScriptRecord>>& scripts) {
    ChunkBody b;
    b.U32(uint32_t(scripts.size()));
    std::vector<size_t> slots;
    for (size_t i = 0; i < scripts.size(); ++i) slots.push_back(b.ReserveRef());
    for (size_t i = 0; i < scripts.size(); ++i) {
        if (!scripts[i]) {
            b.MarkRecord(std::nullopt);
            continue;
        }
        b.SetRef(slots[i], b.Size());
        b.MarkRecord(b.Size());
        PutText(b, scripts[i]->name);
        // The constructor flag shares the word with the code index, so the index itself must leave
        // that bit clear.
        b.U32(scripts[i]->codeIndex | (scripts[i]->constructor ? scpt::CONSTRUCTOR_BIT : 0));
    }
    return Push(TAG_SCPT, std::move(b));
}

size_t DataFileWriter::AddSprites(const std::vector<std::optional<SpriteRecord>>& sprites) {
    ChunkBody b;
    b.U32(uint32_t(sprites.size()));
    std::vector<size_t> slots;
    for (size_t i = 0; i < sprites.size(); ++i) slots.push_back(b.ReserveRef());
    for (size_t i = 0; i < sprites.size(); ++i) {
        if (!sprites[i]) {
            b.MarkRecord(std::nullopt);
            continue;
        }
        const SpriteRecord& r = *sprites[i];
        b.SetRef(slots[i], b.Size());
        b.MarkRecord(b.Size());
        PutText(b, r.name);
        // The box is stored in the order left, right, bottom, top, not the more usual left, top,
        // right, bottom.
        for (int32_t v : {r.width, r.height, r.bboxLeft, r.bboxRight, r.bboxBottom, r.bboxTop}) b.I32(v);
        b.U32(r.transparent);
        b.U32(r.smooth);
        b.U32(r.preload);
        for (int32_t v : {r.bboxMode, r.collisionKind, r.xOrigin, r.yOrigin}) b.I32(v);
        // Optional, because a slot exists only when the version has the field and the record has
        // the data. Their targets are set at the end of the record, behind the payload, whose
        // length varies.
        std::optional<size_t> sequenceSlot, nineSliceSlot;
        // A sprite without a version has no kind word in the file, so it is a bitmap whatever
        // r.kind says.
        const bool bitmap = !r.version || r.kind == sprt::KIND_BITMAP;
        if (r.version) {
            // This marker stands in the word where a sprite without a version has its frame count,
            // so the two layouts part here.
            b.U32(sprt::EXTENDED);
            b.I32(*r.version);
            b.I32(r.kind);
            b.F32(r.speed);
            b.I32(r.speedType);
            // Below this version the word does not exist at all, and a sequence set on the record
            // is left out. From this version on it exists even without a sequence, as a 0. The
            // nine-slice word follows the same rule.
            if (*r.version >= int32_t(sprt::SEQUENCE_SINCE)) {
                if (r.sequence) sequenceSlot = b.ReserveRef();
                else b.U32(0);
            }
            if (*r.version >= int32_t(sprt::NINE_SLICE_SINCE)) {
                if (r.nineSlice) nineSliceSlot = b.ReserveRef();
                else b.U32(0);
            }
            if (bitmap) b.U32(uint32_t(r.frames.size()));
        } else {
            b.U32(r.countInPayload ? 0u : uint32_t(r.frames.size()));
            // With countInPayload set, the first count is 0 and the real one follows it as a
            // second word, ahead of the frame offsets.
            if (r.countInPayload) b.U32(uint32_t(r.frames.size()));
        }
        if (bitmap) {
            for (const std::optional<uint32_t>& f : r.frames) {
                if (f) b.RecordRef(TAG_TPAG, *f);
                else b.U32(0);
            }
            // The masks stand back to back with no length of their own, so a mask of the wrong
            // size shifts all that comes after it.
            b.U32(uint32_t(r.masks.size()));
            for (const std::vector<uint8_t>& m : r.masks) b.Bytes(m.data(), m.size());
        } else {
            if (r.kind != sprt::KIND_SKELETON) b.I32(r.formatVersion);
            // A skeleton has no format version here and always lists its pages. Other kinds list
            // them only from their own version threshold on; below it the record's frames are not
            // written.
            const bool pages = r.kind == sprt::KIND_SKELETON ||
                               r.formatVersion >= (r.kind == sprt::KIND_SWF ? sprt::SWF_PAGES_SINCE : sprt::SVG_PAGES_SINCE);
            if (pages) {
                b.U32(uint32_t(r.frames.size()));
                for (const std::optional<uint32_t>& f : r.frames) {
                    if (f) b.RecordRef(TAG_TPAG, *f);
                    else b.U32(0);
                }
            }
            b.Bytes(r.payload.data(), r.payload.size());
        }
        if (sequenceSlot) {
            b.SetRef(*sequenceSlot, b.Size());
            b.U32(0);  // the word before the sequence, not read
            // A sprite flagged as having a sequence but given no record still gets a default one,
            // so that its offset leads to a real sequence.
            PutSequenceRecord(*this, b, r.sequenceRecord ? *r.sequenceRecord : SequenceRecord{});
        }
        if (nineSliceSlot) {
            b.SetRef(*nineSliceSlot, b.Size());
            // Exactly ten words are written: a shorter list is filled with zeros and extra values
            // are dropped.
            for (size_t k = 0; k < 10; ++k) b.I32(k < r.nineSlice->size() ? (*r.nineSlice)[k] : 0);
        }
    }
    return Push(TAG_SPRT, std::move(b));
}

// Adds the low byte of a running key to each byte, in place. The key depends on the position alone
// and wraps at 32 bits. With a key of 5, for instance, the byte 0xFF becomes 0x04, and the next
// keys are 30 and 930, of which 162 is the low byte.
void ScrambleSkeletonText(uint8_t* bytes, size_t length) {
    uint32_t key = sprt::SKELETON_SCRAMBLE_SEED;
    for (size_t i = 0; i < length; ++i) {
        bytes[i] = uint8_t(bytes[i] + uint8_t(key));
        key = key * (key + 1);
    }
}

// Undoes ScrambleSkeletonText by subtracting the same key sequence. It must start at the same
// first byte as the scrambling did, since the key restarts from the seed on each call. Both
// functions must change together.
void DescrambleSkeletonText(uint8_t* bytes, size_t length) {
    uint32_t key = sprt::SKELETON_SCRAMBLE_SEED;
    for (size_t i = 0; i < length; ++i) {
        bytes[i] = uint8_t(bytes[i] - uint8_t(key));
        key = key * (key + 1);
    }
}

std::vector<uint8_t> EncodeSkeletonPayload(uint32_t formatVersion, const std::string& json, const std::string& atlas,
                                           const std::vector<SkeletonPageRow>& pages) {
    std::vector<uint8_t> out;
    auto u32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
    };
    u32(formatVersion);
    u32(0);
    u32(uint32_t(json.size()));
    u32(uint32_t(atlas.size()));
    // Formats below 2 have room for a single page in the header, with the texture index first, so
    // further pages are dropped. With no pages the values are those of a default row.
    const SkeletonPageRow first = pages.empty() ? SkeletonPageRow{} : pages[0];
    if (formatVersion < 2) {
        u32(first.textureIndex);
        u32(first.width);
        u32(first.height);
    } else {
        u32(uint32_t(pages.size()));
    }
    const size_t textAt = out.size();
    out.insert(out.end(), json.begin(), json.end());
    // Scrambled in place after the insert, so the pointer is taken from the buffer once it has
    // grown. The JSON and the atlas are scrambled by separate calls, each starting from the seed;
    // a single pass over both would change the atlas bytes.
    ScrambleSkeletonText(out.data() + textAt, json.size());
    const size_t atlasAt = out.size();
    out.insert(out.end(), atlas.begin(), atlas.end());
    ScrambleSkeletonText(out.data() + atlasAt, atlas.size());
    if (formatVersion >= 2)
        for (const SkeletonPageRow& p : pages) {
            u32(p.width);
            u32(p.height);
            u32(p.textureIndex);
        }
    return out;
}

size_t DataFileWriter::AddFonts(const std::vector<std::optional<FontRecord>>& fonts) {
    const bool extended = version_ >= font::EXTENDED_SINCE;
    ChunkBody b;
    b.U32(uint32_t(fonts.size()));
    std::vector<size_t> slots;
    for (size_t i = 0; i < fonts.size(); ++i) slots.push_back(b.ReserveRef());
    for (size_t i = 0; i < fonts.size(); ++i) {
        if (!fonts[i]) {
            b.MarkRecord(std::nullopt);
            continue;
        }
        const FontRecord& r = *fonts[i];
        b.SetRef(slots[i], b.Size());
        b.MarkRecord(b.Size());
        PutText(b, r.name);
        PutText(b, r.faceName);
        if (extended) b.F32(r.size);
        else b.I32(int32_t(r.size));
        b.U32(r.bold);
        b.U32(r.italic);
        // Shifted up by one so that 0 can mean that no antialias value was given: a value of 0 is
        // stored as 1.
        const uint32_t aa = r.antialias ? uint32_t(*r.antialias) + 1 : 0;
        // Three values share one word: the first character in the low 16 bits, the charset in the
        // next 8 and the antialias value in the top 8. First 32, charset 1 and antialias 2 give
        // 0x03010020. A charset above 255 would run into the antialias bits.
        b.U32(uint32_t(r.first) | uint32_t(r.charset) << 16 | aa << 24);
        b.U32(r.last);
        if (r.entry) b.RecordRef(TAG_TPAG, *r.entry);
        else b.U32(0);
        b.F32(r.scaleX);
        b.F32(r.scaleY);
        if (extended) {
            b.I32(r.ascenderOffset);
            b.I32(r.ascender);
            b.I32(r.sdfSpread);
            b.I32(r.lineHeight);
        }
        b.U32(uint32_t(r.glyphs.size()));
        std::vector<size_t> glyphSlots;
        for (size_t k = 0; k < r.glyphs.size(); ++k) glyphSlots.push_back(b.ReserveRef());
        for (size_t k = 0; k < r.glyphs.size(); ++k) {
            const FontGlyphRecord& g = r.glyphs[k];
            b.SetRef(glyphSlots[k], b.Size());
            b.U16(g.ch);
            for (int16_t v : {g.x, g.y, g.w, g.h, g.shift, g.offset, g.yoffset}) b.I16(v);
            // The pair count is a signed 16-bit value directly ahead of the pairs. A glyph takes
            // 18 bytes plus 4 per pair, so one with two pairs takes 26; hence each glyph needs its
            // own slot in the table.
            b.I16(int16_t(g.kerning.size()));
            for (const auto& p : g.kerning) {
                b.I16(p.first);
                b.I16(p.second);
            }
        }
    }
    return Push(TAG_FONT, std::move(b));
}

// A plain count and indices, with no offsets and no record marks. Global initialisation and game
// end share this format and differ only in the tag.
size_t DataFileWriter::AddCodeList(uint32_t tag, const std::vector<uint32_t>& codeIndices) {
    ChunkBody b;
    b.U32(uint32_t(codeIndices.size()));
    for (uint32_t c : codeIndices) b.U32(c);
    return Push(tag, std::move(b));
}

size_t DataFileWriter::AddCode(const std::vector<CodeRecord>& codes) {
    const bool extended = version_ >= gen8::NEWER_CODE_SINCE;
    // Checked before anything is written. A shared block must name an entry that has bytecode of
    // its own, which rules out an entry naming itself and chains of sharing. The lookups below can
    // therefore go one step to the owner and stop.
    for (const CodeRecord& c : codes) {
        if (!c.block) continue;
        if (!extended) throw std::logic_error("CODE: shared blocks need bytecode version 15 or later");
        if (*c.block >= codes.size() || codes[*c.block].block)
            throw std::logic_error("CODE: a shared block names an entry without its own bytecode");
    }
    ChunkBody b;
    b.U32(uint32_t(codes.size()));
    std::vector<size_t> slots;
    for (size_t i = 0; i < codes.size(); ++i) slots.push_back(b.ReserveRef());
    // In the older layout the bytecode stands inline behind its name and length, and the locals,
    // arguments and start fields are not written.
    if (!extended) {
        for (size_t i = 0; i < codes.size(); ++i) {
            b.SetRef(slots[i], b.Size());
            b.MarkRecord(b.Size());
            PutText(b, codes[i].name);
            b.U32(uint32_t(codes[i].bytecode.size()));
            b.Bytes(codes[i].bytecode.data(), codes[i].bytecode.size());
        }
        return Push(TAG_CODE, std::move(b));
    }
    // The entries first, then the blocks; each entry's relative position is
    // patched once its block's place is known.
    std::vector<size_t> entryAt(codes.size());
    for (size_t i = 0; i < codes.size(); ++i) {
        const CodeRecord& c = codes[i];
        const CodeRecord& owner = c.block ? codes[*c.block] : c;
        entryAt[i] = b.Size();
        b.SetRef(slots[i], b.Size());
        b.MarkRecord(b.Size());
        PutText(b, c.name);
        // An entry that shares a block states the length of the owner's whole block; its own start
        // value says where it begins within that block.
        b.U32(uint32_t(owner.bytecode.size()));
        b.U16(c.locals);
        b.U16(c.arguments);
        // Placeholder for the relative position, patched in the last loop. Its place, 12 bytes
        // into the entry, has to match code::BYTECODE_OFFSET.
        b.I32(0);
        b.U32(c.start);
    }
    // Entries that share a block keep 0 here, and that 0 is not used: the patch loop looks up the
    // owner's position instead.
    std::vector<size_t> blockAt(codes.size());
    for (size_t i = 0; i < codes.size(); ++i) {
        if (codes[i].block) continue;
        blockAt[i] = b.Size();
        b.Bytes(codes[i].bytecode.data(), codes[i].bytecode.size());
    }
    for (size_t i = 0; i < codes.size(); ++i) {
        // The distance is counted from the field itself, not from the entry or the file. Field and
        // block lie in the same body, so the distance holds wherever the chunk lands and needs no
        // fixup. With a single entry, the entry is at 8, its field at 20 and the block at 28, so 8
        // is stored.
        const size_t block = blockAt[codes[i].block ? *codes[i].block : i];
        const size_t field = entryAt[i] + code::BYTECODE_OFFSET;
        b.PutU32At(field, uint32_t(int32_t(int64_t(block) - int64_t(field))));
    }
    return Push(TAG_CODE, std::move(b));
}

size_t DataFileWriter::AddGlobalInit(const std::vector<uint32_t>& codeIndices) {
    return AddCodeList(TAG_GLOB, codeIndices);
}

size_t DataFileWriter::AddGameEnd(const std::vector<uint32_t>& codeIndices) {
    return AddCodeList(TAG_VNEN, codeIndices);
}

// Each record is 40 bytes. The three zero words keep the later fields at their offsets and have no
// counterpart in SoundRecord.
size_t DataFileWriter::AddSounds(const std::vector<std::optional<SoundRecord>>& sounds) {
    ChunkBody b;
    b.U32(uint32_t(sounds.size()));
    std::vector<size_t> slots;
    for (size_t i = 0; i < sounds.size(); ++i) slots.push_back(b.ReserveRef());
    for (size_t i = 0; i < sounds.size(); ++i) {
        if (!sounds[i]) {
            b.MarkRecord(std::nullopt);
            continue;
        }
        const SoundRecord& r = *sounds[i];
        b.MarkRecord(b.Size());
        b.SetRef(slots[i], b.Size());
        PutText(b, r.name);
        b.U32(r.kind);
        b.U32(0);
        PutText(b, r.fileName);
        b.U32(0);
        b.F32(r.gain);
        b.U32(0);
        b.U32(r.group);
        b.U32(r.index);
        b.F32(r.duration);
    }
    return Push(TAG_SOND, std::move(b));
}

size_t DataFileWriter::AddShaders(const std::vector<std::optional<ShaderAssetRecord>>& shaders) {
    ChunkBody b;
    b.U32(uint32_t(shaders.size()));
    std::vector<size_t> slots;
    for (size_t i = 0; i < shaders.size(); ++i) slots.push_back(b.ReserveRef());
    // Blobs follow their record; their offsets are filled in once placed.
    struct Pending {
        // The blob bytes are not copied: the pointer leads into the caller's shaders, which
        // outlive the list.
        size_t slot;
        const std::vector<uint8_t>* bytes;
    };
    for (size_t i = 0; i < shaders.size(); ++i) {
        if (!shaders[i]) {
            b.MarkRecord(std::nullopt);
            continue;
        }
        const ShaderAssetRecord& r = *shaders[i];
        std::vector<Pending> blobs;
        // Writes the offset word at the current place in the record and puts the bytes off until
        // the record is complete. An absent blob is a 0 word; a blob that is present but empty
        // still gets an offset.
        auto blob = [&](const std::optional<std::vector<uint8_t>>& bytes) {
            if (bytes) blobs.push_back({b.ReserveRef(), &*bytes});
            else b.U32(0);
        };
        b.MarkRecord(b.Size());
        b.SetRef(slots[i], b.Size());
        PutText(b, r.name);
        // The top bit says whether a trailer follows the attributes, and kind is cut to the 31
        // bits below it. Kind 2 with a trailer is stored as 0x80000002.
        b.U32((r.kind & 0x7FFFFFFFu) | (r.trailer ? 0x80000000u : 0u));
        b.Zeros(6 * 4);
        blob(r.vertex);
        blob(r.pixel);
        b.U32(uint32_t(r.attributes.size()));
        for (const Text& a : r.attributes) PutText(b, a);
        if (r.trailer) {
            b.U32(r.trailer->version);
            // A trailer of version 0 is the version word alone. From version 1 on, each blob takes
            // an offset and a size, unlike the vertex and pixel blobs above, which have only an
            // offset.
            if (r.trailer->version >= 1)
                for (const auto& t : r.trailer->blobs) {
                    blob(t);
                    b.U32(t ? uint32_t(t->size()) : 0u);
                }
        }
        // Alignment is counted from the start of the body, so it holds in the file as long as the
        // chunks before this one have sizes that are multiples of 4. Push sees to that; AddChunk
        // and AddRaw leave it to the caller.
        for (const Pending& p : blobs) {
            while (b.Size() % 4 != 0) b.U8(0);
            b.SetRef(p.slot, b.Size());
            b.Bytes(p.bytes->data(), p.bytes->size());
        }
    }
    return Push(TAG_SHDR, std::move(b));
}

size_t DataFileWriter::AddAudioGroups(const std::vector<std::optional<AudioGroupRecord>>& groups) {
    ChunkBody b;
    b.U32(uint32_t(groups.size()));
    std::vector<size_t> slots;
    for (size_t i = 0; i < groups.size(); ++i) slots.push_back(b.ReserveRef());
    for (size_t i = 0; i < groups.size(); ++i) {
        if (!groups[i]) {
            b.MarkRecord(std::nullopt);
            continue;
        }
        b.MarkRecord(b.Size());
        b.SetRef(slots[i], b.Size());
        PutText(b, groups[i]->name);
        PutText(b, groups[i]->dataFile);
    }
    return Push(TAG_AGRP, std::move(b));
}

size_t DataFileWriter::AddAudioData(const std::vector<AudioEntry>& entries) {
    ChunkBody b;
    b.U32(uint32_t(entries.size()));
    std::vector<size_t> slots;
    for (size_t i = 0; i < entries.size(); ++i) slots.push_back(b.ReserveRef());
    for (size_t i = 0; i < entries.size(); ++i) {
        if (!entries[i]) {
            b.MarkRecord(std::nullopt);
            continue;
        }
        b.MarkRecord(b.Size());
        b.SetRef(slots[i], b.Size());
        // The stored length leaves out the padding: a 5-byte entry has length 5 and then 3 zero
        // bytes, 12 bytes in all.
        b.U32(uint32_t(entries[i]->size()));
        b.Bytes(entries[i]->data(), entries[i]->size());
        // Each entry starts 4-aligned, as its length word is read in place.
        b.Zeros((4 - b.Size() % 4) % 4);
    }
    return Push(TAG_AUDO, std::move(b));
}

// Builds a whole file in one buffer, so a position in out is already the file offset and no fixups
// are needed. The sizes are written as 0 first and filled in at the end.
std::vector<uint8_t> AudioGroupFileBytes(const std::vector<AudioEntry>& entries) {
    std::vector<uint8_t> out;
    auto u32 = [&](uint32_t v) {
        for (int k = 0; k < 4; ++k) out.push_back(uint8_t(v >> (8 * k)));
    };
    auto put = [&](size_t at, uint32_t v) {
        for (int k = 0; k < 4; ++k) out[at + size_t(k)] = uint8_t(v >> (8 * k));
    };
    u32(TAG_FORM);
    u32(0);
    u32(TAG_AUDO);
    u32(0);
    u32(uint32_t(entries.size()));
    const size_t table = out.size();
    // The new bytes are zeros, so a null entry needs no further work: its table word stays 0.
    out.resize(out.size() + 4 * entries.size());
    for (size_t i = 0; i < entries.size(); ++i) {
        if (!entries[i]) continue;
        // Tested before the entry's offset is narrowed to 32 bits; past this limit the stored
        // offset would wrap around.
        if (out.size() + 4 + entries[i]->size() > 0xFFFFFFFFull)
            throw std::logic_error("the audio group file passes 4 GiB");
        put(table + 4 * i, uint32_t(out.size()));
        u32(uint32_t(entries[i]->size()));
        out.insert(out.end(), entries[i]->begin(), entries[i]->end());
        out.resize(out.size() + (4 - out.size() % 4) % 4, 0);
    }
    // Patched last, once the padding of the final entry is included. One 5-byte entry starts at 24
    // and the file ends at 36, so the FORM size, which leaves out the 8-byte header, is 28.
    put(FORM_SIZE_OFFSET, uint32_t(out.size() - FORM_HEADER_SIZE));
    put(audo::GROUP_FILE_SIZE, uint32_t(out.size() - audo::GROUP_FILE_TABLE));
    return out;
}

// Writes a 44-byte header and 16-bit PCM samples, with the same sample on each channel. One second
// at 44100 Hz in mono is 88200 data bytes and a file of 88244.
std::vector<uint8_t> ToneWav(double hz, double seconds, uint32_t rate, uint32_t channels, double amplitude) {
    // Rounded to the nearest frame, halves away from zero: half a second at 11025 Hz gives 5513
    // frames.
    const uint64_t frames = uint64_t(std::llround(seconds * double(rate)));
    const uint64_t dataBytes = frames * channels * 2;
    if (dataBytes + 44 > 0xFFFFFFFFull) throw std::logic_error("the tone passes 4 GiB");
    std::vector<uint8_t> out;
    auto u16 = [&](uint32_t v) {
        out.push_back(uint8_t(v));
        out.push_back(uint8_t(v >> 8));
    };
    auto u32 = [&](uint32_t v) {
        u16(v & 0xFFFF);
        u16(v >> 16);
    };
    u32(MakeTag('R', 'I', 'F', 'F'));
    // The RIFF size counts everything behind its own word: 36 header bytes plus the samples, which
    // is the file size less 8.
    u32(uint32_t(36 + dataBytes));
    u32(MakeTag('W', 'A', 'V', 'E'));
    u32(MakeTag('f', 'm', 't', ' '));
    u32(16);
    u16(1);
    u16(channels);
    u32(rate);
    u32(rate * channels * 2);
    u16(channels * 2);
    u16(16);
    u32(MakeTag('d', 'a', 't', 'a'));
    u32(uint32_t(dataBytes));
    const double pi = 3.14159265358979323846;
    for (uint64_t f = 0; f < frames; ++f) {
        // The phase is worked out from the frame number rather than summed up step by step, so
        // rounding errors do not build up over a long tone.
        const double v = amplitude * std::sin(2.0 * pi * hz * double(f) / double(rate));
        // Clamped to -1..1 before scaling, so an amplitude above 1 flattens the peaks and does not
        // wrap the 16-bit value. The range used is -32767 to 32767.
        const int32_t sample = int32_t(std::lround(std::fmax(-1.0, std::fmin(1.0, v)) * 32767.0));
        for (uint32_t c = 0; c < channels; ++c) u16(uint32_t(uint16_t(int16_t(sample))));
    }
    return out;
}

// Walks the chunks of a WAV file and divides the length of the sample data by the byte rate. Gives
// no value when the file is not RIFF/WAVE, has no data chunk, or has no usable format chunk ahead
// of the data.
std::optional<double> WavDuration(const std::vector<uint8_t>& file) {
    auto u32 = [&](size_t at) {
        return uint32_t(file[at]) | uint32_t(file[at + 1]) << 8 | uint32_t(file[at + 2]) << 16 |
               uint32_t(file[at + 3]) << 24;
    };
    // The size test must come first: u32 reads without a bounds check, and the last read here ends
    // at byte 12.
    if (file.size() < 12 || u32(0) != MakeTag('R', 'I', 'F', 'F') || u32(8) != MakeTag('W', 'A', 'V', 'E'))
        return std::nullopt;
    uint32_t bytesPerSecond = 0;
    for (size_t at = 12; at + 8 <= file.size();) {
        const uint32_t id = u32(at), size = u32(at + 4);
        // The fixed 16 bytes must be both declared and present. A shorter format chunk is skipped
        // like an unknown one, which leaves the rate at 0. The byte rate read below is at byte 8
        // of the chunk's body.
        if (id == MakeTag('f', 'm', 't', ' ') && size >= 16 && at + 8 + 16 <= file.size()) {
            bytesPerSecond = u32(at + 8 + 8);
        } else if (id == MakeTag('d', 'a', 't', 'a')) {
            if (bytesPerSecond == 0) return std::nullopt;
            const uint64_t available = file.size() - (at + 8);
            // The declared size is cut to the bytes that are really there, so a truncated file
            // gives the length of what remains. 44100 data bytes at 88200 bytes per second give
            // 0.5.
            return double(size < available ? size : available) / double(bytesPerSecond);
        }
        // RIFF chunks are padded to an even length and the padding is not in the size: a 5-byte
        // chunk moves the position by 8 + 5 + 1 = 14.
        at += 8 + uint64_t(size) + (size & 1);
    }
    return std::nullopt;
}

size_t DataFileWriter::AddFeatures(const std::vector<Text>& features) {
    ChunkBody b;
    b.U32(uint32_t(features.size()));
    for (const Text& f : features) PutText(b, f);
    return Push(TAG_FEAT, std::move(b));
}

// Nests lists within records: packages hold files and options, and files hold functions. No
// records are marked, so a RecordRef cannot name an extension.
size_t DataFileWriter::AddExtensions(const std::vector<std::optional<ExtensionPackageRecord>>& packages) {
    ChunkBody b;
    // A list: count, then a slot per record (0 for a null record).
    auto list = [&b](size_t count) {
        b.U32(uint32_t(count));
        std::vector<size_t> slots;
        for (size_t i = 0; i < count; ++i) slots.push_back(b.ReserveRef());
        return slots;
    };
    const std::vector<size_t> packageSlots = list(packages.size());
    for (size_t i = 0; i < packages.size(); ++i) {
        if (!packages[i]) continue;
        const ExtensionPackageRecord& p = *packages[i];
        b.SetRef(packageSlots[i], b.Size());
        PutText(b, p.tag);
        PutText(b, p.name);
        PutText(b, p.version);
        PutText(b, p.extra);
        const size_t filesSlot = b.ReserveRef();
        const size_t optionsSlot = b.ReserveRef();
        // An absent list leaves the offset at 0, while an empty one gets an offset to a count of
        // 0. SetRef has to come just before list(), which writes the count at the current
        // position.
        if (p.files) {
            b.SetRef(filesSlot, b.Size());
            const std::vector<size_t> fileSlots = list(p.files->size());
            for (size_t f = 0; f < p.files->size(); ++f) {
                if (!(*p.files)[f]) continue;
                const ExtensionFileRecord& file = *(*p.files)[f];
                b.SetRef(fileSlots[f], b.Size());
                PutText(b, file.fileName);
                PutText(b, file.finalFunction);
                PutText(b, file.initFunction);
                b.U32(file.kind);
                const std::vector<size_t> functionSlots = list(file.functions.size());
                for (size_t k = 0; k < file.functions.size(); ++k) {
                    if (!file.functions[k]) continue;
                    const ExtensionFunctionRecord& fn = *file.functions[k];
                    b.SetRef(functionSlots[k], b.Size());
                    PutText(b, fn.name);
                    b.U32(fn.id);
                    b.U32(fn.kind);
                    b.U32(fn.returnKind);
                    PutText(b, fn.externalName);
                    b.U32(uint32_t(fn.argumentKinds.size()));
                    for (uint32_t kind : fn.argumentKinds) b.U32(kind);
                }
            }
        }
        if (p.options) {
            // Options go behind all of the package's files and functions, so their position is
            // known only now, although the slot was reserved in the package's head.
            b.SetRef(optionsSlot, b.Size());
            const std::vector<size_t> optionSlots = list(p.options->size());
            for (size_t o = 0; o < p.options->size(); ++o) {
                if (!(*p.options)[o]) continue;
                const ExtensionOptionRecord& option = *(*p.options)[o];
                b.SetRef(optionSlots[o], b.Size());
                PutText(b, option.name);
                PutText(b, option.value);
                b.U32(option.kind);
            }
        }
    }
    return Push(TAG_EXTN, std::move(b));
}

// The number of variables is not written; it follows from the chunk's size. The newer format has a
// 12-byte head and 20 bytes per variable, the older one no head and 12 bytes each. Both are
// multiples of 4, so Push adds no padding that could look like part of a record.
size_t DataFileWriter::AddVariables(const VariableChunk& c) {
    ChunkBody b;
    if (version_ >= vari::FORMAT_15) {
        b.U32(c.globalCount);
        b.U32(c.instanceCount);
        b.U32(c.localCount);
    }
    for (const VariableRecord& r : c.variables) {
        b.MarkRecord(b.Size());
        PutText(b, r.name);
        if (version_ >= vari::FORMAT_15) {
            b.U32(r.unusedWord1);
            b.U32(r.unusedWord2);
        }
        b.U32(r.occurrences);
        // Written as given, with no fixup: the caller must supply the value in its final form,
        // since Finish does not rebase it.
        b.U32(r.firstOccurrence);
    }
    return Push(TAG_VARI, std::move(b));
}

size_t DataFileWriter::AddFunctions(const std::vector<FunctionRecord>& functions) {
    ChunkBody b;
    // The older format has no count, so the number of 12-byte records follows from the chunk's
    // size.
    if (version_ >= func::FORMAT_15) b.U32(uint32_t(functions.size()));
    for (const FunctionRecord& r : functions) {
        b.MarkRecord(b.Size());
        PutText(b, r.name);
        b.U32(r.occurrences);
        b.U32(r.firstOccurrence);
    }
    return Push(TAG_FUNC, std::move(b));
}

void DataFileWriter::WriteObject(ChunkBody& b, const ObjectRecord& o) {
    using namespace objt;
    PutText(b, o.name);
    b.I32(o.sprite);
    b.U32(o.visible);
    b.U32(o.managed);
    b.U32(o.solid);
    b.I32(o.depth);
    b.U32(o.persistent);
    b.I32(o.parent);
    b.I32(o.mask);
    if (version_ >= PHYSICS_SINCE) {
        const ObjectPhysics& p = o.physics;
        b.U32(p.usesPhysics);
        b.U32(p.sensor);
        b.I32(p.shape);
        b.F32(p.density);
        b.F32(p.restitution);
        b.I32(p.group);
        b.F32(p.linearDamping);
        b.F32(p.angularDamping);
        // The point count stands ahead of the friction, awake and kinematic words, but the points
        // themselves come after them. In versions without those three words the points follow the
        // count directly.
        b.I32(int32_t(p.points.size()));
        if (version_ >= PHYSICS_V9_SINCE) {
            b.F32(p.friction);
            b.U32(p.awake);
            b.U32(p.kinematic);
        }
        for (const auto& [x, y] : p.points) {
            b.F32(x);
            b.F32(y);
        }
    }
    // One list per event type from 0 to the highest type used.
    uint32_t typeCount = 0;
    // Lists are found by event type, so the unused types in between need one too. Events of types
    // 0 and 3 give four lists, of which lists 1 and 2 hold a count of 0. No events give a table of
    // length 0.
    for (const ObjectEvent& e : o.events) typeCount = std::max(typeCount, e.type + 1);
    b.U32(typeCount);
    std::vector<size_t> listSlots;
    for (uint32_t k = 0; k < typeCount; ++k) listSlots.push_back(b.ReserveRef());
    for (uint32_t k = 0; k < typeCount; ++k) {
        b.SetRef(listSlots[k], b.Size());
        // Pointers into o.events, gathered per type. Within one type the events keep the order
        // they have in the record.
        std::vector<const ObjectEvent*> ofType;
        for (const ObjectEvent& e : o.events)
            if (e.type == k) ofType.push_back(&e);
        b.U32(uint32_t(ofType.size()));
        std::vector<size_t> eventSlots;
        for (size_t i = 0; i < ofType.size(); ++i) eventSlots.push_back(b.ReserveRef());
        for (size_t i = 0; i < ofType.size(); ++i) {
            b.SetRef(eventSlots[i], b.Size());
            b.U32(ofType[i]->subType);
            b.U32(1);  // one action, the one the loader reads
            size_t actionSlot = b.ReserveRef();
            b.SetRef(actionSlot, b.Size());
            b.Zeros(ACTION_CODE_INDEX);
            b.I32(ofType[i]->codeIndex);
        }
    }
}

size_t DataFileWriter::AddObjects(const std::vector<std::optional<ObjectRecord>>& objects) {
    ChunkBody b;
    b.U32(uint32_t(objects.size()));
    std::vector<size_t> slots;
    for (size_t i = 0; i < objects.size(); ++i) slots.push_back(b.ReserveRef());
    for (size_t i = 0; i < objects.size(); ++i) {
        if (!objects[i]) {
            b.MarkRecord(std::nullopt);
            continue;
        }
        b.SetRef(slots[i], b.Size());
        b.MarkRecord(b.Size());
        WriteObject(b, *objects[i]);
    }
    return Push(TAG_OBJT, std::move(b));
}

void DataFileWriter::WriteRoom(ChunkBody& b, const RoomRecord& r) {
    using namespace room;
    PutText(b, r.name);
    PutText(b, r.caption);
    b.I32(r.width);
    b.I32(r.height);
    b.I32(r.speed);
    b.U32(r.persistent);
    b.Zeros(8);
    b.I32(r.creationCode);
    b.U16(r.flags);
    b.I16(r.recordVersion);
    // These five slots exist in every record version. The order slot stays 0 for versions below
    // CREATION_ORDER_SINCE, as the code that fills it is skipped.
    const size_t backgroundSlot = b.ReserveRef();
    const size_t viewSlot = b.ReserveRef();
    const size_t instanceSlot = b.ReserveRef();
    const size_t tileSlot = b.ReserveRef();
    const size_t orderSlot = b.ReserveRef();
    b.U32(r.physicsEnabled);
    b.Zeros(16);
    b.F32(r.gravityX);
    b.F32(r.gravityY);
    b.F32(r.pixelsToMetres);
    // The zeros are placeholders, not positions. The tests that reserve these slots are repeated
    // where the lists are written, and each pair of tests must stay the same; otherwise a fixup
    // would overwrite the start of the chunk.
    size_t layerSlot = 0, sequenceSlot = 0;
    if (r.recordVersion >= LAYERS_SINCE) layerSlot = b.ReserveRef();
    if (r.recordVersion >= SEQUENCES_SINCE) sequenceSlot = b.ReserveRef();

    // The lists follow the record. Backgrounds and tiles are always empty.
    b.SetRef(backgroundSlot, b.Size());
    b.U32(0);

    b.SetRef(viewSlot, b.Size());
    // The number of views is fixed, so r.views must hold at least VIEW_COUNT entries; hidden ones
    // are written too.
    b.U32(VIEW_COUNT);
    std::vector<size_t> slots;
    for (uint32_t i = 0; i < VIEW_COUNT; ++i) slots.push_back(b.ReserveRef());
    for (uint32_t i = 0; i < VIEW_COUNT; ++i) {
        const RoomView& v = r.views[i];
        b.SetRef(slots[i], b.Size());
        b.U32(v.visible);
        for (int32_t f : {v.viewX, v.viewY, v.viewWidth, v.viewHeight, v.portX, v.portY,
                          v.portWidth, v.portHeight, v.borderX, v.borderY, v.speedX, v.speedY,
                          v.object})
            b.I32(f);
    }

    b.SetRef(instanceSlot, b.Size());
    b.U32(uint32_t(r.instances.size()));
    slots.clear();
    for (size_t i = 0; i < r.instances.size(); ++i) slots.push_back(b.ReserveRef());
    for (size_t i = 0; i < r.instances.size(); ++i) {
        const RoomInstance& n = r.instances[i];
        b.SetRef(slots[i], b.Size());
        b.I32(n.x);
        b.I32(n.y);
        b.I32(n.object);
        b.U32(n.id);
        b.I32(n.creationCode);
        b.F32(n.scaleX);
        b.F32(n.scaleY);
        b.F32(n.imageSpeed);
        b.I32(n.imageIndex);
        b.U32(n.colour);
        b.F32(n.angle);
        b.I32(n.preCreationCode);
    }

    b.SetRef(tileSlot, b.Size());
    b.U32(0);

    if (r.recordVersion >= CREATION_ORDER_SINCE) {
        b.SetRef(orderSlot, b.Size());
        // A given order is written as it is, without a check against the instances. Without one,
        // the instances' own order is used.
        if (r.creationOrder) {
            b.U32(uint32_t(r.creationOrder->size()));
            for (uint32_t id : *r.creationOrder) b.U32(id);
        } else {
            b.U32(uint32_t(r.instances.size()));
            for (const RoomInstance& n : r.instances) b.U32(n.id);
        }
    }
    if (r.recordVersion >= LAYERS_SINCE) {
        b.SetRef(layerSlot, b.Size());
        b.U32(uint32_t(r.layers.size()));
        slots.clear();
        for (size_t i = 0; i < r.layers.size(); ++i) slots.push_back(b.ReserveRef());
        for (size_t i = 0; i < r.layers.size(); ++i) {
            b.SetRef(slots[i], b.Size());
            WriteLayer(b, r.layers[i]);
        }
    }
    // The sequence list holds the ids themselves after its count.
    if (r.recordVersion >= SEQUENCES_SINCE) {
        b.SetRef(sequenceSlot, b.Size());
        b.U32(uint32_t(r.sequences.size()));
        for (int32_t id : r.sequences) b.U32(uint32_t(id));
    }
}

// Packs tile words as repeats and copies, each a control byte followed by one or more words. The
// words 7 7 7 1 2 5 5 become a repeat of 7, a copy of 1 2 and a repeat of 5: 5 + 9 + 5 = 19 bytes
// in place of 28. Empty input gives no bytes.
std::vector<uint8_t> EncodeTileRuns(const std::vector<uint32_t>& words) {
    std::vector<uint8_t> out;
    auto word = [&](uint32_t w) {
        for (int k = 0; k < 4; ++k) out.push_back(uint8_t(w >> (8 * k)));
    };
    size_t i = 0;
    while (i < words.size()) {
        size_t same = 1;
        while (i + same < words.size() && words[i + same] == words[i] && same < layer::RLE_MAX_REPEAT) ++same;
        if (same >= 2) {
            // A repeat stores its length less one beside the flag, so three equal words give
            // RLE_REPEAT | 2. A copy, further down, stores its plain length. A run above
            // RLE_MAX_REPEAT is cut, and the rest is taken up in the next round.
            out.push_back(uint8_t(layer::RLE_REPEAT | (same - 1)));
            word(words[i]);
            i += same;
            continue;
        }
        // Copy up to the next pair of equal words.
        size_t n = 1;
        // Stops in front of a word that equals its successor, so that the pair can start a repeat.
        // Counting from 1 makes each round use up at least one word, which is what ends the outer
        // loop.
        while (i + n < words.size() && n < layer::RLE_MAX_COPY &&
               !(i + n + 1 < words.size() && words[i + n] == words[i + n + 1]))
            ++n;
        out.push_back(uint8_t(n));
        for (size_t k = 0; k < n; ++k) word(words[i + k]);
        i += n;
    }
    return out;
}

// Writes a head common to all layer types, then data whose shape depends on l.type. The effect
// properties have variable length, so the type's data has no fixed offset within the layer.
void DataFileWriter::WriteLayer(ChunkBody& b, const LayerRecord& l) {
    using namespace layer;
    PutText(b, l.name);
    b.I32(l.id);
    b.I32(l.type);
    b.I32(l.depth);
    b.F32(l.xOffset);
    b.F32(l.yOffset);
    b.F32(l.hSpeed);
    b.F32(l.vSpeed);
    b.I32(l.visible ? 1 : 0);
    b.I32(l.effectEnabled ? 1 : 0);
    PutText(b, l.effectType);
    b.I32(int32_t(l.effectProperties.size()));
    for (const LayerEffectProperty& p : l.effectProperties) {
        b.I32(p.type);
        PutText(b, p.name);
        PutText(b, p.value);
    }
    switch (l.type) {
        case TYPE_BACKGROUND: {
            const LayerBackgroundData& g = l.background;
            b.I32(g.visible ? 1 : 0);
            b.I32(g.foreground ? 1 : 0);
            b.I32(g.sprite);
            b.I32(g.htiled ? 1 : 0);
            b.I32(g.vtiled ? 1 : 0);
            b.I32(g.stretch ? 1 : 0);
            b.U32(g.colour);
            b.F32(g.imageIndex);
            b.F32(g.imageSpeed);
            b.I32(g.speedType);
            break;
        }
        case TYPE_INSTANCES:
            b.I32(int32_t(l.instances.size()));
            for (int32_t id : l.instances) b.I32(id);
            break;
        case TYPE_ASSETS: {
            size_t listSlots[ASSET_LIST_COUNT];
            for (size_t& slot : listSlots) slot = b.ReserveRef();
            // Writes one list of the asset layer: it sets the list's slot, then writes count,
            // offset table and records, calling write(i) for each record's fields. The number of
            // the slot passed in decides which kind of asset the list holds, so the calls below
            // must keep their pairing.
            auto list = [&](size_t slot, size_t count, auto&& write) {
                b.SetRef(slot, b.Size());
                b.I32(int32_t(count));
                std::vector<size_t> refs;
                for (size_t i = 0; i < count; ++i) refs.push_back(b.ReserveRef());
                for (size_t i = 0; i < count; ++i) {
                    b.SetRef(refs[i], b.Size());
                    write(i);
                }
            };
            list(listSlots[0], l.tiles.size(), [&](size_t i) {
                const LayerTileRecord& t = l.tiles[i];
                for (int32_t v : {t.x, t.y, t.sprite, t.left, t.top, t.width, t.height, t.depth}) b.I32(v);
                b.U32(t.value);
                b.F32(t.xScale);
                b.F32(t.yScale);
                b.U32(t.colour);
            });
            list(listSlots[1], l.sprites.size(), [&](size_t i) {
                const LayerSpriteRecord& t = l.sprites[i];
                PutText(b, t.name);
                b.I32(t.sprite);
                b.I32(t.x);
                b.I32(t.y);
                b.F32(t.xScale);
                b.F32(t.yScale);
                b.U32(t.colour);
                b.F32(t.imageSpeed);
                b.I32(t.speedType);
                b.F32(t.imageIndex);
                b.F32(t.angle);
            });
            list(listSlots[2], l.sequences.size(), [&](size_t i) {
                const LayerSequenceRecord& t = l.sequences[i];
                PutText(b, t.name);
                b.I32(t.sequence);
                b.I32(t.x);
                b.I32(t.y);
                b.F32(t.xScale);
                b.F32(t.yScale);
                b.U32(t.colour);
                b.F32(t.playbackSpeed);
                b.I32(t.speedType);
                b.F32(t.headPosition);
                b.F32(t.angle);
            });
            list(listSlots[3], l.particleSystems.size(), [&](size_t i) {
                const LayerParticleRecord& t = l.particleSystems[i];
                PutText(b, t.name);
                b.I32(t.systemId);
                b.I32(t.asset);
                b.I32(t.x);
                b.I32(t.y);
                b.F32(t.xScale);
                b.F32(t.yScale);
                b.U32(t.colour);
                b.F32(t.angle);
            });
            list(listSlots[4], l.texts.size(), [&](size_t i) {
                const LayerTextRecord& t = l.texts[i];
                PutText(b, t.name);
                b.I32(t.x);
                b.I32(t.y);
                b.I32(t.font);
                b.F32(t.xScale);
                b.F32(t.yScale);
                b.F32(t.angle);
                b.U32(t.colour);
                b.F32(t.xOrigin);
                b.F32(t.yOrigin);
                PutText(b, t.text);
                b.U32(t.alignment);
                for (float f : {t.charSpacing, t.lineSpacing, t.paragraphSpacing, t.frameWidth, t.frameHeight})
                    b.F32(f);
                b.I32(t.wrap);
                b.I32(t.wrapMode);
                b.I32(t.origin);
            });
            break;
        }
        case TYPE_TILES: {
            b.I32(l.tileset);
            b.I32(l.tilesWide);
            b.I32(l.tilesHigh);
            // Runs supplied by the caller are written untouched and tileData is then ignored.
            // Neither form is checked against tilesWide and tilesHigh.
            const std::vector<uint8_t> runs = l.encodedTiles ? *l.encodedTiles : EncodeTileRuns(l.tileData);
            b.Bytes(runs.data(), runs.size());
            break;
        }
        default: break;  // 6 (effect) and unknown types carry no data
    }
}

size_t DataFileWriter::AddRooms(const std::vector<std::optional<RoomRecord>>& rooms) {
    ChunkBody b;
    b.U32(uint32_t(rooms.size()));
    std::vector<size_t> slots;
    for (size_t i = 0; i < rooms.size(); ++i) slots.push_back(b.ReserveRef());
    for (size_t i = 0; i < rooms.size(); ++i) {
        if (!rooms[i]) {
            b.MarkRecord(std::nullopt);
            continue;
        }
        b.SetRef(slots[i], b.Size());
        b.MarkRecord(b.Size());
        WriteRoom(b, *rooms[i]);
    }
    return Push(TAG_ROOM, std::move(b));
}

// Turns a tag and index into a file offset. Only the first non-string chunk with the tag is
// consulted, even when a later one has the record. A null record throws just like an index past
// the end, so a reference cannot silently become 0.
uint32_t DataFileWriter::RecordOffset(const std::vector<uint64_t>& bodyOffsets, uint32_t tag, uint32_t index) const {
    for (size_t i = 0; i < chunks_.size(); ++i) {
        if (chunks_[i].tag != tag || chunks_[i].isStrings) continue;
        const auto& records = chunks_[i].body.records_;
        if (index >= records.size() || !records[index])
            throw std::logic_error("a record reference names a record its chunk does not have");
        return uint32_t(bodyOffsets[i] + *records[index]);
    }
    throw std::logic_error("a record reference names a chunk the file does not have");
}

// Leaves the writer unchanged, so it can be called again after more chunks are added. Positions
// must be settled before any fixup is resolved, because a chunk may refer to strings or records
// that lie further on in the file.
std::vector<uint8_t> DataFileWriter::Finish(FileLayout* layout) const {
    bool haveStrings = std::any_of(chunks_.begin(), chunks_.end(),
                                   [](const Chunk& c) { return c.isStrings; });
    if (textsUsed_ && !haveStrings)
        throw std::logic_error("texts are referenced but the file has no STRG chunk");

    // The string table: count, entry offsets, then each entry (u32 length,
    // bytes, zero byte) back to back.
    ChunkBody strings;
    std::vector<size_t> textPos;
    strings.U32(uint32_t(strings_.size()));
    std::vector<size_t> slots;
    for (size_t i = 0; i < strings_.size(); ++i) slots.push_back(strings.ReserveRef());
    for (size_t i = 0; i < strings_.size(); ++i) {
        strings.SetRef(slots[i], strings.Size());
        strings.MarkRecord(strings.Size());
        strings.U32(uint32_t(strings_[i].size()));
        // Taken behind the length word, so that text references lead to the characters. With the
        // single string "ab", the entry is at 8, its text at 12, and the zero byte and padding
        // bring the body to 16.
        textPos.push_back(strings.Size());
        strings.Bytes(strings_[i].data(), strings_[i].size());
        strings.U8(0);
    }
    // Texts are bytes, but the chunk after the table is read in place.
    strings.Zeros((4 - strings.Size() % 4) % 4);

    // Place the chunks.
    std::vector<uint64_t> bodyOffsets;
    uint64_t pos = FORM_HEADER_SIZE;
    std::optional<uint64_t> stringsBody;
    for (const Chunk& c : chunks_) {
        // A body's offset skips its chunk's header. The loop adds up real sizes, not declared
        // ones, so an overridden size does not move the chunks behind it.
        bodyOffsets.push_back(pos + CHUNK_HEADER_SIZE);
        // With more than one string chunk, text references lead into the first.
        if (c.isStrings && !stringsBody) stringsBody = pos + CHUNK_HEADER_SIZE;
        pos += CHUNK_HEADER_SIZE + (c.isStrings ? strings.Size() : c.body.Size());
    }
    // Checked before any offset is narrowed, so the 32-bit casts that follow cannot cut a position
    // short.
    if (pos > 0xFFFFFFFFu) throw std::logic_error("the data file would pass 4 GiB");
    std::vector<uint32_t> textOffsets;
    for (size_t p : textPos) textOffsets.push_back(uint32_t(*stringsBody + p));

    std::vector<uint8_t> out;
    out.reserve(size_t(pos));
    auto put32 = [&out](uint32_t v) {
        for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
    };
    put32(TAG_FORM);
    put32(formSize_ ? *formSize_ : uint32_t(pos - FORM_HEADER_SIZE));

    if (layout) *layout = FileLayout{};
    for (size_t i = 0; i < chunks_.size(); ++i) {
        const Chunk& c = chunks_[i];
        // A copy, because the fixups are patched into it. The bodies in chunks_ keep their zero
        // words, and the string table can serve more than one chunk.
        ChunkBody body = c.isStrings ? strings : c.body;
        const uint32_t base = uint32_t(bodyOffsets[i]);
        for (const ChunkBody::Fixup& f : body.fixups_) {
            uint32_t value;
            // Local positions are relative to this chunk's body, so they need only its base. The
            // other two kinds may lead into any chunk and are looked up.
            if (f.kind == ChunkBody::FixupKind::Local) value = base + uint32_t(f.value);
            else if (f.kind == ChunkBody::FixupKind::Text) value = textOffsets.at(f.value);
            else value = RecordOffset(bodyOffsets, uint32_t(f.value >> 32), uint32_t(f.value & 0xFFFFFFFFu));
            body.PutU32At(f.pos, value);
        }
        put32(c.tag);
        put32(c.declaredSize ? *c.declaredSize : uint32_t(body.Size()));
        out.insert(out.end(), body.bytes_.begin(), body.bytes_.end());
        if (layout) {
            ChunkLayout cl;
            cl.tag = c.tag;
            cl.offset = base - CHUNK_HEADER_SIZE;
            cl.bodyOffset = base;
            cl.bodySize = uint32_t(body.Size());
            // Null records are reported as offset 0, which keeps the positions in the list equal
            // to the record indices.
            for (const auto& r : body.records_) cl.records.push_back(r ? base + uint32_t(*r) : 0);
            layout->chunks.push_back(std::move(cl));
        }
    }
    // Moved out only now, since the fixups in the loop above still read it.
    if (layout) layout->textOffsets = std::move(textOffsets);
    return out;
}

}  // namespace datafile

namespace datafile {

// Builds a separate FORM file with three chunks: per-code debug pairs, source texts and instance
// names. It is one buffer from the first byte, so a position in f is the final offset and can be
// patched in at once.
std::vector<uint8_t> BuildDebugSymbols(const DebugSymbols& symbols) {
    std::vector<uint8_t> f;
    auto u32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i) f.push_back(uint8_t(v >> (8 * i)));
    };
    auto patch = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) f[at + size_t(i)] = uint8_t(v >> (8 * i));
    };
    // Appends the text with a zero byte and returns where it starts. Unlike the entries in the
    // data file's string table, it has no length word and equal texts are not shared.
    auto text = [&](const std::string& t) {
        const size_t at = f.size();
        f.insert(f.end(), t.begin(), t.end());
        f.push_back(0);
        return uint32_t(at);
    };
    auto chunk = [&](uint32_t tag, auto body) {
        u32(tag);
        const size_t sizeAt = f.size();
        u32(0);
        body();
        while (f.size() % 4 != 0) f.push_back(0);
        // The size leaves out the tag and the size word but includes the padding written just
        // before, so the next chunk follows directly.
        patch(sizeAt, uint32_t(f.size() - sizeAt - 4));
    };
    u32(TAG_FORM);
    u32(0);
    const uint32_t m = uint32_t(symbols.codes.size());
    chunk(TAG_DBGI, [&] {
        int32_t n = 0;
        // The first table is indexed by code index, so it must reach the highest one in use. Codes
        // with indices 2 and 0, in that order, give three words: 1, -1, 0. With no codes it is
        // empty.
        for (const DebugSymbolsCode& c : symbols.codes) n = c.codeIndex + 1 > n ? c.codeIndex + 1 : n;
        u32(uint32_t(n));
        for (int32_t i = 0; i < n; ++i) {
            int32_t j = -1;
            for (uint32_t k = 0; k < m; ++k)
                if (symbols.codes[k].codeIndex == i) j = int32_t(k);
            u32(uint32_t(j));
        }
        u32(m);
        const size_t offsetsAt = f.size();
        for (uint32_t k = 0; k < m; ++k) u32(0);
        for (uint32_t k = 0; k < m; ++k) {
            patch(offsetsAt + 4 * k, uint32_t(f.size()));
            // The length is in bytes, not in values: six values are stored as 24.
            u32(uint32_t(symbols.codes[k].pairs.size() * 4));
            for (int32_t v : symbols.codes[k].pairs) u32(uint32_t(v));
        }
    });
    chunk(TAG_SCPT, [&] {
        u32(m);
        const size_t offsetsAt = f.size();
        for (uint32_t k = 0; k < m; ++k) u32(0);
        for (uint32_t k = 0; k < m; ++k)
            if (symbols.codes[k].source) patch(offsetsAt + 4 * k, text(*symbols.codes[k].source));
    });
    chunk(TAG_INST, [&] {
        const uint32_t count = uint32_t(symbols.instances.size());
        u32(count);
        const size_t offsetsAt = f.size();
        for (uint32_t k = 0; k < count; ++k) u32(0);
        // Names are reached in two steps: the table leads to a one-word record, and that word
        // leads to the text. All the records are laid out here before the first text is added.
        for (uint32_t k = 0; k < count; ++k) {
            patch(offsetsAt + 4 * k, uint32_t(f.size()));
            u32(0);
        }
        for (uint32_t k = 0; k < count; ++k) {
            // Reads back the record's position from the table. The address is taken from f.data()
            // anew for each name, since adding a text can move the buffer.
            const uint32_t record = [&] {
                uint32_t r;
                std::memcpy(&r, f.data() + offsetsAt + 4 * k, 4);
                return r;
            }();
            patch(record, text(symbols.instances[k]));
        }
    });
    // The outer size is known only after the last chunk, and it leaves out the 8-byte FORM header.
    patch(4, uint32_t(f.size() - 8));
    return f;
}

}  // namespace datafile
