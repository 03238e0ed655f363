// Rooms from the room chunk: record fields, version-gated lists, the patching
// of instance records, the room order and the rooms made at run time.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "RoomFileFixture.h"
#include "runner/Physics/PhysicsWorld.h"
#include "runner/Script/Code.h"

using datafile::RoomInstance;
using datafile::RoomRecord;

namespace {

// Builds room files in memory from RoomRecord descriptions, loads them and checks the room table
// through the Room_ functions. Several tests overwrite words of the image between BuildRooms and
// Load, finding the place from a record's offset, to reach cases the builder does not write.
// Loaded rooms keep pointers into the image, so a RoomFile has to outlive the checks on its rooms.
// Tests that load repeatedly call Room_Init before another round, and those that install services
// clear g_calls before counting.
struct ServiceCalls {
    int layers = 0;
    int sequences = 0;
    uint32_t lastLayerList = 0;
    std::vector<RoomView> cameraViews;
};
// The service functions get no context argument, so they report what they were called with here.
ServiceCalls g_calls;

// Returning true lets the load go on; the offset is kept so a test can compare it with the word in
// the record.
bool CountLayers(CRoom*, uint8_t*, size_t, uint32_t listOffset, char*, size_t) {
    ++g_calls.layers;
    g_calls.lastLayerList = listOffset;
    return true;
}
bool CountSequences(CRoom*, uint8_t*, size_t, uint32_t) {
    ++g_calls.sequences;
    return true;
}
// Hands out ids from 100 in call order: the size is already 1 after the first push, giving 100,
// and the second view gets 101.
int32_t CameraFromView(const RoomView& view) {
    g_calls.cameraViews.push_back(view);
    return 100 + int32_t(g_calls.cameraViews.size()) - 1;
}
// Makes the first camera from CameraFromView the only one that exists, so copies of the other
// views must lose theirs.
bool OnlyCamera100Exists(int32_t id) { return id == 100; }

// Copies the 48 bytes of each record, so two results compare by content even when the records lie
// in different memory. The room must have an instance table.
std::vector<uint8_t> InstanceBytes(const CRoom* room) {
    std::vector<uint8_t> bytes;
    for (uint64_t i = 0; i < room->instanceTable->count; ++i) {
        const uint8_t* e = room->instanceTable->Entries()[i];
        bytes.insert(bytes.end(), e, e + 48);
    }
    return bytes;
}

}  // namespace

