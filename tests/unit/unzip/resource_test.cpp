// Module resources and the version record read back from linked files.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>

#include "platform/win/resource/resource.h"
#include "platform/win/resource/version.h"
#include "support/files.h"

using vxo::testing::ReadText;

namespace {

using vxo::platform::FileVersion;
using vxo::platform::ReadFileVersion;

// The stream is a temporary, so it is flushed and closed at the end of its statement, before the
// path is handed to a reader. Calling again with the same name overwrites the earlier file.
std::string WriteTemp(const std::string& name, const std::string& bytes) {
  std::string path = ::testing::TempDir() + "/" + name;
  std::ofstream(path, std::ios::binary) << bytes;
  return path;
}

// Returns void because ASSERT_TRUE leaves the function with a bare return. A failed read ends only
// this helper, so the calling test carries on.
void ExpectVersion(const std::string& path, FileVersion want) {
  FileVersion v;
  ASSERT_TRUE(ReadFileVersion(path, &v)) << path;
  EXPECT_EQ(v.major, want.major);
  EXPECT_EQ(v.minor, want.minor);
  EXPECT_EQ(v.release, want.release);
  EXPECT_EQ(v.build, want.build);
}

TEST(VersionRecord, ReadFromTheLinkedFile) {
  ExpectVersion(VXO_VERSION_PROBE, {1, 0, 2, 0});
  // This test program links a record of its own.
  ExpectVersion("/proc/self/exe", {3, 4, 500, 65535});
}

TEST(VersionRecord, FoundThroughProgramHeadersWhenSectionHeadersAreGone) {
  std::string bytes = ReadText(VXO_VERSION_PROBE);
  // An ELF64 header takes 64 bytes, so the writes at fixed offsets below stay inside the buffer.
  ASSERT_GT(bytes.size(), 64u);
  ASSERT_EQ(bytes[4], 2) << "a 64-bit ELF file is expected";
  std::memset(bytes.data() + 0x28, 0, 8);  // e_shoff
  ExpectVersion(WriteTemp("vxo-probe-noshdr", bytes), {1, 0, 2, 0});
}

// Each case must return false for its own reason: no record, not ELF, cut short, offsets out of
// range, empty, missing, or a directory. The 40-byte cut ends exactly where e_shoff (0x28) begins,
// while the 300-byte cut keeps the whole header.
TEST(VersionRecord, FilesWithoutARecordLeaveTheOutputUntouched) {
  std::string probe = ReadText(VXO_VERSION_PROBE);
  std::string damaged = probe;
  std::memset(damaged.data() + 0x28, 0xFF, 8);  // section headers far past the end
  std::memset(damaged.data() + 0x20, 0xFF, 8);  // program headers too
  const std::string cases[] = {
      VXO_VERSION_PROBE_PLAIN,
      WriteTemp("vxo-not-elf", "just some text, not a program"),
      WriteTemp("vxo-cut-elf", probe.substr(0, 40)),
      WriteTemp("vxo-cut-elf2", probe.substr(0, 300)),
      WriteTemp("vxo-damaged-elf", damaged),
      WriteTemp("vxo-empty", ""),
      "/nonexistent/file",
      "/tmp",
  };
  for (const std::string& path : cases) {
    // The nines are sentinels that show whether a failed read wrote to the output.
    FileVersion v{9, 9, 9, 9};
    EXPECT_FALSE(ReadFileVersion(path, &v)) << path;
    EXPECT_EQ(v.major, 9);
    EXPECT_EQ(v.build, 9);
  }
  // This file does have a record, so the refusal here comes from the null output alone.
  EXPECT_FALSE(ReadFileVersion(VXO_VERSION_PROBE, nullptr));
}

TEST(ModuleResources, FoundByNameAndType) {
  HRSRC res = FindResource(nullptr, "lower NAME", MAKEINTRESOURCE(23));
  ASSERT_NE(res, nullptr) << "names compare without case";
  std::string expected = ReadText(VXO_EMBEDDED_FILE);
  EXPECT_EQ(SizeofResource(nullptr, res), expected.size());
  HGLOBAL loaded = LoadResource(nullptr, res);
  ASSERT_NE(loaded, nullptr);
  const char* data = static_cast<const char*>(LockResource(loaded));
  ASSERT_NE(data, nullptr);
  // The length comes from SizeofResource, so zero bytes inside the data are compared too.
  EXPECT_EQ(std::string(data, SizeofResource(nullptr, res)), expected);
  FreeResource(loaded);

  EXPECT_EQ(FindResource(nullptr, "Lower Name", RT_RCDATA), nullptr) << "another type";
  // A prefix of an existing name is no match.
  EXPECT_EQ(FindResource(nullptr, "Lower Nam", MAKEINTRESOURCE(23)), nullptr);
  EXPECT_EQ(FindResource(nullptr, MAKEINTRESOURCE(1), MAKEINTRESOURCE(23)), nullptr);
  EXPECT_EQ(LoadResource(nullptr, nullptr), nullptr);
  EXPECT_EQ(SizeofResource(nullptr, nullptr), 0u);
  EXPECT_EQ(LockResource(nullptr), nullptr);
}

TEST(ModuleResources, RegistrationKeepsTheFirst) {
  // The last check on this resource expects this very pointer back, so the array has to outlive
  // the registration, hence static.
  static const char data[] = "abc";
  EXPECT_TRUE(vxo::platform::RegisterModuleResource("TESTRES", RT_RCDATA, data, 3));
  // Differs from the first name only in case, so it counts as a duplicate.
  EXPECT_FALSE(vxo::platform::RegisterModuleResource("testres", RT_RCDATA, "x", 1));
  HRSRC res = FindResource(nullptr, "TESTRES", RT_RCDATA);
  ASSERT_NE(res, nullptr);
  EXPECT_EQ(SizeofResource(nullptr, res), 3u);
  EXPECT_EQ(LockResource(LoadResource(nullptr, res)), data);
  // Integer names work too.
  EXPECT_TRUE(vxo::platform::RegisterModuleResource(MAKEINTRESOURCE(7), RT_RCDATA, data, 2));
  EXPECT_NE(FindResource(nullptr, MAKEINTRESOURCE(7), RT_RCDATA), nullptr);
  // An integer name and its decimal text are different names.
  EXPECT_EQ(FindResource(nullptr, "7", RT_RCDATA), nullptr);
}

}  // namespace
