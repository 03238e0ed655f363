/*
 * Turns script debug calls into console output, overlay settings, runtime switches and reports.
 * Messages become one text value and go through Debug_PrintValue, which writes to the console
 * picked by OutputConsole and, while debugger messages are on, to the debugger too. The overlay
 * builtins draw nothing here: they store bits and numbers in globals. F_DebugEvent matches a
 * command against a chain of prefixes, then flips a global switch, prints a report or fills the
 * struct it returns. The debugger's text log is a separate buffer, filled by Debug_AddLogText and
 * emptied by Debug_TakeLogText.
 */
#include "runner/Particle/Particle.h"
#include "runner/Function/Function_Debug.h"

#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "runner/Buffer/BufferTable.h"
#include "runner/CommandLine.h"
#include "runner/Code/Arguments.h"
#include "runner/Code/Array.h"
#include "runner/Code/CallStack.h"
#include "runner/Code/Console.h"
#include "runner/Code/Conversion.h"
#include "runner/Code/Error.h"
#include "runner/Code/GC.h"
#include "runner/Code/RValue.h"
#include "runner/Code/RefCountedArray.h"
#include "runner/Code/RefString.h"
#include "runner/Function/Function.h"
#include "runner/Function/StringFormat.h"
#include "runner/Graphics/SurfaceTable.h"
#include "runner/Graphics_API/DirectX11/DX11_Globals.h"
#include "runner/Object/Instance.h"
#include "runner/Object/Object.h"
#include "runner/Option/Options.h"
#include "runner/Platform/MemoryManager.h"
#include "runner/Path/MotionGrid.h"
#include "runner/Path/Path.h"
#include "runner/Room/Room.h"
#include "runner/Run/TimeLine.h"
#include "runner/Sequence/TimeSource.h"
#include "runner/Sprite/Sprite_Class.h"
#include "runner/Support/DsContainers.h"
#include "runner/Variable/QXObjectBase.h"
#include "runner/Variable/JSObject.h"

tagIConsole* g_OutputConsole = nullptr;
// show_debug_overlay keeps this within 0.5 to 4 and the alpha below within 0 to 1.
float g_DebugOverlayScale = 1.0f;
float g_DebugOverlayAlpha = 0.8f;
bool g_DebugOverlayGamepadNavigation = true;
int32_t g_DebugOverlayGamepadIndex = -1;
bool g_VMBadRefsIgnore = false;
// debug_event can turn this on but has no command to turn it off.
bool g_BreakOnError = false;

