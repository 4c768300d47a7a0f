// vxoreg against the same settings the program uses.
#include <sys/wait.h>

#include <cstdio>

#include <gtest/gtest.h>

#include "app/Functions.h"
#include "platform/win/registry/registry.h"
#include "support/settings_values.h"
#include "unit/registry/settings_env.h"

namespace reg = vxo::platform::registry;
using vxo::testing::ReadText;
using vxo::testing::WriteText;
namespace fs = std::filesystem;

namespace {

// Runs the vxoreg program as a child process through the shell and checks its exit status, its
// printed text and what it leaves in the settings store. Data crosses in both directions: values
// the tool adds are read back in this process through AccessRegistry and reg::QueryValue, and
// values set in this process are printed by the tool. The fixture therefore has to give both
// processes the same store. Across the cases, status 0 means done, 1 means a well-formed request
// that was declined or could not be carried out, and 2 means arguments that make no sense.
constexpr const char* kProduct = "HKCU\\Software\\Vexo\\Velmora";

// Status keeps -1 when the child cannot be started, so such a run matches none of the statuses 0,
// 1 and 2 that the tests expect.
struct Outcome {
  int status = -1;
  std::string output;  // stdout and stderr together
};

// Inside single quotes the shell treats nothing as special except the closing quote, so
// backslashes and double quotes in the arguments arrive unchanged. An embedded quote closes the
// string, adds an escaped quote and opens it again: it's becomes 'it'\''s'. An empty argument
// becomes '' and still counts as an argument.
std::string ShellQuote(const std::string& arg) {
  std::string out = "'";
  for (char c : arg) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

class VxoregTest : public vxo::testing::SettingsTest {
 protected:
  // A pipe opened with popen for reading carries one direction, so the answers to prompts go
  // through a file used as standard input. With the default empty input a prompt meets end of file
  // at once instead of waiting on the terminal.
  Outcome Run(const std::vector<std::string>& args, const std::string& input = "") {
    fs::path in = root_ / "stdin.txt";
    WriteText(in, input);
    std::string command = ShellQuote(VXOREG_PATH);
    for (const auto& arg : args) command += " " + ShellQuote(arg);
    // Standard error is joined to the pipe, so prompts and error texts can be checked whichever
    // stream they use.
    command += " < " + ShellQuote(in.string()) + " 2>&1";
    Outcome outcome;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return outcome;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) outcome.output.append(buffer, n);
    // pclose returns a wait status, not the exit code, so it has to be unpacked. A shell ended by
    // a signal has no exit code and is reported as -1.
    int status = ::pclose(pipe);
    outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return outcome;
  }

  std::string Text(const std::string& name) { return vxo::testing::ReadSetting(name, "<default>"); }
};

}  // namespace

TEST_F(VxoregTest, AddsAndQueriesEachType) {
  ASSERT_EQ(Run({"add", kProduct, "/v", "UserName", "/d", "张三 \"q\" \\ x", "/f"}).status, 0);
  // Hexadecimal input is accepted: 0x19 is the 25 checked below.
  ASSERT_EQ(Run({"add", kProduct, "/v", "Count", "/t", "REG_DWORD", "/d", "0x19"}).status, 0);
  // The largest value 32 bits can hold, with the type name in lower case.
  ASSERT_EQ(Run({"add", kProduct, "/v", "Big", "/t", "reg_dword", "/d", "4294967295"}).status, 0);
  // The command word and the root name are accepted in another case, the root also in its long
  // form, and switches may start with a dash instead of a slash.
  ASSERT_EQ(Run({"ADD", "hkey_current_user\\Software\\Vexo\\Velmora", "-v", "Blob", "-t", "REG_BINARY", "-d", "00ff1A"}).status, 0);
  // Without a value name just the key is made. It shows up in the query below as a heading with no
  // rows.
  ASSERT_EQ(Run({"add", "HKCU\\Software\\Vexo\\Velmora\\Sub"}).status, 0);

  // The program reads what vxoreg wrote.
  EXPECT_EQ(Text("UserName"), "张三 \"q\" \\ x");
  auto count = reg::QueryValue(reg::RootKey::kCurrentUser, "Software\\Vexo\\Velmora", "Count");
  ASSERT_TRUE(count);
  EXPECT_EQ(count->AsDword(), 25u);

  Outcome query = Run({"query", kProduct});
  EXPECT_EQ(query.status, 0);
  // The whole text is compared, so order and spacing count: values appear in the order they were
  // added, then the subkey's path. Numbers are printed in lower-case hexadecimal and binary data
  // in upper case, whatever form was typed.
  EXPECT_EQ(query.output,
            "\nHKEY_CURRENT_USER\\Software\\Vexo\\Velmora\n"
            "    UserName    REG_SZ    张三 \"q\" \\ x\n"
            "    Count    REG_DWORD    0x19\n"
            "    Big    REG_DWORD    0xffffffff\n"
            "    Blob    REG_BINARY    00FF1A\n"
            "\nHKEY_CURRENT_USER\\Software\\Vexo\\Velmora\\Sub\n");
  // Value names match without regard to case, and the row shows the stored spelling. Asking for
  // one value also leaves out the subkey.
  Outcome one = Run({"query", kProduct, "/v", "count"});
  EXPECT_EQ(one.status, 0);
  EXPECT_EQ(one.output, "\nHKEY_CURRENT_USER\\Software\\Vexo\\Velmora\n    Count    REG_DWORD    0x19\n");

  // And vxoreg reads what the program wrote.
  std::string top = "150";
  AccessRegistry("HKEY_CURRENT_USER", "\\Software\\Vexo\\Velmora", "Left", "", REG_MODE_WRITE, top);
  EXPECT_NE(Run({"query", kProduct, "/v", "Left"}).output.find("Left    REG_SZ    150"), std::string::npos);
}

