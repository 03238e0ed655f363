// The surface_* builtins over the surface table and its target stack.
#include <cstring>

#include "runner/Buffer/Buffer.h"
#include "runner/Buffer/BufferBuiltins.h"
#include "runner/Buffer/BufferTable.h"
#include "runner/Code/Arguments.h"
#include "runner/Code/Error.h"
#include "runner/Code/RValue.h"
#include "runner/Code/BuiltinFunctions.h"
#include "runner/Debug/DebuggerHooks.h"
#include "runner/Code/ArrayBuild.h"
#include "runner/Graphics/DeviceTexture.h"
#include "runner/Graphics/Graphics.h"
#include "runner/Graphics/RenderStateManager.h"
#include "runner/Graphics/SurfaceTable.h"
#include "runner/Graphics/TextureTable.h"
#include "runner/IO/PngWriter.h"
#include "runner/Platform/MemoryManager.h"

// Implements the script functions that create, free, resize, query, target, read, save and copy
// surfaces. Each builtin converts its arguments, checks that the surface is usable, calls the
// surface table or Graphics, and stores its answer in result. Pixel reads share PixelValue, which
// decodes through Surface_PixelToValue; saves share Save and copies share Copy. Reading or saving
// pixels flushes the pending batch first. The two registration functions at the end bind script
// names to these builtins.
void Surface_RecordPendingResize(int32_t width, int32_t height);

