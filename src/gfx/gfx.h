// The 2D graphics framework: its clock and frame timer, value types, pixel
// formats, event providers, the device with its swap chains, textures and
// render targets, the canvas, the provider factory, pixel surfaces and
// point/rectangle lists.
//
// The framework never throws and shows no messages: failures are Boolean
// results, -1 indexes and null objects. Everything runs on the window thread.
// Providers (gfx/gl, gfx/d3d9 and gfx/d3d11) subclass the abstract
// classes here; nothing in this header names a graphics API.
//
// Sections: clock and frame timer - base types - pixel formats - event
// providers - pixel surfaces - device and swap chains - textures and render
// targets - canvas - provider factory and start-up - point and rectangle
// lists - XML documents - aliases and media links - bitmap files - images and
// the image list - bitmap fonts
#pragma once

#include <algorithm>
#include <array>
#include <filesystem>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/base.h"

namespace vm {

class TGfxArchive;  // gfx/archives.h

// ---- clock and frame timer ------------------------------------------------------------------
// The framework's clock and frame timer drive the main loop: every idle pass
// of the host loop fires OnTimer once (a frame), and Process fires OnProcess
// once per accumulated 1/Speed seconds of wall time (a logic step), at most 8
// times a pass. MaxFPS caps the passes per second by sleeping.
enum class TGfxTimingMode { atmNotStarted = 0, atmLowPrecision = 1, atmHighPrecision = 2 };

// The process-wide millisecond clock, over the engine's injectable clock.
class TGfxTiming {
 public:
  // Milliseconds since an arbitrary origin, sub-millisecond resolution.
  double GetTimeValue();
  // GetTimeValue rounded to the nearest integer.
  std::uint32_t GetTickCount();
  void Sleep(int milliseconds);
  TGfxTimingMode Mode() const { return FMode; }

 private:
  TGfxTimingMode FMode = TGfxTimingMode::atmNotStarted;
};

class TGfxTimer;
using TGfxTimerEvent = std::function<void(TGfxTimer& sender)>;

class TGfxTimer {
 public:
  TGfxTimer();

  int MaxFPS() const { return FMaxFPS; }
  void SetMaxFPS(int value);  // <= 0 becomes 1
  float Speed() const { return FSpeed; }
  void SetSpeed(float value);  // below 1 (or NaN) becomes 1
  bool Enabled = false;
  bool SingleCallOnly = false;
  TGfxTimerEvent OnTimer;
  TGfxTimerEvent OnProcess;
  int FrameRate() const { return FFrameRate; }  // idle passes per second, measured
  double Latency() const { return FLatency; }   // ms per idle pass over the last sample

  // One idle pass of the host loop; Done is set false so that the loop
  // calls again at once instead of waiting for an event.
  void HandleApplicationIdle(bool& Done);
  // Fires the due logic calls; the owner calls it once from its OnTimer.
  void Process();
  void Reset();

 private:
  int FMaxFPS = 0;
  float FSpeed = 0;
  int FFrameRate = 0;
  bool Processed = false;
  double FLatency = 0;
  float DeltaAccum = 0;
  double ProcessTimeScale = 0;   // logic calls per millisecond
  double MinInvokeInterval = 0;  // milliseconds per idle pass at the cap
  double QuickSampleTime = 0;
  double SlowSampleTime = 0;
  int QuickFrameCount = 0;
  int SlowFrameCount = 0;
};

// The global instances, created on first use: the clock first, then the
// timer (which reads the clock when it is made).
TGfxTiming& GfxTiming();
TGfxTimer& GfxTimer();

// ---- base types -----------------------------------------------------------------------------
// Colours are 32-bit A8R8G8B8 values: alpha in bits 24-31, then red, green,
// blue; in memory (little-endian) the bytes are B, G, R, A. Alpha 255 is
// opaque. TPoint2 (float point), TPoint (the platform's integer point), TRect
// and TPoint4 (a quad: top-left, top-right, bottom-right, bottom-left,
// clockwise on screen) come from core/base.h.

// Integer point or size in pixels. Arithmetic wraps like 32-bit registers;
// an integer division by zero gives 0 in that component.
struct TPoint2px {
  int x = 0, y = 0;
  friend bool operator==(const TPoint2px&, const TPoint2px&) = default;
  TPoint2px() = default;
  constexpr TPoint2px(int ax, int ay) : x(ax), y(ay) {}
  constexpr TPoint2px(const TPoint& p) : x(p.x), y(p.y) {}  // NOLINT: converts like the platform point
  constexpr operator TPoint() const { return TPoint{x, y}; }
};
TPoint2px operator+(const TPoint2px& a, const TPoint2px& b);
TPoint2px operator-(const TPoint2px& a, const TPoint2px& b);
TPoint2px operator*(const TPoint2px& a, const TPoint2px& b);
TPoint2px operator/(const TPoint2px& a, const TPoint2px& b);  // div per component
TPoint2px operator-(const TPoint2px& a);
TPoint2px operator*(const TPoint2px& a, int k);
TPoint2px operator*(const TPoint2px& a, double k);  // each product rounded, halves to even
TPoint2px operator/(const TPoint2px& a, int k);     // div
TPoint2px operator/(const TPoint2px& a, double k);  // each quotient rounded, halves to even

// Float point arithmetic on the state's TPoint2 (computed in double, stored as float).
inline TPoint2 ToPoint2(const TPoint2px& p) { return TPoint2{static_cast<float>(p.x), static_cast<float>(p.y)}; }
inline TPoint2 ToPoint2(const TPoint& p) { return TPoint2{static_cast<float>(p.x), static_cast<float>(p.y)}; }
TPoint2 operator+(const TPoint2& a, const TPoint2& b);
TPoint2 operator-(const TPoint2& a, const TPoint2& b);
TPoint2 operator*(const TPoint2& a, const TPoint2& b);
TPoint2 operator/(const TPoint2& a, const TPoint2& b);
TPoint2 operator-(const TPoint2& a);
TPoint2 operator*(const TPoint2& a, double k);
TPoint2 operator/(const TPoint2& a, double k);

struct TVector3 {
  float x = 0, y = 0, z = 0;
  friend bool operator==(const TVector3&, const TVector3&) = default;
  TPoint2 GetXY() const { return TPoint2{x, y}; }
  TPoint2px GetXYpx() const;  // both rounded, halves to even
};
TVector3 operator+(const TVector3& a, const TVector3& b);
TVector3 operator-(const TVector3& a, const TVector3& b);
TVector3 operator*(const TVector3& a, const TVector3& b);
TVector3 operator/(const TVector3& a, const TVector3& b);
TVector3 operator-(const TVector3& a);
TVector3 operator*(const TVector3& a, double k);
TVector3 operator/(const TVector3& a, double k);
TVector3 operator*(double k, const TVector3& a);
TVector3 operator/(double k, const TVector3& a);  // each component k / c

struct TVector4 {
  float x = 0, y = 0, z = 0, w = 0;
  friend bool operator==(const TVector4&, const TVector4&) = default;
  TVector3 GetXYZ() const { return TVector3{x, y, z}; }
};
TVector4 operator+(const TVector4& a, const TVector4& b);
TVector4 operator-(const TVector4& a, const TVector4& b);
TVector4 operator*(const TVector4& a, const TVector4& b);
TVector4 operator/(const TVector4& a, const TVector4& b);
TVector4 operator-(const TVector4& a);
TVector4 operator*(const TVector4& a, double k);
TVector4 operator/(const TVector4& a, double k);

// 2D affine transform, row-major, row 2 the translation; points are row
// vectors multiplied from the left.
struct TMatrix3 {
  float Data[3][3] = {};
  friend bool operator==(const TMatrix3&, const TMatrix3&) = default;
};
TMatrix3 operator+(const TMatrix3& a, const TMatrix3& b);
TMatrix3 operator-(const TMatrix3& a, const TMatrix3& b);
TMatrix3 operator*(const TMatrix3& a, const TMatrix3& b);  // matrix product
TMatrix3 operator*(const TMatrix3& a, double k);
TMatrix3 operator/(const TMatrix3& a, double k);
TPoint2 operator*(const TPoint2& p, const TMatrix3& m);  // x m00 + y m10 + m20, ...

// 3D transform, row-major, row 3 the translation.
struct TMatrix4 {
  float Data[4][4] = {};
  friend bool operator==(const TMatrix4&, const TMatrix4&) = default;
};
TMatrix4 operator+(const TMatrix4& a, const TMatrix4& b);
TMatrix4 operator-(const TMatrix4& a, const TMatrix4& b);
TMatrix4 operator*(const TMatrix4& a, const TMatrix4& b);
TMatrix4 operator*(const TMatrix4& a, double k);
TMatrix4 operator/(const TMatrix4& a, double k);
TVector3 operator*(const TVector3& v, const TMatrix4& m);  // w taken as 1
TVector4 operator*(const TVector4& v, const TMatrix4& m);  // row vector times matrix
TMatrix4 Transpose(const TMatrix4& m);

using TColor2 = std::array<std::uint32_t, 2>;  // top and bottom colour of a text line
using TColor4 = std::array<std::uint32_t, 4>;  // one colour per quad corner, in TPoint4 order

// How a drawn colour combines with the target; each provider fixes the factors.
enum TBlendingEffect : std::uint8_t {
  beUnknown = 0,      // no blending state set (OpenGL: blending off)
  beNormal = 1,       // src x srcAlpha + dest x (1 - srcAlpha)
  beShadow = 2,       // dest x (1 - srcAlpha)
  beAdd = 3,          // src x srcAlpha + dest
  beMultiply = 4,     // dest x srcColour
  beInvMultiply = 5,  // dest x (1 - srcColour)
  beSrcColor = 6,     // src x srcColour + dest x (1 - srcColour)
  beSrcColorAdd = 7,  // src x srcColour + dest
  beEraser = 8,       // colour and alpha of dest x (1 - srcAlpha)
};

// Notification of resource loaders: (Sender, SymbolName, ResName).
using TResourceProcessEvent = std::function<void(void* Sender, const std::string&, const std::string&)>;

TPoint2 MakePoint2(float x, float y);
TPoint2px MakePoint2px(int x, int y);
TColor2 MakeColor2(std::uint32_t Color);
TColor4 MakeColor4(std::uint32_t Color);
TColor4 MakeColor4Corners(std::uint32_t C1, std::uint32_t C2, std::uint32_t C3, std::uint32_t C4);
TColor4 MakeColor4Alpha(std::uint32_t C1, std::uint32_t C2, std::uint32_t C3, std::uint32_t C4, int A1, int A2, int A3,
                        int A4);
TPoint4 MakeQuad(float X1, float Y1, float X2, float Y2, float X3, float Y3, float X4, float Y4);
TPoint4 MakeQuadRect(const TRect& Rect);
TPoint4 MakeQuadBounds(float Left, float Top, float Width, float Height);
TPoint4 MirrorQuad(const TPoint4& Quad);  // x of corners 0<->1 and 2<->3 exchanged
TPoint4 FlipQuad(const TPoint4& Quad);    // y of corners 0<->2 and 1<->3 exchanged
// The Size rectangle with its pivot Middle at Origin, scaled, then rotated
// by Angle radians about the pivot.
TPoint4 RotatedQuad(const TPoint2& Origin, const TPoint2& Size, const TPoint2& Middle, float Angle, float Scale);

std::uint32_t ScaleAlpha(std::uint32_t Color, int Alpha);   // alpha := Alpha x alpha div 255
std::uint32_t MultiplyAlpha(std::uint32_t Color, float k);  // alpha := low 8 bits of round(alpha x k)
std::uint32_t SwapRedBlue(std::uint32_t Color);
std::uint32_t BlendColors(std::uint32_t C1, std::uint32_t C2, int Alpha);  // C1 at 0, C2 at 255
std::uint32_t LerpColors(std::uint32_t C1, std::uint32_t C2, float t);     // c1 + round((c2 - c1) t)
std::uint32_t AverageColors4(std::uint32_t C1, std::uint32_t C2, std::uint32_t C3, std::uint32_t C4);
std::uint32_t AverageColors6(std::uint32_t C1, std::uint32_t C2, std::uint32_t C3, std::uint32_t C4, std::uint32_t C5,
                             std::uint32_t C6);
int ClampInt(int Value, int Min, int Max);  // raised to Min, then lowered to Max
inline int MinInt(int A, int B) { return A < B ? A : B; }
inline int MaxInt(int A, int B) { return A > B ? A : B; }

// A stack of 16 saved floating-point exception masks; a push beyond 16 is
// ignored, a pop of an empty stack does nothing.
void PushFpuExceptionMask();
void PushAndMaskFpuExceptions();  // push, then mask all exceptions
void PopFpuExceptionMask();

// ---- pixel formats and conversion -----------------------------------------------------------
enum TGfxPixelFormat : std::uint8_t {
  apf_Unknown,
  apf_R8G8B8,
  apf_A8R8G8B8,
  apf_X8R8G8B8,
  apf_R5G6B5,
  apf_X1R5G5B5,
  apf_A1R5G5B5,
  apf_A4R4G4B4,
  apf_R3G3B2,
  apf_A8,
  apf_A8R3G3B2,
  apf_X4R4G4B4,
  apf_A2B10G10R10,
  apf_G16R16,
  apf_A2R10G10B10,
  apf_A16B16G16R16,
  apf_L8,
  apf_A8L8,
  apf_A4L4,
  apf_L16,
  apf_R16F,
  apf_G16R16F,
  apf_A16B16G16R16F,
  apf_R32F,
  apf_G32R32F,
  apf_A32B32G32R32F,
  apf_A8B8G8R8,
  apf_X8B8G8R8,
  apf_A5L3,
  apf_A2R2G2B2,
  apf_A5R9G9B9,
};
constexpr int GfxPixelFormatCount = 31;

// A list of formats, e.g. those a provider supports, with the closest-match sort.
class TGfxFormatList {
 public:
  int Insert(TGfxPixelFormat AFormat);  // appends; the new index
  int IndexOf(TGfxPixelFormat AFormat) const;
  int Include(TGfxPixelFormat AFormat);  // IndexOf, else Insert
  void Remove(int Index);                // out of range: nothing
  void Clear();
  void InsertAll();                            // all 31 formats in order, apf_Unknown included
  TGfxPixelFormat GetFormat(int Index) const;  // apf_Unknown out of range
  int Count() const { return static_cast<int>(Items.size()); }
  // Sorts best match for AFormat first; entries equal in every measure keep
  // no particular order.
  void SortBestMatch(TGfxPixelFormat AFormat);
  TGfxPixelFormat SortReqFormat = apf_Unknown;

