// The hive's text form: what goes in comes back byte for byte, and files
// written by hand or by other tools are read the way the format means them.
#include <gtest/gtest.h>

#include "platform/win/registry/hive.h"

namespace reg = vxo::platform::registry;

namespace {

// Exercises the hive's text form on strings in memory. Tests build a tree with Create and
// SetValue, send it through FormatHive and ParseHive here, and look the results up with Find and
// FindValue; others hand the parser literal text or compare the writer's output with a literal. A
// parse failure is reported here but does not stop the caller, which still gets the hive back, so
// callers check the pointers they look up.
reg::Hive RoundTrip(const reg::Hive& hive) {
  reg::Hive back;
  std::string error;
  std::string text = reg::FormatHive(hive);
  EXPECT_TRUE(reg::ParseHive(text, &back, &error)) << error << "\n" << text;
  return back;
}

std::string AllBytesButNul() {
  std::string s;
  // The counter is an int because a char could not reach 256 to end the loop. The result has 255
  // bytes; NUL is left out because RegValue::Text stops there.
  for (int c = 1; c < 256; ++c) s += static_cast<char>(c);
  return s;
}

}  // namespace

TEST(HiveFormat, TextValuesRoundTripEveryByteButNul) {
  struct Case {
    const char* name;
    std::string text;
  };
  // In the "escape lookalikes" row the value holds a real backslash followed by a real n. Those
  // two characters must not come back as one line break.
  const Case cases[] = {
      {"empty", ""},
      {"quotes", "say \"hi\" \"\""},
      {"backslashes", "C:\\Program Files\\x\\"},
      {"trailing backslash", "\\"},
      {"line breaks", "one\ntwo\r\nthree\n"},
      {"escape lookalikes", "\\n \\\" \\\\ \\r"},
      {"chinese", "蓝桥阅栏 — 维克索工作室"},
      {"equals and brackets", "a=b [HKEY_CURRENT_USER] @=\"x\""},
      {"hex lookalike", "=hex:01,02,\\"},
      {"all bytes", AllBytesButNul()},
  };
  reg::Hive hive;
  reg::HiveKey* key = hive.Create({"Software", "Vexo", "Velmora"});
  ASSERT_NE(key, nullptr);
  for (const auto& c : cases) key->SetValue(c.name, reg::RegValue::Text(c.text));
  // Names take the same escapes as texts.
  key->SetValue("name \"with\" \\ and\nbreak", reg::RegValue::Text("v"));
  // The empty name is the key's default value, which the parser reads from an "@=" line.
  key->SetValue("", reg::RegValue::Text("default value"));

  reg::Hive back = RoundTrip(hive);
  const reg::HiveKey* got = back.Find({"Software", "Vexo", "Velmora"});
  ASSERT_NE(got, nullptr);
  for (const auto& c : cases) {
    const reg::RegValue* value = got->FindValue(c.name);
    ASSERT_NE(value, nullptr) << c.name;
    EXPECT_EQ(value->type, REG_SZ) << c.name;
    EXPECT_EQ(value->data, c.text) << c.name;
  }
  ASSERT_NE(got->FindValue("name \"with\" \\ and\nbreak"), nullptr);
  ASSERT_NE(got->FindValue(""), nullptr);
  EXPECT_EQ(got->FindValue("")->data, "default value");
  // The lookups above would succeed in whatever order the values came back; comparing the whole
  // lists also pins the order.
  EXPECT_EQ(got->Values(), key->Values()) << "order and content";
}

TEST(HiveFormat, NulEndsAText) {
  // The length 5 keeps the NUL and "cd" in the argument; without it the std::string itself would
  // end at "ab" and the test would prove nothing.
  EXPECT_EQ(reg::RegValue::Text(std::string("ab\0cd", 5)).data, "ab");
}

