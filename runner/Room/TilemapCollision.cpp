/*
 * Tests a point, box, ellipse, line or instance against the tiles of one tilemap. Each routine
 * first has Look resolve the element id into a MapView, and goes on only when that succeeds. The
 * area shapes then narrow themselves to a CellRange and let ForEachCell test the non-empty cells,
 * while the point test works out its single cell directly. Pixel tests pair a cell's place in the
 * room with the tile's corners in the sprite image, which Tilemap_TileCorners supplies. Results
 * leave through Listed, and nothing is kept between calls.
 */
#include "runner/Room/TilemapCollision.h"

#include <algorithm>
#include <cmath>

#include "runner/Code/Error.h"
#include "runner/Code/RValue.h"
#include "runner/Object/Collision.h"
#include "runner/Object/Instance.h"
#include "runner/Room/Background.h"
#include "runner/Room/Layers.h"
#include "runner/Sprite/Sprite_Class.h"
#include "runner/Support/DsListAccess.h"

namespace tilemap_collision_cpp {

// The low 19 bits of a cell word are the tile index, so 524287 is the largest; bits 28 to 30 turn
// the tile and are read only by Tilemap_TileCorners.
constexpr uint32_t kTileIndexMask = 0x7FFFF;
constexpr uint32_t kTileMirror = 1u << 28;
constexpr uint32_t kTileFlip = 1u << 29;
constexpr uint32_t kTileRotate = 1u << 30;

// What a routine reads of one map, gathered once.
struct MapView {
    // The pointers here are borrowed, not owned, so a view is meant to live no longer than the
    // routine that filled it.
    const CLayerTilemapElement* map;
    const CBackground* tileset;
    const CSprite* sprite;  // the collision sprite, with masks
    float ox, oy;           // the map's origin in the room
    float tw, th;           // the cell size
    int32_t tilesPerRow;
    // -1 when the map's frame lies outside the tileset's frames; CellTile then reports every cell
    // as empty.
    int32_t frame;
    uint32_t mask;          // the map's mask AND the global mask
    bool spritePrecise;
};

// A missing tileset is kept apart from a plain miss because callers raise an error for the first
// and quietly answer false for the second.
enum class Found { kNothing, kNoTileset, kMap };

// Fills *v only when it returns kMap. On the other answers the view stays uninitialised, so
// callers must test the result before reading a field.
Found Look(int32_t id, MapView* v) {
    CLayer* layer = nullptr;
    CLayerElementBase* e = CLayerManager::GetElementFromID(CLayerManager::GetTargetRoom(), id, &layer);
    // The kind must be checked before the cast below, which does no checking of its own.
    if (e == nullptr || e->Kind() != eLayerElement_Tilemap || layer == nullptr) return Found::kNothing;
    const auto* map = static_cast<const CLayerTilemapElement*>(e);
    // Cells still packed in the game data are not words yet.
    if (map->tiles == nullptr || map->encodedBytes != 0 || map->width <= 0 || map->height <= 0)
        return Found::kNothing;
    const CBackground* ts = Background_Exists(map->tilesetIndex) ? Background_Data(map->tilesetIndex) : nullptr;
    if (ts == nullptr) return Found::kNoTileset;
    // A colMask of -1 means the map names no collision sprite of its own, and the tileset's is
    // used.
    const int32_t spriteIndex = map->colMask != -1 ? map->colMask : ts->spriteIndex;
    const CSprite* s = Sprite_Exists(spriteIndex) ? Sprite_Data(spriteIndex) : nullptr;
    if (s == nullptr || s->GetFrameMask(0) == nullptr) return Found::kNothing;
    // A tileset without a cell size, or a sprite too narrow for one tile,
    // has no tile to find.
    if (ts->tileWidth <= 0 || ts->tileHeight <= 0 || ts->frameTable == nullptr || ts->frameCount <= 0) {
        return Found::kNothing;
    }
    // Summed in 64 bits so that a large width and separator cannot overflow. With tiles 32 wide, a
    // separator of 4 and a sprite 256 wide, the stride is 36 and a row holds 7 tiles.
    const int64_t stride = int64_t(ts->tileWidth) + ts->tileHorizontalSeparator;
    const int64_t perRow = stride > 0 ? int64_t(s->width) / stride : 0;
    // Tilemap_TileCorners divides by this count, so zero must not get past here.
    if (perRow <= 0) return Found::kNothing;
    v->map = map;
    v->tileset = ts;
    v->sprite = s;
    v->ox = map->x + layer->xOffset;
    v->oy = map->y + layer->yOffset;
    v->tw = float(ts->tileWidth);
    v->th = float(ts->tileHeight);
    v->tilesPerRow = int32_t(std::min<int64_t>(perRow, INT32_MAX));
    // Truncation makes 2.9 frame 2 and -0.5 frame 0. NaN fails both comparisons and ends as -1, as
    // does a frame equal to frameCount.
    const float f = std::trunc(map->frame);
    v->frame = f >= 0 && f < float(ts->frameCount) ? int32_t(f) : -1;
    // A bit cleared in either mask vanishes from the whole word, so masking can remove a tile's
    // turning as well as change its index.
    v->mask = map->mask & g_TileGlobalMask;
    v->spritePrecise = s->collisionKind == kSpriteCollisionPrecise;
    return Found::kMap;
}

// The image tile number of a cell (0: empty) and its word.
int32_t CellTile(const MapView& v, int32_t column, int32_t row, uint32_t* wordOut) {
    // No bounds check here: the caller must pass a column and row inside the map. The product is
    // taken in size_t so large maps do not overflow an int.
    const uint32_t word = v.map->tiles[size_t(row) * size_t(v.map->width) + size_t(column)] & v.mask;
    const uint32_t index = word & kTileIndexMask;
    // These checks come before the frame table is read, which keeps the index and the frame within
    // it.
    if (index == 0 || v.frame < 0 || int64_t(index) >= int64_t(v.tileset->tileCount)) return 0;
    const uint32_t entry = v.tileset->FrameTile(index, v.frame);
    *wordOut = word;
    // The result is signed, so an entry above the int32 range counts as empty. The word may have
    // been written even then; only a non-zero return makes it meaningful.
    return entry <= 0x7FFFFFFFu ? int32_t(entry) : 0;
}

// Frame 0's mask of the collision sprite, read once per routine.
struct MaskView {
    const uint8_t* bits = nullptr;
    int64_t rowBytes = 0, rows = 0;
    double width = 0, height = 0;
    double left = 0, top = 0, right = 0, bottom = 0;  // the collision box
    double originX = 0, originY = 0;                  // floor(left), floor(top)

