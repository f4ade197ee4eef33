// Insides of the Direct3D 11 provider: the process-wide device state, the
// format tables and searches, and the provider's classes.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "gfx/d3d11/d3d11provider.h"
#include "gfx/d3d11/layer/d11.h"
#include "gfx/gfx_local.h"

namespace vm {

// Shared by every object of the provider; the device, context and factory
// outlive a device object only when another one made them.
struct TDX11State {
  d11::ref<d11::Tfactory> factory;
  d11::ref<d11::Tdevice> device;
  d11::ref<d11::Tcontext> context;
  d11::drivertype drivertype = d11::driver_unknown;
  d11::featurelevel featurelevel = d11::level_11_0;
  d11::viewport viewport{};
  // The render target between its BeginDrawTo and EndDrawTo, which the
  // canvas's draws and the device's clears land in.
  class TDX11RenderTargetTexture* drawtarget = nullptr;
};
// Returns a reference to the shared state, so whatever one caller stores is what the next one
// sees.
TDX11State& dx11();

// Every call into the platform runs with floating-point exceptions masked.
struct Tdx11fpu {
  // The mask lasts as long as the object, so it must be a named local declared before the platform
  // call. An unnamed temporary would be destroyed at the end of its own statement and leave the
  // call unmasked.
  Tdx11fpu() { PushAndMaskFpuExceptions(); }
  ~Tdx11fpu() { PopFpuExceptionMask(); }
  // A copy would pop a mask in its destructor that it never pushed and so upset the pairing.
  Tdx11fpu(const Tdx11fpu&) = delete;
  Tdx11fpu& operator=(const Tdx11fpu&) = delete;
};

// ---- formats ------------------------------------------------------------------------------
d11::format dx11format(TGfxPixelFormat Format);        // fmt_unknown when the table has none
TGfxPixelFormat dx11backformat(d11::format Format);    // apf_Unknown when it does not map back
int dx11formatbits(d11::format Format);
// The searches over every mapped framework format, then the closest match to Requested.
TGfxPixelFormat dx11textureformat(TGfxPixelFormat Requested, bool Mipmapped);
TGfxPixelFormat dx11rendertargetformat(TGfxPixelFormat Requested, bool Mipmapped);
TGfxPixelFormat dx11displayformat(TGfxPixelFormat Requested);
d11::format dx11depthformat(TDepthStencilType Type);  // fmt_unknown when none fits
// The highest sample count from min(Wanted, 32) down to 2 with quality
// levels; else count 1, quality 0.
void dx11bestmultisampling(d11::format Format, int Wanted, std::uint32_t& Count, std::uint32_t& Quality);

// ---- blend states ---------------------------------------------------------------------------
d11::ref<d11::Tblendstate> dx11basicblend(d11::blend Source, d11::blend Dest);
// Direct3D 11 weighs colour and alpha by separate factors, and this form exposes both pairs, where
// dx11basicblend takes a single pair.
d11::ref<d11::Tblendstate> dx11separateblend(d11::blend Source, d11::blend Dest, d11::blend SourceAlpha,
                                             d11::blend DestAlpha);
void dx11setblendstate(const d11::ref<d11::Tblendstate>& State);

// ---- swap chains ---------------------------------------------------------------------------
class TDX11SwapChain {
 public:
  // Finalize also runs on a chain that was never initialized or was already finalized by hand, so
  // it has to accept both.
  ~TDX11SwapChain() { Finalize(); }
  bool Initialize(TSwapChainDesc& Desc);
  void Finalize();
  // Desc is not const, so the caller must expect it to be changed on return.
  bool Resize(TSwapChainDesc& Desc);
  bool SetRenderTargets();
  void ResetRenderTargets();
  bool SetDefaultViewport();
  // The full result code is returned because DXGI has success codes that say more than success,
  // such as the one for an occluded window. Testing for failure alone loses them.
  d11::hresult Present();
  d11::hresult PresentTest();

