// The "Buffers.." builtin group: buffer ids are read and checked here, the
// buffers' own operations do the work.
#include <cstring>

#include "runner/Buffer/Buffer.h"
#include "runner/Buffer/BufferBuiltins.h"
#include "runner/Buffer/BufferAsync.h"
#include "runner/Buffer/BufferTable.h"
#include "runner/Buffer/BufferGraphicsHooks.h"
#include "runner/Code/Arguments.h"
#include "runner/Code/Console.h"
#include "runner/Code/Conversion.h"
#include "runner/Code/Error.h"
#include "runner/Code/BuiltinFunctions.h"
#include "runner/Platform/Mutex.h"

namespace buffer_functions {

const char* Name() { return Builtin_GetName(g_CurrentBuiltin); }

// Releases what the result held before overwriting it, so a handler can store a default first and
// replace it later.
void SetNumber(RValue& r, double d) {
    RValue_FreeIfCounted(&r);
    RValue_FromReal(&r, d);
}

void SetUndefined(RValue& r) {
    RValue_FreeIfCounted(&r);
    r.v64 = 0;
    r.flags = 0;
    r.kind = VALUE_UNDEFINED;
}

void SetBufferRef(RValue& r, int32_t index) {
    RValue_FreeIfCounted(&r);
    // The type goes in the high 32 bits and the index in the low 32. Casting the index to unsigned
    // first keeps a negative one from spreading its sign over the type: -1 only fills the low half
    // with 0xFFFFFFFF.
    r.v64 = static_cast<int64_t>((uint64_t{kRefTypeBuffer} << 32) | static_cast<uint32_t>(index));
    r.flags = 0;
    r.kind = VALUE_REF;
}

// Step 1 of the frame: the index of a buffer argument, range-checked
// against the table (the Arg_GetRef message).
int32_t BufferIndex(int32_t argc, const RValue* args, int32_t i) {
    return Arg_GetRef(argc, args, i, kRefTypeBuffer, g_BufferCapacity, nullptr, false, false);
}

// BufferArg's course for everything but a live buffer's id: an index read
// from another kind, a ref of another type, a free slot, each with its
// message.
[[gnu::noinline]] IBuffer* BufferArgGeneral(int32_t argc, const RValue* args, int32_t i, const char* message) {
    const int32_t index = BufferIndex(argc, args, i);
    // An index outside the table has had its message already.
    if (index < 0 || index >= g_BufferCapacity) return nullptr;
    IBuffer* buffer = Buffer_Get(index);
    if (buffer == nullptr) Error_Raise(message, index);
    return buffer;
}

// Steps 1 and 2: the live buffer of argument i, or null after message
// (formatted with the index). A buffer id naming a live buffer, what
// scripts pass, needs only the one slot look-up.
[[gnu::always_inline]] inline IBuffer* BufferArg(int32_t argc, const RValue* args, int32_t i,
                                                 const char* message = "Illegal Buffer Index %d") {
    // The low half of the value is the index, as SetBufferRef packs it. A miss is not reported
    // here but falls through to BufferArgGeneral, which looks the argument up again and raises the
    // message.
    if (const RValue* v = Arg_OfKind(argc, args, i, VALUE_REF); v != nullptr && RValue_RefType(v) == kRefTypeBuffer) {
        if (IBuffer* buffer = Buffer_Get(static_cast<int32_t>(static_cast<uint32_t>(v->v64)))) return buffer;
    }
    return BufferArgGeneral(argc, args, i, message);
}

// The argument kinds buffer_exists and the property readers accept.
bool IsIndexKind(const RValue* v) {
    // Testing the kind first lets the callers answer quietly for values such as undefined, before
    // the argument readers get to see them.
    switch (RValue_Kind(v)) {
        case VALUE_NUMBER:
        case VALUE_STRING:
        case VALUE_INT32:
        case VALUE_INT64:
        case VALUE_BOOL:
        case VALUE_REF: return true;
        default: return false;
    }
}

// Lets a handler tell a missing argument from a present one without reading past argc.
const RValue* ArgOrNull(int32_t argc, const RValue* args, int32_t i) { return i < argc ? &args[i] : nullptr; }

// buffer_get_type and buffer_get_alignment: -1 for other argument kinds and
// free slots; an index outside the table raises the reference error.
IBuffer* PropertyBuffer(int32_t argc, const RValue* args) {
    const RValue* v = ArgOrNull(argc, args, 0);
    if (v == nullptr || !IsIndexKind(v)) return nullptr;
    // A free slot comes back as null without a message; the two callers have stored their -1 by
    // then.
    return Buffer_Get(BufferIndex(argc, args, 0));
}

}  // namespace buffer_functions

using namespace buffer_functions;

// --- creation and properties ----------------------------------------------------

