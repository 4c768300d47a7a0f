// AccessRegistry and AccessProtectedRegistry on a private settings folder.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "app/Functions.h"
#include "platform/vcl/exception.h"
#include "platform/win/crypt/protect.h"
#include "platform/win/registry/registry.h"
#include "support/settings_values.h"
#include "unit/registry/settings_env.h"

namespace reg = vxo::platform::registry;
using vxo::testing::ReadText;
using vxo::testing::RunInChild;
namespace fs = std::filesystem;

using vxo::testing::kCurrentUser;
using vxo::testing::kProductKey;
using vxo::testing::ReadSetting;
using vxo::testing::WriteSetting;

namespace {

// Deletes through the routine under test, not through the registry layer. AccessRegistry takes its
// text argument by reference in all modes, so a delete needs a variable to bind to even though
// nothing reads it afterwards.
void Delete(const std::string& name, const char* key = kProductKey) {
  std::string unused;
  AccessRegistry(kCurrentUser, key, name, "", REG_MODE_DELETE, unused);
}

// Looks at the stored value below AccessRegistry, so a test sees its type and raw data.
// ReadSetting would hide both: it turns empty text into the default and throws for numbers and
// binary data. A missing value comes back as an empty optional, so callers check it before using
// the arrow.
std::optional<reg::RegValue> Stored(const std::string& name, const char* key = kProductKey) {
  return reg::QueryValue(reg::RootKey::kCurrentUser, key, name);
}

// Turns the outcome of a call into text that can be compared. Only Exception is caught; any other
// type leaves the helper and fails the test. The marker "<no error>" lets a test state that a call
// must not throw in the same form as one that must.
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

// Has to run on a folder nothing has written to: the existence checks follow the reads and the
// delete directly, so whichever of them created something is the one that fails.
TEST_F(AccessRegistryTest, FirstStartReadsDefaultsAndCreatesNothing) {
  EXPECT_EQ(ReadSetting("Top", "1"), "1");
  EXPECT_EQ(ReadSetting("Left", "150"), "150");
  EXPECT_EQ(ReadSetting("Width", "400"), "400");
  EXPECT_EQ(ReadSetting("UserName", ""), "");
  EXPECT_FALSE(fs::exists(config_ / "vexo")) << "a read never creates the key";
  Delete("Top");
  EXPECT_FALSE(fs::exists(config_ / "vexo")) << "nor does a delete";
}

// The prefix counts in any case, but only at the very start and with its colon: " DWORD:5" and
// "DWORD" stay text. The number may be hexadecimal (0x1F is 31), an unreadable or empty one
// becomes 0, and -1 wraps to 4294967295, the largest 32-bit value.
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
  // Each row writes under its own name, so no row can pass on what an earlier one left behind.
  for (const auto& c : cases) {
    WriteSetting(c.name, c.text);
    auto value = Stored(c.name);
    ASSERT_TRUE(value) << c.name;
    EXPECT_EQ(value->type, c.type) << c.name;
    if (c.type == REG_DWORD) {
      EXPECT_EQ(std::to_string(value->AsDword()), c.data) << c.name;
      // A number is not converted to text on reading. The default "d" does not help either: a
      // value of the wrong type is an error, not a missing value.
      EXPECT_EQ(ErrorOf([&] { ReadSetting(c.name, "d"); }), std::string("Invalid data type for '") + c.name + "'");
    } else {
      EXPECT_EQ(value->data, c.data) << c.name;
      // Empty text is stored as an empty REG_SZ value, yet reads as if it were missing, so "d"
      // comes back for that row alone.
      EXPECT_EQ(ReadSetting(c.name, "d"), c.data.empty() ? "d" : c.data) << c.name;
    }
  }
}

