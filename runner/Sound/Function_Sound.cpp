/*
 * Bridges script calls to the audio interface: each builtin converts its script arguments with the
 * Arg_ readers, calls one or more Audio_ functions and stores what they give back in the result
 * value. The play builtins first gather everything in a SoundPlayParams record, starting from its
 * defaults, and hand that to Audio_SoundPlay. Simple builtins are stamped out by macros that
 * differ in the kind of result they store. An argument error may return here when errors are
 * suppressed, so code that raises one must then leave or cope with a null. Builtins_RegisterSound
 * makes the functions known by name and has to run before scripts can reach them.
 */
#include "runner/Sound/Function_Sound.h"

#include <cfloat>
#include <cmath>

#include "runner/Code/Arguments.h"
#include "runner/Code/Array.h"
#include "runner/Code/Console.h"
#include "runner/Code/Error.h"
#include "runner/Code/RValue.h"
#include "runner/Code/Conversion.h"
#include "runner/Code/RefString.h"
#include "runner/CommandLine.h"
#include "runner/Code/BuiltinFunctions.h"
#include "runner/Sound/Audio_Interface.h"
#include "runner/Sound/Audio_Structs.h"
#include "runner/Support/DsContainers.h"
#include "runner/Variable/ScriptRef.h"

namespace sound_builtins {

using Args = RValue*;

// The whole 64-bit payload is cleared before the low 32 bits are written, so no upper bits of an
// earlier value stay behind. The old value is not released here, so r must not hold a counted one;
// IdArray shows the form that releases first.
void SetInt32(RValue& r, int32_t v) {
    r.v64 = 0;
    r.v32 = v;
    r.flags = 0;
    r.kind = VALUE_INT32;
}
// Packs the reference type into the upper 32 bits and the index into the lower 32. Casting the
// index to uint32_t first stops sign extension from overwriting the type: type 1 with index -1
// gives 0x00000001FFFFFFFF, not all ones.
void SetRef(RValue& r, uint32_t type, int32_t index) {
    r.v64 = int64_t((uint64_t(type) << 32) | uint32_t(index));
    r.flags = 0;
    r.kind = VALUE_REF;
}
// A null object writes nothing, so the result keeps whatever the caller of the builtin put there.
// Builtins rely on this to pass on a failed create or lookup without a check of their own.
void SetStruct(RValue& r, QXObjectBase* o) {
    if (o != nullptr) RValue_FromObject(&r, o);
}
void SetNumber(RValue& r, double v) { RValue_FromReal(&r, v); }
void SetBool(RValue& r, bool v) { RValue_FromBool(&r, v); }

// An explicit undefined counts as left out. A script can therefore skip an optional argument in
// the middle and still give a later one. The bound is tested first, so args[i] is not touched past
// argc.
bool Given(int32_t argc, const RValue* args, int32_t i) {
    return i < argc && RValue_Kind(&args[i]) != VALUE_UNDEFINED;
}

// A sound argument: a "sound" reference gives its index, other kinds are
// read as numbers; undefined, structs and other references raise (or, quiet,
// give -1 without a message).
int32_t SoundArg(int32_t argc, const RValue* args, int32_t i, bool quiet = false) {
    return int32_t(Arg_GetRefValue(argc, args, i, kRefTypeSound, quiet));
}

// An AudioBus struct argument, else the argument-kind error.
AudioBusStruct* BusArg(int32_t argc, const RValue* args, int32_t i) {
    // A missing argument becomes a null pointer here, which fails the test below and is reported
    // as "undefined" in the message.
    const RValue* v = i < argc ? &args[i] : nullptr;
    // The object's kind is what makes the static_cast below valid; any other struct, an effect for
    // example, falls through to the error.
    if (v != nullptr && RValue_Kind(v) == VALUE_OBJECT && v->pObj != nullptr &&
        v->pObj->kind == OBJECT_KIND_AUDIO_BUS) {
        return static_cast<AudioBusStruct*>(v->pObj);
    }
    // The index is zero-based in code and one-based in the message, so i = 1 is reported as
    // argument 2.
    Error_Raise("%s argument %d incorrect type (%s) expecting a %s", Builtin_GetName(g_CurrentBuiltin), i + 1,
                v != nullptr ? RValue_KindName(v) : "undefined", "Struct.AudioBus");
    // Reached when the raised error returns. Callers must test for null before using the bus.
    return nullptr;
}

// The optional tail of the play builtins, by the exact argument count:
// first + 1 arguments read the gain, first + 2 the offset too, first + 3
// the pitch, first + 4 the listener mask.
void ReadOptionalPlayArgs(SoundPlayParams& p, int32_t argc, const RValue* args, int32_t first) {
    // For audio_play_sound, first is 3: six arguments give extra = 3, so gain, offset and pitch
    // are read. With eight arguments extra is 5 and none of the tail is read, not even the gain.
    const int32_t extra = argc - first;
    if (extra < 1 || extra > 4) return;
    if (Given(argc, args, first)) {
        const double g = Arg_GetReal(argc, args, first);
        // Written as a test for g >= 0 because every comparison with NaN is false, which sends NaN
        // to 0 together with the negative gains.
        p.gain = g >= 0.0 ? g : 0.0;  // NaN too
    }
    if (extra >= 2 && Given(argc, args, first + 1)) {
        const double o = Arg_GetReal(argc, args, first + 1);
        // Exactly -1 is a value of its own and passes unchanged. Other negatives and NaN become 0:
        // -0.5 gives 0, while 2.5 stays 2.5.
        p.offset = o == -1.0 ? -1.0 : (o >= 0.0 ? o : 0.0);
    }
    if (extra >= 3 && Given(argc, args, first + 2)) {
        const double pitch = Arg_GetReal(argc, args, first + 2);
        // DBL_MIN is the smallest positive normal double, so zero, negative and NaN pitches all
        // end as a tiny positive number and the pitch stays above zero.
        p.pitch = pitch >= DBL_MIN ? pitch : DBL_MIN;
    }
    // Replaces the mask already in p. For audio_play_sound_on that is the emitter's mask, so a
    // mask given by the script wins over it.
    if (extra >= 4 && Given(argc, args, first + 3)) p.listenerMask = Arg_GetUInt32(argc, args, first + 3);
}

// Shared by the sound, emitter and group gain builtins, which all have their time at index 2. Left
// out or undefined, it is 0.
int32_t TimeArg(int32_t argc, const RValue* args) { return Given(argc, args, 2) ? Arg_GetInt32(argc, args, 2) : 0; }

}  // namespace sound_builtins

