// The "DebugView" window and the drawing, copying and pasting of every
// debug-view class. Each control reads its value through its reference every
// frame and writes through it when the user changes the widget; a widget's
// UI identity is "##" and the control's address, so labels may repeat.
#include "runner/Debug/DebugViewWindow.h"

#include <imgui.h>
#include <json-c/json.h>

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/win32/OsInfo.h"
#include "platform/win32/Window.h"
#include "runner/Code/Arguments.h"
#include "runner/Code/Conversion.h"
#include "runner/Code/Operators.h"
#include "runner/Code/RefString.h"
#include "runner/Debug/DebugRefs.h"
#include "runner/Debug/DebugViews.h"
#include "runner/Debug/DebugWindow.h"
#include "runner/Function/Function_Debug.h"
#include "runner/Function/Json.h"
#include "runner/Graphics/TextureTable.h"
#include "runner/Option/Options.h"
#include "runner/Sprite/Sprite_Class.h"
#include "runner/Support/AsyncRequests.h"

namespace debug_view_window {

// A value read through a reference; released on every exit.
struct Read {
    // The value is made undefined before the read, so the destructor has a well-formed value to
    // release when r is null or the read fails. Callers test ok before they trust value.
    explicit Read(const DbgRef* r) {
        value.v64 = 0;
        value.flags = 0;
        value.kind = VALUE_UNDEFINED;
        ok = r != nullptr && DbgRef_Read(r, &value);
    }
    ~Read() { RValue_FreeIfCounted(&value); }
    // A copy would hold the same counted value and release it a second time.
    Read(const Read&) = delete;
    Read& operator=(const Read&) = delete;
    RValue value;
    bool ok;
};

// ImGui hides the part of a label from "##" on but still hashes it into the widget's ID, so the
// address tells widgets apart without being seen. The sprite button passes "#" instead, because it
// uses the result with PushID, where nothing is displayed.
std::string Identity(const void* p, const char* prefix = "##") {
    char b[48];
    std::snprintf(b, sizeof b, "%s%p", prefix, p);
    return b;
}

// The text is copied out by its length before the buffer is freed; a buffer that never received
// text has a null pointer and gives an empty string.
std::string TextOf(const RValue* v) {
    TextBuffer b{nullptr, 0, 0};
    TextBuffer_AppendValue(&b, v);
    std::string s = b.text != nullptr ? std::string(b.text, b.length) : std::string();
    TextBuffer_Free(&b);
    return s;
}

// A real holds nothing counted, so unlike WriteText there is nothing to release after the write.
void WriteReal(const DbgRef* r, double d) {
    RValue v;
    RValue_FromReal(&v, d);
    DbgRef_Write(r, &v);
}

void WriteInt64(const DbgRef* r, int64_t i) {
    RValue v;
    v.v64 = i;
    v.flags = 0;
    v.kind = VALUE_INT64;
    DbgRef_Write(r, &v);
}

void WriteBool(const DbgRef* r, bool b) {
    RValue v;
    RValue_FromBool(&v, b);
    DbgRef_Write(r, &v);
}

// The string value made here belongs to this function and is released once the write has returned.
void WriteText(const DbgRef* r, const char* text) {
    RValue v;
    RValue_InitString(&v, text);
    DbgRef_Write(r, &v);
    RValue_FreeIfCounted(&v);
}

// The left column holds the label, the right one the widget; in a one-column
// row the widget follows on its own.
bool InColumns() { return ImGui::GetColumnsCount() > 1; }

// Does nothing in a one-column row. In two columns it fills the left cell and moves to the right
// one, where the width of -FLT_MIN stretches the next widget to the column's right edge. Without
// the label the left cell stays empty, but the widget still lands on the right.
void BeginCell(const DBGControl* c, bool withLabel = true) {
    if (!InColumns()) return;
    if (withLabel) ImGui::TextUnformatted(c->label.c_str());
    ImGui::NextColumn();
    ImGui::SetNextItemWidth(-FLT_MIN);
}

// Must follow the widget directly: the rectangle kept in shownAt is that of the last item
// submitted. It is read before NextColumn, which then moves to the left cell of the following row.
// EndDisabled may come in between because it submits no item.
void EndCell(DBGControl* c) {
    const ImVec2 lo = ImGui::GetItemRectMin(), hi = ImGui::GetItemRectMax();
    c->shownAt[0] = lo.x, c->shownAt[1] = lo.y, c->shownAt[2] = hi.x, c->shownAt[3] = hi.y;
    if (InColumns()) ImGui::NextColumn();
}

// The one reference of a value control: its value as a member named with the
// reference's name, and a member of that name written back.
void SaveOne(const DbgRef* r, json_object* object) {
    if (r == nullptr) return;
    Read v(r);
    // An unreadable value is left out of the object, so pasting that object later does not touch
    // its variable.
    if (!v.ok) return;
    // The object takes over the new JSON value. Adding a name that is already present replaces its
    // value, so when two controls of a section have references of the same name, the later one is
    // what gets copied.
    json_object_object_add(object, r->name.c_str(), JSON_ValueToObject(r->name.c_str(), &v.value));
}

// Called for each member of a pasted object; a member with a different name is ignored. The
// converted value is local and is released after the write.
void LoadOne(const DbgRef* r, const char* member, json_object* value) {
    if (r == nullptr || r->name != member) return;
    RValue v;
    RValue_InitUndefined(&v);
    JSON_ObjectToValue(&v, member, value);
    DbgRef_Write(r, &v);
    RValue_FreeIfCounted(&v);
}

// The limits ImGui's sliders take: they refuse ranges wider than half the
// type's range (an assertion in the library).
float SliderLimit(double d) {
    // Clamping in double comes before the cast, since a double beyond the float range has no
    // defined conversion. The default upper limit of about 1.8e308 becomes about 1.7e38. NaN is
    // handled first because clamp would pass it through.
    const double lim = double(FLT_MAX) / 2;
    if (std::isnan(d)) return 0;
    return float(std::clamp(d, -lim, lim));
}
// The bounds are -1073741824 and 1073741823. An infinite count of positions, as a stepped slider
// without limits produces, therefore ends up as 1073741823.
int32_t SliderIntLimit(double d) {
    if (std::isnan(d)) return 0;
    return int32_t(std::clamp(d, double(INT32_MIN / 2), double(INT32_MAX / 2)));
}

// The sprite frame both references name, or false.
struct Frame {
    const TPageEntry* entry = nullptr;
    CSprite* sprite = nullptr;
    int32_t index = 0;
    DeviceTexture* texture = nullptr;
    float u0 = 0, v0 = 0, u1 = 1, v1 = 1;  // the entry's region of its page
};

// Reads both references and succeeds only for an existing bitmap sprite with a usable page entry.
// On success the crop width and height are at least 1, which ImageSize and the sprite button rely
// on when they divide by them.
bool FindFrame(const DbgRef* spriteRef, const DbgRef* frameRef, Frame* out) {
    Read s(spriteRef), f(frameRef);
    if (!s.ok || !f.ok) return false;
    CSprite* sprite = Sprite_Data(RValue_ToInt32(&s.value));
    if (sprite == nullptr || sprite->frameCount < 1 || sprite->kind != kSpriteKindBitmap ||
        sprite->pageEntries == nullptr)
        return false;
    // Frame numbers wrap in both directions. With 4 frames, 7 gives 3; -1 leaves a remainder of
    // -1, and adding 4 gives 3 as well.
    int32_t i = RValue_ToInt32(&f.value) % sprite->frameCount;
    if (i < 0) i += sprite->frameCount;
    const TPageEntry* e = sprite->pageEntries[i];
    if (e == nullptr || e->cropWidth < 1 || e->cropHeight < 1) return false;
    out->sprite = sprite;
    out->index = i;
    out->entry = e;
    // The page texture is optional for success: without one, texture stays null and the region
    // stays 0 to 1. Otherwise pixels become fractions of the page, so an entry at x 64 with width
    // 32 on a page 256 wide gives u0 0.25 and u1 0.375.
    CTexture* t = GR_Texture_Get(e->page, false, false, false, false);
    if (t != nullptr && t->width > 0 && t->height > 0) {
        out->texture = t->texture;
        out->u0 = float(e->x) / t->width, out->v0 = float(e->y) / t->height;
        out->u1 = float(e->x + e->w) / t->width, out->v1 = float(e->y + e->h) / t->height;
    }
    return true;
}

// Image size: the control's when 1 or more, else the crop size kept in
// proportion to the width.
ImVec2 ImageSize(const TPageEntry* e, int32_t w, int32_t h) {
    // For a crop of 50 by 25, a width of 200 with no height gives 200 by 100. A height alone does
    // not scale the width: a height of 80 gives 50 by 80.
    const float width = w >= 1 ? float(w) : float(e->cropWidth);
    const float height = h >= 1 ? float(h) : float(e->cropHeight) * width / float(e->cropWidth);
    return ImVec2(width, height);
}

}  // namespace debug_view_window

