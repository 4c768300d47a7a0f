/*
 * Draws price charts and avatars into memory with cairo and returns them as PNG bytes. DrawChart
 * picks a painter by kind; each painter first has Background clear the picture and return the plot
 * area, then maps prices or volumes into it. Encode turns the finished surface into the result or
 * throws. Nothing is kept between calls, but colour, dash and line width stay set on the context
 * until changed, so the order of drawing steps matters.
 */
#include "portal/src/charts.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <stdexcept>

namespace vxo::portal {
namespace {

using Surface = std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)>;
using Context = std::unique_ptr<cairo_t, decltype(&cairo_destroy)>;

// cairo calls this repeatedly with pieces of the file; `closure` is the string in Encode.
cairo_status_t AppendPng(void* closure, const unsigned char* data, unsigned int length) {
  static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
  return CAIRO_STATUS_SUCCESS;
}

std::string Encode(cairo_surface_t* surface) {
  std::string png;
  cairo_surface_flush(surface);
  // A surface that could not be created also ends up here: cairo keeps the error inside the object
  // and reports it on writing.
  if (cairo_surface_write_to_png_stream(surface, AppendPng, &png) != CAIRO_STATUS_SUCCESS) {
    throw std::runtime_error("cannot encode a PNG picture");
  }
  return png;
}

// Rising prices are red and falling ones green, as on Chinese quote boards.
void Up(cairo_t* cr) { cairo_set_source_rgb(cr, 0.86, 0.08, 0.08); }
void Down(cairo_t* cr) { cairo_set_source_rgb(cr, 0.13, 0.50, 0.25); }
void Grid(cairo_t* cr) { cairo_set_source_rgb(cr, 0.85, 0.85, 0.87); }

// The plot area in pixels, with y growing downwards.
struct Frame {
  double left, top, width, height;
};

// White background, a frame with a light grid; returns the plot area.
Frame Background(cairo_t* cr, int w, int h, int rows, int columns) {
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  // A line one pixel wide is sharp only when centred on a half pixel, hence 4.5. A width of 200
  // gives a plot 191 wide, ending at 195.5.
  const Frame f{4.5, 4.5, static_cast<double>(w) - 9, static_cast<double>(h) - 9};
  cairo_set_line_width(cr, 1);
  Grid(cr);
  for (int r = 1; r < rows; ++r) {
    // Snapped to a half pixel for the same reason: at height 100 with 4 rows, 27.25 becomes 27.5.
    // The outer edges are left to the rectangle below.
    const double y = std::floor(f.top + f.height * r / rows) + 0.5;
    cairo_move_to(cr, f.left, y);
    cairo_line_to(cr, f.left + f.width, y);
  }
  for (int c = 1; c < columns; ++c) {
    const double x = std::floor(f.left + f.width * c / columns) + 0.5;
    cairo_move_to(cr, x, f.top);
    cairo_line_to(cr, x, f.top + f.height);
  }
  cairo_stroke(cr);
  cairo_set_source_rgb(cr, 0.65, 0.65, 0.67);
  cairo_rectangle(cr, f.left, f.top, f.width, f.height);
  cairo_stroke(cr);
  return f;
}

void Intraday(cairo_t* cr, const Quote& q, int w, int h) {
  const Frame f = Background(cr, w, h, 4, 4);
  // The day so far: up to the quote's minute, on the whole day's axis.
  const std::size_t last = std::min<std::size_t>(q.minute, q.minutes.size() - 1);
  // Symmetric around the previous close, so the middle line is the close.
  double span = 0;
  for (std::size_t i = 0; i <= last; ++i) span = std::max(span, std::fabs(q.minutes[i] - q.info.closed));
  // Ten per cent of headroom, and at least 0.2% of the close so that a flat day does not divide by
  // zero. With close 10 and extremes 10.5 and 9.8, the span is 0.55.
  span = std::max(span * 1.1, q.info.closed * 0.002);
  auto y = [&](double p) { return f.top + f.height / 2 - (p - q.info.closed) / span * (f.height / 2); };
  // Divides by the whole day's minutes, not those shown, so there must be at least two.
  auto x = [&](std::size_t i) { return f.left + f.width * i / (q.minutes.size() - 1); };
  cairo_set_source_rgb(cr, 0.4, 0.4, 0.45);
  const double dashes[] = {3, 2};
  cairo_set_dash(cr, dashes, 2, 0);
  cairo_move_to(cr, f.left, std::floor(y(q.info.closed)) + 0.5);
  cairo_line_to(cr, f.left + f.width, std::floor(y(q.info.closed)) + 0.5);
  cairo_stroke(cr);
  // Back to solid lines, or the price curve would be dashed too.
  cairo_set_dash(cr, nullptr, 0, 0);
  // Price, and the running average price.
  cairo_set_line_width(cr, 1.2);
  cairo_set_source_rgb(cr, 0.1, 0.25, 0.7);
  for (std::size_t i = 0; i <= last; ++i) {
    if (i == 0) cairo_move_to(cr, x(i), y(q.minutes[i]));
    else cairo_line_to(cr, x(i), y(q.minutes[i]));
  }
  cairo_stroke(cr);
  double sum = 0, vol = 0;
  cairo_set_source_rgb(cr, 0.9, 0.6, 0.1);
  for (std::size_t i = 0; i <= last; ++i) {
    // Weighted by volume: 100 traded at 10 and 300 at 11 average 10.75, not 10.5.
    sum += q.minutes[i] * q.minuteVolumes[i];
    vol += q.minuteVolumes[i];
    const double avg = sum / vol;
    if (i == 0) cairo_move_to(cr, x(i), y(avg));
    else cairo_line_to(cr, x(i), y(avg));
  }
  cairo_stroke(cr);
  // The day's change in the corner, in the colour of its direction.
  if (q.price >= q.info.closed) Up(cr);
  else Down(cr);
  // A dot at the last shown minute, at the height of the current price. An unchanged price counts
  // as rising.
  cairo_arc(cr, x(last) - 1, y(q.price), 2.5, 0, 2 * M_PI);
  cairo_fill(cr);
}

// `slots`: the bars the width is shared among (0: one per volume).
void Bars(cairo_t* cr, const Frame& f, const std::vector<long>& volumes,
          const std::vector<bool>& rising, double gap, std::size_t slots = 0) {
  // Starts at 1 so that volumes of all zero do not divide by zero.
  long top = 1;
  for (long v : volumes) top = std::max(top, v);
  const double step = f.width / (slots ? slots : volumes.size());
  for (std::size_t i = 0; i < volumes.size(); ++i) {
    const double bh = f.height * volumes[i] / top;
    if (rising[i]) Up(cr);
    else Down(cr);
    // Bars stand on the bottom edge with half the gap on each side. The minimum of 0.6 keeps them
    // visible when the gap uses up the step.
    cairo_rectangle(cr, f.left + step * i + gap / 2, f.top + f.height - bh, std::max(step - gap, 0.6), bh);
    cairo_fill(cr);
  }
}

void IntradayVolume(cairo_t* cr, const Quote& q, int w, int h) {
  const Frame f = Background(cr, w, h, 2, 4);
  std::vector<bool> rising(q.minutes.size());
  for (std::size_t i = 0; i < q.minutes.size(); ++i) {
    // Each minute is compared with the one before, the first with the previous close.
    rising[i] = i == 0 ? q.minutes[0] >= q.info.closed : q.minutes[i] >= q.minutes[i - 1];
  }
  // Minute 0 already shows one bar. Passing the full day's count as slots keeps early bars in
  // place instead of stretching them across the width.
  const std::size_t shown = std::min<std::size_t>(q.minute + 1, q.minuteVolumes.size());
  Bars(cr, f, std::vector<long>(q.minuteVolumes.begin(), q.minuteVolumes.begin() + shown), rising, 0,
       q.minuteVolumes.size());
}

void Daily(cairo_t* cr, const Quote& q, int w, int h) {
  const Frame f = Background(cr, w, h, 4, 6);
  // Needs at least one day.
  double lo = q.days.front().low, hi = q.days.front().high;
  for (const auto& d : q.days) {
    lo = std::min(lo, d.low);
    hi = std::max(hi, d.high);
  }
  // The fixed 0.01 keeps hi above lo when all prices are equal. A range of 9 to 11 becomes 8.89 to
  // 11.11.
  const double pad = (hi - lo) * 0.05 + 0.01;
  lo -= pad;
  hi += pad;
  auto y = [&](double p) { return f.top + (hi - p) / (hi - lo) * f.height; };
  const double step = f.width / q.days.size();
  cairo_set_line_width(cr, 1);
  for (std::size_t i = 0; i < q.days.size(); ++i) {
    const DayBar& d = q.days[i];
    const double cx = std::floor(f.left + step * i + step / 2) + 0.5;
    if (d.close >= d.open) Up(cr);
    else Down(cr);
    cairo_move_to(cr, cx, y(d.high));
    cairo_line_to(cr, cx, y(d.low));
    cairo_stroke(cr);
    // The higher price has the smaller y, so it is the top. A day that closes where it opened
    // still gets a body one pixel high.
    const double top = y(std::max(d.open, d.close));
    const double body = std::max(1.0, y(std::min(d.open, d.close)) - top);
    cairo_rectangle(cr, cx - step * 0.35, top, step * 0.7, body);
    cairo_fill(cr);
  }
  // Five-day average.
  cairo_set_source_rgb(cr, 0.9, 0.6, 0.1);
  // Starts at the fifth day, the first with five closes; with fewer days no line is drawn. Closes
  // 10 to 14 put the first point at 12.
  for (std::size_t i = 4; i < q.days.size(); ++i) {
    double s = 0;
    for (std::size_t k = i - 4; k <= i; ++k) s += q.days[k].close;
    const double cx = f.left + step * i + step / 2;
    if (i == 4) cairo_move_to(cr, cx, y(s / 5));
    else cairo_line_to(cr, cx, y(s / 5));
  }
  cairo_stroke(cr);
}

void DailyVolume(cairo_t* cr, const Quote& q, int w, int h) {
  // Six columns and the same colour rule as Daily, so the two pictures match when stacked.
  const Frame f = Background(cr, w, h, 2, 6);
  std::vector<long> volumes;
  std::vector<bool> rising;
  for (const auto& d : q.days) {
    volumes.push_back(d.volume);
    rising.push_back(d.close >= d.open);
  }
  Bars(cr, f, volumes, rising, 1.5);
}

}  // namespace

