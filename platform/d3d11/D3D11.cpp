// The Direct3D 11 layer on OpenGL 4.5 core (direct state access), with the GL
// entry points loaded through SDL_GL_GetProcAddress.
#include "platform/d3d11/D3D11.h"

#include <GL/glcorearb.h>
#include <SDL.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

#include "platform/win32/Window.h"

namespace d3d11_gl {

#define D3D11GL_FUNCTIONS(X)                                                    \
    X(PFNGLGETSTRINGPROC, GetString)                                            \
    X(PFNGLGETSTRINGIPROC, GetStringi)                                          \
    X(PFNGLGETINTEGERVPROC, GetIntegerv)                                        \
    X(PFNGLCLIPCONTROLPROC, ClipControl)                                        \
    X(PFNGLENABLEPROC, Enable)                                                  \
    X(PFNGLDISABLEPROC, Disable)                                                \
    X(PFNGLCREATEBUFFERSPROC, CreateBuffers)                                    \
    X(PFNGLNAMEDBUFFERDATAPROC, NamedBufferData)                                \
    X(PFNGLNAMEDBUFFERSUBDATAPROC, NamedBufferSubData)                          \
    X(PFNGLDELETEBUFFERSPROC, DeleteBuffers)                                    \
    X(PFNGLCOPYNAMEDBUFFERSUBDATAPROC, CopyNamedBufferSubData)                  \
    X(PFNGLCREATETEXTURESPROC, CreateTextures)                                  \
    X(PFNGLTEXTURESTORAGE2DPROC, TextureStorage2D)                              \
    X(PFNGLTEXTURESUBIMAGE2DPROC, TextureSubImage2D)                            \
    X(PFNGLTEXTUREPARAMETERIPROC, TextureParameteri)                            \
    X(PFNGLDELETETEXTURESPROC, DeleteTextures)                                  \
    X(PFNGLGETTEXTUREIMAGEPROC, GetTextureImage)                                \
    X(PFNGLGETTEXTURESUBIMAGEPROC, GetTextureSubImage)                          \
    X(PFNGLCOMPRESSEDTEXTURESUBIMAGE2DPROC, CompressedTextureSubImage2D)        \
    X(PFNGLGETCOMPRESSEDTEXTUREIMAGEPROC, GetCompressedTextureImage)            \
    X(PFNGLTEXTURESTORAGE2DMULTISAMPLEPROC, TextureStorage2DMultisample)        \
    X(PFNGLGETTEXTUREPARAMETERIVPROC, GetTextureParameteriv)                    \
    X(PFNGLCREATEFRAMEBUFFERSPROC, CreateFramebuffers)                          \
    X(PFNGLNAMEDFRAMEBUFFERTEXTUREPROC, NamedFramebufferTexture)                \
    X(PFNGLNAMEDFRAMEBUFFERDRAWBUFFERPROC, NamedFramebufferDrawBuffer)          \
    X(PFNGLNAMEDFRAMEBUFFERREADBUFFERPROC, NamedFramebufferReadBuffer)          \
    X(PFNGLDELETEFRAMEBUFFERSPROC, DeleteFramebuffers)                          \
    X(PFNGLBINDFRAMEBUFFERPROC, BindFramebuffer)                                \
    X(PFNGLBLITNAMEDFRAMEBUFFERPROC, BlitNamedFramebuffer)                      \
    X(PFNGLCLEARNAMEDFRAMEBUFFERFVPROC, ClearNamedFramebufferfv)                \
    X(PFNGLCLEARNAMEDFRAMEBUFFERFIPROC, ClearNamedFramebufferfi)                \
    X(PFNGLCLEARNAMEDFRAMEBUFFERIVPROC, ClearNamedFramebufferiv)                \
    X(PFNGLCREATESAMPLERSPROC, CreateSamplers)                                  \
    X(PFNGLSAMPLERPARAMETERIPROC, SamplerParameteri)                            \
    X(PFNGLSAMPLERPARAMETERFPROC, SamplerParameterf)                            \
    X(PFNGLSAMPLERPARAMETERFVPROC, SamplerParameterfv)                          \
    X(PFNGLDELETESAMPLERSPROC, DeleteSamplers)                                  \
    X(PFNGLBINDSAMPLERPROC, BindSampler)                                        \
    X(PFNGLBINDTEXTUREUNITPROC, BindTextureUnit)                                \
    X(PFNGLCREATESHADERPROGRAMVPROC, CreateShaderProgramv)                      \
    X(PFNGLGETPROGRAMIVPROC, GetProgramiv)                                      \
    X(PFNGLGETPROGRAMINFOLOGPROC, GetProgramInfoLog)                            \
    X(PFNGLGETUNIFORMINDICESPROC, GetUniformIndices)                            \
    X(PFNGLGETACTIVEUNIFORMSIVPROC, GetActiveUniformsiv)                        \
    X(PFNGLDELETEPROGRAMPROC, DeleteProgram)                                    \
    X(PFNGLCREATESHADERPROC, CreateShader)                                      \
    X(PFNGLSHADERSOURCEPROC, ShaderSource)                                      \
    X(PFNGLCOMPILESHADERPROC, CompileShader)                                    \
    X(PFNGLGETSHADERIVPROC, GetShaderiv)                                        \
    X(PFNGLDELETESHADERPROC, DeleteShader)                                      \
    X(PFNGLCREATEPROGRAMPROC, CreateProgram)                                    \
    X(PFNGLATTACHSHADERPROC, AttachShader)                                      \
    X(PFNGLDETACHSHADERPROC, DetachShader)                                      \
    X(PFNGLLINKPROGRAMPROC, LinkProgram)                                        \
    X(PFNGLUSEPROGRAMPROC, UseProgram)                                          \
    X(PFNGLGETUNIFORMBLOCKINDEXPROC, GetUniformBlockIndex)                      \
    X(PFNGLUNIFORMBLOCKBINDINGPROC, UniformBlockBinding)                        \
    X(PFNGLGETUNIFORMLOCATIONPROC, GetUniformLocation)                          \
    X(PFNGLPROGRAMUNIFORM1IPROC, ProgramUniform1i)                              \
    X(PFNGLGETATTRIBLOCATIONPROC, GetAttribLocation)                            \
    X(PFNGLCREATEPROGRAMPIPELINESPROC, CreateProgramPipelines)                  \
    X(PFNGLUSEPROGRAMSTAGESPROC, UseProgramStages)                              \
    X(PFNGLBINDPROGRAMPIPELINEPROC, BindProgramPipeline)                        \
    X(PFNGLDELETEPROGRAMPIPELINESPROC, DeleteProgramPipelines)                  \
    X(PFNGLCREATEVERTEXARRAYSPROC, CreateVertexArrays)                          \
    X(PFNGLENABLEVERTEXARRAYATTRIBPROC, EnableVertexArrayAttrib)                \
    X(PFNGLVERTEXARRAYATTRIBFORMATPROC, VertexArrayAttribFormat)                \
    X(PFNGLVERTEXARRAYATTRIBIFORMATPROC, VertexArrayAttribIFormat)              \
    X(PFNGLVERTEXARRAYATTRIBBINDINGPROC, VertexArrayAttribBinding)              \
    X(PFNGLVERTEXARRAYVERTEXBUFFERPROC, VertexArrayVertexBuffer)                \
    X(PFNGLBINDVERTEXARRAYPROC, BindVertexArray)                                \
    X(PFNGLDELETEVERTEXARRAYSPROC, DeleteVertexArrays)                          \
    X(PFNGLBINDBUFFERBASEPROC, BindBufferBase)                                  \
    X(PFNGLDRAWARRAYSPROC, DrawArrays)                                          \
    X(PFNGLDRAWRANGEELEMENTSBASEVERTEXPROC, DrawRangeElementsBaseVertex)        \
    X(PFNGLVERTEXARRAYELEMENTBUFFERPROC, VertexArrayElementBuffer)              \
    X(PFNGLGETNAMEDBUFFERSUBDATAPROC, GetNamedBufferSubData)                    \
    X(PFNGLVIEWPORTPROC, Viewport)                                              \
    X(PFNGLDEPTHRANGEFPROC, DepthRangef)                                        \
    X(PFNGLSCISSORPROC, Scissor)                                                \
    X(PFNGLBLENDFUNCSEPARATEPROC, BlendFuncSeparate)                            \
    X(PFNGLBLENDEQUATIONSEPARATEPROC, BlendEquationSeparate)                    \
    X(PFNGLBLENDCOLORPROC, BlendColor)                                          \
    X(PFNGLCOLORMASKPROC, ColorMask)                                            \
    X(PFNGLDEPTHFUNCPROC, DepthFunc)                                            \
    X(PFNGLDEPTHMASKPROC, DepthMask)                                            \
    X(PFNGLSTENCILFUNCPROC, StencilFunc)                                        \
    X(PFNGLSTENCILOPPROC, StencilOp)                                            \
    X(PFNGLSTENCILMASKPROC, StencilMask)                                        \
    X(PFNGLPOLYGONMODEPROC, PolygonMode)                                        \
    X(PFNGLCULLFACEPROC, CullFace)                                              \
    X(PFNGLFRONTFACEPROC, FrontFace)                                            \
    X(PFNGLFLUSHPROC, Flush)                                                    \
    X(PFNGLFINISHPROC, Finish)                                                  \
    X(PFNGLPIXELSTOREIPROC, PixelStorei)                                        \
    X(PFNGLGETINTERNALFORMATIVPROC, GetInternalformativ)

struct Functions {
#define D3D11GL_DECLARE(type, name) type name = nullptr;
    D3D11GL_FUNCTIONS(D3D11GL_DECLARE)
#undef D3D11GL_DECLARE
};

Functions gl;

// GL call counting: while on, each entry point of gl is a counting one that
// calls the loaded entry point kept in g_loaded (and, while timing is on too,
// adds the call's thread time to its kind).
enum GLCallKind : uint32_t {
#define D3D11GL_KIND(type, name) kGL_##name,
    D3D11GL_FUNCTIONS(D3D11GL_KIND)
#undef D3D11GL_KIND
    kGLCallKinds
};
const char* const kGLCallNames[kGLCallKinds] = {
#define D3D11GL_NAME(type, name) #name,
    D3D11GL_FUNCTIONS(D3D11GL_NAME)
#undef D3D11GL_NAME
};
Functions g_loaded;
uint64_t g_glCalls[kGLCallKinds];
uint64_t g_glCallNs[kGLCallKinds];
bool g_countGL = false;
bool g_timeGL = false;
uint64_t ThreadNs();

template <class F>
struct Counting;
template <class R, class... A>
struct Counting<R (*)(A...)> {
    template <uint32_t Kind, R (*Functions::*Entry)(A...)>
    static R Call(A... a) {
        ++g_glCalls[Kind];
        if (!g_timeGL) return (g_loaded.*Entry)(a...);
        const uint64_t start = ThreadNs();
        if constexpr (std::is_void_v<R>) {
            (g_loaded.*Entry)(a...);
            g_glCallNs[Kind] += ThreadNs() - start;
        } else {
            R r = (g_loaded.*Entry)(a...);
            g_glCallNs[Kind] += ThreadNs() - start;
            return r;
        }
    }
};

// gl takes the counting entry points when counting is on, else the loaded ones.
void ApplyGLCounting() {
    if (!g_countGL) {
        gl = g_loaded;
        return;
    }
#define D3D11GL_COUNT(type, name) \
    gl.name = g_loaded.name != nullptr ? &Counting<type>::template Call<kGL_##name, &Functions::name> : nullptr;
    D3D11GL_FUNCTIONS(D3D11GL_COUNT)
#undef D3D11GL_COUNT
}

bool Load() {
    bool ok = true;
#define D3D11GL_LOAD(type, name)                                                  \
    g_loaded.name = reinterpret_cast<type>(SDL_GL_GetProcAddress("gl" #name));   \
    ok = ok && g_loaded.name != nullptr;
    D3D11GL_FUNCTIONS(D3D11GL_LOAD)
#undef D3D11GL_LOAD
    ApplyGLCounting();
    return ok;
}

// The live GL context; objects made under an earlier one are not deleted
// through the current one.
SDL_GLContext g_context = nullptr;
SDL_Window* g_hiddenWindow = nullptr;
uint32_t g_generation = 0;
// A software context that a hardware device was refused on, kept with its
// window for the software (WARP) device asked for next: the driver's
// context and rasteriser are not torn down only to be made again at once.
SDL_GLContext g_parkedContext = nullptr;
SDL_Window* g_parkedWindow = nullptr;
// Deleted buffers, textures, programs and vertex arrays: a cached binding is
// trusted only while this is unchanged.
uint32_t g_deletions = 0;

struct FailRule {
    std::string call;
    d3d11::HRESULT code;
    int times;
};
std::vector<FailRule> g_failRules;
d3d11::HRESULT g_removedReason = d3d11::S_OK;
d3d11::PresentRecord g_lastPresent{};
char g_lastShaderLog[1024];
int64_t (*g_vblankNow)() = nullptr;
void (*g_vblankSleep)(int64_t) = nullptr;
bool g_recording = false;
std::vector<d3d11::MapRecord> g_maps;
std::vector<d3d11::DrawRecord> g_draws;
uint64_t g_statMapped = 0;
d3d11::Counters g_stats{};
bool g_timeCalls = false;
d3d11::CallTimes g_callTimes{};

uint64_t ThreadNs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return uint64_t(t.tv_sec) * 1000000000u + uint64_t(t.tv_nsec);
}

// Adds the thread time of its scope to one kind of call, while timing is on.
// Nested scopes (a swap chain's back buffer made in Present) count once, in
// the outer kind.
class CallTimer {
public:
    explicit CallTimer(uint64_t d3d11::CallTimes::*kind) : m_counted(g_timeCalls) {
        if (!m_counted || s_depth++ != 0) return;
        m_kind = kind;
        m_start = ThreadNs();
    }
    ~CallTimer() {
        if (!m_counted) return;
        --s_depth;
        if (m_kind != nullptr) g_callTimes.*m_kind += ThreadNs() - m_start;
    }
    CallTimer(const CallTimer&) = delete;
    CallTimer& operator=(const CallTimer&) = delete;

private:
    static inline int s_depth = 0;
    bool m_counted;
    uint64_t d3d11::CallTimes::*m_kind = nullptr;
    uint64_t m_start = 0;
};
uint32_t g_nextBufferId = 1;

// The failure code set for a call, or S_OK.
d3d11::HRESULT Hook(const char* call) {
    for (size_t i = 0; i < g_failRules.size(); ++i) {
        FailRule& r = g_failRules[i];
        if (r.call != call) continue;
        d3d11::HRESULT code = r.code;
        if (r.times > 0 && --r.times == 0) g_failRules.erase(g_failRules.begin() + static_cast<ptrdiff_t>(i));
        return code;
    }
    return d3d11::S_OK;
}

bool Live(uint32_t generation) { return g_context != nullptr && generation == g_generation; }

// bytes: of a pixel, or of a 4 x 4 block for the compressed formats.
struct FormatInfo {
    GLenum internal, format, type;
    uint32_t bytes;
    bool compressed;
};

bool TextureFormat(d3d11::Format f, FormatInfo* info) {
    switch (f) {
        case d3d11::FORMAT_R8G8B8A8_UNORM: *info = {GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, 4, false}; return true;
        case d3d11::FORMAT_B8G8R8A8_UNORM: *info = {GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE, 4, false}; return true;
        case d3d11::FORMAT_R32_FLOAT: *info = {GL_R32F, GL_RED, GL_FLOAT, 4, false}; return true;
        case d3d11::FORMAT_R32G32B32A32_FLOAT: *info = {GL_RGBA32F, GL_RGBA, GL_FLOAT, 16, false}; return true;
        case d3d11::FORMAT_R16G16B16A16_FLOAT: *info = {GL_RGBA16F, GL_RGBA, GL_HALF_FLOAT, 8, false}; return true;
        case d3d11::FORMAT_R16_FLOAT: *info = {GL_R16F, GL_RED, GL_HALF_FLOAT, 2, false}; return true;
        case d3d11::FORMAT_R8_UNORM: *info = {GL_R8, GL_RED, GL_UNSIGNED_BYTE, 1, false}; return true;
        case d3d11::FORMAT_R8G8_UNORM: *info = {GL_RG8, GL_RG, GL_UNSIGNED_BYTE, 2, false}; return true;
        // Blue in the low nibble, then green, red and alpha.
        case d3d11::FORMAT_B4G4R4A4_UNORM:
            *info = {GL_RGBA4, GL_BGRA, GL_UNSIGNED_SHORT_4_4_4_4_REV, 2, false};
            return true;
        case d3d11::FORMAT_D24_UNORM_S8_UINT:
        case d3d11::FORMAT_R24G8_TYPELESS:
            *info = {GL_DEPTH24_STENCIL8, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8, 4, false};
            return true;
        case d3d11::FORMAT_BC1_UNORM: *info = {GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, 0, 0, 8, true}; return true;
        case d3d11::FORMAT_BC2_UNORM: *info = {GL_COMPRESSED_RGBA_S3TC_DXT3_EXT, 0, 0, 16, true}; return true;
        case d3d11::FORMAT_BC3_UNORM: *info = {GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, 0, 0, 16, true}; return true;
        case d3d11::FORMAT_BC7_UNORM: *info = {GL_COMPRESSED_RGBA_BPTC_UNORM, 0, 0, 16, true}; return true;
        default: return false;
    }
}

// Bytes of a w x h region in the format (whole blocks when compressed).
size_t RegionBytes(const FormatInfo& fi, uint32_t w, uint32_t h) {
    if (fi.compressed) return size_t((w + 3) / 4) * ((h + 3) / 4) * fi.bytes;
    return size_t(w) * h * fi.bytes;
}

uint32_t LevelSide(uint32_t side, uint32_t level) {
    side >>= level;
    return side == 0 ? 1 : side;
}

// Uploads a region of one level; pitch 0 means tight rows.
void UploadRegion(GLuint name, const FormatInfo& fi, uint32_t level, uint32_t x, uint32_t y, uint32_t w, uint32_t h,
                  const void* data, uint32_t pitch) {
    ++g_stats.textureUploads;
    g_stats.textureUploadBytes += RegionBytes(fi, w, h);
    if (fi.compressed) {
        const size_t bytes = RegionBytes(fi, w, h);
        gl.CompressedTextureSubImage2D(name, GLint(level), GLint(x), GLint(y), GLsizei(w), GLsizei(h), fi.internal,
                                       GLsizei(bytes), data);
        return;
    }
    gl.PixelStorei(GL_UNPACK_ROW_LENGTH, pitch != 0 ? GLint(pitch / fi.bytes) : 0);
    gl.TextureSubImage2D(name, GLint(level), GLint(x), GLint(y), GLsizei(w), GLsizei(h), fi.format, fi.type, data);
    gl.PixelStorei(GL_UNPACK_ROW_LENGTH, 0);
}

GLenum BlendFactor(uint32_t b) {
    switch (b) {
        case d3d11::BLEND_ZERO: return GL_ZERO;
        case d3d11::BLEND_ONE: return GL_ONE;
        case d3d11::BLEND_SRC_COLOR: return GL_SRC_COLOR;
        case d3d11::BLEND_INV_SRC_COLOR: return GL_ONE_MINUS_SRC_COLOR;
        case d3d11::BLEND_SRC_ALPHA: return GL_SRC_ALPHA;
        case d3d11::BLEND_INV_SRC_ALPHA: return GL_ONE_MINUS_SRC_ALPHA;
        case d3d11::BLEND_DEST_ALPHA: return GL_DST_ALPHA;
        case d3d11::BLEND_INV_DEST_ALPHA: return GL_ONE_MINUS_DST_ALPHA;
        case d3d11::BLEND_DEST_COLOR: return GL_DST_COLOR;
        case d3d11::BLEND_INV_DEST_COLOR: return GL_ONE_MINUS_DST_COLOR;
        case d3d11::BLEND_SRC_ALPHA_SAT: return GL_SRC_ALPHA_SATURATE;
        case d3d11::BLEND_BLEND_FACTOR: return GL_CONSTANT_COLOR;
        case d3d11::BLEND_INV_BLEND_FACTOR: return GL_ONE_MINUS_CONSTANT_COLOR;
        default: return GL_INVALID_ENUM;
    }
}

bool IsColourFactor(uint32_t b) {
    return b == d3d11::BLEND_SRC_COLOR || b == d3d11::BLEND_INV_SRC_COLOR || b == d3d11::BLEND_DEST_COLOR ||
           b == d3d11::BLEND_INV_DEST_COLOR;
}

GLenum BlendEquation(uint32_t op) {
    switch (op) {
        case d3d11::BLEND_OP_ADD: return GL_FUNC_ADD;
        case d3d11::BLEND_OP_SUBTRACT: return GL_FUNC_SUBTRACT;
        case d3d11::BLEND_OP_REV_SUBTRACT: return GL_FUNC_REVERSE_SUBTRACT;
        case d3d11::BLEND_OP_MIN: return GL_MIN;
        case d3d11::BLEND_OP_MAX: return GL_MAX;
        default: return GL_INVALID_ENUM;
    }
}

GLenum Comparison(uint32_t c) {
    static const GLenum table[] = {GL_NEVER, GL_LESS, GL_EQUAL, GL_LEQUAL, GL_GREATER, GL_NOTEQUAL, GL_GEQUAL, GL_ALWAYS};
    return c >= 1 && c <= 8 ? table[c - 1] : GL_INVALID_ENUM;
}

GLenum StencilOperation(uint32_t op) {
    static const GLenum table[] = {GL_KEEP, GL_ZERO, GL_REPLACE, GL_INCR, GL_DECR, GL_INVERT, GL_INCR_WRAP, GL_DECR_WRAP};
    return op >= 1 && op <= 8 ? table[op - 1] : GL_INVALID_ENUM;
}

GLenum Topology(d3d11::PrimitiveTopology t) {
    switch (t) {
        case d3d11::PRIMITIVE_TOPOLOGY_POINTLIST: return GL_POINTS;
        case d3d11::PRIMITIVE_TOPOLOGY_LINELIST: return GL_LINES;
        case d3d11::PRIMITIVE_TOPOLOGY_LINESTRIP: return GL_LINE_STRIP;
        case d3d11::PRIMITIVE_TOPOLOGY_TRIANGLELIST: return GL_TRIANGLES;
        case d3d11::PRIMITIVE_TOPOLOGY_TRIANGLESTRIP: return GL_TRIANGLE_STRIP;
        default: return GL_INVALID_ENUM;
    }
}

GLenum AddressMode(uint32_t a) {
    switch (a) {
        case d3d11::TEXTURE_ADDRESS_WRAP: return GL_REPEAT;
        case d3d11::TEXTURE_ADDRESS_MIRROR: return GL_MIRRORED_REPEAT;
        case d3d11::TEXTURE_ADDRESS_CLAMP: return GL_CLAMP_TO_EDGE;
        case d3d11::TEXTURE_ADDRESS_BORDER: return GL_CLAMP_TO_BORDER;
        default: return GL_INVALID_ENUM;
    }
}

// Objects made by the layer remember the context generation they belong to.
struct GenerationTag {
    uint32_t generation = g_generation;
};

// GL sampler objects shared by every sampler state of the same description
// (as Direct3D hands out one object per description): they live as long as
// the context, so a state made again for a description seen before costs no
// GL object and binds the name already bound. Past the cap a state gets a
// sampler of its own.
struct SharedSampler {
    d3d11::SamplerDesc desc;
    GLuint name;
};
constexpr size_t kMaxSharedSamplers = 256;
std::vector<SharedSampler> g_sharedSamplers;

bool SameSampler(const d3d11::SamplerDesc& a, const d3d11::SamplerDesc& b) {
    return a.Filter == b.Filter && a.AddressU == b.AddressU && a.AddressV == b.AddressV && a.AddressW == b.AddressW &&
           std::memcmp(&a.MipLODBias, &b.MipLODBias, sizeof a.MipLODBias) == 0 && a.MaxAnisotropy == b.MaxAnisotropy &&
           a.ComparisonFunc == b.ComparisonFunc && std::memcmp(a.BorderColor, b.BorderColor, sizeof a.BorderColor) == 0 &&
           std::memcmp(&a.MinLOD, &b.MinLOD, sizeof a.MinLOD) == 0 && std::memcmp(&a.MaxLOD, &b.MaxLOD, sizeof a.MaxLOD) == 0;
}

// Programs linked from a vertex and a pixel shader (by their serials), made
// at the pair's first draw and deleted with either shader. A program of 0
// marks a pair that did not link: it draws through the program pipeline.
struct LinkedPair {
    uint64_t vs, ps;
    GLuint program;
};
std::vector<LinkedPair> g_linkedPairs;
uint64_t g_nextShaderSerial = 1;

// Framebuffers kept by their pair of attachments (colour and depth texture
// names, 0 for none), so that going back to a target binds a framebuffer that
// GL already checked instead of attaching its textures again (each attachment
// change makes GL and the rasteriser check and rebuild the framebuffer).
// An entry goes when either of its textures is deleted, before its name can
// be handed to a new texture, and so holds no deleted texture's storage.
struct KeptFramebuffer {
    uint32_t fbo, colour, depth;
    uint64_t used;
};
constexpr size_t kKeptFramebuffers = 8;
std::vector<KeptFramebuffer> g_keptFramebuffers;

// Names of 2D textures and framebuffers made ahead on the live context, a
// batch at a time. A call that hands back names waits for Mesa's GL thread
// to run every call queued before it (while it compiles a new pipeline's
// shaders, or bins a large draw, tens of milliseconds); made one by one, each
// new texture or temporary framebuffer would wait so. Their storage and
// attachments are set by calls that are queued.
constexpr size_t kNamesAhead = 64;
std::vector<GLuint> g_textureNames;
std::vector<GLuint> g_framebufferNames;

GLuint TakeName(std::vector<GLuint>& ahead, bool texture) {
    if (ahead.empty()) {
        ahead.resize(kNamesAhead);
        if (texture) gl.CreateTextures(GL_TEXTURE_2D, GLsizei(kNamesAhead), ahead.data());
        else gl.CreateFramebuffers(GLsizei(kNamesAhead), ahead.data());
        // Handed out in the order GL made them.
        std::reverse(ahead.begin(), ahead.end());
    }
    const GLuint name = ahead.back();
    ahead.pop_back();
    return name;
}
GLuint NewTextureName() { return TakeName(g_textureNames, true); }
GLuint NewFramebufferName() { return TakeName(g_framebufferNames, false); }
uint64_t g_framebufferUses = 0;
uint32_t g_boundFramebuffer = 0;  // the draw framebuffer bound, as far as the layer bound it

void ForgetFramebuffersOf(uint32_t texture) {
    for (size_t i = 0; i < g_keptFramebuffers.size();) {
        const KeptFramebuffer& k = g_keptFramebuffers[i];
        if (k.colour != texture && k.depth != texture) {
            ++i;
            continue;
        }
        // Deleting the bound framebuffer binds the window's.
        if (k.fbo == g_boundFramebuffer) g_boundFramebuffer = 0;
        gl.DeleteFramebuffers(1, &k.fbo);
        g_keptFramebuffers.erase(g_keptFramebuffers.begin() + static_cast<ptrdiff_t>(i));
    }
}

// The texture holding a texture's storage: itself, or the one it aliases.
d3d11::Texture2D* StorageOwner(d3d11::Texture2D* t) { return t->storageOf != nullptr ? t->storageOf : t; }

// The last small texture read back whole, kept while nothing writes into its
// storage: a game that reads several rectangles of one drawn surface (frames
// of a sheet) waits for the rasteriser once. Every path that writes a
// texture's storage (draws and clears into it, uploads, copies and resolves
// into it) calls Written, and a deleted texture lets go of it.
struct ReadCopy {
    d3d11::Texture2D* texture = nullptr;  // not held
    d3d11::Texture2D* owner = nullptr;    // its storage's owner
    uint32_t generation = 0;
    std::vector<uint8_t> bytes;  // level 0, tight rows
};
ReadCopy g_readCopy;
// Whole textures up to this size are read and kept at their first read.
constexpr size_t kReadCopyMaxBytes = size_t(4) << 20;

void DropReadCopy() {
    g_readCopy.texture = nullptr;
    g_readCopy.owner = nullptr;
    std::vector<uint8_t>().swap(g_readCopy.bytes);
}

// A write into the texture's storage: it is no longer known to be clear, and
// a kept read-back of it is stale.
void Written(d3d11::Texture2D* t) {
    if (t == nullptr) return;
    StorageOwner(t)->knownClear = false;
    StorageOwner(t)->boundsKnown = false;
    if (g_readCopy.owner != nullptr && StorageOwner(t) == g_readCopy.owner) DropReadCopy();
}

// The immediate context of the live device, for waiting clears made outside
// a context call (read-backs through the test hooks).
d3d11::DeviceContext* g_immediate = nullptr;

void DropParkedContext();

void DestroyContext() {
    // The shared samplers and linked programs go with the context that made
    // them, and so do the kept framebuffers.
    g_sharedSamplers.clear();
    g_linkedPairs.clear();
    g_keptFramebuffers.clear();
    g_textureNames.clear();
    g_framebufferNames.clear();
    g_boundFramebuffer = 0;
    if (g_context != nullptr) SDL_GL_DeleteContext(g_context);
    if (g_hiddenWindow != nullptr) SDL_DestroyWindow(g_hiddenWindow);
    g_context = nullptr;
    g_hiddenWindow = nullptr;
    ++g_generation;
    DropReadCopy();
    DropParkedContext();
}

void DropParkedContext() {
    if (g_parkedContext != nullptr) SDL_GL_DeleteContext(g_parkedContext);
    if (g_parkedWindow != nullptr) SDL_DestroyWindow(g_parkedWindow);
    g_parkedContext = nullptr;
    g_parkedWindow = nullptr;
}

// The live context set aside as the parked one (a software context a
// hardware device was refused on).
void ParkContext() {
    DropParkedContext();
    g_sharedSamplers.clear();
    g_linkedPairs.clear();
    g_keptFramebuffers.clear();
    g_textureNames.clear();
    g_framebufferNames.clear();
    g_boundFramebuffer = 0;
    g_parkedContext = g_context;
    g_parkedWindow = g_hiddenWindow;
    g_context = nullptr;
    g_hiddenWindow = nullptr;
    ++g_generation;
    DropReadCopy();
}

bool HasExtension(const char* name) {
    GLint n = 0;
    gl.GetIntegerv(GL_NUM_EXTENSIONS, &n);
    for (GLint i = 0; i < n; ++i) {
        const char* e = reinterpret_cast<const char*>(gl.GetStringi(GL_EXTENSIONS, static_cast<GLuint>(i)));
        if (e != nullptr && std::strcmp(e, name) == 0) return true;
    }
    return false;
}

// Uploads bytes to a buffer in chunks that Mesa's GL thread copies into its
// command queue (an upload of up to 8 KiB, its command included): a larger
// one would make the caller wait until the thread has run everything queued.
void UploadBufferRange(GLuint buffer, uint32_t offset, uint32_t bytes, const void* data) {
    constexpr uint32_t kQueuedUploadBytes = 8192 - 128;
    const uint8_t* from = static_cast<const uint8_t*>(data);
    for (uint32_t done = 0; done < bytes;) {
        const uint32_t n = std::min(bytes - done, kQueuedUploadBytes);
        gl.NamedBufferSubData(buffer, offset + done, n, from + done);
        done += n;
    }
}

// Applies the default state of a new Direct3D context.
void ApplyDefaultBlend() {
    gl.Disable(GL_BLEND);
    gl.BlendFuncSeparate(GL_ONE, GL_ZERO, GL_ONE, GL_ZERO);
    gl.BlendEquationSeparate(GL_FUNC_ADD, GL_FUNC_ADD);
    gl.ColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
}

}  // namespace d3d11_gl


namespace d3d11 {

using d3d11_gl::gl;
using d3d11_gl::Hook;
using d3d11_gl::Live;

const char* ResultText(HRESULT hr) {
    switch (static_cast<uint32_t>(hr)) {
        case 0x80004005u: return "Unspecified error";
        case 0x80070057u: return "The parameter is incorrect.";
        case 0x8007000Eu: return "Not enough memory resources are available to complete this operation.";
        case 0x887A0001u: return "The application made a call that is invalid.";
        case 0x887A0004u: return "The requested functionality is not supported by the device or the driver.";
        case 0x887A0005u: return "The video card has been physically removed from the system, or a driver upgrade for the video card has occurred.";
        case 0x887A0006u: return "The application's device failed due to badly formed commands sent by the application.";
        case 0x887A0007u: return "The device failed due to a badly formed command.";
        default: return nullptr;
    }
}

// A stage's source and binding tables, copied from its ShaderCode.
struct LinkSource {
    struct Slot {
        std::string name;
        uint32_t reg;
    };
    std::string source;
    std::vector<Slot> constantBuffers, samplers;
    // A linked-only shader's compiled stage (the pixel stage with its blocks
    // renamed for linking), attached to each pair it is linked into.
    uint32_t stage = 0;
};

uint32_t Unknown::Release() {
    uint32_t left = --m_refs;
    if (left == 0) delete this;
    return left;
}

Buffer::~Buffer() {
    std::free(indexCopy);
    std::free(writeCopy);
    if (Live(generation) && glName != 0) {
        gl.DeleteBuffers(1, &glName);
        ++d3d11_gl::g_deletions;
        ++d3d11_gl::g_stats.deletions;
    }
}

Texture2D::~Texture2D() {
    if (d3d11_gl::g_readCopy.texture == this || d3d11_gl::g_readCopy.owner == this) d3d11_gl::DropReadCopy();
    if (storageOf != nullptr) {
        storageOf->Release();
    } else if (Live(generation) && glName != 0) {
        d3d11_gl::ForgetFramebuffersOf(glName);
        gl.DeleteTextures(1, &glName);
        ++d3d11_gl::g_deletions;
        ++d3d11_gl::g_stats.deletions;
    }
    std::free(staging);
}

View::~View() {
    if (texture != nullptr) texture->Release();
}

SamplerState::~SamplerState() {
    if (Live(generation) && glName != 0 && !shared) {
        gl.DeleteSamplers(1, &glName);
        ++d3d11_gl::g_deletions;
        ++d3d11_gl::g_stats.deletions;
    }
}

Shader::~Shader() {
    const bool live = Live(generation);
    if (live && program != 0) {
        gl.DeleteProgram(program);
        ++d3d11_gl::g_deletions;
        ++d3d11_gl::g_stats.deletions;
    }
    if (live && linkSource != nullptr && linkSource->stage != 0) gl.DeleteShader(linkSource->stage);
    // Every program linked with this shader goes with it.
    std::vector<d3d11_gl::LinkedPair>& pairs = d3d11_gl::g_linkedPairs;
    for (size_t i = 0; i < pairs.size();) {
        if (pairs[i].vs != serial && pairs[i].ps != serial) {
            ++i;
            continue;
        }
        if (live && pairs[i].program != 0) {
            gl.DeleteProgram(pairs[i].program);
            ++d3d11_gl::g_deletions;
            ++d3d11_gl::g_stats.deletions;
        }
        pairs[i] = pairs.back();
        pairs.pop_back();
    }
    delete linkSource;
}

InputLayout::~InputLayout() {
    if (Live(generation) && vao != 0) {
        gl.DeleteVertexArrays(1, &vao);
        ++d3d11_gl::g_deletions;
        ++d3d11_gl::g_stats.deletions;
    }
}

// --- device creation ---------------------------------------------------------------

bool CheckContextRequirements(const char** missing) {
    const char* absent = nullptr;
    GLint major = 0, minor = 0, profile = 0;
    if (d3d11_gl::g_context == nullptr) {
        absent = "an OpenGL context";
    } else {
        gl.GetIntegerv(GL_MAJOR_VERSION, &major);
        gl.GetIntegerv(GL_MINOR_VERSION, &minor);
        gl.GetIntegerv(GL_CONTEXT_PROFILE_MASK, &profile);
        if (major * 10 + minor < 45) absent = "OpenGL 4.5";
        else if ((profile & GL_CONTEXT_CORE_PROFILE_BIT) == 0) absent = "the core profile";
        else if (!d3d11_gl::HasExtension("GL_EXT_texture_compression_s3tc")) absent = "GL_EXT_texture_compression_s3tc";
        else if (!d3d11_gl::HasExtension("GL_ARB_texture_compression_bptc")) absent = "GL_ARB_texture_compression_bptc";
        else if (!d3d11_gl::HasExtension("GL_ARB_texture_filter_anisotropic") &&
                 !d3d11_gl::HasExtension("GL_EXT_texture_filter_anisotropic"))
            absent = "anisotropic filtering";
    }
    if (missing != nullptr) *missing = absent;
    return absent == nullptr;
}

// The software rasteriser takes and frees blocks of its frame store on every
// draw. With glibc's sliding thresholds those blocks may be handed back to the
// kernel at each free and faulted in again at the next draw, which triples the
// main thread's cost of a draw (a frame that changes texture per sprite).
// Fixed thresholds keep them in the heap: up to 64 MiB of free heap top is
// kept, and blocks under 32 MiB never get their own mapping.
static void KeepSoftwareRasteriserBlocks() {
#if defined(__GLIBC__)
    static bool done = false;
    if (done) return;
    done = true;
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 64 << 20);
#endif
}

HRESULT CreateDevice(DriverType type, uint32_t /*flags*/, const FeatureLevel* levels, uint32_t levelCount,
                     Device** device, FeatureLevel* obtained, DeviceContext** context) {
    if (device != nullptr) *device = nullptr;
    if (context != nullptr) *context = nullptr;
    if (HRESULT hr = Hook("D3D11CreateDevice"); Failed(hr)) return hr;
    if (d3d11_gl::g_context != nullptr) return DXGI_ERROR_INVALID_CALL;  // one device at a time
    FeatureLevel level = FEATURE_LEVEL_11_0;
    if (levels != nullptr && levelCount > 0) {
        for (uint32_t i = 0; i < levelCount; ++i)
            if (levels[i] == FEATURE_LEVEL_11_1) return E_INVALIDARG;
        bool found = false;
        for (uint32_t i = 0; i < levelCount && !found; ++i) {
            if (levels[i] <= FEATURE_LEVEL_11_0) {
                level = levels[i];
                found = true;
            }
        }
        if (!found) return E_INVALIDARG;
    }
    if (type != DRIVER_TYPE_HARDWARE && type != DRIVER_TYPE_WARP) return DXGI_ERROR_UNSUPPORTED;
    SDL_Window* hidden = nullptr;
    SDL_GLContext ctx = nullptr;
    if (d3d11_gl::g_parkedContext != nullptr) {
        // The software context a hardware device was just refused on.
        if (type == DRIVER_TYPE_HARDWARE) return DXGI_ERROR_UNSUPPORTED;
        hidden = d3d11_gl::g_parkedWindow;
        ctx = d3d11_gl::g_parkedContext;
        d3d11_gl::g_parkedWindow = nullptr;
        d3d11_gl::g_parkedContext = nullptr;
        if (SDL_GL_MakeCurrent(hidden, ctx) != 0) {
            SDL_GL_DeleteContext(ctx);
            SDL_DestroyWindow(hidden);
            return DXGI_ERROR_UNSUPPORTED;
        }
    } else {
        if (!win32::InitVideo()) return DXGI_ERROR_UNSUPPORTED;
        win32::SetOpenGLAttributes();
        hidden = SDL_CreateWindow("", 0, 0, 1, 1, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
        if (hidden == nullptr) return DXGI_ERROR_UNSUPPORTED;
        ctx = SDL_GL_CreateContext(hidden);
        if (ctx == nullptr) {
            SDL_DestroyWindow(hidden);
            return DXGI_ERROR_UNSUPPORTED;
        }
    }
    d3d11_gl::g_context = ctx;
    d3d11_gl::g_hiddenWindow = hidden;
    ++d3d11_gl::g_generation;
    if (!d3d11_gl::Load() || !CheckContextRequirements(nullptr)) {
        d3d11_gl::DestroyContext();
        return DXGI_ERROR_UNSUPPORTED;
    }
    const char* renderer = reinterpret_cast<const char*>(gl.GetString(GL_RENDERER));
    bool software = renderer != nullptr && (std::strstr(renderer, "llvmpipe") != nullptr ||
                                            std::strstr(renderer, "softpipe") != nullptr);
    if (type == DRIVER_TYPE_HARDWARE && software) {
        d3d11_gl::ParkContext();
        return DXGI_ERROR_UNSUPPORTED;
    }
    if (software) KeepSoftwareRasteriserBlocks();
    gl.ClipControl(GL_UPPER_LEFT, GL_ZERO_TO_ONE);
    gl.PixelStorei(GL_UNPACK_ALIGNMENT, 1);
    gl.PixelStorei(GL_PACK_ALIGNMENT, 1);
    // Point sprites and seamless cube maps are not used; Direct3D's default
    // rasterizer state: solid, cull back faces, clockwise on screen is front.
    gl.Enable(GL_DEPTH_TEST);
    gl.DepthFunc(GL_LESS);
    gl.Enable(GL_CULL_FACE);
    gl.CullFace(GL_BACK);
    gl.FrontFace(GL_CW);

    Device* d = new Device();
    d->generation = d3d11_gl::g_generation;
    d->m_level = level;
    d->m_glContext = ctx;
    d->m_hiddenWindow = hidden;
    d->m_warp = software;
    DeviceContext* c = new DeviceContext();
    c->generation = d->generation;
    c->m_device = d;
    // The first framebuffer has nothing attached: the pair (0, 0).
    c->m_fbo = d3d11_gl::NewFramebufferName();
    gl.NamedFramebufferDrawBuffer(c->m_fbo, GL_NONE);
    d3d11_gl::g_keptFramebuffers.clear();
    d3d11_gl::g_keptFramebuffers.push_back({c->m_fbo, 0, 0, 0});
    gl.CreateProgramPipelines(1, &c->m_pipeline);
    gl.BindProgramPipeline(c->m_pipeline);
    gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, c->m_fbo);
    d3d11_gl::g_boundFramebuffer = c->m_fbo;
    d->m_context = c;
    d3d11_gl::g_immediate = c;
    if (obtained != nullptr) *obtained = level;
    if (device != nullptr) *device = d;
    if (context != nullptr) {
        c->AddRef();
        *context = c;
    }
    if (device == nullptr) d->Release();
    return S_OK;
}

Device::~Device() {
    if (m_context != nullptr) m_context->Release();
    if (Live(generation)) d3d11_gl::DestroyContext();
}

DeviceContext::~DeviceContext() {
    if (d3d11_gl::g_immediate == this) d3d11_gl::g_immediate = nullptr;
    if (m_rtv != nullptr) m_rtv->Release();
    if (m_dsv != nullptr) m_dsv->Release();
    if (m_unit0 != nullptr) m_unit0->Release();
    if (Live(generation)) {
        for (const d3d11_gl::KeptFramebuffer& k : d3d11_gl::g_keptFramebuffers) gl.DeleteFramebuffers(1, &k.fbo);
        d3d11_gl::g_keptFramebuffers.clear();
        d3d11_gl::g_boundFramebuffer = 0;
        gl.DeleteProgramPipelines(1, &m_pipeline);
    }
}

HRESULT Device::GetDeviceRemovedReason() { return d3d11_gl::g_removedReason; }

void Device::GetImmediateContext(DeviceContext** out) {
    m_context->AddRef();
    *out = m_context;
}

// --- resources ---------------------------------------------------------------------

HRESULT Device::CreateBuffer(const BufferDesc* desc, const SubresourceData* init, Buffer** out) {
    d3d11_gl::CallTimer timer(&CallTimes::create);
    *out = nullptr;
    if (HRESULT hr = Hook("CreateBuffer"); Failed(hr)) return hr;
    if (desc == nullptr || desc->ByteWidth == 0) return E_INVALIDARG;
    if ((desc->BindFlags & BIND_CONSTANT_BUFFER) != 0 && desc->ByteWidth % 16 != 0) return E_INVALIDARG;
    if (desc->Usage == USAGE_DYNAMIC && (desc->CPUAccessFlags & CPU_ACCESS_WRITE) == 0) return E_INVALIDARG;
    if (desc->Usage == USAGE_IMMUTABLE && (init == nullptr || init->pSysMem == nullptr)) return E_INVALIDARG;
    Buffer* b = new Buffer();
    b->generation = generation;
    b->desc = *desc;
    b->id = d3d11_gl::g_nextBufferId++;
    gl.CreateBuffers(1, &b->glName);
    ++d3d11_gl::g_stats.buffersMade;
    if (init != nullptr && init->pSysMem != nullptr) d3d11_gl::g_stats.bufferUploadBytes += desc->ByteWidth;
    GLenum usage = desc->Usage == USAGE_DYNAMIC ? GL_STREAM_DRAW : GL_STATIC_DRAW;
    gl.NamedBufferData(b->glName, desc->ByteWidth, init != nullptr ? init->pSysMem : nullptr, usage);
    if ((desc->BindFlags & BIND_INDEX_BUFFER) != 0) {
        b->indexCopy = static_cast<uint8_t*>(std::calloc(desc->ByteWidth, 1));
        if (b->indexCopy == nullptr) {
            b->Release();
            return E_OUTOFMEMORY;
        }
        if (init != nullptr && init->pSysMem != nullptr) std::memcpy(b->indexCopy, init->pSysMem, desc->ByteWidth);
    }
    *out = b;
    return S_OK;
}

HRESULT Device::CreateTexture2D(const Texture2DDesc* desc, const SubresourceData* init, Texture2D** out) {
    d3d11_gl::CallTimer timer(&CallTimes::create);
    *out = nullptr;
    if (HRESULT hr = Hook("CreateTexture2D"); Failed(hr)) return hr;
    d3d11_gl::FormatInfo fi;
    if (desc == nullptr || desc->Width == 0 || desc->Height == 0 || desc->Width > 16384 || desc->Height > 16384 ||
        !d3d11_gl::TextureFormat(desc->Format, &fi))
        return E_INVALIDARG;
    const uint32_t samples = desc->SampleDesc.Count;
    if (samples > 1 && (fi.compressed || desc->Usage == USAGE_STAGING || (desc->BindFlags & BIND_SHADER_RESOURCE) != 0))
        return E_INVALIDARG;
    uint32_t levels = desc->MipLevels;
    uint32_t full = 1;
    for (uint32_t m = desc->Width > desc->Height ? desc->Width : desc->Height; m > 1; m >>= 1) ++full;
    if (levels == 0 || levels > full) levels = full;
    if (samples > 1) levels = 1;
    Texture2D* t = new Texture2D();
    t->generation = generation;
    t->isTexture = true;
    ++d3d11_gl::g_stats.texturesMade;
    d3d11_gl::g_stats.texturePixelsMade += uint64_t(desc->Width) * desc->Height;
    t->desc = *desc;
    t->desc.MipLevels = levels;
    if (desc->Usage == USAGE_STAGING) {
        size_t bytes = d3d11_gl::RegionBytes(fi, desc->Width, desc->Height);
        t->staging = static_cast<uint8_t*>(std::calloc(bytes, 1));
        if (t->staging == nullptr) {
            t->Release();
            return E_OUTOFMEMORY;
        }
        if (init != nullptr && init->pSysMem != nullptr) std::memcpy(t->staging, init->pSysMem, bytes);
        *out = t;
        return S_OK;
    }
    if (samples > 1) {
        gl.CreateTextures(GL_TEXTURE_2D_MULTISAMPLE, 1, &t->glName);
        gl.TextureStorage2DMultisample(t->glName, GLsizei(samples), fi.internal, GLsizei(desc->Width),
                                       GLsizei(desc->Height), GL_TRUE);
        *out = t;
        return S_OK;
    }
    t->glName = d3d11_gl::NewTextureName();
    if (fi.format == GL_DEPTH_STENCIL)
        t->storageWaiting = true;
    else
        gl.TextureStorage2D(t->glName, static_cast<GLsizei>(levels), fi.internal, static_cast<GLsizei>(desc->Width),
                            static_cast<GLsizei>(desc->Height));
    // A texture is complete with exactly its own levels, whatever the sampler.
    gl.TextureParameteri(t->glName, GL_TEXTURE_BASE_LEVEL, 0);
    gl.TextureParameteri(t->glName, GL_TEXTURE_MAX_LEVEL, static_cast<GLint>(levels - 1));
    if (init != nullptr && init->pSysMem != nullptr && fi.format != GL_DEPTH_STENCIL)
        d3d11_gl::UploadRegion(t->glName, fi, 0, 0, 0, desc->Width, desc->Height, init->pSysMem,
                               fi.compressed ? 0 : init->SysMemPitch);
    *out = t;
    return S_OK;
}

namespace {
template <class V>
HRESULT D3D11_MakeView(uint32_t generation, Texture2D* texture, uint32_t needBind, V** out) {
    *out = nullptr;
    if (texture == nullptr || texture->desc.Usage == USAGE_STAGING || (texture->desc.BindFlags & needBind) == 0)
        return E_INVALIDARG;
    V* v = new V();
    v->generation = generation;
    texture->AddRef();
    v->texture = texture;
    *out = v;
    return S_OK;
}
}  // namespace

HRESULT Device::CreateTextureAlias(Texture2D* of, Format format, Texture2D** out) {
    d3d11_gl::CallTimer timer(&CallTimes::create);
    *out = nullptr;
    if (HRESULT hr = Hook("CreateTextureAlias"); Failed(hr)) return hr;
    d3d11_gl::FormatInfo mine, theirs;
    if (of == nullptr || !of->isTexture || of->storageOf != nullptr || of->staging != nullptr || of->glName == 0 ||
        !Live(of->generation) || of->desc.MipLevels != 1 || of->desc.ArraySize != 1 || of->desc.SampleDesc.Count > 1 ||
        !d3d11_gl::TextureFormat(format, &mine) || !d3d11_gl::TextureFormat(of->desc.Format, &theirs) ||
        mine.internal != theirs.internal || mine.compressed)
        return E_INVALIDARG;
    Texture2D* t = new Texture2D();
    t->generation = generation;
    t->isTexture = true;
    t->glName = of->glName;
    t->desc = of->desc;
    t->desc.Format = format;
    of->AddRef();
    t->storageOf = of;
    *out = t;
    return S_OK;
}

HRESULT Device::CreateRenderTargetView(Texture2D* texture, RenderTargetView** out) {
    d3d11_gl::CallTimer timer(&CallTimes::create);
    if (HRESULT hr = Hook("CreateRenderTargetView"); Failed(hr)) return *out = nullptr, hr;
    return D3D11_MakeView(generation, texture, BIND_RENDER_TARGET, out);
}
HRESULT Device::CreateShaderResourceView(Texture2D* texture, ShaderResourceView** out) {
    d3d11_gl::CallTimer timer(&CallTimes::create);
    if (HRESULT hr = Hook("CreateShaderResourceView"); Failed(hr)) return *out = nullptr, hr;
    return D3D11_MakeView(generation, texture, BIND_SHADER_RESOURCE, out);
}
HRESULT Device::CreateDepthStencilView(Texture2D* texture, DepthStencilView** out) {
    d3d11_gl::CallTimer timer(&CallTimes::create);
    if (HRESULT hr = Hook("CreateDepthStencilView"); Failed(hr)) return *out = nullptr, hr;
    if (texture != nullptr && texture->desc.Format != FORMAT_D24_UNORM_S8_UINT &&
        texture->desc.Format != FORMAT_R24G8_TYPELESS)
        return *out = nullptr, E_INVALIDARG;
    return D3D11_MakeView(generation, texture, BIND_DEPTH_STENCIL, out);
}

// --- state objects -----------------------------------------------------------------

HRESULT Device::CreateBlendState(const BlendDesc* desc, BlendState** out) {
    d3d11_gl::CallTimer timer(&CallTimes::create);
    *out = nullptr;
    if (HRESULT hr = Hook("CreateBlendState"); Failed(hr)) return hr;
    if (desc == nullptr) return E_INVALIDARG;
    const RenderTargetBlendDesc& rt = desc->RenderTarget[0];
    if (rt.BlendEnable) {
        // As Direct3D: every factor and operation must be valid, and the alpha
        // factors may not name colour channels.
        if (d3d11_gl::BlendFactor(rt.SrcBlend) == GL_INVALID_ENUM ||
            d3d11_gl::BlendFactor(rt.DestBlend) == GL_INVALID_ENUM ||
            d3d11_gl::BlendFactor(rt.SrcBlendAlpha) == GL_INVALID_ENUM ||
            d3d11_gl::BlendFactor(rt.DestBlendAlpha) == GL_INVALID_ENUM ||
            d3d11_gl::IsColourFactor(rt.SrcBlendAlpha) || d3d11_gl::IsColourFactor(rt.DestBlendAlpha) ||
            d3d11_gl::BlendEquation(rt.BlendOp) == GL_INVALID_ENUM ||
            d3d11_gl::BlendEquation(rt.BlendOpAlpha) == GL_INVALID_ENUM)
            return E_INVALIDARG;
    }
    BlendState* s = new BlendState();
    s->generation = generation;
    s->desc = *desc;
    *out = s;
    return S_OK;
}

HRESULT Device::CreateDepthStencilState(const DepthStencilDesc* desc, DepthStencilState** out) {
    d3d11_gl::CallTimer timer(&CallTimes::create);
    *out = nullptr;
    if (HRESULT hr = Hook("CreateDepthStencilState"); Failed(hr)) return hr;
    if (desc == nullptr || d3d11_gl::Comparison(desc->DepthFunc) == GL_INVALID_ENUM) return E_INVALIDARG;
    if (desc->StencilEnable) {
        for (const DepthStencilOpDesc* f : {&desc->FrontFace, &desc->BackFace}) {
            if (d3d11_gl::Comparison(f->StencilFunc) == GL_INVALID_ENUM ||
                d3d11_gl::StencilOperation(f->StencilFailOp) == GL_INVALID_ENUM ||
                d3d11_gl::StencilOperation(f->StencilDepthFailOp) == GL_INVALID_ENUM ||
                d3d11_gl::StencilOperation(f->StencilPassOp) == GL_INVALID_ENUM)
                return E_INVALIDARG;
        }
    }
    DepthStencilState* s = new DepthStencilState();
    s->generation = generation;
    s->desc = *desc;
    *out = s;
    return S_OK;
}

HRESULT Device::CreateRasterizerState(const RasterizerDesc* desc, RasterizerState** out) {
    d3d11_gl::CallTimer timer(&CallTimes::create);
    *out = nullptr;
    if (HRESULT hr = Hook("CreateRasterizerState"); Failed(hr)) return hr;
    if (desc == nullptr || (desc->FillMode != FILL_SOLID && desc->FillMode != FILL_WIREFRAME) ||
        desc->CullMode < CULL_NONE || desc->CullMode > CULL_BACK)
        return E_INVALIDARG;
    RasterizerState* s = new RasterizerState();
    s->generation = generation;
    s->desc = *desc;
    *out = s;
    return S_OK;
}

HRESULT Device::CreateSamplerState(const SamplerDesc* desc, SamplerState** out) {
    d3d11_gl::CallTimer timer(&CallTimes::create);
    *out = nullptr;
    if (HRESULT hr = Hook("CreateSamplerState"); Failed(hr)) return hr;
    if (desc == nullptr || d3d11_gl::AddressMode(desc->AddressU) == GL_INVALID_ENUM ||
        d3d11_gl::AddressMode(desc->AddressV) == GL_INVALID_ENUM ||
        d3d11_gl::AddressMode(desc->AddressW) == GL_INVALID_ENUM || desc->MaxAnisotropy > 16 ||
        (desc->Filter == FILTER_ANISOTROPIC && desc->MaxAnisotropy < 1))
        return E_INVALIDARG;
    SamplerState* s = new SamplerState();
    s->generation = generation;
    s->desc = *desc;
    for (const d3d11_gl::SharedSampler& shared : d3d11_gl::g_sharedSamplers) {
        if (!d3d11_gl::SameSampler(shared.desc, *desc)) continue;
        s->glName = shared.name;
        s->shared = true;
        *out = s;
        return S_OK;
    }
    gl.CreateSamplers(1, &s->glName);
    ++d3d11_gl::g_stats.samplersMade;
    if (d3d11_gl::g_sharedSamplers.size() < d3d11_gl::kMaxSharedSamplers) {
        d3d11_gl::g_sharedSamplers.push_back({*desc, s->glName});
        s->shared = true;
    }
    GLuint n = s->glName;
    bool aniso = desc->Filter == FILTER_ANISOTROPIC;
    bool mipLinear = aniso || (desc->Filter & 0x1) != 0;
    bool magLinear = aniso || (desc->Filter & 0x4) != 0;
    bool minLinear = aniso || (desc->Filter & 0x10) != 0;
    GLenum minFilter = minLinear ? (mipLinear ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR_MIPMAP_NEAREST)
                                 : (mipLinear ? GL_NEAREST_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_NEAREST);
    gl.SamplerParameteri(n, GL_TEXTURE_MIN_FILTER, static_cast<GLint>(minFilter));
    gl.SamplerParameteri(n, GL_TEXTURE_MAG_FILTER, magLinear ? GL_LINEAR : GL_NEAREST);
    gl.SamplerParameteri(n, GL_TEXTURE_WRAP_S, static_cast<GLint>(d3d11_gl::AddressMode(desc->AddressU)));
    gl.SamplerParameteri(n, GL_TEXTURE_WRAP_T, static_cast<GLint>(d3d11_gl::AddressMode(desc->AddressV)));
    gl.SamplerParameteri(n, GL_TEXTURE_WRAP_R, static_cast<GLint>(d3d11_gl::AddressMode(desc->AddressW)));
    gl.SamplerParameterf(n, GL_TEXTURE_LOD_BIAS, desc->MipLODBias);
    gl.SamplerParameterf(n, GL_TEXTURE_MIN_LOD, desc->MinLOD);
    gl.SamplerParameterf(n, GL_TEXTURE_MAX_LOD, desc->MaxLOD);
    gl.SamplerParameterf(n, GL_TEXTURE_MAX_ANISOTROPY, aniso ? static_cast<float>(desc->MaxAnisotropy) : 1.0f);
    gl.SamplerParameterfv(n, GL_TEXTURE_BORDER_COLOR, desc->BorderColor);
    *out = s;
    return S_OK;
}

// --- shaders and input layouts -----------------------------------------------------

namespace {
HRESULT D3D11_MakeProgram(const ShaderCode* code, bool pixel, uint32_t* program) {
    *program = 0;
    if (code == nullptr || code->source == nullptr) return E_INVALIDARG;
    GLuint p = gl.CreateShaderProgramv(pixel ? GL_FRAGMENT_SHADER : GL_VERTEX_SHADER, 1, &code->source);
    ++d3d11_gl::g_stats.programsMade;
    GLint linked = 0;
    if (p != 0) gl.GetProgramiv(p, GL_LINK_STATUS, &linked);
    if (p == 0 || linked == 0) {
        if (p != 0) {
            char log[1024];
            log[0] = 0;
            gl.GetProgramInfoLog(p, sizeof log, nullptr, log);
            std::snprintf(d3d11_gl::g_lastShaderLog, sizeof d3d11_gl::g_lastShaderLog, "%s", log);
            gl.DeleteProgram(p);
        }
        return E_INVALIDARG;
    }
    // Vertex registers bN bind to N, pixel registers to 16 + N.
    for (uint32_t i = 0; i < code->constantBufferCount; ++i) {
        GLuint index = gl.GetUniformBlockIndex(p, code->constantBuffers[i].name);
        if (index != GL_INVALID_INDEX)
            gl.UniformBlockBinding(p, index, (pixel ? 16u : 0u) + code->constantBuffers[i].reg);
    }
    for (uint32_t i = 0; i < code->samplerCount; ++i) {
        GLint loc = gl.GetUniformLocation(p, code->samplers[i].name);
        if (loc >= 0) gl.ProgramUniform1i(p, loc, static_cast<GLint>(code->samplers[i].reg));
    }
    *program = p;
    return S_OK;
}
}  // namespace

const char* LastShaderLog() { return d3d11_gl::g_lastShaderLog; }

namespace {
LinkSource* D3D11_CopySource(const ShaderCode* code) {
    LinkSource* l = new LinkSource();
    l->source = code->source;
    for (uint32_t i = 0; i < code->constantBufferCount; ++i)
        if (code->constantBuffers[i].name != nullptr)
            l->constantBuffers.push_back({code->constantBuffers[i].name, code->constantBuffers[i].reg});
    for (uint32_t i = 0; i < code->samplerCount; ++i)
        if (code->samplers[i].name != nullptr) l->samplers.push_back({code->samplers[i].name, code->samplers[i].reg});
    return l;
}

GLuint D3D11_CompileStage(GLenum type, const std::string& source) {
    GLuint s = gl.CreateShader(type);
    if (s == 0) return 0;
    const char* text = source.c_str();
    gl.ShaderSource(s, 1, &text, nullptr);
    gl.CompileShader(s);
    GLint ok = 0;
    gl.GetShaderiv(s, GL_COMPILE_STATUS, &ok);
    if (ok == 0) {
        gl.DeleteShader(s);
        return 0;
    }
    return s;
}

// The pixel stage's uniform blocks renamed (vn_ps_<name>) by definitions
// after the #version line, so that a block of the same name in the vertex
// stage stays a block of its own, as the two are in a pipeline.
std::string D3D11_PixelSourceForLink(const LinkSource& ps) {
    std::string defines;
    for (const LinkSource::Slot& b : ps.constantBuffers) defines += "#define " + b.name + " vn_ps_" + b.name + "\n";
    std::string text = ps.source;
    size_t at = 0;
    const size_t version = text.find("#version");
    if (version != std::string::npos) {
        const size_t end = text.find('\n', version);
        at = end == std::string::npos ? text.size() : end + 1;
        if (end == std::string::npos) defines = "\n" + defines;
    }
    text.insert(at, defines);
    return text;
}

// A program of the two compiled stages, linked (the stages are left to the
// caller), or 0 when it does not link.
GLuint D3D11_LinkStages(GLuint v, GLuint f) {
    const GLuint p = gl.CreateProgram();
    if (p == 0) return 0;
    gl.AttachShader(p, v);
    gl.AttachShader(p, f);
    gl.LinkProgram(p);
    gl.DetachShader(p, v);
    gl.DetachShader(p, f);
    GLint linked = 0;
    gl.GetProgramiv(p, GL_LINK_STATUS, &linked);
    if (linked != 0) return p;
    gl.DeleteProgram(p);
    return 0;
}

// One program of both stages with the bindings the pipeline's stages have
// (vertex registers bN at N, pixel registers at 16 + N, samplers at their
// units), or 0 when the two do not link as one: then they draw as a
// pipeline, as before.
GLuint D3D11_LinkPair(const LinkSource& vs, const LinkSource& ps) {
    // A sampler of one name in both stages is one uniform of the program,
    // which cannot sit on two units.
    for (const LinkSource::Slot& a : vs.samplers)
        for (const LinkSource::Slot& b : ps.samplers)
            if (a.name == b.name && a.reg != b.reg) return 0;
    // A linked-only shader brings its stage compiled; the others' stages are
    // compiled for this link and let go after it.
    GLuint v = vs.stage != 0 ? vs.stage : D3D11_CompileStage(GL_VERTEX_SHADER, vs.source);
    GLuint f = v == 0 ? 0 : ps.stage != 0 ? ps.stage : D3D11_CompileStage(GL_FRAGMENT_SHADER, D3D11_PixelSourceForLink(ps));
    const GLuint p = f != 0 ? D3D11_LinkStages(v, f) : 0;
    if (v != 0 && v != vs.stage) gl.DeleteShader(v);
    if (f != 0 && f != ps.stage) gl.DeleteShader(f);
    if (p == 0) return 0;
    ++d3d11_gl::g_stats.programsMade;
    for (const LinkSource::Slot& b : vs.constantBuffers) {
        GLuint index = gl.GetUniformBlockIndex(p, b.name.c_str());
        if (index != GL_INVALID_INDEX) gl.UniformBlockBinding(p, index, b.reg);
    }
    for (const LinkSource::Slot& b : ps.constantBuffers) {
        GLuint index = gl.GetUniformBlockIndex(p, ("vn_ps_" + b.name).c_str());
        if (index != GL_INVALID_INDEX) gl.UniformBlockBinding(p, index, 16u + b.reg);
    }
    for (const std::vector<LinkSource::Slot>* list : {&vs.samplers, &ps.samplers})
        for (const LinkSource::Slot& t : *list) {
            GLint loc = gl.GetUniformLocation(p, t.name.c_str());
            if (loc >= 0) gl.ProgramUniform1i(p, loc, static_cast<GLint>(t.reg));
        }
    return p;
}

// The linked program of a pair, linked on first need (0: it did not link).
GLuint D3D11_PairProgram(const Shader* vs, const Shader* ps) {
    for (const d3d11_gl::LinkedPair& pair : d3d11_gl::g_linkedPairs)
        if (pair.vs == vs->serial && pair.ps == ps->serial) return pair.program;
    const GLuint p = D3D11_LinkPair(*vs->linkSource, *ps->linkSource);
    d3d11_gl::g_linkedPairs.push_back({vs->serial, ps->serial, p});
    return p;
}
}  // namespace

namespace {
// Columns and rows of a GL uniform type (vectors are one column); false for
// types that are not plain numbers.
bool D3D11_TypeShape(GLint type, int* columns, int* rows) {
    switch (type) {
        case GL_FLOAT: case GL_INT: case GL_UNSIGNED_INT: case GL_BOOL: *columns = 1; *rows = 1; return true;
        case GL_FLOAT_VEC2: case GL_INT_VEC2: case GL_UNSIGNED_INT_VEC2: case GL_BOOL_VEC2: *columns = 1; *rows = 2; return true;
        case GL_FLOAT_VEC3: case GL_INT_VEC3: case GL_UNSIGNED_INT_VEC3: case GL_BOOL_VEC3: *columns = 1; *rows = 3; return true;
        case GL_FLOAT_VEC4: case GL_INT_VEC4: case GL_UNSIGNED_INT_VEC4: case GL_BOOL_VEC4: *columns = 1; *rows = 4; return true;
        case GL_FLOAT_MAT2: *columns = 2; *rows = 2; return true;
        case GL_FLOAT_MAT3: *columns = 3; *rows = 3; return true;
        case GL_FLOAT_MAT4: *columns = 4; *rows = 4; return true;
        case GL_FLOAT_MAT2x3: *columns = 2; *rows = 3; return true;
        case GL_FLOAT_MAT2x4: *columns = 2; *rows = 4; return true;
        case GL_FLOAT_MAT3x2: *columns = 3; *rows = 2; return true;
        case GL_FLOAT_MAT3x4: *columns = 3; *rows = 4; return true;
        case GL_FLOAT_MAT4x2: *columns = 4; *rows = 2; return true;
        case GL_FLOAT_MAT4x3: *columns = 4; *rows = 3; return true;
        default: return false;
    }
}
}  // namespace

uint32_t Shader::StageProgram() {
    if (program != 0 || linkSource == nullptr || linkSource->stage == 0 || !Live(generation)) return program;
    std::vector<ShaderSlot> buffers, samplers;
    for (const LinkSource::Slot& b : linkSource->constantBuffers) buffers.push_back({b.name.c_str(), b.reg});
    for (const LinkSource::Slot& t : linkSource->samplers) samplers.push_back({t.name.c_str(), t.reg});
    const ShaderCode code{linkSource->source.c_str(), buffers.data(), uint32_t(buffers.size()),
                          samplers.data(), uint32_t(samplers.size()), nullptr, 0};
    uint32_t p = 0;
    if (!Failed(D3D11_MakeProgram(&code, pixelStage, &p))) program = p;
    return program;
}

bool Shader::UniformLayout(const char* name, int32_t* offset, uint32_t* extent) {
    *offset = -1;
    *extent = 0;
    const uint32_t program = StageProgram();
    if (program == 0 || name == nullptr) return false;
    std::string names[2] = {name, std::string(name) + "[0]"};
    for (const std::string& n : names) {
        const char* text = n.c_str();
        GLuint index = GL_INVALID_INDEX;
        gl.GetUniformIndices(program, 1, &text, &index);
        if (index == GL_INVALID_INDEX) continue;
        GLint off = -1, type = 0, size = 0, arrayStride = 0, matrixStride = 0, rowMajor = 0;
        gl.GetActiveUniformsiv(program, 1, &index, GL_UNIFORM_OFFSET, &off);
        if (off < 0) return false;
        gl.GetActiveUniformsiv(program, 1, &index, GL_UNIFORM_TYPE, &type);
        gl.GetActiveUniformsiv(program, 1, &index, GL_UNIFORM_SIZE, &size);
        gl.GetActiveUniformsiv(program, 1, &index, GL_UNIFORM_ARRAY_STRIDE, &arrayStride);
        gl.GetActiveUniformsiv(program, 1, &index, GL_UNIFORM_MATRIX_STRIDE, &matrixStride);
        gl.GetActiveUniformsiv(program, 1, &index, GL_UNIFORM_IS_ROW_MAJOR, &rowMajor);
        *offset = off;
        int columns = 0, rows = 0;
        if (D3D11_TypeShape(type, &columns, &rows)) {
            // The last element's bytes: whole vectors of 4-byte components,
            // matrices by their stride between vectors.
            uint32_t element;
            if (columns == 1) element = 4u * static_cast<uint32_t>(rows);
            else if (rowMajor != 0) element = static_cast<uint32_t>(matrixStride * (rows - 1) + 4 * columns);
            else element = static_cast<uint32_t>(matrixStride * (columns - 1) + 4 * rows);
            uint32_t count = size > 1 ? static_cast<uint32_t>(size) : 1u;
            *extent = (count - 1) * static_cast<uint32_t>(arrayStride) + element;
        }
        return true;
    }
    return false;
}

namespace {
// A shader's program or compiled stage and its link source; the stage alone
// as a separable program unless linkedOnly and its stage compiles.
HRESULT D3D11_MakeShader(const ShaderCode* code, bool pixel, bool linkedOnly, Shader* s) {
    if (code == nullptr || code->source == nullptr) return E_INVALIDARG;
    LinkSource* l = D3D11_CopySource(code);
    if (linkedOnly) {
        l->stage = pixel ? D3D11_CompileStage(GL_FRAGMENT_SHADER, D3D11_PixelSourceForLink(*l))
                         : D3D11_CompileStage(GL_VERTEX_SHADER, l->source);
    }
    if (l->stage == 0) {
        uint32_t p = 0;
        if (HRESULT hr = D3D11_MakeProgram(code, pixel, &p); Failed(hr)) {
            delete l;
            return hr;
        }
        s->program = p;
    }
    s->linkSource = l;
    s->pixelStage = pixel;
    s->serial = d3d11_gl::g_nextShaderSerial++;
    return S_OK;
}
}  // namespace

HRESULT Device::CreateVertexShader(const ShaderCode* code, VertexShader** out, bool linkedOnly) {
    d3d11_gl::CallTimer timer(&CallTimes::create);
    *out = nullptr;
    if (HRESULT hr = Hook("CreateVertexShader"); Failed(hr)) return hr;
    VertexShader* s = new VertexShader();
    s->generation = generation;
    if (HRESULT hr = D3D11_MakeShader(code, false, linkedOnly, s); Failed(hr)) {
        s->Release();
        return hr;
    }
    *out = s;
    return S_OK;
}

HRESULT Device::CreatePixelShader(const ShaderCode* code, PixelShader** out, bool linkedOnly) {
    d3d11_gl::CallTimer timer(&CallTimes::create);
    *out = nullptr;
    if (HRESULT hr = Hook("CreatePixelShader"); Failed(hr)) return hr;
    PixelShader* s = new PixelShader();
    s->generation = generation;
    if (HRESULT hr = D3D11_MakeShader(code, true, linkedOnly, s); Failed(hr)) {
        s->Release();
        return hr;
    }
    *out = s;
    return S_OK;
}

HRESULT Device::CreateInputLayout(const InputElementDesc* elements, uint32_t count, const ShaderCode* vertexCode,
                                  InputLayout** out) {
    d3d11_gl::CallTimer timer(&CallTimes::create);
    *out = nullptr;
    if (HRESULT hr = Hook("CreateInputLayout"); Failed(hr)) return hr;
    if (vertexCode == nullptr || (count > 0 && elements == nullptr)) return E_INVALIDARG;
    struct Attrib {
        uint32_t location;
        const InputElementDesc* e;
    };
    std::vector<Attrib> attribs;
    for (uint32_t i = 0; i < vertexCode->inputCount; ++i) {
        const ShaderInput& in = vertexCode->inputs[i];
        const InputElementDesc* found = nullptr;
        for (uint32_t j = 0; j < count && found == nullptr; ++j) {
            if (elements[j].SemanticName != nullptr && SDL_strcasecmp(elements[j].SemanticName, in.semantic) == 0 &&
                elements[j].SemanticIndex == in.semanticIndex)
                found = &elements[j];
        }
        if (found == nullptr || found->InputSlot != 0) return E_INVALIDARG;  // input not described
        attribs.push_back({in.location, found});
    }
    InputLayout* l = new InputLayout();
    l->generation = generation;
    gl.CreateVertexArrays(1, &l->vao);
    ++d3d11_gl::g_stats.layoutsMade;
    for (const Attrib& a : attribs) {
        GLuint loc = a.location;
        gl.EnableVertexArrayAttrib(l->vao, loc);
        switch (a.e->Format) {
            case FORMAT_R32_FLOAT: gl.VertexArrayAttribFormat(l->vao, loc, 1, GL_FLOAT, GL_FALSE, a.e->AlignedByteOffset); break;
            case FORMAT_R32G32_FLOAT: gl.VertexArrayAttribFormat(l->vao, loc, 2, GL_FLOAT, GL_FALSE, a.e->AlignedByteOffset); break;
            case FORMAT_R32G32B32_FLOAT: gl.VertexArrayAttribFormat(l->vao, loc, 3, GL_FLOAT, GL_FALSE, a.e->AlignedByteOffset); break;
            case FORMAT_R32G32B32A32_FLOAT: gl.VertexArrayAttribFormat(l->vao, loc, 4, GL_FLOAT, GL_FALSE, a.e->AlignedByteOffset); break;
            case FORMAT_R8G8B8A8_UNORM: gl.VertexArrayAttribFormat(l->vao, loc, 4, GL_UNSIGNED_BYTE, GL_TRUE, a.e->AlignedByteOffset); break;
            case FORMAT_R8G8B8A8_UINT: gl.VertexArrayAttribIFormat(l->vao, loc, 4, GL_UNSIGNED_BYTE, a.e->AlignedByteOffset); break;
            default:
                l->Release();
                return E_INVALIDARG;
        }
        gl.VertexArrayAttribBinding(l->vao, loc, 0);
    }
    *out = l;
    return S_OK;
}

HRESULT Device::CheckMultisampleQualityLevels(Format format, uint32_t samples, uint32_t* levels) {
    *levels = 0;
    if (HRESULT hr = Hook("CheckMultisampleQualityLevels"); Failed(hr)) return hr;
    d3d11_gl::FormatInfo fi;
    if (!d3d11_gl::TextureFormat(format, &fi)) return E_INVALIDARG;
    GLint max = 0;
    gl.GetInternalformativ(GL_TEXTURE_2D_MULTISAMPLE, fi.internal, GL_SAMPLES, 1, &max);
    if (samples >= 1 && static_cast<GLint>(samples) <= max) *levels = 1;
    return S_OK;
}

HRESULT Device::CheckFormatSupport(Format format, uint32_t* support) {
    *support = 0;
    if (HRESULT hr = Hook("CheckFormatSupport"); Failed(hr)) return hr;
    d3d11_gl::FormatInfo fi;
    if (!d3d11_gl::TextureFormat(format, &fi)) return E_FAIL;
    // The context's own answers for a 2-D texture of the internal format.
    auto query = [&fi](GLenum what) {
        GLint v = GL_NONE;
        gl.GetInternalformativ(GL_TEXTURE_2D, fi.internal, what, 1, &v);
        return v;
    };
    if (query(GL_INTERNALFORMAT_SUPPORTED) != GL_TRUE) return S_OK;
    uint32_t s = FORMAT_SUPPORT_TEXTURE2D;
    if (query(GL_FRAGMENT_TEXTURE) != GL_NONE) s |= FORMAT_SUPPORT_SHADER_SAMPLE;
    if (fi.format == GL_DEPTH_STENCIL) {
        if (query(GL_DEPTH_RENDERABLE) == GL_TRUE) s |= FORMAT_SUPPORT_DEPTH_STENCIL;
    } else if (query(GL_COLOR_RENDERABLE) == GL_TRUE && query(GL_FRAMEBUFFER_RENDERABLE) == GL_FULL_SUPPORT) {
        s |= FORMAT_SUPPORT_RENDER_TARGET;
        if (query(GL_FRAMEBUFFER_BLEND) == GL_FULL_SUPPORT) s |= FORMAT_SUPPORT_BLENDABLE;
    }
    *support = s;
    return S_OK;
}

// --- the context -----------------------------------------------------------------

void DeviceContext::IASetVertexBuffers(uint32_t slot, uint32_t count, Buffer* const* buffers, const uint32_t* strides,
                                       const uint32_t* offsets) {
    if (slot != 0 || count == 0) return;
    m_vertexBuffer = buffers != nullptr ? buffers[0] : nullptr;
    m_stride = strides != nullptr ? strides[0] : 0;
    m_offset = offsets != nullptr ? offsets[0] : 0;
}

void DeviceContext::IASetPrimitiveTopology(PrimitiveTopology topology) { m_topology = topology; }

void DeviceContext::IASetIndexBuffer(Buffer* buffer, Format format, uint32_t offset) {
    m_indexBuffer = buffer;
    m_indexFormat = format;
    m_indexOffset = offset;
}
void DeviceContext::IASetInputLayout(InputLayout* layout) { m_layout = layout; }

void DeviceContext::ForgetStaleBindings() {
    if (m_bound.deletions == d3d11_gl::g_deletions) return;
    m_bound = Bound{};
    m_bound.deletions = d3d11_gl::g_deletions;
}

// The shaders are only kept here; the draw binds them (BindPrograms).
void DeviceContext::VSSetShader(VertexShader* shader) { m_vs = shader; }
void DeviceContext::PSSetShader(PixelShader* shader) { m_ps = shader; }

void DeviceContext::BindPrograms() {
    uint32_t linked = 0;
    if (m_vs != nullptr && m_ps != nullptr && m_vs->linkSource != nullptr && m_ps->linkSource != nullptr &&
        Live(m_vs->generation) && Live(m_ps->generation)) {
        if (m_vs->serial != m_pairVs || m_ps->serial != m_pairPs) {
            m_pairVs = m_vs->serial;
            m_pairPs = m_ps->serial;
            m_pairProgram = D3D11_PairProgram(m_vs, m_ps);
        }
        linked = m_pairProgram;
    }
    if (linked != 0) {
        if (m_bound.program == linked) return;
        gl.UseProgram(linked);
        ++d3d11_gl::g_stats.stateCalls;
        m_bound.program = linked;
        return;
    }
    if (m_bound.program != 0) {
        gl.UseProgram(0);  // back to the pipeline
        ++d3d11_gl::g_stats.stateCalls;
        m_bound.program = 0;
    }
    const uint32_t vsProgram = m_vs != nullptr ? m_vs->StageProgram() : 0;
    const uint32_t psProgram = m_ps != nullptr ? m_ps->StageProgram() : 0;
    if (vsProgram != m_bound.vsProgram) {
        gl.UseProgramStages(m_pipeline, GL_VERTEX_SHADER_BIT, vsProgram);
        ++d3d11_gl::g_stats.stateCalls;
        m_bound.vsProgram = vsProgram;
    }
    if (psProgram != m_bound.psProgram) {
        gl.UseProgramStages(m_pipeline, GL_FRAGMENT_SHADER_BIT, psProgram);
        ++d3d11_gl::g_stats.stateCalls;
        m_bound.psProgram = psProgram;
    }
}

void DeviceContext::BindUniformBlocks(uint32_t base, uint32_t start, uint32_t count, Buffer* const* buffers) {
    for (uint32_t i = 0; i < count && start + i < 14; ++i) {
        const uint32_t name = buffers != nullptr && buffers[i] != nullptr ? buffers[i]->glName : 0;
        const uint32_t binding = base + start + i;
        ForgetStaleBindings();
        if (m_bound.uniform[binding] == name + 1) continue;
        gl.BindBufferBase(GL_UNIFORM_BUFFER, binding, name);
        ++d3d11_gl::g_stats.stateCalls;
        m_bound.uniform[binding] = name + 1;
    }
}

void DeviceContext::VSSetConstantBuffers(uint32_t start, uint32_t count, Buffer* const* buffers) {
    d3d11_gl::CallTimer timer(&CallTimes::state);
    BindUniformBlocks(0, start, count, buffers);
}

void DeviceContext::PSSetConstantBuffers(uint32_t start, uint32_t count, Buffer* const* buffers) {
    d3d11_gl::CallTimer timer(&CallTimes::state);
    BindUniformBlocks(16, start, count, buffers);
}

void DeviceContext::PSSetShaderResources(uint32_t start, uint32_t count, ShaderResourceView* const* views) {
    d3d11_gl::CallTimer timer(&CallTimes::state);
    for (uint32_t i = 0; i < count && start + i < 16; ++i) {
        ShaderResourceView* v = views != nullptr ? views[i] : nullptr;
        const uint32_t name = v != nullptr ? v->texture->glName : 0;
        m_resourceNames[start + i] = name;
        if (start + i == 0 && v != m_unit0) {
            if (v != nullptr) v->AddRef();
            if (m_unit0 != nullptr) m_unit0->Release();
            m_unit0 = v;
        }
        if (v != nullptr) MakeWaitingClear(v->texture);
        ForgetStaleBindings();
        if (m_bound.texture[start + i] == name) continue;
        gl.BindTextureUnit(start + i, name);
        ++d3d11_gl::g_stats.stateCalls;
        m_bound.texture[start + i] = name;
    }
}

void DeviceContext::PSSetSamplers(uint32_t start, uint32_t count, SamplerState* const* samplers) {
    d3d11_gl::CallTimer timer(&CallTimes::state);
    for (uint32_t i = 0; i < count && start + i < 16; ++i) {
        SamplerState* s = samplers != nullptr ? samplers[i] : nullptr;
        const uint32_t name = s != nullptr ? s->glName : 0;
        ForgetStaleBindings();
        if (m_bound.sampler[start + i] == name) continue;
        gl.BindSampler(start + i, name);
        ++d3d11_gl::g_stats.stateCalls;
        m_bound.sampler[start + i] = name;
    }
}

// The views are only kept here; the framebuffer takes them at the next draw
// or clear through it (AttachTargets), so targets set and replaced with no
// drawing between (a stack popped and pushed again) never reach GL.
void DeviceContext::OMSetRenderTargets(uint32_t count, RenderTargetView* const* views, DepthStencilView* depth) {
    d3d11_gl::CallTimer timer(&CallTimes::targets);
    RenderTargetView* rtv = count > 0 && views != nullptr ? views[0] : nullptr;
    if (rtv != nullptr) rtv->AddRef();
    if (depth != nullptr) depth->AddRef();
    if (m_rtv != nullptr) m_rtv->Release();
    if (m_dsv != nullptr) m_dsv->Release();
    m_rtv = rtv;
    m_dsv = depth;
    m_fboDirty = true;
}

// Makes the storage of a texture whose storage waits (see Texture2D).
static void MakeWaitingStorage(Texture2D* texture) {
    Texture2D* owner = d3d11_gl::StorageOwner(texture);
    if (!owner->storageWaiting) return;
    owner->storageWaiting = false;
    d3d11_gl::FormatInfo fi;
    if (!Live(owner->generation) || owner->glName == 0 || !d3d11_gl::TextureFormat(owner->desc.Format, &fi)) return;
    gl.TextureStorage2D(owner->glName, static_cast<GLsizei>(owner->desc.MipLevels), fi.internal,
                        static_cast<GLsizei>(owner->desc.Width), static_cast<GLsizei>(owner->desc.Height));
}

void DeviceContext::AttachTargets() {
    if (!m_fboDirty) return;
    m_fboDirty = false;
    // A name attached before and unchanged is the same texture only while no
    // object was deleted since: GL may hand a deleted texture's name to a new
    // one (the kept framebuffers of a deleted texture are gone by then).
    const uint32_t colourName = m_rtv != nullptr ? m_rtv->texture->glName : 0;
    Texture2D* depth = m_dsv != nullptr ? d3d11_gl::StorageOwner(m_dsv->texture) : nullptr;
    const uint32_t depthName = depth != nullptr && depth->depthUsed ? m_dsv->texture->glName : 0;
    if (depthName != 0) MakeWaitingStorage(depth);
    // A depth clear made while another depth target was set waits for the
    // framebuffer, attached already or not.
    const bool waiting = depthName != 0 && depth->pendingClear != 0;
    if (m_attached && colourName == m_colourName && depthName == m_depthName &&
        m_attachedDeletions == d3d11_gl::g_deletions) {
        if (waiting) ClearWaitingThroughBound(depth);
        return;
    }
    std::vector<d3d11_gl::KeptFramebuffer>& kept = d3d11_gl::g_keptFramebuffers;
    d3d11_gl::KeptFramebuffer* k = nullptr;
    bool changed = false;
    for (d3d11_gl::KeptFramebuffer& e : kept)
        if (e.colour == colourName && e.depth == depthName) k = &e;
    if (k == nullptr) {
        // A new pair: a framebuffer of its own while there is room, else the
        // one used longest ago (never the bound one) takes it.
        if (kept.size() < d3d11_gl::kKeptFramebuffers) {
            kept.push_back({0, 0, 0, 0});
            k = &kept.back();
            k->fbo = d3d11_gl::NewFramebufferName();
        } else {
            for (d3d11_gl::KeptFramebuffer& e : kept)
                if (e.fbo != d3d11_gl::g_boundFramebuffer && (k == nullptr || e.used < k->used)) k = &e;
        }
        k->colour = colourName;
        k->depth = depthName;
        changed = true;
        gl.NamedFramebufferTexture(k->fbo, GL_COLOR_ATTACHMENT0, colourName, 0);
        gl.NamedFramebufferTexture(k->fbo, GL_DEPTH_STENCIL_ATTACHMENT, depthName, 0);
        gl.NamedFramebufferDrawBuffer(k->fbo, m_rtv != nullptr ? GL_COLOR_ATTACHMENT0 : GL_NONE);
    }
    k->used = ++d3d11_gl::g_framebufferUses;
    m_fbo = k->fbo;
    if (d3d11_gl::g_boundFramebuffer != m_fbo) {
        changed = true;
        gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, m_fbo);
        d3d11_gl::g_boundFramebuffer = m_fbo;
    }
    if (changed) ++d3d11_gl::g_stats.targetChanges;
    m_attached = true;
    m_colourName = colourName;
    m_depthName = depthName;
    m_attachedDeletions = d3d11_gl::g_deletions;
    if (waiting) ClearWaitingThroughBound(depth);
}

