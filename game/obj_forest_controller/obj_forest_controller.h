// obj_forest_controller: the functions its files share. The methods are bound
// to the instance in Create and called through the instance's variables; the
// declarations here serve the binding and the unit's list.
#pragma once

#include "runner/Script/CompiledGame.h"

namespace obj_forest_controller {

// The object's index in the game's data file.
constexpr int kObject = 0;

// The sprite assets the forest uses, by index.
constexpr int kSprSky = 2;
constexpr int kSprLayerFar = 3;
constexpr int kSprLayerMiddle = 4;
constexpr int kSprLayerNear = 5;
constexpr int kSprBushes = 8;
constexpr int kSprPlants = 59;
constexpr int kSprStartMushroom = 75;
constexpr int kSprRoots = 80;
constexpr int kSprStumps = 108;
constexpr int kSprDecorTrees1 = 113;
constexpr int kSprDecorTrees2 = 114;
constexpr double kWhite = 16777215;

// The object's events (obj_forest_controller.cpp).
void vnl_Object_obj_forest_controller_Create_0(CInstance* self, CInstance* other);
void vnl_Object_obj_forest_controller_Step_0(CInstance* self, CInstance* other);
void vnl_Object_obj_forest_controller_Draw_0(CInstance* self, CInstance* other);
void vnl_Object_obj_forest_controller_Draw_73(CInstance* self, CInstance* other);
void vnl_Object_obj_forest_controller_CleanUp_0(CInstance* self, CInstance* other);

// The camera (obj_forest_controller_camera.cpp).
namespace camera {
extern QXCFunctionRef row_forest_fit_view;
VNL_DECLARE_SCRIPT(forest_fit_view);
// The camera update of one frame, run by Step with the instance as self.
void CameraUpdate(CInstance* self, CInstance* other);
}  // namespace camera

// The part tables and their pickers (obj_forest_controller_tables.cpp).
namespace tables {
extern QXCFunctionRef row_bush_pick;
extern QXCFunctionRef row_part_pick;
extern QXCFunctionRef row_tree_roots_pick;
VNL_DECLARE_SCRIPT(bush_pick);
VNL_DECLARE_SCRIPT(part_pick);
VNL_DECLARE_SCRIPT(tree_roots_pick);
vnl::Local BushParts(CInstance* self, CInstance* other);
vnl::Local PlantParts(CInstance* self, CInstance* other);
vnl::Local DecorTreeParts(CInstance* self, CInstance* other);
vnl::Local RootParts(CInstance* self, CInstance* other);
vnl::Local StumpParts(CInstance* self, CInstance* other);
}  // namespace tables

// Stumps, chunks and hosts (obj_forest_controller_chunks.cpp).
namespace chunks {
extern QXCFunctionRef row_stump_slot_at;
extern QXCFunctionRef row_stump_make;
extern QXCFunctionRef row_tree_foot;
extern QXCFunctionRef row_surface_near_stump;
extern QXCFunctionRef row_surface_in_start_clearing;
extern QXCFunctionRef row_surface_get_chunk;
extern QXCFunctionRef row_forest_find_host_near;
extern QXCFunctionRef row_forest_remove_host;
extern QXCFunctionRef row_forest_find_tree_near;
VNL_DECLARE_SCRIPT(stump_slot_at);
VNL_DECLARE_SCRIPT(stump_make);
VNL_DECLARE_SCRIPT(tree_foot);
VNL_DECLARE_SCRIPT(surface_near_stump);
VNL_DECLARE_SCRIPT(surface_in_start_clearing);
VNL_DECLARE_SCRIPT(surface_get_chunk);
VNL_DECLARE_SCRIPT(forest_find_host_near);
VNL_DECLARE_SCRIPT(forest_remove_host);
VNL_DECLARE_SCRIPT(forest_find_tree_near);
// The start stump of Create: a random part at a random side and distance.
vnl::Local StartStump(CInstance* self, CInstance* other);
}  // namespace chunks

// The flora drawing methods and the draw pass (obj_forest_controller_draw.cpp).
namespace draw {
extern QXCFunctionRef row_decor_tree_draw;
extern QXCFunctionRef row_plant_draw;
extern QXCFunctionRef row_bush_draw;
extern QXCFunctionRef row_tree_roots_draw;
extern QXCFunctionRef row_stump_draw;
VNL_DECLARE_SCRIPT(decor_tree_draw);
VNL_DECLARE_SCRIPT(plant_draw);
VNL_DECLARE_SCRIPT(bush_draw);
VNL_DECLARE_SCRIPT(tree_roots_draw);
VNL_DECLARE_SCRIPT(stump_draw);
// The Draw and Draw End events' bodies, with the instance as self.
void DrawForest(CInstance* self, CInstance* other);
void DrawForestEnd(CInstance* self, CInstance* other);
}  // namespace draw

}  // namespace obj_forest_controller