std::string DrawChart(const Quote& quote, ChartKind kind, int width, int height) {
  Surface surface(cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height), cairo_surface_destroy);
  Context cr(cairo_create(surface.get()), cairo_destroy);
  switch (kind) {
    case ChartKind::kIntraday: Intraday(cr.get(), quote, width, height); break;
    case ChartKind::kIntradayVolume: IntradayVolume(cr.get(), quote, width, height); break;
    case ChartKind::kDaily: Daily(cr.get(), quote, width, height); break;
    case ChartKind::kDailyVolume: DailyVolume(cr.get(), quote, width, height); break;
  }
  return Encode(surface.get());
}

std::string DrawAvatar(const std::string& seed, int size) {
  // A 32-bit FNV-1a hash of the seed, wrapping by design: the same seed gives the same colours
  // every time.
  std::uint32_t h = 2166136261u;
  for (unsigned char c : seed) h = (h ^ c) * 16777619u;
  Surface surface(cairo_image_surface_create(CAIRO_FORMAT_RGB24, size, size), cairo_surface_destroy);
  Context cr(cairo_create(surface.get()), cairo_destroy);
  const double r = ((h >> 0) & 0xFF) / 255.0, g = ((h >> 8) & 0xFF) / 255.0, b = ((h >> 16) & 0xFF) / 255.0;
  // The background lies between 0.55 and 0.95 per channel and the figure between 0 and 0.5, so the
  // figure is always the darker one.
  cairo_set_source_rgb(cr.get(), 0.55 + r * 0.4, 0.55 + g * 0.4, 0.55 + b * 0.4);
  cairo_paint(cr.get());
  // Head and shoulders in a darker shade of the same colour.
  cairo_set_source_rgb(cr.get(), r * 0.5, g * 0.5, b * 0.5);
  cairo_arc(cr.get(), size / 2.0, size * 0.38, size * 0.2, 0, 2 * M_PI);
  cairo_fill(cr.get());
  // The centre lies below the picture, so only the top of the circle shows. At size 100 it starts
  // at 63, just under the head, which ends at 58.
  cairo_arc(cr.get(), size / 2.0, size * 1.05, size * 0.42, 0, 2 * M_PI);
  cairo_fill(cr.get());
  return Encode(surface.get());
}

}  // namespace vxo::portal
