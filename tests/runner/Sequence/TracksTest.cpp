// Tracks: construction of every kind code with its store, sibling lists under
// a parent (front and end, moving, detaching), tags, links resolved through
// the track table (late targets, chains, cycles) and the invalid-parent error.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "runner/Code/Error.h"
#include "runner/GC/GCTestSupport.h"
#include "runner/Sequence/Tracks.h"

namespace {

// Tests how sequence tracks are created, chained into sibling lists, linked to each other and
// collected. Tracks come from SequenceTrack_Create, which also enters them in the id table that
// SequenceTrack_Find reads. Tests attach and detach them through the static list functions, then
// read the result back with Children, which checks the list's links as it walks. Links are tags
// that hold a target id, so a chain is resolved when it is asked for and not when it is made.
class SequenceTracks : public GCTest {
protected:
    void SetUp() override {
        // Prototypes left from an earlier test belong to an object table that is gone, so they are
        // dropped before the base class sets up.
        Struct_ForgetSharedPrototypes();
        GCTest::SetUp();
    }
    // Walks the list forward and compares each back link with the node just passed. For an empty
    // list the loop does not run, prev stays null, and lastChild must then be null too.
    static std::vector<CSequenceBaseTrack*> Children(CSequenceBaseTrack* parent) {
        std::vector<CSequenceBaseTrack*> out;
        CSequenceBaseTrack* prev = nullptr;
        for (CSequenceBaseTrack* c = parent->firstChild; c != nullptr; c = c->next) {
            EXPECT_EQ(c->prev, prev) << "the back links follow the list";
            EXPECT_EQ(c->parent, parent);
            prev = c;
            out.push_back(c);
        }
        EXPECT_EQ(parent->lastChild, prev);
        return out;
    }
    static void Link(CSequenceBaseTrack* from, uint32_t toId) { from->AddTag(new TagLink(toId)); }
};

TEST_F(SequenceTracks, EveryKindCodeMakesItsTrackOrNothing) {
    // The range runs past both ends, so codes such as -1, 0, 20 and 21 must give null and not a
    // track of some default kind.
    for (int32_t kind = -1; kind <= 21; ++kind) {
        CSequenceBaseTrack* t = SequenceTrack_Create(kind);
        const bool exists = kind >= 1 && kind <= 19 && kind != 12 && kind != 15 && kind != 16;
        ASSERT_EQ(t != nullptr, exists) << kind;
        if (t == nullptr) continue;
        EXPECT_EQ(t->type, kind);
        EXPECT_EQ(t->kind, OBJECT_KIND_SEQUENCE_TRACK);
        // Kinds 8 to 11 carry no keyframe store. Kind 11 is the one the other tests use as a
        // parent.
        const bool hasStore = kind < 8 || kind > 11;
        EXPECT_EQ(t->GetKeyframeStore() != nullptr, hasStore) << kind;
        if (hasStore) {
            EXPECT_EQ(*t->GetKeyframeStoreRef(), t->GetKeyframeStore());
            EXPECT_EQ(t->GetKeyframeStore()->kind, OBJECT_KIND_KEYFRAME_STORE);
        }
        EXPECT_EQ(SequenceTrack_Find(t->id), t);
    }
}

TEST_F(SequenceTracks, SiblingListsAttachMoveAndDetach) {
    CSequenceBaseTrack* group = SequenceTrack_Create(11);
    CSequenceBaseTrack* a = SequenceTrack_Create(1);
    CSequenceBaseTrack* b = SequenceTrack_Create(1);
    CSequenceBaseTrack* c = SequenceTrack_Create(11);
    // With false each track goes to the front, so adding a, b, c reads back as c, b, a.
    for (CSequenceBaseTrack* t : {a, b, c}) CSequenceBaseTrack::AddSubTrack(group, t, false);
    EXPECT_EQ(Children(group), (std::vector<CSequenceBaseTrack*>{c, b, a}));
    // b still sits in group here. Adding it to c must first take it out of the middle of the old
    // list and join c to a.
    CSequenceBaseTrack::AddSubTrack(c, b, true);
    EXPECT_EQ(Children(group), (std::vector<CSequenceBaseTrack*>{c, a}));
    EXPECT_EQ(Children(c), (std::vector<CSequenceBaseTrack*>{b}));
    CSequenceBaseTrack::AddSubTrack(group, b, true);
    EXPECT_EQ(Children(group), (std::vector<CSequenceBaseTrack*>{c, a, b}));
    EXPECT_TRUE(Children(c).empty());
    CSequenceBaseTrack::RemoveSubTrack(c, a);  // not its parent: nothing
    EXPECT_EQ(Children(group).size(), 3u);
    CSequenceBaseTrack::RemoveSubTrack(group, a);
    EXPECT_EQ(Children(group), (std::vector<CSequenceBaseTrack*>{c, b}));
    EXPECT_EQ(a->parent, nullptr);
    CSequenceBaseTrack* lone = SequenceTrack_Create(11);
    CSequenceBaseTrack::AddSubTrack(lone, a, false);
    CSequenceBaseTrack::RemoveSubTrack(lone, a);
    // Removing the sole child has to clear both ends of the parent's list, and the child's own
    // sibling links as well.
    EXPECT_EQ(lone->firstChild, nullptr);
    EXPECT_EQ(lone->lastChild, nullptr);
    EXPECT_EQ(a->next, nullptr);
    EXPECT_EQ(a->prev, nullptr);
}

TEST_F(SequenceTracks, AParentOfAnotherKindIsRefused) {
    CSequenceBaseTrack* group = SequenceTrack_Create(11);
    CSequenceBaseTrack* t = SequenceTrack_Create(1);
    // A keyframe store is an object but no track, so its kind gives it away as a parent.
    QXObjectBase* stranger = new CKeyFrameStore<CGraphicTrackKey>();
    t->parent = stranger;
    // The counter is global, so the test compares it with its value before the call.
    const int before = g_ErrorRaiseCount;
    CSequenceBaseTrack::AddSubTrack(group, t, false);
    EXPECT_EQ(g_ErrorRaiseCount, before + 1);
    char text[1024];
    Error_CopyLastMessage(text, sizeof text);
    EXPECT_NE(std::strstr(text, "Sequence track has invalid parent"), nullptr) << text;
    EXPECT_EQ(t->parent, stranger) << "the track stays where it was";
    EXPECT_EQ(group->firstChild, nullptr);
    t->parent = nullptr;
}

TEST_F(SequenceTracks, TagsAndLinks) {
    CSequenceBaseTrack* a = SequenceTrack_Create(1);
    EXPECT_TRUE(a->IsVisible());
    EXPECT_TRUE(a->IsEnabled());
    a->AddTag(new TagInvisible());
    a->AddTag(new TagInvisible());  // one per type: the old one goes
    a->AddTag(new TagDisable());
    EXPECT_FALSE(a->IsVisible());
    EXPECT_FALSE(a->IsEnabled());
    EXPECT_TRUE(a->RemoveTag(eTag_Invisible));
    // The second removal finds nothing, which proves that adding the tag twice left one and not
    // two.
    EXPECT_FALSE(a->RemoveTag(eTag_Invisible));
    EXPECT_TRUE(a->IsVisible());

    // a -> b -> c, where c is made after the link to it.
    CSequenceBaseTrack* b = SequenceTrack_Create(1);
    Link(a, b->id);
    // Ids are handed out in sequence, so the next track made gets b's id plus one. No other track
    // may be created before c; the assertion after its creation checks this.
    const uint32_t cId = b->id + 1;
    Link(b, cId);
    EXPECT_EQ(CSequenceBaseTrack::GetLinkedTrack(b), nullptr);
    EXPECT_EQ(CSequenceBaseTrack::GetLinkedKeyframeStore(a), b->GetKeyframeStore())
        << "b's link names no track yet: the chain ends at b";
    CSequenceBaseTrack* c = SequenceTrack_Create(1);
    ASSERT_EQ(c->id, cId);
    auto* cs = static_cast<CSequenceGraphicTrack*>(c);
    // a and b have no keys, so a count of 2 read through a can come from c alone.
    cs->Store()->AddKeyframe(0, 1, false, false, nullptr);
    cs->Store()->AddKeyframe(4, 1, false, false, nullptr);
    EXPECT_EQ(CSequenceBaseTrack::GetLinkedTrack(b), c) << "resolved once it exists";
    EXPECT_EQ(static_cast<TagLink*>(b->GetTag(eTag_Link))->linked, c) << "and cached";
    EXPECT_EQ(CSequenceBaseTrack::GetLinkedKeyframeStore(a), c->GetKeyframeStore());
    EXPECT_EQ(CSequenceBaseTrack::GetLinkedKeyCount(a), 2);
    EXPECT_EQ(CSequenceBaseTrack::GetLinkedKeyCount(c), 2);
    EXPECT_EQ(CSequenceBaseTrack::GetLinkedKeyCount(SequenceTrack_Create(11)), 0);

    // A cycle stops with no store.
    Link(c, a->id);
    // The links now run a, b, c and back to a. A walk that did not notice this would never end.
    EXPECT_EQ(CSequenceBaseTrack::GetLinkedKeyframeStore(a), nullptr);
    EXPECT_EQ(CSequenceBaseTrack::GetLinkedKeyCount(a), 0);
}

TEST_F(SequenceTracks, ATrackKeepsItsStoreAndChildrenAlive) {
    CSequenceBaseTrack* root = SequenceTrack_Create(11);
    // Only root is registered as a global object. The child is reached through root, and the store
    // through the child.
    AddGlobalObject(root);
    CSequenceBaseTrack* child = SequenceTrack_Create(14);
    CSequenceBaseTrack::AddSubTrack(root, child, true);
    IKeyframeStore* store = child->GetKeyframeStore();
    CSequenceBaseTrack* loose = SequenceTrack_Create(1);
    // The id is copied now because loose must not be read once it has been collected.
    const uint32_t looseId = loose->id;
    for (int i = 0; i < 2; ++i) GC_CollectAll();
    EXPECT_TRUE(IsLive(child));
    EXPECT_TRUE(IsLive(store));
    EXPECT_FALSE(IsLive(loose));
    EXPECT_EQ(SequenceTrack_Find(looseId), nullptr) << "a freed track leaves the track table";
    RemoveGlobalObject(root);
}

}  // namespace
