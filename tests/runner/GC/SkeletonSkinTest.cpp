// Script-made skeleton skins and the collector: a skin object stays alive
// while any skeleton instance shows it (a copied instance shows the same
// object) and is collected once no script value and no skeleton holds it,
// with the collector thread on and off.
#include <cstring>

#include "GCTestSupport.h"
#include "runner/Animation/SkeletonInstance.h"
#include "runner/Animation/SkeletonSkin.h"
#include "runner/Animation/SkeletonSprite.h"
#include "runner/Sprite/Sprite_Class.h"

namespace {

const char kAtlas[] = "page p 8 8\nregion a 0 0 4 4\nregion b 4 0 4 4\n";
const char kJson[] = R"({"bones": [{"name": "root"}],
  "slots": [{"name": "body", "bone": "root", "attachment": "a"}],
  "skins": [{"name": "default", "attachments": {"body": {"a": {}}}},
            {"name": "blue", "attachments": {"body": {"b": {}}}}]})";

class SkeletonSkinGCTest : public GCTest {
protected:
    void SetUp() override {
        GCTest::SetUp();
        Sprite_ResetTable();  // the runtime's allocation hooks
        sprite_.atlas = spine::Atlas_Create(kAtlas, std::strlen(kAtlas), "", nullptr);
        sprite_.json = new spine::SkeletonJson(sprite_.atlas);
        sprite_.skeletonData = sprite_.json->ReadSkeletonData(kJson, std::strlen(kJson));
        ASSERT_TRUE(sprite_.IsLoaded()) << sprite_.json->error;
    }
    void TearDown() override {
        g_GCThreadInUse = true;
        GCTest::TearDown();
    }
    CSkeletonSprite sprite_;
};

TEST_F(SkeletonSkinGCTest, ASkinLivesWhileShownAndIsCollectedAfter) {
    for (const bool thread : {false, true}) {
        SCOPED_TRACE(thread);
        g_GCThreadInUse = thread;
        auto* a = new CSkeletonInstance(&sprite_);
        const char* names[] = {"default", "blue"};
        CSkeletonSkin* skin = a->CreateSkin("mix", names, 2);
        a->SetSkin(skin);
        auto* b = new CSkeletonInstance(nullptr);
        b->CloneFrom(*a);
        EXPECT_EQ(b->heldSkin, skin);
        GC_CollectAll();
        GC_WaitForThread();
        EXPECT_TRUE(IsLive(skin)) << "shown by two skeletons";
        delete a;
        GC_CollectAll();
        GC_WaitForThread();
        EXPECT_TRUE(IsLive(skin)) << "still shown by the copy";
        EXPECT_EQ(b->GetSkinName(), "mix");
        delete b;
        GC_CollectAll();
        GC_CollectAll();
        GC_WaitForThread();
        EXPECT_FALSE(IsLive(skin)) << "nothing holds it";
    }
}

}  // namespace
