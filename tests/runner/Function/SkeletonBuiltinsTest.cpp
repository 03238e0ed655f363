// The skeleton builtins called by name from an instance whose sprite is a
// skeleton sprite: track positions, resets, bounds arrays, slots, the list
// rows' refusals, slot picking and the defaults without a skeleton state.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "runner/Animation/SkeletonInstance.h"
#include "runner/Animation/SkeletonSkin.h"
#include "runner/Code/Conversion.h"
#include "runner/Animation/SkeletonSprite.h"
#include "runner/Code/RefString.h"
#include "runner/Function/Function_Skeleton.h"
#include "runner/Graphics/TextureTable.h"
#include "runner/Object/Instance.h"
#include "runner/Run/GameSpeed.h"
#include "runner/Sprite/Sprite_Class.h"
#include "runner/Support/DsContainers.h"
#include "tests/runner/Function/BuiltinCallSupport.h"
#include "tests/runner/Runner/WadTestSupport.h"

namespace skeleton_builtins_test {
namespace {

// Runs the skeleton builtins by name with self set to an instance, and checks both what they
// return and what they leave in the instance's skeleton state. SetUp builds two sprites, one with
// skeleton data read from the text below and one bitmap, and an instance for each. The last test
// switches self to the bitmap's instance and then to the struct kept in structSelf_ to see the
// defaults and the context error. Custom attachments are cut from the bitmap sprite, whose frames
// and texture the tests make themselves and take down after the skeletons using them are gone.
constexpr uint32_t kSpriteRef = 0x01000001;

// Region a is 4 x 4 in the atlas but the skeleton shows it at 8 x 8, and cape in the blue skin
// uses the same region under another name.
const char kAtlas[] = "page p 8 8\nregion a 0 0 4 4\n";
// "walk" lasts 40 game frames at 60 per second; "still" has no length.
const char kJson[] = R"({"bones": [{"name": "root"}],
  "slots": [{"name": "body", "bone": "root", "attachment": "a"},
            {"name": "hit", "bone": "root", "attachment": "box"}],
  "skins": [{"name": "default", "attachments": {"body": {"a": {"width": 8, "height": 8}},
             "hit": {"box": {"type": "bbox", "vertices": [-10, -10, 10, -10, 10, 10, -10, 10]}}}},
            {"name": "blue", "attachments": {"body": {"cape": {"path": "a"}}}}],
  "animations": [
    {"name": "walk", "duration": 0.6666667, "bones": {"root": {"rotate": [{"time": 0, "value": 0}]}}},
    {"name": "still"}
  ]})";

class SkeletonBuiltinsTest : public BuiltinTest {
  protected:
    // The order matters: the atlas must exist before SkeletonJson, which takes it to find the
    // regions that the JSON names, and the sprite must have its kind and data before
    // SetSpriteIndex gives it to the instance, or there would be no skeleton for State() to
    // return.
    void SetUp() override {
        BuiltinTest::SetUp();
        Sprite_ResetTable();
        // At 60 frames per second walk lasts 0.6666667 * 60 = 40 frames, the number that positions
        // are scaled by.
        GameSpeed_SetFPS(&g_GameSpeed, 60);
        Builtins_RegisterSkeleton();
        Builtins_RegisterSkeletonQueries();
        skel_ = Sprite_AddEmpty("spr_skel");
        CSprite* s = Sprite_Data(skel_);
        s->kind = kSpriteKindSkeleton;
        s->playbackSpeedType = 1;
        s->skeleton = new CSkeletonSprite();
        s->skeleton->atlas = spine::Atlas_Create(kAtlas, std::strlen(kAtlas), "", nullptr);
        s->skeleton->json = new spine::SkeletonJson(s->skeleton->atlas);
        s->skeleton->skeletonData = s->skeleton->json->ReadSkeletonData(kJson, std::strlen(kJson));
        ASSERT_TRUE(s->skeleton->IsLoaded()) << s->skeleton->json->error;
        bitmap_ = Sprite_AddEmpty("spr_bitmap");
        inst_ = new CInstance(100, 50, 1, 0, false);
        inst_->SetSpriteIndex(skel_);
        plain_ = new CInstance(0, 0, 2, 0, false);
        plain_->SetSpriteIndex(bitmap_);
        // self as the base SetUp left it is kept for TearDown and for the struct callers in the
        // last test.
        structSelf_ = self;
        self = ScriptCall_Object(inst_);
    }
    void TearDown() override {
        // self must stop pointing at inst_ before the instance is deleted. The instances go before
        // the sprite table, because their skeletons are built on the sprite's data.
        self = structSelf_;
        delete inst_;
        delete plain_;
        BuiltinTest::TearDown();
        Sprite_ResetTable();
        GameSpeed_Reset(&g_GameSpeed);
    }
    CSkeletonInstance* State() { return inst_->GetSkeletonInstance(); }
    // NaN equals nothing, so a result of the wrong kind fails whatever number is expected.
    double N(const RValue& v) { return RValue_Kind(&v) == VALUE_NUMBER ? v.val : kNaN; }
    std::string T(const RValue& v) {
        return RValue_Kind(&v) == VALUE_STRING ? RValue_StringText(&v) : std::string("<not a string>");
    }
    int32_t skel_ = -1, bitmap_ = -1;
    CInstance* inst_ = nullptr;
    CInstance* plain_ = nullptr;
    QXObjectBase* structSelf_ = nullptr;
};

