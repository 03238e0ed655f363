// A player's gestures on the game's HUD, for the tests and benchmarks that
// drive the whole game: finding the HUD, an item of one of its lists, the
// window point of the rectangle its geometry methods give for an item, and
// the frames of a click or a key press. The frames are fed by the caller
// (the game harness, or a benchmark's own frame loop) at each frame's start,
// as recorded input is played back. No test framework here: benchmarks use it.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "runner/Code/RefString.h"
#include "runner/IO/Quor_GUI.h"
#include "runner/IO/IO_Main.h"
#include "runner/Object/Instance.h"
#include "runner/Script/CompiledGame.h"
#include "runner/Variable/GlobalObject.h"

namespace player_input {

constexpr int kObjHud = 2;

// An instance of an object, found as the game's with-loop visits them
// (newest first): the oldest one, or the newest; null when there is none.
inline CInstance* Find(int object, bool newest = false) {
    CInstance* s = reinterpret_cast<CInstance*>(g_GlobalObject);
    CInstance* o = s;
    CInstance* found = nullptr;
    vnl::Local target = object;
    for (vnl::WithLoop w(&s, &o, target); w.Visit();) {
        if (!newest || found == nullptr) found = s;
    }
    return found;
}

// The index of an item in one of the HUD's item lists; -1 when absent.
inline int Item(const char* list, const char* key) {
    CInstance* hud = Find(kObjHud);
    const RValue* items = hud != nullptr ? hud->FindVariable(list) : nullptr;
    if (items == nullptr || RValue_Kind(items) != VALUE_ARRAY) return -1;
    for (int i = 0; i < int(items->pRefArray->length); ++i) {
        const RValue& v = items->pRefArray->items[i];
        if (RValue_Kind(&v) == VALUE_STRING && std::string(RefCountedString_Text(v.pRefString)) == key) return i;
    }
    return -1;
}

// The window point of a GUI point, through the GUI transform's inverse (a
// scale and an offset, no rotation); false while the transform is not set.
inline bool GuiToWindow(double gx, double gy, int* x, int* y) {
    if (g_Gui.m[0][0] == 0.0f || g_Gui.m[1][1] == 0.0f) return false;
    *x = int((gx - g_Gui.m[3][0]) / g_Gui.m[0][0]);
    *y = int((gy - g_Gui.m[3][1]) / g_Gui.m[1][1]);
    return true;
}

// The window point at the centre of a GUI rectangle {x1, y1, x2, y2}; false
// when the value is no such struct or the GUI transform is not set.
inline bool RectCentre(const vnl::Local& rect, int* x, int* y) {
    if (RValue_Kind(&rect) != VALUE_OBJECT) return false;
    const auto num = [&](const char* name) {
        const RValue* v = rect.pObj->FindVariable(name);
        return v != nullptr ? RValue_AsReal(v) : 0.0;
    };
    return GuiToWindow((num("x1") + num("x2")) / 2, (num("y1") + num("y2")) / 2, x, y);
}

// The window point at the centre of the rectangle a HUD method answers for
// item i; false when the HUD, the method or the rectangle is missing.
inline bool ItemPoint(const char* method, int i, int* x, int* y) {
    CInstance* hud = Find(kObjHud);
    RValue* m = hud != nullptr ? hud->FindVariable(method) : nullptr;
    if (m == nullptr || i < 0) return false;
    return RectCentre(vnl::CallMethod(hud, hud, *m, i), x, y);
}

// One frame's input: the mouse moved to a window position, buttons pressed
// and released (1 left, 2 right, 3 middle), wheel steps (positive up), keys
// pressed and released (virtual-key codes) and typed characters.
struct FrameInput {
    std::optional<std::pair<int, int>> mouse;
    std::vector<int> press, release;
    int wheel = 0;
    std::vector<int> keysDown, keysUp;
    std::string text;
};

// Gives one frame's input to the runner's input state, as the frame-start
// input stage does with recorded input.
inline void Apply(const FrameInput& in) {
    if (in.mouse) IO_OnMouseMove(in.mouse->first, in.mouse->second);
    const int x = in.mouse ? in.mouse->first : IO_GetMouseX(), y = in.mouse ? in.mouse->second : IO_GetMouseY();
    for (int b : in.press) IO_OnButtonDown(b, x, y);
    for (int b : in.release) IO_OnButtonUp(b, x, y);
    for (int w = in.wheel; w > 0; --w) IO_OnWheelUp();
    for (int w = in.wheel; w < 0; ++w) IO_OnWheelDown();
    for (int k : in.keysDown) IO_OnKeyDown(k, 0, false);
    for (int k : in.keysUp) IO_OnKeyUp(k, 0);
    for (unsigned char c : in.text) IO_OnChar(c);
}

// A gesture: each input followed by the frames to run after it.
using Gesture = std::vector<std::pair<FrameInput, int>>;

// A click of a button at a window point: the mouse moves there one frame,
// presses the next and lets go the one after, then two frames pass; a key
// other than 0 is held from the move to the release.
inline Gesture Click(int x, int y, int button = 1, int key = 0) {
    Gesture g(3);
    g[0].first.mouse = {{x, y}}, g[0].second = 1;
    if (key != 0) g[0].first.keysDown = {key};
    g[1].first.press = {button}, g[1].second = 1;
    g[2].first.release = {button}, g[2].second = 2;
    if (key != 0) g[2].first.keysUp = {key};
    return g;
}

// A key pressed one frame and let go the next, then two frames pass.
inline Gesture KeyPress(int key) {
    Gesture g(2);
    g[0].first.keysDown = {key}, g[0].second = 1;
    g[1].first.keysUp = {key}, g[1].second = 2;
    return g;
}

}  // namespace player_input
