// UI elements as script structs: the readers that build a panel's elements
// from a "layerElements" array, and the writers behind each element's
// ToStruct. Values are read with the builtin argument readers, so their
// errors name the builtin that is running.
#pragma once

#include <cstdint>
#include <vector>

#include "runner/UILayer/UILayer.h"

struct RValue;
class QXObjectBase;

// The member names a reader has taken from one element struct.
using FlexStructUsedKeys = std::vector<int32_t>;

// Optional readers: the member's value through the reader when present
// (the key is then used), else the default.
int32_t FlexStruct_GetInt(QXObjectBase* s, FlexStructUsedKeys* used, const char* key, int32_t fallback);
float FlexStruct_GetReal(QXObjectBase* s, FlexStructUsedKeys* used, const char* key, float fallback);
bool FlexStruct_GetBool(QXObjectBase* s, FlexStructUsedKeys* used, const char* key, bool fallback);
// Required readers: a missing key raises "Required key '%s' missing in
// flexpanel struct"; *ok is false after any error.
using FlexStructConverter = int32_t (*)(const RValue* value);
int32_t FlexStruct_GetRequired(QXObjectBase* s, FlexStructUsedKeys* used, const char* key, FlexStructConverter convert,
                               bool* ok);
const char* FlexStruct_GetRequiredString(QXObjectBase* s, FlexStructUsedKeys* used, const char* key, bool* ok);
// The anchor value of a name ("TopLeft" … "Custom"); an unknown name raises
// "Invalid enum constant '%s' in flexpanel struct" and gives -1.
int32_t FlexStruct_ParseOrigin(const RValue* value);
// The anchor name of a value; null when it has none.
const char* FlexStruct_OriginName(int32_t value);

// Each reader takes the flex keys first, then its kind's keys; null after
// an error (nothing made).
vn::uilayer::ElementFlexProperties FlexStruct_ReadFlexProperties(QXObjectBase* s, FlexStructUsedKeys* used, bool* ok);
std::unique_ptr<vn::uilayer::UILayerInstance> FlexStruct_ReadInstance(QXObjectBase* s, FlexStructUsedKeys* used);
std::unique_ptr<vn::uilayer::UILayerSequenceGraphic> FlexStruct_ReadSequence(QXObjectBase* s, FlexStructUsedKeys* used);
std::unique_ptr<vn::uilayer::UILayerSpriteGraphic> FlexStruct_ReadSprite(QXObjectBase* s, FlexStructUsedKeys* used);
std::unique_ptr<vn::uilayer::UILayerTextItem> FlexStruct_ReadText(QXObjectBase* s, FlexStructUsedKeys* used);
// Appends to the container one element per item of array, in order; stops
// at the first error. A non-array value reads nothing.
void FlexStruct_ReadElements(vn::uilayer::UILayerContainer* container, const RValue* array);

void FlexStruct_WriteFlexProperties(const vn::uilayer::ElementFlexProperties& flex, QXObjectBase* s);
void FlexStruct_WriteInstance(const vn::uilayer::UILayerInstance& e, QXObjectBase* s);
void FlexStruct_WriteSequence(const vn::uilayer::UILayerSequenceGraphic& e, QXObjectBase* s);
void FlexStruct_WriteSprite(const vn::uilayer::UILayerSpriteGraphic& e, QXObjectBase* s);
void FlexStruct_WriteText(const vn::uilayer::UILayerTextItem& e, QXObjectBase* s);

// The struct form of a node with "layerElements" or "clipContent": the node
// gets a UI flex panel as its owner (when it has none) whose elements are
// replaced by those of the array.
void UILayer_ApplyStructElements(YGNodeRef node, const RValue* elements, bool clip, bool hasClip);
// Writes "layerElements" and "clipContent" of a UI-owned node into s.
void UILayer_WriteStructElements(YGNodeRef node, QXObjectBase* s);
