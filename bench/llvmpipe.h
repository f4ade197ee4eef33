// The rasterizer threads Mesa's llvmpipe draws with: LP_NUM_THREADS when
// set, else one a processor, which the graphics benchmarks report beside
// their times.
#pragma once

#include <unistd.h>

#include <cstdlib>

namespace vm {

inline double llvmpipethreads() {
  const char* text = std::getenv("LP_NUM_THREADS");
  return text ? std::atof(text) : static_cast<double>(sysconf(_SC_NPROCESSORS_ONLN));
}

}  // namespace vm
