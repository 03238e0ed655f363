// Collision against tilemaps: the five routines on a small map, and tilemap
// targets through the collision and motion builtins.
//
// The fixture: 16 x 16 tiles with separators of 2 in a 4-column image, so
// image tile t lies at x = 18 t. The precise collision sprite (index 3) is
// solid on the left half of image tile 2, the right half of image tile 3
// and all of image tile 1. The 10 x 4 map stands at (32, 0) on a layer
// offset by (0, 8): its origin is (32, 8).
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "BuiltinWorld.h"
#include "runner/Room/TilemapCollision.h"
#include "runner/Room/Background.h"
#include "runner/Room/LayerDraw.h"
#include "runner/Room/Layers.h"
#include "runner/Support/DsListAccess.h"

namespace {

// Flag bits that sit above the tile index in a cell word, so a cell is written as index | flags: 2
// | kMirror is tile 2 drawn mirrored. TileCornersOrder passes the same bits without an index.
constexpr uint32_t kMirror = 1u << 28, kFlip = 1u << 29, kRotate = 1u << 30;
// The sprites come in pairs: 3 and 4 share one image mask, 5 and 6 share one solid 8 x 8 mask.
// Within a pair only the collision kind differs, so a different result can only come from the
// kind.
constexpr int32_t kPreciseSprite = 3, kBoxSprite = 4, kSolidPrecise = 5, kSolidBox = 6;

// Each test starts from the same map and then bends single fields of map_ or tileset_. Both are
// live objects that the collision routines look up by id or index, so a change takes effect on the
// next call. Tests that go on after a change put the field back themselves.
class TilemapCollisionTest : public BuiltinWorld {
protected:
    // The order matters: the base world supplies the room and the object and sprite tables, the
    // pools must exist before NewMap takes an element, and the layer must exist before the map is
    // added to it.
    void SetUp() override {
        BuiltinWorld::SetUp();
        LayerPools_Init();
        // Every bit but the top one passes. The mask is a global that one test narrows, so it is
        // set here and again in TearDown.
        g_TileGlobalMask = 0x7FFFFFFFu;
        // Tile index -> image tile for frames 0 and 1.
        const int32_t table[] = {0, 0, 1, 1, 2, 3, 0, 0, 2, 0};
        // The entry for tile t in frame f is at t * frameCount + f. Tile 2 owns entries 4 and 5,
        // so it shows image tile 2 in frame 0 and 3 in frame 1. Entry value 0 means nothing is
        // there, which makes tile 3 empty in both frames.
        std::memcpy(animation_, table, sizeof(table));
        tileset_.tileWidth = tileset_.tileHeight = 16;
        tileset_.tileHorizontalSeparator = tileset_.tileVerticalSeparator = 2;
        // Four columns of 16 + 2 pixels give the 72 pixels of the mask built below.
        tileset_.tileColumns = 4;
        tileset_.frameCount = 2;
        tileset_.tileCount = 5;
        // The tileset points at the fixture's array and does not hold a copy, so writing to
        // animation_ later changes what the tiles show at once.
        tileset_.frameTable = reinterpret_cast<const uint8_t*>(animation_);
        tileset_.spriteIndex = kPreciseSprite;
        Background_Set(0, &tileset_, "ts_test");  // the table owns it from here
        // The image's mask: 72 x 16.
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 72; ++x) {
                // Image tiles start at x = 18, 36 and 54. The ranges are all 16 columns of tile 1,
                // the first 8 of tile 2 (36 to 43) and the last 8 of tile 3 (62 to 69).
                const bool solid = (x >= 18 && x < 34) || (x >= 36 && x < 44) || (x >= 62 && x < 70);
                // Rows are 72 / 8 = 9 bytes, with the leftmost pixel in the highest bit. Pixel x =
                // 18 is in byte 2 as 0x80 >> 2 = 0x20.
                if (solid) imageBits_[size_t(y) * 9 + size_t(x / 8)] |= uint8_t(0x80u >> (x % 8));
            }
        AddMaskSprite(kPreciseSprite, 72, 16, imageBits_, kSpriteCollisionPrecise);
        AddMaskSprite(kBoxSprite, 72, 16, imageBits_, kSpriteCollisionBox);
        std::memset(solidBits_, 0xFF, sizeof(solidBits_));
        AddMaskSprite(kSolidPrecise, 8, 8, solidBits_, kSpriteCollisionPrecise);
        AddMaskSprite(kSolidBox, 8, 8, solidBits_, kSpriteCollisionBox);
        CObject* o = AddObject(0, "obj_probe");
        o->spriteIndex = kSolidPrecise;
        o = AddObject(1, "obj_box_probe");
        o->spriteIndex = kSolidBox;
        o = AddObject(2, "obj_block");
        o->spriteIndex = kSolidBox;