using namespace sound_builtins;

// The common signature of a script builtin. The two instance pointers have no names because
// nothing in these functions depends on the calling instances.
#define VN_B(name) static void name(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
// Keeps the compiler quiet about parameters a body does not use; it is harmless where some of them
// are used after all.
#define VN_UNUSED (void)result, (void)argc, (void)args

// --- playing -----------------------------------------------------------------------------

VN_B(F_AudioPlaySound) {
    // Registered with count -1, so the minimum is checked here. The return matters: when the
    // raised error comes back, the reads below would go past the given arguments.
    if (argc < 3) {
        Error_Raise("audio_play_sound requires at least 3 arguments");
        return;
    }
    SoundPlayParams p = SoundPlayParams_Default();
    // Kind 0 carries neither a position nor an emitter. The _at builtin sets 1 and fills in
    // coordinates and distances; the _on builtin sets 2 and fills in an emitter.
    p.kind = 0;
    p.soundId = SoundArg(argc, args, 0);
    p.priority = Arg_GetReal(argc, args, 1);
    p.loop = Arg_GetBool(argc, args, 2);
    ReadOptionalPlayArgs(p, argc, args, 3);
    SetNumber(result, Audio_SoundPlay(p));
}

VN_B(F_AudioPlaySoundOn) {
    if (argc < 4) {
        Error_Raise("audio_play_sound_on requires at least 4 arguments");
        return;
    }
    SoundPlayParams p = SoundPlayParams_Default();
    p.kind = 2;
    p.emitterId = Arg_GetInt32(argc, args, 0);
    p.soundId = SoundArg(argc, args, 1);
    // Loop comes before priority here, the reverse of audio_play_sound, where index 1 is the
    // priority and index 2 the loop flag.
    p.loop = Arg_GetBool(argc, args, 2);
    p.priority = Arg_GetReal(argc, args, 3);
    // Must run before the optional arguments are read, so that an explicit mask can override the
    // emitter's. For an emitter that does not exist the default mask stays, and the play call goes
    // ahead with the id as given.
    if (Audio_EmitterExists(p.emitterId)) p.listenerMask = Audio_EmitterGetListenerMask(p.emitterId);
    ReadOptionalPlayArgs(p, argc, args, 4);
    SetNumber(result, Audio_SoundPlay(p));
}

VN_B(F_AudioPlaySoundAt) {
    if (argc < 9) {
        Error_Raise("audio_play_sound_at requires at least 9 arguments");
        return;
    }
    SoundPlayParams p = SoundPlayParams_Default();
    p.kind = 1;
    p.soundId = SoundArg(argc, args, 0);
    // Coordinates and distances are narrowed from double to float, about seven significant digits,
    // while the priority stays a double.
    p.x = float(Arg_GetReal(argc, args, 1));
    p.y = float(Arg_GetReal(argc, args, 2));
    p.z = float(Arg_GetReal(argc, args, 3));
    p.referenceDistance = float(Arg_GetReal(argc, args, 4));
    p.maxDistance = float(Arg_GetReal(argc, args, 5));
    p.falloffFactor = float(Arg_GetReal(argc, args, 6));
    p.loop = Arg_GetBool(argc, args, 7);
    p.priority = Arg_GetReal(argc, args, 8);
    // The tail starts at index 9, so a call with all options has 13 arguments, the last being the
    // listener mask.
    ReadOptionalPlayArgs(p, argc, args, 9);
    SetNumber(result, Audio_SoundPlay(p));
}

VN_B(F_AudioPlaySoundExt) {
    // The three tests run left to right, so args[0] is read only when it exists and its pointer is
    // looked at only when the kind says it is an object.
    if (argc < 1 || RValue_Kind(&args[0]) != VALUE_OBJECT || args[0].pObj == nullptr) {
        Error_Raise("Error: audio_play_sound_ext -> argument must be a struct");
        return;
    }
    SoundPlayParams p = SoundPlayParams_Default();
    // Defaults are in place before the struct is read. Unlike the other play builtins, nothing is
    // set here by hand, not even the kind; the gain, offset and pitch limits of
    // ReadOptionalPlayArgs are not applied on this path either.
    SoundPlayParams_FromStruct(&p, args[0].pObj);
    SetNumber(result, Audio_SoundPlay(p));
}

// --- sounds and voices ---------------------------------------------------------------------

#define VN_ID_VOID(fname, call) \
    VN_B(fname) {               \
        VN_UNUSED;              \
        call(Arg_GetInt32(argc, args, 0)); \
    }
// For builtins without arguments or a result; the value in result is left as the caller set it.
#define VN_NONE_VOID(fname, call) \
    VN_B(fname) {                 \
        VN_UNUSED;                \
        call();                   \
    }
