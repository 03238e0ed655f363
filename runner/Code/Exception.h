// Script exceptions, the unhandled-exception path and warnings.
//
// A runtime error raised on the main thread while scripts are loaded becomes
// a native exception of class QXVNLException carrying a struct of class
// "QXVNLException" with the members "message", "longMessage", "script",
// "line" and "stacktrace". A compiled try/catch is a native catch of that
// class, shaped like this:
//
//   {
//       ScriptTry attempt;                  // saves the collector's root stack
//       try {
//           ... the try block ...
//       } catch (QXVNLException& e) {
//           attempt.EnterCatch(e, &caught, &frame, catchLine);
//           ... the catch body ...
//       }
//   }                                       // the saved copy is freed here
//
// Frames (CallStackScope) and everything else a function pushes unwind with
// the native exception, so after the catch the call stack again starts at
// the catching function.
#pragma once

#include <cstdint>
#include <string>

#include "runner/Code/RValue.h"

class CInstance;
struct CallStackFrame;

// The native exception of script exceptions. It holds a counted copy of the
// thrown value and has no virtual operations.
class QXVNLException {
public:
    explicit QXVNLException(const RValue* thrown);
    QXVNLException(const QXVNLException& other);
    QXVNLException& operator=(const QXVNLException&) = delete;
    ~QXVNLException();

    RValue value;
};

inline RValue* Exception_GetValue(QXVNLException* e) { return &e->value; }
inline RValue* Exception_GetValue(QXVNLException& e) { return &e.value; }

// result (holding nothing) becomes a new struct of class "QXVNLException"
// with, in this order and with property flags 0: "message", "longMessage",
// "script" (strings), "line" (real) and "stacktrace" (an array of the count
// texts, innermost frame first). The texts are memory-manager blocks; each is
// freed after it is copied and its entry cleared. Null texts read as empty.
// Its prototype, of class "[[QXVNLException]]", gives the struct text as
// "toString".
void Exception_MakeStruct(RValue* result, CInstance* self, CInstance* other, const char* message,
                          const char* longMessage, const char* script, int32_t line, char** stackTexts,
                          int32_t count);

// Ends the program for an exception no script caught. A callable handler set
// by exception_unhandled_handler is called through Method_Call with the
// global object as self and other and the exception's value as its one
// argument; errors are then turned off and its result as int32 is the exit
// status (0 for a handler that returns nothing or a text). Otherwise the
// status is 1 and the exception is reported: as JSON on the standard error
// stream with "-jsonErrors", else in the error dialog (a value that is not
// the exception struct by its script-language text). An error raised by the
// handler itself propagates as usual.
[[noreturn]] void Exception_HandleUnhandled(QXVNLException& e);

// "-jsonErrors": the unhandled report is written as JSON.
extern bool g_JsonErrors;
void Exception_SetJsonErrors(bool on);
// The JSON text of a value (the JSON module's JSON_StringifyText, which
// start-up installs). Without it, "-jsonErrors" writes the report's first
// line with an empty body.
using ExceptionJsonFn = std::string (*)(const RValue* value, bool pretty);
void Exception_SetJsonWriter(ExceptionJsonFn stringify);

// The unhandled-exception handler: undefined at start. Its object, when it
// has one, stays in the keep-alive container while it is the handler.
extern RValue g_ExceptionUnhandledHandler;

// exception_unhandled_handler (builtin, 1 argument: a method, a callable
// number, or undefined) -> the previous handler.
void exception_unhandled_handler(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
// $FAIL, $ERROR, ERROR and testFailed: raise the argument's text, verbatim.
void F_ScriptFail(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
// $PRINT: prints the argument's text on the error console, verbatim.
void F_ScriptPrint(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);

// Prints "Warning! - %s(%d) : %s\n" on the release console with the innermost
// frame's name and line + 1 ("<unknown>" and 0 outside compiled code), or,
// when warnings are errors, raises the text.
void Error_Warning(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The try side of a compiled try/catch: a copy of the collector's root stack
// taken on entry, put back by EnterCatch, freed when the object goes.
class ScriptTry {
public:
    ScriptTry();
    ~ScriptTry();
    ScriptTry(const ScriptTry&) = delete;
    ScriptTry& operator=(const ScriptTry&) = delete;

    // The start of the catch: restores the root stack and its depth, frees
    // the copy, assigns the caught value to catchVariable (counted), and
    // stores catchLine in the catching function's frame.
    void EnterCatch(QXVNLException& e, RValue* catchVariable, CallStackFrame* frame, int32_t catchLine);

    int32_t SavedDepth() const { return m_depth; }

private:
    void Release();

    QXObjectBase** m_saved;
    int32_t m_depth;
};
