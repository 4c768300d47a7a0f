/*
 * Turns a keyword into a stock and a stock into a full, repeatable trading day. A clock text first
 * becomes a minute of the day; Make then seeds one generator from the stock code, draws the whole
 * day, and reads the figures off up to that minute. Because every draw comes from the same
 * generator in a fixed order, adding, removing or moving one changes all the values drawn after
 * it. Figures finally formats the result as name and text pairs.
 */
#include "portal/src/quotes.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <ctime>

namespace vxo::portal {
namespace {

// A small, fixed generator (splitmix64): the same on every platform, unlike
// the distributions of <random>.
class Rng {
 public:
  explicit Rng(std::uint64_t seed) : state_(seed) {}
  std::uint64_t Next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // Uniform in [-1, 1).
  double Signed() { return static_cast<double>(Next() >> 11) / 9007199254740992.0 * 2.0 - 1.0; }
  // Keeps the top 53 bits, the precision of a double, and divides by 2^53, so the result is in [0,
  // 1).
  double Unit() { return static_cast<double>(Next() >> 11) / 9007199254740992.0; }

 private:
  std::uint64_t state_;
};

// Unsigned arithmetic wraps modulo 2^64, so a text hashes alike on every platform, which std::hash
// does not promise.
std::uint64_t Hash(const std::string& s) {
  std::uint64_t h = 1469598103934665603ull;
  for (unsigned char c : s) {
    h ^= c;
    h *= 1099511628211ull;
  }
  return h;
}

double Round2(double v) { return std::round(v * 100.0) / 100.0; }

// Changes ASCII letters only; the bytes of Chinese names in UTF-8 pass through untouched.
std::string Lower(std::string s) {
  for (char& c : s) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return s;
}

// The clock time of a minute of the trading day, "HH:MM:00".
std::string TimeOfMinute(int minute) {
  // Minute 120 is 11:30 and minute 121 is 13:01, so the lunch break takes no minutes.
  const int t = minute <= 120 ? 9 * 60 + 30 + minute : 13 * 60 + (minute - 120);
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d:%02d:00", t / 60, t % 60);
  return buf;
}

}  // namespace

std::string Fixed2(double v) {
  char buf[64];
  // Adding 0.0 turns a negative zero into a plain one: -0.004 rounds to -0.0 and prints as "0.00".
  std::snprintf(buf, sizeof buf, "%.2f", Round2(v) + 0.0);
  std::string s = buf;
  if (s == "-0.00") s = "0.00";
  return s;
}

// The pointer refers into stocks_ and is good only until SetStocks replaces the list.
const StockInfo* QuoteBook::Find(const std::string& keyword) const {
  std::string k = keyword;
  const char* ws = " \t\r\n";
  const auto b = k.find_first_not_of(ws);
  if (b == std::string::npos) return nullptr;
  k = k.substr(b, k.find_last_not_of(ws) - b + 1);
  const std::string lk = Lower(k);
  for (const auto& s : stocks_) {
    if (Lower(s.code) == lk || s.code.substr(0, 6) == lk || s.name == k) return &s;
  }
  // A second pass, so that an exact match further down the list wins over a partial one near its
  // top.
  for (const auto& s : stocks_) {
    if (s.name.find(k) != std::string::npos) return &s;
  }
  return nullptr;
}

int TradingMinute(int hour, int minute) {
  // For example, 10:00 gives 600 - 570 = 30, 12:15 gives 120 and 13:01 gives 121.
  const int t = hour * 60 + minute;
  if (t <= 9 * 60 + 30) return 0;
  if (t <= 11 * 60 + 30) return t - (9 * 60 + 30);
  if (t <= 13 * 60) return 120;
  if (t <= 15 * 60) return 120 + t - 13 * 60;
  return kTradingMinutes;
}

int TradingMinuteOf(const std::string& clock) {
  if (clock == "close") return kTradingMinutes;
  if (clock == "live") {
    std::time_t now = std::time(nullptr) + 8 * 3600;
    std::tm tm{};
    gmtime_r(&now, &tm);
    return TradingMinute(tm.tm_hour, tm.tm_min);
  }
  int h = 0, m = 0;
  char rest = 0;
  // The %c catches trailing text by raising the count to 3; the colon test refuses "9: 30", which
  // sscanf alone would accept.
  if (clock.size() != 5 || std::sscanf(clock.c_str(), "%2d:%2d%c", &h, &m, &rest) != 2 || h > 23 || m > 59 ||
      clock[2] != ':')
    return -1;
  return TradingMinute(h, m);
}

Quote QuoteBook::Make(const StockInfo& info, const std::string& date, int minute) {
  Quote q;
  q.info = info;
  Rng rng(Hash(info.code));
  const double closed = info.closed;
  const double target = Round2(closed * (1.0 + info.trend / 100.0));
  const double open = Round2(closed * (1.0 + rng.Signed() * 0.006));

  // A random walk tied down at both ends (open and the day's target).
  const int n = 241;
  std::vector<double> walk(n, 0.0);
  for (int i = 1; i < n; ++i) walk[i] = walk[i - 1] + rng.Signed();
  const double scale = closed * 0.0025;
  for (int i = 0; i < n; ++i) {
    const double t = static_cast<double>(i) / (n - 1);
    // Subtracting the walk's own end value in proportion to t makes its share zero at both ends,
    // leaving open at t = 0 and target at t = 1.
    double p = open + (target - open) * t + (walk[i] - walk[n - 1] * t) * scale;
    p = std::max(p, closed * 0.5);
    q.minutes.push_back(Round2(p));
  }
  // The floor above and floating-point error could shift the ends, so the exact values are put
  // back.
  q.minutes.front() = open;
  q.minutes.back() = target;
  const double base = 2000.0 + static_cast<double>(Hash(info.name) % 8000);
  for (int i = 0; i < n; ++i) {
    // More trading at the open and before the close.
    const double t = static_cast<double>(i) / (n - 1);
    const double shape = 1.0 + 1.5 * std::exp(-t * 12.0) + 0.8 * std::exp(-(1.0 - t) * 15.0);
    q.minuteVolumes.push_back(static_cast<long>(base * shape * (0.5 + rng.Unit())));
  }

  // The figures so far in the day.
  q.minute = std::clamp(minute, 0, n - 1);
  const auto end = q.minutes.begin() + q.minute + 1;
  q.price = q.minutes[q.minute];
  q.open = open;
  q.high = *std::max_element(q.minutes.begin(), end);
  q.low = *std::min_element(q.minutes.begin(), end);
  q.volume = 0;
  for (int i = 0; i <= q.minute; ++i) q.volume += q.minuteVolumes[i];
  q.lastHand = q.minuteVolumes[q.minute];
  // A trend of 2 gives 55% of the volume; beyond 20 either way the share would leave 0..100%,
  // hence the clamp. The inner volume is the remainder, so both add up to the total.
  q.outer = static_cast<long>(q.volume * (0.5 + info.trend / 40.0));
  q.outer = std::clamp(q.outer, 0L, q.volume);
  q.inner = q.volume - q.outer;
  q.turnover = Round2(0.2 + rng.Unit() * 2.5);

  // Sixty days back from today, walking backwards from the previous close.
  std::vector<DayBar> days(60);
  days[59] = {open, q.high, q.low, q.price, q.volume};
  double close = closed;
  // Bar 58 closes at the previous close; each older close is then drawn from the one after it.
  for (int d = 58; d >= 0; --d) {
    DayBar bar;
    bar.close = Round2(close);
    bar.open = Round2(close * (1.0 + rng.Signed() * 0.025));
    bar.high = Round2(std::max(bar.open, bar.close) * (1.0 + rng.Unit() * 0.015));
    bar.low = Round2(std::min(bar.open, bar.close) * (1.0 - rng.Unit() * 0.015));
    bar.volume = static_cast<long>(q.volume * (0.6 + rng.Unit() * 0.8));
    days[d] = bar;
    close = close * (1.0 + rng.Signed() * 0.03);
  }
  q.days = std::move(days);
  q.date = date;
  return q;
}

std::vector<std::pair<std::string, std::string>> Quote::Figures() const {
  const double change = price - info.closed;
  // A stock with a previous close of zero shows 0.00 per cent instead of dividing by it.
  const double pct = info.closed != 0 ? change / info.closed * 100.0 : 0.0;
  return {
      {"code", info.code},
      {"name", info.name},
      {"price", Fixed2(price)},
      {"closed", Fixed2(info.closed)},
      {"open", Fixed2(open)},
      {"high", Fixed2(high)},
      {"low", Fixed2(low)},
      {"updownprice", Fixed2(change)},
      {"updownscale", Fixed2(pct)},
      {"transhand", Fixed2(turnover) + "%"},
      {"profrate", Fixed2(info.profrate)},
      {"nvol", std::to_string(lastHand)},
      {"vol", std::to_string(volume)},
      {"invol", std::to_string(inner)},
      {"outvol", std::to_string(outer)},
      {"date", date},
      {"time", TimeOfMinute(minute)},
  };
}

}  // namespace vxo::portal
