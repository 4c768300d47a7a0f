// Icons and image lists of the form framework, on GdkPixbuf.
//
// Library: vxo_vcl (needs VELMORA_WITH_GUI).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/vcl/classes.h"

typedef struct _GdkPixbuf GdkPixbuf;

// One picture with an alpha channel. Copying an icon copies its picture.
class TIcon : public TObject {
 public:
  TIcon();
  ~TIcon() override;
  TIcon(const TIcon& other);
  TIcon& operator=(const TIcon& other);

  bool Empty() const { return FPixbuf == nullptr; }
  int Width() const;
  int Height() const;
  // Copies `source`'s picture (an empty source empties this icon).
  void Assign(const TIcon* source);
  // Loads a picture file (PNG, ICO, ... whatever gdk-pixbuf reads). False
  // (and the icon unchanged) when the file cannot be read.
  bool LoadFromFile(const std::string& path);
  // Loads a picture from encoded bytes in memory (PNG, ICO, ...).
  bool LoadFromData(const void* data, std::size_t size);

  // The picture, owned by the icon (null when empty). Take a reference to
  // keep it beyond the icon's next change.
  GdkPixbuf* Pixbuf() const { return FPixbuf; }
  // Replaces the picture; the icon adds its own reference (null empties it).
  void SetPixbuf(GdkPixbuf* pixbuf);

  // The picture as 32-bit ARGB pixels, row by row, top row first, each
  // pixel 0xAARRGGBB as an integer. False when empty.
  bool GetArgbPixels(int* width, int* height, std::vector<std::uint32_t>* pixels) const;

 private:
  GdkPixbuf* FPixbuf = nullptr;
};

// A list of pictures of one size (Width x Height, 16 x 16 unless set; the
// program uses 32 x 32). Pictures of another size are scaled when added.
class TImageList : public TComponent {
 public:
  explicit TImageList(TComponent* AOwner);
  ~TImageList() override;

  int Width() const { return FWidth; }
  int Height() const { return FHeight; }
  // Changing the size clears the list.
  void SetSize(int width, int height);
  int Count() const { return static_cast<int>(FImages.size()); }

  // Adds a copy of the picture; returns its index, or -1 for an empty icon.
  int AddIcon(const TIcon* icon);
  int AddPixbuf(GdkPixbuf* pixbuf);
  // Adds a picture read from a file or from encoded bytes; -1 on failure.
  int AddFromFile(const std::string& path);
  int AddFromData(const void* data, std::size_t size);
  void Delete(int index);
  void Clear();

  // Copies picture `index` into `icon`; false (icon unchanged) for an index
  // outside the list.
  bool GetIcon(int index, TIcon* icon) const;
  // Picture `index`, owned by the list; null outside the list.
  GdkPixbuf* GetPixbuf(int index) const;

 private:
  int FWidth = 16;
  int FHeight = 16;
  std::vector<GdkPixbuf*> FImages;
};
