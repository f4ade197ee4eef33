// Settings files (key = value lines) and the developer console's log.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace vm {

// Lines of key " = " value in folder / file (a plain file name); the last
// line of the key wins. A missing folder, file or key reads "-1".
std::string readsetting(std::string_view file, const std::filesystem::path& folder, std::string_view key);
// Rewrites every line of the key (or appends one) through a temporary file and
// a rename, so a failed write keeps the old file (and raises the input/output
// error); CR or LF in the key or value become blanks. Returns 1.
int writesetting(std::string_view file, const std::filesystem::path& folder, std::string_view key,
                 std::string_view value);
// Appends a line to the developer console's log (at most 100 lines, the
// oldest dropped) and recounts console.maxpos, the lines not beginning with "¦".
void consoleadd(std::string_view line);
// One of the engine's own notices: the line with "¦" (byte 166) before it,
// which keeps it out of console.maxpos.
void consolenotice(std::string_view text);

}  // namespace vm
