// The collector handles of layers and cameras: a method or struct a layer or
// camera holds survives collections while it is held and becomes collectable
// once the layer or camera is gone (and so does the handle).
#include <string>

#include "GCTestSupport.h"
#include "runner/Code/Error.h"
#include "runner/Code/RefString.h"
#include "runner/Graphics/Camera.h"
#include "runner/Room/LayerScripts.h"
#include "runner/Room/Layers.h"
#include "runner/Object/Instance.h"
#include "runner/Run/RoomTransitions.h"

namespace {

// Checks that objects held by layers and cameras live as long as their holder, by collecting the
// whole heap before and after the holder goes. The fixture suppresses errors around each test, so
// that a rejected script value can be checked through g_LastErrorMessage. The last test follows
// the shared layer script instance through room end, with the transition services swapped for the
// test and put back.
class ScriptProxyTest : public GCTest {
protected:
    void SetUp() override {
        GCTest::SetUp();
        m_suppressed = g_ErrorsSuppressed;
        g_ErrorsSuppressed = 1;
    }
    void TearDown() override {
        g_ErrorsSuppressed = m_suppressed;
        g_ErrorNotedWhileSuppressed = 0;
        GCTest::TearDown();
    }
    uint8_t m_suppressed = 0;
};

TEST_F(ScriptProxyTest, ALayerKeepsItsMethodAndStructAliveUntilItIsDestroyed) {
    auto* layer = new CLayer();
    RValue number;
    RValue_FromReal(&number, 3);
    layer->SetBeginScript(&number);
    EXPECT_EQ(layer->proxy, nullptr) << "a script index makes no proxy";

    RValue method;
    RValue_NewMethod(&method, nullptr, nullptr);
    QXObjectBase* m = method.pObj;
    // A method is a collected object, so storing it makes the layer create its proxy, which the
    // plain index above did not.
    layer->SetEndScript(&method);
    ASSERT_NE(layer->proxy, nullptr);
    QXObjectBase* effect = Node(7);
    RValue effectValue;
    RValue_FromObject(&effectValue, effect);
    layer->SetEffect(&effectValue);
    // Taken while the layer exists, since the proxy's own release is checked after the layer is
    // deleted.
    auto* proxy = static_cast<Layer_GCProxy*>(layer->proxy);

    GC_CollectAll();
    GC_CollectAll();
    EXPECT_TRUE(IsLive(m)) << "held by the layer";
    EXPECT_TRUE(IsLive(effect));
    EXPECT_TRUE(IsLive(proxy));

    RValue text;
    RValue_InitUndefined(&text);
    RValue_SetString(&text, "scr_x");
    // A string is refused by both setters, and each must leave its earlier value in place: the
    // number 3 here, the method below.
    layer->SetBeginScript(&text);
    EXPECT_EQ(std::string(g_LastErrorMessage), "layer_script_begin :: invalid script reference");
    EXPECT_EQ(layer->beginScript.val, 3) << "the old value stays";
    layer->SetEndScript(&text);
    EXPECT_EQ(std::string(g_LastErrorMessage), "layer_script_end :: invalid script reference");
    EXPECT_EQ(layer->endScript.pObj, m);
    RValue_FreeIfCounted(&text);

    delete layer;  // CLayer::Destroy detaches the proxy
    GC_CollectAll();
    EXPECT_FALSE(IsLive(m)) << "collectable once the layer is gone";
    EXPECT_FALSE(IsLive(effect));
    EXPECT_FALSE(IsLive(proxy));
}

TEST_F(ScriptProxyTest, ACameraKeepsItsScriptMethodsAliveUntilItIsDestroyed) {
    // Starts without cameras left over from elsewhere.
    g_CameraManager.DestroyAll();
    CCamera* camera = g_CameraManager.CreateCamera();
    RValue method;
    RValue_NewMethod(&method, nullptr, nullptr);
    QXObjectBase* m = method.pObj;
    camera->SetUpdateScript(&method);
    ASSERT_NE(camera->proxy, nullptr);
    GC_CollectAll();
    EXPECT_TRUE(IsLive(m));
    g_CameraManager.DestroyCamera(camera->id);
    GC_CollectAll();
    EXPECT_FALSE(IsLive(m));
    g_CameraManager.DestroyAll();
}

TEST_F(ScriptProxyTest, TheLayerScriptInstanceLivesUntilRoomEndThenTheCollectorTakesIt) {
    // A copy is kept, because the services are replaced next and must be restored at the end.
    RunTransitionServices saved = Run_TransitionServices();
    Run_SetTransitionServices(nullptr);
    LayerScripts_InstallServices();
    CInstance* i = Layer_GetScriptInstance();
    EXPECT_EQ(Layer_GetScriptInstance(), i) << "one instance for every layer";
    GC_CollectAll();
    EXPECT_TRUE(IsLive(i));
    // Room end only lets go of the instance. The collection after it does the release.
    Run_TransitionServices().layersRoomEnd(nullptr);
    EXPECT_EQ(Layer_PeekScriptInstance(), nullptr);
    GC_CollectAll();
    EXPECT_FALSE(IsLive(i)) << "left to the collector while it manages objects";
    Run_SetTransitionServices(&saved);
}

}  // namespace
