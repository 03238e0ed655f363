// The animation-curve and sequence chunk readers over files made by the
// writer: table slots, the layout rules of keyframe blocks, event keyframes
// and tags, track order and links, and hostile chunks that must fail with
// nothing built.
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "runner/GC/GCTestSupport.h"
#include "runner/Code/RValue.h"
#include "runner/Sequence/AnimCurve.h"
#include "runner/Sequence/AnimCurveBuiltins.h"
#include "runner/Sequence/KeyframeStore.h"
#include "runner/Sequence/ParameterTrack.h"
#include "runner/Sequence/Sequence.h"
#include "runner/Sequence/SequenceBase.h"
#include "runner/Sequence/SequenceLoad.h"
#include "runner/Sequence/SequenceUpdate.h"
#include "runner/Sequence/TrackKeys.h"
#include "runner/Sequence/Tracks.h"
#include "runner/Code/BuiltinFunctions.h"
#include "tests/runner/Function/BuiltinCallSupport.h"
#include "tests/support/Values.h"
#include "tools/datafile/DataFileDump.h"
#include "tools/datafile/DataFileLayout.h"
#include "tools/datafile/Manifest.h"
#include "tools/datafile/SequenceChunkWriter.h"

namespace sequence_tracks_impl {
// Writes small data files with the chunk writer, hands their curve and sequence chunks to the
// loaders, and checks the tables, tracks and keys that come out. Build turns records into a file
// image plus the place of one chunk, and the two Load helpers pass both to the readers. Damaged
// copies of good images must fail with a named error and leave the tables empty. One test sends a
// manifest through both the dump and the loader, and others call the curve builtins. The last
// fixture adds a function table, so that event scripts and moments can be bound by name and run.
extern uint32_t g_NextTrackId;  // the id the next track takes
}

namespace {

using namespace datafile;

// The whole image is kept beside the chunk's place in it, because the readers are given both: the
// chunk to walk and the image around it.
struct Built {
    std::vector<uint8_t> image;
    uint32_t body = 0, size = 0;
    // Worked out on each call instead of being stored, so a copied Built points into its own
    // image. The damage tests depend on this when they alter a copy.
    const uint8_t* Body() const { return image.data() + body; }
};

// The records are added first and the strings after them, then Finish lays out the file and
// reports where each chunk landed.
template <class Add>
Built Build(uint32_t tag, Add add) {
    DataFileWriter w;
    add(w);
    w.AddStrings();
    FileLayout layout;
    Built b;
    b.image = w.Finish(&layout);
    const ChunkLayout* c = layout.Find(tag);
    // EXPECT is used because ASSERT cannot return from a function that has a result. If the chunk
    // is not found, body and size stay 0.
    EXPECT_NE(c, nullptr);
    if (c != nullptr) {
        b.body = c->bodyOffset;
        b.size = c->bodySize;
    }
    return b;
}

AnimCurveRecord Curve(const char* name, std::vector<CurvePointRecord> points, int32_t type = 0) {
    AnimCurveRecord r;
    // A null name leaves the optional field unset, which is a different case from a curve whose
    // name is an empty text.
    if (name != nullptr) r.name = std::string(name);
    CurveChannelRecord ch;
    ch.name = std::string("x");
    ch.type = type;
    ch.points = std::move(points);
    r.channels.push_back(ch);
    return r;
}

// Neither order nor uniqueness is checked here; tests pass unsorted frames and repeated channels
// on purpose.
SeqKeyframeRecord Frame(float frame, float length, std::vector<SeqKeyRecord> keys) {
    SeqKeyframeRecord k;
    k.frame = frame;
    k.length = length;
    k.keys = std::move(keys);
    return k;
}

// The index is used by graphic keys in these tests. Other kinds of key leave it at -1 and set
// their own fields afterwards.
SeqKeyRecord Key(int32_t channel, int32_t index = -1) {
    SeqKeyRecord k;
    k.channel = channel;
    k.index = index;
    return k;
}

SeqTrackRecord Track(const char* model, const char* name) {
    SeqTrackRecord t;
    t.model = model;
    t.name = std::string(name);
    return t;
}

std::vector<CSequenceBaseTrack*> Children(CSequenceBaseTrack* parent) {
    std::vector<CSequenceBaseTrack*> out;
    // Follows the sibling links in list order, so the result shows the order in which the loader
    // linked the sub-tracks.
    for (CSequenceBaseTrack* c = parent->firstChild; c != nullptr; c = c->next) out.push_back(c);
    return out;
}

template <class K>
CKeyFrameStore<K>* StoreOf(CSequenceBaseTrack* t) {
    // The cast is unchecked: K has to be the key type that belongs to the track's kind, or the
    // store is read as something else.
    return static_cast<CKeyFrameStore<K>*>(t->GetKeyframeStore());
}

class SequenceLoad : public GCTest {
protected:
    void SetUp() override {
        // Done before the base set-up, so shared prototypes left by an earlier test are forgotten
        // before this test makes objects of its own.
        Struct_ForgetSharedPrototypes();
        GCTest::SetUp();
    }
    void TearDown() override {
        // Sequences go before curves, as their real tracks and keys can hold curves. The
        // collector's base fixture comes down once both tables are empty.
        CSequenceManager::Clear();
        CAnimCurveManager::Clear();
        SequenceEvalStack_Reset();
        GCTest::TearDown();
    }
    static bool LoadCurves(const Built& b, std::string* error = nullptr) {
        // Takes the error text when the caller does not ask for it, so the reader is always given
        // somewhere to write.
        std::string e;
        return AnimCurve_LoadChunk(b.Body(), b.size, b.image.data(), b.image.size(), error ? error : &e);
    }
    static bool LoadSequences(const Built& b, std::string* error = nullptr) {
        std::string e;
        return Sequence_LoadChunk(b.Body(), b.size, b.image.data(), b.image.size(), error ? error : &e);
    }
};

// --- ACRV ------------------------------------------------------------------------------

TEST_F(SequenceLoad, CurveChunkFillsSlotsAndLeavesEmptyOnesCounted) {
    const Built b = Build(TAG_ACRV, [](DataFileWriter& w) {
        AnimCurveRecord smooth = Curve("ease", {{0, 0, 1, 2, 3, 4}, {1, 10}}, 1);
        smooth.channels[0].iterations = 8;
        // Three slots in file order: a named curve with one smooth channel, an empty slot, and a
        // curve without a name that has a single point.
        AddAnimCurves(w, {smooth, std::nullopt, Curve(nullptr, {{0, 5}})});
    });
    ASSERT_TRUE(LoadCurves(b));
    EXPECT_EQ(CAnimCurveManager::GetCapacity(), 3);
    EXPECT_EQ(CAnimCurveManager::GetCount(), 3) << "the empty slot is counted";
    EXPECT_TRUE(AnimCurve_Exists(0));
    EXPECT_FALSE(AnimCurve_Exists(1));
    EXPECT_TRUE(AnimCurve_Exists(2));
    EXPECT_EQ(AnimCurve_Find("ease"), 0);
    EXPECT_EQ(AnimCurve_GetName(2), nullptr) << "a curve of name reference 0 has no name";
    EXPECT_EQ(AnimCurve_Find(""), -1);

    CAnimCurve* c = CAnimCurveManager::GetCurve(0);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->index, 0);
    EXPECT_EQ(c->editorFlag, 1);
    ASSERT_EQ(c->channels.size(), 1u);
    CAnimCurveChannel* ch = c->channels[0];
    EXPECT_STREQ(ch->name, "x");
    EXPECT_EQ(ch->type, 1);
    EXPECT_EQ(ch->iterations, 8);
    ASSERT_EQ(ch->points.size(), 2u);
    EXPECT_EQ(ch->points[0]->inHandleX, 1);
    EXPECT_EQ(ch->points[0]->outHandleY, 4);
    EXPECT_EQ(ch->points[1]->value, 10);
    // Stamps grow from the curve to its channel to its points, so anything that compares stamps
    // sees a point as newer than the channel holding it.
    EXPECT_GT(ch->points[1]->changeStamp, ch->changeStamp) << "points are marked after their channel";
    EXPECT_GT(ch->changeStamp, c->changeStamp);
    // With one point there is nothing to interpolate, and any position gives that point's value of
    // 5.
    EXPECT_FLOAT_EQ(CAnimCurveManager::GetCurve(2)->channels[0]->Evaluate(0.5f), 5.0f);

