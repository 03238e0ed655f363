// Layer builtins: the registration table, and the builtins that create,
// find, list, re-order and destroy layers, choose the target room and force
// one draw depth.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "runner/Room/Background.h"
#include "runner/Code/Error.h"
#include "runner/CoreHooks.h"
#include "runner/Code/RefCountedArray.h"
#include "runner/Code/RefString.h"
#include "runner/Font/Font_Class.h"
#include "runner/Function/Function.h"
#include "runner/Graphics/TextureTable.h"
#include "runner/Object/Instance.h"
#include "runner/Object/InstanceQueues.h"
#include "runner/Room/LayerBuiltins.h"
#include "runner/Particle/Particle.h"
#include "runner/Room/Layers.h"
#include "runner/Room/LayerDraw.h"
#include "runner/Room/LayerSequenceHooks.h"
#include "runner/Room/Room.h"
#include "runner/RoomDraw/ElementDraw.h"
#include "runner/Sequence/Sequence.h"
#include "runner/Sequence/SequenceUpdate.h"
#include "runner/Sequence/TrackKeys.h"
#include "runner/Sequence/Tracks.h"
#include "runner/Sprite/Sprite_Class.h"
#include "runner/Run/Commands.h"
#include "runner/Run/FrameOrder.h"
#include "runner/Run/FrameStages.h"
#include "runner/Run/RoomTransitions.h"
#include "runner/Runner/GameFile.h"
#include "runner/Variable/VariableAccess.h"
#include "tests/runner/Room/RoomFileFixture.h"
#include "tests/runner/Run/RoomWorld.h"
#include "tests/support/BuiltinCalls.h"
#include "tests/support/Values.h"

// Only the target-room test calls this, to carry out a pending Room_Goto at once without running a
// whole frame. Both of its calls expect false back.
bool Run_HandleNewRoom();

namespace {

// A row of the expected registration table. The count is compared with argumentCount in the table
// and is not what a call enforces: layer_create stands with 2 yet accepts a lone depth, and
// tilemap_set_width stands with 1 yet is called with a map and a width. The builtins check their
// arguments themselves.
struct Name {
    const char* name;
    int32_t count;
};

// Every group's names with their counts, in the order each group lists them.
const std::vector<std::vector<Name>> kGroups = {
    {{"layer_get_id", 1}, {"layer_get_id_at_depth", 1}, {"layer_get_depth", 1}, {"layer_create", 2}, {"layer_destroy", 1}, {"layer_exists", 1}, {"layer_set_target_room", 1}, {"layer_get_target_room", 0}, {"layer_reset_target_room", 0}, {"layer_get_all", 0}, {"layer_get_name", 1}, {"layer_depth", 2}, {"layer_force_draw_depth", 2}, {"layer_is_draw_depth_forced", 0}, {"layer_get_forced_depth", 0}, {"layer_get_type", 1}},
    {{"layer_set_visible", 2}, {"layer_get_visible", 1}, {"layer_x", 2}, {"layer_y", 2}, {"layer_get_x", 1}, {"layer_get_y", 1}, {"layer_hspeed", 2}, {"layer_vspeed", 2}, {"layer_get_hspeed", 1}, {"layer_get_vspeed", 1}, {"layer_get_flexpanel_node", 1}, {"layer_script_begin", 2}, {"layer_script_end", 2}, {"layer_shader", 2}, {"layer_get_script_begin", 1}, {"layer_get_script_end", 1}, {"layer_get_shader", 1}, {"layer_get_all_elements", 1}, {"layer_get_element_layer", 1}, {"layer_get_element_type", 1}, {"layer_element_move", 2}},
    {{"layer_destroy_instances", 1}, {"layer_add_instance", 2}, {"layer_has_instance", 2}, {"instance_activate_layer", 1}, {"instance_deactivate_layer", 1}, {"layer_instance_get_instance", 1}},
    {{"layer_background_get_id", 1}, {"layer_background_exists", 2}, {"layer_background_create", 2}, {"layer_background_destroy", 1}, {"layer_background_visible", 2}, {"layer_background_htiled", 2}, {"layer_background_vtiled", 2}, {"layer_background_xscale", 2}, {"layer_background_yscale", 2}, {"layer_background_stretch", 2}, {"layer_background_blend", 2}, {"layer_background_alpha", 2}, {"layer_background_index", 2}, {"layer_background_speed", 2}, {"layer_background_sprite", 2}, {"layer_background_change", 2}, {"layer_background_get_visible", 1}, {"layer_background_get_sprite", 1}, {"layer_background_get_htiled", 1}, {"layer_background_get_vtiled", 1}, {"layer_background_get_xscale", 1}, {"layer_background_get_yscale", 1}, {"layer_background_get_stretch", 1}, {"layer_background_get_blend", 1}, {"layer_background_get_alpha", 1}, {"layer_background_get_index", 1}, {"layer_background_get_speed", 1}},
    {{"layer_particle_xscale", 2}, {"layer_particle_yscale", 2}, {"layer_particle_angle", 2}, {"layer_particle_blend", 2}, {"layer_particle_alpha", 2}, {"layer_particle_x", 2}, {"layer_particle_y", 2}, {"layer_particle_get_id", 2}, {"layer_particle_get_instance", 1}, {"layer_particle_get_system", 1}, {"layer_particle_get_xscale", 1}, {"layer_particle_get_yscale", 1}, {"layer_particle_get_angle", 1}, {"layer_particle_get_blend", 1}, {"layer_particle_get_alpha", 1}, {"layer_particle_get_x", 1}, {"layer_particle_get_y", 1}},
    {{"layer_sequence_create", 4}, {"layer_sequence_destroy", 1}, {"layer_sequence_exists", 2}, {"layer_sequence_x", 2}, {"layer_sequence_y", 2}, {"layer_sequence_angle", 2}, {"layer_sequence_xscale", 2}, {"layer_sequence_yscale", 2}, {"layer_sequence_alpha", 2}, {"layer_sequence_blend", 2}, {"layer_sequence_headpos", 2}, {"layer_sequence_headdir", 2}, {"layer_sequence_pause", 1}, {"layer_sequence_play", 1}, {"layer_sequence_speedscale", 2}, {"layer_sequence_get_x", 1}, {"layer_sequence_get_y", 1}, {"layer_sequence_get_angle", 1}, {"layer_sequence_get_xscale", 1}, {"layer_sequence_get_yscale", 1}, {"layer_sequence_get_headpos", 1}, {"layer_sequence_get_headdir", 1}, {"layer_sequence_get_sequence", 1}, {"layer_sequence_get_instance", 1}, {"layer_sequence_is_paused", 1}, {"layer_sequence_is_finished", 1}, {"layer_sequence_get_speedscale", 1}, {"layer_sequence_get_length", 1}, {"sequence_instance_exists", 1}},
    {{"layer_tilemap_get_id", 1}, {"layer_tilemap_exists", 2}, {"layer_tilemap_get_colmask", 1}, {"layer_tilemap_set_colmask", 2}, {"layer_tilemap_create", 6}, {"layer_tilemap_destroy", 1}, {"tilemap_tileset", 2}, {"tilemap_x", 2}, {"tilemap_y", 2}, {"tilemap_set", 4}, {"tilemap_set_at_pixel", 4}, {"tilemap_get_tileset", 1}, {"tilemap_get_tile_width", 1}, {"tilemap_get_tile_height", 1}, {"tilemap_get_width", 1}, {"tilemap_get_height", 1}, {"tilemap_set_width", 1}, {"tilemap_set_height", 1}, {"tilemap_get_x", 1}, {"tilemap_get_y", 1}, {"tilemap_get", 3}, {"tilemap_get_at_pixel", 3}, {"tilemap_get_cell_x_at_pixel", 3}, {"tilemap_get_cell_y_at_pixel", 3}, {"tilemap_clear", 2}, {"draw_tilemap", 3}, {"draw_tile", 5}, {"tilemap_set_global_mask", 1}, {"tilemap_get_global_mask", 0}, {"tilemap_set_mask", 2}, {"tilemap_get_mask", 1}, {"tilemap_get_frame", 1}, {"tile_set_empty", 1}, {"tile_set_index", 2}, {"tile_set_flip", 2}, {"tile_set_mirror", 2}, {"tile_set_rotate", 2}, {"tile_get_empty", 1}, {"tile_get_index", 1}, {"tile_get_flip", 1}, {"tile_get_mirror", 1}, {"tile_get_rotate", 1}},
    {{"layer_sprite_get_id", 2}, {"layer_sprite_exists", 2}, {"layer_sprite_create", 4}, {"layer_sprite_destroy", 1}, {"layer_sprite_change", 2}, {"layer_sprite_index", 2}, {"layer_sprite_speed", 2}, {"layer_sprite_xscale", 2}, {"layer_sprite_yscale", 2}, {"layer_sprite_angle", 2}, {"layer_sprite_blend", 2}, {"layer_sprite_alpha", 2}, {"layer_sprite_x", 2}, {"layer_sprite_y", 2}, {"layer_sprite_get_sprite", 1}, {"layer_sprite_get_index", 1}, {"layer_sprite_get_speed", 1}, {"layer_sprite_get_xscale", 1}, {"layer_sprite_get_yscale", 1}, {"layer_sprite_get_angle", 1}, {"layer_sprite_get_blend", 1}, {"layer_sprite_get_alpha", 1}, {"layer_sprite_get_x", 1}, {"layer_sprite_get_y", 1}},
    {{"layer_text_get_id", 2}, {"layer_text_exists", 2}, {"layer_text_create", 5}, {"layer_text_destroy", 1}, {"layer_text_x", 2}, {"layer_text_y", 2}, {"layer_text_angle", 2}, {"layer_text_xscale", 2}, {"layer_text_yscale", 2}, {"layer_text_blend", 2}, {"layer_text_alpha", 2}, {"layer_text_font", 2}, {"layer_text_xorigin", 2}, {"layer_text_yorigin", 2}, {"layer_text_origin", 2}, {"layer_text_text", 2}, {"layer_text_halign", 2}, {"layer_text_valign", 2}, {"layer_text_charspacing", 2}, {"layer_text_linespacing", 2}, {"layer_text_paragraphspacing", 2}, {"layer_text_framew", 2}, {"layer_text_frameh", 2}, {"layer_text_wrap", 2}, {"layer_text_wrapmode", 2}, {"layer_text_get_x", 1}, {"layer_text_get_y", 1}, {"layer_text_get_xscale", 1}, {"layer_text_get_yscale", 1}, {"layer_text_get_angle", 1}, {"layer_text_get_blend", 1}, {"layer_text_get_alpha", 1}, {"layer_text_get_font", 1}, {"layer_text_get_xorigin", 1}, {"layer_text_get_yorigin", 1}, {"layer_text_get_origin", 1}, {"layer_text_get_text", 1}, {"layer_text_get_halign", 1}, {"layer_text_get_valign", 1}, {"layer_text_get_charspacing", 1}, {"layer_text_get_linespacing", 1}, {"layer_text_get_paragraphspacing", 1}, {"layer_text_get_framew", 1}, {"layer_text_get_frameh", 1}, {"layer_text_get_wrap", 1}, {"layer_text_get_wrapmode", 1}},
    {{"layer_tile_exists", 2}, {"layer_tile_create", 8}, {"layer_tile_destroy", 1}, {"layer_tile_change", 2}, {"layer_tile_xscale", 2}, {"layer_tile_yscale", 2}, {"layer_tile_blend", 2}, {"layer_tile_alpha", 2}, {"layer_tile_x", 2}, {"layer_tile_y", 2}, {"layer_tile_region", 5}, {"layer_tile_visible", 2}, {"layer_tile_get_sprite", 1}, {"layer_tile_get_xscale", 1}, {"layer_tile_get_yscale", 1}, {"layer_tile_get_blend", 1}, {"layer_tile_get_alpha", 1}, {"layer_tile_get_x", 1}, {"layer_tile_get_y", 1}, {"layer_tile_get_region", 1}, {"layer_tile_get_visible", 1}},
    {{"tileset_get_name", 1}, {"tileset_get_info", 1}},
    {{"tileset_get_texture", 1}, {"tileset_get_uvs", 1}},
};

// Builds a string argument. The flags and kind are set first, so that RValue_InitString starts
// from a well-defined undefined value and not from whatever the stack held. A call releases its
// arguments, so build a new value for every call and don't keep one to pass twice.
RValue Text(const char* s) {
    RValue v;
    v.flags = 0;
    v.kind = VALUE_UNDEFINED;
    RValue_InitString(&v, s);
    return v;
}

// Builds a layer ref from a bare id without looking the layer up, so a test can also hand over the
// id of a layer that has gone or that lives in another room.
RValue LayerRef(int32_t id) {
    RValue v = Undefined();
    LayerRef_Set(&v, id);
    return v;
}

// A sequence of the manager whose sprite-frames track has count keyframes of
// the given length, back to back from 0, showing frames first, first + 1, ...
CSequence* SpriteFramesSequence(int32_t count, float length, int32_t first) {
    // The manager owns the result, so a test drops it with CSequenceManager::Clear, which TearDown
    // calls as well. The length and playback mode of the sequence itself are left for the caller
    // to set. Called with (4, 2, 0), the loop makes keys at 0, 2, 4 and 6, each two long, showing
    // frames 0, 1, 2 and 3.
    CSequence* sequence = CSequenceManager::NewSequence();
    auto* track = static_cast<CSequenceStoreTrack<CSpriteFramesTrackKey>*>(SequenceTrack_Create(eTrack_SpriteFrames));
    sequence->AddTrack(track, false);
    for (int32_t k = 0; k < count; ++k) {
        auto* map = new ChannelMap<CSpriteFramesTrackKey>();
        auto* key = new CSpriteFramesTrackKey();
        key->imageIndex = first + k;
        map->Set(0, key);
        // EXPECT and not ASSERT, because googletest allows the ASSERT macros only in functions
        // that return void. A refused keyframe therefore fails the test, but the helper still
        // returns the sequence.
        EXPECT_TRUE(track->Store()->AddKeyframe(float(k) * length, length, false, false, map));
    }
    return sequence;
}

// Runs layer builtins by name against one hand-made room, which serves as the running room. Two
// channels carry what a builtin says: errors land in g_LastErrorMessage, which Call empties first,
// while plain warnings pile up in the released text for the whole test. Which of the two a test
// looks at is part of what it pins down.
class LayerBuiltinsTest : public RoomWorld {
protected:
    // The function table is emptied before the layer builtins are registered, so it holds nothing
    // else and the registration test can rely on exact positions and on the total. The id counters
    // are saved here because tests overwrite them and they are global. The target room starts at
    // -1, which means the running room.
    void SetUp() override {
        RoomWorld::SetUp();
        g_RunRoom = &room;
        Layers_InstallServices();
        Function_FreeTable();
        Builtins_RegisterLayers();
        m_savedNext = g_LayerNextId;
        m_savedMax = g_LayerMaxDataId;
        g_LastErrorMessage[0] = 0;
        g_LayerTargetRoom = -1;
    }
    // Undoes global state as well as the room. g_RunRoom is pointed back at the fixture's room
    // because tests that call Run_Start leave another room there. Instances are freed before the
    // layers they stand on, and the kept values in calls go before anything they might refer to.
    // Wad_FirstPass with null withdraws the image that Load announced, since those bytes belong to
    // this fixture.
    void TearDown() override {
        calls.Clear();
        CSequenceManager::Clear();
        g_RunRoom = &room;
        room.FreeActiveInstances(false);
        room.FreeDeactivatedInstances(false);
        CLayerManager::FreeRoomLayers(&room);
        Run_ClearDepthChanges();
        Run_FreeRoomCopies();
        CLayerManager::FreeKeptUILayers();
        Wad_FirstPass(nullptr, 0);
        g_FrameStages.applyDepthChanges = nullptr;
        g_FrameStages.applyLayerElementRemovals = nullptr;
        g_LayerNextId = m_savedNext;
        g_LayerMaxDataId = m_savedMax;
        g_LayerTargetRoom = -1;
        g_LayerForceDrawDepth = 0;
        g_LayerForcedDrawDepth = 0;
        Function_FreeTable();
        RoomWorld::TearDown();
    }
    // The message is emptied before each call, so a check on it always speaks of the latest call,
    // and an expected empty string proves that no error was raised. Read what you need from the
    // returned reference before the next Call, as the tests here do.
    const RValue& Call(const char* name, std::vector<RValue> args = {}) {
        g_LastErrorMessage[0] = 0;
        return calls.Call(name, std::move(args));
    }
    // Reads the number field whatever the kind of the result, so it suits numbers and bools only.
    // Use RefOf for layer refs, and read v32 for results of kind VALUE_INT32, as the text
    // alignment test does.
    double Real(const char* name, std::vector<RValue> args = {}) { return Call(name, std::move(args)).val; }
    // The index of a layer ref result (fails on anything else).
    int32_t RefOf(const RValue& v) {
        // These are EXPECTs, so a wrong kind or type fails the test but an index is still returned
        // and the test runs on. An index of -1 inside a proper layer ref is the builtins' way of
        // saying that there is no such layer, and it passes both checks.
        EXPECT_EQ(RValue_Kind(&v), uint32_t(VALUE_REF));
        EXPECT_EQ(RValue_RefType(&v), kRefTypeLayer);
        return RValue_RefIndex(&v);
    }
    // Turns an array of layer refs into ids in array order. Anything that isn't an array records a
    // failure and yields an empty list; the explicit failure matters because an empty list is also
    // a valid expected answer, when a room has only dynamic layers.
    std::vector<int32_t> RefsOf(const RValue& v) {
        std::vector<int32_t> ids;
        if (RValue_Kind(&v) != VALUE_ARRAY || v.pRefArray == nullptr) {
            ADD_FAILURE() << "not an array";
            return ids;
        }
        for (int32_t k = 0; k < v.pRefArray->length; ++k) ids.push_back(RefOf(v.pRefArray->items[k]));
        return ids;
    }
    // Lists the layers in their linked order, which is the order tests compare against. With no
    // argument it walks the fixture's own room and not g_RunRoom; after Run_Start the two differ,
    // so pass the room you mean.
    std::vector<CLayer*> Layers(CRoom* r = nullptr) {
        std::vector<CLayer*> v;
        for (CLayer* l = (r != nullptr ? r : &room)->layers.first; l != nullptr; l = l->next) v.push_back(l);
        return v;
    }
    // As RoomWorld::LoadRooms, with the image known as the game data first.
    void Load(const std::vector<std::optional<datafile::RoomRecord>>& rooms) {
        // Builds a room file, then a small header that gives the room order. For two rooms the
        // header is 44 + 4 + 8 + 8 = 64 bytes: the count 2 at offset 44, the indices 0 and 1 at 48
        // and 52, and zeros after them. The file is kept in the fixture because the loaded data
        // refers to an image that was announced by address. A failed ASSERT leaves only this
        // function, so the calling test goes on.
        file = BuildRooms(rooms);
        Wad_FirstPass(file.bytes.data(), file.bytes.size());
        g_ErrorNotedWhileSuppressed = 0;
        ASSERT_TRUE(file.Load()) << errors.Text();
        std::vector<uint8_t> header(44 + 4 + 4 * rooms.size() + 8, 0);
        const uint32_t count = uint32_t(rooms.size());
        std::memcpy(header.data() + 44, &count, 4);
        for (uint32_t k = 0; k < count; ++k) std::memcpy(header.data() + 48 + 4 * k, &k, 4);
        ASSERT_TRUE(Room_LoadOrder(header.data(), uint32_t(header.size()), 7));
    }

