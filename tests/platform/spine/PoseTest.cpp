// Posing: world transforms, attachments' world vertices, skins, timelines,
// mixing, events, bounds and clipping.
#include <cmath>
#include <functional>
#include <utility>
#include <vector>

#include "SpineFixture.h"

namespace spine_test {
namespace {

using Pose = SpineTest;

// Owns the skeleton for one test and disposes of it on every way out of the scope, including the
// early return of a failed ASSERT. The skeleton data is not released here.
struct SkeletonHolder {
    spine::Skeleton* s;
    explicit SkeletonHolder(spine::SkeletonData* d) : s(spine::Skeleton_Create(d)) {}
    ~SkeletonHolder() { spine::Skeleton_Dispose(s); }
};

TEST_F(Pose, TwoBoneChainWorldPositionsWithYDownOffAndOn) {
    SkeletonHolder h(Load());
    spine::Skeleton& s = *h.s;
    spine::Bone& upper = *s.FindBone("upper");
    spine::Bone& lower = *s.FindBone("lower");
    // The upper bone sits at (10, 0) and the lower one 10 along its x axis. Turned by 90 degrees
    // that offset points up, so the lower bone lands at (10, 10).
    upper.rotation = 90;
    // Changing a bone's local fields does not move its world values; this call has to follow each
    // change before they are read.
    s.UpdateWorldTransform();
    EXPECT_NEAR(upper.worldX, 10, 1e-4);
    EXPECT_NEAR(lower.worldX, 10, 1e-4);
    EXPECT_NEAR(lower.worldY, 10, 1e-4);
    EXPECT_NEAR(lower.WorldRotationX(), 90, 1e-3);

    // The flag is global and takes effect at the next update, where it mirrors the y axis: 10
    // becomes -10. It is set back to false before the next step.
    spine::g_yDown = true;
    s.UpdateWorldTransform();
    EXPECT_NEAR(lower.worldX, 10, 1e-4);
    EXPECT_NEAR(lower.worldY, -10, 1e-4);

    // A parent scaled by 2 and rotated by 90 carries its child twice as far.
    spine::g_yDown = false;
    upper.scaleX = 2;
    // The skeleton's own position is added to every world position, so x becomes 100 + 10 = 110,
    // while y is the child's offset of 10 times the scale of 2.
    s.x = 100;
    s.UpdateWorldTransform();
    EXPECT_NEAR(lower.worldX, 110, 1e-4);
    EXPECT_NEAR(lower.worldY, 20, 1e-4);
    EXPECT_NEAR(lower.WorldScaleX(), 2, 1e-5);
    float lx, ly;
    // The way back must undo both rotation and scale: the world offset (0, 20) from the upper bone
    // is (10, 0) in its local space.
    upper.WorldToLocal(lower.worldX, lower.worldY, lx, ly);
    EXPECT_NEAR(lx, 10, 1e-4);
    EXPECT_NEAR(ly, 0, 1e-4);
}

TEST_F(Pose, RegionCornersAndUVsAndMeshWorldVertices) {
    SkeletonHolder h(Load());
    spine::Skeleton& s = *h.s;
    s.UpdateWorldTransform();
    spine::Slot& head = *s.FindSlot("s_head");
    ASSERT_NE(head.attachment, nullptr);
    ASSERT_EQ(head.attachment->type, spine::AttachmentType::Region);
    auto& region = *static_cast<spine::RegionAttachment*>(head.attachment);
    float w[8];
    // The last two arguments are the offset and the stride in floats, so the corners are written
    // as packed x, y pairs.
    region.ComputeWorldVertices(*head.bone, w, 0, 2);
    // The order is bottom left, top left, top right, bottom right, making a rectangle 32 wide and
    // 16 high. The UVs use the same order with v growing downwards, so the bottom corners have the
    // larger v.
    const float corners[8] = {-1, -8, -1, 8, 31, 8, 31, -8};
    const float uvs[8] = {0, 0.5f, 0, 0, 0.5f, 0, 0.5f, 0.5f};
    for (int i = 0; i < 8; ++i) {
        EXPECT_NEAR(w[i], corners[i], 1e-4) << i;
        EXPECT_FLOAT_EQ(region.uvs[i], uvs[i]) << i;
    }
    // The attachment points at the atlas's own region object, compared by address.
    EXPECT_EQ(region.rendererObject, atlas_->FindRegion("head"));

    head.bone->rotation = 90;
    s.UpdateWorldTransform();
    // The mesh is put into the slot directly, without changing the skin; the lookup takes the
    // slot's index and the attachment's name.
    head.attachment = s.GetAttachment(head.data->index, "mesh");
    ASSERT_NE(head.attachment, nullptr);
    auto& mesh = *static_cast<spine::MeshAttachment*>(head.attachment);
    // The length counts floats, two for each of the three vertices.
    ASSERT_EQ(mesh.WorldVerticesLength(), 6);
    float mv[6];
    mesh.ComputeWorldVertices(head, 0, 6, mv, 0, 2);
    const float expect[6] = {10, 0, 10, 10, 0, 10};
    for (int i = 0; i < 6; ++i) EXPECT_NEAR(mv[i], expect[i], 1e-4) << i;
    EXPECT_FLOAT_EQ(mesh.uvs[2], 1);  // gem fills its page
}

// A weighted mesh: each vertex the weighted sum of its place in each of its
// bones, following the bones as they move.
TEST_F(Pose, WeightedMeshVerticesFollowTheirBones) {
    // Each weighted vertex is a bone count followed by bone index, x, y and weight for each bone.
    // The middle vertex has two bones: (2, 0) in bone 1 and (0, 4) in bone 2, half each.
    const char* skeleton = R"({
      "bones": [{"name": "root"}, {"name": "a", "parent": "root", "x": 10}, {"name": "b", "parent": "root", "y": 20}],
      "slots": [{"name": "s", "bone": "root", "attachment": "m"}],
      "skins": [{"name": "default", "attachments": {"s": {"m": {"type": "mesh", "path": "gem",
        "vertices": [1, 1, 0, 0, 1,   2, 1, 2, 0, 0.5, 2, 0, 4, 0.5,   1, 2, 1, 1, 1],
        "uvs": [0, 0, 1, 0, 1, 1], "triangles": [0, 1, 2]}}}}]})";
    SkeletonHolder h(Load(skeleton));
    spine::Skeleton& s = *h.s;
    spine::Slot& slot = *s.FindSlot("s");
    ASSERT_NE(slot.attachment, nullptr);
    const auto& mesh = *static_cast<spine::MeshAttachment*>(slot.attachment);
    ASSERT_EQ(mesh.WorldVerticesLength(), 6);
    struct Case {
        float rotationA;
        float expect[6];
    };
    // Unrotated, the middle vertex is half of (12, 0) plus half of (0, 24), which is (6, 12). With
    // bone a at 90 degrees its share becomes (10, 2) and the sum (5, 13). The first vertex lies on
    // a's origin and the third belongs to b alone, so neither moves.
    for (const Case& c : {Case{0, {10, 0, 6, 12, 1, 21}}, Case{90, {10, 0, 5, 13, 1, 21}}}) {
        SCOPED_TRACE(c.rotationA);
        s.FindBone("a")->rotation = c.rotationA;
        s.UpdateWorldTransform();
        float w[6];
        mesh.ComputeWorldVertices(slot, 0, 6, w, 0, 2);
        for (int i = 0; i < 6; ++i) EXPECT_NEAR(w[i], c.expect[i], 1e-4) << i;
        float tail[2];  // a range from the second vertex on
        // Start and count are in floats, so 2, 2 means the second vertex. Weighted vertices take
        // up different amounts of data, so the start has to be found by the bone counts of the
        // vertices before it.
        mesh.ComputeWorldVertices(slot, 2, 2, tail, 0, 2);
        EXPECT_NEAR(tail[0], c.expect[2], 1e-4);
        EXPECT_NEAR(tail[1], c.expect[3], 1e-4);
    }
}

