// Building archives (zip_create, zip_add_file, zip_save), the asynchronous
// unzip and the asynchronous buffer requests they ride on, through the
// delivery pass and the job manager as a frame drives them. A small buffer
// table of the test's own stands in for the engine's.
#include <gtest/gtest.h>

#include <zip.h>

#include <algorithm>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "runner/Buffer/Buffer.h"
#include "runner/Buffer/BufferAsync.h"
#include "runner/Buffer/BufferBuiltins.h"
#include "runner/Code/Error.h"
#include "runner/Code/ScriptCall.h"
#include "runner/Function/Function.h"
#include "runner/Function/Function_File.h"
#include "runner/Function/ZipFile.h"
#include "runner/Platform/JobManager.h"
#include "runner/Run/AsyncEvents.h"
#include "runner/Run/FrameStages.h"
#include "runner/Support/DsContainers.h"
#include "runner/Variable/GlobalObject.h"
#include "runner/Variable/ObjectTestSupport.h"
#include "support/Values.h"
#include "tests/runner/IO/FileAreaFixture.h"

namespace {

// --- a buffer table of the test's own ----------------------------------------------

std::vector<IBuffer*> g_zipTestBuffers;

// The index is the position in the vector. Deleted entries leave a null behind and are not reused,
// so an index held by a pending request cannot come to mean another buffer during a test.
int32_t TestBufferAdd(IBuffer* b) {
    g_zipTestBuffers.push_back(b);
    return int32_t(g_zipTestBuffers.size() - 1);
}
// Gives null for a negative index, one past the end, or a deleted buffer.
IBuffer* TestBufferLookup(int32_t index) {
    return index >= 0 && size_t(index) < g_zipTestBuffers.size() ? g_zipTestBuffers[size_t(index)] : nullptr;
}
void TestBufferDelete(int32_t index) {
    IBuffer* b = TestBufferLookup(index);
    if (b == nullptr || b->m_UseCount != 0) return;  // in use: refused, as the table refuses
    delete b;
    // The slot stays, emptied, so that later indices keep their meaning.
    g_zipTestBuffers[size_t(index)] = nullptr;
}

// --- the events the delivery fires ----------------------------------------------------

struct SeenEvent {
    int32_t subType;
    // Both id and status read -99 when the event's map or the key is missing.
    double id;
    double status;
};
std::vector<SeenEvent>* g_zipEvents = nullptr;

// Answers -99 for a missing map or key, a value the tests do not expect as a status, so an absent
// entry cannot pass for 0, 1 or -1. The temporary key string can go before the value is read,
// because the pair belongs to the map.
double MapReal(int32_t map, const char* key) {
    CDS_Map* m = GetDsMap(map);
    if (m == nullptr) return -99;
    RValue k = Str(key);
    DsMapPair* p = m->Find(&k);
    RValue_FreeIfCounted(&k);
    return p != nullptr ? p->value.val : -99;
}

// Takes the place of the frame's event stage, so no game objects are needed. The numbers are
// copied out of the current async map while the event is being fired; the tests look at them
// later.
void RecordEvent(int32_t type, int32_t subType) {
    if (g_zipEvents == nullptr || type != 7) return;
    g_zipEvents->push_back({subType, MapReal(g_AsyncLoadMapIndex, "id"), MapReal(g_AsyncLoadMapIndex, "status")});
}

// Collects console text so that a failed check can print it. A single message longer than 2047
// characters is cut by the local buffer.
struct ZipLogConsole : tagIConsole {
    std::string text;
    // The hidden this pointer counts as argument 1 in the attribute, so the format string is
    // argument 2 and its values start at 3.
    void Output(const char* format, ...) override __attribute__((format(printf, 2, 3))) {
        char line[2048];
        va_list args;
        va_start(args, format);
        std::vsnprintf(line, sizeof line, format, args);
        va_end(args);
        text += line;
    }
};

// Plays the part of the engine around the file and buffer builtins. Tests start requests through
// Call, Pump then runs the delivery pass and main-thread jobs, and RecordEvent appends what is
// delivered to events. Nothing is delivered unless a test pumps, which lets a test act while a
// request is still pending.
class ZipSave : public file_area_test::FileAreaTest {
protected:
    void SetUp() override {
        FileAreaTest::SetUp();
        savedDebug = g_DebugConsole;
        savedError = g_ErrorConsole;
        g_DebugConsole = &log;
        g_ErrorConsole = &log;
        ObjectTable_Init();
        ResetCollectorState();
        JobManager_Init();
        // The engine reaches buffers through these three hooks, so they must be set before a
        // builtin adds or looks up a buffer.
        g_BufferTableAdd = TestBufferAdd;
        g_BufferTableLookup = TestBufferLookup;
        g_BufferTableDelete = TestBufferDelete;
        savedStage = g_FrameStages.sequencePerformEvent;
        g_FrameStages.sequencePerformEvent = RecordEvent;
        g_zipEvents = &events;
        // The tests provoke errors on purpose. While this is set, a raise still counts in
        // g_ErrorRaiseCount and still fills g_LastErrorMessage, which is what they check.
        g_ErrorsSuppressed = 1;
        Function_FreeTable();
        Builtins_RegisterFile();
        Builtins_RegisterBufferAsync();
    }
    void TearDown() override {
        // The condition is never true, so five full frames run and late jobs can land while the
        // hooks and buffers still exist. The order below matters for the same reason: requests go
        // before the buffers they may refer to, and the hooks are cleared last of the three.
        Pump([] { return false; }, 5);
        Async_FreeAll();
        Buffer_AsyncReset();
        // Results are released before the objects some of them point at are deleted.
        for (RValue& v : held) RValue_FreeIfCounted(&v);
        held.clear();
        GC_ClearMarkStack();
        Test_DeleteEveryObject();
        // Deletes directly, since TestBufferDelete would refuse a buffer whose use count is not
        // zero. Emptied slots are null, which delete accepts.
        for (IBuffer* b : g_zipTestBuffers) delete b;
        g_zipTestBuffers.clear();
        g_BufferTableAdd = nullptr;
        g_BufferTableLookup = nullptr;
        g_BufferTableDelete = nullptr;
        g_FrameStages.sequencePerformEvent = savedStage;
        g_zipEvents = nullptr;
        g_ErrorsSuppressed = 0;
        Function_FreeTable();
        g_DebugConsole = savedDebug;
        g_ErrorConsole = savedError;
        FileAreaTest::TearDown();
    }