// The expression is pasted into the body and refers to the local named id, so each use of the
// macro must spell it that way. The argument is converted once, before the expression runs.
#define VN_ID_NUMBER(fname, expr)                                    \
    VN_B(fname) {                                                    \
        const int32_t id = Arg_GetInt32(argc, args, 0);              \
        SetNumber(result, double(expr));                             \
    }
// As VN_ID_NUMBER, but the result is stored as a bool value. Changing a builtin from one macro to
// the other changes the kind of value scripts receive.
#define VN_ID_BOOL(fname, expr)                                      \
    VN_B(fname) {                                                    \
        const int32_t id = Arg_GetInt32(argc, args, 0);              \
        SetBool(result, expr);                                       \
    }
#define VN_ID_INT32(fname, expr)                                     \
    VN_B(fname) {                                                    \
        const int32_t id = Arg_GetInt32(argc, args, 0);              \
        SetInt32(result, int32_t(expr));                             \
    }

VN_ID_VOID(F_AudioStopSound, Audio_SoundStop)
VN_ID_VOID(F_AudioPauseSound, Audio_SoundPause)
VN_ID_VOID(F_AudioResumeSound, Audio_SoundResume)
VN_NONE_VOID(F_AudioPauseAll, Audio_SoundPauseAll)
VN_NONE_VOID(F_AudioResumeAll, Audio_SoundResumeAll)
VN_B(F_AudioStopAll) {
    VN_UNUSED;
    Audio_SoundStopAll(false);
}
// Answered as the number 1 or 0, not as a bool value; audio_sound_get_loop and the audio group
// tests use the bool form.
VN_ID_NUMBER(F_AudioIsPlaying, Audio_SoundIsPlaying(id) ? 1 : 0)
VN_ID_NUMBER(F_AudioIsPaused, Audio_SoundIsPaused(id) ? 1 : 0)
VN_B(F_AudioExists) { SetNumber(result, Audio_SoundExists(SoundArg(argc, args, 0, true)) ? 1 : 0); }
// Asks the same question as audio_exists but reads its argument as a plain int32. There, an
// undefined value or a struct quietly becomes -1 instead of raising an error.
VN_ID_NUMBER(F_AudioSoundIsPlayable, Audio_SoundExists(id) ? 1 : 0)
VN_ID_NUMBER(F_AudioGetType, Audio_SoundGetType(id))
VN_B(F_AudioGetName) {
    // An id without a name gives the text "<undefined>", a string and not the undefined value, so
    // scripts have to compare against that text.
    const char* name = Audio_SoundGetName(Arg_GetInt32(argc, args, 0));
    RValue_SetString(&result, name != nullptr ? name : "<undefined>");
}
VN_B(F_AudioSoundGetAsset) {
    // With no sound behind the voice the lookup gives -1, and no reference is built. Wrapping it
    // would hand the script a sound reference with index -1.
    const int32_t sound = Audio_SoundGetIdFromVoice(Arg_GetInt32(argc, args, 0));
    if (sound != -1) SetRef(result, kRefTypeSound, sound);
}
VN_ID_INT32(F_AudioSoundGetAudioGroup, Audio_SoundGetGroupId(id))
VN_ID_NUMBER(F_AudioSoundLength, Audio_SoundGetDuration(id))
VN_B(F_AudioSoundGain) {
    VN_UNUSED;
    const int32_t id = Arg_GetInt32(argc, args, 0);
    const float gain = Arg_GetFloat(argc, args, 1);
    Audio_SoundSetGain(id, gain, TimeArg(argc, args));
}
VN_ID_NUMBER(F_AudioSoundGetGain, Audio_SoundGetGain(id))
VN_B(F_AudioSoundPitch) {
    VN_UNUSED;
    Audio_SoundSetPitch(Arg_GetInt32(argc, args, 0), Arg_GetFloat(argc, args, 1));
}
VN_ID_NUMBER(F_AudioSoundGetPitch, Audio_SoundGetPitch(id))
VN_B(F_AudioSoundSetTrackPosition) {
    // The position passes through a float, which holds 24 significant bits; the loop points below
    // are read and passed on as doubles.
    VN_UNUSED;
    Audio_SoundSetPlaybackPosition(Arg_GetInt32(argc, args, 0), Arg_GetFloat(argc, args, 1));
}
VN_ID_NUMBER(F_AudioSoundGetTrackPosition, Audio_SoundGetPlaybackPosition(id))
VN_B(F_AudioSoundLoop) {
    VN_UNUSED;
    Audio_LoopSetState(Arg_GetInt32(argc, args, 0), Arg_GetBool(argc, args, 1));
}
VN_ID_BOOL(F_AudioSoundGetLoop, Audio_LoopGetState(id))
VN_B(F_AudioSoundLoopStart) {
    VN_UNUSED;
    Audio_LoopSetStart(Arg_GetInt32(argc, args, 0), Arg_GetReal(argc, args, 1));
}
VN_ID_NUMBER(F_AudioSoundGetLoopStart, Audio_LoopGetStart(id))
VN_B(F_AudioSoundLoopEnd) {
    VN_UNUSED;
    Audio_LoopSetEnd(Arg_GetInt32(argc, args, 0), Arg_GetReal(argc, args, 1));
}
VN_ID_NUMBER(F_AudioSoundGetLoopEnd, Audio_LoopGetEnd(id))
VN_B(F_AudioSoundSetListenerMask) {
    VN_UNUSED;
    // Read as unsigned so that all 32 mask bits can be given by the script.
    Audio_SoundSetListenerMask(Arg_GetInt32(argc, args, 0), Arg_GetUInt32(argc, args, 1));
}
// The mask comes back through a signed int32, so one with bit 31 set reads as negative: 0x80000000
// gives -2147483648. The bits are unchanged; the emitter and global mask getters behave alike.
VN_ID_INT32(F_AudioSoundGetListenerMask, Audio_SoundGetListenerMask(id))

