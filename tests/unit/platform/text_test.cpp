// UTF-8/UTF-16 conversion, validation, cutting and ASCII case.
#include "platform/text/text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

namespace text = vxo::platform::text;
using namespace std::string_literals;

// Well-formed and malformed UTF-8 with the UTF-16 each becomes: one U+FFFD
// for every byte that starts no valid character.
struct Utf8Case {
  const char* name;
  std::string utf8;
  std::u16string utf16;
  bool valid;
};

// "\xC0\xAF" looks like one two-byte character but is overlong, so both bytes are bad and give two
// U+FFFD. Texts with a zero inside need the s suffix, or they would end at the zero. "\xFF" "b" is
// written in two pieces because the b would otherwise be read as a hex digit.
const Utf8Case kUtf8Cases[] = {
    {"empty", "", u"", true},
    {"ascii", "ascii", u"ascii", true},
    {"two, three and four bytes", "\xC3\xA9\xE7\xBB\xB4\xF0\x9F\x98\x80", u"\u00E9\u7EF4\U0001F600", true},
    {"embedded zero", "a\0b"s, u"a\0b"s, true},
    {"zero alone", "\0"s, u"\0"s, true},
    {"highest scalar", "\xF4\x8F\xBF\xBF", u"\U0010FFFF", true},
    {"stray byte", "a\xFF" "b", u"a\uFFFDb", false},
    {"lone continuation", "\x80x", u"\uFFFDx", false},
    {"overlong slash", "\xC0\xAF", u"\uFFFD\uFFFD", false},
    {"overlong three-byte", "\xE0\x80\xAF", u"\uFFFD\uFFFD\uFFFD", false},
    {"encoded surrogate", "\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD", false},
    {"past U+10FFFF", "\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD", false},
    {"five-byte form", "\xF8\x88\x80\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD", false},
    {"truncated at the end", "\xE7\xBB", u"\uFFFD\uFFFD", false},
    {"truncated before ascii", "\xE7\xBBz", u"\uFFFD\uFFFDz", false},
    {"truncated before a zero", "\xE7\0z"s, u"\uFFFD\0z"s, false},
};

TEST(Utf8, ConvertsToUtf16WithOneReplacementPerBadByte) {
  for (const Utf8Case& c : kUtf8Cases) {
    EXPECT_EQ(text::Utf8ToUtf16(c.utf8), c.utf16) << c.name;
    EXPECT_EQ(text::IsValidUtf8(c.utf8), c.valid) << c.name;
    // Making valid is the round trip through UTF-16.
    EXPECT_EQ(text::MakeValidUtf8(c.utf8), text::Utf16ToUtf8(c.utf16)) << c.name;
    // Only valid text comes back unchanged. A replaced byte is lost, so the malformed cases cannot
    // make the round trip.
    if (c.valid) EXPECT_EQ(text::Utf16ToUtf8(c.utf16), c.utf8) << c.name;
  }
}

TEST(Utf8, DecodesOneCharacterAtATime) {
  for (const Utf8Case& c : kUtf8Cases) {
    std::u16string decoded;
    // The loop moves on by the length of each decoded character. The check for at least 1 below
    // comes first, since a length of 0 would keep it at the same place forever.
    for (std::size_t i = 0; i < c.utf8.size();) {
      const text::Utf8Character ch = text::DecodeUtf8At(c.utf8, i);
      ASSERT_GE(ch.length, 1u) << c.name;
      if (!ch.valid) {
        EXPECT_EQ(ch.code, text::kReplacementCharacter) << c.name;
        // A bad byte is passed over alone, so a valid character right after it is still found.
        // This matches the one replacement per byte in the table.
        EXPECT_EQ(ch.length, 1u) << c.name;
      }
      std::string one;
      text::AppendUtf8(one, ch.code);
      // Encoding each character and converting it on its own must add up to the same UTF-16 as
      // converting the whole text at once.
      decoded += text::Utf8ToUtf16(one);
      i += ch.length;
    }
    EXPECT_EQ(decoded, c.utf16) << c.name;
  }
  // Starts at offset 1, behind the "x", and must take all four bytes of the character there.
  const text::Utf8Character smile = text::DecodeUtf8At("x\xF0\x9F\x98\x80", 1);
  EXPECT_EQ(smile.code, U'\U0001F600');
  EXPECT_EQ(smile.length, 4u);
  EXPECT_TRUE(smile.valid);
}

