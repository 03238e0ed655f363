// The Direct3D 11 and DXGI layer: the device, context, resources, state
// objects, shaders and swap chain the renderer calls, implemented on OpenGL
// 4.5 core through SDL2. Our own declarations, shaped after the calls the
// renderer makes; no OpenGL type appears here.
//
// Conventions kept from Direct3D: results are HRESULT-like codes; objects are
// reference counted (Release frees at zero); render targets, viewports,
// scissors and read-backs have a top-left origin and clip depth runs 0..1, so
// every target keeps its top row first. The back buffer is a texture in a
// framebuffer object; Present copies it to the window flipped in y.
//
// Shaders are GLSL 330 sources with tables that say which uniform block is
// which constant-buffer register, which sampler uniform is which texture
// unit, and which attribute location carries which input semantic. Vertex
// registers bN and pixel registers bN are distinct uniform-block bindings.
//
// Main thread only: one device (one GL context) at a time.
#pragma once

#include <cstddef>
#include <cstdint>

namespace d3d11 {

using HRESULT = int32_t;
using WindowHandle = void*;
using MonitorHandle = uintptr_t;

constexpr bool Failed(HRESULT hr) { return hr < 0; }
constexpr bool Succeeded(HRESULT hr) { return hr >= 0; }

constexpr HRESULT S_OK = 0;
constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);
constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057u);
constexpr HRESULT E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000Eu);
constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002u);
constexpr HRESULT DXGI_STATUS_OCCLUDED = 0x087A0001;
constexpr HRESULT DXGI_ERROR_INVALID_CALL = static_cast<HRESULT>(0x887A0001u);
constexpr HRESULT DXGI_ERROR_NOT_FOUND = static_cast<HRESULT>(0x887A0002u);
constexpr HRESULT DXGI_ERROR_UNSUPPORTED = static_cast<HRESULT>(0x887A0004u);
constexpr HRESULT DXGI_ERROR_DEVICE_REMOVED = static_cast<HRESULT>(0x887A0005u);
constexpr HRESULT DXGI_ERROR_DEVICE_HUNG = static_cast<HRESULT>(0x887A0006u);
constexpr HRESULT DXGI_ERROR_DEVICE_RESET = static_cast<HRESULT>(0x887A0007u);
constexpr HRESULT DXGI_ERROR_WAS_STILL_DRAWING = static_cast<HRESULT>(0x887A000Au);
constexpr HRESULT DXGI_ERROR_FRAME_STATISTICS_DISJOINT = static_cast<HRESULT>(0x887A000Bu);
constexpr HRESULT DXGI_ERROR_NOT_CURRENTLY_AVAILABLE = static_cast<HRESULT>(0x887A0022u);

// The system text of a code (what FormatMessage gives), or null when the
// layer has none.
const char* ResultText(HRESULT hr);

enum FeatureLevel : uint32_t {
    FEATURE_LEVEL_9_1 = 0x9100,
    FEATURE_LEVEL_9_2 = 0x9200,
    FEATURE_LEVEL_9_3 = 0x9300,
    FEATURE_LEVEL_10_0 = 0xa000,
    FEATURE_LEVEL_10_1 = 0xa100,
    FEATURE_LEVEL_11_0 = 0xb000,
    FEATURE_LEVEL_11_1 = 0xb100,
};

enum DriverType : uint32_t { DRIVER_TYPE_HARDWARE = 1, DRIVER_TYPE_REFERENCE = 2, DRIVER_TYPE_WARP = 5 };
constexpr uint32_t CREATE_DEVICE_BGRA_SUPPORT = 0x20;
constexpr uint32_t CREATE_DEVICE_VIDEO_SUPPORT = 0x800;

enum Format : uint32_t {
    FORMAT_UNKNOWN = 0,
    FORMAT_R32G32B32A32_FLOAT = 2,
    FORMAT_R32G32B32_FLOAT = 6,
    FORMAT_R16G16B16A16_FLOAT = 10,
    FORMAT_R32G32_FLOAT = 16,
    FORMAT_R8G8B8A8_UNORM = 28,
    FORMAT_R8G8B8A8_UINT = 30,
    FORMAT_R32_FLOAT = 41,
    FORMAT_R32_UINT = 42,
    FORMAT_R24G8_TYPELESS = 44,
    FORMAT_D24_UNORM_S8_UINT = 45,
    FORMAT_R24_UNORM_X8_TYPELESS = 46,
    FORMAT_R8G8_UNORM = 49,
    FORMAT_R16_FLOAT = 54,
    FORMAT_R16_UINT = 57,
    FORMAT_R8_UNORM = 61,
    FORMAT_BC1_UNORM = 71,
    FORMAT_BC2_UNORM = 74,
    FORMAT_BC3_UNORM = 77,
    FORMAT_B8G8R8A8_UNORM = 87,
    FORMAT_BC7_UNORM = 98,
    FORMAT_B4G4R4A4_UNORM = 115,
};

// Block-compressed formats keep 4 x 4 pixel blocks (8 bytes for BC1, 16 for
// the others).
constexpr bool IsBlockCompressed(Format f) {
    return f == FORMAT_BC1_UNORM || f == FORMAT_BC2_UNORM || f == FORMAT_BC3_UNORM || f == FORMAT_BC7_UNORM;
}

enum Usage : uint32_t { USAGE_DEFAULT = 0, USAGE_IMMUTABLE = 1, USAGE_DYNAMIC = 2, USAGE_STAGING = 3 };
constexpr uint32_t BIND_VERTEX_BUFFER = 0x1;
constexpr uint32_t BIND_INDEX_BUFFER = 0x2;
constexpr uint32_t BIND_CONSTANT_BUFFER = 0x4;
constexpr uint32_t BIND_SHADER_RESOURCE = 0x8;
constexpr uint32_t BIND_RENDER_TARGET = 0x20;
constexpr uint32_t BIND_DEPTH_STENCIL = 0x40;
constexpr uint32_t CPU_ACCESS_WRITE = 0x10000;
constexpr uint32_t CPU_ACCESS_READ = 0x20000;

