// Drawing of vector sprite frames: the SWF display list with clipping masks
// in the stencil buffer, the SVG frame's shape, and the shapes' fills, lines
// and anti-aliasing fringes written into the vertex batch.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "runner/Code/Console.h"
#include "runner/Graphics/DrawState.h"
#include "runner/Graphics/DeviceTexture.h"
#include "runner/Graphics/Graphics.h"
#include "runner/Graphics/Matrix.h"
#include "runner/Graphics/RenderStateManager.h"
#include "runner/Graphics/TextureTable.h"
#include "runner/Shader/Shader.h"
#include "runner/Sprite/Sprite_Class.h"
#include "runner/Sprite/VectorCache.h"
#include "runner/Sprite/VectorData.h"
#include <vector>
#include "runner/Sprite/VectorDraw.h"

namespace {

// Vertex for drawing with the plain white texture: 16 bytes, position first. The size must match
// the stride VectorShape_BuildBuffer picks when textured is false.
struct V16 {
    float x, y, z;
    uint32_t colour;
};
// Vertex with texture coordinates: 24 bytes, with the coordinates and colour ahead of the
// position. VectorShape_BuildBuffer relies on that size as its textured stride.
struct V24 {
    float u, v;
    uint32_t colour;
    float x, y, z;
};

// Capacity of the scratch arrays in points. Mesh indices are 16 bits wide, so 65536 points cover
// every index a triangle or edge can hold.
constexpr int32_t kScratch = 65536;
// Positions of one mesh after the matrix: fill, fill fringe, line, line
// fringe; and the fringe points in shape coordinates for texture lookups.
float s_fill[kScratch * 2], s_fillAA[kScratch * 2], s_line[kScratch * 2], s_lineAA[kScratch * 2];
// Written by TransformPoints only for fills that look up a texture by position. For other paints
// it keeps stale values, which is harmless because TexCoords ignores the point in mode 0.
float s_shapeAA[kScratch * 2];
// Vertex colours of the current pre-coloured gradient mesh. Paint::perVertex points here, so the
// next such mesh overwrites what an older Paint refers to.
uint32_t s_colours[kScratch];

constexpr uint32_t kStateDepthWrite = 4, kStateColourWrite = 24, kStateStencilEnable = 25;
constexpr uint32_t kStatePassOp = 28, kStateStencilFunc = 29, kStateStencilRef = 30;
constexpr uint32_t kSamplerAddressU = 2, kSamplerAddressV = 3;
constexpr uint32_t kAddressWrap = 0, kAddressClamp = 1;  // the renderer's addressing words
constexpr uint32_t kFuncEqual = 3, kFuncAlways = 8, kOpKeep = 1, kOpIncrWrap = 7, kOpDecrWrap = 8;

// Byte c of a packed colour, lowest byte first; c = 3 is the alpha, the byte CombinedColour fills.
uint8_t Channel(uint32_t v, int c) { return uint8_t(v >> (8 * c)); }

// Scales each channel by mul (256 = 1.0), then adds, then clamps. A channel of 200 with mul 128
// and add 10 gives (200 * 128 >> 8) + 10 = 110. The 64-bit product keeps large multipliers from
// overflowing, and clamping last stops one channel spilling into the next.
uint32_t TransformColour(uint32_t v, const int32_t mul[4], const int32_t add[4]) {
    uint32_t out = 0;
    for (int c = 0; c < 4; ++c) {
        const int64_t x = ((int64_t(Channel(v, c)) * mul[c]) >> 8) + add[c];
        out |= uint32_t(std::clamp<int64_t>(x, 0, 255)) << (8 * c);
    }
    return out;
}

// x' = m0 x + m4 y + m12, y' = m1 x + m5 y + m13.
inline void Apply(const float* m, float x, float y, float* out) {
    out[0] = m[0] * x + m[4] * y + m[12];
    out[1] = m[1] * x + m[5] * y + m[13];
}

// a then b, for row vectors (the 2D affine part).
void Compose(float* out, const float* a, const float* b) {
    // Built in a local array so that out may be the same matrix as a or b. The translation of a
    // passes through the linear part of b before that of b is added.
    float r[16] = {};
    r[0] = a[0] * b[0] + a[1] * b[4];
    r[1] = a[0] * b[1] + a[1] * b[5];
    r[4] = a[4] * b[0] + a[5] * b[4];
    r[5] = a[4] * b[1] + a[5] * b[5];
    r[12] = a[12] * b[0] + a[13] * b[4] + b[12];
    r[13] = a[12] * b[1] + a[13] * b[5] + b[13];
    r[10] = 1, r[15] = 1;
    std::memcpy(out, r, sizeof r);
}

// What stays the same for all meshes of one shape draw. The multipliers in mul already include the
// draw colour, folded in by VectorShape_Draw, so mesh code applies mul and add and nothing more.
struct DrawContext {
    const CSprite* sprite;
    const float* matrix;
    float aaScale;
    bool aa;
    bool textured;
    const float* gradientBase;
    int32_t mul[4];
    int32_t add[4];
    DeviceTexture* baseTexture;
    float baseU, baseV;
};

// While a cached variant is built, vertices go here instead of the batch,
// at z 0 (the variant is drawn at the current depth through the world
// matrix).
std::vector<uint8_t>* s_sink = nullptr;
// Depth given to every emitted vertex: 0 while a cached variant is built, g_GR_Depth for an
// immediate draw.
float s_z = 0;

// Writes count vertices in reservations the batch can take, from a
// generator filling one vertex at a time.
template <class V, class Fill>
void Emit(int primitive, void* texture, int32_t verts, int32_t group, Fill fill) {
    // The sink keeps neither primitive nor texture: all meshes of the shape end up in one block
    // that is later submitted in one call with one texture and one stride.
    if (s_sink != nullptr) {
        const int32_t whole = verts / group * group;
        const size_t at = s_sink->size();
        s_sink->resize(at + size_t(whole) * sizeof(V));
        // The pointer is taken after the resize, which may move the block.
        V* v = reinterpret_cast<V*>(s_sink->data() + at);
        for (int32_t i = 0; i < whole; ++i) fill(v[i], i);
        return;
    }
    // Reservations hold whole groups, so no triangle or fringe quad is split between two of them.
    // With a limit of 1000 vertices and groups of 6, each takes at most 166 groups, or 996
    // vertices. The floor of 1 keeps the loop advancing when the limit is below one group.
    const int32_t maxGroups = std::max(Graphics::GetMaxBatchVerts() / group, 1);
    int32_t done = 0;
    while (done < verts) {
        const int32_t n = std::min((verts - done) / group, maxGroups) * group;
        // A remainder smaller than one group gives n = 0; without this exit the loop would never
        // end.
        if (n <= 0) break;
        V* v = static_cast<V*>(Graphics::AllocVerts(primitive, texture, sizeof(V), n));
        // When the batch gives no room, the rest of this part is dropped; what was already written
        // stays.
        if (v == nullptr) return;
        // The generator gets the index within the whole part, not within this reservation, since
        // it finds its triangle or edge from that number.
        for (int32_t i = 0; i < n; ++i) fill(v[i], done + i);
        done += n;
    }
}

// How a fill or line paints its vertices.
struct Paint {
    bool textured = false;  // 24-byte vertices
    DeviceTexture* texture = nullptr;
    // Texture coordinates from a point in shape coordinates.
    int mode = 0;  // 0 base offsets, 1 gradient, 2 bitmap
    // The fill style's own matrix, from shape coordinates to gradient or bitmap coordinates; read
    // only in modes 1 and 2.
    const float* matrix = nullptr;
    // The result is (origin + g * scale) / page size. The defaults leave g unchanged, which suits
    // a ramp with a texture of its own. For an entry at x 64 that is 32 wide on a 256 page, a ramp
    // position of 0.5 gives (64 + 0.5 * 31) / 256, about 0.31.
    float ou = 0, ov = 0, su = 1, sv = 1, pw = 1, ph = 1;  // entry origin, entry scale and page size
    bool clampUV = true;
    uint32_t solid = 0;
    const uint32_t* perVertex = nullptr;  // transformed colours (s_colours) when set
};

// Maps a point in shape coordinates, never a transformed one, so a texture stays fixed to the
// shape however the sprite is moved or scaled. In mode 0 every vertex gets the same coordinates,
// so the whole mesh samples a single spot.
void TexCoords(const Paint& p, const DrawContext& d, float x, float y, float* u, float* v) {
    if (p.mode == 0) {
        *u = d.baseU, *v = d.baseV;
        return;
    }
    float g[2];
    Apply(p.matrix, x, y, g);
    if (p.mode == 1) {
        // Gradient matrices lead to a centred square; the base matrix moves it to 0..1. Only its
        // two scales and two offsets are used.
        const float* b = d.gradientBase;
        g[0] = g[0] * b[0] + b[12];
        g[1] = g[1] * b[5] + b[13];
    }
    *u = (p.ou + g[0] * p.su) / p.pw;
    *v = (p.ov + g[1] * p.sv) / p.ph;
}

// Triangles and fringe quads of one vertex list.
void DrawPart(const DrawContext& d, const Paint& p, const float* shapeVerts, const float* verts, const float* aaVerts,
              int32_t vertCount, const uint16_t* tris, int32_t triCount, const uint16_t* edges, int32_t edgeCount) {
    // The per-vertex colours are used only when the mesh has exactly one for each fill vertex, so
    // an index that passed the range check is also valid here.
    auto colourOf = [&](int32_t i) { return p.perVertex != nullptr ? p.perVertex[i] : p.solid; };
    // Indices come from the file. One beyond the vertex list is replaced by 0, which distorts a
    // triangle but keeps the reads inside the arrays.
    auto inRange = [&](uint16_t i) { return int32_t(i) < vertCount; };
    const float z = s_z;
    if (p.textured) {
        Emit<V24>(4, p.texture, triCount * 3, 3, [&](V24& out, int32_t k) {
            const uint16_t i = inRange(tris[k]) ? tris[k] : 0;
            float u, v;
            TexCoords(p, d, shapeVerts[2 * i], shapeVerts[2 * i + 1], &u, &v);
            out = V24{u, v, colourOf(i), verts[2 * i], verts[2 * i + 1], z};
        });
    } else {
        Emit<V16>(4, g_WhiteDeviceTexture, triCount * 3, 3, [&](V16& out, int32_t k) {
            const uint16_t i = inRange(tris[k]) ? tris[k] : 0;
            out = V16{verts[2 * i], verts[2 * i + 1], z, colourOf(i)};
        });
    }
    // Callers pass a null aaVerts and no edges when the mesh lacks one offset per vertex; the body
    // is then drawn without a fringe.
    if (!d.aa || edgeCount <= 0 || aaVerts == nullptr) return;
    // Quad of edge (a, b): (inner a, inner b, outer a), (outer a, inner b, outer b).
    auto point = [&](int32_t k, int32_t* index, bool* outer) {
        // Six vertices per edge, found from k alone. For k = 8, e = 1 and c = 2, which picks the
        // first vertex of edge 1 in its outer position.
        const int32_t e = k / 6, c = k % 6;
        static constexpr int kWhich[6] = {0, 1, 0, 0, 1, 1};
        static constexpr bool kOuter[6] = {false, false, true, true, false, true};
        const uint16_t i = edges[2 * e + kWhich[c]];
        *index = inRange(i) ? i : 0;
        *outer = kOuter[c];
    };
    if (p.textured) {
        Emit<V24>(4, p.texture, edgeCount * 6, 6, [&](V24& out, int32_t k) {
            int32_t i;
            bool outer;
            point(k, &i, &outer);
            // Outer points keep the colour but lose the alpha, so the fringe fades from the
            // shape's edge to nothing.
            const uint32_t c = outer ? colourOf(i) & 0x00FFFFFFu : colourOf(i);
            // The outer points look up the texture at their own shifted place in the shape, so a
            // gradient or bitmap carries on through the fringe instead of smearing.
            const float* src = outer ? s_shapeAA : shapeVerts;
            const float* pos = outer ? aaVerts : verts;
            float u, v;
            TexCoords(p, d, src[2 * i], src[2 * i + 1], &u, &v);
            out = V24{u, v, c, pos[2 * i], pos[2 * i + 1], z};
        });
    } else {
        Emit<V16>(4, g_WhiteDeviceTexture, edgeCount * 6, 6, [&](V16& out, int32_t k) {
            int32_t i;
            bool outer;
            point(k, &i, &outer);
            const uint32_t c = outer ? colourOf(i) & 0x00FFFFFFu : colourOf(i);
            const float* pos = outer ? aaVerts : verts;
            out = V16{pos[2 * i], pos[2 * i + 1], z, c};
        });
    }
}

// Transforms n points through the matrix; with fringe offsets, the fringe
// points too (in shape coordinates into s_shapeAA when wanted).
void TransformPoints(const DrawContext& d, const float* src, const float* offsets, int32_t n, float* out,
                     float* outAA, bool keepShapeAA) {
    // The outputs are scratch arrays, so n must not exceed kScratch; DrawShapeImmediate checks or
    // limits it before calling.
    const float* m = d.matrix;
    for (int32_t i = 0; i < n; ++i) Apply(m, src[2 * i], src[2 * i + 1], out + 2 * i);
    if (!d.aa || offsets == nullptr) return;
    for (int32_t i = 0; i < n; ++i) {
        // Offsets are directions, so only the linear part of the matrix applies to them: the
        // translation is already in the transformed point. aaScale sets their length in shape
        // units.
        const float dx = offsets[2 * i] * d.aaScale, dy = offsets[2 * i + 1] * d.aaScale;
        outAA[2 * i] = out[2 * i] + m[0] * dx + m[4] * dy;
        outAA[2 * i + 1] = out[2 * i + 1] + m[1] * dx + m[5] * dy;
        if (keepShapeAA) {
            s_shapeAA[2 * i] = src[2 * i] + dx;
            s_shapeAA[2 * i + 1] = src[2 * i + 1] + dy;
        }
    }
}

// The page texture and size of the sprite's entry e, or false.
bool EntryTexture(const CSprite* s, int32_t e, const TPageEntry** entry, DeviceTexture** texture, float* w,
                  float* h) {
    // The index is checked against the sprite's current entries, and an entry may be null even
    // within range.
    if (e < 0 || e >= s->EntryCount() || s->pageEntries[e] == nullptr) return false;
    *entry = s->pageEntries[e];
    CTexture* t = GR_Texture_Exists((*entry)->page);
    *texture = GR_Texture_GetDeviceTexture((*entry)->page);
    // The page size is later a divisor, so a zero dimension counts as failure. The entry and
    // texture outputs may already be written by then; callers must go by the result.
    if (t == nullptr || *texture == nullptr || t->width == 0 || t->height == 0) return false;
    *w = float(t->width), *h = float(t->height);
    return true;
}

// After Skip the mesh's line is still drawn. StopSubShape also drops that line and all later
// meshes of the subshape, while the following subshapes go on.
enum class FillResult { Draw, Skip, StopSubShape };

// How mesh m's fill paints; Skip: not drawn; StopSubShape: the rest of the
// subshape is not drawn.
FillResult FillPaint(const DrawContext& d, const VectorSubShape& sub, const VectorMesh& m, Paint* p) {
    // The style index comes from the file, and a slot in range may still be null.
    const int32_t fs = m.FillStyle();
    if (fs < 0 || fs >= sub.fillStyleCount || sub.fillStyles[fs] == nullptr) return FillResult::Skip;
    const VectorFillStyle* f = sub.fillStyles[fs];
    // A gradient with one stored colour per vertex needs no ramp: the colours are interpolated
    // over the triangles, and the mesh is drawn like a solid fill.
    const bool preColoured = f->type == kVectorFillGradient && m.ColourCount() == m.FillVertexCount() &&
                             m.ColourCount() > 0;
    if (f->type == kVectorFillSolid || preColoured) {
        p->textured = d.textured;
        p->texture = d.baseTexture;
        p->mode = 0;
        if (preColoured) {
            const int32_t n = std::min(m.ColourCount(), kScratch);
            for (int32_t i = 0; i < n; ++i) s_colours[i] = TransformColour(m.colours[i], d.mul, d.add);
            p->perVertex = s_colours;
        } else {
            p->solid = TransformColour(f->colour, d.mul, d.add);
        }
        return FillResult::Draw;
    }
    // Ramp and bitmap fills use the 24-byte vertex whatever d.textured says, as their colour comes
    // from a texture. The vertex colour is white put through the colour transform, so it acts as
    // the tint.
    p->textured = true;
    p->solid = TransformColour(0xFFFFFFFFu, d.mul, d.add);
    p->matrix = f->matrix;
    if (f->type == kVectorFillGradient) {
        p->mode = 1;
        p->clampUV = true;
        if (f->rampEntry >= 0) {
            const TPageEntry* e;
            if (!EntryTexture(d.sprite, f->rampEntry, &e, &p->texture, &p->pw, &p->ph))
                return FillResult::StopSubShape;
            // One less than the entry's size, so position 1.0 lands on the last texel and not on
            // the neighbour beyond: an entry 256 wide spans 255 steps.
            p->ou = e->x, p->ov = e->y, p->su = float(e->w - 1), p->sv = float(e->h - 1);
            return FillResult::Draw;
        }
        // A ramp with its own texture keeps the default origin, scale and page size, so the 0..1
        // gradient position is the texture coordinate.
        p->texture = f->rampTexture >= 0 ? GR_Texture_GetDeviceTexture(f->rampTexture) : nullptr;
        return p->texture != nullptr ? FillResult::Draw : FillResult::Skip;
    }
    if (f->type == kVectorFillBitmap) {
        p->mode = 2;
        // Bit 1 is ignored here: flags 0 and 2 repeat the bitmap, any other value clamps it.
        p->clampUV = (f->bitmapFlags & ~2u) != 0;
        const CSprite* s = d.sprite;
        // Bitmap fills refer to another character of the same sprite, which must exist and be a
        // bitmap.
        if (f->characterIndex < 0 || f->characterIndex >= s->swfCharacterCount) return FillResult::Skip;
        const SWFCharacter* ch = s->swfCharacters[f->characterIndex];
        if (ch == nullptr || ch->type != kSWFCharacterBitmap) return FillResult::Skip;
        if (ch->entryIndex >= 0) {
            const TPageEntry* e;
            if (!EntryTexture(s, ch->entryIndex, &e, &p->texture, &p->pw, &p->ph)) return FillResult::StopSubShape;
            p->ou = e->x, p->ov = e->y;
            // The fill matrix yields pixels of the original bitmap, while the entry may be stored
            // at another size. With 64 stored for 128 original the scale is 0.5, so pixel 100 lies
            // 50 texels into the entry. A zero original size gives scale 0 instead of a division
            // by zero.
            p->su = e->originalWidth != 0 ? float(e->w) / float(e->originalWidth) : 0.0f;
            p->sv = e->originalHeight != 0 ? float(e->h) / float(e->originalHeight) : 0.0f;
            return FillResult::Draw;
        }
        p->texture = ch->texture >= 0 ? GR_Texture_GetDeviceTexture(ch->texture) : nullptr;
        if (p->texture == nullptr || ch->width <= 0 || ch->height <= 0) return FillResult::Skip;
        // With a texture of its own the bitmap is the whole page, so pixel positions are simply
        // divided by its size.
        p->pw = float(ch->width), p->ph = float(ch->height);
        return FillResult::Draw;
    }
    return FillResult::Skip;
}

// Changes sampler 0 and leaves it changed. DrawSWF and DrawSVG save both modes before drawing and
// put them back afterwards; another caller of VectorShape_Draw has to do the same.
void SetAddressing(bool clamp) {
    const uint32_t mode = clamp ? kAddressClamp : kAddressWrap;
    RenderStateManager::SetSamplerState(0, kSamplerAddressU, mode);
    RenderStateManager::SetSamplerState(0, kSamplerAddressV, mode);
}

// Draws each mesh's fill before its line, so outlines lie on top of their own fill and later
// meshes cover earlier ones. The scratch arrays are reused for each mesh, which works because Emit
// copies the vertices out before returning.
void DrawShapeImmediate(const DrawContext& d, const VectorShape* shape) {
    for (int32_t s = 0; s < shape->subshapeCount; ++s) {
        const VectorSubShape& sub = shape->subshapes[s];
        for (int32_t i = 0; i < sub.meshCount; ++i) {
            const VectorMesh& m = sub.meshes[i];
            if (m.FillStyle() >= 0 && m.FillTriangleCount() > 0) {
                const int32_t n = m.FillVertexCount();
                // An oversized fill would overrun the scratch arrays. The continue skips the
                // mesh's line as well.
                if (n > kScratch) {
                    g_DebugConsole->Output("SWF/Vector subshape has too many verts!!\n");
                    continue;
                }
                if (d.aa && m.FillOffsetCount() > kScratch) {
                    g_DebugConsole->Output("SWF/Vector subshape has too many aa verts!!\n");
                    continue;
                }
                Paint p;
                const FillResult r = FillPaint(d, sub, m, &p);
                // Leaves the mesh loop only; the outer loop goes on with the next subshape.
                if (r == FillResult::StopSubShape) break;
                if (r == FillResult::Draw) {
                    // The fringe needs exactly one offset per vertex, since both are read with the
                    // same index.
                    const bool fringe = m.FillOffsetCount() == n && n > 0;
                    TransformPoints(d, m.fillVerts, fringe ? m.fillOffsets : nullptr, n, s_fill, s_fillAA,
                                    p.textured && p.mode != 0);
                    // Only position-mapped textures depend on the addressing mode; solid fills and
                    // lines leave it as it is.
                    if (p.mode != 0) SetAddressing(p.clampUV);
                    DrawPart(d, p, m.fillVerts, s_fill, fringe ? s_fillAA : nullptr, n, m.fillTris,
                             m.FillTriangleCount(), m.fillEdges, fringe ? m.FillEdgeCount() : 0);
                }
            }
            const int32_t lc = m.LineColour();
            if (lc >= 0 && lc < sub.lineColourCount && m.LineTriangleCount() > 0) {
                // Unlike fills, a line with too many vertices is cut to the scratch size and still
                // drawn. Lines never have a texture of their own, so mode stays 0.
                const int32_t n = std::min(m.LineVertexCount(), kScratch);
                Paint p;
                p.textured = d.textured;
                p.texture = d.baseTexture;
                p.solid = TransformColour(sub.lineColours[lc], d.mul, d.add);
                const bool fringe = m.LineOffsetCount() == m.LineVertexCount() && n > 0;
                TransformPoints(d, m.lineVerts, fringe ? m.lineOffsets : nullptr, n, s_line, s_lineAA, false);
                DrawPart(d, p, m.lineVerts, s_line, fringe ? s_lineAA : nullptr, n, m.lineTris, m.LineTriangleCount(),
                         m.lineEdges, fringe ? m.LineEdgeCount() : 0);
            }
        }
    }
}

// Screen pixels of one shape unit through the matrix and the current
// transforms.
float PixelsPerUnit(const float* m) {
    // Projects the shape's origin and its two unit points to pixels and measures the distances.
    // The viewport's position and the signs of the axes cancel out, so they are left out.
    const float* wvp = Graphics::GetMatrices() + 64;
    int vx, vy, vw, vh;
    Graphics::GetViewport(&vx, &vy, &vw, &vh);
    float pts[3][2];
    const float unit[3][2] = {{0, 0}, {1, 0}, {0, 1}};
    for (int k = 0; k < 3; ++k) {
        float p[2];
        Apply(m, unit[k][0], unit[k][1], p);
        const float x = p[0] * wvp[0] + p[1] * wvp[4] + wvp[12];
        const float y = p[0] * wvp[1] + p[1] * wvp[5] + wvp[13];
        float w = p[0] * wvp[3] + p[1] * wvp[7] + wvp[15];
        // Avoids a division by zero for a point whose projected w is 0.
        if (w == 0) w = 1;
        // Clip space runs from -1 to 1 across the viewport, hence the half. With wvp[0] = 2 / 800
        // and a viewport 800 wide, one unit comes to 1 pixel.
        pts[k][0] = x / w * float(vw) * 0.5f;
        pts[k][1] = y / w * float(vh) * 0.5f;
    }
    auto dist = [&](int k) { return std::hypot(pts[k][0] - pts[0][0], pts[k][1] - pts[0][1]); };
    // Under uneven scaling the more enlarged axis decides, which gives the thinner fringe.
    return std::max(dist(1), dist(2));
}

// Length of a unit fringe offset in shape units, so that it covers about level pixels on screen:
// level 1 at 4 pixels per unit gives 0.25. When the measure is zero or not finite, level itself is
// used.
float AAScale(const float* m, bool aa, float level) {
    if (!aa) return 1.0f;
    const float p = PixelsPerUnit(m);
    return p > 0 && std::isfinite(p) ? level / p : level;
}

// The sprite matrix: origin, scale (with the unit factor), rotation, position.
void SpriteMatrix(float* out, float unit, float xo, float yo, float x, float y, float xs, float ys, float angle) {
    const float a = angle * 3.14159265358979323846f / 180.0f;
    const float c = std::cos(a), s = std::sin(a);
    // For SWF the unit is 0.05, so 20 shape units make one pixel at scale 1.
    const float sx = xs * unit, sy = ys * unit;
    std::fill(out, out + 16, 0.0f);
    // p' = R((p - o / unit) * S) + t with R: x' = x c + y s, y' = -x s + y c.
    out[0] = sx * c, out[1] = -sx * s;
    out[4] = sy * s, out[5] = sy * c;
    // The origin is in pixels and is first turned into shape units. With xo = 10, unit 0.05 and xs
    // = 2 it is 200 units, times 0.1 gives -20: the origin is scaled with the sprite. It must come
    // before the rotation so the sprite turns about its origin.
    const float tx = -xo / unit * sx, ty = -yo / unit * sy;
    out[12] = tx * c + ty * s + x;
    out[13] = -tx * s + ty * c + y;
    out[10] = 1, out[15] = 1;
}

// Replaces the top byte of colour with alpha; any alpha already in colour is lost. The fraction is
// cut off, so 0.5 becomes 127. A value that is not finite becomes 0, as converting it to an
// integer is undefined.
uint32_t CombinedColour(uint32_t colour, float alpha) {
    const float a = alpha * 255.0f;
    const int32_t ai = std::isfinite(a) ? int32_t(std::clamp(a, 0.0f, 255.0f)) : 0;
    return (colour & 0x00FFFFFFu) | (uint32_t(ai) << 24);
}

// Adding 1 makes a full channel neutral: 255 gives 256 * mul >> 8 = mul. A channel of 127 halves
// the multiplier, from 256 to 128.
void Fold(int32_t mul[4], uint32_t colour) {
    for (int c = 0; c < 4; ++c) mul[c] = int32_t((int64_t(Channel(colour, c)) + 1) * mul[c] >> 8);
}

// The base texture of textured mode (a shader set): the first frame entry's
// page; without entries none for SWF and the default texture for SVG.
bool BaseTexture(const CSprite* s, bool svg, DeviceTexture** texture, float* u, float* v) {
    *texture = nullptr, *u = *v = 0;
    // Without a shader the shape needs no texture coordinates, and the smaller untextured vertices
    // are used.
    if (Shader_Current() == nullptr) return false;
    const TPageEntry* e;
    float w, h;
    if (EntryTexture(s, 0, &e, texture, &w, &h)) {
        *u = e->x / w, *v = e->y / h;
        return true;
    }
    if (svg) {
        *texture = g_WhiteDeviceTexture;
        return true;
    }
    return false;
}

}  // namespace