namespace dbgview_win = debug_view_window;

// --- views and sections ----------------------------------------------------------

void DBGView::Draw() {
    if (!visible) return;
    // A position of -1, -1 leaves the placement to ImGui. The Once condition applies position and
    // size the first time only, so the user can move and resize the window afterwards.
    if (x != -1 || y != -1) ImGui::SetNextWindowPos(ImVec2(float(x), float(y)), ImGuiCond_Once);
    ImGui::SetNextWindowSize(ImVec2(float(width), float(height)), ImGuiCond_Once);
    // The stored state is imposed in every frame and read back after Begin, so a collapse or
    // expansion by the user carries over to the next frame.
    ImGui::SetNextWindowCollapsed(collapsed, ImGuiCond_Always);
    ImGui::SetNextWindowBgAlpha(g_DebugOverlayAlpha);
    char title[256];
    // The label is cut to 200 bytes so that the address after it fits in the buffer. The address
    // keeps views with equal names apart as separate windows.
    std::snprintf(title, sizeof title, "%.200s##%p", label.c_str(), static_cast<void*>(this));
    // The window's close button clears visible, which makes the next Draw return at once; the view
    // itself stays in the list and can still be found.
    if (ImGui::Begin(title, &visible)) {
        ImGui::BeginChild("##Sections", ImVec2(0, 0));
        for (DBGSection* s = first; s != nullptr; s = static_cast<DBGSection*>(s->next)) {
            // The Copy and Paste buttons carry the same IDs in each section, so the section's id
            // has to be on the ID stack to tell them apart.
            ImGui::PushID(int(s->id));
            s->Draw();
            ImGui::PopID();
        }
        ImGui::EndChild();
    }
    collapsed = ImGui::IsWindowCollapsed();
    // ImGui wants End after each Begin, even when Begin returned false for a collapsed or hidden
    // window.
    ImGui::End();
}