TEST_F(Pose, SkinSwitchReattachesSetupAttachmentsAndMissingNamesGiveNull) {
    SkeletonHolder h(Load());
    spine::Skeleton& s = *h.s;
    spine::Slot& head = *s.FindSlot("s_head");
    spine::Slot& body = *s.FindSlot("s_body");
    // Kept to show that the switch replaces the attachment object itself.
    spine::Attachment* defaultHead = head.attachment;
    ASSERT_NE(defaultHead, nullptr);
    ASSERT_TRUE(s.SetSkinByName("alt"));
    ASSERT_NE(head.attachment, defaultHead);
    EXPECT_EQ(static_cast<spine::RegionAttachment*>(head.attachment)->path, "gem");
    // The body slot still shows the default skin's attachment after the switch to "alt".
    EXPECT_EQ(body.attachment, s.data->defaultSkin->GetAttachment(body.data->index, "body"));
    // From "alt" to "extra": extra has no "head", so the slot keeps what it shows.
    spine::Attachment* altHead = head.attachment;
    ASSERT_TRUE(s.SetSkinByName("extra"));
    EXPECT_EQ(head.attachment, altHead);
    // A lookup tries the current skin and can fall back on the default one; these two lines take
    // one name from each.
    EXPECT_NE(s.GetAttachment(body.data->index, "other"), nullptr);   // current skin
    EXPECT_NE(s.GetAttachment(head.data->index, "mesh"), nullptr);    // default skin
    // A failed switch must leave the current skin in place, which the next line checks.
    EXPECT_FALSE(s.SetSkinByName("missing"));
    EXPECT_EQ(s.skin, s.data->FindSkin("extra"));
    EXPECT_EQ(s.FindBone("missing"), nullptr);
    EXPECT_EQ(s.FindSlot("missing"), nullptr);
    EXPECT_EQ(s.GetAttachment(head.data->index, "missing"), nullptr);
    // An unknown attachment name is reported as failure.
    EXPECT_FALSE(s.SetAttachment("s_head", "missing"));
    EXPECT_TRUE(s.SetAttachment("s_head", ""));
    EXPECT_EQ(head.attachment, nullptr);
}

