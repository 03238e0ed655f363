// A sprite's frames: their textures and runtime page entries, bitmaps read
// back from texture pages, bounding boxes, collision masks and the mask
// test; and the small geometric routines of the sprite code.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "runner/Code/Console.h"
#include "runner/Code/Error.h"
#include "runner/Graphics/Bitmap.h"
#include "runner/Graphics/DeviceTexture.h"
#include "runner/Graphics/Graphics.h"
#include "runner/Graphics/Matrix.h"
#include "runner/Graphics/SurfaceTable.h"
#include "runner/Graphics/TextureTable.h"
#include "runner/Option/Options.h"
#include "runner/Platform/MemoryManager.h"
#include "runner/Sprite/Sprite_Class.h"

namespace sprite_frames {

// Brings a frame number into [0, count). C++ keeps the sign of the dividend, so Wrap(-1, 4) gets
// -1 from the remainder and adds 4 to give 3. An empty count gives 0, which is not a usable index,
// so callers check for an empty table first.
int32_t Wrap(int32_t frame, int32_t count) {
    if (count <= 0) return 0;
    const int32_t m = frame % count;
    return m < 0 ? m + count : m;
}

// Opaque bounds of a bitmap over pixels whose alpha word passes the test
// (pixel & 0xFF000000) > threshold; false for none.
bool AlphaBounds(const CBitmap32* b, int32_t w, int32_t h, uint64_t threshold, int32_t out[4]) {
    if (b == nullptr || !b->IsValid()) return false;
    int length = 0;
    const uint32_t* px = b->GetData(&length);
    if (px == nullptr) return false;
    // The scan is clipped to the smaller of the caller's size and the bitmap's, but pixel rows are
    // still stepped by the bitmap's own width.
    w = std::min(w, b->GetWidth());
    h = std::min(h, b->GetHeight());
    // The box starts inside out, so the first pixel that passes sets all four edges. An r still at
    // -1 after the loops means that no pixel passed.
    int32_t l = w, t = h, r = -1, bo = -1;
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            // The alpha stays in the top byte, so the threshold is on that scale: 0 accepts alpha
            // 1 and up, while 0x7F000000 accepts only 128 and up.
            if (uint64_t(px[size_t(y) * size_t(b->GetWidth()) + size_t(x)] & 0xFF000000u) <= threshold) continue;
            l = std::min(l, x), r = std::max(r, x), t = std::min(t, y), bo = std::max(bo, y);
        }
    if (r < 0) return false;
    out[0] = l, out[1] = t, out[2] = r, out[3] = bo;
    return true;
}

bool IsVector(const CSprite* s) { return s->kind == kSpriteKindSWF || s->kind == kSpriteKindSVG; }

}  // namespace sprite_frames

using namespace sprite_frames;

// The result has two meanings: with a page entry table it is the address of a TPageEntry,
// otherwise a texture number. A sprite that has neither gives -1, but a null slot in the entry
// table comes back as 0.
intptr_t CSprite::GetTexture(int32_t frame) const {
    if (IsVector(this) || frameCount < 1) return -1;
    const int32_t f = Wrap(frame, frameCount);
    if (pageEntries != nullptr) return reinterpret_cast<intptr_t>(pageEntries[f]);
    if (textures != nullptr && f < textureCount) return textures[f];
    return -1;
}

// A null result means there is no mask to ask, and PointInMask then treats the sprite as solid
// everywhere. Masks built at run time take precedence: once they exist, an unusable one gives null
// and the file's masks are not tried.
const uint8_t* CSprite::GetFrameMask(int32_t frame) const {
    const size_t bytes = size_t(MaskRowBytes()) * size_t(MaskRows());
    if (bytes == 0) return nullptr;
    if (maskCount > 0 && masks != nullptr) {
        const SpriteMask& m = masks[separateMasks ? Wrap(frame, maskCount) : 0];
        // A box changed since the masks were built (mode or manual box)
        // would read past them: such a mask is not used.
        return m.bits != nullptr && m.size >= bytes ? m.bits : nullptr;
    }
    if (fileMasks == nullptr || fileMaskCount <= 0) return nullptr;
    const int32_t m = separateMasks ? Wrap(frame, fileMaskCount) : 0;
    // File masks lie back to back, each exactly as long as the current box needs, so the offset of
    // frame m depends on the box: with 4 row bytes and 32 rows, frame 2 starts at byte 256.
    return fileMasks + size_t(m) * bytes;
}