void DBGSection::Draw() {
    // Allowing overlap lets the Copy and Paste buttons, which lie on top of the header, receive
    // their own clicks. DefaultOpen sets the initial state only; after that ImGui remembers what
    // the user did.
    ImGuiTreeNodeFlags flags = ImGuiTreeNodeFlags_AllowItemOverlap;
    if (startsOpen) flags |= ImGuiTreeNodeFlags_DefaultOpen;
    const bool open = ImGui::CollapsingHeader(label.c_str(), flags);
    const float right = ImGui::GetWindowContentRegionMax().x;
    // The buttons are 60 wide and end at the right edge: Copy spans right - 122 to right - 62,
    // Paste right - 60 to right, with a gap of 2. They come before the test of open, so they also
    // work on a closed section.
    ImGui::SameLine(right - 122);
    if (ImGui::Button("Copy##foo", ImVec2(60, 20))) DebugViews_CopySection(this);
    ImGui::SameLine(right - 60);
    if (ImGui::Button("Paste##foo", ImVec2(60, 20))) DebugViews_PasteSection(this);
    if (!open) return;
    // The section starts in one column, and the layout is switched only where a control's
    // fullWidth differs from that of the control before it. Neighbours of the same kind thus share
    // one set of columns.
    bool full = true;
    for (DBGControl* c = first; c != nullptr; c = c->next) {
        if (c->fullWidth != full) {
            full = c->fullWidth;
            if (full)
                ImGui::Columns(1);
            else
                ImGui::Columns(2, nullptr, true);
        }
        ImGui::PushID(int(c->id));
        c->Draw();
        ImGui::PopID();
    }
    // Returns to one column so that the next section's header is not drawn inside a cell.
    if (!full) ImGui::Columns(1);
}