// Format support bits (CheckFormatSupport).
constexpr uint32_t FORMAT_SUPPORT_TEXTURE2D = 0x20;
constexpr uint32_t FORMAT_SUPPORT_SHADER_SAMPLE = 0x200;
constexpr uint32_t FORMAT_SUPPORT_RENDER_TARGET = 0x4000;
constexpr uint32_t FORMAT_SUPPORT_BLENDABLE = 0x8000;
constexpr uint32_t FORMAT_SUPPORT_DEPTH_STENCIL = 0x10000;

enum MapType : uint32_t {
    MAP_READ = 1,
    MAP_WRITE = 2,
    MAP_READ_WRITE = 3,
    MAP_WRITE_DISCARD = 4,
    MAP_WRITE_NO_OVERWRITE = 5,
};

enum PrimitiveTopology : uint32_t {
    PRIMITIVE_TOPOLOGY_UNDEFINED = 0,
    PRIMITIVE_TOPOLOGY_POINTLIST = 1,
    PRIMITIVE_TOPOLOGY_LINELIST = 2,
    PRIMITIVE_TOPOLOGY_LINESTRIP = 3,
    PRIMITIVE_TOPOLOGY_TRIANGLELIST = 4,
    PRIMITIVE_TOPOLOGY_TRIANGLESTRIP = 5,
};

// Blend factors, operations, comparisons and stencil operations keep
// Direct3D 11's numbers.
enum Blend : uint32_t {
    BLEND_ZERO = 1, BLEND_ONE = 2, BLEND_SRC_COLOR = 3, BLEND_INV_SRC_COLOR = 4, BLEND_SRC_ALPHA = 5,
    BLEND_INV_SRC_ALPHA = 6, BLEND_DEST_ALPHA = 7, BLEND_INV_DEST_ALPHA = 8, BLEND_DEST_COLOR = 9,
    BLEND_INV_DEST_COLOR = 10, BLEND_SRC_ALPHA_SAT = 11, BLEND_BLEND_FACTOR = 14, BLEND_INV_BLEND_FACTOR = 15,
};
enum BlendOp : uint32_t { BLEND_OP_ADD = 1, BLEND_OP_SUBTRACT = 2, BLEND_OP_REV_SUBTRACT = 3, BLEND_OP_MIN = 4, BLEND_OP_MAX = 5 };
enum ComparisonFunc : uint32_t {
    COMPARISON_NEVER = 1, COMPARISON_LESS = 2, COMPARISON_EQUAL = 3, COMPARISON_LESS_EQUAL = 4,
    COMPARISON_GREATER = 5, COMPARISON_NOT_EQUAL = 6, COMPARISON_GREATER_EQUAL = 7, COMPARISON_ALWAYS = 8,
};
enum StencilOp : uint32_t {
    STENCIL_OP_KEEP = 1, STENCIL_OP_ZERO = 2, STENCIL_OP_REPLACE = 3, STENCIL_OP_INCR_SAT = 4,
    STENCIL_OP_DECR_SAT = 5, STENCIL_OP_INVERT = 6, STENCIL_OP_INCR = 7, STENCIL_OP_DECR = 8,
};
enum FillMode : uint32_t { FILL_WIREFRAME = 2, FILL_SOLID = 3 };
enum CullMode : uint32_t { CULL_NONE = 1, CULL_FRONT = 2, CULL_BACK = 3 };
enum DepthWriteMask : uint32_t { DEPTH_WRITE_MASK_ZERO = 0, DEPTH_WRITE_MASK_ALL = 1 };
// Filter bits: mip linear 0x1, magnification linear 0x4, minification linear
// 0x10; anisotropic 0x55.
enum Filter : uint32_t { FILTER_MIN_MAG_MIP_POINT = 0, FILTER_MIN_MAG_MIP_LINEAR = 0x15, FILTER_ANISOTROPIC = 0x55 };
enum TextureAddressMode : uint32_t { TEXTURE_ADDRESS_WRAP = 1, TEXTURE_ADDRESS_MIRROR = 2, TEXTURE_ADDRESS_CLAMP = 3, TEXTURE_ADDRESS_BORDER = 4 };
constexpr uint32_t CLEAR_DEPTH = 0x1;
constexpr uint32_t CLEAR_STENCIL = 0x2;

