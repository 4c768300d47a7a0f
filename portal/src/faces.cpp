/*
 * Draws a face chosen by number and packs it into the bytes of a GIF, all in memory. DrawFaceGif
 * writes the header and colour table, Pixels renders the face with cairo and reduces it to palette
 * indexes, and LzwLiteral turns those indexes into the image data. The palette ties the steps
 * together: its eight entries, the size bits in the header and the 3-bit code size must change
 * together. The 20 x 20 size is likewise repeated in the drawing, the pixel buffer and the GIF
 * fields.
 */
#include "portal/src/faces.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <cstdint>
#include <memory>
#include <vector>

namespace vxo::portal {
namespace {

// Palette: index 0 is transparent.
struct Rgb {
  std::uint8_t r, g, b;
};
// The position of an entry is its colour number in the drawing code and in the finished file, so
// reordering entries recolours the faces.
const Rgb kPalette[] = {
    {255, 255, 255},  // 0 transparent
    {90, 60, 20},     // 1 outline
    {255, 214, 64},   // 2 face
    {255, 255, 255},  // 3 white
    {30, 30, 30},     // 4 black
    {220, 40, 40},    // 5 red
    {70, 140, 230},   // 6 blue
    {255, 160, 170},  // 7 blush
};
// Must equal the number of palette entries, since the nearest-colour search in Pixels runs up to
// it.
constexpr int kColours = 8;

void Set(cairo_t* cr, int index) {
  cairo_set_source_rgb(cr, kPalette[index].r / 255.0, kPalette[index].g / 255.0, kPalette[index].b / 255.0);
}

// Draws the face on a 20 x 20 surface without antialiasing, so that every
// pixel is exactly one palette colour.
std::vector<std::uint8_t> Pixels(int number) {
  // The zero-based number is split into mouth (n % 6), eyes (n / 6 % 3) and extras (n / 18),
  // giving 6 x 3 x 2 = 36 different faces. Number 23 has n = 22: mouth 4, eyes 0, extras 1.
  const int n = number - 1;
  auto surface = std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)>(
      cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 20, 20), cairo_surface_destroy);
  auto ctx = std::unique_ptr<cairo_t, decltype(&cairo_destroy)>(cairo_create(surface.get()), cairo_destroy);
  cairo_t* cr = ctx.get();
  cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
  cairo_set_line_width(cr, 1.2);

  Set(cr, 2);
  cairo_arc(cr, 10, 10, 9, 0, 2 * M_PI);
  // Keeps the circle as the current path; a plain fill would clear it and leave nothing to
  // outline.
  cairo_fill_preserve(cr);
  Set(cr, 1);
  cairo_stroke(cr);

  switch ((n / 6) % 3) {  // eyes
    case 0:
      Set(cr, 4);
      cairo_rectangle(cr, 6, 6, 2, 3);
      cairo_rectangle(cr, 12, 6, 2, 3);
      cairo_fill(cr);
      break;
    case 1:  // closed, smiling eyes
      Set(cr, 4);
      // y grows downwards, so the angles from pi to 2 pi trace the upper half of the circle. Each
      // eye is stroked by itself because cairo joins an arc to the current point, which would draw
      // a line between the eyes.
      cairo_arc(cr, 7, 8.5, 1.8, M_PI, 2 * M_PI);
      cairo_stroke(cr);
      cairo_arc(cr, 13, 8.5, 1.8, M_PI, 2 * M_PI);
      cairo_stroke(cr);
      break;
    default:  // wide eyes
      Set(cr, 3);
      cairo_arc(cr, 7, 7.5, 2.2, 0, 2 * M_PI);
      // The line joining the two circles encloses no area, so one fill is enough here.
      cairo_arc(cr, 13, 7.5, 2.2, 0, 2 * M_PI);
      cairo_fill(cr);
      Set(cr, 4);
      cairo_rectangle(cr, 7, 7, 1, 2);
      cairo_rectangle(cr, 13, 7, 1, 2);
      cairo_fill(cr);
  }
  // Since 6 is even, the parity of n follows the mouth number: mouths 1, 3 and 5 are red and the
  // others have the outline colour.
  Set(cr, n % 2 ? 5 : 1);
  switch (n % 6) {  // mouth
    case 0:
      cairo_arc(cr, 10, 11, 4, 0.2 * M_PI, 0.8 * M_PI);
      cairo_stroke(cr);
      break;
    case 1:
      cairo_arc(cr, 10, 11, 4, 0, M_PI);
      cairo_close_path(cr);
      cairo_fill(cr);
      break;
    case 2:
      // The centre lies below the mouth and only the top of the circle is drawn, which turns the
      // corners down.
      cairo_arc(cr, 10, 17, 4, 1.2 * M_PI, 1.8 * M_PI);
      cairo_stroke(cr);
      break;
    case 3:
      cairo_move_to(cr, 6.5, 14.5);
      cairo_line_to(cr, 13.5, 14.5);
      cairo_stroke(cr);
      break;
    case 4:
      cairo_arc(cr, 10, 14, 2, 0, 2 * M_PI);
      cairo_fill(cr);
      break;
    default:
      cairo_move_to(cr, 6, 14);
      cairo_line_to(cr, 8, 13);
      cairo_line_to(cr, 10, 14);
      cairo_line_to(cr, 12, 13);
      cairo_line_to(cr, 14, 14);
      cairo_stroke(cr);
  }
  switch (n / 18) {  // extras
    case 0:
      Set(cr, 7);
      cairo_rectangle(cr, 3, 11, 2, 2);
      cairo_rectangle(cr, 15, 11, 2, 2);
      cairo_fill(cr);
      break;
    default:
      Set(cr, 6);
      cairo_rectangle(cr, 5, 10, 1, 3);
      cairo_fill(cr);
  }

