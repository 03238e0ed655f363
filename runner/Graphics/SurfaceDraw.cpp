// The draw_surface* builtins and saving the screen as PNG.
#include <algorithm>
#include <cstring>

#include "runner/Code/Arguments.h"
#include "runner/Code/Error.h"
#include "runner/Code/RValue.h"
#include "runner/Code/BuiltinFunctions.h"
#include "runner/Graphics/Camera.h"
#include "runner/Graphics/DrawState.h"
#include "runner/Graphics/DeviceTexture.h"
#include "runner/Graphics/SurfaceTable.h"
#include "runner/IO/GR_Window.h"
#include "runner/IO/PngWriter.h"
#include "runner/Platform/MemoryManager.h"

// --- drawing surfaces and saving the screen ---

namespace surface_draw {

// The two instance parameters have no names, so no body can use them; the builtins work from args
// and global state alone.
#define VN_SURFACE_DRAW(name) void name(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)

// The casts keep the low 32 bits of the reference and read them as signed, so 0xFFFFFFFF comes out
// as -1.
int32_t SurfaceId(int32_t argc, const RValue* args, int32_t i) {
    return int32_t(uint32_t(Arg_GetRefChecked(argc, args, i, kRefTypeSurface, nullptr, true, false)));
}

// The surface argument when it exists; -1 after the message otherwise.
int32_t Existing(int32_t argc, const RValue* args) {
    // Runs before the other arguments are read, so a missing surface is reported first. Ids handed
    // out by the surface table start at 0, which leaves -1 free to mean failure; callers test for
    // id < 0.
    const int32_t id = SurfaceId(argc, args, 0);
    if (!GR_Surface_Exists(id)) {
        Error_Raise("Trying to use non-existing surface.");
        return -1;
    }
    return id;
}

// Arguments 1 .. strlen(kinds) by number, read from the last to the first:
// kinds[i - 1] is 'f' for a float argument i, 'c' for a colour.
struct Numbers {
    // Indexed by argument number, so slot 0 stays unused and kinds may have at most 14 characters,
    // the length draw_surface_general uses. An argument fills just one of the two arrays and its
    // slot in the other stays 0, so a builtin must read f or c as its kinds string says.
    float f[15] = {};
    uint32_t c[15] = {};
};
Numbers ReadLastToFirst(int32_t argc, const RValue* args, const char* kinds) {
    Numbers n;
    // With "fffffcf" the length is 7: argument 7 goes to f[7], argument 6 to c[6], then 5 down to
    // 1 to f. Argument 0, the surface, is left to the caller.
    for (int32_t i = int32_t(std::strlen(kinds)); i >= 1; --i) {
        if (kinds[i - 1] == 'c')
            n.c[i] = uint32_t(Arg_GetInt32(argc, args, i));
        else
            n.f[i] = Arg_GetFloat(argc, args, i);
    }
    return n;
}

VN_SURFACE_DRAW(F_DrawSurface) {
    (void)result;
    const int32_t id = Existing(argc, args);
    if (id < 0) return;
    const Numbers a = ReadLastToFirst(argc, args, "ff");
    GR_Surface_Draw(id, a.f[1], a.f[2]);
}
VN_SURFACE_DRAW(F_DrawSurfaceExt) {
    (void)result;
    const int32_t id = Existing(argc, args);
    if (id < 0) return;
    const Numbers a = ReadLastToFirst(argc, args, "fffffcf");
    GR_Surface_DrawExt(id, a.f[1], a.f[2], a.f[3], a.f[4], a.f[5], a.c[6], a.f[7]);
}
VN_SURFACE_DRAW(F_DrawSurfaceGeneral) {
    (void)result;
    const int32_t id = Existing(argc, args);
    if (id < 0) return;
    const Numbers a = ReadLastToFirst(argc, args, "fffffffffccccf");
    // Arguments 1 to 4 are the source rectangle, 5 and 6 the position, 7 and 8 the scale, 9 the
    // angle in degrees; then come four colours and the alpha.
    GR_Surface_DrawGeneral(id, a.f[1], a.f[2], a.f[3], a.f[4], a.f[5], a.f[6], a.f[7], a.f[8], a.f[9], a.c[10],
                           a.c[11], a.c[12], a.c[13], a.f[14]);
}
// The part drawers leave the existence test to the drawer, which raises; the
// builtin raises the message a second time.
VN_SURFACE_DRAW(F_DrawSurfacePart) {
    (void)result;
    const int32_t id = SurfaceId(argc, args, 0);
    const Numbers a = ReadLastToFirst(argc, args, "ffffff");
    // The short form fixes scale 1 and colour 0xFFFFFF and takes the current draw alpha; the ext
    // form reads all four from its arguments.
    if (!GR_Surface_DrawPart(id, a.f[1], a.f[2], a.f[3], a.f[4], a.f[5], a.f[6], 1.0f, 1.0f, 0xFFFFFF,
                             GR_Draw_Get_Alpha()))
        Error_Raise("Trying to use non-existing surface.");
}
VN_SURFACE_DRAW(F_DrawSurfacePartExt) {
    (void)result;
    const int32_t id = SurfaceId(argc, args, 0);
    const Numbers a = ReadLastToFirst(argc, args, "ffffffffcf");
    if (!GR_Surface_DrawPart(id, a.f[1], a.f[2], a.f[3], a.f[4], a.f[5], a.f[6], a.f[7], a.f[8], a.c[9], a.f[10]))
        Error_Raise("Trying to use non-existing surface.");
}
VN_SURFACE_DRAW(F_DrawSurfaceStretched) {
    (void)result;
    const int32_t id = Existing(argc, args);
    if (id < 0) return;
    const Numbers a = ReadLastToFirst(argc, args, "ffff");
    // Arguments 3 and 4 are the wanted size, not a scale; the drawer divides them by the surface
    // size and draws nothing when either is zero or negative.
    GR_Surface_DrawStretched(id, a.f[1], a.f[2], a.f[3], a.f[4], 0xFFFFFF, GR_Draw_Get_Alpha());
}
VN_SURFACE_DRAW(F_DrawSurfaceStretchedExt) {
    (void)result;
    const int32_t id = Existing(argc, args);
    if (id < 0) return;
    const Numbers a = ReadLastToFirst(argc, args, "ffffcf");
    GR_Surface_DrawStretched(id, a.f[1], a.f[2], a.f[3], a.f[4], a.c[5], a.f[6]);
}
VN_SURFACE_DRAW(F_DrawSurfaceTiled) {
    (void)result;
    float roomWidth = 0, roomHeight = 0;
    // Tested before the surface, so without a room size the call ends silently, even for a surface
    // that does not exist.
    if (!Camera_RoomSize(&roomWidth, &roomHeight)) return;
    const int32_t id = Existing(argc, args);
    if (id < 0) return;
    const Numbers a = ReadLastToFirst(argc, args, "ff");
    // Tiles in both directions over the area from 0, 0 to the room size; x and y shift the
    // pattern, not the area.
    GR_Surface_DrawTiled(id, a.f[1], a.f[2], 1.0f, 1.0f, true, true, 0, 0, roomWidth, roomHeight, 0xFFFFFF,
                         GR_Draw_Get_Alpha());
}
VN_SURFACE_DRAW(F_DrawSurfaceTiledExt) {
    (void)result;
    float roomWidth = 0, roomHeight = 0;
    if (!Camera_RoomSize(&roomWidth, &roomHeight)) return;
    const int32_t id = Existing(argc, args);
    if (id < 0) return;
    const Numbers a = ReadLastToFirst(argc, args, "ffffcf");
    GR_Surface_DrawTiled(id, a.f[1], a.f[2], a.f[3], a.f[4], true, true, 0, 0, roomWidth, roomHeight, a.c[5], a.f[6]);
}

// Reads a rectangle of the screen and writes it, fully opaque, as a PNG in
// the save area.
void SaveScreen(const char* fileName, int32_t x, int32_t y, int32_t w, int32_t h, const char* message) {
    // The sign tests come first because a negative size would turn huge in the unsigned product.
    // The byte count must fit an int32: 23170 x 23170 passes with 2147395600 bytes, 23171 x 23171
    // does not.
    if (w <= 0 || h <= 0 || uint64_t(w) * uint64_t(h) * 4 > uint64_t(INT32_MAX)) return;
    uint32_t format = kSurfaceRGBA8;
    // The block belongs to this function from here on, so both the format error and the normal end
    // have to free it.
    uint8_t* px = GR_Screen_ReadRect(x, y, w, h, &format);
    if (px == nullptr) return;
    if (format != kSurfaceRGBA8) {
        Error_Raise(message, GR_Surface_FormatName(format));
        VN_FREE(px);
        return;
    }
    const size_t n = size_t(w) * size_t(h);
    // The fourth byte of each pixel is its alpha; for pixel 2 that is byte 11.
    for (size_t i = 0; i < n; ++i) px[i * 4 + 3] = 255;
    write_png_file(fileName, px, w, h, nullptr);
    VN_FREE(px);
}

VN_SURFACE_DRAW(F_ScreenSave) {
    (void)result;
    const char* name = Arg_GetString(argc, args, 0);
    int32_t l = 0, t = 0, r = 0, b = 0;
    GR_Window_GetAppSurfaceRect(&l, &t, &r, &b);
    // The rectangle comes as edges, so left 100 and right 740 give a width of 640. An empty one
    // writes no file.
    SaveScreen(name, l, t, r - l, b - t, "screen_save() trying to save screen from surface with unsupported format %s");
}

VN_SURFACE_DRAW(F_ScreenSavePart) {
    (void)result;
    const char* name = Arg_GetString(argc, args, 0);
    int32_t x = Arg_GetInt32(argc, args, 1), y = Arg_GetInt32(argc, args, 2);
    // Held in 64 bits so that adding a large negative x or y below cannot overflow.
    int64_t w = Arg_GetInt32(argc, args, 3), h = Arg_GetInt32(argc, args, 4);
    // The size shrinks by the part left of the window before x is zeroed; the order matters. x =
    // -20 with w = 100 becomes x = 0 with w = 80.
    if (x < 0) w += x, x = 0;
    if (y < 0) h += y, y = 0;
    // Cuts off what reaches past the right edge: in a window 640 wide, x = 600 with w = 100 leaves
    // 40. An x beyond the edge gives zero or less, which the test below turns into no file.
    w = std::min<int64_t>(w, int64_t(GR_Window_GetWidth()) - x);
    h = std::min<int64_t>(h, int64_t(GR_Window_GetHeight()) - y);
    if (w < 1 || h < 1) return;
    SaveScreen(name, x, y, int32_t(w), int32_t(h),
               "screen_save_part() trying to save screen from surface with unsupported format %s");
}

}  // namespace surface_draw

