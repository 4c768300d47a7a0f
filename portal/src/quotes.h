// Deterministic stock quotes: the same stock always gets the same day, so
// tests and screenshots are stable. Figures, the intraday series and the
// daily K-line series come from one generator seeded by the stock code.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace vxo::portal {

struct StockInfo {
  std::string code;   // six digits and a market suffix, e.g. "600519.sh"
  std::string name;   // Chinese short name
  double closed = 0;  // previous close
  double trend = 0;   // change over the day, in per cent
  double profrate = 0;
};

struct DayBar {
  double open = 0, high = 0, low = 0, close = 0;
  long volume = 0;
};

struct Quote {
  StockInfo info;
  std::vector<double> minutes;  // 241 intraday prices, 09:30 to 15:00
  std::vector<long> minuteVolumes;
  std::vector<DayBar> days;     // 60 daily bars, the last one today
  double price = 0, open = 0, high = 0, low = 0;
  long volume = 0, inner = 0, outer = 0, lastHand = 0;
  double turnover = 0;          // per cent
  std::string date;             // trade date, "YYYY-MM-DD"
  // The figures by the names the quote service answers with, in order.
  std::vector<std::pair<std::string, std::string>> Figures() const;
};

class QuoteBook {
 public:
  void SetStocks(std::vector<StockInfo> stocks) { stocks_ = std::move(stocks); }
  const std::vector<StockInfo>& stocks() const { return stocks_; }

  // Finds a stock by its code (with or without suffix, any case) or by its
  // name (exact, else the first name containing the keyword). Nullptr when
  // none matches.
  const StockInfo* Find(const std::string& keyword) const;

  // The quote of a stock; `date` ("YYYY-MM-DD") is the trade date shown.
  static Quote Make(const StockInfo& info, const std::string& date);

 private:
  std::vector<StockInfo> stocks_;
};

// Formats with two decimals ("12.30", "-0.05").
std::string Fixed2(double v);

}  // namespace vxo::portal
