/*
 * Follows a script error from the thrown value to the end of the process. The value travels inside
 * a native exception; for runtime errors it is a struct built here with message, line and stack
 * texts. A compiled catch uses ScriptTry to put the collector's root stack back before its body
 * runs. An exception that reaches the unhandled path goes to the registered handler, or else to a
 * JSON or dialog report, and then the process ends with a status. The handler, the JSON switch and
 * the JSON writer are globals, so they must be set before that path is entered.
 */
#include "runner/Code/Exception.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "runner/Code/Arguments.h"
#include "runner/Code/Array.h"
#include "runner/Code/CallStack.h"
#include "runner/Code/Console.h"
#include "runner/Code/Conversion.h"
#include "runner/Code/Error.h"
#include "runner/Code/NumberText.h"
#include "runner/Code/ScriptCall.h"
#include "runner/Platform/HashMap.h"
#include "runner/Platform/MemoryManager.h"
#include "runner/Variable/GlobalObject.h"
#include "runner/Variable/JSObject.h"
#include "runner/Variable/QXObjectBase.h"
#include "runner/Variable/ScriptRef.h"

bool g_JsonErrors = false;
RValue g_ExceptionUnhandledHandler = {{0.0}, 0, VALUE_UNDEFINED};

namespace {

constexpr const char* kExceptionClassName = "QXVNLException";

const RValue kUndefined = {{0.0}, 0, VALUE_UNDEFINED};

// The object of an object value, or null.
QXObjectBase* ObjectOf(const RValue* v) { return RValue_Kind(v) == VALUE_OBJECT ? v->pObj : nullptr; }

// A method value: an object value holding a method object.
bool IsMethodValue(const RValue* v) {
    const QXObjectBase* o = ObjectOf(v);
    return o != nullptr && o->kind == OBJECT_KIND_SCRIPTREF;
}

// Goes by the class name's text, so any object with that class name passes, whatever members it
// has. Readers of the struct therefore still check each member's presence and kind.
bool IsExceptionStruct(const RValue* v) {
    const QXObjectBase* o = ObjectOf(v);
    return o != nullptr && o->className != nullptr && std::strcmp(o->className, kExceptionClassName) == 0;
}

// The pointer belongs to the value's string and is good only while the value keeps it. Null and
// non-string values read as an empty text.
const char* StringTextOf(const RValue* v) {
    return v != nullptr && RValue_Kind(v) == VALUE_STRING ? RefCountedString_Text(v->pRefString) : "";
}

// The script language's text of any value ("true", "0.5", the struct text).
std::string ValueText(const RValue* v) {
    RValue text;
    JS_ToString(&text, v);
    // The characters are copied out before the release below, which may drop the last reference to
    // the string.
    std::string out = RValue_Kind(&text) == VALUE_STRING ? RefCountedString_Text(text.pRefString) : "";
    RValue_FreeIfCounted(&text);
    return out;
}

}  // namespace

// --- the exception -----------------------------------------------------------

QXVNLException::QXVNLException(const RValue* thrown) { RValue_CopyInit(&value, thrown); }

// Takes a reference of its own, because a native throw may copy the exception and each copy's
// destructor releases one.
QXVNLException::QXVNLException(const QXVNLException& other) { RValue_CopyInit(&value, &other.value); }

QXVNLException::~QXVNLException() { RValue_Destroy(&value); }

void Exception_MakeStruct(RValue* result, CInstance* /*self*/, CInstance* /*other*/, const char* message,
                          const char* longMessage, const char* script, int32_t line, char** stackTexts,
                          int32_t count) {
    JS_NewStruct(result);
    QXObjectBase* s = result->pObj;
    QXObjectBase::SetClassName(s, kExceptionClassName);
    // The struct is the container of what is stored into it.
    GC_PushRoot(s);
    // A prototype of its own whose "toString" gives the struct text.
    QXObjectBase* prototype =
        QXObjectBase::Alloc(Variable_GetInstanceCount(), kDefaultMemberKindUnset, OBJECT_KIND_PROTOTYPE);
    prototype->className = "[[QXVNLException]]";
    prototype->getOwnProperty = JS_GetOwnProperty;
    prototype->AddObject("toString", JS_NewNativeFunction(Struct_ToString, 0, false), kPropertyBuiltin);
    s->prototype = prototype;
    // The prototype pointer was stored directly rather than through an Add call, so the collector
    // has to be told of the new reference here.
    GC_WriteBarrier(s, prototype);
    s->AddString("message", message != nullptr ? message : "", 0);
    s->AddString("longMessage", longMessage != nullptr ? longMessage : "", 0);
    s->AddString("script", script != nullptr ? script : "", 0);
    s->AddReal("line", static_cast<double>(line), 0);

    RValue trace;
    trace.pRefArray = Array_Create();
    trace.flags = 0;
    trace.kind = VALUE_ARRAY;
    for (int32_t i = 0; i < count; ++i) {
        RValue text;
        RValue_InitString(&text, stackTexts[i] != nullptr ? stackTexts[i] : "");
        Array_SetElement(&trace, &text, s, i);
        // Drops the local reference to the string; what the array stored stays with the array.
        RValue_FreeIfCounted(&text);
        VN_FREE(stackTexts[i]);
        stackTexts[i] = nullptr;
    }
    s->Add("stacktrace", &trace, 0);
    // The struct took the array in the line before, so the local reference can go. The root is
    // popped only after that last store.
    RValue_FreeIfCounted(&trace);
    GC_PopRoots(1);
}

