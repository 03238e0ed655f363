// Spatial gains of a source: the distance models, the minimum gain, the
// cone, panning through the device's table, doppler, relative sources and a
// turned listener, and finite results for any input.
#include <algorithm>
#include <cmath>
#include <limits>
#include <random>

#include "MixerFixture.h"

namespace {

using mixer_test::MixerTest;

// The tests fill in this bare ALsource field by field and pass it straight to ComputeSpatialGains
// through Compute, together with the fixture's context and device. Listener settings therefore
// reach the result through the context, and the source needs no name or buffer.
class SpatialTest : public MixerTest {
protected:
    ALsource source;

    void SetUp() override {
        MixerTest::SetUp();
        // The listener as the library starts it: at (0, 0, 1), up (0, 1, 0).
        const float orientation[6] = {0, 0, 1, 0, 1, 0};
        qxalListenerfv(AL_ORIENTATION, orientation);
    }
    SourceGains Compute(float gainFactor = 1.0f, bool pan = true) {
        SourceGains out;
        // A value no gain should have, so a channel the computation leaves unwritten fails the
        // checks, including those that expect 0.
        for (float& g : out.channel) g = -9.0f;
        ALsource::ComputeSpatialGains(&source, context, &device, gainFactor, &out, pan);
        return out;
    }
    void Place(float x, float y, float z) {
        source.position[0] = x;
        source.position[1] = y;
        source.position[2] = z;
    }
    // Every row of the table names its index: kind k of row i holds
    // i + 1000 k.
    void NumberTable() {
        // A gain read back tells which row and which speaker kind it came from: 1128 is row 128 of
        // kind 1.
        for (int i = 0; i < AL_PANNING_POSITIONS; ++i)
            for (int k = 0; k < AL_SPEAKER_COUNT; ++k) device.PanningLUT[i][k] = float(i + 1000 * k);
    }
};

TEST_F(SpatialTest, DistanceModelsAndTheMinimumGain) {
    struct Case {
        ALenum model;
        float ref, max, rolloff, dist, minGain;
        double expected;
    };
    // Exponent of the two fading rows, distance 200 over maximum 300. Their expected gain is 0.5
    // to the power 2/3, about 0.63, times the 0.5 that plain attenuation gives, about 0.315.
    const double third = 200.0 / 300.0;
    // The unclamped models may exceed 1 nearer than the reference distance: linear at 50 gives 1 -
    // (50 - 100) / 200 = 1.25. With rolloff 3 the inverse denominator is 100 + 3 * (50 - 100) =
    // -50, and the gain falls back to 1. The clamped exponent row holds 400 at the maximum of 300,
    // hence 3 to the power -2.
    const Case cases[] = {
        {AL_INVERSE_DISTANCE_CLAMPED, 100, 100000, 1, 50, 0, 1.0},
        {AL_INVERSE_DISTANCE_CLAMPED, 100, 100000, 1, 200, 0, 0.5},
        {AL_INVERSE_DISTANCE_CLAMPED, 100, 100000, 1, 200000, 0, 100.0 / 100000.0},
        {AL_INVERSE_DISTANCE_CLAMPED, 100, 50, 1, 5000, 0, 1.0},  // ref above max
        {AL_INVERSE_DISTANCE, 100, 300, 0.5f, 50, 0, 100.0 / (100.0 + 0.5 * (50.0 - 100.0))},
        {AL_INVERSE_DISTANCE, 100, 300, 3, 50, 0, 1.0},  // a denominator at or below 0
        {AL_LINEAR_DISTANCE, 100, 300, 1, 50, 0, 1.25},
        {AL_LINEAR_DISTANCE_CLAMPED, 100, 300, 1, 200, 0, 0.5},
        {AL_LINEAR_DISTANCE_CLAMPED, 100, 300, 1, 400, 0, 0.0},
        {AL_EXPONENT_DISTANCE, 100, 300, 2, 400, 0, std::pow(4.0, -2.0)},
        {AL_EXPONENT_DISTANCE_CLAMPED, 100, 300, 2, 400, 0, std::pow(3.0, -2.0)},
        {AL_INVERSE_DISTANCE_FADING, 100, 300, 1, 300, 0, 0.0},
        {AL_INVERSE_DISTANCE_FADING, 100, 300, 1, 200, 0, std::pow(0.5, third) * 0.5},
        {AL_EXPONENT_DISTANCE_FADING, 100, 300, 1, 200, 0, std::pow(0.5, third) * 0.5},
        {AL_NONE, 100, 300, 1, 5000, 0, 1.0},
        {0x1234, 100, 300, 1, 5000, 0, 1.0},  // a model the layer does not know
        // 0.05 x 0.8 held at the floor of 0.2 (expected times the factor 0.8).
        {AL_INVERSE_DISTANCE_CLAMPED, 100, 100000, 1, 2000, 0.2f, 0.25},
    };
    // Without panning the channels carry the plain gain, so channel 0 shows it directly and
    // channel 1 must equal it.
    source.panningOff = 1;
    qxalListenerf(AL_GAIN, 0.5f);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.model << std::dec << " at " << c.dist);
        source.distanceModel = c.model;
        source.referenceDistance = c.ref;
        source.maxDistance = c.max;
        source.rolloffFactor = c.rolloff;
        source.minGain = c.minGain;
        for (int axis = 0; axis < 3; ++axis) {  // the distance, whatever the direction
            float at[3] = {0, 0, 0};
            at[axis] = axis == 1 ? -c.dist : c.dist;
            Place(at[0], at[1], at[2]);
            const SourceGains out = Compute(0.8f);
            // The minimum applies after the gain factor but before the listener's gain. In the
            // last row 100 / 2000 * 0.8 = 0.04 is raised to 0.2, and the listener's 0.5 makes it
            // 0.1, which is 0.25 * 0.8 * 0.5. The fixed part of the tolerance serves the rows that
            // expect 0.
            EXPECT_NEAR(out.channel[0], c.expected * 0.8 * 0.5, 1e-6 + c.expected * 1e-5) << axis;
            EXPECT_EQ(out.channel[1], out.channel[0]);
            EXPECT_EQ(out.dopplerPitch, 1.0f);
        }
    }
}