TEST(HiveFormat, DwordBinaryOtherTypesAndEmptyKeysRoundTrip) {
  reg::Hive hive;
  reg::HiveKey* key = hive.Create({"Software", "Vexo"});
  key->SetValue("zero", reg::RegValue::Dword(0));
  key->SetValue("max", reg::RegValue::Dword(0xFFFFFFFFu));
  key->SetValue("25", reg::RegValue::Dword(25));
  key->SetValue("empty blob", reg::RegValue::Binary(""));
  key->SetValue("long blob", reg::RegValue::Binary(std::string(300, '\xAB') + AllBytesButNul()));
  // Eight bytes, lowest first, so the number is 0x8000000000000001: both the first and the last
  // byte are set, and a lost or swapped end would show.
  key->SetValue("qword", reg::RegValue{REG_QWORD, std::string("\x01\0\0\0\0\0\0\x80", 8)});
  key->SetValue("multi", reg::RegValue{REG_MULTI_SZ, std::string("a\0b\0\0", 5)});
  // Creates "Empty" on the way to "Deeper". Neither has values, so only their own header lines can
  // carry them through the file.
  hive.Create({"Software", "Empty", "Deeper"});
  hive.Root().SetValue("at root", reg::RegValue::Text("r"));

  reg::Hive back = RoundTrip(hive);
  // Equal texts cover every byte the writer puts out, but something it dropped would be absent
  // from both sides. The lookups below catch that.
  EXPECT_EQ(reg::FormatHive(back), reg::FormatHive(hive));
  const reg::HiveKey* got = back.Find({"Software", "Vexo"});
  ASSERT_NE(got, nullptr);
  EXPECT_EQ(got->FindValue("max")->AsDword(), 0xFFFFFFFFu);
  EXPECT_EQ(got->FindValue("25")->AsDword(), 25u);
  EXPECT_EQ(got->FindValue("long blob")->data.size(), 300u + 255u);
  EXPECT_EQ(got->FindValue("qword")->type, REG_QWORD);
  EXPECT_NE(back.Find({"Software", "Empty", "Deeper"}), nullptr);
  EXPECT_EQ(back.Root().FindValue("at root")->data, "r");
}

TEST(HiveFormat, BinaryValuesWhoseNamesHoldAnEqualsSignRoundTrip) {
  reg::Hive hive;
  reg::HiveKey* key = hive.Create({"Software", "Vexo"});
  // The line reads "a=b"=hex:01,02, so a parser that split at the first equals sign would cut the
  // name short. The separator is the one after the closing quote.
  key->SetValue("a=b", reg::RegValue::Binary("\x01\x02"));
  key->SetValue("=", reg::RegValue{REG_QWORD, std::string("\x01\0\0\0\0\0\0\0", 8)});
  key->SetValue("x=hex:", reg::RegValue::Dword(7));
  reg::Hive back = RoundTrip(hive);
  const reg::HiveKey* got = back.Find({"Software", "Vexo"});
  ASSERT_NE(got, nullptr);
  ASSERT_NE(got->FindValue("a=b"), nullptr);
  EXPECT_EQ(got->FindValue("a=b")->data, "\x01\x02");
  EXPECT_EQ(got->FindValue("=")->type, REG_QWORD);
  EXPECT_EQ(got->FindValue("x=hex:")->AsDword(), 7u);
  EXPECT_EQ(reg::FormatHive(back), reg::FormatHive(hive));
}

TEST(HiveFormat, OddKeyNamesRoundTrip) {
  // These characters mean something elsewhere in the format: brackets end a header, a minus
  // deletes, a semicolon starts a comment, @ is the default value. The last name would lose its
  // blanks to trimming.
  const char* names[] = {"a]", "[b", "-c", "; d", "\"e\"", "@", "蓝桥", "x=hex:01,", " blank "};
  reg::Hive hive;
  for (const char* name : names) {
    reg::HiveKey* key = hive.Create({"Software", name});
    ASSERT_NE(key, nullptr) << name;
    key->SetValue("v", reg::RegValue::Text(name));
  }
  reg::Hive back = RoundTrip(hive);
  for (const char* name : names) {
    const reg::HiveKey* key = back.Find({"Software", name});
    ASSERT_NE(key, nullptr) << name;
    // Find ignores ASCII case, so the stored spelling is compared separately.
    EXPECT_EQ(key->Name(), name);
    EXPECT_EQ(key->FindValue("v")->data, name);
  }
  EXPECT_EQ(back.Find({"Software"})->Subkeys().size(), std::size(names));
}

