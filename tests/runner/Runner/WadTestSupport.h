// Helpers of the game data file tests: capturing the consoles, little-endian
// pokes into a built file, and the reset of the load state between tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "runner/Code/Console.h"
#include "runner/Code/Error.h"
#include "runner/Code/GC.h"
#include "runner/Object/Object.h"
#include "runner/Room/Room.h"
#include "runner/Runner/GameFile.h"
#include "runner/Runner/General.h"
#include "runner/Script/Script.h"
#include "runner/Sound/Audio_Interface.h"
#include "runner/Support/ThreadRecord.h"
#include "runner/Variable/VariableNames.h"
#include "tools/datafile/DataFileWriter.h"

namespace wad_test {

// Collects what the three consoles print while it lives.
class ConsoleCapture {
public:
    ConsoleCapture()
        : release_(g_ReleaseConsole), error_(g_ErrorConsole), debug_(g_DebugConsole) {
        g_ReleaseConsole = &releaseText;
        g_ErrorConsole = &errorText;
        g_DebugConsole = &debugText;
    }
    ~ConsoleCapture() {
        g_ReleaseConsole = release_;
        g_ErrorConsole = error_;
        g_DebugConsole = debug_;
    }
    ConsoleCapture(const ConsoleCapture&) = delete;
    ConsoleCapture& operator=(const ConsoleCapture&) = delete;

    std::string Release() const { return releaseText.Text(); }
    std::string Errors() const { return errorText.Text(); }
    std::string Debug() const { return debugText.Text(); }

    TErrStreamConsole releaseText, errorText, debugText;

private:
    tagIConsole* release_;
    tagIConsole* error_;
    tagIConsole* debug_;
};

inline uint32_t GetU32(const std::vector<uint8_t>& b, size_t at) {
    uint32_t v;
    std::memcpy(&v, b.data() + at, 4);
    return v;
}
inline void SetU32(std::vector<uint8_t>& b, size_t at, uint32_t v) { std::memcpy(b.data() + at, &v, 4); }
inline int16_t GetI16(const std::vector<uint8_t>& b, size_t at) {
    int16_t v;
    std::memcpy(&v, b.data() + at, 2);
    return v;
}
inline std::vector<uint8_t> Words(std::initializer_list<uint32_t> words) {
    std::vector<uint8_t> b(words.size() * 4);
    size_t i = 0;
    for (uint32_t w : words) SetU32(b, 4 * i++, w);
    return b;
}

// A general header of the given version whose game id tells the tests that
// it was read.
inline datafile::GeneralChunk Header(uint32_t gameId = 77) {
    datafile::GeneralChunk g;
    g.gameId = gameId;
    g.gameName = std::string("wadtest");
    return g;
}

// Puts the load state and the error state back between tests.
class WadTest : public ::testing::Test {
protected:
    void SetUp() override {
        Runner_MarkMainThread();
        g_Aborting = 0;
        g_ErrorOccurred = 0;
        g_ScriptsLoaded = false;
        Texture_SetPageCreator(nullptr);
    }
    void TearDown() override {
        // The asset tables a load filled are emptied by the shut-down sequence
        // in the running engine; here each test does it. The audio library's
        // decoders read sounds out of the game's image: they stop first.
        if (g_AudioInterfaceState == 1) Audio_Quit();
        Room_FreeAll();
        Object_Free();
        Script_Free();
        RunnerFreeGame();
        Wad_SetDescriptorSource(nullptr);
        Wad_SetBuiltinRegistrar(nullptr);
        Texture_SetPageCreator(nullptr);
        GC_StopThread();
        // As the shut-down leaves them: a later test's collection must not
        // mark from remembered entries naming this game's objects.
        for (GCGeneration& g : g_GCGenerations) GCGeneration_Reset(&g);
        g_Aborting = 0;
        // A load turned throwing on, as in the program; its shut-down turns it
        // off again.
        g_ScriptsLoaded = false;
        // An older file's code layout names its variables through the slot
        // table; the next test starts with the newer layout, as a process does.
        g_VariableFormat15 = true;
    }

    // Both passes over a copy of bytes (kept in image).
    bool FirstPass(const std::vector<uint8_t>& bytes) {
        image = bytes;
        return Wad_FirstPass(image.data(), image.size());
    }
    bool SecondPass() { return Wad_SecondPass(image.data(), image.size()); }
    bool BothPasses(const std::vector<uint8_t>& bytes) {
        const bool first = FirstPass(bytes);
        const bool second = SecondPass();
        return first && second;
    }

    std::vector<uint8_t> image;
};

}  // namespace wad_test
