// Shared fixture of the container tests: the collector fixture (object table,
// global object, keep-alive container), empty registries, the debug console
// captured, and value helpers.
#pragma once

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <string>

#include "runner/Code/Console.h"
#include "runner/Code/Error.h"
#include "runner/Code/RValue.h"
#include "runner/Code/RefString.h"
#include "runner/Function/Random.h"
#include "runner/GC/GCTestSupport.h"
#include "runner/Platform/MemoryManager.h"
#include "runner/Support/DsContainers.h"

struct DsCaptureConsole : tagIConsole {
    std::string text;
    // Each call formats into a fixed buffer, so a message longer than 2047 characters is cut
    // there. Results are appended, so text gathers the output of successive calls. The format
    // indices start at 2 because the object itself counts as argument 1.
    void Output(const char* format, ...) override __attribute__((format(printf, 2, 3))) {
        char buffer[2048];
        va_list args;
        va_start(args, format);
        std::vsnprintf(buffer, sizeof buffer, format, args);
        va_end(args);
        text += buffer;
    }
};

// Frees only the slot arrays, not the containers registered in them. TearDown therefore runs
// DS_DestroyAll first, while the slots can still lead to the containers.
inline void Ds_ResetRegistriesForTest() {
    for (DsRegistry* r : {&g_DsMaps, &g_DsLists, &g_DsGrids, &g_DsQueues, &g_DsStacks, &g_DsPriorities}) {
        MemoryManager::Free(r->slots);
        *r = DsRegistry{};
    }
    g_DsStampCounter = g_DsLatestListStamp = g_DsLatestMapStamp = 1;
    g_DsEpsilon = 1e-8;
    g_DsGridWarnings = true;
}

class DsTest : public GCTest {
protected:
    void SetUp() override {
        GCTest::SetUp();
        Ds_ResetRegistriesForTest();
        savedDebug_ = g_DebugConsole;
        g_DebugConsole = &console;
        // The raise count is global and is not reset here, so ErrorsRaised reports the difference
        // from this baseline.
        errorsBefore_ = g_ErrorRaiseCount;
    }
    void TearDown() override {
        DS_DestroyAll();
        Ds_ResetRegistriesForTest();
        g_DebugConsole = savedDebug_;
        GCTest::TearDown();
    }

    int ErrorsRaised() const { return g_ErrorRaiseCount - errorsBefore_; }

    static RValue Real(double d) {
        RValue v;
        RValue_FromReal(&v, d);
        return v;
    }
    static RValue Int32(int32_t i) {
        RValue v;
        // Zeroing the 64-bit payload first leaves no stray bits beside the 32-bit value.
        v.v64 = 0;
        v.v32 = i;
        v.flags = 0;
        v.kind = VALUE_INT32;
        return v;
    }
    static RValue Int64(int64_t i) {
        RValue v;
        v.v64 = i;
        v.flags = 0;
        v.kind = VALUE_INT64;
        return v;
    }
    static RValue Undefined() {
        RValue v;
        v.v64 = 0;
        v.flags = 0;
        v.kind = VALUE_UNDEFINED;
        return v;
    }
    // A string value the caller releases (or Str keeps for the test).
    RValue Str(const char* text) {
        RValue v;
        RValue_InitString(&v, text);
        // The held copy and the returned value share one string reference, which the destructor
        // drops after TearDown has run. A test must not release it as well.
        held_.push_back(v);
        return v;
    }
    static std::string TextOf(const RValue* v) {
        if (v == nullptr || RValue_Kind(v) != VALUE_STRING || v->pRefString == nullptr) return "<not a string>";
        return RefCountedString_Text(v->pRefString);
    }

    ~DsTest() override {
        for (RValue& v : held_) RValue_FreeIfCounted(&v);
    }

    DsCaptureConsole console;

private:
    tagIConsole* savedDebug_ = nullptr;
    int errorsBefore_ = 0;
    std::vector<RValue> held_;
};