// --- emitters ----------------------------------------------------------------------------------

VN_B(F_AudioEmitterCreate) {
    VN_UNUSED;
    SetInt32(result, Audio_EmitterCreate());
}
VN_ID_VOID(F_AudioEmitterFree, Audio_EmitterFree)
VN_ID_BOOL(F_AudioEmitterExists, Audio_EmitterExists(id))
#define VN_EMITTER_XYZ(fname, call)                                                                  \
    VN_B(fname) {                                                                                    \
        VN_UNUSED;                                                                                   \
        call(Arg_GetInt32(argc, args, 0), Arg_GetReal(argc, args, 1), Arg_GetReal(argc, args, 2), \
             Arg_GetReal(argc, args, 3));                                                            \
    }
VN_EMITTER_XYZ(F_AudioEmitterPosition, Audio_EmitterSetPosition)
VN_EMITTER_XYZ(F_AudioEmitterVelocity, Audio_EmitterSetVelocity)
VN_EMITTER_XYZ(F_AudioEmitterFalloff, Audio_EmitterSetFalloff)
VN_ID_NUMBER(F_AudioEmitterGetX, Audio_EmitterGetPosition(id).x)
VN_ID_NUMBER(F_AudioEmitterGetY, Audio_EmitterGetPosition(id).y)
VN_ID_NUMBER(F_AudioEmitterGetZ, Audio_EmitterGetPosition(id).z)
VN_ID_NUMBER(F_AudioEmitterGetVx, Audio_EmitterGetVelocity(id).x)
VN_ID_NUMBER(F_AudioEmitterGetVy, Audio_EmitterGetVelocity(id).y)
VN_ID_NUMBER(F_AudioEmitterGetVz, Audio_EmitterGetVelocity(id).z)
VN_B(F_AudioEmitterGain) {
    VN_UNUSED;
    Audio_EmitterSetGain(Arg_GetInt32(argc, args, 0), Arg_GetReal(argc, args, 1), TimeArg(argc, args));
}
VN_ID_NUMBER(F_AudioEmitterGetGain, Audio_EmitterGetGain(id))
VN_B(F_AudioEmitterPitch) {
    VN_UNUSED;
    Audio_EmitterSetPitch(Arg_GetInt32(argc, args, 0), Arg_GetReal(argc, args, 1));
}
VN_ID_NUMBER(F_AudioEmitterGetPitch, Audio_EmitterGetPitch(id))
VN_B(F_AudioEmitterSetListenerMask) {
    VN_UNUSED;
    Audio_EmitterSetListenerMask(Arg_GetInt32(argc, args, 0), Arg_GetUInt32(argc, args, 1));
}
VN_ID_INT32(F_AudioEmitterGetListenerMask, Audio_EmitterGetListenerMask(id))
VN_B(F_AudioEmitterBus) {
    VN_UNUSED;
    const int32_t emitter = Arg_GetInt32(argc, args, 0);
    // An argument that is not a bus has already raised its error inside BusArg. If that returns,
    // the emitter keeps the bus it had.
    AudioBusStruct* bus = BusArg(argc, args, 1);
    if (bus != nullptr) Audio_EmitterSetBus(emitter, bus);
}
// When the interface has no bus to give, SetStruct writes nothing and result stays as it was.
VN_B(F_AudioEmitterGetBus) { SetStruct(result, Audio_EmitterGetBus(Arg_GetInt32(argc, args, 0))); }

// --- listener, master gain, falloff ------------------------------------------------------------

VN_B(F_AudioListenerPosition) {
    VN_UNUSED;
    // The older form without a listener argument; it works on listener 0, as do the velocity,
    // orientation and master gain builtins of this kind. Their _set_ versions take the listener
    // index first.
    Audio_ListenerSetPosition(0, Arg_GetReal(argc, args, 0), Arg_GetReal(argc, args, 1), Arg_GetReal(argc, args, 2));
}
VN_B(F_AudioListenerVelocity) {
    VN_UNUSED;
    Audio_ListenerSetVelocity(0, Arg_GetReal(argc, args, 0), Arg_GetReal(argc, args, 1), Arg_GetReal(argc, args, 2));
}
VN_B(F_AudioListenerOrientation) {
    VN_UNUSED;
    Audio_ListenerSetOrientation(0, Arg_GetReal(argc, args, 0), Arg_GetReal(argc, args, 1),
                                 Arg_GetReal(argc, args, 2), Arg_GetReal(argc, args, 3),
                                 Arg_GetReal(argc, args, 4), Arg_GetReal(argc, args, 5));
}
// The emitter macro fits here because the shape is the same, one int32 followed by three numbers;
// the int32 is the listener index.
VN_EMITTER_XYZ(F_AudioListenerSetPosition, Audio_ListenerSetPosition)
VN_EMITTER_XYZ(F_AudioListenerSetVelocity, Audio_ListenerSetVelocity)
VN_B(F_AudioListenerSetOrientation) {
    VN_UNUSED;
    // Same call as in F_AudioListenerOrientation, with every vector value moved up one place by
    // the leading listener index: indices 1 to 6 instead of 0 to 5.
    Audio_ListenerSetOrientation(Arg_GetInt32(argc, args, 0), Arg_GetReal(argc, args, 1),
                                 Arg_GetReal(argc, args, 2), Arg_GetReal(argc, args, 3),
                                 Arg_GetReal(argc, args, 4), Arg_GetReal(argc, args, 5),
                                 Arg_GetReal(argc, args, 6));
}
VN_ID_INT32(F_AudioListenerGetData, Audio_ListenerGetData(id))
VN_B(F_AudioGetListenerCount) {
    VN_UNUSED;
    SetNumber(result, Audio_ListenerGetCount());
}
VN_ID_NUMBER(F_AudioGetListenerInfo, Audio_ListenerGetInfo(id))
VN_B(F_AudioGetListenerMask) {
    VN_UNUSED;
    SetInt32(result, int32_t(Audio_ListenerGetGlobalMask()));
}
VN_B(F_AudioSetListenerMask) {
    VN_UNUSED;
    Audio_ListenerSetGlobalMask(Arg_GetUInt32(argc, args, 0));
}
VN_B(F_AudioMasterGain) {
    VN_UNUSED;
    Audio_ListenerSetGain(0, float(Arg_GetReal(argc, args, 0)));
}
VN_B(F_AudioSetMasterGain) {
    VN_UNUSED;
    Audio_ListenerSetGain(Arg_GetInt32(argc, args, 0), float(Arg_GetReal(argc, args, 1)));
}
VN_ID_NUMBER(F_AudioGetMasterGain, Audio_ListenerGetGain(id))
VN_B(F_AudioFalloffSetModel) {
    VN_UNUSED;
    // The cast wraps negative input, so -1 arrives as 4294967295. The called function cannot tell
    // it from a very large model number.
    Audio_EngineSetFalloffModel(uint32_t(Arg_GetInt32(argc, args, 0)));
}