TEST_F(SkeletonBuiltinsTest, PositionsOfATrack) {
    ASSERT_NE(State(), nullptr);
    struct Case {
        double position;
        float frame;
    };
    // Positions wrap into the range from 0 to 1 and are then turned into whole frames of 40: 1.25
    // becomes 0.25 and frame 10, -0.25 becomes 0.75 and frame 30, and 0.9999 gives 39.996, cut to
    // 39.
    for (const Case c : {Case{1.25, 10}, Case{-0.25, 30}, Case{0.9999, 39}, Case{0, 0}}) {
        EXPECT_EQ(N(Call("skeleton_animation_set_position", {Num(0), Num(c.position)})), 0);
        EXPECT_NEAR(State()->GetFrame(0), c.frame, 1e-3) << c.position;
    }
    // Track 0 follows the instance's image_index, so writing it moves the track: 30 / 40 = 0.75.
    inst_->imageIndex = 30;
    EXPECT_NEAR(N(Call("skeleton_animation_get_position", {Num(0)})), 0.75, 1e-6);
    EXPECT_NEAR(N(Call("skeleton_animation_get_frame", {Num(0)})), 30, 1e-3);

    // No length: no frames, position -1, and setting does nothing.
    Call("skeleton_animation_set", {Str("still")});
    EXPECT_EQ(N(Call("skeleton_animation_get_position", {Num(0)})), -1);
    const float before = State()->GetFrame(0);
    Call("skeleton_animation_set_position", {Num(0), Num(0.5)});
    EXPECT_EQ(State()->GetFrame(0), before);
}

TEST_F(SkeletonBuiltinsTest, AnimationChangesAndQueries) {
    // Values other than 0 are put in first, so the two checks after the change can tell a reset
    // from a field that was 0 all along.
    inst_->imageIndex = 12;
    inst_->wrappedFrames = 3;
    EXPECT_EQ(N(Call("skeleton_animation_set", {Str("still")})), 1);
    EXPECT_EQ(inst_->imageIndex, 0);  // an unmixed change starts image_index with the track
    EXPECT_EQ(inst_->wrappedFrames, 0);
    EXPECT_EQ(T(Call("skeleton_animation_get", {})), "still");
    // Track 1 gets walk without looping while track 0 keeps still, so the queries below can tell
    // which track they read.
    EXPECT_EQ(N(Call("skeleton_animation_set_ext", {Str("walk"), Num(1), Bool(false)})), 1);
    EXPECT_EQ(T(Call("skeleton_animation_get", {Num(1)})), "walk");
    EXPECT_EQ(T(Call("skeleton_animation_get", {Num(1), Num(1)})), "still");  // two arguments: track 0
    EXPECT_EQ(T(Call("skeleton_animation_get_ext", {Num(1)})), "walk");
    const RValue& looping = Call("skeleton_animation_is_looping", {Num(1)});
    ASSERT_EQ(RValue_Kind(&looping), VALUE_BOOL);
    EXPECT_EQ(looping.val, 0);
    EXPECT_EQ(N(Call("skeleton_animation_clear", {Num(1)})), 0);
    EXPECT_EQ(T(Call("skeleton_animation_get_ext", {Num(1)})), "");
    EXPECT_NEAR(N(Call("skeleton_animation_get_duration", {Str("walk")})), 0.6666667, 1e-6);
    EXPECT_EQ(N(Call("skeleton_animation_get_frames", {Str("walk")})), 40);
    EXPECT_EQ(N(Call("skeleton_animation_mix", {Str("walk"), Str("still"), Num(0.5)})), 1);
    EXPECT_EQ(T(Call("skeleton_skin_get", {})), "default");
    EXPECT_EQ(N(Call("skeleton_collision_draw_set", {Bool(true)})), 1);
    EXPECT_EQ(State()->drawCollision, 1);

    wad_test::ConsoleCapture capture;
    // An event name that the animation does not have gives an array with the single item -1, not
    // an empty one.
    const RValue& frames = Call("skeleton_animation_get_event_frames", {Str("walk"), Str("boom")});
    EXPECT_EQ(Nums(frames), (std::vector<double>{-1}));
}

