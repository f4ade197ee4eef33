// The loader's member targets: one member of game.dat read into a fresh
// state by its reader. Broken data may fail the read, but every error the
// loader reports must name the member and the line ("game.00N, line L: "),
// since that is all a game author gets to find the fault.
#pragma once

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>
#include <string_view>

#include "fuzzing.h"
#include "loader/loader_local.h"
#include "state/globals.h"

namespace vm::fuzz {

inline bool namesmemberandline(std::string_view text, const std::string& member) {
  const std::string head = member + ", line ";
  if (text.substr(0, head.size()) != head) return false;
  std::size_t p = head.size();
  const std::size_t digits = p;
  while (p < text.size() && std::isdigit(static_cast<unsigned char>(text[p]))) ++p;
  return p > digits && text.substr(p, 2) == ": ";
}

template <class F>
void readmember(const char* name, const std::uint8_t* data, std::size_t size, F read) {
  resetglobals();
  Tmember m(name, std::string(reinterpret_cast<const char*>(data), size));
  Tloadcontext c;
  try {
    read(m, c);
  } catch (const TEngineError& e) {
    check(namesmemberandline(e.what(), name));
  } catch (const std::exception&) {
    check(false);  // the loader would report it without member and line
  }
  // Nothing the input allocated outlives it: libFuzzer runs an input whose
  // allocations outnumber its frees a second time, to look for a leak.
  resetglobals();
}

}  // namespace vm::fuzz
