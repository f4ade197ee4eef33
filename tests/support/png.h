// PNG files of A8R8G8B8 pixels for tests and benchmarks (golden pictures,
// read-back dumps), through libpng's simplified interface.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vm {

// Rows from the top, Width pixels each; alpha kept. False on any failure.
bool writepng(const std::string& path, int width, int height, const std::uint32_t* argb);
bool readpng(const std::string& path, int& width, int& height, std::vector<std::uint32_t>& argb);

}  // namespace vm