    explicit MaskView(const CSprite* s) {
        bits = s->GetFrameMask(0);
        rowBytes = s->MaskRowBytes();
        rows = s->MaskRows();
        width = s->width, height = s->height;
        left = s->bboxLeft, top = s->bboxTop, right = s->bboxRight, bottom = s->bboxBottom;
        originX = std::floor(left), originY = std::floor(top);
    }
    // The pixel at image coordinates (px, py); outside the sprite or its
    // collision box it is empty.
    bool Solid(double px, double py) const {
        // Written as a negated range test so that NaN coordinates fail it and read as empty.
        if (!(px >= 0 && py >= 0 && px < width && py < height) || bits == nullptr) return false;
        const double cx = std::floor(px), cy = std::floor(py);
        if (!(cx >= left && cx <= right && cy >= top && cy <= bottom)) return false;
        // The mask starts at the collision box's floored corner, not at the image's. With left at
        // 3, image column 12 is mask column 9, which is byte 1 and bit 0x40, since the highest bit
        // is the leftmost pixel.
        const int64_t mx = int64_t(cx - originX), my = int64_t(cy - originY);
        if (mx < 0 || my < 0 || mx >= rowBytes * 8 || my >= rows) return false;
        return (bits[size_t(my) * size_t(rowBytes) + size_t(mx >> 3)] & (0x80u >> (mx & 7))) != 0;
    }
};

// A cell's tile seen through its corners: room point to image point.
struct TileImage {
    float c[8];
    float left, top, tw, th;
    // Three corners are enough, because the tile stays a rectangle however it is turned: the
    // first, the second for movement in x, and the fourth for movement in y. For a mirrored tile
    // with image edges 16 and 0, a point a quarter of the way across gives 16 + (0 - 16) * 0.25 =
    // 12.
    void Map(double x, double y, double* sx, double* sy) const {
        const double fx = (x - left) / tw, fy = (y - top) / th;
        *sx = c[0] + (double(c[2]) - c[0]) * fx + (double(c[6]) - c[0]) * fy;
        *sy = c[1] + (double(c[3]) - c[1]) * fx + (double(c[7]) - c[1]) * fy;
    }
};

// Column and row decide where the cell lies in the room; tile and word decide which part of the
// image it shows and how it is turned.
TileImage CellImage(const MapView& v, int32_t column, int32_t row, int32_t tile, uint32_t word) {
    TileImage t;
    Tilemap_TileCorners(v.tileset, v.tilesPerRow, tile, word, t.c);
    t.left = v.ox + float(column) * v.tw;
    t.top = v.oy + float(row) * v.th;
    t.tw = v.tw;
    t.th = v.th;
    return t;
}

// The cells a box covers: column and row ranges as floats, upper ends
// lowered to the map, lower ends raised to 0 and truncated. False when the
// box misses the map.
struct CellRange {
    int32_t c0, r0;
    float c1, r1;
};

// Turns room units into cell units. With the map at 0 and cells 32 wide, a box from 40 to 100
// gives 1.25 and 3.125, so the walk visits columns 1, 2 and 3. The upper ends stay fractional
// because ForEachCell compares against them as floats.
bool Range(const MapView& v, float minX, float minY, float maxX, float maxY, CellRange* out) {
    float c0 = (minX - v.ox) / v.tw, c1 = (maxX - v.ox) / v.tw;
    float r0 = (minY - v.oy) / v.th, r1 = (maxY - v.oy) / v.th;
    // Must come before the clamps and the integer conversions: NaN makes min and max depend on
    // argument order, and converting it to an int is undefined.
    if (!std::isfinite(c0) || !std::isfinite(c1) || !std::isfinite(r0) || !std::isfinite(r1)) return false;
    c1 = std::min(c1, float(v.map->width - 1));
    r1 = std::min(r1, float(v.map->height - 1));
    c0 = std::max(c0, 0.0f);
    r0 = std::max(r0, 0.0f);
    if (c0 > c1 || r0 > r1) return false;
    out->c0 = int32_t(std::trunc(c0));
    out->r0 = int32_t(std::trunc(r0));
    out->c1 = c1;
    out->r1 = r1;
    return true;
}

// Calls cell(column, row, tile, word) for each non-empty cell of the range,
// columns outer; true at the first that answers true.
template <class Cell>
bool ForEachCell(const MapView& v, const CellRange& r, Cell&& cell) {
    // The int bounds too: past 2^24 a column's float may round down onto the
    // upper end.
    for (int32_t col = r.c0; float(col) <= r.c1 && col < v.map->width; ++col) {
        for (int32_t row = r.r0; float(row) <= r.r1 && row < v.map->height; ++row) {
            uint32_t word = 0;
            const int32_t tile = CellTile(v, col, row, &word);
            // The first cell to answer true ends both loops, so the callback must not count on
            // seeing the remaining cells.
            if (tile != 0 && cell(col, row, tile, word)) return true;
        }
    }
    return false;
}

// Hands hit back unchanged, so callers can return through it; a miss or a null list appends
// nothing.
bool Listed(bool hit, int32_t id, CDS_List* list) {
    if (hit && list != nullptr) {
        RValue r;
        // The type code fills the upper 32 bits and the id the lower. Id 5 gives
        // 0x0100000C00000005. The cast to uint32_t stops a negative id from spreading its sign
        // into the type.
        r.v64 = int64_t((uint64_t(kRefTypeTilemap) << 32) | uint32_t(id));
        r.flags = 0;
        r.kind = VALUE_REF;
        DsList_Append(list, &r);
    }
    return hit;
}

inline bool Finite(float a, float b, float c, float d) {
    return std::isfinite(a) && std::isfinite(b) && std::isfinite(c) && std::isfinite(d);
}

// The cell's rectangle in the room: left, top, right, bottom.
void CellBox(const TileImage& t, float box[4]) {
    box[0] = t.left;
    box[1] = t.top;
    box[2] = t.left + t.tw;
    box[3] = t.top + t.th;
}

// The cell's room quad for the sprite's tile tests: top-left, top-right,
// bottom-right, bottom-left.
void CellQuad(const TileImage& t, float room[8]) {
    const float right = t.left + t.tw, bottom = t.top + t.th;
    // Same corner order as Tilemap_TileCorners before any turning, so entry i of the room quad and
    // entry i of the image corners belong together.
    const float q[8] = {t.left, t.top, right, t.top, right, bottom, t.left, bottom};
    std::copy(q, q + 8, room);
}

// Rectangle and ellipse share the walk; ellipse picks the shape tests.
bool BoxShape(float x1, float y1, float x2, float y2, int32_t id, CDS_List* list, bool precise, bool ellipse) {
    MapView v;
    const Found f = Look(id, &v);
    if (f == Found::kNoTileset) {
        Error_Raise("Tilemap_CollisionRect() - could not find tileset for this map");
        return false;
    }
    if (f != Found::kMap || !Finite(x1, y1, x2, y2)) return false;
    // The corners may arrive in any order; everything below relies on min not exceeding max.
    const float minX = std::min(x1, x2), maxX = std::max(x1, x2), minY = std::min(y1, y2), maxY = std::max(y1, y2);
    CellRange r;
    if (!Range(v, minX, minY, maxX, maxY, &r)) return false;
    // Pixels are read only when the caller asks for it and the tileset's collision sprite is
    // itself precise.
    const bool exact = precise && v.spritePrecise;
    const uint8_t* tileMask = v.sprite->GetFrameMask(0);
    const bool hit = ForEachCell(v, r, [&](int32_t col, int32_t row, int32_t tile, uint32_t word) {
        const TileImage t = CellImage(v, col, row, tile, word);
        if (!exact) {
            // Range has already limited the walk to cells the rectangle reaches, so any non-empty
            // one is a hit.
            if (!ellipse) return true;
            // The same ellipse whichever corners were given.
            float box[4];
            CellBox(t, box);
            return EllipseOverlapsBox(box, minX, minY, maxX, maxY);
        }
        const float right = t.left + t.tw, bottom = t.top + t.th;
        // A cell owns its left and top edges but not its right and bottom ones. For a cell from 32
        // to 64, a box ending at 32 still goes on to the pixel test, while one starting at 64 does
        // not.
        if (minX >= right || t.left > maxX || minY >= bottom || t.top > maxY) return false;
        float room[8];
        CellQuad(t, room);
        if (ellipse) return CSprite::CollideTileEllipse(v.sprite, tileMask, room, t.c, minX, minY, maxX, maxY);
        return CSprite::CollideTileRectangle(v.sprite, tileMask, room, t.c, minX, minY, maxX, maxY);
    });
    return Listed(hit, id, list);
}

}  // namespace tilemap_collision_cpp