        layer_ = CLayerManager::AddLayer(&room, 0, "tiles", kLayerKindRoom);
        layer_->xOffset = 0;
        layer_->yOffset = 8;
        map_ = NewMap(10, 4, 32, 0);
        // Columns 0 to 3 hold the same tile in four orientations, so a different hit pattern can
        // only come from the flags. Column c covers x from 32 + 16c up to, but not including, 48 +
        // 16c.
        Cell(0, 0, 2);
        Cell(1, 0, 2 | kMirror);
        Cell(2, 0, 2 | kFlip);
        Cell(3, 0, 2 | kRotate);
        Cell(4, 0, 3);
        Cell(5, 0, 4);
        Cell(6, 0, 1);
        // This cell stands alone at 160..176 x 40..56 with empty neighbours to its left, right,
        // top and bottom, which lets a test approach it from the side. The next one is the map's
        // last cell and ends at (192, 72).
        Cell(8, 2, 1);
        Cell(9, 3, 1);
    }
    // Layers go first, while the room and the tileset are still there. Background_Clear then drops
    // the tileset, after which tileset_ must not be used.
    void TearDown() override {
        CLayerManager::FreeRoomLayers(&room);
        Background_Clear();
        g_TileGlobalMask = 0x7FFFFFFFu;
        BuiltinWorld::TearDown();
    }
    // Adds a one-frame sprite whose mask refers to the caller's bits. Rows are padded to whole
    // bytes, so 72 x 16 takes 9 * 16 = 144 bytes, and the bounding box is inclusive, hence w - 1
    // and h - 1.
    void AddMaskSprite(int32_t index, int32_t w, int32_t h, uint8_t* bits, int32_t kind) {
        CSprite s;
        s.width = w;
        s.height = h;
        s.frameCount = 1;
        s.bboxRight = float(w - 1);
        s.bboxBottom = float(h - 1);
        s.collisionKind = kind;
        // The sprite keeps a pointer to this entry. A deque leaves existing elements in place on
        // push_back; a vector could move them and leave earlier sprites with stale pointers.
        masks_.push_back(SpriteMask{uint32_t(((w + 7) / 8) * h), bits});
        s.maskCount = 1;
        s.masks = &masks_.back();
        AddSprite(index, s);
    }
    // Takes a tilemap element from the pool, sizes it and puts it on layer_. Tileset 0 is preset,
    // so a map that needs another one has to overwrite tilesetIndex afterwards.
    CLayerTilemapElement* NewMap(int32_t w, int32_t h, float x, float y) {
        auto* m = static_cast<CLayerTilemapElement*>(LayerPool_TakeElement(eLayerElement_Tilemap));
        m->tilesetIndex = 0;
        m->x = x;
        m->y = y;
        Tilemap_Resize(m, w, h);
        // One 4-byte word per cell. A word of 0 is tile 0, whose frame entries are 0, so a new map
        // collides nowhere. This has to follow the resize, which provides the array.
        std::memset(m->tiles, 0, size_t(w) * size_t(h) * 4);
        CLayerManager::AddElement(&room, layer_, m, false);
        return m;
    }
    // The row stride is fixed at map_'s 10 columns, so (8, 2) is word 28. It does not fit a map of
    // another width, and nothing checks the range.
    void Cell(int32_t c, int32_t r, uint32_t word) { map_->tiles[size_t(r) * 10 + size_t(c)] = word; }
    int32_t Id() const { return map_->id; }
    RValue MapRef() const { return Ref(kRefTypeTilemap, map_->id); }

