// The bar's four tray pictures, drawn at start (32 x 32, with alpha).
#include <cairo.h>
#include <gdk/gdk.h>

#include <cmath>

#include "mainfrm/MainFrm.h"

namespace {

void RoundedRectangle(cairo_t* cr, double x, double y, double w, double h, double r) {
  // Without a new sub-path, a line would run from any current point to the first arc. The arcs go
  // clockwise from the top right corner, and cairo joins each to the one before with a straight
  // line, which makes the sides.
  cairo_new_sub_path(cr);
  cairo_arc(cr, x + w - r, y + r, r, -M_PI / 2, 0);
  cairo_arc(cr, x + w - r, y + h - r, r, 0, M_PI / 2);
  cairo_arc(cr, x + r, y + h - r, r, M_PI / 2, M_PI);
  cairo_arc(cr, x + r, y + r, r, M_PI, 3 * M_PI / 2);
  cairo_close_path(cr);
}

struct Rgb {
  double r, g, b;
};

// Fills the current path, then draws its outline.
void FillThenOutline(cairo_t* cr, Rgb fill, Rgb outline, double width) {
  cairo_set_source_rgb(cr, fill.r, fill.g, fill.b);
  // The path is kept for the outline; the stroke below then clears it, so the next shape starts
  // empty.
  cairo_fill_preserve(cr);
  cairo_set_line_width(cr, width);
  cairo_set_source_rgb(cr, outline.r, outline.g, outline.b);
  cairo_stroke(cr);
}

// A note with a pin: yellow with a red pin when signed in, grey otherwise.
void DrawNote(cairo_t* cr, bool grey) {
  RoundedRectangle(cr, 4, 6, 24, 23, 2.5);
  FillThenOutline(cr, grey ? Rgb{0.80, 0.80, 0.80} : Rgb{1.00, 0.86, 0.30},
                  grey ? Rgb{0.45, 0.45, 0.45} : Rgb{0.70, 0.55, 0.10}, 1.2);
  cairo_set_line_width(cr, 1.6);
  // Three text lines, at heights 15, 19.5 and 24.
  for (int i = 0; i < 3; ++i) {
    cairo_move_to(cr, 8, 15 + i * 4.5);
    cairo_line_to(cr, 24, 15 + i * 4.5);
  }
  cairo_set_source_rgba(cr, 0.3, 0.3, 0.3, grey ? 0.55 : 0.45);
  cairo_stroke(cr);
  // The pin's head spans heights 3 to 11, across the note's top edge at 6.
  cairo_arc(cr, 16, 7, 4, 0, 2 * M_PI);
  FillThenOutline(cr, grey ? Rgb{0.55, 0.55, 0.55} : Rgb{0.85, 0.10, 0.10},
                  grey ? Rgb{0.35, 0.35, 0.35} : Rgb{0.50, 0.05, 0.05}, 1);
}

void DrawBubble(cairo_t* cr, bool dots) {
  RoundedRectangle(cr, 3, 4, 26, 19, 6);
  // The tail joins the body's path, so one call paints both.
  cairo_move_to(cr, 9, 22);
  cairo_line_to(cr, 7, 29);
  cairo_line_to(cr, 15, 22);
  cairo_close_path(cr);
  FillThenOutline(cr, dots ? Rgb{0.95, 0.95, 0.95} : Rgb{0.20, 0.50, 0.90},
                  dots ? Rgb{0.5, 0.5, 0.5} : Rgb{0.10, 0.30, 0.65}, 1.2);
  if (dots) {
    const double colours[3][3] = {{0.90, 0.20, 0.20}, {0.20, 0.70, 0.25}, {0.20, 0.45, 0.90}};
    for (int i = 0; i < 3; ++i) {
      // Centres at 10, 16 and 22, symmetrical about the body's middle at 16; 6 apart with radius
      // 2.3, the dots do not touch.
      cairo_arc(cr, 10 + i * 6, 13.5, 2.3, 0, 2 * M_PI);
      cairo_set_source_rgb(cr, colours[i][0], colours[i][1], colours[i][2]);
      cairo_fill(cr);
    }
  }
}

}  // namespace

void AddTrayPictures(TImageList* list) {
  for (int picture = 0; picture < 4; ++picture) {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 32, 32);
    cairo_t* cr = cairo_create(surface);
    switch (picture) {
      case 0: DrawNote(cr, false); break;
      case 1: DrawNote(cr, true); break;
      case 2: DrawBubble(cr, false); break;
      default: DrawBubble(cr, true); break;
    }
    cairo_destroy(cr);
    // Drawing must have reached the surface before its pixels are read. The pixbuf gets its own
    // copy of them, so the surface can be destroyed right after.
    cairo_surface_flush(surface);
    g_autoptr(GdkPixbuf) pixbuf = gdk_pixbuf_get_from_surface(surface, 0, 0, 32, 32);
    cairo_surface_destroy(surface);
    if (pixbuf) list->AddPixbuf(pixbuf);
  }
}
