// The debug-view records, their lists and the dbg_* builtins that make,
// find and delete them.
#include "runner/Debug/DebugViews.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <type_traits>

#include "runner/Code/Arguments.h"
#include "runner/Code/BuiltinFunctions.h"
#include "runner/Code/Conversion.h"
#include "runner/Code/Error.h"
#include "runner/Code/RefCountedArray.h"
#include "runner/Code/RefString.h"
#include "runner/Debug/DebugRefs.h"
#include "runner/IO/LoadSave.h"
#include "runner/Option/Options.h"
#include "runner/Platform/MemoryManager.h"
#include "runner/Variable/GlobalObject.h"
#include "runner/Variable/VariableAccess.h"
#include "runner/Variable/VariableNames.h"

// Keeps the script-made debug views as a tree of linked lists, views holding sections and sections
// holding controls, with the script builtins that build, select and delete its nodes. g_DebugViews
// marks the current view and each view its current section; a new control goes where these two
// lead, and missing levels are created on the way. Builtins hand out node addresses as pointer
// values, and an address coming back is looked up in the lists before use. Deletion moves a cursor
// off a node before unlinking it. A separate queue holds font files until they are taken.
VNDebugViewControl g_DebugViews;
uint32_t g_DBGControlIdCounter = 0;

// Ids start at 1 and are not reused, even after DebugViews_FreeAll. The drawing code pushes them
// as ImGui IDs, so two live nodes must not share one.
DBGControl::DBGControl() : id(++g_DBGControlIdCounter) {}

// Deleting a view deletes its sections, and each section its controls. The next link is read
// before the delete, which would otherwise leave nothing to follow. The cursors are not adjusted
// here; the Delete functions do that first.
DBGView::~DBGView() {
    for (DBGSection* s = first; s != nullptr;) {
        auto* next = static_cast<DBGSection*>(s->next);
        delete s;
        s = next;
    }
}

DBGSection::~DBGSection() {
    for (DBGControl* c = first; c != nullptr;) {
        DBGControl* next = c->next;
        delete c;
        c = next;
    }
}

DBGDropDown::~DBGDropDown() {
    // The entries are counted copies made by F_DbgDropDown. The vector frees only its storage, so
    // the values have to be released one by one.
    for (RValue& v : values) RValue_FreeIfCounted(&v);
}

namespace {

constexpr uint32_t kDebugViewWindow = 0x100u;

// The bits are only added, leaving the other flags as they were. Each Add function calls this, so
// the flags are raised again when a script adds something after they were cleared.
void Show() { g_DebugOverlayFlags[0] |= 0x40000000u | kDebugViewWindow; }

template <class T>
void Append(T*& first, T*& last, T* item) {
    // The item must not be in a list already, since its links are overwritten. In an empty list it
    // becomes both first and last.
    item->prev = last;
    item->next = nullptr;
    if (last != nullptr) last->next = item;
    else first = item;
    last = item;
}

template <class T>
void Unlink(T*& first, T*& last, T* item) {
    // The item must belong to this list: a missing neighbour is taken to mean that it is the first
    // or last. The links are cleared at the end, so a caller that needs a neighbour, such as the
    // cursor update in DebugViews_DeleteView, must read it beforehand.
    if (item->prev != nullptr) item->prev->next = item->next;
    else first = static_cast<T*>(item->next);
    if (item->next != nullptr) item->next->prev = item->prev;
    else last = static_cast<T*>(item->prev);
    item->next = item->prev = nullptr;
}

// Compares addresses only and never reads through p, so a handle to a deleted view is simply not
// found.
DBGView* FindView(const void* p) {
    for (DBGView* v = g_DebugViews.first; v != nullptr; v = static_cast<DBGView*>(v->next))
        if (v == p) return v;
    return nullptr;
}

// Walks the sections of all views, again by address alone. The owner is reported because a
// section's list ends and cursor live in its view; it is left unset when nothing is found.
DBGSection* FindSection(const void* p, DBGView** owner) {
    for (DBGView* v = g_DebugViews.first; v != nullptr; v = static_cast<DBGView*>(v->next))
        for (DBGSection* s = v->first; s != nullptr; s = static_cast<DBGSection*>(s->next))
            if (s == p) {
                if (owner != nullptr) *owner = v;
                return s;
            }
    return nullptr;
}

// Here the owner is the section whose list holds the control, which DebugViews_DeleteControl needs
// for unlinking.
DBGControl* FindControl(const void* p, DBGSection** owner) {
    for (DBGView* v = g_DebugViews.first; v != nullptr; v = static_cast<DBGView*>(v->next))
        for (DBGSection* s = v->first; s != nullptr; s = static_cast<DBGSection*>(s->next))
            for (DBGControl* c = s->first; c != nullptr; c = c->next)
                if (c == p) {
                    if (owner != nullptr) *owner = s;
                    return c;
                }
    return nullptr;
}

}  // namespace