// Takes a point in image coordinates with the scale already divided out. A nine-slice sprite needs
// the scale again to find which band the point is in and to map it back to the source image; after
// that both kinds of sprite share the same box and bit lookup. A null mask answers true before any
// box check, so callers that need an outer limit must test it themselves.
bool CSprite::PointInMask(float x, float y, const uint8_t* mask, float xscale, float yscale, bool whole) const {
    if (mask == nullptr) return true;
    if (NineSliceEnabled()) {
        const CNineSliceData& n = *nineSlice;
        const float sx = std::fabs(xscale), sy = std::fabs(yscale);
        const float W = float(width), H = float(height);
        const float L = float(n.left), T = float(n.top), R = float(n.right), B = float(n.bottom);
        // Borders keep their size in the room, so in divided coordinates they are border / scale
        // wide. With W = 32, borders of 8 and a scale of 2, x below 4 is the left band and x from
        // 28 is the right one.
        const int col = x < L / sx ? 0 : (x >= W - R / sx ? 2 : 1);
        const int row = y < T / sy ? 0 : (y >= H - B / sy ? 2 : 1);
        // Corners keep -1: both of their axes fall in outer bands, whose formulas ignore the mode.
        // An edge band uses its mode along one axis only, and the centre uses its mode along both.
        int mode = -1;
        if (row == 0 && col == 1) mode = n.tileMode[1];
        else if (row == 2 && col == 1) mode = n.tileMode[3];
        else if (row == 1) mode = n.tileMode[col == 0 ? 0 : (col == 1 ? 4 : 2)];
        if (mode == kNineSliceHide) return false;
        // One axis from the stretched picture back into the image.
        auto axis = [](float v, int band, int m, float s, float size, float lo, float hi, bool* miss) {
            // Length of the middle band in divided coordinates: 32 - 4 - 4 = 24 for size 32,
            // borders of 8 and scale 2. It is negative when the scaled picture is too small for
            // both borders.
            const float stretched = (size - hi / s) - lo / s;
            if (band == 0) return v * s;
            // Measured from the far edge, so v = 30 at scale 2 gives 32 - 2 * 2 = 28. When the
            // borders overlap, the negative middle length shifts this band to begin where the
            // first one ends: at scale 0.25, v = 32 maps to 24, the start of the right border.
            if (band == 2) return size - (size - v - std::min(stretched, 0.0f)) * s;
            const float tile = size - hi - lo;
            if (m == kNineSliceStretch) {
                // Spreads the middle of the image evenly over the band: v = 16 gives t = 12 / 24 =
                // 0.5 and image position 8 + 8 = 16. The test for a positive length avoids a
                // division by zero.
                const float t = stretched > 0 ? (v - lo / s) / stretched : 0.0f;
                return lo + t * tile;
            }
            // The other modes draw the middle at its natural size, so d counts image pixels from
            // its start. At scale 2, with a border of 8 and a tile of 16, v = 14 gives d = 20,
            // which is in copy k = 1: repeating reads image position 12, mirroring reads 20. At a
            // scale of 1 or less there is no second copy to handle.
            float d = (v - lo / s) * s;
            if (s > 1 && tile > 0) {
                const int32_t k = int32_t(d / tile);
                if (k > 0) {
                    if (m == kNineSliceBlank) *miss = true;
                    if (m == kNineSliceRepeat || m == kNineSliceMirror) d -= float(k) * tile;
                    if (m == kNineSliceMirror && (k & 1) != 0) d = tile - d;
                }
            }
            return lo + d;
        };
        bool miss = false;
        x = axis(x, col, mode, sx, W, L, R, &miss);
        y = axis(y, row, mode, sy, H, T, B, &miss);
        // A miss on either axis empties the point, so blank filling shows just the first tile
        // horizontally and vertically.
        if (miss) return false;
    }
    // Flooring matters just below zero: -0.5 becomes -1 and misses a box that starts at 0, while
    // the plain conversion further down would cut it to 0 and hit.
    if (whole) x = std::floor(x), y = std::floor(y);
    // This check must precede the conversion, because turning NaN or an out-of-range float into
    // int32_t is undefined.
    if (!std::isfinite(x) || !std::isfinite(y) || std::fabs(x) > 2e9f || std::fabs(y) > 2e9f) return false;
    const int32_t xi = int32_t(x), yi = int32_t(y);
    if (float(xi) < bboxLeft || float(xi) > bboxRight || float(yi) < bboxTop || float(yi) > bboxBottom) return false;
    const int32_t c = xi - int32_t(bboxLeft), r = yi - int32_t(bboxTop);
    // The box may have fractional edges while the mask has whole rows and bytes, so the index is
    // checked against the mask's real extent as well.
    if (c < 0 || r < 0 || r >= MaskRows() || c >= MaskRowBytes() * 8) return false;
    // Bits run from the highest down: column 10 is in byte 1 under 0x80 >> 2 = 0x20.
    return (mask[size_t(r) * size_t(MaskRowBytes()) + size_t(c >> 3)] & (0x80u >> (c & 7))) != 0;
}

// Unlike GetTexture and GetFrameMask, this does not wrap the frame number; one out of range leaves
// the zero box.
void CSprite::GetFrameBounds(float out[4], int32_t frame) const {
    out[0] = out[1] = out[2] = out[3] = 0;
    if (frame < 0 || frame >= frameCount) return;
    // Vector shapes are not read yet: their frames have no bounds.
    if (IsVector(this)) return;
    if (pageEntries != nullptr) {
        const TPageEntry* e = pageEntries[frame];
        if (e == nullptr) return;
        // Right and bottom are offset plus size, one past the last pixel: offset 3 and width 10
        // give 13.
        out[0] = e->xOffset, out[1] = e->yOffset, out[2] = float(e->xOffset + e->w), out[3] = float(e->yOffset + e->h);
        return;
    }
    if (bitmaps != nullptr && frame < bitmapCount && bitmaps[frame] != nullptr) bitmaps[frame]->GetOpaqueBounds(out);
}

