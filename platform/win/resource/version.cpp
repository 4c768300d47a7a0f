// Finds the version note in an ELF file: through the section headers, or,
// in a file stripped of them, through the program headers. Every offset and
// size read from the file is checked against the file's length first.
#include "platform/win/resource/version.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <vector>

namespace vxo::platform {
namespace {

// ELF's own numbers for a note: a section header marks one by its type, a program header by its
// segment type, and both kinds lead to the same note layout.
constexpr std::uint32_t kSectionNote = 7;     // SHT_NOTE
constexpr std::uint32_t kSegmentNote = 4;     // PT_NOTE
constexpr std::uint32_t kVersionNoteType = 1;
constexpr char kOwner[] = "Vexo";
// Caps the buffer ScanArea allocates at 1 MiB, because the size comes from the file and is not yet
// checked against its length at that point.
constexpr std::uint64_t kMaxNoteArea = 1 << 20;

// Owns the descriptor and the length taken at opening. A failed open, or a path that is not a
// regular file, leaves the length at 0, so that a read of one or more bytes fails and callers need
// no separate check.
class ElfFile {
 public:
  explicit ElfFile(const std::string& path) : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
    struct stat st;
    if (fd_ >= 0 && ::fstat(fd_, &st) == 0 && S_ISREG(st.st_mode)) size_ = static_cast<std::uint64_t>(st.st_size);
  }
  ~ElfFile() {
    if (fd_ >= 0) ::close(fd_);
  }
  // A copy would close the same descriptor twice.
  ElfFile(const ElfFile&) = delete;
  ElfFile& operator=(const ElfFile&) = delete;

  // Fills the whole buffer or fails. The offset is tested first so that size_ - offset cannot
  // wrap: with 100 bytes, offset 90 and count 11 are refused since only 10 remain.
  bool Read(std::uint64_t offset, void* buffer, std::uint64_t count) const {
    if (fd_ < 0 || offset > size_ || count > size_ - offset) return false;
    auto* out = static_cast<char*>(buffer);
    while (count > 0) {
      // pread may deliver fewer bytes than asked, so the loop advances until none are left; 0
      // means the file has become shorter since its length was taken.
      ssize_t n = ::pread(fd_, out, count, static_cast<off_t>(offset));
      if (n <= 0) return false;
      out += n;
      offset += static_cast<std::uint64_t>(n);
      count -= static_cast<std::uint64_t>(n);
    }
    return true;
  }

 private:
  int fd_;
  std::uint64_t size_ = 0;
};

struct Layout {
  bool wide = false;  // ELFCLASS64
  bool big = false;   // ELFDATA2MSB
};

// Assembles a number byte by byte, independent of the host's byte order and of alignment: bytes 12
// 34 (hex) give 0x1234 when big, 0x3412 otherwise.
std::uint64_t Field(const unsigned char* p, int bytes, bool big) {
  std::uint64_t v = 0;
  for (int i = 0; i < bytes; ++i) {
    int shift = big ? (bytes - 1 - i) * 8 : i * 8;
    v |= static_cast<std::uint64_t>(p[i]) << shift;
  }
  return v;
}

std::uint64_t AlignUp(std::uint64_t v, std::uint64_t a) { return (v + a - 1) / a * a; }

// Looks through one note area for the record.
bool ScanNotes(const std::vector<unsigned char>& area, std::uint64_t align, bool big, FileVersion* out) {
  std::uint64_t pos = 0;
  // The size is tested before 12 is subtracted, as the unsigned difference would wrap for a
  // shorter area. Twelve bytes are the three words that head each note.
  while (area.size() >= 12 && pos <= area.size() - 12) {
    std::uint64_t nameSize = Field(&area[pos], 4, big);
    std::uint64_t descSize = Field(&area[pos + 4], 4, big);
    std::uint64_t type = Field(&area[pos + 8], 4, big);
    std::uint64_t name = pos + 12;
    // Name and descriptor are padded: the 5-byte owner takes 8 bytes at alignment 4, so the
    // descriptor starts at pos + 20 and, with its 8 bytes, the next note at pos + 28.
    std::uint64_t desc = name + AlignUp(nameSize, align);
    std::uint64_t next = desc + AlignUp(descSize, align);
    // The sizes are 32-bit values held in 64 bits, so the sums above cannot overflow. Passing this
    // check keeps the reads below inside the area.
    if (nameSize > area.size() || descSize > area.size() || next > area.size()) return false;
    // The stored name size counts the terminating zero, as sizeof kOwner does: 5, not 4.
    if (type == kVersionNoteType && nameSize == sizeof kOwner &&
        std::memcmp(&area[name], kOwner, sizeof kOwner) == 0 && descSize == 8) {
      out->major = static_cast<std::uint16_t>(Field(&area[desc], 2, big));
      out->minor = static_cast<std::uint16_t>(Field(&area[desc + 2], 2, big));
      out->release = static_cast<std::uint16_t>(Field(&area[desc + 4], 2, big));
      out->build = static_cast<std::uint16_t>(Field(&area[desc + 6], 2, big));
      return true;
    }
    pos = next;
  }
  return false;
}

bool ScanArea(const ElfFile& file, std::uint64_t offset, std::uint64_t size, std::uint64_t align, bool big,
              FileVersion* out) {
  if (size == 0 || size > kMaxNoteArea) return false;
  std::vector<unsigned char> area(size);
  if (!file.Read(offset, area.data(), size)) return false;
  // Alignments other than 8, including 0 and 1, are treated as 4, which also keeps AlignUp from
  // dividing by zero.
  return ScanNotes(area, align == 8 ? 8 : 4, big, out);
}

}  // namespace