    // The table is full (count = capacity): the next curve doubles it first.
    CAnimCurve* made = CAnimCurveManager::NewCurve();
    ASSERT_NE(made, nullptr);
    // The table grows from 3 to 6, yet the new curve takes slot 1: the empty slot left by the file
    // is filled before the added ones.
    EXPECT_EQ(made->index, 1);
    EXPECT_EQ(CAnimCurveManager::GetCapacity(), 6);
}

// Each case spoils one field of a good file; the load fails naming the
// chunk and leaves the table empty.
TEST_F(SequenceLoad, HostileCurveChunksFailWithNothingBuilt) {
    const Built good = Build(TAG_ACRV, [](DataFileWriter& w) { AddAnimCurves(w, {Curve("a", {{0, 1}, {1, 2}})}); });
    // Three words of 4 bytes come first, so 4 * 3 = 12. The count to spoil is therefore at body +
    // 4 and the single offset at body + 8.
    const uint32_t record = good.body + 12;  // after the unread word, N and one offset
    struct Case {
        const char* what;
        uint32_t at;  // image offset of the u32 to replace
        uint32_t value;
        const char* expected;
    };
    // Positions are counted from the record: its name is at 0 and its channel count at 8, then in
    // the channel the iterations are at 20 and the point count at 24.
    const Case cases[] = {
        {"negative entry count", good.body + 4, 0xFFFFFFFFu, "entry count is negative"},
        {"entry count past the chunk", good.body + 4, 1000, "entry count (1000) does not fit"},
        {"offset outside the chunk", good.body + 8, 4, "entry 0: offset 4 is outside the chunk"},
        {"name not a text", record, 0x7FFFFFF0u, "curve 0: name"},
        {"channel count too large", record + 8, 50, "curve 0: channel count (50) does not fit"},
        {"point count too large", record + 24, 9, "curve 0: point count (9) does not fit"},
        {"hostile iterations", record + 20, 0x7FFFFFFFu, "iterations"},
    };
    for (const Case& c : cases) {
        // Each case starts from a fresh copy, so one damaged word at a time is responsible for the
        // failure.
        Built bad = good;
        std::memcpy(bad.image.data() + c.at, &c.value, 4);
        std::string error;
        EXPECT_FALSE(LoadCurves(bad, &error)) << c.what;
        EXPECT_NE(error.find("ACRV: "), std::string::npos) << c.what << ": " << error;
        // The message must name the faulty entry and, for counts, the value read, so that a
        // refusal for another reason does not pass the test.
        EXPECT_NE(error.find(c.expected), std::string::npos) << c.what << ": " << error;
        EXPECT_EQ(CAnimCurveManager::GetCapacity(), 0) << c.what;
    }
    // Every truncation of the chunk fails cleanly.
    for (uint32_t size = 0; size < good.size; ++size) {
        // The image stays whole and just the chunk size shrinks. The bytes past the cut are still
        // there, so a reader that ignored the size would succeed and fail the test.
        Built cut = good;
        cut.size = size;
        EXPECT_FALSE(LoadCurves(cut)) << size;
        EXPECT_EQ(CAnimCurveManager::GetCapacity(), 0) << size;
    }
    // The untouched file still loads after all those failures, which shows that they left nothing
    // behind to block it.
    EXPECT_TRUE(LoadCurves(good));
}

// --- SEQN ------------------------------------------------------------------------------

