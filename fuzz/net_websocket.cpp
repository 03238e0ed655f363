// Coverage-guided fuzz target of a WebSocket server connection: the first
// byte picks a raw or framed server and the maximum message size; the rest
// is the upgrade request and then frames, fed as reads split at every 0xFE
// byte through the same path the poll takes (upgrade, frame reader with its
// carried unfinished frames, cutter).
// Frames must be masked, as a client's are, to get past the first check.
#include <cstddef>
#include <cstdint>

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
        c->FeedWebSocketRead(&server, data + at, int32_t(stop - at));
        at = stop + 1;
    }
    delete c;
    Async_FreeAll();
    return 0;
}
