// Layer effects: the effect descriptions (from the FEDS chunk, a
// "<name>_info" global or the name alone), the effect objects scripts and
// layers hold, their hosts (the engine's filter host or a script struct)
// and the pool of temporary surfaces the filters draw through. The rooms
// drive them: the layers' effects, their step and their room calls are the
// room module's (Room/LayerEffects.h).
//
// Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "runner/Platform/HashMap.h"
#include "runner/Variable/QXObjectBase.h"

struct RValue;
struct ShaderRecord;
class CInstance;

enum EffectKind : uint32_t { EFFECT_KIND_NONE = 0, EFFECT_KIND_FILTER = 1, EFFECT_KIND_EFFECT = 2 };
enum EffectParamType : uint32_t {
    EFFECT_PARAM_NONE = 0,
    EFFECT_PARAM_FLOAT = 1,
    EFFECT_PARAM_INT = 2,
    EFFECT_PARAM_BOOL = 3,
    EFFECT_PARAM_SAMPLER = 4,
};

// Largest value count a parameter may have; a larger one (or a negative
// element count or array size) makes the parameter malformed.
constexpr int64_t kEffectMaxParamValues = 4096;

struct EffectParamInfo {
    char* name;
    char* displayName;
    float timeSpan;  // seconds; 0 = no time modulation
    uint32_t type;   // EffectParamType
    int32_t elements;
    int32_t arraySize;
    void* defaults;  // value-count elements of the type's storage, or null
    void* min;
    void* max;
    uint8_t repeat;
    uint8_t filter;
    // elements x (array size, or 1 when 0).
    int32_t ValueCount() const { return elements * (arraySize > 0 ? arraySize : 1); }
};

struct EffectInfo {
    char* name;
    char* displayName;
    char* implementationName;  // shader name (filter) or constructor script (effect)
    uint32_t kind;             // EffectKind
    int32_t paramCount;
    EffectParamInfo* params;

    // Frees every owned block and the info itself.
    static void Free(EffectInfo* info);
    // Fills a zeroed info from a description text. fromScript: the text came
    // from a script global (a parse failure raises "JSON parse error");
    // otherwise failures are only reported (source names where the text came
    // from). False when the text is not JSON.
    static bool ParseJSON(EffectInfo* info, const char* text, bool fromScript = true, const char* source = nullptr);
};

// A stored parameter element of a sampler is a text pointer; other types are
// f32, i32 or one byte.
size_t EffectParam_ElementSize(uint32_t type);

struct TempSurfaceEntry {
    uint32_t width;
    uint32_t height;
    int32_t surface;
    int32_t releaseFrame;
    uint8_t inUse;
};

// The engine's host of a shader filter (object kind 21).
class FilterHost : public QXObjectBase {
public:
    FilterHost(ShaderRecord* shader, EffectInfo* info);
    ~FilterHost() override;
    void Free(bool keepTable) override;
    void ThreadFree(bool keepTable, GCThreadContext* context) override;
    void FindParameterUniforms();
    // The layer's drawing through the filter (EffectsRender.cpp).
    void LayerBegin();
    void LayerEnd();

    ShaderRecord* shader;
    EffectInfo* info;
    int32_t tempSurface;
    uint64_t startTime;
    uint64_t elapsedTime;
    int32_t uniTime, uniPTime, uniSurfaceDimensions, uniSurfaceTexelSize, uniCamOffset, uniPreMultiplyAlpha;
    int32_t* paramHandles;
    int32_t* paramDimensions;
    int32_t* paramTexelSizes;
    float savedWorld[16];
    float savedView[16];
    float savedProjection[16];
};

// The value scripts hold and layers carry (object kind 22).
class EffectInstance : public QXObjectBase {
public:
    EffectInstance();
    ~EffectInstance() override;
    bool Mark(uint32_t* markBits, int32_t bitCount) override;
    void Free(bool keepTable) override;
    void ThreadFree(bool keepTable, GCThreadContext* context) override;
    void PreFree() override;

