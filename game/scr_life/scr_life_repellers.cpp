// scr_life: the repeller clouds. An armed repeller fires when a hedgehog or a
// boar walks towards it within the trigger radius: it is disarmed, a burst
// plays, the view gets a kick, and a cloud of dust, body puffs and specks
// blows out towards the animal. While the cloud's body is thick it turns
// every hedgehog or boar walking into it; boars also flee. The clouds are
// drawn coarse-pixelated through two off-screen surfaces (body and flash)
// with two soft disc sprites made pixel by pixel on first use.
#include <algorithm>
#include <cmath>

#include "game/scr_audio/scr_audio.h"
#include "game/scr_game/scr_game.h"
#include "game/scr_life/scr_life.h"
#include "game/scr_life/scr_life_92.h"
#include "game/scr_life/scr_life_names.h"
#include "game/scr_life/scr_life_squirrels.h"
#include "game/scr_life/scr_life_consume.h"

namespace scr_life {

namespace {

constexpr int kSndBurst = 3;
constexpr double kCloudWhite = 0xFFFFFF, kCloudShade = 11054250;

// Packs three 0 to 255 channels with red in the lowest byte, the order GameMaker colours use:
// (238, 234, 224) gives 238 + 59904 + 14680064 = 14740206.
double CloudRgb(double r, double g, double b) { return r + g * 256 + b * 65536; }

double CloudRandomRange(CInstance* self, CInstance* other, double a, double b) {
    return vnl::Real(VNL_CALL(random_range, a, b));
}
double CloudRandom(CInstance* self, CInstance* other, double n) { return vnl::Real(VNL_CALL(random, n)); }

}  // namespace

// function RepellerCloud(_x, _y, _ground, _dir, _flash) constructor
VNL_CONSTRUCTOR(RepellerCloud) {
    VNL_LINE(1);
    vnl::Set(self, var_x, VNL_ARG(0));
    vnl::Set(self, var_y, VNL_ARG(1));
    vnl::Set(self, r92::var_ground, VNL_ARG(2));
    vnl::Set(self, var_dir, VNL_ARG(3));
    vnl::Set(self, var_flash, VNL_ARG(4));
    vnl::Set(self, r92::var_puffs, vnl::Array(self));
    vnl::Set(self, r92::var_specks, vnl::Array(self));
    return result;
}

// function RepellerPuff(_x, _y, _vx, _vy, _size, _grow, _life, _colour, _dust) constructor
VNL_CONSTRUCTOR(RepellerPuff) {
    VNL_LINE(2);
    vnl::Set(self, var_x, VNL_ARG(0));
    vnl::Set(self, var_y, VNL_ARG(1));
    vnl::Set(self, r92::var_vx, VNL_ARG(2));
    vnl::Set(self, r92::var_vy, VNL_ARG(3));
    vnl::Set(self, r92::var_size, VNL_ARG(4));
    vnl::Set(self, r92::var_grow, VNL_ARG(5));
    vnl::Set(self, var_life, VNL_ARG(6));
    vnl::Set(self, var_total, VNL_ARG(6));
    vnl::Set(self, r92::var_colour, VNL_ARG(7));
    vnl::Set(self, r92::var_dust, VNL_ARG(8));
    return result;
}

// function RepellerSpeck(_x, _y, _vx, _vy, _life) constructor
VNL_CONSTRUCTOR(RepellerSpeck) {
    VNL_LINE(3);
    vnl::Set(self, var_x, VNL_ARG(0));
    vnl::Set(self, var_y, VNL_ARG(1));
    vnl::Set(self, r92::var_vx, VNL_ARG(2));
    vnl::Set(self, r92::var_vy, VNL_ARG(3));
    vnl::Set(self, var_life, VNL_ARG(4));
    vnl::Set(self, var_total, VNL_ARG(4));
    return result;
}

// Takes x, dir and an offset and returns x + dir * offset, the leading edge of an animal facing
// dir. At x 100 with an offset of 20 that is 120 for dir 1 and 80 for dir -1, so dir has to be 1
// or -1.
VNL_SCRIPT(repeller_animal_front) {
    VNL_LINE(5);
    VNL_RETURN(vnl::Real(VNL_ARG(0)) + vnl::Real(VNL_ARG(1)) * vnl::Real(VNL_ARG(2)));
}

// Takes the mushroom record and the direction the cloud blows in, which is the opposite of the
// animal's own dir. It fills one RepellerCloud with dust puffs, body puffs and specks, then hands
// it to the global list that repeller_clouds_step moves and repeller_clouds_draw shows.
VNL_SCRIPT(repeller_cloud_fire) {
    VNL_LINE(10);
    const vnl::Local m = vnl::Value(VNL_ARG(0));
    const double dir = vnl::Real(VNL_ARG(1));
    // Clearing active takes the record out of the trigger pass in repeller_clouds_step, so it
    // cannot fire again until something arms it. It also makes mushroom_sprite_now pick the used
    // sheet.
    vnl::SetOn(m, var_active, vnl::Bool(false));
    vnl::SetOn(m, var_flash, names::Vis(self, other, "repeller_flash_frames"));
    vnl::SetOn(m, var_charges, names::Num(m, var_charges) - 1);
    VNL_LINE(11);
    // The burst's centre lies repeller_cloud_dy above the record's own y, because y grows
    // downwards.
    const double cx = names::Num(m, var_x), cy = names::Num(m, var_y) - names::VisN(self, other, "repeller_cloud_dy");
    const double ground = vnl::Real(names::Wld(self, other, "surface_height_px"));
    vnl::Local cloud = VNL_NEW(row_RepellerCloud, cx, cy, ground, dir, names::Vis(self, other, "repeller_cloud_flash_frames"));
    // Kept on the root stack while its particles are made.
    vnl::RootScope keepCloud(cloud);
    vnl::CallScript(self, other, scr_audio::vnl_Script_sfx_play_at, kSndBurst, cx, cy, names::Vis(self, other, "explosion_volume"), vnl::Local());
    VNL_LINE(12);
    const vnl::Local v = VNL_CALL_SCRIPT(squirrel_view);
    const double vx = names::Num(v, var_x), vw = names::Num(v, var_w);
    // Distance from the burst to the nearer side edge of the view, 0 while it is inside. For a
    // view from 1000 to 2000 and a burst at 2300 it is 300, and the kick below is then scaled by 1
    // - 300 / 500 = 0.4.
    const double dist = std::max({0.0, vx - cx, cx - (vx + vw)});
    if (names::Lt(dist, 0.5 * vw)) {
        const vnl::Local kv = vnl::GetGlobal(var_repel_kick);
        const double k = RValue_Kind(&kv) == VALUE_UNDEFINED ? 0 : vnl::Real(kv);
        // The larger of the running kick and the new one is kept, so several bursts close together
        // do not add up to a huge jolt. A kick that is still undefined counts as 0.
        vnl::SetGlobal(var_repel_kick,
                       std::max(k, names::VisN(self, other, "repeller_cloud_kick_px") * (1 - dist / (0.5 * vw))));
    }
    VNL_LINE(13);
    const double speed = names::VisN(self, other, "repeller_cloud_speed");
    const double spread = names::VisN(self, other, "repeller_cloud_spread_deg");
    const double sizeMin = names::VisN(self, other, "repeller_cloud_size_min");
    const double sizeMax = names::VisN(self, other, "repeller_cloud_size_max");
    const vnl::Local lifeMin = names::Vis(self, other, "repeller_cloud_life_min");
    const vnl::Local lifeMax = names::Vis(self, other, "repeller_cloud_life_max");
    // Both locals refer to the arrays inside the cloud. The pushes below therefore fill the cloud
    // itself, and nothing is written back afterwards.
    const vnl::Local puffs = vnl::GetOn(cloud, r92::var_puffs);
    const vnl::Local specks = vnl::GetOn(cloud, r92::var_specks);
    const double dustA = CloudRgb(238, 234, 224), dustB = CloudRgb(214, 208, 194);
    const double bodyA = CloudRgb(255, 255, 255), bodyB = CloudRgb(236, 236, 230);
    const double dust = names::VisN(self, other, "repeller_cloud_dust");
    for (int k = 0; names::Lt(k, dust); ++k) {
        // About seven dust puffs in ten roll the way the cloud blows and the rest roll backwards,
        // so the dust spreads along the ground on both sides of the repeller.
        const double side = names::Lt(CloudRandom(self, other, 1), 0.7) ? dir : -dir;
        const double life = vnl::Real(SCR_LIFE_CALL92(irandom_range, lifeMin, lifeMax));
        const double x = cx + CloudRandomRange(self, other, -10, 10);
        const double y = ground - CloudRandomRange(self, other, 2, 10);
        const double pvx = side * speed * CloudRandomRange(self, other, 0.2, 0.75);
        const double pvy = -CloudRandomRange(self, other, 0, 1.2);
        const double size = CloudRandomRange(self, other, 8, 16);
        // Despite its name, grow is the size the puff tends towards, not a rate: the step closes 8
        // percent of the remaining gap per call.
        const double grow = CloudRandomRange(self, other, 0.5 * sizeMax, 0.9 * sizeMax);
        const vnl::Local colour = SCR_LIFE_CALL92(merge_colour, dustA, dustB, CloudRandom(self, other, 1));
        // The last argument marks the puff as dust. Dust is drawn like the body but is left out of
        // the reach that turns animals.
        VNL_CALL(array_push, puffs,
                 VNL_NEW(row_RepellerPuff, x, y, pvx, pvy, size, grow, life, colour, vnl::Bool(true)));
    }
    VNL_LINE(14);
    // Angles follow lengthdir_x and lengthdir_y: 0 points right, 180 left, and they run
    // counter-clockwise. Adding dir * 12 thus tilts the cloud 12 degrees upwards on either side,
    // to 12 for dir 1 and to 168 for dir -1.
    const double base = names::Gt(dir, 0) ? 0 : 180;
    const double body = names::VisN(self, other, "repeller_cloud_puffs");
    for (int k = 0; names::Lt(k, body); ++k) {
        // Four puffs in five use half the spread, which gives the cloud a dense middle and thin
        // edges. With a spread of 30 and dir -1 they leave between 153 and 183 degrees, the others
        // between 138 and 198.
        const double narrow = names::Lt(CloudRandom(self, other, 1), 0.8) ? 0.5 : 1;
        const double angle = base + CloudRandomRange(self, other, -spread, spread) * narrow + dir * 12;
        // The exponent below 1 favours fast puffs, and the 0.25 keeps the slowest at a quarter of
        // the speed. A random value of 0.5 becomes about 0.66, which gives roughly 0.74 of the
        // full speed.
        const double ps = speed * (0.25 + 0.75 * std::pow(CloudRandom(self, other, 1), 0.6));
        const double life = vnl::Real(SCR_LIFE_CALL92(irandom_range, lifeMin, lifeMax));
        const double x = cx + CloudRandomRange(self, other, -6, 6);
        const double y = cy + CloudRandomRange(self, other, -6, 6);
        const vnl::Local pvx = VNL_CALL(lengthdir_x, ps, angle);
        const vnl::Local pvy = VNL_CALL(lengthdir_y, ps, angle);
        const double size = CloudRandomRange(self, other, sizeMin, 1.6 * sizeMin);
        const double grow = CloudRandomRange(self, other, 0.6 * sizeMax, sizeMax);
        const vnl::Local colour = SCR_LIFE_CALL92(merge_colour, bodyA, bodyB, CloudRandom(self, other, 1));
        VNL_CALL(array_push, puffs,
                 VNL_NEW(row_RepellerPuff, x, y, pvx, pvy, size, grow, life, colour, vnl::Bool(false)));
    }
    VNL_LINE(15);
    const double nSpecks = names::VisN(self, other, "repeller_cloud_specks");
    for (int k = 0; names::Lt(k, nSpecks); ++k) {
        // Specks use the whole spread and may leave at up to 1.4 times the cloud's speed, so some
        // of them fly ahead of the body puffs.
        const double angle = base + CloudRandomRange(self, other, -spread, spread) + dir * 12;
        const double ss = speed * CloudRandomRange(self, other, 0.5, 1.4);
        const double life = vnl::Real(SCR_LIFE_CALL92(irandom_range, lifeMin, lifeMax));
        VNL_CALL(array_push, specks,
                 VNL_NEW(row_RepellerSpeck, cx, cy, VNL_CALL(lengthdir_x, ss, angle), VNL_CALL(lengthdir_y, ss, angle),
                         life));
    }
    // The cloud joins the list once it is complete. The step reads that list after its trigger
    // pass, so a cloud fired there is already moved, and can already turn animals, in the same
    // step.
    VNL_CALL(array_push, vnl::GetGlobal(var_repel_clouds), cloud);
    return result;
}

// Runs in two passes: first the armed repellers are tested against the animals, then the clouds
// are moved, turn whoever walks into them and are thinned out. The order matters, since the second
// pass also covers clouds that the first has just made.
VNL_SCRIPT(repeller_clouds_step) {
    VNL_LINE(20);
    const double r = names::BalN(self, other, "repeller_trigger_radius");
    // Distance from an animal's x to its front, as a share of its frame width. Both passes use the
    // same offsets, so triggering and turning agree on where an animal begins.
    const double hedgeOff = 0.4 * vnl::Real(VNL_CALL_SCRIPT(hedgehog_frame_w));
    const double boarOff = names::VisN(self, other, "boar_snout_dx") * vnl::Real(VNL_CALL_SCRIPT(boar_frame_w));
    const auto front = [&](const RValue& animal, double offset) {
        return vnl::Real(VNL_CALL_SCRIPT(repeller_animal_front, vnl::GetOn(animal, var_x), vnl::GetOn(animal, var_dir),
                                         offset));
    };
    const vnl::Local shrooms = vnl::GetGlobal(var_mushrooms);
    for (int32_t i = 0; i < names::Length(shrooms); ++i) {
        const vnl::Local m = vnl::Item(shrooms, i);
        // Skips whatever is not a repeller (type 2, the same number SheetOf maps to the repeller
        // sheet), is disarmed, is being carried (carried_by other than -1) or is stolen.
        if (!names::Eq(names::Num(m, var_type), 2) || !names::Flag(m, var_active) ||
            !names::Eq(names::Num(m, var_carried_by), -1) || names::Flag(m, var_stolen)) {
            continue;
        }
        VNL_LINE(21);
        const double mx = names::Num(m, var_x);
        bool fired = false;
        const vnl::Local animals = vnl::GetGlobal(var_animals);
        // The fired flag ends this loop and also keeps the boar loop from starting, so one
        // repeller gives at most one burst per step however many animals are in range.
        for (int32_t j = 0; j < names::Length(animals) && !fired; ++j) {
            const vnl::Local h = vnl::Item(animals, j);
            const double dir = names::Num(h, var_dir);
            // Signed distance from the animal's front to the repeller, positive while the repeller
            // lies ahead. With the repeller at 500, a front at 460 and dir 1 gives 40, as does a
            // front at 540 and dir -1; an animal that has passed gives a negative value and does
            // not fire it.
            const double d = (mx - front(h, hedgeOff)) * dir;
            if (names::Gt(d, 0) && names::Le(d, r)) {
                VNL_CALL_SCRIPT(repeller_cloud_fire, m, -dir);
                fired = true;
            }
        }
        VNL_LINE(22);
        const vnl::Local boars = vnl::GetGlobal(var_boars);
        for (int32_t j = 0; j < names::Length(boars) && !fired; ++j) {
            const vnl::Local b = vnl::Item(boars, j);
            // A boar already running from a cloud must not set off the repellers it passes on its
            // way.
            if (names::Flag(b, r92::var_fleeing)) continue;
            const double dir = names::Num(b, var_dir);
            const double d = (mx - front(b, boarOff)) * dir;
            if (names::Gt(d, 0) && names::Le(d, r)) {
                VNL_CALL_SCRIPT(repeller_cloud_fire, m, -dir);
                fired = true;
            }
        }
    }
    VNL_LINE(25);
    const double drag = names::VisN(self, other, "repeller_cloud_drag");
    const vnl::Local clouds = vnl::GetGlobal(var_repel_clouds);
    // Survivors are gathered in new arrays rather than deleted from the old ones, so no index
    // shifts while the loops run. The same is done for puffs and specks.
    vnl::Local keptClouds = vnl::Array(self);
    for (int32_t c = 0; c < names::Length(clouds); ++c) {
        const vnl::Local cloud = vnl::Item(clouds, c);
        const double cx = names::Num(cloud, var_x), cdir = names::Num(cloud, var_dir);
        const double ground = names::Num(cloud, r92::var_ground);
        // How far the thick part of the body stretches from the cloud's x along its direction. It
        // stays 0 when no puff qualifies, and then no animal is turned.
        double frontReach = 0;
        VNL_LINE(26);
        const vnl::Local puffs = vnl::GetOn(cloud, r92::var_puffs);
        vnl::Local keptPuffs = vnl::Array(self);
        for (int32_t k = 0; k < names::Length(puffs); ++k) {
            const vnl::Local p = vnl::Item(puffs, k);
            double vx = names::Num(p, r92::var_vx), vy = names::Num(p, r92::var_vy);
            // The move uses the speed from before this step's drag, so a new particle covers its
            // full launch speed in its first step.
            double x = names::Num(p, var_x) + vx, y = names::Num(p, var_y) + vy;
            vx *= drag;
            // The small constant pulls y upwards, so slowed puffs drift up like smoke; specks get
            // the opposite sign further down and fall.
            vy = vy * drag - 0.03;
            // An eased growth: a puff of size 10 with a target of 60 becomes 14, then 17.68,
            // quickly at first and then ever more slowly.
            const double size = vnl::Real(VNL_CALL(lerp, vnl::GetOn(p, r92::var_size), vnl::GetOn(p, r92::var_grow), 0.08));
            const double life = names::Num(p, var_life) - 1;
            // The lowest allowed centre rises with the size, so a growing puff is pushed up and
            // sinks into the ground by a fixed share of its size at most.
            const double floorY = ground - 0.3 * size;
            if (names::Gt(y, floorY)) {
                y = floorY;
                // On the ground half of the vertical speed is turned into sideways speed, in the
                // puff's own direction or in the cloud's if it has none. After that 15 percent
                // bounces upwards: vx 2 and vy 4 become vx 4 and vy -0.6. vx has to be changed
                // first because it reads the old vy.
                const double s = names::Eq(vx, 0) ? cdir : vx;
                vx += std::fabs(vy) * (s > 0 ? 1 : s < 0 ? -1 : 0) * 0.5;
                vy = -0.15 * std::fabs(vy);
            }
            vnl::SetOn(p, var_x, x);
            vnl::SetOn(p, var_y, y);
            vnl::SetOn(p, r92::var_vx, vx);
            vnl::SetOn(p, r92::var_vy, vy);
            vnl::SetOn(p, r92::var_size, size);
            vnl::SetOn(p, var_life, life);
            if (names::Le(life, 0)) continue;
            // Body puffs count as thick while more than 35 percent of their life is left: with a
            // total of 100, life 36 counts and life 35 does not. The cloud therefore stops turning
            // animals before it has faded from view.
            if (!names::Flag(p, r92::var_dust) && names::Gt(life, 0.35 * names::Num(p, var_total))) {
                // Distance along the blow plus the puff's radius. With the cloud at 500 blowing
                // left, a puff at 440 of size 30 reaches 60 + 15 = 75, so the zone below runs from
                // 425 to 500.
                frontReach = std::max(frontReach, (x - cx) * cdir + 0.5 * size);
            }
            VNL_CALL(array_push, keptPuffs, p);
        }
        VNL_LINE(27);
        const vnl::Local specks = vnl::GetOn(cloud, r92::var_specks);
        vnl::Local keptSpecks = vnl::Array(self);
        for (int32_t k = 0; k < names::Length(specks); ++k) {
            const vnl::Local s = vnl::Item(specks, k);
            double vx = names::Num(s, r92::var_vx), vy = names::Num(s, r92::var_vy);
            double x = names::Num(s, var_x) + vx, y = names::Num(s, var_y) + vy;
            vx *= 0.95;
            vy = vy * 0.95 + 0.04;
            const double life = names::Num(s, var_life) - 1;
            // A speck that lands stays one pixel above the ground, stops falling and loses half
            // its sideways speed with each further contact.
            if (names::Gt(y, ground - 1)) {
                y = ground - 1;
                vx *= 0.5;
                vy = 0;
            }
            vnl::SetOn(s, var_x, x);
            vnl::SetOn(s, var_y, y);
            vnl::SetOn(s, r92::var_vx, vx);
            vnl::SetOn(s, r92::var_vy, vy);
            vnl::SetOn(s, var_life, life);
            if (names::Gt(life, 0)) VNL_CALL(array_push, keptSpecks, s);
        }
        vnl::SetOn(cloud, r92::var_puffs, keptPuffs);
        vnl::SetOn(cloud, r92::var_specks, keptSpecks);
        vnl::SetOn(cloud, var_flash, std::max(0.0, names::Num(cloud, var_flash) - 1));
        VNL_LINE(28);
        if (names::Gt(frontReach, 0)) {
            // The two ends are sorted because the reach lies to the left of cx when cdir is -1.
            const double lo = std::min(cx, cx + cdir * frontReach), hi = std::max(cx, cx + cdir * frontReach);
            const auto inZone = [&](double f) { return names::Ge(f, lo) && names::Le(f, hi); };
            const vnl::Local animals = vnl::GetGlobal(var_animals);
            for (int32_t j = 0; j < names::Length(animals); ++j) {
                const vnl::Local h = vnl::Item(animals, j);
                const double dir = names::Num(h, var_dir);
                // Hedgehogs are turned when they walk against the blow with their front inside the
                // zone. Once turned, dir equals cdir and this test fails, so the statistic below
                // rises once per turn and not once per step.
                if (!names::Eq(dir, -cdir) || !inZone(front(h, hedgeOff))) continue;
                vnl::SetOn(h, var_dir, -dir);
                vnl::CallScript(self, other, scr_game::vnl_Script_tasks_stat_add, names::Word("hedgehogs"), 1);
            }
            const vnl::Local boars = vnl::GetGlobal(var_boars);
            for (int32_t j = 0; j < names::Length(boars); ++j) {
                const vnl::Local b = vnl::Item(boars, j);
                const double dir = names::Num(b, var_dir);
                // The fleeing flag set here is also what the trigger pass tests, so a turned boar
                // neither fires repellers nor is turned a second time while it is set.
                if (names::Flag(b, r92::var_fleeing) || !names::Eq(dir, -cdir) || !inZone(front(b, boarOff))) continue;
                vnl::SetOn(b, var_dir, -dir);
                vnl::SetOn(b, r92::var_fleeing, vnl::Bool(true));
            }
        }
        // A cloud lives as long as it has a puff or a speck left; a flash that is still counting
        // down does not keep it alive.
        if (names::Length(keptPuffs) > 0 || names::Length(keptSpecks) > 0) VNL_CALL(array_push, keptClouds, cloud);
    }
    vnl::SetGlobal(var_repel_clouds, keptClouds);
    return result;
}

// Takes a side length and a falloff exponent and returns a new sprite, which the caller then owns.
// The pixels go from a byte buffer to a surface and from there into the sprite, and both helpers
// are released on the way.
VNL_SCRIPT(repeller_soft_sprite) {
    VNL_LINE(40);
    const int size = int(vnl::Real(VNL_ARG(0)));
    const double e = vnl::Real(VNL_ARG(1));
    const double r = size * 0.5;
    const vnl::Local buf = VNL_CALL(buffer_create, double(size) * size * 4, 0, 1);
    for (int j = 0; j < size; ++j) {
        for (int i = 0; i < size; ++i) {
            // The half pixel measures from pixel centres, which makes the disc symmetric for even
            // and odd sizes.
            const double dx = i + 0.5 - r, dy = j + 0.5 - r;
            const double d = std::sqrt(dx * dx + dy * dy) / r;
            // Opacity falls from 1 at the centre to 0 at the rim. The corners lie beyond the rim,
            // and without the clamp pow would get a negative base and return NaN. Halfway out, an
            // exponent of 1.4 gives 0.379, stored as 97.
            const double a = std::pow(std::max(0.0, 1 - d), e);
            // The colour bytes stay white even where the alpha is 0, so the tint given when
            // drawing sets the colour and filtering brings in no dark fringe.
            for (int c = 0; c < 3; ++c) SCR_LIFE_CALL92(buffer_write, buf, 1, 255);
            SCR_LIFE_CALL92(buffer_write, buf, 1, std::nearbyint(a * 255));
        }
    }
    VNL_LINE(41);
    const vnl::Local surf = VNL_CALL(surface_create, size, size);
    SCR_LIFE_CALL92(buffer_set_surface, buf, surf, 0);
    VNL_CALL(buffer_delete, buf);
    // The origin (r, r) is the disc's middle, so the draw scripts can place and scale it by its
    // centre.
    const vnl::Local spr = SCR_LIFE_CALL92(sprite_create_from_surface, surf, 0, 0, size, size, vnl::Bool(false),
                                           vnl::Bool(false), r, r);
    VNL_CALL(surface_free, surf);
    VNL_RETURN(spr);
}

VNL_SCRIPT(repeller_cloud_art_init) {
    VNL_LINE(45);
    // The existence test comes first so that the global is not read before it has been written.
    // The flash sprite stands for the pair, as both are made together below.
    if (vnl::Truth(SCR_LIFE_CALL92(variable_global_exists, names::Word("repel_flash_sprite"))) &&
        vnl::Truth(SCR_LIFE_CALL92(sprite_exists, vnl::GetGlobal(r92::var_repel_flash_sprite)))) {
        return result;
    }
    vnl::SetGlobal(r92::var_repel_flash_sprite, VNL_CALL_SCRIPT(repeller_soft_sprite, 256, 2.2));
    vnl::SetGlobal(r92::var_repel_puff_sprite, VNL_CALL_SCRIPT(repeller_soft_sprite, 64, 1.4));
    return result;
}

// The surface kept in the global named `name`, re-created at w x h when it is
// missing or of another size. The surface returned is the one the global
// holds after the call: a re-created surface, never the freed old one.
VNL_SCRIPT(repeller_cloud_surface) {
    VNL_LINE(50);
    const vnl::Local name = vnl::Value(VNL_ARG(0));
    const double w = vnl::Real(VNL_ARG(1)), h = vnl::Real(VNL_ARG(2));
    // The value -1 stands for no surface. Surfaces can be lost at run time, for instance with the
    // graphics device, so the handle is tested on each call and not trusted because the global is
    // set.
    vnl::Local s = vnl::Truth(SCR_LIFE_CALL92(variable_global_exists, name)) ? SCR_LIFE_CALL92(variable_global_get, name)
                                                                            : vnl::Local(-1);
    const bool exists = vnl::Truth(SCR_LIFE_CALL92(surface_exists, s));
    // The size queries run only for a surface that exists, since the || stops at the first true
    // part. The old surface is freed before its handle is overwritten, or its memory would leak.
    if (!exists || !names::Eq(vnl::Real(SCR_LIFE_CALL92(surface_get_width, s)), w) ||
        !names::Eq(vnl::Real(SCR_LIFE_CALL92(surface_get_height, s)), h)) {
        if (exists) VNL_CALL(surface_free, s);
        s = VNL_CALL(surface_create, w, h);
        SCR_LIFE_CALL92(variable_global_set, name, s);
    }
    VNL_RETURN(s);
}

// Draws one cloud into the current target, taking the cloud, the world position of the target's
// corner and the factor inv from world to surface pixels. With ox 99 and inv 1/3, world x 129
// lands on surface x 10.
VNL_SCRIPT(repeller_cloud_draw_body) {
    VNL_LINE(60);
    const vnl::Local cloud = vnl::Value(VNL_ARG(0));
    const double ox = vnl::Real(VNL_ARG(1)), oy = vnl::Real(VNL_ARG(2)), inv = vnl::Real(VNL_ARG(3));
    const vnl::Local spr = vnl::GetGlobal(r92::var_repel_puff_sprite);
    const double half = vnl::Real(VNL_CALL(sprite_get_width, spr)) * 0.5;
    const double a = names::VisN(self, other, "repeller_cloud_alpha");
    const vnl::Local puffs = vnl::GetOn(cloud, r92::var_puffs);
    // Full opacity for the first half of the life, then a straight fade to 0: life 20 of 80 gives
    // 0.25 / 0.5 = 0.5.
    const auto fade = [](const RValue& p) {
        return std::min(1.0, (names::Num(p, var_life) / names::Num(p, var_total)) / 0.5);
    };
    // The shaded undersides are drawn in a pass of their own before the lit puffs. In a single
    // loop the shade of a later puff would darken the lit face of an earlier one.
    for (int32_t k = 0; k < names::Length(puffs); ++k) {
        const vnl::Local p = vnl::Item(puffs, k);
        const double size = names::Num(p, r92::var_size);
        const vnl::Local tint = SCR_LIFE_CALL92(merge_colour, vnl::GetOn(p, r92::var_colour), kCloudShade, 0.35);
        SCR_LIFE_CALL92(draw_sprite_ext, spr, 0, (names::Num(p, var_x) + 2 - ox) * inv,
                        (names::Num(p, var_y) + size * 0.18 - oy) * inv, size * 0.62 / half * inv,
                        size * 0.62 / half * inv, 0, tint, a * fade(p) * 0.45);
    }
    VNL_LINE(61);
    for (int32_t k = 0; k < names::Length(puffs); ++k) {
        const vnl::Local p = vnl::Item(puffs, k);
        const double size = names::Num(p, r92::var_size);
        // Dividing by half turns a wanted radius into a sprite scale, so size is the puff's
        // nominal diameter, as in the reach worked out by the step.
        SCR_LIFE_CALL92(draw_sprite_ext, spr, 0, (names::Num(p, var_x) - ox) * inv,
                        (names::Num(p, var_y) - size * 0.08 - oy) * inv, size * 0.5 / half * inv,
                        size * 0.5 / half * inv, 0, vnl::GetOn(p, r92::var_colour), a * fade(p));
    }
    VNL_LINE(62);
    const vnl::Local pixel = vnl::GetGlobal(r92::var_stinky_pixel);
    // A speck is two world pixels wide but at least one surface pixel, so it does not vanish on a
    // coarse surface: inv 1 gives 2, inv 0.25 gives 1. Flooring its position keeps it on whole
    // surface pixels.
    const double q = std::max(1.0, 2 * inv);
    const vnl::Local specks = vnl::GetOn(cloud, r92::var_specks);
    for (int32_t k = 0; k < names::Length(specks); ++k) {
        const vnl::Local s = vnl::Item(specks, k);
        SCR_LIFE_CALL92(draw_sprite_ext, pixel, 0, std::floor((names::Num(s, var_x) - ox) * inv),
                        std::floor((names::Num(s, var_y) - oy) * inv), q, q, 0, kCloudWhite,
                        std::min(1.0, names::Num(s, var_life) / names::Num(s, var_total) * 2) * 0.8);
    }
    return result;
}

VNL_SCRIPT(repeller_cloud_draw_flash) {
    VNL_LINE(70);
    const vnl::Local cloud = vnl::Value(VNL_ARG(0));
    const double flash = names::Num(cloud, var_flash);
    if (!names::Gt(flash, 0)) return result;
    const double ox = vnl::Real(VNL_ARG(1)), oy = vnl::Real(VNL_ARG(2)), inv = vnl::Real(VNL_ARG(3));
    const vnl::Local spr = vnl::GetGlobal(r92::var_repel_flash_sprite);
    const double half = vnl::Real(VNL_CALL(sprite_get_width, spr)) * 0.5;
    // Progress of the flash from 0 to 1; the lower limit of 1 prevents a division by zero. With 6
    // of 8 frames left and a final size of 130, t is 0.25, the radius before inv is 30 + 100 * 0.5
    // = 80 and the fade is 0.9375: it opens fast and dims late.
    const double t = 1 - flash / std::max(1.0, names::VisN(self, other, "repeller_cloud_flash_frames"));
    const double big = names::VisN(self, other, "repeller_cloud_flash_px");
    const double R = (30 + (big - 30) * std::sqrt(t)) * inv;
    const double fade = 1 - t * t;
    const double cx = (names::Num(cloud, var_x) - ox) * inv, cy = (names::Num(cloud, var_y) - oy) * inv;
    const double dir = names::Num(cloud, var_dir);
    // The caller has set additive blending, so repeating the same three discs makes the flash
    // brighter, not larger. At least one layer is drawn.
    for (int k = 0; names::Lt(k, std::max(1.0, names::VisN(self, other, "repeller_cloud_flash_layers"))); ++k) {
        SCR_LIFE_CALL92(draw_sprite_ext, spr, 0, cx, cy, R * 1.8 / half, R * 1.8 / half, 0, kCloudWhite, fade * 0.6);
        // The middle disc is shifted along the blow and slightly flattened, which gives the flash
        // a direction between the wide halo and the small core.
        SCR_LIFE_CALL92(draw_sprite_ext, spr, 0, cx + dir * R * 0.3, cy, R / half, R * 0.85 / half, 0, kCloudWhite, fade);
        SCR_LIFE_CALL92(draw_sprite_ext, spr, 0, cx, cy, R * 0.45 / half, R * 0.45 / half, 0, kCloudWhite, fade);
    }
    return result;
}

VNL_SCRIPT(repeller_clouds_draw) {
    VNL_LINE(80);
    const vnl::Local clouds = vnl::GetGlobal(var_repel_clouds);
    if (names::Length(clouds) == 0) return result;
    const vnl::Local v = VNL_CALL_SCRIPT(squirrel_view);
    const double vx = names::Num(v, var_x), vy = names::Num(v, var_y);
    const double vw = names::Num(v, var_w), vh = names::Num(v, var_h);
    vnl::Local near = vnl::Array(self);
    bool flashing = false;
    for (int32_t i = 0; i < names::Length(clouds); ++i) {
        const vnl::Local c = vnl::Item(clouds, i);
        const double x = names::Num(c, var_x);
        // The margin of 500 keeps clouds whose centre is outside the view but whose puffs may
        // still reach into it.
        if (names::Lt(x, vx - 500) || names::Gt(x, vx + vw + 500)) continue;
        VNL_CALL(array_push, near, c);
        if (names::Gt(names::Num(c, var_flash), 0)) flashing = true;
    }
    if (names::Length(near) == 0) return result;
    VNL_LINE(81);
    VNL_CALL_SCRIPT(stinky_art_init);
    VNL_CALL_SCRIPT(repeller_cloud_art_init);
    const double px = std::max(1.0, std::nearbyint(names::VisN(self, other, "repeller_cloud_pixel")));
    const double inv = 1 / px;
    // The surface corner is snapped down to a multiple of px, so the coarse pixels stay fixed in
    // the world instead of crawling as the camera moves. With px 3, a view at 100 starts at 99.
    const double ox = std::floor(vx / px) * px, oy = std::floor(vy / px) * px;
    // The two extra pixels cover the strip lost to that snapping: a width of 640 at px 3 needs
    // 214, so 216 are made.
    const double sw = std::ceil(vw / px) + 2, sh = std::ceil(vh / px) + 2;
    const vnl::Local filter = SCR_LIFE_CALL92(gpu_get_tex_filter);
    const vnl::Local bodySurface = VNL_CALL_SCRIPT(repeller_cloud_surface, names::Word("repel_body_surface"), sw, sh);
    const vnl::Local flashSurface = VNL_CALL_SCRIPT(repeller_cloud_surface, names::Word("repel_flash_surface"), sw, sh);
    VNL_LINE(82);
    VNL_CALL(surface_set_target, bodySurface);
    VNL_CALL(draw_clear_alpha, 0, 0);
    SCR_LIFE_CALL92(gpu_set_tex_filter, vnl::Bool(true));
    // Colour is blended by source alpha while alpha is added up with a source factor of one, so
    // the surface ends up holding premultiplied colour. A half-opaque puff on the cleared surface
    // leaves alpha 0.5, where ordinary blending would leave 0.25.
    SCR_LIFE_CALL92(gpu_set_blendmode_ext_sepalpha, 5, 6, 2, 6);
    for (int32_t i = 0; i < names::Length(near); ++i) VNL_CALL_SCRIPT(repeller_cloud_draw_body, vnl::Item(near, i), ox, oy, inv);
    VNL_CALL(gpu_set_blendmode, 0);
    VNL_CALL(surface_reset_target);
    VNL_LINE(83);
    if (flashing) {
        VNL_CALL(surface_set_target, flashSurface);
        // Cleared to black because this surface is later added to the screen, where black changes
        // nothing.
        VNL_CALL(draw_clear_alpha, 0, 1);
        VNL_CALL(gpu_set_blendmode, 1);
        for (int32_t i = 0; i < names::Length(near); ++i) {
            VNL_CALL_SCRIPT(repeller_cloud_draw_flash, vnl::Item(near, i), ox, oy, inv);
        }
        VNL_CALL(gpu_set_blendmode, 0);
        VNL_CALL(surface_reset_target);
    }
    VNL_LINE(84);
    // Filtering was on for smooth discs inside the surfaces. It goes off for the enlargement, or
    // the coarse pixels would be blurred.
    SCR_LIFE_CALL92(gpu_set_tex_filter, vnl::Bool(false));
    // Source factor one matches the premultiplied colour in the body surface; multiplying by alpha
    // again would darken the cloud's soft edges.
    VNL_CALL(gpu_set_blendmode_ext, 2, 6);
    SCR_LIFE_CALL92(draw_surface_ext, bodySurface, ox, oy, px, px, 0, kCloudWhite, 1);
    if (flashing) {
        VNL_CALL(gpu_set_blendmode, 1);
        SCR_LIFE_CALL92(draw_surface_ext, flashSurface, ox, oy, px, px, 0, kCloudWhite, 1);
    }
    // Blend mode and texture filter outlive this script, so both are set back for whatever is
    // drawn next.
    VNL_CALL(gpu_set_blendmode, 0);
    SCR_LIFE_CALL92(gpu_set_tex_filter, filter);
    return result;
}

}  // namespace scr_life