TEST_F(RoomLoadTest, RecordFields) {
    RoomRecord r = NamedRoom("rm_start");
    r.caption = "Start";
    r.width = 800;
    r.height = 600;
    r.speed = 60;
    r.persistent = true;
    r.creationCode = 12;
    r.flags = 1 | 4;  // views enabled, keep the display
    r.views[1].visible = true;
    r.views[1].viewX = -16;
    r.views[1].viewY = 32;
    r.views[1].viewWidth = 320;
    r.views[1].viewHeight = 240;
    r.views[1].portX = 5;
    r.views[1].portY = 6;
    r.views[1].portWidth = 960;
    r.views[1].portHeight = 720;
    r.views[1].borderX = 64;
    r.views[1].borderY = 48;
    r.views[1].speedX = 4;
    r.views[1].speedY = 3;
    r.views[1].object = 2;
    r.physicsEnabled = true;
    r.gravityX = -2.5f;
    r.gravityY = 9.8f;
    r.pixelsToMetres = 0.05f;

    // Versions on both sides of 6, from which the physics fields are taken; the same description
    // must give physics in the first round and none in the second.
    for (uint8_t version : {uint8_t(15), uint8_t(5)}) {
        SCOPED_TRACE(int(version));
        Room_Init();
        RoomFile f = BuildRooms({r}, version);
        ASSERT_TRUE(f.Load());
        const CRoom* room = Room_Data(0);
        ASSERT_NE(room, nullptr);
        EXPECT_STREQ(room->name, "rm_start");
        EXPECT_STREQ(Room_GetName(0), "rm_start");
        EXPECT_STREQ(room->caption, "Start");
        EXPECT_EQ(room->width, 800);
        EXPECT_EQ(room->height, 600);
        EXPECT_EQ(room->speed, 60);
        EXPECT_TRUE(room->persistent);
        EXPECT_TRUE(room->viewsEnabled);
        // The flags value 5 has bits 1 and 4 set and bit 2 clear, which turns views on and leaves
        // both display fields false.
        EXPECT_FALSE(room->displayFlag);
        EXPECT_FALSE(room->clearDisplay);
        ASSERT_NE(room->creationCode, nullptr);
        EXPECT_EQ(room->creationCode->codeIndex, 12);
        EXPECT_STREQ(room->creationCodeName, "");
        // The room points at its record inside the image and does not copy it.
        EXPECT_EQ(room->record, f.bytes.data() + f.Record(0));

        const RoomView& v = room->views[1];
        EXPECT_TRUE(v.visible);
        EXPECT_EQ(v.viewX, -16.0f);
        EXPECT_EQ(v.viewY, 32.0f);
        EXPECT_EQ(v.viewWidth, 320.0f);
        EXPECT_EQ(v.viewHeight, 240.0f);
        EXPECT_EQ(v.portX, 5);
        EXPECT_EQ(v.portY, 6);
        EXPECT_EQ(v.portWidth, 960);
        EXPECT_EQ(v.portHeight, 720);
        EXPECT_EQ(v.borderX, 64);
        EXPECT_EQ(v.borderY, 48);
        EXPECT_EQ(v.speedX, 4);
        EXPECT_EQ(v.speedY, 3);
        EXPECT_EQ(v.objectFollowed, 2);
        EXPECT_EQ(v.angle, 0.0f);
        EXPECT_EQ(v.surfaceId, -1);
        // Every view made a camera, and they belong to rooms now.
        for (int32_t i = 0; i < 8; ++i) EXPECT_EQ(room->views[i].cameraId, i);
        // One camera for each of the eight views, visible or not.
        EXPECT_EQ(Room_StandInRoomCameraCount(), 8);

        if (version >= 6) {
            EXPECT_TRUE(room->physicsEnabled);
            // -2.5 becomes -2; rounding down would give -3.
            EXPECT_EQ(room->gravityX, -2);  // truncated toward zero
            EXPECT_EQ(room->gravityY, 9);
            EXPECT_EQ(room->pixelsToMetres, 0.05f);
            // The room made its world, gravity the truncated integers.
            ASSERT_NE(room->physicsWorld, nullptr);
            EXPECT_EQ(room->physicsWorld->pixelToMetre, 0.05f);
            float gx = 0, gy = 0;
            box2d::GetGravity(room->physicsWorld->world, &gx, &gy);
            EXPECT_EQ(gx, -2.0f);
            EXPECT_EQ(gy, 9.0f);
            // A copied room gets a world of its own with the same settings.
            CRoom copy;
            copy.Assign(room, true, false);
            ASSERT_NE(copy.physicsWorld, nullptr);
            // Two rooms sharing one world would both have a claim on it, so the copy must point at
            // a different one.
            EXPECT_NE(copy.physicsWorld, room->physicsWorld);
            box2d::GetGravity(copy.physicsWorld->world, &gx, &gy);
            EXPECT_EQ(gy, 9.0f);
            EXPECT_TRUE(copy.physicsWorld->records.empty());
        } else {
            EXPECT_FALSE(room->physicsEnabled);
            EXPECT_EQ(room->physicsWorld, nullptr);
            EXPECT_EQ(room->gravityY, 0);
        }
    }
}

TEST_F(RoomLoadTest, TableLookups) {
    RoomFile f = BuildRooms({NamedRoom("rm_a"), NamedRoom("rm_dup"), NamedRoom("rm_c"), std::nullopt,
                             NamedRoom("rm_dup")});
    ASSERT_TRUE(f.Load());
    // The count of slots includes the empty one at index 3, while Room_CountExisting leaves it
    // out.
    EXPECT_EQ(Room_Number(), 5);
    EXPECT_EQ(Room_CountExisting(), 4);
    EXPECT_FALSE(Room_Exists(3));
    EXPECT_EQ(Room_Data(3), nullptr);
    EXPECT_EQ(Room_Data(-1), nullptr);
    EXPECT_EQ(Room_Data(5), nullptr);
    for (int32_t bad : {3, -1, 5}) EXPECT_STREQ(Room_GetName(bad), "<undefined>") << bad;
    // Index 4 has the same name; the search returns the lowest index.
    EXPECT_EQ(Room_Find("rm_dup"), 1);
    // Names are matched with regard to case.
    EXPECT_EQ(Room_Find("RM_A"), -1);
    EXPECT_EQ(Room_Find("rm_a"), 0);

    cArray<int32_t> existing;
    Room_ListExisting(&existing);
    ASSERT_EQ(existing.Length(), 4);
    const int32_t expected[] = {0, 1, 2, 4};
    for (int32_t i = 0; i < 4; ++i) EXPECT_EQ(existing[i], expected[i]);
}

