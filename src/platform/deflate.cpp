// The zlib data codec over the zlib library.
#include "sys/deflate.h"

#include <zlib.h>

#include <algorithm>
#include <limits>

namespace vm {

// Checksums, packs and unpacks whole memory buffers in zlib format. The three functions share no
// state; packing and unpacking return the byte count written, or -1 on failure, so 0 is a valid
// unpacked size.
std::uint32_t zlibcrc32(const void* Data, std::size_t Count) {
  uLong crc = crc32(0, nullptr, 0);
  auto p = static_cast<const Bytef*>(Data);
  while (Count > 0) {
    // zlib takes a uInt length, so a longer buffer goes in pieces, each continuing the running
    // crc.
    const auto n = static_cast<uInt>(std::min<std::size_t>(Count, std::numeric_limits<uInt>::max()));
    crc = crc32(crc, p, n);
    p += n;
    Count -= n;
  }
  return static_cast<std::uint32_t>(crc);
}

long long zlibpack(const void* Source, std::size_t SourceSize, void* Dest, std::size_t DestCapacity, int Level) {
  if (SourceSize > std::numeric_limits<uLong>::max() || DestCapacity > std::numeric_limits<uLong>::max()) return -1;
  // Three steps only: 0 or less gives 1, 1 gives zlib's default, and 2 or more gives 9.
  const int level = Level <= 0 ? 1 : (Level == 1 ? Z_DEFAULT_COMPRESSION : 9);
  // Holds the room on entry and the packed length after success.
  uLongf size = static_cast<uLongf>(DestCapacity);
  if (compress2(static_cast<Bytef*>(Dest), &size, static_cast<const Bytef*>(Source), static_cast<uLong>(SourceSize),
                level) != Z_OK)
    return -1;
  return static_cast<long long>(size);
}

long long zlibunpack(const void* Source, std::size_t SourceSize, void* Dest, std::size_t DestCapacity) {
  if (SourceSize > std::numeric_limits<uInt>::max() || DestCapacity > std::numeric_limits<uInt>::max()) return -1;
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return -1;
  z.next_in = const_cast<Bytef*>(static_cast<const Bytef*>(Source));
  z.avail_in = static_cast<uInt>(SourceSize);
  // A valid stream's end must fit: one byte of spare room tells a stream
  // that would go on from one that ends exactly at the capacity.
  Bytef spare = 0;
  z.next_out = DestCapacity > 0 ? static_cast<Bytef*>(Dest) : &spare;
  z.avail_out = DestCapacity > 0 ? static_cast<uInt>(DestCapacity) : 1;
  int rc = inflate(&z, Z_FINISH);
  long long produced = DestCapacity > 0 ? static_cast<long long>(z.total_out) : 0;
  // A byte landing in spare means the stream is not empty, so it cannot fit.
  if (DestCapacity == 0 && z.total_out > 0) rc = Z_BUF_ERROR;
  // Bytes left after the stream's end also fail the call.
  const bool whole = rc == Z_STREAM_END && z.avail_in == 0;
  inflateEnd(&z);
  return whole ? produced : -1;
}

}  // namespace vm