namespace function_debug {

// The piece length must stay in step with the 1024-byte limit in Debug_PrintValue, above which a
// text is split.
constexpr size_t kPrintPiece = 1023;

// Picked anew at each print, so a change of g_OutputConsole takes effect with the next message.
tagIConsole* OutputConsole() { return g_OutputConsole != nullptr ? g_OutputConsole : g_ReleaseConsole; }

// Releases what r holds before overwriting it; r must therefore be an initialised value, or a
// garbage pointer could be freed.
void SetUndefined(RValue& r) {
    RValue_FreeIfCounted(&r);
    RValue_InitUndefined(&r);
}

// An argument counts when it is present and not undefined.
bool Given(int32_t argc, const RValue* args, int32_t i) {
    // The index test comes first, so args is not read past argc.
    return i < argc && RValue_Kind(&args[i]) != VALUE_UNDEFINED;
}

// String_FromValue folds the arguments into one value that this function owns and must release
// after printing.
void F_ShowDebugMessage(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    RValue text;
    RValue_InitUndefined(&text);
    String_FromValue(&text, argc, args, true);
    Debug_PrintValue(&text);
    RValue_FreeIfCounted(&text);
    SetUndefined(result);
}

// Fills the placeholders of argument 0 with the items of the array in argument 1. The result is
// made undefined first, so both error paths leave it valid.
void F_ShowDebugMessageExt(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    SetUndefined(result);
    if (argc < 1 || RValue_Kind(&args[0]) != VALUE_STRING) {
        Error_Raise("show_debug_message_ext :: argument 0 is not a string");
        return;
    }
    // A null array pointer is refused here as well, because the length is read through it right
    // after.
    if (argc < 2 || RValue_Kind(&args[1]) != VALUE_ARRAY || args[1].pRefArray == nullptr) {
        Error_Raise("show_debug_message_ext :: argument 1 is not an array");
        return;
    }
    const RefCountedArray* array = args[1].pRefArray;
    std::vector<const char*> texts(static_cast<size_t>(array->length));
    // The array is read as if it were an argument list: its length stands for argc and its items
    // for args.
    for (int32_t k = 0; k < array->length; ++k) texts[size_t(k)] = Arg_GetString(array->length, array->items, k);
    const std::string formatted =
        String_FormatPlaceholders(RValue_StringText(&args[0]), texts.data(), array->length, true);
    RValue text;
    RValue_InitString(&text, formatted.c_str());
    Debug_PrintValue(&text);
    RValue_FreeIfCounted(&text);
}

// Arguments after the first are optional, and omitted ones behave differently: scale and alpha
// keep their earlier values, while gamepad navigation goes back to true and the gamepad index to
// -1 on each call.
void F_ShowDebugOverlay(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    SetUndefined(result);
    // References into the shared flag words, so the edits below change the overlay's state
    // directly.
    uint32_t& visible = g_DebugOverlayFlags[0];
    uint32_t& collapsed = g_DebugOverlayFlags[1];
    if (argc > 0 && Arg_GetBool(argc, args, 0)) {
        visible |= kDebugOverlayShown | kDebugOverlayFpsWindow;
        // Opening starts with the FPS window collapsed; argument 1 can undo that further down, so
        // this has to run first.
        collapsed |= kDebugOverlayShown | kDebugOverlayFpsWindow;
    } else {
        // Only the shown bit goes. The window bits stay, so the choice of windows survives hiding
        // the overlay.
        visible &= ~kDebugOverlayShown;
    }
    if (Given(argc, args, 1)) {
        if (Arg_GetBool(argc, args, 1)) {
            collapsed |= kDebugOverlayShown | kDebugOverlayFpsWindow;
        } else {
            // Expands the FPS window alone; the shown bit in the collapsed mask is left as it was.
            collapsed &= ~kDebugOverlayFpsWindow;
        }
    }
    if (Given(argc, args, 2)) {
        const double s = Arg_GetReal(argc, args, 2);
        // Clamps to 0.5..4: 0.2 gives 0.5 and 9 gives 4. A NaN fails both range tests, then s ==
        // s, and ends as 0.5.
        g_DebugOverlayScale = static_cast<float>(s < 0.5 ? 0.5 : (s > 4.0 ? 4.0 : (s == s ? s : 0.5)));
    }
    if (Given(argc, args, 3)) {
        const double a = Arg_GetReal(argc, args, 3);
        // The same pattern for 0..1, with a NaN ending as 0, fully transparent.
        g_DebugOverlayAlpha = static_cast<float>(a < 0.0 ? 0.0 : (a > 1.0 ? 1.0 : (a == a ? a : 0.0)));
    }
    g_DebugOverlayGamepadNavigation = true;
    if (Given(argc, args, 4)) g_DebugOverlayGamepadNavigation = Arg_GetBool(argc, args, 4);
    g_DebugOverlayGamepadIndex = -1;
    if (Given(argc, args, 5)) g_DebugOverlayGamepadIndex = Arg_GetInt32(argc, args, 5);
}

void F_IsDebugOverlayOpen(RValue& result, CInstance*, CInstance*, int32_t, RValue*) {
    // Looks at the shown bit alone; window bits left over from an earlier opening do not count as
    // open.
    RValue_SetBool(&result, (g_DebugOverlayFlags[0] & kDebugOverlayShown) != 0);
}

void F_ShowDebugLog(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    SetUndefined(result);
    if (Arg_GetBool(argc, args, 0)) {
        g_DebugOverlayFlags[0] |= kDebugOverlayShown | kDebugOverlayLogWindow;
    } else {
        // Switching the log off clears the shown bit too, so the whole overlay closes. With the
        // FPS and log windows visible, 0x40000006 becomes 0x2.
        g_DebugOverlayFlags[0] &= ~(kDebugOverlayShown | kDebugOverlayLogWindow);
    }
}

// --- debug_event --------------------------------------------------------------------------

void SetMember(void* context, const char* name, int64_t value) {
    // The callback MemoryManager::DumpMemory gets in F_DebugEvent. The context must be the
    // QXObjectBase pointer passed beside it, as the cast is unchecked.
    static_cast<QXObjectBase*>(context)->AddInt64(name, value, 0);
}

// Stores three members named after the prefix: "list" gives listCount, listMaxIndex and
// listArrayAllocatedSize. The line is a format that must take three integers in the order count,
// highest, allocated.
void AddCounts(QXObjectBase* s, bool silent, const char* prefix, int32_t count, int32_t highest, int32_t allocated,
               const char* line) {
    const std::string p = prefix;
    s->AddInt((p + "Count").c_str(), count, 0);
    s->AddInt((p + "MaxIndex").c_str(), highest, 0);
    s->AddInt((p + "ArrayAllocatedSize").c_str(), allocated, 0);
    if (!silent) g_DebugConsole->Output(line, count, highest, allocated);
}

void AddRegistryCounts(QXObjectBase* s, bool silent, const char* prefix, const DsRegistry* registry,
                       const char* line) {
    // The starting values handed to the registry count, -1 meaning no used index.
    int32_t highest = -1, allocated = 0;
    int32_t count;
    {
        // The lock covers just the counting. It ends with this block, so adding members and
        // printing happen without holding it.
        DsMutexHold hold;
        count = DsRegistry_CountUsed(registry, &highest, &allocated);
    }
    AddCounts(s, silent, prefix, count, highest, allocated, line);
}

// The tables that do not exist yet (vertex buffers, audio
// emitters, fonts) count 0.
void ResourceCounts(QXObjectBase* s, bool silent) {
    // Silent suppresses the console lines only; the struct receives its members either way.
    if (!silent) g_DebugConsole->Output("Resource Counts\n");
    AddRegistryCounts(s, silent, "list", &g_DsLists, "DS Lists: %d (Max Index %d Allocated Size %d)\n");
    AddRegistryCounts(s, silent, "map", &g_DsMaps, "DS Maps: %d (Max Index %d Allocated Size %d)\n");
    AddRegistryCounts(s, silent, "queue", &g_DsQueues, "DS Queues: %d (Max Index %d Allocated Size %d)\n");
    AddRegistryCounts(s, silent, "grid", &g_DsGrids, "DS Grids: %d (Max Index %d Allocated Size %d)\n");
    AddRegistryCounts(s, silent, "priority", &g_DsPriorities, "DS Priority: %d (Max Index %d Allocated Size %d)\n");
    AddRegistryCounts(s, silent, "stack", &g_DsStacks, "DS Stacks: %d (Max Index %d Allocated Size %d)\n");
    // Each Count call below returns the count and reports the highest index and the size through
    // its two pointers.
    int32_t gridHighest = -1, gridSlots = 0;
    const int32_t grids = Motion_Grid_Count(&gridHighest, &gridSlots);
    AddCounts(s, silent, "mpGrid", grids, gridHighest, gridSlots, "MPGrids : %d (Max Index %d Allocated Size %d)\n");
    int32_t bufferHighest = -1, bufferCapacity = 0;
    const int32_t buffers = Buffer_CountLive(&bufferHighest, &bufferCapacity);
    AddCounts(s, silent, "buffer", buffers, bufferHighest, bufferCapacity,
              "Buffers : %d (Max Index %d Allocated Size %d)\n");
    AddCounts(s, silent, "vertexBuffer", 0, -1, 0, "VertexBuffers : %d (Max Index %d Allocated Size %d)\n");
    const int32_t surfaces = GR_Surface_Count();
    // Surfaces, like particle emitters, get a single count member, so AddCounts is not used for
    // them.
    s->AddInt("surfaceCount", surfaces, 0);
    AddCounts(s, silent, "audioEmitter", 0, -1, 0, "Audio Emitters : %d (Max Index %d Allocated Size %d)\n");
    int32_t systemHighest = -1, systemPositions = 0;
    const int32_t systems = ParticleSystem_CountLive(&systemHighest, &systemPositions);
    AddCounts(s, silent, "partSystem", systems, systemHighest, systemPositions,
              "Particle Systems : %d (Max Index %d Allocated Size %d)\n");
    const int32_t partEmitters = ParticleEmitter_LiveCount();
    s->AddInt("partEmitterCount", partEmitters, 0);
    int32_t typeHighest = -1, typeSlots = 0;
    const int32_t types = ParticleType_CountLive(&typeHighest, &typeSlots);
    AddCounts(s, silent, "partType", types, typeHighest, typeSlots,
              "Particle Types : %d (Max Index %d Allocated Size %d)\n");
    int32_t sprites = 0;
    // Probes each index from 0 to 65535, 65,536 calls in all; a sprite at a higher index would not
    // be counted.
    for (int32_t i = 0; i <= 65535; ++i) sprites += Sprite_Exists(i) ? 1 : 0;
    const int32_t timeSources = TimeSource_Count(), paths = Path_CountLive(), fonts = 0;
    const int32_t rooms = Room_CountExisting();
    const int32_t timelines = TimeLine_Count();
    s->AddInt("timeSourceCount", timeSources, 0);
    s->AddInt("spriteCount", sprites, 0);
    s->AddInt("pathCount", paths, 0);
    s->AddInt("fontCount", fonts, 0);
    s->AddInt("roomCount", rooms, 0);
    s->AddInt("timelineCount", timelines, 0);
    if (!silent) {
        g_DebugConsole->Output("Surfaces: %d\n", surfaces);
        g_DebugConsole->Output("Particle Emitters: %d\n", partEmitters);
        g_DebugConsole->Output("Time Sources: %d\n", timeSources);
        g_DebugConsole->Output("Sprites: %d\n", sprites);
        g_DebugConsole->Output("Paths: %d\n", paths);
        g_DebugConsole->Output("Fonts: %d\n", fonts);
        g_DebugConsole->Output("Rooms: %d\n", rooms);
        g_DebugConsole->Output("Timelines: %d\n", timelines);
    }
    // Without a running room the struct has no instanceCount member at all, so a reader must not
    // take it for granted.
    if (g_RunRoom != nullptr) {
        s->AddInt("instanceCount", g_RunRoom->active.count, 0);
        if (!silent) g_DebugConsole->Output("Instances: %d\n", g_RunRoom->active.count);
    }
}

void DumpInstances() {
    if (g_RunRoom == nullptr) return;
    int32_t n = 0;
    // n is the position in the room's active list, counted from 0, not an instance id.
    for (CInstance* i = g_RunRoom->active.first; i != nullptr; i = i->roomNext, ++n) {
        // Object_Name is asked only for an object that exists; an instance whose object is gone
        // gets the other line.
        if (Object_Exists(i->objectIndex)) {
            g_DebugConsole->Output("Instance %d of type %s\n", n, Object_Name(i->objectIndex));
        } else {
            g_DebugConsole->Output("Instance %d of unknown type \n", n);
        }
    }
}

// Stores a present option as 0 or 1. An unchanged value returns early, so repeating a command does
// not force another swap chain rebuild.
void SetPresentSwitch(uint8_t* option, bool on, bool rebuild) {
    const uint8_t value = on ? 1 : 0;
    if (*option == value) return;
    *option = value;
    // The flag is only raised here, and the rebuild itself is left to the code that reads it.
    if (rebuild) g_ForceRecreateSwapChain = true;
}

// A prefix test: just the first bytes count, and whatever follows them in the command is ignored.
bool Is(const char* command, const char* name, size_t bytes) { return std::strncmp(command, name, bytes) == 0; }

// Returns a struct for every command that comes back; most leave it empty. The byte counts in the
// chain decide what matches, so a shorter count accepts more spellings: with 6, "DumpMe" is enough
// for DumpMemory. The On and Off forms need a count that reaches the letter where they differ, as
// 15 does for "MultithreadGCOn" and "MultithreadGCOf". gg_callback and glDebug are accepted and
// change nothing.
void F_DebugEvent(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    RValue_FreeIfCounted(&result);
    RValue_NewStruct(&result);
    Struct_SetupPlainObject(&result);
    // An alias of the object held by result, which the report branches fill in place.
    QXObjectBase* s = result.pObj;
    const char* command = Arg_GetString(argc, args, 0);
    // strncmp and the "%s" at the end both need a real string, so a null pointer is replaced
    // before either sees it.
    if (command == nullptr) command = "";
    // The second argument is honoured only when exactly two are passed.
    const bool silent = argc == 2 && Arg_GetBool(argc, args, 1);

    if (Is(command, "DumpMemory", 6)) {
        MemoryManager::DumpMemory(SetMember, s, silent);
    } else if (Is(command, "CrashNow", 8)) {
        // The fatal-signal path: the crash handler's report and exit code 1
        // when it is installed, else the default end of an abort.
        std::raise(SIGABRT);
        // Reached if the signal is ignored or its handler returns. _Exit ends the process without
        // running atexit handlers or static destructors.
        std::_Exit(1);
    } else if (Is(command, "gg_callback", 11) || Is(command, "glDebug", 7)) {
    } else if (Is(command, "VMTraceOn", 9)) {
        g_VMInstructionTrace = true;
    } else if (Is(command, "VMTraceOff", 10)) {
        g_VMInstructionTrace = false;
    } else if (Is(command, "VMBadRefsIgnore", 15)) {
        g_VMBadRefsIgnore = true;
    } else if (Is(command, "VMBadRefsCrash", 14)) {
        g_VMBadRefsIgnore = false;
    } else if (Is(command, "MultithreadGCOn", 15)) {
        // Records a request only; no thread is started or stopped at this point.
        g_GCThreadRequested = true;
    } else if (Is(command, "MultithreadGCOff", 15)) {
        g_GCThreadRequested = false;
    } else if (Is(command, "OutputDebugOn", 13)) {
        g_OutputDebugString = true;
    } else if (Is(command, "OutputDebugOff", 14)) {
        g_OutputDebugString = false;
    } else if (Is(command, "BreakOnError", 12)) {
        g_BreakOnError = true;
    } else if (Is(command, "ErrorOnWarning", 12)) {
        g_WarningsAreErrors = 1;
    } else if (Is(command, "DebugActivation", 15)) {
        g_DebugActivation = true;
    } else if (Is(command, "ResourceCounts", 14)) {
        ResourceCounts(s, silent);
    } else if (Is(command, "DumpInstances", 10)) {
        DumpInstances();
    } else if (Is(command, "GetUsedMem", 10)) {
        s->AddInt64("usedMem", Debug_GetPrivateBytes(), 0);
    } else if (Is(command, "WinAllowTearingOn", 17)) {
        // Tearing asks for a rebuild because DXGI takes it as a creation flag of the swap chain.
        // Restart and do-not-wait are flags of a single Present call, so their branches pass
        // false.
        SetPresentSwitch(&g_AllowTearingOption, true, true);
    } else if (Is(command, "WinAllowTearingOff", 18)) {
        SetPresentSwitch(&g_AllowTearingOption, false, true);
    } else if (Is(command, "WinPresentRestartOn", 19)) {
        SetPresentSwitch(&g_PresentRestartOption, true, false);
    } else if (Is(command, "WinPresentRestartOff", 20)) {
        SetPresentSwitch(&g_PresentRestartOption, false, false);
    } else if (Is(command, "WinPresentDoNotWaitOn", 21)) {
        SetPresentSwitch(&g_PresentDoNotWaitOption, true, false);
    } else if (Is(command, "WinPresentDoNotWaitOff", 21)) {
        SetPresentSwitch(&g_PresentDoNotWaitOption, false, false);
    }
    // Sent after the command has run, including for a command that matched nothing.
    if (g_DebuggerMessagesOn) Debug_AddEventMessage(1, "%s", command);
}

// --- rows of other subsystems -----------------------------------------------------------

void F_WindowPostMessage(RValue&, CInstance*, CInstance*, int32_t, RValue*) {}

}  // namespace function_debug

