// The builtin-variable registry's rows as a fixture: every name with its row
// number and whether scripts may write it. Compiled games bind these numbers
// at load, and the rows are registered by several modules, so any change of
// order, numbering or access shows here as the exact row that moved.
#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <set>
#include <string>

#include "runner/Code/Error.h"
#include "runner/Code/RValue.h"
#include "runner/CoreHooks.h"
#include "runner/Variable/BuiltinVariables.h"
#include "runner/Variable/QXObjectBase.h"

namespace {

// The expected script access of a row. kGet stands for a null setter and a writable flag of 0,
// kGetSet for a non-null setter and a flag of 1; a getter is expected in both cases.
enum Access : uint8_t { kGet, kGetSet };

// One expected registry row. The number is written out instead of being taken from the array
// position, so a failure can name it and an edit to the table shows exactly which numbers changed.
struct RowFixture {
    int32_t row;
    const char* name;
    Access access;
};

// Row numbers are dense and equal to the position in this array, 0 to 207, so std::size(kRows) is
// 208. The tests rely on that: they compare it with the registry's count and use f.row to index an
// array of that length. Inserting a name in the middle means renumbering everything after it, and
// moving the 93 boundary too if it lands among the instance rows.
constexpr RowFixture kRows[] = {
        {0, "x", kGetSet},
        {1, "y", kGetSet},
        {2, "xprevious", kGetSet},
        {3, "yprevious", kGetSet},
        {4, "xstart", kGetSet},
        {5, "ystart", kGetSet},
        {6, "hspeed", kGetSet},
        {7, "vspeed", kGetSet},
        {8, "direction", kGetSet},
        {9, "speed", kGetSet},
        {10, "friction", kGetSet},
        {11, "gravity", kGetSet},
        {12, "gravity_direction", kGetSet},
        {13, "in_collision_tree", kGet},
        {14, "object_index", kGet},
        {15, "id", kGet},
        {16, "alarm", kGetSet},
        {17, "solid", kGetSet},
        {18, "visible", kGetSet},
        {19, "managed", kGet},
        {20, "collision_space", kGet},
        {21, "persistent", kGetSet},
        {22, "depth", kGetSet},
        {23, "bbox_left", kGet},
        {24, "bbox_right", kGet},
        {25, "bbox_top", kGet},
        {26, "bbox_bottom", kGet},
        {27, "sprite_index", kGetSet},
        {28, "image_index", kGetSet},
        {29, "image_single", kGetSet},
        {30, "image_number", kGet},
        {31, "sprite_width", kGet},
        {32, "sprite_height", kGet},
        {33, "sprite_xoffset", kGet},
        {34, "sprite_yoffset", kGet},
        {35, "image_xscale", kGetSet},
        {36, "image_yscale", kGetSet},
        {37, "image_angle", kGetSet},
        {38, "image_alpha", kGetSet},
        {39, "image_blend", kGetSet},
        {40, "image_speed", kGetSet},
        {41, "mask_index", kGetSet},
        {42, "path_index", kGet},
        {43, "path_position", kGetSet},
        {44, "path_positionprevious", kGetSet},
        {45, "path_speed", kGetSet},
        {46, "path_scale", kGetSet},
        {47, "path_orientation", kGetSet},
        {48, "path_endaction", kGetSet},
        {49, "timeline_index", kGetSet},
        {50, "timeline_position", kGetSet},
        {51, "timeline_speed", kGetSet},
        {52, "timeline_running", kGetSet},
        {53, "timeline_loop", kGetSet},
        {54, "async_load", kGet},
        {55, "event_data", kGet},
        {56, "iap_data", kGet},
        {57, "phy_rotation", kGetSet},
        {58, "phy_position_x", kGetSet},
        {59, "phy_position_y", kGetSet},
        {60, "phy_angular_velocity", kGetSet},
        {61, "phy_linear_velocity_x", kGetSet},
        {62, "phy_linear_velocity_y", kGetSet},
        {63, "phy_speed_x", kGetSet},
        {64, "phy_speed_y", kGetSet},
        {65, "phy_angular_damping", kGetSet},
        {66, "phy_linear_damping", kGetSet},
        {67, "phy_bullet", kGetSet},
        {68, "phy_fixed_rotation", kGetSet},
        {69, "phy_active", kGetSet},
        {70, "phy_mass", kGet},
        {71, "phy_inertia", kGet},
        {72, "phy_com_x", kGet},
        {73, "phy_com_y", kGet},
        {74, "phy_speed", kGet},
        {75, "phy_dynamic", kGet},
        {76, "phy_kinematic", kGet},
        {77, "phy_sleeping", kGet},
        {78, "phy_position_xprevious", kGet},
        {79, "phy_position_yprevious", kGet},
        {80, "phy_collision_points", kGet},
        {81, "phy_collision_x", kGet},
        {82, "phy_collision_y", kGet},
        {83, "phy_col_normal_x", kGet},
        {84, "phy_col_normal_y", kGet},
        {85, "display_aa", kGet},
        {86, "delta_time", kGet},
        {87, "webgl_enabled", kGet},
        {88, "layer", kGetSet},
        {89, "on_ui_layer", kGet},
        {90, "in_sequence", kGet},
        {91, "sequence_instance", kGet},
        {92, "drawn_by_sequence", kGetSet},
        {93, "argument_relative", kGet},
        {94, "argument", kGetSet},
        {95, "argument0", kGetSet},
        {96, "argument1", kGetSet},
        {97, "argument2", kGetSet},
        {98, "argument3", kGetSet},
        {99, "argument4", kGetSet},
        {100, "argument5", kGetSet},
        {101, "argument6", kGetSet},
        {102, "argument7", kGetSet},
        {103, "argument8", kGetSet},
        {104, "argument9", kGetSet},
        {105, "argument10", kGetSet},
        {106, "argument11", kGetSet},
        {107, "argument12", kGetSet},
        {108, "argument13", kGetSet},
        {109, "argument14", kGetSet},
        {110, "argument15", kGetSet},
        {111, "argument_count", kGet},
        {112, "debug_mode", kGet},
        {113, "pointer_invalid", kGet},
        {114, "pointer_null", kGet},
        {115, "undefined", kGet},
        {116, "NaN", kGet},
        {117, "infinity", kGet},
        {118, "room", kGetSet},
        {119, "room_first", kGet},
        {120, "room_last", kGet},
        {121, "transition_kind", kGetSet},
        {122, "transition_steps", kGetSet},
        {123, "score", kGetSet},
        {124, "lives", kGetSet},
        {125, "health", kGetSet},
        {126, "game_id", kGet},
        {127, "game_display_name", kGet},
        {128, "game_project_name", kGet},
        {129, "game_save_id", kGet},
        {130, "working_directory", kGet},
        {131, "temp_directory", kGet},
        {132, "cache_directory", kGet},
        {133, "program_directory", kGet},
        {134, "instance_count", kGet},
        {135, "instance_id", kGet},
        {136, "room_width", kGetSet},
        {137, "room_height", kGetSet},
        {138, "room_caption", kGetSet},
        {139, "room_speed", kGetSet},
        {140, "room_persistent", kGetSet},
        {141, "view_enabled", kGetSet},
        {142, "view_current", kGet},
        {143, "view_visible", kGetSet},
        {144, "view_xview", kGetSet},
        {145, "view_yview", kGetSet},
        {146, "view_wview", kGetSet},
        {147, "view_hview", kGetSet},
        {148, "view_xport", kGetSet},
        {149, "view_yport", kGetSet},
        {150, "view_wport", kGetSet},
        {151, "view_hport", kGetSet},
        {152, "view_angle", kGetSet},
        {153, "view_hborder", kGetSet},
        {154, "view_vborder", kGetSet},
        {155, "view_hspeed", kGetSet},
        {156, "view_vspeed", kGetSet},
        {157, "view_object", kGetSet},
        {158, "view_surface_id", kGetSet},
        {159, "view_camera", kGetSet},
        {160, "mouse_x", kGet},
        {161, "mouse_y", kGet},
        {162, "mouse_button", kGetSet},
        {163, "mouse_lastbutton", kGetSet},
        {164, "keyboard_key", kGetSet},
        {165, "keyboard_lastkey", kGetSet},
        {166, "keyboard_lastchar", kGetSet},
        {167, "keyboard_string", kGetSet},
        {168, "cursor_sprite", kGetSet},
        {169, "show_score", kGetSet},
        {170, "show_lives", kGetSet},
        {171, "show_health", kGetSet},
        {172, "caption_score", kGetSet},
        {173, "caption_lives", kGetSet},
        {174, "caption_health", kGetSet},
        {175, "fps", kGet},
        {176, "fps_real", kGet},
        {177, "current_time", kGet},
        {178, "current_year", kGet},
        {179, "current_month", kGet},
        {180, "current_day", kGet},
        {181, "current_weekday", kGet},
        {182, "current_hour", kGet},
        {183, "current_minute", kGet},
        {184, "current_second", kGet},
        {185, "event_type", kGet},
        {186, "event_number", kGet},
        {187, "event_object", kGet},
        {188, "event_action", kGet},
        {189, "error_occurred", kGetSet},
        {190, "error_last", kGetSet},
        {191, "application_surface", kGet},
        {192, "font_texture_page_size", kGetSet},
        {193, "audio_bus_main", kGet},
        {194, "os_type", kGet},
        {195, "os_device", kGet},
        {196, "os_version", kGet},
        {197, "os_browser", kGet},
        {198, "browser_width", kGet},
        {199, "browser_height", kGet},
        {200, "rollback_current_frame", kGet},
        {201, "rollback_confirmed_frame", kGet},
        {202, "rollback_event_id", kGet},
        {203, "rollback_event_param", kGet},
        {204, "rollback_game_running", kGet},
        {205, "rollback_api_server", kGet},
        {206, "wallpaper_config", kGet},
        {207, "wallpaper_subscription_data", kGet},
};

// Gives each test a freshly built registry, because the table and its counts are globals that some
// of the tests change.
class BuiltinVariableRowsTest : public testing::Test {
protected:
    // Init builds the table from whatever registrars are installed at that moment and installs
    // none itself, so they must already be in place when a test starts.
    void SetUp() override { Variable_BuiltIn_Init(); }
    // Rebuilding drops rows a test appended, such as the two unbuilt ones at 208 and 209, so code
    // that runs later in the same process finds the normal table.
    void TearDown() override { Variable_BuiltIn_Init(); }
};

// Equal counts together with distinct fixture rows mean that no registry row goes unchecked: an
// extra row fails the count, and a swapped or renamed one fails its own name check.
TEST_F(BuiltinVariableRowsTest, RegistryHoldsExactlyTheFixtureRows) {
    // Fatal on purpose: with a different count, the loop below would report a long run of shifted
    // rows instead of the one cause.
    ASSERT_EQ(g_BuiltinVariableCount, int32_t(std::size(kRows)));
    // Instance rows come first, so the count is also the boundary: 92, drawn_by_sequence, is the
    // last of them and 93, argument_relative, the first row after them.
    EXPECT_EQ(g_InstanceBuiltinCount, 93);
    for (const RowFixture& f : kRows) {
        // Stops the test before the table is indexed with a row number at or past its count.
        ASSERT_LT(f.row, g_BuiltinVariableCount);
        const BuiltinVariableEntry& row = g_BuiltinVariables[f.row];
        EXPECT_STREQ(row.name, f.name) << "row " << f.row;
        // Checks the lookup in the other direction, from name to number. It would also fail if the
        // same name were registered twice and the search returned the other row.
        EXPECT_EQ(Variable_BuiltIn_Find(f.name), f.row) << f.name;
        EXPECT_NE(row.getter, nullptr) << f.name;
        // The setter pointer and the writable flag are separate fields of the entry, so each is
        // compared with the fixture; a row where the two disagree fails one of these checks.
        EXPECT_EQ(row.setter != nullptr, f.access == kGetSet) << f.name;
        EXPECT_EQ(row.writable, f.access == kGetSet ? 1 : 0) << f.name;
    }
}

// SetUp has already made the first pass, so the Init call in the body is the second one over a
// filled table.
TEST_F(BuiltinVariableRowsTest, ReinitialisingRegistersTheSameRowsAgain) {
    // Start-up runs once per pass of the restart loop: a second pass must not
    // append to the first one's rows or keep a stale getter.
    BuiltinVariableGetter getters[std::size(kRows)];
    // Copies the getter pointers out first, since the next Init rewrites the global table they are
    // read from.
    for (const RowFixture& f : kRows) getters[f.row] = g_BuiltinVariables[f.row].getter;
    Variable_BuiltIn_Init();
    // Appending instead of starting over would give 416 here, twice the 208 rows.
    ASSERT_EQ(g_BuiltinVariableCount, int32_t(std::size(kRows)));
    for (const RowFixture& f : kRows) {
        EXPECT_EQ(g_BuiltinVariables[f.row].getter, getters[f.row]) << f.name;
        EXPECT_STREQ(g_BuiltinVariables[f.row].name, f.name);
    }
}

// With both registrars cleared, Init has to leave an empty table, which shows that it adds nothing
// by itself and also resets rows left from the pass in SetUp.
TEST_F(BuiltinVariableRowsTest, TheRegistryHoldsNoRowsOfItsOwn) {
    // Every row comes from a module's registrar; the registry keeps the table.
    Variable_BuiltIn_SetRegistrars(nullptr, nullptr);
    Variable_BuiltIn_Init();
    EXPECT_EQ(g_BuiltinVariableCount, 0);
    EXPECT_EQ(g_InstanceBuiltinCount, 0);
    // An unknown name yields -1, so callers have to check the result before using it as an index.
    EXPECT_EQ(Variable_BuiltIn_Find("x"), -1);
    // Puts the registrars back, which TearDown does not do. The checks above are EXPECT and not
    // ASSERT, so a failure still reaches this line and later tests do not start with an empty
    // registry.
    Runner_InstallCoreHooks();
    Variable_BuiltIn_Init();
    EXPECT_EQ(g_BuiltinVariableCount, int32_t(std::size(kRows)));
}

// Covers two questions: whether a row is an instance field at all, and whether a given self is
// unfit for reading it.
TEST_F(BuiltinVariableRowsTest, OnlyInstanceRowsThatReadAnInstanceNeedOne) {
    // The global values registered among the instance rows read no instance.
    const std::set<std::string> globalsAmongThem = {"async_load", "event_data", "iap_data",
                                                    "display_aa", "delta_time", "webgl_enabled"};
    for (const RowFixture& f : kRows) {
        // Two conditions make a field: x at row 0 passes both, delta_time at 86 is below 93 but is
        // in the set, and room_speed at 139 is past the boundary. That leaves 93 - 6 = 87 fields.
        const bool field = f.row < g_InstanceBuiltinCount && globalsAmongThem.count(f.name) == 0;
        EXPECT_EQ(Variable_BuiltIn_IsInstanceField(f.row), field) << f.name;
    }
    // The value a failed lookup returns must count as no field, not as a row below the boundary.
    EXPECT_FALSE(Variable_BuiltIn_IsInstanceField(-1));

    QXObjectBase structure(0, kDefaultMemberKindUnset);
    QXObjectBase instance(0, kDefaultMemberKindUnset);
    // The two objects are constructed alike and differ only in kind, so a differing answer for x
    // can come from nothing else.
    instance.kind = OBJECT_KIND_INSTANCE;
    const int32_t x = Variable_BuiltIn_Find("x"), dt = Variable_BuiltIn_Find("delta_time");
    const int32_t roomSpeed = Variable_BuiltIn_Find("room_speed");
    struct Case {
        const char* name;
        // Null stands for code running with no self.
        const QXObjectBase* self;
        int32_t row;
        // The expected answer: true when the row needs an instance and self is not one.
        bool off;
    };
    const Case cases[] = {
        {"x, no self", nullptr, x, true},
        {"x on a struct", &structure, x, true},
        {"x on an instance", &instance, x, false},
        {"delta_time, no self", nullptr, dt, false},
        {"delta_time on a struct", &structure, dt, false},
        {"room_speed on a struct", &structure, roomSpeed, false},
    };
    for (const Case& c : cases) {
        // The objects are plain QXObjectBase values behind a CInstance pointer, so the function
        // under test may look only at the base part, such as kind; reading a CInstance member
        // would run past the object.
        EXPECT_EQ(Variable_BuiltIn_OffAnInstance(reinterpret_cast<const CInstance*>(c.self), c.row), c.off) << c.name;
    }
}

TEST_F(BuiltinVariableRowsTest, RowsWithoutBodiesReportTheirOwnName) {
    // A module may register a row whose body is not built yet: reading or
    // writing it names the row, whichever row number it lands on.
    static const BuiltinVariableRow kUnbuilt[] = {{"unbuilt_read", false}, {"unbuilt_write", true}};
    // The rows go after the registered ones without another Init, which would discard them.
    Variable_BuiltIn_AddRows(kUnbuilt, std::size(kUnbuilt));
    const int32_t read = Variable_BuiltIn_Find("unbuilt_read");
    const int32_t write = Variable_BuiltIn_Find("unbuilt_write");
    // The first free number is 208, so the pair lands on 208 and 209. These ASSERTs come before
    // the error flag is changed, so an early return cannot leave it set.
    ASSERT_EQ(read, int32_t(std::size(kRows)));
    ASSERT_EQ(write, read + 1);
    // A missing body does not alter the access rule: the read-only row still has no setter.
    EXPECT_EQ(g_BuiltinVariables[read].setter, nullptr);
    const uint8_t suppressed = g_ErrorsSuppressed;
    // Suppression lets the failing calls return false and leave their text in g_LastErrorMessage,
    // where the test can compare it.
    g_ErrorsSuppressed = 1;
    RValue value;
    EXPECT_FALSE(Variable_BuiltIn_Get(nullptr, read, kBuiltinVariableNoIndex, &value));
    EXPECT_STREQ(g_LastErrorMessage, "built in variable unbuilt_read cannot be read: not built yet\n");
    // Gives the setter call a valid number, so the refusal comes from the row and not from the
    // value.
    RValue_FromReal(&value, 1.0);
    EXPECT_FALSE(Variable_BuiltIn_Set(nullptr, write, kBuiltinVariableNoIndex, &value));
    EXPECT_STREQ(g_LastErrorMessage, "built in variable unbuilt_write cannot be set: not built yet\n");
    // Restores the saved value instead of writing 0, in case suppression was already on.
    g_ErrorsSuppressed = suppressed;
}

}  // namespace
