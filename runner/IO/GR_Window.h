// The renderer's side of the game window: caption, colour, cursor, position,
// size, border, full-screen, the locked mouse and monitors; the view-port
// table the room draw fills each frame and the mappings from window pixels
// to room coordinates through it; the rectangle the application surface
// takes in the window (with the letterbox offsets).
//
// The window record is the shared runner block (client size, limits, focus,
// full-screen flags). With no game window the client size is the one given
// to GR_Window_SetFallbackClientSize.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <vector>

// What the window asks of the renderer and the rooms: the display reset at
// the next frame start that applies a window change, the size of the
// monitor (which a window size is clamped to), the back buffer's size (in
// which the letterbox and the application surface's rectangle are taken)
// and the size of the room being played (false when none is). The core
// hooks fill them (Runner_InstallCoreHooks); until then a window change is
// only marked pending, the monitor sets no limit, the back buffer measures
// 0 x 0 and no room is played, so points map to no room.
struct GRWindowHooks {
    void (*requestDisplayReset)();
    void (*monitorSize)(int32_t* width, int32_t* height);
    void (*backBufferSize)(uint32_t* width, uint32_t* height);
    bool (*roomSize)(float* width, float* height);
};
// Installs the hooks (copied); null removes them.
void GR_Window_SetHooks(const GRWindowHooks* hooks);

// --- window state ---------------------------------------------------------------
struct GRWindowState {
    uint32_t colour = 0xFF000000u;
    int32_t cursor = 0;             // the stored cursor constant
    int32_t cursorIndex = 0;        // the system cursor shown (0..14)
    bool windowedBordered = true;   // the windowed style
    int32_t windowedWidth = 0, windowedHeight = 0;  // remembered on entering full-screen
    bool changePending = false;     // the device layer applies it at its next reset
    bool recentre = false;          // centre again after the reset
    int32_t deferredX = -1, deferredY = -1;
    int32_t requestedWidth = -1, requestedHeight = -1;
    bool sizeRequested = false;     // the game asked for the size
    bool clampLogged = false;
};
extern GRWindowState g_GRWindow;

// Start-up: application surface flags on, every view-port slot inactive.
void GR_Window_Init();
// Puts the window state back to its start (tests, a new game).
void GR_Window_ResetState();

int32_t GR_Window_GetWidth();
// The rectangle (left, top, right, bottom) of the back buffer in which the
// application surface is shown, in whole pixels (the float form below).
void GR_Window_GetAppSurfaceRect(int32_t* left, int32_t* top, int32_t* right, int32_t* bottom);
int32_t GR_Window_GetHeight();
// The size reported while no game window exists (start 0 × 0).
void GR_Window_SetFallbackClientSize(int32_t width, int32_t height);
int32_t GR_Window_GetX();
int32_t GR_Window_GetY();

void GR_Window_SetCaption(const char* text);
const char* GR_Window_GetCaption();
void GR_Window_ApplyCaption();
void GR_Window_SetColour(uint32_t colour);
uint32_t GR_Window_GetColour();  // the low 24 bits

// Cursor constants select one of the 15 system cursors; any other constant
// is stored and changes nothing on screen. -1 when the constant selects none.
int32_t GR_Window_CursorIndexFor(int32_t constant);
void GR_Window_SetCursor(int32_t constant);
int32_t GR_Window_GetCursor();

void GR_Window_SetMousePosition(int32_t x, int32_t y);
int32_t GR_Window_GetMouseX();
int32_t GR_Window_GetMouseY();
// Locking (or unlocking) restarts the settle count and switches the cursor
// (none while locked, the stored constant's after).
void GR_Window_SetMouseLocked(bool locked);
bool GR_Window_GetMouseLocked();
int32_t GR_Window_GetMouseDeltaX();
int32_t GR_Window_GetMouseDeltaY();

