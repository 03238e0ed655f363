// The HTTP client layer the request threads call where the engine would use
// WinINet: one blocking transfer per call, on libcurl. Certificates and host
// names are always verified; only http and https are spoken (also across
// redirects); the proxy comes from the environment.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace wininet {

struct Transfer {
    const char* url = nullptr;
    const char* method = "GET";      // "GET" sends no body
    const char* headers = nullptr;   // "Key: value\r\n" lines, or null
    const void* body = nullptr;
    size_t bodySize = 0;
    int32_t connectTimeoutMs = 60000;
    // A transfer that moves no byte for this long fails.
    int32_t stallSeconds = 60;
    // Certificate authorities to trust instead of the system's; empty: the system's.
    std::string caFile;

    // Called on the transfer's thread. A false answer stops the transfer.
    bool (*onHeaderLine)(void* user, const char* line, size_t length) = nullptr;
    bool (*onStatus)(void* user, int32_t httpStatus, int64_t contentLength) = nullptr;
    bool (*onData)(void* user, const void* bytes, size_t length) = nullptr;
    bool (*keepGoing)(void* user) = nullptr;
    void* user = nullptr;
};

struct Outcome {
    bool ok = false;        // the whole body arrived
    int32_t httpStatus = 0; // 0 when no response was read
    std::string error;      // "call: message" when !ok
};

// Sets the library up once (thread-safe); false when it cannot be.
bool Open();
Outcome Perform(const Transfer& transfer);

}  // namespace wininet
