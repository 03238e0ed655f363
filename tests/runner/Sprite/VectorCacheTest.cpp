// The vector sprite cache over the replaceable frame counter: the builtins'
// settings, variants per scale, limits, eviction, pruning, orphaned
// variants and the per-shape map.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "runner/Code/BuiltinFunctions.h"
#include "runner/Function/Function_Graphics.h"
#include "runner/Run/Run_Main.h"
#include "runner/Script/CompiledGame.h"
#include "runner/Sprite/Sprite_Class.h"
#include "runner/Sprite/VectorCache.h"
#include "runner/Sprite/VectorData.h"
#include "tests/runner/Sprite/SpriteTestSupport.h"
#include "tests/runner/Sprite/VectorPayload.h"

namespace vector_cache_test {
namespace {

using namespace vector_payload;

// Red in the low byte and alpha in the top byte, the same order in which Read returns pixels.
constexpr uint32_t kRed = 0xFF0000FFu;
// One fringed square: 6 fill vertices, 30 with its fringe, 16 bytes each.
constexpr int32_t kPlainBytes = 6 * 16 + 72, kFringeBytes = 30 * 16 + 72;

// Tests set g_FrameCounter by hand, so ages are exact numbers and do not depend on frames really
// run. The counter, the cache settings and the anti-aliasing globals are shared with other tests
// and are put back afterwards.
class VectorCacheTest : public sprite_test::SpriteTest {
protected:
    void SetUp() override {
        SpriteTest::SetUp();
        // The table is emptied before the graphics builtins are registered, so Call resolves names
        // against this set alone.
        Function_FreeTable();
        Builtins_RegisterGraphic();
        VectorCache_ResetSettings();
        savedFrame_ = g_FrameCounter;
        g_FrameCounter = 1000;
    }
    void TearDown() override {
        // The sprites go first, while the cache and the renderer they drew with still exist; the
        // base fixture is torn down last.
        sprites_.clear();
        VectorCache_ResetSettings();
        g_FrameCounter = savedFrame_;
        g_SVGAntiAlias = false;
        g_SVGAALevel = 1;
        Function_FreeTable();
        SpriteTest::TearDown();
    }
    // A new SVG sprite of one fringed red square of side `side`.
    CSprite* Square(float side = 8) {
        // The fixture owns the sprite, which has no slot in the sprite table; the returned pointer
        // is good until TearDown.
        sprites_.emplace_back(new CSprite());
        CSprite* s = sprites_.back().get();
        Words w = SVGPayload({0}, {{kRed, 0, 0, side, side, true}});
        s->fromGameFile = 0;
        s->kind = kSpriteKindSVG;
        EXPECT_TRUE(s->LoadSVG(w.data(), w.size(), 0, 0, 4));
        return s;
    }
    // Draws at (4, 4) on a cleared 32 x 32 surface and returns its pixels. Each call counts as a
    // use of the variant in the current frame.
    std::vector<uint32_t> Draw(const CSprite* s, float scale = 1) {
        const int32_t target = GR_Surface_Create(32, 32, -1, kSurfaceRGBA8);
        EXPECT_TRUE(GR_Surface_SetTarget(target, -1));
        Graphics::Clear(0, 1, 0, 7);
        s->DrawSVG(0, 0, 0, 4, 4, scale, scale, 0, 0xFFFFFF, 1);
        // Queued drawing has to reach this surface before the target is switched back.
        Graphics::Flush();
        GR_Surface_ResetTarget();
        std::vector<uint32_t> px = Read(target);
        GR_Surface_Free(target, true);
        return px;
    }
    static vnl::Local Call(const char* name, double arg) {
        QXCFunctionRef r{name, -1};
        // The lookup by name also checks that the builtin is registered; the index it fills in is
        // what CallBuiltin gets.
        EXPECT_TRUE(Function_Find(name, &r.index)) << name;
        return vnl::CallBuiltin(nullptr, nullptr, r, arg);
    }
    static vnl::Local Call(const char* name) {
        QXCFunctionRef r{name, -1};
        EXPECT_TRUE(Function_Find(name, &r.index)) << name;
        return vnl::CallBuiltin(nullptr, nullptr, r);
    }
    // Builtins return different number kinds, so the value is read from the member that fits its
    // kind and widened to double.
    static double Number(const vnl::Local& v) {
        const RValue& r = v;
        switch (RValue_Kind(&r)) {
            case VALUE_INT32: return r.v32;
            case VALUE_INT64: return double(r.v64);
            default: return r.val;
        }
    }

