// Deployment settings: compiled defaults, the velmora.conf override and the
// rewrite of the pages' marker block.
#include "app/deployment.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace vxo {
namespace {

namespace fs = std::filesystem;

// Owns one directory for the length of a test. The destructor deletes the whole tree, so a path
// returned by Write is good only while the object lives.
class TempDir {
 public:
  TempDir() {
    std::string tmpl = (fs::temp_directory_path() / "vxo-deploy-XXXXXX").string();
    // mkdtemp replaces the six X characters in place and creates the directory, so it needs a
    // writable buffer, and tmpl then holds the final name.
    path_ = mkdtemp(tmpl.data());
  }
  ~TempDir() { fs::remove_all(path_); }
  const fs::path& path() const { return path_; }
  // Parent folders come first because an ofstream creates files but not directories. The stream is
  // a temporary, so it is flushed and closed at the end of its statement and the file is complete
  // when the path is returned.
  std::string Write(const std::string& rel, const std::string& text) const {
    const fs::path p = path_ / rel;
    fs::create_directories(p.parent_path());
    std::ofstream(p) << text;
    return p.string();
  }

 private:
  fs::path path_;
};

// Sets an environment variable for the scope, restoring it afterwards.
class ScopedEnv {
 public:
  // The old value is copied into a string before the change, because setenv or unsetenv may
  // invalidate the pointer getenv returned. A null value means "unset". Only the pointer to the
  // name is kept, so the name must outlive the object, as a literal does.
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) setenv(name, value, 1);
    else unsetenv(name);
  }
  // An empty optional means the variable did not exist before, so it is removed again instead of
  // being left as an empty string.
  ~ScopedEnv() {
    if (old_) setenv(name_, old_->c_str(), 1);
    else unsetenv(name_);
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

TEST(DeploymentTest, CompiledDefaultsPointAtTheReferencePortal) {
  const DeploymentSettings s = CompiledDeploymentDefaults();
  // The build may move the base; every address still hangs off one base.
  const std::string base = s.ProductSite;
  // These two checks are fatal because back() is undefined on an empty string and the
  // concatenations below rely on the trailing slash.
  ASSERT_FALSE(base.empty());
  ASSERT_EQ(base.back(), '/');
  EXPECT_EQ(s.G_APIPATH, base + "api/");
  EXPECT_EQ(s.G_WEBPATH, base + "web/");
  EXPECT_EQ(s.G_QUOTESPATH, base + "quotes/");
  EXPECT_EQ(s.G_FACEPICPATH, base + "qanonline/fp/");
  EXPECT_EQ(s.G_UPDATEPATH, base);
  EXPECT_EQ(s.G_PASSPORTPATH, base);
  EXPECT_EQ(s.G_CHARTPATH, base + "charts/");
  EXPECT_EQ(s.G_MAKERPATH, base + "maker/");
  EXPECT_EQ(s.AboutAddress, base + "qanvelmora/about/");
  EXPECT_EQ(s.G_QUOTESAPIKEY, "") << "no key is built in";
}

// Merging works key by key, not file by file. The user file supplies G_APIPATH, so the system
// value for it is ignored, yet G_WEBPATH still comes from the system file because the user file
// lacks it.
TEST(DeploymentTest, FirstFileWithAKeyWinsAndMissingKeysKeepDefaults) {
  TempDir dir;
  const std::string user = dir.Write("user/vexo/velmora.conf",
                                     "[Deployment]\nG_APIPATH=http://user.example/api/\n"
                                     "G_QUOTESAPIKEY=0123456789abcdef0123456789abcdef\n");
  // An unparsable file must not end the search. The system file is listed last, so its values can
  // appear only if loading went on past the missing, broken and foreign files.
  const std::string broken = dir.Write("broken/vexo/velmora.conf", "this is [not a key file\n");
  // This key sits under another section. It comes before the system file, so a reader that ignored
  // section names would return wrong.example for G_WEBPATH.
  const std::string other = dir.Write("other/vexo/velmora.conf",
                                      "[Something]\nG_WEBPATH=http://wrong.example/\n");
  const std::string system = dir.Write("system/vexo/velmora.conf",
                                       "# system-wide\n[Deployment]\nG_APIPATH=http://system.example/api/\n"
                                       "G_WEBPATH=http://system.example/web/\nAboutAddress=http://system.example/about\n");
  const DeploymentSettings d = CompiledDeploymentDefaults();
  const DeploymentSettings s = LoadDeploymentSettingsFrom(
      {(dir.path() / "missing.conf").string(), user, broken, other, system});
  EXPECT_EQ(s.G_APIPATH, "http://user.example/api/");
  EXPECT_EQ(s.G_QUOTESAPIKEY, "0123456789abcdef0123456789abcdef");
  EXPECT_EQ(s.G_WEBPATH, "http://system.example/web/");
  EXPECT_EQ(s.AboutAddress, "http://system.example/about");
  // Neither key is in any of the files, so both must equal the compiled values.
  EXPECT_EQ(s.G_CHARTPATH, d.G_CHARTPATH);
  EXPECT_EQ(s.ProductSite, d.ProductSite);
}

TEST(DeploymentTest, SearchOrderFollowsTheXdgVariables) {
  struct Case {
    const char* configHome;
    const char* configDirs;
    const char* home;
    std::vector<std::string> expected;
  };
  // Empty variables act like unset ones and give the fallbacks under HOME and /etc/xdg. In the
  // last case "rel::/x" splits into "rel", an empty entry and "/x"; only "/x" is absolute, and
  // since one entry is left the /etc/xdg fallback is not added.
  const std::vector<Case> cases = {
      {"/cfg", "/a:/b", "/home/u", {"/cfg/vexo/velmora.conf", "/a/vexo/velmora.conf", "/b/vexo/velmora.conf"}},
      {nullptr, nullptr, "/home/u", {"/home/u/.config/vexo/velmora.conf", "/etc/xdg/vexo/velmora.conf"}},
      {"", "", "/home/u", {"/home/u/.config/vexo/velmora.conf", "/etc/xdg/vexo/velmora.conf"}},
      // Relative entries are invalid and ignored.
      {"relative", "rel::/x", "/home/u", {"/home/u/.config/vexo/velmora.conf", "/x/vexo/velmora.conf"}},
  };
  for (const Case& c : cases) {
    ScopedEnv a("XDG_CONFIG_HOME", c.configHome);
    ScopedEnv b("XDG_CONFIG_DIRS", c.configDirs);
    ScopedEnv h("HOME", c.home);
    EXPECT_EQ(DeploymentConfigFiles(), c.expected) << (c.configHome ? c.configHome : "(unset)");
  }
}

TEST(DeploymentTest, LoadReadsTheUserFileBeforeTheSystemOnes) {
  TempDir dir;
  dir.Write("home/vexo/velmora.conf", "[Deployment]\nG_CHARTPATH=http://user.example/charts/\n");
  dir.Write("etc/vexo/velmora.conf",
            "[Deployment]\nG_CHARTPATH=http://system.example/charts/\nG_MAKERPATH=http://system.example/\n");
  // The temporary path dies at the end of this statement, which is fine because setenv copies the
  // text into the environment.
  ScopedEnv a("XDG_CONFIG_HOME", (dir.path() / "home").c_str());
  ScopedEnv b("XDG_CONFIG_DIRS", (dir.path() / "etc").c_str());
  const DeploymentSettings s = LoadDeploymentSettings();
  // G_CHARTPATH is in both files and shows which one wins; G_MAKERPATH is only in the system file
  // and shows that it is read as well.
  EXPECT_EQ(s.G_CHARTPATH, "http://user.example/charts/");
  EXPECT_EQ(s.G_MAKERPATH, "http://system.example/");
}

// The decoded value of each `var NAME = literal;` line of a block.
std::vector<std::pair<std::string, std::string>> BlockValues(const std::string& js) {
  std::vector<std::pair<std::string, std::string>> out;
  std::istringstream in(js);
  std::string line;
  bool inside = false;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // The begin marker must fill the line once a trailing carriage return is dropped, while the
    // end marker need only start its line. Reading stops there, so script after the block is not
    // held to the var format.
    if (line == "/*VXO-DEPLOYMENT-BEGIN*/") { inside = true; continue; }
    if (line.rfind("/*VXO-DEPLOYMENT-END*/", 0) == 0) break;
    if (!inside) continue;
    EXPECT_EQ(line.rfind("var ", 0), 0u) << line;
    const auto eq = line.find(" = ");
    // Non-fatal checks are used because the ASSERT macros return without a value and do not
    // compile in a function that returns one.
    EXPECT_NE(eq, std::string::npos) << line;
    EXPECT_EQ(line.back(), ';') << line;
    // The length drops the three characters of " = " and the closing semicolon. For `var
    // G_QUOTESAPIKEY = "";` the size is 24 and eq is 18, so 24 - 18 - 4 = 2 characters remain, the
    // two quotes.
    const std::string literal = line.substr(eq + 3, line.size() - eq - 4);
    // The literals are JSON strings too, so a JSON parser decodes them.
    out.push_back({line.substr(4, eq - 4), nlohmann::json::parse(literal).get<std::string>()});
  }
  return out;
}

