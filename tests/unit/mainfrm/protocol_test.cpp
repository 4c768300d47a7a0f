// The table of the page protocol against the pages' own names of its codes.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <regex>
#include <set>

#include "mainfrm/PageProtocol.h"
#include "support/files.h"

using vxo::mainfrm::PageProtocol;
using vxo::testing::ReadText;
namespace fs = std::filesystem;

namespace {

// NAME: code pairs of `var LIST = { ... };` in fun.js.
std::map<std::string, int> PageNames(const std::string& script, const std::string& list) {
  std::map<std::string, int> names;
  // The opening is searched as exact text, so other spacing in the script counts as a missing
  // list. The result is then an empty map, and the comparison with the host's rows fails.
  std::size_t start = script.find("var " + list + " = {");
  if (start == std::string::npos) return names;
  std::size_t end = script.find("};", start);
  // The list ends at the first "};", so an entry must not contain that pair itself.
  std::string body = script.substr(start, end - start);
  // Names are letters only and codes are unsigned decimals. An underscore would cut the name:
  // "Foo_Bar: 7" would be read as Bar with code 7.
  std::regex pair(R"(([A-Za-z]+)\s*:\s*(\d+))");
  for (auto it = std::sregex_iterator(body.begin(), body.end(), pair); it != std::sregex_iterator(); ++it)
    names[(*it)[1]] = std::stoi((*it)[2]);
  return names;
}

// Works for any table whose rows have a name and a code, so commands and events share it.
template <typename Rows>
std::map<std::string, int> HostNames(const Rows& rows) {
  std::map<std::string, int> names;
  for (const auto& row : rows) names[row.name] = row.code;
  return names;
}

}  // namespace

TEST(PageProtocol, RowsHaveOneCodeEachAMeaningAndAHandler) {
  std::set<int> codes;
  for (const auto& row : PageProtocol::kCommands) {
    EXPECT_TRUE(codes.insert(row.code).second) << row.code;
    EXPECT_NE(row.run, nullptr) << row.code;
    EXPECT_NE(std::string(row.meaning), "") << row.code;
    // Compares addresses: the lookup must return the table's own row, not a copy. The loop takes
    // rows by reference for the same reason.
    EXPECT_EQ(PageProtocol::FindCommand(row.code), &row);
  }
  // Commands and events are looked up separately, so a number may appear once in each table.
  codes.clear();
  for (const auto& row : PageProtocol::kEvents) {
    EXPECT_TRUE(codes.insert(row.code).second) << row.code;
    EXPECT_NE(row.run, nullptr) << row.code;
    EXPECT_NE(std::string(row.meaning), "") << row.code;
    EXPECT_EQ(PageProtocol::FindEvent(row.code), &row);
  }
  EXPECT_EQ(PageProtocol::FindCommand(0), nullptr);
  EXPECT_EQ(PageProtocol::FindEvent(-1), nullptr);
}

// Whole maps are compared, so a code that is missing, extra or renamed on either side fails.
TEST(PageProtocol, ThePagesNameEveryCodeAsTheHostDoes) {
  const std::string script = ReadText(fs::path(VXO_PAGES_DIR) / "fun.js");
  EXPECT_EQ(PageNames(script, "VXO_COMMAND"), HostNames(PageProtocol::kCommands));
  EXPECT_EQ(PageNames(script, "VXO_EVENT"), HostNames(PageProtocol::kEvents));
}

TEST(PageProtocol, NoPageWritesACodeAsANumber) {
  // A command text or an event code written out by hand would escape the
  // names above.
  const std::regex command(R"(VXO://\d)", std::regex::icase);
  // Matches a digit right after the opening bracket; a name in that place passes.
  const std::regex event(R"(VXO_HTMLCUSTIOMEVENT\s*\(\s*\d)");
  int pages = 0;
  for (const auto& entry : fs::directory_iterator(VXO_PAGES_DIR)) {
    const std::string extension = entry.path().extension().string();
    if (extension != ".html" && extension != ".js") continue;
    ++pages;
    const std::string text = ReadText(entry.path());
    EXPECT_FALSE(std::regex_search(text, command)) << entry.path();
    EXPECT_FALSE(std::regex_search(text, event)) << entry.path();
  }
  // Without this count an empty pages folder would pass, as the loop would check nothing.
  EXPECT_GT(pages, 0);
}