    static void ApplyDefaults(EffectInstance* instance);
    static void SetParameterData(EffectInstance* instance, const char* name, uint32_t type, int32_t count,
                                 const void* data);
    static const EffectParamInfo* FindParam(const EffectInstance* instance, const char* name);
    // The host's member of a declared parameter (created undefined when
    // missing); null for an undeclared name.
    static RValue* GetParameter(EffectInstance* instance, const char* name);
    static bool SetParameter(EffectInstance* instance, const char* name, const RValue* value);
    static bool SetParameters(EffectInstance* instance, QXObjectBase* values);
    static void GetParameterNames(EffectInstance* instance, RValue* result);
    static RValue* FindHostMember(EffectInstance* instance, const char* name);

    QXObjectBase* host;
    EffectInfo* info;
    int32_t lastStepFrame;
};

bool FX_IsEffectObject(const RValue* value);
EffectInstance* FX_GetEffect(const RValue* value);
QXObjectBase* Effect_GetHost(const RValue* value);
// The host member becomes an int32 (not a real).
void Effect_SetIntMember(QXObjectBase* host, const char* name, int32_t value);
// Calls the host's member method of that name (results dropped); anything
// else does nothing.
void Effect_CallMethod(QXObjectBase* host, const char* name, int32_t argc, RValue* args);

// What the effects ask of the modules beside and above them: whether the
// normal Draw event runs (filters draw only then), the scissor of the view
// being drawn, a sprite by name (a sampler's default) and the first frame's
// texture and size of a bitmap sprite (a sampler's value). Filled by
// Runner_InstallCoreHooks; until then no Draw event runs, no view clips, no
// sprite is found and a sampler binds nothing.
struct EffectsWorldHooks {
    bool (*inDrawEvent)();
    // False: no view clips the draw.
    bool (*viewScissor)(int32_t* x, int32_t* y, int32_t* width, int32_t* height);
    // -1 when no sprite has that name.
    int32_t (*spriteFind)(const char* name);
    // False unless sprite is a bitmap sprite with a frame.
    bool (*spriteTexture)(int32_t sprite, intptr_t* texture, int32_t* width, int32_t* height);
};
// Installs the hooks (copied); null removes them.
void Effects_SetWorldHooks(const EffectsWorldHooks* hooks);
// The hooks as installed (members null without them).
const EffectsWorldHooks& Effects_WorldHooks();

class EffectsManager {
public:
    EffectsManager();
    // Reads the FEDS chunk (offsets from the start of the file image). A
    // structural fault logs a line naming FEDS and the entry and fails,
    // leaving the map as it was.
    bool LoadChunk(const uint8_t* body, uint32_t size, const uint8_t* image, size_t imageSize);
    EffectInfo* FindInfo(const char* name);
    // Null when the info is not in the map.
    EffectInfo* PeekInfo(const char* name);
    EffectInstance* CreateEffect(const char* name);
    // The script effects' host instance, once (the rooms' layers get their
    // effects after it, LayerEffects_Init).
    void Init();
    // The end of a frame: the temporary surfaces released two frames ago are
    // freed, and the frame counter moves on.
    void Step();
    // The host instance and the pool go (the layers let go of their effects
    // first, LayerEffects_Shutdown).
    void Shutdown();
    int32_t AcquireTempSurface(uint32_t width, uint32_t height);
    void ReleaseTempSurface(int32_t surface);
    // Every description freed (tests and the fuzz target; the game keeps them).
    void FreeDescriptions();

    HashMap<const char*, EffectInfo*> descriptions;
    CInstance* hostInstance;
    uint32_t frameCounter;
    TempSurfaceEntry** pool;
    uint32_t poolCount;
    uint32_t poolCapacity;
    uint8_t initialised;
};

extern EffectsManager g_EffectsManager;

// The nine fx_* builtins by registered name (null for any other name).
using EffectBuiltinFn = void (*)(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
EffectBuiltinFn Effects_BuiltinBody(const char* name);