void DeviceContext::ClearWaitingThroughBound(Texture2D* owner) {
    const uint32_t flags = owner->pendingClear;
    owner->pendingClear = 0;
    ClearDepthThrough(m_fbo, flags, owner->pendingDepth, owner->pendingStencil);
}

void DeviceContext::MakeWaitingClear(Texture2D* texture) {
    MakeWaitingStorage(texture);
    Texture2D* owner = d3d11_gl::StorageOwner(texture);
    if (owner->pendingClear == 0) return;
    const uint32_t flags = owner->pendingClear;
    owner->pendingClear = 0;
    if (!Live(owner->generation) || owner->glName == 0) return;
    GLuint fbo = 0;
    d3d11_gl::g_stats.targetChanges += 2;  // the texture's own framebuffer and back
    fbo = d3d11_gl::NewFramebufferName();
    gl.NamedFramebufferTexture(fbo, GL_DEPTH_STENCIL_ATTACHMENT, owner->glName, 0);
    gl.NamedFramebufferDrawBuffer(fbo, GL_NONE);
    ClearDepthThrough(fbo, flags, owner->pendingDepth, owner->pendingStencil);
    gl.DeleteFramebuffers(1, &fbo);
}

// A depth-stencil state that tests or writes depth or stencil makes the
// depth target part of the framebuffer from this draw on.
inline void DeviceContext::UseDepthTarget() {
    if (!m_depthTested || m_dsv == nullptr) return;
    Texture2D* owner = d3d11_gl::StorageOwner(m_dsv->texture);
    if (owner->depthUsed) return;
    owner->depthUsed = true;
    m_fboDirty = true;
}

