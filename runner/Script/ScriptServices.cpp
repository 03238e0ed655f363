/*
 * Forwards script and code object requests through one process-wide table of function pointers, so
 * callers need no link to the functions behind it. Script_SetServices replaces the whole table,
 * and each forwarder tests its own pointer before calling. A missing entry therefore gives a
 * neutral answer such as 0, false, -1 or null, and a partly filled table works too.
 */
#include "runner/Script/ScriptServices.h"

namespace {

// The empty braces set every pointer to null, which the forwarders rely on before anything is
// installed.
ScriptServices s_services{};

}  // namespace

void Script_SetServices(const ScriptServices* services) {
    s_services = services != nullptr ? *services : ScriptServices{};
}

int32_t ScriptHook_Number() { return s_services.number != nullptr ? s_services.number() : 0; }
bool ScriptHook_Exists(int32_t index) { return s_services.exists != nullptr && s_services.exists(index); }
const char* ScriptHook_Name(int32_t index) {
    return s_services.name != nullptr ? s_services.name(index) : "<undefined>";
}
int32_t ScriptHook_Find(const char* name) { return s_services.find != nullptr ? s_services.find(name) : -1; }
int32_t ScriptHook_FindByName(const char* name) {
    return s_services.findByName != nullptr ? s_services.findByName(name) : -1;
}
bool ScriptHook_Call(int32_t index, CInstance* self, CInstance* other, int32_t argc, RValue* result, RValue* args) {
    // When the call service is absent, && stops early and result is not written, so check the
    // return value before reading it.
    return s_services.call != nullptr && s_services.call(index, self, other, argc, result, args);
}
bool ScriptHook_Perform(int32_t index, CInstance* self, CInstance* other, int32_t argc, RValue* result,
                        const RefCountedArray* arguments) {
    return s_services.perform != nullptr && s_services.perform(index, self, other, argc, result, arguments);
}

CCode* CodeHook_New(int32_t codeIndex, int32_t kind) {
    return s_services.codeNew != nullptr ? s_services.codeNew(codeIndex, kind) : nullptr;
}
void CodeHook_Delete(CCode* code) {
    // Without the delete service a non-null object stays alive, so destroy code objects before
    // removing the services.
    if (code != nullptr && s_services.codeDelete != nullptr) s_services.codeDelete(code);
}
int32_t CodeHook_Add(int32_t codeIndex, int32_t kind) {
    return s_services.codeAdd != nullptr ? s_services.codeAdd(codeIndex, kind) : -1;
}
CCode* CodeHook_Get(int32_t index) { return s_services.codeGet != nullptr ? s_services.codeGet(index) : nullptr; }
int32_t CodeHook_Index(const CCode* code) {
    // && binds tighter than ?:, so both tests must pass before the service sees code.
    return code != nullptr && s_services.codeIndex != nullptr ? s_services.codeIndex(code) : -1;
}
bool CodeHook_Execute(CInstance* self, CInstance* other, CCode* code, RValue* result, bool withFlag) {
    // Unlike CodeHook_Index, this passes a null code on to the service.
    return s_services.codeExecute != nullptr && s_services.codeExecute(self, other, code, result, withFlag);
}
const char* CodeHook_RunningName() {
    return s_services.codeRunningName != nullptr ? s_services.codeRunningName() : nullptr;
}