TEST_F(RoomLoadTest, VersionGatedLists) {
    RoomServices services{};
    services.loadLayers = CountLayers;
    services.loadSequences = CountSequences;
    Room_SetServices(&services);
    // Covers each threshold from both sides: layers from record version 2, sequences from 3 and
    // the creation order from 4.
    for (int16_t recordVersion = 1; recordVersion <= 4; ++recordVersion) {
        SCOPED_TRACE(recordVersion);
        Room_Init();
        g_calls = ServiceCalls{};
        RoomRecord r = NamedRoom("rm");
        r.recordVersion = recordVersion;
        r.instances = {RoomInstance{}, RoomInstance{}};
        r.instances[0].id = 100001;
        r.instances[1].id = 100002;
        // Listed against the order of the instances, so a result derived from the instance list
        // instead of this one would fail.
        r.creationOrder = std::vector<uint32_t>{100002, 100001};
        RoomFile f = BuildRooms({r});
        ASSERT_TRUE(f.Load());
        const CRoom* room = Room_Data(0);
        EXPECT_EQ(room->recordVersion, recordVersion);
        EXPECT_EQ(g_calls.layers, recordVersion >= 2 ? 1 : 0);
        if (recordVersion >= 2) {
            // The word at +92 of the record is the offset of the layer list, and the service must
            // receive it unchanged.
            EXPECT_EQ(g_calls.lastLayerList, f.U32(f.Record(0) + 92));
        }
        EXPECT_EQ(g_calls.sequences, recordVersion >= 3 ? 1 : 0);
        if (recordVersion >= 4) {
            ASSERT_EQ(room->creationOrder.count, 2);
            EXPECT_EQ(room->creationOrder.items[0], 100002u);
            EXPECT_EQ(room->creationOrder.items[1], 100001u);
        } else {
            EXPECT_EQ(room->creationOrder.count, 0);
        }
    }
}

TEST_F(RoomLoadTest, InstanceCodesArePatchedExactlyOnce) {
    RoomRecord r = NamedRoom("rm_play");
    r.instances.resize(3);
    r.instances[0].creationCode = 21;
    r.instances[0].preCreationCode = 22;
    r.instances[1].preCreationCode = 23;  // creation code -1
    r.instances[2].object = -1;           // skipped when instances are made, patched all the same
    RoomFile f = BuildRooms({r, NamedRoom("rm_empty")});
    const int32_t codesBefore = Code_Count();
    ASSERT_TRUE(f.Load());
    // Three instances with two code fields make six entries. Fields holding -1 count too, as do
    // those of the record without an object.
    EXPECT_EQ(Code_Count(), codesBefore + 6);

    const CRoom* room = Room_Data(0);
    ASSERT_NE(room->instanceTable, nullptr);
    ASSERT_EQ(room->instanceTable->count, 3u);
    // After patching, a field holds an index into the code table instead of the file's code
    // number. This looks the entry up and returns the number it was made from, or -1 if there is
    // no entry.
    auto codeAt = [](const uint8_t* entry, int field) {
        int32_t index;
        std::memcpy(&index, entry + field, 4);
        const CCode* code = Code_Get(index);
        return code != nullptr ? code->codeIndex : -1;
    };
    const uint8_t* first = room->instanceTable->Entries()[0];
    // The word at +48 of the record leads to the instance list, whose first word is the count, so
    // the first record's offset is at +4 of the list.
    EXPECT_EQ(first, f.bytes.data() + f.U32(f.U32(f.Record(0) + 48) + 4));
    // In an instance record the creation code is at +16 and the pre-creation code at +44.
    EXPECT_EQ(codeAt(first, 16), 21);
    EXPECT_EQ(codeAt(first, 44), 22);
    EXPECT_EQ(codeAt(room->instanceTable->Entries()[1], 16), -1);
    EXPECT_EQ(codeAt(room->instanceTable->Entries()[1], 44), 23);
    // A room without instances keeps no table and its record says so.
    EXPECT_EQ(Room_Data(1)->instanceTable, nullptr);
    EXPECT_EQ(f.U32(f.Record(1) + 48), 0u);

    // Reading the same image again (a restart) patches nothing.
    const std::vector<uint8_t> patched = InstanceBytes(room);
    Room_Init();
    ASSERT_TRUE(f.Load());
    EXPECT_EQ(InstanceBytes(Room_Data(0)), patched);
    EXPECT_EQ(Code_Count(), codesBefore + 6);

    // A copy made at run time takes the patched records as they are.
    const int32_t copy = Room_Duplicate(0);
    const CRoom* duplicate = Room_Data(copy);
    ASSERT_NE(duplicate->instanceTable, nullptr);
    EXPECT_EQ(InstanceBytes(duplicate), patched);
    // Same content in separate memory: the duplicate has its own records.
    EXPECT_NE(duplicate->instanceTable->Entries()[0], Room_Data(0)->instanceTable->Entries()[0]);
    EXPECT_EQ(Code_Count(), codesBefore + 6);

    // An image that is let go is patched again when read anew.
    Wad_BeginImage(f.bytes.data());
    Room_Init();
    ASSERT_TRUE(f.Load());
    // The second patching adds another six entries, 6 + 6 = 12.
    EXPECT_EQ(Code_Count(), codesBefore + 12);
}

