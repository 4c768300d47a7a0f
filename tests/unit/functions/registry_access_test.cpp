// AccessRegistry and AccessProtectedRegistry on a private settings folder.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "app/Functions.h"
#include "platform/vcl/exception.h"
#include "platform/win/crypt/protect.h"
#include "platform/win/registry/registry.h"
#include "unit/registry/settings_env.h"

namespace reg = vxo::platform::registry;
using vxo::testing::ReadText;
using vxo::testing::RunInChild;
namespace fs = std::filesystem;

namespace {

constexpr const char* kCU = "HKEY_CURRENT_USER";
constexpr const char* kProduct = "\\Software\\Vexo\\Velmora";

std::string Read(const std::string& name, const std::string& def, const char* root = kCU,
                 const char* key = kProduct) {
  std::string value = "garbage";
  AccessRegistry(root, key, name, def, REG_MODE_READ, value);
  return value;
}

void Write(const std::string& name, std::string text, const char* root = kCU, const char* key = kProduct) {
  AccessRegistry(root, key, name, "", REG_MODE_WRITE, text);
}

void Delete(const std::string& name, const char* key = kProduct) {
  std::string unused;
  AccessRegistry(kCU, key, name, "", REG_MODE_DELETE, unused);
}

std::optional<reg::RegValue> Stored(const std::string& name, const char* key = kProduct) {
  return reg::QueryValue(reg::RootKey::kCurrentUser, key, name);
}

std::string ErrorOf(const std::function<void()>& call) {
  try {
    call();
  } catch (const Exception& e) {
    return e.Message();
  }
  return "<no error>";
}

class AccessRegistryTest : public vxo::testing::SettingsTest {};

}  // namespace

TEST_F(AccessRegistryTest, FirstStartReadsDefaultsAndCreatesNothing) {
  EXPECT_EQ(Read("Top", "1"), "1");
  EXPECT_EQ(Read("Left", "150"), "150");
  EXPECT_EQ(Read("Width", "400"), "400");
  EXPECT_EQ(Read("UserName", ""), "");
  EXPECT_FALSE(fs::exists(config_ / "vexo")) << "a read never creates the key";
  Delete("Top");
  EXPECT_FALSE(fs::exists(config_ / "vexo")) << "nor does a delete";
}

TEST_F(AccessRegistryTest, WritesTextOrDword) {
  struct Case {
    const char* name;
    const char* text;
    DWORD type;
    std::string data;  // text, or the number as decimal
  };
  const Case cases[] = {
      {"lower", "dword:25", REG_DWORD, "25"},
      {"upper", "DWORD:25", REG_DWORD, "25"},
      {"mixed", "DwOrD:0x1F", REG_DWORD, "31"},
      {"not a number", "DWORD:abc", REG_DWORD, "0"},
      {"empty number", "DWORD:", REG_DWORD, "0"},
      {"negative", "DWORD:-1", REG_DWORD, "4294967295"},
      {"blank first", " DWORD:5", REG_SZ, " DWORD:5"},
      {"plain", "25", REG_SZ, "25"},
      {"short prefix", "DWORD", REG_SZ, "DWORD"},
      {"empty", "", REG_SZ, ""},
      {"chinese", "蓝桥阅栏", REG_SZ, "蓝桥阅栏"},
      {"quotes and breaks", "a\"b\\c\nd", REG_SZ, "a\"b\\c\nd"},
  };
  for (const auto& c : cases) {
    Write(c.name, c.text);
    auto value = Stored(c.name);
    ASSERT_TRUE(value) << c.name;
    EXPECT_EQ(value->type, c.type) << c.name;
    if (c.type == REG_DWORD) {
      EXPECT_EQ(std::to_string(value->AsDword()), c.data) << c.name;
      EXPECT_EQ(ErrorOf([&] { Read(c.name, "d"); }), std::string("Invalid data type for '") + c.name + "'");
    } else {
      EXPECT_EQ(value->data, c.data) << c.name;
      EXPECT_EQ(Read(c.name, "d"), c.data.empty() ? "d" : c.data) << c.name;
    }
  }
}