struct BufferDesc {
    uint32_t ByteWidth;
    d3d11::Usage Usage;
    uint32_t BindFlags;
    uint32_t CPUAccessFlags;
    uint32_t MiscFlags;
    uint32_t StructureByteStride;
};
struct SubresourceData {
    const void* pSysMem;
    uint32_t SysMemPitch;
    uint32_t SysMemSlicePitch;
};
struct Box {
    uint32_t left, top, front, right, bottom, back;
};
struct MappedSubresource {
    void* pData;
    uint32_t RowPitch;
    uint32_t DepthPitch;
};
struct SampleDesc {
    uint32_t Count;
    uint32_t Quality;
};
struct Texture2DDesc {
    uint32_t Width, Height, MipLevels, ArraySize;
    d3d11::Format Format;
    d3d11::SampleDesc SampleDesc;
    d3d11::Usage Usage;
    uint32_t BindFlags, CPUAccessFlags, MiscFlags;
};
struct RenderTargetBlendDesc {
    bool BlendEnable;
    Blend SrcBlend, DestBlend;
    d3d11::BlendOp BlendOp;
    Blend SrcBlendAlpha, DestBlendAlpha;
    d3d11::BlendOp BlendOpAlpha;
    uint8_t RenderTargetWriteMask;
};
struct BlendDesc {
    bool AlphaToCoverageEnable;
    bool IndependentBlendEnable;
    RenderTargetBlendDesc RenderTarget[8];
};
struct DepthStencilOpDesc {
    StencilOp StencilFailOp, StencilDepthFailOp, StencilPassOp;
    ComparisonFunc StencilFunc;
};
struct DepthStencilDesc {
    bool DepthEnable;
    d3d11::DepthWriteMask DepthWriteMask;
    ComparisonFunc DepthFunc;
    bool StencilEnable;
    uint8_t StencilReadMask, StencilWriteMask;
    DepthStencilOpDesc FrontFace, BackFace;
};
struct RasterizerDesc {
    d3d11::FillMode FillMode;
    d3d11::CullMode CullMode;
    bool FrontCounterClockwise;
    int32_t DepthBias;
    float DepthBiasClamp, SlopeScaledDepthBias;
    bool DepthClipEnable, ScissorEnable, MultisampleEnable, AntialiasedLineEnable;
};
struct SamplerDesc {
    d3d11::Filter Filter;
    TextureAddressMode AddressU, AddressV, AddressW;
    float MipLODBias;
    uint32_t MaxAnisotropy;
    d3d11::ComparisonFunc ComparisonFunc;
    float BorderColor[4];
    float MinLOD, MaxLOD;
};
struct InputElementDesc {
    const char* SemanticName;
    uint32_t SemanticIndex;
    d3d11::Format Format;
    uint32_t InputSlot;
    uint32_t AlignedByteOffset;
    uint32_t InputSlotClass;  // 0: per-vertex data
    uint32_t InstanceDataStepRate;
};
struct Viewport {
    float TopLeftX, TopLeftY, Width, Height, MinDepth, MaxDepth;
};
struct Rect {
    int32_t left, top, right, bottom;
};

// Where a draw's positions land after the vertex program, in normalised
// device coordinates (x0, y0, x1, y1; y up), given by the caller for the
// next draw. With quad set the draw is one rectangle with those corners,
// textured from unit 0 with u going from uv[0] at x0 to uv[1] at x1 and v
// from uv[2] at y0 to uv[3] at y1.
struct DrawBounds {
    float ndc[4];
    bool quad;
    float uv[4];
};

// A shader: GLSL 330 source and its binding tables.
struct ShaderSlot {
    const char* name;  // uniform block or sampler uniform
    uint32_t reg;      // constant-buffer register or texture unit
};
struct ShaderInput {
    const char* semantic;
    uint32_t semanticIndex;
    uint32_t location;  // attribute location in the source
};
struct ShaderCode {
    const char* source;
    const ShaderSlot* constantBuffers;
    uint32_t constantBufferCount;
    const ShaderSlot* samplers;
    uint32_t samplerCount;
    const ShaderInput* inputs;  // vertex programs only
    uint32_t inputCount;
};

class Unknown {
public:
    uint32_t AddRef() { return ++m_refs; }
    uint32_t Release();
    uint32_t generation = 0;  // the GL context the object was made under

protected:
    Unknown() = default;
    virtual ~Unknown() = default;
    Unknown(const Unknown&) = delete;
    Unknown& operator=(const Unknown&) = delete;

private:
    uint32_t m_refs = 1;
};

// A buffer or a 2D texture.
class Resource : public Unknown {
public:
    uint32_t glName = 0;  // the layer's own handle
    bool isTexture = false;
};

class Buffer : public Resource {
public:
    BufferDesc desc{};
    uint32_t id = 0;  // a number per buffer, for the test record of maps
    void* mapped = nullptr;
    uint32_t mappedOffset = 0, mappedBytes = 0;  // the range mapped
    // Index buffers: a copy of their contents, so that an indexed draw can
    // be checked against the bound vertices before GL reads them and give GL
    // the range of the indices it names.
    uint8_t* indexCopy = nullptr;
    // Dynamic buffers other than index buffers: the memory a map writes,
    // uploaded at Unmap (index buffers write their copy above).
    uint8_t* writeCopy = nullptr;
    bool discardAtUnmap = false;  // the map discarded the buffer's storage

protected:
    ~Buffer() override;
    friend class Device;
    Buffer() = default;
};

class Texture2D : public Resource {
public:
    Texture2DDesc desc{};
    uint8_t* staging = nullptr;  // staging textures: their memory
    Texture2D* storageOf = nullptr;  // an alias: the texture whose storage it uses (held)
    // Depth textures (kept on the texture that owns the storage): the
    // framebuffer takes one as its depth target from the first draw that
    // tests or writes depth or stencil with it bound (depthUsed) on, since
    // an attached depth target costs the software rasteriser on every draw
    // and clear. A clear while it is not attached waits in pendingClear
    // (CLEAR_DEPTH and CLEAR_STENCIL, with their values) until the texture
    // is attached, read, copied or sampled.
    bool depthUsed = false;
    // A depth texture's storage is made at its first use that needs it
    // (attached as the depth target, sampled, read or copied): most targets
    // never test depth, and the software rasteriser zero-fills (and so
    // faults in) a texture's whole storage when it is made. Fresh storage
    // holds zeros either way.
    bool storageWaiting = false;
    uint8_t pendingClear = 0;
    uint8_t pendingStencil = 0;
    float pendingDepth = 0;
    // Colour textures of one level, layer and sample (kept on the texture
    // that owns the storage): every texel is (0, 0, 0, 0), as the last
    // clear left it; any write (a draw into it, a copy, a resolve, an
    // upload) ends it. A clear to zero then, and a draw from it that leaves
    // its target as it was, are left out (see DeviceContext::Draw).
    bool knownClear = false;
    // Colour textures as above: every texel outside written (left, top,
    // right, bottom) is (0, 0, 0, 0) while boundsKnown. A clear to zero
    // makes it known (and empty); a draw with its bounds given adds them;
    // any other write ends it. A clear to zero then clears only that
    // rectangle, and a quad drawn from the texture that leaves its target
    // as it is on a zero source is cut to the part its written texels reach.
    bool boundsKnown = false;
    int32_t written[4] = {0, 0, 0, 0};

protected:
    ~Texture2D() override;
    friend class Device;
    friend class SwapChain;
    Texture2D() = default;
};