// --- engine, system, conversions ---------------------------------------------------------------

VN_B(F_AudioChannelNum) {
    VN_UNUSED;
    // Wraps like the falloff model: a negative count arrives as a very large unsigned number.
    Audio_EngineSetNumVoices(uint32_t(Arg_GetInt32(argc, args, 0)));
}
VN_B(F_AudioSystem) {
    VN_UNUSED;
    SetInt32(result, Audio_GetSystem());
}
VN_B(F_AudioSystemIsAvailable) {
    VN_UNUSED;
    SetBool(result, Audio_EngineIsAvailable());
}
VN_B(F_AudioSystemIsInitialised) {
    VN_UNUSED;
    // Answers true without asking the engine. Scripts that need the actual state get it from
    // audio_system_is_available, which does ask.
    SetBool(result, true);
}
VN_B(F_AudioDebug) {
    VN_UNUSED;
    Audio_EngineSetDebugMode(Arg_GetBool(argc, args, 0));
}
VN_B(F_AudioThrowOnError) {
    VN_UNUSED;
    Audio_SetThrowOnError(Arg_GetBool(argc, args, 0));
}
VN_B(F_DbToLin) { SetNumber(result, Audio_DbToLin(Arg_GetReal(argc, args, 0))); }
VN_B(F_LinToDb) { SetNumber(result, Audio_LinToDb(Arg_GetReal(argc, args, 0))); }

// --- audio groups ------------------------------------------------------------------------------

VN_ID_BOOL(F_AudioGroupLoad, Audio_GroupLoad(id))
VN_ID_BOOL(F_AudioGroupUnload, Audio_GroupUnload(id))
VN_ID_BOOL(F_AudioGroupIsLoaded, Audio_GroupIsLoaded(id))
VN_ID_NUMBER(F_AudioGroupLoadProgress, Audio_GroupGetLoadProgress(id))
VN_B(F_AudioGroupName) {
    const char* name = Audio_GroupGetName(Arg_GetInt32(argc, args, 0));
    RValue_SetString(&result, name != nullptr ? name : "<undefined>");
}
VN_ID_VOID(F_AudioGroupStopAll, Audio_GroupStopAll)
VN_B(F_AudioGroupSetGain) {
    VN_UNUSED;
    const int32_t group = Arg_GetInt32(argc, args, 0);
    const float gain = Arg_GetFloat(argc, args, 1);
    Audio_GroupSetGain(group, gain, TimeArg(argc, args));
}
VN_ID_NUMBER(F_AudioGroupGetGain, Audio_GroupGetGain(id))

namespace sound_builtins {
// A new array of the ids, as numbers or as int32 values.
void IdArray(RValue& result, const std::vector<int32_t>& ids, bool asInt32) {
    // Any counted value in result is released before its pointer is overwritten; otherwise that
    // reference would be lost.
    RValue_FreeIfCounted(&result);
    result.pRefArray = Array_Create();
    result.flags = 0;
    // Kind and pointer must both be set before the loop, since Array_SetElement is handed result
    // as the array to fill. With no ids the loop does not run and the script gets the newly
    // created array.
    result.kind = VALUE_ARRAY;
    for (size_t i = 0; i < ids.size(); ++i) {
        // A new value for each turn, so nothing carries over from the previous element. Position i
        // in the array is position i in ids.
        RValue item;
        if (asInt32) {
            SetInt32(item, ids[i]);
        } else {
            RValue_FromReal(&item, ids[i]);
        }
        Array_SetElement(&result, &item, nullptr, int32_t(i));
    }
}
}  // namespace sound_builtins

// Asset ids are stored as int32 values; the emitter ids of audio_bus_get_emitters go through the
// same helper as real numbers.
VN_B(F_AudioGroupGetAssets) { IdArray(result, Audio_GroupGetAssetIds(Arg_GetInt32(argc, args, 0)), true); }

// --- buffer sounds, queues, streams ------------------------------------------------------------