TEST_F(SequenceLoad, SequenceRecordSettingsAndEventKeyframes) {
    const Built b = Build(TAG_SEQN, [](DataFileWriter& w) {
        SequenceRecord s;
        s.name = std::string("seq_a");
        s.playbackMode = 1;
        s.playbackSpeed = 30;
        s.playbackSpeedType = 1;
        s.length = 60;
        s.xOrigin = 16;
        s.yOrigin = -3;
        s.volume = 0.5f;
        s.extra[0] = 7;
        SeqKeyRecord hello = Key(0);
        // The middle message has no text reference, so the reader has to keep its place in the
        // list and give it an empty text.
        hello.messages = {std::string("hi"), std::nullopt, std::string("there")};
        SeqKeyRecord first = Key(1), second = Key(1);
        first.messages = {std::string("first")};
        second.messages = {std::string("second")};
        // The frames are in descending order and the lengths are 5, 5 and 3, so the checks below
        // also show the sorting and the dropping of event lengths. Against a length of 60, 59.9999
        // is 0.0001 away and snaps, while 59.99 is 0.01 away and does not.
        s.messages = {Frame(59.9999f, 5, {hello}), Frame(59.99f, 5, {first, second}), Frame(30, 3, {})};
        SeqKeyRecord named = Key(0);
        // The count says 3 but one name is written. A reader that skipped three names would lose
        // its place and miss the key on channel 4.
        named.eventCount = 3;
        named.text = std::string("scr_moment");
        SeqKeyRecord bare = Key(4);
        bare.eventCount = 0;
        s.moments = {Frame(10, 4, {named, bare})};
        AddSequences(w, {std::nullopt, s});
    });
    ASSERT_TRUE(LoadSequences(b));
    EXPECT_EQ(CSequenceManager::GetSequenceCapacity(), 2);
    // The count includes the empty slot 0, just as it does for curves; a null from GetSequence is
    // what marks the slot as empty.
    EXPECT_EQ(CSequenceManager::GetSequenceCount(), 2);
    EXPECT_EQ(CSequenceManager::GetSequence(0), nullptr);
    CSequence* s = CSequenceManager::GetSequence(1);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->index, 1);
    EXPECT_EQ(s->editorFlag, 1);
    EXPECT_EQ(s->name, "seq_a");
    EXPECT_EQ(Sequence_Find("seq_a"), 1);
    EXPECT_EQ(s->playbackMode, 1);
    EXPECT_EQ(s->playbackSpeed, 30);
    EXPECT_EQ(s->playbackSpeedType, 1);
    EXPECT_EQ(s->xOrigin, 16);
    EXPECT_EQ(s->yOrigin, -3);
    EXPECT_EQ(s->volume, 0.5f);
    EXPECT_EQ(s->extra[0], 7u);

    auto* messages = static_cast<CKeyFrameStore<CMessageEventKey>*>(s->messageKeyframes);
    ASSERT_NE(messages, nullptr);
    ASSERT_EQ(messages->GetKeyframeCount(), 3);
    EXPECT_EQ(messages->keyframes[0]->frame, 30.0f);
    EXPECT_EQ(messages->keyframes[1]->frame, 59.99f) << "59.99 is not within the snap";
    EXPECT_EQ(messages->keyframes[2]->frame, 60.0f) << "59.9999 snaps onto the length";
    // The store was filled from keyframes of length 5, 5 and 3, so a zero here is set by the
    // loader and not taken from the file.
    for (Keyframe<CMessageEventKey>* k : messages->keyframes) EXPECT_EQ(k->length, 0.0f) << "event lengths are 0";
    ASSERT_EQ(messages->keyframes[2]->channels->Find(0)->count, 3);
    EXPECT_STREQ(messages->keyframes[2]->channels->Find(0)->messages[2], "there");
    EXPECT_STREQ(messages->keyframes[2]->channels->Find(0)->messages[1], "") << "a reference of 0 is an empty text";
    Keyframe<CMessageEventKey>* dup = messages->keyframes[1];
    ASSERT_EQ(dup->channels->Count(), 1) << "a second record of a channel replaces the first";
    ASSERT_EQ(dup->channels->Find(1)->count, 1);
    EXPECT_STREQ(dup->channels->Find(1)->messages[0], "second");

    auto* moments = static_cast<CKeyFrameStore<CMomentEventKey>*>(s->momentKeyframes);
    ASSERT_EQ(moments->GetKeyframeCount(), 1);
    EXPECT_EQ(moments->keyframes[0]->length, 0.0f);
    CMomentEventKey* named = moments->keyframes[0]->channels->Find(0);
    CMomentEventKey* bare = moments->keyframes[0]->channels->Find(4);
    ASSERT_NE(named, nullptr);
    ASSERT_NE(bare, nullptr) << "the record after a count of 3 starts after its one name";
    EXPECT_STREQ(named->name, "scr_moment");
    // A moment without a name holds null, unlike a message without a reference, which holds an
    // empty text.
    EXPECT_EQ(bare->name, nullptr);
}

