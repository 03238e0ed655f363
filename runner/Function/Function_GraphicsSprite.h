// The sprite drawing builtins (draw_self, draw_sprite*) and the entry points
// compiled scripts call with native arguments.
#pragma once

#include <cstdint>

class QXObjectBase;

// self is the calling object (an instance or a struct).
void GR_Draw_Sprite(QXObjectBase* self, int32_t sprite, float subimg, float x, float y);
void GR_Draw_Sprite_Ext(QXObjectBase* self, int32_t sprite, float subimg, float x, float y, float xs, float ys,
                        float rot, int32_t colour, float alpha);
void GR_Draw_Sprite_Part(QXObjectBase* self, int32_t sprite, float subimg, float left, float top, float width,
                         float height, float x, float y);

// Registers the family's 11 rows (called by the graphics registrar).
void Builtins_RegisterSpriteDraw();
