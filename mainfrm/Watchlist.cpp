#include "mainfrm/Watchlist.h"

#include <algorithm>

#include "app/Functions.h"
#include "mainfrm/MainBarCore.h"

namespace vxo::mainfrm {

bool IsStockCode(const std::string& code) {
  if (code.empty() || code.size() > 16) return false;
  return std::all_of(code.begin(), code.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '.';
  });
}

std::vector<std::string> ParseWatchlist(const std::string& text) {
  std::vector<std::string> codes;
  std::size_t start = 0;
  while (start <= text.size() && codes.size() < kWatchlistMost) {
    std::size_t comma = text.find(',', start);
    std::string code = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    if (IsStockCode(code) && std::find(codes.begin(), codes.end(), code) == codes.end()) codes.push_back(code);
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return codes;
}

std::string JoinWatchlist(const std::vector<std::string>& codes) {
  std::string text;
  for (const std::string& code : codes) {
    if (!text.empty()) text += ',';
    text += code;
  }
  return text;
}

namespace {

// The account's value under the list key.
Setting ListOf(const std::string& account) {
  return {kWatchlistKey, account.c_str(), SettingType::kText, "", SettingPlace::kHive};
}

}  // namespace

std::vector<std::string> ReadWatchlist(const std::string& account) {
  if (account.empty()) return {};
  std::string value;
  try {
    AccessSetting(ListOf(account), REG_MODE_READ, value);
  } catch (const Exception&) {
    return {};  // a value of another type, written by hand: no list
  }
  return ParseWatchlist(value);
}

void WriteWatchlist(const std::string& account, const std::vector<std::string>& codes) {
  if (account.empty()) return;
  std::string value = JoinWatchlist(codes);
  AccessSetting(ListOf(account), value.empty() ? REG_MODE_DELETE : REG_MODE_WRITE, value);
}

}  // namespace vxo::mainfrm