// The store must start empty here, because two of the rows expect status 1 for a key that does not
// exist yet.
TEST_F(VxoregTest, RefusesBadInput) {
  struct Case {
    std::vector<std::string> args;
    int status;
  };
  // Boundary rows: 4294967296 is one more than 32 bits can hold, and "abc" has an odd number of
  // hexadecimal digits, so it does not form whole bytes. The HKLM row is well formed but still
  // refused, hence 1 and not 2.
  const Case cases[] = {
      {{}, 2},
      {{"frob", kProduct}, 2},
      {{"query"}, 2},
      {{"query", "HKXX\\Software"}, 2},
      {{"add", kProduct, "/v", "N", "/t", "REG_DWORD", "/d", "12x"}, 2},
      {{"add", kProduct, "/v", "N", "/t", "REG_DWORD", "/d", "4294967296"}, 2},
      {{"add", kProduct, "/v", "N", "/t", "REG_BINARY", "/d", "abc"}, 2},
      {{"add", kProduct, "/v", "N", "/t", "REG_MULTI_SZ", "/d", "x"}, 2},
      {{"add", kProduct, "/v"}, 2},
      {{"query", kProduct, "/f"}, 2},
      {{"query", kProduct}, 1},                      // missing key
      {{"query", "HKCU\\Software", "/v", "x"}, 1},  // missing key and value
      {{"add", "HKLM\\Software\\X", "/v", "N", "/d", "1", "/f"}, 1},
      {{"delete", "HKCU", "/f"}, 2},
  };
  for (const auto& c : cases) {
    Outcome outcome = Run(c.args);
    std::string shown;
    for (const auto& a : c.args) shown += a + " ";
    EXPECT_EQ(outcome.status, c.status) << shown << "\n" << outcome.output;
  }
  // None of the rows, the refused add commands included, may leave a store file behind.
  EXPECT_FALSE(fs::exists(config_ / "vexo" / "user.reg"));
}

TEST_F(VxoregTest, AsksBeforeOverwritingOrDeleting) {
  // The value does not exist yet, so no question is asked and the command succeeds without /f on
  // empty input.
  ASSERT_EQ(Run({"add", kProduct, "/v", "Top", "/d", "1"}).status, 0);
  Outcome no = Run({"add", kProduct, "/v", "Top", "/d", "2"}, "n\n");
  EXPECT_EQ(no.status, 1);
  EXPECT_NE(no.output.find("Value Top exists, overwrite (Yes/No)?"), std::string::npos) << no.output;
  EXPECT_EQ(Text("Top"), "1");
  EXPECT_EQ(Run({"add", kProduct, "/v", "Top", "/d", "2"}, "").status, 1) << "no answer is no";
  EXPECT_EQ(Run({"add", kProduct, "/v", "Top", "/d", "2"}, "yes\n").status, 0);
  EXPECT_EQ(Text("Top"), "2");

  ASSERT_EQ(Run({"add", kProduct, "/v", "Left", "/d", "3"}).status, 0);
  EXPECT_EQ(Run({"delete", kProduct, "/v", "Top"}, "no\n").status, 1);
  EXPECT_EQ(Text("Top"), "2");
  EXPECT_EQ(Run({"delete", kProduct, "/v", "Top"}, "y\n").status, 0);
  EXPECT_EQ(Text("Top"), "<default>");
  // With /f there is no question, so status 1 can come only from the missing value.
  EXPECT_EQ(Run({"delete", kProduct, "/v", "Top", "/f"}).status, 1) << "already gone";
  // Removing all values leaves the key itself in place, which the KeyExists check confirms.
  EXPECT_EQ(Run({"delete", kProduct, "/va", "/f"}).status, 0);
  EXPECT_EQ(Text("Left"), "<default>");
  EXPECT_TRUE(reg::KeyExists(reg::RootKey::kCurrentUser, "Software\\Vexo\\Velmora"));
  // Deleting a key takes its subkeys along but leaves its parent alone.
  EXPECT_EQ(Run({"delete", "HKCU\\Software\\Vexo", "/f"}).status, 0);
  EXPECT_FALSE(reg::KeyExists(reg::RootKey::kCurrentUser, "Software\\Vexo"));
  EXPECT_TRUE(reg::KeyExists(reg::RootKey::kCurrentUser, "Software"));
}

