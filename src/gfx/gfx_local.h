// Insides of the graphics framework shared by its files and its providers;
// the rest of the engine includes gfx/gfx.h only.
#pragma once

#include "gfx/gfx.h"

namespace vm {

// Whether one DrawIndexedTriangles call may enter a batch of the given
// capacities at all: counts not negative, every index inside 0..NoVertices-1,
// and the whole call within the capacities. A provider drops a call that
// does not fit (after flushing nothing): one call never spans two batches.
bool TrianglesFit(const int* Indices, int NoVertices, int NoTriangles, int VertexCapacity, int IndexCapacity);

// The global event registry and its thirteen providers, made in their fixed
// order by the start-up (or on first use) and freed by the shutdown.
void makeglobalevents();
void freeglobalevents();

// The bytes of record Key in the archive file, opened read-only for the
// read and authorized on behalf of Sender.
bool readarchiverecord(const std::filesystem::path& Archive, std::string_view Key, std::string& Bytes,
                       void* Sender = nullptr);
// Called by an archive write halfway through its temporary file; lets the
// tests cut a write short.
std::function<void()>& archivewritehook();

// The text with every "/" turned into a backslash, the separator of archive keys
// and media links.
std::string backslashed(std::string_view s);

// The whole file, opened read-only; false when it cannot be read.
bool readwholefile(const std::filesystem::path& FileName, std::string& Bytes);

// Channel bytes of an A8R8G8B8 colour.
inline int alphaof(std::uint32_t c) { return static_cast<int>(c >> 24); }
inline int redof(std::uint32_t c) { return static_cast<int>((c >> 16) & 0xFF); }
inline int greenof(std::uint32_t c) { return static_cast<int>((c >> 8) & 0xFF); }
inline int blueof(std::uint32_t c) { return static_cast<int>(c & 0xFF); }
inline std::uint32_t makeargb(int a, int r, int g, int b) {
  return (static_cast<std::uint32_t>(a & 0xFF) << 24) | (static_cast<std::uint32_t>(r & 0xFF) << 16) |
         (static_cast<std::uint32_t>(g & 0xFF) << 8) | static_cast<std::uint32_t>(b & 0xFF);
}

}  // namespace vm