// --- the unhandled path ------------------------------------------------------

void Exception_SetJsonErrors(bool on) { g_JsonErrors = on; }

namespace exception_hooks {
ExceptionJsonFn g_Stringify = nullptr;
}  // namespace exception_hooks

void Exception_SetJsonWriter(ExceptionJsonFn stringify) { exception_hooks::g_Stringify = stringify; }

// Picks one of three ways out: handler, JSON, or dialog. The status stays 1 unless a handler ran,
// so a handler returning 3 ends the process with 3.
void Exception_HandleUnhandled(QXVNLException& e) {
    RValue* v = Exception_GetValue(e);
    int32_t status = 1;
    if (JS_IsCallable(&g_ExceptionUnhandledHandler)) {
        // The handler runs as a method of the global object; an error it
        // raises takes the usual path.
        CInstance* global = ScriptCall_Instance(g_GlobalObject);
        RValue result = kUndefined;
        RValue* arguments[1] = {v};
        Method_Call(global, global, result, 1, &g_ExceptionUnhandledHandler, arguments);
        // Only now are errors off: a handler that returns nothing or a text
        // gives status 0 instead of raising inside the unhandled path.
        g_ErrorsSuppressed = 1;
        // The number is read before the result is released, since the conversion may need the text
        // or object it holds.
        status = RValue_ToInt32(&result);
        RValue_FreeIfCounted(&result);
    } else if (g_JsonErrors) {
        const ExceptionJsonFn stringify = exception_hooks::g_Stringify;
        const std::string json = stringify != nullptr ? stringify(v, true) : std::string();
        std::fprintf(stderr, "FATAL ERROR:\n%s\n", json.c_str());
        std::fflush(stderr);
    } else {
        // Collects the whole report as text first, so that it appears in one dialog instead of one
        // per line.
        TErrStreamConsole report;
        if (IsExceptionStruct(v)) {
            static const std::string row(92, '#');
            QXObjectBase* s = v->pObj;
            report.Output("%s\n", row.c_str());
            // No line break is added here, unlike the other lines: the long message has to bring
            // its own, or the closing row follows on the same line.
            report.Output("%s", StringTextOf(s->FindVariable("longMessage")));
            report.Output("%s\n", row.c_str());
            const RValue* trace = s->FindVariable("stacktrace");
            if (trace != nullptr && RValue_Kind(trace) == VALUE_ARRAY && trace->pRefArray != nullptr) {
                const RefCountedArray* a = trace->pRefArray;
                // An element that is not a string still takes a line, an empty one.
                for (int32_t i = 0; i < a->length; ++i) report.Output("%s\n", StringTextOf(&a->items[i]));
            }
        } else {
            report.Output("%s\n", ValueText(v).c_str());
        }
        Error_Show(report.Text(), 1);
    }
    // The host shuts the runner down (whatever that throws is discarded) and
    // ends the process with the status.
    Error_EndAfterUnhandled(status);
}