DBGView* DebugViews_AddView(const char* name, bool visible, int32_t x, int32_t y, int32_t w, int32_t h) {
    auto* v = new DBGView();
    v->label = name != nullptr ? name : "";
    v->visible = visible;
    v->x = x, v->y = y, v->width = w, v->height = h;
    Append(g_DebugViews.first, g_DebugViews.last, v);
    // The new view becomes current, so sections and controls added next go to it until another
    // view is added or selected.
    g_DebugViews.current = v;
    Show();
    return v;
}

DBGSection* DebugViews_AddSection(const char* name, bool open) {
    // A section needs a view, so the first section or control of a script that made none gets a
    // view named "Default" of 500 by 400, with -1, -1 leaving its position open. AddView sets the
    // cursor that the next line reads.
    if (g_DebugViews.current == nullptr) DebugViews_AddView("Default", true, -1, -1, 500, 400);
    DBGView* view = g_DebugViews.current;
    auto* s = new DBGSection();
    s->label = name != nullptr ? name : "";
    s->startsOpen = open;
    s->view = view;
    Append(view->first, view->last, s);
    // Each view keeps a section cursor of its own, so returning to a view later continues in the
    // section last used there.
    view->current = s;
    Show();
    return s;
}

// The section takes ownership and deletes the control with itself. The view is ensured before the
// section, because the second test reads through the view cursor.
void DebugViews_AddControl(DBGControl* c) {
    if (g_DebugViews.current == nullptr) DebugViews_AddView("Default", true, -1, -1, 500, 400);
    if (g_DebugViews.current->current == nullptr) DebugViews_AddSection("Default", true);
    DBGSection* s = g_DebugViews.current->current;
    Append(s->first, s->last, c);
    Show();
}

bool DebugViews_DeleteView(const void* p) {
    DBGView* v = FindView(p);
    if (v == nullptr) return false;
    // The cursor moves to the next view, else to the previous one, else to null. With views A, B
    // and C and C current, deleting C makes B current. This comes before Unlink, which clears the
    // links it depends on.
    if (g_DebugViews.current == v)
        g_DebugViews.current = static_cast<DBGView*>(v->next != nullptr ? v->next : v->prev);
    Unlink(g_DebugViews.first, g_DebugViews.last, v);
    delete v;
    return true;
}

bool DebugViews_DeleteSection(const void* p) {
    DBGView* view = nullptr;
    DBGSection* s = FindSection(p, &view);
    if (s == nullptr) return false;
    // It is the owning view's cursor that matters here, even if that view is not the current one.
    // The choice of neighbour is the same as for views.
    if (view->current == s) view->current = static_cast<DBGSection*>(s->next != nullptr ? s->next : s->prev);
    Unlink(view->first, view->last, s);
    delete s;
    return true;
}

bool DebugViews_DeleteControl(const void* p) {
    DBGSection* s = nullptr;
    DBGControl* c = FindControl(p, &s);
    if (c == nullptr) return false;
    // Controls have no cursor, so unlinking is enough before the delete.
    Unlink(s->first, s->last, c);
    delete c;
    return true;
}

bool DebugViews_ViewExists(const void* p) { return FindView(p) != nullptr; }
bool DebugViews_SectionExists(const void* p) { return FindSection(p, nullptr) != nullptr; }
bool DebugViews_ControlExists(const void* p) { return FindControl(p, nullptr) != nullptr; }

bool DebugViews_SetView(const void* p) {
    DBGView* v = FindView(p);
    if (v == nullptr) return false;
    // Only the view changes; its section cursor stays as it was, so new controls go to the section
    // last current in it.
    g_DebugViews.current = v;
    return true;
}

bool DebugViews_SetSection(const void* p) {
    // Found in the lists before anything of it is read: a deleted or
    // foreign pointer changes nothing.
    DBGView* view = nullptr;
    DBGSection* s = FindSection(p, &view);
    if (s == nullptr) return false;
    // Both cursors move. With the section's alone, new controls would still go to whichever view
    // was current before.
    g_DebugViews.current = view;
    view->current = s;
    return true;
}