// The index is no true angle: within a quarter of 128 steps it follows the share of one component
// in the sum of both. For (3, 1) that is 128 * 1 / 4 = 32, whereas the real angle of 18.4 degrees
// would give 26. For (1, -0.001) the result is about 511.87, which rounds to 512 and has to wrap
// to 0.
TEST_F(SpatialTest, PanAngleIndexQuadrants) {
    struct Case {
        float a, b;
        int32_t index;
    };
    const Case cases[] = {
        {1, 0, 0},       {0, 1, 128},    {-1, 0, 256},     {0, -1, 384},  {1, 1, 64},
        {-1, 1, 192},    {-1, -1, 320},  {1, -1, 448},     {0, 0, 0},     {3, 1, 32},
        {1, -0.001f, 0},  // rounds to 512, which is 0
    };
    for (const Case& c : cases) EXPECT_EQ(Audio_PanAngleIndex(c.a, c.b), c.index) << c.a << ", " << c.b;
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Which index comes out for such input is left open; it only has to stay within the 512 steps.
    for (float bad : {inf, -inf, nan}) {
        const int32_t i = Audio_PanAngleIndex(bad, 1);
        EXPECT_TRUE(i >= 0 && i < 512);
        const int32_t j = Audio_PanAngleIndex(1, bad);
        EXPECT_TRUE(j >= 0 && j < 512);
    }
}