class View : public Unknown {
public:
    Texture2D* texture = nullptr;  // held

protected:
    ~View() override;
    friend class Device;
    View() = default;
};
class RenderTargetView : public View {};
class ShaderResourceView : public View {};
class DepthStencilView : public View {};

class BlendState : public Unknown {
public:
    BlendDesc desc{};
};
class DepthStencilState : public Unknown {
public:
    DepthStencilDesc desc{};
};
class RasterizerState : public Unknown {
public:
    RasterizerDesc desc{};
};
class SamplerState : public Unknown {
public:
    SamplerDesc desc{};
    uint32_t glName = 0;
    bool shared = false;  // the name is one of the context's shared samplers

protected:
    ~SamplerState() override;
};

class Shader : public Unknown {
public:
    // Where an active uniform (name, or name[0] for an array) lies in its
    // std140 block: its byte offset and the bytes from there to the end of
    // its last element (0 when the type is not a plain number type). False
    // when the program has no such active uniform in a block.
    bool UniformLayout(const char* name, int32_t* offset, uint32_t* extent);
    // The stage alone (separable), made on first need for a linked-only
    // shader (0 when it cannot be made).
    uint32_t StageProgram();
    uint32_t program = 0;  // the stage alone (separable), once made
    bool pixelStage = false;
    // Layer internals: a number never given twice, and the stage's source and
    // binding tables, kept so that a vertex and a pixel shader drawn together
    // can be linked into one program (see DeviceContext::BindPrograms).
    uint64_t serial = 0;
    struct LinkSource* linkSource = nullptr;

protected:
    ~Shader() override;
};
class VertexShader : public Shader {};
class PixelShader : public Shader {
public:
    // The program's output is (0, 0, 0, 0) or nothing (discarded) wherever
    // the texel it samples from texture unit 0 is (0, 0, 0, 0), and it
    // samples no other unit: a colour times the texel. Its owner says so.
    bool zeroTexelGivesZero = false;
};

class InputLayout : public Unknown {
public:
    uint32_t vao = 0;

protected:
    ~InputLayout() override;
};

class DeviceContext;
class Adapter;

class Device : public Unknown {
public:
    HRESULT CreateBuffer(const BufferDesc* desc, const SubresourceData* init, Buffer** out);
    HRESULT CreateTexture2D(const Texture2DDesc* desc, const SubresourceData* init, Texture2D** out);
    // A texture over the storage of another (not an alias itself), read and
    // written as format: the same texel layout, one level, one sample, not
    // staging. What is drawn into either is in both. It holds the other.
    HRESULT CreateTextureAlias(Texture2D* of, Format format, Texture2D** out);
    HRESULT CreateRenderTargetView(Texture2D* texture, RenderTargetView** out);
    HRESULT CreateShaderResourceView(Texture2D* texture, ShaderResourceView** out);
    // Depth textures (D24_UNORM_S8_UINT or R24G8_TYPELESS) only.
    HRESULT CreateDepthStencilView(Texture2D* texture, DepthStencilView** out);
    HRESULT CreateBlendState(const BlendDesc* desc, BlendState** out);
    HRESULT CreateDepthStencilState(const DepthStencilDesc* desc, DepthStencilState** out);
    HRESULT CreateRasterizerState(const RasterizerDesc* desc, RasterizerState** out);
    HRESULT CreateSamplerState(const SamplerDesc* desc, SamplerState** out);
    // linkedOnly: the engine's own shaders, always drawn as a pair. The
    // stage is compiled once, here, and that compiled stage is linked with
    // its partner at the pair's first draw; the stage's program alone
    // (separable) is made only if something asks for it. A stage that does
    // not compile is made the usual way, so its failure and log are the same.
    HRESULT CreateVertexShader(const ShaderCode* code, VertexShader** out, bool linkedOnly = false);
    HRESULT CreatePixelShader(const ShaderCode* code, PixelShader** out, bool linkedOnly = false);
    // Made against the vertex program's inputs: every input the program
    // declares must be described (E_INVALIDARG otherwise); descriptions the
    // program does not read are ignored.
    HRESULT CreateInputLayout(const InputElementDesc* elements, uint32_t count, const ShaderCode* vertexCode,
                              InputLayout** out);
    HRESULT CheckMultisampleQualityLevels(Format format, uint32_t samples, uint32_t* levels);
    // What the device can do with a format: FORMAT_SUPPORT_* bits. E_FAIL
    // (and 0) for a format the layer does not know.
    HRESULT CheckFormatSupport(Format format, uint32_t* support);
    FeatureLevel GetFeatureLevel() const { return m_level; }
    HRESULT GetDeviceRemovedReason();
    void GetImmediateContext(DeviceContext** out);
    // The adapter the device runs on (IDXGIDevice::GetAdapter).
    HRESULT GetAdapter(Adapter** out);

    // Layer internals.
    Device() = default;
    FeatureLevel m_level = FEATURE_LEVEL_11_0;
    DeviceContext* m_context = nullptr;
    void* m_glContext = nullptr;
    void* m_hiddenWindow = nullptr;
    bool m_warp = false;

protected:
    ~Device() override;
};

