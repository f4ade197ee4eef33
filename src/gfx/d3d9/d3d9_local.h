// Insides of the Direct3D 9 provider: the process-wide Direct3D state, the
// format tables and searches, and the provider's classes.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "gfx/d3d9/d3d9provider.h"
#include "gfx/d3d9/layer/d9.h"
#include "gfx/gfx_local.h"

namespace vm {

// Keeps one process-wide Direct3D object and device in dx9(), through which the device, canvas and
// texture classes make their calls. TDX9Device fills that record at start and empties it at stop.
// Mode decides what a reset costs: on a plain device the canvas buffers and default-pool textures
// are released at a loss and remade after the reset, while on an extended device they stay.
// Drawing gathers TDX9Vertex records in the canvas and sends them to whichever chain or render
// target is current.
enum TDX9Mode : std::uint8_t { dmNone, dmPlain, dmExtended };

// Shared by every device of this provider.
struct TDX9Shared {
  // Declared before Device so that at exit the device reference, destroyed first, goes before the
  // object that made it.
  d9::Tref<d9::Tdirect3d> Direct3D;
  d9::Tref<d9::Tdevice> Device;
  // dmNone lets the next start try the extended interface first; dmPlain set beforehand makes
  // makedirect3d skip it.
  TDX9Mode Mode = dmNone;
  d9::displaymode DisplayMode;
  // Kept after creation, since each reset passes them again and a resize of chain 0 edits the
  // width and height here.
  d9::presentparameters PresentParams;
  d9::caps Caps;
  int DepthStencilType = 0;  // of the target being drawn: 0 none, 1 depth, 2 depth and stencil
  void clearrecords();       // the three records as at start-up
};
TDX9Shared& dx9();

d9::format dx9formatof(TGfxPixelFormat Format);  // fmt_unknown when none
TGfxPixelFormat dx9formatfrom(d9::format Format);  // apf_Unknown when none

// The searches, on adapter 0 against the display format.
d9::format dx9findbackbufferformat(TGfxPixelFormat Requested);
d9::format dx9finddepthformat(TDepthStencilType Type);
d9::format dx9findtextureformat(TGfxPixelFormat Requested, std::uint32_t Usage);
// One format must suit both usages, as an extended device's system copy and its drawing texture
// share it.
d9::format dx9findtextureformat(TGfxPixelFormat Requested, std::uint32_t Usage1, std::uint32_t Usage2);
void dx9findmultisample(d9::format BackBuffer, d9::format Depth, int Wanted, std::uint32_t& Type,
                        std::uint32_t& Quality);

// Presentation parameters of a framework chain, with the searches done.
void dx9makepresentparams(const TSwapChainDesc& Desc, d9::presentparameters& Params, d9::format& DepthFormat);

// RenderToChain calls BeginDraw, EndDraw and Present in that order, and gives up on the frame when
// BeginDraw fails.
class TDX9SwapChain {
 public:
  ~TDX9SwapChain() { Finalize(); }
  bool Initialize(TSwapChainDesc& Desc);
  void Finalize();
  bool BeginDraw();
  void EndDraw();
  bool Present();
  bool Initialized() const { return FInitialized; }

 private:
  d9::Tref<d9::Tswapchain> FD3DSwapChain;
  d9::presentparameters FPresentParams;
  d9::format DepthStencilFormat = d9::fmt_unknown;
  d9::Tref<d9::Tsurface> FDepthStencil, SavedBackBuffer, SavedDepthStencil;
  bool FInitialized = false;
};

// The framework's chains 1..n (chain 0 is the device's own).
class TDX9SwapChains {
 public:
  bool CreateAll(TGfxSwapChains& Chains);
  void RemoveAll() { Data.clear(); }
  // Index counts from 0 here, so the framework's chain 1 is Items(0).
  TDX9SwapChain* Items(int Index);
  int Count() const { return static_cast<int>(Data.size()); }

 private:
  std::vector<std::unique_ptr<TDX9SwapChain>> Data;
};

class TDX9Device : public TGfxDevice {
 public:
  TDX9Device();
  ~TDX9Device() override;
  bool ReadBack(TGfxRenderTargetTexture* Target, TSystemSurface& Dest) override;
  bool LostState() const { return IsLostState; }

 protected:
  bool StartDevice() override;
  void StopDevice() override;
  void RecoverDevice() override;
  bool IsChainReady(int SwapChainIndex) override;
  void RenderToChain(int SwapChainIndex, const TGfxRenderEvent& Handler, std::uint32_t Background) override;
  void RenderToCurrentTarget(const TGfxRenderEvent& Handler, std::uint32_t Background, bool FillBk) override;
  bool ResizeChain(int SwapChainIndex, TSwapChainDesc& Desc) override;

