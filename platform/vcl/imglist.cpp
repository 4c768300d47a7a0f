/*
 * Decodes pictures with GdkPixbuf and keeps them in icons and in lists of equally sized images,
 * managing lifetime through GObject reference counts. An icon holds one reference, and its changes
 * of picture go through SetPixbuf, so copied icons share pixels. A list instead stores its own
 * alpha-carrying copy, scaled to the list's size; the file and memory loaders decode through a
 * temporary icon and then join the same path as AddPixbuf.
 */
#include "platform/vcl/imglist.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

namespace {

// Returns a new reference that the caller must release, or null when the bytes cannot be decoded.
GdkPixbuf* LoadPixbuf(const void* data, std::size_t size) {
  g_autoptr(GdkPixbufLoader) loader = gdk_pixbuf_loader_new();
  if (gdk_pixbuf_loader_write(loader, static_cast<const guchar*>(data), size, nullptr) &&
      gdk_pixbuf_loader_close(loader, nullptr)) {
    // The loader owns this pixbuf and is released on return, so the extra reference keeps the
    // picture alive for the caller.
    if (GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader)) return GDK_PIXBUF(g_object_ref(pixbuf));
  } else {
    gdk_pixbuf_loader_close(loader, nullptr);
  }
  return nullptr;
}

// A copy with an alpha channel at exactly width x height.
GdkPixbuf* Normalised(GdkPixbuf* source, int width, int height) {
  // Makes a new pixbuf even when the source already has alpha, so the result never shares pixels
  // with the source.
  g_autoptr(GdkPixbuf) withAlpha = gdk_pixbuf_add_alpha(source, FALSE, 0, 0, 0);
  if (!withAlpha) return nullptr;
  if (gdk_pixbuf_get_width(withAlpha) == width && gdk_pixbuf_get_height(withAlpha) == height) {
    // Stealing the pointer hands the reference to the caller; otherwise the automatic cleanup
    // would release it on return.
    return static_cast<GdkPixbuf*>(g_steal_pointer(&withAlpha));
  }
  return gdk_pixbuf_scale_simple(withAlpha, width, height, GDK_INTERP_BILINEAR);
}

}  // namespace

// ---- TIcon ----

TIcon::TIcon() = default;

TIcon::~TIcon() { SetPixbuf(nullptr); }

// FPixbuf is null from its member initialiser, so SetPixbuf finds no old picture to release.
TIcon::TIcon(const TIcon& other) : TObject() { SetPixbuf(other.FPixbuf); }

TIcon& TIcon::operator=(const TIcon& other) {
  if (this != &other) SetPixbuf(other.FPixbuf);
  return *this;
}

int TIcon::Width() const { return FPixbuf ? gdk_pixbuf_get_width(FPixbuf) : 0; }
int TIcon::Height() const { return FPixbuf ? gdk_pixbuf_get_height(FPixbuf) : 0; }

void TIcon::Assign(const TIcon* source) { SetPixbuf(source ? source->FPixbuf : nullptr); }

bool TIcon::LoadFromFile(const std::string& path) {
  g_autoptr(GdkPixbuf) pixbuf = gdk_pixbuf_new_from_file(path.c_str(), nullptr);
  if (!pixbuf) return false;
  // SetPixbuf takes its own reference, and the local one is dropped on return.
  SetPixbuf(pixbuf);
  return true;
}

bool TIcon::LoadFromData(const void* data, std::size_t size) {
  if (!data || size == 0) return false;
  g_autoptr(GdkPixbuf) pixbuf = LoadPixbuf(data, size);
  if (!pixbuf) return false;
  SetPixbuf(pixbuf);
  return true;
}

void TIcon::SetPixbuf(GdkPixbuf* pixbuf) {
  if (pixbuf == FPixbuf) return;
  // Pictures are shared read-only; a copy of a TIcon shares the pixbuf.
  if (pixbuf) g_object_ref(pixbuf);
  if (FPixbuf) g_object_unref(FPixbuf);
  FPixbuf = pixbuf;
}

bool TIcon::GetArgbPixels(int* width, int* height, std::vector<std::uint32_t>* pixels) const {
  if (!FPixbuf || !width || !height || !pixels) return false;
  g_autoptr(GdkPixbuf) rgba = gdk_pixbuf_add_alpha(FPixbuf, FALSE, 0, 0, 0);
  if (!rgba) return false;
  const int w = gdk_pixbuf_get_width(rgba), h = gdk_pixbuf_get_height(rgba);
  // Rows may be padded, so they are stepped by the stride and not by w * 4.
  const int stride = gdk_pixbuf_get_rowstride(rgba);
  const guchar* data = gdk_pixbuf_read_pixels(rgba);
  pixels->assign(static_cast<std::size_t>(w) * static_cast<std::size_t>(h), 0);
  for (int y = 0; y < h; ++y) {
    const guchar* row = data + static_cast<std::ptrdiff_t>(y) * stride;
    for (int x = 0; x < w; ++x) {
      // Bytes lie in the order R, G, B, A: 11 22 33 FF (hex) becomes 0xFF112233.
      const guchar* p = row + x * 4;
      (*pixels)[static_cast<std::size_t>(y) * static_cast<std::size_t>(w) + static_cast<std::size_t>(x)] =
          (std::uint32_t(p[3]) << 24) | (std::uint32_t(p[0]) << 16) | (std::uint32_t(p[1]) << 8) | p[2];
    }
  }
  *width = w;
  *height = h;
  return true;
}

// ---- TImageList ----

TImageList::TImageList(TComponent* AOwner) : TComponent(AOwner) {}

TImageList::~TImageList() { Clear(); }

void TImageList::SetSize(int width, int height) {
  // A size that is not positive is ignored and the pictures stay; a valid one empties the list
  // even if it equals the current size.
  if (width <= 0 || height <= 0) return;
  Clear();
  FWidth = width;
  FHeight = height;
}

int TImageList::AddPixbuf(GdkPixbuf* pixbuf) {
  if (!pixbuf) return -1;
  GdkPixbuf* copy = Normalised(pixbuf, FWidth, FHeight);
  if (!copy) return -1;
  FImages.push_back(copy);
  return Count() - 1;
}

int TImageList::AddIcon(const TIcon* icon) { return icon ? AddPixbuf(icon->Pixbuf()) : -1; }

int TImageList::AddFromFile(const std::string& path) {
  TIcon icon;
  return icon.LoadFromFile(path) ? AddIcon(&icon) : -1;
}

int TImageList::AddFromData(const void* data, std::size_t size) {
  TIcon icon;
  return icon.LoadFromData(data, size) ? AddIcon(&icon) : -1;
}

void TImageList::Delete(int index) {
  if (index < 0 || index >= Count()) return;
  // Releases the list's reference before erase drops the pointer. Later pictures move down: after
  // Delete(1) on three, old index 2 is index 1.
  g_object_unref(FImages[static_cast<std::size_t>(index)]);
  FImages.erase(FImages.begin() + index);
}

void TImageList::Clear() {
  for (GdkPixbuf* image : FImages) g_object_unref(image);
  FImages.clear();
}

bool TImageList::GetIcon(int index, TIcon* icon) const {
  GdkPixbuf* pixbuf = GetPixbuf(index);
  if (!pixbuf || !icon) return false;
  // The icon shares the list's pixbuf under its own reference, so it outlives Delete and Clear.
  icon->SetPixbuf(pixbuf);
  return true;
}

GdkPixbuf* TImageList::GetPixbuf(int index) const {
  return index >= 0 && index < Count() ? FImages[static_cast<std::size_t>(index)] : nullptr;
}
