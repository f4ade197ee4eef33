// A provider for tests that draws nothing and records everything: its
// device, canvas and textures append every life-cycle step, primitive, flush
// and state change to one log, and faults can be injected where a real
// provider meets the platform (start-up, a texture that cannot be made, a
// chain that is not ready, a device lost for good).
#pragma once

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "gfx/gfx_local.h"

namespace vm::recording {

// Implements the provider interfaces without a window or a GPU, so that framework code can be
// tested by the calls it makes. The provider creates the device, canvas and textures, and all of
// them write to the one Trecorder that recorder() returns. A test sets faults there before the
// step that should fail, then reads the log and the primitives. The canvas keeps two separate
// accounts: primitives as they arrived, and the vertex and index counts of the open batch, which
// decide when a flush is logged. RecordingFramework clears the recorder around start-up, so faults
// belong in the test body.
constexpr std::uint32_t RecordingProviderId = 0x7E000000;

// ---- the log and the injected faults -------------------------------------------
struct Tfaults {
  bool failstart = false;      // StartDevice fails
  bool chainready = true;      // IsChainReady
  bool failresize = false;     // ResizeChain fails
  bool failbegindraw = false;  // BeginDrawTo fails
  // Lockable textures and render targets share one count. With 1, the first texture succeeds and
  // the second fails; -1 never matches.
  int failtextureat = -1;      // the n-th texture made (from 0) fails to initialise
};

// One primitive as the canvas received it.
struct Tprimitive {
  std::string kind;  // "pixel", "line", "triangles", "texmap"
  std::vector<TPoint2> vertices;
  std::vector<std::uint32_t> colors;
  // Three per triangle, pointing into vertices; empty for pixels and lines.
  std::vector<int> indices;
  TBlendingEffect effect = beUnknown;
};

struct Trecorder {
  std::vector<std::string> log;
  std::vector<Tprimitive> primitives;
  Tfaults faults;
  // Failed attempts count too, so after the n-th texture has failed, a retry gets the next number
  // and succeeds.
  int texturesmade = 0;

  // Set by tests that run many frames and read none of them, whose log
  // would otherwise grow by every frame: nothing is recorded (the faults
  // still apply).
  bool quiet = false;

  // The caller has already built the string by now, which is why the canvas tests quiet itself
  // before it copies vertices.
  void add(std::string s) {
    if (!quiet) log.push_back(std::move(s));
  }
  // Also resets the faults, quiet and the texture count, so set those after clearing, not before.
  void clear() { *this = Trecorder(); }
  // The log lines that start with one of the prefixes, in order.
  std::vector<std::string> filtered(std::initializer_list<std::string_view> prefixes) const {
    std::vector<std::string> out;
    for (const std::string& s : log)
      for (std::string_view p : prefixes)
        if (s.starts_with(p)) {
          // Leaving the inner loop here keeps a line from being listed twice when two prefixes
          // match it, as "Reset" and "ResetStates" would.
          out.push_back(s);
          break;
        }
    return out;
  }
};

// A static inside an inline function is one object for the whole program, so all test sources that
// include this header share the same log.
inline Trecorder& recorder() {
  static Trecorder r;
  return r;
}

// ---- device --------------------------------------------------------------------
class TRecordingDevice : public TGfxDevice {
 public:
  // Finalize has to run here, while the object is still a TRecordingDevice: virtual calls made
  // from the base destructor would no longer reach the overrides below. The textures do the same.
  ~TRecordingDevice() override { Finalize(); }
  // The platform reports the device lost for good, as a Direct3D provider does.
  void losedevice() { FState = adsRunTimeFault; }
  // There are no pixels to read, so the surface is left untouched.
  bool ReadBack(TGfxRenderTargetTexture*, TSystemSurface&) override { return false; }

