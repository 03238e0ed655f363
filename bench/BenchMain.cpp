// Entry point of the benchmark program: the benchmark thread is the engine's
// main thread, as it is in the running engine (the object table and the
// collector report work done on any other).
#include <benchmark/benchmark.h>

#include "runner/CoreHooks.h"
#include "runner/Support/ThreadRecord.h"

int main(int argc, char** argv) {
    Runner_InstallCoreHooks();
    Runner_MarkMainThread();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