// The block holds only two globals, so a rewrite has to produce the full list itself and cannot
// just patch the lines it finds. The function after the end marker must come through untouched.
const char kFunJs[] =
    "/*VXO-DEPLOYMENT-BEGIN*/\n"
    "var G_APIPATH = \"http://127.0.0.1:8090/api/\";\n"
    "var G_QUOTESAPIKEY = \"\";\n"
    "/*VXO-DEPLOYMENT-END*/\n"
    "function f() { return G_APIPATH; }\n";

TEST(DeploymentTest, RewriteWritesEveryPageGlobalAndKeepsTheRest) {
  DeploymentSettings s = CompiledDeploymentDefaults();
  s.G_APIPATH = "http://example.test:81/api/";
  s.G_QUOTESAPIKEY = "abc";
  const std::string out = RewritePageDeploymentBlock(kFunJs, s);
  const auto values = BlockValues(out);
  std::vector<std::string> names;
  for (const auto& v : values) names.push_back(v.first);
  // The order is part of the check, since the lines below and the next test pick values by index.
  // ProductSite and AboutAddress are settings but are not written to the page.
  EXPECT_EQ(names, (std::vector<std::string>{"G_APIPATH", "G_WEBPATH", "G_QUOTESPATH", "G_QUOTESAPIKEY",
                                             "G_FACEPICPATH", "G_UPDATEPATH", "G_PASSPORTPATH",
                                             "G_CHARTPATH", "G_MAKERPATH", "G_TESTREFRESHINTERVAL"}));
  EXPECT_EQ(values[0].second, "http://example.test:81/api/");
  EXPECT_EQ(values[3].second, "abc");
  EXPECT_NE(out.find("/*VXO-DEPLOYMENT-END*/\nfunction f() { return G_APIPATH; }\n"), std::string::npos);
  // Rewriting again gives the same text.
  EXPECT_EQ(RewritePageDeploymentBlock(out, s), out);
}

