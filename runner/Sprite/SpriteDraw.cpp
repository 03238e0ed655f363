// Sprite drawing: frame selection, the cull test and the hand-over of a frame
// to the drawer of the sprite's kind.
#include <cmath>
#include <cstdint>

#include "runner/Code/Arguments.h"
#include "runner/Code/Console.h"
#include "runner/Code/Error.h"
#include "runner/Code/RValue.h"
#include "runner/Debug/ProfileScope.h"
#include "runner/Graphics/DrawState.h"
#include "runner/Graphics/Graphics.h"
#include "runner/Graphics/TextureTable.h"
#include "runner/Object/Instance.h"
#include "runner/Sprite/Sprite_Class.h"
#include "runner/Sprite/SpriteDraw.h"

// Set by DrawSkeleton for the length of the hook call and null again afterwards; draws made
// without an instance leave it null during the call too.
CInstance* CurrentSkeletonInstance = nullptr;

namespace sprite_draw {

constexpr float kDegToRad = 3.1415927f / 180.0f;
const char kNineSliceRefusal[] = "This function can't be used to draw sprites that have nine-slice drawing enabled";

// floor or trunc of the sub-image, wrapped into [0, n). Selection runs in
// doubles: NaN and infinities give frame 0, values past 32 bits wrap exactly.
int32_t Wrap(double f, int32_t n) {
    // n must be above 0, which the callers check through frameCount. fmod keeps the sign of f, so
    // with 4 frames -1 becomes 3, and 6 becomes 2.
    if (!std::isfinite(f)) return 0;
    double r = std::fmod(f, double(n));
    if (r < 0) r += double(n);
    const int32_t k = int32_t(r);
    // Adding n to a tiny negative remainder can round to n itself, one past the last frame; such a
    // result falls back to 0.
    return k >= 0 && k < n ? k : 0;
}

// The frame of a draw: false when nothing is drawn (no frames; a sequence
// sprite with a negative sub-image).
bool Select(const CSprite* s, float subimg, int32_t* frame) {
    if (s->frameCount <= 0) return false;
    // Only sequence sprites refuse a negative sub-image; for the others it wraps, so -1 picks the
    // last frame. The instance forms call Wrap directly and do not make this test.
    if (s->sequence != nullptr && subimg < 0) return false;
    *frame = Wrap(std::floor(double(subimg)), s->frameCount);
    return true;
}

// Skeleton sprites pass whatever their position, so culling does not hold back InstanceSubimage.
// For the rest, the sphere around (x, y) at the current depth goes through the world matrix before
// the frustum test.
bool Culled(const CSprite* s, float x, float y, float radius) {
    if (GR_SpriteCullDisabled || s->kind == kSpriteKindSkeleton) return false;
    return !Sprite_SphereIsVisible(x, y, g_GR_Depth, radius, true);
}

// The sign is dropped because a mirrored sprite reaches just as far, and the larger axis is taken
// so that one sphere covers both: -3 and 1 give 3.
float MaxScale(float xs, float ys) { return std::fmax(std::fabs(xs), std::fabs(ys)); }

const TPageEntry* Entry(const CSprite* s, int32_t frame) { return s->pageEntries[frame]; }
int32_t TextureOf(const CSprite* s, int32_t frame) {
    return s->textures != nullptr && frame < s->textureCount ? s->textures[frame] : -1;
}

void NotLoaded(const CSprite* s) {
    g_DebugConsole->Output("Error: Texture page for %s is not loaded\n", s->name != nullptr ? s->name : "");
}
void Failed(const CSprite* s, const char* format) { g_DebugConsole->Output(format, s->name != nullptr ? s->name : ""); }

// Skeleton sprites: the skeleton drawer takes the sub-image as a float; the
// drawing instance is current for the call (its own pose is drawn).
void DrawSkeleton(const CSprite* s, float subimg, float x, float y, float xs, float ys, float angle,
                  uint32_t colour, float alpha, CInstance* instance) {
    const SpriteSkeletonHooks& hooks = Sprite_SkeletonHooks();
    if (s->skeleton == nullptr || hooks.draw == nullptr) return;
    CurrentSkeletonInstance = instance;
    hooks.draw(s->skeleton, subimg, x, y, xs, ys, angle, colour, alpha, s);
    CurrentSkeletonInstance = nullptr;
}

// The instance forms draw the image index plus the pending frame advance,
// which is then cleared.
float InstanceSubimage(CInstance* inst) {
    // Reading has a side effect: the pending advance is used up, so a second call in a row returns
    // the bare image index. Call it once per draw, and only where the value is used.
    const float f = inst->GetImageIndex() + inst->wrappedFrames;
    inst->wrappedFrames = 0;
    return f;
}

// Steps 1 to 6 of the dispatch shared by the full and instance forms.
void Dispatch(const CSprite* s, int32_t frame, float subimg, float x, float y, float xs, float ys, float angle,
              uint32_t colour, float alpha, const char* entryFailure, const char* textureFailure,
              CInstance* skeletonInstance) {
    // The kind decides first, then nine-slice, then page entries, then plain textures. Only the
    // skeleton case reads subimg, which keeps its fraction; the others go by frame. The kind and
    // nine-slice drawers get angle as it came, while the bitmap calls further down get radians.
    switch (s->kind) {
        case kSpriteKindSWF: s->DrawSWF(frame, float(s->xOrigin), float(s->yOrigin), x, y, xs, ys, angle, colour, alpha); return;
        case kSpriteKindSkeleton: DrawSkeleton(s, subimg, x, y, xs, ys, angle, colour, alpha, skeletonInstance); return;
        case kSpriteKindSVG: s->DrawSVG(frame, float(s->xOrigin), float(s->yOrigin), x, y, xs, ys, angle, colour, alpha); return;
        default: break;
    }
    if (s->NineSliceEnabled()) {
        // The nine-slice drawer takes a target size instead of scales: a sprite 32 wide at scale 2
        // passes 64. The last argument is ignoreOrigin, false here and true in DrawStretched.
        s->nineSlice->Draw(x, y, float(s->width) * xs, float(s->height) * ys, angle, colour, alpha, frame, s, false);
        return;
    }
    const float radians = angle * kDegToRad;
    if (s->pageEntries != nullptr) {
        const TPageEntry* e = Entry(s, frame);
        // Once a sprite has page entries, a missing one ends the draw with a message; the textures
        // list is not tried in its place.
        if (e == nullptr) return NotLoaded(s);
        if (!GR_Texture_DrawTPE(e, float(s->xOrigin), float(s->yOrigin), x, y, xs, ys, radians, colour, alpha))
            Failed(s, entryFailure);
        return;
    }
    if (!GR_Texture_Draw(TextureOf(s, frame), float(s->xOrigin), float(s->yOrigin), x, y, xs, ys, radians, colour,
                         alpha))
        Failed(s, textureFailure);
}

void DispatchSimple(const CSprite* s, int32_t frame, float subimg, float x, float y, const char* entryFailure,
                    const char* textureFailure, CInstance* skeletonInstance) {
    switch (s->kind) {
        case kSpriteKindSWF: s->DrawSWF(frame, float(s->xOrigin), float(s->yOrigin), x, y, 1, 1, 0, 0xFFFFFFFFu, 1); return;
        case kSpriteKindSkeleton: DrawSkeleton(s, subimg, x, y, 1, 1, 0, 0xFFFFFFFFu, 1, skeletonInstance); return;
        case kSpriteKindSVG: s->DrawSVG(frame, float(s->xOrigin), float(s->yOrigin), x, y, 1, 1, 0, 0xFFFFFFFFu, 1); return;
        default: break;
    }
    if (s->NineSliceEnabled()) {
        s->nineSlice->Draw(x, y, float(s->width), float(s->height), 0, 0xFFFFFFFFu, 1, frame, s, false);
        return;
    }
    // The simple calls take no origin, so it is subtracted here: x 100 with an origin of 16 draws
    // at 84.
    const float px = x - float(s->xOrigin), py = y - float(s->yOrigin);
    if (s->pageEntries != nullptr) {
        const TPageEntry* e = Entry(s, frame);
        if (e == nullptr) return NotLoaded(s);
        if (!GR_Texture_DrawSimpleTPE(e, px, py)) Failed(s, entryFailure);
        return;
    }
    if (!GR_Texture_DrawSimple(TextureOf(s, frame), px, py)) Failed(s, textureFailure);
}

}  // namespace sprite_draw

