// Skeleton instances: skins by name, shown attachments, slot colours, slot
// lists and bone data/state through ds_maps.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "runner/Animation/SkeletonInstance.h"
#include "runner/Animation/SkeletonSprite.h"
#include "runner/Code/Conversion.h"
#include "runner/Code/RefString.h"
#include "runner/Object/Instance.h"
#include "runner/Sprite/Sprite_Class.h"
#include "runner/Support/DsContainers.h"
#include "tests/runner/Runner/WadTestSupport.h"

namespace skeleton_slots_test {
namespace {

// Checks how a skeleton instance looks up and changes skins, attachments, slot colours and bones,
// using a two-bone, two-slot rig. The fixture's sprite holds the parsed data, and the tests make
// their instances from it as locals, so these are destroyed before the data they point to. Pose
// changes stay in one instance, while bone data changes reach the sprite's shared setup. Slot and
// bone values come back through ds_maps, which the Text helper turns into strings for comparison.
const char kAtlas[] = "page p 8 8\nregion a 0 0 4 4\nregion b 4 0 4 4\nregion c 0 4 4 4\n";
// Both skins name the body attachment "a", but "blue" draws it from region b. For the hand, "a"
// exists only in "default" and "c" only in "blue", so a lookup shows which skin it searched.
const char kJson[] = R"({"bones": [{"name": "root"}, {"name": "arm", "parent": "root", "x": 10, "length": 5}],
  "slots": [{"name": "body", "bone": "root", "attachment": "a", "color": "ff0000ff"},
            {"name": "hand", "bone": "arm", "attachment": "a"}],
  "skins": [{"name": "default", "attachments": {"body": {"a": {}}, "hand": {"a": {}}}},
            {"name": "blue", "attachments": {"body": {"a": {"path": "b"}}, "hand": {"c": {}}}}]})";

class SkeletonSlotsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        Sprite_ResetTable();
        atlas_ = spine::Atlas_Create(kAtlas, std::strlen(kAtlas), "", nullptr);
        auto* json = new spine::SkeletonJson(atlas_);
        sprite_.skeletonData = json->ReadSkeletonData(kJson, std::strlen(kJson));
        ASSERT_NE(sprite_.skeletonData, nullptr) << json->error;
        sprite_.json = json;
        sprite_.atlas = atlas_;
    }
    spine::Atlas* atlas_ = nullptr;
    CSkeletonSprite sprite_;
};

TEST_F(SkeletonSlotsTest, SkinSwitchAndAttachments) {
    CSkeletonInstance s(&sprite_);
    ASSERT_NE(s.skeleton, nullptr);
    EXPECT_EQ(s.GetSkinName(), "default");
    EXPECT_EQ(s.GetSlotAttachmentName("body"), "a");
    // Kept as a pointer because the name cannot show the switch: the slot reads "a" under either
    // skin.
    const spine::Attachment* defaultA = s.skeleton->FindSlot("body")->attachment;
    ASSERT_TRUE(s.SetSkinByName("blue"));
    EXPECT_EQ(s.GetSkinName(), "blue");
    // The slot shows the new skin's setup attachment, and its colour returns to the setup colour.
    EXPECT_NE(s.skeleton->FindSlot("body")->attachment, defaultA);
    EXPECT_FALSE(s.SetSkinByName("missing"));
    EXPECT_EQ(s.GetSkinName(), "blue");

    // "c" lives only in "blue"; found there while "blue" or another skin is current.
    EXPECT_STREQ(s.FindAttachment("hand", "c", false), "c");
    // With true only custom attachments count, and "c" comes from the skeleton's own skin data.
    EXPECT_EQ(s.FindAttachment("hand", "c", true), nullptr);
    // Lookup is per slot: "blue" has "c" for the hand but not for the body.
    EXPECT_EQ(s.FindAttachment("body", "c", false), nullptr);
    ASSERT_TRUE(s.SetSkinByName(nullptr));  // back to the default skin
    s.SetAttachment("hand", "c", false);    // from a non-current skin
    EXPECT_EQ(s.GetSlotAttachmentName("hand"), "c");
    s.SetAttachment("hand", "a", true);  // custom only: no custom "a", unchanged
    EXPECT_EQ(s.GetSlotAttachmentName("hand"), "c");
    // A null name empties the slot, and its name then reads as an empty string, the same as for a
    // slot that does not exist.
    s.SetAttachment("hand", nullptr, false);
    EXPECT_EQ(s.GetSlotAttachmentName("hand"), "");
    s.SetAttachment("nope", "a", false);  // missing slot: silent
    EXPECT_EQ(s.GetSlotAttachmentName("nope"), "");

    wad_test::ConsoleCapture capture;
    // Goes straight to the runtime to leave no skin at all, unlike SetSkinByName(nullptr) above,
    // which selects the default one.
    s.skeleton->SetSkin(nullptr);
    s.SetAttachment("hand", "a", false);
    EXPECT_NE(capture.Debug().find(
                  "Skeleton instance has no skin set so cannot set attachment \"a\" on slot \"hand\"\n"),
              std::string::npos);
    // An instance without a sprite can still be called: setting an attachment only logs, with the
    // null name printed as "", and the skin name is empty.
    CSkeletonInstance empty(nullptr);
    empty.SetAttachment("hand", nullptr, false);
    EXPECT_NE(capture.Debug().find("Skeleton instance invalid - attempting to set attachment \"\" on slot \"hand\"\n"),
              std::string::npos);
    EXPECT_EQ(empty.GetSkinName(), "");
}

