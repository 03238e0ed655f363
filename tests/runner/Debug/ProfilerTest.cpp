// The profiler on a clock of the test's own: the call tree with its keys,
// counts and totals net of the overhead, the growth of its tables, pausing,
// the report file and the debugger's packed section.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "runner/Buffer/Buffer.h"
#include "runner/Code/BuiltinFunctions.h"
#include "runner/Code/Console.h"
#include "runner/CoreHooks.h"
#include "runner/Debug/Profiler.h"
#include "runner/Script/Script.h"
#include "runner/Support/Timing.h"
#include "tests/runner/IO/FileAreaFixture.h"

namespace {

constexpr uint32_t kEngine = kProfileCategoryEngine;

uint32_t Key(uint32_t category, uint32_t id) { return category << 28 | id; }

std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

bool FileExists(const std::string& path) {
    std::ifstream in(path);
    return in.good();
}

std::string Pad(const std::string& text, size_t width) {
    return text.size() >= width ? text : text + std::string(width - text.size(), ' ');
}

void NoBuiltin(RValue&, CInstance*, CInstance*, int32_t, RValue*) {}

class ProfilerTest : public file_area_test::FileAreaTest {
protected:
    // Every reading advances the clock by s_step, then returns it.
    static inline int64_t s_now = 0;
    static inline int64_t s_step = 0;

    void SetUp() override {
        FileAreaTest::SetUp();
        s_now = 1000;
        s_step = 0;
        Timing_SetClockOverride([] { return s_now += s_step; });
        savedConsole = g_DebugConsole;
        g_DebugConsole = &console;
    }
    void TearDown() override {
        g_Profiler.Shutdown();
        g_ProfilerActive = 0;
        g_ProfilerOverheadUs = 0;
        Timing_SetClockOverride(nullptr);
        g_DebugConsole = savedConsole;
        FileAreaTest::TearDown();
    }

    // A profiler that records frames, with no report file.
    void StartEnabled() {
        g_Profiler.Init(nullptr, 0);
        g_Profiler.SetEnabled(true);
    }

    const ProfilerNode& Node(int32_t i) const { return g_Profiler.nodes[i]; }