// --- controls --------------------------------------------------------------------

void DBGButton::Draw() {
    dbgview_win::Read f(ref);
    const bool callable = f.ok && RValue_IsCallable(&f.value);
    ImGui::BeginDisabled(!callable);
    const bool pressed =
        ImGui::Button((label + dbgview_win::Identity(this)).c_str(), ImVec2(float(width), float(height)));
    ImGui::EndDisabled();
    dbgview_win::EndCell(this);
    // The call is queued rather than made here, after the disabled block and the cell are closed.
    if (pressed && callable) Async_QueueMethodCall(&f.value, nullptr);
}

void DBGCheckBox::Draw() {
    dbgview_win::Read v(ref);
    bool on = v.ok && RValue_ToBool(&v.value);
    // Keeps the state read from the variable, before the click below can flip on.
    lastShown = on;
    dbgview_win::BeginCell(this);
    ImGui::BeginDisabled(!v.ok);
    const bool clicked = ImGui::Checkbox(dbgview_win::Identity(this).c_str(), &on);
    ImGui::EndDisabled();
    dbgview_win::EndCell(this);
    if (clicked && v.ok) dbgview_win::WriteBool(ref, on);
}
void DBGCheckBox::SaveValue(json_object* o) { dbgview_win::SaveOne(ref, o); }
void DBGCheckBox::LoadValue(const char* m, json_object* v) { dbgview_win::LoadOne(ref, m, v); }

void DBGColour::Draw() {
    dbgview_win::Read v(ref);
    // Red is the lowest byte, then green, then blue; the top byte is not shown. An unreadable
    // value appears as white in a disabled widget.
    const uint32_t c = v.ok ? uint32_t(RValue_ToInt64(&v.value)) : 0xFFFFFFFFu;
    float rgb[3] = {float(c & 0xFF) / 255.0f, float((c >> 8) & 0xFF) / 255.0f, float((c >> 16) & 0xFF) / 255.0f};
    dbgview_win::BeginCell(this);
    ImGui::BeginDisabled(!v.ok);
    const bool edited = ImGui::ColorEdit3(dbgview_win::Identity(this).c_str(), rgb);
    ImGui::EndDisabled();
    dbgview_win::EndCell(this);
    if (!edited || !v.ok) return;
    // Each channel is clamped and rounded, so 0.5 becomes 128. With a top byte of 255, the
    // channels 1, 0.5 and 0 give 255 + 128 * 256 + 0 + 255 * 16777216 = 4278223103. The sum is
    // 64-bit because that exceeds the signed 32-bit range, and the top byte of the old value is
    // kept.
    auto byte = [](float f) { return int64_t(std::lround(std::clamp(f, 0.0f, 1.0f) * 255.0f)); };
    dbgview_win::WriteInt64(ref,
                            byte(rgb[0]) + byte(rgb[1]) * 256 + byte(rgb[2]) * 65536 + int64_t(c >> 24) * 16777216);
}
void DBGColour::SaveValue(json_object* o) { dbgview_win::SaveOne(ref, o); }
void DBGColour::LoadValue(const char* m, json_object* v) { dbgview_win::LoadOne(ref, m, v); }

