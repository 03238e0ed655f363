// The game's own data file as the build writes it: read back through the
// runner's chunk loaders, its sprites checked against the layouts the game's
// code depends on (sizes, frame strips, origins, boxes and the alpha rules
// the code reads from the pixels), its objects and room, and its dump clean.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "runner/Graphics/Image.h"
#include "runner/Font/Font_Class.h"
#include "runner/Graphics/TextureTable.h"
#include "runner/Object/EngineGlobals.h"
#include "runner/Object/Object.h"
#include "runner/Room/Room.h"
#include "runner/Sprite/Sprite_Class.h"
#include "tests/runner/Runner/WadTestSupport.h"
#include "tools/datafile/DataFileDump.h"
#include "tools/datafile/DataFileLayout.h"

namespace {

using namespace datafile;

struct Page {
    int w = 0, h = 0;
    std::vector<uint8_t> rgba;
};

// The file, its chunks by tag and its decoded texture pages, read once.
struct GameFile {
    std::vector<uint8_t> image;
    std::vector<std::pair<uint32_t, std::pair<size_t, uint32_t>>> chunks;  // tag, body, size
    std::vector<Page> pages;

    uint32_t U32(size_t at) const {
        uint32_t v = 0;
        if (at + 4 <= image.size()) std::memcpy(&v, image.data() + at, 4);
        return v;
    }
    bool Chunk(uint32_t tag, size_t* body, uint32_t* size) const {
        for (const auto& c : chunks)
            if (c.first == tag) {
                *body = c.second.first, *size = c.second.second;
                return true;
            }
        return false;
    }
    std::string Text(size_t at) const {
        uint32_t ref = U32(at);
        return ref > 0 && ref < image.size() ? std::string(reinterpret_cast<const char*>(image.data() + ref)) : "";
    }
};

const GameFile& File() {
    static GameFile* file = [] {
        auto* f = new GameFile;
        std::ifstream in(VN_REAL_GAME_DATA_FILE, std::ios::binary);
        f->image.assign(std::istreambuf_iterator<char>(in), {});
        for (size_t at = FORM_HEADER_SIZE; at + CHUNK_HEADER_SIZE <= f->image.size();) {
            uint32_t tag = f->U32(at), size = f->U32(at + 4);
            f->chunks.push_back({tag, {at + CHUNK_HEADER_SIZE, size}});
            at += CHUNK_HEADER_SIZE + size;
        }
        size_t body;
        uint32_t size;
        if (f->Chunk(TAG_TXTR, &body, &size)) {
            for (uint32_t k = 0; k < f->U32(body); ++k) {
                size_t rec = f->U32(body + 4 + 4 * k);
                size_t data = f->U32(rec + txtr::DATA), bytes = f->U32(rec + txtr::DATA_SIZE);
                Page page;
                if (data + bytes <= f->image.size()) {
                    const uint8_t* px = DecodePNG(f->image.data() + data, bytes, &page.w, &page.h, false);
                    if (px != nullptr) page.rgba.assign(px, px + size_t(page.w) * size_t(page.h) * 4);
                    PNG_ReleaseWorkingImage();
                }
                f->pages.push_back(std::move(page));
            }
        }
        return f;
    }();
    return *file;
}

class GameDataFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        const GameFile& f = File();
        ASSERT_FALSE(f.image.empty()) << VN_REAL_GAME_DATA_FILE;
        size_t body;
        uint32_t size;
        ASSERT_TRUE(f.Chunk(TAG_SPRT, &body, &size));
        ASSERT_TRUE(Sprite_Load(f.image.data() + body, size, f.image.data(), f.image.size()));
    }
    void TearDown() override { Sprite_ResetTable(); }

    static const CSprite& Sprite(int index) {
        const CSprite* s = Sprite_Data(index);
        static CSprite none;
        return s != nullptr ? *s : none;
    }
    // RGBA of subimage `frame`'s pixel (x, y); transparent black outside the picture.
    static const uint8_t* Pixel(int index, int x, int y, int frame = 0) {
        static const uint8_t none[4] = {0, 0, 0, 0};
        const CSprite& s = Sprite(index);
        if (x < 0 || y < 0 || x >= s.width || y >= s.height || frame >= s.frameCount || s.pageEntries == nullptr)
            return none;
        const TPageEntry* e = s.pageEntries[frame];
        const std::vector<Page>& pages = File().pages;
        if (e == nullptr || e->page < 0 || size_t(e->page) >= pages.size()) return none;
        const Page& p = pages[size_t(e->page)];
        int px = e->x + x, py = e->y + y;
        if (px >= p.w || py >= p.h) return none;
        return &p.rgba[(size_t(py) * size_t(p.w) + size_t(px)) * 4];
    }
    static int Alpha(int index, int x, int y, int frame = 0) { return Pixel(index, x, y, frame)[3]; }
    // Mean RGBA difference between column `a` of sprite `i` and column `b` of
    // sprite `j` (or rows, when `rows`), over the length of the shorter one.
    static double Step(int i, int a, int j, int b, bool rows = false) {
        int n = rows ? std::min(Sprite(i).width, Sprite(j).width) : std::min(Sprite(i).height, Sprite(j).height);
        double sum = 0;
        for (int k = 0; k < n; ++k) {
            const uint8_t* p = rows ? Pixel(i, k, a) : Pixel(i, a, k);
            const uint8_t* q = rows ? Pixel(j, k, b) : Pixel(j, b, k);
            for (int c = 0; c < 4; ++c) sum += std::abs(int(p[c]) - int(q[c]));
        }
        return n > 0 ? sum / n : 0;
    }
    // The step a texture takes inside itself that only 2 % of its column
    // (or row) pairs exceed: a join any larger is a seam.
    static double UsualStep(int i, bool rows = false) {
        int n = rows ? Sprite(i).height : Sprite(i).width;
        std::vector<double> steps;
        for (int k = 0; k + 1 < n; ++k) steps.push_back(Step(i, k, i, k + 1, rows));
        if (steps.empty()) return 0;
        std::sort(steps.begin(), steps.end());
        return steps[size_t(double(steps.size() - 1) * 0.98)];
    }
};

