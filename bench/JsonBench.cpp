// JSON text: json_parse and json_stringify of a 1 MB save-like document,
// beside json-c's own parse and print of the same text (the floor the value
// conversion adds to).
#include <benchmark/benchmark.h>
#include <json-c/json.h>

#include <string>

#include "runner/Code/GC.h"
#include "runner/Code/RValue.h"
#include "runner/Function/Json.h"
#include "runner/Support/ThreadRecord.h"
#include "runner/Variable/ObjectTable.h"
#include "runner/Variable/QXObjectBase.h"

namespace {

// Chunks of a saved world: numbers, strings, nested arrays and structs.
std::string JsonBenchSaveText() {
    std::string text = "{\"version\":3,\"seed\":\"@i64@20000000000001$i64$\",\"chunks\":[";
    // The size is checked before each chunk, so the text passes 1,000,000 bytes by less than one
    // chunk plus the closing brackets. Chunk 100 gets x = 3 and y = 1.
    for (int i = 0; text.size() < 1000000; ++i) {
        if (i > 0) text += ",";
        text += "{\"x\":" + std::to_string(i % 97) + ",\"y\":" + std::to_string(i / 97) +
                ",\"soil\":[0.25,0.5,0.75,1.0,1.25,1.5,1.75,2.0],\"name\":\"chunk_" + std::to_string(i) +
                "\",\"open\":true,\"food\":{\"kind\":\"berry\",\"amount\":12.5}}";
    }
    return text + "]}";
}

// Must run before the first RValue is parsed, as it sets up the object table and the collector's
// generations.
void JsonBenchStartWorld() {
    Runner_MarkMainThread();
    ObjectTable_Init();
    for (GCGeneration& r : g_GCGenerations) GCGeneration_Reset(&r);
    g_GCActive = true;
    g_GCCurrentGeneration = 0;
}

void JsonBenchEndWorld() {
    // The collector's thread is stopped before the final collection and the resets, so that it
    // does not work on the tables while they are being emptied.
    GC_StopThread();
    GC_CollectAll();
    GC_ResetGenerations();
    QXObjectBase::DeleteFreeLists();
    ObjectTable_Init();
}

void BM_JsonParse(benchmark::State& state) {
    JsonBenchStartWorld();
    const std::string text = JsonBenchSaveText();
    for (auto _ : state) {
        RValue v;
        benchmark::DoNotOptimize(JSON_Parse(&v, text.c_str()));
        RValue_FreeIfCounted(&v);
        state.PauseTiming();
        // Dropping v leaves the parsed tree to the collector. Collecting it here, with the clock
        // stopped, keeps memory from piling up over the iterations and leaves this collection out
        // of the parse time.
        GC_CollectAll();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * int64_t(text.size()));
    JsonBenchEndWorld();
}
BENCHMARK(BM_JsonParse)->Unit(benchmark::kMillisecond);

void BM_JsonStringify(benchmark::State& state) {
    JsonBenchStartWorld();
    const std::string text = JsonBenchSaveText();
    RValue v;
    JSON_Parse(&v, text.c_str());
    // Roots the parsed tree so that a collection during the loop cannot free it. The matching
    // GC_PopRoots(1) comes before JsonBenchEndWorld, whose final collection can then take the
    // tree.
    GC_PushRoot(v.pObj);
    for (auto _ : state) benchmark::DoNotOptimize(JSON_StringifyText(&v, false).size());
    // Counts the source text's bytes, not the output's, so that the rate compares directly with
    // the other benchmarks here.
    state.SetBytesProcessed(state.iterations() * int64_t(text.size()));
    GC_PopRoots(1);
    JsonBenchEndWorld();
}
BENCHMARK(BM_JsonStringify)->Unit(benchmark::kMillisecond);

void BM_JsonCParse(benchmark::State& state) {
    const std::string text = JsonBenchSaveText();
    for (auto _ : state) {
        json_object* o = json_tokener_parse(text.c_str());
        benchmark::DoNotOptimize(o);
        // Drops the only reference, which frees the whole tree. This is inside the timing, unlike
        // the collection in BM_JsonParse.
        json_object_put(o);
    }
    state.SetBytesProcessed(state.iterations() * int64_t(text.size()));
}
BENCHMARK(BM_JsonCParse)->Unit(benchmark::kMillisecond);

void BM_JsonCPrint(benchmark::State& state) {
    const std::string text = JsonBenchSaveText();
    json_object* o = json_tokener_parse(text.c_str());
    for (auto _ : state) {
        // A fresh copy each round: json-c caches the printed text.
        state.PauseTiming();
        // Must start as null: json_object_deep_copy refuses a destination that already points to
        // something.
        json_object* copy = nullptr;
        json_object_deep_copy(o, &copy, nullptr);
        state.ResumeTiming();
        benchmark::DoNotOptimize(json_object_to_json_string_ext(copy, JSON_C_TO_STRING_PLAIN));
        state.PauseTiming();
        // The printed text belongs to the copy and is freed with it.
        json_object_put(copy);
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * int64_t(text.size()));
    // This tree only served as the source of the copies and was never printed itself.
    json_object_put(o);
}
BENCHMARK(BM_JsonCPrint)->Unit(benchmark::kMillisecond);

}  // namespace
