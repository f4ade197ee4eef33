// State dumps: the engine's state as stable text lines, for scenarios, tests
// and bug reports. Every line is "KEY VALUE..." in UTF-8; the key names what
// the line is about and is unique within a dump:
//   num NAME WERT KOMMAWERT     a number variable (reals in the engine's form)
//   str NAME "TEXT"             a string variable
//   bool NAME 0|1               a boolean variable
//   console TEXT                a line of the developer console's log (key "console")
//   NAME VALUE                  everything else; texts in double quotes
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vm {

struct Rdumpline {
  std::string key;   // "num score", "timer 3", "gamestate", "console"
  std::string text;  // the whole line, key first
};

// The kinds in the order "all" prints them: vars, console, engine, waits,
// timers, functions, cutscene, textscene, queues, positions, rooms, chars,
// objects, inventory, hover, actiontext, mouse, texts, speech, textentry,
// menu, keys, effects, particles, sound, seams, trace.
const std::vector<std::string>& dumpkinds();

// Appends the lines of one kind, or of every kind for "all"; false for a
// kind that does not exist.
bool dumpstate(std::string_view kind, std::vector<Rdumpline>& out);

// The "trace" kind: the statements handed to docommand since the last
// cleartrace: "traced COUNT", then "trace N CONTEXT|STATEMENT" (N from 1;
// the first 10,000).
void tracestatement(const std::string& context, const std::string& statement);
void cleartrace();

// Looks a line up in the whole state: true when the state holds it exactly;
// otherwise found receives the lines of the same key (none when the state
// has no line of that key).
bool statehasline(const std::string& line, std::vector<std::string>& found);

}  // namespace vm
