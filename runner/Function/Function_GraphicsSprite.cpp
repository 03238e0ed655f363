// The sprite drawing builtins of the "Graphic.." group and the direct entry
// points compiled scripts call.
#include "runner/Function/Function_GraphicsSprite.h"

#include "runner/Code/Arguments.h"
#include "runner/Code/Error.h"
#include "runner/Code/RValue.h"
#include "runner/Code/ScriptCall.h"
#include "runner/Function/Function.h"
#include "runner/Function/Function_Graphics.h"
#include "runner/Object/Instance.h"
#include "runner/Room/Room.h"
#include "runner/Sprite/Sprite_Class.h"

namespace function_graphics_sprite {

// Turns script calls into draws on a CSprite. A builtin that takes a sprite argument reads the
// sub-image, looks the sprite up, lets Accept refuse what it cannot draw, then reads its other
// arguments and makes one draw call. The GR_Draw entry points follow the same path from native
// values, with EntrySubImage in place of SubImage. CurrentSkeletonInstance is the state they
// share: the paths that end in CSprite::Draw set it just for that call.
// Builtins_RegisterSpriteDraw ties the bodies to their script names.
constexpr uint32_t kRefTypeSprite = 0x01000001;

// Argument 1 read as a float; an instance's negative sub-image becomes its
// image index.
float SubImage(CInstance* self, int32_t argc, RValue* args) {
    // The callers run this before SpriteArg, so an error in argument 1 is raised before one in
    // argument 0.
    float subimg = Arg_GetFloat(argc, args, 1);
    CInstance* inst = Instance_Of(ScriptCall_Object(self));
    // With an image index of 2.5, a sub-image of -1 draws 2.5, while 0 is kept as given. When the
    // caller is not an instance the negative value goes on to the draw unchanged; EntrySubImage
    // stops there instead.
    if (inst != nullptr && subimg < 0.0f) subimg = inst->GetImageIndex();
    return subimg;
}

// Argument 0 as a sprite handle; the sprite, or null for one that is missing.
const CSprite* SpriteArg(int32_t argc, RValue* args, int32_t* index) {
    *index = Arg_GetRef(argc, args, 0, kRefTypeSprite, Sprite_SlotCount(), Sprite_Slots(), false, false);
    // The index is handed back even when the sprite is null, so that Accept can name it in its
    // message.
    return Sprite_Data(*index);
}

// Both kind tests read through s, so the null check has to come first, as it does in Accept.
bool IsVector(const CSprite* s) { return s->kind == kSpriteKindSWF || s->kind == kSpriteKindSVG; }
bool IsSkeleton(const CSprite* s) { return s->kind == kSpriteKindSkeleton; }

// The refusals of a builtin, in order: a missing sprite (with its message,
// when it has one), a vector sprite, a skeleton sprite (each message null:
// accepted). True when the builtin goes on.
bool Accept(const CSprite* s, int32_t index, bool missing, const char* vector, const char* skeleton) {
    // Must stay the first test, since the two below dereference s. With missing false the builtin
    // ends here without a message and draws nothing.
    if (s == nullptr) {
        if (missing) Error_Raise("Unable to render sprite %d\n", index);
        return false;
    }
    if (vector != nullptr && IsVector(s)) {
        // The message goes in as a "%s" argument, so a percent sign in it would not be read as a
        // format.
        Error_Raise("%s", vector);
        return false;
    }
    // A sprite has one kind, so at most one of the two kind refusals can fire for a call.
    if (skeleton != nullptr && IsSkeleton(s)) {
        Error_Raise("%s", skeleton);
        return false;
    }
    return true;
}

// Passed as Accept's missing argument by the builtins that report an absent sprite; the others
// pass false.
constexpr bool kUnable = true;

float F(int32_t argc, RValue* args, int32_t i) { return Arg_GetFloat(argc, args, i); }
// The bits are kept as they are: -1 becomes 0xFFFFFFFF. Nothing is masked here, unlike in
// GR_Draw_Sprite_Ext.
uint32_t C(int32_t argc, RValue* args, int32_t i) { return uint32_t(Arg_GetInt32(argc, args, i)); }

// The signature Function_Add expects. The result stays unnamed because no drawing builtin returns
// a value; self is named because sub-images and skeleton draws depend on the caller.
#define VN_SPRITE_BUILTIN(name) void name(RValue&, CInstance* self, CInstance*, int32_t argc, RValue* args)

VN_SPRITE_BUILTIN(F_DrawSelf) {
    (void)argc, (void)args;
    CInstance* inst = Instance_Of(ScriptCall_Object(self));
    // There is no sprite argument to fall back on, so a struct or other non-instance caller gets
    // an error.
    if (inst == nullptr) {
        Error_Raise("draw_self() can only be called from an instance\n");
        return;
    }
    const CSprite* s = Sprite_Data(inst->spriteIndex);
    // An instance without a valid sprite is normal here and draws nothing. This return comes
    // before wrappedFrames is cleared, so the count survives until a draw takes place.
    if (s == nullptr) return;
    // The wrapped frames count for one draw: an image index of 0.5 with 4 wrapped frames draws
    // frame 4.5, and after the reset below the next draw starts again from the index alone.
    const float frame = inst->GetImageIndex() + inst->wrappedFrames;
    inst->wrappedFrames = 0;
    // Set for the length of the draw; the pointer is null once this builtin returns.
    CurrentSkeletonInstance = inst;
    s->Draw(frame, inst->x, inst->y, inst->imageXScale, inst->imageYScale, inst->imageAngle, inst->imageBlend,
            inst->imageAlpha);
    CurrentSkeletonInstance = nullptr;
}

VN_SPRITE_BUILTIN(F_DrawSprite) {
    const float subimg = SubImage(self, argc, args);
    int32_t index;
    const CSprite* s = SpriteArg(argc, args, &index);
    if (!Accept(s, index, kUnable, nullptr, nullptr)) return;
    // Reading into locals fixes the order, last argument first, and with it which bad argument is
    // reported. Written inside the call, the reads would run in an order C++ leaves open.
    const float y = F(argc, args, 3), x = F(argc, args, 2);
    s->DrawSimple(subimg, x, y);
}

VN_SPRITE_BUILTIN(F_DrawSpriteExt) {
    const float subimg = SubImage(self, argc, args);
    int32_t index;
    const CSprite* s = SpriteArg(argc, args, &index);
    if (!Accept(s, index, kUnable, nullptr, nullptr)) return;
    const float alpha = F(argc, args, 8);
    const uint32_t colour = C(argc, args, 7);
    const float rot = F(argc, args, 6), ys = F(argc, args, 5), xs = F(argc, args, 4), y = F(argc, args, 3),
                x = F(argc, args, 2);
    // Saved and put back after the draw, so a call made while another instance is current leaves
    // that one in place.
    CInstance* const saved = CurrentSkeletonInstance;
    CInstance* inst = Instance_Of(ScriptCall_Object(self));
    // The caller counts as the skeleton's instance only when it draws its own sprite: an instance
    // whose sprite is 7 that draws sprite 9 leaves this null.
    CurrentSkeletonInstance = inst != nullptr && inst->spriteIndex == index ? inst : nullptr;
    s->Draw(subimg, x, y, xs, ys, rot, colour, alpha);
    CurrentSkeletonInstance = saved;
}

VN_SPRITE_BUILTIN(F_DrawSpriteGeneral) {
    const float subimg = SubImage(self, argc, args);
    int32_t index;
    const CSprite* s = SpriteArg(argc, args, &index);
    // A missing sprite is skipped silently here, while vector and skeleton sprites raise their
    // message.
    if (!Accept(s, index, false, "draw_sprite_general: not supported for vector sprites",
                "draw_sprite_general: not supported for skeleton based sprites"))
        return;
    const float alpha = F(argc, args, 15);
    // One colour per corner, c1 to c4 at arguments 11 to 14. Arguments 2 to 5 give the part of the
    // sprite, 6 and 7 the position, 8 and 9 the scales and 10 the angle.
    const uint32_t c4 = C(argc, args, 14), c3 = C(argc, args, 13), c2 = C(argc, args, 12), c1 = C(argc, args, 11);
    const float rot = F(argc, args, 10), ys = F(argc, args, 9), xs = F(argc, args, 8), y = F(argc, args, 7),
                x = F(argc, args, 6), h = F(argc, args, 5), w = F(argc, args, 4), top = F(argc, args, 3),
                left = F(argc, args, 2);
    s->DrawGeneral(subimg, left, top, w, h, x, y, xs, ys, rot, c1, c2, c3, c4, alpha);
}

VN_SPRITE_BUILTIN(F_DrawSpritePart) {
    const float subimg = SubImage(self, argc, args);
    int32_t index;
    const CSprite* s = SpriteArg(argc, args, &index);
    if (!Accept(s, index, false, "draw_sprite_part: not supported for vector sprites",
                "draw_sprite_part: not supported for skeleton based sprites"))
        return;
    const float y = F(argc, args, 7), x = F(argc, args, 6), h = F(argc, args, 5), w = F(argc, args, 4),
                top = F(argc, args, 3), left = F(argc, args, 2);
    // This form has no scale, colour or alpha arguments, so it draws at scale 1 in white with the
    // current draw alpha.
    s->DrawPart(subimg, left, top, w, h, x, y, 1.0f, 1.0f, 0xFFFFFF, GR_Draw_Get_Alpha());
}

VN_SPRITE_BUILTIN(F_DrawSpritePartExt) {
    const float subimg = SubImage(self, argc, args);
    int32_t index;
    const CSprite* s = SpriteArg(argc, args, &index);
    if (!Accept(s, index, false, "draw_sprite_part_ext: not supported for vector sprites",
                "draw_sprite_part_ext: not supported for skeleton based sprites"))
        return;
    // The first eight arguments match draw_sprite_part; the scales, colour and alpha follow at 8
    // to 11.
    const float alpha = F(argc, args, 11);
    const uint32_t colour = C(argc, args, 10);
    const float ys = F(argc, args, 9), xs = F(argc, args, 8), y = F(argc, args, 7), x = F(argc, args, 6),
                h = F(argc, args, 5), w = F(argc, args, 4), top = F(argc, args, 3), left = F(argc, args, 2);
    s->DrawPart(subimg, left, top, w, h, x, y, xs, ys, colour, alpha);
}

VN_SPRITE_BUILTIN(F_DrawSpritePos) {
    const float subimg = SubImage(self, argc, args);
    int32_t index;
    const CSprite* s = SpriteArg(argc, args, &index);
    // Tested ahead of Accept because this builtin has a message of its own for a missing sprite.
    // Accept then only has the two kind refusals left to decide.
    if (s == nullptr) {
        Error_Raise("Trying to draw non-existing sprite.");
        return;
    }
    if (!Accept(s, index, false, "draw_sprite_pos: not supported for vector sprites",
                "draw_sprite_pos: not supported for skeleton based sprites"))
        return;
    // Four corner points as x, y pairs at arguments 2 to 9, with alpha at 10; the order of the
    // corners is passed on as the script gave it.
    const float alpha = F(argc, args, 10), y4 = F(argc, args, 9), x4 = F(argc, args, 8), y3 = F(argc, args, 7),
                x3 = F(argc, args, 6), y2 = F(argc, args, 5), x2 = F(argc, args, 4), y1 = F(argc, args, 3),
                x1 = F(argc, args, 2);
    s->DrawPos(subimg, x1, y1, x2, y2, x3, y3, x4, y4, 0xFFFFFFFFu, alpha);
}

VN_SPRITE_BUILTIN(F_DrawSpriteStretched) {
    const float subimg = SubImage(self, argc, args);
    int32_t index;
    const CSprite* s = SpriteArg(argc, args, &index);
    // Vector sprites are accepted, since their message is null; skeleton sprites are refused.
    if (!Accept(s, index, kUnable, nullptr, "draw_sprite_stretched: not supported for skeleton based sprites")) return;
    // Here w and h are the size to draw at, not a part of the sprite as in draw_sprite_part.
    const float h = F(argc, args, 5), w = F(argc, args, 4), y = F(argc, args, 3), x = F(argc, args, 2);
    s->DrawStretched(subimg, x, y, w, h, 0xFFFFFF, GR_Draw_Get_Alpha());
}

VN_SPRITE_BUILTIN(F_DrawSpriteStretchedExt) {
    const float subimg = SubImage(self, argc, args);
    int32_t index;
    const CSprite* s = SpriteArg(argc, args, &index);
    if (!Accept(s, index, kUnable, nullptr, "draw_sprite_stretched_ext: not supported for skeleton based sprites"))
        return;
    const float alpha = F(argc, args, 7);
    const uint32_t colour = C(argc, args, 6);
    const float h = F(argc, args, 5), w = F(argc, args, 4), y = F(argc, args, 3), x = F(argc, args, 2);
    s->DrawStretched(subimg, x, y, w, h, colour, alpha);
}

VN_SPRITE_BUILTIN(F_DrawSpriteTiled) {
    // The room gives the area to tile, so without one there is nothing to fill. The test comes
    // before the reads, so bad arguments raise no error in that case.
    if (g_RunRoom == nullptr) return;
    const float subimg = SubImage(self, argc, args);
    int32_t index;
    const CSprite* s = SpriteArg(argc, args, &index);
    if (!Accept(s, index, kUnable, nullptr, "draw_sprite_tiled: not supported for skeleton based sprites")) return;
    const float y = F(argc, args, 3), x = F(argc, args, 2);
    // The area runs from 0, 0 to the room's size: a 640 by 480 room passes 640 and 480. Scale,
    // colour and alpha take the same defaults as in draw_sprite_part.
    s->DrawTiled(subimg, x, y, 1.0f, 1.0f, true, true, 0, 0, float(g_RunRoom->width), float(g_RunRoom->height),
                 0xFFFFFF, GR_Draw_Get_Alpha());
}

VN_SPRITE_BUILTIN(F_DrawSpriteTiledExt) {
    if (g_RunRoom == nullptr) return;
    const float subimg = SubImage(self, argc, args);
    int32_t index;
    const CSprite* s = SpriteArg(argc, args, &index);
    if (!Accept(s, index, kUnable, nullptr, "draw_sprite_tiled_ext: not supported for skeleton based sprites")) return;
    const float alpha = F(argc, args, 7);
    const uint32_t colour = C(argc, args, 6);
    const float ys = F(argc, args, 5), xs = F(argc, args, 4), y = F(argc, args, 3), x = F(argc, args, 2);
    // Fills the same room area as draw_sprite_tiled, with the scales, colour and alpha taken from
    // the script.
    s->DrawTiled(subimg, x, y, xs, ys, true, true, 0, 0, float(g_RunRoom->width), float(g_RunRoom->height), colour,
                 alpha);
}

// The compiled entry points' negative sub-image: an instance's image index,
// else the message and false.
bool EntrySubImage(QXObjectBase* self, float* subimg, const char* message) {
    // Written as a negated test so that NaN, like zero and positive values, passes through
    // unchanged.
    if (!(*subimg < 0.0f)) return true;
    CInstance* inst = Instance_Of(self);
    // self is null-checked through its instance: the caller must stop when this returns false,
    // because subimg is still negative.
    if (inst == nullptr) {
        Error_Raise("%s", message);
        return false;
    }
    *subimg = inst->GetImageIndex();
    return true;
}

}  // namespace function_graphics_sprite

