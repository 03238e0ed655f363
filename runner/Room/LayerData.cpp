// Room layers from the game data: the layer list of a room record turned into
// the room asset's layers and elements, the effect descriptions of layers,
// the run-length encoded tile data and the pools' first fill.
//
// Every offset, count and text of the list is checked against the image
// before anything is built, so a bad list leaves the room as it was.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "runner/Code/Console.h"
#include "runner/Object/Instance.h"
#include "runner/Room/LayerScripts.h"
#include "runner/Room/Layers.h"
#include "runner/Room/Room.h"
#include "runner/Support/ImageReader.h"
#include "tools/datafile/DataFileLayout.h"

// Starts with every bit set but the top one; CLayerManager::InitPools puts this same value back
// each time it runs.
uint32_t g_TileGlobalMask = 0x7FFFFFFFu;
// Set by CLayerManager::InitPools and tested by BuildLayersFromData, so the first list that passes
// its checks fills the pools and later lists reuse them.
bool g_LayerPoolsMade = false;

namespace layer_data_cpp {

namespace L = datafile::layer;

// The caller's error buffer and its size, passed by value through the checks. A null text or a
// size of 0 means the caller wants no message; the checks then still refuse, silently.
struct Why {
    char* text;
    size_t size;
};

// The attribute lets the compiler match the arguments against the format: the format is parameter
// 2, its values start at parameter 3.
bool Refuse(Why why, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Writes the reason and returns false in every case, so a check can end with "return Refuse(...)".
// A message longer than the buffer is cut and still terminated by vsnprintf.
bool Refuse(Why why, const char* format, ...) {
    if (why.text != nullptr && why.size > 0) {
        va_list args;
        va_start(args, format);
        std::vsnprintf(why.text, why.size, format, args);
        va_end(args);
    }
    return false;
}

// Offset 0 stands for "no text" and passes; any other offset must lead to a text that the reader
// can give. Code that reads the text later has to allow for the 0 case itself.
bool TextOk(const ImageReader& r, uint32_t offset) { return offset == 0 || r.Text(offset) != nullptr; }

// A list of records: i32 count, count u32 offsets of records of recordSize
// bytes whose texts (at the given offsets inside each record) are checked.
bool CheckRecordList(const ImageReader& r, uint32_t at, uint32_t recordSize, const uint32_t* textFields,
                     int textCount, const char* what, const char* layerName, Why why) {
    // Offset 0 is an absent list, not an error. BuildAssets skips the same value, so the two must
    // stay in step.
    if (at == 0) return true;
    if (!r.Has(at, 4)) return Refuse(why, "layer \"%s\": %s list at %u lies outside the file", layerName, what, at);
    const int32_t count = r.I32(at);
    // The sign is tested first, because a negative count cast to unsigned would become a huge one.
    // The byte size is computed in 64 bits: a count of 0x40000000 needs 4294967296 bytes, which
    // would wrap to 0 in 32 bits and pass.
    if (count < 0 || !r.Has(uint64_t(at) + 4, uint64_t(uint32_t(count)) * 4)) {
        return Refuse(why, "layer \"%s\": %s list at %u holds %d entries the file cannot hold", layerName, what, at,
                      count);
    }
    for (int32_t k = 0; k < count; ++k) {
        const uint32_t rec = r.U32(uint64_t(at) + 4 + 4ull * uint32_t(k));
        // The record's whole extent is checked before its text fields are read, since those
        // offsets are themselves read from inside the record.
        if (!r.Has(rec, recordSize)) {
            return Refuse(why, "layer \"%s\": %s %d at %u lies outside the file", layerName, what, k, rec);
        }
        // Tiles pass a null textFields with a textCount of 0, so the array is not touched for
        // them.
        for (int t = 0; t < textCount; ++t) {
            if (!TextOk(r, r.U32(uint64_t(rec) + textFields[t]))) {
                return Refuse(why, "layer \"%s\": a text of %s %d lies outside the file", layerName, what, k);
            }
        }
    }
    return true;
}

// Checks one layer record and everything it refers to.
bool CheckLayer(const ImageReader& r, uint32_t off, int32_t index, Why why) {
    // The fixed head comes first: each read below, up to the property count, relies on it being
    // inside the image.
    if (!r.Has(off, L::HEAD_SIZE)) return Refuse(why, "layer %d at %u lies outside the file", index, off);
    if (!TextOk(r, r.U32(off + L::NAME))) return Refuse(why, "layer %d: its name lies outside the file", index);
    // Used in the messages from here on; a layer without a name shows as "". The messages above
    // this point give the index instead.
    const char* name = r.U32(off + L::NAME) != 0 ? r.Text(r.U32(off + L::NAME)) : "";
    // The offsets (and the speeds that move them each step) become integer
    // cell ranges when tile maps draw: they must be numbers.
    for (uint32_t field : {L::X_OFFSET, L::Y_OFFSET, L::H_SPEED, L::V_SPEED}) {
        if (!std::isfinite(r.F32(off + field))) {
            return Refuse(why, "layer \"%s\": its %s is not a finite number", name,
                          field == L::X_OFFSET || field == L::Y_OFFSET ? "offset" : "speed");
        }
    }
    if (!TextOk(r, r.U32(off + L::EFFECT_TYPE))) {
        return Refuse(why, "layer \"%s\": its effect type name lies outside the file", name);
    }
    const int32_t n = r.I32(off + L::EFFECT_COUNT);
    // The effect properties follow the head directly, n records of PROPERTY_SIZE bytes. A bad n
    // would also misplace the type's own data, whose start is computed from it below.
    if (n < 0 || !r.Has(uint64_t(off) + L::HEAD_SIZE, uint64_t(uint32_t(n)) * L::PROPERTY_SIZE)) {
        return Refuse(why, "layer \"%s\": %d effect properties do not fit in the file", name, n);
    }
    for (int32_t k = 0; k < n; ++k) {
        const uint64_t p = uint64_t(off) + L::HEAD_SIZE + uint64_t(k) * L::PROPERTY_SIZE;
        if (!TextOk(r, r.U32(p + L::PROP_NAME)) || !TextOk(r, r.U32(p + L::PROP_VALUE))) {
            return Refuse(why, "layer \"%s\": a text of effect property %d lies outside the file", name, k);
        }
    }
    // The type's own data starts right after the last property. BuildLayer computes the same
    // position again, so a change to the formula has to be made in both places.
    const uint64_t data = uint64_t(off) + L::HEAD_SIZE + uint64_t(uint32_t(n)) * L::PROPERTY_SIZE;
    switch (r.I32(off + L::TYPE)) {
        case L::TYPE_BACKGROUND:
            if (!r.Has(data, L::BG_SIZE)) return Refuse(why, "layer \"%s\": background data runs past the file", name);
            return true;
        case L::TYPE_INSTANCES: {
            if (!r.Has(data, 4)) return Refuse(why, "layer \"%s\": instance list runs past the file", name);
            const int32_t count = r.I32(data);
            // Checks that the id array fits. The ids themselves are not looked up here; BuildLayer
            // stores them with a null instance.
            if (count < 0 || !r.Has(data + 4, uint64_t(uint32_t(count)) * 4)) {
                return Refuse(why, "layer \"%s\": %d instance ids do not fit in the file", name, count);
            }
            return true;
        }
        case L::TYPE_ASSETS: {
            // The data is a row of 32-bit offsets, one for each asset list; the lists lie
            // elsewhere in the image and are checked one by one below.
            if (!r.Has(data, 4 * L::ASSET_LIST_COUNT)) {
                return Refuse(why, "layer \"%s\": asset lists run past the file", name);
            }
            static const uint32_t kSpriteTexts[] = {L::SPR_NAME};
            static const uint32_t kSequenceTexts[] = {L::SEQ_NAME};
            static const uint32_t kParticleTexts[] = {L::PS_NAME};
            static const uint32_t kTextTexts[] = {L::TX_NAME, L::TX_TEXT};
            // The && chain stops at the first list that fails, so the message in the buffer is the
            // one of that list.
            return CheckRecordList(r, r.U32(data + L::ASSET_TILES), L::TILE_SIZE, nullptr, 0, "tile", name, why) &&
                   CheckRecordList(r, r.U32(data + L::ASSET_SPRITES), L::SPRITE_SIZE, kSpriteTexts, 1, "sprite",
                                   name, why) &&
                   CheckRecordList(r, r.U32(data + L::ASSET_SEQUENCES), L::SEQUENCE_SIZE, kSequenceTexts, 1,
                                   "sequence", name, why) &&
                   CheckRecordList(r, r.U32(data + L::ASSET_PARTICLES), L::PARTICLE_SIZE, kParticleTexts, 1,
                                   "particle system", name, why) &&
                   CheckRecordList(r, r.U32(data + L::ASSET_TEXTS), L::TEXT_SIZE, kTextTexts, 2, "text", name, why);
        }
        case L::TYPE_TILES: {
            if (!r.Has(data, L::TM_DATA)) return Refuse(why, "layer \"%s\": tile map head runs past the file", name);
            // With a negative tileset BuildLayer makes no tile map element and reads neither size
            // nor tiles, so they are not checked either.
            if (r.I32(data + L::TM_TILESET) < 0) return true;
            const int32_t w = r.I32(data + L::TM_WIDTH), h = r.I32(data + L::TM_HEIGHT);
            if (w < 0 || h < 0) return Refuse(why, "layer \"%s\": tile map of negative size %d x %d", name, w, h);
            // The product is taken in 64 bits: 65536 x 65536 is 4294967296, which would wrap to 0
            // in 32 bits. Past this line w * h fits an int32_t, which the call below and
            // BuildLayer rely on.
            if (int64_t(w) * h > INT32_MAX) {
                return Refuse(why, "layer \"%s\": tile map of %d x %d cells is too large", name, w, h);
            }
            size_t bytes = 0;
            // Walks the runs without decoding them, with all the bytes from the tile data to the
            // image's end as the limit. The measured length is dropped here; BuildLayer measures
            // again to store it.
            if (!Tilemap_MeasureRLE(r.base + data + L::TM_DATA, r.size - size_t(data + L::TM_DATA), w * h, &bytes)) {
                return Refuse(why, "layer \"%s\": tile data runs past the end of the file", name);
            }
            return true;
        }
        // Effect layers and unknown types have no data of their own that BuildLayer reads, so
        // there is nothing more to check.
        default: return true;
    }
}

// "#AARRGGBB" (as the text gives it, read as one hexadecimal number) into
// four floats: the low byte first.
void ColourFloats(const char* text, float out[4]) {
    // Zeroed first, so a null text or one without '#' gives four zeros. Example: "#80FF4020" is
    // read as 0x80FF4020 and gives 0x20/255 = 0.125, 0x40/255 = 0.251, 0xFF/255 = 1 and 0x80/255 =
    // 0.502, with alpha last.
    out[0] = out[1] = out[2] = out[3] = 0.0f;
    if (text == nullptr || text[0] != '#') return;
    // Room for "0x", 13 characters and the terminator: eight digits fit, and snprintf cuts a
    // longer text instead of overrunning.
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "0x%s", text + 1);
    const uint32_t c = uint32_t(std::strtoul(buffer, nullptr, 16));
    out[0] = float(c & 0xFF) / 255.0f;
    out[1] = float((c >> 8) & 0xFF) / 255.0f;
    out[2] = float((c >> 16) & 0xFF) / 255.0f;
    out[3] = float(c >> 24) / 255.0f;
}

// A malloc copy that the caller owns, or null when s is null or the allocation fails. Effect
// descriptions use it so that their texts do not point into the image, unlike the names of layers
// and elements.
char* CopyText(const char* s) {
    if (s == nullptr) return nullptr;
    const size_t n = std::strlen(s) + 1;
    char* c = static_cast<char*>(std::malloc(n));
    if (c != nullptr) std::memcpy(c, s, n);
    return c;
}

// The effect description of a layer record with an effect type. Properties
// of one name form one parameter; a name seen again later adds to its first
// parameter, so there are never more parameters than distinct names.
LayerEffectInfo* BuildEffectInfo(const ImageReader& r, uint32_t off) {
    auto* info = new LayerEffectInfo();
    info->typeName = CopyText(r.Text(r.U32(off + L::EFFECT_TYPE)));
    // The value for an effect attached to a layer of another type; BuildLayer sets it to 0
    // afterwards when the layer itself is of the effect type.
    info->singleLayer = 1;
    // A parameter while it is being collected. It is identified by the offset of its name, not by
    // comparing characters. The entries of texts point into the image and are copied at the end,
    // once their number is known.
    struct Param {
        uint32_t nameOffset;
        int32_t type;
        std::vector<float> floats;
        std::vector<const char*> texts;
    };
    std::vector<Param> params;
    const int32_t n = r.I32(off + L::EFFECT_COUNT);
    for (int32_t k = 0; k < n; ++k) {
        const uint64_t p = uint64_t(off) + L::HEAD_SIZE + uint64_t(k) * L::PROPERTY_SIZE;
        const char* value = r.Text(r.U32(p + L::PROP_VALUE));
        // Values that contain ".png" or ".jpg" anywhere are left out before a parameter is looked
        // up, so a name that has just such values gets no parameter at all.
        if (value == nullptr || std::strstr(value, ".png") != nullptr || std::strstr(value, ".jpg") != nullptr) continue;
        const int32_t kind = r.I32(p + L::PROP_TYPE);
        const uint32_t nameOffset = r.U32(p + L::PROP_NAME);
        Param* param = nullptr;
        // Properties of one name usually stand together, so the last parameter is tried before the
        // search through the others.
        if (!params.empty() && params.back().nameOffset == nameOffset) {
            param = &params.back();
        } else {
            for (Param& q : params)
                if (q.nameOffset == nameOffset) param = &q;
            if (param == nullptr) {
                // The first property kept under a name fixes the parameter's type for good: 4
                // holds texts, 1 holds floats. The pointer is taken again after push_back, which
                // may move the elements.
                params.push_back(Param{nameOffset, kind == L::PROP_TEXTURE ? 4 : 1, {}, {}});
                param = &params.back();
            }
        }
        // A property whose kind does not fit its parameter's type is dropped, so one parameter
        // does not mix texts and floats.
        if (kind == L::PROP_TEXTURE) {
            if (param->type == 4) param->texts.push_back(value);
        } else if (param->type == 1) {
            // A colour adds four floats, any other kind one. Example: u = "1", u = "2", then the
            // colour v = "#FF000000" give two parameters: u with the 2 floats 1, 2 and v with the
            // 4 floats 0, 0, 0, 1.
            if (kind == L::PROP_COLOUR) {
                float c[4];
                ColourFloats(value[0] != 0 ? value : nullptr, c);
                param->floats.insert(param->floats.end(), c, c + 4);
            } else {
                // strtod gives 0 for a value that does not start with a number, so the property
                // still takes its place in the list.
                param->floats.push_back(float(std::strtod(value, nullptr)));
            }
        }
    }
    // The array is made after all properties are read, because its size is the number of
    // parameters, not the number of properties.
    if (!params.empty()) {
        info->params = new LayerEffectParam[params.size()];
        info->paramCount = int64_t(params.size());
        for (size_t k = 0; k < params.size(); ++k) {
            LayerEffectParam& d = info->params[k];
            const Param& s = params[k];
            d.name = CopyText(r.Text(s.nameOffset));
            d.type = s.type;
            // Type 4: values is a calloc array of separately allocated texts. The count is the
            // number of texts, or 0 if the array could not be allocated, so that count does not
            // describe memory that is not there.
            if (s.type == 4 && !s.texts.empty()) {
                auto** names = static_cast<char**>(std::calloc(s.texts.size(), sizeof(char*)));
                for (size_t v = 0; names != nullptr && v < s.texts.size(); ++v) names[v] = CopyText(s.texts[v]);
                d.values = names;
                d.count = names != nullptr ? int32_t(s.texts.size()) : 0;
            } else if (s.type == 1 && !s.floats.empty()) {
                // Type 1: values is one malloc block of floats, and count is in floats, not in
                // properties or bytes.
                d.values = std::malloc(s.floats.size() * sizeof(float));
                if (d.values != nullptr) std::memcpy(d.values, s.floats.data(), s.floats.size() * sizeof(float));
                d.count = d.values != nullptr ? int32_t(s.floats.size()) : 0;
            }
        }
    }
    return info;
}

// Splits a packed colour into its low 24 bits and an alpha of 0..1 from the top byte. Example:
// 0x80FF0000 gives blend 0xFF0000 and alpha 128/255 = 0.502.
void SplitColour(uint32_t colour, uint32_t* blend, float* alpha) {
    *blend = colour & 0xFFFFFFu;
    *alpha = float(colour >> 24) / 255.0f;
}

// Drops the const so that an image text fits the char* fields of layers and text elements. The
// result points into the image: it must not be freed, and the image has to stay in memory as long
// as the field is used.
char* ImageTextPtr(const ImageReader& r, uint32_t offset) { return const_cast<char*>(r.Text(offset)); }

// Call it after the element's fields are filled in. The id is a fresh one from LayerElement_NewId,
// not one from the data, and is set before the insertion so that the element is already complete
// in the layer.
void Add(CRoom* room, CLayer* layer, CLayerElementBase* e) {
    e->id = LayerElement_NewId();
    CLayerManager::InsertElement(room, layer, e, false);
}

// Reads without any checks: CheckLayer must have accepted the layer first. Elements are added list
// by list (tiles, sprites, sequences, particle systems, texts), and in record order within a list.
void BuildAssets(const ImageReader& r, uint64_t data, CRoom* room, CLayer* layer) {
    // Calls make with the offset of each record in the list. The list holds offsets, so the
    // records need not lie next to each other.
    auto each = [&](uint32_t at, auto&& make) {
        if (at == 0) return;
        const int32_t count = r.I32(at);
        for (int32_t k = 0; k < count; ++k) make(uint64_t(r.U32(uint64_t(at) + 4 + 4ull * uint32_t(k))));
    };
    each(r.U32(data + L::ASSET_TILES), [&](uint64_t t) {
        auto* e = static_cast<CLayerTileElement*>(LayerPool_TakeElement(eLayerElement_Tile));
        e->visible = 1;
        // Positions are whole numbers in the data and floats in the element; the conversion is
        // exact up to 16777216 in either direction.
        e->x = float(r.I32(t + L::TILE_X));
        e->y = float(r.I32(t + L::TILE_Y));
        e->spriteIndex = r.I32(t + L::TILE_SPRITE);
        e->left = r.I32(t + L::TILE_LEFT);
        e->top = r.I32(t + L::TILE_TOP);
        e->width = r.I32(t + L::TILE_WIDTH);
        e->height = r.I32(t + L::TILE_HEIGHT);
        e->extra = r.F32(t + L::TILE_VALUE);  // the 32 bits as they stand
        e->xScale = r.F32(t + L::TILE_X_SCALE);
        e->yScale = r.F32(t + L::TILE_Y_SCALE);
        SplitColour(r.U32(t + L::TILE_COLOUR), &e->blend, &e->alpha);
        Add(room, layer, e);
    });
    each(r.U32(data + L::ASSET_SPRITES), [&](uint64_t s) {
        CLayerSpriteElement* e = CLayerManager::NewSpriteElement();
        // The name is not copied: it points into the image, as for the other named elements below.
        e->name = r.Text(r.U32(s + L::SPR_NAME));
        e->spriteIndex = r.I32(s + L::SPR_SPRITE);
        e->x = float(r.I32(s + L::SPR_X));
        e->y = float(r.I32(s + L::SPR_Y));
        e->xScale = r.F32(s + L::SPR_X_SCALE);
        e->yScale = r.F32(s + L::SPR_Y_SCALE);
        SplitColour(r.U32(s + L::SPR_COLOUR), &e->blend, &e->alpha);
        e->imageSpeed = r.F32(s + L::SPR_IMAGE_SPEED);
        e->speedType = r.I32(s + L::SPR_SPEED_TYPE);
        e->imageIndex = r.F32(s + L::SPR_IMAGE_INDEX);
        // The frame head starts at the frame the data asks for, so this line has to come after
        // imageIndex is set.
        e->frameHead = e->imageIndex;
        e->angle = r.F32(s + L::SPR_ANGLE);
        Add(room, layer, e);
    });
    each(r.U32(data + L::ASSET_SEQUENCES), [&](uint64_t s) {
        CLayerSequenceElement* e = CLayerManager::NewSequenceElement();
        e->name = r.Text(r.U32(s + L::SEQ_NAME));
        e->sequenceIndex = r.I32(s + L::SEQ_SEQUENCE);
        e->x = float(r.I32(s + L::SEQ_X));
        e->y = float(r.I32(s + L::SEQ_Y));
        e->xScale = r.F32(s + L::SEQ_X_SCALE);
        e->yScale = r.F32(s + L::SEQ_Y_SCALE);
        SplitColour(r.U32(s + L::SEQ_COLOUR), &e->blend, &e->alpha);
        e->playbackSpeed = r.F32(s + L::SEQ_SPEED);
        e->speedType = r.I32(s + L::SEQ_SPEED_TYPE);
        e->headPosition = r.F32(s + L::SEQ_HEAD);
        e->angle = r.F32(s + L::SEQ_ANGLE);
        Add(room, layer, e);
    });
    each(r.U32(data + L::ASSET_PARTICLES), [&](uint64_t s) {
        CLayerParticleElement* e = CLayerManager::NewParticleElement();
        e->name = r.Text(r.U32(s + L::PS_NAME));
        e->systemId = r.I32(s + L::PS_ID);
        e->systemAsset = r.I32(s + L::PS_ASSET);
        e->x = float(r.I32(s + L::PS_X));
        e->y = float(r.I32(s + L::PS_Y));
        e->xScale = r.F32(s + L::PS_X_SCALE);
        e->yScale = r.F32(s + L::PS_Y_SCALE);
        SplitColour(r.U32(s + L::PS_COLOUR), &e->blend, &e->alpha);
        e->angle = r.F32(s + L::PS_ANGLE);
        Add(room, layer, e);
    });
    each(r.U32(data + L::ASSET_TEXTS), [&](uint64_t s) {
        CLayerTextElement* e = CLayerManager::NewTextElement();
        e->name = r.Text(r.U32(s + L::TX_NAME));
        e->x = float(r.I32(s + L::TX_X));
        e->y = float(r.I32(s + L::TX_Y));
        e->font = r.I32(s + L::TX_FONT);
        e->xScale = r.F32(s + L::TX_X_SCALE);
        e->yScale = r.F32(s + L::TX_Y_SCALE);
        e->angle = r.F32(s + L::TX_ANGLE);
        SplitColour(r.U32(s + L::TX_COLOUR), &e->blend, &e->alpha);
        e->xOrigin = r.F32(s + L::TX_X_ORIGIN);
        e->yOrigin = r.F32(s + L::TX_Y_ORIGIN);
        // The text stays in the image, and textShared goes with it to tell it from a text the
        // element owns. Code that replaces the text has to keep the flag in step.
        e->text = ImageTextPtr(r, r.U32(s + L::TX_TEXT));
        e->textShared = 1;
        e->alignment = r.U32(s + L::TX_ALIGNMENT);
        e->charSpacing = r.F32(s + L::TX_CHAR_SPACING);
        e->lineSpacing = r.F32(s + L::TX_LINE_SPACING);
        e->paragraphSpacing = r.F32(s + L::TX_PARA_SPACING);
        e->frameWidth = r.F32(s + L::TX_FRAME_WIDTH);
        e->frameHeight = r.F32(s + L::TX_FRAME_HEIGHT);
        e->wrap = r.I32(s + L::TX_WRAP) != 0;
        e->wrapMode = r.I32(s + L::TX_WRAP_MODE);
        e->origin = r.I32(s + L::TX_ORIGIN);
        Add(room, layer, e);
    });
}

// Turns one checked layer record into a layer of the room. It has no way to fail, so CheckLayer
// must have passed for the same offset. The elements are added while the layer is still outside
// the room's list; the layer goes in at the end.
void BuildLayer(const ImageReader& r, uint32_t off, CRoom* room) {
    CLayer* l = LayerPool_TakeLayer();
    // Points into the image; nameShared marks that the layer does not own the text.
    l->name = ImageTextPtr(r, r.U32(off + L::NAME));
    l->nameShared = 1;
    // Layers keep the id from the data, whereas their elements get new ones in Add.
    l->id = r.I32(off + L::ID);
    l->depth = r.I32(off + L::DEPTH);
    l->xOffset = r.F32(off + L::X_OFFSET);
    l->yOffset = r.F32(off + L::Y_OFFSET);
    l->hSpeed = r.F32(off + L::H_SPEED);
    l->vSpeed = r.F32(off + L::V_SPEED);
    l->visible = r.I32(off + L::VISIBLE) != 0;
    // The requested and the actual state start equal.
    l->fxEnabled = l->fxEnabledRequested = r.I32(off + L::EFFECT_ENABLED) != 0;
    l->kind = kLayerKindRoom;
    l->dynamic = 0;
    // Without an effect type name effectInfo is left as the pool gave it, even on a layer of the
    // effect type; the case below tests for null for that reason.
    if (r.U32(off + L::EFFECT_TYPE) != 0) l->effectInfo = BuildEffectInfo(r, off);
    const int32_t n = r.I32(off + L::EFFECT_COUNT);
    const uint64_t data = uint64_t(off) + L::HEAD_SIZE + uint64_t(uint32_t(n)) * L::PROPERTY_SIZE;
    switch (r.I32(off + L::TYPE)) {
        case L::TYPE_BACKGROUND: {
            auto* e = static_cast<CLayerBackgroundElement*>(LayerPool_TakeElement(eLayerElement_Background));
            e->name = l->name;
            // The background object comes with the element from the pool. It is reset to its
            // defaults first, so that no field missing from the data keeps an earlier value.
            LayerBackground* b = e->background;
            *b = LayerBackground{};
            b->visible = r.I32(data + L::BG_VISIBLE) != 0;
            b->foreground = r.I32(data + L::BG_FOREGROUND) != 0;
            b->spriteIndex = r.I32(data + L::BG_SPRITE);
            b->htiled = r.I32(data + L::BG_HTILED) != 0;
            b->vtiled = r.I32(data + L::BG_VTILED) != 0;
            b->stretch = r.I32(data + L::BG_STRETCH) != 0;
            SplitColour(r.U32(data + L::BG_COLOUR), &b->blend, &b->alpha);
            b->imageIndex = r.F32(data + L::BG_IMAGE_INDEX);
            b->imageSpeed = r.F32(data + L::BG_IMAGE_SPEED);
            b->speedType = r.I32(data + L::BG_SPEED_TYPE);
            Add(room, l, e);
            break;
        }
        case L::TYPE_INSTANCES: {
            const int32_t count = r.I32(data);
            for (int32_t k = 0; k < count; ++k) {
                auto* e = static_cast<CLayerInstanceElement*>(LayerPool_TakeElement(eLayerElement_Instance));
                // Only the id is known at this point; the pointer stays null until something else
                // links the instance.
                e->instanceId = r.I32(data + 4 + 4ull * uint32_t(k));
                e->instance = nullptr;
                Add(room, l, e);
            }
            break;
        }
        case L::TYPE_ASSETS: BuildAssets(r, data, room, l); break;
        case L::TYPE_TILES: {
            // No tileset: the layer is still made and inserted, but without a tile map element.
            if (r.I32(data + L::TM_TILESET) < 0) break;
            auto* e = static_cast<CLayerTilemapElement*>(LayerPool_TakeElement(eLayerElement_Tilemap));
            e->name = l->name;
            e->tilesetIndex = r.I32(data + L::TM_TILESET);
            e->width = r.I32(data + L::TM_WIDTH);
            e->height = r.I32(data + L::TM_HEIGHT);
            size_t bytes = 0;
            const uint8_t* runs = r.base + data + L::TM_DATA;
            // The result is not tested, since CheckLayer has already measured the same bytes with
            // the same count. The call is repeated for the length alone.
            Tilemap_MeasureRLE(runs, r.size - size_t(data + L::TM_DATA), e->width * e->height, &bytes);
            // tiles points at the encoded runs in the image, not at width * height cells, and may
            // not be aligned for uint32_t. It must go through Tilemap_DecodeRLE before it can be
            // indexed; encodedBytes gives the length of the runs.
            e->tiles = reinterpret_cast<uint32_t*>(const_cast<uint8_t*>(runs));
            e->encodedBytes = uint32_t(bytes);
            Add(room, l, e);
            break;
        }
        case L::TYPE_EFFECT:
            if (l->effectInfo != nullptr) l->effectInfo->singleLayer = 0;
            break;
        default: break;
    }
    // Last, so the layer enters the room's list with its depth set and its elements in place.
    Layer_InsertByDepth(room, l);
    // Keeps the highest layer id seen in any data so far; loading a list with lower ids does not
    // bring it down.
    if (l->id > g_LayerMaxDataId) g_LayerMaxDataId = l->id;
}

}  // namespace layer_data_cpp

