#include "runner/Sprite/NineSlice.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "runner/Code/Array.h"
#include "runner/Code/Console.h"
#include "runner/Code/Conversion.h"
#include "runner/Code/Error.h"
#include "runner/Code/GC.h"
#include "runner/Code/RValue.h"
#include "runner/Code/RefCountedArray.h"
#include "runner/Graphics/Graphics.h"
#include "runner/Graphics/TextureTable.h"
#include "runner/Platform/MemoryManager.h"
#include "runner/Sprite/Sprite_Class.h"
#include "runner/Variable/ObjectTable.h"

namespace nine_slice_cpp {

QXObjectBase* g_prototype = nullptr;
void ForgetPrototype() { g_prototype = nullptr; }

constexpr int32_t kModeCount = 5;

CNineSliceData* Self(QXObjectBase* self) { return static_cast<CNineSliceData*>(self); }
// The index the accessor was called with; INT32_MIN is a plain access.
int32_t IndexArg(RValue* v) { return int32_t(v->v64); }
bool Plain(RValue* v) { return IndexArg(v) == INT32_MIN; }

bool RefuseIndex(RValue* index) {
    if (Plain(index)) return false;
    Error_Raise("trying to index a property which is not an array");
    return true;
}

// A mode outside the five known ones stretches.
int32_t CheckedMode(int32_t mode) {
    if (mode >= kNineSliceStretch && mode <= kNineSliceHide) return mode;
    g_DebugConsole->Output("Invalid mode (%d) passed to tilemode property in nineslice, defaulting to stretch mode\n",
                           mode);
    return kNineSliceStretch;
}

template <int32_t CNineSliceData::* Field>
void GetBorder(RValue* result, QXObjectBase* self, QXObjectBase*, int32_t, RValue** args) {
    if (RefuseIndex(args[0])) return;
    RValue_FreeIfCounted(result);
    RValue_FromReal(result, double(Self(self)->*Field));
}
template <int32_t CNineSliceData::* Field>
void SetBorder(RValue*, QXObjectBase* self, QXObjectBase*, int32_t, RValue** args) {
    if (RefuseIndex(args[1])) return;
    Self(self)->*Field = RValue_ToInt32(args[0]);
    Self(self)->changed = true;
}

void GetEnabled(RValue* result, QXObjectBase* self, QXObjectBase*, int32_t, RValue** args) {
    if (RefuseIndex(args[0])) return;
    RValue_FreeIfCounted(result);
    RValue_FromReal(result, Self(self)->enabled ? 1.0 : 0.0);
}
// Switching nine-slice drawing on or off leaves the drawing cache valid.
void SetEnabled(RValue*, QXObjectBase* self, QXObjectBase*, int32_t, RValue** args) {
    if (RefuseIndex(args[1])) return;
    Self(self)->enabled = RValue_ToBool(args[0]);
}

void GetTileMode(RValue* result, QXObjectBase* self, QXObjectBase*, int32_t, RValue** args) {
    CNineSliceData* n = Self(self);
    if (Plain(args[0])) {
        RValue_FreeIfCounted(result);
        result->pRefArray = Array_Create();
        result->flags = 0;
        result->kind = VALUE_ARRAY;
        for (int32_t i = 0; i < kModeCount; ++i) {
            RValue item;
            RValue_FromReal(&item, double(n->tileMode[i]));
            Array_SetElement(result, &item, nullptr, i);
        }
        return;
    }
    const int32_t i = IndexArg(args[0]);
    if (i < 0 || i >= kModeCount) {
        Error_Raise("trying to access index %d from an array with %d elements", i, kModeCount);
        return;
    }
    RValue_FreeIfCounted(result);
    RValue_FromReal(result, double(n->tileMode[i]));
}

void SetTileMode(RValue*, QXObjectBase* self, QXObjectBase*, int32_t, RValue** args) {
    CNineSliceData* n = Self(self);
    const RValue* v = args[0];
    if (!Plain(args[1])) {
        const int32_t i = IndexArg(args[1]);
        if (i < 0 || i >= kModeCount) {
            Error_Raise("trying to access index %d from an array with %d elements", i, kModeCount);
            return;
        }
        n->tileMode[i] = CheckedMode(RValue_ToInt32(v));
        n->changed = true;
        return;
    }
    if (RValue_Kind(v) != VALUE_ARRAY || v->pRefArray == nullptr) return;
    const RefCountedArray* a = v->pRefArray;
    if (a->length > 0 && a->items == nullptr) {
        Error_Raise("Invalid array passed to tilemode property");
        return;
    }
    if (a->length < kModeCount) {
        Error_Raise("Array passed to tilemode property is too small - should have %d elements", kModeCount);
        return;
    }
    for (int32_t i = 0; i < kModeCount; ++i) {
        n->tileMode[i] = CheckedMode(RValue_ToInt32(&a->items[i]));
        n->changed = true;
    }
}

const NativeClassProperty kRows[] = {
    {"left", GetBorder<&CNineSliceData::left>, SetBorder<&CNineSliceData::left>},
    {"top", GetBorder<&CNineSliceData::top>, SetBorder<&CNineSliceData::top>},
    {"right", GetBorder<&CNineSliceData::right>, SetBorder<&CNineSliceData::right>},
    {"bottom", GetBorder<&CNineSliceData::bottom>, SetBorder<&CNineSliceData::bottom>},
    {"enabled", GetEnabled, SetEnabled},
    {"tilemode", GetTileMode, SetTileMode},
};

}  // namespace nine_slice_cpp

