// The proxy page's command 115 and the proxy setting in the settings store,
// against a fake bar and a private settings folder (no keyring: the
// password is sealed).
#include <gtest/gtest.h>

#include "app/Functions.h"
#include "mainfrm/ProxySetting.h"
#include "unit/mainfrm/fake_bar.h"
#include "unit/registry/settings_env.h"

using vxo::mainfrm::IsValidProxyHost;
using vxo::mainfrm::IsValidProxyPort;
using vxo::kProxyKey;
using vxo::mainfrm::ProxySetting;
using vxo::testing::FakeBar;
using vxo::testing::FakeWindow;

namespace {

std::string ReadProxy(const std::string& name) {
  std::string value;
  AccessRegistry("HKEY_CURRENT_USER", kProxyKey, name, "<none>", REG_MODE_READ, value);
  return value;
}

// Each test gets a new bar, so `proxies` counts only the settings applied in that test.
class ProxyCommandTest : public vxo::testing::SettingsTest {
 protected:
  FakeBar bar;
};

}  // namespace

// A host is a bare name or address without scheme, user, port or path, and an IPv6 address needs
// its brackets. A port is plain digits from 1 to 65535, with no sign or blank.
TEST(ProxySettingRules, HostsAndPorts) {
  struct Host {
    const char* text;
    bool valid;
  } hosts[] = {
      {"proxy", true},          {"proxy.corp.example", true}, {"127.0.0.1", true},     {"[::1]", true},
      {"[fe80::1:2]", true},    {"a-b.c", true},              {"", false},             {"-a", false},
      {"a-", false},            {"a..b", false},              {".a", false},           {"a b", false},
      {"user@proxy", false},    {"proxy/x", false},           {"http://proxy", false}, {"proxy:80", false},
      {"[::1", false},          {"[::1];x", false},           {"[g::1]", false},       {"代理", false},
      {"a\nb", false},          {"proxy'", false},
  };
  for (const Host& h : hosts) EXPECT_EQ(IsValidProxyHost(h.text), h.valid) << h.text;
  // A DNS label holds at most 63 characters, so 63 passes and 64 fails.
  EXPECT_TRUE(IsValidProxyHost(std::string(63, 'a') + ".b"));
  EXPECT_FALSE(IsValidProxyHost(std::string(64, 'a') + ".b"));
  struct Port {
    const char* text;
    bool valid;
  } ports[] = {{"1", true},     {"80", true},     {"65535", true}, {"0", false},  {"65536", false}, {"", false},
               {"+80", false},  {" 80", false},   {"8o", false},   {"-1", false}, {"999999", false}};
  for (const Port& p : ports) EXPECT_EQ(IsValidProxyPort(p.text), p.valid) << p.text;
}

TEST_F(ProxyCommandTest, SetStoresAppliesAndGetHandsItBack) {
  // The fields are split at the bars first and percent-decoded once afterwards. That is how a
  // password can contain a bar: "a%7Cb%25c" becomes "a|b%c". Decoding before the split would cut
  // it in two.
  bar.core.HandleUrlNavigate("VXO://115|SET|proxy.corp.example|3128|%E5%BC%A0%20%E4%B8%89|a%7Cb%25c");
  EXPECT_EQ(ReadProxy("Host"), "proxy.corp.example");
  EXPECT_EQ(ReadProxy("Port"), "3128");
  EXPECT_EQ(ReadProxy("UserName"), "张 三");
  ASSERT_EQ(bar.proxies.size(), 1u);
  // The address holds only host and port; the user name and password travel in their own fields.
  EXPECT_EQ(bar.proxies[0].Address(), "http://proxy.corp.example:3128");
  EXPECT_EQ(bar.proxies[0].password, "a|b%c");
  // The password is stored sealed, so it is read back through ReadProxySetting and not with
  // ReadProxy.
  EXPECT_EQ(vxo::mainfrm::ReadProxySetting().password, "a|b%c");

  // GET answers by calling a function in the page of the window in slot "1", so that window must
  // exist first. The values arrive decoded, in the order host, port, user name, password.
  FakeWindow* login = bar.GiveWindow("1", true);
  bar.core.HandleUrlNavigate("VXO://115|GET");
  ASSERT_EQ(login->page.calls.size(), 1u);
  EXPECT_EQ(login->page.calls[0].name, "App_SetProxy");
  EXPECT_EQ(login->page.calls[0].args,
            (std::vector<std::string>{"s:proxy.corp.example", "s:3128", "s:张 三", "s:a|b%c"}));
}

