// The 2D graphics framework, independent of the rendering provider. So far:
// its clock and frame timer.
//
// The framework's clock and frame timer, which drive the main loop: every
// idle pass of the host loop fires OnTimer once (a frame), and Process fires
// OnProcess once per accumulated 1/Speed seconds of wall time (a logic step),
// at most 8 times a pass. MaxFPS caps the passes per second by sleeping.
#pragma once

#include <cstdint>
#include <functional>

namespace vm {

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

}  // namespace vm
