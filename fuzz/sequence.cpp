// Coverage-guided fuzz target of the animation-curve and sequence chunk
// readers: the input is a game data file; its ACRV and SEQN chunks are read
// against the whole file as the image, each loaded curve channel is
// evaluated and each sequence's tracks walked, then both tables are emptied.
// The seed corpus is built from the manifests in fuzz/seeds/sequence/.
#include <cstddef>
#include <cstdint>

#include "fuzz/ChunkFuzz.h"
#include "fuzz/FuzzInit.h"
#include "runner/Code/GC.h"
#include "runner/Sequence/AnimCurve.h"
#include "runner/Sequence/Sequence.h"
#include "runner/Sequence/SequenceLoad.h"
#include "runner/Sequence/Tracks.h"
#include "runner/Variable/GlobalObject.h"
#include "runner/Variable/ObjectTable.h"

volatile float g_sink = 0;

namespace {
int32_t CountTracks(CSequenceBaseTrack* t) {
    int32_t n = 0;
    for (; t != nullptr; t = t->next) n += 1 + CountTracks(t->firstChild) + CSequenceBaseTrack::GetLinkedKeyCount(t);
    return n;
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Fuzz_InitQuietEngine();
    ObjectTable_Init();
    // What loading a game does before any script runs.
    g_GCCurrentGeneration = 4;
    GlobalObject_Create(0);
    g_GCCurrentGeneration = 0;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Fuzz_ForEachChunk(data, size, "ACRV", [](const uint8_t* body, uint32_t length, const uint8_t* image, size_t imageSize) {
        if (!AnimCurve_Load(body, length, image, imageSize)) return;
        float sum = 0;
        for (int32_t i = 0; i < CAnimCurveManager::GetCapacity(); ++i) {
            CAnimCurve* c = CAnimCurveManager::GetCurve(i);
            if (c == nullptr) continue;
            for (CAnimCurveChannel* ch : c->channels) sum += ch->Evaluate(0.5f);
        }
        g_sink = sum;
    });
    Fuzz_ForEachChunk(data, size, "SEQN", [](const uint8_t* body, uint32_t length, const uint8_t* image, size_t imageSize) {
        if (!Sequence_Load(body, length, image, imageSize)) return;
        int32_t n = 0;
        for (int32_t i = 0; i < CSequenceManager::GetSequenceCapacity(); ++i) {
            CSequence* s = CSequenceManager::GetSequence(i);
            if (s == nullptr) continue;
            for (CSequenceBaseTrack* t : s->trackList) n += CountTracks(t) - CountTracks(t->next);
        }
        g_sink = float(n);
        CSequenceManager::Clear();
    });
    CSequenceManager::Clear();
    CAnimCurveManager::Clear();
    static unsigned inputs = 0;
    if (++inputs % 256 == 0) GC_CollectAll();
    return 0;
}
