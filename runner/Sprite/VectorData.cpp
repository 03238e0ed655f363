// Readers of SWF and SVG sprite payloads, gradient ramps, embedded bitmaps
// and run-length masks, and the release of what they build.
#include "runner/Sprite/VectorData.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "runner/Buffer/Buffer.h"
#include "runner/Code/Console.h"
#include "runner/Graphics/Image.h"
#include "runner/Graphics/TextureTable.h"
#include "runner/Platform/MemoryManager.h"
#include "runner/Sprite/Sprite_Class.h"

// Turns word-based SWF and SVG payloads into shapes, textures, timelines and masks owned by a
// CSprite. CSprite::LoadSWF and CSprite::LoadSVG run one bounded Words reader through nested
// readers, which hang each array on its owner before filling it. A bad count or early end sets the
// reader's sticky failure flag, and the loader then drops the partial result through FreeSWF or
// FreeSVG. The nested readers take words in payload order, so their calls cannot be rearranged.
// This pointer lets VectorShape_Free release a shape's cache map; VectorCache_Acquire sets it.
void (*g_VectorFreeShapeMap)(VectorShape* shape) = nullptr;

namespace {

// Largest embedded bitmap side and pixel count; larger claims are refused
// before anything is allocated.
constexpr int32_t kMaxBitmapSide = 16384;
// Two sides at their limit would make 2^28 pixels, four times this, so the product is checked as
// well as the sides.
constexpr int64_t kMaxBitmapPixels = int64_t(1) << 26;
// Bytes all decoded masks of one sprite may take.
constexpr uint64_t kMaxMaskBytes = uint64_t(1) << 28;

// Holds the text of the latest failure; a load that succeeds does not clear it.
std::string s_lastError;

// Little-endian 32-bit words with a bound; a read past the end clears ok and
// gives 0, so a reader checks ok once after a group of reads.
struct Words {
    // p counts in bytes, while count and at are in 32-bit words, hence the at * 4 below. at never
    // passes count, so Left cannot wrap.
    const uint8_t* p;
    size_t count;
    size_t at = 0;
    bool ok = true;
    const char* what = nullptr;