using namespace tilemap_collision_cpp;

// With 4 tiles per row, tile 5 is row 1, column 1. For 16 by 16 tiles with separators of 2 its
// edges are left 18, top 18, right 34 and bottom 34.
void Tilemap_TileCorners(const CBackground* ts, int32_t tilesPerRow, int32_t tile, uint32_t word, float c[8]) {
    const int32_t row = tile / tilesPerRow, column = tile % tilesPerRow;
    float left = float(double(ts->tileWidth + ts->tileHorizontalSeparator) * column);
    float top = float(double(ts->tileHeight + ts->tileVerticalSeparator) * row);
    float right = left + float(ts->tileWidth), bottom = top + float(ts->tileHeight);
    // Swapping the edges before the corners are laid out makes the cell's left side show the
    // image's right side.
    if ((word & kTileMirror) != 0) std::swap(left, right);
    if ((word & kTileFlip) != 0) std::swap(top, bottom);
    float k[8] = {left, top, right, top, right, bottom, left, bottom};
    if ((word & kTileRotate) != 0) {
        // The last corner becomes the first.
        const float lx = k[6], ly = k[7];
        // Runs from the end so that each pair is copied before it is overwritten; the fourth was
        // saved above. The cell's top-left then shows the image's bottom-left, a clockwise quarter
        // turn applied after mirror and flip.
        for (int i = 3; i > 0; --i) k[2 * i] = k[2 * i - 2], k[2 * i + 1] = k[2 * i - 1];
        k[0] = lx, k[1] = ly;
    }
    std::copy(k, k + 8, c);
}

