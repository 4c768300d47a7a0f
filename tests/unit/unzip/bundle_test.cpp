// The page bundle as the build links it: the resource "DEFAULTRES", the
// version record, the values every entry carries, and a round trip back to
// the pages/ tree.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <map>
#include <string>

#include "platform/win/resource/resource.h"
#include "platform/win/resource/version.h"
#include "support/files.h"
#include "support/recording_msgbox.h"
#include "unzip/VXOUnZip.h"

namespace fs = std::filesystem;

using vxo::testing::ReadText;

namespace {

// Checks the archive of pages linked into the program in three ways: its resource bytes against
// the archive file, its raw header fields against what the unzip functions report, and its
// unpacked files against the source folder. The expected names are gathered from disk by
// PageFiles, so adding a page needs no change here. ZipPrivateSignatures is a process-wide switch
// that must be set before the archive is opened and is cleared afterwards.
std::uint32_t Get16(const std::string& s, std::size_t at) {
  return static_cast<unsigned char>(s[at]) | (static_cast<unsigned char>(s[at + 1]) << 8);
}
// Zip fields store the low byte first, so 78 56 34 12 reads as 0x12345678 on any machine. The
// unsigned char casts in Get16 keep bytes above 0x7F from being sign-extended. The caller must
// make sure that four bytes are there.
std::uint32_t Get32(const std::string& s, std::size_t at) { return Get16(s, at) | (Get16(s, at + 2) << 16); }

// The files the bundle must hold: every file under pages/ except the build
// file, README.md and hidden files, by stored name.
std::map<std::string, fs::path> PageFiles() {
  std::map<std::string, fs::path> files;
  const fs::path root = VXO_PAGES_DIR;
  for (const auto& item : fs::recursive_directory_iterator(root)) {
    if (!item.is_regular_file()) continue;
    fs::path rel = item.path().lexically_relative(root);
    // The whole relative path is compared, so these names are left out at the top level only.
    if (rel == "CMakeLists.txt" || rel == "README.md") continue;
    std::string name;
    bool hidden = false;
    for (const auto& part : rel) {
      // One component with a leading dot is enough, so files inside a hidden folder are left out
      // too.
      hidden = hidden || part.string().front() == '.';
      name += (name.empty() ? "" : "\\") + part.string();
    }
    if (!hidden) files[name] = item.path();
  }
  return files;
}

// Packs local time the zip way: years since 1980, month and day in the high half, then hours,
// minutes and two-second steps in the low half. 24 May 2010 15:44:10 gives 0x3CB8 and 0x7D85, so
// 0x3CB87D85. Years before 1980 do not fit.
std::uint32_t DosDateTime(std::time_t t) {
  std::tm tm{};
  localtime_r(&t, &tm);
  return static_cast<std::uint32_t>(((tm.tm_year + 1900 - 1980) << 9) | ((tm.tm_mon + 1) << 5) | tm.tm_mday) << 16 |
         static_cast<std::uint32_t>((tm.tm_hour << 11) | (tm.tm_min << 5) | (tm.tm_sec / 2));
}

TEST(Bundle, IsLinkedAsTheResourceWithTheVersionRecord) {
  HRSRC res = FindResource(nullptr, "DEFAULTRES", RT_RCDATA);
  ASSERT_NE(res, nullptr);
  const char* data = static_cast<const char*>(LockResource(LoadResource(nullptr, res)));
  // The length is passed explicitly because archive bytes contain zeros.
  EXPECT_EQ(std::string(data, SizeofResource(nullptr, res)), ReadText(VXO_BUNDLE_ARCHIVE));
  vxo::platform::FileVersion v;
  ASSERT_TRUE(vxo::platform::ReadFileVersion("/proc/self/exe", &v));
  EXPECT_EQ(v.major, 1);
  EXPECT_EQ(v.minor, 0);
  EXPECT_EQ(v.release, 2);
  EXPECT_EQ(v.build, 0);
}

TEST(Bundle, EveryEntryCarriesTheBundleValues) {
  const std::string bytes = ReadText(VXO_BUNDLE_ARCHIVE);
  // 22 bytes is the length of an end record without a comment, so the record must start exactly
  // that far from the end.
  ASSERT_GE(bytes.size(), 22u);
  // The end record has no comment and nothing follows it.
  const std::size_t end = bytes.size() - 22;
  ASSERT_EQ(bytes.compare(end, 4, "\x16\x18\x0f\x1e"), 0);
  EXPECT_EQ(Get16(bytes, end + 20), 0u);

  ZipPrivateSignatures = 1;
  ZipHandle* h = unzOpenArchive(VXO_BUNDLE_ARCHIVE, nullptr);
  ASSERT_NE(h, nullptr);
  std::map<std::string, fs::path> expected = PageFiles();
  ASSERT_FALSE(expected.empty());
  std::map<std::string, bool> seen;
  for (int err = unzGoToFirstFile(h); err == ZIP_OK; err = unzGoToNextFile(h)) {
    char name[256];
    ZipFileInfo info;
    ASSERT_EQ(unzGetCurrentFileInfo(h, &info, name, sizeof name, nullptr, 0, nullptr, 0), ZIP_OK);
    // Shorter than the buffer, so the name arrived whole and terminated.
    ASSERT_LT(info.nameLength, 256u);
    std::string n(name);
    seen[n] = true;
    EXPECT_EQ(info.versionMadeBy, 0u) << n;
    EXPECT_EQ(info.versionNeeded, 20u) << n;
    EXPECT_EQ(info.flag, 0u) << n;
    EXPECT_EQ(info.method, 8u) << n;
    EXPECT_EQ(info.extraLength, 0u) << n;
    EXPECT_EQ(info.commentLength, 0u) << n;
    EXPECT_EQ(n.find('/'), std::string::npos) << "backslash names: " << n;
    EXPECT_NE(n.back(), '\\') << "no folder entries";
    auto it = expected.find(n);
    ASSERT_NE(it, expected.end()) << "unexpected entry " << n;
    struct stat st;
    ASSERT_EQ(::stat(it->second.c_str(), &st), 0);
    EXPECT_EQ(info.dosDate, DosDateTime(st.st_mtime)) << "the file's own date: " << n;

    // The local header repeats the central values.
    ZipEntryPosition pos;
    ASSERT_EQ(unzGetEntryPosition(h, &pos), ZIP_OK);
    // Offset 42 of a central record holds the position of the entry's local header.
    std::uint32_t local = Get32(bytes, pos.centralOffset + 42);
    ASSERT_EQ(bytes.compare(local, 4, "VEXO"), 0);
    EXPECT_EQ(Get16(bytes, local + 4), 20u);
    EXPECT_EQ(Get16(bytes, local + 6), 0u);
    EXPECT_EQ(Get16(bytes, local + 8), 8u);
    // Time and date are adjacent 16-bit fields, and reading them together puts the date in the
    // high half, as in dosDate.
    EXPECT_EQ(Get32(bytes, local + 10), info.dosDate);
    EXPECT_EQ(Get32(bytes, local + 14), info.crc);
    EXPECT_EQ(Get32(bytes, local + 18), info.compressedSize);
    EXPECT_EQ(Get32(bytes, local + 22), info.uncompressedSize);
    EXPECT_EQ(Get16(bytes, local + 28), 0u);
  }
  // Each name seen was found among the expected ones, so equal counts mean that no page is
  // missing.
  EXPECT_EQ(seen.size(), expected.size());
  unzCloseArchive(h);
  ZipPrivateSignatures = 0;
}

TEST(Bundle, UnpacksFromTheResourceIntoThePagesTree) {
  vxo::testing::RecordingMessageBox boxes;
  char cwd[4096];
  // Unpacking changes the current directory, so it is saved here and restored at the end.
  ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
  std::string base = ::testing::TempDir();
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  std::string dir = base + "/vxo-bundle-XXXXXX";
  // mkdtemp writes the final name over the X characters, so it needs the string's own buffer.
  ASSERT_NE(::mkdtemp(dir.data()), nullptr);
  {
    VXOLIB::TVXOUnZip z;
    // Turned on so that a failure would leave a box for the empty check below.
    z.FShowMessage = true;
    z.LoadZipFromResource(nullptr, "DEFAULTRES", 1, RT_RCDATA);
    ASSERT_TRUE(z.VXOUnZipToDir(dir + "/Velmora"));
    // The list has one row per file plus the header row.
    EXPECT_EQ(z.FileList().size(), PageFiles().size() + 1);
  }
  EXPECT_TRUE(boxes.boxes.empty());
  for (const auto& [name, path] : PageFiles()) {
    std::string out = name;
    std::replace(out.begin(), out.end(), '\\', '/');
    EXPECT_EQ(ReadText(dir + "/Velmora/" + out), ReadText(path)) << name;
  }
  fs::remove_all(dir);
  ASSERT_EQ(::chdir(cwd), 0);
}

}  // namespace