    size_t Left() const { return count - at; }
    // Keeps the first reason, since later failures mostly follow from it. Returns false so that a
    // reader can fail and return in one statement.
    bool Fail(const char* why) {
        if (ok) what = why;
        ok = false;
        return false;
    }
    // Whether n elements of `each` words fit in what is left.
    bool Fits(int64_t n, uint64_t each, const char* why) {
        if (!ok) return false;
        // Divides instead of multiplying, so a huge n cannot overflow. With 10 words left and 3
        // for each element, 10 / 3 = 3 elements fit and n = 4 fails.
        if (n < 0 || (each > 0 && uint64_t(n) > Left() / each)) return Fail(why);
        return true;
    }
    uint32_t U(const char* why = "the data end early") {
        if (!ok || at >= count) {
            Fail(why);
            return 0;
        }
        uint32_t v;
        // Copied bytewise because p need not be aligned for a 32-bit read.
        std::memcpy(&v, p + at * 4, 4);
        ++at;
        return v;
    }
    int32_t I() { return int32_t(U()); }
    float F() {
        const uint32_t v = U();
        float f;
        std::memcpy(&f, &v, 4);
        return f;
    }
    void Skip(size_t n) {
        if (!ok) return;
        if (n > Left()) {
            Fail("the data end early");
            return;
        }
        at += n;
    }
    // n bytes padded to whole words; the pointer to them, or null.
    const uint8_t* Bytes(uint64_t n, const char* why) {
        // Five bytes take two words, and zero bytes take none. The pointer leads into the payload,
        // so it lasts only as long as the payload does.
        const uint64_t w = (n + 3) / 4;
        if (!ok || w > Left()) {
            Fail(why);
            return nullptr;
        }
        const uint8_t* b = p + at * 4;
        at += size_t(w);
        return b;
    }
};

void ReadMatrix(Words& w, float out[16]) {
    // Separate declarators are evaluated left to right, which fixes the order of the reads; as
    // arguments of one call their order would be open.
    const float a = w.F(), c = w.F(), tx = w.F(), b = w.F(), d = w.F(), ty = w.F();
    Vector_MatrixFromFile(out, a, c, tx, b, d, ty);
}

template <class T>
T* NewArray(int64_t n) {
    // Gives null for an empty array. Elements start zeroed, so an array of pointers can be freed
    // even if it was only partly filled.
    return n > 0 ? new T[size_t(n)]() : nullptr;
}

// Each 16-bit value fills a whole word in the payload, and its low half is kept. The array is
// stored in *out before the values are checked, so after a bad index it is still freed with its
// mesh.
bool ReadU16s(Words& w, int32_t n, int32_t per, uint16_t** out, int32_t limit, const char* why) {
    if (!w.Fits(int64_t(n) * per, 1, why)) return false;
    *out = NewArray<uint16_t>(int64_t(n) * per);
    for (int64_t i = 0; i < int64_t(n) * per; ++i) {
        const uint16_t v = uint16_t(w.U());
        // Indices name vertices of their own list.
        if (v >= limit) return w.Fail(why);
        (*out)[i] = v;
    }
    return w.ok;
}

// n counts pairs, so 2n floats are read; their values are taken as they come.
bool ReadFloats(Words& w, int32_t n, float** out, const char* why) {
    if (!w.Fits(int64_t(n) * 2, 1, why)) return false;
    *out = NewArray<float>(int64_t(n) * 2);
    for (int64_t i = 0; i < int64_t(n) * 2; ++i) (*out)[i] = w.F();
    return w.ok;
}

void FreeMesh(VectorMesh& m) {
    delete[] m.fillVerts;
    delete[] m.colours;
    delete[] m.pairs;
    delete[] m.fillTris;
    delete[] m.lineVerts;
    delete[] m.lineTris;
    delete[] m.fillEdges;
    delete[] m.fillOffsets;
    delete[] m.lineEdges;
    delete[] m.lineOffsets;
    // Clears the pointers along with the counts, so freeing the mesh a second time does nothing.
    m = VectorMesh{};
}

void FreeFill(VectorFillStyle* f) {
    // Null entries do occur: ReadFill gives null for a type it does not know.
    if (f == nullptr) return;
    delete[] f->stops;
    if (f->rampTexture >= 0) GR_Texture_Free(f->rampTexture);
    delete f;
}

bool ReadMesh(Words& w, VectorMesh& m, int32_t version) {
    // The header grew with the format: 9 words before version 5, 11 in version 5 and 13 from
    // version 6.
    const int32_t words = version >= 6 ? 13 : version >= 5 ? 11 : 9;
    if (!w.Fits(words, 1, "a mesh header passes the data end")) return false;
    for (int32_t i = 0; i < words; ++i) m.header[i] = w.I();
    // The first three words may be negative, as -1 there can mean none; all the others must not
    // be.
    for (int32_t i = 0; i < 13; ++i)
        if (m.header[i] < 0 && i > 2) return w.Fail("a mesh count is negative");
    const int32_t fv = m.FillVertexCount(), lv = m.LineVertexCount();
    // Optional arrays are either empty or hold one element for each vertex, so the same index
    // works in all of them.
    if (m.ColourCount() != 0 && m.ColourCount() != fv) return w.Fail("per-vertex colours do not match the vertices");
    if (m.FillOffsetCount() != 0 && m.FillOffsetCount() != fv)
        return w.Fail("fill fringe offsets do not match the vertices");
    if (m.FillEdgeCount() > 0 && m.FillOffsetCount() != fv) return w.Fail("fill fringe edges without offsets");
    if (m.LineOffsetCount() != 0 && m.LineOffsetCount() != lv)
        return w.Fail("line fringe offsets do not match the vertices");
    if (m.LineEdgeCount() > 0 && m.LineOffsetCount() != lv) return w.Fail("line fringe edges without offsets");
    // Bounds for the index lists below. They are 16-bit, so with 70000 vertices the limit is 65536
    // and every value passes; with none, the first index fails.
    const int32_t fillLimit = std::min(fv, 65536), lineLimit = std::min(lv, 65536);
    if (!ReadFloats(w, fv, &m.fillVerts, "fill vertices pass the data end")) return false;
    if (!w.Fits(m.ColourCount(), 1, "per-vertex colours pass the data end")) return false;
    m.colours = NewArray<uint32_t>(m.ColourCount());
    for (int32_t i = 0; i < m.ColourCount(); ++i) m.colours[i] = w.U();
    // A limit of 65536 lets every 16-bit value through, so these pairs are not checked against a
    // vertex list.
    if (!ReadU16s(w, m.header[5], 2, &m.pairs, 65536, "pairs pass the data end")) return false;
    if (!ReadU16s(w, m.FillTriangleCount(), 3, &m.fillTris, fillLimit, "a fill triangle is out of range"))
        return false;
    if (!ReadFloats(w, lv, &m.lineVerts, "line vertices pass the data end")) return false;
    if (!ReadU16s(w, m.LineTriangleCount(), 3, &m.lineTris, lineLimit, "a line triangle is out of range"))
        return false;
    if (!ReadU16s(w, m.FillEdgeCount(), 2, &m.fillEdges, fillLimit, "a fill fringe edge is out of range"))
        return false;
    if (!ReadFloats(w, m.FillOffsetCount(), &m.fillOffsets, "fill offsets pass the data end")) return false;
    if (!ReadU16s(w, m.LineEdgeCount(), 2, &m.lineEdges, lineLimit, "a line fringe edge is out of range"))
        return false;
    return ReadFloats(w, m.LineOffsetCount(), &m.lineOffsets, "line offsets pass the data end");
}

// When the data end inside a known fill, the partial object is still returned, so that the caller
// stores it and it gets freed. An unknown type gives null without failing the reader, and only its
// type word is consumed.
VectorFillStyle* ReadFill(Words& w, int32_t version, bool svg) {
    const int32_t type = w.I();
    if (!w.ok) return nullptr;
    if (type == kVectorFillSolid) {
        auto* f = new VectorFillStyle();
        f->type = type;
        f->colour = w.U();
        return f;
    }
    if (type == kVectorFillGradient) {
        auto* f = new VectorFillStyle();
        f->type = type;
        f->gradientKind = w.I();
        // Only SVG data and SWF data from version 8 hold this word; reading it for older data
        // would shift all that follows.
        f->rampEntry = svg || version >= 8 ? w.I() : -1;
        ReadMatrix(w, f->matrix);
        // The matrix takes nine words in the payload, and ReadMatrix uses the first six.
        w.Skip(3);
        const int32_t n = w.I();
        if (!w.Fits(n, 2, "gradient stops pass the data end")) return f;
        f->stopCount = n;
        f->stops = NewArray<VectorGradientStop>(n);
        // Braces evaluate left to right, so the ratio and the colour are read in the order of the
        // struct's members.
        for (int32_t i = 0; i < n; ++i) f->stops[i] = {w.U(), w.U()};
        return f;
    }
    if (type == kVectorFillBitmap) {
        auto* f = new VectorFillStyle();
        f->type = type;
        f->bitmapFlags = w.U();
        f->characterId = w.I();
        ReadMatrix(w, f->matrix);
        w.Skip(3);
        return f;
    }
    return nullptr;
}

bool ReadSubShape(Words& w, VectorSubShape& s, int32_t version, bool svg) {
    // All three counts come before the lists they describe, so this first check refuses absurd
    // counts before anything is allocated. Each list is checked again when its turn comes, because
    // the ones before it have used up words.
    const int32_t fills = w.I(), lines = w.I(), meshes = w.I();
    // A fill style takes at least one word, a line colour one, a mesh nine.
    if (!w.Fits(fills, 1, "fill styles pass the data end") || !w.Fits(lines, 1, "line colours pass the data end") ||
        !w.Fits(meshes, 9, "meshes pass the data end"))
        return false;
    // The array and its count are set before the elements are read. If reading stops half way, the
    // rest are null and VectorShape_Free can still walk the list.
    s.fillStyles = NewArray<VectorFillStyle*>(fills);
    s.fillStyleCount = fills;
    for (int32_t i = 0; i < fills && w.ok; ++i) s.fillStyles[i] = ReadFill(w, version, svg);
    if (!w.Fits(lines, 1, "line colours pass the data end")) return false;
    s.lineColours = NewArray<uint32_t>(lines);
    s.lineColourCount = lines;
    for (int32_t i = 0; i < lines; ++i) s.lineColours[i] = w.U();
    if (!w.Fits(meshes, 9, "meshes pass the data end")) return false;
    s.meshes = NewArray<VectorMesh>(meshes);
    s.meshCount = meshes;
    // SVG meshes use the 13-word header whatever the payload's own version.
    for (int32_t i = 0; i < meshes; ++i)
        if (!ReadMesh(w, s.meshes[i], svg ? 6 : version)) return false;
    return w.ok;
}

// Subshapes after the bounds words.
bool ReadShapeBody(Words& w, VectorShape* shape, int32_t version, bool svg) {
    const int32_t n = w.I();
    // Three words is the least a subshape takes, namely its three counts.
    if (!w.Fits(n, 3, "subshapes pass the data end")) return false;
    shape->subshapes = NewArray<VectorSubShape>(n);
    shape->subshapeCount = n;
    for (int32_t i = 0; i < n; ++i)
        if (!ReadSubShape(w, shape->subshapes[i], version, svg)) return false;
    return true;
}

// Fills left, right, top, bottom in that order.
void ReadBounds(Words& w, float b[4], float scale) {
    for (int i = 0; i < 4; ++i) b[i] = w.F() * scale;
}

// Converting an out-of-range or non-finite double to int is undefined, so those cases are caught
// first: NaN and infinities give 0, and large values stop at the int limits. Otherwise the
// fraction is dropped: 1.9 gives 1 and -1.9 gives -1.
int32_t TruncToInt(double v) {
    if (!std::isfinite(v)) return 0;
    if (v >= 2147483647.0) return 0x7FFFFFFF;
    if (v <= -2147483648.0) return int32_t(0x80000000u);
    return int32_t(v);
}

// The largest distance from the origin to the box's corners (left, right,
// top, bottom); doubles so no bound overflows.
double CornerDistance(const float b[4], double ox, double oy) {
    double best = 0;
    for (float x : {b[0], b[1]})
        for (float y : {b[2], b[3]}) {
            const double dx = double(x) - ox, dy = double(y) - oy;
            const double d = std::sqrt(dx * dx + dy * dy);
            // For the box 0, 3, 0, 4 and origin 0, 0 the result is 5. The negated test lets a NaN
            // replace best, and any later distance replace a NaN; TruncToInt makes 0 of one that
            // remains.
            if (!(d <= best)) best = d;
        }
    return best;
}

// Masks: a byte length and the runs, padded; pointers into the payload.
bool ReadMasks(Words& w, uint32_t count, std::vector<const uint8_t*>& ptrs, std::vector<uint32_t>& lengths) {
    // Each mask takes at least its length word, so count cannot exceed the words left.
    if (!w.Fits(int64_t(count), 1, "masks pass the data end")) return false;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t length = w.U();
        const uint8_t* b = w.Bytes(length, "a mask passes the data end");
        if (!w.ok) return false;
        ptrs.push_back(b);
        lengths.push_back(length);
    }
    return true;
}