// Each case resets the skeleton, applies one animation at one time and then runs its check. The
// checks hold references into the skeleton, so they read the pose as it is when they are called.
TEST_F(Pose, EachTimelineKindSampledLinearAndStepped) {
    SkeletonHolder h(Load());
    spine::Skeleton& s = *h.s;
    const spine::Bone& upper = *s.FindBone("upper");
    const spine::Slot& head = *s.FindSlot("s_head");
    struct Case {
        const char* animation;
        float time;
        std::function<void()> check;
    };
    // "rot" goes from 0 to 90 in one second, giving 45 half way, and holds its last value past the
    // end. "stepped" keeps the old value right up to its key and takes the new one exactly at it.
    const Case cases[] = {
        {"rot", 0.5f, [&] { EXPECT_NEAR(upper.rotation, 45, 1e-4); }},
        {"rot", 3.0f, [&] { EXPECT_NEAR(upper.rotation, 90, 1e-4); }},
        {"stepped", 0.99f, [&] { EXPECT_EQ(upper.rotation, 0); }},
        {"stepped", 1.0f, [&] { EXPECT_EQ(upper.rotation, 90); }},
        {"move", 0.5f, [&] {
             // Translation is added to the setup position: upper starts at x = 10, so 20 means an
             // offset of 10 at this time.
             EXPECT_NEAR(upper.x, 20, 1e-4);
             EXPECT_NEAR(upper.y, 10, 1e-4);
             EXPECT_NEAR(upper.scaleX, 2, 1e-5);
             EXPECT_NEAR(upper.scaleY, 1.5, 1e-5);
         }},
        {"look", 0.25f, [&] {
             // Attachments are not blended: the slot shows the name of the last key passed, "head"
             // here, "mesh" at 0.6 and nothing at 0.8. The colour in the same animation is
             // interpolated.
             EXPECT_EQ(head.attachment, s.GetAttachment(head.data->index, "head"));
             EXPECT_NEAR(head.color.r, 0.25, 1e-5);
             EXPECT_NEAR(head.color.a, 0.75, 1e-5);
             EXPECT_EQ(s.drawOrder[0], s.slots[0]);  // before its first key
         }},
        {"look", 0.6f, [&] {
             EXPECT_EQ(head.attachment, s.GetAttachment(head.data->index, "mesh"));
             // Once its key is reached, the draw order puts the clip slot first and the body slot
             // last. Only drawOrder is rearranged, so slots can still be used as the setup order.
             EXPECT_EQ(s.drawOrder[0], s.FindSlot("s_clip"));
             EXPECT_EQ(s.drawOrder[3], s.FindSlot("s_body"));
         }},
        {"look", 0.8f, [&] { EXPECT_EQ(head.attachment, nullptr); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.animation) + " at " + std::to_string(c.time));
        // An animation writes only what it has timelines for, so without the reset a rotation of
        // 90 from one case would still be there in the next.
        s.SetToSetupPose();
        spine::Animation_Apply(*s.data->FindAnimation(c.animation), s, c.time, 1);
        c.check();
    }
}

