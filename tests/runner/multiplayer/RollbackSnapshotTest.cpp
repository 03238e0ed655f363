// The rollback snapshot over a room of managed instances: the block layout,
// the record's size and fields, and the load's reconciliation (instances
// made or destroyed since the save, deferred destroys, re-creation on the
// placeholder object) with a save after a load giving the same bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "runner/Buffer/Buffer.h"
#include "runner/Code/Array.h"
#include "runner/Code/Console.h"
#include "runner/Function/Random.h"
#include "runner/Object/Object.h"
#include "runner/Room/Layers.h"
#include "runner/Run/Commands.h"
#include "runner/Run/RollbackState.h"
#include "runner/Sequence/AnimCurve.h"
#include "runner/Variable/BuiltinVariables.h"
#include "runner/Variable/VariableAccess.h"
#include "runner/Variable/VariableNames.h"
#include "runner/multiplayer/RollbackDiff.h"
#include "runner/multiplayer/RollbackRefCheck.h"
#include "runner/multiplayer/RollbackSnapshot.h"
#include "runner/multiplayer/RollbackValue.h"
#include "tests/runner/Run/RoomWorld.h"
#include "tests/support/Values.h"

namespace rollback_snapshot_test {

using Bytes = std::vector<uint8_t>;

// Fixture for tests that save and load one room. Object 0 is managed and so takes part in a
// snapshot, object 1 is not, and object 2 stands in as the internal object that a load without ids
// makes its instances on. A test builds instances with Player, calls Save, changes the room, calls
// Load and compares.
class RollbackSnapshot : public RoomWorld {
protected:
    void SetUp() override {
        RoomWorld::SetUp();
        // A hostile load of an earlier test may leave an error noted; event
        // dispatch would skip every event until it is cleared.
        g_ErrorNotedWhileSuppressed = 0;
        Variable_Init(0, 0);
        Variable_InitSlotNames(0);
        Variable_FreeTables();
        g_RunRoom = &room;
        Layers_InstallServices();
        CObject* managed = TracedObject(0, "obj_player");
        managed->flags |= kObjectFlagManaged;
        TracedObject(1, "obj_scenery");
        AddObject(2, "__QXInternalObject__");
        m_savedInternal = g_InternalObjectIndex;
        g_InternalObjectIndex = 2;
        g_RoomRollback.currentFrame = 0;
        m_savedRoomIndex = g_RunRoomIndex;
        // The block stores this index right after the frame, so EmptyRoomBlockAndIdBlock finds 3
        // in bytes 8 to 11.
        g_RunRoomIndex = 3;
        Random_SeedShifted(7);
    }
    // Resets the globals that a load or a test may have changed: session flag, deferred count and
    // frame counters. The instances go before the layers, and the variable tables are rebuilt only
    // after the instances that hold variables are gone.
    void TearDown() override {
        g_RunRoom = &room;
        g_RollbackSessionActive = false;
        g_RoomDeferredDestroyCount = 0;
        g_RoomRollback.currentFrame = 0;
        g_RollbackState.currentFrame = 0;  // a load sets it from the block
        room.FreeActiveInstances(false);
        room.FreeDeactivatedInstances(false);
        CLayerManager::FreeRoomLayers(&room);
        g_InternalObjectIndex = m_savedInternal;
        g_RunRoomIndex = m_savedRoomIndex;
        Variable_FreeTables();
        Variable_BuiltIn_Init();
        Variable_Init(0, 0);
        RoomWorld::TearDown();
        g_ErrorNotedWhileSuppressed = 0;
    }

    // Makes an instance of object 0 and checks that it took the managed flag from its object.
    // Without that flag Save would leave it out and the counts in the tests would be off.
    CInstance* Player(float x = 0, float y = 0) {
        CInstance* i = room.CreateInstance(x, y, 0);
        EXPECT_NE(i->instanceFlags & kInstanceManaged, 0u);
        return i;
    }
    // Takes the value over: it is stored under the name's slot, which is added if new, and then
    // released here. A string built in the call, as in SetVar(a, "name", Str("a")), needs no
    // release by the test.
    static void SetVar(CInstance* i, const char* name, RValue v) {
        Variable_SetOnObject(i, Variable_FindOrAddSlot(name), kArrayIndexWhole, &v);
        RValue_FreeIfCounted(&v);
    }
    static const RValue* Var(CInstance* i, const char* name) { return i->FindVariableBySlot(Variable_FindSlot(name)); }