namespace surface_builtins {

// Gives the builtins the one signature Function_Add expects; the two instance parameters are
// unnamed because no builtin here uses them.
#define VN_SURFACE_BUILTIN(name) void name(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)

// Keeps only the low 32 bits of the reference, which hold the id. Going through uint32_t lets a
// negative id survive: 0xFFFFFFFF becomes -1.
int32_t SurfaceId(int32_t argc, const RValue* args, int32_t i) {
    return int32_t(uint32_t(Arg_GetRefChecked(argc, args, i, kRefTypeSurface, nullptr, true, false)));
}

// Stores the type in the upper 32 bits and the id in the lower 32. The id is cast to uint32_t
// first, because sign extension of -1 would overwrite the type bits. The old value is released
// before its payload is overwritten.
void SetSurfaceRef(RValue& result, int32_t id) {
    RValue_FreeIfCounted(&result);
    result.v64 = int64_t(uint64_t(kRefTypeSurface) << 32 | uint32_t(id));
    result.flags = 0;
    result.kind = VALUE_REF;
}

void SetInt64(RValue& result, int64_t v) {
    RValue_FreeIfCounted(&result);
    result.v64 = v;
    result.flags = 0;
    result.kind = VALUE_INT64;
}

// The callers that read pixels test this for null together with GR_Surface_Exists before using the
// texture.
DeviceTexture* ColourOf(int32_t id) { return GR_Texture_GetDeviceTexture(GR_Surface_GetTexture(id)); }

VN_SURFACE_BUILTIN(F_SurfaceCreate) {
    const int32_t w = Arg_GetInt32(argc, args, 0), h = Arg_GetInt32(argc, args, 1);
    if (w < 1 || h < 1) {
        Error_Raise("Can't create a surface with either a width or height with a value less than or equal to zero");
        return;
    }
    // The format argument is optional; with only a width and height the surface is RGBA8.
    uint32_t format = kSurfaceRGBA8;
    if (argc > 2) {
        format = uint32_t(Arg_GetInt32(argc, args, 2));
        if (!GR_Surface_IsFormatValid(format)) {
            Error_Raise("Surface can't be created with format %d\n", int(format));
            return;
        }
        // A format can be valid in itself and still be unsupported by the device, so the two cases
        // raise different errors.
        if (!Graphics::IsSurfaceFormatSupported(format)) {
            Error_Raise("Platform doesn't support surface created with format %d\n", int(format));
            return;
        }
    }
    const int32_t id = GR_Surface_Create(w, h, -1, format);
    if (id >= 0) Debugger_HookEventMessage(4, "Create %ix%i surface (id %i)", w, h, id);
    // A failed creation also returns a surface reference, one that carries the negative id; only
    // the debugger message is skipped.
    SetSurfaceRef(result, id);
}

VN_SURFACE_BUILTIN(F_SurfaceCreateExt) {
    (void)argc, (void)args;
    Error_Raise("surface_create_ext() not supported");
    RValue_SetReal(&result, -1);
}

VN_SURFACE_BUILTIN(F_SurfaceFree) {
    (void)result;
    // Freeing undefined is a no-op, so it is filtered out before the argument is converted to an
    // id.
    if (argc < 1 || RValue_Kind(&args[0]) == VALUE_UNDEFINED) return;
    const int32_t id = SurfaceId(argc, args, 0);
    if (id < 0) return;
    // A surface on the target stack is still being drawn to, so it must be taken off with
    // surface_reset_target before it can be freed.
    if (GR_Surface_IsInTargetStack(id)) {
        Error_Raise("Surface in use via surface_set_target(). It can not be freed until it has been removed from the "
                    "surface stack.");
        return;
    }
    // Freeing an id that no longer exists does nothing and raises no error.
    if (!GR_Surface_Exists(id)) return;
    GR_Surface_Free(id, false);
    Debugger_HookEventMessage(4, "Free surface (id %i)", id);
}

VN_SURFACE_BUILTIN(F_SurfaceExists) {
    bool exists = false;
    if (argc >= 1) {
        // The kind is tested before the conversion, so a string, an array or a reference of
        // another type simply answers 0 instead of reaching the checked argument reader.
        const int kind = RValue_Kind(&args[0]);
        if (kind == VALUE_NUMBER || kind == VALUE_INT32 || kind == VALUE_INT64 || kind == VALUE_BOOL ||
            (kind == VALUE_REF && RValue_RefType(&args[0]) == kRefTypeSurface))
            exists = GR_Surface_Exists(SurfaceId(argc, args, 0));
    }
    RValue_SetReal(&result, exists ? 1 : 0);
}

VN_SURFACE_BUILTIN(F_SurfaceResize) {
    const int32_t id = SurfaceId(argc, args, 0);
    const int32_t w = Arg_GetInt32(argc, args, 1), h = Arg_GetInt32(argc, args, 2);
    // Both sides must lie in 1 to 8192; this also applies to the application surface, whose
    // request is recorded below.
    if (w < 1 || w > 8192 || h < 1 || h > 8192) {
        Error_Raise("Invalid surface dimensions");
        return;
    }
    // The application surface is not resized here. The new size is only recorded as pending and
    // the call reports success at once, so code after it must not assume that the resize has
    // happened.
    if (id == GR_Surface_GetApplicationSurface()) {
        Surface_RecordPendingResize(w, h);
        RValue_SetReal(&result, 1);
        return;
    }
    if (!GR_Surface_Exists(id)) {
        Error_Raise("Surface does not exist");
        return;
    }
    if (GR_Surface_Resize(id, w, h)) {
        Debugger_HookEventMessage(4, "Resize surface to %ix%i (id %i)", w, h, id);
        RValue_SetReal(&result, 1);
    }
}

VN_SURFACE_BUILTIN(F_SurfaceGetWidth) { RValue_SetReal(&result, GR_Surface_GetWidth(SurfaceId(argc, args, 0))); }
VN_SURFACE_BUILTIN(F_SurfaceGetHeight) { RValue_SetReal(&result, GR_Surface_GetHeight(SurfaceId(argc, args, 0))); }
VN_SURFACE_BUILTIN(F_SurfaceGetFormat) { RValue_SetReal(&result, GR_Surface_GetFormat(SurfaceId(argc, args, 0))); }
VN_SURFACE_BUILTIN(F_SurfaceFormatIsSupported) {
    const uint32_t f = uint32_t(Arg_GetInt32(argc, args, 0));
    // Validity is tested first, so the device is never asked about a format number that is not
    // valid.
    RValue_SetReal(&result, GR_Surface_IsFormatValid(f) && Graphics::IsSurfaceFormatSupported(f) ? 1 : 0);
}
VN_SURFACE_BUILTIN(F_SurfaceGetTexture) { SetInt64(result, GR_Surface_GetTexture(SurfaceId(argc, args, 0))); }
VN_SURFACE_BUILTIN(F_SurfaceGetTextureDepth) {
    SetInt64(result, GR_Surface_GetDepthTexture(SurfaceId(argc, args, 0)));
}
VN_SURFACE_BUILTIN(F_SurfaceHasDepth) {
    const int32_t id = SurfaceId(argc, args, 0);
    if (!GR_Surface_Exists(id)) {
        Error_Raise("surface_has_depth() - surface does not exist!");
        RValue_SetBool(&result, false);
        return;
    }
    RValue_SetBool(&result, GR_Surface_HasDepth(id));
}
VN_SURFACE_BUILTIN(F_SurfaceDepthDisable) {
    (void)result;
    // The script passes "disable" while the table stores "enabled", so the value is inverted here
    // and again in F_SurfaceGetDepthDisable.
    GR_Surface_SetDepthEnabled(!Arg_GetBool(argc, args, 0));
}
VN_SURFACE_BUILTIN(F_SurfaceGetDepthDisable) {
    (void)argc, (void)args;
    RValue_SetReal(&result, GR_Surface_GetDepthEnabled() ? 0 : 1);
}

VN_SURFACE_BUILTIN(F_SurfaceSetTarget) {
    const int32_t id = SurfaceId(argc, args, 0);
    // With one argument the surface supplies its own depth; a second argument names another
    // surface to take the depth from.
    const int32_t depth = argc > 1 ? SurfaceId(argc, args, 1) : id;
    RValue_SetReal(&result, GR_Surface_SetTargetExt(0, id, depth) ? 1 : 0);
}
VN_SURFACE_BUILTIN(F_SurfaceSetTargetExt) {
    const int32_t stage = Arg_GetInt32(argc, args, 0);
    // The depth argument is -1 here, unlike surface_set_target, which passes a surface id for it.
    RValue_SetReal(&result, GR_Surface_SetTargetExt(stage, SurfaceId(argc, args, 1), -1) ? 1 : 0);
}
VN_SURFACE_BUILTIN(F_SurfaceResetTarget) {
    (void)argc, (void)args;
    RValue_SetReal(&result, GR_Surface_ResetTarget() ? 1 : 0);
}
VN_SURFACE_BUILTIN(F_SurfaceGetTarget) {
    (void)argc, (void)args;
    RValue_SetReal(&result, GR_Surface_GetTarget());
}
VN_SURFACE_BUILTIN(F_SurfaceGetTargetDepth) {
    (void)argc, (void)args;
    RValue_SetReal(&result, GR_Surface_GetTargetDepth());
}
VN_SURFACE_BUILTIN(F_SurfaceGetTargetExt) {
    RValue_SetReal(&result, GR_Surface_GetTargetExt(Arg_GetInt32(argc, args, 0)));
}

// Widens a 4-bit channel to 8 bits by scaling 0..15 onto 0..255 and truncating, so 0 stays 0 and
// 15 becomes 255.
uint32_t Nibble(uint32_t n) {
    const uint32_t v = uint32_t(double(n) / 15.0 * 255.0);
    return v > 255 ? 255 : v;
}

}  // namespace surface_builtins