void SetLastError(const char* what) { s_lastError = what != nullptr ? what : "bad vector data"; }

}  // namespace

const char* Vector_LastError() { return s_lastError.c_str(); }

// The file gives the matrix by rows, a c tx and b d ty, while out holds it by columns. A point
// maps to x * out[0] + y * out[4] + out[12], so a = 2, c = 0 and tx = 10 take x = 3 to 16.
void Vector_MatrixFromFile(float out[16], float a, float c, float tx, float b, float d, float ty) {
    std::fill(out, out + 16, 0.0f);
    out[0] = a, out[1] = b;
    out[4] = c, out[5] = d;
    out[10] = 1;
    out[12] = tx, out[13] = ty, out[15] = 1;
}

// Sets the vertex counts with and without fringes, and whether the cache must be bypassed. It
// reads the fill styles and the mesh headers, so it runs after the whole shape is read.
bool VectorShape_ComputeTotals(VectorShape* shape) {
    int64_t tris = 0, edges = 0;
    bool noCache = false;
    for (int32_t s = 0; s < shape->subshapeCount; ++s) {
        const VectorSubShape& sub = shape->subshapes[s];
        for (int32_t i = 0; i < sub.meshCount; ++i) {
            const VectorMesh& m = sub.meshes[i];
            // A mesh counts its fill only if it has triangles and its style exists, is not null
            // and is of a known type; other fills add nothing.
            const int32_t fs = m.FillStyle();
            if (fs != -1 && m.FillTriangleCount() > 0 && fs >= 0 && fs < sub.fillStyleCount &&
                sub.fillStyles[fs] != nullptr) {
                const VectorFillStyle* f = sub.fillStyles[fs];
                if (f->type >= 1 && f->type <= 3) {
                    tris += m.FillTriangleCount();
                    edges += m.FillEdgeCount();
                    // A bitmap fill, or a gradient without per-vertex colours, bars the entire
                    // shape from the cache: VectorCache_Acquire returns null for it.
                    if (f->type == kVectorFillBitmap || (f->type == kVectorFillGradient && m.ColourCount() == 0))
                        noCache = true;
                }
            }
            if (m.LineColour() != -1 && m.LineTriangleCount() > 0) {
                tris += m.LineTriangleCount();
                edges += m.LineEdgeCount();
            }
        }
    }
    // Each fringe edge is one quad of two triangles.
    // The counts come from checked payloads, so they are bounded by the
    // payload's size; the clamp only keeps the conversion defined.
    const int64_t fill = std::min<int64_t>(3 * tris, 0x7FFFFFFF);
    // Ten triangles and eight fringe edges give 30 vertices without fringes and 3 * (10 + 2 * 8) =
    // 78 with them.
    const int64_t aa = std::min<int64_t>(3 * (tris + 2 * edges), 0x7FFFFFFF);
    shape->totalFillVertices = int32_t(fill);
    shape->totalVerticesAA = int32_t(aa);
    shape->noCache = noCache ? 1 : 0;
    return true;
}

