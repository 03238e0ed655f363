// Coverage-guided fuzz target of the path chunk reader: the input is a game
// data file; every PATH chunk in it is read against the whole file as the
// image, each loaded path is walked along and its names read, then the table
// is emptied again. The seed corpus is built from the manifests in
// fuzz/seeds/path/.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "fuzz/ChunkFuzz.h"
#include "fuzz/FuzzInit.h"
#include "runner/Path/Path.h"

volatile float g_sink = 0;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Fuzz_InitQuietEngine();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Fuzz_ForEachChunk(data, size, "PATH", [](const uint8_t* body, uint32_t length, const uint8_t* image, size_t imageSize) {
        if (Path_Load(body, length, image, imageSize)) {
            float sum = 0;
            for (int32_t i = 0; i < Path_Number(); ++i) {
                const CPath* p = Path_Data(i);
                const char* name = Path_Name(i);
                if (name != nullptr) sum += float(std::strlen(name));
                if (p == nullptr) continue;
                for (int32_t k = 0; k <= 8; ++k) sum += p->GetX(float(k) / 8.0f) + p->GetSpeed(float(k) / 8.0f);
                sum += p->GetPoint(p->GetNumber()).speed;
            }
            g_sink = sum;  // keeps the reads
        }
        Path_Free();
    });
    return 0;
}
