// vxopack: packs files into an archive the way the page bundle travels:
// private record signatures (standard ones with --standard), every entry
// deflated with version made by 0, version needed 20, flags 0, no extra
// field, no comment, backslash-separated names relative to BASE, no folder
// entries, each file's own modification time (local time, DOS resolution),
// entries sorted by name, no archive comment.
//
//   vxopack [--standard] OUTPUT BASE FILE...
//
// Exits 0 on success; on failure prints the reason to stderr, exits 1 and
// leaves OUTPUT as it was (the archive is written beside it and renamed).
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "unzip/unzip.h"

namespace fs = std::filesystem;

namespace {

// Names must be readable back by the extraction component, which takes
// names through a 256-byte buffer.
constexpr std::size_t kMaxName = 255;
constexpr std::uint32_t kMaxEntries = 65534;  // 65535 would mean "count unknown"

struct Entry {
  std::string name;  // backslash-separated, relative to BASE
  fs::path path;
  std::uint32_t dosDateTime = 0;
  std::uint32_t crc = 0;
  std::uint32_t size = 0;
  std::string deflated;
  std::uint32_t compressedSize = 0;
  std::uint32_t localOffset = 0;
};

[[noreturn]] void Fail(const std::string& message) {
  std::fprintf(stderr, "vxopack: %s\n", message.c_str());
  std::exit(1);
}

void Put16(std::string& out, std::uint32_t v) {
  out += static_cast<char>(v & 0xFF);
  out += static_cast<char>((v >> 8) & 0xFF);
}

void Put32(std::string& out, std::uint32_t v) {
  Put16(out, v & 0xFFFF);
  Put16(out, v >> 16);
}

void PutSignature(std::string& out, const unsigned char* sig) { out.append(reinterpret_cast<const char*>(sig), 4); }

// DOS date (high 16 bits) and time of a modification time, in local time;
// the format cannot hold dates before 1980 or after 2107, which are clamped.
std::uint32_t DosDateTime(std::time_t t) {
  std::tm tm{};
  if (!localtime_r(&t, &tm)) return (1 << 5 | 1) << 16;
  int year = tm.tm_year + 1900;
  if (year < 1980) return (1 << 5 | 1) << 16;  // 1 January 1980 00:00
  if (year > 2107) {
    year = 2107;
    tm.tm_mon = 11;
    tm.tm_mday = 31;
    tm.tm_hour = 23;
    tm.tm_min = 59;
    tm.tm_sec = 58;
  }
  std::uint32_t date = static_cast<std::uint32_t>(((year - 1980) << 9) | ((tm.tm_mon + 1) << 5) | tm.tm_mday);
  std::uint32_t time = static_cast<std::uint32_t>((tm.tm_hour << 11) | (tm.tm_min << 5) | (tm.tm_sec / 2));
  return date << 16 | time;
}

std::string Deflate(const std::string& data) {
  z_stream z{};
  if (deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    Fail("cannot initialise deflate");
  }
  std::string out(deflateBound(&z, data.size()), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  int err = deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  if (err != Z_STREAM_END) Fail("deflate failed");
  return out;
}

Entry MakeEntry(const fs::path& base, const std::string& file) {
  Entry e;
  e.path = fs::absolute(file).lexically_normal();
  fs::path rel = e.path.lexically_relative(base);
  if (rel.empty() || *rel.begin() == ".." || rel.is_absolute()) Fail(file + " is not inside " + base.string());
  struct stat st;
  if (::stat(e.path.c_str(), &st) != 0) Fail(file + ": " + std::strerror(errno));
  if (!S_ISREG(st.st_mode)) Fail(file + " is not a regular file");
  if (static_cast<std::uint64_t>(st.st_size) > 0xFFFFFFFEull) Fail(file + " is too large for the format");
  for (const auto& part : rel) {
    if (part.string().find('\\') != std::string::npos) {
      Fail(file + ": a backslash in a file name would read as a folder separator");
    }
    if (!e.name.empty()) e.name += '\\';
    e.name += part.string();
  }
  if (e.name.size() > kMaxName) Fail(file + ": the stored name is longer than 255 bytes");
  e.dosDateTime = DosDateTime(st.st_mtime);
  return e;
}

void Load(Entry& e) {
  std::ifstream in(e.path, std::ios::binary);
  if (!in) Fail(e.path.string() + ": cannot read");
  std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) Fail(e.path.string() + ": read error");
  e.size = static_cast<std::uint32_t>(data.size());
  e.crc = static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
  e.deflated = Deflate(data);
  if (e.deflated.size() > 0xFFFFFFFEull) Fail(e.path.string() + " is too large for the format");
  e.compressedSize = static_cast<std::uint32_t>(e.deflated.size());
}

// The fields the local header and the central directory record share, from
// the version needed to the extra field's length.
void PutEntryFields(std::string& archive, const Entry& e) {
  Put16(archive, 20);  // version needed
  Put16(archive, 0);   // flags
  Put16(archive, 8);   // deflated
  Put32(archive, e.dosDateTime);
  Put32(archive, e.crc);
  Put32(archive, e.compressedSize);
  Put32(archive, e.size);
  Put16(archive, static_cast<std::uint32_t>(e.name.size()));
  Put16(archive, 0);  // extra field
}

}  // namespace

