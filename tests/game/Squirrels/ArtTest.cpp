// The squirrel's art: trunk edges traced from small synthetic tree sprites,
// the frames sprite read back pixel for pixel, the frame transform against
// the drawn pixel, the hold pose's bite point on the grip, the view and a
// mushroom's index.
#include "tests/game/Squirrels/SquirrelsFixture.h"

namespace squirrels_test {
namespace {

using Alpha = std::function<int(int, int)>;
// Both ends count, so a run 8..12 is five pixels wide. Taking std::max of two calls puts two
// separate runs on one row.
int Opaque(int c, int from, int to) { return c >= from && c <= to ? 255 : 0; }

TEST_F(SquirrelTest, TrunkEdgesTracedAroundTheOrigin) {
    struct Row {
        // Edges are relative to the origin column, and the right one is exclusive: with the origin
        // at 10, a run over 8..12 gives 8 - 10 = -2 and 12 + 1 - 10 = 3.
        int row;
        double left, right;
    };
    // The pair -34, 32 is the fallback for a row with no seed and no traced row above it. In the
    // 40 px case the runs sit 45 px either side of column 50, so neither is taken. In the tie,
    // columns 7 and 13 are both 3 px from column 10 and the left run wins. In the last case row 59
    // sees rows 9..59, raw lefts -59..-9, whose element 25 is -34; its right edge of 1 shows that
    // this is no fallback.
    const struct {
        const char* what;
        // ox is the origin column, smooth the radius in rows on each side of the smoothed row.
        // Radius 0 leaves every row as traced.
        int w, h, ox, smooth;
        Alpha alpha;
        std::vector<Row> rows;
    } cases[] = {
        {"the origin column seeds", 20, 1, 10, 0, [](int c, int) { return Opaque(c, 8, 12); }, {{0, -2, 3}}},
        {"equal distance: the left one", 20, 1, 10, 0,
         [](int c, int) { return std::max(Opaque(c, 5, 7), Opaque(c, 13, 15)); }, {{0, -5, -2}}},
        {"nothing within 40 px", 100, 2, 50, 0, [](int c, int) { return std::max(Opaque(c, 5, 5), Opaque(c, 95, 95)); },
         {{0, -34, 32}, {1, -34, 32}}},
        {"a row without a seed repeats the row above", 20, 3, 10, 0,
         [](int c, int r) { return r == 1 ? Opaque(c, 9, 13) : 0; }, {{0, -34, 32}, {1, -1, 4}, {2, -1, 4}}},
        {"runs touching the borders", 20, 1, 6, 0, [](int, int) { return 255; }, {{0, -6, 14}}},
        {"alpha 128 counts, 127 not", 20, 2, 10, 0, [](int c, int r) { return r == 0 && c == 10 ? 128 : 127; },
         {{0, 0, 1}, {1, 0, 1}}},
        {"radius 0: the raw edges", 20, 120, 10, 0, [](int c, int r) { return r == 60 ? 255 : Opaque(c, 8, 12); },
         {{59, -2, 3}, {60, -10, 10}, {61, -2, 3}}},
        {"radius 50 removes a one-row outlier", 20, 120, 10, 50,
         [](int c, int r) { return r == 60 ? 255 : Opaque(c, 8, 12); },
         {{0, -2, 3}, {59, -2, 3}, {60, -2, 3}, {61, -2, 3}, {119, -2, 3}}},
        // Raw left -r on row r: row 0's window holds rows 0..50 (element 25
        // of 51), row 9's rows 0..59 (60 values: element 30).
        {"the shrinking window", 64, 60, 59, 50, [](int c, int r) { return Opaque(c, 59 - r, 59); },
         {{0, -25, 1}, {9, -29, 1}, {59, -34, 1}}},
    };
    // Collected over all cases so that the uniqueness check after the loop can prove no case was
    // answered from another's cache entry.
    std::vector<std::string> names;
    for (const auto& k : cases) {
        // The radius has to be set before the first trace of the sprite, since the result is
        // cached and later tuning no longer reaches it.
        Vis("squirrel_edge_smooth_rows", k.smooth);
        // The origin row is k.h, one below the last row, which is why origin_y is expected to
        // equal h further down.
        const vnl::Local spr = MakeSprite(k.w, k.h, k.ox, k.h, k.alpha);
        const vnl::Local name = Builtin("sprite_get_name", spr);
        names.push_back(RefCountedString_Text(name.pRefString));
        const vnl::Local edges = Call(life::vnl_Script_squirrel_trunk_edges, spr);
        // An assert and not an expect, because the loop below indexes these arrays by row.
        ASSERT_EQ(Length(Get(edges, "left")), k.h) << k.what;
        EXPECT_EQ(Field(edges, "h"), k.h) << k.what;
        EXPECT_EQ(Field(edges, "origin_y"), k.h) << k.what;
        for (const Row& r : k.rows) {
            EXPECT_EQ(Number(At(Get(edges, "left"), r.row)), r.left) << k.what << ", row " << r.row;
            EXPECT_EQ(Number(At(Get(edges, "right"), r.row)), r.right) << k.what << ", row " << r.row;
        }
        // Cached by name: the same record, even under other tuning.
        Vis("squirrel_edge_smooth_rows", 7);
        // Tracing again with radius 7 would build a new record, so identity and not equal contents
        // is what proves the cache was used.
        EXPECT_TRUE(Same(Call(life::vnl_Script_squirrel_trunk_edges, spr), edges)) << k.what;
    }
    std::sort(names.begin(), names.end());
    // After sorting, std::unique returns the end only if no two neighbours are equal. Two sprites
    // sharing a name would share a cached record, and the later case would be checked against the
    // earlier one's edges.
    EXPECT_EQ(std::unique(names.begin(), names.end()), names.end()) << "each fixture under a name of its own";
}

// The game's own tree sprites: below the crown every traced row finds the
// trunk around the origin (no fallback), a trunk narrower than 80 px.
TEST_F(SquirrelTest, TheGameTreesTraceTheirTrunks) {
    for (int tree : {110, 111, 112}) {
        const vnl::Local edges = Call(life::vnl_Script_squirrel_trunk_edges, tree);
        ASSERT_EQ(Field(edges, "h"), 720) << tree;
        // Samples every 20th row of the lower half, 360 to 700.
        for (int row = 360; row < 720; row += 20) {
            const double l = Number(At(Get(edges, "left"), row)), r = Number(At(Get(edges, "right"), row));
            // The last term rejects exactly the fallback pair, which would otherwise pass the
            // range checks and hide a row where no trunk was found.
            EXPECT_TRUE(l < 0 && l >= -40 && r > 0 && r <= 40 && !(l == -34 && r == 32))
                << tree << " row " << row << ": " << l << ", " << r;
        }
    }
}

// The pixels of a sprite's frame drawn with its origin at (ox, oy) onto a
// cleared w x h surface with the copying blend, read back.
std::vector<uint32_t> Capture(SquirrelTest* t, const RValue& spr, double frame, int w, int h, double ox, double oy) {
    (void)t;
    const vnl::Local surf = CallNamed("surface_create", {RValue{{double(w)}, 0, VALUE_NUMBER}, RValue{{double(h)}, 0, VALUE_NUMBER}});
    // From here until surface_reset_target all drawing goes to this surface, so the clear, the
    // blend mode and the draw must stay between the two calls.
    CallNamed("surface_set_target", {surf});
    CallNamed("draw_clear_alpha", {RValue{{0.0}, 0, VALUE_NUMBER}, RValue{{0.0}, 0, VALUE_NUMBER}});
    CallNamed("gpu_set_blendmode_ext", {RValue{{2.0}, 0, VALUE_NUMBER}, RValue{{6.0}, 0, VALUE_NUMBER}});
    CallNamed("draw_sprite", {spr, RValue{{frame}, 0, VALUE_NUMBER},
                              RValue{{ox}, 0, VALUE_NUMBER}, RValue{{oy}, 0, VALUE_NUMBER}});
    // The blend mode is global state and outlives the surface; left in place it would change how
    // every later draw in the test blends.
    CallNamed("gpu_set_blendmode", {RValue{{0.0}, 0, VALUE_NUMBER}});
    CallNamed("surface_reset_target", {});
    std::vector<uint32_t> px;
    // Row by row, so pixel (c, r) ends up at index r * w + c, the layout the frame comparison
    // relies on.
    for (int r = 0; r < h; ++r)
        for (int c = 0; c < w; ++c) px.push_back(GameHarness::Pixel(surf, c, r));
    // Surfaces aren't garbage collected, and the pixels have to be read before this call.
    CallNamed("surface_free", {surf});
    return px;
}

TEST_F(SquirrelTest, FramesSpriteCopiesTheSheetOnce) {
    // A 9-frame sheet of 8 x 6 frames, every pixel its own colour and alpha.
    const int fw = 8, fh = 6;
    // The alpha stays within 1..255, so no pixel is fully transparent. Red grows with the column
    // and green with the row without wrapping (at most 71 * 3 = 213 and 5 * 40 = 200), so a frame
    // copied one pixel off or from the wrong place can't match.
    const vnl::Local sheet = MakeSprite(
        9 * fw, fh, 0, 0, [](int c, int r) { return 1 + (c * 7 + r * 31) % 255; },
        [](int c, int r) { return uint32_t((c * 3) | ((r * 40) << 8) | (((c + r) * 5 % 256) << 16)); });
    // Replaces the image of sprite 104 before anything is built; a frames sprite made earlier
    // would hold the old sheet.
    Builtin("sprite_assign", 104, sheet);
    ASSERT_EQ(Global("squirrel_frames"), nullptr) << "built from nothing";
    // The width comes from the sheet itself: 72 px over 9 frames gives 8.
    EXPECT_EQ(CallN(life::vnl_Script_squirrel_frame_w), fw);
    Call(life::vnl_Script_squirrel_frames_build);
    const vnl::Local frames = GlobalV("squirrel_frames");
    ASSERT_TRUE(Truth(Builtin("sprite_exists", frames)));
    EXPECT_EQ(Number(Builtin("sprite_get_number", frames)), 9);
    EXPECT_EQ(Number(Builtin("sprite_get_width", frames)), fw);
    EXPECT_EQ(Number(Builtin("sprite_get_height", frames)), fh);
    // The origin stays at the fixed pivot (51, 95) even though it lies far outside an 8 x 6 frame.
    EXPECT_EQ(Number(Builtin("sprite_get_xoffset", frames)), 51);
    EXPECT_EQ(Number(Builtin("sprite_get_yoffset", frames)), 95);
    const std::vector<uint32_t> whole = Capture(this, RValue{{104.0}, 0, VALUE_NUMBER}, 0, 9 * fw, fh, 0, 0);
    for (int k = 0; k < 9; ++k) {
        // Drawing at the sprite's own origin cancels the offset and puts the frame's top left
        // corner on pixel (0, 0).
        const std::vector<uint32_t> got = Capture(this, frames, k, fw, fh, 51, 95);
        // Frame k starts at sheet column k * 8, and a sheet row is 72 pixels long: for k = 2,
        // pixel (3, 1) is got[11] and whole[72 + 16 + 3] = whole[91].
        for (int r = 0; r < fh; ++r)
            for (int c = 0; c < fw; ++c)
                ASSERT_EQ(got[size_t(r * fw + c)], whole[size_t(r * 9 * fw + k * fw + c)]) << k << " " << c << "," << r;
    }
    // Built once: no sprite is made by later builds or art set-ups.
    const double probe = Index(MakeSprite(1, 1, 0, 0, [](int, int) { return 255; }));
    // The probe sprite marks the next free index. If any call from here on made a sprite, the
    // second probe would come out higher than probe + 1.
    Call(life::vnl_Script_squirrel_frames_build);
    Call(life::vnl_Script_squirrel_art_init);
    Call(life::vnl_Script_squirrel_art_init);
    Call(life::vnl_Script_squirrel_draw, [&] {
        vnl::Local s = Struct();
        for (const char* f : {"x", "y", "frame", "angle"}) Set(s, f, 0);
        Set(s, "mirror", 1);
        return s;
    }());
    EXPECT_EQ(Index(GlobalV("squirrel_frames")), Index(frames));
    EXPECT_EQ(Index(MakeSprite(1, 1, 0, 0, [](int, int) { return 255; })), probe + 1);
    EXPECT_TRUE(Truth(GlobalV("squirrel_art_ready")));
    // The trunk records are keyed by sprite name, not by index, so the lookup goes through
    // sprite_get_name.
    for (int tree : {110, 111, 112}) {
        const vnl::Local name = Builtin("sprite_get_name", tree);
        EXPECT_FALSE(Undefined(Builtin("variable_struct_get", GlobalV("squirrel_trunks"), name))) << tree;
    }
}

TEST_F(SquirrelTest, FrameTransformLandsOnTheDrawnPixel) {
    // One opaque pixel, (80, 60) of frame 0, drawn at scale 1 from (200, 200).
    Builtin("sprite_assign", 104, MakeSprite(900, 150, 0, 0, [](int c, int r) { return c == 80 && r == 60 ? 255 : 0; }));
    // At scale 1 a frame pixel covers one surface pixel, which lets the expected positions be read
    // straight off the frame offsets.
    Vis("squirrel_scale", 1);
    // The pivot itself has to map to no offset at all, or turning and mirroring would shift the
    // squirrel.
    const vnl::Local pivot = Call(life::vnl_Script_squirrel_offset, 1, 0, 51, 95);
    EXPECT_EQ(Number(At(pivot, 0)), 0);
    EXPECT_EQ(Number(At(pivot, 1)), 0);
    // From the pivot (51, 95) the pixel's centre (80.5, 60.5) is at (29.5, -34.5), so unturned it
    // lands on 229.5, 165.5. Turned by 90 the offset becomes (-34.5, -29.5), giving 165.5, 170.5.
    const struct {
        double mirror, angle;
        int px, py;  // the drawn pixel
    } cases[] = {
        {1, 0, 229, 165},    // 29.5 right of and 34.5 above the pivot
        {-1, 0, 170, 165},   // mirrored: x negated
        {1, 90, 165, 170},   // (dx, dy) -> (dy, -dx): right of the pivot turns up
        {-1, 180, 229, 234},
    };
    for (const auto& k : cases) {
        vnl::Local s = Struct();
        Set(s, "x", 200);
        Set(s, "y", 200);
        Set(s, "frame", 0);
        Set(s, "mirror", k.mirror);
        Set(s, "angle", k.angle);
        // Asks for the centre of the pixel and not its corner; a corner would fall on a different
        // side of the pixel after a flip or a turn.
        const vnl::Local p = Call(life::vnl_Script_squirrel_point, s, 80.5, 60.5);
        EXPECT_NEAR(Number(At(p, 0)), k.px + 0.5, 1e-9) << k.mirror << " " << k.angle;
        EXPECT_NEAR(Number(At(p, 1)), k.py + 0.5, 1e-9) << k.mirror << " " << k.angle;
        const vnl::Local surf = Builtin("surface_create", 400, 400);
        Builtin("surface_set_target", surf);
        Builtin("draw_clear_alpha", 0, 0);
        Call(life::vnl_Script_squirrel_draw, s);
        Builtin("surface_reset_target");
        // The 3 x 3 block around the expected pixel must be empty except for its middle, so a
        // drawing shifted by a single pixel fails.
        for (int dy = -1; dy <= 1; ++dy) {
            for (int dx = -1; dx <= 1; ++dx) {
                const uint32_t a = GameHarness::Pixel(surf, k.px + dx, k.py + dy) >> 24;
                if (dx == 0 && dy == 0)
                    EXPECT_GT(a, 200u) << k.mirror << " " << k.angle;
                else
                    EXPECT_EQ(a, 0u) << k.mirror << " " << k.angle << " " << dx << "," << dy;
            }
        }
        Builtin("surface_free", surf);
    }
}

TEST_F(SquirrelTest, HoldPoseBitesAtTheGrip) {
    // The expected angle is angle - 90 * mirror, brought into -180 up to but not including 180,
    // and xscale takes the sign opposite to mirror.
    const struct {
        double mirror, angle;
        double xscale, poseAngle;
    } poses[] = {
        {1, 0, -0.7, -90},
        {-1, 180, 0.7, -90},  // 90 + 180 = 270 comes out as -90
        {-1, 90, 0.7, -180},  // exactly 180 comes out as -180
        {1, 90, -0.7, 0},
    };
    for (double type : {3.0, 7.0}) {
        const double cell = CallN(life::vnl_Script_mushroom_cell_width, Call(life::vnl_Script_mushroom_type_sprite, type));
        for (const auto& k : poses) {
            vnl::Local s = Struct();
            Set(s, "x", 500);
            Set(s, "y", 300);
            Set(s, "mirror", k.mirror);
            Set(s, "angle", k.angle);
            vnl::Local m = Struct();
            Set(m, "type", type);
            Set(s, "mushroom", m);
            const vnl::Local pose = Call(life::vnl_Script_squirrel_hold_pose, s);
            EXPECT_NEAR(Field(pose, "xscale"), k.xscale, 1e-12);
            EXPECT_NEAR(Field(pose, "yscale"), 0.7, 1e-12);
            EXPECT_NEAR(Field(pose, "angle"), k.poseAngle, 1e-4);
            // The mushroom drawn with the pose puts its bite point on the grip.
            const vnl::Local bite = Call(life::vnl_Script_squirrel_shroom_bite, type);
            // xscale carries the mirror's sign, so the bite's x offset flips along with the drawn
            // mushroom while its y offset does not.
            const double bx = Number(At(bite, 0)) * Field(pose, "xscale"), by = Number(At(bite, 1)) * 0.7;
            const double r = Field(pose, "angle") * M_PI / 180;
            // Angles turn counter-clockwise while y grows downwards, hence the plus in x and the
            // minus in y: at 90 degrees an offset (1, 0) becomes (0, -1).
            const double drawnX = Field(pose, "x") + bx * std::cos(r) + by * std::sin(r);
            const double drawnY = Field(pose, "y") - bx * std::sin(r) + by * std::cos(r);
            // Half the drawn mushroom's width, converted from screen to frame pixels by dividing
            // by the squirrel's scale, since squirrel_point multiplies by it again. A cell 100 px
            // wide would give 35 / (10 / 17) = 59.5.
            const double forward = cell * 0.7 * 0.5 / (10.0 / 17);
            const vnl::Local grip = Call(life::vnl_Script_squirrel_point, s, 38, 133 + forward);
            EXPECT_NEAR(drawnX, Number(At(grip, 0)), 1e-6) << type << " " << k.mirror << " " << k.angle;
            EXPECT_NEAR(drawnY, Number(At(grip, 1)), 1e-6) << type << " " << k.mirror << " " << k.angle;
        }
    }
    // Held at different bite points, a consumptor and a tree mushroom differ.
    EXPECT_NE(Number(At(Call(life::vnl_Script_squirrel_shroom_bite, 7), 0)),
              Number(At(Call(life::vnl_Script_squirrel_shroom_bite, 3), 0)));
}

TEST_F(SquirrelTest, ViewAndMushroomIndex) {
    // Read before a camera is attached: the view then falls back to the full 1920 x 1080 at the
    // origin.
    const vnl::Local screen = Call(life::vnl_Script_squirrel_view);
    EXPECT_EQ(Field(screen, "x"), 0);
    EXPECT_EQ(Field(screen, "w"), 1920);
    EXPECT_EQ(Field(screen, "h"), 1080);
    const vnl::Local cam = Builtin("camera_create_view", 300, 40, 1280, 720);
    Builtin("view_set_camera", 0, cam);
    const vnl::Local v = Call(life::vnl_Script_squirrel_view);
    EXPECT_EQ(Field(v, "x"), 300);
    EXPECT_EQ(Field(v, "y"), 40);
    EXPECT_EQ(Field(v, "w"), 1280);
    EXPECT_EQ(Field(v, "h"), 720);
    // Detached before it is destroyed, so that view 0 doesn't keep pointing at a camera that no
    // longer exists.
    Builtin("view_set_camera", 0, -1);
    Builtin("camera_destroy", cam);

    const vnl::Local a = Mushroom(3, 10, 20), b = Mushroom(3, 10, 20);
    // The list now holds a, b, a, because the Mushroom helper has already added both. The lookup
    // for a has to stop at 0 and not report 2.
    Push(GlobalV("mushrooms"), a);
    EXPECT_EQ(CallN(life::vnl_Script_mushroom_index_of, a), 0) << "the first index";
    EXPECT_EQ(CallN(life::vnl_Script_mushroom_index_of, b), 1) << "an equal record told apart";
    // A record that isn't in the list gives -1, and so does an undefined value.
    EXPECT_EQ(CallN(life::vnl_Script_mushroom_index_of, Struct()), -1);
    EXPECT_EQ(CallN(life::vnl_Script_mushroom_index_of, vnl::Local()), -1);
}

}  // namespace
}  // namespace squirrels_test
