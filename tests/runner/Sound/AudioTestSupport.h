// Shared set-up of the audio interface tests: a private file area, the
// consoles captured, the interface in the state a test asks for, and the
// library's sound and group tables emptied afterwards.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "qxal/Audio_AssetApi.h"
#include "qxal/Audio_Group.h"
#include "qxal/Audio_SoundAsset.h"
#include "qxal/QXOpenAL/ALCdevice.h"
#include "qxal/QXOpenAL/ALmixer.h"
#include "qxal/QXOpenAL/QXOpenAL.h"
#include "runner/Code/Console.h"
#include "runner/Code/GC.h"
#include "runner/Code/Error.h"
#include "runner/CommandLine.h"
#include "runner/Sound/Audio_Interface.h"
#include "runner/Sound/Audio_Structs.h"
#include "runner/Variable/ObjectTable.h"
#include "runner/Variable/GCObjectContainer.h"
#include "runner/Variable/GlobalObject.h"
#include "runner/Variable/QXObjectBase.h"
#include "tests/runner/IO/FileAreaFixture.h"
#include "tests/runner/Variable/ObjectTestSupport.h"
#include "tests/support/ObjectReset.h"
#include "tools/datafile/DataFileWriter.h"

namespace audio_test {

// Collects what the three consoles print while it lives.
class Consoles {
public:
    Consoles() : release_(g_ReleaseConsole), error_(g_ErrorConsole), debug_(g_DebugConsole) {
        g_ReleaseConsole = &releaseText;
        g_ErrorConsole = &errorText;
        g_DebugConsole = &debugText;
    }
    ~Consoles() {
        g_ReleaseConsole = release_;
        g_ErrorConsole = error_;
        g_DebugConsole = debug_;
    }
    Consoles(const Consoles&) = delete;
    Consoles& operator=(const Consoles&) = delete;
    std::string Release() const { return releaseText.Text(); }
    std::string Errors() const { return errorText.Text(); }
    std::string Debug() const { return debugText.Text(); }
    std::string All() const { return Release() + Errors() + Debug(); }
    void ClearAll() {
        for (TErrStreamConsole* c : {&releaseText, &errorText, &debugText})
            if (c->text) c->text[0] = 0;
    }
    TErrStreamConsole releaseText, errorText, debugText;

private:
    tagIConsole* release_;
    tagIConsole* error_;
    tagIConsole* debug_;
};

// Empties the library's asset and group tables (what the library's
// shut-down does), and the runner's waiting and held group files.
inline void ClearAudioTables() {
    AudioGroupManager::Get().Clear();
    Audio_FreeHeldGroupImages();
    Audio_FreePendingGroupLoads();
    AudioSoundTables& t = Audio_SoundTables();
    for (SoundAsset* s : t.assets) delete s;
    t.assets.clear();
    t.assetNames.clear();
    t.assetIndexByName.clear();
}

// The remembered sets and slot ranges of every generation emptied and the
// shared struct prototypes forgotten, as the engine's shut-down leaves them.
inline void ForgetCollectorRoots() {
    for (GCGeneration& g : g_GCGenerations) GCGeneration_Reset(&g);
    Struct_ForgetSharedPrototypes();
}

// One block of frames mixed by hand on a device whose thread is stopped, its
// sources advanced, in 16-bit units whatever the device's sample format
// (bytes per sample: 2 for 16-bit, 4 for float).
inline std::vector<int16_t> MixBlock16(ALCdevice_struct* device, uint32_t frames, uint32_t bytes) {
    const size_t n = size_t(frames) * size_t(ChannelsFromFormat(device->Format));
    std::vector<uint8_t> raw(n * bytes);
    mixer(device, raw.data(), frames, true);
    AdvanceSources(device, frames);
    std::vector<int16_t> out(n);
    for (size_t i = 0; i < n; ++i) {
        if (bytes == 2) {
            std::memcpy(&out[i], &raw[2 * i], 2);
        } else {
            float f;
            std::memcpy(&f, &raw[4 * i], 4);
            out[i] = int16_t(std::lround(f * 32767.0f));
        }
    }
    return out;
}

// The world the script-struct and builtin fixtures run in: a fresh object
// table and collector (no roots or remembered objects left by other
// fixtures), a global object, the audio layer not started.
inline void BeginScriptWorld() {
    ObjectTable_Init();
    ResetCollectorState();
    for (GCGeneration& g : g_GCGenerations) GCGeneration_Reset(&g);
    g_GCCurrentGeneration = 4;
    GlobalObject_Create(0);
    g_GCCurrentGeneration = 0;
    g_AudioInterfaceState = 0;
}

// Its end: the collector forgets the test's roots and remembered objects,
// every object goes, the audio layer stops and releases what it queued.
inline void EndScriptWorld() {
    GC_DropGlobalRoots();
    GC_ClearMarkStack();
    Test_DeleteEveryObject();
    for (GCGeneration& g : g_GCGenerations) GCGeneration_Reset(&g);
    g_GCObjectContainer = nullptr;
    g_GlobalObject = nullptr;
    if (g_AudioInterfaceState == 1) Audio_Quit();
    AudioStructs_ReleaseQueued();
}

class AudioTest : public file_area_test::FileAreaTest {
protected:
    void SetUp() override {
        FileAreaTest::SetUp();
        ClearAudioTables();
        g_AudioEnabled = true;
        g_AudioInterfaceState = 1;
        g_AudioThrowOnError = true;
        g_ErrorsSuppressed = 1;
        g_ErrorNotedWhileSuppressed = 0;
        consoles = new Consoles;
    }
    void TearDown() override {
        // The main bus struct a start-up made goes with the test.
        if (AudioBusStruct* main = AudioBus_GetMain()) {
            RemoveGlobalObject(main);
            GC_ForgetObject(main);
            ObjectTable_Remove(main);
            delete main;
        }
        // The bus and effect prototypes belong to this test's object table.
        AudioStructs_ForgetPrototypes();
        // What the shut-down does: the remembered sets forget the objects
        // this test made (a later test's collection would mark from them).
        ForgetCollectorRoots();
        delete consoles;
        ClearAudioTables();
        g_AudioEnabled = true;
        g_AudioInterfaceState = 0;
        g_AudioThrowOnError = true;
        g_ErrorsSuppressed = 0;
        g_ErrorNotedWhileSuppressed = 0;
        FileAreaTest::TearDown();
    }

