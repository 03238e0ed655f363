// Leaks inside system libraries that the leak checker of the sanitizer
// builds lets through. This file is linked into every program (with the
// memory hooks), so each suppression lives here once.
//
// - The integer Vorbis decoder leaks a 4-byte block inside ov_open_callbacks
//   on some headers it refuses (ov_clear does not free it).
// - Mesa's software rasteriser keeps blocks for the life of the process that
//   it never frees at exit (192 bytes per GL context).
//
// These libraries have no frame pointers, so a leak's stack holds only their
// own frame: blocks they allocate themselves are suppressed, and every other
// leak of the engine is still reported.
#include <pthread.h>

extern "C" const char* __lsan_default_suppressions() {
    return "leak:libvorbisidec.so\n"
           "leak:swrast_dri.so\n"
           "leak:libgallium\n";
}

// The leak checker scans each thread's dynamic TLS blocks, which it learns of
// by intercepting __tls_get_addr. GCC 12's runtime guesses a block's bounds
// from a glibc 2.19 malloc header whenever the block starts 16 bytes into a
// page; glibc now takes the block from the sanitizer's own allocator, so the
// guess reads that allocator's chunk header as bounds (a block of Mesa's at
// 0x...010 became 0xa17-0x1800001b19) and the checker dies at exit ("Tracer
// caught signal 11"), by chance of where the block lands. The interception
// goes: under the address sanitizer it serves only these roots. The blocks
// themselves are heap blocks that glibc keeps in the thread's DTV, and the
// checker's built-in suppression of blocks made in __tls_get_addr covers
// them; what they point to is still found (no new leak in the whole suite).
// Options given in ASAN_OPTIONS still override this.
extern "C" const char* __asan_default_options() { return "intercept_tls_get_addr=0"; }

// A process forked from one with threads (the tests that run a body in a
// child to watch it end the process) keeps the parent's thread records but
// none of its threads: the checker cannot stop or scan them, prints a
// warning on standard error and may report blocks they hold as leaks. The
// child checks no leaks; the parent still checks its own at exit.
namespace {
volatile int g_ForkedChild = 0;

#if defined(__SANITIZE_ADDRESS__)
void MarkForkedChild() { g_ForkedChild = 1; }
[[maybe_unused]] const int g_ForkHandler = pthread_atfork(nullptr, nullptr, MarkForkedChild);
#endif
}  // namespace

extern "C" __attribute__((used)) int __lsan_is_turned_off() { return g_ForkedChild; }
