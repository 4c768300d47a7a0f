// libFuzzer target for the archive reader: each input is tried as an archive
// in both signature sets, once read in whole pieces and once in small ones,
// and every operation of the reader is driven over what it finds.
#include <cstddef>
#include <cstdint>

#include "unit/unzip/mem_io.h"
#include "unzip/unzip.h"

namespace {

void Drive(const std::uint8_t* data, std::size_t size, int set, std::size_t chunk) {
  ZipPrivateSignatures = set;
  vxo::testing::MemoryArchive mem{data, size, chunk};
  ZipIoCallbacks io = vxo::testing::MemoryCallbacks(&mem);
  ZipHandle* h = unzOpenArchive("fuzz", &io);
  if (!h) return;
  ZipGlobalInfo gi;
  unzGetGlobalInfo(h, &gi);
  char comment[300];
  unzGetGlobalComment(h, comment, sizeof comment);
  unzGetGlobalComment(h, comment, 3);
  int n = 0;
  for (int err = unzGoToFirstFile(h); err == ZIP_OK && n < 64; err = unzGoToNextFile(h), ++n) {
    char name[256], extra[64], entryComment[64];
    ZipFileInfo info;
    if (unzGetCurrentFileInfo(h, &info, name, sizeof name, extra, sizeof extra, entryComment, sizeof entryComment) !=
        ZIP_OK) {
      break;
    }
    ZipEntryPosition pos;
    unzGetEntryPosition(h, &pos);
    unzGetCentralOffset(h);
    int method = 0, level = 0;
    const char* password = (info.flag & 1) ? "secret" : nullptr;
    if (unzOpenCurrentFile(h, &method, &level, n % 3 == 2, password) == ZIP_OK) {
      unzGetLocalExtraField(h, nullptr, 0);
      char localExtra[32];
      unzGetLocalExtraField(h, localExtra, sizeof localExtra);
      char buf[4096];
      std::size_t total = 0;
      int r;
      std::uint32_t want = 1 + static_cast<std::uint32_t>((n * 977) % sizeof buf);
      while ((r = unzReadCurrentFile(h, buf, want)) > 0) {
        total += static_cast<std::size_t>(r);
        if (total > (1u << 22)) break;  // inflating bombs only costs time
      }
      unzReadCurrentFile(h, buf, 0);
      unzTellCurrentFile(h);
      unzEndOfCurrentFile(h);
      if (n % 2) unzCloseCurrentFile(h);  // else left open for the next open or the close
    }
    unzGoToEntryPosition(h, &pos);
  }
  unzFindFile(h, "mainindex.html", 0);
  unzFindFile(h, "fun.js", 1);
  unzSetCentralOffset(h, static_cast<std::uint32_t>(size / 2));
  unzGetCurrentFileInfo(h, nullptr, nullptr, 0, nullptr, 0, nullptr, 0);
  unzCloseArchive(h);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::size_t pieces = size > 0 ? 1 + data[size - 1] % 13 : 1;
  Drive(data, size, 0, SIZE_MAX);
  Drive(data, size, 1, pieces);
  ZipPrivateSignatures = 0;
  return 0;
}