    // A reference to a heap object, since the background table takes ownership in SetUp. That is
    // why the fixture has no delete for it.
    CBackground& tileset_ = *new CBackground();
    uint32_t animation_[10] = {};
    uint8_t imageBits_[9 * 16] = {};
    uint8_t solidBits_[8] = {};
    std::deque<SpriteMask> masks_;
    CLayer* layer_ = nullptr;
    CLayerTilemapElement* map_ = nullptr;
};

// Each point is turned into a cell and then into an image pixel through the cell's flags. (52, 12)
// is column 1, 4 pixels in; mirrored, that lands in the right half of the image tile, which is
// empty. (90, 10) is 2 pixels down in the rotated cell, which becomes 2 pixels from the left of
// the image tile, so it hits.
TEST_F(TilemapCollisionTest, PointsThroughTheCornerMapping) {
    struct Case {
        float x, y;
        bool hit;
        const char* why;
    } cases[] = {
        {32, 8, true, "the map's left and top edges are inside"},
        {35, 20, true, "tile 2: its left half"},
        {44, 20, false, "tile 2: not its right half"},
        {52, 12, false, "mirrored: not the left half"},
        {60, 12, true, "mirrored: the right half"},
        {66, 20, true, "flipped: still the left half"},
        {76, 20, false, "flipped: not the right half"},
        {90, 10, true, "rotated: the top half"},
        {84, 20, false, "rotated: not the bottom half"},
        {98, 12, false, "tile 3: its frame table entry is 0"},
        {115, 12, true, "tile 4, frame 0: image tile 2"},
        {190, 70, true, "the last cell"},
        {192, 60, false, "the right edge is outside"},
        {180, 72, false, "the bottom edge is outside"},
        {31.9f, 10, false, "left of the map"},
        {NAN, 10, false, "NaN"},
        {INFINITY, 10, false, "infinite"},
    };
    for (const Case& c : cases) EXPECT_EQ(Tilemap_PointPlace(c.x, c.y, Id(), nullptr), c.hit) << c.why;
}

TEST_F(TilemapCollisionTest, MasksFramesAndTheNonPreciseSprite) {
    // Clearing bit 0 turns index 3 into 2. The point (98, 12) is 2 pixels into that cell, on tile
    // 2's solid half, while (108, 12) is 12 pixels in, on the empty half.
    map_->mask = 0x7FFFFFFE;
    EXPECT_TRUE(Tilemap_PointPlace(98, 12, Id(), nullptr)) << "tile 3 collides as tile 2";
    EXPECT_FALSE(Tilemap_PointPlace(108, 12, Id(), nullptr));
    map_->mask = 0x7FFFFFFF;
    // The map's own mask is full again here, so only the global one can be turning 3 into 2.
    g_TileGlobalMask = 0x7FFFFFFE;
    EXPECT_TRUE(Tilemap_PointPlace(98, 12, Id(), nullptr)) << "the global mask too";
    g_TileGlobalMask = 0x7FFFFFFF;
    // Frame 1: tile 2 shows image tile 3 (right half), tile 4 nothing.
    map_->frame = 1.7f;
    // The frame 1.7 counts as 1: the fraction is dropped. Rounding would give 2, which is past the
    // last frame. The point is 3 pixels into the cell, image column 54 + 3 = 57, which is clear;
    // the next one is 12 in, column 66, which is solid.
    EXPECT_FALSE(Tilemap_PointPlace(35, 20, Id(), nullptr));
    EXPECT_TRUE(Tilemap_PointPlace(44, 20, Id(), nullptr));
    EXPECT_FALSE(Tilemap_PointPlace(115, 12, Id(), nullptr));
    map_->frame = 0;
    // A non-precise collision sprite: every non-empty cell is a full square.
    map_->colMask = kBoxSprite;
    // The map's colMask takes the place of the tileset's sprite. The same bits are behind it, but
    // with the box kind they are not consulted, so the empty half hits as well.
    EXPECT_TRUE(Tilemap_PointPlace(44, 20, Id(), nullptr));
    EXPECT_TRUE(Tilemap_CollisionRect(42, 10, 46, 20, Id(), nullptr, true)) << "whatever precise asks";
    EXPECT_FALSE(Tilemap_PointPlace(98, 12, Id(), nullptr)) << "an entry of 0 stays empty";
}

