// Speaker tables: panning gains against the position angle, output orders
// and the layout text parser.
#include <cmath>
#include <string>
#include <vector>

#include "DeviceFixture.h"

namespace {

using device_test::DeviceTest;
using device_test::WasLogged;

constexpr double kPi = 3.14159265358979323846;

// Turns a table position from 0 to 511 into an angle in radians, clockwise from the front: 0 is
// ahead, 64 is 45 degrees, 128 is 90, 256 is -180 and 384 is -90. Steps are not equal in angle:
// position 32 gives atan(32/96), about 18.4 degrees, not 22.5. In each branch the divisor stays at
// 1 or more, so there is no division by zero.
double Theta(int p) {
    if (p < 128) return std::atan(double(p) / (128 - p));
    if (p < 256) return kPi / 2 + std::atan(double(p - 128) / (256 - p));
    if (p < 384) return std::atan(double(p - 256) / (384 - p)) - kPi;
    return std::atan(double(p - 384) / (512 - p)) - kPi / 2;
}

// Angles are in degrees, 0 ahead, negative to the left and positive to the right.
struct SpeakerAngle {
    int speaker;
    double degrees;
};

// The channel count includes LFE but the panned list leaves it out, as it has no direction: the
// 5.1 case has 6 channels, 6 entries in order and 5 panned speakers. The test's search for
// neighbours depends on the ascending angles.
struct LayoutCase {
    ALenum format;
    int channels;
    std::vector<SpeakerAngle> panned;  // ascending by angle
    std::vector<int> order;            // output order after the build
};

const std::vector<LayoutCase>& Layouts() {
    static const std::vector<LayoutCase> cases = {
        {AL_FORMAT_STEREO16, 2, {{FRONT_LEFT, -90}, {FRONT_RIGHT, 90}}, {FRONT_LEFT, FRONT_RIGHT}},
        {AL_FORMAT_QUAD32,
         4,
         {{BACK_LEFT, -135}, {FRONT_LEFT, -45}, {FRONT_RIGHT, 45}, {BACK_RIGHT, 135}},
         {FRONT_LEFT, FRONT_RIGHT, BACK_LEFT, BACK_RIGHT}},
        {AL_FORMAT_51CHN16,
         6,
         {{BACK_LEFT, -110}, {FRONT_LEFT, -30}, {FRONT_CENTER, 0}, {FRONT_RIGHT, 30}, {BACK_RIGHT, 110}},
         {FRONT_LEFT, FRONT_RIGHT, FRONT_CENTER, LFE, BACK_LEFT, BACK_RIGHT}},
        {AL_FORMAT_61CHN8,
         7,
         {{SIDE_LEFT, -90}, {FRONT_LEFT, -30}, {FRONT_CENTER, 0}, {FRONT_RIGHT, 30}, {SIDE_RIGHT, 90},
          {BACK_CENTER, 180}},
         {FRONT_LEFT, FRONT_RIGHT, FRONT_CENTER, LFE, BACK_CENTER, SIDE_LEFT, SIDE_RIGHT}},
        {AL_FORMAT_71CHN32,
         8,
         {{BACK_LEFT, -150}, {SIDE_LEFT, -90}, {FRONT_LEFT, -30}, {FRONT_CENTER, 0}, {FRONT_RIGHT, 30},
          {SIDE_RIGHT, 90}, {BACK_RIGHT, 150}},
         {FRONT_LEFT, FRONT_RIGHT, FRONT_CENTER, LFE, BACK_LEFT, BACK_RIGHT, SIDE_LEFT, SIDE_RIGHT}},
    };
    return cases;
}

TEST_F(DeviceTest, PanningSplitsEachPositionBetweenTheTwoSpeakersAroundIt) {
    for (const LayoutCase& c : Layouts()) {
        SCOPED_TRACE(c.format);
        ALCdevice_null device;
        device.Format = c.format;
        BuildPanningTables(&device);
        ASSERT_EQ(device.NumChan, c.channels);
        for (int i = 0; i < c.channels; ++i) EXPECT_EQ(device.ChannelOrder[i], c.order[i]) << i;
        const int n = int(c.panned.size());
        for (int p = 0; p < AL_PANNING_POSITIONS; ++p) {
            const double theta = Theta(p);
            // The pair of neighbouring speakers the direction lies between,
            // the last and first across the back.
            int lower = n - 1, upper = 0;
            // Starts from the gap across the back, with the first speaker moved one full turn
            // ahead so that the angles keep rising. For stereo the gap runs from 90 to 270
            // degrees.
            double a0 = c.panned[n - 1].degrees * kPi / 180, a1 = c.panned[0].degrees * kPi / 180 + 2 * kPi;
            // Directions left of the first speaker get the same full turn. In stereo, position 256
            // at -180 becomes 180, halfway through the gap, so both speakers share it equally.
            double t = theta < c.panned[0].degrees * kPi / 180 ? theta + 2 * kPi : theta;
            for (int i = 0; i + 1 < n; ++i) {
                const double lo = c.panned[i].degrees * kPi / 180, hi = c.panned[i + 1].degrees * kPi / 180;
                // The lower bound is included and the upper is not, so a direction exactly on a
                // speaker belongs to one pair. If no pair matches, the values for the back gap
                // stand.
                if (lo <= theta && theta < hi) {
                    lower = i, upper = i + 1, a0 = lo, a1 = hi, t = theta;
                }
            }
            // Scales the place within the gap to a quarter turn, so that cos and sin give gains
            // whose squares add up to 1. In 5.1, position 32 lies 18.4 degrees into the 30 between
            // centre and right: alpha is about 55.3 degrees and the gains are about 0.57 and 0.82.
            const double alpha = (t - a0) / (a1 - a0) * kPi / 2;
            const float* gains = device.PanningLUT[p];
            double energy = 0;
            for (int s = 0; s < AL_SPEAKER_COUNT; ++s) {
                energy += double(gains[s]) * gains[s];
                // Speakers outside the pair must be exactly zero, not merely close. This includes
                // LFE, which is in no panned list.
                if (s != c.panned[lower].speaker && s != c.panned[upper].speaker) {
                    EXPECT_EQ(gains[s], 0.0f) << "position " << p << " speaker " << s;
                }
            }
            EXPECT_NEAR(gains[c.panned[lower].speaker], std::cos(alpha), 1e-4) << p;
            EXPECT_NEAR(gains[c.panned[upper].speaker], std::sin(alpha), 1e-4) << p;
            EXPECT_NEAR(energy, 1.0, 1e-5) << p;
            EXPECT_EQ(gains[LFE], 0.0f);
        }
    }
}

TEST_F(DeviceTest, PanningNamedPositions) {
    ALCdevice_null stereo;
    stereo.Format = AL_FORMAT_STEREO_FLOAT32;
    BuildPanningTables(&stereo);
    // Straight ahead is midway between -90 and 90 degrees, so alpha is 45 degrees and both gains
    // are the square root of one half.
    EXPECT_NEAR(stereo.PanningLUT[0][FRONT_LEFT], 0.70710678f, 1e-5);
    EXPECT_NEAR(stereo.PanningLUT[0][FRONT_RIGHT], 0.70710678f, 1e-5);
    EXPECT_NEAR(stereo.PanningLUT[128][FRONT_RIGHT], 1.0f, 1e-5);  // 90 degrees
    EXPECT_NEAR(stereo.PanningLUT[128][FRONT_LEFT], 0.0f, 1e-5);

    ALCdevice_null surround;
    surround.Format = AL_FORMAT_51CHN32;
    BuildPanningTables(&surround);
    // The back pair of 5.1 spans 110 to 250 degrees, and 180 is its middle.
    EXPECT_NEAR(surround.PanningLUT[256][BACK_LEFT], surround.PanningLUT[256][BACK_RIGHT], 1e-6);  // behind
    EXPECT_NEAR(surround.PanningLUT[256][BACK_LEFT], 0.70710678f, 1e-5);

    ALCdevice_null mono;
    mono.Format = AL_FORMAT_MONO16;
    BuildPanningTables(&mono);
    EXPECT_EQ(mono.NumChan, 1);
    EXPECT_EQ(mono.ChannelOrder[0], FRONT_CENTER);
    for (int p = 0; p < AL_PANNING_POSITIONS; ++p)
        for (int s = 0; s < AL_SPEAKER_COUNT; ++s) ASSERT_EQ(mono.PanningLUT[p][s], s == FRONT_CENTER ? 1.0f : 0.0f);
}

TEST_F(DeviceTest, RearAndUnknownFormatsPanNothing) {
    for (ALenum format : {AL_FORMAT_REAR8, AL_FORMAT_REAR16, AL_FORMAT_REAR32, ALenum(0x4242)}) {
        ALCdevice_null device;
        device.Format = format;
        // A marker planted before the build: finding it afterwards shows that the output order was
        // not rewritten for these formats.
        device.ChannelOrder[0] = SIDE_LEFT;
        BuildPanningTables(&device);
        EXPECT_EQ(device.NumChan, 2);
        EXPECT_EQ(device.ChannelOrder[0], SIDE_LEFT);
        for (int p = 0; p < AL_PANNING_POSITIONS; ++p)
            for (int s = 0; s < AL_SPEAKER_COUNT; ++s) ASSERT_EQ(device.PanningLUT[p][s], 0.0f);
    }
}

// Two parallel arrays: angles[i], in radians, belongs to speakers[i], so sorting has to move both
// together. Elements left out of the braces are zero, and the count passed to the parser says how
// many are in use.
struct LayoutList {
    float angles[AL_SPEAKER_COUNT];
    int32_t speakers[AL_SPEAKER_COUNT];
};

float Rad(double degrees) { return float(degrees) * float(kPi) / 180.0f; }

TEST_F(DeviceTest, LayoutTextMovesNamedSpeakers) {
    LayoutList list = {{Rad(-90), Rad(90)}, {FRONT_LEFT, FRONT_RIGHT}};
    // Short names work, and spaces around names, equals signs and numbers are ignored.
    ParseSpeakerLayoutText("layout", " fl = -40 , fr=40", list.angles, list.speakers, 2);
    EXPECT_FLOAT_EQ(list.angles[0], Rad(-40));
    EXPECT_FLOAT_EQ(list.angles[1], Rad(40));

    // Empty entries, one without a name and one without an equals sign are passed over without a
    // message. Speakers are found by name, so the right one may come first in the text.
    ParseSpeakerLayoutText("layout", ",, front-right=10,=5,fl,  front-left=-10", list.angles, list.speakers, 2);
    EXPECT_FLOAT_EQ(list.angles[0], Rad(-10));
    EXPECT_FLOAT_EQ(list.angles[1], Rad(10));
    EXPECT_TRUE(device_test::LogCopy().empty());
}

TEST_F(DeviceTest, LayoutTextRejectsUnknownSpeakersAndAngles) {
    LayoutList list = {{Rad(-90), Rad(90)}, {FRONT_LEFT, FRONT_RIGHT}};
    ParseSpeakerLayoutText("layout", "lfe=0", list.angles, list.speakers, 2);
    EXPECT_TRUE(WasLogged(3, "Unknown speaker for layout: \"lfe\"\n"));
    ParseSpeakerLayoutText("layout", "fl=200", list.angles, list.speakers, 2);
    EXPECT_TRUE(WasLogged(3, "Invalid angle for speaker \"fl\": 200\n"));
    ParseSpeakerLayoutText("layout", "fr=-181", list.angles, list.speakers, 2);
    EXPECT_TRUE(WasLogged(3, "Invalid angle for speaker \"fr\": -181\n"));
    // All three refused entries leave both angles as they were.
    EXPECT_FLOAT_EQ(list.angles[0], Rad(-90));
    EXPECT_FLOAT_EQ(list.angles[1], Rad(90));
}

TEST_F(DeviceTest, LayoutTextSkipsSilentlyAndSortsOnlyWhenGiven) {
    // Unsorted on purpose: an empty text changes nothing, not even the order.
    LayoutList list = {{Rad(20), Rad(-20), Rad(0)}, {FRONT_RIGHT, FRONT_LEFT, FRONT_CENTER}};
    ParseSpeakerLayoutText("layout", "", list.angles, list.speakers, 3);
    EXPECT_EQ(list.speakers[0], FRONT_RIGHT);
    ParseSpeakerLayout("layout", list.angles, list.speakers, 3);  // the configuration has no text
    EXPECT_EQ(list.speakers[0], FRONT_RIGHT);

    // A speaker beyond count: no change and no message; the two are sorted.
    ParseSpeakerLayoutText("layout", "fc=-90", list.angles, list.speakers, 2);
    // Centre sits in slot 2 while count is 2, so its entry is dropped, but the name is known and
    // nothing is logged. The sort then covers the first two slots, turning 20, -20 into -20, 20,
    // and slot 2 keeps its angle 0.
    EXPECT_TRUE(device_test::LogCopy().empty());
    EXPECT_EQ(list.speakers[0], FRONT_LEFT);
    EXPECT_EQ(list.speakers[1], FRONT_RIGHT);
    EXPECT_EQ(list.speakers[2], FRONT_CENTER);
    EXPECT_FLOAT_EQ(list.angles[2], Rad(0));

    // On ties the first one found is swapped in.
    LayoutList ties = {{Rad(10), 0, 0}, {FRONT_CENTER, FRONT_RIGHT, FRONT_LEFT}};
    ParseSpeakerLayoutText("layout", "fc=10", ties.angles, ties.speakers, 3);
    // The entry leaves the angles at 10, 0, 0 but sets off the sort. The first 0, the right
    // speaker, is swapped to the front, giving right, centre, left; the next swap gives right,
    // left, centre. Choosing the last equal angle would have put left first.
    EXPECT_EQ(ties.speakers[0], FRONT_RIGHT);
    EXPECT_EQ(ties.speakers[1], FRONT_LEFT);
    EXPECT_EQ(ties.speakers[2], FRONT_CENTER);
}

TEST_F(DeviceTest, LayoutTextIsCutAt255Characters) {
    LayoutList list = {{Rad(-90), Rad(90)}, {FRONT_LEFT, FRONT_RIGHT}};
    std::string text = "fl=-10" + std::string(245, ',') + "fr=12";  // "fr=1" ends at character 255
    ASSERT_EQ(text.size(), 256u);
    ParseSpeakerLayoutText("layout", text.c_str(), list.angles, list.speakers, 2);
    EXPECT_FLOAT_EQ(list.angles[0], Rad(-10));
    // The final 2 is the 256th character and is lost, so the angle is read as 1 and not 12.
    EXPECT_FLOAT_EQ(list.angles[1], Rad(1));
    std::string beyond = std::string(300, ' ') + "fl=5";
    ParseSpeakerLayoutText("layout", beyond.c_str(), list.angles, list.speakers, 2);
    // The first 255 characters are all spaces, so the entry after them is not reached and the
    // angle stays at -10.
    EXPECT_FLOAT_EQ(list.angles[0], Rad(-10));
}

}  // namespace