 private:
  std::vector<TGfxPixelFormat> Items;
};

// The process's format list: created empty at start-up, used by nothing.
TGfxFormatList& GfxFormatList();

// The best match for Format among List's entries that carry every colour
// channel of Format with the same data type; apf_Unknown when none does.
TGfxPixelFormat FindClosestFormat(TGfxPixelFormat Format, const TGfxFormatList& List);
// The same; for L8, A8L8 and A4L4 without a match, the match of R8G8B8,
// A8R8G8B8 and A4R4G4B4.
TGfxPixelFormat FindClosestFormatEx(TGfxPixelFormat Format, const TGfxFormatList& List);
int PixelFormatBits(TGfxPixelFormat Format);
// Case-insensitive; a leading "APF_", then "D3DFMT_", then "COLOR_" is dropped.
TGfxPixelFormat ParsePixelFormat(std::string_view Name);
// One pixel of Format at Source as A8R8G8B8; 0 for formats outside 8..32
// bits per pixel (except A16B16G16R16, which keeps the high bytes).
std::uint32_t PixelToArgb(const void* Source, TGfxPixelFormat Format);
// Writes exactly bits / 8 bytes (8 for A16B16G16R16); nothing for the others.
void ArgbToPixel(std::uint32_t Color, void* Dest, TGfxPixelFormat Format);
// Count pixels; nothing for formats below 8 bits per pixel.
void RowToArgb(const void* Source, std::uint32_t* Dest, TGfxPixelFormat Format, int Count);
void ArgbToRow(const std::uint32_t* Source, void* Dest, TGfxPixelFormat Format, int Count);

// ---- event providers ------------------------------------------------------------------------
// A callback receives the notifier, the event's parameter (for the
// success-flag events a bool* that is true on entry) and Handled, which,
// set true, ends the notification.
using TEventCallbackType = std::function<void(void* Sender, void* Param, bool& Handled)>;
class TEventProvider;
using TEventValidatorType = std::function<void(TEventProvider& Provider, void* Sender, void* Param,
                                               const std::string& ClassName, bool& Allowed)>;

// A handler of a success-flag event ANDs its result into the flag.
inline void AndEventSuccess(void* Param, bool Result) {
  if (Param != nullptr) *static_cast<bool*>(Param) = *static_cast<bool*>(Param) && Result;
}

struct TEventRecord {
  int EventId = 0;  // unique in the process
  TEventCallbackType Callback;
  std::string ClassName;
  int Priority1 = -1;
  int Priority2 = -1;  // from the registry's execution order
};

class TEventProviders;

// A list of callbacks, called in the order of Priority1, Priority2, class
// name (ASCII case folded), then subscription.
class TEventProvider {
 public:
  explicit TEventProvider(TEventProviders* AOwner);  // registers with AOwner when given
  ~TEventProvider();                                 // leaves its owner's list
  TEventProvider(const TEventProvider&) = delete;
  TEventProvider& operator=(const TEventProvider&) = delete;

  int Subscribe(std::string_view AClassName, TEventCallbackType Callback, int Priority = -1);  // the EventId
  void Unsubscribe(int EventId);
  void UnsubscribeClass(std::string_view AClassName);  // every record of the class, any case
  bool SetClassPriority(std::string_view AClassName, int Priority);
  void MarkEventListDirty();
  // Calls the records in order until one sets Handled; the Handled result.
  // Subscriptions made during the notification wait for the next one;
  // records removed during it are not called.
  bool Notify(void* Sender, void* Param);

  TEventProviders* Owner() const { return FOwner; }
  int Count() const { return static_cast<int>(Data.size()); }
  TEventValidatorType EventValidator;

