// The room asset builtins: new rooms and copies, views and viewports, the
// instances a room creates, and room_get_info's description of a room from
// its stored or its live record.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "runner/Code/RefCountedArray.h"
#include "runner/Code/RefString.h"
#include "runner/Function/Function.h"
#include "runner/Function/Function_Game.h"
#include "runner/Function/Function_Resource.h"
#include "runner/Graphics/Camera.h"
#include "runner/Room/Layers.h"
#include "runner/Room/RoomCameras.h"
#include "runner/Script/Code.h"
#include "runner/Variable/QXObjectBase.h"
#include "tests/runner/Run/RoomWorld.h"
#include "tests/support/Values.h"

namespace {

// This and the next function do nothing. They only fill builtin rows 0 and 1, so that a layer's
// begin and end scripts can name existing functions and room_get_info can report those row
// numbers.
void RowA(RValue&, CInstance*, CInstance*, int32_t, RValue*) {}
void RowB(RValue&, CInstance*, CInstance*, int32_t, RValue*) {}

// Most tests load room records, change them through the builtins or directly, and then read back
// either the table record or the struct that room_get_info builds. Rooms in the table and the
// fixture's own room are separate objects, and the latter plays the running room.
class RoomBuiltinsTest : public RoomWorld {
protected:
    void SetUp() override {
        RoomWorld::SetUp();
        Layers_InstallServices();
        // The table is emptied first, so the two functions are certain to get rows 0 and 1.
        Function_FreeTable();
        Function_Add("row_a", RowA, 0, 0);
        Function_Add("row_b", RowB, 0, 0);
        g_LastErrorMessage[0] = 0;
        // Object 0 must exist for the tests that place or create instances of it.
        AddObject(0, "obj_a");
    }
    // Takes things down in order of use: held results first, then live instances, then the layers
    // of each room, and the world last, because the rooms must still exist while their layers are
    // freed.
    void TearDown() override {
        for (RValue& v : held) RValue_FreeIfCounted(&v);
        held.clear();
        // Not every test sets the running room, so it is set here before the instances are freed.
        g_RunRoom = &room;
        room.FreeActiveInstances(false);
        for (int32_t k = 0; k < Room_Number(); ++k)
            if (CRoom* r = Room_Data(k)) CLayerManager::FreeRoomLayers(r);
        CLayerManager::FreeRoomLayers(&room);
        Function_FreeTable();
        g_RunRoomIndex = -1;
        RoomWorld::TearDown();
    }
    // Only the result is kept for release. The arguments are not released, which fits the numbers,
    // booleans, references and undefined values passed here. A test that passes a string or an
    // array has to release it itself.
    RValue Call(BuiltinScriptFn f, std::vector<RValue> args) {
        RValue r = Undefined();
        f(r, nullptr, nullptr, int32_t(args.size()), args.data());
        held.push_back(r);
        return r;
    }
    static RValue RoomRef(int32_t k) { return Ref(0x01000003, k); }
    // A value of the wrong kind is reported as a failure, but the test goes on with whatever index
    // is read.
    static int32_t RefIndex(const RValue& v) {
        EXPECT_EQ(RValue_Kind(&v), uint32_t(VALUE_REF));
        return RValue_RefIndex(&v);
    }
    // Member name of a struct value.
    static const RValue* Member(const RValue& s, const char* name) {
        // Gives null for a value that is no struct, so that ArrayOf can take the answer without a
        // check in between.
        if (RValue_Kind(&s) != VALUE_OBJECT || s.pObj == nullptr) return nullptr;
        return s.pObj->FindVariable(name);
    }
    // Accepts null, so it can be wrapped around Member directly. The array is borrowed and stays
    // valid only as long as the struct that holds it, which the held list keeps until tear-down.
    static const RefCountedArray* ArrayOf(const RValue* v) {
        return v != nullptr && RValue_Kind(v) == VALUE_ARRAY ? v->pRefArray : nullptr;
    }
    // The member names, sorted (the member map keeps no order).
    static std::vector<std::string> Keys(const RValue& s) {
        std::vector<std::string> keys;
        // A struct may have no member map at all, and then it simply has no names.
        if (RValue_Kind(&s) != VALUE_OBJECT || s.pObj == nullptr || s.pObj->members == nullptr) return keys;
        for (const VariableMapEntry& e : *s.pObj->members) keys.push_back(Variable_GetName(e.key));
        std::sort(keys.begin(), keys.end());
        return keys;
    }
    // Puts the expected names into the order that Keys returns, so tests can list them in any
    // order.
    static std::vector<std::string> Sorted(std::vector<std::string> v) {
        std::sort(v.begin(), v.end());
        return v;
    }