namespace {
// Stores a key in the applied slot; false when it equals what is there.
template <class T, size_t N>
bool D3D11_Changed(bool& valid, T (&slot)[N], const T (&key)[N]) {
    if (valid && std::memcmp(slot, key, sizeof slot) == 0) return false;
    std::memcpy(slot, key, sizeof slot);
    valid = true;
    return true;
}
uint32_t D3D11_Bits(float f) {
    uint32_t u;
    std::memcpy(&u, &f, sizeof u);
    return u;
}
}  // namespace

void DeviceContext::OMSetBlendState(BlendState* state, const float factor[4], uint32_t /*sampleMask*/) {
    d3d11_gl::CallTimer timer(&CallTimes::state);
    {
        uint32_t key[13] = {};
        if (state != nullptr) {
            const RenderTargetBlendDesc& rt = state->desc.RenderTarget[0];
            const float one[4] = {1, 1, 1, 1};
            const float* f = factor != nullptr ? factor : one;
            key[0] = 1, key[1] = rt.BlendEnable ? 1 : 0, key[2] = rt.SrcBlend, key[3] = rt.DestBlend;
            key[4] = rt.BlendOp, key[5] = rt.SrcBlendAlpha, key[6] = rt.DestBlendAlpha, key[7] = rt.BlendOpAlpha;
            key[8] = rt.RenderTargetWriteMask & 15u;
            for (int i = 0; i < 4; ++i) key[9 + i] = D3D11_Bits(f[i]);
        }
        if (!D3D11_Changed(m_applied.blend, m_applied.blendKey, key)) return;
    }
    ++d3d11_gl::g_stats.stateCalls;
    if (state == nullptr) {
        d3d11_gl::ApplyDefaultBlend();
        m_writeMask = 15;
        m_blendKeepsOnZero = false;
        return;
    }
    const RenderTargetBlendDesc& rt = state->desc.RenderTarget[0];
    {
        // Added to the target at a factor that is 1 for a zero source, a
        // zero source leaves the target exactly as it was.
        auto keeps = [](Blend b) { return b == BLEND_ONE || b == BLEND_INV_SRC_ALPHA || b == BLEND_INV_SRC_COLOR; };
        m_blendKeepsOnZero = rt.BlendEnable && rt.BlendOp == BLEND_OP_ADD && rt.BlendOpAlpha == BLEND_OP_ADD &&
                             keeps(rt.DestBlend) && keeps(rt.DestBlendAlpha);
    }
    if (rt.BlendEnable) {
        gl.Enable(GL_BLEND);
        gl.BlendFuncSeparate(d3d11_gl::BlendFactor(rt.SrcBlend), d3d11_gl::BlendFactor(rt.DestBlend),
                             d3d11_gl::BlendFactor(rt.SrcBlendAlpha), d3d11_gl::BlendFactor(rt.DestBlendAlpha));
        gl.BlendEquationSeparate(d3d11_gl::BlendEquation(rt.BlendOp), d3d11_gl::BlendEquation(rt.BlendOpAlpha));
    } else {
        gl.Disable(GL_BLEND);
    }
    if (factor != nullptr) gl.BlendColor(factor[0], factor[1], factor[2], factor[3]);
    else gl.BlendColor(1, 1, 1, 1);
    m_writeMask = rt.RenderTargetWriteMask & 15;
    gl.ColorMask((m_writeMask & 1) != 0, (m_writeMask & 2) != 0, (m_writeMask & 4) != 0, (m_writeMask & 8) != 0);
}

