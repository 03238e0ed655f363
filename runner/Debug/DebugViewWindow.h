// The "DebugView" overlay window: every script-made view drawn as a UI
// window of its own, sections as collapsing headers with Copy and Paste,
// controls in one or two columns. Main thread only, inside the UI frame.
#pragma once

#include <cstddef>

#include "runner/Code/RValue.h"

struct DBGSection;
struct DBGDropDown;

// The section's values as a pretty JSON object on the clipboard.
void DebugViews_CopySection(const DBGSection* section);
// The clipboard's JSON object offered member by member to every control of
// the section; false (nothing changed) when the clipboard holds no object.
bool DebugViews_PasteSection(const DBGSection* section);
// The same with the text given (outside text: anything may arrive).
bool DebugViews_PasteText(const DBGSection* section, const char* text, size_t length);
// The entry a drop-down shows for value: the first whose value equals it,
// else 0.
int32_t DebugViews_DropDownShown(const DBGDropDown* control, const RValue* value);