// Finds how many bytes the runs for count cells take, without writing cells. A header of 128 or
// more is followed by one word that stands for (h & 127) + 1 cells, a lower one by h separate
// words. Example for 5 cells: 0x82 and one word (3 cells, 5 bytes), then 0x02 and two words (2
// cells, 9 bytes) give 14. False when the source ends too early; bytes is then left unset. A count
// of 0 or less gives 0 bytes.
bool Tilemap_MeasureRLE(const uint8_t* source, size_t sourceSize, int32_t count, size_t* bytes) {
    size_t at = 0;
    int64_t written = 0;
    while (written < count) {
        if (at >= sourceSize) return false;
        const uint8_t h = source[at++];
        const size_t words = h >= 128 ? 1 : h;
        // Written as a subtraction because at never exceeds sourceSize, so neither side can wrap.
        if (words * 4 > sourceSize - at) return false;
        at += words * 4;
        // A last run may go past count; it is accepted and its bytes counted whole. A header of 0
        // adds no cells but still uses up a byte, so the loop ends in any case.
        written += h >= 128 ? (h & 127) + 1 : h;
    }
    *bytes = at;
    return true;
}

// Expands the runs into count cells, in the format Tilemap_MeasureRLE walks. Failure is not
// returned: a stream that is too short or too long ends in a console message, and cells it did not
// reach keep what destination held.
void Tilemap_DecodeRLE(const uint8_t* source, size_t sourceSize, uint32_t* destination, int32_t count) {
    if (count == 0) return;
    if (count < 0) {
        g_DebugConsole->Output("size mismatch got %d expected %d - sz=%d\n", 0, count, count);
        return;
    }
    size_t at = 0;
    // described counts the cells the runs stand for, written those stored. Only written is capped
    // at count, which keeps the destination from being overrun. Example: a run of 5 with a count
    // of 3 stores 3 cells and reports "got 5 expected 3 - sz=-2".
    int64_t described = 0, written = 0;
    while (described < count) {
        if (at >= sourceSize) break;
        const uint8_t h = source[at++];
        if (h >= 128) {
            if (sourceSize - at < 4) break;
            uint32_t word;
            // Words follow one-byte headers and can start at any address, so they are copied
            // bytewise rather than read through a uint32_t pointer.
            std::memcpy(&word, source + at, 4);
            at += 4;
            const int32_t run = (h & 127) + 1;
            for (int32_t k = 0; k < run && written < count; ++k) destination[written++] = word;
            described += run;
        } else {
            for (int32_t k = 0; k < h; ++k) {
                // Leaves the inner loop only; the test after it decides whether the outer loop
                // ends too.
                if (sourceSize - at < 4) break;
                uint32_t word;
                std::memcpy(&word, source + at, 4);
                at += 4;
                // Surplus words of the last run are read and counted but not stored.
                if (written < count) destination[written++] = word;
                ++described;
            }
            if (described < count && at >= sourceSize) break;
        }
    }
    if (described != count) {
        g_DebugConsole->Output("size mismatch got %d expected %d - sz=%d\n", int32_t(described), count,
                               int32_t(int64_t(count) - described));
    }
}