TEST_F(SkeletonBuiltinsTest, SlotsAttachmentsAndBounds) {
    EXPECT_EQ(N(Call("skeleton_slot_colour_get", {Str("body")})), 4294967295.0);
    EXPECT_EQ(N(Call("skeleton_slot_colour_set", {Str("body"), Num(0x0000FF), Num(0.5)})), 1);
    // The low byte is red. The top byte stays 0xFF although alpha was set to 0.5; the alpha has to
    // be read with its own builtin.
    EXPECT_EQ(N(Call("skeleton_slot_color_get", {Str("body")})), double(0xFF0000FFu));
    EXPECT_EQ(N(Call("skeleton_slot_alpha_get", {Str("body")})), 0.5);

    EXPECT_EQ(T(Call("skeleton_attachment_get", {Str("body")})), "a");
    EXPECT_EQ(N(Call("skeleton_attachment_set", {Str("body"), Num(-1)})), 1);
    EXPECT_EQ(T(Call("skeleton_attachment_get", {Str("body")})), "");
    EXPECT_EQ(N(Call("skeleton_attachment_set", {Str("body"), Str("a")})), 1);
    EXPECT_EQ(T(Call("skeleton_attachment_get", {Str("body")})), "a");
    {
        Errors errors;  // neither a name, -1 nor a live sprite: refused, slot unchanged
        Call("skeleton_attachment_set", {Str("body"), Num(77)});
        EXPECT_EQ(errors.Count(), 1);
        EXPECT_EQ(T(Call("skeleton_attachment_get", {Str("body")})), "a");
    }

    // Brings the skeleton to the instance's position before the bounds are read. The box reaches
    // 10 each way from 100, 50, which gives the 90, 40, 110, 60 expected below.
    State()->SyncWithInstance(inst_);
    EXPECT_EQ(N(Call("skeleton_get_num_bounds", {})), 1);
    const RValue& box = Call("skeleton_get_bounds", {Num(0)});
    ASSERT_EQ(RValue_Kind(&box), VALUE_ARRAY);
    // The array holds the vertex count, the attachment's name and then x and y for each of the
    // four vertices.
    ASSERT_EQ(box.pRefArray->length, 2 + 8);
    EXPECT_EQ(box.pRefArray->items[0].val, 4);
    EXPECT_EQ(T(box.pRefArray->items[1]), "box");
    // An index past the last box gives the same shape without vertices: count 0 and an empty name.
    const RValue& past = Call("skeleton_get_bounds", {Num(1)});
    ASSERT_EQ(RValue_Kind(&past), VALUE_ARRAY);
    ASSERT_EQ(past.pRefArray->length, 2);
    EXPECT_EQ(past.pRefArray->items[0].val, 0);
    EXPECT_EQ(T(past.pRefArray->items[1]), "");
    EXPECT_EQ(Nums(Call("skeleton_get_minmax", {})), (std::vector<double>{90, 40, 110, 60}));

    // Slot picking fills the list (cleared first) and gives undefined.
    const int32_t list = DsList_Create();
    // The stray 5 shows that the list is cleared: hit must be first after the call. The point 105,
    // 55 lies inside the box of 90 to 110 and 40 to 60.
    RValue junk = Num(5);
    GetDsList(list)->Add(&junk);
    const RValue& r = Call("skeleton_find_slot", {Num(105), Num(55), Num(list)});
    EXPECT_EQ(RValue_Kind(&r), VALUE_UNDEFINED);
    CDS_List* l = GetDsList(list);
    ASSERT_GE(l->Size(), 1);
    EXPECT_STREQ(RValue_StringText(l->GetAt(0)), "hit");
    // A miss clears the list as well, so names from an earlier call cannot be taken for results.
    Call("skeleton_find_slot", {Num(500), Num(500), Num(list)});
    EXPECT_EQ(l->Size(), 0);
    DsList_Destroy(list);
}