TEST_F(SequenceLoad, TracksKeysAndLayoutRules) {
    // Starts as one empty slot, which the lambda fills. Build runs the lambda before it returns,
    // so capturing the list by reference is sound.
    std::vector<std::optional<SequenceRecord>> list(1);
    const Built b = Build(TAG_SEQN, [&](DataFileWriter& w) {
        SequenceRecord s;
        s.name = std::string("tracks");
        // The record starts at 4n + 2, so every keyframe block in it is
        // preceded by 2 bytes of alignment. A (graphic, with sub-tracks X
        // and Y), B (bool), C (text).
        s.lead = 2;
        // The four tracks differ in kind and are told apart by name later, because the loader does
        // not keep them in file order.
        SeqTrackRecord a = Track("VNGraphicTrack", "A");
        a.subTracks = {Track("VNGroupTrack", "X"), Track("VNGroupTrack", "Y")};
        a.tags = {{5, 0}, {1, 0}};  // a type-5 tag has no payload
        // Two records share channel 0, with indices 3 and 4, so the surviving index shows which
        // record was kept.
        SeqKeyRecord k1 = Key(0, 3), k2 = Key(0, 4);
        a.keyframes = {Frame(0, 10, {k1, k2}), Frame(20, 5, {Key(1, 9)})};
        SeqTrackRecord bt = Track("VNBoolTrack", "B");
        SeqKeyRecord on = Key(0), high = Key(1);
        on.word = 1;
        // 256 is 0x100: the whole word is not zero but its low byte is, which tells a reader of
        // the byte from a reader of the word.
        high.word = 256;
        bt.keyframes = {Frame(0, 1, {on, high})};
        SeqTrackRecord c = Track("VNTextTrack", "C");
        SeqKeyRecord t1 = Key(0);
        t1.text = std::string("hello");
        // A wrap value that is neither 0 nor 1, to show that it is compared with 1 and not merely
        // tested for being non-zero.
        t1.wrap = 2;
        t1.alignment = 0x0201;
        t1.font = 3;
        c.keyframes = {Frame(0, 1, {t1})};
        // D (real) with an embedded curve resource and a key curve.
        SeqTrackRecord d = Track("VNRealTrack", "D");
        d.interpolation = 0;
        SeqResourceRecord res;
        res.typeName = std::string("VNAnimCurve");
        res.curve = Curve(nullptr, {{0, 1}});
        SeqResourceRecord other;
        other.typeName = std::string("Other");
        // The curve resource sits between one of another type and an empty one, so the reader has
        // to step over both kinds without losing its place.
        d.resources = {other, res, SeqResourceRecord{}};
        SeqKeyRecord rk = Key(0);
        rk.value = 2.5f;
        rk.embedded = Curve(nullptr, {{0, 0}, {1, 1}});
        d.keyframes = {Frame(5, 2, {rk})};
        s.tracks = {a, bt, c, d};
        list[0] = s;
        AddSequences(w, list);
    });
    std::string error;
    ASSERT_TRUE(LoadSequences(b, &error)) << error;
    CSequence* s = CSequenceManager::GetSequence(0);
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(s->trackList.size(), 4u);
    EXPECT_EQ(s->trackList[0]->name, "D") << "top-level tracks are in the reverse of file order";
    EXPECT_EQ(s->trackList[3]->name, "A");
    CSequenceBaseTrack* a = s->trackList[3];
    EXPECT_EQ(a->type, 1);
    const std::vector<CSequenceBaseTrack*> subs = Children(a);
    ASSERT_EQ(subs.size(), 2u);
    // Sub-tracks come out reversed like the top-level ones: the file has X and then Y, the sibling
    // list Y and then X.
    EXPECT_EQ(subs[0]->name, "Y");
    EXPECT_EQ(subs[1]->name, "X");
    EXPECT_FALSE(a->IsVisible());
    EXPECT_EQ(a->GetTag(5), nullptr);
    EXPECT_EQ(a->GetTag(eTag_Link), nullptr);

    auto* graphic = StoreOf<CGraphicTrackKey>(a);
    ASSERT_EQ(graphic->GetKeyframeCount(), 2) << "the block is read from the next 4-byte boundary";
    EXPECT_EQ(graphic->keyframes[0]->length, 10.0f) << "track keyframes keep their length";
    EXPECT_EQ(graphic->keyframes[0]->channels->Count(), 1);
    // Index 3 was written first and 4 second for channel 0, so the later record wins, as it does
    // for event keys.
    EXPECT_EQ(graphic->keyframes[0]->channels->Find(0)->spriteIndex, 4) << "the duplicate channel keeps the second";
    EXPECT_EQ(graphic->keyframes[1]->channels->Find(1)->spriteIndex, 9);

    auto* bools = StoreOf<CBoolTrackKey>(s->trackList[2]);
    ASSERT_EQ(bools->GetKeyframeCount(), 1);
    EXPECT_TRUE(bools->keyframes[0]->channels->Find(0)->value);
    EXPECT_FALSE(bools->keyframes[0]->channels->Find(1)->value) << "word 256 has a zero low byte";

    CTextTrackKey* text = StoreOf<CTextTrackKey>(s->trackList[1])->keyframes[0]->channels->Find(0);
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text->text, "hello");
    EXPECT_FALSE(text->wrap) << "only the value 1 wraps";
    EXPECT_EQ(text->alignment, 0x0201u);
    EXPECT_EQ(text->fontIndex, 3);

    auto* real = static_cast<CSequenceRealTrack*>(s->trackList[0]);
    EXPECT_EQ(real->interpolation, 0);
    ASSERT_EQ(real->ownedCurves.size(), 1u) << "only the VNAnimCurve resource carries a curve";
    // A curve owned by the track gets a slot in the curve table, while the one embedded in a key,
    // checked below, keeps index -1 and cannot be found there.
    EXPECT_GE(real->ownedCurves[0]->index, 0) << "resource curves are listed";
    CRealTrackKey* rk = real->Store()->keyframes[0]->channels->Find(0);
    ASSERT_NE(rk, nullptr);
    EXPECT_EQ(rk->value, 2.5f);
    EXPECT_EQ(rk->curve.curveEmbedded, 1u);
    ASSERT_NE(rk->curve.embeddedCurve, nullptr);
    // Being absent from the table, this curve can be reached through its key alone, so nothing may
    // look it up by index.
    EXPECT_EQ(rk->curve.embeddedCurve->index, -1) << "key curves are not listed";
    EXPECT_EQ(rk->curve.embeddedCurve->channels[0]->points.size(), 2u);
}

TEST_F(SequenceLoad, KeyframesInAnyOrderLandAscendingAndANaNFrameFails) {
    auto make = [](std::vector<float> frames) {
        return Build(TAG_SEQN, [frames](DataFileWriter& w) {
            SequenceRecord s;
            SeqTrackRecord t = Track("VNGraphicTrack", "t");
            // The sprite index records the position in the input, so a test can tell which of two
            // keyframes with the same frame was kept.
            for (size_t i = 0; i < frames.size(); ++i) t.keyframes.push_back(Frame(frames[i], 1, {Key(0, int32_t(i))}));
            s.tracks = {t};
            AddSequences(w, {s});
        });
    };
    ASSERT_TRUE(LoadSequences(make({30, 10, 20, 10})));
    auto* store = StoreOf<CGraphicTrackKey>(CSequenceManager::GetSequence(0)->trackList[0]);
    // Four keyframes go in and three come out, because the two at frame 10 collapse into one. The
    // key kept has index 1, the first of the pair in the file.
    ASSERT_EQ(store->GetKeyframeCount(), 3);
    EXPECT_EQ(store->keyframes[0]->frame, 10.0f);
    EXPECT_EQ(store->keyframes[0]->channels->Find(0)->spriteIndex, 1) << "the first of two equal frames is kept";
    EXPECT_EQ(store->keyframes[1]->frame, 20.0f);
    EXPECT_EQ(store->keyframes[2]->frame, 30.0f);
    // Emptied by hand so that the capacity of 0 checked below comes from the failed load and not
    // from the tables of the previous one.
    CSequenceManager::Clear();

    std::string error;
    // A NaN compares false with every number, so it has no place in a sorted list of keyframes and
    // the load has to refuse it.
    EXPECT_FALSE(LoadSequences(make({0, std::numeric_limits<float>::quiet_NaN()}), &error));
    EXPECT_NE(error.find("a keyframe frame is not a number"), std::string::npos) << error;
    EXPECT_EQ(CSequenceManager::GetSequenceCapacity(), 0);
}

