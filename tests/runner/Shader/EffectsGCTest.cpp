// Effect objects under the collector: a dropped one goes with its host, one
// a layer carries keeps its host alive until the layer lets go.
#include <gtest/gtest.h>

#include "runner/GC/GCTestSupport.h"
#include "runner/Room/Layers.h"
#include "runner/Shader/EffectsManager.h"

namespace {

class EffectsGC : public GCTest {
protected:
    void SetUp() override {
        // Shared prototypes made by earlier suites belong to an object table
        // that is gone: they are made again in this one.
        Struct_ForgetSharedPrototypes();
        GCTest::SetUp();
    }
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
    // A host with a dispose method may take one more collection after it
    // becomes garbage (the dispose runs first).
    static void Collect() {
        for (int i = 0; i < 4; ++i) GC_CollectAll();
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
    Collect();
    EXPECT_FALSE(IsLive(loose));
    EXPECT_FALSE(IsLive(looseHost));
    EXPECT_TRUE(IsLive(held));
    EXPECT_TRUE(IsLive(heldHost)) << "the effect object marks its host";
    RValue undefined{};
    RValue_InitUndefined(&undefined);
    layer.SetEffect(&undefined);
    Collect();
    EXPECT_FALSE(IsLive(held));
    EXPECT_FALSE(IsLive(heldHost));
    layer.Destroy();
}

}  // namespace