TEST(HiveFormat, WritesTheExportLayout) {
  reg::Hive hive;
  reg::HiveKey* key = hive.Create({"Software", "Vexo", "Velmora"});
  key->SetValue("UserName", reg::RegValue::Text("张三"));
  key->SetValue("Top", reg::RegValue::Text("1"));
  key->SetValue("N", reg::RegValue::Dword(25));
  key->SetValue("B", reg::RegValue::Binary("\x01\xff"));
  // Parent keys get a header even without values, and values keep the order they were set in, not
  // sorted. The number 25 becomes eight hex digits, 00000019.
  EXPECT_EQ(reg::FormatHive(hive),
            "Windows Registry Editor Version 5.00\n"
            "\n[HKEY_CURRENT_USER\\Software]\n"
            "\n[HKEY_CURRENT_USER\\Software\\Vexo]\n"
            "\n[HKEY_CURRENT_USER\\Software\\Vexo\\Velmora]\n"
            "\"UserName\"=\"张三\"\n"
            "\"Top\"=\"1\"\n"
            "\"N\"=dword:00000019\n"
            "\"B\"=hex:01,ff\n");
}

TEST(HiveFormat, ReadsFilesOfOtherWriters) {
  const std::string text =
      "\xEF\xBB\xBFWindows Registry Editor Version 5.00\r\n"
      "\r\n"
      "; a comment\r\n"
      "[HKEY_LOCAL_MACHINE\\Software\\Skipped]\r\n"
      "\"Ignored\"=\"x\"\r\n"
      "[hkey_current_user\\SOFTWARE\\Vexo\\Velmora]\r\n"
      "\"Path\"=\"C:\\Windows\"\r\n"
      "\"Blob\"=hex:01,02,\\\r\n"
      "  03,04\r\n"
      "\"Exp\"=hex(2):25,00,00,00\r\n"
      "\"Gone\"=\"soon\"\r\n"
      "\"Gone\"=-\r\n"
      "\"Word\"=DWORD:1A\r\n"
      "[HKEY_CURRENT_USER\\Software\\Old]\r\n"
      "[-HKEY_CURRENT_USER\\Software\\Old]\r\n";
  reg::Hive hive;
  std::string error;
  ASSERT_TRUE(reg::ParseHive(text, &hive, &error)) << error;
  const reg::HiveKey* key = hive.Find({"Software", "vexo", "VELMORA"});
  ASSERT_NE(key, nullptr);
  EXPECT_EQ(key->FindValue("path")->data, "C:\\Windows") << "a lone backslash stays";
  // The backslash at the end of the first line joins the next one to it, and the blanks that open
  // that line are skipped.
  EXPECT_EQ(key->FindValue("Blob")->data, "\x01\x02\x03\x04");
  // The number in hex(2) is the registry type, and 2 is REG_EXPAND_SZ.
  EXPECT_EQ(key->FindValue("Exp")->type, REG_EXPAND_SZ);
  EXPECT_EQ(key->FindValue("Gone"), nullptr);
  EXPECT_EQ(key->FindValue("Word")->AsDword(), 0x1Au);
  EXPECT_EQ(hive.Find({"Software", "Old"}), nullptr);
  // Values under another root are read past, not filed under the current user.
  EXPECT_EQ(hive.Find({"Software", "Skipped"}), nullptr);
  EXPECT_EQ(hive.Root().Subkeys().front()->Name(), "SOFTWARE") << "first spelling kept";

  ASSERT_TRUE(reg::ParseHive("REGEDIT4\n[HKEY_CURRENT_USER\\A]\n@=\"d\"\n", &hive, &error)) << error;
  EXPECT_EQ(hive.Find({"A"})->FindValue("")->data, "d");
  ASSERT_TRUE(reg::ParseHive("", &hive, &error)) << "an empty file is an empty hive";
  ASSERT_TRUE(reg::ParseHive(" \n\n", &hive, &error));
}