class DeviceContext : public Unknown {
public:
    void IASetVertexBuffers(uint32_t slot, uint32_t count, Buffer* const* buffers, const uint32_t* strides,
                            const uint32_t* offsets);
    void IASetPrimitiveTopology(PrimitiveTopology topology);
    // FORMAT_R16_UINT or FORMAT_R32_UINT indices from offset bytes into a
    // buffer made with BIND_INDEX_BUFFER (null: none).
    void IASetIndexBuffer(Buffer* buffer, Format format, uint32_t offset);
    void IASetInputLayout(InputLayout* layout);
    void VSSetShader(VertexShader* shader);
    void PSSetShader(PixelShader* shader);
    void VSSetConstantBuffers(uint32_t start, uint32_t count, Buffer* const* buffers);
    void PSSetConstantBuffers(uint32_t start, uint32_t count, Buffer* const* buffers);
    void PSSetShaderResources(uint32_t start, uint32_t count, ShaderResourceView* const* views);
    void PSSetSamplers(uint32_t start, uint32_t count, SamplerState* const* samplers);
    void OMSetRenderTargets(uint32_t count, RenderTargetView* const* views, DepthStencilView* depth);
    void OMSetBlendState(BlendState* state, const float factor[4], uint32_t sampleMask);
    void OMSetDepthStencilState(DepthStencilState* state, uint32_t stencilRef);
    void RSSetState(RasterizerState* state);
    void RSSetViewports(uint32_t count, const Viewport* viewports);
    void RSSetScissorRects(uint32_t count, const Rect* rects);
    void Draw(uint32_t vertexCount, uint32_t startVertex);
    // indexCount indices from startIndex of the bound index buffer, each
    // plus baseVertex naming a vertex of the bound vertex buffer. Draws
    // nothing when the indices pass the index buffer's end, the offset is
    // not a whole index, the buffer is not an index buffer, or an index
    // names a vertex outside the vertex buffer.
    void DrawIndexed(uint32_t indexCount, uint32_t startIndex, int32_t baseVertex);
    HRESULT Map(Resource* resource, uint32_t subresource, MapType type, uint32_t flags, MappedSubresource* out);
    // Maps bytes of a dynamic buffer from offset only, for a writer that
    // fills just that range (a vertex ring): pData is the range's first
    // byte and RowPitch its size. MAP_WRITE_DISCARD leaves the rest of the
    // buffer undefined, as a whole map would; MAP_WRITE_NO_OVERWRITE keeps
    // every byte not written, in the range and outside it. E_INVALIDARG for
    // an empty range or one passing the buffer's end, a buffer that is not
    // dynamic or already mapped, or another map type. Unmap ends it.
    HRESULT MapRange(Buffer* buffer, MapType type, uint32_t offset, uint32_t bytes, MappedSubresource* out);
    void Unmap(Resource* resource, uint32_t subresource);
    void UpdateSubresource(Resource* resource, uint32_t subresource, const Box* box, const void* data,
                           uint32_t rowPitch, uint32_t depthPitch);
    // GPU texture to staging texture (its memory), staging texture to GPU
    // texture (level 0), or buffer to buffer. Depth textures keep Direct3D's
    // packing in staging memory: depth in the low 24 bits, stencil above.
    void CopyResource(Resource* dst, Resource* src);
    // Level 0's rectangle (x, y, w, h) of a single-sampled GPU texture read
    // straight into memory, rowPitch bytes a row: a read-back of only the
    // pixels asked for, with no staging copy of the whole texture. Bytes as
    // CopyResource leaves them in staging memory. E_INVALIDARG for a staging,
    // multisampled, compressed or depth texture, a rectangle not inside the
    // texture, or a pitch shorter than a row; the memory is then untouched.
    // A texture of up to 4 MiB is read whole at its first read and kept:
    // later reads of it come from that copy until something writes into its
    // storage (a draw or clear into it or an alias of it, an upload, a copy
    // or resolve into it) or it is deleted.
    HRESULT ReadTextureRegion(Texture2D* texture, uint32_t x, uint32_t y, uint32_t w, uint32_t h, void* out,
                              uint32_t rowPitch);
    // A multisampled texture's samples averaged into a single-sampled one of
    // the same size.
    void ResolveSubresource(Resource* dst, uint32_t dstSubresource, Resource* src, uint32_t srcSubresource,
                            Format format);
    void ClearRenderTargetView(RenderTargetView* view, const float colour[4]);
    void ClearDepthStencilView(DepthStencilView* view, uint32_t flags, float depth, uint8_t stencil);
    void Flush();
    // Waits until every command has finished (for benchmarks and read-backs).
    void Finish();
    // The bounds of the next draw (Draw or DrawIndexed), or none (null):
    // a draw without them may change any texel of its target.
    void SetNextDrawBounds(const DrawBounds* bounds);