TEST_F(GameDataFileTest, DumpReportsNoErrorsAndNoWarnings) {
    std::ostringstream out;
    DumpSummary summary = DumpDataFile(File().image.data(), File().image.size(), out);
    EXPECT_EQ(summary.errors, 0) << out.str();
    EXPECT_EQ(summary.warnings, 0) << out.str();
}

// The runner reads records in place: a chunk at an odd offset makes every
// 16- and 32-bit field in it a misaligned read.
TEST_F(GameDataFileTest, EveryChunkStartsFourAligned) {
    ASSERT_GT(File().chunks.size(), 10u);
    for (const auto& c : File().chunks) {
        const uint32_t tag = c.first;
        EXPECT_EQ(c.second.first % 4, 0u) << std::string(reinterpret_cast<const char*>(&tag), 4);
    }
}

TEST_F(GameDataFileTest, GeneralChunkNamesTheGameAndItsStartWindow) {
    size_t body;
    uint32_t size;
    ASSERT_TRUE(File().Chunk(TAG_GEN8, &body, &size));
    EXPECT_EQ(File().Text(body + gen8::GAME_NAME), "Vantorine");
    EXPECT_EQ(File().Text(body + gen8::DISPLAY_NAME), "Vantorine");
    EXPECT_EQ(File().U32(body + gen8::WINDOW_WIDTH), 1280u);
    EXPECT_EQ(File().U32(body + gen8::WINDOW_HEIGHT), 720u);
}

TEST_F(GameDataFileTest, EverySlotUpToTheHighestIndexHoldsASpriteWithAUniqueName) {
    ASSERT_GE(Sprite_SlotCount(), 162);
    std::set<std::string> names;
    for (int i = 0; i < Sprite_SlotCount(); ++i) {
        ASSERT_TRUE(Sprite_Exists(i)) << i;
        EXPECT_TRUE(names.insert(Sprite_GetName(i)).second) << "name of " << i << " repeats: " << Sprite_GetName(i);
        EXPECT_GE(Sprite(i).frameCount, 1) << i;
    }
}

TEST_F(GameDataFileTest, NamesTheCodeLooksUp) {
    const std::pair<const char*, int> byName[] = {{"sporeshroom", 95},     {"predatorshroom", 77},
                                                  {"explosiveshroom", 54}, {"diggershroom", 46},
                                                  {"stinkyshroom", 105},   {"experienceshroom", 52},
                                                  {"consumptorshroom", 20}};
    for (const auto& [name, index] : byName) EXPECT_EQ(Sprite_Find(name), index) << name;
    EXPECT_GE(Sprite_Find("trintrava1"), 0);
    int tutor = Sprite_Find("CAMERA_TUTOR");
    ASSERT_GE(tutor, 0);
    EXPECT_GT(Sprite(tutor).frameCount, 1);
    for (int f = 1; f <= 28; ++f) {
        char name[32];
        std::snprintf(name, sizeof name, "tutor_gribi_1_%05d", f);
        int i = Sprite_Find(name);
        ASSERT_GE(i, 0) << name;
        EXPECT_EQ(Sprite(i).frameCount, 1) << name;
    }
    // Tree names are saved and key the trunk cache: present and not placeholders.
    for (int i : {110, 111, 112, 116, 117, 118}) EXPECT_EQ(std::string(Sprite_GetName(i)).find("unused"), std::string::npos) << i;
}

