// The instance variables' rows of the builtin-variable registry, rows 0 to
// 92 in their fixed order; the getters and setters are the instance
// variables' own (InstanceVariables.cpp).
#include "runner/Object/InstanceVariables.h"

#include <iterator>

#include "runner/Code/RValue.h"
#include "runner/Variable/BuiltinVariables.h"

namespace instance_variable_rows {

// A constant that touches neither the instance nor the index, which is why its row can carry
// kReadsNoInstance. It is the one getter defined here; the other rows take theirs from
// InstanceVariables.h.
bool GetWebGLEnabled(CInstance*, int32_t, RValue* result) {
    RValue_FromReal(result, 1.0);
    return true;
}

// Second column of a row: RW rows name a setter after the getter, RO rows have none.
constexpr bool RW = true;
constexpr bool RO = false;
// The global values among the instance rows: they read no instance.
constexpr bool kReadsNoInstance = true;

// A row holds the name, whether it can be written, the getter, the setter and whether it reads no
// instance. Fields left off the end take their defaults, so a plain read-only row stops after its
// getter. The six rows marked kReadsNoInstance write out nullptr for the setter just to reach the
// fifth field; their getters leave the instance argument unused, so a getter changed to read one
// must lose the mark. A row's place is its number: x is 0, alarm is 16 and drawn_by_sequence is
// 92, so a row put in the middle renumbers those after it.
constexpr BuiltinVariableRow kInstanceRows[] = {
    {"x", RW, GV_X, SV_X},
    {"y", RW, GV_Y, SV_Y},
    {"xprevious", RW, GV_XPrevious, SV_XPrevious},
    {"yprevious", RW, GV_YPrevious, SV_YPrevious},
    {"xstart", RW, GV_XStart, SV_XStart},
    {"ystart", RW, GV_YStart, SV_YStart},
    {"hspeed", RW, GV_HSpeed, SV_HSpeed},
    {"vspeed", RW, GV_VSpeed, SV_VSpeed},
    {"direction", RW, GV_Direction, SV_Direction},
    {"speed", RW, GV_Speed, SV_Speed},
    {"friction", RW, GV_Friction, SV_Friction},
    {"gravity", RW, GV_Gravity, SV_Gravity},
    {"gravity_direction", RW, GV_GravityDirection, SV_GravityDirection},
    {"in_collision_tree", RO, GV_InCollisionTree},
    {"object_index", RO, GV_ObjectIndex},
    {"id", RO, GV_Id},
    {"alarm", RW, GV_Alarm, SV_Alarm},
    {"solid", RW, GV_Solid, SV_Solid},
    {"visible", RW, GV_Visible, SV_Visible},
    {"managed", RO, GV_Managed},
    {"collision_space", RO, GV_CollisionSpace},
    {"persistent", RW, GV_Persistent, SV_Persistent},
    {"depth", RW, GV_Depth, SV_Depth},
    {"bbox_left", RO, GV_BBoxLeft},
    {"bbox_right", RO, GV_BBoxRight},
    {"bbox_top", RO, GV_BBoxTop},
    {"bbox_bottom", RO, GV_BBoxBottom},
    {"sprite_index", RW, GV_SpriteIndex, SV_SpriteIndex},
    {"image_index", RW, GV_ImageIndex, SV_ImageIndex},
    {"image_single", RW, GV_ImageSingle, SV_ImageSingle},
    {"image_number", RO, GV_ImageNumber},
    {"sprite_width", RO, GV_SpriteWidth},
    {"sprite_height", RO, GV_SpriteHeight},
    {"sprite_xoffset", RO, GV_SpriteXOffset},
    {"sprite_yoffset", RO, GV_SpriteYOffset},
    {"image_xscale", RW, GV_ImageXScale, SV_ImageXScale},
    {"image_yscale", RW, GV_ImageYScale, SV_ImageYScale},
    {"image_angle", RW, GV_ImageAngle, SV_ImageAngle},
    {"image_alpha", RW, GV_ImageAlpha, SV_ImageAlpha},
    {"image_blend", RW, GV_ImageBlend, SV_ImageBlend},
    {"image_speed", RW, GV_ImageSpeed, SV_ImageSpeed},
    {"mask_index", RW, GV_MaskIndex, SV_MaskIndex},
    {"path_index", RO, GV_PathIndex},
    {"path_position", RW, GV_PathPosition, SV_PathPosition},
    {"path_positionprevious", RW, GV_PathPositionPrevious, SV_PathPositionPrevious},
    {"path_speed", RW, GV_PathSpeed, SV_PathSpeed},
    {"path_scale", RW, GV_PathScale, SV_PathScale},
    {"path_orientation", RW, GV_PathOrientation, SV_PathOrientation},
    {"path_endaction", RW, GV_PathEndAction, SV_PathEndAction},
    {"timeline_index", RW, GV_TimelineIndex, SV_TimelineIndex},
    {"timeline_position", RW, GV_TimelinePosition, SV_TimelinePosition},
    {"timeline_speed", RW, GV_TimelineSpeed, SV_TimelineSpeed},
    {"timeline_running", RW, GV_TimelineRunning, SV_TimelineRunning},
    {"timeline_loop", RW, GV_TimelineLoop, SV_TimelineLoop},
    {"async_load", RO, GV_AsyncLoad, nullptr, kReadsNoInstance},
    {"event_data", RO, GV_EventData, nullptr, kReadsNoInstance},
    {"iap_data", RO, GV_IapData, nullptr, kReadsNoInstance},
    {"phy_rotation", RW, GV_PhyRotation, SV_PhyRotation},
    {"phy_position_x", RW, GV_PhyPositionX, SV_PhyPositionX},
    {"phy_position_y", RW, GV_PhyPositionY, SV_PhyPositionY},
    {"phy_angular_velocity", RW, GV_PhyAngularVelocity, SV_PhyAngularVelocity},
    {"phy_linear_velocity_x", RW, GV_PhyLinearVelocityX, SV_PhyLinearVelocityX},
    {"phy_linear_velocity_y", RW, GV_PhyLinearVelocityY, SV_PhyLinearVelocityY},
    {"phy_speed_x", RW, GV_PhySpeedX, SV_PhySpeedX},
    {"phy_speed_y", RW, GV_PhySpeedY, SV_PhySpeedY},
    {"phy_angular_damping", RW, GV_PhyAngularDamping, SV_PhyAngularDamping},
    {"phy_linear_damping", RW, GV_PhyLinearDamping, SV_PhyLinearDamping},
    {"phy_bullet", RW, GV_PhyBullet, SV_PhyBullet},
    {"phy_fixed_rotation", RW, GV_PhyFixedRotation, SV_PhyFixedRotation},
    {"phy_active", RW, GV_PhyActive, SV_PhyActive},
    {"phy_mass", RO, GV_PhyMass},
    {"phy_inertia", RO, GV_PhyInertia},
    {"phy_com_x", RO, GV_PhyComX},
    {"phy_com_y", RO, GV_PhyComY},
    {"phy_speed", RO, GV_PhySpeed},
    {"phy_dynamic", RO, GV_PhyDynamic},
    {"phy_kinematic", RO, GV_PhyKinematic},
    {"phy_sleeping", RO, GV_PhySleeping},
    {"phy_position_xprevious", RO, GV_PhyPositionXPrevious},
    {"phy_position_yprevious", RO, GV_PhyPositionYPrevious},
    {"phy_collision_points", RO, GV_PhyCollisionPoints},
    {"phy_collision_x", RO, GV_PhyCollisionX},
    {"phy_collision_y", RO, GV_PhyCollisionY},
    {"phy_col_normal_x", RO, GV_PhyColNormalX},
    {"phy_col_normal_y", RO, GV_PhyColNormalY},
    {"display_aa", RO, GV_DisplayAA, nullptr, kReadsNoInstance},
    {"delta_time", RO, GV_DeltaTime, nullptr, kReadsNoInstance},
    {"webgl_enabled", RO, GetWebGLEnabled, nullptr, kReadsNoInstance},
    {"layer", RW, GV_Layer, SV_Layer},
    {"on_ui_layer", RO, GV_OnUiLayer},
    {"in_sequence", RO, GV_InSequence},
    {"sequence_instance", RO, GV_SequenceInstance},
    {"drawn_by_sequence", RW, GV_DrawnBySequence, SV_DrawnBySequence},
};


// Stops the build when a row is added or dropped. It checks the count alone: two rows swapped
// still pass, though their numbers change.
static_assert(std::size(kInstanceRows) == 93);

}  // namespace instance_variable_rows

// Hands the registry the whole table in one call. The table and its names have static storage, so
// they stay valid for as long as the program runs, even if the registry keeps pointers to them.
void InstanceVariables_Register() {
    using namespace instance_variable_rows;
    // Only the rows and their count, 93, are passed, with no first row number. Their order in the
    // table is thus all that tells one place from another, and it has to stay fixed.
    Variable_BuiltIn_AddRows(kInstanceRows, std::size(kInstanceRows));
}