TEST_F(SkeletonBuiltinsTest, SpriteListsAndTheirRefusals) {
    const int32_t list = DsList_Create();
    // -1 is the result even though the names were added, so here the list's size shows success;
    // skeleton_slot_data gives 1.
    EXPECT_EQ(N(Call("skeleton_animation_list", {Ref(kSpriteRef, skel_), Num(list)})), -1);
    CDS_List* l = GetDsList(list);
    ASSERT_EQ(l->Size(), 2);
    EXPECT_STREQ(RValue_StringText(l->GetAt(1)), "still");
    l->Clear();
    EXPECT_EQ(N(Call("skeleton_slot_data", {Ref(kSpriteRef, skel_), Num(list)})), 1);
    ASSERT_EQ(l->Size(), 2);
    // The list holds the numbers of maps, one for each slot. They are destroyed before Clear,
    // which would lose the numbers.
    for (int32_t i = 0; i < l->Size(); ++i) DsMap_Destroy(int32_t(l->GetAt(i)->val));
    l->Clear();

    struct Case {
        const char* row;
        const char* notSkeleton;
    };
    // The texts are written out in full because the name in them need not be the row's:
    // skeleton_slot_data reports itself as skeleton_slot_map.
    for (const Case c : {Case{"skeleton_animation_list", "skeleton_animation_list: Sprite is not a Skeleton"},
                         Case{"skeleton_skin_list", "skeleton_skin_list: Sprite is not a Skeleton"},
                         Case{"skeleton_bone_list", "skeleton_bone_list: Sprite is not a Skeleton"},
                         Case{"skeleton_slot_list", "skeleton_slot_list: Sprite is not a Skeleton"},
                         Case{"skeleton_slot_data", "skeleton_slot_map: Sprite is not a Skeleton"}}) {
        Errors errors;
        Call(c.row, {Ref(kSpriteRef, bitmap_), Num(list)});
        EXPECT_EQ(errors.Last(), c.notSkeleton);
        Errors invalid;
        // list + 40 is a number without a list, and the sprite is a skeleton here, so each of the
        // two calls has just one bad argument.
        Call(c.row, {Ref(kSpriteRef, skel_), Num(list + 40)});
        EXPECT_EQ(invalid.Last(), "Data structure with index does not exist.") << c.row;
        EXPECT_EQ(l->Size(), 0) << c.row;
    }
    DsList_Destroy(list);

    wad_test::ConsoleCapture capture;
    Call("draw_skeleton_instance", {Num(-5)});
    // plain_ was made with id 2, but building an instance directly does not enter it in the id
    // map, so the lookup fails as it does for -5.
    Call("draw_skeleton_instance", {Num(2)});  // not in the id map
    EXPECT_NE(capture.Debug().find("skeleton_draw_instance: could not find specified instance -5\n"),
              std::string::npos);
    EXPECT_NE(capture.Debug().find("skeleton_draw_instance: could not find specified instance 2\n"),
              std::string::npos);
}