// Sizes, strips and origins the code relies on. min_w/min_h 0: free; cells:
// the picture must split into that many equal frames across (0: none);
// square: frames square; top_left: origin (0, 0).
struct Layout {
    int index, minW, minH, cells;
    bool square, topLeft;
};
const Layout kLayouts[] = {
    // HUD
    {0, 0, 0, 0, false, true}, {9, 0, 0, 0, false, true}, {74, 0, 0, 0, false, true}, {10, 0, 0, 0, false, true},
    {70, 0, 0, 0, false, true}, {81, 0, 0, 0, false, true}, {82, 0, 0, 0, false, true}, {149, 0, 0, 0, false, true},
    {150, 0, 0, 0, false, true}, {151, 0, 0, 0, false, true}, {152, 0, 0, 0, false, true},
    {153, 0, 0, 0, false, true}, {158, 0, 0, 0, false, true},
    // underground
    {62, 64, 64, 0, false, true}, {106, 432, 432, 0, false, false}, {157, 801, 170, 3, false, false},
    {156, 801, 170, 0, false, false}, {155, 0, 0, 3, false, false}, {154, 0, 4, 0, false, false},
    // surface
    {8, 788, 222, 0, false, false}, {59, 506, 109, 0, false, false}, {113, 766, 367, 0, false, false},
    {114, 1075, 492, 0, false, false}, {80, 884, 740, 0, false, false}, {108, 1260, 141, 0, false, false},
    {110, 0, 340, 0, false, false}, {111, 0, 340, 0, false, false}, {112, 0, 340, 0, false, false},
    // mushrooms
    {83, 0, 0, 9, false, false}, {85, 0, 0, 9, false, false},
    // animals: hedgehog 8, boar 6, squirrel 9 (frame at least 73 x 139), crow 9 past its claw points
    {63, 0, 0, 8, false, false}, {7, 0, 0, 6, false, false}, {104, 9 * 73, 139, 9, false, false},
    {21, 9 * 77, 96, 9, false, false},
    // leaves
    {69, 0, 0, 1, true, false}, {64, 0, 0, 1, true, false}, {66, 0, 0, 8, true, false},
    {65, 0, 0, 8, true, false}, {67, 0, 0, 14, false, false},
    // caves: region widths
    {13, 436, 191, 0, false, true}, {14, 436, 191, 0, false, true}, {16, 436, 191, 0, false, true},
    {15, 508, 191, 0, false, true}, {17, 508, 191, 0, false, true},
    // bones and skeletons
    {100, 0, 0, 0, false, true}, {98, 0, 0, 0, false, true}, {96, 0, 0, 0, false, true}, {99, 0, 0, 0, false, true},
    {102, 0, 0, 0, false, true}, {97, 0, 0, 0, false, true}, {101, 0, 0, 0, false, true}, {103, 0, 0, 0, false, true},
    // the planet disc sits at the centre of a 1336 x 1236 picture
    {51, 1336, 1236, 0, false, true},
};

TEST_F(GameDataFileTest, SizesFrameStripsAndOriginsMatchWhatTheCodeReads) {
    for (const Layout& l : kLayouts) {
        const CSprite& s = Sprite(l.index);
        SCOPED_TRACE(testing::Message() << "sprite " << l.index << " " << Sprite_GetName(l.index));
        EXPECT_GE(s.width, l.minW);
        EXPECT_GE(s.height, l.minH);
        if (l.cells > 0) {
            EXPECT_EQ(s.width % l.cells, 0);
            if (l.square) {
                EXPECT_LE(s.height, s.width / l.cells + 2);
            }
        }
        if (l.topLeft) {
            EXPECT_TRUE(s.xOrigin == 0 && s.yOrigin == 0) << s.xOrigin << "," << s.yOrigin;
        }
    }
    // Soil fills tile on the 64-pixel grid; their edges tile across; the specks
    // are square cells with 47 setting the speck size.
    for (int fill : {88, 90, 92, 94, 39, 41, 43, 45, 27, 29, 31, 33}) {
        EXPECT_TRUE(Sprite(fill).width == 64 && Sprite(fill).height == 64 && Sprite(fill).xOrigin == 0 &&
                    Sprite(fill).yOrigin == 0)
            << fill;
        EXPECT_EQ(Sprite(fill - 1).xOrigin, 0) << fill - 1;
    }
    for (int speck : {47, 48, 49, 50, 34, 35, 36, 37, 22, 23, 24, 25})
        EXPECT_TRUE(Sprite(speck).width % Sprite(speck).height == 0 && Sprite(speck).width >= Sprite(speck).height)
            << speck;
    EXPECT_LE(Sprite(47).height, 96);
    for (int salt : {56, 57, 58}) EXPECT_EQ(Sprite(salt).height % Sprite(salt).width, 0) << salt;
    EXPECT_TRUE(Sprite(156).width == Sprite(157).width && Sprite(156).height == Sprite(157).height);
    // Trees stand on their origin: the foot, inside the picture.
    for (int tree : {110, 111, 112, 116, 117, 118}) {
        const CSprite& s = Sprite(tree);
        EXPECT_TRUE(s.xOrigin > 0 && s.xOrigin < s.width && s.yOrigin == s.height) << tree;
    }
}

