// Shape and primitive drawing: points, lines, arrows, rectangles, rounded
// rectangles, triangles, ellipses, health bars and buttons generated on the
// CPU from the draw state into the vertex batch; the script-built primitive;
// the clears; and reading pixels back from the screen.
//
// Main thread only.
#pragma once

#include <cstdint>

struct RValue;

constexpr int32_t kPrimitiveMaxVerts = 1001;

void GR_Draw_Point(float x, float y);
void GR_Draw_Point_Colour(float x, float y, uint32_t col);
void GR_Draw_Line(float x1, float y1, float x2, float y2);
void GR_Draw_Line_Colour(float x1, float y1, float x2, float y2, uint32_t c1, uint32_t c2);
void GR_Draw_Line_Width(float x1, float y1, float x2, float y2, float w);
void GR_Draw_Line_Width_Colour(float x1, float y1, float x2, float y2, float w, uint32_t c1, uint32_t c2);
void GR_Draw_Arrow(float x1, float y1, float x2, float y2, float size);
void GR_Draw_Rectangle(float x1, float y1, float x2, float y2, bool outline);
void GR_Draw_Rectangle_Colour(float x1, float y1, float x2, float y2, uint32_t c1, uint32_t c2, uint32_t c3,
                              uint32_t c4, bool outline);
void GR_Draw_RoundRect_Ext(float x1, float y1, float x2, float y2, float xrad, float yrad, bool outline);
void GR_Draw_RoundRect_Colour_Ext(float x1, float y1, float x2, float y2, float xrad, float yrad, uint32_t c1,
                                  uint32_t c2, bool outline);
void GR_Draw_RoundRect_Core(float x1, float y1, float x2, float y2, float xrad, float yrad, uint32_t centre,
                            uint32_t edge, bool outline);
void GR_Draw_Triangle(float x1, float y1, float x2, float y2, float x3, float y3, bool outline);
void GR_Draw_Triangle_Colour(float x1, float y1, float x2, float y2, float x3, float y3, uint32_t c1, uint32_t c2,
                             uint32_t c3, bool outline);
void GR_Draw_Circle(float x, float y, float r, bool outline);
void GR_Draw_Circle_Colour(float x, float y, float r, uint32_t c1, uint32_t c2, bool outline);
void GR_Draw_Ellipse(float x1, float y1, float x2, float y2, bool outline);
void GR_Draw_Ellipse_Colour(float x1, float y1, float x2, float y2, uint32_t c1, uint32_t c2, bool outline);
void GR_Draw_Ellipse_Core(float x1, float y1, float x2, float y2, uint32_t centre, uint32_t edge, bool outline);
void GR_Draw_Healthbar(float x1, float y1, float x2, float y2, float amount, uint32_t back, uint32_t mincol,
                       uint32_t midcol, uint32_t maxcol, int32_t direction, bool showBack, bool showBorder);
void GR_Draw_Button(float x1, float y1, float x2, float y2, bool up);

void GR_Draw_Clear(uint32_t colour);
void GR_Draw_Clear_Alpha(uint32_t col, float alpha);
void GR_Draw_Clear_Depth(float depth);
void GR_Draw_Clear_Stencil(int32_t stencil);
void GR_Draw_Clear_Ext(bool clearColour, uint32_t colour, bool clearDepth, float depth, bool clearStencil,
                       int32_t stencil);

void GR_Draw_Primitive_Begin(int32_t kind, int64_t texture);
void GR_Draw_Vertex(float x, float y);
void GR_Draw_Vertex_Colour(float x, float y, uint32_t col, float alpha);
void GR_Draw_Vertex_Texture(float x, float y, float u, float v);
void GR_Draw_Vertex_Texture_Colour(float x, float y, float u, float v, uint32_t col, float alpha);
void GR_Draw_Primitive_End();
// The script primitive's store (for tests and the skeleton drawing).
int32_t GR_Primitive_Count();
// The texture id the script primitive draws with.
int32_t GR_Primitive_Texture();

// Colour helpers of the draw state.
uint32_t Colour_WithAlpha(uint32_t colour);
// (alpha << 24) | the colour's low 24 bits: the same with a given alpha byte.
uint32_t Colour_WithAlpha(uint32_t colour, uint32_t alphaByte);
uint32_t Colour_UnitToByte(float alpha);
uint32_t Colour_Lerp(uint32_t c0, uint32_t c1, float t);

// Registered by the graphics registrar: the shape, primitive, clear and
// getpixel families.
void Builtins_RegisterShapes();
void Builtins_RegisterPrimitives();
void Builtins_RegisterGetPixel();