// Positions before the first stop take its colour and those past the last stop take the last one.
// In between, the two neighbouring stops are blended channel by channel.
uint32_t SWF_GradientColour(const VectorFillStyle* g, int32_t p) {
    if (g == nullptr || g->stopCount <= 0 || g->stops == nullptr) return 0;
    p = std::clamp(p, 0, 255);
    const VectorGradientStop* s = g->stops;
    if (uint32_t(p) < s[0].ratio) return s[0].colour;
    int32_t k = -1;
    // Finds the first stop at or beyond p, starting from the second so that there is always one
    // before it.
    for (int32_t i = 1; i < g->stopCount; ++i)
        if (s[i].ratio >= uint32_t(p)) {
            k = i;
            break;
        }
    if (k < 0) return s[g->stopCount - 1].colour;
    // Two stops at the same ratio would make the span 0 and the division below fail.
    if (s[k].ratio == s[k - 1].ratio) return s[k - 1].colour;
    // Ratios of a hostile payload may fall: the span is then negative and
    // t is kept to 0..256.
    const int64_t span = int64_t(s[k].ratio) - int64_t(s[k - 1].ratio);
    // With stops at 0 and 255, p = 128 gives 128 * 256 / 255 = 128, half way; p = 255 gives 256,
    // which is exactly the upper colour.
    const int64_t t = std::clamp<int64_t>((int64_t(p) - int64_t(s[k - 1].ratio)) * 256 / span, 0, 256);
    uint32_t out = 0;
    for (int b = 0; b < 32; b += 8) {
        const int64_t hi = (s[k].colour >> b) & 0xFF, lo = (s[k - 1].colour >> b) & 0xFF;
        // The two parts are cut to whole numbers separately: at t = 128 a channel from 0 to 255
        // gives 127, and one that is 255 at both stops gives 127 + 127 = 254.
        out |= uint32_t(std::min<int64_t>((hi * t) / 256 + (lo * (256 - t)) / 256, 255)) << b;
    }
    return out;
}

// out must have room for 64 * 64 pixels, the larger of the two forms. Other gradient kinds give a
// size of 0 and leave out untouched.
void SWF_BuildRampPixels(const VectorFillStyle* g, uint32_t* out, int32_t* width, int32_t* height) {
    if (g->gradientKind == 0) {
        *width = 256, *height = 1;
        for (int32_t i = 0; i < 256; ++i) out[i] = SWF_GradientColour(g, i);
    } else if (g->gradientKind == 1) {
        *width = *height = 64;
        for (int32_t y = 0; y < 64; ++y)
            for (int32_t x = 0; x < 64; ++x) {
                const double dx = x - 31, dy = y - 31;
                // Pixel 31, 31 is the centre with position 0, and 31 pixels away the position is
                // 255. The corner 0, 0 comes to 360, which SWF_GradientColour clamps to 255.
                out[y * 64 + x] = SWF_GradientColour(g, int32_t(std::sqrt(dx * dx + dy * dy) / 31.0 * 255.0));
            }
    } else {
        *width = *height = 0;
    }
}

namespace {

void BuildRampTexture(VectorFillStyle* f) {
    // One static buffer serves all ramps, so this must not run on two threads at once.
    static uint32_t pixels[64 * 64];
    int32_t w = 0, h = 0;
    SWF_BuildRampPixels(f, pixels, &w, &h);
    // A gradient kind without a ramp leaves the fill's texture fields as they were.
    if (w == 0) return;
    f->rampTexture = GR_Texture_Create(w, h, pixels, size_t(w) * size_t(h) * 4, 6, 0);
    f->rampRecord = GR_Texture_Exists(f->rampTexture);
}

// Kinds up to 2 are JPEG, 3 is PNG and the rest GIF. The header is read first, so an oversized
// image is refused before its pixels are decoded. The caller releases the result with Image_Free.
uint8_t* DecodeImage(const uint8_t* bytes, size_t size, int32_t kind, int* w, int* h) {
    if (bytes == nullptr || size == 0) return nullptr;
    int hw = 0, hh = 0;
    bool header = false;
    if (kind <= 2) header = JPEG_ReadHeader(bytes, size, &hw, &hh);
    else if (kind == 3) header = PNG_ReadHeader(bytes, size, &hw, &hh);
    else header = GIF_ReadHeader(bytes, size, &hw, &hh);
    if (!header || hw <= 0 || hh <= 0 || hw > kMaxBitmapSide || hh > kMaxBitmapSide ||
        int64_t(hw) * hh > kMaxBitmapPixels)
        return nullptr;
    uint8_t* px = nullptr;
    if (kind <= 2) px = ReadJPEG(bytes, size, w, h);
    else if (kind == 3) {
        // Its own block: the shared working image of DecodePNG is not ours to free.
        PNGDecodeContext c;
        c.bytes = bytes;
        c.size = size;
        if (ReadPNG(&c)) {
            px = c.pixels;
            *w = c.width, *h = c.height;
        } else if (c.pixels != nullptr) {
            // A failed PNG read can leave pixels behind in the context, and nobody else would free
            // them.
            VN_FREE(c.pixels);
        }
    }
    else px = ReadGIF(bytes, size, w, h, false);
    // The sides are checked again because the caller uses the decoder's numbers, which need not
    // agree with the header's.
    if (px != nullptr && (*w <= 0 || *h <= 0 || *w > kMaxBitmapSide || *h > kMaxBitmapSide)) {
        Image_Free(px);
        px = nullptr;
    }
    return px;
}

}  // namespace