TEST_F(GameDataFileTest, BoundingBoxesAreTheTightBoxOfTheDrawnPixels) {
    for (int i = 0; i < Sprite_SlotCount(); ++i) {
        const CSprite& s = Sprite(i);
        int l = s.width, t = s.height, r = -1, b = -1;
        for (int f = 0; f < s.frameCount; ++f)
            for (int y = 0; y < s.height; ++y)
                for (int x = 0; x < s.width; ++x)
                    if (Alpha(i, x, y, f) > 0) l = std::min(l, x), t = std::min(t, y), r = std::max(r, x), b = std::max(b, y);
        if (r < 0) continue;  // empty slot
        EXPECT_TRUE(s.bboxLeft == l && s.bboxTop == t && s.bboxRight == r && s.bboxBottom == b)
            << i << " " << Sprite_GetName(i) << ": box " << s.bboxLeft << "," << s.bboxTop << "-" << s.bboxRight << ","
            << s.bboxBottom << " pixels " << l << "," << t << "-" << r << "," << b;
    }
}

TEST_F(GameDataFileTest, MushroomCropBoxesFitInsideCellZero) {
    // name, cells, crop box [left, top, right, bottom] of cell 0
    const struct { int index, cells, box[4]; } sheets[] = {
        {95, 2, {4, 15, 41, 63}}, {77, 2, {19, 8, 43, 59}}, {54, 2, {10, 18, 38, 47}}, {53, 2, {10, 18, 38, 47}},
        {46, 2, {2, 11, 60, 63}}, {105, 3, {10, 26, 37, 56}}, {52, 2, {4, 25, 40, 63}}, {20, 2, {1, 3, 46, 43}}};
    for (const auto& m : sheets) {
        const CSprite& s = Sprite(m.index);
        SCOPED_TRACE(m.index);
        int cell = s.width / m.cells;
        EXPECT_GT(cell, m.box[2]);
        EXPECT_GT(s.height, m.box[3]);
        bool drawn = false;  // the box crops something drawn
        for (int y = m.box[1]; y <= m.box[3]; ++y)
            for (int x = m.box[0]; x <= m.box[2]; ++x) drawn = drawn || Alpha(m.index, x, y) >= 128;
        EXPECT_TRUE(drawn);
    }
    EXPECT_EQ(Sprite(53).width, Sprite(54).width);
}

TEST_F(GameDataFileTest, WaterBodiesLieInsideTheLakeWater) {
    const struct { int left, x, y, w, h; } bodies[] = {
        {0, 42, 27, 247, 143}, {351, 41, 55, 154, 85}, {625, 38, 65, 93, 51}};
    for (const auto& b : bodies) {
        int dry = 0;
        for (int y = b.y; y < b.y + b.h; ++y)
            for (int x = b.left + b.x; x < b.left + b.x + b.w; ++x) dry += Alpha(157, x, y) < 128;
        EXPECT_EQ(dry, 0) << "lake at " << b.left;
        // The three pictures are separate: nothing is water on the dividing column.
        for (int y = 0; b.left > 0 && y < Sprite(157).height; ++y)
            EXPECT_LT(Alpha(157, b.left - 1, y), 128) << b.left << "," << y;
    }
}

TEST_F(GameDataFileTest, CaveWallsLieBelowEveryFootPoint) {
    const struct { int index; std::vector<std::pair<int, int>> feet; } caves[] = {
        {13, {{145, 172}, {170, 167}, {202, 160}, {212, 157}, {240, 160}}},
        {15, {{245, 182}, {262, 190}, {285, 182}, {305, 177}, {317, 180}}},
        {16, {{150, 172}, {172, 175}, {187, 165}, {207, 162}, {235, 165}}},
        {14, {{142, 165}, {172, 160}, {190, 157}}},
        {17, {{245, 180}, {265, 190}, {285, 185}, {302, 177}, {312, 185}}}};
    for (const auto& c : caves)
        for (const auto& [fx, fy] : c.feet) {
            EXPECT_LT(Alpha(c.index, fx, fy), 250) << c.index << ": foot (" << fx << "," << fy << ") is inside the wall";
            bool wall = false;
            for (int y = std::max(fy + 1, 190); y < Sprite(c.index).height; ++y) wall = wall || Alpha(c.index, fx, y) >= 250;
            EXPECT_TRUE(wall) << c.index << ": no wall below (" << fx << "," << fy << ")";
        }
}