// --- the settings object ---------------------------------------------------------

CNineSliceData::CNineSliceData() : QXObjectBase(0, kDefaultMemberKindUnset) {
    namespace ns = nine_slice_cpp;
    EnterObjectTable(OBJECT_KIND_NINESLICE);
    // The prototype goes when the collector drops the shared prototypes.
    if (ns::g_prototype == nullptr) Struct_AddSharedPrototypeForgetter(ns::ForgetPrototype);
    InitNativeClass(this, &ns::g_prototype, "NineSlice", "NineSlicePrototype", ns::kRows,
                    int32_t(sizeof ns::kRows / sizeof ns::kRows[0]));
}

CNineSliceData::~CNineSliceData() {
    ObjectTable_Remove(this);
    VN_FREE(cachePositions);
    VN_FREE(cacheUVs);
}

void CNineSliceData::Free(bool keepTable) {
    FreeMembersDeferred(this, keepTable, nullptr);
    delete this;
}

void CNineSliceData::ThreadFree(bool keepTable, GCThreadContext* context) {
    FreeMembersDeferred(this, keepTable, context);
    delete this;
}

void CNineSliceData::Delete(CNineSliceData* object) {
    if (object == nullptr) return;
    object->PreFree();
    delete object;
}


// --- drawing ---------------------------------------------------------------------