  bool Initialized() const { return FInitialized; }
  bool IdleState() const { return FIdleState; }
  // Only records the flag; the setter makes no platform call.
  void SetIdleState(bool Value) { FIdleState = Value; }
  const d11::swapchaindesc& SwapChainDesc() const { return FSwapChainDesc; }
  const d11::ref<d11::Ttexture2d>& BackBuffer() const { return FBackBuffer; }
  const d11::ref<d11::Tdepthstencilview>& DepthStencilView() const { return FDepthStencilView; }
  // A plain field: a change calls nothing and counts from the next time the value is read.
  bool VSyncEnabled = false;

 private:
  bool CreateSwapChain(TSwapChainDesc& Desc);
  bool CreateRenderTargetView();
  bool CreateDepthBuffer(TDepthStencilType Type);
  void DestroyViews();

  bool FInitialized = false;
  d11::ref<d11::Tswapchain> FDXGISwapChain;
  d11::swapchaindesc FSwapChainDesc{};
  // DXGI resizes the buffers of a chain only when no references to them are left, so this one and
  // the view made on it must be released before a resize.
  d11::ref<d11::Ttexture2d> FBackBuffer;
  d11::ref<d11::Trendertargetview> FRenderTargetView;
  d11::ref<d11::Ttexture2d> FDepthStencilTex;
  d11::ref<d11::Tdepthstencilview> FDepthStencilView;
  // These references are held apart from the chain's own views above. While set, they keep the
  // views they name alive, so they must be emptied when no longer needed.
  d11::ref<d11::Trendertargetview> SavedTargetView;
  d11::ref<d11::Tdepthstencilview> SavedStencilView;
  TDepthStencilType FDepthType = dstNone;
  bool FIdleState = false;
};

class TDX11SwapChains {
 public:
  bool CreateAll(TGfxSwapChains& Chains);
  void RemoveAll();
  TDX11SwapChain* Items(int Index) const;
  int Count() const { return static_cast<int>(Data.size()); }

 private:
  // TDX11SwapChain declares a destructor and so has no implicit move. Stored by value, a growing
  // vector would copy each chain and run Finalize on the old one; by pointer, chains stay where
  // they are.
  std::vector<std::unique_ptr<TDX11SwapChain>> Data;
};

// ---- device ----------------------------------------------------------------------------------
class TDX11Device : public TGfxDevice {
 public:
  TDX11Device();
  ~TDX11Device() override;
  bool ReadBack(TGfxRenderTargetTexture* Target, TSystemSurface& Dest) override;
  TDX11SwapChains& DXSwapChains() { return FDXSwapChains; }
  bool ManagedDXGI = false;
  bool ManagedDevice = false;

 protected:
  bool StartDevice() override;
  void StopDevice() override;
  // Direct3D 11 has no reset that revives a lost device, as a removed one must be created anew, so
  // there is nothing to do at this step.
  void RecoverDevice() override {}
  bool IsChainReady(int SwapChainIndex) override;
  void RenderToChain(int SwapChainIndex, const TGfxRenderEvent& Handler, std::uint32_t Background) override;
  void RenderToCurrentTarget(const TGfxRenderEvent& Handler, std::uint32_t Background, bool FillBk) override;
  bool ResizeChain(int SwapChainIndex, TSwapChainDesc& Desc) override;
  void ClearApiStates() override;

 private:
  void Clear(std::uint32_t Color);
  TDX11SwapChains FDXSwapChains;
  // Not owned. The chain belongs to FDXSwapChains, so this pointer must not be used after the
  // chains are removed.
  TDX11SwapChain* rendering = nullptr;  // the chain between its clear and its present
};

// ---- shader effects ----------------------------------------------------------------------------
struct TDX11BufferVariable {
  std::string VariableName;
  // An offset from the start of the buffer, which has to agree with the shader's packing. HLSL
  // does not let a vector cross a 16-byte boundary, so a float4 declared after a float2 at 0 lies
  // at 16, not at 8.
  int ByteAddress = 0;
  int SizeInBytes = 0;
};

class TDX11BufferVariables {
 public:
  void Declare(const std::string& Name, int ByteAddress, int SizeInBytes);
  // Not const, so a lookup may change the object. The result points into Data, and a later Declare
  // that makes the vector grow leaves it dangling.
  const TDX11BufferVariable* Find(const std::string& Name);  // nullptr when not declared
  int Count() const { return static_cast<int>(Data.size()); }

