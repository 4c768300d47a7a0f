// The saved password in the desktop keyring: AccessProtectedRegistry against
// a real gnome-keyring-daemon in a private D-Bus session (each case its own,
// see tests/support/keyring-session.sh), and without any Secret Service.
#include <libsecret/secret.h>

#include <string>

#include <gtest/gtest.h>

#include "app/Functions.h"
#include "platform/keyring/keyring.h"
#include "platform/keyring/marker.h"
#include "platform/win/crypt/protect.h"
#include "platform/win/registry/registry.h"
#include "unit/registry/settings_env.h"

namespace reg = vxo::platform::registry;
namespace keyring = vxo::platform::keyring;
using vxo::testing::ReadText;
using vxo::testing::ScopedEnv;

namespace {

const char* const kCU = "HKEY_CURRENT_USER";
const char* const kProduct = "\\Software\\Vexo\\Velmora";
const char* const kService = "http://127.0.0.1:8090/api/";  // the compiled default, no velmora.conf

const SecretSchema kSchema = {"org.vexo.Velmora",
                              SECRET_SCHEMA_NONE,
                              {{"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
                               {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                               {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
                              0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};

// What the keyring itself holds for an account, asked without the program's
// code ("" when nothing).
std::string InKeyring(const std::string& account, const std::string& service = kService) {
  gchar* found = secret_password_lookup_sync(&kSchema, nullptr, nullptr, "account", account.c_str(), "service",
                                             service.c_str(), nullptr);
  std::string text = found ? found : "";
  secret_password_free(found);
  return text;
}

void PutInKeyring(const std::string& account, const std::string& secret) {
  ASSERT_TRUE(secret_password_store_sync(&kSchema, SECRET_COLLECTION_DEFAULT, "test", secret.c_str(), nullptr,
                                         nullptr, "account", account.c_str(), "service", kService, nullptr));
}

void LockDefaultCollection() {
  SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, nullptr);
  ASSERT_NE(service, nullptr);
  SecretCollection* collection =
      secret_collection_for_alias_sync(service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, nullptr);
  ASSERT_NE(collection, nullptr);
  GList* objects = g_list_append(nullptr, collection);
  GList* locked = nullptr;
  secret_service_lock_sync(service, objects, nullptr, &locked, nullptr);
  EXPECT_NE(locked, nullptr);
  g_list_free_full(locked, g_object_unref);
  g_list_free(objects);
  g_object_unref(collection);
  g_object_unref(service);
}

class KeyringFixture : public vxo::testing::SettingsTest {
 protected:
  void SetUp() override {
    SettingsTest::SetUp();
    // Short limits: an unlock prompt can only fail here (no display).
    keyring::KeyringTimeLimits limits{4000, 4000, 4000};
    keyring::SetKeyringTimeLimitsForTesting(&limits);
  }
  void TearDown() override {
    keyring::SetKeyringTimeLimitsForTesting(nullptr);
    SettingsTest::TearDown();
  }

  void Set(const char* name, const std::string& text) {
    std::string value = text;
    AccessRegistry(kCU, kProduct, name, "", REG_MODE_WRITE, value);
  }
  void WritePassword(const std::string& text) {
    std::string value = text;
    AccessProtectedRegistry(kCU, kProduct, "Password", "", REG_MODE_WRITE, value);
  }
  std::string ReadPassword() {
    std::string value;
    AccessProtectedRegistry(kCU, kProduct, "Password", "<none>", REG_MODE_READ, value);
    return value;
  }
  reg::RegValue HiveValue() {
    auto value = reg::QueryValue(reg::RootKey::kCurrentUser, kProduct, "Password");
    EXPECT_TRUE(value.has_value());
    return value.value_or(reg::RegValue{});
  }
  bool HiveHoldsMarkerFor(const std::string& account) {
    keyring::SecretOwner owner;
    reg::RegValue value = HiveValue();
    return value.type == REG_BINARY && keyring::ReadKeyringMarker(value.data, &owner) && owner.account == account &&
           owner.service == kService;
  }
  // The hive file and the key file together: the password must be in neither.
  std::string SettingsFolderText() {
    return ReadText(HivePath()) + ReadText(config_ / "vexo" / "user.key");
  }
};

class WithKeyring : public KeyringFixture {
  bool KeepsSessionBus() const override { return true; }
};

class WithoutService : public KeyringFixture {};

}  // namespace

TEST_F(WithKeyring, StoresInTheKeyringAndKeepsOnlyAMarker) {
  Set("UserName", "张三");
  WritePassword("s3cret|密码");
  EXPECT_EQ(InKeyring("张三"), "s3cret|密码");
  EXPECT_TRUE(HiveHoldsMarkerFor("张三"));
  EXPECT_EQ(SettingsFolderText().find("s3cret"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(config_ / "vexo" / "user.key")) << "nothing was sealed";
  EXPECT_EQ(ReadPassword(), "s3cret|密码");
  // A new password replaces the old one under the same owner.
  WritePassword("second");
  EXPECT_EQ(ReadPassword(), "second");
  EXPECT_EQ(InKeyring("张三"), "second");
}

TEST_F(WithKeyring, ChangingTheAccountMovesTheSecretAndNeverHandsItToAnother) {
  Set("UserName", "alice");
  WritePassword("alice-pw");
  // The name changed without a new password (a login that saved none): the
  // marker names alice, so bob gets nothing and alice's secret stays.
  Set("UserName", "bob");
  EXPECT_EQ(ReadPassword(), "<none>");
  EXPECT_EQ(InKeyring("alice"), "alice-pw");
  // bob saves his own: alice's secret goes, the marker names bob.
  WritePassword("bob-pw");
  EXPECT_EQ(InKeyring("alice"), "");
  EXPECT_EQ(InKeyring("bob"), "bob-pw");
  EXPECT_TRUE(HiveHoldsMarkerFor("bob"));
  EXPECT_EQ(ReadPassword(), "bob-pw");
}

TEST_F(WithKeyring, DeletingRemovesBothSides) {
  Set("UserName", "demo");
  WritePassword("pw");
  std::string unused;
  AccessProtectedRegistry(kCU, kProduct, "Password", "", REG_MODE_DELETE, unused);
  EXPECT_EQ(InKeyring("demo"), "");
  EXPECT_FALSE(reg::QueryValue(reg::RootKey::kCurrentUser, kProduct, "Password").has_value());
  EXPECT_EQ(ReadPassword(), "<none>");
}

TEST_F(WithKeyring, ASecretRemovedFromTheKeyringReadsAsNone) {
  Set("UserName", "demo");
  WritePassword("pw");
  ASSERT_TRUE(secret_password_clear_sync(&kSchema, nullptr, nullptr, "account", "demo", "service", kService, nullptr));
  EXPECT_EQ(ReadPassword(), "<none>");
}

// A password sealed (or kept as Base64 text) before the keyring came moves
// there on its first read; the hive then holds only the marker.
TEST_F(WithKeyring, SealedAndBase64PasswordsMoveIntoTheKeyringOnFirstRead) {
  struct Case {
    const char* name;
    bool sealed;
  } cases[] = {{"sealed", true}, {"base64", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string account = std::string("user-") + c.name;
    Set("UserName", account);
    std::string password = std::string("old-") + c.name + "-pw";
    if (c.sealed) {
      std::string blob;
      ASSERT_TRUE(vxo::platform::ProtectData(password, &blob));
      ASSERT_EQ(reg::SetValue(reg::RootKey::kCurrentUser, kProduct, "Password", reg::RegValue::Binary(blob)),
                reg::Result::kOk);
    } else {
      Set("Password", vxo::platform::EncodeBase64(password));
    }
    EXPECT_EQ(InKeyring(account), "");
    EXPECT_EQ(ReadPassword(), password);
    EXPECT_EQ(InKeyring(account), password);
    EXPECT_TRUE(HiveHoldsMarkerFor(account));
    EXPECT_EQ(ReadText(HivePath()).find(password), std::string::npos);
    EXPECT_EQ(ReadPassword(), password);
  }
}

// A locked collection that nobody unlocks (no display for the prompt): the
// sealed store serves, and a password already in the keyring is not lost.
TEST_F(WithKeyring, ALockedCollectionFallsBackWithoutLosingThePassword) {
  Set("UserName", "demo");
  WritePassword("in-keyring");
  LockDefaultCollection();
  EXPECT_EQ(ReadPassword(), "<none>");
  EXPECT_TRUE(HiveHoldsMarkerFor("demo")) << "the marker stays while the keyring is locked";

  Set("UserName", "other");
  WritePassword("sealed-now");
  reg::RegValue value = HiveValue();
  EXPECT_TRUE(vxo::platform::LooksProtected(value.data));
  EXPECT_EQ(ReadPassword(), "sealed-now");
}

// The keyring answers after the program stopped waiting: the password is
// then sealed in the hive, and what still reached the keyring is taken back.
// It ends in exactly one place, every time, also when the next password of
// the account is written while the late ones are still under way.
TEST_F(WithKeyring, AnAnswerAfterTheTimeLimitLeavesTheSecretInOnePlace) {
  Set("UserName", "demo");
  keyring::KeyringTimeLimits limits{4000, 150, 4000};
  keyring::SetKeyringTimeLimitsForTesting(&limits);
  keyring::SetKeyringWorkerPauseForTesting(600);
  WritePassword("late-one");
  WritePassword("late-two");
  keyring::SetKeyringWorkerPauseForTesting(0);
  EXPECT_TRUE(vxo::platform::LooksProtected(HiveValue().data)) << "sealed in the hive";
  // A later operation runs after the late ones have ended.
  std::string found = "?";
  EXPECT_EQ(keyring::DesktopKeyring().Lookup({"demo", kService}, &found), keyring::Outcome::kNotFound);
  EXPECT_TRUE(found.empty());
  EXPECT_EQ(InKeyring("demo").size(), 0u) << "the keyring holds it too";
  EXPECT_EQ(ReadPassword(), "late-two");

  // In time again: the keyring holds it, the hive only the marker.
  keyring::SetKeyringTimeLimitsForTesting(nullptr);
  WritePassword("in-time");
  EXPECT_TRUE(HiveHoldsMarkerFor("demo"));
  EXPECT_EQ(InKeyring("demo").size(), std::string("in-time").size());
  EXPECT_EQ(ReadPassword(), "in-time");
}

TEST_F(WithKeyring, TheProxyPasswordLivesUnderItsOwnOwner) {
  const char* key = "\\Software\\Vexo\\Velmora\\Proxy";
  keyring::SecretOwner owner{"proxyuser", "http://proxy.example:3128"};
  std::string secret = "proxy-pw";
  AccessKeyringProtectedRegistry(kCU, key, "Password", owner, "label", "", REG_MODE_WRITE, secret);
  EXPECT_EQ(InKeyring("proxyuser", "http://proxy.example:3128"), "proxy-pw");
  std::string back;
  AccessKeyringProtectedRegistry(kCU, key, "Password", owner, "label", "", REG_MODE_READ, back);
  EXPECT_EQ(back, "proxy-pw");
  // Another proxy address is another owner: nothing handed out.
  keyring::SecretOwner elsewhere{"proxyuser", "http://other.example:8080"};
  AccessKeyringProtectedRegistry(kCU, key, "Password", elsewhere, "label", "none", REG_MODE_READ, back);
  EXPECT_EQ(back, "none");
}

TEST_F(WithoutService, ThePasswordIsSealedInTheHive) {
  Set("UserName", "demo");
  ::testing::internal::CaptureStderr();
  WritePassword("sealed-pw");
  EXPECT_EQ(ReadPassword(), "sealed-pw");
  std::string log = ::testing::internal::GetCapturedStderr();
  // Said once, without the secret.
  std::string said = "the desktop keyring is not available";
  ASSERT_NE(log.find(said), std::string::npos) << log;
  EXPECT_EQ(log.find(said, log.find(said) + 1), std::string::npos) << log;
  EXPECT_EQ(log.find("sealed-pw"), std::string::npos);
  EXPECT_TRUE(vxo::platform::LooksProtected(HiveValue().data));
}

TEST_F(WithoutService, AMarkerWhoseKeyringIsGoneReadsAsNoneAndStays) {
  Set("UserName", "demo");
  ASSERT_EQ(reg::SetValue(reg::RootKey::kCurrentUser, kProduct, "Password",
                          reg::RegValue::Binary(keyring::KeyringMarker({"demo", kService}))),
            reg::Result::kOk);
  EXPECT_EQ(ReadPassword(), "<none>");
  EXPECT_TRUE(HiveHoldsMarkerFor("demo"));
}
