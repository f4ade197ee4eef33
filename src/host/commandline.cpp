// The command line of the program vellumark.
#include <string>

#include "host/mainwin.h"

namespace vm {

// Turns the argument vector into one action plus its settings, and holds the usage text that
// describes both. Help and version end the reading at once, whatever stood before them. A bad
// argument only marks the result and the loop goes on, so a later --help or --version still
// replaces the bad action.
const char* const programusage =
    "usage: vellumark [-devmode] [GAMEFOLDER]\n"
    "       vellumark --help | --version\n"
    "  GAMEFOLDER  the folder that holds data/game.nfo (default: the program's own folder)\n"
    "  -devmode    developer mode, in a window at the game's size (only as the first argument)\n"
    "exit status: 0 the game played to its close, refused by its data or already running;\n"
    "             1 no display, no window, or an error of the window system; 2 bad arguments\n"
    "             or a GAMEFOLDER without a game\n";

Rcommandline readcommandline(int argc, char** argv) {
  Rcommandline out;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      out.action = Rcommandline::Taction::help;
      return out;
    }
    if (arg == "--version") {
      out.action = Rcommandline::Taction::version;
      return out;
    }
    // The position is part of the test: "-devmode games" sets the mode and the folder, while
    // "games -devmode" falls through to the next branch and is bad.
    if (i == 1 && arg == "-devmode") {
      out.developermode = true;
    } else if (arg.empty() || arg[0] == '-' || out.gamefolder) {
      // An option we do not know (-devmode only counts first), or a second
      // folder.
      out.action = Rcommandline::Taction::bad;
    } else {
      out.gamefolder = arg;
    }
  }
  return out;
}

}  // namespace vm
