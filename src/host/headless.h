// The engine without a window: frames that draw nothing, on the real or a
// simulated clock, for the headless runner, tests and benchmarks.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace vm {

class TGfxTimer;
class Tsimulatedclock;

// The timer's OnProcess: advances stepcounter (1..49, then 0) and runs one
// logic step.
void timerprocess();

// One frame that draws nothing: the loading screen's state changes, then
// the logic steps that are due.
void headlessframe(TGfxTimer& timer);

struct Theadlessrun {
  std::filesystem::path gamefolder;  // holds data/
  bool developermode = false;
  bool realtime = false;              // the system clock instead of a simulated one
  int stepsingame = 0;                // logic steps to run once the game is in "ingame"
  bool keeptemp = false;              // leave the temp game folder at the end
  std::optional<std::uint32_t> seed;  // else seeded from the clock
};

// A game started headless: the state of the process (g) is the game's while
// the object lives. The clock is simulated unless the run asks for real time,
// and the system clock returns when the object goes; so does the game's
// marker, temp folder and single-instance lock.
class Theadlessgame {
 public:
  explicit Theadlessgame(const Theadlessrun& run);
  ~Theadlessgame();
  Theadlessgame(const Theadlessgame&) = delete;
  Theadlessgame& operator=(const Theadlessgame&) = delete;

  // Loads the game and runs frames until it is in game. Returns 0 in game,
  // else the exit status (2 bad game folder, 1 a start that failed);
  // messages go to stderr.
  int start();
  // Runs n logic steps in game, each 20 ms of clock time (slept on the real
  // clock). Nothing runs once the game has asked to close.
  void step(int n = 1);
  // A statement as the developer console runs it: no script context.
  void exec(const std::string& statement);
  // Appends a block such as "{setnum(a;1)}" to the event queue.
  void queue(const std::string& block);
  bool closerequested() const;

 private:
  Theadlessrun run_;
  std::unique_ptr<Tsimulatedclock> clock_;
  bool started_ = false;
};

// Starts the game, runs it until it is in game (and stepsingame further
// steps), or until the start fails, and prints the developer console's log;
// returns the exit status (0 in game). Messages go to stderr.
int runheadless(const Theadlessrun& run);

}  // namespace vm