// Precise rows test pixels and the others test whole cells. The ellipse over (23, -1)-(33, 9) has
// centre (28, 4) and radius 5, and the cell's corner (32, 8) is 5.66 away, so it misses; the
// swapped one has radius 6 and hits. The short line from (40.8, 8.3) has y = 8.1 at x = 40, just
// below the top edge at 8.
TEST_F(TilemapCollisionTest, ShapesAgainstCells) {
    struct Case {
        const char* shape;
        float x1, y1, x2, y2;
        bool precise, hit;
        const char* why;
    } cases[] = {
        {"rect", 41, 10, 47, 20, true, false, "inside tile 2's empty half"},
        {"rect", 41, 10, 47, 20, false, true, "the cell as a square"},
        {"rect", 47, 10, 41, 20, true, false, "not normalised: the same"},
        {"rect", 35, 10, 37, 20, true, true, "tile 2's solid half"},
        {"rect", 0, 0, 31, 100, false, false, "left of the map"},
        {"rect", 120, 30, 150, 39, false, false, "empty cells only"},
        {"ellipse", 41, 10, 47, 20, true, false, "the empty half"},
        {"ellipse", 33, 10, 39, 20, true, true, "the solid half"},
        {"rect", 21, 23, 33, 35, false, true, "a box reaching over the cell's corner"},
        {"ellipse", 24, 16, 36, 28, false, true, "the ellipse reaches into the cell"},
        {"ellipse", 23, -1, 33, 9, false, false, "its box covers the cell's corner, the ellipse does not"},
        {"ellipse", 34, 10, 22, -2, false, true, "corners swapped: the ellipse reaches the corner point"},
        {"line", 41, 12, 47, 12, true, false, "along the empty half"},
        {"line", 47, 12, 33, 12, true, true, "across the solid half, ends swapped"},
        {"line", 20, 4, 44, 28, true, true, "diagonal through the solid half"},
        {"line", 41, 12, 47, 12, false, true, "the cell as a square"},
        {"line", 40.2f, 7.9f, 40.8f, 8.3f, false, false, "crosses the top edge only between the columns walked"},
        {"line", 40.8f, 8.3f, 39.2f, 7.9f, false, true, "reaches column 40 inside the cell"},
        {"line", 20, 0, 30, 10, false, false, "left of the map"},
        {"line", NAN, 0, 30, 10, false, false, "NaN"},
    };
    for (const Case& c : cases) {
        bool hit = false;
        // The shape is a char pointer, so it is wrapped in a string to compare the text and not
        // the address. A name other than "rect" or "ellipse" runs as a line.
        if (std::string(c.shape) == "rect") hit = Tilemap_CollisionRect(c.x1, c.y1, c.x2, c.y2, Id(), nullptr, c.precise);
        else if (std::string(c.shape) == "ellipse")
            hit = Tilemap_CollisionEllipse(c.x1, c.y1, c.x2, c.y2, Id(), nullptr, c.precise);
        else hit = Tilemap_CollisionLine(c.x1, c.y1, c.x2, c.y2, Id(), nullptr, c.precise);
        EXPECT_EQ(hit, c.hit) << c.shape << ": " << c.why;
    }
}

