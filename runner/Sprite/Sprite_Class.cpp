// The sprite record: clearing, reading a SPRT record, masks, and the mask
// test of precise collisions.
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "runner/Code/Console.h"
#include "runner/Code/GC.h"
#include "runner/Graphics/Bitmap.h"
#include "runner/Graphics/TextureTable.h"
#include "runner/Support/ImageReader.h"
#include "runner/Variable/QXObjectBase.h"
#include "runner/Sprite/Sprite_Class.h"
#include "runner/Sprite/VectorData.h"
#include "tools/datafile/DataFileLayout.h"

void Sprite_ReportSkeletonError(const char* spriteName);

namespace {
// A skeleton record goes, and is loaded, through the skeleton hooks.
void FreeSkeleton(CSkeletonSprite* skeleton) {
    if (skeleton != nullptr && Sprite_SkeletonHooks().free != nullptr) Sprite_SkeletonHooks().free(skeleton);
}
bool SkeletonLoaded(const CSkeletonSprite* skeleton) {
    return Sprite_SkeletonHooks().loaded != nullptr && Sprite_SkeletonHooks().loaded(skeleton);
}

SpriteSequenceHooks s_sequenceHooks{};
// The collector lets go of a sprite's own sequence.
void ForgetSequence(CSequence* sequence) {
    if (sequence != nullptr && s_sequenceHooks.object != nullptr) RemoveGlobalObject(s_sequenceHooks.object(sequence));
}
}  // namespace

void Sprite_SetSequenceHooks(const SpriteSequenceHooks* hooks) {
    s_sequenceHooks = hooks != nullptr ? *hooks : SpriteSequenceHooks{};
}

const SpriteSequenceHooks& Sprite_SequenceHooks() { return s_sequenceHooks; }

namespace sprite_record {

// Record layout (offsets from the record's start), from the data-file layout.
namespace sprt = datafile::sprt;
constexpr uint32_t kWidth = sprt::WIDTH, kHeight = sprt::HEIGHT, kLeft = sprt::BBOX_LEFT, kRight = sprt::BBOX_RIGHT,
                   kBottom = sprt::BBOX_BOTTOM, kTop = sprt::BBOX_TOP, kTransparent = sprt::TRANSPARENT,
                   kSmooth = sprt::SMOOTH, kPreload = sprt::PRELOAD, kBBoxMode = sprt::BBOX_MODE,
                   kCollision = sprt::COLLISION_KIND, kXOrigin = sprt::X_ORIGIN, kYOrigin = sprt::Y_ORIGIN,
                   kFrames = sprt::FRAME_COUNT, kVersion = sprt::VERSION, kKind = sprt::KIND, kSpeed = sprt::SPEED,
                   kSpeedType = sprt::SPEED_TYPE, kSequence = sprt::SEQUENCE;
constexpr uint32_t kExtended = sprt::EXTENDED;
constexpr uint32_t kEntrySize = datafile::tpag::ENTRY_SIZE;
constexpr uint32_t kNineSliceSize = sprt::NINE_SLICE_SIZE;

// A sequence's origin truncated toward zero; a file's origin beyond what an
// int32 holds saturates, NaN is 0.
int32_t TruncatedOrigin(float v) {
    if (std::isnan(v)) return 0;
    if (v >= 2147483647.0f) return INT32_MAX;
    if (v <= -2147483648.0f) return INT32_MIN;
    return int32_t(std::trunc(v));
}

// A cursor over the image that reports the first read outside it.
struct Cursor {
    const ImageReader& r;
    uint64_t at;
    int32_t slot;
    bool ok = true;

    bool Need(uint64_t bytes, const char* what) {
        if (ok && !r.Has(at, bytes)) {
            g_ErrorConsole->Output("SPRT: sprite %d: %s at offset %llu lies outside the file\n", slot, what,
                                   static_cast<unsigned long long>(at));
            ok = false;
        }
        return ok;
    }
    uint32_t U32(const char* what) {
        if (!Need(4, what)) return 0;
        const uint32_t v = r.U32(at);
        at += 4;
        return v;
    }
};

bool Fail(int32_t slot, const char* what) {
    g_ErrorConsole->Output("SPRT: sprite %d: %s\n", slot, what);
    return false;
}

// n page-entry offsets at the cursor into an owned pointer array (null for
// offset 0); every entry must lie inside the image.
bool ReadEntries(Cursor& c, uint32_t n, const TPageEntry*** out) {
    *out = nullptr;
    if (!c.Need(uint64_t(n) * 4, "page entry offsets")) return false;
    if (n == 0) return true;
    auto** entries = new const TPageEntry*[n];
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t e = c.r.U32(c.at + 4 * uint64_t(i));
        if (e != 0 && !c.r.Has(e, kEntrySize)) {
            g_ErrorConsole->Output("SPRT: sprite %d: page entry %u at offset %u lies outside the file\n", c.slot, i,
                                   e);
            delete[] entries;
            c.ok = false;
            return false;
        }
        entries[i] = e != 0 ? reinterpret_cast<const TPageEntry*>(c.r.base + e) : nullptr;
    }
    c.at += uint64_t(n) * 4;
    *out = entries;
    return true;
}

}  // namespace sprite_record

