// Parameter tracks: channel curves built from keys without and with curves,
// stretched keys, the colour rules and packing, rebuilding only when the
// store moved, the missing-curve message and the integral of a channel.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

#include "runner/Code/Console.h"
#include "runner/GC/GCTestSupport.h"
#include "runner/Sequence/ParameterTrack.h"

namespace {

// Builds real and colour tracks by hand, evaluates their channels and checks both the values and
// the point lists behind them. Keys go into a channel map, the map into a keyframe of the track's
// store, and evaluation turns the keyframes into points of frame and value. The points are
// therefore read only after an evaluation. During a test the global console is swapped for one
// that collects its text, so messages can be counted as well.
struct CaptureConsole : tagIConsole {
    // Formats into 512 bytes, so a longer message is cut, and appends to what is there, so a
    // message sent twice shows up twice. A null format counts as empty text.
    void Output(const char* format, ...) override {
        char buffer[512];
        va_list args;
        va_start(args, format);
        std::vsnprintf(buffer, sizeof buffer, format != nullptr ? format : "", args);
        va_end(args);
        text += buffer;
    }
    std::string text;
};

class ParameterTracks : public GCTest {
protected:
    void SetUp() override {
        Struct_ForgetSharedPrototypes();
        GCTest::SetUp();
        // The replacement is a member of the fixture, so TearDown has to put the old console back
        // before the fixture is destroyed.
        saved = g_DebugConsole;
        g_DebugConsole = &console;
    }
    void TearDown() override {
        g_DebugConsole = saved;
        CAnimCurveManager::Clear();
        GCTest::TearDown();
    }
    // Adds a one-channel keyframe and returns its key for later edits. A curve index of -1 means
    // that the constant value is used.
    static CRealTrackKey* RealKey(CSequenceRealTrack* t, float frame, float length, bool stretch, float value,
                                  int32_t curve = -1) {
        auto* key = new CRealTrackKey();
        key->value = value;
        key->curve.curve = curve;
        auto* map = new ChannelMap<CRealTrackKey>();
        map->Set(0, key);
        EXPECT_TRUE(t->Store()->AddKeyframe(frame, length, stretch, false, map));
        return key;
    }
    // Reads what the last build left and starts none itself, so it must follow an evaluation.
    static std::vector<std::pair<float, float>> Points(CSequenceParameterTrack* t, int32_t c) {
        std::vector<std::pair<float, float>> out;
        for (const ChannelPoint& p : t->channels[size_t(c)]) out.push_back({p.frame, p.value});
        return out;
    }
    CaptureConsole console;
    tagIConsole* saved = nullptr;
};

using PointList = std::vector<std::pair<float, float>>;

TEST_F(ParameterTracks, RealKeysGiveConstantSegmentsJoinedLinearly) {
    auto* t = static_cast<CSequenceRealTrack*>(SequenceTrack_Create(3));
    RealKey(t, 0, 10, false, 1);
    RealKey(t, 20, 10, false, 5);
    float v = 0;
    ASSERT_TRUE(t->EvaluateChannel(0, 15, 30, &v));
    // Halfway from (10, 1) to (20, 5): 1 + 4 * 5 / 10 = 3.
    EXPECT_FLOAT_EQ(v, 3.0f);
    EXPECT_EQ(Points(t, 0), (PointList{{0, 1}, {10, 1}, {20, 5}, {30, 5}}));
    ASSERT_TRUE(t->GetChannelValue(-5, 30, &v));
    EXPECT_FLOAT_EQ(v, 1.0f);
    ASSERT_TRUE(t->GetChannelValue(99, 30, &v));
    EXPECT_FLOAT_EQ(v, 5.0f);
    t->interpolation = 0;
    ASSERT_TRUE(t->EvaluateChannel(0, 15, 30, &v));
    EXPECT_FLOAT_EQ(v, 1.0f) << "steps hold the earlier point";
    // No keys: nothing to evaluate.
    auto* empty = static_cast<CSequenceRealTrack*>(SequenceTrack_Create(3));
    EXPECT_FALSE(empty->EvaluateChannel(0, 1, 30, &v));
    EXPECT_FALSE(t->EvaluateChannel(0, 1, 30, nullptr));
}

TEST_F(ParameterTracks, StretchedKeysReachTheNextKeyOrPastTheEnd) {
    auto* t = static_cast<CSequenceRealTrack*>(SequenceTrack_Create(3));
    RealKey(t, 0, 1, true, 2);
    RealKey(t, 10, 1, true, 4);
    float v;
    ASSERT_TRUE(t->EvaluateChannel(0, 0, 30, &v));
    // The given lengths of 1 are ignored: the first key ends where the second begins, which puts
    // two points at frame 10, and the last ends at 30 + 1 = 31.
    EXPECT_EQ(Points(t, 0), (PointList{{0, 2}, {10, 2}, {10, 4}, {31, 4}}));
}

TEST_F(ParameterTracks, CurvesAreStretchedOverTheKeyAndAMissingOneIsReportedOncePerBuild) {
    CAnimCurve* curve = CAnimCurveManager::NewCurve();
    auto* ch = new CAnimCurveChannel();
    for (auto xy : {std::pair<float, float>{0, 0}, {1, 8}}) {
        auto* p = new CCurvePoint();
        p->posx = xy.first;
        p->value = xy.second;
        ch->AddPoint(p);
    }
    curve->AddChannel(ch);
    auto* t = static_cast<CSequenceRealTrack*>(SequenceTrack_Create(3));
    RealKey(t, 4, 10, false, 0, curve->index);
    float v;
    ASSERT_TRUE(t->EvaluateChannel(0, 9, 30, &v));
    // Curve x from 0 to 1 is laid over the key's frames, so x 1 lands at 4 + 1 * 10 = 14. Head 9
    // is the middle and gives half of 8.
    EXPECT_EQ(Points(t, 0), (PointList{{4, 0}, {14, 8}}));
    EXPECT_FLOAT_EQ(v, 4.0f);
    // A change of the curve reaches the track through its store.
    ch->points[1]->value = 16;
    // The direct write above leaves no trace, so the point must be marked before the track will
    // rebuild; the middle then gives 16 / 2 = 8.
    ch->points[1]->MarkChanged();
    ASSERT_TRUE(t->EvaluateChannel(0, 9, 30, &v));
    EXPECT_FLOAT_EQ(v, 8.0f);

    auto* missing = static_cast<CSequenceRealTrack*>(SequenceTrack_Create(3));
    RealKey(missing, 0, 5, false, 0, 99);
    RealKey(missing, 5, 5, false, 0, 99);
    RealKey(missing, 12, 5, false, 3);
    // The two keys with index 99 give no points. The third starts at frame 12 with value 3, and
    // head 0 lies before that point, so it takes its value.
    ASSERT_TRUE(missing->EvaluateChannel(0, 0, 30, &v));
    EXPECT_EQ(console.text, "Could not find anim curve.\n");
    EXPECT_FLOAT_EQ(v, 3.0f) << "only the key without a curve adds points";
}

TEST_F(ParameterTracks, NoRebuildUntilTheStoreMoves) {
    auto* t = static_cast<CSequenceRealTrack*>(SequenceTrack_Create(3));
    CRealTrackKey* key = RealKey(t, 0, 10, false, 1);
    float v;
    ASSERT_TRUE(t->EvaluateChannel(0, 5, 30, &v));
    EXPECT_FLOAT_EQ(v, 1.0f);
    key->value = 7;  // an edit that marks nothing is not seen
    // Moves the shared change counter although no key was marked; that alone must not bring the
    // new value in.
    SequenceChangeCounter_Take();
    ASSERT_TRUE(t->EvaluateChannel(0, 5, 30, &v));
    EXPECT_FLOAT_EQ(v, 1.0f);
    key->MarkChanged();  // as the key's setters do: the keyframe asks its keys
    SequenceChangeCounter_Take();
    ASSERT_TRUE(t->EvaluateChannel(0, 5, 30, &v));
    EXPECT_FLOAT_EQ(v, 7.0f);
    RealKey(t, 20, 10, false, 9);  // a new keyframe moves the store
    ASSERT_TRUE(t->EvaluateChannel(0, 25, 30, &v));
    EXPECT_FLOAT_EQ(v, 9.0f);
}

TEST_F(ParameterTracks, ColourSegmentsEndAFrameEarlyAndPackBackToTheColour) {
    auto* t = static_cast<CSequenceColorTrack*>(SequenceTrack_Create(4));
    for (auto fc : {std::pair<float, uint32_t>{0, 0x80FF0000u}, {20, 0x80FF0000u}}) {
        auto* key = new CColorTrackKey();
        key->colour = fc.second;  // alpha 128, blue 255
        auto* map = new ChannelMap<CColorTrackKey>();
        map->Set(0, key);  // the other channels fall back to this key
        ASSERT_TRUE(t->Store()->AddKeyframe(fc.first, 10, false, false, map));
    }
    uint32_t colour = 0;
    ASSERT_TRUE(t->GetChannelValue(5, 30, &colour));
    EXPECT_EQ(colour, 0x80FF0000u);
    // A colour segment ends at frame + length - 1: 0 + 10 - 1 = 9 and 20 + 10 - 1 = 29. Channel 0
    // is the alpha, 128 of 255.
    EXPECT_EQ(Points(t, 0), (PointList{{0, 128 / 255.0f}, {9, 128 / 255.0f}, {20, 128 / 255.0f}, {29, 128 / 255.0f}}));
    float v;
    ASSERT_TRUE(t->EvaluateChannel(3, 5, 30, &v));
    EXPECT_FLOAT_EQ(v, 1.0f);
    ASSERT_TRUE(t->EvaluateChannel(1, 5, 30, &v));
    EXPECT_FLOAT_EQ(v, 0.0f);

    // Packing: below 0 packs as 0 (not wrapped to 255), above 1 as 255.
    const std::pair<float, uint32_t> packings[] = {
        {-0.002f, 0}, {-0.5f, 0}, {-2.0f, 0}, {0.0f, 0}, {0.5f, 127}, {1.0f, 255}, {1.5f, 255}, {NAN, 0}};
    for (const auto& p : packings) EXPECT_EQ(ColourChannel_ToByte(p.first), p.second) << p.first;
}

TEST_F(ParameterTracks, IntegrateChannel) {
    auto* t = static_cast<CSequenceRealTrack*>(SequenceTrack_Create(3));
    float area = -1;
    EXPECT_FALSE(t->IntegrateChannel(0, 0, 10, &area)) << "no keys";
    RealKey(t, 0, 50, false, 1);
    RealKey(t, 60, 10, false, 3);
    float v;
    ASSERT_TRUE(t->EvaluateChannel(0, 0, 100, &v));  // builds (0,1) (50,1) (60,3) (70,3)
    ASSERT_TRUE(t->IntegrateChannel(0, 50, 60, &area));
    EXPECT_FLOAT_EQ(area, 20.0f) << "the ramp from 1 to 3 over 10 frames";
    ASSERT_TRUE(t->IntegrateChannel(0, -10, 0, &area));
    EXPECT_FLOAT_EQ(area, 10.0f) << "before the first point at its value";
    // The range runs 10 frames past the last point, whose value 3 goes on: 15 * 3 = 45.
    ASSERT_TRUE(t->IntegrateChannel(0, 65, 80, &area));
    EXPECT_FLOAT_EQ(area, 45.0f);
    // A range that ends before it starts succeeds with 0 rather than a negative area.
    ASSERT_TRUE(t->IntegrateChannel(0, 60, 50, &area));
    EXPECT_EQ(area, 0.0f);
    t->interpolation = 0;
    ASSERT_TRUE(t->IntegrateChannel(0, 50, 60, &area));
    EXPECT_FLOAT_EQ(area, 10.0f);
    t->AddTag(new TagDisable());
    // A disabled track refuses, although the same range was integrated just before.
    EXPECT_FALSE(t->IntegrateChannel(0, 50, 60, &area));
}

}  // namespace
