// Skeleton collisions on the bounding polygons of a pose (a square -10..10
// and a triangle), bounds queries and slot picking.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "runner/Object/Collision.h"
#include "runner/Object/Instance.h"
#include "tests/runner/Animation/SkeletonFixture.h"

namespace skeleton_collision_test {
namespace {

using skeleton_fixture::Skeleton;

class SkeletonCollisionTest : public ::testing::Test {
  protected:
    void SetUp() override {
        Sprite_ResetTable();  // the engine's allocation hooks
        ASSERT_TRUE(fx_.Build()) << fx_.error;
        k_ = new CSkeletonInstance(&fx_.sprite);
        ASSERT_NE(k_->skeleton, nullptr);
    }
    void TearDown() override { delete k_; }
    Skeleton fx_;
    CSkeletonInstance* k_ = nullptr;
};

// The triangle lies at x 20..30, y -6..2 in room terms (y down) at frame 0.
TEST_F(SkeletonCollisionTest, PointLineAndRectangleAgainstTheSquareAndTriangle) {
    const float ix = 100, iy = 50;
    struct Case {
        const char* what;
        float px, py;
        bool hit;
    };
    // Half-open crossing rule: the right edge belongs to the square, the left
    // one does not; the top edge (y = -10) is out, the bottom (y = 10) in.
    const Case points[] = {{"centre", 0, 0, true},           {"right edge", 10, 0, true},
                           {"left edge", -10, 0, false},     {"top edge", 0, -10, false},
                           {"bottom edge", 0, 10, true},    {"outside", 15, 0, false},
                           {"in the triangle", 25, 0, true}, {"beside the triangle", 21, -5, false}};
    for (const Case& c : points)
        EXPECT_EQ(k_->CollidePoint(0, ix, iy, 1, 1, 0, ix + c.px, iy + c.py), c.hit) << c.what;

    EXPECT_TRUE(k_->CollideLine(0, ix, iy, 1, 1, 0, ix - 20, iy, ix + 20, iy));
    EXPECT_FALSE(k_->CollideLine(0, ix, iy, 1, 1, 0, ix - 5, iy, ix + 5, iy));  // inside, no edge crossed
    EXPECT_FALSE(k_->CollideLine(0, ix, iy, 1, 1, 0, ix - 20, iy + 30, ix + 20, iy + 30));

    struct Rect {
        const char* what;
        float l, t, r, b;
        bool hit;
    };
    const Rect rects[] = {
        {"inside the square", -5, -5, 5, 5, false},
        {"crossing the right edge", 5, -3, 15, 3, true},
        {"crossing only by its left side", 8, -30, 18, 30, true},
        {"holding the square, diagonal through it", -15, -15, 15, 15, true},
        {"holding the square, diagonal past it", -12, -40, 60, 11, false},
        {"far away", 200, 200, 210, 210, false},
    };
    for (const Rect& c : rects)
        EXPECT_EQ(k_->CollideRectangle(0, ix, iy, 1, 1, 0, ix + c.l, iy + c.t, ix + c.r, iy + c.b), c.hit) << c.what;
}

TEST_F(SkeletonCollisionTest, EllipseTakesTheUnrotatedPathBelowTheThreshold) {
    const float ix = 0, iy = 0;
    // A circle of radius 4 about (13, 0): its left rim reaches 9, inside the square.
    const float touching[4] = {9, -4, 17, 4};
    const float apart[4] = {11, -4, 19, 4};
    EXPECT_TRUE(k_->CollideEllipse(0, ix, iy, 1, 1, 0, touching));
    EXPECT_FALSE(k_->CollideEllipse(0, ix, iy, 1, 1, 0, apart));
    // At 0.00005 the pose turns by a negligible amount and the unrotated path
    // gives the same answers.
    EXPECT_TRUE(k_->CollideEllipse(0, ix, iy, 1, 1, 0.00005f, touching));
    EXPECT_FALSE(k_->CollideEllipse(0, ix, iy, 1, 1, 0.00005f, apart));
    // At 30 degrees the square's corner (10, 10) turned by -30 lies at
    // (13.66, 3.66): the circle about (13, 3) of radius 1 holds it.
    const float corner[4] = {12, 2, 14, 4};
    EXPECT_TRUE(k_->CollideEllipse(0, ix, iy, 1, 1, 30, corner));
    EXPECT_FALSE(k_->CollideEllipse(0, ix, iy, 1, 1, 0, corner));
    // A non-finite rectangle samples nothing; a huge one holds the skeleton.
    const float inf = std::numeric_limits<float>::infinity();
    const float wild[4] = {-inf, -inf, inf, inf};
    EXPECT_FALSE(k_->CollideEllipse(0, ix, iy, 1, 1, 0, wild));
    const float huge[4] = {-1e20f, -1e20f, 1e20f, 1e20f};
    EXPECT_TRUE(k_->CollideEllipse(0, ix, iy, 1, 1, 0, huge));
    // Bounds past the 32-bit range (a huge scale) give no sampling range.
    EXPECT_FALSE(k_->CollideEllipse(0, ix, iy, 1e30f, 1e30f, 0, huge));
}

TEST_F(SkeletonCollisionTest, SkeletonAgainstSkeletonByCrossingEdges) {
    CSkeletonInstance other(&fx_.sprite);
    // Shifted by 15: the squares' edges cross.
    EXPECT_TRUE(k_->CollideSkeleton(0, 0, 0, 1, 1, 0, &other, 0, 15, 0, 1, 1, 0));
    // The other at scale 0.2 sits wholly inside the square (triangle at 4..6):
    // no edge crosses.
    EXPECT_FALSE(k_->CollideSkeleton(0, 0, 0, 1, 1, 0, &other, 0, 0, 0, 0.2f, 0.2f, 0));
    EXPECT_FALSE(k_->CollideSkeleton(0, 0, 0, 1, 1, 0, &other, 0, 200, 0, 1, 1, 0));
    EXPECT_FALSE(k_->CollideSkeleton(0, 0, 0, 1, 1, 0, nullptr, 0, 0, 0, 1, 1, 0));
}

TEST_F(SkeletonCollisionTest, SkeletonAgainstAPreciseMaskRotatedAndScaled) {
    // A 16 x 16 mask with one set pixel at image (12, 3); origin (0, 0).
    CSprite s;
    s.frameCount = 1;
    s.width = s.height = 16;
    s.bboxLeft = 0, s.bboxTop = 0, s.bboxRight = 15, s.bboxBottom = 15;
    std::vector<uint8_t> bits(2 * 16, 0);
    bits[3 * 2 + 1] = 0x80u >> 4;  // column 12
    s.fileMasks = bits.data();
    s.fileMaskCount = 1;
    ASSERT_NE(s.GetFrameMask(0), nullptr);
    // Placed at (ox, oy), turned 90 degrees and scaled 2, image (12, 3) lands
    // near (ox + 6, oy - 24) .. one pixel of it per 2 x 2 block.
    auto hit = [&](float ox, float oy) {
        const float box[4] = {ox - 40, oy - 40, ox + 40, oy + 40};
        return k_->CollideSpriteMask(0, 0, 0, 1, 1, 0, &s, box, 0, ox, oy, 2, 2, 90);
    };
    // Set pixel inside the square: (0 + 6, 20 - 24) = (6, -4).
    EXPECT_TRUE(hit(0, 20));
    // Set pixel outside every polygon: (40 + 6, 0 - 24).
    EXPECT_FALSE(hit(40, 0));
    // A frame without a mask is no collision (the point test would call a
    // null mask a hit).
    s.fileMasks = nullptr;
    s.fileMaskCount = 0;
    EXPECT_FALSE(hit(0, 20));
    EXPECT_FALSE(k_->CollideSpriteMask(0, 0, 0, 1, 1, 0, nullptr, nullptr, 0, 0, 0, 1, 1, 0));
}

TEST_F(SkeletonCollisionTest, WithoutBoundingBoxesNothingCollides) {
    Skeleton bare;
    ASSERT_TRUE(bare.Build(R"({"bones": [{"name": "root"}], "slots": [{"name": "s", "bone": "root", "attachment": "ra"}],
      "skins": [{"name": "default", "attachments": {"s": {"ra": {"width": 8, "height": 8}}}}]})"))
        << bare.error;
    CSkeletonInstance k(&bare.sprite);
    const float rect[4] = {-50, -50, 50, 50};
    EXPECT_FALSE(k.CollidePoint(0, 0, 0, 1, 1, 0, 0, 0));
    EXPECT_FALSE(k.CollideRectangle(0, 0, 0, 1, 1, 0, -50, -50, 50, 50));
    EXPECT_FALSE(k.CollideEllipse(0, 0, 0, 1, 1, 0, rect));
    EXPECT_FALSE(k.CollideSkeleton(0, 0, 0, 1, 1, 0, k_, 0, 0, 0, 1, 1, 0));
    float box[4] = {1, 2, 3, 4};
    EXPECT_FALSE(k.GetBoundingBox(box, 0, 7, 9, 1, 1, 0));
    float a, b, c, d;
    EXPECT_FALSE(k.GetBoundsMinMax(&a, &b, &c, &d));
    EXPECT_EQ(k.GetBoundsCount(), 0);
}

// A skeleton without animations is posed by its first update even at frame
// 0, scale 1 and angle 0 (the values a new record starts with).
TEST_F(SkeletonCollisionTest, AFreshSkeletonWithoutAnimationsIsPosedByItsFirstUpdate) {
    Skeleton still;
    ASSERT_TRUE(still.Build(R"({"bones": [{"name": "root"}], "slots": [{"name": "b", "bone": "root", "attachment": "q"}],
      "skins": [{"name": "default", "attachments": {"b": {"q": {"type": "bbox", "vertices": [-5, -5, 5, -5, 5, 5, -5, 5]}}}}]})"))
        << still.error;
    CSkeletonInstance k(&still.sprite);
    EXPECT_TRUE(k.CollidePoint(0, 0, 0, 1, 1, 0, 1, 1));
    float box[4];
    ASSERT_TRUE(k.GetBoundingBox(box, 0, 10, 10, 1, 1, 0));
    EXPECT_FLOAT_EQ(box[0], 5);
    EXPECT_FLOAT_EQ(box[2], 15);
}

TEST_F(SkeletonCollisionTest, BoundsFollowThePoseAndItsAngle) {
    float box[4];
    ASSERT_TRUE(k_->GetBoundingBox(box, 0, 100, 50, 1, 1, 0));
    EXPECT_FLOAT_EQ(box[0], 90);
    EXPECT_FLOAT_EQ(box[1], 40);
    EXPECT_FLOAT_EQ(box[2], 130);  // the triangle reaches x 30
    EXPECT_FLOAT_EQ(box[3], 60);
    // Frame 10 of 40 turns the arm a quarter: the triangle swings across the
    // vertical axis, 20..30 from the origin.
    ASSERT_TRUE(k_->GetBoundingBox(box, 10, 0, 0, 1, 1, 0));
    EXPECT_NEAR(box[3] - box[1], 40, 1e-3);
    EXPECT_NEAR(box[0], -10, 1e-3);
    EXPECT_NEAR(box[2], 10, 1e-3);
    // Angle 90 turns the square and triangle with it.
    ASSERT_TRUE(k_->GetBoundingBox(box, 0, 0, 0, 1, 1, 90));
    EXPECT_NEAR(box[1], -30, 1e-3);
    EXPECT_NEAR(box[3], 10, 1e-3);

    EXPECT_EQ(k_->GetBoundsCount(), 2);
    std::string name;
    int32_t n = 0;
    std::vector<float> points;
    ASSERT_TRUE(k_->GetBoundsPolygon(1, &name, &n, &points));
    EXPECT_EQ(name, "tri");
    EXPECT_EQ(n, 3);
    EXPECT_EQ(points.size(), 6u);
    EXPECT_FALSE(k_->GetBoundsPolygon(2, &name, &n, &points));  // n equal to the count
    EXPECT_FALSE(k_->GetBoundsPolygon(-1, &name, &n, &points));
    float a, b, c, d;
    ASSERT_TRUE(k_->GetBoundsMinMax(&a, &b, &c, &d));
    EXPECT_NEAR(b, -30, 1e-3);
}

TEST_F(SkeletonCollisionTest, SlotPickingTopmostFirstClearedAndRelative) {
    std::vector<std::string> list = {"stale"};
    // (1, 1): s3 region, s4 mesh, s5 region and the square overlap there;
    // the clipping slot is never picked.
    fx_.sprite.FindSlotsAtPoint(nullptr, nullptr, nullptr, 0, 1, 1, 0, 1, 1, &list);
    EXPECT_EQ(list, (std::vector<std::string>{"box", "s5", "s4", "s3"}));
    // Only the square's polygon at (7, 7).
    fx_.sprite.FindSlotsAtPoint(nullptr, nullptr, nullptr, 0, 1, 1, 0, 7, 7, &list);
    EXPECT_EQ(list, (std::vector<std::string>{"box"}));
    // The left region and nothing else.
    fx_.sprite.FindSlotsAtPoint(nullptr, nullptr, nullptr, 0, 1, 1, 0, -20, 1, &list);
    EXPECT_EQ(list, (std::vector<std::string>{"s1"}));
    fx_.sprite.FindSlotsAtPoint(nullptr, nullptr, nullptr, 0, 1, 1, 0, 500, 500, &list);
    EXPECT_TRUE(list.empty());
    // A scale of 2 moves the left region to x -48..-32.
    fx_.sprite.FindSlotsAtPoint(nullptr, nullptr, nullptr, 0, 2, 2, 0, -40, 0, &list);
    EXPECT_EQ(list, (std::vector<std::string>{"s1"}));
    fx_.sprite.FindSlotsAtPoint(nullptr, nullptr, nullptr, 0, 1, 1, 0, 0, 0, nullptr);  // no list: nothing
}

TEST_F(SkeletonCollisionTest, PointInMeshByItsTriangles) {
    k_->Update(0, 1, 1, 0, nullptr, nullptr);
    const spine::Slot* mesh = k_->skeleton->FindSlot("s4");
    ASSERT_NE(mesh, nullptr);
    EXPECT_TRUE(PointInMeshAttachment(mesh, 1, 1));
    EXPECT_TRUE(PointInMeshAttachment(mesh, -3, 2));  // the other triangle
    EXPECT_FALSE(PointInMeshAttachment(mesh, 5, 0));
    EXPECT_FALSE(PointInMeshAttachment(k_->skeleton->FindSlot("s3"), 0, 0));  // not a mesh
}

}  // namespace
}  // namespace skeleton_collision_test

