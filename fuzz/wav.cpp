// Coverage-guided fuzz target of the in-memory WAV reader: any bytes are
// loaded as a WAV image into a buffer of the audio layer, whose samples must
// lie inside the input.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "fuzz/FuzzInit.h"
#include "qxal/Audio_PcmChunk.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Fuzz_InitQuietEngine();
    qxalcMakeContextCurrent(qxalcCreateContext(nullptr));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 0xFFFFFFFFu) return 0;
    const ALuint name = LoadWavFromMemory(data, uint32_t(size));
    if (name == 0) return 0;
    ALCcontext_struct* context = qxalcGetCurrentContext();
    const ALbuffer* buffer = qxalFindBuffer(context, name);
    const uint8_t* samples = static_cast<const uint8_t*>(buffer->samples);
    if (samples < data || samples + buffer->size > data + size) std::abort();
    qxalDeleteBuffers(1, &name);
    return 0;
}