void DeviceContext::OMSetDepthStencilState(DepthStencilState* state, uint32_t stencilRef) {
    d3d11_gl::CallTimer timer(&CallTimes::state);
    DepthStencilDesc d{};
    if (state != nullptr) {
        d = state->desc;
    } else {
        d.DepthEnable = true;
        d.DepthWriteMask = DEPTH_WRITE_MASK_ALL;
        d.DepthFunc = COMPARISON_LESS;
        d.StencilEnable = false;
    }
    {
        const DepthStencilOpDesc& f = d.FrontFace;
        const uint32_t key[11] = {d.DepthEnable ? 1u : 0u, d.DepthFunc, d.DepthWriteMask == DEPTH_WRITE_MASK_ALL ? 1u : 0u,
                                  d.StencilEnable ? 1u : 0u, d.StencilReadMask, d.StencilWriteMask, f.StencilFunc,
                                  f.StencilFailOp, f.StencilDepthFailOp, f.StencilPassOp, stencilRef & 0xffu};
        if (!D3D11_Changed(m_applied.depth, m_applied.depthKey, key)) return;
    }
    ++d3d11_gl::g_stats.stateCalls;
    m_depthTested = d.DepthEnable || d.StencilEnable;
    m_stencilOn = d.StencilEnable;
    if (d.DepthEnable) {
        gl.Enable(GL_DEPTH_TEST);
        gl.DepthFunc(d3d11_gl::Comparison(d.DepthFunc));
    } else {
        gl.Disable(GL_DEPTH_TEST);
    }
    // Direct3D writes no depth while the depth test is off.
    m_depthWrite = d.DepthEnable && d.DepthWriteMask == DEPTH_WRITE_MASK_ALL;
    gl.DepthMask(m_depthWrite ? GL_TRUE : GL_FALSE);
    if (d.StencilEnable) {
        gl.Enable(GL_STENCIL_TEST);
        const DepthStencilOpDesc& f = d.FrontFace;
        gl.StencilFunc(d3d11_gl::Comparison(f.StencilFunc), static_cast<GLint>(stencilRef & 0xff), d.StencilReadMask);
        gl.StencilOp(d3d11_gl::StencilOperation(f.StencilFailOp), d3d11_gl::StencilOperation(f.StencilDepthFailOp),
                     d3d11_gl::StencilOperation(f.StencilPassOp));
        m_stencilWriteMask = d.StencilWriteMask;
        gl.StencilMask(d.StencilWriteMask);
    } else {
        gl.Disable(GL_STENCIL_TEST);
    }
}

