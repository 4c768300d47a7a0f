/*
 * Packs an account and a service address into one tagged blob with a NUL between them, and takes
 * such a blob apart again after checking its form.
 */
#include "platform/keyring/marker.h"

namespace vxo::platform::keyring {

namespace {
constexpr std::string_view kMagic = "VXK1";
}

std::string KeyringMarker(const SecretOwner& owner) {
  std::string blob(kMagic);
  // Cut at the first NUL, or kept whole when find gives npos: a further NUL in the blob would make
  // ReadKeyringMarker refuse it.
  blob += owner.account.substr(0, owner.account.find('\0'));
  blob += '\0';
  blob += owner.service.substr(0, owner.service.find('\0'));
  return blob;
}

bool ReadKeyringMarker(std::string_view blob, SecretOwner* owner) {
  if (blob.substr(0, kMagic.size()) != kMagic) return false;
  std::string_view rest = blob.substr(kMagic.size());
  std::size_t nul = rest.find('\0');
  if (nul == std::string_view::npos || rest.find('\0', nul + 1) != std::string_view::npos) return false;
  if (owner) {
    owner->account = std::string(rest.substr(0, nul));
    owner->service = std::string(rest.substr(nul + 1));
  }
  return true;
}

}  // namespace vxo::platform::keyring