using namespace sprite_draw;

bool Sprite_SphereIsVisible(float x, float y, float z, float radius, bool useWorld) {
    float cx = x, cy = y, cz = z, r = radius;
    if (useWorld) {
        float m[16];
        Graphics::GetMatrix(Graphics::kMatrixWorld, m);
        // The matrix is laid out for row vectors, with the translation in m[12] to m[14]. Each
        // root is the length of the factors that feed one output axis, and the largest scales the
        // radius: 2, 1 and 1 turn a radius of 10 into 20.
        const float s0 = std::sqrt(m[0] * m[0] + m[4] * m[4] + m[8] * m[8]);
        const float s1 = std::sqrt(m[1] * m[1] + m[5] * m[5] + m[9] * m[9]);
        const float s2 = std::sqrt(m[2] * m[2] + m[6] * m[6] + m[10] * m[10]);
        cx = x * m[0] + y * m[4] + z * m[8] + m[12];
        cy = x * m[1] + y * m[5] + z * m[9] + m[13];
        cz = x * m[2] + y * m[6] + z * m[10] + m[14];
        r = radius * std::fmax(s0, std::fmax(s1, s2));
    }
    const float* p = Graphics::GetFrustumPlanes();
    // Each plane is four floats with its positive side inside. The sphere is out when it lies
    // wholly behind one plane: at distance -5 a radius of 10 passes and a radius of 4 does not.
    // The sum is a true distance only for normals of length 1.
    for (int i = 0; i < 6; ++i, p += 4)
        if (p[0] * cx + p[1] * cy + p[2] * cz + p[3] < -r) return false;
    return true;
}