    std::vector<RValue> held;
};

// A new room's index and name come from the number of slots, the empty one included: ten slots
// give 10 and __newroom10. Duplicating the empty slot 4 returns -1 without an error and uses up no
// slot, so the next copy becomes 12.
TEST_F(RoomBuiltinsTest, AddedAndDuplicatedRoomsAreNamedFromTheCountBefore) {
    std::vector<std::optional<datafile::RoomRecord>> rooms(10, datafile::RoomRecord{});
    rooms[4] = std::nullopt;
    LoadRooms(rooms);
    const int32_t a = RefIndex(Call(F_RoomAdd, {}));
    const int32_t b = RefIndex(Call(F_RoomAdd, {}));
    EXPECT_EQ(a, 10);
    EXPECT_EQ(b, 11);
    EXPECT_STREQ(Room_GetName(10), "__newroom10");
    EXPECT_STREQ(Room_GetName(11), "__newroom11");
    EXPECT_EQ(RefIndex(Call(F_RoomDuplicate, {RoomRef(4)})), -1);  // an empty slot in range
    EXPECT_STREQ(g_LastErrorMessage, "");
    // Changed after the load, so the copy has to come from the table's current record and not from
    // the file.
    Room_Data(2)->width = 77;
    const int32_t copy = RefIndex(Call(F_RoomDuplicate, {RoomRef(2)}));
    EXPECT_EQ(copy, 12);
    EXPECT_STREQ(Room_GetName(12), "__newroom12");
    EXPECT_EQ(Room_Data(12)->width, 77);
    // Slot 4 is in range but empty. Unlike duplicating it, an assignment that involves it raises
    // an error.
    Call(F_RoomAssign, {RoomRef(3), RoomRef(4)});
    EXPECT_STREQ(g_LastErrorMessage, "Error assigning a room.");
    EXPECT_EQ(Call(F_RoomExists, {RoomRef(4)}).val, 0.0);
    // A plain number is accepted as well as a room reference.
    EXPECT_EQ(Call(F_RoomExists, {Num(12)}).val, 1.0);
    const RValue name = Call(F_RoomGetName, {Num(4)});
    EXPECT_STREQ(RValue_StringText(&name), "<undefined>");
}

// The duplicate names the same camera as its source, not a clone of it. Because two rooms now use
// it, it loses its mark as a copy made for one room, and so it survives the room end. The second
// camera, in a room that is not duplicated, is the control.
TEST_F(RoomBuiltinsTest, ADuplicatesCamerasAreNoLongerRoomOwned) {
    // Starts from an empty manager, so cameras left by earlier tests cannot affect the outcome.
    g_CameraManager.DestroyAll();
    Camera_InstallServices();  // RoomWorld's tear-down takes the services off again
    LoadRooms({datafile::RoomRecord{}, datafile::RoomRecord{}});
    // Cameras copied for a room start belong to that room; room 0's view 1
    // names one of them, room 1's view 1 another.
    CCamera* shared = g_CameraManager.CloneCamera(Room_Data(0)->views[0].cameraId);
    CCamera* other = g_CameraManager.CloneCamera(Room_Data(1)->views[0].cameraId);
    ASSERT_NE(shared, nullptr);
    ASSERT_NE(other, nullptr);
    // The ids are saved because the room end destroys one of the two cameras, after which its
    // pointer must not be read.
    const int32_t sharedId = shared->id, otherId = other->id;
    Call(F_RoomSetCamera, {RoomRef(0), Num(1), Num(sharedId)});
    Call(F_RoomSetCamera, {RoomRef(1), Num(1), Num(otherId)});
    // A view without a camera must pass through the duplication too, and keep its -1.
    Call(F_RoomSetCamera, {RoomRef(0), Num(2), Num(-1)});
    const int32_t copy = RefIndex(Call(F_RoomDuplicate, {RoomRef(0)}));
    ASSERT_EQ(copy, 2);
    EXPECT_EQ(Room_Data(copy)->views[1].cameraId, sharedId);
    EXPECT_EQ(Room_Data(copy)->views[2].cameraId, -1);
    EXPECT_EQ(shared->roomCopy, 0);
    // Room 1 was not duplicated, so its camera must still be marked as owned.
    EXPECT_EQ(other->roomCopy, 1);
    // The room end destroys the room-owned camera only.
    g_CameraManager.RoomEnd();
    // The lookup goes by id, so the destroyed camera's pointer is not followed.
    EXPECT_EQ(g_CameraManager.GetCamera(sharedId), shared);
    EXPECT_EQ(g_CameraManager.GetCamera(otherId), nullptr);
    // The shared camera outlived the room end, so it has to be removed here or it would stay in
    // the global manager.
    g_CameraManager.DestroyAll();
}

// A room has views 0 to 7. Compared as unsigned, -1 becomes 4294967295, so a single test against 7
// turns away both it and 8.
TEST_F(RoomBuiltinsTest, ViewsComparedUnsignedWithSeven) {
    LoadRooms({datafile::RoomRecord{}});
    Call(F_RoomSetViewport, {RoomRef(0), Num(2), Bool(true), Num(10), Num(20), Num(300), Num(200)});
    Call(F_RoomSetCamera, {RoomRef(0), Num(2), Num(5)});
    Call(F_RoomSetViewEnabled, {RoomRef(0), Bool(true)});
    // Leaves the list empty when the answer is no array, so the comparison fails instead of
    // reading through null.
    const auto port = [this](double view) {
        const RValue a = Call(F_RoomGetViewport, {RoomRef(0), Num(view)});
        std::vector<double> out;
        for (int32_t k = 0; ArrayOf(&a) != nullptr && k < a.pRefArray->length; ++k) out.push_back(a.pRefArray->items[k].val);
        return out;
    };
    EXPECT_EQ(port(2), (std::vector<double>{1, 10, 20, 300, 200}));
    // Outside the range the answer still has five elements, all zero, so a script can index it as
    // usual.
    EXPECT_EQ(port(8), (std::vector<double>{0, 0, 0, 0, 0}));
    EXPECT_EQ(port(-1), (std::vector<double>{0, 0, 0, 0, 0}));
    EXPECT_EQ(Call(F_RoomGetCamera, {RoomRef(0), Num(2)}).val, 5.0);
    // For a camera the answer outside the range is -1, the same value that stands for a view
    // without one.
    EXPECT_EQ(Call(F_RoomGetCamera, {RoomRef(0), Num(-1)}).val, -1.0);
    EXPECT_EQ(Room_Data(0)->viewsEnabled, 1);
    Call(F_RoomSetCamera, {RoomRef(0), Num(9), Num(5)});  // outside: nothing
    Call(F_RoomSetWidth, {RoomRef(0), Num(900)});
    Call(F_RoomSetHeight, {RoomRef(0), Num(700)});
    Call(F_RoomSetPersistent, {RoomRef(0), Bool(true)});
    EXPECT_EQ(Room_Data(0)->width, 900);
    EXPECT_EQ(Room_Data(0)->height, 700);
    EXPECT_EQ(Room_Data(0)->persistent, 1);
    // Only room 0 is loaded, so a bad room raises an error, whereas the bad view above was ignored
    // silently.
    Call(F_RoomSetWidth, {RoomRef(3), Num(1)});
    EXPECT_NE(std::string(g_LastErrorMessage).find("invalid reference to (room)"), std::string::npos);
}

// Instances added to a stored room are records and not live instances, but both kinds draw ids
// from one counter, so their ids cannot clash.
TEST_F(RoomBuiltinsTest, StoredInstancesTakeIdsFromTheInstanceCounter) {
    LoadRooms({datafile::RoomRecord{}});
    // Positions are cut toward zero: 10.9 is stored as 10 and -3.7 as -3, where rounding down
    // would give -4.
    const int32_t id = RefIndex(Call(F_RoomInstanceAdd, {RoomRef(0), Num(10.9), Num(-3.7), Num(0)}));
    EXPECT_EQ(id, 200001);
    // The live instance is created in the running room, so one has to be set first.
    g_RunRoom = &room;
    CInstance* live = Command_CreateInstanceDepth(0, 0, 0, 0, nullptr, nullptr);
    ASSERT_NE(live, nullptr);
    EXPECT_NE(live->id, id);

    const RValue info = Call(F_RoomGetInfo, {RoomRef(0)});
    const RefCountedArray* list = ArrayOf(Member(info, "instances"));
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->length, 1);
    const RValue& s = list->items[0];
    // Compares the whole set of names, so a member that is added, dropped or renamed fails here.
    EXPECT_EQ(Keys(s), Sorted({"x", "y", "object_index", "creation_code", "pre_creation_code",
                                                 "xscale", "yscale", "image_speed", "image_index", "colour",
                                                 "angle", "id"}));
    EXPECT_EQ(Member(s, "x")->val, 10.0);
    EXPECT_EQ(Member(s, "y")->val, -3.0);
    // The object is reported by name, although the member is called object_index.
    EXPECT_STREQ(RValue_StringText(Member(s, "object_index")), "obj_a");
    EXPECT_EQ(Member(s, "xscale")->val, 1.0);
    EXPECT_EQ(Member(s, "yscale")->val, 1.0);
    EXPECT_EQ(Member(s, "image_speed")->val, 1.0);
    EXPECT_EQ(Member(s, "image_index")->val, 0.0);
    EXPECT_EQ(Member(s, "angle")->val, 0.0);
    EXPECT_EQ(Member(s, "colour")->val, -1.0);
    EXPECT_EQ(RValue_RefIndex(Member(s, "id")), id);
    // Both code fields of the record hold code-table index 0; the report
    // names the code that entry holds (none here).
    const uint8_t* record = Room_Data(0)->instanceTable->Entries()[0];
    for (uint32_t field : {datafile::room::INST_CREATION_CODE, datafile::room::INST_PRE_CREATION_CODE}) {
        int32_t stored;
        // The record is raw bytes, so the field is copied out and not read through a cast pointer,
        // which could be misaligned.
        std::memcpy(&stored, record + field, sizeof stored);
        EXPECT_EQ(stored, 0) << field;
    }
    // The entry must be empty for the next checks to mean anything: the report gives -1 for it and
    // not the stored index 0.
    ASSERT_EQ(Code_Get(0), nullptr);
    EXPECT_EQ(Member(s, "creation_code")->val, -1.0);
    EXPECT_EQ(Member(s, "pre_creation_code")->val, -1.0);