    // What one save gives: the state block, the id block (a count word, then one 32-bit id per
    // saved instance), the size of the count word plus the records, and the number of instances.
    struct Saved {
        Bytes block, ids;
        int32_t instanceBytes = 0, count = 0;
    };
    // Two saves without arguments carry the same frame and input, so their blocks can be compared
    // byte for byte.
    Saved Save(uint64_t frame = 5, Bytes input = {0xAA, 0xBB}) {
        Saved s;
        RollbackStateExtras extras;
        extras.frame = frame;
        extras.previousInput = input;
        EXPECT_TRUE(Rollback_SaveState(extras, &s.block, &s.ids, &s.instanceBytes, &s.count));
        return s;
    }
    // With withIds false the id block is null, which makes the load rebuild its instances instead
    // of matching them by id. The input is copied out even when the load fails, so look at the
    // result first.
    bool Load(const Saved& s, bool withIds, Bytes* input = nullptr) {
        RollbackStateExtras extras;
        // The length of the input is not in the block: an empty room takes 16 + 2 + 72 bytes, with
        // only the two input bytes between the count and the generator state. The reader has to be
        // told the length beforehand.
        extras.previousInput.resize(2);
        const bool ok = Rollback_LoadState(s.block.data(), uint32_t(s.block.size()), withIds ? s.ids.data() : nullptr,
                                           uint32_t(s.ids.size()), &extras);
        if (input != nullptr) *input = extras.previousInput;
        return ok;
    }
    // Counts the managed instances of the active list that are not destroyed. One whose destroy is
    // only deferred still counts; deactivated ones are not looked at.
    int32_t LiveManaged() {
        int32_t n = 0;
        for (CInstance* i = room.active.first; i != nullptr; i = i->roomNext) {
            if ((i->instanceFlags & kInstanceManaged) != 0 && (i->instanceFlags & kInstanceDestroyed) == 0) ++n;
        }
        return n;
    }