TEST_F(SkeletonSlotsTest, SlotColourAndAlpha) {
    CSkeletonInstance s(&sprite_);
    EXPECT_EQ(s.GetSlotColour("hand"), 4294967295u);
    // The top byte is alpha and the lowest is red: 4278190335 is 0xFF0000FF.
    EXPECT_EQ(s.GetSlotColour("body"), 4278190335u);  // red
    // A missing slot reads as opaque white, so the result alone cannot tell it from an untinted
    // slot.
    EXPECT_EQ(s.GetSlotColour("missing"), 0xFFFFFFFFu);
    EXPECT_FLOAT_EQ(s.GetSlotAlpha("missing"), 1);
    s.SetSlotColour("hand", 0x00804020);
    s.SetSlotAlpha("hand", 0.5f);
    // The top byte reads FF although the colour was set with 00 there and alpha is now 0.5; the
    // slot's real alpha comes only from GetSlotAlpha.
    EXPECT_EQ(s.GetSlotColour("hand"), 0xFF804020u);
    EXPECT_FLOAT_EQ(s.GetSlotAlpha("hand"), 0.5f);
    s.SetSlotAlpha("hand", 7);  // clamped
    EXPECT_FLOAT_EQ(s.GetSlotAlpha("hand"), 1);
    // A skin change puts the setup colours back.
    ASSERT_TRUE(s.SetSkinByName("blue"));
    EXPECT_EQ(s.GetSlotColour("hand"), 4294967295u);
}

// Numbers come back with six decimals, so 5 reads "5.000000" and is compared with
// std::to_string(5.0). "<absent>" keeps a missing key apart from an empty string, a difference the
// parent checks below rely on.
std::string Text(CDS_Map* map, const char* key) {
    RValue k{};
    RValue_InitString(&k, key);
    const DsMapPair* p = map->Find(&k);
    // The key's string belongs to this function and is freed before any return; p points into the
    // map and stays valid.
    RValue_Free(&k);
    if (p == nullptr) return "<absent>";
    if ((p->value.kind & kRValueKindMask) == VALUE_STRING) return RValue_StringText(&p->value);
    return std::to_string(RValue_ToReal(&p->value));
}