CSprite::~CSprite() { Clear(); }

// Lets go of the sprite's object; with the collector off the last holder
// deletes it (others may still hold a shared object).
void CSprite::ReleaseNineSlice() {
    CNineSliceData* old = nineSlice;
    nineSlice = nullptr;
    if (old == nullptr) return;
    if (old->holders > 0) --old->holders;
    if (!g_GCActive && old->holders == 0) CNineSliceData::Delete(old);
}

void CSprite::SetNineSlice(CNineSliceData* data) {
    if (nineSlice != data) {
        if (data != nullptr) ++data->holders;
        ReleaseNineSlice();
    }
    nineSlice = data;
    if (!g_GCActive) return;
    if (data != nullptr) {
        if (gcProxy == nullptr) gcProxy = new Sprite_GCProxy(this);
        GC_WriteBarrier(gcProxy, data);
    } else if (gcProxy != nullptr) {
        gcProxy->Detach();
        gcProxy = nullptr;
    }
}

void CSprite::Clear() {
    // The vector records and the skeleton data are the sprite's.
    FreeSWF();
    FreeSVG();
    FreeSkeleton(skeleton);  // frees its page textures
    skeleton = nullptr;
    if (ownsPageEntries && pageEntries != nullptr) {
        for (int32_t i = 0; i < ownedEntryCount; ++i) {
            GR_Texture_ForgetEntry(pageEntries[i]);
            delete pageEntries[i];
        }
    }
    delete[] pageEntries;
    pageEntries = nullptr;
    ownsPageEntries = 0;
    ownedEntryCount = 0;
    pageCount = 0;
    for (int32_t i = 0; i < bitmapCount; ++i) delete bitmaps[i];
    delete[] bitmaps;
    bitmaps = nullptr;
    bitmapCount = 0;
    ForgetSequence(ownedSequence);
    ownedSequence = nullptr;
    sequence = nullptr;
    if (gcProxy != nullptr) gcProxy->Detach();
    gcProxy = nullptr;
    // With the collector on, the object is the collector's from now on.
    ReleaseNineSlice();
    for (int32_t i = 0; i < textureCount; ++i)
        if (textures[i] >= 0) GR_Texture_Free(textures[i]);
    delete[] textures;
    textures = nullptr;
    textureCount = 0;
    if (ownsMasks) {
        for (int32_t i = 0; i < maskCount; ++i) delete[] masks[i].bits;
        delete[] masks;
    }
    masks = nullptr;
    maskCount = 0;
    ownsMasks = 0;
    fileMasks = nullptr;
    fileMaskCount = 0;
    name = nullptr;
    index = 0;
    kind = kSpriteKindBitmap;
    bboxMode = 0;
    bboxLeft = bboxTop = bboxRight = bboxBottom = 0;
    frameCount = 0;
    width = height = 1;
    xOrigin = yOrigin = 0;
    collisionKind = kSpriteCollisionPrecise;
    transparent = 1;
    smooth = 0;
    preload = 1;
}

int32_t Sprite_BoundingRadius(int32_t w, int32_t h, int32_t ox, int32_t oy) {
    // A corner lies up to 2^32 from the origin, whose square passes 64-bit
    // integers: squares in doubles (exact for every sprite of real size).
    auto corner = [](int64_t a, int64_t b) {
        const float d = std::sqrt(float(double(a) * double(a) + double(b) * double(b)));
        const float up = std::ceil(d);
        return up >= 2147483647.0f ? int32_t(0x7FFFFFFF) : int32_t(up);
    };
    const int64_t dx = int64_t(w) - ox, dy = int64_t(h) - oy;
    int32_t r = corner(ox, oy);
    for (int32_t d : {corner(dx, oy), corner(ox, dy), corner(dx, dy)}) r = d > r ? d : r;
    return r;
}

int32_t CSprite::MaskRowBytes() const {
    const double w = std::floor(double(bboxRight) - double(bboxLeft) + 1);
    return w > 0 && w <= 2147483647.0 ? int32_t((int64_t(w) + 7) / 8) : 0;
}

int32_t CSprite::MaskRows() const {
    const double h = std::floor(double(bboxBottom) - double(bboxTop) + 1);
    return h > 0 && h <= 2147483647.0 ? int32_t(h) : 0;
}