// Skin objects merge named skins, are held (kept alive) while shown, and let
// go when a named skin replaces them; bad arguments raise their texts.
TEST_F(SkeletonBuiltinsTest, SkinObjects) {
    wad_test::ConsoleCapture capture;
    const RValue& made = Call("skeleton_skin_create", {Str("mix"), Arr({Str("default"), Str("missing"), Str("blue")})});
    ASSERT_EQ(RValue_Kind(&made), VALUE_OBJECT);
    ASSERT_EQ(made.pObj->kind, OBJECT_KIND_SKELETON_SKIN);
    auto* skin = static_cast<CSkeletonSkin*>(made.pObj);
    EXPECT_EQ(capture.Debug(), "Skin missing not found in skeleton\n");
    EXPECT_NE(skin->skin->GetAttachment(0, "a"), nullptr);
    EXPECT_NE(skin->skin->GetAttachment(0, "cape"), nullptr);
    // Making the skin does not hold it. The count then goes to 1 when it is shown, stays 1 when it
    // is set again, and returns to 0 once blue replaces it.
    EXPECT_EQ(skin->refCount, 0);

    EXPECT_EQ(N(Call("skeleton_skin_set", {Obj(skin)})), -1);  // an object: result unchanged
    EXPECT_EQ(T(Call("skeleton_skin_get", {})), "mix");
    EXPECT_EQ(skin->refCount, 1);
    EXPECT_EQ(N(Call("skeleton_attachment_set", {Str("body"), Str("cape")})), 1);
    EXPECT_EQ(T(Call("skeleton_attachment_get", {Str("body")})), "cape");
    Call("skeleton_skin_set", {Obj(skin)});  // already shown: still held once
    EXPECT_EQ(skin->refCount, 1);
    EXPECT_EQ(N(Call("skeleton_skin_set", {Str("blue")})), 1);
    EXPECT_EQ(skin->refCount, 0);
    EXPECT_EQ(T(Call("skeleton_skin_get", {})), "blue");

    // These two values serve to learn how the kinds are named for the expected texts; the builtin
    // gets values of its own.
    RValue number = Num(3);
    RValue one = NumArr({1});
    Errors notArray;
    Call("skeleton_skin_create", {Str("x"), Num(3)});
    EXPECT_EQ(notArray.Last(), std::string("skeleton_skin_create argument 2 incorrect type (") +
                                   RValue_KindName(&number) + ") expecting an Array");
    Errors notString;
    // The text counts arguments from 1 but array elements from 0, so the first item of the second
    // argument is argument 2, element 0.
    Call("skeleton_skin_create", {Str("x"), NumArr({1})});
    EXPECT_EQ(notString.Last(), std::string("skeleton_skin_create argument 2 [array element 0] incorrect type (") +
                                    RValue_KindName(&one.pRefArray->items[0]) + ") expecting a String");
    RValue_FreeIfCounted(&one);
    // No skeleton holds the skin any longer, so the test frees it: PreFree first, then delete.
    skin->PreFree();
    delete skin;
}