namespace {
std::string g_debugLogText;
}  // namespace

void Debug_AddLogText(const char* text) {
    if (text == nullptr) return;
    const size_t n = std::strlen(text);
    // The longest log is 32,766 bytes. At 32,760 a text of 6 bytes still fits while one of 7 is
    // dropped; a shorter text can be accepted after a longer one was refused.
    if (g_debugLogText.size() + n >= 32767) return;
    g_debugLogText += text;
}

std::string Debug_TakeLogText() {
    std::string taken;
    // Swapping with an empty string hands the text over without copying and leaves the log empty
    // in one step.
    taken.swap(g_debugLogText);
    return taken;
}

void Debug_PrintValue(const RValue* value) {
    using namespace function_debug;
    // Stays null for a string value, whose text is borrowed from the value and must not be changed
    // or freed here.
    char* owned = nullptr;
    const char* text;
    if (RValue_Kind(value) == VALUE_STRING) {
        text = RValue_StringText(value);
    } else {
        int32_t capacity = 256;
        owned = static_cast<char*>(VN_ALLOC(static_cast<size_t>(capacity), false));
        // Terminated before appending, so the buffer is a valid empty string from the start.
        owned[0] = 0;
        char* cursor = owned;
        // Gets the addresses of the buffer, cursor and capacity, so it can replace the buffer with
        // a larger one. For that reason text is taken from owned after the call.
        RValue_AppendText(&cursor, &owned, &capacity, value);
        text = owned;
    }
    if (text == nullptr) text = "";
    const size_t length = std::strlen(text);
    tagIConsole* console = OutputConsole();
    if (length > 1024) {
        // Subtracting 1 keeps the last part from being empty. 3000 bytes make 2 full pieces and a
        // rest of 954; 2046 bytes make 1 piece and a rest of 1023.
        const size_t pieces = (length - 1) / kPrintPiece;
        // The text is passed as an argument, not as the format, so percent signs in it print as
        // they are. Full pieces carry no line break, which keeps the message on one line.
        for (size_t i = 0; i < pieces; ++i) console->Output("%.*s", int(kPrintPiece), text + i * kPrintPiece);
        console->Output("%s\n", text + pieces * kPrintPiece);
    } else {
        console->Output("%s\n", text);
    }
    // The debugger message gets the text in one call, not in pieces.
    if (g_DebuggerMessagesOn) Debug_AddEventMessage(1, "%s", text);
    VN_FREE(owned);
}

