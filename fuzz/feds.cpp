// Coverage-guided fuzz target of the effect descriptions: the input is a game
// data file; every FEDS chunk in it is read against the whole file as the
// image (which parses each description text), each description is looked up
// and its parameter blocks read, then the map is emptied again. The seed
// corpus is built from the manifests in fuzz/seeds/feds/.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "fuzz/ChunkFuzz.h"
#include "fuzz/FuzzInit.h"
#include "runner/Shader/EffectsManager.h"

volatile float g_sink = 0;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Fuzz_InitQuietEngine();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Fuzz_ForEachChunk(data, size, "FEDS", [](const uint8_t* body, uint32_t length, const uint8_t* image, size_t imageSize) {
        if (g_EffectsManager.LoadChunk(body, length, image, imageSize)) {
            float sum = 0;
            auto& map = g_EffectsManager.descriptions;
            for (int32_t i = 0; map.entries != nullptr && i < map.capacity; ++i) {
                if (map.entries[i].hash == 0) continue;
                const EffectInfo* info = map.entries[i].value;
                sum += float(info->kind) + float(std::strlen(map.entries[i].key));
                for (int32_t k = 0; k < info->paramCount; ++k) {
                    const EffectParamInfo& p = info->params[k];
                    const int32_t n = p.ValueCount();
                    if (p.defaults == nullptr) continue;
                    if (p.type == EFFECT_PARAM_FLOAT)
                        for (int32_t j = 0; j < n; ++j) sum += static_cast<const float*>(p.defaults)[j];
                    if (p.type == EFFECT_PARAM_SAMPLER)
                        for (int32_t j = 0; j < n; ++j) {
                            // An array shorter than the count leaves the rest of the names null.
                            const char* name = static_cast<char* const*>(p.defaults)[j];
                            if (name != nullptr) sum += float(std::strlen(name));
                        }
                }
            }
            g_sink = sum;  // keeps the reads
        }
        g_EffectsManager.FreeDescriptions();
    });
    return 0;
}