TEST_F(SequenceLoad, LinksSendKeysToTracksReadEarlier) {
    const Built b = Build(TAG_SEQN, [](DataFileWriter& w) {
        SequenceRecord s;
        // Ordinals: 0 target, 1 linked (to 0), 2 early (to 3, read later),
        // 3 late, 4 wrong kind (to 0), 5 nowhere (to 99).
        SeqTrackRecord target = Track("VNGraphicTrack", "target");
        target.keyframes = {Frame(0, 1, {Key(0, 1)})};
        SeqTrackRecord linked = Track("VNGraphicTrack", "linked");
        // The tag is a pair of type and value: type 0 is a link, and the value is the ordinal of a
        // track in reading order.
        linked.tags = {{0, 0}};
        linked.keyframes = {Frame(5, 1, {Key(0, 2)})};
        SeqTrackRecord early = Track("VNGraphicTrack", "early");
        // Ordinal 3 has not been read when this track's keys arrive, so they cannot go to the
        // target's store yet.
        early.tags = {{0, 3}};
        early.keyframes = {Frame(7, 1, {Key(0, 3)})};
        SeqTrackRecord late = Track("VNGraphicTrack", "late");
        SeqTrackRecord wrong = Track("VNBoolTrack", "wrong");
        wrong.tags = {{0, 0}};
        SeqTrackRecord nowhere = Track("VNGraphicTrack", "nowhere");
        nowhere.tags = {{0, 99}};
        s.tracks = {target, linked, early, late, wrong, nowhere};
        AddSequences(w, {s});
    });
    ASSERT_TRUE(LoadSequences(b));
    CSequence* s = CSequenceManager::GetSequence(0);
    ASSERT_EQ(s->trackList.size(), 6u);
    // The search goes by name because the loader reverses the order of top-level tracks, so list
    // positions do not match the ordinals in the file.
    auto byName = [&](const char* n) {
        for (CSequenceBaseTrack* t : s->trackList)
            if (t->name == n) return t;
        // The lambda's return type is deduced, and a bare nullptr would be of a different type
        // from the return inside the loop.
        return static_cast<CSequenceBaseTrack*>(nullptr);
    };
    CSequenceBaseTrack* target = byName("target");
    EXPECT_EQ(StoreOf<CGraphicTrackKey>(target)->GetKeyframeCount(), 2) << "the linked track's keys land here";
    // The key at frame 5 has moved to the target's store, where it joins the target's own key at
    // frame 0, and this store stays empty.
    EXPECT_EQ(StoreOf<CGraphicTrackKey>(byName("linked"))->GetKeyframeCount(), 0);
    EXPECT_EQ(CSequenceBaseTrack::GetLinkedTrack(byName("linked")), target);
    // A link to a later track keeps its keys in its own store and resolves afterwards.
    EXPECT_EQ(StoreOf<CGraphicTrackKey>(byName("early"))->GetKeyframeCount(), 1);
    EXPECT_EQ(CSequenceBaseTrack::GetLinkedTrack(byName("early")), byName("late"));
    EXPECT_EQ(byName("wrong")->GetTag(eTag_Link), nullptr) << "a link to another kind is dropped";
    EXPECT_EQ(byName("nowhere")->GetTag(eTag_Link), nullptr) << "a link naming no track is dropped";
}

// A link to a later track is no runtime id yet: the keys of its track go to
// the track's own store even when the file's number happens to be the id of
// a track of another kind made before it.
TEST_F(SequenceLoad, AnUnresolvedLinkNeverNamesATrackByItsFileNumber) {
    // A reference to the loader's own counter, so the test can read which id the next track will
    // take and raise it if needed.
    uint32_t& nextId = sequence_tracks_impl::g_NextTrackId;
    // The chunk has two tracks, ordinals 0 and 1. Keeping the id at 2 or above makes sure the
    // link's number is not an ordinal of this chunk as well.
    if (nextId < 2) nextId = 2;
    const uint32_t firstId = nextId;  // the runtime id of ordinal 0
    const Built b = Build(TAG_SEQN, [firstId](DataFileWriter& w) {
        SequenceRecord s;
        SeqTrackRecord flag = Track("VNBoolTrack", "flag");
        SeqTrackRecord shape = Track("VNGraphicTrack", "shape");
        shape.tags = {{0, firstId}};  // a later ordinal, and flag's runtime id
        shape.keyframes = {Frame(3, 1, {Key(0, 4)})};
        s.tracks = {flag, shape};
        AddSequences(w, {s});
    });
    ASSERT_TRUE(LoadSequences(b));
    CSequence* s = CSequenceManager::GetSequence(0);
    ASSERT_EQ(s->trackList.size(), 2u);
    // Picks the two tracks by name, so the test does not depend on the order in which the loader
    // lists them.
    CSequenceBaseTrack* flag = s->trackList[0]->name == std::string("flag") ? s->trackList[0] : s->trackList[1];
    CSequenceBaseTrack* shape = flag == s->trackList[0] ? s->trackList[1] : s->trackList[0];
    // Confirms the collision that the test needs: flag really has the runtime id that was written
    // into the link of shape.
    ASSERT_EQ(flag->id, firstId);
    // The key stayed in the graphic track's own store. Had it followed the number, a graphic key
    // would have landed among the keys of a bool track.
    EXPECT_EQ(StoreOf<CGraphicTrackKey>(shape)->GetKeyframeCount(), 1);
    EXPECT_EQ(shape->GetTag(eTag_Link), nullptr) << "the link names no track of the chunk";
}

