// Effect objects under the collector: a dropped one goes with its host, one
// a layer carries keeps its host alive until the layer lets go.
#include <gtest/gtest.h>

#include "runner/GC/GCTestSupport.h"
#include "runner/Room/Layers.h"
#include "runner/Shader/EffectsManager.h"

namespace {

class EffectsGC : public GCTest {
protected:
    void TearDown() override {
        g_EffectsManager.FreeDescriptions();
        GCTest::TearDown();
    }
    // An effect object with the engine's host (no shader: nothing is drawn).
    static EffectInstance* Make() {
        auto* host = new FilterHost(nullptr, g_EffectsManager.FindInfo("blur"));
        GCRootScope root(host);
        auto* e = new EffectInstance();
        e->host = host;
        e->info = host->info;
        GC_WriteBarrier(e, host);
        return e;
    }
};

TEST_F(EffectsGC, ADroppedEffectGoesWithItsHostAndALayerKeepsOneAlive) {
    EffectInstance* loose = Make();
    QXObjectBase* looseHost = loose->host;
    EffectInstance* held = Make();
    QXObjectBase* heldHost = held->host;
    CLayer layer;
    RValue v{};
    RValue_FromObject(&v, held);
    layer.SetEffect(&v);
    GC_CollectAll();
    GC_CollectAll();
    EXPECT_FALSE(IsLive(loose));
    EXPECT_FALSE(IsLive(looseHost));
    EXPECT_TRUE(IsLive(held));
    EXPECT_TRUE(IsLive(heldHost)) << "the effect object marks its host";
    RValue undefined{};
    RValue_InitUndefined(&undefined);
    layer.SetEffect(&undefined);
    GC_CollectAll();
    GC_CollectAll();
    EXPECT_FALSE(IsLive(held));
    EXPECT_FALSE(IsLive(heldHost));
    layer.Destroy();
}

}  // namespace
