#include "platform/text/text.h"

#include <glib.h>
#include <string.h>

#include <cstring>

#include <algorithm>

namespace vxo::platform::text {
namespace {

// GLib's validators and converters treat a zero as the end of the text (or
// as invalid, given a length). Zeros are characters here, so the work is done
// on the pieces between them and the zeros are put back.
template <typename Char, typename Out, typename Convert>
void ByPiecesBetweenZeros(std::basic_string_view<Char> text, Out& out, Convert convert) {
  std::size_t start = 0;
  for (;;) {
    const std::size_t zero = text.find(Char{0}, start);
    const std::size_t end = zero == text.npos ? text.size() : zero;
    if (end > start) convert(text.substr(start, end - start), out);
    if (zero == text.npos) return;
    out.push_back(typename Out::value_type{0});
    start = zero + 1;
  }
}

bool IsHighSurrogate(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool IsLowSurrogate(char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

// Valid UTF-8 without zeros, as GLib's converters take it.
void ValidPieceToUtf16(std::string_view piece, std::u16string& out) {
  g_autofree gchar* valid = g_utf8_make_valid(piece.data(), static_cast<gssize>(piece.size()));
  glong units = 0;
  g_autofree gunichar2* wide = g_utf8_to_utf16(valid, -1, nullptr, &units, nullptr);
  if (wide) out.append(reinterpret_cast<const char16_t*>(wide), static_cast<std::size_t>(units));
  // Texts converted may carry a password: the steps leave nothing behind.
  explicit_bzero(valid, std::strlen(valid));
  if (wide) explicit_bzero(wide, static_cast<std::size_t>(units) * sizeof *wide);
}

void PieceToUtf8(std::u16string_view piece, std::string& out) {
  // g_utf16_to_utf8 refuses a lone surrogate; it becomes U+FFFD first.
  std::u16string paired(piece);
  for (std::size_t i = 0; i < paired.size(); ++i) {
    if (IsHighSurrogate(paired[i]) && i + 1 < paired.size() && IsLowSurrogate(paired[i + 1])) {
      ++i;
    } else if (IsHighSurrogate(paired[i]) || IsLowSurrogate(paired[i])) {
      paired[i] = static_cast<char16_t>(kReplacementCharacter);
    }
  }
  glong bytes = 0;
  g_autofree gchar* narrow = g_utf16_to_utf8(reinterpret_cast<const gunichar2*>(paired.data()),
                                             static_cast<glong>(paired.size()), nullptr, &bytes, nullptr);
  if (narrow) out.append(narrow, static_cast<std::size_t>(bytes));
  if (narrow) explicit_bzero(narrow, static_cast<std::size_t>(bytes));
  explicit_bzero(paired.data(), paired.size() * sizeof paired[0]);
}

}  // namespace

Utf8Character DecodeUtf8At(std::string_view text, std::size_t at) {
  if (text[at] == '\0') return {0, 1, true};
  const gunichar code =
      g_utf8_get_char_validated(text.data() + at, static_cast<gssize>(text.size() - at));
  // (gunichar)-1 is malformed, (gunichar)-2 cut short.
  if (code == static_cast<gunichar>(-1) || code == static_cast<gunichar>(-2)) {
    return {kReplacementCharacter, 1, false};
  }
  return {code, static_cast<std::size_t>(g_utf8_skip[static_cast<guchar>(text[at])]), true};
}

void AppendUtf8(std::string& out, char32_t code) {
  gchar buffer[6];
  out.append(buffer, static_cast<std::size_t>(g_unichar_to_utf8(code, buffer)));
}

bool IsValidUtf8(std::string_view text) {
  bool valid = true;
  std::string unused;
  ByPiecesBetweenZeros(text, unused, [&](std::string_view piece, std::string&) {
    valid = valid && g_utf8_validate_len(piece.data(), piece.size(), nullptr);
  });
  return valid;
}

std::string MakeValidUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  ByPiecesBetweenZeros(text, out, [](std::string_view piece, std::string& o) {
    g_autofree gchar* valid = g_utf8_make_valid(piece.data(), static_cast<gssize>(piece.size()));
    o += valid;
  });
  return out;
}

std::u16string Utf8ToUtf16(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  ByPiecesBetweenZeros(text, out, ValidPieceToUtf16);
  return out;
}

std::string Utf16ToUtf8(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  ByPiecesBetweenZeros(text, out, PieceToUtf8);
  return out;
}

std::size_t Utf8PrefixLength(std::string_view text, std::size_t maxBytes) {
  if (text.size() <= maxBytes) return text.size();
  // A character that straddles the limit is left out whole: the cut goes to
  // its first byte (the last byte at or before the limit that is not a
  // continuation byte).
  const auto at = static_cast<guchar>(text[maxBytes]);
  if ((at & 0xC0) != 0x80) return maxBytes;
  const gchar* start = g_utf8_find_prev_char(text.data(), text.data() + maxBytes);
  return start ? static_cast<std::size_t>(start - text.data()) : 0;
}

std::string AsciiUpper(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = g_ascii_toupper(c);
  return out;
}

std::string AsciiLower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = g_ascii_tolower(c);
  return out;
}

bool AsciiEqualIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return g_ascii_toupper(x) == g_ascii_toupper(y);
         });
}

}  // namespace vxo::platform::text