// Takes gradient coordinates from -16384..16384 to 0..1: -16384 / 32768 + 0.5 = 0 and 16384 /
// 32768 + 0.5 = 1.
const float kVectorGradientBase[16] = {1.0f / 32768.0f, 0, 0, 0, 0, 1.0f / 32768.0f, 0, 0,
                                       0, 0, 1, 0, 0.5f, 0.5f, 0, 1};

uint32_t VectorDraw_TransformColour(uint32_t v, const int32_t mul[4], const int32_t add[4]) {
    return TransformColour(v, mul, add);
}

void VectorDraw_SpriteMatrix(float* out, bool swf, float xo, float yo, float x, float y, float xs, float ys,
                             float angle) {
    SpriteMatrix(out, swf ? kSWFTwipScale : 1.0f, xo, yo, x, y, xs, ys, angle);
}

// Runs the normal drawing code with the sink set and uploads what it collected. The outputs are
// written only on success. mul must already contain the draw colour, because the colours are baked
// into the vertices.
bool VectorShape_BuildBuffer(const CSprite* sprite, DeviceVertexBuffer** out, int32_t* vertexCount,
                             const VectorShape* shape, float aaScale, bool aa, bool textured,
                             const float* gradientBase, const int32_t mul[4], const int32_t add[4],
                             DeviceTexture* baseTexture, float baseU, float baseV) {
    // Built in shape coordinates: identity matrix, fringe at this scale; the
    // variant is drawn at the current depth through the world matrix.
    static const float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    DrawContext d{sprite, kIdentity, aaScale, aa, textured, gradientBase, {}, {}, baseTexture, baseU, baseV};
    std::copy(mul, mul + 4, d.mul);
    std::copy(add, add + 4, d.add);
    std::vector<uint8_t> block;
    // Must be cleared again before block goes out of scope, or the next Emit would write into a
    // dead vector. While it is set, everything drawn through Emit lands in this block.
    s_sink = &block;
    s_z = 0;
    DrawShapeImmediate(d, shape);
    s_sink = nullptr;
    const int32_t stride = textured ? 24 : 16;
    // A single stride is right only if every mesh emitted the vertex type that textured selects.
    const int32_t n = int32_t(block.size() / size_t(stride));
    // A shape that emitted nothing gets no buffer, and the caller is told that the build failed.
    if (n <= 0) return false;
    DeviceVertexBuffer* buffer = Graphics::NewDeviceVertexBuffer();
    if (!Graphics::CreateVertexBuffer(buffer, uint32_t(stride), n, 0)) {
        Graphics::DeleteDeviceVertexBuffer(buffer);
        return false;
    }
    Graphics::UpdateVertexBuffer(buffer, block.data(), uint32_t(block.size()));
    *out = buffer;
    *vertexCount = n;
    return true;
}

