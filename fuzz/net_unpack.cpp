// Coverage-guided fuzz target of the framed-stream cutter: the first byte
// picks the socket's shape (framed or raw stream, datagram, a server
// connection awaiting the reply or the upgrade request) and its maximum
// message size; the rest is fed as reads split at every 0xFE byte.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/FuzzInit.h"
#include "runner/Networking/Socket.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Fuzz_InitQuietEngine();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const uint8_t shape = data[0];
    static qxServer* server = new qxServer(false);
    qxSocket s((shape & 3) == 2 ? eSocketType_udp : eSocketType_tcp, (shape & 0x10) != 0 ? 16 : 1 << 20);
    s.m_raw = (shape & 3) == 1 ? 1 : 0;
    if ((shape & 3) == 3) {
        s.m_server = server;
        s.m_serverState = (shape & 4) != 0 ? 4 : 1;
    }
    size_t at = 1;
    while (at <= size) {
        size_t stop = at;
        while (stop < size && data[stop] != 0xFE) ++stop;
        std::vector<uint8_t> read(data + at, data + stop);
        uint8_t* cursor = read.data();
        uint8_t* end = cursor + read.size();
        uint8_t* message = nullptr;
        int32_t length = 0;
        int guard = 0;
        while (UnpackVNS(&s, &cursor, &end, &message, &length)) {
            if (length < 0) __builtin_trap();
            volatile uint8_t sink = 0;
            for (int32_t i = 0; i < length; ++i) sink = sink ^ message[i];
            if (Socket_IsDatagramKind(s.m_kind) || ++guard > 100000) break;
        }
        at = stop + 1;
    }
    s.m_server = nullptr;
    return 0;
}
