// Asynchronous delivery: the order within a frame, the accepted sub-types,
// the maps destroyed after their events, progress records, events queued by
// events, and the script builtin.
#include <cstdlib>
#include <cstring>

#include "runner/Function/Function.h"
#include "runner/Variable/GlobalObject.h"
#include "runner/Variable/ScriptRef.h"
#include "runner/Object/InstanceVariables.h"
#include "runner/Variable/BuiltinVariables.h"
#include "tests/runner/Run/FrameWorld.h"

// The container registry's own header cannot share a unity batch with the
// object headers (their map types share a name): the two calls used here.
int32_t DsMap_Create(int32_t buckets);
bool Ds_Exists(int32_t kind, int64_t index);

namespace {

constexpr int32_t kMapKind = 1;

class AsyncEventsTest : public FrameWorld {
protected:
    static inline std::vector<int32_t> s_maps;  // async_load as each event saw it
    static inline int s_requeues = 0;
    static inline int32_t r_received = 0;

    void SetUp() override {
        FrameWorld::SetUp();
        // Start-up tests elsewhere in the program leave the audio system's
        // own events queued; these tests read the whole queue.
        Async_FreeAll();
        s_maps.clear();
        s_requeues = 0;
        object = AddObject(0, "obj_async");
        for (int32_t sub = 60; sub <= 82; ++sub) AddEvent(object, kEventOther, sub, SeeMap);
    }
    // Records async_load as the script variable reads it.
    static void SeeMap(CInstance* self, CInstance* other) {
        Record(self, other);
        s_maps.push_back(AsyncLoad());
    }
    static int32_t AsyncLoad() {
        RValue v;
        RValue_InitUnset(&v);
        EXPECT_TRUE(GV_AsyncLoad(nullptr, kBuiltinVariableNoIndex, &v));
        EXPECT_EQ(RValue_Kind(&v), VALUE_REF);
        EXPECT_EQ(uint64_t(v.v64) >> 32, 0x02000002u) << "a ds_map reference";
        return int32_t(uint32_t(v.v64));
    }
    static int32_t NewMap() { return DsMap_Create(8); }
    CObject* object = nullptr;
};

TEST_F(AsyncEventsTest, AnEventQueuedInStepRunsInTheSameFramesPassWithItsMap) {
    AddEvent(object, kEventStep, kStepNormal, [](CInstance* self, CInstance* other) {
        Record(self, other);
        Async_QueueEvent(NewMap(), 72);
    });
    AddEvent(object, kEventStep, kStepEnd, Record);
    BuildLists();
    CInstance* i = Make(0);
    Run_Update();
    EXPECT_EQ(trace, (std::vector<std::string>{Entry(3, 0, i), Entry(7, 72, i), Entry(3, 2, i)}));
    ASSERT_EQ(s_maps.size(), 1u);
    EXPECT_GE(s_maps[0], 0);
    EXPECT_FALSE(Ds_Exists(kMapKind, s_maps[0])) << "the map is destroyed after its event";
    EXPECT_EQ(AsyncLoad(), -1);
    EXPECT_EQ(Async_RequestCount(), 0);
}

TEST_F(AsyncEventsTest, EventsRunInTheOrderQueuedAndDroppedSubTypesStillLoseTheirMaps) {
    BuildLists();
    CInstance* i = Make(0);
    std::vector<int32_t> maps;
    for (int32_t sub : {63, 65, 72, 76, 79, 81, 80, 60}) {
        maps.push_back(NewMap());
        Async_QueueEvent(maps.back(), sub);
    }
    HandleAsyncHTTP();
    EXPECT_EQ(trace, (std::vector<std::string>{Entry(7, 63, i), Entry(7, 72, i), Entry(7, 80, i), Entry(7, 60, i)}));
    EXPECT_EQ(s_maps, (std::vector<int32_t>{maps[0], maps[2], maps[6], maps[7]}));
    for (int32_t m : maps) EXPECT_FALSE(Ds_Exists(kMapKind, m)) << m;
    EXPECT_EQ(Async_RequestCount(), 0);

    for (int32_t sub = 55; sub <= 85; ++sub) {
        const bool accepted = sub >= 60 && sub <= 80 && sub != 65 && (sub < 76 || sub > 79);
        EXPECT_EQ(Async_IsAccepted(sub), accepted) << sub;
    }
}

TEST_F(AsyncEventsTest, AnEventThatQueuesAnotherLeavesItForTheNextFrame) {
    AddEvent(object, kEventOther, 72, [](CInstance* self, CInstance* other) {
        SeeMap(self, other);
        ++s_requeues;
        Async_QueueEvent(NewMap(), 72);
    });
    BuildLists();
    Make(0);
    Async_QueueEvent(NewMap(), 72);
    HandleAsyncHTTP();
    EXPECT_EQ(s_requeues, 1);
    EXPECT_EQ(Async_RequestCount(), 1);
    HandleAsyncHTTP();
    EXPECT_EQ(s_requeues, 2);
    EXPECT_EQ(Async_RequestCount(), 1);
    // The end of the game deletes what is still queued, and its map.
    const int32_t last = s_maps.back();
    Async_FreeAll();
    EXPECT_EQ(Async_RequestCount(), 0);
    EXPECT_TRUE(Ds_Exists(kMapKind, last) == false);
}

// Records linked at the head and at the tail, and unlinked from the middle
// and the end, keep their order; appending after the last one was taken
// away joins what is left.
TEST_F(AsyncEventsTest, LinkingAtBothEndsAndUnlinkingKeepTheOrder) {
    HTTP_REQ_CONTEXT* r[6];
    for (auto*& x : r) x = new HTTP_REQ_CONTEXT();
    auto order = [&] {
        std::vector<int> out;
        struct Ctx {
            HTTP_REQ_CONTEXT** r;
            std::vector<int>* out;
        } ctx{r, &out};
        Async_ForEachRequest(
            [](HTTP_REQ_CONTEXT* q, void* user) {
                auto* c = static_cast<Ctx*>(user);
                for (int k = 0; k < 6; ++k)
                    if (c->r[k] == q) c->out->push_back(k);
            },
            &ctx);
        return out;
    };
    Async_LinkRequest(r[0], true);   // 0
    Async_LinkRequest(r[1], false);  // 1 0
    Async_LinkRequest(r[2], true);   // 1 0 2
    Async_UnlinkRequest(r[2]);       // 1 0
    Async_LinkRequest(r[3], true);   // 1 0 3
    Async_UnlinkRequest(r[1]);       // 0 3
    Async_UnlinkRequest(r[0]);       // 3
    Async_UnlinkRequest(r[3]);       // (none)
    Async_LinkRequest(r[4], true);   // 4
    Async_LinkRequest(r[5], true);   // 4 5
    EXPECT_EQ(order(), (std::vector<int>{4, 5}));
    Async_LinkRequest(r[2], false);  // 2 4 5
    Async_LinkRequest(r[3], true);   // 2 4 5 3
    EXPECT_EQ(order(), (std::vector<int>{2, 4, 5, 3}));
    EXPECT_EQ(Async_RequestCount(), 4);
    delete r[0];
    delete r[1];
    Async_FreeAll();
    EXPECT_EQ(Async_RequestCount(), 0);

    // A chain linked in one step (the network poll's events): into an empty
    // list and behind what is there, in its order, and the tail moves to its
    // last record, so that later links land behind it.
    for (auto*& x : r) x = new HTTP_REQ_CONTEXT();
    r[0]->next = r[1];
    r[1]->next = r[5];  // stale: the chain ends at its last record
    Async_LinkChain(r[0], r[1]);  // 0 1
    Async_LinkRequest(r[2], true);  // 0 1 2
    r[3]->next = r[4];
    Async_LinkChain(r[3], r[4]);  // 0 1 2 3 4
    Async_LinkRequest(r[5], true);  // 0 1 2 3 4 5
    EXPECT_EQ(order(), (std::vector<int>{0, 1, 2, 3, 4, 5}));
    Async_LinkChain(nullptr, nullptr);
    EXPECT_EQ(Async_RequestCount(), 6);
    Async_FreeAll();
}

TEST_F(AsyncEventsTest, ADownloadReportsProgressEachFrameThenFinishes) {
    BuildLists();
    CInstance* i = Make(0);
    auto* r = new HTTP_REQ_CONTEXT();
    r->state = kAsyncStateReceiving;
    r->id = 9;
    r->expectedLength = 300;
    r->perFrame = [](HTTP_REQ_CONTEXT* q) {
        q->received += 100;
        r_received = q->received;
        if (q->received >= 300) q->state = kAsyncStateFinished;
    };
    r->process = [](HTTP_REQ_CONTEXT*, void*, int32_t* map) {
        *map = NewMap();
        return 62;
    };
    Async_LinkRequest(r, true);
    // A record still waiting (any other state) stays without events.
    auto* waiting = new HTTP_REQ_CONTEXT();
    waiting->state = 1;
    waiting->process = r->process;
    Async_LinkRequest(waiting, true);
    // A finished record behind it restarts the walk: the download is still
    // visited once in that pass.
    Async_QueueEvent(NewMap(), 72);
    for (int frame = 0; frame < 4; ++frame) HandleAsyncHTTP();
    // Two progress events, then the finished one from the process callback.
    EXPECT_EQ(trace, (std::vector<std::string>{Entry(7, 62, i), Entry(7, 72, i), Entry(7, 62, i), Entry(7, 62, i)}));
    EXPECT_EQ(r_received, 300);
    ASSERT_EQ(s_maps.size(), 4u);
    for (int32_t m : s_maps) EXPECT_FALSE(Ds_Exists(kMapKind, m));
    EXPECT_EQ(Async_RequestCount(), 1);
}

TEST_F(AsyncEventsTest, DeliveryRunsDuringAPendingRoomChangeAndSkipsInactiveInstances) {
    BuildLists();
    CInstance* i = Make(0);
    CInstance* off = Make(0);
    off->instanceFlags |= kInstanceDeactivated;
    g_NewRoomRequest = 4;
    Async_QueueEvent(NewMap(), 75);
    HandleAsyncHTTP();
    EXPECT_EQ(trace, (std::vector<std::string>{Entry(7, 75, i)}));
}

TEST_F(AsyncEventsTest, TheBuiltinQueuesTheScriptsMap) {
    BuildLists();
    CInstance* i = Make(0);
    Function_FreeTable();
    Builtins_RegisterAsync();
    int32_t row = -1;
    ASSERT_TRUE(Function_Find("event_perform_async", &row));
    const int32_t map = NewMap();
    RValue args[2];
    RValue_FromReal(&args[0], 73);
    RValue_FromReal(&args[1], map);
    RValue result;
    RValue_InitUnset(&result);
    g_BuiltinFunctions[row].function(result, i, i, 2, args);
    Function_FreeTable();
    EXPECT_TRUE(trace.empty()) << "it runs at the next pass";
    HandleAsyncHTTP();
    EXPECT_EQ(trace, (std::vector<std::string>{Entry(7, 73, i)}));
    EXPECT_EQ(s_maps, (std::vector<int32_t>{map}));
    EXPECT_FALSE(Ds_Exists(kMapKind, map));
}

TEST_F(AsyncEventsTest, QueuedMethodCallsRunAtTheNextPassWithTheGlobalObjectAsSelf) {
    BuildLists();
    struct Call {
        CInstance* self;
        std::string argument;
    };
    static std::vector<Call> s_calls;
    s_calls.clear();
    auto* method = new CScriptRef(0, kDefaultMemberKindUnset);
    method->builtinFunction = [](RValue& result, CInstance* self, CInstance*, int32_t argc, RValue* args) {
        RValue_InitUndefined(&result);
        ASSERT_EQ(argc, 1);
        s_calls.push_back({self, RValue_Kind(&args[0]) == VALUE_STRING ? args[0].pRefString->text
                                                                         : std::to_string(args[0].val)});
    };
    RValue value;
    RValue_FromObject(&value, method);
    QXObjectBase* savedGlobal = g_GlobalObject;
    g_GlobalObject = method;  // any object stands in for the global one
    char* text = static_cast<char*>(std::malloc(8));
    std::strcpy(text, "clicked");
    Async_QueueMethodCall(&value, text);
    Async_QueueMethodCall(&value, nullptr);
    EXPECT_TRUE(s_calls.empty());
    HandleAsyncHTTP();
    g_GlobalObject = savedGlobal;
    ASSERT_EQ(s_calls.size(), 2u);
    EXPECT_EQ(s_calls[0].argument, "clicked");
    EXPECT_EQ(s_calls[1].argument, "0.000000");
    EXPECT_EQ(s_calls[0].self, reinterpret_cast<CInstance*>(method));
    HandleAsyncHTTP();
    EXPECT_EQ(s_calls.size(), 2u) << "the queue is empty after its pass";
    delete method;
}

}  // namespace