    int32_t m_savedInternal = -1;
    int32_t m_savedRoomIndex = -1;
};

TEST_F(RollbackSnapshot, EmptyRoomBlockAndIdBlock) {
    room.CreateInstance(0, 0, 1);  // not managed: not saved
    // Eight different bytes in the frame number show its byte order: the lowest byte, 8, comes
    // first. The next eight bytes are room 3 and an instance count of 0.
    const Saved s = Save(0x0102030405060708ull);
    EXPECT_EQ(s.block.size(), 16u + 2u + 72u);
    const Bytes head = {8, 7, 6, 5, 4, 3, 2, 1, 3, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(Bytes(s.block.begin(), s.block.begin() + 16), head);
    EXPECT_EQ(s.block[16], 0xAA);
    EXPECT_EQ(s.block[17], 0xBB);
    EXPECT_EQ(s.ids, (Bytes{0, 0, 0, 0}));
    EXPECT_EQ(s.instanceBytes, 4);
    RandomState state;
    // Taken after the save, so a match also shows that saving draws no number from the generator.
    Random_GetState(&state);
    EXPECT_EQ(std::memcmp(s.block.data() + 18, state.bytes, 72), 0);
}

TEST_F(RollbackSnapshot, RecordSizesFlagsAndBoundingBox) {
    CInstance* plain = Player(12, 34);
    // The -99 must not reach the block. With the dirty flag set the save works the box out anew,
    // and here it collapses to the position: left and right 12, top and bottom 34.
    plain->bboxLeft = plain->bboxRight = plain->bboxTop = plain->bboxBottom = -99;  // stale
    plain->instanceFlags |= kInstanceBBoxDirty | kInstanceOnLayer | kInstanceInCollisionTree;
    CInstance* pathed = Player();
    // A path position adds 52 bytes to the record, 246 against 194, so records can't be stepped
    // through by one constant size.
    pathed->SetPathPosition(0.5f);
    const Saved s = Save();
    ASSERT_EQ(s.count, 2);
    EXPECT_EQ(s.instanceBytes, 4 + 194 + 246);
    // The first record starts after the frame, room and count.
    const uint8_t* r = s.block.data() + 16;
    uint32_t flags = 0;
    std::memcpy(&flags, r, 4);
    EXPECT_EQ(flags & (kInstanceOnLayer | kInstanceInCollisionTree | kInstanceBBoxDirty), 0u);
    EXPECT_NE(flags & kInstanceManaged, 0u);
    float box[4];
    std::memcpy(box, r + 112, 16);  // left, right, top, bottom
    EXPECT_EQ(box[0], 12.0f);
    EXPECT_EQ(box[1], 12.0f);
    EXPECT_EQ(box[2], 34.0f);
    EXPECT_EQ(box[3], 34.0f);
    uint32_t ids[3];
    std::memcpy(ids, s.ids.data(), 12);
    EXPECT_EQ(ids[0], 2u);
    EXPECT_EQ(ids[1], uint32_t(plain->id));
    EXPECT_EQ(ids[2], uint32_t(pathed->id));
}

TEST_F(RollbackSnapshot, LoadWithIdsReconcilesTheRoom) {
    CInstance* kept = Player(5, 6);
    SetVar(kept, "hp", Num(10));
    CInstance* other = Player();
    SetVar(kept, "friend", Ref(kRefTypeInstance, other->id));
    CInstance* deferredBefore = Player();
    // Already waiting for its destroy at the save, so it is not among the two saved, and the load
    // must not take it for an instance born later.
    deferredBefore->instanceFlags |= kInstanceDestroyDeferred;
    deferredBefore->deferredDestroyFrame = 0;
    const Saved s = Save();
    ASSERT_EQ(s.count, 2);

    // After the save: kept changes, other is destroyed by script (held), a
    // new player appears, and the generator moves on.
    kept->x = 100;
    SetVar(kept, "hp", Num(1));
    // With a session active a destroy is held back as a deferred one, which lets the load bring
    // other back as the same object.
    g_RollbackSessionActive = true;
    Instance_DestroyTarget(other, other, other->id, true, false);
    ASSERT_NE(other->instanceFlags & kInstanceDestroyDeferred, 0u);
    CInstance* born = Player();
    born->instanceFlags |= kInstanceCreated;
    const int32_t bornId = born->id;
    Random_Next();
    TakeTrace();

    Bytes input;
    ASSERT_TRUE(Load(s, true, &input));
    EXPECT_EQ(input, (Bytes{0xAA, 0xBB}));
    EXPECT_EQ(kept->x, 5.0f);
    EXPECT_EQ(Var(kept, "hp")->val, 10.0);
    EXPECT_EQ(RValue_RefIndex(Var(kept, "friend")), other->id);
    // The load revives other in place, with the same pointer and id and both destroy flags gone,
    // so the reference in "friend" still names it.
    EXPECT_EQ(other->instanceFlags & (kInstanceDestroyDeferred | kInstanceDestroyed), 0u);
    // The newcomer went with Clean Up only; the one deferred before the save
    // was left alone.
    EXPECT_EQ(TakeTrace(), (std::vector<std::string>{"obj_player CleanUp"}));
    EXPECT_NE(born->instanceFlags & kInstanceDestroyed, 0u);
    EXPECT_EQ(born->id, bornId);
    EXPECT_NE(deferredBefore->instanceFlags & kInstanceDestroyDeferred, 0u);
    EXPECT_EQ(g_RoomRollback.currentFrame, 5);

    // Saving again gives the same bytes.
    const Saved again = Save();
    EXPECT_EQ(again.ids, s.ids);
    // Covers what the single checks above leave out, the generator state included: a saved field
    // that the load dropped or changed would show as a differing byte.
    EXPECT_EQ(again.block, s.block);
}

TEST_F(RollbackSnapshot, LoadWithoutIdsRebuildsOnThePlaceholder) {
    CInstance* a = Player(1, 2);
    CInstance* b = Player(3, 4);
    SetVar(a, "partner", Ref(kRefTypeInstance, b->id));
    SetVar(a, "name", Str("a"));
    const int32_t oldA = a->id, oldB = b->id;
    CInstance* scenery = room.CreateInstance(0, 0, 1);
    const Saved s = Save();
    ASSERT_TRUE(Load(s, false));
    EXPECT_EQ(LiveManaged(), 2);
    std::vector<CInstance*> rebuilt;
    for (CInstance* i = room.active.first; i != nullptr; i = i->roomNext) {
        // Destroyed instances are not filtered out here, so a count of two also shows that the old
        // pair has left the active list.
        if ((i->instanceFlags & kInstanceManaged) != 0) rebuilt.push_back(i);
    }
    ASSERT_EQ(rebuilt.size(), 2u);
    EXPECT_NE(rebuilt[0]->id, oldA);
    EXPECT_NE(rebuilt[1]->id, oldB);
    EXPECT_EQ(rebuilt[0]->objectIndex, 0);
    EXPECT_EQ(rebuilt[0]->x, 1.0f);
    EXPECT_EQ(rebuilt[1]->y, 4.0f);
    // Without an id block references read as positions.
    EXPECT_EQ(RValue_RefIndex(Var(rebuilt[0], "partner")), 1);
    EXPECT_STREQ(RValue_StringText(Var(rebuilt[0], "name")), "a");
    EXPECT_EQ(room.active.first, scenery);  // not managed: left alone
}

TEST_F(RollbackSnapshot, HostileBlocksAreRefusedInsideTheBuffer) {
    CInstance* a = Player(1, 2);
    SetVar(a, "list", Num(3));
    Player();
    const Saved s = Save();
    // Cuts at 0, 3, 6 and so on up to 492 of the 495 bytes, so a block that ends inside the
    // generator state is refused as well as one that ends inside a record.
    for (size_t cut = 0; cut < s.block.size(); cut += 3) {
        Saved bad = s;
        bad.block.resize(cut);
        EXPECT_FALSE(Load(bad, true)) << cut;
    }
    // Hostile counts: never more instances than the block has bytes for.
    const int32_t most = int32_t(s.block.size() / 194) + 2;
    // The block is 495 bytes, so most is 495 / 194 + 2 = 4. Read as signed, the words are -1, the
    // largest value, zero, and 1000, which looks plausible but is far past the two records.
    for (uint32_t word : {0xFFFFFFFFu, 0x7FFFFFFFu, 0u, 1000u}) {
        // Starts behind the frame. Bit 1 of the offset alternates the way of loading: 8 without
        // ids, 10 with, 12 without. The result is not checked, as a word may land on a field where
        // any value will do.
        for (size_t at = 8; at + 4 <= s.block.size(); at += 2) {
            Saved bad = s;
            std::memcpy(bad.block.data() + at, &word, 4);
            Load(bad, (at & 2) != 0);
            ASSERT_LE(LiveManaged(), most) << at;
        }
        Saved badIds = s;
        std::memcpy(badIds.ids.data(), &word, 4);
        if (word != 0) {
            EXPECT_FALSE(Load(badIds, true)) << word;
        }
    }
}

// --- the reference check at a room change ---------------------------------------------

// The variable names of the warnings, in order.
std::vector<std::string> Warned(const std::string& text) {
    std::vector<std::string> names;
    const std::string head = "Warning! Object referenced in variable '";
    for (size_t at = text.find(head); at != std::string::npos; at = text.find(head, at + 1)) {
        const size_t from = at + head.size();
        names.push_back(text.substr(from, text.find('\'', from) - from));
    }
    return names;
}

TEST_F(RollbackSnapshot, ReferenceCheckNamesTheHolderOfEachStrayRef) {
    TErrStreamConsole debug;
    tagIConsole* saved = g_DebugConsole;
    g_DebugConsole = &debug;
    CInstance* traveller = Player();
    traveller->instanceFlags |= kInstancePersistent;
    CInstance* local = Player();
    const RValue stray = Ref(kRefTypeInstance, 999999);
    SetVar(traveller, "target", stray);
    SetVar(traveller, "friend", Ref(kRefTypeInstance, local->id));  // in the room: fine
    // Two levels down: the member that holds it is named.
    RValue outer = Struct(), inner = Struct();
    inner.pObj->flags |= kObjectFlagExtensible;
    outer.pObj->flags |= kObjectFlagExtensible;
    inner.pObj->Add("deep", &stray, 0);
    outer.pObj->Add("inner", &inner, 0);
    SetVar(traveller, "outer", outer);
    // In an array: the variable holding the array; the array holds itself
    // and a second array that holds the first.
    RValue list{}, other{};
    list.pRefArray = Array_Create();
    list.kind = VALUE_ARRAY;
    other.pRefArray = Array_Create();
    other.kind = VALUE_ARRAY;
    Array_SetElement(&list, &stray, nullptr, 0);
    Array_SetElement(&list, &list, nullptr, 1);
    Array_SetElement(&list, &other, nullptr, 2);
    // Closes a cycle: list holds itself and other, and other holds list. The walk ends only if it
    // remembers the arrays it has been in, and "list" is expected just once.
    Array_SetElement(&other, &list, nullptr, 0);
    SetVar(traveller, "list", list);
    // One struct in two variables: walked once.
    RValue shared = Struct();
    shared.pObj->flags |= kObjectFlagExtensible;
    shared.pObj->Add("held", &stray, 0);
    SetVar(traveller, "first", shared);
    RValue copy = shared;
    SetVar(traveller, "second", copy);
    // A non-persistent managed instance is not walked.
    SetVar(local, "stay", stray);

    Rollback_CheckManagedReferences();
    // Restored before the first check, since debug is a local and the global must not keep its
    // address past the test.
    g_DebugConsole = saved;
    std::vector<std::string> names = Warned(debug.Text());
    // Sorting leaves the order of the walk untested. Duplicates stay in, so a struct visited twice
    // would show "held" twice.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"deep", "held", "list", "target"})) << debug.Text();
}

// --- the diff report ------------------------------------------------------------------

// The report's lines for two saved states.
std::vector<std::string> Diff(const Bytes& base, const Bytes& rollback, bool verbose = false) {
    TErrStreamConsole debug;
    tagIConsole* saved = g_DebugConsole;
    g_DebugConsole = &debug;
    RollbackDiff context;
    context.verbose = verbose;
    Rollback_DiffStates(context, base.data(), uint32_t(base.size()), rollback.data(), uint32_t(rollback.size()));
    g_DebugConsole = saved;
    std::vector<std::string> lines;
    std::string text = debug.Text();
    for (size_t from = 0, nl; (nl = text.find('\n', from)) != std::string::npos; from = nl + 1) {
        lines.push_back(text.substr(from, nl - from));
    }
    return lines;
}

TEST_F(RollbackSnapshot, DiffOfEqualStatesAndOfTheRandomTail) {
    CInstance* a = Player(1, 2);
    SetVar(a, "hp", Num(3));
    const Saved s = Save();
    const std::string at = "Diff at byte position " + std::to_string(s.block.size());
    EXPECT_EQ(Diff(s.block, s.block),
              (std::vector<std::string>{"============= Diff =============", at, "=========== End Diff ==========="}));
    // Changes only the generator state, the last 72 bytes, so the first differing byte lies there.
    // The report has no line of its own for it, hence still three lines.
    Random_Next();
    const Saved moved = Save();
    const std::vector<std::string> lines = Diff(s.block, moved.block);
    ASSERT_EQ(lines.size(), 3u);
    const int position = std::stoi(lines[1].substr(std::string("Diff at byte position ").size()));
    EXPECT_GE(position, int(s.block.size()) - 72);
}

TEST_F(RollbackSnapshot, DiffLineTable) {
    CInstance* a = Player(1, 2);
    // The first two cases show that numbers are compared as floats, not as bytes: neighbouring
    // doubles that round to the same float give no line, while NaN with equal bits on both sides
    // does, as it never equals itself.
    struct Case {
        const char* name;
        RValue base, rollback;
        std::vector<std::string> lines;  // between the byte position and the end
    } cases[] = {
        {"single precision", Num(0.1), Num(0.10000000000000002), {}},
        {"NaN", Num(kNaN), Num(kNaN), {"Instance 0 (obj_player) diff in varMap.v: nan nan"}},
        {"string vs number", Str("seven"), Num(7),
         {"Diff in state len: base: 296 rollback: 298",
          "Instance 0 (obj_player) diff in kind of rvalues of varMap.v: 1 0",
          "Instance 0 (obj_player) diff in varMap.v: seven "}},
        {"int32", Int32(4), Int32(5), {"Instance 0 (obj_player) diff in varMap.v: 4 5"}},
    };
    // The lengths in the third case: one instance without variables takes 16 + 194 + 2 + 72 = 284
    // bytes. The name "v" with its end adds 2 and the kind 4; then "seven" with its end adds 6,
    // giving 296, and a double adds 8, giving 298.
    for (Case& c : cases) {
        SetVar(a, "v", c.base);
        const Saved base = Save();
        SetVar(a, "v", c.rollback);
        const Saved rollback = Save();
        std::vector<std::string> lines = Diff(base.block, rollback.block);
        // Guards the slice below, which drops the title, the byte position and the closing line:
        // with fewer than three lines begin() + 2 would lie past end() - 1.
        ASSERT_GE(lines.size(), 3u) << c.name;
        EXPECT_EQ(std::vector<std::string>(lines.begin() + 2, lines.end() - 1), c.lines) << c.name;
    }
}

TEST_F(RollbackSnapshot, DiffSharedAgainstCopiedStruct) {
    CInstance* a = Player();
    RValue shared = Struct();
    shared.pObj->flags |= kObjectFlagExtensible;
    RValue one = Num(1);
    shared.pObj->Add("m", &one, 0);
    SetVar(a, "first", shared);
    SetVar(a, "second", shared);
    const Saved base = Save();
    // Equal members, but a struct of its own. In the block "second" is then a full record instead
    // of a back reference, 18 bytes longer: member count 4, name 2, kind and number 12.
    RValue copy = Struct();
    copy.pObj->flags |= kObjectFlagExtensible;
    copy.pObj->Add("m", &one, 0);
    SetVar(a, "second", copy);
    const Saved rollback = Save();
    const std::vector<std::string> lines = Diff(base.block, rollback.block);
    const std::string graph =
        "Instance 0 (obj_player) diff in graph structure: orig instance seen: 1 rollback instance seens: 0";
    EXPECT_NE(std::find(lines.begin(), lines.end(), graph), lines.end());
}

// A curve held by a variable is compared down to its points, each line
// under the path of the channel or point; an equal curve prints nothing.
TEST_F(RollbackSnapshot, DiffOfAnimationCurvesNamesTheChannelAndPoint) {
    CInstance* a = Player();
    CAnimCurve* curve = CAnimCurveManager::NewCurve();
    curve->SetName("ease");
    auto* channel = new CAnimCurveChannel();
    curve->AddChannel(channel);
    for (int k = 0; k < 2; ++k) {
        auto* point = new CCurvePoint();
        channel->AddPoint(point);
        point->posx = float(k);
        point->value = 2.0f;
    }
    RValue v{};
    RValue_FromObject(&v, curve);
    SetVar(a, "c", v);
    const Saved base = Save();
    EXPECT_EQ(Diff(base.block, base.block).size(), 3u) << "equal curves: no line";
    channel->points[1]->value = 3.0f;
    channel->type = 2;
    const Saved rollback = Save();
    const std::vector<std::string> lines = Diff(base.block, rollback.block);
    // Done before the ASSERT, which would leave the test early on failure with the curve still in
    // the table.
    CAnimCurveManager::Clear();
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(lines.begin() + 2, lines.end() - 1),
              (std::vector<std::string>{"Instance 0 (obj_player) diff in varMap.c.channels[0]: 0 2",
                                        "Instance 0 (obj_player) diff in varMap.c.channels[0].points[1]: 2.000000 "
                                        "3.000000"}));
}

TEST_F(RollbackSnapshot, DiffCountsAndVerbose) {
    Player();
    const Saved one = Save();
    Player();
    const Saved two = Save();
    std::vector<std::string> lines = Diff(one.block, two.block);
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Diff in number of instances: 1 != 2"), lines.end());
    // With one instance against two the report stays at the count: no line about a single instance
    // is printed.
    for (const std::string& l : lines) EXPECT_EQ(l.find("Instance "), std::string::npos) << l;
    // Verbose prints equal fields too, so a block compared with itself lists them. The 47 below
    // has to follow when a field is added to the report or taken out of it.
    lines = Diff(two.block, two.block, true);
    // Every field of both instances: flags to the last frame count, 47 each.
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](const std::string& l) { return l.rfind("Instance 1 ", 0) == 0; }),
              47);
}

}  // namespace rollback_snapshot_test
