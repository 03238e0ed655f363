/*
 * Builds the values that keyframes hold as script objects and looks after the memory and curves
 * they refer to. The constructors of the derived keys register their script class through
 * SetupKeyClass, which pairs a property table with the prototype slot of the same row. Text
 * setters store heap copies that the destructors free. Keys with a curve extend the collector's
 * Mark so that the curve is queued along with the key.
 */
#include "runner/Sequence/TrackKeys.h"

#include <cstdlib>
#include <cstring>

#include "runner/Code/GC.h"
#include "runner/Sequence/AnimCurve.h"
#include "runner/Sequence/TrackKeyProperties.h"

namespace track_keys_impl {

// Null stays null, and a failed allocation also gives null, so a stored text may be null in both
// cases. The result comes from malloc and has to be released with free.
char* KeyDupText(const char* text) {
    if (text == nullptr) return nullptr;
    const size_t n = std::strlen(text) + 1;
    char* copy = static_cast<char*>(std::malloc(n));
    if (copy != nullptr) std::memcpy(copy, text, n);
    return copy;
}

// One shared prototype per script class.
QXObjectBase* g_KeyPrototypes[15] = {};

// The row picks both the property table and the prototype slot, so the two must agree: row 4 pairs
// the text table with g_KeyPrototypes[4]. The slot goes in by address, which makes all keys of one
// row work with the same prototype pointer.
void SetupKeyClass(QXObjectBase* key, int32_t row, const char* className, const char* prototypeName) {
    int32_t count = 0;
    const NativeClassProperty* rows = TrackKey_PropertyRows(row, &count);
    SequenceFamily_InitClass(key, &g_KeyPrototypes[row], className, prototypeName, rows, count);
}

}  // namespace track_keys_impl
using namespace track_keys_impl;

// Sets only the object kind. Registration is left to the derived constructors, so a derived key is
// not first set up with the table of row 0.
CTrackKeyBase::CTrackKeyBase() { SetKind(OBJECT_KIND_TRACK_KEY); }

void CTrackKeyBase::RegisterScriptProperties() {
    SetupKeyClass(this, 0, "SequenceKeyframeData", "SequenceKeyframeDataPrototype");
}

// During construction a virtual call reaches only the class being built; the qualified name makes
// that explicit. The other derived keys follow the same pattern.
CGraphicTrackKey::CGraphicTrackKey() { CGraphicTrackKey::RegisterScriptProperties(); }
void CGraphicTrackKey::RegisterScriptProperties() {
    SetupKeyClass(this, 1, "SequenceGraphicKeyframeData", "SequenceGraphicKeyframeDataPrototype");
}
CInstanceTrackKey::CInstanceTrackKey() { CInstanceTrackKey::RegisterScriptProperties(); }
void CInstanceTrackKey::RegisterScriptProperties() {
    SetupKeyClass(this, 2, "SequenceInstanceKeyframeData", "SequenceInstanceKeyframeDataPrototype");
}
CParticleTrackKey::CParticleTrackKey() { CParticleTrackKey::RegisterScriptProperties(); }
void CParticleTrackKey::RegisterScriptProperties() {
    SetupKeyClass(this, 3, "SequenceParticleKeyframeData", "SequenceParticleKeyframeDataPrototype");
}
CTextTrackKey::CTextTrackKey() { CTextTrackKey::RegisterScriptProperties(); }
CTextTrackKey::~CTextTrackKey() { std::free(text); }
void CTextTrackKey::RegisterScriptProperties() {
    SetupKeyClass(this, 4, "SequenceTextKeyframeData", "SequenceTextKeyframeDataPrototype");
}
// The old copy is freed before the new one is made, so value must not point into the current text.
// Passing null clears the text.
void CTextTrackKey::SetText(const char* value) {
    std::free(text);
    text = KeyDupText(value);
}
CSequenceTrackKey::CSequenceTrackKey() { CSequenceTrackKey::RegisterScriptProperties(); }
void CSequenceTrackKey::RegisterScriptProperties() {
    SetupKeyClass(this, 5, "SequenceSequenceKeyframeData", "SequenceSequenceKeyframeDataPrototype");
}
CAudioTrackKey::CAudioTrackKey() { CAudioTrackKey::RegisterScriptProperties(); }
void CAudioTrackKey::RegisterScriptProperties() {
    SetupKeyClass(this, 6, "SequenceAudioKeyframeData", "SequenceAudioKeyframeDataPrototype");
}
CSpriteFramesTrackKey::CSpriteFramesTrackKey() { CSpriteFramesTrackKey::RegisterScriptProperties(); }
void CSpriteFramesTrackKey::RegisterScriptProperties() {
    SetupKeyClass(this, 7, "SequenceSpriteFramesKeyframeData", "SequenceSpriteFramesKeyframeDataPrototype");
}
CBoolTrackKey::CBoolTrackKey() { CBoolTrackKey::RegisterScriptProperties(); }
void CBoolTrackKey::RegisterScriptProperties() {
    SetupKeyClass(this, 8, "SequenceBoolKeyframeData", "SequenceBoolKeyframeDataPrototype");
}
CStringTrackKey::CStringTrackKey() { CStringTrackKey::RegisterScriptProperties(); }
CStringTrackKey::~CStringTrackKey() { std::free(value); }
void CStringTrackKey::RegisterScriptProperties() {
    SetupKeyClass(this, 9, "SequenceStringKeyframeData", "SequenceStringKeyframeDataPrototype");
}
void CStringTrackKey::SetValue(const char* text) {
    std::free(value);
    value = KeyDupText(text);
}

