// Entry point of every test program. The memory manager's pools are on in
// every test, as they are in the running engine.
#include <gtest/gtest.h>

#include "runner/Platform/MemoryManager.h"

int main(int argc, char** argv) {
    MemoryManager::Init();
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
