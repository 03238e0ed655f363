/*
 * Holds the shared 2D draw state as plain globals and does the packing and colour arithmetic
 * around them. The setters keep colour and alpha joined in one 32-bit word, with red in the lowest
 * byte and alpha in the highest, so a draw can take g_DrawColour as it stands. Circle precision
 * and its sine and cosine tables change together through FillCircle. GR_Draw_QuadColours turns a
 * colour and an alpha into four vertex colours, in a buffer that the next call reuses. The Colour_
 * functions are pure arithmetic on their arguments and touch none of the globals.
 */
#include "runner/Graphics/DrawState.h"

#include <cmath>
#include <cstdlib>

#include "runner/Option/Options.h"

// --- draw state -----------------------------------------------------------------

uint32_t g_DrawColour = 0xFF000000u;
int32_t g_DrawAlpha = 255;
uint32_t g_DefaultDrawColour = 0xFFFFFFFFu;
int32_t g_CirclePrecision = 24;
// Room for the largest precision, 64, plus the closing entry that FillCircle writes at index p.
// Both tables hold zeros until FillCircle has run.
float g_CircleCos[65];
float g_CircleSin[65];
float g_PrimitiveOffset[2] = {1.0f, 1.0f};
bool g_SkeletonBlendModes = false;
bool g_SkeletonBlendOverride = true;
bool g_CornerIdEnabled = false;
bool g_SWFAntiAlias = false;
float g_SWFAALevel = 1.0f;
bool g_SVGAntiAlias = false;
float g_SVGAALevel = 1.0f;
bool GR_SpriteCullDisabled = false;
int32_t g_ViewCurrent = 0;