namespace nine_slice_draw_cpp {

struct V24 {
    float u, v;
    uint32_t colour;
    float x, y, z;
};
static_assert(sizeof(V24) == 24, "sprite vertex format");

// Tiles a cached draw may hold at most (a tiny source over a huge target).
constexpr int64_t kMaxCachedQuads = int64_t(1) << 20;

// Where the frame lies on its page.
struct Source {
    float xo = 0, yo = 0, cw = 1, ch = 1, rx = 1, ry = 1, ex = 0, ey = 0, pw = 1, ph = 1;
    float U(float c) const { return (ex * rx + (c - xo)) / (pw * rx); }
    float V(float r) const { return (ey * ry + (r - yo)) / (ph * ry); }
};

// The page texture of the frame, and where the frame lies on it; null when
// it cannot be had.
CTexture* FrameSource(const CSprite* s, int32_t frame, Source* src) {
    const TPageEntry* e = s->pageEntries != nullptr ? s->pageEntries[frame] : nullptr;
    CTexture* t = nullptr;
    if (e != nullptr) {
        t = GR_Texture_Get(e->page, false, false, false, true);
        src->xo = e->xOffset, src->yo = e->yOffset;
        src->cw = e->cropWidth, src->ch = e->cropHeight;
        src->rx = e->w != 0 ? src->cw / float(e->w) : 1.0f;
        src->ry = e->h != 0 ? src->ch / float(e->h) : 1.0f;
        src->ex = e->x, src->ey = e->y;
    } else if (s->textures != nullptr && frame < s->textureCount) {
        t = GR_Texture_Get(s->textures[frame], false, false, false, true);
        src->cw = float(s->width), src->ch = float(s->height);
    }
    if (t == nullptr || t->texture == nullptr) return nullptr;
    src->pw = t->width > 0 ? float(t->width) : 1.0f;
    src->ph = t->height > 0 ? float(t->height) : 1.0f;
    if (!(src->rx != 0 && std::isfinite(src->rx))) src->rx = 1;
    if (!(src->ry != 0 && std::isfinite(src->ry))) src->ry = 1;
    return t;
}

// Target edges of source edges c with the centre scaled by f.
void Targets(const float c[4], float f, float t[4]) {
    t[0] = c[0], t[1] = c[1], t[2] = c[1] + (c[2] - c[1]) * f, t[3] = t[2] + (c[3] - c[2]);
}

// Fits the borders a, b of an image of size into target size w (unsigned):
// source edges c and target edges t; answers the centre's scale.
float FitAxis(float w, float size, int32_t a0, int32_t b0, float c[4], float t[4]) {
    float a = float(a0), b = float(b0);
    const float middle = size - a - b;
    float f = middle > 0 ? (w - a - b) / middle : 0.0f;
    if (!std::isfinite(f)) f = 0;
    if (a > w) {
        a = w, b = 0, f = 0;
    } else if (a + b > w) {
        b = w - a, f = 0;
    }
    c[0] = 0, c[1] = a, c[2] = middle + a, c[3] = c[2] + b;
    Targets(c, f, t);
    return f;
}

uint32_t VertexColour(uint32_t colour, float alpha) {
    float a = alpha * 255.0f;
    uint32_t byte = 0;
    if (a >= 255.0f) byte = 255;
    else if (a > 0.0f) byte = uint32_t(a);
    return (colour & 0xFFFFFFu) | byte << 24;
}

// The corner order of a quad's six vertices (0 TL, 1 TR, 2 BL, 3 BR): faces
// keep their orientation when exactly one axis is mirrored.
const int* QuadOrder(bool mirrored) {
    static const int kPlain[6] = {0, 1, 2, 2, 1, 3};
    static const int kMirrored[6] = {2, 1, 0, 3, 1, 2};
    return mirrored ? kMirrored : kPlain;
}

// A point relative to the draw point, turned as the rotation matrix about z
// turns it, then moved to (x, y).
struct Turn {
    float c = 1, s = 0, x = 0, y = 0;
    bool turned = false;
    void Apply(float p, float q, float* ox, float* oy) const {
        if (!turned) {
            *ox = p + x, *oy = q + y;
            return;
        }
        *ox = p * c + q * s + x;
        *oy = -p * s + q * c + y;
    }
};

Turn MakeTurn(float x, float y, float angle) {
    Turn t;
    t.x = x, t.y = y;
    t.turned = angle != 0.0f;
    if (t.turned) {
        const float a = angle * 3.1415927f / 180.0f;
        t.c = std::cos(a), t.s = std::sin(a);
    }
    return t;
}

// The mode of cell (column i, row j): corners stretch.
int32_t CellMode(const CNineSliceData& n, int i, int j) {
    if (j == 0 && i == 1) return n.tileMode[1];
    if (j == 2 && i == 1) return n.tileMode[3];
    if (j == 1 && i == 0) return n.tileMode[0];
    if (j == 1 && i == 1) return n.tileMode[4];
    if (j == 1 && i == 2) return n.tileMode[2];
    return kNineSliceStretch;
}

// One source span [s0, s1) shown on target span [t0, t1] (s1 < s0 mirrors),
// cut to the crop [lo, hi) with the target moved in proportion. False when
// nothing of it is left.
bool CropSpan(float* s0, float* s1, float* t0, float* t1, float lo, float hi) {
    const float a = std::min(*s0, *s1), b = std::max(*s0, *s1);
    if (!(b > a) || b <= lo || a >= hi) return false;
    const float ca = std::max(a, lo), cb = std::min(b, hi);
    const float span = *s1 - *s0, tspan = *t1 - *t0;
    auto at = [&](float s) { return *t0 + (s - *s0) / span * tspan; };
    float n0, n1, m0, m1;
    if (*s1 > *s0) {
        n0 = ca, n1 = cb;
    } else {
        n0 = cb, n1 = ca;
    }
    m0 = at(n0), m1 = at(n1);
    *s0 = n0, *s1 = n1, *t0 = m0, *t1 = m1;
    return true;
}

}  // namespace nine_slice_draw_cpp