    // An instance of object 0 (which must exist) on a dynamic layer by depth.
    CInstance* At(float depth) { return room.CreateInstanceAtDepth(0, 0, depth, 0); }

    // Holds the values that calls return, so Call can hand out a reference. TearDown clears it
    // first.
    BuiltinCalls calls;

private:
    // The values of the two global id counters from before the test, put back in TearDown so that
    // ids given out here don't shift those of later tests.
    int32_t m_savedNext = 0, m_savedMax = 0;
};

// Three checks together prove that the table holds exactly the listed names: the table has 253
// entries, the groups list 253 names, and no two names share a position. Adding a builtin
// therefore means changing both the number and a group, and the 252 below if the addition moves
// the end of the table.
TEST_F(LayerBuiltinsTest, RegistrationAddsEveryGroupInOrderWithOneBodyUnderTwoNames) {
    ASSERT_EQ(g_BuiltinFunctionCount, 253);
    std::vector<int32_t> positions;
    for (const std::vector<Name>& group : kGroups) {
        // The order is checked inside a group only, so this starts again at -1 for each one.
        // Groups may interleave in the table: layer_get_type is listed in the first group but
        // stands behind layer_has_instance of the third.
        int32_t last = -1;
        for (const Name& n : group) {
            int32_t index = -1;
            ASSERT_TRUE(Function_Find(n.name, &index)) << n.name;
            EXPECT_EQ(g_BuiltinFunctions[index].argumentCount, n.count) << n.name;
            EXPECT_GT(index, last) << n.name << " stands out of its group's order";
            last = index;
            positions.push_back(index);
        }
    }
    // Sorting brings equal positions side by side, which is all that adjacent_find can detect.
    std::sort(positions.begin(), positions.end());
    EXPECT_EQ(std::adjacent_find(positions.begin(), positions.end()), positions.end()) << "a name twice";
    int32_t sprite = -1, change = -1, sequence = -1, text = -1, tileElement = -1, byIndex = -1;
    Function_Find("layer_background_sprite", &sprite);
    Function_Find("layer_background_change", &change);
    // Two table rows carry the same function pointer, so the two names can't drift apart in
    // behaviour.
    EXPECT_EQ(g_BuiltinFunctions[sprite].function, g_BuiltinFunctions[change].function);
    // Whole blocks: the tile elements, then instance by index, then sequences,
    // particles and text last.
    Function_Find("layer_tile_get_visible", &tileElement);
    Function_Find("layer_instance_get_instance", &byIndex);
    Function_Find("layer_sequence_create", &sequence);
    Function_Find("layer_text_get_wrapmode", &text);
    EXPECT_EQ(byIndex, tileElement + 1);
    EXPECT_EQ(sequence, byIndex + 1);
    // The last position of a table of 253 entries, so nothing is registered after the text
    // builtins.
    EXPECT_EQ(text, 252);
    int32_t getType = -1, hasInstance = -1;
    Function_Find("layer_get_type", &getType);
    Function_Find("layer_has_instance", &hasInstance);
    EXPECT_GT(getType, hasInstance) << "layer_get_type closes the first block";
}

TEST_F(LayerBuiltinsTest, CreateNamesKindsAndPlacesLayers) {
    // The counter is raised before it is used, so 25 gives the first layer id 26. An unnamed layer
    // takes its name from the id in lower-case hexadecimal: 26 is 0x1a, hence _layer_1a.
    g_LayerNextId = 25;
    g_LayerMaxDataId = 20;
    EXPECT_EQ(RefOf(Call("layer_create", {Num(100)})), 26);
    CLayer* first = CLayerManager::GetLayerFromID(&room, 26);
    ASSERT_NE(first, nullptr);
    EXPECT_STREQ(first->name, "_layer_1a");
    EXPECT_EQ(RefOf(Call("layer_create", {Num(100)})), 27);
    CLayer* second = CLayerManager::GetLayerFromID(&room, 27);
    // A layer made directly at depth 0, so that the three named layers created below at the same
    // depth have an equal to be placed behind.
    CLayer* zero = CLayerManager::AddLayer(&room, 0, "zero", kLayerKindRoom);
    struct Case {
        const char* name;
        int32_t kind;
    };
    // Kept in creation order for the list comparison below. The kind comes from the name alone,
    // and the third case shows that the match has limits: GUI_LAYER makes an ordinary room layer.
    std::vector<CLayer*> made;
    for (Case c : {Case{"my_gui_layer", kLayerKindUiView}, {"x_gui_gui_layer", kLayerKindUiGui},
                   {"GUI_LAYER", kLayerKindRoom}}) {
        CLayer* l = CLayerManager::GetLayerFromID(&room, RefOf(Call("layer_create", {Num(0), Text(c.name)})));
        ASSERT_NE(l, nullptr) << c.name;
        EXPECT_EQ(l->kind, c.kind) << c.name;
        // Asked by name and not by id, so this also shows that a layer of a UI kind can be found
        // among the room's layers by its name.
        EXPECT_EQ(Real("layer_get_type", {Text(c.name)}), c.kind) << c.name;
        made.push_back(l);
    }
    // UI kinds keep their place among the room layers, after equal depths.
    EXPECT_EQ(Layers(), (std::vector<CLayer*>{zero, made[0], made[1], made[2], first, second}));
    // A refused create still answers with a layer ref, of index -1, so a script can pass the
    // result on as a layer that isn't found.
    EXPECT_EQ(RefOf(Call("layer_create", {})), -1);
    EXPECT_STREQ(g_LastErrorMessage, "layer_create() - must have at least 1 argument");
}

TEST_F(LayerBuiltinsTest, IdsAtDepthAndTheListSkipDynamicLayers) {
    // A dynamic layer at the very depth asked for below, so that both lists have something to
    // leave out.
    CLayerManager::NewDynamicLayer(&room, 100);
    EXPECT_EQ(RefsOf(Call("layer_get_all")), std::vector<int32_t>{}) << "only dynamic layers";
    // Unlike layer_get_all, which answers with an empty array, a depth without a layer gives an
    // array of one ref with index -1. Code that reads the first item always finds one.
    EXPECT_EQ(RefsOf(Call("layer_get_id_at_depth", {Num(100)})), std::vector<int32_t>{-1});
    CLayer* a = CLayerManager::AddLayer(&room, 0, "a", kLayerKindRoom);
    CLayer* b = CLayerManager::AddLayer(&room, 100, "b", kLayerKindRoom);
    CLayer* c = CLayerManager::AddLayer(&room, 100, "c", kLayerKindRoom);
    const int32_t d = RefOf(Call("layer_create", {Num(100)}));
    // Dynamic layers do count for placement, although the listing builtins skip them: the new
    // layer goes behind every layer of depth 100, whatever its kind.
    EXPECT_EQ(Layers().back()->id, d) << "after both depth-100 layers and the dynamic one";
    EXPECT_EQ(RefsOf(Call("layer_get_id_at_depth", {Num(100)})), (std::vector<int32_t>{b->id, c->id, d}));
    EXPECT_EQ(RefsOf(Call("layer_get_all")), (std::vector<int32_t>{a->id, b->id, c->id, d}));
    // A wrong count gives undefined and not an array, which sets it apart from the one-item answer
    // for a depth where nothing was found.
    EXPECT_EQ(RValue_Kind(&Call("layer_get_id_at_depth", {})), uint32_t(VALUE_UNDEFINED));
    EXPECT_STREQ(g_LastErrorMessage, "layer_get_id_at_depth() - takes a single argument");
}

TEST_F(LayerBuiltinsTest, LayersAreFoundByNameIgnoringCaseOrByHandle) {
    CLayer* l = CLayerManager::AddLayer(&room, 5, "Instances", kLayerKindRoom);
    // The name is a number in text form, and the layer's id is something else. That lets
    // layer_get_id with 42 show that it looks up names only and doesn't take the number for an id.
    CLayer* named42 = CLayerManager::AddLayer(&room, 6, "42", kLayerKindRoom);
    EXPECT_EQ(RefOf(Call("layer_get_id", {Text("INSTANCES")})), l->id);
    EXPECT_EQ(RefOf(Call("layer_get_id", {Num(42)})), named42->id) << "a number is read as text";
    EXPECT_EQ(RefOf(Call("layer_get_id", {Text("none")})), -1);
    // Each call releases its arguments: every call gets a fresh value.
    const std::vector<RValue (*)(int32_t)> forms = {
        [](int32_t) { return Text("instances"); }, [](int32_t id) { return LayerRef(id); },
        [](int32_t id) { return Num(id); }, [](int32_t id) { return Int32(id); }};
    for (size_t k = 0; k < forms.size(); ++k) {
        EXPECT_EQ(Real("layer_get_depth", {forms[k](l->id)}), 5) << k;
        EXPECT_EQ(Real("layer_exists", {forms[k](l->id)}), 1) << k;
    }
    // A ref of another type, undefined and a missing layer.
    RValue sprite;
    // The index is that of a real layer, and only the type bits above it differ. A lookup that
    // ignored the type would find the layer, so the answer 0 proves that the type is checked.
    RValue_FromAssetRef(&sprite, (1 << 24) | l->id);
    EXPECT_EQ(Real("layer_exists", {sprite}), 0);
    EXPECT_NE(std::string(g_LastErrorMessage).find("argument 1 incorrect type (sprite) expecting a layer"),
              std::string::npos) << g_LastErrorMessage;
    // Two different failures give the same -1 here: an argument of the wrong type raises an error,
    // while a number that names no layer only adds a warning to the released text. Scripts can't
    // tell them apart by the result.
    EXPECT_EQ(Real("layer_get_depth", {Undefined()}), -1);
    EXPECT_NE(std::string(g_LastErrorMessage).find("incorrect type (undefined) expecting a layer"),
              std::string::npos) << g_LastErrorMessage;
    EXPECT_EQ(Real("layer_exists", {Num(9999)}), 0);
    EXPECT_EQ(Real("layer_get_depth", {Num(9999)}), -1);
    EXPECT_NE(std::string(released.Text()).find("layer_get_depth() - layer not found in current room\n"),
              std::string::npos);
    EXPECT_EQ(Real("layer_get_type", {Num(9999)}), -1);
    const RValue& name = Call("layer_get_name", {LayerRef(l->id)});
    ASSERT_EQ(RValue_Kind(&name), uint32_t(VALUE_STRING));
    EXPECT_STREQ(RValue_StringText(&name), "Instances");
    // A dynamic layer has no name of its own, and its name reads as an empty string.
    const RValue& unnamed = Call("layer_get_name", {Num(CLayerManager::NewDynamicLayer(&room, 9)->id)});
    EXPECT_STREQ(RValue_StringText(&unnamed), "");
}

// Every count-checking builtin refuses a wrong count with its own text and
// returns its default.
TEST_F(LayerBuiltinsTest, WrongCountsRaiseTheBuiltinsOwnText) {
    // The expected default differs from builtin to builtin, so each row carries its own:
    // layer_exists answers 0, while the others in this table answer -1.
    struct Case {
        const char* builtin;
        std::vector<RValue> args;
        const char* message;
        double result;
    };
    const std::vector<Case> cases = {
        {"layer_destroy", {}, "layer_destroy() - wrong number of arguments", -1},
        {"layer_exists", {}, "layer_exists() - wrong number of arguments", 0},
        {"layer_get_depth", {Num(1), Num(2)}, "layer_get_depth() - wrong number of arguments", -1},
        {"layer_get_all", {Num(1)}, "layer_get_all() - doesn't take any arguments", -1},
        {"layer_get_name", {}, "layer_get_name() - takes a layer name or ID", -1},
        {"layer_depth", {Num(1)}, "layer_depth() - wrong number of parameters", -1},
    };
    for (const Case& c : cases) {
        // The arguments are copied out of the table for the call. That works since a row holds
        // plain numbers at most; a string value must be built afresh for every call.
        const RValue& r = Call(c.builtin, c.args);
        EXPECT_STREQ(g_LastErrorMessage, c.message) << c.builtin;
        EXPECT_EQ(r.val, c.result) << c.builtin;
    }
    // Checked outside the table because its default is a layer ref, which a comparison of the
    // number field wouldn't cover.
    EXPECT_EQ(RefOf(Call("layer_get_id", {})), -1);
    EXPECT_STREQ(g_LastErrorMessage, "layer_get_id() - takes a single argument");
    Call("layer_force_draw_depth", {Num(1)});
    EXPECT_STREQ(g_LastErrorMessage, "layer_force_draw_depth() - takes two parameters");
    EXPECT_EQ(g_LayerForceDrawDepth, 0) << "a refused call changes nothing";
}

TEST_F(LayerBuiltinsTest, DepthMovesTheLayerAndItsInstancesButNeverAUiLayer) {
    AddObject(0, "obj_a");
    CLayer* l = CLayerManager::AddLayer(&room, 10, "inst", kLayerKindRoom);
    CLayer* far = CLayerManager::AddLayer(&room, 50, "far", kLayerKindRoom);
    CInstance* i = room.CreateInstanceOnLayer(0, 0, l, 0);
    CInstance* j = room.CreateInstanceOnLayer(0, 0, l, 0);
    // Creating the instances may itself have queued depth changes. Emptying the queue here lets
    // the count below start from 0 and speak of layer_depth alone.
    Run_ClearDepthChanges();
    Call("layer_depth", {Text("inst"), Num(60)});
    EXPECT_EQ(l->depth, 60);
    // The layer list is kept sorted by depth, so going from 10 to 60 carries the layer past the
    // one at 50. Setting the number without moving the layer would leave the list out of order.
    EXPECT_EQ(Layers(), (std::vector<CLayer*>{far, l}));
    EXPECT_EQ(i->depth, 60.0f);
    EXPECT_EQ(j->depth, 60.0f);
    EXPECT_EQ(g_DepthChangeCount, 2);
    // The first two changes are still queued, because nothing has applied them yet. The queue
    // therefore holds each instance once, and its count stays at 2 while the depths move on to 70.
    Call("layer_depth", {Text("inst"), Num(70)});
    EXPECT_EQ(g_DepthChangeCount, 2) << "queued instances are not added again";
    // Applies the queued depth changes. An instance whose depth changes by itself would be placed
    // by that depth; here the layer moved along with its instances, so they must keep their layer
    // and the layer its two elements.
    UpdateActiveLists();
    EXPECT_EQ(i->layer, l->id) << "the instances stay on their layer";
    EXPECT_EQ(l->elements.count, 2);

    CLayer* ui = CLayerManager::AddLayer(&room, 0, "ui", kLayerKindUiView);
    // The new depth equals the old one, so only the kind of the layer can be the reason for the
    // refusal. It is an error, whereas a layer that isn't found gives a warning.
    Call("layer_depth", {LayerRef(ui->id), Num(0)});
    EXPECT_STREQ(g_LastErrorMessage, "Can't set depth on a UI layer") << "even at the same depth";
    Call("layer_depth", {Text("missing"), Num(0)});
    EXPECT_NE(std::string(released.Text()).find("layer_depth() - can't find specified layer\n"),
              std::string::npos);
}

TEST_F(LayerBuiltinsTest, DestroyRemovesTheLayerAndItsInstancesWithTheirEvents) {
    TracedObject(0, "obj_a");
    CLayer* l = CLayerManager::AddLayer(&room, 0, "instances", kLayerKindRoom);
    // The id is noted beforehand because the layer is gone after the call and its memory mustn't
    // be read.
    const int32_t id = l->id;
    CInstance* i = room.CreateInstanceOnLayer(0, 0, l, 0);
    i->instanceFlags |= kInstanceCreated;
    // The return value is -1 whether or not a layer was destroyed, as the second call below shows.
    // Only looking the layer up, or reading the warning, tells the two cases apart.
    EXPECT_EQ(Real("layer_destroy", {Text("Instances")}), -1);
    EXPECT_EQ(CLayerManager::GetLayerFromID(&room, id), nullptr);
    // The instance is only marked as destroyed at this point and still exists, which is why its
    // flags can be read after the layer has gone.
    EXPECT_NE(i->instanceFlags & kInstanceDestroyed, 0u);
    // The order matters: Destroy runs before CleanUp, and both have run by the time the builtin
    // returns.
    EXPECT_EQ(RoomTrace(), (std::vector<std::string>{"obj_a Destroy", "obj_a CleanUp"}));
    EXPECT_EQ(Real("layer_destroy", {Text("Instances")}), -1);
    EXPECT_NE(std::string(released.Text()).find("layer_destroy() - layer not found in current room\n"),
              std::string::npos);
}

TEST_F(LayerBuiltinsTest, ForcedDrawDepthIsClampedAndReadByTheRoomDraw) {
    // The depth is clamped to the range from -16000 to 16000 when it is stored, so the getter and
    // the room draw see the same limited value: 20000 becomes 16000 in both.
    Call("layer_force_draw_depth", {Bool(true), Num(20000)});
    EXPECT_EQ(Real("layer_is_draw_depth_forced"), 1);
    EXPECT_EQ(Real("layer_get_forced_depth"), 16000);
    float depth = 0;
    ASSERT_TRUE(RoomDraw_ForcedDepth(&depth));
    EXPECT_EQ(depth, 16000.0f);
    // While a depth is forced, the depth of the layer being drawn is ignored, so asking for -50
    // leaves the drawing depth at 16000.
    RoomDraw_SetDrawDepth(-50);
    EXPECT_EQ(g_GR_Depth, 16000.0f) << "every layer draws at the forced depth";
    // Switching the force off still stores the depth that came along, clamped to -16000. The
    // getter reports it, but the room draw goes by the flag and uses the -50 it is given below.
    Call("layer_force_draw_depth", {Bool(false), Num(-20000)});
    EXPECT_EQ(Real("layer_is_draw_depth_forced"), 0);
    EXPECT_EQ(Real("layer_get_forced_depth"), -16000);
    RoomDraw_SetDrawDepth(-50);
    EXPECT_EQ(g_GR_Depth, -50.0f);
}

// With the target naming a room that is not kept persistent, the layer
// builtins edit the room's data: the running room sees the change on its
// next entry. An index that names no room falls back to the running room.
TEST_F(LayerBuiltinsTest, TargetRoomEditsTheRoomDataUntilItIsEnteredAgain) {
    Load({NamedRoom("rm_0"), NamedRoom("rm_1")});
    Run_Start(false);
    ASSERT_NE(g_RunRoom, nullptr);
    // The running room is an object of its own, apart from the data that Room_Data returns for the
    // same index. The test lives off that difference: the new layer turns up in one of them and
    // not in the other.
    CRoom* running = g_RunRoom;
    Call("layer_set_target_room", {Num(0)});
    EXPECT_EQ(Real("layer_get_target_room"), 0);
    const int32_t made = RefOf(Call("layer_create", {Num(5), Text("late")}));
    EXPECT_EQ(CLayerManager::GetLayerFromID(running, made), nullptr);
    EXPECT_NE(CLayerManager::GetLayerFromID(Room_Data(0), made), nullptr);
    EXPECT_EQ(Real("layer_exists", {Text("late")}), 1) << "the target is the room data";

    // The setter stores the index without checking it, so the getter gives 77 back. The fallback
    // to the running room happens each time a builtin looks for its room, and the running room
    // doesn't have the new layer yet.
    Call("layer_set_target_room", {Num(77)});
    EXPECT_EQ(Real("layer_get_target_room"), 77);
    EXPECT_EQ(Real("layer_exists", {Text("late")}), 0) << "no such room: the running room";
    Call("layer_reset_target_room");
    EXPECT_EQ(Real("layer_get_target_room"), -1);

    // Leaving for room 1 and coming back makes room 0 be set up from its data again, and this time
    // the data holds the added layer. The target was reset before, so the last checks look at the
    // running room.
    Room_Goto(1);
    EXPECT_FALSE(Run_HandleNewRoom());
    Room_Goto(0);
    EXPECT_FALSE(Run_HandleNewRoom());
    EXPECT_EQ(Real("layer_exists", {Text("late")}), 1) << "entered again";
    // g_RunRoom is read again and not taken from running, which points to the room of the earlier
    // visit.
    EXPECT_NE(CLayerManager::GetLayerFromID(g_RunRoom, made), nullptr);
}

TEST_F(LayerBuiltinsTest, AddingAnInstanceGivesItANewElementAtTheHeadAndTheLayersDepth) {
    AddObject(0, "obj_a");
    CLayer* l = CLayerManager::AddLayer(&room, 30, "inst", kLayerKindRoom);
    CInstance* a = room.CreateInstanceOnLayer(0, 0, l, 0);
    CInstance* b = room.CreateInstanceOnLayer(0, 0, l, 0);
    // New instance elements go to the front of a room layer's list, so a, created first, stands
    // second. That puts a where a move to the front can be seen.
    ASSERT_EQ(l->elements.head->next, RoomInstanceElementMap_Find(&room, a->id)) << "b went to the head";
    const int32_t oldElement = RoomInstanceElementMap_Find(&room, a->id)->id;
    // A depth unlike the layer's 30, so that the check below can tell that the builtin sets it.
    a->depth = 5;
    Call("layer_add_instance", {Text("inst"), Num(a->id)});
    CLayerInstanceElement* e = RoomInstanceElementMap_Find(&room, a->id);
    ASSERT_NE(e, nullptr);
    // Adding an instance to the layer it already stands on isn't skipped: the old element is
    // dropped and a new one with another id takes the front. An element id that a script kept from
    // before no longer fits. The count stays at 2, so the old element really left.
    EXPECT_NE(e->id, oldElement);
    EXPECT_EQ(l->elements.head, e);
    EXPECT_EQ(l->elements.count, 2);
    EXPECT_EQ(a->depth, 30.0f);

    // Onto another layer: the dynamic layer it leaves empty goes.
    CInstance* c = At(77);
    const int32_t dynamicId = c->layer;
    Call("layer_add_instance", {LayerRef(l->id), Num(c->id)});
    EXPECT_EQ(CLayerManager::GetLayerFromID(&room, dynamicId), nullptr);
    EXPECT_EQ(c->layer, l->id);
    // Onto the dynamic layer it stands on alone: it stays there.
    CInstance* d = At(88);
    CLayer* alone = CLayerManager::GetLayerFromID(&room, d->layer);
    // Here the old element is removed from, and the new one added to, the same dynamic layer,
    // which would be empty in between. Removing the layer at that moment would leave the instance
    // on a layer that no longer exists.
    Call("layer_add_instance", {LayerRef(alone->id), Num(d->id)});
    EXPECT_EQ(CLayerManager::GetLayerFromID(&room, d->layer), alone);
    EXPECT_EQ(alone->elements.count, 1);
    (void)b;

    // In the running room an instance id that isn't found is an error. For a room that isn't
    // running the id is simply recorded, as the next test shows.
    Call("layer_add_instance", {Text("inst"), Num(123456)});
    EXPECT_STREQ(g_LastErrorMessage, "layer_add_instance() - could not find specified instance");
    Call("layer_add_instance", {Text("nowhere"), Num(a->id)});
    EXPECT_STREQ(g_LastErrorMessage, "layer_add_instance() - could not find specified layer in current room");
    Call("layer_add_instance", {Text("inst")});
    EXPECT_STREQ(g_LastErrorMessage, "layer_add_instance() - wrong number of arguments");
}

TEST_F(LayerBuiltinsTest, AddingToARoomThatIsNotRunningRecordsTheInstanceId) {
    Load({NamedRoom("rm_0"), NamedRoom("rm_1")});
    Run_Start(false);
    CRoom* data = Room_Data(1);
    ASSERT_NE(data, nullptr);
    CLayer* dyn = CLayerManager::NewDynamicLayer(data, 40);
    // Noted because this dynamic layer is removed later in the test, after which only its id can
    // still be used, to show that it is gone.
    const int32_t dynId = dyn->id;
    CLayer* target = CLayerManager::AddLayer(data, 10, "target", kLayerKindRoom);
    Call("layer_set_target_room", {Num(1)});
    // No instance with this id exists. The target room isn't running, so the element just keeps
    // the id and leaves its instance pointer null.
    Call("layer_add_instance", {Text("target"), Num(100500)});
    CLayerInstanceElement* first = RoomInstanceElementMap_Find(data, 100500);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->layer, target);
    EXPECT_EQ(first->instance, nullptr) << "bound when the room is entered";
    // Moved to a dynamic layer, then back: the emptied dynamic layer goes only
    // when the element does not return to it.
    Call("layer_add_instance", {LayerRef(dynId), Num(100500)});
    // The layer target is left empty too, yet it stays, because only dynamic layers are removed
    // once nothing stands on them.
    EXPECT_EQ(target->elements.count, 0);
    EXPECT_EQ(RoomInstanceElementMap_Find(data, 100500)->layer, dyn);
    // Taking the element off and putting it back on the same dynamic layer mustn't remove that
    // layer halfway, the same rule as for an instance in the running room.
    Call("layer_add_instance", {LayerRef(dynId), Num(100500)});
    ASSERT_EQ(CLayerManager::GetLayerFromID(data, dynId), dyn) << "re-added to its own layer";
    EXPECT_EQ(dyn->elements.count, 1);
    // This time the element goes elsewhere, so the emptied dynamic layer is removed. Its pointer
    // dyn is stale from here on, and the check goes by the id.
    Call("layer_add_instance", {Text("target"), Num(100500)});
    EXPECT_EQ(CLayerManager::GetLayerFromID(data, dynId), nullptr);
    EXPECT_EQ(RoomInstanceElementMap_Find(data, 100500)->layer, target);
    EXPECT_EQ(target->elements.count, 1);
}