TEST_F(AccessRegistryTest, ReadsGiveTheDefaultForEmptyOrMissing) {
  Write("Empty", "");
  EXPECT_EQ(Read("Empty", "dflt"), "dflt");
  EXPECT_EQ(Read("Missing", "dflt"), "dflt");
  EXPECT_EQ(Read("Top", "1", kCU, "\\Software\\Nowhere"), "1");
  Write("Top", "77");
  // Key paths with or without the leading separator, names in any case.
  EXPECT_EQ(Read("TOP", "1", kCU, "Software\\VEXO\\velmora"), "77");
  // Binary values hold no text either.
  ASSERT_EQ(reg::SetValue(reg::RootKey::kCurrentUser, kProduct, "Bin", reg::RegValue::Binary("ab")),
            reg::Result::kOk);
  EXPECT_EQ(ErrorOf([] { Read("Bin", ""); }), "Invalid data type for 'Bin'");
}

TEST_F(AccessRegistryTest, RootNamesAreComparedUpperCased) {
  Write("Top", "5", "hkey_current_user");
  EXPECT_EQ(Read("Top", "1", "Hkey_Current_User"), "5");
  // Unknown roots do nothing; a read gives the default.
  EXPECT_EQ(Read("Top", "def", "HKCU"), "def");
  EXPECT_EQ(ErrorOf([] { Write("Top", "9", "HKEY_NOWHERE"); }), "<no error>");
  EXPECT_EQ(Read("Top", "1"), "5");
  // The other three roots are empty and refuse writes.
  for (const char* root : {"HKEY_CLASSES_ROOT", "HKEY_LOCAL_MACHINE", "hkey_users"}) {
    EXPECT_EQ(Read("Top", "def", root), "def") << root;
    EXPECT_EQ(ErrorOf([&] { Write("Top", "9", root); }), "Failed to set data for 'Top'") << root;
    std::string unused;
    EXPECT_EQ(ErrorOf([&] { AccessRegistry(root, kProduct, "Top", "", REG_MODE_DELETE, unused); }),
              "<no error>");
  }
  // Modes other than 1, 2, 3 do nothing.
  std::string text = "x";
  AccessRegistry(kCU, kProduct, "Top", "d", 4, text);
  EXPECT_EQ(text, "x");
  EXPECT_EQ(Read("Top", "1"), "5");
}

TEST_F(AccessRegistryTest, DeleteTakesTheValueAndTheSubkeyOfThatName) {
  Write("Top", "1");
  Write("Keep", "k");
  Write("Deep", "d", kCU, "\\Software\\Vexo\\Velmora\\Top\\Below");
  std::string before = ReadText(HivePath());
  Delete("NoSuchValue");
  EXPECT_EQ(ReadText(HivePath()), before) << "deleting a missing value changes nothing";
  Delete("Top");
  EXPECT_FALSE(Stored("Top"));
  EXPECT_FALSE(reg::KeyExists(reg::RootKey::kCurrentUser, "Software\\Vexo\\Velmora\\Top"));
  EXPECT_EQ(Read("Keep", ""), "k");
  Delete("Anything", "\\Software\\Missing\\Key");
}

TEST_F(AccessRegistryTest, RefusedWritesThrowTheRegistryError) {
  Write("Top", "1");
  std::string before = ReadText(HivePath());
  int status = RunInChild(
      [&]() {
        if (::chmod((config_ / "vexo").c_str(), 0500) != 0) return 10;
        if (ErrorOf([] { Write("Top", "2"); }) != "Failed to set data for 'Top'") return 11;
        if (ErrorOf([] { Write("Count", "DWORD:3"); }) != "Failed to set data for 'Count'") return 12;
        if (ErrorOf([] {
              std::string p = "pw";
              AccessProtectedRegistry(kCU, kProduct, "Password", "", REG_MODE_WRITE, p);
            }) != "Failed to set data for 'Password'") {
          return 13;
        }
        if (ErrorOf([] { Delete("Top"); }) != "<no error>") return 14;
        return Read("Top", "") == "1" ? 0 : 15;
      },
      /*unprivileged=*/true, root_);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(ReadText(HivePath()), before);
}

