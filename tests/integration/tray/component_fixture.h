// The suites of the tray component (NewTrayIcon and its menu): the
// application and its loop, and a list of tray-sized pictures.
#pragma once

#include <gtest/gtest.h>

#include "integration/tray/watcher_process.h"
#include "platform/vcl/forms.h"
#include "platform/vcl/imglist.h"
#include "platform/win/loop.h"

namespace vxo::testing {

class TrayComponentTest : public ::testing::Test {
 protected:
  // The loop the tests pump is the program's: posted window messages are
  // dispatched too.
  static void SetUpTestSuite() {
    Application->Initialize();
    PumpOnce() = [] { vxo::platform::ProcessPendingMessages(); };
  }

  // An empty list of 32x32 pictures, the size the tray exports.
  static TImageList* NewPictureList() {
    auto* images = new TImageList(nullptr);
    images->SetSize(32, 32);
    return images;
  }
};

}  // namespace vxo::testing