void VectorShape_Draw(const CSprite* sprite, const VectorShape* shape, const float* matrix, float aaScale, bool aa,
                      bool textured, const float* gradientBase, uint32_t colour, const int32_t mul[4],
                      const int32_t add[4], DeviceTexture* baseTexture, float baseU, float baseV) {
    if (shape == nullptr) return;
    DrawContext d{sprite, matrix, aaScale, aa, textured, gradientBase, {}, {}, baseTexture, baseU, baseV};
    std::copy(mul, mul + 4, d.mul);
    std::copy(add, add + 4, d.add);
    // Folded in before the cache is asked, because a cached buffer has its colours baked in and
    // fits only one set of mul and add.
    Fold(d.mul, colour);
    auto* editable = const_cast<VectorShape*>(shape);
    if (g_VectorCache.limit >= 1 && !shape->noCache) {
        // Carries the draw parameters through the cache's plain function pointer, which cannot
        // capture them. The object lives on the stack, so its pointer must not be kept beyond this
        // block.
        struct Build {
            const DrawContext& d;
            const VectorShape* shape;
            static bool Run(void* user, DeviceVertexBuffer** out, int32_t* count) {
                const auto* b = static_cast<const Build*>(user);
                const DrawContext& c = b->d;
                return VectorShape_BuildBuffer(c.sprite, out, count, b->shape, c.aaScale, c.aa, c.textured,
                                               c.gradientBase, c.mul, c.add, c.baseTexture, c.baseU, c.baseV);
            }
        } build{d, shape};
        // The vertex total to expect, with or without the fringe. Without anti-aliasing the scale
        // passed is 0, so draws at different sizes ask for the same variant.
        const int32_t count = aa ? shape->totalVerticesAA : shape->totalFillVertices;
        VectorCacheVariant* v =
            VectorCache_Acquire(editable, d.mul, d.add, textured, aa ? aaScale : 0.0f, count, &Build::Run, &build);
        // With no variant available the shape is still drawn, by the immediate path below.
        if (v != nullptr) {
            float world[16], shapeWorld[16], combined[16];
            Graphics::GetMatrix(Graphics::kMatrixWorld, world);
            std::memcpy(shapeWorld, matrix, sizeof shapeWorld);
            // The cached vertices sit at z 0 in shape coordinates, so the position, scale and
            // depth all go into the world matrix for this one submission.
            shapeWorld[14] = g_GR_Depth;
            Matrix_Multiply(combined, shapeWorld, world);
            // Vertices already batched belong to the old world matrix and must go out before it
            // changes.
            Graphics::Flush();
            Graphics::SetMatrix(Graphics::kMatrixWorld, combined);
            Graphics::SubmitVertexBuffer(4, v->vertexCount, 0, uint32_t(v->stride), textured ? baseTexture : nullptr,
                                         v->buffer);
            Graphics::SetMatrix(Graphics::kMatrixWorld, world);
            return;
        }
    }
    s_z = g_GR_Depth;
    DrawShapeImmediate(d, shape);
}

