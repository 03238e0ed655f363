// The "UILR" chunk of the game data: the UI layers, each a tree of panel
// and element nodes. The chunk is hostile until checked: the check walks the
// whole tree before anything is built from it.
//
// The loader checks the chunk and keeps it; the UI layers are built from it
// (UILayer.h), and the debugger's listing reads it again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Nesting deeper than this many levels below a layer is refused.
constexpr int kUILayerMaxDepth = 64;

// Checks a UILR body inside the loaded image (offsets are image offsets):
// the layer table against the chunk; every node, record and child table
// inside the image; every text NUL-terminated inside it; nesting at most
// kUILayerMaxDepth; no node reached twice (a cycle or a shared node); a
// layer with a data record and a name, a panel with a data record. False
// with a message naming UILR and the node when a rule is broken.
bool UILayer_CheckChunk(const uint8_t* body, size_t size, const uint8_t* image, size_t imageSize, std::string* error);
