// What the engine's first subsystems call beyond themselves, behind small
// interfaces: the host window's services and the framework's image list.
// Each has a headless implementation, installed until the host puts the real
// one in place, so that the state, the loader, the interpreter and the logic
// step run without a window. (The audio layer and the zip component have
// their own headers in platform/.)
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace vm {

// Services of the main window.
class Thostservices {
 public:
  virtual ~Thostservices() = default;
  // Draws one frame (the loader's progress repaint); may run logic steps.
  virtual void timerevent() = 0;
  // A modal message box with one OK button; headless: a line on stderr.
  virtual void messagebox(const std::string& text, const std::string& caption, bool error) = 0;
  // Asks the main window to close (the program ends once it has closed).
  virtual void requestclose() = 0;
  // The frame timer's Speed (logic calls per second).
  virtual float timerspeed() = 0;
  virtual void settimerspeed(float speed) = 0;
};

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

// The headless host: records what it is asked, never draws.
class Theadlesshost : public Thostservices {
 public:
  void timerevent() override;
  void messagebox(const std::string& text, const std::string& caption, bool error) override;
  void requestclose() override { closerequested = true; }
  float timerspeed() override { return speed; }
  void settimerspeed(float s) override { speed = s; }

  bool closerequested = false;
  float speed = 50.0f;
  int repaints = 0;
  std::function<void()> onrepaint;    // runs at each repaint (e.g. to trace the status text)
  std::vector<std::string> messages;  // texts of the message boxes
  bool echo = true;                   // message boxes also go to stderr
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

Thostservices& host();
void sethost(Thostservices* services);  // nullptr restores the headless host
Theadlesshost& headlesshost();
Timagelist& imagelist();
void setimagelist(Timagelist* list);  // nullptr restores the headless list

}  // namespace vm