void F_BufferCreate(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args) {
    // The failure answer is stored first, so each early return below leaves -1. Only a successful
    // creation replaces the number with a reference.
    SetNumber(r, -1.0);
    const int32_t size = Arg_GetInt32(argc, args, 0);
    const int32_t kind = Arg_GetInt32(argc, args, 1);
    const int32_t alignment = Arg_GetInt32(argc, args, 2);
    if (size < 0) {
        Error_Raise("buffer_create: Illegal size %d", size);
        return;
    }
    // The unsigned cast turns a negative alignment into a huge value, so one comparison rejects
    // both ends: -1 becomes 4294967295. Accepted values are 1 to 1024.
    if (alignment == 0 || uint32_t(alignment) > 1024) {
        Error_Raise("buffer_create: Illegal alignment size %d", alignment);
        return;
    }
    const int32_t index = Buffer_Create(size, kind, alignment);
    if (index >= 0) SetBufferRef(r, index);
}

void F_BufferDelete(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
    const int32_t index = BufferIndex(argc, args, 0);
    // Held from the look-up to the deletion, so that the use count tested below still belongs to
    // the buffer being deleted as far as other holders of this mutex are concerned. The argument
    // is read before locking.
    MutexHold hold(Buffer_AllocMutex());
    IBuffer* buffer = Buffer_Get(index);
    // Deleting a free slot is no error here, unlike the handlers that go through BufferArg.
    if (buffer == nullptr) return;
    if (buffer->m_UseCount > 0) {
        Error_Raise("Cannot delete buffer, it's in use by %d others", int32_t(buffer->m_UseCount));
        return;
    }
    Buffer_Delete(index);
}

void F_BufferExists(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args) {
    RValue_FreeIfCounted(&r);
    RValue_FromBool(&r, false);
    const RValue* v = ArgOrNull(argc, args, 0);
    // A missing argument or one of another kind answers false, with no message raised here.
    if (v == nullptr || !IsIndexKind(v)) return;
    const int32_t index = Arg_GetRef(argc, args, 0, kRefTypeBuffer, g_BufferCapacity, nullptr, true, true);
    RValue_FromBool(&r, Buffer_Get(index) != nullptr);
}

void F_BufferGetType(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args) {
    // Goes through PropertyBuffer rather than BufferArg, so a free slot leaves the -1 without
    // raising an error.
    SetNumber(r, -1.0);
    if (IBuffer* b = PropertyBuffer(argc, args)) SetNumber(r, double(b->m_Kind));
}

void F_BufferGetAlignment(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args) {
    SetNumber(r, -1.0);
    if (IBuffer* b = PropertyBuffer(argc, args)) SetNumber(r, double(b->m_Alignment));
}

void F_BufferGetSize(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args) {
    // BufferArg is used here, so a free slot raises an error as well as leaving -1. The type and
    // alignment readers stay quiet in that case.
    SetNumber(r, -1.0);
    if (IBuffer* b = BufferArg(argc, args, 0)) SetNumber(r, double(b->m_Size));
}

void F_BufferGetUsedSize(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args) {
    SetNumber(r, -1.0);
    if (IBuffer* b = BufferArg(argc, args, 0)) SetNumber(r, double(b->m_UsedSize));
}

void F_BufferSetUsedSize(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
    IBuffer* b = BufferArg(argc, args, 0);
    if (b == nullptr) return;
    const int32_t size = Arg_GetInt32(argc, args, 1);
    if (size < 0) {
        Error_Raise("Illegal size passed to buffer_set_used_size %d", size);
        return;
    }
    // The used size can be raised by this call but not lowered, and it is capped at the capacity.
    // With 10 bytes used of 64, asking for 4 keeps 10, asking for 40 gives 40 and asking for 100
    // gives 64.
    uint32_t used = b->m_UsedSize > uint32_t(size) ? b->m_UsedSize : uint32_t(size);
    b->m_UsedSize = used < b->m_Size ? used : b->m_Size;
}

void F_BufferTell(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args) {
    SetNumber(r, -1.0);
    if (IBuffer* b = BufferArg(argc, args, 0)) SetNumber(r, double(b->m_Position));
}

void F_BufferSeek(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args) {
    SetNumber(r, -1.0);
    IBuffer* b = BufferArg(argc, args, 0);
    if (b == nullptr) return;
    const int32_t base = Arg_GetInt32(argc, args, 1);
    const int32_t offset = Arg_GetInt32(argc, args, 2);
    // Seek's own return value becomes the answer; -1 from above remains only when there is no
    // buffer. The base is passed on without a check here.
    SetNumber(r, double(b->Seek(base, offset)));
}