 protected:
  bool StartDevice() override {
    recorder().add("StartDevice");
    // The call is logged before the fault applies, so a failed start still leaves its line. The
    // technology fields are set only on success.
    if (recorder().faults.failstart) return false;
    FTechnology = adtPropietary;
    FTechVersion = 0x100;
    return true;
  }
  void StopDevice() override { recorder().add("StopDevice"); }
  bool IsChainReady(int SwapChainIndex) override {
    recorder().add("IsChainReady " + std::to_string(SwapChainIndex));
    return recorder().faults.chainready;
  }
  // The handler runs between the two scene notifications, and "Present" is logged after the
  // second. The chainready fault is not looked at here; it shows only through IsChainReady.
  void RenderToChain(int SwapChainIndex, const TGfxRenderEvent& Handler, std::uint32_t) override {
    recorder().add("RenderToChain " + std::to_string(SwapChainIndex));
    BeginSceneEvents().Notify(this, nullptr);
    if (Handler) Handler(*this);
    EndSceneEvents().Notify(this, nullptr);
    recorder().add("Present");
  }
  // The same scene order as RenderToChain but without "Present"; the fill request is logged and
  // not carried out.
  void RenderToCurrentTarget(const TGfxRenderEvent& Handler, std::uint32_t, bool FillBk) override {
    recorder().add(std::string("RenderToCurrentTarget fill=") + (FillBk ? "1" : "0"));
    BeginSceneEvents().Notify(this, nullptr);
    if (Handler) Handler(*this);
    EndSceneEvents().Notify(this, nullptr);
  }
  bool ResizeChain(int SwapChainIndex, TSwapChainDesc& Desc) override {
    recorder().add("ResizeChain " + std::to_string(SwapChainIndex) + " " + std::to_string(Desc.Width) + "x" +
                   std::to_string(Desc.Height));
    return !recorder().faults.failresize;
  }
  void ClearApiStates() override { recorder().add("ClearApiStates"); }
};

// ---- textures ------------------------------------------------------------------
inline bool texturemayinit() {
  Trecorder& r = recorder();
  // The old count is compared and the new one stored, which makes the numbering start at 0.
  return r.texturesmade++ != r.faults.failtextureat;
}

// Keeps its pixels in a CPU surface, always A8R8G8B8, like the OpenGL provider.
class TRecordingLockableTexture : public TGfxLockableTexture {
 public:
  ~TRecordingLockableTexture() override { Finalize(); }
  TSystemSurface surface;
  // Counts granted locks only; a refused rectangle leaves it alone.
  int locks = 0;

  void Lock(const TRect& Rect, void*& Bits, int& Pitch) override {
    // Cleared first, so that a refused lock returns null bits and a pitch of 0.
    Bits = nullptr;
    Pitch = 0;
    // The rectangle must lie wholly inside and have an area. On a 4 x 4 surface {0, 0, 4, 4} is
    // granted, while {2, 0, 2, 4} is refused because left equals right.
    if (!FActive || Rect.left < 0 || Rect.top < 0 || Rect.right > surface.Width() || Rect.bottom > surface.Height() ||
        Rect.left >= Rect.right || Rect.top >= Rect.bottom)
      return;
    ++locks;
    Bits = surface.GetScanline(Rect.top) + Rect.left;
    // The pitch is that of the whole surface, so a caller writing a narrower rectangle must step
    // by it and not by the rectangle's width.
    Pitch = surface.Pitch();
  }
  void Unlock() override { recorder().add("Unlock"); }