TEST(DeploymentTest, NoSettingCanInjectScript) {
  // The values try to close the literal, break the line or end the script element. The separator
  // literal is split in two because the hex escape would otherwise swallow the following "a", and
  // the one with a zero byte gives its length, 3 + 1 + 4 = 8, because a plain C string would stop
  // at the zero.
  const std::vector<std::string> hostile = {
      "\";alert(1);//",
      "\\\";alert(1);//",
      "line\nbreak;alert(1)",
      "cr\rbreak",
      "</script><script>alert(1)</script>",
      "sep\xE2\x80\xA8" "arator",
      "bad\xFF\xFEutf8",
      std::string("nul\0byte", 8),
      "中文值",
  };
  for (const std::string& v : hostile) {
    DeploymentSettings s = CompiledDeploymentDefaults();
    s.G_WEBPATH = v;
    const std::string out = RewritePageDeploymentBlock(kFunJs, s);
    const auto values = BlockValues(out);
    // A raw line break in a literal would split its line and upset the parse, so ten entries show
    // that each value stayed on one line. The check is fatal because values[1] is read next.
    ASSERT_EQ(values.size(), 10u) << v;
    EXPECT_EQ(values[1].first, "G_WEBPATH");
    if (v.find('\xFF') == std::string::npos) {
      EXPECT_EQ(values[1].second, v) << "the value survives unchanged";
    } else {
      // The bytes FF and FE can occur nowhere in UTF-8, and each is replaced by one U+FFFD,
      // encoded EF BF BD.
      EXPECT_EQ(values[1].second, "bad\xEF\xBF\xBD\xEF\xBF\xBDutf8");
    }
    // Both sequences may reach the page only in escaped form: an HTML parser ends an inline script
    // at "</script" even inside a string, and older JavaScript treats U+2028 as a line end.
    EXPECT_EQ(out.find("</script"), std::string::npos);
    EXPECT_EQ(out.find("\xE2\x80\xA8"), std::string::npos);
  }
}

TEST(DeploymentTest, TextWithoutBothMarkersIsUnchanged) {
  const DeploymentSettings s = CompiledDeploymentDefaults();
  // The last text has both markers but in the wrong order, so finding each one separately is not
  // enough to justify a rewrite.
  for (const std::string& text : std::vector<std::string>{
           "", "var x = 1;\n", "/*VXO-DEPLOYMENT-BEGIN*/\nvar a = 1;\n",
           "/*VXO-DEPLOYMENT-END*/\n/*VXO-DEPLOYMENT-BEGIN*/\n"}) {
    EXPECT_EQ(RewritePageDeploymentBlock(text, s), text);
  }
}

TEST(DeploymentTest, CrLfFilesKeepTheirLineEnds) {
  const std::string text = "// head\r\n/*VXO-DEPLOYMENT-BEGIN*/\r\nvar G_APIPATH = \"x\";\r\n"
                           "/*VXO-DEPLOYMENT-END*/\r\nvar y = 2;\r\n";
  const std::string out = RewritePageDeploymentBlock(text, CompiledDeploymentDefaults());
  EXPECT_EQ(out.rfind("// head\r\n/*VXO-DEPLOYMENT-BEGIN*/\r\nvar G_APIPATH = ", 0), 0u);
  EXPECT_NE(out.find("\";\r\n/*VXO-DEPLOYMENT-END*/\r\nvar y = 2;\r\n"), std::string::npos);
  // The input block has one variable and the output ten, so most of these line ends are produced
  // by the rewrite and must follow the style of the file.
  for (std::size_t i = 0; i < out.size(); ++i) {
    if (out[i] == '\n') {
      EXPECT_EQ(out[i - 1], '\r') << "at " << i;
    }
  }
}

}  // namespace
}  // namespace vxo