VN_B(F_AudioCreateBufferSound) {
    // Whatever index the create call returns is wrapped as a sound reference, with no test for a
    // failure value, unlike audio_sound_get_asset.
    SetRef(result, kRefTypeSound,
           Audio_BufferSoundCreate(Arg_GetInt32(argc, args, 0), Arg_GetInt32(argc, args, 1),
                                   Arg_GetInt32(argc, args, 2), Arg_GetInt32(argc, args, 3),
                                   Arg_GetInt32(argc, args, 4), Arg_GetInt32(argc, args, 5)));
}
VN_ID_BOOL(F_AudioFreeBufferSound, Audio_BufferSoundFree(id))
VN_B(F_AudioCreatePlayQueue) {
    SetInt32(result, Audio_QueueCreate(Arg_GetInt32(argc, args, 0), Arg_GetInt32(argc, args, 1),
                                       Arg_GetInt32(argc, args, 2), true));
}
VN_ID_BOOL(F_AudioFreePlayQueue, Audio_QueueFree(id))
VN_B(F_AudioQueueSound) {
    SetInt32(result, Audio_QueueBuffer(Arg_GetInt32(argc, args, 0), Arg_GetInt32(argc, args, 1),
                                       Arg_GetInt32(argc, args, 2), Arg_GetInt32(argc, args, 3)));
}
// The new stream is handed out as a sound reference, so it can go wherever SoundArg reads a sound,
// such as the play builtins.
VN_B(F_AudioCreateStream) { SetRef(result, kRefTypeSound, Audio_StreamCreate(Arg_GetString(argc, args, 0))); }
VN_ID_NUMBER(F_AudioDestroyStream, Audio_StreamFree(id))

// --- sync groups -------------------------------------------------------------------------------

VN_B(F_AudioCreateSyncGroup) { SetInt32(result, Audio_SyncGroupCreate(Arg_GetInt32(argc, args, 0) > 0)); }
VN_ID_VOID(F_AudioDestroySyncGroup, Audio_SyncGroupFree)
VN_B(F_AudioPlayInSyncGroup) {
    const int32_t group = Arg_GetInt32(argc, args, 0);
    // The group is a plain number, while the sound goes through SoundArg and so may be a
    // reference. The group was converted in its own statement, so a bad group is reported before a
    // bad sound.
    SetInt32(result, Audio_SyncGroupAddSound(group, SoundArg(argc, args, 1)));
}
VN_ID_VOID(F_AudioStartSyncGroup, Audio_SyncGroupPlay)
VN_ID_VOID(F_AudioPauseSyncGroup, Audio_SyncGroupPause)
VN_ID_VOID(F_AudioResumeSyncGroup, Audio_SyncGroupResume)
VN_ID_VOID(F_AudioStopSyncGroup, Audio_SyncGroupStop)
VN_ID_NUMBER(F_AudioSyncGroupGetTrackPos, Audio_SyncGroupGetPlaybackPosition(id))
VN_ID_BOOL(F_AudioSyncGroupIsPlaying, Audio_SyncGroupIsPlaying(id))
VN_ID_BOOL(F_AudioSyncGroupIsPaused, Audio_SyncGroupIsPaused(id))
VN_B(F_AudioSyncGroupDebug) { VN_UNUSED; }

// --- recording -----------------------------------------------------------------------------------

namespace sound_builtins {
// In the live-wallpaper mode the recording builtins are refused; when the
// raised error returns (errors suppressed) the call still goes ahead.
void RefuseInWallpaper(const char* name) {
    if (g_WallpaperMode) Error_Raise("Error :: %s invalid in a Live Wallpaper\n", name);
}
}  // namespace sound_builtins

VN_B(F_AudioGetRecorderCount) {
    VN_UNUSED;
    // Wallpaper mode gives 0 without an error and without asking the input side. A script that
    // loops over the count then never gets to the recording builtins that are refused.
    SetInt32(result, g_WallpaperMode ? 0 : Audio_InputGetCount());
}
VN_B(F_AudioGetRecorderInfo) {
    RefuseInWallpaper("audio_get_recorder_info");
    // The index returned is wrapped as a ds_map reference, so the script reads the details with
    // the map functions.
    SetRef(result, kRefTypeDsMap, Audio_InputGetInfo(Arg_GetInt32(argc, args, 0)));
}
VN_B(F_AudioStartRecording) {
    RefuseInWallpaper("audio_start_recording");
    SetInt32(result, Audio_InputStart(Arg_GetInt32(argc, args, 0)));
}
VN_B(F_AudioStopRecording) {
    RefuseInWallpaper("audio_stop_recording");
    SetInt32(result, Audio_InputStop(Arg_GetInt32(argc, args, 0)));
}

// --- buses and effects -----------------------------------------------------------------------------

VN_B(F_AudioBusCreate) {
    VN_UNUSED;
    SetStruct(result, Audio_BusCreate());
}
VN_B(F_AudioBusGetEmitters) {
    AudioBusStruct* bus = BusArg(argc, args, 0);
    // The error is already raised; returning here leaves result as it was and no array is made.
    if (bus == nullptr) return;
    IdArray(result, Audio_BusGetEmitterIds(bus), false);
}
VN_B(F_AudioBusClearEmitters) {
    VN_UNUSED;
    AudioBusStruct* bus = BusArg(argc, args, 0);
    if (bus != nullptr) Audio_BusClearEmitters(bus);
}
VN_B(F_AudioEffectCreate) {
    if (argc < 1) {
        Error_Raise("audio_effect_create requires at least 1 argument");
        return;
    }
    const int32_t type = Arg_GetInt32(argc, args, 0);
    QXObjectBase* params = nullptr;
    if (argc >= 2) {
        // Tested by argument count and not with Given, so an explicit undefined as second argument
        // is an error here, whereas the optional play arguments accept it as left out.
        if (RValue_Kind(&args[1]) != VALUE_OBJECT || args[1].pObj == nullptr) {
            Error_Raise("%s argument %d incorrect type (%s) expecting a %s", "audio_effect_create", 2,
                        RValue_KindName(&args[1]), "Struct");
            return;
        }
        // Stays null when only the type was given, which the effect struct accepts as "no
        // parameters supplied".
        params = args[1].pObj;
    }
    // If no effect struct comes back, as Create does for a type outside 0 to 11, result is left
    // untouched.
    SetStruct(result, Audio_EffectStructCreate(type, params));
}