namespace skeleton_collision_test {
namespace {

// Instances colliding through their sprite or mask skeleton.
class SkeletonInstanceCollisionTest : public ::testing::Test {
  protected:
    void SetUp() override {
        Sprite_ResetTable();
        GameSpeed_SetFPS(&g_GameSpeed, 60);
        skeleton_ = Sprite_AddEmpty("spr_skeleton");
        CSprite* s = Sprite_Data(skeleton_);
        s->kind = kSpriteKindSkeleton;
        s->frameCount = kSpriteSkeletonFrameCount;
        s->collisionKind = kSpriteCollisionSkeleton;
        s->playbackSpeedType = 1;
        s->playbackSpeed = 1;
        s->skeleton = new CSkeletonSprite();
        spine::SetAtlasPageHooks(nullptr, nullptr);
        s->skeleton->atlas =
            spine::Atlas_Create(skeleton_fixture::kAtlas, std::strlen(skeleton_fixture::kAtlas), "", nullptr);
        s->skeleton->json = new spine::SkeletonJson(s->skeleton->atlas);
        s->skeleton->skeletonData =
            s->skeleton->json->ReadSkeletonData(skeleton_fixture::kJson, std::strlen(skeleton_fixture::kJson));
        ASSERT_TRUE(s->skeleton->IsLoaded());
        // A 16 x 16 precise sprite whose top-left 4 x 4 pixels are set.
        bitmap_ = Sprite_AddEmpty("spr_dot");
        CSprite* b = Sprite_Data(bitmap_);
        b->frameCount = 1;
        b->width = b->height = 16;
        b->bboxLeft = 0, b->bboxTop = 0, b->bboxRight = 15, b->bboxBottom = 15;
        b->collisionKind = kSpriteCollisionPrecise;
        bits_.assign(2 * 16, 0);
        for (int y = 0; y < 4; ++y) bits_[size_t(y) * 2] = 0xF0;
        b->fileMasks = bits_.data();
        b->fileMaskCount = 1;
    }
    void TearDown() override {
        for (CInstance* i : instances_) delete i;
        Sprite_Data(bitmap_)->fileMasks = nullptr;
        Sprite_ResetTable();
        GameSpeed_Reset(&g_GameSpeed);
    }
    CInstance* Make(int32_t sprite, float x, float y) {
        CInstance* i = new CInstance(0, 0, 900 + int32_t(instances_.size()), 0, false);
        instances_.push_back(i);
        i->SetSpriteIndex(sprite);
        i->x = x, i->y = y;
        i->instanceFlags |= kInstanceBBoxDirty;
        return i;
    }
    int32_t skeleton_ = -1, bitmap_ = -1;
    std::vector<uint8_t> bits_;
    std::vector<CInstance*> instances_;
};

TEST_F(SkeletonInstanceCollisionTest, BoxesFollowThePoseAndPreciseTestsUseThePolygons) {
    CInstance* a = Make(skeleton_, 100, 50);
    a->RefreshCollisionBounds(true);
    EXPECT_FLOAT_EQ(a->bboxLeft, 90);
    EXPECT_FLOAT_EQ(a->bboxTop, 40);
    EXPECT_FLOAT_EQ(a->bboxRight, 130);
    EXPECT_FLOAT_EQ(a->bboxBottom, 60);
    EXPECT_NE(a->instanceFlags & kInstancePrecise, 0u);
    // Frame 10: the arm's triangle stands upright; the box follows without
    // being marked out of date.
    a->imageIndex = 10;
    a->RefreshCollisionBounds(true);
    EXPECT_NEAR(a->bboxBottom - a->bboxTop, 40, 1e-3);
    EXPECT_NEAR(a->bboxRight, 110, 1e-3);
    a->imageIndex = 0;

    EXPECT_TRUE(a->Collision_Point(125, 50, true));    // in the triangle
    EXPECT_FALSE(a->Collision_Point(115, 50, true));   // in the box, outside the polygons
    EXPECT_TRUE(a->Collision_Point(115, 50, false));   // the box alone
    EXPECT_TRUE(a->Collision_Rectangle(105, 45, 115, 55, true));
    EXPECT_FALSE(a->Collision_Rectangle(112, 41, 118, 45, true));
    EXPECT_TRUE(a->Collision_Line(95, 50, 105, 50, false));

    // Against the precise sprite: its set pixels inside the square, then
    // between the square and the triangle.
    CInstance* dot = Make(bitmap_, 105, 41);
    EXPECT_TRUE(Collision_Instance(a, dot, true));
    EXPECT_TRUE(Collision_Instance(dot, a, true));
    dot->x = 112;
    dot->instanceFlags |= kInstanceBBoxDirty;
    EXPECT_FALSE(Collision_Instance(a, dot, true));

    // Two skeleton instances: crossing squares, then far apart.
    CInstance* b = Make(skeleton_, 115, 50);
    EXPECT_TRUE(Collision_Instance(a, b, true));
    b->x = 400;
    b->instanceFlags |= kInstanceBBoxDirty;
    EXPECT_FALSE(Collision_Instance(a, b, true));
}

TEST_F(SkeletonInstanceCollisionTest, MaskSkeletonIsMadeAndDroppedWithMaskIndex) {
    CInstance* i = Make(bitmap_, 50, 50);
    i->RefreshCollisionBounds(true);
    EXPECT_FLOAT_EQ(i->bboxRight, 66);
    i->SetMaskIndex(skeleton_);
    i->RefreshCollisionBounds(true);
    ASSERT_NE(i->maskSkeleton, nullptr);
    EXPECT_EQ(i->GetCollisionSkeleton(), i->maskSkeleton);
    EXPECT_FLOAT_EQ(i->bboxLeft, 40);
    EXPECT_FLOAT_EQ(i->bboxRight, 80);
    // The mask skeleton is posed at frame 0 whatever image_index says.
    i->imageIndex = 10;
    i->RefreshCollisionBounds(true);
    EXPECT_FLOAT_EQ(i->bboxRight, 80);
    EXPECT_TRUE(i->Collision_Point(75, 50, true));
    i->SetMaskIndex(bitmap_);
    EXPECT_EQ(i->GetMaskSkeleton(), nullptr);
    EXPECT_NE(i->instanceFlags & kInstanceBBoxDirty, 0u);
    i->RefreshCollisionBounds(true);
    EXPECT_FLOAT_EQ(i->bboxRight, 66);
}

}  // namespace
}  // namespace skeleton_collision_test