 private:
  bool makedirect3d();
  bool makedevice();
  void enterlost();
  bool tryreset();
  void clear(std::uint32_t color);
  void scene(const TGfxRenderEvent& Handler);
  TDX9SwapChains FDXSwapChains;
  // True just for what this object created itself; StopDevice leaves in place a Direct3D object or
  // device that was already in dx9().
  bool ManagedDirect3D = false, ManagedDevice = false;
  // Set by enterlost and cleared by a successful start or reset, so one loss is announced once
  // however many checks see it.
  bool IsLostState = false;
  bool UsingDepthBuf = false, UsingStencil = false;
};

// Field order and size follow dx9fvf: position with rhw, colour, one texture coordinate pair, or 7
// fields of 4 bytes, 28 in total.
struct TDX9Vertex {
  float x = 0, y = 0, z = 0, rhw = 1;
  std::uint32_t color = 0;  // A8R8G8B8 as it is
  float u = 0, v = 0;
};
static_assert(sizeof(TDX9Vertex) == 28);

// ctUnknown marks that no batch is open and makes requestcache begin a new one.
enum TDX9CanvasTopology : std::uint8_t { ctUnknown, ctPoints, ctLines, ctTriangles };
// Caps one request and the buffers alike; vertex numbers up to 4095 fit the 16-bit indices.
constexpr int dx9maxrequest = 4096;
constexpr std::uint32_t dx9fvf = d9::fvf_xyzrhw | d9::fvf_diffuse | d9::fvf_tex1;

class TDX9Canvas : public TGfxCanvas {
 public:
  TDX9Canvas();
  ~TDX9Canvas() override;

  bool GetAntialias() override;
  void SetAntialias(bool Value) override;
  bool GetMipMapping() override;
  void SetMipMapping(bool Value) override;
  using TGfxCanvas::PutPixel;
  void PutPixel(const TPoint2& Point, std::uint32_t Color) override;
  using TGfxCanvas::Line;
  void Line(const TPoint2& Src, const TPoint2& Dest, std::uint32_t Color1, std::uint32_t Color2) override;
  void DrawIndexedTriangles(const TPoint2* Vertices, const std::uint32_t* Colors, const int* Indices, int NoVertices,
                            int NoTriangles, TBlendingEffect Effect) override;
  void UseTexture(TGfxCustomTexture* Texture, const TPoint4& Mapping) override;
  void TexMap(const TPoint4& Points, const TColor4& Colors, TBlendingEffect Effect) override;
  void Flush() override;
  void ResetStates() override;
  int VertexCache() const { return FVertexCache; }

 protected:
  bool HandleDeviceCreate() override;
  void HandleDeviceDestroy() override;
  bool HandleDeviceReset() override;
  void HandleDeviceLost() override;
  void HandleBeginScene() override;
  void HandleEndScene() override;
  void GetDeviceClipRect(int& Left, int& Top, int& Width, int& Height) override;
  void SetDeviceClipRect(int Left, int Top, int Width, int Height) override;

 private:
  bool createbuffers();
  void releasebuffers();
  void seteffectstates(TBlendingEffect effect);
  bool requestcache(TDX9CanvasTopology topology, int vertices, TGfxCustomTexture* texture, TBlendingEffect effect,
                    int indices);
  void addvertex(float x, float y, std::uint32_t color, float u = 0, float v = 0);

  std::vector<TDX9Vertex> VertexArray;
  std::vector<std::uint16_t> IndexArray;
  d9::Tref<d9::Tvertexbuffer> VertexBuffer;
  d9::Tref<d9::Tindexbuffer> IndexBuffer;
  // Capacities in elements, 0 while there is no device, which makes requestcache refuse vertices.
  int FVertexCache = 0, FIndexCache = 0;
  int FVertexCount = 0, FIndexCount = 0, FPrimitives = 0;
  TDX9CanvasTopology CanvasTopology = ctUnknown;
  TBlendingEffect CachedEffect = beUnknown;
  // Texture of the open batch, compared to decide on a flush; ActiveTex is the choice for the next
  // TexMap. Neither is owned.
  TGfxCustomTexture* CachedTex = nullptr;
  TGfxCustomTexture* ActiveTex = nullptr;
  TPoint4 QuadMapping{};
};

class TDX9LockableTexture : public TGfxLockableTexture {
 public:
  TDX9LockableTexture() = default;
  ~TDX9LockableTexture() override;
  void Lock(const TRect& Rect, void*& Bits, int& Pitch) override;
  void Unlock() override;
  void Bind(int Stage) override;
  void UpdateMipmaps() override;
  void HandleDeviceReset() override;
  void HandleDeviceLost() override;

 protected:
  void HandleSizeChange() override;
  bool CreateApiTexture() override;
  void DestroyApiTexture() override;

 private:
  bool choose();      // usages, pool and format
  bool createvideo();  // the drawing texture
  // FSysTexture is made on an extended device alone, where Lock writes to it and Unlock copies it
  // to FVidTexture, the one that Bind uses.
  d9::Tref<d9::Ttexture> FSysTexture, FVidTexture;
  std::uint32_t SysUsage = 0, VidUsage = 0;
  d9::pool VidPool = d9::pool_scratch;
  bool locked = false;
};

class TDX9RenderTargetTexture : public TGfxRenderTargetTexture {
 public:
  TDX9RenderTargetTexture() = default;
  ~TDX9RenderTargetTexture() override;
  bool BeginDrawTo() override;
  void EndDrawTo() override;
  void Bind(int Stage) override;
  void UpdateMipmaps() override;
  void HandleDeviceReset() override;
  void HandleDeviceLost() override;
  d9::Ttexture* Texture() const { return FTexture.get(); }

 protected:
  void HandleSizeChange() override;
  bool CreateApiTexture() override;
  void DestroyApiTexture() override;

 private:
  bool createtexture();
  void releasetexture();
  d9::Tref<d9::Ttexture> FTexture;
  // The saved pair holds the device's previous surfaces between BeginDrawTo and EndDrawTo.
  d9::Tref<d9::Tsurface> FDepthBuffer, SavedBackBuffer, SavedDepthBuffer;
  d9::format DepthStencilFormat = d9::fmt_unknown;
};

}  // namespace vm
