// Coverage-guided fuzz target of the timeline chunk reader: the input is a
// game data file; every TMLN chunk in it is read against the whole file as
// the image, each loaded timeline is searched and prepared and its names
// read, then the table is emptied again. The seed corpus is built from the
// manifests in fuzz/seeds/timeline/.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "fuzz/ChunkFuzz.h"
#include "fuzz/FuzzInit.h"
#include "runner/Run/TimeLine.h"

volatile int32_t g_sink = 0;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Fuzz_InitQuietEngine();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Fuzz_ForEachChunk(data, size, "TMLN", [](const uint8_t* body, uint32_t length, const uint8_t* image, size_t imageSize) {
        if (TimeLine_Load(body, length, image, imageSize)) {
            int32_t sum = TimeLine_Prepare() ? 1 : 0;
            for (int32_t i = 0; i < TimeLine_Number(); ++i) {
                const char* name = TimeLine_Name(i);
                if (name != nullptr) sum += int32_t(std::strlen(name));
                const CTimeLine* t = TimeLine_Data(i);
                if (t == nullptr) continue;
                for (int32_t m = -1; m <= t->GetMomentCount(); ++m) {
                    const double at = double(t->GetMomentTime(m));
                    sum += t->FirstMomentAtOrAfter(at) + t->LastMomentAtOrBefore(at - 0.5) +
                           int32_t(t->GetMomentEvent(m) & 1);
                }
            }
            g_sink = sum;  // keeps the reads
        }
        TimeLine_Free();
    });
    return 0;
}