    TErrStreamConsole console;
    tagIConsole* savedConsole = nullptr;
};

TEST_F(ProfilerTest, NestedScopesGiveKeysCallsAndTotalsWithoutTheOverhead) {
    StartEnabled();
    s_step = 10;
    g_Profiler.FrameBegin();
    ASSERT_TRUE(g_ProfilerActive);
    g_Profiler.Push(kEngine, kProfileHandleStep);  // readings 20, 30: overhead 10, start 20
    g_Profiler.Push(0, 3);                         // readings 40, 50: overhead 20, start 30
    g_Profiler.Pop();                              // 60 - 20 = 40: 10 µs
    g_Profiler.Pop();                              // 70 - 20 = 50: 30 µs
    g_Profiler.Push(kEngine, kProfileHandleStep);  // the same node again: overhead 30, start 60
    g_Profiler.Pop();                              // 100 - 30 = 70: 10 µs
    g_Profiler.FrameEnd();                         // 110 - 30 - 10

    ASSERT_EQ(g_Profiler.nodeCount, 3);
    EXPECT_EQ(Node(0).firstChild, 1);
    EXPECT_EQ(Node(0).nextSibling, -1);
    EXPECT_EQ(Node(1).key, Key(kEngine, kProfileHandleStep));
    EXPECT_EQ(Node(1).calls, 2u);
    EXPECT_EQ(Node(1).total, 40u);
    EXPECT_EQ(Node(1).firstChild, 2);
    EXPECT_EQ(Node(2).key, Key(0, 3));
    EXPECT_EQ(Node(2).calls, 1u);
    EXPECT_EQ(Node(2).total, 10u);
    EXPECT_EQ(g_Profiler.frameCount, 1u);
    EXPECT_EQ(g_Profiler.frameTotal, 70u);
    EXPECT_EQ(g_Profiler.overhead, 30u);

    // The next frame publishes that overhead and starts its own; the gap
    // between the two frame starts is counted.
    g_Profiler.FrameBegin();
    EXPECT_EQ(g_ProfilerOverheadUs, 30u);
    EXPECT_EQ(g_Profiler.overhead, 0u);
    EXPECT_EQ(g_Profiler.frameToFrameTotal, 110u);
}

TEST_F(ProfilerTest, TheFrameReachesTheProfilerOnlyThroughTheInstalledHooks) {
    StartEnabled();
    struct Reinstall {
        ~Reinstall() { Runner_InstallCoreHooks(); }
    } reinstall;

    Profiler_SetFrameHooks(nullptr);
    Profiler_HookFrameBegin();
    EXPECT_FALSE(g_ProfilerActive);
    Profiler_HookFrameEnd();
    EXPECT_EQ(g_Profiler.frameCount, 0u);

    // Installed, a frame with its step: one frame counted, the step its node.
    Runner_InstallCoreHooks();
    Profiler_HookFrameBegin();
    ASSERT_TRUE(g_ProfilerActive);
    Profiler_HookStepBegin();
    Profiler_HookStepEnd();
    Profiler_HookFrameEnd();
    EXPECT_EQ(g_Profiler.frameCount, 1u);
    ASSERT_EQ(g_Profiler.nodeCount, 2);
    EXPECT_EQ(Node(1).key, Key(kEngine, kProfileDoAStep));
    EXPECT_EQ(Node(1).calls, 1u);
    EXPECT_EQ(g_Profiler.currentNode, 0u);
}

TEST_F(ProfilerTest, ChildrenKeepTheOrderOfFirstAppearanceAndPopOnAnEmptyStackDoesNothing) {
    StartEnabled();
    g_Profiler.FrameBegin();
    g_Profiler.Pop();
    EXPECT_EQ(g_Profiler.nodeCount, 1);
    EXPECT_EQ(g_Profiler.currentNode, 0u);
    EXPECT_EQ(Node(0).calls, 0u);

    for (uint32_t id : {7u, 5u, 7u, 9u}) {
        g_Profiler.Push(kEngine, id);
        g_Profiler.Pop();
    }
    ASSERT_EQ(g_Profiler.nodeCount, 4);
    EXPECT_EQ(Node(0).firstChild, 1);
    EXPECT_EQ(Node(1).nextSibling, 2);
    EXPECT_EQ(Node(2).nextSibling, 3);
    EXPECT_EQ(Node(3).nextSibling, -1);
    EXPECT_EQ(Node(1).key, Key(kEngine, 7));
    EXPECT_EQ(Node(1).calls, 2u);
    EXPECT_EQ(Node(3).key, Key(kEngine, 9));
    // An id above 28 bits keeps its low 28 bits under the category.
    g_Profiler.Push(15, 0x3FFFFFFFu);
    EXPECT_EQ(Node(4).key, 0xFFFFFFFFu);
}

TEST_F(ProfilerTest, TheStackGrowsByTenAndTheTreeDoublesBeforeItsLastSlot) {
    StartEnabled();
    g_Profiler.FrameBegin();
    EXPECT_EQ(g_Profiler.scopeCapacity, 10);
    for (uint32_t id = 0; id < 11; ++id) g_Profiler.Push(kEngine, id);
    EXPECT_EQ(g_Profiler.scopeCount, 11);
    EXPECT_EQ(g_Profiler.scopeCapacity, 20);
    for (int i = 0; i < 11; ++i) g_Profiler.Pop();
    for (int32_t i = 1; i <= 11; ++i) {
        EXPECT_EQ(Node(i).calls, 1u) << i;
        EXPECT_EQ(Node(i).firstChild, i < 11 ? i + 1 : -1) << i;
    }

    // The root and 126 siblings fill all but the last slot; the 127th
    // doubles the tree.
    g_Profiler.Init(nullptr, 0);
    g_Profiler.SetEnabled(true);
    g_Profiler.FrameBegin();
    for (uint32_t id = 0; id < 126; ++id) {
        g_Profiler.Push(1, id);
        g_Profiler.Pop();
    }
    EXPECT_EQ(g_Profiler.nodeCount, 127);
    EXPECT_EQ(g_Profiler.nodeCapacity, 128);
    g_Profiler.Push(1, 126);
    g_Profiler.Pop();
    EXPECT_EQ(g_Profiler.nodeCount, 128);
    EXPECT_EQ(g_Profiler.nodeCapacity, 256);
    for (int32_t i = 1; i < 128; ++i) {
        ASSERT_EQ(Node(i).key, Key(1, uint32_t(i - 1))) << i;
        EXPECT_EQ(Node(i).calls, 1u) << i;
        EXPECT_EQ(Node(i).nextSibling, i < 127 ? i + 1 : -1) << i;
    }
}

TEST_F(ProfilerTest, PausingOrDisablingStopsTheFrameFromCounting) {
    // Not started at all: frames are never profiled.
    g_Profiler.SetEnabled(true);
    g_Profiler.FrameBegin();
    EXPECT_FALSE(g_ProfilerActive);
    g_Profiler.SetEnabled(false);

    // Started without a report file: disabled until enabled.
    g_Profiler.Init(nullptr, 0);
    g_Profiler.FrameBegin();
    EXPECT_FALSE(g_ProfilerActive);
    g_Profiler.SetEnabled(true);

    g_Profiler.FrameBegin();
    {
        VN_PROFILE_SCOPE(kEngine, kProfileHandleAlarm);
        g_Profiler.SetPaused(true);
        EXPECT_FALSE(g_ProfilerActive);
    }
    g_Profiler.FrameEnd();
    EXPECT_EQ(g_Profiler.frameCount, 0u);
    EXPECT_EQ(Node(1).calls, 0u);  // its scope was dropped, not closed
    g_Profiler.FrameBegin();
    EXPECT_FALSE(g_ProfilerActive);
    EXPECT_EQ(g_Profiler.frameStart, 0u);

    g_Profiler.SetPaused(false);
    g_Profiler.FrameBegin();
    EXPECT_EQ(g_Profiler.scopeCount, 0);  // the dropped scope is gone
    {
        VN_PROFILE_SCOPE(kEngine, kProfileHandleAlarm);
    }
    g_Profiler.FrameEnd();
    EXPECT_EQ(g_Profiler.frameCount, 1u);
    EXPECT_EQ(Node(1).calls, 1u);

    g_Profiler.FrameBegin();
    g_Profiler.SetEnabled(false);
    EXPECT_FALSE(g_ProfilerActive);
    g_Profiler.FrameEnd();
    EXPECT_EQ(g_Profiler.frameCount, 1u);
}

TEST_F(ProfilerTest, StepScopeIsDoAStepAndCountsTheStepTime) {
    StartEnabled();
    g_Profiler.FrameBegin();
    s_now = 5000;
    g_Profiler.StepBegin();
    s_now = 5600;
    g_Profiler.StepEnd();
    EXPECT_EQ(g_Profiler.lastStepTime, 600u);
    EXPECT_EQ(g_Profiler.stepTotal, 600u);
    EXPECT_EQ(Node(1).key, Key(kEngine, kProfileDoAStep));
    EXPECT_EQ(Node(1).total, 600u);
}

// One profiled frame of 1,000 µs: a script under two parents, a builtin,
// and a scope outside the label table.
class ProfilerReportTest : public ProfilerTest {
protected:
    void SetUp() override {
        ProfilerTest::SetUp();
        Function_FreeTable();
        Function_Add("draw_mushroom", NoBuiltin, 0, 0);
        savedNumber = Script_Main_number;
        savedItems = Script_Main_items;
        savedNames = Script_Main_names;
        Script_Main_number = 2;
        Script_Main_items = items;
        Script_Main_names = names;
    }
    void TearDown() override {
        Script_Main_number = savedNumber;
        Script_Main_items = savedItems;
        Script_Main_names = savedNames;
        Function_FreeTable();
        ProfilerTest::TearDown();
    }

