// The http_* builtins and the header text of http_request.
#pragma once

#include <cstdint>
#include <string>

// The header lines "key: value\r\n" of a ds_map (none for a missing map).
// *lengthLimit: the smallest Content-Length given (any letter case), -1 for
// none; the key spelled exactly "Content-Length" carries that limit.
// *cookies: a "Cookie" key (any case) is present. False, with nothing to
// send, when a key or value holds a line break or a Content-Length is not a
// non-negative integer.
bool HTTP_BuildHeaders(int32_t mapIndex, std::string* text, int64_t* lengthLimit, bool* cookies);

// Registers the eight http_* builtins, installs the per-frame poll and the
// game-end cancel of running requests.
void Builtins_RegisterHttp();