TEST(HiveFormat, RefusesWhatIsNotAHive) {
  struct Case {
    const char* name;
    const char* text;
  };
  // "\x7f" and "ELF" are separate literals because E is a hex digit and would otherwise be taken
  // into the escape. Among the rows, the dword has nine digits where eight are the limit, and the
  // cut hex list promises a further line that never comes.
  const Case cases[] = {
      {"no header", "[HKEY_CURRENT_USER\\A]\n\"x\"=\"y\"\n"},
      {"binary junk", "\x7f" "ELF\x02\x01\x01"},
      {"value outside a key", "Windows Registry Editor Version 5.00\n\"x\"=\"y\"\n"},
      {"unterminated text", "Windows Registry Editor Version 5.00\n[HKEY_CURRENT_USER\\A]\n\"x\"=\"y\n"},
      {"unterminated name", "Windows Registry Editor Version 5.00\n[HKEY_CURRENT_USER\\A]\n\"x=\"y\n"},
      {"text after quote", "Windows Registry Editor Version 5.00\n[HKEY_CURRENT_USER\\A]\n\"x\"=\"y\"z\n"},
      {"bad dword", "Windows Registry Editor Version 5.00\n[HKEY_CURRENT_USER\\A]\n\"x\"=dword:123456789\n"},
      {"bad hex", "Windows Registry Editor Version 5.00\n[HKEY_CURRENT_USER\\A]\n\"x\"=hex:1,2\n"},
      {"cut hex list", "Windows Registry Editor Version 5.00\n[HKEY_CURRENT_USER\\A]\n\"x\"=hex:01,\\\n"},
      {"unknown data", "Windows Registry Editor Version 5.00\n[HKEY_CURRENT_USER\\A]\n\"x\"=maybe\n"},
      {"missing equals", "Windows Registry Editor Version 5.00\n[HKEY_CURRENT_USER\\A]\n\"x\" \"y\"\n"},
      {"unclosed key", "Windows Registry Editor Version 5.00\n[HKEY_CURRENT_USER\\A\n"},
      {"truncated write", "Windows Registry Editor Version 5.00\n[HKEY_CURRENT_USER\\A]\n\"x\"=\"ab"},
  };
  for (const auto& c : cases) {
    reg::Hive hive;
    // Filled beforehand so that a parser which merely left the hive alone on failure would not
    // pass.
    hive.Create({"Left", "Over"});
    std::string error;
    EXPECT_FALSE(reg::ParseHive(c.text, &hive, &error)) << c.name;
    EXPECT_FALSE(error.empty()) << c.name;
    EXPECT_TRUE(hive.Root().Subkeys().empty()) << c.name << ": a failed parse leaves an empty hive";
  }
}

TEST(HiveFormat, NamesCompareWithoutAsciiCase) {
  reg::Hive hive;
  reg::HiveKey* key = hive.Create({"Software", "Vexo"});
  ASSERT_EQ(hive.Create({"SOFTWARE", "vexo"}), key);
  key->SetValue("Top", reg::RegValue::Text("1"));
  // Replaces the value set as "Top" but keeps that first spelling of the name.
  key->SetValue("TOP", reg::RegValue::Text("2"));
  ASSERT_EQ(key->Values().size(), 1u);
  EXPECT_EQ(key->Values()[0].first, "Top");
  EXPECT_EQ(key->FindValue("top")->data, "2");
  // Only ASCII letters fold; other bytes compare exactly.
  key->SetValue("Ä", reg::RegValue::Text("x"));
  // In UTF-8 these differ only in the second byte, 0x84 against 0xA4. That is the same 0x20 that
  // separates A from a, so folding without a check for ASCII letters would merge them.
  EXPECT_EQ(key->FindValue("ä"), nullptr);
  EXPECT_EQ(reg::SplitKeyPath("\\Software\\\\Vexo\\"), (std::vector<std::string>{"Software", "Vexo"}));
  // A key name stands in a one-line header, so Create returns null for a line break, while value
  // names may hold one.
  EXPECT_EQ(hive.Create({"bad\nname"}), nullptr);
}