void DeviceContext::RSSetState(RasterizerState* state) {
    d3d11_gl::CallTimer timer(&CallTimes::state);
    RasterizerDesc d{};
    if (state != nullptr) {
        d = state->desc;
    } else {
        d.FillMode = FILL_SOLID;
        d.CullMode = CULL_BACK;
        d.DepthClipEnable = true;
    }
    {
        const uint32_t key[5] = {d.FillMode, d.CullMode, d.FrontCounterClockwise ? 1u : 0u, d.DepthClipEnable ? 1u : 0u,
                                 d.ScissorEnable ? 1u : 0u};
        if (!D3D11_Changed(m_applied.raster, m_applied.rasterKey, key)) return;
    }
    ++d3d11_gl::g_stats.stateCalls;
    gl.PolygonMode(GL_FRONT_AND_BACK, d.FillMode == FILL_WIREFRAME ? GL_LINE : GL_FILL);
    if (d.CullMode == CULL_NONE) {
        gl.Disable(GL_CULL_FACE);
    } else {
        gl.Enable(GL_CULL_FACE);
        gl.CullFace(d.CullMode == CULL_FRONT ? GL_FRONT : GL_BACK);
    }
    // With the upper-left origin a triangle clockwise on screen is clockwise
    // in GL's window coordinates too.
    gl.FrontFace(d.FrontCounterClockwise ? GL_CCW : GL_CW);
    if (d.DepthClipEnable) gl.Disable(GL_DEPTH_CLAMP);
    else gl.Enable(GL_DEPTH_CLAMP);
    m_scissorOn = d.ScissorEnable;
    if (d.ScissorEnable) gl.Enable(GL_SCISSOR_TEST);
    else gl.Disable(GL_SCISSOR_TEST);
}

void DeviceContext::RSSetViewports(uint32_t count, const Viewport* viewports) {
    d3d11_gl::CallTimer timer(&CallTimes::state);
    if (count == 0 || viewports == nullptr) return;
    const Viewport& v = viewports[0];
    m_viewport[0] = v.TopLeftX, m_viewport[1] = v.TopLeftY, m_viewport[2] = v.Width, m_viewport[3] = v.Height;
    m_viewportSet = true;
    const uint32_t key[6] = {D3D11_Bits(v.TopLeftX), D3D11_Bits(v.TopLeftY), D3D11_Bits(v.Width),
                             D3D11_Bits(v.Height), D3D11_Bits(v.MinDepth), D3D11_Bits(v.MaxDepth)};
    if (!D3D11_Changed(m_applied.viewport, m_applied.viewportKey, key)) return;
    ++d3d11_gl::g_stats.stateCalls;
    gl.Viewport(static_cast<GLint>(v.TopLeftX), static_cast<GLint>(v.TopLeftY), static_cast<GLsizei>(v.Width),
                static_cast<GLsizei>(v.Height));
    gl.DepthRangef(v.MinDepth, v.MaxDepth);
}

void DeviceContext::RSSetScissorRects(uint32_t count, const Rect* rects) {
    d3d11_gl::CallTimer timer(&CallTimes::state);
    if (count == 0 || rects == nullptr) return;
    const Rect& r = rects[0];
    const int32_t key[4] = {r.left, r.top, r.right, r.bottom};
    if (!D3D11_Changed(m_applied.scissor, m_applied.scissorKey, key)) return;
    ++d3d11_gl::g_stats.stateCalls;
    int32_t w = r.right - r.left, h = r.bottom - r.top;
    gl.Scissor(r.left, r.top, w > 0 ? w : 0, h > 0 ? h : 0);
}

// The buffer binding belongs to the vertex array, so a change of array
// sets it again.
void DeviceContext::BindVertexInput(uint32_t vao, uint32_t buffer, uint32_t offset) {
    Bound& b = m_bound;
    if (vao == b.vao && buffer == b.buffer && offset == b.offset && m_stride == b.stride) return;
    gl.VertexArrayVertexBuffer(vao, 0, buffer, offset, static_cast<GLsizei>(m_stride));
    ++d3d11_gl::g_stats.stateCalls;
    b.buffer = buffer, b.offset = offset, b.stride = m_stride;
    if (vao != b.vao) gl.BindVertexArray(vao);
    b.vao = vao;
}

// A draw whose only source is a clear texture, through a program that
// gives zero for a zero texel and a blend that keeps the target on a zero
// source, writing no depth or stencil, changes no texel: a clear layer
// composited over the screen, a clear seed added over the view.
bool DeviceContext::DrawChangesNothing() const {
    if (m_ps == nullptr || !m_ps->zeroTexelGivesZero || !m_blendKeepsOnZero || m_depthWrite || m_stencilOn ||
        m_unit0 == nullptr || m_unit0->texture == nullptr)
        return false;
    const Texture2D* source = d3d11_gl::StorageOwner(m_unit0->texture);
    return source->knownClear && Live(source->generation);
}

void DeviceContext::TargetWritten() {
    if (m_rtv != nullptr) d3d11_gl::Written(m_rtv->texture);
}