// Integer entries are compared as exact reals, other values with the runner's comparison and its
// epsilon. The size checks cover a value list shorter than the labels. Without a match the first
// label is shown, but the variable keeps its value until the user picks an entry.
int32_t DebugViews_DropDownShown(const DBGDropDown* d, const RValue* value) {
    const size_t n = d->labels.size();
    for (size_t i = 0; i < n; ++i) {
        if (d->integerValues) {
            if (i < d->integers.size() && double(d->integers[i]) == RValue_ToReal(value)) return int32_t(i);
        } else if (i < d->values.size() && RValue_Compare(&d->values[i], value, g_MathEpsilon, false) == 0) {
            return int32_t(i);
        }
    }
    return 0;
}

void DBGDropDown::Draw() {
    dbgview_win::Read v(ref);
    const int32_t shown = v.ok ? DebugViews_DropDownShown(this, &v.value) : 0;
    const char* preview = size_t(shown) < labels.size() ? labels[size_t(shown)].c_str() : "";
    dbgview_win::BeginCell(this);
    ImGui::BeginDisabled(!v.ok);
    // -1 means that nothing was picked in this frame. Picking the entry already shown counts as a
    // choice and writes its value again.
    int32_t chosen = -1;
    if (ImGui::BeginCombo(dbgview_win::Identity(this).c_str(), preview, ImGuiComboFlags_HeightSmall)) {
        for (size_t i = 0; i < labels.size(); ++i) {
            // The index keeps entries with equal labels apart.
            ImGui::PushID(int(i));
            if (ImGui::Selectable(labels[i].c_str(), int32_t(i) == shown)) chosen = int32_t(i);
            ImGui::PopID();
        }
        ImGui::EndCombo();
    }
    ImGui::EndDisabled();
    dbgview_win::EndCell(this);
    if (chosen < 0 || !v.ok) return;
    if (integerValues) {
        if (size_t(chosen) < integers.size()) dbgview_win::WriteReal(ref, double(integers[size_t(chosen)]));
    } else if (size_t(chosen) < values.size()) {
        DbgRef_Write(ref, &values[size_t(chosen)]);
    }
}
void DBGDropDown::SaveValue(json_object* o) { dbgview_win::SaveOne(ref, o); }
void DBGDropDown::LoadValue(const char* m, json_object* v) { dbgview_win::LoadOne(ref, m, v); }

void DBGSlider::Draw() {
    dbgview_win::Read v(ref);
    const double value = v.ok ? RValue_ToReal(&v.value) : 0;
    dbgview_win::BeginCell(this);
    ImGui::BeginDisabled(!v.ok);
    bool changed = false;
    double written = 0;
    // A negative step means a continuous slider, whose value passes through float. Otherwise the
    // widget moves over whole step positions: with limits 0 and 10 and step 2.5 there are
    // positions 0 to 4, the value 6 sits at position 2, and dragging to 3 writes 7.5. A step of 0
    // leaves the single position 0, which stands for the minimum.
    if (step < 0) {
        float f = float(value);
        changed = ImGui::SliderFloat(dbgview_win::Identity(this).c_str(), &f, dbgview_win::SliderLimit(minimum),
                                     dbgview_win::SliderLimit(maximum), "%.3f");
        written = f;
    } else {
        const double positions = step > 0 ? std::trunc((maximum - minimum) / step) : 0;
        int pos = step > 0 ? dbgview_win::SliderIntLimit(std::trunc((value - minimum) / step)) : 0;
        char text[64];
        // This text is passed as the slider's format. It contains no percent sign, so ImGui shows
        // the variable's real value instead of the position number.
        std::snprintf(text, sizeof text, "%.3f", value);
        changed = ImGui::SliderInt(dbgview_win::Identity(this).c_str(), &pos, 0, dbgview_win::SliderIntLimit(positions),
                                   text);
        written = pos * step + minimum;
    }
    ImGui::EndDisabled();
    dbgview_win::EndCell(this);
    if (changed && v.ok) dbgview_win::WriteReal(ref, written);
}
void DBGSlider::SaveValue(json_object* o) { dbgview_win::SaveOne(ref, o); }
void DBGSlider::LoadValue(const char* m, json_object* v) { dbgview_win::LoadOne(ref, m, v); }

