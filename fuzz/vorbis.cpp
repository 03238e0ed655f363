// Coverage-guided fuzz target of the Ogg Vorbis readers: any bytes are probed,
// opened as a memory stream and decoded with a loop and a seek, and decoded
// whole into one chunk.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz/FuzzInit.h"
#include "qxal/Audio_Platform.h"
#include "qxal/Audio_Streams.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Fuzz_InitQuietEngine();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 0xFFFFFFFFu) return 0;
    StreamInfo info;
    ProbeVorbisMemory(data, uint32_t(size), &info);
    VorbisMemoryStream stream(data, uint32_t(size));
    stream.Open();
    std::vector<uint8_t> memory(4096);
    for (int round = 0; round < 6 && stream.GetState() == CompressedAudioStream::kDecoding; ++round) {
        if (round == 1) {
            stream.SetLoop(true);
            stream.SetLoopStart(0.01);
            stream.SetLoopEnd(0.02);
        }
        if (round == 3) stream.Seek(0.005);
        PcmChunk chunk(memory.data(), uint32_t(memory.size()), 1);
        stream.Decode(&chunk);
    }
    stream.Close();
    if (PcmChunk* chunk = DecodeVorbisMemory(data, uint32_t(size))) {
        AudioFree(chunk->Data());
        delete chunk;
    }
    return 0;
}