// A tile far larger than a query usually covers: every pixel of the overlap
// is still tested, so a single solid pixel is found (a sparser walk over
// such an area steps over it).
TEST_F(TilemapCollisionTest, OneSolidPixelOfAHugeTileIsFound) {
    // The image is 4096 x 4096 with 512 bytes a row. With one tile covering half of it, a query
    // spans millions of pixels.
    constexpr int32_t kW = 2048, kH = 4096, kImageW = 2 * kW, kRowBytes = kImageW / 8;
    constexpr int32_t kHugeSprite = 7;
    std::vector<uint8_t> bits(size_t(kRowBytes) * kH, 0);
    // Image tile 1 is the right half; its pixel (1, 1) is the only solid one.
    const int32_t px = kW + 1, py = 1;
    // Pixel (2049, 1) is in row 1, byte 256, bit 0x40. In the room it lies at (1, 9), as the map
    // starts at (0, 8).
    bits[size_t(py) * kRowBytes + size_t(px / 8)] |= uint8_t(0x80u >> (px % 8));
    AddMaskSprite(kHugeSprite, kImageW, kH, bits.data(), kSpriteCollisionPrecise);
    auto* huge = new CBackground();
    // The table is static because the tileset stays registered after the test body returns, until
    // TearDown clears the backgrounds.
    static const uint32_t kTable[] = {0, 1};  // tile index 1 shows image tile 1
    huge->tileWidth = kW, huge->tileHeight = kH;
    huge->tileColumns = 2;
    huge->frameCount = 1;
    huge->tileCount = 2;
    huge->frameTable = reinterpret_cast<const uint8_t*>(kTable);
    huge->spriteIndex = kHugeSprite;
    Background_Set(1, huge, "ts_huge");
    CLayerTilemapElement* m = NewMap(1, 1, 0, 0);
    // NewMap has set tileset 0, so it is replaced here. The cell is written directly, since Cell()
    // only reaches map_.
    m->tilesetIndex = 1;
    m->tiles[0] = 1;
    // The map's room origin is the layer's offset (0, 8).
    EXPECT_TRUE(Tilemap_CollisionRect(0, 8, kW, 8 + kH, m->id, nullptr, true));
    // The ellipse has centre (4, 12) and radius 4. The pixel's outer corner (1, 9) is 4.24 away
    // and its inner corner (2, 10) is 2.83 away, so it is covered only in part and still has to be
    // found.
    EXPECT_TRUE(Tilemap_CollisionEllipse(0, 8, 8, 16, m->id, nullptr, true));
    EXPECT_FALSE(Tilemap_CollisionRect(3, 11, kW, 8 + kH, m->id, nullptr, true)) << "past the pixel";
    EXPECT_TRUE(Tilemap_CollisionLine(0, 8, 8, 16, m->id, nullptr, true)) << "the diagonal through (1, 1)";
    EXPECT_FALSE(Tilemap_CollisionLine(0, 12, 8, 12, m->id, nullptr, true)) << "a row below it";
}

// The routine tests the instance at another position and has to leave it as it was. The lambda
// therefore runs after a miss, after a hit and after an error, as each may leave by its own path.
TEST_F(TilemapCollisionTest, InstancePlaceRestoresTheInstance) {
    CInstance* probe = Place(1, 0, 0);  // an 8 x 8 box sprite
    // Brings the cached box up to date first, so that the values compared below are those of
    // position (0, 0): left 0 and right 8 for an 8-pixel sprite.
    probe->RefreshCollisionBounds(false);
    auto expectRestored = [&](const char* when) {
        EXPECT_EQ(probe->x, 0.0f) << when;
        EXPECT_EQ(probe->y, 0.0f) << when;
        EXPECT_EQ(probe->bboxLeft, 0.0f) << when;
        EXPECT_EQ(probe->bboxRight, 8.0f) << when;
    };
    // Cell (8, 2) spans 160..176 x 40..56, its neighbours are empty.
    EXPECT_FALSE(Tilemap_InstancePlace(probe, 152, 44, Id(), nullptr, false)) << "touching along an edge";
    expectRestored("after a miss");
    // The position rounds to 153, so the box covers 153..161 and overlaps the cell, which starts
    // at 160, by one pixel. At 152.4 it rounds to 152 and the box only touches the edge.
    EXPECT_TRUE(Tilemap_InstancePlace(probe, 152.6f, 44, Id(), nullptr, false)) << "0.6 over rounds to a pixel";
    expectRestored("after a hit");
    EXPECT_FALSE(Tilemap_InstancePlace(probe, 152.4f, 44, Id(), nullptr, false)) << "0.4 over rounds away";
    // Precise: the probe's box over tile 2's empty half misses.
    CInstance* precise = Place(0, 0, 0);
    // At x = 41 the probe covers pixels 41 to 48: the empty half of cell 0 and the first column of
    // the mirrored cell 1, also empty. At x = 37 it still covers the solid columns 37 to 39.
    EXPECT_FALSE(Tilemap_InstancePlace(precise, 41, 10, Id(), nullptr, true));
    EXPECT_TRUE(Tilemap_InstancePlace(precise, 37, 10, Id(), nullptr, true));
    EXPECT_TRUE(Tilemap_InstancePlace(precise, 41, 10, Id(), nullptr, false)) << "not asked: by box";
    // The missing-tileset error restores too.
    map_->tilesetIndex = 7;
    // The same position hit above, so the false result comes from the missing tileset alone.
    auto raised = Raised([&] { EXPECT_FALSE(Tilemap_InstancePlace(probe, 152.6f, 44, Id(), nullptr, false)); });
    EXPECT_EQ(raised.second, "Tilemap_InstancePlace() - could not find tileset for this map");
    expectRestored("after the error");
}