// Works as DBGSlider::Draw does, with whole numbers, and shares its saving and loading by
// inheritance. With limits 10 and 30 and step 5, the value 17 sits at position 1 and position 3
// writes 25. The result is written as a real here too.
void DBGSliderInt::Draw() {
    dbgview_win::Read v(ref);
    const int32_t value = v.ok ? RValue_ToInt32(&v.value) : 0;
    dbgview_win::BeginCell(this);
    ImGui::BeginDisabled(!v.ok);
    bool changed = false;
    double written = 0;
    if (step < 0) {
        int i = value;
        changed = ImGui::SliderInt(dbgview_win::Identity(this).c_str(), &i, dbgview_win::SliderIntLimit(minimum),
                                   dbgview_win::SliderIntLimit(maximum), "%d");
        written = i;
    } else {
        const double positions = step > 0 ? std::trunc((maximum - minimum) / step) : 0;
        int pos = step > 0 ? dbgview_win::SliderIntLimit(std::trunc((double(value) - minimum) / step)) : 0;
        char text[32];
        std::snprintf(text, sizeof text, "%d", value);
        changed = ImGui::SliderInt(dbgview_win::Identity(this).c_str(), &pos, 0, dbgview_win::SliderIntLimit(positions),
                                   text);
        written = pos * step + minimum;
    }
    ImGui::EndDisabled();
    dbgview_win::EndCell(this);
    if (changed && v.ok) dbgview_win::WriteReal(ref, written);
}

void DBGSprite::Draw() {
    dbgview_win::Frame f;
    const bool found = dbgview_win::FindFrame(ref, frameRef, &f);
    dbgview_win::BeginCell(this);
    // An empty text item stands in for the picture, so the label still appears and the columns
    // advance as usual.
    if (!found) {
        ImGui::BeginDisabled(true);
        ImGui::TextUnformatted("");
        ImGui::EndDisabled();
        dbgview_win::EndCell(this);
        return;
    }
    ImGui::Text("%s - frame %d/%d", f.sprite->name != nullptr ? f.sprite->name : "", f.index, f.sprite->frameCount);
    const ImVec2 size = dbgview_win::ImageSize(f.entry, width, height);
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const ImVec2 lo(at.x + f.entry->xOffset, at.y + f.entry->yOffset);
    // Drawing through the draw list submits no item. The Dummy below reserves the space, including
    // the entry's offset, and its rectangle is what EndCell records.
    ImGui::GetWindowDrawList()->AddImage(reinterpret_cast<ImTextureID>(f.texture), lo,
                                         ImVec2(lo.x + size.x, lo.y + size.y), ImVec2(f.u0, f.v0), ImVec2(f.u1, f.v1));
    ImGui::Dummy(ImVec2(f.entry->xOffset + size.x, f.entry->yOffset + size.y));
    dbgview_win::EndCell(this);
}
void DBGSprite::SaveValue(json_object* o) {
    // The sprite and the frame number are two members, each under its own reference's name, and
    // LoadValue offers a pasted member to both.
    dbgview_win::SaveOne(ref, o);
    dbgview_win::SaveOne(frameRef, o);
}
void DBGSprite::LoadValue(const char* m, json_object* v) {
    dbgview_win::LoadOne(ref, m, v);
    dbgview_win::LoadOne(frameRef, m, v);
}