// Gives the box relative to the origin, scaled and mirrored but not rotated. With columns 0 to 31,
// origin 16 and scale 2, the horizontal edges are (0 - 16) * 2 = -32 and (32 - 16) * 2 = 32.
// Absolute scales are used first and the sign is applied at the end, so the nine-slice mapping
// never sees a negative size.
void CSprite::GetScaledBoundingBox(float out[4], float xscale, float yscale) const {
    const float sx = std::fabs(xscale), sy = std::fabs(yscale);
    const float r1 = bboxRight + 1, b1 = bboxBottom + 1;
    // The collision compatibility option counts the right and bottom edges in.
    const float u = Option_IsSet(kOptionCollisionCompatibility) ? 1.0f : 0.0f;
    float l, t, r, b;
    if (!NineSliceEnabled()) {
        l = (bboxLeft - float(xOrigin)) * sx, r = (r1 - float(xOrigin)) * sx;
        t = (bboxTop - float(yOrigin)) * sy, b = (b1 - float(yOrigin)) * sy;
    } else {
        const CNineSliceData& n = *nineSlice;
        const float W = float(width), H = float(height);
        if (bboxLeft == 0 && bboxTop == 0 && std::trunc(r1) == std::trunc(W - 1 + u) &&
            std::trunc(b1) == std::trunc(H - 1 + u)) {
            l = 0, t = 0, r = r1 * sx, b = b1 * sy;
        } else {
            // Maps an image edge into the scaled picture, the reverse direction of PointInMask.
            // With size 32, borders of 8 and scale 2 the picture is 64 long and its centre 48:
            // edge 16 goes to 8 + 0.5 * 48 = 32, and edge 24 to 56. If the borders do not fit, the
            // centre collapses to 0 and results are capped at the picture's length.
            auto map = [](float e, float lo, float hi, float size, float s) {
                const float out = size * s;
                const float lo2 = std::min(lo, out);
                float centre = out - (lo + hi);
                if (centre < 0 || lo > out) centre = 0;
                float v;
                if (e < lo) v = e;
                else if (e >= size - hi) v = (e - (size - hi)) + lo2 + centre;
                else v = lo2 + (size - hi - lo != 0 ? (e - lo) / (size - hi - lo) : 0.0f) * centre;
                return std::min(v, out);
            };
            const float L = float(n.left), T = float(n.top), R = float(n.right), B = float(n.bottom);
            l = map(bboxLeft, L, R, W, sx), r = map(r1, L, R, W, sx);
            t = map(bboxTop, T, B, H, sy), b = map(b1, T, B, H, sy);
        }
        // The mapped edges count from the picture's corner, so the origin is subtracted here,
        // scaled plainly even if it lies in a border.
        l -= float(xOrigin) * sx, r -= float(xOrigin) * sx;
        t -= float(yOrigin) * sy, b -= float(yOrigin) * sy;
    }
    if (xscale < 0) l = -l, r = -r;
    if (yscale < 0) t = -t, b = -b;
    // Mirroring swaps which edge is smaller; callers rely on left <= right and top <= bottom
    // before the final adjustment.
    if (l > r) std::swap(l, r);
    if (t > b) std::swap(t, b);
    out[0] = l, out[1] = t, out[2] = r - u, out[3] = b - u;
}

