// Protected values of the settings store: in the desktop keyring when there
// is one (the hive keeps a marker), sealed in the hive otherwise.
#include <utility>

#include "app/Functions.h"
#include "app/FunctionsInternal.h"
#include "app/deployment.h"
#include "platform/keyring/marker.h"
#include "platform/win/crypt/protect.h"

using namespace vxo::functions_internal;
namespace keyring = vxo::platform::keyring;

namespace {

// Stores `text` in the keyring and reads it back: only a secret the keyring
// gives back as stored counts as kept there.
// One that is not confirmed does not stay there: the caller keeps it in the
// hive instead, and a secret lives in one place.
bool StoreConfirmed(const keyring::SecretOwner& owner, const std::string& label, const std::string& text) {
  keyring::Keyring& ring = keyring::DesktopKeyring();
  if (ring.Store(owner, label, text) != keyring::Outcome::kDone) return false;
  std::string back;
  bool same = ring.Lookup(owner, &back) == keyring::Outcome::kDone && back == text;
  vxo::platform::WipeString(&back);
  if (!same) ring.Clear(owner);
  return same;
}

// The keyring owner a marker value names, if it is one.
std::optional<keyring::SecretOwner> MarkedOwner(const reg::RegValue& value) {
  keyring::SecretOwner owner;
  if (value.type == REG_BINARY && keyring::ReadKeyringMarker(value.data, &owner)) return owner;
  return std::nullopt;
}
std::optional<keyring::SecretOwner> MarkedOwner(const std::optional<reg::RegValue>& value) {
  return value ? MarkedOwner(*value) : std::nullopt;
}

bool SameOwner(const keyring::SecretOwner& a, const keyring::SecretOwner& b) {
  return a.account == b.account && a.service == b.service;
}

// The text of a sealed value or of the older Base64 form ("" when it cannot
// be opened).
std::string OpenHiveSecret(const reg::RegValue& value, const std::string& valueName) {
  std::string plain;
  if (value.type == REG_BINARY) {
    if (!vxo::platform::UnprotectData(value.data, &plain)) plain.clear();
  } else if (value.IsText()) {
    if (!vxo::platform::DecodeBase64(value.data, &plain)) plain.clear();
  } else {
    ThrowTypeError(valueName);
  }
  return plain;
}

// A secret: in the keyring behind a marker value, or sealed in the hive.
struct ProtectedValue {
  const std::string& keyPath;
  const std::string& valueName;
  const keyring::SecretOwner& owner;
  const std::string& label;

  std::string Read(reg::RootKey root, const reg::RegValue& value) const {
    std::string plain;
    if (auto marked = MarkedOwner(value)) {
      // A secret saved for another account or service is not handed out.
      if (SameOwner(*marked, owner)) keyring::DesktopKeyring().Lookup(owner, &plain);
      return plain;
    }
    plain = OpenHiveSecret(value, valueName);
    // A secret found in the hive moves into the keyring; the hive gives it
    // up only once the keyring holds it. Without a keyring the older Base64
    // form, the secret in the clear, is sealed at least. When either fails
    // the old value simply stays.
    if (!plain.empty() && StoreConfirmed(owner, label, plain)) {
      reg::SetValue(root, keyPath, valueName, reg::RegValue::Binary(keyring::KeyringMarker(owner)));
    } else if (!plain.empty() && value.IsText()) {
      std::string blob;
      if (vxo::platform::ProtectData(plain, &blob)) {
        reg::SetValue(root, keyPath, valueName, reg::RegValue::Binary(blob));
      }
    }
    return plain;
  }

  void Write(reg::RootKey root, const std::string& text) const {
    auto previous = MarkedOwner(reg::QueryValue(root, keyPath, valueName));
    if (StoreConfirmed(owner, label, text)) {
      WriteValue(root, keyPath, valueName, reg::RegValue::Binary(keyring::KeyringMarker(owner)));
    } else {
      std::string blob;
      if (!vxo::platform::ProtectData(text, &blob)) ThrowWriteError(valueName);
      WriteValue(root, keyPath, valueName, reg::RegValue::Binary(blob));
    }
    // The secret of an earlier owner (another account) is not kept behind
    // the program's back.
    if (previous && !SameOwner(*previous, owner)) keyring::DesktopKeyring().Clear(*previous);
  }

  void Delete(reg::RootKey root) const {
    if (auto marked = MarkedOwner(reg::QueryValue(root, keyPath, valueName))) keyring::DesktopKeyring().Clear(*marked);
    DeleteValueAndSubkey(root, keyPath, valueName);
  }
};

}  // namespace

void AccessKeyringProtectedRegistry(const std::string& rootKey, const std::string& keyPath,
                                    const std::string& valueName, const keyring::SecretOwner& owner,
                                    const std::string& label, const std::string& defaultText, int mode,
                                    std::string& valueText) {
  AccessValue(rootKey, keyPath, valueName, defaultText, mode, valueText,
              ProtectedValue{keyPath, valueName, owner, label});
}

void AccessProtectedRegistry(const std::string& rootKey, const std::string& keyPath,
                             const std::string& valueName, const std::string& defaultText, int mode,
                             std::string& valueText) {
  keyring::SecretOwner owner;
  if (auto root = SelectRoot(rootKey)) {
    auto account = reg::QueryValue(*root, keyPath, "UserName");
    if (account && account->IsText()) owner.account = account->data;
  }
  owner.service = vxo::LoadDeploymentSettings().G_APIPATH;
  AccessKeyringProtectedRegistry(rootKey, keyPath, valueName, owner, "蓝桥阅栏：" + owner.account, defaultText,
                                 mode, valueText);
}