void CSprite::DrawSWFObject(const CSprite* sprite, const SWFDisplayObject* object, const float* spriteMatrix,
                            const float* gradientBase, uint32_t colour, bool aa) {
    const SWFDisplayObject& o = *object;
    // Character indices come from the file. Bitmap characters are not drawn by themselves here;
    // they appear only through the fills of shapes.
    if (!o.hasCharacter || o.characterIndex < 0 || o.characterIndex >= sprite->swfCharacterCount) return;
    const SWFCharacter* ch = sprite->swfCharacters[o.characterIndex];
    if (ch == nullptr || ch->type != kSWFCharacterShape || ch->shape == nullptr) return;
    float m[16];
    // The object's place in the movie is applied first, then the sprite's. The fringe scale is
    // taken from the combined matrix, so enlarged or shrunken objects get a fringe of the same
    // pixel width.
    Compose(m, o.matrix, spriteMatrix);
    DeviceTexture* base;
    float bu, bv;
    const bool textured = BaseTexture(sprite, false, &base, &bu, &bv);
    VectorShape_Draw(sprite, ch->shape, m, AAScale(m, aa, g_SWFAALevel), aa, textured, gradientBase, colour,
                     o.colourMul, o.colourAdd, base, bu, bv);
}

void CSprite::DrawSVGShape(const CSprite* sprite, const VectorShape* shape, const float* spriteMatrix,
                           const float* gradientBase, uint32_t colour, bool aa) {
    DeviceTexture* base;
    float bu, bv;
    const bool textured = BaseTexture(sprite, true, &base, &bu, &bv);
    // An SVG has no colour transform of its own: 256 is 1.0 and nothing is added, so only the draw
    // colour counts.
    static const int32_t kMul[4] = {256, 256, 256, 256}, kAdd[4] = {0, 0, 0, 0};
    VectorShape_Draw(sprite, shape, spriteMatrix, AAScale(spriteMatrix, aa, g_SVGAALevel), aa, textured,
                     gradientBase, colour, kMul, kAdd, base, bu, bv);
}

