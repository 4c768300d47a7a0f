// Deterministic stock quotes: the same stock always gets the same day, so
// tests and screenshots are stable. Figures, the intraday series and the
// daily K-line series come from one generator seeded by the stock code.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace vxo::portal {

// Minutes of a trading day: 09:30-11:30 and 13:00-15:00.
inline constexpr int kTradingMinutes = 240;

// The minute of the trading day (0 at 09:30, 240 at 15:00 and after) for
// a Beijing clock time; the lunch break holds 11:30's minute.
int TradingMinute(int hour, int minute);
// "close" (the day's close: what tests and screenshots rely on), "live" (the
// Beijing clock now) or "HH:MM" (that time of the day): the minute of the
// trading day, or -1 for any other text.
int TradingMinuteOf(const std::string& clock);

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
  int minute = kTradingMinutes; // the minute of the trading day the figures are at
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

  // The quote of a stock; `date` ("YYYY-MM-DD") is the trade date shown,
  // `minute` the minute of the trading day (0..240): the price moves along
  // the day's seeded series, the same for every run, and reaches the
  // stock's trend at the close.
  static Quote Make(const StockInfo& info, const std::string& date, int minute = kTradingMinutes);

 private:
  std::vector<StockInfo> stocks_;
};

// Formats with two decimals ("12.30", "-0.05").
std::string Fixed2(double v);

}  // namespace vxo::portal