 protected:
  bool CreateApiTexture() override {
    recorder().add("CreateLockable " + std::to_string(FWidth) + "x" + std::to_string(FHeight));
    if (!texturemayinit()) return false;
    // Overrides whatever format was asked for, unlike the render target, which replaces only
    // apf_Unknown.
    FFormat = apf_A8R8G8B8;
    surface.SetSize(FWidth, FHeight);
    // SetSize leaves zeros, which are transparent; this makes new texels opaque black.
    surface.Clear(0xFF000000u);
    return true;
  }
  void DestroyApiTexture() override { recorder().add("DestroyLockable"); }
  // The CPU copy first takes the new size, so the upload never reads past it.
  void HandleSizeChange() override {
    // FWidth and FHeight already hold the new size here. The old pixels are not kept.
    recorder().add("ResizeLockable " + std::to_string(FWidth) + "x" + std::to_string(FHeight));
    surface.SetSize(FWidth, FHeight);
    surface.Clear(0xFF000000u);
  }
};

class TRecordingRenderTarget : public TGfxRenderTargetTexture {
 public:
  ~TRecordingRenderTarget() override { Finalize(); }
  bool BeginDrawTo() override {
    recorder().add("BeginDrawTo");
    return !recorder().faults.failbegindraw;
  }
  void EndDrawTo() override { recorder().add("EndDrawTo"); }
  void HandleDeviceReset() override { recorder().add("TargetReset"); }
  void HandleDeviceLost() override { recorder().add("TargetLost"); }

 protected:
  bool CreateApiTexture() override {
    // The suffixes come in a fixed order, depth before mip, so a test can compare the whole line.
    recorder().add("CreateTarget " + std::to_string(FWidth) + "x" + std::to_string(FHeight) +
                   (FDepthStencil ? " depth" : "") + (FMipMapping ? " mip" : ""));
    if (!texturemayinit()) return false;
    if (FFormat == apf_Unknown) FFormat = apf_A8R8G8B8;
    return true;
  }
  void DestroyApiTexture() override { recorder().add("DestroyTarget"); }
  void HandleSizeChange() override {
    recorder().add("ResizeTarget " + std::to_string(FWidth) + "x" + std::to_string(FHeight));
  }
};

// ---- canvas ----------------------------------------------------------------------
// Batches by the providers' contract, with small capacities so that a test
// reaches them: 16 vertices and 24 indices.
class TRecordingCanvas : public TGfxCanvas {
 public:
  // A TexMap takes 4 vertices and 6 indices, so four of them fill both limits exactly (16 and 24)
  // and the fifth causes a flush.
  static constexpr int VertexCapacity = 16, IndexCapacity = 24;
  enum class Tkind { none, points, lines, triangles };

  TRecordingCanvas() : TGfxCanvas("TRecordingCanvas") {}
  using TGfxCanvas::Line;
  using TGfxCanvas::PutPixel;

  bool GetAntialias() override { return antialias; }
  void SetAntialias(bool Value) override {
    // Logged even when the value does not change, and without flushing the open batch.
    recorder().add(std::string("Antialias ") + (Value ? "1" : "0"));
    antialias = Value;
  }
  bool GetMipMapping() override { return mipmapping; }
  void SetMipMapping(bool Value) override {
    recorder().add(std::string("MipMapping ") + (Value ? "1" : "0"));
    mipmapping = Value;
  }