TEST_F(GameDataFileTest, LooseStonesSplitIntoExactlySevenRuns) {
    int runs = 0;
    bool inRun = false;
    for (int x = 0; x < Sprite(107).width; ++x) {
        bool any = false;
        for (int y = 0; y < Sprite(107).height; ++y) any = any || Alpha(107, x, y) >= 1;
        runs += any && !inRun;
        inRun = any;
    }
    EXPECT_EQ(runs, 7);
}

// The stone tiles on their 64-pixel pitch, by autotile role: a side that
// faces more rock is solid to the tile's border (so neighbours join without
// a seam), a side that faces soil is an uneven rock face set into the tile
// that meets the borders 6 px in, outer corners are rounded and inner
// corners notched; the fill is solid throughout.
// The camera tutor stands with its bottom edge 60 px above the origin
// mushroom's foot (tutorial_camera_offset_y), centred on it: in every
// subimage its picture stays clear of the mushroom's, row for row where the
// two overlap in x, so the eye never covers the cap.
TEST_F(GameDataFileTest, CameraTutorFloatsAboveTheOriginMushroom) {
    const int tutor = Sprite_Find("CAMERA_TUTOR");
    ASSERT_GE(tutor, 0);
    const CSprite& t = Sprite(tutor);
    const CSprite& m = Sprite(75);
    // The mushroom's highest opaque row above its foot, over the columns the tutor covers.
    int capTop = 0;
    for (int y = 0; y < m.height && capTop == 0; ++y)
        for (int x = std::max(0, m.xOrigin - t.width / 2); x < std::min(m.width, m.xOrigin + t.width / 2); ++x)
            if (Alpha(75, x, y) >= 128) {
                capTop = m.yOrigin - y;
                break;
            }
    ASSERT_GT(capTop, 60) << "the cap reaches above the tutor's bottom edge";
    for (int f = 0; f < t.frameCount; ++f) {
        int lowest = -1;
        for (int y = 0; y < t.height; ++y)
            for (int x = 0; x < t.width; ++x)
                if (Alpha(tutor, x, y, f) > 0) lowest = y;
        ASSERT_GE(lowest, 0) << "frame " << f << " is drawn";
        EXPECT_GT(60 + (t.height - 1 - lowest), capTop) << "frame " << f << " covers the cap";
    }
}

