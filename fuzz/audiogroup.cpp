// Coverage-guided fuzz target of the audio-group file: the input is written
// as the bundle file of group 1 (two sounds) and loaded with
// Audio_GroupLoad; a file the group takes is then loaded to its end and
// unloaded again, so every iteration starts from an unloaded group. The
// seeds are group files built by the writer.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "fuzz/FuzzInit.h"
#include "qxal/Audio_AssetApi.h"
#include "qxal/Audio_Group.h"
#include "qxal/Audio_Platform.h"
#include "runner/CommandLine.h"
#include "runner/Sound/Audio_Interface.h"
#include "runner/Win32/Win32_Support.h"

namespace {

std::string g_file;

void Quiet(int, const char*) {}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Fuzz_InitQuietEngine();
    const AudioLogHooks log{Quiet};
    QXAL_SetLogHooks(&log);
    char folder[] = "/tmp/vn-fuzz-audiogroup-XXXXXX";
    if (!mkdtemp(folder)) return 0;
    const std::string bundle = std::string(folder) + "/";
    Win32_SetGameFilePath((bundle + "data.win").c_str());
    g_file = bundle + "group.dat";
    g_AudioEnabled = true;
    g_AudioInterfaceState = 1;
    g_AudioThrowOnError = false;
    uint32_t id = 0;
    QXAL_GroupCreate("audiogroup_default", "unused.dat", &id);
    QXAL_GroupCreate("music", "group.dat", &id);
    for (uint32_t i = 0; i < 2; ++i) {
        AudioAssetDesc desc{"snd", nullptr, 0, 1.0f, 1, i, 1.0f};
        int32_t index = 0;
        QXAL_AssetAdd(&desc, &index);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FILE* f = std::fopen(g_file.c_str(), "wb");
    if (!f) return 0;
    if (size > 0) std::fwrite(data, 1, size, f);
    std::fclose(f);
    const bool loading = Audio_GroupLoad(1);
    AudioGroupManager& groups = AudioGroupManager::Get();
    if (loading) {
        AudioGroup* g = groups.Find(1);
        while (!g->loadDone.load()) std::this_thread::sleep_for(std::chrono::microseconds(50));
        groups.Update();
        QXAL_GroupUnload(1);
        groups.Update();
    }
    void* image = nullptr;
    while (QXAL_GroupPopReleasedData(&image) == 0) Audio_FreeGroupImage(image);
    uint32_t loaded = 0;
    while (QXAL_GroupPopLoaded(&loaded) == 0) {
    }
    return 0;
}