// Decodes one pixel by its surface format. Formats 6, 11, 12 and 13 give a single number; 9, 10,
// 14 and 15 give an array of four reals. Returns 1 when a value was stored, or -1 for a null pixel
// or another format, with result left at 0.
int32_t Surface_PixelToValue(RValue* result, const uint8_t* px, uint32_t format) {
    using surface_builtins::Nibble;
    RValue_SetReal(result, 0);
    if (px == nullptr) return -1;
    uint32_t word = 0;
    uint16_t half[4];
    float f[4];
    double reals[4] = {0, 0, 0, 0};
    switch (format) {
        case 6:
            std::memcpy(&word, px, 4);
            // A double holds every 32-bit unsigned value exactly, so the packed colour loses
            // nothing.
            RValue_SetReal(result, double(word));
            return 1;
        case 11: {
            uint16_t p;
            std::memcpy(&p, px, 2);
            // Rearranges the four nibbles into the byte order of a packed 32-bit colour: bits 8-11
            // go to the low byte, 4-7 to the second, 0-3 to the third and 12-15 to the top. For
            // example 0xFF00 becomes 0xFF0000FF.
            word = Nibble((p >> 8) & 15) | Nibble((p >> 4) & 15) << 8 | Nibble(p & 15) << 16 |
                   Nibble((p >> 12) & 15) << 24;
            RValue_SetReal(result, double(word));
            return 1;
        }
        case 12: RValue_SetReal(result, double(px[0])); return 1;
        // The first byte is the low one: bytes 0x34 and 0x12 give 52 + 256 * 18 = 4660.
        case 13: RValue_SetReal(result, double(px[0]) + 256.0 * double(px[1])); return 1;
        case 9:
            // Only one channel is present in formats 9 and 10; the other three reals keep their
            // initial 0, so scripts still receive four elements.
            std::memcpy(half, px, 2);
            reals[0] = Half_ToFloat(half[0]);
            break;
        case 10:
            std::memcpy(f, px, 4);
            reals[0] = f[0];
            break;
        case 14:
            std::memcpy(half, px, 8);
            for (int i = 0; i < 4; ++i) reals[i] = Half_ToFloat(half[i]);
            break;
        case 15:
            std::memcpy(f, px, 16);
            for (int i = 0; i < 4; ++i) reals[i] = f[i];
            break;
        default: return -1;
    }
    // Reached only by the floating-point formats, since the packed ones return inside the switch.
    Array_CreateFromReals(result, 4, reals);
    return 1;
}