// The state is built from the address of the data, so data must stay declared first: members are
// initialised in the order of declaration and destroyed in reverse.
struct StateHolder {
    spine::AnimationStateData data;
    spine::AnimationState state;
    explicit StateHolder(spine::SkeletonData* d) : data(d), state(&data) {}
};

TEST_F(Pose, HalfWayMixAndEmptyAnimationMixingToSetup) {
    SkeletonHolder h(Load());
    spine::Skeleton& s = *h.s;
    {
        StateHolder st(data_);
        // Sets the length of the mix for this pair in this direction, in seconds.
        // SetAnimationByName picks it up when "hold90" follows "hold0".
        st.data.SetMixByName("hold0", "hold90", 1);
        st.data.SetMixByName("hold0", "missing", 5);  // ignored
        EXPECT_EQ(st.data.mixes.size(), 1u);
        const spine::Bone& upper = *s.FindBone("upper");
        // Nothing plays on the track before this, so the first animation applies in full with no
        // mix.
        st.state.SetAnimationByName(0, "hold0", true);
        st.state.Apply(s);
        EXPECT_EQ(upper.rotation, 0);
        // The new entry becomes current at once and keeps the old one in mixingFrom for as long as
        // the mix lasts.
        spine::TrackEntry* e = st.state.SetAnimationByName(0, "hold90", true);
        ASSERT_NE(e->mixingFrom, nullptr);
        EXPECT_FLOAT_EQ(e->mixDuration, 1);
        // Half of a one-second mix between 0 and 90 degrees gives 45.
        st.state.Update(0.5f);
        st.state.Apply(s);
        EXPECT_NEAR(upper.rotation, 45, 1e-4);
        // The mix time is now 0.5 + 0.6 = 1.1, past the duration of 1, so the old entry is dropped
        // and the new one applies in full.
        st.state.Update(0.6f);
        st.state.Apply(s);
        EXPECT_EQ(e->mixingFrom, nullptr);
        EXPECT_NEAR(upper.rotation, 90, 1e-4);

        // Non-finite deltas change nothing.
        const float before = e->trackTime;
        st.state.Update(NAN);
        st.state.Update(INFINITY);
        // NaN is equal to nothing, itself included, so this comparison would also fail if it had
        // got into the time.
        EXPECT_EQ(e->trackTime, before);
        // A huge finite delta is one step, not a walk over loops.
        st.state.Update(1e30f);
        // The looped time must still be a usable number after the huge step.
        EXPECT_TRUE(std::isfinite(e->AnimationTime()));
    }
    {
        // A fresh state on the same skeleton, which still has the rotation from the block above.
        // Only x is checked here, so that does not matter.
        StateHolder st(data_);
        const spine::Bone& upper = *s.FindBone("upper");
        st.state.SetAnimationByName(0, "far", false);
        st.state.Apply(s);
        EXPECT_NEAR(upper.x, 20, 1e-4);
        // An empty animation has no values of its own, so mixing to it leads back to the setup
        // pose: from x = 20 to the setup value 10, with 15 half way through the one-second mix.
        spine::TrackEntry* e = st.state.SetEmptyAnimation(0, 1);
        EXPECT_EQ(st.state.GetCurrent(0), e);
        EXPECT_EQ(e->animation, spine::EmptyAnimation());
        st.state.Update(0.5f);
        st.state.Apply(s);
        EXPECT_NEAR(upper.x, 15, 1e-4);
        st.state.Update(0.6f);
        st.state.Apply(s);
        EXPECT_NEAR(upper.x, 10, 1e-4);
        // Clearing removes even the empty entry. Asking for a track that was never used gives null
        // as well, not an error.
        st.state.ClearTrack(0);
        EXPECT_EQ(st.state.GetCurrent(0), nullptr);
        EXPECT_EQ(st.state.GetCurrent(7), nullptr);
    }
}

