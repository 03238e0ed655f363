// A native library for the runner-interface tests, built as C++: its only
// initialise entry is the bool-returning one, exported under this
// compiler's name for bool QXExtensionInitialise(const QXRunnerInterface*,
// unsigned long). It keeps a copy of the table it receives.
#include <cstdint>
#include <cstring>

struct QXRunnerInterface;

namespace {
unsigned char g_table[800];
int g_calls = 0;
unsigned long g_size = 0;
}  // namespace

bool QXExtensionInitialise(const QXRunnerInterface* table, unsigned long size) {
    ++g_calls;
    g_size = size;
    if (table != nullptr && size >= sizeof g_table) std::memcpy(g_table, table, sizeof g_table);
    return true;
}

extern "C" int vn_iface_calls() { return g_calls; }
extern "C" unsigned long vn_iface_size() { return g_size; }
extern "C" const void* vn_iface_table() { return g_table; }