void Builtins_RegisterSurfaceDraw() {
    using namespace surface_draw;
    // The first number matches the surface plus the length of the builtin's kinds string: "ff"
    // gives 3, the 14 characters of draw_surface_general give 15. Change both together.
    Function_Add("draw_surface", F_DrawSurface, 3, 1);
    Function_Add("draw_surface_ext", F_DrawSurfaceExt, 8, 1);
    Function_Add("draw_surface_general", F_DrawSurfaceGeneral, 15, 1);
    Function_Add("draw_surface_part", F_DrawSurfacePart, 7, 1);
    Function_Add("draw_surface_part_ext", F_DrawSurfacePartExt, 11, 1);
    Function_Add("draw_surface_stretched", F_DrawSurfaceStretched, 5, 1);
    Function_Add("draw_surface_stretched_ext", F_DrawSurfaceStretchedExt, 7, 1);
    Function_Add("draw_surface_tiled", F_DrawSurfaceTiled, 3, 1);
    Function_Add("draw_surface_tiled_ext", F_DrawSurfaceTiledExt, 7, 1);
}

void Builtins_RegisterScreenSave() {
    using namespace surface_draw;
    Function_Add("screen_save", F_ScreenSave, 1, 1);
    Function_Add("screen_save_part", F_ScreenSavePart, 5, 1);
}
