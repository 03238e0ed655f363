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
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libvorbisidec.so\n"
           "leak:swrast_dri.so\n"
           "leak:libgallium\n";
}
