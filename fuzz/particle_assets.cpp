// Coverage-guided fuzz target of the particle-asset chunk readers: the input
// is a game data file; every PSEM chunk in it is read against the whole file
// as the image, then every PSYS chunk, each asset's emitters are walked
// through the tables, and both tables are emptied again. The seed corpus is
// built from the manifests in fuzz/seeds/particle_assets/.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "fuzz/ChunkFuzz.h"
#include "fuzz/FuzzInit.h"
#include "runner/Particle/ParticleAsset.h"

volatile int32_t g_sink = 0;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Fuzz_InitQuietEngine();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Fuzz_ForEachChunk(data, size, "PSEM", [](const uint8_t* body, uint32_t length, const uint8_t* image, size_t imageSize) {
        (void)PSEM_Load(body, length, image, imageSize);
    });
    Fuzz_ForEachChunk(data, size, "PSYS", [](const uint8_t* body, uint32_t length, const uint8_t* image, size_t imageSize) {
        (void)PSYS_Load(body, length, image, imageSize);
    });
    int32_t sum = 0;
    for (int32_t i = 0; i < ParticleSystemAsset_Count(); ++i) {
        const ParticleSystemAsset* a = ParticleSystemAsset_Get(i);
        if (a == nullptr) continue;
        if (a->name != nullptr) sum += int32_t(std::strlen(a->name));
        for (int32_t e : a->emitters) {
            // The reader guarantees every listed index is inside the table.
            const ParticleEmitterRecord* r = g_ParticleEmitterAssets.at(size_t(e));
            if (r != nullptr) sum += r->type + (r->name != nullptr ? int32_t(std::strlen(r->name)) : 0);
        }
    }
    g_sink = sum;  // keeps the reads
    ParticleSystemAsset_FreeAll();
    return 0;
}