void SpriteDraw_Shutdown() {}

// Passes false for useWorld, so the script's centre and radius go to the frustum test as given and
// the current world matrix plays no part.
void F_SphereIsVisible(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    const float r = Arg_GetFloat(argc, args, 3), z = Arg_GetFloat(argc, args, 2), y = Arg_GetFloat(argc, args, 1),
                x = Arg_GetFloat(argc, args, 0);
    RValue_SetBool(&result, Sprite_SphereIsVisible(x, y, z, r, false));
}

void CSprite::Draw(float subimg, float x, float y, float xs, float ys, float angle, uint32_t colour,
                   float alpha) const {
    VN_PROFILE_SCOPE(kProfileCategoryEngine, kProfileSpriteDraw);
    int32_t frame;
    if (!Select(this, subimg, &frame)) return;
    if (Culled(this, x, y, float(boundingRadius) * MaxScale(xs, ys))) return;
    Dispatch(this, frame, subimg, x, y, xs, ys, angle, colour, alpha, "Error attempting to draw sprite %s\n",
             "Error attempting to draw sprite %s\n", nullptr);
}

void CSprite::DrawInstance(CInstance* inst) const {
    VN_PROFILE_SCOPE(kProfileCategoryEngine, kProfileSpriteDraw);
    if (frameCount <= 0 || inst == nullptr) return;
    // Floor is used here and trunc in DrawInstanceSimple: an image index of -0.5 with 4 frames
    // picks frame 3 here and frame 0 there.
    const int32_t frame = Wrap(std::floor(double(inst->GetImageIndex())), frameCount);
    if (Culled(this, inst->x, inst->y, float(boundingRadius) * MaxScale(inst->imageXScale, inst->imageYScale))) return;
    // InstanceSubimage clears wrappedFrames, so it runs only for the kind whose drawer reads the
    // value; for the other kinds Dispatch goes by frame and the 0 is not looked at.
    const float subimg = kind == kSpriteKindSkeleton ? InstanceSubimage(inst) : 0;
    Dispatch(this, frame, subimg, inst->x, inst->y, inst->imageXScale, inst->imageYScale, inst->imageAngle, inst->imageBlend,
             inst->imageAlpha, "Error attempting to draw sprite (3) %s\n", "Error attempting to draw sprite (4) %s\n",
             inst);
}

void CSprite::DrawSimple(float subimg, float x, float y) const {
    VN_PROFILE_SCOPE(kProfileCategoryEngine, kProfileSpriteDrawSimple);
    int32_t frame;
    if (!Select(this, subimg, &frame)) return;
    if (Culled(this, x, y, float(boundingRadius))) return;
    DispatchSimple(this, frame, subimg, x, y, "Error attempting to draw sprite (7) %s\n",
                   "Error attempting to draw sprite (6) %s\n", nullptr);
}