TEST_F(GameDataFileTest, StoneTilesShowTheirAutotileRoles) {
    // The open sides of each tile (u d l r), "i" and a corner for the inner
    // corners, "" for the fill and the unused cells.
    const char* const roles[7][7] = {
        {"ul", "ul", "u", "u", "u", "ur", "ur"}, {"ul", "ul", "u", "u", "u", "ur", "ur"},
        {"", "l", "iul", "", "iur", "r", ""},    {"", "l", "", "", "", "r", ""},
        {"", "l", "idl", "", "idr", "r", ""},    {"dl", "dl", "d", "d", "d", "dr", "dr"},
        {"dl", "dl", "d", "d", "d", "dr", "dr"}};
    for (int tr = 0; tr < 7; ++tr)
        for (int tc = 0; tc < 7; ++tc) {
            const std::string role = roles[tr][tc];
            SCOPED_TRACE("tile " + std::to_string(tc) + "," + std::to_string(tr) + " " + role);
            auto solid = [&](int x, int y) { return Alpha(106, tc * 64 + x, tr * 64 + y) >= 128; };
            const bool inner = !role.empty() && role[0] == 'i';
            auto open = [&](char side) { return !inner && role.find(side) != std::string::npos; };
            // Each side as (along, across) -> pixel, across 0 on the border.
            const struct { char side; std::function<bool(int, int)> at; } sides[] = {
                {'u', [&](int a, int d) { return solid(a, d); }},
                {'d', [&](int a, int d) { return solid(a, 47 - d); }},
                {'l', [&](int a, int d) { return solid(d, a); }},
                {'r', [&](int a, int d) { return solid(47 - d, a); }}};
            for (const auto& s : sides) {
                SCOPED_TRACE(std::string(1, s.side));
                if (open(s.side)) {
                    // The face: nothing on the border's three lines, the face's
                    // depth changing along it.
                    int onBorder = 0, shallowest = 48, deepest = -1;
                    for (int a = 0; a < 48; ++a)
                        for (int d = 0; d < 3; ++d) onBorder += s.at(a, d);
                    for (int a = 12; a < 36; ++a) {
                        int d = 0;
                        while (d < 48 && !s.at(a, d)) ++d;
                        shallowest = std::min(shallowest, d), deepest = std::max(deepest, d);
                    }
                    EXPECT_EQ(onBorder, 0);
                    EXPECT_GE(deepest - shallowest, 3) << "an uneven face";
                    EXPECT_LE(deepest, 12);
                } else {
                    // Solid to the border, but where an open neighbouring side's
                    // face or an inner corner's notch meets it (within 9 px of that end).
                    int holes = 0;
                    for (int a = 0; a < 48; ++a) {
                        const bool nearLow = a < 9, nearHigh = a > 38;
                        const char lowSide = (s.side == 'u' || s.side == 'd') ? 'l' : 'u';
                        const char highSide = (s.side == 'u' || s.side == 'd') ? 'r' : 'd';
                        if ((nearLow && open(lowSide)) || (nearHigh && open(highSide))) continue;
                        if (inner) {
                            const bool top = role[1] == 'u', left = role[2] == 'l';
                            const bool atCorner = (s.side == (top ? 'u' : 'd') && (left ? nearLow : nearHigh)) ||
                                                  (s.side == (left ? 'l' : 'r') && (top ? nearLow : nearHigh));
                            if (atCorner) continue;
                        }
                        holes += !s.at(a, 0);
                    }
                    EXPECT_EQ(holes, 0);
                }
            }
            // Where a face meets a solid border it does so 6 px in: the
            // border pixel 10 px in is rock, the one 2 px in is soil.
            for (const auto& [face, border] : {std::pair{'u', 'l'}, {'u', 'r'}, {'d', 'l'}, {'d', 'r'}, {'l', 'u'},
                                               {'l', 'd'}, {'r', 'u'}, {'r', 'd'}}) {
                if (!open(face) || open(border)) continue;
                const int x = border == 'l' ? 0 : border == 'r' ? 47 : -1, y = border == 'u' ? 0 : border == 'd' ? 47 : -1;
                auto in = [&](int d) {
                    const int px = x >= 0 ? x : face == 'l' ? d : 47 - d, py = y >= 0 ? y : face == 'u' ? d : 47 - d;
                    return solid(px, py);
                };
                EXPECT_FALSE(in(2)) << face << " meets " << border;
                EXPECT_TRUE(in(10)) << face << " meets " << border;
            }
            // Outer corners are rounded: the corner pixel 9 px in along the diagonal is soil.
            for (const auto& [v, h] : {std::pair{'u', 'l'}, {'u', 'r'}, {'d', 'l'}, {'d', 'r'}}) {
                if (!open(v) || !open(h)) continue;
                const int x = h == 'l' ? 9 : 38, y = v == 'u' ? 9 : 38;
                EXPECT_FALSE(solid(x, y)) << v << h << " corner";
            }
            if (inner) {
                EXPECT_FALSE(solid(role[2] == 'l' ? 1 : 46, role[1] == 'u' ? 1 : 46)) << "the notch";
            }
            if (role.empty()) {
                int holes = 0;
                for (int y = 0; y < 48; ++y)
                    for (int x = 0; x < 48; ++x) holes += !solid(x, y);
                EXPECT_EQ(holes, 0) << "the fill is solid";
            }
        }
}

TEST_F(GameDataFileTest, TilingTexturesJoinWithoutSeams) {
    // Soil fills tile both ways on the 64 grid, and every variant of a tier
    // sits beside every other; the band edges, sky, forest layers, turf and
    // water line repeat left to right.
    const int fills[3][4] = {{88, 90, 92, 94}, {39, 41, 43, 45}, {27, 29, 31, 33}};
    auto joins = [](int left, int right, bool rows) {
        int last = (rows ? Sprite(left).height : Sprite(left).width) - 1;
        double usual = std::max(UsualStep(left, rows), UsualStep(right, rows));
        double join = Step(left, last, right, 0, rows);
        EXPECT_LE(join, usual + 1.0) << Sprite_GetName(left) << (rows ? " above " : " beside ") << Sprite_GetName(right)
                                     << ": join " << join << ", usual step " << usual;
    };
    for (const auto& tier : fills)
        for (int a : tier)
            for (int b : tier) {
                joins(a, b, false);
                joins(a, b, true);
            }
    joins(62, 62, false);
    joins(62, 62, true);
    for (const auto& tier : fills)
        for (int fill : tier) joins(fill - 1, fill - 1, false);
    for (int strip : {2, 3, 4, 5, 119, 154}) joins(strip, strip, false);
}

