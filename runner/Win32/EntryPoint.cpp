// Process entry of the runner: the memory manager first, then the compiled
// game handed to the start-up, then the runner's entry and restart loop.
#include "game/Game.h"
#include "runner/Platform/MemoryManager.h"
#include "runner/StartUp.h"
#include "runner/Win32/Win32_Main.h"

int main(int argc, char** argv) {
    Runner_MarkProcessStart();
    MemoryManager::Init();
    Runner_SetCompiledGame(QXC_GetDescriptor);
    return WinMain(argc, argv);
}
