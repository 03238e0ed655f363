// The shared runner block: window state handed from a game to the process that
// game_change starts, through a shared mapping whose handle travels in the
// environment variable "VANTORINE_RUNNER_BLOCK_HANDLE".
#pragma once

#include <cstddef>
#include <cstdint>

// The window placement record (44 bytes).
struct RunnerWindowPlacement {
    uint32_t length;  // 44
    uint32_t flags;
    uint32_t showCmd;
    int32_t minPosition[2];
    int32_t maxPosition[2];
    int32_t normalPosition[4];  // left, top, right, bottom
};
static_assert(sizeof(RunnerWindowPlacement) == 44);

struct SharedRunnerBlock {
    int32_t clientWidth;   // default 640
    int32_t clientHeight;  // default 480
    int32_t windowWidth;   // including the frame; default 640
    int32_t windowHeight;  // default 480
    int32_t windowX;
    int32_t windowY;
    int32_t fullscreenWidth;   // default -1
    int32_t fullscreenHeight;  // default -1
    uint32_t styleNotVisible;  // the window's style without the visible bit
    uint32_t currentStyle;
    uint32_t fullscreenStyle;
    uint32_t windowedStyle;
    int32_t minWidth;   // -1: none
    int32_t maxWidth;   // -1: none
    int32_t minHeight;  // -1: none
    int32_t maxHeight;  // -1: none
    uint8_t hasFocus;              // default 1
    uint8_t isFullscreen;
    uint8_t swapChainFullscreen;   // kept by the renderer
    uint8_t borderlessFullscreen;
    uint8_t unused68[4];
    uint64_t windowHandle;
    uint32_t childMainThreadId;  // of the process started by game_change
    uint8_t unused84[4];
    uint32_t presentCounter;  // moved by the renderer of the new process
    RunnerWindowPlacement placement;
};

static_assert(sizeof(SharedRunnerBlock) == 136);
static_assert(offsetof(SharedRunnerBlock, clientWidth) == 0);
static_assert(offsetof(SharedRunnerBlock, clientHeight) == 4);
static_assert(offsetof(SharedRunnerBlock, windowWidth) == 8);
static_assert(offsetof(SharedRunnerBlock, windowHeight) == 12);
static_assert(offsetof(SharedRunnerBlock, windowX) == 16);
static_assert(offsetof(SharedRunnerBlock, windowY) == 20);
static_assert(offsetof(SharedRunnerBlock, fullscreenWidth) == 24);
static_assert(offsetof(SharedRunnerBlock, fullscreenHeight) == 28);
static_assert(offsetof(SharedRunnerBlock, styleNotVisible) == 32);
static_assert(offsetof(SharedRunnerBlock, currentStyle) == 36);
static_assert(offsetof(SharedRunnerBlock, fullscreenStyle) == 40);
static_assert(offsetof(SharedRunnerBlock, windowedStyle) == 44);
static_assert(offsetof(SharedRunnerBlock, minWidth) == 48);
static_assert(offsetof(SharedRunnerBlock, maxWidth) == 52);
static_assert(offsetof(SharedRunnerBlock, minHeight) == 56);
static_assert(offsetof(SharedRunnerBlock, maxHeight) == 60);
static_assert(offsetof(SharedRunnerBlock, hasFocus) == 64);
static_assert(offsetof(SharedRunnerBlock, isFullscreen) == 65);
static_assert(offsetof(SharedRunnerBlock, swapChainFullscreen) == 66);
static_assert(offsetof(SharedRunnerBlock, borderlessFullscreen) == 67);
static_assert(offsetof(SharedRunnerBlock, windowHandle) == 72);
static_assert(offsetof(SharedRunnerBlock, childMainThreadId) == 80);
static_assert(offsetof(SharedRunnerBlock, presentCounter) == 88);
static_assert(offsetof(SharedRunnerBlock, placement) == 92);

// The block in use: the shared mapping, or a block inside this process when
// no mapping could be made. Null before SharedRunnerBlock_Init.
extern SharedRunnerBlock* g_SharedRunnerBlock;
// True when the block was inherited: this process was started by game_change
// and creates its window from the block.
extern bool g_SharedRunnerBlockInherited;

// Maps the block, once per process (later calls do nothing). With the
// environment variable set, maps the parent's block (ending the process with
// exit code 1 when that fails) and removes the variable; otherwise creates a
// new block filled with the defaults.
void SharedRunnerBlock_Init();
// Sets the environment variable to the block's handle ("%llX") and lets the
// next started process inherit it; nothing when the block is not shared.
void SharedRunnerBlock_PublishHandle();
// Removes the variable again (starting the new process failed).
void SharedRunnerBlock_ClearHandle();

// Fills block with the defaults of a new block.
void SharedRunnerBlock_SetDefaults(SharedRunnerBlock* block);
