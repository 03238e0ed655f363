// Process entry of the runner.
#include <cstdio>

int main(int /*argc*/, char** /*argv*/) {
    std::printf("vantorine: the runner cannot run a game yet (start-up is not built).\n");
    return 0;
}