// Takes no precise flag: the collision sprite alone decides whether pixels are read.
bool Tilemap_PointPlace(float x, float y, int32_t id, CDS_List* list) {
    MapView v;
    const Found f = Look(id, &v);
    if (f == Found::kNoTileset) {
        Error_Raise("Tilemap_PointPlace() - could not find tileset for this map");
        return false;
    }
    if (f != Found::kMap) return false;
    const float fc = (x - v.ox) / v.tw, fr = (y - v.oy) / v.th;
    // NaN and infinite coordinates fail this negated test too, so no separate finite check is
    // needed before the integer conversion.
    if (!(fc >= 0 && fc < float(v.map->width) && fr >= 0 && fr < float(v.map->height))) return false;
    const int32_t col = int32_t(fc), row = int32_t(fr);
    if (col >= v.map->width || row >= v.map->height) return false;
    uint32_t word = 0;
    const int32_t tile = CellTile(v, col, row, &word);
    if (tile == 0) return false;
    if (!v.spritePrecise) return Listed(true, id, list);
    const TileImage t = CellImage(v, col, row, tile, word);
    double sx, sy;
    t.Map(x, y, &sx, &sy);
    // In the default rounding mode nearbyint sends halves to the even number, so 2.5 reads pixel 2
    // and 3.5 reads pixel 4.
    return Listed(MaskView(v.sprite).Solid(std::nearbyint(sx), std::nearbyint(sy)), id, list);
}