 private:
  friend class TEventProviders;
  void Sort();
  std::vector<TEventRecord> Data;
  TEventProviders* FOwner;
  bool EventListDirty = false;
};

// The registry that owns the providers and imposes the execution order of
// subscriber classes across all of them.
class TEventProviders {
 public:
  TEventProviders() = default;
  ~TEventProviders();  // frees every provider
  TEventProviders(const TEventProviders&) = delete;
  TEventProviders& operator=(const TEventProviders&) = delete;

  TEventProvider* Add();  // a new owned provider; nullptr while the guard is set
  int Insert();           // the same, its index; -1 while the guard is set
  void Remove(int Index);
  void Clear();
  int IndexOf(const TEventProvider* AProvider) const;
  void AddExecOrder(std::string_view AClassName);  // moved to the end when present
  void ClearExecOrder();
  void Unsubscribe(std::string_view AClassName);  // on every provider
  void MarkEventListsDirty() { EventListsDirty = true; }
  TEventProvider* Items(int Index) const;
  int ItemCount() const { return static_cast<int>(Data.size()); }

 private:
  friend class TEventProvider;
  void ApplyExecOrder();
  std::vector<std::string> ExecOrder;
  bool EventListsDirty = false;
  std::vector<TEventProvider*> Data;  // owned
  bool ListSemaphore = false;
};

// The global registry and its thirteen providers, made on first use (the
// start-up makes them first). Identities 10, 11 and 13 are unnamed and unused.
TEventProviders& EventProviders();
TEventProvider& FrameworkCreateEvents();   // 1: connector's first Init
TEventProvider& FrameworkDestroyEvents();  // 2: connector's Done
TEventProvider& DeviceInitEvents();        // 3: Connect, before creation; Param bool*
TEventProvider& DeviceCreateEvents();      // 4: platform device exists; Param bool*
TEventProvider& DeviceDestroyEvents();     // 5
TEventProvider& DeviceResetEvents();       // 6: Param bool*, or nullptr from a provider's reset
TEventProvider& DeviceLostEvents();        // 7
TEventProvider& BeginSceneEvents();        // 8
TEventProvider& EndSceneEvents();          // 9
TEventProvider& TimerResetEvents();        // 12

// ---- pixel surfaces -------------------------------------------------------------------------
// Sizes are capped so that no size from a file can overflow: each side at
// most GfxMaxSurfaceSide pixels and the memory below 2 GiB; a larger size
// (or a failed allocation) leaves the surface empty and SetSize returns false.
constexpr int GfxMaxSurfaceSide = 16384;

// 32-bit A8R8G8B8 pixels in main memory, rows from the top, Pitch = Width x 4.
class TSystemSurface {
 public:
  TSystemSurface() = default;
  TSystemSurface(const TSystemSurface&) = delete;
  TSystemSurface& operator=(const TSystemSurface&) = delete;

  std::string Name;
  int Width() const { return FWidth; }
  int Height() const { return FHeight; }
  int Pitch() const { return FWidth * 4; }
  std::uint32_t* Bits() const { return FBits.get(); }  // nullptr when empty

  bool SetSize(int AWidth, int AHeight);             // every pixel 0
  std::uint32_t GetPixel(int x, int y) const;        // 0 outside
  void SetPixel(int x, int y, std::uint32_t Value);  // ignored outside
  std::uint32_t* GetScanline(int Index) const;       // nullptr outside
  void CopyFrom(const TSystemSurface& Source);
  void Clear(std::uint32_t Color);
  void ResetAlpha();
  bool HasAlphaChannel() const;
  void Shrink2x(const TSystemSurface& Source);
  // Bilinear resampling of the source rectangle into the destination
  // rectangle, in 16.16 fixed point; nothing for sizes below 1, and writes
  // outside this surface are dropped.
  void StretchBi(const TSystemSurface& Source, int x, int y, int AWidth, int AHeight, int SrcX, int SrcY, int SrcWidth,
                 int SrcHeight);
  std::uint32_t BiPixel(int x, int y, int xDelta, int yDelta) const;
  // Copies only when the whole source rectangle and its destination fit.
  void CopyRect(const TPoint2px& DestPos, const TSystemSurface& Source, const TRect& SrcRect);
  // An image record of the archive (authorized for the read), every page
  // stacked from the top, as A8R8G8B8; false for a missing record or a
  // short header.
  bool LoadFromArchive(std::string_view Key, TGfxArchive& Archive);

 private:
  struct Tfree {
    void operator()(void* p) const;
  };
  std::unique_ptr<std::uint32_t[], Tfree> FBits;
  int FWidth = 0, FHeight = 0;
};

class TPixelSurfaces;

// Pixels of any format (apf_Unknown: raw bytes of BytesPerPixel each), with
// an owned chain of mipmap levels.
class TPixelSurface {
 public:
  explicit TPixelSurface(std::string AName = {});
  ~TPixelSurface();
  TPixelSurface(const TPixelSurface&) = delete;
  TPixelSurface& operator=(const TPixelSurface&) = delete;

  const std::string& Name() const { return FName; }
  TPixelSurfaces& MipMaps() { return *FMipMaps; }
  std::uint8_t* Bits() const { return FBits.get(); }
  int Pitch() const { return FPitch; }
  int Width() const { return FWidth; }
  int Height() const { return FHeight; }
  TGfxPixelFormat PixelFormat() const { return FPixelFormat; }
  int BytesPerPixel() const { return FBytesPerPixel; }

  // Capped like TSystemSurface; false leaves an empty surface.
  bool SetSize(int AWidth, int AHeight, TGfxPixelFormat APixelFormat, int ABytesPerPixel);
  std::uint8_t* GetScanline(int Index) const;
  std::uint32_t GetPixel(int x, int y) const;  // A8R8G8B8; 0 outside or with apf_Unknown
  void SetPixel(int x, int y, std::uint32_t Value);
  std::uint8_t* GetPixelPtr(int x, int y) const;
  bool ConvertPixelFormat(TGfxPixelFormat NewFormat);
  void CopyFrom(const TPixelSurface& Source);
  void Clear(std::uint32_t Color);
  void ResetAlpha();
  bool HasAlphaChannel() const;
  bool Shrink2xFrom(const TPixelSurface& Source);
  void GenerateMipMaps();  // stops as soon as either side reaches 1
  void RemoveMipMaps();

 private:
  struct Tfree {
    void operator()(void* p) const;
  };
  std::unique_ptr<TPixelSurfaces> FMipMaps;
  std::string FName;
  std::unique_ptr<std::uint8_t[], Tfree> FBits;
  int FPitch = 0, FWidth = 0, FHeight = 0;
  TGfxPixelFormat FPixelFormat = apf_Unknown;
  int FBytesPerPixel = 0;
};

class TPixelSurfaces {
 public:
  int Add(const std::string& AName);  // a new empty surface; its index
  void Remove(int Index);
  void RemoveAll();
  int IndexOf(std::string_view AName) const;  // ASCII case ignored; -1
  TPixelSurface* Items(int Index) const;      // nullptr out of range
  int Count() const { return static_cast<int>(Data.size()); }

 private:
  std::vector<std::unique_ptr<TPixelSurface>> Data;
};

// ---- device, swap chains and the native connector -------------------------------------------
enum TGfxDeviceState : std::uint8_t {
  adsNotActive = 0,
  adsActive = 1,
  adsInitFailed = 2,
  adsRunTimeFault = 3,
  adsCreating = 4,
};
enum TGfxDeviceTechnology : std::uint8_t {
  adtUnknown = 0,
  adtDirectX = 1,
  adtOpenGL = 2,
  adtOpenGL_ES = 3,
  adtPropietary = 4,
};
enum TDepthStencilType : std::uint8_t { dstNone = 0, dstDepthOnly = 1, dstDepthStencil = 2 };

// A window the device presents to. On Linux WindowHandle is the SDL_Window*.
struct TSwapChainDesc {
  int Width = 0, Height = 0;  // client size in pixels
  bool VSync = false;
  TGfxPixelFormat Format = apf_Unknown;  // apf_Unknown: the provider chooses
  std::uintptr_t WindowHandle = 0;
  int Multisamples = 0;  // 0 or 1: none
  TDepthStencilType DepthStencil = dstNone;
};

class TGfxDevice;

// The window descriptions of a device; changes are refused (-1, nothing)
// unless the owning device is adsNotActive.
class TGfxSwapChains {
 public:
  explicit TGfxSwapChains(TGfxDevice* ADevice) : FDevice(ADevice) {}
  int Insert();  // a zeroed description; its index
  int Add(std::uintptr_t WindowHandle, const TPoint2px& Size, int Multisamples = 0, bool VSync = false,
          TGfxPixelFormat Format = apf_A8R8G8B8, TDepthStencilType DepthStencil = dstNone);
  int Add(const TSwapChainDesc& Desc);
  void Remove(int Index);
  void RemoveAll();
  TSwapChainDesc* Items(int Index);  // nullptr out of range
  int Count() const { return static_cast<int>(Data.size()); }
  TGfxDevice* Device() const { return FDevice; }

