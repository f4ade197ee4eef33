// Fuzz target: a font description and texts measured with it. The first
// line is a text to measure (tags and all), the rest the description.
#include <cmath>

#include "fuzzing.h"
#include "gfx/gfx.h"

using namespace vm;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Tinput in(data, size);
  const std::string text(in.part());
  const auto root = ReadXMLBytes(in.rest());
  if (!root) return 0;
  static TGfxFont font(nullptr);  // the glyph table is large; entries are overwritten per run
  fuzz::check(font.ParseXML(*root));
  font.Kernings.Spec(65, 66, -2);
  const TPoint2 extent = font.TextExtent(text);
  fuzz::check(!std::isnan(extent.x) && extent.y == static_cast<float>(font.FontSize.y) * font.Scale);
  fuzz::check(font.TextWidth("") == 0);
  font.TextOut(MakePoint2(0, 0), text, TColor2{0xFFFFFFFFu, 0xFF000000u}, 1);  // no owner: draws nothing
  return 0;
}