namespace skeleton_collision_test {
namespace {

// The sprite side: pose bounds, the skin search, the size and the sprite box.
TEST_F(SkeletonCollisionTest, PoseBoundsSizeAndSpriteBox) {
    float r[4];
    ASSERT_TRUE(ComputeSkeletonBounds(k_, r));
    // s1 reaches x -24, the hand x 30; the regions are 8 (hand 4) high.
    EXPECT_EQ(r[0], -24);
    EXPECT_EQ(r[1], -4);
    EXPECT_EQ(r[2], 30);
    EXPECT_EQ(r[3], 4);
    int32_t w = 0, h = 0;
    ASSERT_TRUE(ComputeSkeletonSize(k_, &w, &h));
    EXPECT_EQ(w, 54);
    EXPECT_EQ(h, 8);

    CSprite s;
    s.kind = kSpriteKindSkeleton;
    s.frameCount = kSpriteSkeletonFrameCount;
    s.skeleton = &fx_.sprite;
    s.bboxMode = 1;
    s.width = s.height = 1;
    const bool yDown = spine::g_yDown;
    spine::g_yDown = true;
    s.ComputeBoundingBox();
    EXPECT_EQ(s.bboxLeft, -24);
    EXPECT_EQ(s.bboxTop, -4);
    EXPECT_EQ(s.bboxBottom, 4);
    // With y up the top and bottom are negated.
    spine::g_yDown = false;
    s.ComputeBoundingBox();
    EXPECT_EQ(s.bboxTop, 4);
    EXPECT_EQ(s.bboxBottom, -4);
    spine::g_yDown = yDown;
    s.skeleton = nullptr;  // the fixture owns it
}

TEST_F(SkeletonCollisionTest, SkinSearchTakesTheFirstSkinShowingAVertex) {
    Skeleton fx;
    ASSERT_TRUE(fx.Build(R"({"bones": [{"name": "root"}],
      "slots": [{"name": "s", "bone": "root", "attachment": "r"}, {"name": "far", "bone": "root", "attachment": "f"}],
      "skins": [{"name": "empty", "attachments": {"s": {"box": {"type": "bbox", "vertices": [0, 0, 1, 0, 1, 1]}}}},
                {"name": "b", "attachments": {"s": {"r": {"path": "ra", "x": 100, "width": 10, "height": 2}}}},
                {"name": "c", "attachments": {"s": {"r": {"path": "ra", "width": 50, "height": 50}}}},
                {"name": "huge", "attachments": {"far": {"f": {"path": "ra", "x": 1e20, "width": 2, "height": 2}}}}]})"))
        << fx.error;
    CSkeletonInstance k(&fx.sprite);
    float r[4];
    ASSERT_TRUE(ComputeSkeletonBounds(&k, r));
    EXPECT_EQ(r[0], 95);
    EXPECT_EQ(r[2], 105);
    // Only a vertex past the 32-bit range: nothing is seen.
    k.skeleton->SetSkin(fx.sprite.skeletonData->FindSkin("huge"));
    for (spine::Slot* slot : k.skeleton->slots) slot->attachment = nullptr;
    k.skeleton->slots[1]->attachment = fx.sprite.skeletonData->FindSkin("huge")->GetAttachment(1, "f");
    k.skeleton->UpdateWorldTransform();
    EXPECT_FALSE(GetSkeletonPoseBounds(k.skeleton, r));
}

TEST_F(SkeletonInstanceCollisionTest, FindSkeletonSlotTakesThePointRelativeToTheInstance) {
    CInstance* a = Make(skeleton_, 100, 50);
    std::vector<std::string> slots = {"stale"};
    ASSERT_TRUE(FindSkeletonSlot(Sprite_Data(skeleton_), a, 101, 51, &slots));
    EXPECT_EQ(slots, (std::vector<std::string>{"box", "s5", "s4", "s3"}));
    ASSERT_TRUE(FindSkeletonSlot(Sprite_Data(skeleton_), a, 80, 51, &slots));
    EXPECT_EQ(slots, (std::vector<std::string>{"s1"}));
    EXPECT_FALSE(FindSkeletonSlot(Sprite_Data(bitmap_), a, 101, 51, &slots));  // not a skeleton sprite
    EXPECT_FALSE(FindSkeletonSlot(Sprite_Data(skeleton_), nullptr, 101, 51, &slots));
}

}  // namespace
}  // namespace skeleton_collision_test
