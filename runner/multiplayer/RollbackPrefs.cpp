/*
 * Packs one script value into a fixed-size block and unpacks it again, both through a temporary
 * buffer and the rollback value encoding.
 */
#include "runner/multiplayer/RollbackPrefs.h"

#include <cstring>

#include "runner/Buffer/Buffer.h"
#include "runner/Code/Error.h"
#include "runner/multiplayer/RollbackValue.h"

bool Prefs_FromValue(const RValue* value, PrefsBlock* block) {
    IBuffer buffer(64, buffer_grow, 1);
    RollbackSerialiser context;
    Rollback_WriteValue(context, &buffer, nullptr, value);
    // The write position after the value is its encoded size.
    const int64_t n = buffer.Seek(1, 0);
    if (n > int64_t(kPrefsBlockBytes)) {
        Error_Raise("Player preferences of %d bytes exceed the 800-byte limit.", int32_t(n));
        return false;
    }
    buffer.Seek(0, 0);
    // Clears the tail, so that no bytes of an earlier, longer value stay behind the new one.
    std::memset(block->data, 0, sizeof block->data);
    if (n > 0) buffer.ReadMemory(block->data, 1, n);
    block->size = uint32_t(n);
    block->valid = true;
    return true;
}

void Prefs_ToValue(const PrefsBlock& block, RValue* out) {
    RValue_FreeIfCounted(out);
    RValue_InitUndefined(out);
    if (!block.valid || block.size == 0) return;
    const uint32_t n = block.size < kPrefsBlockBytes ? block.size : kPrefsBlockBytes;
    uint8_t copy[kPrefsBlockBytes];
    std::memcpy(copy, block.data, n);
    IBuffer buffer(copy, int32_t(n), buffer_fixed, 1, false);
    RollbackDeserialiser context;
    // A failed read may leave part of a value in out, so that is released before out becomes
    // undefined again.
    if (!Rollback_ReadValue(context, &buffer, nullptr, nullptr, out)) {
        RValue_FreeIfCounted(out);
        RValue_InitUndefined(out);
    }
}