TEST_F(GameDataFileTest, TrunksAndStumpsHoldTheirSeats) {
    auto opaqueNear = [](int index, int x, int y, int reach) {
        for (int dy = -reach; dy <= reach; ++dy)
            for (int dx = -reach; dx <= reach; ++dx)
                if (Alpha(index, x + dx, y + dy) >= 128) return true;
        return false;
    };
    // Big trees: trunk within 40 px of the origin on every climbing row, from
    // the first consumptor seat (323 px below the top) down to 16 px above the foot.
    for (int tree : {110, 111, 112}) {
        const CSprite& s = Sprite(tree);
        ASSERT_GT(s.height, 339) << tree;
        for (int y = 323; y <= s.height - 16; ++y) {
            bool trunk = false;
            for (int x = s.xOrigin - 40; x <= s.xOrigin + 40 && !trunk; ++x) trunk = Alpha(tree, x, y) >= 128;
            EXPECT_TRUE(trunk) << Sprite_GetName(tree) << " row " << y;
        }
    }
    // Stumps, fallen tree and log: every consumptor seat on the host's outline.
    const struct { int left; std::vector<std::pair<int, int>> seats; } hosts[] = {
        {4, {{111, 122}}}, {199, {{109, 122}}}, {387, {{70, 140}, {160, 112}, {323, 135}}},
        {786, {{160, 121}, {230, 124}, {380, 130}, {425, 132}}}};
    for (const auto& h : hosts)
        for (auto [x, y] : h.seats) EXPECT_TRUE(opaqueNear(108, h.left + x, y, 4)) << "seat (" << x << "," << y << ") of the host at " << h.left;
}

TEST_F(GameDataFileTest, ArtIsStoredWithStraightAlphaAndDrawsEachFrameAlone) {
    // The water line's row 3 is ink at 90 % opacity: stored premultiplied it
    // would come out darker.
    const uint8_t* line = Pixel(154, 5, 3);
    const int want[4] = {238, 243, 226, 230};
    for (int c = 0; c < 4; ++c) EXPECT_NEAR(line[c], want[c], 2) << "channel " << c;
    // Each hand sprite is one frame of the tap: the fingertip touches the
    // origin (10, 6) in the middle frame only.
    EXPECT_GE(Alpha(135, 10, 6), 128) << Sprite_GetName(135);
    EXPECT_EQ(Alpha(121, 10, 6), 0) << Sprite_GetName(121);
    EXPECT_EQ(Alpha(148, 10, 6), 0) << Sprite_GetName(148);
    // The camera tutor's four subimages are four different pictures.
    const CSprite& tutor = Sprite(120);
    ASSERT_EQ(tutor.frameCount, 4);
    for (int a = 0; a < 4; ++a)
        for (int b = a + 1; b < 4; ++b) {
            int differ = 0;
            for (int y = 0; y < tutor.height; ++y)
                for (int x = 0; x < tutor.width; ++x) differ += std::memcmp(Pixel(120, x, y, a), Pixel(120, x, y, b), 4) != 0;
            EXPECT_GT(differ, 50) << "subimages " << a << " and " << b;
        }
}

TEST_F(GameDataFileTest, OneTexturePageHoldsEveryPictureApart) {
    const GameFile& f = File();
    // Every sprite and the font on one page: drawing them never changes
    // texture.
    ASSERT_EQ(f.pages.size(), 1u);
    for (const Page& p : f.pages) EXPECT_TRUE(p.w > 0 && p.h > 0 && p.w <= 4096 && p.h <= 4096) << p.w << "x" << p.h;
    // Every subimage's entry inside its page, a texel clear of the page edge
    // and of every other entry.
    struct Rect { int page, l, t, r, b, sprite; };
    std::vector<Rect> rects;
    for (int i = 0; i < Sprite_SlotCount(); ++i)
        for (int k = 0; k < Sprite(i).frameCount; ++k) {
            const TPageEntry* e = Sprite(i).pageEntries[k];
            ASSERT_NE(e, nullptr) << i;
            ASSERT_TRUE(e->page >= 0 && size_t(e->page) < f.pages.size()) << i;
            const Page& p = f.pages[size_t(e->page)];
            EXPECT_TRUE(e->x >= 1 && e->y >= 1 && e->x + e->w < p.w && e->y + e->h < p.h) << i;
            rects.push_back({e->page, e->x, e->y, e->x + e->w, e->y + e->h, i});
        }
    std::sort(rects.begin(), rects.end(), [](const Rect& a, const Rect& b) { return a.page != b.page ? a.page < b.page : a.l < b.l; });
    for (size_t a = 0; a < rects.size(); ++a)
        for (size_t b = a + 1; b < rects.size() && rects[b].page == rects[a].page && rects[b].l <= rects[a].r; ++b) {
            bool apart = rects[b].l > rects[a].r || rects[a].l > rects[b].r || rects[b].t > rects[a].b || rects[a].t > rects[b].b;
            EXPECT_TRUE(apart) << "sprites " << rects[a].sprite << " and " << rects[b].sprite << " touch on page " << rects[a].page;
        }
}