 private:
  std::vector<TDX11BufferVariable> Data;
  bool DataDirty = false;
};

// Direct3D 11 numbers constant buffer slots for each shader stage separately, so a vertex buffer
// and a pixel buffer can both use index 0.
enum TDX11ConstantBufferType : std::uint8_t { cbtUnknown, cbtVertex, cbtPixel };

class TDX11ConstantBuffer {
 public:
  explicit TDX11ConstantBuffer(std::string AName);
  const std::string& Name() const { return FName; }
  bool Initialized() const { return FInitialized; }
  TDX11ConstantBufferType BufferType() const { return FBufferType; }
  // Without effect once the buffer is initialized, and nothing reports that, so set the type
  // before Initialize.
  void SetBufferType(TDX11ConstantBufferType Value) {
    if (!FInitialized) FBufferType = Value;
  }
  int BufferSize() const { return FBufferSize; }
  // Also ignored after Initialize. Direct3D 11 takes constant buffer sizes in multiples of 16
  // bytes, so 20 bytes of variables need a buffer of 32.
  void SetBufferSize(int Value) {
    if (!FInitialized) FBufferSize = Value;
  }
  int ConstantIndex() const { return FConstantIndex; }
  // A negative index becomes 0. Unlike the type and the size, the slot may be changed after
  // Initialize.
  void SetConstantIndex(int Value) { FConstantIndex = Value < 0 ? 0 : Value; }
  bool Initialize();
  void Finalize();
  void Declare(const std::string& Name, int ByteAddress, int SizeInBytes) {
    FVariables.Declare(Name, ByteAddress, SizeInBytes);
  }
  bool SetInt(const std::string& Name, std::int32_t Value, int SubIndex = 0);
  bool SetUInt(const std::string& Name, std::uint32_t Value, int SubIndex = 0);
  bool SetFloat(const std::string& Name, float Value, int SubIndex = 0);
  bool SetPoint2(const std::string& Name, const TPoint2& Value, int SubIndex = 0);
  bool SetVector3(const std::string& Name, const TVector3& Value, int SubIndex = 0);
  bool SetVector4(const std::string& Name, const TVector4& Value, int SubIndex = 0);
  bool SetMatrix4(const std::string& Name, const TMatrix4& Value, int SubIndex = 0);
  bool Update();
  // Filling a buffer and setting it on a shader stage are separate steps in Direct3D 11, hence
  // this method beside Update.
  bool Bind();
  const std::vector<std::uint8_t>& SystemBuffer() const { return FSystemBuffer; }

 private:
  bool SetBytes(const std::string& Name, const void* Bytes, int Size, int SubIndex);
  TDX11BufferVariables FVariables;
  std::string FName;
  bool FInitialized = false;
  TDX11ConstantBufferType FBufferType = cbtUnknown;
  int FBufferSize = 0;
  // The copy in system memory. The shader reads FVideoBuffer, so a value written here has no
  // effect on drawing until it is copied there.
  std::vector<std::uint8_t> FSystemBuffer;
  d11::ref<d11::Tbuffer> FVideoBuffer;
  int FConstantIndex = 0;
};

class TDX11ShaderEffect {
 public:
  // As with the swap chain, Finalize has to bear being run on an effect that was never initialized
  // or is already finalized.
  ~TDX11ShaderEffect() { Finalize(); }
  bool SetVertexLayout(const d11::inputelementdesc* Content, int ElementCount);
  void SetShaderCodes(const void* VertexCode, std::size_t VertexLength, const void* PixelCode, std::size_t PixelLength);
  // Direct3D 11 checks an input layout against the code of the vertex shader, so both
  // SetVertexLayout and SetShaderCodes belong before this call.
  bool Initialize();
  void Finalize();
  bool Activate();
  void Deactivate();
  bool Initialized() const { return FInitialized; }
  // The effect owns the buffer through ConstantBuffers, so the caller must not delete the pointer.
  TDX11ConstantBuffer* AddConstantBuffer(const std::string& Name, TDX11ConstantBufferType BufferType,
                                         int ConstantIndex, int BufferSize);
  TDX11ConstantBuffer* ConstantBuffer(const std::string& Name);
  // Destroys the buffers, which leaves pointers obtained from AddConstantBuffer or ConstantBuffer
  // dangling.
  void RemoveAllConstantBuffers() { ConstantBuffers.clear(); }
  bool UpdateBindAllBuffers();

