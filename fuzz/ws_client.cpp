// Coverage-guided fuzz target of the WebSocket client's readers: the first
// byte picks whether the input starts with a valid upgrade answer (so the
// frame reader gets the rest) or is read as the answer itself; the rest is
// handed over in pieces cut at every 0xFE byte. Then the URL parser reads
// the input as a URL.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/FuzzInit.h"
#include "runner/Networking/Socket.h"
#include "runner/Networking/WebSocketClient.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Fuzz_InitQuietEngine();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    static const char kKey[] = "dGhlIHNhbXBsZSBub25jZQ==";
    WinHTTPWebSocketClient* c = WinHTTPWebSocketClient::ForReading(1, kKey);
    if ((data[0] & 1) != 0) {
        char accept[32] = {};
        WebSocket_AcceptValue(kKey, accept);
        const std::string head = std::string("HTTP/1.1 101 Switching Protocols\r\nSec-WebSocket-Accept: ") + accept +
                                 "\r\n\r\n";
        c->Consume(reinterpret_cast<const uint8_t*>(head.data()), head.size());
    }
    size_t at = 1;
    while (at <= size) {
        size_t stop = at;
        while (stop < size && data[stop] != 0xFE) ++stop;
        c->Consume(data + at, stop - at);
        const uint8_t* bytes = nullptr;
        int32_t n = 0;
        bool text = false;
        while (c->Receive(&bytes, &n, &text)) {
            if (n < 0) __builtin_trap();
            volatile uint8_t sink = 0;
            for (int32_t i = 0; i < n; ++i) sink = sink ^ bytes[i];
        }
        at = stop + 1;
    }
    delete c;
    WebSocketURL url;
    std::string error;
    const std::string text(reinterpret_cast<const char*>(data), size);
    ParseWebSocketURL(text.c_str(), (data[0] & 2) != 0, &url, &error);
    return 0;
}
