// The host window's services as the engine calls them, and the headless
// host installed until the real window puts itself in place, so that the
// state, the loader, the interpreter and the logic step run without a window.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/base.h"

namespace vm {

// Services of the main window.
class Thostservices {
 public:
  virtual ~Thostservices() = default;
  // The loader's progress repaint: draws one whole frame; may run logic
  // steps.
  virtual void repaint() = 0;
  // A modal message box with one OK button; headless: a line on stderr.
  virtual void messagebox(const std::string& text, const std::string& caption, bool error) = 0;
  // Asks the main window to close (the program ends once it has closed).
  virtual void requestclose() = 0;
  // The frame timer's Speed (logic calls per second).
  virtual float timerspeed() = 0;
  virtual void settimerspeed(float speed) = 0;
  // The width in pixels of a text in the system font (font 100).
  virtual int systemtextwidth(const std::string& text) = 0;
  // The frame timer's measured frame rate (frames per second); a host that
  // draws no frames reports the nominal 50.
  virtual int framerate() { return 50; }
  // Where the system's mouse cursor is now, in the window's client area in
  // drawable pixels (the units of the viewport); none when the host cannot
  // tell, and the interface then draws its cursor at the last mouse position
  // the input handlers had.
  virtual std::optional<TPoint> clientcursor() { return std::nullopt; }
  // Whether a close of the main window was asked for and accepted.
  virtual bool closeasked() const { return false; }
  // Takes the room-change snapshot that the blend transitions draw over the
  // next room: the shown picture into the transition target. A host that
  // draws nothing has no picture to take.
  virtual void roomsnapshot() {}
  // Moves the system's pointer along one axis (horizontal: x, else y) to a
  // position of the client area in drawable pixels, keeping its place on the
  // other axis; the window then reports the move as any other. A host
  // without a pointer does nothing.
  virtual void placepointer(bool /*horizontal*/, int /*position*/) {}
  // The input-device flags of the touch screens and pens the system has
  // (1 a touch machine, then 2 integrated touch, 4 external touch, 8
  // integrated pen, 16 external pen, 32 multi-input, 64 ready); 0 for none.
  virtual Byte touchflags() { return 0; }
};

// The headless host: records what it is asked, never draws.
class Theadlesshost : public Thostservices {
 public:
  void repaint() override;
  void messagebox(const std::string& text, const std::string& caption, bool error) override;
  void requestclose() override { closerequested = true; }
  float timerspeed() override { return speed; }
  void settimerspeed(float s) override { speed = s; }
  // Without a window there is no system font: every character counts as
  // systemcharwidth pixels.
  int systemtextwidth(const std::string& text) override { return systemcharwidth * static_cast<int>(text.size()); }
  std::optional<TPoint> clientcursor() override { return cursor; }
  bool closeasked() const override { return closerequested; }
  void roomsnapshot() override { ++snapshots; }
  void placepointer(bool horizontal, int position) override { placed.push_back({horizontal, position}); }

  static constexpr int systemcharwidth = 8;
  bool closerequested = false;
  float speed = 50.0f;
  int repaints = 0;
  int snapshots = 0;                  // room-change snapshots asked for
  std::function<void()> onrepaint;    // runs at each repaint (e.g. to trace the status text)
  std::vector<std::string> messages;  // texts of the message boxes
  bool echo = true;                   // message boxes also go to stderr
  std::optional<TPoint> cursor;       // the cursor a test puts in the client area
  struct Rplacement {
    bool horizontal;
    int position;
    bool operator==(const Rplacement&) const = default;
  };
  std::vector<Rplacement> placed;     // pointer moves asked for, in order (none is made)
};

Thostservices& host();
void sethost(Thostservices* services);  // nullptr restores the headless host
Theadlesshost& headlesshost();

}  // namespace vm