TEST_F(SequenceLoad, HostileSequenceChunksFailWithNothingBuilt) {
    // One sequence with messages, nested tracks, an embedded curve, an event script and a moment,
    // so that cuts and spoiled words fall into each of these sections.
    auto make = [](const char* model) {
        return Build(TAG_SEQN, [model](DataFileWriter& w) {
            SequenceRecord s;
            s.name = std::string("s");
            SeqKeyRecord m = Key(0);
            m.messages = {std::string("msg")};
            s.messages = {Frame(1, 0, {m})};
            SeqTrackRecord t = Track("VNRealTrack", "r");
            SeqKeyRecord rk = Key(0);
            rk.embedded = Curve(nullptr, {{0, 0}, {1, 1}});
            t.keyframes = {Frame(0, 1, {rk})};
            SeqTrackRecord g = Track(model, "g");
            g.keyframes = {Frame(0, 1, {Key(0, 1)})};
            t.subTracks = {g};
            s.tracks = {t};
            s.eventScripts = {{0, std::string("scr_none")}};
            SeqKeyRecord mo = Key(0);
            mo.text = std::string("mom");
            s.moments = {Frame(2, 0, {mo})};
            AddSequences(w, {s});
        });
    };
    const Built good = make("VNGraphicTrack");
    for (uint32_t size = 0; size < good.size; ++size) {
        Built cut = good;
        cut.size = size;
        std::string error;
        EXPECT_FALSE(LoadSequences(cut, &error)) << size;
        // rfind with a start of 0 matches at the beginning alone, so the message has to open with
        // the chunk's name and not just contain it.
        EXPECT_EQ(error.rfind("SEQN: ", 0), 0u) << error;
        EXPECT_EQ(CSequenceManager::GetSequenceCapacity(), 0) << size;
        EXPECT_EQ(CAnimCurveManager::GetCapacity(), 0) << "no curve is listed by a failed load";
    }
    // Spoiling each word in turn never crashes; a failure builds nothing.
    for (uint32_t at = good.body; at + 4 <= good.body + good.size; at += 4) {
        // As signed numbers these are -1, the largest positive value and 64, which try a negative,
        // an overflowing and a merely too large count or offset.
        for (uint32_t value : {0xFFFFFFFFu, 0x7FFFFFFFu, 0x40u}) {
            Built bad = good;
            std::memcpy(bad.image.data() + at, &value, 4);
            // Either outcome is accepted, since many words are plain values such as a frame or an
            // origin, and changing those still gives a valid file.
            if (LoadSequences(bad)) {
                // A load that succeeded has filled the tables, so they are emptied before the next
                // word; otherwise the check for an empty table after a failure would see old
                // entries.
                CSequenceManager::Clear();
                CAnimCurveManager::Clear();
            } else {
                EXPECT_EQ(CSequenceManager::GetSequenceCapacity(), 0) << at;
            }
        }
    }
    std::string error;
    EXPECT_FALSE(LoadSequences(make("VNNoSuchTrack"), &error));
    // The unknown model is in a sub-track, so the refusal from inside nested tracks has to undo
    // the parent track and the sequence as well.
    EXPECT_NE(error.find("sequence 0: unknown track model name \"VNNoSuchTrack\""), std::string::npos) << error;
    EXPECT_TRUE(LoadSequences(good));
}

// --- manifest and dump -----------------------------------------------------------------

constexpr const char* kManifest = R"({
  "chunks": [
    { "chunk": "ACRV", "curves": [ null, { "name": "ac_move", "channels": [ { "name": "x", "type": 0,
        "points": [ { "x": 0, "value": 0 }, { "x": 1, "value": 32 } ] } ] } ] },
    { "chunk": "SEQN", "sequences": [ { "lead": 1, "name": "seq_m", "length": 30, "x_origin": 4,
        "messages": [ { "frame": 29.9999, "keys": [ { "channel": 0, "messages": [ "done" ] } ] } ],
        "tracks": [
          { "model": "VNGraphicTrack", "name": "body", "tracks": [
              { "model": "VNRealTrack", "name": "position", "keyframes": [ { "frame": 0, "length": 30,
                  "keys": [ { "channel": 0, "value": 1, "curve": 1 } ] } ] } ],
            "keyframes": [ { "frame": 0, "length": 30, "keys": [ { "channel": 0, "index": 2 } ] } ] },
          { "model": "VNGraphicTrack", "name": "ghost", "tags": [ { "type": 0, "link": 7 } ] } ],
        "moments": [ { "frame": 3, "keys": [ { "channel": 0, "event_count": 2, "text": "scr_m" } ] } ] } ] },
    { "chunk": "STRG" }
  ]
})";

TEST_F(SequenceLoad, ManifestBuildsChunksTheLoaderAndTheDumpRead) {
    std::vector<uint8_t> file;
    std::string error;
    ASSERT_TRUE(BuildFromManifest(kManifest, ".", file, error)) << error;
    std::ostringstream dump;
    const DumpSummary summary = DumpDataFile(file.data(), file.size(), dump);
    const std::string text = dump.str();
    // The dump counts no error for the link to track 7, although no such track exists. It is
    // reported as unresolved instead, in line with the loader, which drops it.
    EXPECT_EQ(summary.errors, 0) << text;
    for (const char* expected : {"curve @", "ac_move", "channel @", "points 2", "seq_m", "track 0 @", "(VNGraphicTrack, kind 1)",
                                 "track 1 @", "(VNRealTrack, kind 3)", "value 1 curve 1", "moments 1",
                                 "link: track 2 @", "-> track 7 (unresolved: dropped by the runner)"})
        EXPECT_NE(text.find(expected), std::string::npos) << expected << "\n" << text;

    // The same file through the loader's chunk readers.
    size_t at = 8;
    // Each chunk starts with a 4-byte tag and a 4-byte size, so its body begins at at + 8 and the
    // next chunk at at + 8 + size. Chunks with other tags are stepped over.
    while (at + 8 <= file.size()) {
        uint32_t tag, size;
        std::memcpy(&tag, file.data() + at, 4);
        std::memcpy(&size, file.data() + at + 4, 4);
        if (tag == TAG_ACRV) {
            // Chunks are loaded in file order, so the curves are in their table before the
            // sequence with a key that refers to curve 1 is read.
            ASSERT_TRUE(AnimCurve_Load(file.data() + at + 8, size, file.data(), file.size()));
        } else if (tag == TAG_SEQN) {
            ASSERT_TRUE(Sequence_Load(file.data() + at + 8, size, file.data(), file.size()));
        }
        at += 8 + size;
    }
    // Slot 0 is null in the manifest and keeps its place, so the named curve is found at index 1,
    // the number used by the position key.
    EXPECT_EQ(AnimCurve_Find("ac_move"), 1);
    CSequence* s = CSequenceManager::GetSequence(0);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->xOrigin, 4);
    ASSERT_EQ(s->trackList.size(), 2u);
    // The top-level order is reversed, so entry 0 is the track named ghost; its link to 7 names no
    // track and has been dropped.
    EXPECT_EQ(s->trackList[0]->GetTag(eTag_Link), nullptr);
    CSequenceBaseTrack* body = s->trackList[1];
    ASSERT_NE(body->firstChild, nullptr);
    auto* position = static_cast<CSequenceRealTrack*>(body->firstChild);
    EXPECT_EQ(position->Store()->keyframes[0]->channels->Find(0)->curve.curve, 1);
    // The manifest gives 29.9999 with a length of 30, which is close enough to snap onto the end.
    EXPECT_EQ(static_cast<CKeyFrameStore<CMessageEventKey>*>(s->messageKeyframes)->keyframes[0]->frame, 30.0f);
}