// Custom attachments cut from a bitmap sprite's frame: made once per name,
// shown, replaced on every slot showing them, destroyed; refusals.
TEST_F(SkeletonBuiltinsTest, CustomAttachmentsFromSprites) {
    const std::vector<uint32_t> pixels(16 * 8, 0xFFFFFFFFu);
    const int32_t tex = GR_Texture_Create(16, 8, pixels.data(), pixels.size() * 4, 6, 0);
    // Frame 1 is 8 x 8 at (8, 0) with offset (1, 2); frame 0 is cropped.
    static TPageEntry e[2];
    e[0] = TPageEntry{0, 0, 4, 8, 0, 0, 4, 8, 8, 8, int16_t(tex)};
    e[1] = TPageEntry{8, 0, 8, 8, 1, 2, 8, 8, 8, 8, int16_t(tex)};
    CSprite* bmp = Sprite_Data(bitmap_);
    // The test owns this array and the texture. The sprite just points at the array until it is
    // taken out again at the end.
    bmp->pageEntries = new const TPageEntry*[2]{&e[0], &e[1]};
    bmp->frameCount = 2;
    bmp->xOrigin = 3;
    bmp->yOrigin = 4;

    wad_test::ConsoleCapture capture;
    EXPECT_EQ(N(Call("skeleton_attachment_set", {Str("body"), Ref(kSpriteRef, bitmap_)})), 1);
    ASSERT_EQ(State()->customAttachments.size(), 1u);
    spine::RegionAttachment* made = State()->customAttachments[0];
    // An attachment made straight from a sprite takes the sprite's name, and the next call with
    // the same sprite finds it again instead of making another.
    EXPECT_EQ(T(Call("skeleton_attachment_get", {Str("body")})), "spr_bitmap");
    EXPECT_FLOAT_EQ(made->x, 3);  // origin minus the frame's offset (0)
    EXPECT_FLOAT_EQ(made->width, 4);
    EXPECT_NE(capture.Debug().find("WARNING: Sprite 'spr_bitmap' is cropped, sprites used by Spine must be uncropped\n"),
              std::string::npos);
    Call("skeleton_attachment_set", {Str("hit"), Ref(kSpriteRef, bitmap_)});  // reused, not made again
    EXPECT_EQ(State()->customAttachments.size(), 1u);
    EXPECT_EQ(State()->skeleton->FindSlot("hit")->attachment, made);

    // create_colour: frame 1, colour and alpha, texture coordinates from the entry.
    EXPECT_EQ(N(Call("skeleton_attachment_create_colour", {Str("gem"), Ref(kSpriteRef, bitmap_), Num(1), Num(5), Num(6),
                                                             Num(2), Num(1), Num(0), Num(0x0000FF), Num(0.5)})),
              1);
    spine::RegionAttachment* gem = State()->customAttachments[1];
    // The frame's offset 1, 2 is taken from the position passed in: 5 - 1 = 4 and 6 - 2 = 4. The
    // sprite's origin 3, 4 plays no part here, unlike in the attachment made above.
    EXPECT_FLOAT_EQ(gem->x, 4);
    EXPECT_FLOAT_EQ(gem->y, 4);
    EXPECT_FLOAT_EQ(gem->scaleX, 2);
    EXPECT_FLOAT_EQ(gem->color.r, 1);
    EXPECT_FLOAT_EQ(gem->color.g, 0);
    EXPECT_FLOAT_EQ(gem->color.a, 0.5f);
    const auto* region = static_cast<const spine::AtlasRegion*>(gem->rendererObject);
    ASSERT_NE(region, nullptr);
    // The frame covers x 8 to 16 of a texture 16 wide, so u runs from 8 / 16 = 0.5 to 1.
    EXPECT_FLOAT_EQ(region->u, 0.5f);
    EXPECT_FLOAT_EQ(region->u2, 1.0f);
    EXPECT_EQ(static_cast<const AtlasPageTexture*>(region->page->rendererObject)->texture, tex);
    {
        Errors errors;
        Call("skeleton_attachment_create", {Str("gem"), Ref(kSpriteRef, bitmap_), Num(1), Num(0), Num(0), Num(1),
                                            Num(1), Num(0)});
        EXPECT_EQ(errors.Last(), "Custom attachment with name 'gem' already exists");
    }
    // Replacing swaps it on every slot that shows it.
    Call("skeleton_attachment_set", {Str("body"), Str("gem")});
    Call("skeleton_attachment_set", {Str("hit"), Str("gem")});
    EXPECT_EQ(N(Call("skeleton_attachment_replace", {Str("gem"), Ref(kSpriteRef, bitmap_), Num(1), Num(0), Num(0),
                                                       Num(1), Num(1), Num(0)})),
              1);
    ASSERT_EQ(State()->customAttachments.size(), 2u);
    // Read again from the list, since the pointer gem belongs to the attachment that was replaced.
    // The count stays 2, so the new one takes over its place.
    spine::RegionAttachment* gem2 = State()->customAttachments[1];
    EXPECT_EQ(State()->skeleton->FindSlot("body")->attachment, gem2);
    EXPECT_EQ(State()->skeleton->FindSlot("hit")->attachment, gem2);

    EXPECT_EQ(Call("skeleton_attachment_exists", {Str("gem")}).val, 1);
    EXPECT_EQ(RValue_Kind(&Call("skeleton_attachment_destroy", {Str("gem")})), VALUE_UNDEFINED);
    EXPECT_EQ(Call("skeleton_attachment_exists", {Str("gem")}).val, 0);
    EXPECT_EQ(T(Call("skeleton_attachment_get", {Str("body")})), "");
    Call("skeleton_attachment_destroy", {Str("gem")});
    EXPECT_NE(capture.Debug().find("skeleton_attachment_destroy: Attempted to destroy non-existant attachment 'gem'\n"),
              std::string::npos);

    // A skeleton sprite is no attachment; a negative frame does nothing.
    EXPECT_EQ(N(Call("skeleton_attachment_create", {Str("x"), Ref(kSpriteRef, skel_), Num(0), Num(0), Num(0), Num(1),
                                                      Num(1), Num(0)})),
              -1);
    EXPECT_NE(capture.Errors().find("ERROR: Sprite 'spr_skel' is not valid for use as an attachment (must be a bitmap)\n"),
              std::string::npos);
    EXPECT_EQ(N(Call("skeleton_attachment_create", {Str("x"), Ref(kSpriteRef, bitmap_), Num(-1), Num(0), Num(0),
                                                      Num(1), Num(1), Num(0)})),
              -1);
    EXPECT_EQ(State()->customAttachments.size(), 1u);
    // This has to come before the page entries and the texture are released, because the
    // attachments refer to that texture. Clearing pageEntries and frameCount then leaves the
    // sprite without frames when TearDown resets the table.
    inst_->SetSpriteIndex(-1);  // frees the skeleton and its custom attachments
    delete[] bmp->pageEntries;
    bmp->pageEntries = nullptr;
    bmp->frameCount = 0;
    GR_Texture_Free(tex);
}