void F_BufferResize(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
    IBuffer* b = BufferArg(argc, args, 0);
    if (b == nullptr) return;
    // Buffer sounds and play queues read the block in place.
    if (b->m_UseCount > 0) {
        Error_Raise("Cannot resize buffer, it's in use by %d others", int32_t(b->m_UseCount));
        return;
    }
    b->Resize(Arg_GetInt32(argc, args, 1));
}

void F_BufferSizeof(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args) {
    // The argument is a data type, not a buffer id, so no buffer is looked up.
    SetNumber(r, double(Buffer_DataTypeSize(Arg_GetInt32(argc, args, 0))));
}

void F_BufferGetAddress(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args) {
    SetUndefined(r);
    IBuffer* b = BufferArg(argc, args, 0);
    if (b == nullptr) return;
    // SetUndefined has already released the old value and cleared the flags, so only the payload
    // and the kind are left to set. The use count is not raised by handing out the address.
    r.v64 = static_cast<int64_t>(reinterpret_cast<uintptr_t>(b->m_pData));
    r.kind = VALUE_PTR;
}

// --- typed access -----------------------------------------------------------------

void F_BufferWrite(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args) {
    SetNumber(r, -1.0);
    IBuffer* b = BufferArg(argc, args, 0);
    if (b == nullptr) return;
    const int32_t type = Arg_GetInt32(argc, args, 1);
    const RValue* value = ArgOrNull(argc, args, 2);
    // A missing value is replaced by an undefined one, so that a single test reports both cases
    // with the same message.
    RValue undefined{};
    undefined.kind = VALUE_UNDEFINED;
    if (value == nullptr) value = &undefined;
    if (RValue_Kind(value) == VALUE_UNDEFINED) {
        Error_Raise("%s: argument 3 incorrect type (%s) expecting a Number (QXGR)", Name(), RValue_KindName(value));
    }
    // The number a script gets back is the status returned by Write, not the value written.
    SetNumber(r, double(b->Write(type, value)));
}

void F_BufferRead(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args) {
    // Read stores straight into the result, so the 0 is what a script sees when the buffer id is
    // bad.
    SetNumber(r, 0.0);
    IBuffer* b = BufferArg(argc, args, 0);
    if (b == nullptr) return;
    const int32_t type = Arg_GetInt32(argc, args, 1);
    const int32_t status = b->Read(type, &r);
    // All three conditions are needed: a genuine -3 read from the buffer comes with status 0 and
    // must be kept. Other failures leave in the result whatever Read put there.
    if (status != 0 && RValue_Kind(&r) == VALUE_NUMBER && r.val == -3.0) {
        // Only logged: reading at the end (an empty file loaded into a
        // buffer) is an answer of 0, not an error that ends the game.
        SetNumber(r, 0.0);
        g_ReleaseConsole->Output("Attempting to read from outside the buffer, returning 0\n");
    }
}

void F_BufferPoke(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
    IBuffer* b = BufferArg(argc, args, 0);
    if (b == nullptr) return;
    const int32_t offset = Arg_GetInt32(argc, args, 1);
    const int32_t type = Arg_GetInt32(argc, args, 2);
    const RValue* value = ArgOrNull(argc, args, 3);
    // A missing value makes the poke do nothing, without the message buffer_write raises for the
    // same case.
    if (value == nullptr) return;
    b->Poke(offset, type, value);
}

void F_BufferPeek(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args) {
    // Undefined is the answer for a bad buffer id; otherwise Peek receives the result slot and
    // fills it itself.
    SetUndefined(r);
    IBuffer* b = BufferArg(argc, args, 0);
    if (b == nullptr) return;
    b->Peek(Arg_GetInt32(argc, args, 1), Arg_GetInt32(argc, args, 2), &r);
}

void F_BufferFill(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
    IBuffer* b = BufferArg(argc, args, 0);
    if (b == nullptr) return;
    const int32_t offset = Arg_GetInt32(argc, args, 1);
    const int32_t type = Arg_GetInt32(argc, args, 2);
    const RValue* value = ArgOrNull(argc, args, 3);
    const int32_t size = Arg_GetInt32(argc, args, 4);
    // Tested only after the size has been read, so a size argument that cannot be converted is
    // dealt with even when the value is missing.
    if (value == nullptr) return;
    // The script order is offset, type, value, size, while Fill takes the size second; take care
    // when touching either list.
    b->Fill(offset, size, type, value, -1, true);
}

// --- copies ---------------------------------------------------------------------