  void PutPixel(const TPoint2& Point, std::uint32_t Color) override {
    // Quiet skips only the copy of the primitive. The request below still runs, so batches and
    // FCacheStall advance as they would otherwise.
    if (!recorder().quiet) record("pixel", {Point}, {Color}, {}, beNormal);
    request(Tkind::points, false, 1, 0, beNormal);
  }
  void Line(const TPoint2& Src, const TPoint2& Dest, std::uint32_t Color1, std::uint32_t Color2) override {
    if (!recorder().quiet) record("line", {Src, Dest}, {Color1, Color2}, {}, beNormal);
    request(Tkind::lines, false, 2, 0, beNormal);
  }
  void DrawIndexedTriangles(const TPoint2* Vertices, const std::uint32_t* Colors, const int* Indices, int NoVertices,
                            int NoTriangles, TBlendingEffect Effect) override {
    // A refused call is dropped whole: it adds no primitive and leaves the open batch as it was.
    // The check comes before the arrays are copied by these counts.
    if (!TrianglesFit(Indices, NoVertices, NoTriangles, VertexCapacity, IndexCapacity)) {
      recorder().add("Dropped " + std::to_string(NoVertices) + " " + std::to_string(NoTriangles));
      return;
    }
    if (!recorder().quiet)
      record("triangles", {Vertices, Vertices + NoVertices}, {Colors, Colors + NoVertices},
             {Indices, Indices + NoTriangles * 3}, Effect);
    request(Tkind::triangles, false, NoVertices, NoTriangles * 3, Effect);
  }
  void UseTexture(TGfxCustomTexture* Texture, const TPoint4& Mapping) override {
    if (!recorder().quiet) {
      std::ostringstream s;
      s << "UseTexture " << (Texture != nullptr ? "texture" : "none");
      for (const TPoint2& p : Mapping) s << " " << p.x << "," << p.y;
      recorder().add(s.str());
    }
    // Only remembers the choice. The batch changes texture when the next TexMap passes it to
    // request, so choosing a texture and not drawing with it causes no flush.
    chosen = Texture;
    mapping = Mapping;
  }
  // The last two corners are swapped when recorded, so recorded vertex 2 is Points[3] and vertex 3
  // is Points[2]. The indices 2, 0, 1 and 3, 2, 1 therefore give the triangles Points 3, 0, 1 and
  // Points 2, 3, 1, which share the edge from 1 to 3.
  void TexMap(const TPoint4& Points, const TColor4& Colors, TBlendingEffect Effect) override {
    if (!recorder().quiet)
      record("texmap", {Points[0], Points[1], Points[3], Points[2]}, {Colors[0], Colors[1], Colors[3], Colors[2]},
             {2, 0, 1, 3, 2, 1}, Effect);
    request(Tkind::triangles, true, 4, 6, Effect, chosen);
  }
  void Flush() override { flush(); }
  // Discards the open batch without a "Flush" line or a count in FCacheStall. The current effect
  // and texture stay.
  void ResetStates() override {
    recorder().add("ResetStates");
    vertices = indices = 0;
    kind = Tkind::none;
  }

  // What the next TexMap will use; the private texture member is what the open batch was started
  // with. Neither is owned.
  TGfxCustomTexture* chosen = nullptr;
  TPoint4 mapping{};
  TRect clip{0, 0, 640, 480};

 protected:
  bool HandleDeviceCreate() override {
    recorder().add("CanvasCreate");
    return true;
  }
  void HandleDeviceDestroy() override { recorder().add("CanvasDestroy"); }
  bool HandleDeviceReset() override {
    recorder().add("CanvasReset");
    return true;
  }
  void HandleDeviceLost() override { recorder().add("CanvasLost"); }
  void HandleBeginScene() override {
    recorder().add("BeginScene");
    ResetStates();
  }
  void HandleEndScene() override {
    recorder().add("EndScene");
    // Flushed before the effect and texture are forgotten, so the log shows "EndScene" and then
    // the last "Flush".
    flush();
    effect = beUnknown;
    texture = nullptr;
  }
  void GetDeviceClipRect(int& Left, int& Top, int& Width, int& Height) override {
    Left = clip.left;
    Top = clip.top;
    Width = clip.right - clip.left;
    Height = clip.bottom - clip.top;
  }
  void SetDeviceClipRect(int Left, int Top, int Width, int Height) override {
    // What is already batched belongs to the old clip rectangle, so its flush must come before the
    // change.
    flush();
    recorder().add("Clip " + std::to_string(Left) + "," + std::to_string(Top) + " " + std::to_string(Width) + "x" +
                   std::to_string(Height));
    clip = TRect{Left, Top, Left + Width, Top + Height};
  }

