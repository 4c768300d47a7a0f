// Pictures the portal draws with cairo: the four quote charts and the
// users' profile pictures. Each function returns a whole PNG file.
#pragma once

#include <string>

#include "portal/src/quotes.h"

namespace vxo::portal {

enum class ChartKind {
  kIntraday,        // price over the day against the previous close
  kIntradayVolume,  // volume per minute
  kDaily,           // K-line (candles) of the last sixty days
  kDailyVolume,     // volume per day
};

// Chart of `kind` for `quote`, `width` x `height` pixels.
std::string DrawChart(const Quote& quote, ChartKind kind, int width, int height);

// A simple profile picture, its colours chosen by `seed`.
std::string DrawAvatar(const std::string& seed, int size);

}  // namespace vxo::portal