void F_BufferCopy(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args) {
    // The answer is 0 on every path, so a script cannot tell from it whether any bytes were
    // copied.
    SetNumber(r, 0.0);
    IBuffer* source = BufferArg(argc, args, 0, "Illegal Source Buffer Index %d");
    if (source == nullptr) return;
    const int32_t sourceOffset = Arg_GetInt32(argc, args, 1);
    const int32_t size = Arg_GetInt32(argc, args, 2);
    IBuffer* destination = BufferArg(argc, args, 3, "Illegal Destination Buffer Index %d");
    if (destination == nullptr) return;
    const int32_t destinationOffset = Arg_GetInt32(argc, args, 4);
    // CopyTo would also ignore a copy onto itself, but silently; this test is what gives the
    // script a message.
    if (source == destination) {
        Error_Raise("Source and Destination buffers can't be the same");
        return;
    }
    // The final true makes CopyTo do nothing when no used bytes lie at or after the source offset.
    // Once past that test the copy is limited by capacity, not by used size: with 10 of 64 bytes
    // used, offset 10 copies nothing, while offset 8 and size 20 copy all 20. A negative size asks
    // for the whole source capacity.
    source->CopyTo(sourceOffset, size, destination, destinationOffset, true);
}

void F_BufferCopyStride(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args) {
    SetNumber(r, 0.0);
    // Both buffers of this builtin are read as plain integers and looked up directly, without
    // BufferArg and its reference handling, so the messages for a bad index are raised here.
    const int32_t sourceIndex = Arg_GetInt32(argc, args, 0);
    IBuffer* source = Buffer_Get(sourceIndex);
    if (source == nullptr) {
        Error_Raise("Illegal Source Buffer Index %d", sourceIndex);
        return;
    }
    int64_t sourceOffset = Arg_GetInt32(argc, args, 1);
    const int64_t sourceSize = source->m_Size;
    // A negative offset counts back from the end for every kind of buffer, not only wrapping ones:
    // with 16 bytes, -20 leaves remainder -4 and becomes 12. The size test avoids a remainder by
    // zero.
    if (sourceOffset < 0 && sourceSize > 0) {
        sourceOffset %= sourceSize;
        if (sourceOffset < 0) sourceOffset += sourceSize;
    }
    const int64_t elementSize = Arg_GetInt32(argc, args, 2);
    const int64_t sourceStride = Arg_GetInt32(argc, args, 3);
    const int64_t count = Arg_GetInt32(argc, args, 4);
    if (elementSize < 0) {
        Error_Raise("Size cannot be a negative number");
        return;
    }
    if (count < 0) {
        Error_Raise("Count cannot be a negative number");
        return;
    }
    const int32_t destinationIndex = Arg_GetInt32(argc, args, 5);
    IBuffer* destination = Buffer_Get(destinationIndex);
    if (destination == nullptr) {
        Error_Raise("Illegal Destination Buffer Index %d", destinationIndex);
        return;
    }
    if (source == destination) {
        Error_Raise("Source and Destination buffers can't be the same");
        return;
    }
    // Placed after both look-ups, so an empty copy still reports a bad source or destination.
    if (elementSize == 0 || count == 0) return;
    int64_t destinationOffset = Arg_GetInt32(argc, args, 6);
    const int64_t destinationStride = Arg_GetInt32(argc, args, 7);
    if (destinationOffset < 0 && destination->m_Size > 0) {
        destinationOffset %= int64_t(destination->m_Size);
        if (destinationOffset < 0) destinationOffset += destination->m_Size;
    }
    // Only a grow buffer is enlarged; for the other kinds CopyStrided stops at the end or wraps.
    if (destination->m_Kind == buffer_grow) {
        const int64_t last = destinationOffset + (count - 1) * destinationStride;
        // With a negative stride the first element lies highest, hence the larger of the two
        // starts. Offset 4, count 3 and element size 4 need 24 bytes at stride 8 (last start 20),
        // but only 8 at stride -8.
        const int64_t needed = (last > destinationOffset ? last : destinationOffset) + elementSize;
        // Beyond the largest size the copy stops at the buffer's end instead.
        if (needed > int64_t(destination->m_Size) && needed <= kBufferMaxSize) destination->Resize(int32_t(needed));
    }
    // Must come after the resize, because CopyStrided takes the data pointers and sizes once, at
    // its start, and works from those.
    IBuffer::CopyStrided(source, sourceOffset, elementSize, sourceStride, count, destination, destinationOffset,
                         destinationStride);
}

// --- files ----------------------------------------------------------------------

void F_BufferSave(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args) {
    SetNumber(r, 0.0);
    IBuffer* b = BufferArg(argc, args, 0);
    if (b == nullptr) return;
    // A file that was not written answers -1 rather than success.
    if (!b->Save(Arg_GetString(argc, args, 1), 0, -1)) SetNumber(r, -1.0);
}

void F_BufferSaveExt(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
    IBuffer* b = BufferArg(argc, args, 0);
    if (b == nullptr) return;
    const char* name = Arg_GetString(argc, args, 1);
    // Passes the script's own range where buffer_save uses 0 and -1. The outcome of the save is
    // not reported, since this handler leaves its result parameter alone.
    b->Save(name, Arg_GetInt32(argc, args, 2), Arg_GetInt32(argc, args, 3));
}