// Reads one frame back from its texture page into a new bitmap that the caller must delete. Null
// covers every failure, from a missing entry to a format other than RGBA8, so callers must test
// for it.
CBitmap32* CSprite::GenerateBitmapDataForFrame(int32_t frame) const {
    if (kind != kSpriteKindBitmap || frame < 0 || frame >= frameCount || pageEntries == nullptr) return nullptr;
    const TPageEntry* e = pageEntries[frame];
    if (e == nullptr) return nullptr;
    CTexture* t = GR_Texture_Get(e->page, false, false, true, false);
    if (t == nullptr || t->borrowed || t->texture == nullptr) return nullptr;
    if (t->texture->format != kSurfaceRGBA8) {
        Error_Raise("GenerateBitmapDataForFrame() - can't use texture with format %s, must be %s",
                    GR_Surface_FormatName(t->texture->format), GR_Surface_FormatName(kSurfaceRGBA8));
        return nullptr;
    }
    const int32_t ew = e->w, eh = e->h;
    if (ew <= 0 || eh <= 0 || e->cropWidth <= 0 || e->cropHeight <= 0) return nullptr;
    // Drawing still queued has to reach the texture before it is read back.
    Graphics::Flush();
    uint8_t* rect = Graphics::ReadSurfaceRect(t->texture, e->x, e->y, ew, eh);
    if (rect == nullptr) return nullptr;
    // The page may hold the crop at another size. If 50 stored pixels stand for a crop of 100, sx
    // is 2, and an original width of 60 becomes a bitmap 120 wide; offsets scale the same way. The
    // bitmap is never made smaller than the crop.
    const float sx = float(e->cropWidth) / float(ew), sy = float(e->cropHeight) / float(eh);
    const int32_t bw = std::max(int32_t(float(e->originalWidth) * sx), int32_t(e->cropWidth));
    const int32_t bh = std::max(int32_t(float(e->originalHeight) * sy), int32_t(e->cropHeight));
    auto* b = new CBitmap32(bw, bh, 0);
    int length = 0;
    uint32_t* px = b->GetData(&length);
    std::memset(px, 0, size_t(length));
    const float fxo = float(e->xOffset) * sx, fyo = float(e->yOffset) * sy;
    int32_t ox = int32_t(fxo), oy = int32_t(fyo);
    const int32_t cw = e->cropWidth, ch = e->cropHeight;
    // Rounding can push the crop past the far edge, so it is moved back to fit rather than cut
    // off.
    if (ox + cw > bw) ox = bw - cw;
    if (oy + ch > bh) oy = bh - ch;
    ox = std::max(ox, 0), oy = std::max(oy, 0);
    const uint32_t* src = reinterpret_cast<const uint32_t*>(rect);
    const float fx = fxo - std::floor(fxo), fy = fyo - std::floor(fyo);
    for (int32_t r = 0; r < ch && oy + r < bh; ++r) {
        // Nearest-pixel lookup: with sy = 2, output rows 0 and 1 read stored row 0, and rows 2 and
        // 3 read row 1. The fraction lost from the offset is added back, and the result is held to
        // the last stored row. Equal sizes skip the float arithmetic and copy one to one.
        int32_t sr = cw == ew && ch == eh ? r : int32_t(fy + float(r) / (sy > 0 ? sy : 1.0f));
        sr = std::min(sr, eh - 1);
        for (int32_t c = 0; c < cw && ox + c < bw; ++c) {
            int32_t sc = cw == ew && ch == eh ? c : int32_t(fx + float(c) / (sx > 0 ? sx : 1.0f));
            sc = std::min(sc, ew - 1);
            px[size_t(oy + r) * size_t(bw) + size_t(ox + c)] = src[size_t(sr) * size_t(ew) + size_t(sc)];
        }
    }
    VN_FREE(rect);
    return b;
}

// The old bitmaps are deleted before anything is read, so the frames must be recoverable from
// texture pages. On failure the frames read so far stay in place and the result is false; a sprite
// without frames counts as success.
bool CSprite::GenerateBitmaps() {
    if (kind != kSpriteKindBitmap) return false;
    for (int32_t i = 0; i < bitmapCount; ++i) delete bitmaps[i];
    delete[] bitmaps;
    bitmaps = nullptr;
    bitmapCount = 0;
    if (frameCount <= 0) return true;
    bitmaps = new CBitmap32*[size_t(frameCount)]();
    for (int32_t f = 0; f < frameCount; ++f) {
        CBitmap32* b = GenerateBitmapDataForFrame(f);
        if (b == nullptr) return false;
        bitmaps[f] = b;
        // The count grows with each frame read, so after an early exit it covers exactly the
        // filled slots.
        bitmapCount = f + 1;
    }
    return true;
}

TBitmap* CSprite::GetFrameBitmap(int32_t frame) const {
    if (kind != kSpriteKindBitmap || frame < 0 || frame >= frameCount || bitmaps == nullptr || frame >= bitmapCount ||
        bitmaps[frame] == nullptr)
        return nullptr;
    return bitmaps[frame]->ToTBitmap();
}

// Frees the textures but keeps the array and its count. Each slot is set to -1, so a second call
// does not free a texture twice.
void CSprite::FreeTextures() {
    for (int32_t i = 0; i < textureCount; ++i)
        if (textures[i] >= 0) {
            GR_Texture_Free(textures[i]);
            textures[i] = -1;
        }
}

void CSprite::FreeMasks() {
    // Masks that the sprite does not own are just forgotten; their storage belongs to someone
    // else.
    if (ownsMasks) {
        for (int32_t i = 0; i < maskCount; ++i) delete[] masks[i].bits;
        delete[] masks;
    }
    masks = nullptr;
    maskCount = 0;
    ownsMasks = 0;
}

// Makes one texture per frame from the bitmaps, with -1 for a frame that has none.
// BuildRuntimeEntries copies these texture numbers into its entries, so it has to run again
// afterwards to see the new ones.
void CSprite::CreateTextures(bool raw) {
    FreeTextures();
    if (SharesEntries()) return;
    delete[] textures;
    textures = nullptr;
    textureCount = 0;
    if (frameCount <= 0) return;
    textures = new int32_t[size_t(frameCount)];
    textureCount = frameCount;
    for (int32_t f = 0; f < frameCount; ++f) {
        const CBitmap32* b = bitmaps != nullptr && f < bitmapCount ? bitmaps[f] : nullptr;
        if (b == nullptr || !b->IsValid()) {
            textures[f] = -1;
            continue;
        }
        if (raw) {
            // Flag 0x80: the bytes are texture data, copied as they are. Left
            // to the size test, a block whose length is not exactly the
            // format's would be taken for an encoded image and kept as the
            // texture's source, though the bytes are the loader's to free.
            int length = 0;
            const uint32_t* data = b->GetData(&length);
            textures[f] = GR_Texture_Create(b->GetWidth(), b->GetHeight(), data, size_t(uint32_t(length)),
                                            uint32_t(textureFormat), 0x80);
        } else {
            textures[f] = GR_Texture_CreateFromBitmap(b);
        }
        if (preload && textures[f] >= 0) GR_Texture_Preload(textures[f]);
    }
}

