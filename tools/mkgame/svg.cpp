// Pictures drawn from SVG documents: librsvg renders them through cairo, and
// the premultiplied pixels become the straight RGBA of the builder's PNGs.
#include <cairo.h>
#include <librsvg/rsvg.h>

#include <cmath>
#include <memory>
#include <tuple>

#include "mkgame/mkgame_local.h"

namespace vm::mkgame {

namespace {

// One deleter serves three kinds of pointer, the overload being picked by the pointer's type.
// unique_ptr skips it for null, so a failed load releases nothing.
struct Tunref {
  void operator()(RsvgHandle* h) const { g_object_unref(h); }
  void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
  void operator()(cairo_t* c) const { cairo_destroy(c); }
};

// Takes over the error: the message is copied before the GError is freed, so the caller must not
// touch it afterwards.
std::string errortext(GError* error) {
  std::string text = error != nullptr && error->message != nullptr ? error->message : "unknown fault";
  if (error != nullptr) g_error_free(error);
  return text;
}

// The document's own size in pixels: its width and height, else its view box.
std::pair<int, int> ownsize(RsvgHandle* handle, const std::string& what) {
  double w = 0, h = 0;
  // This fails when the size cannot be turned into pixels, for instance a width in percent; the
  // view box then supplies both numbers.
  if (!rsvg_handle_get_intrinsic_size_in_pixels(handle, &w, &h)) {
    gboolean haswidth = false, hasheight = false, hasviewbox = false;
    RsvgLength width{}, height{};
    RsvgRectangle viewbox{};
    rsvg_handle_get_intrinsic_dimensions(handle, &haswidth, &width, &hasheight, &height, &hasviewbox, &viewbox);
    if (!hasviewbox) fail(what + ": the SVG has no size of its own; give \"size\"");
    w = viewbox.width;
    h = viewbox.height;
  }
  // Rounding up keeps a partly covered last pixel: 100.2 becomes 101.
  const int iw = static_cast<int>(std::ceil(w)), ih = static_cast<int>(std::ceil(h));
  if (!(w > 0) || !(h > 0) || iw > 8192 || ih > 8192) fail(what + ": the SVG's own size is not 1..8192 pixels");
  return {iw, ih};
}

// Undoes cairo's premultiplied ARGB and moves alpha to the low byte, rounding to nearest. With
// 0x80402000, alpha is 128, red (64 * 255 + 64) / 128 = 128 and green 64, giving 0x80400080.
std::uint32_t straight(std::uint32_t argb) {
  const std::uint32_t a = argb >> 24;
  // Fully transparent pixels carry no colour, and dividing by their alpha would be a division by
  // zero.
  if (a == 0) return 0;
  const auto channel = [&](int shift) { return (((argb >> shift) & 0xFF) * 255 + a / 2) / a; };
  return channel(16) << 24 | channel(8) << 16 | channel(0) << 8 | a;
}

}  // namespace

std::string svgpng(const std::string& svg, int width, int height, const std::string& what) {
  GError* error = nullptr;
  const std::unique_ptr<RsvgHandle, Tunref> handle(
      rsvg_handle_new_from_data(reinterpret_cast<const guint8*>(svg.data()), svg.size(), &error));
  if (!handle) fail(what + ": the SVG cannot be read: " + errortext(error));
  // One missing dimension discards the other as well; both then come from the document.
  if (width <= 0 || height <= 0) std::tie(width, height) = ownsize(handle.get(), what);

  const std::unique_ptr<cairo_surface_t, Tunref> surface(
      cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height));
  // cairo reports a failed allocation through the surface's status, not through a null pointer.
  if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) fail(what + ": no room for the picture");
  {
    const std::unique_ptr<cairo_t, Tunref> cr(cairo_create(surface.get()));
    const RsvgRectangle viewport{0, 0, static_cast<double>(width), static_cast<double>(height)};
    if (!rsvg_handle_render_document(handle.get(), cr.get(), &viewport, &error)) {
      fail(what + ": the SVG cannot be drawn: " + errortext(error));
    }
  }
  // Drawing must be flushed before the pixel memory is read directly.
  cairo_surface_flush(surface.get());
  const unsigned char* data = cairo_image_surface_get_data(surface.get());
  const int stride = cairo_image_surface_get_stride(surface.get());
  std::vector<std::uint32_t> pixels;
  pixels.reserve(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
  for (int y = 0; y < height; ++y) {
    // The stride counts bytes and may exceed 4 * width, so each row is located from it.
    const auto* row = reinterpret_cast<const std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
    for (int x = 0; x < width; ++x) pixels.push_back(straight(row[x]));
  }
  return pngbytes(width, height, pixels);
}

}  // namespace vm::mkgame
