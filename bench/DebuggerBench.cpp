// The debugger's interpreter side:
//  - BM_DebugGetSourceLineFirst: the line of the last position of a
//    100,000-line source with its line table built (the cache emptied each
//    time); BM_DebugGetSourceLineCached the same lookup once cached.
//  - BM_DisasmCode64KiB: listing 64 KiB of bytecode to a console that drops
//    the lines.
//  - BM_DebugTickNoServer: the per-frame service without "-debugger";
//    BM_DebugTickIdleClient with a debugger attached on loopback that sends
//    nothing.
//  - BM_DebugWriteInstances1000: the instance records of command 7 for 1,000
//    instances of 10 variables each.
//  - BM_DebugPausedUpdateAllFlags: command 11's paused update with every
//    flag over 1,000 globals (no interpreter frame).
//  - BM_VMFib20Plain / BM_VMFib20Hooked: recursive fib(20) in the plain loop
//    and in the hooked loop an attached debugger selects (no breakpoints, no
//    step request): the price of the per-instruction checks.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "runner/Code/Console.h"
#include "runner/Code/RValue.h"
#include "runner/Debug/DebugBreakpoints.h"
#include "runner/Debug/DebugSource.h"
#include "runner/Debug/Debugger.h"
#include "runner/Debug/DebuggerData.h"
#include "runner/Networking/Socket.h"
#include "runner/Object/Instance.h"
#include "runner/Variable/GlobalObject.h"
#include "runner/Variable/VariableNames.h"
#include "runner/Debug/Disasm.h"
#include "runner/Script/Code.h"
#include "runner/Variable/BuiltinVariables.h"
#include "runner/Script/VM.h"
#include "support/VMAssembler.h"