// Arguments are checked before anything is changed, so a refused one leaves the current handler in
// place and the result untouched.
void exception_unhandled_handler(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args) {
    const RValue* a = argc > 0 ? &args[0] : &kUndefined;
    RValue candidate = kUndefined;
    switch (RValue_Kind(a)) {
        case VALUE_NUMBER:
        case VALUE_INT32:
        case VALUE_INT64:
        case VALUE_BOOL:
        case VALUE_REF: {
            if (!RValue_IsCallable(a)) {
                Error_Raise("attempting to call invalid function with script index %d", RValue_ToInt32(a));
                return;
            }
            // An unbound method for the function index (the "method" builtin).
            RValue index = *a;
            const RValue* method = Arg_GetMethod(1, &index, 0, self, other);
            if (method == nullptr) return;
            candidate = *method;
            break;
        }
        // Undefined, or no argument at all, leaves the candidate undefined, which clears the
        // handler.
        case VALUE_UNDEFINED:
            break;
        default:
            if (!IsMethodValue(a)) {
                Error_Raise("argument needs to be callable");
                return;
            }
            // A plain copy without a reference of its own; the argument keeps the object alive
            // until the assignment at the end takes one.
            candidate = *a;
            break;
    }
    // The old object leaves the container before the new one enters. When the same method is set
    // again, the reverse order would add it and then take it out, leaving the handler unprotected.
    if (QXObjectBase* old = ObjectOf(&g_ExceptionUnhandledHandler)) RemoveGlobalObject(old);
    if (QXObjectBase* kept = ObjectOf(&candidate)) AddGlobalObject(kept);
    // The previous handler has to reach the result before the next line overwrites it.
    RValue_Assign(&result, &g_ExceptionUnhandledHandler);
    RValue_Assign(&g_ExceptionUnhandledHandler, &candidate);
}

void F_ScriptFail(RValue& /*result*/, CInstance* /*self*/, CInstance* /*other*/, int32_t argc, RValue* args) {
    // The text goes through "%s" so that a percent sign in it is printed and not read as a format.
    Error_Raise("%s", Arg_GetString(argc, args, 0));
}

void F_ScriptPrint(RValue& /*result*/, CInstance* /*self*/, CInstance* /*other*/, int32_t argc, RValue* args) {
    g_ErrorConsole->Output("%s", Arg_GetString(argc, args, 0));
}

// --- warnings ----------------------------------------------------------------

void Error_Warning(const char* format, ...) {
    const CallStackFrame* frame = CallStack_Head();
    // A frame without a name reads like no frame: "%s" is never given null.
    const char* name = frame != nullptr && frame->name != nullptr ? frame->name : "<unknown>";
    // Frames count lines from zero: a stored 11 is printed as 12. Zero is left to mean that there
    // is no frame.
    const int32_t line = frame != nullptr ? frame->line + 1 : 0;
    char text[1024];
    va_list args;
    va_start(args, format);
    // Text beyond 1023 characters is cut, and the buffer is still terminated.
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (g_WarningsAreErrors) {
        // Raised without the name and line prefix. The argument list is already closed, because
        // raising may leave this function by a native exception.
        Error_Raise("%s", text);
    } else {
        g_ReleaseConsole->Output("Warning! - %s(%d) : %s\n", name, line, text);
    }
}

// --- compiled try/catch ------------------------------------------------------

ScriptTry::ScriptTry() : m_saved(nullptr), m_depth(g_GCRootStack.depth) {
    // An empty root stack needs no copy; putting it back is just a matter of setting the depth to
    // 0.
    if (m_depth > 0) {
        const size_t bytes = static_cast<size_t>(m_depth) * sizeof(QXObjectBase*);
        m_saved = static_cast<QXObjectBase**>(VN_ALLOC(bytes, false));
        if (m_saved != nullptr) std::memcpy(m_saved, g_GCRootStack.objects, bytes);
    }
}

// Frees the copy when the try block ended without an exception. After EnterCatch the pointer is
// already null.
ScriptTry::~ScriptTry() { Release(); }

void ScriptTry::Release() {
    VN_FREE(m_saved);
    m_saved = nullptr;
}

// Restoring the depth alone would not do, because the try block may have popped below its starting
// depth and pushed again. With A, B, C on entry, two pops and a push of X leave A, X; copying the
// saved entries back gives A, B, C again.
void ScriptTry::EnterCatch(QXVNLException& e, RValue* catchVariable, CallStackFrame* frame, int32_t catchLine) {
    // The root stack never shrinks its storage, so the saved entries fit.
    if (m_saved != nullptr) {
        std::memcpy(g_GCRootStack.objects, m_saved, static_cast<size_t>(m_depth) * sizeof(QXObjectBase*));
    }
    g_GCRootStack.depth = m_depth;
    Release();
    // The catch variable needs its own hold on the value, since the native exception is destroyed
    // when the catch ends.
    if (catchVariable != nullptr) RValue_Assign(catchVariable, Exception_GetValue(e));
    // Without this the frame would keep the line of the failed statement, and warnings from the
    // catch body would name it.
    if (frame != nullptr) frame->line = catchLine;
}
