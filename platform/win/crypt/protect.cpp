/*
 * Seals and opens data with a key read from the user's key file on each call, and converts Base64.
 * Sealing makes a key when the file is missing or bad, then builds magic, nonce and sealed data in
 * one buffer; opening checks the shape before it touches the key file. Results reach the caller's
 * string only after success.
 */
#include "platform/win/crypt/protect.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

#include "platform/win/registry/files.h"
#include "platform/win/registry/store.h"
#include "platform/win/user_files.h"

namespace vxo::platform {
namespace {

constexpr char kMagic[4] = {'V', 'X', 'P', '1'};
constexpr size_t kKeySize = crypto_secretbox_KEYBYTES;
constexpr size_t kNonceSize = crypto_secretbox_NONCEBYTES;
constexpr size_t kTagSize = crypto_secretbox_MACBYTES;
constexpr size_t kHeaderSize = sizeof kMagic + kNonceSize;

using Key = std::array<unsigned char, kKeySize>;

bool InitSodium() {
  // sodium_init returns 1 when the library was already set up, so only a negative result is a
  // failure. The static keeps the first answer, failure included.
  static const bool ready = sodium_init() >= 0;
  return ready;
}

class KeyGuard {
 public:
  ~KeyGuard() { sodium_memzero(key.data(), key.size()); }
  Key key{};
};

// kMissing lets ProtectData make a key straight away; kBad (another open failure, a wrong size, a
// short read) makes it move the old file aside first.
enum class KeyState { kRead, kMissing, kBad };

// Reads the key file: a regular file of this user with exactly 32 bytes.
// Permissions wider than 0600 are narrowed.
KeyState ReadKey(Key* key) {
  UserFileRead opened;
  struct stat st {};
  int fd = OpenUserFile(ProtectionKeyPath(), {kKeySize}, &opened, nullptr, &st);
  if (fd < 0) return opened == UserFileRead::kMissing ? KeyState::kMissing : KeyState::kBad;
  KeyState state = KeyState::kBad;
  if (st.st_size == static_cast<off_t>(kKeySize)) {
    if ((st.st_mode & 077) != 0) ::fchmod(fd, 0600);
    size_t got = 0;
    // read may deliver fewer bytes than asked, so the loop gathers the rest. An early end of file
    // leaves `got` short and the state kBad.
    while (got < kKeySize) {
      ssize_t n = ::read(fd, key->data() + got, kKeySize - got);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      got += static_cast<size_t>(n);
    }
    if (got == kKeySize) state = KeyState::kRead;
  }
  ::close(fd);
  return state;
}

// Makes a new key file unless another process made one first; either way
// the key in the file is the one returned.
bool CreateKey(Key* key) {
  std::string path = ProtectionKeyPath();
  if (!files::MakeFolders(files::FolderOf(path), 0700)) return false;
  Key fresh{};
  randombytes_buf(fresh.data(), fresh.size());
  // The key is written and synced under a temporary name and linked into place afterwards, so
  // another process does not find half a key at the real path.
  std::string temp = files::TempPrefix(path) + "XXXXXX";
  int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = ::fchmod(fd, 0600) == 0 &&
            ::write(fd, fresh.data(), fresh.size()) == static_cast<ssize_t>(fresh.size()) &&
            ::fsync(fd) == 0;
  // close stands first so that it runs even after a failed write; its own error counts too.
  ok = (::close(fd) == 0) && ok;
  sodium_memzero(fresh.data(), fresh.size());
  // link() does not replace a key another process has just made.
  if (ok && ::link(temp.c_str(), path.c_str()) != 0 && errno != EEXIST) ok = false;
  ::unlink(temp.c_str());
  if (!ok) return false;
  // Syncing the folder makes the new name itself last through a crash; a failure here does not
  // fail the call.
  int folder = ::open(files::FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder >= 0) {
    ::fsync(folder);
    ::close(folder);
  }
  // When link met an existing file, `fresh` was never stored, and data sealed with it could not be
  // opened again.
  return ReadKey(key) == KeyState::kRead;
}

}  // namespace

std::string ProtectionKeyPath() { return registry::SettingsFolder() + "/user.key"; }

bool LooksProtected(std::string_view blob) {
  // The smallest blob is 4 + 24 + 16 = 44 bytes, an empty text sealed.
  return blob.size() >= kHeaderSize + kTagSize && std::memcmp(blob.data(), kMagic, sizeof kMagic) == 0;
}

bool ProtectData(std::string_view plain, std::string* blob) {
  if (!InitSodium()) return false;
  KeyGuard guard;
  switch (ReadKey(&guard.key)) {
    case KeyState::kRead:
      break;
    case KeyState::kMissing:
      if (!CreateKey(&guard.key)) return false;
      break;
    case KeyState::kBad:
      // A damaged key cannot open anything; keep it for inspection and
      // start a new one.
      if (files::MoveAside(ProtectionKeyPath()).empty() || !CreateKey(&guard.key)) return false;
      break;
  }
  std::string out(kHeaderSize + kTagSize + plain.size(), '\0');
  auto* bytes = reinterpret_cast<unsigned char*>(out.data());
  std::memcpy(bytes, kMagic, sizeof kMagic);
  unsigned char* nonce = bytes + sizeof kMagic;
  // secretbox must not see the same nonce twice under one key; 24 random bytes make a repeat
  // negligible.
  randombytes_buf(nonce, kNonceSize);
  crypto_secretbox_easy(bytes + kHeaderSize, reinterpret_cast<const unsigned char*>(plain.data()),
                        plain.size(), nonce, guard.key.data());
  *blob = std::move(out);
  return true;
}

bool UnprotectData(std::string_view blob, std::string* plain) {
  if (!InitSodium() || !LooksProtected(blob)) return false;
  KeyGuard guard;
  if (ReadKey(&guard.key) != KeyState::kRead) return false;
  const auto* bytes = reinterpret_cast<const unsigned char*>(blob.data());
  // LooksProtected has ensured at least 44 bytes, so the subtraction cannot wrap: a 49-byte blob
  // gives 5.
  std::string out(blob.size() - kHeaderSize - kTagSize, '\0');
  if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(out.data()), bytes + kHeaderSize,
                                 blob.size() - kHeaderSize, bytes + sizeof kMagic,
                                 guard.key.data()) != 0) {
    return false;
  }
  // Wiped first because the move would drop the old text without clearing it.
  WipeString(plain);
  *plain = std::move(out);
  return true;
}

bool DecodeBase64(std::string_view text, std::string* bytes) {
  if (!InitSodium()) return false;
  // Four characters give three bytes; the extra 3 cover a partial last group.
  std::string out(text.size() / 4 * 3 + 3, '\0');
  size_t length = 0;
  const char* end = nullptr;
  // Given `end`, the decoder stops at a foreign character without failing, so the comparison with
  // the text's end is what rejects it.
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(),
                        text.size(), "\r\n", &length, &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size()) {
    WipeString(&out);
    return false;
  }
  out.resize(length);
  *bytes = std::move(out);
  return true;
}

std::string EncodeBase64(std::string_view bytes) {
  if (!InitSodium()) return "";
  // This length counts a NUL: 3 bytes need 5, of which 4 are kept.
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                    bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);  // the terminating NUL
  return out;
}

void WipeString(std::string* text) {
  if (!text) return;
  // The whole buffer: a text that was longer once left its bytes past the end.
  text->resize(text->capacity());
  sodium_memzero(text->data(), text->size());
  text->clear();
}

}  // namespace vxo::platform