// Kinds 0 to 4 are compressed images that bring their own size; 5 to 9 are raw pixels that rely on
// width and height. On success *pixels is a new array of four bytes a pixel, which the caller
// releases with delete[]; on failure it is null and both sizes are 0.
bool SWF_DecodeBitmapPixels(int32_t kind, int32_t width, int32_t height, uint32_t imageLength, uint32_t alphaLength,
                            uint32_t paletteLength, const uint8_t* image, const uint8_t* alpha, const uint8_t* palette,
                            const uint8_t* jpegTables, uint32_t jpegTablesLength, uint8_t** pixels, int32_t* outWidth,
                            int32_t* outHeight) {
    *pixels = nullptr;
    *outWidth = *outHeight = 0;
    if (kind >= 0 && kind <= 4) {
        int w = 0, h = 0;
        uint8_t* px = nullptr;
        // Kind 0 may keep its JPEG tables apart, shared by the whole payload. They are put in
        // front of the image so that the decoder sees one stream.
        if (kind == 0 && jpegTables != nullptr && jpegTablesLength > 0) {
            std::vector<uint8_t> joined(jpegTables, jpegTables + jpegTablesLength);
            if (image != nullptr) joined.insert(joined.end(), image, image + imageLength);
            px = DecodeImage(joined.data(), joined.size(), kind, &w, &h);
        } else {
            px = DecodeImage(image, imageLength, kind, &w, &h);
        }
        if (px == nullptr) return false;
        const size_t n = size_t(w) * size_t(h);
        if (kind == 2) {
            // The alpha plane must inflate to exactly one byte a pixel.
            uint32_t got = 0;
            // The cap leaves room for one byte beyond n, so a plane that is too long can differ
            // from n and fail the test below.
            uint8_t* a = alpha != nullptr && alphaLength > 0
                             ? Zlib_Inflate(alpha, alphaLength, &got, uint32_t(std::min<size_t>(n + 1, kInflateLimit)))
                             : nullptr;
            if (a == nullptr || got != n) {
                if (a != nullptr) VN_FREE(a);
                Image_Free(px);
                return false;
            }
            for (size_t i = 0; i < n; ++i) px[i * 4 + 3] = a[i];
            VN_FREE(a);
        }
        *pixels = new uint8_t[n * 4];
        // Copied into an array from new[], so the caller frees every kind the same way whichever
        // decoder made the pixels.
        std::memcpy(*pixels, px, n * 4);
        Image_Free(px);
        *outWidth = w, *outHeight = h;
        return true;
    }
    if (kind < 5 || kind > 9) return false;
    if (width <= 0 || height <= 0 || width > kMaxBitmapSide || height > kMaxBitmapSide ||
        int64_t(width) * height > kMaxBitmapPixels || image == nullptr)
        return false;
    const size_t n = size_t(width) * size_t(height);
    // Kinds 5 and 8 store one palette index a pixel, in rows padded to four bytes: a width of 5
    // takes 8 bytes a row. The length check must use the padded row, since the loop steps by it.
    if (kind == 5 || kind == 8) {
        const size_t stride = (size_t(width) + 3) & ~size_t(3);
        if (uint64_t(imageLength) < uint64_t(stride) * uint64_t(height)) return false;
        // Palette entries are four bytes. Without a palette there are none, and the whole image
        // becomes transparent.
        const uint32_t entries = palette != nullptr ? paletteLength / 4 : 0;
        uint8_t* out = new uint8_t[n * 4];
        for (int32_t y = 0; y < height; ++y)
            for (int32_t x = 0; x < width; ++x) {
                const uint8_t i = image[size_t(y) * stride + size_t(x)];
                uint8_t* d = out + (size_t(y) * size_t(width) + size_t(x)) * 4;
                // An index past the palette reads as transparent.
                if (i < entries) std::memcpy(d, palette + size_t(i) * 4, 4);
                else std::memset(d, 0, 4);
            }
        *pixels = out;
    } else {
        // The remaining raw kinds hold four bytes a pixel without row padding and are copied
        // unchanged; a longer block is accepted and its tail ignored.
        if (uint64_t(imageLength) < uint64_t(n) * 4) return false;
        *pixels = new uint8_t[n * 4];
        std::memcpy(*pixels, image, n * 4);
    }
    *outWidth = width, *outHeight = height;
    return true;
}

void SWF_DecodeBitmap(SWFCharacter* character, int32_t kind, int32_t width, int32_t height, uint32_t imageLength,
                      uint32_t alphaLength, uint32_t paletteLength, const uint8_t* image, const uint8_t* alpha,
                      const uint8_t* palette, const uint8_t* jpegTables, uint32_t jpegTablesLength) {
    uint8_t* px = nullptr;
    int32_t w = 0, h = 0;
    // A bitmap that cannot be decoded leaves the character as it was, without a texture, and does
    // not fail the load.
    if (!SWF_DecodeBitmapPixels(kind, width, height, imageLength, alphaLength, paletteLength, image, alpha, palette,
                                jpegTables, jpegTablesLength, &px, &w, &h))
        return;
    character->texture = GR_Texture_Create(w, h, px, size_t(w) * size_t(h) * 4, 6, 0);
    character->textureRecord = GR_Texture_Exists(character->texture);
    character->width = w, character->height = h;
    delete[] px;
}