TEST_F(VxoregTest, NeverShowsASecretInTheClear) {
  const std::string password = "hunter2-密码";
  std::string text = password;
  AccessProtectedRegistry("HKEY_CURRENT_USER", "\\Software\\Vexo\\Velmora", "Password", "", REG_MODE_WRITE, text);
  // Covers the three ways a value can get printed: listing its key, asking for it by name, and
  // walking the whole root.
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"query", kProduct}, {"query", kProduct, "/v", "Password"}, {"query", "HKCU", "/s"}}) {
    Outcome outcome = Run(args);
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.output.find("hunter2"), std::string::npos) << outcome.output;
    // The row itself has to be present with its marker; otherwise a listing that dropped the value
    // would also pass the check above.
    EXPECT_NE(outcome.output.find("Password    REG_BINARY    565850"), std::string::npos) << outcome.output;
    EXPECT_NE(outcome.output.find("(protected)"), std::string::npos);
  }
  // The older text form (Base64) is the secret in the clear: hidden.
  ASSERT_EQ(Run({"add", kProduct, "/v", "Password", "/d", "aHVudGVyMg==", "/f"}).status, 0);
  // Asked for in lower case, so hiding must not depend on how the caller spells the name.
  Outcome outcome = Run({"query", kProduct, "/v", "password"});
  EXPECT_EQ(outcome.output.find("aHVudGVyMg=="), std::string::npos) << outcome.output;
  EXPECT_NE(outcome.output.find("(hidden"), std::string::npos) << outcome.output;
}

TEST_F(VxoregTest, ShowsControlCharactersAsEscapes) {
  std::string text = "a\nb\x1b[31mred\t";
  ASSERT_EQ(reg::SetValue(reg::RootKey::kCurrentUser, "Software\\Vexo\\Velmora", "Odd", reg::RegValue::Text(text)),
            reg::Result::kOk);
  Outcome outcome = Run({"query", kProduct, "/v", "Odd"});
  // The line feed, tab and escape byte come out as visible text, so a stored value can neither
  // start a false output row nor send colour codes to the terminal.
  EXPECT_NE(outcome.output.find("Odd    REG_SZ    a\\nb\\x1B[31mred\\t\n"), std::string::npos) << outcome.output;
  EXPECT_EQ(outcome.output.find('\x1b'), std::string::npos);
}

// Values under this key are backed by files in the autostart folder: adding one creates the file,
// querying reads it back, and deleting removes it. The path contains a space to show that it
// survives the round trip.
TEST_F(VxoregTest, RunKeyIsTheAutostartFolder) {
  const char* run = "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run";
  ASSERT_EQ(Run({"add", run, "/v", "velmora", "/d", "/opt/Velmora App/velmora", "/f"}).status, 0);
  EXPECT_TRUE(fs::exists(AutostartPath("velmora")));
  EXPECT_NE(Run({"query", run}).output.find("velmora    REG_SZ    /opt/Velmora App/velmora"), std::string::npos);
  // REG_DWORD is a valid type elsewhere, so this is a failed request (1), not bad usage (2).
  EXPECT_EQ(Run({"add", run, "/v", "x", "/t", "REG_DWORD", "/d", "1", "/f"}).status, 1);
  EXPECT_EQ(Run({"delete", run, "/v", "velmora", "/f"}).status, 0);
  EXPECT_FALSE(fs::exists(AutostartPath("velmora")));
}