int64_t Debug_GetPrivateBytes(const char* path) {
    FILE* f = std::fopen(path != nullptr ? path : "/proc/self/smaps_rollup", "r");
    if (f == nullptr) return -1;
    char line[256];
    int64_t total = 0;
    int found = 0;
    while (std::fgets(line, sizeof line, f) != nullptr) {
        long long kb = 0;
        // The file gives kilobytes, one field per line; lines that match neither pattern are
        // skipped.
        if (std::sscanf(line, "Private_Clean: %lld kB", &kb) == 1 || std::sscanf(line, "Private_Dirty: %lld kB", &kb) == 1) {
            // Tested before multiplying, since signed overflow is undefined. total is a multiple
            // of 1024, so dividing it loses nothing.
            if (kb < 0 || kb > (INT64_MAX / 1024) - total / 1024) {
                std::fclose(f);
                return -1;
            }
            total += static_cast<int64_t>(kb) * 1024;
            ++found;
        }
    }
    std::fclose(f);
    // Both fields must appear exactly once: 12 kB clean and 300 kB dirty give 319,488. A file with
    // one field missing, or with fields repeated per mapping, gives -1.
    return found == 2 ? total : -1;
}

// Walks the frame list twice: once to count, because the array's size must be known first, and
// once to fill it.
void F_DebugGetCallstack(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    const int32_t limit = argc > 0 ? Arg_GetInt32(argc, args, 0) : 100;
    int32_t count = 0;
    for (CallStackFrame* f = CallStack_Head(); f != nullptr; f = f->next) ++count;
    int32_t n = count < limit ? count : limit;
    // A negative limit is treated as 0 and yields an array holding just the closing 0.
    if (n < 0) n = 0;
    RValue_FreeIfCounted(&result);
    result.pRefArray = Array_Create();
    result.flags = 0;
    result.kind = VALUE_ARRAY;
    // The last item first, so the array is sized once; it stays the real 0.
    RValue zero;
    RValue_FromReal(&zero, 0.0);
    // With 3 frames and a limit of 2, n is 2: this sets index 2, and the loop then fills 0 and 1.
    Array_SetElement(&result, &zero, nullptr, n);
    int32_t i = 0;
    for (CallStackFrame* f = CallStack_Head(); f != nullptr && i < n; f = f->next, ++i) {
        std::string text = f->name != nullptr ? f->name : "";
        // Lines are stored from 0 and shown from 1, so a stored 11 reads "name:12". A negative
        // line means unknown and adds nothing.
        if (f->line >= 0) text += ":" + std::to_string(f->line + 1);
        RValue item;
        RValue_InitString(&item, text.c_str());
        Array_SetElement(&result, &item, nullptr, i);
        RValue_FreeIfCounted(&item);
    }
}

void Builtins_RegisterDebug() {
    using namespace function_debug;
    // A count of -1 goes with the handlers that accept a varying number of arguments and look at
    // argc themselves.
    Function_Add("show_debug_message", F_ShowDebugMessage, -1, 0);
    Function_Add("show_debug_message_ext", F_ShowDebugMessageExt, 2, 0);
    Function_Add("show_debug_overlay", F_ShowDebugOverlay, -1, 0);
    Function_Add("is_debug_overlay_open", F_IsDebugOverlayOpen, 0, 0);
    Function_Add("show_debug_log", F_ShowDebugLog, 1, 0);
    Function_Add("debug_event", F_DebugEvent, -1, 0);
    Function_Add("debug_get_callstack", F_DebugGetCallstack, -1, 0);
    Function_Add("window_post_message", F_WindowPostMessage, 1, 0);
    // window_handle, window_device and the clipboard rows are the platform
    // group's (Builtins_RegisterQuor).
}
