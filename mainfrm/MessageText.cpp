// Service texts as plain text for desktop notifications.
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <string>
#include <vector>

#include "mainfrm/MainBarCore.h"
#include "platform/text/text.h"

namespace vxo::mainfrm {
namespace {

namespace text = vxo::platform::text;

// The bracket codes of the service's markup that only format the text.
bool IsFormatCode(const std::string& name) {
  static const char* const kNames[] = {"b",     "i",    "u",     "sub",       "sup",   "strike", "blockquote",
                                       "li",    "hr",   "list",  "align",     "size",  "color",  "backcolor",
                                       "font",  "h1",   "h2",    "h3",        "h4",    "h5",     "h6",
                                       "pre",   "url",  "email", "quote",     "code"};
  return std::find(std::begin(kNames), std::end(kNames), name) != std::end(kNames);
}

// A bracket code at `pos`: "[" ["/"] name ["=" value] "]". Its length, or 0.
std::size_t CodeAt(const std::string& text, std::size_t pos, bool* closing, std::string* name, std::string* value) {
  if (text[pos] != '[') return 0;
  std::size_t i = pos + 1;
  *closing = i < text.size() && text[i] == '/';
  if (*closing) ++i;
  std::size_t start = i;
  while (i < text.size() && i - start < 12 && std::isalnum(static_cast<unsigned char>(text[i]))) ++i;
  if (i == start) return 0;
  *name = vxo::platform::text::AsciiLower(text.substr(start, i - start));
  value->clear();
  if (i < text.size() && text[i] == '=' && !*closing) {
    std::size_t v = ++i;
    while (i < text.size() && text[i] != ']' && text[i] != '[' && i - v < 2048) ++i;
    *value = text.substr(v, i - v);
  } else if (i < text.size() && text[i] == ':' && *name == "s" && !*closing) {
    // Smiley codes "[s:12]".
    std::size_t v = ++i;
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) ++i;
    if (i == v) return 0;
  }
  if (i >= text.size() || text[i] != ']') return 0;
  return i + 1 - pos;
}

// Skips to just after the closing code "[/name]" (any letter case); npos
// when there is none.
std::size_t AfterClosing(const std::string& text, std::size_t from, const std::string& name) {
  const std::string lower = vxo::platform::text::AsciiLower(text);
  std::size_t at = lower.find("[/" + name + "]", from);
  return at == std::string::npos ? at : at + name.size() + 3;
}

// Drops the bracket codes: formatting codes vanish, a link keeps its text,
// a picture becomes "[图片]", a face picture and a smiley vanish. Brackets
// that are no code stay as they are.
std::string StripCodes(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) {
    bool closing = false;
    std::string name, value;
    std::size_t len = text[pos] == '[' ? CodeAt(text, pos, &closing, &name, &value) : 0;
    if (len == 0) {
      out += text[pos++];
      continue;
    }
    if (!closing && (name == "img" || name == "fp")) {
      std::size_t end = AfterClosing(text, pos + len, name);
      if (end != std::string::npos) {
        if (name == "img") out += "[图片]";
        pos = end;
        continue;
      }
      if (name == "img" && !value.empty()) {
        out += "[图片]";
        pos += len;
        continue;
      }
    }
    if (name == "s" && !closing) {
      pos += len;
      continue;
    }
    if (IsFormatCode(name) || ((name == "img" || name == "fp") && closing)) {
      pos += len;
      out += name == "hr" || name == "li" ? " " : "";
      continue;
    }
    out += text.substr(pos, len);
    pos += len;
  }
  return out;
}

// Decodes UTF-8; invalid bytes become U+FFFD.
std::vector<char32_t> Decode(const std::string& s) {
  std::vector<char32_t> out;
  for (std::size_t i = 0; i < s.size();) {
    text::Utf8Character c = text::DecodeUtf8At(s, i);
    out.push_back(c.code);
    i += c.length;
  }
  return out;
}

bool IsBlank(char32_t c) {
  // Control characters (C0, DEL, C1), the usual blanks, the ideographic
  // space, and the characters that change the direction or join invisibly.
  return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == ' ' || c == 0x3000 || c == 0xA0 ||
         (c >= 0x2000 && c <= 0x200F) || (c >= 0x2028 && c <= 0x202F) || (c >= 0x2066 && c <= 0x2069) ||
         c == 0xFEFF;
}

}  // namespace

std::string PlainMessageText(const std::string& text, std::size_t max_chars) {
  // The service writes line breaks as "<br />" into texts.
  std::string plain = StripCodes(text);
  for (std::size_t at; (at = vxo::platform::text::AsciiLower(plain).find("<br />")) != std::string::npos;) plain.replace(at, 6, " ");
  std::vector<char32_t> chars;
  bool blank = true;  // drops leading blanks
  for (char32_t c : Decode(plain)) {
    if (IsBlank(c)) {
      if (!blank) chars.push_back(' ');
      blank = true;
      continue;
    }
    chars.push_back(c);
    blank = false;
  }
  while (!chars.empty() && chars.back() == ' ') chars.pop_back();
  if (chars.size() > max_chars && max_chars > 0) {
    std::size_t cut = max_chars - 1;  // room for the ellipsis
    // End at a blank when there is one among the last few characters.
    for (std::size_t k = cut; k > 0 && k + 12 > cut; --k) {
      if (chars[k] == ' ') {
        cut = k;
        break;
      }
    }
    chars.resize(cut);
    while (!chars.empty() && chars.back() == ' ') chars.pop_back();
    chars.push_back(0x2026);
  }
  std::string out;
  for (char32_t c : chars) text::AppendUtf8(out, c);
  return out;
}

}  // namespace vxo::mainfrm
