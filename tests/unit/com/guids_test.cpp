/*
 * Checks that GUIDs print in braces with upper-case digits, and that two interfaces with similar
 * names have different ids.
 */
#include <gtest/gtest.h>

#include "platform/com/webbrowser.h"

TEST(Guids, KnownIdentifiersPrint) {
  EXPECT_EQ(GuidToString(CLSID_WebBrowser_V1), "{EAB22AC3-30C1-11CF-A7EB-0000C05BAE0B}");
  EXPECT_EQ(GuidToString(DIID_DWebBrowserEvents2), "{34A715A0-6587-11D0-924A-0020AFC7AC4D}");
  EXPECT_EQ(GuidToString(CGID_DocHostCommandHandler), "{F38BC242-B950-11D1-8918-00C04FC2C836}");
  EXPECT_FALSE(IID_IOleInPlaceFrame == IID_IOleInPlaceUIWindow);
}
