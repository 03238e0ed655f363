// The shader builtins, texture_set_stage and the compiled-code entries
// Shader_Set, Shader_Reset and Shader_SetUniformFArgs.
#include "runner/Shader/ShaderBuiltins.h"

#include <cmath>
#include <vector>

#include "runner/Buffer/Buffer.h"
#include "runner/Buffer/BufferTable.h"
#include "runner/Code/Arguments.h"
#include "runner/Code/Error.h"
#include "runner/Code/RValue.h"
#include "runner/Code/RefCountedArray.h"
#include "runner/Code/RefString.h"
#include "runner/Code/BuiltinFunctions.h"
#include "runner/Graphics/Graphics.h"
#include "runner/Graphics/TextureBuiltins.h"
#include "runner/Graphics/TextureTable.h"
#include "runner/Shader/ShaderTable.h"

namespace shader_builtins {

// Connects script calls to the shader table, the current-shader state and the renderer. Choosing a
// shader goes through Choose, which applies a changed choice at once, while the uniform setters
// start with BeforeWrite so that the value reaches the shader chosen last. The builtins for
// shader_set, shader_reset and shader_set_uniform_f only prepare their arguments and result and
// then call the same entries as compiled scripts. Builtins_RegisterShaders ties the script names
// to the functions.
constexpr uint32_t kRefTypeShader = kRefTypeAssetBase + 8;

// Called first by the builtins that have nothing to report on an early return, so that a raised
// error still leaves a defined result.
void Undefined(RValue& r) {
    r.kind = VALUE_UNDEFINED;
    r.flags = 0;
    r.v64 = 0;
}

// Chooses the record (null resets) and applies at once when that left the
// change flag set.
void Choose(ShaderAsset* asset) {
    Shader_SetCurrent(asset);
    if (Shader_ChangePending()) Shader_Apply();
}

// Before a uniform write: the queued vertices keep their values and the
// pending shader becomes the one written to.
void BeforeWrite() {
    // The flush must come first: applying the pending shader earlier would draw the queued
    // vertices with a shader they were not queued for.
    Graphics::Flush();
    if (Shader_ChangePending()) Shader_Apply();
}

// A shader argument: a shader reference or a plain index (-1 when invalid,
// after the argument reader's error).
int32_t ShaderArg(int32_t argc, const RValue* args, int32_t i) {
    return Arg_GetRef(argc, args, i, kRefTypeShader, Shader_Count(), nullptr, false, false);
}

// Tests the range only. A slot inside the table can still be empty, so callers also test the
// record that Shader_Data returns.
bool InTable(int32_t index) { return index >= 0 && index < Shader_Count(); }

// Sorts out the values that mean "no shader" before the argument reader sees them; what remains is
// a shader reference or a value for the reader to convert.
void F_ShaderSet(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args) {
    Undefined(r);
    // A call without arguments is treated like one with undefined and resets.
    const RValue* v = argc > 0 ? &args[0] : nullptr;
    // Undefined, a struct or a reference of another type reset quietly.
    if (v == nullptr || v->kind == VALUE_UNDEFINED || v->kind == VALUE_OBJECT ||
        (v->kind == VALUE_REF && uint32_t(uint64_t(v->v64) >> 32) != kRefTypeShader)) {
        Shader_Set(-1);
        return;
    }
    // The low 32 bits are the index, the high ones the reference type. Low bits of 0xFFFFFFFF
    // become -1, which Shader_Set takes as a reset.
    Shader_Set(int32_t(Arg_GetRefValue(argc, args, 0, kRefTypeShader, true) & 0xFFFFFFFF));
}

void F_ShaderReset(RValue& r, CInstance*, CInstance*, int32_t, RValue*) {
    Undefined(r);
    Shader_Reset();
}

void F_ShaderCurrent(RValue& r, CInstance*, CInstance*, int32_t, RValue*) {
    // Asks for the pending shader, so the answer follows the latest choice. No shader gives the
    // plain number -1 and not a reference.
    ShaderAsset* p = Shader_Pending();
    if (p == nullptr) {
        RValue_SetReal(&r, -1.0);
        return;
    }
    const int32_t index = Shader_IndexOf(p);
    if (index < 0) {
        RValue_SetReal(&r, -1.0);
        return;
    }
    // Packs the reference the way F_ShaderSet unpacks it: for slot 3 the high half is
    // kRefTypeShader and the low half is 3.
    r.v64 = int64_t(uint64_t(kRefTypeShader) << 32 | uint32_t(index));
    r.flags = 0;
    r.kind = VALUE_REF;
}

void F_ShaderGetName(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args) {
    Undefined(r);
    const int32_t index = ShaderArg(argc, args, 0);
    if (!InTable(index)) return;
    // An empty slot leaves the result undefined, as does an index outside the table; the
    // "<undefined>" text of Shader_GetName is not reached from here.
    if (const ShaderRecord* s = Shader_Data(index)) RValue_SetString(&r, Shader_GetName(s->index));
}

// The lookup is a template argument, so one body serves uniform handles and sampler indices while
// each instance keeps the plain builtin signature.
template <int32_t (*Lookup)(const ShaderAsset*, const char*)>
void F_Lookup(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args) {
    // Set before the arguments are read, so that a bad index or an empty slot answers -1.
    RValue_SetReal(&r, -1.0);
    const int32_t index = ShaderArg(argc, args, 0);
    const ShaderRecord* s = InTable(index) ? Shader_Data(index) : nullptr;
    if (s == nullptr) return;
    RValue_SetReal(&r, double(Lookup(&s->asset, Arg_GetString(argc, args, 1))));
}

void F_ShaderSetUniformF(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args) {
    Undefined(r);
    Shader_SetUniformFArgs(argc, args);
}

// Takes a handle and up to four values. They are read as reals and handed on with their number n,
// unused places being 0.
void F_ShaderSetUniformI(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args) {
    Undefined(r);
    BeforeWrite();
    const int32_t handle = Arg_GetInt32(argc, args, 0);
    // Extra arguments are ignored: argc 7 gives n = 4. With the handle alone n is 0 and no uniform
    // is written, though BeforeWrite has already run.
    const int n = argc - 1 > 4 ? 4 : argc - 1;
    double v[4] = {};
    for (int k = 0; k < n; ++k) v[k] = Arg_GetReal(argc, args, k + 1);
    if (n >= 1) Shader_SetUniformI(handle, n, v[0], v[1], v[2], v[3]);
}

// The array of argument 1, or null after "Illegal argument type" / "Illegal
// array count".
RefCountedArray* ArrayArg(int32_t argc, RValue* args, int32_t minimum) {
    if (argc < 2 || args[1].kind != VALUE_ARRAY) {
        Error_Raise("Illegal argument type");
        return nullptr;
    }
    // The kind is tested above, so the reader is given an array value only. A null result counts
    // as length 0, which fails for the minimums of 1 and 16 used here.
    RefCountedArray* a = Arg_GetArray(argc, args, 1, false);
    const int32_t n = a != nullptr ? a->length : 0;
    if (n < minimum) {
        Error_Raise("Illegal array count");
        return nullptr;
    }
    return a;
}

void F_ShaderSetUniformFArray(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args) {
    Undefined(r);
    BeforeWrite();
    const int32_t handle = Arg_GetInt32(argc, args, 0);
    RefCountedArray* a = ArrayArg(argc, args, 1);
    if (a == nullptr) return;
    std::vector<float> v(static_cast<size_t>(a->length));
    // The array's items are passed as if they were an argument list, so each element goes through
    // the same conversion as a direct argument.
    for (int32_t k = 0; k < a->length; ++k) v[size_t(k)] = Arg_GetFloat(a->length, a->items, k);
    Shader_SetUniformFArray(handle, a->length, v.data());
}

void F_ShaderSetUniformIArray(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args) {
    Undefined(r);
    BeforeWrite();
    const int32_t handle = Arg_GetInt32(argc, args, 0);
    RefCountedArray* a = ArrayArg(argc, args, 1);
    if (a == nullptr) return;
    // The length is at least 1 after ArrayArg, so data() points at real elements.
    std::vector<int32_t> v(static_cast<size_t>(a->length));
    for (int32_t k = 0; k < a->length; ++k) v[size_t(k)] = Arg_GetInt32(a->length, a->items, k);
    Shader_SetUniformIArray(handle, a->length, v.data());
}

// Checks the buffer, then the offset, then the count, and raises an error for the first that
// fails. The uniform is written only after the whole range has been copied out.
void F_ShaderSetUniformFBuffer(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args) {
    Undefined(r);
    BeforeWrite();
    const int32_t handle = Arg_GetInt32(argc, args, 0);
    const int32_t bufferIndex = Arg_GetInt32(argc, args, 1);
    IBuffer* b = Buffer_Get(bufferIndex);
    if (b == nullptr) {
        Error_Raise("Illegal Buffer Index %d", bufferIndex);
        return;
    }
    const int32_t offset = Arg_GetInt32(argc, args, 2), count = Arg_GetInt32(argc, args, 3);
    if (offset < 0) {
        Error_Raise("Illegal Buffer Offset %d", offset);
        return;
    }
    // Each value takes 4 bytes, and the sum is done in 64 bits so that a huge count cannot wrap.
    // With offset 8 and count 2 the range ends at 16, so a buffer of 16 bytes is just enough.
    if (count < 1 || int64_t(offset) + 4 * int64_t(count) > int64_t(b->m_Size)) {
        Error_Raise("Illegal Buffer Count %d. Trying to read outside of the buffer.", count);
        return;
    }
    std::vector<float> v(static_cast<size_t>(count));
    for (int32_t k = 0; k < count; ++k) {
        RValue out{};
        b->Peek(int64_t(offset) + 4 * int64_t(k), eBuffer_F32, &out);
        // An element that does not come back as a number is sent as 0, which keeps the others at
        // their places.
        v[size_t(k)] = out.kind == VALUE_NUMBER ? float(out.val) : 0.0f;
    }
    Shader_SetUniformFArray(handle, count, v.data());
}

void F_ShaderSetUniformMatrix(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args) {
    Undefined(r);
    BeforeWrite();
    float world[16];
    // The script passes only the handle; the matrix written is the world matrix in force at this
    // moment.
    Graphics::GetMatrix(Graphics::kMatrixWorld, world);
    Shader_SetUniformMatrix(Arg_GetInt32(argc, args, 0), 1, world);
}

void F_ShaderSetUniformMatrixArray(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args) {
    Undefined(r);
    BeforeWrite();
    const int32_t handle = Arg_GetInt32(argc, args, 0);
    RefCountedArray* a = ArrayArg(argc, args, 16);
    if (a == nullptr) return;
    // Rounds down to whole matrices: 40 elements give n = 32, so two matrices are sent and the
    // last 8 elements are ignored.
    const int32_t n = a->length / 16 * 16;
    std::vector<float> v(static_cast<size_t>(n));
    for (int32_t k = 0; k < n; ++k) v[size_t(k)] = Arg_GetFloat(a->length, a->items, k);
    Shader_SetUniformMatrix(handle, n / 16, v.data());
}

void F_ShaderIsCompiled(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args) {
    const int32_t index = ShaderArg(argc, args, 0);
    const ShaderRecord* s = InTable(index) ? Shader_Data(index) : nullptr;
    // A record counts as compiled while it has no error text. An empty slot or a bad index answers
    // 0.
    RValue_SetReal(&r, s != nullptr && s->asset.errorText == nullptr ? 1.0 : 0.0);
}

void F_ShadersAreSupported(RValue& r, CInstance*, CInstance*, int32_t, RValue*) { RValue_SetReal(&r, 1.0); }

// Accepts a texture page index or a texture handle as the value and works out which it is from its
// size: below the page count it is an index, from there on it is looked up as a handle.
void F_TextureSetStage(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args) {
    Undefined(r);
    // References are refused before any conversion, and before the stage is changed.
    if (argc > 1 && args[1].kind == VALUE_REF) {
        Error_Raise("texture_set_stage argument 2 incorrect type (ref) expecting a Number or Pointer");
        return;
    }
    const uint32_t stage = uint32_t(Arg_GetInt32(argc, args, 0));
    const int64_t value = Arg_GetNumberOrPtr(argc, args, 1);
    // Vertices already queued must be drawn with the texture that was set when they were queued.
    Graphics::Flush();
    if (value >= 0 && value < GR_Texture_Count() && GR_Texture_EnsureLoaded(int32_t(value), true, false, false, false)) {
        Graphics::SetTexture(stage, GR_Texture_GetDeviceTexture(int32_t(value)));
        return;
    }
    if (value != -1 && value >= GR_Texture_Count()) {
        // Only a live page entry is read; any other number names nothing.
        if (const TPageEntry* e = GR_Texture_HandleEntry(intptr_t(value))) {
            // When the page of a live handle cannot be loaded, the stage keeps its texture; a page
            // index that fails to load falls through to the clearing below.
            if (GR_Texture_EnsureLoaded(e->page, true, false, false, false))
                Graphics::SetTexture(stage, GR_Texture_GetDeviceTexture(e->page));
            return;
        }
    }
    // Reached by -1 and other negative numbers, by a page that failed to load and by a number that
    // is no live handle: the stage is left without a texture.
    Graphics::SetTexture(stage, nullptr);
}

}  // namespace shader_builtins