TEST_F(LayerBuiltinsTest, HasInstanceByIdOrByObjectAlongTheParentChain) {
    CObject* parent = AddObject(0, "obj_parent");
    CObject* child = AddObject(1, "obj_child");
    AddObject(2, "obj_other");
    // Both the pointer and the index of the parent are set by hand, so the chain is complete
    // whichever of the two a lookup follows.
    child->parent = parent;
    child->parentIndex = 0;
    CLayer* l = CLayerManager::AddLayer(&room, 0, "l", kLayerKindRoom);
    CLayer* elsewhere = CLayerManager::AddLayer(&room, 9, "elsewhere", kLayerKindRoom);
    CInstance* kid = room.CreateInstanceOnLayer(0, 0, l, 1);
    CInstance* away = room.CreateInstanceOnLayer(0, 0, elsewhere, 2);
    struct Case {
        double value;
        bool has;
    };
    // One argument serves as an object index or as an instance id. The layer holds a single
    // instance of object 1: value 1 matches directly, 0 matches through the parent, and 2 doesn't,
    // because its only instance stands on the other layer. The two ids then show that an instance
    // counts only on its own layer.
    for (Case c : {Case{0, true}, {1, true}, {2, false}, {double(kid->id), true}, {double(away->id), false}}) {
        const RValue& r = Call("layer_has_instance", {Text("l"), Num(c.value)});
        EXPECT_EQ(RValue_Kind(&r), uint32_t(VALUE_BOOL));
        EXPECT_EQ(r.val != 0, c.has) << c.value;
    }
    // A number that matches no instance answers false and adds a warning, while the false answers
    // above come from things that exist but aren't on this layer.
    EXPECT_EQ(Call("layer_has_instance", {Text("l"), Num(199999)}).val, 0);
    EXPECT_NE(std::string(released.Text()).find("layer_has_instance() - could not find specified instance\n"),
              std::string::npos);
    Call("layer_has_instance", {Text("none"), Num(0)});
    EXPECT_NE(std::string(released.Text())
                  .find("layer_has_instance() - could not find specified layer in current room\n"),
              std::string::npos);

    const RValue& byElement = Call("layer_instance_get_instance", {Num(RoomInstanceElementMap_Find(&room, kid->id)->id)});
    EXPECT_EQ(RValue_RefType(&byElement), kRefTypeInstance);
    EXPECT_EQ(RValue_RefIndex(&byElement), kid->id);
    // An element that holds no instance. The builtin still answers with an instance ref, of index
    // -4, so the kind of the result doesn't change and a script has to compare the index.
    const int32_t sprite = CLayerManager::AddElement(&room, l, CLayerManager::NewSpriteElement(), true);
    const RValue& none = Call("layer_instance_get_instance", {Num(sprite)});
    EXPECT_EQ(RValue_RefType(&none), kRefTypeInstance);
    EXPECT_EQ(RValue_RefIndex(&none), -4);
}