TEST_F(RoomLoadTest, MoreThanEightViewsFailsTheLoad) {
    RoomFile f = BuildRooms({NamedRoom("rm_ok"), NamedRoom("rm_wide")});
    // The word at +44 of the record leads to the view list, and the first word there is its count.
    f.PutU32(f.U32(f.Record(1) + 44), 9);
    EXPECT_FALSE(f.Load());
    EXPECT_NE(Errors().find("ROOM: room 1: 9 views, at most 8"), std::string::npos) << Errors();
    // Rooms read before the bad one stay in the table even though the load as a whole fails.
    EXPECT_TRUE(Room_Exists(0));
    EXPECT_FALSE(Room_Exists(1));
}

TEST_F(RoomLoadTest, ReferencesOutsideTheFileFailTheLoad) {
    // Record offsets written out by hand from the record layout.
    struct Case {
        const char* what;
        void (*mutate)(RoomFile& f);
    } cases[] = {
        {"room count", [](RoomFile& f) { f.PutU32(f.Chunk().bodyOffset, 0x40000000u); }},
        {"record", [](RoomFile& f) { f.PutU32(f.Chunk().bodyOffset + 4, uint32_t(f.bytes.size()) - 50); }},
        {"name", [](RoomFile& f) { f.PutU32(f.Record(0), uint32_t(f.bytes.size())); }},
        {"caption", [](RoomFile& f) { f.PutU32(f.Record(0) + 4, 0xFFFFFFFFu); }},
        {"view list", [](RoomFile& f) { f.PutU32(f.Record(0) + 44, uint32_t(f.bytes.size()) - 2); }},
        {"view entry", [](RoomFile& f) { f.PutU32(f.U32(f.Record(0) + 44) + 4 + 4 * 7, uint32_t(f.bytes.size()) - 40); }},
        {"instance count", [](RoomFile& f) { f.PutU32(f.U32(f.Record(0) + 48), 0x10000000u); }},
        {"instance entry", [](RoomFile& f) { f.PutU32(f.U32(f.Record(0) + 48) + 4, 0); }},
        {"creation order", [](RoomFile& f) { f.PutU32(f.U32(f.Record(0) + 56), 0x20000000u); }},
    };
    RoomRecord r = NamedRoom("rm");
    // The caption and the single instance give the caption and instance cases something to break.
    r.caption = "caption";
    r.instances.resize(1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Room_Init();
        RoomFile f = BuildRooms({r});
        c.mutate(f);
        // Error text piles up over the cases, so only what this load adds is examined.
        const size_t before = Errors().size();
        EXPECT_FALSE(f.Load());
        // Searching backwards from position 0 can match only at the start, which makes this a test
        // for the prefix.
        EXPECT_EQ(Errors().substr(before).rfind("ROOM: ", 0), 0u) << Errors().substr(before);
        EXPECT_FALSE(Room_Exists(0));
    }
}