void F_BufferLoad(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args) {
    SetNumber(r, -1.0);
    const char* name = Arg_GetString(argc, args, 0);
    // The buffer starts empty and growable, and it belongs to this function until it is put in the
    // table. A file that fails to load therefore never takes a slot, and both failure paths below
    // have to destroy the buffer themselves.
    auto* buffer = new Buffer_Standard(0, buffer_grow, 1);
    if (!buffer->Load(name, 0, -1, 0)) {
        buffer->Destroy(1);
        g_DebugConsole->Output("ERROR!!! :: Failed to open file: %s for buffer_load()\n", name);
        return;
    }
    const int32_t index = Buffer_AllocSlot();
    if (index < 0) {
        buffer->Destroy(1);
        return;
    }
    {
        // The entry is written under the mutex that F_BufferDelete holds for its look-up. From
        // here on the table holds the buffer.
        MutexHold hold(Buffer_AllocMutex());
        g_Buffers[index] = buffer;
    }
    // The reference replaces the -1 only once the slot is filled, so a script never receives an id
    // for a buffer that failed to load.
    SetBufferRef(r, index);
}

void F_BufferLoadExt(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
    IBuffer* b = BufferArg(argc, args, 0);
    if (b == nullptr) return;
    const char* name = Arg_GetString(argc, args, 1);
    // The 0 and -1 stand where buffer_load_partial passes a source offset and a length; the
    // script's number is the last argument, the destination offset.
    b->Load(name, 0, -1, Arg_GetInt32(argc, args, 2));
}

void F_BufferLoadPartial(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
    IBuffer* b = BufferArg(argc, args, 0);
    if (b == nullptr) return;
    const char* name = Arg_GetString(argc, args, 1);
    const int32_t sourceOffset = Arg_GetInt32(argc, args, 2);
    const int32_t length = Arg_GetInt32(argc, args, 3);
    // The source offset and length describe the file, and the last argument is where the bytes go
    // in the buffer.
    b->Load(name, sourceOffset, length, Arg_GetInt32(argc, args, 4));
}

// --- surfaces -------------------------------------------------------------------

namespace buffer_functions {

constexpr uint32_t kRefTypeSurface = 0x08000004;
constexpr uint32_t kRefTypeVertexBuffer = 0x08000002;

// The surface argument's id when it names a live surface; -1 after the
// message otherwise.
int32_t SurfaceArg(int32_t argc, const RValue* args, int32_t i) {
    const int32_t id =
        static_cast<int32_t>(static_cast<uint32_t>(Arg_GetRefChecked(argc, args, i, kRefTypeSurface, nullptr, true, false)));
    const BufferGraphicsHooks& hooks = Buffer_GraphicsHooks();
    // When no graphics hook is installed, every surface counts as missing and the same error is
    // raised. Callers need only test for a negative id.
    if (hooks.surfaceExists == nullptr || !hooks.surfaceExists(id)) {
        Error_Raise("surface does not exist %d", id);
        return -1;
    }
    return id;
}

}  // namespace buffer_functions

void F_BufferGetSurface(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
    IBuffer* b = BufferArg(argc, args, 0);
    if (b == nullptr) return;
    const int32_t surface = SurfaceArg(argc, args, 1);
    if (surface < 0) return;
    // GetSurface takes no offset, so the script's offset has to be applied through Seek
    // beforehand. The buffer's own position is therefore changed by this builtin.
    b->Seek(0, Arg_GetInt32(argc, args, 2));
    b->GetSurface(surface);
}

void F_BufferGetSurfaceDepth(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args) {
    RValue_FreeIfCounted(&r);
    // False is stored before any argument is checked, so a bad buffer or surface answers false in
    // addition to the error.
    RValue_FromBool(&r, false);
    IBuffer* b = BufferArg(argc, args, 0);
    if (b == nullptr) return;
    const int32_t surface = SurfaceArg(argc, args, 1);
    if (surface < 0) return;
    // As in F_BufferGetSurface, the offset reaches the depth read through the buffer's position,
    // so the order of these two calls matters.
    b->Seek(0, Arg_GetInt32(argc, args, 2));
    RValue_FromBool(&r, b->GetSurfaceDepth(surface));
}

void F_BufferSetSurface(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
    IBuffer* b = BufferArg(argc, args, 0);
    if (b == nullptr) return;
    const int32_t surface = SurfaceArg(argc, args, 1);
    if (surface < 0) return;
    // In this direction the offset is a parameter, so no Seek is made first.
    b->SetSurface(surface, Arg_GetInt32(argc, args, 2));
}