TEST_F(LayerBuiltinsTest, DestroyInstancesSparesTheDeactivatedWhichGetALayerWhenReactivated) {
    TracedObject(0, "obj_a");
    CInstance* a = At(50);
    // The instance placed by depth brings its dynamic layer into being, and two more instances
    // join it. A sprite element goes on it as well, so that something is left once the instances
    // are gone.
    CLayer* dyn = CLayerManager::GetLayerFromID(&room, a->layer);
    CInstance* b = room.CreateInstanceOnLayer(0, 0, dyn, 0);
    CInstance* sleeper = room.CreateInstanceOnLayer(0, 0, dyn, 0);
    const int32_t sprite = CLayerManager::AddElement(&room, dyn, CLayerManager::NewSpriteElement(), true);
    for (CInstance* i : {a, b}) i->instanceFlags |= kInstanceCreated;
    sleeper->Deactivate();
    // Applies the queued deactivation now, so that the sleeper is really out of play before the
    // layer is cleared. The trace is then emptied, to hold only the events of the call under test.
    room.ApplyActivation();
    RoomTrace().clear();
    EXPECT_EQ(Real("layer_destroy_instances", {LayerRef(dyn->id)}), -1);
    // Two pairs of events for three instances: the deactivated one gets none. Each instance
    // finishes its CleanUp before the next one starts its Destroy.
    EXPECT_EQ(RoomTrace(), (std::vector<std::string>{"obj_a Destroy", "obj_a CleanUp", "obj_a Destroy",
                                                     "obj_a CleanUp"}));
    ASSERT_EQ(CLayerManager::GetLayerFromID(&room, dyn->id), dyn) << "the dynamic layer stays";
    // Only the sprite element remains, so the sleeper's element is gone although the sleeper
    // itself lives on. The cleared kInstanceOnLayer flag is what records that it has no place any
    // more.
    ASSERT_EQ(dyn->elements.count, 1);
    EXPECT_EQ(dyn->elements.head->id, sprite);
    EXPECT_EQ(sleeper->instanceFlags & (kInstanceDestroyed | kInstanceOnLayer), 0u);
    sleeper->Activate();
    // The sleeper lost its element while it was inactive, so on activation it must be given a
    // layer by its depth. Without that it would be active but belong to no layer.
    room.ApplyActivation();
    ASSERT_NE(CLayerManager::GetLayerFromID(&room, sleeper->layer), nullptr) << "placed by depth again";
    EXPECT_NE(sleeper->instanceFlags & kInstanceOnLayer, 0u);
    Call("layer_destroy_instances", {Text("gone")});
    EXPECT_NE(std::string(released.Text()).find("layer_destroy_instances() - can't find specified layer\n"),
              std::string::npos);
}

TEST_F(LayerBuiltinsTest, LayerActivationWalksToTheFirstInstanceInTheOtherState) {
    AddObject(0, "obj_a");
    CLayer* l = CLayerManager::AddLayer(&room, 0, "l", kLayerKindRoom);
    // Created in the order c, b, a because each new element goes to the front. The list then reads
    // a, b, c from head to tail, which the walks below depend on.
    CInstance* c = room.CreateInstanceOnLayer(0, 0, l, 0);
    CInstance* b = room.CreateInstanceOnLayer(0, 0, l, 0);
    CInstance* a = room.CreateInstanceOnLayer(0, 0, l, 0);
    auto deactivated = [](const CInstance* i) { return (i->instanceFlags & kInstanceDeactivated) != 0; };
    Call("instance_deactivate_layer", {Text("l")});
    for (CInstance* i : {a, b, c}) EXPECT_TRUE(deactivated(i));
    EXPECT_EQ(g_ActivationChangeCount, 3);
    // Applies and empties the queue of activation changes, so that every later count starts from
    // 0.
    UpdateActiveLists();
    // A active at the head, D1 (b) and D2 (c) deactivated behind it.
    a->Activate();
    UpdateActiveLists();
    ASSERT_EQ(l->elements.head, RoomInstanceElementMap_Find(&room, a->id));
    // Deactivation walks from the head. It takes a, meets b already deactivated and stops there,
    // so one change is queued. The walk doesn't skip over such an instance to look for active ones
    // behind it.
    Call("instance_deactivate_layer", {Text("l")});
    EXPECT_EQ(g_ActivationChangeCount, 1) << "stops at the first deactivated instance after A";
    // Drops the change just queued and switches a back by hand, so that the list is again one
    // active instance followed by two deactivated ones, with nothing waiting.
    Run_ClearActivationChanges();
    a->SetDeactivated(false);
    // Activation walks the other way, from the tail: first c, then b, then it meets a already
    // active and stops. The order of the queue checked below shows that direction.
    Call("instance_activate_layer", {Text("l")});
    EXPECT_FALSE(deactivated(b));
    EXPECT_FALSE(deactivated(c));
    EXPECT_EQ(g_ActivationChangeCount, 2);
    // D2 (the tail) first, then D1.
    CLayerElementBase* d2 = l->elements.tail;
    EXPECT_EQ(g_ActivationChangeSet[0], static_cast<CLayerInstanceElement*>(d2)->instance) << "from the tail";
    EXPECT_EQ(g_ActivationChangeSet[1], static_cast<CLayerInstanceElement*>(d2->prev)->instance);
    UpdateActiveLists();
    // The first call queues all three instances. The second finds the head deactivated already,
    // stops at once and adds nothing, so the count stays at 3.
    Call("instance_deactivate_layer", {Text("l")});
    Call("instance_deactivate_layer", {Text("l")});
    EXPECT_EQ(g_ActivationChangeCount, 3) << "the second call finds the head deactivated";
    EXPECT_EQ(Real("instance_activate_layer", {Text("missing")}), 0);
}

TEST_F(LayerBuiltinsTest, BackgroundDefaultsSettersAndIndexWrappedByFrameCount) {
    CSprite four;
    four.frameCount = 4;
    Sprite_Insert(0, four, "spr_four");
    CLayer* l = CLayerManager::AddLayer(&room, 0, "bg", kLayerKindRoom);
    const double id = Real("layer_background_create", {Text("bg"), Num(0)});
    ASSERT_GE(id, 0);
    struct Read {
        const char* getter;
        double value;
    };
    // Defaults of a fresh background. The blend is all 32 bits set and comes back as an unsigned
    // number, hence 4294967295 and not -1.
    for (Read r : {Read{"layer_background_get_blend", 4294967295.0}, {"layer_background_get_visible", 1},
                   {"layer_background_get_xscale", 1}, {"layer_background_get_index", 0},
                   {"layer_background_get_alpha", 1}, {"layer_background_get_speed", 1},
                   {"layer_background_get_htiled", 0}}) {
        EXPECT_EQ(Real(r.getter, {Num(id)}), r.value) << r.getter;
        // A missing element gives the getter's default; a wrong count -1 and the error.
        EXPECT_EQ(Real(r.getter, {Num(id), Num(0)}), -1) << r.getter;
        EXPECT_EQ(std::string(g_LastErrorMessage), std::string(r.getter) + "() - wrong number of arguments");
    }
    // The answer for an element that isn't there depends on the getter: -1 for the index but 1 for
    // visible. A script can't use the visible getter to find out whether a background exists.
    EXPECT_EQ(Real("layer_background_get_index", {Num(9999)}), -1);
    EXPECT_EQ(Real("layer_background_get_visible", {Num(9999)}), 1);
    Call("layer_background_blend", {Num(id), Num(-1)});
    EXPECT_EQ(Real("layer_background_get_blend", {Num(id)}), 4294967295.0) << "unsigned";
    Call("layer_background_htiled", {Num(id), Bool(true)});
    Call("layer_background_yscale", {Num(id), Num(2.5)});
    EXPECT_EQ(Real("layer_background_get_htiled", {Num(id)}), 1);
    EXPECT_EQ(Real("layer_background_get_yscale", {Num(id)}), 2.5);
    // The index is wrapped by the four frames of the sprite when it is set: 7 - 4 = 3, and -1 + 4
    // = 3. A value already in range keeps its fraction, so 2.5 stays.
    for (auto [index, stored] : {std::pair{7.0, 3.0}, {-1.0, 3.0}, {2.5, 2.5}}) {
        Call("layer_background_index", {Num(id), Num(index)});
        EXPECT_EQ(Real("layer_background_get_index", {Num(id)}), stored) << index;
    }
    // Sprite 5 isn't in the table. The change is stored all the same, and the getter returns a
    // sprite ref with index 5; without the sprite there is no frame count to wrap by, so the 7 set
    // below stays 7.
    Call("layer_background_change", {Num(id), Num(5)});
    const RValue& sprite = Call("layer_background_get_sprite", {Num(id)});
    EXPECT_EQ(RValue_RefType(&sprite), kRefTypeAssetBase + 1);
    EXPECT_EQ(RValue_RefIndex(&sprite), 5);
    Call("layer_background_index", {Num(id), Num(7)});
    EXPECT_EQ(Real("layer_background_get_index", {Num(id)}), 7) << "no such sprite: stored as it is";
    Call("layer_background_sprite", {Num(id), Undefined()});
    EXPECT_NE(std::string(g_LastErrorMessage).find("incorrect type (undefined) expecting a sprite"),
              std::string::npos) << g_LastErrorMessage;
    Call("layer_background_create", {Text("none"), Num(0)});
    EXPECT_STREQ(g_LastErrorMessage, "layer_background_create() - could not find specified layer in current room");
    (void)l;
    // The sprite table is global, so the test empties what it put in.
    Sprite_ResetTable();
}

TEST_F(LayerBuiltinsTest, DestroyedElementsWaitForTheEventPhaseInTheRunningRoomOnly) {
    CLayer* l = CLayerManager::NewDynamicLayer(&room, 3);
    // The layer is dynamic and disappears with its last element, so its id is kept for the check
    // afterwards.
    const int32_t layerId = l->id;
    const double bg = Real("layer_background_create", {LayerRef(layerId), Num(0)});
    const int32_t sprite = CLayerManager::AddElement(&room, l, CLayerManager::NewSpriteElement(), true);
    // In the running room a destroyed element is only marked as pending, so that code still
    // walking the layer's list isn't left with a freed element. Lookups treat it as gone from that
    // moment, while the list keeps both elements until the pending removals are applied.
    Call("layer_background_destroy", {Num(bg)});
    Call("layer_background_destroy", {Num(sprite)});  // any kind of element
    EXPECT_EQ(Real("layer_background_exists", {LayerRef(layerId), Num(bg)}), 0) << "pending at once";
    EXPECT_EQ(l->elements.count, 2) << "still listed until the event phase ends";
    EXPECT_EQ(LayerPending_Count(), 2);
    UpdateActiveLists();
    EXPECT_EQ(LayerPending_Count(), 0);
    EXPECT_EQ(CLayerManager::GetLayerFromID(&room, layerId), nullptr) << "the emptied dynamic layer went";

    // In a room that is not running: removed at once.
    Load({NamedRoom("rm_0"), NamedRoom("rm_1")});
    Run_Start(false);
    CRoom* data = Room_Data(1);
    CLayer* other = CLayerManager::AddLayer(data, 0, "other", kLayerKindRoom);
    // The target is now room data that no frame is walking, so nothing has to wait: the element
    // leaves the list inside the call and the pending count stays at 0.
    Call("layer_set_target_room", {Num(1)});
    const double far = Real("layer_background_create", {Text("other"), Num(0)});
    EXPECT_EQ(Real("layer_background_exists", {Text("other"), Num(far)}), 1);
    Call("layer_background_destroy", {Num(far)});
    EXPECT_EQ(other->elements.count, 0);
    EXPECT_EQ(LayerPending_Count(), 0);
}

TEST_F(LayerBuiltinsTest, BackgroundIdByTheLayersNameThenFromTheTail) {
    CLayer* l = CLayerManager::AddLayer(&room, 0, "Sky", kLayerKindRoom);
    // New elements go to the head: the list is last, first.
    const double first = Real("layer_background_create", {Text("sky"), Num(0)});
    const double last = Real("layer_background_create", {Text("sky"), Num(0)});
    ASSERT_EQ(l->elements.tail->id, int32_t(first));
    // A direct write to the element, in another case than the layer's name, so that the match is
    // seen to ignore case.
    CLayerManager::GetElementFromID(&room, int32_t(last))->name = "SKY";
    EXPECT_EQ(Real("layer_background_get_id", {Text("sky")}), last) << "the element bearing the layer's name";
    // The first element of that name is now a tilemap: the background nearest
    // the tail instead, not the next one of that name.
    auto* map = static_cast<CLayerTilemapElement*>(LayerPool_TakeElement(eLayerElement_Tilemap));
    CLayerManager::AddElement(&room, l, map, false);
    map->name = "sky";
    ASSERT_EQ(l->elements.head, map);
    // The search stops at the first element of that name, the tilemap, and rejects it for its
    // kind. It doesn't go on to the background named SKY but falls back to the background nearest
    // the tail, which is the oldest.
    EXPECT_EQ(Real("layer_background_get_id", {Text("sky")}), first);
    // The names point at string literals that the elements don't own, so they are taken off again
    // before the layer is freed.
    map->name = nullptr;
    CLayerManager::GetElementFromID(&room, int32_t(last))->name = nullptr;
    EXPECT_EQ(Real("layer_background_get_id", {Text("nothing")}), -1);
}

