// Coverage-guided fuzz target of the game data file loader: both load passes
// over a block of exactly the input's size, so that the sanitizers see any
// access past the end of the image. The seed corpus is built from the
// manifests in fuzz/seeds/wad/.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "fuzz/FuzzInit.h"
#include "qxal/Audio_Life.h"
#include "runner/Code/GC.h"
#include "runner/Graphics/TextureTable.h"
#include "runner/Object/Object.h"
#include "runner/Room/Layers.h"
#include "runner/Room/Room.h"
#include "runner/Runner/GameFile.h"
#include "runner/Runner/General.h"
#include "runner/Script/Link.h"
#include "runner/Script/Script.h"
#include "runner/Shader/ShaderTable.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Fuzz_InitQuietEngine();
    // An unknown function name refuses the file instead of ending the run.
    g_FunctionLoadExitsOnUnknownName = false;
    // Room records build their layers.
    Layers_InstallServices();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    uint8_t* image = static_cast<uint8_t*>(std::malloc(size == 0 ? 1 : size));
    if (size > 0) std::memcpy(image, data, size);
    g_Aborting = 0;
    if (Wad_FirstPass(image, size)) Wad_SecondPass(image, size);
    // What the shut-down sequence empties in the running engine.
    Room_FreeAll();
    Object_Free();
    Script_Free();
    RunnerFreeGame();
    Texture_FreePages();
    // The shader records name their shaders in place in the image.
    Shader_SetCurrent(nullptr);
    Shader_FreeTable();
    QXAL_Quit();  // the sounds and groups the audio chunks registered
    EmbeddedImage_Free();
    GC_StopThread();
    std::free(image);
    return 0;
}
