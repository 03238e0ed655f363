// The instance record of an instance in a small world: its sprite's sizes
// scaled, and the physics block read from its body.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "runner/Buffer/Buffer.h"
#include "runner/Debug/Debugger.h"
#include "runner/Debug/DebuggerData.h"
#include "runner/IO/IO_Main.h"
#include "runner/Object/InstanceFixture.h"
#include "runner/Physics/PhysicsWorld.h"
#include "runner/Run/GameSpeed.h"
#include "runner/Variable/BuiltinVariables.h"

namespace {

class DebuggerInstanceTest : public InstanceWorld {
protected:
    void SetUp() override {
        InstanceWorld::SetUp();
        Variable_BuiltIn_Init();
        AddObject(1, "obj_body");
        CSprite s;
        s.width = 16;
        s.height = 12;
        s.xOrigin = 8;
        s.yOrigin = 6;
        s.frameCount = 1;
        s.bboxRight = 15;
        s.bboxBottom = 11;
        AddSprite(3, s);
    }
    void TearDown() override {
        GameSpeed_SetFPS(&g_GameSpeed, 0);
        for (CInstance* i : instances) Physics_FreeInstanceBody(i);
        delete room.physicsWorld;
        room.physicsWorld = nullptr;
        Variable_BuiltIn_Init();
        InstanceWorld::TearDown();
    }
    static float F32At(const DebugReply& r, size_t word) {
        float f;
        std::memcpy(&f, r.bytes.data() + 4 * word, 4);
        return f;
    }
    static uint32_t U32At(const DebugReply& r, size_t word) {
        uint32_t v;
        std::memcpy(&v, r.bytes.data() + 4 * word, 4);
        return v;
    }
};

TEST_F(DebuggerInstanceTest, RecordCarriesScaledSpriteSizesAndTheBodysPhysics) {
    room.physicsWorld = new CPhysicsWorld(0.1f, 60);
    CInstance* i = Make(1, 30, 40);
    i->SetSpriteIndex(3);
    i->SetImageScaleX(2);
    CPhysicsFixture fixture;
    fixture.density = 1;
    fixture.SetBoxShape(0.5f, 0.5f);
    ASSERT_EQ(room.physicsWorld->CreateBody(&fixture, i, 0, 0, false), 0);
    GameSpeed_SetFPS(&g_GameSpeed, 30);

    DebugReply reply;
    Debug_WriteInstance(reply, i);
    ASSERT_GT(reply.Tell(), 4u * 80);
    EXPECT_EQ(U32At(reply, 0), uint32_t(i->id));
    EXPECT_EQ(U32At(reply, 1), 1u);
    // sprite_width .. sprite_yoffset: the sizes times the scales.
    EXPECT_EQ(F32At(reply, 52), 32.0f);
    EXPECT_EQ(F32At(reply, 53), 12.0f);
    EXPECT_EQ(F32At(reply, 54), 16.0f);
    EXPECT_EQ(F32At(reply, 55), 6.0f);
    // The physics block from word 56: active, fixed rotation, angular
    // velocity, linear velocity x and y, speed x and y, position x and y.
    EXPECT_EQ(U32At(reply, 56), 1u);
    EXPECT_EQ(U32At(reply, 57), 0u);
    EXPECT_NEAR(F32At(reply, 63), 30.0f, 1e-3);
    EXPECT_NEAR(F32At(reply, 64), 40.0f, 1e-3);
    EXPECT_EQ(U32At(reply, 69), 1u);  // dynamic
    EXPECT_EQ(U32At(reply, 70), 0u);  // kinematic
    EXPECT_GT(F32At(reply, 72), 0.0f);  // mass
}

// A press of the left button while paused picks the first active instance
// whose shape holds the mouse's room position; a press elsewhere gives none.
TEST_F(DebuggerInstanceTest, PressWhilePausedPicksTheInstanceUnderTheMouse) {
    CInstance* i = Make(1, 30, 40);
    i->SetSpriteIndex(3);
    IO_Init();
    struct Case {
        int32_t x, y, want;
    };
    for (const Case c : {Case{30, 40, i->id}, Case{200, 200, -1}}) {
        g_DebugLink.instanceUnderMouse = 99;
        IO_OnMouseMove(c.x, c.y);
        IO_OnButtonDown(1, c.x, c.y);
        IO_StartFrame();
        Debug_PickInstanceUnderMouse();
        EXPECT_EQ(g_DebugLink.instanceUnderMouse, c.want) << c.x;
        IO_OnButtonUp(1, c.x, c.y);
        IO_StartFrame();
        Debug_PickInstanceUnderMouse();  // the release is only remembered
        EXPECT_EQ(g_DebugLink.instanceUnderMouse, c.want) << c.x;
    }
    IO_End();
    g_DebugLink = DebugLink{};
}

// The room's instances as reals into a stream: a count written over its
// place, then id and object index of each; none unless asked.
TEST_F(DebuggerInstanceTest, RoomInstancesGoIntoAStreamAsReals) {
    AddObject(2, "obj_other");
    CInstance* a = Make(1);
    CInstance* b = Make(2);
    for (bool with : {false, true}) {
        IBuffer stream(0, buffer_grow, 1);
        RValue lead;
        RValue_FromReal(&lead, 42);
        stream.Write(eBuffer_F64, &lead);  // the listing starts where the stream stands
        Debug_WriteRoomInstances(&stream, with);
        std::vector<double> got;
        const int64_t end = stream.Seek(1, 0);
        stream.Seek(0, 0);
        for (int64_t k = 0; k < end / 8; ++k) {
            RValue v;
            stream.Read(eBuffer_F64, &v);
            got.push_back(v.val);
        }
        const std::vector<double> want =
            with ? std::vector<double>{42, 2, double(a->id), 1, double(b->id), 2} : std::vector<double>{42, 0};
        EXPECT_EQ(got, want) << with;
    }
}

}  // namespace
