// Coverage-guided fuzz target of the debugger's packet reader: arbitrary
// bytes handed to ProcessDebugPacket as the server would hand a packet over,
// on a link to a small game (a code object with bytecode, one container of
// each kind, a buffer and a struct). No read may leave the packet, no write
// may leave a code block, and the state a packet changes is put back after
// it.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz/FuzzInit.h"
#include "runner/Buffer/BufferTable.h"
#include "runner/Code/RValue.h"
#include "runner/Debug/DebugBreakpoints.h"
#include "runner/Debug/Debugger.h"
#include "runner/Networking/Socket.h"
#include "runner/Script/Code.h"
#include "runner/Script/Script.h"
#include "runner/Script/VM.h"
#include "runner/Support/DsContainers.h"

namespace {

struct DropSocket : DbgSocket {
    int32_t Send(const void*, int32_t count) override { return count; }
};

CCode* s_code = nullptr;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Fuzz_InitQuietEngine();
    g_VMQuietErrors = true;
    g_VMStepLimit = 20000;
    // push.i.e 5; popz.e; exit
    static const uint32_t program[] = {0x840F0005u, 0x9E0F0000u, 0x9D000000u};
    auto* bytes = new uint8_t[sizeof program];
    std::memcpy(bytes, program, sizeof program);
    s_code = new CCode(-1, 0);
    s_code->bytecode = new VMBuffer(bytes, int32_t(sizeof program), 0, 0, true);
    s_code->bytecode->PrepareHandlers();
    s_code->name = "fuzz";
    RValue v;
    RValue_FromReal(&v, 1);
    GetDsList(DsList_Create())->Add(&v);
    GetDsMap(DsMap_Create())->AddText("k", 1, nullptr);
    static_cast<CDS_Stack*>(DsRegistry_Get(&g_DsStacks, DsStack_Create()))->Push(&v);
    static_cast<CDS_Queue*>(DsRegistry_Get(&g_DsQueues, DsQueue_Create()))->Enqueue(&v);
    static_cast<CDS_Priority*>(DsRegistry_Get(&g_DsPriorities, DsPriority_Create()))->Add(&v, &v);
    RValue grid;
    DsGrid_Create(&grid, 3, 3);
    Buffer_Create(3000, 0, 1);
    g_DebugState.serverExists = true;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1 << 16) return 0;
    // A u64 field whose high half is 0xC0DEC0DE names the fuzz code block
    // plus its low half, so breakpoint and handle fields can reach it (at an
    // instruction, inside an operand or past the end).
    std::vector<uint8_t> packet(data, data + size);
    const uintptr_t base = reinterpret_cast<uintptr_t>(s_code->bytecode->code);
    for (size_t at = 16; at + 8 <= size; at += 4) {
        uint64_t v;
        std::memcpy(&v, packet.data() + at, 8);
        if ((v >> 32) != 0xC0DEC0DEu) continue;
        v = uint64_t(base) + uint32_t(v);
        std::memcpy(packet.data() + at, &v, 8);
    }
    DropSocket socket;
    ProcessDebugPacket(&socket, packet.data(), int32_t(size));
    // Every patched word back, the link as it was.
    Debug_ClearBreakpoints();
    uint32_t first;
    std::memcpy(&first, s_code->bytecode->code, 4);
    if (first != 0x840F0005u) __builtin_trap();
    g_DebugLink.paused = false;
    g_DebugLink.quitRequested = false;
    g_DebugState.step = DebugStepRequest{};
    g_DebugState.breakpointsSuspended = false;
    g_NewRoomRequest = -1;
    return 0;
}