// Three ways to end up with the default: a value holding empty text, a missing value under an
// existing key, and a missing key. Values that exist but hold no text are the exception and throw.
TEST_F(AccessRegistryTest, ReadsGiveTheDefaultForEmptyOrMissing) {
  WriteSetting("Empty", "");
  EXPECT_EQ(ReadSetting("Empty", "dflt"), "dflt");
  EXPECT_EQ(ReadSetting("Missing", "dflt"), "dflt");
  EXPECT_EQ(ReadSetting("Top", "1", kCurrentUser, "\\Software\\Nowhere"), "1");
  WriteSetting("Top", "77");
  // Key paths with or without the leading separator, names in any case.
  EXPECT_EQ(ReadSetting("TOP", "1", kCurrentUser, "Software\\VEXO\\velmora"), "77");
  // Binary values hold no text either.
  ASSERT_EQ(reg::SetValue(reg::RootKey::kCurrentUser, kProductKey, "Bin", reg::RegValue::Binary("ab")),
            reg::Result::kOk);
  // The default here is empty, and the read still throws instead of returning it.
  EXPECT_EQ(ErrorOf([] { ReadSetting("Bin", ""); }), "Invalid data type for 'Bin'");
}

// Separates roots that are not recognised from roots that are known but closed to writing. The
// first kind is ignored without an error, the second throws on a write. Abbreviations are not
// understood, so "HKCU" is of the first kind.
TEST_F(AccessRegistryTest, RootNamesAreComparedUpperCased) {
  WriteSetting("Top", "5", "hkey_current_user");
  EXPECT_EQ(ReadSetting("Top", "1", "Hkey_Current_User"), "5");
  // Unknown roots do nothing; a read gives the default.
  EXPECT_EQ(ReadSetting("Top", "def", "HKCU"), "def");
  EXPECT_EQ(ErrorOf([] { WriteSetting("Top", "9", "HKEY_NOWHERE"); }), "<no error>");
  // Still "5": the write to the unknown root did not fall back to the current user's hive.
  EXPECT_EQ(ReadSetting("Top", "1"), "5");
  // The other three roots are empty and refuse writes.
  for (const char* root : {"HKEY_CLASSES_ROOT", "HKEY_LOCAL_MACHINE", "hkey_users"}) {
    EXPECT_EQ(ReadSetting("Top", "def", root), "def") << root;
    EXPECT_EQ(ErrorOf([&] { WriteSetting("Top", "9", root); }), "Failed to set data for 'Top'") << root;
    std::string unused;
    // A delete under a closed root is silent although a write there throws. Callers cannot tell
    // from a delete whether anything was removed.
    EXPECT_EQ(ErrorOf([&] { AccessRegistry(root, kProductKey, "Top", "", REG_MODE_DELETE, unused); }),
              "<no error>");
  }
  // Modes other than 1, 2, 3 do nothing.
  std::string text = "x";
  // With mode 4 the text keeps its "x": it receives neither the default "d" nor the stored "5".
  // The read below shows that the stored value was not touched either.
  AccessRegistry(kCurrentUser, kProductKey, "Top", "d", 4, text);
  EXPECT_EQ(text, "x");
  EXPECT_EQ(ReadSetting("Top", "1"), "5");
}

// One name can stand for both a value and a subkey. "Deep" is written two levels down only to
// bring the subkey Top and its child Below into being, so the delete has a whole branch to remove.
// "Keep" shows that neighbours survive.
TEST_F(AccessRegistryTest, DeleteTakesTheValueAndTheSubkeyOfThatName) {
  WriteSetting("Top", "1");
  WriteSetting("Keep", "k");
  WriteSetting("Deep", "d", kCurrentUser, "\\Software\\Vexo\\Velmora\\Top\\Below");
  // Taken after all the writes, so the comparison below covers the complete file byte for byte.
  std::string before = ReadText(HivePath());
  Delete("NoSuchValue");
  EXPECT_EQ(ReadText(HivePath()), before) << "deleting a missing value changes nothing";
  Delete("Top");
  EXPECT_FALSE(Stored("Top"));
  EXPECT_FALSE(reg::KeyExists(reg::RootKey::kCurrentUser, "Software\\Vexo\\Velmora\\Top"));
  EXPECT_EQ(ReadSetting("Keep", ""), "k");
  // A missing key is no error: an exception here would end the test as a failure.
  Delete("Anything", "\\Software\\Missing\\Key");
}