  // Cairo must finish its drawing before the pixel memory is read directly.
  cairo_surface_flush(surface.get());
  const unsigned char* data = cairo_image_surface_get_data(surface.get());
  // Rows may be padded, so they are stepped by the stride and not by 20 x 4 bytes.
  const int stride = cairo_image_surface_get_stride(surface.get());
  std::vector<std::uint8_t> out(400, 0);
  for (int y = 0; y < 20; ++y) {
    for (int x = 0; x < 20; ++x) {
      std::uint32_t px;
      // An ARGB32 pixel is one 32-bit number in native byte order; copying it whole makes the
      // shifts below right on any machine.
      std::memcpy(&px, data + y * stride + x * 4, 4);
      // Pixels outside the face were never painted and keep index 0, the transparent one.
      if ((px >> 24) < 128) continue;
      const int r = (px >> 16) & 0xFF, g = (px >> 8) & 0xFF, b = px & 0xFF;
      // Takes the nearest colour by squared distance. The search starts at 1 because entry 0 is
      // white too, and white eyes would otherwise become transparent.
      int best = 1, bestD = 1 << 30;
      for (int i = 1; i < kColours; ++i) {
        const int d = (r - kPalette[i].r) * (r - kPalette[i].r) + (g - kPalette[i].g) * (g - kPalette[i].g) +
                      (b - kPalette[i].b) * (b - kPalette[i].b);
        if (d < bestD) {
          bestD = d;
          best = i;
        }
      }
      out[y * 20 + x] = static_cast<std::uint8_t>(best);
    }
  }
  return out;
}

// LZW data without compression: a clear code before every run of literal
// codes short enough that the code width never grows.
std::string LzwLiteral(const std::vector<std::uint8_t>& pixels, int minCodeSize) {
  // With a minimum code size of 3, the literals are 0 to 7, clear is 8, end is 9 and each code
  // takes 4 bits.
  const unsigned clear = 1u << minCodeSize, eoi = clear + 1;
  const int width = minCodeSize + 1;
  // After a clear, each literal but the first adds a decoder table entry, starting at 10. Six
  // literals fill 10 to 14; a seventh would fill 15 and make the decoder switch to 5-bit codes.
  const std::size_t run = (1u << minCodeSize) - 2;
  std::string bytes;
  std::uint32_t acc = 0;
  int bits = 0;
  // Packs codes from the lowest bit up: 8 followed by 2 gives the byte 0x28.
  auto put = [&](unsigned code) {
    acc |= code << bits;
    bits += width;
    while (bits >= 8) {
      bytes += static_cast<char>(acc & 0xFF);
      acc >>= 8;
      bits -= 8;
    }
  };
  for (std::size_t i = 0; i < pixels.size(); ++i) {
    if (i % run == 0) put(clear);
    put(pixels[i]);
  }
  put(eoi);
  // Writes the last partial byte, its unused high bits zero.
  if (bits > 0) bytes += static_cast<char>(acc & 0xFF);
  std::string blocks;
  // GIF data comes in blocks of at most 255 bytes, each led by its length, and a zero length ends
  // them. The 400 pixels need 67 clears and one end code, so 468 codes or 234 bytes, which fit one
  // block.
  for (std::size_t i = 0; i < bytes.size(); i += 255) {
    const std::size_t n = std::min<std::size_t>(255, bytes.size() - i);
    blocks += static_cast<char>(n);
    blocks.append(bytes, i, n);
  }
  blocks += '\0';
  return blocks;
}

}  // namespace

std::string DrawFaceGif(int number) {
  // A number out of range gives face 1, so Pixels always receives 1 to 36.
  if (number < 1 || number > 36) number = 1;
  std::string gif = "GIF89a";
  // GIF stores 16-bit numbers low byte first.
  auto u16 = [&](int v) {
    gif += static_cast<char>(v & 0xFF);
    gif += static_cast<char>((v >> 8) & 0xFF);
  };
  u16(20);
  u16(20);
  gif += static_cast<char>(0x80 | 0x20 | 0x02);  // global table of 8 colours, 3 bits
  gif += '\0';                                    // background colour
  gif += '\0';                                    // aspect
  // Written straight from the array in red, green, blue order; the flag byte above promises
  // exactly eight entries.
  for (const Rgb& c : kPalette) {
    gif += static_cast<char>(c.r);
    gif += static_cast<char>(c.g);
    gif += static_cast<char>(c.b);
  }
  // Graphic control extension: colour 0 is transparent.
  gif += std::string("\x21\xF9\x04\x01\x00\x00\x00\x00", 8);
  gif += ',';
  u16(0);
  u16(0);
  u16(20);
  u16(20);
  // No flags are set: the image uses the global colour table and its rows are stored from top to
  // bottom.
  gif += '\0';
  const int minCodeSize = 3;
  gif += static_cast<char>(minCodeSize);
  gif += LzwLiteral(Pixels(number), minCodeSize);
  gif += ';';
  return gif;
}

}  // namespace vxo::portal