 private:
  void record(std::string k, std::vector<TPoint2> v, std::vector<std::uint32_t> c, std::vector<int> i,
              TBlendingEffect e) {
    recorder().primitives.push_back(Tprimitive{std::move(k), std::move(v), std::move(c), std::move(i), e});
  }
  // Effect first, then texture, then kind, textured mode and room, as the
  // contract orders them.
  void request(Tkind k, bool textured, int nv, int ni, TBlendingEffect e, TGfxCustomTexture* tex = nullptr) {
    if (e != effect) {
      flush();
      effect = e;
    }
    // Untextured requests leave texture as it is, so drawing a line between two uses of one
    // texture flushes for the kind and not for the texture.
    if (textured && tex != texture) {
      flush();
      texture = tex;
    }
    // After a flush above, kind is none and this flushes again, but an empty batch logs nothing.
    // With 14 vertices waiting, 4 more make 18, past 16, so the 14 go out and the new batch starts
    // with 4.
    if (k != kind || textured != batchtextured || vertices + nv > VertexCapacity || indices + ni > IndexCapacity)
      flush();
    // Must follow the flushes, which set kind to none and the counts to 0.
    kind = k;
    batchtextured = textured;
    vertices += nv;
    indices += ni;
  }
  void flush() {
    // An empty batch neither logs nor counts as a stall, so flushing more than once is harmless.
    if (vertices > 0) {
      ++FCacheStall;
      recorder().add("Flush " + std::to_string(vertices) + " " + std::to_string(indices));
    }
    vertices = indices = 0;
    kind = Tkind::none;
  }

  bool antialias = true, mipmapping = false;
  Tkind kind = Tkind::none;
  bool batchtextured = false;
  TBlendingEffect effect = beUnknown;
  TGfxCustomTexture* texture = nullptr;
  int vertices = 0, indices = 0;
};

// ---- provider --------------------------------------------------------------------
class TRecordingProvider : public TGfxProvider {
 public:
  explicit TRecordingProvider(std::uint32_t id = RecordingProviderId) : TGfxProvider(id) {
    // The id is logged in decimal: RecordingProviderId appears as 2113929216.
    recorder().add("Provider " + std::to_string(id));
  }
  ~TRecordingProvider() override { recorder().add("~Provider " + std::to_string(ProviderID())); }
  std::unique_ptr<TGfxDevice> CreateDevice() override { return std::make_unique<TRecordingDevice>(); }
  std::unique_ptr<TGfxCanvas> CreateCanvas() override { return std::make_unique<TRecordingCanvas>(); }
  std::unique_ptr<TGfxLockableTexture> CreateLockableTexture() override {
    return std::make_unique<TRecordingLockableTexture>();
  }
  std::unique_ptr<TGfxRenderTargetTexture> CreateRenderTargetTexture() override {
    return std::make_unique<TRecordingRenderTarget>();
  }
};

// The framework started with the recording provider selected, a fresh log,
// and everything shut down again afterwards.
class RecordingFramework : public ::testing::Test {
 protected:
  void SetUp() override {
    // Removes faults left by an earlier test, which could otherwise make start-up fail.
    recorder().clear();
    GfxStartup(TGfxProviderUnits{{}, [] { return new TRecordingProvider(); }, {}});
    GfxFactory().UseProvider(RecordingProviderId);
    // Drops the lines written by start-up, so the test begins with an empty log.
    recorder().clear();
  }
  void TearDown() override { GfxShutdown(); }

  // Records every notification of the global life-cycle events by name.
  void logevents() {
    const std::pair<TEventProvider*, const char*> events[] = {{&DeviceInitEvents(), "Init"},
                                                              {&DeviceCreateEvents(), "Create"},
                                                              {&DeviceDestroyEvents(), "Destroy"},
                                                              {&DeviceResetEvents(), "Reset"},
                                                              {&DeviceLostEvents(), "Lost"},
                                                              {&TimerResetEvents(), "TimerReset"},
                                                              {&FrameworkCreateEvents(), "FrameworkCreate"},
                                                              {&FrameworkDestroyEvents(), "FrameworkDestroy"}};
    for (const auto& [provider, name] : events) {
      // The handler outlives this call, so it captures its own copy of the name.
      const std::string n = name;
      // "Ztest" sorts after every framework class, so it logs last.
      provider->Subscribe("Ztest", [n](void*, void*, bool&) { recorder().add("event " + n); });
    }
  }
};

}  // namespace vm::recording