TEST_F(RoomLoadTest, OldFormatListsRaiseRuntimeErrors) {
    struct Case {
        uint32_t listField;
        const char* message;
    } cases[] = {{40, "Background found"}, {52, "Room tiles found\n"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        Room_Init();
        RoomFile f = BuildRooms({NamedRoom("rm_old")});
        // Sets the count of an otherwise unused list to 1, which is enough to make the loader
        // object.
        f.PutU32(f.U32(f.Record(0) + c.listField), 1);
        const int raisedBefore = g_ErrorRaiseCount;
        f.Load();
        // These lists are reported as runtime errors, so the test watches the raise counter and
        // the last message. The result of Load is not checked.
        EXPECT_EQ(g_ErrorRaiseCount, raisedBefore + 1);
        EXPECT_STREQ(g_LastErrorMessage, c.message);
    }
}

TEST_F(RoomLoadTest, RoomOrderFromTheGeneralHeader) {
    for (uint8_t version : {uint8_t(7), uint8_t(10), uint8_t(13), uint8_t(15)}) {
        SCOPED_TRACE(int(version));
        datafile::DataFileWriter w(version);
        datafile::GeneralChunk g;
        // Differs from index order, so the neighbours below can come only from this list: room 0
        // follows room 2, and room 1 is last.
        g.roomOrder = {2, 0, 1};
        w.AddGeneral(g);
        w.AddStrings();
        datafile::FileLayout layout;
        std::vector<uint8_t> bytes = w.Finish(&layout);
        const datafile::ChunkLayout* gen8 = layout.Find(datafile::TAG_GEN8);
        ASSERT_TRUE(Room_LoadOrder(bytes.data() + gen8->bodyOffset, gen8->bodySize, version));

        EXPECT_EQ(Room_First(), 2);
        EXPECT_EQ(Room_Last(), 1);
        EXPECT_EQ(Room_Next(2), 0);
        EXPECT_EQ(Room_Next(0), 1);
        EXPECT_EQ(Room_Next(1), -1);  // the last room: the caller's case
        EXPECT_EQ(Room_Previous(1), 0);
        EXPECT_EQ(Room_Previous(0), 2);
        EXPECT_EQ(Room_Previous(2), -1);
        // A room that is not in the order has neither neighbour.
        EXPECT_EQ(Room_Next(5), -1);
        EXPECT_EQ(Room_Previous(5), -1);

        // An order that runs past the header is refused.
        EXPECT_FALSE(Room_LoadOrder(bytes.data() + gen8->bodyOffset, datafile::gen8::RoomOrderOffset(version) + 8,
                                    version));
        // A refused order does not leave the earlier one in force; the order is empty afterwards.
        EXPECT_EQ(Room_First(), -1);
        EXPECT_NE(Errors().find("GEN8: "), std::string::npos);
    }
}

TEST_F(RoomLoadTest, OrderOfOneRoomHasNoNeighbours) {
    uint8_t header[56] = {};
    const uint32_t one[2] = {1, 4};  // version 7: count at 44
    std::memcpy(header + 44, one, sizeof one);
    // No room file is loaded in this test: the order is read from the header without looking room
    // 4 up in the table.
    ASSERT_TRUE(Room_LoadOrder(header, sizeof header, 7));
    EXPECT_EQ(Room_First(), 4);
    EXPECT_EQ(Room_Last(), 4);
    EXPECT_EQ(Room_Next(4), -1);
    EXPECT_EQ(Room_Previous(4), -1);
}

TEST_F(RoomLoadTest, AddDuplicateAndAssign) {
    RoomRecord wide = NamedRoom("rm_a");
    wide.width = 1024;
    wide.caption = "A";
    wide.views[0].portWidth = 1000;
    wide.instances.resize(2);
    // Five slots with a gap at 3. New rooms go to the end, at 5 and then 6, and do not fill the
    // gap.
    RoomFile f = BuildRooms({wide, NamedRoom("rm_b"), NamedRoom("rm_c"), std::nullopt, NamedRoom("rm_e")});
    ASSERT_TRUE(f.Load());

    EXPECT_EQ(Room_Add(), 5);
    EXPECT_STREQ(Room_GetName(5), "__newroom5");
    const CRoom* added = Room_Data(5);
    EXPECT_EQ(added->width, 640);
    EXPECT_EQ(added->speed, 30);
    ASSERT_NE(added->record, nullptr);
    int32_t recordSpeed;
    // The new room's record carries the default speed at +16 as well, so whatever reads the record
    // agrees with the field.
    std::memcpy(&recordSpeed, added->record + 16, 4);
    EXPECT_EQ(recordSpeed, 30);
    ASSERT_NE(added->instanceTable, nullptr);
    // An empty table, unlike a loaded room without instances, which has a null one.
    EXPECT_EQ(added->instanceTable->count, 0u);

    EXPECT_EQ(Room_Duplicate(0), 6);
    EXPECT_STREQ(Room_GetName(6), "__newroom6");
    EXPECT_EQ(Room_Find("__newroom6"), 6);
    const CRoom* copy = Room_Data(6);
    EXPECT_TRUE(copy->madeAtRunTime);
    EXPECT_EQ(copy->width, 1024);
    EXPECT_STREQ(copy->caption, "A");
    // Each room needs its own caption string; a shared pointer would leave two owners.
    EXPECT_NE(copy->caption, Room_Data(0)->caption);
    EXPECT_EQ(copy->views[0].portWidth, 1000);
    // Cameras are not duplicated: the copy refers to the source's camera ids.
    EXPECT_EQ(copy->views[0].cameraId, Room_Data(0)->views[0].cameraId);
    EXPECT_NE(copy->record, Room_Data(0)->record);
    EXPECT_EQ(copy->instanceTable->count, 2u);

    EXPECT_EQ(Room_Duplicate(3), -1);
    EXPECT_EQ(Room_Duplicate(99), -1);
    // Five loaded slots plus one added and one duplicated room; the two failed duplicates take no
    // slot.
    EXPECT_EQ(Room_Number(), 7);

    // An empty slot is refused as the target here and as the source in the next call.
    EXPECT_FALSE(Room_Assign(3, 0));
    EXPECT_FALSE(Room_Assign(1, 3));
    ASSERT_TRUE(Room_Assign(1, 0));
    const CRoom* assigned = Room_Data(1);
    EXPECT_EQ(assigned->width, 1024);
    // Assigning brings over the settings, while the target keeps its own name.
    EXPECT_STREQ(Room_GetName(1), "rm_b");
    // Not made at run time: it shares the source's record and instances.
    EXPECT_EQ(assigned->record, Room_Data(0)->record);
    EXPECT_EQ(assigned->instanceTable, Room_Data(0)->instanceTable);
}

TEST_F(RoomLoadTest, CopiesKeepOnlyCamerasTheManagerKnows) {
    g_calls = ServiceCalls{};
    RoomServices services{};
    services.createCameraFromView = CameraFromView;
    services.cameraExists = OnlyCamera100Exists;
    Room_SetServices(&services);
    RoomRecord r = NamedRoom("rm");
    // An unusual width marks view 0, so the test can tell that it was the first view handed to the
    // camera service.
    r.views[0].viewWidth = 111;
    RoomFile f = BuildRooms({r});
    ASSERT_TRUE(f.Load());
    ASSERT_EQ(g_calls.cameraViews.size(), 8u);
    EXPECT_EQ(g_calls.cameraViews[0].viewWidth, 111.0f);
    EXPECT_EQ(Room_Data(0)->views[1].cameraId, 101);

    const CRoom* copy = Room_Data(Room_Duplicate(0));
    EXPECT_EQ(copy->views[0].cameraId, 100);
    // Camera 101 belongs to the source room's view, but cameraExists denies it, so the copy gets
    // -1 and not a dead id.
    EXPECT_EQ(copy->views[1].cameraId, -1);
}

TEST_F(RoomLoadTest, InstanceRecordOverlappingItsListIsPatchedThroughTheCheckedOffsets) {
    RoomRecord r = NamedRoom("rm_overlap");
    r.instances.resize(2);
    r.instances[0].preCreationCode = 7;
    RoomFile f = BuildRooms({r});
    const uint32_t list = f.U32(f.Record(0) + 48);
    // Read before the load, because patching record 0 overwrites part of this slot.
    const uint32_t second = f.U32(list + 8);
    // Record 0 starts 33 bytes before the list: its pre-creation code field
    // (at +44) covers the top byte of slot 1, so patching it moves that slot
    // far outside the image.
    f.PutU32(list + 4, list - 33);
    ASSERT_TRUE(f.Load()) << Errors();
    // Confirms that the overlap took effect: record 0's field starts at list - 33 + 44 = list +
    // 11, the last byte of the slot at list + 8.
    EXPECT_NE(f.U32(list + 8), second);
    const CRoom* room = Room_Data(0);
    ASSERT_NE(room->instanceTable, nullptr);
    ASSERT_EQ(room->instanceTable->count, 2u);
    EXPECT_EQ(room->instanceTable->Entries()[0], f.bytes.data() + list - 33);
    // The table still points at the second record's first offset, so the loader must work from the
    // offsets it has checked and not read the list again after patching.
    EXPECT_EQ(room->instanceTable->Entries()[1], f.bytes.data() + second);
}