void CSprite::DrawSWF(int32_t frame, float xo, float yo, float x, float y, float xs, float ys, float angle,
                      uint32_t colour, float alpha) const {
    if (swfCharacters == nullptr || swfTimeline == nullptr || swfTimeline->frameCount <= 0) return;
    const int32_t count = swfTimeline->frameCount;
    // The remainder keeps the sign of frame, so negatives are moved up: frame -1 of 10 becomes 9.
    frame %= count;
    if (frame < 0) frame += count;
    const SWFFrame& fr = swfTimeline->frames[frame];
    float spriteMatrix[16];
    SpriteMatrix(spriteMatrix, kSWFTwipScale, xo, yo, x, y, xs, ys, angle);
    const uint32_t combined = CombinedColour(colour, alpha);

    const uint32_t savedU = RenderStateManager::GetSamplerState(0, kSamplerAddressU);
    const uint32_t savedV = RenderStateManager::GetSamplerState(0, kSamplerAddressV);
    // Slots 4 and 5 are also read by maskTest, so the order here must match both that and the
    // restore at the end.
    const uint32_t saved[6] = {RenderStateManager::GetRenderState(kStateStencilRef),
                               RenderStateManager::GetRenderState(kStateStencilEnable),
                               RenderStateManager::GetRenderState(kStateStencilFunc),
                               RenderStateManager::GetRenderState(kStatePassOp),
                               RenderStateManager::GetRenderState(kStateColourWrite),
                               RenderStateManager::GetRenderState(kStateDepthWrite)};
    auto drawObject = [&](const SWFDisplayObject& o, bool aa) {
        DrawSWFObject(this, &o, spriteMatrix, kVectorGradientBase, combined, aa);
    };
    // A mask changes only the stencil: it passes everywhere, and colour and depth writes are off.
    // Incrementing on opening and decrementing on closing lets the same geometry undo itself.
    auto maskWrites = [&](uint32_t op) {
        RenderStateManager::SetRenderState(kStateStencilFunc, kFuncAlways);
        RenderStateManager::SetRenderState(kStatePassOp, op);
        RenderStateManager::SetRenderState(kStateColourWrite, 0);
        RenderStateManager::SetRenderState(kStateDepthWrite, 0);
    };
    // Lets through only pixels covered by all open masks. With two masks open ref is 2, so a pixel
    // inside just one holds 1 and fails. The caller's own write settings come back for visible
    // drawing.
    auto maskTest = [&](uint32_t ref) {
        RenderStateManager::SetRenderState(kStateStencilRef, ref);
        RenderStateManager::SetRenderState(kStateStencilFunc, kFuncEqual);
        RenderStateManager::SetRenderState(kStatePassOp, kOpKeep);
        RenderStateManager::SetRenderState(kStateColourWrite, saved[4]);
        RenderStateManager::SetRenderState(kStateDepthWrite, saved[5]);
    };
    // Masks nest at most as deep as the display list is long.
    const SWFDisplayObject* stack[256];
    // Number of open masks, and also the stencil value inside all of them. This counts from 0, so
    // the stencil must be 0 in the drawn area on entry.
    int32_t k = 0;
    for (int32_t i = 0; i < fr.objectCount; ++i) {
        const SWFDisplayObject& o = fr.objects[i];
        // A mask covers depths up to and including its clipDepth: with 5 it still clips depth 5
        // and closes before depth 6. Only the innermost is looked at, so masks close in the
        // reverse of the order they opened.
        while (k > 0 && stack[k - 1]->clipDepth < o.depth) {
            maskWrites(kOpDecrWrap);
            drawObject(*stack[k - 1], false);
            maskTest(uint32_t(k - 1));
            --k;
        }
        if (o.clipDepth > 0) {
            // A mask beyond the stack's size is left out altogether, and the objects under it are
            // clipped only by the masks already open.
            if (k >= 256) continue;
            RenderStateManager::SetRenderState(kStateStencilEnable, 1);
            maskWrites(kOpIncrWrap);
            // Drawn without the fringe: the stencil ignores alpha, so the transparent outer band
            // would count as part of the mask.
            drawObject(o, false);
            stack[k++] = &o;
            maskTest(uint32_t(k));
            continue;
        }
        // With no mask open the stencil plays no part, so the test is switched off until the next
        // mask turns it on.
        if (k == 0) RenderStateManager::SetRenderState(kStateStencilEnable, 0);
        drawObject(o, g_SWFAntiAlias);
    }
    // Masks reaching past the last object are still open. Redrawing them takes their counts out of
    // the stencil, so the next sprite does not inherit them. No test is set up, as nothing visible
    // follows.
    while (k > 0) {
        maskWrites(kOpDecrWrap);
        drawObject(*stack[--k], false);
    }
    RenderStateManager::SetSamplerState(0, kSamplerAddressU, savedU);
    RenderStateManager::SetSamplerState(0, kSamplerAddressV, savedV);
    RenderStateManager::SetRenderState(kStateStencilRef, saved[0]);
    RenderStateManager::SetRenderState(kStateStencilEnable, saved[1]);
    RenderStateManager::SetRenderState(kStateStencilFunc, saved[2]);
    RenderStateManager::SetRenderState(kStatePassOp, saved[3]);
    RenderStateManager::SetRenderState(kStateColourWrite, saved[4]);
    RenderStateManager::SetRenderState(kStateDepthWrite, saved[5]);
}