bool ReadFileVersion(const std::string& path, FileVersion* out) {
  if (!out) return false;
  ElfFile file(path);
  unsigned char ident[64];
  // 52 bytes is the whole 32-bit header; the 64-bit one needs 64, read again below once the class
  // is known, so a short 32-bit file is not refused.
  if (!file.Read(0, ident, 52)) return false;
  if (std::memcmp(ident, "\x7f" "ELF", 4) != 0) return false;
  Layout l;
  if (ident[4] == 2) {
    l.wide = true;
    if (!file.Read(0, ident, 64)) return false;
  } else if (ident[4] != 1) {
    return false;
  }
  if (ident[5] != 1 && ident[5] != 2) return false;
  l.big = ident[5] == 2;
  const int word = l.wide ? 8 : 4;

  FileVersion found;
  // Section headers.
  std::uint64_t shoff = Field(ident + (l.wide ? 0x28 : 0x20), word, l.big);
  std::uint64_t shentsize = Field(ident + (l.wide ? 0x3A : 0x2E), 2, l.big);
  std::uint64_t shnum = Field(ident + (l.wide ? 0x3C : 0x30), 2, l.big);
  const std::uint64_t shMin = l.wide ? 64 : 40;
  // Entries may be larger than the part read here: the file's entry size is the stride, the
  // minimum is what gets decoded.
  if (shoff != 0 && shentsize >= shMin) {
    for (std::uint64_t i = 0; i < shnum; ++i) {
      unsigned char sh[64];
      // A table running past the end of the file ends only this search; the program headers are
      // still tried.
      if (!file.Read(shoff + i * shentsize, sh, shMin)) break;
      if (Field(sh + 4, 4, l.big) != kSectionNote) continue;
      std::uint64_t offset = Field(sh + (l.wide ? 0x18 : 0x10), word, l.big);
      std::uint64_t size = Field(sh + (l.wide ? 0x20 : 0x14), word, l.big);
      std::uint64_t align = Field(sh + (l.wide ? 0x30 : 0x20), word, l.big);
      // A note area without the record, such as one holding a build ID, does not end the search.
      if (ScanArea(file, offset, size, align, l.big, &found)) {
        *out = found;
        return true;
      }
    }
  }
  // Program headers.
  std::uint64_t phoff = Field(ident + (l.wide ? 0x20 : 0x1C), word, l.big);
  std::uint64_t phentsize = Field(ident + (l.wide ? 0x36 : 0x2A), 2, l.big);
  std::uint64_t phnum = Field(ident + (l.wide ? 0x38 : 0x2C), 2, l.big);
  const std::uint64_t phMin = l.wide ? 56 : 32;
  if (phoff != 0 && phentsize >= phMin) {
    for (std::uint64_t i = 0; i < phnum; ++i) {
      unsigned char ph[56];
      if (!file.Read(phoff + i * phentsize, ph, phMin)) break;
      if (Field(ph, 4, l.big) != kSegmentNote) continue;
      // The 64-bit entry keeps its flags right after the type, which moves the offset to 8 instead
      // of 4.
      std::uint64_t offset = Field(ph + (l.wide ? 0x08 : 0x04), word, l.big);
      std::uint64_t size = Field(ph + (l.wide ? 0x20 : 0x10), word, l.big);
      std::uint64_t align = Field(ph + (l.wide ? 0x30 : 0x1C), word, l.big);
      if (ScanArea(file, offset, size, align, l.big, &found)) {
        *out = found;
        return true;
      }
    }
  }
  return false;
}

}  // namespace vxo::platform