void DeviceContext::SetNextDrawBounds(const DrawBounds* bounds) {
    m_hasBounds = bounds != nullptr;
    if (bounds != nullptr) m_bounds = *bounds;
}

bool DeviceContext::DrawnRect(const float ndc[4], int32_t out[4]) const {
    if (m_rtv == nullptr || !m_viewportSet) return false;
    const double vx = m_viewport[0], vy = m_viewport[1], vw = m_viewport[2], vh = m_viewport[3];
    // Device y runs up, texel rows down; a pixel beyond each side covers
    // the rasteriser's rounding.
    const double x0 = std::floor(vx + (double(ndc[0]) + 1) * 0.5 * vw) - 1;
    const double x1 = std::ceil(vx + (double(ndc[2]) + 1) * 0.5 * vw) + 1;
    const double y0 = std::floor(vy + (1 - double(ndc[3])) * 0.5 * vh) - 1;
    const double y1 = std::ceil(vy + (1 - double(ndc[1])) * 0.5 * vh) + 1;
    if (!std::isfinite(x0) || !std::isfinite(x1) || !std::isfinite(y0) || !std::isfinite(y1)) return false;
    const double w = m_rtv->texture->desc.Width, h = m_rtv->texture->desc.Height;
    out[0] = int32_t(std::clamp(x0, 0.0, w)), out[2] = int32_t(std::clamp(x1, 0.0, w));
    out[1] = int32_t(std::clamp(y0, 0.0, h)), out[3] = int32_t(std::clamp(y1, 0.0, h));
    return true;
}

namespace {
// a = a within b (rectangles as left, top, right, bottom).
void D3D11_Intersect(int32_t a[4], const int32_t b[4]) {
    a[0] = std::max(a[0], b[0]), a[1] = std::max(a[1], b[1]);
    a[2] = std::min(a[2], b[2]), a[3] = std::min(a[3], b[3]);
}
bool D3D11_Empty(const int32_t r[4]) { return r[0] >= r[2] || r[1] >= r[3]; }
}  // namespace

int DeviceContext::SourceCut(int32_t cut[4]) const {
    if (!m_useBounds || !m_bounds.quad || m_rtv == nullptr || m_ps == nullptr || !m_ps->zeroTexelGivesZero ||
        !m_blendKeepsOnZero || m_depthWrite || m_stencilOn || m_unit0 == nullptr || m_unit0->texture == nullptr)
        return 0;
    const Texture2D* source = d3d11_gl::StorageOwner(m_unit0->texture);
    if (!source->boundsKnown || !Live(source->generation) || source == d3d11_gl::StorageOwner(m_rtv->texture))
        return 0;
    if (m_scissorOn && !m_applied.scissor) return 0;
    const float* uv = m_bounds.uv;
    for (int i = 0; i < 4; ++i)
        if (!(uv[i] >= 0 && uv[i] <= 1)) return 0;
    if (uv[0] == uv[1] || uv[2] == uv[3]) return 0;
    const int32_t* w = source->written;
    if (D3D11_Empty(w)) return 1;
    // The texels a filtered sample reads reach one beyond those written;
    // at an edge a wrapping sampler reaches the other side, so the whole
    // axis counts.
    const double tw = source->desc.Width, th = source->desc.Height;
    double a0 = w[0] - 1, a1 = w[2] + 1, b0 = w[1] - 1, b1 = w[3] + 1;
    if (a0 < 0 || a1 > tw) a0 = 0, a1 = tw;
    if (b0 < 0 || b1 > th) b0 = 0, b1 = th;
    const float* n = m_bounds.ndc;
    auto toX = [&](double t) { return n[0] + (t / tw - uv[0]) / (double(uv[1]) - uv[0]) * (double(n[2]) - n[0]); };
    auto toY = [&](double t) { return n[1] + (t / th - uv[2]) / (double(uv[3]) - uv[2]) * (double(n[3]) - n[1]); };
    const double xa = toX(a0), xb = toX(a1), ya = toY(b0), yb = toY(b1);
    const float part[4] = {float(std::max(std::min(xa, xb), double(n[0]))), float(std::max(std::min(ya, yb), double(n[1]))),
                           float(std::min(std::max(xa, xb), double(n[2]))), float(std::min(std::max(ya, yb), double(n[3])))};
    if (!DrawnRect(part, cut)) return 0;
    if (m_scissorOn) {
        const int32_t* k = m_applied.scissorKey;
        D3D11_Intersect(cut, k);
    }
    return D3D11_Empty(cut) ? 1 : 2;
}

void DeviceContext::BeginBoundedDraw(bool& cutOn, int32_t cut[4], bool& keep, int32_t rect[4]) {
    Texture2D* target = m_rtv != nullptr ? d3d11_gl::StorageOwner(m_rtv->texture) : nullptr;
    keep = target != nullptr && target->boundsKnown && m_useBounds && (!m_scissorOn || m_applied.scissor) &&
           DrawnRect(m_bounds.ndc, rect);
    if (keep) {
        if (m_scissorOn) D3D11_Intersect(rect, m_applied.scissorKey);
        if (cutOn) D3D11_Intersect(rect, cut);
        const int32_t* w = target->written;
        if (D3D11_Empty(rect)) {
            std::memcpy(rect, w, sizeof target->written);
        } else if (!D3D11_Empty(w)) {
            rect[0] = std::min(rect[0], w[0]), rect[1] = std::min(rect[1], w[1]);
            rect[2] = std::max(rect[2], w[2]), rect[3] = std::max(rect[3], w[3]);
        }
    }
    if (cutOn) {
        ++d3d11_gl::g_stats.cutDraws;
        if (!m_scissorOn) gl.Enable(GL_SCISSOR_TEST);
        gl.Scissor(cut[0], cut[1], cut[2] - cut[0], cut[3] - cut[1]);
    }
}

void DeviceContext::RestoreScissor() {
    if (m_scissorOn) {
        const int32_t* k = m_applied.scissorKey;
        const int32_t w = k[2] - k[0], h = k[3] - k[1];
        gl.Scissor(k[0], k[1], w > 0 ? w : 0, h > 0 ? h : 0);
    } else {
        gl.Disable(GL_SCISSOR_TEST);
    }
}

void DeviceContext::EndBoundedDraw(bool cutOn, bool keep, const int32_t rect[4]) {
    if (cutOn) {
        RestoreScissor();
    }
    if (keep) {
        Texture2D* target = d3d11_gl::StorageOwner(m_rtv->texture);
        target->boundsKnown = true;
        std::memcpy(target->written, rect, sizeof target->written);
    }
}

void DeviceContext::Draw(uint32_t vertexCount, uint32_t startVertex) {
    d3d11_gl::CallTimer timer(&CallTimes::draw);
    m_useBounds = m_hasBounds;
    m_hasBounds = false;
    if (m_layout == nullptr || m_vs == nullptr || m_vertexBuffer == nullptr || vertexCount == 0) return;
    GLenum mode = d3d11_gl::Topology(m_topology);
    if (mode == GL_INVALID_ENUM) return;
    ForgetStaleBindings();
    const uint32_t vao = m_layout->vao, buffer = m_vertexBuffer->glName;
    // A batcher moves the offset along its buffer at every draw. An offset
    // in whole vertices is drawn from the buffer's start with the first
    // vertex moved on instead, so the binding stays put: each new binding
    // makes GL re-derive the vertex input state.
    uint32_t offset = m_offset;
    uint64_t first = startVertex;
    if (m_stride != 0 && offset % m_stride == 0 && first + offset / m_stride <= 0x7fffffffu) {
        first += offset / m_stride;
        offset = 0;
    }
    if (DrawChangesNothing()) return;
    int32_t cut[4], rect[4];
    const int sourceCut = SourceCut(cut);
    if (sourceCut == 1) return;
    bool cutOn = sourceCut == 2, keep = false;
    BeginBoundedDraw(cutOn, cut, keep, rect);
    TargetWritten();
    UseDepthTarget();
    AttachTargets();
    BindPrograms();
    BindVertexInput(vao, buffer, offset);
    gl.DrawArrays(mode, static_cast<GLint>(first), static_cast<GLsizei>(vertexCount));
    if (m_rtv != nullptr) d3d11_gl::Written(m_rtv->texture);
    EndBoundedDraw(cutOn, keep, rect);
    ++d3d11_gl::g_stats.draws;
    d3d11_gl::g_stats.vertices += vertexCount;
    if (d3d11_gl::g_recording) {
        DrawRecord r{m_topology, vertexCount, m_offset, m_vertexBuffer->id};
        r.first = startVertex, r.vertexBuffer = m_vertexBuffer, r.stride = m_stride;
        r.layout = m_layout, r.vs = m_vs, r.ps = m_ps;
        d3d11_gl::g_draws.push_back(r);
    }
}

namespace {

// The least and greatest of count indices of width bytes (2 or 4).
void IndexRange(const uint8_t* p, uint32_t count, uint32_t width, uint32_t* lo, uint32_t* hi) {
    uint32_t a = ~0u, z = 0;
    if (width == 2) {
        for (uint32_t i = 0; i < count; ++i) {
            uint16_t v;
            std::memcpy(&v, p + 2 * i, 2);
            a = v < a ? v : a, z = v > z ? v : z;
        }
    } else {
        for (uint32_t i = 0; i < count; ++i) {
            uint32_t v;
            std::memcpy(&v, p + 4 * i, 4);
            a = v < a ? v : a, z = v > z ? v : z;
        }
    }
    *lo = a, *hi = z;
}

}  // namespace

void DeviceContext::DrawIndexed(uint32_t indexCount, uint32_t startIndex, int32_t baseVertex) {
    d3d11_gl::CallTimer timer(&CallTimes::draw);
    m_useBounds = m_hasBounds;
    m_hasBounds = false;
    if (m_layout == nullptr || m_vs == nullptr || m_vertexBuffer == nullptr || indexCount == 0) return;
    Buffer* ib = m_indexBuffer;
    if (ib == nullptr || ib->indexCopy == nullptr || ib->mapped != nullptr) return;
    const uint32_t width = m_indexFormat == FORMAT_R16_UINT ? 2 : m_indexFormat == FORMAT_R32_UINT ? 4 : 0;
    if (width == 0 || m_indexOffset % width != 0) return;
    GLenum mode = d3d11_gl::Topology(m_topology);
    if (mode == GL_INVALID_ENUM) return;
    // The indices read must lie in the index buffer.
    const uint64_t firstByte = uint64_t(m_indexOffset) + uint64_t(startIndex) * width;
    if (firstByte + uint64_t(indexCount) * width > ib->desc.ByteWidth) return;
    // Every vertex named must lie in the vertex buffer: the draw's own
    // index range answers (and goes to GL with the draw).
    const Buffer* vb = m_vertexBuffer;
    if (m_offset >= vb->desc.ByteWidth) return;
    const uint64_t vertices = m_stride == 0 ? ~0ull : (vb->desc.ByteWidth - m_offset) / m_stride;
    auto fits = [&](uint32_t lo, uint32_t hi) {
        return int64_t(lo) + baseVertex >= 0 && int64_t(hi) + baseVertex < int64_t(vertices > 0x7fffffffffull ? 0x7fffffffffull : vertices);
    };
    uint32_t lo, hi;
    IndexRange(ib->indexCopy + firstByte, indexCount, width, &lo, &hi);
    if (!fits(lo, hi)) return;
    ForgetStaleBindings();
    Bound& b = m_bound;
    const uint32_t vao = m_layout->vao, buffer = vb->glName;
    // As in Draw: a whole-vertex offset becomes part of the base vertex so
    // that the binding stays put.
    uint32_t offset = m_offset;
    int64_t base = baseVertex;
    if (m_stride != 0 && offset % m_stride == 0 && base + offset / m_stride <= 0x7fffffff) {
        base += offset / m_stride;
        offset = 0;
    }
    if (DrawChangesNothing()) return;
    int32_t cut[4], rect[4];
    const int sourceCut = SourceCut(cut);
    if (sourceCut == 1) return;
    bool cutOn = sourceCut == 2, keep = false;
    BeginBoundedDraw(cutOn, cut, keep, rect);
    TargetWritten();
    UseDepthTarget();
    AttachTargets();
    BindPrograms();
    BindVertexInput(vao, buffer, offset);
    // The index buffer binding belongs to the vertex array too.
    if (vao != b.elementVao || ib->glName != b.element) {
        gl.VertexArrayElementBuffer(vao, ib->glName);
        ++d3d11_gl::g_stats.stateCalls;
        b.elementVao = vao, b.element = ib->glName;
    }
    // With the range of the indices named, the software rasteriser's vertex
    // stage need not find it from the indices itself (an indexed draw costs
    // the main thread less); the range is exact, so the draw is the same.
    gl.DrawRangeElementsBaseVertex(mode, lo, hi, static_cast<GLsizei>(indexCount),
                                   width == 2 ? GL_UNSIGNED_SHORT : GL_UNSIGNED_INT,
                                   reinterpret_cast<const void*>(static_cast<uintptr_t>(firstByte)), static_cast<GLint>(base));
    if (m_rtv != nullptr) d3d11_gl::Written(m_rtv->texture);
    EndBoundedDraw(cutOn, keep, rect);
    ++d3d11_gl::g_stats.draws;
    ++d3d11_gl::g_stats.indexedDraws;
    d3d11_gl::g_stats.vertices += indexCount;
    if (d3d11_gl::g_recording) {
        DrawRecord r{m_topology, indexCount, m_offset, vb->id};
        r.first = startIndex, r.baseVertex = baseVertex, r.indexed = true;
        r.vertexBuffer = m_vertexBuffer, r.stride = m_stride;
        r.indexBuffer = ib, r.indexFormat = m_indexFormat, r.indexOffset = m_indexOffset;
        r.layout = m_layout, r.vs = m_vs, r.ps = m_ps;
        d3d11_gl::g_draws.push_back(r);
    }
}

HRESULT DeviceContext::Map(Resource* resource, uint32_t /*subresource*/, MapType type, uint32_t /*flags*/,
                           MappedSubresource* out) {
    d3d11_gl::CallTimer timer(&CallTimes::buffers);
    *out = MappedSubresource{nullptr, 0, 0};
    if (HRESULT hr = Hook("Map"); Failed(hr)) return hr;
    if (resource == nullptr) return E_INVALIDARG;
    if (resource->isTexture) {
        Texture2D* t = static_cast<Texture2D*>(resource);
        if (t->staging == nullptr) return E_INVALIDARG;
        d3d11_gl::FormatInfo fi;
        d3d11_gl::TextureFormat(t->desc.Format, &fi);
        out->pData = t->staging;
        out->RowPitch = t->desc.Width * fi.bytes;
        out->DepthPitch = out->RowPitch * t->desc.Height;
        return S_OK;
    }
    Buffer* b = static_cast<Buffer*>(resource);
    return MapBufferRange(b, type, 0, b->desc.ByteWidth, out);
}

HRESULT DeviceContext::MapRange(Buffer* buffer, MapType type, uint32_t offset, uint32_t bytes, MappedSubresource* out) {
    d3d11_gl::CallTimer timer(&CallTimes::buffers);
    *out = MappedSubresource{nullptr, 0, 0};
    if (HRESULT hr = Hook("Map"); Failed(hr)) return hr;
    if (buffer == nullptr || buffer->isTexture) return E_INVALIDARG;
    return MapBufferRange(buffer, type, offset, bytes, out);
}

// A map writes into the layer's own copy of the buffer, which Unmap uploads:
// mapping GL's storage would make Mesa's GL thread wait until every command
// queued before has run, at each of the many maps a frame.
HRESULT DeviceContext::MapBufferRange(Buffer* b, MapType type, uint32_t offset, uint32_t bytes, MappedSubresource* out) {
    if (b->mapped != nullptr || b->desc.Usage != USAGE_DYNAMIC) return E_INVALIDARG;
    if (bytes == 0 || uint64_t(offset) + bytes > b->desc.ByteWidth) return E_INVALIDARG;
    if (type != MAP_WRITE_DISCARD && type != MAP_WRITE_NO_OVERWRITE) return E_INVALIDARG;
    // An index buffer's copy is the memory written; the others get one at
    // their first map.
    uint8_t* memory = b->indexCopy;
    if (memory == nullptr) {
        if (b->writeCopy == nullptr) b->writeCopy = static_cast<uint8_t*>(std::calloc(b->desc.ByteWidth, 1));
        if (b->writeCopy == nullptr) return E_OUTOFMEMORY;
        memory = b->writeCopy;
    }
    // Discarding gives the buffer new storage, except that an index buffer
    // keeps what lies outside a discarding range, as its copy does, so that
    // the copy stays what GL holds.
    const bool whole = offset == 0 && bytes == b->desc.ByteWidth;
    b->discardAtUnmap = type == MAP_WRITE_DISCARD && (b->indexCopy == nullptr || whole);
    b->mapped = memory + offset;
    b->mappedOffset = offset;
    b->mappedBytes = bytes;
    ++d3d11_gl::g_stats.bufferMaps;
    d3d11_gl::g_stats.bufferMapBytes += bytes;
    if (d3d11_gl::g_recording) d3d11_gl::g_maps.push_back({b->id, type, offset, bytes});
    out->pData = b->mapped;
    out->RowPitch = bytes;
    out->DepthPitch = bytes;
    return S_OK;
}

void DeviceContext::Unmap(Resource* resource, uint32_t /*subresource*/) {
    d3d11_gl::CallTimer timer(&CallTimes::buffers);
    if (resource == nullptr || resource->isTexture) return;
    Buffer* b = static_cast<Buffer*>(resource);
    if (b->mapped == nullptr) return;
    if (b->discardAtUnmap) gl.NamedBufferData(b->glName, b->desc.ByteWidth, nullptr, GL_STREAM_DRAW);
    d3d11_gl::UploadBufferRange(b->glName, b->mappedOffset, b->mappedBytes, b->mapped);
    b->mapped = nullptr;
    b->discardAtUnmap = false;
    b->mappedOffset = b->mappedBytes = 0;
}

void DeviceContext::UpdateSubresource(Resource* resource, uint32_t subresource, const Box* box, const void* data,
                                      uint32_t rowPitch, uint32_t /*depthPitch*/) {
    d3d11_gl::CallTimer timer(&CallTimes::buffers);
    if (resource == nullptr || data == nullptr) return;
    if (!resource->isTexture) {
        Buffer* b = static_cast<Buffer*>(resource);
        uint32_t left = box != nullptr ? box->left : 0;
        uint32_t right = box != nullptr ? box->right : b->desc.ByteWidth;
        if (right > b->desc.ByteWidth) right = b->desc.ByteWidth;
        if (left >= right || b->desc.Usage == USAGE_DYNAMIC || b->desc.Usage == USAGE_IMMUTABLE) return;
        d3d11_gl::UploadBufferRange(b->glName, left, right - left, data);
        if (b->indexCopy != nullptr) {
            std::memcpy(b->indexCopy + left, data, right - left);
        }
        d3d11_gl::g_statMapped += right - left;
        d3d11_gl::g_stats.bufferUploadBytes += right - left;
        return;
    }
    Texture2D* t = static_cast<Texture2D*>(resource);
    d3d11_gl::FormatInfo fi;
    if (!d3d11_gl::TextureFormat(t->desc.Format, &fi) || t->staging != nullptr || fi.format == GL_DEPTH_STENCIL ||
        subresource >= t->desc.MipLevels || t->desc.SampleDesc.Count > 1)
        return;
    const uint32_t lw = d3d11_gl::LevelSide(t->desc.Width, subresource);
    const uint32_t lh = d3d11_gl::LevelSide(t->desc.Height, subresource);
    uint32_t x0 = box != nullptr ? box->left : 0, y0 = box != nullptr ? box->top : 0;
    uint32_t x1 = box != nullptr ? box->right : lw, y1 = box != nullptr ? box->bottom : lh;
    if (x1 > lw || y1 > lh || x0 >= x1 || y0 >= y1) return;
    d3d11_gl::Written(t);
    d3d11_gl::UploadRegion(t->glName, fi, subresource, x0, y0, x1 - x0, y1 - y0, data, fi.compressed ? 0 : rowPitch);
}