using namespace function_graphics_sprite;

void GR_Draw_Sprite(QXObjectBase* self, int32_t sprite, float subimg, float x, float y) {
    // The sub-image is settled before the sprite is looked up, so when both are bad only the
    // sub-image message is raised. self is used directly, without the ScriptCall_Object step of
    // the builtins.
    if (!EntrySubImage(self, &subimg, "draw_sprite() can only be called with a negative index from an instance\n"))
        return;
    const CSprite* s = Sprite_Data(sprite);
    if (s == nullptr) {
        Error_Raise("Unable to render sprite %d\n", sprite);
        return;
    }
    s->DrawSimple(subimg, x, y);
}

void GR_Draw_Sprite_Ext(QXObjectBase* self, int32_t sprite, float subimg, float x, float y, float xs, float ys,
                        float rot, int32_t colour, float alpha) {
    if (!EntrySubImage(self, &subimg,
                       "draw_sprite_ext() can only be called with a negative index from an instance\n"))
        return;
    const CSprite* s = Sprite_Data(sprite);
    if (s == nullptr) {
        Error_Raise("Unable to render sprite %d\n", sprite);
        return;
    }
    CInstance* const saved = CurrentSkeletonInstance;
    CInstance* inst = Instance_Of(self);
    // The same rule as in F_DrawSpriteExt: the caller is current only while drawing its own
    // sprite, and the previous value returns after the draw.
    CurrentSkeletonInstance = inst != nullptr && inst->spriteIndex == sprite ? inst : nullptr;
    // Only the low 24 bits of the colour are kept, so -1 draws as 0xFFFFFF.
    s->Draw(subimg, x, y, xs, ys, rot, uint32_t(colour) & 0xFFFFFFu, alpha);
    CurrentSkeletonInstance = saved;
}

