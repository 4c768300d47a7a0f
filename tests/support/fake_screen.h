// A screen service for tests: a screen of a given size, a work area and a
// cursor where the test puts them. Installs itself for its lifetime; fakes
// nest (each gives back the screen it found), so end them in reverse order.
#pragma once

#include "platform/win/system.h"

namespace vxo::testing {

class FakeScreen final : public vxo::platform::ScreenService {
 public:
  FakeScreen() : found_(&vxo::platform::CurrentScreenService()) { vxo::platform::SetScreenService(this); }
  ~FakeScreen() override { vxo::platform::SetScreenService(found_); }
  FakeScreen(const FakeScreen&) = delete;
  FakeScreen& operator=(const FakeScreen&) = delete;

  int Width() override { return width; }
  int Height() override { return height; }
  bool WorkArea(RECT* area) override {
    *area = workArea;
    return true;
  }
  bool CursorPosition(POINT* point) override {
    *point = cursor;
    return true;
  }

  int width = 1280, height = 800;
  RECT workArea{0, 0, 1280, 770};
  POINT cursor{700, 12};

 private:
  vxo::platform::ScreenService* found_;
};

}  // namespace vxo::testing