namespace surface_builtins {

// The pixel at (x, y) as surface_getpixel_ext gives it; false after a raise.
bool PixelValue(int32_t argc, const RValue* args, RValue& result) {
    RValue_SetReal(&result, 0);
    const int32_t id = SurfaceId(argc, args, 0);
    DeviceTexture* t = ColourOf(id);
    if (!GR_Surface_Exists(id) || t == nullptr) {
        Error_Raise("Trying to use non-existing surface.");
        return false;
    }
    const uint32_t format = t->format;
    // These are exactly the formats Surface_PixelToValue decodes; a format added to one must be
    // added to the other.
    const bool known = format == 6 || (format >= 9 && format <= 15);
    if (!known) {
        Error_Raise("F_SurfaceGetPixelExt trying to get pixel from surface with unsupported format %s",
                    GR_Surface_FormatName(format));
        return false;
    }
    // Drawing still waiting in the batch has to reach the surface before its pixel is read, or the
    // result would be stale.
    Graphics::Flush();
    uint8_t* px = Graphics::ReadSurfaceRect(t, Arg_GetInt32(argc, args, 1), Arg_GetInt32(argc, args, 2), 1, 1);
    // A failed read is not an error: the result stays at the 0 set on entry and the caller carries
    // on.
    if (px == nullptr) return true;
    Surface_PixelToValue(&result, px, format);
    VN_FREE(px);
    return true;
}

VN_SURFACE_BUILTIN(F_SurfaceGetPixelExt) { PixelValue(argc, args, result); }

VN_SURFACE_BUILTIN(F_SurfaceGetPixel) {
    if (!PixelValue(argc, args, result)) return;
    if (RValue_Kind(&result) == VALUE_NUMBER) {
        // Drops the top byte and keeps the low 24 bits, so 0xFF0000FF becomes 0x0000FF, which is
        // 255.
        RValue_SetReal(&result, double(int64_t(result.val) & 0xFFFFFF));
    } else if (RValue_Kind(&result) == VALUE_ARRAY) {
        // The first three elements are copied out before result is replaced, because the new array
        // takes the place of the one being read.
        double reals[3];
        for (int i = 0; i < 3; ++i) reals[i] = result.pRefArray->items[i].val;
        Array_CreateFromReals(&result, 3, reals);
    }
}

// Saves a rectangle of a surface as a PNG into a file of the save area or a
// buffer.
void Save(int32_t argc, const RValue* args, bool part, const char* who) {
    const int32_t id = SurfaceId(argc, args, 0);
    const char* fileName = nullptr;
    IBuffer* buffer = nullptr;
    // A string as the second argument selects a file; anything else must be a buffer reference.
    // The unused one of fileName and buffer stays null when both go to write_png_file.
    if (argc > 1 && RValue_Kind(&args[1]) == VALUE_STRING) {
        fileName = Arg_GetString(argc, args, 1);
    } else {
        const int32_t index = int32_t(uint32_t(Arg_GetRefChecked(argc, args, 1, kRefTypeBuffer, nullptr, true, false)));
        // The range test comes first, so Buffer_Get is called only with an index inside the table.
        if (index < 0 || index >= g_BufferCapacity || (buffer = Buffer_Get(index)) == nullptr) {
            Error_Raise("Illegal Buffer Index %d", index);
            return;
        }
    }
    DeviceTexture* t = ColourOf(id);
    if (!GR_Surface_Exists(id) || t == nullptr) {
        Error_Raise("Trying to use non-existing surface.");
        return;
    }
    // The size check and the PNG writer below work on 4 bytes per pixel, so other formats are
    // refused instead of converted.
    if (t->format != kSurfaceRGBA8) {
        Error_Raise("%s: surface format is %s but must be %s", who, GR_Surface_FormatName(t->format),
                    "surface_rgba8unorm");
        return;
    }
    int32_t x = 0, y = 0, w = GR_Surface_GetWidth(id), h = GR_Surface_GetHeight(id);
    // surface_save takes the whole surface; surface_save_part replaces that rectangle with
    // arguments 2 to 5.
    if (part) {
        x = Arg_GetInt32(argc, args, 2), y = Arg_GetInt32(argc, args, 3);
        w = Arg_GetInt32(argc, args, 4), h = Arg_GetInt32(argc, args, 5);
    }
    // Sizes that are not positive, or whose byte count overflows, save
    // nothing.
    if (w <= 0 || h <= 0 || uint64_t(w) * uint64_t(h) * 4 > uint64_t(INT32_MAX)) return;
    // Pending drawing is flushed so that the saved image includes it.
    Graphics::Flush();
    uint8_t* px = Graphics::ReadSurfaceRect(t, x, y, w, h);
    if (px == nullptr) return;
    write_png_file(fileName, px, w, h, buffer);
    // The pixel block belongs to this function and is released once the writer has returned.
    VN_FREE(px);
}

VN_SURFACE_BUILTIN(F_SurfaceSave) {
    (void)result;
    Save(argc, args, false, "F_SurfaceSave");
}
VN_SURFACE_BUILTIN(F_SurfaceSavePart) {
    (void)result;
    Save(argc, args, true, "F_SurfaceSavePart");
}

// Copies a rectangle by making the destination the current target for the duration of the copy.
// Target and render state are both put back afterwards, so the script's drawing continues as
// before.
void Copy(int32_t dest, int32_t x, int32_t y, int32_t source, int32_t sx, int32_t sy, int32_t w, int32_t h) {
    // A refused switch copies nothing: the current target is not the
    // destination. An entry the refused switch left on the stack is this
    // copy's own to take back; the script's entries stay.
    const int32_t entries = GR_Surface_StackCount();
    if (!GR_Surface_SetTargetExt(0, dest, -1)) {
        if (GR_Surface_StackCount() > entries) GR_Surface_ResetTarget();
        return;
    }
    // The two states set to 0 below apply to this copy alone; PopState brings back the previous
    // values.
    RenderStateManager::PushState();
    RenderStateManager::SetRenderState(12, 0);
    RenderStateManager::SetRenderState(1, 0);
    Graphics::CopyTextureRect(ColourOf(dest), x, y, ColourOf(source), sx, sy, w, h);
    RenderStateManager::PopState(true);
    // Balances the successful switch above; without it the destination would stay on the target
    // stack and surface_free would refuse it.
    GR_Surface_ResetTarget();
}

VN_SURFACE_BUILTIN(F_SurfaceCopy) {
    (void)result;
    const int32_t dest = SurfaceId(argc, args, 0), source = SurfaceId(argc, args, 3);
    // Both surfaces are checked before the target is touched, so an error leaves the target stack
    // unchanged.
    if (!GR_Surface_Exists(dest) || !GR_Surface_Exists(source)) {
        Error_Raise("Trying to use non-existing surface.");
        return;
    }
    const int32_t y = Arg_GetInt32(argc, args, 2);
    const int32_t x = Arg_GetInt32(argc, args, 1);
    // The source rectangle starts at 0, 0 and spans the source's full size, whatever the size of
    // the destination.
    Copy(dest, x, y, source, 0, 0, GR_Surface_GetWidth(source), GR_Surface_GetHeight(source));
}

// Arguments 0 to 2 are the destination and its position, argument 3 is the source, and 4 to 7 are
// the source rectangle as x, y, width and height.
VN_SURFACE_BUILTIN(F_SurfaceCopyPart) {
    (void)result;
    const int32_t dest = SurfaceId(argc, args, 0), source = SurfaceId(argc, args, 3);
    if (!GR_Surface_Exists(dest) || !GR_Surface_Exists(source)) {
        Error_Raise("Trying to use non-existing surface.");
        return;
    }
    // Read from the last argument to the first.
    const int32_t h = Arg_GetInt32(argc, args, 7);
    const int32_t w = Arg_GetInt32(argc, args, 6);
    const int32_t sy = Arg_GetInt32(argc, args, 5);
    const int32_t sx = Arg_GetInt32(argc, args, 4);
    const int32_t y = Arg_GetInt32(argc, args, 2);
    const int32_t x = Arg_GetInt32(argc, args, 1);
    Copy(dest, x, y, source, sx, sy, w, h);
}

}  // namespace surface_builtins

