// The settings store's note that a protected value lives in the desktop
// keyring: a REG_BINARY value "VXK1", the owner's account, a NUL, the
// service address. It holds nothing secret.
#pragma once

#include <string>
#include <string_view>

#include "platform/keyring/keyring.h"

namespace vxo::platform::keyring {

std::string KeyringMarker(const SecretOwner& owner);
// True when `blob` is such a note; `owner` (may be null) receives whose.
bool ReadKeyringMarker(std::string_view blob, SecretOwner* owner);

}  // namespace vxo::platform::keyring