    // A stored instance of an object that does not exist.
    Call(F_RoomInstanceAdd, {RoomRef(0), Num(0), Num(0), Num(9)});
    const RValue again = Call(F_RoomGetInfo, {RoomRef(0)});
    EXPECT_STREQ(RValue_StringText(Member(ArrayOf(Member(again, "instances"))->items[1], "object_index")),
                 "<undefined>");

    Call(F_RoomInstanceClear, {RoomRef(0)});
    // Clearing drops the whole table, so readers must expect null here and not an empty table.
    EXPECT_EQ(Room_Data(0)->instanceTable, nullptr);
    // A room that does not exist still gives a reference, with index -1.
    EXPECT_EQ(RefIndex(Call(F_RoomInstanceAdd, {RoomRef(5), Num(0), Num(0), Num(0)})), -1);
}

// One stored room holds an asset layer with a tile, a sequence and a text, and a tile layer with a
// 2 by 2 map. The report is checked from the top level down to single cells, and then again with
// parts switched off.
TEST_F(RoomBuiltinsTest, RoomGetInfoDescribesViewsLayersElementsTilesAndInstances) {
    datafile::RoomRecord r;
    r.width = 320;
    r.instances = {Placed(0, 100001, 4)};
    datafile::LayerRecord assets;
    assets.name = std::string("Assets");
    assets.id = 3;
    assets.type = datafile::layer::TYPE_ASSETS;
    datafile::LayerTileRecord tile;
    const float angle = 30.5f;  // the tile's further float, read from the file as it stands
    // Copies the bits of the float into the field unchanged. A plain assignment would convert 30.5
    // to a whole number.
    std::memcpy(&tile.value, &angle, sizeof angle);
    assets.tiles = {tile};
    assets.sequences = {datafile::LayerSequenceRecord{}};
    datafile::LayerTextRecord text;
    // Read from the low end, the bytes are 2 for horizontal, 3 for vertical and 1, which must not
    // leak into either alignment.
    text.alignment = 0x00010302;  // bits 0-7 horizontal, 8-15 vertical; the rest is not alignment
    assets.texts = {text};
    datafile::LayerRecord tiles;
    tiles.name = std::string("Tiles");
    tiles.id = 4;
    tiles.type = datafile::layer::TYPE_TILES;
    tiles.tileset = 0;
    tiles.tilesWide = 2;
    tiles.tilesHigh = 2;
    // The first byte has its high bit set, so it is a repeat: the low bits hold 3, which means 3 +
    // 1 = 4 cells of the little-endian word 7. That fills the 2 by 2 map exactly.
    tiles.encodedTiles = std::vector<uint8_t>{0x83, 7, 0, 0, 0};
    r.layers = {assets, tiles};
    LoadRooms({r});
    CRoom* stored = Room_Data(0);
    CLayer* layer = stored->layers.first;
    ASSERT_NE(layer, nullptr);
    // The numbers are the rows of the two empty functions, and the report must give back the same
    // ones.
    RValue a = Num(0), b = Num(1);
    layer->SetBeginScript(&a);
    layer->SetEndScript(&b);
    // Gives fractions to two loaded elements in the table's room. The report cuts them to whole
    // numbers, so 10.75 must appear as 10 and an alpha of 0.5 as 0.
    for (CLayerElementBase* e = layer->elements.head; e != nullptr; e = e->next) {
        if (e->Kind() == eLayerElement_Sequence) static_cast<CLayerSequenceElement*>(e)->x = 10.75f;
        if (e->Kind() == eLayerElement_Tile) static_cast<CLayerTileElement*>(e)->alpha = 0.5f;
    }

    const RValue info = Call(F_RoomGetInfo, {RoomRef(0)});
    // Ten names describe the room itself, and views, layers and instances make thirteen. The
    // counts of 10 and 11 further down follow from this.
    EXPECT_EQ(Keys(info), Sorted({"width", "height", "persistent", "creationCode", "physicsWorld",
                                                    "physicsGravityX", "physicsGravityY", "physicsPixToMeters",
                                                    "enableViews", "clearViewportBackground", "views", "layers",
                                                    "instances"}));
    EXPECT_EQ(Member(info, "width")->val, 320.0);
    EXPECT_EQ(Member(info, "creationCode")->val, -1.0);
    ASSERT_NE(ArrayOf(Member(info, "views")), nullptr);
    EXPECT_EQ(ArrayOf(Member(info, "views"))->length, 8);
    EXPECT_EQ(RValue_RefType(Member(ArrayOf(Member(info, "views"))->items[0], "object")), 0x01000000u);
    const RefCountedArray* layers = ArrayOf(Member(info, "layers"));
    ASSERT_NE(layers, nullptr);
    ASSERT_EQ(layers->length, 2);
    const RValue& first = layers->items[0];
    EXPECT_EQ(Member(first, "beginScript")->val, 0.0);
    EXPECT_EQ(Member(first, "endScript")->val, 1.0);
    EXPECT_EQ(Member(first, "effect")->val, -1.0);
    EXPECT_STREQ(RValue_StringText(Member(first, "name")), "Assets");
    const RefCountedArray* elements = ArrayOf(Member(first, "elements"));
    ASSERT_NE(elements, nullptr);
    // The checks in the loop run only for elements that are found. These flags make the test fail
    // if one of the three kinds is absent.
    bool sawTile = false, sawSequence = false, sawText = false;
    for (int32_t k = 0; k < elements->length; ++k) {
        const RValue& e = elements->items[k];
        if (Member(e, "type")->val == double(eLayerElement_Tile)) {
            sawTile = true;
            EXPECT_EQ(Member(e, "image_alpha")->val, 0.0);
            // The angle keeps its fraction, unlike the alpha next to it.
            EXPECT_EQ(Member(e, "image_angle")->val, 30.5);
        }
        if (Member(e, "type")->val == double(eLayerElement_Text)) {
            sawText = true;
            EXPECT_EQ(Member(e, "h_align")->val, 2.0);
            EXPECT_EQ(Member(e, "v_align")->val, 3.0);
        }
        if (Member(e, "type")->val == double(eLayerElement_Sequence)) {
            sawSequence = true;
            EXPECT_EQ(Member(e, "x")->val, 10.0);
            EXPECT_EQ(RValue_RefType(Member(e, "seq_id")), 0x01000009u);
        }
    }
    EXPECT_TRUE(sawTile && sawSequence && sawText);
    const RefCountedArray* tileElements = ArrayOf(Member(layers->items[1], "elements"));
    ASSERT_NE(tileElements, nullptr);
    ASSERT_EQ(tileElements->length, 1);
    const RefCountedArray* cells = ArrayOf(Member(tileElements->items[0], "tiles"));
    ASSERT_NE(cells, nullptr);
    ASSERT_EQ(cells->length, 4);
    for (int32_t k = 0; k < 4; ++k) {
        // Cells are 64-bit integers and not reals, so the kind is checked before the integer
        // payload is read.
        EXPECT_EQ(RValue_Kind(&cells->items[k]), uint32_t(VALUE_INT64));
        EXPECT_EQ(cells->items[k].v64, 7);
    }
    const RefCountedArray* storedList = ArrayOf(Member(info, "instances"));
    ASSERT_EQ(storedList->length, 1);
    // The file's record has no creation code: its code-table entry is empty.
    EXPECT_EQ(Member(storedList->items[0], "creation_code")->val, -1.0);

    // Only the top level; undefined counts as true.
    const RValue top = Call(F_RoomGetInfo, {RoomRef(0), Bool(false), Bool(false), Bool(false)});
    // Without views, layers and instances only the ten names of the room itself remain.
    EXPECT_EQ(Keys(top).size(), 10u);
    const RValue undef = Call(F_RoomGetInfo, {RoomRef(0), Undefined(), Bool(false), Bool(false)});
    EXPECT_EQ(Keys(undef).size(), 11u);
    EXPECT_NE(Member(undef, "views"), nullptr);
    // The first two flags drop the views and the instances, and the last one drops the cells. The
    // tilemap is still listed with its size, only without its tiles member.
    const RValue noTiles = Call(F_RoomGetInfo, {RoomRef(0), Bool(false), Bool(false), Bool(true), Bool(true), Bool(false)});
    const RValue& tilemap = ArrayOf(Member(ArrayOf(Member(noTiles, "layers"))->items[1], "elements"))->items[0];
    EXPECT_EQ(Member(tilemap, "tiles"), nullptr);
    EXPECT_EQ(Member(tilemap, "width")->val, 2.0);
}