void DBGSpriteButton::Draw() {
    dbgview_win::Read fn(functionRef);
    const bool callable = fn.ok && RValue_IsCallable(&fn.value);
    dbgview_win::Frame f;
    dbgview_win::BeginCell(this, false);
    // The frame is looked up only when the callback can be called; if either is missing, a
    // disabled placeholder is drawn. Its size is at least 1 because ImGui takes 0 as a request to
    // fit the label.
    if (!callable || !dbgview_win::FindFrame(ref, frameRef, &f)) {
        ImGui::BeginDisabled(true);
        ImGui::Button(dbgview_win::Identity(this).c_str(),
                      ImVec2(float(std::max(width, 1)), float(std::max(height, 1))));
        ImGui::EndDisabled();
        dbgview_win::EndCell(this);
        return;
    }
    // The part of the frame shown, kept inside its crop rectangle.
    const int32_t cw = f.entry->cropWidth, ch = f.entry->cropHeight;
    // A start outside the crop falls back to 0, and the part is cut at the crop's far edge. With a
    // crop width of 64, left 48 and subWidth 32, the end would be 80, so w becomes 16.
    const int32_t l = left >= cw || left < 0 ? 0 : left, t = top >= ch || top < 0 ? 0 : top;
    int32_t w = subWidth < 1 ? cw : subWidth, h = subHeight < 1 ? ch : subHeight;
    if (l + w > cw) w = cw - l;
    if (t + h > ch) h = ch - t;
    // The texture distance covered by one crop pixel. With u0 0.25, u1 0.5 and a crop width of 64,
    // the part from 48 to 64 runs from 0.4375 to 0.5.
    const float du = (f.u1 - f.u0) / float(cw), dv = (f.v1 - f.v0) / float(ch);
    const ImVec2 uv0(f.u0 + du * l, f.v0 + dv * t), uv1(f.u0 + du * (l + w), f.v0 + dv * (t + h));
    const ImVec2 size = dbgview_win::ImageSize(f.entry, width, height);
    ImGui::SetCursorScreenPos(
        ImVec2(ImGui::GetCursorScreenPos().x + f.entry->xOffset, ImGui::GetCursorScreenPos().y + f.entry->yOffset));
    // This ImageButton takes its ID from the texture, so buttons showing the same page would clash
    // without the control's address on the ID stack.
    ImGui::PushID(dbgview_win::Identity(this, "#").c_str());
    const bool pressed =
        ImGui::ImageButton(reinterpret_cast<ImTextureID>(f.texture), size, uv0, uv1, 0,
                           ImGui::ColorConvertU32ToFloat4(background), ImGui::ColorConvertU32ToFloat4(tint));
    ImGui::PopID();
    dbgview_win::EndCell(this);
    if (pressed) Async_QueueMethodCall(&fn.value, nullptr);
}

void DBGText::Draw() {
    if (ref == nullptr) {
        ImGui::TextUnformatted(label.c_str());
    } else {
        dbgview_win::Read v(ref);
        // The temporary string lives until the end of the whole statement, so its c_str stays
        // valid during the call.
        ImGui::TextUnformatted(v.ok ? dbgview_win::TextOf(&v.value).c_str() : "Unable to evaluate");
    }
    dbgview_win::EndCell(this);
}

void DBGTextInput::Draw() {
    dbgview_win::Read v(ref);
    std::string text =
        !v.ok || RValue_Kind(&v.value) == VALUE_UNSET ? std::string("unset") : dbgview_win::TextOf(&v.value);
    // 1022 bytes and the terminator fill exactly the 1023 bytes given to InputText. The buffer is
    // refilled from the variable in each frame; while the field is being edited, ImGui works on
    // its own copy.
    if (text.size() > 1022) text.resize(1022);
    std::memcpy(buffer.data(), text.c_str(), text.size() + 1);
    dbgview_win::BeginCell(this);
    ImGui::BeginDisabled(!v.ok);
    const bool edited = ImGui::InputText(dbgview_win::Identity(this).c_str(), buffer.data(), 1023);
    ImGui::EndDisabled();
    dbgview_win::EndCell(this);
    if (!edited || !v.ok) return;
    bool failed = false;
    // The codes are those F_DbgTextInput assigns: 2 for integers, 3 for reals, anything else for
    // text. This runs on each change of the text, and text that fails to convert writes 0.
    if (valueType == 2) {
        const int64_t i = String_ToInt64(buffer.data(), false, &failed);
        dbgview_win::WriteInt64(ref, failed ? 0 : i);
    } else if (valueType == 3) {
        const double d = String_ToReal(buffer.data(), false, &failed);
        dbgview_win::WriteReal(ref, failed ? 0 : d);
    } else {
        dbgview_win::WriteText(ref, buffer.data());
    }
}
void DBGTextInput::SaveValue(json_object* o) { dbgview_win::SaveOne(ref, o); }
void DBGTextInput::LoadValue(const char* m, json_object* v) { dbgview_win::LoadOne(ref, m, v); }