void F_BufferSetSurfaceDepth(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args) {
    RValue_FreeIfCounted(&r);
    RValue_FromBool(&r, false);
    IBuffer* b = BufferArg(argc, args, 0);
    if (b == nullptr) return;
    const int32_t surface = SurfaceArg(argc, args, 1);
    if (surface < 0) return;
    // The offset is passed directly here too; the answer changes from false only if
    // SetSurfaceDepth reports success.
    RValue_FromBool(&r, b->SetSurfaceDepth(surface, Arg_GetInt32(argc, args, 2)));
}

// --- vertex buffers --------------------------------------------------------------

namespace buffer_functions {

// The vertex buffer the argument names; false when it names none.
bool VertexArg(int32_t argc, const RValue* args, int32_t i, VertexBufferBytes* out) {
    const int64_t v = Arg_GetRefChecked(argc, args, i, kRefTypeVertexBuffer, nullptr, true, false);
    const BufferGraphicsHooks& hooks = Buffer_GraphicsHooks();
    // Callers may rely on the description in out only when this returns true. Without an installed
    // hook the answer is false, as for a vertex buffer that does not exist.
    return hooks.vertexBuffer != nullptr && hooks.vertexBuffer(static_cast<int32_t>(static_cast<uint32_t>(v)), out);
}

// The vertex bytes a buffer holds: stride x vertex count, never past its block.
uint64_t VertexBytes(const VertexBufferBytes& v) {
    // Multiplied in 64 bits so that a large stride and count do not overflow. Stride 24 with 100
    // vertices is 2400 bytes; a block of 2000 limits that to 2000.
    const uint64_t bytes = uint64_t(v.stride) * v.vertexCount;
    return bytes < v.capacity ? bytes : v.capacity;
}

// Both create builtins; ext adds the first vertex and count.
void CreateFromVertexBuffer(RValue& r, int32_t argc, const RValue* args, bool ext) {
    // On failure the script gets a buffer reference with index -1 rather than the plain number -1
    // of buffer_create.
    SetBufferRef(r, -1);
    const char* name = ext ? "buffer_create_from_vertex_buffer_ext" : "buffer_create_from_vertex_buffer";
    VertexBufferBytes v{};
    // The outcome is kept until the remaining arguments have been read, so those are converted
    // even when the vertex buffer is missing.
    const bool found = VertexArg(argc, args, 0, &v);
    const int32_t kind = Arg_GetInt32(argc, args, 1);
    const int32_t alignment = Arg_GetInt32(argc, args, 2);
    if (!found) {
        Error_Raise("%s: Specified vertex buffer doesn't exist.", name);
        return;
    }
    if (v.frozen) {
        Error_Raise("%s: Can't create buffer from frozen vertex buffer.", name);
        return;
    }
    if (v.vertexCount == 0 || !v.hasFormat) {
        Error_Raise("%s: Can't create buffer from empty vertex buffer.", name);
        return;
    }
    if (alignment < 1 || alignment > 1024) {
        Error_Raise("%s: Illegal alignment size", name);
        return;
    }
    // Without ext the whole vertex buffer is taken; the ext form narrows this range below.
    int64_t first = 0, count = v.vertexCount;
    if (ext) {
        first = Arg_GetInt32(argc, args, 3);
        count = Arg_GetInt32(argc, args, 4);
        if (count <= 0) {
            Error_Raise("%s: Specified number of verts invalid.", name);
            return;
        }
        if (first < 0 || first >= int64_t(v.vertexCount)) {
            Error_Raise("%s: Specified start vertex out of range.", name);
            return;
        }
        // A count reaching past the last vertex is shortened, not refused: of 10 vertices, first 8
        // and count 5 leave 2. Because first has been range-checked, the difference is at least 1.
        if (count > int64_t(v.vertexCount) - first) count = int64_t(v.vertexCount) - first;
    }
    // A format that no longer resolves is refused like an invalid one.
    if (v.stride == 0) {
        Error_Raise("%s: vertex format is invalid.", name);
        return;
    }
    const uint64_t bytes = uint64_t(count) * v.stride;
    // The size is compared in 64 bits before it is narrowed to int32. Too large a request becomes
    // index -1, which joins a failed creation in the one error path below.
    const int32_t index = bytes <= uint64_t(kBufferMaxSize) ? Buffer_Create(int32_t(bytes), kind, alignment) : -1;
    IBuffer* made = Buffer_Get(index);
    if (made == nullptr) {
        Error_Raise("buffer_create_from_vertex_buffer: Error occurred created buffer");
        return;
    }
    // The new buffer already has the exact size, so growing and wrapping are both off. Vertices 8
    // and 9 at stride 24 are the 48 bytes from offset 192. Giving VertexBytes as the source size
    // keeps the read inside the vertex block.
    IBuffer::CopyMemoryToBuffer(made, v.data, int64_t(VertexBytes(v)), first * v.stride, int64_t(bytes), 0, false,
                                false, false);
    SetBufferRef(r, index);
}

}  // namespace buffer_functions

