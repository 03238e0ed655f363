// Script-made debug views: views (windows of the overlay's "DebugView"
// window), sections inside them and controls inside sections, each control
// bound to a debug reference. This file keeps the records and their lists;
// the drawing, copying and pasting of each class is in DebugViewWindow.cpp.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "runner/Code/BuiltinFunctions.h"
#include "runner/Code/RValue.h"

struct DbgRef;
class CInstance;
struct json_object;

struct DBGControl {
    DBGControl();
    virtual ~DBGControl() = default;
    // Draws the control inside its section (the overlay's UI frame).
    virtual void Draw() {}
    // Adds the control's value (one member per reference that reads, named
    // with the reference's name) to a JSON object.
    virtual void SaveValue(json_object* object) { (void)object; }
    // Writes value through every reference named member.
    virtual void LoadValue(const char* member, json_object* value) { (void)member, (void)value; }
    DBGControl* next = nullptr;
    DBGControl* prev = nullptr;
    bool fullWidth = false;
    uint32_t id = 0;
    bool columns = true;
    std::string label;
    DbgRef* ref = nullptr;
    // The widget's screen rectangle (min x, min y, max x, max y) when it was
    // last drawn.
    float shownAt[4] = {0, 0, 0, 0};
};

struct DBGSection;

struct DBGView : DBGControl {
    ~DBGView() override;
    void Draw() override;
    bool visible = true;
    bool collapsed = false;
    int32_t x = -1, y = -1, width = 500, height = 400;
    DBGSection* first = nullptr;
    DBGSection* last = nullptr;
    DBGSection* current = nullptr;
};

struct DBGSection : DBGControl {
    ~DBGSection() override;
    void Draw() override;
    DBGControl* first = nullptr;
    DBGControl* last = nullptr;
    DBGView* view = nullptr;
    bool startsOpen = true;
};

struct DBGButton : DBGControl {
    void Draw() override;
    int32_t width = 150, height = 25;
};
struct DBGCheckBox : DBGControl {
    void Draw() override;
    void SaveValue(json_object* object) override;
    void LoadValue(const char* member, json_object* value) override;
    bool lastShown = false;
};
struct DBGColour : DBGControl {
    void Draw() override;
    void SaveValue(json_object* object) override;
    void LoadValue(const char* member, json_object* value) override;
};
struct DBGDropDown : DBGControl {
    void Draw() override;
    void SaveValue(json_object* object) override;
    void LoadValue(const char* member, json_object* value) override;
    std::vector<std::string> labels;
    bool integerValues = true;
    std::vector<int64_t> integers;
    std::string itemText;
    std::vector<RValue> values;  // owned copies
    ~DBGDropDown() override;
};
struct DBGSlider : DBGControl {
    void Draw() override;
    void SaveValue(json_object* object) override;
    void LoadValue(const char* member, json_object* value) override;
    double minimum = 0, maximum = 0, step = -1;
};
struct DBGSliderInt : DBGSlider {
    void Draw() override;
};
struct DBGSprite : DBGControl {
    void Draw() override;
    void SaveValue(json_object* object) override;
    void LoadValue(const char* member, json_object* value) override;
    DbgRef* frameRef = nullptr;
    int32_t width = -1, height = -1;
};
struct DBGSpriteButton : DBGSprite {
    void Draw() override;
    DbgRef* functionRef = nullptr;
    int32_t left = 0, top = 0, subWidth = 0, subHeight = 0;
    uint32_t background = 0xFF000000u, tint = 0xFFFFFFFFu;
};
struct DBGText : DBGControl {
    void Draw() override;
};
struct DBGTextInput : DBGControl {
    void Draw() override;
    void SaveValue(json_object* object) override;
    void LoadValue(const char* member, json_object* value) override;
    std::vector<char> buffer = std::vector<char>(1024, 0);
    int32_t capacity = 1024;
    int32_t valueType = 1;  // 1 text, 2 integer, 3 real
};
struct DBGTextSeparator : DBGControl {
    void Draw() override;
    float alignment = 0;
};
struct DBGWatch : DBGControl {
    void Draw() override;
};
struct DBGSameLine : DBGControl {
    void Draw() override;
};

// The "DebugView" window's state.
struct VNDebugViewControl {
    DBGView* first = nullptr;
    DBGView* last = nullptr;
    DBGView* current = nullptr;
};
extern VNDebugViewControl g_DebugViews;
// The process-wide construction counter behind control ids.
extern uint32_t g_DBGControlIdCounter;

// Appends a control to the current section of the current view (made
// "Default" when missing) and shows the window.
void DebugViews_AddControl(DBGControl* control);
DBGView* DebugViews_AddView(const char* name, bool visible, int32_t x, int32_t y, int32_t w, int32_t h);
DBGSection* DebugViews_AddSection(const char* name, bool open);
bool DebugViews_DeleteView(const void* view);
bool DebugViews_DeleteSection(const void* section);
bool DebugViews_DeleteControl(const void* control);
bool DebugViews_ViewExists(const void* view);
bool DebugViews_SectionExists(const void* section);
bool DebugViews_ControlExists(const void* control);
bool DebugViews_SetView(const void* view);
bool DebugViews_SetSection(const void* section);
// Every view, section and control goes (tests, shut-down).
void DebugViews_FreeAll();
// Drop-down specifier text: "A:5,B,C:10" into labels and values.
void DebugViews_ParseSpecifier(const char* text, std::vector<std::string>* labels, std::vector<int64_t>* values);

// Fonts asked for by dbg_add_font_glyphs (file bytes of the memory manager,
// taken over), kept until the overlay adds them to its atlas.
void DebugOverlay_QueueFont(uint8_t* bytes, int32_t size, int32_t pixelSize, int32_t range, const char* name = nullptr);
int32_t DebugOverlay_QueuedFontCount();
void DebugOverlay_FreeFontQueue();
// Takes the newest queued font (its bytes now the caller's, to be freed with
// VN_FREE) and the file name it came from; false when the queue is empty.
bool DebugOverlay_TakeNewestFont(uint8_t** bytes, int32_t* size, int32_t* pixelSize, int32_t* range,
                                 std::string* name);

// The bodies of the debug-view family's builtins (ref_create and the dbg_*
// rows, Builtins_SetDebugViewHooks) by registered name; null for any other.
BuiltinScriptFn DebugViews_BuiltinBody(const char* name);