// --- deprecated music builtins -------------------------------------------------------------------

#define VN_DEPRECATED(fname, text) \
    VN_B(fname) {                  \
        VN_UNUSED;                 \
        g_DebugConsole->Output("%s", text); \
    }
// These names stay callable but only print a line. The text goes through "%s", so it is never
// itself taken as a format string.
VN_DEPRECATED(F_AudioPlayMusic, "audio_play_music :: deprecated function\n")
VN_DEPRECATED(F_AudioStopMusic, "audio_stop_music :: deprecated function\n")
VN_DEPRECATED(F_AudioPauseMusic, "audio_pause_music :: deprecated function\n")
VN_DEPRECATED(F_AudioResumeMusic, "audio_resume_music :: deprecated function\n")
VN_DEPRECATED(F_AudioMusicGain, "audio_music_gain :: deprecated function\n")
VN_B(F_AudioMusicIsPlaying) {
    VN_UNUSED;
    g_DebugConsole->Output("%s", "audio_music_is_playing :: deprecated function\n");
    // Gives a definite false, so a script that waits for the music to end moves on.
    SetBool(result, false);
}

// --- registration --------------------------------------------------------------------------------

void Builtins_RegisterSound() {
    // A count of -1 marks a builtin that takes a varying number of arguments and checks argc
    // itself, as the three positional play builtins and audio_effect_create do.
    struct Row {
        const char* name;
        BuiltinScriptFn function;
        int32_t count;
    };
    // The builtins are static functions, so this table is the only way they leave the file: a new
    // one needs its function and a row here. Script names are bound by the text in the row, not by
    // the C++ name.
    static const Row kRows[] = {
        {"audio_play_sound", F_AudioPlaySound, -1},
        {"audio_play_sound_on", F_AudioPlaySoundOn, -1},
        {"audio_play_sound_at", F_AudioPlaySoundAt, -1},
        {"audio_play_sound_ext", F_AudioPlaySoundExt, 1},
        {"audio_stop_sound", F_AudioStopSound, 1},
        {"audio_pause_sound", F_AudioPauseSound, 1},
        {"audio_resume_sound", F_AudioResumeSound, 1},
        {"audio_pause_all", F_AudioPauseAll, 0},
        {"audio_resume_all", F_AudioResumeAll, 0},
        {"audio_stop_all", F_AudioStopAll, 0},
        {"audio_is_playing", F_AudioIsPlaying, 1},
        {"audio_is_paused", F_AudioIsPaused, 1},
        {"audio_exists", F_AudioExists, 1},
        {"audio_sound_is_playable", F_AudioSoundIsPlayable, 1},
        {"audio_get_type", F_AudioGetType, 1},
        {"audio_get_name", F_AudioGetName, 1},
        {"audio_sound_get_asset", F_AudioSoundGetAsset, 1},
        {"audio_sound_get_audio_group", F_AudioSoundGetAudioGroup, 1},
        {"audio_sound_length", F_AudioSoundLength, 1},
        {"audio_sound_gain", F_AudioSoundGain, 2},
        {"audio_sound_get_gain", F_AudioSoundGetGain, 1},
        {"audio_sound_pitch", F_AudioSoundPitch, 2},
        {"audio_sound_get_pitch", F_AudioSoundGetPitch, 1},
        {"audio_sound_set_track_position", F_AudioSoundSetTrackPosition, 2},
        {"audio_sound_get_track_position", F_AudioSoundGetTrackPosition, 1},
        {"audio_sound_loop", F_AudioSoundLoop, 2},
        {"audio_sound_get_loop", F_AudioSoundGetLoop, 1},
        {"audio_sound_loop_start", F_AudioSoundLoopStart, 2},
        {"audio_sound_get_loop_start", F_AudioSoundGetLoopStart, 1},
        {"audio_sound_loop_end", F_AudioSoundLoopEnd, 2},
        {"audio_sound_get_loop_end", F_AudioSoundGetLoopEnd, 1},
        {"audio_sound_set_listener_mask", F_AudioSoundSetListenerMask, 2},
        {"audio_sound_get_listener_mask", F_AudioSoundGetListenerMask, 1},
        {"audio_emitter_create", F_AudioEmitterCreate, 0},
        {"audio_emitter_free", F_AudioEmitterFree, 1},
        {"audio_emitter_exists", F_AudioEmitterExists, 1},
        {"audio_emitter_position", F_AudioEmitterPosition, 4},
        {"audio_emitter_get_x", F_AudioEmitterGetX, 1},
        {"audio_emitter_get_y", F_AudioEmitterGetY, 1},
        {"audio_emitter_get_z", F_AudioEmitterGetZ, 1},
        {"audio_emitter_velocity", F_AudioEmitterVelocity, 4},
        {"audio_emitter_get_vx", F_AudioEmitterGetVx, 1},
        {"audio_emitter_get_vy", F_AudioEmitterGetVy, 1},
        {"audio_emitter_get_vz", F_AudioEmitterGetVz, 1},
        {"audio_emitter_falloff", F_AudioEmitterFalloff, 4},
        {"audio_emitter_gain", F_AudioEmitterGain, 2},
        {"audio_emitter_get_gain", F_AudioEmitterGetGain, 1},
        {"audio_emitter_pitch", F_AudioEmitterPitch, 2},
        {"audio_emitter_get_pitch", F_AudioEmitterGetPitch, 1},
        {"audio_emitter_set_listener_mask", F_AudioEmitterSetListenerMask, 2},
        {"audio_emitter_get_listener_mask", F_AudioEmitterGetListenerMask, 1},
        {"audio_emitter_bus", F_AudioEmitterBus, 2},
        {"audio_emitter_get_bus", F_AudioEmitterGetBus, 1},
        {"audio_listener_position", F_AudioListenerPosition, 3},
        {"audio_listener_velocity", F_AudioListenerVelocity, 3},
        {"audio_listener_orientation", F_AudioListenerOrientation, 6},
        {"audio_listener_set_position", F_AudioListenerSetPosition, 4},
        {"audio_listener_set_velocity", F_AudioListenerSetVelocity, 4},
        {"audio_listener_set_orientation", F_AudioListenerSetOrientation, 7},
        {"audio_listener_get_data", F_AudioListenerGetData, 1},
        {"audio_get_listener_count", F_AudioGetListenerCount, 0},
        {"audio_get_listener_info", F_AudioGetListenerInfo, 1},
        {"audio_get_listener_mask", F_AudioGetListenerMask, 0},
        {"audio_set_listener_mask", F_AudioSetListenerMask, 1},
        {"audio_master_gain", F_AudioMasterGain, 1},
        {"audio_set_master_gain", F_AudioSetMasterGain, 2},
        {"audio_get_master_gain", F_AudioGetMasterGain, 1},
        {"audio_falloff_set_model", F_AudioFalloffSetModel, 1},
        {"audio_channel_num", F_AudioChannelNum, 1},
        {"audio_system", F_AudioSystem, 0},
        {"audio_system_is_available", F_AudioSystemIsAvailable, 0},
        {"audio_system_is_initialised", F_AudioSystemIsInitialised, 0},
        {"audio_debug", F_AudioDebug, 1},
        {"audio_throw_on_error", F_AudioThrowOnError, 1},
        {"db_to_lin", F_DbToLin, 1},
        {"lin_to_db", F_LinToDb, 1},
        {"audio_group_load", F_AudioGroupLoad, 1},
        {"audio_group_unload", F_AudioGroupUnload, 1},
        {"audio_group_is_loaded", F_AudioGroupIsLoaded, 1},
        {"audio_group_load_progress", F_AudioGroupLoadProgress, 1},
        {"audio_group_name", F_AudioGroupName, 1},
        {"audio_group_stop_all", F_AudioGroupStopAll, 1},
        {"audio_group_set_gain", F_AudioGroupSetGain, 2},
        {"audio_group_get_gain", F_AudioGroupGetGain, 1},
        {"audio_group_get_assets", F_AudioGroupGetAssets, 1},
        {"audio_create_buffer_sound", F_AudioCreateBufferSound, 6},
        {"audio_free_buffer_sound", F_AudioFreeBufferSound, 1},
        {"audio_create_play_queue", F_AudioCreatePlayQueue, 3},
        {"audio_free_play_queue", F_AudioFreePlayQueue, 1},
        {"audio_queue_sound", F_AudioQueueSound, 4},
        {"audio_create_stream", F_AudioCreateStream, 1},
        {"audio_destroy_stream", F_AudioDestroyStream, 1},
        {"audio_create_sync_group", F_AudioCreateSyncGroup, 1},
        {"audio_destroy_sync_group", F_AudioDestroySyncGroup, 1},
        {"audio_play_in_sync_group", F_AudioPlayInSyncGroup, 2},
        {"audio_start_sync_group", F_AudioStartSyncGroup, 1},
        {"audio_pause_sync_group", F_AudioPauseSyncGroup, 1},
        {"audio_resume_sync_group", F_AudioResumeSyncGroup, 1},
        {"audio_stop_sync_group", F_AudioStopSyncGroup, 1},
        {"audio_sync_group_get_track_pos", F_AudioSyncGroupGetTrackPos, 1},
        {"audio_sync_group_is_playing", F_AudioSyncGroupIsPlaying, 1},
        {"audio_sync_group_is_paused", F_AudioSyncGroupIsPaused, 1},
        {"audio_sync_group_debug", F_AudioSyncGroupDebug, 1},
        {"audio_get_recorder_count", F_AudioGetRecorderCount, 0},
        {"audio_get_recorder_info", F_AudioGetRecorderInfo, 1},
        {"audio_start_recording", F_AudioStartRecording, 1},
        {"audio_stop_recording", F_AudioStopRecording, 1},
        {"audio_bus_create", F_AudioBusCreate, 0},
        {"audio_bus_get_emitters", F_AudioBusGetEmitters, 1},
        {"audio_bus_clear_emitters", F_AudioBusClearEmitters, 1},
        {"audio_effect_create", F_AudioEffectCreate, -1},
        {"audio_play_music", F_AudioPlayMusic, 2},
        {"audio_stop_music", F_AudioStopMusic, 0},
        {"audio_pause_music", F_AudioPauseMusic, 0},
        {"audio_resume_music", F_AudioResumeMusic, 0},
        {"audio_music_is_playing", F_AudioMusicIsPlaying, 0},
        {"audio_music_gain", F_AudioMusicGain, 2},
    };
    // Rows are added from top to bottom, each with the same 0 as last argument.
    for (const Row& r : kRows) Function_Add(r.name, r.function, r.count, 0);
}
