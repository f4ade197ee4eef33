// Insides of the OpenGL provider: the GL binding facts, the shared texture
// operations, the per-window contexts and the provider's classes.
#pragma once

#include <SDL.h>
#include <epoxy/gl.h>

#include <cstdint>
#include <vector>

#include "gfx/gfx_local.h"
#include "gfx/gl/glprovider.h"

namespace vm {

// What the binding learnt from the first context.
struct TGLBinding {
  bool loaded = false;
  int versioncode = 0x100;  // $Mm0 of the highest known version <= 4.3
  bool fbo = false;         // GL_EXT_framebuffer_object
  bool swapcontrol = false;
};
extern TGLBinding glbinding;
// Set only while a device draws into a render target: the canvas then keeps
// y downwards in GL's coordinates, so that texture row 0 is the top.
extern bool glrendertargetflag;

// What the canvas covered while a render target was bound: the bounding box
// of its vertices in the target's pixels.
struct TGLDrawnBounds {
  float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  bool any = false;
  void include(float x, float y) {
    if (!any) {
      x0 = x1 = x;
      y0 = y1 = y;
      any = true;
      return;
    }
    if (x < x0) x0 = x;
    if (x > x1) x1 = x;
    if (y < y0) y0 = y;
    if (y > y1) y1 = y;
  }
};
extern TGLDrawnBounds gldrawn;
class TGLRenderTargetTexture;
extern TGLRenderTargetTexture* gldrawtarget;  // between BeginDrawTo and EndDrawTo

void glsetcontextattributes();
bool glloadbinding();  // with a context current
int glversioncode(int major, int minor);
void gldrainerrors();

// Shared texture operations; each leaves the texture bound on unit 0.
GLuint glcreatetexture(bool mipmapping);  // 0 on failure
bool gluploadlevel0(int width, int height, const void* pixels);
bool glupdatetexture(GLuint name, int width, int height, const void* pixels);
void glregeneratemipmaps();  // of the bound texture
// After level 0 of the bound texture changed: its chain regenerated now, or
// marked stale when mipmaps are made on demand.
void glmipsafterchange(bool mipmapping, bool& stale);
// Regenerates the named texture's chain now (left bound).
void glmipsnow(GLuint name, bool mipmapping, bool& stale);
void glunbindtexture();
void gldeletetexture(GLuint& name);
bool glcreateframebuffer(GLuint texture, GLuint& framebuffer);
bool glcreatedepthbuffer(int width, int height, GLuint& renderbuffer);

// Whether a texture of this provider has a stale mip chain, and bringing it
// up to date (the texture is left bound).
bool glmipsdirty(TGfxCustomTexture* texture);
void glmakemips(TGfxCustomTexture* texture);

// The canvas's shaders; attribute places are fixed at link time.
constexpr GLuint glattribvertex = 0, glattribtexcoord = 1, glattribcolor = 2;
extern const char* const glvertexshadertext;
extern const char* const glsolidshadertext;
extern const char* const gltexturedshadertext;
GLuint glcompileshader(GLenum kind, const char* text);  // 0 on failure
GLuint gllinkprogram(GLuint vertex, GLuint fragment);   // 0 on failure

struct TOGLContext {
  std::uintptr_t Handle = 0;  // the SDL_Window*
  SDL_GLContext Context = nullptr;
};

// The contexts of the windows, found by handle through a sorted index.
class TOGLContexts {
 public:
  TOGLContexts() = default;
  ~TOGLContexts();
  TOGLContexts(const TOGLContexts&) = delete;
  TOGLContexts& operator=(const TOGLContexts&) = delete;

  int Insert(std::uintptr_t Handle);
  int IndexOf(std::uintptr_t Handle);
  void Remove(int Index);
  void RemoveAll();  // last to first
  // Makes the window's context current, creating it on first use (sharing
  // with MainHandle's context when that differs and exists).
  bool Activate(std::uintptr_t SubHandle, std::uintptr_t MainHandle);
  bool Flip(std::uintptr_t WinHandle);
  int Count() const { return static_cast<int>(Data.size()); }
  const TOGLContext& Items(int Index) const { return Data[Index]; }

 private:
  void rebuildsearch();
  std::vector<TOGLContext> Data;
  std::vector<int> SearchList;
  bool SearchDirty = false;
};

class TGLDevice : public TGfxDevice {
 public:
  TGLDevice();
  ~TGLDevice() override;
  TOGLContexts& Contexts() { return FContexts; }
  bool ReadBack(TGfxRenderTargetTexture* Target, TSystemSurface& Dest) override;

 protected:
  bool StartDevice() override;
  void StopDevice() override;
  void RenderToChain(int SwapChainIndex, const TGfxRenderEvent& Handler, std::uint32_t Background) override;
  void RenderToCurrentTarget(const TGfxRenderEvent& Handler, std::uint32_t Background, bool FillBk) override;