void CNineSliceData::AppendVertex(float x, float y, float u, float v) {
    if (cacheCount == cacheCapacity) {
        const int32_t grown = cacheCapacity == 0 ? 1 : cacheCapacity * 2;
        cachePositions = static_cast<float*>(VN_REALLOC(cachePositions, size_t(grown) * 2 * sizeof(float), false));
        cacheUVs = static_cast<float*>(VN_REALLOC(cacheUVs, size_t(grown) * 2 * sizeof(float), false));
        cacheCapacity = grown;
    }
    cachePositions[2 * cacheCount] = x, cachePositions[2 * cacheCount + 1] = y;
    cacheUVs[2 * cacheCount] = u, cacheUVs[2 * cacheCount + 1] = v;
    ++cacheCount;
}

void CNineSliceData::BuildCache(float width, float height, int32_t frame, const CSprite* sprite) {
    namespace nd = nine_slice_draw_cpp;
    cacheWidth = width, cacheHeight = height, cacheFrame = frame, cacheSprite = sprite->index;
    changed = false;
    cacheCount = 0;
    const float sx = width < 0 ? -1.0f : 1.0f, sy = height < 0 ? -1.0f : 1.0f;
    const float w = std::fabs(width), h = std::fabs(height);
    const float sw = float(sprite->width), sh = float(sprite->height);
    cacheXOrigin = sw != 0 ? w / sw * float(sprite->xOrigin) * sx : 0.0f;
    cacheYOrigin = sh != 0 ? h / sh * float(sprite->yOrigin) * sy : 0.0f;
    nd::Source src;
    if (nd::FrameSource(sprite, frame, &src) == nullptr) return;
    float c[4], tx[4], r[4], ty[4];
    nd::FitAxis(w, sw, left, right, c, tx);
    nd::FitAxis(h, sh, top, bottom, r, ty);
    const int* order = nd::QuadOrder((sx < 0) != (sy < 0));
    int64_t quads = 0;
    // One quad: source rectangle (u0..u1, v0..v1 in image pixels, reversed
    // to mirror) on target rectangle (x0..x1, y0..y1), cut by the crop.
    auto quad = [&](float s0, float s1, float q0, float q1, float x0, float x1, float y0, float y1) {
        if (!nd::CropSpan(&s0, &s1, &x0, &x1, src.xo, src.xo + src.cw)) return;
        if (!nd::CropSpan(&q0, &q1, &y0, &y1, src.yo, src.yo + src.ch)) return;
        if (++quads > nd::kMaxCachedQuads) return;
        const float px[4] = {x0, x1, x0, x1}, py[4] = {y0, y0, y1, y1};
        const float pu[4] = {s0, s1, s0, s1}, pv[4] = {q0, q0, q1, q1};
        for (int k = 0; k < 6; ++k) {
            const int i = order[k];
            AppendVertex(px[i] * sx, py[i] * sy, src.U(pu[i]), src.V(pv[i]));
        }
    };
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 3; ++i) {
            const int32_t mode = nd::CellMode(*this, i, j);
            if (mode == kNineSliceHide) continue;
            const float s0 = c[i], s1 = c[i + 1], q0 = r[j], q1 = r[j + 1];
            const float cw = s1 - s0, chh = q1 - q0;
            if (!(cw > 0 && chh > 0)) continue;
            if (s1 <= src.xo || s0 >= src.xo + src.cw || q1 <= src.yo || q0 >= src.yo + src.ch) continue;
            const float x0 = tx[i], x1 = tx[i + 1], y0 = ty[j], y1 = ty[j + 1];
            if (mode != kNineSliceRepeat && mode != kNineSliceMirror && mode != kNineSliceBlank) {
                quad(s0, s1, q0, q1, x0, x1, y0, y1);
                continue;
            }
            const float tw = x1 - x0, th = y1 - y0;
            if (!(tw > 0 && th > 0)) continue;
            const double colsD = mode == kNineSliceBlank ? 1.0 : std::ceil(double(tw) / double(cw));
            const double rowsD = mode == kNineSliceBlank ? 1.0 : std::ceil(double(th) / double(chh));
            if (colsD * rowsD > double(nd::kMaxCachedQuads)) continue;
            const int64_t cols = int64_t(colsD), rows = int64_t(rowsD);
            for (int64_t b = 0; b < rows; ++b)
                for (int64_t a = 0; a < cols; ++a) {
                    const float ax0 = x0 + float(a) * cw, ay0 = y0 + float(b) * chh;
                    const float ax1 = std::min(ax0 + cw, x1), ay1 = std::min(ay0 + chh, y1);
                    if (!(ax1 > ax0 && ay1 > ay0)) continue;
                    // The source in proportion to what is left of the tile.
                    float u0 = s0, u1 = s0 + (ax1 - ax0), v0 = q0, v1 = q0 + (ay1 - ay0);
                    if (mode == kNineSliceMirror && (a & 1) != 0) u0 = s1, u1 = s1 - (ax1 - ax0);
                    if (mode == kNineSliceMirror && (b & 1) != 0) v0 = q1, v1 = q1 - (ay1 - ay0);
                    quad(u0, u1, v0, v1, ax0, ax1, ay0, ay1);
                }
        }
}

