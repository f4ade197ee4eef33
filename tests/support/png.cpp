// PNG reading and writing over libpng's simplified interface: the BGRA byte
// order in memory is exactly a little-endian A8R8G8B8 pixel.
#include "support/png.h"

#include <png.h>

#include <cstring>

namespace vm {

// Moves 32-bit pixels between memory and PNG files, using one format and a stride of width * 4
// bytes both ways, so readpng returns the layout writepng takes.
bool writepng(const std::string& path, int width, int height, const std::uint32_t* argb) {
  if (width < 1 || height < 1 || !argb) return false;
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(width);
  image.height = static_cast<png_uint_32>(height);
  image.format = PNG_FORMAT_BGRA;
  return png_image_write_to_file(&image, path.c_str(), 0, argb, width * 4, nullptr) != 0;
}

bool readpng(const std::string& path, int& width, int& height, std::vector<std::uint32_t>& argb) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
  // Set after the begin call, which fills in the file's own format; libpng then converts to four
  // bytes a pixel.
  image.format = PNG_FORMAT_BGRA;
  argb.assign(static_cast<std::size_t>(image.width) * image.height, 0);
  if (!png_image_finish_read(&image, nullptr, argb.data(), static_cast<png_int_32>(image.width * 4), nullptr)) {
    png_image_free(&image);
    return false;
  }
  // The caller's sizes change only on success, while a failed decode has already resized argb.
  width = static_cast<int>(image.width);
  height = static_cast<int>(image.height);
  return true;
}

}  // namespace vm