// A copied instance gets a skeleton of its own that shares the script-made
// skin object, makes its own copies of the custom attachments (same region,
// texture and placement) and shows them where the source does.
TEST_F(SkeletonBuiltinsTest, CopiesCarrySkinObjectsAndCustomAttachments) {
    const std::vector<uint32_t> pixels(16 * 8, 0xFFFFFFFFu);
    const int32_t tex = GR_Texture_Create(16, 8, pixels.data(), pixels.size() * 4, 6, 0);
    static TPageEntry e[1];
    e[0] = TPageEntry{8, 0, 8, 8, 0, 0, 8, 8, 8, 8, int16_t(tex)};
    CSprite* bmp = Sprite_Data(bitmap_);
    bmp->pageEntries = new const TPageEntry*[1]{&e[0]};
    bmp->frameCount = 1;

    const RValue& made = Call("skeleton_skin_create", {Str("mix"), Arr({Str("default"), Str("blue")})});
    ASSERT_EQ(RValue_Kind(&made), VALUE_OBJECT);
    auto* skin = static_cast<CSkeletonSkin*>(made.pObj);
    Call("skeleton_skin_set", {Obj(skin)});
    EXPECT_EQ(N(Call("skeleton_attachment_create_colour", {Str("gem"), Ref(kSpriteRef, bitmap_), Num(0), Num(5), Num(6),
                                                             Num(2), Num(3), Num(45), Num(0x0000FF), Num(0.5)})),
              1);
    Call("skeleton_attachment_set", {Str("body"), Str("gem")});
    Call("skeleton_attachment_set", {Str("hit"), Str("gem")});
    // hit shows gem and then returns to box, so the copy has to deal with one slot showing a
    // custom attachment and one showing an attachment from the skin.
    Call("skeleton_attachment_set", {Str("hit"), Str("box")});  // back to the skin's
    State()->SetMix("walk", "still", 0.25f);
    State()->drawCollision = 1;
    ASSERT_EQ(skin->refCount, 1);

    CInstance* b = new CInstance(0, 0, 3, 0, false);
    b->CopyFrom(inst_, false);
    auto* copy = static_cast<CSkeletonInstance*>(b->spriteSkeleton);
    ASSERT_NE(copy, nullptr);
    // The skin object is shared, not copied, and each skeleton counts its own hold, which takes
    // the count from 1 to 2.
    EXPECT_EQ(copy->heldSkin, skin);
    EXPECT_EQ(skin->refCount, 2) << "held by both skeletons";
    EXPECT_EQ(copy->GetSkinName(), "mix");
    ASSERT_EQ(copy->customAttachments.size(), 1u);
    const spine::RegionAttachment* mine = copy->customAttachments[0];
    const spine::RegionAttachment* theirs = State()->customAttachments[0];
    // Custom attachments belong to one skeleton, so a shared pointer would leave one instance with
    // a dead attachment once the other is deleted.
    EXPECT_NE(mine, theirs);
    EXPECT_EQ(copy->skeleton->FindSlot("body")->attachment, mine) << "its own copy is shown";
    EXPECT_EQ(copy->GetSlotAttachmentName("hit"), "box");
    EXPECT_STREQ(mine->name.c_str(), "gem");
    // The source was made with scale 2 and 3, rotation 45 and alpha 0.5, so a copy left at default
    // values would fail here.
    for (auto [got, want] : {std::pair{mine->x, theirs->x}, {mine->y, theirs->y}, {mine->scaleX, theirs->scaleX},
                             {mine->scaleY, theirs->scaleY}, {mine->rotation, theirs->rotation},
                             {mine->width, theirs->width}, {mine->color.r, theirs->color.r},
                             {mine->color.a, theirs->color.a}})
        EXPECT_FLOAT_EQ(got, want);
    const auto* region = static_cast<const spine::AtlasRegion*>(mine->rendererObject);
    const auto* source = static_cast<const spine::AtlasRegion*>(theirs->rendererObject);
    ASSERT_NE(region, nullptr);
    EXPECT_FLOAT_EQ(region->u, source->u);
    EXPECT_FLOAT_EQ(region->v2, source->v2);
    EXPECT_EQ(static_cast<const AtlasPageTexture*>(region->page->rendererObject)->texture, tex);
    // The mix is stored between animations, not names, so both are looked up in the copy's own
    // data.
    EXPECT_FLOAT_EQ(copy->stateData->GetMix(copy->skeletonData->FindAnimation("walk"),
                                            copy->skeletonData->FindAnimation("still")),
                    0.25f);
    EXPECT_EQ(copy->drawCollision, 1);

    delete b;  // its copy and custom attachment go; the skin and texture stay
    EXPECT_EQ(skin->refCount, 1);
    EXPECT_NE(GR_Texture_Get(tex, false, false, false, false), nullptr);
    EXPECT_EQ(State()->skeleton->FindSlot("body")->attachment, theirs);
    // Dropping the sprite ends the source's hold as well. The test may free the skin only at count
    // 0, since a skeleton would otherwise keep a pointer to it.
    inst_->SetSpriteIndex(-1);
    EXPECT_EQ(skin->refCount, 0);
    skin->PreFree();
    delete skin;
    delete[] bmp->pageEntries;
    bmp->pageEntries = nullptr;
    bmp->frameCount = 0;
    GR_Texture_Free(tex);
}