TEST_F(GameDataFileTest, CrowClawsAreOnOpaquePixelsAndSquirrelPointsInsideItsFrame) {
    const int claws[9][2] = {{74, 83}, {70, 82}, {70, 80}, {70, 77}, {76, 95}, {76, 81}, {74, 79}, {74, 81}, {74, 83}};
    int fw = Sprite(21).width / 9;
    for (int f = 0; f < 9; ++f)
        EXPECT_GE(Alpha(21, f * fw + claws[f][0], claws[f][1]), 128) << "crow frame " << f;
    int sw = Sprite(104).width / 9;
    for (auto [x, y] : {std::pair{51, 95}, std::pair{34, 138}, std::pair{72, 13}})
        EXPECT_TRUE(x < sw && y < Sprite(104).height) << x << "," << y;
    for (int f = 0; f < 9; ++f) EXPECT_GE(Alpha(104, f * sw + 51, 95), 128) << "squirrel pivot, frame " << f;
}

TEST_F(GameDataFileTest, FontZeroHoldsEveryPrintableAsciiGlyphOnItsPage) {
    const GameFile& f = File();
    size_t body;
    uint32_t size;
    ASSERT_TRUE(f.Chunk(TAG_FONT, &body, &size));
    Font_Init();
    ASSERT_TRUE(Font_Load(f.image.data() + body, size, f.image.data(), f.image.size(), 15));
    const CFontVN* font = Font_Data(0);
    ASSERT_NE(font, nullptr);
    EXPECT_GE(font->GetSize(), 16.0f);  // read at scales down to 0.38
    ASSERT_NE(font->pageEntry, nullptr);
    const TPageEntry* e = font->pageEntry;
    ASSERT_LT(size_t(e->page), f.pages.size());
    const Page& page = f.pages[size_t(e->page)];
    for (int ch = 32; ch <= 126; ++ch) {
        const FontGlyph* g = font->GetGlyph(ch, true);
        ASSERT_NE(g, nullptr) << ch;
        EXPECT_GT(g->shift, 0) << ch;
        EXPECT_TRUE(g->x >= 0 && g->y >= 0 && g->x + g->w <= e->w && g->y + g->h <= e->h) << ch;
        int ink = 0;
        for (int y = 0; y < g->h; ++y)
            for (int x = 0; x < g->w; ++x)
                ink += page.rgba[(size_t(e->y + g->y + y) * size_t(page.w) + size_t(e->x + g->x + x)) * 4 + 3] > 110;
        if (ch == ' ') {
            EXPECT_EQ(ink, 0);
        } else {
            EXPECT_GT(ink, 0) << "glyph " << char(ch) << " has no ink";
        }
    }
    Font_Init();
}

TEST_F(GameDataFileTest, ObjectsAndTheRoom) {
    const GameFile& f = File();
    size_t body;
    uint32_t size;
    ASSERT_TRUE(f.Chunk(TAG_OBJT, &body, &size));
    Object_Init();
    ASSERT_TRUE(Object_Load(f.image.data() + body, size, f.image.data(), f.image.size(), 15));
    const struct { const char* name; int depth; std::vector<std::pair<int, int>> events; } objects[] = {
        {"obj_forest_controller", 100, {{0, 0}, {3, 0}, {8, 0}, {8, 73}, {12, 0}}},
        {"obj_game", 0, {{0, 0}, {3, 0}, {7, 3}, {8, 74}, {8, 75}, {8, 77}}},
        {"obj_hud", -1000, {{0, 0}, {3, 1}, {8, 75}}},
        {"obj_life", -10, {{0, 0}, {3, 0}, {8, 0}}},
        {"obj_mycelium_controller", 0, {{0, 0}, {3, 0}, {8, 0}, {8, 64}, {12, 0}}}};
    for (int i = 0; i < 5; ++i) {
        EXPECT_STREQ(Object_Name(i), objects[i].name);
        CObject* o = Object_FindByIndex(i);
        ASSERT_NE(o, nullptr);
        EXPECT_EQ(o->depth, objects[i].depth) << objects[i].name;
        for (auto [type, sub] : objects[i].events) EXPECT_TRUE(o->HasEvent(type, sub)) << objects[i].name << " " << type << "/" << sub;
    }
    Object_Free();

    ASSERT_TRUE(f.Chunk(TAG_ROOM, &body, &size));
    Room_Init();
    std::vector<uint8_t> image = f.image;
    ASSERT_TRUE(Room_Load(image.data() + body, size, image.data(), image.size(), 15));
    CRoom* room = Room_Data(0);
    ASSERT_NE(room, nullptr);
    EXPECT_EQ(room->speed, 60);
    EXPECT_FALSE(room->viewsEnabled);
    ASSERT_NE(room->instanceTable, nullptr);
    ASSERT_EQ(room->instanceTable->count, 5u);
    // Creation order: obj_game, the forest controller, the mycelium controller, obj_life, obj_hud.
    const int order[5] = {1, 0, 4, 3, 2};
    for (int k = 0; k < 5; ++k) {
        int32_t object;
        std::memcpy(&object, room->instanceTable->Entries()[k] + room::INST_OBJECT, 4);
        EXPECT_EQ(object, order[k]) << k;
    }
    Room_FreeAll();
}

}  // namespace