    // Layer internals.
    DeviceContext() = default;
    Device* m_device = nullptr;  // not held
    uint32_t m_fbo = 0;
    // What the framebuffer has attached, valid once m_attached.
    bool m_attached = false;
    uint32_t m_colourName = 0, m_depthName = 0;
    uint32_t m_attachedDeletions = 0;
    // The views set last (held); m_fboDirty until the framebuffer has them.
    RenderTargetView* m_rtv = nullptr;
    DepthStencilView* m_dsv = nullptr;
    bool m_fboDirty = true;
    void AttachTargets();
    // The depth-stencil state set tests or writes depth or stencil
    // (Direct3D's default state does).
    bool m_depthTested = true;
    // The textures bound as shader resources, by GL name (0: none).
    uint32_t m_resourceNames[16] = {};
    // The view bound to texture unit 0 (held), for the clear test of a draw.
    ShaderResourceView* m_unit0 = nullptr;
    // The blend state set leaves a target texel as it is where the source
    // is (0, 0, 0, 0); the depth-stencil state set writes stencil.
    bool m_blendKeepsOnZero = false;
    bool m_stencilOn = false;
    // Whether this draw changes no texel of any target: its only source
    // is a clear texture, its program and blend keep the target on zero,
    // and it writes no depth or stencil.
    bool DrawChangesNothing() const;
    // The next draw's bounds (SetNextDrawBounds) and the viewport set.
    bool m_hasBounds = false, m_useBounds = false;
    DrawBounds m_bounds{};
    float m_viewport[4] = {0, 0, 0, 0};
    bool m_viewportSet = false;  // before the first viewport, GL's own
    // The texel rectangle of the target the draw with its bounds can
    // change (left, top, right, bottom), clamped to the target; false when
    // not known.
    bool DrawnRect(const float ndc[4], int32_t out[4]) const;
    // For a quad from a texture whose drawn part is known, under the
    // conditions of DrawChangesNothing: 1 when the quad changes nothing,
    // 2 with the part of the target it can change in cut, else 0.
    int SourceCut(int32_t cut[4]) const;
    // Draws with the scissor narrowed to cut (1 if cut is set), then the
    // target's written rectangle updated; shared by Draw and DrawIndexed.
    void BeginBoundedDraw(bool& cutOn, int32_t cut[4], bool& keep, int32_t rect[4]);
    void EndBoundedDraw(bool cutOn, bool keep, const int32_t rect[4]);
    // GL's scissor back to the applied state after a narrowed draw or clear.
    void RestoreScissor();
    // The bound colour target is about to be drawn into.
    void TargetWritten();
    // A clear of the depth-stencil texture through a framebuffer that has it
    // attached, ignoring the scissor and the write masks as Direct3D does.
    void ClearDepthThrough(uint32_t fbo, uint32_t flags, float depth, uint8_t stencil);
    // Makes a depth texture's waiting clear through a framebuffer of its own.
    void MakeWaitingClear(Texture2D* texture);
    // Makes the waiting clear of the depth target just attached.
    void ClearWaitingThroughBound(Texture2D* owner);
    void UseDepthTarget();
    HRESULT MapBufferRange(Buffer* buffer, MapType type, uint32_t offset, uint32_t bytes, MappedSubresource* out);
    uint32_t m_pipeline = 0;
    VertexShader* m_vs = nullptr;
    PixelShader* m_ps = nullptr;
    InputLayout* m_layout = nullptr;
    Buffer* m_vertexBuffer = nullptr;
    uint32_t m_stride = 0, m_offset = 0;
    Buffer* m_indexBuffer = nullptr;
    Format m_indexFormat = FORMAT_UNKNOWN;
    uint32_t m_indexOffset = 0;
    // What the GL context has bound, so that a draw repeating it makes no
    // GL call; dropped when any object is deleted, since GL may hand the
    // name to a new one.
    struct Bound {
        uint32_t vao = 0, buffer = 0, offset = 0, stride = 0;
        uint32_t elementVao = 0, element = 0;  // the index buffer set on that array
        uint32_t vsProgram = ~0u, psProgram = ~0u;  // the pipeline's stages
        uint32_t program = ~0u;                     // the program in use (0: the pipeline)
        uint32_t texture[16] = {~0u, ~0u, ~0u, ~0u, ~0u, ~0u, ~0u, ~0u, ~0u, ~0u, ~0u, ~0u, ~0u, ~0u, ~0u, ~0u};
        uint32_t sampler[16] = {~0u, ~0u, ~0u, ~0u, ~0u, ~0u, ~0u, ~0u, ~0u, ~0u, ~0u, ~0u, ~0u, ~0u, ~0u, ~0u};
        uint32_t uniform[32] = {};  // the buffer name + 1 at each uniform-block binding; 0: not known
        uint32_t deletions = 0;
    } m_bound;
    void ForgetStaleBindings();
    // The vertex and pixel shaders set last run as one linked program when
    // the pair links (made at its first draw, kept until either shader goes),
    // else as the two stages of the program pipeline.
    void BindPrograms();
    uint64_t m_pairVs = 0, m_pairPs = 0;  // serials of the pair last looked up
    uint32_t m_pairProgram = 0;
    void BindVertexInput(uint32_t vao, uint32_t buffer, uint32_t offset);
    // Vertex registers bind at 0 + N, pixel registers at 16 + N.
    void BindUniformBlocks(uint32_t base, uint32_t start, uint32_t count, Buffer* const* buffers);
    // The blend, depth-stencil and rasterizer settings, viewport and scissor
    // last given to GL, as plain words (valid once set): setting the same
    // again makes no GL call. The software rasteriser re-derives its
    // pipeline state after any such call, changed or not.
    struct Applied {
        bool blend = false, depth = false, raster = false, viewport = false, scissor = false;
        uint32_t blendKey[13] = {};
        uint32_t depthKey[11] = {};
        uint32_t rasterKey[5] = {};
        uint32_t viewportKey[6] = {};
        int32_t scissorKey[4] = {};
    } m_applied;
    PrimitiveTopology m_topology = PRIMITIVE_TOPOLOGY_UNDEFINED;
    uint8_t m_writeMask = 15;
    bool m_depthWrite = true;
    uint8_t m_stencilWriteMask = 0xff;
    bool m_scissorOn = false;

protected:
    ~DeviceContext() override;
};

struct AdapterDesc {
    char Description[128];
    uint32_t VendorId, DeviceId;
    uint64_t DedicatedVideoMemory;
};
struct OutputDesc {
    char DeviceName[32];
    Rect DesktopCoordinates;
    bool AttachedToDesktop;
    MonitorHandle Monitor;
};

