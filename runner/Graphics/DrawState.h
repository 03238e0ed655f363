// The draw state every 2D draw reads (colour, alpha, circle precision, the
// primitive offset, corner ids, vector anti-aliasing), the corner colours of
// textured quads, and the colour maths the drawing modules share. The
// "Graphic.." builtins set and read it.
//
// Main thread only.
#pragma once

#include <cstdint>

// --- draw state ---
extern uint32_t g_DrawColour;         // alpha byte in bits 24-31
extern int32_t g_DrawAlpha;           // 0..255, the top byte of g_DrawColour
extern uint32_t g_DefaultDrawColour;  // restored at game start
extern int32_t g_CirclePrecision;
extern float g_CircleCos[65];
extern float g_CircleSin[65];
extern float g_PrimitiveOffset[2];
extern bool g_SkeletonBlendModes;
extern bool g_SkeletonBlendOverride;
extern bool g_CornerIdEnabled;
extern bool g_SWFAntiAlias;
extern float g_SWFAALevel;
extern bool g_SVGAntiAlias;
extern float g_SVGAALevel;
// The sprite cull switch (false: sprites are culled against the view).
extern bool GR_SpriteCullDisabled;
// The index of the view being drawn; the room draw pass sets it (0 at start).
extern int32_t g_ViewCurrent;

void GR_Draw_Set_Colour(uint32_t colour);
void GR_Draw_Set_Alpha(float alpha);
float GR_Draw_Get_Alpha();
uint32_t GR_Draw_Get_Colour();
void GR_Draw_Set_Circle_Precision(int32_t n);
int32_t GR_Draw_Get_Circle_Precision();
void GR_Draw_InitCircle();
// Four vertex colours, corners 0 to 3 (top-left, top-right, bottom-right,
// bottom-left): the colour's low 24 bits with alpha x 255 in the top byte;
// with corner ids on, the corner index rides in red's and blue's lowest bits.
// The table is shared and overwritten by the next call.
const uint32_t* GR_Draw_QuadColours(uint32_t colour, float alpha);

// The options chunk's settings of the draw state: "@@DrawColour" (text read
// as C's strtoul with base 0) and option bit 35 (clear: no primitive offset).
void GR_Draw_ApplyOptions(const char* drawColourText, bool primitiveOffsets);
// The same from the game's options once they are read (chunkRead) or reset:
// after a reset the default colour is white and both offsets are 1.
void GR_Draw_TakeOptions(bool chunkRead);

// --- colours ---
uint32_t Colour_GetRed(uint32_t colour);
uint32_t Colour_GetGreen(uint32_t colour);
uint32_t Colour_GetBlue(uint32_t colour);
int32_t Colour_MakeRGB(int32_t r, int32_t g, int32_t b);
int32_t Colour_FromRGBBytes(uint8_t r, uint8_t g, uint8_t b);
void Colour_ToHSV(uint32_t colour, float* h, float* s, float* v);
// Each clamped to 0..255; a NaN channel reads as 0 (here and in the
// conversion).
void Colour_ClampHSV(float* h, float* s, float* v);
uint32_t Colour_HSVToRGB(float h, float s, float v);
// Per channel (three of them) c1 x (1 - t) + c2 x t, rounded, low 8 bits;
// the top byte of the result is 0. A NaN factor reads as 0 (the first colour).
uint32_t Colour_Merge(uint32_t c1, uint32_t c2, float t);
// Per channel c1 x c2 / 255, rounded down.
uint32_t Colour_Multiply(uint32_t c1, uint32_t c2);
// record[0] = c, record[1] = b, record[2] = a; and back as
// byte 0 << 16 | byte 1 << 8 | byte 2.
void Colour_ToBytes(uint8_t* record, uint8_t a, uint8_t b, uint8_t c);
uint32_t Colour_FromBytes(const uint8_t* record);
