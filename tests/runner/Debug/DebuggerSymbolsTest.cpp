// The symbols packet of a game loaded with its debug-information file: the
// file's bytes exactly as loaded, behind the reply header.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "runner/Debug/Debugger.h"
#include "runner/Debug/DebuggerData.h"
#include "runner/Networking/Socket.h"
#include "runner/Runner/GameFile.h"
#include "runner/Runner/WadTestSupport.h"
#include "runner/Script/Code.h"
#include "runner/UILayer/UILayer.h"
#include "runner/Win32/Win32_Main.h"
#include "support/VMAssembler.h"

namespace {

using namespace datafile;

// Builds small game files and debug-information files on disk, loads them through the runner and
// checks the replies to debugger commands 21 and 2. KeepSocket takes the place of a connection and
// keeps the latest reply, so ProcessDebugPacket can be called directly with no network. Both tests
// write game.win and game.qxdebug side by side in a temporary directory, set the game path, load
// and ask, then free the game, clear the path and remove the directory. Some checks come after
// that clean-up on purpose, to see what freeing the game leaves behind.
struct KeepSocket : DbgSocket {
    std::vector<uint8_t> sent;
    int32_t Send(const void* bytes, int32_t count) override {
        const auto* p = static_cast<const uint8_t*>(bytes);
        // Each send replaces the one before, so sent holds one whole reply. Returning count
        // reports that everything went out.
        sent.assign(p, p + count);
        return count;
    }
};

class DebuggerSymbolsTest : public wad_test::WadTest {};

TEST_F(DebuggerSymbolsTest, SymbolsPacketCarriesTheDebugFileAsLoaded) {
    g_CodeNativeMode = true;
    // The process id in the name keeps test processes that run at the same time out of each
    // other's files.
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("vn_dbgsym_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    DataFileWriter w(17);
    w.AddGeneral(wad_test::Header());
    CodeRecord code;
    code.name = std::string("two_lines");
    code.bytecode = VMAsm().push_i(1).popz(kVMInt32).Bytes();
    w.AddCode({code});
    w.AddStrings();
    const std::vector<uint8_t> game = w.Finish();
    DebugSymbols symbols;
    DebugSymbolsCode c;
    c.codeIndex = 0;
    // The numbers go in pairs of bytecode offset and source offset. Code at 0 belongs to "a" at
    // text offset 0, and code at 4 belongs to "b" at text offset 2, just after the line break.
    c.pairs = {0, 0, 4, 2};
    c.source = std::string("a\nb");
    symbols.codes.push_back(c);
    symbols.instances = {"inst_a"};
    const std::vector<uint8_t> debug = BuildDebugSymbols(symbols);
    std::ofstream(dir / "game.win", std::ios::binary).write(reinterpret_cast<const char*>(game.data()), long(game.size()));
    std::ofstream(dir / "game.qxdebug", std::ios::binary)
        .write(reinterpret_cast<const char*>(debug.data()), long(debug.size()));
    const std::string path = (dir / "game.win").string();
    Win32_SetGameFilePath(path.c_str());
    {
        wad_test::ConsoleCapture capture;
        RunnerLoadGame();
    }
    size_t size = 0;
    ASSERT_NE(DebugInfo_Image(&size), nullptr);
    ASSERT_EQ(size, debug.size());

    KeepSocket socket;
    // Four words make 16 bytes, the size given in the third word and again in the call. The last
    // word is the command.
    const uint32_t request[4] = {0xBE11C0DEu, 44, 16, 21};
    ProcessDebugPacket(&socket, reinterpret_cast<const uint8_t*>(request), 16);
    // The header here is two words, the magic and the total size. The file follows at byte 8 with
    // no command number in between, unlike the replies to most other commands.
    ASSERT_EQ(socket.sent.size(), 8 + debug.size());
    uint32_t head[2];
    std::memcpy(head, socket.sent.data(), 8);
    EXPECT_EQ(head[0], 0xBE11C0DEu);
    EXPECT_EQ(head[1], socket.sent.size());
    EXPECT_TRUE(std::equal(debug.begin(), debug.end(), socket.sent.begin() + 8));

    RunnerFreeGame();
    Win32_SetGameFilePath(nullptr);
    std::filesystem::remove_all(dir);
    // Without the file the packet carries u32 0.
    EXPECT_EQ(DebugInfo_Image(&size), nullptr);
    ProcessDebugPacket(&socket, reinterpret_cast<const uint8_t*>(request), 16);
    // Twelve bytes are the two header words and the single zero word.
    EXPECT_EQ(socket.sent.size(), 12u);
}

// The game-data packet's creation-code sections: a missing room, then rooms
// with 2 and 3 coded instances taking names 0 … 4 of the debug file, so the
// UI layers' coded instance is listed with name 5.
TEST_F(DebuggerSymbolsTest, UiLayerInstancesAreNamedAfterTheRooms) {
    g_CodeNativeMode = true;
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("vn_dbgui_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    DataFileWriter w(17);
    w.AddGeneral(wad_test::Header());
    // Entries 0 to 4 serve the room instances and entry 5 the UI instance, so each creationCode
    // used below is a valid index.
    std::vector<CodeRecord> codes(6);
    for (size_t i = 0; i < codes.size(); ++i) {
        codes[i].name = "code_" + std::to_string(i);
        codes[i].bytecode = VMAsm().push_i(1).popz(kVMInt32).Bytes();
    }
    w.AddCode(codes);
    ObjectRecord object;
    object.name = std::string("obj_spore");
    w.AddObjects({object});
    auto room = [](const char* name, std::vector<int32_t> instanceCodes, uint32_t firstId) {
        RoomRecord r;
        r.name = std::string(name);
        for (int32_t code : instanceCodes) {
            RoomInstance in;
            in.id = firstId++;
            in.creationCode = code;
            r.instances.push_back(in);
        }
        return r;
    };
    w.AddRooms({std::nullopt, room("rm_a", {0, 1}, 100001), room("rm_b", {2, 3, 4}, 100010)});
    UiNode instance;
    instance.type = 3;
    instance.instance.objectIndex = 0;
    instance.instance.creationCode = 5;
    auto panel = std::make_shared<UiPanelNode>();
    panel->children = {instance};
    UiNode panelNode;
    panelNode.panel = panel;
    UiLayerRecord hud;
    hud.name = std::string("Hud");
    hud.children = {panelNode};
    w.AddUiLayers({hud});
    w.AddStrings();
    const std::vector<uint8_t> game = w.Finish();
    DebugSymbols symbols;
    symbols.instances = {"i0", "i1", "i2", "i3", "i4", "i5"};
    const std::vector<uint8_t> debug = BuildDebugSymbols(symbols);
    std::ofstream(dir / "game.win", std::ios::binary).write(reinterpret_cast<const char*>(game.data()), long(game.size()));
    std::ofstream(dir / "game.qxdebug", std::ios::binary)
        .write(reinterpret_cast<const char*>(debug.data()), long(debug.size()));
    const std::string path = (dir / "game.win").string();
    Win32_SetGameFilePath(path.c_str());
    {
        wad_test::ConsoleCapture capture;
        RunnerLoadGame();
        // This runs while the capture is alive, so a failed load can print the error text that was
        // caught.
        ASSERT_TRUE(LoadGameData()) << capture.errorText.Text();
    }
    KeepSocket socket;
    const uint32_t request[4] = {0xBE11C0DEu, 44, 16, 2};
    ProcessDebugPacket(&socket, reinterpret_cast<const uint8_t*>(request), 16);
    RunnerFreeGame();
    Win32_SetGameFilePath(nullptr);
    std::filesystem::remove_all(dir);
    // Freeing the game forgets the chunk with its image: the layers and
    // their nodes go, and the listing is empty.
    EXPECT_TRUE(uiLayers.empty());
    DebugReply after;
    UILayer_WriteDebugCodes(after, 0);
    // Four zero bytes are a u32 count of 0 with no entries behind it.
    EXPECT_EQ(after.bytes, std::vector<uint8_t>(4, 0));

    const std::vector<uint8_t>& b = socket.sent;
    size_t at = 0;
    // u32 and text move on even past the end and then give 0 or an empty string, so a reply that
    // is too short shows up as failed comparisons and not as a read out of bounds.
    auto u32 = [&] {
        uint32_t v = 0;
        if (at + 4 <= b.size()) std::memcpy(&v, b.data() + at, 4);
        at += 4;
        return v;
    };
    auto text = [&] {
        const uint32_t n = u32();
        std::string t;
        // The length counts the terminating zero: "rm_a" travels as 5 and is taken back as 4
        // characters.
        if (n > 0 && at + n <= b.size()) t.assign(reinterpret_cast<const char*>(b.data() + at), n - 1);
        at += n;
        return t;
    };
    auto seek = [&](uint32_t tag) {
        // The search starts after magic, size and command. It tries each byte offset because the
        // texts before a section have any length, so a tag need not lie on a multiple of four.
        for (at = 12; at + 4 <= b.size(); ++at) {
            uint32_t v;
            std::memcpy(&v, b.data() + at, 4);
            if (v == tag) {
                at += 4;
                return true;
            }
        }
        return false;
    };
    ASSERT_TRUE(seek(0x43434F44u));  // CCOD
    ASSERT_EQ(u32(), 3u);
    // A missing room: an empty name, no creation code, no instances.
    EXPECT_EQ(u32(), 1u);
    // An empty name is the length 1 and its one zero byte, so the position moves on by one here.
    EXPECT_EQ(b.at(at++), 0u);
    EXPECT_EQ(u32(), 0xFFFFFFFFu);
    EXPECT_EQ(u32(), 0u);
    std::vector<std::string> roomNames;
    for (int r = 0; r < 2; ++r) {
        EXPECT_EQ(text(), r == 0 ? "rm_a" : "rm_b");
        u32();  // no creation code
        const uint32_t n = u32();
        EXPECT_EQ(n, r == 0 ? 2u : 3u);
        for (uint32_t k = 0; k < n && at < b.size(); ++k) {
            u32();
            // A room entry has the same shape as the UI entry checked further down: one word,
            // eight bytes passed over, the name, one closing word.
            at += 8;
            roomNames.push_back(text());
            u32();
        }
    }
    EXPECT_EQ(roomNames, (std::vector<std::string>{"i0", "i1", "i2", "i3", "i4"}));
    EXPECT_EQ(u32(), 0x55494343u);  // UICC follows
    ASSERT_EQ(u32(), 1u);
    EXPECT_EQ(u32(), 5u);  // the instance's creation code
    at += 8;
    EXPECT_EQ(text(), "i5");
    EXPECT_EQ(u32(), 0u);  // its object
    // The next section's tag directly after the object shows that the UI section held this one
    // entry and nothing more.
    EXPECT_EQ(u32(), 0x544D4C4Eu);
}

}  // namespace
