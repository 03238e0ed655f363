// Coverage-guided fuzz target of the WAV file stream: the input is served as
// the file through memory file hooks, opened, decoded with a loop and a seek,
// and closed.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "fuzz/FuzzInit.h"
#include "qxal/AudioEngine.h"
#include "qxal/Audio_Streams.h"

namespace {

// One shared instance stands in for the file on disk: the hooks get its address as their file
// handle, and it borrows the fuzzer's bytes without owning them.
struct MemoryFile {
    const uint8_t* data;
    size_t size;
    int64_t at;
};
MemoryFile g_file;

// Ignores the name and rewinds, so a reopened file starts at byte 0; the result is whatever the
// callback returns.
int Open(const char*, void* context, int (*onOpened)(void*, void*), int (*)(void*)) {
    g_file.at = 0;
    return onOpened(&g_file, context);
}
int Close(void*) { return 0; }
size_t Read(void* out, size_t size, size_t count, void* file) {
    MemoryFile* f = static_cast<MemoryFile*>(file);
    if (f->at < 0 || size_t(f->at) >= f->size || size == 0) return 0;
    // Only whole elements are delivered: with 30 bytes left, a request for 10 elements of 4 gives
    // min(40, 30) / 4 = 7, and the position moves by 28.
    const size_t n = std::min(size * count, f->size - size_t(f->at)) / size;
    std::memcpy(out, f->data + f->at, n * size);
    f->at += int64_t(n * size);
    return n;
}
int Seek(void* file, int64_t offset, int origin) {
    MemoryFile* f = static_cast<MemoryFile*>(file);
    const int64_t base = origin == SEEK_SET ? 0 : origin == SEEK_CUR ? f->at : int64_t(f->size);
    // A target before the start fails and leaves the position alone; one past the end is accepted,
    // and Read then returns 0.
    if (base + offset < 0) return -1;
    f->at = base + offset;
    return 0;
}
int64_t Tell(void* file) { return static_cast<MemoryFile*>(file)->at; }


}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Fuzz_InitQuietEngine();
    const AudioFileHooks hooks = {Open, Close, Read, Seek, Tell};
    QXAL_SetFileHooks(&hooks);
    if (AudioEngine::Create()) (*AudioEngine::Get())->Init(false);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    g_file = {data, size, 0};
    WavFileStream stream("input.wav");
    stream.Open();
    std::vector<uint8_t> memory(1000);
    for (int round = 0; round < 8 && stream.GetState() == CompressedAudioStream::kDecoding; ++round) {
        PcmChunk chunk(memory.data(), uint32_t(memory.size()), 1);
        // Rounds 0 and 1 decode unlooped; the later seek lands at 0.0005, ahead of the loop's
        // start at 0.001.
        if (round == 2) {
            stream.SetLoop(true);
            stream.SetLoopStart(0.001);
            stream.SetLoopEnd(0.002);
        }
        if (round == 5) stream.Seek(0.0005);
        stream.Decode(&chunk);
        if (chunk.Filled() > chunk.Capacity()) __builtin_trap();
    }
    stream.Close();
    return 0;
}