 private:
  void setclearvalues(std::uint32_t color);
  void clear(std::uint32_t color);
  TOGLContexts FContexts;
  int chainwidth = 0, chainheight = 0;  // of the chain being rendered, for the back-buffer read
};

struct TGLVertex {
  float x = 0, y = 0;  // normalised device coordinates
  float u = 0, v = 0;
  std::uint32_t color = 0;  // bytes R, G, B, A
};

enum TCanvasTopology : std::uint8_t { ctNone, ctPoints, ctLines, ctTriangles };
enum TCanvasProgram : std::uint8_t { cpNone, cpSolid, cpTextured };

constexpr int glvertexcapacity = 4096;
constexpr int glindexcapacity = 4096;

class TGLCanvas : public TGfxCanvas {
 public:
  TGLCanvas();
  ~TGLCanvas() override;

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
  void seteffect(TBlendingEffect effect);
  void settexture(TGfxCustomTexture* texture);
  void applyfilters(bool mipfilter);  // the filters Antialias and MipMapping choose
  // Just before a textured batch is drawn: nearest filtering when every quad
  // of it is a texel copy, else the chosen filters.
  void nearestforcopies();
  void usemipsnow();
  // The texture in use when it is a render target whose whole area but
  // what was drawn since its last clear holds the transparent clear colour
  // (its texels are discarded whatever the effect); nullptr otherwise.
  const TGLRenderTargetTexture* transparenttarget() const;
  // Shrinks a texel copy of a render target to the part drawn since its
  // last clear; false when nothing of it would show.
  bool cliptodrawn(TPoint4& points, TPoint4& mapping, const TColor4& colors) const;
  // For a scaled quad of such a target: the pixels (within the clip) that may
  // read a texel drawn since its clear; false when the quad does not qualify.
  bool drawnpixels(const TPoint4& points, const TPoint4& mapping, TRect& pixels) const;
  void setscissor(const TRect& rect);  // in canvas pixels
  bool requestroom(TCanvasTopology topology, TCanvasProgram program, int vertices, int indices);
  TGLVertex makevertex(const TPoint2& p, const TPoint2& uv, std::uint32_t color) const;
  void drawbatch();  // uploads and draws the batch, then empties it

  std::vector<TGLVertex> SystemVertexBuffer;
  std::vector<std::uint16_t> SystemIndexBuffer;
  GLuint GPUVertexBuffer = 0, GPUIndexBuffer = 0;
  int CachedVertexCount = 0, CachedIndexCount = 0;
  TCanvasTopology Topology = ctNone;
  TCanvasProgram CurProgram = cpNone;
  TPoint2 NormSize{};
  TBlendingEffect CachedEffect = beUnknown;
  TGfxCustomTexture* CachedTex = nullptr;
  TGfxCustomTexture* ActiveTex = nullptr;
  TPoint4 QuadMapping{};
  bool FAntialias = true;
  bool FMipmapping = false;
  TRect ClippingRect{}, ViewportRect{};
  GLuint CompiledVS = 0, CompiledSolidPS = 0, CompiledTexturedPS = 0;
  GLuint SolidProgram = 0, TexturedProgram = 0;
  GLint SourceTexLocation = -1;
  GLint SolidInpVertex = -1, SolidInpTexCoord = -1, SolidInpColor = -1;
  GLint TexturedInpVertex = -1, TexturedInpTexCoord = -1, TexturedInpColor = -1;
  GLint CurrentInpVertex = -1, CurrentInpTexCoord = -1, CurrentInpColor = -1;
  GLuint boundprogram = 0;    // the program GL has in use (lean flushes keep it)
  bool attribsready = false;  // the vertex layout is set up (lean flushes keep it)
  bool mipsdeferred = false;  // the bound texture samples level 0 until a quad minifies
  // The filters chosen for the bound texture; whether it is filtered nearest
  // instead, for a batch of copies; whether every textured quad of the batch
  // is a texel copy.
  GLint minfilter = GL_LINEAR, magfilter = GL_LINEAR;
  bool nearestnow = false;
  bool batchcopies = true;
};

class TGLLockableTexture : public TGfxLockableTexture {
 public:
  TGLLockableTexture() = default;
  ~TGLLockableTexture() override;
  void Lock(const TRect& Rect, void*& Bits, int& Pitch) override;
  void Unlock() override;
  void Bind(int Stage) override;
  void UpdateMipmaps() override;
  GLuint Name() const { return FTexture; }
  bool mipsdirty = false;

 protected:
  void HandleSizeChange() override;
  bool CreateApiTexture() override;
  void DestroyApiTexture() override;

 private:
  // Uploads the CPU copy whole and brings the mipmaps after it.
  void uploadcopy();
  TSystemSurface FSurface;
  GLuint FTexture = 0;
  bool uploadpending = false;  // the GL texture has storage but not yet the CPU copy
};

class TGLRenderTargetTexture : public TGfxRenderTargetTexture {
 public:
  TGLRenderTargetTexture() = default;
  ~TGLRenderTargetTexture() override;
  bool BeginDrawTo() override;
  void EndDrawTo() override;
  void Bind(int Stage) override;
  void UpdateMipmaps() override;
  GLuint Name() const { return FTexture; }
  GLuint FrameBuffer() const { return FFrameBuffer; }
  bool HasDepthBuffer() const { return FDepthBuffer != 0; }
  bool mipsdirty = false;
  // Clears to Background, only the part drawn since the last clear when the
  // rest still holds that colour.
  void clear(std::uint32_t Background, bool depthstencil);
  // The part of level 0 that may differ from clearcolor; every texel
  // outside it holds clearcolor while cleanoutside is set.
  bool cleanoutside = false;
  std::uint32_t clearcolor = 0;
  TRect dirty{};

 protected:
  void HandleSizeChange() override;
  bool CreateApiTexture() override;
  void DestroyApiTexture() override;

 private:
  GLuint FTexture = 0, FFrameBuffer = 0, FDepthBuffer = 0;
};

}  // namespace vm