void F_BufferCreateFromVertexBuffer(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args) {
    CreateFromVertexBuffer(r, argc, args, false);
}

void F_BufferCreateFromVertexBufferExt(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args) {
    CreateFromVertexBuffer(r, argc, args, true);
}

void F_BufferCopyFromVertexBuffer(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
    VertexBufferBytes v{};
    const bool found = VertexArg(argc, args, 0, &v);
    // The range is read before any check on the vertex buffer, but the destination and its offset
    // are read only after all of those checks have passed.
    const int64_t first = Arg_GetInt32(argc, args, 1);
    const int64_t count = Arg_GetInt32(argc, args, 2);
    if (!found) {
        Error_Raise("buffer_copy_from_vertex_buffer: Illegal Vertex Buffer Index");
        return;
    }
    if (v.frozen) {
        Error_Raise("buffer_copy_from_vertex_buffer: Can't copy from frozen vertex buffer.");
        return;
    }
    if (v.vertexCount == 0 || !v.hasFormat) {
        Error_Raise("buffer_copy_from_vertex_buffer: Can't copy from empty vertex buffer.");
        return;
    }
    if (count <= 0) {
        Error_Raise("buffer_copy_from_vertex_buffer: Specified number of verts invalid.");
        return;
    }
    // Only the start is checked here. A count that runs past the last vertex is left for
    // CopyMemoryToBuffer to shorten: 10 vertices of stride 24 with first 8 and count 5 ask for 120
    // bytes but yield the 48 that remain.
    if (first < 0 || first >= int64_t(v.vertexCount)) {
        Error_Raise("buffer_copy_from_vertex_buffer: Specified start vertex out of range.");
        return;
    }
    if (v.stride == 0) {
        Error_Raise("buffer_copy_from_vertex_buffer: vertex format is invalid.");
        return;
    }
    const int32_t index = Arg_GetRef(argc, args, 3, kRefTypeBuffer, g_BufferCapacity, nullptr, true, false);
    // Looked up without BufferArg, so a free slot is reported with this builtin's own message.
    IBuffer* destination = Buffer_Get(index);
    if (destination == nullptr) {
        Error_Raise("buffer_copy_from_vertex_buffer: Illegal Destination Buffer Index");
        return;
    }
    // A grow buffer is enlarged to fit, a wrap buffer continues at its start, and for other kinds
    // the copy is cut at the end. The return value is dropped, so a refused copy goes unreported.
    IBuffer::CopyMemoryToBuffer(destination, v.data, int64_t(VertexBytes(v)), first * v.stride, count * v.stride,
                                Arg_GetInt32(argc, args, 4),
                                destination->m_Kind == buffer_grow || destination->m_Size == 0,
                                destination->m_Kind == buffer_wrap, false);
}

// --- digests, base64 and compression ----------------------------------------------

void F_BufferMD5(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args) {
    SetUndefined(r);
    IBuffer* b = BufferArg(argc, args, 0);
    // There is no null test in the digest and encode handlers: after a bad id BufferArg has raised
    // its message, and the null pointer is passed on together with the range.
    BufferBuiltin_MD5(r, b, Arg_GetInt32(argc, args, 1), Arg_GetInt32(argc, args, 2));
}

void F_BufferSHA1(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args) {
    SetUndefined(r);
    IBuffer* b = BufferArg(argc, args, 0);
    BufferBuiltin_SHA1(r, b, Arg_GetInt32(argc, args, 1), Arg_GetInt32(argc, args, 2));
}

void F_BufferCRC32(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args) {
    SetUndefined(r);
    IBuffer* b = BufferArg(argc, args, 0);
    BufferBuiltin_CRC32(r, b, Arg_GetInt32(argc, args, 1), Arg_GetInt32(argc, args, 2));
}

void F_BufferBase64Encode(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args) {
    SetUndefined(r);
    IBuffer* b = BufferArg(argc, args, 0);
    BufferBuiltin_Base64Encode(r, b, Arg_GetInt32(argc, args, 1), Arg_GetInt32(argc, args, 2));
}

void F_BufferBase64Decode(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args) {
    // Stored up front, so the script holds a reference with index -1 unless the decoding call
    // replaces it.
    SetBufferRef(r, -1);
    BufferBuiltin_Base64Decode(r, Arg_GetString(argc, args, 0));
}

void F_BufferBase64DecodeExt(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
    IBuffer* b = BufferArg(argc, args, 0);
    // This form writes into an existing buffer and so must have a live one. It never touches its
    // result, so the script is not told how the decoding went.
    if (b == nullptr) return;
    BufferBuiltin_Base64DecodeExt(b, Arg_GetString(argc, args, 1), Arg_GetInt32(argc, args, 2));
}