TEST_F(LayerBuiltinsTest, TileWordsKeepTheOtherBitsAndComeBackSigned) {
    // A tile is one 32-bit word: the index in the low bits, mirror in bit 28 and flip in bit 29.
    // Setting one part must keep the others, so 5 with both bits set becomes 805306373.
    const double mirroredFlipped = Real("tile_set_flip", {Num(Real("tile_set_mirror", {Num(5), Num(1)})), Num(1)});
    EXPECT_EQ(mirroredFlipped, double(5 | (1 << 28) | (1 << 29)));
    struct Case {
        const char* builtin;
        std::vector<RValue> args;
        double result;
    };
    // Rows worth knowing: bit 19 lies outside the index, so a word with only that bit counts as
    // empty, yet tile_set_index lets such a bit through. 2147483649 is 0x80000001, which read as a
    // signed 32-bit number gives -2147483647. A rotate value of 0.5 is cut to 0 and sets nothing.
    const std::vector<Case> cases = {
        {"tile_get_index", {Num(mirroredFlipped)}, 5},
        {"tile_get_empty", {Num(mirroredFlipped)}, 0},
        {"tile_get_mirror", {Num(mirroredFlipped)}, 1},
        {"tile_get_rotate", {Num(mirroredFlipped)}, 0},
        {"tile_set_index", {Num(mirroredFlipped), Num(7)}, double(7 | (1 << 28) | (1 << 29))},
        {"tile_set_empty", {Num(7 | (1 << 28) | (1 << 29))}, double((1 << 28) | (1 << 29))},
        {"tile_get_empty", {Num(1 << 19)}, 1},
        {"tile_set_index", {Num(0), Num(0x80000)}, double(0x80000)},  // not masked
        {"tile_set_mirror", {Num(2147483649.0), Num(0)}, -2147483647},
        {"tile_set_rotate", {Num(0), Num(0.5)}, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(Real(c.builtin, c.args), c.result) << c.builtin;
    EXPECT_EQ(Real("tile_get_flip", {}), -1);
    EXPECT_STREQ(g_LastErrorMessage, "tilemap_tile_get_flip() - wrong number of arguments");
    EXPECT_EQ(Real("tile_set_flip", {Num(0)}), -1);
    EXPECT_STREQ(g_LastErrorMessage, "tile_set_flip() - wrong number of arguments");
}

TEST_F(LayerBuiltinsTest, SpriteElementsOfASequenceSpriteFollowItsSpriteFramesTrack) {
    // Four one-frame keys showing frames 10..13, looping, one frame a game frame.
    CSequence* sequence = CSequenceManager::NewSequence();
    sequence->length = 4;
    sequence->playbackMode = kSequencePlayLoop;
    auto* track = static_cast<CSequenceStoreTrack<CSpriteFramesTrackKey>*>(SequenceTrack_Create(eTrack_SpriteFrames));
    sequence->AddTrack(track, false);
    for (int32_t k = 0; k < 4; ++k) {
        auto* map = new ChannelMap<CSpriteFramesTrackKey>();
        auto* key = new CSpriteFramesTrackKey();
        key->imageIndex = 10 + k;
        map->Set(0, key);
        ASSERT_TRUE(track->Store()->AddKeyframe(float(k), 1, false, false, map));
    }
    CSprite sequenced;
    sequenced.frameCount = 4;
    sequenced.playbackSpeed = 1;
    sequenced.playbackSpeedType = 1;
    sequenced.sequence = sequence;
    Sprite_Insert(1, sequenced, "spr_seq");
    CLayer* l = CLayerManager::AddLayer(&room, 0, "anim", kLayerKindRoom);
    CLayerSpriteElement* seq = CLayerManager::NewSpriteElement();
    seq->spriteIndex = 1;
    // One step moves the head by one frame to 4.5, and the loop of length 4 takes it back to 0.5.
    // That lies half-way through the first key, which shows frame 10, so the image becomes 10.5.
    seq->frameHead = 3.5f;
    CLayerManager::AddElement(&room, l, seq, true);
    g_RoomLayerFps = 60;
    room.UpdateLayers();
    EXPECT_FLOAT_EQ(seq->frameHead, 0.5f);
    EXPECT_FLOAT_EQ(seq->imageIndex, 10.5f) << "between the keys at frames 0 and 1";
    // The given index counts keys, not the frames they show: 6.5 wraps by four keys to 2.5, which
    // is half-way into the third key. That key starts at 2 and is one long, so the head becomes 2
    // + 0.5 = 2.5.
    Call("layer_sprite_index", {Num(seq->id), Num(6.5)});
    EXPECT_FLOAT_EQ(seq->frameHead, 2.5f) << "6.5 wrapped by the four keys: half-way through the third";
    CSequenceManager::Clear();
}

// The rooms and the frame reach the sequences only through the hooks that
// Runner_InstallCoreHooks fills: without them a sprite made from a sequence
// animates through its plain frames, on a layer and on an instance, and a
// sequence element gets no instance; with them all three follow the sequence.
TEST_F(LayerBuiltinsTest, TheRoomsAndTheFrameReachTheSequencesOnlyThroughTheInstalledHooks) {
    // Puts the hooks back when the test ends in any way, including an early return from a failed
    // ASSERT. They are global, and the first pass switches them off, which would otherwise reach
    // every later test.
    struct Reinstall {
        ~Reinstall() { Runner_InstallCoreHooks(); }
    } reinstall;
    CSequence& frames = *SpriteFramesSequence(4, 1, 10);
    frames.length = 4;
    frames.playbackMode = kSequencePlayLoop;
    frames.playbackSpeed = 1;
    frames.playbackSpeedType = 1;
    frames.name = "seq_walk";
    CSprite sequenced;
    sequenced.frameCount = 4;
    sequenced.playbackSpeed = 1;
    sequenced.playbackSpeedType = 1;  // frames a game frame
    sequenced.sequence = &frames;
    Sprite_Insert(1, sequenced, "spr_seq");
    CLayer* l = CLayerManager::AddLayer(&room, 0, "anim", kLayerKindRoom);
    CLayerSpriteElement* e = CLayerManager::NewSpriteElement();
    e->spriteIndex = 1;
    CLayerManager::AddElement(&room, l, e, true);
    AddObject(0, "obj_a");
    CInstance* i = room.CreateInstanceOnLayer(0, 0, l, 0);
    i->SetSpriteIndex(1);
    g_RoomLayerFps = 60;
    // Each pass: a sprite element at image 1, head 1.5 and an instance at
    // image 1 take one step (one frame a game frame); the element is then
    // shown at image 5.25, and a sequence element made and destroyed. The
    // sequence's keys show images 10..13: image 1 is the second key's, and
    // 5.25 wraps by the four keys to a quarter into the second.
    struct Pass {
        bool hooks;
        float elementImage, elementHead, instanceImage, indexedImage, indexedHead;
        bool sequenceInstance;
    } passes[] = {
        {false, 2.0f, 1.5f, 2.0f, 5.25f, 1.5f, false},
        {true, 12.5f, 2.5f, 12.0f, 1.25f, 1.25f, true},
    };
    for (const Pass& p : passes) {
        if (p.hooks) {
            Runner_InstallCoreHooks();
        } else {
            Sprite_SetSequenceHooks(nullptr);
            Layers_SetSequenceHooks(nullptr);
        }
        // Every pass starts from the same image and head, because the pass before has changed
        // both.
        e->imageIndex = 1;
        e->frameHead = 1.5f;
        room.UpdateLayers();
        EXPECT_FLOAT_EQ(e->imageIndex, p.elementImage) << p.hooks;
        EXPECT_FLOAT_EQ(e->frameHead, p.elementHead) << p.hooks;
        i->imageIndex = 1;
        i->imageSpeed = 1;
        i->sequencePlayhead = 0;
        Instance_UpdateAnimation(i);
        EXPECT_FLOAT_EQ(i->imageIndex, p.instanceImage) << p.hooks;
        // Without hooks the sprite counts as an ordinary one and keeps 5.25 as it is, head
        // untouched. With them the index wraps by the four keys to 1.25, and with keys one frame
        // long the head gets the same value.
        Call("layer_sprite_index", {Num(e->id), Num(5.25)});
        EXPECT_FLOAT_EQ(e->imageIndex, p.indexedImage) << p.hooks;
        EXPECT_FLOAT_EQ(e->frameHead, p.indexedHead) << p.hooks;

        // The released text grows through the whole test, so its present state is copied and only
        // what was added after it is searched. Otherwise the warning of the first pass would be
        // found again in the second.
        const std::string before = released.Text();
        const double id = Real("layer_sequence_create", {Str("anim"), Num(0), Num(0), Str("seq_walk")});
        // The element is created even without hooks and only lacks its instance, which the warning
        // reports. So a valid id doesn't prove that a sequence is playing.
        ASSERT_GE(id, 0) << p.hooks;
        auto* s = static_cast<CLayerSequenceElement*>(CLayerManager::GetElementFromID(&room, int32_t(id)));
        ASSERT_NE(s, nullptr);
        CSequenceInstance* played = CSequenceManager::GetInstance(s->instanceId);
        EXPECT_EQ(played != nullptr, p.sequenceInstance) << p.hooks;
        if (played != nullptr) {
            EXPECT_EQ(played->sequenceIndex, frames.index);
        }
        const std::string warned = std::string(released.Text()).substr(before.size());
        EXPECT_EQ(warned.find("Couldn't create new sequence instance") != std::string::npos, !p.sequenceInstance)
            << warned;
        // Read before the element is destroyed, since s can't be used any more once the removal
        // has been applied.
        const int32_t instanceId = s->instanceId;
        Call("layer_sequence_destroy", {Num(id)});
        LayerPending_Apply();  // the running room's removals wait for the frame
        EXPECT_EQ(CLayerManager::GetElementFromID(&room, int32_t(id)), nullptr);
        EXPECT_EQ(CSequenceManager::GetInstance(instanceId), nullptr) << "the element's end destroys its instance";
    }
    Sprite_ResetTable();
}

TEST_F(LayerBuiltinsTest, UpdateLayersScrollsAndAnimatesEveryElementKind) {
    CSprite four;
    four.frameCount = 4;
    four.playbackSpeed = 30;  // frames a second
    Sprite_Insert(0, four, "spr_four");
    // A sprite whose frames come from a sequence of four one-frame keys
    // showing frames 10..13, looping over four frames.
    CSequence& sequence = *SpriteFramesSequence(4, 1, 10);
    sequence.length = 4;
    sequence.playbackMode = kSequencePlayLoop;
    CSprite sequenced;
    sequenced.frameCount = 4;
    sequenced.playbackSpeed = 1;
    sequenced.playbackSpeedType = 1;  // frames a game frame
    sequenced.sequence = &sequence;
    Sprite_Insert(1, sequenced, "spr_seq");
    // Two tiles with three frames each. The tileset keeps a pointer to this local array and
    // doesn't copy it here, so the tileset table is emptied at the end of the test, before the
    // array goes out of scope.
    int32_t animation[2 * 3] = {1, 2, 3, 4, 5, 6};
    CBackground& tileset = *new CBackground();  // the table owns it
    tileset.frameCount = 3;
    tileset.frameLength = 100000;  // ten frames a second
    tileset.tileCount = 2;
    tileset.frameTable = reinterpret_cast<const uint8_t*>(animation);
    Background_Set(0, &tileset, "tiles");

    CLayer* l = CLayerManager::AddLayer(&room, 0, "anim", kLayerKindRoom);
    l->hSpeed = 2;
    l->vSpeed = -0.5f;
    const int32_t bgPerFrame = int32_t(Real("layer_background_create", {Text("anim"), Num(0)}));
    const int32_t bgPerSecond = int32_t(Real("layer_background_create", {Text("anim"), Num(0)}));
    // Looks the element up by id on each use, so a test line always reads the current background
    // of that element.
    auto background = [&](int32_t id) {
        return static_cast<CLayerBackgroundElement*>(CLayerManager::GetElementFromID(&room, id))->background;
    };
    for (int32_t id : {bgPerFrame, bgPerSecond}) {
        background(id)->imageIndex = 3.75f;
        background(id)->imageSpeed = 0.5f;
    }
    // One background counts its speed in frames per game frame and the other in frames per second.
    // Both have the same speed of 0.5, so the results below differ only by the division by 60.
    background(bgPerFrame)->speedType = 1;
    CLayerSpriteElement* plain = CLayerManager::NewSpriteElement();
    plain->spriteIndex = 0;
    plain->imageIndex = 3.5f;
    CLayerManager::AddElement(&room, l, plain, true);
    CLayerSpriteElement* seq = CLayerManager::NewSpriteElement();
    seq->spriteIndex = 1;
    seq->frameHead = 3.5f;
    CLayerManager::AddElement(&room, l, seq, true);
    auto* map = static_cast<CLayerTilemapElement*>(LayerPool_TakeElement(eLayerElement_Tilemap));
    map->tilesetIndex = 0;
    CLayerManager::AddElement(&room, l, map, true);

    g_RoomLayerFps = 60;
    room.UpdateLayers();
    EXPECT_EQ(l->xOffset, 2);
    EXPECT_EQ(l->yOffset, -0.5f);
    EXPECT_FLOAT_EQ(background(bgPerFrame)->imageIndex, 0.25f) << "3.75 + 0.5 wrapped once by 4 frames";
    EXPECT_FLOAT_EQ(background(bgPerSecond)->imageIndex, 3.75f + 0.5f / 60);
    EXPECT_FLOAT_EQ(plain->imageIndex, 0.0f) << "3.5 + 30 / 60, wrapped";
    EXPECT_FLOAT_EQ(seq->frameHead, 0.5f) << "the head wraps by the sequence's loop";
    EXPECT_FLOAT_EQ(seq->imageIndex, 10.5f) << "between the keys at frames 0 and 1";
    // Ten frames a second at 60 game frames a second is 10 / 60, a sixth of a tile frame for each
    // step.
    EXPECT_FLOAT_EQ(map->frame, 1.0f / 6);
    // Together with the step above this makes 18 updates: 18 x 2 = 36 for the scroll, and 18 / 6 =
    // 3 for the tile animation, which must wrap back to 0 at its three frames.
    for (int32_t k = 1; k < 18; ++k) room.UpdateLayers();
    EXPECT_EQ(l->xOffset, 36);
    EXPECT_NEAR(map->frame, 0.0f, 1e-4f) << "18 steps of 1/6 wrap at the three frames";
    EXPECT_LT(map->frame, 3.0f);

    // Ping-pong bounces the head at either end and turns it round.
    sequence.playbackMode = kSequencePlayPingPong;
    // The head would reach 4.5, which is 0.5 past the end of 4, so it is mirrored to 3.5 and the
    // direction turns to -1. Half-way through the last key, which shows frame 13, the image is
    // 13.5.
    seq->frameHead = 3.5f;
    room.UpdateLayers();
    EXPECT_FLOAT_EQ(seq->frameHead, 3.5f);
    EXPECT_EQ(seq->frameHeadDir, -1.0f);
    EXPECT_FLOAT_EQ(seq->imageIndex, 13.5f) << "the last key advanced by its length";
    room.UpdateLayers();
    EXPECT_FLOAT_EQ(seq->frameHead, 2.5f);
    // Still going backwards from the bounce above: 0.5 - 1 = -0.5 is mirrored at 0 to 0.5, and the
    // direction turns forward again.
    seq->frameHead = 0.5f;
    room.UpdateLayers();
    EXPECT_FLOAT_EQ(seq->frameHead, 0.5f);
    EXPECT_EQ(seq->frameHeadDir, 1.0f);
    // A sequence without a key at the head shows no frame.
    sequence.playbackMode = kSequencePlayOnce;
    // The sequence is now longer than its keys, which end at 4. The step takes the head to 5,
    // where no key lies, and the image becomes -1.
    sequence.length = 6;
    seq->frameHead = 4;
    room.UpdateLayers();
    EXPECT_EQ(seq->frameHead, 5);
    EXPECT_EQ(seq->imageIndex, -1);

    // A deactivated instance ends the walk of a room layer.
    AddObject(0, "obj_a");
    CInstance* i = room.CreateInstanceOnLayer(0, 0, l, 0);
    // The instance was added last and stands at the head, so the walk over the elements meets it
    // first and ends there. Everything behind it, the plain sprite included, skips this step. The
    // flag is taken off again below so the walk isn't cut short any longer.
    i->instanceFlags |= kInstanceDeactivated;
    const float before = plain->imageIndex;
    room.UpdateLayers();
    EXPECT_EQ(plain->imageIndex, before) << "the sprite stands after the instance";
    i->instanceFlags &= ~kInstanceDeactivated;

    // Layers always scroll, even at a speed of 0.
    g_RoomLayerFps = 0;
    room.UpdateLayers();
    // Scrolling doesn't depend on the frame rate: this is the 24th update in the test, and 24 x 2
    // = 48.
    EXPECT_EQ(l->xOffset, 48);
    // This rate is a global that the test set to 60, so it is set back along with the two tables.
    g_RoomLayerFps = 30;
    Background_Clear();
    Sprite_ResetTable();
}

// The element at the head of a layer's list (the newest on a room layer).
CLayerElementBase* Head(CLayer* l) { return l->elements.head; }

TEST_F(LayerBuiltinsTest, ElementConventionsHoldForSpritesTextsTilesAndTilemaps) {
    CLayer* l = CLayerManager::AddLayer(&room, 0, "Sprites", kLayerKindRoom);
    const double sprite = Real("layer_sprite_create", {Text("sprites"), Num(1), Num(2), Num(5)});
    const double text = Real("layer_text_create", {Text("sprites"), Num(0), Num(0), Num(-1), Text("hi")});
    const double tile = Real("layer_tile_create", {Text("sprites"), Num(0), Num(0), Num(3), Num(16), Num(32), Num(8), Num(8)});
    // The only create in this group that answers with a ref; the sprite, text and tile ones return
    // a plain number. The index is read out at once, before the next call.
    const RValue& mapRef = Call("layer_tilemap_create", {Text("sprites"), Num(0), Num(0), Num(0), Num(2), Num(2)});
    ASSERT_EQ(RValue_Kind(&mapRef), uint32_t(VALUE_REF));
    EXPECT_EQ(RValue_RefType(&mapRef), kRefTypeAssetBase + 12);
    const double map = RValue_RefIndex(&mapRef);
    for (double id : {sprite, text, tile, map}) EXPECT_GE(id, 0);
    EXPECT_EQ(Head(l)->id, int32_t(map)) << "newest first on a room layer";
    EXPECT_EQ(l->elements.count, 4);
    // Exists: the first element with the id, of the kind asked for.
    struct Exists {
        const char* builtin;
        double id, answer;
    };
    // Every builtin is tried with the id of its own kind, and some with the sprite's id. The
    // element exists in those cases too, so the 0 comes from its kind, and only 9999 stands for an
    // id that isn't there.
    for (Exists e : {Exists{"layer_sprite_exists", sprite, 1}, {"layer_tilemap_exists", sprite, 0},
                     {"layer_text_exists", text, 1}, {"layer_tile_exists", tile, 1}, {"layer_tile_exists", sprite, 0},
                     {"layer_tilemap_exists", map, 1}, {"layer_sprite_exists", 9999, 0}}) {
        EXPECT_EQ(Real(e.builtin, {LayerRef(l->id), Num(e.id)}), e.answer) << e.builtin << " " << e.id;
    }
    // With one argument no layer is given and the kind isn't checked, so the id of a sprite
    // element answers 1. With two, the same id gives 0 in the table above.
    EXPECT_EQ(Real("layer_tile_exists", {Num(sprite)}), 1) << "one argument: any kind in the room";
    EXPECT_EQ(Real("layer_tile_exists", {Num(1), Num(2), Num(3)}), 0);
    EXPECT_STREQ(g_LastErrorMessage, "layer_tile_exists() - takes one or two parameters");
    EXPECT_EQ(Real("layer_sprite_exists", {Text("nowhere"), Num(sprite)}), 0);
    // Get id: the first element of that name decides.
    Head(l)->name = "hero";  // the tilemap
    CLayerManager::GetElementFromID(&room, int32_t(sprite))->name = "Hero";
    EXPECT_EQ(Real("layer_sprite_get_id", {Text("sprites"), Text("HERO")}), -1) << "the first 'hero' is a tilemap";
    Head(l)->name = nullptr;
    EXPECT_EQ(Real("layer_sprite_get_id", {Text("sprites"), Text("HERO")}), sprite);
    EXPECT_EQ(Real("layer_text_get_id", {Text("sprites"), Text("hero")}), -1);
    // Missing layers on create: an error, except for tiles (a warning).
    for (auto [builtin, message] : {std::pair{"layer_sprite_create", "layer_sprite_create() - could not find specified layer in current room\n"},
                                    {"layer_tilemap_create", "layer_tilemap_create() - could not find specified layer in current room\n"}}) {
        // The arguments are built inside the loop because a call releases them. The tilemap
        // builtin takes two more than the sprite one, and without them its count check would
        // answer before the layer is looked for.
        std::vector<RValue> args = {Text("nowhere"), Num(0), Num(0), Num(0)};
        if (std::string(builtin) == "layer_tilemap_create") args.insert(args.end(), {Num(1), Num(1)});
        Call(builtin, std::move(args));
        EXPECT_STREQ(g_LastErrorMessage, message);
    }
    Call("layer_text_create", {Text("nowhere"), Num(0), Num(0), Num(-1), Text("x")});
    EXPECT_STREQ(g_LastErrorMessage, "layer_textitem_create() - could not find specified layer in current room\n");
    Call("layer_text_create", {Text("nowhere")});
    EXPECT_STREQ(g_LastErrorMessage, "layer_textitem_create() - wrong number of arguments");
    EXPECT_EQ(Real("layer_tile_create", {Text("nowhere"), Num(0), Num(0), Num(0), Num(0), Num(0), Num(0), Num(0)}), -1);
    // Empty because layer_tile_create only warns, unlike the sprite, tilemap and text creates. A
    // script that goes by errors won't notice the tile that wasn't made.
    EXPECT_STREQ(g_LastErrorMessage, "");
    EXPECT_NE(std::string(released.Text()).find("layer_tile_create() - could not find specified layer in current room\n"),
              std::string::npos);
    // Count texts: most tile builtins quote their name.
    Call("layer_tile_alpha", {Num(tile)});
    EXPECT_STREQ(g_LastErrorMessage, "\"layer_tile_alpha\"() - wrong number of arguments");
    Call("layer_tile_get_visible", {});
    EXPECT_STREQ(g_LastErrorMessage, "\"layer_tile_get_visible\"() - wrong number of arguments");
    Call("layer_tile_region", {Num(tile)});
    EXPECT_STREQ(g_LastErrorMessage, "layer_tile_region() - wrong number of arguments");
    Call("layer_sprite_alpha", {Num(sprite)});
    EXPECT_STREQ(g_LastErrorMessage, "layer_sprite_alpha() - wrong number of arguments");
    // Destroy takes any kind; the element is pending at once.
    EXPECT_EQ(Real("layer_tilemap_destroy", {Num(sprite)}), -1);
    EXPECT_EQ(Real("layer_sprite_exists", {Text("sprites"), Num(sprite)}), 0);
    EXPECT_EQ(Real("layer_sprite_get_xscale", {Num(sprite)}), 1) << "a missing element: the getter's default";
    EXPECT_EQ(Real("layer_sprite_get_angle", {Num(sprite)}), -1);
    Call("layer_sprite_destroy", {Num(map)});
    Call("tilemap_get", {Num(map), Num(0), Num(0)});
    EXPECT_NE(std::string(released.Text()).find("tilemap_get() - couldn't find specified tilemap\n"), std::string::npos);
    EXPECT_EQ(l->elements.count, 4) << "still listed until the event phase ends";
    UpdateActiveLists();
    // The sprite and the tilemap are gone, and the text and the tile remain.
    EXPECT_EQ(l->elements.count, 2);
}

TEST_F(LayerBuiltinsTest, SpriteElementFieldsAndTheIndexOfASequenceSprite) {
    // Keys two frames long, so that key numbers and head positions differ and a mix-up between
    // them would show. They start at 0, 2, 4 and 6 and show frames 0 to 3.
    CSequence& sequence = *SpriteFramesSequence(4, 2, 0);
    CSprite sequenced;
    sequenced.frameCount = 4;
    sequenced.sequence = &sequence;
    Sprite_Insert(0, sequenced, "spr_seq");
    CSprite plain;
    plain.frameCount = 4;
    Sprite_Insert(1, plain, "spr_plain");
    CLayerManager::AddLayer(&room, 0, "l", kLayerKindRoom);
    const double id = Real("layer_sprite_create", {Text("l"), Num(10), Num(20), Num(0)});
    auto* e = static_cast<CLayerSpriteElement*>(CLayerManager::GetElementFromID(&room, int32_t(id)));
    ASSERT_NE(e, nullptr);
    // Both values wrap by the four keys to the same place: 7.5 - 4 = 3.5 and -0.5 + 4 = 3.5. The
    // fourth key starts at 6 and is two long, so the head is 6 + 0.5 x 2 = 7.
    for (double index : {7.5, -0.5}) {
        EXPECT_EQ(Real("layer_sprite_index", {Num(id), Num(index)}), 0);
        EXPECT_EQ(Real("layer_sprite_get_index", {Num(id)}), 3.5) << index;
        EXPECT_EQ(e->frameHead, 7.0f) << "half-way into the fourth key (6 + 0.5 x 2)";
    }
    Call("layer_sprite_change", {Num(id), Num(1)});
    // An ordinary sprite isn't wrapped when its index is set, although this one has four frames
    // too. Backgrounds do wrap here, so the two builtins mustn't be treated alike.
    Call("layer_sprite_index", {Num(id), Num(7.5)});
    EXPECT_EQ(Real("layer_sprite_get_index", {Num(id)}), 7.5) << "an ordinary sprite keeps the index";
    // The top byte is set as well, which shows that all 32 bits of the blend are kept and come
    // back unsigned.
    Call("layer_sprite_blend", {Num(id), Num(double(0xFF0000FFu))});
    EXPECT_EQ(Real("layer_sprite_get_blend", {Num(id)}), 4278190335.0);
    Call("layer_sprite_xscale", {Num(id), Num(2)});
    Call("layer_sprite_alpha", {Num(id), Num(1.5)});
    EXPECT_EQ(Real("layer_sprite_get_xscale", {Num(id)}), 2);
    EXPECT_EQ(Real("layer_sprite_get_alpha", {Num(id)}), 1.5) << "unclamped";
    EXPECT_EQ(Real("layer_sprite_get_x", {Num(id)}), 10);
    EXPECT_EQ(Real("layer_sprite_get_sprite", {Num(id)}), 1);
    // layer_sprite_x checks no count; a missing coordinate reads as 0.
    EXPECT_EQ(Real("layer_sprite_x", {Num(id)}), 0);
    EXPECT_EQ(e->x, 0);
    Call("layer_sprite_y", {Num(id), Num(33)});
    EXPECT_EQ(e->y, 33);
    Sprite_ResetTable();
}

TEST_F(LayerBuiltinsTest, TextElementsOwnTheirTextAndCutAlignmentsToEightBits) {
    CLayer* l = CLayerManager::AddLayer(&room, 0, "l", kLayerKindRoom);
    // An element built from room data: its text is not its own.
    static char roomText[] = "from the room";
    auto* e = static_cast<CLayerTextElement*>(LayerPool_TakeElement(eLayerElement_Text));
    e->text = roomText;
    // Marks the text as borrowed. The first layer_text_text has to replace the pointer and leave
    // the old characters alone; from then on the element owns its copy, and the next set frees it.
    e->textShared = 1;
    const double id = CLayerManager::AddElement(&room, l, e, true);
    auto text = [&] { return std::string(RValue_StringText(&Call("layer_text_get_text", {Num(id)}))); };
    EXPECT_EQ(text(), "from the room");
    Call("layer_text_text", {Num(id), Text("first")});
    EXPECT_EQ(text(), "first");
    EXPECT_STREQ(roomText, "from the room") << "room data left alone";
    Call("layer_text_text", {Num(id), Text("second")});  // frees "first"
    EXPECT_EQ(text(), "second");
    Call("layer_text_halign", {Num(id), Num(2)});
    // The two alignments share one word, with the horizontal one in the low byte and the vertical
    // one in the next. A value is cut to eight bits so that it can't spill into its neighbour: 257
    // becomes 1.
    Call("layer_text_valign", {Num(id), Num(257)});
    const RValue& h = Call("layer_text_get_halign", {Num(id)});
    EXPECT_EQ(RValue_Kind(&h), uint32_t(VALUE_INT32));
    EXPECT_EQ(h.v32, 2);
    EXPECT_EQ(Call("layer_text_get_valign", {Num(id)}).v32, 1);
    // Sets bits above the two alignment bytes to show what a setter does with them. Setting the
    // vertical alignment to 3 beside a horizontal 2 gives exactly 0x302, so they are dropped; then
    // 0x105 is cut to 5 and the word reads 0x305.
    e->alignment |= 0xFF0000u;
    Call("layer_text_valign", {Num(id), Num(3)});
    EXPECT_EQ(e->alignment, 0x302u) << "bits 16-31 cleared";
    Call("layer_text_halign", {Num(id), Num(0x105)});
    EXPECT_EQ(e->alignment, 0x305u);
    // A font the check refuses is not stored (errors go on in this fixture).
    e->font = -1;
    // An index beyond the last font. The check raises an error, and since errors don't stop the
    // call in this fixture, the unchanged -1 proves that the setter returns without storing.
    Call("layer_text_font", {Num(id), Num(Font_Number() + 3)});
    EXPECT_NE(std::string(g_LastErrorMessage).find("invalid reference to (font)"), std::string::npos)
        << g_LastErrorMessage;
    EXPECT_EQ(e->font, -1);
    // Freed by hand with std::free, so the copy made by the builtin has to come from malloc or a
    // relative of it. The pointer is cleared at once, both to avoid a second free and to show that
    // a text of null reads as an empty string.
    std::free(e->text);  // the element's own copy of "second"
    e->text = nullptr;
    EXPECT_EQ(text(), "");
    // Defaults of a missing element.
    for (auto [getter, value] : {std::pair{"layer_text_get_blend", 16777215.0}, {"layer_text_get_alpha", 1.0},
                                 {"layer_text_get_angle", -1.0}, {"layer_text_get_font", 0.0},
                                 {"layer_text_get_x", 0.0}}) {
        EXPECT_EQ(Real(getter, {Num(9999)}), value) << getter;
    }
    const double made = Real("layer_text_create", {Text("l"), Num(4), Num(5), Num(-1), Text("made")});
    EXPECT_EQ(Real("layer_text_get_x", {Num(made)}), 4);
    EXPECT_EQ(Real("layer_text_get_blend", {Num(made)}), 16777215.0);
    const RValue& font = Call("layer_text_get_font", {Num(made)});
    EXPECT_EQ(RValue_RefType(&font), kRefTypeAssetBase + 6);
    // Creating and setting differ here: layer_text_create raises the error for font -1 and stores
    // it all the same, while layer_text_font above refuses and keeps the old value.
    EXPECT_EQ(RValue_RefIndex(&font), -1) << "stored after the error, as create does";
}

TEST_F(LayerBuiltinsTest, TileElementsStoreTheirRegionAndHideOnlyAtZero) {
    CLayerManager::AddLayer(&room, 0, "l", kLayerKindRoom);
    const double id = Real("layer_tile_create", {Text("l"), Num(0), Num(0), Num(2), Num(16), Num(32), Num(8), Num(8)});
    const RValue& region = Call("layer_tile_get_region", {Num(id)});
    ASSERT_EQ(RValue_Kind(&region), uint32_t(VALUE_ARRAY));
    std::vector<double> values;
    for (int32_t k = 0; k < region.pRefArray->length; ++k) values.push_back(region.pRefArray->items[k].val);
    EXPECT_EQ(values, (std::vector<double>{16, 32, 8, 8}));
    EXPECT_EQ(Real("layer_tile_get_visible", {Num(id)}), 1);
    // The value is compared with zero and isn't first cut to a whole number, so 0.4 counts as
    // visible. Negative zero equals zero and hides the tile, and the getter answers only 0 or 1.
    for (auto [value, visible] : {std::pair{0.0, 0.0}, {0.4, 1.0}, {-0.0, 0.0}, {2.0, 1.0}}) {
        Call("layer_tile_visible", {Num(id), Num(value)});
        EXPECT_EQ(Real("layer_tile_get_visible", {Num(id)}), visible) << value;
    }
    Call("layer_tile_region", {Num(id), Num(1), Num(2), Num(3), Num(4)});
    // Stored as 32 bits and read back unsigned, so -1 returns as 4294967295, as it does for
    // backgrounds.
    Call("layer_tile_blend", {Num(id), Num(-1)});
    EXPECT_EQ(Real("layer_tile_get_blend", {Num(id)}), 4294967295.0);
    EXPECT_EQ(Call("layer_tile_get_region", {Num(id)}).pRefArray->items[3].val, 4);
    Call("layer_tile_destroy", {Num(id)});
    // The destroyed tile counts as not found from the moment of the call. The defaults vary by
    // getter and by kind of element: the alpha of an absent tile is -1, while that of an absent
    // text is 1.
    EXPECT_EQ(Real("layer_tile_get_xscale", {Num(id)}), 1);
    EXPECT_EQ(Real("layer_tile_get_alpha", {Num(id)}), -1);
}

// A fake UI layer: the owner's offsets and scales, and the relayouts asked for.
struct FakeOwner {
    // The first entry of each pair is for x and the second for y, matching the axis number that
    // the hooks receive. Offsets start at 0 and scales at 1, so the owner begins without any
    // effect.
    float offset[2] = {0, 0}, textOffset[2] = {0, 0}, textScale[2] = {1, 1};
};
struct FakeUi {
    CLayer* layer = nullptr;
    int relayouts = 0;
};
// A global because the hooks below are lambdas that capture nothing and so couldn't reach a local
// of the test.
FakeUi g_fakeUi;

TEST_F(LayerBuiltinsTest, ElementsOfAUiLayerMoveThroughTheirOwner) {
    CLayer* ui = CLayerManager::AddLayer(&room, 0, "hud", kLayerKindUiView);
    g_fakeUi = FakeUi{ui, 0};
    // Answers only for the layer under test and returns null for others, which is how the builtins
    // learn that a layer has no UI layout behind it.
    g_LayerUiOwnerHooks.findByRoomLayer = [](CLayer* l) -> void* { return l == g_fakeUi.layer ? &g_fakeUi : nullptr; };
    g_LayerUiOwnerHooks.relayout = [](void* u) { ++static_cast<FakeUi*>(u)->relayouts; };
    g_LayerUiOwnerHooks.graphicOffset = [](void* o, int32_t axis) { return &static_cast<FakeOwner*>(o)->offset[axis]; };
    g_LayerUiOwnerHooks.textOffset = [](void* o, int32_t axis) { return &static_cast<FakeOwner*>(o)->textOffset[axis]; };
    g_LayerUiOwnerHooks.textScale = [](void* o, int32_t axis) { return &static_cast<FakeOwner*>(o)->textScale[axis]; };
    FakeOwner owner;
    const double sprite = Real("layer_sprite_create", {Text("hud"), Num(10), Num(20), Num(0)});
    const double text = Real("layer_text_create", {Text("hud"), Num(3), Num(4), Num(-1), Text("t")});
    auto* s = static_cast<CLayerSpriteElement*>(CLayerManager::GetElementFromID(&room, int32_t(sprite)));
    auto* t = static_cast<CLayerTextElement*>(CLayerManager::GetElementFromID(&room, int32_t(text)));
    // Without an owner the element is placed directly, on any layer.
    Call("layer_sprite_x", {Num(sprite), Num(11)});
    EXPECT_EQ(s->x, 11);
    s->owner = &owner;
    t->owner = &owner;
    Call("layer_sprite_x", {Num(sprite), Num(50)});
    Call("layer_sprite_y", {Num(sprite), Num(25)});
    EXPECT_EQ(s->x, 11) << "moved by the next layout, not here";
    // The owner's offset takes up the distance between the position asked for and the one the
    // element has: 50 - 11 = 39 across and 25 - 20 = 5 down. The text moves in the same way by 13
    // - 3 = 10.
    EXPECT_EQ(owner.offset[0], 39);
    EXPECT_EQ(owner.offset[1], 5);
    Call("layer_text_x", {Num(text), Num(13)});
    Call("layer_text_yscale", {Num(text), Num(2)});
    EXPECT_EQ(owner.textOffset[0], 10);
    // A scale is handed to the owner as it is, not as a difference, and the element's own scale
    // stays at 1, which the getter reports.
    EXPECT_EQ(owner.textScale[1], 2);
    EXPECT_EQ(Real("layer_text_get_yscale", {Num(text)}), 1) << "the element keeps its scale";
    // One for each of the three position calls made once the owners were set. The scale setter
    // asks for none, and neither did the move without an owner.
    EXPECT_EQ(g_fakeUi.relayouts, 3) << "position setters lay the UI layer out first";
    // On a room layer an owner changes nothing.
    ui->kind = kLayerKindRoom;
    Call("layer_text_xscale", {Num(text), Num(4)});
    EXPECT_EQ(t->xScale, 4);
    // The hooks are global and owner is a local of this test, so both links are cut before the
    // layer is freed in TearDown.
    g_LayerUiOwnerHooks = LayerUiOwnerHooks{};
    s->owner = t->owner = nullptr;
}

TEST_F(LayerBuiltinsTest, TilemapCellsByCellAndByPixel) {
    CBackground& tileset = *new CBackground();  // the table owns it
    tileset.tileWidth = tileset.tileHeight = 16;
    tileset.tileCount = 8;
    Background_Set(0, &tileset, "tiles");
    CLayer* l = CLayerManager::AddLayer(&room, 0, "Tiles", kLayerKindRoom);
    // An offset of the layer shifts the cells: a map at x 32, y 0 with 10 by 4 cells of 16 pixels
    // covers x from 32 up to 192 and y from 8 up to 72, the upper ends excluded.
    l->yOffset = 8;
    const double map = RValue_RefIndex(&Call("layer_tilemap_create", {Text("tiles"), Num(32), Num(0), Num(0), Num(10), Num(4)}));
    EXPECT_EQ(Call("tilemap_set", {Num(map), Num(1), Num(0), Num(0)}).val, 1.0);
    EXPECT_EQ(Call("tilemap_set", {Num(map), Num(2), Num(9), Num(3)}).val, 1.0);
    struct Pixel {
        float x, y;
        double word, cx, cy;
    } pixels[] = {
        {32, 8, 1, 0, 0}, {191.9f, 71.9f, 2, 9, 3}, {192, 8, -1, -1, -1}, {31.9f, 8, -1, -1, -1},
        {47.9f, 8, 1, 0, 0}, {48, 8, 0, 1, 0}, {40, 7.9f, -1, -1, -1}, {40, 72, -1, -1, -1},
    };
    for (const Pixel& p : pixels) {
        EXPECT_EQ(Real("tilemap_get_at_pixel", {Num(map), Num(p.x), Num(p.y)}), p.word) << p.x << "," << p.y;
        EXPECT_EQ(Real("tilemap_get_cell_x_at_pixel", {Num(map), Num(p.x), Num(p.y)}), p.cx) << p.x;
        EXPECT_EQ(Real("tilemap_get_cell_y_at_pixel", {Num(map), Num(p.x), Num(p.y)}), p.cy) << p.y;
    }
    EXPECT_EQ(Call("tilemap_set_at_pixel", {Num(map), Num(5), Num(191.9), Num(71.9)}).val, 1.0);
    EXPECT_EQ(Real("tilemap_get", {Num(map), Num(9), Num(3)}), 5);
    EXPECT_EQ(Call("tilemap_set_at_pixel", {Num(map), Num(5), Num(192), Num(8)}).val, 0.0) << "outside";
    // The tile index is checked against the tileset (under both masks).
    EXPECT_EQ(Call("tilemap_set", {Num(map), Num(8), Num(1), Num(0)}).val, 0.0);
    EXPECT_NE(std::string(released.Text()).find("tilemap_set() - tile index outside tile set size\n"), std::string::npos);
    EXPECT_EQ(Call("tilemap_set_at_pixel", {Num(map), Num(8), Num(32), Num(8)}).val, 0.0);
    EXPECT_NE(std::string(released.Text()).find("tilemap_set_at_pixel() - tile index outside tile set count\n"), std::string::npos);
    // The flag in bit 28 isn't part of the index, so only the 7 is checked and passes, yet the
    // cell stores the whole word.
    EXPECT_EQ(Call("tilemap_set", {Num(map), Num(double(0x10000007u)), Num(1), Num(0)}).val, 1.0);
    EXPECT_EQ(Real("tilemap_get", {Num(map), Num(1), Num(0)}), double(0x10000007u)) << "stored whole";
    EXPECT_EQ(Call("tilemap_set", {Num(map), Num(double(0x80000001u)), Num(2), Num(0)}).val, 1.0);
    // The same bit pattern that the tile builtins return as a negative number comes back from a
    // tilemap cell as an unsigned one. Code that compares the two has to allow for that.
    EXPECT_EQ(Real("tilemap_get", {Num(map), Num(2), Num(0)}), 2147483649.0) << "unsigned";
    // The check looks at the index after masking. 9 in binary is 1001 and this mask clears the low
    // four bits, so the index checked is 0 and passes although the tileset has only 8 tiles. The
    // mask is global and is put back right after.
    g_TileGlobalMask = 0x7FFF0;
    EXPECT_EQ(Call("tilemap_set", {Num(map), Num(9), Num(3), Num(0)}).val, 1.0) << "9 & the global mask is 0";
    g_TileGlobalMask = 0x7FFFFFFF;
    EXPECT_EQ(Real("tilemap_get", {Num(map), Num(10), Num(0)}), -1);
    EXPECT_EQ(Call("tilemap_set", {Num(map), Num(1), Num(-1), Num(0)}).val, 0.0);
    Call("tilemap_set", {Num(map), Num(1)});
    EXPECT_STREQ(g_LastErrorMessage, "tilemap_set() - wrong number of arguments\n");
    // Fields, tileset and tile size.
    const RValue& ts = Call("tilemap_get_tileset", {Num(map)});
    EXPECT_EQ(RValue_RefType(&ts), kRefTypeAssetBase + 13);
    EXPECT_EQ(Real("tilemap_get_tile_width", {Num(map)}), 16);
    // Tileset 7 doesn't exist, and the setter stores it without complaint. The builtins that need
    // the tile size then raise an error, while tilemap_set needs the tileset only for its check
    // and therefore stores even tile 200.
    Call("tilemap_tileset", {Num(map), Num(7)});
    EXPECT_EQ(Real("tilemap_get_tile_height", {Num(map)}), -1);
    EXPECT_STREQ(g_LastErrorMessage, "tilemap_get_tile_height() - could not find tileset for this map");
    Call("tilemap_get_at_pixel", {Num(map), Num(40), Num(10)});
    EXPECT_STREQ(g_LastErrorMessage, "tilemap_get_at_pixel() - could not find tileset for this map");
    Call("tilemap_set_at_pixel", {Num(map), Num(1), Num(40), Num(10)});
    EXPECT_STREQ(g_LastErrorMessage, "tilemap_set_at_pixel() - could not find tileset for this map\n");
    EXPECT_EQ(Call("tilemap_set", {Num(map), Num(200), Num(0), Num(0)}).val, 1.0) << "no tileset: no check";
    Call("tilemap_tileset", {Num(map), Num(0)});
    // Writes the word to the cells without checking it against the tileset, so even -1 is taken,
    // and it reads back as 4294967295.
    Call("tilemap_clear", {Num(map), Num(-1)});
    EXPECT_EQ(Real("tilemap_get", {Num(map), Num(4), Num(2)}), 4294967295.0);
    Call("tilemap_set_mask", {Num(map), Num(-1)});
    EXPECT_EQ(Real("tilemap_get_mask", {Num(map)}), 4294967295.0);
    Call("tilemap_set_global_mask", {Num(0x7FFFF)});
    EXPECT_EQ(Real("tilemap_get_global_mask"), double(0x7FFFF));
    // This mask applies to every tilemap, so the test puts back the value it has restored before
    // and leaves no narrower one behind.
    g_TileGlobalMask = 0x7FFFFFFF;
    EXPECT_EQ(Real("tilemap_get_frame", {Num(map)}), 0);
    Background_Clear();
}

TEST_F(LayerBuiltinsTest, TilemapSizesFindingAndTheCollisionMask) {
    CSprite small, big;
    small.width = small.height = 16;
    big.width = 32;
    big.height = 16;
    Sprite_Insert(0, small, "spr_small");
    Sprite_Insert(1, big, "spr_big");
    Sprite_Insert(2, small, "spr_other");
    CBackground& tileset = *new CBackground();  // the table owns it
    tileset.tileWidth = tileset.tileHeight = 16;
    tileset.tileCount = 8;
    tileset.spriteIndex = 0;
    Background_Set(0, &tileset, "tiles");
    CLayer* l = CLayerManager::AddLayer(&room, 0, "maps", kLayerKindRoom);
    // Makes a tilemap on the layer at the origin and returns its element id, or -1 when the
    // builtin refuses.
    auto create = [&](double w, double h) {
        const RValue& r = Call("layer_tilemap_create", {Text("maps"), Num(0), Num(0), Num(0), Num(w), Num(h)});
        return RValue_RefIndex(&r);
    };
    const int32_t square = create(10, 10);
    // Fills the first column with a different value from one row to the next, so a resize that
    // mixed up rows and columns couldn't pass the comparison after it.
    for (int32_t r = 0; r < 10; ++r) Call("tilemap_set", {Num(square), Num(r % 8), Num(0), Num(r)});
    Call("tilemap_set", {Num(square), Num(7), Num(5), Num(5)});
    // A width of 0 is raised to 1 when an existing map is resized, so a map can't lose its last
    // column this way. Creating a map of width 0 is allowed, as the loop below shows.
    Call("tilemap_set_width", {Num(square), Num(0)});
    EXPECT_EQ(Real("tilemap_get_width", {Num(square)}), 1);
    EXPECT_EQ(Real("tilemap_get_height", {Num(square)}), 10);
    for (int32_t r = 0; r < 10; ++r) EXPECT_EQ(Real("tilemap_get", {Num(square), Num(0), Num(r)}), r % 8) << r;
    Call("tilemap_set_height", {Num(square), Num(2), Num(3)});
    EXPECT_STREQ(g_LastErrorMessage, "tilemap_set_height() - wrong number of arguments");
    // Width 0, and negative sizes taken as 0: no cells.
    for (auto [w, h] : {std::pair{0.0, 4.0}, {-3.0, 4.0}, {4.0, -1.0}}) {
        const int32_t empty = create(w, h);
        ASSERT_GE(empty, 0) << w << " x " << h;
        Call("tilemap_get", {Num(empty), Num(0), Num(0)});
        EXPECT_STREQ(g_LastErrorMessage, "tilemap_get() - tilemap element corrupted");
        // Only the text added after this point is searched, because each of the three sizes
        // produces the same warning.
        const size_t before = std::strlen(released.Text());
        EXPECT_EQ(Call("tilemap_set", {Num(empty), Num(1), Num(0), Num(0)}).val, 0.0);
        EXPECT_NE(std::string(released.Text() + before).find("tilemap_set() - tilemap is 0 by 0, not setting anything\n"),
                  std::string::npos);
        Call("tilemap_clear", {Num(empty), Num(1)});
        EXPECT_STREQ(g_LastErrorMessage, "tilemap_clear() - tilemap element corrupted");
        EXPECT_LE(Real("tilemap_get_width", {Num(empty)}), 4);
        Call("layer_tilemap_destroy", {Num(empty)});
    }
    // A cell count that cannot be had is refused, with nothing made.
    const int32_t count = l->elements.count;
    // Ten thousand million cells, more than a 32-bit count can hold. If the product wrapped round,
    // a far smaller block might be allocated for a map that claims to be huge, so the size has to
    // be refused before anything is made.
    EXPECT_EQ(create(100000, 100000), -1);
    EXPECT_NE(std::string(released.Text()).find("layer_tilemap_create() - can't make a tilemap of 100000 by 100000 cells\n"),
              std::string::npos);
    EXPECT_EQ(l->elements.count, count);
    // Get id: the layer's own tilemap by name, else the one nearest the tail.
    const int32_t second = create(2, 2);
    // No element bears the layer's name yet, so the fallback applies: the tilemap nearest the
    // tail, which is the oldest since new ones go to the front. Naming the second map after the
    // layer then makes it win.
    EXPECT_EQ(RValue_RefIndex(&Call("layer_tilemap_get_id", {Text("maps")})), square) << "the oldest";
    CLayerManager::GetElementFromID(&room, second)->name = "MAPS";
    EXPECT_EQ(RValue_RefIndex(&Call("layer_tilemap_get_id", {Text("maps")})), second);
    Call("layer_tilemap_get_id", {Text("nowhere")});
    EXPECT_NE(std::string(released.Text()).find("layer_tilemap_get_id() - specified tilemap not found\n"), std::string::npos);
    // The collision mask: the tileset's sprite until one of its size is set.
    auto colmask = [&] { return RValue_RefIndex(&Call("layer_tilemap_get_colmask", {Num(second)})); };
    // Nothing is set on the map itself yet, so the answer is the sprite of its tileset, index 0.
    EXPECT_EQ(colmask(), 0);
    // Sprite 1 is 32 by 16 while the tileset's sprite is 16 by 16, so it can't serve as the mask.
    // Sprite 2 has the matching size and is accepted below.
    EXPECT_EQ(Real("layer_tilemap_set_colmask", {Num(second), Num(1)}), -1);
    EXPECT_STREQ(g_LastErrorMessage,
                 "layer_tilemap_set_colmask size mismatch, expecting 16 by 16 and received 32 by 16\n");
    EXPECT_EQ(colmask(), 0) << "a refused mask is not stored, even when errors go on";
    EXPECT_EQ(Real("layer_tilemap_set_colmask", {Num(second), Num(2)}), 0);
    EXPECT_EQ(colmask(), 2);
    // Neither checks its count: a missing sprite is no sprite.
    EXPECT_EQ(Real("layer_tilemap_set_colmask", {Num(second)}), -1);
    EXPECT_EQ(colmask(), 2);
    EXPECT_EQ(RValue_RefIndex(&Call("layer_tilemap_get_colmask", {})),
              RValue_RefIndex(&Call("layer_tilemap_get_colmask", {Num(0)})))
        << "a missing element id reads as 0";
    Background_Clear();
    Sprite_ResetTable();
}

TEST_F(LayerBuiltinsTest, PackedCellsAreUnpackedOnFirstTouchWithinTheirBytes) {
    CBackground& tileset = *new CBackground();  // the table owns it
    tileset.tileWidth = tileset.tileHeight = 16;
    tileset.tileCount = 8;
    Background_Set(0, &tileset, "tiles");
    CLayer* l = CLayerManager::AddLayer(&room, 0, "packed", kLayerKindRoom);
    // Three 5s, then 6 and 7; then a run past the five cells the map has.
    std::vector<uint8_t> packed = {0x82, 5, 0, 0, 0, 2, 6, 0, 0, 0, 7, 0, 0, 0, 0x83, 1, 0, 0, 0};
    // The arguments need the id of an element that doesn't exist until the loop runs, so each row
    // has a function that builds them. Pixel 70 lies in column 4, since 70 / 16 = 4.375, so both
    // reading builtins ask for the last cell.
    struct Touch {
        const char* builtin;
        std::vector<RValue> (*args)(double id);
    } touches[] = {
        {"tilemap_get", [](double id) { return std::vector<RValue>{Num(id), Num(4), Num(0)}; }},
        {"tilemap_get_at_pixel", [](double id) { return std::vector<RValue>{Num(id), Num(70), Num(0)}; }},
        {"layer_tilemap_get_id", [](double) { return std::vector<RValue>{Text("packed")}; }},
        {"tilemap_set_width", [](double id) { return std::vector<RValue>{Num(id), Num(5)}; }},
    };
    for (const Touch& t : touches) {
        auto* m = static_cast<CLayerTilemapElement*>(LayerPool_TakeElement(eLayerElement_Tilemap));
        m->tilesetIndex = 0;
        m->width = 5;
        m->height = 1;
        // Exactly the packed bytes, on the heap, so that a read past them shows.
        auto* bytes = static_cast<uint8_t*>(std::malloc(packed.size()));
        std::memcpy(bytes, packed.data(), packed.size());
        m->tiles = reinterpret_cast<uint32_t*>(bytes);
        // A count other than 0 marks the cells as still packed. The first builtin that needs the
        // map must unpack it into a new buffer and set this to 0; otherwise packed bytes would be
        // read as cell words.
        m->encodedBytes = uint32_t(packed.size());
        const int32_t id = CLayerManager::AddElement(&room, l, m, true);
        Call(t.builtin, t.args(id));
        EXPECT_EQ(m->encodedBytes, 0u) << t.builtin;
        // An ASSERT, because the comparison on the next line reads five whole words from the
        // buffer, and the packed block is only 20 bytes long if it was left in place.
        ASSERT_NE(m->tiles, reinterpret_cast<uint32_t*>(bytes)) << t.builtin;
        EXPECT_EQ(std::vector<uint32_t>(m->tiles, m->tiles + 5), (std::vector<uint32_t>{5, 5, 5, 6, 7})) << t.builtin;
        EXPECT_EQ(bytes[0], 0x82) << "the packed bytes stay as they are";
        // The packed block still belongs to the test after unpacking: the map switched to its own
        // buffer and neither changed nor freed these bytes.
        std::free(bytes);
        // Takes the element away at once, so that the next pass finds only its own map when it
        // searches the layer.
        CLayerManager::RemoveElement(&room, id, false, false, true);
    }
    Background_Clear();
}

}  // namespace

namespace {

// Sequence elements: create sets up the instance in the running room, the
// setters mark what they changed, the head is clamped and marked only when
// it moves, play rewinds a finished instance by its direction.
TEST_F(LayerBuiltinsTest, SequenceElementsSteerTheirInstance) {
    g_RunRoom = &room;
    CSequence* s = CSequenceManager::NewSequence();
    s->length = 60;
    s->name = "seq_walk";
    CLayer* l = CLayerManager::AddLayer(&room, 0, "seqs", kLayerKindRoom);
    const double id = Real("layer_sequence_create", {Str("seqs"), Num(10), Num(20), Str("seq_walk")});
    ASSERT_GE(id, 0);
    auto* e = static_cast<CLayerSequenceElement*>(CLayerManager::GetElementFromID(&room, int32_t(id)));
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->x, 10.0f);
    CSequenceInstance* i = CSequenceManager::GetInstance(e->instanceId);
    ASSERT_NE(i, nullptr);
    EXPECT_EQ(i->sequenceIndex, s->index);
    EXPECT_EQ(Real("layer_sequence_exists", {Str("seqs"), Num(id)}), 1);
    EXPECT_EQ(Real("layer_sequence_exists", {Str("seqs"), Undefined()}), 0);
    EXPECT_TRUE(Call("sequence_instance_exists", {Num(s->index)}).val != 0);
    EXPECT_EQ(Real("sequence_instance_exists", {Num(s->index + 1)}), 0);

    // The head is clamped from 0 up to the length itself, so 75 becomes 60 and -5 becomes 0. The
    // order matters: 30 comes last, so that setting 30 again afterwards is a change to an equal
    // value.
    struct Head {
        double asked, want;
    } heads[] = {{75, 60}, {-5, 0}, {30, 30}};
    for (const Head& h : heads) {
        // The marks add up from one setter to the next, so they are cleared first to see what this
        // call alone sets.
        e->overrideFlags = 0;
        Call("layer_sequence_headpos", {Num(id), Num(h.asked)});
        EXPECT_EQ(Real("layer_sequence_get_headpos", {Num(id)}), h.want) << h.asked;
        EXPECT_EQ(e->overrideFlags, kSeqChangedHead);
    }
    e->overrideFlags = 0;
    Call("layer_sequence_headpos", {Num(id), Num(30)});
    EXPECT_EQ(e->overrideFlags, 0u) << "an equal head changes nothing";

    // Only the sign of a direction counts: -3 is stored as -1. A direction of 0 is ignored and
    // leaves the -1 in place.
    Call("layer_sequence_headdir", {Num(id), Num(-3)});
    Call("layer_sequence_headdir", {Num(id), Num(0)});
    EXPECT_EQ(Real("layer_sequence_get_headdir", {Num(id)}), -1);
    EXPECT_EQ(Real("layer_sequence_get_headdir", {Num(id + 100)}), 1);
    // Set by hand instead of playing to the end. Because the direction is -1, play rewinds to the
    // far end, 60 - 1 = 59, and clears the mark; an instance running forwards would not start
    // there.
    i->finished = true;
    Call("layer_sequence_play", {Num(id)});
    EXPECT_EQ(Real("layer_sequence_get_headpos", {Num(id)}), 59);
    EXPECT_EQ(Real("layer_sequence_is_finished", {Num(id)}), 0);
    Call("layer_sequence_pause", {Num(id)});
    EXPECT_EQ(Real("layer_sequence_is_paused", {Num(id)}), 1);
    EXPECT_EQ(Real("layer_sequence_get_length", {Num(id)}), 60);
    // The instance and its sequence are script values of their own.
    const RValue instance = Call("layer_sequence_get_instance", {Num(id)});
    ASSERT_EQ(RValue_Kind(&instance), uint32_t(VALUE_OBJECT));
    // The script value holds the base type, so the instance is converted to it before the two
    // addresses are compared.
    EXPECT_EQ(instance.pObj, static_cast<QXObjectBase*>(i));
    EXPECT_STREQ(instance.pObj->className, "SequenceInstance");
    const RValue played = Call("layer_sequence_get_sequence", {Num(id)});
    ASSERT_EQ(RValue_Kind(&played), uint32_t(VALUE_OBJECT));
    EXPECT_EQ(played.pObj, static_cast<QXObjectBase*>(s));
    EXPECT_EQ(Real("layer_sequence_get_instance", {Num(id + 100)}), -1);
    // An index without a sequence behind it. The getter has to look the sequence up and answer -1,
    // and the right index is put back for the checks that follow.
    i->sequenceIndex = 99;
    EXPECT_EQ(Real("layer_sequence_get_sequence", {Num(id)}), -1) << "a sequence that is gone";
    i->sequenceIndex = s->index;
    // The instance's "elementID" finds its element in the running room and
    // answers from the cache while the element still shows it.
    auto elementId = [&] {
        RValue out;
        RValue_InitUndefined(&out);
        Variable_GetOnObject(i, Variable_FindSlot("elementID"), INT32_MIN, &out, false, false);
        return out.val;
    };
    EXPECT_EQ(elementId(), id);
    EXPECT_EQ(i->elementId, int32_t(id));
    // The cached element id alone isn't enough: the element must still point back to this
    // instance. Breaking that link makes the answer -1, and it is mended right after.
    e->instanceId = -1;
    EXPECT_EQ(elementId(), -1) << "the element no longer shows it";
    e->instanceId = i->id;

    e->overrideFlags = 0;
    Call("layer_sequence_angle", {Num(id), Num(90)});
    Call("layer_sequence_blend", {Num(id), Num(255)});
    // Two setters leave both of their marks and no other, so a later setter adds to the earlier
    // marks and doesn't replace them.
    EXPECT_EQ(e->overrideFlags, kSeqChangedAngle | kSeqChangedColour);
    EXPECT_EQ(Real("layer_sequence_get_angle", {Num(id)}), 90);

    // A sprite element's id: a warning without a line break, nothing changed.
    auto* sprite = CLayerManager::NewSpriteElement();
    const int32_t spriteId = CLayerManager::AddElement(&room, l, sprite, false);
    Call("layer_sequence_x", {Num(spriteId), Num(5)});
    EXPECT_NE(std::string(released.Text()).find("layer_sequence_x() - invalid sequence element specified"),
              std::string::npos);
    EXPECT_EQ(sprite->x, 0.0f);

    Call("layer_sequence_create", {Str("seqs"), Num(0), Num(0), Str("seq_none")});
    EXPECT_STREQ(g_LastErrorMessage, "layer_sequence_create() - couldn't find specified sequence\n");
    CLayerManager::FreeRoomLayers(&room);
    CSequenceManager::Clear();
}

TEST_F(LayerBuiltinsTest, ParticleElementsFieldsSystemsAndNames) {
    g_RunRoom = &room;
    CLayer* l = CLayerManager::AddLayer(&room, 0, "fx", kLayerKindRoom);
    // Element order: a sequence element named "spark", then particle
    // elements "spark" and "smoke", and a sprite element.
    // (each new element goes in front of the layer's list).
    auto* sprite = LayerElement_Create(&room, l, eLayerElement_Sprite);
    auto* q = static_cast<CLayerParticleElement*>(LayerElement_Create(&room, l, eLayerElement_Particle));
    q->name = "SMOKE";
    auto* p = static_cast<CLayerParticleElement*>(LayerElement_Create(&room, l, eLayerElement_Particle));
    p->name = "spark";
    auto* first = LayerElement_Create(&room, l, eLayerElement_Sequence);
    first->name = "Spark";
    ASSERT_TRUE(first && p && q && sprite);
    // Found although the case differs. The search for spark right below fails even though such a
    // particle element exists, since the sequence element of that name comes first and isn't of
    // the right kind.
    EXPECT_EQ(Real("layer_particle_get_id", {Str("fx"), Str("smoke")}), q->id);
    EXPECT_EQ(Real("layer_particle_get_id", {Str("fx"), Str("spark")}), -1) << "the walk stops at the first name";
    EXPECT_EQ(Real("layer_particle_get_id", {Str("fx"), Str("none")}), -1);
    EXPECT_EQ(Real("layer_particle_get_id", {Str("nolayer"), Str("smoke")}), -1);

    const double id = p->id;
    EXPECT_EQ(Real("layer_particle_get_blend", {Num(id)}), 16777215);
    struct Field {
        const char* set;
        const char* get;
        double value;
        double missing;  // the getter's answer for a sprite element's id
    } fields[] = {
        {"layer_particle_x", "layer_particle_get_x", 12.5, 0},
        {"layer_particle_y", "layer_particle_get_y", -3, 0},
        {"layer_particle_xscale", "layer_particle_get_xscale", 2, 1},
        {"layer_particle_yscale", "layer_particle_get_yscale", 0.5, 1},
        {"layer_particle_angle", "layer_particle_get_angle", 90, 0},
        {"layer_particle_alpha", "layer_particle_get_alpha", 0.25, 0},
        {"layer_particle_blend", "layer_particle_get_blend", 4294967295.0, 0},
    };
    for (const Field& f : fields) {
        // The setters return -1 on success as well, so success can only be seen by reading the
        // value back.
        EXPECT_EQ(Real(f.set, {Num(id), Num(f.value)}), -1) << f.set;
        EXPECT_EQ(Real(f.get, {Num(id)}), f.value) << f.get;
        // A sprite element's id is treated like one that doesn't exist, so the getter gives its
        // default: 1 for the scales and 0 for the others here. That differs from the -1 for a
        // wrong argument count just below.
        EXPECT_EQ(Real(f.get, {Num(sprite->id)}), f.missing) << f.get;
        EXPECT_EQ(Real(f.get, {}), -1) << f.get << ": a wrong count answers -1";
        EXPECT_EQ(std::string(g_LastErrorMessage), std::string(f.get) + "() - wrong number of arguments");
        Call(f.set, {Num(id)});
        EXPECT_EQ(std::string(g_LastErrorMessage), std::string(f.set) + "() - wrong number of arguments");
    }
    // The other particle element still has its starting blend, although p now has another one.
    EXPECT_EQ(Real("layer_particle_get_blend", {Num(q->id)}), 16777215) << "setters touch only their element";

    // Systems: the instance ref holds the stored id even once the system is
    // gone; the resource ref names the asset the system came from.
    const uint32_t kInstanceRef = 0x04000004, kResourceRef = 0x0100000B;
    auto refOf = [&](const char* name, double element, uint32_t type) {
        const RValue& v = Call(name, {Num(element)});
        EXPECT_EQ(RValue_Kind(&v), uint32_t(VALUE_REF)) << name;
        EXPECT_EQ(RValue_RefType(&v), type) << name;
        return RValue_RefIndex(&v);
    };
    // The element has no system yet. Both builtins still answer with a ref of their own type, only
    // with an index of -1.
    EXPECT_EQ(refOf("layer_particle_get_instance", id, kInstanceRef), -1);
    EXPECT_EQ(refOf("layer_particle_get_system", id, kResourceRef), -1);
    // A system made apart from the element, so destroying it leaves the
    // element in place with its stored id.
    const int32_t system = ParticleSystem_Create(-1, false, nullptr, -1);
    p->systemId = system;
    ASSERT_NE(ParticleSystem_Get(system), nullptr);
    // Set by hand to stand for an asset the system was made from. The two refs must then differ:
    // one gives the id of the system and the other gives 4.
    ParticleSystem_Get(system)->originAsset = 4;
    EXPECT_EQ(refOf("layer_particle_get_instance", id, kInstanceRef), system);
    EXPECT_EQ(refOf("layer_particle_get_system", id, kResourceRef), 4);
    EXPECT_EQ(refOf("layer_particle_get_instance", sprite->id, kInstanceRef), -1);
    // The element keeps the id it stored, and the instance getter reports it without checking that
    // the system is alive. The asset getter has to go through the system itself, so it falls back
    // to -1.
    ParticleSystem_Destroy(system);
    EXPECT_EQ(refOf("layer_particle_get_instance", id, kInstanceRef), system);
    EXPECT_EQ(refOf("layer_particle_get_system", id, kResourceRef), -1);
    // The names are string literals that the elements don't own, so they are detached before the
    // layers are freed.
    first->name = p->name = q->name = nullptr;
    CLayerManager::FreeRoomLayers(&room);
}

}  // namespace