    // A built file and where its chunks went.
    struct Built {
        std::vector<uint8_t> bytes;
        datafile::FileLayout layout;
        const uint8_t* Body(uint32_t tag) const { return bytes.data() + layout.Find(tag)->bodyOffset; }
        uint32_t Size(uint32_t tag) const { return layout.Find(tag)->bodySize; }
    };
    static Built Build(datafile::DataFileWriter& w) {
        Built b;
        w.AddStrings();
        b.bytes = w.Finish(&b.layout);
        return b;
    }
    bool LoadSounds(const Built& b) {
        return Audio_LoadSoundChunk(b.Body(datafile::TAG_SOND), b.Size(datafile::TAG_SOND), b.bytes.data(),
                                    b.bytes.size());
    }
    bool LoadGroups(const Built& b) {
        return Audio_LoadGroupChunk(b.Body(datafile::TAG_AGRP), b.Size(datafile::TAG_AGRP), b.bytes.data(),
                                    b.bytes.size());
    }
    bool LoadAudio(const Built& b) {
        return Audio_LoadAudioChunk(b.Body(datafile::TAG_AUDO), b.Size(datafile::TAG_AUDO), b.bytes.data(),
                                    b.bytes.size(), 0);
    }
    // Sounds, groups and audio data through their readers, in the loader's
    // order; callers wrap it in ASSERT_NO_FATAL_FAILURE.
    void LoadSoundsGroupsAudio(const Built& b) {
        ASSERT_TRUE(LoadSounds(b));
        ASSERT_TRUE(LoadGroups(b));
        ASSERT_TRUE(LoadAudio(b));
    }

    Consoles* consoles = nullptr;
};

inline datafile::SoundRecord Sound(const char* name, uint32_t group, uint32_t index, uint32_t kind = 101) {
    datafile::SoundRecord r;
    r.name = std::string(name);
    r.kind = kind;
    r.group = group;
    r.index = index;
    r.duration = 0.5f;
    return r;
}

}  // namespace audio_test
