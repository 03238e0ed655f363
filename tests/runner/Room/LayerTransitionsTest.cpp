// Layers through room changes on the real transitions: a running room gets
// the room data's layers with its instances on them, the same ids on every
// visit, a persistent room keeps its own, and deactivated instances go last.
#include <cstring>
#include <string>
#include <vector>

#include "runner/Room/Layers.h"
#include "runner/Runner/GameFile.h"
#include "tests/runner/Run/RoomWorld.h"

namespace {

// Takes rooms from records through a written image, Load and Run_Start, then moves between them
// and inspects the layer lists of g_RunRoom. Load has to come before Run_Start, because it fills
// the room table and sets the order of the rooms. Names and Ids flatten linked lists into plain
// values, so a list can be checked with one comparison even after the room it came from has been
// left. The last test loads nothing and calls StartRoomLayers on a room of its own.
class LayerTransitionsTest : public RoomWorld {
protected:
    void SetUp() override {
        RoomWorld::SetUp();
        Layers_InstallServices();
    }
    void TearDown() override {
        Run_FreeRoomCopies();
        CLayerManager::FreeKeptUILayers();
        Wad_FirstPass(nullptr, 0);
        RoomWorld::TearDown();
    }
    // As LoadRooms, with the image known as the game data first.
    void Load(const std::vector<std::optional<datafile::RoomRecord>>& rooms) {
        // Kept in a variable that outlives this call, since Wad_FirstPass and Room_Load are given
        // raw pointers into its bytes.
        file = BuildRooms(rooms);
        Wad_FirstPass(file.bytes.data(), file.bytes.size());
        g_ErrorNotedWhileSuppressed = 0;
        ASSERT_TRUE(file.Load()) << errors.Text();
        // A zeroed header with the room count at byte 44 and the room indices from byte 48. For
        // two rooms that is 44 + 4 + 8 + 8 = 64 bytes, with index 0 at 48 and index 1 at 52, so
        // rooms run in table order.
        std::vector<uint8_t> header(44 + 4 + 4 * rooms.size() + 8, 0);
        const uint32_t count = uint32_t(rooms.size());
        std::memcpy(header.data() + 44, &count, 4);
        for (uint32_t k = 0; k < count; ++k) std::memcpy(header.data() + 48 + 4 * k, &k, 4);
        ASSERT_TRUE(Room_LoadOrder(header.data(), uint32_t(header.size()), 7));
    }
    // Joins the element names from head to tail, so with one-letter names the string shows order
    // and count at once. An element without a name shows as "?".
    static std::string Names(const CLayer* l) {
        std::string s;
        for (const CLayerElementBase* e = l->elements.head; e != nullptr; e = e->next)
            s += e->name != nullptr ? e->name : "?";
        return s;
    }
    // Lists each layer's id followed by the ids of its elements, in list order. A moved layer or
    // an added element therefore breaks equality just as a changed id does.
    static std::vector<int32_t> Ids(const CRoom* room) {
        std::vector<int32_t> v;
        for (const CLayer* l = room->layers.first; l != nullptr; l = l->next) {
            v.push_back(l->id);
            for (const CLayerElementBase* e = l->elements.head; e != nullptr; e = e->next) v.push_back(e->id);
        }
        return v;
    }
};

datafile::LayerRecord InstanceLayer(int32_t id, const char* name, std::vector<int32_t> instances) {
    datafile::LayerRecord l;
    l.id = id;
    l.name = name;
    l.type = datafile::layer::TYPE_INSTANCES;
    l.instances = std::move(instances);
    return l;
}

TEST_F(LayerTransitionsTest, RunningRoomsGetTheDataLayersWithTheirInstancesAndTheSameIds) {
    TracedObject(0, "obj_a");
    datafile::RoomRecord first = NamedRoom("rm_0"), second = NamedRoom("rm_1");
    first.instances = {Placed(0, 100001), Placed(0, 100002)};
    datafile::LayerRecord assets;
    assets.id = 11;
    assets.name = "Assets";
    assets.type = datafile::layer::TYPE_ASSETS;
    assets.depth = 100;
    for (const char* n : {"A", "B", "C"}) {
        datafile::LayerSpriteRecord s;
        s.name = n;
        assets.sprites.push_back(s);
    }
    // 100009 is never made: its element is dropped at room start.
    first.layers = {InstanceLayer(10, "Inst", {100001, 100002, 100009}), assets};
    second.instances = {Placed(0, 100003)};
    Load({first, second});

    Run_Start(false);
    ASSERT_NE(g_RunRoom, nullptr);
    CLayer* inst = CLayerManager::GetLayerFromName(g_RunRoom, "Inst");
    ASSERT_NE(inst, nullptr);
    EXPECT_EQ(inst->id, 10);
    EXPECT_EQ(inst->elements.count, 2);
    // The link is checked from both ends: the layer id and flag held by the instance, and the
    // room's lookup from instance id to layer.
    for (int32_t id : {100001, 100002}) {
        CInstance* i = Instance_FindById(id);
        ASSERT_NE(i, nullptr);
        EXPECT_EQ(i->layer, 10);
        EXPECT_NE(i->instanceFlags & kInstanceOnLayer, 0u);
        EXPECT_EQ(CLayerManager::GetLayerIDOfInstance(g_RunRoom, id), 10);
    }
    CLayer* a = CLayerManager::GetLayerFromName(g_RunRoom, "Assets");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(Names(a), "ABC");
    // The two lists run in opposite directions: the room data holds the sprites as C, B, A, while
    // the running room has them in record order, A, B, C.
    EXPECT_EQ(Names(Room_Data(0)->layers.last), "CBA");
    // Copied out as numbers, because the comparison comes only after two room changes.
    const std::vector<int32_t> ids = Ids(g_RunRoom);

    Room_Goto(1);
    EXPECT_FALSE(Run_HandleNewRoom());
    // A room without layers of its own: its instance gets a layer at its depth.
    CInstance* other = Instance_FindById(100003);
    ASSERT_NE(other, nullptr);
    EXPECT_NE(other->instanceFlags & kInstanceOnLayer, 0u);
    ASSERT_NE(CLayerManager::GetLayerFromID(g_RunRoom, other->layer), nullptr);
    EXPECT_NE(CLayerManager::GetLayerFromID(g_RunRoom, other->layer)->dynamic, 0);

    Room_Goto(0);
    EXPECT_FALSE(Run_HandleNewRoom());
    EXPECT_EQ(Ids(g_RunRoom), ids);
    EXPECT_EQ(Names(CLayerManager::GetLayerFromName(g_RunRoom, "Assets")), "ABC");
}

TEST_F(LayerTransitionsTest, APersistentRoomKeepsItsLayers) {
    TracedObject(0, "obj_a");
    datafile::RoomRecord first = NamedRoom("rm_0"), second = NamedRoom("rm_1");
    first.persistent = true;
    first.instances = {Placed(0, 100001)};
    first.layers = {InstanceLayer(10, "Inst", {100001})};
    Load({first, second});
    Run_Start(false);
    CLayer* l = CLayerManager::GetLayerFromName(g_RunRoom, "Inst");
    ASSERT_NE(l, nullptr);
    // The offset and the extra layer below exist only in the running room. Had the room been
    // rebuilt from its data on return, the offset of 77 would be lost and the layer count would be
    // one lower.
    l->xOffset = 77;
    CLayerManager::NewDynamicLayer(g_RunRoom, 500);
    const int32_t layers = g_RunRoom->layers.count;

    Room_Goto(1);
    EXPECT_FALSE(Run_HandleNewRoom());
    Room_Goto(0);
    EXPECT_FALSE(Run_HandleNewRoom());
    // Looked up again because the pointer was taken before the room changes; the test asks for the
    // same contents, not the same address.
    l = CLayerManager::GetLayerFromName(g_RunRoom, "Inst");
    ASSERT_NE(l, nullptr);
    EXPECT_FLOAT_EQ(l->xOffset, 77.0f);
    EXPECT_EQ(g_RunRoom->layers.count, layers);
    CInstance* i = Instance_FindById(100001);
    ASSERT_NE(i, nullptr);
    EXPECT_EQ(CLayerManager::GetLayerIDOfInstance(g_RunRoom, 100001), 10);
}

TEST_F(LayerTransitionsTest, RoomStartPutsDeactivatedInstancesLast) {
    AddObject(0, "obj_a");
    CRoom room;
    // The room is a local, so its instances and layers are released and g_RunRoom is set back to
    // null before it goes out of scope.
    g_RunRoom = &room;
    CLayer* l = CLayerManager::AddLayer(&room, 0, "Inst", kLayerKindRoom);
    std::vector<CInstance*> made;
    for (int k = 0; k < 3; ++k) made.push_back(room.CreateInstance(0, 0, 0));
    // Off their layers, elements for all three in list order; the first deactivated.
    for (CInstance* i : made) CLayerManager::RemoveInstance(&room, i);
    for (CInstance* i : made) {
        auto* e = static_cast<CLayerInstanceElement*>(LayerPool_TakeElement(eLayerElement_Instance));
        e->instanceId = i->id;
        e->id = LayerElement_NewId();
        // InsertElement is given only the element, so the instance's own layer field is set by
        // hand afterwards.
        CLayerManager::InsertElement(&room, l, e, true);
        i->layer = l->id;
    }
    // Set once the elements are listed, so the deactivated instance starts at the head: the order
    // 0, 1, 2 has to become 1, 2, 0, with the other two keeping their relative order.
    made[0]->instanceFlags |= kInstanceDeactivated;
    CLayerManager::StartRoomLayers(&room);
    std::vector<int32_t> order;
    for (CLayerElementBase* e = l->elements.head; e != nullptr; e = e->next)
        order.push_back(static_cast<CLayerInstanceElement*>(e)->instanceId);
    EXPECT_EQ(order, (std::vector<int32_t>{made[1]->id, made[2]->id, made[0]->id}));
    for (CInstance* i : made) EXPECT_EQ(i->layer, l->id);
    room.FreeActiveInstances(false);
    room.FreeDeactivatedInstances(false);
    CLayerManager::ClearLayers(&room);
    g_RunRoom = nullptr;
}

}  // namespace