namespace draw_state {

const uint32_t kWhite[4] = {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
const uint32_t kWhiteCorners[4] = {0xFFFEFFFEu, 0xFFFEFFFFu, 0xFFFFFFFEu, 0xFFFFFFFFu};
uint32_t s_scratch[4];


// NaN clamps to 0.
float Clamp01(float v) { return !(v > 0.0f) ? 0.0f : v > 1.0f ? 1.0f : v; }
// Written as a negated comparison so that NaN, which fails each comparison, takes the first branch
// and gives 0.
float Clamp255(float v) { return !(v > 0.0f) ? 0.0f : v > 255.0f ? 255.0f : v; }

// Writes p + 1 entries, so entry p repeats the direction of entry 0 and a loop over segments can
// read k + 1 without wrapping. With p = 24, entry 6 lies at a quarter turn. p must be 1 to 64: 0
// would divide by zero and more would run past the tables.
void FillCircle(int32_t p) {
    g_CirclePrecision = p;
    for (int32_t k = 0; k <= p; ++k) {
        const float angle = float(2 * k) * 3.1415927f / float(p);
        g_CircleCos[k] = std::cos(angle);
        g_CircleSin[k] = std::sin(angle);
    }
}

}  // namespace draw_state

using namespace draw_state;

// The caller's top byte is dropped and replaced by the current alpha, so a change of colour never
// changes the opacity.
void GR_Draw_Set_Colour(uint32_t colour) { g_DrawColour = uint32_t(g_DrawAlpha) << 24 | (colour & 0xFFFFFFu); }

// The product is truncated, not rounded: 0.5 is stored as 127, and GR_Draw_Get_Alpha then answers
// 127/255, about 0.498.
void GR_Draw_Set_Alpha(float alpha) {
    g_DrawAlpha = int32_t(Clamp01(alpha) * 255.0f);
    g_DrawColour = (g_DrawColour & 0xFFFFFFu) | uint32_t(g_DrawAlpha) << 24;
}

float GR_Draw_Get_Alpha() { return float(g_DrawAlpha) / 255.0f; }
uint32_t GR_Draw_Get_Colour() { return g_DrawColour; }

// Brings the count into 4 to 64 and down to a multiple of 4: 3 gives 4, 30 gives 28, 100 gives 64.
// The upper bound is what keeps FillCircle inside its tables.
void GR_Draw_Set_Circle_Precision(int32_t n) {
    int32_t p = n < 4 ? 4 : n;
    p = p > 64 ? 64 : p - p % 4;
    FillCircle(p);
}

int32_t GR_Draw_Get_Circle_Precision() { return g_CirclePrecision; }
void GR_Draw_InitCircle() { FillCircle(24); }

const uint32_t* GR_Draw_QuadColours(uint32_t colour, float alpha) {
    // Opaque white needs no packing, so a constant table is returned and s_scratch keeps its
    // earlier contents.
    if ((colour & 0xFFFFFFu) == 0xFFFFFFu && alpha >= 1.0f) return g_CornerIdEnabled ? kWhiteCorners : kWhite;
    // NaN gives alpha 0.
    const float scaled = alpha * 255.0f;
    // The range is tested before the cast because converting an out-of-range float to an integer
    // is undefined. An alpha of 0.5 gives 127, a negative one 0, and a very large one 255.
    const uint32_t a = !(scaled > 0.0f) ? 0u : scaled >= 256.0f ? 255u : uint32_t(int32_t(scaled));
    const uint32_t c = (colour & 0xFFFFFFu) | (a > 255 ? 255u : a) << 24;
    if (!g_CornerIdEnabled) {
        for (uint32_t& k : s_scratch) k = c;
    } else {
        // Clears bits 0 and 16 so that the corner number can be put there. White at alpha 127
        // becomes 0x7FFEFFFE, and the four corners then end in FEFFFE, FEFFFF, FFFFFE and FFFFFF,
        // the same pattern as kWhiteCorners.
        const uint32_t base = c & ~0x00010001u;
        s_scratch[0] = base;
        s_scratch[1] = base | 0x000001u;
        s_scratch[2] = base | 0x010000u;
        s_scratch[3] = base | 0x010001u;
    }
    return s_scratch;
}

void GR_Draw_ApplyOptions(const char* drawColourText, bool primitiveOffsets) {
    if (drawColourText != nullptr) {
        // Base 0 lets the prefix choose the radix: "0x10" reads as 16 and "010" as 8. Text without
        // a leading number gives 0.
        g_DefaultDrawColour = uint32_t(std::strtoul(drawColourText, nullptr, 0));
        g_DrawColour = g_DefaultDrawColour;
    }
    g_PrimitiveOffset[0] = g_PrimitiveOffset[1] = primitiveOffsets ? 1.0f : 0.0f;
}

void GR_Draw_TakeOptions(bool chunkRead) {
    // Without a chunk only the default colour and the offsets are reset; the current draw colour
    // stays as it is.
    if (!chunkRead) {
        g_DefaultDrawColour = 0xFFFFFFFFu;
        g_PrimitiveOffset[0] = g_PrimitiveOffset[1] = 1.0f;
        return;
    }
    g_PrimitiveOffset[0] = g_PrimitiveOffset[1] = Option_IsSet(kOptionPrimitiveOffsets) ? 1.0f : 0.0f;
    if (g_OptionDrawColourSet) {
        g_DefaultDrawColour = g_OptionDrawColour;
        g_DrawColour = g_DefaultDrawColour;
    }
}

// --- colours ----------------------------------------------------------------------

uint32_t Colour_GetRed(uint32_t colour) { return colour & 0xFF; }
uint32_t Colour_GetGreen(uint32_t colour) { return colour >> 8 & 0xFF; }
uint32_t Colour_GetBlue(uint32_t colour) { return colour >> 16 & 0xFF; }

// Unsigned arithmetic lets large or negative channels wrap without signed overflow. The channels
// aren't masked, so 256 for red carries over and reads back as green 1.
int32_t Colour_MakeRGB(int32_t r, int32_t g, int32_t b) {
    return int32_t(uint32_t(r) + uint32_t(g) * 256u + uint32_t(b) * 65536u);
}

int32_t Colour_FromRGBBytes(uint8_t r, uint8_t g, uint8_t b) { return Colour_MakeRGB(r, g, b); }

// All three results are on a 0 to 255 scale, hue included. Pure green has a hue of 120 degrees and
// gives h = 85, s = 255, v = 255. A grey has d = 0, so its hue stays 0 and the division by d is
// skipped.
void Colour_ToHSV(uint32_t colour, float* h, float* s, float* v) {
    const float r = float(colour & 0xFF) / 255.0f, g = float(colour >> 8 & 0xFF) / 255.0f,
                b = float(colour >> 16 & 0xFF) / 255.0f;
    const float mx = std::fmax(r, std::fmax(g, b)), mn = std::fmin(r, std::fmin(g, b)), d = mx - mn;
    float hue = 0, sat = 0;
    if (mx > 0) {
        sat = d / mx;
        if (sat != 0) {
            hue = r == mx ? 60.0f * (g - b) / d : g == mx ? 60.0f * (b - r) / d + 120.0f : 60.0f * (r - g) / d + 240.0f;
            // When red is largest and blue exceeds green the angle is negative: magenta gives -60,
            // which becomes 300.
            if (hue < 0) hue += 360.0f;
        }
    }
    *h = Clamp255(hue * 255.0f / 360.0f);
    *s = Clamp255(sat * 255.0f);
    *v = Clamp255(mx * 255.0f);
}

void Colour_ClampHSV(float* h, float* s, float* v) {
    *h = Clamp255(*h);
    *s = Clamp255(*s);
    *v = Clamp255(*v);
}

uint32_t Colour_HSVToRGB(float h, float s, float v) {
    if (std::isnan(h)) h = 0;
    if (std::isnan(s)) s = 0;
    if (std::isnan(v)) v = 0;
    float H = h * 360.0f / 255.0f;
    // A hue of 255 is a full turn and means red again. Left at 360 it would land in sector 6, take
    // the default case with f = 0 and come out as magenta.
    if (H == 360.0f) H = 0;
    const float S = s / 255.0f, V = v / 255.0f;
    float r = V, g = V, b = V;
    if (S != 0) {
        H /= 60.0f;
        // i is the 60 degree sector and f the position inside it. For h = 85, H is 120, so i = 2
        // and f = 0; at full saturation that leaves only green.
        const int32_t i = int32_t(H);
        const float f = H - float(i), p = (1 - S) * V, q = (1 - f * S) * V, t = (1 - (1 - f) * S) * V;
        switch (i) {
            case 0: r = V, g = t, b = p; break;
            case 1: r = q, g = V, b = p; break;
            case 2: r = p, g = V, b = t; break;
            case 3: r = p, g = q, b = V; break;
            case 4: r = t, g = p, b = V; break;
            default: r = V, g = p, b = q; break;
        }
    }
    auto channel = [](float c) {
        const float x = std::trunc(c * 255.0f + 0.5f);
        return uint32_t(x < 0 ? 0 : x > 255 ? 255 : x);
    };
    return channel(r) | channel(g) << 8 | channel(b) << 16;
}

uint32_t Colour_Merge(uint32_t c1, uint32_t c2, float t) {
    if (std::isnan(t)) t = 0;
    // Three channels; the top byte of the result is always 0 (alpha is
    // carried separately by every caller).
    uint32_t out = 0;
    for (int shift = 0; shift < 24; shift += 8) {
        const float a = float(c1 >> shift & 0xFF), b = float(c2 >> shift & 0xFF);
        // With 0, 255 and t = 0.5 the mix is 127.5, which rint takes to the even neighbour 128 in
        // the default rounding mode. A factor of 2 from 0 to 200 gives 400, of which the low 8
        // bits, 144, are kept.
        const double m = std::rint(double(a * (1 - t) + b * t));
        // Out-of-range amounts keep the low 8 bits, as an integer would.
        const int64_t k = std::isfinite(m) && std::fabs(m) < 9.0e18 ? int64_t(m) : 0;
        out |= (uint32_t(k) & 0xFF) << shift;
    }
    return out;
}

uint32_t Colour_Multiply(uint32_t c1, uint32_t c2) {
    uint32_t out = 0;
    // 255 leaves the other factor unchanged, and 128 with 128 gives 16384 / 255 = 64.
    for (int shift = 0; shift < 24; shift += 8) out |= ((c1 >> shift & 0xFF) * (c2 >> shift & 0xFF) / 255) << shift;
    return out;
}

// Stores the bytes in reverse order of the arguments. Colour_FromBytes then puts a in the low
// byte, so the round trip equals Colour_MakeRGB(a, b, c).
void Colour_ToBytes(uint8_t* record, uint8_t a, uint8_t b, uint8_t c) {
    record[0] = c;
    record[1] = b;
    record[2] = a;
}

uint32_t Colour_FromBytes(const uint8_t* record) {
    return uint32_t(record[0]) << 16 | uint32_t(record[1]) << 8 | uint32_t(record[2]);
}