TEST_F(ProxyCommandTest, AnEmptyHostClearsEverythingAndFollowsTheDesktop) {
  bar.core.HandleUrlNavigate("VXO://115|SET|proxy|8080|u|p");
  bar.core.HandleUrlNavigate("VXO://115|SET||||");
  for (const char* name : {"Host", "Port", "UserName", "Password"}) EXPECT_EQ(ReadProxy(name), "<none>") << name;
  ASSERT_EQ(bar.proxies.size(), 2u);
  EXPECT_FALSE(bar.proxies[1].Manual());
  EXPECT_EQ(bar.proxies[1].password, "");
}

TEST_F(ProxyCommandTest, InvalidSettingsChangeNothing) {
  // A valid setting goes in first, so a bad command that clears or half-writes the store would
  // show.
  bar.core.HandleUrlNavigate("VXO://115|SET|proxy|8080||");
  const char* bad[] = {
      "VXO://115|SET|proxy%20-x|8080||",        "VXO://115|SET|proxy|0||",
      "VXO://115|SET|proxy|80%0A||",            "VXO://115|SET|proxy|8080|u%0Ax|p",
      "VXO://115|SET|proxy|8080|u|%",           "VXO://115|SET|a%2Fb|8080||",
      "VXO://115|SET|proxy|8080|%ZZ|p",         "VXO://115|PUT|other|8080||",
  };
  // Fields are judged after decoding: %20, %2F and %0A turn into characters that aren't allowed
  // there. A lone % and %ZZ can't be decoded at all, and PUT is not a known verb. One bad field
  // rejects the whole command, so the store keeps its values and nothing more is applied.
  for (const char* command : bad) bar.core.HandleUrlNavigate(command);
  EXPECT_EQ(ReadProxy("Host"), "proxy");
  EXPECT_EQ(ReadProxy("Port"), "8080");
  EXPECT_EQ(bar.proxies.size(), 1u);
}

// Reading checks the stored values again, so editing the store can't bring in a proxy that SET
// would have refused.
TEST_F(ProxyCommandTest, AHandEditedSettingThatWouldNotPassIsNoProxy) {
  std::string host = "evil host";
  AccessRegistry("HKEY_CURRENT_USER", kProxyKey, "Host", "", REG_MODE_WRITE, host);
  std::string port = "DWORD:8080";  // a number, not text
  AccessRegistry("HKEY_CURRENT_USER", kProxyKey, "Port", "", REG_MODE_WRITE, port);
  EXPECT_FALSE(vxo::mainfrm::ReadProxySetting().Manual());
  // With the host repaired only the port is wrong, so the second check shows that a port stored as
  // a number is enough to reject the setting.
  host = "proxy";
  AccessRegistry("HKEY_CURRENT_USER", kProxyKey, "Host", "", REG_MODE_WRITE, host);
  EXPECT_FALSE(vxo::mainfrm::ReadProxySetting().Manual());
}

// With no window to hand the values to, GET must simply return; it applies nothing either.
TEST_F(ProxyCommandTest, GetWithoutTheLoginWindowDoesNothing) {
  bar.core.HandleUrlNavigate("VXO://115|GET");
  EXPECT_TRUE(bar.proxies.empty());
}