 private:
  bool Refused() const;
  std::vector<TSwapChainDesc> Data;
  TGfxDevice* FDevice;
};

class TGfxRenderTargetTexture;
class TGfxCustomTexture;
using TGfxRenderEvent = std::function<void(TGfxDevice& Sender)>;

// The provider-neutral device: connection state machine, life-cycle events
// and the two render entry points. A provider overrides the protected slots.
//
// Destruction: a provider's device calls Finalize() in its own destructor,
// while its overrides still exist; the base destructor only frees the list.
class TGfxDevice {
 public:
  TGfxDevice();
  virtual ~TGfxDevice();
  TGfxDevice(const TGfxDevice&) = delete;
  TGfxDevice& operator=(const TGfxDevice&) = delete;

  // The engine's way in: DeviceInit, StartDevice, DeviceCreate, DeviceReset,
  // TimerReset. True when active; adsInitFailed stays until ResetInitFailed.
  bool Connect();
  bool Initialize();  // the same without DeviceInit; failures return to adsNotActive
  void Finalize();    // from adsActive or adsRunTimeFault: lost, destroy, stop
  void Disconnect() { Finalize(); }
  void Render(const TGfxRenderEvent& Handler, std::uint32_t Background) { Render(0, Handler, Background); }
  // Draws into a swap chain when active and ready; otherwise sleeps 5 ms.
  void Render(int SwapChainIndex, const TGfxRenderEvent& Handler, std::uint32_t Background);
  // Draws into Texture when active and the target path is ready.
  void RenderTo(const TGfxRenderEvent& Handler, std::uint32_t Background, bool FillBk,
                TGfxRenderTargetTexture* Texture);
  bool Resize(int SwapChainIndex, const TPoint2px& NewSize);
  bool IsAtFault() const { return FState == adsInitFailed || FState == adsRunTimeFault; }
  void ClearStates();
  void ResetInitFailed();

  // Test and diagnostic hook: reads Target (nullptr: the back buffer of the
  // chain being rendered, called from inside the render handler before the
  // present) into Dest, rows from the top. False when the provider cannot.
  virtual bool ReadBack(TGfxRenderTargetTexture* Target, TSystemSurface& Dest);

  TGfxSwapChains& SwapChains() { return FSwapChains; }
  float FillDepthValue = 1.0f;
  std::uint32_t FillStencilValue = 0;
  TGfxDeviceTechnology Technology() const { return FTechnology; }
  int TechVersion() const { return FTechVersion; }  // $MmN
  int TechFeatureVersion() const { return FTechFeatureVersion; }
  TGfxDeviceState State() const { return FState; }
  float DeviceScale = 1.0f;

 protected:
  // Creates the platform device and the platform side of every swap chain.
  virtual bool StartDevice() = 0;
  // Releases everything StartDevice made.
  virtual void StopDevice() = 0;
  virtual void RecoverDevice() {}
  // False while the device cannot draw; index -1 is the render-target path.
  virtual bool IsChainReady(int /*SwapChainIndex*/) { return true; }
  // Binds the chain, clears it to Background, fires BeginSceneEvents, calls
  // Handler(*this), fires EndSceneEvents, presents.
  virtual void RenderToChain(int SwapChainIndex, const TGfxRenderEvent& Handler, std::uint32_t Background) = 0;
  // Clears the bound target when FillBk, then BeginScene, Handler, EndScene.
  virtual void RenderToCurrentTarget(const TGfxRenderEvent& Handler, std::uint32_t Background, bool FillBk) = 0;
  // Rebuilds the chain at the size already written into Desc.
  virtual bool ResizeChain(int /*SwapChainIndex*/, TSwapChainDesc& /*Desc*/) { return true; }
  virtual void ClearApiStates() {}

  // Providers set these when the device starts; a provider sets
  // adsRunTimeFault when the platform reports the device lost for good.
  TGfxDeviceTechnology FTechnology = adtUnknown;
  int FTechVersion = 0;
  int FTechFeatureVersion = 0;
  TGfxDeviceState FState = adsNotActive;

 private:
  TGfxSwapChains FSwapChains{this};
};

// "OpenGL 4.3", "DirectX 11 (feature level 11.0)", "DirectX 9 Ex (Vista)";
// "Unidentified device technology." for nullptr or an unknown technology.
std::string DeviceDescription(const TGfxDevice* Device);

// Fires the framework create event once, and its destroy event once.
class TNativeGfxConnect {
 public:
  bool Init();  // first call: FrameworkCreate, then TimerReset; always true
  void Done();  // after Init: FrameworkDestroy
  bool Initialized() const { return FInitialized; }

 private:
  bool FInitialized = false;
};
TNativeGfxConnect& NativeGfxConnect();

// ---- textures and render targets ------------------------------------------------------------
// A texture is made inactive with the defaults below, configured through its
// setters, then Initialize'd; after that only its size may change (through
// HandleSizeChange). Destruction: a provider's texture calls Finalize() in
// its own destructor, while DestroyApiTexture still reaches its override.
class TGfxCustomTexture {
 public:
  TGfxCustomTexture() = default;
  virtual ~TGfxCustomTexture() = default;
  TGfxCustomTexture(const TGfxCustomTexture&) = delete;
  TGfxCustomTexture& operator=(const TGfxCustomTexture&) = delete;

  bool Initialize();  // false when already active; else Active := CreateApiTexture
  void Finalize();

  int Width() const { return FWidth; }
  int Height() const { return FHeight; }
  // Always stored; an active texture is rebuilt through HandleSizeChange.
  void SetWidth(int Value);
  void SetHeight(int Value);
  bool Active() const { return FActive; }
  bool MipMapping() const { return FMipMapping; }
  void SetMipMapping(bool Value) {
    if (!FActive) FMipMapping = Value;
  }
  TGfxPixelFormat Format() const { return FFormat; }
  void SetFormat(TGfxPixelFormat Value) {
    if (!FActive) FFormat = Value;
  }
  int BytesPerPixel() const { return PixelFormatBits(FFormat) / 8; }

  TPoint2 PixelToLogical(const TPoint2& Pos) const;  // Pos / size; 0 for a size <= 0
  TPoint2 PixelToLogical(const TPoint2px& Pos) const;
  TPoint2px LogicalToPixel(const TPoint2& Pos) const;

  virtual void* GetResourceView() { return nullptr; }  // Direct3D 11's shader view
  virtual void Bind(int /*Stage*/) {}                  // current on a sampler stage
  virtual void HandleDeviceReset() {}                  // recreate what a device reset destroyed
  virtual void HandleDeviceLost() {}                   // release what a device reset would destroy
  virtual void UpdateMipmaps() {}                      // regenerate the levels from level 0

 protected:
  // Called when Width or Height is set while active: rebuild the platform
  // texture at the new size. A lockable texture that keeps a CPU copy
  // brings the copy to the new size first, so no upload reads past it.
  virtual void HandleSizeChange() {}
  // Creates the platform texture, stores the real format in FFormat; false on failure.
  virtual bool CreateApiTexture() { return true; }
  virtual void DestroyApiTexture() {}

  int FWidth = 256, FHeight = 256;
  bool FActive = false;
  bool FMipMapping = false;
  TGfxPixelFormat FFormat = apf_Unknown;
};

// A texture whose pixels the CPU writes.
class TGfxLockableTexture : public TGfxCustomTexture {
 public:
  bool DynamicTexture() const { return FDynamicTexture; }  // rewritten often
  void SetDynamicTexture(bool Value) {
    if (!FActive) FDynamicTexture = Value;
  }
  std::uint32_t GetPixel(int x, int y);  // A8R8G8B8; 0 outside or when the lock fails
  void SetPixel(int x, int y, std::uint32_t Value);

  // Locks Rect for CPU writing: Bits at its top-left pixel, Pitch bytes per
  // row. Bits nullptr (and Pitch 0) when the texture is not active or Rect
  // is not inside the texture.
  virtual void Lock(const TRect& Rect, void*& Bits, int& Pitch) = 0;
  // Uploads what was written (and regenerates mipmaps where mipmapped).
  virtual void Unlock() = 0;

 protected:
  bool FDynamicTexture = false;
};

// A texture the device draws into.
class TGfxRenderTargetTexture : public TGfxCustomTexture {
 public:
  bool DepthStencil() const { return FDepthStencil; }
  void SetDepthStencil(bool Value) {
    if (!FActive) FDepthStencil = Value;
  }
  int Multisamples() const { return FMultisamples; }
  void SetMultisamples(int Value) {
    if (!FActive) FMultisamples = Value;
  }

  // Makes the target the device's output (viewport = the target); false when it cannot.
  virtual bool BeginDrawTo() = 0;
  // Restores the previous output.
  virtual void EndDrawTo() = 0;

 protected:
  bool FDepthStencil = false;
  int FMultisamples = 0;
};

// The engine's render targets, addressed by index; freed on device destroy.
class TGfxRenderTargets {
 public:
  TGfxRenderTargets();   // subscribes to device destroy, reset and lost
  ~TGfxRenderTargets();  // unsubscribes the class, frees the targets
  TGfxRenderTargets(const TGfxRenderTargets&) = delete;
  TGfxRenderTargets& operator=(const TGfxRenderTargets&) = delete;

