// An I/O callback table over bytes in memory, for the reader's tests and
// fuzzer. `chunk` limits what one read call delivers, like a stream that
// hands out data in small pieces.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

#include "unzip/unzip.h"

namespace vxo::testing {

// The bytes are borrowed, so their owner must keep them in place until the last stream is closed.
// Comparing opens with closes after unzCloseArchive shows whether a stream was left behind.
struct MemoryArchive {
  const unsigned char* data = nullptr;
  std::size_t size = 0;
  std::size_t chunk = SIZE_MAX;
  int opens = 0;
  int closes = 0;
};

struct MemoryStream {
  MemoryArchive* archive;
  std::size_t pos = 0;
};

inline ZipIoCallbacks MemoryCallbacks(MemoryArchive* archive) {
  ZipIoCallbacks io{};
  io.opaque = archive;
  io.open = [](void* opaque, const char*, int mode) -> void* {
    if ((mode & ZIP_OPEN_READWRITEMASK) != ZIP_OPEN_READ) return nullptr;
    auto* a = static_cast<MemoryArchive*>(opaque);
    a->opens++;
    return new MemoryStream{a};
  };
  io.read = [](void*, void* stream, void* buffer, std::size_t count) -> std::size_t {
    auto* s = static_cast<MemoryStream*>(stream);
    if (s->pos >= s->archive->size) return 0;
    // The smallest of three limits wins: with size 20, pos 14, chunk 7 and count 100 the call
    // delivers 6 bytes. The test above must come first, because a seek may leave pos beyond size
    // and the unsigned subtraction would then wrap.
    std::size_t n = std::min({count, s->archive->size - s->pos, s->archive->chunk});
    std::memcpy(buffer, s->archive->data + s->pos, n);
    s->pos += n;
    return n;
  };
  io.write = [](void*, void*, const void*, std::size_t) -> std::size_t { return 0; };
  io.tell = [](void*, void* stream) -> std::int64_t {
    return static_cast<std::int64_t>(static_cast<MemoryStream*>(stream)->pos);
  };
  io.seek = [](void*, void* stream, std::int64_t offset, int origin) -> int {
    auto* s = static_cast<MemoryStream*>(stream);
    std::int64_t base;
    switch (origin) {
      case ZIP_SEEK_SET: base = 0; break;
      case ZIP_SEEK_CUR: base = static_cast<std::int64_t>(s->pos); break;
      case ZIP_SEEK_END: base = static_cast<std::int64_t>(s->archive->size); break;
      default: return -1;
    }
    // base is not negative, so only the upper end can overflow, and the comparison catches that
    // before the addition. A target beyond the archive is accepted, and the next read there
    // returns 0.
    if (offset > INT64_MAX - base) return -1;
    std::int64_t target = base + offset;
    if (target < 0) return -1;
    s->pos = static_cast<std::size_t>(target);
    return 0;
  };
  io.close = [](void*, void* stream) -> int {
    auto* s = static_cast<MemoryStream*>(stream);
    s->archive->closes++;
    delete s;
    return 0;
  };
  io.error = [](void*, void*) -> int { return 0; };
  return io;
}

}  // namespace vxo::testing
