// Helpers over the screen-effect and bolt state.
#include "state/visualeffects.h"

#include <algorithm>

#include "core/clock.h"
#include "state/globals.h"

namespace vm {

// Keeps effect values in range: alpha and the heat line count are clamped before use, and bolt
// points are scattered along a line without writing past their array.
Cardinal alphabits(int alpha) { return static_cast<Cardinal>(std::clamp(alpha, 0, 255)) << 24; }

int heatlinecount() { return std::clamp<int>(g.gameheight, 0, decltype(g.effects.heatlines)::high); }

void boltreshape(Rbolt& b) {
  // With 3 points s is 0.25, so they scatter around t = 0.25, 0.5 and 0.75, between the ends.
  const double s = 1.0 / (b.points + 1);
  const int points = std::clamp<int>(b.points, 0, decltype(b.now)::high);
  for (int k = 1; k <= points; ++k) {
    const double t = k * s + (random(100) - 50) / 100.0 * s;
    const double x = b.x1 + (b.x2 - b.x1) * t + random(b.jitter) - b.jitter / 2.0;
    const double y = b.y1 + (b.y2 - b.y1) * t + random(b.jitter) - b.jitter / 2.0;
    b.now[k] = TPoint2{static_cast<Single>(x), static_cast<Single>(y)};
  }
}

}  // namespace vm