 private:
  std::vector<std::unique_ptr<TDX11ConstantBuffer>> ConstantBuffers;
  bool ConstantBuffersDirty = false;
  bool FInitialized = false;
  d11::ref<d11::Tinputlayout> FInputLayout;
  d11::ref<d11::Tvertexshader> FVertexShader;
  d11::ref<d11::Tpixelshader> FPixelShader;
  std::vector<d11::inputelementdesc> VertexLayoutDesc;
  std::vector<std::uint8_t> BinaryVS, BinaryPS;
};

// ---- canvas -----------------------------------------------------------------------------------
enum TDX11CanvasTopology : std::uint8_t { ctUnknown, ctPoints, ctLines, ctTriangles };
// The unknown value comes first and is what a new canvas starts with, so no real program is taken
// for active before one is chosen.
enum TDX11CanvasProgram : std::uint8_t { cpUnknown, cpSolid, cpTextured, cpTexturedAchromatic };

// Two floats, the colour and two floats put color at byte 8 and u at byte 12. The vertex layout
// given to the effects has to use the same offsets.
struct TDX11Vertex {
  float x = 0, y = 0;
  std::uint32_t color = 0;  // bytes R, G, B, A
  float u = 0, v = 0;
};
// Added fields or padding stop the build here, rather than shifting every vertex after the first
// when the buffer is read.
static_assert(sizeof(TDX11Vertex) == 20, "the vertex is 20 bytes");

// IndexArray holds 16-bit indices, which reach 65535. The highest one needed here is 8191, but a
// capacity above 65536 would need wider indices.
constexpr int dx11vertexcapacity = 8192;
// Triangles can use 8190 of these, which makes 2730 triangles or 1365 quads of six indices. Such
// quads need only 5460 vertices at four each, so a batch of them runs out of indices first.
constexpr int dx11indexcapacity = 8192;

class TDX11Canvas : public TGfxCanvas {
 public:
  TDX11Canvas();
  ~TDX11Canvas() override;

  bool GetAntialias() override { return FAntialias; }
  void SetAntialias(bool Value) override;
  bool GetMipMapping() override { return FMipmapping; }
  void SetMipMapping(bool Value) override;
  using TGfxCanvas::PutPixel;
  // An override alone would hide the other PutPixel overloads of the base class; the using line
  // above keeps them callable.
  void PutPixel(const TPoint2& Point, std::uint32_t Color) override;
  using TGfxCanvas::Line;
  void Line(const TPoint2& Src, const TPoint2& Dest, std::uint32_t Color1, std::uint32_t Color2) override;
  // Indices arrive as int, but the batch stores 16-bit ones, so the values that end up in
  // IndexArray must stay within that range.
  void DrawIndexedTriangles(const TPoint2* Vertices, const std::uint32_t* Colors, const int* Indices, int NoVertices,
                            int NoTriangles, TBlendingEffect Effect) override;
  void UseTexture(TGfxCustomTexture* Texture, const TPoint4& Mapping) override;
  // Takes no texture, so the one set by UseTexture and its mapping apply; call UseTexture first.
  void TexMap(const TPoint4& Points, const TColor4& Colors, TBlendingEffect Effect) override;
  // Drawing calls gather into a batch, so what they drew may not have reached the device yet. Call
  // this before changing device state that the gathered primitives depend on.
  void Flush() override;
  void ResetStates() override;

  // For tests: the program of the batch being gathered.
  TDX11CanvasProgram ActiveProgram() const { return FActiveProgram; }
  TGfxCustomTexture* ActiveTexture() const { return FActiveTexture; }