bool Tilemap_CollisionRect(float x1, float y1, float x2, float y2, int32_t id, CDS_List* list, bool precise) {
    return BoxShape(x1, y1, x2, y2, id, list, precise, false);
}

bool Tilemap_CollisionEllipse(float x1, float y1, float x2, float y2, int32_t id, CDS_List* list, bool precise) {
    return BoxShape(x1, y1, x2, y2, id, list, precise, true);
}

bool Tilemap_CollisionLine(float x1, float y1, float x2, float y2, int32_t id, CDS_List* list, bool precise) {
    MapView v;
    const Found f = Look(id, &v);
    if (f == Found::kNoTileset) {
        Error_Raise("Tilemap_CollisionLine() - could not find tileset for this map");
        return false;
    }
    if (f != Found::kMap || !Finite(x1, y1, x2, y2)) return false;
    // Whole endpoints are swapped, so the line stays the same while x now runs upward, which the
    // clipping below depends on.
    if (x1 > x2) std::swap(x1, x2), std::swap(y1, y2);
    const float minY = std::min(y1, y2), maxY = std::max(y1, y2);
    CellRange r;
    // This is the range of the line's bounding box. It can include cells the line never touches,
    // so each cell still needs its own line test.
    if (!Range(v, x1, minY, x2, maxY, &r)) return false;
    const bool exact = precise && v.spritePrecise;
    const uint8_t* tileMask = v.sprite->GetFrameMask(0);
    const bool hit = ForEachCell(v, r, [&](int32_t col, int32_t row, int32_t tile, uint32_t word) {
        const TileImage t = CellImage(v, col, row, tile, word);
        if (!exact) {
            float box[4];
            CellBox(t, box);
            return LineOverlapsBox(box, x1, y1, x2, y2);
        }
        const float right = t.left + t.tw, bottom = t.top + t.th;
        if (x1 >= right || t.left > x2 || minY >= bottom || t.top > maxY) return false;
        double ax = x1, ay = y1, bx = x2, by = y2;
        // A vertical line has no slope to divide by and needs no clipping in x.
        if (x1 != x2) {
            // Clipped to the cell's columns, y along the line.
            const double slope = (double(y2) - y1) / (double(x2) - x1);
            // The y step must come first because it uses the old x. For a line from (0, 0) to
            // (100, 50) and a cell from 32 to 64, the slope is 0.5 and the piece kept runs from
            // (32, 16) to (64, 32).
            if (ax < t.left) ay += (t.left - ax) * slope, ax = t.left;
            if (bx > right) by -= (bx - right) * slope, bx = right;
        }
        if ((ay < t.top && by < t.top) || (ay >= bottom && by >= bottom)) return false;
        float room[8];
        CellQuad(t, room);
        return CSprite::CollideTileLine(v.sprite, tileMask, room, t.c, float(ax), float(ay), float(bx), float(by));
    });
    return Listed(hit, id, list);
}

