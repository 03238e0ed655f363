// debug_event's instance reports over a current room.
#include <cstdarg>
#include <cstdio>
#include <string>

#include "runner/Function/Function.h"
#include "runner/Function/Function_Debug.h"
#include "tests/runner/Run/RoomWorld.h"

namespace {

// Collects the printed text in one string, so a test can compare the whole output at once.
struct DebugInstancesConsole : tagIConsole {
    std::string text;
    // The format string is argument 2 and the values start at 3, because the hidden this pointer
    // counts as argument 1.
    void Output(const char* format, ...) override __attribute__((format(printf, 2, 3))) {
        // One call can add at most 511 characters; vsnprintf cuts a longer text and still
        // terminates it.
        char b[512];
        va_list a;
        va_start(a, format);
        std::vsnprintf(b, sizeof b, format, a);
        va_end(a);
        text += b;
    }
};

class DebugInstances : public RoomWorld {
protected:
    void SetUp() override {
        RoomWorld::SetUp();
        g_RunRoom = &room;
        Function_FreeTable();
        Builtins_RegisterDebug();
        savedDebug = g_DebugConsole;
        g_DebugConsole = &debug;
    }
    void TearDown() override {
        // Put back first, since the replacement console is a member and dies with the fixture.
        g_DebugConsole = savedDebug;
        Function_FreeTable();
        g_RunRoom = &room;
        room.FreeActiveInstances(false);
        RoomWorld::TearDown();
    }
    // Calls debug_event through the table. The second argument is always built but counts only
    // when silent raises the argument count to 2. The caller owns the result and must free it.
    RValue DebugEvent(const char* command, bool silent) {
        int32_t index = -1;
        EXPECT_TRUE(Function_Find("debug_event", &index));
        const char* name = nullptr;
        BuiltinScriptFn fn = nullptr;
        int32_t count = 0;
        Function_GetInfo(index, &name, &fn, &count);
        RValue args[2];
        RValue_InitString(&args[0], command);
        RValue_FromBool(&args[1], true);
        RValue result;
        RValue_InitUndefined(&result);
        fn(result, nullptr, nullptr, silent ? 2 : 1, args);
        RValue_FreeIfCounted(&args[0]);
        return result;
    }
    CRoom room;
    DebugInstancesConsole debug;
    tagIConsole* savedDebug = nullptr;
};

// Instances are numbered by their place in the room, not by id. The silent call prints nothing but
// still returns its struct, with 3 instances.
TEST_F(DebugInstances, DumpAndCountTheCurrentRoomsInstances) {
    AddObject(0, "obj_tree");
    AddObject(1, "obj_rock");
    room.CreateInstance(0, 0, 0);
    room.CreateInstance(5, 5, 1);
    room.CreateInstance(9, 9, 0);
    RValue dump = DebugEvent("DumpInstances", false);
    EXPECT_EQ(debug.text, "Instance 0 of type obj_tree\nInstance 1 of type obj_rock\nInstance 2 of type obj_tree\n");
    RValue_FreeIfCounted(&dump);
    debug.text.clear();
    RValue counts = DebugEvent("ResourceCounts", true);
    EXPECT_EQ(debug.text, "");
    ASSERT_EQ(RValue_Kind(&counts), VALUE_OBJECT);
    const RValue* instances = counts.pObj->FindVariable("instanceCount");
    ASSERT_NE(instances, nullptr);
    EXPECT_EQ(RValue_ToReal(instances), 3.0);
    RValue_FreeIfCounted(&counts);
}

}  // namespace