void CNineSliceData::DrawCached(float x, float y, float angle, uint32_t colour, float alpha, const CSprite*,
                                bool ignoreOrigin, void* texture) {
    namespace nd = nine_slice_draw_cpp;
    if (cacheCount <= 0) return;
    const uint32_t c = nd::VertexColour(colour, alpha);
    const float ox = ignoreOrigin ? 0.0f : cacheXOrigin, oy = ignoreOrigin ? 0.0f : cacheYOrigin;
    const nd::Turn turn = nd::MakeTurn(x, y, angle);
    const int32_t chunk = std::max(1, Graphics::GetMaxBatchVerts() / 3) * 3;
    for (int32_t at = 0; at < cacheCount; at += chunk) {
        const int32_t n = std::min(chunk, cacheCount - at);
        auto* v = static_cast<nd::V24*>(Graphics::AllocVerts(4, texture, 24, n));
        if (v == nullptr) return;
        for (int32_t k = 0; k < n; ++k) {
            const float* p = cachePositions + 2 * (at + k);
            const float* uv = cacheUVs + 2 * (at + k);
            turn.Apply(p[0] - ox, p[1] - oy, &v[k].x, &v[k].y);
            v[k].u = uv[0], v[k].v = uv[1];
            v[k].colour = c;
            v[k].z = g_GR_Depth;
        }
    }
}