TEST(Utf16, LoneSurrogatesBecomeReplacementCharacters) {
  struct Case {
    const char* name;
    std::u16string utf16;
    std::string utf8;
  } cases[] = {
      {"empty", u"", ""},
      {"pair", u"\U0001F600", "\xF0\x9F\x98\x80"},
      {"lone high", std::u16string(1, char16_t(0xD800)), "\xEF\xBF\xBD"},
      {"lone low", std::u16string(1, char16_t(0xDC00)), "\xEF\xBF\xBD"},
      {"high at the end", u"a"s + char16_t(0xDBFF), "a\xEF\xBF\xBD"},
      {"low before high", {char16_t(0xDC00), char16_t(0xD800), u'x'}, "\xEF\xBF\xBD\xEF\xBF\xBDx"},
      {"high then a pair", {char16_t(0xD83D), char16_t(0xD83D), char16_t(0xDE00)}, "\xEF\xBF\xBD\xF0\x9F\x98\x80"},
      {"high, zero, low", {char16_t(0xD83D), 0, char16_t(0xDE00)}, "\xEF\xBF\xBD\0\xEF\xBF\xBD"s},
      {"embedded zero", u"a\0b"s, "a\0b"s},
  };
  for (const auto& c : cases) EXPECT_EQ(text::Utf16ToUtf8(c.utf16), c.utf8) << c.name;
}

TEST(Utf8Prefix, NeverEndsInsideACharacter) {
  const std::string han = "\xE4\xB8\xAD";
  // The result is the longest length up to max that cuts no character. "a" + han has four bytes; a
  // limit of 2 would keep one byte of the three-byte character, so the answer goes back to 1. With
  // nothing but continuation bytes it goes back to 0.
  struct Case {
    const char* name;
    std::string text;
    std::size_t max;
    std::size_t expected;
  } cases[] = {
      {"empty", "", 4, 0},
      {"fits", "ab", 5, 2},
      {"limit zero", "ab", 0, 0},
      {"ascii cut", "abcdef", 3, 3},
      {"inside a three-byte char", "a" + han, 2, 1},
      {"inside the first char", han, 2, 0},
      {"just after a char", han + "b", 3, 3},
      {"inside a four-byte char", "ab\xF0\x9F\x98\x80", 5, 2},
      {"continuation bytes only", "\x80\x80\x80", 2, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(text::Utf8PrefixLength(c.text, c.max), c.expected) << c.name;
}

TEST(Ascii, ChangesOnlyAsciiLetters) {
  EXPECT_EQ(text::AsciiUpper(""), "");
  // "{" follows "z" and "[" follows "Z" in ASCII, so these ends would show a letter range that is
  // one too wide.
  EXPECT_EQ(text::AsciiUpper("hkey_Current_user 09-z{"), "HKEY_CURRENT_USER 09-Z{");
  // The "t" changes between two characters whose bytes must stay as they are, so case is never
  // changed outside ASCII.
  EXPECT_EQ(text::AsciiUpper("\xC3\xA9t\xC3\xA9"), "\xC3\xA9T\xC3\xA9");
  EXPECT_EQ(text::AsciiUpper("a\0b"s), "A\0B"s);
  EXPECT_EQ(text::AsciiLower("HKEY_Current_USER 09-Z["), "hkey_current_user 09-z[");
  EXPECT_EQ(text::AsciiLower("\xC3\x89T\xC3\x89"), "\xC3\x89t\xC3\x89");

  // Texts are compared over their full length, also past a zero byte: "a\0b" and "a\0c" differ.
  // "@" and "`" differ by 0x20 just as "A" and "a" do, so a comparison that only ignored that bit
  // would take them for equal.
  struct Case {
    std::string a, b;
    bool equal;
  } cases[] = {
      {"", "", true},
      {"Index.HTML", "index.html", true},
      {"abc", "abd", false},
      {"abc", "abcd", false},
      {"a\0b"s, "A\0B"s, true},
      {"a\0b"s, "a\0c"s, false},
      {"\xC3\xA9", "\xC3\x89", false},  // é and É differ outside ASCII
      {"@", "`", false},                // neighbours of the letters
  };
  for (const auto& c : cases) {
    EXPECT_EQ(text::AsciiEqualIgnoringCase(c.a, c.b), c.equal) << c.a << " / " << c.b;
    // The same pair with its sides swapped, since equality may not depend on which text comes
    // first or is longer.
    EXPECT_EQ(text::AsciiEqualIgnoringCase(c.b, c.a), c.equal) << c.b << " / " << c.a;
  }
}

}  // namespace