// What the listener has heard since the last reset. The three lists grow together, so equal
// positions belong to the same event.
struct Heard {
    std::vector<std::string> names;
    std::vector<int> ints;
    std::vector<std::string> strings;
    int completes = 0;
};
// The listener is a plain function without a place for test data, so its record is global. Each
// test that listens must reset it first.
Heard g_heard;
void Listen(spine::AnimationState*, int type, spine::TrackEntry*, const spine::Event* ev) {
    if (type == spine::EventComplete) ++g_heard.completes;
    // Other notifications stop here, so ev is read only for events keyed in an animation.
    if (type != spine::EventEvent) return;
    g_heard.names.push_back(ev->data->name.c_str());
    g_heard.ints.push_back(ev->intValue);
    g_heard.strings.push_back(ev->stringValue);
}

TEST_F(Pose, EventsFireOnceWhenCrossedAtALoopWrapAndNeverOnAnUnchangedTime) {
    SkeletonHolder h(Load());
    StateHolder st(data_);
    st.state.listener = Listen;
    g_heard = Heard();
    using V = std::vector<std::string>;
    st.state.SetAnimationByName(0, "beat", true);
    // The first apply includes time 0 itself, so the "step" event keyed there is raised without
    // any update.
    st.state.Apply(*h.s);
    EXPECT_EQ(g_heard.names, V{"step"});
    st.state.Apply(*h.s);  // unchanged time
    st.state.Update(0.25f);
    st.state.Apply(*h.s);
    EXPECT_EQ(g_heard.names, V{"step"});
    // An event counts as crossed when the time lands exactly on its key, so 0.25 + 0.25 is enough
    // for "hit".
    st.state.Update(0.25f);  // reaches 0.5
    st.state.Apply(*h.s);
    EXPECT_EQ(g_heard.names, (V{"step", "hit"}));
    EXPECT_EQ(g_heard.ints.back(), 3);
    EXPECT_EQ(g_heard.strings.back(), "");
    // From 0.5 to 1.1 the animation passes its end at 1, which counts one completion and raises
    // "step" at the start of the new loop. "hit" is not repeated, since its key was already
    // passed.
    st.state.Update(0.6f);  // wraps to 0.1
    st.state.Apply(*h.s);
    EXPECT_EQ(g_heard.names, (V{"step", "hit", "step"}));
    EXPECT_EQ(g_heard.strings.back(), "left");
    EXPECT_EQ(g_heard.completes, 1);
    // A zero step after the wrap must not raise "step" a second time.
    st.state.Update(0);
    st.state.Apply(*h.s);
    EXPECT_EQ(g_heard.names.size(), 3u);
}

// An entry being mixed out still raises the events its time crosses, and
// none once the mix has ended and it is gone.
TEST_F(Pose, AnEntryBeingMixedOutRaisesItsEventsUntilTheMixEnds) {
    SkeletonHolder h(Load());
    StateHolder st(data_);
    st.state.listener = Listen;
    g_heard = Heard();
    using V = std::vector<std::string>;
    // The one-second mix keeps "beat" alive as mixingFrom while "hold0" is current, which the rest
    // of the test depends on.
    st.data.SetMixByName("beat", "hold0", 1);
    spine::TrackEntry* beat = st.state.SetAnimationByName(0, "beat", true);
    st.state.Apply(*h.s);
    EXPECT_EQ(g_heard.names, V{"step"});
    spine::TrackEntry* next = st.state.SetAnimationByName(0, "hold0", true);
    ASSERT_EQ(next->mixingFrom, beat);
    // The old entry's time keeps running during the mix.
    st.state.Update(0.6f);  // beat crosses 0.5 while mixed out
    st.state.Apply(*h.s);
    EXPECT_EQ(g_heard.names, (V{"step", "hit"}));
    EXPECT_EQ(g_heard.ints.back(), 3);
    st.state.Apply(*h.s);  // unchanged time: nothing again
    EXPECT_EQ(g_heard.names.size(), 2u);
    st.state.Update(0.6f);  // the mix ends at 1.2: beat wraps, raising step, then goes
    st.state.Apply(*h.s);
    EXPECT_EQ(next->mixingFrom, nullptr);
    EXPECT_EQ(g_heard.names, (V{"step", "hit", "step"}));
    // At 1.7 "beat" would have passed its "hit" key again at 1.5, so a count that stays at 3 shows
    // that the entry is really gone.
    st.state.Update(0.5f);
    st.state.Apply(*h.s);
    EXPECT_EQ(g_heard.names.size(), 3u);
}

