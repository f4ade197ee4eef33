// The framework's image list as the image table uses it, and the headless
// list installed until the framework puts the real one in place: it reads
// picture sizes from file headers and loads nothing.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace vm {

// The framework's image list, as the image table uses it.
class Timagelist {
 public:
  virtual ~Timagelist() = default;
  // Loads a picture file under a key; the new image's index, or -1.
  virtual int addfromfile(const std::filesystem::path& file, const std::string& key, bool mipmapping) = 0;
  // Sums of the widths and of the heights of the image's textures.
  virtual int texturewidthsum(int id) = 0;
  virtual int textureheightsum(int id) = 0;
  virtual void remove(int id) = 0;
};

// The headless image list: reads the size of PNG, GIF, BMP and JPEG files
// from their headers, loads nothing.
class Theadlessimagelist : public Timagelist {
 public:
  int addfromfile(const std::filesystem::path& file, const std::string& key, bool mipmapping) override;
  int texturewidthsum(int id) override;
  int textureheightsum(int id) override;
  void remove(int id) override;

  struct Entry {
    std::string key;
    int width = 0, height = 0;
    bool present = false;
  };
  std::vector<Entry> images;
};

Timagelist& imagelist();
void setimagelist(Timagelist* list);  // nullptr restores the headless list

}  // namespace vm