void CSprite::BuildRuntimeEntries() {
    if (SharesEntries()) return;
    if (ownsPageEntries && pageEntries != nullptr)
        for (int32_t i = 0; i < ownedEntryCount; ++i) {
            // The entry is unregistered before it is deleted, so the texture table does not keep a
            // dangling pointer.
            GR_Texture_ForgetEntry(pageEntries[i]);
            delete pageEntries[i];
        }
    // The pointer table is freed even when the entries in it are not owned; sprites that share
    // their entries have already returned.
    delete[] pageEntries;
    pageEntries = nullptr;
    ownedEntryCount = 0;
    ownsPageEntries = 0;
    if (bitmapCount <= 0) return;
    // One entry per frame (the table's size is the frame count): frames past
    // the bitmaps get none.
    const int32_t n = std::max(bitmapCount, frameCount);
    auto** entries = new const TPageEntry*[size_t(n)]();
    for (int32_t i = 0; i < bitmapCount; ++i) {
        const CBitmap32* b = bitmaps[i];
        // A missing bitmap still gets an entry, one pixel in size. Dimensions are stored in 16
        // bits, so a side must not exceed 32767.
        const int16_t w = int16_t(b != nullptr ? b->GetWidth() : 1), h = int16_t(b != nullptr ? b->GetHeight() : 1);
        const int16_t page = int16_t(textures != nullptr && i < textureCount ? textures[i] : -1);
        auto* e = new TPageEntry{0, 0, w, h, 0, 0, w, h, w, h, page};
        GR_Texture_RegisterEntry(e);
        entries[i] = e;
    }
    pageEntries = entries;
    ownsPageEntries = 1;
    // Only the first bitmapCount slots hold owned entries; any later ones are null and need no
    // cleanup.
    ownedEntryCount = bitmapCount;
}

void CSprite::ComputeBoundingRadius() { boundingRadius = Sprite_BoundingRadius(width, height, xOrigin, yOrigin); }

// Mode 0 fits the box to the visible pixels, mode 1 takes the whole image and mode 2 keeps the box
// set by hand, refreshing only the radius. A sprite that is not transparent takes the whole image
// in mode 0 too.
void CSprite::ComputeBoundingBox() {
    ComputeBoundingRadius();
    if (bboxMode == 2) return;
    if (!transparent || bboxMode == 1) {
        bboxLeft = 0, bboxTop = 0, bboxRight = float(width - 1), bboxBottom = float(height - 1);
        // Skeleton sprites: the box of the setup pose (the first skin that
        // shows something); without one the image box stays.
        const SpriteSkeletonHooks& hooks = Sprite_SkeletonHooks();
        float r[4];
        if (kind == kSpriteKindSkeleton && skeleton != nullptr && hooks.setupBounds != nullptr &&
            hooks.setupBounds(skeleton, r))
            bboxLeft = r[0], bboxTop = r[1], bboxRight = r[2], bboxBottom = r[3];
    }
    if (frameCount <= 0) {
        bboxLeft = bboxTop = bboxRight = bboxBottom = 0;
        return;
    }
    // Vector bounds come with the vector shapes, which are not read yet.
    if (IsVector(this)) return;
    if (bboxMode != 0 || kind != kSpriteKindBitmap || !transparent) return;
    std::vector<CBitmap32*> temporary;
    CBitmap32* const* use = bitmaps;
    int32_t n = bitmapCount;
    if (bitmaps == nullptr || bitmapCount == 0) {
        for (int32_t f = 0; f < frameCount; ++f) {
            CBitmap32* b = GenerateBitmapDataForFrame(f);
            // Stops at the first frame that cannot be read, so the box then covers only the frames
            // before it. With none readable, the old box stays.
            if (b == nullptr) break;
            temporary.push_back(b);
        }
        use = temporary.data();
        n = int32_t(temporary.size());
    }
    if (n > 0) {
        float l = float(width - 1), t = float(height - 1), r = 0, b = 0;
        for (int32_t f = 0; f < n; ++f) {
            if (use[f] == nullptr) continue;
            float o[4];
            use[f]->GetOpaqueBounds(o);
            l = std::min(l, o[0]), t = std::min(t, o[1]), r = std::max(r, o[2]), b = std::max(b, o[3]);
        }
        bboxLeft = l, bboxTop = t, bboxRight = r, bboxBottom = b;
    }
    for (CBitmap32* b : temporary) delete b;
}

