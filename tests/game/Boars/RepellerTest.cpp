// The repeller clouds: the trigger, the cloud a burst makes, the kick, the
// motion and the scare zone, the removal of spent clouds; and their drawing
// through the body and flash surfaces.
#include <algorithm>
#include <cmath>

#include "tests/game/Boars/BoarsFixture.h"

namespace boars_test {
namespace {

// Steps and draws repeller clouds, some made by a real burst and some built from single puffs and
// specks so that each number can be checked. A repeller fires when the front of an animal comes
// near it; the cloud then turns back animals that walk into it and disappears with its last
// particle. Animals are placed by their front, not their x, because the scripts measure from the
// front. The drawing tests build on the same helpers.
class RepellerTest : public BoarsFixture {
protected:
    static double HedgeOff() { return 0.4 * CallN(life::vnl_Script_hedgehog_frame_w); }
    // The same 0.42 of the frame width as the snout in the boars' hit window.
    static double BoarOff() { return 0.42 * CallN(life::vnl_Script_boar_frame_w); }
    static void Step() { Call(life::vnl_Script_repeller_clouds_step); }
    static vnl::Local Cloud(int i) { return At(GlobalV("repel_clouds"), i); }
    // A cloud at (x, 300) blowing dir, with the given puffs and specks.
    static vnl::Local MakeCloud(double x, double dir, double flash = 0) {
        vnl::Local c = New(life::row_RepellerCloud, x, 300, 480, dir, flash);
        Push("repel_clouds", c);
        return c;
    }
    static vnl::Local Puff(const RValue& cloud, double x, double y, double size, double life, double total, bool dust) {
        // The size is also passed as the size to grow towards, and the velocity is 0, so a puff
        // keeps its width and its x through a step unless a test changes them.
        vnl::Local p = New(life::row_RepellerPuff, x, y, 0, 0, size, size, total, 0xFFFFFF, Bool(dust));
        // Set apart from total, so that a test can start a puff at a chosen share of its life.
        SetField(p, "life", Num(life));
        Builtin("array_push", {FieldV(cloud, "puffs"), p});
        return p;
    }
};

TEST_F(RepellerTest, ArmedRepellerFiresAtAnAnimalComingWithinTheRadius) {
    const double r = 70, mx = 1000;
    struct Case {
        const char* name;
        double hedgeFront, hedgeDir;  // NaN: no hedgehog
        double boarFront, boarDir;    // NaN: no boar
        bool boarFleeing;
        double cloudDir;  // 0: no fire
    };
    const double no = std::nan("");
    // The cloud blows against the animal's walking direction: one coming from the left with dir 1
    // gets a cloud with dir -1. The radius of 70 is inclusive, so a front at 930 fires and one at
    // 929.99 does not. A front already at the mushroom no longer counts as coming, and with both
    // kinds in range the hedgehog decides.
    for (const Case& c : {
             Case{"hedgehog front at the mushroom", mx, 1, no, 0, false, 0},
             Case{"hedgehog exactly at the radius", mx - r, 1, no, 0, false, -1},
             Case{"hedgehog just beyond", mx - r - 0.01, 1, no, 0, false, 0},
             Case{"hedgehog from the right", mx + r, -1, no, 0, false, 1},
             Case{"hedgehog walking away", mx - 10, -1, no, 0, false, 0},
             Case{"boar in range", no, 0, mx + 30, -1, false, 1},
             Case{"fleeing boar", no, 0, mx + 30, -1, true, 0},
             Case{"hedgehog before boar", mx - 30, 1, mx + 30, -1, false, -1},
         }) {
        SCOPED_TRACE(c.name);
        for (const char* a : {"mushrooms", "animals", "boars", "repel_clouds"}) SetGlobal(a, Empty());
        const vnl::Local m = Add(2, mx);
        const double charges = Field(m, "charges");
        // Turns a front position into an x: the front lies dir * off ahead, so that much is
        // subtracted. A NaN in the table means that no such animal is placed.
        if (!std::isnan(c.hedgeFront)) Hedgehog(c.hedgeFront - c.hedgeDir * HedgeOff(), c.hedgeDir);
        if (!std::isnan(c.boarFront)) SetField(Boar(c.boarFront - c.boarDir * BoarOff(), c.boarDir), "fleeing", Bool(c.boarFleeing));
        Step();
        if (c.cloudDir == 0) {
            EXPECT_EQ(Length(GlobalV("repel_clouds")), 0);
            EXPECT_TRUE(vnl::Truth(FieldV(m, "active")));
            continue;
        }
        ASSERT_EQ(Length(GlobalV("repel_clouds")), 1);
        EXPECT_EQ(Field(Cloud(0), "dir"), c.cloudDir);
        EXPECT_FALSE(vnl::Truth(FieldV(m, "active")));
        // A burst costs one charge and switches the repeller off, so the same animal cannot set it
        // off again in the next step.
        EXPECT_EQ(Field(m, "charges"), charges - 1);
        EXPECT_EQ(Field(m, "flash"), 40);
    }
}

TEST_F(RepellerTest, FirstHedgehogWinsAndCarriedStolenOrSpentRepellersNeverFire) {
    const vnl::Local m = Add(2, 1000);
    // Both fronts are 30 from the mushroom, so distance cannot decide and only the order in the
    // list does. The first walks left, hence a cloud with dir 1.
    Hedgehog(1000 + 30 + HedgeOff(), -1);  // first: from the right
    Hedgehog(1000 - 30 - HedgeOff(), 1);
    Step();
    ASSERT_EQ(Length(GlobalV("repel_clouds")), 1);
    EXPECT_EQ(Field(Cloud(0), "dir"), 1);

    for (const char* how : {"carried_by", "stolen", "active"}) {
        SCOPED_TRACE(how);
        SetGlobal("repel_clouds", Empty());
        // Restored on each pass, because the first burst used up a charge and cleared active. Only
        // the state named in how is then meant to hold back the burst.
        SetField(m, "active", Bool(true));
        SetField(m, "charges", Num(3));
        const std::string h = how;
        if (h == "carried_by") SetField(m, "carried_by", Num(5));
        if (h == "stolen") SetField(m, "stolen", Bool(true));
        if (h == "active") SetField(m, "active", Bool(false));
        Step();
        EXPECT_EQ(Length(GlobalV("repel_clouds")), 0);
        // Undone for the next pass; otherwise a carried mushroom would still be carried when
        // stolen is tried.
        SetField(m, "carried_by", Num(-1));
        SetField(m, "stolen", Bool(false));
    }
}

TEST_F(RepellerTest, CloudHoldsDustBodyAndSpecksOnConesTiltedTwelveDegreesUp) {
    // Every random_range at the middle of its range: each particle on the cone's axis.
    game_test::BuiltinScript script({"random_range"}, [](const std::string&, int32_t, RValue* args, RValue& r) {
        RValue_FromReal(&r, (RValue_AsReal(&args[0]) + RValue_AsReal(&args[1])) / 2);
        return true;
    });
    // The burst is a positional one-shot on an emitter of the pool.
    game_test::BuiltinRecorder played({"audio_play_sound_on"});
    for (double dir : {1.0, -1.0}) {
        SCOPED_TRACE(dir);
        SetGlobal("repel_clouds", Empty());
        const vnl::Local m = Add(2, 800, 480);
        Call(life::vnl_Script_repeller_cloud_fire, m, dir);
        ASSERT_EQ(Length(GlobalV("repel_clouds")), 1);
        const vnl::Local c = Cloud(0);
        EXPECT_EQ(Field(c, "x"), 800);
        // The cloud starts 22 above the mushroom's foot, while ground keeps the foot's own y for
        // the specks to land on.
        EXPECT_EQ(Field(c, "y"), 480 - 22);
        EXPECT_EQ(Field(c, "ground"), 480);
        EXPECT_EQ(Field(c, "flash"), 12);
        const vnl::Local puffs = FieldV(c, "puffs"), specks = FieldV(c, "specks");
        ASSERT_EQ(Length(puffs), 540);
        ASSERT_EQ(Length(specks), 120);
        for (int i = 0; i < 540; ++i) {
            // The first 60 puffs are dust and the other 480 are body, so index 100 below is a body
            // puff.
            ASSERT_EQ(vnl::Truth(FieldV(At(puffs, i), "dust")), i < 60) << i;
        }
        // Angles run counterclockwise from the right, so 12 degrees above the left horizontal is
        // 180 - 12 = 168. With y growing downwards the sine is negated: a speed of 14.25 gives a
        // vx of about 13.94 or -13.94 and a vy of about -2.96 on both sides.
        const double axis = dir > 0 ? 12 : 168;
        const vnl::Local s = At(specks, 0);
        const double speed = 15 * 0.95;
        EXPECT_NEAR(Field(s, "vx"), speed * std::cos(axis * M_PI / 180), 1e-4);
        EXPECT_NEAR(Field(s, "vy"), -speed * std::sin(axis * M_PI / 180), 1e-4);
        EXPECT_EQ(Field(s, "x"), 800);
        EXPECT_LT(Field(At(puffs, 100), "vy"), 0) << "body puffs leave upwards of the horizontal";
        EXPECT_GT(Field(At(puffs, 100), "vx") * dir, 0);
    }
    // One sound for each of the two bursts, however many particles they make.
    ASSERT_EQ(played.Calls().size(), 2u);
    EXPECT_EQ(played.Calls().back().numbers.at(1), 3);
}

TEST_F(RepellerTest, KickOnlyWithinHalfAViewWidthOfTheView) {
    // The view is [0, 1920].
    struct Case {
        double x, kick;
    };
    // The kick is 3 inside the view and falls linearly to 0 at half a view width, 960, outside it.
    // At 2400 the burst is 480 outside, which gives 3 * (1 - 480 / 960) = 1.5.
    for (const Case& c : {Case{500, 3}, Case{1920 + 480, 1.5}, Case{-960, 0}, Case{1920 + 961, 0}}) {
        SCOPED_TRACE(c.x);
        // Reset for each case, because a burst keeps the larger of the old and the new kick and an
        // earlier 3 would hide the 1.5.
        SetGlobal("repel_kick", Num(0));
        Call(life::vnl_Script_repeller_cloud_fire, Add(2, c.x), 1);
        EXPECT_NEAR(GlobalN("repel_kick"), c.kick, 1e-9);
    }
    // Never lowered by a weaker burst.
    SetGlobal("repel_kick", Num(2.5));
    // This burst alone would give 1.5, so the stored 2.5 has to stay.
    Call(life::vnl_Script_repeller_cloud_fire, Add(2, 1920 + 480), 1);
    EXPECT_EQ(GlobalN("repel_kick"), 2.5);
}

TEST_F(RepellerTest, ScareZoneTurnsAnimalsWalkingInIncludingItsEnd) {
    const vnl::Local c = MakeCloud(1000, 1);
    // The zone runs from the cloud's x to the farthest outer edge of a puff that counts: 1100 plus
    // half of 20 is 1110. The next three puffs lie farther out, so wrongly counting one of them
    // would also turn the hedgehog that has to walk on.
    Puff(c, 1100, 200, 20, 10, 10, false);   // front: 100 + 10 = 110
    Puff(c, 1400, 200, 20, 10, 10, true);    // dust never counts
    Puff(c, 1300, 200, 20, 3, 10, false);    // below 35 % of its life: no front
    Puff(c, 1350, 200, 20, 1, 10, false);    // dies this frame
    const double off = HedgeOff();
    // Walking left, the front is off below x, so this hedgehog's front is exactly at 1110, the
    // last position that counts.
    const vnl::Local atEnd = Hedgehog(1110 + off, -1);
    const vnl::Local inside = Hedgehog(1050 + off, -1);
    const vnl::Local beyond = Hedgehog(1110.01 + off, -1);
    // Its front is inside the zone too, but it walks the way the cloud blows and so is left alone.
    const vnl::Local sameWay = Hedgehog(1050 - off, 1);
    const vnl::Local boar = Boar(1060 + BoarOff(), -1);
    const vnl::Local fled = Boar(1060 + BoarOff(), -1);
    SetField(fled, "fleeing", Bool(true));
    // The counter may not exist yet and then reads as NaN, which the comparison below takes as 0.
    const double before = Field(FieldV(GlobalV("tasks"), "stats"), "hedgehogs");
    Step();
    EXPECT_EQ(Field(atEnd, "dir"), 1);
    EXPECT_EQ(Field(inside, "dir"), 1);
    EXPECT_EQ(Field(beyond, "dir"), -1);
    EXPECT_EQ(Field(sameWay, "dir"), 1);
    EXPECT_EQ(Field(boar, "dir"), 1);
    EXPECT_TRUE(vnl::Truth(FieldV(boar, "fleeing")));
    EXPECT_EQ(Field(fled, "dir"), -1) << "a fleeing boar is not turned again";
    const double after = Field(FieldV(GlobalV("tasks"), "stats"), "hedgehogs");
    // Two hedgehogs were turned. The boar was turned as well but does not add to this counter.
    EXPECT_EQ((std::isnan(before) ? 0 : before) + 2, after);
    // Only the puff with one frame left is gone; being too old or being dust does not remove one.
    EXPECT_EQ(Length(FieldV(c, "puffs")), 3);
}

TEST_F(RepellerTest, PuffsAndSpecksMoveAndACloudGoesWithItsLastParticle) {
    const vnl::Local c = MakeCloud(1000, 1, 12);
    vnl::Local p = Puff(c, 1000, 300, 10, 30, 30, false);
    SetField(p, "vx", Num(4));
    SetField(p, "vy", Num(-2));
    SetField(p, "grow", Num(40));
    vnl::Local s = New(life::row_RepellerSpeck, 1000, 478.5, 3, 1, 20);
    Builtin("array_push", {FieldV(c, "specks"), s});
    Step();
    // The puff moves by its old velocity, then slows to 0.9 of it and gains a lift of 0.03, so vy
    // goes from -2 to -1.83. The size closes 8 % of the gap to grow: 10 + 0.08 * 30 = 12.4.
    EXPECT_DOUBLE_EQ(Field(p, "x"), 1004);
    EXPECT_DOUBLE_EQ(Field(p, "y"), 298);
    EXPECT_DOUBLE_EQ(Field(p, "vx"), 4 * 0.9);
    EXPECT_DOUBLE_EQ(Field(p, "vy"), -2 * 0.9 - 0.03);
    EXPECT_DOUBLE_EQ(Field(p, "size"), 10 + 30 * 0.08);
    EXPECT_EQ(Field(p, "life"), 29);
    // The speck lands on the ground line less 1 and slides.
    EXPECT_EQ(Field(s, "y"), 479);
    EXPECT_DOUBLE_EQ(Field(s, "vx"), 3 * 0.95 * 0.5);
    EXPECT_EQ(Field(s, "vy"), 0);
    EXPECT_EQ(Field(c, "flash"), 11);

    // A cloud whose puffs and specks are gone is removed while still flashing.
    SetField(p, "life", Num(1));
    SetField(s, "life", Num(1));
    Step();
    EXPECT_EQ(Length(GlobalV("repel_clouds")), 0);
}

// ---- drawing ----------------------------------------------------------------------------------

class CloudDrawTest : public RepellerTest {
protected:
    static void Draw() { Call(life::vnl_Script_repeller_clouds_draw, 0, 1920); }
    static double Surface(const char* name) { return GlobalN(name); }
};

TEST_F(CloudDrawTest, NothingNearTheViewTouchesNothingAndFiveHundredOutIsDrawn) {
    // Switched on beforehand, so that the check after the draw can tell a restored filter from one
    // that was simply off.
    Builtin("gpu_set_tex_filter", {Bool(true)});
    game_test::BuiltinRecorder rec({"surface_create", "sprite_create_from_surface", "gpu_set_blendmode",
                                    "gpu_set_tex_filter", "draw_surface_ext"});
    Draw();
    MakeCloud(-501, 1);
    MakeCloud(1920 + 501, -1);
    Draw();
    // A frame without a cloud close enough makes none of these calls, not even the state changes,
    // and the surface global is not created either.
    EXPECT_TRUE(rec.Calls().empty());
    EXPECT_FALSE(vnl::Truth(Builtin("variable_global_exists", {Text("repel_body_surface")})));

    SetGlobal("repel_clouds", Empty());
    // Whether a cloud is drawn depends on its own x, so an empty one is enough. 500 outside the
    // view still counts, 501 does not.
    MakeCloud(-500, 1);
    Draw();
    int surfaces = 0;
    for (const auto& c : rec.Calls()) surfaces += c.name == "draw_surface_ext";
    EXPECT_EQ(surfaces, 1) << "the body only: the cloud does not flash";
    EXPECT_TRUE(vnl::Truth(Builtin("gpu_get_tex_filter", {})));
    // Blend mode 0 is the normal one and a target of -1 means none, so whatever is drawn next
    // starts from the usual state.
    EXPECT_EQ(Number(Builtin("gpu_get_blendmode", {})), 0);
    EXPECT_EQ(Number(Builtin("surface_get_target", {})), -1);
}

TEST_F(CloudDrawTest, SurfacesFitTheViewAtThePixelSizeAndFollowItsChanges) {
    // The cloud flashes, because otherwise only the body surface would be needed.
    MakeCloud(500, 1, 6);
    // The art is built before recording begins, so any surfaces used in making the sprites are not
    // counted below.
    Call(life::vnl_Script_stinky_art_init);
    Call(life::vnl_Script_repeller_cloud_art_init);
    game_test::BuiltinRecorder rec(
        {"surface_create", "surface_free", "surface_set_target", "draw_surface_ext", "surface_get_width"});
    // A surface's reference as the recorder writes it.
    const auto refText = [&](const char* global) {
        // The call only serves to have the recorder write down the reference, which is then read
        // from the last entry. It adds an entry itself, so the lists below leave out
        // surface_get_width.
        Builtin("surface_get_width", {GlobalV(global)});
        return rec.Calls().back().args[0];
    };
    Draw();
    std::vector<std::pair<double, double>> made;
    for (const auto& c : rec.Calls())
        if (c.name == "surface_create") made.emplace_back(c.numbers[0], c.numbers[1]);
    ASSERT_EQ(made.size(), 2u);
    // The view at a pixel size of 3, plus 2 to spare: 1920 / 3 + 2 = 642 and 1080 / 3 + 2 = 362.
    // After the change, 960 / 3 + 2 gives 322.
    EXPECT_EQ(made[0], std::make_pair(642.0, 362.0));
    EXPECT_EQ(made[1], std::make_pair(642.0, 362.0));
    const std::string oldBody = refText("repel_body_surface");

    // A new view size: both re-created, the old ones freed first, and the
    // frame draws into the new surfaces.
    SetView(0, 0, 960, 1080);
    rec.Clear();
    Draw();
    std::vector<game_test::BuiltinCall> calls;
    for (const auto& c : rec.Calls())
        if (c.name != "surface_get_width") calls.push_back(c);
    const std::string newBody = refText("repel_body_surface");
    ASSERT_GE(calls.size(), 4u);
    EXPECT_EQ(calls[0].name, "surface_free");
    EXPECT_EQ(calls[0].args[0], oldBody);
    EXPECT_EQ(calls[1].name, "surface_create");
    EXPECT_EQ(calls[1].numbers[0], 322);
    EXPECT_NE(newBody, oldBody);
    const auto target = std::find_if(calls.begin(), calls.end(),
                                      [](const game_test::BuiltinCall& c) { return c.name == "surface_set_target"; });
    ASSERT_NE(target, calls.end());
    EXPECT_EQ(target->args[0], newBody) << "the frame draws into the new body surface";

    // The pixel size: rounded half to even, at least 1.
    for (const auto& [set, px] : std::vector<std::pair<double, double>>{{2.5, 2}, {3.5, 4}, {0, 1}, {-3, 1}}) {
        SCOPED_TRACE(set);
        Vis("repeller_cloud_pixel", set);
        rec.Clear();
        Draw();
        bool drawn = false;
        for (const auto& c : rec.Calls()) {
            if (c.name != "draw_surface_ext") continue;
            EXPECT_EQ(c.numbers[3], px);
            EXPECT_EQ(c.numbers[4], px);
            drawn = true;
        }
        // Without this, a frame that draws no surface would pass, as the loop would have compared
        // nothing.
        EXPECT_TRUE(drawn);
    }
}

TEST_F(CloudDrawTest, FlashGrowsAndFadesAndDrawsItsLayers) {
    Call(life::vnl_Script_repeller_cloud_art_init);
    const vnl::Local c = MakeCloud(400, 1, 12);
    game_test::BuiltinRecorder rec({"draw_sprite_ext"});
    struct Case {
        double flash, layers;
        double radius, fade;
        size_t draws;
    };
    // With p = 1 - flash / 12 the radius is 30 + 90 * sqrt(p) and the fade 1 - p^2; a flash of 6
    // gives a fade of 0.75. Each layer takes three draws, a fraction counts as a whole layer and
    // at least one is drawn, so 2.5 layers make 9 draws and 0 layers make 3.
    for (const Case& k : {Case{12, 2, 30, 1, 6}, Case{1, 2, 30 + 90 * std::sqrt(11.0 / 12), 23.0 / 144, 6},
                          Case{6, 2.5, 30 + 90 * std::sqrt(0.5), 0.75, 9}, Case{6, 0, 30 + 90 * std::sqrt(0.5), 0.75, 3},
                          Case{0, 2, 0, 0, 0}}) {
        SCOPED_TRACE(k.flash);
        SetField(c, "flash", Num(k.flash));
        Vis("repeller_cloud_flash_layers", k.layers);
        rec.Clear();
        // The arguments after the cloud are the view's origin and the scale to the surface, so the
        // cloud at (400, 300) lands on (150, 125).
        Call(life::vnl_Script_repeller_cloud_draw_flash, c, 100, 50, 0.5);
        ASSERT_EQ(rec.Calls().size(), k.draws);
        if (k.draws == 0) continue;
        // The centre shape: at the cloud's surface position, 0.45 R across its half, alpha fade.
        const std::vector<double>& centre = rec.Calls()[2].numbers;
        EXPECT_DOUBLE_EQ(centre[2], (400 - 100) * 0.5);
        EXPECT_DOUBLE_EQ(centre[3], (300 - 50) * 0.5);
        // The sprite is 256 wide, so its half of 128 times the scale is the drawn half width.
        // Dividing by 0.45 gives back the radius on the surface, 15 for a radius of 30.
        EXPECT_NEAR(centre[4] * 128 / 0.45, k.radius * 0.5, 1e-9);
        EXPECT_NEAR(centre[8], k.fade, 1e-12);
        EXPECT_NEAR(rec.Calls()[0].numbers[8], k.fade * 0.6, 1e-12);
        // The core leans towards the cloud's dir.
        EXPECT_NEAR(rec.Calls()[1].numbers[2], 150 + k.radius * 0.5 * 0.3, 1e-9);
    }
}

TEST_F(CloudDrawTest, OnePuffOnTheBodySurfaceCarriesTheSoftSpriteAlpha) {
    // At a pixel size of 1 a surface pixel equals a view unit, so texels can be compared without
    // any scaling.
    Vis("repeller_cloud_pixel", 1);
    // A puff 64 across: drawn unscaled, its centre on pixel (100, 100).
    const vnl::Local c = MakeCloud(2000, 1);
    // The puff is drawn 8 % of its size above its y, so adding that much here brings the centre to
    // exactly 100.
    Puff(c, 100, 100 + 64 * 0.08, 64, 10, 10, false);
    Draw();
    const vnl::Local body = GlobalV("repel_body_surface");
    // The sprite texel (i, j) lies on pixel (68 + i, 68 + j); the shade's disc lies lower.
    for (const auto& [i, j] : std::vector<std::pair<int, int>>{{32, 8}, {32, 4}, {24, 6}}) {
        // The distance is taken from the middle of the texel and is 1 at the sprite's rim. For
        // (32, 8) it is about 0.73, so the texel is 40 of 255 and the surface should hold about 40
        // * 0.9 = 36. The tolerance of 3 leaves room for rounding in the blending.
        const double d = std::hypot(i + 0.5 - 32, j + 0.5 - 32) / 32;
        const double texel = std::nearbyint(std::pow(std::max(0.0, 1 - d), 1.4) * 255) / 255;
        const uint32_t px = GameHarness::Pixel(body, 68 + i, 68 + j);
        EXPECT_NEAR(double(px >> 24), texel * 0.9 * 255, 3) << i << "," << j;
    }
    // This pixel lies outside the sprite's area, which begins at 68, so any alpha here would be
    // left over from an uncleared surface.
    EXPECT_EQ(GameHarness::Pixel(body, 5, 5) >> 24, 0u) << "cleared around the cloud";
}

TEST_F(CloudDrawTest, ArtIsBuiltOnceEvenWhenThePuffSpriteWasDeleted) {
    game_test::BuiltinRecorder rec({"sprite_create_from_surface"});
    Call(life::vnl_Script_repeller_cloud_art_init);
    ASSERT_EQ(rec.Calls().size(), 2u);
    EXPECT_EQ(Number(Builtin("sprite_get_width", {GlobalV("repel_flash_sprite")})), 256);
    EXPECT_EQ(Number(Builtin("sprite_get_width", {GlobalV("repel_puff_sprite")})), 64);
    EXPECT_EQ(Number(Builtin("sprite_get_xoffset", {GlobalV("repel_puff_sprite")})), 32);
    // After the deletion the global still holds the old reference. The second call must go by the
    // art having been built, not by whether the sprite exists, so the count stays at 2.
    Builtin("sprite_delete", {GlobalV("repel_puff_sprite")});
    Call(life::vnl_Script_repeller_cloud_art_init);
    EXPECT_EQ(rec.Calls().size(), 2u);
}

}  // namespace
}  // namespace boars_test