void DebugViews_FreeAll() {
    for (DBGView* v = g_DebugViews.first; v != nullptr;) {
        auto* next = static_cast<DBGView*>(v->next);
        delete v;
        v = next;
    }
    // Clears the list ends and the cursor together, so none of them is left pointing at a freed
    // view and the next Add starts from an empty list.
    g_DebugViews = VNDebugViewControl{};
}

// Splits "label:value,label:value"; an entry without a value gets the previous value plus one,
// starting from 0. "Red:5,Green,Blue:10" gives the values 5, 6 and 10. Spaces are kept, and null
// is treated like empty text, which gives one empty entry with the value 0.
void DebugViews_ParseSpecifier(const char* text, std::vector<std::string>* labels, std::vector<int64_t>* values) {
    int64_t next = 0;
    const char* p = text != nullptr ? text : "";
    for (;;) {
        const char* end = std::strchr(p, ',');
        const std::string entry = end != nullptr ? std::string(p, end) : std::string(p);
        // The first colon separates label and value, and strtoll reads what follows up to the
        // first character that is no digit. An entry such as "A:" has no digits there and gets 0.
        const size_t colon = entry.find(':');
        int64_t value = next;
        if (colon != std::string::npos) {
            // 64-bit decimals, saturating.
            errno = 0;
            const long long v = std::strtoll(entry.c_str() + colon + 1, nullptr, 10);
            value = int64_t(v);
        }
        labels->push_back(colon != std::string::npos ? entry.substr(0, colon) : entry);
        values->push_back(value);
        // Adding 1 to INT64_MAX would overflow, so entries after it repeat that value.
        next = value == INT64_MAX ? value : value + 1;
        if (end == nullptr) break;
        // A comma at the very end leaves an empty rest, which becomes one more entry with an empty
        // label.
        p = end + 1;
    }
}

// --- the builtins ----------------------------------------------------------------