namespace sprite_frames {

// Fills mask bits from a bitmap's pixels over the box, alpha word above
// threshold; the index runs on into the pad bits of a row's last byte.
void FillFromPixels(const CSprite& s, uint8_t* mask, int32_t rowBytes, int32_t rows, const CBitmap32* b,
                    uint64_t threshold) {
    std::memset(mask, 0, size_t(rowBytes) * size_t(rows));
    if (b == nullptr || !b->IsValid()) return;
    int length = 0;
    const uint32_t* px = b->GetData(&length);
    const int64_t count = int64_t(b->GetWidth()) * int64_t(b->GetHeight());
    const int64_t top = int64_t(s.bboxTop), left = int64_t(s.bboxLeft);
    for (int32_t r = 0; r < rows; ++r)
        for (int32_t c = 0; c < rowBytes * 8; ++c) {
            // The box corner selects the first pixel: for a sprite 32 wide with its box at left 4
            // and top 2, bit 0 of row 0 reads pixel 2 * 32 + 4 = 68.
            const int64_t i = (top + r) * int64_t(s.width) + left + c;
            if (i < 0 || i >= count) continue;
            if (uint64_t(px[i] & 0xFF000000u) > threshold) mask[size_t(r) * size_t(rowBytes) + size_t(c >> 3)] |= uint8_t(0x80u >> (c & 7));
        }
}

}  // namespace sprite_frames

// Existing masks are dropped first, even when the checks below then decide that no new ones can be
// built. The box must be final before this call, because it fixes the size of each mask.
void CSprite::CreateMasks() {
    FreeMasks();
    if (collisionKind != kSpriteCollisionPrecise || !transparent || frameCount <= 0 || kind != kSpriteKindBitmap ||
        bitmaps == nullptr || bitmapCount <= 0 || SharesEntries())
        return;
    const int32_t rowBytes = MaskRowBytes(), rows = MaskRows();
    if (rowBytes <= 0 || rows <= 0) return;
    masks = new SpriteMask[size_t(frameCount)];
    maskCount = frameCount;
    for (int32_t f = 0; f < frameCount; ++f) {
        masks[f].size = uint32_t(rowBytes) * uint32_t(rows);
        masks[f].bits = new uint8_t[masks[f].size];
        // A frame without a bitmap gets a cleared mask, so nothing in it is solid. That is the
        // opposite of having no mask at all.
        FillFromPixels(*this, masks[f].bits, rowBytes, rows, f < bitmapCount ? bitmaps[f] : nullptr, 0);
    }
    ownsMasks = 1;
}

void CSprite::BuildMask(const uint8_t* accumulate, uint8_t* destination, size_t size, const CBitmap32* bitmap,
                        int32_t mode, int32_t shape, uint32_t tolerance) const {
    (void)mode;
    const int32_t rowBytes = MaskRowBytes(), rows = MaskRows();
    if (shape == 0) {
        FillFromPixels(*this, destination, rowBytes, rows, bitmap, uint64_t(tolerance));
    } else if (shape == 2 || shape == 3) {
        std::memset(destination, 0, size);
        const float cx = (bboxLeft + bboxRight) / 2, cy = (bboxTop + bboxBottom) / 2;
        // The extra half pixel keeps the outermost pixels inside: for columns 0 to 9 the centre is
        // 4.5 and rx is 5, so column 0 lies at 0.9, below the limit of 1.
        const float rx = cx - bboxLeft + 0.5f, ry = cy - bboxTop + 0.5f;
        if (rx > 0 && ry > 0)
            for (int32_t y = int32_t(bboxTop); y <= int32_t(bboxBottom); ++y)
                for (int32_t x = int32_t(bboxLeft); x <= int32_t(bboxRight); ++x) {
                    const float dx = (float(x) - cx) / rx, dy = (float(y) - cy) / ry;
                    // Shape 2 is an ellipse, and shape 3 a diamond, where the two distances are
                    // added without squaring.
                    const bool in = shape == 2 ? dx * dx + dy * dy < 1 : std::fabs(dx) + std::fabs(dy) < 1;
                    if (!in) continue;
                    const int32_t c = int32_t(float(x) - bboxLeft), r = int32_t(float(y) - bboxTop);
                    const size_t at = size_t(r) * size_t(rowBytes) + size_t(c >> 3);
                    // The box may reach beyond what the mask can hold, so each write is checked
                    // against the buffer size.
                    if (c < 0 || r < 0 || at >= size) continue;
                    destination[at] |= uint8_t(0x80u >> (c & 7));
                }
    } else {
        std::memset(destination, 0, size);
    }
    if (accumulate != nullptr)
        for (size_t i = 0; i < size; ++i) destination[i] |= accumulate[i];
}

