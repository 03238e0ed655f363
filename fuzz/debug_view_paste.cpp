// Coverage-guided fuzz target of a debug-view section's Paste: any bytes as
// the clipboard's text, parsed as JSON and offered member by member to a
// section of every value control, each bound to a member of one struct.
#include <cstddef>
#include <cstdint>

#include "fuzz/FuzzInit.h"
#include "runner/Code/GC.h"
#include "runner/Debug/DebugRefs.h"
#include "runner/Debug/DebugViewWindow.h"
#include "runner/Debug/DebugViews.h"
#include "runner/Function/Json.h"
#include "runner/Variable/GlobalObject.h"
#include "runner/Variable/ObjectTable.h"
#include "runner/Variable/QXObjectBase.h"
#include "runner/Variable/VariableNames.h"

namespace {

DBGSection* s_section = nullptr;

template <class T>
T* Bound(QXObjectBase* target, const char* member) {
    T* c = new T();
    c->ref = DbgRef_Get(DbgRef_Create(member, target, Variable_FindOrAddSlot(member), INT32_MIN));
    c->label = member;
    DebugViews_AddControl(c);
    return c;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Fuzz_InitQuietEngine();
    ObjectTable_Init();
    g_GCCurrentGeneration = 4;
    GlobalObject_Create(0);
    g_GCCurrentGeneration = 0;
    JSON_Init();
    QXObjectBase* values = QXObjectBase::Alloc(0, kDefaultMemberKindUnset, OBJECT_KIND_STRUCT);
    AddGlobalObject(values);
    Bound<DBGCheckBox>(values, "flag");
    Bound<DBGColour>(values, "colour");
    Bound<DBGDropDown>(values, "level")->integers = {0, 10, 11};
    Bound<DBGSlider>(values, "speed");
    Bound<DBGSliderInt>(values, "count");
    Bound<DBGTextInput>(values, "name");
    Bound<DBGSprite>(values, "sprite")->frameRef =
        DbgRef_Get(DbgRef_Create("frame", values, Variable_FindOrAddSlot("frame"), INT32_MIN));
    s_section = g_DebugViews.current->current;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static unsigned inputs = 0;
    DebugViews_PasteText(s_section, reinterpret_cast<const char*>(data), size);
    if (++inputs % 256 == 0) GC_CollectAll();
    return 0;
}
