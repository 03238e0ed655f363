// Cameras: target following, the manager's table and look-ups, the saved
// table, the rectangle cache, script references and rotated bounds.
#include <gtest/gtest.h>

#include <cmath>

#include "runner/Buffer/Buffer.h"
#include "runner/Code/Error.h"
#include "runner/Graphics/Camera.h"
#include "runner/Graphics/Matrix.h"
#include "tests/runner/Object/InstanceFixture.h"
#include "runner/Code/RefString.h"
#include "runner/Variable/ObjectTable.h"
#include "runner/Variable/ScriptRef.h"

namespace camera_test {
namespace {

// Exercises the camera code through the global g_CameraManager, mostly by building cameras from
// plain numbers, running one operation and reading their fields back. The fixture empties the
// manager, the default camera id and the rectangle cache before and after each test, because tests
// count on ids starting at 0 and on miss counts starting at none. Follower supplies a camera that
// the manager owns, so a test drops it through DestroyCamera or leaves it to TearDown. Objects a
// test makes itself, such as script methods, are outside that clean-up and are deleted by hand.
// The room measures 1000 by 800 because following clamps to it.
class CameraWorld : public InstanceWorld {
protected:
    void SetUp() override {
        InstanceWorld::SetUp();
        g_CameraManager.DestroyAll();
        defaultCameraId = -1;
        Camera_ResetRectCache();
        m_suppressed = g_ErrorsSuppressed;
        g_ErrorsSuppressed = 1;
        room.width = 1000;
        room.height = 800;
    }
    void TearDown() override {
        g_CameraManager.DestroyAll();
        defaultCameraId = -1;
        Camera_ResetRectCache();
        g_ErrorsSuppressed = m_suppressed;
        // Tests here raise errors on purpose; clearing the note keeps them from being seen by
        // whatever runs next.
        g_ErrorNotedWhileSuppressed = 0;
        InstanceWorld::TearDown();
    }
    // A 2D camera over (x, y, w, h) following target.
    static CCamera* Follower(float x, float y, float w, float h, int32_t target, float border, float speed) {
        // The fields are written directly, past any setter, so Rebuild has to follow to bring the
        // matrices into line with them. One border and one speed serve both axes.
        CCamera* c = g_CameraManager.CreateCamera();
        c->viewX = x;
        c->viewY = y;
        c->viewWidth = w;
        c->viewHeight = h;
        c->followTarget = target;
        c->borderX = c->borderY = border;
        c->speedX = c->speedY = speed;
        c->Rebuild();
        return c;
    }
    uint8_t m_suppressed = 0;
};

// Each row places a 100 high view at y 0 and checks x alone. The target stands at 500.7 but the
// wanted values are whole: following works from 500, so centring a 200 wide view gives 500 - 100 =
// 400. With a border of 50, a view at 100 follows once the target is past 100 + 200 - 50 = 250,
// and ends at 500 + 50 - 200 = 350. A view at 480 has its left border at 530, and ends at 500 - 50
// = 450.
TEST_F(CameraWorld, FollowTable) {
    AddObject(3, "obj_player");
    CInstance* p = Make(3, 500.7f, 400.2f);
    struct Case {
        const char* what;
        float x, w, border, speed;
        float roomWidth;
        float wantX;
    } cases[] = {
        {"a border of half the width centres", 0, 200, 100, -1, 1000, 400},
        {"inside the borders nothing moves", 400, 200, 50, -1, 1000, 400},
        {"past the right border it follows", 100, 200, 50, -1, 1000, 350},
        {"past the left border it follows", 480, 200, 50, -1, 1000, 450},
        {"speed 0 never moves", 100, 200, 50, 0, 1000, 100},
        {"speed limits the step", 100, 200, 50, 30, 1000, 130},
        {"a negative speed jumps", 100, 200, 100, -5, 1000, 400},
        {"the room's right edge clamps", 100, 200, 100, -1, 550, 350},
        {"a view wider than the room ends at negative x", 0, 800, 400, -1, 600, -200},
    };
    for (const Case& k : cases) {
        // The clamp reads the room's width during Update, so it is set for each row first. In a
        // room 550 wide the wanted 400 becomes 550 - 200 = 350. An 800 wide view in a 600 wide
        // room ends at 600 - 800 = -200, which shows that the right edge has the last word over
        // the left one.
        room.width = int32_t(k.roomWidth);
        CCamera* c = Follower(k.x, 0, k.w, 100, p->id, k.border, k.speed);
        c->Update();
        EXPECT_FLOAT_EQ(c->viewX, k.wantX) << k.what;
        // The matrices must be up to date after Update whether the view moved or stayed where it
        // was.
        EXPECT_EQ(c->dirty, 0) << k.what;
        g_CameraManager.DestroyCamera(c->id);
    }
}

TEST_F(CameraWorld, FollowSkipsDeadTargetsAndAnObjectIndexTakesItsFirstLiveInstance) {
    AddObject(4, "obj_a");
    CInstance* first = Make(4, 100, 100);
    CInstance* second = Make(4, 700, 500);
    // The first instance keeps its place in the object's list and is just flagged. Had it been
    // followed, x would be 100 - 100 = 0 instead of 600.
    first->instanceFlags |= kInstanceDeactivated;
    CCamera* byObject = Follower(0, 0, 200, 100, 4, 100, -1);
    byObject->Update();
    EXPECT_FLOAT_EQ(byObject->viewX, 600) << "the deactivated first instance is skipped";
    // The border of 100 is more than half the view's height, yet y still centres: 500 - 50 = 450.
    // A border too large for the view therefore acts like one of half its size.
    EXPECT_FLOAT_EQ(byObject->viewY, 450);

    second->instanceFlags |= kInstanceDestroyed;
    // Here the target is an instance id, not an object index, so there is no other instance to
    // fall back on and the view keeps its starting place.
    CCamera* byId = Follower(10, 20, 200, 100, second->id, 100, -1);
    byId->Update();
    EXPECT_FLOAT_EQ(byId->viewX, 10) << "a destroyed target is not followed";
    EXPECT_FLOAT_EQ(byId->viewY, 20);
}

TEST_F(CameraWorld, ANumericUpdateScriptStopsFollowingWithOrWithoutScriptInstance) {
    AddObject(5, "obj_b");
    CInstance* p = Make(5, 600, 300);
    CCamera* c = Follower(0, 0, 200, 100, p->id, 100, -1);
    RValue script;
    RValue_FromReal(&script, 7);
    c->SetUpdateScript(&script);
    // The first Update has to run without a script instance, the second with the one that
    // RoomStart makes. Following would move x to 600 - 100 = 500, so an x of 0 in both shows that
    // the script setting alone stops it.
    ASSERT_EQ(g_CameraManager.scriptInstance, nullptr);
    c->Update();
    EXPECT_FLOAT_EQ(c->viewX, 0);
    g_CameraManager.RoomStart();
    ASSERT_NE(g_CameraManager.scriptInstance, nullptr);
    c->Update();
    EXPECT_FLOAT_EQ(c->viewX, 0);
    RValue none;
    // -1 is the value for no script, the same one a new camera starts with.
    RValue_FromReal(&none, -1);
    c->SetUpdateScript(&none);
    c->Update();
    EXPECT_FLOAT_EQ(c->viewX, 500) << "-1 follows again";
}

TEST_F(CameraWorld, ManagerSlotsGrowthAndLookUps) {
    std::vector<int32_t> ids;
    for (int k = 0; k < 5; ++k) ids.push_back(g_CameraManager.CreateCamera()->id);
    EXPECT_EQ(ids, (std::vector<int32_t>{0, 1, 2, 3, 4}));
    // Five cameras do not fit in 4 slots, so the last doubling leaves 8, three of them free.
    EXPECT_EQ(g_CameraManager.Capacity(), 8) << "the table doubles 1, 2, 4, 8";
    g_CameraManager.DestroyCamera(1);
    EXPECT_EQ(g_CameraManager.GetCamera(1), nullptr);
    // Slot 1 is taken again although slots 5 to 7 are free too, so an id can come to name a
    // different camera after a destroy.
    EXPECT_EQ(g_CameraManager.CreateCamera()->id, 1) << "the first free slot is reused";

    EXPECT_EQ(g_CameraManager.GetCamera(-1), nullptr) << "null even though cache slots are empty";
    // 99 lies beyond the 8 slots, so the look-up has to check the range before it reads the table.
    EXPECT_EQ(g_CameraManager.GetCamera(99), nullptr);
    EXPECT_EQ(g_CameraManager.GetCamera(3)->id, 3);
    EXPECT_EQ(g_CameraManager.LastHit(), 3);

    g_CameraManager.SetActiveCamera(2);
    ASSERT_EQ(g_CameraManager.GetActiveCamera(), g_CameraManager.GetCamera(2));
    g_CameraManager.DestroyCamera(2);
    EXPECT_EQ(g_CameraManager.GetActiveCamera(), nullptr) << "destroying the active camera leaves none";

    // A room view naming a destroyed camera leaves its cache slot empty.
    defaultCameraId = 0;
    // Cache slot 0 belongs to the default camera and slot n + 1 to room view n. View 0 therefore
    // shows up in slot 1, and view 1, which names the camera 2 destroyed above, leaves slot 2
    // empty.
    room.views[0].cameraId = 4;
    room.views[1].cameraId = 2;
    g_CameraManager.RefreshViewCache();
    EXPECT_EQ(g_CameraManager.ViewCacheSlot(0), g_CameraManager.GetCamera(0));
    EXPECT_EQ(g_CameraManager.ViewCacheSlot(1), g_CameraManager.GetCamera(4));
    EXPECT_EQ(g_CameraManager.ViewCacheSlot(2), nullptr);
    // No RefreshViewCache call follows, so DestroyCamera itself must clear the slot, or it would
    // keep a pointer to a freed camera.
    g_CameraManager.DestroyCamera(4);
    EXPECT_EQ(g_CameraManager.ViewCacheSlot(1), nullptr) << "destroying refreshes the cache";
    // This fixture's SetUp and TearDown do not touch the views, so a test that changes them puts
    // them back itself.
    for (RoomView& v : room.views) v.SetDefaults();
}

TEST_F(CameraWorld, RoomStartClonesViewCamerasAndRoomEndKeepsThemOnlyForPersistentRooms) {
    CCamera* templ = g_CameraManager.CreateCamera();
    templ->viewWidth = 320;
    templ->viewHeight = 240;
    templ->Rebuild();
    room.views[0].cameraId = templ->id;
    room.views[1].cameraId = 77;  // gone
    for (uint8_t persistent : {uint8_t(0), uint8_t(1)}) {
        // Room start writes the copy's id over the template's in the view, so the second round has
        // to name the template again or it would clone the first round's copy.
        room.views[0].cameraId = templ->id;
        room.persistent = persistent;
        Camera_RoomStartViews(room.views, true);
        const int32_t copyId = room.views[0].cameraId;
        ASSERT_NE(copyId, templ->id);
        CCamera* copy = g_CameraManager.GetCamera(copyId);
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(copy->roomCopy, 1);
        EXPECT_FLOAT_EQ(copy->viewWidth, 320);
        // The copy has not been rebuilt by the test, so its projection comes from the template,
        // which was rebuilt after its size was set.
        EXPECT_FLOAT_EQ(copy->projMat[0], templ->projMat[0]);
        EXPECT_EQ(room.views[1].cameraId, -1) << "a missing template camera gives -1";
        EXPECT_EQ(g_CameraManager.ViewCacheSlot(1), copy);
        Camera_RoomEndViews(room.views, room.persistent != 0);
        // The two sides are compared as truth values: the copy must be gone after the round with
        // persistent 0 and present after the round with 1. The one that stays is left to TearDown.
        EXPECT_EQ(g_CameraManager.GetCamera(copyId) != nullptr, persistent != 0) << int(persistent);
        EXPECT_NE(g_CameraManager.GetCamera(templ->id), nullptr) << "template cameras stay";
        EXPECT_EQ(g_CameraManager.scriptInstance, nullptr);
        // The cache slot is emptied in both rounds, even when the copy itself stays in the table
        // for a persistent room.
        EXPECT_EQ(g_CameraManager.ViewCacheSlot(1), nullptr);
    }
    for (RoomView& v : room.views) v.SetDefaults();
}

TEST_F(CameraWorld, SavedTableRestoresIdsWithGapsAndMethodsComeBackAsMinusOne) {
    for (int k = 0; k < 4; ++k) g_CameraManager.CreateCamera();
    g_CameraManager.DestroyCamera(1);
    CCamera* c = g_CameraManager.GetCamera(3);
    c->viewX = 12.5f;
    c->angle = 30;
    c->followTarget = 100123;
    RValue index, method;
    RValue_FromReal(&index, 42);
    RValue_NewMethod(&method, nullptr, nullptr);
    c->SetBeginScript(&index);
    c->SetEndScript(&method);
    c->Rebuild();
    float proj[16];
    // DestroyAll below frees the camera, so the matrix is copied out now to have something to
    // compare the loaded one with.
    std::memcpy(proj, c->projMat, sizeof proj);
    IBuffer b(64, 1, 1);
    g_CameraManager.Serialise(&b);
    // The pointer is taken before DestroyAll, as c may not be read after it. The proxy is an
    // object of its own that outlives the camera, so its link back must be cleared.
    QXObjectBase* proxy = c->proxy;
    ASSERT_NE(proxy, nullptr) << "a stored method makes the proxy";
    g_CameraManager.DestroyAll();
    EXPECT_EQ(static_cast<Camera_GCProxy*>(proxy)->camera, nullptr) << "destroying detaches it";
    for (QXObjectBase* o : {proxy, method.pObj}) {
        // Both objects leave the object table before they are deleted; otherwise the table would
        // keep pointers to freed memory.
        ObjectTable_Remove(o);
        delete o;
    }

    // This camera takes id 0 before the load. A count of 3 afterwards shows that loading replaces
    // the table and does not add to it, which would give 4.
    g_CameraManager.CreateCamera();
    b.Seek(0, 0);
    ASSERT_TRUE(g_CameraManager.Deserialise(&b));
    EXPECT_EQ(g_CameraManager.Count(), 3);
    EXPECT_EQ(g_CameraManager.GetCamera(1), nullptr) << "the gap stays empty";
    CCamera* back = g_CameraManager.GetCamera(3);
    ASSERT_NE(back, nullptr);
    EXPECT_FLOAT_EQ(back->viewX, 12.5f);
    EXPECT_FLOAT_EQ(back->angle, 30);
    EXPECT_EQ(back->followTarget, 100123);
    EXPECT_EQ(std::memcmp(back->projMat, proj, sizeof proj), 0);
    EXPECT_EQ(RValue_Kind(&back->beginScript), uint32_t(VALUE_NUMBER));
    EXPECT_EQ(back->beginScript.val, 42);
    EXPECT_EQ(back->endScript.val, -1) << "a method is saved as -1";
    b.Destroy(0);
}

// A table starts with its number of slots, then gives 1 or 0 for a used or empty slot, and a used
// slot goes on with the camera's id. So {3, 0} promises three slots and ends after the first, and
// {2, 1, 0} ends right after id 0. The id 0x7FFFFFF8 is 2147483640, and adding 16 passes the
// largest int32_t, 2147483647.
TEST_F(CameraWorld, HostileSavedTablesFailAndChangeNothing) {
    g_CameraManager.CreateCamera()->viewX = 5;
    auto table = [](std::vector<int32_t> words) {
        // Sized to the words, as a save read from a file is.
        auto* b = new IBuffer(int32_t(4 * words.size()), buffer_fixed, 1);
        for (int32_t w : words) {
            RValue v;
            RValue_FromReal(&v, w);
            b->Write(eBuffer_S32, &v);
        }
        // Writing leaves the position at the end, so without the rewind Deserialise would find no
        // words at all and each table would fail for the wrong reason.
        b->Seek(0, 0);
        return b;
    };
    const std::vector<std::vector<int32_t>> bad = {
        {-2},                   // negative count
        {0x7FFFFFF0},           // beyond any table
        {1, 1, -5},             // negative id
        {1, 1, 0x7FFFFFF8},     // id + 16 overflows
        {2, 1, 0},              // cut short inside the camera
        {3, 0},                 // cut short in the slots
    };
    for (const auto& words : bad) {
        IBuffer* b = table(words);
        EXPECT_FALSE(g_CameraManager.Deserialise(b)) << words[0];
        b->Destroy(1);
        // The same camera goes through all the bad tables, so a load has to reject its input
        // before it drops or overwrites anything. The count is asserted first because the next
        // line uses camera 0 without a null check.
        ASSERT_EQ(g_CameraManager.Count(), 1);
        EXPECT_FLOAT_EQ(g_CameraManager.GetCamera(0)->viewX, 5) << "cameras unchanged";
    }
}

TEST_F(CameraWorld, ScriptReferencesAreCheckedBeforeStoring) {
    CCamera* c = g_CameraManager.CreateCamera();
    RValue text;
    RValue_FromReal(&text, 0);
    RValue_SetString(&text, "scr_begin");
    const auto [count, message] = Raised([&] { c->SetBeginScript(&text); });
    EXPECT_EQ(count, 1);
    EXPECT_EQ(message, "camera_set_begin_script :: invalid script reference");
    EXPECT_EQ(c->beginScript.val, -1) << "the old value stays";
    // A stored method is what makes the proxy, so a refused value must be turned down before that
    // step.
    EXPECT_EQ(c->proxy, nullptr);
    RValue_FreeIfCounted(&text);

    RValue ref;
    // A reference holds its type in the upper 32 bits and its index in the lower 32. The index is
    // 12 in both values here, so the type alone decides the outcome.
    ref.v64 = int64_t((uint64_t(0x01000005) << 32) | 12u);
    ref.flags = 0;
    ref.kind = VALUE_REF;
    EXPECT_TRUE(Script_CheckReference(&ref, "x"));
    ref.v64 = int64_t((uint64_t(0x01000001) << 32) | 12u);  // a sprite
    EXPECT_FALSE(Script_CheckReference(&ref, "x"));
}

// A camera's script may destroy its own camera: the camera leaves the table
// at once, but the code that ran the script (following, rebuilding, the room
// draw) goes on with it, so it is kept until the next room draw.
TEST_F(CameraWorld, ACameraDestroyedByItsOwnUpdateScriptOutlivesTheUpdate) {
    // The builtin is a plain function pointer and its lambda can capture nothing, so the id
    // reaches it through a static.
    static int32_t s_doomed;
    AddObject(5, "obj_b");
    CInstance* p = Make(5, 600, 300);
    CCamera* c = Follower(0, 0, 200, 100, p->id, 100, -1);
    s_doomed = c->id;
    g_CameraManager.RoomStart();
    ASSERT_NE(g_CameraManager.scriptInstance, nullptr);
    auto* method = new CScriptRef(0, kDefaultMemberKindUnset);
    method->builtinFunction = [](RValue&, CInstance*, CInstance*, int32_t, RValue*) {
        g_CameraManager.DestroyCamera(s_doomed);
    };
    RValue script;
    RValue_FromObject(&script, method);
    c->SetUpdateScript(&script);
    // The mark is set by hand so that finding it cleared proves Update carried on to its rebuild
    // after the script had destroyed the camera.
    c->dirty = 1;
    c->Update();
    EXPECT_EQ(g_CameraManager.GetCamera(s_doomed), nullptr) << "out of the table at once";
    EXPECT_EQ(g_CameraManager.DestroyedPending(), 1);
    EXPECT_EQ(c->dirty, 0) << "the update went on with the camera after its script";
    // Up to here c is still readable although its id is gone from the table. This call frees it,
    // and c must not be used below.
    g_CameraManager.FreeDestroyed();
    EXPECT_EQ(g_CameraManager.DestroyedPending(), 0);

    // Destroyed with no camera script running, a camera goes at once.
    CCamera* other = g_CameraManager.CreateCamera();
    g_CameraManager.DestroyCamera(other->id);
    EXPECT_EQ(g_CameraManager.DestroyedPending(), 0);
    // The cameras go before the method is deleted, so none left in the table could still refer to
    // it.
    g_CameraManager.DestroyAll();
    ObjectTable_Remove(method);
    delete method;
}

TEST_F(CameraWorld, RectangleCacheHitsWithinEpsilonAndReplacesTheLeastRecent) {
    CCamera* c = g_CameraManager.CreateCamera();
    Camera_SetFromRect(0, 0, 640, 480, 0, c);
    EXPECT_EQ(Camera_RectCacheMisses(), 1);
    Camera_SetFromRect(0.000001f, 0, 640, 480, 0, c);
    EXPECT_EQ(Camera_RectCacheMisses(), 1) << "a hit within epsilon rebuilds nothing";
    EXPECT_FLOAT_EQ(c->viewX, 0) << "the cached rectangle is copied";
    // The fifteen new x positions join the first rectangle and fill the 16 entries, each costing
    // one miss.
    for (int k = 1; k < 16; ++k) Camera_SetFromRect(float(k), 0, 64, 64, 0, c);
    EXPECT_EQ(Camera_RectCacheUsed(), 16);
    EXPECT_EQ(Camera_RectCacheMisses(), 16);
    // All stamps are equal (no frame passed): the first entry, the 640 x 480
    // one, is the least recent and gives way to the 17th rectangle.
    Camera_SetFromRect(500, 0, 64, 64, 0, c);
    EXPECT_EQ(Camera_RectCacheMisses(), 17);
    // The second entry is asked for before the first, because asking for the replaced 640 x 480
    // rectangle misses and itself pushes an entry out.
    Camera_SetFromRect(1, 0, 64, 64, 0, c);
    EXPECT_EQ(Camera_RectCacheMisses(), 17) << "the second entry is still cached";
    Camera_SetFromRect(0, 0, 640, 480, 0, c);
    EXPECT_EQ(Camera_RectCacheMisses(), 18) << "the first entry was replaced";
    // The default camera takes the rectangle and becomes active.
    defaultCameraId = c->id;
    // Cleared first so that the active camera found below can only have been set by
    // Camera_ApplyRectView.
    g_CameraManager.activeCamera = nullptr;
    EXPECT_EQ(Camera_ApplyRectView(0, 0, 640, 480, 0), nullptr);
    EXPECT_EQ(g_CameraManager.GetActiveCamera(), c);
}

TEST(CameraMaths, RotatedBoundsAndThe2DFlag) {
    const RectF r{0, 0, 100, 50};
    const RectF same = Rect_RotatedBounds(r, 10, 10, 0);
    EXPECT_EQ(same.right, 100);
    EXPECT_EQ(same.bottom, 50);
    // A turn by 90 about the origin takes (x, y) to (-y, x): the corner (100, 50) lands on (-50,
    // 100), so the bounds run from -50 to 0 and from 0 to 100. The tolerance allows for a cosine
    // of 90 degrees that is not exactly 0.
    const RectF turned = Rect_RotatedBounds(r, 0, 0, 90);
    EXPECT_NEAR(turned.left, -50, 1e-4);
    EXPECT_NEAR(turned.right, 0, 1e-4);
    EXPECT_NEAR(turned.top, 0, 1e-4);
    EXPECT_NEAR(turned.bottom, 100, 1e-4);

    CCamera c;
    c.viewWidth = 320;
    c.viewHeight = 240;
    c.Build2DView(160, 120);
    EXPECT_TRUE(c.Is2D());
    // Element 11 feeds depth into the w that x and y are divided by: 0 for a flat projection, 1
    // for one with perspective.
    EXPECT_EQ(c.projMat[11], 0);
    c.angle = 30;
    c.Build2DView(160, 120);
    EXPECT_TRUE(c.Is2D()) << "a rotation about z stays 2D";
    c.Build3DView(160, 120);
    EXPECT_FALSE(c.Is2D());
    c.dirty = 1;
    // Rebuild is not told which kind to make. It keeps the kind the camera already has, so after
    // Build3DView it gives a perspective projection.
    c.Rebuild();
    EXPECT_EQ(c.projMat[11], 1) << "rebuilt as 3D";
    float vp[16];
    // The order matters: the view comes first and the projection second, and the camera's stored
    // product must match it.
    Matrix_Multiply(vp, c.viewMat, c.projMat);
    for (int i = 0; i < 16; ++i) EXPECT_FLOAT_EQ(c.viewProjMat[i], vp[i]);
}

}  // namespace
}  // namespace camera_test