  int Insert();  // a new target from the factory; -1 when it gives none
  // AddCount targets set up and initialised; the index of the first one made
  // by this call (also when a later one failed and the call stopped), or -1.
  int Add(int AddCount, int Width, int Height, TGfxPixelFormat Format, bool DepthStencil, bool MipMapping,
          int Multisamples);
  int IndexOf(const TGfxRenderTargetTexture* Element) const;
  void Remove(int Index);
  void RemoveAll();
  TGfxRenderTargetTexture* Texture(int Index) const;  // nullptr out of range
  int Count() const { return static_cast<int>(Textures.size()); }

 private:
  std::vector<std::unique_ptr<TGfxRenderTargetTexture>> Textures;
};

// ---- canvas ---------------------------------------------------------------------------------
class TGfxImage;

// The provider-neutral 2D drawing interface. Coordinates are pixels of the
// current target, x right, y down, (0,0) top-left; colours A8R8G8B8. The base
// builds every shape from the primitives; a provider implements them with a
// batching renderer (what it batches, and when it flushes: see Flush).
//
// Batching contract of every provider canvas: each primitive selects its
// effect (a change flushes), then its texture (a change flushes; pixels,
// lines and DrawIndexedTriangles select none), then room: a different kind
// (points, lines, triangles) or textured mode, or full capacity, flushes.
// A flush that drew something raises FCacheStall. A call that needs more
// than the whole capacity, a negative count or an index outside
// 0..NoVertices-1 is dropped (see TrianglesFit in gfx_local.h).
// Drawing is valid between the begin-scene and end-scene events.
class TGfxCanvas {
 public:
  // AClassName ("TGLCanvas") tags the canvas's event subscriptions.
  explicit TGfxCanvas(std::string AClassName);
  virtual ~TGfxCanvas();  // unsubscribes its class name from every provider
  TGfxCanvas(const TGfxCanvas&) = delete;
  TGfxCanvas& operator=(const TGfxCanvas&) = delete;

  const std::string& ClassName() const { return FClassName; }
  int CacheStall() const { return FCacheStall; }
  float DeviceScale() const { return FDeviceScale; }
  void SetDeviceScale(float Value);  // below 0.001 becomes 0.001; a change flushes
  float ExternalScale() const { return FExternalScale; }
  void SetExternalScale(float Value);
  TRect ClipRect();
  void SetClipRect(const TRect& Value);

  // True: linear filtering, false: nearest. After construction true.
  virtual bool GetAntialias() = 0;
  virtual void SetAntialias(bool Value) = 0;
  // True lets mipmapped textures use their levels. After construction false.
  virtual bool GetMipMapping() = 0;
  virtual void SetMipMapping(bool Value) = 0;

  // ---- primitives (providers override the virtual ones; a provider that
  // overrides one overload brings the others in with a using-declaration)
  virtual void PutPixel(const TPoint2& Point, std::uint32_t Color) = 0;
  void PutPixel(float x, float y, std::uint32_t Color) { PutPixel(TPoint2{x, y}, Color); }
  // A one-pixel line from Color1 at Src to Color2 at Dest.
  virtual void Line(const TPoint2& Src, const TPoint2& Dest, std::uint32_t Color1, std::uint32_t Color2) = 0;
  void Line(const TPoint2& Src, const TPoint2& Dest, std::uint32_t Color) { Line(Src, Dest, Color, Color); }
  void Line(float x1, float y1, float x2, float y2, std::uint32_t Color) {
    Line(TPoint2{x1, y1}, TPoint2{x2, y2}, Color, Color);
  }
  virtual void LineArray(const TPoint2* Points, std::uint32_t Color, int NoPoints);
  virtual void DrawIndexedTriangles(const TPoint2* Vertices, const std::uint32_t* Colors, const int* Indices,
                                    int NoVertices, int NoTriangles, TBlendingEffect Effect) = 0;
  // Chooses the texture (nullptr: none) and its mapping in 0..1 units for TexMap.
  virtual void UseTexture(TGfxCustomTexture* Texture, const TPoint4& Mapping) = 0;
  // The quad with the chosen texture, texel x corner colour per channel.
  virtual void TexMap(const TPoint4& Points, const TColor4& Colors, TBlendingEffect Effect) = 0;
  virtual void Flush() = 0;  // draws what is batched
  // Empties the batch and rereads the target's size and viewport.
  virtual void ResetStates() {}

  // ---- shapes
  void FillRect(int Left, int Top, int Width, int Height, std::uint32_t Color, TBlendingEffect Effect);
  void FillRect(const TRect& Rect, std::uint32_t Color, TBlendingEffect Effect);
  void FillRect(const TRect& Rect, const TColor4& Colors, TBlendingEffect Effect);
  void FillQuad(const TPoint4& Points, const TColor4& Colors, TBlendingEffect Effect);
  void FrameRect(const TPoint4& Points, const TColor4& Colors, TBlendingEffect Effect);
  void FrameRect(const TRect& Rect, const TColor4& Colors, TBlendingEffect Effect);
  // Mapping in texels; nullptr Texture maps the full 0..1 square.
  void UseTexturePx(TGfxCustomTexture* Texture, const TPoint4& Mapping);
  // Page TextureNo of Image (none when Image is nullptr or has no such
  // page), the mapping in texels as UseTexturePx takes it.
  void UseImagePx(const TGfxImage* Image, const TPoint4& Mapping, int TextureNo);
  // The same with the mapping in 0..1 units, passed as it stands.
  void UseImage(const TGfxImage* Image, const TPoint4& Mapping, int TextureNo);
  // The page and mapping of pattern cell Pattern (TGfxImage::RetrieveTex),
  // or of SrcRect within it, mirrored and flipped as asked. A nullptr Image
  // or a pattern beyond the pages chooses no texture with an empty mapping.
  void UseImagePt(const TGfxImage* Image, int Pattern);
  void UseImagePt(const TGfxImage* Image, int Pattern, const TRect& SrcRect, bool Mirror, bool Flip);
  // An antialiased line of PutPixel calls; a line of zero length draws nothing.
  void WuLine(const TPoint2& Src, const TPoint2& Dest, std::uint32_t Color1, std::uint32_t Color2);
  void FillTri(const TPoint2& p1, const TPoint2& p2, const TPoint2& p3, std::uint32_t c1, std::uint32_t c2,
               std::uint32_t c3, TBlendingEffect Effect);
  void HorizLine(float Left, float Top, float Width, std::uint32_t Color1, std::uint32_t Color2,
                 TBlendingEffect Effect);
  void HorizLine(float Left, float Top, float Width, std::uint32_t Color, TBlendingEffect Effect) {
    HorizLine(Left, Top, Width, Color, Color, Effect);
  }
  void VertLine(float Left, float Top, float Height, std::uint32_t Color1, std::uint32_t Color2,
                TBlendingEffect Effect);
  void VertLine(float Left, float Top, float Height, std::uint32_t Color, TBlendingEffect Effect) {
    VertLine(Left, Top, Height, Color, Color, Effect);
  }
  void WireQuad(const TPoint4& Points, const TColor4& Colors);
  void Ellipse(const TPoint2& Pos, const TPoint2& Radius, int Steps, std::uint32_t Color);
  void Circle(const TPoint2& Pos, float Radius, int Steps, std::uint32_t Color);
  void FillArc(const TPoint2& Pos, const TPoint2& Radius, float InitPhi, float EndPhi, int Steps, const TColor4& Colors,
               TBlendingEffect Effect);
  void FillArc(float x, float y, float Radius, float InitPhi, float EndPhi, int Steps, const TColor4& Colors,
               TBlendingEffect Effect);
  void FillEllipse(const TPoint2& Pos, const TPoint2& Radius, int Steps, const TColor4& Colors, TBlendingEffect Effect);
  void FillCircle(float x, float y, float Radius, int Steps, const TColor4& Colors, TBlendingEffect Effect);
  void FillRibbon(const TPoint2& Pos, const TPoint2& InRadius, const TPoint2& OutRadius, float InitPhi, float EndPhi,
                  int Steps, const TColor4& Colors, TBlendingEffect Effect);
  void FillRibbon(const TPoint2& Pos, const TPoint2& InRadius, const TPoint2& OutRadius, float InitPhi, float EndPhi,
                  int Steps, std::uint32_t InColor1, std::uint32_t InColor2, std::uint32_t InColor3,
                  std::uint32_t OutColor1, std::uint32_t OutColor2, std::uint32_t OutColor3, TBlendingEffect Effect);
  void FillHexagon(const TMatrix3& Mtx, std::uint32_t c1, std::uint32_t c2, std::uint32_t c3, std::uint32_t c4,
                   std::uint32_t c5, std::uint32_t c6, TBlendingEffect Effect);
  void FrameHexagon(const TMatrix3& Mtx, std::uint32_t Color);
  void QuadHole(const TPoint2& Pos, const TPoint2& Size, const TPoint2& Center, const TPoint2& Radius,
                std::uint32_t OutColor, std::uint32_t InColor, int Steps, TBlendingEffect Effect);