    void ProfileOneFrame() {
        s_now = 1000;
        g_Profiler.FrameBegin();
        g_Profiler.Push(kEngine, kProfileHandleStep);
        g_Profiler.Push(1, 0);
        s_now = 1300;
        g_Profiler.Pop();
        g_Profiler.Push(0, 0);
        s_now = 1400;
        g_Profiler.Pop();
        s_now = 1500;
        g_Profiler.Pop();
        g_Profiler.Push(kEngine, kProfileDrawTheRoom);
        g_Profiler.Push(1, 0);
        s_now = 1750;
        g_Profiler.Pop();
        g_Profiler.Pop();
        g_Profiler.Push(kEngine, 99);
        s_now = 1760;
        g_Profiler.Pop();
        s_now = 2000;
        g_Profiler.FrameEnd();
    }

    alignas(8) char script[64] = {};
    CScript* items[2] = {reinterpret_cast<CScript*>(script), nullptr};
    char scriptName[16] = "scr_grow";
    char missing[16] = "Missing Func";
    char* names[2] = {scriptName, missing};
    int32_t savedNumber = 0;
    CScript** savedItems = nullptr;
    char** savedNames = nullptr;
};

TEST_F(ProfilerReportTest, ReportMergesRowsSortsByTotalAndNamesEachCategory) {
    const std::string path = root + "report.txt";
    g_Profiler.Init(path.c_str(), 0);
    EXPECT_STREQ(g_Profiler.dumpPath, path.c_str());  // a path with a folder is used as given
    ProfileOneFrame();
    g_Profiler.Dump();

    auto row = [](const char* name, const char* perFrame, const char* perCall, const char* calls) {
        return Pad(name, 50) + " " + Pad(perFrame, 12) + " " + Pad(perCall, 12) + " " + calls + "\n";
    };
    const std::string expected = bundle + "data.win (Win32)\n\n" + Pad("Frame Count:", 30) + " 1\n" +
                                 Pad("Frame total ms:", 30) + " 1\n" + Pad("Average frame time(ms):", 30) +
                                 " 1.00\n" + Pad("Average step time(ms):", 30) + " 0.00\n\n" +
                                 Pad("CALL", 50) + " " + Pad("MS/FRAME", 12) + " " + Pad("MS/CALL", 12) +
                                 " CALLS/FRAME\n" + row("scr_grow", "0.550", "0.275", "2.000") +
                                 row("[HandleStep]", "0.500", "0.500", "1.000") +
                                 row("[DrawTheRoom]", "0.250", "0.250", "1.000") +
                                 row("draw_mushroom", "0.100", "0.100", "1.000") + row("<?>", "0.010", "0.010", "1.000");
    EXPECT_EQ(ReadText(path), expected);
    EXPECT_EQ(std::string(console.Text()), "Dumping profile data to " + path + "\n");
    // The report resets nothing.
    EXPECT_EQ(g_Profiler.frameCount, 1u);
}

TEST_F(ProfilerReportTest, NamesOutOfRangeAreUnknownAndNoFrameGivesZeroAverages) {
    const std::string path = root + "empty.txt";
    g_Profiler.Init(path.c_str(), 0);
    g_Profiler.FrameBegin();
    for (uint32_t category : {0u, 1u, 2u}) {
        g_Profiler.Push(category, 1);  // builtin 1 and script 1 do not exist
        g_Profiler.Pop();
    }
    g_Profiler.SetPaused(true);  // the frame is not counted
    g_Profiler.FrameEnd();
    g_Profiler.DumpAtExit();
    // Past the header line, which holds the test's own folder name.
    const std::string all = ReadText(path);
    const std::string text = all.substr(all.find('\n'));
    EXPECT_NE(text.find(Pad("Average frame time(ms):", 30) + " 0.00\n"), std::string::npos) << text;
    EXPECT_NE(text.find(Pad("Average step time(ms):", 30) + " 0.00\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("nan"), std::string::npos) << text;
    EXPECT_EQ(text.find("inf"), std::string::npos) << text;
    size_t unknown = 0;
    for (size_t at = text.find("<?>"); at != std::string::npos; at = text.find("<?>", at + 1)) ++unknown;
    EXPECT_EQ(unknown, 3u) << text;
}

TEST_F(ProfilerReportTest, TheIntervalRuleAndTheReportAtExit) {
    const std::string path = save + "profile.txt";
    MakeFolder(save);
    g_Profiler.Init("profile.txt", 5);  // a bare name lands in the save area
    ASSERT_NE(g_Profiler.dumpPath, nullptr);
    EXPECT_EQ(std::string(g_Profiler.dumpPath), path);
    EXPECT_TRUE(g_Profiler.enabled);

    auto frameEndingAt = [](int64_t t) {
        g_Profiler.FrameBegin();
        s_now = t;
        g_Profiler.FrameEnd();
    };
    frameEndingAt(2000000);  // the first frame end only starts the interval
    EXPECT_FALSE(FileExists(path));
    frameEndingAt(7000000);  // exactly 5 s later: not yet
    EXPECT_FALSE(FileExists(path));
    frameEndingAt(7000001);
    EXPECT_TRUE(FileExists(path));
    EXPECT_NE(ReadText(path).find(Pad("Frame Count:", 30) + " 3\n"), std::string::npos);
    EXPECT_EQ(g_Profiler.lastDumpTime, 7000001u);
    std::remove(path.c_str());
    frameEndingAt(12000001);
    EXPECT_FALSE(FileExists(path));
    g_Profiler.DumpAtExit();
    EXPECT_NE(ReadText(path).find(Pad("Frame Count:", 30) + " 4\n"), std::string::npos);

    // Interval 0: only the report at exit.
    std::remove(path.c_str());
    g_Profiler.Init("profile.txt", 0);
    for (int64_t t = 20000000; t < 80000000; t += 10000000) frameEndingAt(t);
    EXPECT_FALSE(FileExists(path));
    g_Profiler.DumpAtExit();
    EXPECT_TRUE(FileExists(path));

    // Without a report file nothing is written at exit.
    std::remove(path.c_str());
    g_Profiler.Init(nullptr, 5);
    g_Profiler.DumpAtExit();
    EXPECT_FALSE(FileExists(path));
}

TEST_F(ProfilerReportTest, AReportThatCannotBeOpenedLogsTheFailure) {
    const std::string path = root + "no-such-folder/report.txt";
    g_Profiler.Init(path.c_str(), 0);
    ProfileOneFrame();
    g_Profiler.DumpAtExit();
    EXPECT_EQ(std::string(console.Text()), "Dumping profile data to " + path + "\n...FAILED to open file\n");
    EXPECT_EQ(g_Profiler.frameCount, 1u);
}

TEST_F(ProfilerReportTest, ProfilerWriteLineCutsAt1021Characters) {
    const std::string path = root + "line.txt";
    FILE* f = std::fopen(path.c_str(), "w");
    ASSERT_NE(f, nullptr);
    const std::string longText(2000, 'x');
    Profiler_WriteLine(f, "%s", longText.c_str());
    Profiler_WriteLine(f, "%d", 7);
    std::fclose(f);
    EXPECT_EQ(ReadText(path), std::string(1021, 'x') + "\n7\n");
}

// Reads the section's little-endian values back.
struct SectionReader {
    const uint8_t* p;
    size_t left;
    template <class T>
    T Take() {
        T v{};
        EXPECT_GE(left, sizeof v);
        if (left < sizeof v) return v;
        std::memcpy(&v, p, sizeof v);
        p += sizeof v;
        left -= sizeof v;
        return v;
    }
};

TEST_F(ProfilerTest, DebuggerSectionPacksTheTreeAndResetsTheTotals) {
    StartEnabled();
    IBuffer buffer;
    g_Profiler.WriteDebuggerSection(&buffer);  // no frame counted yet
    ASSERT_EQ(buffer.m_UsedSize, 4u);
    SectionReader empty{buffer.m_pData, 4};
    EXPECT_EQ(empty.Take<int32_t>(), 0);

    s_now = 10000;
    g_Profiler.FrameBegin();
    g_Profiler.StepBegin();
    g_Profiler.Push(kEngine, kProfileHandleStep);
    s_now = 10400;
    g_Profiler.Pop();
    s_now = 10500;
    g_Profiler.StepEnd();
    s_now = 12500;
    g_Profiler.FrameEnd();

    IBuffer section;
    g_Profiler.WriteDebuggerSection(&section);
    SectionReader r{section.m_pData, section.m_UsedSize};
    EXPECT_EQ(r.Take<int32_t>(), 1);
    EXPECT_EQ(r.Take<float>(), 2.5f);
    EXPECT_EQ(r.Take<float>(), 0.5f);
    EXPECT_EQ(r.Take<float>(), 0.0f);
    ASSERT_EQ(r.Take<int32_t>(), 3);
    struct Record {
        uint32_t code, calls, total;
        int32_t child, sibling;
    } want[] = {{0, 0, 0, 1, -1}, {600021, 1, 500, 2, -1}, {600004, 1, 400, -1, -1}};
    for (const Record& w : want) {
        EXPECT_EQ(r.Take<uint32_t>(), w.code);
        EXPECT_EQ(r.Take<uint32_t>(), w.calls);
        EXPECT_EQ(r.Take<uint32_t>(), w.total);
        EXPECT_EQ(r.Take<int32_t>(), w.child);
        EXPECT_EQ(r.Take<int32_t>(), w.sibling);
    }
    EXPECT_EQ(r.Take<uint32_t>(), 0u);
    EXPECT_EQ(r.left, 0u);

    EXPECT_EQ(g_Profiler.frameCount, 0u);
    EXPECT_EQ(g_Profiler.frameTotal, 0u);
    EXPECT_EQ(g_Profiler.stepTotal, 0u);
    EXPECT_EQ(g_Profiler.nodeCount, 1);
    EXPECT_EQ(Node(0).firstChild, -1);

    // In a frame: a single 0, and the counted frame stays.
    g_Profiler.FrameBegin();
    g_Profiler.FrameEnd();
    g_Profiler.FrameBegin();
    IBuffer during;
    g_Profiler.WriteDebuggerSection(&during);
    EXPECT_EQ(during.m_UsedSize, 4u);
    EXPECT_EQ(g_Profiler.frameCount, 1u);

    // A counted frame with only the root: no records, then the closing 0.
    g_Profiler.FrameEnd();
    IBuffer rootOnly;
    g_Profiler.WriteDebuggerSection(&rootOnly);
    SectionReader q{rootOnly.m_pData, rootOnly.m_UsedSize};
    EXPECT_EQ(q.Take<int32_t>(), 2);
    for (int i = 0; i < 3; ++i) q.Take<float>();
    EXPECT_EQ(q.Take<int32_t>(), 1);
    EXPECT_EQ(q.Take<uint32_t>(), 0u);
    EXPECT_EQ(q.left, 0u);
}

TEST(ProfilerLabels, LabelAndPlatformTables) {
    struct Case {
        uint32_t id;
        const char* label;
    } labels[] = {{0, "HandleCollision"}, {3, "PreciseCollision"}, {16, "SpriteDrawSimple"},
                  {21, "DoAStep"},       {26, "End_Frame"},        {27, nullptr}};
    for (const Case& c : labels) {
        if (c.label == nullptr) {
            EXPECT_EQ(Profiler_LabelName(c.id), nullptr);
        } else {
            EXPECT_STREQ(Profiler_LabelName(c.id), c.label) << c.id;
        }
    }
    EXPECT_STREQ(Profiler_PlatformName(0), "Win32");
    EXPECT_STREQ(Profiler_PlatformName(6), "Linux");
    EXPECT_STREQ(Profiler_PlatformName(18), "Windows UWP");
    EXPECT_STREQ(Profiler_PlatformName(19), "?");
    EXPECT_STREQ(Profiler_PlatformName(-1), "?");
}

}  // namespace
