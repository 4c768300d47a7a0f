// libFuzzer target for the archive reader: each input is tried as an archive
// in both signature sets, once read in whole pieces and once in small ones,
// and every operation of the reader is driven over what it finds. What the
// reader answers (codes, names, sizes, the bytes it inflates) is written down
// on each reading; the two readings of one set must agree, or the input
// aborts: a stream that hands out its bytes in pieces is still the same
// archive.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "unit/unzip/mem_io.h"
#include "unzip/unzip.h"

namespace {

constexpr std::size_t kMostInflated = std::size_t{1} << 22;

// What one reading saw, one item after the other.
struct Transcript {
  std::string text;
  void Add(long long v) { text += std::to_string(v) + ' '; }
  template <std::size_t N>
  void Add(const char (&s)[N]) { Add(s, strnlen(s, N)); }
  void Add(const char* s, std::size_t n) { text.append(s, n).push_back('\n'); }
};

std::string Drive(const std::uint8_t* data, std::size_t size, int set, std::size_t chunk) {
  Transcript t;
  ZipPrivateSignatures = set;
  vxo::testing::MemoryArchive mem{data, size, chunk};
  ZipIoCallbacks io = vxo::testing::MemoryCallbacks(&mem);
  ZipHandle* h = unzOpenArchive("fuzz", &io);
  if (!h) return "no archive";
  ZipGlobalInfo gi;
  t.Add(unzGetGlobalInfo(h, &gi));
  char comment[300] = {};
  t.Add(unzGetGlobalComment(h, comment, sizeof comment));
  t.Add(comment);
  t.Add(unzGetGlobalComment(h, comment, 3));
  int n = 0;
  for (int err = unzGoToFirstFile(h); err == ZIP_OK && n < 64; err = unzGoToNextFile(h), ++n) {
    char name[256] = {}, extra[64], entryComment[64] = {};
    ZipFileInfo info;
    const int got = unzGetCurrentFileInfo(h, &info, name, sizeof name, extra, sizeof extra, entryComment, sizeof entryComment);
    t.Add(got);
    if (got != ZIP_OK) break;
    t.Add(name);
    t.Add(entryComment);
    t.Add(static_cast<long long>(info.uncompressedSize));
    t.Add(static_cast<long long>(info.crc));
    ZipEntryPosition pos;
    t.Add(unzGetEntryPosition(h, &pos));
    t.Add(static_cast<long long>(unzGetCentralOffset(h)));
    int method = 0, level = 0;
    const char* password = (info.flag & 1) ? "secret" : nullptr;
    const int opened = unzOpenCurrentFile(h, &method, &level, n % 3 == 2, password);
    t.Add(opened);
    if (opened == ZIP_OK) {
      t.Add(method);
      t.Add(unzGetLocalExtraField(h, nullptr, 0));
      char localExtra[32];
      const int local = unzGetLocalExtraField(h, localExtra, sizeof localExtra);
      t.Add(local);
      if (local > 0) t.Add(localExtra, static_cast<std::size_t>(local));
      char buf[4096];
      std::size_t total = 0;
      int r;
      std::uint32_t want = 1 + static_cast<std::uint32_t>((n * 977) % sizeof buf);
      bool capped = false;
      while ((r = unzReadCurrentFile(h, buf, want)) > 0) {
        // the bytes, however the reads cut them, up to a bound (inflating
        // bombs only costs time)
        const std::size_t keep = std::min(static_cast<std::size_t>(r), kMostInflated - total);
        t.text.append(buf, keep);
        total += keep;
        if (total == kMostInflated) {
          capped = true;
          break;
        }
      }
      t.Add(static_cast<long long>(total));
      if (!capped) {  // where a cut read stands depends on how it was cut
        t.Add(r);
        t.Add(unzReadCurrentFile(h, buf, 0));
        t.Add(static_cast<long long>(unzTellCurrentFile(h)));
        t.Add(unzEndOfCurrentFile(h));
      }
      if (n % 2) t.Add(unzCloseCurrentFile(h));  // else left open for the next open or the close
    }
    t.Add(unzGoToEntryPosition(h, &pos));
  }
  t.Add(unzFindFile(h, "mainindex.html", 0));
  t.Add(unzFindFile(h, "fun.js", 1));
  t.Add(unzSetCentralOffset(h, static_cast<std::uint32_t>(size / 2)));
  t.Add(unzGetCurrentFileInfo(h, nullptr, nullptr, 0, nullptr, 0, nullptr, 0));
  t.Add(unzCloseArchive(h));
  return t.text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::size_t pieces = size > 0 ? 1 + data[size - 1] % 13 : 1;
  for (int set = 0; set < 2; ++set) {
    if (Drive(data, size, set, SIZE_MAX) != Drive(data, size, set, pieces)) std::abort();
  }
  ZipPrivateSignatures = 0;
  return 0;
}
