// The desktop keyring: secrets kept by the session's Secret Service (GNOME
// Keyring, KWallet, KeePassXC) instead of in the program's own files.
// Display-less; every call runs on the UI thread and returns within a bounded
// time (the loop keeps running meanwhile, see DesktopKeyring()).
#pragma once

#include <memory>
#include <string>

namespace vxo::platform::keyring {

// The attributes that name one secret of the program: the account it belongs
// to and the address of the service it is used for.
struct SecretOwner {
  std::string account;
  std::string service;
};

enum class Outcome {
  kDone,         // stored, found, or removed
  kNotFound,     // the keyring answered: no such secret
  kUnavailable,  // no keyring: no service, a locked collection, no answer in time
};

class Keyring {
 public:
  virtual ~Keyring() = default;
  // Stores `secret` under `owner` in the default collection, replacing an
  // earlier secret of that owner. `label` is what keyring managers show.
  virtual Outcome Store(const SecretOwner& owner, const std::string& label, const std::string& secret) = 0;
  // The secret of `owner`; `*secret` is left empty unless kDone.
  virtual Outcome Lookup(const SecretOwner& owner, std::string* secret) = 0;
  // Removes the secret of `owner` (kNotFound when there was none).
  virtual Outcome Clear(const SecretOwner& owner) = 0;
};

// The Secret Service of the session bus through libsecret, under the schema
// "org.vexo.Velmora" (attributes "account" and "service"). Only a default
// collection that exists is used (none is created); a locked one is unlocked
// through the service's own prompt. The blocking libsecret calls run on a
// worker thread while the calling thread keeps running its GLib main context,
// each bounded in time (longer while a person answers an unlock prompt, and
// while the service is still starting). Operations run one at a time, in
// the order they were asked for. One that runs out of time counts as
// kUnavailable, and the caller keeps its secret elsewhere: a store (or a
// removal) that still reaches the service afterwards is taken back (or
// finished), so a secret never stays in both places. Secrets the keyring
// code holds are in locked memory left out of core dumps
// (platform/win/crypt/secret_memory.h).
// The first time the keyring turns out unavailable it says why once on
// stderr. A replacement set for tests wins.
Keyring& DesktopKeyring();
void SetDesktopKeyringForTesting(Keyring* keyring);

// Time limits of the Secret Service backend, in milliseconds: reaching the
// service (it may be starting with the desktop session), one operation, and
// an unlock prompt a person answers.
struct KeyringTimeLimits {
  int connectMs = 8000;
  int operationMs = 5000;
  int unlockMs = 120000;
};
void SetKeyringTimeLimitsForTesting(const KeyringTimeLimits* limits);
// Holds each worker this long after its operation, before it reports: an
// answer that comes after the time limit.
void SetKeyringWorkerPauseForTesting(int milliseconds);

}  // namespace vxo::platform::keyring
