// Per-user data protection: what one user protects only that user can read
// back. libsodium's secretbox (XSalsa20-Poly1305) under a random 32-byte key
// kept in $XDG_CONFIG_HOME/vexo/user.key (mode 0600, made on first use).
//
// A protected blob is "VXP1" (4 bytes), a random 24-byte nonce, then the
// sealed data (16-byte tag and the ciphertext). Nothing here logs or prints
// the data.
#pragma once

#include <string>
#include <string_view>

namespace vxo::platform {

// Seals `plain` into `*blob`, creating the key when there is none. False when
// the key cannot be read or made; `*blob` is then untouched.
bool ProtectData(std::string_view plain, std::string* blob);

// Opens a blob made by ProtectData. False for anything else: a foreign or
// damaged blob, a missing or different key. Never creates a key.
bool UnprotectData(std::string_view blob, std::string* plain);

// True when `blob` has the shape of a protected blob (magic and length).
bool LooksProtected(std::string_view blob);

// Path of the key file.
std::string ProtectionKeyPath();

// RFC 4648 Base64, standard alphabet, "=" fill required; line breaks (CR,
// LF) are ignored, anything else outside the alphabet is an error.
bool DecodeBase64(std::string_view text, std::string* bytes);
std::string EncodeBase64(std::string_view bytes);

// Overwrites every byte of a string's buffer and empties it.
void WipeString(std::string* text);

}  // namespace vxo::platform