// Both sources are looked at regardless of curveEmbedded, so a key that has a listed curve and an
// embedded one queues both. An index without a listed curve yields null and is skipped.
void TrackKeyCurve_Mark(const TrackKeyCurve& c) {
    if (CAnimCurve* listed = CAnimCurveManager::GetCurve(c.curve)) GC_AddToMarkStack(listed, false);
    if (c.embeddedCurve != nullptr) GC_AddToMarkStack(c.embeddedCurve, false);
}

bool CSequenceTrackKey::Mark(uint32_t* markBits, int32_t bitCount) {
    // The nested sequence is kept by the sequence table while listed.
    return QXObjectBase::Mark(markBits, bitCount);
}

CColorTrackKey::CColorTrackKey() { CColorTrackKey::RegisterScriptProperties(); }
void CColorTrackKey::RegisterScriptProperties() {
    SetupKeyClass(this, 10, "SequenceColourKeyframeData", "SequenceColourKeyframeDataPrototype");
}
// The curve is queued only after the base Mark returns true; a false result is passed on and the
// curve is left alone. The real and audio-effect keys do the same.
bool CColorTrackKey::Mark(uint32_t* markBits, int32_t bitCount) {
    if (!QXObjectBase::Mark(markBits, bitCount)) return false;
    TrackKeyCurve_Mark(curve);
    return true;
}
CRealTrackKey::CRealTrackKey() { CRealTrackKey::RegisterScriptProperties(); }
void CRealTrackKey::RegisterScriptProperties() {
    SetupKeyClass(this, 11, "SequenceRealKeyframeData", "SequenceRealKeyframeDataPrototype");
}
bool CRealTrackKey::Mark(uint32_t* markBits, int32_t bitCount) {
    if (!QXObjectBase::Mark(markBits, bitCount)) return false;
    TrackKeyCurve_Mark(curve);
    return true;
}
CAudioEffectTrackKey::CAudioEffectTrackKey() { CAudioEffectTrackKey::RegisterScriptProperties(); }
void CAudioEffectTrackKey::RegisterScriptProperties() {
    SetupKeyClass(this, 12, "SequenceAudioEffectKeyframeData", "SequenceAudioEffectKeyframeDataPrototype");
}
bool CAudioEffectTrackKey::Mark(uint32_t* markBits, int32_t bitCount) {
    if (!QXObjectBase::Mark(markBits, bitCount)) return false;
    TrackKeyCurve_Mark(curve);
    return true;
}
CMessageEventKey::CMessageEventKey() { CMessageEventKey::RegisterScriptProperties(); }
// Each message is its own allocation, so the strings go first and the array that points to them
// last. Null entries are harmless to free.
CMessageEventKey::~CMessageEventKey() {
    for (int32_t i = 0; i < count; ++i) std::free(messages[i]);
    std::free(messages);
}
void CMessageEventKey::RegisterScriptProperties() {
    SetupKeyClass(this, 13, "SequenceMessageEventKeyframeData", "SequenceMessageEventKeyframeDataPrototype");
}
// On the first call messages is null and realloc acts as malloc. If growing fails, the old array
// and count stay valid and the message is dropped. Null text is stored as an empty string, and
// count rises only once the larger array is in place.
void CMessageEventKey::AddMessage(const char* text) {
    auto* grown = static_cast<char**>(std::realloc(messages, sizeof(char*) * size_t(count + 1)));
    if (grown == nullptr) return;
    messages = grown;
    messages[count++] = KeyDupText(text != nullptr ? text : "");
}
// This class has no table of its own: it registers with row 0, sharing the base key's prototype.
// The member "event" is therefore added to each object separately.
CMomentEventKey::CMomentEventKey() {
    CTrackKeyBase::RegisterScriptProperties();
    AddReal("event", -1.0, 0);
}
CMomentEventKey::~CMomentEventKey() { std::free(name); }
void CMomentEventKey::SetName(const char* text) {
    std::free(name);
    name = KeyDupText(text);
}
