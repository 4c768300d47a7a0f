// Icons and image lists: pictures in, pixels out.
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/vcl/imglist.h"

namespace {

// A solid picture of one colour, encoded as PNG.
std::vector<char> SolidPng(int width, int height, guint32 rgba) {
  // The picture has an alpha channel, so the lowest byte of the colour counts: gdk-pixbuf takes
  // the fill colour as 0xRRGGBBAA.
  GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, width, height);
  gdk_pixbuf_fill(pixbuf, rgba);
  gchar* buffer = nullptr;
  gsize size = 0;
  gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, "png", nullptr, nullptr);
  // The bytes are copied because the encoded buffer belongs to GLib and is freed on the next line.
  std::vector<char> bytes(buffer, buffer + size);
  g_free(buffer);
  g_object_unref(pixbuf);
  return bytes;
}

}  // namespace

TEST(ImageList, HoldsPicturesOfItsSizeAndHandsOutPixels) {
  TImageList list(nullptr);
  list.SetSize(32, 32);
  // The input colour is RGBA and the expected one ARGB, so the alpha byte moves to the front:
  // 0x0000FF80 becomes 0x800000FF. The sizes 32, 16 and 48 cover no scaling, scaling up and
  // scaling down.
  const struct {
    const char* name;
    int size;
    guint32 rgba;
    std::uint32_t argb;
  } pictures[] = {
      {"yellow, already 32", 32, 0xFFD700FF, 0xFFFFD700},
      {"grey, scaled up from 16", 16, 0x808080FF, 0xFF808080},
      {"blue half transparent, scaled down", 48, 0x0000FF80, 0x800000FF},
  };
  for (const auto& p : pictures) {
    const std::vector<char> png = SolidPng(p.size, p.size, p.rgba);
    const int index = list.AddFromData(png.data(), png.size());
    // A new picture goes to the end of the list, so its index is one less than the count after
    // adding.
    EXPECT_EQ(index, list.Count() - 1) << p.name;
  }
  ASSERT_EQ(list.Count(), 3);
  for (int i = 0; i < list.Count(); ++i) {
    SCOPED_TRACE(pictures[i].name);
    TIcon icon;
    ASSERT_TRUE(list.GetIcon(i, &icon));
    EXPECT_EQ(icon.Width(), 32);
    EXPECT_EQ(icon.Height(), 32);
    int w = 0, h = 0;
    std::vector<std::uint32_t> pixels;
    ASSERT_TRUE(icon.GetArgbPixels(&w, &h, &pixels));
    ASSERT_EQ(pixels.size(), 32u * 32u);
    // The corner and the pixel at row 16, column 16 are compared. In a solid picture, scaling must
    // change neither the colour nor the alpha, not even at the edge.
    EXPECT_EQ(pixels[0], pictures[i].argb);
    EXPECT_EQ(pixels[32 * 16 + 16], pictures[i].argb);
    EXPECT_EQ(gdk_pixbuf_get_width(list.GetPixbuf(i)), 32);
  }
  TIcon untouched;
  // With three pictures, 3 is the first index past the end. A refused index must leave the icon
  // empty.
  EXPECT_FALSE(list.GetIcon(3, &untouched));
  EXPECT_FALSE(list.GetIcon(-1, &untouched));
  EXPECT_TRUE(untouched.Empty());
  EXPECT_EQ(list.GetPixbuf(7), nullptr);
}

TEST(ImageList, RefusesWhatIsNoPicture) {
  TImageList list(nullptr);
  const std::string garbage = "not a picture at all";
  EXPECT_EQ(list.AddFromData(garbage.data(), garbage.size()), -1);
  EXPECT_EQ(list.AddFromFile("/nonexistent/picture.png"), -1);
  TIcon empty;
  EXPECT_EQ(list.AddIcon(&empty), -1);
  // None of the three refusals may leave an entry behind, or the indexes of later pictures would
  // shift.
  EXPECT_EQ(list.Count(), 0);
  EXPECT_FALSE(empty.LoadFromData(garbage.data(), garbage.size()));
  EXPECT_TRUE(empty.Empty());
  int w = 0, h = 0;
  std::vector<std::uint32_t> pixels;
  // An empty icon has no pixels to give, so the call reports failure.
  EXPECT_FALSE(empty.GetArgbPixels(&w, &h, &pixels));
}

TEST(Icon, CopiesShareThePictureAndSurviveTheList) {
  // The list is on the heap so that it can be destroyed before the icons that came from it.
  auto* list = new TImageList(nullptr);
  list->SetSize(32, 32);
  const std::vector<char> png = SolidPng(32, 32, 0xFF0000FF);
  list->AddFromData(png.data(), png.size());
  TIcon icon;
  ASSERT_TRUE(list->GetIcon(0, &icon));
  TIcon copy(icon);
  TIcon assigned;
  // Assigning from the copy, not from the first icon, also tests a picture that is passed on
  // twice.
  assigned.Assign(&copy);
  delete list;  // the icons keep their picture
  for (const TIcon* i : {&icon, &copy, &assigned}) {
    int w = 0, h = 0;
    std::vector<std::uint32_t> pixels;
    ASSERT_TRUE(i->GetArgbPixels(&w, &h, &pixels));
    // Opaque red, 0xFF0000FF as RGBA, reads 0xFFFF0000 as ARGB.
    EXPECT_EQ(pixels[0], 0xFFFF0000u);
  }
  assigned.Assign(nullptr);
  EXPECT_TRUE(assigned.Empty());
}

TEST(Components, OwnersFreeWhatTheyOwnAndTellWhoAsked) {
  // Records each component whose removal it is told of. The base class handles the notice first,
  // so its own bookkeeping still takes place.
  struct Watcher : TComponent {
    using TComponent::TComponent;
    void Notification(TComponent* c, TOperation op) override {
      TComponent::Notification(c, op);
      if (op == opRemove) removed.push_back(c);
    }
    std::vector<TComponent*> removed;
  };
  // The watcher has no owner and outlives the components below, so it is still there when the
  // removal notice arrives.
  Watcher watcher(nullptr);
  auto* owner = new TComponent(nullptr);
  auto* list = new TImageList(owner);
  auto* other = new TImageList(owner);
  EXPECT_EQ(owner->ComponentCount(), 2);
  // Only `list` is watched. Deleting `other` must therefore leave the watcher's record empty.
  watcher.FreeNotification(list);
  delete other;  // an owned component may go first
  // The deleted component took itself off its owner's list. Otherwise the owner would free it a
  // second time.
  EXPECT_EQ(owner->ComponentCount(), 1);
  EXPECT_TRUE(watcher.removed.empty());
  delete owner;  // takes `list` with it, and the watcher hears of it
  ASSERT_EQ(watcher.removed.size(), 1u);
  // Only the address is compared: the list has been freed by now and must not be used.
  EXPECT_EQ(watcher.removed[0], list);
}