// --- animation-curve builtins ------------------------------------------------------------

TEST_F(SequenceLoad, CurveBuiltinsFindEvaluateAndRefuse) {
    const Built b = Build(TAG_ACRV, [](DataFileWriter& w) {
        AnimCurveRecord c = Curve("ac_data", {{0, 0}, {1, 8}});
        // A second channel without points, so that a lookup by name has something to find at an
        // index other than 0.
        CurveChannelRecord second;
        second.name = std::string("y");
        c.channels.push_back(second);
        AddAnimCurves(w, {c});
    });
    ASSERT_TRUE(LoadCurves(b));
    auto call = [](const char* name, std::vector<RValue> args) {
        RValue r;
        RValue_InitUndefined(&r);
        AnimCurve_BuiltinBody(name)(r, nullptr, nullptr, int32_t(args.size()), args.data());
        // The arguments are freed here after the call, so a caller must not use a value again once
        // it has passed it in. The result is returned as it is, for the caller to inspect.
        for (RValue& a : args) RValue_Free(&a);
        return r;
    };
    CAnimCurve* data = CAnimCurveManager::GetCurve(0);
    RValue got = call("animcurve_get", {Num(0)});
    ASSERT_EQ(RValue_Kind(&got), VALUE_OBJECT);
    EXPECT_EQ(got.pObj, data);
    RValue x = call("animcurve_get_channel", {Obj(data), Str("x")});
    ASSERT_EQ(RValue_Kind(&x), VALUE_OBJECT);
    EXPECT_EQ(x.pObj, data->channels[0]);
    // The points are (0, 0) and (1, 8) on a linear channel, so position 0.25 gives 8 * 0.25 = 2.
    EXPECT_EQ(call("animcurve_channel_evaluate", {Obj(x.pObj), Num(0.25)}).val, 2.0);
    EXPECT_EQ(call("animcurve_get_channel_index", {Num(0), Str("y")}).val, 1.0);
    EXPECT_EQ(call("animcurve_exists", {Num(0)}).val, 1.0);
    EXPECT_EQ(call("animcurve_exists", {Num(5)}).val, 0.0) << "no range error, just 0";
    RValue curveRef{};
    // The kind of reference goes in the upper 32 bits. The lower 32 stay zero, and that is the
    // index of slot 0.
    curveRef.v64 = int64_t(uint64_t(0x0100000A) << 32);
    curveRef.kind = VALUE_REF;
    EXPECT_EQ(call("animcurve_exists", {curveRef}).val, 1.0) << "a curve ref names its slot";

    struct Case {
        const char* name;
        std::vector<RValue> args;
        double result;
        const char* error;  // null: none
    };
    std::vector<Case> cases;
    cases.push_back({"animcurve_get_channel", {Obj(data), Str("missing")}, -1, nullptr});
    cases.push_back({"animcurve_get_channel", {Obj(data), Num(99)}, -1,
                     "animcurve_get_channel() - specified channel index out of range"});
    // A number that names no curve quietly gives -1, while the next case, an object of the wrong
    // type, gives -1 and reports an error as well.
    cases.push_back({"animcurve_get_channel", {Num(7), Num(0)}, -1, nullptr});
    cases.push_back({"animcurve_get_channel", {Obj(x.pObj), Num(0)}, -1,
                     "animcurve_get_channel() - invalid object specified as curve object (either null or wrong type)"});
    cases.push_back({"animcurve_get_channel_index", {Num(0), Num(1)}, -1,
                     "animcurve_get_channel() - second parameter must be channel name"});
    cases.push_back({"animcurve_destroy", {Obj(data)}, -1,
                     "animcurve_destroy() - can't delete a curve created in the IDE"});
    cases.push_back({"animcurve_destroy", {}, -1, "animcurve_destroy() - requires a curve ID or object"});
    cases.push_back({"animcurve_channel_evaluate", {Obj(data), Num(0)}, 0,
                     "animcurve_channel_evaluate() - first parameter is not valid animation curve channel"});
    for (Case& c : cases) {
        // A new collector for each case, so the count covers this one call: 1 where an error text
        // is given and 0 where it is null.
        Errors errors;
        RValue r = call(c.name, c.args);
        EXPECT_EQ(RValue_Kind(&r), VALUE_NUMBER) << c.name;
        EXPECT_EQ(r.val, c.result) << c.name;
        EXPECT_EQ(errors.Count(), c.error ? 1 : 0) << c.name;
        if (c.error) {
            EXPECT_EQ(errors.Last(), c.error) << c.name;
        }
    }
    // The case above tried to destroy this curve, which came from a file. The table must still
    // hold the same object and not a copy.
    EXPECT_EQ(CAnimCurveManager::GetCurve(0), data) << "the refused destroy keeps the curve";

    // A curve made at run time can be destroyed.
    RValue made = call("animcurve_create", {});
    ASSERT_EQ(RValue_Kind(&made), VALUE_OBJECT);
    const int32_t slot = static_cast<CAnimCurve*>(made.pObj)->index;
    // The file filled slot 0, so the curve made at run time takes the next one, and its index can
    // be passed to the destroy call as a number.
    EXPECT_EQ(slot, 1);
    Errors errors;
    call("animcurve_destroy", {Num(slot)});
    EXPECT_EQ(errors.Count(), 0) << errors.Last();
    EXPECT_FALSE(AnimCurve_Exists(slot));
}

}  // namespace