TEST_F(TilemapCollisionTest, MissingTilesetTextsAndBadMapsHitNothing) {
    map_->tilesetIndex = 7;
    // The calls are lambdas without captures, which convert to plain function pointers, so the
    // map's id has to be passed in. The ellipse is expected to report under the rectangle's name.
    struct Case {
        const char* text;
        bool (*call)(int32_t id);
    } cases[] = {
        {"Tilemap_PointPlace() - could not find tileset for this map",
         [](int32_t id) { return Tilemap_PointPlace(35, 20, id, nullptr); }},
        {"Tilemap_CollisionRect() - could not find tileset for this map",
         [](int32_t id) { return Tilemap_CollisionRect(35, 20, 40, 22, id, nullptr, true); }},
        {"Tilemap_CollisionRect() - could not find tileset for this map",
         [](int32_t id) { return Tilemap_CollisionEllipse(35, 20, 40, 22, id, nullptr, true); }},
        {"Tilemap_CollisionLine() - could not find tileset for this map",
         [](int32_t id) { return Tilemap_CollisionLine(35, 20, 40, 22, id, nullptr, true); }},
    };
    for (const Case& c : cases) {
        auto raised = Raised([&] { EXPECT_FALSE(c.call(Id())); });
        EXPECT_EQ(raised.second, c.text);
    }
    map_->tilesetIndex = 0;
    // Inputs that once divided by zero or read outside the tables.
    auto quiet = [&](const char* why) {
        // Both queries would hit the normal map: the point is on tile 2's solid half and the
        // rectangle covers all of it. Each caller must undo its change afterwards, or the next
        // case would miss because of the previous one.
        auto raised = Raised([&] {
            EXPECT_FALSE(Tilemap_PointPlace(35, 20, Id(), nullptr)) << why;
            EXPECT_FALSE(Tilemap_CollisionRect(0, 0, 400, 400, Id(), nullptr, false)) << why;
        });
        EXPECT_EQ(raised.first, 0) << why;
    };
    EXPECT_FALSE(Tilemap_PointPlace(35, 20, 99999, nullptr)) << "no such element";
    tileset_.tileWidth = 0;
    quiet("a tile width of 0");
    tileset_.tileWidth = 16;
    // The tile pitch becomes 16 + 100 = 116 pixels, wider than the 72-pixel sprite, so not even
    // one column fits.
    tileset_.tileHorizontalSeparator = 100;
    quiet("a collision sprite narrower than one tile");
    tileset_.tileHorizontalSeparator = 2;
    // A count above 0 marks the cells as not yet unpacked, so they must not be read even though
    // the array is valid here.
    map_->encodedBytes = 40;
    quiet("cells still packed");
    map_->encodedBytes = 0;
    map_->colMask = 9;
    quiet("no such collision sprite");
    // With -1 the map uses the tileset's own collision sprite again.
    map_->colMask = -1;
    // An index past the tileset's tiles, a frame past its frames.
    std::vector<uint32_t> kept(map_->tiles, map_->tiles + 40);
    // The tileset has 5 tiles, so this index would point far outside its 10 frame entries. The
    // loop covers all 10 * 4 cells, which are copied back for the checks that follow.
    for (int k = 0; k < 40; ++k) map_->tiles[k] = 0x7FFFF;
    quiet("tile indices past the table");
    std::copy(kept.begin(), kept.end(), map_->tiles);
    // The frame count is 2, so only frames 0 and 1 have entries.
    map_->frame = 2;
    quiet("a frame past the frame count");
    map_->frame = 0;
    // Corners outside the collision sprite read as empty.
    Cell(7, 0, 1);
    tileset_.tileVerticalSeparator = 100;
    tileset_.frameTable = nullptr;
    // The point is in column 7, set just above to the fully solid tile 1. With no frame table to
    // look it up in, the cell counts as empty.
    EXPECT_FALSE(Tilemap_PointPlace(150, 12, Id(), nullptr));
    tileset_.frameTable = reinterpret_cast<const uint8_t*>(animation_);
    const int32_t farTable[] = {0, 0, 9, 9, 2, 3, 0, 0, 2, 0};  // image tile 9: row 2, below the sprite
    // The tileset already points at this array, so no further call is needed. Image tile 9 is
    // column 1, row 2, and with the separator still at 100 its top is at 2 * 116 = 232, far below
    // the 16-pixel sprite.
    std::memcpy(animation_, farTable, sizeof(farTable));
    EXPECT_FALSE(Tilemap_PointPlace(150, 12, Id(), nullptr));
    EXPECT_TRUE(Tilemap_PointPlace(35, 20, Id(), nullptr)) << "the rest still works";
}

