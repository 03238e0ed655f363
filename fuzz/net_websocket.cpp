// Coverage-guided fuzz target of a WebSocket server connection: the first
// byte picks a raw or framed server and the maximum message size; the rest
// is the upgrade request and then frames, fed as reads split at every 0xFE
// byte through the same path the poll takes (upgrade, frame reader, cutter).
// Frames must be masked, as a client's are, to get past the first check.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz/FuzzInit.h"
#include "runner/Networking/Socket.h"
#include "runner/Run/AsyncEvents.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Fuzz_InitQuietEngine();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    qxServer server((data[0] & 1) != 0);
    server.m_kind = 6;
    auto* c = new qxSocket(kInvalidSocket, eSocketType_ws, (data[0] & 2) != 0 ? 8 : 1 << 20, true);
    c->m_server = &server;
    c->m_serverState = 4;
    size_t at = 1;
    // A failed or closed connection is freed by the poll: no read follows.
    while (at <= size && c->m_serverState != 3 && c->m_wsEnding == 0) {
        size_t stop = at;
        while (stop < size && data[stop] != 0xFE) ++stop;
        std::vector<uint8_t> read(data + at, data + stop);
        uint8_t* cursor = read.data();
        uint8_t* end = cursor + read.size();
        uint8_t* frame = nullptr;
        int32_t frameLength = 0;
        bool text = false;
        int guard = 0;
        while (c->m_serverState != 3 && c->ReadWebSocketFrame(&cursor, &end, &frame, &frameLength, &text) &&
               ++guard < 100000) {
            std::vector<uint8_t> copy(frame, frame + frameLength);
            uint8_t* m = copy.data();
            uint8_t* e = m + copy.size();
            uint8_t* message = nullptr;
            int32_t length = 0;
            const int32_t type = text ? 2 : 1;
            while (c->m_serverState != 3 && UnpackVNS(c, &m, &e, &message, &length))
                server.OnData(c, message, length, &type);
        }
        at = stop + 1;
    }
    delete c;
    Async_FreeAll();
    return 0;
}