TEST_F(Pose, PointInPolygonOnEdgesAndCornersAndSegmentHits) {
    using P = spine::Vec<float>;
    // Corners run from (x0, y0) along x first, each side 10 long. The four squares below form a 2
    // by 2 grid that meets at (10, 10).
    auto square = [](float x0, float y0) { return P{x0, y0, x0 + 10, y0, x0 + 10, y0 + 10, x0, y0 + 10}; };
    const P a = square(0, 0), b = square(10, 0), c = square(0, 10), d = square(10, 10);
    // A point on a shared edge or corner lies in exactly one of the polygons around it.
    struct Pt {
        float x, y;
        int within;
    };
    // (10, 5) lies on the edge between a and b, and (10, 10) is a corner of all four. If edges
    // always counted as inside, the sums would be 2 and 4; if they never did, 0.
    for (Pt p : {Pt{10, 5, 1}, Pt{5, 10, 1}, Pt{10, 10, 1}, Pt{5, 5, 1}, Pt{-1, 5, 0}, Pt{21, 5, 0}}) {
        int n = 0;
        // Each hit adds 1, so n is the number of squares that claim the point.
        for (const P* poly : {&a, &b, &c, &d}) n += spine::SkeletonBounds::PolygonContainsPoint(*poly, p.x, p.y);
        EXPECT_EQ(n, p.within) << p.x << "," << p.y;
    }

    SkeletonHolder h(Load());
    h.s->UpdateWorldTransform();
    spine::SkeletonBounds bounds;
    // World transforms must be up to date first, as the bounds are taken from the posed skeleton.
    bounds.Update(*h.s, true);
    ASSERT_EQ(bounds.polygons.size(), 1u);
    EXPECT_EQ(bounds.maxX, 10);
    // The bounding box includes its far corner, unlike the polygon test, which gives a shared
    // corner to one polygon only.
    EXPECT_TRUE(bounds.AabbContainsPoint(10, 10));
    EXPECT_NE(bounds.ContainsPoint(5, 5), nullptr);
    EXPECT_EQ(bounds.ContainsPoint(15, 5), nullptr);
    struct Seg {
        float x1, y1, x2, y2;
        bool hit;
    };
    // A segment hits by touching an edge: ending on the corner (0, 0) and running along the side y
    // = 0 both count. The one from (2, 2) to (3, 3) lies wholly inside, crosses no edge and so
    // does not hit.
    for (Seg s : {Seg{-5, 5, 15, 5, true}, Seg{-5, -5, 0, 0, true}, Seg{-5, -5, -1, 20, false}, Seg{2, 2, 3, 3, false},
                  Seg{-5, 0, 15, 0, true}})
        EXPECT_EQ(bounds.IntersectsSegment(s.x1, s.y1, s.x2, s.y2) != nullptr, s.hit) << s.x1 << "," << s.y1;
}