TEST_F(SpatialTest, PanningFollowsTheTableAndSpreadsNearTheListener) {
    NumberTable();
    source.distanceModel = AL_NONE;
    source.referenceDistance = 100;
    struct Case {
        float x, y;
        int32_t index;
        float len;
    };
    // With the listener's start orientation, +x is to the right and +y below.
    const Case cases[] = {
        {200, 0, 128, 1.0f}, {0, 300, 0, 1.0f}, {-100, 0, 384, 1.0f}, {0, -150, 256, 1.0f}, {50, 0, 128, 0.5f},
        {0, 0, 0, 0.0f},
    };
    for (const ALenum format : {AL_FORMAT_STEREO_FLOAT32, AL_FORMAT_51CHN32}) {
        SetFormat(format);
        // Numbered again after the format change, so that the expected values hold whatever
        // SetFormat does to the table.
        NumberTable();
        const int32_t n = device.NumChan;
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << n << " channels, " << c.x << ", " << c.y);
            Place(c.x, c.y, 0);
            const SourceGains out = Compute(0.5f);
            // Nearer than the reference distance, the share c.len comes from the table and the
            // rest is spread evenly. At x = 50 with reference 100 the length is 0.5; in stereo the
            // spread is 0.707 * 0.5 = 0.354, so kind 0 gets (0.5 * 128 + 0.354) * 0.5 = 32.18.
            const float spread = (1.0f / std::sqrt(float(n))) * (1.0f - c.len);
            for (int d = 0; d < n; ++d) {
                // Output slot and speaker kind are different numbers: gains are stored by slot d,
                // while the table is read by kind. The LFE skips the table and gets the plain
                // gain.
                const int32_t kind = device.ChannelOrder[d];
                const float expected =
                    kind == LFE ? 0.5f : (c.len * float(c.index + 1000 * kind) + spread) * 0.5f;
                EXPECT_NEAR(out.channel[d], expected, std::max(1e-6f, std::fabs(expected) * 1e-6f)) << "kind " << kind;
            }
            for (int d = n; d < 8; ++d) EXPECT_EQ(out.channel[d], 0.0f);
            const SourceGains plain = Compute(0.5f, false);  // panning not allowed
            for (int d = 0; d < n; ++d) EXPECT_EQ(plain.channel[d], 0.5f);
        }
    }
}

TEST_F(SpatialTest, ConeInsideBetweenAndOutside) {
    source.sourceRelative = 1;
    source.distanceModel = AL_NONE;
    source.panningOff = 1;
    source.coneInnerAngle = 60;
    source.coneOuterAngle = 120;
    source.coneOuterGain = 0.2f;
    Place(10, 0, 0);  // the listener lies along -x
    struct Case {
        float dx, dy;
        double expected;
    };
    // The angle off the axis is compared with the cone angles as they stand, not doubled. 90
    // degrees lies halfway between 60 and 120, so the gain is 1 - 0.5 * 0.8 = 0.6; doubled to 180
    // it would be past the outer angle and give 0.2. The row of length 2 has a product of 2, for
    // which an arc cosine would be NaN without the clamp.
    const Case cases[] = {
        {-1, 0, 1.0},                    // facing the listener
        {-2, 0, 1.0},                    // not of unit length: the product is clamped
        {0, 1, 1.0 + 30.0 / 60.0 * -0.8},  // 90 degrees
        {1, 0, 0.2},                     // facing away
        {0, 0, 1.0 + 30.0 / 60.0 * -0.8},  // no direction: 90 degrees
    };
    for (const Case& c : cases) {
        source.direction[0] = c.dx;
        source.direction[1] = c.dy;
        EXPECT_NEAR(Compute().channel[0], c.expected, 1e-5) << c.dx << ", " << c.dy;
    }
    // Interpolating across a cone of no width would divide by zero, so the inside test has to
    // accept equality first.
    source.coneInnerAngle = source.coneOuterAngle = 0;  // no width: on the edge is inside
    source.direction[0] = -1;
    source.direction[1] = 0;
    EXPECT_EQ(Compute().channel[0], 1.0f);
}

TEST_F(SpatialTest, DopplerFactorAndItsAbsence) {
    source.sourceRelative = 1;
    source.distanceModel = AL_NONE;
    Place(10, 0, 0);
    source.velocity[0] = -34.33f;  // towards the listener
    // The source closes in at a tenth of the speed of sound, so the pitch is 343.3 / 308.97, about
    // 1.11.
    EXPECT_NEAR(Compute().dopplerPitch, 343.3 / (343.3 - 34.33), 1e-5);
    source.velocity[0] = -1000.0f;  // at or beyond the speed of sound: held below it
    EXPECT_NEAR(Compute().dopplerPitch, 343.3 / 1.0, 0.05);
    // The velocity is still beyond the speed of sound here, so a result of exactly 1 comes from
    // the zero factor alone, and the source's own pitch of 2 must not appear in it.
    source.pitch = 2.0f;
    context->dopplerFactor = 0.0f;  // the mixer applies the pitch itself
    EXPECT_EQ(Compute().dopplerPitch, 1.0f);
    context->dopplerFactor = 1.0f;
    source.dopplerScale = 0.0f;
    EXPECT_EQ(Compute().dopplerPitch, 1.0f);
}