void GR_Window_Center();
void GR_Window_SetPosition(int32_t x, int32_t y);
// Ignored unless both are positive or when it is the client size already;
// otherwise requested (clamped to the largest texture) and, unless
// full-screen, a window change is marked pending.
void GR_Window_SetSize(int32_t w, int32_t h);
void GR_Window_SetRectangle(int32_t x, int32_t y, int32_t w, int32_t h);
void GR_Window_SetShowBorder(bool show);
bool GR_Window_GetShowBorder();
void GR_Window_SetFullscreen(bool on);
bool GR_Window_GetFullscreen();
void GR_Window_EnableBorderlessFullscreen(bool on);
bool GR_Window_GetBorderlessFullscreen();
int32_t GR_Window_GetWindowedWidth();
int32_t GR_Window_GetWindowedHeight();
void GR_Window_SetMinWidth(int32_t v);
void GR_Window_SetMaxWidth(int32_t v);
void GR_Window_SetMinHeight(int32_t v);
void GR_Window_SetMaxHeight(int32_t v);
void GR_Window_SizeLimitsChanged();
void GR_Window_Minimise();
void GR_Window_Restore();
constexpr int32_t kGRMaxTextureSize = 16384;

// --- monitors -------------------------------------------------------------------
struct GRMonitor {
    double overlap[4];  // the asked rectangle's part on it (0s when apart)
    double rect[4];     // left, top, right, bottom
};
int32_t GR_Window_GetMonitors(int32_t x1, int32_t y1, int32_t x2, int32_t y2, std::vector<GRMonitor>* list);
// The monitor with the largest overlap (touching counts, the first on ties);
// with none overlapping, the nearest in nearest mode, else -1 (-1 for none).
int32_t GR_Window_ChooseMonitor(int32_t x, int32_t y, int32_t w, int32_t h, int32_t count, const GRMonitor* list,
                                bool nearest);
// Moves a window that no monitor shows onto the nearest one; nothing without
// monitors.
void GR_Window_EnsureOnScreen();

// --- view ports and mappings -----------------------------------------------------
constexpr int32_t kViewPortSlots = 32;
struct ViewPortSlot {
    uint8_t active;
    float viewX, viewY, viewW, viewH;
    float portX, portY, portW, portH;
    float angle;
    int32_t surface;  // -1: draws to the screen
    int32_t camera;
};
extern ViewPortSlot g_ViewPorts[kViewPortSlots];
extern int32_t g_ViewPortsActive;
extern float g_ViewPortScaleX, g_ViewPortScaleY;

void GR_View_SetPort(int32_t slot, float px, float py, float pw, float ph, float vx, float vy, float vw, float vh,
                     float angle, int32_t surface, int32_t camera);
void GR_View_ClearPort(int32_t slot);
// The port scale the room draw computes from the visible views (slots 0-7).
void GR_View_ComputePortScale();

// The camera matrices (row vectors, m[row * 4 + col]) the mappings use; the
// camera module installs the lookup. False when the camera does not exist.
using GRCameraMatricesFn = bool (*)(int32_t camera, float viewProjection[16], float inverseViewProjection[16]);
void GR_View_SetCameraLookup(GRCameraMatricesFn fn);

// The letterbox offsets of the application surface in the back buffer.
void GR_Window_GetLetterbox(float* ox, float* oy);
void GR_Window_GetAppSurfaceRect(float* left, float* top, float* right, float* bottom);

bool GR_View_WindowToView(int32_t view, float x, float y, float* vx, float* vy, bool useCamera);
void GR_Window_ToRoomCoords(float x, float y, float* rx, float* ry, bool useCamera);
int32_t GR_Window_ViewAtPoint(float x, float y);
const ViewPortSlot* GR_Window_ViewRecordAtPoint(float x, float y, float* vx, float* vy, bool useCamera);
void GR_View_RoomToPort(int32_t view, float x, float y, float* px, float* py);
// The window pixel showing a room point: through the view's camera and port,
// the port scale, the application surface's scale to the window and the
// letterbox. For a view without a usable port or camera, the room point
// rounded to the nearest integer.
void GR_View_RoomToWindow(int32_t view, float x, float y, int32_t* px, int32_t* py);

// Device 0-9's position in room coordinates (0 for other devices).
double GR_Window_GetMouseRoomX(int32_t device);
double GR_Window_GetMouseRoomY(int32_t device);
double GR_Window_GetViewMouseX(int32_t view);
double GR_Window_GetViewMouseY(int32_t view);