    std::vector<std::unique_ptr<CSprite>> sprites_;
    int64_t savedFrame_ = 0;
};

TEST_F(VectorCacheTest, BuiltinSettings) {
    // The default limit is 32 MiB: 32 * 1024 * 1024 = 33554432.
    EXPECT_EQ(Number(Call("vector_sprite_cache_get_limit")), 33554432);
    EXPECT_EQ(Number(Call("vector_sprite_cache_get_prune_age")), 1800);
    EXPECT_FLOAT_EQ(float(Number(Call("vector_sprite_cache_get_prune_fraction"))), 0.01f);
    vnl::Local age = Call("vector_sprite_cache_get_oldest_entry_age");
    EXPECT_EQ(RValue_Kind(&static_cast<const RValue&>(age)), VALUE_INT64);
    EXPECT_EQ(Number(age), -1) << "empty cache";
    // The fraction is clamped to 0 to 1, a negative limit becomes 0, and an age of 42.9 loses its
    // fraction.
    const struct {
        const char* set;
        double value;
        const char* get;
        double expected;
    } cases[] = {
        {"vector_sprite_cache_prune_fraction", 2, "vector_sprite_cache_get_prune_fraction", 1},
        {"vector_sprite_cache_prune_fraction", -1, "vector_sprite_cache_get_prune_fraction", 0},
        {"vector_sprite_cache_prune_fraction", 0.25, "vector_sprite_cache_get_prune_fraction", 0.25},
        {"vector_sprite_cache_limit", -5, "vector_sprite_cache_get_limit", 0},
        {"vector_sprite_cache_limit", 4096, "vector_sprite_cache_get_limit", 4096},
        {"vector_sprite_cache_prune_age", 42.9, "vector_sprite_cache_get_prune_age", 42},
    };
    for (const auto& c : cases) {
        Call(c.set, c.value);
        EXPECT_DOUBLE_EQ(Number(Call(c.get)), c.expected) << c.set << " " << c.value;
    }
    // The same limit keeps max used; another resets it.
    Call("vector_sprite_cache_limit", 1 << 20);
    // Anti-aliasing is off, so the variant is the plain one: 6 * 16 + 72 = 168 bytes.
    Draw(Square());
    EXPECT_EQ(Number(Call("vector_sprite_cache_get_used")), kPlainBytes);
    EXPECT_EQ(Number(Call("vector_sprite_cache_get_max_used")), kPlainBytes);
    Call("vector_sprite_cache_limit", 1 << 20);
    EXPECT_EQ(Number(Call("vector_sprite_cache_get_max_used")), kPlainBytes);
    Call("vector_sprite_cache_limit", 1 << 21);
    // Only the high-water mark starts again. The variant is still cached, as the age of 7 below
    // shows.
    EXPECT_EQ(Number(Call("vector_sprite_cache_get_max_used")), 0);
    g_FrameCounter += 7;
    EXPECT_EQ(Number(Call("vector_sprite_cache_get_oldest_entry_age")), 7);
}

TEST_F(VectorCacheTest, CachedDrawsMatchImmediateAndVariantsFollowTheScale) {
    CSprite* s = Square();
    g_SVGAntiAlias = true;
    // A limit of 0 turns caching off, which gives the reference image without a variant being
    // built.
    VectorCache_SetLimit(0);
    const std::vector<uint32_t> immediate = Draw(s);
    EXPECT_EQ(g_VectorCache.variantCount, 0u);
    VectorCache_SetLimit(1 << 20);
    EXPECT_EQ(Draw(s), immediate) << "a variant draws what the batch draws";
    EXPECT_EQ(Draw(s), immediate) << "and so does its reuse";
    // Two cached draws but one variant: the second draw found what the first had built.
    EXPECT_EQ(g_VectorCache.variantCount, 1u);
    EXPECT_EQ(g_VectorCache.used, kFringeBytes);
    // The anti-aliasing scale is 1 / the drawing scale: +10 % keeps the
    // variant, +30 % builds another.
    Draw(s, 1 / 1.1f);
    EXPECT_EQ(g_VectorCache.variantCount, 1u);
    // Two fringed variants now exist, 552 bytes each.
    Draw(s, 1 / 1.3f);
    EXPECT_EQ(g_VectorCache.variantCount, 2u);
    EXPECT_EQ(g_VectorCache.used, 2 * kFringeBytes);
    // Without anti-aliasing one variant serves every scale.
    g_SVGAntiAlias = false;
    Draw(s, 1);
    Draw(s, 3);
    Draw(s, 0.2f);
    EXPECT_EQ(g_VectorCache.variantCount, 3u);
    EXPECT_EQ(g_VectorCache.used, 2 * kFringeBytes + kPlainBytes);
    // Another colour transform is another entry.
    const int32_t n = VectorCacheMap_Count(s->svgShapes[0]->cacheMap);
    s->DrawSVG(0, 0, 0, 0, 0, 1, 1, 0, 0x00FF00, 1);
    Graphics::Flush();
    EXPECT_EQ(VectorCacheMap_Count(s->svgShapes[0]->cacheMap), n + 1);
}

TEST_F(VectorCacheTest, LimitZeroFreesTheOldDetachesTheRecentAndDrawsImmediately) {
    CSprite* old = Square();
    CSprite* recent = Square(6);
    // Used at frames 100 and 110, the two are 11 and 1 frames old when the limit drops at 111, one
    // on each side of the three-frame line.
    g_FrameCounter = 100;
    Draw(old);
    g_FrameCounter = 110;
    Draw(recent);
    g_FrameCounter = 111;
    VectorCache_SetLimit(0);
    EXPECT_EQ(g_VectorCache.variantCount, 1u) << "the one drawn in the last 3 frames stays listed";
    EXPECT_EQ(g_VectorCache.used, kPlainBytes);
    ASSERT_NE(g_VectorCache.oldest, nullptr);
    // The detached variant has left its shape's map, so no draw can find it again, yet its bytes
    // still count as used until it is evicted.
    EXPECT_EQ(g_VectorCache.oldest->owner, nullptr) << "detached";
    EXPECT_EQ(VectorCacheMap_Count(recent->svgShapes[0]->cacheMap), 0);
    const std::vector<uint32_t> px = Draw(recent);
    // The square covers 4 to 10 on both axes, so pixel (6, 6) lies inside it.
    EXPECT_EQ(px[size_t(6) * 32 + 6], kRed);
    EXPECT_EQ(g_VectorCache.variantCount, 1u) << "drawn without the cache";
    // A later eviction frees the detached variant.
    g_FrameCounter = 200;
    EXPECT_TRUE(VectorCache_Evict(0, nullptr, true, -1, -1)) << "room for nothing more: all it holds goes";
    EXPECT_EQ(g_VectorCache.variantCount, 0u);
    EXPECT_EQ(g_VectorCache.used, 0);
}

TEST_F(VectorCacheTest, EvictionGoesOldestFirstAndSparesTheLastThreeFrames) {
    std::vector<CSprite*> shapes;
    for (int i = 0; i < 4; ++i) {
        // The sides differ, but each square has the same number of vertices, so all four variants
        // take 168 bytes. They are last used at frames 10, 11, 12 and 13.
        shapes.push_back(Square(float(4 + i)));
        g_FrameCounter = 10 + i;
        Draw(shapes.back());
    }
    // Exactly enough for the four variants, so any request for room must evict.
    VectorCache_SetLimit(4 * kPlainBytes);
    g_FrameCounter = 50;
    // Room for two more variants: the two oldest go.
    EXPECT_TRUE(VectorCache_Evict(2 * kPlainBytes, nullptr, true, -1, -1));
    EXPECT_EQ(g_VectorCache.variantCount, 2u);
    // The variants of frames 10 and 11 are gone, which leaves the one of frame 12 as the oldest.
    EXPECT_EQ(VectorCache_OldestEntryAge(), 50 - 12);
    EXPECT_EQ(VectorCacheMap_Count(shapes[0]->svgShapes[0]->cacheMap), 0) << "emptied entries are freed";
    // A protected entry keeps its (emptied) record.
    VectorCacheEntry* kept = g_VectorCache.oldest->owner;
    // Room for three under a limit of four allows one variant to stay, so the older of the two
    // goes and its entry remains with a count of 0.
    EXPECT_TRUE(VectorCache_Evict(3 * kPlainBytes, kept, true, -1, -1));
    EXPECT_EQ(VectorCacheMap_Count(shapes[2]->svgShapes[0]->cacheMap), 1);
    EXPECT_EQ(kept->count, 0);
    // Variants used in the last three frames are not evicted.
    g_FrameCounter = 14;
    EXPECT_FALSE(VectorCache_Evict(4 * kPlainBytes, nullptr, true, -1, -1));
    EXPECT_EQ(g_VectorCache.variantCount, 1u);
}

TEST_F(VectorCacheTest, TickPrunesOldVariantsWithinItsBudgetAndKeepsBusyOnes) {
    std::vector<CSprite*> idle;
    for (int i = 0; i < 5; ++i) idle.push_back(Square(float(3 + i)));
    CSprite* busy = Square(2);
    g_FrameCounter = 0;
    for (CSprite* s : idle) Draw(s);
    g_VectorCache.pruneAge = 10;
    // 100 bytes a frame: less than one variant, so at most one goes a frame.
    VectorCache_SetLimit(100000);
    // 100000 * 0.001 = 100 bytes a tick, while a variant takes 168. One may still go each tick,
    // otherwise a small budget would never prune anything.
    g_VectorCache.pruneFraction = 0.001f;
    uint32_t previous = g_VectorCache.variantCount;
    for (int64_t f = 1; f <= 40; ++f) {
        // The busy sprite is drawn before the tick, so its variant has age 0 each time, while the
        // idle five keep frame 0 and reach the prune age of 10.
        g_FrameCounter = f;
        Draw(busy);
        VectorCache_Tick();
        if (f < 10) {
            EXPECT_EQ(g_VectorCache.variantCount, 6u) << "nothing is old enough at " << f;
        }
        // Written as a sum because the counts are unsigned and a subtraction could wrap.
        EXPECT_GE(g_VectorCache.variantCount + 1, previous) << "more than the budget at frame " << f;
        previous = g_VectorCache.variantCount;
    }
    EXPECT_EQ(g_VectorCache.variantCount, 1u);
    ASSERT_NE(g_VectorCache.oldest, nullptr);
    EXPECT_EQ(g_VectorCache.oldest->lastUsed, 40) << "the busy variant stays";
    // Over the limit the tick frees what was not used lately and resets max used.
    Draw(idle[0]);
    g_FrameCounter = 45;
    Draw(idle[1]);
    VectorCache_SetLimit(100000);
    // Written directly because VectorCache_SetLimit would evict at once and leave the tick nothing
    // to do.
    g_VectorCache.limit = kPlainBytes;  // as if lowered without eviction
    // Nothing reaches this age, so whatever the tick frees is freed for being over the limit.
    g_VectorCache.pruneAge = 1000;
    VectorCache_Tick();
    EXPECT_LE(g_VectorCache.used, 2 * kPlainBytes);
    EXPECT_EQ(g_VectorCache.maxUsed, g_VectorCache.used);
}

TEST_F(VectorCacheTest, FreedShapesOrphanTheirVariantsUntilEviction) {
    CSprite* s = Square();
    g_FrameCounter = 5;
    Draw(s);
    // Clearing frees the shapes but not the variant, which stays in the cache's list without an
    // owner.
    s->Clear();
    EXPECT_EQ(g_VectorCache.variantCount, 1u);
    EXPECT_EQ(g_VectorCache.oldest->owner, nullptr);
    g_FrameCounter = 50;
    // The variant is 45 frames old and larger than the limit of 10, so setting the limit evicts
    // it, owner or not.
    VectorCache_SetLimit(10);
    EXPECT_EQ(g_VectorCache.variantCount, 0u);
    EXPECT_EQ(g_VectorCache.used, 0);
}

// Colour transforms whose keys hash to the same low 12 bits.
std::vector<std::vector<int32_t>> CollidingTransforms(size_t n) {
    std::vector<std::vector<int32_t>> out;
    const int32_t mul[4] = {256, 256, 256, 256};
    uint32_t want = 0;
    // Only the last added component varies, which is enough to produce different keys while the
    // rest of the transform stays neutral.
    for (int32_t a = 0; a < 65536 && out.size() < n; ++a) {
        const int32_t add[4] = {0, 0, 0, a};
        const uint64_t k = VectorCache_Key(mul, add, false);
        // Folds the 64-bit key into 31 bits by adding its halves. This has to agree with the map's
        // own hash, or the keys would not share a home slot and the capacities expected below
        // would not hold.
        const uint32_t h = uint32_t(((k >> 32) + (k & 0xFFFFFFFFu)) & 0x7FFFFFFFu);
        // The first transform sets the pattern that the others must match.
        if (out.empty()) want = h & 0xFFF;
        if ((h & 0xFFF) == want) out.push_back({256, 256, 256, 256, 0, 0, 0, a});
    }
    return out;
}

TEST_F(VectorCacheTest, ShapeMapProbesGrowsAndShiftsBack) {
    const auto keys = CollidingTransforms(18);
    ASSERT_EQ(keys.size(), 18u);
    VectorCacheMap* m = VectorCacheMap_Init();
    EXPECT_EQ(VectorCacheMap_Capacity(m), 8);
    std::vector<VectorCacheEntry*> entries;
    for (size_t i = 0; i < keys.size(); ++i) {
        // The first four words of a key are the multipliers and the last four the additions. The
        // map hands back the entry it made, which the test keeps for comparison.
        entries.push_back(VectorCacheMap_Insert(m, keys[i].data(), keys[i].data() + 4, false));
        if (i == 4) {
            EXPECT_EQ(VectorCacheMap_Capacity(m), 8) << "5 entries stay under 0.6 x 8";
        }
        // The load limit is 0.6 * 8 = 4.8. The sixth insert finds five entries, which is above it,
        // and the capacity doubles.
        if (i == 5) {
            EXPECT_EQ(VectorCacheMap_Capacity(m), 16) << "the sixth grows it";
        }
    }
    // 18 keys of one home: the 18th probes 17 slots with 17 entries above
    // 0.4 x 32, so the map doubles past what the load alone needs.
    EXPECT_EQ(VectorCacheMap_Capacity(m), 64);
    // The same pointers must come back after all the growing: the map moves its slots, not the
    // entries.
    for (size_t i = 0; i < keys.size(); ++i)
        EXPECT_EQ(VectorCacheMap_Find(m, keys[i].data(), keys[i].data() + 4, false), entries[i]) << i;
    EXPECT_EQ(VectorCacheMap_Find(m, keys[0].data(), keys[0].data() + 4, true), nullptr) << "textured differs";
    // Backward shift keeps the rest of the run reachable.
    for (size_t i : {size_t(3), size_t(0), size_t(17)}) {
        EXPECT_TRUE(VectorCacheMap_Remove(m, entries[i]));
        EXPECT_FALSE(VectorCacheMap_Remove(m, entries[i]));
        // Removing only takes the entry out of the map; the caller deletes it. The null then makes
        // the final loop expect that key to be missing.
        delete entries[i];
        entries[i] = nullptr;
    }
    EXPECT_EQ(VectorCacheMap_Count(m), 15);
    for (size_t i = 0; i < keys.size(); ++i)
        EXPECT_EQ(VectorCacheMap_Find(m, keys[i].data(), keys[i].data() + 4, false), entries[i]) << i;
    // The map goes with a shape.
    VectorShape shape;
    // The three removed entries were deleted above; the map and the 15 it still holds are handed
    // over with the shape.
    shape.cacheMap = m;
    VectorCache_FreeShapeMap(&shape);
    EXPECT_EQ(shape.cacheMap, nullptr);
}

}  // namespace
}  // namespace vector_cache_test
