// UTF-8 and UTF-16 text and ASCII case, as the program, its tools and the
// portal handle them (display-less, on GLib).
//
// Rules shared by every function here:
// - A byte that does not start a well-formed UTF-8 character (overlong
//   forms, encoded surrogates, values past U+10FFFF, a truncated sequence, a
//   stray continuation byte) is one U+FFFD, and decoding resumes at the next
//   byte.
// - A zero byte (and a zero UTF-16 unit) is an ordinary character: text may
//   carry embedded zeros, as a BSTR may.
// - A UTF-16 surrogate without its partner becomes U+FFFD.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vxo::platform::text {

inline constexpr char32_t kReplacementCharacter = 0xFFFD;

// The character that starts at byte `at` (at < text.size()): its code point
// and length, or U+FFFD, length 1 and valid == false.
struct Utf8Character {
  char32_t code;
  std::size_t length;
  bool valid;
};
Utf8Character DecodeUtf8At(std::string_view text, std::size_t at);

// Appends the UTF-8 form of `code` (a Unicode scalar value).
void AppendUtf8(std::string& out, char32_t code);

bool IsValidUtf8(std::string_view text);

// `text` with every invalid byte replaced by U+FFFD.
std::string MakeValidUtf8(std::string_view text);

std::u16string Utf8ToUtf16(std::string_view text);
std::string Utf16ToUtf8(std::u16string_view text);

// The length of the longest prefix of `text` of at most `maxBytes` bytes
// that does not end inside a UTF-8 character.
std::size_t Utf8PrefixLength(std::string_view text, std::size_t maxBytes);

// ASCII case only: other bytes, UTF-8 sequences included, stay as they are.
std::string AsciiUpper(std::string_view text);
std::string AsciiLower(std::string_view text);
bool AsciiEqualIgnoringCase(std::string_view a, std::string_view b);

}  // namespace vxo::platform::text