TEST_F(TilemapCollisionTest, TileCornersOrder) {
    // Image tile 5: row 1, column 1: (18, 18)-(34, 34).
    struct Case {
        uint32_t bits;
        // Four x, y pairs for the cell's corners, clockwise from the top left. Rotation moves the
        // list on by one pair, so the top left takes what the bottom left had. With both flags the
        // mirror comes first: its list starts (34, 18) and ends (34, 34), and after the move it
        // starts (34, 34). The other order gives a different result.
        float c[8];
    } cases[] = {
        {0, {18, 18, 34, 18, 34, 34, 18, 34}},
        {kMirror, {34, 18, 18, 18, 18, 34, 34, 34}},
        {kFlip, {18, 34, 34, 34, 34, 18, 18, 18}},
        {kRotate, {18, 34, 18, 18, 34, 18, 34, 34}},
        {kMirror | kRotate, {34, 34, 34, 18, 18, 18, 18, 34}},
    };
    for (const Case& c : cases) {
        float got[8];
        Tilemap_TileCorners(&tileset_, 4, 5, c.bits, got);
        for (int k = 0; k < 8; ++k) EXPECT_EQ(got[k], c.c[k]) << std::hex << c.bits << " corner value " << k;
    }
}

// --- through the builtins ------------------------------------------------------------------