void DeviceContext::ResolveSubresource(Resource* dst, uint32_t /*dstSubresource*/, Resource* src,
                                       uint32_t /*srcSubresource*/, Format /*format*/) {
    d3d11_gl::CallTimer timer(&CallTimes::present);
    if (dst == nullptr || src == nullptr || !dst->isTexture || !src->isTexture) return;
    Texture2D* d = static_cast<Texture2D*>(dst);
    Texture2D* s = static_cast<Texture2D*>(src);
    MakeWaitingClear(s);
    MakeWaitingClear(d);
    d3d11_gl::Written(d);
    if (d->staging != nullptr || s->staging != nullptr || d->desc.Width != s->desc.Width ||
        d->desc.Height != s->desc.Height || d->desc.SampleDesc.Count > 1)
        return;
    GLuint fbo[2] = {0, 0};
    ++d3d11_gl::g_stats.blits;
    fbo[0] = d3d11_gl::NewFramebufferName();
    fbo[1] = d3d11_gl::NewFramebufferName();
    gl.NamedFramebufferTexture(fbo[0], GL_COLOR_ATTACHMENT0, s->glName, 0);
    gl.NamedFramebufferTexture(fbo[1], GL_COLOR_ATTACHMENT0, d->glName, 0);
    gl.NamedFramebufferReadBuffer(fbo[0], GL_COLOR_ATTACHMENT0);
    gl.NamedFramebufferDrawBuffer(fbo[1], GL_COLOR_ATTACHMENT0);
    gl.Disable(GL_SCISSOR_TEST);
    d3d11_gl::Written(d);
    gl.BlitNamedFramebuffer(fbo[0], fbo[1], 0, 0, GLint(s->desc.Width), GLint(s->desc.Height), 0, 0,
                            GLint(d->desc.Width), GLint(d->desc.Height), GL_COLOR_BUFFER_BIT, GL_NEAREST);
    if (m_scissorOn) gl.Enable(GL_SCISSOR_TEST);
    gl.DeleteFramebuffers(2, fbo);
}

void DeviceContext::CopyResource(Resource* dst, Resource* src) {
    d3d11_gl::CallTimer timer(&CallTimes::buffers);
    if (dst == nullptr || src == nullptr || dst->isTexture != src->isTexture) return;
    if (!dst->isTexture) {
        Buffer* d = static_cast<Buffer*>(dst);
        Buffer* s = static_cast<Buffer*>(src);
        if (d->desc.ByteWidth != s->desc.ByteWidth || d->mapped != nullptr || s->mapped != nullptr) return;
        gl.CopyNamedBufferSubData(s->glName, d->glName, 0, 0, d->desc.ByteWidth);
        if (d->indexCopy != nullptr) {
            if (s->indexCopy != nullptr) std::memcpy(d->indexCopy, s->indexCopy, d->desc.ByteWidth);
            else gl.GetNamedBufferSubData(d->glName, 0, d->desc.ByteWidth, d->indexCopy);
        }
        return;
    }
    Texture2D* d = static_cast<Texture2D*>(dst);
    Texture2D* s = static_cast<Texture2D*>(src);
    if (d->desc.Width != s->desc.Width || d->desc.Height != s->desc.Height || d->desc.Format != s->desc.Format) return;
    MakeWaitingClear(s);
    MakeWaitingClear(d);
    d3d11_gl::Written(d);
    if (s->staging != nullptr && d->staging == nullptr && d->glName != 0 && d->desc.SampleDesc.Count <= 1) {
        // Staging memory into a GPU texture: level 0, whole.
        d3d11_gl::FormatInfo fi;
        if (!d3d11_gl::TextureFormat(d->desc.Format, &fi) || fi.compressed) return;
        const size_t texels = static_cast<size_t>(d->desc.Width) * d->desc.Height;
        if (d->desc.Format == FORMAT_D24_UNORM_S8_UINT || d->desc.Format == FORMAT_R24G8_TYPELESS) {
            // Back from Direct3D's packing (depth low, stencil high) to GL's.
            std::vector<uint32_t> packed(texels);
            std::memcpy(packed.data(), s->staging, texels * 4);
            for (uint32_t& v : packed) v = (v << 8) | (v >> 24);
            d3d11_gl::UploadRegion(d->glName, fi, 0, 0, 0, d->desc.Width, d->desc.Height, packed.data(), 0);
        } else {
            d3d11_gl::UploadRegion(d->glName, fi, 0, 0, 0, d->desc.Width, d->desc.Height, s->staging, 0);
        }
        return;
    }
    if (d->staging == nullptr || s->glName == 0) return;
    d3d11_gl::FormatInfo fi;
    d3d11_gl::TextureFormat(s->desc.Format, &fi);
    size_t bytes = static_cast<size_t>(d->desc.Width) * d->desc.Height * fi.bytes;
    gl.GetTextureImage(s->glName, 0, fi.format, fi.type, static_cast<GLsizei>(bytes), d->staging);
    ++d3d11_gl::g_stats.readBacks;
    if (s->desc.Format == FORMAT_D24_UNORM_S8_UINT || s->desc.Format == FORMAT_R24G8_TYPELESS) {
        // GL packs depth in the high 24 bits; Direct3D keeps it in the low 24
        // bits with stencil in the top byte.
        uint32_t* p = reinterpret_cast<uint32_t*>(d->staging);
        for (size_t i = 0; i < bytes / 4; ++i) p[i] = (p[i] >> 8) | (p[i] << 24);
    }
}

HRESULT DeviceContext::ReadTextureRegion(Texture2D* texture, uint32_t x, uint32_t y, uint32_t w, uint32_t h, void* out,
                                         uint32_t rowPitch) {
    d3d11_gl::CallTimer timer(&CallTimes::buffers);
    if (HRESULT hr = Hook("ReadTextureRegion"); Failed(hr)) return hr;
    if (texture == nullptr || out == nullptr || texture->staging != nullptr || texture->glName == 0 ||
        !Live(texture->generation) || texture->desc.SampleDesc.Count > 1 || w == 0 || h == 0)
        return E_INVALIDARG;
    const Format format = texture->desc.Format;
    d3d11_gl::FormatInfo fi;
    if (!d3d11_gl::TextureFormat(format, &fi) || fi.compressed || fi.format == GL_DEPTH_STENCIL ||
        format == FORMAT_D24_UNORM_S8_UINT || format == FORMAT_R24G8_TYPELESS)
        return E_INVALIDARG;
    if (x > texture->desc.Width || w > texture->desc.Width - x || y > texture->desc.Height ||
        h > texture->desc.Height - y || rowPitch % fi.bytes != 0 || rowPitch / fi.bytes < w)
        return E_INVALIDARG;
    MakeWaitingClear(texture);
    d3d11_gl::ReadCopy& kept = d3d11_gl::g_readCopy;
    const uint32_t tw = texture->desc.Width, th = texture->desc.Height;
    const size_t wholeBytes = static_cast<size_t>(tw) * th * fi.bytes;
    if (kept.texture != texture || kept.generation != texture->generation) {
        if (wholeBytes > d3d11_gl::kReadCopyMaxBytes) {
            const size_t bytes = static_cast<size_t>(rowPitch) * (h - 1) + static_cast<size_t>(w) * fi.bytes;
            // Rows are packed with an alignment of 1 (set when the context is made).
            gl.PixelStorei(GL_PACK_ROW_LENGTH, GLint(rowPitch / fi.bytes));
            gl.GetTextureSubImage(texture->glName, 0, GLint(x), GLint(y), 0, GLsizei(w), GLsizei(h), 1, fi.format,
                                  fi.type, GLsizei(bytes), out);
            gl.PixelStorei(GL_PACK_ROW_LENGTH, 0);
            ++d3d11_gl::g_stats.readBacks;
            return S_OK;
        }
        // Small enough to keep: the whole texture, once, and the rectangle
        // from that.
        d3d11_gl::DropReadCopy();
        kept.bytes.resize(wholeBytes);
        gl.GetTextureSubImage(texture->glName, 0, 0, 0, 0, GLsizei(tw), GLsizei(th), 1, fi.format, fi.type,
                              GLsizei(wholeBytes), kept.bytes.data());
        ++d3d11_gl::g_stats.readBacks;
        kept.texture = texture;
        kept.owner = d3d11_gl::StorageOwner(texture);
        kept.generation = texture->generation;
    }
    const size_t rowBytes = static_cast<size_t>(w) * fi.bytes;
    for (uint32_t row = 0; row < h; ++row)
        std::memcpy(static_cast<uint8_t*>(out) + static_cast<size_t>(row) * rowPitch,
                    kept.bytes.data() + (static_cast<size_t>(y + row) * tw + x) * fi.bytes, rowBytes);
    return S_OK;
}

void DeviceContext::ClearRenderTargetView(RenderTargetView* view, const float colour[4]) {
    d3d11_gl::CallTimer timer(&CallTimes::clears);
    if (view == nullptr) return;
    // A clear to zero of a texture every texel of which is zero already
    // changes nothing.
    Texture2D* owner = d3d11_gl::StorageOwner(view->texture);
    const bool zero = D3D11_Bits(colour[0]) == 0 && D3D11_Bits(colour[1]) == 0 && D3D11_Bits(colour[2]) == 0 &&
                      D3D11_Bits(colour[3]) == 0;
    if (zero && owner->knownClear && Live(owner->generation)) return;
    // A clear to zero of a texture zero outside a known rectangle clears
    // that rectangle alone.
    int32_t part[4];
    std::memcpy(part, owner->written, sizeof part);
    const bool partial = zero && owner->boundsKnown && Live(owner->generation) && (!m_scissorOn || m_applied.scissor) &&
                         (part[0] > 0 || part[1] > 0 || part[2] < int32_t(owner->desc.Width) ||
                          part[3] < int32_t(owner->desc.Height));
    d3d11_gl::Written(view->texture);
    owner->knownClear = zero && owner->staging == nullptr && owner->glName != 0 && owner->desc.MipLevels == 1 &&
                        owner->desc.ArraySize == 1 && owner->desc.SampleDesc.Count <= 1;
    owner->boundsKnown = owner->knownClear;
    std::memset(owner->written, 0, sizeof owner->written);
    ++d3d11_gl::g_stats.clears;
    // Clears ignore the scissor and the write masks, as in Direct3D. GL's
    // scissor test and masks always equal m_scissorOn and the write masks,
    // so only those that are not already open are opened (each change makes
    // the software rasteriser re-derive its state).
    // (The part's scissor is set once the framebuffer is attached: a depth
    // clear waiting for it ignores the scissor only where it was off.)
    auto scissorPart = [&] {
        if (!partial) return;
        ++d3d11_gl::g_stats.partClears;
        if (!m_scissorOn) gl.Enable(GL_SCISSOR_TEST);
        gl.Scissor(part[0], part[1], part[2] - part[0], part[3] - part[1]);
    };
    if (m_scissorOn && !partial) gl.Disable(GL_SCISSOR_TEST);
    if (m_writeMask != 15) gl.ColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    if (m_rtv != nullptr && m_rtv->texture == view->texture) {
        AttachTargets();
        scissorPart();
        // The bound target clears through the bound framebuffer: one of its
        // own would be two changes of target, each ending the software
        // rasteriser's scene, and the draws after would start from memory
        // instead of from the clear colour.
        gl.ClearNamedFramebufferfv(m_fbo, GL_COLOR, 0, colour);
    } else {
        GLuint fbo = 0;
        ++d3d11_gl::g_stats.targetChanges;
        fbo = d3d11_gl::NewFramebufferName();
        gl.NamedFramebufferTexture(fbo, GL_COLOR_ATTACHMENT0, view->texture->glName, 0);
        gl.NamedFramebufferDrawBuffer(fbo, GL_COLOR_ATTACHMENT0);
        scissorPart();
        gl.ClearNamedFramebufferfv(fbo, GL_COLOR, 0, colour);
        gl.DeleteFramebuffers(1, &fbo);
    }
    if (m_writeMask != 15)
        gl.ColorMask((m_writeMask & 1) != 0, (m_writeMask & 2) != 0, (m_writeMask & 4) != 0, (m_writeMask & 8) != 0);
    if (partial) {
        RestoreScissor();
    } else if (m_scissorOn) {
        gl.Enable(GL_SCISSOR_TEST);
    }
}

void DeviceContext::ClearDepthStencilView(DepthStencilView* view, uint32_t flags, float depth, uint8_t stencil) {
    d3d11_gl::CallTimer timer(&CallTimes::clears);
    if (view == nullptr || (flags & (CLEAR_DEPTH | CLEAR_STENCIL)) == 0) return;
    ++d3d11_gl::g_stats.clears;
    Texture2D* owner = d3d11_gl::StorageOwner(view->texture);
    // The set depth target that the framebuffer has (or takes at this
    // clear) clears through it (see ClearRenderTargetView).
    if (m_dsv != nullptr && m_dsv->texture == view->texture && owner->depthUsed) {
        AttachTargets();
        ClearDepthThrough(m_fbo, flags, depth, stencil);
        return;
    }
    // Any other waits until the texture is attached, read or sampled, unless
    // it is bound for sampling now.
    flags &= CLEAR_DEPTH | CLEAR_STENCIL;
    if ((flags & CLEAR_DEPTH) != 0) owner->pendingDepth = depth;
    if ((flags & CLEAR_STENCIL) != 0) owner->pendingStencil = stencil;
    owner->pendingClear = static_cast<uint8_t>(owner->pendingClear | flags);
    for (uint32_t name : m_resourceNames) {
        if (name == 0 || name != view->texture->glName) continue;
        MakeWaitingClear(owner);
        return;
    }
}

void DeviceContext::ClearDepthThrough(uint32_t fbo, uint32_t flags, float depth, uint8_t stencil) {
    if (m_scissorOn) gl.Disable(GL_SCISSOR_TEST);
    if (!m_depthWrite) gl.DepthMask(GL_TRUE);
    if (m_stencilWriteMask != 0xff) gl.StencilMask(0xff);
    if ((flags & CLEAR_DEPTH) != 0 && (flags & CLEAR_STENCIL) != 0) {
        gl.ClearNamedFramebufferfi(fbo, GL_DEPTH_STENCIL, 0, depth, stencil);
    } else if ((flags & CLEAR_DEPTH) != 0) {
        gl.ClearNamedFramebufferfv(fbo, GL_DEPTH, 0, &depth);
    } else {
        // Stencil alone: the depth half of the attachment keeps its values.
        const GLint s = stencil;
        gl.ClearNamedFramebufferiv(fbo, GL_STENCIL, 0, &s);
    }
    if (!m_depthWrite) gl.DepthMask(GL_FALSE);
    if (m_stencilWriteMask != 0xff) gl.StencilMask(m_stencilWriteMask);
    if (m_scissorOn) gl.Enable(GL_SCISSOR_TEST);
}

void DeviceContext::Flush() {
    d3d11_gl::CallTimer timer(&CallTimes::flush);
    ++d3d11_gl::g_stats.flushes;
    gl.Flush();
}
void DeviceContext::Finish() {
    d3d11_gl::CallTimer timer(&CallTimes::flush);
    ++d3d11_gl::g_stats.flushes;
    gl.Finish();
}

// --- adapter, outputs, factory and swap chain -------------------------------------

HRESULT Device::GetAdapter(Adapter** out) {
    *out = nullptr;
    if (HRESULT hr = Hook("GetAdapter"); Failed(hr)) return hr;
    Adapter* a = new Adapter();
    a->generation = generation;
    *out = a;
    return S_OK;
}

HRESULT Adapter::GetDesc(AdapterDesc* desc) {
    *desc = AdapterDesc{};
    if (HRESULT hr = Hook("GetDesc"); Failed(hr)) return hr;
    const char* r = d3d11_gl::g_context != nullptr ? reinterpret_cast<const char*>(gl.GetString(GL_RENDERER)) : "";
    std::snprintf(desc->Description, sizeof desc->Description, "%s", r != nullptr ? r : "");
    return S_OK;
}

HRESULT Adapter::EnumOutputs(uint32_t index, Output** out) {
    *out = nullptr;
    if (HRESULT hr = Hook("EnumOutputs"); Failed(hr)) return hr;
    if (static_cast<int>(index) >= win32::GetDisplayCount()) return DXGI_ERROR_NOT_FOUND;
    Output* o = new Output();
    o->displayIndex = static_cast<int>(index);
    *out = o;
    return S_OK;
}

HRESULT Adapter::GetParent(Factory** out) {
    *out = nullptr;
    if (HRESULT hr = Hook("GetParent"); Failed(hr)) return hr;
    *out = new Factory();
    return S_OK;
}

HRESULT Output::GetDesc(OutputDesc* desc) {
    *desc = OutputDesc{};
    win32::Rect r{0, 0, 0, 0};
    if (!win32::GetDisplayRect(displayIndex, &r)) return DXGI_ERROR_NOT_FOUND;
    std::snprintf(desc->DeviceName, sizeof desc->DeviceName, "%s", win32::GetDisplayName(displayIndex));
    desc->DesktopCoordinates = Rect{r.left, r.top, r.right, r.bottom};
    desc->AttachedToDesktop = true;
    desc->Monitor = static_cast<MonitorHandle>(displayIndex) + 1;
    return S_OK;
}

bool Factory::HasFactory2() { return Succeeded(Hook("QueryInterface(IDXGIFactory2)")); }
bool Factory::HasFactory5() { return Succeeded(Hook("QueryInterface(IDXGIFactory5)")); }

HRESULT Factory::CheckFeatureSupport(uint32_t feature, void* data, uint32_t size) {
    if (HRESULT hr = Hook("CheckFeatureSupport"); Failed(hr)) return hr;
    if (feature != FEATURE_PRESENT_ALLOW_TEARING || data == nullptr || size != sizeof(uint32_t)) return E_INVALIDARG;
    uint32_t yes = 1;  // a swap interval of 0 presents without waiting
    std::memcpy(data, &yes, sizeof yes);
    return S_OK;
}

HRESULT Factory::MakeWindowAssociation(WindowHandle window, uint32_t /*flags*/) {
    return window != nullptr ? S_OK : DXGI_ERROR_INVALID_CALL;
}

namespace {
HRESULT D3D11_MakeBackBuffer(SwapChain* sc) {
    Texture2DDesc td{};
    td.Width = sc->m_desc.Width;
    td.Height = sc->m_desc.Height;
    td.MipLevels = 1;
    td.ArraySize = 1;
    td.Format = sc->m_desc.Format;
    td.SampleDesc = {1, 0};
    td.Usage = USAGE_DEFAULT;
    td.BindFlags = BIND_RENDER_TARGET | BIND_SHADER_RESOURCE;
    Texture2D* t = nullptr;
    HRESULT hr = sc->m_device->CreateTexture2D(&td, nullptr, &t);
    if (Failed(hr)) return hr;
    if (sc->m_backBuffer != nullptr) sc->m_backBuffer->Release();
    sc->m_backBuffer = t;
    gl.NamedFramebufferTexture(sc->m_readFbo, GL_COLOR_ATTACHMENT0, t->glName, 0);
    gl.NamedFramebufferReadBuffer(sc->m_readFbo, GL_COLOR_ATTACHMENT0);
    return S_OK;
}

HRESULT D3D11_MakeSwapChain(Device* device, WindowHandle window, const SwapChainDesc* desc, bool legacy, SwapChain** out) {
    *out = nullptr;
    if (device == nullptr || desc == nullptr || window == nullptr || !Live(device->generation)) return DXGI_ERROR_INVALID_CALL;
    SDL_Window* w = static_cast<SDL_Window*>(window);
    if ((SDL_GetWindowFlags(w) & SDL_WINDOW_OPENGL) == 0) return DXGI_ERROR_INVALID_CALL;
    if (desc->Width == 0 || desc->Height == 0 || desc->BufferCount < 1 || desc->BufferCount > 16 ||
        (desc->Format != FORMAT_B8G8R8A8_UNORM && desc->Format != FORMAT_R8G8B8A8_UNORM))
        return DXGI_ERROR_INVALID_CALL;
    if (SDL_GL_MakeCurrent(w, static_cast<SDL_GLContext>(device->m_glContext)) != 0) return DXGI_ERROR_INVALID_CALL;
    SwapChain* sc = new SwapChain();
    sc->generation = device->generation;
    sc->m_desc = *desc;
    sc->m_desc.OutputWindow = window;
    device->AddRef();
    sc->m_device = device;
    sc->m_legacy = legacy;
    sc->m_readFbo = d3d11_gl::NewFramebufferName();
    HRESULT hr = D3D11_MakeBackBuffer(sc);
    if (Failed(hr)) {
        sc->Release();
        return hr;
    }
    *out = sc;
    return S_OK;
}
}  // namespace