// The skeleton header and data after a skeleton sprite's entry offsets: format
// version K, a word not read, the JSON and atlas text lengths, then (K < 2)
// the single page's texture index, width and height or (2 <= K < 4) the page
// count; the texts and page rows follow. Every length is checked against the
// file; the texts are descrambled in a copy, never in the file image.
void CSprite::LoadSkeletonPayload(const uint8_t* image, size_t imageSize, uint64_t at) {
    FreeSkeleton(skeleton);
    skeleton = nullptr;
    const ImageReader r{image, imageSize};
    if (!r.Has(at, 16)) return;
    const uint32_t version = r.U32(at), jsonLength = r.U32(at + 8), atlasLength = r.U32(at + 12);
    if (version >= 4) return;
    const uint32_t words = version < 2 ? 7 : 5;
    if (!r.Has(at, uint64_t(words) * 4)) return;
    const uint64_t data = at + uint64_t(words) * 4;
    uint64_t size = uint64_t(jsonLength) + atlasLength;
    const uint32_t pages = version < 2 ? 1 : r.U32(at + 16);
    if (version >= 2) {
        if (pages == 0 || pages > 4096) return;
        size += uint64_t(pages) * 12;
    }
    if (!r.Has(data, size)) return;
    std::vector<uint8_t> copy(image + data, image + data + size);
    const SpriteSkeletonHooks& hooks = Sprite_SkeletonHooks();
    if (hooks.readEmbedded == nullptr) return;
    if (version < 2)
        skeleton = hooks.readEmbedded(copy.data(), copy.size(), jsonLength, atlasLength, 0, r.U32(at + 16),
                                      r.U32(at + 20), r.U32(at + 24), this);
    else
        skeleton = hooks.readEmbedded(copy.data(), copy.size(), jsonLength, atlasLength, pages, 0, 0, 0, this);
}