TEST_F(TilemapCollisionTest, TargetsAndLists) {
    CInstance* block = Place(2, 33, 9);  // an 8 x 8 box over cell (0, 0)
    CInstance* caller = Place(0, 500, 500);  // self of the rectangle and line forms
    // [tilemap, object] with both hit: the tilemap; [object, tilemap]: the
    // instance (array order decides).
    RValue r = Call("collision_point", nullptr, nullptr,
                    {Real(35), Real(12), ArrayOf({MapRef(), Real(2)}), Real(1), Real(0)});
    EXPECT_EQ(RefOf(r), std::make_pair(kRefTypeTilemap, Id()));
    r = Call("collision_point", nullptr, nullptr, {Real(35), Real(12), ArrayOf({Real(2), MapRef()}), Real(1), Real(0)});
    EXPECT_EQ(RefOf(r), std::make_pair(kRefTypeInstance, block->id));
    // The block ends at y = 17, so at y = 20 only the map is under the point.
    r = Call("collision_point", nullptr, nullptr, {Real(35), Real(20), MapRef(), Real(1), Real(0)});
    EXPECT_EQ(RefOf(r), std::make_pair(kRefTypeTilemap, Id()));
    r = Call("collision_point", nullptr, nullptr, {Real(44), Real(20), MapRef(), Real(1), Real(0)});
    EXPECT_EQ(RefOf(r), std::make_pair(kRefTypeInstance, -4)) << "noone";
    EXPECT_EQ(CallReal("position_meeting", nullptr, {Real(35), Real(20), MapRef()}), 1);
    r = Call("collision_rectangle", caller, nullptr,
             {Real(35), Real(10), Real(37), Real(20), MapRef(), Real(1), Real(0)});
    EXPECT_EQ(RefOf(r).first, kRefTypeTilemap);
    r = Call("collision_line", caller, nullptr, {Real(33), Real(12), Real(47), Real(12), MapRef(), Real(1), Real(0)});
    EXPECT_EQ(RefOf(r).first, kRefTypeTilemap);
    r = Call("collision_circle", nullptr, nullptr, {Real(36), Real(15), Real(2), MapRef(), Real(1), Real(0)});
    EXPECT_EQ(RefOf(r).first, kRefTypeTilemap);
    r = Call("instance_position", nullptr, nullptr, {Real(35), Real(20), MapRef()});
    EXPECT_EQ(RefOf(r).first, kRefTypeTilemap);
    // The place forms move self.
    CInstance* probe = Place(0, 0, 0);
    // Moved to x = 37 the probe reaches the solid columns up to 39. The check of x further down
    // confirms that the move was undone.
    r = Call("instance_place", probe, nullptr, {Real(37), Real(10), MapRef()});
    EXPECT_EQ(RefOf(r), std::make_pair(kRefTypeTilemap, Id()));
    EXPECT_EQ(CallReal("place_meeting", probe, {Real(41), Real(10), MapRef()}), 0) << "precise: the empty half";
    EXPECT_EQ(CallReal("place_empty", probe, {Real(37), Real(10), MapRef()}), 0);
    EXPECT_EQ(probe->x, 0.0f);
    // An ordered list with the tilemap among instances: the map counts from
    // its element's (32, 0), without the layer offset.
    const int32_t list = DsList_NewIndexed();
    CInstance* farBlock = Place(2, 100, 30);
    // The line passes y = 15.2 at x = 33 and y = 31.6 at x = 100, so it crosses both blocks.
    // Ordering is by distance from its start: about 13 to the near block and 82 to the far one.
    EXPECT_EQ(CallReal("collision_line_list", caller,
                       {Real(20), Real(12), Real(110), Real(34), Ref(0x01000000, 2), Real(0), Real(0), Real(list),
                        Real(1)}),
              2);
    CDS_List* l = DsList_Get(list);
    ASSERT_EQ(DsList_Count(l), 2);
    EXPECT_EQ(RefOf(*DsList_At(l, 0)).second, block->id);
    EXPECT_EQ(RefOf(*DsList_At(l, 1)).second, farBlock->id);
    DsList_DestroyIndexed(list);
    // The tilemap in a list, ordered from its element's position: a line from
    // (32, 0) lists the map (0 away) before the block.
    const int32_t list2 = DsList_NewIndexed();
    // The line runs leftwards from (60, 12), and distances count from that end. The far block at x
    // = 100 is also an instance of object 2 but is not on the line, so the two entries are the
    // near block and the map.
    EXPECT_EQ(CallReal("collision_line_list", caller,
                       {Real(60), Real(12), Real(34), Real(12), ArrayOf({Real(2), MapRef()}), Real(1), Real(0),
                        Real(list2), Real(1)}),
              2);
    l = DsList_Get(list2);
    ASSERT_EQ(DsList_Count(l), 2);
    EXPECT_EQ(RefOf(*DsList_At(l, 0)).first, kRefTypeInstance) << "the block at (33, 9) is 27.2 from (60, 12)";
    EXPECT_EQ(RefOf(*DsList_At(l, 1)), std::make_pair(kRefTypeTilemap, Id())) << "the element's (32, 0) is 30.5 away";
    DsList_DestroyIndexed(list2);
}

TEST_F(TilemapCollisionTest, MoveAndCollideAgainstATilemapWall) {
    CInstance* probe = Place(1, 130, 30);  // below cell (6, 0), which ends at y = 24
    // The probe is at 130..138, inside the cell's 128..144, so the way up is blocked after 6 of
    // the 8 pixels. The map must be listed once, however many steps run into it.
    RValue r = Call("move_and_collide", probe, nullptr, {Real(0), Real(-8), MapRef(), Real(8)});
    ASSERT_EQ(RValue_Kind(&r), uint32_t(VALUE_ARRAY));
    ASSERT_EQ(r.pRefArray->length, 1);
    EXPECT_EQ(RefOf(r.pRefArray->items[0]), std::make_pair(kRefTypeTilemap, Id()));
    // Released only after the items have been read, since they live in the array.
    RValue_FreeIfCounted(&r);
    EXPECT_LT(probe->y, 30.0f);
    EXPECT_GE(probe->y, 24.0f) << "stopped (or slid) without entering the cell";
}

}  // namespace