// Convex and concave clip polygons of either winding: the clipped triangles
// cover the overlap exactly once and carry the quad's UVs.
TEST_F(Pose, QuadClippedByConvexAndConcavePolygonsKeepsItsAreaAndInterpolatedUVs) {
    SkeletonHolder h(Load());
    h.s->UpdateWorldTransform();
    spine::Slot& slot = *h.s->FindSlot("s_clip");
    // A square with sides of 10 whose UVs run from 0 to 1, so at each point the UV is the position
    // divided by 10. The check on the clipped vertices relies on this.
    const float quad[8] = {0, 0, 10, 0, 10, 10, 0, 10};
    const float uvs[8] = {0, 0, 1, 0, 1, 1, 0, 1};
    const uint16_t tris[6] = {0, 1, 2, 0, 2, 3};
    using P = spine::Vec<float>;
    // Swaps whole x, y pairs from both ends, which turns the winding round while keeping every
    // corner. Reversing single floats would exchange x and y.
    auto reversed = [](P p) {
        for (size_t i = 0, j = p.size() - 2; i < j; i += 2, j -= 2) std::swap(p[i], p[j]), std::swap(p[i + 1], p[j + 1]);
        return p;
    };
    // Legs of 8 give an area of 8 * 8 / 2 = 32.
    const P triangle{1, 1, 9, 1, 1, 9};
    // A bar of 8 by 3 plus an upright of 3 by 5: 24 + 15 = 39.
    const P ell{1, 1, 9, 1, 9, 4, 4, 4, 4, 9, 1, 9};                // concave, inside the quad
    // The notch has its tip at (5, 5) and reaches the quad's top side from (0, 10) to (10, 10),
    // taking 10 * 5 / 2 = 25 from the quad's 100 and leaving 75.
    const P chevron{-5, -5, 15, -5, 15, 15, 5, 5, -5, 15};          // concave, past the quad's sides
    struct Case {
        const char* what;
        P polygon;
        float area;
    };
    for (const Case& c : {Case{"triangle", triangle, 32}, Case{"triangle clockwise", reversed(triangle), 32},
                          Case{"L", ell, 39}, Case{"L clockwise", reversed(ell), 39},
                          Case{"chevron", chevron, 75}, Case{"chevron clockwise", reversed(chevron), 75}}) {
        SCOPED_TRACE(c.what);
        // Created by hand rather than loaded with the skeleton, so the test releases it itself at
        // the end of each round.
        auto* clip = new spine::ClippingAttachment();
        clip->vertices = c.polygon;
        // Clipping lasts until ClipEnd is called with the slot that has this data. The same slot
        // starts and ends it here.
        clip->endSlot = slot.data;
        spine::SkeletonClipping clipper;
        // The result must be 1 for all six polygons, concave ones included.
        ASSERT_EQ(clipper.ClipStart(slot, clip), 1);
        EXPECT_TRUE(clipper.IsClipping());
        clipper.ClipTriangles(quad, 8, tris, 6, uvs, 2);
        const auto& v = clipper.clippedVertices;
        const auto& t = clipper.clippedTriangles;
        // UVs and positions are parallel arrays of pairs, so one index serves both.
        ASSERT_EQ(clipper.clippedUVs.size(), v.size());
        ASSERT_EQ(t.size() % 3, 0u);
        float area = 0;
        for (size_t i = 0; i < t.size(); i += 3) {
            const float x0 = v[t[i] * 2], y0 = v[t[i] * 2 + 1], x1 = v[t[i + 1] * 2], y1 = v[t[i + 1] * 2 + 1];
            const float x2 = v[t[i + 2] * 2], y2 = v[t[i + 2] * 2 + 1];
            // Half the absolute cross product of two sides, so the winding of a triangle does not
            // matter. Pieces that overlap would make the sum too large and gaps would make it too
            // small.
            area += std::fabs((x1 - x0) * (y2 - y0) - (x2 - x0) * (y1 - y0)) / 2;
        }
        EXPECT_NEAR(area, c.area, 1e-3);  // every part covered once
        for (size_t i = 0; i < v.size(); i += 2) {
            // Holds for the new corners made by cutting as well as for the quad's own, so it shows
            // that UVs are interpolated at the cuts.
            EXPECT_NEAR(clipper.clippedUVs[i], v[i] / 10, 1e-5);
            EXPECT_NEAR(clipper.clippedUVs[i + 1], v[i + 1] / 10, 1e-5);
        }
        clipper.ClipEnd(*h.s->FindSlot("s_body"));  // not the end slot
        EXPECT_TRUE(clipper.IsClipping());
        // Only the slot named as the end switches clipping off.
        clipper.ClipEnd(slot);
        EXPECT_FALSE(clipper.IsClipping());
        spine::Attachment_Release(clip);
    }
}

}  // namespace
}  // namespace spine_test