namespace {

// The common signature of the builtins below. The two instance parameters have no names because
// none of the bodies uses them.
#define VN_DBG_BUILTIN(name) void name(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)

// An argument passed as undefined counts as left out, so a script can skip one and still give
// those after it.
bool Absent(int32_t argc, const RValue* args, int32_t i) {
    return i >= argc || RValue_Kind(&args[i]) == VALUE_UNDEFINED;
}
// Null means that no label was given; Made then uses the reference's name.
const char* LabelArg(int32_t argc, const RValue* args, int32_t i) {
    return Absent(argc, args, i) ? nullptr : Arg_GetString(argc, args, i);
}
double RealArg(int32_t argc, const RValue* args, int32_t i, double fallback) {
    return Absent(argc, args, i) ? fallback : Arg_GetReal(argc, args, i);
}
int32_t IntArg(int32_t argc, const RValue* args, int32_t i, int32_t fallback) {
    return Absent(argc, args, i) ? fallback : Arg_GetInt32(argc, args, i);
}

// Releases what the result held before overwriting it. Clearing all 64 bits first leaves no stale
// upper half where pointers are 32 bits wide.
void SetPointer(RValue& r, void* p) {
    RValue_FreeIfCounted(&r);
    r.v64 = 0;
    r.ptr = p;
    r.flags = 0;
    r.kind = VALUE_PTR;
}

// A value of another kind gives null, for which the pointer builtins answer false.
const void* PointerArg(int32_t argc, const RValue* args) {
    return argc >= 1 && RValue_Kind(&args[0]) == VALUE_PTR ? args[0].ptr : nullptr;
}

// The record a value names as a dbgref (a dbgref ref or a plain index).
DbgRef* RefOf(const RValue* v) {
    int32_t id;
    if (RValue_Kind(v) == VALUE_REF) {
        // A ref value carries its type in the upper 32 bits and the index in the lower 32. A ref
        // of another type is refused, as its index would pick an unrelated record.
        if (uint32_t(uint64_t(v->v64) >> 32) != kRefTypeDbgRef) return nullptr;
        id = int32_t(v->v64 & 0xFFFFFFFF);
    } else if (RValue_Kind(v) == VALUE_NUMBER || RValue_Kind(v) == VALUE_INT32 || RValue_Kind(v) == VALUE_INT64) {
        id = RValue_ToInt32(v);
    } else {
        return nullptr;
    }
    return DbgRef_Get(id);
}

// Calls make (ref) for the first argument: each valid element of an
// array, or the one reference; the result is the last control made.
template <class Make>
void ForEachRef(RValue& result, const RValue* first, Make make) {
    // Elements that name no reference are skipped: of three elements with a bad second one, the
    // first and third get controls and the third is returned. An array without a usable element
    // leaves the result as it was, while a single bad reference sets a null pointer.
    DBGControl* lastMade = nullptr;
    bool any = false;
    if (RValue_Kind(first) == VALUE_ARRAY && first->pRefArray != nullptr) {
        for (int32_t i = 0; i < first->pRefArray->length; ++i) {
            DbgRef* r = RefOf(&first->pRefArray->items[i]);
            if (r == nullptr) continue;
            lastMade = make(r);
            any = true;
        }
        if (any) SetPointer(result, lastMade);
        return;
    }
    DbgRef* r = RefOf(first);
    if (r == nullptr) {
        SetPointer(result, nullptr);
        return;
    }
    SetPointer(result, make(r));
}

template <class T>
T* Made(T* c, DbgRef* r, const char* label) {
    // r must not be null, since its name is the fallback label; the callers check this first. The
    // control is complete before it is added, and from then on the section owns it.
    c->ref = r;
    c->label = label != nullptr ? label : r->name;
    DebugViews_AddControl(c);
    return c;
}

// Stands in for arguments beyond argc, so the builtins can test an argument's kind without
// checking the count first.
const RValue kUndefinedValue = {{0.0}, 0, VALUE_UNDEFINED};
const RValue* ArgOr(int32_t argc, const RValue* args, int32_t i) { return i < argc ? &args[i] : &kUndefinedValue; }

VN_DBG_BUILTIN(F_DbgView) {
    const char* name = Arg_GetString(argc, args, 0);
    const bool visible = Arg_GetBool(argc, args, 1);
    SetPointer(result, DebugViews_AddView(name, visible, IntArg(argc, args, 2, -1), IntArg(argc, args, 3, -1),
                                          IntArg(argc, args, 4, 500), IntArg(argc, args, 5, 400)));
}

VN_DBG_BUILTIN(F_DbgSection) {
    const char* name = Arg_GetString(argc, args, 0);
    const bool open = Absent(argc, args, 1) ? true : Arg_GetBool(argc, args, 1);
    SetPointer(result, DebugViews_AddSection(name, open));
}

VN_DBG_BUILTIN(F_DbgSameLine) {
    (void)argc, (void)args;
    auto* c = new DBGSameLine();
    // Counts as a one-column control, so placed between two buttons it does not switch the
    // columns, and the second button can share the line of the first.
    c->fullWidth = true;
    DebugViews_AddControl(c);
    SetPointer(result, c);
}

// Gives each callback stored by CallbackRef a global variable name of its own.
int32_t s_hiddenCounter = 0;

// The reference a button's callback argument gives, or null (with the
// needs-to-be-function message when it may hold a function and cannot).
DbgRef* CallbackRef(const RValue* v, const char* message) {
    const uint32_t k = RValue_Kind(v);
    const bool scriptRef = k == VALUE_REF && (uint32_t(uint64_t(v->v64) >> 32) >> 24) == 0x01;
    // These are the kinds that may stand for a function, and they have to be callable at this
    // point. Any other kind except a ref gives null without a message.
    if (k == VALUE_NUMBER || k == VALUE_OBJECT || k == VALUE_INT32 || k == VALUE_INT64 || scriptRef) {
        if (!RValue_IsCallable(v)) {
            Error_Raise("%s", message);
            return nullptr;
        }
        // The longest result is 8 characters, a number of up to 11 and 2 more, which fits in 32
        // with the terminator.
        char name[32];
        std::snprintf(name, sizeof name, "@@DbgRef%d@@", s_hiddenCounter++);
        const int32_t slot = Variable_FindOrAddSlot(name);
        if (g_GlobalObject == nullptr) return nullptr;
        // A button reads its callback through a reference in each frame, so a function given
        // directly is first stored in a hidden global variable. The reference is created with the
        // same object, slot and index as the store, so it reads back this value.
        Variable_SetOnObject(g_GlobalObject, slot, INT32_MIN, v);
        return DbgRef_Get(DbgRef_Create(name, g_GlobalObject, slot, INT32_MIN));
    }
    // An existing reference is used as it is, without testing what it holds. The button's Draw
    // does that in each frame and disables the button while the value is not callable.
    if (k == VALUE_REF) return RefOf(v);
    return nullptr;
}

VN_DBG_BUILTIN(F_DbgButton) {
    // The callback is settled before the button is allocated; without one, no control is made and
    // the result is left as it was.
    DbgRef* f = CallbackRef(ArgOr(argc, args, 1), "argument 1 needs to be function");
    if (f == nullptr) return;
    const char* label = LabelArg(argc, args, 0);
    auto* b = new DBGButton();
    b->fullWidth = true;
    b->width = IntArg(argc, args, 2, 150);
    b->height = IntArg(argc, args, 3, 25);
    SetPointer(result, Made(b, f, label));
}

VN_DBG_BUILTIN(F_DbgSpriteButton) {
    DbgRef* f = CallbackRef(ArgOr(argc, args, 0), "argument 0 needs to be function");
    if (f == nullptr) return;
    DbgRef* sprite = RefOf(ArgOr(argc, args, 1));
    DbgRef* frame = RefOf(ArgOr(argc, args, 2));
    // Draw needs the sprite, the frame and the function together, so the button is not made
    // without both picture references.
    if (sprite == nullptr || frame == nullptr) return;
    auto* b = new DBGSpriteButton();
    b->functionRef = f;
    b->frameRef = frame;
    // Zero sizes select the frame's own crop size when drawn, and a zero part width or height the
    // whole crop.
    b->width = IntArg(argc, args, 3, 0);
    b->height = IntArg(argc, args, 4, 0);
    b->left = IntArg(argc, args, 5, 0);
    b->top = IntArg(argc, args, 6, 0);
    b->subWidth = IntArg(argc, args, 7, 0);
    b->subHeight = IntArg(argc, args, 8, 0);
    // The colours pass through a signed 32-bit argument with their bits unchanged. The defaults
    // are opaque black behind the picture and an opaque white tint, which leaves its colours as
    // they are.
    b->background = uint32_t(IntArg(argc, args, 9, int32_t(0xFF000000u)));
    b->tint = uint32_t(IntArg(argc, args, 10, int32_t(0xFFFFFFFFu)));
    SetPointer(result, Made(b, sprite, nullptr));
}

template <class T>
void Simple(RValue& result, int32_t argc, RValue* args) {
    // The label is read once and shared by the controls of an array; without one, each control is
    // named after its own reference.
    const char* label = LabelArg(argc, args, 1);
    ForEachRef(result, ArgOr(argc, args, 0), [&](DbgRef* r) { return Made(new T(), r, label); });
}

VN_DBG_BUILTIN(F_DbgCheckBox) { Simple<DBGCheckBox>(result, argc, args); }
VN_DBG_BUILTIN(F_DbgColour) { Simple<DBGColour>(result, argc, args); }
VN_DBG_BUILTIN(F_DbgWatch) { Simple<DBGWatch>(result, argc, args); }

VN_DBG_BUILTIN(F_DbgTextInput) {
    const char* label = LabelArg(argc, args, 1);
    const char* type = Absent(argc, args, 2) ? "s" : Arg_GetString(argc, args, 2);
    const char t = type != nullptr ? type[0] : 's';
    // Only the first letter counts: "int" gives 2, "real" gives 3 and "string" gives 1.
    // DBGTextInput::Draw uses the code to choose how typed text is converted.
    const int32_t valueType = t == 'd' || t == 'i' ? 2 : t == 'f' || t == 'g' || t == 'r' ? 3 : 1;
    ForEachRef(result, ArgOr(argc, args, 0), [&](DbgRef* r) {
        auto* c = new DBGTextInput();
        c->valueType = valueType;
        return Made(c, r, label);
    });
}

// Truncates toward zero, saturating at the 32-bit range.
int32_t ToInt32Saturating(double v) {
    // NaN fails both comparisons below and would reach the cast, which is undefined for it.
    if (std::isnan(v)) return 0;
    if (v >= 2147483647.0) return INT32_MAX;
    if (v <= -2147483648.0) return INT32_MIN;
    return int32_t(v);
}

// Without limits a slider spans every real: the lowest default is the most
// negative double, not the smallest positive one, so that zero and negative
// values lie inside; the integer slider then spans the 32-bit range.
template <bool Integer>
void Slider(RValue& result, int32_t argc, RValue* args) {
    const double lo = RealArg(argc, args, 1, -1.7976931348623157e308);
    const double hi = RealArg(argc, args, 2, 1.7976931348623157e308);
    const char* label = LabelArg(argc, args, 3);
    // The default of -1 selects the continuous slider; 0 and above select step positions when
    // drawn.
    const double step = RealArg(argc, args, 4, -1);
    ForEachRef(result, ArgOr(argc, args, 0), [&](DbgRef* r) {
        DBGSlider* c = Integer ? new DBGSliderInt() : new DBGSlider();
        if (Integer) {
            // The integer slider keeps its limits and step in the same fields as the real one, but
            // truncated first: a step of 2.9 becomes 2.
            c->minimum = ToInt32Saturating(lo), c->maximum = ToInt32Saturating(hi), c->step = ToInt32Saturating(step);
        } else {
            c->minimum = lo, c->maximum = hi, c->step = step;
        }
        return Made(c, r, label);
    });
}
VN_DBG_BUILTIN(F_DbgSlider) { Slider<false>(result, argc, args); }
VN_DBG_BUILTIN(F_DbgSliderInt) { Slider<true>(result, argc, args); }

std::string TextOf(const RValue* v) {
    RValue copy = *v;
    const char* s = RValue_Kind(v) == VALUE_STRING ? RValue_StringText(v) : nullptr;
    if (s != nullptr) return s;
    (void)copy;
    char buffer[64];
    if (RValue_Kind(v) == VALUE_NUMBER) {
        // %g drops trailing zeros, so 2.0 is labelled 2 and 0.25 stays 0.25.
        std::snprintf(buffer, sizeof buffer, "%g", v->val);
        return buffer;
    }
    return std::string();
}

VN_DBG_BUILTIN(F_DbgDropDown) {
    const RValue* entries = ArgOr(argc, args, 1);
    const bool valuesGiven = RValue_Kind(entries) == VALUE_ARRAY && entries->pRefArray != nullptr;
    const RValue* third = ArgOr(argc, args, 2);
    // The third argument has two roles. An array holds the names for the values and moves the
    // label to the fourth place; anything else is the label itself.
    const bool nameArray = argc >= 3 && RValue_Kind(third) == VALUE_ARRAY && third->pRefArray != nullptr;
    // A specifier string already contains its labels, so a separate name array is accepted only
    // along with a value array.
    if (nameArray && !valuesGiven) {
        Error_Raise("dbg_drop_down :: when value array is not provided, label array is not supported.");
        return;
    }
    const char* label = nameArray ? LabelArg(argc, args, 3) : LabelArg(argc, args, 2);
    std::vector<std::string> labels;
    std::vector<int64_t> integers;
    std::string spec;
    if (!valuesGiven) {
        const char* text = Arg_GetString(argc, args, 1);
        spec = text != nullptr ? text : "";
        // The string is parsed once, and each control made below gets its own copy of the lists.
        DebugViews_ParseSpecifier(spec.c_str(), &labels, &integers);
    }
    ForEachRef(result, ArgOr(argc, args, 0), [&](DbgRef* r) {
        auto* c = new DBGDropDown();
        if (valuesGiven) {
            c->integerValues = false;
            const RefCountedArray* a = entries->pRefArray;
            for (int32_t i = 0; i < a->length; ++i) {
                RValue copy{};
                // The copy is not released here: it passes into the control's vector, and the
                // DBGDropDown destructor releases it.
                RValue_CopyInit(&copy, &a->items[i]);
                c->values.push_back(copy);
                std::string name;
                // A name array shorter than the values leaves the remaining names empty. A label
                // is still added for each value, because drawing counts the entries by their
                // labels and uses the same index for both lists.
                if (nameArray && i < third->pRefArray->length) name = TextOf(&third->pRefArray->items[i]);
                else if (!nameArray) name = TextOf(&a->items[i]);
                c->labels.push_back(name);
            }
        } else {
            c->labels = labels;
            c->integers = integers;
            c->itemText = spec;
        }
        return Made(c, r, label);
    });
}

VN_DBG_BUILTIN(F_DbgSprite) {
    const RValue* sprites = ArgOr(argc, args, 0);
    const RValue* frames = ArgOr(argc, args, 1);
    const char* label = LabelArg(argc, args, 2);
    // The default of -1 is below 1, so drawing uses the frame's crop size.
    const int32_t w = IntArg(argc, args, 3, -1), h = IntArg(argc, args, 4, -1);
    auto make = [&](DbgRef* s, DbgRef* f) {
        auto* c = new DBGSprite();
        c->frameRef = f;
        c->width = w, c->height = h;
        return Made(c, s, label);
    };
    if (RValue_Kind(sprites) == VALUE_ARRAY && RValue_Kind(frames) == VALUE_ARRAY && sprites->pRefArray != nullptr &&
        frames->pRefArray != nullptr) {
        // Sprites and frames are paired by index up to the shorter array: three sprites and two
        // frames give at most two controls. A pair with an unusable reference on either side is
        // skipped.
        const int32_t n = std::min(sprites->pRefArray->length, frames->pRefArray->length);
        DBGControl* lastMade = nullptr;
        for (int32_t i = 0; i < n; ++i) {
            DbgRef* s = RefOf(&sprites->pRefArray->items[i]);
            DbgRef* f = RefOf(&frames->pRefArray->items[i]);
            if (s != nullptr && f != nullptr) lastMade = make(s, f);
        }
        if (lastMade != nullptr) SetPointer(result, lastMade);
        return;
    }
    DbgRef* s = RefOf(sprites);
    DbgRef* f = RefOf(frames);
    // Also reached when only one of the two arguments is an array; RefOf gives null for an array,
    // so the result is a null pointer and no control is made.
    SetPointer(result, s != nullptr && f != nullptr ? make(s, f) : nullptr);
}

template <class T>
void TextControl(RValue& result, int32_t argc, RValue* args, float alignment) {
    const RValue* first = ArgOr(argc, args, 0);
    auto setup = [&](T* c) {
        c->fullWidth = true;
        // The test is made at compile time, so the assignment is not compiled into the DBGText
        // version.
        if constexpr (std::is_same_v<T, DBGTextSeparator>) c->alignment = alignment;
    };
    // An array or a ref gives live text that is read again in each frame. Any other argument, a
    // plain number included, is turned into fixed text, although RefOf would accept a number as an
    // index.
    if (RValue_Kind(first) == VALUE_ARRAY || RValue_Kind(first) == VALUE_REF) {
        ForEachRef(result, first, [&](DbgRef* r) {
            T* c = new T();
            setup(c);
            return Made(c, r, nullptr);
        });
        return;
    }
    T* c = new T();
    setup(c);
    const char* text = Arg_GetString(argc, args, 0);
    c->label = text != nullptr ? text : "";
    DebugViews_AddControl(c);
    SetPointer(result, c);
}
VN_DBG_BUILTIN(F_DbgText) { TextControl<DBGText>(result, argc, args, 0); }
VN_DBG_BUILTIN(F_DbgTextSeparator) {
    const int32_t a = IntArg(argc, args, 1, 0);
    // 1 centres the text and 2 aligns it right; any other number leaves it on the left.
    TextControl<DBGTextSeparator>(result, argc, args, a == 1 ? 0.5f : a == 2 ? 1.0f : 0.0f);
}

VN_DBG_BUILTIN(F_DbgAddFontGlyphs) {
    (void)result;
    const char* name = Arg_GetString(argc, args, 0);
    const int32_t size = IntArg(argc, args, 1, 8), range = IntArg(argc, args, 2, -1);
    if (name == nullptr) return;
    int32_t length = 0;
    uint8_t* bytes = nullptr;
    // A file in the save area takes precedence over a bundled one of the same name.
    if (LoadSave_SaveFileExists(name)) bytes = LoadSave_ReadSaveFile(name, &length);
    else if (LoadSave_BundleFileExists(name)) bytes = LoadSave_ReadBundleFile(name, &length);
    if (bytes == nullptr) return;
    // The queue now owns the bytes, so they are not freed here.
    DebugOverlay_QueueFont(bytes, length, size, range, name);
}

// Makes a builtin that passes its pointer argument to one function and returns the answer as a
// bool. With a null pointer the call is skipped and the result is false.
#define VN_DBG_POINTER_BUILTIN(name, call)        \
    VN_DBG_BUILTIN(name) {                        \
        const void* p = PointerArg(argc, args);   \
        RValue_SetBool(&result, p != nullptr && call(p)); \
    }
VN_DBG_POINTER_BUILTIN(F_DbgControlDelete, DebugViews_DeleteControl)
VN_DBG_POINTER_BUILTIN(F_DbgControlExists, DebugViews_ControlExists)
VN_DBG_POINTER_BUILTIN(F_DbgSectionDelete, DebugViews_DeleteSection)
VN_DBG_POINTER_BUILTIN(F_DbgSectionExists, DebugViews_SectionExists)
VN_DBG_POINTER_BUILTIN(F_DbgSetSection, DebugViews_SetSection)
VN_DBG_POINTER_BUILTIN(F_DbgViewDelete, DebugViews_DeleteView)
VN_DBG_POINTER_BUILTIN(F_DbgViewExists, DebugViews_ViewExists)
VN_DBG_POINTER_BUILTIN(F_DbgSetView, DebugViews_SetView)

struct QueuedFont {
    // Owned by the queue until DebugOverlay_TakeNewestFont hands it over or
    // DebugOverlay_FreeFontQueue frees it.
    uint8_t* bytes;
    int32_t size, pixelSize, range;
    std::string name;
};
std::vector<QueuedFont>& FontQueue() {
    // Allocated on first use and never destroyed, so the queue stays usable while other static
    // objects are being torn down at exit.
    static auto* q = new std::vector<QueuedFont>();
    return *q;
}

}  // namespace