bool Tilemap_InstancePlace(CInstance* inst, float x, float y, int32_t id, CDS_List* list, bool precise) {
    if (inst == nullptr) return false;
    // Saved before the instance is touched, so that the early returns also put back the right
    // values.
    const float keptX = inst->x, keptY = inst->y;
    const float keptBox[4] = {inst->bboxLeft, inst->bboxTop, inst->bboxRight, inst->bboxBottom};
    const uint32_t keptDirty = inst->instanceFlags & kInstanceBBoxDirty;
    struct Restore {
        CInstance* i;
        float x, y;
        // Points at keptBox, which is declared earlier and so outlives this object's destructor.
        const float* box;
        uint32_t dirty;
        ~Restore() {
            i->x = x, i->y = y;
            i->bboxLeft = box[0], i->bboxTop = box[1], i->bboxRight = box[2], i->bboxBottom = box[3];
            // Only the dirty bit is put back; other flags keep whatever value they have by then.
            i->instanceFlags = (i->instanceFlags & ~kInstanceBBoxDirty) | dirty;
        }
    } restore{inst, keptX, keptY, keptBox, keptDirty};
    MapView v;
    const Found f = Look(id, &v);
    if (f == Found::kNoTileset) {
        Error_Raise("Tilemap_InstancePlace() - could not find tileset for this map");
        return false;
    }
    if (f != Found::kMap || !std::isfinite(x) || !std::isfinite(y)) return false;
    // The position must be set before the box is computed, as the box read below has to belong to
    // the tested place.
    inst->x = x, inst->y = y;
    Compute_BoundingBox(inst, false);
    const CSprite* shape = inst->CollisionSprite();
    if (shape == nullptr || shape->GetFrameMask(0) == nullptr) return false;
    const float bl = inst->bboxLeft, bt = inst->bboxTop, br = inst->bboxRight, bb = inst->bboxBottom;
    // The box clipped to the map's area.
    const float mapRight = v.ox + v.tw * float(v.map->width), mapBottom = v.oy + v.th * float(v.map->height);
    CellRange r;
    if (!Range(v, std::max(bl, v.ox), std::max(bt, v.oy), std::min(br, mapRight), std::min(bb, mapBottom), &r))
        return false;
    // Here either sprite being precise is enough, unlike the rectangle, ellipse and line tests,
    // where the tileset's sprite alone decides.
    const bool exact = precise && (v.spritePrecise || shape->collisionKind == kSpriteCollisionPrecise);
    // A tileset sprite that is not precise makes each tile a full square.
    const uint8_t* tileMask = v.spritePrecise ? v.sprite->GetFrameMask(0) : nullptr;
    // Built once for the whole walk, while the instance stands at the tested position.
    const SpriteCollider collider = Collision_Collider(inst, shape);
    const bool hit = ForEachCell(v, r, [&](int32_t col, int32_t row, int32_t tile, uint32_t word) {
        const TileImage t = CellImage(v, col, row, tile, word);
        const float right = t.left + t.tw, bottom = t.top + t.th;
        if (!exact) {
            // Rounds the overlap to whole pixels, with a half going down at the low end and up at
            // the high end. An overlap from 10.5 to 11.4 becomes 10 to 11 and hits; one from 10.6
            // to 11.4 becomes 11 to 11 and misses.
            const double xa = std::floor(double(std::max(bl, t.left)) + 0.49999);
            const double xb = std::floor(double(std::min(br, right)) + 0.5);
            const double ya = std::floor(double(std::max(bt, t.top)) + 0.49999);
            const double yb = std::floor(double(std::min(bb, bottom)) + 0.5);
            return xa < xb && ya < yb;
        }
        float room[8];
        CellQuad(t, room);
        return CSprite::CollideTileInstance(collider, room, t.c, tileMask, v.sprite);
    });
    return Listed(hit, id, list);
}
