// The desktop's windows with a stand-in for the main bar window (or none),
// installed for the object's lifetime: hosts send their key routing messages
// there.
#pragma once

#include "browser/host_windows.h"

namespace vxo::testing {

class StandInBar final : public VXOLIB::HostWindows {
 public:
  explicit StandInBar(HWND bar = nullptr) : bar_(bar) { VXOLIB::SetHostWindows(this); }
  ~StandInBar() override { VXOLIB::SetHostWindows(nullptr); }
  StandInBar(const StandInBar&) = delete;
  StandInBar& operator=(const StandInBar&) = delete;

  void SetBar(HWND bar) { bar_ = bar; }

  LRESULT Send(HWND w, UINT m, WPARAM wp, LPARAM lp) override { return desktop().Send(w, m, wp, lp); }
  bool IsWindow(HWND w) override { return desktop().IsWindow(w); }
  HWND FirstChild(HWND w) override { return desktop().FirstChild(w); }
  bool ClientRect(HWND w, RECT* r) override { return desktop().ClientRect(w, r); }
  std::string Text(HWND w) override { return desktop().Text(w); }
  void SetText(HWND w, const std::string& t) override { desktop().SetText(w, t); }
  HWND Foreground() override { return desktop().Foreground(); }
  HWND MainForm() override { return bar_; }
  std::string Title() override { return desktop().Title(); }

 private:
  static VXOLIB::HostWindows& desktop() { return VXOLIB::DesktopHostWindows(); }
  HWND bar_;
};

}  // namespace vxo::testing
