// The user's own stocks ("自选股"): a list of at most kWatchlistMost stock
// codes per account, in the order added, kept under
// HKCU\Software\Vexo\Velmora\Watchlist (one value per account, the codes
// joined by ","), and the two switches of the bar's settings menu under the
// product key: "StockInterleave" (quotes between posts) and "StockAlert"
// (a notification when a watched stock moves by 3 % or more), "1" on,
// anything else off.
#pragma once

#include <string>
#include <vector>

#include "app/Functions.h"

namespace vxo::mainfrm {

using vxo::kWatchlistKey;
inline constexpr std::size_t kWatchlistMost = 30;

// A code as the quote service answers it: 1 to 16 ASCII letters, digits
// and ".", e.g. "600519.sh".
bool IsStockCode(const std::string& code);
// The codes of a stored text: valid ones only, each once, at most
// kWatchlistMost, in their order.
std::vector<std::string> ParseWatchlist(const std::string& text);
std::string JoinWatchlist(const std::vector<std::string>& codes);

// The account's list (empty for no account or none kept).
std::vector<std::string> ReadWatchlist(const std::string& account);
// Keeps the account's list; an empty list removes its value. Throws the
// settings store's write error.
void WriteWatchlist(const std::string& account, const std::vector<std::string>& codes);

}  // namespace vxo::mainfrm
