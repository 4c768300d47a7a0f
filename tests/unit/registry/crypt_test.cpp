// Per-user data protection and the Base64 decoder.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "platform/win/crypt/protect.h"
#include "unit/registry/settings_env.h"

using vxo::platform::DecodeBase64;
using vxo::platform::EncodeBase64;
using vxo::platform::LooksProtected;
using vxo::platform::ProtectData;
using vxo::platform::ProtectionKeyPath;
using vxo::platform::UnprotectData;
using vxo::testing::ReadText;
using vxo::testing::ScopedEnv;
using vxo::testing::WriteText;
namespace fs = std::filesystem;

namespace {
// Seals text with ProtectData, opens it with UnprotectData and checks which blobs are refused.
// Both depend on a key file whose path follows XDG_CONFIG_HOME, and the fixture points that at a
// fresh folder for each test, so a test starts with no key. The first seal makes the key; opening
// makes none. The Base64 test needs no key and so does without the fixture.
class ProtectTest : public vxo::testing::SettingsTest {};
}  // namespace

TEST_F(ProtectTest, SealsAndOpensForTheSameUser) {
  const std::string secrets[] = {"", "p", "pa$$ w0rd \"'\\", "密码🔑", std::string(5000, 's'),
                                 std::string("nul\0inside", 10)};
  // Has to come before the loop, whose first ProtectData call makes the key file.
  EXPECT_FALSE(fs::exists(ProtectionKeyPath()));
  for (const auto& secret : secrets) {
    std::string blob;
    ASSERT_TRUE(ProtectData(secret, &blob));
    EXPECT_TRUE(LooksProtected(blob));
    // find("") gives 0 for whatever blob it searches, and a lone "p" can turn up in sealed bytes
    // by chance, so secrets of up to three bytes are not searched for.
    if (secret.size() > 3) {
      EXPECT_EQ(blob.find(secret), std::string::npos) << "sealed, not copied";
    }
    std::string plain = "old";
    ASSERT_TRUE(UnprotectData(blob, &plain));
    EXPECT_EQ(plain, secret);
  }
  EXPECT_EQ(ProtectionKeyPath(), (config_ / "vexo" / "user.key").string());
  struct stat st {};
  ASSERT_EQ(::stat(ProtectionKeyPath().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(st.st_size, 32);

  std::string a, b;
  ASSERT_TRUE(ProtectData("same", &a));
  ASSERT_TRUE(ProtectData("same", &b));
  EXPECT_NE(a, b) << "a fresh nonce every time";
}

TEST_F(ProtectTest, RefusesWhatItCannotOpen) {
  std::string blob;
  ASSERT_TRUE(ProtectData("secret", &blob));
  std::string plain = "untouched";
  // Flips the lowest bit of bytes 0, 7, 14 and so on, each time in a new copy, so a single wrong
  // byte has to be enough for a refusal.
  for (size_t i = 0; i < blob.size(); i += 7) {
    std::string tampered = blob;
    tampered[i] ^= 0x01;
    EXPECT_FALSE(UnprotectData(tampered, &plain)) << "byte " << i;
  }
  EXPECT_FALSE(UnprotectData(blob.substr(0, blob.size() - 1), &plain));
  EXPECT_FALSE(UnprotectData("", &plain));
  EXPECT_FALSE(UnprotectData("VXP1", &plain));
  // `plain` is not reset between the calls, so this one check covers them all: a failed open must
  // leave the output alone.
  EXPECT_EQ(plain, "untouched");

  // Another user (another key) cannot open it, and opening makes no key.
  fs::path other = root_ / "other";
  {
    ScopedEnv env("XDG_CONFIG_HOME", other.c_str());
    EXPECT_FALSE(UnprotectData(blob, &plain));
    // Must stay ahead of the ProtectData call below, which needs a key in this same folder.
    EXPECT_FALSE(fs::exists(other / "vexo" / "user.key"));
    std::string otherBlob;
    ASSERT_TRUE(ProtectData("secret", &otherBlob));
    EXPECT_FALSE(UnprotectData(blob, &plain));
  }
  ASSERT_TRUE(UnprotectData(blob, &plain));
  EXPECT_EQ(plain, "secret");
}

TEST_F(ProtectTest, DamagedKeyIsKeptAsideAndReplaced) {
  std::string blob;
  WriteText(ProtectionKeyPath(), "short");
  EXPECT_FALSE(UnprotectData("VXP1" + std::string(60, 'x'), &blob));
  ASSERT_TRUE(ProtectData("secret", &blob));
  std::string plain;
  ASSERT_TRUE(UnprotectData(blob, &plain));
  int aside = 0;
  for (auto& entry : fs::directory_iterator(config_ / "vexo")) {
    if (entry.path().filename().string().rfind("user.key.damaged-", 0) == 0) {
      ++aside;
      EXPECT_EQ(ReadText(entry.path()), "short");
    }
  }
  // One file after three calls: the short key is moved once, and its replacement then serves both
  // the seal and the open.
  EXPECT_EQ(aside, 1);
}

TEST(Base64, DecodesTheStandardForm) {
  struct Case {
    const char* text;
    bool ok;
    const char* bytes;
  };
  const Case cases[] = {
      {"", true, ""},
      {"Zg==", true, "f"},
      {"Zm8=", true, "fo"},
      {"Zm9v", true, "foo"},
      {"Zm9vYmFy", true, "foobar"},
      {"Zm9v\r\nYmFy\n", true, "foobar"},
      {"cGFzcw==\n", true, "pass"},
      {"Zg", false, ""},         // the "=" fill is required
      {"Zg=", false, ""},
      {"Zm9v YmFy", false, ""},  // blanks are not line breaks
      {"Zm9v-_", false, ""},     // URL alphabet
      {"Zm9v!", false, ""},
      {"Zg==Zg==", false, ""},
  };
  for (const auto& c : cases) {
    std::string bytes = "unchanged";
    EXPECT_EQ(DecodeBase64(c.text, &bytes), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(bytes, c.bytes) << c.text;
    }
  }
  // Six UTF-8 bytes make eight characters, so no "=" fill appears.
  EXPECT_EQ(EncodeBase64("蓝桥"), "6JOd5qGl");
  std::string back;
  ASSERT_TRUE(DecodeBase64(EncodeBase64("蓝桥"), &back));
  EXPECT_EQ(back, "蓝桥");
}