    // Runs a builtin by name and frees the arguments afterwards, so callers pass fresh strings and
    // do not free them. The result lives in held until TearDown. The returned reference lasts only
    // until the next Call, because growing held may move its elements; copy the value to keep it
    // longer.
    RValue& Call(const char* name, std::vector<RValue> args) {
        int32_t row = -1;
        EXPECT_TRUE(Function_Find(name, &row)) << name;
        std::vector<RValue*> pointers;
        for (RValue& v : args) pointers.push_back(&v);
        held.push_back(Undefined());
        Function_CallBuiltin(nullptr, nullptr, held.back(), int32_t(args.size()), row, pointers.data());
        for (RValue& v : args) RValue_FreeIfCounted(&v);
        return held.back();
    }
    double CallReal(const char* name, std::vector<RValue> args) { return Call(name, std::move(args)).val; }

    // Frames: the delivery pass and the main-thread jobs, until done() or the
    // frame count runs out (with a short sleep so workers can finish).
    template <class Done>
    bool Pump(Done done, int frames = 400) {
        // The condition is tested before each frame and once more after the last, so work finished
        // in the final frame still counts. The default 400 frames sleep 2 ms each, which gives
        // workers at least 0.8 seconds. A condition that is always false runs all the frames, and
        // tests use that to show that no further event arrives.
        for (int i = 0; i < frames; ++i) {
            if (done()) return true;
            HandleAsyncHTTP();
            if (g_pJobManager != nullptr) g_pJobManager->RunMainThreadJobs(2000);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return done();
    }
    // Waits for at least n events in total since the test began, not n new ones. A test that needs
    // exactly n must check the size as well.
    bool WaitEvents(size_t n) {
        return Pump([&] { return events.size() >= n; });
    }

    void WriteFile(const std::string& path, const std::string& bytes) {
        std::ofstream(path, std::ios::binary) << bytes;
    }
    std::string ReadFile(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // The counter is not reset between tests, so only the difference between two readings means
    // anything.
    int32_t Raises() const { return g_ErrorRaiseCount; }

    // Returns a copy, which stays usable when later calls make held grow.
    RValue NewZip(std::vector<RValue> args = {}) {
        RValue z = Call("zip_create", std::move(args));
        return z;
    }

    std::vector<SeenEvent> events;
    // Results of the calls made so far, released in TearDown.
    std::vector<RValue> held;
    ZipLogConsole log;
    tagIConsole* savedDebug = nullptr;
    tagIConsole* savedError = nullptr;
    void (*savedStage)(int32_t, int32_t) = nullptr;
};

// Takes one source from the bundle and one from the save area through a save and an unzip, then
// compares the bytes.
TEST_F(ZipSave, CreateSaveAndUnzipGiveBackTheSameBytes) {
    WriteFile(bundle + "a.txt", "alpha bytes");
    std::string big(100000, '\0');
    // 7919 leaves 239 when divided by 256, so the bytes run 0, 239, 222 and so on, and go through
    // all 256 values before repeating. The zeros and high bytes would expose code that treats the
    // data as text.
    for (size_t i = 0; i < big.size(); ++i) big[i] = char((i * 7919) & 0xFF);
    // An output stream does not create folders, so the save folder has to exist before b.bin is
    // written.
    mkdir(save.c_str(), 0777);
    WriteFile(save + "b.bin", big);
    RValue z = NewZip({Num(5)});
    EXPECT_EQ(CallReal("zip_add_file", {z, Str("dir/a.txt"), Str("a.txt")}), 0.0);
    EXPECT_EQ(CallReal("zip_add_file", {z, Str("b.bin"), Str("b.bin"), Num(3)}), 0.0);
    const double id = CallReal("zip_save", {z, Str("out.zip")});
    // Accepted requests give an id of 0 or more; refused ones give -1 and no event.
    ASSERT_GE(id, 0.0);
    ASSERT_TRUE(WaitEvents(1));
    EXPECT_EQ(events[0].subType, 72);
    EXPECT_EQ(events[0].id, id);
    // For zip requests 0 means success and -1 failure. The buffer requests further down use 1 for
    // success.
    EXPECT_EQ(events[0].status, 0.0) << log.text;

    int error = 0;
    // Opened with libzip directly, so the archive is checked without relying on the engine's own
    // unzip.
    zip_t* archive = zip_open((save + "out.zip").c_str(), ZIP_RDONLY, &error);
    ASSERT_NE(archive, nullptr) << error;
    EXPECT_EQ(zip_get_num_entries(archive, 0), 2);
    zip_close(archive);

    const double unzipId = CallReal("zip_unzip_async", {Str("out.zip"), Str("unpacked")});
    ASSERT_GE(unzipId, 0.0);
    ASSERT_TRUE(WaitEvents(2));
    EXPECT_EQ(events[1].id, unzipId);
    EXPECT_EQ(events[1].status, 0.0);
    // The dir folder exists only in the entry's name, so unpacking has to create it.
    EXPECT_EQ(ReadFile(save + "unpacked/dir/a.txt"), "alpha bytes");
    EXPECT_EQ(ReadFile(save + "unpacked/b.bin"), big);
    // Nothing the chain made stays in use.
    for (IBuffer* b : g_zipTestBuffers) {
        if (b != nullptr) {
            EXPECT_EQ(b->m_UseCount, 0u);
        }
    }
}

TEST_F(ZipSave, AMissingSourceEndsWithStatusMinusOneAndNoArchive) {
    WriteFile(bundle + "here.txt", "x");
    RValue z = NewZip();
    CallReal("zip_add_file", {z, Str("here.txt"), Str("here.txt")});
    CallReal("zip_add_file", {z, Str("gone.txt"), Str("gone.txt")});
    const double id = CallReal("zip_save", {z, Str("bad.zip")});
    // The missing source does not stop the save from starting: it gets a valid id, and the failure
    // arrives later with the event.
    ASSERT_GE(id, 0.0);
    ASSERT_TRUE(WaitEvents(1));
    EXPECT_EQ(events[0].id, id);
    EXPECT_EQ(events[0].status, -1.0);
    EXPECT_FALSE(std::ifstream(save + "bad.zip").good());
    // The good source could still finish after the bad one has failed. Twenty more frames give a
    // second event the chance to show up.
    Pump([] { return false; }, 20);
    EXPECT_EQ(events.size(), 1u) << "one event per save";
}

// No frame runs between the save and the refused calls, so its event cannot have been delivered
// and the archive still counts as being saved. Pumping earlier would break the test.
TEST_F(ZipSave, AddingDuringASaveRaisesAndWorksAgainAfterTheEvent) {
    WriteFile(bundle + "a.txt", "a");
    RValue z = NewZip();
    CallReal("zip_add_file", {z, Str("a.txt"), Str("a.txt")});
    ASSERT_GE(CallReal("zip_save", {z, Str("one.zip")}), 0.0);
    int before = Raises();
    EXPECT_EQ(CallReal("zip_add_file", {z, Str("b.txt"), Str("a.txt")}), -1.0);
    EXPECT_EQ(Raises() - before, 1);
    EXPECT_STREQ(g_LastErrorMessage,
                 "zip_add_file() - can't add new file as specified zip file is currently being saved");
    before = Raises();
    EXPECT_EQ(CallReal("zip_save", {z, Str("two.zip")}), -1.0);
    EXPECT_STREQ(g_LastErrorMessage,
                 "zip_save() - can't trigger save as a save of the specified zip file is currently in progress");
    ASSERT_TRUE(WaitEvents(1));
    EXPECT_EQ(events[0].status, 0.0);
    // The same call that was refused above now succeeds, so the event has released the archive.
    EXPECT_EQ(CallReal("zip_add_file", {z, Str("b.txt"), Str("a.txt")}), 0.0);
}

TEST_F(ZipSave, ADroppedArchiveOutlivesACollectionUntilItsEvent) {
    // What loading the game data does: the global object and the keep-alive container.
    g_GCCurrentGeneration = 4;
    GlobalObject_Create(0);
    // Only the global object is made under the raised generation; the archive must be an ordinary
    // object that a collection can free.
    g_GCCurrentGeneration = 0;
    WriteFile(bundle + "a.txt", "kept");
    QXObjectBase* zip = nullptr;
    {
        RValue z = NewZip();
        zip = z.pObj;
        CallReal("zip_add_file", {z, Str("a.txt"), Str("a.txt")});
        ASSERT_GE(CallReal("zip_save", {z, Str("kept.zip")}), 0.0);
    }
    // The slot and the raw pointer are noted now, as they are all that is left to recognise the
    // archive by once the script's values are gone.
    const int32_t slot = zip->slot;
    held.clear();  // the script lets go of the archive
    // No script value refers to the archive any more, so only the pending save can keep it alive
    // here.
    GC_CollectAll();
    ASSERT_TRUE(ObjectTable_IsLive(slot));
    EXPECT_EQ(g_ObjectTable.slots[slot], zip) << "the save holds the archive";
    ASSERT_TRUE(WaitEvents(1));
    EXPECT_EQ(events[0].status, 0.0);
    GC_CollectAll();
    // A freed slot may already hold another object, so a live slot alone proves nothing; the
    // archive has survived only if the slot still holds the same pointer. The pointer is compared,
    // not followed, since its object may be gone.
    EXPECT_FALSE(ObjectTable_IsLive(slot) && g_ObjectTable.slots[slot] == zip) << "freed once its save ended";
    GC_DropGlobalRoots();
    // TearDown deletes all objects, so the global pointer must not be left behind pointing at one
    // of them.
    g_GlobalObject = nullptr;
}

TEST_F(ZipSave, NoEntriesGivesMinusOneAndNoEvent) {
    RValue z = NewZip();
    // An empty archive is refused on the spot, so there is no id to wait for. The frames that
    // follow show that no event comes and no file is written.
    EXPECT_EQ(CallReal("zip_save", {z, Str("empty.zip")}), -1.0);
    Pump([] { return false; }, 20);
    EXPECT_TRUE(events.empty());
    EXPECT_FALSE(std::ifstream(save + "empty.zip").good());
}

TEST_F(ZipSave, ArgumentChecksAndTheLevelWarning) {
    // A level of 12 is out of range: the archive is still created, but with level 0.
    RValue z = NewZip({Num(12)});
    ASSERT_EQ(RValue_Kind(&z), VALUE_OBJECT);
    EXPECT_EQ(static_cast<QXZipFile*>(z.pObj)->level, 0);
    struct Case {
        const char* builtin;
        std::vector<RValue> args;
        const char* message;
    };
    // Each case has one thing wrong, so its message can only come from the check it names.
    std::vector<Case> cases;
    cases.push_back({"zip_add_file", {z, Str("a")}, "zip_add_file() - wrong number of arguments passed to function"});
    cases.push_back({"zip_add_file", {Num(3), Str("a"), Str("b")}, "zip_add_file() - first argument should be zip file object"});
    cases.push_back({"zip_add_file", {z, Num(1), Str("b")},
                     "zip_add_file() - second argument should be path to destination location in zip file"});
    cases.push_back({"zip_add_file", {z, Str("a"), Num(2)}, "zip_add_file() - third argument should be path to source file"});
    cases.push_back({"zip_save", {z}, "zip_save() - wrong number of arguments passed to function"});
    cases.push_back({"zip_save", {Str("x"), Str("y")}, "zip_save() - first argument should be zip file object"});
    cases.push_back({"zip_save", {z, Num(4)}, "zip_save() - second argument should be output path"});
    for (Case& c : cases) {
        const int before = Raises();
        EXPECT_EQ(CallReal(c.builtin, c.args), -1.0) << c.message;
        // Exactly one raise per bad call: the first failed check ends the builtin.
        EXPECT_EQ(Raises() - before, 1) << c.message;
        EXPECT_STREQ(g_LastErrorMessage, c.message);
    }
    // None of the refused zip_add_file calls may leave a partial entry behind.
    EXPECT_EQ(static_cast<QXZipFile*>(z.pObj)->entryCount, 0);
}

TEST_F(ZipSave, UnzipAsyncOfAnUnreadableArchiveReportsMinusOne) {
    WriteFile(bundle + "junk.zip", "this is not an archive");
    // A damaged archive and an absent one are both accepted at the call and fail through their
    // events.
    const double a = CallReal("zip_unzip_async", {Str("junk.zip"), Str("u1")});
    const double b = CallReal("zip_unzip_async", {Str("absent.zip"), Str("u2")});
    ASSERT_GE(a, 0.0);
    ASSERT_GE(b, 0.0);
    ASSERT_TRUE(WaitEvents(2));
    // The two requests may finish in either order, so the checks do not tie an event to a
    // particular call.
    for (const SeenEvent& e : events) EXPECT_EQ(e.status, -1.0) << e.id;
    EXPECT_NE(events[0].id, events[1].id);
}

TEST_F(ZipSave, UnzipAsyncAndZipSaveRefuseAnOpenBufferGroup) {
    // The group is left open for the whole test, so both calls below run inside it. Each raises
    // once, which gives the difference of 2.
    Call("buffer_async_group_begin", {Str("grp")});
    int before = Raises();
    EXPECT_EQ(CallReal("zip_unzip_async", {Str("x.zip"), Str("u")}), -1.0);
    EXPECT_STREQ(g_LastErrorMessage,
                 "zip_unzip_async() not supported within buffer_async_group_begin()/buffer_async_group_end() block");
    RValue z = NewZip();
    EXPECT_EQ(CallReal("zip_save", {z, Str("x.zip")}), -1.0);
    EXPECT_EQ(Raises() - before, 2);
}

// --- the asynchronous buffer requests ----------------------------------------------

class BufferAsync : public ZipSave {
protected:
    // Adds a buffer holding the given bytes and hands it to the test table, which frees it in
    // TearDown. With no bytes the copy is skipped and the buffer stays as constructed.
    int32_t Buffer(const std::string& bytes) {
        IBuffer* b = new Buffer_Standard();
        if (!bytes.empty()) IBuffer::CopyMemoryToBuffer(b, reinterpret_cast<const uint8_t*>(bytes.data()),
                                                        int64_t(bytes.size()), 0, -1, 0, true, false, false);
        return TestBufferAdd(b);
    }
    static RValue Ref(int32_t index) {
        RValue v{};
        // The type goes in the upper 32 bits and the index in the lower 32. The cast to uint32_t
        // keeps a negative index from spreading its sign bits over the type.
        v.v64 = int64_t((uint64_t(kRefTypeBuffer) << 32) | uint32_t(index));
        v.kind = VALUE_REF;
        return v;
    }
    // Reads only the used part, which can be smaller than the allocation. The index must name a
    // live buffer, as there is no null check.
    std::string Bytes(int32_t index) {
        IBuffer* b = TestBufferLookup(index);
        return std::string(reinterpret_cast<const char*>(b->m_pData), b->m_UsedSize);
    }
};

TEST_F(BufferAsync, ASaveWritesTheBytesOfTheCallIntoTheDefaultFolder) {
    const int32_t b = Buffer("hello async");
    // Offset 0 with size -1 saves the whole buffer.
    const double id = CallReal("buffer_save_async", {Ref(b), Str("s.txt"), Num(0), Num(-1)});
    ASSERT_GE(id, 0.0);
    // A later change to the buffer does not reach the file.
    TestBufferLookup(b)->m_pData[0] = 'J';
    ASSERT_TRUE(WaitEvents(1));
    EXPECT_EQ(events[0].subType, 72);
    EXPECT_EQ(events[0].id, id);
    EXPECT_EQ(events[0].status, 1.0);
    // Outside a group, files go to the folder named default.
    EXPECT_EQ(ReadFile(save + "default/s.txt"), "hello async");
}

TEST_F(BufferAsync, AGroupMakesOneRequestAndItsFilesLandInTheGroupFolder) {
    const int32_t b = Buffer("0123456789");
    Call("buffer_async_group_begin", {Str("slot1")});
    // Within a group -1 is the normal answer, as the id comes from the group's end. Offset 2 and
    // size 3 of 0123456789 give 234.
    EXPECT_EQ(CallReal("buffer_save_async", {Ref(b), Str("x"), Num(2), Num(3)}), -1.0);
    // A negative offset starts at 0 and a size past the end is cut to what is there, so -5 and 100
    // save all ten bytes.
    EXPECT_EQ(CallReal("buffer_save_async", {Ref(b), Str("y"), Num(-5), Num(100)}), -1.0);
    int before = Raises();
    // The refused load does not spoil the group: both saves are still in it when it ends.
    EXPECT_EQ(CallReal("buffer_load_async", {Ref(b), Str("x"), Num(0), Num(-1)}), -1.0);
    EXPECT_STREQ(g_LastErrorMessage, "mixing async save and loads in the same group");
    const double id = CallReal("buffer_async_group_end", {});
    ASSERT_GE(id, 0.0);
    ASSERT_TRUE(WaitEvents(1));
    EXPECT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].id, id);
    EXPECT_EQ(ReadFile(save + "slot1/x"), "234");
    EXPECT_EQ(ReadFile(save + "slot1/y"), "0123456789");
    before = Raises();
    // The first end has closed the group, so a second one has nothing to match.
    EXPECT_EQ(CallReal("buffer_async_group_end", {}), -1.0);
    EXPECT_STREQ(g_LastErrorMessage, "no matching buffer_group_begin");
    EXPECT_EQ(Raises() - before, 1);
}

TEST_F(BufferAsync, GroupBeginAndEndErrors) {
    struct Case {
        const char* name;
        // A refused name opens no group, so the next can be tried straight away. The valid name
        // must come last, because its group stays open for the checks below.
        bool ok;
    } names[] = {{"has space", false}, {"a/b", false}, {"a\\b", false}, {"tab\there", false}, {"Slot12", true}};
    for (const Case& c : names) {
        const int before = Raises();
        Call("buffer_async_group_begin", {Str(c.name)});
        EXPECT_EQ(Raises() - before, c.ok ? 0 : 1) << c.name;
        EXPECT_EQ(Buffer_InAsyncGroup(), c.ok) << c.name;
    }
    int before = Raises();
    // Ending an empty group raises but does not close it, which is why the begin that follows is
    // refused as a second group.
    EXPECT_EQ(CallReal("buffer_async_group_end", {}), -1.0);
    EXPECT_STREQ(g_LastErrorMessage, "no content in group to save");
    Call("buffer_async_group_begin", {Str("again")});
    EXPECT_STREQ(g_LastErrorMessage, "only one buffer group at a time");
    EXPECT_EQ(Raises() - before, 2);
}

TEST_F(BufferAsync, LoadsHoldTheBufferUntilTheirEventAndAMissingFileLeavesItAlone) {
    WriteFile(bundle + "in.bin", "ABCDEF");
    const int32_t b = Buffer("");
    const int32_t c = Buffer("keep");
    ASSERT_GE(CallReal("buffer_load_async", {Ref(b), Str("in.bin"), Num(0), Num(-1)}), 0.0);
    ASSERT_GE(CallReal("buffer_load_async", {Ref(c), Str("missing.bin"), Num(0), Num(-1)}), 0.0);
    // The use count goes up at the call, before any frame has run. Without it the delete below
    // would free memory that the load still has to fill.
    EXPECT_EQ(TestBufferLookup(b)->m_UseCount, 1u);
    TestBufferDelete(b);
    EXPECT_NE(TestBufferLookup(b), nullptr) << "a buffer with a pending load is not deleted";
    ASSERT_TRUE(WaitEvents(2));
    EXPECT_EQ(Bytes(b), "ABCDEF");
    EXPECT_EQ(Bytes(c), "keep");
    double statusOf[2] = {events[0].status, events[1].status};
    // The loads can finish in either order, so the statuses are sorted first: one load ends with 0
    // and the other with 1.
    std::sort(statusOf, statusOf + 2);
    EXPECT_EQ(statusOf[0], 0.0);
    EXPECT_EQ(statusOf[1], 1.0);
    // Both loads give up their hold, including the one whose file was missing.
    EXPECT_EQ(TestBufferLookup(b)->m_UseCount, 0u);
    EXPECT_EQ(TestBufferLookup(c)->m_UseCount, 0u);
}

TEST_F(BufferAsync, ALoadGroupReachingIntoTheBundleIsRefusedAndGivesItsBuffersBack) {
    WriteFile(bundle + "b1.bin", "x");
    const int32_t b = Buffer("");
    const int32_t c = Buffer("");
    Call("buffer_async_group_begin", {Str("g")});
    CallReal("buffer_load_async", {Ref(b), Str("b1.bin"), Num(0), Num(-1)});
    // Only b1.bin is in the bundle. The loads are queued without complaint, and the mix is found
    // when the group ends.
    CallReal("buffer_load_async", {Ref(c), Str("other.bin"), Num(0), Num(-1)});
    const int before = Raises();
    EXPECT_EQ(CallReal("buffer_async_group_end", {}), -1.0);
    EXPECT_EQ(Raises() - before, 1);
    EXPECT_STREQ(g_LastErrorMessage, "Do not mix buffer loads from bundle and savedata in one group.");
    // No request was made, so no event will come to release the buffers; the failing end has to do
    // it itself.
    EXPECT_EQ(TestBufferLookup(b)->m_UseCount, 0u);
    EXPECT_EQ(TestBufferLookup(c)->m_UseCount, 0u);
    EXPECT_FALSE(Buffer_InAsyncGroup());
    EXPECT_EQ(Async_RequestCount(), 0);
}

TEST_F(BufferAsync, ABadBufferIdIsRefused) {
    const int before = Raises();
    // The test table is empty here, so 40 and 41 are both past its end. Using two different
    // numbers shows that each message comes from its own call and is not left over from the one
    // before.
    EXPECT_EQ(CallReal("buffer_save_async", {Ref(40), Str("s"), Num(0), Num(-1)}), -1.0);
    EXPECT_STREQ(g_LastErrorMessage, "Illegal Buffer Index 40");
    EXPECT_EQ(CallReal("buffer_load_async", {Ref(41), Str("s"), Num(0), Num(-1)}), -1.0);
    EXPECT_STREQ(g_LastErrorMessage, "Illegal Buffer Index 41");
    EXPECT_EQ(Raises() - before, 2);
    EXPECT_EQ(Async_RequestCount(), 0);
}

}  // namespace