// The top bit of a run byte is the value and the low seven are the length less one. Bits fill each
// byte from the highest down, so the runs 0x83, 0x03 set four bits, clear four and give 0xF0.
void Vector_DecodeRunMask(const uint8_t* runs, uint32_t runLength, uint8_t* out, size_t bytes) {
    std::memset(out, 0, bytes);
    const uint64_t bits = uint64_t(bytes) * 8;
    uint64_t at = 0;
    for (uint32_t i = 0; i < runLength && at < bits; ++i) {
        const uint8_t b = runs[i];
        // A run that passes the end is cut there; runs that end early leave the rest clear. Clear
        // runs only move on, as the buffer starts out zeroed.
        const uint64_t n = std::min<uint64_t>((b & 127u) + 1, bits - at);
        if (b & 0x80u)
            for (uint64_t k = at; k < at + n; ++k) out[k >> 3] |= uint8_t(0x80u >> (k & 7));
        at += n;
    }
}

void VectorShape_Free(VectorShape* shape) {
    if (shape == nullptr) return;
    for (int32_t s = 0; s < shape->subshapeCount; ++s) {
        VectorSubShape& sub = shape->subshapes[s];
        for (int32_t i = 0; i < sub.meshCount; ++i) FreeMesh(sub.meshes[i]);
        delete[] sub.meshes;
        for (int32_t i = 0; i < sub.fillStyleCount; ++i) FreeFill(sub.fillStyles[i]);
        delete[] sub.fillStyles;
        delete[] sub.lineColours;
    }
    delete[] shape->subshapes;
    // Must come before the shape is deleted, because the function reaches the map through it. The
    // cached buffers themselves live on in the cache's global list.
    if (shape->cacheMap != nullptr && g_VectorFreeShapeMap != nullptr) g_VectorFreeShapeMap(shape);
    delete shape;
}

// --- the sprite's loaders ----------------------------------------------------------

void CSprite::DecodeVectorMasks(const uint8_t* const* pointers, const uint32_t* lengths, int32_t count) {
    FreeMasks();
    // Sprites that do not collide by mask keep none, so a loader must settle collisionKind before
    // it calls this.
    if (collisionKind != kSpriteCollisionPrecise || count <= 0) return;
    // The size comes from the sprite and not from the runs, so every mask has the same size
    // however long its run data are.
    const size_t bytes = size_t(MaskRowBytes()) * size_t(MaskRows());
    masks = new SpriteMask[size_t(count)];
    for (int32_t i = 0; i < count; ++i) {
        masks[i].size = uint32_t(bytes);
        masks[i].bits = new uint8_t[bytes > 0 ? bytes : 1];
        Vector_DecodeRunMask(pointers[i], lengths[i], masks[i].bits, bytes);
    }
    maskCount = count;
    ownsMasks = 1;
}

namespace {

// Whether count masks of the sprite's box fit the mask budget.
bool MaskBudget(const CSprite& s, uint32_t count) {
    // Testing one mask against the limit first keeps the product below 2^60, so it cannot wrap.
    // Masks of 1 MiB each pass up to a count of 256.
    const uint64_t each = uint64_t(s.MaskRowBytes()) * uint64_t(s.MaskRows());
    return count == 0 || (each <= kMaxMaskBytes && uint64_t(count) * each <= kMaxMaskBytes && each <= 0xFFFFFFFFu);
}

}  // namespace