// A lead byte with the high bit set repeats the next word low bits + 1 times, and one without it
// copies that many words. In the last case 0x00 copies nothing, 0x81 gives 4 twice and 0x80 gives
// 6 once, which leaves the fourth cell 0. The report must neither read past the given bytes nor
// write more than width * height cells.
TEST_F(RoomBuiltinsTest, RunLengthTilesStayInsideTheirBytesAndTheCellCount) {
    struct Case {
        std::vector<uint8_t> bytes;
        std::vector<int64_t> cells;
    };
    // 0xFF asks for 128 repeats, of which four fit. 0x03 asks for three words, but the bytes hold
    // only two, so the other cells stay 0.
    const Case cases[] = {
        {{0x83, 7, 0, 0, 0}, {7, 7, 7, 7}},
        {{0xFF, 9, 0, 0, 0}, {9, 9, 9, 9}},                                 // a run past the end is cut
        {{0x01, 5, 0, 0, 0}, {5, 0, 0, 0}},                                 // the data ends early
        {{0x03, 1, 0, 0, 0, 2, 0, 0, 0}, {1, 2, 0, 0}},                     // a copy run cut by the bytes
        {{0x00, 0x81, 4, 0, 0, 0, 0x80, 6, 0, 0, 0}, {4, 4, 6, 0}},
    };
    LoadRooms({datafile::RoomRecord{}});
    CRoom* r = Room_Data(0);
    CLayer* layer = CLayerManager::AddLayer(r, 0, "T", kLayerKindRoom);
    // Built by hand and not loaded, so that the loop can give it encodings that end too early or
    // run too long.
    auto* tilemap = new CLayerTilemapElement();
    tilemap->width = 2;
    tilemap->height = 2;
    CLayerManager::AddElement(r, layer, tilemap, true);
    for (const Case& c : cases) {
        // A copy that can be written to, because the cases are const and the element's pointer is
        // not. It lives until the end of this pass, and so through the call that reads it.
        std::vector<uint8_t> bytes = c.bytes;
        tilemap->tiles = reinterpret_cast<uint32_t*>(bytes.data());
        // The size is counted in bytes although the pointer is to 32-bit words, because lead bytes
        // lie between the words.
        tilemap->encodedBytes = uint32_t(bytes.size());
        // The flags left out count as true, so the layers, their elements and the cells are all
        // reported.
        const RValue info = Call(F_RoomGetInfo, {RoomRef(0), Bool(false), Bool(false)});
        const RValue& e = ArrayOf(Member(ArrayOf(Member(info, "layers"))->items[0], "elements"))->items[0];
        const RefCountedArray* cells = ArrayOf(Member(e, "tiles"));
        ASSERT_NE(cells, nullptr);
        std::vector<int64_t> got;
        for (int32_t k = 0; k < cells->length; ++k) got.push_back(cells->items[k].v64);
        EXPECT_EQ(got, c.cells);
    }
    // The element only borrowed bytes from a vector that is gone by now. The pointer is cleared
    // before tear-down frees the layer, so that nothing there follows it or tries to free it.
    tilemap->tiles = nullptr;
    tilemap->encodedBytes = 0;
}

