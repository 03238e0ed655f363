// Coverage-guided fuzz target of the reliable-UDP datagram reader: the input
// is cut at every 0xFE byte into datagrams from one peer to one socket; the
// payload handed back must lie inside the datagram. The peer and pending
// lists are emptied now and then so they stay small.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz/FuzzInit.h"
#include "runner/Networking/ReliableUDP.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Fuzz_InitQuietEngine();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static int runs = 0;
    if (++runs % 256 == 0) Rely_Reset();
    size_t at = 0;
    while (at <= size) {
        size_t stop = at;
        while (stop < size && data[stop] != 0xFE) ++stop;
        std::vector<uint8_t> datagram(data + at, data + stop);
        int32_t length = -1;
        const uint8_t* payload =
            Rely_Unpack(3, datagram.data(), int32_t(datagram.size()), "127.0.0.1", 6510, &length);
        if (payload != nullptr) {
            if (length < 0 || payload < datagram.data() || payload + length > datagram.data() + datagram.size())
                __builtin_trap();
            volatile uint8_t sink = 0;
            for (int32_t i = 0; i < length; ++i) sink = sink ^ payload[i];
        }
        at = stop + 1;
    }
    return 0;
}