// Works in a fixed order: drop the old masks, get the pixels, settle the box, then build masks of
// the size that box needs. A sprite that shares its entries loses its masks and gets nothing new.
void CSprite::SetCollisionMask(bool separate, int32_t mode, const float box[4], int32_t shape, uint32_t tolerance) {
    if (kind != kSpriteKindBitmap) return;
    FreeMasks();
    if (SharesEntries()) return;
    std::vector<CBitmap32*> temporary;
    CBitmap32* const* use = bitmaps;
    int32_t n = bitmapCount;
    const bool own = bitmaps != nullptr && bitmapCount > 0;
    // Reading back from the texture is skipped when no pixels are needed, which is when the box is
    // not automatic and shape 1 asks for no mask. Frames that fail stay in the list as null so
    // that indices still match frame numbers.
    if (!own && !(mode != 0 && shape == 1)) {
        for (int32_t f = 0; f < frameCount; ++f) temporary.push_back(GenerateBitmapDataForFrame(f));
        use = temporary.data();
        n = int32_t(temporary.size());
    }
    bboxMode = mode;
    if (mode == 0) {
        int32_t l = width, t = height, r = -1, b = -1;
        for (int32_t f = 0; f < n; ++f) {
            int32_t o[4];
            if (use[f] == nullptr || !AlphaBounds(use[f], width, height, uint64_t(tolerance), o)) continue;
            l = std::min(l, o[0]), t = std::min(t, o[1]), r = std::max(r, o[2]), b = std::max(b, o[3]);
        }
        // With nothing visible in any frame, the box shrinks to the single pixel at 0, 0.
        if (r < 0) l = t = r = b = 0;
        bboxLeft = float(l), bboxTop = float(t), bboxRight = float(r), bboxBottom = float(b);
        if (own && ownsPageEntries && pageEntries != nullptr) {
            // Each frame's entry shrinks to its visible pixels.
            for (int32_t f = 0; f < n && f < ownedEntryCount; ++f) {
                auto* e = const_cast<TPageEntry*>(pageEntries[f]);
                if (e == nullptr) continue;
                int32_t o[4];
                // Threshold 0 is used here instead of the tolerance: the tolerance concerns
                // collision, and faint pixels must still be drawn.
                if (use[f] != nullptr && AlphaBounds(use[f], use[f]->GetWidth(), use[f]->GetHeight(), 0, o)) {
                    e->x = int16_t(e->x + o[0]), e->y = int16_t(e->y + o[1]);
                    e->w = e->cropWidth = int16_t(o[2] - o[0] + 1);
                    e->h = e->cropHeight = int16_t(o[3] - o[1] + 1);
                    e->xOffset = int16_t(o[0]), e->yOffset = int16_t(o[1]);
                } else {
                    // Nothing visible: a one-pixel entry at the corner.
                    e->xOffset = e->yOffset = 0;
                    e->w = e->h = e->cropWidth = e->cropHeight = 1;
                }
            }
        }
    } else if (mode == 1) {
        bboxLeft = 0, bboxTop = 0, bboxRight = float(width - 1), bboxBottom = float(height - 1);
    } else if (mode == 2) {
        // Ellipse and diamond boxes are taken as given, even outside the image, since those shapes
        // are computed from the box. Other shapes are held within the image.
        if (shape == 2 || shape == 3) {
            bboxLeft = box[0], bboxTop = box[1], bboxRight = box[2], bboxBottom = box[3];
        } else {
            auto clamp = [](float v, int32_t hi) { return std::max(0.0f, std::min(v, float(std::max(hi, 0)))); };
            bboxLeft = clamp(box[0], width - 1), bboxTop = clamp(box[1], height - 1);
            bboxRight = clamp(box[2], width - 1), bboxBottom = clamp(box[3], height - 1);
        }
    }
    const int32_t rowBytes = MaskRowBytes(), rows = MaskRows();
    // Shape 1 builds no masks; unless the file supplied some, GetFrameMask then returns null and
    // the sprite counts as solid.
    if (shape != 1 && frameCount > 0 && rowBytes > 0 && rows > 0) {
        const uint32_t size = uint32_t(rowBytes) * uint32_t(rows);
        masks = new SpriteMask[size_t(frameCount)];
        maskCount = frameCount;
        for (int32_t f = 0; f < frameCount; ++f) {
            masks[f].size = size;
            masks[f].bits = new uint8_t[size];
            BuildMask(nullptr, masks[f].bits, size, f < n ? use[f] : nullptr, mode, shape, tolerance);
            if (f > 0 && !separate)
                for (uint32_t i = 0; i < size; ++i) masks[f].bits[i] |= masks[0].bits[i];
        }
        ownsMasks = 1;
    }
    for (CBitmap32* b : temporary) delete b;
}

void CSprite::SetBBox(const float box[4]) {
    if (bboxMode != 2) return;
    // The comparison has to come before the assignment, and it spares an unchanged box the cost of
    // rebuilding every mask.
    const bool changed = box[0] != bboxLeft || box[1] != bboxTop || box[2] != bboxRight || box[3] != bboxBottom;
    bboxLeft = box[0], bboxTop = box[1], bboxRight = box[2], bboxBottom = box[3];
    if (changed) CreateMasks();
}

void CSprite::SetBBoxMode(int32_t mode) {
    if (mode < 0 || mode > 2 || mode == bboxMode) return;
    bboxMode = mode;
    // Switching to mode 2 leaves the current box as the starting point for SetBBox, because
    // ComputeBoundingBox returns early in that mode.
    ComputeBoundingBox();
}