namespace {

// Times the debugger's services and the interpreter under them, each on a fixture built before the
// timed loop. Several benchmarks swap a global, such as the release console, the global object or
// the script lookup, for one of their own and put the old one back before they return, because
// they share one process with the others. Where the outcome is known, it is checked after the
// loop, so a wrong result is reported as an error and not as a time.
struct DropConsole : tagIConsole {
    void Output(const char*, ...) override {}
};

// Each line is 11 bytes with its newline, so the text is 1,100,000 bytes long.
std::string LongSource() {
    std::string text;
    for (int i = 0; i < 100000; ++i) text += "x = x + 1;\n";
    return text;
}

void BM_DebugGetSourceLineFirst(benchmark::State& state) {
    const std::string text = LongSource();
    DebugLineRecord r{0, int32_t(text.size() - 2)};
    int32_t line = 0;
    for (auto _ : state) {
        // The reset sits inside the timed loop, so its own cost is part of the result.
        SourceLineCache_Reset();
        benchmark::DoNotOptimize(line = Debug_GetSourceLine(&r, text.c_str(), nullptr));
    }
    // Emptied once more before text is destroyed, so no cached table for it outlives the
    // benchmark.
    SourceLineCache_Reset();
    // Lines count from 1, so the last of 100,000 lines is 100000 and not 99999.
    if (line != 100000) state.SkipWithError("wrong line");
}
BENCHMARK(BM_DebugGetSourceLineFirst)->Unit(benchmark::kMillisecond);

void BM_DebugGetSourceLineCached(benchmark::State& state) {
    const std::string text = LongSource();
    DebugLineRecord r{0, int32_t(text.size() - 2)};
    // This untimed call fills the cache for the loop.
    int32_t line = Debug_GetSourceLine(&r, text.c_str(), nullptr);
    for (auto _ : state) benchmark::DoNotOptimize(line = Debug_GetSourceLine(&r, text.c_str(), nullptr));
    SourceLineCache_Reset();
    if (line != 100000) state.SkipWithError("wrong line");
}
BENCHMARK(BM_DebugGetSourceLineCached);

void BM_DisasmCode64KiB(benchmark::State& state) {
    VMAsm a;
    while (a.Here() < 65536 - 12) a.push_i(1).push_d(2.5).arith(kOpAdd, kVMDouble, kVMInt32);
    const std::vector<uint8_t> bytes = a.Bytes();
    VMBuffer buffer(bytes.data(), int32_t(bytes.size()), 0, 0, false);
    DropConsole console;
    for (auto _ : state) Disasm_Code(&buffer, &console);
    // The rate uses the assembled size, because the loop above stops after a whole group of three
    // instructions and not at an exact byte count.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}
BENCHMARK(BM_DisasmCode64KiB)->Unit(benchmark::kMillisecond);

void BM_DebugTickNoServer(benchmark::State& state) {
    for (auto _ : state) Debug_Tick();
}
BENCHMARK(BM_DebugTickNoServer);

void BM_DebugTickIdleClient(benchmark::State& state) {
    DropConsole quiet;
    tagIConsole* saved = g_ReleaseConsole;
    // quiet is a local, so both ways out of this function must restore the saved console or the
    // global would dangle.
    g_ReleaseConsole = &quiet;
    const int32_t port = Debug_OpenServer(0, false);
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Client and server share this thread. A blocking connect still returns, because the kernel
    // completes it for a listening socket before the server accepts.
    if (port <= 0 || connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        state.SkipWithError("no server");
        Debug_ShutdownRemoteInterface();
        close(fd);
        g_ReleaseConsole = saved;
        return;
    }
    uint32_t hello[4] = {kClientSig1, kClientSig2, 16, 0};
    char greeting[18];
    // The server advances only when ticked, so the handshake is pumped here, for at most 200
    // rounds with a 1 ms sleep in each. The hello goes out once, in the third round, after three
    // ticks.
    for (int i = 0; i < 200 && !Debug_IsConnected(); ++i) {
        Debug_Tick();
        if (i == 2) {
            // MSG_DONTWAIT keeps a late greeting from blocking the thread that has to tick the
            // server. MSG_NOSIGNAL turns a send to a closed connection into an error return, where
            // SIGPIPE would end the process.
            recv(fd, greeting, sizeof greeting, MSG_DONTWAIT);
            send(fd, hello, sizeof hello, MSG_NOSIGNAL);
        }
        usleep(1000);
    }
    // After SkipWithError the timed loop below runs zero times, so the clean-up after it still
    // happens.
    if (!Debug_IsConnected()) state.SkipWithError("no handshake");
    for (auto _ : state) Debug_Tick();
    close(fd);
    Debug_ShutdownRemoteInterface();
    g_ReleaseConsole = saved;
}
BENCHMARK(BM_DebugTickIdleClient);

void BM_DebugWriteInstances1000(benchmark::State& state) {
    std::vector<CInstance*> instances;
    int32_t slots[10];
    // The ten names are resolved to slots once, as all the instances share them.
    for (int v = 0; v < 10; ++v) slots[v] = Variable_FindOrAddSlot(("bench_var" + std::to_string(v)).c_str());
    for (int i = 0; i < 1000; ++i) {
        auto* in = new CInstance(float(i), 0, 200000 + i, -1, false);
        for (int v = 0; v < 10; ++v) {
            RValue value;
            RValue_FromReal(&value, v);
            in->AddBySlot(slots[v], &value, 0);
        }
        instances.push_back(in);
    }
    size_t bytes = 0;
    for (auto _ : state) {
        // A new reply for each iteration means the growth of its byte buffer is timed too. The
        // counter below reports the size of the last one.
        DebugReply reply;
        for (CInstance* in : instances) Debug_WriteInstance(reply, in);
        bytes = reply.Tell();
        benchmark::DoNotOptimize(reply.bytes.data());
    }
    state.counters["reply_bytes"] = double(bytes);
}
BENCHMARK(BM_DebugWriteInstances1000)->Unit(benchmark::kMicrosecond);

void BM_DebugPausedUpdateAllFlags(benchmark::State& state) {
    QXObjectBase* saved = g_GlobalObject;
    // A fresh object replaces the real globals, so the update does not also list variables that
    // were there before.
    g_GlobalObject = QXObjectBase::Alloc(0, kDefaultMemberKindUnset, OBJECT_KIND_STRUCT);
    for (int i = 0; i < 1000; ++i) {
        RValue value;
        RValue_FromReal(&value, i);
        g_GlobalObject->AddBySlot(Variable_FindOrAddSlot(("bench_global" + std::to_string(i)).c_str()), &value, 0);
    }
    // Set by hand, with no real pause behind it, and cleared after the loop so that later
    // benchmarks do not run as paused.
    g_DebugLink.paused = true;
    for (auto _ : state) {
        DebugReply reply;
        Debug_WritePausedUpdate(reply, 0x7F);
        benchmark::DoNotOptimize(reply.bytes.data());
    }
    g_DebugLink.paused = false;
    g_GlobalObject = saved;
}
BENCHMARK(BM_DebugPausedUpdateAllFlags)->Unit(benchmark::kMicrosecond);

std::unique_ptr<CCode> g_fib;

// Runs the same bytecode and argument for both variants; only serverExists differs, so the gap
// between the two times is the cost of the hooked loop.
void Fib(benchmark::State& state, bool hooked) {
    auto* saved = g_VMScriptCodeOf;
    // A lambda can become a plain function pointer only without captures, which is why the code
    // object lives in the global g_fib. The lookup answers index 0 alone, and the calls to 100000
    // below must arrive as that index for the script to recurse.
    g_VMScriptCodeOf = [](int32_t i) -> CCode* { return i == 0 ? g_fib.get() : nullptr; };
    VMAsm f;
    // An argument below 2 is returned as it is; otherwise the branch to rec calls the script with
    // n - 1 and n - 2 and adds the results. For n = 2 that is 1 + 0 = 1.
    f.push_i(0).push_v(kVMArgument, g_ArgumentRelativeRow + 1, kVarRefInstanceInWord).push_i(2).set(1, kVMInt32, kVMVariable).bf("rec")
        .push_i(0).push_v(kVMArgument, g_ArgumentRelativeRow + 1, kVarRefInstanceInWord).ret()
        .label("rec")
        .push_i(0).push_v(kVMArgument, g_ArgumentRelativeRow + 1, kVarRefInstanceInWord).push_i(1).arith(kOpSub, kVMInt32, kVMVariable)
        .call(100000, 1)
        .push_i(0).push_v(kVMArgument, g_ArgumentRelativeRow + 1, kVarRefInstanceInWord).push_i(2).arith(kOpSub, kVMInt32, kVMVariable)
        .call(100000, 1)
        .arith(kOpAdd, kVMVariable, kVMVariable).ret();
    g_fib = std::make_unique<CCode>(-1, 0);
    const std::vector<uint8_t> bytes = f.Bytes();
    // bytes is a local while g_fib is global, so the code gets its own heap copy.
    auto* copy = new uint8_t[bytes.size()];
    std::memcpy(copy, bytes.data(), bytes.size());
    g_fib->bytecode = new VMBuffer(copy, int32_t(bytes.size()), 0, 1, true);
    g_fib->name = "fib";
    g_fib->argumentsCount = 1;
    g_DebugState = DebugState{};
    g_DebugState.serverExists = hooked;
    g_DebugState.gameRunning = false;  // no keep-alive tick in the measurement
    RValue n;
    RValue_FromReal(&n, 20);
    double result = 0;
    for (auto _ : state) {
        RValue r;
        RValue_InitUnset(&r);
        VM_Exec(g_fib.get(), nullptr, nullptr, &r, nullptr, 1, &n);
        // A result that is not a number is stored as its negated kind. It can never equal 6765,
        // and the error text then shows which kind came back.
        benchmark::DoNotOptimize(result = RValue_Kind(&r) == VALUE_NUMBER ? r.val : -double(RValue_Kind(&r)));
        RValue_FreeIfCounted(&r);
    }
    // Back to defaults, so a hooked run does not leave serverExists set for later benchmarks.
    g_DebugState = DebugState{};
    if (result != 6765) state.SkipWithError(("wrong result " + std::to_string(result) + " " + VM_LastError()).c_str());
    // The lookup is restored before the code is freed, so it never leads to a released script.
    g_VMScriptCodeOf = saved;
    g_fib.reset();
}
void BM_VMFib20Plain(benchmark::State& state) { Fib(state, false); }
void BM_VMFib20Hooked(benchmark::State& state) { Fib(state, true); }
BENCHMARK(BM_VMFib20Plain)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VMFib20Hooked)->Unit(benchmark::kMillisecond);

}  // namespace