TEST_F(SpatialTest, RelativeSourcesIgnoreATurnedListener) {
    NumberTable();
    source.distanceModel = AL_NONE;
    // Sources 100 away are far beyond this reference, so no spread is added and channel 0 holds
    // the bare table index.
    source.referenceDistance = 1;
    const float facingX[6] = {1, 0, 0, 0, 1, 0};  // looking along +x
    qxalListenerfv(AL_ORIENTATION, facingX);
    qxalListener3f(AL_POSITION, 5, 0, 0);
    Place(5, 0, -100);  // world: to the right of the turned listener
    EXPECT_FLOAT_EQ(Compute().channel[0], 128.0f);
    Place(5, -100, 0);  // above it
    EXPECT_FLOAT_EQ(Compute().channel[0], 256.0f);
    source.sourceRelative = 1;  // listener space: +x is to the right
    Place(100, 0, 0);
    EXPECT_FLOAT_EQ(Compute().channel[0], 128.0f);
    // No direction is left in the panning plane, which gives index 0. The exact 0 also shows that
    // the length is taken in three dimensions: a planar length of 0 would add the spread.
    Place(0, 0, -100);
    EXPECT_FLOAT_EQ(Compute().channel[0], 0.0f);
}

TEST_F(SpatialTest, GainsStayFiniteAndANaNPositionIsSilent) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    source.distanceModel = AL_INVERSE_DISTANCE_CLAMPED;
    source.referenceDistance = 100;
    source.maxDistance = 100000;
    Place(nan, 0, 0);
    SourceGains out = Compute();
    for (float g : out.channel) EXPECT_EQ(g, 0.0f);
    EXPECT_EQ(out.dopplerPitch, 1.0f);

    // The fixed seed repeats the same inputs on each run with a given standard library, so the
    // round number in a failure message is enough to find the case again.
    std::mt19937 random(1234);
    const float special[] = {0.0f, -0.0f, nan, inf, -inf, 1e30f, -1e30f, 1e-30f, 3.4e38f};
    auto pick = [&](float scale) {
        const uint32_t r = random();
        // The low two bits select a special value in a quarter of the draws and are shifted out
        // before the remaining bits choose which one.
        if (r % 4 == 0) return special[(r >> 2) % std::size(special)];
        return std::uniform_real_distribution<float>(-scale, scale)(random);
    };
    const ALenum formats[] = {AL_FORMAT_MONO_FLOAT32, AL_FORMAT_STEREO_FLOAT32, AL_FORMAT_51CHN32,
                              AL_FORMAT_71CHN32};
    for (int i = 0; i < 3000; ++i) {
        SetFormat(formats[i % 4]);
        Place(pick(1000), pick(1000), pick(1000));
        for (int k = 0; k < 3; ++k) {
            source.velocity[k] = pick(500);
            source.direction[k] = pick(2);
            context->listenerPosition[k] = pick(1000);
            context->listenerVelocity[k] = pick(500);
            context->listenerAt[k] = pick(1);
            context->listenerUp[k] = pick(1);
        }
        // Every tenth round uses AL_NONE, and the others step through eight consecutive values
        // from 0xD001: i = 11 gives 0xD004. The remainders used for format, relative flag and
        // doppler differ, so these settings meet in changing combinations.
        source.distanceModel = AL_NONE + (i % 10 == 9 ? 0 : 0xD001 + i % 8);
        // The absolute value only rules out negative settings; NaN and infinity still pass
        // through.
        source.referenceDistance = std::fabs(pick(200));
        source.maxDistance = std::fabs(pick(2000));
        source.rolloffFactor = std::fabs(pick(4));
        source.coneInnerAngle = std::fabs(pick(360));
        source.coneOuterAngle = std::fabs(pick(360));
        source.sourceRelative = uint8_t(i % 3 == 0);
        context->dopplerFactor = i % 5 == 0 ? 0.0f : std::fabs(pick(2));
        out = Compute(std::fabs(pick(2)));
        // All eight entries are checked, including those above the format's channel count.
        for (int d = 0; d < 8; ++d) ASSERT_TRUE(std::isfinite(out.channel[d])) << i << " channel " << d;
        ASSERT_TRUE(std::isfinite(out.dopplerPitch)) << i;
    }
}

}  // namespace
