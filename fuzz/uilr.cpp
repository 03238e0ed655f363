// Coverage-guided fuzz target of the UI layer chunk reader: the input is a
// game data file; every UILR chunk in it is checked and built against the
// whole file as the image, each layer's tree is walked and laid out, the
// debugger's listing of its coded instances is written, then the layers and
// the kept chunk are forgotten again. The seed corpus is built from the manifests
// in fuzz/seeds/uilr/.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/ChunkFuzz.h"
#include "fuzz/FuzzInit.h"
#include "runner/Debug/Debugger.h"
#include "runner/Debug/DebuggerData.h"
#include "runner/UILayer/UILayer.h"

volatile float g_sink = 0;

namespace {

float Walk(YGNodeRef node) {
    float sum = YGNodeLayoutGetWidth(node) + YGNodeLayoutGetHeight(node);
    if (auto* c = static_cast<vn::uilayer::UILayerContainer*>(FlexPanel_GetOwner(node)))
        for (const auto& e : c->elements) sum += float(e->elementOrder);
    for (size_t k = 0; k < YGNodeGetChildCount(node); ++k) sum += Walk(YGNodeGetChild(node, k));
    return sum;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Fuzz_InitQuietEngine();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Fuzz_ForEachChunk(data, size, "UILR", [](const uint8_t* body, uint32_t length, const uint8_t* image, size_t imageSize) {
        std::string error;
        if (UILayer_LoadChunk(body, length, image, imageSize, &error)) {
            float sum = 0;
            for (vn::uilayer::UILayer* layer : uiLayers) {
                YGNodeCalculateLayout(layer->node, 640, 480, YGDirectionLTR);
                sum += Walk(layer->node);
            }
            DebugReply listing;
            UILayer_WriteDebugCodes(listing, 0);
            sum += float(listing.bytes.size());
            g_sink = sum;  // keeps the reads
        }
        UILayer_ForgetChunk();  // the chunk lies in this input
        FlexPanel_Reset();
    });
    return 0;
}