 protected:
  // Reactions to the device events (the create and reset results are ANDed
  // into the event's success flag).
  virtual bool HandleDeviceCreate() { return true; }  // allocate the batch arrays here
  virtual void HandleDeviceDestroy() {}
  virtual bool HandleDeviceReset() { return true; }
  virtual void HandleDeviceLost() {}
  virtual void HandleBeginScene() = 0;  // ResetStates
  virtual void HandleEndScene() = 0;    // Flush, drop effect and texture
  virtual void GetDeviceClipRect(int& Left, int& Top, int& Width, int& Height) = 0;
  virtual void SetDeviceClipRect(int Left, int Top, int Width, int Height) = 0;  // flushes first

  int FCacheStall = 0;  // flushes that drew something since the scene began
  float InternalScale() const { return FInternalScale; }

 private:
  std::string FClassName;
  float FDeviceScale = 1.0f;
  float FExternalScale = 1.0f;
  float FInternalScale = 1.0f;
  std::array<TPoint2, 6> HexLookup{};
};

// ---- provider factory and framework start-up ------------------------------------------------
constexpr std::uint32_t ProviderIdDirect3D11 = 0x10000B00;
constexpr std::uint32_t ProviderIdOpenGL = 0x2F000000;
constexpr std::uint32_t ProviderIdDirect3D9 = 0x10000900;

// An abstract factory of one technology's device, canvas and textures. The
// constructor registers the provider with GfxFactory(); the destructor takes
// it out again. While registered, the factory owns it.
class TGfxProvider {
 public:
  explicit TGfxProvider(std::uint32_t AProviderID);
  virtual ~TGfxProvider();
  TGfxProvider(const TGfxProvider&) = delete;
  TGfxProvider& operator=(const TGfxProvider&) = delete;

  std::uint32_t ProviderID() const { return FProviderID; }
  virtual std::unique_ptr<TGfxDevice> CreateDevice() = 0;
  virtual std::unique_ptr<TGfxCanvas> CreateCanvas() = 0;
  virtual std::unique_ptr<TGfxLockableTexture> CreateLockableTexture() = 0;
  virtual std::unique_ptr<TGfxRenderTargetTexture> CreateRenderTargetTexture() = 0;

 private:
  std::uint32_t FProviderID;
};

class TGfxFactory {
 public:
  TGfxFactory() = default;
  ~TGfxFactory();  // frees every provider still registered
  TGfxFactory(const TGfxFactory&) = delete;
  TGfxFactory& operator=(const TGfxFactory&) = delete;

  void Subscribe(TGfxProvider* AProvider);  // appended unless present
  void Unsubscribe(TGfxProvider* AProvider, bool NoFree);
  // The first provider with that ID; else the first registered; else none.
  // The selection stays when its provider leaves; it is cleared when the
  // provider is freed, so that nothing is ever created through a freed one.
  void UseProvider(std::uint32_t ProviderID);
  TGfxProvider* Provider() const { return FProvider; }
  int ProviderCount() const { return static_cast<int>(FProviders.size()); }
  TGfxProvider* Providers(int Index) const;  // nullptr out of range

  // The selected provider's objects; nullptr when none is selected.
  std::unique_ptr<TGfxDevice> CreateDevice();
  std::unique_ptr<TGfxCanvas> CreateCanvas();
  std::unique_ptr<TGfxLockableTexture> CreateLockableTexture();
  std::unique_ptr<TGfxRenderTargetTexture> CreateRenderTargetTexture();

 private:
  friend class TGfxProvider;
  std::vector<TGfxProvider*> FProviders;  // registration order
  TGfxProvider* FProvider = nullptr;
};
TGfxFactory& GfxFactory();

// The providers the program is built with: each entry makes its provider
// (which registers itself). Unset entries are skipped.
struct TGfxProviderUnits {
  std::function<TGfxProvider*()> Direct3D11;
  std::function<TGfxProvider*()> OpenGL;
  std::function<TGfxProvider*()> Direct3D9;
};

// The framework's process start-up, before the main window exists: format
// list, event registry and its providers, clock, factory, frame timer,
// providers (registration order Direct3D 11, OpenGL, Direct3D 9, so that
// order is UseProvider's fallback), all floating-point exceptions masked,
// native connector. Trace, when given, receives the name of each step. A
// second call before GfxShutdown does nothing.
void GfxStartup(const TGfxProviderUnits& Units, const std::function<void(std::string_view)>& Trace = {});
// The same objects freed in reverse order. The device, canvas and lists the
// application made must be freed before.
void GfxShutdown(const std::function<void(std::string_view)>& Trace = {});

// ---- point and rectangle lists --------------------------------------------------------------
// A growable list of plain values whose capacity grows to capacity +
// capacity/4 + 8 (or N + N/4 + 8 when that is still below the N needed) and
// never shrinks; Clear keeps it.
template <class T>
class TValueList {
 public:
  void Remove(int Index) {  // later entries move down; nothing out of range
    if (Index < 0 || Index >= DataCount) return;
    std::move(Data.begin() + Index + 1, Data.begin() + DataCount, Data.begin() + Index);
    --DataCount;
  }
  void Clear() { DataCount = 0; }
  void CopyFrom(const TValueList& Source) {
    if (&Source == this) return;
    Request(Source.DataCount);
    std::copy_n(Source.Data.begin(), Source.DataCount, Data.begin());
    DataCount = Source.DataCount;
  }
  void AddFrom(const TValueList& Source) {
    const int n = Source.DataCount;  // the source may be this list
    Request(DataCount + n);
    std::copy_n(Source.Data.begin(), n, Data.begin() + DataCount);
    DataCount += n;
  }
  T* Item(int Index) { return (Index >= 0 && Index < DataCount) ? &Data[static_cast<std::size_t>(Index)] : nullptr; }
  const T* Item(int Index) const {
    return (Index >= 0 && Index < DataCount) ? &Data[static_cast<std::size_t>(Index)] : nullptr;
  }
  T* MemAddr() { return Data.data(); }
  int Count() const { return DataCount; }
  int Capacity() const { return static_cast<int>(Data.size()); }

 protected:
  int Append(const T& Value) {  // the new index
    Request(DataCount + 1);
    Data[static_cast<std::size_t>(DataCount)] = Value;
    return DataCount++;
  }

 private:
  void Request(int Needed) {
    const int capacity = Capacity();
    if (Needed <= 0 || Needed <= capacity) return;
    int grown = capacity + capacity / 4 + 8;
    if (grown < Needed) grown = Needed + Needed / 4 + 8;
    Data.resize(static_cast<std::size_t>(grown));
  }
  std::vector<T> Data;  // size = capacity
  int DataCount = 0;
};

struct TPointHolder {
  TPoint2px Point;
  std::intptr_t Data = 0;  // untyped, pointer-sized
};

// Integer points, each with a data word (kerning pairs keep their shift in it).
class TPointList : public TValueList<TPointHolder> {
 public:
  int Insert(const TPoint2px& APoint, std::intptr_t AData = 0) { return Append(TPointHolder{APoint, AData}); }
  int Insert(int x, int y, std::intptr_t AData = 0) { return Insert(TPoint2px(x, y), AData); }
  int IndexOf(const TPoint2px& APoint) const;                      // first equal; -1
  void Include(const TPoint2px& APoint, std::intptr_t AData = 0);  // only when absent
  void Exclude(const TPoint2px& APoint);                           // the first equal one
  TPoint2px* Point(int Index);                                     // nullptr out of range
};

class TRectList;

class TRectListEnumerator {
 public:
  explicit TRectListEnumerator(const TRectList& AList) : FList(&AList) {}
  bool MoveNext();
  TRect Current() const;

 private:
  const TRectList* FList;
  int Index = -1;
};

class TRectList : public TValueList<TRect> {
 public:
  int Add(const TRect& Rect) { return Append(Rect); }  // the new index
  // The rectangle x, y, x + Width, y + Height. An edge beyond the range of
  // int stops at its end (INT_MAX or INT_MIN): the rectangle keeps its place
  // in the list and covers whatever part of it can be told.
  int Add(int x, int y, int Width, int Height);
  TRectListEnumerator GetEnumerator() const { return TRectListEnumerator(*this); }
};

// ---- XML documents --------------------------------------------------------------------------
// A tree of elements and their attributes; text content, comments,
// processing instructions and the document-type declaration are skipped.
// Names compare without regard to ASCII case; texts are engine texts (bytes
// of the engine's code page).
struct TXMLNodeField {
  std::string Name, Value;
};

class TXMLNode {
 public:
  explicit TXMLNode(std::string AName) : FName(std::move(AName)) {}
  ~TXMLNode();  // frees the children from the last to the first
  TXMLNode(const TXMLNode&) = delete;
  TXMLNode& operator=(const TXMLNode&) = delete;

  const std::string& Name() const { return FName; }
  TXMLNode* AddChild(std::string AName);
  TXMLNodeField* AddField(std::string AName, std::string Value);  // also when the name exists
  int FindChildByName(std::string_view AName) const;              // first match; -1
  int FindFieldByName(std::string_view AName) const;
  TXMLNode* Child(int Index) const;  // nullptr out of range
  int ChildCount() const { return static_cast<int>(Nodes.size()); }
  TXMLNode* ChildNode(std::string_view AName) const;  // nullptr when absent
  TXMLNodeField* Field(int Index);                    // nullptr out of range
  int FieldCount() const { return static_cast<int>(Fields.size()); }
  std::string FieldValue(std::string_view AName) const;           // empty when absent
  void SetFieldValue(std::string_view AName, std::string Value);  // first match, else appended
  // Walks the children: for (TXMLNode* c : node.Children()).
  const std::vector<std::unique_ptr<TXMLNode>>& Children() const { return Nodes; }