void CNineSliceData::Draw(float x, float y, float width, float height, float angle, uint32_t colour, float alpha,
                          int32_t frame, const CSprite* sprite, bool ignoreOrigin) {
    namespace nd = nine_slice_draw_cpp;
    if (sprite == nullptr || sprite->kind != kSpriteKindBitmap || sprite->frameCount <= 0) return;
    if (!std::isfinite(width) || !std::isfinite(height)) return;
    const int32_t n = sprite->frameCount;
    frame %= n;
    if (frame < 0) frame += n;
    nd::Source src;
    CTexture* page = nd::FrameSource(sprite, frame, &src);
    if (page == nullptr) return;
    bool stretchOnly = true;
    for (int32_t m : tileMode) stretchOnly = stretchOnly && m == kNineSliceStretch;
    if (!stretchOnly) {
        if (changed || cacheWidth != width || cacheHeight != height || cacheFrame != frame ||
            cacheSprite != sprite->index)
            BuildCache(width, height, frame, sprite);
        DrawCached(x, y, angle, colour, alpha, sprite, ignoreOrigin, page->texture);
        return;
    }
    const float sx = width < 0 ? -1.0f : 1.0f, sy = height < 0 ? -1.0f : 1.0f;
    const float w = std::fabs(width), h = std::fabs(height);
    const float sw = float(sprite->width), sh = float(sprite->height);
    float c[4], tx[4], r[4], ty[4];
    const float fx = nd::FitAxis(w, sw, left, right, c, tx);
    const float fy = nd::FitAxis(h, sh, top, bottom, r, ty);
    // The crop: the frame's pixels outside it are not on the page.
    for (int k = 0; k < 4; ++k) {
        c[k] = std::max(c[k], src.xo);
        if (src.xo + src.cw < sw) c[k] = std::min(c[k], src.xo + src.cw);
        r[k] = std::max(r[k], src.yo);
        if (src.yo + src.ch < sh) r[k] = std::min(r[k], src.yo + src.ch);
    }
    nd::Targets(c, fx, tx);
    nd::Targets(r, fy, ty);
    const float ox = ignoreOrigin || sw == 0 ? 0.0f : w / sw * float(sprite->xOrigin) * sx;
    const float oy = ignoreOrigin || sh == 0 ? 0.0f : h / sh * float(sprite->yOrigin) * sy;
    const nd::Turn turn = nd::MakeTurn(x, y, angle);
    float gx[4][4], gy[4][4], gu[4], gv[4];
    for (int i = 0; i < 4; ++i) {
        gu[i] = src.U(c[i]);
        gv[i] = src.V(r[i]);
        for (int j = 0; j < 4; ++j) turn.Apply(tx[i] * sx - ox, ty[j] * sy - oy, &gx[i][j], &gy[i][j]);
    }
    auto* v = static_cast<nd::V24*>(Graphics::AllocVerts(4, page->texture, 24, 54));
    if (v == nullptr) return;
    const uint32_t col = nd::VertexColour(colour, alpha);
    const int* order = nd::QuadOrder((sx < 0) != (sy < 0));
    int k = 0;
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 3; ++i)
            for (int q = 0; q < 6; ++q) {
                const int corner = order[q];
                const int pi = i + (corner & 1), pj = j + (corner >> 1);
                v[k].x = gx[pi][pj], v[k].y = gy[pi][pj];
                v[k].u = gu[pi], v[k].v = gv[pj];
                v[k].colour = col;
                v[k].z = g_GR_Depth;
                ++k;
            }
}

// --- the proxy ---------------------------------------------------------------------

Sprite_GCProxy::Sprite_GCProxy(CSprite* sprite_) : QXObjectBase(0, kDefaultMemberKindUnset), sprite(sprite_) {
    EnterObjectTable(OBJECT_KIND_CONTAINER);
    AddGlobalObject(this);
}

Sprite_GCProxy::~Sprite_GCProxy() { ObjectTable_Remove(this); }

bool Sprite_GCProxy::Mark(uint32_t* markBits, int32_t bitCount) {
    const bool marked = QXObjectBase::Mark(markBits, bitCount);
    if (marked && sprite != nullptr && sprite->nineSlice != nullptr) GC_AddToMarkStack(sprite->nineSlice, false);
    return marked;
}

void Sprite_GCProxy::Free(bool keepTable) {
    FreeMembersDeferred(this, keepTable, nullptr);
    delete this;
}

void Sprite_GCProxy::ThreadFree(bool keepTable, GCThreadContext* context) {
    FreeMembersDeferred(this, keepTable, context);
    delete this;
}

void Sprite_GCProxy::Detach() {
    sprite = nullptr;
    RemoveGlobalObject(this);
}