bool CSprite::LoadFromRecord(const uint8_t* image, size_t imageSize, uint32_t recordOffset, int32_t slot) {
    using namespace sprite_record;
    const char* keptName = name;
    const int32_t keptIndex = index;
    Clear();
    name = keptName;
    index = keptIndex;
    const ImageReader r{image, imageSize};
    const uint64_t at = recordOffset;
    if (!r.Has(at, kFrames + 4)) {
        g_ErrorConsole->Output("SPRT: sprite %d: record at offset %u lies outside the file\n", slot, recordOffset);
        return false;
    }
    width = r.I32(at + kWidth);
    height = r.I32(at + kHeight);
    bboxLeft = float(r.I32(at + kLeft));
    bboxRight = float(r.I32(at + kRight));
    bboxBottom = float(r.I32(at + kBottom));
    bboxTop = float(r.I32(at + kTop));
    transparent = r.U32(at + kTransparent) != 0;
    smooth = r.U32(at + kSmooth) != 0;
    preload = r.U32(at + kPreload) != 0;
    bboxMode = r.I32(at + kBBoxMode);
    collisionKind = r.I32(at + kCollision);
    xOrigin = r.I32(at + kXOrigin);
    yOrigin = r.I32(at + kYOrigin);
    const uint32_t frames = r.U32(at + kFrames);
    fromGameFile = 1;
    Cursor c{r, at + kVersion, slot};
    uint32_t sequenceAt = 0, nineSliceAt = 0;
    bool bitmapPayload = true;
    uint32_t f = frames;
    if (frames == kExtended) {
        if (!c.Need(kSequence - kVersion, "extended header")) return false;
        const int32_t version = r.I32(at + kVersion);
        kind = r.I32(at + kKind);
        playbackSpeed = r.F32(at + kSpeed);
        playbackSpeedType = r.I32(at + kSpeedType);
        c.at = at + kSequence;
        if (version >= int32_t(sprt::SEQUENCE_SINCE)) sequenceAt = c.U32("sequence offset");
        if (version >= int32_t(sprt::NINE_SLICE_SINCE)) nineSliceAt = c.U32("nine-slice offset");
        if (!c.ok) return false;
        frameCount = 0;
        if (kind == kSpriteKindBitmap) {
            f = c.U32("frame count");
        } else if (kind == kSpriteKindSWF || kind == kSpriteKindSVG) {
            bitmapPayload = false;
            const int32_t format = int32_t(c.U32("vector format version"));
            if (!c.ok) return false;
            if (format >= (kind == kSpriteKindSWF ? sprt::SWF_PAGES_SINCE : sprt::SVG_PAGES_SINCE)) {
                const uint32_t pages = c.U32("page count");
                if (!c.ok || !ReadEntries(c, pages, &pageEntries)) return false;
                pageCount = int32_t(pages);
            }
            // The vector data run to the end of the image at most.
            const uint8_t* words = image + c.at;
            const size_t wordCount = size_t((imageSize - c.at) / 4);
            const bool read = kind == kSpriteKindSWF ? LoadSWF(words, wordCount, xOrigin, yOrigin)
                                                     : LoadSVG(words, wordCount, xOrigin, yOrigin, format);
            if (!read) {
                g_ErrorConsole->Output("SPRT: sprite %d (%s): %s\n", slot, name != nullptr ? name : "", Vector_LastError());
                return false;
            }
        } else if (kind == kSpriteKindSkeleton) {
            bitmapPayload = false;
            const uint32_t pages = c.U32("page count");
            if (!c.ok || !ReadEntries(c, pages, &pageEntries)) return false;
            pageCount = int32_t(pages);
            frameCount = kSpriteSkeletonFrameCount;
            LoadSkeletonPayload(image, imageSize, c.at);
            // Without skeleton data the sprite stays a skeleton sprite that
            // draws nothing.
            if (skeleton == nullptr || !SkeletonLoaded(skeleton)) Sprite_ReportSkeletonError(name);
        } else {
            return Fail(slot, "unknown sprite kind");
        }
    } else if (frames == 0) {
        f = c.U32("frame count");
    }
    if (!c.ok) return false;
    if (bitmapPayload) {
        if (f > 0x7FFFFFFFu) return Fail(slot, "frame count out of range");
        if (!ReadEntries(c, f, &pageEntries)) return false;
        frameCount = int32_t(f);
        const uint32_t m = c.U32("mask count");
        if (!c.ok) return false;
        fileMaskCount = 0;
        fileMasks = nullptr;
        if (m > 0) {
            const int32_t rowBytes = MaskRowBytes(), rows = MaskRows();
            if (rowBytes <= 0 || rows <= 0) return Fail(slot, "masks given for an empty collision box");
            // Each mask is below 2^59 bytes; their count is checked against
            // what the image holds before multiplying.
            const uint64_t perMask = uint64_t(rowBytes) * uint64_t(rows);
            const uint64_t bytes = m <= imageSize / perMask ? uint64_t(m) * perMask : ~uint64_t(0);
            if (m > 0x7FFFFFFFu || !c.Need(bytes, "mask block")) return false;
            fileMaskCount = int32_t(m);
            separateMasks = m == f;
            fileMasks = image + c.at;
        }
        boundingRadius = Sprite_BoundingRadius(width, height, xOrigin, yOrigin);
    }
    if (sequenceAt != 0) {
        // The record starts after a word that is not read. The sequence is
        // the sprite's (not listed in the sequence table) and gives the
        // sprite its origin, truncated toward zero.
        if (!r.Has(sequenceAt, 8)) return Fail(slot, "the sequence record lies outside the file");
        std::string error = "no sequence reader";
        float sequenceX = 0, sequenceY = 0;
        CSequence* read = s_sequenceHooks.read != nullptr && s_sequenceHooks.object != nullptr
                              ? s_sequenceHooks.read(image, imageSize, size_t(sequenceAt) + 4, imageSize, &error,
                                                     &sequenceX, &sequenceY)
                              : nullptr;
        if (read == nullptr) {
            g_ErrorConsole->Output("SPRT: sprite %d: %s\n", slot, error.c_str());
            return false;
        }
        ForgetSequence(ownedSequence);
        ownedSequence = sequence = read;
        AddGlobalObject(s_sequenceHooks.object(read));  // the sprite's while it lives; then the collector's
        xOrigin = TruncatedOrigin(sequenceX);
        yOrigin = TruncatedOrigin(sequenceY);
        if (kind == kSpriteKindBitmap) boundingRadius = Sprite_BoundingRadius(width, height, xOrigin, yOrigin);
    }
    if (nineSliceAt != 0) {
        if (!r.Has(nineSliceAt, kNineSliceSize)) {
            g_ErrorConsole->Output("SPRT: sprite %d: nine-slice record at offset %u lies outside the file\n", slot,
                                   nineSliceAt);
            return false;
        }
        auto* n = new CNineSliceData();
        n->left = r.I32(nineSliceAt);
        n->top = r.I32(nineSliceAt + 4);
        n->right = r.I32(nineSliceAt + 8);
        n->bottom = r.I32(nineSliceAt + 12);
        n->enabled = r.I32(nineSliceAt + 16) != 0;
        for (int i = 0; i < 5; ++i) n->tileMode[i] = r.I32(nineSliceAt + 20 + 4 * uint32_t(i));
        n->changed = true;
        SetNineSlice(n);
    }
    return true;
}