HRESULT Factory::CreateSwapChain(Device* device, const SwapChainDesc* desc, SwapChain** out) {
    *out = nullptr;
    if (HRESULT hr = Hook("CreateSwapChain"); Failed(hr)) return hr;
    HRESULT hr = D3D11_MakeSwapChain(device, desc != nullptr ? desc->OutputWindow : nullptr, desc, true, out);
    if (Failed(hr)) return hr;
    (*out)->m_hasSwapChain1 = Succeeded(Hook("QueryInterface(IDXGISwapChain1)"));
    if (!desc->Windowed) {
        (*out)->m_fullscreen = true;
        // Full screen is the desktop-sized borderless kind: the monitor keeps
        // its mode, and the window's real size is read back from the server.
        win32::SetWindowFullscreenDesktop(desc->OutputWindow, true);
        if (HRESULT occluded = Hook("CreateSwapChain(fullscreen)"); occluded != S_OK) {
            (*out)->m_fullscreen = false;
            return occluded;
        }
    }
    return S_OK;
}

HRESULT Factory::CreateSwapChainForHwnd(Device* device, WindowHandle window, const SwapChainDesc* desc,
                                        Output* restrictToOutput, SwapChain** out) {
    *out = nullptr;
    if (HRESULT hr = Hook("CreateSwapChainForHwnd"); Failed(hr)) return hr;
    HRESULT hr = D3D11_MakeSwapChain(device, window, desc, false, out);
    if (Succeeded(hr) && restrictToOutput != nullptr) (*out)->m_restrictOutput = restrictToOutput->displayIndex;
    return hr;
}

SwapChain::~SwapChain() {
    if (m_backBuffer != nullptr) m_backBuffer->Release();
    if (Live(generation)) {
        gl.DeleteFramebuffers(1, &m_readFbo);
        SDL_GL_MakeCurrent(d3d11_gl::g_hiddenWindow, d3d11_gl::g_context);
    }
    if (m_device != nullptr) m_device->Release();
}

namespace {

// The copy of a back buffer into its window as one drawn triangle rather
// than a framebuffer blit: the software rasteriser builds the programs of a
// blit anew in every process (about 70 ms at the first present of a run),
// while the program of a draw is one it keeps in its shader cache between
// runs. The triangle covers the window; each window pixel takes the back
// buffer's texel under its centre (as a nearest blit does). The context's
// clip control (upper-left origin) puts y = -1 at the window's top row, which
// so takes the back buffer's first. Its texture unit is one past those the
// layer's draws bind (0 to 15).
struct PresentDraw {
    uint32_t generation = 0;  // the context its objects belong to
    bool tried = false;
    GLuint program = 0, vao = 0, sampler = 0;
};
PresentDraw g_presentDraw;
constexpr GLuint kPresentUnit = 16;

constexpr char kPresentVS[] =
    "#version 330 core\n"
    "out vec2 v_uv;\n"
    "void main() {\n"
    "    vec2 p = vec2(float((gl_VertexID & 1) * 4 - 1), float((gl_VertexID & 2) * 2 - 1));\n"
    "    v_uv = (p + 1.0) * 0.5;\n"
    "    gl_Position = vec4(p, 0.0, 1.0);\n"
    "}\n";
constexpr char kPresentPS[] =
    "#version 330 core\n"
    "uniform sampler2D image;\n"
    "in vec2 v_uv;\n"
    "layout(location = 0) out vec4 o_Colour;\n"
    "void main() { o_Colour = texture(image, v_uv); }\n";

// The objects of the present draw for the live context, made at its first
// present; false when they cannot be (the blit then stays).
bool D3D11_PresentDrawReady() {
    PresentDraw& d = g_presentDraw;
    if (d.generation != d3d11_gl::g_generation) d = PresentDraw{d3d11_gl::g_generation};
    if (d.tried) return d.program != 0;
    d.tried = true;
    GLint units = 0;
    gl.GetIntegerv(GL_MAX_TEXTURE_IMAGE_UNITS, &units);
    if (units <= GLint(kPresentUnit)) return false;
    const GLuint v = D3D11_CompileStage(GL_VERTEX_SHADER, kPresentVS);
    const GLuint f = v != 0 ? D3D11_CompileStage(GL_FRAGMENT_SHADER, kPresentPS) : 0;
    GLuint p = f != 0 ? D3D11_LinkStages(v, f) : 0;
    if (p != 0) {
        const GLint at = gl.GetUniformLocation(p, "image");
        if (at < 0) {
            gl.DeleteProgram(p);
            p = 0;
        } else {
            gl.ProgramUniform1i(p, at, GLint(kPresentUnit));
        }
    }
    if (v != 0) gl.DeleteShader(v);
    if (f != 0) gl.DeleteShader(f);
    if (p == 0) return false;
    gl.CreateVertexArrays(1, &d.vao);
    gl.CreateSamplers(1, &d.sampler);
    gl.SamplerParameteri(d.sampler, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    gl.SamplerParameteri(d.sampler, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    gl.SamplerParameteri(d.sampler, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    gl.SamplerParameteri(d.sampler, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    d.program = p;
    return true;
}

// Draws the back buffer into the window's framebuffer (dw x dh), the GL
// state the context keeps left as it was; false when the draw is not
// available, nothing done then. The scissor test is off already.
bool D3D11_PresentByDraw(const DeviceContext* c, Texture2D* back, int dw, int dh) {
    if (c == nullptr || back == nullptr || back->glName == 0 || back->desc.SampleDesc.Count > 1 ||
        !Live(back->generation) || !D3D11_PresentDrawReady())
        return false;
    const PresentDraw& d = g_presentDraw;
    const DeviceContext::Applied& a = c->m_applied;
    // What the draw depends on, as the context last set it (its defaults
    // before it set any: no blend, culling and depth test on).
    const bool blend = a.blend && a.blendKey[0] == 1 && a.blendKey[1] == 1;
    const bool cull = !a.raster || a.rasterKey[1] != CULL_NONE;
    const bool wire = a.raster && a.rasterKey[0] == FILL_WIREFRAME;
    const bool depth = !a.depth || a.depthKey[0] == 1;
    const bool stencil = a.depth && a.depthKey[3] == 1;
    if (blend) gl.Disable(GL_BLEND);
    if (c->m_writeMask != 15) gl.ColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    if (cull) gl.Disable(GL_CULL_FACE);
    if (wire) gl.PolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    if (depth) gl.Disable(GL_DEPTH_TEST);
    if (stencil) gl.Disable(GL_STENCIL_TEST);
    gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    gl.Viewport(0, 0, dw, dh);
    gl.UseProgram(d.program);
    gl.BindVertexArray(d.vao);
    gl.BindTextureUnit(kPresentUnit, back->glName);
    gl.BindSampler(kPresentUnit, d.sampler);
    gl.DrawArrays(GL_TRIANGLES, 0, 3);
    gl.BindTextureUnit(kPresentUnit, 0);
    // Back to the context's state.
    const DeviceContext::Bound& b = c->m_bound;
    gl.BindVertexArray(b.vao);
    if (b.program != ~0u) gl.UseProgram(b.program);
    if (a.viewport) {
        float v[4];
        std::memcpy(v, a.viewportKey, sizeof v);
        gl.Viewport(static_cast<GLint>(v[0]), static_cast<GLint>(v[1]), static_cast<GLsizei>(v[2]),
                    static_cast<GLsizei>(v[3]));
    }
    gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, d3d11_gl::g_boundFramebuffer);
    if (stencil) gl.Enable(GL_STENCIL_TEST);
    if (depth) gl.Enable(GL_DEPTH_TEST);
    if (wire) gl.PolygonMode(GL_FRONT_AND_BACK, GL_LINE);
    if (cull) gl.Enable(GL_CULL_FACE);
    if (c->m_writeMask != 15)
        gl.ColorMask((c->m_writeMask & 1) != 0, (c->m_writeMask & 2) != 0, (c->m_writeMask & 4) != 0,
                     (c->m_writeMask & 8) != 0);
    if (blend) gl.Enable(GL_BLEND);
    return true;
}

}  // namespace

HRESULT SwapChain::Present(uint32_t syncInterval, uint32_t flags) {
    d3d11_gl::CallTimer timer(&CallTimes::present);
    ++d3d11_gl::g_lastPresent.count;
    d3d11_gl::g_lastPresent.syncInterval = syncInterval;
    d3d11_gl::g_lastPresent.flags = flags;
    if (HRESULT hr = Hook("Present"); hr != S_OK) return hr;
    if (!Live(generation)) return DXGI_ERROR_DEVICE_REMOVED;
    SDL_Window* w = static_cast<SDL_Window*>(m_desc.OutputWindow);
    if ((flags & 1) != 0) return S_OK;  // DXGI_PRESENT_TEST
    // The drawable as the display server sized it, which is not SDL's
    // size while a full-screen request is pending or refused.
    win32::Rect client{0, 0, 0, 0};
    win32::GetClientRect(m_desc.OutputWindow, &client);
    const int dw = client.right - client.left, dh = client.bottom - client.top;
    // The copy obeys the scissor test. The context keeps GL's test equal to
    // its own flag, so that flag answers without asking GL.
    const DeviceContext* c = m_device != nullptr ? m_device->m_context : nullptr;
    GLint scissor = 0;
    if (c != nullptr) scissor = c->m_scissorOn ? 1 : 0;
    else gl.GetIntegerv(GL_SCISSOR_TEST, &scissor);
    if (scissor != 0) gl.Disable(GL_SCISSOR_TEST);
    // The back buffer keeps its top row first; the window's first row is
    // its bottom one.
    ++d3d11_gl::g_stats.blits;
    if (!D3D11_PresentByDraw(c, m_backBuffer, dw, dh))
        gl.BlitNamedFramebuffer(m_readFbo, 0, 0, 0, static_cast<GLint>(m_desc.Width),
                                static_cast<GLint>(m_desc.Height), 0, dh, dw, 0, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    if (scissor != 0) gl.Enable(GL_SCISSOR_TEST);
    // The interval belongs to the surface of the window current with the
    // context; setting it costs about as much as a small draw, so it is set
    // only when it or that window changed since this chain last set it.
    const int interval = syncInterval > 0 ? 1 : 0;
    SDL_Window* current = SDL_GL_GetCurrentWindow();
    if (interval != m_swapInterval || current != m_swapIntervalWindow) {
        if (SDL_GL_SetSwapInterval(interval) == 0) {
            m_swapInterval = interval;
            m_swapIntervalWindow = current;
        } else {
            m_swapInterval = -1;
        }
    }
    SDL_GL_SwapWindow(w);
    return S_OK;
}

HRESULT SwapChain::ResizeBuffers(uint32_t count, uint32_t width, uint32_t height, Format format, uint32_t flags) {
    if (HRESULT hr = Hook("ResizeBuffers"); Failed(hr)) return hr;
    if (!Live(generation)) return DXGI_ERROR_DEVICE_REMOVED;
    if (width == 0 || height == 0 || count > 16) return DXGI_ERROR_INVALID_CALL;
    if (count != 0) m_desc.BufferCount = count;
    if (format != FORMAT_UNKNOWN) m_desc.Format = format;
    m_desc.Width = width;
    m_desc.Height = height;
    m_desc.Flags = flags;
    return D3D11_MakeBackBuffer(this);
}

HRESULT SwapChain::GetBuffer(uint32_t index, Texture2D** out) {
    *out = nullptr;
    if (HRESULT hr = Hook("GetBuffer"); Failed(hr)) return hr;
    if (index != 0 || m_backBuffer == nullptr) return DXGI_ERROR_INVALID_CALL;
    m_backBuffer->AddRef();
    *out = m_backBuffer;
    return S_OK;
}

HRESULT SwapChain::SetFullscreenState(bool fullscreen, Output* /*target*/) {
    if (HRESULT hr = Hook("SetFullscreenState"); hr != S_OK) return hr;
    win32::SetWindowFullscreenDesktop(m_desc.OutputWindow, fullscreen);
    m_fullscreen = fullscreen;
    return S_OK;
}

HRESULT SwapChain::GetFullscreenState(bool* fullscreen, Output** target) {
    if (fullscreen != nullptr) *fullscreen = m_fullscreen;
    if (target != nullptr) *target = nullptr;
    return S_OK;
}

HRESULT SwapChain::GetContainingOutput(Output** out) {
    *out = nullptr;
    if (HRESULT hr = Hook("GetContainingOutput"); Failed(hr)) return hr;
    win32::Rect r;
    if (!win32::GetWindowRect(m_desc.OutputWindow, &r)) return DXGI_ERROR_INVALID_CALL;
    win32::MonitorHandle m = win32::MonitorFromPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    if (m == 0) return DXGI_ERROR_NOT_FOUND;
    Output* o = new Output();
    o->displayIndex = static_cast<int>(m) - 1;
    *out = o;
    return S_OK;
}

HRESULT SwapChain::GetFrameStatistics(uint32_t* presentCount, int64_t* syncTime) {
    if (presentCount != nullptr) *presentCount = 0;
    if (syncTime != nullptr) *syncTime = 0;
    return DXGI_ERROR_FRAME_STATISTICS_DISJOINT;
}

void SetVBlankClock(int64_t (*now)(), void (*sleep)(int64_t microseconds)) {
    d3d11_gl::g_vblankNow = now;
    d3d11_gl::g_vblankSleep = sleep;
}

int Output::RefreshRate() {
    SDL_DisplayMode mode;
    if (SDL_GetCurrentDisplayMode(displayIndex, &mode) != 0) return 0;
    return mode.refresh_rate > 0 ? mode.refresh_rate : 0;
}

HRESULT Output::WaitForVBlank() {
    if (HRESULT hr = Hook("WaitForVBlank"); Failed(hr)) return hr;
    int rate = RefreshRate();
    if (rate <= 0) rate = 60;
    int64_t now = d3d11_gl::g_vblankNow != nullptr ? d3d11_gl::g_vblankNow()
                                                   : static_cast<int64_t>(SDL_GetPerformanceCounter() * 1000000.0 /
                                                                          SDL_GetPerformanceFrequency());
    // Refresh ticks fall on whole multiples of the period of the clock.
    int64_t period = 1000000 / rate;
    int64_t next = (now / period + 1) * period;
    if (d3d11_gl::g_vblankSleep != nullptr) d3d11_gl::g_vblankSleep(next - now);
    else SDL_Delay(static_cast<uint32_t>((next - now + 999) / 1000));
    return S_OK;
}

// --- test hooks --------------------------------------------------------------------

PresentRecord TestHook_LastPresent() { return d3d11_gl::g_lastPresent; }

void TestHook_FailCall(const char* call, HRESULT code, int times) {
    if (call == nullptr || times == 0) return;
    d3d11_gl::g_failRules.push_back({call, code, times});
}
void TestHook_SetRemovedReason(HRESULT reason) { d3d11_gl::g_removedReason = reason; }
bool TestHook_ReadLevel(Texture2D* texture, uint32_t level, void* out, size_t bytes) {
    if (texture == nullptr || texture->glName == 0 || level >= texture->desc.MipLevels ||
        texture->desc.SampleDesc.Count > 1)
        return false;
    d3d11_gl::FormatInfo fi;
    if (!d3d11_gl::TextureFormat(texture->desc.Format, &fi)) return false;
    const size_t need = d3d11_gl::RegionBytes(fi, d3d11_gl::LevelSide(texture->desc.Width, level),
                                              d3d11_gl::LevelSide(texture->desc.Height, level));
    if (bytes < need) return false;
    MakeWaitingStorage(texture);
    if (d3d11_gl::g_immediate != nullptr) d3d11_gl::g_immediate->MakeWaitingClear(texture);
    if (fi.compressed)
        d3d11_gl::gl.GetCompressedTextureImage(texture->glName, GLint(level), GLsizei(bytes), out);
    else
        d3d11_gl::gl.GetTextureImage(texture->glName, GLint(level), fi.format, fi.type, GLsizei(bytes), out);
    return true;
}

uint32_t TestHook_SampledLevels(Texture2D* texture) {
    if (texture == nullptr || texture->glName == 0) return 0;
    GLint max = -1;
    d3d11_gl::gl.GetTextureParameteriv(texture->glName, GL_TEXTURE_MAX_LEVEL, &max);
    return uint32_t(max + 1);
}

void TestHook_Reset() {
    d3d11_gl::g_failRules.clear();
    d3d11_gl::g_lastPresent = {};
    d3d11_gl::g_removedReason = S_OK;
    d3d11_gl::g_recording = false;
    TestHook_ClearRecords();
}
void TestHook_Record(bool on) { d3d11_gl::g_recording = on; }
uint32_t TestHook_MapCount() { return static_cast<uint32_t>(d3d11_gl::g_maps.size()); }
MapRecord TestHook_Map(uint32_t i) { return i < d3d11_gl::g_maps.size() ? d3d11_gl::g_maps[i] : MapRecord{0, MAP_READ}; }
uint32_t TestHook_DrawCount() { return static_cast<uint32_t>(d3d11_gl::g_draws.size()); }
DrawRecord TestHook_Draw(uint32_t i) {
    return i < d3d11_gl::g_draws.size() ? d3d11_gl::g_draws[i] : DrawRecord{PRIMITIVE_TOPOLOGY_UNDEFINED, 0, 0, 0};
}
void TestHook_ClearRecords() {
    d3d11_gl::g_maps.clear();
    d3d11_gl::g_draws.clear();
}
bool TestHook_ReadBuffer(Buffer* buffer, uint32_t offset, uint32_t bytes, void* out) {
    if (buffer == nullptr || out == nullptr || buffer->mapped != nullptr || buffer->glName == 0) return false;
    if (uint64_t(offset) + bytes > buffer->desc.ByteWidth) return false;
    if (bytes > 0) d3d11_gl::gl.GetNamedBufferSubData(buffer->glName, offset, bytes, out);
    return true;
}
uint64_t Stats_Draws() { return d3d11_gl::g_stats.draws; }
uint64_t Stats_MappedBytes() { return d3d11_gl::g_statMapped; }
void Stats_Clear() {
    d3d11_gl::g_stats = Counters{};
    d3d11_gl::g_callTimes = CallTimes{};
    d3d11_gl::g_statMapped = 0;
    for (uint64_t& n : d3d11_gl::g_glCalls) n = 0;
    for (uint64_t& n : d3d11_gl::g_glCallNs) n = 0;
}
Counters Stats_Counters() { return d3d11_gl::g_stats; }
void Stats_TimeCalls(bool on) { d3d11_gl::g_timeCalls = on; }
CallTimes Stats_CallTimes() { return d3d11_gl::g_callTimes; }
void Stats_CountGLCalls(bool on) {
    d3d11_gl::g_countGL = on;
    d3d11_gl::ApplyGLCounting();
}
uint32_t Stats_GLCallKinds() { return d3d11_gl::kGLCallKinds; }
const char* Stats_GLCallName(uint32_t kind) { return kind < d3d11_gl::kGLCallKinds ? d3d11_gl::kGLCallNames[kind] : ""; }
uint64_t Stats_GLCalls(uint32_t kind) { return kind < d3d11_gl::kGLCallKinds ? d3d11_gl::g_glCalls[kind] : 0; }
void Stats_TimeGLCalls(bool on) { d3d11_gl::g_timeGL = on; }
uint64_t Stats_GLCallNs(uint32_t kind) { return kind < d3d11_gl::kGLCallKinds ? d3d11_gl::g_glCallNs[kind] : 0; }

}  // namespace d3d11
