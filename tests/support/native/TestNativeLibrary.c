/* A native library for the external-call tests: a real function, a text
   function and one of sixteen reals. */
#include <stdio.h>

double vn_add(double a, double b) { return a + b; }

const char* vn_label(const char* text, double n) {
    static char out[256];
    snprintf(out, sizeof out, "%s#%g", text != NULL ? text : "(null)", n);
    return out;
}

double vn_sum16(double a0, double a1, double a2, double a3, double a4, double a5, double a6, double a7, double a8,
                double a9, double a10, double a11, double a12, double a13, double a14, double a15) {
    /* Weighted, so that a misplaced argument shows. */
    return a0 * 1 + a1 * 2 + a2 * 3 + a3 * 4 + a4 * 5 + a5 * 6 + a6 * 7 + a7 * 8 + a8 * 9 + a9 * 10 + a10 * 11 +
           a11 * 12 + a12 * 13 + a13 * 14 + a14 * 15 + a15 * 16;
}

double vn_nothing(void) { return 42.0; }

/* Called once with the runner's four services when defined; queues an
   asynchronous event carrying a map. */
typedef void (*QueueFn)(int map, int kind);
typedef int (*MakeMapFn)(int n, ...);
typedef void (*AddRealFn)(int map, const char* key, double value);
typedef void (*AddTextFn)(int map, const char* key, const char* value);
static int g_registrations = 0;
void vn_RegisterCallbacks_now(void* queue, void* make, void* addReal, void* addText) {
    ++g_registrations;
    int map = ((MakeMapFn)make)(0);
    ((AddRealFn)addReal)(map, "registrations", (double)g_registrations);
    ((AddTextFn)addText)(map, "from", "native");
    ((QueueFn)queue)(map, 70);
}
double vn_registrations(void) { return (double)g_registrations; }

/* The pre-graphics initialisation export: keeps its argument text. */
static char g_preGraphics[64];
void PreGraphicsInitialisation(const char* arg) { snprintf(g_preGraphics, sizeof g_preGraphics, "%s", arg); }
const char* vn_pre_graphics(void) { return g_preGraphics; }

/* A start function a package names as its file's initialisation. */
static int g_starts = 0;
double vn_count_start(void) { return (double)++g_starts; }
double vn_starts(void) { return (double)g_starts; }