class Output : public Unknown {
public:
    HRESULT GetDesc(OutputDesc* desc);
    // Waits for the display's next refresh tick on the vblank clock (below).
    HRESULT WaitForVBlank();
    // The display's refresh rate in Hz from SDL; 0 when unknown.
    int RefreshRate();
    int displayIndex = 0;
};

// The clock WaitForVBlank counts refresh ticks on (microseconds) and the
// sleep it waits with. The renderer installs its own clock; until then the
// layer uses SDL's performance counter and SDL_Delay.
void SetVBlankClock(int64_t (*now)(), void (*sleep)(int64_t microseconds));

class Factory;

class Adapter : public Unknown {
public:
    HRESULT GetDesc(AdapterDesc* desc);
    // Outputs are the SDL displays; DXGI_ERROR_NOT_FOUND past the last.
    HRESULT EnumOutputs(uint32_t index, Output** out);
    // The factory that made the adapter (IDXGIAdapter::GetParent).
    HRESULT GetParent(Factory** out);
};

enum SwapEffect : uint32_t { SWAP_EFFECT_DISCARD = 0, SWAP_EFFECT_SEQUENTIAL = 1, SWAP_EFFECT_FLIP_SEQUENTIAL = 3, SWAP_EFFECT_FLIP_DISCARD = 4 };
constexpr uint32_t SWAP_CHAIN_FLAG_ALLOW_MODE_SWITCH = 2;
constexpr uint32_t SWAP_CHAIN_FLAG_ALLOW_TEARING = 2048;
constexpr uint32_t PRESENT_DO_NOT_WAIT = 0x8;
constexpr uint32_t PRESENT_RESTART = 0x4;
constexpr uint32_t PRESENT_ALLOW_TEARING = 0x200;
constexpr uint32_t MWA_NO_ALT_ENTER = 2;
constexpr uint32_t FEATURE_PRESENT_ALLOW_TEARING = 0;

// What both swap-chain creation paths take.
struct SwapChainDesc {
    uint32_t Width, Height;
    d3d11::Format Format;
    uint32_t SampleCount;
    uint32_t BufferCount;
    WindowHandle OutputWindow;
    bool Windowed;
    d3d11::SwapEffect SwapEffect;
    uint32_t Flags;
};

class SwapChain : public Unknown {
public:
    HRESULT Present(uint32_t syncInterval, uint32_t flags);
    HRESULT ResizeBuffers(uint32_t count, uint32_t width, uint32_t height, Format format, uint32_t flags);
    HRESULT GetBuffer(uint32_t index, Texture2D** out);
    HRESULT SetFullscreenState(bool fullscreen, Output* target);
    HRESULT GetFullscreenState(bool* fullscreen, Output** target);
    HRESULT GetContainingOutput(Output** out);
    // Frame statistics are not available here: DXGI_ERROR_FRAME_STATISTICS_DISJOINT.
    HRESULT GetFrameStatistics(uint32_t* presentCount, int64_t* syncTime);
    void GetDesc(SwapChainDesc* desc) const { *desc = m_desc; }
    // False for a swap chain whose IDXGISwapChain1 interface was not obtained.
    bool HasSwapChain1() const { return m_hasSwapChain1; }
    bool IsLegacy() const { return m_legacy; }

    // Layer internals.
    SwapChain() = default;
    SwapChainDesc m_desc{};
    Device* m_device = nullptr;  // held
    Texture2D* m_backBuffer = nullptr;
    uint32_t m_readFbo = 0;
    // The swap interval this chain set last and the window then current
    // (-1: not set or not known).
    int m_swapInterval = -1;
    void* m_swapIntervalWindow = nullptr;
    bool m_fullscreen = false;
    bool m_legacy = false;
    bool m_hasSwapChain1 = true;
    int m_restrictOutput = -1;

protected:
    ~SwapChain() override;
};

class Factory : public Unknown {
public:
    // IDXGIFactory::CreateSwapChain (the legacy path).
    HRESULT CreateSwapChain(Device* device, const SwapChainDesc* desc, SwapChain** out);
    // IDXGIFactory2 and IDXGIFactory5 through QueryInterface.
    bool HasFactory2();
    bool HasFactory5();
    // IDXGIFactory2::CreateSwapChainForHwnd (the modern path).
    HRESULT CreateSwapChainForHwnd(Device* device, WindowHandle window, const SwapChainDesc* desc,
                                   Output* restrictToOutput, SwapChain** out);
    HRESULT CheckFeatureSupport(uint32_t feature, void* data, uint32_t size);
    HRESULT MakeWindowAssociation(WindowHandle window, uint32_t flags);
};

// The link log of the last shader program that failed to build.
const char* LastShaderLog();

// D3D11CreateDevice. The OpenGL context answers feature level 11.0 (a list
// that starts at 11.1 gives E_INVALIDARG, as a runtime without 11.1 does). A
// software renderer (llvmpipe) is the WARP driver: the hardware type fails
// with DXGI_ERROR_UNSUPPORTED there.
HRESULT CreateDevice(DriverType type, uint32_t flags, const FeatureLevel* levels, uint32_t levelCount,
                     Device** device, FeatureLevel* obtained, DeviceContext** context);

// Whether the current context offers what the renderer needs: OpenGL 4.5
// core, S3TC, BPTC and anisotropic filtering. missing names the first thing
// that is absent.
bool CheckContextRequirements(const char** missing);