// bytes must be a memory-manager block, as whatever remains in the queue is released with VN_FREE.
void DebugOverlay_QueueFont(uint8_t* bytes, int32_t size, int32_t pixelSize, int32_t range, const char* name) {
    FontQueue().push_back({bytes, size, pixelSize, range, name != nullptr ? name : ""});
}

int32_t DebugOverlay_QueuedFontCount() { return int32_t(FontQueue().size()); }

bool DebugOverlay_TakeNewestFont(uint8_t** bytes, int32_t* size, int32_t* pixelSize, int32_t* range,
                                 std::string* name) {
    std::vector<QueuedFont>& q = FontQueue();
    // The outputs are left unwritten when the queue is empty.
    if (q.empty()) return false;
    // Fonts come out in reverse order of queueing. The entry is copied because pop_back destroys
    // the original; the caller then owns the bytes.
    const QueuedFont f = q.back();
    *name = f.name;
    q.pop_back();
    *bytes = f.bytes;
    *size = f.size;
    *pixelSize = f.pixelSize;
    *range = f.range;
    return true;
}

void DebugOverlay_FreeFontQueue() {
    // Only fonts still queued are freed; those already taken belong to their takers. Clearing the
    // list keeps a second call from freeing the blocks again.
    for (QueuedFont& f : FontQueue()) VN_FREE(f.bytes);
    FontQueue().clear();
}

