// The field splitter, the integer conversion, the drop-shadow test and the
// hot key.
#include <climits>
#include <vector>

#include <gtest/gtest.h>

#include "app/Functions.h"
#include "platform/win/hotkey.h"

TEST(GetDelimitedField, SplitsAtTheSeparator) {
  struct Case {
    const char* text;
    int n;
    const char* expected;
  };
  // Fields count from 1, and a number outside the text gives an empty string. For "a|" field 2 is
  // the empty text after the separator and field 3 does not exist, yet both give "", so callers
  // cannot tell them apart.
  const Case cases[] = {
      {"VXO://101|a|b", 1, "VXO://101"},
      {"VXO://101|a|b", 2, "a"},
      {"VXO://101|a|b", 3, "b"},
      {"VXO://101|a|b", 4, ""},
      {"VXO://101|a|b", 0, ""},
      {"VXO://101|a|b", -1, ""},
      {"", 1, ""},
      {"a|", 1, "a"},
      {"a|", 2, ""},
      {"a|", 3, ""},
      {"|", 1, ""},
      {"||x", 3, "x"},
      {"no separator", 1, "no separator"},
      {"no separator", 2, ""},
      {"蓝|桥", 2, "桥"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(GetDelimitedField(c.text, c.n, '|'), c.expected) << c.text << " field " << c.n;
  }
  EXPECT_EQ(GetDelimitedField("1,2,3", 2, ','), "2");
}

TEST(StrToIntDef, ConvertsOrGivesTheDefault) {
  struct Case {
    const char* text;
    int expected;
  };
  // No valid row converts to -7, so a result of -7 can only be the default.
  const int d = -7;
  // The range applies to the signed result: 0x80000000 is 2147483648, one more than INT_MAX, and
  // gives the default, while the same digits with a minus sign give INT_MIN. Leading blanks are
  // skipped, but a trailing one makes the text invalid.
  const Case cases[] = {
      {"0", 0},
      {"150", 150},
      {"  400", 400},
      {"\t12", 12},
      {"+5", 5},
      {"-1", -1},
      {"007", 7},
      {"$1F", 31},
      {"$ff", 255},
      {"0x1F", 31},
      {"0X1f", 31},
      {"-$10", -16},
      {"-0x10", -16},
      {"2147483647", INT_MAX},
      {"-2147483648", INT_MIN},
      {"0x7FFFFFFF", INT_MAX},
      {"-0x80000000", INT_MIN},
      {"2147483648", d},
      {"-2147483649", d},
      {"0x80000000", d},
      {"$FFFFFFFF", d},
      {"99999999999999999999", d},
      {"", d},
      {" ", d},
      {"-", d},
      {"$", d},
      {"0x", d},
      {"12 ", d},
      {"12a", d},
      {"1.5", d},
      {"abc", d},
      {"$G", d},
      {"0x-5", d},
      {"+-5", d},
      {"1e3", d},
      {"٣", d},
  };
  for (const auto& c : cases) EXPECT_EQ(StrToIntDef(c.text, d), c.expected) << '"' << c.text << '"';
}

TEST(CanUseDropShadow, FollowsTheReportedVersion) {
  struct Case {
    bool nt;
    unsigned major, minor;
    bool expected;
  };
  // The accepted rows are NT with major 5 or 6 and a minor of at least 1. Versions 6.0 and 10.0
  // are refused although they are later than 5.1, so replacing the test with a plain "5.1 or
  // later" comparison would break these rows.
  const Case cases[] = {
      {true, 5, 0, false}, {true, 5, 1, true},  {true, 5, 2, true},  {true, 6, 0, false},
      {true, 6, 1, true},  {true, 6, 2, true},  {true, 6, 3, true},  {true, 10, 0, false},
      {true, 4, 1, false}, {false, 4, 10, false}, {false, 6, 1, false},
  };
  for (const auto& c : cases) {
    vxo::SystemVersion version{c.nt, c.major, c.minor};
    vxo::SetReportedSystemVersionForTesting(&version);
    EXPECT_EQ(CanUseDropShadow(), c.expected) << c.major << "." << c.minor << (c.nt ? " NT" : "");
  }
  // Null drops the override, which pointed to a local of the loop. The version reported after that
  // is 6.1, which the table above accepts.
  vxo::SetReportedSystemVersionForTesting(nullptr);
  EXPECT_EQ(vxo::ReportedSystemVersion().major, 6u);
  EXPECT_EQ(vxo::ReportedSystemVersion().minor, 1u);
  EXPECT_TRUE(CanUseDropShadow());
}

namespace {

// One recorded call. Withdrawals carry no key, so their modifiers and vk are stored as zero.
struct HotKeyCall {
  bool registering;
  HWND window;
  int id;
  UINT modifiers;
  UINT vk;
};

// Stands in for the hot key service while it exists, so the calls are recorded and no key is
// claimed on the desktop. The destructor clears the service pointer before the object goes away.
class RecordingHotKeys final : public vxo::platform::HotKeyService {
 public:
  RecordingHotKeys() { vxo::platform::SetHotKeyService(this); }
  ~RecordingHotKeys() override { vxo::platform::SetHotKeyService(nullptr); }
  bool Register(HWND window, int id, UINT modifiers, UINT vk) override {
    calls.push_back({true, window, id, modifiers, vk});
    return accept;
  }
  bool Unregister(HWND window, int id) override {
    calls.push_back({false, window, id, 0, 0});
    // Reporting failure here lets the test show that SetGlobalHotKey returns true for a withdrawal
    // whatever the service answers.
    return false;
  }
  std::vector<HotKeyCall> calls;
  bool accept = true;
};

}  // namespace

TEST(SetGlobalHotKey, RegistersUnderTheCodeMinus49151) {
  RecordingHotKeys hotKeys;
  // The handle is only compared, so any distinctive value will do.
  HWND bar = reinterpret_cast<HWND>(0x1234);
  vxo::SetMainFormWindowSource([bar] { return bar; });

  struct Case {
    int code;
    int id;
    UINT modifiers;
    UINT vk;
  };
  // The low byte is the key and the high bits are the modifiers: 0x2000 shift, 0x4000 control,
  // 0x8000 alt. For 0x6057 that is control and shift with 0x57, 'W', and the id is 24663 - 49151 =
  // -24488.
  const Case cases[] = {
      {0x6057, -24488, MOD_CONTROL | MOD_SHIFT, 'W'},
      {0x4041, 0x4041 - 49151, MOD_CONTROL, 'A'},
      {0x8070, 0x8070 - 49151, MOD_ALT, 0x70},
      {0xE020, 0xE020 - 49151, MOD_ALT | MOD_CONTROL | MOD_SHIFT, 0x20},
      {0x0041, 0x41 - 49151, 0, 'A'},
  };
  for (const auto& c : cases) {
    hotKeys.calls.clear();
    EXPECT_TRUE(SetGlobalHotKey(c.code, 0));
    ASSERT_EQ(hotKeys.calls.size(), 1u);
    EXPECT_TRUE(hotKeys.calls[0].registering);
    EXPECT_EQ(hotKeys.calls[0].window, bar);
    EXPECT_EQ(hotKeys.calls[0].id, c.id) << std::hex << c.code;
    EXPECT_EQ(hotKeys.calls[0].modifiers, c.modifiers) << std::hex << c.code;
    EXPECT_EQ(hotKeys.calls[0].vk, c.vk) << std::hex << c.code;
  }

  // Taken by another program: reported through the result only.
  hotKeys.accept = false;
  EXPECT_FALSE(SetGlobalHotKey(0x6057, 0));

  // Withdrawing always reports success.
  hotKeys.calls.clear();
  // A new code of 0 means withdraw, and the second argument is the code being given up. The id is
  // derived from it in the same way, so it matches the earlier registration.
  EXPECT_TRUE(SetGlobalHotKey(0, 0x6057));
  ASSERT_EQ(hotKeys.calls.size(), 1u);
  EXPECT_FALSE(hotKeys.calls[0].registering);
  EXPECT_EQ(hotKeys.calls[0].id, -24488);
  EXPECT_EQ(hotKeys.calls[0].window, bar);
  // The source is global and would otherwise stay in place for the tests that follow.
  vxo::SetMainFormWindowSource(nullptr);
}