void Shader_Set(int32_t index) {
    using namespace shader_builtins;
    if (index == -1) {
        Choose(nullptr);
        return;
    }
    if (!InTable(index)) {
        Error_Raise("Illegal shader handle");
        return;
    }
    // An empty slot raises no error and leaves the current choice as it is.
    if (ShaderRecord* s = Shader_Data(index)) Choose(&s->asset);
}

void Shader_Reset() {
    // Draws what is queued while the old shader is still in force.
    Graphics::Flush();
    shader_builtins::Choose(nullptr);
}

void Shader_SetUniformFArgs(int32_t argc, const RValue* args) {
    shader_builtins::BeforeWrite();
    const int32_t handle = Arg_GetInt32(argc, args, 0);
    const int n = argc - 1 > 4 ? 4 : argc - 1;
    // Leaves after BeforeWrite, so a call with the handle alone still flushes and applies a
    // pending shader.
    if (n < 1) return;
    float v[4] = {};
    // Numbers are taken straight from the value and other kinds go through the converting reader.
    // n is at most argc - 1, so args[k + 1] stays inside the list.
    for (int k = 0; k < n; ++k)
        v[k] = args[k + 1].kind == VALUE_NUMBER ? float(args[k + 1].val) : float(Arg_GetReal(argc, args, k + 1));
    Shader_SetUniformF(handle, n, v[0], v[1], v[2], v[3]);
}