// --- test hooks ------------------------------------------------------------------
// A named call ("CreateBuffer", "CreateInputLayout", "Present", "ResizeBuffers",
// "GetContainingOutput", "CreateSwapChainForHwnd", "QueryInterface(IDXGIFactory2)",
// ... the method names above) fails with code for its next times calls (-1:
// every call). The removed reason is what GetDeviceRemovedReason answers.
void TestHook_FailCall(const char* call, HRESULT code, int times = 1);
void TestHook_SetRemovedReason(HRESULT reason);
void TestHook_Reset();
// Reads mip level `level` of a GPU texture into out (tight rows, the level's
// bytes; block-compressed formats their blocks). False when the texture has
// no such level or out is too small.
bool TestHook_ReadLevel(Texture2D* texture, uint32_t level, void* out, size_t bytes);
// The level count GL samples from (its max level + 1).
uint32_t TestHook_SampledLevels(Texture2D* texture);

// Recording of maps and draws, while switched on.
struct MapRecord {
    uint32_t buffer;  // Buffer::id
    MapType type;
    uint32_t offset = 0, bytes = 0;  // the range mapped
};
struct DrawRecord {
    PrimitiveTopology topology;
    uint32_t vertexCount;  // indices for an indexed draw
    uint32_t byteOffset;   // of the bound vertex buffer
    uint32_t buffer;       // Buffer::id
    // What the draw read: its first vertex (or index), base vertex, whether
    // indexed, and the bound objects (not held: valid while they live).
    uint32_t first = 0;
    int32_t baseVertex = 0;
    bool indexed = false;
    Buffer* vertexBuffer = nullptr;
    uint32_t stride = 0;
    Buffer* indexBuffer = nullptr;
    Format indexFormat = FORMAT_UNKNOWN;
    uint32_t indexOffset = 0;
    InputLayout* layout = nullptr;
    VertexShader* vs = nullptr;
    PixelShader* ps = nullptr;
};
void TestHook_Record(bool on);
uint32_t TestHook_MapCount();
MapRecord TestHook_Map(uint32_t i);
uint32_t TestHook_DrawCount();
DrawRecord TestHook_Draw(uint32_t i);
void TestHook_ClearRecords();
// Reads bytes of a buffer's contents from offset into out; false when the
// range passes its end or the buffer is mapped.
bool TestHook_ReadBuffer(Buffer* buffer, uint32_t offset, uint32_t bytes, void* out);
// Presents since the last reset and the sync interval and flags of the last.
struct PresentRecord {
    uint32_t count;
    uint32_t syncInterval;
    uint32_t flags;
};
PresentRecord TestHook_LastPresent();
// Draws and mapped bytes since the last clear, counted whether recording is
// on or not.
uint64_t Stats_Draws();
uint64_t Stats_MappedBytes();
void Stats_Clear();
// What the layer asked of GL since the last clear, counted always (plain
// increments): benchmarks take it per frame to see what a slow frame does
// beyond a mean one.
struct Counters {
    uint64_t draws;
    uint64_t vertices;  // vertices of list draws and indices of indexed draws
    uint64_t indexedDraws;
    // GL state calls: programs, textures, samplers, uniform blocks and vertex
    // buffers bound,
    // blend, depth-stencil, rasterizer, viewport and scissor set.
    uint64_t stateCalls;
    uint64_t bufferMaps;
    uint64_t bufferMapBytes;     // the mapped ranges' bytes
    uint64_t bufferUploadBytes;  // UpdateSubresource and buffer data at creation
    uint64_t textureUploads;
    uint64_t textureUploadBytes;
    uint64_t targetChanges;  // framebuffer attachments changed or a framebuffer of its own used
    uint64_t clears;
    uint64_t readBacks;  // GPU texture contents read into memory
    uint64_t blits;      // resolves, presents
    uint64_t flushes;    // Flush and Finish
    uint64_t programsMade;
    uint64_t texturesMade;
    uint64_t texturePixelsMade;
    uint64_t buffersMade;
    uint64_t samplersMade;  // GL sampler objects (shared ones are made once)
    uint64_t layoutsMade;
    uint64_t deletions;
    // Draws from a partly drawn texture narrowed to where its drawn part
    // lands, and clears to zero of only the drawn part of a texture.
    uint64_t cutDraws;
    uint64_t partClears;
};
Counters Stats_Counters();
// The main thread's CPU time (thread clock, nanoseconds) spent inside the
// layer's calls by kind, taken only while switched on (two clock reads a
// call): where a frame's renderer time goes, for benchmarks. Cleared by
// Stats_Clear.
struct CallTimes {
    uint64_t draw;     // Draw
    uint64_t buffers;  // Map, Unmap, UpdateSubresource and copies
    uint64_t targets;  // OMSetRenderTargets
    uint64_t clears;
    uint64_t state;    // shaders, views, samplers, constant buffers, state objects, viewport, scissor
    uint64_t present;  // Present and resolves
    uint64_t create;   // resources, views, states, shaders and layouts made
    uint64_t flush;    // Flush and Finish
};
void Stats_TimeCalls(bool on);
CallTimes Stats_CallTimes();
// GL calls by entry point, counted only while switched on (the layer then
// calls GL through counting entry points, also across a new device): how many
// glXxx calls of each kind a frame makes, for benchmarks. Kinds are
// 0..Stats_GLCallKinds()-1, named without the "gl" prefix; the counts run on
// until Stats_Clear.
void Stats_CountGLCalls(bool on);
uint32_t Stats_GLCallKinds();
const char* Stats_GLCallName(uint32_t kind);
uint64_t Stats_GLCalls(uint32_t kind);
// While counting, each GL call's thread time by entry point too (two clock
// reads a call), in nanoseconds; run on until Stats_Clear.
void Stats_TimeGLCalls(bool on);
uint64_t Stats_GLCallNs(uint32_t kind);

}  // namespace d3d11
