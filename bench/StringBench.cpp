// Per-call cost of the string builtins, struct access by name and by slot,
// variable_clone of a large tree and reading a 10 MB text by lines.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "runner/Code/Array.h"
#include "runner/Code/GC.h"
#include "runner/Code/RValue.h"
#include "runner/Function/Function_File.h"
#include "runner/Function/Function_String.h"
#include "runner/Function/Function_Variable.h"
#include "runner/Platform/HashMap.h"
#include "runner/Support/ThreadRecord.h"
#include "runner/Variable/ObjectTable.h"
#include "runner/Variable/QXObjectBase.h"
#include "runner/Variable/VariableNames.h"

namespace string_bench {

using Fn = void (*)(RValue&, CInstance*, CInstance*, int32_t, RValue*);

// The text goes in as a C string, so it ends at its first zero byte. The value returned holds a
// string that whoever receives it has to release.
RValue Text(const std::string& s) {
    RValue v{};
    RValue_InitString(&v, s.c_str());
    return v;
}
RValue Real(double d) {
    RValue v{};
    RValue_FromReal(&v, d);
    return v;
}

// Runs fn on args each iteration, releasing the result.
void Loop(benchmark::State& state, Fn fn, std::vector<RValue> args) {
    // Every iteration reuses the same arguments, so fn must leave them as it found them. The
    // result is created and released inside the loop, which makes its release part of the measured
    // cost.
    for (auto _ : state) {
        RValue r;
        RValue_InitUndefined(&r);
        fn(r, nullptr, nullptr, int32_t(args.size()), args.data());
        benchmark::DoNotOptimize(r.v64);
        RValue_FreeIfCounted(&r);
    }
    // Loop takes over the arguments: they are released once here, after the last call, and callers
    // must not release them again.
    for (RValue& a : args) RValue_FreeIfCounted(&a);
}

// Whole pieces are appended until the size is reached, so the result can run over: "field," with
// 10240 gives 1707 pieces, 10242 bytes. An empty piece would never end the loop unless bytes is 0.
std::string Repeat(const std::string& piece, size_t bytes) {
    std::string s;
    while (s.size() < bytes) s += piece;
    return s;
}

// Benchmarks that make arrays or structs call this before the first allocation and pair it with
// EndWorld, so each one starts with an empty object table and reset generations.
void StartWorld() {
    Runner_MarkMainThread();
    ObjectTable_Init();
    for (GCGeneration& r : g_GCGenerations) GCGeneration_Reset(&r);
    g_GCActive = true;
    g_GCCurrentGeneration = 0;
}

void EndWorld() {
    // The collector thread is stopped before the full collection on this thread, and the free
    // lists go only after that collection has run.
    GC_StopThread();
    GC_CollectAll();
    GC_ResetGenerations();
    QXObjectBase::DeleteFreeLists();
    ObjectTable_Init();
}

void BM_StringFormat(benchmark::State& state) { Loop(state, F_StringFormat, {Real(3.14159), Real(8), Real(3)}); }
BENCHMARK(BM_StringFormat);

void BM_StringPos1K(benchmark::State& state) {
    // The needle stands behind 1027 bytes of hay that contain no "n", so each call has to pass
    // over the whole text, two-byte characters included.
    Loop(state, F_StringPos, {Text("needle"), Text(Repeat("hay stack \xC3\xA9 ", 1024) + "needle")});
}
BENCHMARK(BM_StringPos1K);

void BM_StringReplaceAll(benchmark::State& state) {
    // 74 copies of the 14-byte piece make 1036 bytes, so each call does 74 replacements that
    // shorten the text.
    Loop(state, F_StringReplaceAll, {Text(Repeat("one two three ", 1024)), Text("two"), Text("2")});
}
BENCHMARK(BM_StringReplaceAll);

void BM_StringSplit10K(benchmark::State& state) {
    StartWorld();
    Loop(state, F_StringSplit, {Text(Repeat("field,", 10240)), Text(",")});
    EndWorld();
}
BENCHMARK(BM_StringSplit10K);

void BM_StringUpper1KMixed(benchmark::State& state) {
    // The 18-byte piece mixes ASCII, two-byte Latin and Cyrillic letters, and a three-byte euro
    // sign that has no upper case.
    Loop(state, F_StringUpper, {Text(Repeat("abc \xC3\xA9\xC3\xA8 \xD0\xB4\xD0\xB0 \xE2\x82\xAC ", 1024))});
}
BENCHMARK(BM_StringUpper1KMixed);

// A struct of 64 members and the hash of one of them.
struct Members {
    QXObjectBase* object;
    // Kept as a double because it is passed to the builtin as a real argument.
    double hash;
};
Members MakeStruct() {
    Variable_Init(0, 0);
    QXObjectBase* s = QXObjectBase::Alloc(0, kDefaultMemberKindUnset, OBJECT_KIND_STRUCT);
    RValue target{};
    RValue_FromObject(&target, s);
    for (int k = 0; k < 64; ++k) {
        RValue args[3] = {target, Text("member_" + std::to_string(k)), Real(k)};
        RValue r;
        RValue_InitUndefined(&r);
        F_VariableInstanceSet(r, nullptr, nullptr, 3, args);
        // Only the name text needs releasing on each pass; the target is used again by the next
        // one.
        RValue_FreeIfCounted(&args[1]);
    }
    // The lookup comes after the loop, when member_40 has been set and its name has a slot.
    return {s, double(Variable_FindSlot("member_40"))};
}

void BM_StructGet(benchmark::State& state) {
    StartWorld();
    const Members m = MakeStruct();
    RValue target{};
    RValue_FromObject(&target, m.object);
    Loop(state, F_VariableInstanceGet, {target, Text("member_40")});
    EndWorld();
}
BENCHMARK(BM_StructGet);

void BM_StructGetFromHash(benchmark::State& state) {
    StartWorld();
    const Members m = MakeStruct();
    RValue target{};
    RValue_FromObject(&target, m.object);
    // Same struct and member as BM_StructGet, but the slot number replaces the name, so the gap
    // between the two results shows what finding a member by text costs.
    Loop(state, F_StructGetFromHash, {target, Real(m.hash)});
    EndWorld();
}
BENCHMARK(BM_StructGetFromHash);

// 100 structs of 100 members each (10,000 members) in one array.
RValue MakeCloneTree(const std::vector<int32_t>& slots) {
    RValue top{};
    top.pRefArray = Array_Create();
    top.kind = VALUE_ARRAY;
    for (int i = 0; i < 100; ++i) {
        QXObjectBase* s = QXObjectBase::Alloc(0, kDefaultMemberKindUnset, OBJECT_KIND_STRUCT);
        RValue v = Real(i);
        // The call returns the address of the member's value, which is then overwritten. A real
        // owns nothing, so one value can be stored in all 100 members.
        for (int32_t slot : slots) *s->GetOrCreateVariableDirect(slot) = v;
        RValue sv{};
        RValue_FromObject(&sv, s);
        Array_SetElement(&top, &sv, nullptr, i);
    }
    return top;
}

void BM_VariableClone10K(benchmark::State& state) {
    StartWorld();
    Variable_Init(0, 0);
    std::vector<int32_t> slots;
    // Names are turned into slots once, so building a tree in each iteration needs no name
    // lookups.
    for (int k = 0; k < 100; ++k) slots.push_back(Variable_FindOrAddSlot(("m" + std::to_string(k)).c_str()));
    int64_t members = 0;
    for (auto _ : state) {
        state.PauseTiming();
        RValue top = MakeCloneTree(slots);
        state.ResumeTiming();
        RValue r;
        RValue_InitUndefined(&r);
        Variable_CloneDeep(&r, &top, 128);
        state.PauseTiming();
        members = 0;
        // Counts the members of the last clone: 100 structs of 100 give 10000. A result that is
        // not an array leaves the counter at 0.
        for (int32_t k = 0; RValue_Kind(&r) == VALUE_ARRAY && k < r.pRefArray->length; ++k)
            members += r.pRefArray->items[k].pObj->members->count;
        RValue_FreeIfCounted(&r);
        RValue_FreeIfCounted(&top);
        // Both trees are released and collected while the clock is stopped, so objects do not pile
        // up from one iteration to the next.
        GC_CollectAll();
        state.ResumeTiming();
    }
    state.counters["members"] = double(members);
    EndWorld();
}
BENCHMARK(BM_VariableClone10K)->Unit(benchmark::kMillisecond);

void BM_ReadTenMegabytesByLines(benchmark::State& state) {
    // The line is 31 bytes long, so the text has 338251 lines and 10485781 bytes; the throughput
    // below uses this real size.
    const std::string text = Repeat("a line of text in a save file\r\n", 10 << 20);
    for (auto _ : state) {
        RValue source = Text(text);
        RValue id;
        RValue_InitUndefined(&id);
        F_FileTextOpenFromString(id, nullptr, nullptr, 1, &source);
        RValue eof;
        RValue_InitUndefined(&eof);
        for (;;) {
            F_FileTextEof(eof, nullptr, nullptr, 1, &id);
            if (eof.val != 0) break;
            RValue line;
            RValue_InitUndefined(&line);
            F_FileTextReadString(line, nullptr, nullptr, 1, &id);
            RValue_FreeIfCounted(&line);
            // The released value is set back to undefined before it is reused, so the next call
            // does not start from freed text.
            RValue_InitUndefined(&line);
            // Reading the string stops at the line end; this call moves past it, and without it
            // the loop would never get to the end of the text.
            F_FileTextReadln(line, nullptr, nullptr, 1, &id);
            RValue_FreeIfCounted(&line);
        }
        RValue closed;
        F_FileTextClose(closed, nullptr, nullptr, 1, &id);
        RValue_FreeIfCounted(&source);
    }
    state.SetBytesProcessed(state.iterations() * int64_t(text.size()));
}
BENCHMARK(BM_ReadTenMegabytesByLines)->Unit(benchmark::kMillisecond);

}  // namespace string_bench