void Builtins_RegisterShaders() {
    using namespace shader_builtins;
    // The two setters registered with -1 are those whose bodies adapt to the number of arguments
    // given.
    Function_Add("shader_set", F_ShaderSet, 1, 0);
    Function_Add("shader_get_name", F_ShaderGetName, 1, 0);
    Function_Add("shader_reset", F_ShaderReset, 1, 0);
    Function_Add("shader_current", F_ShaderCurrent, 0, 0);
    Function_Add("shader_get_uniform", F_Lookup<Shader_GetUniform>, 2, 0);
    Function_Add("shader_get_sampler_index", F_Lookup<Shader_GetSamplerIndex>, 2, 0);
    Function_Add("shader_set_uniform_i", F_ShaderSetUniformI, -1, 0);
    Function_Add("shader_set_uniform_i_array", F_ShaderSetUniformIArray, 2, 0);
    Function_Add("shader_set_uniform_f", F_ShaderSetUniformF, -1, 0);
    Function_Add("shader_set_uniform_f_array", F_ShaderSetUniformFArray, 2, 0);
    Function_Add("shader_set_uniform_f_buffer", F_ShaderSetUniformFBuffer, 4, 0);
    Function_Add("shader_set_uniform_matrix", F_ShaderSetUniformMatrix, 1, 0);
    Function_Add("shader_set_uniform_matrix_array", F_ShaderSetUniformMatrixArray, 2, 0);
    Function_Add("shader_is_compiled", F_ShaderIsCompiled, 1, 0);
    Function_Add("shaders_are_supported", F_ShadersAreSupported, 0, 0);
    Function_Add("texture_set_stage", F_TextureSetStage, 2, 0);
    Function_Add("texture_get_texel_width", F_TextureGetTexelWidth, 1, 0);
    Function_Add("texture_get_texel_height", F_TextureGetTexelHeight, 1, 0);
}