// Fills the pools and resets the state that goes with them. The flag at the end keeps
// BuildLayersFromData from calling it again, while a direct call runs the whole of it each time.
void CLayerManager::InitPools() {
    LayerPools_Init();
    Layer_FreeScriptInstance();
    g_TileGlobalMask = 0x7FFFFFFFu;
    g_LayerPoolsMade = true;
}

// Works in two passes: all layers are checked, then all are built, so a fault in the last one
// still leaves the room unchanged. On false, error holds the reason; on true it is not written.
// The layers keep pointers into image (names, texts, tile runs), so it must outlive them.
bool CLayerManager::BuildLayersFromData(CRoom* room, uint8_t* image, size_t imageSize, uint32_t listOffset,
                                        char* error, size_t errorSize) {
    using namespace layer_data_cpp;
    const Why why{error, errorSize};
    // No room or no list is a success with nothing to do, as is a list of 0 layers below.
    if (room == nullptr || listOffset == 0) return true;
    const ImageReader r{image, imageSize};
    if (!r.Has(listOffset, 4)) return Refuse(why, "layer list at %u lies outside the file", listOffset);
    const uint32_t count = r.U32(listOffset);
    if (count == 0) return true;
    if (!r.Has(uint64_t(listOffset) + 4, uint64_t(count) * 4)) {
        return Refuse(why, "layer list at %u: %u layers do not fit in the file", listOffset, count);
    }
    for (uint32_t k = 0; k < count; ++k) {
        if (!CheckLayer(r, r.U32(uint64_t(listOffset) + 4 + 4ull * k), int32_t(k), why)) return false;
    }
    // Comes after the checks, so a refused list does not touch the pools, and before the first
    // layer is taken from them.
    if (!g_LayerPoolsMade) InitPools();
    for (uint32_t k = 0; k < count; ++k) BuildLayer(r, r.U32(uint64_t(listOffset) + 4 + 4ull * k), room);
    return true;
}