TEST_F(AccessRegistryTest, PasswordIsStoredProtected) {
  std::string password = "s3cr3t-密码";
  AccessProtectedRegistry(kCU, kProduct, "Password", "", REG_MODE_WRITE, password);
  auto stored = Stored("Password");
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->type, REG_BINARY);
  EXPECT_TRUE(vxo::platform::LooksProtected(stored->data));
  std::string file = ReadText(HivePath());
  EXPECT_EQ(file.find("s3cr3t"), std::string::npos);
  EXPECT_EQ(file.find(vxo::platform::EncodeBase64(password)), std::string::npos);

  std::string back;
  AccessProtectedRegistry(kCU, kProduct, "Password", "", REG_MODE_READ, back);
  EXPECT_EQ(back, password);
  // The plain routine sees binary data, not text.
  EXPECT_EQ(ErrorOf([] { Read("Password", ""); }), "Invalid data type for 'Password'");

  // Without the key (another user's copy of the file) the default comes back.
  fs::remove(config_ / "vexo" / "user.key");
  AccessProtectedRegistry(kCU, kProduct, "Password", "none", REG_MODE_READ, back);
  EXPECT_EQ(back, "none");
}

TEST_F(AccessRegistryTest, PasswordInTheOlderTextFormIsDecodedAndSealed) {
  struct Case {
    const char* stored;
    const char* expected;
  };
  const Case cases[] = {
      {"cGFzc3dvcmQ=", "password"},
      {"cGFz\r\nc3dv\ncmQ=", "password"},
      {"6JOd5qGl", "蓝桥"},
      {"", "dflt"},
      {"not base64!", "dflt"},
      {"cGFzc3dvcmQ", "dflt"},  // fill missing
  };
  for (const auto& c : cases) {
    Write("Password", c.stored);
    std::string back;
    AccessProtectedRegistry(kCU, kProduct, "Password", "dflt", REG_MODE_READ, back);
    EXPECT_EQ(back, c.expected) << c.stored;
    auto stored = Stored("Password");
    ASSERT_TRUE(stored);
    if (std::string(c.expected) != "dflt") {
      EXPECT_EQ(stored->type, REG_BINARY) << c.stored << ": replaced by the protected form";
      AccessProtectedRegistry(kCU, kProduct, "Password", "dflt", REG_MODE_READ, back);
      EXPECT_EQ(back, c.expected);
    } else {
      EXPECT_EQ(stored->type, REG_SZ) << c.stored << ": left alone";
    }
  }
  Write("Password", "DWORD:1");
  std::string back;
  EXPECT_EQ(ErrorOf([&] { AccessProtectedRegistry(kCU, kProduct, "Password", "", REG_MODE_READ, back); }),
            "Invalid data type for 'Password'");
  std::string unused;
  AccessProtectedRegistry(kCU, kProduct, "Password", "", REG_MODE_DELETE, unused);
  EXPECT_FALSE(Stored("Password"));
}

TEST_F(AccessRegistryTest, BrowserEmulationAndStartWithSystem) {
  SetBrowserEmulation();
  auto emulation = Stored(vxo::ExecutableFileName(), vxo::kBrowserEmulationKey);
  ASSERT_TRUE(emulation);
  EXPECT_EQ(emulation->type, REG_DWORD);
  EXPECT_EQ(emulation->AsDword(), 1u);

  const std::string name = vxo::ExecutableFileName();
  EXPECT_FALSE(IsAutoStartSet());
  std::string path = vxo::ExecutablePath();
  AccessRegistry(kCU, vxo::kRunKey, name, "", REG_MODE_WRITE, path);
  EXPECT_TRUE(fs::exists(AutostartPath(name)));
  EXPECT_TRUE(IsAutoStartSet());
  EXPECT_EQ(Read(name, "", kCU, vxo::kRunKey), vxo::ExecutablePath());
  // Any text counts; it is not compared with the executable's path.
  Write(name, "/somewhere/else", kCU, vxo::kRunKey);
  EXPECT_TRUE(IsAutoStartSet());
  // Switched off by the user in the desktop's settings.
  vxo::testing::WriteText(AutostartPath(name), "[Desktop Entry]\nType=Application\nName=v\nExec=/x\nHidden=true\n");
  EXPECT_FALSE(IsAutoStartSet());
  Write(name, path, kCU, vxo::kRunKey);
  Delete(name, vxo::kRunKey);
  EXPECT_FALSE(fs::exists(AutostartPath(name)));
  EXPECT_FALSE(IsAutoStartSet());
  EXPECT_EQ(ErrorOf([&] { Write(name, "DWORD:1", kCU, vxo::kRunKey); }),
            "Failed to set data for '" + name + "'");
}
