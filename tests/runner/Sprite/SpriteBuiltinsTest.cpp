// The sprite builtins and the sprite queries of the graphics group: the
// game's queries over the data file's kinds of sprites called by row as
// compiled code calls them, missing-sprite results, the information struct,
// UVs, convex hulls, collision masks and texture residency.
#include <algorithm>
#include <deque>
#include <set>
#include <string>

#include "runner/Animation/SkeletonSprite.h"
#include "runner/Code/RefString.h"
#include "runner/Code/ScriptCall.h"
#include "runner/Function/Function_Sprite.h"
#include "runner/Function/Function_Resource.h"
#include "runner/Graphics/DeviceTexture.h"
#include "runner/Script/CompiledGame.h"
#include "runner/Script/Link.h"
#include "runner/Variable/QXObjectBase.h"
#include "runner/Variable/VariableNames.h"
#include "tests/runner/Sprite/SpriteTestSupport.h"
#include "tests/runner/Sprite/VectorPayload.h"
#include "tests/support/Values.h"
#include "tools/datafile/DataFileWriter.h"

namespace sprite_builtins_test {
namespace {

using namespace sprite_test;

// Calls the sprite builtins through the function table and compares what they return, the error
// text and the debug text with worked-out values. SetUp registers the rows, Call looks one up by
// name and runs it, and the result goes into held_, where it stays until TearDown releases it. The
// sprites come from three sources: a data file image built in memory and loaded, the Runtime
// helper that paints pixels through a callback, and empty slots whose fields the test fills in by
// hand. The small readers Reals, Keys and Member turn array and struct results into values that
// can be compared.
class SpriteQueryTest : public SpriteTest {
protected:
    // The table is freed before the three registrations, so lookups by name meet the rows added
    // here and not ones left by an earlier user of the table.
    void SetUp() override {
        SpriteTest::SetUp();
        Function_FreeTable();
        Builtins_RegisterResource();
        Builtins_RegisterSpriteUVs();
        Builtins_RegisterSpriteTexture();
    }
    // Held results go first, while the table and the base fixture's state still exist, because
    // they may be counted arrays, structs or strings.
    void TearDown() override {
        for (RValue& v : held_) RValue_FreeIfCounted(&v);
        held_.clear();
        Function_FreeTable();
        SpriteTest::TearDown();
    }
    // Through the row, as scripts call it (the row's name is the current
    // builtin's).
    const RValue& Call(const char* name, std::vector<RValue> args) {
        int32_t row = -1;
        EXPECT_TRUE(Function_Find(name, &row)) << name;
        // The pointers refer into args, which is not resized after this loop, so they stay valid
        // for the whole call.
        std::vector<RValue*> pointers;
        for (RValue& v : args) pointers.push_back(&v);
        // The result slot starts as undefined, so a builtin that writes nothing yields undefined.
        // The check of sprite_get_info on a missing sprite depends on this.
        held_.push_back(Undefined());
        Function_CallBuiltin(nullptr, nullptr, held_.back(), int32_t(args.size()), row, pointers.data());
        // Arguments are released here once the builtin has run, so a test that passes a string or
        // an array does not free it afterwards.
        for (RValue& v : args) RValue_FreeIfCounted(&v);
        return held_.back();
    }
    // Reduces the result to a number and so hides its kind. Tests that care whether a value is a
    // number, pointer or undefined use Call instead.
    double N(const char* name, std::vector<RValue> args) { return RValue_AsReal(&Call(name, std::move(args))); }
    // Gives an empty list both for an empty array and for a value that is not an array, so a test
    // expecting emptiness has to check the kind separately. Elements are read as reals without
    // looking at their kinds.
    static std::vector<double> Reals(const RValue& v) {
        std::vector<double> out;
        if (RValue_Kind(&v) != VALUE_ARRAY || v.pRefArray == nullptr) return out;
        for (int32_t i = 0; i < v.pRefArray->length; ++i) out.push_back(v.pRefArray->items[i].val);
        return out;
    }
    // The names come back as a sorted set, so comparing two sets checks for missing and extra
    // members alike and ignores the order in which the struct was filled.
    static std::set<std::string> Keys(const RValue& v) {
        std::set<std::string> out;
        if (RValue_Kind(&v) != VALUE_OBJECT || v.pObj->members == nullptr) return out;
        for (const VariableMapEntry& e : *v.pObj->members) out.insert(Variable_GetName(e.key));
        return out;
    }
    // Dereferences v.pObj without a kind check, so v must hold an object. The name is first turned
    // into a variable slot, which is the key the object is searched by.
    static const RValue* Member(const RValue& v, const char* name) {
        return v.pObj->FindVariableBySlot(Variable_FindOrAddSlot(name));
    }
    // A deque keeps references to existing elements valid when push_back adds another, so a result
    // returned by Call can still be read after later calls. A vector could reallocate and leave
    // those references dangling.
    std::deque<RValue> held_;
};

// The data file's sprites: a 16 x 8 bitmap at index 0 (two frames, origin
// (3, 2), box 1..14 x 2..6), an empty slot 1, a vector sprite at 2 and a
// one-frame bitmap at 3.
std::vector<uint8_t> DataFile() {
    namespace df = datafile;
    df::DataFileWriter w;
    // Three page entries match the frame numbers used below: 0 and 1 for the first sprite, 2 for
    // the last.
    w.AddTexturePages(std::vector<df::TexturePageEntry>(3));
    // Four optional records, of which index 1 is left without a value. It still takes up a slot,
    // so the last sprite is at index 3 and the sprite count in error messages is 4.
    std::vector<std::optional<df::SpriteRecord>> sprites(4);
    df::SpriteRecord a;
    a.name = std::string("spr_stone");
    a.width = 16, a.height = 8, a.xOrigin = 3, a.yOrigin = 2;
    a.bboxLeft = 1, a.bboxRight = 14, a.bboxTop = 2, a.bboxBottom = 6;
    a.frames = {0u, 1u};
    sprites[0] = a;
    df::SpriteRecord v;
    v.name = std::string("spr_vector");
    v.kind = df::sprt::KIND_SWF;
    v.version = 1;
    v.width = 32, v.height = 32;
    // No characters and no frames; the timeline box is 32 x 32 pixels.
    vector_payload::Words payload;
    vector_payload::SWFHeader(payload, 4);
    payload.I(0);
    // SWF measures in twentieths of a pixel, so 640 / 20 gives the 32 pixels of the declared width
    // and height.
    vector_payload::Timeline(payload, 0, 640, 0, 640, {});
    v.payload = payload.bytes();
    sprites[2] = v;
    df::SpriteRecord b;
    b.name = std::string("spr_glow");
    b.width = 5, b.height = 7, b.xOrigin = 2, b.yOrigin = 3;
    // Left and top are not set here; the expected table below reads them back as 0.
    b.bboxRight = 4, b.bboxBottom = 6;
    b.frames = {2u};
    sprites[3] = b;
    w.AddSprites(sprites);
    w.AddStrings();
    return w.Finish();
}

// Walks the chunks that follow the FORM header until it meets the sprite chunk, and returns false
// if there is none. Each step skips a chunk's header plus its size, and the loop condition makes
// sure a full header fits before it is read.
bool LoadSprites(std::vector<uint8_t>& image) {
    namespace df = datafile;
    for (size_t at = df::FORM_HEADER_SIZE; at + df::CHUNK_HEADER_SIZE <= image.size();) {
        uint32_t tag, size;
        // Copying with memcpy reads the tag and the size from any byte offset without needing
        // alignment.
        std::memcpy(&tag, image.data() + at, 4);
        std::memcpy(&size, image.data() + at + 4, 4);
        // The loader gets the chunk's contents and size and also the whole image with its length.
        if (tag == df::TAG_SPRT) return Sprite_Load(image.data() + at + df::CHUNK_HEADER_SIZE, size, image.data(), image.size());
        at += df::CHUNK_HEADER_SIZE + size;
    }
    return false;
}

TEST_F(SpriteQueryTest, TheGamesQueriesOverTheDataFilesSprites) {
    std::vector<uint8_t> image = DataFile();
    ASSERT_TRUE(LoadSprites(image));
    // Rows found by name once, then called by index with native numbers, as
    // the compiled game's records are bound and called.
    const char* names[] = {"sprite_exists",       "sprite_get_name",      "sprite_get_number",
                           "sprite_get_width",    "sprite_get_height",    "sprite_get_xoffset",
                           "sprite_get_yoffset",  "sprite_get_bbox_left", "sprite_get_bbox_top",
                           "sprite_get_bbox_right", "sprite_get_bbox_bottom"};
    std::vector<QXCFunctionRef> rows;
    for (const char* n : names) {
        QXCFunctionRef r{n, -1};
        ASSERT_TRUE(Function_Find(n, &r.index)) << n;
        rows.push_back(r);
    }
    struct Case {
        int sprite;
        const char* name;
        // The order follows the names array with sprite_get_name taken out, so eleven rows give
        // ten numbers here. Adding a row means extending both lists in step.
        std::vector<double> values;  // exists, number, width, height, xoffset, yoffset, bbox l, t, r, b
    };
    const Case cases[] = {
        {0, "spr_stone", {1, 2, 16, 8, 3, 2, 1, 2, 14, 6}},
        {3, "spr_glow", {1, 1, 5, 7, 2, 3, 0, 0, 4, 6}},
        {2, "spr_vector", {1, 0, 32, 32, 0, 0, 0, 0, 0, 0}},
        {1, "<undefined>", {0, -1, -1, -1, -1, -1, -1, -1, -1, -1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sprite);
        std::vector<double> got;
        for (size_t k = 0; k < rows.size(); ++k) {
            vnl::Local r = vnl::CallBuiltin(nullptr, nullptr, rows[k], double(c.sprite));
            // Row 1 is sprite_get_name, the one string result. It is compared on its own and kept
            // out of the numbers in got.
            if (k == 1) {
                ASSERT_EQ(RValue_Kind(&r), VALUE_STRING);
                EXPECT_STREQ(RValue_StringText(&r), c.name);
            } else {
                got.push_back(r.val);
            }
        }
        EXPECT_EQ(got, c.values);
    }
    // The checked readers raise for the empty slot; the unchecked do not.
    ClearError();
    N("sprite_get_width", {Num(-5)});
    EXPECT_EQ(LastError(), "");
    EXPECT_EQ(N("sprite_get_height", {Num(-5)}), -1);
    // The 4 is the number of slots, with the empty one counted.
    EXPECT_EQ(LastError(), "sprite_get_height argument 1 invalid reference to (sprite) - requested -5 max is 4");
    // A sprite reference is read like its index.
    EXPECT_EQ(N("sprite_get_width", {Ref(0x01000001, 3)}), 5);
    // Data-file sprites are never deleted; runtime ones are.
    EXPECT_EQ(N("sprite_delete", {Num(0)}), -1);
    EXPECT_TRUE(Sprite_Exists(0));
}

TEST_F(SpriteQueryTest, InfoStructOfBitmapAndVectorSprites) {
    // Two frames of 4 x 3 pixels in which just the column x = 1 is opaque, so the computed box
    // must start at 1 and not at the sprite's edge.
    CSprite* s = Runtime(4, 3, 2, [](int, int x, int) { return x == 1 ? kRed : 0u; });
    s->xOrigin = 1;
    s->ComputeBoundingBox();
    s->CreateMasks();
    auto* n = new CNineSliceData();
    s->SetNineSlice(n);
    const RValue& info = Call("sprite_get_info", {Num(s->index)});
    ASSERT_EQ(RValue_Kind(&info), VALUE_OBJECT);
    // Members expected whatever the sprite's kind. The sets are compared whole, so a member added
    // to the struct has to be added here as well.
    const std::set<std::string> common = {
        "width",     "height",       "xoffset",    "yoffset",     "transparent", "smooth",         "preload",
        "type",      "bbox_left",    "bbox_top",   "bbox_right",  "bbox_bottom", "name",           "num_subimages",
        "frame_speed", "frame_type", "use_mask",   "rotated_bounds", "num_masks", "nineslice",     "frame_info",
        "messages"};
    std::set<std::string> withFrames = common;
    withFrames.insert("frames");
    EXPECT_EQ(Keys(info), withFrames);
    EXPECT_EQ(Member(info, "width")->val, 4);
    EXPECT_EQ(RValue_Kind(Member(info, "width")), VALUE_NUMBER) << "ints are stored as reals";
    EXPECT_EQ(RValue_Kind(Member(info, "smooth")), VALUE_BOOL);
    EXPECT_EQ(Member(info, "num_masks")->val, 2);
    EXPECT_EQ(Member(info, "bbox_left")->val, 1);
    // Members without data are present and hold undefined, rather than being left out of the
    // struct.
    EXPECT_EQ(RValue_Kind(Member(info, "frame_info")), VALUE_UNDEFINED);
    EXPECT_EQ(RValue_Kind(Member(info, "messages")), VALUE_UNDEFINED);
    // Compares pointers: the struct hands out the sprite's own nine-slice object, not a copy of
    // it.
    EXPECT_EQ(Member(info, "nineslice")->pObj, n);
    const RValue* frames = Member(info, "frames");
    ASSERT_EQ(RValue_Kind(frames), VALUE_ARRAY);
    ASSERT_EQ(frames->pRefArray->length, 2);
    const RValue& f1 = frames->pRefArray->items[1];
    EXPECT_EQ(Member(f1, "original_width")->val, 4);
    EXPECT_EQ(Member(f1, "texture")->val, s->textures[1]);

    // This sprite has nothing but its kind set, which is enough to show that a vector sprite gets
    // no frames member.
    const int32_t v = Sprite_AddEmpty("spr_svg");
    Sprite_Data(v)->kind = kSpriteKindSVG;
    const RValue& vector = Call("sprite_get_info", {Num(v)});
    EXPECT_EQ(Keys(vector), common);
    EXPECT_EQ(RValue_Kind(Member(vector, "nineslice")), VALUE_UNDEFINED);
    // A missing sprite leaves the result alone.
    EXPECT_EQ(RValue_Kind(&Call("sprite_get_info", {Num(99)})), VALUE_UNDEFINED);
}

TEST_F(SpriteQueryTest, UVsWrapAndFallBack) {
    // Three 8 x 8 frames on a 32 x 8 page at x 0, 8, 16.
    CSprite* page = Runtime(32, 8, 1, [](int, int, int) { return kRed; });
    const int32_t i = Sprite_AddEmpty("spr_uv");
    CSprite* s = Sprite_Data(i);
    s->width = s->height = 8;
    s->frameCount = 3;
    static TPageEntry e[3];
    // The sprite keeps pointers to these entries. Frame f starts at x = 8 * f, is placed at offset
    // (1, 2) and covers 4 x 8 pixels of an 8 x 8 original.
    for (int f = 0; f < 3; ++f) e[f] = TPageEntry{int16_t(8 * f), 0, 8, 8, 1, 2, 4, 8, 8, 8, int16_t(page->textures[0])};
    s->pageEntries = new const TPageEntry*[3]{&e[0], &e[1], &e[2]};
    s->fromGameFile = 1;
    // Frame 5 wraps to 5 % 3 = 2, whose x is 16: left 16 / 32 = 0.5, right 24 / 32 = 0.75, top 0
    // and bottom 8 / 8 = 1. Then come the offsets 1 and 2 and the covered shares 4 / 8 = 0.5 and 8
    // / 8 = 1.
    EXPECT_EQ(Reals(Call("sprite_get_uvs", {Num(i), Num(5)})),
              (std::vector<double>{0.5, 0, 0.75, 1, 1, 2, 0.5, 1}));
    // A negative frame needs a calling instance, and Call passes null for both instances, so this
    // raises the error.
    Call("sprite_get_uvs", {Num(i), Num(-1)});
    EXPECT_EQ(LastError(), "sprite_get_uvs() can only be called with a negative index from an instance\n");
    // With a page number that has no texture, the result falls back to the full 0 to 1 range, no
    // offset and full coverage.
    e[0].page = 999;
    EXPECT_EQ(Reals(Call("sprite_get_uvs", {Num(i), Num(0)})), (std::vector<double>{0, 0, 1, 1, 0, 0, 1, 1}));
    // The texture of a frame is its entry.
    const RValue& t = Call("sprite_get_texture", {Num(i), Num(4)});
    ASSERT_EQ(RValue_Kind(&t), VALUE_PTR);
    EXPECT_EQ(t.ptr, &e[1]);
    const int32_t v = Sprite_AddEmpty(nullptr);
    Sprite_Data(v)->kind = kSpriteKindSWF;
    EXPECT_EQ(N("sprite_get_texture", {Num(v), Num(0)}), -1);
    EXPECT_EQ(LastError(), "sprite_get_texture: not supported for vector sprites");
    // The test allocated this pointer array, so it frees it and clears the field before the
    // fixture tears the sprites down.
    delete[] s->pageEntries;
    s->pageEntries = nullptr;
}

TEST_F(SpriteQueryTest, ConvexHullOfAnOpaqueSquare) {
    CSprite* s = Runtime(2, 2, 1, [](int, int, int) { return kRed; });
    // The points are pixel coordinates, so a 2 x 2 square spans 0 to 1. They read as (1, 1), (1,
    // 0), (0, 0), (0, 1).
    EXPECT_EQ(Reals(Call("sprite_get_convex_hull", {Num(s->index)})), (std::vector<double>{1, 1, 1, 0, 0, 0, 0, 1}));
    // The second argument limits the number of points: with 3, the four corners are reduced to a
    // triangle.
    EXPECT_EQ(Reals(Call("sprite_get_convex_hull", {Num(s->index), Num(3)})),
              (std::vector<double>{1, 0.5, 0, 0, 0, 1}));
    // Undefined skips the point limit so that a frame can be given. The kind is asserted first
    // because Reals also returns an empty list for a value that is not an array.
    const RValue& outside = Call("sprite_get_convex_hull", {Num(s->index), Undefined(), Num(7)});
    ASSERT_EQ(RValue_Kind(&outside), VALUE_ARRAY);
    EXPECT_TRUE(Reals(outside).empty()) << "a frame outside the sprite";
    Call("sprite_get_convex_hull", {});
    EXPECT_EQ(LastError(), "sprite_get_convex_hull takes 1,2 or 3 parameters, called with 0\n");
    // A triangle about an origin.
    CSprite* t = Runtime(3, 3, 1, [](int, int x, int y) { return x <= y ? kRed : 0u; });
    t->xOrigin = 1, t->yOrigin = 1;
    // The hull corners are the pixels (2, 2), (0, 0) and (0, 2). Subtracting the origin (1, 1)
    // gives (1, 1), (-1, -1) and (-1, 1).
    EXPECT_EQ(Reals(Call("sprite_get_convex_hull", {Num(t->index)})), (std::vector<double>{1, 1, -1, -1, -1, 1}));
}

TEST_F(SpriteQueryTest, CollisionMaskSwapsTheBoxAndMapsTheKind) {
    CSprite* s = Runtime(64, 64, 1, [](int, int, int) { return kRed; });
    // The box is passed as left 30, top 40, right 10, bottom 5. Both pairs are reversed, so they
    // must be stored swapped as 10, 5, 30, 40.
    Call("sprite_collision_mask", {Num(s->index), Num(0), Num(2), Num(30), Num(40), Num(10), Num(5), Num(1), Num(0)});
    EXPECT_EQ((std::vector<float>{s->bboxLeft, s->bboxTop, s->bboxRight, s->bboxBottom}),
              (std::vector<float>{10, 5, 30, 40}));
    EXPECT_EQ(s->collisionKind, kSpriteCollisionBox);
    EXPECT_EQ(s->maskCount, 0) << "rectangular: no masks";
    // The eighth argument changes from 1 to 2, which selects precise collision, and now a mask is
    // built for the single frame.
    Call("sprite_collision_mask", {Num(s->index), Num(0), Num(2), Num(0), Num(0), Num(9), Num(9), Num(2), Num(0)});
    EXPECT_EQ(s->collisionKind, kSpriteCollisionPrecise);
    EXPECT_EQ(s->maskCount, 1);
    EXPECT_EQ(N("sprite_get_bbox_mode", {Num(s->index)}), 2);
    // Offset and speeds.
    Call("sprite_set_offset", {Num(s->index), Num(32), Num(32)});
    // The corner (0, 0) lies 32 across and 32 down from the origin, a distance of about 45.25, and
    // the radius is the next whole number up.
    EXPECT_EQ(s->boundingRadius, 46);
    Call("sprite_set_speed", {Num(s->index), Num(12.5), Num(1)});
    EXPECT_EQ(N("sprite_get_speed", {Num(s->index)}), 12.5);
    EXPECT_EQ(N("sprite_get_speed_type", {Num(s->index)}), 1);
    EXPECT_EQ(N("sprite_set_cache_size", {Num(s->index), Num(4)}), 0);
    EXPECT_EQ(N("sprite_get_tpe", {Num(s->index), Num(0)}), 0);
    // Text is refused even when it spells a number. Argument 1 is the second value passed, so this
    // message counts from zero.
    Call("sprite_get_tpe", {Num(s->index), Str("0")});
    EXPECT_EQ(LastError(), "sprite_get_tpe argument 1 should be a Real!");
}

TEST_F(SpriteQueryTest, FlushMultiStopsAfterASkeletonSprite) {
    CSprite* a = Runtime(2, 2, 1, [](int, int, int) { return kRed; });
    CSprite* c = Runtime(2, 2, 1, [](int, int, int) { return kRed; });
    // The two runtime sprites take indices 0 and 1, so this one gets 2, the number written into
    // the expected message below. Its skeleton pointer is not set, which leads to that message.
    const int32_t skeleton = Sprite_AddEmpty(nullptr);
    Sprite_Data(skeleton)->kind = kSpriteKindSkeleton;
    RValue list;
    list.kind = VALUE_UNDEFINED;
    // The skeleton sprite sits in the middle, so the state of the last sprite tells whether the
    // loop went on past it.
    const double items[3] = {double(a->index), double(skeleton), double(c->index)};
    Array_CreateFromReals(&list, 3, items);
    // Both textures are made resident first; otherwise finding one absent after the flush would
    // prove nothing.
    EXPECT_EQ(N("sprite_prefetch", {Num(a->index)}), 0);
    EXPECT_EQ(N("sprite_prefetch", {Num(c->index)}), 0);
    // Follows the chain from texture id to device texture to GPU object, and a null at any step
    // counts as not resident.
    auto onGpu = [](const CSprite* s) {
        const CTexture* t = GR_Texture_Exists(s->textures[0]);
        return t != nullptr && t->texture != nullptr && t->texture->gpu != nullptr;
    };
    ASSERT_TRUE(onGpu(a));
    ASSERT_TRUE(onGpu(c));
    EXPECT_EQ(N("sprite_flush_multi", {list}), -1);
    EXPECT_FALSE(onGpu(a));
    EXPECT_TRUE(onGpu(c)) << "the loop stopped at the skeleton sprite";
    EXPECT_NE(DebugText().find("sprite_flush_multi: spine sprite does not have skeleton (sprite id 2)\n"),
              std::string::npos);
    EXPECT_EQ(N("sprite_flush_multi", {Num(1)}), -1);
    EXPECT_NE(DebugText().find("sprite_flush_multi: parameter should be array of sprite indices\n"), std::string::npos);
}

// A loaded skeleton sprite: its atlas pages are made resident and flushed,
// a page without a texture is reported, and the result stays -1 (which ends
// the multi forms' loops there).
TEST_F(SpriteQueryTest, ResidencyOfASkeletonSpriteHandlesItsAtlasPages) {
    CSprite* image = Runtime(2, 2, 1, [](int, int, int) { return kRed; });
    const char atlas[] = "page a.png 8 8\nregion ra 0 0 8 8\npage b.png 8 8\nregion rb 0 0 8 8\n";
    const int32_t i = Sprite_AddEmpty("spr_spine");
    CSprite* s = Sprite_Data(i);
    s->kind = kSpriteKindSkeleton;
    s->skeleton = new CSkeletonSprite();
    // With no page hooks set, creating the atlas attaches no textures, and the test can link the
    // first page by hand.
    spine::SetAtlasPageHooks(nullptr, nullptr);
    s->skeleton->atlas = spine::Atlas_Create(atlas, sizeof atlas - 1, "", nullptr);
    ASSERT_NE(s->skeleton->atlas, nullptr);
    ASSERT_EQ(s->skeleton->GetAtlasPageCount(), 2);
    // The first page draws from the bitmap's texture; the second has none.
    AtlasPageTexture page{nullptr, image->textures[0], 0};
    s->skeleton->atlas->pages->rendererObject = &page;
    auto onGpu = [&] {
        const CTexture* t = GR_Texture_Exists(image->textures[0]);
        return t != nullptr && t->texture != nullptr && t->texture->gpu != nullptr;
    };
    // Evicts the texture first, so that its return can be credited to the prefetch of the skeleton
    // sprite.
    Call("sprite_flush", {Num(image->index)});
    EXPECT_FALSE(onGpu());

    EXPECT_EQ(N("sprite_prefetch", {Num(i)}), -1);
    EXPECT_TRUE(onGpu()) << "the page's texture was made resident";
    EXPECT_NE(DebugText().find("sprite_prefetch: spine sprite atlas texture not valid (sprite id " +
                               std::to_string(i) + ")\n"),
              std::string::npos);
    // Tells this case apart from a skeleton sprite without loaded data, which reports a different
    // message.
    EXPECT_EQ(DebugText().find("does not have skeleton"), std::string::npos);

    RValue list;
    list.kind = VALUE_UNDEFINED;
    // The loop ends at the skeleton sprite, so the flush of the shared texture comes from the
    // atlas page and not from the bitmap's own entry after it.
    const double items[2] = {double(i), double(image->index)};
    Array_CreateFromReals(&list, 2, items);
    EXPECT_EQ(N("sprite_flush_multi", {list}), -1);
    EXPECT_FALSE(onGpu()) << "the page's texture was flushed";
    EXPECT_NE(DebugText().find("sprite_flush_multi: spine sprite atlas texture not valid"), std::string::npos);
    s->skeleton->atlas->pages->rendererObject = nullptr;
}


TEST_F(SpriteQueryTest, InfoStructOfASkeletonSprite) {
    const char atlas[] = "page a.png 8 8\nregion ra 0 0 8 8\n";
    // The data is arranged for the checks below: slot s has attachments in two skins, with b
    // listed before a, and slot t alone has a dark colour.
    const char json[] = R"({"bones": [{"name": "root"}, {"name": "arm", "parent": "root", "length": 10, "x": 3}],
      "slots": [{"name": "s", "bone": "arm", "attachment": "b", "color": "ff000080"},
                {"name": "t", "bone": "root", "dark": "00ff00"}],
      "skins": [{"name": "default", "attachments": {"s": {"b": {"path": "ra"}, "a": {"path": "ra"}}}},
                {"name": "gold", "attachments": {"s": {"c": {"path": "ra"}}}}],
      "animations": [{"name": "walk"}, {"name": "idle"}]})";
    const int32_t i = Sprite_AddEmpty("spr_spine");
    CSprite* s = Sprite_Data(i);
    s->kind = kSpriteKindSkeleton;
    s->skeleton = new CSkeletonSprite();
    spine::SetAtlasPageHooks(nullptr, nullptr);
    s->skeleton->atlas = spine::Atlas_Create(atlas, sizeof atlas - 1, "", nullptr);
    // The reader is built on the atlas because attachments name their regions by path, here ra, so
    // the atlas must exist before the data is read.
    s->skeleton->json = new spine::SkeletonJson(s->skeleton->atlas);
    s->skeleton->skeletonData = s->skeleton->json->ReadSkeletonData(json, sizeof json - 1);
    ASSERT_TRUE(s->skeleton->IsLoaded());
    // Returns a question mark for a value that is not a string, so a wrong kind fails the
    // comparison instead of being read as text.
    auto Text = [](const RValue* v) {
        return RValue_Kind(v) == VALUE_STRING ? std::string(RefCountedString_Text(v->pRefString)) : std::string("?");
    };
    const RValue& info = Call("sprite_get_info", {Num(i)});
    ASSERT_EQ(RValue_Kind(&info), VALUE_OBJECT);
    const std::set<std::string> keys = Keys(info);
    for (const char* k : {"num_atlas", "atlas_textures", "premultiplied", "animation_names", "skin_names", "bones",
                          "slots"})
        EXPECT_EQ(keys.count(k), 1u) << k;
    EXPECT_EQ(keys.count("frames"), 0u);
    EXPECT_EQ(Member(info, "num_atlas")->val, 1);
    EXPECT_EQ(Member(info, "atlas_textures")->pRefArray->length, 1);
    const RValue* anims = Member(info, "animation_names");
    ASSERT_EQ(anims->pRefArray->length, 2);
    // Animation names keep the order of the data; if they were sorted, idle would come first.
    EXPECT_EQ(Text(&anims->pRefArray->items[1]), "idle");
    const RValue* bones = Member(info, "bones");
    ASSERT_EQ(bones->pRefArray->length, 2);
    EXPECT_EQ(RValue_Kind(Member(bones->pRefArray->items[0], "parent")), VALUE_UNDEFINED);
    EXPECT_EQ(Text(Member(bones->pRefArray->items[1], "parent")), "root");
    EXPECT_EQ(Member(bones->pRefArray->items[1], "x")->val, 3);
    const RValue* slots = Member(info, "slots");
    ASSERT_EQ(slots->pRefArray->length, 2);
    const RValue& s0 = slots->pRefArray->items[0];
    const RValue& s1 = slots->pRefArray->items[1];
    EXPECT_EQ(Text(Member(s0, "bone")), "arm");
    // The slot colour ends in 80, which is 128 of 255, or about 0.502. The tolerance allows for
    // single-precision storage.
    EXPECT_NEAR(Member(s0, "alpha")->val, 128.0 / 255, 1e-6);
    EXPECT_EQ(Keys(s0).count("dark_red"), 0u);  // dark members only with a dark colour
    // The dark colour 00ff00 has a green part of 255, which becomes 255 / 255 = 1.
    EXPECT_EQ(Member(s1, "dark_green")->val, 1);
    const RValue* names = Member(s0, "attachments");
    // a and b come from the default skin and c from gold, so the list does not depend on which
    // skin is active.
    ASSERT_EQ(names->pRefArray->length, 3);  // every skin's, sorted
    EXPECT_EQ(Text(&names->pRefArray->items[0]), "a");
    EXPECT_EQ(Text(&names->pRefArray->items[2]), "c");
}

}  // namespace
}  // namespace sprite_builtins_test
