// The framework's clock and frame timer.
#include "gfx/gfx.h"

#include <algorithm>
#include <cmath>

#include "core/clock.h"
#include "core/convert.h"

namespace vm {

double TGfxTiming::GetTimeValue() {
  // The engine clock is monotonic with sub-millisecond resolution, so the
  // high-precision mode is always the one taken.
  if (FMode == TGfxTimingMode::atmNotStarted) FMode = TGfxTimingMode::atmHighPrecision;
  return engineclock().monotonicms();
}

// The narrowing to 32 bits makes the count wrap after 2^32 ms, about 49.7 days.
std::uint32_t TGfxTiming::GetTickCount() { return static_cast<std::uint32_t>(roundint64(GetTimeValue())); }

void TGfxTiming::Sleep(int milliseconds) { engineclock().sleepms(milliseconds); }

TGfxTimer::TGfxTimer() {
  SetSpeed(60);
  SetMaxFPS(4000);
  QuickSampleTime = GfxTiming().GetTimeValue();
  SlowSampleTime = QuickSampleTime;
}

void TGfxTimer::SetMaxFPS(int value) {
  // Raising zero and negative limits to 1 keeps the division below defined. 4000 gives an interval
  // of 0.25 ms.
  FMaxFPS = value <= 0 ? 1 : value;
  MinInvokeInterval = 1000.0 / FMaxFPS;
}

void TGfxTimer::SetSpeed(float value) {
  FSpeed = (value >= 1) ? value : 1.0f;  // NaN fails the comparison too
  // Steps per millisecond: a speed of 60 gives 0.06.
  ProcessTimeScale = FSpeed / 1000.0;
}

void TGfxTimer::HandleApplicationIdle(bool& Done) {
  Done = false;
  TGfxTiming& clock = GfxTiming();
  const double t = clock.GetTimeValue();

  if (!Enabled) {
    // Both samples follow the clock while disabled, so the pause is not counted as elapsed time on
    // re-enabling.
    QuickSampleTime = t;
    SlowSampleTime = t;
    QuickFrameCount = 0;
    SlowFrameCount = 0;
    clock.Sleep(5);
    return;
  }
  if (t < QuickSampleTime || t < SlowSampleTime) {
    Reset();
    return;
  }

  ++QuickFrameCount;
  ++SlowFrameCount;
  const double quick = t - QuickSampleTime;
  const double slow = t - SlowSampleTime;

  if (slow >= 1000) {
    // Scaled by the real span: 120 frames in 1500 ms give 80.
    FFrameRate = roundint(SlowFrameCount * 1000.0 / slow);
    SlowSampleTime = t;
    SlowFrameCount = 0;
  }
  // Calls closer together than 1 ms are pooled, and FLatency is then their average.
  if (quick >= 1) {
    FLatency = QuickFrameCount > 0 ? quick / QuickFrameCount : 0;
    // The cap limits catching up after a stall: one second at speed 60 would be 60 steps but adds
    // only 8.
    const double delta = std::min(quick * ProcessTimeScale, 8.0);
    // Time during which nobody called Process does not count as game time.
    if (Processed) {
      DeltaAccum = static_cast<float>(DeltaAccum + delta);
      Processed = false;
    }
    QuickSampleTime = t;
    QuickFrameCount = 0;
  }

  if (OnTimer) OnTimer(*this);

  // Intervals of 2 ms or less, meaning limits of 500 FPS and up, never sleep here.
  if (MinInvokeInterval > 2.0) {
    const double t2 = clock.GetTimeValue();
    if (t2 < QuickSampleTime || t2 < SlowSampleTime) {
      Reset();
      return;
    }
    const double spent = t2 - QuickSampleTime;
    if (spent >= MinInvokeInterval) return;
    const int ms = roundint(MinInvokeInterval - spent);
    if (ms > 0) clock.Sleep(ms);
  }
}

void TGfxTimer::Process() {
  Processed = true;
  // Only whole steps run: 2.7 calls OnProcess twice and leaves 0.7 for later. With SingleCallOnly
  // it runs once and the remainder is dropped.
  int n = truncint(DeltaAccum);
  if (n < 1) return;
  if (SingleCallOnly) {
    n = 1;
    DeltaAccum = 0;
  }
  if (OnProcess) {
    for (int i = 0; i < n; ++i) OnProcess(*this);
  }
  DeltaAccum = SingleCallOnly ? 0.0f : DeltaAccum - std::trunc(DeltaAccum);
}

void TGfxTimer::Reset() {
  DeltaAccum = 0;
  QuickSampleTime = GfxTiming().GetTimeValue();
  SlowSampleTime = QuickSampleTime;
  QuickFrameCount = 0;
  SlowFrameCount = 0;
}

TGfxTiming& GfxTiming() {
  // Built on first use. The TGfxTimer constructor calls this, so the clock exists before the timer
  // does.
  static TGfxTiming timing;
  return timing;
}

TGfxTimer& GfxTimer() {
  static TGfxTimer timer;
  return timer;
}

}  // namespace vm