void CSprite::DrawSVG(int32_t frame, float xo, float yo, float x, float y, float xs, float ys, float angle,
                      uint32_t colour, float alpha) const {
    if (svgShapes == nullptr || svgFrameShapes == nullptr || svgFrameCount <= 0) return;
    frame %= svgFrameCount;
    if (frame < 0) frame += svgFrameCount;
    // Frames point to shapes through this table, so several frames can share one shape; an index
    // out of range draws nothing.
    const int32_t index = svgFrameShapes[frame];
    if (index < 0 || index >= svgShapeCount) return;
    float m[16];
    SpriteMatrix(m, 1.0f, xo, yo, x, y, xs, ys, angle);
    // Gradient and bitmap fills change the addressing modes during the draw. No stencil state is
    // saved, because an SVG frame is one shape without masks.
    const uint32_t savedU = RenderStateManager::GetSamplerState(0, kSamplerAddressU);
    const uint32_t savedV = RenderStateManager::GetSamplerState(0, kSamplerAddressV);
    DrawSVGShape(this, svgShapes[index], m, kVectorGradientBase, CombinedColour(colour, alpha), g_SVGAntiAlias);
    RenderStateManager::SetSamplerState(0, kSamplerAddressU, savedU);
    RenderStateManager::SetSamplerState(0, kSamplerAddressV, savedV);
}