// Without a skeleton state every self-state row gives its default and changes
// nothing; from a struct it raises the instance-context error.
TEST_F(SkeletonBuiltinsTest, DefaultsWithoutAStateAndStructCallers) {
    struct Row {
        const char* name;
        double real;  // NaN: a text, an array or a boolean
        const char* text;
    };
    const Row rows[] = {
        {"skeleton_animation_set", 0, nullptr},        {"skeleton_animation_get", kNaN, ""},
        {"skeleton_animation_mix", -1, nullptr},       {"skeleton_animation_set_ext", -1, nullptr},
        {"skeleton_animation_get_ext", kNaN, ""},      {"skeleton_animation_get_duration", 0, nullptr},
        {"skeleton_animation_get_frames", 0, nullptr}, {"skeleton_animation_clear", 0, nullptr},
        {"skeleton_skin_set", -1, nullptr},            {"skeleton_skin_get", kNaN, ""},
        {"skeleton_attachment_set", -1, nullptr},      {"skeleton_attachment_get", kNaN, ""},
        {"skeleton_collision_draw_set", -1, nullptr},  {"skeleton_bone_data_get", -1, nullptr},
        {"skeleton_bone_data_set", -1, nullptr},       {"skeleton_bone_state_get", -1, nullptr},
        {"skeleton_bone_state_set", -1, nullptr},      {"skeleton_slot_data_instance", -1, nullptr},
        {"skeleton_slot_colour_set", -1, nullptr},     {"skeleton_slot_colour_get", -1, nullptr},
        {"skeleton_slot_alpha_get", -1, nullptr},      {"skeleton_animation_get_frame", -1, nullptr},
        {"skeleton_animation_set_frame", 0, nullptr},  {"skeleton_animation_get_position", -1, nullptr},
        {"skeleton_animation_set_position", 0, nullptr}, {"skeleton_get_num_bounds", 0, nullptr},
    };
    self = ScriptCall_Object(plain_);
    // A value other than 0 shows that none of the rows resets or moves image_index.
    const float index = plain_->imageIndex = 7;
    for (const Row& r : rows) {
        Errors errors;
        // Every row gets the same three arguments, fitting or not, and must still answer with its
        // default and raise nothing.
        const RValue& v = Call(r.name, {Str("body"), Num(0), Num(0)});
        EXPECT_EQ(errors.Count(), 0) << r.name;
        if (r.text != nullptr)
            EXPECT_EQ(T(v), r.text) << r.name;
        else
            EXPECT_EQ(N(v), r.real) << r.name;
    }
    EXPECT_EQ(plain_->imageIndex, index);
    EXPECT_EQ(plain_->spriteSkeleton, nullptr);
    EXPECT_EQ(Nums(Call("skeleton_get_minmax", {})), (std::vector<double>{0, 0, 0, 0}));
    EXPECT_EQ(Nums(Call("skeleton_animation_get_event_frames", {Str("walk"), Str("x")})), (std::vector<double>{-1}));
    const RValue& b = Call("skeleton_get_bounds", {Num(0)});
    ASSERT_EQ(RValue_Kind(&b), VALUE_ARRAY);
    EXPECT_EQ(b.pRefArray->length, 2);
    EXPECT_EQ(RValue_Kind(&Call("skeleton_animation_is_looping", {Num(0)})), VALUE_BOOL);

    // With the struct as self the same rows, called with the same arguments, must each raise an
    // error that names the row.
    self = structSelf_;
    for (const Row& r : rows) {
        Errors errors;
        Call(r.name, {Str("body"), Num(0), Num(0)});
        EXPECT_EQ(errors.Last(), std::string(r.name) + "() must be called in an instance context");
    }
}

}  // namespace
}  // namespace skeleton_builtins_test