 protected:
  bool HandleDeviceCreate() override;
  void HandleDeviceDestroy() override;
  bool HandleDeviceReset() override;
  void HandleDeviceLost() override;
  // Other code may have changed the device state between scenes, so the canvas sets its own again
  // before drawing.
  void HandleBeginScene() override { ResetStates(); }
  // Sends what is still gathered; without it, the last batch of a scene would be left out.
  void HandleEndScene() override { Flush(); }
  void GetDeviceClipRect(int& Left, int& Top, int& Width, int& Height) override;
  // The scissor rectangle holds for a whole draw call, so primitives gathered under the old
  // rectangle have to be sent before a new one is set.
  void SetDeviceClipRect(int Left, int Top, int Width, int Height) override;

 private:
  // One draw call has one topology, program, texture and blend, so primitives can share a batch
  // only when all four agree. Room counts as well: with 8190 indices gathered, a quad asking for 6
  // more would pass 8192.
  bool RequestRoom(TDX11CanvasTopology Topology, TDX11CanvasProgram Program, TGfxCustomTexture* Texture,
                   TBlendingEffect Blend, int IndexCount, int VertexCount);
  TDX11Vertex MakeVertex(const TPoint2& p, std::uint32_t color, const TPoint2& uv);
  // Narrows a texel copy of a target to the part drawn since its clear;
  // false when none of it was.
  bool ClipToDrawn(TPoint4& Points, TPoint4& Mapping, const TColor4& Colors) const;
  bool CreateSamplers();
  bool CreateBlendStates();
  void ReleaseObjects();

  TDX11ShaderEffect SolidEffect, TexturedEffect, TexturedAchroEffect;
  d11::ref<d11::Trasterizerstate> RasterState;
  d11::ref<d11::Tdepthstencilstate> DepthStencilState;
  d11::ref<d11::Tsamplerstate> PointSampler, LinearSampler, MipmapSampler;
  d11::ref<d11::Tbuffer> VertexBuffer, IndexBuffer;
  std::array<d11::ref<d11::Tblendstate>, 9> BlendingStates;
  std::vector<TDX11Vertex> VertexArray;
  std::vector<std::uint16_t> IndexArray;
  TDX11CanvasTopology ActiveTopology = ctUnknown;
  TDX11CanvasProgram FActiveProgram = cpUnknown;
  // Not owned; the effects themselves are the members declared above.
  TDX11ShaderEffect* ActiveEffect = nullptr;
  int FVertexCount = 0, FIndexCount = 0, FPrimitives = 0;
  // Not owned. The batch refers to the texture until it is sent, so a texture must not be
  // destroyed while primitives that use it are still gathered.
  TGfxCustomTexture* FActiveTexture = nullptr;
  TPoint4 ActiveTexCoords{};
  TGfxCustomTexture* CachedTexture = nullptr;
  TBlendingEffect CachedBlend = beUnknown;
  TPoint2 NormalSize{};
  bool FAntialias = true, FMipmapping = false;
  TRect ScissorRect{};
  // Every textured quad of the batch copies texels one to one onto pixel
  // centres: any filter reads the one texel under each pixel, and the
  // point sampler does it at least cost.
  bool BatchCopies = true;
  // The bounds of the batch's vertices (pixels), for the target's record of
  // what was drawn.
  float BatchLeft = 0, BatchTop = 0, BatchRight = 0, BatchBottom = 0;
};

// ---- textures ----------------------------------------------------------------------------------
class TDX11LockableTexture : public TGfxLockableTexture {
 public:
  TDX11LockableTexture() = default;
  ~TDX11LockableTexture() override;
  // Pitch is the distance in bytes between rows and can exceed the width in bytes. Step from row
  // to row by Pitch: with a pitch of 64, row 3 starts at byte 192, even if a row holds only 40
  // bytes of pixels.
  void Lock(const TRect& Rect, void*& Bits, int& Pitch) override;
  void Unlock() override;
  void Bind(int Stage) override;
  // A borrowed pointer: the texture keeps its reference, so the caller must not release the view
  // or use it after the texture has let go of it.
  void* GetResourceView() override { return FResourceView.get(); }
  void HandleDeviceReset() override;
  void HandleDeviceLost() override;
  const d11::ref<d11::Ttexture2d>& Texture() const { return FTexture; }
  const d11::ref<d11::Tshaderresourceview>& ResourceView() const { return FResourceView; }
  d11::format CustomFormat() const { return FCustomFormat; }
  // Ignored while the texture is active, since a Direct3D 11 texture cannot change its format once
  // made.
  void SetCustomFormat(d11::format Value) {
    if (!FActive) FCustomFormat = Value;
  }
  int TextureBytesPerPixel() const;

