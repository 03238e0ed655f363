// The datawin command: builds game data files from manifests and dumps them.
#include <iostream>

#include "runner/Platform/MemoryManager.h"
#include "tools/datafile/DataWinCommand.h"

int main(int argc, char** argv) {
    MemoryManager::Init();
    return datafile::DataWin_Run(argc, argv, std::cout, std::cerr);
}