namespace {

// Exists to be registered under a name; the binding test looks at which function was found and
// never runs it.
void F_SequenceTestNoop(RValue& r, CInstance*, CInstance*, int32_t, RValue*) { RValue_SetReal(&r, 0.0); }
CInstance* g_HandlerSelf = nullptr;
int g_HandlerCalls = 0;
// Keeps the last self and the number of calls in globals, since a registered function has no other
// way to report to the test.
void F_SequenceTestHandler(RValue& r, CInstance* self, CInstance*, int32_t, RValue*) {
    g_HandlerSelf = self;
    ++g_HandlerCalls;
    RValue_SetReal(&r, 0.0);
}

// Uses the builtin fixture because scripts are bound to functions by name. Sequences are cleared
// before curves here too, and both before the base fixture comes down.
class SequencePrepare : public BuiltinTest {
protected:
    void TearDown() override {
        CSequenceManager::Clear();
        CAnimCurveManager::Clear();
        BuiltinTest::TearDown();
    }
};

TEST_F(SequencePrepare, EventScriptsAndMomentsBindByName) {
    // Registered before the load, because the event scripts are matched to function indices while
    // the chunk is read: eventScripts already holds the index before Sequence_Prepare runs.
    Function_Add("scr_seq_create", F_SequenceTestNoop, 0, 0);
    Function_Add("scr_seq_moment", F_SequenceTestNoop, 0, 0);
    int32_t create = -1;
    ASSERT_TRUE(Function_Find("scr_seq_create", &create));
    const Built b = Build(TAG_SEQN, [](DataFileWriter& w) {
        SequenceRecord s;
        // The second of these five can be bound. The others have kind -1, an unknown name, a kind
        // past the last one, 6, and an empty name.
        s.eventScripts = {{-1, std::string("scr_seq_create")},
                          {0, std::string("scr_seq_create")},
                          {3, std::string("scr_missing")},
                          {9, std::string("scr_seq_create")},
                          {4, std::string("")}};
        SeqKeyRecord bound = Key(0), missing = Key(0);
        bound.text = std::string("scr_seq_moment");
        missing.text = std::string("scr_missing");
        // The third moment has no key at all, so Sequence_Prepare must also get through a keyframe
        // with nothing to bind.
        s.moments = {Frame(5, 0, {bound}), Frame(6, 0, {missing}), Frame(7, 0, {})};
        AddSequences(w, {s});
    });
    std::string error;
    ASSERT_TRUE(Sequence_LoadChunk(b.Body(), b.size, b.image.data(), b.image.size(), &error)) << error;
    CSequence* s = CSequenceManager::GetSequence(0);
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(s->eventScripts.size(), 1u) << "kind -1, kinds past 6, empty and unknown names leave nothing";
    EXPECT_EQ(s->eventScripts[0], std::make_pair(0, create));

    EXPECT_TRUE(Sequence_Prepare());
    EXPECT_EQ(s->eventMethods[0], create);
    // Kinds without a script hold -1, a value that cannot be mistaken for a function index, where
    // 0 could be.
    for (int kind = 1; kind < 7; ++kind) EXPECT_EQ(s->eventMethods[kind], -1) << kind;
    auto* moments = static_cast<CKeyFrameStore<CMomentEventKey>*>(s->momentKeyframes);
    ASSERT_EQ(moments->GetKeyframeCount(), 3);
    CMomentEventKey* first = moments->keyframes[0]->channels->Find(0);
    CMomentEventKey* second = moments->keyframes[1]->channels->Find(0);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    const RValue* event = first->FindVariable("event");
    ASSERT_NE(event, nullptr);
    EXPECT_EQ(RValue_Kind(event), VALUE_OBJECT) << "the moment's event is a method";
    // Binding happens once: with the name gone, the method in the "event" member is all that
    // remains to say what the moment calls.
    EXPECT_EQ(first->name, nullptr) << "the name is released once bound";
    const RValue* kept = second->FindVariable("event");
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(RValue_Kind(kept), VALUE_NUMBER);
    EXPECT_EQ(kept->val, -1.0) << "an unknown name leaves -1";
    EXPECT_EQ(second->name, nullptr) << "and is released too";

    // The bound handler is the sequence's "event_create" member, and runs
    // with the sequence instance as self; the other members stay -1.
    const RValue* member = s->FindVariable("event_create");
    ASSERT_NE(member, nullptr);
    EXPECT_EQ(RValue_Kind(member), VALUE_OBJECT);
    const RValue* step = s->FindVariable("event_step");
    ASSERT_NE(step, nullptr);
    EXPECT_EQ(step->val, -1.0);
}

TEST_F(SequencePrepare, HandlersRunWithTheSequenceInstanceAsSelf) {
    Function_Add("scr_seq_handler", F_SequenceTestHandler, 0, 0);
    const Built b = Build(TAG_SEQN, [](DataFileWriter& w) {
        SequenceRecord s;
        s.eventScripts = {{0, std::string("scr_seq_handler")}};
        AddSequences(w, {s});
    });
    std::string error;
    ASSERT_TRUE(Sequence_LoadChunk(b.Body(), b.size, b.image.data(), b.image.size(), &error)) << error;
    ASSERT_TRUE(Sequence_Prepare());
    CSequenceInstance* instance = CSequenceManager::NewInstance();
    instance->sequenceIndex = 0;
    // Reset just before the call, so that neither an earlier test nor the load and prepare steps
    // can account for what is counted.
    g_HandlerSelf = nullptr;
    g_HandlerCalls = 0;
    SequenceInstance_PerformEvent(instance, 0, 0);
    EXPECT_EQ(g_HandlerCalls, 1);
    // Compared as plain pointers, because the handler receives self as a CInstance* although the
    // object behind it is a sequence instance.
    EXPECT_EQ(static_cast<void*>(g_HandlerSelf), static_cast<void*>(instance));
    SequenceInstance_PerformEvent(instance, 3, 0);
    EXPECT_EQ(g_HandlerCalls, 1) << "no step handler";
    // A script that sets the member to -1 removes the handler.
    RValue none;
    RValue_InitUndefined(&none);
    RValue_SetReal(&none, -1.0);
    // The member is replaced after Sequence_Prepare bound it, and the next event no longer reaches
    // the handler. The member therefore decides at the time of the call, not the script list taken
    // from the file.
    RValue_Assign(CSequenceManager::GetSequence(0)->FindOrAllocVariable("event_create"), &none);
    SequenceInstance_PerformEvent(instance, 0, 0);
    EXPECT_EQ(g_HandlerCalls, 1);
}

}  // namespace