bool CSprite::LoadSWF(const uint8_t* data, size_t wordCount, int32_t xo, int32_t yo) {
    FreeSWF();
    if (data == nullptr || wordCount == 0) {
        SetLastError("no SWF data");
        return false;
    }
    Words w{data, wordCount};
    const uint32_t w0 = w.U();
    // The top bit of the first word says that a version word follows; without it the data count as
    // version 4. The other 31 bits are the length of the JPEG tables in either case.
    const int32_t version = (w0 & 0x80000000u) != 0 ? w.I() : 4;
    const uint32_t tablesLength = w0 & 0x7FFFFFFFu;
    const uint8_t* tables = w.Bytes(tablesLength, "the JPEG tables pass the data end");
    const int32_t count = w.I();
    // A character takes at least its type and id.
    if (!w.Fits(count, 2, "characters pass the data end")) {
        SetLastError(w.what);
        return false;
    }
    // The spare element keeps the array non-empty for a count of 0. The array goes into the sprite
    // at once, so FreeSWF can clean up after any later failure.
    auto** chars = new SWFCharacter*[size_t(count) + 1]();
    swfCharacters = chars;
    swfCharacterCount = count;
    for (int32_t i = 0; i < count && w.ok; ++i) {
        auto* ch = chars[i] = new SWFCharacter();
        ch->type = w.I();
        ch->id = w.I();
        if (ch->type == kSWFCharacterShape) {
            ch->shape = new VectorShape();
            ReadBounds(w, ch->shape->bounds, 1.0f);
            if (!ReadShapeBody(w, ch->shape, version, false)) break;
            for (int32_t s = 0; s < ch->shape->subshapeCount; ++s) {
                VectorSubShape& sub = ch->shape->subshapes[s];
                for (int32_t f = 0; f < sub.fillStyleCount; ++f) {
                    VectorFillStyle* fill = sub.fillStyles[f];
                    if (fill == nullptr) continue;
                    if (fill->type == kVectorFillGradient) BuildRampTexture(fill);
                    if (fill->type == kVectorFillBitmap)
                        for (int32_t k = 0; k < i; ++k)
                            if (chars[k]->id == fill->characterId) {
                                fill->characterIndex = k;
                                break;
                            }
                }
            }
            VectorShape_ComputeTotals(ch->shape);
        } else if (ch->type == kSWFCharacterBitmap) {
            const int32_t kind = w.I(), bw = w.I(), bh = w.I();
            // From version 8 a bitmap is a reference to an entry plus its size; older payloads
            // embed the data here.
            if (version >= 8) {
                ch->entryIndex = w.I();
                ch->width = bw, ch->height = bh;
            } else {
                const uint32_t a = w.U(), b = w.U(), p = w.U();
                // Image, alpha and palette lie back to back and are padded only once, at the end.
                // Lengths of 10, 3 and 4 make 17 bytes in 5 words, with alpha at 10 and the
                // palette at 13. The 64-bit sum keeps large lengths from wrapping.
                const uint8_t* block = w.Bytes(uint64_t(a) + b + p, "a bitmap passes the data end");
                if (!w.ok) break;
                // Set before decoding, so a successful decode can replace the stated size with the
                // real one.
                ch->width = bw, ch->height = bh;
                SWF_DecodeBitmap(ch, kind, bw, bh, a, b, p, a > 0 ? block : nullptr, b > 0 ? block + a : nullptr,
                                 p > 0 ? block + a + b : nullptr, tablesLength > 0 ? tables : nullptr, tablesLength);
            }
        }
    }
    std::vector<const uint8_t*> maskPtrs;
    std::vector<uint32_t> maskLengths;
    uint32_t maskCount = 0;
    int32_t maskW = 0, maskH = 0;
    if (w.ok) {
        auto* tl = new SWFTimeline();
        swfTimeline = tl;
        tl->stored = w.U();
        const int32_t frames = w.I();
        ReadBounds(w, tl->bounds, kSWFTwipScale);
        // The mask count and size stand here, ahead of the frames, but the runs come after the
        // last frame.
        maskCount = w.U();
        maskW = w.I(), maskH = w.I();
        // A frame takes at least five words: its object count and four bounds.
        if (w.Fits(frames, 5, "frames pass the data end")) {
            tl->frames = NewArray<SWFFrame>(frames);
            tl->frameCount = frames;
            for (int32_t f = 0; f < frames && w.ok; ++f) {
                SWFFrame& fr = tl->frames[f];
                const int32_t k = w.I();
                ReadBounds(w, fr.bounds, kSWFTwipScale);
                // An object is 25 words: four integers, eight colour values, four bounds, six for
                // the matrix and three skipped. With this check the loop below cannot run out of
                // data.
                if (!w.Fits(k, 25, "display objects pass the data end")) break;
                fr.objects = NewArray<SWFDisplayObject>(k);
                fr.objectCount = k;
                for (int32_t o = 0; o < k; ++o) {
                    SWFDisplayObject& d = fr.objects[o];
                    d.hasCharacter = w.I();
                    d.characterIndex = w.I();
                    d.depth = w.I();
                    d.clipDepth = w.I();
                    // The first and third colour words trade places on the way in; the second and
                    // fourth keep theirs.
                    static constexpr int kOrder[4] = {2, 1, 0, 3};
                    for (int c = 0; c < 4; ++c) d.colourMul[kOrder[c]] = w.I();
                    for (int c = 0; c < 4; ++c) d.colourAdd[kOrder[c]] = w.I();
                    ReadBounds(w, d.bounds, kSWFTwipScale);
                    ReadMatrix(w, d.matrix);
                    w.Skip(3);
                }
            }
        }
        ReadMasks(w, maskCount, maskPtrs, maskLengths);
    }
    // One check covers all the reads above, because a failed reader only gives zeros and never
    // recovers.
    if (!w.ok) {
        SetLastError(w.what);
        FreeSWF();
        return false;
    }
    const SWFTimeline* tl = swfTimeline;
    // A sprite from the game file keeps its own box, origin and collision kind; any other gets
    // them from the payload and the arguments.
    if (!fromGameFile) {
        bboxMode = 0;
        preload = 1;
        bboxLeft = tl->bounds[0], bboxRight = tl->bounds[1];
        bboxTop = tl->bounds[2], bboxBottom = tl->bounds[3];
        xOrigin = xo, yOrigin = yo;
    }
    if (maskCount > 0) {
        // Set, along with collisionKind, ahead of the mask steps: the decoder returns without
        // masks unless the kind is precise.
        width = maskW, height = maskH;
        if (!fromGameFile) collisionKind = kSpriteCollisionPrecise;
        if (!MaskBudget(*this, maskCount)) {
            SetLastError("the masks are too large");
            FreeSWF();
            return false;
        }
        DecodeVectorMasks(maskPtrs.data(), maskLengths.data(), int32_t(maskCount));
    } else {
        // Without masks the size is the right and bottom bound, measured from 0 and not from the
        // left and top bound.
        width = TruncToInt(tl->bounds[1]);
        height = TruncToInt(tl->bounds[3]);
        if (!fromGameFile) collisionKind = kSpriteCollisionBox;
    }
    frameCount = tl->frameCount;
    transparent = 1;
    const float box[4] = {bboxLeft, bboxRight, bboxTop, bboxBottom};
    // Uses the sprite's box, which for a game file sprite is its own and not the timeline's. The
    // fraction is dropped.
    boundingRadius = TruncToInt(CornerDistance(box, xOrigin, yOrigin));
    return true;
}