  // The element and its children as text: one element per line, indented
  // by one space per level, lines ended by CR LF. Values are written as they
  // stand, in double quotes, or in single quotes when they hold a double
  // quote and no apostrophe (so the reader gets them back).
  std::string GetCode() const;
  bool SaveToFile(const std::filesystem::path& FileName) const;  // false when it cannot be written
  bool SaveToStream(std::string& Out) const;                     // appends the code
  // As a file record of the archive, dated now; the second form opens the
  // archive file in its default mode for the write.
  bool SaveToArchive(std::string_view Key, TGfxArchive& Archive) const;
  bool SaveToArchive(std::string_view Key, std::string_view ArchiveName) const;

 private:
  std::string FName;
  std::vector<std::unique_ptr<TXMLNode>> Nodes;
  std::vector<TXMLNodeField> Fields;
};

// Elements nested deeper than this fail the document (the reader's stack
// stays bounded whatever the input).
constexpr int XMLMaxDepth = 256;

// The root element of a document, or nullptr for a malformed one or one
// without an element. Bytes are read with a leading byte-order mark for
// UTF-8 or UTF-16 (either order) converted to the engine's code page;
// without one they are taken as code-page bytes.
std::unique_ptr<TXMLNode> ReadXMLText(std::string_view Text);
std::unique_ptr<TXMLNode> ReadXMLBytes(std::string_view Bytes);
std::unique_ptr<TXMLNode> ReadXMLFile(const std::filesystem::path& FileName);
// A record of a framework archive (gfx/archives.h), opened read-only for
// the read; nullptr when it cannot be read.
std::unique_ptr<TXMLNode> ReadXMLArchiveFile(std::string_view Key, const std::filesystem::path& ArchiveFileName);

// ---- file-name aliases and media links ------------------------------------------------------
// A media link names a file relative to the program folder, or an archive
// file and a record key joined by "|". Aliases let a short name stand for a
// file path (they bypass the program folder).
struct TFileNameAlias {
  std::string Alias, FileName;
};

class TFileNameAliases {
 public:
  void Define(std::string_view Alias, std::string_view AFileName);  // replaces an existing alias's file
  void Undefine(std::string_view Alias);
  std::string FileName(std::string_view Alias);  // empty when not defined
  int Count() const { return static_cast<int>(Items.size()); }

 private:
  int Find(std::string_view Alias);  // sorts first when dirty; -1
  std::vector<TFileNameAlias> Items;
  bool SearchDirty = false;
};
TFileNameAliases& FileNameAliases();

// The folder that relative links start from; the host sets it to the game
// folder. Empty at start.
std::filesystem::path& GfxProgramFolder();

// At least 3 characters, and the first "|" neither first nor last.
bool LinkIsArchived(std::string_view Link);
// The file part: an alias's file name as stored, or the trimmed text with
// "/" turned into "\\", one leading "\\" dropped, after the program folder.
// Returned as an engine text; MediaPath() makes the file-system path.
std::string LinkFilePath(std::string_view Link);
std::string LinkArchiveKey(std::string_view Link);  // after the first "|", trimmed
std::string LinkItemName(std::string_view Link);    // the file part without alias or folder
// An engine path text with "\\" separators as a file-system path.
std::filesystem::path MediaPath(std::string_view Path);
std::unique_ptr<TXMLNode> ReadXMLLink(std::string_view Link);
int ParseIntText(std::string_view Text, int Default);
bool ParseBoolText(std::string_view Text, bool Default);
float ParseFloatText(std::string_view Text, float Default = 0);

// ---- bitmap files ---------------------------------------------------------------------------
// A handler turns the bytes of a picture file into a 32-bit surface and
// back. The registry maps extensions (with their dot, ASCII case ignored)
// to handlers it does not own.

// Where decoded A8R8G8B8 rows go: called once the picture is decoded, with
// its size; returns the first row and sets Pitch (bytes from row to row),
// or nullptr to give up. Lets a picture land in its texture page directly.
using TBitmapTarget = std::function<std::uint32_t*(int Width, int Height, int& Pitch)>;

class TGfxCustomBitmap {
 public:
  TGfxCustomBitmap() = default;
  virtual ~TGfxCustomBitmap() = default;
  TGfxCustomBitmap(const TGfxCustomBitmap&) = delete;
  TGfxCustomBitmap& operator=(const TGfxCustomBitmap&) = delete;

  // Dest is changed only once the picture has been decoded.
  bool LoadFromStream(std::string_view Extension, std::string_view Bytes, TSystemSurface& Dest);
  virtual bool LoadInto(std::string_view Extension, std::string_view Bytes, const TBitmapTarget& Target) = 0;
  // Appends the encoded picture to Out.
  virtual bool SaveToStream(std::string_view Extension, std::string& Out, const TSystemSurface& Source) = 0;
  std::string Desc = "Unknown Bitmap";
};

struct TBitmapAssociation {
  std::string Extension;
  TGfxCustomBitmap* Handler = nullptr;
};

class TGfxBitmapManager {
 public:
  bool RegisterExt(std::string_view Extension, TGfxCustomBitmap* Handler);  // false when taken
  void UnregisterExt(std::string_view Extension);
  TGfxCustomBitmap* AssociatedHandler(std::string_view Extension) const;
  bool LoadFromStream(std::string_view Extension, std::string_view Bytes, TSystemSurface& Dest);
  bool SaveToStream(std::string_view Extension, std::string& Out, const TSystemSurface& Source);
  // The extension decides the handler: a name without a registered one
  // fails before the file is opened.
  bool LoadFromFile(const std::filesystem::path& FileName, TSystemSurface& Dest);
  bool LoadFromFile(const std::filesystem::path& FileName, const TBitmapTarget& Target);
  bool SaveToFile(const std::filesystem::path& FileName, const TSystemSurface& Source);
  const std::vector<TBitmapAssociation>& Associations() const { return Items; }

 private:
  std::vector<TBitmapAssociation> Items;  // registration order
};
TGfxBitmapManager& GfxBitmapManager();

// The extensions of picture files, in registration order.
extern const std::array<std::string_view, 19> GfxPictureExtensions;

// ---- images and the image list --------------------------------------------------------------
// An image: a named picture on one or more lockable texture pages, with an
// optional grid of equal patterns cut out of the pages.
class TGfxImage {
 public:
  TGfxImage() = default;
  virtual ~TGfxImage();
  TGfxImage(const TGfxImage&) = delete;
  TGfxImage& operator=(const TGfxImage&) = delete;

  std::string Name;
  int PatternCount = -1;
  TPoint2px PatternSize;  // (0, 0): drawn through pixel mappings instead
  TPoint2px VisibleSize;
  bool MipMapping = false;
  TGfxPixelFormat PixelFormat = apf_Unknown;  // requested for new pages
  bool DynamicImage = false;

  int InsertTexture();                                        // an uninitialised page from the factory; its index or -1
  TGfxLockableTexture* InsertTexture(int Width, int Height);  // initialised; nullptr on failure
  TGfxLockableTexture* Texture(int Index) const;              // nullptr out of range
  int TextureCount() const { return static_cast<int>(Textures.size()); }
  int IndexOfTexture(const TGfxCustomTexture* Sample) const;
  void RemoveTexture(int Index);
  void RemoveAllTextures();

  bool LoadFromFile(const std::filesystem::path& FileName);
  // The image record (format byte, pattern and page sizes, then the pages'
  // rows); a record whose data is short or inconsistent leaves no pages.
  bool LoadFromStream(std::string_view Bytes);
  bool SaveToStream(std::string& Out);  // the record of the pages as they are
  // An image record of an archive (gfx/archives.h), authorized for the
  // read on behalf of the image; the path form opens the file read-only.
  bool LoadFromArchive(std::string_view Key, TGfxArchive& Archive);
  bool LoadFromArchive(std::string_view Key, const std::filesystem::path& Archive);

  // The page of Pattern and its texture coordinates; -1 (Mapping untouched)
  // when the pattern lies beyond the pages or the pattern size is not set.
  int RetrieveTex(int Pattern, TPoint4& Mapping) const;
  int RetrieveTex(int Pattern, const TRect& SrcRect, bool Mirror, bool Flip, TPoint4& Mapping) const;

  virtual void HandleDeviceReset();
  virtual void HandleDeviceLost();

 private:
  int FindPattern(int Pattern, int& Column, int& Row) const;
  std::vector<std::unique_ptr<TGfxLockableTexture>> Textures;
};

// The images of a device, each at a stable index; removed entries stay as
// holes that the next image fills.
class TGfxImages {
 public:
  TGfxImages();   // subscribes to device destroy, reset and lost
  ~TGfxImages();  // unsubscribes its class, frees the images
  TGfxImages(const TGfxImages&) = delete;
  TGfxImages& operator=(const TGfxImages&) = delete;