BuiltinScriptFn DebugViews_BuiltinBody(const char* name) {
    struct Row {
        const char* name;
        BuiltinScriptFn function;
    };
    // Both spellings, dbg_colour and dbg_color, lead to the same function.
    static const Row kRows[] = {
        {"ref_create", F_RefCreate},
        {"dbg_view", F_DbgView},
        {"dbg_section", F_DbgSection},
        {"dbg_same_line", F_DbgSameLine},
        {"dbg_button", F_DbgButton},
        {"dbg_sprite_button", F_DbgSpriteButton},
        {"dbg_checkbox", F_DbgCheckBox},
        {"dbg_colour", F_DbgColour},
        {"dbg_color", F_DbgColour},
        {"dbg_watch", F_DbgWatch},
        {"dbg_text_input", F_DbgTextInput},
        {"dbg_slider", F_DbgSlider},
        {"dbg_slider_int", F_DbgSliderInt},
        {"dbg_drop_down", F_DbgDropDown},
        {"dbg_sprite", F_DbgSprite},
        {"dbg_text", F_DbgText},
        {"dbg_text_separator", F_DbgTextSeparator},
        {"dbg_add_font_glyphs", F_DbgAddFontGlyphs},
        {"dbg_control_delete", F_DbgControlDelete},
        {"dbg_control_exists", F_DbgControlExists},
        {"dbg_section_delete", F_DbgSectionDelete},
        {"dbg_section_exists", F_DbgSectionExists},
        {"dbg_set_section", F_DbgSetSection},
        {"dbg_view_delete", F_DbgViewDelete},
        {"dbg_view_exists", F_DbgViewExists},
        {"dbg_set_view", F_DbgSetView},
    };
    if (name == nullptr) return nullptr;
    // A linear search for the exact name, upper and lower case distinguished; an unknown name
    // gives null, which the caller has to expect.
    for (const Row& row : kRows)
        if (std::strcmp(row.name, name) == 0) return row.function;
    return nullptr;
}