int main(int argc, char** argv) {
  int arg = 1;
  bool standard = false;
  if (arg < argc && std::strcmp(argv[arg], "--standard") == 0) {
    standard = true;
    ++arg;
  }
  if (argc - arg < 2) {
    std::fprintf(stderr, "usage: vxopack [--standard] OUTPUT BASE FILE...\n");
    return 2;
  }
  const std::string output = argv[arg++];
  const fs::path base = fs::absolute(argv[arg++]).lexically_normal();
  const ZipSignatureSet& sigs = standard ? ZipStandardSignatures() : ZipPrivateSignatureSet();

  std::vector<Entry> entries;
  for (; arg < argc; ++arg) entries.push_back(MakeEntry(base, argv[arg]));
  std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.name < b.name; });
  for (std::size_t i = 1; i < entries.size(); ++i) {
    if (entries[i].name == entries[i - 1].name) Fail("the file " + entries[i].name + " is given twice");
  }
  if (entries.size() > kMaxEntries) Fail("too many files for the format");

  std::string archive;
  for (Entry& e : entries) {
    Load(e);
    if (archive.size() + 30 + e.name.size() + e.deflated.size() > 0xFFFFFFFFull) Fail("the archive would pass 4 GiB");
    e.localOffset = static_cast<std::uint32_t>(archive.size());
    PutSignature(archive, sigs.local);
    PutEntryFields(archive, e);
    archive += e.name;
    archive += e.deflated;
    e.deflated.clear();
    e.deflated.shrink_to_fit();
  }
  const std::uint64_t centralOffset = archive.size();
  for (const Entry& e : entries) {
    PutSignature(archive, sigs.central);
    Put16(archive, 0);  // version made by
    PutEntryFields(archive, e);
    Put16(archive, 0);  // comment
    Put16(archive, 0);  // disk number start
    Put16(archive, 0);  // internal attributes
    Put32(archive, 0);  // external attributes
    Put32(archive, e.localOffset);
    archive += e.name;
  }
  const std::uint64_t centralSize = archive.size() - centralOffset;
  if (archive.size() > 0xFFFFFFFFull) Fail("the archive would pass 4 GiB");
  PutSignature(archive, sigs.end);
  Put16(archive, 0);
  Put16(archive, 0);
  Put16(archive, static_cast<std::uint32_t>(entries.size()));
  Put16(archive, static_cast<std::uint32_t>(entries.size()));
  Put32(archive, static_cast<std::uint32_t>(centralSize));
  Put32(archive, static_cast<std::uint32_t>(centralOffset));
  Put16(archive, 0);  // comment

  const std::string temp = output + ".part";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out.write(archive.data(), static_cast<std::streamsize>(archive.size()));
    out.close();
    if (!out) {
      ::unlink(temp.c_str());
      Fail(temp + ": cannot write");
    }
  }
  if (std::rename(temp.c_str(), output.c_str()) != 0) {
    ::unlink(temp.c_str());
    Fail(output + ": " + std::strerror(errno));
  }
  return 0;
}