void CSprite::UpdateOffset() { ComputeBoundingRadius(); }

// --- small routines ------------------------------------------------------------

float WrapFloat(float x, float y) {
    // A value already in range is returned untouched, without rounding; a period of zero or less
    // leaves x as it is.
    if (y <= 0 || (0 <= x && x < y)) return x;
    // The inner remainder can be negative, so the period is added and the remainder taken again:
    // -90 with period 360 gives 270, and 450 goes through 90 + 360 back to 90.
    return std::fmod(std::fmod(x, y) + y, y);
}

// The limits match the camera of SetViewForRect, which sits at depth -16000 and sees 32000 deep,
// as far as 16000.
float ClampDepth(float d) { return std::max(-16000.0f, std::min(d, 16000.0f)); }

void SetDrawDepth(float d) { g_GR_Depth = ClampDepth(d); }

void SetViewForRect(float x, float y, float w, float h, float angle) {
    const float a = -angle * 3.14159265f / 180.0f;
    const float eye[3] = {x + w / 2, y + h / 2, -16000.0f}, at[3] = {x + w / 2, y + h / 2, 0.0f};
    // The view turns by tilting the camera's up vector around the rectangle's centre: an angle of
    // 90 gives a = -pi / 2 and an up vector of about (-1, 0).
    const float up[3] = {std::sin(a), std::cos(a), 0.0f};
    float view[16], projection[16];
    Matrix_BuildLookAt(view, eye, at, up);
    Matrix_BuildOrtho(projection, w, float(Graphics::kRenderTargetYDirection) * -h, 1.0f, 32000.0f);
    Graphics::SetMatrices(nullptr, view, projection);
}

// Tests whole-pixel points over the area shared by the box and the ellipse's bounds, so the cost
// grows with that area. An ellipse with no width or height divides by zero, giving infinity or
// NaN, and never passes.
bool EllipseOverlapsBox(const float box[4], float x1, float y1, float x2, float y2) {
    const float xs = std::max(x1, box[0]), xe = std::min(x2, box[2]);
    const float ys = std::max(y1, box[1]), ye = std::min(y2, box[3]);
    const float cx = (x1 + x2) / 2, cy = (y1 + y2) / 2, rx = (x2 - x1) / 2, ry = (y2 - y1) / 2;
    // Writing the tests as negated comparisons also rejects NaN, and the finite check protects the
    // integer conversions below.
    if (!(xs <= xe) || !(ys <= ye) || !std::isfinite(xs + xe + ys + ye)) return false;
    const int64_t px0 = int64_t(std::floor(xs) + 0.5f), px1 = int64_t(std::ceil(xe));
    const int64_t py0 = int64_t(std::floor(ys) + 0.5f), py1 = int64_t(std::ceil(ye));
    for (int64_t px = px0; px <= px1; ++px)
        for (int64_t py = py0; py <= py1; ++py) {
            const float dx = (float(px) - cx) / rx, dy = (float(py) - cy) / ry;
            if (dx * dx + dy * dy <= 1) return true;
        }
    return false;
}

// Takes one sample per whole pixel along the line's longer axis and asks whether the other
// coordinate lies in the box. A zero-length line is a point test that leaves out the right and
// bottom edges, whereas the sampled tests include them.
bool LineOverlapsBox(const float box[4], float x1, float y1, float x2, float y2) {
    const float left = box[0], top = box[1], right = box[2], bottom = box[3];
    if (x1 == x2 && y1 == y2) return left <= x1 && x1 < right && top <= y1 && y1 < bottom;
    const float dx = x2 - x1, dy = y2 - y1;
    if (std::fabs(dy) > std::fabs(dx)) {
        const float ya = std::min(y1, y2), yb = std::max(y1, y2), xa = y1 < y2 ? x1 : x2;
        const float lo = std::max(top, ya), hi = std::min(bottom, yb);
        if (!(lo <= hi) || std::fabs(lo) > 2e9f || std::fabs(hi) > 2e9f) return false;
        // No division by zero is possible: this branch has |dy| greater than |dx|, and in the
        // other one dx can be zero only if dy is too, which the point test has already handled.
        const float step = dx / dy;
        for (int64_t y = int64_t(lo); y <= int64_t(hi); ++y) {
            const float x = xa + (float(y) - ya) * step;
            if (x >= left && x <= right) return true;
        }
        return false;
    }
    // The line is walked from its left end, so ya must be the y of that end: from (10, 4) to (0,
    // 0), xa is 0, ya is 0 and the slope 0.4, which puts x = 5 at y = 2.
    const float xa = std::min(x1, x2), xb = std::max(x1, x2), ya = x1 < x2 ? y1 : y2;
    const float lo = std::max(left, xa), hi = std::min(right, xb);
    if (!(lo <= hi) || std::fabs(lo) > 2e9f || std::fabs(hi) > 2e9f) return false;
    const float slope = dy / dx;
    for (int64_t x = int64_t(lo); x <= int64_t(hi); ++x) {
        const float y = ya + (float(x) - xa) * slope;
        if (y >= top && y <= bottom) return true;
    }
    return false;
}
