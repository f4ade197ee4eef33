// The zlib data codec: streams in the zlib format (RFC 1950) and the zlib
// variant of CRC-32. Plain functions over memory; implemented by the
// platform over the zlib library (platform/deflate.cpp).
#pragma once

#include <cstddef>
#include <cstdint>

namespace vm {

// CRC-32 of Count bytes; 0 for no bytes.
std::uint32_t zlibcrc32(const void* Data, std::size_t Count);
// Compresses Source into Dest at Level (0 fastest, 1 the library default,
// 2 best); the number of bytes written, or -1 when Dest is too small or
// the library fails.
long long zlibpack(const void* Source, std::size_t SourceSize, void* Dest, std::size_t DestCapacity, int Level);
// Decompresses one whole zlib stream into Dest; the number of bytes
// produced, or -1 for a damaged or truncated stream, one with bytes after
// its end, or one that does not fit into DestCapacity.
long long zlibunpack(const void* Source, std::size_t SourceSize, void* Dest, std::size_t DestCapacity);

}  // namespace vm