TEST_F(AccessRegistryTest, RefusedWritesThrowTheRegistryError) {
  WriteSetting("Top", "1");
  std::string before = ReadText(HivePath());
  // The work is done in an unprivileged child because root is not held back by permission bits,
  // and the writes would then succeed. The child reports through its return value: 0 is success,
  // and 10 to 15 name the step that failed.
  int status = RunInChild(
      [&]() {
        // Mode 0500 lets the owner list and enter the folder but not create, rename or remove
        // anything in it.
        if (::chmod((config_ / "vexo").c_str(), 0500) != 0) return 10;
        if (ErrorOf([] { WriteSetting("Top", "2"); }) != "Failed to set data for 'Top'") return 11;
        if (ErrorOf([] { WriteSetting("Count", "DWORD:3"); }) != "Failed to set data for 'Count'") return 12;
        // The password goes through the other routine, which must report a refused write with the
        // same wording.
        if (ErrorOf([] {
              std::string p = "pw";
              AccessProtectedRegistry(kCurrentUser, kProductKey, "Password", "", REG_MODE_WRITE, p);
            }) != "Failed to set data for 'Password'") {
          return 13;
        }
        // A refused delete raises nothing, so the following read is what proves that the value is
        // still there.
        if (ErrorOf([] { Delete("Top"); }) != "<no error>") return 14;
        return ReadSetting("Top", "") == "1" ? 0 : 15;
      },
      /*unprivileged=*/true, root_);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(ReadText(HivePath()), before);
}

// Checks the password from both sides: the routine gives it back unchanged, while the file shows
// neither its readable part nor its plain Base64 form, which anyone could decode.
TEST_F(AccessRegistryTest, PasswordIsStoredProtected) {
  std::string password = "s3cr3t-密码";
  AccessProtectedRegistry(kCurrentUser, kProductKey, "Password", "", REG_MODE_WRITE, password);
  auto stored = Stored("Password");
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->type, REG_BINARY);
  EXPECT_TRUE(vxo::platform::LooksProtected(stored->data));
  std::string file = ReadText(HivePath());
  EXPECT_EQ(file.find("s3cr3t"), std::string::npos);
  EXPECT_EQ(file.find(vxo::platform::EncodeBase64(password)), std::string::npos);

  std::string back;
  AccessProtectedRegistry(kCurrentUser, kProductKey, "Password", "", REG_MODE_READ, back);
  EXPECT_EQ(back, password);
  // The plain routine sees binary data, not text.
  EXPECT_EQ(ErrorOf([] { ReadSetting("Password", ""); }), "Invalid data type for 'Password'");

  // Without the key (another user's copy of the file) the default comes back.
  fs::remove(config_ / "vexo" / "user.key");
  // The variable still holds the password from the read above, so getting "none" shows that the
  // default overwrites it when the stored data cannot be opened.
  AccessProtectedRegistry(kCurrentUser, kProductKey, "Password", "none", REG_MODE_READ, back);
  EXPECT_EQ(back, "none");
}

// Reading has a side effect here: a password found as Base64 text is returned decoded and its
// stored value is replaced by the protected form. Line breaks inside the text are skipped, but the
// padding is required: "cGFzc3dvcmQ" has 11 characters, not a multiple of four, and gives the
// default.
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
    // Also resets the type: after a decoded row the value is REG_BINARY, and this write makes it
    // text again for the next one.
    WriteSetting("Password", c.stored);
    std::string back;
    AccessProtectedRegistry(kCurrentUser, kProductKey, "Password", "dflt", REG_MODE_READ, back);
    EXPECT_EQ(back, c.expected) << c.stored;
    auto stored = Stored("Password");
    ASSERT_TRUE(stored);
    // No row decodes to "dflt", so that word safely marks the rows whose text could not be used.
    // Those must keep their original text and type, so a failed read destroys nothing.
    if (std::string(c.expected) != "dflt") {
      EXPECT_EQ(stored->type, REG_BINARY) << c.stored << ": replaced by the protected form";
      // The second read takes the other path, through the protected form that the first read
      // stored.
      AccessProtectedRegistry(kCurrentUser, kProductKey, "Password", "dflt", REG_MODE_READ, back);
      EXPECT_EQ(back, c.expected);
    } else {
      EXPECT_EQ(stored->type, REG_SZ) << c.stored << ": left alone";
    }
  }
  // Text that does not decode falls back to the default, but a number in the password's place is
  // an error, as in the plain routine.
  WriteSetting("Password", "DWORD:1");
  std::string back;
  EXPECT_EQ(ErrorOf([&] { AccessProtectedRegistry(kCurrentUser, kProductKey, "Password", "", REG_MODE_READ, back); }),
            "Invalid data type for 'Password'");
  std::string unused;
  AccessProtectedRegistry(kCurrentUser, kProductKey, "Password", "", REG_MODE_DELETE, unused);
  EXPECT_FALSE(Stored("Password"));
}