TEST_F(SkeletonSlotsTest, SlotListAndBoneMaps) {
    CSkeletonInstance s(&sprite_);
    s.SetAttachment("hand", nullptr, false);
    const int32_t list = DsList_Create();
    s.ListSlotData(list);
    CDS_List* l = GetDsList(list);
    ASSERT_EQ(l->Size(), 2);
    // The list holds one map id per slot in slot order, so index 1 is the hand.
    CDS_Map* hand = GetDsMap(int64_t(RValue_ToReal(l->GetAt(1))));
    ASSERT_NE(hand, nullptr);
    EXPECT_EQ(Text(hand, "name"), "hand");
    EXPECT_EQ(Text(hand, "bone"), "arm");
    EXPECT_EQ(Text(hand, "attachment"), "(none)");
    // The list stores the maps only as numeric ids, so they are destroyed through it while it can
    // still be read.
    for (int32_t i = 0; i < l->Size(); ++i) DsMap_Destroy(int32_t(RValue_ToReal(l->GetAt(i))));
    DsList_Destroy(list);

    const int32_t map = DsMap_Create();
    EXPECT_FALSE(s.GetBoneData("missing", map));
    EXPECT_FALSE(s.GetBoneData("arm", -3));
    ASSERT_TRUE(s.GetBoneData("arm", map));
    CDS_Map* m = GetDsMap(map);
    EXPECT_EQ(Text(m, "length"), std::to_string(5.0));
    EXPECT_EQ(Text(m, "x"), std::to_string(10.0));
    EXPECT_EQ(Text(m, "parent"), "root");
    ASSERT_TRUE(s.GetBoneData("root", map));
    EXPECT_EQ(Text(m, "parent"), "");
    EXPECT_EQ(Text(m, "length"), std::to_string(0.0));  // cleared first

    // Setup data is shared: another instance of the sprite sees it.
    m->Clear();
    m->AddText("angle", 30, nullptr);
    ASSERT_TRUE(s.SetBoneData("arm", map));
    CSkeletonInstance other(&sprite_);
    EXPECT_FLOAT_EQ(other.skeleton->FindBone("arm")->data->rotation, 30);
    EXPECT_FLOAT_EQ(other.skeleton->FindBone("arm")->data->x, 10);
    sprite_.skeletonData->FindBone("arm")->rotation = 0;

    // Bone state in room space: instance at (100, 50) turned 90 degrees.
    CInstance* inst = new CInstance(100, 50, 1, 0, false);
    inst->imageAngle = 90;
    // World positions must be computed before GetBoneState and the checks read them.
    s.skeleton->UpdateWorldTransform();
    ASSERT_TRUE(s.GetBoneState(inst, "arm", map));
    const spine::Bone* arm = s.skeleton->FindBone("arm");
    // Room y grows downwards, so the 90 degree turn sends skeleton (x, y) to room (100 + y, 50 -
    // x). The arm at (10, 0) lands at (100, 40).
    EXPECT_NEAR(std::stod(Text(m, "worldX")), 100 + arm->worldY, 1e-3);
    EXPECT_NEAR(std::stod(Text(m, "worldY")), 50 - arm->worldX, 1e-3);
    EXPECT_EQ(Text(m, "parent"), "root");
    ASSERT_TRUE(s.GetBoneState(inst, "root", map));
    // For a bone without a parent the state map has no "parent" key, where the data map above had
    // an empty one. The arm's earlier entry is gone too.
    EXPECT_EQ(Text(m, "parent"), "<absent>");

    // Only "angle" given: the position stays within 0.01.
    m->Clear();
    m->AddText("angle", 45, nullptr);
    ASSERT_TRUE(s.SetBoneState(inst, "arm", map));
    EXPECT_FLOAT_EQ(arm->rotation, 45);
    EXPECT_NEAR(arm->x, 10, 0.01);
    EXPECT_NEAR(arm->y, 0, 0.01);
    // A moved world position becomes the parent's local position.
    m->Clear();
    m->AddText("worldX", 100, nullptr);
    m->AddText("worldY", 30, nullptr);  // 20 above the instance, turned 90: skeleton (20, 0)
    ASSERT_TRUE(s.SetBoneState(inst, "arm", map));
    // The room mapping is inverted: 100 = 100 + y gives y = 0, and 30 = 50 - x gives x = 20. The
    // root is unturned at the origin, so these are also the arm's local values.
    EXPECT_NEAR(arm->x, 20, 1e-3);
    EXPECT_NEAR(arm->y, 0, 1e-3);
    DsMap_Destroy(map);
    delete inst;
}

}  // namespace
}  // namespace skeleton_slots_test