// The playing room is an object apart from its table record. The width is 1234 in the one and 640
// in the other, which shows where each answer came from.
TEST_F(RoomBuiltinsTest, TheLiveFlagReadsThePlayingRoom) {
    LoadRooms({datafile::RoomRecord{}, datafile::RoomRecord{}});
    room.width = 1234;
    g_RunRoom = &room;
    // Makes room 1 the playing one. The live flag has an effect only when the room asked for has
    // this index.
    g_RunRoomIndex = 1;
    // Without the flag the table record is described, even for the room that is playing.
    EXPECT_EQ(Member(Call(F_RoomGetInfo, {RoomRef(1)}), "width")->val, 640.0);
    const RValue live = Call(F_RoomGetInfo, {RoomRef(1), Bool(false), Bool(false), Bool(false), Bool(false),
                                             Bool(false), Bool(true)});
    // The flag is the last argument, so the five before it must be given, here all as false.
    EXPECT_EQ(Member(live, "width")->val, 1234.0);
    // Another room: its table record.
    EXPECT_EQ(Member(Call(F_RoomGetInfo, {RoomRef(0), Undefined(), Undefined(), Undefined(), Undefined(),
                                         Undefined(), Bool(true)}),
                     "width")
                  ->val,
              640.0);
}

}  // namespace