// Values under the run key are tied to a desktop autostart file: writing one creates the file,
// deleting it removes the file, and IsAutoStartSet follows both.
TEST_F(AccessRegistryTest, BrowserEmulationAndStartWithSystem) {
  SetBrowserEmulation();
  auto emulation = Stored(vxo::ExecutableFileName(), vxo::kBrowserEmulationKey);
  ASSERT_TRUE(emulation);
  EXPECT_EQ(emulation->type, REG_DWORD);
  EXPECT_EQ(emulation->AsDword(), 1u);

  const std::string name = vxo::ExecutableFileName();
  EXPECT_FALSE(IsAutoStartSet());
  std::string path = vxo::ExecutablePath();
  AccessRegistry(kCurrentUser, vxo::kRunKey, name, "", REG_MODE_WRITE, path);
  EXPECT_TRUE(fs::exists(AutostartPath(name)));
  EXPECT_TRUE(IsAutoStartSet());
  EXPECT_EQ(ReadSetting(name, "", kCurrentUser, vxo::kRunKey), vxo::ExecutablePath());
  // Any text counts; it is not compared with the executable's path.
  WriteSetting(name, "/somewhere/else", kCurrentUser, vxo::kRunKey);
  EXPECT_TRUE(IsAutoStartSet());
  // Switched off by the user in the desktop's settings.
  vxo::testing::WriteText(AutostartPath(name), "[Desktop Entry]\nType=Application\nName=v\nExec=/x\nHidden=true\n");
  // The file still exists at this point, so its presence alone does not count as switched on;
  // Hidden=true overrides it.
  EXPECT_FALSE(IsAutoStartSet());
  WriteSetting(name, path, kCurrentUser, vxo::kRunKey);
  Delete(name, vxo::kRunKey);
  EXPECT_FALSE(fs::exists(AutostartPath(name)));
  EXPECT_FALSE(IsAutoStartSet());
  // The run key takes text only. The number is refused with the error of a failed write, whereas
  // under the product key it would be stored.
  EXPECT_EQ(ErrorOf([&] { WriteSetting(name, "DWORD:1", kCurrentUser, vxo::kRunKey); }),
            "Failed to set data for '" + name + "'");
}

// Runs each setting through missing, written and removed, using the calls that take a Setting row.
// These are the ones in vxo itself, not the helpers of the same name imported from vxo::testing,
// which take a bare name.
TEST_F(AccessRegistryTest, SettingsAreKeptWhereTheirRowSays) {
  namespace settings = vxo::settings;
  struct Case {
    const vxo::Setting& setting;
    const char* missing;
  } cases[] = {
      {settings::kTop, "1"},          {settings::kLeft, "150"},       {settings::kWidth, "400"},
      {settings::kNewMsgNotify, "1"}, {settings::kReplyMsgId, "0"},   {settings::kUserName, ""},
      {settings::kProxyHost, ""},     {settings::kPassword, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(vxo::ReadSetting(c.setting), c.missing) << c.setting.name;
    vxo::WriteSetting(c.setting, "42");
    EXPECT_EQ(vxo::ReadSetting(c.setting), "42") << c.setting.name;
    std::optional<reg::RegValue> stored = Stored(c.setting.name, c.setting.key);
    // The check works in both directions: a row marked kHive must be stored as the plain text
    // "42", and a row with another place must not be.
    ASSERT_TRUE(stored) << c.setting.name;
    // A protected value never stands in the hive as its text.
    EXPECT_EQ(stored->IsText() && stored->data == "42", c.setting.place == vxo::SettingPlace::kHive)
        << c.setting.name;
    vxo::RemoveSetting(c.setting);
    EXPECT_EQ(vxo::ReadSetting(c.setting), c.missing) << c.setting.name;
  }
}