void CSprite::DrawInstanceSimple(CInstance* inst) const {
    VN_PROFILE_SCOPE(kProfileCategoryEngine, kProfileSpriteDrawSimple);
    if (frameCount <= 0 || inst == nullptr) return;
    const int32_t frame = Wrap(std::trunc(double(inst->GetImageIndex())), frameCount);
    if (Culled(this, inst->x, inst->y, float(boundingRadius))) return;
    const float subimg = kind == kSpriteKindSkeleton ? InstanceSubimage(inst) : 0;
    DispatchSimple(this, frame, subimg, inst->x, inst->y, "Error attempting to draw sprite (9) %s\n",
                   "Error attempting to draw sprite (8) %s\n", inst);
}

void CSprite::DrawStretched(float subimg, float x, float y, float w, float h, uint32_t colour, float alpha) const {
    int32_t frame;
    if (!Select(this, subimg, &frame)) return;
    // Written as !(w > 0) so that NaN is refused along with 0 and negative sizes; the width and
    // height tests keep the scales below from dividing by 0.
    if (!(w > 0) || !(h > 0) || width <= 0 || height <= 0) return;
    const float xs = w / float(width), ys = h / float(height);
    switch (kind) {
        case kSpriteKindSWF: {
            // DrawSWF gets the truncated sub-image itself, not the wrapped frame: 6.7 on a sprite
            // of 4 frames passes 6. NaN and values too large for int32_t become 0, because
            // converting them is undefined.
            const double t = std::trunc(double(subimg));
            DrawSWF(std::isfinite(t) && std::fabs(t) < 2147483647.0 ? int32_t(t) : 0, 0, 0, x, y, xs, ys, 0, colour,
                    alpha);
            return;
        }
        case kSpriteKindSVG: DrawSVG(frame, 0, 0, x, y, xs, ys, 0, colour, alpha); return;
        case kSpriteKindSkeleton: return;
        default: break;
    }
    if (NineSliceEnabled()) {
        // The true makes the drawer ignore the origin, in line with the zero origins in the other
        // calls here: (x, y) is the top-left corner of the w by h area.
        nineSlice->Draw(x, y, w, h, 0, colour, alpha, frame, this, true);
        return;
    }
    if (pageEntries != nullptr) {
        const TPageEntry* e = Entry(this, frame);
        if (e == nullptr) return NotLoaded(this);
        if (!GR_Texture_DrawTPE(e, 0, 0, x, y, xs, ys, 0, colour, alpha))
            Failed(this, "Error attempting to draw sprite (10) %s\n");
        return;
    }
    if (!GR_Texture_Draw(TextureOf(this, frame), 0, 0, x, y, xs, ys, 0, colour, alpha))
        Failed(this, "Error attempting to draw sprite (11) %s\n");
}

void CSprite::DrawPart(float subimg, float left, float top, float w, float h, float x, float y, float xs, float ys,
                       uint32_t colour, float alpha) const {
    if (kind != kSpriteKindBitmap) return;
    int32_t frame;
    if (!Select(this, subimg, &frame)) return;
    if (NineSliceEnabled()) {
        Error_Raise("%s", kNineSliceRefusal);
        return;
    }
    if (pageEntries != nullptr) {
        const TPageEntry* e = Entry(this, frame);
        if (e == nullptr) return NotLoaded(this);
        if (!GR_Texture_DrawPartTPE(e, left, top, w, h, x, y, xs, ys, 0, colour, alpha))
            Failed(this, "Error attempting to draw sprite (12) %s\n");
        return;
    }
    if (!GR_Texture_DrawPart(TextureOf(this, frame), left, top, w, h, x, y, xs, ys, 0, colour, alpha))
        Failed(this, "Error attempting to draw sprite (13) %s\n");
}