bool CSprite::LoadSVG(const uint8_t* data, size_t wordCount, int32_t xo, int32_t yo, int32_t svgVersion) {
    FreeSVG();
    if (data == nullptr || wordCount == 0) {
        SetLastError("no SVG data");
        return false;
    }
    Words w{data, wordCount};
    // Before version 4 the payload has no frame list and holds a single shape for a single frame.
    int32_t frames = 1, shapes = 1;
    if (svgVersion >= 4) {
        frames = w.I();
        if (!w.Fits(frames, 1, "frames pass the data end")) {
            SetLastError(w.what);
            return false;
        }
    }
    // Zeroed, so older data map their one frame to shape 0 without reading anything.
    auto* map = new int32_t[size_t(frames) + 1]();
    svgFrameShapes = map;
    if (svgVersion >= 4)
        for (int32_t f = 0; f < frames; ++f) map[f] = w.I();
    if (svgVersion >= 4) shapes = w.I();
    // A shape takes at least its six leading words.
    if (w.Fits(shapes, 6, "shapes pass the data end")) {
        auto** list = new VectorShape*[size_t(shapes) + 1]();
        svgShapes = list;
        svgShapeCount = shapes;
        for (int32_t i = 0; i < shapes && w.ok; ++i) {
            auto* shape = list[i] = new VectorShape();
            // One word precedes the bounds and is not used. With four bounds and the subshape
            // count it makes up the six words checked above.
            w.Skip(1);
            ReadBounds(w, shape->bounds, 1.0f);
            if (!ReadShapeBody(w, shape, 6, true)) break;
            VectorShape_ComputeTotals(shape);
        }
    }
    std::vector<const uint8_t*> maskPtrs;
    std::vector<uint32_t> maskLengths;
    // Needs no check of its own: if a shape failed, these reads give 0 and ReadMasks returns at
    // once.
    const uint32_t maskCount = w.U();
    const int32_t maskW = w.I(), maskH = w.I();
    ReadMasks(w, maskCount, maskPtrs, maskLengths);
    if (!w.ok) {
        SetLastError(w.what);
        FreeSVG();
        return false;
    }
    // Set only once the whole payload has been read.
    svgFrameCount = frames;
    if (!fromGameFile) {
        bboxMode = 0;
        preload = 1;
        float box[4] = {0, 0, 0, 0};
        for (int32_t i = 0; i < svgShapeCount; ++i) {
            const float* b = svgShapes[i]->bounds;
            // The first shape replaces the zeros, which would otherwise stretch the box to the
            // origin: a lone shape from 10 to 20 gives a left side of 10, not 0.
            if (i == 0) std::copy(b, b + 4, box);
            box[0] = std::min(box[0], b[0]), box[1] = std::max(box[1], b[1]);
            box[2] = std::min(box[2], b[2]), box[3] = std::max(box[3], b[3]);
        }
        bboxLeft = box[0], bboxRight = box[1], bboxTop = box[2], bboxBottom = box[3];
        xOrigin = xo, yOrigin = yo;
    }
    if (maskCount > 0) {
        width = maskW, height = maskH;
        if (!fromGameFile) collisionKind = kSpriteCollisionPrecise;
        if (!MaskBudget(*this, maskCount)) {
            SetLastError("the masks are too large");
            FreeSVG();
            return false;
        }
        DecodeVectorMasks(maskPtrs.data(), maskLengths.data(), int32_t(maskCount));
    } else {
        // The size is the widest and the tallest extent of any single shape, right less left and
        // bottom less top, so shapes lying apart do not add up. CSprite::LoadSWF measures from 0
        // instead.
        int32_t mw = 0, mh = 0;
        for (int32_t i = 0; i < svgShapeCount; ++i) {
            const float* b = svgShapes[i]->bounds;
            mw = std::max(mw, TruncToInt(double(b[1]) - b[0]));
            mh = std::max(mh, TruncToInt(double(b[3]) - b[2]));
        }
        width = mw, height = mh;
        if (!fromGameFile) collisionKind = kSpriteCollisionBox;
    }
    frameCount = frames;
    transparent = 1;
    int32_t radius = 0;
    for (int32_t i = 0; i < svgShapeCount; ++i) {
        // Measured from each shape's own bounds and rounded up, so the circle reaches its farthest
        // corner; with no shapes the radius is 0.
        const double d = std::ceil(CornerDistance(svgShapes[i]->bounds, xOrigin, yOrigin));
        radius = std::max(radius, TruncToInt(d));
    }
    boundingRadius = radius;
    return true;
}

// Copes with a load that stopped half way: characters not yet read are null, and a bitmap's null
// shape is accepted by VectorShape_Free. All fields are reset, so a second call does nothing.
void CSprite::FreeSWF() {
    if (swfCharacters != nullptr) {
        for (int32_t i = 0; i < swfCharacterCount; ++i) {
            SWFCharacter* ch = swfCharacters[i];
            if (ch == nullptr) continue;
            VectorShape_Free(ch->shape);
            if (ch->texture >= 0) GR_Texture_Free(ch->texture);
            delete ch;
        }
        delete[] swfCharacters;
    }
    swfCharacters = nullptr;
    swfCharacterCount = 0;
    if (swfTimeline != nullptr) {
        // Each frame owns its object list, so the lists go before the frame array.
        for (int32_t f = 0; f < swfTimeline->frameCount; ++f) delete[] swfTimeline->frames[f].objects;
        delete[] swfTimeline->frames;
        delete swfTimeline;
    }
    swfTimeline = nullptr;
}

// Serves both as clean-up after a failed load and as the first step of a new one. Shapes that were
// never read are null, which VectorShape_Free accepts.
void CSprite::FreeSVG() {
    if (svgShapes != nullptr) {
        for (int32_t i = 0; i < svgShapeCount; ++i) VectorShape_Free(svgShapes[i]);
        delete[] svgShapes;
    }
    svgShapes = nullptr;
    svgShapeCount = 0;
    delete[] svgFrameShapes;
    svgFrameShapes = nullptr;
    svgFrameCount = 0;
}