 protected:
  void HandleSizeChange() override;
  bool CreateApiTexture() override;
  void DestroyApiTexture() override;

 private:
  d11::format ApiFormat() const;
  // Direct3D 11 fixes how a texture may be updated when it is created, so dynamic and static
  // textures are made in separate ways.
  bool CreateDynamic();
  bool CreateStatic();
  bool UploadDynamic();
  TPixelSurface Surface;
  d11::ref<d11::Ttexture2d> FTexture;
  d11::ref<d11::Tshaderresourceview> FResourceView;
  d11::format FCustomFormat = d11::fmt_unknown;
};

class TDX11RenderTargetTexture : public TGfxRenderTargetTexture {
 public:
  TDX11RenderTargetTexture() = default;
  ~TDX11RenderTargetTexture() override;
  bool BeginDrawTo() override;
  void EndDrawTo() override;
  // Direct3D 11 does not let a texture be a render target and a shader input at once, so a target
  // should not be bound for reading between its own BeginDrawTo and EndDrawTo.
  void Bind(int Stage) override;
  void UpdateMipmaps() override;
  void* GetResourceView() override { return FResourceView.get(); }
  void HandleDeviceReset() override;
  void HandleDeviceLost() override;
  const d11::ref<d11::Ttexture2d>& Texture() const { return FTexture; }
  const d11::ref<d11::Tshaderresourceview>& ResourceView() const { return FResourceView; }
  const d11::ref<d11::Trendertargetview>& RenderTargetView() const { return FRenderTargetView; }
  const d11::ref<d11::Tdepthstencilview>& DepthStencilView() const { return FDepthStencilView; }
  d11::format CustomFormat() const { return FCustomFormat; }
  void SetCustomFormat(d11::format Value) {
    if (!FActive) FCustomFormat = Value;
  }
  // The levels below the top do not show the last drawing yet: they are
  // made when a shrunk draw first reads them (UpdateMipmaps).
  bool MipsStale() const { return FMipsStale; }
  // While CleanOutside, the target holds ClearColor everywhere outside
  // Drawn, the bounds of what was drawn since its last clear (empty when
  // right <= left): a clear to the same colour needs to cover only Drawn.
  bool CleanOutside() const { return FCleanOutside; }
  // Means something only while CleanOutside is true; the initial 0 does not record a clear.
  std::uint32_t ClearColor() const { return FClearColor; }
  const TRect& Drawn() const { return FDrawn; }
  // Adds the bounds of vertices drawn into the target (pixels).
  void NoteDrawn(float Left, float Top, float Right, float Bottom);
  // Clears the bound target's pixels to Color (A8R8G8B8).
  void ClearTo(std::uint32_t Color);

 protected:
  void HandleSizeChange() override;
  bool CreateApiTexture() override;
  void DestroyApiTexture() override;

 private:
  void Unlink();
  bool FMipsStale = false;
  // Starts false because the contents of a new target are undefined, so its first clear has to
  // cover the whole surface.
  bool FCleanOutside = false;
  std::uint32_t FClearColor = 0;
  TRect FDrawn{};
  // Not owned, so a target held here has to live for as long as the pointer is in use.
  TDX11RenderTargetTexture* SavedDrawTarget = nullptr;
  d11::ref<d11::Ttexture2d> FTexture;
  d11::ref<d11::Tshaderresourceview> FResourceView;
  d11::ref<d11::Trendertargetview> FRenderTargetView;
  d11::ref<d11::Ttexture2d> FDepthStencilTex;
  d11::ref<d11::Tdepthstencilview> FDepthStencilView;
  d11::ref<d11::Trendertargetview> SavedTargetView;
  d11::ref<d11::Tdepthstencilview> SavedStencilView;
  d11::format FCustomFormat = d11::fmt_unknown;
};

}  // namespace vm