// The third value is the argument count. It is -1 for surface_create and surface_set_target, whose
// builtins inspect argc to handle an optional last argument.
void Builtins_RegisterSurfaces() {
    using namespace surface_builtins;
    Function_Add("surface_create", F_SurfaceCreate, -1, 1);
    Function_Add("surface_create_ext", F_SurfaceCreateExt, 3, 1);
    Function_Add("surface_free", F_SurfaceFree, 1, 1);
    Function_Add("surface_exists", F_SurfaceExists, 1, 1);
    Function_Add("surface_resize", F_SurfaceResize, 3, 1);
    Function_Add("surface_get_width", F_SurfaceGetWidth, 1, 1);
    Function_Add("surface_get_height", F_SurfaceGetHeight, 1, 1);
    Function_Add("surface_get_format", F_SurfaceGetFormat, 1, 1);
    Function_Add("surface_format_is_supported", F_SurfaceFormatIsSupported, 1, 1);
    Function_Add("surface_get_texture", F_SurfaceGetTexture, 1, 1);
    Function_Add("surface_get_texture_depth", F_SurfaceGetTextureDepth, 1, 1);
    Function_Add("surface_has_depth", F_SurfaceHasDepth, 1, 1);
    Function_Add("surface_depth_disable", F_SurfaceDepthDisable, 1, 1);
    Function_Add("surface_get_depth_disable", F_SurfaceGetDepthDisable, 0, 1);
    Function_Add("surface_set_target", F_SurfaceSetTarget, -1, 1);
    Function_Add("surface_set_target_ext", F_SurfaceSetTargetExt, 2, 1);
    Function_Add("surface_reset_target", F_SurfaceResetTarget, 0, 1);
    Function_Add("surface_get_target", F_SurfaceGetTarget, 0, 1);
    Function_Add("surface_get_target_depth", F_SurfaceGetTargetDepth, 0, 1);
    Function_Add("surface_get_target_ext", F_SurfaceGetTargetExt, 1, 1);
    Function_Add("surface_getpixel", F_SurfaceGetPixel, 3, 1);
    Function_Add("surface_getpixel_ext", F_SurfaceGetPixelExt, 3, 1);
    Function_Add("surface_copy", F_SurfaceCopy, 4, 1);
    Function_Add("surface_copy_part", F_SurfaceCopyPart, 8, 1);
}

// Registers the PNG saving functions apart from the rest. Both take the surface and then a file
// name or buffer; the part version adds x, y, width and height, which makes six arguments.
void Builtins_RegisterSurfaceSave() {
    using namespace surface_builtins;
    Function_Add("surface_save", F_SurfaceSave, 2, 1);
    Function_Add("surface_save_part", F_SurfaceSavePart, 6, 1);
}
