// Colour operations beyond the builtins' table: HSV round trips, multiply,
// the byte records and NaN inputs.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "runner/Function/Function_Graphics.h"
#include "runner/Graphics/Shapes.h"

namespace colour_ops_test {

// Checks the colour functions by value; they are called directly and need no device or fixture.
// Colours are packed into 24 bits, and hue, saturation and value each run from 0 to 255, so
// green's 120 degrees become 120 / 360 * 255 = 85. Round trips may be off by one per channel
// because of rounding.
TEST(ColourOps, HsvConversionsAndTheirEdges) {
    float h, s, v;
    Colour_ToHSV(0x00FF00, &h, &s, &v);
    EXPECT_FLOAT_EQ(h, 85.0f) << "green";
    EXPECT_EQ(Colour_HSVToRGB(255, 255, 255), Colour_HSVToRGB(0, 255, 255)) << "hue 255 is hue 0";
    EXPECT_EQ(Colour_HSVToRGB(123, 0, 128), 0x808080u) << "no saturation: grey";
    EXPECT_EQ(Colour_HSVToRGB(NAN, NAN, 255), 0xFFFFFFu) << "NaN channels read as 0";
    float nh = NAN, ns = 300, nv = -4;
    Colour_ClampHSV(&nh, &ns, &nv);
    EXPECT_EQ(nh, 0.0f);
    EXPECT_EQ(ns, 255.0f);
    EXPECT_EQ(nv, 0.0f);
    for (uint32_t c : {0x0u, 0x123456u, 0xFF00FFu, 0x7F3F1Fu, 0x01FEA0u}) {
        Colour_ToHSV(c, &h, &s, &v);
        const uint32_t back = Colour_HSVToRGB(h, s, v);
        for (int shift = 0; shift < 24; shift += 8) {
            EXPECT_LE(std::abs(int(back >> shift & 0xFF) - int(c >> shift & 0xFF)), 1) << std::hex << c;
        }
    }
}

TEST(ColourOps, MergeMultiplyAndBytes) {
    // Halfway is 127.5 and merging gives 128, while Colour_UnitToByte below truncates the same
    // 127.5 to 127.
    EXPECT_EQ(Colour_Merge(0x000000, 0xFFFFFF, 0.5f), 0x808080u);
    EXPECT_EQ(Colour_Merge(0x123456, 0xFFFFFF, 0.0f), 0x123456u);
    EXPECT_EQ(Colour_Merge(0x123456, 0xFFFFFF, NAN), 0x123456u) << "a NaN factor reads as 0";
    EXPECT_EQ(Colour_Merge(0xFF000000u, 0x80FFFFFFu, 0.5f), 0x808080u) << "no top byte, whatever the inputs hold";
    // The low channel is 16 + 3 * (32 - 16) = 64, which is 0x40.
    EXPECT_EQ(Colour_Merge(0x10u, 0x20u, 3.0f), 0x40u) << "past 1 the channel is extrapolated, low 8 bits kept";
    EXPECT_EQ(Colour_WithAlpha(0xAB123456u, 0x7Fu), 0x7F123456u) << "the given alpha replaces the top byte";
    EXPECT_EQ(Colour_UnitToByte(2.0f), 255u);
    EXPECT_EQ(Colour_UnitToByte(0.5f), 127u) << "truncated";
    EXPECT_EQ(Colour_Multiply(0xFF8040, 0x80FFFF), 0x808040u);
    EXPECT_EQ(Colour_Multiply(0x000080, 0x000080), 0x000040u) << "64.25 rounded down";
    EXPECT_EQ(Colour_Multiply(0xFFFFFF, 0x000000), 0u);
    uint8_t record[3];
    // The bytes are stored in reverse order of the arguments, 33 22 11, and Colour_FromBytes puts
    // the first byte in the highest place.
    Colour_ToBytes(record, 0x11, 0x22, 0x33);
    EXPECT_EQ(record[0], 0x33);
    EXPECT_EQ(record[2], 0x11);
    EXPECT_EQ(Colour_FromBytes(record), 0x332211u);
}

}  // namespace colour_ops_test