void DBGTextSeparator::Draw() {
    std::string text = label;
    if (ref != nullptr) {
        dbgview_win::Read v(ref);
        text = v.ok ? dbgview_win::TextOf(&v.value) : "Unable to evaluate";
    }
    ImGui::Separator();
    const float avail = ImGui::GetContentRegionAvail().x;
    const float w = ImGui::CalcTextSize(text.c_str()).x;
    // Alignment is the share of the free width put before the text: 400 available, a text of 100
    // and 0.5 give a shift of 150. Text wider than the space is not moved, as the shift would be
    // negative.
    if (avail > w) ImGui::SetCursorPosX(ImGui::GetCursorPosX() + (avail - w) * alignment);
    ImGui::TextUnformatted(text.c_str());
    dbgview_win::EndCell(this);
}

void DBGWatch::Draw() {
    dbgview_win::Read v(ref);
    dbgview_win::BeginCell(this);
    ImGui::TextUnformatted(v.ok ? dbgview_win::TextOf(&v.value).c_str() : "Unable to evaluate");
    dbgview_win::EndCell(this);
}

void DBGSameLine::Draw() { ImGui::SameLine(); }

// --- copy and paste --------------------------------------------------------------

void DebugViews_CopySection(const DBGSection* section) {
    json_object* o = json_object_new_object();
    for (DBGControl* c = section->first; c != nullptr; c = c->next) c->SaveValue(o);
    // The string belongs to the JSON object, so the object is released only after the clipboard
    // call.
    win32::SetClipboardText(json_object_to_json_string_ext(o, JSON_C_TO_STRING_PRETTY));
    json_object_put(o);
}

bool DebugViews_PasteSection(const DBGSection* section) {
    if (!win32::HasClipboardText()) return false;
    char* text = win32::GetClipboardText();
    if (text == nullptr) return false;
    const bool pasted = DebugViews_PasteText(section, text, std::strlen(text));
    win32::FreeClipboardText(text);
    return pasted;
}

bool DebugViews_PasteText(const DBGSection* section, const char* text, size_t length) {
    // The tokener takes the length as an int, so a longer text is refused before the cast.
    if (section == nullptr || text == nullptr || length > size_t(INT32_MAX)) return false;
    json_tokener* tok = json_tokener_new_ex(kJsonMaxReadDepth);
    if (tok == nullptr) return false;
    json_object* o = json_tokener_parse_ex(tok, text, int(length));
    // Text after the object (or an object cut short) is no object.
    const bool whole = json_tokener_get_error(tok) == json_tokener_success;
    json_tokener_free(tok);
    // A bare number, string or array is also valid JSON, but the loop below needs an object.
    const bool isObject = whole && o != nullptr && json_object_is_type(o, json_type_object);
    if (isObject) {
        json_object_object_foreach(o, member, value) {
            // Each member goes to each control, so controls whose references share a name all
            // receive the value. Members that match nothing are skipped.
            for (DBGControl* c = section->first; c != nullptr; c = c->next) c->LoadValue(member, value);
        }
    }
    // json_object_put accepts null, so a failed parse takes the same path.
    json_object_put(o);
    return isObject;
}

// --- the window ------------------------------------------------------------------

namespace debug_view_window {

// Draws the views in list order; it has no UI window of its own, so the base's
// next-window settings are not made.
class DebugViewWindow final : public VNDebugWindowBase {
public:
    DebugViewWindow() : VNDebugWindowBase("DebugView", kDebugWindowDebugView) {}
    void PreDraw() override {}
    void Draw() override {
        // The link is read after the view has drawn, so a view must not be deleted during its own
        // Draw. Sections and controls are walked in the same way.
        for (DBGView* v = g_DebugViews.first; v != nullptr; v = static_cast<DBGView*>(v->next)) v->Draw();
    }
};

}  // namespace debug_view_window

// The caller owns the new window.
VNDebugWindowBase* DebugWindow_NewDebugView() { return new debug_view_window::DebugViewWindow(); }