  // Name empty: the file name without folder and extension.
  int AddFromFile(const std::filesystem::path& FileName, std::string_view Name, bool MipMapping);
  int AddFromFileEx(const std::filesystem::path& FileName, std::string_view Name, TGfxPixelFormat PixelFormat,
                    bool MipMapping, bool DynamicImage);
  int AddFromArchive(std::string_view Key, const std::filesystem::path& Archive, std::string_view Name,
                     bool MipMapping);
  int AddFromArchiveEx(std::string_view Key, const std::filesystem::path& Archive, std::string_view Name,
                       TGfxPixelFormat PixelFormat, bool MipMapping, bool DynamicImage);
  int AddFromArchive(std::string_view Key, TGfxArchive& Archive, std::string_view Name, bool MipMapping);
  int AddFromArchiveEx(std::string_view Key, TGfxArchive& Archive, std::string_view Name,
                       TGfxPixelFormat PixelFormat, bool MipMapping, bool DynamicImage);
  int Include(std::unique_ptr<TGfxImage> Element);  // stored in the first hole, else appended; -1 for none
  int IndexOf(const TGfxImage* Element) const;
  void Remove(int Index);  // leaves a hole; other indexes stay valid
  void RemoveAll();
  int IndexOf(std::string_view Name);  // ASCII case ignored; -1
  TGfxImage* Image(std::string_view Name);
  TGfxImage* Items(int Index) const;  // nullptr out of range or for a hole
  int ItemCount() const { return static_cast<int>(Images.size()); }
  void MarkSearchDirty() { SearchDirty = true; }
  // The image by name: from the list, else loaded as the image catalogue
  // (gfx/catalogues.h) describes it (OnItemLoad before, OnItemFail when it
  // is unknown or does not load). An archive named there is opened once in
  // the list's own read-only archive and kept open for the next image.
  int Resolve(std::string_view Name);
  TGfxArchive& Archive() { return *FArchive; }
  TResourceProcessEvent OnItemLoad, OnItemFail;

 private:
  int Store(std::unique_ptr<TGfxImage> Image);
  void Rebuild();
  std::vector<std::unique_ptr<TGfxImage>> Images;
  std::vector<int> SearchObjects;  // indexes of the images, sorted by name
  bool SearchDirty = false;
  std::unique_ptr<TGfxArchive> FArchive;
};

// ---- bitmap fonts ---------------------------------------------------------------------------
// Pair kerning: shifts of -128..127 pixels (unscaled) per pair of UTF-16
// code units.
class TFontLetterGroups {
 public:
  TFontLetterGroups();
  void Spec(int Code1, int Code2, int AShift);  // ignored for a negative code
  int GetShift(int Code1, int Code2) const;     // 0 when unknown
  void CopyFrom(const TPointList& Source);      // (x, y) the codes, data the shift

 private:
  std::vector<std::int8_t> HashArray;  // both codes below 256
  TPointList ExtArray;
};

// One glyph in pixels of the font image; width or height below 1: absent.
struct TFontEntry {
  int top = 0, x = 0, y = 0, width = 0, height = 0, leading = 0, trailing = 0;
};

struct TFontTag {
  std::string Name;
  TColor2 Colors{};
  std::uint32_t Style = 0;
};

class TGfxFonts;
class TGfxFont;

// Instead of drawing a glyph: the font, its image, the glyph's rectangle in
// the image, the rounded screen rectangle and the four corner colours.
using TCustomTextEvent = std::function<void(TGfxFont& Sender, TGfxImage* Image, const TRect& SrcRect,
                                            const TRect& DestRect, const TColor4& Colors, void* User)>;

// A bitmap font drawn from glyph rectangles of one image of the image list.
// Texts are engine texts, mapped to UTF-16 code units through the engine's
// code page. A "<name>" in a text switches to the colours of tag "name",
// "</>" switches back.
class TGfxFont {
 public:
  explicit TGfxFont(TGfxFonts* AOwner);
  TGfxFont(const TGfxFont&) = delete;
  TGfxFont& operator=(const TGfxFont&) = delete;

  static constexpr int StackSize = 16;
  TGfxFonts* Owner() const { return FOwner; }
  std::string Name;
  TFontLetterGroups Kernings;
  int ImageIndex = -1;
  std::string ParaSet = "\n";
  std::string DivSet = "\r \b";
  TPoint2px FontSize;
  float Scale = 1.0f;
  float Kerning = -1.0f;
  float Whitespace = 5.0f;
  float Linespace = 2.0f;

  const TFontEntry& Entry(int Code) const { return Entries[static_cast<std::size_t>(Code & 0xFFFF)]; }
  // Loads the font description (an XML file or archive record) into the
  // glyph table; entries it does not name stay as they were.
  bool ParseLink(std::string_view Link);
  bool ParseXML(const TXMLNode& Root);

  void TextOut(const TPoint2& Pos, std::string_view Text, const TColor2& Colors, float Alpha);
  void CustomOut(const TPoint2& Pos, std::string_view Text, const TColor2& Colors, float Alpha,
                 const TCustomTextEvent& Event, void* User);
  // Centred on Pos (rounded, halves to even); MidH centres across only;
  // MidFF keeps fractions.
  void TextMid(const TPoint2px& Pos, std::string_view Text, const TColor2& Colors, float Alpha);
  void TextMidH(const TPoint2px& Pos, std::string_view Text, const TColor2& Colors, float Alpha);
  void TextMidF(const TPoint2& Pos, std::string_view Text, const TColor2& Colors, float Alpha);
  void TextMidFF(const TPoint2& Pos, std::string_view Text, const TColor2& Colors, float Alpha);
  // Word-wrapped paragraphs within Size.x (not clipped below), justified
  // except for the last line of a paragraph; a paragraph starts Paragraph.x
  // in and Paragraph.y below the line before. Words end at DivSet and
  // ParaSet characters; a ParaSet character starts a paragraph.
  void TextRect(const TPoint2& Pos, const TPoint2& Size, const TPoint2& Paragraph, std::string_view Text,
                const TColor2& Colors, float Alpha);
  // One rectangle per character, drawn or skipped, from x 0.
  void TextRects(std::string_view Text, TRectList& List);
  TPoint2 TextExtent(std::string_view Text) const;
  float TextWidth(std::string_view Text) const { return TextExtent(Text).x; }
  float TextHeight(std::string_view Text) const { return TextExtent(Text).y; }
  int TexWidth(std::string_view Text) const;  // rounded, halves to even
  int TexHeight(std::string_view Text) const;

  void SaveState();
  void RestoreState();
  void ClearStates() { StateCount = 0; }

 private:
  struct Tstyle {
    TColor2 Colors{};
    std::uint32_t Style = 0;
  };
  struct Tstate {
    int ImageIndex = -1;
    TPoint2px FontSize;
    std::string DivSet, ParaSet;
    float Scale = 1, Kerning = 0, Whitespace = 0, Linespace = 0;
  };
  void PushStyle(const TColor2& Colors, std::uint32_t Style);
  void PopStyle();
  void ApplyTag(std::string_view Tag);  // "/" pops; a known tag pushes its colours
  const Tstyle* CurrentStyle() const;
  void Draw(const TPoint2& Pos, std::string_view Text, float Alpha, const TCustomTextEvent* Event = nullptr,
            void* User = nullptr);

  TGfxFonts* FOwner;
  std::vector<TFontEntry> Entries;  // one per UTF-16 code unit
  std::array<Tstyle, StackSize> StyleStack{};
  int StyleCount = 0;
  std::array<Tstate, StackSize> StateStack{};
  int StateCount = 0;
};

class TGfxFonts {
 public:
  TGfxFonts();   // subscribes to device destroy
  ~TGfxFonts();  // unsubscribes its class, frees the fonts
  TGfxFonts(const TGfxFonts&) = delete;
  TGfxFonts& operator=(const TGfxFonts&) = delete;

  TGfxImages* Images = nullptr;  // not owned
  TGfxCanvas* Canvas = nullptr;  // not owned

  // A font over the image ImageName with the description at DescLink; -1
  // (and no font) when the image or the description is missing.
  int Insert(std::string_view DescLink, std::string_view ImageName);
  void RemoveFont(int Index);
  void RemoveAll();
  int IndexOf(std::string_view AFontName) const;
  TGfxFont* Font(std::string_view Name) const;
  TGfxFont* Items(int Index) const;  // nullptr out of range
  int Count() const { return static_cast<int>(Fonts.size()); }
  // The font by name: from the list, else inserted as the font catalogue
  // (gfx/catalogues.h) describes it, with its spacing and kerning.
  int Resolve(std::string_view FontName);
  TResourceProcessEvent OnItemLoad, OnItemFail;

  void InsertTag(std::string_view Name, const TColor2& Colors, std::uint32_t Style);
  void RemoveTag(std::string_view Name);
  void RemoveTags();
  const TFontTag* FindTag(std::string_view Name);

 private:
  std::vector<std::unique_ptr<TGfxFont>> Fonts;
  std::vector<TFontTag> Tags;
  bool TagsDirty = false;
};

}  // namespace vm