void F_BufferCompress(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args) {
    SetBufferRef(r, -1);
    // BufferIndex and Buffer_Get are used in place of BufferArg, so a free slot raises nothing
    // here and reaches BufferBuiltin_Compress as null. F_BufferDecompress does the same.
    const int32_t index = BufferIndex(argc, args, 0);
    BufferBuiltin_Compress(r, Buffer_Get(index), Arg_GetInt32(argc, args, 1), Arg_GetInt32(argc, args, 2));
}

void F_BufferDecompress(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args) {
    SetBufferRef(r, -1);
    const int32_t index = BufferIndex(argc, args, 0);
    BufferBuiltin_Decompress(r, Buffer_Get(index));
}

// --- registration -------------------------------------------------------------------

namespace buffer_functions {

// The count is one more than the highest argument index the handler reads: buffer_fill reads 0 to
// 4 and is listed with 5. Change the two together when a builtin gains or loses an argument.
struct BufferRow {
    const char* name;
    BuiltinScriptFn fn;
    int32_t count;
};

// The group's rows in registration order; the empty row stands for the
// asynchronous rows, which their own module registers.
const BufferRow kBufferRows[] = {
    {"buffer_create", F_BufferCreate, 3},
    {"buffer_delete", F_BufferDelete, 1},
    {"buffer_write", F_BufferWrite, 3},
    {"buffer_read", F_BufferRead, 2},
    {"buffer_poke", F_BufferPoke, 4},
    {"buffer_peek", F_BufferPeek, 3},
    {"buffer_seek", F_BufferSeek, 3},
    {"buffer_save", F_BufferSave, 2},
    {"buffer_save_ext", F_BufferSaveExt, 4},
    {"buffer_load", F_BufferLoad, 1},
    {"buffer_load_ext", F_BufferLoadExt, 3},
    {"buffer_load_partial", F_BufferLoadPartial, 5},
    {nullptr, nullptr, 0},  // the five asynchronous rows (Builtins_RegisterBufferAsync)
    {"buffer_copy", F_BufferCopy, 5},
    {"buffer_copy_stride", F_BufferCopyStride, 8},
    {"buffer_exists", F_BufferExists, 1},
    {"buffer_get_type", F_BufferGetType, 1},
    {"buffer_get_alignment", F_BufferGetAlignment, 1},
    {"buffer_fill", F_BufferFill, 5},
    {"buffer_get_size", F_BufferGetSize, 1},
    {"buffer_tell", F_BufferTell, 1},
    {"buffer_resize", F_BufferResize, 2},
    {"buffer_md5", F_BufferMD5, 3},
    {"buffer_sha1", F_BufferSHA1, 3},
    {"buffer_crc32", F_BufferCRC32, 3},
    {"buffer_base64_encode", F_BufferBase64Encode, 3},
    {"buffer_base64_decode", F_BufferBase64Decode, 1},
    {"buffer_base64_decode_ext", F_BufferBase64DecodeExt, 3},
    {"buffer_sizeof", F_BufferSizeof, 1},
    {"buffer_get_address", F_BufferGetAddress, 1},
    {"buffer_get_surface", F_BufferGetSurface, 3},
    {"buffer_get_surface_depth", F_BufferGetSurfaceDepth, 3},
    {"buffer_set_surface", F_BufferSetSurface, 3},
    {"buffer_set_surface_depth", F_BufferSetSurfaceDepth, 3},
    {"buffer_get_used_size", F_BufferGetUsedSize, 1},
    {"buffer_set_used_size", F_BufferSetUsedSize, 2},
    {"buffer_create_from_vertex_buffer", F_BufferCreateFromVertexBuffer, 3},
    {"buffer_create_from_vertex_buffer_ext", F_BufferCreateFromVertexBufferExt, 5},
    {"buffer_copy_from_vertex_buffer", F_BufferCopyFromVertexBuffer, 5},
    {"buffer_compress", F_BufferCompress, 3},
    {"buffer_decompress", F_BufferDecompress, 1},
};

}  // namespace buffer_functions

// Runs the setup calls first and adds the builtins afterwards, so whatever the mutex accessors and
// the table hooks set up on their first call is in place before a script can reach a handler by
// name.
void Builtins_RegisterBuffers() {
    // The returned mutexes are not used here; both accessors are called only for their effect.
    Buffer_AllocMutex();
    Buffer_ContentMutex();
    BufferTable_InstallHooks();
    for (const BufferRow& row : kBufferRows) {
        // A null name is a position marker, not an end marker. The loop goes on after it, and
        // removing that row would drop the asynchronous builtins from this registration.
        if (row.name == nullptr)
            Builtins_RegisterBufferAsync();
        else
            Function_Add(row.name, row.fn, row.count, 0);
    }
}