void CSprite::DrawGeneral(float subimg, float left, float top, float w, float h, float x, float y, float xs,
                          float ys, float angle, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4,
                          float alpha) const {
    if (kind != kSpriteKindBitmap) return;
    int32_t frame;
    if (!Select(this, subimg, &frame)) return;
    if (NineSliceEnabled()) {
        Error_Raise("%s", kNineSliceRefusal);
        return;
    }
    if (!GR_SpriteCullDisabled) {
        const float t = angle * kDegToRad, c = std::cos(t), s = std::sin(t);
        // The middle of the turned rectangle, half the sum of its two edges away from (x, y). For
        // 100 by 50 at scale 1 it is (x + 50, y + 25) at angle 0 and (x + 25, y - 50) at 90
        // degrees, as y points down.
        const float cx = x + (w * xs * c + h * ys * s) / 2, cy = y + (h * ys * c - w * xs * s) / 2;
        // Half the diagonal reaches each corner at any angle: 30 by 40 gives 25. boundingRadius is
        // not used, since the size of the part comes from the caller.
        if (!Sprite_SphereIsVisible(cx, cy, g_GR_Depth, std::sqrt((w * xs) * (w * xs) + (h * ys) * (h * ys)) / 2,
                                    true))
            return;
    }
    const float radians = angle * kDegToRad;
    if (pageEntries != nullptr) {
        const TPageEntry* e = Entry(this, frame);
        if (e == nullptr) return NotLoaded(this);
        if (!GR_Texture_DrawGeneralTPE(e, left, top, w, h, x, y, xs, ys, radians, c1, c2, c3, c4, alpha))
            Failed(this, "Error attempting to draw sprite (14) %s\n");
        return;
    }
    if (!GR_Texture_DrawGeneral(TextureOf(this, frame), left, top, w, h, x, y, xs, ys, radians, c1, c2, c3, c4, alpha))
        Failed(this, "Error attempting to draw sprite (15) %s\n");
}

void CSprite::DrawPos(float subimg, float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4,
                      uint32_t colour, float alpha) const {
    int32_t frame;
    if (!Select(this, subimg, &frame)) return;
    // Tested before the kind, so a nine-slice sprite raises the error here whatever its kind,
    // whereas DrawPart and DrawGeneral return first for kinds other than bitmap.
    if (NineSliceEnabled()) {
        Error_Raise("%s", kNineSliceRefusal);
        return;
    }
    if (kind != kSpriteKindBitmap || pageEntries == nullptr) return;
    const TPageEntry* e = Entry(this, frame);
    if (e == nullptr) return NotLoaded(this);
    if (!GR_Texture_DrawPosTPE(e, x1, y1, x2, y2, x3, y3, x4, y4, colour, alpha))
        Failed(this, "Error attempting to draw sprite (5) %s\n");
}

void CSprite::DrawTiled(float subimg, float x, float y, float xs, float ys, bool across, bool down, float al,
                        float at, float aw, float ah, uint32_t colour, float alpha) const {
    int32_t frame;
    if (!Select(this, subimg, &frame)) return;
    switch (kind) {
        case kSpriteKindSWF: {
            const double t = std::trunc(double(subimg));
            DrawSWFTiled(std::isfinite(t) && std::fabs(t) < 2147483647.0 ? int32_t(t) : 0, x, y, xs, ys, across,
                         down, al, at, aw, ah, colour, alpha);
            return;
        }
        case kSpriteKindSVG: DrawSVGTiled(frame, x, y, xs, ys, across, down, al, at, aw, ah, colour, alpha); return;
        case kSpriteKindSkeleton: return;
        default: break;
    }
    if (NineSliceEnabled()) {
        Error_Raise("%s", kNineSliceRefusal);
        return;
    }
    if (pageEntries != nullptr) {
        const TPageEntry* e = Entry(this, frame);
        if (e == nullptr) return NotLoaded(this);
        if (!GR_Texture_DrawTiledTPE(e, float(xOrigin), float(yOrigin), x, y, xs, ys, across, down, colour, alpha))
            Failed(this, "Error attempting to draw sprite (16) %s\n");
        return;
    }
    if (!GR_Texture_DrawTiled(TextureOf(this, frame), float(xOrigin), float(yOrigin), x, y, xs, ys, across, down, al,
                              at, aw, ah, colour, alpha))
        Failed(this, "Error attempting to draw sprite (17) %s\n");
}

