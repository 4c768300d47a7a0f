// The display-less fallbacks: what tools and tests get before the desktop
// services are installed.
#include <gtest/gtest.h>

#include "platform/vcl/exception.h"
#include "platform/win/hotkey.h"
#include "platform/win/msgbox.h"
#include "support/recording_msgbox.h"

// The fallback writes to stderr, which is captured to check the text and keep the test output
// quiet. The first button is OK for MB_OK and Yes for MB_YESNO.
TEST(MessageBoxFallback, AnswersTheFirstButton) {
  testing::internal::CaptureStderr();
  EXPECT_EQ(MessageBox(nullptr, "text", "caption", MB_OK | MB_ICONINFORMATION), IDOK);
  EXPECT_EQ(MessageBox(nullptr, "quit?", "caption", MB_YESNO | MB_ICONQUESTION), IDYES);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("[caption] quit?"), std::string::npos);
}

TEST(MessageBoxFallback, RecordingServiceTakesOverAndRestores) {
  {
    vxo::testing::RecordingMessageBox boxes;
    // IDNO differs from the fallback's IDYES, so getting it back proves that the recording service
    // answered.
    boxes.answer = IDNO;
    EXPECT_EQ(MessageBox(nullptr, "t", "c", MB_YESNO), IDNO);
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].text, "t");
  }
  // The service went out of scope, so the fallback answers again and its output has to be
  // captured.
  testing::internal::CaptureStderr();
  EXPECT_EQ(MessageBox(nullptr, "t", "c", MB_OK), IDOK);
  testing::internal::GetCapturedStderr();
}

TEST(HotKeyFallback, RefusesRegistration) {
  // Since nothing was registered, there is nothing to release, and unregistering the same id fails
  // as well.
  EXPECT_EQ(RegisterHotKey(nullptr, 1, MOD_CONTROL | MOD_SHIFT, 'W'), FALSE);
  EXPECT_EQ(UnregisterHotKey(nullptr, 1), FALSE);
}

TEST(ApplicationError, CarriesItsText) {
  try {
    throw Exception("写注册表错误");
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "写注册表错误");
  }
}
