// obj_pool: the physics fixture game's one object, a static ground of
// 200 x 10 pixels at its place, with a box of powder particles above it
// that falls onto it and stays there. Each frame it clears the screen and draws the particles with
// spr_drop; after 120 steps
// it saves the screen and ends the game.
//
//   Create: var f = physics_fixture_create();
//           physics_fixture_set_box_shape(f, 100, 5);
//           physics_fixture_bind(f, id);
//           physics_fixture_delete(f);
//           physics_particle_set_radius(1);
//           physics_particle_group_begin(64, 0, 32, 15, 0, 0, 0, 0, c_white, 1, 1, 0);
//           physics_particle_group_box(8, 6);
//           physics_particle_group_end();
//           steps = 0;
//   Step:   steps += 1;
//           if (steps == 120) { screen_save("frame.png"); game_end(); }
//   Draw:   draw_clear(c_black);
//           physics_particle_draw(64, 0, spr_drop, 0);
#include "runner/Script/CompiledGame.h"

namespace obj_pool {

VNL_UNIT();
VNL_BUILTIN(fixture_create, "physics_fixture_create");
VNL_BUILTIN(fixture_set_box_shape, "physics_fixture_set_box_shape");
VNL_BUILTIN(fixture_bind, "physics_fixture_bind");
VNL_BUILTIN(fixture_delete, "physics_fixture_delete");
VNL_BUILTIN(particle_set_radius, "physics_particle_set_radius");
VNL_BUILTIN(group_begin, "physics_particle_group_begin");
VNL_BUILTIN(group_box, "physics_particle_group_box");
VNL_BUILTIN(group_end, "physics_particle_group_end");
VNL_BUILTIN(particle_draw, "physics_particle_draw");
VNL_BUILTIN(screen_save, "screen_save");
VNL_BUILTIN(draw_clear, "draw_clear");
VNL_BUILTIN(game_end, "game_end");
VNL_VAR(steps);
VNL_VAR(id);
VNL_STRING(frame_file, "frame.png");

constexpr int kWhite = 0xFFFFFF;
constexpr int kSprDrop = 0;
constexpr int kLastStep = 120;
constexpr int kPowder = 64;  // the powder particle flag

VNL_EVENT(obj_pool, Create, 0) {
    VNL_LINE(1);
    vnl::Local f = VNL_CALL(fixture_create);
    VNL_LINE(2);
    VNL_CALL(fixture_set_box_shape, f, 100, 5);
    VNL_LINE(3);
    VNL_CALL(fixture_bind, f, vnl::GetBuiltin(self, var_id));
    VNL_LINE(4);
    VNL_CALL(fixture_delete, f);
    VNL_LINE(5);
    VNL_CALL(particle_set_radius, 1);
    VNL_LINE(6);
    VNL_CALL(group_begin, kPowder, 0, 32, 15, 0, 0, 0, 0, kWhite, 1, 1, 0);
    VNL_LINE(7);
    VNL_CALL(group_box, 8, 6);
    VNL_LINE(8);
    VNL_CALL(group_end);
    VNL_LINE(9);
    vnl::Set(self, var_steps, 0);
}

VNL_EVENT(obj_pool, Step, 0) {
    VNL_LINE(10);
    vnl::Set(self, var_steps, vnl::Add(vnl::Get(self, var_steps), 1));
    VNL_LINE(11);
    if (vnl::Equal(vnl::Get(self, var_steps), kLastStep)) {
        VNL_CALL(screen_save, str_frame_file);
        VNL_CALL(game_end);
    }
}

VNL_EVENT(obj_pool, Draw, 0) {
    VNL_LINE(17);
    VNL_CALL(draw_clear, 0);
    VNL_LINE(18);
    VNL_CALL(particle_draw, kPowder, 0, kSprDrop, 0);
}

VNL_OBJECT_ROWS(obj_pool,
                VNL_ROW_EVENT(obj_pool, Create, 0),
                VNL_ROW_EVENT(obj_pool, Step, 0),
                VNL_ROW_EVENT(obj_pool, Draw, 0));

}  // namespace obj_pool