// Calls tile with the origin position of each copy, row by row, and returns the number of calls.
// An axis that is not tiled gets a single copy at the given x or y.
int64_t Sprite_VectorTileGrid(const CSprite* s, float x, float y, float xs, float ys, bool across, bool down,
                              float al, float at, float aw, float ah, void (*tile)(void* user, float x, float y),
                              void* user) {
    if (xs == 0 || ys == 0) return 0;
    const float tw = std::fabs(xs) * float(s->width), th = std::fabs(ys) * float(s->height);
    float ox = float(s->xOrigin) * xs, oy = float(s->yOrigin) * ys;
    // ox is the distance from a tile's left edge to its origin. Mirroring moves the origin towards
    // the other side: width 32, origin 8 and xs -1 give -8 + 32 = 24.
    if (xs < 0) ox += tw;
    if (ys < 0) oy += th;
    const float l0 = across ? al : 0, t0 = down ? at : 0;
    float dx = x - l0 - ox, dy = y - t0 - oy;
    // Brings the offset into [0, tw) without shifting the pattern: with tw 32, 40 becomes 8, and
    // -40 becomes -8 and then 24. The outer fmod brings back sums that reach tw.
    if (across && tw > 0 && !(dx >= 0 && dx < tw)) dx = std::fmod(std::fmod(dx, tw) + tw, tw);
    if (down && th > 0 && !(dy >= 0 && dy < th)) dy = std::fmod(std::fmod(dy, th) + th, th);
    // A first tile that starts inside the area is moved one step back to cover the edge. With x
    // 48, ox 8, l0 0 and tw 32, dx goes from 40 to 8 to -24 and sx is -16, so the origins fall at
    // -16, 16, 48 and so on.
    const float sx = across ? (dx > 0 ? dx - tw : dx) + ox + l0 : x;
    const float sy = down ? (dy > 0 ? dy - th : dy) + oy + t0 : y;
    // A tile count that no screen could show (a tiny scale, NaN) is cut so
    // the loop always ends.
    constexpr double kMaxTiles = 65536;
    // The extra tile makes up for the first one starting before the edge: an area of 100 with a
    // step of 32 gives 4 + 1 = 5. A step of 0 makes the quotient infinite or NaN, which gives no
    // tiles.
    auto count = [&](bool tiled, float area, float step) {
        if (!tiled) return int64_t(1);
        const double n = std::ceil(double(area) / double(step)) + 1;
        return std::isfinite(n) && n > 0 ? int64_t(std::fmin(n, kMaxTiles)) : int64_t(0);
    };
    const int64_t columns = count(across, aw, tw), rows = count(down, ah, th);
    for (int64_t r = 0; r < rows; ++r)
        for (int64_t c = 0; c < columns; ++c) tile(user, sx + float(c) * tw, sy + float(r) * th);
    return rows * columns;
}

namespace sprite_draw {
// Carries the fixed draw settings through the grid's user pointer. It lives on the stack of the
// tiled call, which is enough because the grid makes its calls before it returns.
struct TileCall {
    const CSprite* sprite;
    int32_t frame;
    float xs, ys;
    uint32_t colour;
    float alpha;
    bool svg;
};
// The grid's x and y are origin positions, so the sprite's origin is passed along rather than 0.
void DrawTile(void* user, float x, float y) {
    const TileCall& t = *static_cast<const TileCall*>(user);
    const float xo = float(t.sprite->xOrigin), yo = float(t.sprite->yOrigin);
    if (t.svg) t.sprite->DrawSVG(t.frame, xo, yo, x, y, t.xs, t.ys, 0, t.colour, t.alpha);
    else t.sprite->DrawSWF(t.frame, xo, yo, x, y, t.xs, t.ys, 0, t.colour, t.alpha);
}
}  // namespace sprite_draw

// frame is used as it comes: DrawTiled passes the truncated sub-image, which may lie outside
// frameCount, while DrawSVGTiled gets the wrapped frame from it.
void CSprite::DrawSWFTiled(int32_t frame, float x, float y, float xs, float ys, bool across, bool down, float al,
                           float at, float aw, float ah, uint32_t colour, float alpha) const {
    TileCall call{this, frame, xs, ys, colour, alpha, false};
    Sprite_VectorTileGrid(this, x, y, xs, ys, across, down, al, at, aw, ah, DrawTile, &call);
}

void CSprite::DrawSVGTiled(int32_t frame, float x, float y, float xs, float ys, bool across, bool down, float al,
                           float at, float aw, float ah, uint32_t colour, float alpha) const {
    TileCall call{this, frame, xs, ys, colour, alpha, true};
    Sprite_VectorTileGrid(this, x, y, xs, ys, across, down, al, at, aw, ah, DrawTile, &call);
}