void GR_Draw_Sprite_Part(QXObjectBase* self, int32_t sprite, float subimg, float left, float top, float width,
                         float height, float x, float y) {
    if (!EntrySubImage(self, &subimg,
                       "draw_sprite_part() can only be called with a negative index from an instance\n"))
        return;
    const CSprite* s = Sprite_Data(sprite);
    if (s == nullptr) {
        Error_Raise("Unable to render sprite %d\n", sprite);
        return;
    }
    // Uses the same defaults as F_DrawSpritePart, so compiled and interpreted calls draw with
    // equal scale, colour and alpha.
    s->DrawPart(subimg, left, top, width, height, x, y, 1.0f, 1.0f, 0xFFFFFF, GR_Draw_Get_Alpha());
}

// The first number of each row is the argument count and must cover the highest index its body
// reads: draw_sprite_general reads up to argument 15 and is registered with 16.
void Builtins_RegisterSpriteDraw() {
    Function_Add("draw_self", F_DrawSelf, 0, 1);
    Function_Add("draw_sprite", F_DrawSprite, 4, 1);
    Function_Add("draw_sprite_ext", F_DrawSpriteExt, 9, 1);
    Function_Add("draw_sprite_general", F_DrawSpriteGeneral, 16, 1);
    Function_Add("draw_sprite_part", F_DrawSpritePart, 8, 1);
    Function_Add("draw_sprite_part_ext", F_DrawSpritePartExt, 12, 1);
    Function_Add("draw_sprite_pos", F_DrawSpritePos, 11, 1);
    Function_Add("draw_sprite_stretched", F_DrawSpriteStretched, 6, 1);
    Function_Add("draw_sprite_stretched_ext", F_DrawSpriteStretchedExt, 8, 1);
    Function_Add("draw_sprite_tiled", F_DrawSpriteTiled, 4, 1);
    Function_Add("draw_sprite_tiled_ext", F_DrawSpriteTiledExt, 8, 1);
}
