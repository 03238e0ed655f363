// The symbols packet of a game loaded with its debug-information file: the
// file's bytes exactly as loaded, behind the reply header.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "runner/Debug/Debugger.h"
#include "runner/Networking/Socket.h"
#include "runner/Runner/GameFile.h"
#include "runner/Runner/WadTestSupport.h"
#include "runner/Script/Code.h"
#include "runner/Win32/Win32_Main.h"
#include "support/VMAssembler.h"

namespace {

using namespace datafile;

struct KeepSocket : DbgSocket {
    std::vector<uint8_t> sent;
    int32_t Send(const void* bytes, int32_t count) override {
        const auto* p = static_cast<const uint8_t*>(bytes);
        sent.assign(p, p + count);
        return count;
    }
};

class DebuggerSymbolsTest : public wad_test::WadTest {};

TEST_F(DebuggerSymbolsTest, SymbolsPacketCarriesTheDebugFileAsLoaded) {
    g_CodeNativeMode = true;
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
    const uint32_t request[4] = {0xBE11C0DEu, 44, 16, 21};
    ProcessDebugPacket(&socket, reinterpret_cast<const uint8_t*>(request), 16);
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
    EXPECT_EQ(socket.sent.size(), 12u);
}

}  // namespace
